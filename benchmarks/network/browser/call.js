// One person of the benchmarked call in a page: joins with LiveKit's
// JavaScript SDK when asked (window.joinCall), publishes the fake camera at
// 640x360 and the fake microphone, and records what it receives of the other
// person, on the wall clock in milliseconds:
//   video   [time, frames decoded so far, width of the latest frame decoded]
//           every 50 ms, from the receivers' statistics (what the decoder
//           made, whether or not it was painted)
//   windows [time, heard] for every 5 ms of sound played, continuously, from
//           an audio worklet on what the page plays
//   sound   [time, samples received, of them concealed] every 50 ms, from
//           the receivers' statistics
// and, for the check of the SDK beside Plendix, what was received of each
// person and the room's events a client acts on (who is there, speakers,
// data, metadata):
//   played  by identity: frames decoded and samples of sound received whole
//           (not concealed) With "defaults"
// in its address it joins and publishes as the SDK does on its defaults (a
// simulcast camera, the signalling it prefers); with "soundOnly" it
// publishes its microphone alone.
import { DataPacket_Kind, Room, RoomEvent, Track } from 'livekit-client';

const kStatsEveryMs = 50;
const kWindowSeconds = 0.005;
// Below this root mean square (full scale 1) a window counts as silence.
const kAudible = 0.01;

const params = new URLSearchParams(location.search);
// error: the join failed (the call's own outcome), at failedAt; broken: the
// page could not record what it plays (a fault of the benchmark's, not of
// the call).
const record = {
  joinedAt: 0,
  video: [],
  windows: [],
  sound: [],
  played: {},
  events: [],
  error: '',
  failedAt: 0,
  broken: '',
};
window.callRecord = record;

function now() {
  return performance.timeOrigin + performance.now();
}

// Runs on the audio thread over every sample played: one flag per window,
// posted in batches with the context time the batch began at.
const kWindowsWorklet = `
class Windows extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.size = options.processorOptions.size;
    this.audible = options.processorOptions.audible;
    this.sum = 0;
    this.count = 0;
    this.batch = [];
    this.batchStart = 0;
  }
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    for (let i = 0; i < 128; ++i) {
      const sample = channel ? channel[i] : 0;
      if (this.count === 0 && this.batch.length === 0) {
        this.batchStart = (currentFrame + i) / sampleRate;
      }
      this.sum += sample * sample;
      if (++this.count === this.size) {
        this.batch.push(Math.sqrt(this.sum / this.size) > this.audible ? 1 : 0);
        this.sum = 0;
        this.count = 0;
        if (this.batch.length === 20) {
          this.port.postMessage({ start: this.batchStart, heard: this.batch });
          this.batch = [];
        }
      }
    }
    return true;
  }
}
registerProcessor('windows', Windows);
`;

// One listener for every sound the page receives: a track received again
// joins the same stream of windows, which never counts a moment twice.
let listener;

async function startListening() {
  const context = new AudioContext({ sampleRate: 48000 });
  // A page from a file has no origin a blob could share: the module comes as data.
  await context.audioWorklet.addModule(`data:text/javascript;base64,${btoa(kWindowsWorklet)}`);
  const windows = new AudioWorkletNode(context, 'windows', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    channelCount: 1,
    channelCountMode: 'explicit',
    processorOptions: { size: Math.round(kWindowSeconds * context.sampleRate), audible: kAudible },
  });
  windows.port.onmessage = ({ data }) => {
    // The batch began this long before the context's present moment.
    const startedAt = now() - (context.currentTime - data.start) * 1000;
    data.heard.forEach((heard, i) => record.windows.push([startedAt + i * kWindowSeconds * 1000, heard]));
  };
  // Pulled by the output like any played sound, but adding nothing to it.
  const mute = context.createGain();
  mute.gain.value = 0;
  windows.connect(mute).connect(context.destination);
  await context.resume();
  return { context, windows };
}

function hearAudio(track) {
  // Chromium plays a received stream into Web Audio only while a media
  // element plays it too.
  document.body.appendChild(track.attach());
  listener.then(({ context, windows }) => {
    context.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(windows);
  });
}

function showVideo(track) {
  const video = track.attach();
  video.muted = true;
  document.body.appendChild(video);
}

// Running totals over every receiver the page ever had: a track received
// again starts its own counts from zero.
const receivers = new Map();
const totals = { framesDecoded: 0, totalSamplesReceived: 0, concealedSamples: 0 };
// The picture's width as the latest video receiver's statistics give it.
let frameWidth = 0;

// Adds what a receiver's statistics grew by since they were last read to
// the running totals given.
function addGrowth(report, last, into) {
  for (const name of Object.keys(totals)) {
    if (typeof report[name] === 'number') {
      const before = last[name] || 0;
      into[name] = (into[name] || 0) + (report[name] >= before ? report[name] - before : report[name]);
    }
  }
}

async function countReceived(room) {
  for (const participant of room.remoteParticipants.values()) {
    for (const publication of participant.trackPublications.values()) {
      const receiver = publication.track && publication.track.receiver;
      if (!receiver) {
        continue;
      }
      const stats = await receiver.getStats();
      stats.forEach((report) => {
        if (report.type !== 'inbound-rtp') {
          return;
        }
        const person = record.played[participant.identity] || {};
        if (report.kind === 'video' && typeof report.frameWidth === 'number') {
          frameWidth = report.frameWidth;
          person.frameWidth = report.frameWidth;
        }
        const last = receivers.get(report.id) || {};
        addGrowth(report, last, totals);
        addGrowth(report, last, person);
        record.played[participant.identity] = person;
        for (const name of Object.keys(totals)) {
          if (typeof report[name] === 'number') {
            last[name] = report[name];
          }
        }
        receivers.set(report.id, last);
      });
    }
  }
  const at = now();
  record.video.push([at, totals.framesDecoded, frameWidth]);
  record.sound.push([at, totals.totalSamplesReceived, totals.concealedSamples]);
}

function recordEvents(room) {
  const note = (event) => record.events.push(event);
  room
    .on(RoomEvent.ParticipantConnected, (p) => note({ type: 'joined', identity: p.identity }))
    .on(RoomEvent.ParticipantDisconnected, (p) => note({ type: 'left', identity: p.identity }))
    .on(RoomEvent.TrackSubscribed, (track, publication, p) =>
      note({ type: 'subscribed', at: now(), identity: p.identity, kind: track.kind, source: publication.source }),
    )
    .on(RoomEvent.ActiveSpeakersChanged, (speakers) =>
      note({ type: 'speakers', identities: speakers.map((p) => p.identity) }),
    )
    .on(RoomEvent.DataReceived, (payload, p, kind, topic) =>
      note({
        type: 'data',
        identity: p ? p.identity : '',
        topic,
        reliable: kind === DataPacket_Kind.RELIABLE,
        text: new TextDecoder().decode(payload),
      }),
    )
    .on(RoomEvent.ParticipantMetadataChanged, (previous, p) =>
      note({ type: 'metadata', identity: p.identity, metadata: p.metadata }),
    )
    .on(RoomEvent.ParticipantNameChanged, (name, p) => note({ type: 'name', identity: p.identity, name }))
    .on(RoomEvent.TrackMuted, (publication, p) => note({ type: 'muted', identity: p.identity, kind: publication.kind }))
    .on(RoomEvent.RoomMetadataChanged, (metadata) => note({ type: 'room metadata', metadata }))
    .on(RoomEvent.Reconnecting, () => note({ type: 'reconnecting', at: now() }))
    .on(RoomEvent.Reconnected, () => note({ type: 'reconnected', at: now() }))
    .on(RoomEvent.Disconnected, (reason) => note({ type: 'disconnected', at: now(), reason }));
}

// Draws a person's video at this size, as a page laying out its views
// would, and asks the server for that size: the SDK's defaults leave its
// adaptive stream off, which would otherwise ask from the element's size.
window.showVideoOf = (identity, width, height) => {
  const participant = window.callRoom.remoteParticipants.get(identity);
  for (const publication of participant ? participant.trackPublications.values() : []) {
    if (publication.kind !== 'video' || !publication.track) {
      continue;
    }
    for (const element of publication.track.attachedElements) {
      element.style.width = `${width}px`;
      element.style.height = `${height}px`;
    }
    publication.setVideoDimensions({ width, height });
  }
};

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

async function join() {
  const defaults = Boolean(params.get('defaults'));
  const room = defaults ? new Room() : new Room({ adaptiveStream: false, dynacast: false });
  window.callRoom = room;
  recordEvents(room);
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind === Track.Kind.Video) {
      showVideo(track);
    } else if (track.kind === Track.Kind.Audio) {
      hearAudio(track);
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
  // Ready before any sound comes, so that its first moments are not missed.
  listener = startListening();
  listener.catch((error) => {
    record.broken = `no sound can be recorded: ${error}`;
  });
  record.joinedAt = now();
  await room.connect(params.get('url'), params.get('token'));
  if (defaults) {
    await room.localParticipant.setMicrophoneEnabled(true);
    await room.localParticipant.setCameraEnabled(true);
    return;
  }
  const bitrate = Number(params.get('bitrate'));
  await room.localParticipant.setMicrophoneEnabled(
    true,
    { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    { dtx: false },
  );
  if (params.get('soundOnly')) {
    return;
  }
  await room.localParticipant.setCameraEnabled(
    true,
    { resolution: { width: 640, height: 360, frameRate: 30 } },
    { simulcast: true, videoEncoding: { maxBitrate: bitrate, maxFramerate: 30 } },
  );
}

// Starts the join at the wall-clock moment given (at once without one) and
// returns at once; a join that fails is the record's error.
window.joinCall = (at) => {
  const start = () =>
    join().catch((error) => {
      record.failedAt = now();
      record.error = String(error && error.stack ? error.stack : error);
    });
  setTimeout(start, at ? Math.max(0, at - now()) : 0);
};
