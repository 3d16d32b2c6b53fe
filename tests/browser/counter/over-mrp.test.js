// A trade line never charges more than its batch's printed MRP: a line filed
// with the GST on top comes down to the MRP less its GST, with the notice,
// whatever its price type or a rate typed by hand; a bill made "GST extra"
// keeps its rate and is flagged. Each bill saved and read back from the service.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { emptyBill, openSignedUp, saveByKeys } = require('../../lib/counter');
const { stockShelf, toCounter, inMonths } = require('../../lib/shelf');

// Printed ₹95, the shop's own price ₹98, 12 % inside: at a trade level ₹87.50 + 12 % = ₹98.00.
const strip = (name, batch) => ({
  name, sellingPrice: 98, mrp: 95, purchasePrice: 60, gstType: 'include', gstRate: '12%', unit: 'Strip', quantity: 50,
  extra: { app: 'pharmacy', unitsPerPack: 10, batches: [{ expiryDate: inMonths(20), stock: 50, mrp: 95, cost: 60, ...batch }] },
});

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Mrp Medicals', phone: '9811100071' });
  await stockShelf(page, [
    strip('Zerodol High', { batchNo: 'ZH95', pts: 90, disp: 88 }),
    strip('Zerodol Low', { batchNo: 'ZL95', pts: 80 }),
  ]);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

beforeEach(() => emptyBill(page));

const toasts = () => page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
const toastSays = (text) => page.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((x) => x.textContent === t), text)
  .catch(async (e) => { throw new Error(`no notice "${text}"; seen ${JSON.stringify(await toasts())}: ${e.message}`); });

// The price type chosen on the chip, the medicine put on by name; its line.
async function billAt(type, name) {
  await page.selectOption('#priceChip', type);
  await page.focus('#entry');
  await page.keyboard.type(name);
  await page.waitForSelector('.bl-m.on');
  await page.keyboard.press('Enter');
  await page.waitForSelector('input.bl-cell[data-line="0"][data-col="rate"]');
}

const save = () => saveByKeys(page);

const HIGH = 'Zerodol High: ₹98.00 is above the MRP of batch ZH95 (₹95.00) — billed at ₹95.00.';

describe('a line filed with the GST on top', () => {
  it('at PTR on the ₹95 batch is billed ₹95.00 with the notice, its price with GST within the MRP', async () => {
    await billAt('ptr', 'zerodol high');
    await toastSays(HIGH);
    assert.equal(await page.evaluate(() => Bill.lineOverMrp(Bill.state.lines[0])), false);
    assert.equal(await page.$('.bl-warn'), null, 'no "over MRP" flag is left on the row');
    const inv = await save();
    const [item] = inv.items;
    assert.deepEqual([item.rateType, item.gstType, item.price], ['ptr', 'exclude', 84.82]);
    assert.ok(item.price * 1.12 <= 95, `${item.price} × 1.12 passes ₹95`);
    assert.equal(inv.grandTotal, 95);
  });

  it('PTS, DISP and a typed rate each come down to the MRP; a rate within it is left alone', async () => {
    const cases = [
      // [price type, medicine, a rate typed into the Rate box or null, the notice or null, the price filed]
      ['pts', 'zerodol high', null, 'Zerodol High: ₹100.80 is above the MRP of batch ZH95 (₹95.00) — billed at ₹95.00.', 84.82],
      ['disp', 'zerodol high', null, 'Zerodol High: ₹98.56 is above the MRP of batch ZH95 (₹95.00) — billed at ₹95.00.', 84.82],
      ['pts', 'zerodol low', null, null, 80],                                                   // ₹89.60 with GST
      ['pts', 'zerodol low', '90', 'Zerodol Low: ₹100.80 is above the MRP of batch ZL95 (₹95.00) — billed at ₹95.00.', 84.82],
    ];
    for (const [type, name, typed, notice, price] of cases) {
      const what = JSON.stringify([type, name, typed]);
      await page.evaluate(() => { Bill.forget(); document.querySelectorAll('.toast').forEach((t) => t.remove()); });
      await billAt(type, name);
      if (typed) {
        await page.fill('input.bl-cell[data-line="0"][data-col="rate"]', typed);
        await page.keyboard.press('Enter');
      }
      if (notice) await toastSays(notice);
      else assert.deepEqual((await toasts()).filter((t) => /above the MRP/.test(t)), [], what);
      await page.waitForFunction((p) => Bill.state.lines[0] && Bill.state.lines[0].price === p, price);
      const inv = await save();
      const [item] = inv.items;
      const charged = item.gstType === 'exclude' ? item.price * 1.12 : item.price;
      assert.equal(item.price, price, what);
      assert.ok(charged <= 95, `${what}: ₹${charged} passes ₹95`);
    }
  });

  it('on a bill made "GST extra" keeps its rate, flagged over the MRP, and is filed so', async () => {
    await page.click('[data-gstmode="extra"]');
    await page.waitForSelector('[data-gstmode="extra"].on');
    await billAt('ptr', 'zerodol high');
    await page.waitForSelector('.c-rate.overmrp .bl-warn');
    assert.equal(await page.textContent('.c-rate.overmrp .bl-warn'), 'over MRP 95.00');
    const inv = await save();
    assert.equal(inv.gstMode, 'exclude');
    assert.deepEqual([inv.items[0].price, inv.items[0].gstType], [87.5, 'exclude']);
  });
});
