// The treemap's layout: squarified rectangles whose areas are their items'
// weights, the files too small to see at this size gathered into one item
// per directory. Pure arithmetic, no page and no document: the page draws
// what it returns, and the layout's tests run it under node.
'use strict';

const TallexLayout = (() => {
  // The worst aspect ratio of a row of areas laid along a side `side` long.
  function worst(row, sum, side) {
    let largest = 0;
    let smallest = Infinity;
    for (const item of row) {
      if (item.area > largest) largest = item.area;
      if (item.area < smallest) smallest = item.area;
    }
    const side2 = side * side;
    const sum2 = sum * sum;
    return Math.max((side2 * largest) / sum2, sum2 / (side2 * smallest));
  }

  // Lays `items` (each {weight}, heaviest first, every weight above 0) into
  // the rectangle `rect` ({x, y, w, h}) and returns one rectangle per item,
  // in the same order. Rows run along the shorter side, and each row takes
  // items for as long as its worst aspect ratio improves.
  function squarify(items, rect) {
    const out = new Array(items.length);
    let total = 0;
    for (const item of items) total += item.weight;
    if (items.length === 0 || total <= 0 || rect.w <= 0 || rect.h <= 0) {
      for (let i = 0; i < items.length; ++i) out[i] = {x: rect.x, y: rect.y, w: 0, h: 0};
      return out;
    }
    const scale = (rect.w * rect.h) / total;
    let {x, y, w, h} = rect;
    let i = 0;
    while (i < items.length) {
      const side = Math.min(w, h);
      const row = [{area: items[i].weight * scale, index: i}];
      let sum = row[0].area;
      let j = i + 1;
      // The last item of all takes what is left, so that rounding never
      // leaves a sliver outside the row.
      while (j < items.length) {
        const next = {area: items[j].weight * scale, index: j};
        const before = worst(row, sum, side);
        row.push(next);
        if (worst(row, sum + next.area, side) > before) {
          row.pop();
          break;
        }
        sum += next.area;
        ++j;
      }
      const last = j === items.length;
      if (w >= h) {
        // A column on the left, as wide as the row's area needs.
        const width = last ? w : Math.min(w, sum / h);
        let at = y;
        row.forEach((item, k) => {
          const height = k === row.length - 1 ? y + h - at : (item.area / sum) * h;
          out[item.index] = {x, y: at, w: width, h: height};
          at += height;
        });
        x += width;
        w -= width;
      } else {
        const height = last ? h : Math.min(h, sum / w);
        let at = x;
        row.forEach((item, k) => {
          const width = k === row.length - 1 ? x + w - at : (item.area / sum) * w;
          out[item.index] = {x: at, y, w: width, h: height};
          at += width;
        });
        y += height;
        h -= height;
      }
      i = j;
    }
    return out;
  }

  // The items of one directory for a rectangle of `area` square pixels:
  // `dirs` and `files` (each {weight, ...}); every one whose share of the
  // area would be under `minArea` is gathered into one item {small: true,
  // count, dirCount, weight, members, dirMembers}, where `count` and
  // `members` hold every file so gathered, zero-byte ones included, and
  // `dirCount` and `dirMembers` the directories. Items of no weight have no
  // area: directories of no weight are left out and counted in
  // `emptyDirs`; files of no weight go with the gathered ones, or when
  // nothing else is gathered are counted in `zeroFiles` and kept in
  // `members`. The items come heaviest first, ready for `squarify`.
  function gather(dirs, files, area, minArea) {
    let total = 0;
    for (const d of dirs) total += d.weight;
    for (const f of files) total += f.weight;
    const scale = total > 0 ? area / total : 0;
    const items = [];
    let emptyDirs = 0;
    const dirMembers = [];
    const members = [];
    let smallWeight = 0;
    for (const d of dirs) {
      if (d.weight <= 0) {
        ++emptyDirs;
      } else if (d.weight * scale >= minArea) {
        items.push(d);
      } else {
        dirMembers.push(d);
        smallWeight += d.weight;
      }
    }
    for (const f of files) {
      if (f.weight > 0 && f.weight * scale >= minArea) {
        items.push(f);
      } else {
        members.push(f);
        smallWeight += f.weight;
      }
    }
    // One alone needs no gathering when it can be seen at all.
    const positive = dirMembers.length + members.filter((f) => f.weight > 0).length;
    if (positive === 1 && dirMembers.length + members.length === 1) {
      items.push(dirMembers.length === 1 ? dirMembers[0] : members[0]);
      dirMembers.length = 0;
      members.length = 0;
      smallWeight = 0;
    }
    const gathered = smallWeight > 0;
    if (gathered) {
      items.push({
        small: true,
        count: members.length,
        dirCount: dirMembers.length,
        weight: smallWeight,
        members,
        dirMembers
      });
    }
    items.sort((a, b) => b.weight - a.weight);
    return {
      items,
      emptyDirs,
      // Files of no size at all draw nothing, but are counted.
      zeroFiles: gathered ? 0 : members.length,
      members: gathered ? [] : members,
    };
  }

  return {squarify, gather, worst};
})();

if (typeof module !== 'undefined') module.exports = TallexLayout;
