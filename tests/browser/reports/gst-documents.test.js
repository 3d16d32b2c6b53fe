// Documents as the return files carry them, over the local service: a bill and
// a credit note made late but dated back stand in table 13 of their own month
// and in no other, and an inter-state purchase reaches the accounting-import
// file under IGST.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const GSTIN = '27AAPFU0939F1ZV';   // the shop, in Maharashtra
let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kale Medicals', phone: '9811100611' });
  await page.evaluate(async (gstin) => {
    Settings.set('gstin', gstin);
    Settings.set('gstScheme', 'regular');
    await API.request('/profile', { method: 'PUT', body: { gstin } });
    window.__saved = [];
    Export.download = async (bytes, name, mime) => { window.__saved.push({ name, mime, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) }); return { saved: true }; };
  }, GSTIN);
});
after(async () => { if (b) await b.close(); });

async function show(route, range) {
  await page.evaluate(([r, kept]) => {
    for (const [k, v] of Object.entries(kept)) localStorage.setItem(k, v);
    Reports.forget();
    show(r);
  }, [route, range]);
  await page.waitForSelector(`#view-${route} .rp-tiles`);
}
async function save(selector) {
  const n = await page.evaluate(() => window.__saved.length);
  await page.click(selector);
  await page.waitForFunction((k) => window.__saved.length > k, n);
  return page.evaluate(() => window.__saved.at(-1));
}

it('a bill and a note dated back stand in table 13 of their own month; the month they were made in names only its deleted number', async () => {
  // Made in this order, numbered by the service as made: November's, December's, then a bill
  // dated 25 November and more of December's; a note dated 28 November after December's first.
  await page.evaluate(async () => {
    const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
    const items = [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 112, total: 112, gstType: 'include', gstRate: 12, hsnCode: '3004', unit: 'strip' }];
    const at = (day) => `2025-${day}T06:30:00.000Z`;
    const bills = {};
    for (const day of ['11-03', '11-20', '12-01', '12-02', '11-25', '12-05', '12-08', '12-09']) {
      bills[day] = (await API.request('/invoices', { method: 'POST', body: { clientRef: 'b-' + day, date: at(day), app: 'pharmacy',
        paymentMethod: 'cash', items, subtotal: 100, gst: 12, grandTotal: 112 } })).invoice;
    }
    for (const [day, of] of [['11-21', '11-03'], ['12-03', '12-01'], ['11-28', '11-20'], ['12-06', '12-02']]) {
      await API.request('/credit-notes', { method: 'POST', body: { clientRef: 'n-' + day, invoiceId: bills[of]._id, date: at(day),
        refundMethod: 'cash', restoreStock: false, items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 112, gstType: 'include', gstRate: 12 }] } });
    }
    const gone = bills['12-08'];
    await API.request(`/invoices/${gone._id}?updatedAt=${encodeURIComponent(gone.updatedAt)}`, { method: 'DELETE' });
  });
  const runs = (file) => JSON.parse(file.text).doc_issue.doc_det.map((d) => [d.doc_num, d.docs.map((x) => `${x.from}..${x.to} ${x.totnum}/${x.cancel}/${x.net_issue}`)]);
  const months = [
    ['2025-11-01', '2025-11-30', 'GSTR1-112025.json', [[1, ['INV-0001..INV-0002 2/0/2', 'INV-0005..INV-0005 1/0/1']], [5, ['CN-0001..CN-0001 1/0/1', 'CN-0003..CN-0003 1/0/1']]], []],
    ['2025-12-01', '2025-12-31', 'GSTR1-122025.json', [[1, ['INV-0003..INV-0004 2/0/2', 'INV-0006..INV-0008 3/1/2']], [5, ['CN-0002..CN-0002 1/0/1', 'CN-0004..CN-0004 1/0/1']]],
      ['1 number in this period has no bill or credit note behind it (INV-0007) — deleted. The file counts it as cancelled in table 13 (documents issued), so the series reads unbroken.']],
  ];
  for (const [from, to, name, want, said] of months) {
    await show('r-gst', { ph_report_range: 'custom', ph_report_from: from, ph_report_to: to, ph_gst_period_mode: '' });
    const file = await save('#view-r-gst [data-gst-file="gstr1"]');
    assert.equal(file.name, name);
    assert.deepEqual(runs(file), want, name);
    assert.deepEqual(await page.$$eval('#view-r-gst .rp-warn', (ps) => ps.map((p) => p.textContent)), said, `what the shop is told of ${name}`);
  }
});

it('a purchase from another state is booked to Input IGST in the accounting-import file; one from the shop\'s own state to CGST and SGST', async () => {
  await page.evaluate(async () => {
    const card = async (name, state) => (await API.request('/vendors', { method: 'POST', body: { name, type: 'supplier', state, app: 'pharmacy' } })).vendor;
    const far = await card('Bharat Distributors', 'Karnataka');
    const near = await card('Pune Pharma', 'Maharashtra');
    const today = new Date();
    const billDate = new Date(today.getFullYear(), today.getMonth(), today.getDate()).toISOString();
    for (const [who, billNo] of [[far, 'KA-77'], [near, 'MH-12']]) {
      await API.request('/purchases', { method: 'POST', body: { vendorName: who.name, vendorId: who._id, billNo, billDate, app: 'pharmacy',
        stockApplied: true, items: [{ productName: 'Dolo 650', qty: 10, free: 0, unitPrice: 100, total: 1120, unit: 'Strip', gstRate: '12%' }],
        subtotal: 1000, gst: 120, discount: 0, roundOff: 0, grandTotal: 1120, paidAmount: 0, paymentMethod: 'credit', payments: [] } });
    }
    await Suppliers.purchases(true);
  });
  await show('r-tally', { ph_report_range: 'today' });
  const file = await save('#view-r-tally [data-tally]');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-'));
  try {
    const xml = path.join(dir, 'day.xml');
    fs.writeFileSync(xml, file.text, 'utf8');
    // Each entry of a purchase voucher as "ledger Yes|No amount", read back by xmllint.
    const entries = (billNo) => {
      const at = `//VOUCHER[VOUCHERNUMBER='${billNo}']/ALLLEDGERENTRIES.LIST`;
      const n = Number(execFileSync('xmllint', ['--xpath', `count(${at})`, xml], { encoding: 'utf8' }));
      return Array.from({ length: n }, (_, i) => execFileSync('xmllint', ['--xpath',
        `concat(${at}[${i + 1}]/LEDGERNAME, ' ', ${at}[${i + 1}]/ISDEEMEDPOSITIVE, ' ', ${at}[${i + 1}]/AMOUNT)`, xml], { encoding: 'utf8' }).trim());
    };
    assert.deepEqual(entries('KA-77'), ['Purchase Yes -1000.00', 'Bharat Distributors No 1120.00', 'Input IGST Yes -120.00']);
    assert.deepEqual(entries('MH-12'), ['Purchase Yes -1000.00', 'Pune Pharma No 1120.00', 'Input CGST Yes -60.00', 'Input SGST Yes -60.00']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
