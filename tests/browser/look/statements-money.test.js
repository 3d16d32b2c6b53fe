// Where the shop's money stands, on the counter's page against the real
// service, by keys alone: the settling keys of the outstandings, a party's open
// bills, and the ledgers on the wrong side.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, barTo, menu, toast } = require('../../lib/look-reports');

const VOUCHER = '.tp-vch-screen:not([hidden])';
// The Receipt voucher F6 opened: its first line's party and amount, once the caret is in the amount.
async function receiptOpened(page) {
  await caretIn(page, `${VOUCHER} .tp-mgrid tbody tr:first-child .tp-amt input`);
  return page.evaluate((v) => {
    const row = document.querySelector(v + ' .tp-mgrid tbody tr:first-child');
    return TP.App.top().type === 'Receipt' ? { party: row.querySelector('.tp-name input').value, amount: row.querySelector('.tp-amt input').value } : null;
  }, VOUCHER);
}
// A voucher left unsaved asks first: yes, leave it.
async function leaveUnsaved(page) {
  await page.waitForSelector('.tp-modal');
  await page.keyboard.press('y');
  await page.waitForSelector('.tp-vch-screen:not([hidden])', { state: 'detached' });
}

const OWNER = { shop: 'Money Medicals', name: 'Mohan', phone: '9830000791', password: 'secret1' };

test('outstandings and negative ledgers by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await page.evaluate(async () => {
    const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
    const day = Dates.today();
    await API.request('/invoices', { method: 'POST', body: { customerName: 'Meena', grandTotal: 1180, gst: 180, paymentMethod: 'credit', date: day,
      items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 1000, total: 1180, gstType: 'exclude', gstRate: '18%' }] } });
    await API.request('/accounts', { method: 'POST', body: { name: 'Cash Drawer', kind: 'cash', isDefault: true } });
  });
  // The day starts with these on the server.
  await page.reload();
  await page.waitForSelector('#shell:not([hidden])');
  await page.evaluate(() => TP.Data.customers({ fresh: true }));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('Receivables: F6 with the bar on no party says so; on a party it collects what is owed', async () => {
    await menu(page, ['d', 's', 'r']);
    await waitText(page, '.tp-rh-title', '^Outstandings — Receivables$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    assert.deepEqual((await gridRows(page)).map((r) => r.cells.slice(0, 3)), [['Meena', '1,180.00', '1,180.00'], ['Grand Total', '1,180.00', '1,180.00']]);
    await page.keyboard.press('F6');
    assert.deepEqual(await receiptOpened(page), { party: 'Meena', amount: '1,180.00' });
    await page.keyboard.press('Escape');
    await leaveUnsaved(page);
    await waitText(page, '.tp-rh-title', '^Outstandings — Receivables$');
    // Filtered to nobody, the bar stands on no party.
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Filter")');
    await page.keyboard.type('nobody');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tp-sform', { state: 'detached' });
    await page.keyboard.press('F6');
    await toast(page, 'Go to a party first');
    assert.equal(await page.evaluate(() => document.getElementById('tpToast').classList.contains('tp-err')), true);
    assert.equal(await page.evaluate(() => TP.App.top().type), undefined, 'no voucher opened');
  });

  await t.test('a party that owes nothing collects at 0; settled in full, its open bills come back empty', async () => {
    await page.keyboard.press('Escape');
    await menu(page, ['r']);
    await barTo(page, 'Meena');
    await page.keyboard.press('Enter');
    await waitText(page, '.tp-rh-title', '^Meena$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    assert.deepEqual((await gridRows(page)).map((r) => r.cells.slice(1)), [['INV-0001', '0 days', '1,180.00'], ['Total', '', '1,180.00']]);
    // F6 collects it in full through the Receipt, accepted by keys; back on the bills, none is open.
    await page.keyboard.press('F6');
    assert.deepEqual(await receiptOpened(page), { party: 'Meena', amount: '1,180.00' });
    await page.keyboard.press('Enter');
    await caretIn(page, `${VOUCHER} .tp-mgrid tbody tr:last-child .tp-name input`);
    await page.keyboard.press('Enter');
    await caretIn(page, `${VOUCHER} .tp-vch-foot textarea`);
    await page.keyboard.press('Control+a');
    await page.waitForFunction(() => /^Receipt saved — /.test(document.getElementById('tpToast')?.textContent || ''));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.tp-screen:not([hidden]) .tp-rh-when')?.textContent === 'Receivable · 0.00');
    assert.deepEqual((await gridRows(page)).map((r) => r.cells), [['', 'Total', '', '0.00']]);
    await page.keyboard.press('F6');
    assert.deepEqual(await receiptOpened(page), { party: 'Meena', amount: '' });
    await page.keyboard.press('Escape');
    await leaveUnsaved(page);
  });

  await t.test('Negative Ledgers: a customer at −0.004 has not paid ahead, at −0.01 has', async () => {
    await page.route('**/api/accounting/party-balances?ledger=debtors**', (r) => r.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ success: true, parties: { rows: [{ party: 'Asha', closing: -0.004 }, { party: 'Ravi', closing: -0.01 }] } }) }));
    await page.evaluate(() => TP.Data.forgetBooks());
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await menu(page, ['l']);
    await waitText(page, '.tp-rh-title', '^Negative Ledgers$');
    await page.waitForFunction(() => !!document.querySelector('.tp-screen:not([hidden]) .tp-gt tbody tr'));
    assert.deepEqual((await gridRows(page)).map((r) => r.cells), [['Ravi', 'Sundry Debtors (paid ahead)', '0.01 Cr']]);
    await page.unroute('**/api/accounting/party-balances?ledger=debtors**');
  });
});
