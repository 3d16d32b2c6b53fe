// What the keyboard look's vouchers file, read back through the service and
// the ordinary screens, by keys alone against the real service: a debit note
// at the rate of the purchase the Purchase voucher filed, notes standing on
// the day typed (and refused on a closed one), a walk-in bill that would owe
// refused wherever it is saved, one GSTR-1 from both screens, and a contra's
// narration as its note.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toastLike: toast } = require('../../lib/look');
const { openSignedUp, direct } = require('../../lib/counter');
const { SHELF, stockShelf, toCounter } = require('../../lib/shelf');
const { gridRows, barTo, menu, period } = require('../../lib/look-reports');
const { partyPage } = require('../../lib/parties');

const OWNER = { shop: 'Filing Medicals', name: 'Farah', phone: '9830000861', password: 'secret1' };
const GSTIN = '27AAPFU0939F1ZV';
const BUYERS = { early: '29AABCT1332L1ZA', late: '27AAACM1234K1ZN' };
const screen = '.tp-vch-screen:not([hidden])';

// Last month in India, the page's clock, so that every document below is dated away from today.
const pad = (n) => String(n).padStart(2, '0');
const india = new Date(Date.now() + 330 * 60000);
const last = new Date(Date.UTC(india.getUTCFullYear(), india.getUTCMonth() - 1, 1));
const lastDay = new Date(Date.UTC(india.getUTCFullYear(), india.getUTCMonth(), 0)).getUTCDate();
const day = (d) => `${last.getUTCFullYear()}-${pad(last.getUTCMonth() + 1)}-${pad(d)}`;
const typed = (d) => `${d}-${last.getUTCMonth() + 1}-${last.getUTCFullYear()}`;
const istDay = (iso) => new Date(Date.parse(iso) + 330 * 60000).toISOString().slice(0, 10);

const alertSays = (page) => page.waitForSelector('.tp-alert').then((n) => n.evaluate((x) => x.querySelector('.tp-abody').textContent));
async function toGateway(page) {
  while (!(await page.evaluate(() => !!document.querySelector('.tp-gateway:not([hidden])')))) {
    await page.keyboard.press('Escape');
    if (await page.evaluate(() => !!document.querySelector('.tp-modal.tp-q'))) await page.keyboard.press('y');
  }
}
// F2 in a voucher: its date typed.
async function dated(page, d) {
  await page.keyboard.press('F2');
  await caretIn(page, `${screen} .tp-vch-datebox`);
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type(typed(d));
  await page.keyboard.press('Enter');
  await page.waitForFunction(([s, iso]) => document.querySelector(s + ' .tp-vch-datebox').dataset.iso === iso, [screen, day(d)]);
}
// A note's party and its first document, by keys; the caret lands on the first Back box.
async function notesParty(page, key, type, party) {
  await page.keyboard.press(key);
  await page.waitForFunction((t) => { const s = TP.App.top(); return s && s.type === t && s.parties.length > 0 && s.meds.length > 0; }, type);
  return async () => {
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.type(party);
    await page.keyboard.press('Enter');
    await page.waitForFunction((s) => / to choose from/.test(document.querySelector(s + ' .tp-vch-info').textContent), screen);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-ngrid .tp-back`);
  };
}
// The Day Book of a day ("YYYY-MM-DD"), once its own rows are drawn, without the total.
async function dayBook(page, iso) {
  await toGateway(page);
  await page.keyboard.press('k');
  await page.keyboard.press('F2');
  await page.waitForSelector('.tp-sform .tp-stitle:text("Change Date")');
  await page.keyboard.type(iso.split('-').reverse().join('-'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-sform', { state: 'detached' });
  await page.waitForFunction((d) => {
    const rows = [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')];
    return rows.some((r) => r.classList.contains('tp-total'))
      && rows.every((r) => r.classList.contains('tp-total') || r.cells[0].textContent === TP.dfmt(d));
  }, iso);
  return (await gridRows(page)).filter((r) => !r.cls.includes('tp-total')).map((r) => r.cells.slice(1, 6));
}

test('the look\'s vouchers file as the ordinary screens do', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const server = direct(b, await page.evaluate(() => API.tokens.access()));
  await stockShelf(page, [...SHELF(), { name: 'Paracip 100', unit: 'Strip', mrp: 40, sellingPrice: 40, purchasePrice: 20, gstType: 'include',
    gstRate: 12, hsnCode: '3004', quantity: 0, extra: { app: 'pharmacy', unitsPerPack: 10, batches: [] } }]);
  const walkIn = await page.evaluate(async ([gstin, buyers, days]) => {
    Settings.set('gstin', gstin);
    const med = Object.fromEntries((await API.medicines()).map((m) => [m.name, m]));
    const dolo = (qty) => ({ productId: med['Dolo 650 Tablet']._id, productName: 'Dolo 650 Tablet', qty, price: 30.5, total: 30.5 * qty,
      gstType: 'include', gstRate: '5%', hsnCode: '3004', batchNumber: 'DL24', expiryDate: med['Dolo 650 Tablet'].extra.batches[0].expiryDate, unit: 'Strip' });
    const bill = async (o) => (await API.request('/invoices', { method: 'POST', body: { app: 'pharmacy', ...o } })).invoice;
    await API.request('/accounts', { method: 'POST', body: { name: 'Cash Drawer', kind: 'cash', isDefault: true } });
    await API.request('/accounts', { method: 'POST', body: { name: 'HDFC Current', kind: 'bank' } });
    await API.request('/vendors', { method: 'POST', body: { name: 'Ganesh Pharma', type: 'supplier' } });
    // Two firms a month back, the later one billed first; a regular's udhaar; today's walk-in.
    for (const [who, gst, d] of [['City Clinic', buyers.late, days.late], ['Metro Hospital', buyers.early, days.early]]) {
      await bill({ customerName: who, customerGstin: gst, paymentMethod: 'cash', date: d, grandTotal: 305, subtotal: 290.48, gst: 14.52, items: [dolo(10)] });
    }
    await bill({ customerName: 'Ravi Kumar', customerPhone: '9800000011', paymentMethod: 'credit', creditPaid: 0, date: days.ravi,
      grandTotal: 61, subtotal: 58.1, gst: 2.9, items: [dolo(2)] });
    return bill({ customerName: '', customerPhone: '', paymentMethod: 'cash', grandTotal: 61, subtotal: 58.1, gst: 2.9, items: [dolo(2)] });
  }, [GSTIN, BUYERS, { late: day(12) + 'T06:30:00.000Z', early: day(8) + 'T06:30:00.000Z', ravi: day(5) + 'T06:30:00.000Z' }]);
  await toCounter(page);
  await page.evaluate(() => TP.Data.customers({ fresh: true }));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a debit note against GP-101 from the Purchase voucher: 20.00 a strip, 224.00 with tax, off Ganesh\'s bill on its own day', async () => {
    // GP-101 on the 10th: 100 Paracip in batch P2 at 20 + 12 %, 584 paid with it.
    await page.keyboard.press('F9');
    await page.waitForFunction(() => { const s = TP.App.top(); return s && s.type === 'Purchase' && s.vendors && s.vendors.length > 0 && s.itemRows.length > 0; });
    await dated(page, 10);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.type('GP-101');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Ganesh');
    await page.keyboard.press('Enter');
    const box = (cls) => `${screen} .tp-pgrid tbody:not(.tp-tax) tr:first-child .tp-${cls}`;
    await caretIn(page, box('name input'));
    await page.keyboard.type('Paracip');
    await page.keyboard.press('Enter');
    for (const [cls, words] of [['batchNo', 'P2'], ['exp', '0628'], ['qty', '100'], ['free', ''], ['rate', '20'], ['discPct', ''], ['mrp', ''], ['sale', ''], ['gstRate', '']]) {
      await caretIn(page, box(cls));
      if (words) await page.keyboard.type(words);
      await page.keyboard.press('Enter');
    }
    await caretIn(page, `${screen} .tp-pgrid tbody:not(.tp-tax) tr:nth-child(2) .tp-name input`);
    await page.keyboard.press('Enter');                       // End of List
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await page.keyboard.type('Cash');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-vch-foot .tp-amt`);
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Shift+End');
    await page.keyboard.type('584');
    await page.keyboard.press('Control+a');
    await toast(page, /^Purchase .+ saved · 2,240\.00$/);
    const owed = () => page.evaluate(async () => {
      const p = (await API.request('/purchases?limit=10')).purchases.find((x) => x.billNo === 'GP-101');
      return Math.round((p.grandTotal - p.paidAmount) * 100) / 100;
    });
    const p2 = () => page.evaluate(async () => (await API.medicines()).find((m) => m.name === 'Paracip 100').extra.batches.find((x) => x.batchNo === 'P2').stock);
    assert.deepEqual([await owed(), await p2()], [1656, 100]);

    // Ten strips back on the 27th.
    const pick = await notesParty(page, 'Control+F9', 'Debit Note', 'Ganesh');
    await dated(page, 27);
    await pick();
    assert.equal(await page.evaluate((s) => document.querySelector(s + ' .tp-ngrid tbody tr').cells[4].textContent, screen), '20.00');
    await page.keyboard.type('10');
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-ngrid tbody tr').cells[6].textContent === '224.00', screen);
    await page.keyboard.press('Control+a');
    await toast(page, /^Debit Note \S+ saved · 224\.00 · 224\.00 off Ganesh Pharma's bills$/);
    await page.waitForSelector('.tp-modal.tp-q');
    await page.keyboard.press('n');
    const note = await page.evaluate(async () => (await API.request('/debit-notes?limit=5')).debitNotes[0]);
    const leg = await page.evaluate(async () => (await API.request('/purchases?limit=10')).purchases.find((x) => x.billNo === 'GP-101').payments.find((l) => l.method === 'debit_note'));
    assert.deepEqual([note.totalDebit, note.items[0].price, istDay(note.date), leg.amount, istDay(leg.at)], [224, 20, day(27), 224, day(27)]);
    assert.deepEqual([await owed(), await p2()], [1432, 90]);
    assert.deepEqual(await dayBook(page, day(27)), [['Ganesh Pharma', 'Debit Note', note.debitNoteId, '224.00', '']]);
    // The ordinary look's page of the distributor says the same.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    assert.equal((await partyPage(page, 'supplier', 'Ganesh Pharma')).owes, await page.evaluate(() => Money.money(1432)));
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp:not([hidden])');
  });

  const dl24 = () => page.evaluate(async () => (await API.medicines()).find((m) => m.name === 'Dolo 650 Tablet').extra.batches.find((x) => x.batchNo === 'DL24').stock);
  const ravisBill = () => page.evaluate(async () => (await API.request('/invoices?limit=50')).invoices.find((x) => x.customerName === 'Ravi Kumar'));

  await t.test('a credit note on the 18th set against Ravi\'s udhaar stands on the 18th; one dated in closed books is refused and the shelf stays', async () => {
    await toGateway(page);
    let pick = await notesParty(page, 'Control+F8', 'Credit Note', 'Ravi');
    await dated(page, 18);
    await pick();
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-vch-foot input`);
    await page.keyboard.type('Adjust');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    await toast(page, /^Credit Note \S+ saved · 30\.50$/);
    await page.waitForSelector('.tp-modal.tp-q');
    await page.keyboard.press('n');
    const note = await page.evaluate(async () => (await API.request('/credit-notes?limit=5')).creditNotes[0]);
    const leg = (await ravisBill()).creditPayments.find((l) => l.method === 'credit_note');
    assert.deepEqual([note.totalRefund, istDay(note.date), leg.amount, istDay(leg.at)], [30.5, day(18), 30.5, day(18)]);
    assert.deepEqual(await dayBook(page, day(18)), [['Ravi Kumar', 'Credit Note', note.creditNoteId, '', '30.50']]);

    // The books closed up to the 20th: the second strip back on the 19th is the service's to refuse.
    const firm = (await server('GET', '/companies')).activeCompany;
    await server('PUT', '/companies/' + firm, { booksLockedBefore: day(20) });
    const before = await dl24();
    await toGateway(page);
    pick = await notesParty(page, 'Control+F8', 'Credit Note', 'Ravi');
    await dated(page, 19);
    await pick();
    await page.keyboard.type('1');
    await page.keyboard.press('Control+a');
    assert.match(await alertSays(page), /^The books are closed up to /);
    await page.keyboard.press('Enter');
    assert.equal(await dl24(), before);
    assert.equal((await page.evaluate(async () => (await API.request('/credit-notes?limit=5')).creditNotes)).length, 1);
    await server('PUT', '/companies/' + firm, { booksLockedBefore: null });
    await toGateway(page);
  });

  await t.test('a walk-in bill that would leave udhaar is refused in the look\'s alteration, at the counter and by the service', async () => {
    const words = (owed) => `${owed} would stay owed on this bill, and it names nobody — fill in the customer's name or phone, or take the whole amount.`;
    const owed = await page.evaluate(() => Money.money(58));
    const onFile = async () => (await server('GET', '/invoices/' + walkIn._id)).invoice;
    const was = await onFile();
    // The look: the walk-in bill from today's Day Book, Alt+A, 3 received.
    await dayBook(page, await page.evaluate(() => TP.today()));
    await barTo(page, await page.evaluate(() => TP.dfmt(TP.today())));
    await page.keyboard.press('Enter');
    await page.waitForFunction((no) => document.querySelector('.tp-screen:not([hidden]) .tp-rh-title')?.textContent === 'Sales  No. ' + no, walkIn.invoiceId);
    await page.keyboard.press('Alt+a');
    await page.waitForFunction(() => TP.App.top().title === 'Accounting Voucher Alteration' && TP.App.top().saleBox);
    const received = page.locator(`${screen} .tp-frow`, { hasText: 'Received' }).locator('input');
    await received.fill('');
    await received.pressSequentially('3');
    await page.keyboard.press('Control+a');
    await toast(page, new RegExp('^' + words(owed).replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$'));
    await caretIn(page, `${screen} .tp-vch-head input`);
    assert.deepEqual(await onFile(), was);
    await toGateway(page);

    // The counter: a walk-in's strip of Dolo, 3 received, Ctrl+S.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.evaluate(() => { Bill.forget(); show('billing'); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    const count = async () => (await server('GET', '/invoices?limit=50')).invoices.length;
    const bills = await count();
    await page.keyboard.type('dolo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1);
    await page.fill('#recvBox', '3');
    await page.keyboard.press('Control+s');
    const strip = await page.evaluate(() => Money.money(Bill.totals().grandTotal - 3));
    await page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((x) => x.textContent === w), words(strip));
    await caretIn(page, '#pb-name');
    assert.deepEqual([await count(), await page.evaluate(() => Bill.state.lines.length)], [bills, 1]);
    await page.evaluate(() => Bill.forget());

    // The service itself: a new nameless credit bill, and the walk-in bill turned to udhaar.
    const refused = await server('POST', '/invoices', { paymentMethod: 'credit', grandTotal: 61, creditPaid: 3, items: was.items });
    const altered = await server('PUT', '/invoices/' + walkIn._id, { paymentMethod: 'credit', creditPaid: 3, updatedAt: was.updatedAt });
    for (const r of [refused, altered]) assert.deepEqual([r.code, r.fields], ['INVALID_FIELDS', ['customerName']]);
    assert.match(refused.message, /names nobody/);
    assert.deepEqual([await count(), await onFile()], [bills, was]);
    const named = await server('PUT', '/invoices/' + walkIn._id, { paymentMethod: 'credit', creditPaid: 3, customerName: 'Sunil', updatedAt: was.updatedAt });
    assert.equal(named.invoice.paymentMethod, 'credit', 'naming who owes it, the same bill files');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
  });

  await t.test('last month\'s GSTR-1 from the ordinary GST screen and from the look: the same bytes, firms by day, the credit note in it', async () => {
    await page.evaluate(() => {
      window.__saved = [];
      Export.download = async (bytes, name) => { window.__saved.push({ name, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) }); return { saved: true }; };
    });
    await toGateway(page);
    await menu(page, ['d', 'g', '1']);
    await period(page, typed(1), typed(lastDay));
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    await page.keyboard.press('Alt+j');
    await page.waitForFunction(() => window.__saved.length === 1);
    await toGateway(page);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.evaluate(([from, to]) => {
      for (const [k, v] of Object.entries({ ph_report_range: 'custom', ph_report_from: from, ph_report_to: to, ph_gst_period_mode: '' })) localStorage.setItem(k, v);
      Reports.forget();
      show('r-gst');
    }, [day(1), day(lastDay)]);
    await page.click('#view-r-gst [data-gst-file="gstr1"]');
    await page.waitForFunction(() => window.__saved.length === 2);
    const [look, ordinary] = await page.evaluate(() => window.__saved.map((s) => s.text));
    assert.equal(look, ordinary);
    const g = JSON.parse(look);
    assert.deepEqual(g.b2b.map((x) => x.ctin), [BUYERS.early, BUYERS.late]);
    assert.ok(g.doc_issue.doc_det.some((d) => d.doc_num === 5), 'the credit note of the 18th is among the month\'s documents');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
  });

  await t.test('a contra\'s narration is its note, and its Vch No. is blank', async () => {
    await toGateway(page);
    await page.keyboard.press('F4');
    await page.waitForFunction(() => TP.App.top().type === 'Contra' && TP.App.top().top);
    await caretIn(page, `${screen} .tp-vch-head input`);
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-name input`);
    await page.keyboard.type('HDFC');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-amt input`);
    await page.keyboard.type('500');
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-mgrid tbody tr:last-child .tp-name input`);
    await page.keyboard.press('Enter');
    await caretIn(page, `${screen} .tp-vch-foot textarea`);
    await page.keyboard.type('deposit');
    await page.keyboard.press('Control+a');
    await toast(page, /^Contra saved — HDFC Current 500\.00$/);
    const filed = (await server('GET', '/accounts/transfers')).transfers.map((x) => [x.note, x.reference || '']);
    assert.deepEqual(filed, [['deposit', '']]);
    const rows = await dayBook(page, await page.evaluate(() => TP.today()));
    assert.deepEqual(rows.filter((r) => r[1] === 'Contra').map((r) => r[2]), ['']);
  });
});
