// Keeps the page's files so that the page works offline once it has been loaded. Every request
// for them goes to the network first (a rebuilt page is seen at once) and falls back to the
// copy kept from the last time it was fetched.
'use strict';

const cacheName = 'dos-pc-page';
const files = [
  './', 'index.html', 'page.js', 'page.css', 'sound_worklet.js', 'dos_pc.js', 'dos_pc.wasm',
  'advert_tune.amd', 'manifest.webmanifest', 'icon.svg',
];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(cacheName).then((c) => c.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (e) => {
  const req = e.request;
  const url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== self.location.origin) return;
  // The page's own address with any query (?program=...) is the page.
  const key = req.mode === 'navigate' ? new URL('./', self.location).href : url.origin + url.pathname;
  e.respondWith(fetch(req).then((res) => {
    if (res.ok && res.type === 'basic') {
      const copy = res.clone();
      e.waitUntil(caches.open(cacheName).then((c) => c.put(key, copy)));
    }
    return res;
  }, () => caches.open(cacheName).then((c) => c.match(key)).then((hit) => hit || Response.error())));
});
