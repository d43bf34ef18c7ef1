// The page in a real browser: Debian's chromium, headless, driven through
// puppeteer-core, on the page served from 127.0.0.1 (tests/e2e_web.sh starts
// the server and passes its address).
//
//   node e2e_web.cjs BASE_URL SHOT_DIR NODE_PROGRAMS_DIR GOLDEN_DIR
//
// Checks: the page's frame trace equals the golden trace of each demo; the
// screen is on a crisp canvas in the 4:3 shape and shows the fire and the
// balls; typed keys reach vespera4 and launch balls (the typed keys, as the
// page logs them, replayed by the node program give the page's trace); Esc
// ends it with the report on the page; any key ends vespera3; the paced run
// keeps 70 fps; bad input in the address gets a message. Screenshots go to
// SHOT_DIR. Prints the flat-out frames per second of each demo.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const puppeteer = require('puppeteer-core');

const [base, shots, nodePrograms, golden] = process.argv.slice(2);
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(page, predicate, arg, timeout = 60000) {
  try {
    await page.waitForFunction(predicate, {timeout, polling: 50}, arg);
    return true;
  } catch (e) {
    return false;
  }
}

const stateOf = (page) => page.evaluate(() => ({...window.vespera}));

// Counts of kinds of pixels on the canvas: lit (not black), hot (bright
// yellow to white, the balls and the hottest flames), in the top and bottom
// halves.
function canvasCensus(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const n = {litTop: 0, litBottom: 0, hotTop: 0, hotBottom: 0, white: 0};
    for (let i = 0; i < d.length; i += 4) {
      const bottom = i / 4 >= c.width * c.height / 2;
      const lit = d[i] + d[i + 1] + d[i + 2] > 60;
      const hot = d[i] > 240 && d[i + 1] > 200;
      if (lit) bottom ? n.litBottom++ : n.litTop++;
      if (hot) bottom ? n.hotBottom++ : n.hotTop++;
      if (d[i] > 240 && d[i + 1] > 240 && d[i + 2] > 200) n.white++;
    }
    return n;
  });
}

function nodeTrace(demo, frames, keys) {
  const file = path.join(os.tmpdir(), `e2e_web_${process.pid}_${demo}.trace`);
  const args = [path.join(nodePrograms, `${demo}.js`), '--host', 'headless', '--frames', String(frames), '--trace', file];
  if (keys) args.push('--keys', keys);
  // A short run may end in "Division by zero" (the clock did not move);
  // the trace is complete all the same.
  spawnSync('node', args, {stdio: ['ignore', 'ignore', 'ignore']});
  const t = fs.readFileSync(file, 'utf8');
  fs.unlinkSync(file);
  return t;
}

function firstDifference(a, b) {
  const la = a.split('\n'), lb = b.split('\n');
  for (let i = 0; i < Math.max(la.length, lb.length); i++)
    if (la[i] !== lb[i]) return `line ${i + 1}: "${la[i]}" vs "${lb[i]}"`;
  return 'none';
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vespera-chromium-'));
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--hide-scrollbars'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
                                          args});
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' && !/favicon|404/.test(m.text())) errors.push(m.text()); });
  await page.setViewport({width: 1024, height: 800});
  const open = async (query) => {
    await page.goto(`${base}/${query}`);
    return waitFor(page, () => window.vespera && window.vespera.state !== 'loading');
  };

  try {
    // --- The golden traces, from the address ---------------------------
    for (const demo of ['vespera4', 'vespera3', 'vespera2']) {
      const keysFile = path.join(golden, `${demo}.keys`);
      let query = `?demo=${demo}&trace=1&frames=2000`;
      if (fs.existsSync(keysFile)) query += '&keys=' + encodeURIComponent(fs.readFileSync(keysFile, 'utf8').trim());
      await open(query);
      const over = await waitFor(page, () => window.vespera.state !== 'running');
      const s = await stateOf(page);
      const want = fs.readFileSync(path.join(golden, `${demo}.trace`), 'utf8');
      check(over && s.state === 'over' && s.status === 0, `${demo}: 2000 frames run to the report (${s.state}, ${s.status})`);
      check(s.trace === want, `${demo}: the page's trace equals the golden trace (first difference: ${
        s.trace === null ? 'no trace' : firstDifference(s.trace, want)})`);
      const shown = await page.$eval('#trace', (e) => e.textContent);
      check(shown === want, `${demo}: the trace is on the page`);
    }

    // --- The screen: crisp, 4:3, fire and balls --------------------------
    await open('?demo=vespera2');
    await waitFor(page, () => window.vespera.frames > 400 && document.getElementById('fps').textContent !== '');
    const look = await page.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return {w: r.width, h: r.height, rendering: getComputedStyle(c).imageRendering, cw: c.width, ch: c.height,
              vw: innerWidth, vh: innerHeight};
    });
    check(look.cw === 320 && look.ch === 200, `the canvas holds 320 x 200 pixels (${look.cw} x ${look.ch})`);
    check(Math.abs(look.w / look.h - 4 / 3) < 0.01, `shown in the 4:3 shape (${look.w} x ${look.h})`);
    check(look.w >= 640 && look.w <= look.vw && look.h <= look.vh, `as large as fits: ${look.w} x ${look.h} in ${look.vw} x ${look.vh}`);
    check(look.rendering === 'pixelated', `crisp pixels (image-rendering: ${look.rendering})`);
    const drift = await canvasCensus(page);
    check(drift.litBottom > 0.4 * 320 * 100, `vespera2: fire over the lower half (${drift.litBottom} lit pixels)`);
    check(drift.white > 50, `vespera2: the white-hot balls (${drift.white} white pixels)`);
    const fpsText = await page.$eval('#fps', (e) => e.textContent);
    check(/^\d+ fps, frame \d+$/.test(fpsText), `the frames per second shown while it runs ("${fpsText}")`);
    await page.screenshot({path: path.join(shots, 'vespera2.png')});

    // Pause holds the run; the next key goes nowhere (it would end vespera2).
    await page.keyboard.press('Pause');
    await sleep(200);
    const held = (await stateOf(page)).frames;
    await sleep(500);
    let s = await stateOf(page);
    check(s.paused && s.frames === held && s.state === 'running', `Pause holds the run (frame ${held}, then ${s.frames})`);
    check(/paused/.test(await page.$eval('#fps', (e) => e.textContent)), 'and the page says so');
    await page.keyboard.press('x');
    await sleep(300);
    s = await stateOf(page);
    check(!s.paused && s.state === 'running' && s.frames > held, `the next key goes on, and goes nowhere (frame ${s.frames})`);

    await open('?demo=vespera3');
    await waitFor(page, () => window.vespera.frames > 400);
    const banner = await canvasCensus(page);
    check(banner.litBottom > 0.3 * 320 * 100 && banner.white > 50, `vespera3: fire and balls (${JSON.stringify(banner)})`);
    await page.screenshot({path: path.join(shots, 'vespera3.png')});
    await page.keyboard.press('x');
    await waitFor(page, () => window.vespera.state !== 'running', null, 10000);
    s = await stateOf(page);
    check(s.state === 'over' && /^ \d+(\.\d+)? \n$/.test(s.report), `vespera3: any key ends it, with the report ("${s.report}")`);
    const reportShown = await page.$eval('#report', (e) => e.offsetParent !== null && e.textContent);
    check(reportShown === s.report, 'vespera3: the report is on the page');
    check(await page.$eval('#again', (e) => e.offsetParent !== null), 'a way to run it again');
    await page.click('#again');
    check(await waitFor(page, () => window.vespera.state === 'running' && window.vespera.frames > 10, null, 10000),
          'Run again starts it anew');

    // --- Typed keys launch balls in vespera4 -----------------------------
    // Paced at 70 fps, so that the keys land in frames well apart.
    await open('?demo=vespera4&trace=1&fps=70');
    await waitFor(page, () => window.vespera.frames >= 40);
    const before = await canvasCensus(page);
    // F5 and Tab among them: keys of the demo, not the browser's (no reload, no focus move).
    for (const k of ['a', 's', 'd', 'f', 'j', 'k', 'l', 'Space', 'ArrowUp', 'Enter', 'F5', 'Tab']) {
      await page.keyboard.press(k);
      await sleep(30);
    }
    await page.keyboard.down('Control');
    await page.keyboard.press('ArrowUp');  // Ctrl+Up: taken by the BIOS buffer and dropped by the poll
    await page.keyboard.up('Control');
    await sleep(700);
    const after = await canvasCensus(page);
    await page.screenshot({path: path.join(shots, 'vespera4-keys.png')});
    check(after.hotTop > before.hotTop + 20, `vespera4: balls in the air after the keys (hot pixels in the upper half ${
      before.hotTop} -> ${after.hotTop})`);
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.vespera.state !== 'running', null, 10000);
    s = await stateOf(page);
    check(s.state === 'over' && s.status === 0 && /^ \d+(\.\d+)? \n$/.test(s.report),
          `vespera4: Esc ends it with the report ("${s.report}")`);
    await page.screenshot({path: path.join(shots, 'vespera4-report.png')});
    const typed = s.keys.split(',').filter(Boolean);
    check(typed.length === 14, `vespera4: the 14 keys reached the run (${s.keys})`);
    check(typed[typed.length - 1].endsWith(':char:27') && typed.some((k) => k.endsWith(':scan:141')),
          'vespera4: Esc and Ctrl+Up (scan 141) among them');
    const replay = nodeTrace('vespera4', s.frames, s.keys);
    check(replay === s.trace, `vespera4: the typed keys replayed by the node program give the page's trace (${
      firstDifference(replay, s.trace)})`);
    const untyped = nodeTrace('vespera4', s.frames, '');
    check(untyped !== s.trace, 'vespera4: the keys changed the frames');
    check(Math.abs(parseFloat(s.report) - 70) < 7, `vespera4 at ?fps=70 reports about 70 fps (${s.report.trim()}, ${s.frames} frames)`);

    // --- An error report on the page -----------------------------------
    // A key at the first frame: the clock has not moved, so the speed is a
    // division by zero (unless the clock just ticked over: then again).
    for (let attempt = 0; attempt < 5; attempt++) {
      await open('?demo=vespera3&keys=1:a');
      await waitFor(page, () => window.vespera.state !== 'running', null, 10000);
      s = await stateOf(page);
      if (s.status !== 0) break;
    }
    const errorShown = await page.$eval('#report', (e) => e.offsetParent !== null && e.textContent);
    check(s.state === 'over' && s.status === 1 && /^\nDivision by zero in module vespera3 at address [0-9A-F]{4}:[0-9A-F]{4}\n$/.test(s.report) &&
          errorShown === s.report, `the error report on the page (${JSON.stringify(s.report)}, status ${s.status})`);
    check(/exit status 1/.test(await page.$eval('#ended', (e) => e.textContent)), 'and the exit status beside Run again');
    await page.screenshot({path: path.join(shots, 'error-report.png')});

    // --- Bad input in the address ---------------------------------------
    const bad = [
      ['?demo=vespera9', /unknown demo "vespera9"/],
      ['?demo=vespera3&frames=-5', /vespera3: --frames: .*"-5"/],
      ['?keys=5:nokey', /vespera4: --keys: .*nokey/],
      ['?demo=vespera2&fps=fast', /vespera2: --fps: .*"fast"/],
      ['?trace=yes', /trace=yes: expected 1 or 0/],
      ['?frame=10', /unknown parameter "frame"/],
    ];
    for (const [query, message] of bad) {
      await open(query);
      s = await stateOf(page);
      const shown = await page.$eval('#message', (e) => e.offsetParent !== null && e.textContent);
      check(s.state === 'error' && message.test(s.message) && shown === s.message, `${query}: "${s.message}"`);
    }
    await page.screenshot({path: path.join(shots, 'bad-input.png')});

    // --- Links: the demos and the pace, keeping the rest of the address --
    await open('?demo=vespera2&fps=70&frames=100000');
    const links = await page.evaluate(() => ({
      v4: document.querySelector('nav a[data-demo="vespera4"]').getAttribute('href'),
      flat: document.getElementById('pace-flat').getAttribute('href'),
      pc: document.getElementById('pace-pc').getAttribute('href'),
    }));
    check(links.v4 === '?demo=vespera4&fps=70&frames=100000' && links.flat === '?demo=vespera2&frames=100000' &&
          links.pc === '?demo=vespera2&fps=70&frames=100000', `links to the demos and the paces (${JSON.stringify(links)})`);
    await Promise.all([page.waitForNavigation(), page.click('nav a[data-demo="vespera3"]')]);
    check(await waitFor(page, () => window.vespera.demo === 'vespera3' && window.vespera.state === 'running', null, 10000),
          'a click on a demo link runs that demo');

    // --- A small window: the largest rectangle of the 4:3 shape that fits
    await page.setViewport({width: 360, height: 300});
    await sleep(200);
    const small = await page.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return {w: r.width, h: r.height, bottom: r.bottom, vw: innerWidth, vh: innerHeight};
    });
    check(Math.abs(small.w / small.h - 4 / 3) < 0.02 && small.w <= small.vw && small.bottom <= small.vh && small.w >= 160,
          `in a small window still 4:3 and inside it (${small.w} x ${small.h} in ${small.vw} x ${small.vh})`);
    await page.screenshot({path: path.join(shots, 'small-window.png')});
    await page.setViewport({width: 1024, height: 800});

    // --- Flat-out speed -------------------------------------------------
    for (const demo of ['vespera4', 'vespera3', 'vespera2']) {
      await open(`?demo=${demo}`);
      await sleep(1000);
      const f0 = (await stateOf(page)).frames, t0 = Date.now();
      await sleep(4000);
      const f1 = (await stateOf(page)).frames, t1 = Date.now();
      console.log(`page flat out: ${demo} ${((f1 - f0) * 1000 / (t1 - t0)).toFixed(0)} fps`);
    }
    await page.screenshot({path: path.join(shots, 'vespera2-flat-out.png')});
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  check(errors.length === 0, `no errors in the page (${errors.join('; ')})`);
  console.log(failures ? `${failures} check(s) failed` : 'all page checks passed');
  process.exit(failures ? 1 : 0);
})().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
