'use strict';
// Reading pasted or saved sheet text into rows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { Bulk } = load(['money.js', 'dates.js', 'bulk.js']);

test('parseCsv: separators, quotes, line breaks and blank rows', () => {
  const cases = [
    ['comma', 'a,b\n1,2\n', [['a', 'b'], ['1', '2']]],
    ['semicolon beats one comma', 'a;b;c,d\n1;2;3', [['a', 'b', 'c,d'], ['1', '2', '3']]],
    ['tabs from a spreadsheet paste', 'Name\tMRP\r\nDolo\t30\r\n', [['Name', 'MRP'], ['Dolo', '30']]],
    ['a tie goes to the comma', 'a,b;c\n', [['a', 'b;c']]],
    ['no separator at all', 'one\ntwo', [['one'], ['two']]],
    ['a quoted comma and line break stay in one cell', 'n,addr\n"Shah, R","12 MG Rd\r\nPune"\n', [['n', 'addr'], ['Shah, R', '12 MG Rd\r\nPune']]],
    ['two quotes are one', '"say ""hi""",x', [['say "hi"', 'x']]],
    ['blank rows are dropped', 'a,b\n,\n \n1,2', [['a', 'b'], ['1', '2']]],
    ['a last cell with no line end is kept', 'a,b\n1,', [['a', 'b'], ['1', '']]],
    ['nothing', '', []],
  ];
  for (const [why, textIn, rows] of cases) assert.deepEqual(plain(Bulk.parseCsv(textIn)), rows, why);
});

// ---- Bringing medicines, suppliers and past bills in from a sheet

const fakeDocument = () => {
  const el = () => ({ classList: { add() {} }, setAttribute() {}, remove() {}, querySelector: () => ({}) });
  return { createElement: el, body: { appendChild() {} } };
};
const { memoryStorage } = require('../../lib/storage.js');
const page = load(['money.js', 'dates.js', 'cols.js', 'scan.js', 'schedule.js', 'bulk.js'],
  { localStorage: memoryStorage(), document: fakeDocument() });
const B = page.Bulk;
const sheetOf = (kind, head, ...rows) => { B.setKind(kind); return plain(B.understand([head, ...rows]).rows); };

test('schedule, GST and deal rules', () => {
  const schedules = [['Schedule H1', 'H1'], ['SCH H', 'H'], ['Sch. H1', 'H1'], ['NRx', 'H'], ['Rx', 'H'], ['General', ''],
    ['NA', ''], ['OTC', 'OTC'], ['X', 'X'], ['', '']];
  for (const [cell, want] of schedules) assert.equal(B.readSchedule(cell), want, cell);
  const gst = [[[0, 6, 6, 0], 12], [[0, 6, 6, 12], 12], [[5, 6, 6, 12], 5], [[0, 2.5, 2.5, 0], 5], [[0, 0, 0, 0], 0]];
  for (const [[g, c, s, i], want] of gst) assert.equal(B.wholeGst(g, c, s, i), want, `${g}/${c}/${s}/${i}`);
  assert.deepEqual(plain(B.readDeal(0, 0, '10+1 free')), { buy: 10, free: 1 });
  assert.deepEqual(plain(B.readDeal(0, 0, '10 + 1.5')), { buy: 10, free: 1.5 });
  assert.deepEqual(plain(B.readDeal(12, 2, '10+1')), { buy: 12, free: 2 }, 'the two columns win');
  assert.equal(B.readDeal(0, 2, ''), null, 'a free with no buy is no deal');
});

test('medicine rows: price, expiry, figures with words, and what they match on file', () => {
  B.setKind('medicine');
  const head = ['Item Name', 'Code', 'MRP', 'Rate', 'GST %', 'Stock', 'Expiry', 'Batch'];
  const rows = sheetOf('medicine', head,
    ['Dolo', '', '30', '0', '', '', '', ''],
    ['Nothing', '', '', '', '', '', '', ''],
    ['Stocked', '', '10', '', '', '40', 'soon-ish', ''],
    ['Blank expiry', '', '10', '', '', '40', '', ''],
    ['Worded', '', '₹1,234.50', '', '12%', '10 strips', '06/27', 'B1'],
    ['', '', '10', '', '', '', '', '']);
  assert.deepEqual(rows.map((r) => [r.sellingPrice, r.mrp, r.problem]),
    [[30, 30, ''], [0, 0, 'no price'], [10, 10, ''], [10, 10, 'stock but no expiry'], [1234.5, 1234.5, ''], [10, 10, 'no name']]);
  assert.equal(rows[2].expiryDate, 'soon-ish', 'an unreadable expiry is kept as written');
  assert.deepEqual([rows[4].gstRate, rows[4].stock, rows[4].expiryDate], [12, 10, '2027-06']);
});

test('a code finds its medicine before the name; a re-import replaces a batch\'s stock and keeps what the sheet leaves out', () => {
  const onFile = [
    { _id: 'a', name: 'Dolo 650 Tablet', sku: 'dol-650', sellingPrice: 31, purchasePrice: 20, mrp: 33, gstRate: '12%', gstType: 'include', unit: 'Bottle',
      category: 'Fever', quantity: 55, extra: { rack: 'R-1', salt: 'Paracetamol', note: 'kept', batches: [{ batchNo: 'B-1', stock: 50, qty: 50 }, { batchNo: 'B2', stock: 5 }] } },
    { _id: 'b', name: 'Crocin', sellingPrice: 20, extra: {} },
  ];
  B.setup({ medicines: onFile });
  const rows = sheetOf('medicine', ['Name', 'Code', 'Stock', 'Batch', 'Expiry'], ['DOLO Six Fifty', 'DOL650', '40', 'b1', '06/27'], ['crocin', '', '', '', ''], ['Newone', '', '3', '', '01/28']);
  assert.deepEqual(rows.map((r) => r.existing && r.existing._id), ['a', 'b', null]);
  assert.deepEqual(rows.map((r) => r.problem), ['', '', 'no price'], 'a medicine on file keeps its price; a new one has none');
  const body = plain(B.bodyOf(B.file.rows[0]));
  assert.deepEqual(body.extra.batches, [{ batchNo: 'b1', stock: 40, qty: 40, expiryDate: '2027-06', mrp: 33, cost: 20 }, { batchNo: 'B2', stock: 5 }]);
  assert.deepEqual([body.quantity, body.sellingPrice, body.gstRate, body.gstType, body.unit, body.category, body.extra.rack, body.extra.note],
    [45, 31, '12%', 'include', 'Bottle', 'Fever', 'R-1', 'kept']);
  // Applied to the copy read just before the write: a sale of the other batch meanwhile stays.
  const fresh = JSON.parse(JSON.stringify(onFile[0]));
  fresh.extra.batches[1].stock = 2;
  assert.equal(B.bodyOf(B.file.rows[0], fresh).quantity, 42);
  // Off a supplier's bill, the cost kept from file is not turned again.
  B.bill = Object.assign(B.blankBill(), { supplier: 'Shah Pharma', gstOnTop: true });
  assert.equal(B.bodyOf(B.file.rows[0]).purchasePrice, 20);
  B.bill = B.blankBill();
  B.setup({ medicines: [] });
});

test('every kind reads a figure as Indian sheets write it, and a cell it cannot read refuses its row by name', () => {
  page.Suppliers = undefined;
  const meds = sheetOf('medicine', ['Name', 'MRP', 'Rate', 'Stock', 'Expiry'],
    ['Dolo', 'Rs. 90', '', '', ''], ['Pan 40', 'Rs. 99.00', 'Rs 95', '1,234', '06/28'], ['Azee', '₹ 85.00', '90/-', '', ''],
    ['Crocin', 'Rs. 9O', '', '', ''], ['Shelcal', '30', '', 'ten', '06/28']);
  assert.deepEqual(meds.map((r) => [r.mrp, r.sellingPrice, r.stock, r.problem]), [
    [90, 90, 0, ''], [99, 95, 1234, ''], [85, 90, 0, ''],
    [0, 0, 0, 'MRP "Rs. 9O" cannot be read as a figure'], [30, 30, 0, 'Stock "ten" cannot be read as a figure']]);
  // Typed right in the review, the row is read again.
  const crocin = B.file.rows[3];
  crocin.unread = {};
  crocin.mrp = page.Money.sheetFigure('Rs. 30');
  assert.deepEqual([B.recheck(crocin).problem, crocin.sellingPrice], ['', 30]);

  const sup = sheetOf('supplier', ['Supplier', 'Opening due'], ['Mehta', 'Rs. 5,000'], ['Shah', 'INR 1,23,456.50'], ['Gupta', 'five thousand']);
  assert.deepEqual(sup.map((r) => [r.due, r.problem]), [[5000, ''], [123456.5, ''], [0, 'Opening due "five thousand" cannot be read as a figure']]);
  const sale = sheetOf('sale', ['Bill No', 'Item', 'Qty', 'Rate', 'Paid'], ['S1', 'Dolo', '2', 'Rs. 30.80', 'Rs. 61.60'], ['S2', 'Pan', '1', '3O', '']);
  assert.deepEqual(sale.map((r) => [r.rate, r.amount, r.paid, r.problem]), [[30.8, 61.6, 61.6, ''], [0, 0, 0, 'Rate "3O" cannot be read as a figure']]);
});

test('a row with no batch number replaces the stock of the unnumbered batch on file, a stated 0 included', () => {
  const onFile = [{ _id: 'a', name: 'Dolo', sellingPrice: 30, quantity: 15,
    extra: { batches: [{ batchNo: '', stock: 10, qty: 10 }, { batchNo: 'B7', stock: 5 }] } }];
  B.setup({ medicines: onFile });
  const cases = [['5', [5, 5], 10], ['0', [0, 5], 5], ['', [10, 5], 15]];
  for (const [stock, counts, quantity] of cases) {
    sheetOf('medicine', ['Name', 'Stock', 'Expiry'], ['Dolo', stock, '06/28']);
    const body = plain(B.bodyOf(B.file.rows[0]));
    assert.deepEqual([body.extra.batches.map((b) => b.stock), body.quantity], [counts, quantity], `the sheet says "${stock}"`);
  }
  sheetOf('medicine', ['Name', 'Stock', 'Expiry'], ['Dolo', '5', '06/28']);
  const once = B.bodyOf(B.file.rows[0]);
  const twice = plain(B.bodyOf(B.file.rows[0], Object.assign({}, onFile[0], { extra: once.extra })));
  assert.equal(twice.quantity, 10, 'the same sheet again leaves the same count');
  B.setup({ medicines: [] });
});

test('a new medicine\'s record: deal, discount, schedule from the salt, GST type', () => {
  const [r] = sheetOf('medicine', ['Name', 'Rate', 'Salt', 'Discount Rs', 'Deal', 'CGST', 'SGST', 'Per pack', 'Reorder'],
    ['Alprax 0.25', '40', 'Alprazolam', '2', '10+1 free', '6', '6', '10', '0']);
  const body = plain(B.bodyOf(B.file.rows[0]));
  assert.equal(r.gstRate, 12);
  assert.deepEqual([body.gstRate, body.gstType, body.category, body.minStock, body.quantity], ['12%', 'include', 'Health', null, 0]);
  assert.deepEqual([body.extra.defaultDiscount, body.extra.scheme, body.extra.unitsPerPack, body.extra.looseUnit, body.extra.batches],
    [5, { buy: 10, free: 1, till: '' }, 10, 'Tab', []]);
  assert.equal(body.extra.schedule, B.scheduleFromSalt('Alprazolam'));
  assert.equal(B.scheduleFromSalt('Azithromycin'), '', 'Schedule H is never filled in from the salt');
});

test('supplier and sale rows', () => {
  page.Suppliers = undefined;
  const sup = sheetOf('supplier', ['Supplier', 'Mobile', 'GSTIN', 'Opening'], ['Shah', '+91 98123 45678', '27abc', '18,500'], ['', '09812345678', '', '']);
  assert.deepEqual(sup.map((r) => [r.phone, r.gstin, r.due, r.problem]), [['9812345678', '27ABC', 18500, ''], ['9812345678', '', 0, 'no name']]);
  const sale = sheetOf('sale', ['Bill No', 'Date', 'Customer', 'Phone', 'Item', 'Qty', 'Rate', 'Amount', 'Mode', 'GST'],
    ['S1', '31/04/2026', '', '919876543210', 'Dolo', '2', '', '61.60', 'UPI', '12%'],
    ['S1', '', 'Ravi', '', 'Crocin', '', '25', '', '', ''],
    ['S2', '', '', '', 'Pan 40', '1', '', '', '', ''],
    ['', '01/04/2026', '', '', 'X', '1', '5', '', '', '']);
  assert.deepEqual(sale.map((r) => [r.qty, r.rate, r.amount, r.payMethod, r.problem]), [
    [2, 30.8, 61.6, 'upi', 'date "31/04/2026" cannot be read'], [1, 25, 25, 'cash', ''], [1, 0, 0, 'cash', 'no amount'], [1, 5, 5, 'cash', 'no bill number']]);
  assert.deepEqual([sale[0].phone, sale[0].gstRate], ['9876543210', 12]);
  const edited = B.file.rows[0];
  edited.dateText = '30/04/2026';
  assert.equal(B.recheck(edited).problem, '', 'a corrected date clears its problem');
  const bills = plain(B.group(B.file.rows.slice(0, 2)));
  assert.deepEqual(bills.map((b) => [b.billNo, b.date, b.customer, b.phone, b.items.length]), [['S1', '2026-04-30', 'Ravi', '9876543210', 2]]);
});

test('bill totals: one bill files the same figures whether its Cost column is basic or landed; the discount comes off the whole', () => {
  const ten = (cost, gstRate) => ({ purchasePrice: cost, stock: 10, gstRate });
  const bill = (goods, tax, discount, paid) => ({ goods, discount, tax, payable: goods + tax - discount, paid, due: goods + tax - discount - paid });
  const cases = [
    ['₹20 with 12% on top', [ten(20, 12)], { gstOnTop: true }, bill(200, 24, 0, 0)],
    ['₹22.40 landed, its 12% inside', [ten(22.4, 12)], {}, bill(200, 24, 0, 0)],
    ['₹24 off the whole; paid past the bill is capped', [ten(20, 12)], { gstOnTop: true, discount: 24, paid: 500 }, bill(200, 24, 24, 200)],
    ['each row at its own rate', [ten(100, 5), ten(93, 12)], { gstOnTop: true, paid: 1000 }, bill(1930, 50 + 111.6, 0, 1000)],
    ['no rate, no tax', [ten(10, 0)], {}, bill(100, 0, 0, 0)],
    ['a discount past the bill leaves nothing payable', [ten(20, 12)], { gstOnTop: true, discount: 5000 }, bill(200, 24, 224, 0)],
  ];
  for (const [why, rows, panel, want] of cases) assert.deepEqual(plain(B.billTotals(rows, panel)), want, why);
  assert.equal(B.untaxed([{ purchasePrice: 1, stock: 1 }, { purchasePrice: 1, stock: 0 }, { purchasePrice: 1, stock: 1, gstRate: 5 }]), 1);
});

test('failures are grouped by reason', () => {
  const names = Array.from({ length: 8 }, (_, i) => `M${i}: no price`);
  assert.deepEqual(plain(B.whyList(['Line 4 · Dolo: Request failed (500)', ...names, 'Could not import', 'A: one'])), [
    'Line 4 · Dolo: Request failed (500)', 'no price — 8: M0, M1, M2, M3, M4, M5 and 2 more', 'Could not import', 'A: one']);
});

test('each sample sheet reads back with every column matched, "Paid by" included', () => {
  for (const k of ['medicine', 'supplier', 'sale']) {
    B.setKind(k);
    const rows = B.parseCsv(B.sampleText().replace(/^\ufeff/, ''));
    const { map, rows: read } = B.understand(rows);
    assert.deepEqual(plain(Object.keys(map).sort()), plain(B.COLUMNS.map((c) => c[0]).sort()), k);
    assert.ok(read.length >= 2 && read.every((r) => !r.problem), k);
  }
  B.setKind('medicine');
});
