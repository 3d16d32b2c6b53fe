// Journal entries and credit and debit notes by keys alone against the real
// service: the journal balances as it is typed and refuses what does not,
// an alteration keeps its number, and a note returns against its own bill.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toastLike: toast } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter, inMonths } = require('../../lib/shelf');

const OWNER = { shop: 'Journal Medicals', name: 'Jaya', phone: '9830000544', password: 'secret1' };
const screen = '.tp-vch-screen:not([hidden])';
const alertSays = (page) => page.waitForSelector('.tp-alert').then((n) => n.evaluate((x) => x.querySelector('.tp-abody').textContent));
const last = (cls) => `${screen} .tp-jgrid tbody tr:last-child ${cls}`;

async function journalLine(page, ledger, amount) {
  await caretIn(page, last('.tp-name input'));
  await page.keyboard.type(ledger);
  await page.keyboard.press('Enter');
  await caretIn(page, last('.tp-amt input'));
  if (amount !== undefined) await page.keyboard.type(String(amount));
  await page.keyboard.press('Enter');
}
const journal = async (page) => {
  await page.keyboard.press('F7');
  await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Journal' && s.ledgers.length > 0; });
};

test('journal and note vouchers', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await stockShelf(page);
  const meds = await page.evaluate(async () => Object.fromEntries((await API.medicines()).map((m) => [m.name, m._id])));
  await page.evaluate(async ([m, exp]) => {
    const item = (name, extra) => ({ productId: m[name], productName: name, qty: 1, price: 30.5, total: 30.5, gstType: 'include', gstRate: '5%',
      batchNumber: 'DL24', expiryDate: exp, unit: 'Strip', ...extra });
    await API.request('/invoices', { method: 'POST', body: { customerName: '', customerPhone: '', paymentMethod: 'cash', grandTotal: 61,
      app: 'pharmacy', items: [item('Dolo 650 Tablet', { qty: 15, price: 2.0333, total: 30.5, loose: true, unitsPerPack: 15, unit: 'Tab', looseUnit: 'Tab' }),
        item('Dolo 650 Tablet', {})] } });
    await API.request('/invoices', { method: 'POST', body: { customerName: 'Ravi Kumar', customerPhone: '9800000011', paymentMethod: 'cash',
      grandTotal: 30.5, app: 'pharmacy', items: [item('Dolo 650 Tablet', {})] } });
    await API.request('/vendors', { method: 'POST', body: { name: 'Medline Pharma', type: 'supplier' } });
    await API.request('/purchases', { method: 'POST', body: { vendorName: 'Medline Pharma', billNo: 'ML-5', grandTotal: 210, paidAmount: 0,
      paymentMethod: 'credit', stockApplied: true, items: [{ productId: m['Dolo 650 Tablet'], productName: 'Dolo 650 Tablet', batchNo: 'DL24',
        expiryDate: exp, qty: 10, free: 2, unitPrice: 20, price: 20, gstRate: 5, total: 210 }] } });
  }, [meds, '06/28']);
  await toCounter(page);
  await page.evaluate(() => TP.Data.customers({ fresh: true }));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('Dr 1,000 and Enter adds its Cr line; "t" makes Cr, "x" nothing; 0.01 apart is refused with both totals', async () => {
    await journal(page);
    await journalLine(page, 'Rent', 1000);
    await caretIn(page, last('.tp-name input'));
    assert.deepEqual(await page.evaluate((s) => [...document.querySelectorAll(s + ' .tp-jgrid tbody tr')]
      .map((r) => [r.querySelector('.tp-side').value, r.querySelector('.tp-amt input').value]), screen), [['Dr', '1,000.00'], ['Cr', '1,000.00']]);
    await page.keyboard.press('Backspace');                  // back to the side box
    await caretIn(page, last('.tp-side'));
    await page.keyboard.press('x');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'Cr');
    await page.keyboard.press('d');
    await page.keyboard.press('t');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'Cr');
    await page.keyboard.press('Enter');
    await journalLine(page, 'Capital');
    await caretIn(page, `${screen} .tp-vch-foot textarea`);
    await page.keyboard.type('Rent paid from capital');
    // The next voucher reads the ledgers again: a name and Enter typed before they land still take.
    await page.evaluate(() => TP.Data.forget('chart'));
    let release;
    const held = new Promise((go) => { release = go; });
    await page.route('**/api/accounting/chart*', (r) => held.then(() => r.continue()));
    await page.keyboard.press('Control+a');
    await toast(page, /^Journal saved · 1,000\.00$/);
    // 100 against 100.01: refused, saying both.
    await journalLine(page, 'Rent', 100);
    release();
    await caretIn(page, last('.tp-name input'));
    await page.keyboard.type('Capital');
    await page.keyboard.press('Enter');
    await caretIn(page, last('.tp-amt input'));
    await page.keyboard.type('100.01');
    await page.keyboard.press('Control+a');
    assert.equal(await alertSays(page), 'The debits come to 100.00 and the credits to 100.01 — they must be equal.');
    await page.keyboard.press('Enter');
  });

  await t.test('an alteration is put back on its own entry and keeps its number', async () => {
    const entry = await page.evaluate(async () => {
      const all = (await API.request('/accounting/journal?limit=10')).entries || (await API.request('/accounting/journal?limit=10')).journal || [];
      return all.find((e) => e.narration === 'Rent paid from capital');
    });
    assert.ok(entry && entry._id, 'the journal filed above is listed');
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && r.url().includes('/api/accounting/journal/')) puts.push(new URL(r.url()).pathname); });
    await page.evaluate((e) => { TP.App.back(true); TP.Vouchers.open('Journal', { alter: true, entry: e, no: e.voucherNo }); }, entry);
    await caretIn(page, `${screen} .tp-jgrid tbody tr:first-child .tp-name input`);
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-jgrid tbody tr:first-child .tp-amt input`);
    await page.keyboard.type('1200');
    await page.keyboard.press('Enter');
    await journalLine(page, 'Capital', 1200);
    await page.keyboard.press('Control+a');
    await toast(page, /^Journal saved · 1,200\.00$/);
    assert.deepEqual(puts, ['/api/accounting/journal/' + entry._id]);
    const again = await page.evaluate(async (id) => {
      const a = await API.request('/accounting/journal?limit=10');
      return (a.entries || a.journal || []).filter((e) => e._id === id).map((e) => [e.voucherNo, e.lines.map((l) => l.debit + l.credit)]);
    }, entry._id);
    assert.deepEqual(again, [[entry.voucherNo, [1200, 1200]]]);
  });

  const dl24 = () => page.evaluate(async () => (await API.medicines()).find((m) => m.name === 'Dolo 650 Tablet').extra.batches.find((x) => x.batchNo === 'DL24').stock);
  const rows = () => page.evaluate((s) => [...document.querySelectorAll(s + ' .tp-ngrid tbody tr')].map((r) => [...r.cells].slice(0, 4).map((c) => c.textContent)), screen);

  await t.test('a credit note for Cash: only walk-in bills, a cut strip back in tablets, against dues refused before the shelf moves', async () => {
    await page.waitForFunction(() => TP.App.top() && !TP.App.top().saving);
    if (await page.evaluate(() => TP.App.top().inVoucher)) await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('Control+F8');
    await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Credit Note' && s.meds.length > 0; });
    await page.keyboard.type('Cash');
    await page.keyboard.press('Enter');
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-vch-info').textContent === '1 bill to choose from — the list on the right', screen);
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-ngrid .tp-back`);
    assert.deepEqual(await rows(), [['Dolo 650 Tablet', 'DL24', '06/28', '15 Tab'], ['Dolo 650 Tablet', 'DL24', '06/28', '1 Strip']]);
    const before = await dl24();
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await page.keyboard.type('Adjust');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    assert.equal(await alertSays(page), 'This bill names no customer, so the return has nobody to be held for. Refund it in cash or UPI.');
    await page.keyboard.press('Enter');
    assert.equal(await dl24(), before);
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await page.keyboard.type('Cash');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    await toast(page, /^Credit Note \S+ saved · /);
    await page.waitForSelector('.tp-modal.tp-q');
    await page.keyboard.press('n');
    // Five tablets go back on the shelf as the third of a strip they make.
    assert.equal(Math.round((await dl24() - before) * 1000) / 1000, 0.333);
  });

  await t.test('a debit note: 10 paid and 2 free came in as 12, and 13 asks "More than there is"', async () => {
    await page.keyboard.press('Control+F9');
    await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Debit Note' && s.parties.length > 0; });
    await page.keyboard.type('Medline');
    await page.keyboard.press('Enter');
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-vch-info').textContent === '1 purchase to choose from — the list on the right', screen);
    await page.keyboard.press('ArrowDown');                  // the box may stay blank: the bill is chosen
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-ngrid .tp-back`);
    assert.deepEqual((await rows())[0].slice(3), ['12 Strip']);
    await page.keyboard.type('13');
    await page.keyboard.press('Control+a');
    await page.waitForSelector('.tp-modal.tp-q');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('.tp-qtext').textContent, document.querySelector('.tp-qdetail').textContent]),
      ['More than there is', 'Dolo 650 Tablet: only 12 came in. Save anyway?']);
    await page.keyboard.press('n');
    assert.equal((await page.evaluate(() => API.request('/debit-notes?limit=5'))).debitNotes?.length || 0, 0);
  });

  await t.test('the weekday beside the day follows the day box: blank while it holds no day, and after a refused one', async () => {
    const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
    const weekdayOf = (typed) => { const [d, m, y] = typed.split('-').map(Number); return DAYS[new Date(Date.UTC(y, m - 1, d)).getUTCDay()]; };
    const seen = () => page.evaluate((s) => [document.querySelector(s + ' .tp-vch-datebox').value, document.querySelector(s + ' .tp-vch-day').textContent], screen);
    // [typed over the day box, Enter after it or not, the weekday beside it]
    const cases = [
      ['15-10-2026', false, weekdayOf('15-10-2026')],
      ['32-13-2026', false, ''],
      ['32-13-2026', true, ''],
      ['3-11-2026', false, weekdayOf('3-11-2026')],
      ['3-11-2026', true, weekdayOf('3-11-2026')],
      ['31-2-2026', true, ''],
    ];
    for (const [typed, enter, weekday] of cases) {
      await page.keyboard.press('F2');
      await caretIn(page, `${screen} .tp-vch-datebox`);
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Shift+End');
      await page.keyboard.type(typed);
      if (enter) await page.keyboard.press('Enter');
      if (enter && !weekday) await toast(page, /^Not a date/);
      const [box, day] = await seen();
      assert.equal(day, weekday, `${typed}${enter ? ' and Enter' : ''}: the box holds "${box}"`);
    }
  });
});
