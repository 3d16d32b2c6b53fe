// The registers on the counter's page against the real service, by keys
// alone: a period of two part-months opens each month cut to the period,
// months without vouchers stand blank and open nothing, opening balances
// never show, the note registers read past their first page, a bill filed on
// another computer shows when the register opens again, and a month of the
// Sales Register is the ordinary Sale report's month.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { period } = require('../../lib/look-reports');
const { openSignedUp, signInElsewhere, direct } = require('../../lib/counter');
const { shelfIds } = require('../../lib/shelf');

const OWNER = { shop: 'Ledger Medicals', name: 'Lalit', phone: '9830000772', password: 'secret1' };

const gridRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => [...tr.cells].map((td) => td.textContent)));
const title = (page) => page.evaluate(() => document.getElementById('tpTitle').textContent);
const when = (page) => page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) .tp-rh-when')?.textContent);
// Waits until the screen on top shows exactly these rows (the bills may land behind a kept copy).
const rowsBecome = (page, want) => page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => [...tr.cells].map((td) => td.textContent))) === w, JSON.stringify(want));
const drawn = (page, first) => page.waitForFunction((f) => {
  const s = document.querySelector('.tp-screen:not([hidden])');
  const cell = s && s.querySelector('.tp-gt tbody tr td');
  return !!cell && cell.textContent === f && s.querySelector('.tp-rstatus')?.hidden !== false;
}, first);

// From the Gateway: Display More Reports → Account Books → the register's letter.
async function openRegister(page, letter) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) await page.keyboard.press('Escape');
  await page.keyboard.press('d');
  await page.keyboard.press('a');
  await page.keyboard.press(letter);
}

test('the registers by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await page.evaluate(async () => {
    const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
    const post = (path, body) => API.request(path, { method: 'POST', body });
    const at = (day) => day + 'T06:30:00.000Z';
    await post('/invoices', { customerName: 'Early', grandTotal: 100, paymentMethod: 'cash', date: at('2026-10-10'), items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 100, total: 100 }] });
    await post('/invoices', { customerName: 'Meena', grandTotal: 500, paymentMethod: 'cash', date: at('2026-10-20'), items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 500, total: 500 }] });
    await post('/invoices', { customerName: 'Old Dues', docType: 'OPENING', grandTotal: 999, paymentMethod: 'credit', date: at('2026-10-21'), items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 999, total: 999 }] });
    await post('/invoices', { customerName: 'Ravi', grandTotal: 300, paymentMethod: 'upi', date: at('2026-11-05'), items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 300, total: 300 }] });
    await post('/purchases', { vendorName: 'Mehta', billNo: 'P-1', billDate: at('2026-10-18'), grandTotal: 700, paymentMethod: 'credit', payments: [], items: [] });
    await post('/purchases', { vendorName: 'Mehta', billNo: 'OPENING', billDate: at('2026-10-19'), grandTotal: 4000, paymentMethod: 'credit', payments: [], items: [] });
    await post('/payments', { direction: 'received', partyKind: 'customer', partyName: 'Meena', amount: 250, method: 'cash', date: '2026-10-22' });
    // Filed behind the shared bill cache's back, as another counter would: it reads them afresh.
    Reports.forget();
  });
  // A shop with more credit notes than one page of the list holds: 1,001 notes of 1 strip against a September bill.
  const server = direct(b, await page.evaluate(() => API.tokens.access()));
  const { Dolo: dolo } = await shelfIds(server, ['Dolo']);
  const bill = await server('POST', '/invoices', { customerName: 'Walk-in', grandTotal: 1100, paymentMethod: 'cash',
    date: '2026-09-01T06:30:00.000Z', items: [{ productId: dolo, productName: 'Dolo', qty: 1100, price: 1, total: 1100 }] });
  for (let i = 0; i < 1001; i += 50) {
    await Promise.all(Array.from({ length: Math.min(50, 1001 - i) }, () => server('POST', '/credit-notes', {
      invoiceId: bill.invoice._id, refundMethod: 'cash', date: '2026-10-23T06:30:00.000Z', items: [{ productName: 'Dolo', qty: 1, price: 1 }] })));
  }
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('Sales Register: each month cut to the period, no opening bill, the month\'s bills behind it', async () => {
    await page.keyboard.press('d');
    await page.keyboard.press('a');
    await page.keyboard.press('s');
    await period(page, '15-10-2026', '10-11-2026');
    await rowsBecome(page, [['Oct 2026', '1', '500.00'], ['Nov 2026', '1', '300.00'], ['Grand Total', '2', '800.00']]);
    // A period typed as digits alone, as every day box of the program reads them.
    await period(page, '011126', '10112026');
    await rowsBecome(page, [['Nov 2026', '1', '300.00'], ['Grand Total', '1', '300.00']]);
    await period(page, '151026', '10112026');
    await rowsBecome(page, [['Oct 2026', '1', '500.00'], ['Nov 2026', '1', '300.00'], ['Grand Total', '2', '800.00']]);
    await page.keyboard.press('Enter');
    await drawn(page, '20-Oct-26');
    assert.equal(await title(page), 'Sales Vouchers');
    assert.equal(await when(page), '15-Oct-2026 to 31-Oct-2026');
    assert.deepEqual(await gridRows(page), [['20-Oct-26', 'Meena', 'INV-0002', 'CASH', '500.00'], ['', 'Total', '1 voucher', '', '500.00']]);
    await page.keyboard.press('Escape');
    await drawn(page, 'Oct 2026');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await drawn(page, '5-Nov-26');
    assert.equal(await when(page), '1-Nov-2026 to 10-Nov-2026');
  });

  await t.test('Purchase Register leaves out the OPENING purchase', async () => {
    await openRegister(page, 'p');
    await drawn(page, 'Oct 2026');
    assert.deepEqual((await gridRows(page)).slice(0, 1), [['Oct 2026', '1', '700.00']]);
  });

  await t.test('Receipt Register: a month without receipts stands blank and opens nothing', async () => {
    await openRegister(page, 'r');
    await drawn(page, 'Oct 2026');
    assert.deepEqual(await gridRows(page), [['Oct 2026', '1', '', '250.00'], ['Nov 2026', '', '', ''], ['Grand Total', '1', '', '250.00']]);
    const depth = await page.evaluate(() => TP.App.stack.length);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => TP.App.stack.length), depth, 'Enter on an empty month opens nothing');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await drawn(page, '22-Oct-26');
    assert.equal(await title(page), 'Receipt Register');
    assert.equal(await when(page), '15-Oct-2026 to 31-Oct-2026');
    assert.deepEqual((await gridRows(page))[0].slice(1, 3), ['Meena', 'Receipt']);
  });

  await t.test('the Credit Note Register reads every page of the notes', async () => {
    await openRegister(page, 'n');
    await drawn(page, 'Oct 2026');
    assert.deepEqual((await gridRows(page))[0], ['Oct 2026', '1001', '1,001.00']);
  });

  await t.test('a bill filed on another computer shows when the Sales Register opens again', async () => {
    await openRegister(page, 's');
    await rowsBecome(page, [['Oct 2026', '1', '500.00'], ['Nov 2026', '1', '300.00'], ['Grand Total', '2', '800.00']]);
    const other = await signInElsewhere(b, { phone: OWNER.phone, password: OWNER.password });
    const { Sundries: shopGoods } = await shelfIds(other, ['Sundries']);
    await other.evaluate((id) => API.request('/invoices', { method: 'POST',
      body: { customerName: 'Elsewhere', grandTotal: 45, paymentMethod: 'cash', date: '2026-11-08T06:30:00.000Z', items: [{ productId: id, productName: 'Sundries', qty: 1, price: 45, total: 45 }] } }), shopGoods);
    await page.keyboard.press('Escape');
    await openRegister(page, 's');
    await rowsBecome(page, [['Oct 2026', '1', '500.00'], ['Nov 2026', '2', '345.00'], ['Grand Total', '3', '845.00']]);
  });

  await t.test('a month of the Sales Register is the ordinary Sale report of that month', async () => {
    // Two bills either side of midnight at the month's end, on the shop's clock, and one with paise.
    const { Sundries: shopGoods } = await shelfIds(server, ['Sundries']);
    await server('POST', '/invoices', { customerName: 'Late', grandTotal: 120.5, paymentMethod: 'cash', date: '2026-10-31T18:10:00.000Z', items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 120.5, total: 120.5 }] });
    await server('POST', '/invoices', { customerName: 'Early Nov', grandTotal: 80.25, paymentMethod: 'upi', date: '2026-10-31T18:50:00.000Z', items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 80.25, total: 80.25 }] });
    await page.evaluate(() => Reports.forget());
    await openRegister(page, 's');
    await period(page, '1-10-2026', '30-11-2026');
    await rowsBecome(page, [['Oct 2026', '3', '720.50'], ['Nov 2026', '3', '425.25'], ['Grand Total', '6', '1,145.75']]);
    const register = await gridRows(page);

    await page.keyboard.press('Control+Alt+t');
    const rupees = (s) => Number(String(s).replace(/[^\d.-]/g, ''));
    for (const [from, to, row] of [['2026-10-01', '2026-10-31', register[0]], ['2026-11-01', '2026-11-30', register[1]]]) {
      await page.evaluate(([f, tt]) => {
        localStorage.setItem('ph_report_range', 'custom');
        localStorage.setItem('ph_report_from', f);
        localStorage.setItem('ph_report_to', tt);
        show('r-sale');
      }, [from, to]);
      await page.waitForFunction((f) => {
        const v = document.querySelector('#view-r-sale');
        return !!v && !!v.querySelector('.rp-tiles') && v.textContent.includes(f);
      }, from.split('-').reverse().join('-') + ' to ' + to.split('-').reverse().join('-'));
      const tiles = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#view-r-sale .kpi')]
        .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])));
      assert.equal(tiles.Bills, row[1], row[0] + ': the number of bills');
      assert.equal(rupees(tiles.Sale), rupees(row[2]), row[0] + ': the sale');
    }
  });
});
