// Quick bill on the shipped page: the shelf and the national list as tiles,
// searching however a name is spaced, adding to the one bill, sold counts.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openCounterPage(b);
  await signUp(b, page, { shop: 'Quick Medicals', phone: '9830006001' });
  await page.evaluate(async () => {
    const batch = { batchNo: 'B1', expiryDate: '12/29', stock: 10, mrp: 50, cost: 30 };
    for (const name of ['T-Pill Kit', 'Zinc Syrup'])
      await API.request('/products', { method: 'POST', body: { name, unit: 'Strip', mrp: 50, quantity: 10, extra: { app: 'pharmacy', batches: [batch] } } });
  });
  await page.evaluate(() => show('medicines'));
  await page.click('#medRefresh');
  await page.waitForFunction(() => document.getElementById('medCount').textContent !== 'Reading…');
});
after(async () => { if (b) await b.close(); });

const tiles = () => page.$$eval('#view-quick .qk-tile', (ts) => ts.map((t) => [t.querySelector('.qk-name').textContent, t.querySelector('.qk-stock').textContent]));

it('finds a name however it is spaced, and adds from the shelf to the one bill', async () => {
  await page.evaluate(() => show('quick'));
  await page.waitForSelector('#view-quick .qk-tile');
  for (const typed of ['t pill', 'tpill']) {
    await page.fill('#view-quick [data-q]', typed);
    await page.waitForFunction(() => !/searching/.test(document.querySelector('#view-quick [data-count]').textContent));
    const shown = await tiles();
    assert.deepEqual(shown[0], ['T-Pill Kit', '10 Strip in stock'], typed);
  }
  await page.fill('#view-quick [data-q]', 'zq');
  assert.equal(await page.textContent('#view-quick .qk-empty'), 'Type three letters to search the national list too.');
  await page.fill('#view-quick [data-q]', 'tpill');
  await page.waitForSelector('#view-quick .qk-tile');
  await page.press('#view-quick [data-q]', 'Enter');
  await page.click('#view-quick .qk-tile [data-add="' + await page.getAttribute('#view-quick .qk-tile', 'data-key') + '"]');
  assert.equal(await page.textContent('#view-quick .qk-tile button[data-add]'), 'On bill ×2 · +1');
  const lines = await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.qty]));
  assert.deepEqual(lines, [['T-Pill Kit', 2]]);
  assert.match(await page.textContent('#view-quick [data-bar-words]'), /^1 line on the bill · ₹/);
  assert.deepEqual(page.problems, []);
});

it('browses the shelf and the national list together, pictures first', async () => {
  await page.fill('#view-quick [data-q]', '');
  await page.waitForFunction(() => document.querySelectorAll('#view-quick .qk-tile.off').length > 0);
  const shown = await page.$$eval('#view-quick .qk-tile', (ts) => ts.map((t) => ({
    name: t.querySelector('.qk-name').textContent, off: t.classList.contains('off'), pic: !!t.querySelector('img.mi-thumb'),
    stock: t.querySelector('.qk-stock').textContent })));
  const firstBare = shown.findIndex((t) => !t.pic);
  assert.ok(shown.slice(firstBare).every((t) => !t.pic), 'no pictured tile after one without');
  assert.ok(shown.filter((t) => t.off).every((t) => t.stock === 'Not on shelf'));
  const bare = shown.filter((t) => !t.pic).map((t) => t.name);
  assert.deepEqual(bare.slice(0, bare.indexOf('Zinc Syrup') + 1).filter((n) => ['T-Pill Kit', 'Zinc Syrup'].includes(n)), ['T-Pill Kit', 'Zinc Syrup']);
  assert.match(await page.textContent('#view-quick [data-count]'), /^2 on shelf · \d+ national\+$/);
});

it('counts what a saved bill sold and moves it up', async () => {
  const r = await page.evaluate(() => {
    const zinc = Quick.rows().all.find((m) => m.name === 'Zinc Syrup');
    Quick.sold({ items: [{ productId: zinc._id || zinc.id, qty: 3 }, { productId: '', qty: 5 }, { productId: 'x', qty: 0 }] });
    return { count: Quick.soldOf(zinc._id || zinc.id), first: Quick.rows().all[0].name, kept: JSON.parse(localStorage.getItem('ph_sold_counts_v1')) };
  });
  assert.equal(r.count, 3);
  assert.equal(r.first, 'Zinc Syrup');
  assert.equal(Object.keys(r.kept).length, 1);
});

it('a bare tile shows the first two letters; stock-and-sell from a national tile takes "06/28" and redraws the screen', async () => {
  await page.evaluate(async () => {
    Bill.clear();
    await API.request('/products', { method: 'POST', body: { name: 'AB Phylline', unit: 'Strip', mrp: 61, quantity: 5,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'AB1', expiryDate: '12/29', stock: 5, mrp: 61, cost: 40 }] } } });
    show('medicines');
  });
  await page.click('#medRefresh');
  await page.waitForFunction(() => document.getElementById('medCount').textContent !== 'Reading…');
  await page.evaluate(() => show('quick'));
  const tileOf = (name) => `#view-quick .qk-tile:has(.qk-name[title="${name}"])`;
  await page.fill('#view-quick [data-q]', 'phylline');
  await page.waitForSelector(tileOf('AB Phylline'));
  assert.equal(await page.textContent(tileOf('AB Phylline') + ' .mi-none'), 'AB');
  await page.click(tileOf('AB Phylline') + ' [data-add]');

  await page.fill('#view-quick [data-q]', 'azithral');
  await page.waitForSelector(tileOf('Azithral 500 Tablet') + '.off');
  await page.click(tileOf('Azithral 500 Tablet') + ' [data-add]');
  await page.waitForSelector('[data-ss="exp"]');
  await page.click('[data-ss="exp"]');
  await page.keyboard.type('06/28');
  assert.equal(await page.inputValue('[data-ss="exp"]'), '06/28');
  await page.fill('[data-ss="mrp"]', '120');
  await page.click('.modal [data-yes]');

  await page.waitForFunction(() => /^2 lines on the bill/.test(document.querySelector('#view-quick [data-bar-words]').textContent));
  const seen = await page.evaluate(() => ({
    bar: document.querySelector('#view-quick [data-bar-words]').textContent,
    total: Money.money(Bill.totals().grandTotal),
    lines: Bill.state.lines.map((l) => [l.productName, l.expiryDate]),
  }));
  assert.equal(seen.bar, '2 lines on the bill · ' + seen.total);
  assert.deepEqual(seen.lines, [['AB Phylline', '12/29'], ['Azithral 500 Tablet', '06/28']]);
  assert.equal(await page.textContent(tileOf('Azithral 500 Tablet') + ' .qk-stock'), '1 Strip in stock');
  assert.equal(await page.textContent(tileOf('Azithral 500 Tablet') + ' [data-add]'), 'On bill ×1 · +1');
  assert.deepEqual(page.problems, []);
});
