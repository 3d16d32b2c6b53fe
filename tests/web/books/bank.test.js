'use strict';
// The bank statement's column guesses, the headings tick, what is sent and
// refused, and the account screens' periods, on a fixed clock in a zone
// behind UTC, where a day taken from the UTC clock would be the wrong one.
process.env.TZ = 'America/Los_Angeles';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { AccountantsBooks } = load(['money.js', 'dates.js', 'export.js', 'expense.js', 'accounts.js', 'accountants-books.js'], { DecompressionStream, Blob });
const { Recon, Passbook } = AccountantsBooks;

test('headings are guessed exactly first, then by what they contain, each column taken once', () => {
  assert.deepEqual(plain(Recon.guess(['Txn Date', 'Narration', 'Withdrawal Amt', 'Deposit Amt', 'Closing Balance'])),
    { date: 0, description: 1, debit: 2, credit: 3, balance: 4 });
  assert.deepEqual(plain(Recon.guess([' Value Date ', 'Withdrawal Amount (INR)', 'Deposit Amount (INR)', 'Remarks', 'Balance (INR)'])),
    { date: 0, description: 3, debit: 1, credit: 2, balance: 4 });
  // "Debit" is taken whole by the withdrawal, so "Debit Amount" is left for the signed amount.
  assert.deepEqual(plain(Recon.guess(['Date', 'Debit', 'Credit', 'Debit Amount'])), { date: 0, debit: 1, credit: 2, amount: 3 });
});

test('the first row is headings only when more rows follow and it has a word in it', () => {
  const cases = [
    [[['Date', 'Amount'], ['01/04/2026', '1500.00']], true, ['Date', 'Amount']],
    [[['01/04/2026', '1500.00'], ['02/04/2026', '-20']], false, ['Column 1', 'Column 2']],
    [[['Date', 'Amount', 'Balance']], false, ['Column 1', 'Column 2', 'Column 3']],
  ];
  for (const [rows, headings, names] of cases) {
    assert.equal(Recon.headingsFirst(rows), headings, JSON.stringify(rows[0]));
    assert.deepEqual(plain(Recon.columnNames(rows, headings)), names);
  }
  assert.equal(Recon.columnNames([['x'.repeat(60)], ['1']], true)[0].length, 40);
});

test('a mapping needs a date and money, and rows with no date are not sent', () => {
  assert.equal(Recon.check({ balance: 2 }), 'Pick the date column.');
  assert.equal(Recon.check({ date: 0, balance: 2 }), 'Pick the money column — withdrawal and deposit, or one signed amount.');
  assert.equal(Recon.check({ date: 0, credit: 1 }), '');
  const rows = [['Date', 'Amt', 'Bal'], [' 01/04/2026 ', ' 1,500.00 ', '9000'], ['', '12', ''], ['02/04/2026', '-20']];
  assert.deepEqual(plain(Recon.apply(rows, { date: 0, amount: 1 }, true)), [
    { date: '01/04/2026', description: '', reference: '', debit: '', credit: '', amount: '1,500.00', balance: '' },
    { date: '02/04/2026', description: '', reference: '', debit: '', credit: '', amount: '-20', balance: '' },
  ]);
});

test('the account screens\' periods are local days, the year from 1 April', () => {
  const at = (y, m, d, h = 10) => new Date(y, m - 1, d, h, 0, 0);
  const cases = [
    ['month', at(2026, 2, 28), '2026-02-01', '2026-02-28'],
    ['last', at(2026, 1, 20), '2025-12-01', '2025-12-31'],
    ['last', at(2026, 3, 31, 23), '2026-02-01', '2026-02-28'],
    ['quarter', at(2026, 2, 10), '2025-12-01', '2026-02-10'],
    ['quarter', at(2026, 5, 15), '2026-03-01', '2026-05-15'],
    ['year', at(2026, 3, 31, 23), '2025-04-01', '2026-03-31'],
    ['year', at(2026, 4, 1, 0), '2026-04-01', '2026-04-01'],
    ['all', at(2026, 4, 1), '', ''],
  ];
  for (const [period, now, from, to] of cases) {
    assert.deepEqual(plain(Recon.dates(period, {}, now)), { from, to }, `${period} on ${now.toString()}`);
  }
  assert.deepEqual(plain(Passbook.dates('custom', { from: '2026-01-05', to: '' })), { from: '2026-01-05', to: '' });
});
