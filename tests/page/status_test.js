// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of what the page tells and how it answers: the status line in each case, a failed load, the keys' focus, states that lie far away, the pad's stick and the touch keys to go back.
//
//   node tests/page/status_test.js WEB_DIR
//
// The status line: the data still loading (a server that holds the data
// back) says how far; data that answers 404 shows the page for a failed load,
// naming the file, and "Try again" plays once the file is there; Esc in the
// intro says the game did not start; a plain http address of another host (not
// a secure origin) says that sound cannot start there; a full storage says so
// when the save key is pressed. A click on a button of the page leaves the keys
// to the game (Space after a click on "Sound off" passes the greeting and does
// not press the button again). A state whose time lies 100 hours (or before
// the start) away leaves the page answering: frames keep coming while its keys
// replay in slices and the status line says how far, or the state is refused.
// A scripted pad's left stick holds the arrows; the touch keys Save, Rewind
// and Load save and go back; with "Intro off", Play again plays the game
// alone; Fullscreen shows the game box alone, the picture filling it.
'use strict';

const path = require('path');
const {check, part, serve, runSuite, waitFor, withPage, INSECURE_HOST} = require('./support');

const webDir = path.resolve(process.argv[2] || '');
if (!process.argv[2]) {
  console.error('usage: status_test.js WEB_DIR');
  process.exit(2);
}

// How long a page that answers takes at most to answer one question (a stopped page never does).
const ANSWER_MS = 30000;
const GAME_QUERY = '?no-intro&BORVIK_TIME=12:00:00';
// The pad's run: long enough for the stick's pushes and X (each a few hundred virtual ms), then ended by the time-out.
const STICK_RUN_MS = 30000;
const waitsForKey = () => window.borvikSession.state === 'game' && window.borvikSession.waiting;
const status = (page) => page.textContent('#status');

// The page's answer to a question, or null when none came within ANSWER_MS.
function answerWithin(page, question, arg) {
  return Promise.race([page.evaluate(question, arg), new Promise((r) => setTimeout(() => r(null), ANSWER_MS))]);
}

// The data held back half way: the status line says how far the loading got; released, the intro plays.
async function checkLoading(browser, watch, webDir) {
  let release = null;
  const held = new Promise((r) => { release = r; });
  const fs = require('fs');
  const data = fs.readFileSync(path.join(webDir, 'borvik2.data'));
  const server = await serve(webDir, {intercept: (name, req, res) => {
    if (name !== '/borvik2.data') return false;
    res.writeHead(200, {'Content-Type': 'application/octet-stream', 'Content-Length': data.length});
    res.write(data.subarray(0, data.length >> 1));
    held.then(() => res.end(data.subarray(data.length >> 1)));
    return true;
  }});
  try {
    await withPage(browser, watch, {}, async (page) => {
      await page.goto(`http://127.0.0.1:${server.address().port}/?BORVIK_TIME=12:00:00`);
      await waitFor(page, () => /%/.test(document.getElementById('status').textContent), null, 'the loading figure');
      const said = await status(page);
      const state = await page.evaluate(() => window.borvikSession.state);
      check(state === 'loading' && /^Loading the game: \d+ % of [\d.]+ MB/.test(said),
            `while the data loads the status line says how far ("${said}", ${state})`);
      release();
      await waitFor(page, () => window.borvikSession.state === 'intro', null, 'the intro after the data');
      check(/The intro plays/.test(await status(page)), `then the intro plays ("${await status(page)}")`);
    });
  } finally {
    release();
    await server.stop();
  }
}

// Data that answers 404: the page for a failed load names the file; Try again plays once it is back.
async function checkMissingData(browser, watch, webDir) {
  let missing = true;
  const server = await serve(webDir, {intercept: (name, req, res) => {
    if (name !== '/borvik2.data' || !missing) return false;
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not here');
    return true;
  }});
  try {
    await withPage(browser, watch, {}, async (page) => {
      await page.goto(`http://127.0.0.1:${server.address().port}/${GAME_QUERY}`);
      await waitFor(page, () => window.borvikSession.state === 'failed', null, 'the failed load');
      const said = await status(page);
      const shown = await page.isVisible('#failed');
      const what = await page.textContent('#failed');
      check(shown && /borvik2\.data/.test(said) && /404/.test(said) && /borvik2\.data/.test(what) &&
            /try again/i.test(what) && !(await page.isVisible('#canvas')),
            `data that answers 404: a page naming the file and what to do ("${said}")`);
      missing = false;
      await page.click('#retry');
      await waitFor(page, waitsForKey, null, 'the greeting after Try again');
      check(!(await page.isVisible('#failed')) && /Playing/.test(await status(page)),
            `"Try again" plays once the file is there ("${await status(page)}")`);
    }, /status of 404/);
  } finally {
    await server.stop();
  }
}

async function checkIntroEsc(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.goto(base + '?BORVIK_TIME=12:00:00');
    await waitFor(page, () => window.borvikSession.state === 'intro' && window.borvikSession.draws > 0, null, 'the intro');
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.borvikSession.state === 'ended', null, 'the end after Esc');
    const said = await status(page);
    check(/Esc left the intro/.test(said) && !/exit code/.test(said), `Esc in the intro: the line says so ("${said}")`);
  });
}

// A plain http address that is not the loopback's own: no secure origin, so no AudioWorklet.
async function checkInsecure(browser, watch, port) {
  await withPage(browser, watch, {}, async (page) => {
    await page.goto(`http://${INSECURE_HOST}:${port}/${GAME_QUERY}`);
    await waitFor(page, waitsForKey, null, 'the greeting at a plain http address');
    await page.keyboard.press('KeyA');
    const secure = await page.evaluate(() => window.isSecureContext);
    const said = await status(page);
    check(!secure && /plain http/.test(said) && !/for sound/.test(said),
          `a plain http address: the line says sound needs https ("${said}")`);
  });
}

// The browser's storage full: the save key says so.
async function checkStorageFull(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.addInitScript(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function(key, value) {
        if (String(key).startsWith('borvik2.state')) throw new DOMException('the quota is used up', 'QuotaExceededError');
        return set.call(this, key, value);
      };
    });
    await page.goto(base + GAME_QUERY);
    await waitFor(page, waitsForKey, null, 'the greeting');
    await page.keyboard.press('F5');
    await waitFor(page, () => window.borvikSession.wentBack.length > 0 ||
                  /saved/i.test(document.getElementById('status').textContent), null, 'the save');
    const said = await status(page);
    check(/not saved/i.test(said) && /full/.test(said), `a full storage: the save key says so ("${said}")`);
  });
}

// A click on a page's button leaves the keys to the game.
async function checkFocus(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.goto(base + GAME_QUERY + '&trace');
    await waitFor(page, waitsForKey, null, 'the greeting');
    await page.click('#sound');
    const after = await page.textContent('#sound');
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.tagName);
    await page.keyboard.press('Space');
    await waitFor(page, () => (window.borvikSession.traces.game || []).some((l) => /"ev":"key"/.test(l) && /"scan":57/.test(l)),
                  null, 'Space in the trace');
    const still = await page.textContent('#sound');
    check(after === still && focused !== 'BUTTON',
          `after a click on "Sound off", Space reaches the game and not the button (button "${after}" then "${still}", ` +
          `focus on ${focused})`);
  });
}

// States whose time lies far away: the page keeps answering while the keys replay, or refuses the state.
async function checkFarStates(browser, watch, base) {
  for (const time of ['360000000', '-5']) {
    await withPage(browser, watch, {}, async (page) => {
      await page.goto(base + GAME_QUERY);
      await waitFor(page, waitsForKey, null, 'the greeting');
      await page.evaluate((time) => localStorage.setItem('borvik2.state.game',
                                                         `# Borvik 2 state\n# program game\n# time ${time}\n`), time);
      await page.keyboard.press('F6');
      // Frames keep coming, and the status line says how far (several slices), or the state is refused.
      const answer = await answerWithin(page, () => new Promise((resolve) => {
        const start = performance.now();
        let frames = 0;
        const look = () => {
          ++frames;
          const s = window.borvikSession;
          const said = document.getElementById('status').textContent;
          if ((s.replaySlices >= 3 && frames >= 3) || /not loaded/i.test(said)) {
            resolve({said, slices: s.replaySlices, frames, ms: performance.now() - start});
          } else {
            requestAnimationFrame(look);
          }
        };
        requestAnimationFrame(look);
      }));
      check(answer !== null && (/Going to the saved moment: [\d.]+ s replayed/.test(answer.said) || /not loaded/i.test(answer.said)),
            `a state at "# time ${time}": the page answers and says how far, or refuses it ` +
            `(${answer ? `"${answer.said}", ${answer.slices} slices, ${answer.frames} frames` : `no answer in ${ANSWER_MS / 1000} s`})`);
    });
  }
}

// The left stick holds the arrows as the d-pad does, and X is Space; the recording shows them.
async function checkStick(browser, watch, base) {
  await withPage(browser, watch, {}, async (page) => {
    await page.addInitScript(() => {
      const buttons = Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}));
      window.testPad = {id: 'scripted pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                        axes: [0, 0, 0, 0], buttons};
      navigator.getGamepads = () => [window.testPad, null, null, null];
    });
    await page.goto(base + GAME_QUERY + `&BORVIK_TIMEOUT_MS=${STICK_RUN_MS}`);
    await waitFor(page, waitsForKey, null, 'the greeting');
    await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
    for (const [axis, value] of [[0, 0.9], [1, -0.8]]) {
      const from = await page.evaluate(() => window.borvikSession.virtualMs);
      await page.evaluate(([a, v]) => { window.testPad.axes[a] = v; }, [axis, value]);
      await waitFor(page, (t) => window.borvikSession.virtualMs > t + 300, from, 'time with the stick pushed');
      await page.evaluate((a) => { window.testPad.axes[a] = 0; }, axis);
    }
    // X is the space bar (the table's pad default): it passes "Press [space]".
    await page.evaluate(() => { window.testPad.buttons[2] = {pressed: true, touched: true, value: 1}; });
    await waitFor(page, () => !window.borvikSession.waiting, null, 'the greeting passed by X');
    await page.evaluate(() => { window.testPad.buttons[2] = {pressed: false, touched: false, value: 0}; });
    // The run ends at its time-out, which writes the recording.
    await waitFor(page, () => window.borvikSession.state === 'ended', null, 'the end at the time-out');
    const recording = await page.evaluate(() => window.borvikSession.recordings.game || '');
    check(/^\d+ hold right \d+$/m.test(recording) && /^\d+ hold up \d+$/m.test(recording),
          `the left stick holds Right and Up (${JSON.stringify(recording.split('\n').filter((l) => /hold/.test(l)))})`);
    check(/^\d+ (hold )?space\b/m.test(recording), 'the pad\'s X is Space and passes the greeting');
  });
}

// The touch keys to go back, and Play again without the intro.
async function checkTouchBackAndAgain(browser, watch, base) {
  await withPage(browser, watch, {viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true}, async (page) => {
    await page.goto(base + '?BORVIK_TIME=12:00:00&BORVIK_TIMEOUT_MS=60000');
    await waitFor(page, () => window.borvikSession.state === 'intro', null, 'the intro');
    await page.tap('[aria-label="Esc"]');
    await waitFor(page, () => window.borvikSession.state === 'ended', null, 'the end of the intro');
    await page.tap('#intro');
    check((await page.textContent('#intro')) === 'Intro off', 'the intro button turns the intro off');
    await page.tap('#again');
    await waitFor(page, waitsForKey, null, 'the greeting of Play again');
    const ends = await page.evaluate(() => window.borvikSession.ends);
    check(ends.length === 0 && (await page.evaluate(() => window.borvikSession.state)) === 'game',
          'with the intro off, Play again starts the game at once');
    await page.tap('[aria-label="Save"]');
    await waitFor(page, () => window.borvikSession.wentBack.includes('saved'), null, 'the touch Save');
    await page.tap('[aria-label="Rewind"]');
    await waitFor(page, () => window.borvikSession.wentBack.includes('back'), null, 'the touch Rewind');
    await page.tap('[aria-label="Load"]');
    await waitFor(page, () => window.borvikSession.wentBack.filter((w) => w === 'back').length >= 2, null, 'the touch Load');
    const wentBack = await page.evaluate(() => window.borvikSession.wentBack);
    check(JSON.stringify(wentBack) === '["saved","back","back"]', `the touch keys save, rewind and load (${JSON.stringify(wentBack)})`);
  });
}

// Fullscreen shows the game box alone: the picture fills the screen's height or width.
async function checkFullscreen(browser, watch, base) {
  await withPage(browser, watch, {viewport: {width: 1000, height: 700}}, async (page) => {
    await page.goto(base + GAME_QUERY);
    await waitFor(page, waitsForKey, null, 'the greeting');
    await page.click('#fullscreen');
    await waitFor(page, () => document.fullscreenElement !== null, null, 'fullscreen');
    await waitFor(page, () => {
      const c = document.getElementById('canvas').getBoundingClientRect();
      return Math.abs(c.height - window.innerHeight) < 2 || Math.abs(c.width - window.innerWidth) < 2;
    }, null, 'the picture filling the screen');
    const seen = await page.evaluate(() => {
      const c = document.getElementById('canvas').getBoundingClientRect();
      return {box: document.fullscreenElement.id, width: c.width, height: c.height,
              screen: [window.innerWidth, window.innerHeight], bar: document.getElementById('bar').getClientRects().length};
    });
    check(seen.box === 'game', `fullscreen shows the game box alone (${seen.box}; the picture ` +
          `${seen.width.toFixed(0)} x ${seen.height.toFixed(0)} on ${seen.screen.join(' x ')})`);
  });
}

runSuite(async ({browser, base, port, watch}) => {
  await Promise.all([
    part('the loading data', () => checkLoading(browser, watch, webDir)),
    part('the missing data', () => checkMissingData(browser, watch, webDir)),
    part('Esc in the intro', () => checkIntroEsc(browser, watch, base)),
    part('a plain http address', () => checkInsecure(browser, watch, port)),
    part('a full storage', () => checkStorageFull(browser, watch, base)),
    part('the focus', () => checkFocus(browser, watch, base)),
    part('the stick', () => checkStick(browser, watch, base)),
    part('the touch keys', () => checkTouchBackAndAgain(browser, watch, base)),
    part('fullscreen', () => checkFullscreen(browser, watch, base)),
  ]);
  await part('far states', () => checkFarStates(browser, watch, base));
}, {webDir});
