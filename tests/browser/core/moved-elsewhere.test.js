// A staff counter while the owner moves the shop to another business from his
// own computer (another signed-in profile): the check that finds the move never
// takes the cashier's keys nor closes a saved bill's paper, the question waits
// for a clear counter with No under Enter, and a bill saved meanwhile is filed
// in its own business with its number on its paper. And a staff login the
// owner switches off hears the service's own sentence and keeps its bill.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, openSignedUp, direct, nextPhone, staffSignIn } = require('../../lib/counter');
const { toCounter, inMonths } = require('../../lib/shelf');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

const medicine = (name, mrp) => ({ name, unit: 'Strip', mrp, sellingPrice: mrp, quantity: 30,
  extra: { app: 'pharmacy', batches: [{ batchNo: name.slice(0, 2).toUpperCase() + '1', expiryDate: inMonths(14), stock: 30, mrp, cost: mrp / 2 }] } });
const said = (page, words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);
const names = (page) => page.evaluate(() => Bill.state.lines.map((l) => l.productName));

// A shop with Dolo and Cetzine, its owner signed in on one computer and a
// member of staff at the counter of another.
async function shopWithStaff(shop) {
  const phone = nextPhone(), staffPhone = nextPhone();
  const owner = await openSignedUp(b, { shop, phone });
  const server = direct(b, await owner.evaluate(() => API.tokens.access()));
  for (const [name, mrp] of [['Dolo 650', 30], ['Cetzine', 19]]) await server('POST', '/products', medicine(name, mrp));
  const ravi = (await server('POST', '/staff', { name: 'Ravi', phone: staffPhone, password: 'pass1', role: 'biller',
    permissions: ['billing', 'invoices', 'items'] })).staff;
  const counter = await openCounterPage(b, { context: await b.newProfile() });
  await staffSignIn(counter, { ownerPhone: phone, phone: staffPhone });
  await toCounter(counter);
  return { owner, server, counter, ravi };
}

// Typed into the item box as a cashier does, the line on the bill.
async function typeLine(page, typed, count) {
  await page.keyboard.type(typed);
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => Bill.state.lines.length === n && document.activeElement.id === 'entry', count);
}
// Enter on the empty item box, Enter on "Accept the bill?": the saved bill's paper, and its number.
async function saveByKeys(page) {
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || ''));
  return (await page.textContent('.bs-studio .bs-name')).split(' ')[1];
}
// The question the counter puts once it is clear: its title and the button under Enter.
async function question(page) {
  await page.waitForSelector('.modal [data-no]');
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.modal'));
  return { title: await page.textContent('.modal h3'), onEnter: await page.evaluate(() => document.activeElement.textContent.trim()) };
}

it('a switch made elsewhere waits for the counter: no keys taken, no paper closed, and a bill saved meanwhile is filed in its own business', async () => {
  const { owner, counter, ravi } = await shopWithStaff('Asha Medicals');
  const first = await owner.evaluate(async () => (await Companies.load(true), Companies.active()._id));
  const second = (await owner.evaluate(() => API.request('/companies', { method: 'POST', body: { name: 'Asha Wellness', prefix: 'AW' } }))).company;
  await counter.evaluate(() => Companies.load(true));
  const billsOfFirst = () => owner.evaluate(async (id) => (await API.request('/invoices', { heldIn: id })).invoices, first);

  // A bill saved before the move: its paper waits for the customer.
  await typeLine(counter, 'dolo*1', 1);
  const before = await saveByKeys(counter);

  // The owner moves the shop from his own computer.
  const ownerMoved = owner.waitForEvent('load');
  await owner.evaluate((id) => { Companies.switchTo(id, { quiet: true }); }, second._id);
  await ownerMoved;

  // The check finds the move with nothing on the counter but the paper: it says so and waits.
  await counter.evaluate(() => { window.stillHere = true; Companies.follow(); });
  await said(counter, 'This shop is now working in Asha Wellness — it was changed on another computer or the phone. This counter offers to move to it once the bill\'s paper is put away.');
  assert.equal(await counter.textContent('.bs-studio .bs-name'), `Bill ${before} saved`, 'the paper stays up');
  assert.equal(await counter.$('.modal-back'), null);
  await counter.keyboard.press('F2');
  assert.deepEqual(await question(counter), { title: 'This shop is now working in Asha Wellness', onEnter: 'No Enter' });
  await counter.keyboard.press('Enter');
  await counter.waitForSelector('.modal-back', { state: 'detached' });
  assert.equal(await counter.evaluate(() => window.stillHere && Companies.activeName()), 'Asha Medicals', 'No: the counter stays');

  // The cashier types through the moment the check fires, however it fires.
  const cases = [
    { check: 'back at the window', fire: () => document.dispatchEvent(new Event('visibilitychange')), leave: 'cleared' },
    { check: 'the look every few minutes', fire: () => { Companies.follow(); }, leave: 'saved' },
  ];
  let savedMeanwhile = '';
  for (const c of cases) {
    await typeLine(counter, 'dolo*1', 1);
    await counter.keyboard.type('cet');
    await counter.evaluate(c.fire);
    await said(counter, 'This shop is now working in Asha Wellness — it was changed on another computer or the phone. The bill on the counter is saved in Asha Medicals, the business it was made in; this counter offers to move once it is saved or cleared.');
    await counter.keyboard.type('zine*1');
    await counter.keyboard.press('Enter');
    await counter.waitForFunction(() => Bill.state.lines.length === 2);
    assert.deepEqual(await names(counter), ['Dolo 650', 'Cetzine'], c.check);
    assert.equal(await counter.$('.modal-back'), null, c.check);
    assert.equal(await counter.evaluate(() => document.activeElement.id), 'entry', c.check);

    if (c.leave === 'cleared') {
      await counter.keyboard.press('Control+n');
      await counter.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
      await counter.keyboard.press('Enter');
      assert.deepEqual(await question(counter), { title: 'This shop is now working in Asha Wellness', onEnter: 'No Enter' }, c.check);
      await counter.keyboard.press('Enter');
      await counter.waitForSelector('.modal-back', { state: 'detached' });
      assert.equal(await counter.evaluate(() => window.stillHere && Companies.activeName()), 'Asha Medicals', c.check);
      continue;
    }

    // Saved: filed in its own business under the number the service gave, on its own paper.
    const no = await saveByKeys(counter);
    savedMeanwhile = no;
    await said(counter, `Bill ${no} saved in Asha Medicals, the business it was made in. This shop is now working in Asha Wellness — this counter offers to move to it once the paper is put away.`);
    const filed = (await billsOfFirst()).find((x) => x.invoiceId === no);
    assert.ok(filed, `${no} is filed in Asha Medicals`);
    assert.deepEqual([filed.items.map((x) => x.productName), filed.staffId], [['Dolo 650', 'Cetzine'], ravi._id]);
    assert.match(await counter.textContent('.bs-studio .bs-page'), /Asha Medicals/);
    assert.doesNotMatch(await counter.textContent('.bs-studio .bs-page'), /Asha Wellness/);
    assert.equal(await counter.evaluate(async () => (await Outbox.recount()).all), 0, 'nothing waits: the line never dropped');
    assert.deepEqual(await owner.evaluate(() => API.request('/invoices').then((a) => a.invoices)), [], 'nothing landed in Asha Wellness');

    // The paper put away, the question; Yes moves the counter.
    await counter.keyboard.press('F2');
    assert.deepEqual(await question(counter), { title: 'This shop is now working in Asha Wellness', onEnter: 'No Enter' });
    const moved = counter.waitForEvent('load');
    await counter.keyboard.press('ArrowRight');
    await counter.keyboard.press('Enter');
    await moved;
    await counter.waitForSelector('#shell:not([hidden])');
    await counter.waitForFunction(() => /Asha Wellness/.test((document.querySelector('#titlebar .tb-co') || {}).textContent || ''));
    assert.equal(await counter.evaluate(() => Companies.activeName()), 'Asha Wellness');
  }
  assert.deepEqual((await billsOfFirst()).map((x) => x.invoiceId).sort(), [before, savedMeanwhile].sort(), 'each bill filed once, the cleared one nowhere');
  assert.deepEqual([...owner.problems, ...counter.problems], []);
});

it('a staff login the owner switches off is told so in the service\'s words, and the counter keeps its bill', async () => {
  const { server, counter, ravi } = await shopWithStaff('Kiran Medicals');
  await typeLine(counter, 'dolo*1', 1);
  await server('PUT', '/staff/' + ravi._id, { isActive: false });
  await counter.keyboard.press('Enter');
  await counter.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
  await counter.keyboard.press('Enter');
  await said(counter, 'This staff login has been switched off by the owner.');
  assert.equal(await counter.$('.modal-back'), null, 'no password box: a password cannot bring it back');
  assert.doesNotMatch(await counter.textContent('body'), /sign-in has run out/);
  assert.deepEqual(await names(counter), ['Dolo 650'], 'the bill stays on the counter');
  assert.deepEqual((await server('GET', '/invoices')).invoices, []);
  assert.deepEqual(counter.problems, []);
});
