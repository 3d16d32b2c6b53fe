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
const line = (productName, o = {}) => Object.assign({ productName, qty: 1, total: 10 }, o);
const bill = (no, filed, o = {}) => Object.assign({ invoiceId: no, createdAt: filed, date: filed,
  customerName: 'Asha', customerAddress: 'MG Road', doctorName: 'Dr Rao', doctorAddress: 'Clinic St' }, o);
const serials = (entries) => Array.from(entries, (e) => `${e.bill.invoiceId}:${e.line.productName}:${e.schedule}${e.serial}${e.cancelled ? ' cancelled' : ''}`);

// The service's register as it answers: entries in the order they were made,
// standing ones naming their bill, cancelled ones carrying theirs as it stood.
const register = {
  bills: {
    b10: bill('S-10', at('2026-03-30')),
    b9: bill('S-9', at('2026-04-02')),
    // filed in April but dated in March
    b12: bill('S-12', at('2026-04-20'), { date: at('2026-03-05'), customerAddress: '', doctorAddress: '' }),
  },
  entries: [
    { schedule: 'H1', serial: 1, billId: 'b10', line: line('Panto 40') },
    { schedule: 'X', serial: 1, billId: 'b10', line: line('Alprax') },
    { schedule: 'H1', serial: 2, billId: 'b11', bill: bill('S-11', at('2026-04-02'), { customerAddress: '' }), line: line('Panto 40'),
      cancelled: { at: at('2026-04-05'), why: 'deleted' } },
    { schedule: 'H1', serial: 3, billId: 'b9', line: line('Panto 40', { batchNumber: 'P7' }) },
    { schedule: 'H', serial: 1, billId: 'b9', line: line('Amoxy 500') },
    { schedule: 'H1', serial: 4, billId: 'b12', line: line('Panto 40', { returned: true, qty: -2, unit: 'Strip' }) },
    { schedule: 'X', serial: 2, billId: 'b12', line: line('Zolpi') },
    { schedule: 'H1', serial: 5, billId: 'b9', line: line('Lorez'), cancelled: { at: at('2026-04-21'), why: 'corrected' },
      bill: bill('S-9', at('2026-04-02')) },
    { schedule: 'H1', serial: 6, billId: 'not-held', line: line('Panto 40') },
  ],
};

test('the register shows the serials the service kept, each schedule its own series, the same on every scope', () => {
  assert.deepEqual(serials(Reports.h1Entries(register, 'h1')),
    ['S-10:Panto 40:H11', 'S-11:Panto 40:H12 cancelled', 'S-9:Panto 40:H13', 'S-12:Panto 40:H14', 'S-9:Lorez:H15 cancelled']);
  assert.deepEqual(serials(Reports.h1Entries(register, 'h1x')),
    ['S-10:Panto 40:H11', 'S-10:Alprax:X1', 'S-11:Panto 40:H12 cancelled', 'S-9:Panto 40:H13', 'S-12:Panto 40:H14', 'S-12:Zolpi:X2',
      'S-9:Lorez:H15 cancelled']);
  assert.deepEqual(serials(Array.from(Reports.h1Entries(register, 'rx')).filter((e) => e.schedule === 'H1')),
    serials(Reports.h1Entries(register, 'h1')), 'one H1 supply keeps one serial whatever the scope');
  assert.deepEqual(serials(Reports.h1Entries(register, 'nonsense')), serials(Reports.h1Entries(register, 'h1')), 'an unknown scope is the first');
  assert.deepEqual(serials(Reports.h1Entries(register, 'g')), []);
  assert.deepEqual(serials(Reports.h1Entries({}, 'h1')), [], 'no answer, no entries');
});

test('a month starts at its true serial; a return is entered with a minus; cancelled entries ask nothing', () => {
  const f = Reports.h1Figures(register, 'h1', APRIL);
  // S-12 is dated in March; April holds the rest, each under the serial it was given.
  assert.deepEqual(serials(f.entries), ['S-11:Panto 40:H12 cancelled', 'S-9:Panto 40:H13', 'S-9:Lorez:H15 cancelled']);
  assert.deepEqual([f.bills, f.medicines, f.missing, f.cancelled], [1, 1, 0, 2], 'S-11 has no address, but it is cancelled');
  const all = Reports.h1Figures(register, 'h1x', EVERY);
  assert.deepEqual([all.bills, all.medicines, all.missing, all.noAddress, all.cancelled], [3, 3, 2, 2, 2]);
  const back = all.entries.find((e) => e.bill.invoiceId === 'S-12' && e.schedule === 'H1');
  assert.equal(Reports.h1Qty(back.line), '−2 Strip');
  assert.equal(Reports.h1Qty(line('x', { qty: 3, loose: true })), '3 Tab');
  assert.equal(Reports.h1Qty(line('x', { qty: 1, total: -5 })), '−1 Pcs');
});

test('an empty scope names the scopes that do have entries', () => {
  const f = Reports.h1Figures(register, 'g', APRIL);
  assert.deepEqual(Array.from(f.others, (o) => `${o.scope.key}:${o.count}`), ['h1:3', 'h1x:3', 'rx:4', 'all:4']);
});

test('the printed sheet carries the shop block in the repeated head, says why an entry is cancelled, and leaves "not recorded" cells empty', () => {
  const f = Reports.h1Figures(register, 'h1', EVERY);
  const html = Reports.h1Sheet(f.entries, { label: 'Schedule H1' }, { shopName: 'Ledger & Sons', phone: '98110', drugLicense: '' },
    { range: 'custom', from: '', to: '' });
  const head = html.slice(html.indexOf('<thead>'), html.indexOf('</thead>'));
  assert.match(head, /Ledger &amp; Sons/);
  assert.match(head, /<b>Drug licence not set<\/b>/);
  assert.match(head, /REGISTER OF SCHEDULE H1 DRUGS · All dates/);
  assert.match(html, /5 entries \(2 cancelled\) · printed/);
  assert.match(html, /Panto 40<span class="h1r-why">Cancelled — bill deleted 05-04-2026<\/span>/);
  assert.match(html, /Lorez<span class="h1r-why">Cancelled — taken off the bill in a correction 21-04-2026<\/span>/);
  assert.doesNotMatch(html, /not recorded/);
});
