// The page's flat-out frames per second in Debian's chromium, headless:
//   node bench_page.cjs BASE_URL DEMO [SECONDS]
// Opens BASE_URL/?demo=DEMO, lets it run a second, then counts the frames of
// SECONDS more (default 5) and prints the rate. Used by scripts/bench-web.sh.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [base, demo, seconds = '5'] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vespera-chromium-'));
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
                                          args});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1024, height: 800});
    await page.goto(`${base}/?demo=${demo}`);
    await page.waitForFunction(() => window.vespera && window.vespera.state === 'running');
    await sleep(1000);
    const f0 = await page.evaluate(() => window.vespera.frames), t0 = Date.now();
    await sleep(1000 * Number(seconds));
    const f1 = await page.evaluate(() => window.vespera.frames), t1 = Date.now();
    console.log(((f1 - f0) * 1000 / (t1 - t0)).toFixed(1));
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
})().catch((e) => {
  console.error(`bench_page: ${e.stack || e}`);
  process.exit(1);
});
