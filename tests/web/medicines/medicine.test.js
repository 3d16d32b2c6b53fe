// The medicine record's rules without a page: a batch read into the form and
// written back under its names, what refuses a save, the Product built, and the
// stock carried over from the server's current copy.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');

const settings = (values) => ({ get: (k) => values[k] });
const page = (values = { bizType: 'retail' }) => load(['money.js', 'dates.js', 'bill.js', 'medicine.js'], { Settings: settings(values) });
const { Medicine } = page();

// The form's fields for a medicine as opened, with overrides.
function fields(p, over = {}) {
  const x = p.extra || {};
  return Object.assign({
    name: p.name, brand: p.brand, category: p.category, salt: x.salt, form: x.form || 'Tablet', sku: '', barcode: '',
    unit: p.unit || 'Strip', breaks: true, perPack: x.unitsPerPack ? String(x.unitsPerPack) : '', looseUnit: x.looseUnit || '',
    buy: x.scheme ? String(x.scheme.buy) : '', schemeFree: x.scheme ? String(x.scheme.free) : '', till: '', rack: '',
    schedule: '', storage: 'Room temperature', minStock: '', gst: '5', gstType: 'include', hsn: '3004',
    standing: '', formulas: {}, noCommission: false, trading: false, rows: Medicine.rowsOf(p),
  }, over);
}

const dolo = () => ({
  _id: 'a1', name: 'Dolo 650', brand: 'Micro Labs', category: 'Medicine', mrp: 30, purchasePrice: 20, unit: 'Strip', quantity: 16,
  extra: {
    app: 'pharmacy', salt: 'Paracetamol 650mg', unitsPerPack: 15, looseUnit: 'Tab', barcodes: ['890100'], store: { shown: true },
    scheme: { buy: 10, free: 1, till: '' },
    batches: [
      { batchNo: 'D1', expiryDate: '06/27', exp: '06/27', expiry: '06/27', stock: 11, free: 1, mrp: 30, cost: 20, note: 'x' },
      { batchNo: 'D2', expiryDate: '2028-01', stock: 5, free: 0, mrp: 32, cost: 21 },
    ],
  },
});

test('a batch read into the form and written back', async (t) => {
  await t.test('paid part and free goods: 10 + 1 and 5 + 0 saved unchanged stay 11 and 5, quantity 16', () => {
    const p = dolo();
    const rows = Medicine.rowsOf(p);
    assert.deepEqual(rows.map((r) => [r.stock, r.free]), [['10', '1'], ['5', '0']]);
    const body = Medicine.record(p, fields(p));
    assert.deepEqual(body.extra.batches.map((b) => [b.stock, b.free]), [[11, 1], [5, 0]]);
    assert.equal(body.quantity, 16);
    // untouched expiry boxes are written as stored; other keys survive
    assert.equal(body.extra.batches[1].expiryDate, '2028-01');
    assert.equal(body.extra.batches[0].note, 'x');
    assert.deepEqual(plain(body.extra.barcodes), ['890100']);
  });

  await t.test('a sold-out batch that had 1 free reads 0 + 0 and saves 0 and 0', () => {
    const r = Medicine.rowOf({ batchNo: 'S', stock: 0, free: 1, mrp: 10 }, {});
    assert.deepEqual([r.stock, r.free], ['0', '0']);
    const b = Medicine.batchOf(r);
    assert.deepEqual([b.stock, b.free], [0, 0]);
  });

  // Each older spelling is read, and written back only where the batch had it.
  const aliases = [
    // [stored batch, what the row reads, what is written]
    [{ batch: 'B7', exp: '07/27', qty: 4, purchaseRate: 9, saleRate: 12, mrp: 15 },
      { batchNo: 'B7', exp: '07/27', stock: '4', cost: '9', sale: '12' },
      { batchNo: 'B7', batch: 'B7', expiryDate: '07/27', exp: '07/27', expiry: '07/27', stock: 4, qty: 4, cost: 9, purchaseRate: 9, sale: 12 }],
    [{ batchNo: 'C1', expiry: '2027-03', stock: 3, cost: 8, sale: 11, mrp: 12 },
      { batchNo: 'C1', exp: '2027-03', stock: '3', cost: '8', sale: '11' },
      { batchNo: 'C1', expiryDate: '2027-03', exp: '2027-03', expiry: '2027-03', stock: 3, cost: 8, sale: 11 }],
    [{ batchNo: 'P1', ptr: 70, mfg: '01/26', stock: 1, mrp: 100 },
      { wholesale: '70', mfg: '01/26' },
      { wholesale: 70, wholesaleRate: 70, mfgDate: '01/26', mfg: '01/26' }],
    [{ batchNo: 'P2', tradeRate: 65, stock: 1, mrp: 100 }, { wholesale: '65' }, { wholesale: 65, wholesaleRate: 65 }],
  ];
  await t.test('older spellings: read, and written only where they were', () => {
    for (const [stored, reads, writes] of aliases) {
      const r = Medicine.rowOf(stored, {});
      for (const [k, v] of Object.entries(reads)) assert.equal(r[k], v, `${stored.batchNo || stored.batch} reads ${k}`);
      const b = Medicine.batchOf(r);
      for (const [k, v] of Object.entries(writes)) assert.deepEqual(b[k], v, `${stored.batchNo || stored.batch} writes ${k}`);
      for (const k of ['qty', 'purchaseRate', 'batch']) if (!(k in stored)) assert.equal(k in b, false, `no ${k} invented`);
      for (const k of ['saleRate', 'ptr', 'tradeRate', 'retailRate']) assert.equal(k in b, false, `${k} not left behind`);
    }
  });

  await t.test('a cleared rate leaves under every name it had', () => {
    const r = Medicine.rowOf({ batchNo: 'R', stock: 2, mrp: 50, sale: 45, saleRate: 45, retailRate: 45,
      wholesale: 40, wholesaleRate: 40, ptr: 40, pts: 36, disp: 44 }, {});
    Object.assign(r, { sale: '', wholesale: '', pts: '', disp: '' });
    const b = Medicine.batchOf(r);
    for (const k of ['sale', 'saleRate', 'retailRate', 'wholesale', 'wholesaleRate', 'ptr', 'pts', 'disp']) {
      assert.equal(k in b, false, k);
    }
  });

  await t.test('a medicine with no batches opens on one row with its own prices and stock', () => {
    const rows = Medicine.rowsOf({ mrp: 40, purchasePrice: 30, quantity: 7 });
    assert.equal(rows.length, 1);
    assert.deepEqual([rows[0].mrp, rows[0].cost, rows[0].stock], ['40', '30', '7']);
    assert.deepEqual([Medicine.rowsOf({ mrp: 40 })[0].stock], ['']);
  });
});

test('what refuses a save', () => {
  const row = (o) => Object.assign(Medicine.rowOf({}, {}), { stock: '', free: '', orig: null }, o);
  const cases = [
    ['no name', { name: '  ', rows: [row({ mrp: '10', stock: '1' })] }, 'A medicine needs a name.'],
    ['no kept row', { rows: [row({})] }, 'Type the MRP and the stock — the batch no. and expiry can stay empty for an item that has none.'],
    ['retail, MRP 0', { rows: [row({ stock: '3', cost: '5' })] }, 'Every batch needs its MRP — it is what the customer may be charged.'],
    ['trading, MRP 0 and no sale rate', { trading: true, rows: [row({ stock: '3', cost: '5' })] }, 'A batch with no MRP needs a sale rate — otherwise it has no price at all.'],
    ['trading, MRP 0 with a sale rate', { trading: true, rows: [row({ stock: '3', sale: '8' })] }, ''],
    ['sale 60.004 on MRP 60', { rows: [row({ mrp: '60', sale: '60.004' })] }, ''],
    ['sale 60.01 on MRP 60', { rows: [row({ mrp: '60', sale: '60.01' })] }, 'A sale rate above the MRP is not allowed — the MRP is the most a customer may be charged.'],
    ['no batch number, no expiry', { rows: [row({ mrp: '60', stock: '2' })] }, ''],
    ['a typed expiry that is no month', { rows: [row({ mrp: '60', exp: '13/27', expTyped: true })] }, 'The expiry "13/27" is not a month — type it as MM/YY, or leave it empty.'],
    ['a stored odd expiry is left alone', { rows: [row({ mrp: '60', exp: 'soon' })] }, ''],
    ['a scheme of 2.5', { buy: '2.5', schemeFree: '1', rows: [row({ mrp: '60' })] }, 'A scheme counts whole packs — type whole numbers, such as 10 and 1.'],
    ['a stock below 0', { rows: [row({ mrp: '60', stock: '-2' })] }, 'A batch cannot hold less than nothing — type the stock as 0 or more.'],
    ['a cost below 0', { rows: [row({ mrp: '60', stock: '2', cost: '-1' })] }, 'A purchase rate cannot be below 0 — type what the batch cost, or leave it empty.'],
    ['reorder below 0', { minStock: '-5', rows: [row({ mrp: '60' })] }, 'Reorder below cannot be under 0 — type 0 or more, or leave it empty.'],
    ['reorder at 0', { minStock: '0', rows: [row({ mrp: '60' })] }, ''],
  ];
  const badHsn = 'An HSN code is 4, 6 or 8 digits — type the code (pick one from the list), or leave the box empty.';
  for (const [hsn, words] of [['3004', ''], ['300490', ''], ['30049099', ''], [' 3004 ', ''], ['', ''],
    ['bandage', badHsn], ['30049', badHsn], ['300', badHsn], ['30 04', badHsn], ['3004-90', badHsn], ['300490991', badHsn]]) {
    cases.push([`HSN ${JSON.stringify(hsn)}`, { hsn, rows: [row({ mrp: '60' })] }, words]);
  }
  for (const [what, over, words] of cases) {
    assert.equal(Medicine.refusal(Object.assign({ name: 'Crocin', trading: false, buy: '', schemeFree: '' }, over)), words, what);
  }
});

test('the Product built from the form', async (t) => {
  await t.test('defaults from the newest row, GST text, scheme, pack size and kept keys', () => {
    const p = dolo();
    const f = fields(p, { gst: '', buy: '', schemeFree: '1', perPack: '', category: '', minStock: '4' });
    f.rows[1].sale = '';
    const body = Medicine.record(p, f);
    assert.deepEqual([body.sellingPrice, body.purchasePrice, body.mrp], [0, 21, 32]);
    assert.equal(body.gstRate, null);
    assert.equal(body.extra.scheme, null, 'one count emptied ends the scheme');
    assert.equal('unitsPerPack' in body.extra, false);
    assert.equal('looseUnit' in body.extra, false);
    assert.equal(body.category, 'Medicine', 'the earlier category');
    assert.equal(body.minStock, 4);
    assert.deepEqual(plain(body.extra.store), { shown: true });
    assert.equal(body.extra.app, 'pharmacy');
    assert.equal(Medicine.record({}, fields({ name: 'X' }, { category: '' })).category, 'Health');
  });

  await t.test('12% stored stays 12%; a pack that breaks keeps its size and loose unit', () => {
    const p = Object.assign(dolo(), { gstRate: '12%' });
    const body = Medicine.record(p, fields(p, { gst: '12', looseUnit: '  ' }));
    assert.equal(body.gstRate, '12%');
    assert.deepEqual([body.extra.unitsPerPack, body.extra.looseUnit], [15, 'Tab']);
    const whole = Medicine.record(p, fields(p, { unit: 'Bottle', breaks: false }));
    assert.equal('unitsPerPack' in whole.extra, false);
  });

  await t.test('a form, storage or unit the lists do not hold is kept as stored', () => {
    const p = Object.assign(dolo(), { unit: 'Kit' });
    Object.assign(p.extra, { form: 'Eye Drop', storage: 'Fridge' });
    const body = Medicine.record(p, fields(p, { form: 'Eye Drop', storage: 'Fridge', unit: 'Kit', breaks: false }));
    assert.deepEqual([body.extra.form, body.extra.storage, body.unit], ['Eye Drop', 'Fridge', 'Kit']);
    assert.deepEqual([Medicine.packOf('Kit').name, Medicine.packOf('Kit').breaks, Medicine.packOf('').name, Medicine.packOf('box').name],
      ['Kit', false, 'Strip', 'Box']);
  });

  await t.test('a trading shop writes the standing rate under both names and only its own formulas', () => {
    const p = dolo();
    const body = Medicine.record(p, fields(p, { trading: true, standing: '18.5', formulas: { pts: { on: 'ptr', pct: 5 } } }));
    assert.deepEqual([body.extra.wholesalePrice, body.extra.wholesaleRate], [18.5, 18.5]);
    assert.deepEqual(plain(body.extra.rateFormula), { pts: { on: 'ptr', pct: 5 } });
    assert.equal(Medicine.record(p, fields(p, { trading: true })).extra.rateFormula, null);
  });
});

test('stock that moved on the server while the form was open is carried over', async (t) => {
  await t.test('sales elsewhere are kept, the form\'s own count change too, and a new batch survives', () => {
    const opened = dolo();
    const f = fields(opened, { name: 'Dolo 650 Tablet' });
    f.rows[1].stock = '6';                                   // the chemist counted one more of D2
    const now = dolo();
    now.extra.batches[0].stock = 8;                          // D1 sold 3 meanwhile (free goods went first: 1 → 0)
    now.extra.batches[0].free = 0;
    now.extra.batches[1].stock = 3;                          // D2 sold 2
    now.extra.batches.push({ batchNo: 'D3', stock: 20, mrp: 31, cost: 20 });   // a purchase elsewhere
    now.extra.barcodes = ['890100', '890200'];               // a code linked at the counter
    const { body, moved } = Medicine.carry(f, opened, now);
    assert.equal(moved, true);
    assert.deepEqual(body.extra.batches.map((b) => [b.batchNo, b.stock, b.free]), [['D1', 8, 0], ['D2', 4, 0], ['D3', 20, undefined]]);
    assert.equal(body.quantity, 32);
    assert.deepEqual(plain(body.extra.barcodes), ['890100', '890200']);
    assert.equal(body.name, 'Dolo 650 Tablet');
  });

  await t.test('nothing moved: the body is the form\'s own; an undated batch is matched by its month', () => {
    const opened = { _id: 'u', name: 'Gauze', extra: { batches: [{ batchNo: '', expiryDate: '03/27', stock: 5, mrp: 10 }] } };
    const f = fields(opened);
    const same = Medicine.carry(f, opened, JSON.parse(JSON.stringify(opened)));
    assert.equal(same.moved, false);
    assert.deepEqual(plain(same.body), plain(Medicine.record(opened, f)));
    const sold = JSON.parse(JSON.stringify(opened));
    sold.extra.batches[0].expiryDate = '2027-03';
    sold.extra.batches[0].stock = 2;
    assert.equal(Medicine.carry(f, opened, sold).body.extra.batches[0].stock, 2);
  });
});

test('trade levels filled from the formula', () => {
  const trade = page({ bizType: 'wholesale', wholesaleRule: 'mrp', ptrOn: 'auto', ptsOn: 'ptr', ptsPct: 10, dispOn: '', tradeExGst: true, gstEnabled: true });
  const M = trade.Medicine;
  const r = M.rowOf({ batchNo: 'T', mrp: 120, cost: 80, stock: 1 }, {});
  assert.equal(M.fillRow(r, { extra: {} }, '5'), 2);
  assert.deepEqual([r.wholesale, r.pts, r.disp], ['91.43', '82.29', '']);
  // A PTR typed by hand stays; PTS is worked from it.
  Object.assign(r, { wholesale: '90' }); r.filled.ptr = false;
  M.fillRow(r, { extra: {} }, '5', { skip: 'ptr' });
  assert.deepEqual([r.wholesale, r.pts], ['90', '81']);
  // Forced, the hand-typed PTR is replaced; a cost-plus formula with no cost clears what it had filled.
  M.fillRow(r, { extra: {} }, '5', { force: true });
  assert.equal(r.wholesale, '91.43');
  const own = { extra: { rateFormula: { ptr: { on: 'cost', pct: 10 } } } };
  const c = M.rowOf({ mrp: 120, stock: 1 }, {});
  M.fillRow(c, { extra: {} }, '5');
  M.fillRow(c, own, '5');
  assert.deepEqual([c.wholesale, c.filled.ptr], ['', false]);
});

test('stock words and HSN goods in short', () => {
  const strip = { unit: 'Strip', extra: { unitsPerPack: 10, looseUnit: 'Tab' } };
  assert.equal(Medicine.stockWords(strip, 2.5), '2 Strip 5 Tab');
  assert.equal(Medicine.stockWords({ unit: 'Strip', extra: { unitsPerPack: 16 } }, 0.875), '14 Tab');
  assert.equal(Medicine.stockWords({ unit: 'Bottle', extra: {} }, 12.5), '12.5 Bottle');
  assert.equal(Medicine.shortGoods('Soap; organic surface-active products', 64), 'Soap');
  assert.equal(Medicine.shortGoods('(a) Insulin', 64), '(a) Insulin');
  const long = 'Wadding gauze bandages and similar articles impregnated or coated with pharmaceutical substances';
  const s = Medicine.shortGoods(long, 64);
  assert.equal(s.length, 64);
  assert.ok(s.endsWith('…') && !s.endsWith(' …'));
  assert.equal(Medicine.packOf('box').name, 'Box');
  assert.equal(Medicine.packOf('Carton').name, 'Carton', "a unit of the shop's own is kept");
  assert.equal(Medicine.needsRx({ extra: { schedule: 'H1' } }), true);
  assert.equal(Medicine.needsRx({ extra: { schedule: 'G' } }), false);
});
