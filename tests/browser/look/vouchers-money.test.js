// Receipts, payments and contra by keys alone against the real service: each
// line lands as the record the ordinary look keeps for that work, set against
// the oldest bills first, and a voucher stopped part-way files each line once.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toastLike: toast } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { partyPage } = require('../../lib/parties');
const { shelfIds } = require('../../lib/shelf');

const OWNER = { shop: 'Money Medicals', name: 'Mona', phone: '9830000542', password: 'secret1' };

const screen = '.tp-vch-screen:not([hidden])';

// A voucher of the type opened by its key, its ledgers read.
async function open(page, key, type) {
  await page.keyboard.press(key);
  await page.waitForFunction((t) => { const s = TP.App.top(); return s && s.type === t && s.ledgers && s.ledgers.length > 0 && s.top; }, type);
  await caretIn(page, `${screen} .tp-vch-head input`);
  await page.keyboard.press('Enter');                  // the account as it starts
}
// A line: its ledger typed and taken, its amount, Enter to the next line.
async function line(page, ledger, amount) {
  await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-name input`);
  await page.keyboard.type(ledger);
  await page.keyboard.press('Enter');
  await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-amt input`);
  await page.keyboard.type(String(amount));
  await page.keyboard.press('Enter');
}
async function accept(page) {
  await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-name input`);
  await page.keyboard.press('Enter');                  // End of List, to the narration
  await caretIn(page, `${screen} .tp-vch-foot textarea`);
  await page.keyboard.press('Control+a');
}

// Credit bills for a customer, oldest first, each a day apart.
async function dues(page, name, amounts) {
  const { Dolo: dolo } = await shelfIds(page, ['Dolo']);
  await page.evaluate(async ([who, list, dolo]) => {
    const now = Date.now();
    for (let i = 0; i < list.length; i++) {
      await API.request('/invoices', { method: 'POST', body: {
        customerName: who, customerPhone: '', paymentMethod: 'credit', grandTotal: list[i], subtotal: list[i], gst: 0,
        date: new Date(now - (list.length - i) * 86400000).toISOString(), app: 'pharmacy',
        items: [{ productId: dolo, productName: 'Dolo', qty: 1, price: list[i], total: list[i], gstType: 'na' }] } });
    }
  }, [name, amounts, dolo]);
}
const paymentsOf = (page) => page.evaluate(async () => (await API.request('/payments?limit=100')).payments || []);

test('money vouchers', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await page.evaluate(async () => {
    await API.request('/vendors', { method: 'POST', body: { name: 'Medline Pharma', type: 'supplier', phone: '9800000001' } });
    await API.request('/purchases', { method: 'POST', body: { vendorName: 'Medline Pharma', billNo: 'ML-1', billDate: new Date(Date.now() - 86400000).toISOString(),
      grandTotal: 600, paidAmount: 0, paymentMethod: 'credit', stockApplied: true, items: [] } });
    await API.request('/accounts', { method: 'POST', body: { name: 'Cash Drawer', kind: 'cash', isDefault: true } });
    await API.request('/accounts', { method: 'POST', body: { name: 'HDFC Current', kind: 'bank' } });
  });
  await dues(page, 'Ravi Kumar', [600, 700]);
  await dues(page, 'Sita Devi', [300, 200]);
  // The day starts with these on the server.
  await page.reload();
  await page.waitForSelector('#shell:not([hidden])');
  await page.evaluate(() => TP.Data.customers({ fresh: true }));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a receipt settles the oldest bills first, the rest on account', async () => {
    await open(page, 'F6', 'Receipt');
    await line(page, 'Ravi', 1000);
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-mgrid tbody tr:first-child .tp-sub').textContent.startsWith('Agst Ref'), screen);
    await line(page, 'Sita', 1000);
    await accept(page);
    assert.match(await toast(page, /^Receipt saved — /), /Ravi Kumar 1,000\.00, .*Sita Devi 1,000\.00$/);
    const got = (await paymentsOf(page)).filter((p) => p.direction === 'received')
      .map((p) => [p.partyName, p.amount, (p.allocations || []).map((a) => a.amount)]).sort();
    assert.deepEqual(got, [['Ravi Kumar', 1000, [600, 400]], ['Sita Devi', 1000, [300, 200]]]);
  });

  await t.test('a payment to a distributor pays the bill on itself and the rest as an advance; rent is an expense', async () => {
    await page.waitForFunction(() => TP.App.top().type === 'Receipt');
    await page.keyboard.press('F5');
    await page.waitForFunction(() => TP.App.top().type === 'Payment' && TP.App.top().top);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.press('Enter');
    await line(page, 'Medline', 1000);
    await line(page, 'Rent', 250);
    await accept(page);
    await toast(page, /^Payment saved — /);
    const state = await page.evaluate(async () => {
      const pur = (await API.request('/purchases?limit=10')).purchases.find((p) => p.billNo === 'ML-1');
      const pays = (await API.request('/payments?limit=100')).payments.filter((p) => p.partyName === 'Medline Pharma');
      const exp = ((await API.request('/expenses?limit=10')).expenses || []).map((e) => [e.category, e.title, e.amount]);
      return { paid: pur.paidAmount, advance: pays.map((p) => [p.direction, p.amount, p.note]), exp };
    });
    assert.deepEqual(state, { paid: 600, advance: [['given', 400, 'Advance']], exp: [['Rent', 'Rent', 250]] });
  });

  await t.test('a receipt from a supplier is money back: one record, on account, no bill touched', async () => {
    await page.waitForFunction(() => TP.App.top().type === 'Payment');
    // A supplier of its own, so the other tests' payments to Medline stay theirs.
    await page.evaluate(async () => {
      await API.request('/vendors', { method: 'POST', body: { name: 'Apex Distributors', type: 'supplier', phone: '9800000002' } });
      await TP.Data.ledgers({ fresh: true });
    });
    await page.keyboard.press('F6');
    await page.waitForFunction(() => TP.App.top().type === 'Receipt' && TP.App.top().top);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.press('Enter');
    await line(page, 'Apex', 150);
    assert.equal(await page.evaluate((s) => document.querySelector(s + ' .tp-mgrid tbody tr:first-child .tp-sub').textContent, screen),
      'Money back from the supplier · On Account');
    await accept(page);
    await toast(page, /^Receipt saved — /);
    const back = await page.evaluate(async () => {
      const vendor = (await API.request('/vendors')).vendors.find((v) => v.name === 'Apex Distributors');
      const pays = (await API.request('/payments?limit=100')).payments.filter((p) => p.partyName === 'Apex Distributors');
      const pur = (await API.request('/purchases?limit=10')).purchases.find((p) => p.billNo === 'ML-1');
      return { pays: pays.map((p) => [p.amount, p.note, p.partyKind, String(p.party) === String(vendor._id), p.allocations.length]), paid: pur.paidAmount };
    });
    assert.deepEqual(back, { pays: [[150, 'Money back', 'vendor', true, 0]], paid: 600 });
  });

  await t.test('a contra never lists the account it leaves; a way of paying with no account behind it cannot take other income', async () => {
    await page.keyboard.press('F4');
    await page.waitForFunction(() => TP.App.top().type === 'Contra' && TP.App.top().top);
    const listed = await page.evaluate(() => {
      const s = TP.App.top();
      return [s.top.name, s.ledgers.filter((l) => TP.Vouchers.Money2.allowed('Contra', l, s.top)).map((l) => l.name)];
    });
    assert.deepEqual(listed, ['Cash Drawer', ['HDFC Current']]);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.press('Enter');
    await line(page, 'HDFC', 500);
    await accept(page);
    await toast(page, /^Contra saved — HDFC Current 500\.00$/);
    // A receipt into the cash way of paying, which has no account behind it, from other income.
    await page.keyboard.press('F6');
    await page.waitForFunction(() => TP.App.top().type === 'Receipt' && TP.App.top().top);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.type('Cash (no');
    await page.keyboard.press('Enter');
    await line(page, 'Other inc', 100);
    await accept(page);
    await page.waitForSelector('.tp-alert');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-alert .tp-abody').textContent),
      'Other income: this needs the drawer or bank as an account on Cash & bank — create one first (Banking).');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-modal.tp-q');
    await page.keyboard.press('y');
    await page.waitForSelector('.tp-gateway:not([hidden])');
  });

  await t.test('a line refused part-way: the alert names what was filed, and Accept again files only the rest', async () => {
    await page.evaluate(() => API.request('/purchases', { method: 'POST', body: { vendorName: 'Medline Pharma', billNo: 'ML-2',
      billDate: new Date().toISOString(), grandTotal: 300, paidAmount: 0, paymentMethod: 'credit', stockApplied: true, items: [] } }));
    let refused = 0;
    await page.route('**/api/expenses', (r) => {
      if (r.request().method() === 'POST' && refused++ === 0) return r.fulfill({ status: 500, contentType: 'application/json', body: '{}' });
      return r.continue();
    });
    await page.keyboard.press('F5');
    await page.waitForFunction(() => TP.App.top().type === 'Payment' && TP.App.top().top);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.press('Enter');
    await line(page, 'Medline', 300);
    await line(page, 'Electricity', 50);
    await line(page, 'Drawings', 25);
    await accept(page);
    await page.waitForSelector('.tp-alert');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-alert .tp-abody').textContent),
      'Filed: Medline Pharma 300.00. Not filed: Electricity 50.00 — Request failed (500). Accept again to file the rest; what is filed is not filed twice.');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    await toast(page, /^Payment saved — Medline Pharma 300\.00, Electricity 50\.00, Drawings 25\.00$/);
    await page.unroute('**/api/expenses');
    const once = await page.evaluate(async () => {
      const pur = (await API.request('/purchases?limit=10')).purchases.find((p) => p.billNo === 'ML-2');
      const pays = (await API.request('/payments?limit=100')).payments.filter((p) => p.partyName === 'Medline Pharma').map((p) => p.amount);
      const exp = ((await API.request('/expenses?limit=20')).expenses || []).filter((e) => e.category === 'Electricity').length;
      return { paid: pur.paidAmount, payments: (pur.payments || []).length, advances: pays, exp };
    });
    assert.deepEqual(once, { paid: 300, payments: 1, advances: [400], exp: 1 });
  });

  await t.test('afterwards each party\'s page in the ordinary look says what the receipt\'s line said', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    const rupees = (n) => page.evaluate((x) => Money.money(x), n);
    // Ravi: 1,000 against 600 and 700 leaves 300 of the second bill.
    assert.deepEqual(await partyPage(page, 'customer', 'Ravi Kumar'), { owes: await rupees(300), closing: await rupees(300) });
    // Sita: both bills settled and 500 on account, which the shop holds for her.
    assert.deepEqual(await partyPage(page, 'customer', 'Sita Devi'), { owes: await rupees(0), closing: (await rupees(500)) + ' held' });
  });
});
