// The Distributor, Stockist and Ledger sheets lay out their own figures; each
// must still come back to the filed bill to the paisa.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');
const FIXTURES = require('../../fixtures/invoices.json').bills;

const fresh = (settings = {}) => {
  const page = load(['settings.js', 'money.js', 'dates.js', 'qr.js', 'receipt.js'], { localStorage: memoryStorage() });
  for (const [k, v] of Object.entries({ shopName: 'Nirmal Medicals', gstin: '27ABCDE1234F1Z5', ...settings })) page.Settings.set(k, v);
  return page;
};
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.005, `${what}: ${a} is not ${b}`);
const sum = (list) => list.reduce((a, n) => a + n, 0);
const figure = (s) => Number(s.replace(/<[^>]+>/g, '').replace(/[₹,\s]/g, '').replace('(-)', '-'));
const rowsOf = (html, attr, key) => [...html.matchAll(new RegExp(`${attr}="${key}"[^>]*>(.*?)</tr>`, 'g'))]
  .map((m) => figure([...m[1].matchAll(/<td class="n"[^>]*>(.*?)<\/td>/g)].pop()[1]));
const one = (html, attr, key) => { const r = rowsOf(html, attr, key); return r.length ? r[0] : 0; };

test('every filed bill on a Distributor sheet adds up to its filed totals', () => {
  for (const fx of FIXTURES) {
    for (const paper of ['a4', 'a5', 'letter']) {
      const { Receipt, Settings } = fresh({ ...fx.settings, invTemplate: 'distributor', paper });
      const bill = fx.invoice;
      const html = Receipt.html(bill);
      const what = `${fx.name} ${paper}`;
      assert.match(html, /class="paper [^"]*t-distributor/, what);
      const d = (k) => one(html, 'data-d', k);
      const charges = sum(rowsOf(html, 'data-d', 'charge'));
      near(d('sub') + charges - d('discount'), bill.subtotal, `${what}: sub total, charges and discount make the taxable`);
      const taxed = Math.abs(bill.gst) >= 0.005 && Settings.get('gstEnabled') !== false;
      if (taxed) {
        assert.equal(d('taxable'), bill.subtotal, `${what}: taxable as filed`);
        assert.equal(d('gst'), bill.gst, `${what}: GST as filed`);
        // The slab grid's tax adds to the filed GST when every rate is a slab (a
        // bill netting negative has no rate rows).
        const slabTax = [...html.matchAll(/<tr data-slab="\d+">(.*?)<\/tr>/g)].map((m) =>
          [...m[1].matchAll(/<td class="n">(.*?)<\/td>/g)].map((c) => figure(c[1])))
          .reduce((a, c) => a + (c.length === 4 ? c[3] : c[3] + c[5]), 0);
        if (bill.gst > 0) near(slabTax, bill.gst, `${what}: slab grid`);
      }
      near(d('sub') + charges - d('discount') + (taxed ? bill.gst : 0) + d('roundOff'), bill.grandTotal, `${what}: adds to G total`);
      assert.equal(d('total'), bill.grandTotal, `${what}: G total as filed`);
    }
  }
});

test('every filed bill on a Stockist sheet adds up: SUB TOTAL + halves + charges + ADD/LESS = GRAND TOTAL', () => {
  for (const fx of FIXTURES) {
    const { Receipt } = fresh({ ...fx.settings, invTemplate: 'stockist', printTaxSummary: true });
    const bill = fx.invoice;
    const html = Receipt.html(bill);
    const d = (k) => one(html, 'data-d', k);
    const parts = d('sub') + d('sgst') + d('cgst') + d('igst') + sum(rowsOf(html, 'data-d', 'charge')) + d('roundOff');
    near(parts, bill.grandTotal, `${fx.name}: foot`);
    assert.equal(d('total'), bill.grandTotal, fx.name);
    const total = html.match(/data-class="total">(.*?)<\/tr>/);
    if (total) near(figure([...total[1].matchAll(/<td class="n">(.*?)<\/td>/g)].pop()[1]), bill.gst, `${fx.name}: class table GST`);
  }
});

test('a 5% bill discount on the Stockist prints the whole per cent and the class table carries it', () => {
  const { Receipt } = fresh({ invTemplate: 'stockist', printTaxSummary: true });
  // Two 5% lines of 100 and 200 inside the price, 5% off the bill: 285 charged.
  const bill = { invoiceId: 'S-1', date: '2026-03-10T06:30:00.000Z', paymentMethod: 'cash', discount: 15, roundOff: 0,
    subtotal: 271.43, gst: 13.57, cgst: 6.78, sgst: 6.79, grandTotal: 285,
    items: [{ productName: 'A', qty: 1, price: 100, total: 100, gstType: 'include', gstRate: '5%' },
      { productName: 'B', qty: 2, price: 100, total: 200, gstType: 'include', gstRate: '5%' }] };
  const html = Receipt.html(bill);
  const dis = [...html.matchAll(/<td class="c-dis n">(.*?)<\/td>/g)].map((m) => figure(m[1]));
  assert.deepEqual(dis, [5, 5]);
  const row5 = [...html.match(/data-class="5">(.*?)<\/tr>/)[1].matchAll(/<td class="n">(.*?)<\/td>/g)].map((m) => figure(m[1]));
  near(row5[2], 300 / 1.05 - 271.43, 'DISC of the 5% class is the bill discount before tax');
  const d = (k) => one(html, 'data-d', k);
  near(d('sub') + d('sgst') + d('cgst') + d('roundOff'), 285, 'foot');
});

test('the Stockist\'s last column follows the net-rate setting', () => {
  const bill = FIXTURES[0].invoice;
  const heads = (v) => { const { Receipt } = fresh({ invTemplate: 'stockist', printNetRate: v }); return Receipt.html(bill).match(/<thead><tr>(.*?)<\/tr>/)[1]; };
  assert.match(heads('gst'), /<th>Net Rate<\/th>$/);
  assert.match(heads('nogst'), /<th>Net Rate \(ex GST\)<\/th>$/);
  assert.doesNotMatch(heads(''), /Net Rate/);
});

test('every filed bill on the Ledger adds across and down to its filed totals', () => {
  for (const fx of FIXTURES) {
    const { Receipt } = fresh({ ...fx.settings, invTemplate: 'taxledger' });
    const bill = fx.invoice;
    const html = Receipt.html(bill);
    assert.match(html, /class="paper [^"]*t-taxledger/, fx.name);
    const amounts = [...html.matchAll(/data-tl="amount">(.*?)<\/td>/g)].map((m) => figure(m[1]));
    const t = (k) => sum(rowsOf(html, 'data-tl', k));
    const whole = sum(amounts) + t('discount') + t('charge') + t('cgst') + t('sgst') + t('igst') + t('roundOff') + t('adjustment');
    near(whole, bill.grandTotal, `${fx.name}: goods and the lines under them`);
    const hsn = [...html.matchAll(/<tr data-hsn>(.*?)<\/tr>/g)].map((m) => [...m[1].matchAll(/<td class="n">(.*?)<\/td>/g)].map((c) => figure(c[1])));
    if (hsn.length) {
      const foot = [...html.match(/<tr data-hsn-total>(.*?)<\/tr>/)[1].matchAll(/<td class="n">(.*?)<\/td>/g)].map((c) => figure(c[1]));
      // Charges carry no HSN: their tax sits in the foot but in no row.
      const charged = (bill.charges || []).some((c) => Number(c.amount) > 0);
      for (let col = charged ? 1 : 0; col < hsn[0].length && !charged; col++) {
        if (!Number.isFinite(hsn[0][col]) || Number.isNaN(foot[col])) continue;
        near(sum(hsn.map((r) => r[col])), foot[col], `${fx.name}: HSN column ${col}`);
      }
      for (const r of hsn) if (r.length === 6) near(r[2] + r[4], r[5], `${fx.name}: HSN row adds across`);
    }
  }
});

test('the Ledger folds the lines\' rounding into Round Off and shows a larger left-over as an Adjustment', () => {
  const base = { invoiceId: 'L-1', date: '2026-03-10T06:30:00.000Z', paymentMethod: 'cash', discount: 0, roundOff: 0,
    items: [{ productName: 'A', hsnCode: '3004', qty: 1, price: 100, total: 100, gstType: 'include', gstRate: '5%', unit: 'Strip' }] };
  const { Receipt } = fresh();
  const tl = (bill) => Receipt.tallySheet(bill, undefined, '', true);
  const small = tl({ ...base, subtotal: 95.26, gst: 4.74, grandTotal: 100 });
  assert.equal(one(small, 'data-tl', 'roundOff'), 0.02);
  assert.doesNotMatch(small, /Adjustment/);
  const big = tl({ ...base, subtotal: 94.24, gst: 4.76, grandTotal: 99 });
  assert.equal(one(big, 'data-tl', 'adjustment'), -1);
  assert.match(big, /\(-\)1\.00/);
  assert.equal(Receipt.inrWords(1250.5), 'INR One Thousand Two Hundred Fifty and Fifty paise Only');
  assert.equal(Receipt.inrWords(7626), 'INR Seven Thousand Six Hundred Twenty Six Only');
  assert.equal(Receipt.indian(-762627.5), '(-)7,62,627.50');
});

test('no GSTIN: the Ledger is a bill of supply with no tax lines or HSN table', () => {
  const { Receipt } = fresh({ gstin: '', invTemplate: 'taxledger' });
  const html = Receipt.html(FIXTURES[0].invoice);
  assert.match(html, /<div class="tl-head">BILL OF SUPPLY/);
  assert.doesNotMatch(html, /class="tl-hsn"|Output CGST|GST Rate/);
  const amounts = [...html.matchAll(/data-tl="amount">(.*?)<\/td>/g)].map((m) => figure(m[1]));
  assert.deepEqual(amounts, FIXTURES[0].invoice.items.map((it) => Number(it.total)));
});

test('GST off: the Distributor prints INVOICE with no GST column or tax lines', () => {
  const { Receipt } = fresh({ gstEnabled: false, invTemplate: 'distributor' });
  const html = Receipt.html(FIXTURES[0].invoice);
  assert.match(html, /<div class="d-title">INVOICE<\/div>/);
  assert.doesNotMatch(html, /<th>GST<\/th>|d-tax|data-d="taxable"|data-d="gst"|GSTIN/);
  assert.equal((html.match(/<thead><tr>(.*?)<\/tr>/)[1].match(/<th>/g) || []).length, 12);
});

test('a two-line Distributor bill is a full page, its blank row ready to take the slack', () => {
  const cases = [['a4', {}, '190mm'], ['a4', { invLandscape: false, invAutoWide: false }, '277mm'], ['a5', {}, '128mm'], ['letter', { invLandscape: false, invAutoWide: false }, '259mm']];
  for (const [paper, more, page] of cases) {
    const { Receipt } = fresh({ invTemplate: 'distributor', paper, ...more });
    const bill = { ...FIXTURES[0].invoice, items: FIXTURES[0].invoice.items.slice(0, 2) };
    const html = Receipt.html(bill);
    assert.ok(html.includes(`--d-page:${page}`), `${paper} ${page}`);
    assert.match(html, /<tr class="d-fill"/);
    assert.equal(/class="paper [^"]*landscape/.test(html), page === '190mm' || page === '128mm', paper);
  }
});

test('outside words go into the trade sheets as text', () => {
  const evil = '<img src=x onerror=alert(1)>';
  const bill = structuredClone(FIXTURES[0].invoice);
  bill.customerName = evil; bill.items[0].productName = evil; bill.items[0].mfr = evil; bill.doctorName = evil;
  bill.charges = [{ name: evil, amount: 0 }];
  for (const design of ['distributor', 'stockist', 'taxledger']) {
    const { Receipt } = fresh({ invTemplate: design, shopName: evil, address: evil, terms: evil });
    const html = Receipt.html(bill);
    assert.doesNotMatch(html, /<img src=x/, design);
    assert.match(html, /&lt;img src=x/, design);
  }
});
