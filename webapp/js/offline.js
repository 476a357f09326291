// What the page has seen, kept for reading without the server: the menus,
// their lists (with prices and small pictures) and the items, in Cache
// Storage under addresses of their own (the server never answers them:
// the menus come over the WebSocket, out of the service worker's sight).
// Kept for one account at a time; logging out forgets them.
export const SEEN_CACHE = 'pelmora-seen';
const PREFIX = '/seen/';

const available = () => typeof caches !== 'undefined' && window.isSecureContext;

const address = (parts) => new URL(PREFIX + parts.map((p) => encodeURIComponent(String(p))).join('/'), location.origin).href;

// Picture bytes in a JSON text and back.
export function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
export const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

let owner = null; // the account the kept screens belong to

async function open() {
  return available() ? caches.open(SEEN_CACHE) : null;
}

// The screens kept belong to this account from now on; another account's
// are forgotten.
export async function ownedBy(login) {
  try {
    const cache = await open();
    if (!cache) return;
    const kept = await cache.match(address(['owner']));
    const was = kept ? await kept.text() : null;
    if (was !== login) {
      await caches.delete(SEEN_CACHE);
      await (await open()).put(address(['owner']), new Response(login));
    }
    owner = login;
  } catch {
    // storage refused: the page works without it
  }
}

export async function forget() {
  owner = null;
  try {
    if (available()) await caches.delete(SEEN_CACHE);
  } catch {
    // nothing kept
  }
}

// Keeps what a screen showed: parts name it, data is JSON.
export async function keep(parts, data) {
  if (owner === null) return;
  try {
    const cache = await open();
    if (cache)
      await cache.put(address(parts), new Response(JSON.stringify({ at: Date.now(), data }), { headers: { 'Content-Type': 'application/json' } }));
  } catch {
    // storage full or refused
  }
}

// What was kept for a screen: {at, data}, or null.
export async function recall(parts) {
  try {
    const cache = await open();
    const kept = cache && (await cache.match(address(parts)));
    return kept ? await kept.json() : null;
  } catch {
    return null;
  }
}

// Installs the service worker that keeps the app's own files, once the
// first screen is up: its fetching the files again does not slow the
// first load.
export function installWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const register = () => setTimeout(() => navigator.serviceWorker.register('sw.js').catch(() => {}), WORKER_DELAY_MS);
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
const WORKER_DELAY_MS = 2000;
