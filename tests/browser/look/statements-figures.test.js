// One figure everywhere, on the counter's page against the real service: what
// the ordinary screens say of a month of bills, purchases and money, and what
// the keyboard look's statements say of it, read off both screens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, menu, typeBox } = require('../../lib/look-reports');

const OWNER = { shop: 'Figure Medicals', name: 'Farida', phone: '9830000821', password: 'secret1' };

// "₹12,345.00", "12,345.00 Dr" -> 12345
const figure = (s) => Number(String(s).replace(/[^\d.-]/g, ''));
const kpis = (page, route) => page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
  .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);

// An ordinary screen, opened and read once its figures are in (`ready` is there).
async function ordinary(page, route, label, ready = '.kpi') {
  await page.evaluate((r) => show(r), route);
  await page.waitForSelector(`#view-${route} ${ready}`);
  await page.waitForFunction(([r, l]) => [...document.querySelectorAll(`#view-${r} .kpi span`)].some((s) => s.textContent === l), [route, label]);
  return figure((await kpis(page, route))[label]);
}

test('the look\'s statements and the ordinary screens give one figure', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const days = await page.evaluate(async () => {
    const today = Dates.today();
    const first = today.slice(0, 8) + '01';
    const post = async (p, body) => API.request(p, { method: 'POST', body });
    const bank = (await post('/accounts', { name: 'HDFC', kind: 'bank', openingBalance: 20000, openingDate: first, isDefault: true })).account;
    await post('/accounts', { name: 'Drawer', kind: 'cash', openingBalance: 3000, openingDate: first, isDefault: true });
    // On the shelf: 40 strips at 50, so the month opened with stock.
    const dolo = (await post('/products', { name: 'Dolo 650', quantity: 40, purchasePrice: 50, mrp: 112 })).product;
    const sale = (customerName, paymentMethod, qty) => post('/invoices', { customerName, date: today, paymentMethod,
      grandTotal: 112 * qty, gst: 12 * qty, subtotal: 100 * qty, items: [{ productId: dolo._id, productName: 'Dolo 650', qty, price: 112, total: 112 * qty, costPrice: 50, gstType: 'include', gstRate: 12 }] });
    await sale('Meena', 'credit', 3);
    await sale('Ravi', 'credit', 2);
    await sale('Walk-in', 'cash', 4);
    await sale('Walk-in', 'card', 1);
    await post('/purchases', { vendorName: 'Mehta Pharma', billNo: 'M1', billDate: today, grandTotal: 1120, taxAmount: 120,
      paidAmount: 500, payments: [{ method: 'bank', amount: 500 }] });
    await post('/payments', { direction: 'received', partyKind: 'customer', partyName: 'Meena', amount: 200, method: 'bank', account: bank._id, date: today });
    await post('/expenses', { title: 'Rent', category: 'Rent', amount: 1500, paymentMethod: 'bank', account: bank._id, date: today });
    return { today, first };
  });
  const dmy = (day) => day.split('-').reverse().join('-');
  const want = {
    bank: await ordinary(page, 'accounts', 'In the bank', '.ac-card.ac-bank'),
    owed: await ordinary(page, 'ageing', 'Owed to you', 'tbody tr b'),
    gross: await ordinary(page, 'statements', 'Gross profit'),
  };
  assert.ok(want.bank > 0 && want.owed > 0 && want.gross > 0, JSON.stringify(want));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('Cash/Bank Books: the bank\'s closing is the Cash & bank figure', async () => {
    await menu(page, ['d', 'a', 'c']);
    await waitText(page, '.tp-rh-title', '^Cash/Bank Books$');
    await page.keyboard.press('F2');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
    await typeBox(page, dmy(days.first));
    await typeBox(page, dmy(days.today));
    await page.waitForSelector('.tp-sform', { state: 'detached' });
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const hdfc = (await gridRows(page)).find((r) => r.cells[0] === 'HDFC');
    assert.equal(figure(hdfc.cells[5]), want.bank);
    assert.match(hdfc.cells[5], / Dr$/);
  });

  await t.test('Outstandings: the Grand Total\'s ages are Ageing & MSME\'s owed to you, its Pending that less what is held on account', async () => {
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await menu(page, ['s', 'r']);
    await waitText(page, '.tp-rh-title', '^Outstandings — Receivables$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const total = (await gridRows(page)).find((r) => r.cells[0] === 'Grand Total');
    const [pending, ...ages] = total.cells.slice(1, 6).map(figure);
    const onAccount = figure(total.cells[6]);
    assert.ok(onAccount > 0, 'Meena\'s receipt is on account');
    assert.equal(Math.round(ages.reduce((a, x) => a + x, 0) * 100), Math.round(want.owed * 100));
    assert.equal(Math.round(pending * 100), Math.round((want.owed - onAccount) * 100));
  });

  await t.test('Profit & Loss: the Gross Profit is the ordinary gross profit', async () => {
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await menu(page, ['p']);
    await waitText(page, '.tp-rh-title', '^Profit & Loss A/c$');
    await waitText(page, '.tp-rnote', 'Cost of the goods sold');
    const f = Object.fromEntries((await gridRows(page)).filter((r) => r.cells[0]).map((r) => [r.cells[0], r.cells[1]]));
    assert.ok(figure(f['Opening Stock']) > 0, 'the month opened with stock');
    assert.equal(figure(f['Gross Profit c/o']), want.gross);
  });
});
