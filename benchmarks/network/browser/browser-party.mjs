// What the browsers' call and the SDK check share: options, tokens from the
// double's control port, and one headless Chromium per person on call.html.
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const here = path.dirname(fileURLToPath(import.meta.url));

export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at >= 0 && at + 1 < process.argv.length) {
    return process.argv[at + 1];
  }
  if (fallback === undefined) {
    throw new Error(`--${name} is missing`);
  }
  return fallback;
}

// The double's control port obeys only whoever holds its secret, which comes
// in this process's environment.
async function tokenFor(control, identity) {
  const secret = process.env.PLENDIX_MEDIA_CONTROL_SECRET;
  if (!secret) {
    throw new Error('PLENDIX_MEDIA_CONTROL_SECRET is not set');
  }
  const answer = await fetch(new URL('/token', control), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${secret}` },
    body: JSON.stringify({ identity, room: 'office', video: { canUpdateOwnMetadata: true } }),
  });
  return (await answer.json()).token;
}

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
// of the same browser is not painted, and shows no frames. The page joins
// at once unless `join` is false (then window.joinCall() starts it).
export async function openParty(identity, options, { join = true } = {}) {
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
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
    ],
  });
  const page = await browser.newPage();
  const address = pathToFileURL(path.join(here, 'call.html'));
  const token = await tokenFor(options.control, identity);
  const search = { url: options.url, token, bitrate: options.bitrate };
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

