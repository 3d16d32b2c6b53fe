'use strict';
// The keyboard look's returns read from the same bills, notes and deleted
// numbers as the ordinary look: every page of credit notes, notes of this month
// on last month's bills, the file's name for a quarter, and the shops that file
// no return. The report frame is stood in for by one that hands its definition back.
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const SHOP = { gstin: '27AAPFU0939F1ZV', shopName: 'Asha Medicals' };
const line = (productName, total, rate, o = {}) => Object.assign({ productName, total, qty: 1, gstType: 'include', gstRate: rate,
  hsnCode: '30049099', unit: 'strip' }, o);
const bill = (id, day, total, o = {}) => Object.assign({ _id: id, invoiceId: 'INV' + id, date: day + 'T05:00:00.000Z',
  items: [line('Dolo 650', total, 12)], subtotal: total / 1.12, gst: total - total / 1.12, grandTotal: total }, o);
const note = (n, day, billId, amount) => ({ _id: 'n' + n, creditNoteId: 'CN-' + n, invoiceId: billId, date: day + 'T06:00:00.000Z',
  items: [{ productName: 'Dolo 650', qty: 1, price: amount, gstType: 'include', gstRate: 12 }],
  subtotal: amount / 1.12, gst: amount - amount / 1.12, totalRefund: amount });

// A page with the ordinary look's bill cache and return builders over a fake
// server that pages its credit notes as the service does (at most 1000 a page).
function page({ bills, notes, tax = { collects: true, scheme: 'regular' }, shop = SHOP, cancelled = [], summary = {} }) {
  const asked = [];
  const request = async (path) => {
    asked.push(path);
    const u = new URL(path, 'http://x');
    if (u.pathname === '/credit-notes') {
      const limit = Math.min(1000, Number(u.searchParams.get('limit')) || 1000), at = Number(u.searchParams.get('page')) || 1;
      return { creditNotes: notes.slice((at - 1) * limit, at * limit), total: notes.length };
    }
    if (u.pathname === '/invoices/cancelled') return { cancelled };
    if (u.pathname === '/accounting/gst-summary') return { success: true, gst: summary };
    return {};
  };
  // The client's paging: first page, then the pages its total promises.
  const allPages = async (base, key, size) => {
    const first = await request(`${base}?limit=${size}`);
    const rows = [...first[key]];
    for (let p = 2; p <= Math.ceil(first.total / size); p++) rows.push(...(await request(`${base}?limit=${size}&page=${p}`))[key]);
    return rows;
  };
  const saved = [];
  const alerts = [];
  const pg = load(['money.js', 'dates.js', 'gstr.js', 'reports.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-reports.js'], {
    API: { signInNow: () => 'a', request, allPages },
    Settings: { shop: () => shop, tax: () => tax },
    Export: { download: async (bytes, name, mime) => { saved.push({ name, mime, text: Buffer.from(bytes).toString('utf8') }); } },
  });
  const { TP, Reports } = pg;
  Reports.load = async () => bills;
  TP.Reports.report = (def) => def;
  TP.Modal.alert = (words, title) => { alerts.push({ words, title }); };
  TP.App.msg = (words) => { alerts.push({ words, title: 'msg' }); };
  // A report read and drawn for a period, as the frame does.
  const open = async (name, period) => {
    const def = TP.Reports[name]();
    const s = { period, detailed: false };
    s.data = await def.load(s);
    const panes = def.panes(s.data, s);
    return { def, s, panes, rows: Array.from(panes[0].rows, (r) => Array.from(r.cells, String)),
      buttons: def.buttons ? Array.from(def.buttons(s, {}), (b) => b.key) : [], note: def.note ? def.note(s.data, s) : '' };
  };
  return { TP, Gstr: pg.Gstr, open, asked, saved, alerts };
}
const rowOf = (r, label) => r.rows.find((c) => c[0].startsWith(label));

test('every page of credit notes comes off the return, a note of this month on last month\'s bill included', async () => {
  const bills = [bill('1', '2026-05-20', 1120), bill('2', '2026-06-03', 2240), bill('3', '2026-06-04', 1120)];
  // A busy month: a thousand notes of 1.12 on June's bill, one more against May's bill on the second page.
  const notes = [];
  for (let i = 1; i <= 1000; i++) notes.push(note(i, '2026-06-10', '2', 1.12));
  notes.push(note(1001, '2026-06-20', '1', 112));
  const p = page({ bills, notes });
  const r = await p.open('gstr1', { from: '2026-06-01', to: '2026-06-30' });
  assert.ok(p.asked.some((a) => a.includes('page=2')), 'the second page was read');
  const credit = rowOf(r, 'Credit Notes (Unregistered)');
  assert.equal(credit[1], '1001');
  assert.equal(credit[4], '(-)1,232.00');
  // June's two bills (3,000 and 360 of tax) less every note: 1,000 and 100 taxable, 120 and 12 of tax.
  assert.deepEqual(rowOf(r, 'Total').slice(1), ['2', '1,900.00', '228.00', '2,128.00']);
});

test('1 Apr to 30 Jun by F2 is a quarter: its note and the file stamped with June and "-quarter"; a day less is no quarter', async () => {
  const bills = [bill('1', '2026-04-20', 1120), bill('2', '2026-05-03', 2240)];
  const p = page({ bills, notes: [] });
  const q = await p.open('gstr1', { from: '2026-04-01', to: '2026-06-30' });
  assert.match(q.note, /^Quarter Apr–Jun 2026 — the return files under 062026, its last month\. Alt\+J saves/);
  await p.TP.Reports.gstJson(q.s, 'gstr1');
  const notQuarter = await p.open('gstr1', { from: '2026-04-01', to: '2026-06-29' });
  await p.TP.Reports.gstJson(notQuarter.s, 'gstr1');
  assert.deepEqual(p.saved.map((f) => f.name), ['GSTR1-062026-quarter.json', 'GSTR1-052026.json']);
  // The file is the ordinary look's GST screen's file for the same figures.
  const ordinary = p.Gstr.gstr1(bills, SHOP, [], [], '062026');
  assert.deepEqual(JSON.parse(p.saved[0].text), JSON.parse(JSON.stringify(ordinary)));
  assert.equal(p.saved[0].text, JSON.stringify(ordinary, null, 2));
  assert.deepEqual(p.alerts.map((a) => a.words), ['GSTR1 saved', 'GSTR1 saved']);
});

test('a blank GSTIN is "not set" and refuses Alt+J; a shop that files no return sees one line and no keys', async () => {
  const bills = [bill('1', '2026-06-03', 1120)];
  const blank = page({ bills, notes: [], shop: { gstin: '  ' } });
  const r = await blank.open('gstr1', { from: '2026-06-01', to: '2026-06-30' });
  assert.match(r.def.sub(), / · GSTIN not set$/);
  assert.equal(r.note, 'Put the pharmacy\'s GSTIN in Company Alteration (Alt+K) to download the return file.');
  await blank.TP.Reports.gstJson(r.s, 'gstr1');
  assert.deepEqual(blank.saved, []);
  assert.equal(blank.alerts[0].words, 'The pharmacy has no 15-character GSTIN — Company Alteration (Alt+K).');

  for (const [scheme, words] of [['composition', /^A composition shop files no GSTR-1 or GSTR-3B — CMP-08 each quarter/],
    ['unregistered', /^The pharmacy is not registered for GST/]]) {
    for (const name of ['gstr1', 'gstr3b']) {
      const none = page({ bills, notes: [], tax: { collects: false, scheme } });
      const got = await none.open(name, { from: '2026-06-01', to: '2026-06-30' });
      assert.equal(got.rows.length, 1, name);
      assert.match(got.rows[0][0], words);
      assert.deepEqual(got.buttons, []);
      assert.equal(got.note, '');
    }
  }
});

test('GSTR-3B takes the purchases\' credit by the heads the service filed, and halves from a service that gives none', async () => {
  const bills = [bill('1', '2026-06-03', 1120)];
  const cases = [
    ['by head', { purchaseGst: 180.06, purchaseIgst: 120, purchaseCgst: 30.03, purchaseSgst: 30.03 }, ['', '120.00', '30.03', '30.03']],
    ['an older service', { purchaseGst: 180.06 }, ['', '', '90.03', '90.03']],
  ];
  for (const [what, summary, want] of cases) {
    const r = await page({ bills, notes: [], summary }).open('gstr3b', { from: '2026-06-01', to: '2026-06-30' });
    assert.deepEqual(rowOf(r, '4 (A) Eligible ITC — purchases').slice(1), want, what);
  }
});

test('the prescription register: one row per H1 or X line sold under it, whatever else the bill holds', async () => {
  const rx = bill('7', '2026-06-05', 300, { customerName: 'Ravi', customerAddress: '12 MG Road', doctorName: 'Dr Rao',
    items: [line('Alprax 0.5', 200, 12, { schedule: 'h1', batchNo: 'B12', qty: 10, unit: 'Tab' }), line('Dolo 650', 100, 12, { schedule: 'H' })] });
  const p = page({ bills: [rx, bill('8', '2026-06-06', 100)], notes: [] });
  const r = await p.open('rxRegister', { from: '2026-06-01', to: '2026-06-30' });
  assert.deepEqual(r.rows, [['5-Jun-26', 'INV7', 'Ravi, 12 MG Road', 'Dr Rao', 'Alprax 0.5 (H1)', 'B12', '10 Tab']]);
});

test('table 13 of two months: a bill and a note made late but dated back stand in their own month, on screen, in the file and in what the shop is told', async () => {
  // Made in this order: INV1 in November, INV2 and INV3 in December, INV4 dated 25 November, then December's INV5 to INV7; INV6 deleted.
  const bills = [bill('1', '2025-11-03', 112), bill('2', '2025-12-01', 112), bill('3', '2025-12-02', 112), bill('4', '2025-11-25', 112),
    bill('5', '2025-12-05', 112), bill('7', '2025-12-08', 112)];
  const notes = [note(1, '2025-12-03', '2', 112), note(2, '2025-11-28', '1', 112), note(3, '2025-12-06', '3', 112)];
  const cancelled = [{ number: 'INV6', kind: 'invoice', date: '2025-12-07T05:00:00.000Z' }];
  const months = [
    [{ from: '2025-11-01', to: '2025-11-30' }, undefined, [['INV1', 'INV1', 0], ['INV4', 'INV4', 0]], [['CN-2', 'CN-2', 0]], 'GSTR1 saved'],
    [{ from: '2025-12-01', to: '2025-12-31' }, ['Documents Cancelled — 13 (INV6)', '1'], [['INV2', 'INV3', 0], ['INV5', 'INV7', 1]],
      [['CN-1', 'CN-1', 0], ['CN-3', 'CN-3', 0]],
      '1. 1 number in this period has no bill or credit note behind it (INV6) — deleted. The file counts it as cancelled in table 13 (documents issued), so the series reads unbroken.'],
  ];
  for (const [period, shown, invoices, credit, said] of months) {
    const p = page({ bills, notes, cancelled });
    const r = await p.open('gstr1', period);
    const row = rowOf(r, 'Documents Cancelled');
    assert.deepEqual(row && row.slice(0, 2), shown, period.from);
    await p.TP.Reports.gstJson(r.s, 'gstr1');
    const runs = JSON.parse(p.saved[0].text).doc_issue.doc_det.map((d) => d.docs.map((x) => [x.from, x.to, x.cancel]));
    assert.deepEqual(runs, [invoices, credit], period.from);
    assert.equal(p.alerts[0].words, said, period.from);
  }
});
