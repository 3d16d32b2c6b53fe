// The Sales voucher by keys alone on the counter's page against the real
// service: what it files is what the counter files for the same bill, the bill
// on the counter is the voucher's bill both ways, and the save's rules are
// asked as soon as the list of medicines is closed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

const OWNER = { shop: 'Voucher Medicals', name: 'Vinod', phone: '9830000541', password: 'secret1' };

const caretIn = (page, sel) => page.waitForFunction((s) => document.activeElement && document.activeElement.matches(s), sel);
const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return t && t.classList.contains('tp-show') && t.textContent === w;
}, words);
const question = (page) => page.waitForSelector('.tp-modal.tp-q').then((n) => n.evaluate((x) => x.querySelector('.tp-qtext').textContent));
const enter = async (page, n = 1) => { for (let i = 0; i < n; i++) await page.keyboard.press('Enter'); };
// The voucher's focused row box, by its class.
const inRow = (page, cls) => caretIn(page, `.tp-vch-screen:not([hidden]) .tp-vgrid .${cls}`);

// The counter's Enter walks a line's boxes back to the item box.
async function toEntry(page) {
  for (let i = 0; i < 8 && !(await page.evaluate(() => document.activeElement.id === 'entry')); i++) await page.keyboard.press('Enter');
  await caretIn(page, '#entry');
}

async function freshSales(page) {
  await page.keyboard.press('F8');
  await page.waitForSelector('.tp-vch-screen:not([hidden])');
  await caretIn(page, '.tp-vch-head input');
  // The shelf is read behind the screen; the list shows it once it has landed.
  await page.waitForFunction(() => TP.App.top().itemRows && TP.App.top().itemRows.length > 0);
}

// Types a medicine into the waiting row and walks its boxes: batch as the list
// offers, packs, loose units, then Enter across rate and disc to the next row.
async function line(page, name, packs, loose) {
  await inRow(page, 'tp-name input');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-batch');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-q');
  await page.keyboard.type(String(packs));
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-loose');
  if (loose) await page.keyboard.type(String(loose));
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-free');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-rate');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-disc');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-name input');
}

// What a filed bill says, without what makes each bill its own.
const OWN = ['_id', 'id', 'invoiceId', 'invoiceNumber', 'createdAt', 'updatedAt', 'date', 'clientRef', 'billNo', 'time', 'version', 'seq', 'n', 'rev'];
function filed(inv) {
  const out = {};
  for (const [k, v] of Object.entries(inv)) if (!OWN.includes(k)) out[k] = v;
  out.items = (inv.items || []).map((it) => { const c = { ...it }; delete c._id; delete c.id; return c; });
  return out;
}
const bills = (page) => page.evaluate(async () => (await API.request('/invoices?limit=50&page=1')).invoices);
const stock = (page, name) => page.evaluate(async (n) => {
  const list = await API.medicines();
  const p = list.find((x) => x.name === n);
  return p.extra.batches.map((b) => [b.batchNo, b.stock]);
}, name);

test('the Sales voucher', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await stockShelf(page);
  await toCounter(page);
  await page.evaluate(() => { Settings.set('skin', 'voucher'); Settings.set('autoPrint', false); Settings.set('rxWarn', true); });

  await t.test('a strip and a cut strip file what the counter files, its tax rows add up, the stock moves once', async () => {
    // The counter first, by its own keys.
    await page.evaluate(() => { Bill.forget(); show('billing'); });
    await caretIn(page, '#entry');
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn(page, 'input.bl-cell[data-line="0"][data-col="pack"]');
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await caretIn(page, 'input.bl-cell[data-line="0"][data-col="cut"]');
    await page.keyboard.type('5');
    await toEntry(page);
    await page.keyboard.type('amox');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await page.keyboard.press('3');
    await caretIn(page, 'input.bl-cell[data-line="1"][data-col="pack"]');
    await toEntry(page);
    const atCounter = await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.batchNumber, l.qty, !!l.loose]));
    await page.keyboard.press('F9');                          // saved, not printed
    await page.waitForFunction(() => Bill.state.lines.length === 0);
    await page.waitForFunction(async () => (await API.request('/invoices?limit=5&page=1')).invoices.length === 1);
    const afterCounter = await stock(page, 'Dolo 650 Tablet');
    // After the counter's save the page takes no keys until it is opened again (the counter's own matter).
    await toCounter(page);

    // The same bill in the voucher.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await freshSales(page);
    await page.keyboard.press('Enter');                       // Party: Cash
    await line(page, 'dolo', 1, 5);
    await line(page, 'amox', 1, 0);
    assert.deepEqual(await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.batchNumber, l.qty, !!l.loose])), atCounter);
    // The Amounts and the tax rows under them add up to the total shown.
    const sums = await page.evaluate(() => {
      const fig = (s) => Number(String(s).replace(/,/g, '').replace('(-)', '-')) || 0;
      const scr = document.querySelector('.tp-vch-screen:not([hidden])');
      const amounts = [...scr.querySelectorAll('.tp-vgrid tbody:not(.tp-tax) .tp-amt')].reduce((a, c) => a + fig(c.textContent), 0);
      const tax = [...scr.querySelectorAll('.tp-tax tr')].map((r) => [r.cells[0].textContent, fig(r.cells[1].textContent)]);
      return { amounts, tax, total: fig(scr.querySelector('.tp-tamt').textContent) };
    });
    assert.deepEqual(sums.tax.map((x) => x[0]).slice(0, 2), ['CGST', 'SGST']);
    assert.ok(Math.abs(sums.amounts + sums.tax.reduce((a, x) => a + x[1], 0) - sums.total) < 0.005, JSON.stringify(sums));
    await enter(page);                                         // End of List
    await caretIn(page, '.tp-vch-foot input');
    // Ctrl+A twice at once files one bill.
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    const list = await bills(page);
    assert.equal(list.length, 2);
    const [viaLook, viaCounter] = list[0].createdAt >= list[1].createdAt ? list : [list[1], list[0]];
    assert.deepEqual(filed(viaLook), filed(viaCounter));
    await toast(page, `Sales No. ${viaLook.invoiceId || viaLook.invoiceNumber} saved · ${await page.evaluate((g) => TP.money(g), viaLook.grandTotal)}`);
    // Each bill took its own strip and five tablets off the one batch, once.
    const before = 20;
    const dolo = await stock(page, 'Dolo 650 Tablet');
    assert.ok(Math.abs((before - afterCounter[0][1]) - (afterCounter[0][1] - dolo[0][1])) < 1e-6, JSON.stringify([afterCounter, dolo]));
    // The screen is a fresh Sales voucher on an empty bill.
    await page.waitForFunction(() => TP.App.top().type === 'Sales' && Bill.state.lines.length === 0);
  });
});
