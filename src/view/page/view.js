
// The page: reads the survey the program wrote into it, lays the current
// directory out as a treemap and draws it, with the details, lists and
// summary beside it. Every name is data: it reaches the page only through
// textContent and attributes, never as markup.
(() => {
  'use strict';

  const byId = (id) => document.getElementById(id);
  // The script comes last: that it runs at all says the page is whole.
  byId('incomplete').remove();
  const head = JSON.parse(byId('tallex-head').textContent);
  const records = JSON.parse(byId('tallex-tree').textContent);
  const end = JSON.parse(byId('tallex-end').textContent);
  const comparing = head.earlier !== undefined;
  const blockSize = head.blockSize;

  // Areas smaller than these are not drawn on their own (square pixels).
  const kMinFileArea = 100;
  const kMinDirArea = 48 * 48;
  const kLabel = 15;
  const kSafe = Number.MAX_SAFE_INTEGER;

  // Standings of a directory in a comparison, as the program numbers them.
  const kKept = 0;
  const kAdded = 1;
  const kRemoved = 2;
  const kRemovedUnread = 7;
  const standingWords = [
    '', 'added', 'removed', 'not compared: it could not be read now',
    'not compared: it could not be read then', 'not compared', 'added, not compared', 'removed, not compared'
  ];

  // The program's self-delimiting digits.
  const digit = new Int8Array(128).fill(-1);
  const lastDigit = new Int8Array(128).fill(-1);
  '0123456789ABCDEFGHIJKLMNOPQRSTUV'.split('').forEach((c, i) => {
    digit[c.charCodeAt(0)] = i;
  });
  'WXYZabcdefghijklmnopqrstuvwxyz-_'.split('').forEach((c, i) => {
    lastDigit[c.charCodeAt(0)] = i;
  });
  let at = 0;
  let wide = null;  // the last number read, exactly, when it passed 2^50
  function readNumber(text) {
    let value = 0;
    let count = 0;
    const start = at;
    for (;;) {
      const c = text.charCodeAt(at++);
      const last = lastDigit[c];
      ++count;
      if (last >= 0) {
        value = value * 32 + last;
        break;
      }
      value = value * 32 + digit[c];
    }
    wide = null;
    if (count > 10) {
      let big = 0n;
      for (let i = start; i < at; ++i) {
        const c = text.charCodeAt(i);
        big = big * 32n + BigInt(lastDigit[c] >= 0 ? lastDigit[c] : digit[c]);
      }
      wide = big;
    }
    return value;
  }

  // The tree, as arrays: directories in the order of the walk, files by
  // directory, the removed ones (in a comparison) after each directory's.
  const dirCount = records.length;
  const dName = new Array(dirCount);
  const dParent = new Int32Array(dirCount);
  const dDepth = new Int32Array(dirCount);
  const dStamp = new Float64Array(dirCount);
  const dAttr = new Uint8Array(dirCount);
  const dFlags = new Uint8Array(dirCount);
  const dStanding = new Uint8Array(dirCount);
  const dFirst = new Int32Array(dirCount);  // its files
  const dCount = new Int32Array(dirCount);
  const dRemovedFirst = new Int32Array(dirCount);  // its removed files
  const dRemovedCount = new Int32Array(dirCount);
  const dChildren = new Array(dirCount);
  const fName = [];
  const fExt = [];
  const fAttr = [];
  const fSize = [];
  const fStamp = [];
  const fWas = [];  // in a comparison: -1 added, the size it had, or -2 removed
  const fDir = [];
  const fWide = new Map();  // sizes past 2^50, exactly

  function readFiles(text, d, removed) {
    at = 0;
    while (at < text.length) {
      const slash = text.indexOf('/', at);
      const index = fName.length;
      fName.push(text.substring(at, slash));
      at = slash + 1;
      fExt.push(readNumber(text));
      fAttr.push(readNumber(text));
      const size = readNumber(text);
      if (wide !== null) fWide.set(index, wide);
      fSize.push(size);
      fStamp.push(readNumber(text));
      let was = size;
      if (comparing) {
        const code = readNumber(text);
        if (removed) {
          was = -2;
        } else if (code === 1) {
          was = -1;
        } else if (code >= 2) {
          was = code - 2;
        }
      }
      fWas.push(was);
      fDir.push(d);
    }
  }

  const stack = [];
  for (let d = 0; d < dirCount; ++d) {
    const r = records[d];
    dName[d] = r[0];
    at = 0;
    const numbers = r[1];
    dDepth[d] = readNumber(numbers);
    dStamp[d] = readNumber(numbers);
    dAttr[d] = readNumber(numbers);
    dFlags[d] = readNumber(numbers);
    dStanding[d] = comparing ? readNumber(numbers) : kKept;
    while (stack.length > 0 && dDepth[stack[stack.length - 1]] >= dDepth[d]) stack.pop();
    dParent[d] = stack.length > 0 ? stack[stack.length - 1] : -1;
    dChildren[d] = [];
    if (dParent[d] >= 0) dChildren[dParent[d]].push(d);
    stack.push(d);
    dFirst[d] = fName.length;
    readFiles(r[2], d, dStanding[d] === kRemoved || dStanding[d] === kRemovedUnread);
    dCount[d] = fName.length - dFirst[d];
    dRemovedFirst[d] = fName.length;
    if (comparing && r[3]) readFiles(r[3], d, true);
    dRemovedCount[d] = fName.length - dRemovedFirst[d];
  }
  const fileCount = fName.length;
  const isGone = (d) => dStanding[d] === kRemoved || dStanding[d] === kRemovedUnread;
  const fileGone = (f) => fWas[f] === -2;

  // What a file weighs on the map: its bytes, or with /B its blocks' bytes.
  const fWeight = new Float64Array(fileCount);
  for (let f = 0; f < fileCount; ++f) {
    fWeight[f] = blockSize > 0 ? Math.ceil(fSize[f] / blockSize) * blockSize : fSize[f];
  }
  // Subtrees: now, and with what was removed (for the toggle); and in a
  // comparison what they held then.
  const dWeight = new Float64Array(dirCount);
  const dWeightAll = new Float64Array(dirCount);
  const dBytes = new Float64Array(dirCount);
  const dFiles = new Float64Array(dirCount);
  const dWasBytes = new Float64Array(dirCount);
  const dWide = new Uint8Array(dirCount);  // a figure below it needs exact arithmetic
  for (let d = dirCount - 1; d >= 0; --d) {
    let weight = 0;
    let bytes = 0;
    let was = 0;
    let removedWeight = 0;
    for (let f = dFirst[d]; f < dFirst[d] + dCount[d]; ++f) {
      if (fileGone(f)) {
        removedWeight += fWeight[f];
        was += fSize[f];
        continue;
      }
      weight += fWeight[f];
      bytes += fSize[f];
      if (fWas[f] >= 0) was += fWas[f];
      if (fWide.has(f)) dWide[d] = 1;
    }
    for (let f = dRemovedFirst[d]; f < dRemovedFirst[d] + dRemovedCount[d]; ++f) {
      removedWeight += fWeight[f];
      was += fSize[f];
    }
    let files = isGone(d) ? 0 : dCount[d];
    let all = weight + removedWeight;
    for (const c of dChildren[d]) {
      all += dWeightAll[c];
      was += dWasBytes[c];
      if (isGone(c)) continue;
      weight += dWeight[c];
      bytes += dBytes[c];
      files += dFiles[c];
      dWide[d] |= dWide[c];
    }
    if (isGone(d)) {
      weight = 0;
      bytes = 0;
    }
    if (bytes > kSafe || weight > kSafe) dWide[d] = 1;
    dWeight[d] = weight;
    dWeightAll[d] = all;
    dBytes[d] = bytes;
    dFiles[d] = files;
    dWasBytes[d] = was;
  }

  // Exact figures, for what the page shows: every sum that might have
  // passed 2^53 is made again in whole numbers.
  function exactSize(f) {
    return fWide.has(f) ? fWide.get(f) : BigInt(fSize[f]);
  }
  function exactWeight(f) {
    if (blockSize <= 0) return exactSize(f);
    const size = exactSize(f);
    const bs = BigInt(blockSize);
    return ((size + bs - 1n) / bs) * bs;
  }
  function exactSubtree(d, weights) {
    if (!dWide[d]) return BigInt(weights ? dWeight[d] : dBytes[d]);
    let sum = 0n;
    for (let f = dFirst[d]; f < dFirst[d] + dCount[d]; ++f) {
      if (!fileGone(f)) sum += weights ? exactWeight(f) : exactSize(f);
    }
    for (const c of dChildren[d])
      if (!isGone(c)) sum += exactSubtree(c, weights);
    return sum;
  }

  // Texts, as the report writes them.
  function grouped(value) {
    const digits = BigInt(value).toString();
    const sign = digits[0] === '-' ? '-' : '';
    const bare = sign ? digits.slice(1) : digits;
    let out = '';
    for (let i = 0; i < bare.length; ++i) {
      if (i > 0 && (bare.length - i) % 3 === 0) out += ',';
      out += bare[i];
    }
    return sign + out;
  }
  function short(bytes) {
    const value = Number(bytes);
    const units = ['bytes', 'kB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];
    if (value < 1000) return `${grouped(bytes)} byte${value === 1 ? '' : 's'}`;
    let scaled = value;
    let unit = 0;
    while (scaled >= 1000 && unit < units.length - 1) {
      scaled /= 1000;
      ++unit;
    }
    return `${scaled >= 100 ? scaled.toFixed(0) : scaled.toFixed(1)} ${units[unit]}`;
  }
  const two = (n) => String(n).padStart(2, '0');
  function dateText(stamp) {
    if (stamp === 0) return '--.--.-- --:--:--';
    const steps = stamp - 1;
    // Days since 1980-01-01 to a civil date (days from 1970 first).
    let z = Math.floor(steps / 43200) + 3652 + 719468;
    const era = Math.floor(z / 146097);
    const doe = z - era * 146097;
    const yoe =
        Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
    const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
    const mp = Math.floor((5 * doy + 2) / 153);
    const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
    const month = mp < 10 ? mp + 3 : mp - 9;
    const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    z = steps % 43200;
    return `${two(year % 100)}.${two(month)}.${two(day)} ${two(Math.floor(z / 1800))}:${
        two(Math.floor(z / 30) % 60)}:${two((z % 30) * 2)}`;
  }
  function attributeText(bits) {
    const words = [];
    if (bits & 1) words.push('READ');
    if (bits & 2) words.push('HIDDEN');
    if (bits & 4) words.push('SYSTEM');
    if (bits & 8) words.push('ARCHIVE');
    return words.length > 0 ? words.join(' ') : 'none';
  }
  const extension = (f) => (fExt[f] > 0 ? end.extensions[fExt[f] - 1] : '');
  const fileName = (f) => fName[f] + extension(f);
  // Paths are made on the way down, from the nearest one made before.
  const dPath = new Array(dirCount);
  function dirPath(d) {
    if (dPath[d] !== undefined) return dPath[d];
    const chain = [];
    let up = d;
    for (; up >= 0 && dPath[up] === undefined; up = dParent[up]) chain.push(up);
    for (let i = chain.length - 1; i >= 0; --i) {
      const c = chain[i];
      const parent = dParent[c] < 0 ? null : dPath[dParent[c]];
      dPath[c] = parent === null ? dName[c] :
          parent.endsWith('\\')  ? parent + dName[c] :
                                   `${parent}\\${dName[c]}`;
    }
    return dPath[d];
  }
  function filePath(f) {
    const parent = dirPath(fDir[f]);
    return parent.endsWith('\\') ? parent + fileName(f) : `${parent}\\${fileName(f)}`;
  }

  // Colours: by kind (groups of extensions), by age, or by change.
  const kinds = [
    {
      name: 'documents and text',
      colour: '#8fb7e0',
      ext: 'txt md rst pdf doc docx odt rtf tex html htm epub ps'
    },
    {
      name: 'source code',
      colour: '#f2b36b',
      ext:
          'c h cpp hpp cc cxx hh py js mjs ts java go rs rb pl pm sh bash zsh cs swift kt m mm php lua css scss el cmake'
    },
    {
      name: 'data and settings',
      colour: '#9ad0a2',
      ext: 'json xml csv tsv yaml yml toml ini cfg conf sql db sqlite dat bin jsonl'
    },
    {name: 'images', colour: '#e59ac1', ext: 'jpg jpeg png gif bmp svg webp tif tiff ico heic raw psd xcf'},
    {
      name: 'audio and video',
      colour: '#c3a3e6',
      ext: 'mp3 wav flac ogg opus m4a aac mp4 mkv avi mov webm wmv mpg mpeg'
    },
    {
      name: 'archives and packages',
      colour: '#e57373',
      ext: 'zip gz tgz bz2 xz zst 7z rar tar deb rpm iso jar whl lz lzma z'
    },
    {
      name: 'programs and libraries',
      colour: '#a1887f',
      ext: 'o a so dll exe obj class pyc lib dylib wasm ko elc'
    },
    {name: 'logs', colour: '#d4d46a', ext: 'log out err'},
    {name: 'other extensions', colour: '#b0bec5', ext: ''},
    {name: 'no extension', colour: '#e0e0d8', ext: ''},
  ];
  const kindOfExtension = new Map();
  kinds.forEach((kind, i) => kind.ext.split(' ').forEach((e) => {
    if (e) kindOfExtension.set(e, i);
  }));
  const extensionKind = end.extensions.map((e) => {
    const k = kindOfExtension.get(e.slice(1).toLowerCase());
    return k === undefined ? 8 : k;
  });
  const fileKind = (f) => (fExt[f] === 0 ? 9 : extensionKind[fExt[f] - 1]);

  let newest = 0;
  let oldest = Infinity;
  for (let f = 0; f < fileCount; ++f) {
    if (fStamp[f] === 0 || fileGone(f)) continue;
    newest = Math.max(newest, fStamp[f]);
    oldest = Math.min(oldest, fStamp[f]);
  }
  const ageStops = ['#fde725', '#7ad151', '#22a884', '#2a788e', '#414487', '#440154'];
  function mix(a, b, t) {
    const pa = parseInt(a.slice(1), 16);
    const pb = parseInt(b.slice(1), 16);
    const channel = (shift) => Math.round(((pa >> shift) & 255) * (1 - t) + ((pb >> shift) & 255) * t);
    return `rgb(${channel(16)}, ${channel(8)}, ${channel(0)})`;
  }
  function ageColour(stamp) {
    if (stamp === 0 || !(newest > oldest)) return '#cccccc';
    const t = Math.min(1, Math.max(0, (newest - stamp) / (newest - oldest))) * (ageStops.length - 1);
    const i = Math.min(ageStops.length - 2, Math.floor(t));
    return mix(ageStops[i], ageStops[i + 1], t - i);
  }
  // What a subtree mostly holds, for a directory drawn as one rectangle:
  // its bytes by kind, and the mean date of its bytes.
  const kindCount = kinds.length;
  const dKindWeight = new Float64Array(dirCount * kindCount);
  const dStampWeight = new Float64Array(dirCount);
  const dDated = new Float64Array(dirCount);
  for (let d = dirCount - 1; d >= 0; --d) {
    const base = d * kindCount;
    const own = (f) => {
      if (fileGone(f)) return;
      const w = fWeight[f] + 1;
      dKindWeight[base + fileKind(f)] += w;
      if (fStamp[f] !== 0) {
        dStampWeight[d] += fStamp[f] * w;
        dDated[d] += w;
      }
    };
    for (let f = dFirst[d]; f < dFirst[d] + dCount[d]; ++f) own(f);
    for (const c of dChildren[d]) {
      if (isGone(c)) continue;
      for (let k = 0; k < kindCount; ++k) dKindWeight[base + k] += dKindWeight[c * kindCount + k];
      dStampWeight[d] += dStampWeight[c];
      dDated[d] += dDated[c];
    }
  }

  const kGrew = '#1f6fd1';
  const kShrank = '#e8590c';
  const kSame = '#d8d8d4';
  // `was` and `now` in bytes; the intensity is the change's share of the larger.
  function changeColour(was, now) {
    if (was === now) return kSame;
    const share = Math.abs(now - was) / Math.max(was, now);
    return mix(kSame, now > was ? kGrew : kShrank, 0.3 + 0.7 * Math.min(1, share));
  }

  let colourBy = comparing ? 'change' : 'kind';
  let showRemoved = false;
  function fileColour(f) {
    if (colourBy === 'kind') return kinds[fileKind(f)].colour;
    if (colourBy === 'age') return ageColour(fStamp[f]);
    if (fileGone(f)) return kShrank;
    if (fWas[f] === -1) return kGrew;
    return changeColour(fWas[f], fSize[f]);
  }
  function dirNow(d) {
    return isGone(d) ? 0 : dBytes[d];
  }

  // The map: the directory shown, laid out afresh at every zoom.
  const map = byId('map');
  let zoom = 0;
  let shown = [];  // the rectangles drawn: {el, kind, index, rect, members}
  let selected = null;
  let drawing = null;  // the rectangles' fragment, while they are made
  let drawnSize = '';  // the map's size when it was laid out

  function weightOf(d) {
    return showRemoved ? dWeightAll[d] : dWeight[d];
  }

  // One write of the style: each property set alone costs a style change.
  function place(el, r, colour) {
    el.style.cssText = `left:${r.x}px;top:${r.y}px;width:${Math.max(0, r.w)}px;height:${Math.max(0, r.h)}px` +
        (colour ? `;background-color:${colour}` : '');
  }

  function addRect(kind, index, r, text, members, colour) {
    const el = document.createElement('div');
    el.className = `r ${kind}`;
    place(el, r, colour);
    // A label only where it can be read; a text that costs is made only then.
    if (r.w >= 30 && r.h >= 14) el.textContent = typeof text === 'function' ? text() : text;
    const item = {el, kind, index, rect: r, members: members || null};
    el.tallexItem = item;
    drawing.append(el);
    shown.push(item);
    return item;
  }

  function drawDirectory(d, r, top) {
    const leaf = r.w * r.h < kMinDirArea;
    let colour = null;
    if (colourBy === 'change') {
      colour = isGone(d) ? kShrank : changeColour(dWasBytes[d], dirNow(d));
    } else if (leaf) {
      colour = mostly([], [d]);
    }
    const item = addRect(leaf ? 'dir leaf' : 'dir', d, r, dName[d], null, colour);
    if (isGone(d)) item.el.classList.add('removed');
    if (leaf) return;
    const labelled = r.h > kLabel * 2 && r.w > 24;
    const inner =
        {x: r.x + 1, y: r.y + (labelled ? kLabel : 1), w: r.w - 2, h: r.h - (labelled ? kLabel + 1 : 2)};
    if (top) inner.y = r.y + (labelled ? kLabel : 0);
    if (inner.w <= 0 || inner.h <= 0) return;
    const dirs = [];
    for (const c of dChildren[d]) {
      if (isGone(c) && !showRemoved) continue;
      dirs.push({weight: weightOf(c), dir: c});
    }
    const files = [];
    for (let f = dFirst[d]; f < dFirst[d] + dCount[d]; ++f) {
      if (fileGone(f) && !showRemoved) continue;
      files.push({weight: fWeight[f], file: f});
    }
    if (showRemoved) {
      for (let f = dRemovedFirst[d]; f < dRemovedFirst[d] + dRemovedCount[d]; ++f) {
        files.push({weight: fWeight[f], file: f});
      }
    }
    const {items} = TallexLayout.gather(dirs, files, inner.w * inner.h, kMinFileArea);
    const rects = TallexLayout.squarify(items, inner);
    items.forEach((it, i) => {
      const rr = rects[i];
      if (rr.w <= 0 || rr.h <= 0) return;
      if (it.dir !== undefined) {
        drawDirectory(it.dir, rr, false);
      } else if (it.small) {
        const members = it.members.map((m) => m.file);
        const dirMembers = it.dirMembers.map((m) => m.dir);
        const colour = colourBy === 'change' ? smallChange(members, dirMembers) : mostly(members, dirMembers);
        const small = addRect('small', d, rr, () => smallText(members, dirMembers), members, colour);
        small.dirMembers = dirMembers;
      } else {
        const fi = addRect('file', it.file, rr, fileName(it.file), null, fileColour(it.file));
        if (fileGone(it.file)) fi.el.classList.add('removed');
      }
    });
  }

  function exactMembers(members, dirMembers) {
    let sum = 0n;
    for (const f of members) sum += exactSize(f);
    for (const d of dirMembers) sum += isGone(d) ? BigInt(Math.round(dWasBytes[d])) : exactSubtree(d, false);
    return sum;
  }
  function plural(count, one, many) {
    return `${grouped(count)} ${count === 1 ? one : many}`;
  }
  function smallText(members, dirMembers) {
    const parts = [];
    if (dirMembers.length > 0)
      parts.push(plural(dirMembers.length, 'smaller directory', 'smaller directories'));
    if (members.length > 0) {
      parts.push(plural(
          members.length, dirMembers.length > 0 ? 'file' : 'smaller file',
          dirMembers.length > 0 ? 'files' : 'smaller files'));
    }
    return `${parts.join(' and ')}, ${short(exactMembers(members, dirMembers))}`;
  }
  function smallChange(members, dirMembers) {
    let was = 0;
    let now = 0;
    for (const f of members) {
      if (fileGone(f)) {
        was += fSize[f];
      } else {
        now += fSize[f];
        if (fWas[f] >= 0) was += fWas[f];
      }
    }
    for (const d of dirMembers) {
      was += dWasBytes[d];
      now += dirNow(d);
    }
    return changeColour(was, now);
  }
  // The kind most of their bytes are, or the mean date of their bytes.
  function mostly(members, dirMembers) {
    const weights = new Float64Array(kindCount);
    let stamps = 0;
    let dated = 0;
    for (const f of members) {
      const w = fWeight[f] + 1;
      weights[fileKind(f)] += w;
      if (fStamp[f] !== 0) {
        stamps += fStamp[f] * w;
        dated += w;
      }
    }
    for (const d of dirMembers) {
      for (let k = 0; k < kindCount; ++k) weights[k] += dKindWeight[d * kindCount + k];
      stamps += dStampWeight[d];
      dated += dDated[d];
    }
    if (colourBy === 'age') return dated > 0 ? ageColour(stamps / dated) : '#cccccc';
    let best = 9;
    for (let k = 0; k < kindCount; ++k)
      if (weights[k] > weights[best]) best = k;
    return kinds[best].colour;
  }

  function render(keep) {
    const before = selected;
    map.textContent = '';
    shown = [];
    selected = null;
    const r = {x: 0, y: 0, w: map.clientWidth, h: map.clientHeight};
    drawnSize = `${r.w}x${r.h}`;
    drawing = document.createDocumentFragment();
    drawDirectory(zoom, r, true);
    map.append(drawing);
    drawing = null;
    renderCrumbs();
    let again = null;
    if (keep && before) {
      again = shown.find(
          (s) => s.kind === before.kind && s.index === before.index &&
              (s.kind !== 'small' || s.members.length === before.members.length));
    }
    select(again || null, false);
  }

  function renderCrumbs() {
    const crumbs = byId('crumbs');
    crumbs.textContent = '';
    const chain = [];
    for (let d = zoom; d >= 0; d = dParent[d]) chain.unshift(d);
    chain.forEach((d, i) => {
      if (i > 0) {
        const sep = document.createElement('span');
        sep.className = 'sep';
        sep.textContent = '\\';
        crumbs.append(sep);
      }
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = dName[d];
      b.dataset.dir = String(d);
      if (d === zoom) b.setAttribute('aria-current', 'page');
      b.addEventListener('click', () => zoomTo(d, null));
      crumbs.append(b);
    });
  }

  function zoomTo(d, then) {
    zoom = d;
    render(false);
    if (then !== null) {
      const item = shown.find(then);
      if (item) {
        select(item, true);
        mark(true);
      }
    }
    map.dataset.zoom = String(zoom);
  }

  // Details of a rectangle, on hover and on focus.
  function row(dl, term, value) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dd.dataset.term = term;
    dl.append(dt, dd);
  }
  function signed(was, now) {
    const change = BigInt(Math.round(now)) - BigInt(Math.round(was));
    return change > 0n ? `+${grouped(change)}` : grouped(change);
  }
  function showDetails(item) {
    const box = byId('details');
    box.textContent = '';
    if (!item) {
      const p = document.createElement('p');
      p.className = 'hint';
      p.textContent = 'Point at a rectangle, or focus the map and use the arrow keys.';
      box.append(p);
      return;
    }
    const path = document.createElement('div');
    path.className = 'path';
    const dl = document.createElement('dl');
    if (item.kind === 'file') {
      const f = item.index;
      path.textContent = filePath(f);
      row(dl, 'Size', `${grouped(exactSize(f))} bytes`);
      if (blockSize > 0) row(dl, 'Block bytes', grouped(exactWeight(f)));
      row(dl, 'Date', dateText(fStamp[f]));
      row(dl, 'Attributes', attributeText(fAttr[f]));
      if (comparing) {
        if (fileGone(f)) {
          row(dl, 'Change', 'removed');
        } else if (fWas[f] === -1) {
          row(dl, 'Change', 'added');
        } else if (fWas[f] !== fSize[f]) {
          row(dl, 'Change', `${signed(fWas[f], fSize[f])} bytes (was ${grouped(fWas[f])})`);
        } else {
          row(dl, 'Change', 'none in size');
        }
      }
    } else if (item.kind === 'small') {
      const d = item.index;
      path.textContent = dirPath(d);
      if (item.dirMembers.length > 0) row(dl, 'Smaller directories', grouped(item.dirMembers.length));
      if (item.members.length > 0) row(dl, 'Smaller files', grouped(item.members.length));
      row(dl, 'Size', `${grouped(exactMembers(item.members, item.dirMembers))} bytes`);
      if (blockSize > 0) {
        let sum = 0n;
        for (const f of item.members) sum += exactWeight(f);
        for (const dm of item.dirMembers)
          if (!isGone(dm)) sum += exactSubtree(dm, true);
        row(dl, 'Block bytes', grouped(sum));
      }
      let files = item.members.length;
      for (const dm of item.dirMembers) files += dFiles[dm];
      if (item.dirMembers.length > 0) row(dl, 'Files', grouped(files));
    } else {
      const d = item.index;
      path.textContent = dirPath(d);
      if (isGone(d)) {
        row(dl, 'Size then', `${grouped(Math.round(dWasBytes[d]))} bytes`);
      } else {
        row(dl, 'Size', `${grouped(exactSubtree(d, false))} bytes`);
        if (blockSize > 0) row(dl, 'Block bytes', grouped(exactSubtree(d, true)));
        row(dl, 'Files', grouped(dFiles[d]));
      }
      row(dl, 'Date', dateText(dStamp[d]));
      row(dl, 'Attributes', attributeText(dAttr[d]));
      if (dFlags[d] & 1) row(dl, 'Left out', 'it could not be read');
      if (comparing) {
        const words = standingWords[dStanding[d]];
        if (words) row(dl, 'Standing', words);
        row(dl, 'Change', `${signed(dWasBytes[d], dirNow(d))} bytes`);
      }
    }
    box.append(path, dl);
  }

  // The frame around the selected rectangle, above everything and taking
  // no clicks, so that a directory selected never hides what it holds; red
  // for one that a list asked for.
  const frame = document.createElement('div');
  frame.id = 'frame';
  function mark(asked) {
    if (!selected) {
      frame.remove();
      return;
    }
    const r = selected.rect;
    frame.style.cssText =
        `left:${r.x}px;top:${r.y}px;width:${Math.max(0, r.w)}px;height:${Math.max(0, r.h)}px`;
    frame.className = asked ? 'asked' : '';
    map.append(frame);
  }

  // The selected rectangle is the map's one focusable one, and says what
  // it is to a screen reader.
  function select(item, focus) {
    if (selected) {
      selected.el.classList.remove('sel');
      selected.el.removeAttribute('tabindex');
      selected.el.removeAttribute('aria-label');
    }
    selected = item;
    showDetails(item);
    mark(false);
    if (item) {
      item.el.classList.add('sel');
      item.el.tabIndex = 0;
      item.el.setAttribute('role', 'button');
      item.el.setAttribute('aria-label', byId('details').textContent);
      if (focus) item.el.focus({preventScroll: true});
    }
  }

  map.addEventListener('mouseover', (event) => {
    const el = event.target.closest('.r');
    if (el) showDetails(el.tallexItem);
  });
  map.addEventListener('mouseleave', () => showDetails(selected));
  map.addEventListener('focusin', (event) => {
    const el = event.target.closest('.r');
    if (el && el.tallexItem !== selected) select(el.tallexItem, false);
  });
  map.addEventListener('click', (event) => {
    const el = event.target.closest('.r');
    if (!el) return;
    open(el.tallexItem);
  });
  // A directory opens; a file is selected; the smaller files open their
  // directory, where they have more room.
  function open(item) {
    if (item.kind === 'file') {
      select(item, true);
    } else if (item.index !== zoom) {
      const d = item.index;
      zoomTo(d, null);
      if (shown.length > 1) select(shown[1], true);
    } else {
      select(item, true);
    }
  }
  function up() {
    if (dParent[zoom] < 0) return;
    const from = zoom;
    zoomTo(dParent[zoom], (s) => s.kind.startsWith('dir') && s.index === from);
  }
  function centre(r) {
    return {x: r.x + r.w / 2, y: r.y + r.h / 2};
  }
  function move(dx, dy) {
    if (!selected) {
      if (shown.length > 1) select(shown[1], true);
      return;
    }
    const from = centre(selected.rect);
    let best = null;
    let bestScore = Infinity;
    for (const s of shown) {
      if (s === selected) continue;
      const c = centre(s.rect);
      const along = (c.x - from.x) * dx + (c.y - from.y) * dy;
      if (along <= 0.5) continue;
      const across = Math.abs((c.x - from.x) * dy) + Math.abs((c.y - from.y) * dx);
      const score = along + 2 * across;
      if (score < bestScore) {
        bestScore = score;
        best = s;
      }
    }
    if (best) select(best, true);
  }
  map.addEventListener('keydown', (event) => {
    const keys = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
    if (keys[event.key]) {
      move(...keys[event.key]);
    } else if (event.key === 'Enter' || event.key === ' ') {
      if (selected) {
        open(selected);
      } else if (shown.length > 1) {
        select(shown[1], true);
      }
    } else if (event.key === 'Backspace' || event.key === 'Escape') {
      up();
    } else {
      return;
    }
    event.preventDefault();
  });

  // The lists beside the map select what they name.
  function showOnMap(dir, file) {
    if (file !== null) {
      zoomTo(fDir[file], (s) => s.kind === 'file' && s.index === file);
      if (!selected || selected.index !== file || selected.kind !== 'file') {
        const small = shown.find((s) => s.kind === 'small' && s.members.includes(file));
        if (small) {
          select(small, true);
          mark(true);
        }
      }
    } else {
      const parent = dParent[dir] >= 0 ? dParent[dir] : dir;
      zoomTo(parent, (s) => s.kind.startsWith('dir') && s.index === dir);
      if (!selected || selected.index !== dir || !selected.kind.startsWith('dir')) {
        const small = shown.find((s) => s.kind === 'small' && s.dirMembers.includes(dir));
        if (small) {
          select(small, true);
          mark(true);
        }
      }
    }
  }
  function share(part, whole) {
    if (!(whole > 0)) return '';
    return `${((100 * part) / whole).toFixed(1)}%`;
  }
  function listItem(list, text, detail, onClick) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    const s = document.createElement('span');
    s.className = 'share';
    s.textContent = ` ${detail}`;
    li.append(b, s);
    list.append(li);
    return b;
  }
  function largest(count, total, weigh) {
    const best = [];
    for (let i = 0; i < total; ++i) {
      const w = weigh(i);
      if (w <= 0) continue;
      if (best.length === count && w <= best[best.length - 1][0]) continue;
      best.push([w, i]);
      best.sort((a, b) => b[0] - a[0]);
      if (best.length > count) best.pop();
    }
    return best.map((b) => b[1]);
  }
  const whole = dBytes[0];
  for (const d of largest(20, dirCount, (d) => (d === 0 || isGone(d) ? 0 : dBytes[d]))) {
    const b = listItem(
        byId('top-dirs'), dirPath(d), `${short(exactSubtree(d, false))}, ${share(dBytes[d], whole)}`,
        () => showOnMap(d, null));
    b.dataset.dir = String(d);
  }
  for (const f of largest(20, fileCount, (f) => (fileGone(f) || isGone(fDir[f]) ? 0 : fSize[f]))) {
    const b = listItem(
        byId('top-files'), filePath(f), `${short(exactSize(f))}, ${share(fSize[f], whole)}`,
        () => showOnMap(null, f));
    b.dataset.file = String(f);
  }
  if (comparing) {
    const byPath = new Map();
    for (let d = 0; d < dirCount; ++d) byPath.set(dirPath(d), d);
    byId('change-lists').hidden = false;
    byId('by-change').hidden = false;
    byId('removed-toggle').hidden = false;
    for (const name of ['grew', 'shrank']) {
      for (const s of end.changes[name]) {
        const change = BigInt(s.bytes.now) - BigInt(s.bytes.was);
        const words = s.standing === kAdded ? ' (added)' : s.standing === kRemoved ? ' (removed)' : '';
        const b =
            listItem(byId(name), s.path + words, `${change > 0n ? '+' : ''}${grouped(change)} bytes`, () => {
              const d = byPath.get(s.path);
              if (d === undefined) return;
              if (isGone(d) && !showRemoved) setRemoved(true);
              showOnMap(d, null);
            });
        b.dataset.path = s.path;
      }
    }
  }

  // The legend, for the colours in use.
  function legend() {
    const list = byId('legend');
    list.textContent = '';
    const add = (colour, text) => {
      const li = document.createElement('li');
      const sw = document.createElement('span');
      sw.className = 'swatch';
      sw.style.backgroundColor = colour;
      const t = document.createElement('span');
      t.textContent = text;
      li.append(sw, t);
      list.append(li);
    };
    if (colourBy === 'kind') {
      byId('legend-title').textContent = 'Kinds';
      kinds.forEach((k) => add(k.colour, k.name));
    } else if (colourBy === 'age') {
      byId('legend-title').textContent = 'Age';
      if (newest > oldest) {
        ageStops.forEach(
            (c, i) => add(
                c,
                dateText(Math.round(newest - ((newest - oldest) * i) / (ageStops.length - 1))).slice(0, 8)));
      }
      add('#cccccc', 'no date');
    } else {
      byId('legend-title').textContent = 'Changes';
      add(kGrew, 'grew, or added');
      add(mix(kSame, kGrew, 0.45), 'grew a little');
      add(kShrank, 'shrank, or removed');
      add(mix(kSame, kShrank, 0.45), 'shrank a little');
      add(kSame, 'unchanged');
    }
  }
  function setColours(by) {
    colourBy = by;
    for (const b of ['kind', 'age', 'change']) byId(`by-${b}`).setAttribute('aria-pressed', String(b === by));
    legend();
    render(true);
  }
  function setRemoved(on) {
    showRemoved = on;
    byId('show-removed').checked = on;
    render(true);
  }
  byId('by-kind').addEventListener('click', () => setColours('kind'));
  byId('by-age').addEventListener('click', () => setColours('age'));
  byId('by-change').addEventListener('click', () => setColours('change'));
  byId('show-removed').addEventListener('change', (event) => setRemoved(event.target.checked));

  byId('start').textContent = head.start;
  byId('generated').textContent = comparing ?
      `changes since ${head.earlier.name}, made ${head.earlier.made}; now ${head.generated}` :
      `${head.generated}, ${head.patterns.join(' ')}`;
  byId('summary').textContent = [...head.heading, ...end.summary].join('\n').replace(/^\n+/, '');
  for (const id of ['top-dirs', 'top-files', 'grew', 'shrank']) {
    const list = byId(id);
    if (list.children.length > 0) continue;
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = 'none';
    list.append(li);
  }

  // A new size of the map lays it out again, once it settles.
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => {
      if (`${map.clientWidth}x${map.clientHeight}` !== drawnSize) render(true);
    }, 100);
  });
  setColours(colourBy);
  map.dataset.zoom = '0';
  document.body.dataset.ready = String(Math.round(performance.now()));
})();
