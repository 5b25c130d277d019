// The page of /H in a real browser: pages made by the real binary from
// small trees, opened from file:// in headless Chromium (puppeteer-core),
// checked in the DOM after the page's script ran, and photographed.
// Exits 77 (skipped) with its reason when puppeteer-core or Chromium is
// missing; .ci/run installs both.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

function skip(reason) {
  console.log(`skipped: ${reason}`);
  process.exit(77);
}

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  skip('puppeteer-core is not installed (npm ci in tests/browser)');
}
const binary = process.env.TALLEX_BINARY;
if (!binary) skip('TALLEX_BINARY is not set');
function findBrowser(setting, names) {
  if (process.env[setting]) return process.env[setting];
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}
const chromium = findBrowser('TALLEX_CHROMIUM', ['chromium', 'chromium-browser', 'google-chrome']);
// Firefox is checked too where it is installed.
const firefox = findBrowser('TALLEX_FIREFOX', ['firefox-esr', 'firefox']);
if (!chromium) skip('no chromium on PATH (or TALLEX_CHROMIUM)');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tallex-view-'));
const shots = process.env.TALLEX_SHOTS || scratch;
fs.mkdirSync(shots, {recursive: true});
let browser;

// A fixed moment for every file: 2026-12-20 09:15:30 UTC.
const kWhen = new Date(Date.UTC(2026, 11, 20, 9, 15, 30));

// Makes `tree` below `root`: a number is a file of that many bytes, an
// object a directory. Names may be Buffers' hex, as "hex:..." keys.
function makeTree(root, tree) {
  fs.mkdirSync(root, {recursive: true});
  for (const [key, value] of Object.entries(tree)) {
    const name = key.startsWith('hex:') ? Buffer.from(key.slice(4), 'hex') : Buffer.from(key);
    const where = Buffer.concat([Buffer.from(`${root}/`), name]);
    if (typeof value === 'number') {
      fs.writeFileSync(where, Buffer.alloc(value, 120));
      fs.utimesSync(where, kWhen, kWhen);
    } else {
      makeTree(where.toString(), value);
    }
  }
}

// Runs the binary in `cwd`; returns its status and texts.
function tallex(cwd, args) {
  const run = childProcess.spawnSync(binary, args, {
    cwd,
    env: {TZ: 'UTC', LC_ALL: 'C', PATH: '/usr/bin:/bin'},
    input: '',
    encoding: 'latin1',
  });
  return run;
}

// The report's name for a Linux path: C: and backslashes.
const dosPath = (linux) => `C:${linux.replace(/\//g, '\\')}`;

async function open(file, shot) {
  const page = await browser.newPage();
  await page.setViewport({width: 1100, height: 700});
  const requests = [];
  const errors = [];
  const dialogs = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', async (d) => {
    dialogs.push(d.message());
    await d.dismiss();
  });
  await page.goto(`file://${file}`);
  await page.waitForSelector('body[data-ready]', {timeout: 30000});
  if (shot) await page.screenshot({path: path.join(shots, shot)});
  return {page, requests, errors, dialogs};
}

// The colour of the pixel at (x, y) of the page, as a screenshot of it
// shows: "rgb(r, g, b)". Reads the PNG itself (8-bit RGB or RGBA, not
// interlaced, as Chromium writes it).
async function pixel(page, x, y) {
  const png = Buffer.from(await page.screenshot({clip: {x: Math.round(x), y: Math.round(y), width: 1, height: 1},
                                                captureBeyondViewport: false}));
  let at = 8;
  let width = 0;
  let channels = 0;  // checked, though one pixel needs only its first three
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      assert.strictEqual(body[8], 8, 'bit depth');
      channels = {2: 3, 6: 4}[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  // One pixel of the first row: whatever its filter (none, sub, up,
  // average, Paeth), with no pixel left of it or above it, its bytes are
  // the pixel's own. A filter byte leads the row.
  assert.ok(width >= 1);
  return `rgb(${raw[1]}, ${raw[2]}, ${raw[3]})`;
}

// The rectangles drawn, as the DOM has them.
function rects(page, kind) {
  return page.$$eval(`#map .r.${kind}`, (els) => els.map((el) => {
    const b = el.getBoundingClientRect();
    return {
      text: el.textContent,
      x: b.x,
      y: b.y,
      w: b.width,
      h: b.height,
      colour: getComputedStyle(el).backgroundColor,
      removed: el.classList.contains('removed')
    };
  }));
}

before(async () => {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(scratch, 'profile')}`
  ];
  // Chromium will not start as root without it; nobody else needs it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({executablePath: chromium, args, headless: true, protocolTimeout: 120000});
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

test('one rectangle per file, with areas in proportion to sizes, and nothing fetched', async () => {
  const root = path.join(scratch, 'areas');
  makeTree(root, {'a.txt': 40000, 'b.c': 20000, 'c.jpg': 10000, 'd': 10000});
  const run = tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/areas.html`)}`]);
  assert.strictEqual(run.status, 0, run.stderr);
  const {page, requests, errors} = await open(`${scratch}/areas.html`, 'areas.png');
  const files = await rects(page, 'file');
  assert.strictEqual(files.length, 4);
  const total = files.reduce((sum, r) => sum + r.w * r.h, 0);
  const sizes = {'a.txt': 40000, 'b.c': 20000, 'c.jpg': 10000, 'd': 10000};
  for (const r of files) {
    const share = (r.w * r.h) / total;
    assert.ok(Math.abs(share - sizes[r.text] / 80000) < 0.01, `${r.text}: ${share}`);
  }
  // Every kind its own colour, on the screen as in the DOM.
  assert.strictEqual(new Set(files.map((r) => r.colour)).size, 4);
  for (const r of files) assert.strictEqual(await pixel(page, r.x + r.w / 2, r.y + r.h / 2), r.colour, r.text);
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(requests, [`file://${scratch}/areas.html`]);
  await page.close();
});

test('a click zooms into a directory, the breadcrumb and the keyboard lead back', async () => {
  const root = path.join(scratch, 'zoom');
  makeTree(root, {'top.txt': 30000, sub: {'one.txt': 20000, 'two.txt': 10000, deeper: {'x.dat': 5000}}});
  assert.strictEqual(tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/zoom.html`)}`]).status, 0);
  const {page, errors} = await open(`${scratch}/zoom.html`, 'zoom-top.png');
  const dirs = await page.$$eval('#map .r.dir', (els) => els.map((el) => {
    const b = el.getBoundingClientRect();
    return {name: el.textContent, x: b.x, y: b.y};
  }));
  const sub = dirs.find((d) => d.name === 'sub');
  assert.ok(sub, JSON.stringify(dirs));
  await page.mouse.click(sub.x + 4, sub.y + 4);
  const crumbs = () => page.$$eval('#crumbs button', (bs) => bs.map((b) => b.textContent));
  assert.deepStrictEqual(await crumbs(), [dosPath(root), 'sub']);
  const inside = (await rects(page, 'file')).map((r) => r.text).sort();
  assert.deepStrictEqual(inside, ['one.txt', 'two.txt', 'x.dat']);
  await page.screenshot({path: path.join(shots, 'zoom-sub.png')});
  await page.click('#crumbs button');
  assert.deepStrictEqual(await crumbs(), [dosPath(root)]);

  // The same by keyboard: to "sub" with the arrows, Enter, then Escape.
  await page.focus('#map');
  await page.keyboard.press('Enter');
  for (let i = 0; i < 6; ++i) {
    const on = await page.$eval('#details .path', (el) => el.textContent);
    if (on === `${dosPath(root)}\\sub`) break;
    await page.keyboard.press(i < 3 ? 'ArrowRight' : 'ArrowDown');
  }
  assert.strictEqual(await page.$eval('#details .path', (el) => el.textContent), `${dosPath(root)}\\sub`);
  await page.keyboard.press('Enter');
  assert.deepStrictEqual(await crumbs(), [dosPath(root), 'sub']);
  await page.keyboard.press('Escape');
  assert.deepStrictEqual(await crumbs(), [dosPath(root)]);
  // Back up, the directory left is the one selected.
  assert.strictEqual(await page.$eval('#details .path', (el) => el.textContent), `${dosPath(root)}\\sub`);
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('hovering shows the details; the lists select on the map', async () => {
  const root = path.join(scratch, 'details');
  const tree = {'big.iso': 5000000, docs: {'a.pdf': 1000000}};
  for (let i = 0; i < 300; ++i) tree.docs[`note${i}.txt`] = 10 + i;
  makeTree(root, tree);
  assert.strictEqual(tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/details.html`)}`]).status, 0);
  const {page, errors} = await open(`${scratch}/details.html`, 'details.png');
  const big = (await rects(page, 'file')).find((r) => r.text === 'big.iso');
  await page.mouse.move(big.x + big.w / 2, big.y + big.h / 2);
  const details = await page.$$eval(
      '#details dd', (dds) => Object.fromEntries(dds.map((d) => [d.dataset.term, d.textContent])));
  assert.strictEqual(await page.$eval('#details .path', (el) => el.textContent), `${dosPath(root)}\\big.iso`);
  assert.strictEqual(details.Size, '5,000,000 bytes');
  assert.strictEqual(details.Date, '26.12.20 09:15:30');
  assert.match(details.Attributes, /ARCHIVE|READ|none/);

  // The notes are too small to see at the top: one rectangle, every figure exact.
  const small = await rects(page, 'small');
  assert.strictEqual(small.length, 1);
  let bytes = 0;
  for (let i = 0; i < 300; ++i) bytes += 10 + i;
  await page.mouse.move(small[0].x + small[0].w / 2, small[0].y + small[0].h / 2);
  const shown = await page.$$eval(
      '#details dd', (dds) => Object.fromEntries(dds.map((d) => [d.dataset.term, d.textContent])));
  assert.strictEqual(shown['Smaller files'], '300');
  assert.strictEqual(shown.Size, `${bytes.toLocaleString('en-US')} bytes`);

  const files = await page.$$eval('#top-files li', (lis) => lis.map((li) => li.textContent));
  assert.strictEqual(files.length, 20);
  assert.strictEqual(
      files[0], `${dosPath(root)}\\big.iso 5.0 MB, ${(500000000 / (6000000 + bytes)).toFixed(1)}%`);
  const subtrees = await page.$$eval('#top-dirs li', (lis) => lis.map((li) => li.textContent));
  assert.deepStrictEqual(subtrees.length, 1);
  assert.ok(subtrees[0].startsWith(`${dosPath(root)}\\docs `), subtrees[0]);
  // A file of the list: its directory opens, and the file is selected.
  await page.click('#top-files li:nth-child(2) button');
  assert.deepStrictEqual(
      await page.$$eval('#crumbs button', (bs) => bs.map((b) => b.textContent)), [dosPath(root), 'docs']);
  assert.strictEqual(await page.$eval('#map .r.sel', (el) => el.textContent), 'a.pdf');
  assert.ok(
      (await page.$eval('#summary', (el) => el.textContent)).includes('302 Files in 2 Directories using'));
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('hostile names are shown as text and run nothing', async () => {
  const root = path.join(scratch, 'hostile');
  // No Linux name holds a slash, so "</script>" itself cannot come from
  // the disk; the escaping table of the unit tests has it.
  const names = [
    '<script>window.pwned=1<', '<img src=x onerror="window.pwned=2">', 'a&amp;b"\'', 'ctl\u0001\u001b[31m',
    '<!--', '\u2028x'
  ];
  const tree = {};
  let size = 1000;
  for (const name of names) tree[name] = size += 100;
  tree[`hex:${Buffer.from('bad').toString('hex')}ff2e747874`] = 5000;  // "bad\xff.txt"
  makeTree(root, tree);
  assert.strictEqual(tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/hostile.html`)}`]).status, 0);
  const html = fs.readFileSync(`${scratch}/hostile.html`, 'latin1');
  assert.strictEqual((html.match(/<script/g) || []).length, 4);
  const {page, requests, errors, dialogs} = await open(`${scratch}/hostile.html`, 'hostile.png');
  assert.strictEqual(await page.evaluate(() => window.pwned), undefined);
  assert.deepStrictEqual(dialogs, []);
  assert.strictEqual(await page.$$eval('img', (els) => els.length), 0);
  const listed = await page.$$eval('#top-files button', (bs) => bs.map((b) => b.textContent));
  const base = `${dosPath(root)}\\`;
  assert.ok(listed.includes(`${base}<script>window.pwned=1<`), listed.join('\n'));
  assert.ok(listed.includes(`${base}<!--`), listed.join('\n'));
  assert.ok(listed.includes(`${base}\u2028x`), listed.join('\n'));
  assert.ok(listed.includes(`${base}<img src=x onerror="window.pwned=2">`), listed.join('\n'));
  assert.ok(listed.includes(`${base}a&amp;b"'`), listed.join('\n'));
  assert.ok(listed.includes(`${base}ctl??[31m`), listed.join('\n'));
  assert.ok(listed.includes(`${base}bad\ufffd.txt`), listed.join('\n'));
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(requests, [`file://${scratch}/hostile.html`]);
  await page.close();
});

test('a page cut short says so, and runs nothing', async () => {
  const root = path.join(scratch, 'cut');
  makeTree(root, {'a.txt': 3000, sub: {'b.txt': 2000}});
  assert.strictEqual(tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/whole.html`)}`]).status, 0);
  const whole = fs.readFileSync(`${scratch}/whole.html`, 'latin1');
  // As an interrupted run leaves it: cut in its data, the Bad End line after.
  const cut = whole.slice(0, whole.indexOf('id="tallex-tree"') + 40) +
              '\n\n********************** Bad End **********************\n';
  fs.writeFileSync(`${scratch}/cut.html`, cut, 'latin1');
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`file://${scratch}/cut.html`);
  assert.match(await page.$eval('#incomplete', (el) => el.textContent), /^This page is not whole/);
  assert.strictEqual(await page.$eval('body', (el) => el.dataset.ready), undefined);
  assert.deepStrictEqual(errors, []);
  await page.close();
  // A whole page shows no such notice.
  const {page: full} = await open(`${scratch}/whole.html`);
  assert.strictEqual(await full.$('#incomplete'), null);
  await full.close();
});

test('the changes: added in one colour, removed in another, on the toggle', async () => {
  const root = path.join(scratch, 'changes');
  makeTree(root, {'kept.txt': 50000, 'old.dat': 20000, gone: {'was.txt': 30000}, grows: {'log.txt': 1000}});
  const survey = dosPath(`${scratch}/before.jsonl`);
  assert.strictEqual(tallex(root, ['/J', '/Y', `/O${survey}`]).status, 0);
  fs.rmSync(path.join(root, 'old.dat'));
  fs.rmSync(path.join(root, 'gone'), {recursive: true});
  fs.writeFileSync(path.join(root, 'new.dat'), Buffer.alloc(40000));
  fs.writeFileSync(path.join(root, 'grows', 'log.txt'), Buffer.alloc(8000));
  const run = tallex(root, [`/C${survey}`, '/H', '/Y', `/O${dosPath(`${scratch}/changes.html`)}`]);
  assert.strictEqual(run.status, 0, run.stderr);
  const {page, errors, requests} = await open(`${scratch}/changes.html`, 'changes.png');
  const grew = 'rgb(31, 111, 209)';
  const shrank = 'rgb(232, 89, 12)';
  let files = await rects(page, 'file');
  const added = files.find((r) => r.text === 'new.dat');
  assert.strictEqual(added.colour, grew);
  assert.strictEqual(await pixel(page, added.x + added.w / 2, added.y + added.h / 2), grew);
  assert.strictEqual(files.find((r) => r.text === 'old.dat'), undefined);
  assert.notStrictEqual(files.find((r) => r.text === 'kept.txt').colour, grew);
  await page.click('#show-removed');
  files = await rects(page, 'file');
  const removed = files.find((r) => r.text === 'old.dat');
  assert.strictEqual(removed.colour, shrank);
  assert.strictEqual(await pixel(page, removed.x + removed.w / 2, removed.y + removed.h / 2), shrank);
  assert.ok(removed.removed);
  const gone = (await rects(page, 'dir')).find((r) => r.text === 'gone');
  assert.ok(gone && gone.removed, 'the removed directory is drawn as it was');
  await page.screenshot({path: path.join(shots, 'changes-removed.png')});
  const grewList = await page.$$eval('#grew li', (lis) => lis.map((li) => li.textContent));
  assert.ok(
      grewList.some((t) => t.startsWith(`${dosPath(root)} `) || t.startsWith(`${dosPath(root)}\\grows`)),
      grewList.join('\n'));
  const shrankList = await page.$$eval('#shrank li', (lis) => lis.map((li) => li.textContent));
  assert.ok(shrankList.some((t) => t.startsWith(`${dosPath(root)}\\gone (removed)`)), shrankList.join('\n'));
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(requests, [`file://${scratch}/changes.html`]);
  await page.close();
});

test('the same page in Firefox, where it is installed', {skip: firefox ? false : 'no firefox on PATH (or TALLEX_FIREFOX)'},
     async () => {
       const root = path.join(scratch, 'firefox');
       makeTree(root, {'a.txt': 30000, '<b>&amp;.c': 10000, sub: {'one.txt': 20000, 'two.txt': 10000}});
       assert.strictEqual(tallex(root, ['/H', '/Y', `/O${dosPath(`${scratch}/firefox.html`)}`]).status, 0);
       const other = await puppeteer.launch({
         browser: 'firefox',
         executablePath: firefox,
         headless: true,
         userDataDir: fs.mkdtempSync(path.join(scratch, 'firefox-profile-')),
       });
       try {
         const page = await other.newPage();
         await page.setViewport({width: 1100, height: 700});
         const errors = [];
         page.on('pageerror', (e) => errors.push(e.message));
         await page.goto(`file://${scratch}/firefox.html`);
         await page.waitForSelector('body[data-ready]', {timeout: 30000});
         await page.screenshot({path: path.join(shots, 'firefox.png')});
         const files = (await rects(page, 'file')).map((r) => r.text).sort();
         assert.deepStrictEqual(files, ['<b>&amp;.c', 'a.txt', 'one.txt', 'two.txt']);
         const sub = (await rects(page, 'dir')).find((r) => r.text === 'sub');
         await page.mouse.click(sub.x + 4, sub.y + 4);
         assert.deepStrictEqual(await page.$$eval('#crumbs button', (bs) => bs.map((b) => b.textContent)),
                                [dosPath(root), 'sub']);
         assert.deepStrictEqual(errors, []);
       } finally {
         await other.close();
       }
     });
