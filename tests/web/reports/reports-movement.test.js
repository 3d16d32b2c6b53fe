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

// A voucher of the books' day book as the service answers it: money lines by account, the party's lines.
const voucher = (type, o = {}, date = o.date || '2026-04-10') => ({
  date, moment: o.moment || '', number: o.number || '', party: o.party || '', particulars: o.particulars || '', narration: o.narration || '',
  vchType: o.vchType || '', debit: o.value, source: Object.assign({ id: o.id || type, type }, o.part ? { part: date } : {}),
  lines: o.lines || [], money: o.money || [],
});
const drawer = (inn, out) => ({ ledger: 'acct:d', name: 'Drawer', cash: true, in: inn, out });
const bank = (inn, out) => ({ ledger: 'acct:b', name: 'HDFC', cash: false, in: inn, out });
const debtors = (debit, credit) => ({ ledger: 'debtors', debit, credit });

test('the Day book from the books: each voucher once, its side from the money, Cash ± from the cash accounts alone', () => {
  const vouchers = [
    voucher('Invoice', { number: 'S-1', party: 'Cash', moment: at('09:00'), value: 118, lines: [debtors(118, 118)], money: [drawer(118, 0)] }),
    voucher('Invoice', { number: 'S-2', party: 'Ravi', moment: at('10:00'), value: 400, lines: [debtors(400, 150)], money: [drawer(150, 0)] }),
    voucher('Invoice', { number: 'S-0', party: 'Old', value: 300, part: true, vchType: 'Receipt', lines: [debtors(0, 300)], money: [bank(300, 0)] }),
    voucher('CreditNote', { number: 'CN-1', party: 'Asha', moment: at('11:00'), value: 59, lines: [debtors(59, 59)], money: [drawer(0, 59)] }),
    voucher('CreditNote', { number: 'CN-2', party: 'Ravi', moment: at('11:30'), value: 40, lines: [debtors(0, 40)] }),
    voucher('AccountTransfer', { particulars: 'HDFC', value: 1000, money: [bank(1000, 0), drawer(0, 1000)] }),
    voucher('Purchase', { number: 'P-7', party: 'Shree', value: 600, part: true, vchType: 'Payment', lines: [{ ledger: 'creditors', debit: 600, credit: 0 }], money: [drawer(0, 600)] }),
    voucher('Purchase', { number: 'P-8', party: 'Mehta', moment: at('12:00'), value: 500, vchType: 'Purchase',
      lines: [{ ledger: 'creditors', debit: 200, credit: 500 }], money: [drawer(0, 200)] }),
    voucher('Purchase', { number: 'P-9', party: 'Gupta', moment: at('12:30'), value: 90, vchType: 'Purchase', money: [bank(0, 90)] }),
    voucher('Expense', { particulars: 'Food', narration: 'Tea', value: 40, money: [drawer(0, 40)] }),
    voucher('Invoice', { number: 'OPEN', party: 'Old', value: 900, lines: [debtors(900, 0), { ledger: 'opening-diff', debit: 0, credit: 900 }] }),
  ];
  const entries = Reports.bookEntries(vouchers);
  assert.deepEqual(Array.from(entries, (e) => [e.type, e.ref, e.party, e.mode, e.side || '-', e.amount]), [
    ['Opening balance', 'OPEN', 'Old', 'Khata', '-', 900],
    ['Expense', 'Food', 'Tea', 'Drawer', 'D', 40],
    // Paid the moment a purchase or a credit bill was filed: the document keeps its whole amount, the money its own row.
    ['Paid to supplier', 'P-9', 'Gupta', 'HDFC', 'D', 90],
    ['Purchase', 'P-9', 'Gupta', 'HDFC', '-', 90],
    ['Paid to supplier', 'P-8', 'Mehta', 'Drawer', 'D', 200],
    ['Purchase', 'P-8', 'Mehta', 'Credit', '-', 500],
    ['Paid to supplier', 'P-7', 'Shree', 'Drawer', 'D', 600],
    ['Transfer', '—', 'HDFC', 'HDFC + Drawer', '-', 1000],
    ['Credit note', 'CN-2', 'Ravi', 'Khata', '-', 40],
    ['Credit note', 'CN-1', 'Asha', 'Drawer', 'D', 59],
    ['Collection', 'S-0', 'Old', 'HDFC', 'C', 300],
    ['Paid on the bill', 'S-2', 'Ravi', 'Drawer', 'C', 150],
    ['Sale on credit', 'S-2', 'Ravi', 'Khata', '-', 400],
    ['Sale', 'S-1', 'Cash', 'Drawer', 'C', 118],
  ]);
  const f = Reports.dayFigures(entries);
  assert.deepEqual({ ...f }, { bills: 2, moneyIn: 568, moneyOut: 989, credit: 250,
    // Cash in 118 + 150; out 59 + 1000 to the bank + 600 + 200 + 40: the bank's 300 and 90 never count.
    cash: 118 + 150 - 59 - 1000 - 600 - 200 - 40 });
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
