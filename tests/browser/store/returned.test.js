// A delivered online order marked Returned in the store console says where
// its money went: a bill the counter moved to the customer's khata takes its
// credit note back on the khata, set against the bill, with no cash shown due; a cash bill shows
// the refund due and the box to record it.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { inMonths, toCounter } = require('../../lib/shelf');

const pane = '#view-store';
let b;
let page;
const orders = {};

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Khata Medicos', phone: '9811100593' });
  const slug = 'khata-' + Date.now().toString(36);
  // Two strips at ₹30 and ₹40 for the rider: ₹100 an order.
  const id = await page.evaluate(async ([s, exp]) => {
    const p = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', sellingPrice: 30, mrp: 32, gstType: 'include',
      gstRate: '12%', unit: 'Strip', hsnCode: '3004', quantity: 10,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'DL7', expiryDate: exp, stock: 10, mrp: 32, cost: 20 }] } } })).product;
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Khata Medicos', deliveryCharge: 40 } });
    await API.request('/store/products/' + p._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT' });
    return p._id;
  }, [slug, inMonths(14)]);
  for (const who of ['khata', 'cash']) {
    const r = await fetch(b.svc.origin + '/storefront/api/' + slug + '/orders', { method: 'POST',
      headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
      body: JSON.stringify({ customerName: who === 'khata' ? 'Meena' : 'Ravi', customerPhone: who === 'khata' ? '9876543210' : '9876543211',
        address: '12 MG Road', pincode: '411001', paymentMethod: 'cod', items: [{ productId: id, qty: 2 }] }) });
    assert.equal(r.status, 201);
    orders[who] = (await r.json()).order.orderId;
  }
  await page.evaluate(async (ids) => {
    for (const oid of ids) {
      for (const to of ['accepted', 'packed', 'out_for_delivery', 'delivered']) {
        await API.request('/store/orders/' + oid + '/status', { method: 'PUT', body: { status: to } });
      }
    }
    // Meena's bill put on her khata at the counter.
    const o = (await API.request('/store/orders/' + ids[0])).order;
    const bill = (await API.request('/invoices/' + o.invoiceId)).invoice;
    await API.request('/invoices/' + bill._id, { method: 'PUT', body: { paymentMethod: 'credit', creditPaid: 0, updatedAt: bill.updatedAt } });
  }, [orders.khata, orders.cash]);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

// Marks the order Returned from its page, as the shop does, and answers its Payment panel's words.
async function returnIt(id) {
  await page.evaluate(() => show('store'));
  await page.click(`${pane} [data-go="orders"]`);
  await page.click(`${pane} tr[data-order="${id}"] td`);
  await page.waitForSelector(`${pane} [data-moves]`);
  await page.selectOption(`${pane} [data-moves]`, 'returned');
  await page.fill('.modal [data-reason]', 'Wrong strength');
  await page.click('.modal [data-yes]');
  await page.waitForFunction((sel) => [...document.querySelectorAll(sel + ' .st-state')].some((c) => c.textContent === 'Returned'), pane);
  return page.evaluate((sel) => {
    const panel = [...document.querySelectorAll(sel + ' .st-panel')].find((p) => /^Payment/.test(p.textContent));
    return { words: panel.querySelector('.st-kv').innerText.replace(/\s+/g, ' ').trim(), box: !!panel.querySelector('[data-refund]') };
  }, pane);
}

describe('a returned online order in the console', () => {
  it('says a khata bill went back on the khata, and shows cash due only for a cash bill', async () => {
    const khata = await returnIt(orders.khata);
    const notes = await page.evaluate(async () => (await API.request('/credit-notes')).creditNotes);
    assert.equal(notes.length, 1);
    // Nothing was collected on the ₹100 bill: the whole note is set against it.
    assert.match(khata.words, new RegExp(`Returned ₹100\\.00 set against the bill · credit note ${notes[0].creditNoteId}$`));
    assert.doesNotMatch(khata.words, /Due/);
    assert.equal(khata.box, false, 'nothing to mark refunded');

    const cash = await returnIt(orders.cash);
    assert.match(cash.words, /Refund Due · ₹100\.00$/);
    assert.equal(cash.box, true);
    assert.deepEqual(page.problems, []);
  });
});
