'use strict';
// The bill as it is filed: the invoice field by field, the shop's filed bills
// kept in tests/fixtures/invoices.json, a filed bill read back, tabs and charges.
// `node tests/web/bill.test.js --write-fixture` writes the fixture's bills again
// from the recipes below (check the figures by hand before keeping them).
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

const FIXTURE = path.resolve(__dirname, '../../fixtures/invoices.json');
const fixture = JSON.parse(fs.readFileSync(FIXTURE, 'utf8'));
const SHOP = { shopName: 'Nurvo Test Pharmacy', stateCode: '27', gstin: '27AABCN1234F1Z5', gstScheme: 'regular' };

// A fresh page: the scripts in the page's order over a settings record.
function shop(settings = {}, globals = {}) {
  const storage = memoryStorage({ ph_settings: JSON.stringify({ ...SHOP, ...settings }) });
  return load(['money.js', 'dates.js', 'settings.js', 'bill.js'], { localStorage: storage, ...globals });
}
const meds = () => JSON.parse(JSON.stringify(fixture.medicines));
const med = (list, id) => list.find((m) => m._id === id);
const must = (answer) => { assert.ok(answer.line, answer.error); return answer.line; };

// Each fixture bill, rung up line by line.
const RECIPES = [
  {
    name: 'local', about: 'Patient bill inside the state: a scheme strip, a 12% syrup, ₹20 off, paid by UPI',
    settings: {},
    build(Bill, m) {
      Object.assign(Bill.state, {
        customerName: ' Asha Patil ', customerPhone: '9822012345', patientAge: '34', patientSex: 'F',
        doctor: 'Dr. R. Kulkarni', doctorAddress: 'Kothrud, Pune', billDate: '2026-03-10',
        discount: 20, payMethod: 'upi', staffId: 'st-1', staffName: 'Ravi', clientRef: 'ph-fixture-local',
      });
      Bill.state.into.upi = 'acct-hdfc';
      must(Bill.add(med(m, 'med-dolo'), { qty: 2 }));
      must(Bill.add(med(m, 'med-mox'), { qty: 10 }));
      must(Bill.add(med(m, 'med-bena')));
    },
  },
  {
    name: 'interstate', about: 'Wholesale bill to a firm in Karnataka at PTR, GST on top, transport and 30 credit days',
    settings: { bizType: 'wholesale' },
    build(Bill, m) {
      Object.assign(Bill.state, {
        customerName: 'Sai Medicals', customerPhone: '9845000001', buyerGstin: '29aafcs5678k1z2 ',
        buyerDl: 'KA-B21-123', transporter: 'VRL Logistics', lrNo: 'LR-5521', cases: '2', ewayBill: '331000112233',
        billDate: '2026-03-10', payMethod: 'credit', clientRef: 'ph-fixture-interstate',
      });
      must(Bill.add(med(m, 'med-mox'), { qty: 20 }));
      must(Bill.add(med(m, 'med-dolo'), { qty: 5 }));
    },
  },
  {
    name: 'return', about: 'A sale and a bottle taken back with ₹5 off on the same bill, paid in cash',
    settings: {},
    build(Bill, m) {
      Object.assign(Bill.state, { customerPhone: '9000000002', billDate: '2026-03-10', clientRef: 'ph-fixture-return' });
      Bill.state.into.cash = 'acct-till';
      must(Bill.add(med(m, 'med-dolo'), { qty: 3 }));
      const back = must(Bill.add(med(m, 'med-bena'), { back: true }));
      Bill.set(back, 'disc', 5);
    },
  },
  {
    name: 'charges', about: 'Usual charges (packing waived), one added, 50 loyalty points, an untaxed item',
    settings: { chargesOn: true, billCharges: 'Delivery 30, Packing 10' },
    build(Bill, m) {
      Object.assign(Bill.state, { customerName: 'Mehul Shah', billDate: '2026-03-10', pointsUsed: 50, clientRef: 'ph-fixture-charges' });
      must(Bill.add(med(m, 'med-mox'), { qty: 2 }));
      must(Bill.add(med(m, 'med-cotton')));
      Bill.setCharge(1, '0');
      Bill.addCharge('Cold pack', '15');
    },
  },
  {
    name: 'loose', about: 'Cut strip of 33 tablets beside a whole strip of the same batch, and cotton',
    settings: {},
    build(Bill, m) {
      Object.assign(Bill.state, { customerName: 'Walk-in', billDate: '2026-03-10', clientRef: 'ph-fixture-loose' });
      must(Bill.add(med(m, 'med-dolo'), { loose: true, qty: 33 }));
      must(Bill.add(med(m, 'med-dolo')));
      must(Bill.add(med(m, 'med-cotton'), { qty: 2 }));
    },
  },
  {
    name: 'composition', about: 'A composition shop: every bill is a Bill of Supply, filed without GST',
    settings: { gstScheme: 'composition' },
    build(Bill, m) {
      Object.assign(Bill.state, { customerName: 'Kiran', billDate: '2026-03-10', clientRef: 'ph-fixture-composition' });
      must(Bill.add(med(m, 'med-bena')));
      must(Bill.add(med(m, 'med-dolo'), { qty: 2 }));
    },
  },
];

function ring(recipe) {
  const page = shop(recipe.settings);
  const m = meds();
  recipe.build(page.Bill, m);
  return { page, Bill: page.Bill, m, invoice: plain(page.Bill.invoice()) };
}

if (process.argv.includes('--write-fixture')) {
  fixture.bills = RECIPES.map((r) => ({ name: r.name, about: r.about, settings: r.settings, invoice: ring(r).invoice }));
  fs.writeFileSync(FIXTURE, JSON.stringify(fixture, null, 2) + '\n');
  console.log('wrote', FIXTURE);
  return;
}

const filed = (name) => fixture.bills.find((b) => b.name === name);

test('every fixture bill is filed exactly as kept', () => {
  assert.deepEqual(fixture.bills.map((b) => b.name), RECIPES.map((r) => r.name));
  for (const r of RECIPES) assert.deepEqual(ring(r).invoice, filed(r.name).invoice, r.name);
});

test('the fixture bills carry the figures worked out by hand', () => {
  const pick = (inv) => [inv.subtotal, inv.gst, inv.cgst, inv.sgst, inv.igst, inv.discount, inv.roundOff, inv.grandTotal];
  const cases = {
    // 2×32 + 10×120 at 5% inside, 135 at 12% inside; ₹20 of 1399 off.
    local: [1305.41, 73.59, 36.79, 36.79, 0, 20, 0, 1379],
    // PTR before GST: 20 × 85 and 5 × 32/1.05 = 30.48; 5% on top; IGST.
    interstate: [1852.4, 92.62, 0, 0, 92.62, 0, -0.02, 1945],
    // 3 × 32 sold; 135 − 5 back.
    return: [-24.64, -9.36, -4.68, -4.68, 0, 0, 0, -34],
    // 2 × 120 + 45 cotton, less 50 points; delivery 30 and cold pack 15 at the goods' own mix.
    charges: [268.77, 11.23, 5.61, 5.61, 0, 50, 0, 280],
    // 33 × 2.13 + 32 + 2 × 45 = 192.29, to the nearest rupee.
    loose: [187.42, 4.87, 2.44, 2.44, 0, 0, -0.29, 192],
    composition: [199, 0, 0, 0, 0, 0, 0, 199],
  };
  for (const [name, want] of Object.entries(cases)) assert.deepEqual(pick(filed(name).invoice), want, name);
  const inter = filed('interstate').invoice;
  assert.equal(inter.dueDate, '2026-04-09');
  assert.equal(inter.placeOfSupply, '29');
  assert.equal(inter.customerGstin, '29AAFCS5678K1Z2');
  assert.deepEqual(inter.items.map((i) => [i.qty, i.freeQty, i.price, i.gstType, i.rateType]),
    [[20, 2, 85, 'exclude', 'ptr'], [5, undefined, 30.48, 'exclude', 'ptr']]);
  const charges = filed('charges').invoice;
  assert.deepEqual(charges.charges, [
    { name: 'Delivery', amount: 30, taxable: true }, { name: 'Cold pack', amount: 15, taxable: true }]);
  assert.equal(charges.loyaltyPointsRedeemed, 50);
  const loose = filed('loose').invoice.items[0];
  assert.deepEqual([loose.qty, loose.price, loose.mrp, loose.packQty, loose.looseUnit, loose.total], [33, 2.13, 2.13, 2.2, 'Tab', 70.29]);
  assert.ok(filed('composition').invoice.items.every((i) => i.gstType === 'na' && i.gstRate === ''));
});

test('the worked bill: two slabs, 10% off, a delivery charge; every figure rounded on its own', () => {
  const { Bill } = shop();
  const p = (id, price, rate) => ({ _id: id, name: id, mrp: price, gstType: 'include', gstRate: rate, quantity: 10 });
  Bill.add(p('syrup', 59, '18%'), { qty: 2 });
  Bill.add(p('tonic', 112, '12%'));
  Object.assign(Bill.state, { discount: 10, discountIsPercent: true });
  Bill.addCharge('Delivery', '30');
  const inv = Bill.invoice();
  const pick = (i) => [i.subtotal, i.gst, i.cgst, i.sgst, i.igst, i.discount, i.roundOff, i.grandTotal];
  // 15.4565 is 15.46 each half, so the halves add to a paisa more than the tax: filed as worked.
  assert.deepEqual(pick(inv), [206.09, 30.91, 15.46, 15.46, 0, 23, 0, 237]);
  assert.deepEqual(plain(inv.charges), [{ name: 'Delivery', amount: 30, taxable: true }]);
  Bill.state.buyerState = '29';
  assert.deepEqual(pick(Bill.invoice()), pick(inv), 'a typed state alone is not filed on a retail bill');
  const { Bill: Trade } = shop({ bizType: 'wholesale' });
  Trade.add(p('syrup', 59, '18%'), { qty: 2 });
  Trade.add(p('tonic', 112, '12%'));
  Object.assign(Trade.state, { discount: 10, discountIsPercent: true, buyerGstin: '29AAFCS5678K1Z2' });
  Trade.addCharge('Delivery', '30');
  const across = Trade.invoice();
  assert.deepEqual(pick(across), [206.09, 30.91, 0, 0, 30.91, 23, 0, 237]);
  assert.deepEqual([across.interState, across.placeOfSupply], [true, '29']);
});

test('invoice lines: a return, a cut strip, a bill without GST, schedules', () => {
  const { Bill } = shop();
  const p = { _id: 'p1', name: 'Strip', mrp: 45, gstType: 'include', gstRate: '12%', unit: 'Strip', quantity: 9,
    extra: { unitsPerPack: 15, schedule: 'h1' } };
  const back = must(Bill.add(p, { qty: 2, back: true }));
  Bill.set(back, 'disc', 5);
  const cut = must(Bill.add({ ...p, _id: 'p2', extra: { unitsPerPack: 15, schedule: ' none ' } }, { loose: true, qty: 33 }));
  const [r, c] = plain(Bill.invoiceLines());
  assert.deepEqual([r.qty, r.total, r.returned, r.lineDiscount, r.schedule], [2, -85, true, 5, 'H1']);
  assert.deepEqual([c.loose, c.looseUnit, c.packQty, c.unit, c.unitsPerPack, c.price, c.total], [true, 'Tab', 2.2, 'Tab', 15, 3, 99]);
  assert.ok(!('returned' in c) && !('schedule' in c) && !('discountPercent' in c) && !('freeQty' in c));
  assert.equal(cut.qty, 33);

  Bill.setNoGst(true);
  const inv = Bill.invoice();
  assert.equal(inv.gstMode, 'none');
  assert.deepEqual(plain(inv.items.map((i) => [i.gstType, i.gstRate])), [['na', ''], ['na', '']]);
  assert.equal(inv.gst, 0);
  Bill.setNoGst(false);
  Bill.state.gstExtra = true;
  assert.equal(Bill.invoice().gstMode, 'exclude');
});

test('which header fields are filed', () => {
  const cases = [
    // [settings, state, fields wanted, fields that must be absent]
    [{}, { buyerGstin: '29AAFCS5678K1Z2', transporter: 'VRL', ewayBill: '1', creditDays: '30' },
      { gstMode: '' }, ['b2b', 'customerGstin', 'placeOfSupply', 'transporter', 'ewayBillNo', 'dueDate', 'buyerDl']],
    [{ bizType: 'both' }, { mode: 'wholesale', billDate: '2026-03-10', creditDays: '30', buyerState: '27 Maharashtra',
      buyerGstin: '29aafcs5678k1z2' },
      { b2b: true, dueDate: '2026-04-09', placeOfSupply: '27', customerGstin: '29AAFCS5678K1Z2', interState: false }, ['transporter']],
    [{ bizType: 'wholesale', creditDays: 0 }, { creditDays: '' }, { b2b: true }, ['dueDate', 'customerGstin']],
    [{}, { series: 'S2', patientAddress: ' 4 MG Road ', doctor2: ' Dr Rao ', patientSex: 'M', patientRegNo: ' ', pointsUsed: 12.6 },
      { series: 'S2', customerAddress: '4 MG Road', doctorName2: 'Dr Rao', patientSex: 'M', loyaltyPointsRedeemed: 13 },
      ['patientRegNo', 'patientAge', 'doctorName', 'staffId', 'charges', 'doctorCommission']],
    [{ stateCode: '', gstin: '' }, {}, { supplierStateCode: '', interState: false }, []],
    [{ gstEnabled: false }, { gstExtra: true }, { gstMode: '' }, []],
  ];
  const p = { _id: 'x', name: 'X', mrp: 10, gstType: 'include', gstRate: '5%', quantity: 5 };
  for (const [settings, state, want, absent] of cases) {
    const { Bill } = shop(settings);
    Bill.add(p);
    Object.assign(Bill.state, state);
    const inv = plain(Bill.invoice());
    for (const [k, v] of Object.entries(want)) assert.deepEqual(inv[k], v, `${JSON.stringify(state)} ${k}`);
    for (const k of absent) assert.ok(!(k in inv), `${JSON.stringify(state)} files ${k}`);
  }
});

test('an old balance is filed only for a customer named on the bill', () => {
  const previous = { previousBalance: 250, previousPaid: 100.004 };
  const cases = [
    [{}, {}],
    [{ customerName: '  ' }, {}],
    [{ customerName: 'Asha' }, { previousBalance: 250, previousPaid: 100 }],
    [{ customerPhone: '9822012345' }, { previousBalance: 250, previousPaid: 100 }],
  ];
  for (const [state, want] of cases) {
    const { Bill } = shop();
    Bill.add({ _id: 'x', name: 'X', mrp: 10, quantity: 5 });
    Object.assign(Bill.state, state);
    const inv = plain(Bill.invoice({ previous }));
    assert.deepEqual({ previousBalance: inv.previousBalance, previousPaid: inv.previousPaid },
      { previousBalance: want.previousBalance, previousPaid: want.previousPaid }, JSON.stringify(state));
  }
});

test('the number: a preview is not sent back, a typed one is, a correction always sends its own', () => {
  const { Bill } = shop();
  const s = Bill.state;
  Object.assign(s, { billNo: 'INV-0042', billNoShown: 'INV-0042' });
  assert.ok(!('invoiceId' in Bill.invoice()));
  s.billNo = ' INV-0040 ';
  assert.equal(Bill.invoice().invoiceId, 'INV-0040');
  // The client reference is made once and kept by every retry; it follows ph-<time>-<6>.
  const ref = s.clientRef;
  assert.match(ref, /^ph-[0-9a-z]+-[0-9a-z]{6}$/);
  assert.ok(Math.abs(parseInt(ref.split('-')[1], 36) - Date.now()) < 60000);
  assert.equal(Bill.invoice().clientRef, ref);
  Bill.clear();
  assert.equal(Bill.state.clientRef, '');
  Object.assign(Bill.state, { editing: 'srv-1', billNo: 'INV-7', billNoShown: 'INV-7' });
  const corr = Bill.invoice();
  assert.equal(corr.invoiceId, 'INV-7');
  assert.ok(!('clientRef' in corr));
  assert.deepEqual(plain(corr.charges), []);
  assert.equal(corr.doctorCommission, null);
});

test('the stamped moment: today keeps its time, a back-dated bill is noon, a correction keeps its own', () => {
  const { Bill } = shop();
  const now = new Date(2026, 2, 17, 15, 20);            // 17 March 2026, 15:20 India time
  assert.equal(Bill.dateFor('', now), now.toISOString());
  assert.equal(Bill.dateFor('2026-03-17', now), now.toISOString());
  assert.equal(Bill.dateFor('2026-03-10', now), '2026-03-10T06:30:00.000Z');
  Bill.state.wasDate = '2026-03-10T03:45:00.000Z';       // 09:15 India time
  assert.equal(Bill.dateFor('2026-03-10', now), '2026-03-10T03:45:00.000Z');
  assert.equal(Bill.dateFor('2026-03-11', now), '2026-03-11T06:30:00.000Z');
});

test('a doctor commission is filed when the commission model gives one, and never breaks the bill', () => {
  const calls = [];
  const DocComm = {
    forBill(rec) {
      calls.push(rec);
      if (rec.doctorName === 'Dr Broken') throw new Error('no cards');
      return { doctorId: 'd1', name: 'Dr Sen', pct: 5, basis: 'taxable', base: 95.24, amount: 4.76, left: 0 };
    },
  };
  const { Bill } = shop({}, { DocComm });
  Bill.add({ _id: 'x', name: 'X', mrp: 100, gstType: 'include', gstRate: '5%', quantity: 5 });
  assert.ok(!('doctorCommission' in Bill.invoice()));
  assert.equal(calls.length, 0);
  Object.assign(Bill.state, { doctor: 'Dr Sen', discount: 10 });
  assert.deepEqual(plain(Bill.invoice().doctorCommission),
    { doctorId: 'd1', name: 'Dr Sen', pct: 5, basis: 'taxable', base: 95.24, amount: 4.76 });
  assert.equal(calls.at(-1).discount, 10);
  assert.equal(calls.at(-1).filed[0].total, 100);
  Bill.state.doctor = 'Dr Broken';
  assert.equal(Bill.doctorCommission(), null);
  assert.ok(!('doctorCommission' in Bill.invoice()));
});

// What a correction does not read back (left for the next save to type again).
const NOT_READ_BACK = ['clientRef', 'transporter', 'lrNo', 'vehicle', 'cases', 'ewayBillNo', 'loyaltyPointsRedeemed',
  'previousBalance', 'previousPaid'];

test('a filed bill read back files the same bill again', () => {
  for (const r of RECIPES) {
    const original = filed(r.name).invoice;
    const page = shop(r.settings);
    const { Bill } = page;
    const saved = { ...original, _id: 'srv-' + r.name, invoiceNumber: 'INV-' + r.name };
    Bill.load(saved, meds());
    const s = Bill.state;
    assert.equal(s.editing, 'srv-' + r.name);
    assert.equal(s.billNo, 'INV-' + r.name);
    assert.equal(s.billDate, '2026-03-10');
    assert.deepEqual(plain(s.was), original.items);
    assert.ok(s.lines.every((l) => l.priceSet && l._product), r.name);
    assert.deepEqual(Bill.oversold().length, 0, `${r.name}: nothing is oversold the moment it opens`);

    // Nothing is re-priced by a switch of trade on a bill opened for correction.
    Bill.syncMode();
    Bill.setPriceType('mrp');
    Bill.setPriceType('');
    const again = plain(Bill.invoice());
    const want = { ...original, invoiceId: 'INV-' + r.name };
    for (const k of NOT_READ_BACK) delete want[k];
    if (!want.charges) want.charges = [];
    want.doctorCommission = null;
    if (r.name === 'charges') {
      // The points come back inside the rupee discount: the same money, without the points named.
      assert.equal(s.discount, 50);
      assert.equal(s.pointsUsed, 0);
    }
    assert.deepEqual(again, want, r.name);
  }
});

test('reading back: payment, accounts, stock allowance, free goods and lost medicines', () => {
  const { Bill } = shop();
  const m = meds();
  const mox = med(m, 'med-mox');
  const dolo = med(m, 'med-dolo');
  dolo.extra.batches[1].stock = 1.6;
  const inv = {
    _id: 'srv-9', invoiceNumber: 'INV-9', date: '2026-03-10T06:30:00.000Z', paymentMethod: 'split',
    splitPayments: [{ method: 'cash', amount: 300, account: 'acct-till' }, { method: 'upi', amount: 200, account: 'acct-hdfc' }],
    gstMode: 'NONE', b2b: false, billType: 'wholesale', discount: 12.345,
    items: [
      { productId: 'med-dolo', productName: 'Dolo 650', price: 2.13, qty: 6, total: 12.78, loose: true, looseUnit: 'Tab',
        packQty: 0.4, unitsPerPack: 15, batchNumber: 'DL2311', expiryDate: '03/29', gstType: 'na', gstRate: '' },
      { productId: 'med-mox', productName: 'Mox 500', price: 120, qty: 10, freeQty: 2, total: 1200, batchNumber: 'MX88',
        unit: 'Strip', gstType: 'include', gstRate: '5%', rateType: 'mrp' },
      { productId: 'med-mox', productName: 'Mox 500', price: 120, qty: 10, freeQty: 1, total: 1200, batchNumber: 'MX88' },
      { productId: 'gone', productName: 'Old stock', price: 10, qty: 1, total: 10, freeQty: 1 },
      { productId: 'med-bena', productName: 'Benadryl', price: 135, qty: 2, total: -270, returned: true, batchNumber: 'BN12' },
    ],
  };
  Bill.load(inv, m);
  const s = Bill.state;
  assert.deepEqual(plain(s.split), { cash: '300', upi: '200', upiTyped: true });
  assert.deepEqual(plain(s.into), { cash: 'acct-till', upi: 'acct-hdfc', card: '' });
  assert.deepEqual([s.payMethod, s.noGst, s.gstExtra, s.mode, s.discount, s.editingNo], ['split', true, false, 'wholesale', 12.35, 'INV-9']);
  const [cut, typedFree, schemeFree, gone, back] = s.lines;
  assert.deepEqual([back.back, back._stock, back.qty], [true, 8, 2]);   // a return took nothing off the shelf
  assert.ok(Math.abs(cut._stock - 2) < 1e-9);              // 1.6 on the shelf + the 0.4 this bill took
  assert.equal(cut.unit, 'Tab');
  assert.equal(typedFree._stock, 60 + 12);
  assert.deepEqual([typedFree.freeSet, schemeFree.freeSet, typedFree.typeSet, schemeFree.unit], [true, false, true, 'Pcs']);
  Bill.setQty(typedFree, 20);
  Bill.setQty(schemeFree, 20);
  assert.deepEqual([typedFree.freeQty, schemeFree.freeQty], [2, 2]);
  assert.deepEqual([gone._product, gone._stock, gone.mrp, gone._retail, gone.gstType, gone.gstRate], [null, 2, null, 10, 'na', null]);
  assert.ok(mox);

  // A bill filed without GST, turned back to GST, takes each medicine's slab again at the same price.
  Bill.setGstMode('');
  assert.deepEqual(s.lines.slice(0, 2).map((l) => [l.gstRate, l.gstType, l.price]), [['5%', 'include', 2.13], ['5%', 'include', 120]]);

  // Where the cash went, on a credit bill part paid at the counter.
  Bill.load({ _id: 'srv-10', paymentMethod: 'credit', creditPayments: [
    { amount: 50, method: 'cash', remarks: 'Advance set against this bill', account: 'acct-old' },
    { amount: 100, method: 'cash', remarks: 'Paid at billing', account: 'acct-till' }], items: [] }, m);
  assert.equal(Bill.state.into.cash, 'acct-till');
  assert.equal(Bill.state.payMethod, 'credit');
});

test('tabs: open, switch, close, and nothing moves while a save runs', () => {
  const { Bill } = shop();
  const p = { _id: 'x', name: 'X', mrp: 10, gstType: 'include', gstRate: '5%', quantity: 50 };
  Bill.state.customerName = 'First';
  Bill.add(p, { qty: 3 });
  Bill.openTab();
  Bill.state.customerPhone = ' 98220 ';
  Bill.openTab();
  Object.assign(Bill.state, { editing: 'srv-3', editingNo: '' });
  assert.deepEqual(plain(Bill.tabList()), [
    { i: 0, on: false, who: 'First', lines: 1, total: 30, editing: '' },
    { i: 1, on: false, who: '98220', lines: 0, total: 0, editing: '' },
    { i: 2, on: true, who: '', lines: 0, total: 0, editing: 'a saved bill' },
  ]);
  assert.deepEqual([Bill.hasWork(), Bill.tabEditing('srv-3'), Bill.tabEditing('srv-4')], [true, 2, -1]);

  // Closing tab 0 while tab 2 of 3 is in front brings the old tab 2 to the front, as tab 1.
  assert.ok(Bill.closeTab(0));
  assert.deepEqual([Bill.activeTab(), Bill.state.editing], [1, 'srv-3']);
  assert.equal(Bill.switchTab(5), null);
  assert.equal(Bill.switchTab(0.5), null);

  // A number that was only a preview is dropped when the tab comes back to the front; a typed one stays.
  Object.assign(Bill.state, { editing: '', billNo: 'INV-0042', billNoShown: 'INV-0042' });
  Bill.switchTab(0);
  Object.assign(Bill.state, { billNo: 'INV-0050', billNoShown: 'INV-0042' });
  Bill.switchTab(1);
  assert.deepEqual([Bill.state.billNo, Bill.state.billNoShown], ['', '']);
  Bill.switchTab(0);
  assert.equal(Bill.state.billNo, 'INV-0050');

  Bill.state.saving = true;
  assert.deepEqual([Bill.openTab(), Bill.switchTab(1), Bill.closeTab(1)], [null, null, null]);
  Bill.state.saving = false;

  // The last tab is cleared, not closed; staff and the discount's kind stay with the tab.
  Bill.closeTab(1);
  Object.assign(Bill.state, { staffName: 'Ravi', discountIsPercent: true, discount: 5 });
  Bill.closeTab(0);
  assert.equal(Bill.tabList().length, 1);
  assert.deepEqual([Bill.state.lines.length, Bill.state.staffName, Bill.state.discountIsPercent, Bill.state.discount],
    [0, 'Ravi', true, 0]);
});

test('a cleared bill takes the shop defaults', () => {
  const cases = [
    [{}, { payMethod: 'cash', noGst: false, charges: [] }],
    [{ cashDefault: false, gstScheme: 'unregistered' }, { payMethod: '', noGst: true, charges: [] }],
    [{ chargesOn: true, billCharges: 'Delivery 30' }, { charges: [{ name: 'Delivery', amount: '', usual: 30 }] }],
  ];
  for (const [settings, want] of cases) {
    const Series = { lastChosen: () => 'S-2' };
    const { Bill } = shop(settings, { Series });
    Object.assign(Bill.state, { customerName: 'X', rateRule: { kind: 'mrp', pct: 0 }, noGst: !want.noGst, gstExtra: true, mode: 'wholesale' });
    Bill.clear();
    const s = plain(Bill.state);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(s[k], v, `${JSON.stringify(settings)} ${k}`);
    assert.deepEqual([s.customerName, s.rateRule, s.gstExtra, s.mode, s.series, s.pricedAs], ['', null, false, '', 'S-2', 'retail']);
  }
});

test('charges: the usual list read from text or a list, added, renamed, kept', () => {
  const lists = [
    ['Delivery 30, Packing 10', [['Delivery', 30], ['Packing', 10]]],
    ['Delivery: ₹30;Gift wrap\n\n, 45 ,Late fee = 12.5', [['Delivery', 30], ['Gift wrap', 0], ['Late fee', 12.5]]],
    [[{ name: ' Cold pack ', amount: '-4' }, { name: '', amount: 9 }, { name: 'x'.repeat(50), amount: 2 }],
      [['Cold pack', 0], ['x'.repeat(40), 2]]],
  ];
  for (const [billCharges, want] of lists) {
    const { Bill } = shop({ billCharges });
    assert.deepEqual(plain(Bill.chargeList()).map((c) => [c.name, c.amount]), want, JSON.stringify(billCharges));
  }

  const { Bill } = shop({ chargesOn: true, billCharges: 'Delivery 30' }, { setTimeout: () => 0, clearTimeout: () => {} });
  assert.equal(Bill.addCharge('   '), null);
  const d = Bill.addCharge('delivery', '1,200');
  assert.equal(Bill.state.charges.length, 1);
  assert.deepEqual(plain(d), { name: 'Delivery', amount: '1200', usual: 30 });
  Bill.addCharge('Packing');
  Bill.renameCharge(1, '');
  Bill.renameCharge(1, 'Packing box');
  Bill.setCharge(1, ' 7 ');
  Bill.dropCharge(0);
  Bill.dropCharge(9);
  assert.deepEqual(plain(Bill.state.charges), [{ name: 'Packing box', amount: '7', usual: 0 }]);

  assert.equal(Bill.keepUsual('Packing', 10.5), 'Delivery 30, Packing 10.5');
  assert.equal(Bill.keepUsual('delivery', 0, false), 'Packing 10.5');
  assert.deepEqual(plain(Bill.usualCharges()), [{ name: 'Packing', amount: '', usual: 10.5 }]);
});

test('a sale crosses a state line by the buyer\'s state, else its GSTIN, else the shop\'s setting', () => {
  const trade = { bizType: 'wholesale' };
  const cases = [
    [{}, {}, false],
    [{ interState: true }, {}, true],
    [trade, { buyerGstin: '29AAFCS5678K1Z2' }, true],
    [trade, { buyerGstin: '29AAFCS5678K1Z2', buyerState: '27' }, false],
    [trade, { buyerGstin: '27AAFCS5678K1Z2', buyerState: '29' }, true],
    [trade, { buyerState: '29' }, false],
    [{ bizType: 'both' }, { mode: 'wholesale', buyerGstin: '29AAFCS5678K1Z2' }, true],
    // Nothing of the buyer's state is filed on a retail bill, so it cannot decide.
    [{}, { buyerState: '29' }, false],
    [{}, { buyerGstin: '29AAFCS5678K1Z2' }, false],
    [{ bizType: 'both' }, { mode: 'retail', buyerGstin: '29AAFCS5678K1Z2', buyerState: '29' }, false],
    [trade, { buyerGstin: '29AAFCS5678K1Z2', buyerState: '2' }, false],
    [{ stateCode: '', gstin: '', bizType: 'wholesale' }, { buyerGstin: '29AAFCS5678K1Z2' }, false],
    [{ stateCode: '', gstin: '', interState: true, bizType: 'wholesale' }, { buyerGstin: '29AAFCS5678K1Z2' }, true],
  ];
  for (const [settings, state, want] of cases) {
    const { Bill } = shop(settings);
    Object.assign(Bill.state, state);
    assert.equal(Bill.interState(), want, JSON.stringify([settings, state]));
    assert.equal(Bill.invoice().interState, want);
  }
});

test('Bill.once: the tax position and the shop\'s state read once for all the work inside it, a settings change inside it still seen', () => {
  const { Bill, Settings } = shop({ bizType: 'wholesale' });
  must(Bill.add(med(meds(), 'med-dolo'), { qty: 2 }));
  Object.assign(Bill.state, { buyerGstin: '29AAFCS5678K1Z2' });
  const asked = { tax: 0, shop: 0 };
  for (const k of Object.keys(asked)) {
    const real = Settings[k];
    Settings[k] = (...a) => { asked[k] += 1; return real(...a); };
  }
  const taxed = () => { const t = Bill.totals(); return [t.tax > 0, t.igst > 0]; };
  const seen = Bill.once(() => {
    const out = [taxed(), taxed(), Bill.once(taxed)];
    const reads = { ...asked };
    // Each change lands on the very next figure worked out, not the one read before it.
    Settings.set('stateCode', '29');
    out.push(taxed());
    Settings.set('gstScheme', 'composition');
    out.push(taxed());
    return { out, reads };
  });
  assert.deepEqual(plain(seen.reads), { tax: 1, shop: 1 });
  assert.deepEqual(plain(seen.out), [[true, true], [true, true], [true, true], [true, false], [false, false]]);
  // Outside it every call reads afresh.
  Settings.set('gstScheme', 'regular');
  const before = { ...asked };
  assert.deepEqual(plain([taxed(), taxed()]), [[true, false], [true, false]]);
  assert.deepEqual({ tax: asked.tax - before.tax, shop: asked.shop - before.shop }, { tax: 2, shop: 2 });
});

test('prescriptions: which lines need the doctor, and which go in the H1 register', () => {
  const { Bill } = shop();
  const p = (id, schedule) => ({ _id: id, name: id, mrp: 10, quantity: 5, extra: { schedule } });
  for (const [id, sch] of [['a', 'H'], ['b', 'h1'], ['c', 'X'], ['d', 'G'], ['e', ''], ['f', 'H1']]) Bill.add(p(id, sch));
  assert.deepEqual(plain(Bill.rxLines().map((l) => l.productId)), ['a', 'b', 'c', 'f'], 'h1 in small letters asks for the doctor too');
  assert.deepEqual(plain(Bill.h1Lines().map((l) => l.productId)), ['b', 'c', 'f']);
});
