// The shop lock in the shipped page against the real service: the owner sets
// it on Settings → Lock & password, another counter of the shop is asked
// before a delete and refused on a wrong password, staff get no forgot link
// and cannot write the record, and the wall over a counter reopened on a kept
// sign-in lets no key through to the screens.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, signInAsStaff } = require('../../lib/counter');

let b;
let second;   // another counter of the shop: a browser profile of its own
let secondDir;
before(async () => {
  b = await startBrowser();
  secondDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-chromium-'));
  second = await chromium.launchPersistentContext(secondDir, {
    executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
});
after(async () => {
  if (second) await second.close().catch(() => {});
  if (secondDir) fs.rmSync(secondDir, { recursive: true, force: true });
  if (b) await b.close();
});

let phones = 0;
const nextPhone = () => String(9300000000 + process.pid % 100000 * 10 + (phones++));
const LOCK_PW = 'dawa1234';

async function ownerWithLock() {
  const phone = nextPhone();
  const page = await openCounterPage(b);
  await signUp(b, page, { shop: 'Lock Medicals', phone });
  await page.evaluate(() => show('settings', { section: 'lock' }));
  await page.waitForSelector('[data-do="set"]');
  await page.fill('[data-k="pw"]', 'abc');
  await page.click('[data-do="set"]');
  assert.equal(await page.textContent('[data-say="set"]'), 'The lock password needs at least 4 characters.');
  await page.fill('[data-k="pw"]', LOCK_PW);
  await page.fill('[data-k="pw2"]', LOCK_PW + 'x');
  await page.click('[data-do="set"]');
  assert.equal(await page.textContent('[data-say="set"]'), 'The two passwords are not the same.');
  await page.fill('[data-k="pw2"]', LOCK_PW);
  assert.equal(await page.$$eval('[data-guard]', (els) => els.every((e) => e.checked)), true, 'all three start ticked');
  await page.uncheck('[data-guard="onOpen"]');
  await page.click('[data-do="set"]');
  await page.waitForSelector('[data-part="guard"]');
  assert.match(await page.textContent('[data-state]'),
    /^The lock is onIt asks for the lock password before a delete, before a saved document is changed — on every computer/);
  return { page, phone };
}

// The shop signed in on the second browser, through the sign-in card.
async function secondCounter(phone) {
  const page = await second.newPage();
  await page.goto(b.svc.origin + '/index.html');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.fill('#phone', phone);
  await page.fill('#password', 'secret1');
  await page.click('#signinBtn');
  await page.waitForSelector('#shell:not([hidden])');
  await page.waitForFunction(() => Lock.on());
  return page;
}

describe('the shop lock', () => {
  it('asks every counter of the shop before a delete, and a wrong password deletes nothing', async () => {
    const { page, phone } = await ownerWithLock();
    const id = await page.evaluate(async () => (await API.request('/products', { method: 'POST',
      body: { name: 'Dolo 650', quantity: 5, extra: { app: 'pharmacy' } } })).product._id);

    const other = await secondCounter(phone);
    await other.evaluate((pid) => {
      window.tried = API.request('/products/' + pid, { method: 'DELETE' })
        .then(() => ({ ok: true }), (e) => ({ status: e.status, locked: e.locked, message: e.message }));
    }, id);
    await other.waitForSelector('.modal [data-lk-pw]');
    assert.equal(await other.textContent('.modal h3'), 'Delete this medicine');
    assert.ok(await other.$('.modal [data-lk-forgot]'), 'the owner is offered the forgot link');
    await other.fill('.modal [data-lk-pw]', 'wrong');
    await other.press('.modal [data-lk-pw]', 'Enter');
    await other.waitForFunction(() => document.querySelector('.modal [data-lk-say]').textContent === 'That is not the lock password.');
    await other.keyboard.press('Escape');
    assert.deepEqual(await other.evaluate(() => window.tried),
      { status: 423, locked: true, message: 'Not deleted — the lock password was not given.' });
    assert.equal((await other.evaluate((pid) => API.request('/products/' + pid), id)).product.name, 'Dolo 650',
      'the medicine stays');

    // The right password deletes, and the next delete within the grace is not asked.
    const id2 = await other.evaluate(async () => (await API.request('/products', { method: 'POST',
      body: { name: 'Crocin', quantity: 1, extra: { app: 'pharmacy' } } })).product._id);
    await other.evaluate((pid) => { window.tried = API.request('/products/' + pid, { method: 'DELETE' }); }, id);
    await other.fill('.modal [data-lk-pw]', LOCK_PW);
    await other.press('.modal [data-lk-pw]', 'Enter');
    await other.evaluate(() => window.tried);
    await other.evaluate((pid) => API.request('/products/' + pid, { method: 'DELETE' }), id2);
    assert.equal(await other.$('.modal'), null);
    const left = await other.evaluate(() => API.request('/products').then((r) => r.products.length));
    assert.equal(left, 0);
    await other.close();
    await page.close();
  });

  it('gives staff no forgot link, and the service refuses their write to the lock record', async () => {
    const { page, phone } = await ownerWithLock();
    await signInAsStaff(page, { ownerPhone: phone, phone: nextPhone(), permissions: ['billing', 'items', 'items_edit', 'settings'] });
    await page.waitForFunction(() => Lock.on());
    const id = await page.evaluate(async () => (await API.request('/products', { method: 'POST',
      body: { name: 'Pan 40', quantity: 1, extra: { app: 'pharmacy' } } })).product._id);
    await page.evaluate((pid) => { window.tried = API.request('/products/' + pid, { method: 'PUT', body: { mrp: 12 } }).catch((e) => e.message); }, id);
    await page.waitForSelector('.modal [data-lk-pw]');
    assert.equal(await page.textContent('.modal h3'), 'Change this medicine');
    assert.equal(await page.$('.modal [data-lk-forgot]'), null);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.tried), 'Not saved — the lock password was not given.');

    const refused = await page.evaluate(() => API.request('/appdata/ph_lock', { method: 'PUT', body: { data: null } })
      .then(() => 'written', (e) => ({ noPermission: !!e.noPermission, message: e.message })));
    assert.deepEqual(refused, { noPermission: true, message: 'Ask the owner to give you access to this.' });
    assert.equal(await page.evaluate(() => Lock.pull().then(() => Lock.on())), true, 'the lock is still on');
    await page.evaluate(() => show('settings', { section: 'lock' }));
    await page.waitForSelector('[data-state]');
    assert.match(await page.textContent('.lk-page'), /Only the owner can set, change or take off the lock\./);
    assert.equal(await page.$$eval('[data-guard]', (els) => els.every((e) => e.disabled)), true);
    await page.close();
  });

  it('walls a counter reopened on a kept sign-in and swallows every key, Ctrl+N too', async () => {
    const { page } = await ownerWithLock();
    await page.check('[data-guard="onOpen"]');
    await page.click('[data-do="guard"]');
    // Loosening or tightening the lock is asked first, with the heading "Unlock".
    await page.waitForSelector('.modal [data-lk-pw]');
    assert.equal(await page.textContent('.modal h3'), 'Unlock');
    await page.fill('.modal [data-lk-pw]', LOCK_PW);
    await page.press('.modal [data-lk-pw]', 'Enter');
    await page.waitForFunction(() => Lock.guardsOpen());

    await page.reload();
    await page.waitForSelector('#lkWall');
    await page.evaluate(() => {
      window.heard = [];
      document.addEventListener('keydown', (e) => window.heard.push(e.key), true);
      window.addEventListener('keydown', (e) => window.heard.push('w:' + e.key));
      document.body.focus();
    });
    const before = await page.evaluate(() => [document.querySelectorAll('#view-billing:not([hidden])').length, location.href]);
    await page.keyboard.press('Control+n');
    await page.keyboard.press('F2');
    assert.deepEqual(await page.evaluate(() => window.heard), [], 'no key reached the page behind the wall');
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#view-billing:not([hidden])').length, location.href]), before);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lkWallPw');
    await page.keyboard.type('wrong');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('lkWallSay').textContent === 'That is not the lock password.');
    await page.fill('#lkWallPw', LOCK_PW);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#lkWall', { state: 'detached' });
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

describe('what the lock asks, and for how long', () => {
  it('asks before a bulk delete and an estimate delete, and a login signed in within the grace is asked again', async () => {
    const { page, phone } = await ownerWithLock();
    const made = await page.evaluate(async () => {
      const add = async (name) => (await API.request('/products', { method: 'POST',
        body: { name, quantity: 2, extra: { app: 'pharmacy' } } })).product._id;
      const q = await API.request('/quotations', { method: 'POST', body: { customerName: 'Asha', grandTotal: 40,
        items: [{ productName: 'Dolo 650', qty: 1, price: 40 }] } });
      return { meds: [await add('Gone One'), await add('Gone Two'), await add('Kept Three')], estimate: q };
    });
    assert.ok(made.meds.every(Boolean), JSON.stringify(made));

    // Deleting an estimate: refused without the password, and the estimate stays.
    await page.evaluate(() => show('estimate'));
    await page.click('#view-estimate tr[data-id] [data-del]');
    await page.click('.modal-back [data-yes]');
    await page.waitForSelector('.modal [data-lk-pw]');
    assert.equal(await page.textContent('.modal h3'), 'Delete this estimate');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')]
      .some((t) => t.textContent === 'Not deleted — the lock password was not given.'));
    assert.equal((await page.evaluate(() => API.request('/quotations'))).quotations.length, 1);

    // Two medicines deleted from the list: asked once, the second inside the grace.
    await page.evaluate(() => show('medicines'));
    await page.click('#medRefresh');
    await page.waitForSelector('#medRows tr:has-text("Gone Two")');
    for (const n of ['Gone One', 'Gone Two']) await page.check(`#medRows tr:has-text("${n}") [data-bulk]`);
    await page.click('#medBulkBar [data-act="delete"]');
    await page.fill('.modal-back [data-count]', '2');
    await page.click('.modal-back [data-yes]');
    await page.waitForSelector('.modal [data-lk-pw]');
    assert.equal(await page.textContent('.modal:has([data-lk-pw]) h3'), 'Delete this medicine');
    await page.fill('.modal [data-lk-pw]', LOCK_PW);
    await page.press('.modal [data-lk-pw]', 'Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '2 deleted'));

    // Within the minute a staff login signs in at the same counter: its delete is asked.
    await signInAsStaff(page, { ownerPhone: phone, phone: nextPhone(), permissions: ['items', 'items_edit'] });
    await page.waitForFunction(() => Lock.on());
    await page.evaluate((pid) => {
      window.tried = API.request('/products/' + pid, { method: 'DELETE' }).then(() => 'deleted', (e) => e.message);
    }, made.meds[2]);
    await page.waitForSelector('.modal [data-lk-pw]');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.tried), 'Not deleted — the lock password was not given.');
    assert.deepEqual((await page.evaluate(() => API.request('/products'))).products.map((p) => p.name), ['Kept Three']);
    await page.close();
  });
});
