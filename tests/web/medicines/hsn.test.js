'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const shipped = load(['hsn-data.js', 'hsn.js']);
const { Hsn } = shipped;

// A small table in the shipped shape, for the lines the shipped one words differently
// (a line filed under a bare chapter, a line without a rate).
const FIXTURE = [
  ['3004', '3004', 'Medicaments put up in measured doses', '12%'],
  ['10', '10 091030', 'Ginger other than fresh ginger, turmeric (curcuma) and other spices', '5%'],
  ['3006', '3006', 'Ostomy appliances including pouch or flange', '5%'],
  ['30', '30', 'Insulin', '5%'],
  ['3005', '3005', 'Wadding, gauze, bandages and similar articles', '12%'],
  ['9018', '9018', 'Instruments used in medical sciences; crepe bandages excepted', '18%'],
  ['6307', '6307', 'Bandages of cotton, plain', '5%'],
  ['7102', '7102', 'Diamonds, rough', '1.50%'],
  ['3006', '3006', 'All types of contraceptives', '0'],
  ['21069020', '21069020', 'Pan-masala', ''],
];
const fixture = load([]);
fixture.run(`const HSN_DATA = ${JSON.stringify(FIXTURE)};`);
fixture.load(['hsn.js']);
const F = fixture.Hsn;

const goods = (r) => (r ? r.desc : null);

test('the shipped table carries the lines the medicine form leans on', () => {
  assert.equal(Hsn.count(), 1394);
  const lines = [
    // code, goods begin, rate figure (12 % lines read as 5 %)
    ['3004', 'Medicaments (excluding goods of heading 30.02, 30.05 or 30.06) consisting of mixed or unmixed', '5'],
    ['30049099', 'Medicaments (excluding goods of heading 30.02, 30.05 or 30.06) consisting of mixed or unmixed', '5'],
    ['3003', 'Medicaments (excluding goods of heading 30.02, 30.05 or 30.06) consisting of two or more', '5'],
    ['3005', 'Wadding, gauze, bandages', '5'],
    ['30', 'Insulin', '5'],
    ['4015', 'Surgical rubber gloves', '5'],
    ['9018', 'Instruments and appliances used in medical', '5'],
    ['3401', 'Soap;', '18'],
    ['0910', 'Ginger other than fresh ginger', '5'],
    ['09101110', 'Fresh ginger', '0'],
    ['21069020', 'Pan masala', '28'],
    ['71023100', 'Rough diamonds', '0.25'],
  ];
  for (const [code, begins, rate] of lines) {
    const r = Hsn.find(code);
    assert.ok(r && r.desc.startsWith(begins), `${code}: ${goods(r)}`);
    assert.equal(Hsn.rateOf(code), rate, code);
  }
  // 3006 is the first line covering it, a 5 % line, never the nil-rated contraceptives further down.
  assert.equal(Hsn.find('3006').rate, '5%');
  const contraceptives = Hsn.search('all types of contraceptives');
  assert.equal(contraceptives[0].rate, '0');
  assert.ok(Hsn.find('3006') !== contraceptives[0]);
  // The shipped goods keep the schedule's words; no 12 % is ever handed out.
  assert.ok(Hsn.options('').every((o) => o.hint !== 'GST 12%'));
  assert.ok(Hsn.search('medicaments', 100).every((r) => r.rate !== '12%'));
});

test('find: chapters exactly, three digits nothing, the longest heading wins, first in the table on a tie', () => {
  const cases = [
    ['30', 'Insulin'],
    ['300', null],
    ['3', null],
    ['', null],
    ['30049099', 'Medicaments put up in measured doses'],
    ['3004 90 99', 'Medicaments put up in measured doses'],
    ['3006', 'Ostomy appliances including pouch or flange'],
    ['30061010', 'Ostomy appliances including pouch or flange'],
    ['0910', 'Ginger other than fresh ginger, turmeric (curcuma) and other spices'],
    ['10', 'Ginger other than fresh ginger, turmeric (curcuma) and other spices'],
    ['99999999', null],
    ['2106', 'Pan-masala'],
  ];
  for (const [code, want] of cases) assert.equal(goods(F.find(code)), want, `"${code}"`);
});

test('rateOf: the slab rule, plain figures, empty for no line or no rate', () => {
  const cases = [['3004', '5'], ['3005', '5'], ['9018', '18'], ['7102', '1.5'], ['21069020', ''],
    ['99999999', ''], ['300', ''], ['30', '5']];
  for (const [code, want] of cases) assert.equal(F.rateOf(code), want, code);
});

test('search: codes by prefix then anywhere, words scored by where they begin', () => {
  const codes = (list) => Array.from(list, (r) => r.code);
  assert.deepEqual(codes(F.search('30 04')), ['3004']);
  assert.deepEqual(codes(F.search('0910')), ['10']);              // covered heading
  assert.deepEqual(codes(F.search('30')), ['3004', '3006', '30', '3005', '3006', '10', '6307']);
  assert.deepEqual(codes(F.search('91030')), ['10']);             // not a prefix: found inside the covered text
  // Goods that begin with the word, then a word start, then anywhere.
  assert.deepEqual(codes(F.search('bandage')), ['6307', '3005', '9018']);
  assert.deepEqual(codes(F.search('BANDAGES cotton')), ['6307']);
  assert.deepEqual(codes(F.search('bandage', 2)), ['6307', '3005']);
  assert.deepEqual(codes(F.search('  ', 3)), ['3004', '10', '3006']);
  assert.deepEqual(codes(F.search('nothing like it')), []);
});

test('options: a code fit for an invoice, never the bare chapter; the rate as a hint', () => {
  assert.deepEqual(plain(F.options('0910')), [{ value: '091030',
    label: 'Ginger other than fresh ginger, turmeric (curcuma) and other spices', hint: 'GST 5%' }]);
  assert.equal(F.options('ginger')[0].value, '091030');
  assert.equal(F.options('insulin')[0].value, '30');              // no heading of four: the chapter is all there is
  assert.deepEqual(Array.from(F.options('3006'), (o) => o.value), ['3006', '3006']);
  assert.equal(F.options('pan')[0].hint, '');
  assert.equal(F.options('contraceptives')[0].hint, 'GST 0%');
  assert.equal(F.options('diamonds')[0].hint, 'GST 1.50%');
  assert.equal(F.options('medicaments')[0].hint, 'GST 5%');
  assert.equal(Hsn.options('0910')[0].value, '0910');
  // Lines with no code or heading (lottery, rakhi, puja goods) are never offered.
  for (const q of ['honey', 'ORS', 'lottery', 'rakhi', 'samagri', '']) {
    for (const o of Hsn.options(q)) assert.match(o.value, /^\d{2,}$/, `${q}: ${JSON.stringify(o)}`);
  }
  assert.deepEqual(Array.from(Hsn.options('lottery')), []);
});
