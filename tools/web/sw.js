// SPDX-License-Identifier: GPL-2.0-or-later
// The page's service worker: keeps the page, its WebAssembly and its data in a cache, so the game plays again without the network.
//
// Each request goes to the network first (a new build is seen at once) and
// its answer refreshes the cache; without the network the cached copy
// answers. The page's files are cached when the worker is installed, so the
// first visit is enough.
'use strict';

const CACHE = 'borvik2-page';
const FILES = ['./', 'index.html', 'page.js', 'speaker-worklet.js', 'borvik2.js', 'borvik2.wasm', 'borvik2.data',
               'borvik2.webmanifest', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      // The address's settings do not change the file: one copy serves them all.
      const key = new URL(request.url);
      key.search = '';
      caches.open(CACHE).then((cache) => cache.put(key.href, copy));
    }
    return response;
  }, () => caches.match(request, {ignoreSearch: true}).then((cached) => cached || Response.error())));
});
