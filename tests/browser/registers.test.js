// The movement registers over bills, expenses and vouchers filed on the local
// service: the Day book's figures and chips, and the Tally file of the period.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('./lib/browser');
const { openSignedUp } = require('./lib/counter');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Ledger & Sons', phone: '9811100377' });
  await page.evaluate(async () => {
    localStorage.setItem('ph_report_range', 'today');
    const now = new Date().toISOString();
    const bill = (n, body) => API.request('/invoices', { method: 'POST', body: Object.assign({
      clientRef: 'ref-' + n + Math.random().toString(36).slice(2), date: now, app: 'pharmacy', discount: 0, items: [] }, body) });
    await bill('a', { paymentMethod: 'cash', customerName: 'Asha', subtotal: 100, gst: 18, grandTotal: 118 });
    await bill('b', { paymentMethod: 'split', subtotal: 500, gst: 0, grandTotal: 500,
      splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }] });
    await bill('c', { paymentMethod: 'credit', customerName: 'Ravi', subtotal: 60, gst: 0, grandTotal: 60 });
    await API.request('/expenses', { method: 'POST', body: { date: now, amount: 70, category: 'Food', title: 'Tea', paymentMethod: 'cash' } });
    await API.request('/payments', { method: 'POST', body: { date: now, amount: 25, direction: 'given', partyName: 'Shree', method: 'cash' } });
  });
});
after(async () => { if (b) await b.close(); });

async function tiles(route) {
  await page.evaluate((r) => { Reports.forget(); show(r); }, route);
  await page.waitForSelector(`#view-${route} .rp-tiles`);
  return page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
    .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);
}
const sides = () => page.$$eval('#view-r-day tbody tr', (trs) => trs.map((tr) => tr.children[5] && tr.children[5].textContent));

it('the Day book counts every rupee once, and its chips filter without reading again', async () => {
  const t = await tiles('r-day');
  const rupees = (s) => Number(s.replace(/[^\d.-]/g, ''));
  assert.equal(t.Bills, '3');
  assert.equal(rupees(t['Money in · C']), 618);
  assert.equal(rupees(t['Money out · D']), 95);
  assert.equal(rupees(t['Cash ±']), 118 + 300 - 95, 'the split bill\'s UPI part is not cash');
  assert.equal(rupees(t['On credit']), 60);
  assert.deepEqual((await sides()).sort(), ['C', 'C', 'D', 'D', '—']);
  const reads = await page.evaluate(() => { window.__reads = 0; const r = API.request; API.request = (...a) => { window.__reads++; return r(...a); }; return 0; });
  await page.click('#view-r-day [data-side="D"]');
  assert.deepEqual(await sides(), ['D', 'D']);
  assert.equal(await page.evaluate(() => window.__reads), reads, 'a chip redraws from the entries already read');
});

it('the Tally export counts the vouchers and saves a dated XML file', async () => {
  const t = await tiles('r-tally');
  assert.deepEqual(t, { Sales: '3', Purchases: '0', Receipts: '0', Payments: '1' });
  await page.evaluate(() => {
    Export.download = async (bytes, name, mime) => { window.__saved = { name, mime, text: new TextDecoder().decode(bytes) }; return { saved: true }; };
  });
  await page.click('#view-r-tally [data-tally]');
  const saved = await page.waitForFunction(() => window.__saved).then((h) => h.jsonValue());
  const today = await page.evaluate(() => Dates.today());
  assert.equal(saved.name, `nurvo-tally-${today}.xml`);
  assert.equal(saved.mime, 'application/xml');
  assert.match(saved.text, /<SVCURRENTCOMPANY>Ledger &amp; Sons<\/SVCURRENTCOMPANY>/);
  assert.equal((saved.text.match(/<TALLYMESSAGE /g) || []).length, 4);
  assert.match(saved.text, /<PARTYLEDGERNAME>Ravi<\/PARTYLEDGERNAME>/);
});
