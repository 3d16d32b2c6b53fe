// Where the chart's ledgers stand among the groups, by the keyboard look's keys
// on the counter's page against the real service: a ledger of the shop's own
// stays Under the group it was made or altered to, and the cash that moved
// with no drawer named is cash, on every list that groups the ledgers.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const L = require('../../lib/look');
const { gridRows, waitText, menu } = require('../../lib/look-reports');

const OWNER = { shop: 'Chart Medicals', name: 'Charu', phone: '9830000791', password: 'secret1' };

const { master } = L;
const underBox = (page) => page.evaluate(() => document.getElementById('tpl-under').value);
async function putUnder(page, group) {
  await page.focus('#tpl-under');
  await L.choose(page, group);
}

// The List of Ledgers as drawn: each ledger with the group heading above it.
async function listedUnder(page) {
  await page.waitForSelector('.tp-list-screen .tp-gt tbody tr.tp-l1');
  return page.evaluate(() => {
    const out = {};
    let head = '';
    for (const tr of document.querySelectorAll('.tp-list-screen .tp-gt tbody tr')) {
      if (tr.classList.contains('tp-l1')) out[tr.cells[0].textContent] = head;
      else head = tr.cells[0].textContent;
    }
    return out;
  });
}

test('the chart\'s ledgers stay in their groups', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  // Cash taken with no drawer named on Cash & bank.
  await page.evaluate(async () => API.request('/invoices', { method: 'POST', body: { customerName: 'Walk-in', paymentMethod: 'cash',
    grandTotal: 236, gst: 36, date: Dates.today(),
    items: [{ productId: (await API.request('/products', { method: 'POST', body: { name: 'Azithral 500', category: 'General' } })).product._id,
      productName: 'Azithral 500', qty: 1, price: 200, total: 236, gstType: 'exclude', gstRate: '18%' }] } }));
  await L.gateway(page);

  await t.test('cash with no drawer named is Cash-in-Hand in List of Ledgers and Cash/Bank Books', async () => {
    await master(page, 'h', 'Ledgers', 'Chart of Accounts');
    const listed = await listedUnder(page);
    assert.deepEqual(['Cash (no drawer named)', 'Bank (no account named)'].map((n) => listed[n]), ['Cash-in-Hand', 'Bank Accounts']);
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');

    await menu(page, ['d', 'a', 'c']);
    await waitText(page, '.tp-rh-title', '^Cash/Bank Books$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const cash = (await gridRows(page)).find((r) => r.cells[0] === 'Cash (no drawer named)');
    assert.deepEqual([cash.cells[1], cash.cells[5]], ['Cash-in-Hand', '236.00 Dr']);
    // Back out of the report and its two menus, a screen at a time.
    for (let i = 0; i < 3; i++) {
      const open = await page.evaluate(() => document.querySelectorAll('.tp-screen').length);
      await page.keyboard.press('Escape');
      await page.waitForFunction((n) => document.querySelectorAll('.tp-screen').length < n, open);
    }
  });

  await t.test('a ledger made Under Fixed Assets comes back so; altered to Indirect Expenses, it stays there', async () => {
    await master(page, 'c', 'Ledger', 'Ledger Creation');
    await page.keyboard.type('Shop Furniture');
    await putUnder(page, 'Fixed Assets');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Shop Furniture created');
    await page.keyboard.press('Escape');

    for (const [was, now] of [['Fixed Assets', 'Indirect Expenses'], ['Indirect Expenses', null]]) {
      await master(page, 'a', 'Ledger');
      await page.waitForSelector('.tp-plist .tp-stitle >> text=Select Ledger');
      await L.choose(page, 'Shop Furniture');
      await L.titleIs(page, 'Ledger Alteration');
      assert.equal(await underBox(page), was);
      if (!now) {
        await page.keyboard.press('Escape');
        await L.titleIs(page, 'Gateway of Nurvo');
        break;
      }
      await putUnder(page, now);
      await page.keyboard.press('Control+a');
      await L.toast(page, 'Shop Furniture altered');
      await L.titleIs(page, 'Gateway of Nurvo');
    }
    await master(page, 'h', 'Ledgers', 'Chart of Accounts');
    assert.equal((await listedUnder(page))['Shop Furniture'], 'Indirect Expenses');
    await page.keyboard.press('Escape');
  });

  await t.test('Alt+D: a ledger with only its own opening goes with that entry; one on another journal entry stays, naming it', async () => {
    const api = L.api(page);
    const today = await page.evaluate(() => Dates.today());
    const safe = (await api('POST', '/accounting/chart', { name: 'Shop Safe', group: 'asset', under: 'Fixed Assets' })).ledger;
    const jv = (await api('POST', '/accounting/journal', { date: today, narration: 'Safe bought',
      lines: [{ ledger: safe.key, debit: 800, credit: 0 }, { ledger: 'capital', debit: 0, credit: 800 }] })).entry;
    await master(page, 'c', 'Ledger', 'Ledger Creation');
    await page.keyboard.type('Office Furniture');
    await putUnder(page, 'Fixed Assets');
    await page.focus('#tpl-amount');
    await page.keyboard.type('12000');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Office Furniture created');
    await page.keyboard.press('Escape');
    const chartNamed = async (name) => (await api('GET', '/accounting/chart')).ledgers.find((l) => l.name === name) || null;
    const entriesOn = async (key) => (await api('GET', '/accounting/journal?limit=5000')).entries
      .filter((e) => (e.lines || []).some((l) => l.ledger === key)).map((e) => e.reference || e.narration);
    const office = await chartNamed('Office Furniture');
    assert.deepEqual(await entriesOn(office.key), ['OPENING'], 'its opening is a journal entry of its own');

    const [y, m, d] = today.split('-').map(Number);
    const day = d + ' ' + ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
      'November', 'December'][m - 1] + ' ' + y;
    const cases = [
      { name: 'Office Furniture', key: office.key, refused: null, left: [] },
      { name: 'Shop Safe', key: safe.key, left: ['Safe bought'],
        refused: `Shop Safe is named on journal entry ${jv.voucherNo} of ${day}, so it stays — take it off that entry first, then delete the ledger.` },
    ];
    for (const c of cases) {
      await master(page, 'a', 'Ledger');
      await page.waitForSelector('.tp-plist .tp-stitle >> text=Select Ledger');
      await L.choose(page, c.name);
      await L.titleIs(page, 'Ledger Alteration');
      await page.keyboard.press('Alt+d');
      assert.equal(await page.waitForSelector('.tp-modal.tp-q .tp-qdetail').then((n) => n.textContent()),
        'Its own opening balance entry is deleted with it. A ledger named on any other journal entry is refused — it stays.');
      await page.keyboard.press('y');
      if (c.refused) {
        await page.waitForFunction((w) => document.querySelector('.tp-alert .tp-abody')?.textContent === w, c.refused);
        await page.keyboard.press('Enter');
        await page.waitForSelector('.tp-alert', { state: 'detached' });
        await page.keyboard.press('Escape');
      }
      await L.titleIs(page, 'Gateway of Nurvo');
      assert.equal(!!(await chartNamed(c.name)), !!c.refused, c.name + (c.refused ? ' stays' : ' is gone'));
      assert.deepEqual(await entriesOn(c.key), c.left, c.name);
    }
  });
});
