// The stock reports on the counter's page against the real service, by keys
// alone: one shelf figure everywhere, a batch below zero, the Expiry
// Statement on a June clock, F5's months, a medicine's movements and the
// reorder level.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const OWNER = { shop: 'Shelf Medicals', name: 'Sheela', phone: '9830000773', password: 'secret1' };

const gridRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => [...tr.cells].map((td) => td.textContent)));
const drawn = (page, heading) => page.waitForFunction((h) => {
  const s = document.querySelector('.tp-screen:not([hidden])');
  return !!s && s.querySelector('.tp-rh-title')?.textContent === h && s.querySelector('.tp-rstatus')?.hidden === true;
}, heading);
async function toGateway(page) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) {
    await page.keyboard.press('Escape');
  }
}
const medicine = (name, category, batches, extra = {}) => ({
  name, category, unit: 'Strip', mrp: 60, purchasePrice: 40, sellingPrice: 55,
  quantity: batches.reduce((s, b) => s + b.stock, 0), extra: { app: 'pharmacy', batches }, ...extra,
});
const batch = (batchNo, expiryDate, stock, cost) => ({ batchNo, expiryDate, stock, cost, mrp: 60 });

test('the stock reports by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const add = (list) => page.evaluate(async (l) => {
    const out = [];
    for (const x of l) out.push((await API.request('/products', { method: 'POST', body: x })).product);
    return out;
  }, list);
  await add([
    medicine('Amoxy 500', 'Antibiotics', [batch('A1', '05/26', 4, 40), batch('A2', '06/26', 6, 44)]),
    medicine('Cough Syrup', 'Syrups', [batch('C1', '09/26', 3, 55), batch('C2', '10/26', 2, 55)]),
    medicine('Gauze', '', [batch('G1', '12/30', 5, 10)]),
    medicine('Dolo 650', 'Fever', [batch('D1', '12/30', 6, 20)]),
  ]);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('one figure: the Stock Summary\'s Grand Total is the books\' closing stock and the ordinary report\'s value at cost', async () => {
    await page.keyboard.press('s');
    await drawn(page, 'Stock Summary');
    const rows = await gridRows(page);
    assert.deepEqual(rows.map((r) => r[0]), ['Antibiotics', 'Fever', 'General', 'Syrups', 'Grand Total']);
    const total = rows[rows.length - 1][3];
    const other = await page.evaluate(async () => {
      const tb = await API.request('/accounting/trial-balance');
      const meds = await TP.Data.items({ fresh: true });
      return [TP.money(tb.trialBalance.memo.closingStock), TP.money(Reports.stockValue(meds).cost)];
    });
    assert.deepEqual(other, [total, total]);
    assert.equal(total, '869.00', 'each batch at its own cost');
  });

  await t.test('a batch at −2 is valued at nothing, shown with "(-)", its medicine a warning line', async () => {
    await add([medicine('Minus Tab', 'Fever', [batch('M1', '12/30', -2, 10)])]);
    await toGateway(page);
    await page.keyboard.press('d');
    await page.keyboard.press('n');
    await drawn(page, 'Negative Stock');
    assert.deepEqual(await gridRows(page), [['Minus Tab', '(-)2 Strip', 'Fever']]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('k');
    await drawn(page, 'Stock Summary');
    await page.keyboard.press('Alt+F1');
    await page.waitForFunction(() => [...document.querySelectorAll('.tp-screen:not([hidden]) tr')].some((tr) => tr.cells[0]?.textContent.startsWith('Batch M1')));
    const rows = await gridRows(page);
    const at = rows.findIndex((r) => r[0] === 'Minus Tab');
    assert.deepEqual(rows[at].slice(1), ['(-)2 Strip', '40.00', '0.00']);
    assert.deepEqual(rows[at + 1], ['Batch M1  ·  Exp 12/30', '(-)2 Strip', '10.00', '0.00']);
    assert.equal(await page.evaluate((i) => document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')[i].className, at), 'tp-warn tp-drill tp-l1');
  });

  await t.test('reorder: stock 5 at the shop\'s level of 5 is listed, 6 is not', async () => {
    await toGateway(page);
    await page.keyboard.press('d');
    await page.keyboard.press('o');
    await drawn(page, 'Reorder Status');
    const names = (await gridRows(page)).map((r) => r[0]);
    assert.ok(names.includes('Gauze') && names.includes('Cough Syrup'), names.join());
    assert.ok(!names.includes('Dolo 650'), names.join());
  });

  await t.test('Stock Item Vouchers for last month: what moved since counts back to its start, the totals show now', async () => {
    // Two strips sold now, moved on the shelf as the counter moves them.
    await page.evaluate(async () => {
      const p = (await TP.Data.items({ fresh: true })).find((x) => x.name === 'Dolo 650');
      await Bill.writeCurrent(p._id, (now) => Bill.applyMove(now, { packs: 2, batches: [{ no: 'D1', units: 2 }], ref: 'test:sold' }), { noLock: true });
    });
    const now = new Date();
    const first = new Date(now.getFullYear(), now.getMonth() - 1, 1);
    const end = new Date(now.getFullYear(), now.getMonth(), 0);
    const typed = (d) => d.getDate() + '-' + (d.getMonth() + 1) + '-' + d.getFullYear();
    await toGateway(page);
    await page.keyboard.press('d');
    await page.keyboard.press('i');
    await page.keyboard.press('i');
    await page.waitForSelector('.tp-plist');
    await page.keyboard.type('dolo');
    await page.keyboard.press('Enter');
    await drawn(page, 'Dolo 650');
    await page.keyboard.press('F2');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
    for (const d of [first, end]) {
      await page.keyboard.type(typed(d));
      await page.keyboard.press('Enter');
    }
    await page.waitForSelector('.tp-sform', { state: 'detached' });
    await drawn(page, 'Dolo 650');
    // Made this month: nothing before last month; its sale after the period is off the rows but in the stock now.
    const rows = await gridRows(page);
    assert.deepEqual(rows.map((r) => r.slice(1)), [['Opening Balance', '', '', '', '', '0 Strip'], ['Totals', '', '', '0', '0', '4 Strip']]);
  });

  await t.test('the Expiry Statement on a clock in June 2026, and F5 with 50 gives 36 months', async () => {
    await page.clock.setFixedTime(new Date('2026-06-15T10:00:00'));
    await toGateway(page);
    await page.keyboard.press('e');
    await drawn(page, 'Expiry Statement');
    assert.deepEqual(await gridRows(page), [
      ['Expired — not to be sold'],
      ['Amoxy 500', 'A1', '05/26', 'expired', '4 Strip', '160.00'],
      ['Expiring within 3 months'],
      ['Amoxy 500', 'A2', '06/26', 'this month', '6 Strip', '264.00'],
      ['Cough Syrup', 'C1', '09/26', '3 months', '3 Strip', '165.00'],
      ['Total', '3 batches', '', '', '', '589.00'],
    ]);
    await page.keyboard.press('F5');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Expiry Statement")');
    await page.keyboard.type('50');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => / · within 36 months$/.test(document.querySelector('.tp-screen:not([hidden]) .tp-rh-when')?.textContent || ''));
    await drawn(page, 'Expiry Statement');
    assert.ok((await gridRows(page)).some((r) => r[1] === 'C2'), 'October 2026 is within 36 months');
  });
});
