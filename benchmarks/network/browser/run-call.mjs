// Runs the benchmarked two-party call in two headless Chromiums, each a page of
// call.html: one person joined with LiveKit's JavaScript SDK, with
// Chromium's fake camera and a tone file as microphone. Prints "ready" once
// each receives the other's video and sound, then on "stop" (standard input)
// prints what each played as one JSON line and closes the browser.
//
//   node run-call.mjs --url WS --control HTTP --bitrate BPS --tone WAV [--chromium PATH]
import { createInterface } from 'node:readline';
import { openParty, option, playing, progress } from './browser-party.mjs';

const kReadyWithinMs = 60_000;

async function main() {
  const options = {
    url: option('url'),
    control: option('control'),
    bitrate: option('bitrate'),
    tone: option('tone'),
    chromium: option('chromium', '/usr/bin/chromium'),
  };
  const parties = {};
  try {
    for (const identity of ['alice', 'bob']) {
      parties[identity] = await openParty(identity, options);
    }
    const pages = { alice: parties.alice.page, bob: parties.bob.page };
    const deadline = Date.now() + kReadyWithinMs;
    while (!(await playing(pages.alice)) || !(await playing(pages.bob))) {
      if (Date.now() > deadline) {
        const alice = JSON.stringify(await progress(pages.alice));
        const bob = JSON.stringify(await progress(pages.bob));
        throw new Error(`the call did not start within a minute: alice ${alice}, bob ${bob}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    console.log('ready');
    const input = createInterface({ input: process.stdin });
    for await (const line of input) {
      if (line.trim() === 'stop') {
        break;
      }
    }
    // Read no further: a standard input left open keeps Node.js running once all is done.
    process.stdin.destroy();
    const records = {};
    for (const [identity, page] of Object.entries(pages)) {
      records[identity] = await page.evaluate(() => ({ frames: window.callRecord.frames, audio: window.callRecord.audio }));
    }
    console.log(JSON.stringify(records));
  } finally {
    await Promise.all(Object.values(parties).map(({ browser }) => browser.close()));
  }
}

main().catch((error) => {
  console.error(`run-call: ${error.message}`);
  process.exit(1);
});
