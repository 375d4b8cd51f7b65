// One person of the benchmarked call in a page: joins with LiveKit's
// JavaScript SDK, publishes the fake camera at 640x360 and the fake
// microphone, and records what it plays of the other person: the time of
// every video frame shown, and every 20 ms whether sound is heard; and the
// room's events a client acts on (who is there, speakers, data, metadata),
// which the check of the SDK beside Plendix reads. With "defaults" in its
// address it joins and publishes as the SDK does on its defaults (a
// simulcast camera, the signalling it prefers).
import { Room, RoomEvent, Track } from 'livekit-client';

const kAudioBlockMs = 20;
// Below this root mean square (full scale 1) a block counts as silence.
const kAudible = 0.01;

const params = new URLSearchParams(location.search);
const record = { frames: [], audio: [], events: [], error: '' };
window.callRecord = record;

function now() {
  return performance.timeOrigin + performance.now();
}

function showVideo(track) {
  const video = track.attach();
  video.muted = true;
  document.body.appendChild(video);
  const onFrame = () => {
    record.frames.push(now());
    video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
}

function hearAudio(track) {
  // Chromium plays a received stream into Web Audio only while a media
  // element plays it too.
  const element = track.attach();
  document.body.appendChild(element);
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 1024; // about 21 ms at 48 kHz
  context.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(analyser);
  const samples = new Float32Array(analyser.fftSize);
  setInterval(() => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const sample of samples) {
      sum += sample * sample;
    }
    record.audio.push([now(), Math.sqrt(sum / samples.length) > kAudible ? 1 : 0]);
  }, kAudioBlockMs);
  context.resume();
}

function recordEvents(room) {
  const note = (event) => record.events.push(event);
  room
    .on(RoomEvent.ParticipantConnected, (p) => note({ type: 'joined', identity: p.identity }))
    .on(RoomEvent.ParticipantDisconnected, (p) => note({ type: 'left', identity: p.identity }))
    .on(RoomEvent.TrackSubscribed, (track, publication, p) =>
      note({ type: 'subscribed', identity: p.identity, kind: track.kind, source: publication.source }),
    )
    .on(RoomEvent.ActiveSpeakersChanged, (speakers) =>
      note({ type: 'speakers', identities: speakers.map((p) => p.identity) }),
    )
    .on(RoomEvent.DataReceived, (payload, p, kind, topic) =>
      note({ type: 'data', identity: p ? p.identity : '', topic, kind, text: new TextDecoder().decode(payload) }),
    )
    .on(RoomEvent.ParticipantMetadataChanged, (previous, p) =>
      note({ type: 'metadata', identity: p.identity, metadata: p.metadata }),
    )
    .on(RoomEvent.ParticipantNameChanged, (name, p) => note({ type: 'name', identity: p.identity, name }))
    .on(RoomEvent.TrackMuted, (publication, p) => note({ type: 'muted', identity: p.identity, kind: publication.kind }))
    .on(RoomEvent.RoomMetadataChanged, (metadata) => note({ type: 'room metadata', metadata }));
}

window.sendChat = async (text) => {
  await window.callRoom.localParticipant.publishData(new TextEncoder().encode(text), {
    reliable: true,
    topic: 'chat',
  });
};

// Changes the page's own name and metadata, and says how long each took to
// be confirmed.
window.renameSelf = async (name, metadata) => {
  const started = performance.now();
  await window.callRoom.localParticipant.setName(name);
  const named = performance.now();
  await window.callRoom.localParticipant.setMetadata(metadata);
  return { nameMs: named - started, metadataMs: performance.now() - named };
};

async function joinOnDefaults() {
  const room = new Room();
  recordEvents(room);
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind === Track.Kind.Video) {
      showVideo(track);
    } else if (track.kind === Track.Kind.Audio) {
      hearAudio(track);
    }
  });
  await room.connect(params.get('url'), params.get('token'));
  await room.localParticipant.setMicrophoneEnabled(true);
  await room.localParticipant.setCameraEnabled(true);
  window.callRoom = room;
}

async function join() {
  if (params.get('defaults')) {
    return joinOnDefaults();
  }
  const room = new Room({ adaptiveStream: false, dynacast: false });
  recordEvents(room);
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind === Track.Kind.Video) {
      showVideo(track);
    } else if (track.kind === Track.Kind.Audio) {
      hearAudio(track);
    }
  });
  await room.connect(params.get('url'), params.get('token'));
  const bitrate = Number(params.get('bitrate'));
  await room.localParticipant.setMicrophoneEnabled(
    true,
    { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    { dtx: false },
  );
  await room.localParticipant.setCameraEnabled(
    true,
    { resolution: { width: 640, height: 360, frameRate: 30 } },
    { simulcast: false, videoEncoding: { maxBitrate: bitrate, maxFramerate: 30 } },
  );
  window.callRoom = room;
}

join().catch((error) => {
  record.error = String(error && error.stack ? error.stack : error);
});
