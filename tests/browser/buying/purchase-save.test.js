// Saving a distributor's bill from the voucher against the local service:
// stock and batches on the server, the payment legs, a refused purchase that
// puts the shelf back, a save that stopped part-way, a correction that writes
// only what changed, taking a purchase back, and a save with the line down.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct, staffCard, nextPhone } = require('../../lib/counter');
const { toCounter } = require('../../lib/shelf');

let b;
let page;
let server;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Stock Medicals', phone: '9811100251' });
  await toCounter(page);
  // Straight to the service, as another counter would.
  server = direct(b, await page.evaluate(() => API.tokens.access()));
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.unrouteAll({ behavior: 'wait' });
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Purchase.reset();
    show('purchase');
  });
});

const product = async (id) => (await server('GET', '/products/' + id)).product;
const batchOf = (p, no) => p.extra.batches.find((x) => x.batchNo === no);
let made = 0;
// Medicines on the server, GST-free so the money is round.
async function medicines(n, more = {}) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const a = await server('POST', '/products', Object.assign({
      name: `Item ${++made}`, unit: 'Strip', mrp: 100, sellingPrice: 100, purchasePrice: 40, gstRate: '0%', quantity: 10,
      extra: { batches: [{ batchNo: 'OLD' + made, expiryDate: '06/28', stock: 10, mrp: 100, cost: 40 }] },
    }, more));
    out.push(a.product);
  }
  return out;
}
// The lines put on the voucher as typed, then the screen drawn again.
const onVoucher = (lines, fields = {}) => page.evaluate(([ls, f]) => {
  Purchase.clear();
  Object.assign(Purchase.state, { supplier: 'Mehta Pharma', billNo: 'MP-' + Math.random().toString(36).slice(2, 7) }, f);
  for (const l of ls) Purchase.state.lines.push(Object.assign(Purchase.lineOf(l.p), l.line));
  show('purchase');
  Purchase.draw(document.getElementById('view-purchase'), ls.map((l) => l.p), { onSaved: (list) => { window.stocked = list; } });
}, [lines, fields]);
const toast = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')]
  .some((t) => (w instanceof RegExp ? false : t.textContent.includes(w))), words);
const saved = () => page.waitForFunction(() => !Purchase.saving && Purchase.state.lines.length === 0);
const countPuts = () => {
  const seen = [];
  page.on('request', (r) => { if (r.method() === 'PUT' && /\/api\/products\//.test(r.url())) seen.push(r.url()); });
  return seen;
};

describe('saving a purchase', () => {
  it('F9 files the stock, the batches, the deal and the split payment', async () => {
    const [a, c] = await medicines(2);
    const [loose] = await medicines(1, { extra: { batches: [{ batchNo: '', expiryDate: '08/28', stock: 3, mrp: 100, cost: 40 }], scheme: { buy: 5, free: 1 } } });
    await onVoucher([
      { p: a, line: { batchNo: 'OLD' + (made - 2), exp: '06/28', qty: 10, rate: 50, dealBuy: '', dealFree: '' } },
      { p: c, line: { batchNo: 'NEW1', exp: '09/28', qty: 10, free: 1, rate: 30, dealBuy: '10', dealFree: '1' } },
      { p: loose, line: { batchNo: '', exp: '08/28', qty: 4, rate: 50, dealBuy: '', dealFree: '' } },
    ]);
    await page.focus('[data-paid="full"]');
    await page.keyboard.press('Enter');
    await page.focus('[data-way="split"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pvSplitCash');
    await page.keyboard.type('400');
    await page.keyboard.press('F9');
    await saved();
    await toast('Purchase PUR-0001 saved — 3 lines into stock');

    const [pa, pc, pl] = [await product(a._id), await product(c._id), await product(loose._id)];
    assert.equal(batchOf(pa, 'OLD' + (made - 2)).stock, 20, 'merged by number');
    assert.equal(pa.extra.batches.length, 1);
    assert.equal(pa.quantity, 20);
    assert.equal(pa.purchasePrice, 50);
    assert.equal(batchOf(pc, 'NEW1').stock, 11, 'free goods go on the shelf');
    assert.equal(pc.purchasePrice, 27.27, 'the net cost: free goods share the money');
    assert.deepEqual(pc.extra.scheme, { buy: 10, free: 1, till: '' });
    assert.equal(pl.extra.batches.length, 1, 'an unnumbered line tops up the unnumbered batch of its month');
    assert.equal(pl.extra.batches[0].stock, 7);
    assert.equal(pl.extra.scheme, null, 'both deal boxes blank end the deal');
    const list = (await server('GET', '/purchases?limit=100')).purchases;
    const pur = list[list.length - 1];
    assert.equal(pur.grandTotal, 1000);
    assert.equal(Math.round((pur.subtotal + pur.gst + pur.roundOff) * 100), 100000, 'its GST filed as gst');
    assert.equal(pur.stockApplied, true);
    assert.equal(pur.paymentMethod, 'split');
    assert.deepEqual(pur.payments.map((l) => [l.method, l.amount]), [['cash', 400], ['upi', 600]]);
  });

  it('a purchase the server refuses puts all three medicines back as they were', async () => {
    const meds = await medicines(3);
    await onVoucher(meds.map((p, i) => ({ p, line: { batchNo: 'R' + i, exp: '06/28', qty: 5, rate: 10 } })));
    await page.route('**/api/purchases', (route) => (route.request().method() === 'POST'
      ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ message: 'Bill refused for the test' }) })
      : route.continue()));
    await page.keyboard.press('F9');
    await toast('Bill refused for the test. The stock was put back as it was — nothing changed on the shelf.');
    for (const p of meds) {
      const now = await product(p._id);
      assert.equal(now.quantity, 10, p.name);
      assert.deepEqual(now.extra.batches.map((x) => x.batchNo), ['OLD' + p.name.split(' ')[1]], p.name);
    }
    assert.equal(await page.evaluate(() => Purchase.state.lines.length), 3, 'the voucher stays as typed');
    await page.unrouteAll({ behavior: 'wait' });
    await page.keyboard.press('F9');
    await saved();
    for (const p of meds) assert.equal((await product(p._id)).quantity, 15, p.name + ' once, on the save that filed');
  });

  it('a write that fails part-way, then a second save: each stock raised exactly once', async () => {
    const meds = await medicines(5);
    await onVoucher(meds.map((p, i) => ({ p, line: { batchNo: 'H' + i, exp: '06/28', qty: 3, rate: 10 } })));
    let puts = 0;
    await page.route('**/api/products/*', (route) => (route.request().method() === 'PUT' && ++puts === 3
      ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Disk trouble' }) })
      : route.continue()));
    await page.keyboard.press('F9');
    await toast('Disk trouble. The stock of 2 medicines before it is already on the shelf — saving again will not add them twice.');
    await page.unrouteAll({ behavior: 'wait' });
    await page.keyboard.press('F9');
    await saved();
    for (const p of meds) assert.equal((await product(p._id)).quantity, 13, p.name);
  });

  it('a correction of one quantity on a fifty-line bill writes one medicine; too deep a cut and a part-sold take-back write none', async () => {
    const meds = await medicines(50);
    await onVoucher(meds.map((p, i) => ({ p, line: { batchNo: 'C' + i, exp: '06/28', qty: 10, rate: 10 } })));
    await page.keyboard.press('F9');
    await saved();
    const filed = (await server('GET', '/purchases?limit=1000')).purchases.pop();
    const held = await Promise.all(meds.map((p) => product(p._id)));
    await page.evaluate(([pur, list]) => { show('purchase'); Purchase.load(pur, list); }, [filed, held]);
    const puts = countPuts();
    await page.evaluate(() => { Purchase.state.lines[7].qty = 11; });
    await page.keyboard.press('F9');
    await saved();
    await toast(`Purchase ${filed.billNo} corrected`);
    assert.deepEqual(puts.filter((u) => !u.includes('/purchases')).map((u) => u.split('/').pop()), [meds[7]._id]);
    assert.equal((await product(meds[7]._id)).quantity, 21);

    // Eight of batch C3 sold meanwhile: cutting it by ten is more than the shelf holds.
    const sold = await product(meds[3]._id);
    batchOf(sold, 'C3').stock = 2;
    await server('PUT', '/products/' + sold._id, { quantity: 12, extra: sold.extra });
    const fresh = (await server('GET', '/purchases/' + filed._id)).purchase;
    await page.evaluate(([pur, list]) => { show('purchase'); Purchase.load(pur, list); }, [fresh, await Promise.all(meds.map((p) => product(p._id)))]);
    puts.length = 0;
    await page.evaluate(() => { Purchase.state.lines.splice(3, 1); });
    await page.keyboard.press('F9');
    await page.waitForSelector('.modal-back');
    assert.match(await page.textContent('.modal-back'), /This correction is more than the shelf holds[\s\S]*batch C3 has 2 left — it cannot be reduced by 10\./);
    assert.equal(puts.length, 0);
    await page.keyboard.press('Escape');

    const taken = await page.evaluate(async (pur) => {
      try { await Purchase.takeBack(pur); return 'taken'; } catch (e) { return e.message; }
    }, fresh);
    assert.match(taken, /batch C3 has 2 left — it cannot be reduced by 10\.\nPart of this purchase has already left the shelf/);
    assert.equal(puts.length, 0, 'nothing written');
    await page.evaluate(() => Purchase.reset());
  });

  it('a sale made between the save\'s read and its write is kept', async () => {
    const [p] = await medicines(1);
    await onVoucher([{ p, line: { batchNo: 'S1', exp: '06/28', qty: 5, rate: 10 } }]);
    let raced = false;
    await page.route('**/api/products/*', async (route) => {
      if (route.request().method() === 'PUT' && !raced) {
        raced = true;
        const now = await product(p._id);
        now.extra.batches[0].stock = 8;
        await server('PUT', '/products/' + p._id, { quantity: 8, extra: now.extra });
      }
      await route.continue();
    });
    await page.keyboard.press('F9');
    await saved();
    const now = await product(p._id);
    assert.equal(now.quantity, 13, 'start 10, two sold, five bought');
    assert.equal(batchOf(now, 'OLD' + p.name.split(' ')[1]).stock, 8);
  });

  it('with the service stopped: queued, on this shelf at once, one held move a medicine; filed once when it is back', async () => {
    const meds = await medicines(2);
    await onVoucher(meds.map((p, i) => ({ p, line: { batchNo: 'Q' + i, exp: '06/28', qty: 4, rate: 10 } })));
    await b.svc.kill();
    await page.keyboard.press('F9');
    await saved();
    await toast('No connection — the purchase is saved on this computer and goes to the server by itself when the line is back.');
    const rows = await page.evaluate(async () => (await Outbox.pending()).map((r) => r.kind));
    assert.deepEqual(rows.filter((k) => k === 'purchase' || k === 'pstock'), ['purchase', 'pstock', 'pstock']);
    assert.deepEqual(await page.evaluate(() => window.stocked.map((p) => [p.quantity, p.extra.batches.length])), [[14, 2], [14, 2]],
      'the goods are on this computer\'s shelf at once');
    await b.svc.restart();
    // A sale at another counter while this one waited.
    const sold = await product(meds[0]._id);
    await server('PUT', '/products/' + sold._id, { quantity: 7, extra: Object.assign(sold.extra, { batches: [Object.assign(sold.extra.batches[0], { stock: 7 })] }) });
    await page.evaluate(() => Outbox.flush());
    await page.evaluate(() => Outbox.flush());
    assert.equal((await product(meds[0]._id)).quantity, 11, 'start 10, three sold, four bought');
    assert.equal((await product(meds[1]._id)).quantity, 14);
    const mine = (await server('GET', '/purchases?limit=1000')).purchases.filter((x) => x.items[0].productId === meds[0]._id);
    assert.equal(mine.length, 1);
  });
});

// Last, since the page stays signed in as staff.
describe('a login that may buy but not edit medicines', () => {
  it('files the purchase, then its goods go on the shelf once under the purchase, a new batch too', async () => {
    const [p] = await medicines(1);
    const phone = nextPhone();
    await server('POST', '/staff', { name: 'Ravi', phone, password: 'pass1', role: 'staff', permissions: ['purchase', 'items'] });
    await staffCard(page, { ownerPhone: '9811100251', phone });
    await onVoucher([{ p, line: { batchNo: 'NEW9', exp: '09/28', qty: 10, free: 2, rate: 30, dealBuy: '', dealFree: '' } }]);
    await page.keyboard.press('F9');
    await saved();
    await toast('saved — 1 line into stock');
    const now = await product(p._id);
    assert.equal(now.quantity, 22);
    assert.equal(batchOf(now, 'NEW9').stock, 12, 'the new batch, free goods with it');
    assert.equal(batchOf(now, 'OLD' + made).stock, 10);
    assert.equal(now.purchasePrice, 40, 'the medicine\'s own price is not this login\'s to change');
    assert.equal((now.stockMoves || []).filter((m) => /^pu:/.test(m)).length, 1, 'one move, named for the purchase');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.toast.bad')].map((t) => t.textContent)), []);
  });

  it('a purchase kept while the line was down puts its goods on the shelf once when it goes up, and the notice counts what went', async () => {
    const [old, fresh] = await medicines(2);
    const oldNo = 'OLD' + (made - 1);
    // A line of a batch on file at another MRP: the batch keeps its own figures, only its count moves.
    await onVoucher([{ p: old, line: { batchNo: oldNo, exp: '06/28', qty: 5, rate: 30, mrp: 120, dealBuy: '', dealFree: '' } },
      { p: fresh, line: { batchNo: 'OFF1', exp: '10/28', qty: 6, rate: 30, dealBuy: '', dealFree: '' } }]);
    await b.context.setOffline(true);
    await page.keyboard.press('F9');
    await saved();
    await toast('No connection — the purchase is saved on this computer');
    const kinds = await page.evaluate(async () => (await Outbox.pending()).map((r) => r.kind));
    assert.deepEqual(kinds.filter((k) => k === 'purchase' || k === 'pstock'), ['purchase', 'pstock', 'pstock']);
    const documents = kinds.filter((k) => k !== 'stock' && k !== 'pstock').length;
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await b.context.setOffline(false);
    await page.evaluate(() => Outbox.flush());
    await page.waitForFunction(() => !Outbox.busy && Outbox.count === 0);
    const said = await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => [t.textContent, t.classList.contains('bad')]));
    assert.deepEqual(said.filter(([, bad]) => bad), [], 'nothing refused');
    assert.ok(said.some(([t]) => t === `${documents} saved while offline ${documents === 1 ? 'has' : 'have'} gone to the server`), JSON.stringify(said));
    const [o, f] = [await product(old._id), await product(fresh._id)];
    assert.deepEqual([o.quantity, batchOf(o, oldNo).stock, batchOf(o, oldNo).mrp], [15, 15, 100], 'the batch on file: its count only');
    assert.deepEqual([f.quantity, batchOf(f, 'OFF1').stock, batchOf(f, 'OFF1').mrp], [16, 6, 100], 'the new batch, from its line');
    for (const p of [o, f]) assert.equal((p.stockMoves || []).filter((m) => /^pu:/.test(m)).length, 1, p.name + ': one move, named for the purchase');
    // Sent again, nothing moves.
    await page.evaluate(() => Outbox.flush());
    assert.equal((await product(old._id)).quantity, 15);
  });
});
