'use strict';
// Saving a bill without a page: how it is paid, its number with no line, the
// stock it moves, what a correction moves, and the save's own answers against
// a stand-in for the service client.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

function shop(settings = {}, globals = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify({ stateCode: '27', ...settings }) });
  const page = load(['money.js', 'dates.js', 'settings.js', 'bill.js'], { localStorage: storage, ...globals });
  page.storage = storage;
  return page;
}
const item = (id, price, qty = 1, more = {}) => ({ _id: id, name: id, mrp: price, quantity: 50, ...more });

test('how a bill is paid', async (t) => {
  const paid = (state, grand = 500) => {
    const { Bill } = shop();
    Object.assign(Bill.state, state);
    return plain(Bill.partPaid(grand));
  };
  await t.test('cash: received blank or 0 is paid; short is a credit bill part paid', () => {
    assert.deepEqual(paid({ payMethod: 'cash', received: '' }), { paymentMethod: 'cash' });
    assert.deepEqual(paid({ payMethod: 'cash', received: '0' }), { paymentMethod: 'cash' });
    const short = paid({ payMethod: 'cash', received: '300' });
    assert.deepEqual([short.paymentMethod, short.creditPaid, short.paidAmount, short.creditStatus, short.creditPaidMethod],
      ['credit', 300, 300, 'partial', 'cash']);
    assert.deepEqual(short.creditPayments.map((l) => [l.amount, l.method]), [[300, 'cash']]);
  });
  await t.test('change against an old due with the tick, for a named customer', () => {
    const { Bill } = shop();
    Object.assign(Bill.state, { payMethod: 'cash', received: '600', payOld: true, prevDue: '50', customerName: 'Asha' });
    assert.deepEqual(plain(Bill.payNow(500)), { total: 500, taken: [], heldUsed: 0, toPay: 500, over: 100, oldPaid: 50, change: 50 });
    assert.deepEqual(plain(Bill.previousOf(500)), { previousBalance: 50, previousPaid: 50 });
  });
  await t.test('cash + UPI: change off the cash; short is credit with both ways named', () => {
    const full = paid({ payMethod: 'split', split: { cash: '400', upi: '200' } });
    assert.deepEqual(full, { paymentMethod: 'split', splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }], changeReturn: 100 });
    const short = paid({ payMethod: 'split', split: { cash: '100', upi: '200' } });
    assert.deepEqual([short.paymentMethod, short.creditPaid, short.creditStatus, short.creditPaidMethod, short.paidAmount],
      ['credit', 300, 'partial', 'cash+upi', 300]);
    const none = paid({ payMethod: 'split', split: { cash: '', upi: '' } });
    assert.deepEqual([none.paymentMethod, none.creditStatus, none.creditPayments.length], ['credit', 'unpaid', 0]);
  });
  await t.test('money held for the customer, oldest first; never on a correction', () => {
    const held = [{ kind: 'voucher', id: 'r1', amount: 200, method: 'upi' }, { kind: 'khata', id: 'k1', amount: 100 }, { kind: 'other', id: 'x', amount: 50 }];
    const all = paid({ held, payMethod: 'cash' }, 250);
    assert.deepEqual([all.paymentMethod, all.paidAmount, all.advance], ['cash', 0, 250]);
    assert.deepEqual(all.advanceFrom, [{ kind: 'voucher', id: 'r1', amount: 200 }, { kind: 'khata', id: 'k1', amount: 50 }]);
    const more = paid({ held, payMethod: 'cash' }, 400);
    assert.deepEqual([more.paymentMethod, more.paidAmount, more.advance], ['cash', 100, 300]);
    const credit = paid({ held, payMethod: 'credit' }, 400);
    assert.deepEqual([credit.creditPaid, credit.creditPayments.map((l) => [l.method, l.voucher])], [300, [['upi', 'r1'], ['advance', 'ka:k1']]]);
    const { Bill } = shop();
    Object.assign(Bill.state, { held, editing: 'inv1', customerName: 'Asha', prevDue: '80' });
    assert.deepEqual([Bill.payNow(250).heldUsed, plain(Bill.previousOf(250))], [0, {}]);
  });
});

test('the number with no line: the kept Main series and the shop\'s own', () => {
  const { Bill, storage } = shop();
  assert.equal(Bill.nextNumberOffline(), '', 'no series ever read');
  Bill.keepSeries({ prefix: 'INV-', pad: 4, seq: 42, invoiceNumber: 'INV-0042' });
  assert.equal(Bill.nextNumberOffline(), 'INV-0042');
  assert.equal(Bill.nextNumberOffline(), 'INV-0043');
  Bill.keepSeries({ prefix: 'INV-', pad: 4, seq: 40 });
  assert.equal(JSON.parse(storage.getItem('ph_bill_series')).next, 44, 'never backwards');
  Bill.keepSeries({ prefix: 'B/', pad: 2, seq: 7 });
  assert.equal(Bill.nextNumberOffline(), 'B/07', 'another prefix starts from the server');
  Bill.keepSeries({ prefix: 'X', seq: 0 });
  assert.equal(Bill.nextNumberOffline(), 'B/08', 'an answer without a sequence keeps nothing');

  const own = { nextOffline: (id) => (id === 'ws' ? 'WS/0041' : '') };
  const { Bill: B2 } = shop({}, { Series: own });
  B2.state.series = 'ws';
  assert.equal(B2.nextNumberOffline(), 'WS/0041');
});

test('a bill filed online moves the kept counter of its series past its number', async () => {
  const WS = { id: 'ws', name: 'Wholesale', prefix: 'WS/', pad: 4, next: 1, preview: 'WS/0001' };
  const cases = [
    // [series, the number the service filed, kept next before, the next bill made offline]
    ['', 'INV-0007', 3, 'INV-0008'],
    ['', 'INV-0002', 9, 'INV-0009'],          // numbers handed out here and not yet sent stay ahead
    ['', 'B/0007', 3, 'INV-0003'],            // another prefix is not this counter's
    ['ws', 'WS/0001', 1, 'WS/0002'],
    ['ws', 'WS/0040', 12, 'WS/0041'],
    ['ws', 'WS/0003', 12, 'WS/0012'],
  ];
  for (const [series, number, next, offline] of cases) {
    const f = fakeApi((path, o) => {
      if (path === '/invoices') return { invoice: Object.assign({ _id: 'i1' }, o.body, { invoiceId: number, invoiceNumber: number }) };
      return { product: { _id: 'm1', quantity: 10, extra: {} } };
    });
    const storage = memoryStorage({
      ph_settings: JSON.stringify({ stateCode: '27' }),
      ph_bill_series: JSON.stringify({ prefix: 'INV-', pad: 4, next }),
      ph_series: JSON.stringify([{ id: '', main: true, prefix: 'INV-', pad: 4, next }, { ...WS, next }]),
    });
    const { Bill } = load(['money.js', 'dates.js', 'settings.js', 'series.js', 'bill.js'], { localStorage: storage, API: f.api });
    Bill.state.series = series;
    Bill.add({ _id: 'm1', name: 'Dolo', mrp: 5, quantity: 10, extra: {} });
    assert.equal((await Bill.save()).invoice.invoiceId, number);
    assert.equal(f.asked[0][2].series || '', series, number);
    assert.equal(Bill.nextNumberOffline(), offline, `${series || 'Main'} filed ${number}`);
  }
});

test('a correction keeps who made the bill; closing it puts the box back', async () => {
  const RAVI = { staffId: 'st-ravi', staffName: 'Ravi' };
  const SUNITA = { staffId: 'st-sunita', staffName: 'Sunita' };
  const NOBODY = { staffId: '', staffName: '' };
  const cases = [
    // [what, the box at the counter, who the bill was filed by, the box changed on purpose, who the correction files]
    ["the owner's own bill, Sunita in the box", SUNITA, null, null, null],
    ["Ravi's bill, Sunita in the box", SUNITA, RAVI, null, RAVI],
    ["Ravi's bill, the box empty", NOBODY, RAVI, null, RAVI],
    ["the owner's own bill moved to Sunita", NOBODY, null, SUNITA, SUNITA],
    ["Ravi's bill moved to Sunita", SUNITA, RAVI, SUNITA, SUNITA],
    ["Ravi's bill taken off him", SUNITA, RAVI, NOBODY, NOBODY],
  ];
  for (const [what, box, by, change, files] of cases) {
    const f = fakeApi((path, o) => {
      if (path.startsWith('/invoices/')) return { invoice: Object.assign({ _id: 'i1' }, o.body) };
      return { product: { _id: 'a', quantity: 5, extra: {} } };
    });
    const { Bill } = shop({}, { API: f.api });
    Object.assign(Bill.state, box);
    Bill.load({ _id: 'i1', invoiceId: 'INV-0003', updatedAt: 'v1', ...(by || {}), items: [{ productId: 'a', qty: 1, price: 5 }] }, []);
    assert.deepEqual([Bill.state.staffId, Bill.state.staffName], [by ? by.staffId : '', by ? by.staffName : ''], what + ': the box shows the bill\'s own');
    if (change) Object.assign(Bill.state, change);
    assert.ok((await Bill.save()).updated, what);
    const body = f.asked.find(([m, p]) => m === 'PUT' && p === '/invoices/i1')[2];
    assert.deepEqual([body.staffId, body.staffName], files ? [files.staffId, files.staffName] : [undefined, undefined], what);
    Bill.clear();
    assert.deepEqual([Bill.state.editing, Bill.state.staffId, Bill.state.staffName], ['', box.staffId, box.staffName], what + ': the box put back');
  }

  // A second correction opened over the first, then abandoned: the box goes back to the counter's.
  const { Bill } = shop();
  Object.assign(Bill.state, SUNITA);
  Bill.load({ _id: 'i1', ...RAVI, items: [] }, []);
  Bill.load({ _id: 'i2', items: [] }, []);
  assert.equal(Bill.state.staffName, '');
  Bill.clear();
  assert.equal(Bill.state.staffName, 'Sunita');
});

test('the stock a bill moves', async (t) => {
  const { Bill } = shop();
  const strip = { _id: 'p', name: 'Strip', quantity: 0, extra: { unitsPerPack: 10, batches: [
    { batchNo: 'A', expiryDate: '12/27', stock: 20, qty: 20 }, { batchNo: 'B', expiryDate: '06/27', stock: 1 }] } };
  await t.test('moves: one per medicine, free goods and cut strips counted in packs, returns back', () => {
    const lines = [
      { productId: 'p', _product: strip, productName: 'Strip', qty: 10, freeQty: 1, batchNumber: 'A' },
      { productId: 'p', _product: strip, qty: 4, loose: true, unitsPerPack: 10, batchNumber: 'B' },
      { productId: 'p', _product: strip, qty: 2, back: true, batchNumber: 'A' },
      { productId: '', qty: 3 },
    ];
    const moves = plain(Bill.movesOf(lines).map(({ p, ...m }) => m));
    assert.deepEqual(moves, [{ productId: 'p', name: 'Strip', packs: 9.4, batches: [{ no: 'A', units: 9 }, { no: 'B', units: 0.4 }] }]);
  });
  await t.test('after a move: batches by first expiry, never below 0, the count with them', () => {
    const cases = [
      // [batches, move batches, packs, batch stocks after, quantity after]
      [[{ batchNo: 'A', expiryDate: '12/27', stock: 20 }], [{ no: 'A', units: 11 }], 11, [9], 9],
      [[{ batchNo: 'B', expiryDate: '06/27', stock: 1 }], [{ no: 'B', units: 0.4 }], 0.4, [0.6], 0.6],
      [[{ batchNo: '', expiryDate: '12/27', stock: 5 }, { batchNo: '', expiryDate: '06/27', stock: 2 }], [{ no: '', units: 3 }], 3, [4, 0], 4],
      [[{ batchNo: '', expiryDate: '12/27', stock: 5 }, { batchNo: '', expiryDate: '06/27', stock: 2 }], [{ no: '', units: -1 }], -1, [5, 3], 8],
      [[{ batchNo: 'C', expiryDate: '06/27', stock: 3 }], [{ no: 'C', units: 5 }], 5, [0], 0],
      [[{ batchNo: 'C', expiryDate: '06/27', stock: 3 }], [{ no: 'Z', units: 1 }], 1, [3], 2],
    ];
    for (const [batches, mb, packs, after, qty] of cases) {
      const p = { _id: 'x', quantity: 99, extra: { keep: 1, batches } };
      const next = Bill.stockAfter(p, { packs, batches: mb });
      assert.deepEqual([next.extra.batches.map((b) => b.stock), next.quantity, next.extra.keep], [after, qty, 1], JSON.stringify(mb));
      assert.equal(p.extra.batches[0].stock, batches[0].stock, 'the medicine itself is not touched');
    }
    const plainMed = Bill.stockAfter({ quantity: 7, extra: {} }, { packs: 2, batches: [{ no: '', units: 2 }] });
    assert.deepEqual([plainMed.quantity, 'batches' in plainMed.extra], [5, false]);
    const withQty = Bill.stockAfter({ extra: { batches: [{ batchNo: 'A', stock: 4, qty: 4 }] } }, { packs: 1, batches: [{ no: 'A', units: 1 }] });
    assert.deepEqual(plain(withQty.extra.batches[0]), { batchNo: 'A', stock: 3, qty: 3 });
  });
  await t.test('a correction moves only the difference', () => {
    const cases = [
      // [filed lines, lines now, differences]
      [[{ productId: 'p', batchNumber: 'A', qty: 3 }], [{ productId: 'p', batchNumber: 'A', qty: 2 }], [{ id: 'p', batch: 'A', delta: 1 }]],
      [[{ productId: 'p', batchNumber: 'A', qty: 3 }], [{ productId: 'p', batchNumber: 'A', qty: 3 }], []],
      [[{ productId: 'p', batchNumber: 'A', qty: 2 }], [{ productId: 'p', batchNumber: 'A', qty: 2, back: true }], [{ id: 'p', batch: 'A', delta: 4 }]],
      [[{ productId: 'p', batchNumber: 'A', qty: 4, loose: true, packQty: 0.4, unitsPerPack: 10 }], [], [{ id: 'p', batch: 'A', delta: 0.4 }]],
    ];
    for (const [was, now, want] of cases) {
      const { Bill: B } = shop();
      B.state.was = was;
      B.state.lines = now.map((l) => Object.assign({ freeQty: 0 }, l));
      assert.deepEqual(plain(B.stockDiff()), want, JSON.stringify(now));
    }
  });
});

// A stand-in for the service client: answers by path, records what was asked.
function fakeApi(answer) {
  const asked = [];
  let mark = 1;
  return {
    asked,
    api: {
      signInNow: () => mark, stillSignedIn: (m) => m === mark, lineDown: () => false, change: () => { mark++; },
      async request(path, opts = {}) {
        asked.push([opts.method || 'GET', path, opts.body && JSON.parse(JSON.stringify(opts.body))]);
        return answer(path, opts);
      },
    },
  };
}

test('a move is taken off once: a medicine that carries its reference is not moved again', () => {
  const { Bill } = shop();
  const p = { _id: 'm', quantity: 10, extra: {}, stockMoves: ['mv:a:m'] };
  assert.equal(Bill.applyMove(p, { ref: 'mv:a:m', packs: 2, batches: [] }), null);
  const next = Bill.applyMove(p, { ref: 'mv:b:m', packs: 2, batches: [] });
  assert.deepEqual([next.quantity, plain(next.stockMoves)], [8, ['mv:b:m', 'mv:a:m']]);
  const many = { quantity: 100, extra: {}, stockMoves: Array.from({ length: 60 }, (_, i) => 'r' + i) };
  assert.equal(Bill.applyMove(many, { ref: 'new', packs: 1 }).stockMoves.length, 50);
});

test('a write names the documents it moves stock for, one or several', async () => {
  const one = { coll: 'invoices', id: 'r1', move: 'mv:r1:m' };
  const cases = [
    { what: 'one bill', stockFor: one, sent: one },
    { what: 'the queue\'s moves of several bills together', stockFor: [one, { coll: 'invoices', id: 'r2', move: 'mv:r2:m' }] },
    { what: 'none named', stockFor: undefined },
  ];
  for (const c of cases) {
    const f = fakeApi((path, o) => ({ product: Object.assign({ _id: 'm', quantity: 10, updatedAt: 'v1', extra: {} }, o.body || {}) }));
    const { Bill } = shop({}, { API: f.api });
    await Bill.writeCurrent('m', () => ({ quantity: 8 }), c.stockFor ? { stockFor: c.stockFor } : {});
    const put = f.asked.find(([m]) => m === 'PUT');
    assert.deepEqual(put[2].stockFor, c.sent || c.stockFor, c.what);
  }
});

test('saving: filed online, held offline with an offline number, a correction, the refusals', async (t) => {
  await t.test('online: the bill first, then one stock write per medicine on the record as the server holds it now', async () => {
    const server = { _id: 'm1', name: 'Dolo', quantity: 10, updatedAt: 'v2', extra: { batches: [{ batchNo: 'D1', stock: 10 }] } };
    const f = fakeApi((path, o) => {
      if (path === '/invoices') return { invoice: Object.assign({ _id: 'i1', invoiceId: 'INV-0001' }, o.body) };
      if (o.method === 'PUT') return { product: Object.assign({}, server, o.body) };
      return { product: server };
    });
    const { Bill } = shop({}, { API: f.api });
    const screenCopy = { _id: 'm1', name: 'Dolo', quantity: 99, extra: { batches: [{ batchNo: 'D1', stock: 99 }] } };
    Bill.add(screenCopy, { qty: 2 });
    Bill.add(screenCopy, { qty: 1 });
    Bill.add({ name: 'Nothing typed', mrp: 5, quantity: 5 }, { qty: 0 });
    const r = await Bill.save();
    assert.equal(r.invoice.invoiceId, 'INV-0001');
    assert.deepEqual(f.asked.map(([m, p]) => m + ' ' + p), ['POST /invoices', 'GET /products/m1', 'PUT /products/m1']);
    const put = f.asked[2][2];
    assert.deepEqual([put.quantity, put.extra.batches[0].stock, put.updatedAt], [7, 7, 'v2'], 'moved from the server\'s 10, not the screen\'s 99');
    const ref = f.asked[0][2].clientRef;
    assert.deepEqual(put.stockFor, { move: 'mv:' + ref + ':m1', coll: 'invoices', id: ref }, 'the write names the bill it moves for');
    assert.equal(screenCopy.quantity, 7);
    assert.equal(Bill.state.lines.length, 1, 'the empty row was dropped');
    assert.equal(Bill.state.saving, false);
  });
  await t.test('a stale write is read again and done again', async () => {
    let version = 1;
    let stock = 10;
    const f = fakeApi((path, o) => {
      if (path === '/invoices') return { invoice: { _id: 'i1' } };
      if (o.method === 'PUT') {
        if (o.body.updatedAt !== 'v' + version) throw Object.assign(new Error('stale'), { status: 409, body: { code: 'STALE' } });
        stock = o.body.quantity; version++;
        return { product: { _id: 'm1', quantity: stock, updatedAt: 'v' + version } };
      }
      const now = { _id: 'm1', quantity: stock, updatedAt: 'v' + version, extra: {} };
      stock -= 1; version++;                         // another counter sells one meanwhile
      return { product: now };
    });
    const { Bill } = shop({}, { API: f.api });
    Bill.add({ _id: 'm1', name: 'X', mrp: 5, quantity: 10, extra: {} }, { qty: 2 });
    await Bill.save();
    assert.equal(f.asked.filter(([m]) => m === 'PUT').length > 1, true);
  });
  await t.test('the next sale of a medicine works from the server\'s last answer; stale, or under another sign-in, it is read first', async () => {
    let server = { _id: 'm1', name: 'Dolo', quantity: 10, updatedAt: 'v1', extra: {} };
    let n = 1;
    const f = fakeApi((path, o) => {
      if (path === '/invoices') return { invoice: { _id: 'i' + n } };
      if (o.method === 'PUT') {
        if (o.body.updatedAt !== server.updatedAt) throw Object.assign(new Error('stale'), { status: 409, body: { code: 'STALE' } });
        server = Object.assign({}, server, o.body, { updatedAt: 'v' + ++n });
      }
      return { product: server };
    });
    const { Bill } = shop({}, { API: f.api });
    const sell = async (qty) => {
      f.asked.length = 0;
      Bill.clear();
      Bill.add({ _id: 'm1', name: 'Dolo', quantity: 10, updatedAt: 'v1', extra: {} }, { qty });
      await Bill.save();
      return f.asked.map(([m]) => m).join(' ');
    };
    assert.equal(await sell(1), 'POST GET PUT', 'never from the screen\'s copy');
    assert.equal(await sell(2), 'POST PUT');
    server = Object.assign({}, server, { quantity: server.quantity - 3, updatedAt: 'v-other' });   // another counter sold 3
    assert.equal(await sell(1), 'POST PUT GET PUT');
    assert.equal(server.quantity, 3);
    f.api.change();
    assert.equal(await sell(1), 'POST GET PUT');
    assert.equal(server.quantity, 2);
  });
  await t.test('offline: the kept bill takes the next kept number, its moves wait behind it', async () => {
    const held = [];
    const amended = [];
    const Outbox = { amend: async (id, patch) => { amended.push([id, patch]); return true; },
      holdStock: async (m) => { held.push(m); return true; } };
    const f = fakeApi((path, o) => ({ success: true, queued: true, invoice: Object.assign({}, o.body, { _id: 'nvq-1', pending: true }) }));
    const { Bill } = shop({}, { API: f.api, Outbox });
    Bill.keepSeries({ prefix: 'INV-', pad: 4, seq: 42 });
    const med = { _id: 'm1', name: 'Dolo', quantity: 10, extra: {} };
    Bill.add(med, { qty: 3 });
    const r = await Bill.save();
    assert.deepEqual([r.queued, r.invoice.invoiceId, r.invoice._id], [true, 'INV-0042', 'nvq-1']);
    assert.deepEqual(plain(amended), [['nvq-1', { invoiceId: 'INV-0042', invoiceNumber: 'INV-0042' }]]);
    assert.deepEqual(plain(held), [{ productId: 'm1', name: 'Dolo', packs: 3, batches: [{ no: '', units: 3 }], bill: 'nvq-1',
      ref: 'mv:' + r.invoice.clientRef + ':m1', doc: { coll: 'invoices', id: r.invoice.clientRef } }]);
    assert.equal(med.quantity, 7, 'the screen sees the reduced stock at once');
  });
  await t.test('a stock write the server refuses after the bill is filed waits in the queue and is told', async () => {
    const held = [];
    const told = [];
    const f = fakeApi((path, o) => {
      if (path === '/invoices') return { invoice: { _id: 'i9' } };
      if (o.method === 'PUT') throw Object.assign(new Error('no'), { status: 500 });
      return { product: { _id: 'm1', quantity: 4, extra: {} } };
    });
    const { Bill } = shop({}, { API: f.api, Outbox: { holdStock: async (m) => { held.push(m); return true; } },
      Billing: { toast: (w, bad) => told.push([w, bad]) } });
    Bill.add({ _id: 'm1', name: 'Dolo', quantity: 4, extra: {} }, { qty: 1 });
    const r = await Bill.save();
    assert.equal(r.invoice._id, 'i9');
    assert.deepEqual(plain(held.map((m) => [m.productId, m.bill, m.packs])), [['m1', '', 1]]);
    assert.deepEqual(told, [['The stock of Dolo could not be written just now — it waits on this computer and goes up by itself.', true]]);
  });
  await t.test('a stock write that fails after the bill is filed waits only when a retry can pass; a refusal is said', async () => {
    const WAITS = 'The stock of Dolo could not be written just now — it waits on this computer and goes up by itself.';
    const cases = [
      { what: 'no permission', fail: { noPermission: true, message: 'You do not have access to adding or editing a medicine.' },
        held: 0, told: 'The stock of Dolo was not written — the server refused it: You do not have access to adding or editing a medicine. The bill is saved; put the stock right from Medicines.' },
      { what: 'a bad write', fail: { status: 400, message: 'This stock move does not name its document' },
        held: 0, told: 'The stock of Dolo was not written — the server refused it: This stock move does not name its document. The bill is saved; put the stock right from Medicines.' },
      { what: 'the bill unknown to the server', fail: { status: 404, message: 'There is no such bill in this shop to move stock for.' },
        held: 0, told: 'The stock of Dolo was not written — the server refused it: There is no such bill in this shop to move stock for. The bill is saved; put the stock right from Medicines.' },
      { what: 'the server down', fail: { status: 503, message: 'busy' }, held: 1, told: WAITS },
      { what: 'the line down', fail: { offline: true, message: 'No connection' }, held: 1, told: WAITS },
    ];
    for (const c of cases) {
      const held = [];
      const told = [];
      const f = fakeApi((path, o) => {
        if (path === '/invoices') return { invoice: { _id: 'i9' } };
        if (o.method === 'PUT') throw Object.assign(new Error(c.fail.message), c.fail);
        return { product: { _id: 'm1', quantity: 4, extra: {} } };
      });
      const { Bill } = shop({}, { API: f.api, Outbox: { holdStock: async (m) => { held.push(m); return true; } },
        Billing: { toast: (w, bad) => told.push([w, bad]) } });
      const med = { _id: 'm1', name: 'Dolo', quantity: 4, extra: {} };
      Bill.add(med, { qty: 1 });
      const r = await Bill.save();
      assert.equal(r.invoice._id, 'i9', c.what);
      assert.equal(held.length, c.held, c.what);
      assert.deepEqual(told, [[c.told, true]], c.what);
      assert.equal(med.quantity, c.held ? 3 : 4, c.what + ': the screen shows a held move, never a refused one');
    }
  });
  await t.test('a correction keeps the fields the screen does not show and moves the difference', async () => {
    const f = fakeApi((path, o) => {
      if (path.startsWith('/invoices/')) return { invoice: Object.assign({ _id: 'i1' }, o.body) };
      if (o.method === 'PUT') return { product: Object.assign({ _id: 'm1' }, o.body) };
      return { product: { _id: 'm1', quantity: 5, extra: { batches: [{ batchNo: 'A', stock: 5 }] } } };
    });
    const { Bill } = shop({ bizType: 'wholesale' }, { API: f.api });
    const med = { _id: 'm1', name: 'Dolo', quantity: 5, extra: { batches: [{ batchNo: 'A', stock: 5 }] } };
    Bill.load({ _id: 'i1', invoiceId: 'INV-0007', date: '2026-03-10T09:15:00+05:30', transporter: 'VRL', ewayBillNo: 'EW1', dueDate: '2026-04-09',
      b2b: true, items: [{ productId: 'm1', productName: 'Dolo', qty: 3, price: 10, batchNumber: 'A' }] }, [med]);
    Bill.setQty(Bill.state.lines[0], '2');
    const r = await Bill.save();
    assert.deepEqual([r.updated, r.id], [true, 'i1']);
    const [method, path, body] = f.asked[0];
    assert.deepEqual([method, path, body.transporter, body.ewayBillNo, body.dueDate, body.invoiceId], ['PUT', '/invoices/i1', 'VRL', 'EW1', '2026-04-09', 'INV-0007']);
    assert.equal(f.asked[2][2].quantity, 6, 'one strip back');
  });
  await t.test('refusals: nothing on the bill, a correction offline, the server\'s words', async () => {
    const { Bill } = shop({}, { API: fakeApi(() => ({})).api });
    Bill.add({ _id: 'a', name: 'A', mrp: 5, quantity: 5 }, { qty: 0 });
    assert.deepEqual(plain(await Bill.save()), { error: 'Nothing on the bill yet' });
    assert.equal(Bill.state.lines.length, 0);

    const down = fakeApi(() => { throw Object.assign(new Error('No connection'), { offline: true }); });
    const { Bill: B2 } = shop({}, { API: down.api });
    B2.load({ _id: 'i1', items: [{ productId: 'a', qty: 1, price: 5 }] }, []);
    assert.deepEqual(plain(await B2.save()), { error: 'No connection — a correction needs the server. The bill is unchanged; try again when the line is back.' });

    const no = fakeApi(() => { throw Object.assign(new Error('Bill number INV-1 is already used'), { status: 409 }); });
    const { Bill: B3 } = shop({}, { API: no.api });
    B3.add({ _id: 'a', name: 'A', mrp: 5, quantity: 5 });
    const first = await B3.save();
    const again = await B3.save();
    assert.equal(first.error, 'Bill number INV-1 is already used');
    assert.equal(no.asked[0][2].clientRef, no.asked[1][2].clientRef, 'a save tried again carries the same reference');
  });
});

test('a correction the service refuses for its copy is read again, its lines kept, and saves from the bill as filed', async () => {
  const refusals = [
    { why: 'changed on another computer', e: { status: 409, body: { code: 'STALE' } }, sent: 'v1' },
    { why: 'opened from a copy with no version', e: { status: 400, body: { code: 'INVALID_FIELDS', fields: ['updatedAt'] } }, sent: undefined },
  ];
  for (const r of refusals) {
    let refused = false;
    const f = fakeApi((path, o) => {
      if (o.method === 'PUT' && path === '/invoices/inv1') {
        if (!refused) { refused = true; throw Object.assign(new Error('refused'), r.e); }
        return { invoice: Object.assign({}, o.body, { _id: 'inv1', updatedAt: 'v3' }) };
      }
      if (path === '/invoices/inv1') return { invoice: { _id: 'inv1', invoiceId: 'INV-7', updatedAt: 'v2', items: [] } };
      return { product: { _id: 'm1', quantity: 10, updatedAt: 'p1', extra: {} } };
    });
    const { Bill } = shop({}, { API: f.api });
    Bill.add({ _id: 'm1', name: 'Dolo', mrp: 30, quantity: 10, extra: {} }, { qty: 1 });
    Object.assign(Bill.state, { editing: 'inv1', editingNo: 'INV-7', filed: r.sent ? { _id: 'inv1', updatedAt: r.sent } : { _id: 'inv1' } });
    const first = await Bill.save();
    assert.equal(first.error, 'Bill INV-7 changed on another computer — not saved. It has been read again and your lines are kept: check them and Save again.', r.why);
    assert.equal(f.asked[0][2].updatedAt, r.sent, r.why);
    assert.equal(Bill.state.lines.length, 1, r.why);
    const second = await Bill.save();
    assert.equal(second.updated, true, r.why);
    assert.equal(f.asked.find(([m, p], i) => i > 0 && m === 'PUT' && p === '/invoices/inv1')[2].updatedAt, 'v2', r.why + ': from the copy read again');
  }
});

// Bills as filed, for corrections: a khata bill with ₹50 collected by a
// receipt, and a cash bill paid wholly out of the customer's advance.
const KHATA = { _id: 'k1', invoiceId: 'INV-21', paymentMethod: 'credit', grandTotal: 100, creditPaid: 50, customerName: 'Ravi',
  creditPayments: [{ amount: 50, method: 'upi', voucher: 'r1', at: '2026-03-02T06:30:00.000Z', remarks: 'Collection' }],
  items: [{ productId: 'm1', productName: 'Dolo', qty: 1, price: 100, total: 100 }] };
const FROM_ADVANCE = { _id: 'a1', invoiceId: 'INV-22', paymentMethod: 'cash', paidAmount: 0, grandTotal: 18, customerName: 'Ravi',
  advance: 18, advanceNote: 'From advance held', advanceFrom: [{ kind: 'voucher', id: 'v1', amount: 18 }],
  items: [{ productId: 'm1', productName: 'Dolo', qty: 1, price: 18, total: 18 }] };
const legsOf = (out) => (out.creditPayments || []).map((l) => [l.amount, l.method, l.voucher || '']);

test('a correction sends the payment lines and the advance on file unchanged, and only money taken now as new', () => {
  const cases = [
    // [what, filed, payment block, new total, what is sent]
    ['khata, ₹30 in cash now', KHATA, { payMethod: 'cash', received: '30' }, 120,
      { paymentMethod: 'credit', creditPaid: 80, creditStatus: 'partial', legs: [[50, 'upi', 'r1'], [30, 'cash', '']] }],
    ['khata, nothing now', KHATA, { payMethod: 'credit' }, 120,
      { paymentMethod: 'credit', creditPaid: 50, creditStatus: 'partial', legs: [[50, 'upi', 'r1']] }],
    ['khata, the rest by UPI now', KHATA, { payMethod: 'upi' }, 120,
      { paymentMethod: 'credit', creditPaid: 120, creditStatus: 'paid', legs: [[50, 'upi', 'r1'], [70, 'upi', '']] }],
    ['advance bill, the rest in cash', FROM_ADVANCE, { payMethod: 'cash' }, 36,
      { paymentMethod: 'cash', paidAmount: 18, advance: 18, advanceFrom: [{ kind: 'voucher', id: 'v1', amount: 18 }], legs: [] }],
    ['advance bill, the rest on the khata', FROM_ADVANCE, { payMethod: 'credit' }, 36,
      { paymentMethod: 'credit', creditPaid: 18, advance: 18, advanceFrom: [{ kind: 'voucher', id: 'v1', amount: 18 }], legs: [[18, 'advance', 'v1']] }],
    ['advance bill, more of the advance', FROM_ADVANCE, { payMethod: 'cash', heldMore: [{ kind: 'voucher', id: 'v1', amount: 32, method: 'cash' }] }, 36,
      { paymentMethod: 'cash', paidAmount: 0, advance: 36, advanceFrom: [{ kind: 'voucher', id: 'v1', amount: 36 }], legs: [] }],
    ['advance bill lowered below the advance', FROM_ADVANCE, { payMethod: 'cash' }, 10,
      { paymentMethod: 'cash', paidAmount: 0, advance: 18, advanceFrom: [{ kind: 'voucher', id: 'v1', amount: 18 }], legs: [] }],
  ];
  for (const [what, filed, block, total, want] of cases) {
    const { Bill } = shop();
    Bill.load(JSON.parse(JSON.stringify(filed)), []);
    Object.assign(Bill.state, block);
    const out = plain(Bill.partPaid(total));
    const { legs, ...fields } = want;
    for (const [k, v] of Object.entries(fields)) assert.deepEqual(out[k], v, `${what}: ${k}`);
    assert.deepEqual(legsOf(out), legs, what);
    if (out.creditPayments && filed.creditPayments) assert.deepEqual(out.creditPayments[0], filed.creditPayments[0], `${what}: the line on file as it was`);
  }
});

test('a correction says what the service filed of the money: collected, dropped, given back', async () => {
  const cases = [
    // [what, filed, payment block, new total, the service's answer over what was sent, what the save reports]
    ['the collection filed', KHATA, { payMethod: 'cash', received: '30' }, 120, (sent) => sent, { collected: 30, missed: 0 }],
    ['the collection dropped', KHATA, { payMethod: 'cash', received: '30' }, 120, () => ({ creditPaid: 50 }), { collected: 0, missed: 30 }],
    ['the rest in cash', FROM_ADVANCE, { payMethod: 'cash' }, 36, (sent) => sent, { rest: 18, given: 0 }],
    ['the advance given back', FROM_ADVANCE, { payMethod: 'cash' }, 10, () => ({ advance: 10, paidAmount: 0 }), { rest: 0, given: 8 }],
  ];
  for (const [what, filed, block, total, answer, want] of cases) {
    const f = fakeApi((path, o) => ({ invoice: Object.assign({}, o.body, answer(o.body), { _id: filed._id }) }));
    const { Bill } = shop({}, { API: f.api });
    Bill.load(JSON.parse(JSON.stringify(filed)), []);
    Object.assign(Bill.state, block);
    Bill.set(Bill.state.lines[0], 'price', total);
    const r = await Bill.save();
    assert.equal(r.updated, true, what);
    for (const [k, v] of Object.entries(want)) assert.equal(r.paid[k], v, `${what}: ${k}`);
  }
});
