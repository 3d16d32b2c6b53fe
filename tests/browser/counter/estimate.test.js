// Estimates and the purchase order against the local service: an edited
// estimate stays one quotation, Clear starts a new one, turning one into a bill
// never throws away a bill in work, and the order of low medicines is copied.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Quote Medicals', phone: '9811100381' });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

const quotations = () => page.evaluate(async () => (await API.request('/quotations?limit=200')).quotations);
const toast = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);
const clearToasts = () => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));

async function addToEstimate(name) {
  await page.fill('#view-estimate [data-find]', name);
  await page.waitForSelector('#view-estimate .es-hit');
  await page.press('#view-estimate [data-find]', 'Enter');
  await page.waitForFunction((n) => Estimate.state.lines.some((l) => l.name.startsWith(n)), name);
}
async function saveEstimate(words) {
  await clearToasts();
  await page.click('#view-estimate [data-save]');
  await toast(words);
  await page.waitForSelector('#view-estimate [data-new]');
}

it('an edited estimate saved twice stays one quotation; after Clear the next save files a new one', async () => {
  await page.evaluate(() => show('estimate'));
  await page.click('#view-estimate [data-new]');
  await page.fill('#view-estimate [data-customer]', 'Asha');
  await addToEstimate('Dolo');
  await saveEstimate('Estimate QT-0001 saved');
  assert.equal((await quotations()).length, 1);

  for (const qty of ['3', '4']) {
    await page.click('#view-estimate tr[data-id] td');
    await page.waitForSelector('#view-estimate [data-qty]');
    await page.fill('#view-estimate [data-qty]', qty);
    await page.dispatchEvent('#view-estimate [data-qty]', 'change');
    await saveEstimate('Estimate updated');
  }
  const [one] = await quotations();
  assert.equal((await quotations()).length, 1, 'written over, not filed again');
  assert.equal(one.items[0].qty, 4);
  assert.equal(one.grandTotal, 122);
  assert.equal(one.customerName, 'Asha');

  await page.click('#view-estimate tr[data-id] td');
  await page.waitForSelector('#view-estimate [data-clear]');
  await page.click('#view-estimate [data-clear]');
  await page.click('.modal-back [data-yes]');
  await page.waitForFunction(() => Estimate.state.lines.length === 0 && Estimate.state.id === '');
  await addToEstimate('Cetzine');
  await saveEstimate('Estimate QT-0002 saved');
  const all = await quotations();
  assert.deepEqual(all.map((q) => q.quotationId).sort(), ['QT-0001', 'QT-0002']);
  assert.equal(all.find((q) => q.quotationId === 'QT-0002').customerName, 'Walk-in');
});

it('turning an estimate into a bill while a bill is half made opens a tab beside it', async () => {
  await page.evaluate(async () => {
    const list = (await API.request('/products?limit=100')).products;
    Bill.add(list.find((p) => p.name.startsWith('Alprax')), { qty: 1 });
    show('estimate');
  });
  await page.waitForSelector('#view-estimate tr[data-id]');
  await page.click('#view-estimate tr[data-id]:has-text("Asha") td');
  await page.waitForSelector('#view-estimate [data-rate]');
  await page.fill('#view-estimate [data-rate]', '28');
  await page.dispatchEvent('#view-estimate [data-rate]', 'change');
  await page.click('#view-estimate [data-tobill]');
  await page.waitForFunction(() => !document.getElementById('view-billing').hidden);
  const tabs = await page.evaluate(() => Bill.tabList().map((t) => t.lines));
  assert.deepEqual(tabs, [1, 1], 'the half-made bill keeps its own tab');
  const line = await page.evaluate(() => ({ name: Bill.state.lines[0].productName, qty: Bill.state.lines[0].qty,
    price: Bill.state.lines[0].price, who: Bill.state.customerName }));
  assert.deepEqual(line, { name: 'Dolo 650 Tablet', qty: 4, price: 28, who: 'Asha' });
});

it('the purchase order lists what is low and copies it as text', async () => {
  await page.evaluate(async () => {
    const list = (await API.request('/products?limit=100')).products;
    const cet = list.find((p) => p.name.startsWith('Cetzine'));
    await API.request('/products/' + cet._id, { method: 'PUT', body: { minStock: 20 } });
    window.__copied = null;
    navigator.clipboard.writeText = async (t) => { window.__copied = t; };
    show('medicines');
  });
  await page.click('#medRefresh');
  await page.waitForFunction(() => document.getElementById('medCount').textContent !== 'Reading…');
  await page.evaluate(() => show('order'));
  await page.waitForSelector('#view-order tr[data-i]');
  assert.equal(await page.locator('#view-order tr[data-i]').count(), 1);
  assert.equal(await page.inputValue('#view-order [data-qty]'), '28', 'twice the level less the stock');
  await page.click('#view-order [data-copy]');
  await page.waitForFunction(() => window.__copied);
  const words = (await page.evaluate(() => window.__copied)).split('\n');
  assert.equal(words[0], 'Purchase order');
  assert.equal(words[1], 'From: Quote Medicals');
  assert.equal(words[4], '1. Cetzine 10 Tablet (Strip) — 28');
  assert.equal(words.at(-1), 'Total items: 1');
  await page.uncheck('#view-order [data-tick]');
  await clearToasts();
  await page.click('#view-order [data-copy]');
  await toast('Tick at least one medicine');
  assert.deepEqual(page.problems, []);
});

it('an estimate past its first batch becomes a bill spread over the next batches by expiry, saved with nothing short', async () => {
  const { emptyBill, saveByKeys } = require('../../lib/counter');
  await emptyBill(page, { rxWarn: false });
  await page.evaluate(() => show('estimate'));
  await page.click('#view-estimate [data-new]');
  await addToEstimate('Amoxicillin');
  await page.fill('#view-estimate [data-qty]', '8');
  await page.dispatchEvent('#view-estimate [data-qty]', 'change');
  await clearToasts();
  await page.click('#view-estimate [data-tobill]');
  await page.waitForFunction(() => !document.getElementById('view-billing').hidden && Bill.state.lines.length);
  // AM-OLD holds 5 and expires first, AM-MID 10 next, AM-NEW last.
  const lines = () => page.evaluate(() => Bill.state.lines.map((l) => [l.batchNumber, l.qty, l.price]));
  assert.deepEqual(await lines(), [['AM-OLD', 5, 95], ['AM-MID', 3, 95]]);
  const inv = await saveByKeys(page);
  assert.deepEqual(inv.items.map((i) => [i.batchNumber, i.qty]), [['AM-OLD', 5], ['AM-MID', 3]]);
  const said = await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' | '));
  assert.doesNotMatch(said, /short/, 'no batch was sold past what it held');
  const amox = await page.evaluate(async () => (await API.medicines()).find((m) => m.name.startsWith('Amoxicillin')));
  assert.deepEqual(amox.extra.batches.map((b) => [b.batchNo, b.stock]).sort(), [['AM-MID', 7], ['AM-NEW', 10], ['AM-OLD', 0]]);
  assert.equal(amox.quantity, 17);
});

it('what no batch holds is said when the estimate is billed, and after the save as known, never as another counter\'s sale', async () => {
  const { emptyBill } = require('../../lib/counter');
  await emptyBill(page, { rxWarn: false });
  await page.evaluate(() => show('estimate'));
  await page.click('#view-estimate [data-new]');
  await addToEstimate('Amoxicillin');
  await page.fill('#view-estimate [data-qty]', '19');   // 17 on the shelf: AM-MID 7, AM-NEW 10
  await page.dispatchEvent('#view-estimate [data-qty]', 'change');
  await clearToasts();
  await page.click('#view-estimate [data-tobill]');
  await toast('Amoxicillin 500 Capsule: 2 more than the shelf holds');
  assert.deepEqual(await page.evaluate(() => Bill.state.lines.map((l) => [l.batchNumber, l.qty])), [['AM-MID', 7], ['AM-NEW', 12]]);
  await clearToasts();
  await page.focus('#entry');
  // Every question the save asks ("More than the batch holds", then the save itself) answered yes.
  while (!(await page.evaluate(() => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || '')))) {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (document.activeElement && document.activeElement.hasAttribute('data-yes'))
      || /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || ''));
  }
  await toast('Amoxicillin 500 Capsule, batch AM-NEW: 2 short — the batch did not hold that many when the bill was made.');
  const said = await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' | '));
  assert.doesNotMatch(said, /another counter/);
  await page.keyboard.press('F2');
});

it('the form is laid out as the bill is at 1360 × 850: the box across the page, lines on the ruling, figures apart', async () => {
  await page.setViewportSize({ width: 1360, height: 850 });
  await page.evaluate(() => show('estimate'));
  await page.click('#view-estimate [data-new]');
  await addToEstimate('Dolo');
  await addToEstimate('Cetzine');
  const measure = () => page.evaluate(() => {
    const v = document.getElementById('view-estimate');
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height }; };
    const row = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row'));
    return {
      pane: box(v), row,
      find: box(v.querySelector('[data-find]')),
      table: box(v.querySelector('.es-table')),
      lines: [...v.querySelectorAll('.es-table tbody tr')].map((tr) => Math.round(tr.getBoundingClientRect().height)),
      boxes: [...v.querySelectorAll('.es-table tbody input')].map((i) => box(i)),
      cells: [...v.querySelectorAll('.es-table tbody tr')].map((tr) => box(tr)),
      foot: [v.querySelector('.es-foot [data-note]'), ...v.querySelectorAll('.es-foot span')].map(box),
    };
  });
  const m = await measure();
  assert.ok(m.find.right - m.find.left >= m.pane.right - m.pane.left - 40, 'the medicine box runs across the form');
  assert.ok(m.find.height >= 30, 'as tall as the bill\'s item box');
  assert.deepEqual(m.lines, [m.row, m.row], 'each line one ruled line of the paper, as the bill\'s');
  for (const [i, b] of m.boxes.entries()) {
    const line = m.cells[Math.floor(i / 2)];
    assert.ok(b.top >= line.top && b.bottom <= line.bottom, 'a line\'s boxes sit inside its ruled line');
  }
  for (let i = 1; i < m.foot.length; i++) assert.ok(m.foot[i].left - m.foot[i - 1].right >= 12, `figure ${i} stands apart from the one before`);
  assert.ok(m.foot.every((f) => f.bottom <= 850), 'the figures on the screen');
  // Matches drop over the lines, as the bill's do: the lines stay where they were.
  await page.fill('#view-estimate [data-find]', 'amox');
  await page.waitForSelector('#view-estimate .es-hit');
  const open = await measure();
  assert.equal(open.table.top, m.table.top);
  assert.deepEqual(page.problems, []);
});
