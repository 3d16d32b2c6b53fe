// Two businesses under one sign-in, in the shipped page against the real
// service: a business created and opened starts with this counter's way of
// working and its own identity, the first business comes back exactly as it
// was left, bills stay in the business they were filed in, a switch the
// service never heard moves nothing here, and work saved while the line was
// down is filed in the business it was made in.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');
const { shelfIds } = require('../../lib/shelf');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

const phone = String(9500000000 + process.pid % 100000 * 10);

// What this computer holds of a business, beside the sign-in and the machine.
const held = (page) => page.evaluate(() => {
  const s = JSON.parse(localStorage.getItem('ph_settings') || '{}');
  return {
    paper: s.paper, upiId: s.upiId, bankName: s.bankName, bankAccount: s.bankAccount, shopName: s.shopName, gstin: s.gstin,
    series: localStorage.getItem('ph_series_last'), draft: localStorage.getItem('ph_purchase_draft'),
  };
});
const everything = (page) => page.evaluate(() => Object.fromEntries(
  Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)])));
// A bill of one general item of the business the page stands in.
const sundries = async (page) => (await shelfIds(page, ['Sundries'])).Sundries;
const billOf = (who, id) => ({ customerName: who, grandTotal: 10,
  items: [{ productId: id, productName: 'Sundries', qty: 1, price: 10, total: 10 }] });
const billsOnServer = (page) => page.evaluate(async () => (await API.request('/invoices')).invoices.map((x) => x.customerName));

async function restarted(page, act) {
  const loaded = page.waitForEvent('load');
  await act();
  await loaded;
  await page.waitForSelector('#shell:not([hidden])');
  await page.waitForFunction(() => Companies.all().length >= 2);
}

describe('several businesses', () => {
  it('keep their own settings, identity and bills, and work saved offline lands in its own business', async () => {
    const page = await openCounterPage(b);
    await signUp(b, page, { shop: 'Asha Medicals', phone });
    assert.equal(await page.$('#titlebar .tb-co'), null, 'one business: no title-bar button');
    assert.equal(await page.evaluate(() => Companies.dataKey('ph_settings')), 'ph_settings');
    const inAOf = await sundries(page);
    await page.evaluate(async (body) => {
      Settings.set('paper', 'a5');
      Settings.set('upiId', 'asha@okbank');
      Settings.set('bankName', 'State Bank');
      Settings.set('bankAccount', '001122');
      localStorage.setItem('ph_series_last', 'WS');
      localStorage.setItem('ph_purchase_draft', JSON.stringify({ supplier: 'Kedia', lines: [{ name: 'Dolo', qty: 10 }] }));
      await API.request('/invoices', { method: 'POST', body });
      await Settings.pullProfile();   // the letterhead the account holds, as every start reads it
    }, billOf('filed in A', inAOf));
    const inA = await held(page);
    const aId = await page.evaluate(() => Companies.load(true).then(() => Companies.active()._id));

    // Created from the form, and opened.
    await page.evaluate(() => { Companies.create(); });
    await page.waitForSelector('.modal [data-k="name"]');
    assert.equal(await page.textContent('.modal h3'), 'Company Creation');
    await page.fill('.modal [data-k="gstin"]', '27abcde1234f1z5');
    await page.click('.modal [data-yes]');
    assert.equal(await page.textContent('.modal [data-say]'), 'The business needs a name.');
    await page.fill('.modal [data-k="name"]', 'Shree Pharma');
    await page.fill('.modal [data-k="prefix"]', 'shr');
    await page.click('.modal [data-yes]');
    await page.waitForFunction(() => document.querySelector('.modal h3') && document.querySelector('.modal h3').textContent === 'Shree Pharma is ready');
    await restarted(page, () => page.click('.modal [data-yes]'));

    assert.equal(await page.evaluate(() => Companies.activeName()), 'Shree Pharma');
    const inB = await held(page);
    assert.deepEqual(inB, { paper: 'a5', upiId: undefined, bankName: undefined, bankAccount: undefined,
      shopName: 'Shree Pharma', gstin: '27ABCDE1234F1Z5', series: null, draft: null },
    'the counter\'s paper carried, none of A\'s identity, UPI or bank');
    assert.equal(await page.evaluate(() => Settings.get('upiId')), '', 'no UPI of A on B\'s bills');
    await page.waitForSelector('#titlebar .tb-co');
    assert.match(await page.textContent('#titlebar .tb-co'), /Business\s+Shree Pharma\s+2/);
    assert.deepEqual(await billsOnServer(page), []);
    const inBOf = await sundries(page);
    await page.evaluate((body) => API.request('/invoices', { method: 'POST', body }), billOf('filed in B', inBOf));
    const bNumber = (await page.evaluate(() => API.request('/invoices'))).invoices[0].invoiceId;
    assert.equal(bNumber, 'SHR0001');

    // Back to A from the picker: exactly as it was left.
    await page.click('#titlebar .tb-co');
    await page.waitForSelector('.modal [data-find]');
    assert.equal(await page.textContent('.modal [data-count]'), '2 businesses');
    await page.fill('.modal [data-find]', 'asha');
    assert.deepEqual(await page.$$eval('.modal .co-name', (els) => els.map((e) => e.textContent)), ['Asha Medicals first']);
    await restarted(page, () => page.keyboard.press('Enter'));
    assert.equal(await page.evaluate(() => Companies.active()._id), aId);
    assert.deepEqual(await held(page), inA);
    assert.deepEqual(await billsOnServer(page), ['filed in A'], 'a bill filed in B is not in A\'s list');

    // The line is down: a switch the service never heard leaves this computer as it was.
    const bId = await page.evaluate(() => Companies.all().find((c) => c.name === 'Shree Pharma')._id);
    const before = await everything(page);
    await b.svc.kill();
    const failed = await page.evaluate((id) => Companies.switchTo(id, { quiet: true }), bId);
    assert.deepEqual(failed, { ok: false, why: 'No connection — a business can only be switched with the internet on.' });
    assert.deepEqual(await everything(page), before);

    // Two bills saved while the line is down name the business they were made
    // in: the switch no longer waits for them, and they are filed in A.
    const queued = await page.evaluate(async (bodies) => {
      for (const body of bodies) await API.request('/invoices', { method: 'POST', body });
      return (await Outbox.recount()).count;
    }, [billOf('offline 1', inAOf), billOf('offline 2', inAOf)]);
    assert.equal(queued, 2);
    await b.svc.restart();
    await restarted(page, () => page.evaluate((id) => { Companies.switchTo(id, { quiet: true }); }, bId));
    assert.equal(await page.evaluate(() => Companies.activeName()), 'Shree Pharma');
    await page.waitForFunction(async () => {
      if (!Outbox.busy) await Outbox.flush();
      return (await Outbox.recount()).all === 0;
    }, null, { polling: 250 });
    assert.deepEqual(await billsOnServer(page), ['filed in B']);
    const inFirst = await page.evaluate(async (id) => (await API.request('/invoices', { heldIn: id })).invoices.map((x) => x.customerName).sort(), aId);
    assert.deepEqual(inFirst, ['filed in A', 'offline 1', 'offline 2']);
    await page.close();
  });
});
