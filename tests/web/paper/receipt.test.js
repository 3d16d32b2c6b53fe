// The bill on paper: every printed figure comes from the filed bill and adds up
// to it to the paisa, in every design on every paper; captions, escaping,
// turning, copies and the scan-to-pay square.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');
const FIXTURES = require('../../fixtures/invoices.json').bills;

const fresh = (settings = {}) => {
  const page = load(['settings.js', 'money.js', 'dates.js', 'qr.js', 'receipt.js'], { localStorage: memoryStorage() });
  for (const [k, v] of Object.entries(settings)) page.Settings.set(k, v);
  return page;
};
const fixture = (name) => structuredClone(FIXTURES.find((b) => b.name === name));
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.005, `${what}: ${a} is not ${b}`);
const sum = (list) => list.reduce((a, n) => a + n, 0);

// Figures read back off the markup.
const strip = (s) => s.replace(/<small>.*?<\/small>/g, '').replace(/<[^>]+>/g, '').replace(/[₹+\s]/g, '').replace(/^-(?=\d)/, '-');
const figure = (s) => { const t = strip(s); return t === '—' ? 0 : Number(t.replace(/^-(\d)/, '-$1')); };
const cells = (html, cls) => [...html.matchAll(new RegExp(`<td class="${cls}[^"]*">(.*?)</td>`, 'g'))].map((m) => figure(m[1]));
const foot = (html, key) => {
  const m = new RegExp(`data-foot="${key}"><th>.*?</th><td class="n">(.*?)</td>`).exec(html);
  if (!m) return null;
  return figure(m[1].replace(/^- /, '-'));
};
const feet = (html, key) => [...html.matchAll(new RegExp(`data-foot="${key}"><th>.*?</th><td class="n">(.*?)</td>`, 'g'))].map((m) => figure(m[1]));

test('sharing out to the paisa: the remainder goes to the first largest share', () => {
  const { Receipt } = fresh();
  const cases = [
    [10, [30, 70], [3, 7]],
    [10, [1, 1, 1], [3.34, 3.33, 3.33]],
    [5, [100, -40], [8.33, -3.33]],
    [0.01, [1, 1, 1], [0.01, 0, 0]],
    [7, [0, 0], [0, 0]],
    [-10, [1, 1, 1], [-3.34, -3.33, -3.33]],
    [1, [1, 2, 2], [0.2, 0.4, 0.4]],
    [1, [2, 1, 3], [0.33, 0.17, 0.5]],
  ];
  for (const [total, weights, want] of cases) {
    const got = plain(Receipt.shareOut(total, weights));
    assert.deepEqual(got, want, `${total} over ${weights}`);
    if (weights.some(Boolean)) near(sum(got), total, 'adds up');
  }
});

test('halves always add to the GST; the tax head falls back to local', () => {
  const { Receipt } = fresh();
  assert.deepEqual(plain(Receipt.halvesOf({ gst: 24.05, cgst: 12.02, sgst: 12.02 })), { cgst: 12.02, sgst: 12.03 });
  assert.deepEqual(plain(Receipt.halvesOf({ gst: 24.05 })), { cgst: 12.03, sgst: 12.02 });
  const heads = [[{ igst: -3 }, true], [{ igst: 0, interState: true }, true], [{ interState: false }, false], [{}, false]];
  for (const [bill, want] of heads) assert.equal(Receipt.taxHead(bill), want, JSON.stringify(bill));
  // An interstate bill netting negative prints IGST and no rate table.
  const back = { interState: true, igst: -9.36, gst: -9.36, subtotal: -24.64, grandTotal: -34,
    items: [{ total: -130, qty: 1, gstType: 'include', gstRate: '12%' }, { total: 96, qty: 3, gstType: 'include', gstRate: '5%' }] };
  assert.deepEqual(plain(Receipt.taxRows(back)), []);
  assert.equal(foot(Receipt.html(back), 'igst'), -9.36);
  // 249.07 at one rate prints as 124.53 + 124.54.
  const rows = Receipt.taxRows({ gst: 249.07, subtotal: 2075.58, items: [{ total: 2324.65, qty: 1, gstType: 'include', gstRate: 12 }] });
  assert.equal(rows[0].cgst + rows[0].sgst, 249.07);
  assert.deepEqual([rows[0].cgst, rows[0].sgst], [124.54, 124.53]);
});

const DESIGNS = ['classic', 'modern', 'bold', 'compact', 'elegant', 'hospital', 'colour', 'billbook', 'sheet',
  'ledger', 'taxledger', 'roll', 'memo', 'mark', 'stmt', 'distributor', 'trade', 'branded', 'stockist', 'dotmatrix'];
const PAPERS = ['a4', 'a5', 'letter', 'thermal', 'thermal58'];

test('every filed bill, in every design on every paper, prints figures that add to its filed totals', () => {
  let checked = 0;
  for (const fx of FIXTURES) {
    const page = fresh({ ...fx.settings, printGstCols: true, printTaxSummary: true, printLineDisc: true });
    const bill = fx.invoice;
    const { Receipt, Settings } = page;
    for (const design of DESIGNS) {
      for (const paper of PAPERS) {
        // Slips (on a roll, or the Roll design) and dot-matrix text are built for
        // their paper, and checked in tests/web/slip.test.js; the three trade
        // sheets lay out their own figures, checked in tests/web/trade-sheets.test.js.
        const own = ['roll', 'dotmatrix', 'distributor', 'stockist', 'taxledger'];
        if (paper.startsWith('thermal') || own.includes(design)) { checked++; continue; }
        Settings.set('paper', paper);
        Settings.set('invTemplate', design);
        const html = Receipt.html(bill);
        const what = `${fx.name} ${design} ${paper}`;
        const gst = Number(bill.gst);
        assert.equal(foot(html, 'subtotal'), bill.subtotal, `${what}: taxable as filed`);
        assert.equal(foot(html, 'total'), bill.grandTotal, `${what}: total as filed`);
        const printedGst = gst === 0 ? 0 : foot(html, 'igst') ?? foot(html, 'cgst') + foot(html, 'sgst');
        near(printedGst, gst, `${what}: GST`);
        near(bill.subtotal + printedGst + (foot(html, 'roundOff') || 0), bill.grandTotal, `${what}: foot adds up`);
        const charges = sum(feet(html, 'charge'));
        if (Math.abs(gst) >= 0.005 && !paper.startsWith('thermal')) {
          near(sum(cells(html, 'c-taxable')) + sum(cells(html, 'c-lineGst')) + charges, bill.subtotal + gst, `${what}: line columns`);
        }
        const rows = cells(html, 'n t-taxable');
        if (rows.length) {
          const unrated = bill.items.map((it, i) => [it, Receipt.shareOf(bill).lines[i]]).filter(([, l]) => !(l.rate > 0)).map(([, l]) => l.taxable);
          const singleOrTotal = (k) => (rows.length > 1 ? cells(html, `n t-${k}`) : cells(html, `n t-${k}`));
          near(sum(singleOrTotal('taxable')) + sum(unrated), bill.subtotal, `${what}: rate rows' taxable`);
          near(sum(singleOrTotal('totalGst')), gst, `${what}: rate rows' GST`);
          if (foot(html, 'cgst') !== null) {
            near(sum(singleOrTotal('cgst')), foot(html, 'cgst'), `${what}: rate rows' CGST`);
            near(sum(singleOrTotal('sgst')), foot(html, 'sgst'), `${what}: rate rows' SGST`);
          }
        }
        // The amount column, with the bill discount and the charges, comes to the foot.
        const exclTax = sum(Receipt.shareOf(bill).lines.filter((l) => l.type === 'exclude').map((l) => l.tax));
        near(sum(cells(html, 'c-amount')) + charges + exclTax, bill.subtotal + gst, `${what}: amount column`);
        if (foot(html, 'grossTotal') !== null) {
          near(foot(html, 'grossTotal') + charges - Number(bill.discount || 0) + exclTax, bill.subtotal + gst, `${what}: gross`);
        }
        checked++;
      }
    }
  }
  assert.equal(checked, FIXTURES.length * DESIGNS.length * PAPERS.length);
});

test('the discount shared over a bill prints per line and in the foot', () => {
  const { Receipt } = fresh();
  const bill = fixture('local').invoice;
  const { lines, shared } = Receipt.shareOf(bill);
  assert.ok(shared);
  near(sum(lines.map((l) => l.share)), 20, 'shares of the bill discount');
  const html = Receipt.html(bill);
  assert.equal(foot(html, 'discount'), -20);
  assert.match(html, /data-foot="discount"><th><span[^>]*>Discount<\/span> <small>\(1\.43%\)<\/small>/);
});

test('headings: a bill without GST is never a tax invoice', () => {
  const cases = [
    [{}, 'TAX INVOICE', 'BILL OF SUPPLY'],
    [{ gstScheme: 'unregistered' }, 'TAX INVOICE', 'BILL'],
    [{}, 'GST Bill', 'BILL OF SUPPLY'],
    [{}, 'CASH MEMO', 'CASH MEMO'],
  ];
  for (const [settings, word, want] of cases) {
    const { Receipt } = fresh(settings);
    assert.equal(Receipt.headingFor({ gstMode: 'None' }, word), want);
    assert.equal(Receipt.headingFor({ gstMode: '' }, word), word);
  }
  const page = fresh(fixture('composition').settings);
  const html = page.Receipt.html(fixture('composition').invoice);
  assert.match(html, /<div class="p-title"><span data-sty="title">BILL OF SUPPLY<\/span><\/div><div class="p-comp">Composition taxable person, not eligible to collect tax on supplies<\/div>/);
  assert.equal(foot(html, 'cgst'), null);
});

test('the square asks for what is still owed, never on a roll or a paid bill', () => {
  const { Receipt, QR, Settings } = fresh({ printUpiQr: true, upiId: 'asha@okhdfc', shopName: 'Asha Medical' });
  const bill = { invoiceNumber: 'INV-7', paymentMethod: 'credit', grandTotal: 1000, paidAmount: 300, items: [] };
  const box = Receipt.payBox(bill, Settings.shop());
  assert.equal(box.owed, 700);
  const link = QR.upi({ id: 'asha@okhdfc', name: 'Asha Medical', amount: 700, note: 'INV-7' });
  assert.equal(box.box, QR.svg(link, { size: 108, level: 'M' }));
  assert.ok(Receipt.html(bill).includes(box.box));
  assert.equal(Receipt.payBox({ ...bill, paymentMethod: 'cash', paidAmount: 1000 }, Settings.shop()), null);
  Settings.set('upiId', 'asha@ok@x');
  assert.equal(Receipt.payBox(bill, Settings.shop()), null);
  Settings.set('upiId', 'asha@okhdfc');
  Settings.set('paper', 'thermal');
  assert.equal(Receipt.payBox(bill, Settings.shop()), null);
  assert.match(Receipt.slipQr(bill, Settings.shop(), true), /slip-qr narrow.*width="98"/);
});

// What each paper says of the money: the square, the slip's square and the
// dot-matrix UPI line only while something is owed, and "received" only of
// money that came in.
test('nothing owed, no square; the received line speaks only of money received', () => {
  const RECEIVED = 'Received with thanks an amount of';
  const base = { invoiceNumber: 'INV-0001', grandTotal: 129, subtotal: 129, items: [{ productName: 'Dolo 650', qty: 1, price: 129, total: 129 }] };
  // [the bill's payment, what is owed, the words line]
  const cases = [
    [{ paymentMethod: 'cash' }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
    [{ paymentMethod: 'upi', paidAmount: 129 }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
    [{ paymentMethod: 'split' }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
    [{ paymentMethod: 'cash', paidAmount: 0, advance: 129 }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
    // Not on the khata, a bill was paid whole when it was made, whatever figure it carries.
    [{ paymentMethod: 'cash', paidAmount: 100 }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
    [{ paymentMethod: 'credit', creditPaid: 0, paidAmount: 0 }, 129, 'One Hundred Twenty Nine rupees only'],
    [{ paymentMethod: 'credit' }, 129, 'One Hundred Twenty Nine rupees only'],
    [{ paymentMethod: 'credit', creditPaid: 29, paidAmount: 29 }, 100, `${RECEIVED} Twenty Nine rupees only`],
    [{ paymentMethod: 'credit', creditPaid: 129 }, 0, `${RECEIVED} One Hundred Twenty Nine rupees only`],
  ];
  const upi = { printUpiQr: true, upiId: 'asha@okhdfc', shopName: 'Asha Medical' };
  const flat = (html) => html.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  for (const [pay, owed, words] of cases) {
    const bill = { ...base, ...pay };
    const what = JSON.stringify(pay);
    const sheet = fresh(upi);
    const box = sheet.Receipt.payBox(bill, sheet.Settings.shop());
    assert.equal(box ? box.owed : 0, owed, `square on a sheet: ${what}`);
    const a4 = sheet.Receipt.html(bill);
    assert.equal(/Scan to pay/.test(a4), owed > 0, `A4: ${what}`);
    assert.equal(flat(/<div class="p-words">.*?<\/div>/.exec(a4)[0]).trim(), words, `A4 words: ${what}`);
    const doc = sheet.Receipt.pdfDoc(bill);
    assert.equal(((doc.wordsLabel ? doc.wordsLabel + ' ' : '') + doc.words), words, `drawn PDF: ${what}`);

    const roll = fresh({ ...upi, paper: 'thermal' });
    const slip = roll.Receipt.html(bill);
    assert.equal(/Scan to pay/.test(slip), owed > 0, `slip: ${what}`);
    assert.ok(flat(slip).includes(words), `slip words: ${what}`);

    const dots = fresh({ ...upi, invTemplate: 'dotmatrix' }).load(['dotmatrix.js']);
    const lines = dots.DotMatrix.specsOf(dots.Receipt.html(bill))[0].pages.flat().map((l) => l.t.trim());
    assert.equal(lines.includes('Pay by UPI: asha@okhdfc'), owed > 0, `dot matrix: ${what}`);
    assert.ok(lines.join(' ').replace(/\s+/g, ' ').includes(words), `dot matrix words: ${what}`);
  }
});

test('a credit bill lists what came in and what is still due', () => {
  const { Receipt } = fresh();
  const bill = { paymentMethod: 'credit', grandTotal: 1000, creditPaid: 700, items: [],
    creditPayments: [{ amount: 500, method: 'cash', at: '2026-03-12T10:00:00+05:30' },
      { amount: 200, method: 'credit_note', date: '2026-03-14' }, { amount: 100, method: 'split' }, { amount: 0.001, method: 'upi' }] };
  assert.deepEqual(plain(Receipt.udhaarRows(bill)), [
    { label: 'Received', value: '₹500.00 · CASH · 12 Mar 2026' },
    { label: 'Return adjusted', value: '₹200.00 · RETURN · 14 Mar 2026' },
    { label: 'Still due', value: '₹300.00' },
  ]);
  bill.creditPaid = 1000;
  bill.creditPayments.push({ amount: 300, method: 'upi', at: '2026-03-20T09:00:00+05:30' });
  assert.deepEqual(plain(Receipt.udhaarRows(bill)).at(-1), { label: 'Settled', value: 'Paid in full · 20 Mar 2026' });
  assert.deepEqual(plain(Receipt.udhaarRows({ ...bill, paymentMethod: 'cash' })), []);
});

test('paid, balance and the previous balance are what the bill has received', () => {
  const { Receipt } = fresh();
  const prev = { previousBalance: 300, previousPaid: 100 };
  // [the bill, its paid rows, its previous-balance figures, still due by its history]
  const cases = [
    // ₹200 at the counter and ₹50 of the advance, both among its collections.
    [{ paymentMethod: 'credit', grandTotal: 500, paidAmount: 200, advance: 50, creditPaid: 250 },
      [{ words: 'From the advance with us', value: 50 }, { key: 'paid', value: 250 }, { key: 'balance', value: 250 }],
      ['300.00', '- 100.00', '250.00', '₹450.00'], 250],
    // Nothing taken at the counter, ₹100 collected since.
    [{ paymentMethod: 'credit', grandTotal: 180, paidAmount: 0, creditPaid: 100 },
      [{ key: 'paid', value: 100 }, { key: 'balance', value: 80 }], ['300.00', '- 100.00', '80.00', '₹280.00'], 80],
    // Settled, a note's credit above what it owed among the collections: no balance.
    [{ paymentMethod: 'credit', grandTotal: 180, paidAmount: 0, creditPaid: 200 }, [], ['300.00', '- 100.00', '₹200.00'], 0],
    [{ paymentMethod: 'cash', grandTotal: 500, paidAmount: 450, advance: 50 }, [{ words: 'Of it, from the advance with us', value: 50 }],
      ['300.00', '- 100.00', '₹200.00'], null],
    [{ paymentMethod: 'upi', grandTotal: 500 }, [], ['300.00', '- 100.00', '₹200.00'], null],
  ];
  for (const [bill, paid, previous, due] of cases) {
    const b = { ...bill, ...prev, items: [] };
    const what = JSON.stringify(bill);
    assert.deepEqual(plain(Receipt.paidRows(b)), paid, what);
    assert.deepEqual(plain(Receipt.prevRows(b)).map((r) => r.value), previous, what);
    const state = Receipt.udhaarState(b);
    assert.equal(state ? state.due : null, due, what);
  }
});

test('discount cells, rates before GST and savings', () => {
  const { Receipt, Settings } = fresh();
  const line = { qty: 2, price: 100, total: 180, discountPercent: 10, gstType: 'include', gstRate: '5%' };
  const l = Receipt.shareOf({ items: [line] }).lines[0];
  assert.equal(Receipt.discCell(line, l).main, '10%');
  Settings.set('lineDiscAs', 'amount');
  assert.equal(Receipt.discCell(line, l).main, '10.00');
  Settings.set('lineDiscAs', 'percent');
  assert.equal(Receipt.discCell({ ...line, discountPercent: 0, lineDiscount: 30 }, { ...l, own: 30 }).main, '15.00%');
  assert.equal(Receipt.netRate(line), 90);
  assert.equal(Receipt.netRate({ qty: 2, price: 100, lineDiscount: 30 }), 85);
  // ₹45 at 5 % inside prints 42.86 a unit.
  Settings.set('lineDiscAs', 'typed');
  const html = Receipt.html({ items: [{ productName: 'X', qty: 1, price: 45, total: 45, gstType: 'include', gstRate: 5 }], subtotal: 42.86, gst: 2.14, grandTotal: 45 });
  assert.deepEqual(cells(html, 'c-rate'), [42.86]);
  // A tablet of a 10-tablet strip: MRP 35 filed per strip is set against 3.50 a tablet.
  assert.equal(Receipt.unitMrp({ loose: true, mrp: 35, unitsPerPack: 10, price: 3.5 }), 3.5);
  assert.equal(Receipt.unitMrp({ loose: true, mrp: 3.5, unitsPerPack: 10, price: 3.5 }), 3.5);
  // A returned line saves nothing and takes nothing off another line's saving.
  const saved = Receipt.savingsOf({ discount: 5, items: [
    { qty: 2, mrp: 50, price: 45, total: 90, gstType: 'include' },
    { qty: 1, mrp: 100, price: 80, total: -80, returned: true, gstType: 'include' }] });
  assert.deepEqual(plain(saved), { saved: 15, pct: 15 });
});

test('who the bill is for, and the date with or without its time', () => {
  const { Receipt, Settings } = fresh();
  const bill = { customerName: '', items: [], date: new Date().toISOString() };
  assert.match(Receipt.html(bill), /Patient Name<\/span><\/th><td>Walk-in</);
  Settings.set('printPatient', false);
  assert.doesNotMatch(Receipt.html(bill), /p-party/);
  const now = new Date();
  const dd = (d) => `${String(d.getDate()).padStart(2, '0')}-${String(d.getMonth() + 1).padStart(2, '0')}-${d.getFullYear()}`;
  const time = `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
  const today = Receipt.html({ items: [], date: now.toISOString(), createdAt: now.toISOString() });
  assert.ok(today.includes(`<td>${dd(now)}  `), 'today with its time');
  const yesterday = new Date(now.getTime() - 86400000);
  const back = { items: [], date: yesterday.toISOString(), createdAt: now.toISOString() };
  assert.ok(Receipt.html(back).includes(`<td>${dd(yesterday)}</td>`), 'back-dated: the date alone');
  Settings.set('invTime', 'always');
  assert.ok(Receipt.html(back).includes(`<td>${dd(yesterday)}  ${time.slice(0, 2)}`), 'always the time');
});

test('turning and tightening follow the column count', () => {
  const { Receipt, Settings } = fresh({ printHsn: true, printSku: true, printGstCols: true });
  const item = { productName: 'A', qty: 1, price: 10, total: 10, mrp: 10, sku: 'S', hsnCode: '3004', batchNumber: 'B', expiryDate: '03/29', gstType: 'include', gstRate: 5 };
  const bill = { items: [item], subtotal: 9.52, gst: 0.48, grandTotal: 10 };
  // sku, hsn, batch+expiry, mrp, rate, taxable+gst: 4 + 9 = 13 columns.
  assert.match(Receipt.html(bill), /class="paper p-a4 t-classic landscape p-tight/);
  Settings.set('invAutoWide', false);
  assert.doesNotMatch(Receipt.html(bill), /landscape/);
  Settings.set('invAutoWide', true);
  Settings.set('printGstCols', false);
  Settings.set('printSku', false);
  // 4 + hsn, batch+expiry, mrp, rate = 9: upright but tight.
  assert.match(Receipt.html(bill), /class="paper p-a4 t-classic p-tight zebra"/);
  const job = Receipt.sheetFor({ ...bill, invoiceNumber: 'INV-9' });
  assert.equal(job.size, 'A4');
  Settings.set('invLandscape', true);
  const turned = Receipt.sheetFor({ ...bill, invoiceNumber: 'INV-9' });
  assert.deepEqual([turned.size, turned.margin, turned.title], ['A4 landscape', '10mm', 'Bill INV-9']);
  const slip = turned.rebuildRoll(58);
  assert.deepEqual([slip.size, slip.margin], ['58mm auto', '3mm']);
  assert.match(slip.html, /p-thermal p-thermal58/);
});

test('copies: two share a sheet at 0.78 of the scale, three take a page each, a roll prints once', () => {
  const { Receipt, Settings } = fresh({ invCopies: '2', invScale: 110 });
  const bill = fixture('local').invoice;
  const two = Receipt.copies(bill);
  assert.equal((two.match(/class="paper p-shared /g) || []).length, 2);
  assert.equal((two.match(/--inv-scale:0\.858/g) || []).length, 2);
  assert.equal((two.match(/p-cut/g) || []).length, 1);
  assert.match(two, /ORIGINAL FOR RECIPIENT[\s\S]*DUPLICATE/);
  assert.doesNotMatch(two, /id="paper"/);
  Settings.set('invCopies', '3');
  const three = Receipt.copies(bill);
  assert.equal((three.match(/p-copy-page/g) || []).length, 3);
  assert.match(three, /TRIPLICATE/);
  for (const [v, want] of [['9', 3], ['0', 1], ['x', 1], ['2.4', 2]]) {
    Settings.set('invCopies', v);
    assert.equal(Receipt.copyCount(), want, v);
  }
  Settings.set('invCopies', '2');
  Settings.set('paper', 'thermal');
  assert.equal((Receipt.sheetFor(bill).html.match(/class="paper /g) || []).length, 1);
});

test('every outside text is escaped and captions are the shop\'s own', () => {
  const { Receipt, Settings } = fresh({ shopName: 'Asha "<b>Medical</b>"', address: '<script>x()</script>', invTemplate: 'branded', headQr: 'website', website: 'asha.in' });
  Settings.setLabel('qty', 'Nos <i>');
  Settings.setStyle('total', { color: 'red;background:url(x)', bold: true });
  const bill = { customerName: '<img src=x onerror=alert(1)>', doctorName: 'Dr. <u>', items: [
    { productName: '<svg onload=alert(1)>', mfr: '"><i>', qty: 1, price: 10, total: 10 }], subtotal: 10, grandTotal: 10 };
  const html = Receipt.html(bill);
  for (const bad of ['<img src=x', '<svg onload', '<script>', '<b>Medical', '"><i>', '<u>', 'Nos <i>', 'url(x)']) {
    assert.ok(!html.includes(bad), `${bad} must not reach the page raw`);
  }
  assert.ok(html.includes('Nos &lt;i&gt;'));
  assert.match(html, /data-lbl="total" data-sty="total" style="font-weight:700">Total</);
  // Branded: a website typed without a scheme is encoded with https://.
  const { QR } = fresh();
  assert.ok(html.includes(QR.svg('https://asha.in', { size: 64, level: 'M' })));
});

test('festivals lay their accent and greeting over any design', () => {
  const { Receipt, Settings } = fresh({ invFestival: 'diwali', invAccent: '#123456' });
  const bill = fixture('local').invoice;
  let html = Receipt.html(bill);
  assert.match(html, /f-diwali/);
  assert.match(html, /--inv-accent:#b45309/);
  assert.match(html, /very happy Diwali/);
  Settings.set('invGreeting', 'Shubh Deepavali');
  assert.match(Receipt.html(bill), /Shubh Deepavali/);
  // The slip follows the festival too: its greeting and its class (black on the roll all the same).
  Settings.set('paper', 'thermal');
  html = Receipt.html(bill);
  assert.match(html, /t-roll f-diwali/);
  assert.match(html, /Shubh Deepavali/);
});

test('a letterhead that lost a block still prints it', () => {
  const { Receipt, Settings } = fresh({ shopName: 'Asha Medical' });
  Settings.set('invHeader', { left: ['logo'], center: ['title', 'meta'], right: ['party'] });
  assert.match(Receipt.html(fixture('local').invoice), /data-zone="right"><div data-block="party">.*<div data-block="shop"><div class="p-shopname"/);
});
