'use strict';
// The pure parts of saving a purchase: the short-expiry rule, the payment
// legs and their one word, a medicine after a delivery's move, and the stock
// difference a correction writes.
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
const med = (batches, more = {}) => ({ _id: 'm1', name: 'Azee 500', unit: 'Strip', mrp: 120, gstRate: '0%', purchasePrice: 90,
  quantity: batches.reduce((s, b) => s + b.stock, 0), extra: { batches }, ...more });

test('short expiry counts whole months from the present one, returns and unreadable expiries aside', () => {
  const { Purchase } = shop();
  const now = new Date(2026, 7, 27, 11, 0);   // 27 August 2026
  const cases = [
    ['02/27', 6, true], ['03/27', 6, false], ['01/25', 6, true], ['08/26', 1, true],
    ['09/26', 0, false], ['soon', 6, false], ['', 6, false],
  ];
  for (const [exp, months, short] of cases) {
    const got = Purchase.shortLines([{ exp, qty: 1 }], months, now.getTime());
    assert.equal(got.length, short ? 1 : 0, `${exp || '(none)'} within ${months}`);
  }
  assert.equal(Purchase.shortLines([{ exp: '02/27', back: true }], 6, now.getTime()).length, 0, 'a return row is not stock coming in');
});

test('the legs of a payment and the one word the bill files', () => {
  const cases = [
    [{ paidMode: 'full', payMethod: 'split', splitCash: 400, splitRest: 'upi' }, 1000,
      [{ method: 'cash', amount: 400 }, { method: 'upi', amount: 600 }], 'split'],
    [{ paidMode: 'full', payMethod: 'cheque', payRef: '  004512 ' }, 250, [{ method: 'bank', amount: 250, ref: '004512' }], 'bank'],
    [{ paidMode: 'part', paidAmount: 900, payMethod: 'upi' }, 450.5, [{ method: 'upi', amount: 450.5 }], 'upi'],
    [{ paidMode: 'part', paidAmount: -5, payMethod: 'cash' }, 100, [], 'credit'],
    [{ paidMode: 'none', payMethod: 'credit' }, 100, [], 'credit'],
    [{ paidMode: 'full', payMethod: 'split', splitCash: 0, splitRest: 'bank' }, 100, [{ method: 'bank', amount: 100 }], 'bank'],
  ];
  for (const [fields, payable, legs, word] of cases) {
    const { Purchase } = shop();
    Object.assign(Purchase.state, fields);
    const got = JSON.parse(JSON.stringify(Purchase.legsOn(payable)));
    assert.deepEqual(got, legs, JSON.stringify(fields));
    assert.equal(Purchase.methodOf(got), word, JSON.stringify(fields));
  }
});

test('a filed split comes back into the boxes, a cheque as a bank payment with its number', () => {
  const { Purchase } = shop();
  const split = Purchase.legsBack({ paymentMethod: 'split', payments: [
    { method: 'cash', amount: 300, account: 'drawer' }, { method: 'debit_note', amount: 50 },
    { method: 'cash', amount: 100.004 }, { method: 'bank', amount: 600, ref: 'UTR1', account: 'hdfc' }] });
  assert.equal(split.payMethod, 'split');
  assert.equal(split.splitCash, 400);
  assert.equal(split.splitRest, 'bank');
  assert.equal(split.splitRef, 'UTR1');
  assert.equal(split.paidFrom, 'drawer');
  assert.equal(split.paidFrom2, 'hdfc');
  const cheque = Purchase.legsBack({ paymentMethod: 'bank', payments: [{ method: 'bank', amount: 250, ref: '004512' }] });
  assert.equal(cheque.payMethod, 'bank');
  assert.equal(cheque.payRef, '004512');
});

test('a delivery merges batches by number, tops up the unnumbered batch of its month, and adds the rest', () => {
  const { Purchase } = shop();
  const p = med([
    { batchNo: 'AZ1', expiryDate: '06/27', stock: 5, mrp: 110, cost: 80 },
    { batchNo: '', expiryDate: '08/28', stock: 3, mrp: 110, cost: 80 },
  ], { extra: { batches: [{ batchNo: 'AZ1', expiryDate: '06/27', stock: 5, mrp: 110, cost: 80 },
    { batchNo: '', expiryDate: '08/28', stock: 3, mrp: 110, cost: 80 }], scheme: { buy: 5, free: 1, till: '2026-12-31' } } });
  const move = { lines: [
    { name: 'Azee 500', batchNo: ' az1 ', exp: '07/27', stockIn: 10, cost: 70.456, mrp: 120 },
    { name: 'Azee 500', batchNo: '', exp: '08/28', stockIn: 4, cost: 0, mrp: 0 },
    { name: 'Azee 500', batchNo: '', exp: '09/28', stockIn: 2, cost: 71, mrp: 120, ptr: 95 },
    { name: 'Azee 500', batchNo: 'AZ1', exp: '', back: true, stockIn: -1, cost: 0 },
  ], deal: { buy: 10, free: 1 } };
  const { body } = Purchase.shelfAfter(p, move);
  const [az1, loose, fresh] = body.extra.batches;
  assert.equal(az1.stock, 14);
  assert.equal(az1.exp, '07/27');
  assert.equal(az1.cost, 70.46);
  assert.equal(loose.stock, 7, 'no number, same month: topped up');
  assert.equal(loose.mrp, 110, 'a blank MRP leaves the batch its own');
  assert.deepEqual(plain([fresh.batchNo, fresh.stock, fresh.expiryDate, fresh.wholesale]), ['', 2, '09/28', 95]);
  assert.equal(body.quantity, 8 + 15);
  assert.equal(body.purchasePrice, 71, 'the last line that brought stock in with a cost');
  assert.deepEqual(plain(body.extra.scheme), { buy: 10, free: 1, till: '2026-12-31' });
  assert.equal(p.extra.batches[0].stock, 5, 'the medicine itself is not touched');

  const deals = [[{ buy: 0, free: 0 }, null], [{ buy: 10, free: 0 }, { buy: 5, free: 1, till: '2026-12-31' }]];
  for (const [deal, scheme] of deals) {
    const got = Purchase.shelfAfter(p, { lines: [], deal }).body.extra.scheme;
    assert.deepEqual(plain(got), scheme, JSON.stringify(deal));
  }
  assert.throws(() => Purchase.shelfAfter(p, { lines: [{ name: 'Azee 500', batchNo: 'ZZ', back: true, stockIn: -1 }] }),
    /Azee 500: batch ZZ is not on the shelf to send back/);
});

test('a login that may not edit medicines moves the goods alone: a batch on file keeps its figures, a new one has its line\'s', () => {
  const { Purchase } = shop();
  const p = med([{ batchNo: 'AZ1', expiryDate: '06/27', stock: 5, mrp: 110, cost: 80 }]);
  const move = { lines: [
    { name: 'Azee 500', batchNo: 'az1', exp: '07/27', stockIn: 10, cost: 70, mrp: 5000, ptr: 95 },
    { name: 'Azee 500', batchNo: 'AZ2', exp: '09/28', stockIn: 2, cost: 71, mrp: 120 },
  ], deal: { buy: 10, free: 1 } };
  const body = plain(Purchase.goodsOnly(p, move));
  assert.deepEqual(Object.keys(body).sort(), ['extra', 'quantity']);
  assert.deepEqual(body.extra.batches[0], { batchNo: 'AZ1', expiryDate: '06/27', stock: 15, mrp: 110, cost: 80 });
  assert.deepEqual([body.extra.batches[1].batchNo, body.extra.batches[1].stock, body.extra.batches[1].mrp, body.extra.batches[1].expiryDate],
    ['AZ2', 2, 120, '09/28']);
  assert.equal(body.extra.scheme, undefined, 'the deal is not this login\'s to change');
  assert.equal(body.quantity, 17);
});

test('a correction moves only what changed, and a reduction past the shelf is refused', () => {
  const { Purchase } = shop();
  const meds = Array.from({ length: 50 }, (_, i) => med([{ batchNo: 'B' + i, expiryDate: '06/27', stock: 10 }], { _id: 'm' + i, name: 'Med ' + i }));
  const before = meds.map((p, i) => ({ p, batchNo: 'B' + i, exp: '06/27', qty: 10, free: 0 }));
  const after = before.map((l) => Object.assign({}, l));
  after[17] = Object.assign({}, after[17], { qty: 12 });
  const d = Purchase.stockDiff(before, after);
  assert.deepEqual(plain(d.moves.map((m) => [m.pid, m.packs])), [['m17', 2]]);
  assert.equal(d.blocked.length, 0);

  meds[3].extra.batches[0].stock = 4;   // six of the ten sold since
  const less = before.map((l) => Object.assign({}, l));
  less[3] = Object.assign({}, less[3], { qty: 5 });
  const r = Purchase.stockDiff(before, less);
  assert.equal(r.moves.length, 0);
  assert.equal(Purchase.blockedMessage(r.blocked), 'Med 3: batch B3 has 4 left — it cannot be reduced by 5.');
});

test('a bill read alone onto the voucher is checked by what it says is payable, a rupee either way let pass', () => {
  const { Purchase } = shop({ roundOff: true });
  const line = (rate, qty, gst) => ({ rate, qty, free: 0, schemePct: 0, discPct: 0, discAmt: 0, gstRate: gst + '%' });
  // 1,232.00 + 960.40 + 315.00 = 2,507.40, rounded to 2,507.
  const read = [line(110, 10, 12), line(85.75, 10, 12), line(15, 20, 5)];
  for (const [why, lines, payable, apart] of [
    ['every line as printed', read, 2507, 0],
    ['a quantity of 20 read as 1', [read[0], read[1], line(15, 1, 5)], 2507, -299],
    ['a line missing', read.slice(0, 2), 2507, -315],
    ['a rupee off is rounding', read, 2508, 0],
    ['the bill said nothing payable', [read[0]], 0, 0],
    ['no lines', [], 2507, 0],
  ]) {
    Purchase.state.lines = lines;
    Purchase.state.billPayable = payable;
    assert.equal(Purchase.payableApart(), apart, why);
  }
});
