// The console's rules that need no screen: an order's state, what to collect,
// where a khata note's money went, its town line, the payment chip, the prescription hold, the next step, the
// store address guess, moments on the shop's clock, and what outside text may become.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'store.js'], { location: { origin: 'http://127.0.0.1:4000' } });
const R = page.StoreScreen._rules;

test('an order\'s state, amount to collect and town line', () => {
  for (const [o, want] of [[{ status: 'packed' }, 'packed'], [{}, 'placed'], [{ orderStatus: 'shipped', status: 'packed' }, 'shipped']]) {
    assert.equal(R.stateOf(o), want, JSON.stringify(o));
  }
  assert.equal(R.totalOf({ total: '250.5', deliveryCharge: 40, couponDiscount: 30 }), 290.5, 'the coupon is not taken off again');
  assert.equal(R.totalOf({ total: 'x', deliveryCharge: null }), 0);
  assert.equal(R.townOf({ pincode: '110001' }), '110001');
  assert.equal(R.townOf({ city: 'Pune', state: 'MH', pincode: '411001' }), 'Pune, MH 411001');
  assert.equal(R.townOf({ city: 'Pune' }), 'Pune');
});

test('a khata note\'s money in words: set against the bill, held for the customer, only the parts above ₹0', () => {
  const cases = [
    [{ refundMethod: 'credit', amount: 100 }, '₹100.00 set against the bill'],
    [{ refundMethod: 'credit', amount: 300, setOnBill: 100, unallocated: 200, customerName: 'Sita' }, '₹100.00 set against the bill, ₹200.00 held for Sita'],
    [{ refundMethod: 'credit', amount: 300, setOnBill: 0, unallocated: 300 }, '₹300.00 held for Meena'],
    [{ refundMethod: 'credit', amount: 50, setOnBill: 50, unallocated: 0.004 }, '₹50.00 set against the bill'],
    [{ refundMethod: 'cash', amount: 100 }, ''],
  ];
  for (const [cn, words] of cases) assert.equal(R.returnedWords({ customerName: 'Meena', creditNote: cn }), words, JSON.stringify(cn));
  assert.equal(R.returnedWords({}), '');
});

test('the payment chip, first match wins', () => {
  const cases = [
    [{ paymentStatus: 'refunded', paymentMethod: 'online' }, 'Refunded'],
    [{ paymentStatus: 'failed', paymentMethod: 'online' }, 'Payment failed'],
    [{ paymentStatus: 'paid', paymentMethod: 'online' }, 'Paid online'],
    [{ paymentMethod: 'online' }, 'Online · unpaid'],
    [{ paymentStatus: 'paid', paymentMethod: 'cod' }, 'COD · collected'],
    [{ paymentMethod: 'cod' }, 'COD'],
  ];
  for (const [o, word] of cases) assert.equal(R.payChip(o).word, word, JSON.stringify(o));
});

test('held for the prescription only while new, and then no next step', () => {
  const cases = [
    [{ prescription: { status: 'pending' } }, true],
    [{ prescription: { status: 'rejected' } }, true],
    [{ prescription: { status: 'approved' } }, false],
    [{ orderStatus: 'accepted', prescription: { status: 'pending' } }, false],
    [{}, false],
  ];
  for (const [o, held] of cases) assert.equal(R.rxHeld(o), held, JSON.stringify(o));
  assert.equal(R.nextOf({ prescription: { status: 'pending' }, next: 'accepted' }, true), null);
});

test('the next step: the server\'s own on the order page, the table in a row', () => {
  const plain = (v) => (v ? { ...v } : v);
  assert.deepEqual(plain(R.nextOf({ orderStatus: 'packed', next: 'shipped' }, true)), { to: 'shipped', label: 'Send out' });
  assert.deepEqual(plain(R.nextOf({ orderStatus: 'packed', next: 'shipped' }, false)), { to: 'out_for_delivery', label: 'Send out' });
  assert.deepEqual(plain(R.nextOf({ orderStatus: 'on_hold', next: 'out_for_delivery' }, true)), { to: 'out_for_delivery', label: 'Mark out for delivery' });
  assert.deepEqual(plain(R.nextOf({ orderStatus: 'on_hold', next: 'lost' }, true)), { to: 'lost', label: 'Mark lost' });
  assert.equal(R.nextOf({ orderStatus: 'delivered' }, false), null);
});

test('the store address: the guess from the shop\'s name, and what is refused', () => {
  assert.equal(R.slugGuess('Shree Ram Medical Hall & Co.'), 'shree-ram-medical-hall-co');
  assert.equal(R.slugGuess('श्री राम मेडिकल'), '');
  assert.equal(R.slugGuess(''), 'my-pharmacy');
  const long = R.slugGuess('Sri Venkateswara Medical Hall & General');
  assert.equal(long, 'sri-venkateswara-medical-hall-', 'cut to 30, a hyphen may end it');
  assert.equal(long.length <= 30, true);
  for (const bad of ['ab', '-shop', 'shop_1', 'a'.repeat(31)]) assert.equal(R.slugOk(bad), false, bad);
  for (const good of ['abc', 'city-medicos', '9to9']) assert.equal(R.slugOk(good), true, good);
});

test('moments on the shop\'s clock; days turned round', () => {
  assert.equal(R.when('2026-09-28T18:45:00Z'), '29-09-2026 00:15');
  assert.equal(R.when('soon'), 'soon');
  assert.equal(R.when(''), '');
  assert.equal(R.dmy('2026-09-28T10:00:00Z'), '28-09-2026');
});

test('outside text: escaped, links from digits, pictures only from safe places', () => {
  assert.equal(R.esc('<img src=x onerror="alert(1)">\'&'), '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&#39;&amp;');
  assert.equal(R.telOf('+91 98765-43210"><b>'), 'tel:919876543210');
  assert.equal(R.waOf('+91 98765 43210', 'a b&c'), 'https://wa.me/919876543210?text=a%20b%26c');
  assert.equal(R.waOf('12345'), '');
  assert.equal(R.imgUrl('local://abc123'), 'http://127.0.0.1:4000/storefront/api/store/image/abc123');
  assert.equal(R.imgUrl('https://img.example/x.png'), 'https://img.example/x.png');
  for (const bad of ['javascript:alert(1)', 'data:text/html;base64,PHNjcmlwdD4=', 'x" onerror="alert(1)']) assert.equal(R.imgUrl(bad), '', bad);
  assert.equal(R.photoUrl('data:image/png;base64,iVBORw0KGgo='), 'data:image/png;base64,iVBORw0KGgo=');
  for (const bad of ['data:image/svg+xml;base64,PHN2Zz4=', 'https://x/y.png', 'data:image/png;base64,"><script>']) assert.equal(R.photoUrl(bad), '', bad);
});

test('the store read: begun before the business was known or under another, its answer is dropped and the store read again', async () => {
  let firm = null;
  const held = []; // reads not yet answered, each answering for the business it was asked under
  const page = load(['money.js', 'dates.js', 'store.js'], {
    location: { origin: 'http://127.0.0.1:4000' },
    Companies: { active: () => firm },
    API: {
      signInNow: () => 'owner-1',
      request: (path) => {
        if (path !== '/store/my') return Promise.reject(new Error('offline'));
        const f = firm;
        return new Promise((resolve) => held.push(() => resolve({ store: { slug: 'shop', storeName: f ? f.name : 'No business', isActive: true } })));
      },
    },
  });
  const seen = [];
  const pane = { querySelector: () => null, querySelectorAll: () => [], set innerHTML(h) { seen.push(h); }, get innerHTML() { return seen[seen.length - 1] || ''; } };
  const until = async (what, check) => {
    for (let turn = 0; turn < 500 && !check(); turn++) await new Promise((r) => setImmediate(r));
    assert.ok(check(), what);
  };
  const cases = [
    ['opened before the business is known', null, { id: 'b1', name: 'Asha Medicals' }],
    ['the business switched while reading', { id: 'b3', name: 'Chetan Medicos' }, { id: 'b2', name: 'Bharat Pharmacy' }],
  ];
  for (const [what, before, after] of cases) {
    firm = before;
    held.length = 0;
    seen.length = 0;
    page.StoreScreen.draw(pane, []);
    await until(`${what}: the first read is asked`, () => held.length === 1);
    firm = after;
    held[0]();
    await until(`${what}: read again under ${after.name}`, () => held.length === 2);
    held[1]();
    await until(`${what}: ${after.name}'s store is shown`, () => pane.innerHTML.includes(after.name));
    assert.ok(!seen.some((h) => h.includes(before ? before.name : 'No business')), `${what}: the first answer is never shown`);
  }
});
