// Stock items and their batches made and altered by the keyboard look's keys,
// on the counter's page against the real service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInElsewhere } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'Shelf Medicals', name: 'Sita', phone: '9830000791', password: 'secret1' };

const product = (name, more = {}) => ({ name, brand: 'Cipla', category: 'Tablet', unit: 'Strip', mrp: 30, purchasePrice: 20,
  gstType: 'include', gstRate: '5%', hsnCode: '3004', ...more, extra: { app: 'pharmacy', ...(more.extra || {}) } });
const find = async (api, name) => (await api('GET', '/products?limit=500')).products.filter((p) => p.name === name);

async function itemAlteration(page, name) {
  await page.keyboard.press('a');
  await page.waitForSelector('.tp-plist');
  await page.keyboard.type('Stock Item');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-plist .tp-stitle >> text=Select Stock Item');
  await L.choose(page, name);
  await L.titleIs(page, 'Stock Item Alteration');
}
const lots = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-lot-grid tbody tr')]
  .map((tr) => [...tr.querySelectorAll('input')].map((i) => i.value)));
async function openLots(page, name) {
  await page.keyboard.press('Alt+b');
  await L.titleIs(page, 'Stock Item Allocations for : ' + name);
}
// From the cursor on a line's Batch No., each value typed (null passes the box) and Enter.
async function typeLine(page, values) {
  for (const v of values) {
    if (v === '') await page.keyboard.press('Delete');
    else if (v !== null) await page.keyboard.type(v);
    await page.keyboard.press('Enter');
  }
}
// The medicine as the ordinary look's form shows it, from the Gateway and back to it.
async function ordinaryForm(page, name) {
  await page.keyboard.press('Control+Alt+t');
  await page.waitForFunction(() => !TP.mounted());
  await page.evaluate(() => show('medicines'));
  // Found afresh at the click: the list is drawn again when held writes go up.
  await page.locator('#view-medicines tr[data-i]', { hasText: name }).click();
  await page.waitForSelector('.mf [data-field="unit"]');
  const form = await page.evaluate(() => {
    const field = (k) => document.querySelector(`.mf [data-field="${k}"]`).value;
    return { category: field('category'), unit: field('unit'), gst: field('gst'), gstType: field('gstType'),
      lots: [...document.querySelectorAll('.mf-batches tbody tr')].map((tr) => ['batchNo', 'exp', 'stock', 'free', 'mrp', 'cost']
        .map((k) => tr.querySelector(`input[data-col="${k}"]`)?.value)).filter((r) => r[0]) };
  });
  await page.evaluate(() => show('home'));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
  return form;
}
const SKIP_LINE = [null, null, null, null, null, null, null, null];

test('stock items and batches by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const api = L.api(page);

  // One medicine a case; what is done on its batches, then what Accept must say or file.
  const CASES = [
    { name: 'Free Goods Tab', batches: [{ batchNo: 'A1', stock: 11, free: 1, mrp: 30, cost: 20 }],
      shown: (l) => assert.deepEqual([l[0][3], l[0][4]], ['10', '1']),
      filed: (p) => assert.deepEqual([p.extra.batches[0].stock, p.extra.batches[0].free, p.quantity], [11, 1, 11]) },
    { name: 'Twice Tab', batches: [{ batchNo: 'B1', stock: 5, mrp: 30 }], lines: [SKIP_LINE, ['b1', '', '', '2', '', '', '30', '']],
      refused: 'Batch b1 is on two lines — one line a batch.' },
    { name: 'No Mrp Tab', batches: [{ batchNo: 'M0', stock: 1, mrp: 30 }], lines: [SKIP_LINE, ['N1', '', '', '5', '', '10', '', '']],
      refused: 'Batch N1: the MRP — it is what the customer may be charged.' },
    { name: 'Dear Tab', batches: [{ batchNo: 'S1', stock: 5, mrp: 60 }], lines: [[null, null, null, null, null, null, null, '60.01']],
      refused: 'Batch S1: a sale rate above the MRP is not allowed.' },
    { name: 'Fair Tab', batches: [{ batchNo: 'S2', stock: 5, mrp: 60 }], lines: [[null, null, null, null, null, null, null, '60.004']],
      filed: (p) => assert.equal(p.extra.batches[0].sale, 60) },
    { name: 'Twelve Syrup', gstRate: '12%', unit: 'Bottle', batches: [{ batchNo: 'T1', stock: 2, mrp: 90 }],
      filed: (p) => assert.deepEqual([p.gstRate, p.gstType], ['12%', 'include']) },
    { name: 'Cut Strip', batches: [{ batchNo: 'C1', stock: 3, mrp: 30 }], form: { 'tpi-perpack': '10' },
      filed: (p) => assert.deepEqual([p.extra.unitsPerPack, p.extra.looseUnit], [10, 'Tab']) },
    { name: 'Whole Bottle', unit: 'Strip', extra: { unitsPerPack: 10, looseUnit: 'Tab' }, batches: [{ batchNo: 'W1', stock: 3, mrp: 30 }],
      unitTo: 'Bottle', filed: (p) => assert.deepEqual([p.unit, 'unitsPerPack' in p.extra, 'looseUnit' in p.extra], ['Bottle', false, false]) },
    { name: 'No Gst Tab', batches: [{ batchNo: 'G1', stock: 3, mrp: 30 }], key: { 'tpi-gst': 'n' },
      filed: (p) => assert.deepEqual([p.gstType, p.gstRate], ['na', null]) },
  ];
  for (const c of CASES) {
    await api('POST', '/products', product(c.name, { ...(c.gstRate ? { gstRate: c.gstRate } : {}),
      ...(c.unit ? { unit: c.unit } : {}), quantity: c.batches.reduce((s, x) => s + x.stock, 0), extra: { ...(c.extra || {}), batches: c.batches } }));
  }
  await page.evaluate(() => TP.Data.forget('items'));
  await L.gateway(page);

  await t.test('the batches and the form, case by case', async () => {
    for (const c of CASES) {
      await itemAlteration(page, c.name);
      if (c.lines || c.shown) {
        await openLots(page, c.name);
        if (c.shown) c.shown(await lots(page));
        for (const line of c.lines || []) await typeLine(page, line);
        await page.keyboard.press('Control+a');
        if (c.refused) {
          await L.alert(page, 'Error', c.refused);
          await page.keyboard.press('Escape');
        }
        await L.titleIs(page, 'Stock Item Alteration');
      }
      for (const [id, v] of Object.entries(c.form || {})) { await page.focus('#' + id); await page.keyboard.type(v); }
      for (const [id, k] of Object.entries(c.key || {})) { await page.focus('#' + id); await page.keyboard.press(k); }
      if (c.unitTo) { await page.focus('#tpi-unit'); await L.choose(page, c.unitTo); }
      await page.keyboard.press('Control+a');
      await L.toast(page, c.name + ' altered' + (c.lines || c.shown ? (c.refused ? '' : ' — its batches with it') : ''));
      await L.titleIs(page, 'Gateway of Nurvo');
      const [p] = await find(api, c.name);
      if (c.filed) c.filed(p);
      else assert.deepEqual(p.extra.batches.map((x) => [x.batchNo, x.stock]), c.batches.map((x) => [x.batchNo, x.stock]), c.name);
    }
  });

  await t.test('at 1360 px the conversion reads on one line, its boxes narrow and inside its own column', async () => {
    await page.setViewportSize({ width: 1360, height: 850 });
    await itemAlteration(page, 'Cut Strip');
    const box = await page.evaluate(() => {
      const per = document.getElementById('tpi-perpack'), loose = document.getElementById('tpi-loose');
      const words = document.createRange();
      words.selectNodeContents(per.parentElement.firstChild);
      const at = (n) => n.getBoundingClientRect();
      return { lines: words.getClientRects().length, sameLine: Math.abs(at(words).top - at(loose).top) < 6, per: at(per).width,
        inColumn: at(loose).right <= at(loose.closest('.tp-fcol')).right + 0.5 };
    });
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
    await page.setViewportSize({ width: 1200, height: 800 });
    assert.equal(box.lines, 1, '"Where 1" on one line');
    assert.ok(box.sameLine, 'the words and the loose unit on one line');
    assert.ok(box.per <= 80, 'the number box is ' + box.per + ' px');
    assert.ok(box.inColumn, 'the loose unit stays inside its column');
  });

  await t.test('a new item with two batches in a group made by Alt+C, its first answer lost, is one medicine; the ordinary look opens it; altered here', async () => {
    await page.keyboard.press('c');
    await page.waitForSelector('.tp-plist');
    await page.keyboard.type('Stock Item');
    await page.keyboard.press('Enter');
    await L.titleIs(page, 'Stock Item Creation');
    await page.keyboard.type('Azee 500');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Antibiotics');
    await page.keyboard.press('Alt+c');
    await L.titleIs(page, 'Stock Group Creation');
    assert.equal(await page.inputValue('#tpn-name'), 'Antibiotics');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Antibiotics created');
    await L.titleIs(page, 'Stock Item Creation');
    assert.equal(await page.inputValue('#tpi-under'), 'Antibiotics');
    assert.deepEqual((await api('GET', '/appdata/ph_tp_stock_groups')).data, ['Antibiotics']);
    await page.focus('#tpi-lots');
    await page.keyboard.press('Enter');
    await L.titleIs(page, 'Stock Item Allocations for : Azee 500');
    await typeLine(page, ['AZ1', '', '0627', '10', '', '50', '70', '']);
    await typeLine(page, ['AZ2', '', '12/27', '4', '1', '52', '72', '']);
    await page.keyboard.press('Enter');
    await L.titleIs(page, 'Stock Item Creation');
    assert.equal(await page.evaluate(() => document.getElementById('tpi-lots').value), '2 batches · 15 Strip');
    // The service files the first request; its answer never reaches the page.
    let lost = false;
    await page.route('**/api/products', async (r) => {
      if (r.request().method() !== 'POST' || lost) return r.continue();
      lost = true;
      await r.fetch();
      await r.abort('failed');
    });
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Azee 500 created — its batches with it; kept on this computer until the line is up');
    // The line back: this computer sends it again.
    await b.context.setOffline(true);
    await b.context.setOffline(false);
    await page.waitForFunction(async () => (await Outbox.pending()).length === 0);
    await page.unroute('**/api/products');
    const made = await find(api, 'Azee 500');
    assert.equal(made.length, 1);
    assert.deepEqual([made[0].category, made[0].unit, made[0].mrp, made[0].purchasePrice, made[0].gstRate, made[0].quantity],
      ['Antibiotics', 'Strip', 72, 52, '5%', 15]);
    assert.deepEqual(made[0].extra.batches.map((x) => [x.batchNo, x.expiryDate, x.stock, x.free, x.cost, x.mrp]),
      [['AZ1', '06/27', 10, 0, 50, 70], ['AZ2', '12/27', 5, 1, 52, 72]]);
    await L.titleIs(page, 'Stock Item Creation');
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');

    // The ordinary look opens it with the same group, pack, batches, rates and GST.
    assert.deepEqual(await ordinaryForm(page, 'Azee 500'), { category: 'Antibiotics', unit: 'Strip', gst: '5', gstType: 'include',
      lots: [['AZ1', '06/27', '10', '0', '70', '50'], ['AZ2', '12/27', '4', '1', '72', '52']] });

    // Altered here again.
    await page.evaluate(() => TP.Data.forget('items'));
    await itemAlteration(page, 'Azee 500');
    await openLots(page, 'Azee 500');
    await typeLine(page, [null, null, null, '8']);
    await page.keyboard.press('Control+a');
    await L.titleIs(page, 'Stock Item Alteration');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Azee 500 altered — its batches with it');
    assert.deepEqual((await find(api, 'Azee 500'))[0].extra.batches.map((x) => [x.batchNo, x.stock]), [['AZ1', 8], ['AZ2', 5]]);
  });

  await t.test('a sale on another counter while the form is open survives Accept; a batch corrected here that moved is refused', async () => {
    await api('POST', '/products', product('Busy Tab', { quantity: 10, extra: { batches: [{ batchNo: 'K1', stock: 10, mrp: 30 }] } }));
    const other = await signInElsewhere(b, OWNER);
    await page.evaluate(() => TP.Data.forget('items'));
    const sellThree = () => other.evaluate(async () => {
      const p = (await API.request('/products?limit=500')).products.find((x) => x.name === 'Busy Tab');
      await Bill.writeCurrent(p._id, (now) => ({ quantity: now.quantity - 3,
        extra: { ...now.extra, batches: now.extra.batches.map((x) => ({ ...x, stock: x.stock - 3 })) } }));
    });
    await itemAlteration(page, 'Busy Tab');
    await sellThree();
    await page.focus('#tpi-rack');
    await page.keyboard.type('R2');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Busy Tab altered');
    let [p] = await find(api, 'Busy Tab');
    assert.deepEqual([p.extra.rack, p.extra.batches[0].stock, p.quantity], ['R2', 7, 7]);

    await itemAlteration(page, 'Busy Tab');
    await sellThree();
    await openLots(page, 'Busy Tab');
    await typeLine(page, [null, null, null, '8']);
    await page.keyboard.press('Control+a');
    await L.titleIs(page, 'Stock Item Alteration');
    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'Batch K1 was sold or bought on another counter while this was open, so its stock was not changed here. Quit, open the item again and correct it.');
    [p] = await find(api, 'Busy Tab');
    assert.equal(p.extra.batches[0].stock, 4);
    await page.keyboard.press('Escape');
    await page.keyboard.press('y');
    await L.titleIs(page, 'Gateway of Nurvo');
  });
  await t.test('a trading shop: the PTR column, a line with a sale rate and no MRP; an expiry that is no month stops Enter', async () => {
    await api('POST', '/products', product('Trade Tab', { quantity: 5, extra: { batches: [{ batchNo: 'P1', stock: 5, mrp: 30, wholesale: 25, wholesaleRate: 25 }] } }));
    await page.evaluate(() => { Settings.set('bizType', 'wholesale'); TP.Data.forget('items'); });
    await itemAlteration(page, 'Trade Tab');
    await openLots(page, 'Trade Tab');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tp-lot-grid thead th')].map((h) => h.textContent).slice(7, 10)),
      ['MRP', 'Sale rate', 'PTR']);
    // Enter on a line's PTR goes to the next line.
    await typeLine(page, [...SKIP_LINE, null]);
    await typeLine(page, ['P2', null, '13/27']);
    await L.toast(page, 'An expiry as MM/YY — 06/27');
    assert.equal(await page.evaluate(() => document.activeElement.closest('td').className), 'tp-lot-exp');
    await typeLine(page, ['06/27', '5', null, null, '', '40', '35']);
    assert.equal(await page.evaluate(() => document.activeElement.closest('td').className), 'tp-lot-batchNo');
    await page.keyboard.press('Control+a');
    await L.titleIs(page, 'Stock Item Alteration');
    await page.focus('#tpi-ptr');
    await page.keyboard.type('24');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Trade Tab altered — its batches with it');
    const [p] = await find(api, 'Trade Tab');
    assert.deepEqual(p.extra.batches.map((x) => [x.batchNo, x.expiryDate, x.stock, x.mrp, x.sale, x.wholesale]),
      [['P1', '', 5, 30, undefined, 25], ['P2', '06/27', 5, 0, 40, 35]]);
    assert.equal(p.extra.wholesaleRate, 24);
    await page.evaluate(() => Settings.set('bizType', 'retail'));
  });
  assert.deepEqual(page.problems, []);
});
