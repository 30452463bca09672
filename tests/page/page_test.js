// SPDX-License-Identifier: GPL-2.0-or-later
// The browser suite of the page: the page in the system's chromium against headless runs of the same programs.
//
//   node tests/page/page_test.js WEB_DIR BIN_DIR DATA_DIR
//
// The page plays the game (without the intro): the greeting, then the space
// bar, the title picture, Enter in the start menu and in the sound menu, and
// room 1, each shown on the canvas as the headless host's screenshot shows
// it. A second visit types keys at the greeting and ends the game with
// Ctrl+Break; its recorded keys, replayed headless, give the same end.
// Meanwhile another replays an input script (through the menus into room 1,
// where the hero walks right until he is beaten, then "n") and keeps its
// trace: the files it opened, their outcomes and the exit code are the
// headless run's of the same script. A third plays the whole session: the
// intro's picture, then Esc, which ends it without the game. A browser without
// WebAssembly is told so. The console must show no errors. While the start
// menu waits, the page sleeps as the idle host does and the browser uses little
// CPU. Prints the page's size, the time from load to the greeting, and the
// browser's CPU and the page's wakes while the start menu waits.
//
// Nothing here depends on how fast the machine is. Every picture the web host
// draws is compared as it is drawn, so a fading picture is seen however late
// the test looks; the page's virtual time keeps up with the wall clock or
// falls behind, never skips, so a slow machine only makes the waits longer,
// and the waits' limits only catch a page that has stopped (HANG_MS).
//
// The browser: BORVIK_CHROMIUM, or chromium on PATH; playwright-core starts
// it with no network of its own and, only when run as root, without its sandbox.
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const {check, part, runSuite, headlessRunner} = require('./support');

const [webDir, binDir, dataDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!webDir || !binDir || !dataDir) {
  console.error('usage: page_test.js WEB_DIR BIN_DIR DATA_DIR');
  process.exit(2);
}

// The keys of the headless reference run and the moments of its screenshots
// (virtual ms), each taken when the picture has settled (a menu just before its key).
const REFERENCE_KEYS = '1000 space\n17000 enter\n26000 enter\n';
const SHOTS = {greeting: 900, title: 4000, startMenu: 16900, soundMenu: 25900, room1: 33000};
// The intro's first title picture, bright in its fade (virtual ms).
const INTRO_SHOT = 4000;
// The intro's exit code after Esc: the game does not run.
const ESC_EXIT_CODE = 1;
// Shares of equal pixels that count as showing a picture (in room 1 the figures move).
// The title pictures of the game and the intro, which fade in and out without a pause.
const FADING = ['title', 'intro'];
const MIN_TITLE_COLOURS = 32;
const SAME_PICTURE = {title: 0.99, startMenu: 0.99, soundMenu: 0.99, room1: 0.9, intro: 0.99};
// The text screen's blinking cursor: one character cell.
const CURSOR_CELL = {width: 8, height: 16};
// The page host idles once its picture has been still (and its speaker silent)
// for 500 ms: it then sleeps 100 ms at a time and glances at the page once
// between sleeps, at most 20 timers a second, where a busy host sleeps at most
// 20 ms (50 timers a second or more). The start menu is measured from twice
// that still time on, against a bound between the two; a loaded machine only
// makes the sleeps longer.
const IDLE_AFTER_MS = 500;
const MAX_IDLE_WAKES_PER_S = 30;
const IDLE_WINDOW_MS = 5000;
// A page whose awaited state has not come in this long has stopped: the
// longest wait is the replayed script's 40 virtual seconds.
const HANG_MS = 300000;
// The replayed script: the game opens its pictures and rooms, and "n" at
// "New Borvik(Y/N)?" ends it with exit code 0 (about 40 s).
const TRACE_SCRIPT = '1000 space\n15500 enter\n19500 enter\n26200 hold right 12000\n39500 n\n';
const TRACE_EXIT_CODE = 0;
// Runs a program headless in the data folder; returns its output folder and
// exit code. The folders are removed at the end.
const headless = headlessRunner(binDir, dataDir);

// A trace's open events (name and outcome) and its exit code.
function traceSummary(lines) {
  const events = lines.map((l) => JSON.parse(l));
  const exit = events.find((e) => e.ev === 'exit');
  return {opens: events.filter((e) => e.ev === 'open').map((e) => ({name: e.name, ok: e.ok})),
          exitCode: exit ? exit.code : undefined};
}

// A PNG's pixels as RGBA bytes, read by ImageMagick.
function pngPixels(file) {
  const size = execFileSync('identify', ['-format', '%w %h', file]).toString().split(' ').map(Number);
  const rgba = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], {maxBuffer: 1 << 24});
  return {width: size[0], height: size[1], base64: rgba.toString('base64')};
}

// CPU seconds used so far by the descendants of a process (the browser's processes of this test).
function cpuSeconds(rootPid) {
  const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const children = {};
  let total = 0;
  const stats = {};
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      stats[entry] = Number(fields[11]) + Number(fields[12]);
      (children[ppid] = children[ppid] || []).push(entry);
    } catch (e) {}
  }
  const walk = (pid) => {
    for (const child of children[pid] || []) {
      total += stats[child] || 0;
      walk(child);
    }
  };
  walk(String(rootPid));
  return total / ticks;
}

// Runs in the page before its own scripts. Every picture the web host hands
// the page (window.borvikPicture holds the last) is compared, as it comes,
// with the references being watched for; the first that shows one is kept in
// window.borvikSeen, the closest so far in window.borvikClosest.
// window.borvikWatch(name) starts watching for a reference, and also looks at
// the picture already on the canvas. window.borvikLastPictureMs is when the
// last picture was drawn, window.borvikTimers the number of timers the page
// has set (the host sets one for each sleep and each yield).
function installPictureWatch(setup) {
  const {refs, watchAtOnce, fading, sameShare, minColours, cursor} = setup;
  const decoded = {};
  const watching = new Set();
  window.borvikSeen = {};
  window.borvikClosest = {};

  // The share of pixels equal to the reference, the share whose colour follows
  // from the reference's by one mapping (the same picture under another
  // palette, as in a fade), the number of colours, and the size of the box
  // around the pixels that differ.
  function compare(got, width, height, ref) {
    if (width !== ref.width || height !== ref.height) return {share: 0, alike: 0, colours: 0, boxWidth: 1e9, boxHeight: 1e9};
    const want = decoded[ref.base64] || (decoded[ref.base64] = Uint8Array.from(atob(ref.base64), (c) => c.charCodeAt(0)));
    let same = 0, alike = 0, left = 1e9, right = -1, top = 1e9, bottom = -1;
    const image = new Map(), colours = new Set();  // reference colour -> canvas colour
    for (let i = 0; i < got.length; i += 4) {
      const g = got[i] << 16 | got[i + 1] << 8 | got[i + 2], w = want[i] << 16 | want[i + 1] << 8 | want[i + 2];
      colours.add(g);
      if (!image.has(w)) image.set(w, g);
      if (image.get(w) === g) alike++;
      if (g === w) {
        same++;
      } else {
        const x = (i / 4) % width, y = Math.floor(i / 4 / width);
        left = Math.min(left, x); right = Math.max(right, x);
        top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
    }
    const pixels = got.length / 4;
    return {share: same / pixels, alike: alike / pixels, colours: colours.size,
            boxWidth: right - left + 1, boxHeight: bottom - top + 1};
  }
  // Whether a comparison counts as the picture: the text screen may differ only
  // in the character cell of the blinking cursor; the fading title pictures in
  // their palette only (and not nearly black); the others in a share of pixels.
  function shows(name, c) {
    if (name === 'greeting') return c.share === 1 || (c.boxWidth <= cursor.width && c.boxHeight <= cursor.height);
    if (fading.includes(name)) return c.alike >= sameShare[name] && c.colours >= minColours;
    return c.share >= sameShare[name];
  }
  function score(name, c) { return fading.includes(name) ? c.alike : c.share; }
  function look(data, width, height) {
    for (const name of watching) {
      const c = compare(data, width, height, refs[name]);
      if (shows(name, c)) {
        window.borvikSeen[name] = c;
        watching.delete(name);
      } else if (!window.borvikClosest[name] || score(name, c) > score(name, window.borvikClosest[name])) {
        window.borvikClosest[name] = c;
      }
    }
  }
  window.borvikWatch = (name) => {
    watching.add(name);
    const picture = window.borvikPicture;
    if (picture && picture.width) look(picture.data, picture.width, picture.height);
  };
  window.borvikLastPictureMs = performance.now();
  // The page calls this with each picture the host hands it, before drawing it.
  window.borvikOnPicture = (data, width, height) => {
    window.borvikLastPictureMs = performance.now();
    if (watching.size) look(data, width, height);
  };
  window.borvikTimers = 0;
  const setTimer = window.setTimeout;
  window.setTimeout = function(...args) {
    ++window.borvikTimers;
    return setTimer.apply(this, args);
  };
  for (const name of watchAtOnce) watching.add(name);
}

// Waits in the page for a condition (a function of the page's window, given
// arg), or for the session to fail; a page that stops is caught after HANG_MS.
async function waitInPage(page, condition, arg, what) {
  try {
    await page.waitForFunction(({condition, arg}) => {
      const session = window.borvikSession;
      return (session && session.state === 'failed') || new Function('arg', 'return (' + condition + ')(arg)')(arg);
    }, {condition: condition.toString(), arg}, {timeout: HANG_MS, polling: 100});
  } catch (e) {
    throw new Error(`${what}: nothing after ${HANG_MS / 1000} s`);
  }
  const session = await page.evaluate(() => window.borvikSession);
  if (session.state === 'failed') throw new Error(`${what}: the session failed: ${session.errors.join(' | ')}`);
}

const ended = () => window.borvikSession.state === 'ended';

// Waits for a watched picture (see installPictureWatch) and checks it was
// shown. The wait ends early when the chance has passed: the session ended, or
// the picture that follows it (passedWhen, watched too) was seen first.
async function expectPicture(page, name, passedWhen) {
  let why = '';
  try {
    await waitInPage(page, ({name, passedWhen}) => window.borvikSeen[name] || window.borvikSession.state === 'ended' ||
                                                   (passedWhen && window.borvikSeen[passedWhen]),
                     {name, passedWhen: passedWhen || null}, `the ${name}`);
  } catch (e) {
    why = `; ${e.message}`;
  }
  const {seen, closest} = await page.evaluate((n) => ({seen: window.borvikSeen[n], closest: window.borvikClosest[n]}), name);
  if (!seen && !why) why = passedWhen ? `; the ${passedWhen} came first, or the session ended` : '; the session ended';
  const c = seen || closest || {share: 0, alike: 0};
  const share = FADING.includes(name) ? c.alike : c.share;
  check(Boolean(seen), `the canvas shows the ${name} (${(share * 100).toFixed(2)}% of the pixels as headless` +
                       `${FADING.includes(name) ? ', palette aside' : ''}${why})`);
  if (!seen) throw new Error(`the ${name} was not shown`);
}

// A page of its own (each in a fresh browser context) with the console watched
// and the picture watch in place, watching for the given pictures from the start.
async function openPage(browser, refs, watch, watchAtOnce, viewport) {
  const page = await browser.newPage(viewport ? {viewport} : {});
  watch(page);
  await page.addInitScript(installPictureWatch, {
    refs, watchAtOnce, fading: FADING, sameShare: SAME_PICTURE, minColours: MIN_TITLE_COLOURS, cursor: CURSOR_CELL});
  return page;
}

// The walk from the greeting to room 1, with the idle start menu measured.
async function playToRoom1(browser, base, refs, watch) {
  const page = await openPage(browser, refs, watch, ['greeting'], {width: 1000, height: 800});
  try {
    const loadStart = Date.now();
    await page.goto(base + '?no-intro&BORVIK_TIME=12:00:00');
    await expectPicture(page, 'greeting');
    console.log(`load to greeting: ${Date.now() - loadStart} ms`);
    await page.evaluate(() => { window.borvikWatch('title'); window.borvikWatch('startMenu'); });
    await page.keyboard.press('Space');
    await expectPicture(page, 'title', 'startMenu');
    await expectPicture(page, 'startMenu');

    await waitInPage(page, (ms) => performance.now() - window.borvikLastPictureMs >= ms, 2 * IDLE_AFTER_MS,
                     'a still start menu');
    const timersBefore = await page.evaluate(() => window.borvikTimers);
    const before = cpuSeconds(process.pid), wallBefore = Date.now();
    await new Promise((resolve) => setTimeout(resolve, IDLE_WINDOW_MS));
    const seconds = (Date.now() - wallBefore) / 1000;
    const share = (cpuSeconds(process.pid) - before) / seconds;
    const wakes = (await page.evaluate(() => window.borvikTimers)) - timersBefore;
    console.log(`browser CPU while the start menu waits: ${(share * 100).toFixed(1)}% of a core, ` +
                `${(wakes / seconds).toFixed(1)} wakes a second`);
    check(wakes <= MAX_IDLE_WAKES_PER_S * seconds,
          `the waiting page sleeps as the idle host does (${wakes} wakes in ${seconds.toFixed(1)} s, ` +
          `at most ${MAX_IDLE_WAKES_PER_S} a second)`);
    // The CPU share is a figure, not a check: what a wake costs follows the
    // machine's speed and load (5.4 % was seen on two loaded cores); the
    // wakes are what the idle host itself decides.

    await page.evaluate(() => window.borvikWatch('soundMenu'));
    await page.keyboard.press('Enter');
    await expectPicture(page, 'soundMenu');
    await page.evaluate(() => window.borvikWatch('room1'));
    await page.keyboard.press('Enter');
    await expectPicture(page, 'room1');
  } finally {
    await page.close();
  }
}

// Plays TRACE_SCRIPT in a page with its trace kept, and headless; checks they opened the same files and ended alike.
async function checkReplayedTrace(browser, base, refs, watch) {
  const page = await openPage(browser, refs, watch, []);
  try {
    await page.goto(`${base}?no-intro&trace&BORVIK_TIME=12:00:00&input=${encodeURIComponent(TRACE_SCRIPT)}`);
    await waitInPage(page, ended, null, 'the end of the replayed script');
    const webLines = (await page.evaluate(() => window.borvikSession.traces.game)) || [];
    const run = headless('game', TRACE_SCRIPT, {BORVIK_TIMEOUT_MS: '120000'});
    const nativeLines = fs.readFileSync(path.join(run.out, 'trace.jsonl'), 'utf8').split('\n').filter((l) => l);
    const web = traceSummary(webLines), native = traceSummary(nativeLines);
    check(web.exitCode === TRACE_EXIT_CODE && native.exitCode === TRACE_EXIT_CODE,
          `the replayed script ends the game in the page and headless with exit code ${TRACE_EXIT_CODE} ` +
          `(page ${web.exitCode}, headless ${native.exitCode})`);
    check(native.opens.length > 0 && JSON.stringify(web.opens) === JSON.stringify(native.opens),
          `the page's trace opens the headless run's files with the same outcomes, in order ` +
          `(${web.opens.length} and ${native.opens.length} opens)`);
    let differs = 0;
    while (differs < Math.max(webLines.length, nativeLines.length) && webLines[differs] === nativeLines[differs]) differs++;
    const same = differs === webLines.length && differs === nativeLines.length;
    check(same, `the page's whole trace is the headless run's, line for line (${nativeLines.length} lines` +
                `${same ? '' : `; line ${differs + 1}: ${webLines[differs]} against ${nativeLines[differs]}`})`);
  } finally {
    await page.close();
  }
}

// A recorded session replays headless to the same end.
async function checkRecording(browser, base, refs, watch) {
  const page = await openPage(browser, refs, watch, ['greeting']);
  try {
    await page.goto(base + '?no-intro');
    await expectPicture(page, 'greeting');
    for (const key of ['KeyA', 'Digit7', 'ArrowLeft']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await waitInPage(page, ended, null, 'the end after Ctrl+Break');
    const session = await page.evaluate(() => window.borvikSession);
    const end = session.ends[0];
    check(end && end.code === 255, `Ctrl+Break ends the game with exit code 255 (got ${end && end.code})`);
    const replay = headless('game', session.recordings.game || '', {BORVIK_TIMEOUT_MS: '600000'});
    const finalText = fs.readFileSync(path.join(replay.out, 'final.txt'), 'utf8').replace(/\s+$/, '');
    check(replay.code === end.code, `the recording replays headless to the same exit code (${replay.code})`);
    check(finalText === end.lines.replace(/\s+$/, ''), 'the recording replays headless to the same text screen');
    const showsLines = await page.evaluate(() => document.getElementById('lines').textContent);
    check(showsLines.replace(/\s+$/, '') === finalText && finalText.endsWith('Press [space] for begin ...\n^C'),
          `the page shows the text screen's last lines (${JSON.stringify(showsLines.slice(-40))})`);
  } finally {
    await page.close();
  }
}

// Going back: F2 rewinds (here to the start, so the key before it is
// forgotten and the trace begins again); F5 saves, F6 goes back to the save
// (the key between them is forgotten). The recording holds what was finally
// played, and replays headless to the same end.
async function checkGoingBack(browser, base, refs, watch) {
  const page = await openPage(browser, refs, watch, ['greeting']);
  const wentBack = (n) => window.borvikSession.wentBack.length >= n;
  try {
    await page.goto(base + '?no-intro&trace');
    await expectPicture(page, 'greeting');
    await page.keyboard.press('KeyA');
    await page.keyboard.press('F2');
    await waitInPage(page, wentBack, 1, 'the rewind');
    await page.keyboard.press('KeyB');
    await page.keyboard.press('F5');
    await waitInPage(page, wentBack, 2, 'the save');
    await page.keyboard.press('KeyC');
    await page.keyboard.press('F6');
    await waitInPage(page, wentBack, 3, 'the load');
    await page.keyboard.press('KeyD');
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await waitInPage(page, ended, null, 'the end after Ctrl+Break');
    const session = await page.evaluate(() => window.borvikSession);
    check(JSON.stringify(session.wentBack) === '["back","saved","back"]',
          `F2, F5 and F6 rewind, save and go back (${JSON.stringify(session.wentBack)})`);
    const keys = (session.recordings.game || '').split('\n').filter((l) => l && l[0] !== '#')
                     .map((l) => l.split(' ').filter((w) => w !== 'hold')[1]).filter((k) => /^[a-d]$/.test(k));
    check(JSON.stringify(keys) === '["b","d"]',
          `the recording holds only the keys finally played (${JSON.stringify(keys)})`);
    const starts = (session.traces.game || []).filter((l) => l.includes('"ev":"start"')).length;
    check(starts === 1, `the trace begins again at a rewind (${starts} start lines)`);
    const end = session.ends[0];
    const replay = headless('game', session.recordings.game || '', {BORVIK_TIMEOUT_MS: '600000'});
    check(end && replay.code === end.code, `the recording after going back replays headless to the same end (${replay.code})`);
  } finally {
    await page.close();
  }
}

// The whole session: the intro first; Esc in it ends the session without the game.
async function checkIntroEsc(browser, base, refs, watch) {
  // The game's greeting follows an intro that was not stopped.
  const page = await openPage(browser, refs, watch, ['intro', 'greeting']);
  try {
    await page.goto(base + '?BORVIK_TIME=12:00:00');
    await expectPicture(page, 'intro', 'greeting');
    await page.keyboard.press('Escape');
    await waitInPage(page, ended, null, 'the end after Esc');
    const ends = (await page.evaluate(() => window.borvikSession)).ends;
    check(ends.length === 1 && ends[0].program === 'intro' && ends[0].code === ESC_EXIT_CODE &&
          ends[0].lines.trim() === 'By!', `Esc in the intro ends the session with "By!" (${JSON.stringify(ends)})`);
  } finally {
    await page.close();
  }
}

// A browser without WebAssembly is told so.
async function checkNoWebAssembly(browser, base) {
  const page = await browser.newPage();
  try {
    await page.addInitScript(() => { delete window.WebAssembly; });
    await page.goto(base);
    const said = await page.textContent('#status');
    check(/lacks WebAssembly/.test(said), `a browser without WebAssembly is told so ("${said}")`);
  } finally {
    await page.close();
  }
}

// The headless references of the pictures, and the page's size (printed).
function references() {
  const reference = headless('game', REFERENCE_KEYS, {
    BORVIK_TIMEOUT_MS: '34000', BORVIK_SHOT_AT: Object.values(SHOTS).join(',')});
  const refs = {};
  for (const [name, ms] of Object.entries(SHOTS)) refs[name] = pngPixels(path.join(reference.out, `shot-${ms}.png`));
  const introReference = headless('intro', '', {BORVIK_TIMEOUT_MS: String(INTRO_SHOT + 1), BORVIK_SHOT_AT: String(INTRO_SHOT)});
  refs.intro = pngPixels(path.join(introReference.out, `shot-${INTRO_SHOT}.png`));

  let pageBytes = 0;
  for (const f of fs.readdirSync(webDir)) {
    const p = path.join(webDir, f);
    if (fs.statSync(p).isFile()) pageBytes += fs.statSync(p).size;
  }
  console.log(`page size: ${(pageBytes / 1e6).toFixed(2)} MB`);

  return refs;
}

const refs = references();
runSuite(async ({browser, base, watch}) => {
  await part('the walk to room 1', () => playToRoom1(browser, base, refs, watch));
  // The replayed script's trace, played while the next visits run.
  const traced = part('the replayed script', () => checkReplayedTrace(browser, base, refs, watch));
  await part('the recorded session', () => checkRecording(browser, base, refs, watch));
  await part('going back', () => checkGoingBack(browser, base, refs, watch));
  await part('Esc in the intro', () => checkIntroEsc(browser, base, refs, watch));
  await part('a browser without WebAssembly', () => checkNoWebAssembly(browser, base));
  await traced;
}, {webDir, cleanup: headless.removeAll});
