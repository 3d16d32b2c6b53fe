'use strict';
// What a line is charged: price types, the party's deal, trade levels and their
// formulas, re-pricing, and the GST a line is taxed and filed with.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

const noTimers = { setTimeout: () => 0, clearTimeout: () => {} };
function shop(settings = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify({ stateCode: '27', ...settings }) });
  return load(['money.js', 'dates.js', 'settings.js', 'bill.js'], { localStorage: storage, ...noTimers });
}
const strip = (extra = {}, batch = {}) => ({
  _id: 'm', name: 'Strip 5%', mrp: 120, gstType: 'include', gstRate: '5%', unit: 'Strip',
  extra: { unitsPerPack: 15, batches: [{ batchNo: 'B1', expiryDate: '12/30', stock: 50, mrp: 120, ...batch }], ...extra },
});
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);

test('the retail rate: the shop\'s own price first, then the printed MRP', () => {
  const { Bill } = shop();
  const cases = [
    [{ sale: 55, mrp: 60 }, { sellingPrice: 58 }, 55],
    [{ mrp: 60 }, { sellingPrice: 0, mrp: 70 }, 60],
    [{ saleRate: 50, mrp: 60 }, {}, 50],
    [{ sale: 0, mrp: 0 }, { sellingPrice: 58, mrp: 60 }, 58],
    [null, { mrp: 70 }, 70],
  ];
  for (const [b, p, want] of cases) assert.equal(Bill.batchRate(b, p), want, JSON.stringify([b, p]));
});

test('trade levels by the shop\'s rule; a typed rate wins and a 0 hides nothing', () => {
  const cases = [
    // [settings, batch, medicine extra, level, rate]
    [{ wholesaleRule: 'discount', wholesaleOff: 20 }, {}, {}, 'ptr', 91.43],            // 120 × 0.8 / 1.05
    [{ wholesaleRule: 'discount', wholesaleOff: 20, tradeExGst: false }, {}, {}, 'ptr', 96],
    [{ wholesaleRule: 'discount', wholesaleOff: 20 }, { wholesale: 90 }, {}, 'ptr', 90],
    [{ wholesaleRule: 'discount', wholesaleOff: 100 }, {}, {}, 'ptr', 114.29],          // off out of range: the MRP rule
    [{}, { wholesale: 0, ptr: 87 }, {}, 'ptr', 87],
    [{}, {}, { wholesalePrice: 0, wholesaleRate: 88 }, 'ptr', 88],
    [{ wholesaleRule: 'margin', wholesaleUp: 10 }, { cost: 50 }, {}, 'ptr', 55],
    [{ wholesaleRule: 'margin', wholesaleUp: 0 }, { purchaseRate: 50 }, {}, 'ptr', 50],    // selling at cost is honoured
    [{ wholesaleRule: 'margin', wholesaleUp: 10 }, {}, {}, 'ptr', 114.29],              // no cost: the retail rate, never 0
    [{}, {}, {}, 'pts', 114.29],
    [{}, { pts: 80 }, {}, 'pts', 80],
    [{}, {}, {}, 'disp', 114.29],
    [{ tradeExGst: false }, {}, {}, 'disp', 120],
    [{}, { disp: 100 }, {}, 'disp', 100],
    [{}, {}, {}, 'mrp', 120],
    [{ gstEnabled: false }, {}, {}, 'ptr', 120],
  ];
  for (const [settings, batch, extra, level, want] of cases) {
    const { Bill, Money } = shop({ bizType: 'wholesale', ...settings });
    const p = strip(extra, batch);
    assert.equal(Money.round2(Bill.rateFor(p.extra.batches[0], p, level)), want, JSON.stringify([settings, batch, extra, level]));
  }
});

test('the bill type: chosen, from the party\'s deal, or the counter\'s trade', () => {
  const cases = [
    [{}, {}, 'sale'],
    [{ bizType: 'wholesale' }, {}, 'ptr'],
    [{ bizType: 'both' }, { mode: 'wholesale' }, 'ptr'],
    [{ bizType: 'both' }, { mode: '' }, 'sale'],
    [{ bizType: 'wholesale' }, { rateRule: { kind: 'mrp', pct: 5 } }, 'sale'],
    [{}, { rateRule: { kind: 'pts' } }, 'pts'],
    [{}, { rateRule: { kind: 'discount', pct: 10 } }, 'party'],
    [{}, { rateRule: { kind: 'bogus', pct: 10 } }, 'sale'],
    [{ bizType: 'wholesale' }, { priceType: 'disp', rateRule: { kind: 'margin', pct: 8 } }, 'disp'],
  ];
  for (const [settings, state, want] of cases) {
    const { Bill } = shop(settings);
    Object.assign(Bill.state, state);
    assert.equal(Bill.billType(), want, JSON.stringify([settings, state]));
  }
});

test('a party\'s deal: read, said in words, and priced', () => {
  const { Bill } = shop();
  const words = [
    [{ kind: 'discount', pct: 12 }, 'MRP less 12%'], [{ kind: 'discount', pct: 0 }, 'MRP'],
    [{ kind: 'discount', pct: 150 }, 'MRP'], [{ kind: 'margin', pct: 8.5 }, 'cost plus 8.5%'],
    [{ kind: 'ptr', pct: 3 }, 'PTR'], [{ kind: 'mrp' }, 'MRP'], [{ kind: 'x' }, ''], [null, ''],
  ];
  for (const [deal, want] of words) assert.equal(Bill.rateRuleWords(deal), want, JSON.stringify(deal));
  assert.deepEqual(plain(Bill.rateRuleOf({ kind: 'discount', pct: 150 })), { kind: 'discount', pct: 0 });
  assert.equal(Bill.rateRuleOf('discount'), null);

  const p = { _id: 'p', name: 'P', gstType: 'include', gstRate: '12%', mrp: 100 };
  const cases = [
    [{ kind: 'discount', pct: 12 }, {}, 88, 'include'],
    [{ kind: 'margin', pct: 8 }, { purchasePrice: 50 }, 54, 'exclude'],
    [{ kind: 'margin', pct: 8 }, {}, 100 / 1.12, 'exclude'],
    [{ kind: 'ptr', pct: 0 }, {}, 100 / 1.12, 'exclude'],
    [null, {}, 100, 'include'],
  ];
  for (const [deal, more, rate, type] of cases) {
    Bill.setRateRule(deal);
    const med = { ...p, ...more };
    near(Bill.rateFor(null, med), rate, JSON.stringify(deal));
    assert.equal(Bill.gstTypeFor(med, Bill.billType()), type, JSON.stringify(deal));
  }
  assert.equal(Bill.partyRate(null, p), null);
});

test('re-pricing: a deal, a trade switch, a changed setting; a typed rate never moves', () => {
  const { Bill, Settings } = shop({ bizType: 'both', wholesaleRule: 'discount', wholesaleOff: 20 });
  const p = strip();
  const cut = Bill.add(p, { loose: true }).line;
  const pct = Bill.add({ ...p, _id: 'p2' }).line;
  const rupees = Bill.add({ ...p, _id: 'p3' }).line;
  const typed = Bill.add({ ...p, _id: 'p4' }).line;
  Bill.setDiscPct(pct, 10);
  Bill.set(rupees, 'disc', 5);
  Bill.set(typed, 'price', 99);
  assert.deepEqual([cut.price, pct.disc], [8, 12]);

  assert.equal(Bill.setMode('wholesale'), 3);
  assert.deepEqual([cut.price, cut.gstType, cut.rateType], [6.1, 'exclude', 'ptr']);   // 91.43 / 15
  assert.deepEqual([pct.price, pct.disc, rupees.disc, typed.price], [91.43, 9.14, 5, 99]);
  assert.equal(Bill.setMode('wholesale'), 0);

  // A deal named on the card clears a bill type chosen before and re-prices.
  assert.deepEqual(plain(Bill.setPriceType('mrp')), { count: 3, type: 'mrp' });
  assert.equal(pct.price, 120);
  assert.equal(Bill.setRateRule({ kind: 'discount', pct: 10 }), 3);
  assert.deepEqual([Bill.state.priceType, pct.price, pct.rateType, typed.price], ['', 108, 'party', 99]);
  assert.deepEqual(plain(Bill.setPriceType('party')), { count: 0, type: 'party' });
  assert.deepEqual(plain(Bill.setPriceType('nonsense')), { count: 0, type: 'party' });
  assert.equal(Bill.state.priceType, '');

  // A line's own type stays through a bill-wide change.
  assert.equal(Bill.setLineType(pct, 'pts'), true);
  assert.equal(Bill.setLineType(pct, 'party-less'), false);
  Bill.setRateRule(null);
  assert.deepEqual([pct.rateType, pct.price], ['pts', 91.43]);

  // The counter's trade changed in Settings under the open bill.
  Bill.setRateRule(null);
  Settings.set('bizType', 'retail');
  assert.equal(Bill.syncMode(), 2);                   // the PTS line keeps its own type and rate
  assert.deepEqual([cut.price, rupees.price, rupees.rateType, Bill.state.pricedAs], [8, 120, 'sale', 'retail']);
  assert.equal(Bill.syncMode(), 0);
});

test('cost, MRP and margin warnings', () => {
  const { Bill } = shop({ gstin: '27AABCN1234F1Z5' });
  const p = { _id: 'p', name: 'P', mrp: 100, gstType: 'include', gstRate: '12%', purchasePrice: 70,
    extra: { batches: [{ batchNo: 'A', expiryDate: '12/30', stock: 5, mrp: 100, cost: 70 }] } };
  near(Bill.marginPct(p), (100 / 1.12 - 70) / (100 / 1.12) * 100, 'claims GST');           // 21.6%
  const noClaim = shop({ gstin: '' }).Bill;
  near(noClaim.marginPct(p), 30, 'no claim');
  assert.equal(Bill.marginPct({ ...p, purchasePrice: 0, extra: {} }), null);

  assert.deepEqual([Bill.unitCost(p, { cost: 0 }), Bill.unitCost({}, null), Bill.unitCost(p, { purchaseRate: 60 })], [70, null, 60]);
  assert.equal(Bill.underCost(p), false);
  assert.equal(Bill.underCost({ ...p, purchasePrice: 120 }, { mrp: 100, cost: 120 }), true);
  assert.deepEqual(plain(Bill.shelfRate({ mrp: 100 }, { sellingPrice: 0 })), { rate: 100, own: false });
  assert.deepEqual(plain(Bill.shelfRate({ sale: 90, mrp: 100 }, {})), { rate: 90, own: true });

  const overs = [
    [{ sale: 60.004, mrp: 60 }, false], [{ sale: 60.01, mrp: 60 }, true], [{ mrp: 60 }, false],
  ];
  for (const [b, want] of overs) assert.equal(Bill.overMrp(b, {}), want, JSON.stringify(b));

  const line = (price, gstType, rateType, gstSet = false) =>
    ({ price, mrp: 45, gstType, gstRate: '5%', rateType, gstSet, costPrice: 44 });
  const lines = [
    [line(47, 'include', 'sale'), true], [line(43, 'exclude', 'ptr'), true], [line(45.004, 'include', 'sale'), false],
    [line(45, 'exclude', 'sale'), false],              // the MRP rule files it "include": 45 inside
    [line(43, 'exclude', 'sale', true), true],
  ];
  for (const [l, want] of lines) assert.equal(Bill.lineOverMrp(l), want, JSON.stringify(l));
  assert.equal(Bill.belowCost(line(43, 'include', 'sale')), true);
  assert.equal(shop({ wholesaleWarnCost: false }).Bill.belowCost(line(43, 'include', 'sale')), false);
});

test('formulas fill a batch\'s trade boxes', () => {
  const { Bill } = shop({ bizType: 'wholesale' });
  const cases = [
    [{ on: 'mrpx', pct: 20 }, 91.43], [{ on: 'mrp', pct: 20 }, 96], [{ on: 'ptr', pct: 10 }, 82.29],
    [{ on: 'cost', pct: 10 }, 88], [{ on: 'mrp', pct: 100 }, 120], [{ on: 'what', pct: 10 }, 0], [null, 0],
  ];
  for (const [f, want] of cases) assert.equal(Bill.computeLevel(f, 120, 80, '5%', 91.43), want, JSON.stringify(f));

  const p = { gstRate: '5%', extra: { rateFormula: { disp: { on: 'mrp', pct: 10 } } } };
  assert.deepEqual(plain(Bill.levelsFromFormula(p, 120, 80)), { ptr: 91.43, pts: 82.29, disp: 108 });
  assert.deepEqual(plain(shop({ wholesaleRule: 'margin', wholesaleUp: 12 }).Bill.shopFormula()),
    { ptr: { on: 'cost', pct: 12 }, pts: { on: 'ptr', pct: 10 }, disp: null });
  assert.deepEqual(plain(shop({ ptrOn: 'mrp', ptrPct: 25, dispOn: 'mrpx', dispPct: 5 }).Bill.shopFormula()),
    { ptr: { on: 'mrp', pct: 25 }, pts: { on: 'ptr', pct: 10 }, disp: { on: 'mrpx', pct: 5 } });

  assert.deepEqual(plain(Bill.offMrp(96, 120)), { pct: 20, amt: 24, incl: 96 });
  const ex = Bill.offMrp(91.43, 120, true, '5%');
  near(ex.incl, 96.0015, 'incl');
  assert.deepEqual([ex.pct, ex.amt], [20, 24]);
  assert.equal(Bill.offMrp(0, 120), null);
});

test('the GST a line is filed with', () => {
  const line = (o) => ({ price: 45, mrp: 45, gstType: 'exclude', gstRate: '5%', rateType: 'sale', ...o });
  const cases = [
    // [settings, bill, line, type]
    [{}, {}, line(), 'include'],                                  // 47.25 would pass 45.005
    [{}, {}, line({ price: 42 }), 'exclude'],                     // 44.10
    [{}, {}, line({ rateType: 'ptr' }), 'exclude'],
    [{}, {}, line({ rateType: '', gstSet: true }), 'exclude'],
    [{}, {}, line({ mrp: null }), 'exclude'],
    [{}, { gstExtra: true }, line({ gstType: 'include', price: 50 }), 'exclude'],
    [{}, { gstExtra: true }, line({ gstType: 'na', gstRate: '0%' }), 'na'],
    [{}, { noGst: true }, line({ gstType: 'include' }), 'na'],
    [{ gstEnabled: false }, {}, line({ gstType: 'include' }), 'na'],
    [{ gstScheme: 'composition' }, {}, line({ gstType: 'include' }), 'na'],
    [{}, {}, line({ gstType: '' }), 'na'],
  ];
  for (const [settings, state, l, want] of cases) {
    const { Bill } = shop(settings);
    Object.assign(Bill.state, state);
    assert.equal(Bill.effType(l), want, JSON.stringify([settings, state, l]));
  }
});

test('the bill\'s tax word; a shop that may not collect GST is always without it', () => {
  const { Bill } = shop();
  const p = { _id: 'p', name: 'P', mrp: 112, gstType: 'include', gstRate: '12%', quantity: 5 };
  Bill.add(p);
  assert.equal(Bill.setNoGst(true), true);
  assert.deepEqual([Bill.gstMode(), Bill.totals().tax, Bill.totals().grandTotal], ['none', 0, 112]);
  Bill.state.lines[0].gstRate = '';                   // as a line filed without GST comes back
  assert.equal(Bill.setGstMode('extra'), 'extra');
  const l = Bill.state.lines[0];
  assert.deepEqual([l.gstRate, l.gstType, l.price], ['12%', 'include', 112]);
  near(Bill.totals().tax, 13.44, 'on top');
  assert.equal(Bill.setGstMode('bogus'), '');
  near(Bill.totals().tax, 12, 'inside');

  const comp = shop({ gstScheme: 'composition' }).Bill;
  assert.equal(comp.state.noGst, true);
  assert.equal(comp.setGstMode('extra'), 'none');
  assert.equal(comp.setNoGst(false), true);

  // Switching GST off in Settings files every line "na"; on again, each line's own type, prices untouched.
  const page = shop();
  page.Bill.add(p);
  page.Settings.set('gstEnabled', false);
  assert.equal(page.Bill.invoiceLines()[0].gstType, 'na');
  assert.equal(page.Bill.invoice().gstMode, '');
  page.Settings.set('gstEnabled', true);
  assert.deepEqual([page.Bill.invoiceLines()[0].gstType, page.Bill.state.lines[0].price], ['include', 112]);
});

test('a line\'s GST set by hand', () => {
  const { Bill } = shop();
  const l = Bill.add({ _id: 'p', name: 'P', mrp: 100, gstType: 'exclude', gstRate: '5%', quantity: 5 }).line;
  const steps = [
    [['18'], '18%', 'exclude'], [['0'], '0%', 'include'], [[undefined, 'na'], '0%', 'include'],
    [[''], '', 'na'], [['5%', 'exclude'], '5%', 'exclude'],
  ];
  for (const [args, rate, type] of steps) {
    assert.equal(Bill.setLineGst(l, ...args), true);
    assert.deepEqual([l.gstRate, l.gstType, l.gstSet], [rate, type, true], JSON.stringify(args));
  }
  assert.equal(Bill.setLineGst(null, '5'), false);
});

test('the Rate box shows the rate before GST and turns a typed one into the price', () => {
  const { Bill } = shop();
  const l = Bill.add({ _id: 'p', name: 'P', mrp: 45, gstType: 'include', gstRate: '5%', quantity: 500 }).line;
  near(Bill.rateShown(l), 45 / 1.05, 'shown');
  assert.equal(Bill.rateText(l), '42.86');
  Bill.setRateShown(l, '42.86', Bill.rateText(l));       // Enter walking past
  assert.deepEqual([l.price, l.priceSet], [45, true]);
  Bill.setRateShown(l, '40');
  assert.equal(l.price, 42);

  const x = Bill.add({ _id: 'q', name: 'Q', mrp: 100, gstType: 'exclude', gstRate: '5%', quantity: 9 }).line;
  Bill.set(x, 'price', 50);
  assert.equal(Bill.rateText(x), '50');
  Bill.setRateShown(x, '40');
  assert.equal(x.price, 40);
  // An emptied box leaves the price; only a typed 0 bills the line free.
  for (const emptied of ['', '  ']) {
    Bill.setRateShown(x, emptied, Bill.rateText(x));
    assert.equal(Bill.set(x, 'price', emptied), false);
    assert.equal(x.price, 40, JSON.stringify(emptied));
  }
  Bill.setRateShown(x, '0', Bill.rateText(x));
  assert.equal(x.price, 0);
  // Worked back from a price with GST inside, to the paisa.
  const z = Bill.add({ _id: 'z', name: 'Z', mrp: 2.38, gstType: 'include', gstRate: '12%', quantity: 9 }).line;
  assert.equal(Bill.rateText(z), '2.13');

  const { Bill: B2 } = shop({ roundOff: false });
  const y = B2.add({ _id: 'r', name: 'R', mrp: 20, gstType: 'include', gstRate: '18%', quantity: 500 }).line;
  B2.setRateShown(y, '10.01');
  assert.equal(y.price, 11.8118);
  B2.setQty(y, '100');
  const t = B2.invoice();
  assert.deepEqual([t.grandTotal, t.subtotal], [1181.18, 1001]);
});

test('loyalty points come off through the bill discount, capped at the bill', () => {
  const cases = [[{}, 50, 50, 50], [{ loyaltyValue: 0 }, 50, 50, 50], [{ loyaltyValue: 2 }, 30, 60, 40], [{}, 'x', 0, 100]];
  for (const [settings, points, off, total] of cases) {
    const { Bill } = shop(settings);
    Bill.add({ _id: 'p', name: 'P', mrp: 100, gstType: 'include', gstRate: '5%', quantity: 5 });
    Bill.state.pointsUsed = points;
    const t = Bill.totals();
    assert.deepEqual([t.discount, t.grandTotal], [Math.min(off, 100), total], JSON.stringify([settings, points]));
  }
});

test('an inter-state retail bill is filed with the buyer\'s state as its place of supply, and as IGST', () => {
  const cases = [
    [{ interState: true }, { buyerState: '29' }, '29', true],
    [{ interState: true }, { buyerState: '' }, undefined, true],
    [{}, { buyerState: '29' }, undefined, false],
  ];
  for (const [settings, party, pos, igst] of cases) {
    const { Bill } = shop(settings);
    Object.assign(Bill.state, { customerName: 'Ravi' }, party);
    Bill.add({ _id: 'r', name: 'R', mrp: 112, gstType: 'include', gstRate: '12%', quantity: 5 });
    const inv = Bill.invoice();
    assert.deepEqual([inv.placeOfSupply, inv.igst > 0], [pos, igst], JSON.stringify([settings, party]));
  }
});
