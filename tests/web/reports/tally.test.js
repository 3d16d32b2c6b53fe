'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'tally.js']);
const { Tally } = page;
const plain = (v) => JSON.parse(JSON.stringify(v));
// Entries as "Ledger dr|cr amount", the way an accountant reads a voucher.
const lines = (v) => Array.from(v.entries, (e) => `${e.ledger} ${e.dr ? 'dr' : 'cr'} ${e.amount.toFixed(2)}`);
const sums = (entries) => {
  let dr = 0, cr = 0;
  for (const e of entries) { if (e.dr) dr += e.amount; else cr += e.amount; }
  return [Math.round(dr * 100), Math.round(cr * 100)];
};

test('sale bills: ledgers, sides, GST halves and the round-off', () => {
  const cases = [
    ['cash 118 with GST 18', { invoiceId: 'A1', grandTotal: 118, gst: 18, paymentMethod: 'Cash', date: '2026-04-02T10:00:00+05:30' },
      'Cash', ['Cash dr 118.00', 'Sales cr 100.00', 'Output CGST cr 9.00', 'Output SGST cr 9.00']],
    ['UPI rounded down by 0.40', { invoiceId: 'A2', grandTotal: 100, gst: 4.78, roundOff: -0.4, paymentMethod: 'upi' },
      'Bank', ['Bank dr 100.00', 'Sales cr 95.62', 'Output CGST cr 2.39', 'Output SGST cr 2.39', 'Round Off dr 0.40']],
    ['odd paise of GST', { invoiceId: 'A3', grandTotal: 100.01, gst: 10.01, paymentMethod: 'card' },
      'Bank', ['Bank dr 100.01', 'Sales cr 90.00', 'Output CGST cr 5.01', 'Output SGST cr 5.00']],
    ['rounded up, IGST', { invoiceId: 'A4', grandTotal: 112, gst: 11.98, igst: 11.98, roundOff: 0.25 },
      'Cash', ['Cash dr 112.00', 'Sales cr 99.77', 'Output IGST cr 11.98', 'Round Off cr 0.25']],
    ['split 300 cash + 200 UPI', { invoiceId: 'A5', grandTotal: 500, paymentMethod: 'split',
      splitPayments: [{ method: 'cash', amount: 300 }, { method: 'UPI', amount: 200 }, { method: 'card', amount: 0 }] },
    'Cash', ['Cash dr 300.00', 'Bank dr 200.00', 'Sales cr 500.00']],
    ['split parts adding to 499 of 500', { invoiceId: 'A6', grandTotal: 500, paymentMethod: 'split',
      splitPayments: [{ amount: 299 }, { method: 'credit', amount: 200 }], customerName: '  Ravi   Kumar ' },
    'Cash', ['Cash dr 299.00', 'Ravi Kumar dr 200.00', 'Sales cr 500.00', 'Round Off dr 1.00']],
    ['credit, phone only', { invoiceNumber: 7, grandTotal: 50, paymentMethod: 'credit', customerPhone: '98450 00000' },
      '98450 00000', ['98450 00000 dr 50.00', 'Sales cr 50.00']],
  ];
  for (const [what, bill, party, want] of cases) {
    const v = Tally.saleVoucher(bill);
    assert.equal(v.type, 'Sales', what);
    assert.equal(v.party, party, what);
    assert.deepEqual(lines(v), want, what);
    const [dr, cr] = sums(v.entries);
    assert.equal(dr, cr, `${what}: balanced`);
  }
  assert.equal(Tally.saleVoucher({ invoiceId: 'A1', grandTotal: 118, paymentMethod: 'cash', customerName: 'Ravi' }).narration, 'Bill A1 · CASH · Ravi');
  assert.equal(Tally.saleVoucher({ grandTotal: 10, paymentMethod: 'credit', customerName: 'Ravi' }).narration, 'Bill — · CREDIT',
    'a credit bill names its customer as the party, not again in the narration');
  assert.equal(Tally.saleVoucher({ grandTotal: 10, date: '', createdAt: '2026-04-02' }).date, '2026-04-02');
  for (const none of [{ grandTotal: 0 }, { grandTotal: 'abc' }, { grandTotal: 0.004 }, { grandTotal: 118, returnStatus: 'full' }, null, 'bill']) {
    assert.equal(Tally.saleVoucher(none), null, JSON.stringify(none));
  }
  assert.ok(Tally.saleVoucher({ grandTotal: 118, returnStatus: 'partial' }), 'a part return still books the sale');
});

test('purchases and money vouchers', () => {
  const p = Tally.purchaseVoucher({ billNo: 'D-9', grandTotal: 1000.3, gst: 47.62, roundOff: 0.3, vendorName: 'Shree  Agencies' });
  assert.deepEqual(lines(p), ['Purchase dr 952.68', 'Shree Agencies cr 1000.30', 'Input CGST dr 23.81', 'Input SGST dr 23.81']);
  assert.equal(p.narration, 'Supplier bill D-9');
  assert.deepEqual(lines(Tally.purchaseVoucher({ total: 112, tax: 12, igst: 12, supplier: { id: 1 } })),
    ['Purchase dr 100.00', 'Supplier cr 112.00', 'Input IGST dr 12.00']);
  assert.deepEqual(lines(Tally.purchaseVoucher({ billNo: 'A-101', grandTotal: 4200, taxAmount: 200, vendorName: 'Alpha' })),
    ['Purchase dr 4000.00', 'Alpha cr 4200.00', 'Input CGST dr 100.00', 'Input SGST dr 100.00'], 'a purchase filed with taxAmount before it was named gst');
  assert.equal(Tally.purchaseVoucher({ totalAmount: 5, invoiceNo: 'X', billDate: '2026-04-01', date: '2026-04-03' }).date, '2026-04-01');
  assert.equal(Tally.purchaseVoucher({ grandTotal: 0, total: 0 }), null);

  const r = Tally.moneyVoucher({ direction: 'Received', amount: 250, method: 'cheque', partyName: 'Ravi', reference: ' CH-12 ', note: ' April ' });
  assert.equal(r.type, 'Receipt');
  assert.equal(r.number, 'CH-12');
  assert.deepEqual(lines(r), ['Bank dr 250.00', 'Ravi cr 250.00']);
  assert.equal(r.narration, 'Received from Ravi · CH-12 · April');
  const pay = Tally.moneyVoucher({ direction: 'given', amount: 80, method: 'cash', party: 'Shree' });
  assert.equal(pay.type, 'Payment');
  assert.deepEqual(lines(pay), ['Shree dr 80.00', 'Cash cr 80.00']);
  assert.equal(Tally.moneyVoucher({ direction: 'in', amount: 1 }).party, 'Customer', 'older records say "in"');
  assert.equal(Tally.moneyVoucher({ amount: 1 }).party, 'Supplier');
  assert.equal(Tally.moneyVoucher({ direction: 'received', amount: 0 }), null);

  const ledgers = { upi: 'Bank', CARD: 'Bank', bank: 'Bank', cheque: 'Bank', 'Bank Transfer': 'Bank', netbanking: 'Bank',
    cash: 'Cash', wallet: 'Cash', '': 'Cash', undefined: 'Cash' };
  for (const [m, want] of Object.entries(ledgers)) assert.equal(Tally.moneyLedger(m === 'undefined' ? undefined : m), want, m);
});

test('balancing rounds first, drops nothing-amounts, and books the gap to Round Off', () => {
  assert.deepEqual(plain(Tally.balanced([{ ledger: 'A', amount: 10.004, dr: true }, { ledger: 'B', amount: 0.001, dr: false }, { ledger: 'C', amount: 10, dr: false }])),
    [{ ledger: 'A', amount: 10, dr: true }, { ledger: 'C', amount: 10, dr: false }]);
  assert.deepEqual(plain(Tally.balanced([{ ledger: 'A', amount: 10.005, dr: true }, { ledger: 'C', amount: 10, dr: false }])),
    [{ ledger: 'A', amount: 10.01, dr: true }, { ledger: 'C', amount: 10, dr: false }, { ledger: 'Round Off', amount: 0.01, dr: false }]);
});

test('dates: the shop clock, unreadable as today, and the order of the period', () => {
  assert.equal(Tally.ymd('2026-03-31T20:00:00Z'), '20260401', 'half past one in the morning here is the next day');
  assert.equal(Tally.ymd('2026-04-05'), '20260405');
  const today = page.Dates.today().replace(/-/g, '');
  assert.equal(Tally.ymd('not a date'), today);
  assert.equal(Tally.ymd(undefined), today);
  const at = '2026-04-02T10:00:00+05:30';
  const list = Tally.vouchers({
    payments: [{ direction: 'received', amount: 5, date: at }, { amount: 5, date: '2026-04-01T09:00:00+05:30' }],
    purchases: [{ grandTotal: 5, billDate: at }],
    bills: [{ invoiceId: 'late', grandTotal: 5, date: '2026-04-03T09:00:00+05:30' }, { invoiceId: 'same', grandTotal: 5, date: at }, { invoiceId: 'none', grandTotal: 5 }, { grandTotal: 0 }],
  });
  assert.deepEqual(Array.from(list, (v) => v.type + ':' + (v.number || '')),
    ['Sales:none', 'Payment:', 'Sales:same', 'Purchase:', 'Receipt:', 'Sales:late']);
  assert.equal(Tally.vouchers({}).length, 0);
});

const SAMPLE = () => Tally.vouchers({
  bills: [
    { invoiceId: 'A<1>', grandTotal: 118, gst: 18, paymentMethod: 'cash', customerName: 'Tom & "Jerry"', date: '2026-04-02T10:00:00+05:30' },
    { invoiceId: 'A2', grandTotal: 100, gst: 4.78, roundOff: -0.4, paymentMethod: 'upi', date: '2026-04-02T11:00:00+05:30' },
    { invoiceId: 'A3', grandTotal: 500, paymentMethod: 'split', splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 199 }], date: '2026-04-02T12:00:00+05:30' },
    { invoiceId: 'A4', grandTotal: 60, paymentMethod: 'credit', customerName: 'Ctrl\u0007 Name\uFFFE', date: '2026-04-03' },
  ],
  purchases: [{ billNo: 'D-9', grandTotal: 1000.3, gst: 47.62, vendorName: 'Shree', billDate: '2026-04-02' }],
  payments: [{ direction: 'given', amount: -12, method: 'cash', partyName: 'Shree', date: '2026-04-04' }],
});

test('the file: entities, forbidden characters left out, signs by side, the company', () => {
  const xml = Tally.xml(SAMPLE(), { shopName: '  City   Medicals ' });
  assert.ok(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<ENVELOPE>'));
  assert.ok(xml.endsWith('</ENVELOPE>\n'));
  assert.match(xml, /<SVCURRENTCOMPANY>City Medicals<\/SVCURRENTCOMPANY>/);
  assert.match(xml, /<NARRATION>Bill A&lt;1&gt; · CASH · Tom &amp; &quot;Jerry&quot;<\/NARRATION>/);
  assert.match(xml, /<PARTYLEDGERNAME>Ctrl Name<\/PARTYLEDGERNAME>/);
  assert.doesNotMatch(xml, /[\u0007\uFFFE]/);
  assert.match(xml, /<LEDGERNAME>Cash<\/LEDGERNAME>\s*<ISDEEMEDPOSITIVE>Yes<\/ISDEEMEDPOSITIVE>\s*<AMOUNT>-118.00<\/AMOUNT>/);
  assert.match(xml, /<LEDGERNAME>Sales<\/LEDGERNAME>\s*<ISDEEMEDPOSITIVE>No<\/ISDEEMEDPOSITIVE>\s*<AMOUNT>100.00<\/AMOUNT>/);
  // A payment of -12 is money back: the party is credited, the cash debited.
  assert.match(xml, /<LEDGERNAME>Shree<\/LEDGERNAME>\s*<ISDEEMEDPOSITIVE>No<\/ISDEEMEDPOSITIVE>\s*<AMOUNT>12.00<\/AMOUNT>/);
  assert.match(xml, /<LEDGERNAME>Cash<\/LEDGERNAME>\s*<ISDEEMEDPOSITIVE>Yes<\/ISDEEMEDPOSITIVE>\s*<AMOUNT>-12.00<\/AMOUNT>/);
  for (const shop of [{}, { name: '  ' }, null]) {
    const bare = Tally.xml([], shop);
    assert.match(bare, /<STATICVARIABLES\/>/);
    assert.doesNotMatch(bare, /SVCURRENTCOMPANY/);
  }
  assert.match(Tally.xml([], { name: 'Fallback' }), /<SVCURRENTCOMPANY>Fallback</);
});

test('xmllint reads the file back: well-formed, in order, every voucher adding to 0.00', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tally-'));
  const file = path.join(dir, 'day.xml');
  fs.writeFileSync(file, Tally.xml(SAMPLE(), { shopName: 'City Medicals' }), 'utf8');
  const xpath = (q) => execFileSync('xmllint', ['--xpath', q, file], { encoding: 'utf8' }).trim();
  execFileSync('xmllint', ['--noout', file]);
  assert.equal(xpath('count(//TALLYMESSAGE)'), '6');
  assert.equal(xpath('name(/ENVELOPE/*[1])') + ' ' + xpath('name(/ENVELOPE/*[2])'), 'HEADER BODY');
  assert.equal(xpath('string(/ENVELOPE/HEADER/TALLYREQUEST)'), 'Import Data');
  assert.equal(xpath('string(//REQUESTDESC/REPORTNAME)'), 'Vouchers');
  const order = ['DATE', 'EFFECTIVEDATE', 'VOUCHERTYPENAME', 'VOUCHERNUMBER', 'PARTYLEDGERNAME', 'NARRATION', 'PERSISTEDVIEW', 'ALLLEDGERENTRIES.LIST'];
  for (let i = 1; i <= 6; i++) {
    const v = `//TALLYMESSAGE[${i}]/VOUCHER`;
    const names = [];
    const n = Number(xpath(`count(${v}/*)`));
    for (let k = 1; k <= n; k++) names.push(xpath(`name(${v}/*[${k}])`));
    const seen = names.filter((x, k) => x !== names[k - 1]);
    assert.deepEqual(seen, order.filter((x) => seen.includes(x)), `voucher ${i} in order`);
    assert.equal(xpath(`string(${v}/@ACTION)`), 'Create');
    const amounts = xpath(`${v}/ALLLEDGERENTRIES.LIST/AMOUNT/text()`).split(/\s+/).map(Number);
    assert.equal(Math.round(amounts.reduce((s, a) => s + a * 100, 0)), 0, `voucher ${i} adds to 0.00`);
  }
  assert.equal(xpath('string(//TALLYMESSAGE[1]/VOUCHER/DATE)'), '20260402');
  fs.rmSync(dir, { recursive: true, force: true });
});
