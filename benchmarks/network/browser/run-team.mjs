// The LiveKit JavaScript SDK people of the benchmarked team call: one
// headless Chromium per person, each a page of team.html (team.js says what
// it does and records), in a window of the call window's size. Spoken to
// line by line on standard input:
//   (prints "open" and a JSON object of each person's browser process id
//   by identity once every page is loaded, none joined yet)
//   join   every page joins; prints "playing" once each decodes the camera
//          of every other person of the call
//   mark   every page counts what it receives anew; prints "marked"
//   picture PREFIX   saves each page as PREFIXIDENTITY.png; prints "pictured"
//   stop   prints each page's record since the mark as one JSON line by
//          identity and closes the browsers
//
//   node run-team.mjs --url WS --control HTTP --tone WAV --identities A,B
//     --people N --bubbles JSON --width W --height H [--chromium PATH]
import { createInterface } from 'node:readline';
import { openParty } from './browser-party.mjs';
import { option } from './double-control.mjs';

const kLookEveryMs = 250;
// Starting a browser on a busy machine has taken well over a minute.
const kPatienceMs = 600_000;

async function watchUntilPlaying(pages, others, stopped) {
  while (!stopped()) {
    const each = await Promise.all(pages.map((page) => page.evaluate(() => window.teamSenders())));
    if (each.every((senders) => senders >= others)) {
      console.log('playing');
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, kLookEveryMs));
  }
}

async function main() {
  const options = {
    url: option('url'),
    control: option('control'),
    tone: option('tone'),
    chromium: option('chromium', '/usr/bin/chromium'),
    patienceMs: kPatienceMs,
  };
  const identities = option('identities').split(',');
  const people = Number(option('people'));
  const search = { bubbles: option('bubbles') };
  const viewport = { width: Number(option('width')), height: Number(option('height')) };
  const parties = {};
  try {
    for (const identity of identities) {
      parties[identity] = await openParty(identity, options, { join: false, page: 'team.html', search });
      await parties[identity].page.setViewport(viewport);
    }
    const pids = Object.fromEntries(
      Object.entries(parties).map(([identity, { browser }]) => [identity, browser.process().pid]),
    );
    console.log(`open ${JSON.stringify(pids)}`);
    const pages = Object.values(parties).map(({ page }) => page);
    let stopped = false;
    let watching = Promise.resolve();
    const input = createInterface({ input: process.stdin });
    for await (const line of input) {
      const command = line.trim();
      if (command === 'join') {
        await Promise.all(pages.map((page) => page.evaluate(() => window.joinTeam())));
        watching = watchUntilPlaying(pages, people - 1, () => stopped);
      } else if (command === 'mark') {
        await Promise.all(pages.map((page) => page.evaluate(() => window.markTeam())));
        console.log('marked');
      } else if (command.startsWith('picture ')) {
        const prefix = command.slice('picture '.length);
        await Promise.all(
          Object.entries(parties).map(([identity, { page }]) => page.screenshot({ path: `${prefix}${identity}.png` })),
        );
        console.log('pictured');
      } else if (command === 'stop') {
        break;
      }
    }
    stopped = true;
    await watching;
    // Read no further: a standard input left open keeps Node.js running once all is done.
    process.stdin.destroy();
    const records = {};
    for (const [identity, { page }] of Object.entries(parties)) {
      records[identity] = await page.evaluate(() => window.teamReport());
      if (records[identity].error) {
        console.error(`run-team: ${identity} could not join: ${records[identity].error}`);
      }
    }
    console.log(JSON.stringify(records));
  } finally {
    await Promise.all(Object.values(parties).map(({ browser }) => browser.close()));
  }
}

main().catch((error) => {
  console.error(`run-team: ${error.message}`);
  process.exit(1);
});
