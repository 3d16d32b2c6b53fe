// A counter billing in a series of its own (WS/): a bill filed online, then
// the line drops and the next bill is kept on this computer. Its paper carries
// the next number, never the one just filed, and both go up under the numbers
// their papers carry. Read back from the service.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct, nextPhone, saveByKeys } = require('../../lib/counter');
const { toCounter } = require('../../lib/shelf');

let b;
let page;
let server;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Series Medicals', phone: nextPhone() });
  server = direct(b, await page.evaluate(() => API.tokens.access()));
  await server('POST', '/products', { name: 'Dolo 650', sellingPrice: 30, mrp: 30, gstType: 'na', unit: 'Strip', quantity: 40,
    extra: { app: 'pharmacy', batches: [{ batchNo: 'DL1', expiryDate: '12/29', stock: 40, mrp: 30 }] } });
  await server('POST', '/invoices/series', { name: 'Wholesale', prefix: 'WS/', pad: 4, next: 1 });
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

const bills = async () => (await server('GET', '/invoices')).invoices;
const oneDolo = async () => {
  await page.keyboard.type('dolo*1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
};

it('a bill filed online in WS/, then one made with the line down: the second paper carries the next number', async () => {
  const pick = '#tbslot select[data-series]';
  await page.waitForSelector(pick);
  await page.selectOption(pick, { label: 'Wholesale — WS/' });
  await page.waitForFunction(() => Bill.state.series !== '');
  await page.focus('#entry');

  await oneDolo();
  const first = await saveByKeys(page, bills);
  assert.equal(first.invoiceId, 'WS/0001');
  await page.waitForFunction(() => !document.querySelector('.bs-studio') && document.activeElement && document.activeElement.id === 'entry');

  // The line drops.
  await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
  await oneDolo();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || ''));
  assert.equal(await page.textContent('.bs-studio .bs-name'), 'Bill WS/0002 saved');
  assert.match(await page.textContent('.bs-studio .bs-page'), /WS\/0002/, 'the paper carries it');

  // The line is back: it goes up under the number its paper carries.
  await page.unroute('**/api/**');
  await page.waitForFunction(async () => {
    if (!Outbox.busy) await Outbox.flush();
    return (await Outbox.recount()).all === 0;
  }, null, { polling: 250 });
  assert.deepEqual((await bills()).map((x) => x.invoiceId).sort(), ['WS/0001', 'WS/0002']);
  assert.deepEqual(page.problems, []);
});
