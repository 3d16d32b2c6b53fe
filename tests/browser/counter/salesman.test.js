// Who made a bill, on a shop with staff: Ravi bills on his own computer; the
// owner's counter, with Sunita picked in its Salesman box, opens saved bills
// from the Sale report and saves them. Each keeps the salesman it was filed
// with unless the box is changed on purpose, and the box is Sunita's again
// once the correction is saved or thrown away. Read back from the service.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, openCounterPage, direct, nextPhone, saveByKeys, staffSignIn } = require('../../lib/counter');
const { toCounter } = require('../../lib/shelf');

let b;
let owner;
let ravis;
let server;
const staff = {};

before(async () => {
  b = await startBrowser();
  const phone = nextPhone();
  owner = await openSignedUp(b, { shop: 'Salesman Medicals', phone });
  server = direct(b, await owner.evaluate(() => API.tokens.access()));
  await server('POST', '/products', { name: 'Dolo 650', sellingPrice: 30, mrp: 30, gstType: 'na', unit: 'Strip', quantity: 40,
    extra: { app: 'pharmacy', batches: [{ batchNo: 'DL1', expiryDate: '12/29', stock: 40, mrp: 30 }] } });
  for (const name of ['Ravi', 'Sunita']) {
    staff[name] = { phone: nextPhone() };
    staff[name].id = (await server('POST', '/staff', { name, phone: staff[name].phone, password: 'pass1', role: 'biller',
      permissions: ['billing', 'invoices', 'items'], commission: 2 })).staff._id;
  }
  // Ravi signs in on a computer of his own.
  ravis = await openCounterPage(b, { context: await b.newProfile() });
  await staffSignIn(ravis, { ownerPhone: phone, phone: staff.Ravi.phone });
  for (const page of [owner, ravis]) await toCounter(page);
});
after(async () => { if (b) await b.close(); });

const bills = async () => (await server('GET', '/invoices')).invoices;
const filed = async (bill) => (await server('GET', '/invoices/' + bill._id)).invoice;
const sell = async (page) => {
  await page.keyboard.type('dolo*1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
  return saveByKeys(page, bills);
};
const boxSays = (page) => page.$eval('#staffPick', (s) => s.selectedOptions[0].textContent);
const boxShows = (page, name) => page.waitForFunction((n) => {
  const s = document.querySelector('#staffPick');
  return !!s && s.selectedOptions[0].textContent === n;
}, name);

// Opened from the Sale report's Edit, as a chemist opens a saved bill.
async function correct(bill) {
  await owner.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
  const row = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${bill.invoiceId}"))`;
  await owner.waitForSelector(row);
  await owner.click(`${row} [data-rb="edit"]`);
  await owner.waitForFunction((id) => Bill.state.editing === id && Bill.state.lines.length === 1, bill._id);
}
const backToCounter = async () => {
  await owner.evaluate(() => show('billing'));
  await owner.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
};

it('a correction keeps who made the bill; only a change in the box moves it, and the box is put back', async () => {
  const own = await sell(owner);
  assert.equal(own.staffName, undefined, "the owner's own bill names nobody");
  const ravis1 = await sell(ravis);
  assert.equal(ravis1.staffName, 'Ravi');

  await backToCounter();
  await owner.selectOption('#staffPick', staff.Sunita.id);
  assert.equal(await owner.evaluate(() => Bill.state.staffName), 'Sunita');

  const CASES = [
    // [what, the bill, the box as it opens, the box changed on purpose to, filed as]
    ["the owner's own bill saved unchanged", own, '—', null, undefined],
    ["Ravi's bill saved unchanged", ravis1, 'Ravi', null, 'Ravi'],
    ["the owner's own bill given to Ravi on purpose", own, '—', 'Ravi', 'Ravi'],
    ["Ravi's bill taken off him on purpose", ravis1, 'Ravi', '—', ''],
  ];
  for (const [what, bill, opens, change, files] of CASES) {
    await correct(bill);
    await backToCounter();
    await boxShows(owner, opens);
    if (change) await owner.selectOption('#staffPick', { label: change });
    await owner.keyboard.press('F9');
    await owner.waitForFunction(() => !Bill.state.editing);
    assert.equal((await filed(bill)).staffName, files, what);
    await backToCounter();
    assert.equal(await boxSays(owner), 'Sunita', what + ': the box is put back');
  }

  // A correction thrown away (a fresh bill, Ctrl+N, and Yes) puts the box back too.
  await correct(ravis1);
  await backToCounter();
  await boxShows(owner, '—');
  await owner.keyboard.press('Control+n');
  await owner.waitForSelector('.modal [data-yes]');
  await owner.click('.modal [data-yes]');
  await owner.waitForFunction(() => !Bill.state.editing);
  await boxShows(owner, 'Sunita');

  // The owner's next new bill is Sunita's, as the box says.
  const next = await sell(owner);
  assert.equal(next.staffName, 'Sunita');
  assert.equal(next.staffId, staff.Sunita.id);
  assert.deepEqual([...owner.problems, ...ravis.problems], []);
});
