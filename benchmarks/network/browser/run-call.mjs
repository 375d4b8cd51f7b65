// Runs the benchmarked two-party call in two headless Chromiums, each a page of
// call.html: one person joined with LiveKit's JavaScript SDK, with
// Chromium's fake camera and a tone file as microphone. Spoken to line by
// line on standard input:
//   (prints "open" once both pages are loaded, neither joined yet)
//   join   both pages start joining at one moment, shortly after; prints
//          "joining MOMENT" (milliseconds since the epoch), then "playing" as
//          soon as each decodes the other's video and hears its sound
//          (however long that takes: the caller judges), or "gave-up MOMENT
//          WHAT" once both pages failed to join (the later one's moment and
//          what it was told)
//   stop   prints what each page recorded as one JSON line (call.js tells
//          what) and closes the browsers
//
//   node run-call.mjs --url WS --control HTTP --bitrate BPS --tone WAV [--chromium PATH] [--trust-key SPKI]
//
// --trust-key: the base64 SHA-256 of a public key Chromium trusts the
// certificates of (a test authority's, for its TURN servers).
import { createInterface } from 'node:readline';
import { openParty } from './browser-party.mjs';
import { option } from './double-control.mjs';

const kLookEveryMs = 100;
const kJoinAfterMs = 2000;

// How a page's join failed, if it did: when, and the error's first line.
async function joinFailure(page) {
  return page.evaluate(() => {
    const record = window.callRecord;
    return record.error ? { at: record.failedAt, what: record.error.split('\n')[0] } : null;
  });
}

// Whether a page has decoded video and heard sound of the other, without
// taking a failed join for a fault of this program: the caller scores it.
async function receivesBoth(page) {
  return page.evaluate(() => {
    const record = window.callRecord;
    const frames = record.video.length > 0 ? record.video[record.video.length - 1][1] : 0;
    return frames > 0 && record.windows.some(([, heard]) => heard);
  });
}

async function watchUntilPlaying(pages, stopped) {
  while (!stopped()) {
    const each = await Promise.all(pages.map(receivesBoth));
    if (each.every(Boolean)) {
      console.log('playing');
      return;
    }
    const failures = await Promise.all(pages.map(joinFailure));
    if (failures.every(Boolean)) {
      const later = failures.reduce((a, b) => (a.at >= b.at ? a : b));
      console.log(`gave-up ${Math.round(later.at)} ${later.what}`);
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, kLookEveryMs));
  }
}

async function main() {
  const options = {
    url: option('url'),
    control: option('control'),
    bitrate: option('bitrate'),
    tone: option('tone'),
    chromium: option('chromium', '/usr/bin/chromium'),
    trustKey: option('trust-key', ''),
  };
  const parties = {};
  try {
    for (const identity of ['alice', 'bob']) {
      parties[identity] = await openParty(identity, options, { join: false });
    }
    const pages = { alice: parties.alice.page, bob: parties.bob.page };
    console.log('open');
    let stopped = false;
    let watching = Promise.resolve();
    const input = createInterface({ input: process.stdin });
    for await (const line of input) {
      const command = line.trim();
      if (command === 'join') {
        // A moment both pages are sure to be told of in time: the time it
        // takes to tell them is this program's, not the SDK's.
        const at = Date.now() + kJoinAfterMs;
        await Promise.all(Object.values(pages).map((page) => page.evaluate((moment) => window.joinCall(moment), at)));
        console.log(`joining ${at}`);
        watching = watchUntilPlaying(Object.values(pages), () => stopped);
      } else if (command === 'stop') {
        break;
      }
    }
    stopped = true;
    await watching;
    // Read no further: a standard input left open keeps Node.js running once all is done.
    process.stdin.destroy();
    const records = {};
    for (const [identity, page] of Object.entries(pages)) {
      records[identity] = await page.evaluate(() => window.callRecord);
      for (const event of records[identity].events) {
        if (['reconnecting', 'reconnected', 'disconnected'].includes(event.type)) {
          const at = Math.round(event.at - records[identity].joinedAt);
          console.error(`run-call: ${identity} ${event.type} at ${at} ms${event.reason ? ` (${event.reason})` : ''}`);
        }
      }
      // The resolution of the page's frame counts, which its freezes cannot beat.
      const times = records[identity].video.map(([time]) => time);
      const widest = Math.max(0, ...times.slice(1).map((time, i) => time - times[i]));
      console.error(`run-call: ${identity}'s counts were read at most ${Math.round(widest)} ms apart`);
      if (records[identity].broken) {
        throw new Error(`${identity}'s page: ${records[identity].broken}`);
      }
      if (records[identity].error) {
        console.error(`run-call: ${identity} could not join: ${records[identity].error}`);
      }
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
