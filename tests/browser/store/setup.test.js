// The store's shelf, customers and set-up pages on the real counter page
// against the local service, each through the buttons a chemist presses.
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
let ids;
let sent;

const visible = (sel) => page.$eval(sel, (el) => el.innerText);
const shelf = () => page.evaluate(() => API.request('/store/categories'));
const lastToast = () => page.evaluate(() => window.__toasts[window.__toasts.length - 1]);
const openPage = async (id) => {
  await page.click(`${pane} .st-tab[data-go="${id}"]`);
  await page.waitForSelector(`${pane} .st-tab.on[data-go="${id}"]`);
};
async function storefront(p, body) {
  const r = await fetch(`${b.svc.origin}/storefront/api/${slug}/${p}`, { method: 'POST', headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() }, body: JSON.stringify(body) });
  const answer = await r.json();
  assert.ok(r.status < 300, `${p} answered ${r.status}: ${JSON.stringify(answer)}`);
  return answer;
}
const move = (id, status, reason = '') => page.evaluate(([i, s, r]) => API.request(`/store/orders/${i}/status`, { method: 'PUT', body: { status: s, reason: r } }), [id, status, reason]);

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kamrup Medicos', phone: '9811100591' });
  // Seven medicines on the store beyond the usual shelf, for the "In no category" line.
  const more = Array.from({ length: 7 }, (_, i) => ({ name: `Shelf Med ${i + 1}`, sellingPrice: 10, mrp: 10, quantity: 50,
    extra: { app: 'pharmacy', batches: [{ batchNo: 'S' + i, expiryDate: '10/30', stock: 50 }] } }));
  await stockShelf(page);
  await stockShelf(page, more);
  slug = 'kamrup-' + Date.now().toString(36);
  ids = await page.evaluate(async (s) => {
    const meds = (await API.request('/products?app=pharmacy&limit=100')).products;
    await API.request('/store/setup', { method: 'POST', body: { slug: s, storeName: 'Kamrup Online', deliveryCharge: 40 } });
    const byName = Object.fromEntries(meds.map((m) => [m.name, m._id]));
    for (const m of meds) if (m.name !== 'Alprax 0.25 Tablet') await API.request('/store/products/' + m._id, { method: 'PUT', body: { onStore: true } });
    await API.request('/store/toggle', { method: 'PUT', body: {} });
    return byName;
  }, slug);
  await toCounter(page);
  await page.evaluate(() => {
    window.__toasts = [];
    const was = Billing.toast;
    Billing.toast = (t, bad) => { window.__toasts.push(t); return was(t, bad); };
  });
  sent = [];
  page.on('request', (r) => { if (r.url().includes('/api/store/')) sent.push({ method: r.method(), url: r.url(), body: r.postData() }); });
  await page.evaluate(() => show('store'));
  await page.waitForSelector(`${pane} .st-rail`);
});
after(async () => { if (b) await b.close(); });

describe('categories and customers', () => {
  it('the open category follows its own renaming; a sub-category differing in case adds nothing; seven in none show six and "…"', async () => {
    await openPage('categories');
    await page.waitForSelector(`${pane} [data-cat-new]`);
    assert.match(await visible(`${pane} .st-pane`), /In no category: ([^,\n]+, ){5}[^,\n]+…/);
    await page.click(`${pane} [data-cat-new]`);
    await page.fill(`${pane} [data-cf="name"]`, 'Fever');
    await page.fill(`${pane} [data-cf="slug"]`, 'fever');
    for (const sub of ['Tablets', 'tablets']) {
      await page.fill(`${pane} [data-sub-new]`, sub);
      await page.click(`${pane} [data-sub-add]`);
    }
    // Still open after its address changed, with one sub-category.
    assert.equal(await page.inputValue(`${pane} [data-cf="name"]`), 'Fever');
    assert.deepEqual(await page.$$eval(`${pane} [data-sub-del]`, (els) => els.length), 1);
    await page.fill(`${pane} [data-cat-find]`, 'dolo');
    await page.click(`${pane} [data-cat-add="${ids['Dolo 650 Tablet']}"]`);
    await page.click(`${pane} [data-cat-save]`);
    await page.waitForFunction(() => window.__toasts.includes('Categories saved'));
    const saved = await shelf();
    assert.deepEqual(saved.categories.map((c) => [c.name, c.slug, c.subcategories, c.productIds]), [['Fever', 'fever', ['Tablets'], [ids['Dolo 650 Tablet']]]]);
  });

  it('a deleted category\'s medicines land "In no category" once saved', async () => {
    await page.waitForSelector(`${pane} [data-cat-delete]`);
    await page.click(`${pane} [data-cat-delete]`);
    await page.click('.modal [data-yes]');
    await page.waitForSelector(`${pane} [data-cat-save]:not([disabled])`);
    await page.click(`${pane} [data-cat-save]`);
    await page.waitForFunction(() => window.__toasts.filter((t) => t === 'Categories saved').length === 2);
    const t = await shelf();
    assert.deepEqual(t.categories, []);
    assert.ok(t.uncategorized.includes(ids['Dolo 650 Tablet']));
    await page.waitForSelector(`${pane} .st-note:has-text("In no category: ")`);
    assert.match(await visible(`${pane} .st-pane`), /Dolo 650 Tablet/);
  });

  it('a customer with a delivered and a cancelled order shows 2 orders and the delivered one\'s total and delivery', async () => {
    await storefront('customers', { name: 'Meena Das', phone: '9876500011', email: 'meena@example.in', address: 'Zoo Road', pincode: '781005', password: 'pw-1' });
    const item = [{ productId: ids['Cetzine 10 Tablet'], qty: 2 }];
    const one = (await storefront('orders', { customerName: 'Meena Das', customerPhone: '9876500011', address: 'Zoo Road', pincode: '781005', items: item })).order.orderId;
    const two = (await storefront('orders', { customerName: 'Meena Das', customerPhone: '9876500011', address: 'Zoo Road', pincode: '781005', items: item })).order.orderId;
    for (const to of ['accepted', 'packed', 'out_for_delivery', 'delivered']) await move(one, to);
    await move(two, 'cancelled', 'Customer asked');
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-rail`);
    await openPage('customers');
    const row = `${pane} tr:has-text("Meena Das")`;
    await page.waitForSelector(row);
    const cells = await page.$$eval(`${row} td`, (tds) => tds.map((td) => td.innerText.trim()));
    assert.deepEqual(cells.slice(3), ['2', '₹76.00', '0'], 'two strips at 18 and the delivery of 40');
  });
});

describe('the set-up pages', () => {
  it('a coupon typed " save10 " is sent SAVE10; the sample order given its code shows it on its page', async () => {
    await openPage('marketing');
    await page.waitForSelector(`${pane} [data-cp-add]`);
    await page.fill(`${pane} [data-cp="code"]`, ' save10 ');
    await page.fill(`${pane} [data-cp="discountValue"]`, '10');
    await page.fill(`${pane} [data-cp="maxDiscount"]`, '100');
    await page.click(`${pane} [data-cp-add]`);
    await page.waitForSelector(`${pane} td b:text-is("SAVE10")`);
    const post = sent.find((r) => r.method === 'POST' && r.url.endsWith('/api/store/coupons'));
    assert.equal(JSON.parse(post.body).code, 'SAVE10');
    assert.match(await visible(`${pane} tr:has-text("SAVE10")`), /10% up to ₹100\.00\s+any order/);

    const id = (await storefront('orders', { customerName: 'Ravi', customerPhone: '9876500022', address: 'GS Road', pincode: '781006',
      couponCode: 'save10', items: [{ productId: ids['Amoxicillin 500 Capsule'], qty: 2 }] })).order.orderId;
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-rail`);
    await page.evaluate((i) => StoreScreen._ctx().go('order', { order: i }), id);
    await page.waitForSelector(`${pane} .st-kv span:text-is("Coupon SAVE10")`);
    // Pairs read cell by cell: the words do not hang on the grid having been laid out yet.
    const kv = await page.$$eval(`${pane} .st-kv:has(span:text-is("Coupon SAVE10")) > *`, (els) => els.map((e) => e.textContent.trim()).join(' | '));
    assert.match(kv, /Items \| ₹190\.00 \| Coupon SAVE10 \| − ₹19\.00 \| Delivery \| ₹40\.00 \| To collect \| ₹211\.00/);
  });

  it('an analytics id not of its form is refused and the page says why, keeping what was typed', async () => {
    await openPage('marketing');
    await page.waitForSelector(`${pane} [data-f="an.gaId"]`);
    await page.fill(`${pane} [data-f="an.gaId"]`, '"><script>x</script>');
    const said = await page.evaluate(() => window.__toasts.length);
    await page.click(`${pane} [data-save="marketing"]`);
    await page.waitForFunction((n) => window.__toasts.length > n, said);
    assert.match(await lastToast(), /^The Google Analytics id is written G- and letters or digits, like G-AB12CD34EF — nothing was saved\.$/);
    assert.equal(await page.inputValue(`${pane} [data-f="an.gaId"]`), '"><script>x</script>');
    const st = await page.evaluate(() => API.request('/store/my'));
    assert.equal((st.store.analytics || {}).gaId || '', '');
  });

  it('a pincode checked in test mode reads its answer', async () => {
    await page.evaluate(() => API.request('/store/shipping', { method: 'PUT', body: { delhivery: { enabled: true, env: 'mock' } } }));
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-rail`);
    await openPage('shipping');
    await page.waitForSelector(`${pane} [data-sh-pin]`);
    await page.fill(`${pane} [data-sh-pin]`, '781001');
    await page.click(`${pane} [data-sh="pin"]`);
    await page.waitForSelector(`${pane} .st-note:text-is("781001: served, COD, prepaid (test mode)")`);
  });

  it('the secret boxes are empty after a save and say a secret is kept', async () => {
    await openPage('payments');
    await page.waitForSelector(`${pane} [data-f="webhookSecret"]`);
    await page.fill(`${pane} [data-f="webhookSecret"]`, 'whsec-typed-1');
    await page.click(`${pane} [data-save="payments"]`);
    await page.waitForFunction(() => window.__toasts.includes('Payments saved'));
    await page.waitForSelector(`${pane} [data-f="webhookSecret"][placeholder="Saved — type to replace"]`);
    for (const k of ['apiKey', 'apiSecret', 'webhookSecret']) assert.equal(await page.inputValue(`${pane} [data-f="${k}"]`), '', k);
  });

  it('declining the prescription question sends nothing; switched on, an H1 medicine may go on the store', async () => {
    await openPage('settings');
    await page.waitForSelector(`${pane} [data-save="settings"]`);
    const before = sent.length;
    await page.fill(`${pane} [data-f="storeName"]`, 'Not saved');
    await page.click(`${pane} label.st-switch:has([data-f="sellsPrescription"])`);
    await page.click(`${pane} [data-save="settings"]`);
    await page.click('.modal [data-no]');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(sent.slice(before).filter((r) => r.method !== 'GET').length, 0);

    await page.click(`${pane} [data-save="settings"]`);
    await page.click('.modal [data-yes]');
    await page.waitForFunction(() => window.__toasts.includes('Settings saved'));
    const put = await page.evaluate((id) => API.request('/store/products/' + id, { method: 'PUT', body: { onStore: true } }), ids['Alprax 0.25 Tablet']);
    assert.equal(put.product.onStore, true);
  });

  it('"Close the store" sends one PUT and the store ends closed', async () => {
    await page.waitForSelector(`${pane} .st-head [data-act="toggle"]:text-is("Close the store")`);
    const before = sent.length;
    await page.click(`${pane} .st-head [data-act="toggle"]`);
    await page.click('.modal [data-yes]');
    await page.waitForSelector(`${pane} .st-head [data-act="toggle"]:text-is("Open the store")`);
    assert.equal(sent.slice(before).filter((r) => r.url.endsWith('/api/store/toggle')).length, 1);
    assert.equal((await page.evaluate(() => API.request('/store/my'))).store.isActive, false);
  });
});
