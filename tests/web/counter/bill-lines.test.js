'use strict';
// Batches and lines: which batch sells first, what may be sold, lines added,
// merged, cut, taken back, schemes and free goods, and lines that need more
// than their batch holds.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

function shop(settings = {}, globals = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify({ stateCode: '27', ...settings }) });
  return load(['money.js', 'dates.js', 'settings.js', 'bill.js'], { localStorage: storage, ...globals });
}
// Months from this one, as a batch box stores them.
const month = (k, iso = false) => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth() + k, 1);
  const mm = String(at.getMonth() + 1).padStart(2, '0');
  return iso ? `${at.getFullYear()}-${mm}` : `${mm}/${String(at.getFullYear()).slice(2)}`;
};
const day = (k) => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth(), d.getDate() + k);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
};
const med = (batches, extra = {}, more = {}) => ({
  _id: 'm1', name: 'Mox 500', brand: 'Sun', unit: 'Strip', mrp: 150, purchasePrice: 90, gstType: 'include', gstRate: '5%',
  hsnCode: '3004', sku: 'MOX', ...more, extra: { unitsPerPack: 15, salt: ' Amoxycillin ', rack: 'R-3 ', batches, ...extra },
});
const batch = (no, exp, stock = 10, more = {}) => ({ batchNo: no, expiryDate: exp, stock, mrp: 150, cost: 90, ...more });

test('batch readers take every spelling', () => {
  const { Bill } = shop();
  const b = { batch: 'OLD1', exp: '05/29', qty: '7', purchaseRate: 40, mrp: 0 };
  const p = { mrp: 60, purchasePrice: 30, unitsPerPack: 10, quantity: 4, extra: {} };
  assert.deepEqual([Bill.batchNo(b), Bill.batchExp(b), Bill.batchQty(b), Bill.batchCost(b, p), Bill.batchMrp(b, p)],
    ['OLD1', '05/29', 7, 40, 60]);
  assert.deepEqual([Bill.batchExp({ expiry: '2029-01' }), Bill.batchQty({ stock: 0, qty: 5 }), Bill.batchCost({ cost: 0 }, p)],
    ['2029-01', 0, 30]);
  assert.deepEqual([Bill.perPack(p), Bill.stockOf(p), Bill.batchesOf({ extra: { batches: 'x' } }).length], [10, 4, 0]);
  assert.equal(Bill.stockOf(med([batch('a', '', 2.5), batch('b', '', 3)])), 5.5);
});

test('the batch that expires first, by month and never by the text stored', () => {
  const { Bill } = shop();
  const y = new Date().getFullYear() + 2;
  // Stored as 06/Y, 01/Y+1, next year's December as YYYY-MM, and one undated: all in stock.
  const june = batch('JUN', `06/${String(y).slice(2)}`);
  const jan = batch('JAN', `01/${String(y + 1).slice(2)}`);
  const dec = batch('DEC', `${y - 1}-12`);
  const none = batch('NONE', '');
  const p = med([none, jan, june, dec]);
  assert.equal(Bill.firstBatch(p).batchNo, 'DEC');
  assert.equal(Bill.firstBatch(med([none, jan, june])).batchNo, 'JUN');
  assert.equal(Bill.firstBatch(med([none, jan])).batchNo, 'JAN');
  assert.equal(Bill.firstBatch(med([none, batch('BAD', '13/99')])).batchNo, 'NONE');   // stored order among the undated

  // Expired and empty batches are skipped; with the block off an expired one is offered and warns.
  const old = batch('OLD', month(-1), 10);
  const empty = batch('EMPTY', month(1), 0);
  const soon = batch('SOON', month(2), 4);
  const q = med([old, empty, soon]);
  assert.deepEqual(plain(Bill.sellableBatches(q).map((b) => b.batchNo)), ['SOON']);
  assert.equal(Bill.firstBatch(q).batchNo, 'SOON');
  assert.equal(Bill.firstBatch(med([old, empty])), null);
  assert.deepEqual([Bill.isExpired(old), Bill.isExpired(batch('NOW', month(0))), Bill.isExpired(batch('X', 'soon'))],
    [true, false, false]);
  assert.deepEqual([Bill.expiringSoon(soon), Bill.expiringSoon(batch('L', month(4))), Bill.expiringSoon(old)], [true, false, false]);

  const loose = shop({ blockExpired: false }).Bill;
  assert.equal(loose.firstBatch(q).batchNo, 'OLD');
  const got = loose.add(q);
  assert.equal(got.warning, `Batch OLD expired ${month(-1)} — billed because the expiry block is switched off.`);
  assert.equal(got.line.batchNumber, 'OLD');

  const refused = Bill.add(q, { batch: old });
  assert.deepEqual(plain(refused), { error: `Batch OLD expired ${month(-1)} — it cannot be sold.` });
  assert.equal(Bill.state.lines.length, 0);
  assert.ok(Bill.add(q, { batch: old, back: true }).line, 'an expired strip may always come back');
});

test('a line as added: rates, units, taken from the medicine', () => {
  const { Bill } = shop();
  const p = med([batch('B1', '12/30', 8, { mrp: 150, cost: 90, sale: 140 })]);
  const { line, warning } = Bill.add(p, { qty: 2 });
  assert.equal(warning, null);
  const want = {
    productId: 'm1', productName: 'Mox 500', price: 140, costPrice: 90, mrp: 150, qty: 2, disc: 0, discPct: 0, freeQty: 0,
    gstType: 'include', gstRate: '5%', rateType: 'sale', typeSet: false, priceSet: false, freeSet: false, gstSet: false,
    unit: 'Strip', hsnCode: '3004', sku: 'MOX', mfr: 'Sun', salt: 'Amoxycillin', rack: 'R-3', batchNumber: 'B1',
    expiryDate: '12/30', loose: false, back: false, unitsPerPack: 15, _stock: 8, _retail: 140,
  };
  for (const [k, v] of Object.entries(want)) assert.deepEqual(line[k], v, k);
  assert.equal(line._batch, p.extra.batches[0]);

  const cut = Bill.add(p, { loose: true, qty: 3 }).line;
  assert.deepEqual([cut.price, cut.costPrice, cut.mrp, cut.unit, cut._retail], [9.33, 6, 10, 'Tab', 9.33]);

  // No batch at all: billed from the medicine, its whole stock the limit.
  const bare = Bill.add({ _id: 'c', name: 'Cotton', mrp: 0, purchasePrice: 20, quantity: 6, sellingPrice: 30 }).line;
  assert.deepEqual([bare.price, bare.mrp, bare.gstType, bare.gstRate, bare.unit, bare.batchNumber, bare._stock, bare.unitsPerPack],
    [30, null, 'na', null, 'Pcs', '', 6, null]);
  assert.deepEqual(plain(Bill.add(bare._product, { loose: true })),
    { error: 'This medicine has no strip size saved, so single tablets cannot be priced.' });
});

test('the same medicine twice is one line; a return, another unit or batch is not', () => {
  const { Bill } = shop();
  const b1 = batch('B1', '12/30', 50);
  const b2 = batch('B2', '11/30', 50);
  const p = med([b1, b2], { scheme: { buy: 10, free: 1 } });
  const first = Bill.add(p, { batch: b1, qty: 9 }).line;
  Bill.setDiscPct(first, 10);
  const again = Bill.add(p, { batch: b1 }).line;
  assert.equal(again, first);
  assert.deepEqual([first.qty, first.disc, first.freeQty], [10, 150, 1]);   // the tenth strip earns the free one
  Bill.add(p, { batch: b1, back: true });
  Bill.add(p, { batch: b1, loose: true });
  Bill.add(p);                                                                 // the first batch is B2
  Bill.add({ ...p, _id: 'other' }, { batch: b1 });
  assert.deepEqual(plain(Bill.state.lines.map((l) => [l.productId, l.batchNumber, l.loose, l.back, l.qty])), [
    ['m1', 'B1', false, false, 10], ['m1', 'B1', false, true, 1], ['m1', 'B1', true, false, 1],
    ['m1', 'B2', false, false, 1], ['other', 'B1', false, false, 1]]);

  // Two batches without numbers are told apart by their expiry.
  const { Bill: B } = shop();
  const u1 = batch('', '10/30', 5);
  const u2 = batch('', '12/30', 5);
  const q = med([u1, u2]);
  B.add(q, { batch: u1 });
  B.add(q, { batch: u2 });
  B.add(q, { batch: u1 });
  assert.deepEqual(plain(B.state.lines.map((l) => [l.expiryDate, l.qty])), [['10/30', 2], ['12/30', 1]]);

  // Medicines with no id yet (off the national list, just made) are the same only as one record.
  const { Bill: N } = shop();
  const alpha = { name: 'Alpha', mrp: 10, quantity: 5 };
  const beta = { name: 'Beta', mrp: 12, quantity: 5 };
  N.add(alpha);
  N.add(beta);
  N.add(alpha);
  N.add({ id: '', name: 'Gamma', mrp: 5, quantity: 5 });
  assert.deepEqual(plain(N.state.lines.map((l) => [l.productName, l.qty])), [['Alpha', 2], ['Beta', 1], ['Gamma', 1]]);
});

test('schemes: slabs, cut and returned lines, a typed free quantity, the last day', () => {
  const cases = [
    // [scheme, options, qty typed, free]
    [{ buy: 10, free: 1 }, {}, 10, 1],
    [{ buy: 10, free: 1 }, {}, 25, 2],
    [{ buy: 10, free: 1 }, {}, 9, 0],
    [{ buy: 12, free: 3 }, {}, 24, 6],
    [{ buy: 10, free: 1 }, { loose: true }, 30, 0],
    [{ buy: 10, free: 1 }, { back: true }, 20, 0],
    [{ buy: 10, free: 1, till: day(-1) }, {}, 10, 0],
    [{ buy: 10, free: 1, till: day(0) + 'T23:00' }, {}, 10, 1],
    [{ buy: 10, free: 0 }, {}, 10, 0],
  ];
  for (const [scheme, opts, qty, free] of cases) {
    const { Bill } = shop();
    const line = Bill.add(med([batch('B', '12/30', 100)], { scheme }), opts).line;
    Bill.setQty(line, String(qty));
    assert.equal(line.freeQty, free, JSON.stringify([scheme, opts, qty]));
  }
  const { Bill } = shop();
  const p = med([batch('B', '12/30', 100)], { scheme: { buy: 10, free: 1, till: '' } });
  assert.deepEqual(plain(Bill.schemeOf(p)), { buy: 10, free: 1, till: '', label: '10+1' });
  assert.equal(Bill.schemeOf(med([], { scheme: null })), null);
  const line = Bill.add(p, { qty: 10 }).line;
  Bill.setFree(line, '3');
  Bill.setQty(line, '25');
  assert.equal(line.freeQty, 3);
  // Turned into a return the scheme's strip goes back; turned again it comes back.
  const other = Bill.add({ ...p, _id: 'p2' }, { qty: 10 }).line;
  Bill.turn(other);
  assert.deepEqual([other.back, other.freeQty], [true, 0]);
  Bill.turn(other);
  assert.equal(other.freeQty, 1);
});

test('typing the quantity: zero keeps a line of free goods, drops any other; pack and cut boxes', () => {
  const { Bill } = shop();
  const p = med([batch('B', '12/30', 100)]);
  const free = Bill.add(p).line;
  Bill.setFree(free, 1);
  Bill.setDiscPct(free, 10);
  Bill.setQty(free, '0');
  assert.deepEqual([Bill.state.lines.includes(free), free.qty, free.disc], [true, 0, 0]);
  const plainLine = Bill.add({ ...p, _id: 'p2' }).line;
  Bill.setQty(plainLine, 'abc');
  assert.equal(Bill.state.lines.includes(plainLine), false);

  const steps = [
    // [packs box, cut box, qty, cut line]
    ['2', '3', 33, true],
    ['2', '0', 2, false],
    ['0', '', 0, false],
    ['', '7', 7, true],
    ['1', '15', 30, true],
  ];
  const line = Bill.add({ ...p, _id: 'p3' }).line;
  for (const [P, L, qty, loose] of steps) {
    Bill.setPackLoose(line, P, L);
    assert.deepEqual([line.qty, line.loose, Bill.state.lines.includes(line)], [qty, loose, true], JSON.stringify([P, L]));
  }
  assert.deepEqual(plain(Bill.packLoose(line)), { pack: 2, loose: 0, pp: 15 });
  Bill.setQty(line, '33');
  assert.deepEqual(plain(Bill.packLoose(line)), { pack: 2, loose: 3, pp: 15 });
  Bill.setPackLoose(line, '', '');
  assert.equal(line.qty, 33);
  Bill.setPackLoose(line, '0', '0');
  assert.equal(Bill.state.lines.includes(line), false);

  // Without a strip size the boxes are the quantity itself.
  const bottle = Bill.add({ _id: 'b', name: 'Syrup', mrp: 80, quantity: 9 }).line;
  Bill.setPackLoose(bottle, '3', '');
  assert.deepEqual([bottle.qty, plain(Bill.packLoose(bottle))], [3, { pack: 3, loose: 0, pp: 0 }]);
});

test('a strip cut to tablets and back is priced from the batch again', () => {
  const { Bill } = shop();
  const p = med([batch('B', '12/30', 100, { mrp: 150, cost: 90 })], { scheme: { buy: 10, free: 1 } });
  const rupees = Bill.add(p, { qty: 1 }).line;
  Bill.set(rupees, 'disc', 5);
  assert.equal(Bill.setLoose(rupees, true), true);
  assert.deepEqual([rupees.qty, rupees.price, rupees.costPrice, rupees.mrp, rupees.unit, rupees.disc], [1, 10, 6, 10, 'Tab', 0]);
  assert.equal(Bill.setLoose(rupees, true), false);

  const pct = Bill.add({ ...p, _id: 'p2' }, { qty: 10 }).line;
  Bill.setDiscPct(pct, 10);
  Bill.set(pct, 'price', 120);                               // typed by hand
  Bill.setLoose(pct, true);
  assert.deepEqual([pct.price, pct.discPct, pct.disc, pct.freeQty], [10, 10, 10, 0]);
  Bill.setLoose(pct, false);
  assert.deepEqual([pct.price, pct.mrp, pct.unit, pct.disc, pct.freeQty], [150, 150, 'Strip', 150, 1]);
  assert.equal(Bill.setLoose({ ...pct, unitsPerPack: null, _product: { extra: {} } }, true), null);

  // A line set to MRP by hand is cut at the MRP, not at the shop's own rate.
  const atMrp = Bill.add(med([batch('S', '12/30', 100, { sale: 135 })]), { qty: 1 }).line;
  assert.equal(atMrp.price, 135);
  Bill.setLineType(atMrp, 'mrp');
  Bill.setLoose(atMrp, true);
  assert.deepEqual([atMrp.price, atMrp.rateType, atMrp._retail], [10, 'mrp', 9]);
});

test('lines needing more than their batch holds', () => {
  const { Bill } = shop();
  const p = med([batch('B', '12/30', 10)], { scheme: { buy: 10, free: 1 } });
  const scheme = Bill.add(p, { qty: 10 }).line;               // 10 + 1 free against 10
  const cut = Bill.add({ ...med([batch('C', '12/30', 2)]), _id: 'p2' }, { loose: true, qty: 31 }).line;   // 2.07 packs
  const fits = Bill.add({ ...med([batch('D', '12/30', 2)]), _id: 'p3' }, { loose: true, qty: 30 }).line;
  const back = Bill.add({ ...med([batch('E', '12/30', 0.5)]), _id: 'p4' }, { qty: 5, back: true }).line;
  assert.deepEqual(plain(Bill.oversold().map((l) => l.productId)), ['m1', 'p2']);
  Bill.setFree(scheme, 0);
  assert.deepEqual(plain(Bill.oversold().map((l) => l.productId)), ['p2']);
  assert.ok(fits && back && cut);
});

test('stock said the way a chemist counts it', () => {
  const { Bill } = shop();
  const unit = (pp, u, cutWord) => ({ unit: u, extra: { unitsPerPack: pp, looseUnit: cutWord } });
  const cases = [
    [unit(16, 'Strip'), 0.875, '14 Tab'],
    [unit(10, 'Strip'), 2.5, '2 Strip 5 Tab'],
    [unit(10, 'Strip', 'Cap'), -1.5, '-1 Strip 5 Cap'],
    [unit(15, 'Strip'), 2.99999, '3 Strip'],
    [unit(15, 'Strip'), 0, '0 Strip'],
    [unit(0, ''), 12.5, '12.5 Pcs'],
    [unit(1, 'Bottle'), 3, '3 Bottle'],
  ];
  for (const [p, n, want] of cases) assert.equal(Bill.stockWords(p, n), want, JSON.stringify([p, n]));
  assert.equal(Bill.stockWords(med([batch('a', '', 1.2), batch('b', '', 1)])), '2 Strip 3 Tab');
});

test('listeners hear every change; a missing line is ignored', () => {
  const errors = [];
  const { Bill } = shop({}, { console: { ...console, error: (e) => errors.push(e) } });
  const heard = [];
  Bill.onChange((why) => heard.push(why));
  Bill.onChange(() => { throw new Error('a broken screen'); });
  const line = Bill.add(med([batch('B', '12/30', 5)])).line;
  Bill.changed('quiet');
  for (const op of [Bill.setQty, Bill.setFree, Bill.turn, Bill.setDiscPct, Bill.applyScheme]) op(null, 1);
  assert.equal(Bill.set(line, '__proto__', 1), false);
  assert.equal(Bill.set(line, 'qty', '4'), true);
  Bill.remove(line);
  Bill.remove(line);
  assert.deepEqual(heard, ['line', 'quiet', 'line', 'line']);
  assert.equal(errors.length, 4);
});

test('after a sign-out no bill of the last shop is left, in any tab', () => {
  const { Bill } = shop();
  Bill.add(med([batch('A1', month(6))]), { qty: 2 });
  Bill.state.customerName = 'Ravi';
  Bill.state.staffName = 'Meena';
  Bill.openTab();
  Bill.add(med([batch('A1', month(6))]), { qty: 1 });
  assert.equal(Bill.tabList().length, 2);
  Bill.forget();
  assert.equal(Bill.tabList().length, 1);
  assert.equal(Bill.state.lines.length, 0);
  assert.equal(Bill.state.customerName, '');
  assert.ok(!Bill.state.staffName, 'not even who was at the counter');
  assert.equal(Bill.hasWork(), false);
});
