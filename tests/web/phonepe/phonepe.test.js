// PhonePe in the page: which payments could be a bill's, batches from the
// host filed and announced only for the shop that connected, the spoken words,
// and the Settings date window, on a fake host, server and clock.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

const MIN = 60 * 1000;
// Page objects come from another realm: compared by their JSON.
const eq = (actual, want, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), want, msg);

function fakeClock(start) {
  const clock = { t: start };
  class FakeDate extends Date {
    constructor(...a) { if (a.length) super(...a); else super(clock.t); }
    static now() { return clock.t; }
  }
  clock.Date = FakeDate;
  return clock;
}

// A page with PhonePe, a host whose "phonepe-rows" listener the test calls,
// a server answering `sync` for POST /phonepe/sync and `attach` for POST
// /phonepe/attach, and the bill and advance caches, whose reads are noted.
function fresh({ host = true, at = new Date(2026, 2, 10, 11, 0, 0).getTime(), store = {}, sync, attach, transactions = [] } = {}) {
  const clock = fakeClock(at);
  const notices = [];
  const spoken = [];
  const invoked = [];
  const requests = [];
  const reads = [];
  const who = { token: 'tok', person: 'shop1:owner', count: 0 };
  let listener = null;
  const storage = memoryStorage({ nv_phonepe_auto: '1', ...store });
  const API = {
    tokens: { access: () => who.token },
    person: () => (who.token ? who.person : ''),
    signInNow: () => `${who.count}|${who.token ? who.person : ''}`,
    request: async (path, opts = {}) => {
      requests.push({ path, body: opts.body });
      if (path === '/phonepe/sync') return sync ? sync(opts.body.rows) : { rows: [] };
      if (path === '/phonepe/attach') return attach(opts.body);
      if (path.startsWith('/phonepe/transactions')) return { transactions };
      throw new Error('no such path ' + path);
    },
  };
  const Native = {
    invoke: async (name, args) => { invoked.push([name, args]); return null; },
    listen: async (event, fn) => { if (event === 'phonepe-rows') listener = fn; return () => {}; },
  };
  class SpeechSynthesisUtterance { constructor(t) { this.text = t; } }
  const page = load(['money.js', 'dates.js', 'phonepe.js'], {
    localStorage: storage,
    Date: clock.Date,
    API,
    Billing: { toast: (msg, bad) => notices.push([msg, !!bad]) },
    Reports: { forget: () => reads.push('bills forgotten'), load: async (force) => { reads.push(force ? 'bills read afresh' : 'bills read'); return []; } },
    Standing: { forget: (party) => reads.push('advances of ' + party.name + ' forgotten') },
    speechSynthesis: { cancel() {}, speak: (u) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }) },
    SpeechSynthesisUtterance,
    ...(host ? { Native } : {}),
  });
  // The host's event, and every promise it started run out.
  const emit = async (payload) => { listener({ payload }); for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r)); };
  return { page, P: page.PhonePe, clock, notices, spoken, invoked, requests, reads, storage, who, emit };
}

const pay = (id, paise, ageMin, more = {}, now = new Date(2026, 2, 10, 11, 0, 0).getTime()) => ({
  _id: 'db-' + id, externalId: id, amountPaise: paise, state: 'COMPLETED',
  paidAt: new Date(now - ageMin * MIN).toISOString(), payerVpa: 'ab.cd@ybl', paymentApp: 'PhonePe', invoice: '', invoiceNo: '', ...more,
});

test('candidates for ₹150.00: a whole 15000 paise, done, on no bill, inside 30 minutes', async () => {
  const list = [
    pay('OK', 15000, 1),
    pay('PAISA-MORE', 15001, 1),
    pay('PENDING', 15000, 1, { state: 'PENDING' }),
    pay('ON-BILL', 15000, 1, { invoice: 'inv1', invoiceNo: 'INV-1' }),
    pay('OLD', 15000, 31),
    pay('LOWER', 15000, 29, { state: 'completed' }),
    pay('UNREADABLE', 15000, 0, { paidAt: 'soon' }),
  ];
  const { P } = fresh({ transactions: list });
  await P.load({ days: 1 });
  eq(P.candidates(150).map((t) => t.externalId), ['OK', 'LOWER']);
  eq(P.candidates(150, { minutes: 40 }).map((t) => t.externalId), ['OK', 'OLD', 'LOWER']);
  eq(P.candidates(150.01).map((t) => t.externalId), ['PAISA-MORE']);
});

test('a batch from the host: filed, kept once, newest 300, announced', async (t) => {
  const cases = [
    {
      what: '301 fresh payments keep the newest 300',
      before: [],
      answer: () => ({ rows: Array.from({ length: 301 }, (_, i) => pay('N' + i, 100, 0)) }),
      list: (ids) => { assert.equal(ids.length, 300); assert.equal(ids[0], 'N0'); assert.equal(ids[299], 'N299'); },
      seen: true, notices: 301,
    },
    {
      what: 'a reference already held is not added twice, but is announced',
      before: [pay('X', 15000, 1)],
      answer: () => ({ rows: [pay('X', 15000, 0)] }),
      list: (ids) => eq(ids, ['X']),
      seen: true, notices: 1,
    },
    {
      what: 'a pending payment is listed, not announced',
      before: [],
      answer: () => ({ rows: [pay('P', 15000, 0, { state: 'PENDING' })] }),
      list: (ids) => eq(ids, ['P']),
      seen: true, notices: 0,
    },
    {
      what: 'an answer without rows leaves the list and nv_pp_seen',
      before: [pay('X', 15000, 1)],
      answer: () => ({ ok: true }),
      list: (ids) => eq(ids, ['X']),
      seen: false, notices: 0,
    },
    {
      what: 'a failed sync is silent',
      before: [pay('X', 15000, 1)],
      answer: () => { throw new Error('line down'); },
      list: (ids) => eq(ids, ['X']),
      seen: false, notices: 0, noSync: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const f = fresh({ transactions: c.before, sync: c.answer });
      await f.P.connect({ quiet: true });
      await f.P.load();
      let told = 0;
      f.P.watch(() => { told += 1; });
      await f.emit({ rows: [{ id: 'raw' }] });
      eq(f.requests.filter((r) => r.path === '/phonepe/sync').map((r) => r.body), [{ rows: [{ id: 'raw' }] }]);
      c.list(f.P.rows().map((x) => x.externalId));
      assert.equal(f.storage.getItem('nv_pp_seen') !== null, c.seen);
      assert.equal(told, c.seen ? 1 : 0);
      assert.equal(f.P.lastSync() > 0, !c.noSync);
      assert.equal(f.notices.length, c.notices);
      if (c.notices === 1) eq(f.notices[0], ['PhonePe: ₹150.00 received', false]);
    });
  }
});

test('a note from the host is a note only; a sign-in note is said as bad', async () => {
  const f = fresh({ sync: () => ({ rows: [pay('Y', 100, 0)] }) });
  await f.P.connect({ quiet: true });
  await f.emit({ note: 'watching', rows: [{ id: 'Y', amount: 100 }] });
  await f.emit({ note: 'PhonePe needs you to sign in again — the window is open', extra: '', signin: true });
  eq(f.requests.filter((r) => r.path === '/phonepe/sync'), []);
  eq(f.P.notes().map((n) => n.what), ['PhonePe needs you to sign in again — the window is open', 'watching']);
  eq(f.notices, [['PhonePe needs you to sign in again — the window is open', true]]);
});

test('rows are filed only for the sign-in and business that connected', async (t) => {
  const cases = [
    ['nobody signed in', (f) => { f.who.token = ''; }],
    ['another person signed in', (f) => { f.who.person = 'shop2:owner'; }],
    ['the same person signed in again', (f) => { f.who.count += 1; }],
    ['signed out through the page', (f) => f.P.forget()],
  ];
  for (const [what, change] of cases) {
    await t.test(what, async () => {
      const f = fresh({ sync: () => ({ rows: [pay('Z', 100, 0)] }) });
      await f.P.connect({ quiet: true });
      await change(f);
      await f.emit({ rows: [{ id: 'Z', amount: 100 }] });
      eq(f.requests.filter((r) => r.path === '/phonepe/sync'), []);
      eq(f.P.rows(), []);
    });
  }
});

test('another shop connecting here removes the last shop\'s PhonePe sign-in first', async () => {
  const f = fresh({ store: { nv_pp_owner: 'shop0:owner|' } });
  assert.equal(await f.P.connect({ quiet: true }), true);
  eq(f.invoked.map(([n]) => n), ['phonepe_close', 'phonepe_forget', 'phonepe_connect']);
  assert.equal(f.storage.getItem('nv_pp_owner'), 'shop1:owner|');
  const same = fresh({ store: { nv_pp_owner: 'shop1:owner|' } });
  await same.P.connect({ quiet: false });
  eq(same.invoked, [['phonepe_connect', { quiet: false }]]);
});

test('connect outside the program answers false, saying why only when not quiet', async () => {
  const f = fresh({ host: false, store: { nv_phonepe_auto: '0' } });
  assert.equal(await f.P.connect({ quiet: true }), false);
  eq(f.notices, []);
  assert.equal(await f.P.connect(), false);
  eq(f.notices, [['This works in the Nurvo app on the counter, not in a browser tab', true]]);
  assert.equal(f.storage.getItem('nv_phonepe_auto'), '0');
  assert.equal(f.P.on(), false);
  eq([await f.P.isOpen(), await f.P.parked(), await f.P.session()], [false, false, null]);
});

test('the spoken amount and the readable part of a UPI address', () => {
  const { P } = fresh();
  for (const [paise, words] of [[15050, '150 rupees 50 paise'], [15000, '150 rupees'], [5, '0 rupees 5 paise'], [14999.6, '150 rupees']]) {
    assert.equal(P.spoken(paise), words, String(paise));
  }
  for (const [vpa, words] of [['ab.cd_12@ybl', 'ab cd 12'], ['a..-_b@x', 'a b'], ['.rita.@okaxis', 'rita'], ['', '']]) {
    assert.equal(P.handle(vpa), words, vpa);
  }
});

test('a payment is said aloud only while fresh, in Indian English', async () => {
  const f = fresh({ store: { nv_phonepe_voice: '1' },
    sync: () => ({ rows: [pay('OLD6', 15000, 6), pay('NEW4', 15050, 4, { paymentApp: '' })] }) });
  await f.P.connect({ quiet: true });
  await f.emit({ rows: [{ id: 'raw' }] });
  eq(f.notices.map(([m]) => m), ['PhonePe: ₹150.00 received', 'PhonePe: ₹150.50 received']);
  eq(f.spoken, [{ text: '150 rupees 50 paise received, from ab cd', lang: 'en-IN', rate: 0.95 }]);
});

test('the Settings date window: days asked of the server and payments shown', () => {
  // 31 March, late evening in India: already 1 April nowhere, still March in UTC's day.
  const at = new Date(2026, 2, 31, 22, 0, 0).getTime();
  const { P } = fresh({ at });
  const days = [
    [{ range: 'today' }, 2], [{ range: 'week' }, 8], [{ range: 'month' }, 32], [{ range: 'all' }, 365],
    [{ range: 'custom', from: '2023-03-01' }, 365],
    [{ range: 'custom', from: '2026-05-01' }, 2],
    [{ range: 'custom', to: '2026-03-10' }, 365],
    [{ range: 'custom', from: '2026-03-21' }, 13],
  ];
  for (const [window, want] of days) {
    Object.assign(P.range, { from: '', to: '' }, window);
    assert.equal(P.daysFor(), want, JSON.stringify(window));
  }
  const local = (m, d, h, min) => new Date(2026, m - 1, d, h, min).toISOString();
  const shown = [
    [{ range: 'month' }, local(3, 1, 0, 30), true],
    [{ range: 'month' }, local(2, 28, 23, 59), false],
    [{ range: 'month' }, local(3, 31, 21, 0), true],
    [{ range: 'today' }, local(3, 31, 0, 1), true],
    [{ range: 'today' }, local(3, 30, 23, 59), false],
    [{ range: 'week' }, local(3, 25, 0, 0), true],
    [{ range: 'week' }, local(3, 24, 23, 59), false],
    [{ range: 'custom', from: '2026-03-10', to: '2026-03-12' }, local(3, 12, 23, 0), true],
    [{ range: 'custom', from: '2026-03-10', to: '2026-03-12' }, local(3, 13, 0, 10), false],
    [{ range: 'today' }, 'not a time', true],
    [{ range: 'custom', from: '2026-03-10' }, '', true],
  ];
  for (const [window, paidAt, want] of shown) {
    Object.assign(P.range, { from: '', to: '' }, window);
    assert.equal(P.within(paidAt), want, `${JSON.stringify(window)} ${paidAt}`);
  }
});

// A payment that collected a bill (or stopped collecting it) moves its dues:
// the bills and the customer's advances are read again; one that only names
// the payment on a bill leaves what is held alone.
test('a payment on or off a bill that moved its money has the dues read again', async (t) => {
  const ravi = { name: 'Ravi', phone: '9800000001' };
  const afresh = ['bills forgotten', 'bills read afresh'];
  const cases = [
    { what: 'put on a khata bill', act: (P) => P.attach('db-K', 'inv1', { party: ravi }), billsChanged: true, reads: ['advances of Ravi forgotten', ...afresh] },
    { what: 'put on a UPI bill', act: (P) => P.attach('db-K', 'inv1', { party: ravi }), billsChanged: false, reads: [] },
    { what: 'taken off a cash bill it had moved to UPI', act: (P) => P.attach('db-K', null), billsChanged: true, reads: afresh },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const f = fresh({ transactions: [pay('K', 9000, 1)], attach: (body) => ({ billsChanged: c.billsChanged,
        transaction: { ...pay('K', 9000, 1), invoice: body.invoiceId || '' } }) });
      await f.P.load();
      await c.act(f.P);
      await new Promise((r) => setImmediate(r));
      eq(f.reads, c.reads);
    });
  }
  await t.test('PhonePe says a payment on a bill did not come through', async () => {
    const off = pay('K', 9000, 1, { state: 'FAILED' });
    const f = fresh({ sync: () => ({ rows: [off], takenOff: [{ ...off, invoiceNo: 'INV-7' }] }) });
    await f.P.connect({ quiet: true });
    await f.emit({ rows: [{ id: 'K' }] });
    eq(f.reads, afresh);
    eq(f.notices, [['PhonePe: ₹90.00 on bill INV-7 did not come through — it is off that bill now', true]]);
  });
});

// The bill's box says what PhonePe later reported of the payment it carries,
// read from the server even when this page holds an older copy.
test('what PhonePe later said of a bill\'s payment, asked of the server', async (t) => {
  const bill = { _id: 'inv1', transactionRef: 'K' };
  const cases = [
    { what: 'refunded on this bill', server: [pay('K', 6100, 1, { state: 'REFUNDED', invoice: 'inv1' })], words: 'PhonePe reports this ₹61.00 REFUNDED' },
    { what: 'failed, in any letter case', server: [pay('K', 6100, 1, { state: 'failed', invoice: 'inv1' })], words: 'PhonePe reports this ₹61.00 FAILED' },
    { what: 'still completed', server: [pay('K', 6100, 1, { invoice: 'inv1' })], words: '' },
    { what: 'put right by a credit note', server: [pay('K', 6100, 1, { state: 'REFUNDED', invoice: 'inv1', putRightBy: 'CN-0001' })], words: '' },
    { what: 'on another bill now', server: [pay('K', 6100, 1, { state: 'REFUNDED', invoice: 'inv2' })], words: '' },
    { what: 'not on the server', server: [], words: '' },
    { what: 'a bill with no payment asks nothing', bill: { _id: 'inv1' }, server: [], words: '', asks: 0 },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const server = [pay('K', 6100, 1, { invoice: 'inv1' })];
      const f = fresh({ transactions: server });
      await f.P.load();   // this page holds the payment as it first was: completed
      server.splice(0, server.length, ...c.server);   // what the server holds since
      f.requests.length = 0;
      assert.equal(await f.P.laterWord(c.bill || bill), c.words);
      eq(f.requests.map((r) => r.path), c.asks === 0 ? [] : ['/phonepe/transactions?ref=K']);
    });
  }
  await t.test('a server that cannot be reached says nothing', async () => {
    const f = fresh();
    f.page.API.request = async () => { throw new Error('line down'); };
    assert.equal(await f.P.laterWord(bill), '');
  });
});
