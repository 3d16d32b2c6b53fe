// Staff who may bill but not edit medicines move the shelf for their own
// documents: a sale, a line taken back, a deleted bill and a biller's credit
// note each move each medicine exactly once, read back from the service, and
// nothing waits on the computer for a write no retry could pass.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, staffCard, emptyBill, nextPhone, direct, saveByKeys } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

const OWNER = nextPhone();
const SITA = { phone: nextPhone(), name: 'Sita' };
const BINA = { phone: nextPhone(), name: 'Bina' };
// The "staff" and "biller" presets.
const STAFF_KEYS = ['billing', 'items'];
const BILLER_KEYS = ['billing', 'invoices', 'returns', 'parties', 'items', 'payments'];

let b;
let page;
let owner;   // the owner's own requests, from another computer
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Staff Stock Medicals', phone: OWNER });
  await stockShelf(page);
  for (const [who, keys] of [[SITA, STAFF_KEYS], [BINA, BILLER_KEYS]]) {
    const a = await page.evaluate((body) => API.request('/staff', { method: 'POST', body }),
      { name: who.name, phone: who.phone, password: 'pass1', role: 'staff', permissions: keys });
    who.id = String(a.staff._id);
  }
  const r = await fetch(b.svc.origin + '/api/auth/login', { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ phone: OWNER, password: 'secret1' }) });
  owner = direct(b, (await r.json()).accessToken);
});
after(async () => { if (b) await b.close(); });

// The shelf as the service holds it: each medicine's count and its batches' counts.
async function shelf() {
  const list = (await owner('GET', '/products?limit=100')).products;
  return Object.fromEntries(list.map((p) => [p.name, {
    quantity: p.quantity, batches: Object.fromEntries(p.extra.batches.map((x) => [x.batchNo, x.stock])), moves: p.stockMoves || [] }]));
}
// What waits on this computer, and the red notices shown.
const waiting = () => page.evaluate(async () => (await Outbox.pending()).map((r) => r.label));
const redNotices = () => page.evaluate(() => [...document.querySelectorAll('.toast.bad')].map((t) => t.textContent));

// Every medicine's count and batches after the act are the ones before moved by
// `moved` ({name: {batch: packs}}), and no other medicine changed.
function movedOnce(before, now, moved, what) {
  for (const [name, was] of Object.entries(before)) {
    const by = moved[name] || {};
    const packs = Object.values(by).reduce((a, n) => a + n, 0);
    assert.equal(now[name].quantity, was.quantity + packs, `${what}: ${name}'s count`);
    for (const [no, n] of Object.entries(was.batches)) assert.equal(now[name].batches[no], n + (by[no] || 0), `${what}: ${name}, batch ${no}`);
  }
}

// A bill made of `lines` ([name, qty, taken back]) saved by the keys at the
// counter (Enter on the empty item box, then Yes); the bill as filed.
async function billOf(lines) {
  await emptyBill(page);
  await page.evaluate(async (want) => {
    const list = (await API.request('/products?limit=100')).products;
    for (const [name, qty] of want) Bill.add(list.find((p) => p.name === name), { qty });
  }, lines);
  for (const [i, [, , back]] of lines.entries()) if (back) await page.click(`#view-billing [data-turn="${i}"]`);
  return saveByKeys(page, async () => (await owner('GET', '/invoices')).invoices);
}

describe('a staff login with the staff preset', () => {
  before(async () => {
    await staffCard(page, { ownerPhone: OWNER, phone: SITA.phone });
    await toCounter(page);
  });

  // One case: the shelf before, the act, and each medicine moved by exactly its lines, once.
  async function movesOnce(c) {
    const before = await shelf();
    await c.act();
    const now = await shelf();
    movedOnce(before, now, c.moved, c.what);
    for (const name of Object.keys(c.moved)) {
      const fresh = now[name].moves.filter((m) => !before[name].moves.includes(m));
      assert.equal(fresh.length, 1, `${c.what}: ${name} carries one new move`);
    }
    assert.deepEqual(await waiting(), [], `${c.what}: nothing waits on this computer`);
    assert.deepEqual(await redNotices(), [], `${c.what}: no red notice`);
  }

  it('moves the shelf exactly once for a sale, a line taken back and a deleted bill', async () => {
    let sale = null;
    let returned = null;
    const cases = [
      { what: 'a sale of two strips', moved: { 'Dolo 650 Tablet': { DL24: -2 } },
        act: async () => { sale = await billOf([['Dolo 650 Tablet', 2]]); } },
      { what: 'a sale with a strip taken back', moved: { 'Amoxicillin 500 Capsule': { 'AM-OLD': -1 }, 'Cetzine 10 Tablet': { CZ9: 1 } },
        act: async () => { returned = await billOf([['Amoxicillin 500 Capsule', 1], ['Cetzine 10 Tablet', 1, true]]); } },
      // Without the key to delete bills, Delete is refused at once in words and nothing moves.
      { what: 'a delete the staff preset may not make', moved: {},
        act: async () => {
          await page.evaluate((x) => Sale.open(x), sale);
          await page.click('[data-sl="delete"]');
          await page.click('.modal-back:last-of-type [data-yes]');
          await page.waitForFunction(() => document.querySelector('.sl-modal .sl-msg.bad'));
          assert.match(await page.textContent('.sl-modal .sl-msg'), /^Ask the owner to give you access/);
          await page.click('.sl-modal [data-sl="close"]');
          await page.waitForSelector('.sl-modal', { state: 'detached' });
        } },
      // The owner lets Sita look up, report and delete bills, still not edit medicines.
      { what: 'the sale deleted', moved: { 'Dolo 650 Tablet': { DL24: 2 } },
        act: async () => {
          await owner('PUT', '/staff/' + SITA.id, { permissions: STAFF_KEYS.concat(['invoices', 'delete_invoice', 'reports']) });
          await staffCard(page, { ownerPhone: OWNER, phone: SITA.phone });
          await toCounter(page);
          await page.evaluate((x) => Sale.open(x), sale);
          await page.click('[data-sl="delete"]');
          await page.click('.modal-back:last-of-type [data-yes]');
          await page.waitForSelector('.sl-modal', { state: 'detached' });
        } },
    ];
    for (const c of cases) await movesOnce(c);

    // The queue sending the strip taken back again (a write whose answer was lost) moves nothing.
    const before = await shelf();
    const left = await page.evaluate(async (bill) => {
      const cz = (await API.request('/products?limit=100')).products.find((p) => p.name === 'Cetzine 10 Tablet');
      await Outbox.holdStock({ productId: cz._id, name: cz.name, packs: -1, batches: [{ no: 'CZ9', units: -1 }], bill: '',
        ref: 'mv:' + bill.clientRef + ':' + cz._id, doc: { coll: 'invoices', id: bill.clientRef } });
      await Outbox.flush();
      return (await Outbox.pending()).length;
    }, returned);
    assert.equal(left, 0, 'the move sent again went up');
    movedOnce(before, await shelf(), {}, 'the move sent again');
  });

  it('moves the shelf once for a sale kept while the line was down', async () => {
    await movesOnce({ what: 'a sale saved with the line down, sent when it is back', moved: { 'Amoxicillin 500 Capsule': { 'AM-OLD': -3 } },
      act: async () => {
        await emptyBill(page);
        await page.evaluate(async () => {
          Bill.add((await API.request('/products?limit=100')).products.find((p) => p.name === 'Amoxicillin 500 Capsule'), { qty: 3 });
        });
        await b.context.setOffline(true);
        const kept = await page.evaluate(async () => (await Bill.save()).queued);
        assert.equal(kept, true, 'kept on this computer');
        await b.context.setOffline(false);
        await page.evaluate(() => Outbox.flush());
        // The line's return starts a run of its own: wait for whichever run is going to end with nothing left.
        await page.waitForFunction(() => !Outbox.busy && Outbox.count === 0);
      } });
  });
});

describe('a move the staff preset may not make', () => {
  it('held on this computer, is said in red when it is sent, moves nothing and is not counted as gone', async () => {
    const dolo = (await owner('GET', '/products?limit=100')).products.find((p) => p.name === 'Dolo 650 Tablet');
    const theirs = (await owner('POST', '/invoices', { clientRef: 'owners-1', paymentMethod: 'cash', items: [{ productId: dolo._id,
      productName: dolo.name, qty: 1, price: 1, batchNumber: 'DL24', gstType: 'include', gstRate: '0%' }] })).invoice;
    assert.ok(theirs && theirs._id, 'the owner\'s bill is filed');
    const before = await shelf();
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await page.evaluate(async ([id, name, bill]) => {
      await Outbox.holdStock({ productId: id, name, packs: 1, batches: [{ no: 'DL24', units: 1 }], bill: '', ref: 'mv:owners-1:' + id,
        doc: { coll: 'invoices', id: bill } });
      await Outbox.flush();
    }, [dolo._id, dolo.name, theirs._id]);
    await page.waitForFunction(() => [...document.querySelectorAll('.toast.bad')]
      .some((t) => /^Stock: Dolo 650 Tablet was refused by the server and has not gone — This bill was made by another login/.test(t.textContent)));
    const said = await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
    assert.ok(!said.some((t) => /saved while offline/.test(t)), said.join(' | '));
    movedOnce(before, await shelf(), {}, 'the refused move');
    const rows = await page.evaluate(async () => (await Outbox.pending()).map((r) => ({ seq: r.seq, label: r.label, stuck: r.stuck })));
    assert.deepEqual(rows.map((r) => [r.label, r.stuck]), [['Stock: Dolo 650 Tablet', true]], 'it waits, set aside');
    await page.evaluate((seq) => Outbox.forget(seq), rows[0].seq);
  });
});

describe('a biller', () => {
  before(async () => {
    await staffCard(page, { ownerPhone: OWNER, phone: BINA.phone });
    await toCounter(page);
  });

  it('puts a credit note\'s strip back on the shelf once, and says the note is saved', async () => {
    const bill = await billOf([['Cetzine 10 Tablet', 2]]);
    const before = await shelf();
    await page.evaluate(() => { Reports.forget(); show('s-ret'); });
    await page.waitForSelector('#view-s-ret .rt-tabs');
    await page.waitForFunction((no) => (Returns.state.bills || []).some((x) => x.invoiceId === no), bill.invoiceId);
    await page.click('#view-s-ret [data-act="bill"]');
    await page.click(`.modal-back .rt-pick:has-text("${bill.invoiceId}")`);
    await page.fill('#view-s-ret [data-qty="0"]', '1');
    await page.keyboard.press('F9');
    // Other notices (an earlier run of the queue) may still be up: wait for the note's own word, or a red one.
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.classList.contains('bad') || /^Credit note/.test(t.textContent)));
    assert.deepEqual(await redNotices(), [], 'no red notice');
    const said = await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
    assert.ok(said.some((t) => /^Credit note CN-\d+ saved — ₹18\.00 to hand back in cash$/.test(t)), said.join(' | '));
    movedOnce(before, await shelf(), { 'Cetzine 10 Tablet': { CZ9: 1 } }, 'the credit note');
    assert.deepEqual(await waiting(), []);
  });
});
