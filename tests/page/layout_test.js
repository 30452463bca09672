// SPDX-License-Identifier: GPL-2.0-or-later
// The browser test of the page's layout: phones upright and turned, a split screen, each with touch, during the intro, the greeting and room 1.
//
//   node tests/page/layout_test.js WEB_DIR SHOT_DIR
//
// At each size (CSS px) and moment the picture's box lies inside the viewport,
// at the device's pixels in 4:3, and no element covers it (looked at on a grid
// of points); every visible button lies inside the viewport, off the picture,
// and is at least 44 CSS px each way; nothing scrolls. Each moment is one page,
// resized through the sizes; a screenshot of each lands in SHOT_DIR as
// layout-<moment>-<width>x<height>.png. Prints the share of the screen the
// picture takes at each size.
'use strict';

const fs = require('fs');
const path = require('path');
const {check, part, runSuite, waitFor, layoutOf} = require('./support');

const [webDir, shotDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
if (!webDir || !shotDir) {
  console.error('usage: layout_test.js WEB_DIR SHOT_DIR');
  process.exit(2);
}

const SIZES = [[320, 480], [360, 640], [375, 667], [390, 844], [844, 390], [640, 360], [390, 420]];
// The smallest a button may be, each way (CSS px).
const MIN_BUTTON_PX = 44;
// The keys to room 1 (virtual ms), as the other suites walk there.
const TO_ROOM_1 = '1000 space\n17000 enter\n26000 enter\n';
// Virtual time by which room 1 has begun and its picture is shown, and the intro's first picture.
const ROOM_1_MS = 30000;
const INTRO_MS = 3000;
const MOMENTS = [
  {name: 'intro', query: '?BORVIK_TIME=12:00:00', ready: (ms) => window.borvikSession.state === 'intro' &&
                                                                window.borvikSession.virtualMs >= ms, arg: INTRO_MS},
  {name: 'greeting', query: '?no-intro&BORVIK_TIME=12:00:00',
   ready: () => window.borvikSession.state === 'game' && window.borvikSession.waiting},
  {name: 'room1', query: `?no-intro&BORVIK_TIME=12:00:00&input=${encodeURIComponent(TO_ROOM_1)}`,
   ready: (ms) => window.borvikSession.state === 'game' && window.borvikSession.virtualMs >= ms, arg: ROOM_1_MS},
];

const inside = (a, v) => a.left >= -0.5 && a.top >= -0.5 && a.right <= v.width + 0.5 && a.bottom <= v.height + 0.5;
const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

function checkLayout(l, what) {
  const c = l.canvas;
  check(inside(c, l.viewport) && l.covered === 0 && c.width > 0,
        `${what}: the picture lies inside the viewport, uncovered (${c.width.toFixed(0)} x ${c.height.toFixed(0)} ` +
        `at ${c.left.toFixed(0)},${c.top.toFixed(0)}; ${l.covered} of ${l.points} points covered)`);
  const devicePixels = Math.abs(l.pixels.width - c.width * l.ratio) < 1 && Math.abs(l.pixels.height - c.height * l.ratio) < 1;
  check(devicePixels && Math.abs(l.pixels.width / l.pixels.height - 4 / 3) < 0.01,
        `${what}: the canvas holds the 4:3 box's device pixels (${l.pixels.width} x ${l.pixels.height})`);
  const outside = l.buttons.filter((b) => !inside(b, l.viewport)).map((b) => b.name);
  const over = l.buttons.filter((b) => overlaps(b, c)).map((b) => b.name);
  const small = l.buttons.filter((b) => b.width < MIN_BUTTON_PX - 0.5 || b.height < MIN_BUTTON_PX - 0.5)
                    .map((b) => `${b.name} ${b.width.toFixed(0)}x${b.height.toFixed(0)}`);
  check(outside.length === 0 && over.length === 0 && small.length === 0 && l.buttons.length > 0,
        `${what}: all ${l.buttons.length} visible buttons on screen, off the picture, at least ${MIN_BUTTON_PX} px` +
        `${outside.length ? '; outside: ' + outside.join(', ') : ''}${over.length ? '; over the picture: ' + over.join(', ') : ''}` +
        `${small.length ? '; too small: ' + small.join(', ') : ''}`);
  check(l.scrollWidth <= l.viewport.width && l.scrollHeight <= l.viewport.height,
        `${what}: nothing scrolls (${l.scrollWidth} x ${l.scrollHeight})`);
  return (c.width * c.height) / (l.viewport.width * l.viewport.height);
}

async function checkMoment(browser, base, watch, moment) {
  const [width, height] = SIZES[0];
  const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor: 2, hasTouch: true, isMobile: true});
  const page = await context.newPage();
  watch(page);
  const shares = [];
  try {
    await page.goto(base + moment.query);
    await waitFor(page, moment.ready, moment.arg === undefined ? null : moment.arg, `the ${moment.name}`);
    for (const [w, h] of SIZES) {
      await page.setViewportSize({width: w, height: h});
      // The layout has settled once the canvas holds its box's pixels after a frame.
      await waitFor(page, ([w, h]) => window.innerWidth === w && window.innerHeight === h &&
                    Math.abs(document.getElementById('canvas').width -
                             document.getElementById('canvas').getBoundingClientRect().width * devicePixelRatio) < 1,
                    [w, h], `the layout at ${w} x ${h}`);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const share = checkLayout(await layoutOf(page), `${moment.name} at ${w} x ${h}`);
      shares.push(`${w}x${h} ${(share * 100).toFixed(0)}%`);
      await page.screenshot({path: path.join(shotDir, `layout-${moment.name}-${w}x${h}.png`)});
    }
    console.log(`the picture's share of the screen during the ${moment.name}: ${shares.join(', ')}`);
  } finally {
    await context.close();
  }
}

fs.mkdirSync(shotDir, {recursive: true});
runSuite(async ({browser, base, watch}) => {
  await Promise.all(MOMENTS.map((m) => part(`the ${m.name}`, () => checkMoment(browser, base, watch, m))));
}, {webDir});
