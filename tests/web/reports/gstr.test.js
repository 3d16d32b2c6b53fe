'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { Gstr, Money } = load(['money.js', 'dates.js', 'gstr.js']);
const same = (actual, want, what) => assert.deepEqual(plain(actual), want, what);
const SHOP = { gstin: '27AAPFU0939F1ZV' };     // Maharashtra
const HOME = '27';
const BUYER = '29AABCT1332L1ZA';               // a valid Karnataka GSTIN
const WRONG = '29AABCT1332L1ZB';               // the same with a wrong check character

let seq = 0;
// A bill of one 12% inclusive line, unless told otherwise.
const bill = (o = {}) => Object.assign({ _id: 'b' + (++seq), invoiceId: 'INV' + seq, date: '2025-05-10T06:30:00.000Z',
  items: [{ productName: 'Crocin', total: 112, gstType: 'include', gstRate: 12, hsnCode: '3004', qty: 1, unit: 'strip' }],
  subtotal: 100, gst: 12, grandTotal: 112 }, o);
const line = (total, rate, extra = {}) => Object.assign({ productName: 'Med ' + rate, total, gstType: 'include', gstRate: rate, hsnCode: '30049099', qty: 1, unit: 'strip' }, extra);

test('a buyer\'s GSTIN: the check character decides B2B or B2C, and the sentence names a bad one', () => {
  assert.equal(Gstr.validGstin(' 27aapfu0939f1zv '), '27AAPFU0939F1ZV');
  for (const bad of [WRONG, '25AAPFU0939F1ZV', '27AAPFU0939F1Z', '27AAPFU0939F1Z!']) assert.equal(Gstr.validGstin(bad), '', bad);
  const good = bill({ customerGstin: BUYER }), wrong = bill({ customerGstin: WRONG });
  const r = Gstr.gstr1([good, wrong], SHOP, [], [], '052025');
  same(r.b2b.map((g) => g.ctin), [BUYER]);
  assert.equal(r.b2cs.length, 1, 'the wrong one is counted at the counter');
  assert.equal(r.b2cs[0].pos, '29', 'its place is still read off the GSTIN');
  const said = Gstr.issues([good, wrong], SHOP, [], []).find((s) => s.includes('not valid'));
  assert.equal(said, `1 bill has a GSTIN that is not valid (${WRONG}). The file puts it in B2C; correct the party's GSTIN to file it as B2B.`);
});

test('places of supply and the B2CL limit', () => {
  for (const [written, code] of [['West Bengal', '19'], ['19-West Bengal', '19'], ['19 – West Bengal', '19'], ['7', '07'],
    ['Orissa', '21'], ['Jammu & Kashmir', '01'], ['19AAACR5055K1Z4', '19'], ['Atlantis', '']]) {
    assert.equal(Gstr.codeOf(written), code, written);
  }
  const big = (total) => bill({ placeOfSupply: 'West Bengal', grandTotal: total, subtotal: total / 1.12, gst: total - total / 1.12,
    items: [line(total, 12)] });
  const r = Gstr.gstr1([big(100000), big(100000.01)], SHOP, [], [], '052025');
  assert.equal(r.b2cs.length, 1);
  same([r.b2cs[0].sply_ty, r.b2cs[0].pos, r.b2cs[0].txval], ['INTER', '19', Money.round2(100000 / 1.12)]);
  same(Object.keys(r.b2cs[0]), ['sply_ty', 'typ', 'pos', 'rt', 'txval', 'iamt', 'csamt']);
  assert.equal(r.b2cl.length, 1);
  same(plain(r.b2cl[0].inv.map((i) => i.val)), [100000.01]);
});

test('a bill with two rates and a bill discount adds to what it filed, within the state and across', () => {
  // 5% and 12% lines, inclusive, with 10% off the bill: the filed figures are what the bill saved.
  const b = bill({ items: [line(105, 5), line(224, 12)], subtotal: 90 + 180, gst: 4.5 + 21.6, grandTotal: 296.1 });
  const rows = Gstr.ratesOf(b);
  same(rows.map((r) => r.rate), [5, 12]);
  assert.ok(Math.abs(rows.reduce((s, r) => s + r.txval, 0) - 270) < 1e-9);
  assert.ok(Math.abs(rows.reduce((s, r) => s + r.tax, 0) - 26.1) < 1e-9);
  const intra = Gstr.gstr3b([b], SHOP, [], '052025').sup_details.osup_det;
  same(plain(intra), { txval: 270, iamt: 0, camt: 13.05, samt: 13.05, csamt: 0 });
  const inter = Gstr.gstr3b([Object.assign({}, b, { customerState: 'Karnataka' })], SHOP, [], '052025');
  same(plain(inter.sup_details.osup_det), { txval: 270, iamt: 26.1, camt: 0, samt: 0, csamt: 0 });
  same(plain(inter.inter_sup.unreg_details), [{ pos: '29', txval: 270, iamt: 26.1 }]);
});

test('a line\'s GST type: "incl…" in any case, empty and "na"', () => {
  for (const [type, rate, want] of [
    ['INCLUSIVE', 12, { type: 'include', rate: 12, kind: 'tax' }], ['Excl', 5, { type: 'exclude', rate: 5, kind: 'tax' }],
    ['', 12, { type: 'include', rate: 12, kind: 'tax' }], [undefined, '12%', { type: 'include', rate: 12, kind: 'tax' }],
    ['na', 12, { type: 'na', rate: 0, kind: 'exempt' }], ['include', 0, { type: 'include', rate: 0, kind: 'nil' }],
    ['', 0, { type: 'na', rate: 0, kind: 'exempt' }],
  ]) same(plain(Gstr.lineGst({ gstType: type, gstRate: rate })), want, `${type} ${rate}`);
  // The "na" line files no rate: it goes to table 8 as exempt, not to B2CS at 12%.
  const b = bill({ items: [line(112, 12, { gstType: 'na' })], subtotal: 112, gst: 0, grandTotal: 112 });
  const r = Gstr.gstr1([b], SHOP, [], [], '052025');
  assert.equal(r.b2cs, undefined);
  same(plain(r.nil), { inv: [{ sply_ty: 'INTRAB2C', expt_amt: 112, nil_amt: 0, ngsup_amt: 0 }] });
  same(plain(Gstr.untaxed([b, bill({ gstMode: 'none' })])), { bills: 1, value: 112 });
});

test('credit notes: a full return nets its B2CS row away; one on a large inter-state bill is CDNUR', () => {
  const sale = bill({ invoiceId: 'INV50' });
  const note = { _id: 'n1', creditNoteId: 'CN1', originalInvoiceId: 'INV50', date: '2025-05-12T06:30:00.000Z',
    items: [{ productName: 'Crocin', qty: 1, price: 112, gstType: 'include', gstRate: 12, unit: 'strip' }], subtotal: 100, gst: 12, totalRefund: 112 };
  const notes = Gstr.asNotes([note], [sale]);
  assert.equal(notes[0].items[0].hsnCode, '3004', 'the code is read off the bill it undoes');
  const r = Gstr.gstr1([sale], SHOP, notes, [], '052025');
  assert.equal(r.b2cs, undefined, 'a sale and its note leave no row');
  same(r.hsn.hsn_b2c.map((h) => [h.hsn_sc, h.qty, h.txval, h.camt, h.samt]), [['3004', 0, 0, 0, 0]], 'table 12 is net of it');
  same(plain(r.doc_issue.doc_det.map((d) => d.doc_num)), [1, 5]);

  const big = bill({ _id: 'big', customerState: 'Karnataka', items: [line(150000, 12)], subtotal: 133928.57, gst: 16071.43, grandTotal: 150000 });
  const back = Gstr.asNotes([{ _id: 'n2', creditNoteId: 'CN2', invoiceId: 'big', date: '2025-05-12T06:30:00.000Z', items: [line(11200, 12)], subtotal: 10000, gst: 1200 }], [big]);
  const r2 = Gstr.gstr1([big], SHOP, back, [], '052025');
  same(plain(r2.cdnur), [{ typ: 'B2CL', ntty: 'C', nt_num: 'CN2', nt_dt: '12-05-2025', pos: '29', val: 11200,
    itms: [{ num: 1, itm_det: { rt: 12, txval: 10000, iamt: 1200, csamt: 0 } }] }]);
  assert.equal(r2.b2cs, undefined, 'the note is not taken off B2CS');
  assert.equal(r2.b2cl[0].inv[0].val, 150000);
  const registeredNote = Gstr.asNotes([{ _id: 'n3', creditNoteId: 'CN3', originalInvoiceId: 'B1', items: [line(112, 12)], subtotal: 100, gst: 12 }],
    [bill({ invoiceId: 'B1', customerGstin: BUYER })]);
  same(plain(Gstr.cdnr(registeredNote, HOME)[0].nt[0].itms), [{ num: 1, itm_det: { rt: 12, txval: 100, iamt: 12, csamt: 0 } }]);
});

test('document series: runs, gaps and jumps', () => {
  const nos = (...n) => n.map((x) => ({ invoiceId: x }));
  const [one] = Gstr.docRuns(nos('INV1', 'INV2', 'INV4'), []);
  same(plain(one), { prefix: 'INV', from: 'INV1', to: 'INV4', total: 4, issued: 3, cancelled: 1, lost: ['INV3'] });
  assert.equal(Gstr.docRuns(nos('INV1', 'INV300'), []).length, 2, 'a jump of over 100 starts a new run');
  const padded = Gstr.docRuns(nos('A/0009', 'A/0012', 'A/0010'), [{ number: 'A/0011', kind: 'invoice' }]);
  same(plain(padded[0].lost), ['A/0011']);
  assert.equal(padded[0].total, 4);
  const d = Gstr.docs(nos('INV9', 'INV10'), [], ['INV11']);
  same(plain(d), [{ doc_num: 1, docs: [{ num: 1, from: 'INV9', to: 'INV11', totnum: 3, cancel: 1, net_issue: 2 }] }]);
  assert.match(Gstr.issues(nos('INV1', 'INV2', 'INV4'), SHOP, [], [])[0], /^1 number in this period has no bill or credit note behind it \(INV3\) — deleted\. The file counts it as cancelled/);
});

test('document series: a number another period files breaks the run and is never lost', () => {
  const nos = (...n) => n.map((x) => ({ invoiceId: x }));
  const runs = (r) => r.map((x) => `${x.from}..${x.to} ${x.total}/${x.cancelled} lost ${x.lost.join(' ') || '-'}`);
  // [what, the period's numbers, its cancelled, the numbers standing elsewhere, the runs]
  const cases = [
    ['nothing elsewhere: the gap is lost', ['INV1', 'INV2', 'INV5'], [], [], ['INV1..INV5 5/2 lost INV3 INV4']],
    ['a back-dated bill after next month\'s', ['INV1', 'INV2', 'INV5'], [], ['INV3', 'INV4'], ['INV1..INV2 2/0 lost -', 'INV5..INV5 1/0 lost -']],
    ['one of two gaps elsewhere', ['INV1', 'INV5'], [], ['INV3'], ['INV1..INV1 1/0 lost -', 'INV5..INV5 1/0 lost -']],
    ['a gap beside one elsewhere stays lost', ['INV1', 'INV2', 'INV6'], [], ['INV4'], ['INV1..INV2 2/0 lost -', 'INV6..INV6 1/0 lost -']],
    ['lost before, filed after', ['INV1', 'INV3', 'INV6'], [], ['INV5'], ['INV1..INV3 3/1 lost INV2', 'INV6..INV6 1/0 lost -']],
    ['padded elsewhere, same value', ['A/0009', 'A/0011'], [], ['A/10'], ['A/0009..A/0009 1/0 lost -', 'A/0011..A/0011 1/0 lost -']],
    ['the period\'s own deleted number stays cancelled', ['INV1', 'INV3'], [{ number: 'INV2' }], ['INV2'], ['INV1..INV3 3/1 lost INV2']],
    ['another series elsewhere changes nothing', ['INV1', 'INV3'], [], ['CN2', 'X2'], ['INV1..INV3 3/1 lost INV2']],
    ['a number here and elsewhere is here', ['INV1', 'INV2'], [], ['INV2'], ['INV1..INV2 2/0 lost -']],
  ];
  for (const [what, here, gone, away, want] of cases) same(runs(Gstr.docRuns(nos(...here), gone, away)), want, what);
});

test('table 13 of two months: a back-dated bill and note stand in their own month, a deleted number in its own', () => {
  const at = (day) => `2025-${day}T06:30:00.000Z`;
  const sale = (no, day) => bill({ _id: 'b-' + no, invoiceId: no, date: at(day) });
  // Numbered as made: November's, then December's, then one dated 25 Nov, then December's again.
  const bills = [sale('INV-01', '11-03'), sale('INV-02', '11-20'), sale('INV-03', '12-01'), sale('INV-04', '12-02'),
    sale('INV-05', '11-25'), sale('INV-06', '12-05'), sale('INV-08', '12-09')];
  const note = (no, day, of) => ({ _id: 'n-' + no, creditNoteId: no, invoiceId: 'b-' + of, date: at(day),
    items: [{ productName: 'Crocin', qty: 1, price: 112, gstType: 'include', gstRate: 12 }], subtotal: 100, gst: 12, totalRefund: 112 });
  const notes = [note('CN-1', '11-21', 'INV-01'), note('CN-2', '12-03', 'INV-03'), note('CN-3', '11-28', 'INV-02'), note('CN-4', '12-06', 'INV-04')];
  const cancelled = [{ number: 'INV-07', kind: 'invoice', date: at('12-08') }];
  const every = { bills, notes, cancelled };
  const month = (m) => (d) => d.date.slice(5, 7) === m;
  const rows = (g) => g.doc_issue.doc_det.map((d) => [d.doc_num, d.docs.map((x) => `${x.from}..${x.to} ${x.totnum}/${x.cancel}/${x.net_issue}`)]);
  for (const [m, fp, want, said] of [
    ['11', '112025', [[1, ['INV-01..INV-02 2/0/2', 'INV-05..INV-05 1/0/1']], [5, ['CN-1..CN-1 1/0/1', 'CN-3..CN-3 1/0/1']]], []],
    ['12', '122025', [[1, ['INV-03..INV-04 2/0/2', 'INV-06..INV-08 3/1/2']], [5, ['CN-2..CN-2 1/0/1', 'CN-4..CN-4 1/0/1']]],
      ['1 number in this period has no bill or credit note behind it (INV-07) — deleted. The file counts it as cancelled in table 13 (documents issued), so the series reads unbroken.']],
  ]) {
    const b = bills.filter(month(m)), n = Gstr.asNotes(notes.filter(month(m)), bills), gone = cancelled.filter(month(m));
    same(rows(Gstr.gstr1(b, SHOP, n, gone, fp, every)), want, 'table 13 of ' + fp);
    same(Gstr.issues(b, SHOP, n, gone, every).filter((s) => /number/.test(s)), said, 'what the shop is told of ' + fp);
  }
});

test('table 12: the split month, codes, units and quantities netted on the bill', () => {
  const strips = bill({ items: [
    line(50, 12, { qty: 5, unit: 'Strip', hsnCode: '3004.90 99' }),
    line(-20, 12, { qty: 2, unit: 'Strip', hsnCode: '3004.90 99', returned: true }),
    line(10, 12, { hsnCode: '30049' }),
  ], subtotal: 40 / 1.12, gst: 40 - 40 / 1.12, grandTotal: 40 });
  const rows = Gstr.hsn([strips], HOME, []);
  assert.equal(rows.length, 1, 'the five-digit code is left out');
  same([rows[0].hsn_sc, rows[0].uqc, rows[0].qty], ['30049099', 'NOS', 3]);
  same([rows[0].txval, rows[0].camt, rows[0].samt], [26.79, 1.61, 1.61], 'the five strips less the two, at the bill\'s own scale');
  assert.match(Gstr.issues([strips], SHOP, [], []).at(-1), /^1 item line has no HSN code of 4, 6 or 8 digits \(worth about ₹9\), so it is left out/);
  const b2b = bill({ customerGstin: BUYER });
  same(Object.keys(Gstr.hsnTable([strips, b2b], HOME, '042025', [])), ['data']);
  same(Object.keys(Gstr.hsnTable([strips, b2b], HOME, '052025', [])), ['hsn_b2b', 'hsn_b2c']);
  same(Object.keys(Gstr.hsnTable([strips], HOME, '052025', [])), ['hsn_b2c'], 'an empty half is left out');
  same(Object.keys(Gstr.gstr1([strips], SHOP, [], [], '042025').hsn), ['data']);
  assert.equal(Gstr.uqcOf('Tab.', '3004'), 'NOS');
  assert.equal(Gstr.uqcOf('box', '9983'), 'NA');
});

test('bill numbers the portal takes: cut to 16, and two cut to one named rather than filed twice', () => {
  assert.equal(Gstr.portalNo('MEDIC/2026-27/00123'), 'MEDIC/2026-00123');
  assert.equal(Gstr.portalNo(' A B#12 '), 'AB-12');
  assert.equal(Gstr.portalNo('ABCDEFGHIJKLMNOPQRSTUVWXYZ'), 'KLMNOPQRSTUVWXYZ');
  const a = bill({ invoiceId: 'MEDIC/2026-27/A/00123', customerGstin: BUYER });
  const b = bill({ invoiceId: 'MEDIC/2026-27/B/00123', customerGstin: BUYER });
  const r = Gstr.gstr1([a, b], SHOP, [], [], '052025');
  same(r.b2b[0].inv.map((i) => i.inum), ['MEDIC/2026-00123']);
  const said = Gstr.issues([a, b], SHOP, [], []);
  assert.ok(said.some((s) => s.startsWith('MEDIC/2026-27/A/00123 and MEDIC/2026-27/B/00123 are both filed as MEDIC/2026-00123.')), said.join('\n'));
  assert.ok(said.some((s) => s.startsWith('2 bill numbers are longer than 16 characters')));
  // Not a clash: a counter bill under the same cut number files no number of its own.
  const counter = bill({ invoiceId: 'MEDIC/2026-27/C/00123' });
  assert.equal(Gstr.gstr1([counter, a], SHOP, [], [], '052025').b2b[0].inv.length, 1);
  assert.ok(!Gstr.issues([counter, a], SHOP, [], []).some((s) => s.includes('both filed')));
});

test('the file lists documents by day, then number, whatever order they are handed in', () => {
  const OTHER = '27AAACM1234K1ZN';
  const docs = [
    bill({ invoiceId: 'INV-10', date: '2025-05-12T04:00:00.000Z', customerGstin: OTHER }),
    bill({ invoiceId: 'INV-9', date: '2025-05-12T09:00:00.000Z', customerGstin: BUYER }),
    bill({ invoiceId: 'INV-11', date: '2025-05-03T09:00:00.000Z', customerGstin: OTHER }),
    bill({ invoiceId: 'INV-12', date: '2025-05-20T09:00:00.000Z' }),
  ];
  const notes = Gstr.asNotes([{ _id: 'n2', creditNoteId: 'CN-2', date: '2025-05-21T09:00:00.000Z', invoiceId: docs[0]._id, items: docs[0].items },
    { _id: 'n1', creditNoteId: 'CN-1', date: '2025-05-22T09:00:00.000Z', invoiceId: docs[1]._id, items: docs[1].items }], docs);
  const file = (b, n) => JSON.stringify(Gstr.gstr1(b, SHOP, n, [], '052025'));
  const r = JSON.parse(file(docs, notes));
  same(r.b2b.map((g) => [g.ctin, g.inv.map((i) => i.inum)]), [[OTHER, ['INV-11', 'INV-10']], [BUYER, ['INV-9']]]);
  same(r.cdnr.map((g) => g.ctin), [OTHER, BUYER]);
  assert.equal(file([...docs].reverse(), [...notes].reverse()), file(docs, notes));
});

test('the table writer: quoting, CR LF, formulas as text and figures as figures', () => {
  const out = Gstr.csv([{ n: 'Shah, Sons', v: 1.5 }, { n: 'He said "hi"\r\nbye', v: -2 }, { n: '=HYPERLINK("x")', v: '-3.50' }, { n: '+91 98', v: null }],
    [['Name', (r) => r.n], ['Value', (r) => r.v]]);
  assert.equal(out, 'Name,Value\r\n"Shah, Sons",1.5\r\n"He said ""hi""\r\nbye",-2\r\n"\'=HYPERLINK(""x"")",-3.50\r\n\'+91 98,');
});

test('quarters and return periods', () => {
  same(plain(Gstr.quarter('2026-05-17')), { first: '2026-04-01', last: '2026-06-30', fp: '062026', label: 'Apr–Jun 2026' });
  assert.equal(Gstr.quarterOf('2026-04-01', '2026-06-30').fp, '062026');
  assert.equal(Gstr.quarterOf('2026-04-01', '2026-06-29'), null);
  assert.equal(Gstr.quarterOf('2026-05-01', '2026-07-31'), null);
  same(Gstr.quarters('2026-02-10', 3).map((q) => q.label), ['Jan–Mar 2026', 'Oct–Dec 2025', 'Jul–Sep 2025']);
  // A bill of 00:30 on 1 June is June's, on this computer's calendar.
  assert.equal(Gstr.gstr1([bill({ date: '2026-05-31T19:00:00.000Z' })], SHOP, [], [], '').fp, '062026');
});
