// The treemap's layout, as a table of cases: areas proportional to weights,
// no overlaps, everything inside its parent, and small files gathered with
// exact totals. Runs under node's own test runner.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const {squarify, gather} = require(
    path.join(process.env.TALLEX_SOURCE_DIR || path.join(__dirname, '../..'), 'src/view/page/layout.js'));

const kTolerance = 1e-6;

function check(name, weights, rect) {
  const items = weights.map((weight) => ({weight})).sort((a, b) => b.weight - a.weight);
  const rects = squarify(items, rect);
  const total = items.reduce((sum, item) => sum + item.weight, 0);
  const area = rect.w * rect.h;
  assert.strictEqual(rects.length, items.length, name);
  rects.forEach((r, i) => {
    const want = (items[i].weight / total) * area;
    assert.ok(
        Math.abs(r.w * r.h - want) <= kTolerance * area,
        `${name}: item ${i} area ${r.w * r.h}, want ${want}`);
    assert.ok(r.w >= 0 && r.h >= 0, `${name}: item ${i} has a negative side`);
    const e = kTolerance * Math.max(rect.w, rect.h);
    assert.ok(
        r.x >= rect.x - e && r.y >= rect.y - e && r.x + r.w <= rect.x + rect.w + e &&
            r.y + r.h <= rect.y + rect.h + e,
        `${name}: item ${i} ${JSON.stringify(r)} outside ${JSON.stringify(rect)}`);
  });
  for (let i = 0; i < rects.length; ++i) {
    for (let j = i + 1; j < rects.length; ++j) {
      const a = rects[i];
      const b = rects[j];
      const overlapW = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
      const overlapH = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
      assert.ok(
          overlapW <= 1e-6 * rect.w || overlapH <= 1e-6 * rect.h,
          `${name}: items ${i} and ${j} overlap: ${JSON.stringify(a)} ${JSON.stringify(b)}`);
    }
  }
  return rects;
}

const kCases = [
  {name: 'one item fills its parent', weights: [5], rect: {x: 0, y: 0, w: 100, h: 50}},
  {name: 'the classic example', weights: [6, 6, 4, 3, 2, 2, 1], rect: {x: 0, y: 0, w: 6, h: 4}},
  {name: 'equal items in a tall rectangle', weights: Array(12).fill(7), rect: {x: 10, y: 20, w: 30, h: 400}},
  {
    name: 'one huge among many tiny',
    weights: [1e12, ...Array(500).fill(1)],
    rect: {x: 0, y: 0, w: 1200, h: 800}
  },
  {name: 'an offset parent', weights: [3, 1, 1, 1], rect: {x: 300, y: 120, w: 80, h: 60}},
  {
    name: 'sizes across nine orders',
    weights: [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9],
    rect: {x: 0, y: 0, w: 640, h: 480}
  },
  {name: 'a thin strip', weights: [4, 3, 2, 1], rect: {x: 0, y: 0, w: 1000, h: 1}},
];

for (const c of kCases) {
  test(`squarify: ${c.name}`, () => {
    check(c.name, c.weights, c.rect);
  });
}

test('squarify keeps rectangles near square', () => {
  const rects = check('many equal', Array(64).fill(1), {x: 0, y: 0, w: 800, h: 800});
  for (const r of rects) assert.ok(Math.max(r.w / r.h, r.h / r.w) < 2.5, JSON.stringify(r));
});

test('squarify: nothing to lay, or nowhere to lay it', () => {
  assert.deepStrictEqual(squarify([], {x: 0, y: 0, w: 10, h: 10}), []);
  assert.deepStrictEqual(squarify([{weight: 3}], {x: 1, y: 2, w: 0, h: 10}), [{x: 1, y: 2, w: 0, h: 0}]);
});

test('squarify: children inside their parent, nested', () => {
  const outer = {x: 0, y: 0, w: 900, h: 600};
  const parents = check('parents', [50, 30, 20], outer);
  parents.forEach((parent, i) => check(`children of ${i}`, [9, 5, 3, 2, 1, 1], parent));
});

// gather(dirs, files, area, minArea)
const kGatherCases = [
  {
    name: 'zero-byte files and empty directories take no area, and are counted',
    dirs: [{weight: 0}, {weight: 0}, {weight: 10}],
    files: [{weight: 0}, {weight: 0}, {weight: 90}],
    area: 10000,
    minArea: 1,
    drawn: 2,
    small: null,
    emptyDirs: 2,
    zeroFiles: 2,
  },
  {
    name: 'one huge file among many tiny ones: the tiny ones are one item with exact totals',
    dirs: [],
    files: [{weight: 4_000_000_000}, ...Array.from({length: 312}, (_, i) => ({weight: i + 1}))],
    area: 1200 * 800,
    minArea: 16,
    drawn: 2,
    small: {count: 312, weight: (312 * 313) / 2},
    emptyDirs: 0,
    zeroFiles: 0,
  },
  {
    name: 'zero-byte files among the gathered ones count with them',
    dirs: [{weight: 1e9}],
    files: [{weight: 0}, {weight: 3}, {weight: 4}],
    area: 1e6,
    minArea: 16,
    drawn: 2,
    small: {count: 3, weight: 7},
    emptyDirs: 0,
    zeroFiles: 0,
  },
  {
    name: 'directories too small to see are gathered with the files',
    dirs: [{weight: 1e9}, {weight: 2}, {weight: 3}],
    files: [{weight: 4}, {weight: 0}],
    area: 1e6,
    minArea: 16,
    drawn: 2,
    small: {count: 2, dirCount: 2, weight: 9},
    emptyDirs: 0,
    zeroFiles: 0,
  },
  {
    name: 'a single small file stands alone',
    dirs: [{weight: 1e9}],
    files: [{weight: 5}],
    area: 1e6,
    minArea: 16,
    drawn: 2,
    small: null,
    emptyDirs: 0,
    zeroFiles: 0,
  },
  {
    name: 'files big enough are all drawn',
    dirs: [],
    files: [{weight: 5}, {weight: 3}, {weight: 2}],
    area: 1e4,
    minArea: 16,
    drawn: 3,
    small: null,
    emptyDirs: 0,
    zeroFiles: 0,
  },
];

for (const c of kGatherCases) {
  test(`gather: ${c.name}`, () => {
    const got = gather(c.dirs, c.files, c.area, c.minArea);
    assert.strictEqual(got.items.length, c.drawn, c.name);
    const small = got.items.filter((item) => item.small);
    if (c.small === null) {
      assert.strictEqual(small.length, 0, c.name);
    } else {
      assert.strictEqual(small.length, 1, c.name);
      assert.strictEqual(small[0].count, c.small.count, c.name);
      assert.strictEqual(small[0].weight, c.small.weight, c.name);
      assert.strictEqual(small[0].members.length, c.small.count, c.name);
      assert.strictEqual(small[0].dirCount, c.small.dirCount || 0, c.name);
      assert.strictEqual(small[0].dirMembers.length, c.small.dirCount || 0, c.name);
    }
    assert.strictEqual(got.emptyDirs, c.emptyDirs, c.name);
    assert.strictEqual(got.zeroFiles, c.zeroFiles, c.name);
    // Heaviest first, and every byte of the directory in some item.
    for (let i = 1; i < got.items.length; ++i)
      assert.ok(got.items[i - 1].weight >= got.items[i].weight, c.name);
    const total = [...c.dirs, ...c.files].reduce((sum, item) => sum + item.weight, 0);
    assert.strictEqual(got.items.reduce((sum, item) => sum + item.weight, 0), total, c.name);
    // The gathered item's rectangle holds the sum of its members.
    const rects = squarify(got.items, {x: 0, y: 0, w: Math.sqrt(c.area), h: Math.sqrt(c.area)});
    got.items.forEach((item, i) => {
      const want = (item.weight / total) * c.area;
      assert.ok(Math.abs(rects[i].w * rects[i].h - want) <= 1e-6 * c.area, c.name);
    });
  });
}
