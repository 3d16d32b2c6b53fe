// Bills saved while the service is killed and started again at random moments
// (in the middle of a request as often as between them): afterwards the server
// holds every bill exactly once and each medicine's stock is exactly its start
// less what the bills sold. The moments are chosen by a seeded generator and
// counted in requests, never in time, so a run replays.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { signUpByApi } = require('../../lib/counter');
const { prng } = require('../../../scripts/prng');

const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/core/api.js', '/js/core/series.js', '/js/medicines/shelf.js', '/js/core/outbox.js',
  '/js/core/settings.js', '/js/counter/bill.js'];
const BILLS = 40;
const START = 1000;

test('bills saved while the service dies and comes back are each filed once, stock exact', async (t) => {
  const seed = Number(process.env.NURVO_FAULT_SEED || 20261214);
  const rand = prng(seed);
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await b.open({ scripts: SCRIPTS });
  await signUpByApi(b, page, '9830002001', { name: 'Faults', shop: 'Faults Medicals' });
  const meds = await page.evaluate(async (start) => {
    const out = [];
    for (const name of ['Alpha', 'Beta', 'Gamma']) {
      const body = { name, unit: 'Strip', mrp: 10, quantity: start,
        extra: { app: 'pharmacy', batches: [{ batchNo: name[0] + '1', expiryDate: '12/29', stock: start / 2 }, { batchNo: name[0] + '2', expiryDate: '06/30', stock: start / 2 }] } };
      out.push((await API.request('/products', { method: 'POST', body })).product);
    }
    return out;
  }, START);

  // Kill at a chosen request; start again after a chosen number of saves.
  let up = true;
  let requests = 0;
  let killAt = 1 + Math.floor(rand() * 12);
  let savesDown = 0;
  let downFor = 0;
  let kills = 0;
  let dying = Promise.resolve();
  page.on('request', (r) => {
    if (!r.url().includes('/api/') || !up) return;
    if (++requests >= killAt) {
      up = false;
      kills++;
      downFor = 1 + Math.floor(rand() * 3);
      savesDown = 0;
      dying = b.svc.kill();
    }
  });

  const sold = new Map(meds.map((m) => [m._id, 0]));
  const refs = [];
  for (let i = 0; i < BILLS; i++) {
    const lines = [];
    for (const m of meds) if (rand() < 0.6) lines.push([m._id, 1 + Math.floor(rand() * 3)]);
    if (!lines.length) lines.push([meds[0]._id, 1]);
    const r = await page.evaluate(async ([list, all]) => {
      Bill.clear();
      for (const [id, qty] of list) Bill.add(Object.assign({}, all.find((m) => m._id === id)), { qty });
      const saved = await Bill.save();
      if (!Outbox.busy) Outbox.flush();   // runs race the saves and the kills
      return { saved };
    }, [lines, meds]);
    assert.equal(r.saved.error, undefined, `bill ${i}: ${r.saved.error}`);
    refs.push(r.saved.invoice.clientRef);
    for (const [id, qty] of lines) sold.set(id, sold.get(id) + qty);
    if (!up && ++savesDown >= downFor) {
      await dying;
      await b.svc.restart();
      requests = 0;
      killAt = 1 + Math.floor(rand() * 12);
      up = true;
    }
  }
  await dying;
  if (!up) { await b.svc.restart(); up = true; }
  killAt = Infinity;

  const after = await page.evaluate(async () => {
    for (let i = 0; i < 30; i++) {
      while (Outbox.busy) await new Promise((r) => addEventListener('ph-outbox', r, { once: true }));
      const left = (await Outbox.pending()).length;
      if (!left) break;
      await Outbox.flush({ loud: true });
    }
    const stuck = (await Outbox.pending()).map((r) => [r.label, r.why]);
    return { stuck, bills: (await API.request('/invoices')).invoices, meds: (await API.request('/products')).products };
  });
  assert.ok(kills >= 3, `the service was killed ${kills} times`);
  assert.deepEqual(after.stuck, []);
  const filed = after.bills.map((x) => x.clientRef).sort();
  assert.deepEqual(filed, refs.slice().sort(), 'every bill once, none twice');
  assert.equal(new Set(after.bills.map((x) => x.invoiceId)).size, BILLS, 'no number twice');
  for (const m of after.meds) {
    const batches = m.extra.batches.reduce((s, x) => s + x.stock, 0);
    assert.deepEqual([m.name, m.quantity, batches], [m.name, START - sold.get(m._id), START - sold.get(m._id)], `seed ${seed}`);
  }
});
