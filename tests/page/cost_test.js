// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of what the page costs: drawing room 1 at 1920 x 1080, and memory across twenty rounds of Play again.
//
//   node tests/page/cost_test.js WEB_DIR
//
// Room 1 at 1920 x 1080 (the browser has no GPU): the page draws only when
// the host handed it a new picture (draws are counted against pictures), and
// the suite prints the renderer's and the GPU process's CPU share over a few
// seconds (a figure, not a check: it follows the machine's speed and load).
// Then twenty rounds of a game that ends at once, each started by Play again:
// after a garbage collection no more than one round's WebAssembly instance is
// still alive (each is watched through a WeakRef), and the page's renderer's
// resident memory after round 20 is within 2 MB a round of that after round 5
// (both printed).
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const {check, part, runSuite, waitFor} = require('./support');

const webDir = path.resolve(process.argv[2] || '');
if (!process.argv[2]) {
  console.error('usage: cost_test.js WEB_DIR');
  process.exit(2);
}

const TO_ROOM_1 = '1000 space\n17000 enter\n26000 enter\n';
const ROOM_1_MS = 30000;
const MEASURE_MS = 5000;
const ROUNDS = 20;
// The rounds before this one warm the browser's caches up.
const WARM_ROUNDS = 5;
// A game that ends at once (virtual ms), by the time-out.
const ROUND_MS = 300;
// A round's module, kept, holds its compiled code and a copy of the data
// (about 6 MB); the rounds after the warm ones may grow by a third of that.
const MAX_GROWTH_PER_ROUND = 2e6;

// The browser's processes below this one, by kind (renderer, gpu-process, ...), with their CPU seconds and resident bytes.
function browserProcesses() {
  const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const page = Number(execFileSync('getconf', ['PAGESIZE']).toString());
  const parent = {}, info = {};
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      parent[entry] = fields[1];
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const type = /--type=([a-z-]+)/.exec(cmdline);
      info[entry] = {kind: type ? type[1] : 'browser', cpu: (Number(fields[11]) + Number(fields[12])) / ticks,
                     rss: Number(fields[21]) * page};
    } catch (e) {}
  }
  const mine = (pid) => {
    for (let p = parent[pid]; p; p = parent[p]) if (p === String(process.pid)) return true;
    return false;
  };
  return Object.keys(info).filter(mine).map((pid) => Object.assign({pid}, info[pid]));
}

// The page's renderer: the largest (a spare one, or one of a closed page, holds a few MB).
function pageRss() {
  return Math.max(0, ...browserProcesses().filter((p) => p.kind === 'renderer').map((p) => p.rss));
}

function sum(list, kinds, field) {
  return list.filter((p) => kinds.includes(p.kind)).reduce((total, p) => total + p[field], 0);
}

async function checkDrawing(browser, watch, base) {
  const page = await browser.newPage({viewport: {width: 1920, height: 1080}});
  watch(page);
  try {
    await page.addInitScript(() => {
      window.borvikPictures = 0;
      window.borvikOnPicture = () => { ++window.borvikPictures; };
    });
    await page.goto(`${base}?no-intro&BORVIK_TIME=12:00:00&input=${encodeURIComponent(TO_ROOM_1)}`);
    await waitFor(page, (ms) => window.borvikSession.state === 'game' && window.borvikSession.virtualMs >= ms, ROOM_1_MS,
                  'room 1', 300000);
    const startCounts = await page.evaluate(() => ({pictures: window.borvikPictures, draws: window.borvikSession.draws}));
    const before = browserProcesses(), wallBefore = Date.now();
    await page.waitForTimeout(MEASURE_MS);
    const after = browserProcesses(), seconds = (Date.now() - wallBefore) / 1000;
    const endCounts = await page.evaluate(() => ({pictures: window.borvikPictures, draws: window.borvikSession.draws,
                                                  renderer: window.borvikSession.renderer,
                                                  canvas: [document.getElementById('canvas').width,
                                                           document.getElementById('canvas').height]}));
    const share = (kinds) => (sum(after, kinds, 'cpu') - sum(before, kinds, 'cpu')) / seconds;
    const pictures = endCounts.pictures - startCounts.pictures, draws = endCounts.draws - startCounts.draws;
    console.log(`room 1 at 1920 x 1080 (canvas ${endCounts.canvas.join(' x ')}, ${endCounts.renderer}): ` +
                `renderer ${(share(['renderer']) * 100).toFixed(1)}% of a core, GPU process ` +
                `${(share(['gpu-process']) * 100).toFixed(1)}%, together ` +
                `${(share(['renderer', 'gpu-process']) * 100).toFixed(1)}%; ${(pictures / seconds).toFixed(1)} pictures ` +
                `and ${(draws / seconds).toFixed(1)} draws a second`);
    check(pictures > 0 && draws <= pictures + 1,
          `the page draws only new pictures (${draws} draws for ${pictures} pictures in ${seconds.toFixed(1)} s)`);
  } finally {
    await page.close();
  }
}

async function checkRounds(browser, watch, base) {
  const page = await browser.newPage({viewport: {width: 1000, height: 800}});
  watch(page);
  try {
    // Each instance of a program's module, watched without being kept.
    await page.addInitScript(() => {
      window.borvikInstances = [];
      for (const name of ['instantiate', 'instantiateStreaming']) {
        const made = WebAssembly[name];
        WebAssembly[name] = function(...args) {
          return made.apply(this, args).then((result) => {
            window.borvikInstances.push(new WeakRef(result.instance || result));
            return result;
          });
        };
      }
    });
    const cdp = await page.context().newCDPSession(page);
    const collect = async () => {
      for (let i = 0; i < 3; ++i) await cdp.send('HeapProfiler.collectGarbage');
    };
    await page.goto(`${base}?no-intro&BORVIK_TIME=12:00:00&BORVIK_TIMEOUT_MS=${ROUND_MS}`);
    let rssWarm = 0;
    for (let round = 1; round <= ROUNDS; ++round) {
      await waitFor(page, (n) => window.borvikSession.state === 'ended' && window.borvikInstances.length === n, round,
                    `the end of round ${round}`);
      if (round === WARM_ROUNDS) {
        await collect();
        rssWarm = pageRss();
      }
      if (round < ROUNDS) await page.click('#again');
    }
    await collect();
    // WeakRefs let go only between tasks: look after one.
    await page.waitForTimeout(100);
    await collect();
    const alive = await page.evaluate(() => window.borvikInstances.filter((r) => r.deref()).length);
    const made = await page.evaluate(() => window.borvikInstances.length);
    const rss = pageRss();
    console.log(`renderer memory: ${(rssWarm / 1e6).toFixed(1)} MB after round ${WARM_ROUNDS}, ` +
                `${(rss / 1e6).toFixed(1)} MB after round ${ROUNDS} ` +
                `(${((rss - rssWarm) / 1e6 / (ROUNDS - WARM_ROUNDS)).toFixed(2)} MB a round)`);
    check(made === ROUNDS && alive <= 1,
          `after ${ROUNDS} rounds of Play again the old modules are freed (${alive} of ${made} instances alive)`);
    // A round that leaves its module's compiled code or data behind costs about 6 MB (seen: 5.9 MB a round).
    const growth = (rss - rssWarm) / (ROUNDS - WARM_ROUNDS);
    check(growth < MAX_GROWTH_PER_ROUND, `the renderer's memory does not grow with the rounds ` +
          `(${(growth / 1e6).toFixed(2)} MB a round, at most ${MAX_GROWTH_PER_ROUND / 1e6} MB)`);
  } finally {
    await page.close();
  }
}

runSuite(async ({browser, base, watch}) => {
  await part('drawing room 1', () => checkDrawing(browser, watch, base));
  await part('twenty rounds', () => checkRounds(browser, watch, base));
}, {webDir, browserArgs: ['--disable-gpu']});
