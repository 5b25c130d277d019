// The page of a large tree in headless Chromium: when its first map is
// drawn (the first frame after its script ran, from the start of the
// navigation), and how long a zoom into a directory and back take, until
// the next frame. For bench/page-bench; not part of the tests.
'use strict';

const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const puppeteer = require(path.join(__dirname, '../tests/browser/node_modules/puppeteer-core'));

const [file, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const chromium = process.env.TALLEX_CHROMIUM || '/usr/bin/chromium';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tallex-page-timing-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args, headless: true});
  const drawn = [];
  const zooms = [];
  const ups = [];
  for (let run = 0; run < runs; ++run) {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 800});
    await page.goto(`file://${file}`);
    await page.waitForSelector('body[data-ready]', {timeout: 30000});
    drawn.push(await page.evaluate(() => new Promise((done) => {
                                     requestAnimationFrame(
                                         () => requestAnimationFrame(() => done(performance.now())));
                                   })));
    // Into the largest directory drawn, then back up.
    const timing = await page.evaluate(async () => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const dirs = [...document.querySelectorAll('#map .r.dir')].slice(1);
      dirs.sort((a, b) => b.offsetWidth * b.offsetHeight - a.offsetWidth * a.offsetHeight);
      let start = performance.now();
      dirs[0].click();
      await frame();
      const zoom = performance.now() - start;
      const rects = document.querySelectorAll('#map .r').length;
      start = performance.now();
      document.querySelector('#crumbs button').click();
      await frame();
      return {zoom, up: performance.now() - start, rects};
    });
    zooms.push(timing.zoom);
    ups.push(timing.up);
    if (run === 0) console.log(`rectangles after the zoom: ${timing.rects}`);
    await page.close();
  }
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
  console.log(`first map drawn: median ${median(drawn).toFixed(0)} ms after the navigation began (${
      drawn.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`zoom into the largest directory: median ${median(zooms).toFixed(1)} ms; back up: ${
      median(ups).toFixed(1)} ms`);
})();
