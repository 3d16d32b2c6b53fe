'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'reports.js'], {
  Settings: { tax: () => ({ claims: true, chosen: 'regular' }) },
  Bill: { stockOf: (m) => Number(m.quantity) || 0 },
});
const { Reports } = page;
const DAY = { range: 'custom', from: '2026-04-10', to: '2026-04-10' };
const at = (hm, day = '2026-04-10') => `${day}T${hm}:00+05:30`;
const rows = (entries) => Array.from(entries, (e) => `${e.type}|${e.ref}|${e.side || '-'}|${e.amount}`);

test('the Day book: collections, vouchers, split cash and credit purchases, each once and on its own day', () => {
  const oldCredit = { invoiceId: 'S-1', date: at('09:00', '2025-06-01'), paymentMethod: 'credit', grandTotal: 900, customerName: 'Old',
    creditPayments: [{ amount: 300, method: 'cash', at: at('11:00') }, { amount: 200, method: 'upi', at: at('12:00'), voucher: 'RV-1' },
      { amount: 50, method: 'credit_note', at: at('12:30') }, { amount: 100, method: 'cash', at: at('09:00', '2026-04-09') }] };
  const newCredit = { invoiceId: 'S-2', date: at('10:00'), paymentMethod: 'credit', grandTotal: 400, customerName: 'New',
    creditPayments: [{ amount: 150, method: 'cash', at: at('10:03') }] };
  const split = { invoiceId: 'S-3', date: at('13:00'), paymentMethod: 'split', grandTotal: 500,
    splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }] };
  const periodBills = [newCredit, split];
  const purchases = [
    { billNo: 'P-7', date: at('08:00'), paymentMethod: 'credit', grandTotal: 1000, vendorName: 'Shree',
      payments: [{ amount: 600, method: 'cash', date: at('15:00'), ref: 'CH' }, { amount: 400, method: 'cash', date: at('09:00', '2026-04-11') },
        { amount: 50, method: 'debit_note', date: at('15:30') }] },
    { billNo: 'P-8', date: at('09:00', '2026-03-01'), paymentMethod: 'cash', paidAmount: 80, grandTotal: 80 },
  ];
  const expenses = [{ date: at('16:00'), amount: 70, category: 'Tea', paymentMethod: 'cash' }, { date: at('16:00'), amount: 0 }];
  const payments = [{ date: at('12:00'), amount: 200, direction: 'received', reference: 'RV-1', partyName: 'Old', method: 'upi' },
    { date: at('17:00'), amount: 25, direction: 'given', method: 'cash' }];
  const entries = Reports.dayEntries({ periodBills, all: [oldCredit, newCredit, split], purchases, expenses, payments }, Reports.dayTest(DAY));
  assert.deepEqual(rows(entries), [
    'Payment|—|D|25', 'Expense|Tea|D|70', 'Paid to supplier|P-7 · CH|D|600', 'Sale|S-3|C|500',
    'Receipt|RV-1|C|200', 'Collection|S-1|C|300', 'Paid on the bill|S-2|C|150', 'Sale on credit|S-2|-|400', 'Purchase|P-7|-|1000',
  ]);
  const f = Reports.dayFigures(entries);
  assert.equal(f.moneyIn, 1150);
  assert.equal(f.moneyOut, 695);
  assert.equal(f.credit, 400);
  // Cash in: 300 of the split, 300 collected, 150 on the bill; out: 25 + 70 + 600. The UPI never counts.
  assert.equal(f.cash, 750 - 695);
});

test('payments in and out: log rows, the old single total, notes and debit notes left out', () => {
  const all = [
    { invoiceId: 'S-1', customerPhone: '98450', creditPayments: [{ amount: 100, method: 'upi', at: at('11:00'), remarks: 'gpay' },
      { amount: 40, method: 'credit_note', at: at('11:00') }] },
    { invoiceId: 'S-2', creditPaid: 60, creditPaidAt: at('12:00'), creditPaidMethod: 'cash' },
    { invoiceId: 'S-3', creditPaid: 60, creditPaidAt: at('12:00', '2026-04-01') },
  ];
  const purchases = [{ billNo: 'P-1', vendorName: 'Shree', payments: [{ amount: 500, method: 'bank', date: at('09:00'), ref: 'NEFT' },
    { amount: 30, method: 'debit_note', date: at('09:00') }] }];
  const m = Reports.moneyRows(all, purchases, Reports.dayTest(DAY));
  assert.deepEqual(Array.from(m.inn, (r) => `${r.who}|${r.against}|${r.amount}|${r.how}|${r.note}`),
    ['Cash|S-2|60|CASH|total on the bill', '98450|S-1|100|UPI|gpay']);
  assert.deepEqual(Array.from(m.out, (r) => `${r.who}|${r.against}|${r.amount}`), ['Shree|P-1 · NEFT|500']);
  assert.deepEqual(Array.from(m.days, (d) => `${d.day}|${d.collected}|${d.paid}`), ['2026-04-10|160|500']);
});

test('stock analysis: asleep, running out at 0, fastest, and the length measured from the bills', () => {
  const now = new Date(at('18:00')).getTime();
  // A line taken back carries its packs as they were and a negative total.
  const line = (name, qty, back) => ({ productName: name, qty, total: (back ? -qty : qty) * 10, costPrice: 5, gstRate: '0%' });
  const bills = [
    { date: at('10:00', '2026-03-31'), items: [line('Dolo', 20), line('Pan 40', 3)] },
    { date: at('10:00'), items: [line('Dolo', 10), line('Pan 40', 1, true)] },
  ];
  const meds = [{ name: 'Dolo', quantity: 0 }, { name: 'Pan 40', quantity: 10, purchasePrice: 2 }, { name: 'Asleep', quantity: 4, purchasePrice: 50, brand: 'X' },
    { name: 'Gone', quantity: 0 }];
  const f = Reports.stockRows(bills, meds, now);
  assert.equal(f.days, 10);
  assert.deepEqual(Array.from(f.rows, (r) => r.med.name), ['Dolo', 'Pan 40', 'Asleep']);
  assert.equal(f.rows[1].sold, 2, 'a line taken back counts against');
  assert.deepEqual(Array.from(f.running, (r) => `${r.med.name}|${r.cover}`), ['Dolo|0']);
  assert.deepEqual(Array.from(f.asleep, (r) => `${r.med.name}|${r.value}|${r.cover}`), ['Asleep|200|null']);
  assert.deepEqual(Array.from(f.fastest, (r) => r.med.name), ['Dolo', 'Pan 40']);
  assert.equal(Reports.stockRows([{ date: at('17:00'), items: [line('Dolo', 1)] }], meds, now).days, 1, 'a single bill of today is one day');
  assert.equal(Reports.stockRows([], meds, now).days, 1);
});
