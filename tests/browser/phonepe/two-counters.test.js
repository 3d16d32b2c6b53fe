// PhonePe on a shop's two counters, each a signed-in profile of its own with
// its PhonePe window played by a page script, against one real service: a lit
// square whose payment then fails goes back to waiting and the save asks; a
// payment seen first by one counter's window lights the other's square; the
// after-save question never moves a payment off another counter's bill.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, direct, nextPhone, freshBill } = require('../../lib/counter');
const { SHELF, stockShelf, toCounter, shelfIds } = require('../../lib/shelf');

let b;
let counterA;
let counterB;
let shop;

// The host: the PhonePe window's rows handed to the page by `window.ppRows`.
function fakeHost() {
  const listeners = [];
  window.pp = { calls: [] };
  window.ppRows = (payload) => { for (const fn of listeners) fn({ event: 'phonepe-rows', payload }); };
  window.Native = {
    invoke: async (name) => {
      window.pp.calls.push(name);
      return name === 'phonepe_connect' ? 'opened' : name === 'phonepe_session' ? { open: true } : null;
    },
    listen: async (event, fn) => { if (event === 'phonepe-rows') listeners.push(fn); return listeners.length; },
    emit: async () => null,
  };
  window.seenNotices = [];
  new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) {
      if (n.classList && n.classList.contains('toast')) window.seenNotices.push([n.textContent, n.classList.contains('bad')]);
    }
  }).observe(document, { childList: true, subtree: true });
}

const row = (id, paise, more = {}) => ({ id, amount: paise, state: 'COMPLETED', at: new Date().toISOString(), vpa: 'ab.cd@ybl', app: 'PhonePe', ...more });
const feed = (page, rows) => page.evaluate((r) => window.ppRows({ rows: r }), rows);
const notices = (page) => page.evaluate(() => window.seenNotices.splice(0));
const api = async (page) => direct(b, await page.evaluate(() => API.tokens.access()));

async function onCounter(page) {
  await page.evaluate(() => { localStorage.setItem('nv_phonepe_auto', '1'); Settings.set('upiId', 'asha.medicals@okicici'); });
  await toCounter(page);
  await page.waitForFunction(() => window.pp.calls.includes('phonepe_connect'));
}

before(async () => {
  b = await startBrowser();
  counterA = await openCounterPage(b, { init: fakeHost });
  await counterA.waitForSelector('#bootSplash', { state: 'detached' });
  shop = await signUp(b, counterA, { shop: 'Two Counter Medicals', phone: nextPhone() });
  await stockShelf(counterA, SHELF().map((p) => (!p.name.startsWith('Dolo') ? p
    : { ...p, mrp: 1000, extra: { ...p.extra, batches: p.extra.batches.map((x) => ({ ...x, mrp: 1000 })) } })));
  await onCounter(counterA);

  counterB = await openCounterPage(b, { init: fakeHost, context: await b.newProfile() });
  await counterB.waitForSelector('#bootSplash', { state: 'detached' });
  await counterB.waitForSelector('#signin:not([hidden])');
  await counterB.fill('#phone', shop.phone);
  await counterB.fill('#password', shop.password);
  await counterB.click('#signinBtn');
  await counterB.waitForSelector('#shell:not([hidden])');
  await onCounter(counterB);
});
after(async () => { if (b) await b.close(); });

describe('PhonePe on two counters of one shop', () => {
  it('a lit square whose payment then fails goes back to waiting in red, and the save asks before a UPI bill with no payment', async () => {
    const page = counterA;
    await freshBill(page, 151);
    await page.keyboard.press('Alt+q');
    await page.waitForSelector('.qr-box svg');
    await feed(page, [row('FL-1', 15100)]);
    await page.waitForSelector('.modal.qr-paid');
    await feed(page, [row('FL-1', 15100, { state: 'FAILED' })]);
    await page.waitForSelector('.modal:not(.qr-paid) .qr-hint.qr-lost');
    assert.match(await page.textContent('.qr-hint'), /^PhonePe says the ₹151\.00 payment FL-1 did not come through/);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.qr-hint')).color), 'rgb(180, 35, 24)', 'said in red');

    // Waiting again: a new payment of the amount lights it once more.
    await feed(page, [row('FL-2', 15100)]);
    await page.waitForSelector('.modal.qr-paid');
    await feed(page, [row('FL-2', 15100, { state: 'REFUNDED' })]);
    await page.waitForSelector('.modal:not(.qr-paid) .qr-hint.qr-lost');
    assert.match(await page.textContent('.qr-hint'), /^PhonePe says the ₹151\.00 payment FL-2 was refunded/);

    await page.keyboard.press('Escape');
    await page.waitForSelector('.qr-box', { state: 'detached' });
    const filed = (await (await api(page))('GET', '/invoices')).invoices.length;
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.modal h3:text-is("No UPI payment on this bill")');
    await page.click('.modal [data-no]');
    await page.waitForSelector('.modal h3:text-is("No UPI payment on this bill")', { state: 'detached' });
    assert.equal((await (await api(page))('GET', '/invoices')).invoices.length, filed, 'nothing filed');
    assert.equal(await page.evaluate(() => Bill.state.lines.length), 1, 'the bill is still in front');
  });

  it('a payment seen first by one counter\'s window lights the other counter\'s waiting square, announced once on each', async () => {
    await freshBill(counterB, 155);
    await counterB.keyboard.press('Alt+q');
    await counterB.waitForSelector('.qr-box svg');
    await notices(counterA);
    await notices(counterB);
    await feed(counterA, [row('TWO-1', 15500)]);
    await counterB.waitForSelector('.modal.qr-paid');
    assert.match(await counterB.textContent('.modal.qr-paid .qr-hint'), /^Paid · ₹155\.00 ✓ .* TWO-1/);
    // Counter B's own window sends the same row late: nothing is said twice.
    const sync = await counterB.evaluate(() => PhonePe.lastSync());
    await feed(counterB, [row('TWO-1', 15500)]);
    await counterB.waitForFunction((at) => PhonePe.lastSync() > at, sync);
    await counterB.keyboard.press('Escape');
    await counterB.keyboard.press('Control+s');
    await counterB.waitForFunction(() => window.seenNotices.some(([t]) => t === 'PhonePe ₹155.00 put on the bill'));
    const bill = (await (await api(counterB))('GET', '/invoices?limit=1')).invoices[0];
    assert.equal(bill.transactionRef, 'TWO-1');
    for (const page of [counterA, counterB]) {
      const said = (await notices(page)).filter(([t]) => t === 'PhonePe: ₹155.00 received');
      assert.equal(said.length, 1, 'announced once');
    }
  });

  it('the after-save question refuses a payment another counter put on its bill, naming that bill', async () => {
    await feed(counterA, [row('STALE-1', 16000)]);
    await counterB.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'STALE-1' && !t.invoice));
    // Counter B hears nothing for a while; counter A puts the payment on its bill meanwhile.
    await counterB.route(/\/api\/phonepe\/transactions\?.*changedSince/, (route) => route.abort());
    const onA = await api(counterA);
    const { 'Dolo 650 Tablet': dolo } = await shelfIds(onA, ['Dolo 650 Tablet']);
    const billA = (await onA('POST', '/invoices', { customerName: 'Meena', paymentMethod: 'upi', grandTotal: 160,
      items: [{ productId: dolo, productName: 'Dolo 650 Tablet', qty: 1, price: 160, total: 160, unit: 'Strip' }] })).invoice;
    const txn = (await onA('GET', '/phonepe/transactions?days=1')).transactions.find((t) => t.externalId === 'STALE-1');
    assert.equal((await onA('POST', '/phonepe/attach', { txnId: txn._id, invoiceId: billA._id })).transaction.invoice, billA._id);

    await freshBill(counterB, 160);
    await counterB.keyboard.press('F5');
    await counterB.waitForFunction(() => Bill.state.payMethod === 'upi');
    await notices(counterB);
    await counterB.keyboard.press('Control+s');
    await counterB.waitForSelector('.modal h3:text-is("Put this PhonePe payment on the bill?")');
    await counterB.click('.modal [data-yes]');
    const refused = `This PhonePe payment is already on bill ${billA.invoiceId} — it stays there. To move it to another bill, use Settings → PhonePe.`;
    await counterB.waitForFunction((t) => window.seenNotices.some(([x, bad]) => x === t && bad), refused);
    const now = (await onA('GET', '/phonepe/transactions?days=1')).transactions.find((t) => t.externalId === 'STALE-1');
    assert.equal(now.invoice, billA._id, 'still on counter A\'s bill');
    await counterB.unroute(/\/api\/phonepe\/transactions\?.*changedSince/);
    assert.deepEqual(counterA.problems, []);
  });
});
