// The counter's number box while a saved bill is open for correction: the
// number of another bill, however it is spaced, is refused by the service and
// the counter says so; the bill keeps its own number.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct } = require('../../lib/counter');
const { toCounter, inMonths } = require('../../lib/shelf');

let b;
let page;
let server;
const bills = [];

const said = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Number Box Medicals', phone: '9811100577' });
  server = direct(b, await page.evaluate(() => API.tokens.access()));
  const m = (await server('POST', '/products', {
    name: 'Dolo 650', sellingPrice: 50, mrp: 50, gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: 18,
    extra: { app: 'pharmacy', unitsPerPack: 10, batches: [{ batchNo: 'DL1', expiryDate: inMonths(14), stock: 18, mrp: 50 }] },
  })).product;
  for (const ref of ['box-1', 'box-2']) {
    bills.push((await server('POST', '/invoices', {
      clientRef: ref, date: new Date().toISOString(), paymentMethod: 'cash',
      items: [{ productId: m._id, productName: m.name, qty: 1, price: 50, total: 50, batchNumber: 'DL1', unit: 'Strip',
        unitsPerPack: 10, gstType: 'include', gstRate: '5%' }],
      subtotal: 47.62, gst: 2.38, grandTotal: 50,
    })).invoice);
  }
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

describe('the save button and the number box around a save', () => {
  it('reads "Saving…" while the bill is out, then the box holds the next bill\'s number', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/api/invoices', async (route) => { if (route.request().method() === 'POST') await held; await route.continue(); });
    await page.keyboard.type('dolo*1');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => { const b = document.querySelector('#saveBtn'); return !!b && b.disabled && b.textContent.trim() === 'Saving…'; });
    assert.match(await page.textContent('#view-billing .bl'), /Dolo 650/, 'the line stays drawn while the bill is out');
    release();
    await page.waitForFunction(() => Bill.state.lines.length === 0 && !Bill.state.saving);
    await page.unroute('**/api/invoices');
    const next = await server('GET', '/invoices/peek-number');
    await page.waitForFunction((n) => document.querySelector('#billNo').value === n, next.invoiceNumber || next.number);
    assert.equal(await page.$eval('#saveBtn', (x) => [x.disabled, x.textContent.trim()].join(' ')), 'false Save bill  (Ctrl+S)');
    // The saved bill's studio, left as the chemist does: New bill (F2).
    await page.waitForSelector('.bs-studio');
    await page.keyboard.press('F2');
    await page.waitForSelector('.bs-studio', { state: 'detached' });
  });
});

describe('the number box during a correction', () => {
  it('refuses another bill\'s number with the counter\'s sentence, whatever its spaces and case, and keeps the bill\'s own', async () => {
    const [first, second] = bills;
    await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
    const row = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${second.invoiceId}"))`;
    await page.waitForSelector(row);
    await page.click(`${row} [data-rb="edit"]`);
    await said(`Editing bill ${second.invoiceId} — Save updates it`);
    await page.waitForFunction((id) => Bill.state.editing === id && Bill.state.lines.length === 1, second._id);

    const cases = [first.invoiceId, ` ${first.invoiceId.toLowerCase()}\u00a0`];
    for (const typed of cases) {
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await page.fill('#billNo', typed);
      await page.press('#billNo', 'Tab');
      await page.keyboard.press('F9');
      await said(`is already used by another bill — type another number, or put back ${second.invoiceId}.`);
      const filed = (await server('GET', '/invoices/' + second._id)).invoice;
      assert.equal(filed.invoiceId, second.invoiceId, JSON.stringify(typed));
      assert.equal(filed.updatedAt, second.updatedAt, 'nothing written');
    }
  });
});

describe('the customer box of a shop with no customers yet', () => {
  it('takes a typed name and offers nobody, the counter answering all the while', async () => {
    await page.evaluate(() => { Bill.forget(); show('billing'); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await page.focus('#pb-name');
    await page.keyboard.type('Ra');
    // Whatever the directory's reads do behind the box, a page that answers takes the next letters.
    await page.keyboard.type('vi');
    assert.equal(await page.evaluate(() => Bill.state.customerName), 'Ravi');
    assert.equal(await page.$('.pl-row'), null);
  });
});
