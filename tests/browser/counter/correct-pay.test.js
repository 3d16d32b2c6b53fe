// Money at a correction, against the local service: a khata bill corrected
// with money taken now, and a bill paid out of the customer's advance opened
// again and raised, the rest paid the way the chemist answers. What the page
// sends is read from the request itself, what the chemist sees from the page.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct } = require('../../lib/counter');
const { toCounter, inMonths } = require('../../lib/shelf');

let phones = 0;
const customer = (name) => ({ customerName: name, customerPhone: String(9822200031 + phones++) });
let b;
let page;
let server;
let dolo;
const sent = [];

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Correction Medicals', phone: '9811100051' });
  server = direct(b, await page.evaluate(() => API.tokens.access()));
  dolo = (await server('POST', '/products', { name: 'Dolo 650', sellingPrice: 50, mrp: 100, gstType: 'na', unit: 'Strip', quantity: 50,
    extra: { app: 'pharmacy', unitsPerPack: 10, batches: [{ batchNo: 'DL1', expiryDate: inMonths(14), stock: 50, mrp: 100 }] } })).product;
  page.on('request', (r) => {
    if (r.method() === 'PUT' && /^\/api\/invoices\/[^/]+$/.test(new URL(r.url()).pathname)) sent.push(r.postDataJSON());
  });
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  sent.length = 0;
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Bill.forget();
  });
});

const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);
// Notices put away, so only what the save says is read after it.
const quiet = () => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
// Every notice up once the first one matching `re` is.
const toastsAfter = async (re) => {
  await toastSays(re);
  return page.$$eval('.toast', (ts) => ts.map((t) => t.textContent));
};
// One strip of Dolo at `price`, filed for `who` as the counter files a bill.
const billOf = async (who, price, pay) => (await server('POST', '/invoices', Object.assign({
  clientRef: 'cp-' + Math.random().toString(36).slice(2), date: new Date().toISOString(), ...who,
  items: [{ productId: dolo._id, productName: 'Dolo 650', qty: 1, price, total: price, batchNumber: 'DL1', unit: 'Strip', gstType: 'na' }],
  subtotal: price, gst: 0, grandTotal: price,
}, pay))).invoice;
const receipt = async (who, amount, allocations) => (await server('POST', '/payments', {
  direction: 'received', partyName: who.customerName, partyKind: 'customer', amount, method: 'upi', ...(allocations ? { allocations } : {}),
})).payment;

// Opened from the Sale report's Edit, as a chemist opens a saved bill.
async function correct(bill) {
  await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
  const row = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${bill.invoiceId}"))`;
  await page.waitForSelector(row);
  await page.click(`${row} [data-rb="edit"]`);
  await page.waitForFunction((id) => Bill.state.editing === id && Bill.state.lines.length === 1, bill._id);
}
async function strips(n) {
  const cell = '#view-billing input.bl-cell[data-line="0"][data-col="pack"]';
  await page.click(cell);
  await page.keyboard.press('Control+a');
  await page.keyboard.type(String(n));
  await page.keyboard.press('Tab');
  await page.waitForFunction((q) => Bill.state.lines[0].qty === q, n);
}

describe('money at a correction', () => {
  it('a khata bill corrected with ₹30 taken now keeps its collection on file and files the ₹30 as a new line', async () => {
    const who = customer('Ravi');
    const bill = await billOf(who, 50, { paymentMethod: 'credit' });
    await receipt(who, 20, [{ kind: 'invoice', bill: bill._id, amount: 20 }]);
    const onFile = (await server('GET', '/invoices/' + bill._id)).invoice.creditPayments;
    await correct(bill);
    await strips(2);
    // Credit → Cash + UPI → Cash, then the money handed over.
    await page.keyboard.press('F5');
    await page.keyboard.press('F5');
    await page.waitForSelector('#recvBox');
    await page.keyboard.press('F8');
    await page.keyboard.type('30');
    await page.waitForFunction(() => /Still due₹50\.00/.test(document.querySelector('#payOut').textContent));
    await quiet();
    await page.keyboard.press('F9');
    await page.waitForFunction(() => !Bill.state.editing);
    const body = sent.at(-1);
    assert.equal(body.paymentMethod, 'credit');
    assert.deepEqual(body.creditPayments.slice(0, 1), onFile, 'the line on file goes back as it is');
    assert.deepEqual(body.creditPayments.slice(1).map(({ amount, method, voucher }) => [amount, method, voucher]), [[30, 'cash', undefined]]);
    // Told once the service files the new line as a collection.
    assert.deepEqual(await toastsAfter(/^Bill updated/), ['Bill updated — ₹30.00 collected']);
  });

  // A bill of ₹18 paid wholly out of the customer's ₹50 advance, raised to ₹36, the rest paid as answered.
  const ANSWERS = [
    // [customer, answer, keys to it, what is sent, the notice]
    ['Ravi', 'in cash', [], { paymentMethod: 'cash', paidAmount: 18, advance: 18, held: 18 }, 'Bill updated — ₹18.00 taken in cash'],
    ['Asha', 'on the khata', ['ArrowRight'], { paymentMethod: 'credit', advance: 18, held: 18, legs: [[18, 'advance']] }, 'Bill updated — ₹18.00 on the khata'],
    ['Kiran', 'more of the advance', ['ArrowRight', 'ArrowRight'], { paymentMethod: 'cash', paidAmount: 0, advance: 36, held: 36 }, 'Bill updated — ₹18.00 more from Kiran\'s advance'],
  ];
  for (const [name, answer, keys, want, notice] of ANSWERS) {
    it(`a bill paid from the advance opens saying so, and raised asks how the rest is paid: ${answer}`, async () => {
      const who = customer(name);
      const advance = await receipt(who, 50);
      const bill = await billOf(who, 18, { paymentMethod: 'cash', paidAmount: 0, advance: 18, advanceNote: 'From advance held',
        advanceFrom: [{ kind: 'voucher', id: advance._id, amount: 18 }] });
      await correct(bill);
      await page.waitForSelector('.mb-filedadv');
      assert.equal(await page.textContent('.mb-filedadv'), `₹18.00 paid from ${name}'s advance`);
      await strips(2);
      await page.keyboard.press('F9');
      await page.waitForSelector('.modal [data-choice]');
      assert.equal(await page.textContent('.modal-back:last-of-type .sub'),
        `Bill ${bill.invoiceId} now comes to ₹36.00. ₹18.00 of it was paid from ${name}'s advance. How is the other ₹18.00 paid? They have ₹32.00 of advance with you.`);
      assert.deepEqual(await page.$$eval('.modal [data-choice]', (bs) => bs.map((x) => x.textContent)),
        ['₹18.00 in cash now', '₹18.00 on the khata', '₹18.00 more from the advance']);
      for (const k of keys) await page.keyboard.press(k);
      await quiet();
      await page.keyboard.press('Enter');
      assert.deepEqual(await toastsAfter(/^Bill updated/), [notice]);
      const body = sent.at(-1);
      assert.equal(body.paymentMethod, want.paymentMethod);
      assert.equal(body.advance, want.advance);
      assert.deepEqual(body.advanceFrom, [{ kind: 'voucher', id: advance._id, amount: want.held }]);
      if ('paidAmount' in want) assert.equal(body.paidAmount, want.paidAmount);
      if (want.legs) assert.deepEqual(body.creditPayments.map((l) => [l.amount, l.method, l.voucher]), want.legs.map((l) => [...l, advance._id]));
      const left = (await server('GET', `/payments?party=${name}&partyKind=customer&limit=500`)).payments.find((v) => v._id === advance._id).unallocated;
      assert.equal(left, 50 - want.held, 'what the advance still holds');
      const now = (await server('GET', '/invoices/' + bill._id)).invoice;
      assert.deepEqual([now.grandTotal, now.paymentMethod, now.advance], [36, want.paymentMethod, want.advance]);
      if ('paidAmount' in want) assert.equal(now.paidAmount, want.paidAmount);
    });
  }
});
