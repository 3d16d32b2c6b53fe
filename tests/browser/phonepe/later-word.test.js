// PhonePe's later word on a bill inside closed books, seen on both counters
// of one shop: counter A's PhonePe window (the stand-in dashboard, read by the
// host's own reader and poll scripts) reports a payment refunded after the
// owner closed the books; counter B, whose window saw nothing, reads it in the
// bill's box, and both find it marked in Settings → PhonePe. A credit note
// dated today on the bill puts it right, and the box stops saying it.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, nextPhone } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { startPpFixture } = require('../../lib/pp-fixture');

const SRC = path.join(__dirname, '../../../src/phonepe');
const READER = fs.readFileSync(path.join(SRC, 'reader.js'), 'utf8')
  .replace('__NV_PP_SCHEME__', JSON.stringify('http:')).replace('__NV_PP_DOMAIN__', JSON.stringify('127.0.0.1'));
const POLL = fs.readFileSync(path.join(SRC, 'poll.js'), 'utf8');

let b;
let fixture;
let phonePeWindow;
let counterA;
let counterB;

// The host's side of the counter page: the "phonepe-rows" event, handed the poll's rows as the watcher does.
function fakeHost() {
  const listeners = [];
  window.pp = { calls: [] };
  window.ppRows = (payload) => { for (const fn of listeners) fn({ event: 'phonepe-rows', payload }); };
  window.Native = {
    invoke: async (name) => {
      window.pp.calls.push(name);
      return name === 'phonepe_connect' ? 'opened' : name === 'phonepe_session' ? { open: true } : null;
    },
    listen: async (event, fn) => { if (event === 'phonepe-rows') listeners.push(fn); return listeners.length; },
    emit: async () => null,
  };
}

// A payment on the stand-in dashboard, read off its page by the reader and handed to counter A.
async function phonePeSays(row) {
  fixture.pay(row);
  await phonePeWindow.waitForFunction((r) => (window.__nvBuf || []).some((x) => x.id === r.id && x.state === r.state), row);
  const { rows } = JSON.parse(await phonePeWindow.evaluate(POLL));
  await counterA.evaluate((r) => window.ppRows({ rows: r }), rows);
}

const dayAgo = (n) => new Date(Date.now() - n * 86400000);
const istDay = (d) => d.toLocaleDateString('en-CA', { timeZone: 'Asia/Kolkata' });

async function onCounter(page) {
  await page.evaluate(() => localStorage.setItem('nv_phonepe_auto', '1'));
  await toCounter(page);
  await page.waitForFunction(() => window.pp.calls.includes('phonepe_connect'));
}

// The bill's box opened from the Sales list; `words` collects what it read of PhonePe.
async function openBox(page, no) {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => { const x = m.querySelector('[data-close], [data-sl="close"]'); if (x) x.click(); });
    if (!window.__laterWord) {
      window.__laterWord = PhonePe.laterWord;
      PhonePe.laterWord = async (bill) => { const w = await window.__laterWord(bill); window.__words.push(w); return w; };
    }
    window.__words = [];
    localStorage.setItem('ph_report_range', 'all');
    Reports.forget();
    show('r-sale');
  });
  await page.click(`#view-r-sale tr[data-open="bill"]:has(td:text-is("${no}"))`);
  await page.waitForSelector('.modal .sl-box');
  await page.waitForFunction(() => window.__words.length === 1);
}

async function settingsRow(page, ref) {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => { const x = m.querySelector('[data-close], [data-sl="close"]'); if (x) x.click(); });
    show('settings', { section: 'phonepe' });
  });
  return `#s-phonepe .pp-table tr:has(td.pp-ref:text-is("${ref}"))`;
}

before(async () => {
  b = await startBrowser();
  fixture = await startPpFixture();
  counterA = await openCounterPage(b, { init: fakeHost });
  await counterA.waitForSelector('#bootSplash', { state: 'detached' });
  const shop = await signUp(b, counterA, { shop: 'Later Word Medicals', phone: nextPhone() });
  await stockShelf(counterA);
  await onCounter(counterA);

  // Counter A's PhonePe window, signed in to the stand-in dashboard, which polls by itself.
  phonePeWindow = await b.context.newPage();
  await phonePeWindow.addInitScript(READER);
  fixture.signIn();
  await phonePeWindow.goto(fixture.origin + '/session/start');
  await phonePeWindow.waitForFunction(() => window.__nvOn === true && window.__nvHits > 0);

  counterB = await openCounterPage(b, { init: fakeHost, context: await b.newProfile() });
  await counterB.waitForSelector('#bootSplash', { state: 'detached' });
  await counterB.waitForSelector('#signin:not([hidden])');
  await counterB.fill('#phone', shop.phone);
  await counterB.fill('#password', shop.password);
  await counterB.click('#signinBtn');
  await counterB.waitForSelector('#shell:not([hidden])');
  await onCounter(counterB);
});
after(async () => {
  if (b) await b.close();
  if (fixture) await fixture.close();
});

describe('PhonePe refunds a payment on a bill inside closed books', () => {
  it('every counter sees it on the bill and in Settings → PhonePe until a credit note dated today puts it right', async () => {
    // Last week: two strips of Dolo for ₹61.00, paid by PhonePe and put on the bill.
    const paid = { id: 'LW-61', amount: 6100, state: 'COMPLETED', at: dayAgo(7).toISOString(), vpa: 'asha.k@ybl', app: 'PhonePe' };
    await phonePeSays(paid);
    await counterA.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'LW-61'));
    const bill = await counterA.evaluate(async (day) => {
      const dolo = (await API.request('/products?limit=1000')).products.find((p) => p.name === 'Dolo 650 Tablet');
      const filed = await API.request('/invoices', { method: 'POST', body: {
        clientRef: 'lw-61', date: day, app: 'pharmacy', paymentMethod: 'upi', customerName: 'Asha',
        subtotal: 58.1, gst: 2.9, grandTotal: 61, discount: 0,
        items: [{ productId: dolo._id, productName: dolo.name, qty: 2, price: 30.5, total: 61, costPrice: 20, unit: 'Strip',
          batchNumber: dolo.extra.batches[0].batchNo, expiryDate: dolo.extra.batches[0].expiryDate, gstType: 'include', gstRate: '5%' }] } });
      const t = PhonePe.rows().find((x) => x.externalId === 'LW-61');
      await PhonePe.attach(t._id, filed.invoice._id);
      return filed.invoice;
    }, istDay(dayAgo(7)));

    // The owner closes the books up to yesterday.
    await counterA.evaluate(() => show('statements', {}));
    await counterA.click('#view-statements [data-tab="close"]');
    await counterA.fill('#view-statements [data-day]', istDay(dayAgo(1)));
    await counterA.click('#view-statements [data-close]');
    await counterA.click('.modal [data-yes]');
    await counterA.waitForSelector('#view-statements .bk-state.closed');

    // Today PhonePe reports it refunded: counter A's window reads it.
    await phonePeSays({ ...paid, state: 'REFUNDED' });
    await counterA.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'LW-61' && t.state === 'REFUNDED'));

    // Counter B, whose window heard nothing of it, opens the bill.
    await openBox(counterB, bill.invoiceId);
    await counterB.waitForSelector('.modal [data-sl="pp"]');
    assert.equal(await counterB.textContent('.modal [data-sl="pp"]'),
      'PhonePe reports this ₹61.00 REFUNDED — put it right with a credit note dated today.');
    assert.match(await counterB.textContent('.modal .sl-tags'), /Ref LW-61/, 'the bill stays as filed');

    // Both counters: listed, marked, on the bill it stands on.
    for (const page of [counterA, counterB]) {
      const row = await settingsRow(page, 'LW-61');
      await page.waitForSelector(`${row}.pp-later`);
      assert.match(await page.textContent(`${row} [data-pp="state"]`), /^REFUNDED/);
      assert.equal(await page.textContent(`${row} [data-pp="bill"]`),
        `${bill.invoiceId}still on this bill — put it right with a credit note dated today`);
    }

    // Counter A makes the credit note, dated today, for the two strips.
    await counterA.evaluate(() => { Reports.forget(); show('s-ret'); });
    await counterA.waitForFunction((no) => (Returns.state.bills || []).some((x) => x.invoiceId === no), bill.invoiceId);
    await counterA.click('#view-s-ret [data-act="bill"]');
    await counterA.click(`.modal-back .rt-pick:has-text("${bill.invoiceId}")`);
    await counterA.fill('#view-s-ret [data-qty="0"]', '2');
    await counterA.keyboard.press('F9');
    await counterA.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => /^Credit note CN-0001 saved/.test(t.textContent)));

    await openBox(counterB, bill.invoiceId);
    assert.deepEqual(await counterB.evaluate(() => window.__words), ['']);
    assert.equal(await counterB.$('.modal [data-sl="pp"]'), null, 'the box no longer says it');
    for (const page of [counterA, counterB]) {
      const row = await settingsRow(page, 'LW-61');
      await page.waitForSelector(`${row} [data-pp="put-right"]`);
      assert.equal(await page.textContent(`${row} [data-pp="bill"]`), `${bill.invoiceId}put right by credit note CN-0001`);
    }
    assert.deepEqual(counterA.problems, []);
    assert.deepEqual(counterB.problems, []);
  });
});
