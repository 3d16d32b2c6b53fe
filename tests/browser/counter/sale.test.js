// A saved bill opened and deleted against the local service: its medicines go
// back on the shelf on top of what other counters did meanwhile, a delete
// tried again never puts the same stock back twice, and a refused lock
// changes nothing.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInAsStaff } = require('../../lib/counter');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Sale Medicals', phone: '9811100021' });
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    if (window.__realRequest) { API.request = window.__realRequest; delete window.__realRequest; }
  });
});

// A medicine on the server with its stock as a save left it, and a bill filed for it.
const medicine = (name, batch, stock) => page.evaluate(async ([n, bn, s]) => {
  const r = await API.request('/products', { method: 'POST', body: {
    name: n, sellingPrice: 50, mrp: 50, gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: s,
    extra: { app: 'pharmacy', unitsPerPack: 10, batches: [{ batchNo: bn, expiryDate: '06/28', stock: s, mrp: 50 }] } } });
  return String((r.product || r.data || r)._id || (r.product || r.data || r).id);
}, [name, batch, stock]);
const billFor = (lines) => page.evaluate(async (items) => {
  const r = await API.request('/invoices', { method: 'POST', body: {
    clientRef: 'ref-' + Math.random().toString(36).slice(2), date: new Date().toISOString(), paymentMethod: 'cash',
    customerName: 'Asha', items } });
  return r.invoice || r.data || r;
}, lines);
const stockOf = (id) => page.evaluate(async (pid) => {
  const r = await API.request('/products/' + pid);
  const p = r.product || r.data || r;
  return { total: p.quantity, batch: p.extra.batches[0].stock };
}, id);
const billThere = (id) => page.evaluate(async (bid) => {
  try { await API.request('/invoices/' + bid); return true; } catch (e) { if (e.status === 404) return false; throw e; }
}, String(id));
const openAndDelete = async (bill) => {
  await page.evaluate((x) => Sale.open(x), bill);
  await page.click('[data-sl="delete"]');
  await page.click('.modal-back:last-of-type [data-yes]');
};
const idOf = (x) => String(x._id || x.id);

describe('deleting a saved bill', () => {
  it('puts 10 + 1 strips back on the batch and the medicine, keeping a sale another counter made meanwhile', async () => {
    const med = await medicine('Dolo 650', 'DL24', 89);   // 100 less the bill's 10 + 1
    const bill = await billFor([{ productId: med, productName: 'Dolo 650', qty: 10, freeQty: 1, price: 10, total: 100,
      batchNumber: ' dl24 ', unit: 'Strip', gstType: 'include', gstRate: '5%' }]);
    // Another counter sells 2 strips between this delete's read of the medicine and its write.
    await page.evaluate((pid) => {
      window.__realRequest = API.request;
      let sold = false;
      API.request = async (path, opts = {}) => {
        const answer = await window.__realRequest(path, opts);
        if (!sold && path === '/products/' + pid && !opts.method) {
          sold = true;
          const p = answer.product || answer.data || answer;
          const extra = structuredClone(p.extra);
          extra.batches[0].stock -= 2;
          await window.__realRequest('/products/' + pid, { method: 'PUT', noLock: true,
            body: { quantity: p.quantity - 2, extra, updatedAt: p.updatedAt } });
        }
        return answer;
      };
    }, med);
    await openAndDelete(bill);
    await page.waitForSelector('.sl-modal', { state: 'detached' });
    assert.deepEqual(await stockOf(med), { total: 98, batch: 98 });
    assert.equal(await billThere(idOf(bill)), false);
  });

  it('deleted first; a put-back that met a dropped line waits on this computer and goes up once', async () => {
    const a = await medicine('Mox 500', 'MX1', 20);
    const c = await medicine('Cetzine', 'CZ1', 30);
    const bill = await billFor([
      { productId: a, productName: 'Mox 500', qty: 3, price: 10, total: 30, batchNumber: 'MX1', unit: 'Strip' },
      { productId: c, productName: 'Cetzine', qty: 4, price: 10, total: 40, batchNumber: 'CZ1', unit: 'Strip' },
    ]);
    await page.evaluate((pid) => {
      window.__realRequest = API.request;
      let failed = false;
      API.request = async (path, opts = {}) => {
        if (!failed && path === '/products/' + pid && opts.method === 'PUT') {
          failed = true;
          throw Object.assign(new Error('The line dropped'), { offline: true });
        }
        return window.__realRequest(path, opts);
      };
    }, c);
    await openAndDelete(bill);
    await page.waitForSelector('.sl-modal', { state: 'detached' });
    assert.equal(await billThere(idOf(bill)), false);
    assert.deepEqual(await stockOf(a), { total: 23, batch: 23 });
    // The held put-back goes up on the queue's own run, or on this one: whichever ends with nothing left.
    await page.evaluate(() => Outbox.flush());
    await page.waitForFunction(() => !Outbox.busy && Outbox.count === 0);
    await page.evaluate(() => Outbox.flush());
    assert.deepEqual(await stockOf(c), { total: 34, batch: 34 });
    assert.deepEqual(await stockOf(a), { total: 23, batch: 23 });
    assert.equal(await page.evaluate(async () => (await Outbox.pending()).length), 0);
  });

  it('with the lock password refused, changes nothing', async () => {
    const a = await medicine('Alprax', 'AX1', 8);
    const bill = await billFor([{ productId: a, productName: 'Alprax', qty: 2, price: 10, total: 20, batchNumber: 'AX1', unit: 'Strip' }]);
    await page.evaluate(() => { window.__lockBefore = Lock.before; Lock.before = async () => false; });
    try {
      await openAndDelete(bill);
      await page.waitForFunction(() => document.querySelector('.sl-msg').textContent === 'Not deleted — the lock password was not given.');
    } finally {
      await page.evaluate(() => { Lock.before = window.__lockBefore; });
    }
    assert.deepEqual(await stockOf(a), { total: 8, batch: 8 });
    assert.equal(await billThere(idOf(bill)), true);
  });

  it('a returned line comes off the shelf again, and a loose line puts back its part of a pack', async () => {
    const a = await medicine('Pan 40', 'PN1', 10);
    const bill = await billFor([
      { productId: a, productName: 'Pan 40', qty: 2, price: 10, total: 20, batchNumber: 'PN1', unit: 'Strip' },
      { productId: a, productName: 'Pan 40', qty: 1, price: 10, total: -10, batchNumber: 'PN1', unit: 'Strip', returned: true },
      { productId: a, productName: 'Pan 40', qty: 4, packQty: 0.4, loose: true, unitsPerPack: 10, price: 1, total: 4, batchNumber: 'PN1', unit: 'Strip' },
    ]);
    await openAndDelete(bill);
    await page.waitForSelector('.sl-modal', { state: 'detached' });
    assert.deepEqual(await stockOf(a), { total: 11.4, batch: 11.4 });
  });
});

describe('the saved bill\'s box', () => {
  it('shows what was on the bill, outside words as text', async () => {
    const bill = { invoiceId: 'INV-77', date: '2026-12-13T10:05:00.000Z', paymentMethod: 'credit', creditPaid: 40, grandTotal: 105,
      subtotal: 100, gst: 5, customerName: '<b>Asha</b>', items: [{ productName: 'Dolo', qty: 2, price: 50, total: 100, batchNumber: 'B1', expiryDate: '2028-06' },
        { productName: 'Mox', qty: 1, price: 5, total: -5, returned: true }] };
    await page.evaluate((x) => Sale.open(x), bill);
    const seen = await page.evaluate(() => document.querySelector('.sl-modal').textContent);
    assert.match(seen, /INV-77/);
    assert.match(seen, /13 December 2026/);
    assert.match(seen, /<b>Asha<\/b>/);
    assert.match(seen, /₹65\.00 still due/);
    assert.match(seen, /1 item returned/);
    assert.match(seen, /06\/28/);
  });
});

describe('the service\'s own WhatsApp sender', () => {
  it('is refused here in words, never answered as sent', async () => {
    const m = await medicine('Benadryl', 'BN1', 5);
    const bill = await billFor([{ productId: m, productName: 'Benadryl', qty: 1, price: 10, total: 10, batchNumber: 'BN1', unit: 'Strip' }]);
    const answer = await page.evaluate(async (id) => {
      try { await API.request('/invoices/' + id + '/send-whatsapp', { method: 'POST', body: { phone: '9822012345', pdfBase64: 'JVBERi0=' } }); return 'sent'; } catch (e) { return [e.status, e.message]; }
    }, idOf(bill));
    assert.deepEqual(answer, [501, 'No WhatsApp sender is set up on this service, so the bill was not sent.']);
  });
});

// Last: it signs a member of staff in on the page.
describe('a delete the server refuses', () => {
  it('refused by the server, moves nothing and says so; a bill that came up short stays short', async () => {
    const a = await medicine('Zincovit', 'ZN1', 7);
    const bill = await billFor([{ productId: a, productName: 'Zincovit', qty: 3, price: 10, total: 30, batchNumber: 'ZN1', unit: 'Strip' }]);
    // 3 strips sold from the last 2 on another counter: 1 short, kept against its bill.
    const s = await medicine('Shelcal', 'SH1', 0);
    const short = await billFor([{ productId: s, productName: 'Shelcal', qty: 3, price: 10, total: 30, batchNumber: 'SH1', unit: 'Strip' }]);
    const kept = [{ batch: 'SH1', packs: 1, bill: short.clientRef }];
    await page.evaluate(([id, list]) => API.request('/products/' + id, { method: 'PUT', body: { extra: { app: 'pharmacy', unitsPerPack: 10,
      batches: [{ batchNo: 'SH1', expiryDate: '06/28', stock: 0, mrp: 50 }], shortfalls: list } } }), [s, kept]);
    await signInAsStaff(page, { ownerPhone: '9811100021', phone: '9811100023', permissions: ['billing', 'invoices', 'items', 'items_edit'] });
    for (const x of [bill, short]) {
      await openAndDelete(x);
      await page.waitForFunction(() => / The bill stands and nothing moved on the shelf\.$/.test(document.querySelector('.sl-msg')?.textContent || ''));
      assert.equal(await billThere(idOf(x)), true);
    }
    assert.deepEqual(await stockOf(a), { total: 7, batch: 7 });
    assert.deepEqual(await stockOf(s), { total: 0, batch: 0 });
    assert.deepEqual(await page.evaluate(async (id) => (await API.request('/products/' + id)).product.extra.shortfalls, s), kept);
  });
});
