// One person of the benchmarked team call in a page: joins with LiveKit's
// JavaScript SDK with adaptive stream and dynacast on (its own defaults
// leave both off; Plendix's calls have both) and otherwise on its
// defaults (a simulcast camera from Chromium's fake camera at 640x360, the
// fake microphone, the SDK's own choice of layers and encodings), and
// draws every camera into a round bubble where the call window would: the
// bubbles come in the address ("bubbles", JSON [[left, top, side], ...],
// the own one first, the others in the order they come), so the SDK asks
// for the layer each bubble's size needs. Records, by the sender's
// identity, the frames decoded of its camera and their sizes since the
// last window.markTeam() (window.teamReport() gives them).
import { Room, RoomEvent, Track } from 'livekit-client';

const kStatsEveryMs = 250;

const params = new URLSearchParams(location.search);
const bubbles = JSON.parse(params.get('bubbles') || '[]');
const record = { error: '', markedAt: performance.now(), senders: {} };
// What each receiver's statistics said when last read, by the report's id.
const lastDecoded = new Map();
const bubbleOf = new Map(); // by identity; the own one under ''

function bubbleFor(identity) {
  if (bubbleOf.has(identity)) {
    return bubbleOf.get(identity);
  }
  const place = bubbles[bubbleOf.size];
  if (!place) {
    return null; // past the page, as in the call window
  }
  const [left, top, side] = place;
  const bubble = document.createElement('div');
  bubble.style.cssText =
    `position: absolute; left: ${left}px; top: ${top}px; width: ${side}px; height: ${side}px;` +
    'border-radius: 50%; overflow: hidden; background: #3a3a40';
  document.body.appendChild(bubble);
  bubbleOf.set(identity, bubble);
  return bubble;
}

function showVideo(track, identity) {
  const bubble = bubbleFor(identity);
  if (!bubble) {
    return;
  }
  const video = track.attach();
  video.muted = true;
  video.style.cssText = 'width: 100%; height: 100%; object-fit: cover';
  bubble.replaceChildren(video);
}

async function countReceived(room) {
  for (const participant of room.remoteParticipants.values()) {
    const publication = participant.getTrackPublication(Track.Source.Camera);
    const receiver = publication && publication.track && publication.track.receiver;
    if (!receiver) {
      continue;
    }
    const stats = await receiver.getStats();
    stats.forEach((report) => {
      if (report.type !== 'inbound-rtp' || report.kind !== 'video' || typeof report.framesDecoded !== 'number') {
        return;
      }
      const before = lastDecoded.get(report.id) || 0;
      const grown = report.framesDecoded >= before ? report.framesDecoded - before : report.framesDecoded;
      lastDecoded.set(report.id, report.framesDecoded);
      const sender = record.senders[participant.identity] || { frames: 0, sizes: {} };
      record.senders[participant.identity] = sender;
      sender.frames += grown;
      if (grown > 0 && report.frameWidth) {
        const size = `${report.frameWidth}x${report.frameHeight}`;
        sender.sizes[size] = (sender.sizes[size] || 0) + grown;
      }
    });
  }
}

window.markTeam = () => {
  record.markedAt = performance.now();
  for (const sender of Object.values(record.senders)) {
    sender.frames = 0;
    sender.sizes = {};
  }
};

window.teamReport = () => ({ ...record, seconds: (performance.now() - record.markedAt) / 1000 });

// Senders whose camera this page has decoded frames of.
window.teamSenders = () => Object.values(record.senders).filter((sender) => sender.frames > 0).length;

async function join() {
  const room = new Room({ adaptiveStream: true, dynacast: true });
  window.callRoom = room;
  room.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
    if (track.kind === Track.Kind.Video && publication.source === Track.Source.Camera) {
      showVideo(track, participant.identity);
    } else if (track.kind === Track.Kind.Audio) {
      document.body.appendChild(track.attach());
    }
  });
  let counting = false;
  setInterval(() => {
    if (!counting) {
      counting = true;
      countReceived(room).finally(() => {
        counting = false;
      });
    }
  }, kStatsEveryMs);
  bubbleFor('');
  await room.connect(params.get('url'), params.get('token'));
  await room.localParticipant.setMicrophoneEnabled(true);
  await room.localParticipant.setCameraEnabled(true, { resolution: { width: 640, height: 360, frameRate: 30 } });
  const own = room.localParticipant.getTrackPublication(Track.Source.Camera);
  if (own && own.track) {
    showVideo(own.track, '');
  }
}

window.joinTeam = () => {
  join().catch((error) => {
    record.error = String(error && error.stack ? error.stack : error);
  });
};
