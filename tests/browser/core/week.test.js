// A shop's week with two businesses under one sign-in: two counters (the
// owner's, and a staff member's in another browser profile) lose the line and
// save bills; meanwhile the owner moves the login to the second business from
// the phone (plain HTTP). When the line is back every bill is filed in the
// business it was made in, once, under the person who made it, with its stock;
// the staff counter files its next bill where it was made and follows the move
// when asked. Read back from the service.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, openSignedUp, direct, nextPhone, staffSignIn } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

const medicine = (name, stock, mrp) => ({ name, unit: 'Strip', mrp, sellingPrice: mrp, quantity: stock,
  extra: { app: 'pharmacy', batches: [{ batchNo: name.slice(0, 2).toUpperCase() + '1', expiryDate: '12/29', stock, mrp, cost: mrp / 2 }] } });

// Bills rung up on a counter and saved; the answers.
const sell = (page, bills) => page.evaluate(async (list) => {
  const out = [];
  for (const lines of list) {
    Bill.clear();
    for (const [m, q] of lines) Bill.add(m, { qty: q });
    out.push(await Bill.save());
  }
  Bill.clear();
  return out;
}, bills);
// Everything waiting on a counter sent.
const drain = (page) => page.waitForFunction(async () => {
  if (!Outbox.busy) await Outbox.flush();
  return (await Outbox.recount()).all === 0;
}, null, { polling: 250, timeout: 20000 });

it('bills saved offline land in the business and under the person they were made by, numbered without gaps', async () => {
  const phone = nextPhone(), ravisPhone = nextPhone();
  const owner = await openSignedUp(b, { shop: 'Week Medicals', phone });
  const login = await (await fetch(b.svc.origin + '/api/auth/login', { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify({ phone, password: 'secret1' }) })).json();
  const ownersPhone = direct(b, login.accessToken);
  const dolo = (await ownersPhone('POST', '/products', medicine('Dolo 650', 20, 30))).product;
  const cetzine = (await ownersPhone('POST', '/products', medicine('Cetzine', 10, 19))).product;
  const second = (await ownersPhone('POST', '/companies', { name: 'Week Two', prefix: 'WKT' })).company;
  const first = (await ownersPhone('GET', '/companies')).companies.find((c) => c.isPrimary);
  const ravi = (await ownersPhone('POST', '/staff', { name: 'Ravi', phone: ravisPhone, password: 'pass1', role: 'biller',
    permissions: ['billing', 'invoices', 'items'], commission: 2 })).staff;

  // The second counter: Ravi signs in on a computer of his own.
  const counter = await openCounterPage(b, { context: await b.newProfile() });
  await staffSignIn(counter, { ownerPhone: phone, phone: ravisPhone });
  assert.equal(await counter.evaluate(() => API.user.get().name), 'Ravi', 'the staff sign-in answers its own person');
  for (const page of [owner, counter]) {
    await page.evaluate(() => Companies.load(true));
    await page.waitForFunction(() => Companies.activeName() === 'Week Medicals');
    await page.evaluate(() => Bill.peekNo());   // the next number is known before the line goes
  }

  // Both counters lose the line and sell: two bills each.
  for (const page of [owner, counter]) await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
  const kept = [...await sell(owner, [[[dolo, 2]], [[cetzine, 1]]]), ...await sell(counter, [[[dolo, 2]], [[cetzine, 2]]])];
  assert.deepEqual(kept.map((x) => !!x.queued), [true, true, true, true]);

  // Meanwhile the owner moves the login to the second business from the phone.
  assert.equal((await ownersPhone('POST', `/companies/${second._id}/activate`, {})).activeCompany, second._id);

  // The line is back: everything goes up, into the first business.
  for (const page of [owner, counter]) { await page.unroute('**/api/**'); await drain(page); }

  // Ravi's counter still stands in the first business: its next bill is filed
  // there at once, with its number, and once the counter is clear it asks to
  // move to the second.
  const moved = await counter.evaluate(async (m) => {
    Bill.clear(); Bill.add(m, { qty: 1 });
    const r = await Bill.save();
    Bill.clear();
    return r;
  }, dolo);
  assert.equal(moved.queued, undefined);
  assert.equal(moved.invoice.invoiceId, 'INV-0005');
  assert.equal(moved.moved, 'This shop is now working in Week Two — it was changed on another computer or the phone. This counter moves to it.');
  await counter.waitForSelector('.modal [data-yes]');
  assert.equal(await counter.textContent('.modal h3'), 'This shop is now working in Week Two');
  const reload = counter.waitForEvent('load');
  await counter.click('.modal [data-yes]');
  await reload;
  await counter.waitForSelector('#shell:not([hidden])');
  await counter.waitForFunction(() => Companies.activeName() === 'Week Two');
  await counter.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('This shop is now working in Week Two')));
  assert.match(await counter.textContent('#titlebar .tb-co'), /Week Two/);
  await drain(counter);
  assert.equal(await counter.evaluate(async () => { await Bill.peekNo(); return Bill.state.billNo; }), 'WKT0001', 'the bill numbers follow');

  // Read back from the service, business by business.
  assert.deepEqual((await ownersPhone('GET', '/invoices')).invoices, [], 'nothing landed in the business switched to');
  await ownersPhone('POST', `/companies/${first._id}/activate`, {});
  const bills = (await ownersPhone('GET', '/invoices')).invoices.reverse();
  assert.deepEqual(bills.map((x) => x.invoiceId), ['INV-0001', 'INV-0002', 'INV-0003', 'INV-0004', 'INV-0005'], 'no gap, no repeat');
  assert.equal(new Set(bills.map((x) => x.clientRef)).size, 5, 'each filed once');
  assert.deepEqual(bills.map((x) => x.staffName || ''), ['', '', 'Ravi', 'Ravi', 'Ravi']);
  assert.ok(bills.slice(2).every((x) => x.staffId === ravi._id));
  const stock = async (m) => (await ownersPhone('GET', '/products/' + m._id)).product.quantity;
  assert.deepEqual([await stock(dolo), await stock(cetzine)], [15, 7]);
  const takings = bills.reduce((s, x) => s + x.grandTotal, 0);
  assert.equal(Math.round(takings * 100) / 100, 30 * 5 + 19 * 3);

  // Bills held in two tabs (Ctrl+Shift+N): a switch and a sign-out each ask about both.
  await owner.evaluate(([d, c]) => {
    Bill.forget();
    Bill.add(d, { qty: 1 });
    Bill.openTab();
    Bill.add(d, { qty: 1 });
    Bill.add(c, { qty: 1 });
  }, [dolo, cetzine]);
  const asked = async () => {
    await owner.waitForSelector('.modal [data-no]');
    const words = [await owner.textContent('.modal h3'), await owner.textContent('.modal .sub')];
    await owner.click('.modal [data-no]');
    return words;
  };
  const switching = owner.evaluate((id) => Companies.switchTo(id, { quiet: true }), second._id);
  assert.deepEqual(await asked(), ['Bills are on the counter',
    '2 bills with 3 lines in all, held tabs included, not saved. They belong to this business and are left behind by a switch. Switch anyway?']);
  assert.deepEqual(await switching, { ok: false, why: 'The bills on the counter were kept.' });
  await owner.click('#signOut');
  assert.deepEqual(await asked(), ['Bills are on the counter',
    '2 bills with 3 lines in all, held tabs included, not saved. They belong to this business and go with the sign-out. Sign out anyway?']);
  assert.equal(await owner.isVisible('#shell'), true, 'still signed in, both bills kept');
  assert.deepEqual(await owner.evaluate(() => Bill.unsaved().lines), 3);
  assert.deepEqual([...owner.problems, ...counter.problems], []);
});
