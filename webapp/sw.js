// The app's own files, kept for a page opened without the server or the
// network. Each is asked of the server first (a new program brings new
// files) and the kept copy answers only when the server cannot.
const CACHE = 'pelmora-app';
const FILES = [
  './',
  'app.css',
  'app.json',
  'manifest.webmanifest',
  'icon-192.png',
  'js/app.js',
  'js/codec.js',
  'js/texts.js',
  'js/session.js',
  'js/ui.js',
  'js/browse.js',
  'js/messages.js',
  'js/admin.js',
  'js/offline.js',
];

self.addEventListener('install', (e) => {
  e.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

async function answer(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (e) {
    const kept = (await cache.match(request, { ignoreSearch: true })) || (request.mode === 'navigate' && (await cache.match('./')));
    if (kept) return kept;
    throw e;
  }
}

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin || url.pathname === '/phone') return;
  e.respondWith(answer(e.request));
});
