// The keyboard look's masters on the counter's page against the real service,
// driven by keys alone: the master menus, the two pickers and the form screen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'Master Medicals', name: 'Mina', phone: '9830000781', password: 'secret1' };

test('master menus, pickers and the form screen', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await L.gateway(page);
  const api = L.api(page);
  await api('POST', '/vendors', { name: 'Ravi Kumar', type: 'customer', phone: '9876512345' });
  await api('POST', '/products', { name: 'Dolo 650', brand: 'Micro Labs', category: 'Tablet', barcode: '8901234567890',
    unit: 'Strip', quantity: 5, extra: { salt: 'Paracetamol 650', batches: [{ batchNo: 'D1', stock: 5, mrp: 30 }] } });
  // Made as from another computer: this one reads them afresh.
  await page.evaluate(() => TP.Data.forget('cards', 'customers', 'items'));

  await t.test('Master Creation: Group only says why; Master Alteration has no Group; Esc at its picks opens nothing', async () => {
    await page.keyboard.press('c');
    assert.deepEqual(await L.listLabels(page), TYPES);
    await page.keyboard.type('group');
    await page.keyboard.press('Enter');
    await L.alert(page, 'Groups', 'Nurvo keeps TallyPrime\'s groups as they come — Sundry Debtors, Bank Accounts, Indirect Expenses and the rest. Create a Ledger Under the group you need.');
    assert.equal(await L.title(page), 'Gateway of Nurvo');

    await page.keyboard.press('a');
    assert.deepEqual(await L.listLabels(page), TYPES.filter((x) => x !== 'Group'));
    for (const type of ['Ledger', 'Stock Item', 'Stock Group', 'Unit']) {
      await page.keyboard.type(type);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.tp-plist .tp-stitle >> text=/^Select /');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.tp-modal', { state: 'detached' });
      assert.equal(await L.title(page), 'Gateway of Nurvo');
      assert.equal(await page.evaluate(() => TP.App.stack.length), 1);
      await page.keyboard.press('a');
      await page.waitForSelector('.tp-plist');
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
  });

  await t.test('Select Ledger finds a customer by the start of the phone; Select Stock Item by barcode and salt', async () => {
    const picked = page.evaluate(() => TP.Masters.pickLedger().then((l) => l && [l.kind, l.name, l.group]));
    await page.waitForSelector('.tp-plist');
    assert.equal(await page.evaluate(() => document.querySelector('#tpList .tp-lhead').textContent), 'List of Ledger Accounts');
    await page.keyboard.type('98765');
    await L.firstRow(page, 'Ravi Kumar', 'Sundry Debtors', '9876512345');
    await page.keyboard.press('Enter');
    assert.deepEqual(await picked, ['customer', 'Ravi Kumar', 'Sundry Debtors']);

    for (const typed of ['890123456', 'paracetamol']) {
      const item = page.evaluate(() => TP.Masters.pickItem().then((p) => p && p.name));
      await page.waitForSelector('.tp-plist');
      await page.keyboard.type(typed);
      await L.firstRow(page, 'Dolo 650', '5 Strip', 'Micro Labs · Paracetamol 650 · Tablet');
      await page.keyboard.press('Enter');
      assert.equal(await item, 'Dolo 650');
    }
  });

  await t.test('the form screen: Esc untouched closes; a stopped accept stays dirty; Ctrl+A twice on a slow line saves once', async () => {
    // A small master whose save is a chart ledger, so the save is a real request.
    const open = () => page.evaluate(() => {
      window.saves = 0;
      TP.Masters.formScreen({
        title: 'Trial Form',
        build(host, boxes) { boxes.name = TP.F.text(''); host.append(TP.F.row('Name', boxes.name)); },
        async accept(boxes) {
          if (!boxes.name.value) { await TP.Modal.alert('A ledger needs a name.'); return null; }
          window.saves += 1;
          return API.request('/accounting/chart', { method: 'POST', body: { name: boxes.name.value, group: 'expense' } });
        },
      });
    });
    await open();
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');

    await open();
    await page.keyboard.type(' ');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'A ledger needs a name.');
    assert.equal(await L.title(page), 'Trial Form');
    await page.keyboard.press('Escape');
    assert.equal(await L.question(page), 'Quit?');
    await page.keyboard.press('n');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await L.title(page), 'Trial Form');

    let release;
    const held = new Promise((ok) => { release = ok; });
    let posts = 0;
    await page.route('**/api/accounting/chart', async (r) => {
      if (r.request().method() === 'POST') { posts += 1; await held; }
      await r.continue();
    });
    await page.keyboard.type('Shop Rent');
    await page.keyboard.press('Control+a');
    await page.waitForFunction(() => window.saves === 1);
    await page.keyboard.press('Control+a');
    release();
    await L.titleIs(page, 'Gateway of Nurvo');
    await page.unroute('**/api/accounting/chart');
    assert.equal(posts, 1);
    assert.equal(await page.evaluate(() => window.saves), 1);
  });
  assert.deepEqual(page.problems, []);
});

const TYPES = ['Ledger', 'Group', 'Stock Item (medicine)', 'Stock Group (category)', 'Unit (pack)', 'Company (GST, D.L. & address)'];

