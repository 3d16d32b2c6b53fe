// A distributor's bill entered in the Purchase voucher by keys alone against
// the real service: the purchase's own money and save, the rate-at-MRP warning,
// rates read with GST, the tax halves or the one IGST row, the drafts box, and
// a purchase altered below what was paid saying where the excess went.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toastLike: toast } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { barTo, menu } = require('../../lib/look-reports');

const OWNER = { shop: 'Buy Medicals', name: 'Bina', phone: '9830000543', password: 'secret1' };
const screen = '.tp-vch-screen:not([hidden])';
const row = (cls) => `${screen} .tp-pgrid tbody:not(.tp-tax) tr:first-child .tp-${cls}`;
const shown = (page) => page.evaluate((s) => {
  const scr = document.querySelector(s);
  return {
    note: scr.querySelector('.tp-pgrid .tp-sub').textContent,
    amount: scr.querySelector('.tp-pgrid tbody:not(.tp-tax) tr:first-child .tp-amt').textContent,
    rate: scr.querySelector('.tp-pgrid .tp-rate').value,
    tax: [...scr.querySelectorAll('.tp-tax tr')].map((r) => [r.cells[0].textContent, r.cells[1].textContent]),
  };
}, screen);

async function voucher(page, billNo, supplier) {
  await page.keyboard.press('F9');
  await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Purchase' && s.vendors && s.vendors.length > 1 && s.itemRows.length > 0; });
  await caretIn(page, `${screen} .tp-vch-head input`);
  await page.keyboard.type(billNo);
  await page.keyboard.press('Enter');
  await page.keyboard.type(supplier);
  await page.keyboard.press('Enter');
  await caretIn(page, row('name input'));
}
// The first line: medicine, batch, expiry, quantity, then the rate typed.
async function firstLine(page, rate) {
  await page.keyboard.type('dolo');
  await page.keyboard.press('Enter');
  await caretIn(page, row('batchNo'));
  await page.keyboard.type('B1');
  await page.keyboard.press('Enter');
  await page.keyboard.type('0628');
  await page.keyboard.press('Enter');
  await caretIn(page, row('qty'));
  await page.keyboard.type('10');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');                        // Free
  await caretIn(page, row('rate'));
  await page.keyboard.type(String(rate));
}

async function toGateway(page) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) {
    await page.keyboard.press('Escape');
    if (await page.evaluate(() => !!document.querySelector('.tp-modal.tp-q'))) await page.keyboard.press('y');
  }
}

// What a filed purchase says, without what makes each purchase its own.
const OWN = ['_id', 'id', 'billNo', 'purchaseNo', 'createdAt', 'updatedAt', 'clientRef', 'version', 'rev', 'seq'];
const filedOf = (pur) => {
  const out = {};
  for (const [k, v] of Object.entries(pur)) if (!OWN.includes(k)) out[k] = v;
  out.items = (pur.items || []).map((it) => { const c = { ...it }; delete c._id; delete c.id; return c; });
  return out;
};
const purchaseNo = (page, no) => page.evaluate(async (n) => (await API.request('/purchases?limit=20')).purchases.find((x) => x.billNo === n), no);

test('the Purchase voucher', async (t) => {
  let typed = null;
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await stockShelf(page);
  await page.evaluate(async () => {
    Settings.set('gstin', '27AAPFU0939F1ZV');
    await API.request('/vendors', { method: 'POST', body: { name: 'Medline Pharma', type: 'supplier', gstin: '27AABCM1234F1Z5' } });
    await API.request('/vendors', { method: 'POST', body: { name: 'Kolkata Distributors', type: 'supplier', gstin: '19AABCK1234F1Z5' } });
    await API.request('/vendors', { method: 'POST', body: { name: 'Mehta Distributors', type: 'supplier', gstin: '27AABCM5678F1Z5' } });
  });
  await toCounter(page);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a rate at the MRP warns first, Alt+I turns what the rates mean, tax 10.00 shows 5.00 and 5.00, and it files', async () => {
    await voucher(page, 'MP-77', 'Medline');
    await firstLine(page, '30.5');
    let now = await shown(page);
    assert.match(now.note, /^RATE IS THE MRP — check the rate on the bill · Stock /);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
    await page.keyboard.type('20');
    now = await shown(page);
    assert.doesNotMatch(now.note, /RATE IS THE MRP/);
    assert.deepEqual([now.amount, now.tax], ['200.00', [['CGST (input)', '5.00'], ['SGST (input)', '5.00']]]);
    await page.keyboard.press('Alt+i');
    now = await shown(page);
    assert.deepEqual([now.rate, now.amount], ['20', '190.48']);
    await page.keyboard.press('Alt+i');
    assert.equal((await shown(page)).amount, '200.00');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Enter');   // rate, disc, MRP, sale rate, GST %
    await caretIn(page, `${screen} .tp-pgrid tbody:not(.tp-tax) tr:nth-child(2) .tp-name input`);
    await page.keyboard.press('Enter');                      // End of List
    await caretIn(page, `${screen} .tp-vch-foot input`);
    typed = await page.evaluate(() => JSON.stringify(Purchase.state));
    await page.keyboard.press('Control+a');
    await toast(page, /^Purchase .+ saved · 210\.00$/);
    const filed = await page.evaluate(async () => {
      const p = (await API.request('/purchases?limit=5')).purchases.find((x) => x.billNo === 'MP-77');
      return { vendor: p.vendorName, gst: p.gst, total: p.grandTotal, items: p.items.map((i) => [i.productName, i.batchNo, i.qty]) };
    });
    assert.deepEqual(filed, { vendor: 'Medline Pharma', gst: 10, total: 210, items: [['Dolo 650 Tablet', 'B1', 10]] });
    const batch = await page.evaluate(async () => (await API.medicines()).find((m) => m.name === 'Dolo 650 Tablet').extra.batches.find((x) => x.batchNo === 'B1'));
    assert.equal(Number(batch.stock ?? batch.qty), 10);
  });

  await t.test('the same bill saved on the ordinary purchase screen files the same purchase', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.keyboard.press('Alt+e');
    await page.waitForSelector('#view-purchase:not([hidden])');
    // The voucher's lines as typed, on the ordinary screen under another bill number.
    await page.evaluate((st) => {
      Purchase.clear();
      Object.assign(Purchase.state, JSON.parse(st), { billNo: 'MP-78' });
      show('purchase');
    }, typed);
    await page.waitForSelector('#pvSave:not([disabled])');
    await page.keyboard.press('F9');
    await page.waitForFunction(() => !Purchase.saving && Purchase.state.lines.length === 0);
    const [viaLook, viaScreen] = [await purchaseNo(page, 'MP-77'), await purchaseNo(page, 'MP-78')];
    assert.ok(viaScreen, 'the ordinary screen filed its purchase');
    assert.deepEqual(filedOf(viaLook), filedOf(viaScreen));
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('F9');                          // back on a Purchase voucher, as the first test left it
  });

  await t.test('a distributor of another state: one IGST row', async () => {
    await page.waitForFunction(() => TP.App.top().type === 'Purchase');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await voucher(page, 'KD-1', 'Kolkata');
    await firstLine(page, '20');
    assert.deepEqual((await shown(page)).tax, [['IGST (input)', '10.00']]);
  });

  await t.test('a draft is deleted only by a second Alt+D, and ↓ between the two disarms it', async () => {
    await page.keyboard.press('Control+l');
    await toast(page, /^Parked as a draft: /);
    await page.keyboard.press('Alt+l');
    await page.waitForSelector('.tp-mdrafts .tp-lrow');
    await page.keyboard.press('Alt+d');
    await page.waitForFunction(() => document.querySelector('.tp-mdrafts .tp-lsub').textContent === 'Alt+D again deletes it');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelector('.tp-mdrafts .tp-lsub').textContent !== 'Alt+D again deletes it');
    await page.keyboard.press('Alt+d');
    await page.keyboard.press('Alt+d');
    await page.waitForFunction(() => document.querySelector('.tp-mdrafts .tp-dlist').textContent === 'No drafts. Ctrl+L on a purchase parks it here.');
    assert.equal((await page.evaluate(() => Purchase.parked())).list.length, 0);
  });

  await t.test('a purchase paid 630.00 in cash, altered to 315.00: the toast says the 315.00 is held for the distributor', async () => {
    // MD-1: 20 Dolo at 30 + 5 %, Cash, paid in full as it files.
    await toGateway(page);
    await voucher(page, 'MD-1', 'Mehta');
    await page.keyboard.type('dolo');
    await page.keyboard.press('Enter');
    for (const [cls, words] of [['batchNo', 'M1'], ['exp', '0628'], ['qty', '20'], ['free', ''], ['rate', '30'], ['discPct', ''], ['mrp', ''], ['sale', ''], ['gstRate', '']]) {
      await caretIn(page, row(cls));
      if (words) await page.keyboard.type(words);
      await page.keyboard.press('Enter');
    }
    await caretIn(page, `${screen} .tp-pgrid tbody:not(.tp-tax) tr:nth-child(2) .tp-name input`);
    await page.keyboard.press('Enter');                      // End of List
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await page.keyboard.type('Cash');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    await toast(page, /^Purchase .+ saved · 630\.00$/);
    const filed = await purchaseNo(page, 'MD-1');
    assert.deepEqual([filed.grandTotal, filed.paidAmount, filed.payments.map((l) => [l.method, l.amount])], [630, 630, [['cash', 630]]]);

    // Display → Account Books → Purchase Register, this month, MD-1, Alt+A; 20 strips made 10.
    await toGateway(page);
    await menu(page, ['d', 'a', 'p']);
    await barTo(page, await page.evaluate(() => TP.MONTHS[new Date().getMonth()] + ' ' + new Date().getFullYear()));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')].some((tr) => tr.cells[1]?.textContent === 'Mehta Distributors')
      && !!document.querySelector('.tp-screen:not([hidden]) tr.tp-sel'));
    while (!(await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.cells[1]?.textContent === 'Mehta Distributors'))) {
      await page.keyboard.press('ArrowDown');
    }
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^Purchase {2}No\. /.test(document.querySelector('.tp-screen:not([hidden]) .tp-rh-title')?.textContent || ''));
    await page.keyboard.press('Alt+a');
    await page.waitForFunction(() => { const s = TP.App.top(); return s.title === 'Accounting Voucher Alteration' && s.card?.name === 'Mehta Distributors' && s.itemRows.length > 0; });
    // Enter walks the head and the line to its first figure, the quantity.
    for (let i = 0; i < 8 && !(await page.evaluate((q) => document.activeElement?.matches(q), row('qty'))); i += 1) {
      const was = await page.evaluateHandle(() => document.activeElement);
      await page.keyboard.press('Enter');
      await page.waitForFunction((w) => document.activeElement !== w, was);
    }
    assert.equal(await page.evaluate(() => document.activeElement.value), '20');
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.type('10');
    await page.keyboard.press('Control+a');
    await toast(page, new RegExp(`^Purchase ${filed.purchaseNo} altered · 315\\.00 · ₹315\\.00 held for Mehta Distributors as an advance$`));
    const now = await purchaseNo(page, 'MD-1');
    const advance = await page.evaluate(async () => (await API.request('/payments?limit=20')).payments
      .filter((v) => v.partyName === 'Mehta Distributors').map((v) => [v.direction, v.amount, v.unallocated]));
    assert.deepEqual([now.grandTotal, now.paidAmount, advance], [315, 315, [['given', 315, 315]]]);
  });
});
