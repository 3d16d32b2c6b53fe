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

it('the H1 register numbers over every bill, switches scope, and prints its A4 sheet', async () => {
  await page.evaluate(async () => {
    const bill = (n, filed, items, o = {}) => API.request('/invoices', { method: 'POST', body: Object.assign({
      clientRef: 'h1-' + n + Math.random().toString(36).slice(2), date: filed, createdAt: filed, invoiceId: n, app: 'pharmacy',
      paymentMethod: 'cash', subtotal: 10, gst: 0, grandTotal: 10, discount: 0, items, customerName: 'Meera', doctorName: 'Dr Iyer' }, o) });
    const line = (productName, schedule) => ({ productName, schedule, qty: 1, price: 10, total: 10, batchNumber: 'B1' });
    const lastYear = new Date(Date.now() - 400 * 86400000).toISOString();
    await bill('H-1', lastYear, [line('Panto 40', 'H1'), line('Alprax', 'X')], { customerAddress: 'Old Lane', doctorAddress: 'Clinic' });
    await bill('H-2', new Date().toISOString(), [line('Panto 40', 'H1')]);
  });
  const t = await tiles('r-h1');
  assert.deepEqual(t, { Entries: '1', Bills: '1', Medicines: '1', 'Missing details': '1' });
  const row = () => page.$$eval('#view-r-h1 tbody tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
  const [first] = await row();
  assert.deepEqual([first[0], first[2], first[3], first[5], first[6]], ['2', 'H-2', 'H1', 'not recorded', 'Dr Iyer'], 'today\'s entry keeps its serial in the whole book');
  await page.click('#view-r-h1 [data-scope="g"]');
  await page.waitForSelector('#view-r-h1 [data-scope="g"].on');
  assert.equal(await page.textContent('#view-r-h1 tr.rp-none'),
    'No Schedule G sale in this period. But 1 under Schedule H1, 1 under H1 and X, 1 under Every prescription drug, 1 under Every scheduled drug — pick that scope above.');
  assert.equal(await page.evaluate(() => localStorage.getItem('ph_h1_scope')), 'g');
  assert.equal(await page.$eval('#view-r-h1 [data-h1print]', (el) => el.disabled), true);
  await page.click('#view-r-h1 [data-scope="h1x"]');
  await page.waitForSelector('#view-r-h1 [data-scope="h1x"].on');
  await page.evaluate(() => { Printer.sheet = async (html, opts) => { window.__sheet = { html, opts }; }; });
  await page.click('#view-r-h1 [data-h1print]');
  const sheet = await page.waitForFunction(() => window.__sheet).then((h) => h.jsonValue());
  assert.deepEqual([sheet.opts.title, sheet.opts.size, sheet.opts.margin], ['Schedule H1 register', 'A4', '10mm']);
  assert.match(sheet.html, /<thead>.*Ledger &amp; Sons.*REGISTER OF H1 AND X DRUGS · \d\d-\d\d-\d{4}.*<\/thead>/s);
  assert.match(sheet.html, /1 entry · printed/);
});
