// A newcomer's day in the vouchers, keys alone: two medicines billed (F8), a
// distributor's bill (F9), a customer's due collected (F6), rent paid (F5),
// cash moved to the bank (F4) and a strip taken back (Ctrl+F8); then each is
// found in the ordinary look with the figure the voucher said.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { gateway, caretIn, question, toastLike } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter, shelfIds } = require('../../lib/shelf');
const { partyPage } = require('../../lib/parties');

const OWNER = { shop: 'Day Medicals', name: 'Dinesh', phone: '9830000546', password: 'secret1' };
const screen = '.tp-vch-screen:not([hidden])';
const grid = (cls) => `${screen} .${cls} tbody:not(.tp-tax) tr:last-child`;
const figure = (s) => Number(String(s).replace(/[^\d.-]/g, ''));
const keys = async (page, ...list) => { for (const k of list) await page.keyboard.press(k); };

// A voucher of the type opened by its key, once what it lists has been read.
async function open(page, key, type, ready) {
  await page.keyboard.press(key);
  // A money voucher has also found the account it starts from.
  await page.waitForFunction(([t, r]) => {
    const s = TP.App.top();
    return !!s && s.type === t && !!s[r] && s[r].length > 0 && (!('top' in s) || !!s.top);
  }, [type, ready]);
  await caretIn(page, `${screen} .tp-vch-head input`);
}
// Types into the box the caret is in, Enter, and waits for the caret to reach the next box.
async function put(page, words, next) {
  if (words) await page.keyboard.type(words);
  await page.keyboard.press('Enter');
  if (next) await caretIn(page, next);
}
// A money voucher's line: the ledger, then its amount.
async function moneyLine(page, ledger, amount) {
  await put(page, ledger, `${grid('tp-mgrid')} .tp-amt input`);
  await put(page, String(amount), `${grid('tp-mgrid')} .tp-name input`);
}
// End of List, Accept, and the look's words on it.
async function accept(page, foot, said) {
  await put(page, '', `${screen} .tp-vch-foot ${foot}`);
  await page.keyboard.press('Control+a');
  return (await toastLike(page, said)).match(said);
}

test('a newcomer\'s day in the vouchers, each found in the ordinary look', async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, OWNER);
    await stockShelf(page);
    const { Dolo: dolo } = await shelfIds(page, ['Dolo']);
    await page.evaluate(async (dolo) => {
      Settings.set('autoPrint', false);
      await API.request('/vendors', { method: 'POST', body: { name: 'Medline Pharma', type: 'supplier' } });
      await API.request('/accounts', { method: 'POST', body: { name: 'Cash Drawer', kind: 'cash', isDefault: true } });
      await API.request('/accounts', { method: 'POST', body: { name: 'HDFC Current', kind: 'bank' } });
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Ravi Kumar', customerPhone: '', paymentMethod: 'credit', grandTotal: 500,
        date: new Date(Date.now() - 86400000).toISOString(), app: 'pharmacy', items: [{ productId: dolo, productName: 'Dolo', qty: 1, price: 500, total: 500, gstType: 'na' }] } });
    }, dolo);
    await toCounter(page);
    await gateway(page);

    // F8: Cash, a strip of each of two medicines.
    await open(page, 'F8', 'Sales', 'itemRows');
    await put(page, '', `${grid('tp-sgrid')} .tp-name input`);
    for (const name of ['dolo', 'amox']) {
      await put(page, name, `${screen} .tp-sgrid .tp-batch`);
      await put(page, '', `${screen} .tp-sgrid .tp-q`);
      await page.keyboard.type('1');
      await keys(page, 'Enter', 'Enter', 'Enter', 'Enter', 'Enter');   // loose, free, rate, disc
      await caretIn(page, `${grid('tp-sgrid')} .tp-name input`);
    }
    await put(page, '', `${screen} .tp-vch-foot input`);
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    const [, saleNo, saleTotal] = (await toastLike(page, /^Sales No\. (\S+) saved · (.+)$/)).match(/^Sales No\. (\S+) saved · (.+)$/);

    // F9: the distributor's bill MP-1, ten strips at 20 and 5% GST.
    await open(page, 'F9', 'Purchase', 'vendors');
    await put(page, 'MP-1');
    await put(page, 'Medline', `${grid('tp-pgrid')} .tp-name input`);
    await put(page, 'dolo', `${grid('tp-pgrid')} .tp-batchNo`);
    await put(page, 'B9');
    await put(page, '0628', `${grid('tp-pgrid')} .tp-qty`);
    await page.keyboard.type('10');
    await put(page, '', `${grid('tp-pgrid')} .tp-free`);
    await put(page, '', `${grid('tp-pgrid')} .tp-rate`);
    await page.keyboard.type('20');
    await keys(page, 'Enter', 'Enter', 'Enter', 'Enter', 'Enter');     // rate, disc, MRP, sale rate, GST %
    await caretIn(page, `${grid('tp-pgrid')} .tp-name input`);
    const [, buyTotal] = await accept(page, 'input', /^Purchase .+ saved · (.+)$/);

    // F6: 300 from Ravi against his old bill; F5: rent; F4: cash to the bank.
    await open(page, 'F6', 'Receipt', 'ledgers');
    await put(page, '', `${grid('tp-mgrid')} .tp-name input`);
    await moneyLine(page, 'Ravi', 300);
    await accept(page, 'textarea', /^Receipt saved — .*Ravi Kumar 300\.00$/);
    await open(page, 'F5', 'Payment', 'ledgers');
    await put(page, '', `${grid('tp-mgrid')} .tp-name input`);
    await moneyLine(page, 'Rent', 250);
    await accept(page, 'textarea', /^Payment saved — .*Rent 250\.00$/);
    await open(page, 'F4', 'Contra', 'ledgers');
    await put(page, '', `${grid('tp-mgrid')} .tp-name input`);
    await moneyLine(page, 'HDFC', 500);
    await accept(page, 'textarea', /^Contra saved — .*HDFC Current 500\.00$/);

    // Ctrl+F8: one strip of Dolo back from the walk-in bill, refunded in cash.
    await page.keyboard.press('Control+F8');
    await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Credit Note' && s.meds.length > 0; });
    await put(page, 'Cash');
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-vch-info').textContent === '1 bill to choose from — the list on the right', screen);
    await put(page, '', `${screen} .tp-ngrid .tp-back`);
    await page.keyboard.type('1');
    await keys(page, 'Enter', 'Enter');
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await put(page, 'Cash');
    await page.keyboard.press('Control+a');
    const [, noteNo, noteTotal] = (await toastLike(page, /^Credit Note (\S+) saved · (.+)$/)).match(/^Credit Note (\S+) saved · (.+)$/);
    await page.waitForSelector('.tp-modal.tp-q');
    await page.keyboard.press('n');

    // The ordinary look.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.evaluate(() => show('r-day'));
    await page.waitForSelector('#view-r-day [data-lines] tr');
    const day = await page.evaluate(() => [...document.querySelectorAll('#view-r-day [data-lines] tr')]
      .map((tr) => [...tr.cells].slice(1).map((c) => c.textContent)));
    const entry = (type, party) => day.filter((r) => r[0] === type && r[2] === party).map((r) => [r[1], figure(r[5])]);
    assert.deepEqual(entry('Sale', 'Cash'), [[saleNo, figure(saleTotal)]]);
    assert.deepEqual(entry('Purchase', 'Medline Pharma').map((r) => r[1]), [figure(buyTotal)]);
    assert.deepEqual(entry('Receipt', 'Ravi Kumar').map((r) => r[1]), [300]);
    assert.deepEqual(entry('Expense', 'Rent'), [['Rent', 250]]);
    assert.equal((await partyPage(page, 'customer', 'Ravi Kumar')).owes, await page.evaluate(() => Money.money(200)));

    await page.evaluate(() => show('accounts'));
    await page.waitForSelector('[data-transfers] tr[data-t]');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-transfers] tr[data-t]')]
      .map((tr) => [...tr.cells].slice(1, 4).map((c) => c.textContent))), [['Cash Drawer', 'HDFC Current', await page.evaluate(() => Money.money(500))]]);

    await page.evaluate(() => show('s-ret'));
    await page.click('#view-s-ret [data-tab="notes"]');
    await page.waitForSelector('#view-s-ret .rt-table');
    const notes = await page.evaluate(() => [...document.querySelectorAll('#view-s-ret .rt-table tbody tr:not(.rt-total)')]
      .map((tr) => [tr.cells[0].textContent, tr.cells[7].textContent]));
    assert.deepEqual(notes.map(([no, amount]) => [no, figure(amount)]), [[noteNo, figure(noteTotal)]]);
  } finally {
    await b.close();
  }
});
