// The Statements page gives one answer for one month, against the local
// service. Last month, worked by hand: the drawer opens with ₹5,000; goods
// worth ₹2,000 (+ ₹240 GST) are bought on credit; two cash bills sell ₹1,000
// (+ ₹120 GST) of goods that cost ₹500; rent ₹1,500 goes in cash — a loss of
// ₹1,000. This month one more cash bill (₹112) and ₹200 of electricity.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const pane = '#view-statements';
const kpis = (page, route) => page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
  .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);

test('last month on the Statements page', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { shop: 'Month Medicals', phone: '9811100041' });
  const last = await page.evaluate(async () => {
    const d = Statements.dates('last');
    const on = (n) => d.startDate.slice(0, 8) + String(n).padStart(2, '0');
    const today = Dates.today();
    const post = (p, body) => API.request(p, { method: 'POST', body });
    await post('/accounts', { name: 'Drawer', kind: 'cash', openingBalance: 5000, openingDate: d.startDate, isDefault: true });
    await post('/purchases', { vendorName: 'Mehta Pharma', billNo: 'M1', billDate: on(5), subtotal: 2000, gst: 240, grandTotal: 2240,
      paymentMethod: 'credit', payments: [] });
    const dolo = (await post('/products', { name: 'Dolo 650', category: 'General' })).product._id;
    const sale = (date, qty) => post('/invoices', { customerName: 'Walk-in', date, paymentMethod: 'cash', grandTotal: 112 * qty,
      gst: 12 * qty, items: [{ productId: dolo, productName: 'Dolo 650', qty, price: 112, costPrice: 50, gstType: 'include', gstRate: 12 }] });
    await sale(on(10), 4);
    await sale(on(12), 6);
    await post('/expenses', { title: 'Rent', category: 'Rent', amount: 1500, paymentMethod: 'cash', date: on(15) });
    await sale(today, 1);
    await post('/expenses', { title: 'Electricity', category: 'Electricity', amount: 200, paymentMethod: 'cash', date: today });
    return Statements.periodLabel(d);
  });

  await page.evaluate(() => show('statements'));
  // This month's reading is in before the period changes, so it cannot land after last month's.
  await page.waitForSelector(`${pane} .bk-kpis`);
  await page.selectOption(`${pane} [data-period]`, 'last');
  await page.waitForFunction(([p, words]) => (document.querySelector(`${p} .bk-note`)?.textContent || '').startsWith(words), [pane, last]);
  const pnl = await kpis(page, 'statements');

  await t.test('the trial balance\'s loss is the profit and loss\'s, and it still balances', async () => {
    assert.equal(pnl.Loss, '₹1000.00');
    await page.click(`${pane} [data-tab="trial"]`);
    await page.waitForSelector(`${pane} .bk-tb`);
    const tb = await kpis(page, 'statements');
    assert.deepEqual([tb.Balanced, tb['Loss in the period']], ['✓', pnl.Loss]);
  });

  await t.test('the balance sheet\'s cash is what Cash & bank holds today', async () => {
    await page.click(`${pane} [data-tab="balance"]`);
    await page.waitForSelector(`${pane} .bk-sheet`);
    const cash = await page.$$eval(`${pane} .bk-sheet tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))
      .find((r) => r[0] === 'Cash in hand')[1]);
    await page.evaluate(() => show('accounts'));
    await page.waitForSelector('#view-accounts .ac-card');
    const drawer = (await kpis(page, 'accounts'))['In the drawer'];
    // 5,000 + 448 + 672 − 1,500, then 112 − 200 this month.
    assert.deepEqual([cash, drawer], ['₹4532.00', '₹4532.00']);
  });
});
