'use strict';
// The reorder list: who is on it and how much is ordered, the cap on what is drawn,
// the order as text, and which distributor is ranked first.
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

function page(purchases = []) {
  const settings = { bizType: 'retail' };
  return load(['money.js', 'dates.js', 'bill.js', 'suppliers.js', 'supplier-history.js', 'order.js'], {
    Settings: { get: (k) => settings[k], shop: () => ({ shopName: 'Asha Medicals' }), tax: () => ({ claims: true, chosen: 'regular' }) },
    API: {
      signInNow: () => 'a',
      request: async (path) => {
        if (path.startsWith('/vendors')) return { vendors: [] };
        if (path.startsWith('/purchases')) return { purchases, total: purchases.length };
        throw new Error('not here');
      },
    },
  });
}
const med = (name, minStock, quantity, extra = {}) => ({ _id: name, name, minStock, quantity, ...extra });

test('the list: who is low, how much to order, lowest first', () => {
  const { Order } = page();
  const lines = Order.build([
    med('Ten of three', 10, 3), med('Level met', 10, 10), med('Tiny', 0.4, 0.4), med('No level', 0, 0),
    med('Above', 5, 6), med('Empty', 4, 0, { extra: { batches: [{ batchNo: 'B1', stock: 0 }] } }),
  ]);
  assert.deepEqual(plain(lines.map((l) => [l.p.name, l.qty, l.picked])), [
    ['Empty', 8, true], ['Ten of three', 17, true], ['Level met', 10, true], ['Tiny', 1, true],
  ], 'sorted by stock over level; no level never listed');
});

test('1,200 low medicines: 500 drawn, and the order holds only those', () => {
  const { Order } = page();
  const meds = Array.from({ length: 1200 }, (_, i) => med('M' + i, 10, i % 10));
  Order.lines = Order.build(meds);
  assert.equal(Order.lines.length, 1200);
  const words = Order.asText().split('\n');
  assert.equal(words[0], 'Purchase order');
  assert.equal(words[1], 'From: Asha Medicals');
  assert.match(words[2], /^Date: \d\d-\d\d-\d{4}$/);
  assert.equal(words.filter((w) => /^\d+\. /.test(w)).length, 500);
  assert.equal(words[words.length - 1], 'Total items: 500');
  Order.lines[0].picked = false;
  Order.lines[1].qty = 0;
  assert.equal(Order.asText().split('\n').pop(), 'Total items: 498', 'unticked and zero lines are left out');
  assert.equal(Order.CAP, 500);
});

test('a supplier covering 9 of 10 ranks above one covering 2 at a better margin', async () => {
  const names = Array.from({ length: 10 }, (_, i) => 'Med ' + i);
  const buy = (id, vendorName, list, cost) => ({
    _id: id, vendorName, billNo: id, billDate: '2025-04-01T00:00:00.000Z', subtotal: list.length * cost, gst: 0, grandTotal: list.length * cost,
    items: list.map((n) => ({ productName: n, qty: 1, total: cost, price: cost })),
  });
  const { SupplierHistory } = page([buy('a', 'Wide Pharma', names.slice(0, 9), 90), buy('b', 'Cheap Pharma', names.slice(8), 10)]);
  await SupplierHistory.load();
  const wanted = Object.fromEntries(names.map((n) => [n, 1]));
  const prices = Object.fromEntries(names.map((n) => [n, 100]));
  const ranked = SupplierHistory.compare(wanted, prices);
  assert.deepEqual(plain(ranked.map((r) => [r.supplier, r.covers, Math.round(r.avgMargin)])), [['Wide Pharma', 9, 10], ['Cheap Pharma', 2, 90]]);
});
