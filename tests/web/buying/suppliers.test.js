'use strict';
// Suppliers' cards, the purchase list read to its end, the ledger worked from
// the bills, paying oldest first, and what each firm charged before.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

// A service client that answers from a table of handlers and notes every request.
function page(routes) {
  const asked = [];
  const API = {
    request: async (path, opts = {}) => {
      const method = opts.method || 'GET';
      asked.push({ method, path, body: opts.body });
      for (const [re, fn] of routes) {
        const m = re.exec(`${method} ${path}`);
        if (m) return fn(m, opts.body);
      }
      throw Object.assign(new Error('No connection — showing what this computer already has.'), { offline: true });
    },
  };
  const p = load(['money.js', 'dates.js', 'suppliers.js', 'supplier-history.js'], { API });
  p.asked = asked;
  return p;
}
const bill = (id, name, when, grandTotal, paidAmount = 0, items = []) => ({
  _id: id, vendorName: name, billNo: 'B-' + id, billDate: when, grandTotal, paidAmount, subtotal: grandTotal, gst: 0, items,
});

test('finding suppliers: names that start with the text first, then names and phones that hold it', async () => {
  const { Suppliers } = page([[/^GET \/vendors/, () => ({ vendors: [
    { _id: 'a', name: 'City Pharma', phone: '98100 22222' },
    { _id: 'b', name: 'Pharma House', phone: '9811133333' },
    { _id: 'c', name: 'Customer Kumar', type: 'Customer' },
    { _id: 'd', name: '   ' },
  ] })]]);
  await Suppliers.load();
  assert.deepEqual(plain(Suppliers.match('pharma').map((c) => c.id)), ['b', 'a']);
  assert.deepEqual(plain(Suppliers.match('22222').map((c) => c.id)), ['a']);
  assert.deepEqual(plain(Suppliers.everyone().map((c) => c.id)), ['a', 'b', 'c'], 'a card without a name is dropped');
  assert.equal(Suppliers.find('city pharma ').id, 'a');
  assert.equal(Suppliers.find('Customer Kumar'), null, 'find looks only among suppliers');
  assert.equal(Suppliers.findAny('customer kumar', 'customer').id, 'c');
});

test('adding a card takes the one on file when the phones agree, and sends every field', async () => {
  const { Suppliers, asked } = page([
    [/^GET \/vendors/, () => ({ vendors: [{ _id: 'k1', name: 'Ravi', type: 'customer', phone: '98111 00000' }] })],
    [/^POST \/vendors$/, (m, body) => ({ vendor: { ...body, _id: 'n' + asked.length } })],
  ]);
  await Suppliers.load();
  const same = await Suppliers.add({ name: 'ravi', type: 'customer' });
  assert.deepEqual([same.id, same.reused], ['k1', true], 'no phone on one side: the card on file');
  const other = await Suppliers.add({ name: 'Ravi', type: 'customer', phone: '9000000000', gstin: '' });
  assert.notEqual(other.id, 'k1', 'another number is another customer');
  const sent = asked.find((r) => r.method === 'POST').body;
  assert.equal(sent.gstNumber, '', 'an emptied GSTIN travels, so it is cleared everywhere');
  assert.equal(sent.extra.kind, 'person');
  assert.equal(Suppliers.everyone()[0].id, other.id, 'a new card goes at the head');
  assert.equal(await Suppliers.add({ name: '  ' }), null);
});

test('a forced read after a card is made waits for the server, so the new card is never dropped for the kept copy', async () => {
  const server = [{ _id: 'k1', name: 'Ravi', type: 'customer' }];
  // The kept copy as the shelf keeps it: handed first to a caller that can
  // repaint, the fresh list coming later; otherwise fresh, kept when offline.
  let kept = server.slice();
  const Shelf = {
    async read(name, fetcher, onFresh) {
      if (onFresh) {
        setTimeout(() => fetcher().then((rows) => onFresh({ rows }), () => {}), 50);
        return { rows: kept, stale: true };
      }
      try { return { rows: (kept = await fetcher()) }; } catch { return { rows: kept, stale: true }; }
    },
  };
  let online = true;
  const API = { request: async (path, opts = {}) => {
    if (!online) throw Object.assign(new Error('No connection'), { offline: true });
    if (opts.method === 'POST') { server.push({ ...opts.body, _id: 'n1' }); return { vendor: { _id: 'n1' } }; }
    return { vendors: server.slice() };
  } };
  const { Suppliers } = load(['money.js', 'dates.js', 'suppliers.js'], { API, Shelf });
  await Suppliers.load();
  await Suppliers.add({ name: 'Meena', type: 'customer', phone: '9876512345' });
  assert.deepEqual(plain((await Suppliers.load(true)).map((c) => c.name)), ['Ravi', 'Meena']);
  online = false;
  assert.deepEqual(plain((await Suppliers.load(true)).map((c) => c.name)), ['Ravi', 'Meena'], 'offline: the kept copy');
});

test('state codes', () => {
  const { Suppliers } = page([]);
  const cases = [['tamil', '33'], ['07', '07'], ['Delhi', '07'], ['', ''], ['Atlantis', '']];
  for (const [given, code] of cases) assert.equal(Suppliers.stateCode(given), code, given);
  assert.equal(Suppliers.stateName('25'), '');
  assert.equal(Suppliers.stateName('33'), 'Tamil Nadu');
});

test('every page of purchases is read, and a server answering full pages for ever is stopped at 40', async () => {
  const rows = (page, n) => Array.from({ length: n }, (_, i) => ({ _id: `p${page}-${i}`, vendorName: 'X', grandTotal: 1 }));
  const real = page([[/^GET \/purchases\?limit=500(?:&page=(\d+))?$/, (m) => {
    const n = Number(m[1] || 1);
    return { purchases: rows(n, n < 3 ? 500 : 200), total: 1200 };
  }]]);
  assert.equal((await real.Suppliers.purchases()).length, 1200);
  assert.equal(real.asked.length, 3);

  const endless = page([[/^GET \/purchases/, (m) => ({ data: rows(1, 500), total: 100000 })]]);
  await endless.Suppliers.purchases();
  assert.equal(endless.asked.length, 40);
});

test('paying a supplier settles the oldest bills first', async () => {
  const purchases = () => [bill('new', 'Mehta', '2026-03-10', 800), bill('old', 'mehta ', '2026-02-01', 1000), bill('x', 'Other', '2026-01-01', 50)];
  for (const [amount, paid, left] of [[1500, [['old', 1000], ['new', 500]], 0], [2000, [['old', 1000], ['new', 800]], 200]]) {
    const p = page([
      [/^GET \/purchases/, () => ({ purchases: purchases(), total: 3 })],
      [/^POST \/purchases\/(\w+)\/payment$/, (m, body) => ({ purchase: { _id: m[1], paidAmount: body.amount } })],
    ]);
    const r = await p.Suppliers.pay('Mehta', amount, { method: 'upi', ref: 'UTR1' });
    const posts = p.asked.filter((q) => q.method === 'POST');
    assert.deepEqual(posts.map((q) => [q.path.split('/')[2], q.body.amount]), paid, `paying ${amount}`);
    assert.deepEqual(plain(posts[0].body), { amount: 1000, paymentMethod: 'upi', note: '', ref: 'UTR1' });
    assert.equal(r.left, left);
    assert.equal(r.applied, amount - left);
    assert.equal(p.Suppliers.ledger().find((row) => row.name === 'Mehta').due, 1800 - r.applied);
  }
});

test('a failed read of the purchases never passes for "nothing due" or "no bills"', async () => {
  let up = false;
  const p = page([
    [/^GET \/vendors/, () => ({ vendors: [{ _id: 'v1', name: 'Mehta' }] })],
    [/^GET \/purchases/, () => {
      if (!up) throw new Error('The server is busy');
      return { purchases: [bill('b1', 'Mehta', '2026-02-01', 300)], total: 1 };
    }],
    [/^DELETE \/vendors\/v1$/, () => ({ success: true })],
  ]);
  await p.Suppliers.load();
  assert.deepEqual(plain(await p.Suppliers.purchases()), [], 'the list itself answers empty');
  assert.equal((await p.Suppliers.pay('Mehta', 100)).error, 'The server is busy');
  assert.equal((await p.Suppliers.remove('v1')).error, 'The server is busy');
  assert.ok(!p.asked.some((q) => q.method === 'DELETE'), 'nothing removed on a guess');
  up = true;
  assert.equal((await p.Suppliers.remove('v1')).error, 'Mehta has 1 bill on record');
});

test('supplier history: the landed cost of a unit, one name per firm, and the last deal', async () => {
  const item = (productName, qty, free, total, more = {}) => ({ productName, qty, free, total, unitPrice: 100, ...more });
  const p = page([
    [/^GET \/vendors/, () => ({ vendors: [{ _id: 'v', name: 'Mehta Pharma' }] })],
    [/^GET \/purchases/, () => ({ total: 5, purchases: [
      bill('1', 'MEHTA PHARMA', '2026-01-05', 1100, 0, [item('Dolo', 10, 1, 1100)]),
      { ...bill('2', 'mehta pharma', '2026-02-05', 900, 0, [item('Azee', 10, 0, 1000)]), subtotal: 1000 },
      bill('3', 'City Drugs', '2026-03-05', 990, 0, [item('Dolo', 10, 1, 990, { discountPercent: 10 })]),
      { ...bill('4', 'Old Firm', '2025-01-01', 500, 0, [item('Dolo', 1, 0, 500)]), billNo: 'OPENING' },
      { ...bill('5', 'City Drugs', '2026-04-01', 1100, 0, [item('Azee', 5, 0, 1200)]), subtotal: 1000, gst: 0 },
    ] })],
  ]);
  await p.Suppliers.load();
  await p.SupplierHistory.load();
  const { SupplierHistory: H } = p;
  assert.equal(H.lastFrom('dolo', 'mehta pharma').unitCost, 100, '10 + 1 at ₹1,100');
  assert.equal(H.lastFrom('azee', 'Mehta Pharma').unitCost, 90, 'a bill at 900 of 1,000 gives a factor of 0.9');
  assert.equal(H.lastFrom('azee', 'City Drugs').unitCost, 240, 'a payable above the gross gives 1');
  assert.deepEqual(plain(H.forMedicine('dolo').map((e) => e.supplier)), ['City Drugs', 'Mehta Pharma'], 'the card\'s name; the opening bill adds nothing');
  const deal = H.dealFor('Dolo');
  assert.deepEqual([deal.landed.toFixed(2), deal.offPct.toFixed(2)], ['81.82', '18.18']);
  assert.equal(H.lastFrom('dolo', ''), null);

  const rows = H.compare({ Dolo: 2, Azee: 1, Crocin: 5 }, { Dolo: 120, Azee: 100 });
  assert.deepEqual(plain(rows.map((r) => [r.supplier, r.covers])), [['Mehta Pharma', 2], ['City Drugs', 2]], 'coverage, then the better margin');
  assert.ok(rows[0].avgMargin > rows[1].avgMargin);
});
