// The word over a report that its bills are a kept copy: drawn while the
// server is not answering, gone once the server's bills land, whether or not
// they differ from the copy.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kept Copy Medicals', phone: '9811100391' });
  await page.evaluate(async () => {
    const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
    localStorage.setItem('ph_report_range', 'today');
    await API.request('/invoices', { method: 'POST', body: { clientRef: 'ref-kept-' + Math.random().toString(36).slice(2),
      date: new Date().toISOString(), app: 'pharmacy', discount: 0, paymentMethod: 'cash', subtotal: 100, gst: 0, grandTotal: 100,
      items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 100, total: 100 }] } });
  });
});
after(async () => { if (b) await b.close(); });

it('Sale read, then Profit over the kept copy: the word shows while the server is held and goes when the same bills come', async () => {
  // Sale reads the bills from the server and keeps a copy of them.
  await page.evaluate(() => { Reports.forget(); show('r-sale'); });
  await page.waitForSelector('#view-r-sale .rp-tiles');
  assert.equal(await page.$('#view-r-sale .rp-offline'), null, 'read from the server: no word');
  // Profit's read of the bills held until the word is on the screen.
  const held = [];
  await page.route('**/api/invoices**', (route) => (held.length ? route.continue() : held.push(route)));
  await page.evaluate(() => { Reports.forget(); show('r-profit'); });
  await page.waitForSelector('#view-r-profit .rp-offline');
  assert.equal(held.length, 1, 'the server was asked');
  await held[0].continue();
  await page.waitForSelector('#view-r-profit .rp-offline', { state: 'detached', timeout: 20000 });
  assert.equal(await page.$$eval('#view-r-profit .rp-tiles', (t) => t.length), 1, 'the report still drawn');
});
