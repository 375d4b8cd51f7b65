// One person joined with LiveKit's JavaScript SDK in headless Chromium,
// beside whoever else is in the room, driven line by line on standard
// input, for the check that the SDK and Plendix meet on the double as on a
// real server:
//   chat TEXT   sends TEXT on the reliable channel with the topic "chat"
//   mute        mutes the microphone (it stays published)
//   rename NAME changes its own name to NAME and its metadata, and prints one
//               JSON line: how long each took to be confirmed
//   show ID W H draws ID's video at W×H pixels
//   report      prints one JSON line: what it played of each other person
//               (video frames decoded, the latest frame's width, samples of
//               sound received whole) and
//               every room event it saw (who joined and left, tracks, mutes,
//               speakers, data, metadata)
//   quit        leaves and closes the browser
// It joins and publishes on the SDK's defaults (a simulcast camera), and
// prints "ready" once it plays the others' video and sound. Starting the
// browser, opening the page and playing wait up to the patience given, as a
// busy machine needs far longer than a quiet one.
//
//   node sdk-check.mjs --url WS --control HTTP --identity ID --tone WAV [--chromium PATH]
//                      [--patience-ms MS]
import { createInterface } from 'node:readline';
import { openParty, playing, progress } from './browser-party.mjs';
import { option } from './double-control.mjs';

async function report(page) {
  await progress(page); // throws when the join failed
  return page.evaluate(() => {
    const played = {};
    for (const [identity, counts] of Object.entries(window.callRecord.played)) {
      played[identity] = {
        frames: counts.framesDecoded || 0,
        width: counts.frameWidth || 0,
        sound: (counts.totalSamplesReceived || 0) - (counts.concealedSamples || 0),
      };
    }
    return { played, events: window.callRecord.events };
  });
}

async function main() {
  const options = {
    url: option('url'),
    control: option('control'),
    bitrate: '345600',
    tone: option('tone'),
    chromium: option('chromium', '/usr/bin/chromium'),
    defaults: true,
    patienceMs: Number(option('patience-ms', '600000')),
  };
  const { browser, page } = await openParty(option('identity'), options);
  try {
    const deadline = Date.now() + options.patienceMs;
    while (!(await playing(page))) {
      if (Date.now() > deadline) {
        const waited = options.patienceMs / 1000;
        throw new Error(`the SDK played nothing within ${waited} s: ${JSON.stringify(await progress(page))}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    console.log('ready');
    for await (const line of createInterface({ input: process.stdin })) {
      const [command, ...words] = line.trim().split(' ');
      if (command === 'chat') {
        await page.evaluate((text) => window.sendChat(text), words.join(' '));
      } else if (command === 'rename') {
        const name = words.join(' ');
        console.log(JSON.stringify(await page.evaluate((n) => window.renameSelf(n, JSON.stringify({ name: n })), name)));
      } else if (command === 'show') {
        const [identity, width, height] = words;
        await page.evaluate((i, w, h) => window.showVideoOf(i, w, h), identity, Number(width), Number(height));
      } else if (command === 'mute') {
        await page.evaluate(() => window.callRoom.localParticipant.setMicrophoneEnabled(false));
      } else if (command === 'report') {
        console.log(JSON.stringify(await report(page)));
      } else if (command === 'quit') {
        await page.evaluate(() => window.callRoom.disconnect());
        break;
      }
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(`sdk-check: ${error.message}`);
  process.exit(1);
});
