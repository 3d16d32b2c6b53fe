// The GST summary over bills filed on the local service: the return period's
// bar, the files it hands over and what a shop without a return sees.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const BUYER = '27AAACM1234K1ZN';   // registered, in the shop's own state
let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Gupta Medicals', phone: '9811100532' });
  await page.evaluate(async (buyer) => {
    Settings.set('gstin', '27AAPFU0939F1ZV');
    Settings.set('gstScheme', 'regular');
    const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
    const line = (productName, total) => ({ productId: dolo, productName, total, qty: 1, price: total, gstType: 'include', gstRate: 12, hsnCode: '3004', unit: 'strip' });
    const bill = (day, total, o = {}) => API.request('/invoices', { method: 'POST', body: Object.assign({
      clientRef: 'g-' + day + Math.random().toString(36).slice(2), date: `2026-${day}T06:30:00.000Z`, app: 'pharmacy', paymentMethod: 'cash',
      items: [line('Dolo 650', total)], subtotal: Math.round(total / 1.12 * 100) / 100, gst: Math.round((total - total / 1.12) * 100) / 100, grandTotal: total }, o) });
    await bill('04-10', 112);
    await bill('05-15', 224, { customerGstin: buyer, customerName: 'City Clinic' });
    await bill('06-20', 336.01);
    await bill('07-02', 560);
  }, BUYER);
  await page.evaluate(() => {
    Export.download = async (bytes, name, mime) => { (window.__saved = window.__saved || []).push({ name, mime, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) }); return { saved: true }; };
  });
});
after(async () => { if (b) await b.close(); });

async function open(range) {
  await page.evaluate((r) => {
    for (const [k, v] of Object.entries(r)) localStorage.setItem(k, v);
    window.__saved = [];
    Reports.forget();
    show('r-gst');
  }, range);
  await page.waitForSelector('#view-r-gst .rp-tiles');
}
async function save(kind) {
  const before = await page.evaluate(() => window.__saved.length);
  await page.click(`#view-r-gst [data-gst-file="${kind}"]`);
  await page.waitForFunction((n) => window.__saved.length > n, before);
  return page.evaluate(() => window.__saved.at(-1));
}

it('a custom range of April to June files as the quarter, and its tax is the bills\' own and the service\'s', async () => {
  await open({ ph_report_range: 'custom', ph_report_from: '2026-04-01', ph_report_to: '2026-06-30', ph_gst_period_mode: '' });
  assert.equal(await page.textContent('#view-r-gst [data-gst-way].on'), '3 months · quarter (QRMP)');
  assert.match(await page.textContent('#view-r-gst h3'), /^File the quarter Apr–Jun 2026 062026 · 3 bill\(s\) · 1 to registered firms \(B2B\) · 2 to customers \(B2C\)/);
  const g1 = await save('gstr1');
  assert.equal(g1.name, 'GSTR1-062026-quarter.json');
  assert.equal(JSON.parse(g1.text).fp, '062026');
  const g3 = JSON.parse((await save('gstr3b')).text);
  const { bills, summary } = await page.evaluate(async () => ({
    bills: (await Reports.load()).filter((x) => x.date < '2026-07'),
    summary: (await API.request('/accounting/gst-summary?startDate=2026-04-01&endDate=2026-06-30')).gst,
  }));
  const sum = (k) => Math.round(bills.reduce((s, x) => s + x[k], 0) * 100) / 100;
  assert.equal(g3.sup_details.osup_det.txval, sum('subtotal'));
  assert.ok(Math.abs(g3.sup_details.osup_det.camt + g3.sup_details.osup_det.samt - sum('gst')) <= 0.011);
  assert.equal(summary.outputGstBilled, sum('gst'), 'the service reads the same tax off its books');
  assert.ok((await page.textContent('#view-r-gst')).includes(`GST collected on sales₹${sum('gst').toFixed(2)}`), 'the payable block shows the service\'s figure');
  const b2b = (await save('b2b')).text;
  assert.ok(b2b.startsWith('\uFEFFGSTIN of buyer,'));
  assert.match(b2b, new RegExp(`\r\n${BUYER},[^,]+,15-05-2026,224,27,200\\.00,0\\.00,12\\.00,12\\.00$`), 'within the state IGST is written 0.00');
});

it('"1 month" on 3 to 20 March takes the last whole month, and keeps a whole month once on screen', async () => {
  await page.clock.setFixedTime(new Date('2026-03-20T11:00:00'));
  await open({ ph_report_range: 'custom', ph_report_from: '2026-03-03', ph_report_to: '2026-03-20', ph_gst_period_mode: '' });
  assert.equal(await page.textContent('#view-r-gst [data-gst-way].on'), 'Dates…');
  await page.click('#view-r-gst [data-gst-way="month"]');
  await page.waitForSelector('#view-r-gst [data-gst-month]');
  const kept = () => page.evaluate(() => ['ph_report_range', 'ph_report_from', 'ph_report_to', 'ph_gst_period_mode'].map((k) => localStorage.getItem(k)));
  assert.deepEqual(await kept(), ['custom', '2026-02-01', '2026-02-28', 'month']);
  assert.equal(await page.$eval('#view-r-gst [data-gst-month]', (s) => s.selectedOptions[0].textContent), 'Feb 2026');
  await page.click('#view-r-gst [data-gst-way="month"]');
  await page.waitForSelector('#view-r-gst [data-gst-way="month"].on');
  assert.deepEqual(await kept(), ['custom', '2026-02-01', '2026-02-28', 'month']);
  await page.clock.setFixedTime(new Date('2026-07-20T11:00:00'));
});

it('"all" files under the month of the latest bill', async () => {
  await open({ ph_report_range: 'all', ph_gst_period_mode: '' });
  const g1 = await save('gstr1');
  assert.equal(g1.name, 'GSTR1-072026.json');
  assert.equal(JSON.parse(g1.text).fp, '072026');
});

it('a GSTIN not of 15 characters shows only its sentence; a composition shop sees its levy and no files', async () => {
  await page.evaluate(() => Settings.set('gstin', '27AAPFU0939'));
  await open({ ph_report_range: 'all' });
  assert.equal(await page.textContent('#view-r-gst [data-gst-files]'),
    'Put the shop\'s 15-character GSTIN in Settings → Business details and the return files for this period can be downloaded here.');
  await page.evaluate(() => { Settings.set('gstin', '27AAPFU0939F1ZV'); Settings.set('gstScheme', 'composition'); Settings.set('compositionRate', 1); });
  await open({ ph_report_range: 'custom', ph_report_from: '2026-04-01', ph_report_to: '2026-06-30' });
  const shown = await page.textContent('#view-r-gst');
  assert.match(shown, /CMP-08, quarter by quarter — 2026-27/);
  assert.match(shown, /Apr–Jun 2026₹672\.01₹3\.36₹3\.36₹6\.72/);
  assert.match(shown, /GSTR-4 for 2026-27 — due 30 Apr 2027/);
  assert.equal(await page.$('#view-r-gst [data-gst-file]'), null);
  assert.doesNotMatch(shown, /Net payable|Credit carried forward/);
  await page.evaluate(() => Settings.set('gstScheme', 'regular'));
});
