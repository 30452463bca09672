// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of the page as a way to play: touch buttons on a phone, a game pad, the page going away, a visit without the network, the layout at three sizes.
//
//   node tests/page/play_test.js WEB_DIR BIN_DIR DATA_DIR [SHOT_DIR]
//
// A phone-sized context with touch plays from the greeting to room 1 and
// throws by taps alone (the trace shows the keys the taps gave and the room's
// files opened); a scripted Gamepad object walks the hero (the recording holds
// the held Right); a page that is hidden or loses the focus stops virtual time
// and a replay with such pauses, ended by BORVIK_TIMEOUT_MS, gives the
// headless run's trace line for line; a second visit with the server gone
// plays from the service worker's cache. Screenshots of the page at 1280 x 960,
// 390 x 844 and 844 x 390 land in SHOT_DIR (default build/). The console must
// show no errors. Prints the page's size as sent (plain, gzip and brotli) and
// the latency from a tap to the speaker's first audible sample. The speaker's
// worklet, run in Node on a stand-in of the audio thread, plays queued pieces
// back to back and fades out where the queue runs dry.
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const zlib = require('zlib');
const {check, serve, runSuite, runHeadless, traceLines, layoutOf, goAway} = require('./support');

const [webDir, binDir, dataDir] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const shotDir = path.resolve(process.argv[5] || 'build');
if (!webDir || !binDir || !dataDir) {
  console.error('usage: play_test.js WEB_DIR BIN_DIR DATA_DIR [SHOT_DIR]');
  process.exit(2);
}

// The keys' scan codes as the trace shows them when they enter the BIOS buffer.
const SCAN = {space: 57, enter: 28, insert: 82, right: 77};
// The hero's sprites: the game opens them as room 1 begins.
const ROOM_FILE = 'kel15.kel';
// Generous bounds for what takes wall time (a loaded machine): the mechanism
// itself needs a few frames for each of them.
const WAIT_MS = 60000;
// How long a hidden page is watched standing still, and the pad's Right held.
const AWAY_MS = 1500;
const PAD_HOLD_MS = 1500;
// A replay with the page going away between its keys, ended by the time-out.
const AWAY_SCRIPT = '1000 space\n15500 enter\n19500 enter\n27000 hold right 2500\n30500 insert\n';
const AWAY_TIMEOUT_MS = 32000;
const TIMEOUT_EXIT_CODE = 124;

// Runs the game headless on an input script; returns its trace lines and exit code.
function headlessTrace(keys, timeoutMs) {
  const run = runHeadless(binDir, dataDir, 'game', keys, {BORVIK_TIMEOUT_MS: String(timeoutMs)});
  const lines = traceLines(run.out);
  fs.rmSync(run.out, {recursive: true, force: true});
  return {lines, code: run.code};
}

const events = (lines) => lines.map((l) => JSON.parse(l));
async function traceEvents(page) {
  return events((await page.evaluate(() => window.borvikSession.traces.game)) || []);
}

// Waits until the game's trace holds an event that matches; returns the events.
async function waitForEvent(page, match, what) {
  const start = Date.now();
  for (;;) {
    const list = await traceEvents(page);
    if (list.some(match)) return list;
    if (Date.now() - start > WAIT_MS) throw new Error(`no ${what} in the trace`);
    await page.waitForTimeout(50);
  }
}

const inRoom = (list) => list.some((e) => e.ev === 'open' && e.name === ROOM_FILE);

// Presses Enter (by the given means) whenever the program waits for a key
// that the last Enter did not already answer, until room 1 begins; true when it did.
async function enterUntilRoom(page, pressEnter) {
  const start = Date.now();
  let answered = -1;  // the count of Enters in the trace at the last press
  while (Date.now() - start < WAIT_MS) {
    const list = await traceEvents(page);
    if (inRoom(list)) return true;
    const enters = list.filter((e) => e.ev === 'key' && e.scan === SCAN.enter).length;
    if (enters !== answered && await page.evaluate(() => window.borvikSession.waiting)) {
      answered = enters;
      await pressEnter();
    }
    await page.waitForTimeout(100);
  }
  return false;
}

// Waits until the program waits for a key (a greeting, a menu).
function waitForWait(page) {
  return page.waitForFunction(() => window.borvikSession.waiting, null, {timeout: WAIT_MS});
}

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const inside = (a, v) => a.left >= -0.5 && a.top >= -0.5 && a.right <= v.width + 0.5 && a.bottom <= v.height + 0.5;

// The layout's checks at one size: nothing scrolls or lies off screen, the
// canvas is 4:3 at the device's pixels and fills the room it has, and the touch
// buttons (when shown) stay off the picture.
function checkLayout(l, size, touch) {
  check(l.scrollWidth <= l.viewport.width && l.scrollHeight <= l.viewport.height,
        `${size}: the page fits without scrolling (${l.scrollWidth} x ${l.scrollHeight})`);
  check(l.bar.every((b) => inside(b, l.viewport)) && inside(l.canvas, l.viewport),
        `${size}: the picture, the status line and the buttons are all on screen`);
  const devicePixels = Math.abs(l.pixels.width - l.canvas.width * l.ratio) < 1 &&
                       Math.abs(l.pixels.height - l.canvas.height * l.ratio) < 1;
  check(devicePixels && Math.abs(l.pixels.width / l.pixels.height - 4 / 3) < 0.01,
        `${size}: the canvas holds the 4:3 box's device pixels (${l.pixels.width} x ${l.pixels.height} ` +
        `for ${l.canvas.width.toFixed(1)} x ${l.canvas.height.toFixed(1)} at ${l.ratio})`);
  if (touch) {
    const names = l.keys.map((k) => k.name);
    check(['Left', 'Right', 'Up', 'Down', 'Throw (Insert)', 'Enter'].every((n) => names.includes(n)) &&
          l.keys.every((k) => inside(k, l.viewport) && !overlaps(k, l.canvas)),
          `${size}: the touch buttons are on screen and off the picture (${names.join(', ')})`);
    check(/Tap/.test(l.how), `${size}: the line on how to play speaks of taps ("${l.how}")`);
  } else {
    check(l.keys.length === 0 && /Insert/.test(l.how), `${size}: no touch buttons; the line names the keys ("${l.how}")`);
  }
}

// The phone: from the greeting to room 1 and a throw, by taps alone.
async function checkTouchPlay(browser, base, watch) {
  const context = await browser.newContext({viewport: {width: 390, height: 844}, deviceScaleFactor: 3,
                                            hasTouch: true, isMobile: true});
  const page = await context.newPage();
  watch(page);
  try {
    await page.goto(base + '?no-intro&trace&BORVIK_TIME=12:00:00');
    await waitForWait(page);
    checkLayout(await layoutOf(page), '390 x 844', true);
    const answers = await page.isVisible('#answers.shown');
    check(answers, 'the answer keys show while the greeting waits');
    await page.tap('[aria-label="Space"]');
    await waitForEvent(page, (e) => e.ev === 'key' && e.scan === SCAN.space, 'Space');
    // The start menu and the sound menu wait for Enter in turn, until the room begins.
    const reached = await enterUntilRoom(page, () => page.tap('[aria-label="Enter"]'));
    check(reached, 'taps alone lead from the greeting to room 1');
    check(!(await page.isVisible('#answers.shown')), 'the answer keys hide while the room plays');
    await page.screenshot({path: path.join(shotDir, 'page-390x844.png')});
    // The shot's tone follows the throw within the game's own few milliseconds.
    const before = (await traceEvents(page)).length;
    await page.tap('[aria-label="Throw (Insert)"]');
    const after = await waitForEvent(page, (e) => e.ev === 'key' && e.scan === SCAN.insert, 'Insert').catch(() => []);
    const thrown = after.slice(before);
    check(thrown.some((e) => e.ev === 'key' && e.scan === SCAN.insert), 'a tap on the throw button throws (Insert)');
    const sound = await page.evaluate(() => document.getElementById('status').textContent);
    check(/sound on/.test(sound), `a tap started the sound ("${sound}")`);
    // The latency: the tap to the first audible sample of the shot's tone, as the audio device has it.
    let latencies = [];
    for (let i = 0; i < 5; ++i) {
      await page.waitForTimeout(600);
      await page.tap('[aria-label="Throw (Insert)"]');
    }
    await page.waitForTimeout(500);
    latencies = await page.evaluate(() => window.borvikSession.soundLatenciesMs);
    if (latencies.length) {
      const device = await page.evaluate(() => window.borvikSession.audioDevice);
      console.log(`audio device: base latency ${device.baseLatencyMs.toFixed(1)} ms, ` +
                  `output latency ${device.outputLatencyMs.toFixed(1)} ms`);
      const sorted = latencies.slice().sort((a, b) => a - b);
      console.log(`tap to the first audible sample: median ${sorted[sorted.length >> 1].toFixed(1)} ms, ` +
                  `${sorted[0].toFixed(1)} to ${sorted[sorted.length - 1].toFixed(1)} ms over ${sorted.length} throws`);
    }
    check(latencies.length > 0, `the speaker played the throws' tones (${latencies.length} measured)`);

    // The same phone turned: the picture is not covered.
    await page.setViewportSize({width: 844, height: 390});
    await page.waitForTimeout(300);
    checkLayout(await layoutOf(page), '844 x 390', true);
    await page.screenshot({path: path.join(shotDir, 'page-844x390.png')});
  } finally {
    await context.close();
  }
}

// A scripted game pad walks: Right on its d-pad held, then Ctrl+Break; the recording holds the held key.
async function checkPad(browser, base, watch) {
  const page = await browser.newPage({viewport: {width: 1280, height: 960}});
  watch(page);
  await page.addInitScript(() => {
    const buttons = Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}));
    window.testPad = {id: 'scripted pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                      axes: [0, 0, 0, 0], buttons};
    navigator.getGamepads = () => [window.testPad, null, null, null];
  });
  try {
    await page.goto(base + '?no-intro&trace&BORVIK_TIME=12:00:00');
    await waitForWait(page);
    const loaded = await page.evaluate(() => performance.now());
    console.log(`load to greeting: ${loaded.toFixed(0)} ms`);
    await page.screenshot({path: path.join(shotDir, 'page-1280x960.png')});
    checkLayout(await layoutOf(page), '1280 x 960', false);
    await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
    const how = await page.textContent('#how');
    check(/Pad/.test(how), `a pad's arrival changes the line on how to play ("${how}")`);
    await page.keyboard.press('Space');
    // Start on the pad is Enter in each menu, until the room begins.
    const setButton = (b, down) => page.evaluate(([b, down]) => {
      window.testPad.buttons[b] = {pressed: down, touched: down, value: down ? 1 : 0};
    }, [b, down]);
    const reached = await enterUntilRoom(page, async () => {
      await setButton(9, true);
      await page.waitForTimeout(100);
      await setButton(9, false);
    });
    const padEnters = (await traceEvents(page)).filter((e) => e.ev === 'key' && e.scan === SCAN.enter).length;
    check(reached && padEnters > 0, `the pad's Start is Enter in the menus, up to room 1 (${padEnters} Enters)`);
    const before = await page.evaluate(() => window.borvikSession.virtualMs);
    await setButton(15, true);
    await page.waitForTimeout(PAD_HOLD_MS);
    await setButton(15, false);
    await page.waitForTimeout(200);
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.borvikSession.state === 'ended', null, {timeout: WAIT_MS});
    const recording = await page.evaluate(() => window.borvikSession.recordings.game);
    const hold = /^(\d+) hold right (\d+)$/m.exec(recording || '');
    check(hold && Number(hold[1]) >= before && Number(hold[2]) > 0,
          `the pad's Right walks: the recording holds Right from ${hold ? hold[1] : '?'} ms for ${hold ? hold[2] : '?'} ms`);
    check(await page.isEnabled('#again'), 'after the end, "Play again" can be pressed');
    await page.click('#again');
    await page.waitForFunction(() => window.borvikSession.state === 'game' && window.borvikSession.waiting, null,
                               {timeout: WAIT_MS});
    check(true, '"Play again" starts a new game');
  } finally {
    await page.close();
  }
}

// Virtual time stands still while the page is hidden or has lost the focus, and goes on after.
async function checkAway(browser, base, watch) {
  const page = await browser.newPage();
  watch(page);
  try {
    await page.goto(base + '?no-intro&BORVIK_TIME=12:00:00');
    await waitForWait(page);
    for (const how of ['hidden', 'blurred']) {
      await goAway(page, how, true);
      // The host says so once it holds virtual time.
      await page.waitForFunction(() => window.borvikSession.paused, null, {timeout: WAIT_MS});
      const stopped = await page.evaluate(() => window.borvikSession.virtualMs);
      await page.waitForTimeout(AWAY_MS);
      const still = await page.evaluate(() => window.borvikSession.virtualMs);
      const said = await page.textContent('#status');
      check(still === stopped && /Paused/.test(said),
            `a ${how} page stops virtual time (${stopped} ms, then ${still} ms after ${AWAY_MS} ms; "${said}")`);
      await goAway(page, how, false);
      const goes = await page.waitForFunction((t) => window.borvikSession.virtualMs > t, still, {timeout: WAIT_MS})
          .then(() => true, () => false);
      check(goes, `virtual time goes on when the ${how} page is back`);
    }
  } finally {
    await page.close();
  }
  // Asked not to pause, the page keeps virtual time going while hidden.
  const going = await browser.newPage();
  watch(going);
  try {
    await going.goto(base + '?no-intro&BORVIK_TIME=12:00:00&BORVIK_PAUSE_ON_FOCUS_LOSS=0');
    await waitForWait(going);
    await goAway(going, 'hidden', true);
    const from = await going.evaluate(() => window.borvikSession.virtualMs);
    const goes = await going.waitForFunction((t) => window.borvikSession.virtualMs > t + 200, from, {timeout: WAIT_MS})
        .then(() => true, () => false);
    check(goes, 'with BORVIK_PAUSE_ON_FOCUS_LOSS=0 a hidden page goes on');
  } finally {
    await going.close();
  }
}

// A replay with the page going away now and then: its trace is the headless run's, and the time-out ends both.
async function checkAwayReplay(browser, base, watch) {
  const page = await browser.newPage();
  watch(page);
  try {
    await page.goto(`${base}?no-intro&trace&BORVIK_TIME=12:00:00&BORVIK_TIMEOUT_MS=${AWAY_TIMEOUT_MS}` +
                    `&input=${encodeURIComponent(AWAY_SCRIPT)}`);
    let aways = 0;
    for (let i = 0; i < 6; ++i) {
      await page.waitForTimeout(1500);
      if ((await page.evaluate(() => window.borvikSession.state)) === 'ended') break;
      const how = i % 2 ? 'blurred' : 'hidden';
      await goAway(page, how, true);
      await page.waitForTimeout(700);
      await goAway(page, how, false);
      ++aways;
    }
    await page.waitForFunction(() => window.borvikSession.state === 'ended', null, {timeout: 2 * WAIT_MS});
    const session = await page.evaluate(() => window.borvikSession);
    const web = session.traces.game || [];
    const native = headlessTrace(AWAY_SCRIPT, AWAY_TIMEOUT_MS);
    check(session.ends[0].code === TIMEOUT_EXIT_CODE && native.code === TIMEOUT_EXIT_CODE,
          `BORVIK_TIMEOUT_MS ends the page's game as headless (${session.ends[0].code}, headless ${native.code})`);
    let differs = 0;
    while (differs < Math.max(web.length, native.lines.length) && web[differs] === native.lines[differs]) differs++;
    const same = differs === web.length && differs === native.lines.length;
    check(same && aways > 0, `a replay that went away ${aways} times gives the headless trace, line for line ` +
          `(${native.lines.length} lines${same ? '' : `; line ${differs + 1}: ${web[differs]} against ${native.lines[differs]}`})`);
  } finally {
    await page.close();
  }
}

// The second visit without the network: the service worker's cache plays.
async function checkOffline(browser, watch) {
  const server = await serve(webDir);
  const url = `http://127.0.0.1:${server.address().port}/?no-intro&BORVIK_TIME=12:00:00`;
  const context = await browser.newContext();
  try {
    const first = await context.newPage();
    watch(first);
    await first.goto(url);
    await waitForWait(first);
    const cached = await first.evaluate(async () => {
      await navigator.serviceWorker.ready;
      const files = ['./', 'borvik2.js', 'borvik2.wasm', 'borvik2.data', 'page.js', 'speaker-worklet.js'];
      for (let tries = 0; tries < 600; ++tries) {
        const cache = await caches.open('borvik2-' + window.borvikSession.version);
        const have = await Promise.all(files.map((f) => cache.match(f)));
        if (have.every((r) => r)) return true;
        await new Promise((r) => setTimeout(r, 100));
      }
      return false;
    });
    check(cached, 'the first visit leaves the page, its WebAssembly and its data in the cache');
    await first.close();
    await server.stop();
    const second = await context.newPage();
    watch(second, /ERR_CONNECTION_REFUSED/);
    await second.goto(url);
    const plays = await second.waitForFunction(() => window.borvikSession.state === 'game' && window.borvikSession.waiting,
                                               null, {timeout: WAIT_MS}).then(() => true, () => false);
    check(plays, 'a second visit with the server gone plays (the greeting waits for its key)');
    await second.keyboard.press('Space');
    const on = await second.waitForFunction(() => window.borvikSession.virtualMs > 1500, null, {timeout: WAIT_MS})
        .then(() => true, () => false);
    check(on, 'and the game goes on past the greeting offline');
    await second.close();
  } finally {
    await context.close();
    server.close();
  }
}

// The speaker's worklet on a stand-in audio thread: render quanta of 128
// frames pulled as the browser does, pieces posted as the page does.
function workletProcessor() {
  let Processor = null;
  const port = {postMessage() {}, onmessage: null};
  class AudioWorkletProcessor {
    constructor() { this.port = port; }
  }
  vm.runInNewContext(fs.readFileSync(path.join(webDir, 'speaker-worklet.js'), 'utf8'), {
    AudioWorkletProcessor, currentTime: 0, sampleRate: 48000, Float32Array,
    registerProcessor: (name, c) => { Processor = c; },
  });
  const processor = new Processor();
  return {
    post: (samples) => port.onmessage({data: {samples: Float32Array.from(samples)}}),
    render: (quanta) => {
      const out = [];
      for (let q = 0; q < quanta; ++q) {
        const buffer = new Float32Array(128);
        processor.process([], [[buffer]]);
        out.push(...buffer);
      }
      return out;
    },
  };
}

// A square wave of a tone, as the host's synth gives it (levels of a quarter scale).
function square(hz, samples, phase = 0) {
  return Array.from({length: samples}, (_, i) => (Math.floor((i + phase) * hz * 2 / 48000) % 2 ? -0.25 : 0.25));
}

// Pieces posted at a tone change play back to back, sample for sample; a
// queue that runs dry mid-tone eases to silence by steps no larger than the
// tone's own; no piece is lost.
function checkWorklet() {
  const cases = [
    {name: 'a tone change inside one render quantum', pieces: [square(440, 300), square(880, 300, 300)]},
    {name: 'a tone change between pieces of odd lengths', pieces: [square(150, 77), square(150, 611, 77), square(990, 5)]},
    {name: 'a tone that stops with the queue', pieces: [square(500, 200)]},
  ];
  for (const c of cases) {
    const w = workletProcessor();
    for (const p of c.pieces) w.post(p);
    const queued = [].concat(...c.pieces);
    // The fade takes about 300 samples from a quarter scale to silence.
    const out = w.render(Math.ceil((queued.length + 400) / 128));
    const played = out.slice(0, queued.length);
    const backToBack = played.every((v, i) => Math.abs(v - queued[i]) < 1e-6);
    let largestStep = 0;
    for (let i = queued.length; i < out.length; ++i) largestStep = Math.max(largestStep, Math.abs(out[i] - out[i - 1]));
    const tail = out.slice(queued.length);
    check(backToBack && largestStep <= 0.25 * 0.05 && Math.abs(tail[tail.length - 1]) < 1e-3,
          `the speaker's worklet: ${c.name} plays back to back and eases out ` +
          `(largest step after the queue ${largestStep.toFixed(4)}, last level ${tail[tail.length - 1].toFixed(5)})`);
  }
}

// The page's size as a server sends it: plain, and compressed with gzip and brotli.
function printSizes() {
  let plain = 0, gzip = 0, brotli = 0;
  for (const f of fs.readdirSync(webDir)) {
    const p = path.join(webDir, f);
    if (!fs.statSync(p).isFile()) continue;
    const bytes = fs.readFileSync(p);
    plain += bytes.length;
    gzip += zlib.gzipSync(bytes, {level: 9}).length;
    brotli += zlib.brotliCompressSync(bytes).length;
  }
  const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
  console.log(`page size: ${kb(plain)}, gzip ${kb(gzip)}, brotli ${kb(brotli)}`);
}

printSizes();
checkWorklet();
fs.mkdirSync(shotDir, {recursive: true});
// Console errors fail the test; a page whose server was stopped may name the refused requests only.
runSuite(async ({browser, base, watch}) => {
  const replay = checkAwayReplay(browser, base, watch);
  replay.catch(() => {});  // reported where it is awaited
  await checkTouchPlay(browser, base, watch);
  await checkPad(browser, base, watch);
  await checkAway(browser, base, watch);
  await checkOffline(browser, watch);
  await replay;
}, {webDir});
