// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's browser suites share: their checks' tally and run, the local server, the browser, headless runs, the console's errors, the page's layout and its going away.
'use strict';

const {chromium} = require('playwright-core');
const {spawnSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// Chromium reaching out to no one: no background fetches, component or sync
// updates, first-run set-up or QUIC probing.
const QUIET_BROWSER_ARGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                            '--no-first-run', '--disable-quic'];
// A name for the loopback that is not a secure origin (as a plain http address of a real host is).
const INSECURE_HOST = 'borvik.test';

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

// Runs one part of a suite; a part that cannot go on counts as a failure and the others still run.
async function part(what, run) {
  try {
    await run();
  } catch (e) {
    check(false, `${what}: ${e.message}`);
  }
}

// The suite's verdict: its checks and the console's errors; exits with 0 when all passed.
function finish(errors) {
  check(errors.length === 0, `the console shows no errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
  process.exit(failures ? 1 : 0);
}

// Serves a folder on 127.0.0.1 at a free port; stop() closes it and every
// open connection (the network gone). A test may step in: intercept(name,
// req, res) answers a request itself when it returns true (a file held back,
// a server that never answers); headers are added to every answer.
function serve(dir, {intercept, headers} = {}) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.data': 'application/octet-stream', '.png': 'image/png', '.webmanifest': 'application/manifest+json'};
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (intercept && intercept(name, req, res)) return;
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, Object.assign({'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                                      'Content-Length': fs.statSync(file).size}, headers || {}));
    fs.createReadStream(file).pipe(res);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.stop = () => new Promise((resolve) => {
    server.close(resolve);
    for (const s of sockets) s.destroy();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The browser: BORVIK_CHROMIUM, or chromium on PATH.
function chromiumPath() {
  if (process.env.BORVIK_CHROMIUM) return process.env.BORVIK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`]).stdout.toString().trim();
    if (found) return found;
  }
  throw new Error('no chromium on PATH (tools/install-deps.sh installs it)');
}

// Starts the browser with no network of its own. Playwright leaves out
// chromium's sandbox unless asked for it; it is needed only where it cannot
// work: as root.
function launchBrowser(extraArgs) {
  return chromium.launch({executablePath: chromiumPath(), chromiumSandbox: process.getuid() !== 0,
                          args: QUIET_BROWSER_ARGS.concat([`--host-resolver-rules=MAP ${INSECURE_HOST} 127.0.0.1`],
                                                          extraArgs || [])});
}

// Waits in a page until condition(arg) holds there; a page that stops is
// caught after limitMs (generous: only a stopped page takes that long).
async function waitFor(page, condition, arg, what, limitMs = 120000) {
  try {
    await page.waitForFunction(condition, arg, {timeout: limitMs, polling: 100});
    return true;
  } catch (e) {
    throw new Error(`${what}: nothing after ${limitMs / 1000} s`);
  }
}

// The page's layout as the tests look at it: the canvas's box and pixels,
// every visible button's box and name (keys: those of the machine's keys),
// the boxes of the bar's parts, the line on how to play, and whether anything
// lies over the picture, from the elements found at points of the canvas
// (covered: a point of the picture where another element is on top).
function layoutOf(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
    };
    const shown = (e) => {
      const style = getComputedStyle(e);
      return e.getClientRects().length > 0 && style.visibility === 'visible' && style.display !== 'none';
    };
    const named = (b) => Object.assign(box(b), {name: b.getAttribute('aria-label') || b.textContent});
    const buttons = Array.from(document.querySelectorAll('button')).filter(shown).map(named);
    const keys = Array.from(document.querySelectorAll('[data-key]')).filter((b) => b.offsetParent !== null).map(named);
    const bar = Array.from(document.querySelectorAll('#bar > *')).map(box);
    const c = box(canvas);
    let covered = 0, points = 0;
    for (let i = 0; i < 9; ++i) {
      for (let j = 0; j < 9; ++j) {
        const x = c.left + (i + 0.5) * c.width / 9, y = c.top + (j + 0.5) * c.height / 9;
        ++points;
        if (document.elementFromPoint(x, y) !== canvas) ++covered;
      }
    }
    return {canvas: c, pixels: {width: canvas.width, height: canvas.height}, ratio: window.devicePixelRatio,
            buttons, keys, bar, covered, points, viewport: {width: window.innerWidth, height: window.innerHeight},
            scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
            how: document.getElementById('how').textContent};
  });
}

// Hides the page (how: 'hidden') or takes its focus ('blurred') as a switch of
// tabs or windows does (away), and shows it again (not away).
async function goAway(page, how, away) {
  await page.evaluate(([how, away]) => {
    if (how === 'hidden') {
      Object.defineProperty(document, 'hidden', {configurable: true, get: () => away});
      Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => (away ? 'hidden' : 'visible')});
      document.dispatchEvent(new Event('visibilitychange'));
    } else {
      document.hasFocus = () => !away;
      window.dispatchEvent(new Event(away ? 'blur' : 'focus'));
    }
  }, [how, away]);
}

// Runs run(page, context) in a page of a fresh browser context (options:
// its viewport, touch...) with the console watched (allowed: the errors let
// through), and closes the context however it ends.
async function withPage(browser, watch, options, run, allowed) {
  const context = await browser.newContext(options || {});
  const page = await context.newPage();
  watch(page, allowed);
  try {
    await run(page, context);
  } finally {
    await context.close();
  }
}

// Collects the console's errors of the pages it watches; watch(page, allowed)
// lets through the errors that the pattern `allowed` matches.
function consoleErrors() {
  const errors = [];
  const watch = (page, allowed) => {
    page.on('console', (m) => {
      if (m.type() === 'error' && !(allowed && allowed.test(m.text()))) errors.push(m.text());
    });
    page.on('pageerror', (e) => errors.push(String(e)));
  };
  return {errors, watch};
}

// Runs a suite: serves webDir on the loopback (when given), starts the browser
// (with browserArgs) and the watch of the console's errors, and hands them to
// body({browser, base, port, watch}); however it ends, the browser and the
// server stop and cleanup() runs (it may return a promise); then the verdict.
// A body that throws fails the suite.
function runSuite(body, {webDir, browserArgs, cleanup} = {}) {
  const run = async () => {
    const {errors, watch} = consoleErrors();
    let server = null, browser = null;
    try {
      server = webDir ? await serve(webDir) : null;
      const port = server ? server.address().port : 0;
      browser = await launchBrowser(browserArgs);
      await body({browser, port, base: server ? `http://127.0.0.1:${port}/` : '', watch});
    } finally {
      if (browser) await browser.close();
      if (server) await server.stop();
      if (cleanup) await cleanup();
    }
    finish(errors);
  };
  run().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

// Runs a program of BIN_DIR headless in DATA_DIR on an input script, in a
// fresh output folder (the caller removes it); `extra` adds settings.
function runHeadless(binDir, dataDir, program, keys, extra) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'borvik-page-'));
  fs.writeFileSync(path.join(out, 'input.keys'), keys);
  const run = spawnSync(path.join(binDir, program), [], {
    cwd: dataDir,
    env: Object.assign({}, process.env, {
      BORVIK_HOST: 'headless', BORVIK_OUT: out, BORVIK_INPUT: path.join(out, 'input.keys'),
      BORVIK_TIME: '12:00:00'}, extra),
  });
  return {out, code: run.status};
}

// A runner of BIN_DIR's programs headless in DATA_DIR (runHeadless) that
// keeps each run's output folder, and removes them all with removeAll (a
// suite's cleanup).
function headlessRunner(binDir, dataDir) {
  const outs = [];
  const run = (program, keys, extra) => {
    const result = runHeadless(binDir, dataDir, program, keys, extra);
    outs.push(result.out);
    return result;
  };
  run.removeAll = () => outs.forEach((dir) => fs.rmSync(dir, {recursive: true, force: true}));
  return run;
}

// A trace file's lines.
function traceLines(out) {
  return fs.readFileSync(path.join(out, 'trace.jsonl'), 'utf8').split('\n').filter((l) => l);
}

module.exports = {check, part, finish, serve, launchBrowser, consoleErrors, runSuite, runHeadless, headlessRunner, traceLines, waitFor,
                  layoutOf, goAway, withPage, INSECURE_HOST};
