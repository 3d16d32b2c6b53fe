// A saved bill opened and deleted against the local service: its medicines go
// back on the shelf on top of what other counters did meanwhile, a delete
// tried again never puts the same stock back twice, and a refused lock
// changes nothing.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { direct, openSignedUp, signInAsStaff } = require('../../lib/counter');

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

describe('a bill a credit note stands against', () => {
  it('names its notes in its box, wherever it is opened, and offers neither Delete nor Edit', async () => {
    const line = (id, name, qty) => ({ productId: id, productName: name, qty, price: 50, total: qty * 50, batchNumber: 'RT1', unit: 'Strip',
      gstType: 'include', gstRate: '5%' });
    const note = (bill, name, qty) => page.evaluate(([id, n, q]) => API.request('/credit-notes', { method: 'POST', body: {
      invoiceId: id, refundMethod: 'cash', items: [{ productName: n, price: 50, qty: q, unit: 'Strip' }] } }).then((a) => a.creditNote), [idOf(bill), name, qty]);
    const said = (n) => page.evaluate((x) => x.creditNoteId + ' ' + Money.money(x.totalRefund), n);
    const crocin = await medicine('Crocin 500', 'RT1', 20);
    const part = await billFor([line(crocin, 'Crocin 500', 3)]);
    const first = await note(part, 'Crocin 500', 1);
    const second = await note(part, 'Crocin 500', 1);
    const none = await billFor([line(crocin, 'Crocin 500', 1)]);
    const full = await billFor([line(crocin, 'Crocin 500', 2)]);
    const backInFull = await note(full, 'Crocin 500', 2);
    // [the bill, the words its box names its notes in, whether it may be deleted and corrected]
    const cases = [
      [full, ['Returned in full — ' + await said(backInFull)], false],
      [part, ['Part returned — ' + await said(first), 'Part returned — ' + await said(second)], false],
      [none, [], true],
    ];
    await page.evaluate(() => { Reports.forget(); show('r-sale'); });
    for (const [bill, words, changeable] of cases) {
      const row = `#view-r-sale tbody tr[data-open]:has-text("${bill.invoiceId}")`;
      await page.waitForSelector(row);
      assert.deepEqual(await page.$$eval(`${row} [data-rb]`, (bs) => bs.map((x) => x.textContent)),
        changeable ? ['Print', 'Edit', 'Delete'] : ['Print'], `${bill.invoiceId} in the Sale report`);
      await page.click(`${row} td`);
      await page.waitForFunction(() => document.querySelector('.sl-msg') && document.querySelector('.sl-msg').textContent !== 'Reading its credit notes…');
      const box = await page.evaluate(() => ({
        notes: [...document.querySelectorAll('.sl-modal .sl-note')].map((t) => t.textContent),
        buttons: [...document.querySelectorAll('.sl-modal .sl-actions button')].map((x) => x.textContent),
        said: document.querySelector('.sl-msg').textContent,
      }));
      assert.deepEqual(box.notes, words, bill.invoiceId);
      assert.deepEqual(box.buttons, changeable ? ['Delete', 'Close', 'Edit', 'Print'] : ['Close', 'Print'], bill.invoiceId);
      assert.equal(box.said, changeable ? '' : 'A credit note stands against this bill: it is neither deleted nor corrected. Anything more coming back goes on a new credit note.');
      await page.click('.sl-modal [data-sl="close"]');
    }

    // The keyboard look: a Sales voucher's PgUp shows the latest bill, PgUp again the ones before it.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('F8');
    await page.waitForFunction(() => document.activeElement?.matches('.tp-vch-screen:not([hidden]) .tp-vch-head input'));
    await page.keyboard.press('Control+i');
    await page.waitForFunction(() => document.activeElement?.matches('.tp-vch-screen:not([hidden]) input') && !document.activeElement._pick);
    const latestFirst = cases.slice().sort((x, y) => Date.parse(y[0].date) - Date.parse(x[0].date));
    for (const [bill, words, changeable] of latestFirst) {
      await page.keyboard.press('PageUp');
      await page.waitForFunction((no) => document.querySelector('.tp-screen:not([hidden]) .tp-rh-title')?.textContent === 'Sales  No. ' + no, bill.invoiceId);
      // Read once its notes are: their words shown, or its Alter and Delete offered.
      await page.waitForFunction(([n, c]) => document.querySelectorAll('.tp-screen:not([hidden]) .tp-rnote').length >= n
        && (!c || [...document.querySelectorAll('#tpBottom .tp-bkey')].some((k) => k.textContent === 'Alt+D:')), [words.length, changeable]);
      const seen = await page.evaluate(() => ({
        notes: [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-rnote')].map((n) => n.textContent).filter(Boolean),
        keys: [...document.querySelectorAll('#tpBottom .tp-bkey')].map((n) => n.textContent),
      }));
      assert.deepEqual(seen.notes, words, 'the look: ' + bill.invoiceId);
      assert.deepEqual(seen.keys.filter((k) => /^Alt\+[AD]:$/.test(k)), changeable ? ['Alt+A:', 'Alt+D:'] : [], 'the look: ' + bill.invoiceId);
    }
    while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) await page.keyboard.press('Escape');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway', { state: 'hidden' });
  });

  it('names a note another counter filed after this one read its list, and offers neither Delete nor Edit', async () => {
    const med = await medicine('Cetzine 10', 'CZ1', 20);
    const bill = await billFor([{ productId: med, productName: 'Cetzine 10', qty: 2, price: 50, total: 100, batchNumber: 'CZ1', unit: 'Strip',
      gstType: 'include', gstRate: '5%' }]);
    await page.evaluate(() => { Reports.forget(); show('r-sale'); });
    const row = `#view-r-sale tbody tr[data-open]:has-text("${bill.invoiceId}")`;
    await page.waitForSelector(row);
    await page.evaluate(() => Reports.creditNotes());
    // The other counter takes it all back, straight to the service.
    const other = direct(b, await page.evaluate(() => API.tokens.access()));
    const note = (await other('POST', '/credit-notes', { invoiceId: idOf(bill), refundMethod: 'cash',
      items: [{ productName: 'Cetzine 10', price: 50, qty: 2, unit: 'Strip' }] })).creditNote;
    const words = 'Returned in full — ' + note.creditNoteId + ' ' + await page.evaluate((n) => Money.money(n), note.totalRefund);
    await page.click(`${row} td`);
    await page.waitForFunction(() => document.querySelector('.sl-msg') && document.querySelector('.sl-msg').textContent !== 'Reading its credit notes…');
    const box = await page.evaluate(() => ({
      notes: [...document.querySelectorAll('.sl-modal .sl-note')].map((t) => t.textContent),
      buttons: [...document.querySelectorAll('.sl-modal .sl-actions button')].map((x) => x.textContent),
      // Each tag a chip of its own, not run into the one before it.
      apart: [...document.querySelectorAll('.sl-modal .sl-tags .sl-tag')].map((t) => t.getBoundingClientRect())
        .every((r, i, all) => !i || r.left > all[i - 1].right || r.top >= all[i - 1].bottom),
    }));
    assert.deepEqual(box, { notes: [words], buttons: ['Close', 'Print'], apart: true });
    await page.click('.sl-modal [data-sl="close"]');
    // The keyboard look's display of the bill read from the same list.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.evaluate((x) => TP.Vouchers.openBill(x), bill);
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) .tp-rnote').length >= 1);
    const seen = await page.evaluate(() => ({
      notes: [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-rnote')].map((n) => n.textContent).filter(Boolean),
      keys: [...document.querySelectorAll('#tpBottom .tp-bkey')].map((n) => n.textContent).filter((k) => /^Alt\+[AD]:$/.test(k)),
    }));
    assert.deepEqual(seen, { notes: [words], keys: [] });
    while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) await page.keyboard.press('Escape');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway', { state: 'hidden' });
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
