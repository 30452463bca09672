// SPDX-License-Identifier: GPL-2.0-or-later
// The page's service worker: keeps one whole version of the page, its WebAssembly and its data, so the game plays again without the network.
//
// The build stamps the version (a hash of every file) and the file list in.
// Installing fetches every file of the version past the browser's HTTP cache
// into a cache named after it, and fails (to try again later) when any of them
// is missing or another version's: a cache holds one version, whole. The page
// asks for its files with its version in the address (file?v=VERSION), so the
// files of one page always come from one cache, even when a newer version
// has arrived meanwhile; the versions older than the two newest are dropped.
// The page itself (a navigation) comes from the network first, past the HTTP
// cache, so a new version is seen at once; a network that does not answer
// within NETWORK_TIMEOUT_MS, or fails, gets the cached version instead.
'use strict';

const VERSION = '@BORVIK_VERSION@';
const FILES = [@BORVIK_FILES@];
const PREFIX = 'borvik2-';
const CACHE = PREFIX + VERSION;
const NETWORK_TIMEOUT_MS = 4000;
const KEPT_VERSIONS = 2;

// Past the HTTP cache, always.
const fresh = (url) => fetch(url, {cache: 'no-store'});

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Every file of the version, or none: a file from another version (a
    // deploy under way) or a failed one leaves the cache unused.
    const answers = await Promise.all(FILES.map(async (file) => {
      const response = await fresh(file);
      if (!response.ok) throw new Error(`${file}: ${response.status}`);
      return [file, response];
    }));
    const page = await answers.find(([file]) => file === 'index.html')[1].clone().text();
    if (!page.includes(`content="${VERSION}"`)) {
      await caches.delete(CACHE);
      throw new Error('the server holds another version');
    }
    await Promise.all(answers.map(([file, response]) => cache.put(file, response)));
    await cache.put('./', await cache.match('index.html'));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // The newest versions stay (a page still open may be of the one before), in the order they were activated.
    const order = JSON.parse(await (await caches.open(PREFIX + 'order')).match('order').then((r) => (r ? r.text() : '[]')));
    const kept = order.filter((v) => v !== VERSION).concat([VERSION]).slice(-KEPT_VERSIONS);
    await (await caches.open(PREFIX + 'order')).put('order', new Response(JSON.stringify(kept)));
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== PREFIX + 'order' && !kept.includes(name.slice(PREFIX.length))) {
        await caches.delete(name);
      }
    }
    await self.clients.claim();
  })());
});

// The network's answer, or null when it fails or takes longer than the time-out.
function networkWithin(url, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    fresh(url).then((response) => {
      clearTimeout(timer);
      resolve(response);
    }, () => {
      clearTimeout(timer);
      resolve(null);
    });
  });
}

async function answer(request) {
  const url = new URL(request.url);
  const file = url.pathname.slice(url.pathname.lastIndexOf('/') + 1) || 'index.html';
  const version = url.searchParams.get('v');
  if (request.mode === 'navigate') {
    const response = await networkWithin(url.href, NETWORK_TIMEOUT_MS);
    if (response && response.ok) return response;
    return (await caches.match('index.html', {cacheName: CACHE})) || response || Response.error();
  }
  // A file of a version: from that version's cache when it is kept, else from the network.
  if (version !== null) {
    const cached = await caches.match(file, {cacheName: PREFIX + version});
    if (cached) return cached;
    const response = await networkWithin(url.href, NETWORK_TIMEOUT_MS);
    return response || (await caches.match(file, {cacheName: CACHE})) || Response.error();
  }
  // Anything else (the manifest, icons, the worklet): this version's copy, or the network.
  return (await caches.match(file, {cacheName: CACHE})) || fresh(request.url).catch(() => Response.error());
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (new URL(request.url).pathname.endsWith('/sw.js')) return;
  event.respondWith(answer(request));
});
