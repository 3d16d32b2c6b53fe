'use strict';
// A purchase line's money on both rate footings, its two units, a new line
// from a medicine, the trade levels from the formula, and a filed purchase
// read back into lines.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

function shop(settings = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify(settings) });
  return load(['settings.js', 'money.js', 'dates.js', 'bill.js', 'purchase.js'],
    { localStorage: storage, setTimeout: () => 0, clearTimeout: () => {} });
}
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);
const med = (more = {}) => ({ _id: 'm1', name: 'Azee 500', unit: 'Strip', mrp: 120, gstRate: '12%', purchasePrice: 100,
  extra: { unitsPerPack: 10, looseUnit: 'Tab', batches: [] }, ...more });

test('a line files its rate before GST, whichever way it was typed', () => {
  const cases = [
    // [rates with GST, rate typed, rupees off, unitPrice, discountAmount, total of 10]
    [true, 112, 11.2, 100, 10, 1008],
    [true, 100, 0, 89.285714, 0, 1000],
    [false, 100, 10, 100, 10, 1008],
  ];
  for (const [incl, rate, off, unitPrice, discountAmount, total] of cases) {
    const { Purchase } = shop();
    Purchase.state.rateIncl = incl;
    const line = Object.assign(Purchase.lineOf(med()), { rate, discFlat: off > 0, discAmt: off, qty: 10 });
    const item = Purchase.itemOf(line);
    assert.equal(item.unitPrice, unitPrice, `typed ${rate}`);
    assert.equal(item.discountAmount, discountAmount, `typed ${rate}`);
    near(item.total, total, `total of ${rate}`);
  }
});

test('a return row files a negative total, no free goods, and "no expiry" words file none', () => {
  const { Purchase } = shop();
  const line = Object.assign(Purchase.lineOf(med()), { qty: 2, free: 1, rate: 100, back: true, exp: 'NA' });
  const item = Purchase.itemOf(line);
  near(item.total, -224, 'total');
  assert.equal(item.free, 0);
  assert.equal(item.returned, true);
  for (const exp of ['NA', '--', 'nil', '—', '']) {
    assert.equal(Purchase.itemOf(Object.assign(line, { exp })).expiryDate, '', exp);
    assert.ok(Purchase.expReadable(exp), exp);
  }
  assert.equal(Purchase.itemOf(Object.assign(line, { exp: '0627' })).expiryDate, '06/27');
  assert.equal(Purchase.expReadable('soon'), false);
});

test('the bill date files the instant the local day begins', () => {
  const { Purchase } = shop();
  assert.equal(Purchase.billDateFiled('2026-04-10'), '2026-04-09T18:30:00.000Z');
});

test('a line counted in tablets is restated in strips once, and switching keeps the total', () => {
  const { Purchase, Money } = shop();
  const line = Object.assign(Purchase.lineOf(med()), { qty: 25, free: 0, rate: 2.5, unit: 'Tab', mrp: 12 });
  Purchase.normaliseUnits([line]);
  assert.deepEqual([line.qty, line.rate, line.mrp, line.unit], [2.5, 25, 120, 'Strip']);
  Purchase.normaliseUnits([line]);
  assert.deepEqual([line.qty, line.rate], [2.5, 25], 'restating twice changes nothing');

  const typed = Object.assign(Purchase.lineOf(med()), { qty: 3, free: 1, rate: 80, discFlat: true, discAmt: 5 });
  const before = Money.purchaseLine(Purchase.rowMoney(typed)).total;
  assert.equal(Purchase.switchUnit(typed, 'Tab'), true);
  assert.deepEqual([typed.qty, typed.free, typed.rate, typed.discAmt], [30, 10, 8, 0.5]);
  near(Money.purchaseLine(Purchase.rowMoney(typed)).total, before, 'the rupees off move with the rate');
  assert.equal(Purchase.switchUnit(typed, 'Tab'), false, 'the unit it already has');
  assert.deepEqual(plain(Purchase.inOwnUnit(typed)), { qty: 3, free: 1, rate: 80 });
});

test('units set by hand stand over the medicine\'s; a unit that cannot be cut loses its pack size', () => {
  const { Purchase } = shop();
  const cases = [
    // [medicine extra, units set by hand, [unit, per, loose], what changes]
    [{ unitsPerPack: 10, looseUnit: 'Tab' }, { unit: 'Strip', per: 15, loose: 'Tab', mfr: 'Cipla' }, ['Strip', 15, 'Tab'], ['per', 'mfr']],
    [{ unitsPerPack: 10, looseUnit: 'Tab' }, { unit: 'Bottle', per: 15, loose: 'Tab', mfr: '' }, ['Bottle', 0, ''], ['unit', 'per']],
    [{ unitsPerPack: 10, looseUnit: 'Tab' }, { unit: 'Strip', per: 1, loose: '', mfr: '' }, ['Strip', 0, ''], ['per']],
    [{}, { unit: 'Box', per: 4.4, loose: '', mfr: '' }, ['Box', 4, 'Tab'], ['unit', 'per']],
  ];
  for (const [extra, hand, [unit, per, loose], changed] of cases) {
    const line = Purchase.lineOf(med({ unit: extra.unitsPerPack ? 'Strip' : '', brand: '', extra }));
    Purchase.setUnits(line, hand);
    const lu = Purchase.lineUnits(line);
    assert.deepEqual([lu.unit, lu.per, lu.loose], [unit, per, loose], JSON.stringify(hand));
    assert.deepEqual(Object.keys(lu.changed).filter((k) => lu.changed[k]), changed, JSON.stringify(hand));
  }
  const guessed = Purchase.lineOf(med({ extra: {} , unit: 'Strip', brand: '' }));
  guessed._units = { perGuess: 15, mfrGuess: 'Sun' };
  const lu = Purchase.lineUnits(guessed);
  assert.deepEqual([lu.per, lu.perGuess, lu.mfr, lu.mfrGuess], [0, 15, '', 'Sun'], 'a guess is shown, never written');
  assert.equal(Purchase.unitsOf(guessed.p, guessed).needs, true);
});

test('a new line starts at the last cost on the voucher\'s footing', () => {
  const cases = [
    // [shop claims GST, purchasePrice, rates with GST, rate]
    [false, 105, false, 100], [false, 105, true, 105],
    [true, 100, false, 100], [true, 100, true, 105],
  ];
  for (const [claims, purchasePrice, incl, rate] of cases) {
    const { Purchase } = shop(claims ? { gstScheme: 'regular' } : {});
    Purchase.state.rateIncl = incl;
    const line = Purchase.lineOf(med({ gstRate: '5%', purchasePrice, extra: { scheme: { buy: 10, free: 1 },
      batches: [{ batchNo: 'A', sale: 110, pts: 0 }, { batchNo: 'B', sale: 115, disp: 90 }] } }));
    assert.equal(line.rate, rate, JSON.stringify([claims, incl]));
    assert.deepEqual([line.qty, line.free, line.gstRate, line.sale, line.disp, line.dealBuy, line.dealFree],
      [1, 0, '5%', 115, 90, '10', '1']);
  }
});

test('trade levels come from the formula; a PTR typed by hand stays and leads PTS', () => {
  const { Purchase } = shop({ bizType: 'wholesale', wholesaleRule: 'mrp' });
  const line = Purchase.lineOf(med({ mrp: 112, extra: {} }));
  assert.deepEqual([line.ptr, line.pts, line.lvAuto.ptr], [80, 72, true], '112 less its GST less 20%, then less 10%');
  line.ptr = 90;
  line.lvAuto.ptr = false;
  Purchase.refill(line, 'ptr');
  assert.deepEqual([line.ptr, line.pts], [90, 81]);
  line.rate = 50;
  Purchase.refill(line);
  assert.equal(line.ptr, 90, 'the hand\'s PTR stays when the rate changes');
  const gone = Purchase.lineOf(med({ mrp: 112, extra: {} }));
  gone.mrp = 0;
  Purchase.refill(gone);
  assert.deepEqual([gone.ptr, gone.pts, gone.lvAuto.pts], [0, 0, false], 'a formula figure is emptied when none is given');
  const retail = shop().Purchase.lineOf(med({ mrp: 112, extra: {} }));
  assert.equal(retail.ptr, 0, 'a counter that does not sell to firms fills no levels');
});

test('a filed purchase reads back into lines', () => {
  const { Purchase } = shop();
  const shelf = [med(), med({ _id: 'm2', name: 'Dolo 650', gstRate: '5%' })];
  const purchase = {
    _id: 'p1', clientRef: 'ph-pur-1', vendorName: 'Mehta Pharma', billNo: 'A7', billDate: '2026-04-09T19:00:00.000Z',
    discount: 50, roundOff: 0.4, paidAmount: 100, grandTotal: 500, rateIncl: true,
    items: [
      { productId: 'm1', productName: 'Azee 500', qty: 55, free: 5, unitPrice: 100, discountAmount: 10, gstRate: '12%', batchNo: 'B1' },
      { productName: ' dolo 650 ', qty: 3, price: 20 },
      { productId: 'gone', productName: 'Old Syrup', qty: 1, unitPrice: 40, unit: 'Bottle' },
    ],
  };
  const read = Purchase.linesOf(purchase, shelf, true);
  assert.equal(read.thin, 2);
  const [a, b, c] = read.lines;
  assert.deepEqual([a.p._id, a.qty, a.free, a.rate, a.discAmt, a.discFlat], ['m1', 50, 5, 112, 11.2, true]);
  assert.deepEqual([b.p._id, b.rate, b.gstRate], ['m2', 21, '5%']);
  assert.deepEqual([c.p.name, c.p.unit, c.p._id], ['Old Syrup', 'Bottle', 'gone']);

  assert.deepEqual(plain(Purchase.load(null, shelf)), { error: 'Nothing to open' });
  assert.deepEqual(plain(Purchase.load(purchase, shelf)), { ok: true, thin: 2 });
  const s = Purchase.state;
  assert.deepEqual([s.editing, s.supplier, s.billDate, s.billDiscount, s.billDiscFlat, s.roundOff, s.paidMode, s.rateIncl],
    ['p1', 'Mehta Pharma', '2026-04-10', 50, true, true, 'part', true]);
  s.lines[0].qty = 99;
  assert.equal(s.was[0].qty, 50, 'typing never changes the lines as filed');
});

test('the voucher totals take only the bill discount of the chosen kind', () => {
  const { Purchase } = shop({ roundOff: false });
  const s = Purchase.state;
  s.lines.push(Object.assign(Purchase.lineOf(med({ gstRate: '', extra: {} })), { qty: 10, rate: 100 }));
  s.billDiscPct = 10;
  s.billDiscount = 50;
  assert.equal(Purchase.totals().payable, 950);
  s.billDiscFlat = false;
  assert.equal(Purchase.totals().payable, 900);
  near(Purchase.costOf(s.lines[0], Purchase.totals().costFactor), 90, 'the bill discount reaches the cost');
});

test('whether the shop claims GST back is one answer, read off the business record or Settings, and a ₹20 + 12% line is costed by it', () => {
  const gstin = '27AAPFU0939F1ZV';
  const cases = [
    // [where the GSTIN stands, claims, the unit's cost on the purchase screen and from a sheet's supplier bill]
    ['the business record only', { record: gstin }, true, 20],
    ['Settings only', { typed: gstin }, true, 20],
    ['both', { record: gstin, typed: gstin }, true, 20],
    ['neither', {}, false, 22.4],
  ];
  for (const [where, { record, typed }, claims, cost] of cases) {
    const storage = memoryStorage({
      ph_settings: JSON.stringify(typed ? { gstin: typed } : {}),
      ph_companies: JSON.stringify({ list: [{ id: 'c1', isPrimary: true, name: 'Asha Medicals', gstin: record || '' }], activeId: 'c1' }),
    });
    const page = load(['settings.js', 'companies.js', 'money.js', 'dates.js', 'bill.js', 'purchase.js', 'bulk.js'],
      { localStorage: storage, setTimeout: () => 0, clearTimeout: () => {} });
    assert.equal(page.Settings.claimsGst(), claims, where);
    assert.equal(page.Settings.tax().claims, claims, `${where}: the counter's and the reports' reading agrees`);
    const line = Object.assign(page.Purchase.lineOf(med()), { rate: 20, qty: 10, gstRate: '12%' });
    near(page.Purchase.costOf(line, 1), cost, `${where}: the purchase screen`);
    // The same line off a sheet filed as a supplier's bill, its Cost column either way.
    for (const [gstOnTop, written] of [[true, 20], [false, 22.4]]) {
      page.Bulk.bill = Object.assign(page.Bulk.blankBill(), { supplier: 'Shah Pharma', gstOnTop });
      near(page.Bulk.shelfCost({ purchasePrice: written, gstRate: 12 }), cost, `${where}: a sheet's Cost of ${written}`);
    }
  }
});
