'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load } = require('../../lib/load.js');

const { QR } = load(['money.js', 'qr.js']);

const bytesOf = (n, fill = 'a') => fill.repeat(n);
const versionOf = (m) => (m.length - 17) / 4;

// The standard's byte capacities for versions 1 to 10.
const CAPACITY = {
  L: [17, 32, 53, 78, 106, 134, 154, 192, 230, 271],
  M: [14, 26, 42, 62, 84, 106, 122, 152, 180, 213],
};

test('every version boundary: the most bytes fit, one more goes up a version', () => {
  for (const level of ['L', 'M']) {
    CAPACITY[level].forEach((most, i) => {
      const v = i + 1;
      assert.equal(QR.pickVersion(most, level), v, `${most} bytes at ${level}`);
      assert.equal(versionOf(QR.matrix(bytesOf(most), { level })), v, `matrix of ${most} at ${level}`);
      const over = QR.matrix(bytesOf(most + 1), { level });
      if (v < 10) assert.equal(versionOf(over), v + 1, `${most + 1} bytes at ${level}`);
      else assert.equal(over, null, `${most + 1} bytes at ${level} is too long`);
    });
  }
  assert.equal(QR.matrix(bytesOf(214), { level: 'M' }), null);
  assert.equal(versionOf(QR.matrix(bytesOf(214), { level: 'L' })), 9, 'the smallest version that holds it');
  assert.equal(QR.matrix(bytesOf(272), { level: 'L' }), null);
  assert.equal(QR.matrix(bytesOf(272), { level: 'Q' }), null, 'another level is M');
  assert.equal(versionOf(QR.matrix(bytesOf(17), { level: 'L' })), 1);
  assert.equal(versionOf(QR.matrix(bytesOf(18), { level: 'L' })), 2);
  assert.equal(versionOf(QR.matrix(bytesOf(15), { level: 'H' })), 2, 'H is read as M');
});

test('no text gives no square; text is counted in UTF-8 bytes', () => {
  for (const empty of ['', null, undefined]) {
    assert.equal(QR.matrix(empty), null);
    assert.equal(QR.svg(empty), '');
  }
  // Six rupee signs are 18 bytes: one over version 1 at L.
  assert.equal(versionOf(QR.matrix('₹'.repeat(5) + 'ab', { level: 'L' })), 1);
  assert.equal(versionOf(QR.matrix('₹'.repeat(6), { level: 'L' })), 2);
  assert.equal(QR.encodeData([0xe2, 0x82, 0xb9], 1, 'M')[0] >> 4, 0b0100, 'byte mode');
});

test('arithmetic and check codewords match the standard', () => {
  assert.equal(QR.EXP[0], 1);
  assert.equal(QR.EXP[8], 0x1d);
  assert.equal(QR.EXP[255], 1);
  for (let a = 1; a < 256; a++) assert.equal(QR.mul(a, QR.EXP[255 - QR.LOG[a]]), 1, `inverse of ${a}`);
  assert.equal(QR.mul(0, 77), 0);
  // The standard's worked example: version 1-M data of "01234567".
  const data = [32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17];
  assert.deepEqual([...QR.rsEncode(data, 10)], [196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
  // Pad bytes alternate to the capacity after a terminator.
  const padded = QR.encodeData([0x41], 1, 'L');
  assert.equal(padded.length, 19);
  assert.deepEqual([...padded.slice(0, 4)], [0x40, 0x14, 0x10, 0xec]);
  assert.deepEqual([...padded.slice(4, 7)], [0x11, 0xec, 0x11]);
});

test('interleaving takes block by block, longer blocks last', () => {
  // Version 10-M: four blocks of 43 then one of 44.
  const data = Array.from({ length: 216 }, (_, i) => i & 0xff);
  const out = QR.interleave(data, 10, 'M');
  assert.equal(out.length, 346);
  assert.deepEqual([...out.slice(0, 5)], [0, 43, 86, 129, 172]);
  assert.equal(out[5 * 43], 215, 'the longer block alone gives its last codeword');
});

const formatOf = (m) => {
  const n = m.length;
  const first = [];
  for (let c = 0; c <= 5; c++) first.push(m[8][c]);
  first.push(m[8][7], m[8][8], m[7][8]);
  for (let r = 5; r >= 0; r--) first.push(m[r][8]);
  const second = [];
  for (let r = n - 1; r >= n - 7; r--) second.push(m[r][8]);
  for (let c = n - 8; c < n; c++) second.push(m[8][c]);
  const value = (bits) => parseInt(bits.join(''), 2) ^ 0x5412;
  return { first: value(first), second: value(second) };
};

test('format bits: level first, most significant first, both copies alike', () => {
  for (const level of ['L', 'M']) {
    for (const text of ['1', bytesOf(100), bytesOf(200)]) {
      for (let mask = 0; mask < 8; mask++) {
        const m = QR.withMask(text, { level, mask });
        const { first, second } = formatOf(m);
        assert.equal(first, second, `${level} ${mask}`);
        assert.equal(first >> 13, QR.EC_BITS[level], `level bits of ${level}`);
        assert.equal((first >> 10) & 7, mask);
        assert.equal(m[m.length - 8][8], 1, 'the always-dark module');
      }
    }
  }
  // The second copy's bit 7 sits at row 8, column n - 8.
  const m = QR.withMask('x', { level: 'L', mask: 3 });
  const bits = QR.formatBits('L', 3);
  assert.equal(m[8][m.length - 8], (bits >> 7) & 1);
  assert.equal(m[8][m.length - 1], bits & 1);
});

test('the lowest penalty wins, and a tie keeps the lower mask', () => {
  // "35" at L ties masks 3 and 7; "41" at M ties 0 and 3; the others are plain cases.
  const cases = [['35', 'L', true], ['41', 'M', true], ['upi://pay?pa=a@ok&cu=INR', 'M'], [bytesOf(150), 'L']];
  for (const [text, level, tie] of cases) {
    const scores = QR.MASKS.map((_, mask) => QR.penalty(QR.withMask(text, { level, mask })));
    const low = Math.min(...scores);
    const want = scores.indexOf(low);
    assert.equal(scores.lastIndexOf(low) !== want, Boolean(tie), `${text}: ${scores}`);
    assert.deepEqual(QR.matrix(text, { level }), QR.withMask(text, { level, mask: want }), text);
  }
});

test('penalty rules score runs, blocks, finder look-alikes and balance', () => {
  const grid = (rows) => rows.map((r) => [...r].map(Number));
  // 5 x 5 all light: runs 10 x 3, blocks 16 x 3, balance 50 % off = 10 x 10.
  assert.equal(QR.penalty(grid(Array(5).fill('00000'))), 30 + 48 + 100);
  // Checkerboard 11 wide: no runs, no blocks, balance within 5 %.
  const checker = Array.from({ length: 11 }, (_, r) => Array.from({ length: 11 }, (_, c) => (r + c) % 2));
  assert.equal(QR.penalty(checker), 0);
  // One finder look-alike row in a checkerboard adds 40 and its runs.
  const odd = checker.map((r) => [...r]);
  odd[0] = [1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0];
  assert.ok(QR.penalty(odd) >= 40);
});

test('the svg draws every dark module inside a quiet zone', () => {
  const text = bytesOf(100);
  const m = QR.matrix(text, { level: 'M' });
  assert.equal(versionOf(m), 6);
  const svg = QR.svg(text);
  assert.match(svg, /^<svg class="qr"[^>]* width="120" height="120" viewBox="0 0 49 49" shape-rendering="crispEdges" role="img" aria-label="Scan to pay">/);
  assert.match(svg, /<rect width="49" height="49" fill="#fff"\/>/);
  const dark = [...svg.matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map(([, x, y]) => [Number(y) - 4, Number(x) - 4]);
  assert.equal(dark.length, m.flat().filter(Boolean).length);
  for (const [r, c] of dark) assert.equal(m[r][c], 1);
  assert.match(QR.svg('x', { size: 64, quiet: 2 }), /width="64" height="64" viewBox="0 0 25 25"/);
});

// The svg read back into pixels and decoded by a real reader.
const scan = (svg, dir, name) => {
  const side = Number(svg.match(/viewBox="0 0 (\d+)/)[1]);
  const px = 4, T = side * px;
  const img = Buffer.alloc(T * T, 255);
  for (const [, x, y] of svg.matchAll(/M(\d+) (\d+)h1v1h-1z/g)) {
    for (let dy = 0; dy < px; dy++) img.fill(0, (Number(y) * px + dy) * T + Number(x) * px, (Number(y) * px + dy) * T + (Number(x) + 1) * px);
  }
  const file = path.join(dir, name + '.pgm');
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5 ${T} ${T} 255\n`), img]));
  return execFileSync('zbarimg', ['-q', '--raw', file], { stdio: ['ignore', 'pipe', 'ignore'] }).toString('utf8').replace(/\n$/, '');
};

test('a real reader decodes 1, 17, 18, 100 and 200 bytes at L and M', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qr-'));
  try {
    const sample = 'upi://pay?pa=asha.medical@okhdfcbank&pn=Asha%20Medical&am=1379.00&cu=INR&tn=INV-0042 ';
    for (const n of [1, 17, 18, 100, 200]) {
      const text = sample.repeat(3).slice(0, n);
      for (const level of ['L', 'M']) {
        assert.equal(scan(QR.svg(text, { level }), dir, `${n}${level}`), text, `${n} bytes at ${level}`);
      }
    }
    const link = QR.upi({ id: 'asha@okicici', name: 'Asha Medical & General Stores', amount: 250.5, note: 'INV-2026-0042' });
    assert.equal(scan(QR.svg(link, { level: 'L' }), dir, 'upi'), link);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('upi links: address as written, name and note shortened, amount only above 0', () => {
  assert.equal(QR.upi({ id: '  Asha.Med@OKHDFC ', name: 'Asha Medical', amount: 250.5, note: 'B-12' }),
    'upi://pay?pa=Asha.Med@OKHDFC&pn=Asha%20Medical&am=250.50&cu=INR&tn=B-12');
  for (const id of ['', null, 'asha', 'as%40ha@ok', 'a@b@c', 'a b@ok', '@okhdfc', 'asha@', 'asha@ok_hdfc']) {
    assert.equal(QR.upi({ id, amount: 10 }), '', String(id));
  }
  for (const amount of [0, -5, undefined, null, '', 'abc', NaN]) {
    assert.equal(QR.upi({ id: 'a@ok', amount }), 'upi://pay?pa=a@ok&cu=INR', String(amount));
  }
  assert.equal(QR.upi({ id: 'a@ok', amount: '99.999' }), 'upi://pay?pa=a@ok&am=100.00&cu=INR');
  assert.equal(QR.upi({ id: 'a@ok', name: '   ', note: '' }), 'upi://pay?pa=a@ok&cu=INR');
  assert.equal(QR.upi({ id: 'a@ok', name: 'Shri Sai Medical and General Stores', note: 'Bill INV/2026/000042 thanks' }),
    'upi://pay?pa=a@ok&pn=Shri%20Sai%20Medical%20and&cu=INR&tn=Bill%20INV%2F2026%2F00');
});

test('shortening at a word', () => {
  const cases = [
    // the last space within 22 is the 16th character: cut before it, 15 characters
    ['Sai Ram Medical Hallmarkstores', 22, 'Sai Ram Medical'],
    // the last space within 22 comes before the 12th character: cut through at 22
    ['Asha Medicalandgeneralstores', 22, 'Asha Medicalandgeneral'],
    ['  Short   name  ', 22, 'Short name'],
    ['Exactly twenty-two ch.', 22, 'Exactly twenty-two ch.'],
    ['Supercalifragilistic', 8, 'Supercal'],
    [null, 22, ''],
  ];
  for (const [text, most, want] of cases) assert.equal(QR.trim(text, most), want, String(text));
  });
