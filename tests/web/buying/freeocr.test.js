'use strict';
// The in-page reader's pure parts: sizes, words and lines from the engines, the
// text angle, and cleaning the picture.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { FreeOcr } = load(['freeocr.js'], { FREE_OCR: '' });

test('off in this build: not available, and a reading says so', async () => {
  assert.equal(FreeOcr.available(), false);
  await assert.rejects(FreeOcr.read({}, 'image'), { message: 'The free bill reader is not part of this copy of Nurvo' });
  assert.deepEqual(plain(FreeOcr.DEFAULTS), { clean: 'gray', psm: '6', minSide: 3600 });
});

test('fit: the longer side read at the floor, or at the ceiling', () => {
  for (const [w, h, least, want] of [
    [834, 600, 3600, { w: 3600, h: 2590 }], [834, 600, 2400, { w: 2400, h: 1727 }], [834, 600, undefined, { w: 2400, h: 1727 }],
    [5000, 3000, 0, { w: 3200, h: 1920 }], [3000, 2000, 2400, { w: 3000, h: 2000 }], [0, 0, 3600, { w: 1, h: 1 }],
  ]) assert.deepEqual(plain(FreeOcr.fit(w, h, least)), want, `${w}×${h} at ${least}`);
});

test('engine words: trimmed of cell borders, rules and unsure words dropped; lines tidied', () => {
  const word = (text, confidence = 90) => ({ text, confidence, bbox: { x0: 10, y0: 20, x1: 10, y1: 30 } });
  const page = FreeOcr.fromTesseract({
    words: [word('|10'), word('24.20|'), word('—'), word('___'), word('Para', 9), word('Dolo', 10), word('[]')],
    lines: [{ text: '  Dolo   650  ' }, { text: '- - -' }, { text: '   ' }],
  }, 800, 600);
  assert.deepEqual(plain(page.words.map((w) => w.t)), ['10', '24.20', 'Dolo']);
  assert.deepEqual(plain(page.words[0]), { t: '10', x: 10, y: 20, w: 1, h: 10 });
  assert.deepEqual(plain(page.lines), ['Dolo 650']);
  for (const [t, rule] of [['|', true], ['.:;,', true], ['\u201C\u201D', true], ['\\/', true], ['a-', false], ['', false], ['1', false]]) {
    assert.equal(FreeOcr.ruleOnly(t), rule, `ruleOnly(${JSON.stringify(t)})`);
  }
});

test('the text angle: long baselines only, median, tiny slants are level', () => {
  const at = (deg, dx = 500) => ({ baseline: { x0: 0, y0: 0, x1: dx, y1: dx * Math.tan(deg * Math.PI / 180), has_baseline: true } });
  assert.equal(FreeOcr.angleOf([at(1.234), at(1.234), at(5, 39)], 200), 1.23, 'a 39 px baseline does not count');
  assert.equal(FreeOcr.angleOf([at(3, 140)], 1000), 0, 'shorter than 15 % of the width');
  assert.equal(FreeOcr.angleOf([at(0.03), at(0.03)], 1000), 0);
  assert.equal(FreeOcr.angleOf([at(2), at(-1), at(1)], 1000), 1, 'the middle one');
  assert.equal(FreeOcr.angleOf([{ baseline: { x0: 0, y0: 0, x1: 900, y1: 90, has_baseline: false } }], 1000), 0);
});

test('PDF text: row keys, each word its share of the run, and 19 against 20 words', () => {
  const item = (str, base, size = 10, x = 0, width = 0) => ({ str, transform: [size, 0, 0, size, x, base], width });
  const vp = { scale: 1, width: 600.4, height: 800.6, transform: [1, 0, 0, 1, 0, 0] };
  const same = FreeOcr.fromPdfText([item('Qty 10', 100, 10, 50, 60), item('Dolo', 101, 10, 0, 40)], vp);
  assert.deepEqual(plain(same.lines), ['Dolo Qty 10'], 'baselines 100 and 101 share key 20');
  assert.deepEqual(plain(same.words[1]), { t: '10', x: 50 + 60 * 4 / 6, y: 90, w: 20, h: 10 });
  assert.deepEqual([same.width, same.height, same.angle], [600, 801, 0]);
  const apart = FreeOcr.fromPdfText([item('a', 100), item('b', 103)], vp);
  assert.deepEqual(plain(apart.lines), ['a', 'b'], 'keys 20 and 21');
  const words = (n, good) => ({ words: Array.from({ length: n }, (_, i) => ({ t: i < good ? 'w' + i : '§¶' })) });
  for (const [n, good, real] of [[19, 19, false], [20, 12, true], [20, 11, false]]) {
    assert.equal(FreeOcr.textIsReal(words(n, good)), real, `${good} of ${n}`);
  }
});

test('greys, and ink judged by its neighbourhood', () => {
  const px = new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0]);
  assert.deepEqual([...FreeOcr.grayOf(px, 4)], [76, 149, 28, 255]);
  const flat = new Uint8Array(50 * 40).fill(128);
  assert.equal(FreeOcr.binarize(flat, 50, 40).reduce((s, v) => s + v, 0), 0, 'a uniform grey has no ink');
  const dot = new Uint8Array(50 * 40).fill(200);
  dot[20 * 50 + 25] = 20;
  const ink = FreeOcr.binarize(dot, 50, 40);
  assert.deepEqual([ink[20 * 50 + 25], ink.reduce((s, v) => s + v, 0)], [1, 1]);
});

// An ink map of width × height with horizontal runs [y, x0, length].
function inkMap(width, height, runs) {
  const ink = new Uint8Array(width * height);
  for (const [y, x0, len] of runs) for (let x = x0; x < x0 + len; x++) ink[y * width + x] = 1;
  return ink;
}

test('ruled lines: 60 at 1,200 wide goes and 59 stays; 100 at 3,000; one-pixel breaks bridged, two end it', () => {
  for (const [width, len, gone] of [[1200, 60, 60], [1200, 59, 0], [3000, 100, 100], [3000, 99, 0]]) {
    assert.equal(FreeOcr.unrule(inkMap(width, 70, [[5, 10, len]]), width, 70), gone, `${len} at ${width}`);
  }
  const broken = inkMap(1200, 70, [[5, 0, 30], [5, 31, 30], [5, 62, 30]]);
  assert.equal(FreeOcr.unrule(broken, 1200, 70), 90, 'one-pixel breaks: removed whole');
  const gap = inkMap(1200, 70, [[5, 0, 40], [5, 42, 40]]);
  assert.equal(FreeOcr.unrule(gap, 1200, 70), 0, 'a two-pixel break ends the run');
});

test('the slant: too few points is level; rows running downhill give a positive angle', () => {
  assert.equal(FreeOcr.skewOf(inkMap(400, 300, [[10, 0, 150]]), 400, 300), 0, 'fewer than 200 points');
  const w = 600, h = 400, ink = new Uint8Array(w * h);
  const slope = Math.tan(2 * Math.PI / 180);
  for (let row = 40; row < 360; row += 30) for (let x = 20; x < 580; x++) ink[Math.round(row + x * slope) * w + x] = 1;
  assert.equal(FreeOcr.skewOf(ink, w, h), 2);
});
