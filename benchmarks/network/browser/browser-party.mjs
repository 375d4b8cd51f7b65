// What the browsers' call and the SDK check share: one headless Chromium per
// person on call.html.
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { tokenFor } from './double-control.mjs';

export const here = path.dirname(fileURLToPath(import.meta.url));

// What a page has received so far: frames decoded, and of the 5-ms windows
// of sound played, those heard and all.
export async function progress(page) {
  return page.evaluate(() => {
    const record = window.callRecord;
    if (record.error) {
      throw new Error(record.error);
    }
    return {
      frames: record.video.length > 0 ? record.video[record.video.length - 1][1] : 0,
      heard: record.windows.filter(([, heard]) => heard).length,
      sampled: record.windows.length,
    };
  });
}

export async function playing(page) {
  const { frames, heard } = await progress(page);
  return frames > 0 && heard > 0;
}

// One browser per person, as on two computers: a page behind another tab
// of the same browser is not painted, and shows no frames. The page
// (call.html unless another is named, with `search` added to its address)
// joins at once unless `join` is false (then window.joinCall() starts it).
// Starting the browser and opening the page wait up to `options.patienceMs`
// where given, rather than Puppeteer's 30 s, which a busy machine outlasts.
export async function openParty(identity, options, { join = true, page: file = 'call.html', search: extra = {} } = {}) {
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    timeout: options.patienceMs,
    // Talked to over a pipe, not a socket on the loopback, whose cap and loss
    // are the call's alone.
    pipe: true,
    args: [
      '--no-sandbox', // runs as root inside the benchmark's namespace
      // Nothing of Chromium's own reaches for the network.
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--use-fake-device-for-media-stream=fps=30',
      '--use-fake-ui-for-media-stream',
      `--use-file-for-fake-audio-capture=${options.tone}`,
      '--autoplay-policy=no-user-gesture-required',
      // A test authority trusted by this browser's temporary profile alone.
      ...(options.trustKey ? [`--ignore-certificate-errors-spki-list=${options.trustKey}`] : []),
    ],
  });
  const page = await browser.newPage();
  if (options.patienceMs !== undefined) {
    page.setDefaultTimeout(options.patienceMs);
  }
  const address = pathToFileURL(path.join(here, file));
  const token = await tokenFor(options.control, identity);
  const search = { url: options.url, token, bitrate: options.bitrate, ...extra };
  if (options.defaults) {
    search.defaults = '1';
  }
  address.search = new URLSearchParams(search).toString();
  await page.goto(address.href);
  if (join) {
    await page.evaluate(() => window.joinCall());
  }
  return { browser, page };
}

