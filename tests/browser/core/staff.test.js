// Staff and what they may open, in the shipped page against the real service:
// the owner adds somebody, sets their access and removes them; a member of
// staff with only billing sees only that and is refused the Staff screen.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, signInAsStaff, nextPhone } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

const railText = (page) => page.$$eval('#nav > .nav, #nav > .subs:not([hidden]) > .sub',
  (els) => els.map((el) => (el.classList.contains('sub') ? '  ' : '') + el.querySelector('.lbl').textContent));
const toastSaying = (page, words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent === w), words);

describe('staff', () => {
  it('the owner adds somebody with the country code, sets their access and removes them', async () => {
    const page = await openCounterPage(b);
    await signUp(b, page, { shop: 'Staff Medicals', phone: nextPhone() });
    await page.evaluate(() => show('staff'));
    await page.waitForSelector('#view-staff [data-empty]');
    assert.match(await page.textContent('#view-staff [data-empty]'), /^Nobody yet\./);

    await page.click('#view-staff [data-add]');
    await page.fill('.modal [data-k="name"]', '  Meena ');
    await page.fill('.modal [data-k="phone"]', '98765 4321');
    await page.fill('.modal [data-k="password"]', 'pass1');
    await page.click('.modal [data-yes]');
    assert.equal(await page.textContent('.modal [data-say]'), 'A 10-digit phone number is needed.');
    await page.fill('.modal [data-k="phone"]', '+91 98765 43210');
    await page.selectOption('.modal [data-k="role"]', 'salesman');
    await page.click('.modal [data-yes]');
    await toastSaying(page, 'Meena can now sign in');
    const filed = (await page.evaluate(() => API.request('/staff'))).staff[0];
    assert.deepEqual([filed.name, filed.phone, filed.role, filed.permissions, filed.commission],
      ['Meena', '9876543210', 'salesman', ['billing', 'orders', 'quotations', 'parties', 'items'], 0]);
    await page.waitForSelector('#view-staff tr[data-id]');
    assert.deepEqual(await page.$$eval('#view-staff tr[data-id] td', (tds) => tds.slice(0, 4).map((t) => t.textContent)),
      ['Meena', '9876543210', 'salesman', '5']);

    // Every box unticked: the owner is told plainly.
    await page.click('#view-staff [data-access]');
    assert.equal(await page.textContent('.modal h3'), 'What Meena can open');
    assert.deepEqual(await page.$$eval('.modal legend', (ls) => ls.map((l) => l.textContent)),
      ['At the counter', 'Changing a saved bill', 'Stock', 'People', 'Money', 'The office']);
    for (const box of await page.$$('.modal [data-key]:checked')) await box.uncheck();
    await page.click('.modal [data-yes]');
    await toastSaying(page, 'Meena can sign in but open nothing yet');
    assert.deepEqual((await page.evaluate(() => API.request('/staff'))).staff[0].permissions, []);
    await page.waitForSelector('#view-staff .st-none');

    await page.click('#view-staff [data-remove]');
    await page.click('.modal [data-yes]');
    await toastSaying(page, 'Meena removed');
    assert.deepEqual((await page.evaluate(() => API.request('/staff'))).staff, []);
    await page.close();
  });

  it('staff with only billing see Dashboard and Billing, and the Staff screen is refused three times over', async () => {
    const ownerPhone = nextPhone();
    const page = await openCounterPage(b);
    await signUp(b, page, { shop: 'Staff Medicals', phone: ownerPhone });
    await signInAsStaff(page, { ownerPhone, phone: nextPhone(), permissions: ['billing'] });
    await page.waitForSelector('#nav .nav');
    await page.click('#nav [data-grp="billing"]');
    assert.deepEqual(await railText(page), ['Dashboard', 'Billing', '  New bill', '  Quick bill']);

    await page.evaluate(() => show('staff'));
    await toastSaying(page, 'Ask the owner to give you access to staff and their access.');
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('#main > .view')].find((v) => !v.hidden).id), 'view-home');
    // Drawn anyway, the screen refuses.
    const drawn = await page.evaluate(async () => {
      const el = document.createElement('div');
      await StaffScreen.draw(el);
      return el.textContent;
    });
    assert.equal(drawn, 'STAFFOnly the owner can set who works here.');
    assert.equal(await page.evaluate(() => Perms.denied(['items_edit', 'purchase'])),
      'Ask the owner to give you access to adding or editing a medicine and purchase entry.');
    assert.equal(await page.evaluate(() => Perms.denied([])), 'Ask the owner to give you access to this.');
    // The server is what refuses.
    assert.equal(await page.evaluate(() => API.request('/staff', { method: 'POST', body: { name: 'X', phone: '9000000000', password: 'pass1' } })
      .catch((e) => e.message)), 'Ask the owner to give you access to staff and their access.');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});
