// Stock groups, units and the Chart of Accounts lists of the keyboard look,
// by its keys, on the counter's page against the real service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInElsewhere } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'List Medicals', name: 'Lata', phone: '9830000795', password: 'secret1' };
const med = (name, category) => ({ name, category, unit: 'Strip', mrp: 20, quantity: 1, extra: { app: 'pharmacy', batches: [{ batchNo: 'X', stock: 1, mrp: 20 }] } });

const { master } = L;
const named = async (api, key) => (await api('GET', '/appdata/' + key)).data;

test('stock groups, units and the chart lists', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const api = L.api(page);
  await api('PUT', '/appdata/ph_tp_stock_groups', { data: ['Syrup', 'Tonic'] });
  const ids = {};
  for (const [name, cat] of [['Iron Tonic', 'Tonic'], ['Zinc Tonic', 'Tonic'], ['Paracip 500', 'Tablet'], ['Crocin Para', 'Fever'], ['Cough Syrup', 'Syrup']]) {
    ids[name] = (await api('POST', '/products', med(name, cat))).product._id;
  }
  await api('POST', '/invoices', { customerName: 'Bina Roy', customerPhone: '9830033333', paymentMethod: 'cash', grandTotal: 20,
    items: [{ productId: ids['Paracip 500'], productName: 'Paracip 500', qty: 1, price: 20, total: 20 }] });
  await L.gateway(page);

  await t.test('"syrup" beside "Syrup" adds nothing; a rename moves every medicine and both names stay listed', async () => {
    await master(page, 'c', 'Stock Group (category)', 'Stock Group Creation');
    await page.keyboard.type('syrup');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Syrup is already a stock group — that one is taken');
    assert.deepEqual(await named(api, 'ph_tp_stock_groups'), ['Syrup', 'Tonic']);

    await master(page, 'a', 'Stock Group (category)');
    // The groups are read before their list opens; a name typed sooner would
    // reach the Gateway beneath (its "n" opens Banking).
    await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.tp-plist')
      && document.querySelector('.tp-plist .tp-stitle')?.textContent === 'Select Stock Group');
    await L.choose(page, 'Tonic');
    await L.titleIs(page, 'Stock Group Alteration');
    await page.keyboard.type('Tonics');
    // The medicines unreadable: nothing is renamed, and it says so.
    await page.route('**/api/products?*', (r) => r.abort('failed'));
    await page.keyboard.press('Control+a');
    await page.waitForFunction(() => /^The medicines could not be read, so Tonic was not renamed — /.test(document.querySelector('.tp-alert .tp-abody')?.textContent || ''));
    await page.keyboard.press('Enter');
    await page.unroute('**/api/products?*');
    assert.deepEqual(await named(api, 'ph_tp_stock_groups'), ['Syrup', 'Tonic']);
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Tonics altered');
    const cats = (await api('GET', '/products?limit=100')).products.filter((p) => /Tonic$/.test(p.name)).map((p) => p.category);
    assert.deepEqual(cats, ['Tonics', 'Tonics']);
    assert.deepEqual(await named(api, 'ph_tp_stock_groups'), ['Syrup', 'Tonic', 'Tonics']);
  });

  await t.test('List of Stock Items filtered by "para" keeps the matching lines and only their headings', async () => {
    await master(page, 'h', 'Stock Items (medicines)', 'Chart of Accounts');
    await page.waitForSelector('.tp-list-screen .tp-gt');
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.tp-sform');
    await page.keyboard.type('para');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.tp-list-screen tbody tr').length === 4);
    const rows = await page.evaluate(() => [...document.querySelectorAll('.tp-list-screen tbody tr')].map((tr) => tr.cells[0].textContent));
    assert.deepEqual(rows, ['Fever', 'Crocin Para', 'Tablet', 'Paracip 500']);
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
  });

  await t.test('the bar goes past the first 300 lines drawn, by ↓ and by PgDn, and Enter alters the line it is on', async () => {
    const names = Array.from({ length: 320 }, (_, i) => 'Bulk ' + String(i + 1).padStart(3, '0'));
    for (let i = 0; i < names.length; i += 40) await Promise.all(names.slice(i, i + 40).map((n) => api('POST', '/products', med(n, 'Aaa Bulk'))));
    for (const [key, times] of [['ArrowDown', 300], ['PageDown', 20]]) {
      await master(page, 'h', 'Stock Items (medicines)', 'Chart of Accounts');
      await page.waitForSelector('.tp-list-screen tr.tp-sel');
      // 300 lines drawn (the heading among them), then the line saying how many more.
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tp-list-screen tbody tr')].slice(299).map((tr) => tr.textContent)),
        ['Bulk 299Strip1 Strip', '30 more lines — ↓ goes on, Ctrl+F narrows']);
      for (let i = 0; i < times; i++) await page.keyboard.press(key);
      await page.waitForFunction(() => document.querySelector('.tp-list-screen tr.tp-sel').cells[0].textContent === 'Bulk 301');
      await page.keyboard.press('Enter');
      await L.titleIs(page, 'Stock Item Alteration');
      assert.equal(await page.inputValue('#tpi-name'), 'Bulk 301');
      await page.keyboard.press('Escape');
      await L.titleIs(page, 'Chart of Accounts');
      await page.keyboard.press('Escape');
      await L.titleIs(page, 'Gateway of Nurvo');
    }
  });

  await t.test('List of Ledgers: a customer on bills only says so and has no card to delete; Nurvo\'s own cannot be deleted', async () => {
    // The bill has reached this computer's list of customers (a kept copy answers first).
    await page.waitForFunction(async () => (await TP.Data.customers({ fresh: true })).some((r) => r.name === 'Bina Roy'));
    await master(page, 'h', 'Ledgers', 'Chart of Accounts');
    await page.waitForSelector('.tp-list-screen .tp-gt');
    const barOn = async (name) => {
      await page.keyboard.press('Home');
      for (let i = 0; i < 300; i++) {
        const at = await page.evaluate(() => document.querySelector('.tp-list-screen tr.tp-sel').cells[0].textContent);
        if (at === name) return page.evaluate(() => document.querySelector('.tp-list-screen tr.tp-sel').cells[1].textContent);
        await page.keyboard.press('ArrowDown');
      }
      throw new Error(name + ' is not in the list');
    };
    assert.equal(await barOn('Bina Roy'), '9830033333 · on bills only');
    await page.keyboard.press('Alt+d');
    assert.equal(await L.question(page), 'Delete Bina Roy?');
    await page.keyboard.press('y');
    await L.alert(page, 'Error', 'Bina Roy is only on bills — there is no card to delete.');
    assert.equal(await barOn('Sales'), 'Nurvo');
    await page.keyboard.press('Alt+d');
    await L.toast(page, 'Go to a line that can be deleted');
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
  });

  await t.test('a unit added on another computer survives an add here; an add after a failed read writes nothing', async () => {
    const other = await signInElsewhere(b, OWNER);
    // This computer's write waits until the other has added its own.
    let release;
    const held = new Promise((ok) => { release = ok; });
    let puts = 0;
    await page.route('**/api/appdata/ph_tp_units', async (r) => {
      if (r.request().method() === 'PUT' && ++puts === 1) await held;
      await r.continue();
    });
    await master(page, 'c', 'Unit (pack)', 'Unit Creation');
    await page.keyboard.type('Dropper');
    const writing = page.waitForRequest((r) => r.method() === 'PUT' && r.url().includes('ph_tp_units'));
    await page.keyboard.press('Control+a');
    await writing;
    await other.evaluate(() => TP.Masters.addNamed('ph_tp_units', 'Carton', 'units'));
    release();
    await L.toast(page, 'Dropper saved');
    await page.unroute('**/api/appdata/ph_tp_units');
    assert.deepEqual(await named(api, 'ph_tp_units'), ['Carton', 'Dropper']);

    await page.route('**/api/appdata/ph_tp_units', (r) => (r.request().method() === 'GET' ? r.abort('failed') : r.continue()));
    const writes = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && r.url().includes('ph_tp_units')) writes.push(r.url()); });
    await master(page, 'c', 'Unit (pack)', 'Unit Creation');
    await page.keyboard.type('Pouch');
    await page.keyboard.press('Control+a');
    await page.waitForFunction(() => /^The units kept for the shop could not be read, so nothing was added — /.test(document.querySelector('.tp-alert .tp-abody')?.textContent || ''));
    await page.keyboard.press('Enter');
    await page.unroute('**/api/appdata/ph_tp_units');
    assert.deepEqual(writes, []);
    assert.equal(await L.title(page), 'Unit Creation');
    await page.keyboard.press('Escape');
    await page.keyboard.press('y');
    await L.titleIs(page, 'Gateway of Nurvo');
    assert.deepEqual(await named(api, 'ph_tp_units'), ['Carton', 'Dropper']);
  });
  assert.deepEqual(page.problems, []);
});
