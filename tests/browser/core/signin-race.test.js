// One shop's answer never reaches the next person signed in on this computer:
// a read whose answer is held at the network until another shop has signed in
// is dropped whole, keeps nothing, and a many-page read stops at the change.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');

const A = { shop: 'Early Medicals', name: 'Anil', phone: '9830000701', password: 'secret1' };
const B = { shop: 'Later Medicals', name: 'Bina', phone: '9830000702', password: 'secret2' };
const product = (name) => ({ name, unit: 'Strip', mrp: 40, purchasePrice: 25, quantity: 5, extra: { app: 'pharmacy' } });

// Holds the requests to /api/products that `pick` chooses while `holding`;
// a held request goes on, when released, with the headers it was sent with.
async function holdProducts(page, pick) {
  const held = [];
  let waiter = null;
  const hold = { held, holding: true };
  await page.route('**/api/products**', (r) => {
    if (hold.holding && pick(new URL(r.request().url()))) { held.push(r); if (waiter) waiter(); } else r.continue();
  });
  hold.reached = () => (held.length ? Promise.resolve() : new Promise((ok) => { waiter = ok; }));
  hold.stop = () => page.unroute('**/api/products**');
  return hold;
}
const shelfCount = (page) => page.waitForFunction(() => {
  const c = document.getElementById('medCount').textContent;
  return c && c !== 'Reading…';
});

test('another shop signs in while a read is on its way', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openCounterPage(b);
  await signUp(b, page, A);
  await page.evaluate((x) => API.request('/products', { method: 'POST', body: x }), product('Alpha Shop Syrup'));
  await page.evaluate((x) => API.request('/products', { method: 'POST', body: x }), product('Alpha Shop Drops'));
  // Shop A's own start reads its shelf after the screen is up; on a busy
  // machine that read could go out after the hold below and be held instead.
  await shelfCount(page);

  await t.test('the late answer is dropped and the next shop never sees it, even with no line', async () => {
    const hold = await holdProducts(page, (u) => !u.searchParams.has('page'));
    await page.evaluate(() => {
      window.lateRead = Shelf.read('medicines', API.medicines)
        .then((r) => 'landed: ' + r.rows.map((m) => m.name).join(', '), (e) => (e.signInChanged ? 'dropped' : 'failed: ' + e.message));
    });
    await hold.reached();
    assert.equal(await page.evaluate(() => signOut()), true);
    hold.holding = false;                   // the next shop's own reads go through
    await signUp(b, page, B);
    await page.evaluate(() => show('medicines'));
    await shelfCount(page);

    await hold.held[0].continue();          // shop A's answer arrives now
    assert.equal(await page.evaluate(() => window.lateRead), 'dropped');
    await hold.stop();

    // The next start with no line answers from the kept copy alone.
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    try {
      await page.reload();
      await page.waitForSelector('#shell:not([hidden])');
      await page.evaluate(() => show('medicines'));
      const kept = await page.evaluate(async () => {
        const rec = await Shelf.last('medicines');
        return rec ? rec.rows.map((m) => m.name) : [];
      });
      assert.deepEqual(kept, []);
      const listed = await page.$$eval('#medRows tr', (rows) => rows.map((tr) => tr.textContent));
      assert.equal(listed.some((x) => x.includes('Alpha Shop')), false, listed.join(' | '));
    } finally {
      await page.unroute('**/api/**');
    }
  });

  await t.test('a many-page read stops when the sign-in changes between pages', async () => {
    // The last start found no line: a read that answers first, so the medicine is filed, not queued.
    await page.evaluate(() => API.request('/profile'));
    const filed = await page.evaluate((x) => API.request('/products', { method: 'POST', body: x }), product('Beta Own Tablet'));
    assert.equal(filed.queued, undefined);
    await page.evaluate((x) => API.login(x.phone, x.password), A);
    const sent = [];
    page.on('request', (r) => { if (r.url().includes('/api/products')) sent.push(r.url()); });
    const hold = await holdProducts(page, (u) => u.searchParams.get('limit') === '1' && !u.searchParams.has('page'));
    try {
      await page.evaluate(() => {
        window.paged = API.allPages('/products?app=pharmacy', 'products', 1)
          .then((rows) => 'read: ' + rows.map((m) => m.name).join(', '), (e) => (e.signInChanged ? 'stopped' : 'failed: ' + e.message));
      });
      await hold.reached();
      hold.holding = false;
      await page.evaluate((x) => API.login(x.phone, x.password), B);
      const before = sent.length;
      await hold.held[0].continue();
      assert.equal(await page.evaluate(() => window.paged), 'stopped');
      assert.deepEqual(sent.slice(before).filter((u) => u.includes('page=')), [], 'no later page is asked under the new sign-in');
    } finally {
      await hold.stop();
    }
    // Sign-in under the same person keeps what is on its way.
    const same = await page.evaluate(async (x) => {
      const read = API.allPages('/products?app=pharmacy', 'products', 1);
      await API.login(x.phone, x.password);
      return (await read).map((m) => m.name);
    }, B);
    assert.deepEqual(same, ['Beta Own Tablet']);
  });

  assert.deepEqual(page.problems, []);
});
