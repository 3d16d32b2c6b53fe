// A delivered online order whose bill the counter corrected shows the bill
// as it stands now: its lines, its total and what is left to collect on the
// order's page, and the Orders page's "earned" from the bill, not the order.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { inMonths, toCounter } = require('../../lib/shelf');

const pane = '#view-store';
let b;
let page;
let orderId;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Sudha Medicos', phone: '9811100597' });
  const slug = 'sudha-' + Date.now().toString(36);
  // Five strips at ₹30 and ₹40 for the rider: ₹190 ordered.
  const id = await page.evaluate(async ([s, exp]) => {
    const p = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', sellingPrice: 30, mrp: 32, gstType: 'include',
      gstRate: '12%', unit: 'Strip', hsnCode: '3004', quantity: 10,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'DL7', expiryDate: exp, stock: 10, mrp: 32, cost: 20 }] } } })).product;
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Sudha Medicos', deliveryCharge: 40 } });
    await API.request('/store/products/' + p._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT' });
    return p._id;
  }, [slug, inMonths(14)]);
  const r = await fetch(b.svc.origin + '/storefront/api/' + slug + '/orders', { method: 'POST',
    headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
    body: JSON.stringify({ customerName: 'Sita', customerPhone: '9876543212', address: '12 MG Road', pincode: '411001',
      paymentMethod: 'cod', items: [{ productId: id, qty: 5 }] }) });
  assert.equal(r.status, 201);
  orderId = (await r.json()).order.orderId;
  await page.evaluate(async (oid) => {
    for (const to of ['accepted', 'packed', 'out_for_delivery', 'delivered']) {
      await API.request('/store/orders/' + oid + '/status', { method: 'PUT', body: { status: to } });
    }
    // At the counter: three strips, not five, and put on Sita's khata.
    const o = (await API.request('/store/orders/' + oid)).order;
    const bill = (await API.request('/invoices/' + o.invoiceId)).invoice;
    const items = bill.items.map((l, i) => (i ? l : { ...l, qty: 3, total: 90 }));
    await API.request('/invoices/' + bill._id, { method: 'PUT', body: { items, grandTotal: null, subtotal: null, gst: null,
      paymentMethod: 'credit', creditPaid: 0, updatedAt: bill.updatedAt } });
  }, orderId);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

describe('a delivered order whose bill was corrected at the counter', () => {
  it('shows the bill\'s lines, total and what is left to collect, and earns what the bill says', async () => {
    const bill = await page.evaluate(async (oid) => {
      const o = (await API.request('/store/orders/' + oid)).order;
      return (await API.request('/invoices/' + o.invoiceId)).invoice;
    }, orderId);
    assert.equal(bill.grandTotal, 130, 'three strips and the delivery');

    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="orders"]`);
    await page.waitForSelector(`${pane} tr[data-order="${orderId}"]`);
    const sub = await page.textContent(`${pane} .st-head .sub`);
    assert.match(sub, /1 delivered · ₹130\.00 earned/);

    await page.click(`${pane} tr[data-order="${orderId}"] td`);
    // The Bill panel's words, once drawn.
    const shown = await (await page.waitForFunction((sel) => {
      const panel = [...document.querySelectorAll(sel + ' .st-panel')].find((p) => /^Bill/.test(p.textContent));
      const flat = (el) => el.innerText.replace(/\s+/g, ' ').trim();
      return panel && { head: panel.querySelector('.st-panel-h').textContent, rows: flat(panel.querySelector('tbody')), kv: flat(panel.querySelector('.st-kv')) };
    }, pane)).jsonValue();
    assert.equal(shown.head, 'Bill ' + bill.invoiceId);
    assert.match(shown.rows, /^Dolo 650 Tablet DL7 · exp .+ 3 ₹30\.00 ₹90\.00$/);
    assert.equal(shown.kv, 'Delivery ₹40.00 Bill total ₹130.00 To collect ₹130.00');
    assert.deepEqual(page.problems, []);
  });
});
