// The settings screen in the shipped page against the real service: every page
// draws, boxes store within their bounds without the caret jumping, switches
// reveal and hide what depends on them, the preview takes a retyped caption,
// and "Delete all data" wipes this shop's records and no other's.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, signInAsStaff, nextPhone } = require('../../lib/counter');
const { ROOT } = require('../../lib/service');

const ARTEFACTS = path.join(ROOT, 'build', 'test-artifacts');
const PAGES = ['general', 'transaction', 'gst', 'invoice', 'wholesale', 'print', 'phonepe', 'whatsapp', 'medicine',
  'look', 'businesses', 'lock', 'data'];

let b;
before(async () => { b = await startBrowser(); fs.mkdirSync(ARTEFACTS, { recursive: true }); });
after(async () => { if (b) await b.close(); });


async function openPage(page, id) {
  await page.evaluate((s) => show('settings', { section: s }), id);
  await page.waitForSelector(`#view-settings .set-screen[data-page="${id}"]`);
}
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem('ph_settings') || '{}')[k], key);

describe('the settings screen', () => {
  let page;
  before(async () => {
    page = await openCounterPage(b);
    await signUp(b, page, { shop: 'Setup Medicals', phone: nextPhone() });
  });

  // The keyboard look stands its own screens over the shell, so the pages are the ordinary look's.
  it('draws every page with no error', async () => {
    for (const id of PAGES) {
      await openPage(page, id);
      const title = await page.textContent(`#view-settings .set-top h2`);
      assert.ok(title.length > 3, id);
      await page.screenshot({ path: path.join(ARTEFACTS, `settings-${id}.png`), fullPage: true });
    }
    assert.deepEqual(page.problems, []);
    // The pages that used to be routed apart are drawn inside the screen.
    await openPage(page, 'lock');
    await page.waitForSelector('#view-settings [data-panel="lock"] .lk-page');
  });

  it('holds numbers within their bounds and keeps the caret while typing', async () => {
    await openPage(page, 'wholesale');
    const days = '#view-settings [data-set="creditDays"]';
    await page.fill(days, '500');
    assert.equal(await stored(page, 'creditDays'), 180);
    await page.press(days, 'Tab');
    assert.equal(await page.inputValue(days), '180', 'the box shows what was kept once left');
    await openPage(page, 'transaction');
    // Letters never reach a number box's value: it reads empty, which stores the least it may hold.
    await page.focus('#view-settings [data-set="loyaltyPer"]');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('e');
    assert.equal(await stored(page, 'loyaltyPer'), 1);

    await openPage(page, 'general');
    const name = '#view-settings [data-set="shopName"]';
    await page.click(name);
    await page.keyboard.type('Asha');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('XY');
    const r = await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return { same: document.activeElement === el, value: el.value, at: el.selectionStart };
    }, name);
    assert.deepEqual(r, { same: true, value: 'AsXYha', at: 4 });
    assert.equal(await stored(page, 'shopName'), 'AsXYha');
  });

  it('hides Round and To with rounding off and brings back their values', async () => {
    await openPage(page, 'transaction');
    await page.selectOption('#view-settings [data-set="roundMode"]', 'up');
    await page.selectOption('#view-settings [data-set="roundTo"]', '5');
    assert.equal(await stored(page, 'roundTo'), 5, 'a numeric choice is kept as a number');
    await page.uncheck('#view-settings [data-set="roundOff"]');
    assert.equal(await page.$('#view-settings [data-set="roundMode"]'), null);
    assert.equal(await page.$('#view-settings [data-set="roundTo"]'), null);
    await page.check('#view-settings [data-set="roundOff"]');
    assert.equal(await page.inputValue('#view-settings [data-set="roundMode"]'), 'up');
    assert.equal(await page.inputValue('#view-settings [data-set="roundTo"]'), '5');
  });

  // Leaving the UPI ID brings in its QR switch, and ticking the bank its
  // boxes: the screen is drawn again under keys already on their way.
  it('keeps the caret and the page with the typing when the screen is drawn again', async () => {
    await openPage(page, 'invoice');
    // The page as it stands once its panels have read what they show.
    await page.waitForFunction(() => document.querySelectorAll('#view-settings [data-numbers] input').length === 6
      && ![...document.querySelectorAll('#view-settings [data-panel]')].some((p) => /^Reading/.test(p.textContent.trim())));
    const upi = '#view-settings [data-set="upiId"]';
    await page.click(upi);
    assert.ok(await page.evaluate(() => document.getElementById('main').scrollTop > 0), 'the UPI ID sits below the first screenful');
    await page.keyboard.type('saikrupa@okaxis', { delay: 20 });
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await page.keyboard.press('Tab');
    await page.keyboard.type('SBI Nagpur', { delay: 20 });
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.set, document.activeElement.value]), ['bankName', 'SBI Nagpur']);
    assert.deepEqual([await stored(page, 'upiId'), await stored(page, 'printBank'), await stored(page, 'bankName')],
      ['saikrupa@okaxis', true, 'SBI Nagpur']);
    assert.ok(await page.$('#view-settings [data-set="printUpiQr"]'), 'the QR switch came in');
    // The page stays where the typing is: the box typed in shows on the screen.
    assert.ok(await page.evaluate(() => {
      const box = document.activeElement.getBoundingClientRect();
      const main = document.getElementById('main').getBoundingClientRect();
      return box.top < main.bottom && box.bottom > main.top;
    }), 'the bank box is in view');
  });

  it('says when a roll paper switches the design, and back', async () => {
    await openPage(page, 'invoice');
    await page.click('#view-settings [data-card="modern"]');
    await page.selectOption('#view-settings [data-set="paper"]', 'thermal58');
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'Switched to the Roll design — a roll has no room for a sheet layout');
    assert.equal(await page.textContent('#view-settings [data-badge]'), '58 mm roll');
    assert.ok(await page.$('#view-settings .set-card.on[data-card="roll"]'));
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await page.selectOption('#view-settings [data-set="paper"]', 'a4');
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'Back to the Modern design');
  });

  it('renames a caption typed in the preview, and a default typed back removes it', async () => {
    await openPage(page, 'invoice');
    const cap = '#view-settings [data-paper-box] [data-lbl="billNo"]';
    await page.waitForSelector(cap);
    assert.equal(await page.$('#view-settings [data-paper-box] #paper'), null, 'the preview is not taken for a bill to print');
    await page.click(cap);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Invoice No.');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#view-settings [data-paper-box] [data-lbl="billNo"]').textContent === 'Invoice No.');
    assert.deepEqual(await stored(page, 'invLabels'), { billNo: 'Invoice No.' });
    await page.click(cap);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Bill No.');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#view-settings [data-paper-box] [data-lbl="billNo"]').textContent === 'Bill No.');
    assert.deepEqual(await stored(page, 'invLabels'), {});
  });

  it('keeps a signature drawn in a corner trimmed to its ink', async () => {
    await openPage(page, 'print');
    await page.click('#view-settings [data-draw="invSignature"]');
    await page.waitForSelector('.modal [data-pad]');
    await page.click('.modal [data-pad-use]');
    await page.waitForSelector('.toast.bad');
    assert.equal(await page.textContent('.toast.bad'), 'Nothing drawn yet');
    const box = await page.$eval('.modal [data-pad]', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width }; });
    const k = 1000 / box.w;   // the surface is twice the size it is shown at
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x + 30, box.y + 20, { steps: 4 });
    await page.mouse.up();
    await page.click('.modal [data-pad-use]');
    await page.waitForSelector('.modal', { state: 'detached' });
    const size = await page.evaluate(async () => {
      const url = JSON.parse(localStorage.getItem('ph_settings')).invSignature;
      const img = await new Promise((ok) => { const i = new Image(); i.onload = () => ok(i); i.src = url; });
      return { png: url.startsWith('data:image/png;base64,'), w: img.width, h: img.height };
    });
    // The stroke spans 20 × 10 shown pixels, plus the pen's width and 8 units either side.
    assert.equal(size.png, true);
    assert.ok(Math.abs(size.w - (20 * k + 3.5 + 16)) <= 3, `width ${size.w}`);
    assert.ok(Math.abs(size.h - (10 * k + 3.5 + 16)) <= 3, `height ${size.h}`);
    assert.equal(await page.textContent('#view-settings [data-draw="invSignature"]'), 'Draw again');
  });

  it('refuses a file that is not a picture', async () => {
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((x) => x.remove()));
    await openPage(page, 'general');
    await page.setInputFiles('#view-settings [data-pic="shopLogo"]', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await page.waitForSelector('.toast.bad');
    assert.equal(await page.textContent('.toast.bad'), 'That is not a picture');
    assert.equal(await stored(page, 'shopLogo') || '', '', 'nothing stored');
  });
});

describe('delete all data', () => {
  const count = (page, path) => page.evaluate(async (p) => {
    const got = await API.request(p);
    return (got.products || got.invoices || []).length;
  }, path);

  it('wipes this shop behind the password and the word, and no other shop', async () => {
    // Another shop with a medicine of its own, read afterwards with its own sign-in.
    const other = await openCounterPage(b);
    await signUp(b, other, { shop: 'Other Medicals', phone: nextPhone() });
    await other.evaluate(() => API.request('/products', { method: 'POST', body: { name: 'Theirs 10 Tablet', mrp: 20, quantity: 5 } }));
    const otherToken = await other.evaluate(() => localStorage.getItem('ph_access'));
    await other.close();

    const page = await openCounterPage(b);
    await signUp(b, page, { shop: 'Fresh Start Medicals', phone: nextPhone(), password: 'secret1' });
    await page.evaluate(async () => {
      const made = [];
      for (const name of ['Ours A', 'Ours B']) made.push((await API.request('/products', { method: 'POST', body: { name, mrp: 10, quantity: 3 } })).product);
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Walk-in', grandTotal: 10,
        items: [{ productId: made[0]._id, productName: 'Ours A', qty: 1, price: 10, total: 10 }] } });
      localStorage.setItem('ph_sold_counts_v1', '{"x":3}');
    });
    await openPage(page, 'data');
    await page.waitForSelector('#view-settings [data-w="go"]');
    assert.match(await page.textContent('#view-settings [data-panel="data"]'), /Deleted · 3 records/);
    const go = '#view-settings [data-w="go"]';
    const usable = () => page.$eval(go, (x) => !x.disabled);
    await page.fill('#view-settings [data-w="word"]', ' delete ');
    assert.equal(await usable(), false, 'no password yet');
    await page.fill('#view-settings [data-w="password"]', 'wrong-one');
    await page.fill('#view-settings [data-w="word"]', 'delet');
    assert.equal(await usable(), false, 'not the word');
    await page.fill('#view-settings [data-w="word"]', ' delete ');
    assert.equal(await usable(), true);

    // A bill waiting in the queue: the question says it goes with the rest.
    await page.route('**/api/invoices', (r) => r.abort('internetdisconnected'));
    await page.evaluate(() => API.request('/invoices', { method: 'POST', body: { customerName: 'Unsent', items: [], grandTotal: 5 } }));
    await page.click(go);
    await page.waitForSelector('.modal');
    assert.equal(await page.textContent('.modal h3'), 'Delete all data?');
    assert.equal(await page.textContent('.modal .sub'), '3 records — every bill, purchase, item and party — will be deleted.'
      + ' This cannot be undone from the app. 1 document on this computer not yet sent to the server will be lost with it.');
    await page.click('.modal [data-yes]');
    await page.waitForSelector('.toast.bad');
    assert.equal(await page.textContent('.toast.bad'), 'That is not the account password.');
    assert.equal(await count(page, '/products'), 2, 'nothing deleted on a wrong password');

    // Numbers kept when asked: the next bill carries on.
    await page.uncheck('#view-settings [data-w="numbers"]');
    await page.fill('#view-settings [data-w="password"]', 'secret1');
    const reloaded = page.waitForEvent('load');
    await page.click(go);
    await page.click('.modal [data-yes]');
    await page.waitForFunction(() => {
      const said = document.querySelector('#view-settings [data-panel="data"]');
      return said && /^All data deleted — 3 records\./.test(said.textContent);
    });
    await reloaded;
    await page.waitForSelector('#shell:not([hidden])');
    // The queue was emptied, so the unsent bill never reaches the fresh shop.
    const after = await page.evaluate(async () => ({
      queued: (await Outbox.pending()).length,
      sold: localStorage.getItem('ph_sold_counts_v1'),
      next: (await API.request('/invoices/peek-number')).number,
    }));
    assert.deepEqual(after, { queued: 0, sold: null, next: 'INV-0002' });
    await page.unroute('**/api/invoices');
    assert.equal(await count(page, '/products'), 0);
    assert.equal(await count(page, '/invoices'), 0);
    const theirs = await (await fetch(b.svc.origin + '/api/products', { headers: { Authorization: 'Bearer ' + otherToken } })).json();
    assert.deepEqual(theirs.products.map((x) => x.name), ['Theirs 10 Tablet'], 'another shop untouched');

    // Asked to start again from 1.
    await page.evaluate(async () => {
      const bag = (await API.request('/products', { method: 'POST', body: { name: 'Carry bag', category: 'General' } })).product;
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Again', grandTotal: 5,
        items: [{ productId: bag._id, productName: 'Carry bag', qty: 1, price: 5, total: 5 }] } });
    });
    await openPage(page, 'data');
    await page.waitForSelector('#view-settings [data-w="go"]');
    await page.fill('#view-settings [data-w="password"]', 'secret1');
    await page.fill('#view-settings [data-w="word"]', 'DELETE');
    const again = page.waitForEvent('load');
    await page.click(go);
    await page.click('.modal [data-yes]');
    await again;
    await page.waitForSelector('#shell:not([hidden])');
    assert.equal(await page.evaluate(async () => (await API.request('/invoices/peek-number')).number), 'INV-0001');
    assert.deepEqual(page.problems, []);
  });

  it('is the owner\'s alone', async () => {
    const page = await openCounterPage(b);
    const phone = nextPhone();
    await signUp(b, page, { shop: 'Staffed Medicals', phone });
    await signInAsStaff(page, { ownerPhone: phone, phone: nextPhone(), permissions: ['billing', 'settings'] });
    await openPage(page, 'data');
    assert.equal(await page.textContent('#view-settings [data-panel="data"]'),
      'Only the shop’s owner can delete the shop’s data. Ask the owner to sign in on this computer.');
  });
});
