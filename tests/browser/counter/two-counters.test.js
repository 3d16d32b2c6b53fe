// Two computers signed in to one shop, each a browser profile of its own,
// against the real local service: the same bill or purchase corrected or
// deleted on both, and the last strip sold on both. Whatever order the two
// save in, the shelf ends as the filed documents say.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInElsewhere, direct } = require('../../lib/counter');
const { toCounter, inMonths } = require('../../lib/shelf');

const PHONE = '9811100441';
let b;
let one;
let two;
let server;
const meds = {};
const bills = {};
const buys = {};

const batchOf = (stock, no) => ({ batchNo: no, expiryDate: inMonths(14), stock, mrp: 50, cost: 30 });
const medicine = async (name, no, stock) => (await server('POST', '/products', {
  name, sellingPrice: 50, mrp: 50, purchasePrice: 30, gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: stock,
  extra: { app: 'pharmacy', unitsPerPack: 10, batches: [batchOf(stock, no)] },
})).product;
// A bill of `qty` strips of the medicine, filed as the counter files one; its medicine already holds the stock after it.
const billOf = async (m, no, qty) => (await server('POST', '/invoices', {
  clientRef: 'two-' + m._id, date: new Date().toISOString(), paymentMethod: 'cash', customerName: 'Asha',
  items: [{ productId: m._id, productName: m.name, qty, price: 50, total: 50 * qty, batchNumber: no, unit: 'Strip',
    unitsPerPack: 10, gstType: 'include', gstRate: '5%' }],
  subtotal: 47.62 * qty, gst: 2.38 * qty, grandTotal: 50 * qty,
})).invoice;
const buyOf = async (m, no, qty, free) => (await server('POST', '/purchases', {
  vendorName: 'Mehta Pharma', billNo: 'DBL-2', billDate: new Date().toISOString().slice(0, 10), stockApplied: true,
  items: [{ productId: m._id, productName: m.name, qty, free, unitPrice: 30, total: 30 * qty, unit: 'Strip', batchNo: no,
    expiryDate: inMonths(14), mrp: 50, gstRate: '5%' }],
  subtotal: 30 * qty, gst: 0, taxAmount: 0, grandTotal: 30 * qty, paidAmount: 0, paymentMethod: 'credit',
})).purchase;
const stockOf = async (m) => {
  const p = (await server('GET', '/products/' + m._id)).product;
  return { total: p.quantity, batch: p.extra.batches[0].stock };
};
const said = (page, words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);

// The Sale report, read afresh, with the bill's row on it; the row's selector,
// so a click finds the row again should the report redraw in between.
async function saleReport(page, bill) {
  await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
  const row = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${bill.invoiceId}"))`;
  await page.waitForSelector(row);
  return row;
}
async function editOnCounter(page, bill, qty) {
  await page.waitForFunction(([id, n]) => Bill.state.editing === id && Bill.state.lines.length === 1 && Bill.state.lines[0].qty === n,
    [bill._id, qty]);
}
const typeQty = async (page, qty) => {
  await page.fill('#view-billing input.bl-cell[data-line="0"][data-col="pack"]', String(qty));
  await page.press('#view-billing input.bl-cell[data-line="0"][data-col="pack"]', 'Tab');
  await page.waitForFunction((n) => Bill.state.lines[0].qty === n, qty);
};

before(async () => {
  b = await startBrowser();
  one = await openSignedUp(b, { shop: 'Two Counter Medicals', phone: PHONE });
  server = direct(b, await one.evaluate(() => API.tokens.access()));
  meds.corrected = await medicine('Dolo 650', 'DL1', 19);       // 20 less the bill's 1
  bills.corrected = await billOf(meds.corrected, 'DL1', 1);
  meds.deleted = await medicine('Mox 500', 'MX1', 19);
  bills.deleted = await billOf(meds.deleted, 'MX1', 1);
  meds.bought = await medicine('Cetzine', 'DL2', 12);           // what DBL-2 brought in: 10 + 2 free
  buys.corrected = await buyOf(meds.bought, 'DL2', 10, 2);
  meds.last = await medicine('Alprax', 'AX1', 1);
  meds.short = await medicine('Zinkovit', 'ZK1', 3);
  await toCounter(one);
  two = await signInElsewhere(b, { phone: PHONE });
  await toCounter(two);
});
after(async () => { if (b) await b.close(); });

// Each case starts on a clear counter: no box open, no notice showing, no bill or purchase held.
beforeEach(async () => {
  for (const page of [one, two]) {
    await page.evaluate(() => {
      [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => { const x = m.querySelector('[data-close]'); if (x) x.click(); else m.remove(); });
      document.querySelectorAll('.toast').forEach((t) => t.remove());
      Bill.clear();
      Purchase.reset();
    });
  }
});

describe('a saved bill on two computers', () => {
  it('opens for correction from the Sale report and from its box; a correction from the older copy is refused, read again and saved on the second try', async () => {
    const bill = bills.corrected;
    // The first computer through the report's Edit, the second through the bill's box.
    await one.click(`${await saleReport(one, bill)} [data-rb="edit"]`);
    await said(one, `Editing bill ${bill.invoiceId} — Save updates it`);
    await editOnCounter(one, bill, 1);
    await two.click(await saleReport(two, bill));
    await two.click('.sl-modal [data-sl="edit"]');
    await said(two, `Editing bill ${bill.invoiceId} — Save updates it`);
    await editOnCounter(two, bill, 1);

    await typeQty(one, 4);
    await one.keyboard.press('F9');
    await said(one, 'Bill updated, and the stock moved by the difference');
    assert.deepEqual(await stockOf(meds.corrected), { total: 16, batch: 16 });

    await typeQty(two, 2);
    await two.keyboard.press('F9');
    await said(two, `Bill ${bill.invoiceId} changed on another computer — not saved. It has been read again and your lines are kept: check them and Save again.`);
    assert.equal((await server('GET', '/invoices/' + bill._id)).invoice.items[0].qty, 4);
    assert.deepEqual(await stockOf(meds.corrected), { total: 16, batch: 16 });
    assert.equal(await two.evaluate(() => Bill.state.lines[0].qty), 2, 'the typed line is kept');

    await two.keyboard.press('F9');
    await said(two, 'Bill updated, and the stock moved by the difference');
    assert.equal((await server('GET', '/invoices/' + bill._id)).invoice.items[0].qty, 2);
    assert.deepEqual(await stockOf(meds.corrected), { total: 18, batch: 18 });
  });

  it('deleted from the list\'s older copy puts back what the bill holds now; the other computer\'s delete is told it went already', async () => {
    const bill = bills.deleted;
    // Both hold the bill's box as the list had it: 1 strip.
    await two.click(await saleReport(two, bill));
    await two.waitForSelector('.sl-modal');
    await one.click(await saleReport(one, bill));
    await one.waitForSelector('.sl-modal');
    // Meanwhile it is corrected to 4 on a third counter.
    const filed = (await server('GET', '/invoices/' + bill._id)).invoice;
    await server('PUT', '/invoices/' + bill._id, { items: [Object.assign({}, filed.items[0], { qty: 4, total: 200 })], subtotal: 190.48, gst: 9.52, grandTotal: 200, updatedAt: filed.updatedAt });
    await server('PUT', '/products/' + meds.deleted._id, { quantity: 16, extra: { app: 'pharmacy', unitsPerPack: 10, batches: [batchOf(16, 'MX1')] } });

    await two.click('.sl-modal [data-sl="delete"]');
    await two.click('.modal-back:last-of-type [data-yes]');
    await two.waitForSelector('.sl-modal', { state: 'detached' });
    assert.deepEqual(await stockOf(meds.deleted), { total: 20, batch: 20 });

    await one.click('.sl-modal [data-sl="delete"]');
    await one.click('.modal-back:last-of-type [data-yes]');
    await one.waitForFunction((no) => document.querySelector('.sl-modal .sl-msg').textContent
      === `Bill ${no} was already deleted on another computer — nothing was put back.`, bill.invoiceId);
    assert.deepEqual(await stockOf(meds.deleted), { total: 20, batch: 20 });
    await one.click('.sl-modal [data-sl="close"]');
  });
});

describe('a filed purchase on two computers', () => {
  // The Purchase report's row opened, and its Edit pressed.
  async function openPurchase(page) {
    await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); Suppliers.purchases(true).then(() => show('r-buy')); });
    await page.click('#view-r-buy tr[data-open="purchase"]');
    await page.waitForSelector('#view-r-buy [data-editbuy]');
  }
  const typeBought = async (page, qty) => {
    await page.fill('#view-purchase tr[data-line="0"] [data-col="qty"]', String(qty));
    await page.press('#view-purchase tr[data-line="0"] [data-col="qty"]', 'Tab');
    await page.waitForFunction((n) => Number(Purchase.state.lines[0].qty) === n, qty);
  };
  const filedQty = async () => (await server('GET', '/purchases/' + buys.corrected._id)).purchase.items[0].qty;

  it('a correction from the older copy moves nothing and is read again; a delete from an older copy takes off what is filed now', async () => {
    for (const page of [one, two]) {
      await openPurchase(page);
      await page.click('#view-r-buy [data-editbuy]');
      await page.waitForFunction(() => Purchase.state.editing && Purchase.state.lines.length === 1);
    }
    await typeBought(one, 13);
    await one.keyboard.press('F9');
    await said(one, 'Purchase DBL-2 corrected');
    assert.deepEqual([await filedQty(), await stockOf(meds.bought)], [13, { total: 15, batch: 15 }]);

    await typeBought(two, 11);
    await two.keyboard.press('F9');
    await said(two, 'Purchase DBL-2 changed on another computer — not saved, and nothing moved on the shelf. It has been read again with your lines kept: check them and save again.');
    assert.deepEqual([await filedQty(), await stockOf(meds.bought)], [13, { total: 15, batch: 15 }]);

    // The first computer holds the purchase as 13 + 2 while the second saves 11 + 2.
    await openPurchase(one);
    await two.keyboard.press('F9');
    await said(two, 'Purchase DBL-2 corrected');
    assert.deepEqual([await filedQty(), await stockOf(meds.bought)], [11, { total: 13, batch: 13 }]);

    await one.click('#view-r-buy [data-delbuy]');
    await one.click('.modal-back:last-of-type [data-yes]');
    await said(one, 'Bill DBL-2 deleted');
    assert.deepEqual(await stockOf(meds.bought), { total: 0, batch: 0 });
    assert.equal((await server('GET', '/purchases/' + buys.corrected._id)).code, 'NOT_FOUND');
  });
});

describe('the last strip', () => {
  it('sold on both computers at once: both bills filed, the batch at 0, the second counter told the shortfall, and deleting its bill leaves the batch at 0 with no shortfall', async () => {
    for (const page of [one, two]) {
      await page.evaluate(() => show('billing'));
      await page.click('#entry');
      await page.keyboard.type('alprax');
      await page.waitForSelector('#view-billing .bl-m.on');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1 && Bill.state.lines[0].qty === 1);
    }
    await one.keyboard.press('F9');
    await one.waitForFunction(() => Bill.state.lines.length === 0);
    assert.deepEqual(await stockOf(meds.last), { total: 0, batch: 0 });
    await two.keyboard.press('F9');
    await said(two, 'Alprax, batch AX1: 1 short — another counter sold the last of it first. The batch stands at 0 and the shortfall shows on the Medicines list.');
    assert.equal((await server('GET', '/invoices?limit=1000')).invoices.filter((i) => i.items[0].productName === 'Alprax').length, 2);
    assert.deepEqual(await stockOf(meds.last), { total: 0, batch: 0 });

    await two.click('.bs-studio [data-bs="back"]');
    await two.waitForSelector('.bs-studio', { state: 'detached' });
    await two.evaluate(() => show('medicines'));
    await two.fill('#medSearch', 'alprax');
    await two.waitForFunction(() => /0 · 1 short/.test(document.querySelector('#medRows').textContent));

    // The short bill deleted from its box: the strip it never took does not come back.
    const alprax = (await server('GET', '/invoices?limit=1000')).invoices.filter((i) => i.items[0].productName === 'Alprax');
    const short = alprax.sort((x, y) => String(x.invoiceId).localeCompare(String(y.invoiceId)))[1];
    await two.click(await saleReport(two, short));
    await two.click('.sl-modal [data-sl="delete"]');
    await two.click('.modal-back:last-of-type [data-yes]');
    await said(two, `Bill ${short.invoiceId} deleted, stock put back`);
    assert.equal((await server('GET', '/invoices/' + short._id)).code, 'NOT_FOUND');
    const p = (await server('GET', '/products/' + meds.last._id)).product;
    assert.deepEqual({ total: p.quantity, batch: p.extra.batches[0].stock, short: p.extra.shortfalls }, { total: 0, batch: 0, short: [] });
  });

  it('a bill that came up short, corrected down: what it never took clears its shortfall and does not come back on the shelf', async () => {
    // Both counters see 3 strips; the second sells 2 first, the first then bills all 3.
    for (const [page, qty] of [[one, 3], [two, 2]]) {
      await page.evaluate(() => { if (InvoiceStudio.current()) InvoiceStudio.current().close(true); show('billing'); });
      await page.click('#entry');
      await page.keyboard.type('zinkovit');
      await page.waitForSelector('#view-billing .bl-m.on');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1);
      await typeQty(page, qty);
    }
    await two.keyboard.press('F9');
    await two.waitForFunction(() => Bill.state.lines.length === 0);
    assert.deepEqual(await stockOf(meds.short), { total: 1, batch: 1 });
    await one.keyboard.press('F9');
    await said(one, 'Zinkovit, batch ZK1: 2 short');
    const bill = (await server('GET', '/invoices?limit=1000')).invoices.find((i) => i.items[0].productName === 'Zinkovit' && i.items[0].qty === 3);
    await one.click('.bs-studio [data-bs="back"]');
    await one.waitForSelector('.bs-studio', { state: 'detached' });

    // 3 strips down to 2: one of the two short strips was never sold, and never on the shelf.
    await one.click(`${await saleReport(one, bill)} [data-rb="edit"]`);
    await editOnCounter(one, bill, 3);
    await typeQty(one, 2);
    await one.keyboard.press('F9');
    await said(one, 'Bill updated, and the stock moved by the difference');
    const p = (await server('GET', '/products/' + meds.short._id)).product;
    assert.deepEqual({ total: p.quantity, batch: p.extra.batches[0].stock, short: p.extra.shortfalls.map((x) => [x.batch, x.packs]) },
      { total: 0, batch: 0, short: [['ZK1', 1]] });
  });
});
