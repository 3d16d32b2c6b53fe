'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { DotMatrix: D } = load(['dotmatrix.js']);
const hex = (bytes) => Buffer.from(bytes).toString('hex').match(/../g).join(' ').toUpperCase();

test('plain text keeps only what the printer has', () => {
  const cases = [
    ['Total ₹ 120 — paid', 'Total Rs. 120 - paid'],
    ['Crème Brûlée', 'Creme Brulee'],
    ['नमस्ते', ''],
    ['a\u00a0\u00a0\u00a0b', 'a b'],
    ['“5 × 10” ½ µg ≤ 3 → ok…', '"5 x 10" 1/2 ug <= 3 -> ok...'],
    ['Dolo 650 😀 strip', 'Dolo 650 strip'],
    [null, ''],
  ];
  for (const [input, want] of cases) assert.equal(D.plain(input), want, String(input));
});

test('wrapping, padding and pairs', () => {
  assert.deepEqual(plain(D.wrap('x'.repeat(30), 12)), ['x'.repeat(12), 'x'.repeat(12), 'x'.repeat(6)]);
  assert.deepEqual(plain(D.wrap('Paracetamol tablets IP 650 mg', 12)), ['Paracetamol', 'tablets IP', '650 mg']);
  assert.deepEqual(plain(D.wrap('', 10)), []);
  assert.deepEqual(plain(D.wrap('abc', 0)), []);
  assert.equal(D.centre('ab', 5), ' ab  ');
  assert.equal(D.right('abcdef', 3), 'abc');
  assert.equal(D.pair('Grand total amount', '1,234.50', 20), 'Grand total 1,234.50');
  assert.equal(D.pair('Grand total amount', '1,234.50', 20).length, 20);
});

test('columns fit the line or say they cannot', () => {
  const fixed = [{ head: 'Qty', cells: ['1'.repeat(35)], max: 35 }, { head: 'Amt', cells: ['2'.repeat(35)], max: 35 }];
  // 70 fixed + 2 gaps leave 8 letters: below a medicine of 16.
  assert.equal(D.fit([...fixed, { head: 'Medicine', flex: true, min: 16 }], 80), null);
  const fitted = D.fit([{ head: 'Sn', align: 'r', cells: ['1', '12'] }, { head: 'Medicine', flex: true, min: 16 }, { head: 'Amount', align: 'r', cells: ['120.00'], max: 12 }], 40);
  assert.deepEqual(plain(fitted.widths), [2, 30, 6]);
  assert.equal(D.row([{ align: 'r' }, {}, { align: 'r' }], fitted.widths, ['1', 'Dolo 650', '32.00']),
    ' 1 Dolo 650' + ' '.repeat(22) + '  32.00');
  assert.equal(D.fit([{ head: 'A', cells: ['x'.repeat(50)], max: 10 }], 10).widths[0], 10);
});

test('pages keep each medicine whole, the foot on the last page, and say page n of N', () => {
  const asked = [];
  const head = (n, N) => { asked.push(`${n}/${N}`); return [D.L(`head ${n} of ${N}`)]; };
  const groups = Array.from({ length: 60 }, (_, i) => [D.L(`med ${i}`), D.L(`  batch ${i}`), D.L(`  note ${i}`)]);
  const foot = Array.from({ length: 10 }, (_, i) => D.L(`foot ${i}`));
  const pages = D.paginate({ head, cols: [D.L('cols')], groups, foot, more: D.L('more...'), pageLines: 72 });
  assert.equal(pages.length, 3);
  assert.deepEqual(asked.slice(-3), ['1/3', '2/3', '3/3']);  // built again with the count
  pages.forEach((p, i) => {
    assert.ok(p.length <= 71, `page ${i} holds ${p.length} lines`);
    if (i < pages.length - 1) assert.equal(p[p.length - 1].t, 'more...');
  });
  const text = pages.map((p) => p.map((l) => l.t));
  for (let i = 0; i < 60; i++) {
    const at = text.findIndex((p) => p.includes(`med ${i}`));
    assert.ok(text[at].includes(`  note ${i}`), `medicine ${i} split over two pages`);
  }
  assert.deepEqual(plain(text[2].slice(-10)), plain(foot.map((l) => l.t)));

  // One medicine longer than a page is cut; the rest goes on over.
  const long = [Array.from({ length: 30 }, (_, i) => D.L('line ' + i))];
  const cut = D.paginate({ head: [], groups: long, foot: [D.L('end')], pageLines: 12 + 1, top: 0 });
  assert.equal(cut.flat().filter((l) => l.t.startsWith('line')).length, 30);
  cut.forEach((p) => assert.ok(p.length <= 12));

  const cont = D.paginate({ head: [D.L('h')], groups: long, foot: [D.L('end')], top: 2 });
  assert.equal(cont.length, 1);
  assert.deepEqual(plain(cont[0].slice(0, 3).map((l) => l.t)), ['', '', 'h']);
});

test('ESC/P bytes', () => {
  const spec = { cols: 136, cpi: 17, pageLines: 72, quality: 'nlq', feed: 6, pages: [[D.L('TOTAL', { b: 1, w: 1 })]] };
  assert.equal(hex(D.bytes(spec)),
    '1B 40 1B 78 01 1B 32 1B 50 0F 1B 6C 00 1B 43 48 1B 57 01 1B 45 54 4F 54 41 4C 1B 46 1B 57 00 0D 0A 0C');
  const cont = { cols: 96, cpi: 12, pageLines: 0, quality: 'draft', feed: 6, pages: [[D.L('a  '), D.L('')], [D.L('b')]] };
  const b = hex(D.bytes(cont));
  assert.ok(b.startsWith('1B 40 1B 78 00 1B 32 1B 4D 12 1B 6C 00 61 0D 0A 0D 0A 62'), b);  // no page length, no trailing spaces
  assert.ok(b.endsWith('62 0D 0A' + ' 0D 0A'.repeat(6)), b);
  assert.ok(!b.includes('0C'), 'continuous paper has no form feed');
  assert.ok(hex(D.bytes({ ...cont, cpi: 10 })).includes('1B 50 12'));
  // Copies repeat the whole job; 12 copies print 9.
  const one = D.bytes(cont).length;
  assert.equal(D.bytes(cont, { copies: 2 }).length, 2 * one);
  assert.equal(D.bytes(cont, { copies: 12 }).length, 9 * one);
  assert.equal(D.bytes(cont, { copies: 'x' }).length, one);
  assert.ok(hex(D.bytes({ ...spec, pageLines: 200 })).includes('1B 43 7F'));
});

test('markup carries the job and reads back', () => {
  const spec = { cols: 80, line: 76, cpi: 10, pageLines: 66, quality: 'draft', feed: 6,
    pages: [[D.L('Shop & Sons <Ltd> "A"', { b: 1 }), D.L('x   ')], [D.L('wide', { w: 1, b: 1 })]] };
  const html = D.markup(spec);
  assert.ok(D.isDot(html));
  assert.match(html, /--dm-fs:16\.00px/);
  assert.match(html, /<span class="dm-bold">Shop &amp; Sons &lt;Ltd&gt; &quot;A&quot;<\/span>\nx<\/pre>/);
  assert.match(html, /<span class="dm-wide dm-bold">wide<\/span>/);
  assert.equal((html.match(/class="dm-ff"/g) || []).length, 1);
  assert.match(html, /min-height:1056px/);
  assert.deepEqual(plain(D.specsOf(html)), [plain(spec)]);
  assert.deepEqual(Array.from(D.bytesOf(html)), Array.from(D.bytes(spec)));
  assert.equal(D.bytesOf('<div class="paper p-a4">no job</div>').length, 0);
  assert.equal(D.isDot('<div class="paper p-a4">'), false);
  assert.deepEqual(plain(D.specsOf(html + `<div class="paper p-dot" data-dm="{not json">`)), [plain(spec)]);
});

test('the ruler test page', () => {
  const spec = D.testSpec('Asha Medicals ₹');
  const t = spec.pages[0].map((l) => l.t);
  assert.equal(spec.cols, 80);
  assert.equal(spec.pageLines, 0);
  assert.equal(t[0].trim(), 'DOT MATRIX TEST');
  assert.equal(t[0].length, 40);
  assert.equal(t[1].trim(), 'Asha Medicals Rs.');
  assert.equal(t[5], '1234567890'.repeat(8));
  assert.equal(t[4].length, 80);
  assert.equal(t[4][9], '1');
  assert.equal(t[4][79], '8');
  assert.equal(D.testSpec('').pages[0][1].t.trim(), 'Nurvo Pharmacy');
});
