// The books by ledger on the counter's page against the real service, by keys
// alone: the Trial Balance keeps a primary group of nil ledgers and the
// server's Grand Total, and Enter walks debtors → Sundry Debtors → a customer
// → that customer's vouchers, what the customer left on account among them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, barTo, menu } = require('../../lib/look-reports');

// 34,000 as the look writes it.
const TP_money = (v) => v.toLocaleString('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

const OWNER = { shop: 'Ledger Medicals', name: 'Lata', phone: '9830000781', password: 'secret1' };

test('the Trial Balance down to a customer\'s vouchers', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await page.evaluate(async () => {
    const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
    const day = Dates.today();
    await API.request('/invoices', { method: 'POST', body: { customerName: 'Meena', grandTotal: 1180, gst: 180, paymentMethod: 'credit', date: day, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 1000, total: 1180, gstType: 'exclude', gstRate: '18%' }] } });
    await API.request('/invoices', { method: 'POST', body: { customerName: 'Ravi', grandTotal: 236, gst: 36, paymentMethod: 'cash', date: day, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 200, total: 236, gstType: 'exclude', gstRate: '18%' }] } });
    // Money Meena left on account: set against no bill.
    await API.request('/payments', { method: 'POST', body: { direction: 'received', partyKind: 'customer', partyName: 'Meena', amount: 300, method: 'cash', date: day } });
  });
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/api/accounting/')) asked.push(decodeURIComponent(r.url())); });
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('condensed, the primary groups with the server\'s totals', async () => {
    await menu(page, ['d', 't']);
    await waitText(page, '.tp-rh-title', '^Trial Balance$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const rows = await gridRows(page);
    // The ordinary trial balance's totals for the same period.
    const want = await page.evaluate(() => API.request('/accounting/trial-balance?' + TP.Period.qs())
      .then((a) => ['Grand Total', TP.money(a.trialBalance.totals.closingDr), TP.money(a.trialBalance.totals.closingCr)]));
    assert.deepEqual(rows.find((r) => r.cells[0] === 'Grand Total').cells, want);
    assert.ok(!rows.some((r) => r.cells[0] === 'Fixed Assets'), 'a primary group with nothing is left out');
    assert.deepEqual(rows.find((r) => r.cells[0] === 'Sales Accounts').cells, ['Sales Accounts', '', '1,200.00']);
  });

  await t.test('detailed: debtors → Sundry Debtors → Meena → her vouchers, her advance with them', async () => {
    await page.keyboard.press('Alt+F1');
    await barTo(page, 'Debtors (customers)');
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', '^Sundry Debtors$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    assert.deepEqual((await gridRows(page)).map((r) => r.cells), [['Meena', '880.00', ''], ['Grand Total', '880.00', '0.00']]);
    await barTo(page, 'Meena');
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', '^Meena$');
    await page.waitForFunction(() => /Closing Balance/.test(document.querySelector('.tp-screen:not([hidden]) .tp-gt')?.textContent || ''));
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.deepEqual(rows.slice(1).map((c) => [c[2], c[4], c[5]]), [['Sales', '1,180.00', ''], ['Receipt', '', '300.00'],
      ['', '1,180.00', '300.00'], ['', '880.00', '']]);
    assert.deepEqual(rows.map((c) => c[1]).slice(-2), ['Current Total', 'Closing Balance']);
    assert.ok(asked.some((u) => u.includes('/accounting/ledger-vouchers?ledger=debtors&') && u.includes('&party=Meena&withAdvance=1')),
      asked.join('\n'));
  });

  await t.test('a group of nil ledgers shows; a Grand Total the rows do not add up to stands, the Difference unsigned', async () => {
    await page.route('**/api/accounting/trial-balance?**', (r) => r.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ success: true, trialBalance: { rows: [
        { key: 'capital', name: 'Capital', group: 'equity', opening: 0, debit: 0, credit: 0, closing: 0 },
        { key: 'sales', name: 'Sales', group: 'income', opening: 0, debit: 0, credit: 100, closing: -100 },
        { key: 'debtors', name: 'Debtors (customers)', group: 'asset', opening: 0, debit: 90, credit: 0, closing: 90 }],
      totals: { closingDr: 999, closingCr: 1000 }, balanced: false, difference: -1, memo: { closingStock: 0 } } }) }));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await waitText(page, '.tp-rh-title', '^Trial Balance$');
    await page.keyboard.press('Escape');
    // As after a write: the trial balance held in memory is asked of the server again.
    await page.evaluate(() => TP.Data.forgetBooks());
    await menu(page, ['t']);
    await page.waitForFunction(() => /Difference/.test(document.querySelector('.tp-screen:not([hidden]) .tp-gt')?.textContent || ''));
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.deepEqual(rows.find((c) => c[0] === 'Capital Account'), ['Capital Account', '', '']);
    assert.deepEqual(rows.slice(-2), [['Grand Total', '999.00', '1,000.00'], ['Difference', '', '1.00']]);
    await page.unroute('**/api/accounting/trial-balance?**');
  });
});

test('a year\'s ledger shows its first rows at once and the rest as the bar goes down', async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Long Medicals', name: 'Leela', phone: '9830000782', password: 'secret1' });
    const BILLS = 340;
    await page.evaluate(async (n) => {
      const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      const day = Dates.today();
      let next = 0;
      await Promise.all(Array.from({ length: 8 }, async () => {
        while (next < n) {
          next += 1;
          await API.request('/invoices', { method: 'POST', body: { customerName: 'Walk-in', grandTotal: 118, gst: 18, paymentMethod: 'cash', date: day, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 100, total: 118, gstType: 'exclude', gstRate: '18%' }] } });
        }
      }));
    }, BILLS);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await menu(page, ['d', 't']);
    await waitText(page, '.tp-rh-title', '^Trial Balance$');
    await page.keyboard.press('Alt+F1');
    await barTo(page, 'Sales');
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', '^Sales$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr').length > 1);
    const drawn = (await gridRows(page)).map((r) => r.cells[1]);
    assert.ok(drawn.length < BILLS, `${drawn.length} rows drawn at once`);
    assert.ok(!drawn.includes('Closing Balance'));
    await page.keyboard.press('End');
    await page.waitForFunction(() => /Closing Balance/.test(document.querySelector('.tp-screen:not([hidden]) .tp-gt tbody')?.textContent || ''));
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.equal(rows.length, BILLS + 3);
    assert.deepEqual(rows.slice(-2).map((c) => [c[1], c[5]]), [['Current Total', TP_money(BILLS * 100)], ['Closing Balance', TP_money(BILLS * 100)]]);
    assert.equal(await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.dataset.i), String(BILLS));
  } finally {
    await b.close();
  }
});
