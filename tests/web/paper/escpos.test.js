'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const { EscPos: E } = load(['escpos.js']);

const bitmap = (width, height, blackRows = []) => {
  const rows = new Uint8Array(width / 8 * height);
  for (const y of blackRows) rows[y * width / 8] = 0x80;
  return { width, height, rows };
};
// Where each GS v 0 band starts, read the way the printer reads the stream.
function bands(bytes) {
  const out = [];
  for (let i = 0; i + 8 <= bytes.length;) {
    if (bytes[i] === 0x1d && bytes[i + 1] === 0x76 && bytes[i + 2] === 0x30) {
      const x = bytes[i + 4] | (bytes[i + 5] << 8), y = bytes[i + 6] | (bytes[i + 7] << 8);
      out.push({ x, y, head: Array.from(bytes.subarray(i + 4, i + 8)) });
      i += 8 + x * y;
    } else i++;
  }
  return out;
}

test('dots a line and the CSS width that prints true to size', () => {
  const cases = [['roll80', 0, 576], ['roll80', 512, 512], ['roll80', 515, 512], ['roll80', 150, 576],
    ['roll80', 1300, 576], ['roll58', undefined, 384], ['roll58', 'x', 384], ['nope', 0, 576]];
  for (const [roll, override, want] of cases) assert.equal(E.dotsOf(roll, override), want, `${roll} ${override}`);
  assert.equal(E.cssWidth(576), 272);
  assert.equal(E.cssWidth(384), 181);
});

test('pixels to bits: drawn towards black, transparent is paper', () => {
  const px = [
    [0, 0, 0, 0],          // fully transparent: white
    [0, 0, 0, 128],        // black at half alpha: luminance 127, black
    [170, 170, 170, 255],  // light grey: white
    [160, 160, 160, 255],  // darker grey: black
    [255, 255, 255, 255],
    [0, 0, 0, 255],
    [255, 0, 0, 255],      // red is dark on a thermal head (76)
    [255, 255, 0, 255],    // yellow is not (226)
  ];
  const b = E.bitsOf(new Uint8Array(px.flat()), 8, 1);
  assert.equal(b.rows[0].toString(2).padStart(8, '0'), '01010110');
  assert.throws(() => E.bitsOf(new Uint8Array(4 * 10), 10, 1));
});

test('the blank foot is trimmed to 8 rows below the last black row', () => {
  const t = E.trim(bitmap(576, 100, [10, 59]));
  assert.equal(t.height, 68);
  assert.equal(t.rows.length, 72 * 68);
  assert.equal(E.trim(bitmap(576, 62, [59])).height, 62);  // never more than there is
  assert.equal(E.trim(bitmap(576, 50)).height, 8);          // nothing black: the first 8 rows
  assert.equal(E.trim(bitmap(576, 5)).height, 5);
  assert.equal(E.trim(bitmap(576, 100, [0]), 0).height, 1);
});

test('the job: initialise, align, bands of 512 rows, feed and cut, per copy', () => {
  const bytes = E.commands(bitmap(576, 1100, [0, 1099]));
  assert.deepEqual(Array.from(bytes.subarray(0, 5)), [0x1b, 0x40, 0x1b, 0x61, 0x00]);
  assert.deepEqual(bands(bytes).map((b) => b.head), [[0x48, 0, 0, 2], [0x48, 0, 0, 2], [0x48, 0, 0x4c, 0]]);
  assert.deepEqual(Array.from(bytes.subarray(-7)), [0x1b, 0x64, 3, 0x1d, 0x56, 0x42, 0x00]);
  assert.equal(bytes.length, 5 + 3 * 8 + 72 * 1100 + 3 + 4);
  // The picture's rows go out unchanged, in order.
  assert.equal(bytes[5 + 8], 0x80);

  const one = E.commands(bitmap(384, 20, [3]));
  assert.equal(E.commands(bitmap(384, 20, [3]), { copies: 2 }).length, 2 * one.length);
  assert.equal(E.commands(bitmap(384, 20, [3]), { copies: 12 }).length, 9 * one.length);
  const bare = E.commands(bitmap(384, 20, [3]), { feed: 0, cut: false });
  assert.equal(bare.length, one.length - 7);
  assert.equal(E.commands(bitmap(384, 20, [3]), { feed: 'x' }).length, one.length - 3);
});

test('a slip is the rasterised picture as commands; nothing drawn is nothing to print', async () => {
  E._setRasterizer(async (html, o) => ({ ...bitmap(o.dots, 16, [2]), seen: html }));
  const bytes = await E.slip('<div>x</div>', { dots: 384, copies: 1 });
  assert.deepEqual(bands(bytes).map((b) => [b.x, b.y]), [[48, 16]]);
  E._setRasterizer(async () => ({ width: 576, height: 0, rows: new Uint8Array(0) }));
  await assert.rejects(E.slip('<div></div>'), /nothing to print/);
  E._setRasterizer(null);
});
