'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const settings = { expiryMonths: 3 };
const page = load(['money.js', 'dates.js', 'bill.js', 'reports.js', 'dashboard.js'], {
  Settings: { get: (k) => settings[k], tax: () => ({ claims: false }) },
});
const { Home } = page;
const NOW = new Date(2026, 4, 20, 11, 0);   // 20 May 2026, the computer's clock
const at = (y, m, d, h = 10) => new Date(y, m - 1, d, h).toISOString();
const line = (total, costPrice, qty = 1) => ({ productName: 'Med', qty, total, costPrice, gstType: 'include', gstRate: '0%' });

test('takings: today and this month, profit only from costed lines, opening balances and undated bills left out', () => {
  const t = Home.takings([
    { date: at(2026, 5, 20), grandTotal: 100, items: [line(100, 60)] },
    { date: at(2026, 5, 20, 18), grandTotal: 50, items: [line(50, 0)] },                    // billed from the national list
    { date: at(2026, 5, 2), grandTotal: 200, items: [line(200, 250)] },                      // sold below cost
    { date: at(2026, 4, 30), grandTotal: 999, items: [line(999, 1)] },                       // last month
    { date: at(2026, 5, 20), docType: 'OPENING', grandTotal: 5000, items: [] },
    { date: 'not a date', grandTotal: 70, items: [line(70, 10)] },
  ], NOW.getTime());
  assert.deepEqual([t.dayAmt, t.dayCount, t.dayGp, t.dayCosted, t.dayBlind], [150, 2, 40, 1, 50]);
  assert.deepEqual([t.monthAmt, t.monthCount, t.monthGp, t.monthCosted, t.monthBlind], [350, 3, -10, 2, 50]);
});

test('takings of a day billed only from the national list: nothing costed, so the page shows a dash and not a zero', () => {
  const t = Home.takings([{ date: new Date().toISOString(), grandTotal: 80, items: [line(80, 0)] }]);
  assert.equal(t.dayCosted, 0);
  assert.equal(t.dayGp, 0);
  assert.equal(t.dayBlind, 80);
  // Drawn as the page draws it.
  const el = { classList: { add() {}, toggle() {} }, setAttribute() {}, querySelector: () => null, querySelectorAll: () => [], innerHTML: '', isConnected: true };
  Object.assign(page.Reports, { load: async () => [{ date: new Date().toISOString(), grandTotal: 80, items: [line(80, 0)] }], creditNotes: async () => [] });
  page.context.localStorage = { getItem: () => null, setItem() {} };
  el.querySelector = (s) => (s === '[data-wall]' || s === '[data-signout]' ? { addEventListener() {} } : null);
  Home.draw(el, []);
  return new Promise((r) => setImmediate(r)).then(() => {
    const fig = (label) => (el.innerHTML.match(new RegExp(`<span>${label}</span><b[^>]*>([^<]*)</b>`)) || [])[1];
    assert.equal(fig('Profit today'), '—');
    assert.equal(fig('Not costed yet'), page.Money.money(80));
  });
});

test('shelf: value at cost, expired and expiring batches, reorder at the minimum', () => {
  const med = (o, batches) => Object.assign({ name: 'M', purchasePrice: 5, extra: { batches } }, o);
  const s = Home.shelf([
    med({ minStock: 10 }, [{ batchNo: 'A', stock: 4, cost: 2, expiryDate: '05/26' }, { batchNo: 'B', stock: 6, expiryDate: '2026-04' }]),
    med({ minStock: 0, quantity: 0 }, [{ batchNo: 'C', stock: 3, cost: 1, expiryDate: '08/26' }, { batchNo: 'D', stock: 2, cost: 1, expiryDate: '09/26' },
      { batchNo: 'E', stock: 5, cost: 1, expiryDate: '' }, { batchNo: 'F', stock: 1, cost: 1, expiryDate: 'soon-ish' }, { batchNo: 'G', stock: 0, cost: 9, expiryDate: '01/20' }]),
    med({ minStock: 10, quantity: 11 }, []),
  ], NOW.getTime());
  // A: 8, B: 6 × 5 (no batch cost), C–F: 11; G has none left.
  assert.deepEqual(JSON.parse(JSON.stringify(s)), { value: 8 + 30 + 11, expired: 1, soon: 2, low: 1, count: 3 });
});

test('monthsLeft reads three ways of writing an expiry; this month is 0, last month below it, unreadable nothing', () => {
  const cases = [['2026-05', 0], ['2026-5-31', 0], ['05/26', 0], ['4-2026', -1], ['2027-05-01T00:00:00Z', 12], ['', null], ['whenever', null]];
  for (const [expiry, months] of cases) assert.equal(Home.monthsLeft(expiry, NOW.getTime()), months, expiry);
});

test('this month\'s profit on Home and Analytics is the Profit report\'s: credit notes come off on their day', () => {
  const withNotes = load(['money.js', 'dates.js', 'bill.js', 'reports.js', 'dashboard.js', 'chart.js', 'analytics.js'], {
    Settings: { get: (k) => settings[k], tax: () => ({ claims: false }) },
  });
  const bills = [{ date: at(2026, 5, 3), grandTotal: 300, items: [line(300, 60, 3)] }];
  // One of the three back on 20 May: ₹100 of sale and ₹60 of cost undone.
  const notes = [{ date: at(2026, 5, 20), items: [{ productName: 'Med', qty: 1, price: 100, total: 100, costPrice: 60, gstType: 'include', gstRate: '0%' }] }];
  const t = withNotes.Home.takings(bills, NOW.getTime(), notes);
  assert.deepEqual([t.monthGp, t.dayGp], [80, -40]);
  const f = withNotes.Analytics.figures(bills, 30, NOW.getTime(), notes);
  assert.deepEqual([f.sale, f.cost, f.profit], [200, 120, 80]);
});
