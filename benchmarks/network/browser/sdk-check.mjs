// One person joined with LiveKit's JavaScript SDK in headless Chromium,
// beside whoever else is in the room, driven line by line on standard
// input, for the check that the SDK and Plendix meet on the double as on a
// real server:
//   chat TEXT   sends TEXT on the reliable channel with the topic "chat"
//   mute        mutes the microphone (it stays published)
//   rename NAME changes its own name to NAME and its metadata, and prints one
//               JSON line: how long each took to be confirmed
//   report      prints one JSON line: what the page played and every room
//               event it saw (who joined and left, tracks, mutes, speakers,
//               data, metadata)
//   quit        leaves and closes the browser
// It joins and publishes on the SDK's defaults (a simulcast camera), and
// prints "ready" once it plays the others' video and sound.
//
//   node sdk-check.mjs --url WS --control HTTP --identity ID --tone WAV [--chromium PATH]
import { createInterface } from 'node:readline';
import { openParty, option, playing, progress } from './browser-party.mjs';

const kReadyWithinMs = 60_000;

async function main() {
  const options = {
    url: option('url'),
    control: option('control'),
    bitrate: '345600',
    tone: option('tone'),
    chromium: option('chromium', '/usr/bin/chromium'),
    defaults: true,
  };
  const { browser, page } = await openParty(option('identity'), options);
  try {
    const deadline = Date.now() + kReadyWithinMs;
    while (!(await playing(page))) {
      if (Date.now() > deadline) {
        throw new Error(`the SDK played nothing within a minute: ${JSON.stringify(await progress(page))}`);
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
      } else if (command === 'mute') {
        await page.evaluate(() => window.callRoom.localParticipant.setMicrophoneEnabled(false));
      } else if (command === 'report') {
        const played = await progress(page);
        const events = await page.evaluate(() => window.callRecord.events);
        console.log(JSON.stringify({ ...played, events }));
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
