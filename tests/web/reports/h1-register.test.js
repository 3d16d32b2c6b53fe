'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'reports.js'], {
  Settings: { tax: () => ({ claims: true, chosen: 'regular' }) },
});
const { Reports } = page;
const at = (day, hm = '10:00') => `${day}T${hm}:00+05:30`;
const APRIL = Reports.dayTest({ range: 'custom', from: '2026-04-01', to: '2026-04-30' });
const EVERY = () => true;
const meds = [{ _id: 'm-pan', name: 'Panto 40', extra: { schedule: 'h1' } }, { _id: 'm-alp', name: 'Alprax', extra: { schedule: 'X' } },
  { _id: 'm-amox', name: 'Amoxy 500', extra: { schedule: 'H' } }];
const line = (productName, o = {}) => Object.assign({ productName, qty: 1, total: 10 }, o);
const bill = (no, filed, lines, o = {}) => Object.assign({ invoiceId: no, createdAt: filed, date: filed, items: lines,
  customerName: 'Asha', customerAddress: 'MG Road', doctorName: 'Dr Rao', doctorAddress: 'Clinic St' }, o);
const serials = (entries) => Array.from(entries, (e) => `${e.bill.invoiceId}:${e.line.productName}:${e.schedule}${e.serial}`);

const book = [
  bill('S-10', at('2026-03-30'), [line('Panto 40', { productId: 'm-pan' }), line('Alprax', { productId: 'm-alp' })]),
  bill('S-9', at('2026-04-02'), [line('Paracetamol'), line('Panto 40', { productId: 'gone' })]),   // found by name
  bill('S-11', at('2026-04-02'), [line('Alprax', { productId: 'm-alp' }), line('Amoxy 500', { productId: 'm-amox' })]),
  // filed in April but dated in March: entered at the end of the book
  bill('S-12', at('2026-04-20'), [line('Panto 40', { productId: 'm-pan', returned: true, qty: -2, unit: 'Strip' }), line('Zolpi', { schedule: 'x' })],
    { date: at('2026-03-05'), customerAddress: '', doctorAddress: '' }),
];

test('the register numbers in filing order, each schedule in its own series, the same on every scope', () => {
  // S-9 and S-11 were filed at the same moment: by number, naturally (9 before 11).
  assert.deepEqual(serials(Reports.h1Entries(book, 'h1', meds)), ['S-10:Panto 40:H11', 'S-9:Panto 40:H12', 'S-12:Panto 40:H13']);
  assert.deepEqual(serials(Reports.h1Entries(book, 'h1x', meds)),
    ['S-10:Panto 40:H11', 'S-10:Alprax:X1', 'S-9:Panto 40:H12', 'S-11:Alprax:X2', 'S-12:Panto 40:H13', 'S-12:Zolpi:X3']);
  assert.deepEqual(serials(Array.from(Reports.h1Entries(book, 'rx', meds)).filter((e) => e.schedule === 'H1')),
    serials(Reports.h1Entries(book, 'h1', meds)), 'one H1 supply keeps one serial whatever the scope');
  assert.deepEqual(serials(Reports.h1Entries(book, 'nonsense', meds)), serials(Reports.h1Entries(book, 'h1', meds)), 'an unknown scope is the first');
  assert.deepEqual(serials(Reports.h1Entries(book, 'g', meds)), []);
});

test('a month starts at its true serial; a return is entered with a minus; missing details counted', () => {
  const f = Reports.h1Figures(book, 'h1', meds, APRIL);
  // S-12 is dated in March, so April shows only S-9, which keeps serial 2 of the whole book.
  assert.deepEqual(serials(f.entries), ['S-9:Panto 40:H12']);
  const all = Reports.h1Figures(book, 'h1x', meds, EVERY);
  assert.deepEqual([all.bills, all.medicines, all.missing, all.noAddress], [4, 3, 2, 2]);
  const back = all.entries.find((e) => e.bill.invoiceId === 'S-12' && e.schedule === 'H1');
  assert.equal(Reports.h1Qty(back.line), '−2 Strip');
  assert.equal(Reports.h1Qty(line('x', { qty: 3, loose: true })), '3 Tab');
  assert.equal(Reports.h1Qty(line('x', { qty: 1, total: -5 })), '−1 Pcs');
  const unaddressed = Reports.h1Figures([bill('S-1', at('2026-04-03'), [line('Panto 40')], { doctorAddress: '' }),
    bill('S-2', at('2026-04-03'), [line('Panto 40')], { doctorName: '', doctorAddress: 'Somewhere' })], 'h1', meds, EVERY);
  assert.deepEqual([unaddressed.missing, unaddressed.noAddress], [1, 1]);
});

test('an empty scope names the scopes that do have entries', () => {
  const f = Reports.h1Figures(book, 'g', meds, APRIL);
  assert.deepEqual(Array.from(f.others, (o) => `${o.scope.key}:${o.count}`), ['h1:1', 'h1x:2', 'rx:3', 'all:3']);
});

test('the printed sheet carries the shop block in the repeated head and leaves "not recorded" cells empty', () => {
  const f = Reports.h1Figures(book, 'h1', meds, EVERY);
  const html = Reports.h1Sheet(f.entries, { label: 'Schedule H1' }, { shopName: 'Ledger & Sons', phone: '98110', drugLicense: '' },
    { range: 'custom', from: '', to: '' });
  const head = html.slice(html.indexOf('<thead>'), html.indexOf('</thead>'));
  assert.match(head, /Ledger &amp; Sons/);
  assert.match(head, /<b>Drug licence not set<\/b>/);
  assert.match(head, /REGISTER OF SCHEDULE H1 DRUGS · All dates/);
  assert.match(html, /3 entries · printed/);
  assert.doesNotMatch(html, /not recorded/);
});
