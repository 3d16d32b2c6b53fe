// The Schedule H1 register printed as a Drug Inspector reads it, from the
// local service: printed before a bill is deleted, after it, and after an
// older bill is corrected, each supply keeps the one serial it was given; the
// deleted bill's entry stays, cancelled, and a line added in a correction is
// entered at the end.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let dir;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kaveri Medicals', phone: '9811100612' });
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-h1-serials-'));
  await page.evaluate(async () => {
    const onShelf = async (name, schedule) => (await API.request('/products', { method: 'POST',
      body: { name, category: 'General', extra: { schedule } } })).product._id;
    window.__meds = { alprax: await onShelf('Alprax 0.25', 'H1'), panto: await onShelf('Panto 40', 'H1') };
    window.__line = (med, name, batch) => ({ productId: window.__meds[med], productName: name, qty: 1, unit: 'Strip', price: 10, total: 10, batchNumber: batch });
    window.__bills = {};
    for (const [no, med, name] of [['S-1', 'alprax', 'Alprax 0.25'], ['S-2', 'panto', 'Panto 40'], ['S-3', 'alprax', 'Alprax 0.25'], ['S-4', 'panto', 'Panto 40']]) {
      const filed = await API.request('/invoices', { method: 'POST', body: { invoiceId: no, date: new Date().toISOString(), app: 'pharmacy',
        paymentMethod: 'cash', subtotal: 10, gst: 0, grandTotal: 10, discount: 0, customerName: 'Meera', customerAddress: '4 Lake Road',
        doctorName: 'Dr Iyer', doctorAddress: 'Clinic', items: [window.__line(med, name, 'B-' + no)] } });
      window.__bills[no] = filed.invoice._id;
    }
    localStorage.setItem('ph_report_range', 'all');
    localStorage.setItem('ph_h1_scope', 'h1');
    Printer.sheet = async (html, opts) => { window.__sheet = { html, opts }; };
  });
});
after(async () => {
  if (b) await b.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The register opened afresh and printed: the PDF's words, and each row's
// serial by its batch (one supply each), read off the printed page.
let printed = 0;
async function printRegister() {
  await page.evaluate(() => { window.__sheet = null; document.getElementById('view-r-h1').innerHTML = ''; Reports.forget(); show('r-h1'); });
  await page.waitForSelector('#view-r-h1 .rp-tiles');
  await page.click('#view-r-h1 [data-h1print]');
  const sheet = await page.waitForFunction(() => window.__sheet).then((h) => h.jsonValue());
  const paper = await b.context.newPage();
  try {
    await paper.setContent(`<!doctype html><html><head><meta charset="utf-8"><style>${sheet.opts.styles}</style></head><body>${sheet.html}</body></html>`);
    const pdf = path.join(dir, `h1-${++printed}.pdf`);
    await paper.pdf({ path: pdf, format: 'A4', margin: { top: '10mm', right: '10mm', bottom: '10mm', left: '10mm' } });
    const words = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    const serials = {};
    for (const row of words.split('\n')) {
      const m = row.match(/^\s*(\d+)\s+\d\d-\d\d-\d{4}\s+(S-\d)\s+H1\b.*?\b(B-S-\d)\b/);
      if (m) serials[m[3]] = Number(m[1]);
    }
    return { words, serials };
  } finally {
    await paper.close();
  }
}

it('printed before a delete, after it and after a correction, every supply keeps its serial', async () => {
  const first = await printRegister();
  assert.deepEqual(first.serials, { 'B-S-1': 1, 'B-S-2': 2, 'B-S-3': 3, 'B-S-4': 4 });
  assert.match(first.words, /4 entries · printed/);

  await page.evaluate(async () => {
    const id = window.__bills['S-2'];
    const { invoice } = await API.request('/invoices/' + id);
    await API.request('/invoices/' + id + '?updatedAt=' + encodeURIComponent(invoice.updatedAt), { method: 'DELETE' });
  });
  const second = await printRegister();
  assert.deepEqual(second.serials, first.serials, 'the deleted bill\'s entry keeps its place; none after it moves up');
  assert.match(second.words, /Cancelled — bill deleted \d\d-\d\d-\d{4}/);
  assert.match(second.words, /4 entries \(1 cancelled\) · printed/);

  // The oldest bill corrected: an H1 line put before the one it had, and the batch of its own put right.
  await page.evaluate(async () => {
    const id = window.__bills['S-1'];
    const { invoice } = await API.request('/invoices/' + id);
    await API.request('/invoices/' + id, { method: 'PUT', body: { updatedAt: invoice.updatedAt, subtotal: 20, gst: 0, grandTotal: 20,
      items: [window.__line('panto', 'Panto 40', 'B-S-5'), window.__line('alprax', 'Alprax 0.25', 'B-S-1')] } });
  });
  const third = await printRegister();
  assert.deepEqual(third.serials, Object.assign({}, first.serials, { 'B-S-5': 5 }), 'the line added is entered at the end');
  assert.match(third.words, /Cancelled — bill deleted/);
  assert.match(third.words, /5 entries \(1 cancelled\) · printed/);
});
