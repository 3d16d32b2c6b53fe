// Bills saved with the service stopped go up by themselves once it is back:
// each filed once, in order, naming the real ids of what was made offline,
// with the stock moved on the server's own record; a refusal is kept and
// shown, a passing failure keeps its place, and one shop's rows never go up
// under another's sign-in. Against the real local service, killed and started.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { signUpByApi } = require('../../lib/counter');

const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/core/api.js', '/js/core/series.js', '/js/medicines/shelf.js', '/js/core/outbox.js',
  '/js/core/settings.js', '/js/counter/bill.js'];

const signUp = (b, page, phone) => signUpByApi(b, page, phone, { shop: 'Sharma Medicals ' + phone });

// Page-side helpers: a bill rung up and saved, the queue drained, server reads.
const HELPERS = () => {
  window.sell = async (list, state = {}) => {
    Bill.clear();
    Object.assign(Bill.state, state);
    for (const [m, q] of list) Bill.add(m, { qty: q });
    return Bill.save();
  };
  window.drain = async (options) => {
    while (Outbox.busy) await new Promise((r) => addEventListener('ph-outbox', r, { once: true }));
    return Outbox.flush(options);
  };
  window.server = async (path) => API.request(path);
  window.made = async (body) => (await API.request('/products', { method: 'POST', body })).product;
};
const dolo = (stock = 20) => ({ name: 'Dolo 650', unit: 'Strip', mrp: 30, quantity: stock,
  extra: { app: 'pharmacy', batches: [{ batchNo: 'D1', expiryDate: '12/28', stock, mrp: 30, cost: 20 }] } });

test('the offline queue against a service that stops and starts', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await b.open({ scripts: SCRIPTS });
  await page.evaluate(HELPERS);
  await signUp(b, page, '9830001001');

  let doloId;
  await t.test('online: the bill is numbered by the server and its stock moves on the server', async () => {
    const r = await page.evaluate(async (m) => {
      const med = await made(m);
      await Bill.peekNo();
      const shown = Bill.state.billNo;
      const saved = await sell([[med, 2]]);
      const now = (await server('/products/' + med._id)).product;
      return { id: med._id, shown, saved, stock: now.quantity, batch: now.extra.batches[0].stock };
    }, dolo());
    doloId = r.id;
    assert.equal(r.shown, 'INV-0001');
    assert.equal(r.saved.invoice.invoiceId, 'INV-0001');
    assert.equal(r.saved.invoice.grandTotal, 60);
    assert.deepEqual([r.stock, r.batch], [18, 18]);
  });

  await t.test('stopped: a new medicine and three bills wait; started: each filed once, in order, stock exact', async () => {
    await page.evaluate(() => Bill.peekNo());    // the next number is known before the line goes
    await b.svc.kill();
    const kept = await page.evaluate(async (id) => {
      const doloNow = { _id: id, name: 'Dolo 650', quantity: 18, extra: { app: 'pharmacy', batches: [{ batchNo: 'D1', expiryDate: '12/28', stock: 18 }] } };
      const fresh = await made({ name: 'Zincovit', unit: 'Strip', mrp: 100, quantity: 5, extra: { app: 'pharmacy' } });
      const bills = [];
      bills.push(await sell([[fresh, 1], [doloNow, 2]], { customerName: 'Asha' }));
      bills.push(await sell([[doloNow, 2]]));
      bills.push(await sell([[doloNow, 2]]));
      const c = await Outbox.recount();
      return { fresh, bills, counts: { count: c.count, all: c.all }, screenStock: doloNow.quantity };
    }, doloId);
    assert.match(kept.fresh._id, /^nvq-/);
    assert.deepEqual(kept.bills.map((x) => [x.queued, x.invoice.invoiceId]), [[true, 'INV-0002'], [true, 'INV-0003'], [true, 'INV-0004']]);
    assert.deepEqual(kept.counts, { count: 4, all: 8 }, 'the moves go with their bills and are not counted');
    assert.equal(kept.screenStock, 12, 'the screen sees the stock it sold at once');

    await b.svc.restart();
    const after = await page.evaluate(async () => {
      const r = await drain();
      const bills = (await server('/invoices')).invoices.reverse();   // the list answers the latest first
      const meds = (await server('/products')).products;
      return { r, left: (await Outbox.recount()).all, bills, meds };
    });
    assert.deepEqual([after.r.sent, after.r.stuck, after.left], [8, 0, 0]);
    assert.deepEqual(after.bills.map((x) => x.invoiceId), ['INV-0001', 'INV-0002', 'INV-0003', 'INV-0004']);
    assert.equal(new Set(after.bills.map((x) => x.clientRef)).size, 4, 'each filed exactly once');
    const zinc = after.meds.find((m) => m.name === 'Zincovit');
    assert.ok(zinc && !zinc._id.startsWith('nvq-'));
    assert.equal(after.bills[1].items[0].productId, zinc._id, 'the bill names the real id');
    assert.equal(JSON.stringify(after.bills).includes('nvq-'), false);
    assert.deepEqual([zinc.quantity, after.meds.find((m) => m.name === 'Dolo 650').quantity], [4, 12]);
  });

  await t.test('a refused bill shows the server\'s words; its moves wait with it; thrown away it takes them', async () => {
    await b.svc.kill();
    await page.evaluate(async (id) => {
      await sell([[{ _id: id, name: 'Dolo 650', quantity: 12, extra: {} }, 1]], { series: 'no-such-series' });
    }, doloId);
    await b.svc.restart();
    const r = await page.evaluate(async () => {
      const run = await drain();
      const rows = await Outbox.pending();
      const c = await Outbox.recount();
      return { run, rows: rows.map((x) => [x.kind, x.stuck, Outbox.statusOf(x, rows)]), counts: [c.count, c.stuckCount] };
    });
    assert.deepEqual([r.run.sent, r.run.stuck], [0, 2]);
    assert.deepEqual(r.rows, [
      ['bill', true, 'This shop has no bill series "no-such-series" — choose one of its series for this bill, or leave it empty for the Main series. — tried again by itself every half hour'],
      ['stock', false, 'goes with its bill']]);
    assert.deepEqual(r.counts, [1, 1]);
    const gone = await page.evaluate(async () => {
      const [row] = await Outbox.pending();
      await Outbox.forget(row.seq);
      const kept = await Shelf.last('invoices');
      return { left: (await Outbox.pending()).length, listed: kept.rows.some((x) => String(x._id).startsWith('nvq-')),
        stock: (await server('/products')).products.find((m) => m.name === 'Dolo 650').quantity };
    });
    assert.deepEqual(gone, { left: 0, listed: false, stock: 12 });
  });

  await t.test('a 502 on the third of five keeps its place; the two behind it wait', async () => {
    // Five medicines on the shelf, each sold while the line is down: a bill and its stock move apiece.
    const loose = await page.evaluate(async () => {
      const list = [];
      for (let i = 1; i <= 5; i++) list.push(await made({ name: 'Loose item ' + i, mrp: 10, quantity: 1 }));
      return list;
    });
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.evaluate(async (list) => {
      for (const m of list) await sell([[m, 1]]);
    }, loose);
    await page.unroute('**/api/**');
    let posts = 0;
    await page.route('**/api/invoices', (r) => {
      if (r.request().method() === 'POST' && ++posts === 3) r.fulfill({ status: 502, body: 'Bad Gateway' });
      else r.continue();
    });
    const first = await page.evaluate(async () => {
      const run = await drain();
      const rows = (await Outbox.pending()).filter((x) => x.kind === 'bill');
      return { run, rows: rows.map((x) => [x.label, x.tries, x.stuck, x.why]) };
    });
    await page.unroute('**/api/invoices');
    assert.deepEqual([first.run.sent, first.run.stuck], [4, 0], 'two bills and their stock moves: ' + JSON.stringify(first));
    assert.equal(first.rows.length, 3);
    assert.deepEqual(first.rows[0].slice(1, 3), [1, false]);
    assert.match(first.rows[0][3], /^The server did not answer properly just now — trying again by itself \(.+\)$/);
    assert.deepEqual(first.rows.slice(1).map((x) => x[1]), [0, 0]);
    const second = await page.evaluate(async () => {
      const run = await drain();
      return { run, numbers: (await server('/invoices')).invoices.slice(0, 5).reverse().map((x) => x.items[0].productName) };
    });
    assert.equal(second.run.sent, 6, 'three bills and their stock moves');
    assert.deepEqual(second.numbers, ['Loose item 1', 'Loose item 2', 'Loose item 3', 'Loose item 4', 'Loose item 5']);
  });

  await t.test('another shop\'s rows are never sent, shown or counted, and go up when it is back', async () => {
    const item = await page.evaluate(() => made({ name: 'Shop A item', mrp: 10, quantity: 1 }));
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.evaluate((m) => sell([[m, 1]]), item);
    await page.unroute('**/api/**');
    await page.evaluate(() => { API.wipeShopData(); API.tokens.clear(); });
    await signUp(b, page, '9830001002');
    const other = await page.evaluate(async () => {
      const run = await drain({ loud: true });
      const c = await Outbox.recount();
      return { run, counts: [c.count, c.all], rows: (await Outbox.pending()).map((x) => x.kind), bills: (await server('/invoices')).invoices.length };
    });
    assert.deepEqual(other, { run: { sent: 0, stuck: 0, renumbered: [] }, counts: [0, 0], rows: ['bill', 'stock'], bills: 0 });
    await page.evaluate(() => API.login('9830001001', 'secret-123'));
    const back = await page.evaluate(async () => {
      const run = await drain();
      return { sent: run.sent, last: (await server('/invoices')).invoices[0].items[0].productName };
    });
    assert.deepEqual(back, { sent: 2, last: 'Shop A item' }, 'the bill and its stock move');
  });

  await t.test('a row of no known shop is shown and can be thrown away, never sent; a lasting failure stops holding the queue', async () => {
    await page.evaluate(async () => {
      // A row kept before its owner was recorded, straight into the store.
      await new Promise((ok) => {
        const q = indexedDB.open('ph_outbox', 1);
        q.onsuccess = () => {
          const tx = q.result.transaction('queue', 'readwrite');
          tx.objectStore('queue').add({ at: Date.now(), owner: '', method: 'POST', path: '/invoices', kind: 'bill', wrap: 'invoice',
            shelf: 'invoices', tempId: '', label: 'Bill', who: 'Walk-in', amount: 10, tries: 0, why: '', stuck: false,
            body: { items: [{ productName: 'Nobody\'s' }], grandTotal: 10 } });
          tx.oncomplete = () => { q.result.close(); ok(); };
        };
      });
      // A move whose medicine never reached the server, with a bill behind it.
      await Outbox.holdStock({ productId: 'nvq-zz-1-abcdef', name: 'Lost', packs: 1, batches: [] });
    });
    const after = await page.evaluate(() => made({ name: 'After the lost one', mrp: 10, quantity: 1 }));
    await page.route('**/api/**', (route) => route.abort('internetdisconnected'));
    await page.evaluate((m) => sell([[m, 1]]), after);
    await page.unroute('**/api/**');
    const r = await page.evaluate(async () => {
      const before = await server('/invoices');
      const runs = [];
      for (let i = 0; i < 3; i++) runs.push(await drain());
      const rows = await Outbox.pending();
      const c = await Outbox.recount();
      const after = await server('/invoices');
      return { runs: runs.map((x) => [x.sent, x.stuck]), rows: rows.map((x) => [x.label, x.stuck, Outbox.statusOf(x, rows)]),
        counts: [c.count, c.stuckCount], filed: after.total - before.total, last: after.invoices[0].items[0].productName };
    });
    assert.deepEqual(r.runs, [[0, 0], [0, 0], [2, 1]], 'two passing failures keep their place, the third sets the move aside and sends the bill with its own move');
    assert.deepEqual(r.rows, [
      ['Bill', false, 'Kept before this computer knew which shop it was for — it cannot be sent; throw it away'],
      ['Stock: Lost', true, 'The medicine this sold has not reached the server yet — tried again by itself every half hour']]);
    assert.deepEqual([r.filed, r.last], [1, 'After the lost one']);
    assert.deepEqual(r.counts, [2, 2]);
    const left = await page.evaluate(async () => {
      for (const row of await Outbox.pending()) await Outbox.forget(row.seq);
      return (await Outbox.pending()).length;
    });
    assert.equal(left, 0);
  });

  await t.test('a page closed in the middle of a run: the next page files nothing twice', async () => {
    const item = await page.evaluate(() => made({ name: 'Cut item', mrp: 10, quantity: 5 }));
    const bill = (who) => ({ customerName: who, grandTotal: 10,
      items: [{ productId: item._id, productName: 'Cut item', qty: 1, price: 10, total: 10 }] });
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.evaluate(async (bodies) => {
      for (const body of bodies) await API.request('/invoices', { method: 'POST', body });
    }, [bill('Cut 1'), bill('Cut 2')]);
    await page.unroute('**/api/**');
    // The first goes up and is answered; the page goes away while the second is on the line.
    let posts = 0;
    let stalled;
    const onLine = new Promise((r) => { stalled = r; });
    await page.route('**/api/invoices', (r) => {
      if (r.request().method() === 'POST' && ++posts === 2) stalled();
      else r.continue();
    });
    await page.evaluate(() => { drain(); });
    await onLine;
    const errors = page.errors;
    await page.close();
    assert.deepEqual(errors, []);

    const next = await b.open({ scripts: SCRIPTS });
    await next.evaluate(HELPERS);
    const filed = await next.evaluate(async () => {
      await drain();
      const names = (await server('/invoices')).invoices.map((x) => x.customerName);
      return ['Cut 1', 'Cut 2'].map((who) => names.filter((n) => n === who).length);
    });
    assert.deepEqual(filed, [1, 1]);
    assert.deepEqual(next.errors, []);
  });
});
