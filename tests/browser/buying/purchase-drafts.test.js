// The purchase voucher's drafts and advance against the local service: the
// kept voucher after a reload, parking on the shop's list and on this
// computer, two counters opening one draft, a correction opened over typing,
// the supplier's advance set against a bill, a correction that stopped
// part-way and a take-back that failed part-way.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, openSignedUp, direct } = require('../../lib/counter');
const { toCounter } = require('../../lib/shelf');

let b;
let page;
let server;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Draft Medicals', phone: '9811100252' });
  await toCounter(page);
  // Straight to the service, as another counter would.
  server = direct(b, await page.evaluate(() => API.tokens.access()));
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.unrouteAll({ behavior: 'wait' });
  await server('PUT', '/appdata/ph_purchase_parked', { data: [] });
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    localStorage.removeItem('ph_purchase_parked_here');
    Purchase.reset();
    show('purchase');
  });
});

const product = async (id) => (await server('GET', '/products/' + id)).product;
let made = 0;
async function medicines(n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    out.push((await server('POST', '/products', {
      name: `Draft item ${++made}`, unit: 'Strip', mrp: 100, purchasePrice: 40, gstRate: '0%', quantity: 10,
      extra: { batches: [{ batchNo: 'D' + made, expiryDate: '06/28', stock: 10, mrp: 100, cost: 40 }] },
    })).product);
  }
  return out;
}
const onVoucher = (meds, fields = {}, qty = 5, rate = 10) => page.evaluate(([list, f, q, r]) => {
  Purchase.clear();
  Object.assign(Purchase.state, { supplier: 'Mehta Pharma', billNo: 'MP-' + Math.random().toString(36).slice(2, 7) }, f);
  for (const p of list) Purchase.state.lines.push(Object.assign(Purchase.lineOf(p), { batchNo: 'NB' + p.name.split(' ')[2], exp: '06/28', qty: q, rate: r }));
  show('purchase');
  Purchase.draw(document.getElementById('view-purchase'), list, {});
}, [meds, fields, qty, rate]);
const toast = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);
const saved = () => page.waitForFunction(() => !Purchase.saving && Purchase.state.lines.length === 0);
const shopDrafts = async () => (await server('GET', '/appdata/ph_purchase_parked')).data || [];

describe('drafts', () => {
  it('brings the voucher being typed back after a reload', async () => {
    const meds = await medicines(2);
    await onVoucher(meds, { supplier: 'Kept Pharma', billNo: 'K1' });
    await page.reload();
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await page.waitForSelector('#shell:not([hidden])');
    await page.evaluate(() => show('purchase'));
    await page.waitForFunction(() => Purchase.state.lines.length === 2);
    await toast('Kept from last time — 2 lines from Kept Pharma, still unsaved.');
    assert.deepEqual(await page.evaluate(() => [Purchase.state.supplier, Purchase.state.billNo, Purchase.kept().lines]), ['Kept Pharma', 'K1', 2]);
  });

  it('parks with F8 onto the shop\'s list, and refuses the thirty-first', async () => {
    const meds = await medicines(1);
    await onVoucher(meds, { supplier: 'Park Pharma', billNo: 'P1' });
    await page.keyboard.press('F8');
    await toast('Parked as a draft: 1 line from Park Pharma · bill P1. Drafts (F7) brings it back.');
    const list = await shopDrafts();
    assert.equal(list.length, 1);
    assert.deepEqual(Object.keys(list[0].lines[0].p).sort(), ['_id', 'gstRate', 'name', 'unit'], 'never the batches');
    assert.equal(await page.evaluate(() => Purchase.state.lines.length), 0);

    await server('PUT', '/appdata/ph_purchase_parked', { data: Array.from({ length: 30 }, (_, i) => ({ id: 'pdfull' + i, at: i, lines: [] })) });
    await onVoucher(meds);
    await page.keyboard.press('F8');
    await toast('30 drafts are parked already — open or delete one first.');
    assert.equal((await shopDrafts()).length, 30);
    assert.equal(await page.evaluate(() => Purchase.state.lines.length), 1, 'the voucher stays');
  });

  it('a draft parked with the line down joins the shop\'s list when it is back', async () => {
    const meds = await medicines(1);
    await onVoucher(meds, { supplier: 'Van Pharma', billNo: '' });
    await b.svc.kill();
    try {
      await page.keyboard.press('F8');
      await toast('No internet — parked on this computer: 1 line from Van Pharma. It joins the shop\'s drafts when the line is back.');
      assert.equal(await page.evaluate(() => Purchase.parkedHere()), 1);
    } finally { await b.svc.restart(); }
    const got = await page.evaluate(async () => { const r = await Purchase.parked(); return [r.offline, r.list.map((d) => d.supplier)]; });
    assert.deepEqual(got, [false, ['Van Pharma']]);
    assert.equal(await page.evaluate(() => Purchase.parkedHere()), 0);
    assert.deepEqual((await shopDrafts()).map((d) => d.supplier), ['Van Pharma']);
  });

  it('F7 lists the drafts: Del twice deletes the lit one, Enter opens the next', async () => {
    const meds = await medicines(1);
    for (const supplier of ['First Pharma', 'Second Pharma', 'Third Pharma']) {
      await onVoucher(meds, { supplier, billNo: '' });
      await page.keyboard.press('F8');
      await toast(`Parked as a draft: 1 line from ${supplier}.`);
    }
    await page.keyboard.press('F7');
    await page.waitForSelector('.pv-dr.on');
    const rows = () => page.$$eval('.pv-dr b:first-child', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await rows(), ['Third Pharma', 'Second Pharma', 'First Pharma'], 'newest first');
    await page.keyboard.press('Delete');
    await page.waitForSelector('.pv-dr.on button:text("Delete it")');
    assert.equal((await shopDrafts()).length, 3, 'one press only arms it');
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('.pv-dr').length === 2);
    assert.deepEqual((await shopDrafts()).map((d) => d.supplier).sort(), ['First Pharma', 'Second Pharma']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Purchase.state.supplier === 'First Pharma' && Purchase.state.lines.length === 1);
    await toast('Draft opened — 1 line from First Pharma');
    assert.deepEqual((await shopDrafts()).map((d) => d.supplier), ['Second Pharma']);
  });

  it('two counters opening one draft at once: exactly one gets it', async () => {
    const meds = await medicines(1);
    await onVoucher(meds, { supplier: 'Race Pharma' });
    await page.keyboard.press('F8');
    await toast('Parked as a draft');
    // Another draft parked meanwhile must survive both counters' writes.
    await onVoucher(meds, { supplier: 'Other Pharma' });
    await page.keyboard.press('F8');
    await toast('Other Pharma');
    const id = (await shopDrafts()).find((d) => d.supplier === 'Race Pharma').id;
    const other = await openCounterPage(b);
    await other.waitForSelector('#bootSplash', { state: 'detached' });
    await other.waitForSelector('#signin:not([hidden])');
    await other.fill('#phone', '9811100252');
    await other.fill('#password', 'secret1');
    await other.click('#signinBtn');
    await other.waitForSelector('#shell:not([hidden])');
    await other.evaluate(() => { show('purchase'); Purchase.clear(); });
    await page.evaluate(() => Purchase.clear());
    const open = (p) => p.evaluate((d) => Purchase.openParked(d, { tell: () => {} }).then((r) => r.ok), id);
    const [one, two] = await Promise.all([open(page), open(other)]);
    assert.equal(Number(one) + Number(two), 1, `first ${one}, second ${two}`);
    assert.deepEqual((await shopDrafts()).map((d) => d.supplier), ['Other Pharma']);
    await other.close();
  });

  it('opening a filed purchase for correction parks the voucher being typed first', async () => {
    const meds = await medicines(1);
    await onVoucher(meds, { supplier: 'Filed Pharma', billNo: 'F1' });
    await page.keyboard.press('F9');
    await saved();
    const filed = (await server('GET', '/purchases?limit=1000')).purchases.pop();
    await onVoucher(meds, { supplier: 'Typing Pharma', billNo: 'T1' });
    await page.evaluate(([pur, list]) => Purchase.load(pur, list), [filed, meds]);
    await toast('The voucher you were typing is parked: 1 line from Typing Pharma · bill T1. Drafts (F7) brings it back.');
    assert.deepEqual((await shopDrafts()).map((d) => d.billNo), ['T1']);
    assert.equal(await page.evaluate(() => Purchase.state.supplier), 'Filed Pharma');
    await page.evaluate(() => Purchase.reset());
  });
});

describe('the supplier\'s advance', () => {
  it('offers what is left oldest first, sets 300 and 150 against a bill of 450, nothing against one paid in full', async () => {
    const party = { partyName: 'Advance Pharma', partyKind: 'vendor' };
    const first = (await server('POST', '/payments', { ...party, direction: 'given', amount: 300, date: '2026-01-05', note: 'Jan' })).payment;
    const second = (await server('POST', '/payments', { ...party, direction: 'given', amount: 500, date: '2026-02-05' })).payment;
    await server('POST', '/payments', { ...party, direction: 'received', amount: 200, date: '2026-03-05' });
    const meds = await medicines(2);
    await onVoucher(meds, { supplier: 'Advance Pharma' }, 9, 25);   // 2 × 9 × 25 = 450
    const offered = await page.evaluate(async () => (await Purchase.loadAdvance('Advance Pharma')).rows.map((r) => r.amount));
    assert.deepEqual(offered, [300, 300]);
    await page.waitForSelector('#pvAdv:checked');
    assert.match(await page.textContent('.pv-adv'), /₹600\.00 already paid to Advance Pharma on account — set it against this bill/);
    await page.keyboard.press('F9');
    await saved();
    await toast('· ₹450.00 advance set against it');
    const filed = (await server('GET', '/purchases?limit=1000')).purchases.pop();
    const alloc = async (p) => (await server('GET', '/payments/' + p._id)).payment.allocations.map((a) => [a.kind, a.bill, a.amount]);
    assert.deepEqual(await alloc(first), [['purchase', filed._id, 300]]);
    assert.deepEqual(await alloc(second), [['purchase', filed._id, 150]]);

    await onVoucher(meds.slice(0, 1), { supplier: 'Advance Pharma', paidMode: 'full', payMethod: 'cash' }, 2, 50);
    await page.evaluate(() => Purchase.loadAdvance('Advance Pharma'));
    await page.keyboard.press('F9');
    await saved();
    assert.deepEqual(await alloc(second), [['purchase', filed._id, 150]], 'a bill paid in full takes none');
  });
});

describe('stops part-way', () => {
  it('a correction that stopped after writing some medicines moves each once when saved again', async () => {
    const meds = await medicines(3);
    await onVoucher(meds, { billNo: 'CS1' });
    await page.keyboard.press('F9');
    await saved();
    const filed = (await server('GET', '/purchases?limit=1000')).purchases.pop();
    const now = await Promise.all(meds.map((p) => product(p._id)));
    await page.evaluate(([pur, list]) => { Purchase.load(pur, list); for (const l of Purchase.state.lines) l.qty = 7; }, [filed, now]);
    let puts = 0;
    await page.route('**/api/products/*', (route) => (route.request().method() === 'PUT' && ++puts === 2
      ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Disk trouble' }) })
      : route.continue()));
    await page.keyboard.press('F9');
    await toast('Disk trouble');
    await page.unrouteAll({ behavior: 'wait' });
    await page.keyboard.press('F9');
    await saved();
    for (const p of meds) assert.equal((await product(p._id)).quantity, 17, p.name);
  });

  it('a take-back that fails part-way puts back what it took', async () => {
    const meds = await medicines(3);
    await onVoucher(meds, { billNo: 'TB1' });
    await page.keyboard.press('F9');
    await saved();
    const filed = (await server('GET', '/purchases?limit=1000')).purchases.pop();
    let puts = 0;
    await page.route('**/api/products/*', (route) => (route.request().method() === 'PUT' && ++puts === 3
      ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Disk trouble' }) })
      : route.continue()));
    const said = await page.evaluate(async (pur) => { try { return await Purchase.takeBack(pur); } catch (e) { return e.message; } }, filed);
    assert.equal(said, 'Disk trouble. Nothing was taken off the shelf.');
    for (const p of meds) assert.equal((await product(p._id)).quantity, 15, p.name);
    await page.unrouteAll({ behavior: 'wait' });
    assert.equal(await page.evaluate((pur) => Purchase.takeBack(pur), filed), 3);
    for (const p of meds) assert.equal((await product(p._id)).quantity, 10, p.name);
  });
});
