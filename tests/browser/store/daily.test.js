// Riders and the new-order watch on the real counter page against the local
// service: a rider added through the box, given an order and taken back from
// the order's page; a sixth order announced once on the watch's fake clock;
// medicines put on the store together, onto one shelf.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

const pane = '#view-store';
let b;
let page;
let slug;
let medId;

async function placeOrder(name) {
  const r = await fetch(`${b.svc.origin}/storefront/api/${slug}/orders`, { method: 'POST', headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
    body: JSON.stringify({ customerName: name, customerPhone: '9876543210', address: 'MG Road', pincode: '411001', paymentMethod: 'cod', items: [{ productId: medId, qty: 1 }] }) });
  assert.equal(r.status, 201);
  return (await r.json()).order.orderId;
}
const toasts = () => page.evaluate(() => [...window.__toasts]);

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100581' });
  await stockShelf(page);
  slug = 'asha-' + Date.now().toString(36);
  medId = await page.evaluate(async (s) => {
    const meds = (await API.request('/products?app=pharmacy&limit=100')).products;
    const m = meds.find((p) => p.name === 'Amoxicillin 500 Capsule');
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Asha Online' } });
    await API.request('/store/products/' + m._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT', body: {} });
    return m._id;
  }, slug);
  await toCounter(page); // the counter's medicines read afresh, as the console is handed them
  await page.evaluate(() => {
    window.__toasts = [];
    window.__spoken = [];
    const was = Billing.toast;
    Billing.toast = (t, bad) => { window.__toasts.push(t); return was(t, bad); };
    window.speechSynthesis.speak = (u) => window.__spoken.push(u.text);
  });
});
after(async () => { if (b) await b.close(); });

describe('riders and the new-order watch', () => {
  it('five orders at open are not announced; a sixth is, once', async () => {
    const five = [];
    for (let i = 0; i < 5; i++) five.push(await placeOrder('Old ' + i));
    await page.clock.install();
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-card.big.hot b:text-is("5")`);
    await page.clock.runFor(30000);
    const sixth = await placeOrder('Meena');
    await page.clock.runFor(30000);
    await page.waitForFunction(() => window.__spoken.length === 1);
    await page.clock.runFor(30000);
    await page.waitForSelector(`${pane} .st-card.big b:text-is("6")`);
    const spoken = await page.evaluate(() => window.__spoken);
    assert.equal(spoken.length, 1);
    assert.match(spoken[0], /^New order received\. Meena, \d+ rupees\.$/);
    assert.equal((await toasts()).filter((t) => t.startsWith('New order ')).length, 1);
    assert.match((await toasts()).find((t) => t.startsWith('New order ')), new RegExp(`^New order ${sixth} from Meena · ₹`));
  });

  it('a rider added in the box is given an order from its page and taken back', async () => {
    await page.click(`${pane} [data-go="riders"]`);
    await page.waitForSelector(`${pane} [data-rider-add]`);
    await page.click(`${pane} [data-rider-add]`);
    await page.fill('.modal [data-f="name"]', 'Ravi');
    await page.fill('.modal [data-f="phone"]', '59811 22233');
    await page.click('.modal [data-yes]');
    assert.equal(await page.textContent('.modal [data-err]'), 'A 10-digit mobile number, starting with 6 to 9.');
    await page.fill('.modal [data-f="phone"]', '+91 9811122233');
    const pw = await page.inputValue('.modal [data-f="password"]');
    await page.click('.modal [data-yes]');
    await page.waitForSelector('.modal h3:text-is("Ravi is added")');
    assert.equal(await page.textContent('.modal [data-pw]'), pw);
    await page.click('.modal [data-done]');
    await page.waitForSelector(`${pane} td:text-is("9811122233")`);

    const id = await placeOrder('Gita');
    await page.evaluate((oid) => API.request(`/store/orders/${oid}/status`, { method: 'PUT', body: { status: 'accepted', reason: '' } }), id);
    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="orders"]`);
    await page.click(`${pane} tr[data-order="${id}"]`);
    await page.waitForSelector(`${pane} [data-rider-pick]`);
    assert.equal(await page.textContent(`${pane} [data-rider-pick] option:first-child`), 'Choose a rider…');
    await page.selectOption(`${pane} [data-rider-pick]`, { label: 'Ravi · off duty' });
    await page.click(`${pane} [data-rider-give]`);
    await page.waitForSelector(`${pane} [data-rider-rows] b:has-text("Ravi")`);
    assert.ok((await toasts()).includes(`${id} — given to Ravi`));
    await page.waitForFunction(() => StoreRiders._state().list[0].holding === 1);

    await page.click(`${pane} [data-rider-take]`);
    await page.waitForSelector(`${pane} .st-hint:text-is("No rider has it yet.")`);
    assert.ok((await toasts()).includes(`${id} — taken back from the rider`));
  });
  it('a bulk put-on with a category puts the ticked medicines on that shelf and leaves prescription ones off', async () => {
    await page.evaluate(() => API.request('/store/categories', { method: 'PUT', body: { categories: [{ name: 'Fever', subcategories: ['Tablets'], productIds: [] }] } }));
    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="medicines"]`);
    await page.waitForSelector(`${pane} select[data-med-cat] option[value="Fever"]`, { state: "attached" });
    await page.click(`${pane} [data-med-shelf="off"]`);
    await page.waitForSelector(`${pane} [data-med-shelf="off"].on`);
    const want = await page.$$eval(`${pane} [data-med-tick]`, (els) => els.map((e) => e.dataset.medTick));
    assert.ok(want.length >= 2);
    await page.click(`${pane} [data-med-all]`);
    await page.waitForSelector(`${pane} .st-bulk b:text-is("${want.length} selected")`);
    await page.click(`${pane} [data-bulk="on"]`);
    await page.selectOption('.modal [data-cat]', 'Fever');
    await page.selectOption('.modal [data-sub]', 'Tablets');
    await page.click('.modal [data-yes]');
    await page.waitForFunction((n) => window.__toasts.includes(`${n} changed`), want.length);
    const tree = await page.evaluate(() => API.request('/store/categories'));
    assert.deepEqual([...tree.categories[0].subProducts.Tablets].sort(), [...want].sort());
    await page.click(`${pane} [data-med-shelf="on"]`);
    await page.waitForSelector(`${pane} select[data-med-place="${want[0]}"] option[value="Fever|Tablets"]:checked`, { state: "attached" });
  });
  it('the editor keeps the medicine on its shelf and files its words', async () => {
    const id = await page.$eval(`${pane} [data-med-edit]`, (b) => b.dataset.medEdit);
    await page.evaluate(() => StoreMedicines.dropTree()); // as after a save: the shelf not held when the editor opens
    await page.click(`${pane} [data-med-edit="${id}"]`);
    await page.waitForSelector('.modal [data-e="category"]');
    assert.equal(await page.inputValue('.modal [data-e="category"]'), 'Fever');
    await page.click('.modal [data-write]');
    await page.waitForFunction(() => document.querySelector('.modal [data-e="description"]').value !== '');
    await page.fill('.modal [data-e="slug"]', ' My-Page-1 ');
    await page.click('.modal [data-save]');
    await page.waitForSelector('.modal', { state: 'detached' });
    const tree = await page.evaluate(() => API.request('/store/categories'));
    assert.ok(tree.categories[0].productIds.includes(id), 'still on its shelf');
    const saved = await page.evaluate((pid) => API.request('/store/products/' + pid), id);
    assert.equal(saved.product.store.slug, 'my-page-1');
    assert.ok(saved.product.store.highlights.length > 0);
  });
  it('a long list: the search narrows it with the caret kept at the end, and scrolling draws every row shown', async () => {
    // 400 medicines of the console's own, beside the shelf's: more than a screen, more than the 300 shown.
    await page.evaluate(() => StoreScreen.draw(document.querySelector('#view-store'),
      Array.from({ length: 400 }, (_, i) => ({ _id: 'long' + i, name: `Longlist ${i} Tablet`, sellingPrice: 10, quantity: 5 }))));
    await page.click(`${pane} [data-go="medicines"]`);
    await page.click(`${pane} [data-med-shelf=""]`);
    await page.waitForSelector(`${pane} .st-note:text-is("Showing the first 300 of 400. Search to narrow it down.")`);
    const drawn = () => page.$$eval(`${pane} tr[data-med]`, (rows) => rows.length);
    assert.ok(await drawn() < 300, 'not every row is drawn at once');
    await page.waitForFunction(() => {
      const scroller = document.querySelector('#view-store .st-pane');
      scroller.scrollTop = scroller.scrollHeight;
      return document.querySelectorAll('#view-store tr[data-med]').length === 300;
    }, null, { polling: 'raf' });
    assert.equal(await page.$eval(`${pane} tr[data-med]:last-child`, (r) => r.dataset.med), 'long299');

    await page.click(`${pane} [data-search="q"]`);
    await page.keyboard.type('longlist 12');
    await page.waitForFunction(() => document.querySelectorAll('#view-store tr[data-med]').length === 11);
    assert.deepEqual(await page.$$eval(`${pane} tr[data-med]`, (rows) => rows.map((r) => r.dataset.med).slice(0, 3)), ['long12', 'long120', 'long121']);
    assert.equal(await page.$eval(`${pane} .st-pane`, (p) => p.querySelector('[data-med-more]').textContent), '');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.search, document.activeElement.value, document.activeElement.selectionStart]), ['q', 'longlist 12', 11]);
    await page.keyboard.type('3');
    await page.waitForSelector(`${pane} tr[data-med="long123"]`);
    assert.equal(await drawn(), 1);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.querySelectorAll('#view-store tr[data-med]').length === 11);
  });
});
