// The keyboard look's reads on the counter's page against the real service:
// kept copies answer at once and offline, asked-first reads wait, one request
// per read, and nothing read under one shop reaches the next.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signUp } = require('../../lib/counter');

const A = { shop: 'Data Medicals', name: 'Dina', phone: '9830000751', password: 'secret1' };
const B = { shop: 'Next Medicals', name: 'Nitin', phone: '9830000752', password: 'secret2' };

// The page's clock, moved on by the test instead of waited for.
const SKEW = () => {
  const real = Date.now.bind(Date);
  window.skew = 0;
  Date.now = () => real() + window.skew;
};
const age = (page) => page.evaluate(() => { window.skew += 91000; });

// Requests to the service whose path starts with `prefix`, counted as they are sent.
function counter(page, prefix) {
  const c = { n: 0 };
  page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/api' + prefix)) c.n += 1; });
  return c;
}
const offline = (page) => page.route('**/api/**', (r) => r.abort('internetdisconnected'));
const online = (page) => page.unroute('**/api/**');
// Waits until this computer's copy of a read was written after `after`.
const keptAfter = (page, name, after) => page.waitForFunction(async ([n, t]) => {
  const r = await Shelf.last('tp|' + n);
  return !!(r && r.at > t);
}, [name, after], { polling: 50 });

test('the look\'s kept reads', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, A);
  await page.evaluate(SKEW);
  const charts = counter(page, '/accounting/chart');

  await t.test('a first read on a new computer waits for the server, and offline fails with the offline error', async () => {
    await offline(page);
    const e = await page.evaluate(() => TP.Data.chart().then(() => null, (x) => ({ offline: !!x.offline, message: x.message })));
    assert.deepEqual(e, { offline: true, message: await page.evaluate(() => API.OFFLINE_WORDS) });
    await online(page);
    const keys = await page.evaluate(() => TP.Data.chart().then((l) => l.map((x) => x.key)));
    assert.ok(keys.includes('debtors') && keys.includes('sales'), keys.join());
  });

  await t.test('two reads at once make one request; forget asks first online and answers the copy offline', async () => {
    await keptAfter(page, 'chart', 0);
    await page.evaluate(() => API.request('/accounting/chart', { method: 'POST', body: { name: 'Shop Repairs', group: 'expense' } }));
    const before = charts.n;
    // Within 90 s the answer in memory stands; after forget the server is asked before anything is answered.
    assert.equal(await page.evaluate(() => TP.Data.chart().then((l) => l.some((x) => x.name === 'Shop Repairs'))), false);
    const both = await page.evaluate(() => {
      TP.Data.forget('chart');
      return Promise.all([TP.Data.chart(), TP.Data.chart()]).then((r) => r.map((l) => l.some((x) => x.name === 'Shop Repairs')));
    });
    assert.deepEqual(both, [true, true]);
    assert.equal(charts.n - before, 1);

    await offline(page);
    const got = await page.evaluate(() => { TP.Data.forget('chart'); return TP.Data.chart().then((l) => l.length); });
    assert.ok(got > 0);
    assert.ok(await page.evaluate(() => TP.Data.offline() > 0));
    await online(page);
    // Still to be asked first: the next read online asks, keeps, and clears the offline clock.
    const t1 = await page.evaluate(() => Date.now());
    assert.ok(await page.evaluate(() => TP.Data.chart().then(() => TP.Data.offline() === 0)));
    await keptAfter(page, 'chart', t1 - 1);
  });

  await t.test('offline with a kept copy: the copy answers, with its time, and the listeners hear the failure', async () => {
    const at = await page.evaluate(async () => (await Shelf.last('tp|chart')).at);
    await age(page);
    await offline(page);
    const r = await page.evaluate(async () => {
      const heard = new Promise((ok) => { const off = TP.Data.onFresh((name, info) => { off(); ok({ name, info }); }); });
      TP.Data.mark();
      const rows = await TP.Data.chart();
      return { rows: rows.length, served: TP.Data.served(), offline: TP.Data.offline() > 0, heard: await heard };
    });
    await online(page);
    assert.ok(r.rows > 0);
    assert.equal(r.served, at);
    assert.deepEqual(r.heard, { name: 'chart', info: { failed: true, offline: true, at } });
  });

  await t.test('books: a copy kept before forgetBooks is asked again, one kept after answers at once', async () => {
    const tbs = counter(page, '/accounting/trial-balance');
    const p = await page.evaluate(() => TP.Period.get());
    const name = `tb|${p.from}|${p.to}`;
    const t0 = await page.evaluate(() => Date.now());
    await page.evaluate((x) => TP.Data.trialBalance(x), p);
    await keptAfter(page, name, t0 - 1);
    await page.evaluate(() => TP.Data.forgetBooks());
    await age(page);
    const n = tbs.n;
    await page.evaluate((x) => TP.Data.trialBalance(x), p);
    assert.equal(tbs.n, n + 1, 'asked before answering');

    // Kept after the write: the copy answers while the server's reply is held back.
    const t1 = await page.evaluate(() => Date.now());
    await keptAfter(page, name, t1 - 91000);
    await age(page);
    let release;
    const held = new Promise((ok) => { release = ok; });
    await page.route('**/api/accounting/trial-balance**', async (r) => { await held; r.continue(); });
    const info = await page.evaluate((x) => {
      window.heardTb = new Promise((ok) => { const off = TP.Data.onFresh((nm, i) => { if (nm.startsWith('tb|')) { off(); ok(i); } }); });
      return TP.Data.trialBalance(x).then((v) => typeof v);
    }, p);
    assert.equal(info, 'object');
    release();
    assert.deepEqual(await page.evaluate(() => window.heardTb), { changed: false });
    await page.unroute('**/api/accounting/trial-balance**');
  });

  await t.test('another shop signing in on this page within 90 s sees none of the first shop\'s ledgers', async () => {
    const names = () => page.evaluate(() => TP.Data.ledgers().then((l) => l.map((x) => x.name)));
    assert.ok((await names()).includes('Shop Repairs'));
    // A read of shop A still on its way when B signs in lands nowhere.
    let release;
    const held = new Promise((ok) => { release = ok; });
    await page.route('**/api/accounting/chart**', async (r) => { await held; r.continue(); });
    await page.evaluate(() => { TP.Data.forget('chart'); window.lateA = TP.Data.chart().then(() => 'landed', (e) => (e.signInChanged ? 'dropped' : e.message)); });
    assert.equal(await page.evaluate(() => signOut()), true);
    await page.waitForSelector('#signin:not([hidden])');
    await signUp(b, page, B);
    release();
    assert.equal(await page.evaluate(() => window.lateA), 'dropped');
    await page.unroute('**/api/accounting/chart**');
    assert.ok(!(await names()).includes('Shop Repairs'));
  });
});
