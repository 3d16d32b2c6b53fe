'use strict';
// Where each of the shop's ledgers stands among the groups, the one list of
// ledgers the look's pickers show, and the shelf's worth at cost.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

test('a chart ledger goes to the group its key, kind, mode, own group or nature says; an unknown name is an asset', () => {
  const { TP } = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js']);
  const cases = [
    [{ key: 'gst-out' }, 'Duties & Taxes'],
    [{ key: 'retained', under: 'Provisions' }, 'Reserves & Surplus'],
    [{ key: 'acct:1', kind: 'loan' }, 'Secured Loans'],
    [{ key: 'acct:2', kind: 'cash' }, 'Cash-in-Hand'],
    [{ key: 'acct:3', kind: 'bank' }, 'Bank Accounts'],
    [{ key: 'mode:upi', mode: 'upi' }, 'Bank Accounts'],
    [{ key: 'mode:cash', mode: 'cash' }, 'Cash-in-Hand'],
    [{ key: 'mode:cash' }, 'Cash-in-Hand'],
    [{ key: 'mode:wallet' }, 'Bank Accounts'],
    [{ key: 'exp:rent', under: 'Provisions' }, 'Indirect Expenses'],
    [{ key: 'c1', under: 'Provisions', group: 'liability' }, 'Provisions'],
    [{ key: 'c2', under: 'Nowhere', group: 'income' }, 'Indirect Incomes'],
    [{ key: 'c3' }, 'Suspense A/c'],
  ];
  for (const [l, g] of cases) assert.equal(TP.Data.groupOf(l), g, JSON.stringify(l));
  assert.equal(TP.Data.GROUPS.length, 27);
  assert.deepEqual(['Bank OD A/c', 'Reserves & Surplus', 'Sales Accounts', 'Nowhere'].map(TP.Data.primaryOf),
    ['Loans (Liability)', 'Capital Account', 'Sales Accounts', 'Nowhere']);
  assert.deepEqual(['Stock-in-Hand', 'Bank OD A/c', 'Direct Expenses', 'Nowhere'].map(TP.Data.natureOf),
    ['asset', 'liability', 'expense', 'asset']);
});

test('the ledgers: customers, suppliers, then the chart without the two party heads and retained profit', async () => {
  const chart = [{ key: 'debtors', name: 'Sundry Debtors' }, { key: 'sales', name: 'Sales' },
    { key: 'creditors', name: 'Sundry Creditors' }, { key: 'retained', name: 'Retained' },
    { key: 'acct:9', name: 'HDFC', kind: 'bank', journalable: false }, { key: 'x1', name: 'Old', active: false }];
  const page = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js'], {
    API: { signInNow: () => '1|a', request: async (path) => (path === '/accounting/chart' ? { ledgers: chart } : {}) },
    Suppliers: { load: async () => {}, everyone: () => [{ _id: 'v1', type: 'supplier', name: ' Cipla ' },
      { _id: 'v2', type: 'supplier', name: '  ' }, { _id: 'c9', type: 'customer', name: 'Card' }] },
    Parties: { load: async () => {}, all: () => [{ name: ' Asha ', key: 'k1' }, { phone: '98450 12345' }, { name: '', phone: '' }] },
  });
  const got = plain(await page.TP.Data.ledgers()).map(({ rec, ...l }) => l);
  assert.deepEqual(got, [
    { id: 'cust:k1', name: 'Asha', group: 'Sundry Debtors', kind: 'customer', key: 'debtors', party: 'Asha' },
    { id: 'cust:98450 12345', name: '98450 12345', group: 'Sundry Debtors', kind: 'customer', key: 'debtors', party: '98450 12345' },
    { id: 'vend:v1', name: 'Cipla', group: 'Sundry Creditors', kind: 'vendor', key: 'creditors', party: 'Cipla' },
    { id: 'sales', name: 'Sales', group: 'Sales Accounts', kind: 'chart', key: 'sales', journalable: true, active: true },
    { id: 'acct:9', name: 'HDFC', group: 'Bank Accounts', kind: 'account', key: 'acct:9', journalable: false, active: true },
    { id: 'x1', name: 'Old', group: 'Suspense A/c', kind: 'chart', key: 'x1', journalable: true, active: false },
  ]);
});

test('the shelf\'s worth at cost counts no stock below zero and falls back to the medicine\'s own cost', () => {
  const { TP } = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js']);
  const cases = [
    [{ purchasePrice: 10, extra: { batches: [{ stock: -2, cost: 5 }] } }, 0, 10],
    [{ purchasePrice: 10, quantity: 6, extra: { batches: [{ stock: 2, cost: 5 }, { qty: 3 }, { stock: 1, purchaseRate: 4 }] } }, 44, 44 / 6],
    [{ purchasePrice: 8, quantity: -3 }, 0, 8],
    [{ purchasePrice: 8, quantity: 2.5 }, 20, 8],
  ];
  for (const [p, value, cost] of cases) {
    assert.equal(TP.Data.stockValue(p), value, JSON.stringify(p));
    assert.equal(TP.Data.costOf(p), cost, JSON.stringify(p));
  }
  assert.deepEqual(['5%', '12.0 %', 'nil', null].map((g) => TP.Data.rateOf({ gstRate: g })), [5, 12, 0, 0]);
});

test('after a write, a book the page kept is asked of the server without reading the copy back, and the copy answers offline', async () => {
  const kept = new Map();
  let shelfReads = 0;
  let asked = 0;
  let offline = false;
  const page = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js'], {
    API: { signInNow: () => '1|a', request: async () => {
      asked += 1;
      if (offline) throw Object.assign(new Error('offline'), { offline: true });
      return { trialBalance: { rows: [], asked } };
    } },
    Shelf: { last: async (n) => { shelfReads += 1; return kept.get(n) || null; }, keep: (n, rows) => { kept.set(n, { at: Date.now(), rows }); } },
  });
  const D = page.TP.Data;
  const p = { from: '2026-04-01', to: '2026-04-30' };
  assert.equal((await D.trialBalance(p)).asked, 1);
  const readsBefore = shelfReads;
  D.forgetBooks();
  assert.equal((await D.trialBalance(p)).asked, 2);
  assert.equal(shelfReads, readsBefore, 'the stale copy was read back');
  D.forgetBooks();
  offline = true;
  assert.equal((await D.trialBalance(p)).asked, 2);
  assert.ok(D.offline() > 0);
});
