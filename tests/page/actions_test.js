// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of the page's actions as the player sees them: the short messages over the picture, the keys line, and fast-forward held from the keyboard and from a touch button.
//
//   node tests/page/actions_test.js WEB_DIR BIN_DIR DATA_DIR SHOT_DIR
//
// The messages: in the game's start menu each action says what it did over
// the picture's top left corner (no state saved, state saved, state loaded,
// rewound to m:ss, fast-forward, muted, volume N %, paused when the page loses
// the focus), full for two seconds and then fading out in steps; the canvas's
// pixels are the same with a message over them, and the run's trace is the
// headless run's of the same script, line for line. On a phone the message
// lies inside the picture, wrapped to its width, in letters of at least
// MESSAGE_MIN_PX; with BORVIK_MESSAGES=0 there are none. Its screenshots
// (messages-<width>x<height>.png) land in SHOT_DIR. The keyboard's line
// under the picture names each action the page has by its key, a new row of
// the actions' table too.
//
// Fast-forward: the intro and the game's title up to its start menu, to the
// time-out, played three times at once: with no key, with Tab held (repeated
// as a keyboard repeats a held key), with the ▶▶ touch button held and with
// a pad's right stick pressed in (the window's pad binding). Each
// run's traces are the headless runs' of the same script, the held runs'
// recording replays headless to the same trace, no sound is queued while held,
// and the held runs take at most a third of the wall time the run with no key
// takes, measured side by side (fast-forward runs up to 8 times as fast; a
// slow machine makes the held runs slower and the run with no key no faster).
//
// Nothing else depends on how fast the machine is: the fade is checked
// against its least times (a timer never fires early), and the waits' limits
// only catch a page that has stopped.
'use strict';

const fs = require('fs');
const path = require('path');
const {check, part, runSuite, headlessRunner, traceLines, waitFor, withPage, goAway} = require('./support');

const [webDir, binDir, dataDir, shotDir] = process.argv.slice(2, 6).map((p) => p && path.resolve(p));
if (!shotDir) {
  console.error('usage: actions_test.js WEB_DIR BIN_DIR DATA_DIR SHOT_DIR');
  process.exit(2);
}

const TIME = '12:00:00';
// The game's script: the space bar at the greeting; the title pictures fade in
// and out, then the start menu waits for a key until the time-out.
const GAME_SCRIPT = '1000 space\n';
// The intro ends by itself before this; the game is ended by it in its start menu.
const FAST_TIMEOUT_MS = 40000;
const TIMEOUT_EXIT_CODE = 124;
// The messages' run: long enough for every action, then fast-forwarded to its end.
const MESSAGES_TIMEOUT_MS = 120000;
// The start menu waits from about 17 s of the game on.
const START_MENU_MS = 16000;
// A message stands at full opacity this long, and is gone no earlier than this.
const MESSAGE_SHOWN_MS = 2000;
const MESSAGE_GONE_MS = 2500;
// Letters smaller than this do not read on a phone; a line of them is this many times as high.
const MESSAGE_MIN_PX = 14;
const MESSAGE_LINE_HEIGHT = 1.2;
// Held runs take at most this share of the wall time of the run with no key.
const MAX_HELD_SHARE = 1 / 3;
// The right stick's press in the Gamepad API's standard mapping.
const RIGHT_STICK_PRESS = 11;
// A keyboard repeats a held key about this often.
const KEY_REPEAT_MS = 100;
// A page that has not answered in this long has stopped.
const HANG_MS = 300000;
// Runs a program headless in the data folder; returns its output folder and
// exit code. The folders are removed at the end.
const headless = headlessRunner(binDir, dataDir);

// Runs before the page's own scripts: every change of the message's look is
// kept with its time (window.borvikMessageLooks), and the speaker's audible
// samples handed to the audio thread are counted (window.borvikAudibleSamples).
function watchLooks() {
  window.borvikMessageLooks = [];
  window.borvikAudibleSamples = 0;
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function(message, ...rest) {
    if (message && message.samples) window.borvikAudibleSamples += message.samples.filter((v) => v !== 0).length;
    return post.call(this, message, ...rest);
  };
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('message');
    const keep = () => window.borvikMessageLooks.push({atMs: performance.now(), hidden: box.hidden,
                                                        opacity: Number(box.style.opacity || 1), text: box.textContent});
    new MutationObserver(keep).observe(box, {attributes: true, childList: true, characterData: true, subtree: true});
  });
}

function query(settings) {
  return '?' + Object.entries(Object.assign({BORVIK_TIME: TIME}, settings))
      .map(([k, v]) => (v === true ? k : `${k}=${encodeURIComponent(v)}`)).join('&');
}

const inStartMenu = (ms) => window.borvikSession.state === 'game' && window.borvikSession.waiting &&
                            window.borvikSession.virtualMs > ms;

// Waits for the next message after `count` were shown, and checks its text.
async function expectMessage(page, count, want, what) {
  await waitFor(page, (n) => window.borvikSession.messages.length > n, count, `the message of ${what}`, HANG_MS);
  const text = await page.evaluate((n) => window.borvikSession.messages[n].text, count);
  const ok = typeof want === 'string' ? text === want : want.test(text);
  check(ok, `${what} says "${text}" over the picture`);
  return text;
}

// Waits until the message shown last is gone, and checks how it went: at full
// opacity for MESSAGE_SHOWN_MS, then fading in steps of falling opacity, then
// hidden, no earlier than MESSAGE_GONE_MS after it was shown.
async function expectFade(page, what) {
  await waitFor(page, () => document.getElementById('message').hidden, null, `the end of the message of ${what}`,
                HANG_MS);
  const {shown, looks} = await page.evaluate(() => {
    const messages = window.borvikSession.messages;
    const shown = messages[messages.length - 1].atMs;
    return {shown, looks: window.borvikMessageLooks.filter((l) => l.atMs >= shown)};
  });
  const changes = looks.filter((l, i) => i === 0 || l.opacity !== looks[i - 1].opacity || l.hidden !== looks[i - 1].hidden);
  const firstDim = changes.find((l) => l.opacity < 1 || l.hidden);
  const gone = changes.find((l) => l.hidden);
  const steps = changes.filter((l) => !l.hidden && l.opacity < 1).map((l) => l.opacity);
  const falling = steps.every((o, i) => i === 0 || o < steps[i - 1]);
  const ms = (l) => (l ? (l.atMs - shown).toFixed(0) : '?');
  check(firstDim && gone && firstDim.atMs - shown >= MESSAGE_SHOWN_MS - 1 && gone.atMs - shown >= MESSAGE_GONE_MS - 1 &&
        steps.length >= 2 && falling,
        `the message of ${what} stands ${ms(firstDim)} ms, fades in ${steps.length} steps ` +
        `(${steps.map((o) => o.toFixed(2)).join(', ')}) and is gone ${ms(gone)} ms after it showed`);
}

// A hash of the canvas's pixels as the page shows them (the 2D renderer's own context).
function canvasHash(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 2166136261;
    for (let i = 0; i < data.length; ++i) hash = Math.imul(hash ^ data[i], 16777619) >>> 0;
    return {hash, lastPictureMs: window.borvikLastPictureMs};
  });
}

// Each action's message in the start menu, on the desktop; the canvas and the trace without them.
async function checkMessages(browser, watch, base, headlessGame) {
  await withPage(browser, watch, {viewport: {width: 1280, height: 960}}, async (page) => {
    await page.addInitScript(watchLooks);
    await page.addInitScript(() => {
      window.borvikLastPictureMs = 0;
      window.borvikOnPicture = () => { window.borvikLastPictureMs = performance.now(); };
    });
    await page.goto(base + query({'no-intro': true, trace: true, renderer: '2d', BORVIK_TIMEOUT_MS: MESSAGES_TIMEOUT_MS,
                                  input: GAME_SCRIPT}));
    await waitFor(page, inStartMenu, START_MENU_MS, 'the start menu', HANG_MS);
    // The menu stands still: its pixels, then the same with the first message over them.
    await waitFor(page, () => performance.now() - window.borvikLastPictureMs > 1000, null, 'a still start menu', HANG_MS);
    const before = await canvasHash(page);
    let count = 0;
    await page.keyboard.press('F6');
    await expectMessage(page, count++, 'no state saved', 'F6 with no state saved');
    const under = await canvasHash(page);
    check(under.hash === before.hash && under.lastPictureMs === before.lastPictureMs,
          `the canvas's pixels are the same under the message (${before.hash.toString(16)}, then ${under.hash.toString(16)})`);
    // The letters grow with the picture: a line of them about a twenty-second of its height, as in the window.
    const at = await messagePlace(page);
    check(at.inside && at.px * MESSAGE_LINE_HEIGHT >= at.canvasHeight / 24 && at.px * MESSAGE_LINE_HEIGHT <= at.canvasHeight / 20,
          `on the desktop the message lies in the picture (${at.box} in ${at.canvas}) in ${at.px} px letters`);
    await page.screenshot({path: path.join(shotDir, 'messages-1280x960.png')});
    await expectFade(page, 'F6 with no state saved');

    const steps = [
      {what: 'F5', press: () => page.keyboard.press('F5'), want: 'state saved'},
      {what: 'F6', press: () => page.keyboard.press('F6'), want: 'state loaded'},
      {what: 'F2', press: () => page.keyboard.press('F2'), want: /^rewound to 0:\d\d$/, rewind: true},
      {what: 'Tab', press: () => page.keyboard.press('Tab'), want: 'fast-forward'},
      {what: 'the sound button', press: () => page.click('#sound'), want: 'muted'},
      {what: 'the sound button again', press: () => page.click('#sound'), want: 'volume 100 %'},
      {what: 'the focus lost', press: () => goAway(page, 'blurred', true), want: 'paused'},
    ];
    for (const step of steps) {
      const atMs = await page.evaluate(() => window.borvikSession.virtualMs);
      await step.press();
      const text = await expectMessage(page, count++, step.want, step.what);
      if (step.rewind) {
        // Five seconds back from the moment of the key (the page's virtual time lags it a little).
        const [minutes, seconds] = text.slice('rewound to '.length).split(':').map(Number);
        const toMs = (minutes * 60 + seconds) * 1000;
        // (The key reaches the host a little after atMs: on a loaded machine up to a second or two.)
        check(toMs >= atMs - 6000 && toMs <= atMs - 3000,
              `the rewind's m:ss is five seconds before the key (${(atMs / 1000).toFixed(1)} s)`);
      }
      await expectFade(page, step.what);
    }
    await goAway(page, 'blurred', false);

    // Hurried to the time-out, the run's trace is the headless run's.
    await page.keyboard.down('Tab');
    await waitFor(page, () => window.borvikSession.state === 'ended', null, 'the time-out', HANG_MS);
    await page.keyboard.up('Tab');
    const lines = await page.evaluate(() => window.borvikSession.traces.game || []);
    checkSameTrace(lines, headlessGame, 'the messages\' run');
  });
}

// Where the message lies and how large its letters are, against the canvas's box.
function messagePlace(page) {
  return page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect();
    const m = box(document.getElementById('message')), c = box(document.getElementById('canvas'));
    const style = getComputedStyle(document.getElementById('message'));
    return {inside: m.left >= c.left && m.top >= c.top && m.right <= c.right + 0.5 && m.bottom <= c.bottom + 0.5,
            px: parseFloat(style.fontSize), lines: Math.round(m.height / parseFloat(style.lineHeight)),
            canvasHeight: c.height, box: [m.left, m.top, m.width, m.height].map((v) => v.toFixed(0)).join(' '),
            canvas: [c.left, c.top, c.width, c.height].map((v) => v.toFixed(0)).join(' ')};
  });
}

// The phone: the touch Load and a long message that wraps inside the picture; the letters large enough to read.
async function checkPhoneMessages(browser, watch, base) {
  const size = {width: 390, height: 844};
  await withPage(browser, watch, {viewport: size, deviceScaleFactor: 3, hasTouch: true, isMobile: true}, async (page) => {
    await page.addInitScript(watchLooks);
    // A full storage makes the save say the longest message there is.
    await page.addInitScript(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function(key, value) {
        if (String(key).startsWith('borvik2.state')) throw new DOMException('the quota is used up', 'QuotaExceededError');
        return set.call(this, key, value);
      };
    });
    await page.goto(base + query({'no-intro': true}));
    await waitFor(page, () => window.borvikSession.state === 'game' && window.borvikSession.waiting, null, 'the greeting',
                  HANG_MS);
    await page.tap('[aria-label="Load"]');
    await expectMessage(page, 0, 'no state saved', 'the touch Load');
    let at = await messagePlace(page);
    check(at.inside && at.px >= MESSAGE_MIN_PX,
          `on a phone the message lies in the picture (${at.box} in ${at.canvas}) in ${at.px} px letters`);
    await page.screenshot({path: path.join(shotDir, `messages-${size.width}x${size.height}.png`)});
    await page.tap('[aria-label="Save"]');
    const long = await expectMessage(page, 1, /^state not saved: .*full/, 'the touch Save with a full storage');
    at = await messagePlace(page);
    check(at.inside && at.lines >= 2, `the long message "${long}" wraps inside the picture (${at.lines} lines, ${at.box})`);
    await page.screenshot({path: path.join(shotDir, `messages-long-${size.width}x${size.height}.png`)});
    await expectFade(page, 'the touch Save');
    // Turned, the picture is as high as the screen and the buttons lie beside it: the message keeps to the picture.
    await page.setViewportSize({width: size.height, height: size.width});
    await waitFor(page, (w) => document.getElementById('canvas').getBoundingClientRect().width < w, size.height,
                  'the turned layout', HANG_MS);
    await page.tap('[aria-label="Load"]');
    await expectMessage(page, 2, 'no state saved', 'the touch Load, turned');
    at = await messagePlace(page);
    check(at.inside && at.px >= MESSAGE_MIN_PX,
          `turned, the message lies in the picture (${at.box} in ${at.canvas}) in ${at.px} px letters`);
    await page.screenshot({path: path.join(shotDir, `messages-${size.height}x${size.width}.png`)});
  });
}

// With BORVIK_MESSAGES=0 the actions act and say nothing over the picture.
async function checkMessagesOff(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.goto(base + query({'no-intro': true, BORVIK_MESSAGES: '0'}));
    await waitFor(page, () => window.borvikSession.state === 'game' && window.borvikSession.waiting, null, 'the greeting',
                  HANG_MS);
    await page.keyboard.press('F6');
    await waitFor(page, () => /No state saved/.test(document.getElementById('status').textContent), null,
                  'the status line', HANG_MS);
    await page.keyboard.press('Tab');
    await page.click('#sound');
    const seen = await page.evaluate(() => ({messages: window.borvikSession.messages.length,
                                             hidden: document.getElementById('message').hidden}));
    check(seen.messages === 0 && seen.hidden,
          `with BORVIK_MESSAGES=0, F6, Tab and the sound button show no message (${seen.messages} shown)`);
  });
}

// The keyboard's line names the page's window actions by their keys, from the
// actions' table: today's four, and a row the page has never seen (added to
// the table here, as a new row of session/window_actions.h would be) by its name.
async function checkKeysLine(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.goto(base + query({'no-intro': true}));
    await waitFor(page, () => window.borvikSession.state === 'game' && window.borvikSession.waiting, null, 'the greeting',
                  HANG_MS);
    const line = await page.textContent('#how');
    check(line.endsWith('Esc leaves the intro; F2 rewinds five seconds, F5 saves, F6 goes back to the save, Tab held runs fast.'),
          `the keys line names the actions' keys: ${line}`);
    const withNew = await page.evaluate(() => {
      lastHost.actions.push({name: 'step_on', keys: ['F3'], about: 'one step on', page: true});
      lastHost.actions.push({name: 'window_only', keys: ['F4'], about: 'the window alone', page: false});
      tellHow();
      return document.getElementById('how').textContent;
    });
    check(withNew.endsWith(', Tab held runs fast, F3 step on.'), `a new page action shows on the keys line, the window's alone not: ${withNew}`);
  });
}

// Whether a page's trace is a headless run's, line for line.
function checkSameTrace(lines, reference, what) {
  let differs = 0;
  while (differs < Math.max(lines.length, reference.length) && lines[differs] === reference[differs]) differs++;
  const same = differs === lines.length && differs === reference.length;
  check(same && reference.length > 0, `${what}: the trace is the headless run's, line for line (${reference.length} lines` +
                                     `${same ? '' : `; line ${differs + 1}: ${lines[differs]} against ${reference[differs]}`})`);
}

// One run of the intro and the game's title to the time-out: with no key
// (how: 'none'), Tab held ('keyboard'), the ▶▶ touch button held ('touch')
// or a pad's right stick pressed in from the start ('pad').
// Returns its wall time from the intro's start to the game's end, its traces,
// its recording of the game and what it shows of sound and messages.
async function fastRun(browser, watch, base, how) {
  const options = how === 'touch' ? {viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true} : {};
  let result = null;
  await withPage(browser, watch, options, async (page, context) => {
    await page.addInitScript(watchLooks);
    if (how === 'pad') {
      await page.addInitScript((button) => {
        const buttons = Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}));
        buttons[button] = {pressed: true, touched: true, value: 1};
        const pad = {id: 'scripted pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                     axes: [0, 0, 0, 0], buttons};
        navigator.getGamepads = () => [pad, null, null, null];
      }, RIGHT_STICK_PRESS);
    }
    await page.goto(base + query({trace: true, BORVIK_TIMEOUT_MS: FAST_TIMEOUT_MS, input: GAME_SCRIPT}));
    // Once the intro's host has started (its keys are listened to), the key goes down.
    await waitFor(page, () => window.borvikSession.state === 'intro' && window.borvikSession.virtualMs > 0, null,
                  'the intro', HANG_MS);
    let repeat = null, touch = null;
    if (how === 'keyboard') {
      await page.keyboard.down('Tab');
      repeat = setInterval(() => page.keyboard.down('Tab').catch(() => {}), KEY_REPEAT_MS);
    } else if (how === 'touch') {
      const b = await page.locator('[data-action="fast_forward"]').boundingBox();
      touch = await context.newCDPSession(page);
      await touch.send('Input.dispatchTouchEvent', {type: 'touchStart',
                                                     touchPoints: [{x: b.x + b.width / 2, y: b.y + b.height / 2}]});
    }
    try {
      await waitFor(page, () => window.borvikSession.state === 'ended', null, 'the end', HANG_MS);
    } finally {
      if (repeat) clearInterval(repeat);
    }
    if (how === 'keyboard') await page.keyboard.up('Tab');
    if (touch) await touch.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    result = await page.evaluate(() => {
      const s = window.borvikSession;
      const game = s.ends.find((e) => e.program === 'game');
      return {wallMs: game ? game.atMs - s.started.intro : NaN, ends: s.ends.map((e) => [e.program, e.code]),
              traces: s.traces, recording: s.recordings.game || '', audible: window.borvikAudibleSamples,
              sound: Boolean(s.audioDevice), messages: s.messages.map((m) => m.text)};
    });
  });
  return result;
}

async function checkFastForward(browser, watch, base, reference) {
  // The held runs one after another, beside the run with no key.
  const held = (async () => {
    const runs = [];
    for (const how of ['keyboard', 'touch', 'pad']) runs.push(await fastRun(browser, watch, base, how));
    return runs;
  })();
  held.catch(() => {});  // reported where it is awaited
  const none = await fastRun(browser, watch, base, 'none');
  const [keyboard, touch, pad] = await held;
  const seconds = (r) => (r.wallMs / 1000).toFixed(1);
  console.log(`the intro and the title to ${FAST_TIMEOUT_MS / 1000} s of the game: ${seconds(none)} s with no key, ` +
              `${seconds(keyboard)} s with Tab held, ${seconds(touch)} s with the touch button held, ` +
              `${seconds(pad)} s with the pad's right stick pressed`);
  const heldRuns = [['Tab held', keyboard], ['the touch button held', touch], ['the right stick pressed', pad]];
  for (const [what, run] of [['with no key', none]].concat(heldRuns)) {
    check(JSON.stringify(run.ends) === JSON.stringify([['intro', 0], ['game', TIMEOUT_EXIT_CODE]]),
          `${what}: the intro ends by itself and the game at the time-out (${JSON.stringify(run.ends)})`);
    checkSameTrace(run.traces.intro || [], reference.intro, `${what}, the intro`);
    checkSameTrace(run.traces.game || [], reference.game, `${what}, the game`);
  }
  for (const [what, run] of heldRuns) {
    check(run.wallMs <= none.wallMs * MAX_HELD_SHARE,
          `${what}: the stretch takes ${seconds(run)} s, at most a third of the ${seconds(none)} s with no key`);
    check(run.messages.filter((m) => m === 'fast-forward').length === 2,
          `${what}: fast-forward is said in the intro and again in the game (${JSON.stringify(run.messages)})`);
    check(run.audible === 0, `${what}: no sound is queued (${run.audible} audible samples; the page's sound ` +
                             `${run.sound ? 'was on' : 'never started'})`);
    const replay = headless('game', run.recording, {BORVIK_TIMEOUT_MS: String(FAST_TIMEOUT_MS)});
    checkSameTrace(traceLines(replay.out), reference.game, `${what}, the game's recording replayed headless`);
  }
  check(keyboard.sound, 'with Tab held, the page\'s sound was on (so its silence is fast-forward\'s)');
}

fs.mkdirSync(shotDir, {recursive: true});
// The headless runs the page's traces are held to.
const reference = {
  intro: traceLines(headless('intro', '', {BORVIK_TIMEOUT_MS: String(FAST_TIMEOUT_MS)}).out),
  game: traceLines(headless('game', GAME_SCRIPT, {BORVIK_TIMEOUT_MS: String(FAST_TIMEOUT_MS)}).out),
  messagesGame: traceLines(headless('game', GAME_SCRIPT, {BORVIK_TIMEOUT_MS: String(MESSAGES_TIMEOUT_MS)}).out),
};
runSuite(async ({browser, base, watch}) => {
  const fast = part('fast-forward', () => checkFastForward(browser, watch, base, reference));
  await part('the messages', () => checkMessages(browser, watch, base, reference.messagesGame));
  await part('the messages on a phone', () => checkPhoneMessages(browser, watch, base));
  await part('no messages', () => checkMessagesOff(browser, watch, base));
  await part('the keys line', () => checkKeysLine(browser, watch, base));
  await fast;
}, {webDir, cleanup: headless.removeAll});
