// The statements by the keyboard on the counter's page against the real
// service: the closing stock of a period ending today is the shelf, one that
// ended last month is walked back by what was bought and sold since, and the
// Balance Sheet carries the opening stock so that its sides agree.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, menu, typeBox, period } = require('../../lib/look-reports');

const OWNER = { shop: 'Stock Medicals', name: 'Sunil', phone: '9830000811', password: 'secret1' };

// Both panes' rows as {label: figure}, left then right.
const figures = async (page) => Object.fromEntries((await gridRows(page)).filter((r) => r.cells[0]).map((r) => [r.cells[0], r.cells[1]]));
const dmy = (day) => day.split('-').reverse().join('-');

test('closing stock walked back from the shelf', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const days = await page.evaluate(async () => {
    const today = Dates.today();
    // A registered shop: its purchases' GST is credit, not a cost of the goods.
    Settings.set('gstin', '27AAPFU0939F1ZV');
    await API.request('/profile', { method: 'PUT', body: { gstin: '27AAPFU0939F1ZV' } });
    // The shelf now: 10 strips at 50.
    const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', quantity: 10, purchasePrice: 50, mrp: 100 } })).product;
    // Since last month: bought for 200 before GST, and sold goods that cost 30.
    await API.request('/purchases', { method: 'POST', body: { vendorName: 'Mehta Pharma', billNo: 'M1', billDate: today, grandTotal: 224, taxAmount: 24, paidAmount: 224 } });
    await API.request('/invoices', { method: 'POST', body: { customerName: 'Meena', date: today, grandTotal: 100, gst: 0, paymentMethod: 'cash',
      items: [{ productId: dolo._id, productName: 'Dolo 650', qty: 1, price: 100, costPrice: 30 }] } });
    const first = today.slice(0, 8) + '01';
    const lastEnd = TP.addDays(first, -1);
    return { today, first, lastFrom: lastEnd.slice(0, 8) + '01', lastEnd };
  });
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a period ending today: the shelf is the closing stock, the opening worked out from it', async () => {
    await menu(page, ['p']);
    await waitText(page, '.tp-rh-title', '^Profit & Loss A/c$');
    await period(page, dmy(days.first), dmy(days.today));
    await waitText(page, '.tp-rnote', 'Cost of the goods sold, from the bills\' own cost prices: 30\\.00\\.');
    const f = await figures(page);
    assert.equal(f['Closing Stock'], '500.00');
    assert.equal(f['Opening Stock'], '330.00');
    // Sales 100 + closing 500 − opening 330 − purchases 200.
    assert.equal(f['Gross Profit c/o'], '70.00');
  });

  await t.test('a period that ended last month: the shelf less what was bought since, plus what was sold since', async () => {
    await period(page, dmy(days.lastFrom), dmy(days.lastEnd));
    await waitText(page, '.tp-rnote', 'prices: 0\\.00\\.');
    const f = await figures(page);
    assert.equal(f['Closing Stock'], '330.00');
    assert.equal(f['Opening Stock'], '330.00');
    // On the Balance Sheet the opening stock stands opposite the closing stock, and the sides agree.
    await page.keyboard.press('Escape');
    await menu(page, ['b']);
    await waitText(page, '.tp-rh-title', '^Balance Sheet$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 2);
    const rows = await gridRows(page);
    const bs = Object.fromEntries(rows.filter((r) => r.cells[0]).map((r) => [r.cells[0], r.cells[1]]));
    assert.equal(bs['Diff. in Opening Balances'], '330.00');
    assert.equal(bs['Closing Stock'], '330.00');
    assert.ok(!('Difference in books' in bs));
    const totals = rows.filter((r) => r.cls.includes('tp-total')).map((r) => r.cells[1]);
    assert.equal(totals[0], totals[1]);
  });
});
