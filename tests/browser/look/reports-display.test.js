// Vouchers opened from the look's reports against the real service, by keys
// alone: a bill's collection shows its lines and cannot be deleted there, a
// payment's Alt+D deletes it, a register's bills walk with PgUp and PgDn, and
// a bill and a purchase deleted from their displays leave the list with the
// shelf right.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const OWNER = { shop: 'Display Medicals', name: 'Divya', phone: '9830000774', password: 'secret1' };
const at = (day) => day + 'T06:30:00.000Z';

const gridRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => [...tr.cells].map((td) => td.textContent)));
const shown = (page, sel) => page.evaluate((s) => document.querySelector('.tp-screen:not([hidden]) ' + s)?.textContent, sel);
const waitShown = (page, sel, words) => page.waitForFunction(([s, w]) => document.querySelector('.tp-screen:not([hidden]) ' + s)?.textContent === w, [sel, words]);
const toast = (page, words) => page.waitForFunction((w) => {
  const n = document.getElementById('tpToast');
  return n && n.classList.contains('tp-show') && n.textContent === w;
}, words);
const bottomKeys = (page) => page.evaluate(() => [...document.querySelectorAll('#tpBottom .tp-bkey')].map((n) => n.textContent));
const rowsBecome = (page, want) => page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => [...tr.cells].map((td) => td.textContent))) === w, JSON.stringify(want));
async function toGateway(page) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) await page.keyboard.press('Escape');
}
async function dayBook(page, typed) {
  await toGateway(page);
  await page.keyboard.press('k');
  await page.keyboard.press('F2');
  await page.waitForSelector('.tp-sform .tp-stitle:text("Change Date")');
  await page.keyboard.type(typed);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-sform', { state: 'detached' });
}
// Moves the bar down to the row whose second cell is `name`.
async function barTo(page, name) {
  for (let i = 0; i < 30; i += 1) {
    const cell = await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.cells[1]?.textContent);
    if (cell === name) return;
    await page.keyboard.press('ArrowDown');
  }
  throw new Error('no row of ' + name);
}

// From the Gateway, Display → Account Books → Purchase Register: the one
// purchase of October, opened.
async function openOnlyPurchase(page, number) {
  await toGateway(page);
  await page.keyboard.press('d');
  await page.keyboard.press('a');
  await page.keyboard.press('p');
  await rowsBecome(page, [['Oct 2026', '1', '200.00'], ['Grand Total', '1', '200.00']]);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
  await page.keyboard.press('Enter');
  await waitShown(page, '.tp-rh-title', 'Purchase  No. ' + number);
}

test('vouchers and documents opened from the reports', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const seeded = await page.evaluate(async (days) => {
    // This counter has read its bills before the ones below are filed, as on another computer.
    await Reports.load(true);
    const post = async (path, body, key) => (await API.request(path, { method: 'POST', body }))[key];
    const med = await post('/products', { name: 'Dolo 650', unit: 'Strip', mrp: 30, purchasePrice: 20, sellingPrice: 30, quantity: 50,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'D1', expiryDate: '12/29', stock: 50, cost: 20, mrp: 30 }] } }, 'product');
    const line = (qty) => [{ productId: med._id, productName: 'Dolo 650', qty, price: 30, total: 30 * qty, batchNumber: 'D1', unit: 'Strip' }];
    await post('/invoices', { customerName: 'Ravi', grandTotal: 600, paymentMethod: 'credit', date: days.a15, items: line(20),
      creditPayments: [{ method: 'cash', amount: 200, date: '2026-10-16' }] }, 'invoice');
    await post('/invoices', { customerName: 'Meena', grandTotal: 90, paymentMethod: 'cash', date: days.a17, items: line(3) }, 'invoice');
    const oldest = await post('/invoices', { customerName: 'Asha', grandTotal: 150, paymentMethod: 'cash', date: days.a12, items: line(5) }, 'invoice');
    const payment = await post('/payments', { direction: 'received', partyKind: 'customer', partyName: 'Ravi', amount: 100,
      method: 'cash', date: '2026-10-15' }, 'payment');
    await post('/purchases', { vendorName: 'Mehta', billNo: 'MP-9', billDate: days.a14, grandTotal: 200, paymentMethod: 'credit',
      payments: [], stockApplied: true, items: [{ productId: med._id, productName: 'Dolo 650', batchNo: 'D1', qty: 10, unitPrice: 20, total: 200, unit: 'Strip' }] }, 'purchase');
    Reports.forget();
    return { med: med._id, payment: payment._id, oldest: oldest._id };
  }, { a12: at('2026-10-12'), a14: at('2026-10-14'), a15: at('2026-10-15'), a17: at('2026-10-17') });
  const stock = () => page.evaluate(async (id) => (await API.request('/products/' + id)).product.quantity, seeded.med);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a bill\'s collection shows its lines, says it belongs to the bill, and has no Alt+D', async () => {
    await dayBook(page, '16-10-2026');
    // The collection has no number of its own: the bill's is not its to carry, and the bill is its reference.
    await rowsBecome(page, [['16-Oct-26', 'Ravi', 'Receipt', '', '', '200.00'], ['', 'Total', '', '1 voucher', '0.00', '200.00']]);
    await page.keyboard.press('Enter');
    await waitShown(page, '.tp-rh-title', 'Receipt  No. —');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-rnote')].map((n) => n.textContent)),
      ['Narration: Agst Ref: INV-0001', 'This line belongs to another document (a bill\'s collection, a payment on a purchase) — alter it there.']);
    assert.deepEqual(await gridRows(page), [['Cash (no drawer named)', '200.00', ''], ['Ravi', '', '200.00']]);
    assert.deepEqual(await bottomKeys(page), ['Esc:']);
  });

  await t.test('PgUp in a Sales voucher shows the latest bill on the server, not the kept copy, and PgUp again the one before it', async () => {
    await toGateway(page);
    await page.keyboard.press('F8');
    await page.waitForFunction(() => document.activeElement?.matches('.tp-vch-screen:not([hidden]) .tp-vch-head input'));
    // Out of the party's list box, whose PgUp moves its list: Ctrl+I goes to the patient's age.
    await page.keyboard.press('Control+i');
    await page.waitForFunction(() => document.activeElement?.matches('.tp-vch-screen:not([hidden]) input') && !document.activeElement._pick);
    await page.keyboard.press('PageUp');
    await waitShown(page, '.tp-rh-when', '17-Oct-2026  ·  1 of 3');
    assert.equal(await shown(page, '.tp-rh-title'), 'Sales  No. INV-0002');
    await page.keyboard.press('PageUp');
    await waitShown(page, '.tp-rh-when', '15-Oct-2026  ·  2 of 3');
    assert.equal(await shown(page, '.tp-rh-title'), 'Sales  No. INV-0001');
  });

  await t.test('a payment\'s Alt+D sends DELETE "/payments/<id>" and the Day Book loses it', async () => {
    await dayBook(page, '15-10-2026');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    await barTo(page, 'Ravi');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitShown(page, '.tp-rnote', 'Alt+D deletes this voucher.');
    const sent = page.waitForRequest((r) => r.method() === 'DELETE');
    await page.keyboard.press('Alt+d');
    await page.waitForSelector('.tp-modal.tp-q.tp-danger');
    await page.keyboard.press('y');
    assert.equal(new URL((await sent).url()).pathname, '/api/payments/' + seeded.payment);
    await rowsBecome(page, [['15-Oct-26', 'Ravi', 'Sales', 'INV-0001', '600.00', ''], ['', 'Total', '', '1 voucher', '600.00', '0.00']]);
  });

  await t.test('the Sales Register\'s bills walk with PgUp and PgDn, and a deleted one leaves the list with its stock back', async () => {
    await toGateway(page);
    await page.keyboard.press('l');
    await page.keyboard.press('F2');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
    for (const d of ['1-10-2026', '31-10-2026']) { await page.keyboard.type(d); await page.keyboard.press('Enter'); }
    await rowsBecome(page, [['Oct 2026', '3', '840.00'], ['Grand Total', '3', '840.00']]);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    await page.keyboard.press('Enter');
    await waitShown(page, '.tp-rh-when', '17-Oct-2026  ·  1 of 3');
    assert.equal(await shown(page, '.tp-rh-title'), 'Sales  No. INV-0002');
    await page.keyboard.press('PageDown');
    await toast(page, 'That is the latest');
    await page.keyboard.press('PageUp');
    await waitShown(page, '.tp-rh-when', '15-Oct-2026  ·  2 of 3');
    await page.keyboard.press('PageUp');
    await waitShown(page, '.tp-rh-when', '12-Oct-2026  ·  3 of 3');
    await page.keyboard.press('PageUp');
    await toast(page, 'That was the first one in the list');
    const before = await stock();
    await page.keyboard.press('Alt+d');
    await page.waitForSelector('.tp-modal.tp-q.tp-danger');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-qtext').textContent), 'Delete Sales INV-0003?');
    await page.keyboard.press('y');
    await rowsBecome(page, [['17-Oct-26', 'Meena', 'INV-0002', 'CASH', '90.00'], ['15-Oct-26', 'Ravi', 'INV-0001', 'CREDIT', '600.00'],
      ['', 'Total', '2 vouchers', '', '690.00']]);
    assert.equal(await stock(), before + 5, 'its five strips back on the shelf');
    await page.keyboard.press('Enter');
    await waitShown(page, '.tp-rh-when', '17-Oct-2026  ·  1 of 2');
  });

  await t.test('a purchase deleted from its display takes its strips off the shelf', async () => {
    await openOnlyPurchase(page, 'MP-9');
    const before = await stock();
    await page.keyboard.press('Alt+d');
    await page.waitForSelector('.tp-modal.tp-q.tp-danger');
    await page.keyboard.press('y');
    await page.waitForFunction(() => TP.App.top().title === 'Purchase Vouchers');
    assert.equal(await stock(), before - 10);
    assert.equal(await page.evaluate(() => API.request('/purchases?limit=10').then((a) => a.purchases.length)), 0);
  });

  await t.test('Alt+A with a bill on the counter asks first, and No leaves both; a delete from the alteration clears the counter', async () => {
    await page.evaluate(() => { Bill.state.lines.push({ productName: 'Typed Tab', qty: 1, price: 10 }); Bill.changed(); });
    await toGateway(page);
    await page.keyboard.press('l');
    await page.waitForFunction(() => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.cells[0]?.textContent === 'Oct 2026');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    await page.keyboard.press('Enter');
    await waitShown(page, '.tp-rh-title', 'Sales  No. INV-0002');
    await page.keyboard.press('Alt+a');
    await page.waitForSelector('.tp-modal.tp-q');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-qtext').textContent), 'A bill is on the counter, not saved — set it aside and alter this one?');
    await page.keyboard.press('n');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await shown(page, '.tp-rh-title'), 'Sales  No. INV-0002');
    assert.deepEqual(await page.evaluate(() => [Bill.state.lines.map((l) => l.productName), Bill.editing()]), [['Typed Tab'], '']);

    await page.evaluate(() => Bill.clear());
    await page.keyboard.press('Alt+a');
    await page.waitForFunction(() => TP.App.top().title === 'Accounting Voucher Alteration');
    const before = await stock();
    await page.keyboard.press('Alt+d');
    await page.waitForSelector('.tp-modal.tp-q.tp-danger');
    await page.keyboard.press('y');
    await page.waitForFunction(() => TP.App.top().title === 'Sales Vouchers');
    assert.deepEqual(await page.evaluate(() => [Bill.state.lines.length, Bill.editing()]), [0, '']);
    // The shelf was written by the purchase's delete since this counter last wrote it: its three strips still go back.
    assert.equal(await stock(), before + 3);
  });

  await t.test('a purchase altered from its display by Alt+A keeps a supplier carded elsewhere since; 10 strips made 12 files 240.00 and puts two on the shelf', async () => {
    await page.evaluate(async (day) => {
      await API.request('/vendors', { method: 'POST', body: { name: 'Kiran Pharma', type: 'supplier' } });
      const med = (await API.medicines()).find((m) => m.name === 'Dolo 650');
      await API.request('/purchases', { method: 'POST', body: { vendorName: 'Kiran Pharma', billNo: 'KP-10', billDate: day, grandTotal: 200,
        paymentMethod: 'credit', payments: [], stockApplied: true,
        items: [{ productId: med._id, productName: 'Dolo 650', batchNo: 'D1', expiryDate: '12/29', qty: 10, unitPrice: 20, total: 200, unit: 'Strip' }] } });
    }, at('2026-10-20'));
    await openOnlyPurchase(page, 'KP-10');
    const before = await stock();
    await page.keyboard.press('Alt+a');
    // The supplier, carded on another computer a moment ago, is held in the party box once the lists have landed.
    await page.waitForFunction(() => { const s = TP.App.top(); return s.title === 'Accounting Voucher Alteration' && s.card?.name === 'Kiran Pharma' && s.itemRows.length > 0; });
    const qty = '.tp-vch-screen:not([hidden]) .tp-pgrid tbody:not(.tp-tax) tr:nth-child(1) .tp-qty';
    for (let i = 0; i < 8 && !(await page.evaluate((q) => document.activeElement?.matches(q), qty)); i += 1) {
      const was = await page.evaluateHandle(() => document.activeElement);
      await page.keyboard.press('Enter');
      await page.waitForFunction((w) => document.activeElement !== w, was);
    }
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.type('12');
    await page.keyboard.press('Control+a');
    await toast(page, 'Purchase PUR-0002 altered · 240.00');
    const filed = await page.evaluate(async () => (await API.request('/purchases?limit=10')).purchases.map((p) => [p.billNo, p.grandTotal, p.items.map((i) => i.qty)]));
    assert.deepEqual(filed, [['KP-10', 240, [12]]]);
    assert.equal(await stock(), before + 2);
  });
});
