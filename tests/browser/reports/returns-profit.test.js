// A return comes off the profit once, the same on the three screens that show
// it: Home's today and month, Analytics' sale, cost and profit, and the Profit
// report. Three cash bills of today, GST-free so the money is round:
//   A  2 × ₹100, cost ₹60 each — returned in full  (profit ₹80)
//   B  4 × ₹100, cost ₹60 each — one strip back    (profit ₹160, ₹40 of it back)
//   C  1 × ₹50,  cost ₹30                          (profit ₹20)
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let bills;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Return Medicals', phone: '9811100494' });
  bills = await page.evaluate(async () => {
    const goods = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
    const bill = async (qty, price, cost) => (await API.request('/invoices', { method: 'POST', body: {
      date: new Date().toISOString(), app: 'pharmacy', paymentMethod: 'cash', subtotal: qty * price, gst: 0, grandTotal: qty * price,
      items: [{ productId: goods, productName: 'Dolo 650', qty, price, total: qty * price, costPrice: cost, gstType: 'include', gstRate: '0%' }] } })).invoice;
    return [await bill(2, 100, 60), await bill(4, 100, 60), await bill(1, 50, 30)];
  });
});
after(async () => { if (b) await b.close(); });

const rupees = (s) => Number(String(s).replace(/[^\d.-]/g, ''));
const labelled = (sel) => page.evaluate((s) => Object.fromEntries([...document.querySelectorAll(s)]
  .map((k) => [k.querySelector('span, .an-label').textContent.trim(), k.querySelector('b, .an-value').textContent.trim()])), sel);

// What each screen shows, read off the screen once it has drawn its figures.
async function shown() {
  await page.evaluate(() => { Reports.forget(); localStorage.setItem('ph_report_range', 'today'); show('r-profit'); });
  await page.waitForSelector('#view-r-profit .rp-tiles');
  const report = await labelled('#view-r-profit .kpi');
  await page.evaluate(() => { Reports.forget(); show('analytics'); });
  await page.waitForSelector('#view-analytics .an-tiles');
  const charts = await labelled('#view-analytics .an-tile');
  await page.evaluate(() => { Reports.forget(); show('home'); });
  // Today's takings stand at "…" until the bills and the notes are both read; the profit's dash is no sign of it.
  await page.waitForFunction(() => [...document.querySelectorAll('#view-home .hm-fig')]
    .some((f) => f.querySelector('span').textContent === 'Today' && f.querySelector('b').textContent !== '…'));
  const home = await labelled('#view-home .hm-fig:not(.hm-hid)');
  return {
    report: rupees(report.Profit),
    analytics: [rupees(charts['Sale (goods)']), rupees(charts['What it cost']), rupees(charts.Profit)],
    home: [rupees(home['Profit today']), rupees(home['Profit this month'])],
  };
}

it('a full and a part return each come off once, alike on Home, Analytics and the Profit report', async () => {
  const back = (bill, qty) => page.evaluate(([id, q]) => API.request('/credit-notes', { method: 'POST', body: { invoiceId: id, refundMethod: 'cash',
    items: [{ productName: 'Dolo 650', qty: q, price: 100, gstType: 'include', gstRate: '0%' }] } }), [bill._id, qty]);
  const cases = [
    ['before any return', null, 0, { sale: 650, cost: 390, profit: 260 }],
    ['bill A returned in full', bills[0], 2, { sale: 450, cost: 270, profit: 180 }],
    ['one strip of bill B back', bills[1], 1, { sale: 350, cost: 210, profit: 140 }],
  ];
  for (const [what, bill, qty, want] of cases) {
    if (bill) assert.ok((await back(bill, qty)).creditNote, `${what}: the note is filed`);
    const got = await shown();
    assert.deepEqual(got, { report: want.profit, analytics: [want.sale, want.cost, want.profit], home: [want.profit, want.profit] }, what);
  }
});
