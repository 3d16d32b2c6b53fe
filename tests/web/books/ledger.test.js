'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'expense.js', 'ledger.js']);
const { Ledger, Money } = page;
const plain = (v) => JSON.parse(JSON.stringify(v));

const booksOf = (o) => Ledger.books(o);
const account = (b, group, id) => {
  const a = Ledger.accounts(b).find((x) => x.group === group && x.id === id);
  assert.ok(a, `${group} ${id} is an account`);
  return a;
};
const rowsOf = (b, group, id, range) => plain(Ledger.entries(b, account(b, group, id), range).rows)
  .map((r) => [r.date, r.what, r.debit, r.credit, r.extra]);
const closing = (b, group, id) => Ledger.entries(b, account(b, group, id)).rows.reduce((s, r) => s + r.debit - r.credit, 0);

test('the books are always ten lists, whatever the answer held', () => {
  const b = plain(booksOf({ invoices: [{ a: 1 }, null], capital: { entries: [{ type: 'loan' }] }, khata: { k: 1 }, vendors: 'x' }));
  assert.deepEqual(Object.keys(b), ['invoices', 'purchases', 'expenses', 'capital', 'vendors', 'payments', 'creditNotes', 'accounts', 'transfers', 'khata']);
  assert.equal(b.invoices.length, 1);
  assert.equal(b.capital.length, 1, 'a record holding its list under entries gives that list');
  assert.deepEqual([b.khata, b.vendors, b.purchases], [[], [], []]);
  assert.deepEqual(plain(booksOf(null)).transfers, []);
});

test('customers: a bill, its later collection, one receipt counted once, returns both ways, khata', () => {
  const b = booksOf({
    invoices: [
      { invoiceId: 'B1', customerName: 'Asha', date: '2026-03-01T05:00:00Z', grandTotal: 500, paymentMethod: 'cash' },
      { invoiceId: 'B2', customer: { name: 'Asha ' }, date: '2026-03-02T05:00:00Z', grandTotal: 300, paymentMethod: 'credit',
        creditPayments: [{ amount: 100, method: 'upi', at: '2026-03-05T05:00:00Z' },
          { amount: 200, method: 'cash', at: '2026-03-06T05:00:00Z', voucher: 'v1' }] },
      { invoiceId: 'B3', customerName: 'Asha', date: '2026-03-02T06:00:00Z', grandTotal: 400, paymentMethod: 'credit',
        creditPayments: [{ amount: 150, method: 'cash', at: '2026-03-06T05:00:00Z', voucher: 'v1' }] },
    ],
    payments: [{ _id: 'v1', partyName: 'Asha', partyKind: 'customer', direction: 'received', date: '2026-03-06', amount: 350, voucherNo: 'RV-1', method: 'cash' }],
    creditNotes: [
      { customerName: 'Asha', date: '2026-03-07', totalRefund: 50, refundMethod: 'cash', creditNoteId: 'CN1' },
      { customerName: 'Asha', date: '2026-03-08', totalRefund: 20, refundMethod: 'credit', creditNoteId: 'CN2' },
    ],
    khata: [
      { customerName: 'Asha', type: 'you_will_get', amount: 80, paidAmount: 30, description: 'old dues', date: '2026-03-03', updatedAt: '2026-03-09T05:00:00Z' },
      { customerName: 'Asha', type: 'you_will_get', amount: 300, description: 'Invoice #B2', date: '2026-03-02' },
      { customerName: 'Asha', type: 'you_will_give', amount: 60, date: '2026-03-04', payments: [{ amount: 10, money: true, at: '2026-03-10T05:00:00Z' }, { amount: 5, bill: 'B1', money: true, at: '2026-03-10T05:00:00Z' }] },
    ],
  });
  assert.deepEqual(rowsOf(b, 'party-customer', 'Asha'), [
    ['2026-03-01', 'Bill B1', 500, 500, 'Paid at the counter · CASH'],
    ['2026-03-02', 'Bill B2', 300, 0, ''],
    ['2026-03-02', 'Bill B3', 400, 0, ''],
    ['2026-03-03', 'Udhaar · old dues', 80, 0, ''],
    ['2026-03-04', 'Advance from them', 0, 60, ''],
    ['2026-03-05', 'Received — bill B2', 0, 100, 'UPI'],
    ['2026-03-06', 'Received · RV-1', 0, 350, ''],
    ['2026-03-07', 'Return CN1', 50, 50, 'Refunded · CASH'],
    ['2026-03-08', 'Return CN2', 0, 20, 'Set against their account'],
    ['2026-03-09', 'Received against udhaar', 0, 30, ''],
    ['2026-03-10', 'Advance given back', 10, 0, ''],
  ]);
  // 1340 billed, 1110 received: the receipt once, the cash refund on both sides
  assert.equal(Money.round2(closing(b, 'party-customer', 'Asha')), 230);
  assert.deepEqual(rowsOf(b, 'party-customer', 'Asha', { from: '2026-03-06', to: '2026-03-07' }).map((r) => r[1]), ['Received · RV-1', 'Return CN1']);
});


test('walk-in customers never become accounts, in any capitals, from bills or khata', () => {
  const b = booksOf({
    invoices: [{ customerName: 'Walk-in', date: '2026-03-01' }, { customerName: 'WALKIN customer', date: '2026-03-01' }, { customerName: 'Ravi', date: '2026-03-01' }],
    khata: [{ customerName: 'walk in', type: 'you_will_get', amount: 5, date: '2026-03-01' }, { customerName: ' Meena ', type: 'you_will_get', amount: 5, date: '2026-03-01' }],
    vendors: [{ name: 'Ravi', type: 'customer' }, { _id: 'c9', type: 'customer' }],
  });
  assert.deepEqual(plain(Ledger.accounts(b)).filter((a) => a.group === 'party-customer').map((a) => [a.id, a.name]),
    [['Ravi', 'Ravi'], ['c9', '(unnamed)'], ['Meena', 'Meena']]);
});

test('money heads: EMI interest stays under its head, debit notes and vouchers set against a purchase count once', () => {
  const b = booksOf({
    accounts: [{ _id: 'a-cash', kind: 'cash' }, { _id: 'a-bank', kind: 'bank' }, { _id: 'a-loan', kind: 'loan' }],
    transfers: [{ date: '2026-04-05', amount: 5000, from: 'a-bank', to: 'a-loan', fromName: 'HDFC', toName: 'Car loan', reference: 'EMI 4' }],
    expenses: [
      { title: 'Loan interest', category: 'EMI', amount: 900, date: '2026-04-05', paymentMethod: 'bank', transferRef: 't1' },
      { title: 'Shop rent', category: 'Rent', amount: 8000, date: '2026-04-01', paymentMethod: 'bank', gst: true, gstAmount: 1440 },
    ],
    purchases: [
      { _id: 'p1', supplierName: 'Medline', billNo: 'M1', billDate: '2026-04-02', grandTotal: 1000, paidAmount: 1000, paymentMethod: 'cash',
        payments: [{ method: 'cash', amount: 800 }, { method: 'debit_note', amount: 200 }] },
      { _id: 'p2', supplierName: 'Medline', billNo: 'M2', billDate: '2026-04-03', grandTotal: 700, paidAmount: 700, paymentMethod: 'cash' },
    ],
    payments: [{ partyName: 'Medline', partyKind: 'vendor', direction: 'given', date: '2026-04-04', amount: 1000, method: 'cash', unallocated: 300,
      allocations: [{ kind: 'purchase', bill: 'p2', amount: 700 }] }],
  });
  assert.deepEqual(rowsOf(b, 'money', 'cash'), [
    ['2026-04-02', 'Paid — Medline', 0, 800, ''],
    ['2026-04-04', 'Paid — Medline', 0, 1000, ''],
  ], 'p2 was paid by the voucher: its money shows once, in the voucher');
  assert.deepEqual(rowsOf(b, 'money', 'bank'), [
    ['2026-04-01', 'Shop rent', 0, 8000, ''],
    ['2026-04-05', 'Moved to Car loan', 0, 5000, 'EMI 4'],
  ]);
  assert.deepEqual(rowsOf(b, 'expense', 'EMI'), [['2026-04-05', 'Loan interest', 900, 0, '']]);
  assert.deepEqual(rowsOf(b, 'expense', 'Rent')[0][4], 'GST ₹1440.00 claimable');
  assert.deepEqual(rowsOf(b, 'party-supplier', 'Medline'), [
    ['2026-04-02', 'Bill M1', 1000, 1000, '₹200.00 of it by debit note — goods sent back'],
    ['2026-04-03', 'Bill M2', 700, 700, ''],
    ['2026-04-04', 'Paid (advance)', 300, 0, ''],
  ]);
});

test('GST, sales and the owner: signs follow each ledger\'s note', () => {
  const b = booksOf({
    invoices: [{ invoiceId: 'B1', date: '2026-05-01', grandTotal: 118, gst: 18 }, { invoiceNo: 'B2', date: '2026-05-01', grandTotal: 50, gst: 0 }],
    capital: [{ type: 'capital', amount: 10000, date: '2026-05-01', note: 'Savings' }, { type: 'drawings', amount: 2000, date: '2026-05-02' }],
  });
  assert.deepEqual(rowsOf(b, 'tax', 'gst-out'), [['2026-05-01', 'Bill B1', 0, 18, '']]);
  assert.deepEqual(rowsOf(b, 'trading', 'sales').map((r) => r[1]), ['B1 — Walk-in', 'B2 — Walk-in']);
  assert.equal(closing(b, 'owner', 'capital'), -10000);
  assert.equal(closing(b, 'owner', 'drawings'), 2000);
  const l = Ledger.entries(b, account(b, 'owner', 'drawings'));
  assert.deepEqual([l.left, l.right], ['Taken out', '']);
  assert.deepEqual(plain(Ledger.withBalance(Ledger.entries(b, account(b, 'owner', 'capital')).rows)).map((r) => r.balance), [-10000]);
});

test('a bill at half past midnight is on its own day on this computer\'s calendar', () => {
  const b = booksOf({ invoices: [{ invoiceId: 'N1', customerName: 'Asha', date: '2026-03-01T19:00:00.000Z', grandTotal: 10, paymentMethod: 'cash' }] });
  // 19:00 UTC is 00:30 on 2 March in India.
  assert.equal(rowsOf(b, 'party-customer', 'Asha')[0][0], '2026-03-02');
  assert.equal(rowsOf(b, 'party-customer', 'Asha', { from: '2026-03-02', to: '2026-03-02' }).length, 1);
  assert.equal(rowsOf(b, 'party-customer', 'Asha', { to: '2026-03-01' }).length, 0);
});

test('the heads of a month: openings are no trade, purchase GST as filed either way, bank legs by the way each was paid', () => {
  const b = booksOf({
    accounts: [{ _id: 'a-bank', kind: 'bank' }],
    invoices: [
      { docType: 'OPENING', customerName: 'Ravi', date: '2026-11-30', grandTotal: 1500, paymentMethod: 'credit' },
      { invoiceId: 'S1', customerName: 'Ravi', date: '2026-12-03', grandTotal: 590, gst: 90, paymentMethod: 'cash' },
    ],
    purchases: [
      { _id: 'o1', vendorName: 'Alpha', billNo: 'OPENING', billDate: '2026-11-29T18:30:00.000Z', grandTotal: 2000, paidAmount: 2000,
        paymentMethod: 'credit', payments: [{ method: 'bank', amount: 2000, account: 'a-bank', date: '2026-12-11', at: '2026-12-11T06:00:00.000Z' }] },
      { _id: 'p1', vendorName: 'Alpha', billNo: 'A-101', billDate: '2026-12-01T18:30:00.000Z', grandTotal: 4200, taxAmount: 200,
        paidAmount: 2200, paymentMethod: 'cash', payments: [{ method: 'cash', amount: 1200 },
          { method: 'bank', amount: 1000, account: 'a-bank', date: '2026-12-11', at: '2026-12-11T06:00:00.000Z' }] },
      { _id: 'p2', vendorName: 'Beta', billNo: 'B-7', billDate: '2026-12-04T18:30:00.000Z', grandTotal: 1120, gst: 120,
        paidAmount: 1120, paymentMethod: 'upi', payments: [{ method: 'upi', amount: 1120 }] },
    ],
  });
  assert.deepEqual(rowsOf(b, 'trading', 'sales').map((r) => r[1]), ['S1 — Ravi'], 'the customer\'s opening is not a sale');
  assert.deepEqual(rowsOf(b, 'trading', 'purchases'), [
    ['2026-12-02', 'A-101 — Alpha', 4200, 0, ''],
    ['2026-12-05', 'B-7 — Beta', 1120, 0, ''],
  ], 'the supplier\'s opening is not a purchase, and each names its supplier');
  assert.deepEqual(rowsOf(b, 'tax', 'gst-in'), [
    ['2026-12-02', 'Purchase A-101', 200, 0, ''],
    ['2026-12-05', 'Purchase B-7', 120, 0, ''],
  ], 'filed as taxAmount before, as gst now');
  assert.deepEqual(rowsOf(b, 'money', 'bank'), [['2026-12-11', 'Paid — Alpha', 0, 2000, ''], ['2026-12-11', 'Paid — Alpha', 0, 1000, '']]);
  assert.deepEqual(rowsOf(b, 'money', 'cash').filter((r) => r[1].startsWith('Paid')), [['2026-12-02', 'Paid — Alpha', 0, 1200, '']]);
  assert.deepEqual(rowsOf(b, 'money', 'upi'), [['2026-12-05', 'Paid — Beta', 0, 1120, '']]);
});
