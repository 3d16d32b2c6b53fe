'use strict';
// Setting a reading's words back in their printed rows, the text handed on,
// and what read() refuses or passes through before any picture work.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { Ocr } = load(['ocr.js']);
const word = (t, x, y, w = 20, h = 10) => ({ t, x, y, w, h });
const page = (words, extra = {}) => ({ width: 1000, height: 1000, angle: 0, words, lines: [], ...extra });
const HEAD = 'TABLE, REBUILT FROM WHERE EACH WORD SITS ON THE PAGE. One line per printed row; " | " where the gap between words is a column\'s.';
const LINES_HEAD = 'EVERY LINE THE OCR READ, in its own order. Nothing is left out of this; a column the table above split wrongly is here whole.';

test('rows: middles within 0.55 × H share a row', () => {
  // H = 10. Middles 5 px apart share (5 ≤ 5.5); 6 px apart do not.
  assert.deepEqual(plain(Ocr.layout(page([word('BT4417', 0, 100), word('08/27', 100, 105)]))), ['BT4417 | 08/27']);
  assert.deepEqual(plain(Ocr.layout(page([word('BT4417', 0, 100), word('08/27', 100, 106)]))), ['BT4417', '08/27']);
  // The row's middle is the running mean of its words' middles (105, 110 → 107.5): a middle at
  // 112.9 joins, though 7.9 from the first word; then 115.6 does not, though 2.7 from the last.
  assert.deepEqual(plain(Ocr.layout(page([word('a', 0, 100), word('b', 100, 105), word('c', 200, 107.9), word('d', 300, 110.6)]))),
    ['a | b | c', 'd']);
  // Rows come out top to bottom whatever order the reader gave.
  assert.deepEqual(plain(Ocr.layout(page([word('second', 0, 200), word('first', 0, 100)]))), ['first', 'second']);
});

test('cells: a gap wider than 1.1 × H parts two columns', () => {
  // The first word ends at 20: 11 px on is one cell, 12 px on is two.
  assert.deepEqual(plain(Ocr.layout(page([word('Qty', 0, 0), word('12', 31, 0)]))), ['Qty 12']);
  assert.deepEqual(plain(Ocr.layout(page([word('Qty', 0, 0), word('12', 32, 0)]))), ['Qty | 12']);
  // The widest right edge so far counts, not the last word's: a long word covers a short one after it.
  assert.deepEqual(plain(Ocr.layout(page([word('PARACETAMOL', 0, 0, 200), word('x', 50, 0), word('TAB', 205, 0)]))),
    ['PARACETAMOL x TAB']);
  // Left to right whatever order the reader gave.
  assert.deepEqual(plain(Ocr.layout(page([word('41.60', 300, 0), word('12', 100, 0)]))), ['12 | 41.60']);
});

test('H is the median height, and a height of 0 or none counts as 1', () => {
  // Heights 10, 10, 30: H = 10, so a 12 px gap parts cells even beside a tall word.
  const words = [word('a', 0, 0, 20, 10), word('b', 32, 0, 20, 10), word('c', 200, -10, 20, 30)];
  assert.deepEqual(plain(Ocr.layout(page(words))), ['a | b | c']);
  const flat = [{ t: 'a', x: 0, y: 0, w: 10, h: 0 }, { t: 'b', x: 11, y: 0, w: 10, h: 0 }, { t: 'c', x: 23, y: 0, w: 10, h: 0 }];
  assert.deepEqual(plain(Ocr.layout(page(flat))), ['a b | c']);
});

test('a row in larger print parts columns by its own height', () => {
  // A letterhead twice the table's height: its 15 px word gaps are one firm's name, not
  // columns (seen on a 300-dpi scan: "SHREE BALAJI | PHARMA DISTRIBUTORS"); the table's
  // own 12 px gaps still part.
  const head = [word('SHREE', 0, 0, 40, 20), word('BALAJI', 55, 0, 40, 20), word('PHARMA', 110, 0, 40, 20)];
  const table = [word('Qty', 0, 100), word('12', 32, 100), word('Rate', 64, 100), word('41.60', 96, 100)];
  assert.deepEqual(plain(Ocr.layout(page([...head, ...table]))), ['SHREE BALAJI PHARMA', 'Qty | 12 | Rate | 41.60']);
});

test('a slanted page is levelled by its angle before rows are found', () => {
  // A row climbing 2° to the right (y falls as x grows), as a photograph turned anticlockwise shows it.
  const slope = Math.tan(-2 * Math.PI / 180);
  const climbing = [0, 300, 600, 900].map((x, i) => word('c' + i, x, 500 + x * slope));
  assert.equal(Ocr.layout(page(climbing)).length, 4, 'unlevelled, the row falls apart');
  assert.deepEqual(plain(Ocr.layout(page(climbing, { angle: -2 }))), ['c0 | c1 | c2 | c3']);
  // Downhill to the right is a positive angle.
  const falling = [0, 300, 600, 900].map((x, i) => word('f' + i, x, 500 - x * slope));
  assert.deepEqual(plain(Ocr.layout(page(falling, { angle: 2 }))), ['f0 | f1 | f2 | f3']);
  assert.deepEqual(plain(Ocr.layout(page(falling, { angle: 'x' }))).length, 4);
});

test('a page read from its own text keeps each word as the whole cell it was printed as', () => {
  // Gaps a reader's guess would join (2 px) or part (50 px) mean nothing here: each word is a cell.
  const words = [word('Pan 40 Tablet', 0, 0, 100), word('15T', 102, 0), word('PN9', 172, 0)];
  assert.deepEqual(plain(Ocr.layout(page(words, { cells: true }))), ['Pan 40 Tablet | 15T | PN9']);
  assert.deepEqual(plain(Ocr.layout(page(words))), ['Pan 40 Tablet 15T | PN9']);
});

test('words are trimmed, blank ones dropped, numbers read from text', () => {
  assert.deepEqual(plain(Ocr.layout(page([word('  ', 0, 0), word('', 40, 0)]))), []);
  assert.deepEqual(plain(Ocr.layout(page([]))), []);
  assert.deepEqual(plain(Ocr.layout({})), []);
  assert.deepEqual(plain(Ocr.layout(undefined)), []);
  assert.deepEqual(plain(Ocr.layout(page([{ t: ' MRP ', x: '0', y: '0', w: '20', h: '10' }, { t: '58.24', x: '32', y: '0', w: '20', h: '10' }]))),
    ['MRP | 58.24']);
});

test('textOf: the table, page lines only for two pages or more, then the reader\'s lines', () => {
  const one = { pages: [page([word('BT4417', 0, 0)], { lines: ['BT4417 08/27', ' '] })] };
  assert.equal(Ocr.textOf(one), HEAD + '\nBT4417\n\n' + LINES_HEAD + '\nBT4417 08/27');
  const two = { pages: [page([word('a', 0, 0)], { lines: ['a'] }), page([word('b', 0, 0)], { lines: ['b'] })] };
  assert.equal(Ocr.textOf(two), HEAD + '\n--- PAGE 1 ---\na\n--- PAGE 2 ---\nb\n\n' + LINES_HEAD + '\na\nb');
  assert.equal(Ocr.textOf({ pages: [page([word('a', 0, 0)])] }), HEAD + '\na');  // no lines, no second part
  assert.equal(Ocr.textOf(null), HEAD + '\n');
  assert.equal(128, 2 + LINES_HEAD.length + 1);
});

test('textOf: never more than 15,800 characters, the table first', () => {
  // One row per word, each "wNNNN" on its own row: a table well past the limit.
  const many = Array.from({ length: 4000 }, (_, i) => word('w' + String(i).padStart(4, '0'), 0, i * 20));
  const long = Ocr.textOf({ pages: [page(many, { lines: ['never seen'] })] });
  assert.equal(long.length, 15800);
  assert.ok(!long.includes(LINES_HEAD));

  // A table leaving exactly r characters of room: the lines come only when r > 400.
  const withRoom = (room) => {
    const base = HEAD.length + 1;
    const cell = 'x'.repeat(15800 - 128 - room - base);
    return Ocr.textOf({ pages: [page([word(cell, 0, 0)], { lines: ['L'.repeat(1000)] })] });
  };
  assert.ok(!withRoom(400).includes(LINES_HEAD));
  const fits = withRoom(401);
  assert.ok(fits.includes(LINES_HEAD));
  assert.equal(fits.length, 15800);  // the lines cut to the room
  assert.ok(withRoom(1500).endsWith('L'.repeat(1000)));
});

test('wordCount counts every page\'s words', () => {
  assert.equal(Ocr.wordCount({ pages: [page([word('a', 0, 0), word('b', 0, 0)]), page([word('c', 0, 0)]), {}] }), 3);
  assert.equal(Ocr.wordCount({}), 0);
  assert.equal(Ocr.wordCount(undefined), 0);
});

test('read: refusals before any work, PDFs as picked, and the host\'s sentence unchanged', async () => {
  const file = (size, bytes = [1, 2, 3]) => ({ size, arrayBuffer: async () => new Uint8Array(bytes).buffer });

  const bare = load(['ocr.js']);
  assert.equal(bare.Ocr.available(), false);
  await assert.rejects(bare.Ocr.read(file(10), 'pdf'), { message: 'Reading a bill here needs the Nurvo Pharmacy app' });

  const calls = [];
  let answer = () => Promise.resolve({ pages: [], skipped: 0, language: 'en-US' });
  const Native = { invoke: (name, args, options) => { calls.push({ name, args, options }); return answer(); } };
  const inApp = load(['ocr.js'], { Native });
  assert.equal(inApp.Ocr.available(), true);
  await inApp.Ocr.read(file(31457280, [37, 80, 68, 70]), 'pdf');
  assert.equal(calls.length, 1);
  assert.equal(calls[0].name, 'ocr_read');
  assert.deepEqual(Array.from(calls[0].args), [37, 80, 68, 70]);
  assert.deepEqual(plain(calls[0].options), { headers: { 'x-kind': 'pdf' } });
  await assert.rejects(inApp.Ocr.read(file(31457281), 'pdf'), { message: 'That file is 30 MB — bills up to 30 MB can be read' });
  await assert.rejects(inApp.Ocr.read(file(47 * 1048576 + 600000), 'pdf'), { message: 'That file is 48 MB — bills up to 30 MB can be read' });
  answer = () => Promise.reject('not a PDF this computer can open (a password on it?): Document is encrypted');
  await assert.rejects(inApp.Ocr.read(file(10), 'pdf'), (e) => e === 'not a PDF this computer can open (a password on it?): Document is encrypted');
  assert.equal(calls.length, 2);

  // Without the host, the in-page reader when it says it is there.
  const asked = [];
  const FreeOcr = { available: () => true, read: async (f, kind) => { asked.push(kind); return { pages: [] }; } };
  const free = load(['ocr.js'], { FreeOcr });
  assert.equal(free.Ocr.available(), true);
  await free.Ocr.read(file(10), 'pdf');
  await free.Ocr.read(file(10), 'jpeg');
  assert.deepEqual(asked, ['pdf', 'image']);
  const off = load(['ocr.js'], { FreeOcr: { available: () => false, read: () => assert.fail('not to be asked') } });
  assert.equal(off.Ocr.available(), false);
  await assert.rejects(off.Ocr.read(file(10), 'pdf'), { message: 'Reading a bill here needs the Nurvo Pharmacy app' });
});
