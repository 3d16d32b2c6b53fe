'use strict';
// Reading a distributor's bill: names matched to the shelf, units and deals
// read off a row, new medicines' defaults, and a supplier's sheet read by its
// columns or cut into parts for the service's reader.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

// Just enough of a page for the waiting layer, which only shows and hides.
const fakeDocument = () => {
  const el = () => ({ classList: { add() {} }, setAttribute() {}, remove() {}, querySelector: () => ({}) });
  return { createElement: el, body: { appendChild() {} } };
};
function page(extra = {}) {
  return load(['money.js', 'dates.js', 'cols.js', 'scan.js'], { localStorage: memoryStorage(), document: fakeDocument(), ...extra });
}
const { Scan } = page();

const med = (name, more = {}) => ({ _id: 'm-' + name, name, unit: 'Strip', extra: {}, ...more });
const SHELF = [med('Dolo 650 Tablet'), med('Dolo 650 Syp', { unit: 'Bottle' }), med('Dolo 500'), med('Azithral 500 Tab')];

test('canon, match and near', () => {
  assert.equal(Scan.canon('DOLO 650 TAB'), 'DOLO650TAB');
  assert.equal(Scan.canon('Dolo 650 Tablets'), 'DOLO650TAB');
  assert.equal(Scan.bare('DOLO 650 TAB'), 'DOLO650');
  assert.equal(Scan.match(SHELF, 'DOLO 650 TAB'), SHELF[0], 'taken without asking');
  assert.equal(Scan.match(SHELF, 'Dolo 650'), null);
  assert.equal(Scan.match(SHELF, ''), null);
  assert.equal(Scan.match([med('Pan 40 Tab'), med('PAN-40 TABLETS', { _id: 'other' })], 'Pan 40 Tab'), null, 'two equal names: asked');
  const scored = (name) => Scan.near(SHELF, name).map((s) => [s.p.name, s.score]);
  assert.deepEqual(plain(scored('Dolo 650')), [['Dolo 650 Syp', 100], ['Dolo 650 Tablet', 100], ['Dolo 500', 60]]);
  assert.deepEqual(plain(scored('Dolo 650 Tab')), [['Dolo 650 Tablet', 100], ['Dolo 650 Syp', 95], ['Dolo 500', 60]]);
  assert.deepEqual(plain(scored('Azithral')), [['Azithral 500 Tab', 80]]);
  assert.deepEqual(plain(scored('AB Tab')), [], 'a two-letter bare name gets no suggestions');
  assert.equal(Scan.near(Array.from({ length: 9 }, (_, i) => med('Dolo ' + i)), 'Dolo').length, 5);
});

test('remembered links: by canonical name, never to a medicine gone', () => {
  const p = page();
  p.Scan.remember('Dolo-650 tabs', SHELF[0]);
  assert.equal(p.Scan.remembered(SHELF, 'DOLO 650 TABLET'), SHELF[0]);
  assert.equal(p.Scan.remembered(SHELF.slice(1), 'DOLO 650 TABLET'), null);
  p.Scan.forget('dolo 650 tab');
  assert.equal(p.Scan.remembered(SHELF, 'DOLO 650 TABLET'), null);
  const broken = page({ localStorage: { getItem: () => '{not json', setItem: () => { throw new Error('full'); } } });
  broken.Scan.remember('Dolo', SHELF[0]);
  assert.equal(broken.Scan.remembered(SHELF, 'Dolo'), null);
});

test('scheme and discount per cent', () => {
  for (const [item, scheme, disc] of [
    [{ schemePct: 10, schemeAmt: 2, costPrice: 20 }, 20, 0],
    [{ schemePct: 50, schemeAmt: 5, costPrice: 20 }, 60, 0],
    [{ disc: 70 }, 0, 60],
    [{ discAmt: 50, qty: 10, costPrice: 100 }, 0, 5],
    [{ discAmt: 700, qty: 10, costPrice: 100 }, 0, 0],
    [{ discAmt: 4, qty: 10, costPrice: 100 }, 0, 0],
    [{ discAmt: 45, qty: 10, costPrice: 100, schemePct: 10 }, 10, 5],
  ]) {
    assert.equal(Scan.schemePct(item), scheme, JSON.stringify(item));
    assert.equal(Scan.discPct(item), disc, JSON.stringify(item));
  }
});

test('units: pack counts, first units, names and the loose rule', () => {
  for (const [pack, n] of [['1x15', 15], ['10 TAB', 10], ["15's", 15], ['100 ML', 0], ['1x1', 0], ['10x2000', 0], ['10 x 10', 10],
    ['500 mg 10 tabs', 10], ['', 0]]) assert.equal(Scan.packCount(pack), n, pack);
  for (const [t, u] of [['BTL', 'Bottle'], ['Nos', 'Pcs'], ['Tab', ''], ['strips', 'Strip'], ['AMP', 'Ampoule'], ['jar', 'Jar'], ['PCS', 'Pcs']]) {
    assert.equal(Scan.primaryOf(t), u, t);
  }
  assert.equal(Scan.unitFromName('Benadryl Syrup 100ml'), 'Bottle');
  assert.equal(Scan.categoryFromName('Amoxy CAP'), 'Capsule');
  assert.equal(Scan.categoryFromName('Soframycin Cream'), 'Cream');
  assert.equal(Scan.looseFor({ name: 'X' }, 'Box'), 'Strip');
  assert.equal(Scan.looseFor({ name: 'Mox 500 Caps' }, 'Strip'), 'Cap');
  assert.equal(Scan.looseFor({ name: 'Dolo 650' }, 'Strip'), 'Tab');
});

test('units proposed and settled: facts written, guesses only carried', () => {
  const item = { name: 'Dolo 650 Tab', pack: '1x15', mfrGuess: 'Micro Labs' };
  const u = Scan.unitsFor(item, null, null);
  assert.deepEqual(plain(u), { mfr: { v: 'Micro Labs', src: 'guess' }, unit: { v: 'Strip', src: 'bill' },
    loose: { v: 'Tab', src: 'bill' }, per: { v: 15, src: 'bill' } });
  assert.deepEqual(plain(Scan.unitsOn(item, null, null, null)),
    { mfr: '', unit: 'Strip', loose: 'Tab', per: 15, over: false, mfrGuess: 'Micro Labs' });
  // The medicine on file already has its unit: only what the bill adds is settled, and the count stands on that unit.
  const onFile = med('Dolo 650 Tablet', { brand: 'Micro', extra: { unitsPerPack: 10, looseUnit: 'Tab' } });
  assert.equal(Scan.unitsOn({ name: 'Dolo 650 Tab', packGuess: 20 }, onFile, null, null), null);
  assert.deepEqual(plain(Scan.unitsOn({ name: 'Dolo', pack: '1x15' }, med('Dolo'), null, null)),
    { mfr: '', unit: '', loose: 'Tab', per: 15, over: false });
  // The review's values as typed; a unit that does not break loses its count.
  assert.deepEqual(plain(Scan.unitsOn(item, null, null, { mfr: ' Cipla ', unit: 'btl', loose: 'Tab', per: 10, over: true })),
    { mfr: 'Cipla', unit: 'Bottle', loose: '', per: 0, over: true });
  assert.equal(Scan.unitsFor({ name: 'Dolo' }, med('Dolo', { unit: 'Bottle' }), null).per.v, 0, 'a bottle has no count');
});

test('a new medicine: its defaults, its units and the list', () => {
  const body = Scan.productBody({ name: ' Mystery Balm ', costPrice: 40 });
  assert.deepEqual(plain(body), { name: 'Mystery Balm', unit: 'PCS', category: 'Other', quantity: 0, mrp: 0, purchasePrice: 40,
    sellingPrice: 40, gstRate: '5%', gstType: 'include', hsnCode: '3004', extra: { app: 'pharmacy', batches: [] } });
  const full = Scan.productBody({ name: 'Benadryl Syp', category: 'Syrup', unit: 'bottle', mrp: 120, costPrice: 80, gst: 12,
    hsn: 'HSN 3004.90', mfr: 'J&J', pack: '100 ml', salt: 'Diphenhydramine' });
  assert.deepEqual(plain([full.unit, full.category, full.sellingPrice, full.gstRate, full.hsnCode, full.brand, full.extra.pack, full.extra.salt]),
    ['Bottle', 'Syrup', 120, '12%', '300490', 'J&J', '100 ml', 'Diphenhydramine']);
  // Read as "Other": its unit settles to Pcs.
  const other = { name: 'Hand Wash', category: 'Other' };
  assert.equal(Scan.withUnits(Scan.productBody(other), Scan.unitsOn(other, null, null, null)).unit, 'Pcs');
  // Settled on a breaking unit: the count and loose unit; on one that does not break, neither.
  const strip = Scan.withUnits(Scan.productBody({ name: 'Mox Caps' }), { unit: 'Strip', per: 10, loose: '' });
  assert.deepEqual(plain([strip.unit, strip.extra.unitsPerPack, strip.extra.looseUnit]), ['Strip', 10, 'Cap']);
  const tube = Scan.withUnits(Scan.productBody({ name: 'X', unitsPerPack: 10 }), { unit: 'Tube' });
  assert.equal(tube.extra.unitsPerPack, undefined);
  // The list fills gaps only; what the bill printed wins.
  const filled = Scan.fillFromList(Scan.productBody({ name: 'Dolo 650', mfr: 'Micro' }),
    { brand: 'Other Co', salt: 'Paracetamol', form: 'Tablet', unitsPerPack: 15, rx: 1, mkey: 'dolo 650 tablet' });
  assert.deepEqual(plain([filled.brand, filled.extra.salt, filled.extra.form, filled.extra.unitsPerPack, filled.extra.looseUnit, filled.extra.rx]),
    ['Micro', 'Paracetamol', 'Tablet', 15, 'Tab', 1]);
});

test('a read row that does not add up: its GST no slab, or its printed amount not qty × rate within a rupee', () => {
  const dolo = { qty: 20, free: 2, costPrice: 21.5, gst: 5 };
  for (const [item, odd, why] of [
    [{ ...dolo, amount: 430 }, false, 'before GST, free goods not charged'],
    [{ ...dolo, amount: 451.5 }, false, 'with GST'],
    [{ ...dolo, amount: 452.5 }, false, 'a rupee over'],
    [{ ...dolo, amount: 428.99 }, true, 'more than a rupee short'],
    [{ ...dolo, amount: 21.5 }, true, 'the rate read as the amount'],
    [{ ...dolo }, false, 'no amount printed'],
    [{ ...dolo, gst: 32, amount: 430 }, true, 'no slab'],
    [{ ...dolo, gst: 3 }, true, 'no slab a medicine is billed at'],
    [{ ...dolo, gst: 0, amount: 430 }, false, 'exempt'],
    [{ qty: 10, costPrice: 100, disc: 10, gst: 12, amount: 1008 }, false, 'less the discount, with GST'],
    [{ qty: 10, costPrice: 100, disc: 10, gst: 12, amount: 1120 }, true, 'the discount not taken'],
    [{ qty: 10, costPrice: 100, schemePct: 5, gst: 18, amount: 950 }, false, 'less the scheme'],
    [{ ...dolo, amount: 430, batch: '08/27' }, true, 'a month in the batch column and no expiry'],
    [{ ...dolo, amount: 430, batch: '11/2027', expiry: '' }, true, 'a long month in the batch column and no expiry'],
    [{ ...dolo, amount: 430, batch: '08/27', expiry: '08/27' }, false, 'a batch printed like a month, with its expiry'],
    [{ ...dolo, amount: 430, batch: 'PN9' }, false, 'a batch and no expiry printed'],
  ]) {
    assert.equal(Scan.misread(Scan.lineFromItem(item, {}), item.amount), odd, why);
    // A medicine made from such a row does not take the figure read as its GST.
    const want = odd ? '5%' : item.gst ? item.gst + '%' : '5%';
    assert.equal(Scan.productBody({ name: 'X', ...item }).gstRate, want, why);
  }
});

test('defaultFix: only a medicine on the blind default, only a sure category', () => {
  for (const [unit, category, read, want] of [
    ['Strip', 'Health', 'Syrup', { category: 'Syrup', unit: 'Bottle' }],
    ['', '', 'Injection', { category: 'Injection', unit: 'Vial' }],
    ['Strip', 'Tablet', 'Cosmetic', { category: 'Cosmetic', unit: 'PCS' }],
    ['Strip', 'Tablet', 'Other', null],
    ['Strip', 'Health', 'Tablet', null],
    ['Bottle', 'Health', 'Syrup', null],
    ['Strip', 'Ayurvedic', 'Syrup', null],
    ['Strip', 'Health', 'Lotion', null],
  ]) assert.deepEqual(plain(Scan.defaultFix({ unit, category }, { category: read })), want, `${unit}/${category} read ${read}`);
});

test('a read row as a voucher line', () => {
  const p = med('Dolo 650 Tablet', { gstRate: '12' });
  const line = Scan.lineFromItem({ batch: ' bt44 ', expiry: 'Jun-27', qty: 0, free: 2, costPrice: 25, mrp: 40, mfr: ' Micro ' }, p);
  assert.deepEqual(plain([line.p.name, line.batchNo, line.exp, line.qty, line.free, line.rate, line.mrp, line.gstRate, line.mfr, line.ptr]),
    ['Dolo 650 Tablet', 'BT44', '06/27', 1, 2, 25, 40, '12%', 'Micro', 0]);
  assert.equal(Scan.lineFromItem({ expiry: 'soon', gst: 5 }, p).exp, '', 'an unreadable expiry is left empty, never guessed');
  assert.equal(Scan.lineFromItem({ gst: 5 }, p).gstRate, '5%');
  assert.equal(Scan.normDate('13/04/2026'), '2026-04-13');
  assert.equal(Scan.normDate('31/04/2026'), '');
});

test('resolveItems without a question: exact and remembered rows, blanks dropped, corrections carried', async () => {
  const made = [];
  const p = page({ API: { request: async (path, o) => { made.push([path, o.body.name]); return { product: { _id: 'new', ...o.body } }; } } });
  const shelf = [med('Dolo 650 Tablet', { category: 'Health', brand: 'Micro', extra: { salt: 'Paracetamol', unitsPerPack: 15 } }),
    med('Benadryl', { category: 'Health', brand: 'J&J', extra: { salt: 'Diphen' } })];
  p.Scan.remember('BENADRYL COUGH', shelf[1]);
  const got = await p.Scan.resolveItems({ supplier: ' Mehta Pharma ', billNo: ' A-17 ', date: '13/04/2026', billDiscount: -4, payable: 2507.4, items: [
    { name: 'DOLO 650 TAB', batch: 'b1', qty: 10, costPrice: 20 },
    { name: '   ', qty: 5 },
    { name: 'Benadryl Cough', category: 'Syrup', qty: 2, costPrice: 90 },
  ] }, shelf);
  assert.deepEqual(plain({ ...got, lines: got.lines.map((l) => [l.p.name, l.batchNo, l.qty, l._fix || null]) }), {
    supplier: 'Mehta Pharma', billNo: 'A-17', billDate: '2026-04-13', billDiscount: 0, payable: 2507.4, created: 0, refused: [],
    lines: [['Dolo 650 Tablet', 'B1', 10, null], ['Benadryl', '', 2, { category: 'Syrup', unit: 'Bottle' }]],
  });
  assert.deepEqual(made, [], 'nothing made, the list never asked for complete medicines');
});

test('mapColumns and linesFromSheet: a distributor export with a letterhead', () => {
  const rows = [
    ['MEHTA PHARMA DISTRIBUTORS'], ['GSTIN 27ABCDE1234F1Z5'], ['Invoice No: MP-881', '', 'Qty shown in strips'], ['Ph 98200 11111'],
    ['Item Description', 'Batch', 'Exp', 'Qty', 'Free', 'Rate', 'MRP', 'CGST %', 'SGST %', 'IGST %', 'Amount'],
    ['Dolo 650 Tab', 'b1', '06/27', '10', '10+1', '₹1,234.50', '30', '6', '6', '', '300'],
    ['Benadryl Syrup', 'b2', '2027-01-31', '5', '', '80', '120', '6', '6', '12', '400'],
    ['', 'stray'],
    ['Grand Total', '', '', '15', '', '', '', '', '', '', '700'],
    ['E&OE', ''],
  ];
  const c = Scan.mapColumns(rows);
  assert.equal(c.head, 4);
  assert.deepEqual(plain(c.map), { name: 0, batch: 1, expiry: 2, qty: 3, free: 4, rate: 5, mrp: 6, cgst: 7, sgst: 8, igst: 9, amount: 10 });
  const read = Scan.linesFromSheet(rows, [], null);
  assert.deepEqual(plain(read.items.map((i) => [i.name, i.qty, i.free, i.costPrice, i.gst, i.category])),
    [['Dolo 650 Tab', 10, 1, 1234.5, 12, 'Tablet'], ['Benadryl Syrup', 5, 0, 80, 12, 'Syrup']]);
  assert.equal(Scan.mapColumns([['Product', 'Rate']]).head, 0, 'a name and a rate column are enough to find it');
  assert.throws(() => Scan.linesFromSheet([['Product', 'Qty'], ['Total', '4']], [], null), /^Error: That sheet has headings but no product rows under them$/);
  assert.throws(() => Scan.linesFromSheet([['a', 'b'], ['c', 'd']], [], null), /^Error: No table found in that sheet/);
  // The bill's own fields come from the first row that has them.
  const withBill = Scan.linesFromSheet([['Product', 'Qty', 'Invoice No', 'Supplier', 'Bill Date'],
    ['A', '1', '', 'Metro', '2026-04-02'], ['B', '1', 'X-9', 'Other', '']], [], null);
  assert.deepEqual(plain([withBill.billNo, withBill.supplier, withBill.date]), ['X-9', 'Metro', '2026-04-02']);
});

test('a supplier sheet\'s figures as Indian sheets write them; a cell that is no figure refuses its row by name', async () => {
  const rows = [['Product', 'Qty', 'Rate', 'MRP'],
    ['Dolo 650', '10', 'Rs. 22.40', 'Rs. 30'], ['Pan 40', '1,200', 'INR 85', '₹ 99.00'], ['Azee 500', '5', '90/-', 'Rs 1,23,456.50'],
    ['Shelcal', '2', 'Rs. 9O', '120'], ['Crocin', 'two', '20', '30']];
  const read = Scan.linesFromSheet(rows, [], null);
  assert.deepEqual(plain(read.items.map((i) => [i.name, i.qty, i.costPrice, i.mrp])),
    [['Dolo 650', 10, 22.4, 30], ['Pan 40', 1200, 85, 99], ['Azee 500', 5, 90, 123456.5]]);
  assert.deepEqual(plain(read.refused), ['Shelcal (Rate "Rs. 9O" cannot be read as a figure)', 'Crocin (Quantity "two" cannot be read as a figure)']);
  const p = page({ API: { request: async () => assert.fail('nothing to make') } });
  const got = await p.Scan.resolveItems({ items: [], refused: read.refused }, []);
  assert.deepEqual(plain(got.refused), plain(read.refused), 'the voucher is told which rows were left off');
});

test('parseDelimited: the separator of the first line, quotes honoured', () => {
  assert.deepEqual(plain(Scan.parseDelimited('\uFEFFName,Qty,Rate\r\n"Dolo 650, 15\'s",10,"2,5"\n\n" Say ""hi"" ", 2 ,3\n"two\nlines",1,1')),
    [['Name', 'Qty', 'Rate'], ["Dolo 650, 15's", '10', '2,5'], ['Say "hi"', '2', '3'], ['two\nlines', '1', '1']]);
  assert.deepEqual(plain(Scan.parseDelimited('a;b|c;d\n1;2|3;4')), [['a', 'b|c', 'd'], ['1', '2|3', '4']]);
  assert.deepEqual(plain(Scan.parseDelimited('a\tb\n1\t2')), [['a', 'b'], ['1', '2']]);
  assert.deepEqual(plain(Scan.parseDelimited('just words')), [['just words']]);
});

test('sheetParts: 95 rows in parts of 40, 40 and 15, the heading on each, the letterhead on the first', () => {
  const rows = [['Mehta  Pharma'], [''], ['Product', 'Qty', 'Rate', '']]
    .concat(Array.from({ length: 95 }, (_, i) => ['Med ' + i, String(i), '1', '']), [['|', ' ']]);
  const parts = Scan.sheetParts(rows);
  assert.deepEqual(plain(parts.map((p) => p.split('\n').length)), [42, 41, 16]);
  assert.ok(parts.every((p, k) => p.split('\n')[k ? 0 : 1] === 'Product | Qty | Rate'));
  assert.equal(parts[0].split('\n')[0], 'Mehta Pharma');
  assert.equal(parts[2].split('\n').pop(), 'Med 94 | 94 | 1');
  // Characters close a part before 40 lines do; a longer line is cut.
  const wide = [['Product', 'Qty']].concat(Array.from({ length: 3 }, () => ['x'.repeat(6000), '1']));
  assert.deepEqual(plain(Scan.sheetParts(wide).map((p) => p.split('\n').length)), [3, 2]);
  assert.equal(Scan.sheetParts([['Product', 'Qty'], ['y'.repeat(20000)]])[0].split('\n')[1].length, 14000);
  // No heading found: the first row with three cells heads every part.
  assert.equal(Scan.sheetParts([['a'], ['x', 'y', 'z'], ['1']])[0], 'a\nx | y | z\n1');
  assert.deepEqual(plain(Scan.sheetParts([])), []);
});
