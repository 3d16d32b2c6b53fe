'use strict';
// The statements' own rules: the stock of a period walked back from the shelf,
// gross and nett profit or loss, the two sides of the Balance Sheet and the
// ratios, each drawn from a small trial balance.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = () => load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-reports.js']);

// The accounts of a period from trial-balance rows (debit-positive) and a stock.
function accountsOf(TP, rows, stock) {
  const R = TP.Reports;
  const tree = R.groupTree(rows, R.chartMap([]));
  return Object.assign({ tree, stock }, R.figures(tree, stock));
}
const cellsOf = (pane) => Array.from(pane.rows, (r) => Array.from(r.cells, String));
const labels = (pane) => Array.from(pane.rows, (r) => r.cells[0]);
const valueOf = (pane, label) => (pane.rows.find((r) => r.cells[0] === label) || { cells: [] }).cells[1];
const noOpen = { open: () => null, company: 'Shop', to: '2026-03-31', from: '2025-04-01' };

test('the stock of a period: the memo, walked back for a period that ended, opening never below nothing', () => {
  const { TP } = page();
  const cases = [
    // A period ending today: the memo is the closing stock.
    [{ memo: 5000, after: null, cogs: 3000, purch: 4000 }, { opening: 4000, closing: 5000, cogs: 3000, purch: 4000 }],
    // Ended last month: bought since comes off the shelf, sold since goes back on.
    [{ memo: 5000, after: { purch: 1200, cogs: 700 }, cogs: 3000, purch: 4000 }, { opening: 3500, closing: 4500, cogs: 3000, purch: 4000 }],
    // Purchases beyond what the shelf and the sales explain: opening 0.
    [{ memo: 1000, after: null, cogs: 500, purch: 9000 }, { opening: 0, closing: 1000, cogs: 500, purch: 9000 }],
    // More bought since than is on the shelf now: closing is never below nothing.
    [{ memo: 100, after: { purch: 900, cogs: 0 }, cogs: 1000, purch: 0 }, { opening: 200, closing: 0, cogs: 1000, purch: 0 }],
    [{ memo: 0.105, after: null, cogs: 0.2, purch: 0 }, { opening: 0.31, closing: 0.11, cogs: 0.2, purch: 0 }],
  ];
  for (const [given, want] of cases) assert.deepEqual({ ...TP.Reports.stockRule(given) }, want, JSON.stringify(given));
});

test('a loss carries down and across: Gross Loss c/o and b/f, Nett Loss, the Trading sides equal', () => {
  const { TP } = page();
  const rows = [
    { key: 'sales', name: 'Sales', closing: -1000 },
    { key: 'purch', name: 'Purchases', closing: 1500 },
    { key: 'exp:Rent', name: 'Rent', closing: 300 },
    { key: 'other-income', name: 'Other income', closing: -50 },
  ];
  const acc = accountsOf(TP, rows, { opening: 200, closing: 400, cogs: 1300, purch: 1500 });
  assert.equal(acc.gross, 1000 + 400 - 200 - 1500);
  assert.equal(acc.nett, -300 + 50 - 300);
  const [left, right] = TP.Reports.profitLossPanes(acc, noOpen);
  assert.equal(left.rows.length, right.rows.length);
  assert.equal(valueOf(right, 'Gross Loss c/o'), '300.00');
  assert.equal(valueOf(left, 'Gross Loss b/f'), '300.00');
  assert.equal(valueOf(right, 'Nett Loss'), '550.00');
  assert.ok(!labels(left).includes('Gross Profit c/o') && !labels(left).includes('Nett Profit'));
  const totals = (pane) => Array.from(pane.rows.filter((r) => r.cls === 'tp-total'), (r) => r.cells[1]);
  assert.deepEqual(totals(left), ['1,700.00', '600.00']);
  assert.deepEqual(totals(right), totals(left));
});

test('the Balance Sheet: Closing Stock first under Current Assets, the opening as Diff. in Opening Balances, a difference only past a paisa', () => {
  const { TP } = page();
  const base = [
    { key: 'capital', name: 'Capital', closing: -600 },
    { key: 'acct:1', name: 'Drawer', closing: 700 },
    { key: 'sales', name: 'Sales', closing: -500 },
    { key: 'purch', name: 'Purchases', closing: 400 },
  ];
  const stock = { opening: 0, closing: 400, cogs: 0, purch: 400 };
  const cases = [
    // Cash 700 and stock 400 against capital 600 and the nett profit 500, then a little more cash.
    // Sides a paisa apart stand as they are; further apart the difference evens them.
    { extra: 0, difference: null, totals: ['1,100.00', '1,100.00'] },
    { extra: 0.01, difference: null, totals: ['1,100.00', '1,100.01'] },
    { extra: 0.02, difference: '0.02', totals: ['1,100.02', '1,100.02'] },
  ];
  for (const c of cases) {
    const rows = [...base, { key: 'acct:2', name: 'Bank', closing: 0 + c.extra }];
    const acc = accountsOf(TP, rows, stock);
    const [L, A] = TP.Reports.balanceSheetPanes(acc, noOpen);
    assert.deepEqual(labels(A).slice(0, 2), ['Current Assets', 'Closing Stock']);
    assert.equal(valueOf(A, 'Current Assets'), TP.money(1100 + c.extra));
    assert.ok(!labels(A).includes('Stock-in-Hand'));
    assert.equal(valueOf(L, 'Difference in books') ?? null, c.difference, JSON.stringify(c));
    assert.equal(L.rows.length, A.rows.length);
    const total = (p) => p.rows[p.rows.length - 1].cells[1];
    assert.deepEqual([total(L), total(A)], c.totals, JSON.stringify(c));
  }
  // An opening stock stands on the liabilities' side; at nil it is not drawn.
  const withOpening = TP.Reports.balanceSheetPanes(accountsOf(TP, base, { ...stock, opening: 250 }), noOpen)[0];
  assert.equal(valueOf(withOpening, 'Diff. in Opening Balances'), '250.00');
  assert.ok(!labels(TP.Reports.balanceSheetPanes(accountsOf(TP, base, stock), noOpen)[0]).includes('Diff. in Opening Balances'));
});

test('ratios: no sales gives a dash for every figure over sales; with sales they are worked out', () => {
  const { TP } = page();
  const bank = [{ key: 'acct:1', name: 'Drawer', closing: 700 }, { key: 'capital', name: 'Capital', closing: -700 }];
  const none = TP.Reports.ratioPanes(accountsOf(TP, bank, { opening: 0, closing: 0, cogs: 0, purch: 0 }), noOpen)[1];
  for (const label of ['Gross Profit %', 'Nett Profit %', 'Operating Cost % (as % of Sales)', 'Recv. Turnover in days (payment performance of Debtors)']) {
    assert.equal(valueOf(none, label), '—', label);
  }
  const rows = [...bank, { key: 'sales', name: 'Sales', closing: -2000 }, { key: 'debtors', name: 'Debtors', closing: 500 },
    { key: 'purch', name: 'Purchases', closing: 1500 }];
  const [left, right] = TP.Reports.ratioPanes(accountsOf(TP, rows, { opening: 0, closing: 300, cogs: 1200, purch: 1500 }), noOpen);
  assert.equal(valueOf(right, 'Gross Profit %'), '40.00 %');
  assert.equal(valueOf(right, 'Recv. Turnover in days (payment performance of Debtors)'), Math.round((500 / 2000) * 365) + ' days');
  assert.equal(valueOf(left, 'Working Capital'), '1,500.00');
  assert.equal(valueOf(left, 'Stock-in-Hand'), '300.00');
  assert.ok(cellsOf(left).every((c) => c.length === 2));
});
