'use strict';
// An estimate is priced the way the bill after it would be.
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

function page(settings) {
  return load(['money.js', 'dates.js', 'bill.js', 'estimate.js'], {
    Settings: { get: (k) => settings[k], shop: () => ({}), tax: () => ({ claims: true, chosen: 'regular' }) },
  });
}
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} is not ${b}`);

test('GST 12 with no type of its own: split out where prices include GST, added where they do not', () => {
  const med = { _id: 'm', name: 'Amoxy 500', sellingPrice: 112, mrp: 120, gstRate: '12', quantity: 10 };
  for (const [includes, type, taxable, tax, grand] of [[true, 'include', 100, 12, 112], [false, 'exclude', 112, 13.44, 125.44]]) {
    const { Estimate } = page({ priceIncludesTax: includes, bizType: 'retail' });
    Estimate.add(med);
    Estimate.add(med);
    assert.equal(Estimate.state.lines[0].gstType, type);
    const t = Estimate.totals();
    near(t.taxable, taxable * 2, 'taxable');
    near(t.tax, tax * 2, 'tax');
    near(t.grandTotal, grand * 2, 'estimate');
  }
});

test('a firm is quoted the trade rate; moving to a patient re-prices all but typed rates', () => {
  const { Estimate } = page({ bizType: 'both', wholesaleRule: 'discount', wholesaleOff: 20, tradeExGst: false });
  Estimate.setTrade('wholesale');
  Estimate.add({ _id: 'a', name: 'A', sellingPrice: 100, quantity: 5 });
  Estimate.add({ _id: 'b', name: 'B', sellingPrice: 50, quantity: 5 });
  assert.deepEqual(plain(Estimate.state.lines.map((l) => l.rate)), [80, 40]);
  Estimate.state.lines[1].rate = 45;
  Estimate.state.lines[1].rateSet = true;
  Estimate.setTrade('retail');
  assert.deepEqual(plain(Estimate.state.lines.map((l) => l.rate)), [100, 45]);
});
