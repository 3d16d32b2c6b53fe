// The counter's side of the launch, on a clock of the test's: the 1400 ms
// floor counted from the page's stamp, the paint, and the lock's question put
// to the launch window over the event bus.
'use strict';
const { test, beforeEach, afterEach, mock } = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load');

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 }));
afterEach(() => mock.timers.reset());

// A bridge that records commands and emitted events and lets the test send events.
function fakeBridge({ listenFails = false } = {}) {
  const calls = [];
  const sent = [];
  const listeners = new Map();
  return {
    calls, sent,
    invoke: async (name) => { calls.push(name); return null; },
    emit: async (event, payload) => { sent.push([event, payload]); },
    listen: async (event, fn) => {
      if (listenFails) throw new Error('no events here');
      listeners.set(event, fn);
      return 1;
    },
    fire: (event, payload) => listeners.get(event)({ event, id: 1, payload }),
    window: { close: async () => { calls.push('close'); } },
  };
}

function fakeLock({ walled = true, owner = true, password = 'lockpw', account = 'acct' } = {}) {
  const lock = {
    up: walled, owner, watchers: [], signedOut: 0,
    walled: () => lock.up,
    isOwner: () => lock.owner,
    openWith: async (pw) => {
      if (pw !== password) return { ok: false, say: 'That is not the lock password.' };
      lock.up = false; lock.watchers.forEach((w) => w()); return { ok: true };
    },
    openForgot: async (pw) => {
      if (pw !== account) return { ok: false, say: 'That is not the account password.' };
      lock.up = false; lock.watchers.forEach((w) => w()); return { ok: true };
    },
    signOutFromWall: () => { lock.signedOut += 1; },
    whenUnwalled: (fn) => lock.watchers.push(fn),
  };
  return lock;
}

function page({ bootAgo = 0, bridge = fakeBridge(), lock = null, toasts = [] } = {}) {
  const globals = {
    setTimeout, clearTimeout, Date,
    __bootAt: Date.now() - bootAgo,
    requestAnimationFrame: () => 0,   // a hidden window paints no frames
    document: { getElementById: () => null },
    Native: bridge,
    Settings: { shop: () => ({ shopName: 'Asha Medicals' }) },
    Billing: { toast: (w) => toasts.push(w) },
  };
  if (lock) globals.Lock = lock;
  return load(['launch.js'], globals);
}
const settle = async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); };
// One millisecond at a time: a timer set by a timer that ran runs in the same advance.
async function tick(ms) { for (let i = 0; i < ms; i++) { mock.timers.tick(1); await settle(); } }

test('the counter waits for the floor from the page\'s stamp, then a paint (150 ms in a hidden window)', async () => {
  // [drawn this long after the page began, ms until app_ready]
  for (const [drawnAfter, wait] of [[300, 1100 + 150], [2000, 1 + 150], [0, 1400 + 150]]) {
    const bridge = fakeBridge();
    const p = page({ bootAgo: drawnAfter, bridge });
    p.Launch.ready();
    p.Launch.ready();                       // once only
    await tick(wait - 1);
    assert.deepEqual(bridge.calls, [], `drawn at ${drawnAfter}`);
    await tick(1);
    assert.deepEqual(bridge.calls, ['app_ready'], `drawn at ${drawnAfter}`);
    assert.equal(p.Launch.shown, true);
    p.Launch.show();
    await tick(5000);
    assert.deepEqual(bridge.calls, ['app_ready']);
  }
});

test('with no lock, or the wall down, the question is never asked', async () => {
  for (const lock of [null, fakeLock({ walled: false })]) {
    const bridge = fakeBridge();
    const p = page({ bridge, lock });
    p.Launch.ready();
    await tick(1550);
    assert.deepEqual(bridge.calls, ['app_ready']);
    assert.deepEqual(bridge.sent, []);
  }
});

test('the lock\'s question goes to the launch window; a wrong password is said there and the counter stays hidden', async () => {
  const bridge = fakeBridge();
  const lock = fakeLock({ owner: false });
  const p = page({ bridge, lock });
  p.Launch.ready();
  await tick(1550);
  assert.deepEqual(bridge.calls, ['splash_hold']);
  assert.deepEqual(bridge.sent.map(([e, v]) => [e, { ...v }]), [['ph-lock-ask', { shop: 'Asha Medicals', owner: false }]]);

  // The launch page loaded late: it says so, and the question is asked again.
  bridge.fire('ph-splash-up', {});
  bridge.fire('ph-lock-shown', {});
  assert.equal(bridge.sent.filter(([e]) => e === 'ph-lock-ask').length, 2);

  bridge.fire('ph-lock-try', { pw: 'nope' });
  await settle();
  assert.deepEqual({ ...bridge.sent.at(-1)[1] }, { say: 'That is not the lock password.' });
  await tick(15000);                         // acknowledged: nothing changes
  assert.deepEqual(bridge.calls, ['splash_hold']);
  assert.equal(p.Launch.shown, false);

  bridge.fire('ph-lock-try', { pw: 'lockpw' });
  await settle();
  assert.deepEqual(bridge.calls, ['splash_hold', 'app_ready']);
  bridge.fire('ph-splash-up', {});           // shown: never asked again
  assert.equal(bridge.sent.filter(([e]) => e === 'ph-lock-ask').length, 2);
});

test('the account password takes the lock off and says so; sign-out shows the counter first', async () => {
  const toasts = [];
  const bridge = fakeBridge();
  const lock = fakeLock();
  const p = page({ bridge, lock, toasts });
  p.Launch.ready();
  await tick(1550);
  bridge.fire('ph-lock-shown', {});
  bridge.fire('ph-lock-forgot', { pw: 'acct' });
  await settle();
  assert.deepEqual(bridge.calls, ['splash_hold', 'app_ready']);
  assert.deepEqual(toasts, ['The lock is off — set a new one in Settings → Lock & password']);

  const b2 = fakeBridge();
  const lock2 = fakeLock();
  const p2 = page({ bridge: b2, lock: lock2 });
  p2.Launch.ready();
  await tick(1550);
  b2.fire('ph-lock-out', {});
  await settle();
  assert.deepEqual(b2.calls, ['splash_hold', 'app_ready']);
  assert.equal(lock2.signedOut, 0, 'signing out comes as the next task, over the shown counter');
  await tick(1);
  assert.equal(lock2.signedOut, 1);

  b2.fire('ph-lock-quit', {});
  await settle();
  assert.equal(b2.calls.at(-1), 'close');
});

test('no answer from the launch window in 4 s, or no events at all: the counter is shown behind its wall', async () => {
  const bridge = fakeBridge();
  const p = page({ bridge, lock: fakeLock() });
  p.Launch.ready();
  await tick(1550);
  await tick(3999);
  assert.equal(p.Launch.shown, false);
  await tick(1);
  assert.deepEqual(bridge.calls, ['splash_hold', 'app_ready']);

  const deaf = fakeBridge({ listenFails: true });
  const q = page({ bridge: deaf, lock: fakeLock() });
  q.Launch.ready();
  await tick(1550);
  assert.deepEqual(deaf.calls, ['splash_hold', 'app_ready']);
});
