'use strict';
// The money vouchers' pure rules: settling oldest bill first, which ledgers a
// line may name, and the plain text of a shared save's question.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const page = () => load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-vouchers.js']);

test('an amount settles the oldest bill first and the rest goes on account', () => {
  const { allocate } = page().TP.Vouchers.Money2;
  const bill = (bill, due) => ({ kind: 'invoice', bill, billNo: 'B-' + bill, due });
  const cases = [
    ['over 600 and 700', [bill(1, 600), bill(2, 700)], 1000, [[1, 600], [2, 400]], 0],
    ['over 300 and 200', [bill(1, 300), bill(2, 200)], 1000, [[1, 300], [2, 200]], 500],
    ['a due of 0.004 is no due', [bill(1, 0.004), bill(2, 50)], 100, [[2, 50]], 50],
    ['paisa kept exact', [bill(1, 0.1), bill(2, 0.2)], 0.3, [[1, 0.1], [2, 0.2]], 0],
    ['nothing open', [], 250.555, [], 250.56],
  ];
  for (const [name, bills, amount, want, rest] of cases) {
    const got = plain(allocate(bills, amount));
    assert.deepEqual(got.allocations.map((a) => [a.bill, a.amount]), want, name);
    assert.equal(got.rest, rest, name);
    for (const a of got.allocations) assert.equal(a.billNo, 'B-' + a.bill, name);
  }
});

test('which ledgers a line may name, by type', () => {
  const { TP } = page();
  const { allowed } = TP.Vouchers.Money2;
  const L = {
    cust: { id: 'cust:a', kind: 'customer', group: 'Sundry Debtors', key: 'debtors' },
    vend: { id: 'vend:1', kind: 'vendor', group: 'Sundry Creditors', key: 'creditors' },
    cash: { id: 'acct:1', kind: 'account', group: 'Cash-in-Hand', key: 'acct:1' },
    bank: { id: 'acct:2', kind: 'account', group: 'Bank Accounts', key: 'acct:2' },
    way: { id: 'mode:cash', kind: 'account', group: 'Cash-in-Hand', key: 'mode:cash' },
    rent: { id: 'exp:Rent', kind: 'chart', group: 'Indirect Expenses', key: 'exp:Rent' },
    capital: { id: 'capital', kind: 'chart', group: 'Capital Account', key: 'capital' },
    income: { id: 'other-income', kind: 'chart', group: 'Indirect Incomes', key: 'other-income' },
    drawings: { id: 'drawings', kind: 'chart', group: 'Capital Account', key: 'drawings' },
    sales: { id: 'sales', kind: 'chart', group: 'Sales Accounts', key: 'sales' },
    locked: { id: 'c9', kind: 'chart', group: 'Provisions', key: 'c9', journalable: false },
  };
  const may = (type, top) => Object.keys(L).filter((k) => allowed(type, L[k], top));
  assert.deepEqual(may('Receipt', L.cash), ['cust', 'vend', 'capital', 'income']);
  assert.deepEqual(may('Payment', L.cash), ['cust', 'vend', 'rent', 'drawings']);
  // A Contra goes between two accounts, never to the one it leaves.
  assert.deepEqual(may('Contra', L.cash), ['bank']);
  assert.deepEqual(may('Contra', L.bank), ['cash']);
});

test('a shared save\'s question reads as plain lines', () => {
  const { plain: flat } = page().TP.Vouchers;
  assert.equal(flat('  <b>Dolo</b> is short.<BR >Save anyway?<br/><br/><br/>Really &amp; truly<br />  '),
    'Dolo is short.\nSave anyway?\n\nReally & truly');
});
