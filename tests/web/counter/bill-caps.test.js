'use strict';
// What a bill line will not take: a figure past what one box can hold (a
// barcode in a quantity cell), and a rate above the batch's printed MRP.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

function shop(settings = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify({ stateCode: '27', ...settings }) });
  return load(['money.js', 'dates.js', 'settings.js', 'bill.js'], { localStorage: storage });
}
// Two batches of one strip of 10: the first printed ₹95, the second ₹100; the shop's own price ₹98.
const strip = (more = {}, first = {}) => ({
  _id: 'd', name: 'Dolo 650', unit: 'Strip', mrp: 100, sellingPrice: 98, purchasePrice: 60, gstType: 'include', gstRate: '12%',
  ...more,
  extra: { unitsPerPack: 10, batches: [
    { batchNo: 'B95', expiryDate: '12/30', stock: 20, mrp: 95, cost: 60, ...first },
    { batchNo: 'B100', expiryDate: '11/30', stock: 20, mrp: 100, cost: 60 },
  ] },
});

test('a figure past what a box takes is refused with words, and the line keeps what it had', () => {
  const { Bill } = shop();
  const QTY = /^More than one line can take — at most 99,999\. A barcode goes in the item box; type the quantity again\.$/;
  const RATE = /^A rate above ₹10,00,000 is not taken — type the rate again\.$/;
  const code = '8901234567894';
  const cases = [
    // [what is typed, where, the refusal or null, the qty and price after]
    ['99999', (b, l, v) => b.setQty(l, v), null, 99999, 98],
    ['100000', (b, l, v) => b.setQty(l, v), QTY, 3, 98],
    [code, (b, l, v) => b.setPackLoose(l, v, ''), QTY, 3, 98],
    [code, (b, l, v) => b.setPackLoose(l, '1', v), QTY, 3, 98],
    ['9'.repeat(400), (b, l, v) => b.setPackLoose(l, v, ''), QTY, 3, 98],
    [code, (b, l, v) => b.setFree(l, v), QTY, 3, 98],
    ['1000001', (b, l, v) => b.setRateShown(l, v, '87.5'), RATE, 3, 98],
    ['9'.repeat(400), (b, l, v) => b.setRateShown(l, v, '87.5'), RATE, 3, 98],
    ['80', (b, l, v) => b.setRateShown(l, v, '87.5'), null, 3, 89.6],
  ];
  for (const [typed, how, refusal, qty, price] of cases) {
    Bill.clear();
    const line = Bill.add(strip(), { batch: strip().extra.batches[1], qty: 3 }).line;
    const r = how(Bill, line, typed) || {};
    const what = `${typed.slice(0, 20)} by ${how}`;
    if (refusal) assert.match(String(r.error), refusal, what);
    else assert.equal(r.error, undefined, what);
    assert.deepEqual([line.qty, line.price, line.freeQty, Bill.state.lines.includes(line)], [qty, price, 0, true], what);
  }
});

test('no typed figure makes the money NaN or Infinity', () => {
  const { Money } = shop();
  const figures = ['1e308', '-1e308', '1.7976931348623157e308', '9'.repeat(400), '8901234567894', 'NaN', 'Infinity', ''];
  const bad = [];
  const walk = (v, at) => {
    if (typeof v === 'number' && !Number.isFinite(v)) bad.push(at);
    else if (v && typeof v === 'object') for (const k of Object.keys(v)) walk(v[k], `${at}.${k}`);
  };
  for (const f of figures) {
    const lines = [{ qty: f, price: f, gstType: 'exclude', gstRate: '12%', disc: 0 }, { qty: f, price: 98, gstType: 'include', gstRate: '12%' },
      { qty: 1, price: 98, gstType: 'include', gstRate: '12%', disc: f }];
    for (const discountIsPercent of [false, true]) {
      walk(Money.totals(lines, { discount: f, discountIsPercent, roundOff: true, roundMode: 'nearest',
        charges: [{ name: 'Delivery', amount: f }, { name: 'Packing', amount: f }] }), `totals of ${f}`);
    }
    walk(Money.typed(f), `typed ${f}`);
    walk(Money.round2(f), `round2 ${f}`);
  }
  assert.deepEqual(bad, []);
  assert.ok(Money.typed('9'.repeat(400)) > Money.QTY_MOST, 'digits too many to hold are still too many');
});

test('never above the batch\'s MRP, whatever the price type; each batch at its own rate', () => {
  const cases = [
    // [settings, price type, the first batch's own figures, its rate, the other batch's rate]
    [{}, 'sale', {}, 95, 98],
    [{}, 'mrp', {}, 95, 100],
    [{}, 'sale', { sale: 99 }, 95, 98],
    [{}, 'sale', { sale: 90 }, 90, 98],
    [{ bizType: 'wholesale' }, 'ptr', { wholesale: 97 }, 95, 78.4],
    [{ bizType: 'wholesale' }, 'pts', { pts: 96 }, 95, 78.4],
    [{}, 'disp', { disp: 120 }, 95, 98],
  ];
  for (const [settings, type, own, first, other] of cases) {
    const { Bill, Money } = shop({ wholesaleRule: 'discount', wholesaleOff: 20, tradeExGst: false, ...settings });
    const p = strip({}, own);
    const [b95, b100] = p.extra.batches;
    const what = JSON.stringify([settings, type, own]);
    assert.deepEqual([Bill.rateFor(b95, p, type), Money.round2(Bill.rateFor(b100, p, type))], [first, other], what);
  }

  // Put on the bill: capped, and the words name both figures; a cut line by the tablet.
  const { Bill } = shop();
  const p = strip();
  const whole = Bill.add(p, { batch: p.extra.batches[0] });
  assert.equal(whole.line.price, 95);
  assert.equal(whole.notice, 'Dolo 650: ₹98.00 is above the MRP of batch B95 (₹95.00) — billed at ₹95.00.');
  const cut = Bill.add(p, { batch: p.extra.batches[0], loose: true });
  assert.deepEqual([cut.line.price, cut.notice], [9.5, 'Dolo 650: ₹9.80 is above the MRP of batch B95 (₹9.50) — billed at ₹9.50.']);
  assert.equal(Bill.add(p, { batch: p.extra.batches[1] }).notice, '');

  // A party's deal of cost plus 70% (₹102 before GST, filed with the GST on top)
  // and a rate typed by hand come down to it too: the deal to ₹84.82 + 12%.
  Bill.clear();
  Bill.setRateRule({ kind: 'margin', pct: 70 });
  const dealt = Bill.add(strip(), { batch: strip().extra.batches[0] }).line;
  assert.deepEqual([dealt.price, Bill.effType(dealt), Bill.lineOverMrp(dealt)], [84.82, 'exclude', false]);
  Bill.clear();
  const typed = Bill.add(strip(), { batch: strip().extra.batches[1] }).line;
  const r = Bill.setRateShown(typed, '100', '87.5');             // ₹100 before GST is ₹112 with it
  assert.deepEqual([typed.price, r.notice], [100, 'Dolo 650: ₹112.00 is above the MRP of batch B100 (₹100.00) — billed at ₹100.00.']);
  assert.equal(Bill.lineOverMrp(typed), false);
});
