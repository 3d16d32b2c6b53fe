// A customer's money in the keyboard look reads as the service works it, by
// keys alone against the real service: the outstandings give each customer
// his standing's balance when his receipt was sent against another's bill, and
// a collected bill altered below what was received shows the received part and
// says where the rest went.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toast } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, barTo, menu } = require('../../lib/look-reports');

const OWNER = { shop: 'Standing Medicals', name: 'Sunita', phone: '9830000931', password: 'secret1' };
const RAVI = { name: 'Ravi', phone: '9811100002' };
const MOHAN = { name: 'Mohan', phone: '9811100003' };
const screen = '.tp-vch-screen:not([hidden])';

const server = (page, method, path, body) => page.evaluate(([m, p, b]) => API.request(p, { method: m, body: b }), [method, path, body]);
const standingOf = async (page, p) => (await server(page, 'GET', `/parties/standing?kind=customer&name=${p.name}&phone=${p.phone}`)).standing;
const shown = (page, amount) => page.evaluate((a) => TP.money(a), amount);
// The Receivables, once drawn, as {name: cells}.
async function receivables(page) {
  await waitText(page, '.tp-rh-title', '^Outstandings — Receivables$');
  await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
  return Object.fromEntries((await gridRows(page)).map((r) => [r.cells[0], r.cells.slice(1)]));
}
async function toGateway(page) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) {
    await page.keyboard.press('Escape');
    if (await page.evaluate(() => !!document.querySelector('.tp-modal.tp-q'))) await page.keyboard.press('y');
  }
}

test('a customer\'s money in the look is his standing', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  // Ravi's ₹988 on credit with ₹280 received on it; Mohan's ₹494; then a
  // receipt of Ravi's sent against Mohan's bill, which is Ravi's money still.
  const bills = await page.evaluate(async ([ravi, mohan]) => {
    const post = async (p, body) => API.request(p, { method: 'POST', body });
    const shelcal = (await post('/products', { name: 'Shelcal 500', sellingPrice: 247, mrp: 247, purchasePrice: 150, gstType: 'include',
      gstRate: '12%', unit: 'Strip', quantity: 20 })).product;
    const bill = async (who, qty) => (await post('/invoices', { customerName: who.name, customerPhone: who.phone, paymentMethod: 'credit',
      grandTotal: 247 * qty, items: [{ productId: shelcal._id, productName: 'Shelcal 500', qty, price: 247, total: 247 * qty,
        gstType: 'include', gstRate: 12, unit: 'Strip' }] })).invoice;
    const mohanBill = await bill(mohan, 2);
    const raviBill = await bill(ravi, 4);
    const receipt = (amount, on) => post('/payments', { direction: 'received', partyKind: 'customer', partyName: ravi.name, amount,
      method: 'cash', allocations: [{ kind: 'invoice', bill: on._id, amount }] });
    await receipt(280, raviBill);
    await receipt(120, mohanBill);
    const read = async (x) => (await API.request('/invoices/' + x._id)).invoice;
    return { ravi: await read(raviBill), mohan: await read(mohanBill) };
  }, [RAVI, MOHAN]);
  assert.deepEqual([bills.ravi.creditPaid, bills.mohan.creditPaid], [280, 0], 'the receipt of Ravi\'s is set on his own bill alone');
  await page.reload();
  await page.waitForSelector('#shell:not([hidden])');
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('Receivables: each customer\'s Pending is his standing\'s balance, the money held for him On Account', async () => {
    await menu(page, ['d', 's', 'r']);
    const rows = await receivables(page);
    const ravi = await standingOf(page, RAVI);
    const mohan = await standingOf(page, MOHAN);
    // What Ravi's bill alone asks is not what he owes: the receipt on account comes off.
    assert.notEqual(ravi.balance, ravi.billsDue);
    assert.deepEqual([rows.Ravi[0], rows.Ravi[5]], [await shown(page, ravi.balance), await shown(page, ravi.advance)]);
    assert.equal(rows.Mohan[0], await shown(page, mohan.balance));
    // Ravi's bills: the bill as it stands, the receipt on account against it, his balance the total.
    await barTo(page, 'Ravi');
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', '^Ravi$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    assert.deepEqual((await gridRows(page)).map((r) => [r.cells[1], r.cells[3]]), [
      [bills.ravi.invoiceId, await shown(page, ravi.billsDue)],
      ['Received on account', await shown(page, -ravi.advance)],
      ['Total', await shown(page, ravi.balance)],
    ]);
    await toGateway(page);
  });

  await t.test('a collected bill altered: the received part and the udhaar, then below it, the money held named', async () => {
    // The Day Book of today, the bar on Ravi's bill, Alt+A.
    await page.keyboard.press('k');
    await waitText(page, '.tp-rh-title', '^Day Book$');
    await page.waitForFunction((no) => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
      .some((tr) => tr.textContent.includes(no)), bills.ravi.invoiceId);
    await page.keyboard.press('Home');
    while (!(await page.evaluate((no) => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.textContent.includes(no), bills.ravi.invoiceId))) {
      await page.keyboard.press('ArrowDown');
    }
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', `^Sales  No. ${bills.ravi.invoiceId}$`);
    await page.keyboard.press('Alt+a');
    await page.waitForFunction(() => TP.App.top().title === 'Accounting Voucher Alteration' && TP.App.top().saleBox);
    const received = page.locator(`${screen} .tp-frow`, { hasText: /^Received/ }).locator('.tp-fshown');
    const note = (words) => page.locator(`${screen} .tp-fnote`).filter({ hasText: new RegExp(`^${words}$`) }).waitFor();
    await note('Udhaar ' + await shown(page, bills.ravi.grandTotal - bills.ravi.creditPaid));
    assert.equal(await received.textContent(), await shown(page, bills.ravi.creditPaid));
    // Four strips down to one: below what was received.
    await page.locator(`${screen} .tp-vgrid tbody tr:first-child .tp-q`).click();
    await caretIn(page, `${screen} .tp-vgrid tbody tr:first-child .tp-q`);
    await page.keyboard.type('1');
    const total = 247;
    const over = bills.ravi.creditPaid - total;
    await note(`${await shown(page, over)} received past the bill — held for Ravi as an advance`);
    const before = await standingOf(page, RAVI);
    await page.keyboard.press('Control+a');
    const money = await page.evaluate((a) => Money.money(a), over);
    await toast(page, `Sales No. ${bills.ravi.invoiceId} altered · ${await shown(page, total)} · ${money} held for Ravi as an advance`);
    const after = await standingOf(page, RAVI);
    assert.equal(Math.round((after.advance - before.advance) * 100), Math.round(over * 100), 'the service holds it for him');
  });

  await t.test('after the alteration the Receivables still give Ravi his standing\'s balance', async () => {
    await toGateway(page);
    await menu(page, ['d', 's', 'r']);
    const ravi = await standingOf(page, RAVI);
    await page.waitForFunction((want) => {
      const row = [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')].find((tr) => tr.cells[0].textContent === 'Ravi');
      return !!row && row.cells[1].textContent === want;
    }, await shown(page, ravi.balance));
  });
});
