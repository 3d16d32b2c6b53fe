// The Excel and PDF buttons on the Medicines list of the shipped page against
// the real local service: the column dialog, rows by medicine or by batch,
// and the remembered choice.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');

const batch = (batchNo, stock) => ({ batchNo, expiryDate: '12/30', stock, mrp: 50, cost: 30 });
const medicine = (name, batches) => ({
  name, unit: 'Strip', mrp: 50, purchasePrice: 30, sellingPrice: 45, quantity: batches.reduce((s, x) => s + x.stock, 0),
  extra: { app: 'pharmacy', batches },
});

// The file a press hands over, caught where the browser's download takes it.
async function catchFiles(page) {
  await page.evaluate(() => {
    window.__files = [];
    const make = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
  });
}
const lastSheet = (page) => page.evaluate(async () => {
  const blob = window.__files[window.__files.length - 1];
  return Export.readXlsx(new Uint8Array(await blob.arrayBuffer()));
});
const fileCount = (page) => page.evaluate(() => window.__files.length);

async function pressExcel(page) {
  await page.click('#medExport [data-export="excel"]');
  await page.waitForSelector('.modal h3:text("Which columns?")');
}
const ticked = (page) => page.$$eval('.modal label.export-col', (labels) =>
  labels.filter((l) => l.querySelector('input').checked).map((l) => l.textContent.trim()));
async function tickOnly(page, labels) {
  await page.click('.modal [data-none]');
  for (const label of labels) await page.check(`.modal label.export-col:text-is("${label}") input`);
}

test('Excel on the Medicines list', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openCounterPage(b);
  await signUp(b, page, { shop: 'Export Medicals', name: 'Asha', phone: '9830000026' });
  await page.evaluate(async (list) => {
    for (const x of list) await API.request('/products', { method: 'POST', body: x });
  }, [medicine('Dolo 650', [batch('D1', 10), batch('D2', 20)]), medicine('Crocin', [batch('C1', 5)])]);
  await page.evaluate(() => show('medicines'));
  await page.click('#medRefresh');
  await page.waitForSelector('#medExport [data-export="excel"]');
  await catchFiles(page);

  await t.test('"None" then "Download" asks for a column and writes nothing', async () => {
    await pressExcel(page);
    assert.equal((await ticked(page)).length, 18, 'every column ticked at first');
    await page.click('.modal [data-none]');
    await page.click('.modal [data-yes]');
    assert.equal(await page.isVisible('.modal .export-err:text("Tick at least one column.")'), true);
    assert.equal(await fileCount(page), 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await fileCount(page), 0, 'closing the dialog exports nothing');
  });

  await t.test('Medicine and Total stock give one row per medicine; with Batch, one per batch', async () => {
    await pressExcel(page);
    await tickOnly(page, ['Medicine', 'Total stock']);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__files.length === 1);
    const byMedicine = (await lastSheet(page)).slice(1);
    assert.deepEqual(byMedicine.slice(0, 1), [['Medicine', 'Total stock']]);
    assert.deepEqual(byMedicine.slice(1).map((r) => r[0]).sort(), ['Crocin', 'Dolo 650']);
    assert.deepEqual(byMedicine.find((r) => r[0] === 'Dolo 650'), ['Dolo 650', '30']);

    await pressExcel(page);
    assert.deepEqual(await ticked(page), ['Medicine', 'Total stock'], 'the last choice is remembered');
    await page.check('.modal label.export-col:text-is("Batch") input');
    await page.click('.modal [data-yes]');
    await page.waitForFunction(() => window.__files.length === 2);
    const byBatch = (await lastSheet(page)).slice(2);
    assert.deepEqual(byBatch.map((r) => r.join('|')).sort(), ['Crocin|C1|5', 'Dolo 650|D1|30', 'Dolo 650|D2|30']);
    const toast = await page.textContent('.toast');
    assert.equal(toast, 'Saved to your Downloads folder as medicines-list.xlsx');
  });

  await t.test('a remembered choice is matched by label; one naming no column ticks them all', async () => {
    await page.evaluate(() => localStorage.setItem('nurvo.export.cols.medicines', JSON.stringify(['Old column', 'Company'])));
    await pressExcel(page);
    assert.deepEqual(await ticked(page), ['Company']);
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('nurvo.export.cols.medicines', JSON.stringify(['Gone', 'Also gone'])));
    await pressExcel(page);
    assert.equal((await ticked(page)).length, 18);
    await page.keyboard.press('Escape');
  });
});
