// A month of bills and credit notes made into the return files the GST
// summary hands over, read back as the shop's tools would: the JSON against
// a schema of our own, every CSV with Python's csv module.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'gstr.js', 'reports.js'], { API: { signInNow: () => 'a' } });
const { Gstr, Reports } = page;

const SHOP = { gstin: '27AAPFU0939F1ZV', shopName: 'Asha Medicals' };
const NEAR = '27AAACM1234K1ZN';   // a registered buyer in the same state
const FAR = '24AAACS9999Q1Z7';    // one in Gujarat
const line = (productName, total, rate, o = {}) => Object.assign({ productName, total, qty: 1, gstType: 'include', gstRate: rate,
  hsnCode: '30049099', unit: 'strip' }, o);
const at = (day) => `2026-05-${day}T05:00:00.000Z`;
const bills = [
  { _id: 'a', invoiceId: 'INV1', date: at('02'), items: [line('Dolo 650', 112, 12)], subtotal: 100, gst: 12, grandTotal: 112 },
  // 5% and 12% with a bill discount of 10%
  { _id: 'b', invoiceId: 'INV2', date: at('03'), items: [line('ORS', 105, 5), line('Pan 40', 224, 12)], subtotal: 270, gst: 26.1, grandTotal: 296.1,
    customerGstin: NEAR, customerName: 'City Clinic' },
  { _id: 'c', invoiceId: 'INV3', date: at('04'), items: [line('Insulin', 201600, 12)], subtotal: 180000, gst: 21600, grandTotal: 201600,
    customerState: 'Karnataka' },
  { _id: 'd', invoiceId: 'INV5', date: at('05'), items: [line('=HYPERLINK("x")', 560, 12, { hsnCode: '3004' })], subtotal: 500, gst: 60, grandTotal: 560,
    customerGstin: FAR },
  { _id: 'e', invoiceId: 'INV6', date: at('06'), items: [line('Cotton', 50, 0, { gstType: 'na', hsnCode: '5601' })], subtotal: 50, gst: 0, grandTotal: 50, gstMode: 'none' },
  { _id: 'f', invoiceId: 'INV7', date: at('07'), items: [line('Vicks', 118, 18, { hsnCode: '3004' }), line('Vicks', -59, 18, { hsnCode: '3004', returned: true })],
    subtotal: 50, gst: 9, grandTotal: 59, placeOfSupply: '29-Karnataka' },
];
const rawNotes = [
  { _id: 'n1', creditNoteId: 'CN-1', originalInvoiceId: 'INV1', date: at('10'), items: [{ productName: 'Dolo 650', qty: 1, price: 56, gstType: 'include', gstRate: 12, unit: 'strip' }],
    subtotal: 50, gst: 6, totalRefund: 56 },
  { _id: 'n2', creditNoteId: 'CN-2', invoiceId: 'b', date: at('11'), items: [{ productName: 'Pan 40', qty: 1, price: 112, gstType: 'include', gstRate: 12 }],
    subtotal: 90, gst: 10.8, totalRefund: 100.8 },
  { _id: 'n3', creditNoteId: 'CN-3', invoiceId: 'c', date: at('12'), items: [{ productName: 'Insulin', qty: 1, price: 11200, gstType: 'include', gstRate: 12 }],
    subtotal: 10000, gst: 1200, totalRefund: 11200 },
];
const notes = Gstr.asNotes(rawNotes, bills);
const cancelled = [{ number: 'INV4', kind: 'invoice', date: at('04') }];

function files() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gst-files-'));
  const made = {};
  for (const kind of ['gstr1', 'gstr3b', 'hsn', 'b2b', 'b2c', 'notes']) {
    const f = Reports.gstFile(kind, { bills, shop: SHOP, notes, cancelled, filed: '052026', stamp: '052026' });
    fs.writeFileSync(path.join(dir, f.name), Buffer.from(f.bytes));
    made[f.name] = { mime: f.mime, text: Buffer.from(f.bytes).toString('utf8') };
  }
  const read = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '..', '..', 'lib', 'gst_files.py'),
    path.join(__dirname, '..', '..', 'fixtures', 'gst'), ...Object.keys(made).map((n) => path.join(dir, n))], { encoding: 'utf8' }));
  fs.rmSync(dir, { recursive: true, force: true });
  return { made, read };
}
const { made, read } = files();

test('GSTR-1 and GSTR-3B meet the schema, in two-space JSON without a byte order mark, keys in the portal\'s order', () => {
  for (const name of ['GSTR1-052026.json', 'GSTR3B-052026.json']) {
    assert.deepEqual(read[name].errors, [], name);
    assert.equal(read[name].bom, false);
    assert.equal(made[name].mime, 'application/json');
    assert.equal(made[name].text, JSON.stringify(JSON.parse(made[name].text), null, 2));
  }
  const g1 = JSON.parse(made['GSTR1-052026.json'].text);
  assert.deepEqual(Object.keys(g1), ['gstin', 'fp', 'b2b', 'b2cl', 'b2cs', 'cdnr', 'cdnur', 'nil', 'hsn', 'doc_issue']);
  assert.deepEqual(Object.keys(g1.b2b[0].inv[0]), ['inum', 'idt', 'val', 'pos', 'rchrg', 'inv_typ', 'itms']);
  assert.deepEqual(Object.keys(g1.cdnr[0].nt[0]), ['ntty', 'nt_num', 'nt_dt', 'pos', 'rchrg', 'inv_typ', 'val', 'itms']);
  assert.deepEqual(Object.keys(g1.cdnur[0]), ['typ', 'ntty', 'nt_num', 'nt_dt', 'pos', 'val', 'itms']);
  assert.deepEqual(Object.keys(g1.hsn), ['hsn_b2b', 'hsn_b2c']);
  assert.deepEqual(Object.keys(g1.hsn.hsn_b2c[0]), ['num', 'hsn_sc', 'desc', 'uqc', 'qty', 'rt', 'txval', 'iamt', 'camt', 'samt', 'csamt']);
  assert.deepEqual(g1.doc_issue.doc_det[0].docs, [{ num: 1, from: 'INV1', to: 'INV7', totnum: 7, cancel: 1, net_issue: 6 }]);
  const g3 = JSON.parse(made['GSTR3B-052026.json'].text);
  assert.deepEqual(Object.keys(g3), ['gstin', 'ret_period', 'sup_details', 'inter_sup']);
  assert.deepEqual(Object.keys(g3.sup_details.osup_det), ['txval', 'iamt', 'camt', 'samt', 'csamt']);
});

test('GSTR-3B\'s taxable value and tax are the bills\' less the notes\', for the taxed bills', () => {
  const g3 = JSON.parse(made['GSTR3B-052026.json'].text);
  const taxed = bills.filter((b) => b.gstMode !== 'none');
  const sum = (rows, k) => rows.reduce((s, r) => s + Number(r[k] || 0), 0);
  const o = g3.sup_details.osup_det;
  assert.equal(o.txval, Math.round((sum(taxed, 'subtotal') - sum(rawNotes, 'subtotal')) * 100) / 100);
  // Each head is rounded on its own, so the three may sit a paisa from the filed total.
  assert.ok(Math.abs(o.iamt + o.camt + o.samt - (sum(taxed, 'gst') - sum(rawNotes, 'gst'))) <= 0.011, JSON.stringify(o));
  assert.equal(g3.sup_details.osup_nil_exmp.txval, 50);
  assert.deepEqual(g3.inter_sup.unreg_details, [{ pos: '29', txval: 170050, iamt: 20409 }]);
});

test('every CSV has a byte order mark and CR LF, and reads back as the return files it', () => {
  for (const name of ['HSN-052026.csv', 'B2B-052026.csv', 'B2C-052026.csv', 'CreditNotes-052026.csv']) {
    assert.equal(read[name].bom, true, name);
    assert.equal(read[name].crlf, true, name);
    assert.equal(made[name].mime, 'text/csv');
  }
  const b2b = read['B2B-052026.csv'].rows;
  assert.deepEqual(b2b, [
    ['GSTIN of buyer', 'Invoice', 'Date', 'Invoice value', 'Place of supply', 'Taxable value', 'IGST', 'CGST', 'SGST'],
    [NEAR, 'INV2', '03-05-2026', '296.1', '27', '270.00', '0.00', '13.05', '13.05'],
    [FAR, 'INV5', '05-05-2026', '560', '24', '500.00', '60.00', '0.00', '0.00'],
  ]);
  const hsn = read['HSN-052026.csv'].rows;
  assert.deepEqual(hsn[0], ['Table 12', 'HSN', 'Description', 'UQC', 'Quantity', 'Rate %', 'Taxable value', 'IGST', 'CGST', 'SGST']);
  assert.deepEqual(hsn.find((r) => r[1] === '3004' && r[0] === 'B2B'), ['B2B', '3004', '\'=HYPERLINK("x")', 'NOS', '1', '12', '500', '60', '0', '0'],
    'a name a spreadsheet would run is written as text');
  assert.deepEqual(hsn.find((r) => r[1] === '3004' && r[0] === 'B2C').slice(4), ['0', '18', '50', '9', '0', '0'], 'one sold, one handed back on the bill');
  const b2c = read['B2C-052026.csv'].rows;
  assert.deepEqual(b2c.map((r) => r[0]), ['Type', 'B2CS', 'B2CS', 'B2CL']);
  assert.deepEqual(b2c[1], ['B2CS', '', '', '27', 'Intra-state', '12', '50', '0', '3', '3']);
  assert.deepEqual(b2c[3], ['B2CL', 'INV3', '04-05-2026', '29', 'Inter-state', '12', '180000', '21600', '0', '0']);
  const cn = read['CreditNotes-052026.csv'].rows;
  assert.deepEqual(cn.slice(1), [
    ['CDNR', 'CN-2', '11-05-2026', NEAR, '27', '100.8', '12', '90', '', '5.4', '5.4'],
    ['CDNUR (B2CL)', 'CN-3', '12-05-2026', '', '29', '11200', '12', '10000', '1200', '0', '0'],
    ['Off B2CS', 'CN-1', '10/05/2026', '', '27', '56', '12', '50', '0', '3', '3'],
  ]);
});
