// The store console on the real counter page against the local service: a
// shop creates its store, a customer orders through the storefront's
// checkout, the order goes from New to Delivered with a member of staff, the
// bill turns up among the counter's bills with the shelf lowered, and the
// papers are read back from the sheets the print road was handed.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { ROOT } = require('../../lib/service');

const PHONE = '9811100571';
const EVIL = '<img src=x onerror="window.__hit=1">';
let b;
let page;
let dir;
let slug;

const pane = '#view-store';
const visibleText = (sel) => page.$eval(sel, (el) => el.innerText);
async function storefront(p, body) {
  const r = await fetch(b.svc.origin + '/storefront/api/' + p, { method: 'POST', headers: { 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() }, body: JSON.stringify(body) });
  const answer = await r.json();
  assert.ok(r.status < 300, `${p} answered ${r.status}: ${JSON.stringify(answer)}`);
  return answer;
}
const shelf = () => page.evaluate(async () => (await API.request('/products?app=pharmacy&limit=100')).products);
const batchStock = (list, name) => Object.fromEntries(list.find((p) => p.name === name).extra.batches.map((x) => [x.batchNo, x.stock]));

// A sheet handed to the print road, drawn on its paper as a PDF.
async function pdfOf(sheet, name) {
  const p = await b.context.newPage();
  const css = fs.readFileSync(path.join(ROOT, 'web', 'css', 'store.css'), 'utf8');
  await p.setContent(`<!doctype html><meta charset="utf-8"><style>${css}</style>${sheet.html}`);
  const roll = /(\d+)mm auto/.exec(sheet.o.size);
  const file = path.join(dir, name + '.pdf');
  await p.pdf({ path: file, ...(roll ? { width: roll[1] + 'mm', height: '200mm' } : { format: 'A4' }), margin: { top: sheet.o.margin, bottom: sheet.o.margin, left: sheet.o.margin, right: sheet.o.margin } });
  await p.close();
  return file;
}
async function lastSheet(n) {
  await page.waitForFunction((k) => window.__sheets.length >= k, n);
  return page.evaluate(() => window.__sheets[window.__sheets.length - 1]);
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-store-'));
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Shree Ram Medical Hall & Co.', phone: PHONE });
  await stockShelf(page);
  await page.evaluate(() => API.request('/staff', { method: 'POST', body: { name: 'Raju', phone: '9811100572', password: 'pass1', role: 'staff', permissions: [] } }));
  await toCounter(page);
  await page.evaluate(() => {
    window.__sheets = [];
    Printer.sheet = (html, o) => { window.__sheets.push({ html, o }); return Promise.resolve(); };
  });
});
after(async () => { if (b) await b.close(); fs.rmSync(dir, { recursive: true, force: true }); });

describe('the store console', () => {
  it('a store that cannot be read says so and offers to try again, not to create another', async () => {
    await page.route('**/api/store/my', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'The service could not finish this request.' }) }));
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} [data-act="retry"]`);
    assert.match(await visibleText(pane), /Could not read your store — The service could not finish this request\./);
    assert.equal(await page.$(`${pane} [data-act="create"]`), null);
    await page.unroute('**/api/store/my');
    await page.click(`${pane} [data-act="retry"]`);
    await page.waitForSelector(`${pane} [data-act="create"]`);
  });

  it('a shop without a store creates one from the first-run page and lands on the Dashboard', async () => {
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} [data-slug]`);
    assert.equal(await page.$(`${pane} .st-rail`), null, 'no rail before there is a store');
    assert.equal(await page.inputValue(`${pane} [data-slug]`), 'shree-ram-medical-hall-co');
    await page.fill(`${pane} [data-slug]`, 'ab');
    await page.click(`${pane} [data-act="create"]`);
    assert.equal(await visibleText(`${pane} [data-slug-hint]`), 'Three characters or more — letters, numbers and hyphens.');
    slug = 'shree-ram-' + Date.now().toString(36);
    await page.fill(`${pane} [data-slug]`, slug);
    await page.click(`${pane} [data-act="create"]`);
    await page.waitForSelector(`${pane} .st-rail .st-tab.on[data-go="home"]`);
    assert.equal(await visibleText(`${pane} .st-head h2`), 'Dashboard');
    assert.equal(await page.inputValue(`${pane} [data-address]`), `${b.svc.origin}/storefront/${slug}`);
  });

  it('a customer\'s order goes from New to Delivered with a member of staff; its bill is among the counter\'s bills and the shelf is lowered', async () => {
    const meds = await shelf();
    const amox = meds.find((p) => p.name === 'Amoxicillin 500 Capsule');
    await page.evaluate(async (id) => API.request('/store/products/' + id, { method: 'PUT', body: { onStore: true } }), amox._id);
    await page.click(`${pane} [data-act="toggle"]`);
    await page.click('.modal [data-yes]');
    await page.waitForSelector(`${pane} .st-pill.open`);
    const placed = await storefront(slug + '/orders', { customerName: EVIL, customerPhone: '9876543210', address: `<b>${EVIL}</b> MG Road`,
      pincode: '411001', paymentMethod: 'cod', items: [{ productId: amox._id, qty: 7 }] });
    const id = placed.order.orderId;

    // The console reads its orders each time it is opened.
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-dot:text-is("1")`);
    await page.click(`${pane} [data-go="orders"]`);
    await page.waitForSelector(`${pane} tr[data-order="${id}"]`);
    const row = `${pane} tr[data-order="${id}"]`;
    for (const [button, state] of [['Accept', 'Accepted'], ['Mark packed', 'Packed']]) {
      await page.click(`${row} button:text-is("${button}")`);
      await page.waitForFunction(([sel, word]) => document.querySelector(sel + ' .st-state')?.textContent === word, [row, state]);
    }
    await page.click(`${row} button:text-is("Send out")`);
    await page.waitForSelector('.modal [data-pick]');
    await page.selectOption('.modal [data-pick]', { label: 'Raju · 9811100572' });
    await page.click('.modal [data-yes]');
    await page.waitForFunction((sel) => document.querySelector(sel + ' .st-state')?.textContent === 'Out for delivery', row);
    assert.match(await visibleText(row), /Rider · Raju/);
    await page.click(`${row} button:text-is("Mark delivered")`);
    await page.click('.modal [data-yes]');
    await page.waitForFunction((sel) => document.querySelector(sel + ' .st-state')?.textContent === 'Delivered', row);

    // Outside words are text wherever they show: list, page, papers.
    await page.click(row);
    await page.waitForSelector(`${pane} [data-act="bill"]`);
    assert.match(await visibleText(pane), /<img src=x onerror="window.__hit=1">/);
    assert.equal(await page.$$eval(`${pane} .st-pane img`, (imgs) => imgs.length), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);

    const billNo = (await visibleText(`${pane} [data-act="bill"]`)).replace(/^\s*Bill\s+/, '').trim();
    // Oldest expiry first: 5 of AM-OLD, then 2 of AM-MID; AM-NEW untouched.
    assert.deepEqual(batchStock(await shelf(), 'Amoxicillin 500 Capsule'), { 'AM-NEW': 10, 'AM-MID': 8, 'AM-OLD': 0 });
    await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
    await page.waitForSelector(`#view-r-sale tr[data-open="bill"]:has(td:text-is("${billNo}"))`);

    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} [data-act="pack"]`);
    await page.evaluate(() => Settings.set('paper', 'thermal58'));
    await page.click(`${pane} [data-act="pack"]`);
    const pack = await lastSheet(1);
    assert.deepEqual({ size: pack.o.size, margin: pack.o.margin, title: pack.o.title }, { size: '58mm auto', margin: '3mm', title: 'Pack list ' + id });
    const file = await pdfOf(pack, 'pack');
    const words = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    const flat = words.replace(/\s+/g, ' ');
    // On a 58 mm roll the heading wraps inside the order number: read in reading order, breaks and hyphens aside.
    const squeezed = (t) => t.replace(/[\s-]+/g, '');
    assert.ok(squeezed(execFileSync('pdftotext', [file, '-']).toString()).includes(squeezed('Pack list · ' + id)), `the heading and ${id}`);
    assert.ok(flat.includes('<img src=x onerror="window.__hit=1"> · 9876543210'), 'the name as typed, as text');
    assert.equal(words.match(/☐/g).length, 2, 'one tick box a batch');
    assert.match(flat, /AM-OLD ·[^]*?\d\d\/\d\d 5 [^]*?AM-MID ·[^]*?\d\d\/\d\d 2 /);
    assert.match(flat, /Paid · OTP \d{6}/);
    const width = Number(/Page size:\s+([\d.]+) x/.exec(execFileSync('pdfinfo', [file]).toString())[1]);
    assert.ok(Math.abs(width - 58 / 25.4 * 72) < 1.5, `${width} pt is 58 mm`);
  });

  it('an empty reason keeps the box open with the caret in it, and closing it sends nothing', async () => {
    await page.selectOption(`${pane} [data-moves]`, 'returned');
    await page.waitForSelector('.modal [data-reason]');
    await page.click('.modal [data-yes]');
    assert.equal(await page.evaluate(() => document.activeElement.matches('.modal [data-reason]')), true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await visibleText(`${pane} .st-bar .st-state`), 'Delivered');
  });

  it('a parcel sent with the courier in test mode gets a label whose square reads back as its waybill', async () => {
    await page.evaluate(() => API.request('/store/shipping', { method: 'PUT', body: { delhivery: { enabled: true, env: 'mock' } } }));
    const amox = (await shelf()).find((p) => p.name === 'Amoxicillin 500 Capsule');
    const placed = await storefront(slug + '/orders', { customerName: 'Asha', customerPhone: '9876500099', address: '7 Hill Rd', city: 'Pune',
      pincode: '411002', paymentMethod: 'cod', items: [{ productId: amox._id, qty: 1 }] });
    const id = placed.order.orderId;
    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="orders"]`);
    await page.click(`${pane} tr[data-order="${id}"] button:text-is("Accept")`);
    await page.waitForFunction((oid) => document.querySelector(`#view-store tr[data-order="${oid}"] .st-state`)?.textContent === 'Accepted', id);
    await page.click(`${pane} tr[data-order="${id}"]`);
    await page.click(`${pane} .st-bar [data-act="ship"]`);
    await page.waitForSelector(`${pane} [data-act="label"]`);
    const waybill = await page.evaluate((oid) => StoreScreen._state().detail[oid].shipment.waybill, id);
    assert.match(waybill, /^MOCK\d{10}$/);
    const n = await page.evaluate(() => window.__sheets.length);
    await page.click(`${pane} [data-act="label"]`);
    const label = await lastSheet(n + 1);
    assert.equal(label.o.title, 'Label ' + id);
    const shot = await b.context.newPage();
    await shot.setContent(`<!doctype html><meta charset="utf-8"><style>${fs.readFileSync(path.join(ROOT, 'web', 'css', 'store.css'), 'utf8')}</style>${label.html}`);
    const png = path.join(dir, 'label.png');
    await (await shot.$('.st-label')).screenshot({ path: png });
    await shot.close();
    assert.equal(execFileSync('zbarimg', ['-q', '--raw', png]).toString().trim(), waybill);
    const words = execFileSync('pdftotext', ['-layout', await pdfOf(label, 'label'), '-']).toString();
    assert.match(words, /DELHIVERY · TEST/);
    assert.match(words, /COD — COLLECT ₹/);
  });

  it('a redraw keeps the page scrolled where it was; the order page at 1300 and at 1050 px', async () => {
    for (let i = 0; i < 14; i++) {
      await storefront(slug + '/orders', { customerName: 'Walk-in ' + i, customerPhone: '98765432' + String(10 + i), address: 'Lane ' + i,
        paymentMethod: 'cod', items: [{ productId: (await shelf()).find((p) => p.name === 'Amoxicillin 500 Capsule')._id, qty: 1 }] });
    }
    await page.setViewportSize({ width: 1300, height: 600 });
    await page.evaluate(() => show('store'));
    await page.waitForSelector(`${pane} .st-dot:text-is("14")`);
    await page.click(`${pane} [data-go="orders"]`);
    await page.waitForFunction(() => document.querySelectorAll('#view-store tr.st-orow').length === 16);
    const top = await page.$eval(`${pane} .st-pane`, (el) => { el.scrollTop = 180; return el.scrollTop; });
    assert.ok(top > 100, 'the list scrolls');
    await page.$eval(`${pane} [data-search]`, (box) => { box.value = 'ORD'; box.dispatchEvent(new Event('input')); });
    await page.waitForFunction(() => document.querySelector('#view-store [data-search]').value === 'ORD' && document.activeElement.matches('#view-store [data-search]'));
    assert.equal(await page.$eval(`${pane} .st-pane`, (el) => el.scrollTop), top);

    await page.$eval(`${pane} [data-search]`, (box) => { box.value = ''; box.dispatchEvent(new Event('input')); });

    // A re-read that fails after a write keeps the list it had.
    await page.route('**/api/store/orders?limit=200', (r) => r.abort());
    await page.click(`${pane} tr.st-orow:first-child button:text-is("Accept")`);
    await page.waitForSelector('.toast:has-text("— Accepted")');
    assert.equal(await page.$$eval(`${pane} tr.st-orow`, (rows) => rows.length), 16);
    await page.unroute('**/api/store/orders?limit=200');

    await page.click(`${pane} tr.st-orow:last-child`);
    // The order's page laid out: both its columns have a width.
    const laidOut = () => page.waitForFunction((sel) => {
      const g = document.querySelector(sel);
      return !!g && g.children.length === 2 && [...g.children].every((c) => c.getBoundingClientRect().width > 0);
    }, `${pane} .st-order`);
    await laidOut();
    const sides = async () => page.$eval(`${pane} .st-order`, (g) => { const [m, s] = g.children; const a = m.getBoundingClientRect(); const c = s.getBoundingClientRect(); return { beside: c.left >= a.right, under: c.top >= a.bottom }; });
    await page.screenshot({ path: path.join(dir, 'order-1300.png') });
    assert.deepEqual(await sides(), { beside: true, under: false });
    await page.setViewportSize({ width: 1050, height: 600 });
    await laidOut();
    await page.screenshot({ path: path.join(dir, 'order-1050.png') });
    assert.deepEqual(await sides(), { beside: false, under: true });
    assert.ok(fs.statSync(path.join(dir, 'order-1050.png')).size > 10000);
    assert.deepEqual(page.problems, []);
  });

  it('the order page\'s next step stays under the pointer from one click to the next', async () => {
    const amox = (await shelf()).find((p) => p.name === 'Amoxicillin 500 Capsule');
    const placed = await storefront(slug + '/orders', { customerName: 'Kiran', customerPhone: '9876500077', address: '9 Hill Rd',
      pincode: '411002', paymentMethod: 'cod', items: [{ productId: amox._id, qty: 1 }] });
    const id = placed.order.orderId;
    await page.setViewportSize({ width: 1300, height: 700 });
    await page.evaluate(() => show('store'));
    await page.click(`${pane} [data-go="orders"]`);
    await page.click(`${pane} tr[data-order="${id}"]`);
    const next = `${pane} .st-bar [data-move]`;
    await page.waitForSelector(next);
    const under = ([x, y]) => document.elementFromPoint(x, y)?.closest('[data-move]')?.textContent || '';
    // Each step's button clicked at one spot; the next step's button is under that spot.
    for (const [label, after] of [['Accept', 'Mark packed'], ['Mark packed', 'Send out']]) {
      assert.equal(await visibleText(next), label);
      const box = await page.locator(next).boundingBox();
      const spot = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.click(spot[0], spot[1]);
      await page.waitForFunction(([sel, word]) => document.querySelector(sel)?.textContent === word, [next, after]);
      assert.equal(await page.evaluate(under, spot), after, `after ${label}`);
    }
  });

  it('the next shop to sign in on this computer sees nothing of this one\'s store', async () => {
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.evaluate(() => signOut());
    await page.waitForSelector('#signin:not([hidden])');
    await signUp(b, page, { shop: 'Other Medicals', phone: '9811100573' });
    // The read of the new shop's store is held back: meanwhile nothing of the old one shows.
    // Only the first is held: where the business is learnt after the store
    // opened, the console reads the store again once that read answers.
    let reads = 0;
    const held = new Promise((resolve) => {
      page.route('**/api/store/my', (route) => { reads += 1; if (reads === 1) resolve(route); else route.continue(); });
    });
    await page.evaluate(() => show('store'));
    const read = await held;
    assert.ok(await page.$(`${pane} .st-loading`), 'reading');
    assert.equal(await page.$(`${pane} .st-rail`), null);
    assert.doesNotMatch(await visibleText(pane), /Shree Ram|ORD-/);
    await read.continue();
    await page.waitForSelector(`${pane} [data-act="create"]`);
    assert.equal(await page.inputValue(`${pane} [data-slug]`), 'other-medicals');
  });
});
