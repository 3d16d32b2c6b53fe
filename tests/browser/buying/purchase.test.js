// The purchase voucher on the shipped page against the local service, worked
// by keyboard: the supplier picker, the Enter walk and the arrows of the
// sheet, the ruled page, the warnings on a row, the national list and the
// door to a new medicine, and a line's medicine changed.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100024' });
  await stockShelf(page);
  await page.evaluate(async () => {
    for (const name of ['Mehta Pharma', 'Metro Distributors']) {
      await API.request('/vendors', { method: 'POST', body: { name, type: 'supplier', phone: '' } });
    }
  });
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

// Every test starts on an empty voucher, opened with Alt+E, the caret on the supplier.
beforeEach(async () => {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Purchase.clear();
    show('billing');
  });
  await page.keyboard.press('Alt+E');
  await caretIn('#pvSupplier');
});

const caretIn = (sel) => page.waitForFunction((s) => document.activeElement && document.activeElement.matches(s), sel);
// The caret put into a box the way Enter walks into it: its text selected.
const into = (sel) => page.$eval(sel, (el) => { el.focus(); el.select(); });
const where = () => page.evaluate(() => {
  const a = document.activeElement;
  const row = a && a.closest('tr[data-line]');
  return a ? (a.id || `${a.getAttribute('data-col')}:${row ? row.getAttribute('data-line') : ''}`) : '';
});
// A medicine from the shelf onto the voucher through the item box, by keyboard.
async function putOn(word, lines) {
  await page.keyboard.press('F4');
  await page.keyboard.type(word);
  await page.waitForSelector('.pv-offers:not([hidden]) .pv-of.on');
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => Purchase.state.lines.length === n, lines);
  await caretIn(`tr[data-line="${lines - 1}"] [data-col="batch"]`);
}
// Lines put straight on the voucher, then the screen drawn again.
const withLines = (n, more = {}) => page.evaluate(([count, fields]) => {
  const med = { _id: 'x', name: 'Plain Item', unit: 'Pcs', mrp: 0, gstRate: '', purchasePrice: 0, extra: {} };
  for (let i = 0; i < count; i++) Purchase.state.lines.push(Object.assign(Purchase.lineOf(med), fields));
  show('purchase');
}, [n, more]);

describe('the purchase voucher', () => {
  it('takes the first matching supplier on Enter, never a new firm of the typed letters', async () => {
    await page.keyboard.type('met');
    await page.waitForSelector('.sup-row.on');
    await page.keyboard.press('Enter');
    await caretIn('#pvBillNo');
    assert.equal(await page.evaluate(() => Purchase.state.supplier), 'Metro Distributors');
    const cards = await page.evaluate(async () => (await API.request('/vendors?limit=1000')).total);
    assert.equal(cards, 2);
  });

  it('letters typed before the server\'s suppliers land light the first match when they do', async () => {
    // A supplier added at another counter: this computer's kept copy lacks it.
    await page.evaluate(() => API.request('/vendors', { method: 'POST', body: { name: 'Metwal Traders', type: 'supplier', phone: '' } }));
    let go;
    const gate = new Promise((r) => { go = r; });
    await page.route('**/api/vendors**', async (r) => {
      if (r.request().method() === 'GET') await gate;
      r.continue().catch(() => {});
    });
    await page.evaluate(() => { Suppliers.forget(); show('billing'); });
    await page.keyboard.press('Alt+E');
    await caretIn('#pvSupplier');
    await page.keyboard.type('metw');
    go();
    await page.waitForSelector('.sup-row.on');
    await page.unroute('**/api/vendors**');
    assert.equal(await page.textContent('.sup-row.on b'), 'Metwal Traders');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => Purchase.state.supplier), 'Metwal Traders');
  });

  it('walks a row with Enter, skipping the company, and keeps the column with ↓', async () => {
    await putOn('dolo', 1);
    const walked = [];
    for (let i = 0; i < 20; i++) {
      const at = await where();
      if (at === 'pu-entry' || at === 'pu-rowentry') break;
      walked.push(at.split(':')[0]);
      await page.keyboard.press('Enter');
    }
    assert.deepEqual(walked, ['batch', 'exp', 'qty', 'unit', 'free', 'dealBuy', 'dealFree', 'rate', 'sch', 'disc', 'mrp', 'sale', 'gst']);
    await putOn('amox', 2);
    await page.focus('tr[data-line="0"] [data-col="rate"]');
    await page.keyboard.press('ArrowDown');
    assert.equal(await where(), 'rate:1');
    await page.keyboard.press('ArrowDown');
    assert.match(await where(), /^pu-(row)?entry$/, 'past the last line: the item box');
  });

  it('rules twelve rows until the bill is longer', async () => {
    const rows = () => page.evaluate(() => [...document.querySelectorAll('.pv-sheet tbody tr')].map((r) => r.querySelector('.pv-n').textContent));
    assert.equal((await rows()).length, 12);
    await withLines(3);
    assert.deepEqual(await rows(), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']);
    await withLines(9);
    assert.equal((await rows()).length, 13);
  });

  it('warns when the bill discount takes 40% or more off every cost, and marks a rate at the MRP', async () => {
    await withLines(1, { qty: 10, rate: 100, mrp: 100 });
    const cost = () => page.$eval('tr[data-line="0"] .pv-cost', (td) => ({ warn: td.classList.contains('warn'), tip: td.title }));
    const rateMarked = () => page.$eval('tr[data-line="0"] [data-col="rate"]', (i) => i.parentElement.classList.contains('atmrp'));
    assert.equal(await rateMarked(), true);
    for (const [off, warns] of [['450', true], ['400', false]]) {
      await page.fill('#pvBillDisc', off);
      await page.keyboard.press('Enter');
      await page.waitForFunction((v) => Purchase.state.billDiscount === Number(v), off);
      const c = await cost();
      assert.equal(c.warn, warns, `₹${off} off ₹1000`);
      if (warns) assert.match(c.tip, /^The bill discount takes 45% off every line's cost/);
    }
    await page.click('tr[data-line="0"] [data-act="ret"]');
    await page.waitForFunction(() => Purchase.state.lines[0].back);
    assert.equal(await rateMarked(), false, 'a return row is not marked');
  });

  it('asks the national list once, 200 ms after the third letter, and adds its row to the shelf', async () => {
    await page.evaluate(() => {
      window.natAsked = [];
      window.keyAt = 0;
      Master.search = async (q) => {
        window.natAsked.push({ q, after: performance.now() - window.keyAt });
        return [{ name: 'Zerodol SP Tablet', mfr: 'Ipca', salt: 'Aceclofenac + Paracetamol', unit: 'Strip', perPack: 10, mrp: 98 }];
      };
      document.addEventListener('keydown', () => { window.keyAt = performance.now(); }, true);
    });
    await page.keyboard.press('F4');
    await page.keyboard.type('ze');
    await page.waitForSelector('.pv-door.on');
    await page.keyboard.type('r');
    await page.waitForSelector('.pv-nat');
    const asked = await page.evaluate(() => window.natAsked);
    assert.equal(asked.length, 1);
    assert.equal(asked[0].q, 'zer');
    assert.ok(asked[0].after >= 200, `asked ${asked[0].after} ms after the key`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal .pv-new');
    assert.equal(await page.$eval('.modal [name="name"]', (i) => i.value), 'Zerodol SP Tablet');
    await page.click('.modal [data-add]');
    await page.waitForFunction(() => Purchase.state.lines.length === 1);
    const made = await page.evaluate(() => Purchase.state.lines[0].p);
    assert.deepEqual([made.name, made.extra.unitsPerPack, made.extra.looseUnit, made.extra.salt], ['Zerodol SP Tablet', 10, 'Tab', 'Aceclofenac + Paracetamol']);
    assert.equal(await page.evaluate(() => window.natAsked.length), 1);
  });

  it('adds a medicine the shelf lacks through the door, with no stock of its own', async () => {
    await page.evaluate(() => { Master.search = async () => []; });
    await page.keyboard.press('F4');
    await page.keyboard.type('Gauze Roll 10cm');
    await page.waitForSelector('.pv-door.on');
    await page.keyboard.press('Enter');
    await caretIn('.modal [name="name"]');
    // Medicine, company, sold as, GST, HSN, MRP: the last Enter presses "Add and put on this bill".
    for (let i = 0; i < 6; i++) await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Gauze Roll 10cm added to your shelf'));
    const filed = await page.evaluate(async () => (await API.request('/products?app=pharmacy')).products.find((p) => p.name === 'Gauze Roll 10cm'));
    assert.deepEqual([filed.quantity, filed.category, filed.hsnCode, filed.gstRate], [0, 'Health', '3004', '5%']);
    assert.equal(await page.evaluate(() => Purchase.state.lines[0].p.name), 'Gauze Roll 10cm');
    await caretIn('tr[data-line="0"] [data-col="batch"]');
  });

  // On a busy machine the timer of the box just left can run after the next box's
  // list is open: hold the page's short timers until then, and run them late.
  it('keeps the list open for the box the caret moved to, however late the box it left gives up', async () => {
    await putOn('dolo', 1);
    await into('#pu-entry');
    await page.evaluate(() => {
      const [set, clear] = [window.setTimeout, window.clearTimeout];
      const held = window.heldTimers = new Map();
      let next = 1e9;
      window.setTimeout = (f, ms, ...a) => {
        if (!(ms > 0 && ms < 1000)) return set(f, ms, ...a);
        held.set(++next, () => f(...a));
        return next;
      };
      window.clearTimeout = (id) => (held.has(id) ? held.delete(id) : clear(id));
      window.realTimers = [set, clear];
    });
    try {
      await into('#pu-rowentry');
      await page.keyboard.type('amox');
      await page.waitForSelector('.pv-offers:not([hidden]) .pv-of.on');
      await page.evaluate(() => { const h = [...window.heldTimers.values()]; window.heldTimers.clear(); h.forEach((f) => f()); });
      assert.equal(await page.$eval('.pv-offers', (l) => l.hidden), false);
    } finally {
      await page.evaluate(() => { [window.setTimeout, window.clearTimeout] = window.realTimers; });
    }
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Purchase.state.lines.length === 2);
  });

  it('the purchase order\'s Add a medicine picker takes the medicine lit by the arrows on Enter', async () => {
    await page.evaluate(() => show('order'));
    await page.click('#view-order [data-add]');
    await page.keyboard.type('tablet');
    await page.waitForFunction(() => document.querySelectorAll('.modal [data-hit]').length >= 3);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    const lit = await page.$eval('.modal .or-hit.on b', (el) => el.textContent);
    assert.equal(lit, await page.$eval('.modal [data-hit="1"] b', (el) => el.textContent));
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await page.evaluate(() => Order.lines[0].p.name), lit);
  });

  it('goes back to the counter on one Esc in either empty item box', async () => {
    const onScreen = (id) => page.waitForFunction((v) => !document.getElementById('view-' + v).hidden, id);
    await into('#pu-entry');
    await page.keyboard.press('Escape');
    await onScreen('billing');
    await page.keyboard.press('Alt+E');
    await caretIn('#pvSupplier');
    await withLines(1);
    await into('#pu-rowentry');
    await page.keyboard.press('Escape');
    await onScreen('billing');
  });

  it('changes a line\'s medicine, keeping the batch, the quantity and a rate typed by hand', async () => {
    await putOn('dolo', 1);
    await page.keyboard.type('DL99');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('5');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Enter');   // unit, free, the deal, to the rate
    assert.equal(await where(), 'rate:0');
    await page.keyboard.type('17.5');
    await page.keyboard.press('Enter');
    await putOn('cetz', 2);
    const before = await page.evaluate(() => Purchase.state.lines[1].rate);

    for (const [i, word] of [[0, 'amox'], [1, 'alpr']]) {
      await into(`tr[data-line="${i}"] [data-col="name"]`);
      await page.keyboard.type(word);
      await page.waitForSelector('.pv-offers:not([hidden]) .pv-of.on');
      await page.keyboard.press('Enter');
      await caretIn(`tr[data-line="${i}"] [data-col="batch"]`);
    }
    const lines = await page.evaluate(() => Purchase.state.lines.map((l) => ({ name: l.p.name, batch: l.batchNo, qty: l.qty, rate: l.rate })));
    assert.deepEqual(lines[0], { name: 'Amoxicillin 500 Capsule', batch: 'DL99', qty: 5, rate: 17.5 });
    assert.equal(lines[1].name, 'Alprax 0.25 Tablet');
    assert.notEqual(lines[1].rate, before, 'an untouched rate takes the new medicine\'s');
    assert.equal(lines[1].rate, await page.evaluate(() => Purchase.lineOf(Purchase.state.lines[1].p).rate));
  });
});
