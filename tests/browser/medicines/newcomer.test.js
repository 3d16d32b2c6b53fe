// A newcomer's first medicine, on the shipped page against the local service:
// find "dolo" by typing in the medicine form (from the server's copy of the
// national list, and again once the list is unpacked on this computer), put it
// on the shelf with a batch, and see it on the Expiry list because its expiry
// is near.
'use strict';
const { it, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
after(async () => { if (b) await b.close(); });

const nextMonth = () => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth() + 1, 1);
  return `${String(at.getMonth() + 1).padStart(2, '0')}/${String(at.getFullYear()).slice(2)}`;
};

it('finds Dolo by typing, shelves it with a batch, and lists it as expiring', async () => {
  b = await startBrowser();
  const page = await openSignedUp(b, { shop: 'First Medicals', phone: '9811122233' });

  // Nothing unpacked yet: the form asks the server's copy.
  assert.equal(await page.evaluate(() => Master.count()), 0);
  // The counter has read the shelf (and mounted the medicine form) before the form is opened.
  await page.waitForFunction(() => { const c = document.getElementById('medCount'); return c && c.textContent && c.textContent !== 'Reading…'; });
  await page.evaluate(() => openFrom('medicine'));
  const box = (name) => `#view-medicine [data-field="${name}"]`;
  await page.focus(box('name'));
  await page.keyboard.type('dolo 650');   // the shipped list holds dozens of Dolo brands
  await page.waitForSelector('.mf-pick');
  const offered = await page.$$eval('.mf-pick', (els) => els.map((e) => e.textContent));
  assert.ok(offered.some((t) => /Dolo 650 Tablet/.test(t)), `offered: ${offered.join(' | ')}`);
  const at = offered.findIndex((t) => /Dolo 650 Tablet/.test(t));
  // The list opens with its first row lit.
  for (let i = 0; i < at; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue(box('name')), 'Dolo 650 Tablet');
  assert.equal(await page.inputValue(box('salt')), 'Paracetamol (650mg)');

  const cell = (col) => `#view-medicine .mf-batches tbody tr:nth-child(1) input[data-col="${col}"]`;
  await page.fill(cell('batchNo'), 'DL24');
  await page.fill(cell('exp'), nextMonth());
  await page.fill(cell('stock'), '10');
  await page.click('#view-medicine [data-save]');
  await page.waitForFunction(() => !document.getElementById('view-medicines').hidden, null, { timeout: 10000 });

  const stored = await page.evaluate(() => API.request('/products?app=pharmacy'));
  const list = stored.products || stored.data || [];
  assert.equal(list.length, 1);
  assert.equal(list[0].name, 'Dolo 650 Tablet');

  // Unpacked on this computer, the same typing finds it here.
  const local = await page.evaluate(async () => {
    await Master.install();
    return { n: await Master.count(), names: (await Master.search('dolo 650')).map((r) => r.name) };
  });
  assert.ok(local.n > 2000);
  assert.ok(local.names.includes('Dolo 650 Tablet'), local.names.join(' | '));

  await page.evaluate(() => show('expiry'));
  const rows = await page.$$eval('#expRows tr', (trs) => trs.map((t) => t.textContent));
  assert.equal(rows.length, 1);
  assert.match(rows[0], /Dolo 650 Tablet/);
  assert.match(rows[0], /DL24/);
  assert.deepEqual(page.problems, []);
});
