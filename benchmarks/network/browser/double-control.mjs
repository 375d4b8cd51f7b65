// What every scripted party beside Plendix shares: its command-line options,
// and tokens from the double's control port.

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
export async function tokenFor(control, identity) {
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
