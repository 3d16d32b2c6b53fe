// The lock's password stays the owner's: a staff counter of the shop reads
// only what the lock guards, and the password it types is checked by the
// service, whose wrong-try wait holds the whole shop, the owner's counter
// too; the owner's screen still changes the password.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, nextPhone, staffSignIn } = require('../../lib/counter');

// The service's clock, moved on by the test instead of waiting out a wait.
const clock = path.join(os.tmpdir(), `nurvo-lock-clock-${process.pid}`);
let b;
before(async () => { b = await startBrowser({ args: ['--clock', clock] }); });
after(async () => {
  if (b) await b.close();
  fs.rmSync(clock, { force: true });
});
const moveClockOn = (seconds) => fs.writeFileSync(clock, new Date(Date.now() + seconds * 1000).toISOString() + '\n');

const LOCK_PW = '4821';
const NEW_PW = '7350';

it('a staff counter never holds the lock password, and the service checks what it types', async () => {
  const phone = nextPhone();
  const staffPhone = nextPhone();
  const owner = await openCounterPage(b);
  await owner.waitForSelector('#bootSplash', { state: 'detached' });
  await signUp(b, owner, { shop: 'Lock Medicals', phone });
  await owner.evaluate(() => show('settings', { section: 'lock' }));
  await owner.fill('[data-k="pw"]', LOCK_PW);
  await owner.fill('[data-k="pw2"]', LOCK_PW);
  await owner.click('[data-do="set"]');
  await owner.waitForSelector('[data-part="change"]');
  const meds = await owner.evaluate(async (staff) => {
    await API.request('/staff', { method: 'POST', body: { name: 'Ravi', phone: staff, password: 'pass1', role: 'staff',
      permissions: ['billing', 'items', 'items_edit', 'settings'] } });
    const add = async (name) => (await API.request('/products', { method: 'POST',
      body: { name, quantity: 3, extra: { app: 'pharmacy' } } })).product._id;
    return [await add('Dolo 650')];
  }, staffPhone);

  // The staff member's own computer, signed in through the staff card.
  const counter = await openCounterPage(b, { context: await b.newProfile() });
  const lockReads = [];
  const checks = [];
  counter.on('response', async (r) => {
    const p = new URL(r.url()).pathname;
    if (p === '/api/appdata/ph_lock') lockReads.push(await r.text().catch(() => ''));
  });
  counter.on('request', (r) => { if (new URL(r.url()).pathname === '/api/lock/check') checks.push(r.postDataJSON()); });
  await staffSignIn(counter, { ownerPhone: phone, phone: staffPhone });
  await counter.waitForFunction(() => Lock.on());
  await counter.evaluate(() => show('settings', { section: 'lock' }));
  await counter.waitForFunction(() => /Only the owner can set, change or take off the lock\./.test(
    (document.querySelector('.lk-page') || {}).textContent || ''));
  assert.match(await counter.textContent('[data-state]'), /^The lock is onIt asks for the lock password when the app opens, before a delete,/);
  assert.ok(lockReads.length > 0, 'the lock was read');
  for (const read of lockReads) assert.doesNotMatch(read, /hash|salt/, 'no read of the lock carries its digest');
  assert.deepEqual(Object.keys(JSON.parse(await counter.evaluate(() => localStorage.getItem('ph_lock')))).sort(),
    ['at', 'on', 'onDelete', 'onEdit', 'onOpen', 'v'], 'the copy kept on this computer: the switches alone');

  // A delete asks; a wrong password is told so by the service, and deletes nothing.
  const tryDelete = (id) => counter.evaluate((pid) => {
    window.tried = API.request('/products/' + pid, { method: 'DELETE' }).then(() => 'deleted', (e) => e.message);
  }, id);
  const type = async (pw) => {
    await counter.fill('.modal [data-lk-pw]', pw);
    await counter.press('.modal [data-lk-pw]', 'Enter');
  };
  const said = (words) => counter.waitForFunction((w) => {
    const s = document.querySelector('.modal [data-lk-say]');
    return s && s.textContent === w;
  }, words);
  await tryDelete(meds[0]);
  await counter.waitForSelector('.modal [data-lk-pw]');
  assert.equal(await counter.textContent('.modal h3'), 'Delete this medicine');
  for (let i = 0; i < 4; i++) {
    await type(String(1000 + i));
    await said('That is not the lock password.');
    await counter.evaluate(() => { document.querySelector('.modal [data-lk-say]').textContent = ''; });
  }
  await type('1004');
  await said('That is not the lock password. Wait 2 seconds before the next try.');
  assert.deepEqual(checks.map((c) => c.password), ['1000', '1001', '1002', '1003', '1004'], 'every try went to the service');

  // The wait holds the whole shop: the owner's own screen is told to wait too.
  await owner.fill('[data-k="offpw"]', LOCK_PW);
  await owner.click('[data-do="off"]');
  await owner.waitForFunction(() => /^Too many wrong tries of the lock password\. Wait \d+ seconds?, then try again\.$/
    .test(document.querySelector('[data-say="off"]').textContent));
  assert.equal(await owner.evaluate(() => Lock.on()), true, 'the lock stays on');

  // Once the wait is over the right password opens, and the medicine goes.
  moveClockOn(60);
  await type(LOCK_PW);
  await counter.waitForSelector('.modal [data-lk-pw]', { state: 'detached' });
  assert.equal(await counter.evaluate(() => window.tried), 'deleted');

  assert.deepEqual((await owner.evaluate(() => API.request('/products'))).products, []);

  // The owner changes the password on the lock's screen; the staff counter,
  // opened again on its kept sign-in, is walled, and only the new password
  // takes the wall down.
  await owner.fill('[data-k="now"]', LOCK_PW);
  await owner.fill('[data-k="new"]', NEW_PW);
  await owner.fill('[data-k="new2"]', NEW_PW);
  await owner.click('[data-do="change"]');
  await owner.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'The lock password is changed'));
  await counter.reload();
  await counter.waitForSelector('#lkWall #lkWallPw');
  await counter.fill('#lkWallPw', LOCK_PW);
  await counter.press('#lkWallPw', 'Enter');
  await counter.waitForFunction(() => document.getElementById('lkWallSay').textContent === 'That is not the lock password.');
  await counter.fill('#lkWallPw', NEW_PW);
  await counter.press('#lkWallPw', 'Enter');
  await counter.waitForSelector('#lkWall', { state: 'detached' });
  assert.deepEqual(checks.slice(-2).map((c) => c.password), [LOCK_PW, NEW_PW], 'the wall asked the service');
  for (const read of lockReads) assert.doesNotMatch(read, /hash|salt/);
  assert.deepEqual(Object.keys(JSON.parse(await counter.evaluate(() => localStorage.getItem('ph_lock')))).sort(),
    ['at', 'on', 'onDelete', 'onEdit', 'onOpen', 'v'], 'the copy kept on this computer: the switches alone');
  assert.deepEqual(counter.problems, []);
  assert.deepEqual(owner.problems, []);
});
