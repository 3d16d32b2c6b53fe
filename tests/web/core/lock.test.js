// The shop lock's own rules: the digest against a reference SHA-256, which
// requests are gated, one question for a run of deletes, and the wait after
// five wrong tries surviving a reload of the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load');
const { memoryStorage } = require('../../lib/storage');

const SALT = '00112233445566778899aabbccddeeff';
// Worked once with Python's hashlib, outside the page: x = sha256(salt:pw), then
// 9,999 times x = sha256(x + salt), each over UTF-8 bytes.
const ASCII_PW = 'dawa1234';
const ASCII_HASH = '2dc0674bea5a3bb30e4f2e6e44909814aab38e22c9d12eb593217613296dc20d';
const HINDI_PW = 'दवाई की दुकान';
const HINDI_HASH = '62230b72f3ea0e67defd4df0991d606a2f4a32805ecdc2ec1e6e1afdd891bd0e';

// A dialog the way Billing.modal hands it over: elements found by selector,
// each with a value, listeners and a click. `opened` counts the questions.
function fakeBilling() {
  const b = { opened: 0, dialogs: [] };
  b.modal = (html, after, onClose) => {
    b.opened++;
    const els = new Map();
    // An element written with the `hidden` attribute starts hidden.
    const el = (sel) => {
      const listeners = {};
      const attr = sel.slice(1, -1);
      return {
        value: '', hidden: new RegExp(attr + '[^>]*\\shidden[\\s>]').test(html), textContent: '',
        addEventListener: (t, f) => { (listeners[t] = listeners[t] || []).push(f); },
        click: () => Promise.all((listeners.click || []).map((f) => f({ preventDefault() {} }))),
        focus() {}, select() {},
      };
    };
    const back = { querySelector: (sel) => { if (!els.has(sel)) els.set(sel, el(sel)); return els.get(sel); } };
    let closed = false;
    const close = () => { if (!closed) { closed = true; onClose && onClose(); } };
    after(back, close);
    const d = {
      html, close,
      get closed() { return closed; },
      type: (pw) => { back.querySelector('[data-lk-pw]').value = pw; return back.querySelector('[data-lk-unlock]').click(); },
      say: () => back.querySelector('[data-lk-say]').textContent,
    };
    b.dialogs.push(d);
    return close;
  };
  b.toast = () => {};
  return b;
}

function lockPage({ storage = memoryStorage(), password = ASCII_PW, record = {}, billing = fakeBilling(), now } = {}) {
  if (password != null && !storage.getItem('ph_lock')) {
    const probe = load(['lock.js'], { localStorage: memoryStorage() });
    storage.setItem('ph_lock', JSON.stringify(Object.assign({ v: 1, salt: SALT, hash: probe.Lock.hashOf(SALT, password) }, record)));
  }
  const page = load(['lock.js'], { localStorage: storage, Billing: billing });
  if (now) page.run(`Date.now = () => globalThis.__now;`);
  return { page, Lock: page.Lock, billing, storage };
}

test('the digest matches the reference SHA-256 for an ASCII and a Hindi password', () => {
  const { Lock } = lockPage({ password: null });
  const bytes = (s) => new TextEncoder().encode(s);
  assert.equal(Lock.sha256Hex(bytes('abc')), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(Lock.sha256Hex(bytes('a'.repeat(119))), require('node:crypto').createHash('sha256').update('a'.repeat(119)).digest('hex'),
    'a message spanning two blocks');
  assert.equal(Lock.hashOf(SALT, ASCII_PW), ASCII_HASH);
  assert.equal(Lock.hashOf(SALT, HINDI_PW), HINDI_HASH);
});

test('gates: what needs the password, by method and path', () => {
  const { Lock } = lockPage();
  const rows = [
    ['DELETE', '/products/p1', 'delete'],
    ['delete', '/invoices/b1?hard=1', 'delete'],
    [undefined, '/products/p1', ''],
    ['GET', '/invoices/b1', ''],
    ['POST', '/invoices', ''],
    ['POST', '/products/p1/anything', ''],
    ['PUT', '/products/p1', 'edit'],
    ['PATCH', '/vendors/v1', 'edit'],
    ['PUT', '/staff/s1', 'edit'],
    ['PUT', '/khata/k1', 'edit'],
    ['PUT', '/accounts/a1', 'edit'],
    ['PUT', '/credit-notes/c1/lines/2', 'edit'],
    ['PUT', '/accounting/journal/j1', 'edit'],
    ['PUT', '/accounting/capital/x', 'edit'],
    ['PUT', '/products/p1/stock', ''],
    ['PUT', '/settings-anything/1', ''],
    ['PUT', '/quotations/q1', ''],
    ['DELETE', '/invoices/series/s1', ''],
    ['DELETE', '/invoices/number-settings', ''],
    ['DELETE', '/purchases/number-settings/x', ''],
    ['DELETE', '/numbering/docs/x', ''],
    ['PUT', '/appdata/ph_lock', ''],
    ['DELETE', '/auth/session', ''],
    ['PUT', '/profile', ''],
    ['DELETE', '/store/products/1', ''],
    ['DELETE', '/whatsapp/session', ''],
    ['DELETE', '/phonepe/link', ''],
    ['DELETE', '/push/subscription', ''],
    ['DELETE', '/companies/c1', ''],
    ['PUT', '/accounts/statement/l1/match', ''],
    ['PUT', '/accounts/statement/l1/ignore', ''],
    ['DELETE', '/accounts/statement/l1/unmatch', ''],
    ['DELETE', '/accounts/statement/l1/match/more', 'delete'],
    ['PUT', '/invoices/b1/pay', ''],
  ];
  for (const [method, path, kind] of rows) assert.equal(Lock.gates(method, path), kind, `${method} ${path}`);

  const loose = lockPage({ record: { onDelete: false, onEdit: false } }).Lock;
  assert.equal(loose.gates('DELETE', '/products/p1'), '');
  assert.equal(loose.gates('PUT', '/products/p1'), '');
  const fieldsMissing = lockPage({ record: { onDelete: undefined } }).Lock;
  assert.equal(fieldsMissing.gates('DELETE', '/products/p1'), 'delete', 'a record without onDelete guards deletes');
  assert.equal(fieldsMissing.guardsOpen(), false, 'nor does it guard opening');
  const none = lockPage({ password: null }).Lock;
  assert.equal(none.gates('DELETE', '/products/p1'), '', 'no lock, nothing gated');
  assert.equal(Lock.words('edit', '/products/p1'), 'Change this medicine');
  assert.equal(Lock.words('delete', '/accounts/a1/statement'), 'Delete this bank statement lines');
  assert.equal(Lock.words('delete', '/accounts/a1'), 'Delete this money account');
  assert.equal(Lock.words('delete', '/somewhere'), 'Delete this record');
  assert.equal(Lock.words('unlock', '/appdata/ph_lock'), 'Unlock');
});

test('twelve deletes within the grace ask once; a question already open is shared', async () => {
  const { Lock, billing, page } = lockPage({ now: true });
  page.context.__now = 1_000_000;
  const first = Lock.ask('delete', '/products/p0');
  const second = Lock.ask('delete', '/products/p1');
  assert.equal(billing.opened, 1, 'the second request waits for the same question');
  await billing.dialogs[0].type('wrong');
  assert.equal(billing.dialogs[0].say(), 'That is not the lock password.');
  await billing.dialogs[0].type(ASCII_PW);
  assert.deepEqual([await first, await second], [true, true]);
  for (let i = 2; i < 12; i++) {
    page.context.__now += 50_000;   // each within 60 s of the one before: 500 s in all
    assert.equal(await Lock.ask('delete', `/products/p${i}`), true);
  }
  assert.equal(billing.opened, 1);
  page.context.__now += 60_001;
  const later = Lock.ask('delete', '/products/p12');
  assert.equal(billing.opened, 2, 'past the grace it asks again');
  billing.dialogs[1].close();
  assert.equal(await later, false, 'closing the question says no');
  assert.equal(Lock.refusedWords('delete'), 'Not deleted — the lock password was not given.');
  assert.equal(Lock.refusedWords('edit'), 'Not saved — the lock password was not given.');
});

test('five wrong tries, then the wait; a reload of the page does not reset it', async () => {
  const storage = memoryStorage();
  const one = lockPage({ storage, now: true });
  one.page.context.__now = 5_000_000;
  const says = [];
  for (let i = 0; i < 5; i++) says.push((await one.Lock.tryPassword('nope' + i)).say);
  assert.deepEqual(says, [...Array(4).fill('That is not the lock password.'), 'Five wrong tries — wait 30 s before the next.']);

  // The page starts again: the same computer's storage, a fresh Lock.
  const two = lockPage({ storage, now: true });
  two.page.context.__now = 5_000_000 + 12_300;
  assert.deepEqual({ ...(await two.Lock.tryPassword(ASCII_PW)) }, { ok: false, say: 'Too many wrong tries — wait 18 s.' },
    'even the right password waits');
  two.page.context.__now = 5_000_000 + 30_000;
  assert.equal((await two.Lock.tryPassword('nope')).say, 'That is not the lock password.', 'after the wait the count starts again');
  for (let i = 0; i < 3; i++) await two.Lock.tryPassword('nope');
  const three = lockPage({ storage, now: true });
  three.page.context.__now = 5_000_000 + 31_000;
  assert.equal((await three.Lock.tryPassword('nope')).say, 'Five wrong tries — wait 30 s before the next.',
    'four wrong before the reload and one after make five');
  three.page.context.__now = 5_000_000 + 61_000;
  assert.equal((await three.Lock.tryPassword(ASCII_PW)).ok, true);
});

test('without a secure random source the lock is not set and says why', async () => {
  const page = load(['lock.js'], { localStorage: memoryStorage(), crypto: undefined,
    API: { user: { get: () => ({ role: 'owner' }) }, request: async () => { throw new Error('never sent'); } } });
  await assert.rejects(page.Lock.set('abcd'), { message: 'This computer has no safe source of random numbers, so the lock cannot be set here.' });
  assert.equal(page.Lock.on(), false);
});

test('a staff login cannot set or take off the lock, and forgot refuses them', async () => {
  const sent = [];
  const staffApi = { user: { get: () => ({ role: 'staff' }) }, request: async (p, o) => { sent.push(p); return {}; } };
  const page = load(['lock.js'], { localStorage: memoryStorage(), API: staffApi });
  await assert.rejects(page.Lock.set('abcd'), { message: 'Only the owner can set the lock.' });
  await assert.rejects(page.Lock.remove(), { message: 'Only the owner can take the lock off.' });
  assert.deepEqual({ ...(await page.Lock.forgot('pw')) }, { ok: false, say: 'Only the owner can take the lock off — ask them.' });
  assert.deepEqual(sent, []);
});

test('a typed password is checked by the service; only the owner, with the line down, checks it here', async () => {
  const offline = () => Object.assign(new Error('No connection'), { offline: true });
  const refused = (message, code) => Object.assign(new Error(message), { status: 400, body: { message, code } });
  const whole = { v: 1, salt: SALT, hash: ASCII_HASH, onDelete: true, onEdit: false, onOpen: true };
  const rows = [
    // who, what the service does, typed, the answer
    ['staff', () => ({ ok: true, on: true }), 'anything', { ok: true, say: '' }],
    ['staff', () => { throw refused('That is not the lock password.', 'WRONG_LOCK_PASSWORD'); }, 'x',
      { ok: false, wrong: true, say: 'That is not the lock password.' }],
    ['staff', () => { throw Object.assign(new Error('Too many wrong tries of the lock password. Wait 2 seconds, then try again.'),
      { status: 429, body: { code: 'TOO_MANY_TRIES' } }); }, ASCII_PW,
    { ok: false, wrong: false, say: 'Too many wrong tries of the lock password. Wait 2 seconds, then try again.' }],
    ['staff', () => { throw offline(); }, ASCII_PW, { ok: false,
      say: 'The lock password is checked on the server, and this computer cannot reach it now — try again when the line is back.' }],
    ['owner', () => { throw refused('That is not the lock password.', 'WRONG_LOCK_PASSWORD'); }, ASCII_PW,
      { ok: false, wrong: true, say: 'That is not the lock password.' }],
    ['owner', () => { throw offline(); }, ASCII_PW, { ok: true, say: '' }],
    ['owner', () => { throw offline(); }, 'nope', { ok: false, wrong: true, say: 'That is not the lock password.' }],
  ];
  for (const [who, answer, typed, want] of rows) {
    const storage = memoryStorage();
    // The owner's whole record left on this computer before this login.
    storage.setItem('ph_lock', JSON.stringify(whole));
    const sent = [];
    const api = { user: { get: () => ({ role: who }) },
      request: async (path, o) => { sent.push([path, o.method, o.body.password, o.noLock, o.noHold]); return answer(); } };
    const page = load(['lock.js'], { localStorage: storage, API: api });
    const kept = JSON.parse(storage.getItem('ph_lock'));
    assert.equal('hash' in kept || 'salt' in kept, who === 'owner', `${who}: the digest kept on this computer`);
    assert.deepEqual({ ...page.Lock.state() }, { on: true, onDelete: true, onEdit: false, onOpen: true, at: '' });
    assert.deepEqual({ ...(await page.Lock.tryPassword(typed)) }, want, `${who} typing ${typed}`);
    assert.deepEqual(sent, [['/lock/check', 'POST', typed, true, true]], 'asked of the service first, never queued');
  }
});
