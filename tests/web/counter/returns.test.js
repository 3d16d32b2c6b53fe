'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const claims = { value: false };
const { Returns } = load(['money.js', 'dates.js', 'returns.js'], { Settings: { tax: () => ({ claims: claims.value }) } });

const mrpLine = (price, qty, extra = {}) => ({ price, qty, total: price * qty, gstType: 'include', gstRate: '12%', ...extra });
const exLine = (price, qty, extra = {}) => ({ price, qty, total: price * qty, gstType: 'exclude', gstRate: 12, ...extra });

test('what survives the bill discount, and what one unit was paid', () => {
  const cases = [
    // [why, bill, line index, factor, paid unit]
    ['10 % off MRP lines: net × 0.9', { app: 'pharmacy', discount: 20, items: [mrpLine(50, 2), mrpLine(100, 1)] }, 0, 0.9, 45],
    ['a subtotal near the goods-with-GST reading takes it', { discount: 11.2, subtotal: 90, items: [exLine(100, 1)] }, 0, 0.9, 90],
    ['a subtotal near the priced reading takes that', { discount: 11.2, subtotal: 88.8, app: 'pharmacy', items: [exLine(100, 1)] }, 0, 0.888, 88.8],
    ['no subtotal: the pharmacy reads goods with GST', { discount: 11.2, app: 'pharmacy', items: [exLine(100, 1)] }, 0, 0.9, 90],
    ['no subtotal, another app: the priced reading', { discount: 11.2, items: [exLine(100, 1)] }, 0, 0.888, 88.8],
    ['a line discount inside the total is not taken twice', { discount: 10, items: [mrpLine(100, 1, { total: 90 })] }, 0, 1, 90],
    ['a line discount stated on the line is the bill\'s own beside it', { discount: 10, items: [mrpLine(100, 1, { total: 90, lineDiscount: 10 })] }, 0, 80 / 90, 80],
    ['a unit paid above the price is capped at it', { items: [mrpLine(10, 2, { total: 30 })] }, 0, 1, 10],
    ['no quantity: the price', { items: [{ price: 7.5, qty: 0, gstType: 'na' }] }, 0, 1, 7.5],
    ['an exchange line counts against the sums', { discount: 10, app: 'pharmacy', items: [mrpLine(100, 2), mrpLine(100, 1, { total: -100, returned: true })] }, 0, 0.9, 90],
  ];
  for (const [why, bill, at, factor, unit] of cases) {
    const f = Returns.billFactorOf(bill);
    assert.ok(Math.abs(f - factor) < 1e-9, `${why}: factor ${f}`);
    assert.equal(Returns.paidUnitOf(bill, bill.items[at], f), unit, why);
    assert.equal(Returns.paidUnitOf(bill, bill.items[at]), unit, why + ' (factor worked out)');
  }
});

test('cut strips: the unit and tablets to the strip', () => {
  const med = { unit: 'Strip', extra: { looseUnit: 'Cap', unitsPerPack: 10 } };
  const cases = [
    ['3 tablets at packQty 0.2: 15 to the strip', { loose: true, qty: 3, packQty: 0.2 }, null, { unit: 'Tab', loose: true, per: 15 }],
    ['the line\'s own count wins', { loose: true, qty: 3, packQty: 0.2, unitsPerPack: 12, looseUnit: 'Tab' }, med, { unit: 'Tab', loose: true, per: 12 }],
    ['else the medicine\'s', { loose: true, qty: 3 }, med, { unit: 'Cap', loose: true, per: 10 }],
    ['a whole pack in its own unit', { qty: 2, unit: 'Bottle' }, med, { unit: 'Bottle', loose: false, per: 0 }],
  ];
  for (const [why, line, m, want] of cases) assert.deepEqual({ ...Returns.looseOf(line, m) }, want, why);
  assert.equal(Returns.packsOf({ loose: true, per: 15, qty: 3 }), 0.2);
  assert.equal(Returns.packsOf({ loose: false, per: 15, qty: 3 }), 3);
});

test('purchase rates: bases, cost before GST and a supplier line\'s scheme', () => {
  assert.deepEqual(JSON.parse(JSON.stringify(Returns.BASES.map((b) => [b.id, b.label]))), [['cost', 'Purchase rate + GST'],
    ['costInc', 'Purchase rate incl. GST'], ['mrp', 'MRP'], ['custom', 'Own rate']]);
  const row = { costEx: 100, gstRate: '12%', mrp: 149.999 };
  assert.deepEqual(['cost', 'costInc', 'mrp'].map((b) => Returns.rateOn(row, b)), [100, 112, 150]);
  assert.deepEqual(['cost', 'costInc', 'mrp', 'custom'].map((b) => Returns.incOf(b, false)), [false, true, true, false]);
  assert.equal(Returns.incOf('custom', true), true);
  claims.value = false;
  assert.equal(Returns.beforeGst(112, '12%'), 100, 'a shop that cannot claim GST back: 112 at 12 % is 100.00');
  assert.equal(Returns.beforeGst(112, ''), 112, 'no GST rate: unchanged');
  claims.value = true;
  assert.equal(Returns.beforeGst(112, '12%'), 112, 'a shop that claims holds it before GST already');
  Returns.fromPurchase({ items: [{ productName: 'Dolo', unitPrice: 100, schemePercent: 10, discountPercent: 5, qty: 1, gstRate: 12 }] });
  assert.equal(Returns.state.rows[0].rate, 85.5);
  Returns.fromPurchase({ items: [{ productName: 'Dolo', unitPrice: 0, qty: 2, total: 224, gstRate: 12 }] });
  assert.equal(Returns.state.rows[0].rate, 100, 'no rate: what he charged for one, before GST');
});
