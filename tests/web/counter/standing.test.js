'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

// A server by path: each answer a function of the path, every read counted.
function fakeApi(answers) {
  const asked = [];
  return {
    asked,
    request: async (path) => {
      asked.push(path);
      for (const [start, fn] of answers) if (path.startsWith(start)) return fn(path);
      throw new Error('no route ' + path);
    },
  };
}
const page = (api, extra = {}) => load(['money.js', 'dates.js', 'pay-into.js', 'dues.js', 'standing.js'],
  Object.assign({ API: api, localStorage: memoryStorage() }, extra));

test('the party key: last ten digits of the phone, else the name', () => {
  const { Standing } = page(fakeApi([]));
  assert.equal(Standing.keyOf({ name: 'Ravi', phone: '+91 98765-43210' }), 'p:9876543210');
  assert.equal(Standing.keyOf({ name: ' Ravi Kumar ', phone: '12345' }), 'n:ravi kumar');
  assert.equal(Standing.keyOf({ name: '', phone: '' }), '');
});

test('udhaar counts only what no bill carries and is still open', () => {
  const { Standing } = page(fakeApi([]));
  const entries = [
    { type: 'you_will_get', amount: 300, paidAmount: 100 },                        // 200
    { type: 'you_will_get', amount: 500, description: 'GST Invoice #INV-0004' },  // a bill's shadow
    { type: 'you_will_get', amount: 500, invoiceId: 'x' },
    { type: 'you_will_get', amount: 500, description: 'payment correction on bill INV-2' },
    { type: 'you_will_get', amount: 400, status: 'settled' },
    { type: 'you_will_get', amount: 500, balance: 0 },
    { type: 'you_will_give', amount: 999 },
  ];
  assert.equal(Standing.owedOffBills(entries), 200);
});

test('held money: what is left on receipts and advances, oldest first, money given back off the newest', () => {
  const { Standing } = page(fakeApi([]));
  const vouchers = [
    { _id: 'v1', direction: 'received', amount: 1000, allocations: [{ amount: 600 }], date: '2026-03-01' },
    { _id: 'v2', direction: 'received', amount: 700, source: { kind: 'quotation' }, date: '2026-03-02' },
    { _id: 'v3', direction: 'received', amount: 200, unallocated: 0, date: '2026-03-03' },
  ];
  assert.deepEqual(plain(Standing.heldOf([], vouchers)), [
    { kind: 'voucher', id: 'v1', amount: 400, method: 'cash', at: Date.parse('2026-03-01'), what: 'Received on account' },
  ]);
  const entries = [
    { _id: 'k1', type: 'you_will_give', amount: 300, date: '2026-03-10', description: 'March advance' },
    { _id: 'k2', type: 'you_will_give', amount: 200, date: '2026-04-10' },
  ];
  const back = [{ direction: 'given', partyKind: 'customer', amount: 250 }];
  assert.deepEqual(plain(Standing.heldOf(entries, back)).map((h) => [h.id, h.amount]), [['k1', 250]]);
});

test('a party read once is not read again within 30 s unless asked fresh; a failed read is nothing', async () => {
  const api = fakeApi([
    ['/khata/customer/_nophone', () => ({ entries: [{ _id: 'n1', type: 'you_will_get', amount: 50 }] })],
    ['/khata/customer/', () => [{ _id: 'n1', type: 'you_will_get', amount: 50 }, { _id: 'p1', type: 'you_will_give', amount: 80, date: '2026-01-01' }]],
    ['/payments', () => { throw new Error('down'); }],
  ]);
  const { Standing } = page(api);
  const ravi = { name: 'Ravi', phone: '98765 43210' };
  await Standing.load(ravi);
  await Standing.load(ravi);
  assert.equal(api.asked.filter((p) => p.startsWith('/khata/customer/98')).length, 1);
  await Standing.load(ravi, { fresh: true });
  assert.equal(api.asked.filter((p) => p.startsWith('/khata/customer/98')).length, 2);
  assert.ok(api.asked.includes('/khata/customer/_nophone?name=Ravi'));
  const bills = [
    { _id: 'b1', paymentMethod: 'credit', customerName: 'Ravi', customerPhone: '+91 9876543210', grandTotal: 500, creditPaid: 100, date: '2026-02-01' },
    { _id: 'b2', paymentMethod: 'cash', customerName: 'Ravi', customerPhone: '9876543210', grandTotal: 900 },
  ];
  const pos = plain(Standing.positionOf(ravi, bills));
  assert.deepEqual([pos.billsDue, pos.offBills, pos.due, pos.open, pos.advance, pos.known], [400, 50, 450, 1, 80, true]);
  assert.equal(Standing.positionOf({ name: '', phone: '' }, bills).known, false);
});

// The service's answer for Sita: a bill of ₹40 owing ₹15, ₹25 udhaar, and
// ₹60 left on a receipt plus ₹20 of a credit note held for her.
const SITA = { name: 'Sita Devi', phone: '98100 00001' };
const SITA_STANDING = {
  name: 'Sita Devi', phone: '9810000001', kind: 'customer',
  bills: [{ id: 'b9', invoiceId: 'INV-9', docType: 'INVOICE', date: '2026-03-02T05:30:00Z', total: 40, paid: 25, due: 15, at: 1772429400000 }],
  open: 1, billsDue: 15, offBills: 25, due: 40,
  held: [
    { kind: 'voucher', id: 'v1', amount: 60, method: 'upi', at: Date.parse('2026-03-01T06:30:00Z'), date: '2026-03-01', what: 'Received on account' },
    { kind: 'note', id: 'n1', amount: 20, method: 'credit_note', at: 0, date: '2026-03-04T06:30:00Z', what: 'Credit note CN-3' },
  ],
  advance: 80, balance: -40,
};
// What this computer holds of her: one open bill of ₹100 that the server has since been told about.
const SITA_BILLS = [{ _id: 'b9', paymentMethod: 'credit', customerName: 'Sita Devi', customerPhone: '9810000001', grandTotal: 100, creditPaid: 0, date: '2026-03-02' }];
const down = () => { const e = new Error('No connection'); e.offline = true; throw e; };

test('the money held and the old due are the service\'s when it answers, and worked out here, said to be behind, when it does not', async () => {
  const fromService = {
    billsDue: 15, offBills: 25, due: 40, open: 1, advance: 80, known: true, behind: false,
    held: [
      { kind: 'voucher', id: 'v1', amount: 60, method: 'upi', at: Date.parse('2026-03-01T06:30:00Z'), what: 'Received on account' },
      { kind: 'note', id: 'n1', amount: 20, method: 'credit_note', at: Date.parse('2026-03-04T06:30:00Z'), what: 'Credit note CN-3' },
    ],
  };
  const cases = [
    // [what the line does, the position read]
    ['the service answers', [['/parties/standing?', () => ({ standing: SITA_STANDING })]], fromService],
    ['an older service without the standing: the khata and receipts are read instead', [
      ['/parties/standing?', () => { const e = new Error('Not found'); e.status = 404; throw e; }],
      ['/khata/customer/_nophone', () => ({ entries: [] })],
      ['/khata/customer/9810000001', () => ({ entries: [{ _id: 'u1', type: 'you_will_get', amount: 30, date: '2026-02-01' }] })],
      ['/payments?', () => ({ payments: [{ _id: 'v1', direction: 'received', amount: 100, allocations: [{ amount: 45 }], date: '2026-03-01' }] })],
    ], { billsDue: 100, offBills: 30, due: 130, open: 1, advance: 55, known: true, behind: true,
      held: [{ kind: 'voucher', id: 'v1', amount: 55, method: 'cash', at: Date.parse('2026-03-01'), what: 'Received on account' }] }],
    ['the line down from the start: the bills on this computer, nothing held known', [['/', down]],
      { billsDue: 100, offBills: 0, due: 100, open: 1, advance: 0, known: true, behind: true, held: [] }],
  ];
  for (const [what, routes, want] of cases) {
    const api = fakeApi(routes);
    const { Standing } = page(api);
    await Standing.load(SITA);
    assert.deepEqual(plain(Standing.positionOf(SITA, SITA_BILLS)), want, what);
    assert.equal(api.asked[0], '/parties/standing?kind=customer&name=Sita%20Devi&phone=9810000001', what);
  }
});

test('the line going down after a read: the bills on this computer, the money held and the udhaar as last known', async () => {
  let up = true;
  const api = fakeApi([['/parties/standing?', () => (up ? { standing: SITA_STANDING } : down())], ['/', down]]);
  const { Standing } = page(api);
  assert.equal(Standing.positionOf(SITA, SITA_BILLS).known, false, 'nothing read yet');
  await Standing.load(SITA);
  up = false;
  await Standing.load(SITA, { fresh: true });
  const pos = plain(Standing.positionOf(SITA, SITA_BILLS));
  assert.deepEqual([pos.billsDue, pos.offBills, pos.due, pos.advance, pos.behind], [100, 25, 125, 80, true]);
  assert.deepEqual(pos.held.map((h) => [h.kind, h.id, h.amount]), [['voucher', 'v1', 60], ['note', 'n1', 20]]);
  up = true;
  await Standing.load(SITA, { fresh: true });
  assert.deepEqual(plain(Standing.positionOf(SITA, SITA_BILLS)).behind, false, 'read again once the line is back');
});

test('where money goes: one drawer asks nothing; UPI goes to a wallet first; a way keeps its word into a bank', async () => {
  const accounts = (list) => fakeApi([['/accounts', () => ({ accounts: list })]]);
  let p = page(accounts([{ _id: 'c1', name: 'Drawer', kind: 'cash' }]));
  await p.PayInto.load();
  assert.equal(p.PayInto.asks(), false);
  assert.equal(p.PayInto.chosen('cash'), '');
  p = page(accounts([
    { _id: 'c1', name: 'Drawer', kind: 'cash' }, { _id: 'b1', name: 'SBI', kind: 'bank', isDefault: true },
    { _id: 'w1', name: 'PhonePe', kind: 'wallet' }, { _id: 'w2', name: 'Paytm', kind: 'wallet', isDefault: true },
    { _id: 'l1', name: 'Loan', kind: 'loan' }, { _id: 'x1', name: 'Old', kind: 'bank', active: false },
  ]));
  await p.PayInto.load();
  const P = p.PayInto;
  assert.equal(P.asks(), true);
  assert.deepEqual(plain(P.choices('upi').map((a) => a._id)), ['w1', 'w2', 'b1', 'c1']);
  assert.equal(P.shown('upi'), 'w2');
  P.remember('upi', 'w1');
  assert.equal(P.chosen('upi'), 'w1');
  P.remember('upi', 'gone');
  assert.equal(P.chosen('upi'), '');
  assert.deepEqual([P.methodOf('b1', 'upi'), P.methodOf('b1', 'cash'), P.methodOf('w1', 'cash'), P.methodOf('c1'), P.methodOf('nope', 'card')],
    ['upi', 'bank', 'upi', 'cash', 'card']);
  assert.match(P.options('cash', 'c1'), /^<optgroup label="Cash drawers"><option value="c1" selected>Drawer<\/option><\/optgroup><optgroup label="Bank accounts"><option value="b1">SBI \(usual\)/);
});
