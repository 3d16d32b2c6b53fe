'use strict';
// The books' screens' own rules on a fixed clock: periods, the closing day,
// the journal's checks, Suspense, EMIs, vouchers' allocations, an expense's
// GST and month, and its export read back by openpyxl. Run in a zone behind
// UTC, where a day taken from the UTC clock would be the wrong one.
process.env.TZ = 'America/Los_Angeles';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load, plain } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'export.js', 'expense.js', 'accounts.js', 'payments.js', 'statements.js', 'accountants-books.js'],
  { DecompressionStream, Blob });
const { Statements, AccountantsBooks, Accounts, Payments, Expense, Export } = page;

test('a period becomes two local days', () => {
  const at = (y, m, d) => new Date(y, m - 1, d, 10, 0, 0);
  const cases = [
    ['year', at(2026, 3, 10), '2025-04-01', '2026-03-10'],
    ['year', at(2026, 4, 1), '2026-04-01', '2026-04-01'],
    ['last', at(2026, 1, 20), '2025-12-01', '2025-12-31'],
    ['quarter', at(2026, 5, 15), '2026-04-01', '2026-05-15'],
    ['month', at(2026, 2, 28), '2026-02-01', '2026-02-28'],
  ];
  for (const [period, now, from, to] of cases) {
    assert.deepEqual(plain(Statements.dates(period, now)), { startDate: from, endDate: to }, `${period} on ${now.toDateString()}`);
  }
  assert.deepEqual(plain(Statements.dates('custom', at(2026, 3, 1), { from: '2026-01-05' })), { startDate: '2026-01-05' });
  assert.equal(Statements.periodLabel({ endDate: '2026-03-10' }), '— to 10-03-2026');
});

test('the books close on India Standard Time days, never today', () => {
  const late = Date.parse('2026-03-31T19:00:00Z');           // 00:30 on 1 April in India
  assert.deepEqual(plain(Statements.closingDays(late)), { today: '2026-04-01', lastMonth: '2026-03-31', lastQuarter: '2026-03-31' });
  assert.equal(Statements.closingDays(Date.parse('2026-01-10T06:00:00Z')).lastQuarter, '2025-12-31');
  assert.equal(Statements.closeCheck('2026-04-01', '2026-04-01').error, 'The books can only be closed up to yesterday');
  assert.equal(Statements.closeCheck('', '2026-04-01').error, 'Pick the last day to close');
  assert.equal(Statements.closeCheck('2026-03-31', '2026-04-01').day, '2026-03-31');
  assert.equal(Statements.dayWords('2026-03-31'), '31 March 2026');
  assert.equal(Statements.istOf('2026-03-31T18:30:00.000Z'), '2026-04-01');
});

test('the journal dialog posts only balanced lines with ledgers', () => {
  const line = (ledger, debit, credit) => ({ ledger, debit, credit });
  const cases = [
    [[line('acct:a', 100, ''), line('', '', '')], 'At least two lines — one debit, one credit.'],
    [[line('acct:a', 100, ''), line('other-income', '', 100), line('', 50, '')], 'Pick a ledger for every line with an amount.'],
    [[line('acct:a', 100, ''), line('other-income', '', 99.99)], 'It does not balance — Dr ₹100.00, Cr ₹99.99.'],
  ];
  for (const [lines, words] of cases) assert.equal(AccountantsBooks.checkLines(lines).error, words);
  const ok = AccountantsBooks.checkLines([line('acct:a', '100', ''), line('other-income', '', '100.00'), line('', '', '')]);
  assert.equal(ok.error, undefined);
  assert.deepEqual(plain(ok.lines), [{ ledger: 'acct:a', debit: 100, credit: 0 }, { ledger: 'other-income', debit: 0, credit: 100 }]);
  assert.deepEqual(plain(AccountantsBooks.drcr(-250)), { dr: 0, cr: 250 });
  assert.deepEqual(plain(AccountantsBooks.drcr(0.003)), { dr: 0, cr: 0 });
});

test('Suspense is made once, then found by name in any capitals', async () => {
  const chart = [{ key: 'capital', name: 'Suspense', system: true }];
  const posts = [];
  page.API = {
    request: async (p, o = {}) => {
      if (o.method === 'POST') {
        posts.push(plain(o.body));
        chart.push({ key: 'ledger:L1', name: ' SUSPENSE ', custom: 'L1' });
        return { ledger: { _id: 'L1' } };
      }
      return { ledgers: chart };
    },
  };
  assert.equal(await Accounts.suspenseKey(), 'ledger:L1');
  assert.equal(await Accounts.suspenseKey(), 'ledger:L1');
  assert.equal(posts.length, 1, 'a system ledger of that name is not the shop\'s own');
  assert.equal(posts[0].group, 'liability');
});

test('an EMI\'s interest is less than the amount; only a loan has interest', () => {
  assert.equal(Accounts.transferCheck(500, 500, 'a', 'l', true).error, 'The interest has to be less than the amount paid.');
  assert.deepEqual(plain(Accounts.transferCheck(500, 0, 'a', 'l', true)), { amount: 500, interest: 0 });
  assert.deepEqual(plain(Accounts.transferCheck(500, 120, 'a', 'b', false)), { amount: 500, interest: 0 });
  assert.equal(Accounts.transferCheck(500, 0, 'a', 'a', false).error, 'Pick two different accounts.');
  assert.equal(Accounts.transferCheck(0, 0, 'a', 'b', false).error, 'How much moved?');
});

test('a voucher\'s bills may come to its amount, to a tenth of a paisa', () => {
  const bill = (amount) => ({ kind: 'invoice', bill: 'b1', billNo: 'INV-1', amount });
  const over = Payments.check({ party: 'Asha', amount: 100, against: [bill(100.01)], given: false });
  assert.equal(over.error, 'The bills come to ₹100.01 but the payment is ₹100.00.');
  assert.equal(Payments.check({ party: 'Asha', amount: 100, against: [bill(100.001)], given: false }).error, undefined);
  assert.equal(Payments.check({ party: ' ', amount: 100, against: [], given: true }).error, 'Say who the money was paid to.');
  assert.deepEqual(plain(Payments.settleOldest(1000, [{ due: 300 }, { due: 250.5 }])), [300, 250.5], 'more than all dues fills each to its due');
  const vouchers = [{ _id: 'a', direction: 'received', partyKind: 'customer', unallocated: 500, amount: 500 },
    { _id: 'b', direction: 'given', partyKind: 'customer', amount: 200 }, { _id: 'c', direction: 'received', unallocated: 90, amount: 90 }];
  assert.equal(Payments.onAccount(vouchers, 'customer', 'c'), 300, 'money back comes off; the one corrected is left out');
});

test('the voucher list reads every page, not only the newest 500', async () => {
  const asked = [];
  page.API = {
    request: async (p) => {
      asked.push(p);
      const n = Number(/page=(\d+)/.exec(p)[1]);
      const rows = Array.from({ length: n < 3 ? 500 : 120 }, (_, i) => ({ _id: `${n}-${i}` }));
      return { payments: rows, total: 1120 };
    },
  };
  const all = await Payments.readAll('received');
  assert.equal(all.length, 1120);
  assert.deepEqual(asked, [1, 2, 3].map((n) => `/payments?direction=received&limit=500&page=${n}`));
});

test('an expense\'s GST inside its amount, and its month asked as calendar days', () => {
  assert.equal(Expense.gstIn(1180, 18).toFixed(2), '180.00');
  assert.equal(Expense.gstIn(1180, 5).toFixed(2), '56.19');
  assert.equal(Expense.monthQuery('2026-08', 'All'), 'startDate=2026-08-01&endDate=2026-08-31&limit=500');
  assert.equal(Expense.monthQuery('2028-02', 'Rent'), 'startDate=2028-02-01&endDate=2028-02-29&limit=500&category=Rent');
  assert.equal(Expense.check({ title: 'Repairs', itemised: true, lines: [{ name: '', qty: 1, rate: 0 }] }).error,
    'Add a line, or untick “This bill has several things on it”.');
  assert.equal(Expense.check({ title: 'Repairs', itemised: true, lines: [{ name: 'Fan', qty: 1, rate: 0 }] }).error, 'An amount is needed.');
  assert.equal(Expense.check({ title: 'Tea', amount: 100, gst: true, gstAmount: 100.01, lines: [] }).error, 'The GST cannot be more than the amount paid.');
});

test('a three-line expense exports three rows with its amount once', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-books-'));
  try {
    const e = { title: 'Printing', category: 'Office Supplies', paymentMethod: 'cash', date: '2026-08-04', amount: 590, gst: true, gstRate: 18, gstAmount: 90,
      items: [{ name: 'Labels', qty: 2, rate: 100, amount: 200 }, { name: 'Bills', qty: 1, rate: 250, amount: 250 }, { name: 'Stamps', qty: 4, rate: 35, amount: 140 }] };
    const data = Expense.dataset([e, { title: 'Rent', category: 'Rent', paymentMethod: 'bank', date: '2026-08-01', amount: 8000, items: [] }], '2026-08');
    const file = path.join(dir, 'expenses.xlsx');
    fs.writeFileSync(file, Export.xlsx(data, 'Expenses'));
    const { rows } = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '..', '..', 'lib', 'workbooks.py'), 'read', file], { encoding: 'utf8' }));
    const head = rows.findIndex((r) => r[0][1] === 'Date');
    const body = rows.slice(head + 1).filter((r) => r[0][1] !== null);
    const col = (label) => rows[head].findIndex((c) => c[1] === label);
    assert.equal(body.length, 4);
    assert.deepEqual(body.slice(0, 3).map((r) => r[col('Line')][1]), ['Labels', 'Bills', 'Stamps']);
    assert.deepEqual(body.slice(0, 3).map((r) => r[col('Amount')][1]), [590, null, null]);
    assert.deepEqual(body.map((r) => r[col('GST amount')][1]), [90, null, null, 0]);
    assert.equal(body[3][col('Line')][1], null, 'a lump has no line');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the adjustment rows come from cash-adjust entries and owner\'s entries through an account', () => {
  const rows = Accounts.adjustmentsOf([
    { _id: 'j1', date: '2026-03-02', source: { kind: 'cash-adjust' }, narration: 'Found', lines: [{ ledger: 'acct:c', debit: 50, credit: 0 }, { ledger: 'ledger:s', name: 'Suspense', debit: 0, credit: 50 }] },
    { _id: 'j2', date: '2026-03-05', lines: [{ ledger: 'acct:c', debit: 10 }, { ledger: 'other-income', credit: 10 }] },
  ], [{ _id: 'c1', date: '2026-03-04', type: 'drawings', amount: 700, method: 'cash', account: 'c' }, { _id: 'c2', date: '2026-03-06', type: 'capital', amount: 9 }]);
  assert.deepEqual(plain(rows.map((r) => [r.key, r.in, r.amount, r.as])), [['c:c1', false, 700, 'The owner took it out'], ['j:j1', true, 50, 'Suspense']]);
});
