// The Ledgers screen and the buying reports against the local service: thirty
// customers (one known only from the khata) make 24 cards and a link for the
// rest, a bill at half past midnight sits on its own day; the stock value
// counts an expired batch in both tiles; an unchanged distributor's bill
// number sends nothing; a purchase whose deletion the server refuses keeps
// its stock.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { inMonths } = require('../../lib/shelf');

let b;
let page;
const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);
const tile = (label) => page.evaluate((l) => {
  const k = [...document.querySelectorAll('#view-r-stock .kpi')].find((x) => x.querySelector('span').textContent === l);
  return k ? k.querySelector('b').textContent : null;
}, label);

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Ledger Medicals', phone: '9811100071' });
});
after(async () => { if (b) await b.close(); });

describe('ledgers', () => {
  let today;
  before(async () => {
    today = await page.evaluate(async () => {
      const now = new Date();
      const day = (d) => new Date(now.getFullYear(), now.getMonth(), now.getDate(), 11).toISOString();
      const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
      for (let i = 1; i <= 28; i++) {
        await API.request('/invoices', { method: 'POST', body: { customerName: 'Customer ' + String(i).padStart(2, '0'), paymentMethod: 'cash',
          grandTotal: 100, date: day(), items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 100 }] } });
      }
      // 00:30 today on this computer: the day before on a UTC clock east of Greenwich.
      const late = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 30).toISOString();
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Night Owl', paymentMethod: 'cash', grandTotal: 60, date: late,
        items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 60 }] } });
      await API.request('/khata', { method: 'POST', body: { name: 'Khata Only', phone: '9800000001', type: 'you_will_get', amount: 250,
        description: 'old dues', date: day() } });
      return Dates.today();
    });
  });

  it('shows 24 customer cards and the rest behind a link; search finds any account', async () => {
    await page.evaluate(() => show('ledger'));
    await page.waitForFunction(() => document.querySelectorAll('#view-ledger [data-group="party-customer"]').length > 0);
    const heading = await page.evaluate(() => [...document.querySelectorAll('#view-ledger .lg-group')].map((h) => h.textContent));
    assert.ok(heading.includes('Customers 30'), heading.join(' | '));
    assert.equal(await page.locator('#view-ledger [data-group="party-customer"]').count(), 24);
    assert.equal(await page.textContent('#view-ledger [data-wide="party-customer"]'), 'Show the other 6');
    await page.fill('#view-ledger [data-search]', 'khata only');
    await page.waitForFunction(() => document.querySelectorAll('#view-ledger [data-id]').length === 1);
    assert.match(await page.textContent('#view-ledger [data-id]'), /Khata Only.*₹250\.00/);
    await page.click('#view-ledger [data-id]');
    await page.waitForSelector('#view-ledger [data-back]');
    assert.match(await page.textContent('#view-ledger tbody'), /Udhaar · old dues/);
    await page.click('#view-ledger [data-back]');
  });

  it('puts a bill of half past midnight on its own day', async () => {
    await page.fill('#view-ledger [data-search]', 'night owl');
    await page.waitForFunction(() => document.querySelectorAll('#view-ledger [data-id]').length === 1);
    await page.click('#view-ledger [data-id]');
    await page.waitForSelector('#view-ledger [data-back]');
    const first = await page.textContent('#view-ledger tbody tr td');
    assert.equal(first, today.slice(8, 10) + '-' + today.slice(5, 7) + '-' + today.slice(0, 4));
  });
});

describe('buying reports', () => {
  let med;
  let purchase;
  before(async () => {
    ({ med, purchase } = await page.evaluate(async ({ old, good }) => {
      const p = await API.request('/products', { method: 'POST', body: { name: 'Zinc Tablet', mrp: 50, sellingPrice: 50, purchasePrice: 10, gstRate: '12%',
        unit: 'Strip', quantity: 10, extra: { app: 'pharmacy', batches: [
          { batchNo: 'OLD', expiryDate: old, stock: 4, mrp: 50, cost: 10 },
          { batchNo: 'GOOD', expiryDate: good, stock: 6, mrp: 50, cost: 10 }] } } });
      const med = p.product || p;
      const d = new Date();
      const yesterday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1).toISOString();
      const a = await API.request('/purchases', { method: 'POST', body: { vendorName: 'Medline', billNo: 'ML-7', billDate: yesterday,
        subtotal: 20, gst: 0, grandTotal: 20, paidAmount: 0, paymentMethod: 'credit', stockApplied: true,
        items: [{ productId: med._id, productName: 'Zinc Tablet', batchNo: 'GOOD', expiryDate: good, qty: 2, unitPrice: 10, mrp: 50, gstRate: 12, total: 20 }] } });
      await Suppliers.purchases(true);   // as the purchase voucher leaves the held list after a save
      return { med, purchase: a.purchase || a };
    }, { old: inMonths(-2), good: inMonths(12) }));
  });

  it('counts an expired batch in both the value at cost and the expired stock', async () => {
    // The shelf as the server holds it, handed to the report as the page hands it.
    await page.evaluate(async () => {
      show('r-stock');
      Reports.setMedicines((await API.request('/products?limit=50')).products);
      await Reports.draw(document.getElementById('view-r-stock'), 'r-stock');
    });
    assert.match(await page.textContent('#view-r-stock tbody'), /Zinc Tablet/);
    assert.equal(await tile('Expired stock'), '₹40.00');
    assert.equal(await tile('Value at cost'), '₹100.00');
  });

  it('sends nothing for an unchanged bill number, and keeps the stock when the deletion is refused', async () => {
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && /\/purchases\//.test(r.url())) puts.push(r.url()); });
    await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); show('r-buy'); });
    await page.waitForSelector('tr[data-open="purchase"]');
    await page.click('tr[data-open="purchase"]');
    await page.waitForSelector('[data-billno]');
    await page.fill('[data-billno]', ' ML-7 ');
    await page.click('[data-savebill]');
    await page.fill('[data-billno]', 'ML-8');
    await page.press('[data-billno]', 'Enter');
    await page.waitForFunction(() => document.querySelector('[data-said]').textContent === 'Saved');
    assert.equal(puts.length, 1, 'only the changed number went to the server');
    assert.equal(await page.evaluate(async (id) => (await API.request('/purchases/' + id)).purchase.billNo, purchase._id), 'ML-8');

    // The books closed to yesterday: the server refuses to delete the purchase after its stock came off.
    await page.evaluate(async () => {
      const ans = await API.request('/companies');
      const firm = ans.companies.find((c) => c._id === ans.activeCompany) || ans.companies[0];
      await API.request('/companies/' + firm._id, { method: 'PUT', body: { booksLockedBefore: Dates.daysBack(1) } });
    });
    await page.click('[data-delbuy]');
    await page.waitForSelector('.modal-back .modal');
    await page.keyboard.press('Enter');
    await toastSays(/stock was put back on the shelf/);
    const batches = await page.evaluate(async (id) => (await API.request('/products/' + id)).product.extra.batches
      .map((x) => [x.batchNo, x.stock]), med._id);
    assert.deepEqual(batches, [['OLD', 4], ['GOOD', 6]]);
    assert.equal(await page.evaluate(() => document.querySelector('[data-delbuy]').disabled), false);
  });
});
