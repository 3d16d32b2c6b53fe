// A delivered online order's bill, printed as the counter prints any filed
// bill and read back from the PDF: its lines and its delivery charge add up
// to what the customer paid; the order's own Bill shows the goods, their GST
// and the delivery adding up to it too.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { inMonths } = require('../../lib/shelf');
const { ROOT } = require('../../lib/service');

let b;
let page;
let dir;
let order;

const rupees = (s) => Number(String(s).replace(/[₹,]/g, ''));
// The amount at the end of the PDF's last line that holds `words`.
function amountOn(text, words) {
  const line = text.split('\n').filter((l) => l.includes(words)).pop();
  assert.ok(line, `a line with ${words} in:\n${text}`);
  return rupees(/(₹?[\d,]+\.\d\d)\s*$/.exec(line)[1]);
}
async function pdfText(html, styles, name) {
  const p = await b.context.newPage();
  await p.setContent(`<!doctype html><meta charset="utf-8"><style>${styles}</style>${html}`);
  const file = path.join(dir, name + '.pdf');
  await p.pdf({ path: file, format: 'A4', margin: { top: '12mm', bottom: '12mm', left: '12mm', right: '12mm' } });
  await p.close();
  return execFileSync('pdftotext', ['-layout', file, '-']).toString();
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-store-bill-'));
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Charge Medicos', phone: '9811100581' });
  const slug = 'charge-' + Date.now().toString(36);
  // Two strips at ₹30 (12% GST inside), ₹5 off by coupon, ₹40 for the rider.
  const id = await page.evaluate(async ([s, exp]) => {
    const p = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', sellingPrice: 30, mrp: 32, gstType: 'include',
      gstRate: '12%', unit: 'Strip', hsnCode: '3004', quantity: 10,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'DL7', expiryDate: exp, stock: 10, mrp: 32, cost: 20 }] } } })).product;
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Charge Medicos', deliveryCharge: 40 } });
    await API.request('/store/products/' + p._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT' });
    await API.request('/store/coupons', { method: 'POST', body: { code: 'FIVE', discountType: 'flat', discountValue: 5 } });
    return p._id;
  }, [slug, inMonths(14)]);
  const r = await fetch(b.svc.origin + '/storefront/api/' + slug + '/orders', { method: 'POST', headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
    body: JSON.stringify({ customerName: 'Meena', customerPhone: '9876543210', address: '12 MG Road', pincode: '411001', paymentMethod: 'cod',
      couponCode: 'FIVE', items: [{ productId: id, qty: 2 }] }) });
  order = (await r.json()).order;
  assert.equal(r.status, 201);
  order.invoiceNo = await page.evaluate(async (oid) => {
    let o;
    for (const to of ['accepted', 'packed', 'out_for_delivery', 'delivered']) {
      o = (await API.request('/store/orders/' + oid + '/status', { method: 'PUT', body: { status: to } })).order;
    }
    return o.invoiceNo;
  }, order.orderId);
});
after(async () => { if (b) await b.close(); fs.rmSync(dir, { recursive: true, force: true }); });

describe('a delivered order\'s bill on paper', () => {
  it('printed from the counter\'s bills: its lines and its delivery add up to what was paid', async () => {
    const paid = order.total + order.deliveryCharge;
    assert.equal(paid, 95);
    await page.evaluate(() => {
      Settings.set('paper', 'a4');
      Settings.set('invTemplate', 'classic');
      window.__jobs = [];
      Printer.printers = async () => [{ name: 'Counter Laser', isDefault: true }];
      Printer.direct = async (html, o) => { window.__jobs.push({ html, styles: o.styles }); return { ok: true, how: 'direct' }; };
      localStorage.setItem('ph_report_range', 'all');
      Reports.forget();
      show('r-sale');
    });
    const row = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${order.invoiceNo}"))`;
    await page.click(`${row} [data-rb="print"]`);
    await page.waitForSelector('.bs-printer:not([hidden])');
    await page.click('[data-bs="print"]');
    await page.waitForFunction(() => window.__jobs.length === 1);
    const job = await page.evaluate(() => window.__jobs[0]);
    await page.click('[data-bs="new"]');
    await page.waitForSelector('.bs-studio', { state: 'detached' });
    const words = await pdfText(job.html, job.styles, 'counter');
    const line = amountOn(words, 'Dolo 650 Tablet');
    const delivery = amountOn(words, 'Delivery');
    assert.equal(line, 55, 'two strips at ₹30 less the ₹5 coupon');
    assert.equal(delivery, 40);
    assert.equal(amountOn(words, 'Total'), paid);
    assert.equal(line + delivery, paid);
  });

  it('printed from the order\'s page: the filed bill\'s taxable value and GST, the delivery\'s own among them', async () => {
    await page.evaluate(() => {
      window.__sheets = [];
      Printer.sheet = (html, o) => { window.__sheets.push({ html, o }); return Promise.resolve(); };
      show('store');
    });
    await page.click('#view-store [data-go="orders"]');
    await page.click(`#view-store tr[data-order="${order.orderId}"]`);
    await page.click('#view-store [data-act="bill"]');
    await page.waitForFunction(() => window.__sheets.length === 1);
    const sheet = await page.evaluate(() => window.__sheets[0]);
    const words = (await pdfText(sheet.html, fs.readFileSync(path.join(ROOT, 'web', 'css', 'store.css'), 'utf8'), 'order')).replace(/\s+/g, ' ');
    const m = new RegExp('Goods (₹[\\d,.]+) \\(taxable (₹[\\d,.]+), GST (₹[\\d,.]+)\\) · Delivery (₹[\\d,.]+) \\(taxable (₹[\\d,.]+), GST (₹[\\d,.]+)\\) · '
      + 'Taxable (₹[\\d,.]+) · GST (₹[\\d,.]+) · Total (₹[\\d,.]+)').exec(words);
    assert.ok(m, words);
    const [goods, goodsTaxable, goodsGst, delivery, deliveryTaxable, deliveryGst, taxable, gst, total] = m.slice(1).map(rupees);
    // One set of figures per bill number: the paper states what was filed.
    const filed = (await page.evaluate(async () => (await API.request('/invoices')).invoices))
      .find((x) => x.invoiceId === order.invoiceNo || x.invoiceNumber === order.invoiceNo);
    assert.ok(filed, 'the filed bill');
    assert.deepEqual([taxable, gst, total], [filed.subtotal, filed.gst, filed.grandTotal]);
    assert.deepEqual([taxable, gst], [84.82, 10.18], '12% inside ₹55 of goods and inside the ₹40 delivery');
    assert.deepEqual([goods, delivery], [55, 40]);
    const r2 = (v) => Math.round(v * 100) / 100;
    assert.deepEqual([r2(goodsTaxable + deliveryTaxable), r2(goodsGst + deliveryGst)], [taxable, gst]);
    assert.deepEqual([r2(goodsTaxable + goodsGst), r2(deliveryTaxable + deliveryGst)], [goods, delivery]);
  });
});
