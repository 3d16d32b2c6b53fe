'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { Money } = load(['money.js']);

// Figures are compared at a tenth of a paisa-hundredth: the worked figures are given to 4 places.
const near = (actual, expected, what = '', eps = 5e-5) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);

const line = (qty, price, gstType, gstRate, disc = 0) => ({ qty, price, gstType, gstRate, disc });

test('rounding to the paisa is decimal-correct, halves upward', () => {
  const cases = [
    [1.005, 1.01], [12.345, 12.35], [2.675, 2.68], [0.1 + 0.2, 0.3], [1.004999, 1],
    [-12.345, -12.34], [-0.004, 0], [1e-7, 0], [1e21, 1e21], ['7.125', 7.13], ['x', 0], [null, 0],
  ];
  for (const [input, want] of cases) assert.equal(Money.round2(input), want, String(input));
  assert.ok(Object.is(Money.round2(-0.001), 0), 'no negative zero');
});

test('num and rate read anything, unreadable is 0', () => {
  const nums = [[' 12 ', 12], ['', 0], ['1,000', 0], [null, 0], [undefined, 0], [NaN, 0],
    [Infinity, 0], ['abc', 0], [Symbol('s'), 0], [-3.5, -3.5], [{}, 0]];
  for (const [v, want] of nums) assert.equal(Money.num(v), want, String(v));
  const rates = [['12', 12], ['12%', 12], [' 5 % ', 5], [12, 12], [null, 0], [undefined, 0],
    ['GST', 0], ['', 0], ['0.25%', 0.25]];
  for (const [v, want] of rates) assert.equal(Money.rate(v), want, String(v));
});

test('a sheet\'s figure as Indian sheets write it; a cell it cannot read is null, never a smaller figure', () => {
  const cases = [
    ['Rs. 90', 90], ['Rs. 99.00', 99], ['Rs.90', 90], ['Rs 1,23,456.50', 123456.5], ['INR 85', 85], ['₹ 85.00', 85],
    ['₹1,234.50', 1234.5], ['90/-', 90], ['Rs. 5,000/-', 5000], ['1,234', 1234], ['1,234,567', 1234567], ['12,34,567', 1234567],
    ['90 Rs', 90], ['12%', 12], ['12 %', 12], ['10 strips', 10], ['33.6', 33.6], [33.6, 33.6], ['.5', 0.5], ['-5', -5], ['Rs -5', -5],
    ['', 0], ['  ', 0], [null, 0], ['-', 0], ['—', 0], ['nil', 0],
    // Refused: a misread digit, a comma where a point belongs, a rupee sign alone, words.
    ['1O', null], ['Rs. 9O', null], ['12,5', null], ['1.234,50', null], ['1,2345', null], ['Rs .90', null], ['Rs', null],
    ['abc', null], ['ninety', null], ['90 - 100', null], [NaN, null],
  ];
  for (const [cell, want] of cases) assert.equal(Money.sheetFigure(cell), want, JSON.stringify(cell));
});

test('one line: inside, on top, no GST; a discount never passes zero', () => {
  const cases = [
    [line(1, 118, 'include', 18), 100, 18],
    [line(1, 118, 'exclude', 18), 118, 21.24],
    [line(1, 118, 'na', 18), 118, 0],
    [line(1, 118, '', 18), 118, 0],
    [line(1, 118, 'weird', 18), 118, 0],
    [line(1, 30, 'na', 0, 40), 0, 0],             // ₹40 off a ₹30 line is worth 0
    [line(-1, 50, 'include', 12), -44.6429, -5.3571],
    [line(-1, 50, 'include', 12, 80), 0, 0],      // a returned line is never above 0
  ];
  for (const [l, taxable, tax] of cases) {
    const t = Money.totals([l]);
    near(t.taxable, taxable, `${JSON.stringify(l)} taxable`);
    near(t.tax, tax, `${JSON.stringify(l)} tax`);
  }
  assert.equal(Money.taxOfLine(100, 'include', 0), 0);
  assert.equal(Money.taxableOfLine(112, 'include', 12), 100);
  assert.equal(Money.netFactor(23, 230), 0.9);
  assert.equal(Money.netFactor(500, 230), 0);
  assert.equal(Money.netFactor(10, 0), 1);
});

test('the worked bill: two slabs, 10% off, a delivery charge', () => {
  const t = Money.totals(
    [line(2, 59, 'include', '18%'), line(1, 112, 'include', 12)],
    { discount: 10, discountIsPercent: true, roundOff: true, charges: [{ name: 'Delivery', amount: 30 }] });
  const want = {
    discount: 23, goodsTaxable: 180, goodsTax: 27, net: 207, chargesTotal: 30,
    chargeTaxable: 26.0870, chargeTax: 3.9130, grandTotal: 237, roundOffAmount: 0,
    taxable: 206.0870, tax: 30.9130, cgst: 15.4565, sgst: 15.4565, igst: 0,
  };
  for (const [k, v] of Object.entries(want)) near(t[k], v, k);
  assert.deepEqual(plain(t.charges), [{ name: 'Delivery', amount: 30 }]);
  assert.deepEqual(plain(t.byRate.map((r) => r.rate)), [12, 18]);
  near(t.byRate[0].taxable, 103.0435, '12% taxable'); near(t.byRate[0].tax, 12.3652, '12% tax');
  near(t.byRate[1].taxable, 103.0435, '18% taxable'); near(t.byRate[1].tax, 18.5478, '18% tax');
  near(t.byRate[1].cgst, 18.5478 / 2, '18% cgst');

  const across = Money.totals(
    [line(2, 59, 'include', '18%'), line(1, 112, 'include', 12)],
    { discount: 10, discountIsPercent: true, interState: true, charges: [{ name: 'Delivery', amount: 30 }] });
  near(across.igst, 30.9130, 'igst');
  assert.equal(across.cgst + across.sgst, 0);
  for (const r of across.byRate) { assert.equal(r.igst, r.tax); assert.equal(r.cgst + r.sgst, 0); }
});

test('bill discounts: percent of the taxed figure, extraOff capped, none on a credit bill', () => {
  const sold = line(1, 100, 'include', 12);
  const back = line(-1, 50, 'include', 12);
  const net = Money.totals([sold, back]);
  near(net.grandTotal, 50, 'sold less returned'); near(net.tax, 50 * 12 / 112, 'tax nets too');

  const capped = Money.totals([line(3, 100, 'na', 0)], { extraOff: 500 });
  assert.equal(capped.discount, 300); assert.equal(capped.grandTotal, 0);

  const pct = Money.totals([line(1, 230, 'na', 0)], { discount: 10, discountIsPercent: true });
  assert.equal(pct.discount, 23);

  const credit = Money.totals([line(-1, 112.5, 'na', 0)], { discount: 10, roundOff: true });
  assert.equal(credit.discount, 0); assert.equal(credit.net, -112.5);
  assert.equal(credit.grandTotal, -112); near(credit.roundOffAmount, 0.5, 'credit round-off');
  assert.equal(Money.totals([line(-1, 12.5, 'na', 0)], { roundOff: true }).grandTotal, -12);
});

test('charges: typed wins, typed 0 waives, per cent of goods, usual; untaxed goods keep it untaxed', () => {
  const cases = [
    [{ name: 'Delivery', amount: '0', usual: 30 }, 180, 0],
    [{ name: 'Delivery', amount: '', usual: 30 }, 180, 30],
    [{ name: 'Delivery', usual: 30, pct: 5 }, 180, 9],
    [{ name: 'Delivery', amount: ' 12.5 ' }, 180, 12.5],
    [{ name: 'Delivery', amount: -5 }, 180, 0],
    [{ name: 'Delivery', pct: 5 }, -50, 0],
    [null, 180, 0],
  ];
  for (const [c, base, want] of cases) assert.equal(Money.chargeAmount(c, base), want, JSON.stringify(c));

  const t = Money.totals([line(1, 100, 'na', 0)], {
    charges: [{ name: 'Delivery', amount: 30 }, { name: '  ', amount: 10 }, { name: 'Waived', amount: 0, usual: 5 },
      { name: 'x'.repeat(50), amount: 1.005 }],
  });
  assert.deepEqual(plain(t.charges), [{ name: 'Delivery', amount: 30 }, { name: 'x'.repeat(40), amount: 1.01 }]);
  assert.equal(t.chargeTax, 0); assert.equal(t.tax, 0); near(t.taxable, 131.01, 'taxable');
});

test('applyRound: modes, steps, halves toward +infinity, no float creep', () => {
  const cases = [
    [236.62, 'nearest', 1, 237], [236.62, 'up', 5, 240], [236.62, 'down', 10, 230],
    [237.5, 'nearest', 5, 240], [-12.5, 'nearest', 1, -12], [-12.6, 'nearest', 1, -13],
    [10, 'nearest', 0, 10], [10.4, 'x', -5, 10], [0.1 * 3 * 10 / 3 * 47 * 5 / 5, 'up', 1, 47],
    [235.00000000000003, 'up', 5, 235], [234.99999999999997, 'down', 5, 235], [7.5, 'nearest', '5', 10],
  ];
  for (const [a, mode, step, want] of cases) assert.equal(Money.applyRound(a, mode, step), want, `${a} ${mode} ${step}`);
});

test('byRate: "12%" and 12 share a row, 0% and na make none, sorted ascending', () => {
  const rows = Money.byRate([line(1, 112, 'include', '12%'), line(1, 112, 'include', 12),
    line(1, 50, 'include', 0), line(1, 105, 'na', 5), line(1, 105, 'include', 5)], 1, false);
  assert.deepEqual(plain(rows.map((r) => r.rate)), [5, 12]);
  near(rows[1].taxable, 200); near(rows[1].tax, 24); near(rows[1].cgst, 12); near(rows[0].tax, 5);
  assert.equal(Money.totals([]).byRate.length, 0);
  const empty = Money.totals(null);
  for (const k of ['taxable', 'tax', 'grandTotal', 'net', 'discount']) assert.equal(empty[k], 0, k);
});

test('goods tax too small to count does not tax a charge the rate table cannot show', () => {
  // A 2-paise line at 18%: its tax (0.003) counts as nothing, so the delivery stays untaxed.
  const t = Money.totals([line(1, 0.02, 'include', 18)], { charges: [{ name: 'Delivery', amount: 30 }] });
  near(t.byRate.reduce((s, r) => s + r.tax, 0), t.tax, 'rows carry the tax', 1e-9);
  assert.ok(t.chargeTax === 0);
});

// Seeded, so a failure replays exactly.
const { prng } = require('../../../scripts/prng');

test('property: thousands of generated bills hold together', () => {
  const rnd = prng(20260914);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const junk = [null, undefined, '', 'abc', '1,000', NaN, Infinity, -Infinity, {}, [], '  '];
  const maybeJunk = (good) => (rnd() < 0.08 ? pick(junk) : good);
  const money = () => Math.round(rnd() * 50000) / 100;
  for (let n = 0; n < 4000; n += 1) {
    const lines = [];
    const count = Math.floor(rnd() * 8);
    for (let i = 0; i < count; i += 1) {
      lines.push({
        qty: maybeJunk(pick([1, 2, 3, 10, 0.5, -1, -2, 0])),
        price: maybeJunk(rnd() < 0.05 ? 0.02 : money()),
        disc: maybeJunk(rnd() < 0.3 ? money() / 10 : 0),
        gstType: maybeJunk(pick(['include', 'exclude', 'na', '', 'INCLUDE'])),
        gstRate: maybeJunk(pick([0, 5, '5%', 12, '12', 18, '18%', 28, 0.25, 'x'])),
      });
    }
    const opts = {
      discount: maybeJunk(rnd() < 0.4 ? money() / 5 : 0),
      discountIsPercent: rnd() < 0.3,
      extraOff: maybeJunk(rnd() < 0.2 ? money() / 10 : 0),
      roundOff: rnd() < 0.5, roundMode: pick(['nearest', 'up', 'down', undefined]), roundTo: maybeJunk(pick([1, 5, 10, 0])),
      interState: rnd() < 0.3,
      charges: rnd() < 0.5 ? [{ name: pick(['Delivery', '', 'Packing']), amount: maybeJunk(pick(['', '0', 30, 12.345])),
        pct: maybeJunk(pick([0, 5])), usual: maybeJunk(pick([0, 20])) }] : maybeJunk([]),
    };
    const t = Money.totals(lines, opts);
    const where = `bill ${n}: ${JSON.stringify({ lines, opts })}`;
    const figures = ['taxable', 'tax', 'cgst', 'sgst', 'igst', 'discount', 'net', 'goodsTaxable', 'goodsTax',
      'chargesTotal', 'chargeTaxable', 'chargeTax', 'roundOffAmount', 'grandTotal'];
    for (const k of figures) assert.ok(Number.isFinite(t[k]), `${k} not finite in ${where}`);
    for (const r of t.byRate) for (const k of ['rate', 'taxable', 'tax', 'igst', 'cgst', 'sgst']) {
      assert.ok(Number.isFinite(r[k]), `byRate ${k} not finite in ${where}`);
    }
    const eps = 1e-6 * (1 + Math.abs(t.grandTotal) + Math.abs(t.tax));
    near(t.cgst + t.sgst + t.igst, t.tax, `halves ${where}`, eps);
    near(t.grandTotal, t.net + t.chargesTotal + t.roundOffAmount, `grand total ${where}`, eps);
    assert.ok(t.discount >= 0, where);
    if (t.goodsTax > 0.004) near(t.byRate.reduce((s, r) => s + r.tax, 0), t.tax, `rows' tax ${where}`, eps);
    const allTaxed = lines.every((l) => (l.gstType === 'include' || l.gstType === 'exclude') && Money.rate(l.gstRate) > 0);
    if (allTaxed && lines.length && t.goodsTaxable > 0.004) {
      near(t.byRate.reduce((s, r) => s + r.taxable, 0), t.taxable, `rows' taxable ${where}`, eps);
    }
  }
});

test('purchase rate, line and totals', () => {
  const rates = [
    [{ rate: 100, schemePct: 10, schemeAmt: 5, discPct: 2, discAmt: 1 }, 82.30],
    [{ rate: 100, discPct: -2 }, 102],
    [{ rate: 100, discAmt: 150 }, 0],
    [{ rate: 100, schemeAmt: 150, discAmt: -10 }, 10],  // a scheme past the rate stops at 0; a loading still adds
  ];
  for (const [l, want] of rates) near(Money.rateAfterDiscount(l), want, JSON.stringify(l));

  const pl = Money.purchaseLine({ rate: 100, qty: -2, gstRate: '12%' });
  assert.deepEqual([pl.taxable, pl.tax, pl.total], [-200, -24, -224]);

  const lines = [{ rate: 400, qty: 1, gstRate: 0 }, { rate: 600, qty: 1, gstRate: 0 }];
  const pct = Money.purchaseTotals(lines, { billDiscountPct: 2 });
  assert.deepEqual([pct.billDiscount, pct.payable, pct.costFactor, pct.credit], [20, 980, 0.98, 0]);
  near(pct.billDiscountPct, 2);
  const rupees = Money.purchaseTotals(lines, { billDiscountPct: 2, billDiscount: 25 });
  assert.equal(rupees.billDiscount, 25);
  const all = Money.purchaseTotals(lines, { billDiscount: 5000 });
  assert.deepEqual([all.billDiscount, all.payable, all.costFactor], [1000, 0, 1]);

  const rounded = Money.purchaseTotals([{ rate: 1814.97 + 20, qty: 1 }],
    { billDiscount: 20, roundOff: true, roundMode: 'nearest', roundTo: 1 });
  near(rounded.payable, 1815); near(rounded.roundOffAmount, 0.03);
  near(rounded.costFactor, 1814.97 / 1834.97, 'cost factor against the unrounded net', 1e-12);
});

test('a purchase that nets below zero files 0 payable and keeps what the distributor owes', () => {
  const t = Money.purchaseTotals([{ rate: 100, qty: 1, gstRate: 12 }, { rate: 100, qty: -3, gstRate: 12 }],
    { billDiscount: 10, roundOff: true });
  assert.equal(t.payable, 0);
  near(t.credit, 224, 'credit');
  assert.deepEqual([t.billDiscount, t.costFactor, t.billDiscountPct, t.roundOffAmount], [0, 1, 0, 0]);
  near(t.gross, -224);
});

test('netRate, discountHeadroom, mrpKept', () => {
  const l = { rate: 100, qty: 10, free: 1, gstRate: 12 };
  near(Money.netRate(l, { costFactor: 0.98 }), 99.7818, 'no claim');
  near(Money.netRate(l, { creditable: true, costFactor: 0.98 }), 89.0909, 'claims');
  near(Money.netRate({ rate: 100, qty: 0, free: 0, gstRate: 0 }, { costFactor: 0 }), 100, 'nothing received');
  near(Money.discountHeadroom(80, 100), 20);
  assert.equal(Money.discountHeadroom(0, 100), null);
  assert.equal(Money.discountHeadroom(80, ''), null);
  near(Money.mrpKept(105, 5, { claims: true }), 100);
  near(Money.mrpKept(105, '5%', { levyPct: 1 }), 103.95);
  near(Money.mrpKept(105, 5, { levyPct: -4 }), 105);
});

test('purchasePaid: which quantity a filed line was paid for', () => {
  const item = { qty: 55, free: 5, unitPrice: 10, gstRate: '12%', total: 560 };
  const cases = [
    [item, {}, 50],
    [{ ...item, total: 616 }, {}, 55],
    [{ ...item, total: -560 }, {}, 50],
    [{ ...item, total: 616 }, { clientRef: 'ph-pur-123' }, 50],
    [item, { clientRef: 'abc-9' }, 55],
    [{ ...item, gstRate: '' }, null, 50],          // all slabs tried
    [{ ...item, free: 0 }, {}, 55],
    [{ qty: 3, free: 5, price: 10, total: 30 }, {}, 3],
    [{ ...item, total: 0 }, {}, 55],
    [{ qty: 55, free: 5, price: 10, discountPercent: 10, gstRate: 12, total: 504 }, {}, 50],
  ];
  for (const [it, pur, want] of cases) assert.equal(Money.purchasePaid(it, pur), want, JSON.stringify([it, pur]));
});

test('billProfit', () => {
  const full = Money.billProfit({ returnStatus: 'full', items: [{ total: 100, qty: 1, costPrice: 50 }] });
  assert.deepEqual([full.rev, full.cost, full.profit, full.lines, full.each.length], [0, 0, 0, 0, 0]);

  const giveaway = Money.billProfit({ items: [{ total: 0, qty: 5, costPrice: 20, gstRate: 0 }] }, { creditable: false });
  assert.deepEqual([giveaway.rev, giveaway.cost, giveaway.profit, giveaway.lines], [0, 100, -100, 1]);

  const mixed = Money.billProfit({
    items: [
      { total: 112, qty: 1, freeQty: 1, gstType: 'include', gstRate: 12, costPrice: 40, productName: 'Dolo' },
      { total: 50, qty: 1, gstType: 'include', gstRate: 12 },                  // no cost: blind
      { total: -56, qty: 1, gstType: 'include', gstRate: 12, costPrice: 40, productName: 'Dolo' },
      { total: 0, qty: 0, freeQty: 0, costPrice: 5 },                            // nothing: skipped
    ],
    discount: 0, charges: [{ name: 'Delivery', amount: 30 }, { name: '', amount: -4 }], subtotal: 100, gst: 12,
  }, { creditable: true });
  near(mixed.cost, 80 - 40, 'cost, the return taking its own back');
  near(mixed.rev, 100 - 50 + 30 / 1.12, 'rev');
  near(mixed.blind, 50 / 1.12, 'blind'); assert.equal(mixed.blindLines, 1); assert.equal(mixed.lines, 2);
  near(mixed.revEx - mixed.rev, 0, 'creditable: own reading is without GST');
  near(mixed.costInc, 40 * 1.12, 'costInc');
  const chargeRow = mixed.each.at(-1);
  assert.equal(chargeRow.name, 'Charges — Delivery');
  near(chargeRow.revEx, 26.7857); assert.equal(chargeRow.revInc, 30);
  assert.deepEqual([chargeRow.charge, chargeRow.costed, chargeRow.qty], [true, true, 0]);
  assert.equal(mixed.each[1].costed, false); assert.equal(mixed.each[1].name, '—');
  assert.equal(mixed.each[2].qty, -1);
  assert.equal(mixed.each.length, 4);

  // A bill discount comes off revenue pro rata, never off cost.
  const disc = Money.billProfit({ items: [{ total: 200, qty: 2, gstType: 'exclude', gstRate: 5, costPrice: 50 }],
    discount: 20 }, { creditable: false });
  near(disc.rev, 180); near(disc.revInc, 210 * 0.9); near(disc.revEx, 180); near(disc.cost, 100);
  near(disc.costEx, 100 / 1.05); near(disc.profitEx, 180 - 100 / 1.05);

  const unnamed = Money.billProfit({ items: [], charges: [{ amount: 10 }] }, { creditable: false });
  assert.equal(unnamed.each[0].name, 'Charges — on the bill'); assert.equal(unnamed.rev, 10);
});

test('billProfit asks the shop\'s GST position only when the caller does not say', () => {
  const bill = { items: [{ total: 112, qty: 1, gstType: 'include', gstRate: 12, costPrice: 50 }] };
  const withTax = (claims) => load(['money.js'], { Settings: { tax: () => ({ claims }) } }).Money;
  near(withTax(true).billProfit(bill).rev, 100);
  near(withTax(false).billProfit(bill).rev, 112);
  near(withTax(true).billProfit(bill, { creditable: false }).rev, 112);
  const byGstin = (gstin) => load(['money.js'], { Settings: { get: (k) => (k === 'gstin' ? gstin : '') } }).Money;
  near(byGstin('27ABCDE1234F1Z5').billProfit(bill).rev, 100);
  near(byGstin('27ABC').billProfit(bill).rev, 112);
  near(Money.billProfit(bill).rev, 112, 'no settings at all: no claim');
});

test('payParts and payWords', () => {
  const split = { paymentMethod: 'Split', grandTotal: 500,
    splitPayments: [{ method: 'Cash', amount: 400 }, { method: 'UPI', amount: 200 }] };
  const cases = [
    [split, [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }], 'CASH ₹400.00 + UPI ₹200.00'],
    [{ paymentMethod: 'credit', grandTotal: 500 }, [], 'CREDIT'],
    [{ paymentMethod: 'cash', paidAmount: 0, grandTotal: 500 }, [{ method: 'cash', amount: 0 }], 'CASH'],
    [{ paymentMode: 'UPI', grandTotal: 250 }, [{ method: 'upi', amount: 250 }], 'UPI'],
    [{ amountPaid: '120', grandTotal: 250 }, [{ method: 'cash', amount: 120 }], 'CASH'],
    [{ paymentMethod: 'split', grandTotal: 500, splitPayments: [] }, [], 'CASH + UPI'],
    [{ paymentMethod: 'split', grandTotal: 500,
      splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }] },
    [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }], 'CASH ₹300.00 + UPI ₹200.00'],
    [{ paymentMethod: 'split', grandTotal: 500,
      splitPayments: [{ method: 'upi', amount: 600 }, { method: 'credit', amount: 100 }, { amount: 0 }] },
    [{ method: 'upi', amount: 600 }], 'UPI ₹600.00 + CREDIT ₹100.00'],
    [{ paymentMethod: 'split', grandTotal: 100,
      splitPayments: [{ amount: 50 }, { method: 'upi', amount: 200 }] },
    [{ method: 'upi', amount: 200 }], 'CASH ₹50.00 + UPI ₹200.00'],   // change wipes the cash leg out
    [null, [{ method: 'cash', amount: 0 }], 'CASH'],
  ];
  for (const [bill, parts, said] of cases) {
    assert.deepEqual(plain(Money.payParts(bill)), parts, JSON.stringify(bill));
    assert.equal(Money.payWords(bill), said, JSON.stringify(bill));
  }
});

test('amounts in words, crores and lakhs', () => {
  const cases = [
    [2800, 'Two Thousand Eight Hundred rupees only'],
    [0, 'Zero rupees only'], [-0.004, 'Zero rupees only'], ['junk', 'Zero rupees only'],
    [12345678.5, 'One Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight rupees and Fifty paise only'],
    [0.5, 'Fifty paise only'],
    [-88.5, 'Minus Eighty Eight rupees and Fifty paise only'],
    [105, 'One Hundred Five rupees only'],
    [1.005, 'One rupees and One paise only'],
    [0.29, 'Twenty Nine paise only'],
    [19, 'Nineteen rupees only'], [90, 'Ninety rupees only'], [100000, 'One Lakh rupees only'],
    [10000000, 'One Crore rupees only'],
    [1234567890123, 'One Lakh Twenty Three Thousand Four Hundred Fifty Six Crore Seventy Eight Lakh Ninety Thousand One Hundred Twenty Three rupees only'],
  ];
  for (const [v, want] of cases) assert.equal(Money.words(v), want, String(v));
});

test('money, qty, isOpening', () => {
  const monies = [[12.3456, '₹12.35'], ['abc', '₹0.00'], [-12.5, '₹-12.50'], [125000, '₹125000.00'],
    [1234567.891, '₹1234567.89'], [999.995, '₹1000.00'], [-0.001, '₹0.00'], [100, '₹100.00'], [1180, '₹1180.00'],
    [1e21, '₹1000000000000000000000.00']];
  for (const [v, want] of monies) assert.equal(Money.money(v), want, String(v));
  const qtys = [[2, '2'], [2.5, '2.5'], [0.1 + 0.2, '0.3'], [0.875, '0.875'], [1 / 3, '0.333'], [1.0005, '1.001'],
    [2.0004, '2'], ['x', '0'], [-1.5, '-1.5'], [-0.0001, '0']];
  for (const [v, want] of qtys) assert.equal(Money.qty(v), want, String(v));
  const docs = [[{ docType: 'opening' }, true], [{ docType: 'Opening' }, true], [{ billNo: '  OPENING ' }, true],
    [{ billNo: 'opening' }, true], [{ billNo: 'OPEN-1' }, false], [{}, false], [null, false]];
  for (const [d, want] of docs) assert.equal(Money.isOpening(d), want, JSON.stringify(d));
});

test('an amount far too large for a bill still gives figures, never NaN or Infinity', () => {
  assert.match(Money.money(1e308), /^₹1\d{308}\.00$/);
  assert.match(Money.money(-1e308), /^₹-1\d{308}\.00$/);
  assert.equal(Money.round2(1e308), 1e308);
  assert.match(Money.words(1e308), /^One Crore .* rupees only$/);
  assert.equal(Money.payWords({ paymentMethod: 'split', splitPayments: [{ method: 'cash', amount: 1e308 }] }).includes('NaN'), false);
  const figures = (o) => Object.values(o).filter((v) => typeof v === 'number');
  for (const type of ['include', 'exclude', 'na']) {
    const t = Money.totals([line(1, 1e308, type, 18)], { roundOff: true, roundTo: 1, discount: 5, discountIsPercent: true });
    for (const v of figures(t)) assert.ok(Number.isFinite(v), `${type}: ${JSON.stringify(t)}`);
    assert.doesNotMatch(Money.money(t.grandTotal), /NaN|Infinity/);
  }
});

// Exact decimal arithmetic in whole numbers: value = num / den rupees, rounded
// to the paisa with halves upward.
const exactPaise = (num, den) => (num * 200n + den) / (2n * den);

test('computed amounts that are exactly half a paisa go up, whatever the float noise', () => {
  const seen = [
    [0.05 * (3 * 485.90 - 5), 72.64], [267.40 * 7.5 / 100, 20.06], [23.45 / 10, 2.35], [20.15 / 10, 2.02],
    [1.70 * (1 + 5 / 100) * 5, 8.93], [2.38 * 100 / 112, 2.13], [1040.60 * 7.5 / 100, 78.05],
  ];
  for (const [v, want] of seen) assert.equal(Money.round2(v), want, String(v));

  const wrong = [];
  const check = (float, num, den, what) => {
    const want = Number(exactPaise(num, den)) / 100;
    if (Money.round2(float) !== want) wrong.push(`${what}: ${Money.round2(float)} not ${want}`);
  };
  const pcts = [[25n, 10n], [5n, 1n], [75n, 10n], [125n, 10n], [15n, 1n], [175n, 10n], [225n, 10n], [35n, 10n]];
  for (let paise = 1n; paise <= 250000n; paise += 7n) {
    const price = Number(paise) / 100;
    // Percentages of a price (discounts, tax on top).
    for (const [pn, pd] of pcts) check(price * (Number(pn) / Number(pd)) / 100, paise * pn, 100n * 100n * pd, `${pn}/${pd}% of ${price}`);
    // One unit of a cut strip.
    for (const units of [2n, 4n, 8n, 10n, 20n]) check(price / Number(units), paise, 100n * units, `${price} / ${units}`);
    // A price worked back out of one with GST inside.
    for (const slab of [5n, 12n, 18n, 28n]) check(price * 100 / (100 + Number(slab)), paise * 100n, 100n * (100n + slab), `${price} less ${slab}%`);
  }
  assert.deepEqual(wrong.slice(0, 10), []);
});
