// The files another program reads (the Tally XML, the GSTR-1 and GSTR-3B
// JSON, the return's tables and warnings) come out byte for byte as they did
// at commit OLD, on a seeded shop with awkward names and numbers; asked again
// of the same bills, and after a bill's lines change, they still agree.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load');
const { oldFile } = require('../../lib/old-code');

const OLD = '72c8a16';
const SHOP = { gstin: '27AAPFU0939F1ZV', shopName: 'Asha & Sons <Medicals>' };

function seeded() {
  let seed = 7;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const pick = (xs) => xs[Math.floor(rnd() * xs.length)];
  const names = ['Ravi "RK" Kumar', 'Shah & Co', '<b>Mehta</b>', 'Tab\u0001Control', 'Smile 😀 Store', 'Plain Name', ''];
  const numbers = (i) => pick([`INV-${i}`, `INV-${String(i).padStart(4, '0')}`, `A/24-25/${i}`, 'CASH', `VERY-LONG-PREFIX-NUMBER-${i}`, `inv ${i}#`]);
  const gstins = ['', '', '', '27AAPFU0939F1ZV', '29AABCT1332L1ZA', '27AAAAA0000A1Z5'];
  const rates = [0, 5, 12, '12%', 18, 28];
  const bills = [];
  for (let i = 1; i <= 300; i++) {
    const at = new Date(2026, Math.floor(rnd() * 12), 1 + Math.floor(rnd() * 28), Math.floor(rnd() * 24)).toISOString();
    const items = Array.from({ length: 1 + Math.floor(rnd() * 5) }, (_, k) => {
      const price = Math.round(rnd() * 50000) / 100, qty = 1 + Math.floor(rnd() * 4);
      return { productName: pick(['Dolo 650', 'Pan-D & co', 'Syrup <100ml>']) + k, qty, price, total: +(price * qty).toFixed(2),
        gstRate: pick(rates), gstType: pick(['include', 'exclude', 'na', '', 'Inclusive']), hsnCode: pick(['3004', '300490', '30049099', '12', '']),
        unit: pick(['Strip', 'bottle', 'ml', 'TAB', '']), returned: rnd() < 0.05 };
    });
    const grand = +items.reduce((s, l) => s + l.total, 0).toFixed(2);
    bills.push({ _id: 'b' + i, invoiceId: numbers(i), date: at, createdAt: at, customerName: pick(names), customerPhone: pick(['', '98765 43210']),
      customerGstin: pick(gstins), placeOfSupply: pick(['', '', '29', '27-Maharashtra']), customerState: pick(['', 'Karnataka', 'Goa']),
      paymentMethod: pick(['cash', 'upi', 'credit', 'split', 'card']), splitPayments: [{ method: 'cash', amount: grand / 2 }, { method: 'credit', amount: grand / 2 }],
      items, subtotal: +(grand / 1.12).toFixed(2), gst: +(grand - grand / 1.12).toFixed(2), grandTotal: grand, roundOff: pick([0, 0.4, -0.3]),
      igst: rnd() < 0.1 ? 5 : 0, returnStatus: rnd() < 0.03 ? 'full' : '', gstMode: rnd() < 0.05 ? 'none' : '' });
  }
  const notes = bills.filter((_, i) => i % 17 === 3).map((b, i) => ({ _id: 'n' + i, creditNoteId: i % 2 ? `CN-${i}` : `CN-${String(i).padStart(3, '0')}`,
    date: b.date, invoiceId: i % 3 ? b._id : '', originalInvoiceId: b.invoiceId, items: b.items.slice(0, 2).map((l) => Object.assign({}, l, { hsnCode: '' })) }));
  const cancelled = ['INV-5', 'INV-0007', { number: 'CN-9', kind: 'credit_note' }, { number: 'X/1' }];
  const purchases = Array.from({ length: 20 }, (_, i) => ({ billNo: `P&${i}`, vendorName: pick(names) || 'Alpha <Pharma>', billDate: bills[i].date,
    grandTotal: 1000 + i * 13.37, gst: i % 2 ? 107.14 : undefined, taxAmount: 50, igst: i % 5 ? 0 : 1 }));
  const payments = Array.from({ length: 20 }, (_, i) => ({ direction: i % 2 ? 'given' : 'received', partyName: pick(names), amount: 100 + i,
    method: pick(['cash', 'UPI', 'cheque']), date: bills[i].date, reference: i % 3 ? `R"${i}` : '', note: 'a < b' }));
  return { bills, notes, cancelled, purchases, payments };
}

// `order`: the return's own order of documents (day, then number), in which
// the GSTR-1 is handed them: the old code's file was the return only so.
function files(page, d, order) {
  const { Gstr, Tally } = page;
  const home = Gstr.homeState(SHOP);
  const notes = Gstr.asNotes(d.notes, d.bills);
  return {
    tally: Tally.xml(Tally.vouchers({ bills: d.bills, purchases: d.purchases, payments: d.payments }), SHOP),
    gstr1: JSON.stringify(Gstr.gstr1(order(d.bills), SHOP, order(notes), d.cancelled, ''), null, 2),
    gstr3b: JSON.stringify(Gstr.gstr3b(d.bills, SHOP, notes, '')),
    tables: JSON.stringify([Gstr.b2cRows(d.bills, home, notes), Gstr.hsnSplit(d.bills, home, notes), Gstr.docs(d.bills, notes, d.cancelled),
      Gstr.untaxed(d.bills), Gstr.issues(d.bills, SHOP, notes, d.cancelled)]),
  };
}

test('the Tally file and the GST return files are the same bytes as before, asked once, again, and after a bill changes', () => {
  const now = load(['money.js', 'dates.js', 'gstr.js', 'tally.js']);
  const before = load(['money.js', 'dates.js', oldFile('web/js/reports/gstr.js', OLD), oldFile('web/js/reports/tally.js', OLD)]);
  const d = seeded();
  const order = now.Gstr.fileOrder;
  const was = files(before, d, order);
  assert.ok(was.tally.includes('&amp;') && was.gstr1.includes('"b2b"') && was.gstr1.includes('"doc_issue"'), 'the fixture reaches the awkward cases');
  for (const round of ['first', 'again']) {
    const is = files(now, d, order);
    for (const k of Object.keys(was)) assert.equal(is[k], was[k], `${k}, ${round}`);
  }
  // A held bill given new lines and totals is read afresh.
  const b = d.bills.find((x) => x.customerGstin === '27AAPFU0939F1ZV');
  b.items = b.items.map((l) => Object.assign({}, l, { total: l.total + 10, gstRate: 18, gstType: 'include', hsnCode: '300490' }));
  b.subtotal += 10;
  b.gst += 1.5;
  const changed = files(before, d, order);
  assert.notEqual(changed.gstr1, was.gstr1);
  const is = files(now, d, order);
  for (const k of Object.keys(changed)) assert.equal(is[k], changed[k], `${k}, after the change`);
});
