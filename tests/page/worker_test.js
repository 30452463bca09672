// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of the page's service worker: a new version seen at once and whole, and a network that never answers.
//
//   node tests/page/worker_test.js WEB_DIR SOURCE_DIR
//
// The page is served from a copy of WEB_DIR with a long Cache-Control, so the
// browser's HTTP cache would keep old files. After the first visit has
// installed the worker (its cache named after the version), one byte of the
// data changes and the copy is stamped again (tools/web/stamp_page.cmake from
// SOURCE_DIR): the next visit plays the new version, the data's file holds the
// new byte, and every file the page asked for carried the new version; the
// worker then keeps the new version whole in its cache. Then the server
// accepts and never answers: a visit plays the cached version after the
// worker's network time-out. Prints how long that visit took.
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {check, part, serve, runSuite, waitFor} = require('./support');

const [webDir, sourceDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
if (!process.argv[3]) {
  console.error('usage: worker_test.js WEB_DIR SOURCE_DIR');
  process.exit(2);
}

const QUERY = '?no-intro&BORVIK_TIME=12:00:00';
// The files the worker keeps of each version.
const KEPT = ['index.html', 'page.js', 'speaker-worklet.js', 'borvik2.js', 'borvik2.wasm', 'borvik2.data'];
const waitsForKey = () => window.borvikSession.state === 'game' && window.borvikSession.waiting;

// The version the worker has cached whole (every kept file), or null.
function cachedWhole(page, version) {
  return page.evaluate(async ({version, files}) => {
    if (!(await caches.keys()).includes('borvik2-' + version)) return false;
    const cache = await caches.open('borvik2-' + version);
    return (await Promise.all(files.map((f) => cache.match(f)))).every((r) => r);
  }, {version, files: KEPT});
}

async function waitForWholeCache(page, version) {
  for (let tries = 0; tries < 1200; ++tries) {
    if (await cachedWhole(page, version)) return true;
    await page.waitForTimeout(100);
  }
  return false;
}

// The first file of the packed data (it starts at byte 0), as the module's glue lists it.
function firstDataFile(dir) {
  const glue = fs.readFileSync(path.join(dir, 'borvik2.js'), 'utf8');
  return /"filename":"([^"]+)","start":0,/.exec(glue)[1];
}

// The first visit of a context: the page plays, and the worker then keeps its version whole; returns the version.
async function firstVisit(context, watch, url) {
  const first = await context.newPage();
  watch(first);
  await first.goto(url);
  await waitFor(first, waitsForKey, null, 'the first visit');
  const version = await first.evaluate(() => window.borvikSession.version);
  check(await waitForWholeCache(first, version), `the first visit leaves version ${version} whole in the worker's cache`);
  await first.close();
  return version;
}

async function checkVersionSwitch(browser, watch, dir) {
  const server = await serve(dir, {headers: {'Cache-Control': 'public, max-age=3600'}});
  const url = `http://127.0.0.1:${server.address().port}/${QUERY}`;
  const context = await browser.newContext();
  try {
    const before = await firstVisit(context, watch, url);

    // A new version: one byte of the data changed, the page stamped again.
    const dataFile = path.join(dir, 'borvik2.data');
    const bytes = fs.readFileSync(dataFile);
    const newByte = bytes[0] ^ 0x01;
    bytes[0] = newByte;
    fs.writeFileSync(dataFile, bytes);
    execFileSync('cmake', [`-DDIR=${dir}`, `-DSOURCE=${sourceDir}`, '-P', path.join(sourceDir, 'stamp_page.cmake')]);
    const after = /name="borvik-version" content="([^"]+)"/.exec(fs.readFileSync(path.join(dir, 'index.html'), 'utf8'))[1];

    const second = await context.newPage();
    watch(second);
    await second.goto(url);
    await waitFor(second, waitsForKey, null, 'the visit after the new version');
    const seen = await second.evaluate((name) => ({
      version: window.borvikSession.version,
      byte: window.current && window.current.FS ? window.current.FS.readFile(name)[0] : -1,
      asked: performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname + new URL(e.name).search)
          .filter((n) => /borvik2\.(js|wasm|data)|page\.js/.test(n)),
    }), firstDataFile(dir));
    const allNew = seen.asked.length >= 4 && seen.asked.every((n) => n.endsWith('?v=' + after));
    check(before !== after && seen.version === after && seen.byte === newByte && allNew,
          `the next visit plays the new version whole (version ${seen.version}, want ${after}; the changed byte ` +
          `${seen.byte}, want ${newByte}; asked for ${seen.asked.join(', ')})`);
    check(await waitForWholeCache(second, after), `the worker then keeps version ${after} whole`);
    await second.close();
  } finally {
    await context.close();
    await server.stop();
  }
}

async function checkTimeout(browser, watch, dir) {
  let silent = false;
  const held = [];
  const server = await serve(dir, {intercept: (name, req, res) => {
    if (!silent) return false;
    held.push(res);  // accepted, never answered
    return true;
  }});
  const url = `http://127.0.0.1:${server.address().port}/${QUERY}`;
  const context = await browser.newContext();
  try {
    const version = await firstVisit(context, watch, url);
    silent = true;
    const second = await context.newPage();
    watch(second);
    const start = Date.now();
    const plays = await second.goto(url, {timeout: 120000}).then(
        () => waitFor(second, waitsForKey, null, 'the visit to a silent server').then(() => true, () => false),
        () => false);
    console.log(`a visit to a server that never answers: the greeting after ${Date.now() - start} ms`);
    check(plays && (await second.evaluate(() => window.borvikSession.version)) === version,
          `a server that accepts and never answers: the cached version plays after the worker's time-out (${held.length} requests held)`);
    await second.close();
  } finally {
    for (const res of held) res.destroy();
    await context.close();
    await server.stop();
  }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'borvik-worker-'));
// A copy of the page of its own, without the pre-compressed files.
function copy(name) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir);
  for (const f of fs.readdirSync(webDir)) {
    if (!/\.(br|gz)$/.test(f)) fs.copyFileSync(path.join(webDir, f), path.join(dir, f));
  }
  return dir;
}

runSuite(async ({browser, watch}) => {
  await Promise.all([
    part('the version switch', () => checkVersionSwitch(browser, watch, copy('switch'))),
    part('the network time-out', () => checkTimeout(browser, watch, copy('silent'))),
  ]);
}, {cleanup: () => fs.rmSync(scratch, {recursive: true, force: true})});
