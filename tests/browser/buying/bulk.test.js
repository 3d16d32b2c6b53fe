// Bulk actions on the Medicines list against the local service: the header box
// picks only the rows shown, five failures stop the rest, a price moves by a
// percentage, a new rack keeps stock sold meanwhile, and the export reads back.
'use strict';
const { before, after, beforeEach, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { ROOT } = require('../../lib/service');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Bulk Medicals', phone: '9811100471' });
  const many = Array.from({ length: 400 }, (_, i) => ({
    name: (i >= 388 ? 'Zincovit ' : 'Vita ') + String(i).padStart(3, '0'), sellingPrice: 100, mrp: i % 2 ? 120 : 0, quantity: 5, unit: 'Strip',
  }));
  await stockShelf(page);
  await stockShelf(page, many);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    if (!window.__realRequest) window.__realRequest = API.request;
    window.__sent = [];
    window.__refuse = null;
    API.request = async (p, o = {}) => {
      window.__sent.push({ path: p, method: o.method || 'GET', body: o.body });
      if (window.__refuse && window.__refuse(p, o)) throw Object.assign(new Error('Refused for the test'), { status: 400 });
      return window.__realRequest(p, o);
    };
    Bulk.clear();
    show('medicines');
  });
  await page.fill('#medSearch', '');
  await page.click('#medRefresh');
  await page.waitForFunction(() => /^\d+ medicines$/.test(document.getElementById('medCount').textContent));
});

async function search(words) {
  await page.fill('#medSearch', words);
  await page.waitForFunction((w) => document.getElementById('medCount').textContent.includes(' of '), words);
}
async function tick(names) {
  for (const n of names) await page.check(`#medRows tr:has-text("${n}") [data-bulk]`);
}
const product = (name) => page.evaluate(async (n) => (await window.__realRequest('/products?limit=1000')).products.find((p) => p.name === n), name);
async function runAction(entry, fill) {
  await page.click(`#medBulkBar [data-act="${entry}"]`);
  await fill();
  await page.click('.modal-back [data-yes]');
}
const dialogTitle = () => page.waitForFunction(() => {
  const h = [...document.querySelectorAll('.modal-back h3')].map((x) => x.textContent);
  return h.find((t) => /could not be/.test(t)) || null;
}).then((h) => h.jsonValue());

it('with a search showing 12 of 400, the header box picks those 12 only', async () => {
  await search('zincovit');
  assert.equal(await page.textContent('#medCount'), '12 of 404');
  await page.check('#medTickHead [data-bulkall]');
  assert.equal(await page.evaluate(() => Bulk.count()), 12);
  assert.match(await page.textContent('#medBulkBar'), /12 selected/);
  await search('vita 00');
  await tick(['Vita 001']);
  await search('zincovit');
  assert.equal(await page.evaluate(() => document.querySelector('#medTickHead [data-bulkall]').checked), true, 'every row shown is picked');
  await page.uncheck('#medRows tr:first-child [data-bulk]');
  assert.equal(await page.evaluate(() => document.querySelector('#medTickHead [data-bulkall]').indeterminate), true, 'some shown are picked');
  assert.equal(await page.evaluate(() => Bulk.count()), 12, 'a row picked and then hidden stays picked');
  await page.click('#medBulk [data-menu]');
  await page.click('#medBulk [data-entry="all"]');
  assert.equal(await page.evaluate(() => Bulk.count()), 13);
});

it('six picked and the first five fail: the sixth is not tried', async () => {
  await search('vita 00');
  await tick(['Vita 001', 'Vita 002', 'Vita 003', 'Vita 004', 'Vita 005', 'Vita 006']);
  // Only the medicines' own writes: the shop's settings may be sent meanwhile.
  await page.evaluate(() => { window.__refuse = (p, o) => o.method === 'PUT' && p.startsWith('/products'); });
  await runAction('level', () => page.fill('.modal-back [data-level]', '7'));
  assert.equal(await dialogTitle(), '0 changed, 5 could not be');
  const puts = await page.evaluate(() => window.__sent.filter((s) => s.method === 'PUT' && s.path.startsWith('/products')).length);
  assert.equal(puts, 5);
  assert.match(await page.textContent('.modal-back .bk-failed'), /Vita 001: Refused for the test/);
  assert.equal(await page.evaluate(() => Bulk.count()), 0, 'the picked set is emptied');
});

it('-4 % turns a selling rate of 100 into 96; with the MRP box a medicine without an MRP keeps none', async () => {
  await search('vita 01');
  await tick(['Vita 010', 'Vita 011']);
  await runAction('price', async () => {
    await page.fill('.modal-back [data-pct]', '-4');
    await page.check('.modal-back [data-mrp]');
  });
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '2 medicines updated'));
  const [even, odd] = [await product('Vita 010'), await product('Vita 011')];
  assert.deepEqual([even.sellingPrice, even.mrp, odd.sellingPrice, odd.mrp], [96, 0, 96, 115.2]);
});

it('+10 % moves the batches\' own rates, which the counter charges first, and stops one at its batch\'s MRP, saying so', async () => {
  const token = await page.evaluate(() => API.tokens.access());
  await direct(b, token)('POST', '/products', { name: 'Rated Syrup', sellingPrice: 40, mrp: 50, quantity: 10, unit: 'Bottle',
    extra: { batches: [{ batchNo: 'RS1', expiryDate: '06/28', stock: 5, mrp: 50, sale: 40 }, { batchNo: 'RS2', expiryDate: '09/28', stock: 5, mrp: 48, sale: 46 }] } });
  await page.click('#medRefresh');
  await search('rated syrup');
  await tick(['Rated Syrup']);
  await runAction('price', () => page.fill('.modal-back [data-pct]', '10'));
  await page.waitForFunction(() => [...document.querySelectorAll('.modal-back h3')].some((h) => h.textContent === 'Some batch rates were held at their MRP'));
  assert.equal(await page.textContent('.modal-back .bk-failed'), 'Rated Syrup, batch RS2: held at its MRP ₹48.00, not ₹50.60');
  const after = await product('Rated Syrup');
  assert.deepEqual([after.sellingPrice, after.mrp, after.extra.batches.map((x) => [x.sale, x.mrp, x.stock])], [44, 50, [[44, 50, 5], [48, 48, 5]]]);
});

it('a rack change keeps a sale made meanwhile on another counter', async () => {
  await search('amoxicillin');
  await tick(['Amoxicillin 500 Capsule']);
  // Another counter sells 3 from a batch after this list was read.
  const token = await page.evaluate(() => API.tokens.access());
  const amox = await product('Amoxicillin 500 Capsule');
  const extra = structuredClone(amox.extra);
  extra.batches[0].stock -= 3;
  await direct(b, token)('PUT', '/products/' + amox._id, { extra });
  await runAction('rack', () => page.fill('.modal-back [data-rack]', 'R-4'));
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '1 medicine updated'));
  const after = await product('Amoxicillin 500 Capsule');
  assert.equal(after.extra.rack, 'R-4');
  assert.deepEqual(after.extra.batches.map((x) => x.stock), [7, 10, 5]);
});

it('the picked medicines export as a workbook that reads back', async () => {
  await search('dolo');
  await tick(['Dolo 650 Tablet']);
  await page.evaluate(() => {
    window.__saved = null;
    Export.download = async (bytes, name) => { window.__saved = { name, bytes: Array.from(bytes) }; return { saved: true }; };
  });
  await page.click('#medBulkBar [data-act="export"]');
  const saved = await (await page.waitForFunction(() => window.__saved)).jsonValue();
  assert.equal(saved.name, 'medicines-1.xlsx');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bulk-')), saved.name);
  fs.writeFileSync(file, Buffer.from(saved.bytes));
  const read = JSON.parse(execFileSync('/usr/bin/python3', [path.join(ROOT, 'tests/lib/workbooks.py'), 'read', file]).toString());
  const rows = read.rows.map((r) => r.map((c) => c[1]));
  const head = rows.findIndex((r) => r[0] === 'Medicine');
  assert.deepEqual(rows[head], ['Medicine', 'Item code', 'Company', 'Pack', 'Rack', 'Stock', 'MRP', 'Rate', 'Cost', 'GST', 'Batch', 'Expiry']);
  assert.deepEqual(rows[head + 1].slice(0, 3), ['Dolo 650 Tablet', null, 'Micro Labs']);
  assert.deepEqual(rows[head + 1].slice(5, 11), [20, 30.5, 30.5, 20, '5%', 'DL24']);
  assert.ok(rows.some((r) => r[0] === 'Medicines' && r[1] === 1), 'the headline count');
});

it('deleting asks for the count typed, and names eight of ten', async () => {
  await search('vita 02');
  await tick(Array.from({ length: 10 }, (_, i) => 'Vita 02' + i));
  await page.click('#medBulkBar [data-act="delete"]');
  assert.match(await page.textContent('.modal-back h3'), /^Delete 10 medicines\?$/);
  assert.match(await page.textContent('.modal-back'), /Vita 027 and 2 more/);
  await page.fill('.modal-back [data-count]', '9');
  await page.click('.modal-back [data-yes]');
  assert.equal(await page.textContent('.modal-back [data-err]'), 'Type 10.');
  await page.fill('.modal-back [data-count]', '10');
  await page.click('.modal-back [data-yes]');
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '10 deleted'));
  assert.equal(await product('Vita 020'), undefined);
  assert.deepEqual(page.problems, []);
});
