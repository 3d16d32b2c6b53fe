// The Day book read from the books on the real local service: a day of a cash
// sale, a sale by UPI, a bill on the khata, one part paid at the counter, a cash
// refund on a credit note, a note set against the khata, a deleted bill, a
// supplier paid in cash, a purchase on credit part paid the same day and an
// expense filed with its day alone. Its tiles and rows, its Excel and its PDF
// stand beside the books' own cash book of the day, to the paisa.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let day;   // what was filed, as the service answered
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Day Book Medicals', phone: '9811100611' });
  day = await page.evaluate(async () => {
    const post = (path, body) => API.request(path, { method: 'POST', body });
    const cash = (await post('/accounts', { name: 'Cash Drawer', kind: 'cash', isDefault: true })).account._id;
    const dolo = (await post('/products', { name: 'Dolo 650', category: 'General' })).product._id;
    const now = new Date().toISOString();
    const bill = async (way, price, o = {}) => (await post('/invoices', Object.assign({
      clientRef: 'day-' + Math.random().toString(36).slice(2), date: now, app: 'pharmacy', discount: 0, paymentMethod: way,
      subtotal: 2 * price, gst: 0, grandTotal: 2 * price, items: [{ productId: dolo, productName: 'Dolo 650', qty: 2, price, total: 2 * price }],
    }, o))).invoice;
    const sale = await bill('cash', 483.35, { customerName: 'Meena' });
    const upi = await bill('upi', 61.25);
    const khata = await bill('credit', 150.4, { customerName: 'Ravi' });
    const part = await bill('credit', 90, { customerName: 'Sita', customerPhone: '9811100622', creditPaid: 100, creditPaidAt: now, creditPaidMethod: 'cash',
      creditPayments: [{ amount: 100, method: 'cash', at: now }] });
    const gone = await bill('cash', 99.9);
    await API.request('/invoices/' + gone._id + '?updatedAt=' + encodeURIComponent(gone.updatedAt), { method: 'DELETE' });
    const note = (against, refundMethod) => post('/credit-notes', { invoiceId: against._id, refundMethod,
      items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: against.items[0].price }] }).then((a) => a.creditNote);
    const refund = await note(sale, 'cash');
    const setOff = await note(khata, 'credit');
    await post('/payments', { direction: 'given', partyKind: 'vendor', partyName: 'Shree Pharma', amount: 1250.5, method: 'cash', date: now });
    const bought = (await post('/purchases', { vendorName: 'Gupta Distributors', billNo: 'G-77', billDate: now, date: now, grandTotal: 500,
      paymentMethod: 'credit', paidAmount: 200, payments: [{ method: 'cash', amount: 200, date: now }], items: [] })).purchase;
    await post('/expenses', { date: Dates.today(), amount: 40, category: 'Food', title: 'Tea', paymentMethod: 'cash' });
    localStorage.setItem('ph_report_range', 'today');
    return { cash, sale: sale.invoiceId, gone: gone.invoiceId, part: part.invoiceId, bought: bought.billNo, refund, setOff, today: Dates.today() };
  });
  await page.evaluate(() => { Reports.forget(); show('r-day'); });
  await page.waitForSelector('#view-r-day .rp-tiles');
});
after(async () => { if (b) await b.close(); });

const tiles = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#view-r-day .kpi')]
  .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])));
const rows = () => page.$$eval('#view-r-day tbody[data-lines] tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
// The books of the day: the cash book and the wallet's (where UPI lands with no wallet named).
const books = () => page.evaluate(async ({ cash, today }) => {
  const read = async (ledger) => (await API.request(`/accounting/ledger-vouchers?ledger=${ledger}&startDate=${today}&endDate=${today}`)).ledger;
  const [drawer, wallet] = [await read('acct:' + cash), await read('mode:wallet')];
  const rowsOf = (l) => l.rows.map((r) => [r.debit > 0 ? 'C' : 'D', Money.money(r.debit || r.credit)]);
  return {
    cash: Money.money(drawer.totals.debit - drawer.totals.credit),
    in: Money.money(drawer.totals.debit + wallet.totals.debit), out: Money.money(drawer.totals.credit + wallet.totals.credit),
    rows: rowsOf(drawer).concat(rowsOf(wallet)).map((r) => r.join(' ')).sort(),
  };
}, day);

it('the tiles and rows are the books\' cash book: a cash refund is money out, a note on the khata moves none', async () => {
  const [t, shown, book] = [await tiles(), await rows(), await books()];
  assert.equal(t['Cash ±'], book.cash);
  assert.equal(t['Money in · C'], book.in);
  assert.equal(t['Money out · D'], book.out);
  assert.equal(t.Bills, '4', 'five bills filed, one deleted');
  // Every row that moved money is a row of the books, and the other way round.
  assert.deepEqual(shown.filter((r) => r[5] !== '—').map((r) => r[5] + ' ' + r[6]).sort(), book.rows);

  const byRef = (ref) => shown.filter((r) => r[2] === ref).map((r) => r.slice(1, 7));
  const money = (v) => page.evaluate((n) => Money.money(n), v);
  const cases = [
    ['the cash refund', day.refund.creditNoteId, [['Credit note', day.refund.creditNoteId, 'Meena', 'Cash Drawer', 'D', await money(day.refund.totalRefund)]]],
    ['the note set against the khata', day.setOff.creditNoteId, [['Credit note', day.setOff.creditNoteId, 'Ravi', 'Khata', '—', await money(day.setOff.totalRefund)]]],
    ['the deleted bill', day.gone, []],
    ['a credit bill part paid at the counter', day.part,
      [['Paid on the bill', day.part, 'Sita', 'Cash Drawer', 'C', await money(100)], ['Sale on credit', day.part, 'Sita', 'Khata', '—', await money(180)]]],
    ['a purchase on credit part paid the same day', day.bought,
      [['Paid to supplier', day.bought, 'Gupta Distributors', 'Cash Drawer', 'D', await money(200)], ['Purchase', day.bought, 'Gupta Distributors', 'Credit', '—', await money(500)]]],
  ];
  for (const [why, ref, want] of cases) assert.deepEqual(byRef(ref), want, why);
  const when = (entry) => (shown.find((r) => r[1] === entry) || [])[0];
  assert.equal(when('Expense'), day.today.split('-').reverse().join('-'), 'filed with its day alone, it shows its day');
  assert.match(when('Sale'), /^\d\d:\d\d$/, 'a bill shows its time');
});

it('the Excel and the PDF say what the page says', async () => {
  await page.evaluate(() => {
    window.__files = [];
    const make = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
  });
  const [t, shown] = [await tiles(), await rows()];
  const save = async (kind) => {
    const before = await page.evaluate(() => window.__files.length);
    await page.click(`#view-r-day [data-export="${kind}"]`);
    await page.click('.modal [data-all]');
    await page.click('.modal [data-yes]');
    await page.waitForFunction((n) => window.__files.length > n, before);
    return page.evaluate(async () => [...new Uint8Array(await window.__files[window.__files.length - 1].arrayBuffer())]);
  };

  const sheet = await page.evaluate((bytes) => Export.readXlsx(new Uint8Array(bytes)), await save('excel'));
  const figure = (s) => String(Number(s.replace(/[^\d.-]/g, '')));
  const kpis = Object.fromEntries(sheet.filter((r) => r.length === 2 && r[0] in t));
  assert.deepEqual(kpis, Object.fromEntries(Object.entries(t).map(([k, v]) => [k, figure(v)])));
  const head = sheet.findIndex((r) => r[0] === 'Time');
  assert.deepEqual(sheet.slice(head + 1).map((r) => r.slice(0, 6).concat(figure(r[6]))), shown.map((r) => r.slice(0, 6).concat(figure(r[6]))));

  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-day-')), 'day.pdf');
  fs.writeFileSync(file, Buffer.from(await save('pdf')));
  const words = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  const paper = (s) => s.replace(/₹/g, 'Rs.').replace(/—/g, '-');
  for (const [label, value] of Object.entries(t)) assert.ok(words.includes(paper(`${label}: ${value}`)), `${label} ${value}:\n${words}`);
  const lines = words.split('\n');
  for (const r of shown) {
    assert.ok(lines.some((l) => l.includes(paper(r[1])) && l.includes(paper(r[2])) && l.trimEnd().endsWith(paper(r[6]))), `${r.join(' | ')}:\n${words}`);
  }
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
});
