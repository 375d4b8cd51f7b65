// One person joined with LiveKit's Rust SDK (its Node bindings,
// @livekit/rtc-node), beside whoever else is in the room, driven line by line
// on standard input, for the check that the SDKs and Plendix meet on the
// double as on a real server:
//   chat TEXT   sends TEXT on the reliable channel with the topic "chat"
//   rename NAME changes its own name to NAME and its metadata, and prints one
//               JSON line: how long each took to be confirmed
//   report      prints one JSON line: what it played of each other person
//               (video frames, audible 10-ms frames of sound) and every room
//               event it saw (who joined and left, tracks, mutes, speakers,
//               data, metadata)
//   quit        leaves
// It joins and publishes on the SDK's defaults (a simulcast camera), a
// 1280x720 picture that moves and a steady tone, and prints "ready" once
// both are published.
//
//   node rust-party.mjs --url WS --control HTTP --identity ID [--tone HERTZ]
import { createInterface } from 'node:readline';
import {
  AudioFrame,
  AudioSource,
  AudioStream,
  dispose,
  LocalAudioTrack,
  LocalVideoTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
  DataPacketKind,
  VideoBufferType,
  VideoFrame,
  VideoSource,
  VideoStream,
} from '@livekit/rtc-node';
import { option, tokenFor } from './double-control.mjs';

const kWidth = 1280;
const kHeight = 720;
const kFramesPerSecond = 15;
const kSampleRate = 48000;
const kSamplesPerFrame = kSampleRate / 100;
// Below this root mean square (full scale 1) a frame of sound is silence.
const kAudible = 0.01;

// Diagonal bars scrolling sideways: every frame differs, as a camera's do.
function startCamera(source) {
  const pattern = new Uint8Array(kWidth * 2);
  for (let x = 0; x < pattern.length; ++x) {
    pattern[x] = 16 + ((x >> 4) % 2) * 200;
  }
  const lumaSize = kWidth * kHeight;
  let count = 0;
  return setInterval(() => {
    const data = new Uint8Array(lumaSize * 3 / 2);
    for (let row = 0; row < kHeight; ++row) {
      const shift = (count * 8 + row) % kWidth;
      data.set(pattern.subarray(shift, shift + kWidth), row * kWidth);
    }
    data.fill(128 + ((count * 2) % 64), lumaSize);
    source.captureFrame(new VideoFrame(data, kWidth, kHeight, VideoBufferType.I420));
    ++count;
  }, 1000 / kFramesPerSecond);
}

// A steady tone, fed as fast as the source takes it: it paces the feed by
// the sound it holds.
async function startMicrophone(source, hertz, stopped) {
  let sample = 0;
  while (!stopped.value) {
    const frame = AudioFrame.create(kSampleRate, 1, kSamplesPerFrame);
    for (let i = 0; i < kSamplesPerFrame; ++i, ++sample) {
      frame.data[i] = Math.round(0.3 * 32767 * Math.sin((2 * Math.PI * hertz * sample) / kSampleRate));
    }
    await source.captureFrame(frame);
  }
}

function audible(frame) {
  let sum = 0;
  for (const sample of frame.data) {
    sum += sample * sample;
  }
  return Math.sqrt(sum / frame.data.length) / 32768 > kAudible;
}

// Counts what is played of each person, by identity.
function playedOf(played, identity) {
  if (!played[identity]) {
    played[identity] = { frames: 0, sound: 0 };
  }
  return played[identity];
}

async function play(track, identity, played) {
  if (track.kind === TrackKind.KIND_VIDEO) {
    for await (const _ of new VideoStream(track)) {
      ++playedOf(played, identity).frames;
    }
  } else if (track.kind === TrackKind.KIND_AUDIO) {
    for await (const frame of new AudioStream(track, kSampleRate, 1)) {
      playedOf(played, identity).sound += audible(frame) ? 1 : 0;
    }
  }
}

function recordEvents(room, events, played) {
  const note = (event) => events.push(event);
  room
    .on(RoomEvent.ParticipantConnected, (p) => note({ type: 'joined', identity: p.identity }))
    .on(RoomEvent.ParticipantDisconnected, (p) => note({ type: 'left', identity: p.identity }))
    .on(RoomEvent.TrackSubscribed, (track, publication, p) => {
      const kind = track.kind === TrackKind.KIND_VIDEO ? 'video' : 'audio';
      note({ type: 'subscribed', identity: p.identity, kind });
      play(track, p.identity, played).catch((error) => note({ type: 'broken', error: String(error) }));
    })
    .on(RoomEvent.ActiveSpeakersChanged, (speakers) =>
      note({ type: 'speakers', identities: speakers.map((p) => p.identity) }),
    )
    .on(RoomEvent.DataReceived, (payload, p, kind, topic) =>
      note({
        type: 'data',
        identity: p ? p.identity : '',
        topic,
        reliable: kind === DataPacketKind.KIND_RELIABLE,
        text: new TextDecoder().decode(payload),
      }),
    )
    .on(RoomEvent.ParticipantMetadataChanged, (previous, p) =>
      note({ type: 'metadata', identity: p.identity, metadata: p.metadata }),
    )
    .on(RoomEvent.ParticipantNameChanged, (name, p) => note({ type: 'name', identity: p.identity, name }))
    .on(RoomEvent.TrackMuted, (publication, p) => note({ type: 'muted', identity: p.identity }))
    .on(RoomEvent.RoomMetadataChanged, (metadata) => note({ type: 'room metadata', metadata }))
    .on(RoomEvent.Reconnecting, () => note({ type: 'reconnecting' }))
    .on(RoomEvent.Reconnected, () => note({ type: 'reconnected' }))
    .on(RoomEvent.Disconnected, (reason) => note({ type: 'disconnected', reason }));
}

async function publish(room, hertz, stopped) {
  const camera = new VideoSource(kWidth, kHeight);
  const cameraTimer = startCamera(camera);
  await room.localParticipant.publishTrack(
    LocalVideoTrack.createVideoTrack('camera', camera),
    new TrackPublishOptions({ source: TrackSource.SOURCE_CAMERA }),
  );
  const microphone = new AudioSource(kSampleRate, 1);
  startMicrophone(microphone, hertz, stopped);
  await room.localParticipant.publishTrack(
    LocalAudioTrack.createAudioTrack('microphone', microphone),
    new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE }),
  );
  return cameraTimer;
}

async function rename(room, name) {
  const started = performance.now();
  await room.localParticipant.updateName(name);
  const named = performance.now();
  await room.localParticipant.updateMetadata(JSON.stringify({ name }));
  return { nameMs: named - started, metadataMs: performance.now() - named };
}

async function main() {
  const identity = option('identity');
  const room = new Room();
  const events = [];
  const played = {};
  recordEvents(room, events, played);
  await room.connect(option('url'), await tokenFor(option('control'), identity));
  const stopped = { value: false };
  const cameraTimer = await publish(room, Number(option('tone', '660')), stopped);
  console.log('ready');
  try {
    for await (const line of createInterface({ input: process.stdin })) {
      const [command, ...words] = line.trim().split(' ');
      if (command === 'chat') {
        await room.localParticipant.publishData(new TextEncoder().encode(words.join(' ')), {
          reliable: true,
          topic: 'chat',
        });
      } else if (command === 'rename') {
        console.log(JSON.stringify(await rename(room, words.join(' '))));
      } else if (command === 'report') {
        console.log(JSON.stringify({ played, events }));
      } else if (command === 'quit') {
        break;
      }
    }
  } finally {
    stopped.value = true;
    clearInterval(cameraTimer);
    await room.disconnect();
    await dispose();
  }
}

main().catch((error) => {
  console.error(`rust-party: ${error.stack || error.message}`);
  process.exit(1);
});
