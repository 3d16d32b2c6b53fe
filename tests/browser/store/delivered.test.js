// An order marked delivered in the store console shows at once where the
// counter looks, as a counter's own save does: its bill on the Sale report
// and its stock off the Medicines list, both read before, neither refreshed.
// The counter's Delete of that bill is refused and moves nothing.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

const pane = '#view-store';
let b;
let page;
let orderId;
let doloId;

const server = (path) => page.evaluate((p) => API.request(p), path);
const doloStock = async () => (await server('/products/' + doloId)).product.extra.batches.find((x) => x.batchNo === 'DL24').stock;
// The stock cell of Dolo's row on the Medicines list, once it reads as `n` strips would.
async function medicinesShow(n) {
  await page.waitForFunction((want) => {
    const m = (typeof Launch !== 'undefined' ? Launch._app.medicines : []).find((x) => x.name === 'Dolo 650 Tablet');
    const words = m && Bill.stockWords(m, want);
    return [...document.querySelectorAll('#medRows tr')].some((tr) => tr.textContent.includes('Dolo 650 Tablet')
      && tr.querySelector('td.num') && tr.querySelector('td.num').textContent === words);
  }, n);
}

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kaveri Medicals', phone: '9811100591' });
  await stockShelf(page);
  const slug = 'kaveri-' + Date.now().toString(36);
  doloId = await page.evaluate(async (s) => {
    const m = (await API.request('/products?app=pharmacy&limit=100')).products.find((p) => p.name === 'Dolo 650 Tablet');
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Kaveri Online' } });
    await API.request('/store/products/' + m._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT', body: {} });
    return m._id;
  }, slug);
  const r = await fetch(`${b.svc.origin}/storefront/api/${slug}/orders`, { method: 'POST', headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
    body: JSON.stringify({ customerName: 'Latha', customerPhone: '9876543210', address: 'MG Road', pincode: '411001', paymentMethod: 'cod',
      items: [{ productId: doloId, qty: 5 }] }) });
  assert.equal(r.status, 201);
  orderId = (await r.json()).order.orderId;
  await page.evaluate(async (id) => {
    for (const status of ['accepted', 'packed', 'out_for_delivery']) {
      await API.request('/store/orders/' + id + '/status', { method: 'PUT', body: { status, reason: '', staffId: '', riderId: '' } });
    }
  }, orderId);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

describe('a delivery from the store console', () => {
  it('shows on the Sale report and the Medicines list without Refresh, and its bill is not deleted at the counter', async () => {
    // The counter's own views, read before the delivery.
    await page.evaluate(async () => { localStorage.setItem('ph_report_range', 'all'); await Reports.load(true); show('r-sale'); });
    await page.waitForSelector('#view-r-sale .kpi');
    assert.equal(await page.$$eval('#view-r-sale tr[data-open="bill"]', (rows) => rows.length), 0);
    await page.evaluate(() => show('medicines'));
    await medicinesShow(20);

    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="orders"]`);
    const row = `${pane} tr[data-order="${orderId}"]`;
    await page.click(`${row} button:text-is("Mark delivered")`);
    await page.click('.modal [data-yes]');
    await page.waitForFunction((sel) => document.querySelector(sel + ' .st-state')?.textContent === 'Delivered', row);
    assert.equal(await doloStock(), 15);
    const bill = (await server('/invoices?limit=10')).invoices[0];

    await page.evaluate(() => show('r-sale'));
    const billRow = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${bill.invoiceId}"))`;
    await page.waitForSelector(billRow);
    await page.evaluate(() => show('medicines'));
    await medicinesShow(15);

    // Deleted at the counter: refused by name of the order, the shelf as it was everywhere.
    await page.evaluate(() => show('r-sale'));
    await page.click(billRow);
    await page.click('.sl-modal [data-sl="delete"]');
    await page.click('.modal-back:last-of-type [data-yes]');
    await page.waitForFunction(() => /not deleted/.test(document.querySelector('.sl-modal .sl-msg')?.textContent || ''));
    const said = await page.textContent('.sl-modal .sl-msg');
    assert.match(said, new RegExp(`online order ${orderId}, which is still delivered`));
    assert.match(said, /nothing moved on the shelf/);
    assert.equal(await doloStock(), 15);
    const kept = await page.evaluate(async (id) => (await Shelf.last('medicines')).rows.find((m) => m._id === id).extra.batches[0].stock, doloId);
    assert.equal(kept, 15);
    await page.click('.sl-modal [data-sl="close"]');
    await page.evaluate(() => show('medicines'));
    await medicinesShow(15);
    assert.deepEqual(page.problems, []);
  });
});
