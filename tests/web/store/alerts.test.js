// The new-order watch's memory, what it says and plays, and the riders' small
// rules: starting passwords, "how long ago", and the Dashboard's local days.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

function fresh(extra = {}) {
  const toasts = [];
  const spoken = [];
  let who = 'owner-1';
  const page = load(['money.js', 'dates.js', 'store.js'], Object.assign({
    location: { origin: 'http://127.0.0.1:4000' },
    Billing: { toast: (t) => toasts.push(t) },
    API: { signInNow: () => who, request: () => Promise.reject(new Error('offline')) },
    speechSynthesis: { cancel() {}, speak: (u) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }) },
    SpeechSynthesisUtterance: function Utter(t) { this.text = t; },
  }, extra));
  return { page, toasts, spoken, signIn: (w) => { who = w; } };
}
const o = (orderId, orderStatus = 'placed', more = {}) => Object.assign({ orderId, orderStatus, customerName: 'Meena', total: 100 }, more);

test('the watch tells only orders that arrive after its first look, once each', () => {
  const { page, toasts } = fresh();
  const A = page.StoreScreen._alerts;
  const five = ['O1', 'O2', 'O3', 'O4', 'O5'].map((n) => o(n));
  assert.equal(A.tick(five).length, 0, 'orders there at open are never read out');
  assert.deepEqual(Array.from(A.tick([o('O6'), ...five]), (x) => x.orderId), ['O6']);
  assert.equal(A.tick([o('O6'), ...five]).length, 0, 'not again on the next poll');
  assert.equal(A.tick([o('O7', 'accepted'), o('O6')]).length, 0, 'accepted elsewhere before the poll: never');
  assert.deepEqual([...toasts], ['New order O6 from Meena · ₹100.00']);
});

test('a failed first read of the orders leaves the memory unseeded: the next answer is the first look', async () => {
  const request = (path) => (path === '/store/my' ? Promise.resolve({ store: { slug: 'city', isActive: true } }) : Promise.reject(new Error('offline')));
  const { page, toasts } = fresh();
  page.API.request = request;
  const pane = { innerHTML: '', querySelector: () => null, querySelectorAll: () => [] };
  page.StoreScreen.draw(pane, []);
  while (!page.StoreScreen._state().store) await new Promise((r) => setImmediate(r));
  await new Promise((r) => setImmediate(r));
  assert.equal(page.StoreScreen._alerts._memory().seeded, false);
  assert.equal(page.StoreScreen._alerts.tick([o('O1'), o('O2')]).length, 0);
  assert.equal(toasts.length, 0);
});

test('another sign-in empties the memory and stops the watch', () => {
  const { page, signIn } = fresh();
  const A = page.StoreScreen._alerts;
  page.StoreScreen.draw(null, []);
  A.tick([o('O1')]);
  page.StoreScreen.draw(null, []); // same sign-in: kept
  assert.equal(A._memory().seeded, true);
  signIn('owner-2');
  page.StoreScreen.draw(null, []);
  assert.equal(JSON.stringify(A._memory()), JSON.stringify({ seeded: false, seen: [], watching: false }));
  assert.equal(A.tick([o('O1')]).length, 0, "the other shop's orders are its first look, never announced");
});

test('the voice: rounded rupees, one rupee, the prescription words; en-IN at 0.95', () => {
  const { page, spoken } = fresh();
  const A = page.StoreScreen._alerts;
  const cases = [
    [{ customerName: 'Meena', total: 89.5 }, 'New order received. Meena, 90 rupees.'],
    [{ total: 1 }, 'New order received. A customer, 1 rupee.'],
    [{ customerName: 'Ravi', total: 40, deliveryCharge: 20, orderStatus: 'placed', prescription: { status: 'pending' } },
      'New order received. Ravi, 60 rupees. With a prescription to check.'],
  ];
  for (const [order, words] of cases) assert.equal(A.voiceOf(order), words);
  page.StoreScreen.alerts.test();
  assert.deepEqual(spoken, [{ text: 'New order received. Test customer, 90 rupees.', lang: 'en-IN', rate: 0.95 }]);
});

test('the chime: two sine tones, 880 Hz now and 1175 Hz 0.18 s on, each swelling and fading', () => {
  const calls = [];
  function FakeAudio() { this.currentTime = 10; this.destination = {}; }
  const param = (tag) => ({ set value(v) { calls.push([tag, 'value', v]); }, setValueAtTime: (v, t) => calls.push([tag, 'set', v, t]),
    exponentialRampToValueAtTime: (v, t) => calls.push([tag, 'ramp', v, +t.toFixed(3)]) });
  FakeAudio.prototype.createOscillator = function () {
    const id = 'osc' + calls.filter((c) => c[0] === 'new').length;
    calls.push(['new', id]);
    return { set type(v) { calls.push([id, 'type', v]); }, frequency: param(id + '.hz'), connect() {}, start: (t) => calls.push([id, 'start', t]), stop: (t) => calls.push([id, 'stop', +t.toFixed(3)]) };
  };
  FakeAudio.prototype.createGain = function () { return { gain: param('gain'), connect() {} }; };
  const { page } = fresh({ AudioContext: FakeAudio });
  page.StoreScreen._alerts.chime();
  const has = (c) => calls.some((x) => JSON.stringify(x) === JSON.stringify(c));
  for (const c of [['osc0', 'type', 'sine'], ['osc0.hz', 'value', 880], ['osc0', 'start', 10], ['osc0', 'stop', 10.4],
    ['osc1.hz', 'value', 1175], ['osc1', 'start', 10.18], ['osc1', 'stop', 10.58],
    ['gain', 'set', 0.0001, 10], ['gain', 'ramp', 0.25, 10.02], ['gain', 'ramp', 0.0001, 10.35], ['gain', 'ramp', 0.25, 10.2], ['gain', 'ramp', 0.0001, 10.53]]) {
    assert.ok(has(c), JSON.stringify(c));
  }
  // No audio output: the notice still shows, nothing throws.
  const quiet = fresh();
  quiet.page.StoreScreen._alerts.announce(o('O9'));
  assert.equal(quiet.toasts.length, 1);
});

test('a starting password draws again on bytes of 248 and up, so every character is equally likely', () => {
  const { page } = fresh();
  const feed = [247, 248, 255, 0, 30, 31, 61, 62, 92, 93, 123, 124];
  const random = (buf) => { buf.fill(0); feed.splice(0, buf.length).forEach((b, i) => { buf[i] = b; }); return buf; };
  // 247 % 31 = 30 -> "9"; 248 and 255 dropped; 0 -> "a"; 30 -> "9"; 31 -> "a" ...
  assert.equal(page.StoreRiders.newPassword(random), '9a9a9a9a');
  const pw = page.StoreRiders.newPassword();
  assert.match(pw, /^[abcdefghjkmnpqrstuvwxyz23456789]{8}$/);
});

test('how long ago a rider was seen', () => {
  const { page } = fresh();
  const now = Date.parse('2026-03-10T12:00:00Z');
  const cases = [
    [new Date(now - 90e3).toISOString(), 'seen 2 min ago'],
    [new Date(now - 59e3).toISOString(), 'just now'],
    [new Date(now - 3 * 3600e3).toISOString(), '3 h ago'],
    [new Date(now - 2 * 86400e3).toISOString(), '08-03-2026 17:30'],
    ['not a time', ''],
  ];
  for (const [at, want] of cases) {
    const got = page.StoreRiders.ago(at, now);
    assert.equal(want.startsWith('seen ') ? 'seen ' + got : got, want, at);
  }
});

test("the Dashboard counts the shop's own day, not the UTC one", () => {
  const { page } = fresh();
  const F = page.StoreScreen._alerts.figures;
  // 02:00 on the 10th in India is 20:30 on the 9th in UTC.
  const now = Date.parse('2026-03-09T20:30:00Z');
  const orders = [
    o('A', 'placed', { createdAt: '2026-03-09T19:00:00Z', total: 50 }), // 00:30 on the 10th, here
    o('B', 'cancelled', { createdAt: '2026-03-09T20:00:00Z', total: 30 }), // cancelled: today, not in the bars
    o('C', 'delivered', { createdAt: '2026-03-09T10:00:00Z', total: 70 }), // 15:30 on the 9th
  ];
  const f = F(orders, {}, now);
  assert.equal(f.today, 2);
  assert.equal(f.taken, 80);
  assert.deepEqual(Array.from(f.week.slice(-2), (d) => [d.day, d.count, d.sum]), [['2026-03-09', 1, 70], ['2026-03-10', 1, 50]]);
  assert.equal(F([], {}, now).week.filter((d) => d.count === 0).length, 7);
});
