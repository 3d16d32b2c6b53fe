// The shop's books against the local service, as a newcomer meets them: a
// cash drawer and a bank account, ₹5,000 moved into the bank, an expense, a
// receipt against a credit bill, the trial balance "Balanced" with the figures
// Cash & bank shows, the books closed to yesterday and yesterday's bill then
// refused in plain words. F5 and F6 on the voucher list, and money back that
// the server files on another kind of account.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let bill;

const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);
const dialog = () => page.waitForSelector('.modal-back .modal');
const closeDialogs = () => page.evaluate(() => [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click()));
const pane = (route) => `#view-${route}`;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100031' });
  // A credit bill of yesterday, the shop's local day.
  bill = await page.evaluate(async () => {
    const d = new Date();
    d.setDate(d.getDate() - 1);
    const day = Dates.today(d);
    const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
    const ans = await API.request('/invoices', { method: 'POST', body: {
      customerName: 'Meena Iyer', paymentMethod: 'credit', grandTotal: 1180, gst: 180, date: new Date(`${day}T12:00:00`).toISOString(),
      items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 1180, gstType: 'include', gstRate: '18%' }] } });
    return Object.assign(ans.invoice, { day });
  });
});
after(async () => { if (b) await b.close(); });

describe('the books as a newcomer meets them', () => {
  it('adds a cash drawer and a bank account, and moves ₹5,000 into the bank', async () => {
    await page.evaluate(() => show('accounts'));
    await page.click(`${pane('accounts')} [data-first]`);
    await dialog();
    await page.fill('.modal [data-name]', 'Counter drawer');
    await page.fill('.modal [data-open]', '8000');
    await page.check('.modal [data-default]');
    await page.click('.modal [data-save]');
    await page.waitForSelector('.ac-card');
    await page.click(`${pane('accounts')} [data-add]`);
    await dialog();
    await page.fill('.modal [data-name]', 'HDFC current');
    await page.selectOption('.modal [data-kind]', 'bank');
    assert.match(await page.textContent('.modal [data-modes]'), /Takes payments marked bank, bank transfer, card, cheque/);
    await page.check('.modal [data-default]');
    await page.click('.modal [data-save]');
    await page.waitForFunction(() => document.querySelectorAll('.ac-card').length === 2);

    await page.click(`${pane('accounts')} [data-move-bar]`);
    await dialog();
    await page.selectOption('.modal [data-from]', { label: 'Counter drawer' });
    await page.selectOption('.modal [data-to]', { label: 'HDFC current' });
    await page.fill('.modal [data-amount]', '5000');
    assert.equal(await page.textContent('.modal [data-live]'), '₹5000.00 out of Counter drawer, into HDFC current.');
    await page.click('.modal [data-save]');
    await toastSays(/₹5000\.00 moved/);
    await page.waitForFunction(() => { const c = document.querySelector('#view-accounts .ac-card'); return !!c && /₹3000\.00/.test(c.textContent); });
  });

  it('records an expense, and a receipt against the credit bill with F6', async () => {
    await page.evaluate(() => show('expenses'));
    await page.click(`${pane('expenses')} [data-add]`);
    await dialog();
    await page.fill('.modal [data-title]', 'Electricity');
    await page.fill('.modal [data-amount]', '1180');
    await page.selectOption('.modal [data-head]', 'Electricity');
    await page.check('.modal [data-gst]');
    assert.equal(await page.inputValue('.modal [data-gst-amount]'), '180.00');
    await page.click('.modal [data-save]');
    await toastSays(/Electricity recorded/);

    await page.evaluate(() => show('payments'));
    await page.waitForSelector(`${pane('payments')} [data-payments-bar]`);
    await page.keyboard.press('F6');
    await dialog();
    assert.equal(await page.textContent('.modal h3'), 'Receipt voucher');
    // F5 with the dialog open does nothing more.
    await page.keyboard.press('F5');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.modal-back').length), 1);
    await page.fill('.modal [data-party]', 'meena iyer');
    await page.waitForSelector('.modal [data-bills]:not([hidden])');
    await page.fill('.modal [data-amount]', '1000');
    await page.click('.modal [data-settle]');
    assert.equal(await page.textContent('.modal [data-left]'), 'All of it set against bills');
    await page.click('.modal [data-save]');
    await toastSays(/RCT-0001 · ₹1000\.00 received from meena iyer/);
    const paid = await page.evaluate(async (id) => (await API.request('/invoices/' + id)).invoice.creditPaid, bill._id);
    assert.equal(paid, 1000);
    await closeDialogs();
  });

  it('shows the trial balance "Balanced" with the figures Cash & bank shows', async () => {
    await page.evaluate(() => show('statements', {}));
    await page.click(`${pane('statements')} [data-tab="trial"]`);
    await page.waitForSelector(`${pane('statements')} .bk-tb`);
    const kpis = await page.textContent(`${pane('statements')} .bk-kpis`);
    assert.match(kpis, /Balanced✓/);
    const rows = await page.$$eval(`${pane('statements')} .bk-tb tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    const closing = (name) => { const r = rows.find((x) => x[0] === name); return r ? r[5] : null; };
    // Drawer: 8,000 − 5,000 + 1,000 received − 1,180 paid for electricity. Bank: 5,000.
    assert.equal(closing('Counter drawer'), '₹2820.00');
    assert.equal(closing('HDFC current'), '₹5000.00');
    const shown = await page.evaluate(async () => (await API.request('/accounts/balances')).balances.map((a) => [a.name, a.balance]));
    assert.deepEqual(shown, [['Counter drawer', 2820], ['HDFC current', 5000]]);
  });

  it('closes the books to yesterday and then refuses yesterday\'s bill in plain words', async () => {
    await page.click(`${pane('statements')} [data-tab="close"]`);
    await page.waitForSelector(`${pane('statements')} [data-close]`);
    const today = await page.evaluate(() => Statements.closingDays().today);
    await page.fill(`${pane('statements')} [data-day]`, today);
    await page.click(`${pane('statements')} [data-close]`);
    await toastSays(/The books can only be closed up to yesterday/);
    const yesterday = await page.evaluate(() => { const d = new Date(Statements.closingDays().today + 'T00:00:00Z'); d.setUTCDate(d.getUTCDate() - 1); return d.toISOString().slice(0, 10); });
    await page.fill(`${pane('statements')} [data-day]`, yesterday);
    await page.click(`${pane('statements')} [data-close]`);
    await page.click('.modal [data-yes]');
    await page.waitForFunction(() => { const s = document.querySelector('#view-statements .bk-state'); return !!s && /Books closed up to/.test(s.textContent); });
    const refused = await page.evaluate(async (id) => {
      const now = (await API.request('/invoices/' + id)).invoice;
      try { await API.request('/invoices/' + id, { method: 'PUT', body: { note: 'corrected', updatedAt: now.updatedAt } }); return 'filed'; } catch (e) { return e.message; }
    }, bill._id);
    assert.match(refused, new RegExp(`^The books are closed up to ${await page.evaluate((d) => Statements.dayWords(d), yesterday)}`));
  });
});

describe('money back', () => {
  it('answered on another kind of account is the red sentence alone', async () => {
    await page.route('**/api/payments', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      const res = await route.fetch();
      const body = await res.json();
      body.payment.partyKind = 'customer';
      await route.fulfill({ response: res, json: body });
    });
    await page.evaluate(() => { document.querySelectorAll('.toast').forEach((t) => t.remove()); show('payments'); });
    await page.waitForSelector(`${pane('payments')} [data-payments-bar]`);
    await page.keyboard.press('F6');
    await dialog();
    await page.click('.modal [data-kind="vendor"]');
    await page.fill('.modal [data-party]', 'Mehta Pharma');
    await page.fill('.modal [data-amount]', '250');
    // Dated the shop's own day, past the books closed above, whatever this computer's clock zone says.
    await page.fill('.modal [data-day]', await page.evaluate(() => Statements.closingDays().today));
    await page.click('.modal [data-save]');
    await toastSays(/The server is not updated for money back yet/);
    const toasts = await page.$$eval('.toast', (els) => els.map((e) => e.textContent));
    assert.deepEqual(toasts, ['The server is not updated for money back yet — delete this voucher and ask Nurvo support']);
    await page.unroute('**/api/payments');
  });
});
