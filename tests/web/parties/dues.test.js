// Dues rows, the credit-limit question, collecting against bills, and opening
// balances filed as ordinary documents, against a fake server that records calls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');

const credit = (o) => ({ paymentMethod: 'credit', creditPaid: 0, ...o });

// A server that answers from a table of handlers and keeps every call.
function fakeApi(routes = {}) {
  const calls = [];
  return {
    calls,
    api: {
      request: async (path, opts = {}) => {
        const method = opts.method || 'GET';
        calls.push({ method, path, body: opts.body && JSON.parse(JSON.stringify(opts.body)) });
        for (const [pattern, fn] of Object.entries(routes)) {
          const [m, p] = pattern.split(' ');
          if (m === method && new RegExp('^' + p + '$').test(path.split('?')[0])) return fn(opts.body, path);
        }
        return {};
      },
    },
  };
}

function page(api = fakeApi().api) {
  return load(['money.js', 'dates.js', 'opening.js', 'dues.js'], { API: api });
}

test('dues rows: only credit bills still owing, grouped by phone as written, else name', () => {
  const { Dues } = page();
  const bills = [
    { paymentMethod: 'cash', customerName: 'Cash Man', grandTotal: 500 },
    credit({ customerName: 'Paid Up', grandTotal: 300, creditPaid: 300 }),
    credit({ _id: 'a', customerName: 'Ramesh', customerPhone: '+91 98765 43210', grandTotal: 1000, date: '2026-03-01T06:30:00Z' }),
    credit({ _id: 'b', customerName: 'Ramesh', customerPhone: '9876543210', grandTotal: 200, creditPaid: 50, date: '2026-03-05T06:30:00Z' }),
    credit({ _id: 'c', customerName: ' ramesh ', grandTotal: 100, date: '2026-02-01T06:30:00Z' }),
    credit({ _id: 'd', customerName: 'Ramesh', customerPhone: '9000000001', grandTotal: 70 }),
  ];
  const rows = Dues.customers(bills);
  assert.deepEqual(plain(rows.map((r) => [r.key, r.due])), [['+91 98765 43210', 1000], ['9876543210', 150], ['ramesh', 100], ['9000000001', 70]]);

  const cases = [
    // [party, due, bills in the row]
    [{ name: 'Ramesh', phone: '98765-43210' }, 1250, 3],    // both ways of writing the phone, and the no-phone bills of the name
    [{ name: 'Ramesh', phone: '9000000001' }, 170, 2],      // another phone of the same name stays apart
    [{ name: 'RAMESH' }, 100, 1],                           // name only, the name's bills carry two phones: the no-phone bills
    [{ name: 'Cash Man' }, 0, 0],
    [{ name: 'Paid Up' }, 0, 0],
    [{ phone: '' }, 0, 0],
  ];
  for (const [party, due, n] of cases) {
    const row = Dues.rowOf(bills, party);
    assert.equal(row ? row.due : 0, due, JSON.stringify(party));
    assert.equal(row ? row.bills : 0, n, JSON.stringify(party));
    assert.equal(Dues.outstandingOf(bills, party), due);
  }
  const one = Dues.rowOf(bills, { name: 'Ramesh', phone: '9876543210' });
  assert.deepEqual(plain(one.open.map((b) => b._id)), ['c', 'a', 'b'], 'open bills oldest first');
  assert.equal(one.phone, '+91 98765 43210');
});

test('a name with one phone among its bills takes them all', () => {
  const { Dues } = page();
  const bills = [credit({ customerName: 'Sita', customerPhone: '9111111111', grandTotal: 10 }), credit({ customerName: 'Sita', grandTotal: 5 })];
  assert.equal(Dues.outstandingOf(bills, { name: 'sita' }), 15);
});

test('the service\'s standings as rows: a party found as the page finds it, its open bills in the shape the dialogs read', async () => {
  const standings = [
    { key: 'p:9876543210', name: 'Ramesh', phone: '9876543210', kind: 'customer', billsDue: 300, offBills: 50, due: 350, advance: 0, billed: 900, received: 550,
      bills: [{ id: 'a', invoiceId: 'INV-1', docType: 'INVOICE', date: '2026-03-01', total: 500, paid: 200, due: 300 }],
      held: [] },
    { key: 'n:ramesh', name: 'ramesh ', phone: '', kind: 'customer', billsDue: 0, offBills: 0, due: 0, advance: 60, billed: 40, received: 100, bills: [],
      held: [{ kind: 'voucher', id: 'v1', amount: 60, at: 5 }] },
    { key: 'p:9000000001', name: 'Ramesh', phone: '9000000001', kind: 'customer', billsDue: 70, offBills: 0, due: 70, advance: 0, bills: [
      { id: 'd', invoiceId: 'INV-4', date: '2026-03-04', total: 70, paid: 0, due: 70 }], held: [] },
  ];
  const { calls, api } = fakeApi({ 'GET /parties/standings': () => ({ standings }) });
  const { Dues } = page(api);
  const find = Dues.rowsFinder(await Dues.standings('customer'));
  assert.equal(calls[0].path, '/parties/standings?kind=customer');
  const cases = [
    // [party, due on bills, owed with udhaar, held, balance, open bill ids]
    [{ name: 'Ramesh', phone: '+91 98765-43210' }, 300, 350, 60, 290, ['a']],   // the phone's own, and the name's with no phone
    [{ name: 'RAMESH', phone: '9000000001' }, 70, 70, 60, 10, ['d']],
    [{ name: 'Ramesh' }, 0, 0, 60, -60, []],                                       // two phones under the name: the no-phone row alone
    [{ name: 'Nobody' }, null, null, null, null, null],
  ];
  for (const [party, due, owed, advance, balance, open] of cases) {
    const row = find(party);
    assert.deepEqual(row && plain([row.due, row.owed, row.advance, row.balance, row.open.map((b) => b._id)]),
      due == null ? null : [due, owed, advance, balance, open], JSON.stringify(party));
  }
  const bill = find({ name: 'Ramesh', phone: '9876543210' }).open[0];
  assert.deepEqual(plain(bill), { _id: 'a', date: '2026-03-01', grandTotal: 500, docType: 'INVOICE', invoiceId: 'INV-1', paymentMethod: 'credit', creditPaid: 200 });
  const vendor = Dues.fromStanding({ kind: 'vendor', name: 'Mehta Pharma', billsDue: 90, due: 90,
    bills: [{ id: 'p1', billNo: 'MP-7', purchaseNo: 'PUR-2', date: '2026-02-01', total: 100, paid: 10, due: 90 }] });
  assert.deepEqual(plain(vendor.unpaid), [{ _id: 'p1', date: '2026-02-01', grandTotal: 100, docType: '', billNo: 'MP-7', purchaseNo: 'PUR-2', billDate: '2026-02-01', paidAmount: 10 }]);
  // A failed read is said as a failure, for the caller to fall back on the bills.
  const broken = page(fakeApi({ 'GET /parties/standings': () => { throw new Error('No connection'); } }).api);
  await assert.rejects(broken.Dues.standings('customer'), /No connection/);
});

test('the credit limit question', () => {
  const { Dues } = page();
  const ask = (limit, outstanding, bill) => Dues.overLimit({ name: 'Ramesh', limit, outstanding, bill });
  assert.equal(ask(5000, 4000, 1000.004), null);
  assert.equal(ask(5000, 4000, 1001), 'Ramesh already owes ₹4000.00 against a limit of ₹5000.00; this bill takes it to ₹5001.00.');
  assert.equal(ask(0, 99999, 99999), null);
  assert.equal(ask(-5, 99999, 1), null);
  assert.equal(Dues.overLimit({ limit: 100, outstanding: -50, bill: 101 }), 'This customer already owes ₹0.00 against a limit of ₹100.00; this bill takes it to ₹101.00.');
});

test('collecting: one voucher, oldest first, the bills in memory take it at once', async () => {
  const f = fakeApi({ 'POST /payments': (b) => ({ payment: { ...b, _id: 'v1', voucherNo: 'RCT-1' } }) });
  const { Dues } = page(f.api);
  const bills = [
    credit({ _id: 'new', invoiceId: 'B2', customerName: 'Asha', grandTotal: 800, date: '2026-03-02T06:30:00Z' }),
    credit({ _id: 'old', invoiceId: 'B1', customerName: 'Asha', grandTotal: 1000, date: '2026-03-01T06:30:00Z' }),
  ];
  const row = Dues.rowOf(bills, { name: 'Asha' });
  const r = await Dues.collectFrom(row, 1500, 'cash', '', '', '', { date: '2026-03-10' });
  assert.equal(f.calls.length, 1);
  const body = f.calls[0].body;
  assert.deepEqual(Object.keys(body), ['direction', 'partyName', 'amount', 'date', 'method', 'note', 'allocations', 'series']);
  assert.equal(body.amount, 1500);
  assert.equal(body.date, '2026-03-10', 'the day from its {date, picks} record');
  assert.deepEqual(body.allocations.map((a) => [a.bill, a.billNo, a.amount]), [['old', 'B1', 1000], ['new', 'B2', 500]]);
  assert.equal(r.applied, 1500);
  assert.equal(bills[0].creditPaid, 500);
  const at = new Date(bills[0].creditPayments[0].at);
  assert.deepEqual([at.getDate(), at.getHours()], [10, 12], 'noon of the day chosen');

  // More than the bills take: only what they take is filed.
  const more = await Dues.collectFrom(Dues.rowOf(bills, { name: 'Asha' }), 999, 'upi', '', '', 'UTR9');
  assert.equal(f.calls[1].body.amount, 300);
  assert.equal(f.calls[1].body.reference, 'UTR9');
  assert.equal(more.left, 699);
});

test('more than is owed: filed whole and the rest held only when asked, the bills taking what they owe', async () => {
  const bills = () => [credit({ _id: 'a', invoiceId: 'B1', customerName: 'Ravi', grandTotal: 100, date: '2026-03-01T06:30:00Z' }),
    credit({ _id: 'b', invoiceId: 'B2', customerName: 'Ravi', grandTotal: 22, date: '2026-03-02T06:30:00Z' })];
  const cases = [
    // [amount, keep, receipt's amount, set against bills, held, left unrecorded]
    [150, true, 150, 122, 28, 0],
    [150, false, 122, 122, 0, 28],
    [100, true, 100, 100, 0, 0],
  ];
  for (const [amount, keep, filed, onBills, held, left] of cases) {
    const f = fakeApi({ 'POST /payments': (b) => ({ payment: { ...b, _id: 'v1' } }) });
    const { Dues } = page(f.api);
    const r = await Dues.collectFrom(Dues.rowOf(bills(), { name: 'Ravi' }), amount, 'cash', '', '', '', { keep });
    const body = f.calls[0].body;
    const placed = body.allocations.reduce((a, x) => a + x.amount, 0);
    assert.deepEqual([body.amount, placed, r.applied, r.held, r.left], [filed, onBills, onBills, held, left], `${amount} keep ${keep}`);
  }
  // Cash + UPI: the bills take the cash part first; the UPI receipt carries what is held.
  const f = fakeApi({ 'POST /payments': (b) => ({ payment: { ...b, _id: 'v' + b.method } }) });
  const { Dues } = page(f.api);
  const res = await Dues.settleParts('collect', Dues.rowOf(bills(), { name: 'Ravi' }), Dues.splitOf('split', 150, 100), { keep: true, reference: '', note: '' });
  assert.deepEqual(f.calls.map((c) => [c.body.method, c.body.amount, c.body.allocations.reduce((a, x) => a + x.amount, 0)]), [['cash', 100, 100], ['upi', 50, 22]]);
  assert.deepEqual([res.applied, res.held, plain(res.recorded)], [122, 28, [{ method: 'cash', amount: 100 }, { method: 'upi', amount: 50 }]]);
});

test('Cash + UPI: two vouchers on one ticked bill, the reference on UPI only; a failed second part keeps the first', async () => {
  let n = 0;
  const f = fakeApi({ 'POST /payments': (b) => { n++; if (n === 4) throw new Error('No connection'); return { payment: { ...b, _id: 'v' + n } }; } });
  const { Dues } = page(f.api);
  const bills = [credit({ _id: 'x', invoiceId: 'B9', customerName: 'Ravi', grandTotal: 1000, date: '2026-03-01T06:30:00Z' }),
    credit({ _id: 'y', invoiceId: 'B10', customerName: 'Ravi', grandTotal: 1000, date: '2026-02-01T06:30:00Z' })];
  const row = Dues.rowOf(bills, { name: 'Ravi' });
  const parts = Dues.splitOf('split', 1000, 400);
  assert.deepEqual(plain(parts), [{ method: 'cash', amount: 400 }, { method: 'upi', amount: 600 }]);
  const res = await Dues.settleParts('collect', row, parts, { picks: [{ id: 'x', amount: 1000 }], reference: 'UTR1', note: '', day: '2026-03-05' });
  assert.equal(res.error, undefined);
  assert.deepEqual(f.calls.map((c) => [c.body.method, c.body.amount, c.body.reference, c.body.allocations[0].bill]),
    [['cash', 400, undefined, 'x'], ['upi', 600, 'UTR1', 'x']]);

  const again = await Dues.settleParts('collect', Dues.rowOf(bills, { name: 'Ravi' }), Dues.splitOf('split', 500, 200), { reference: '', note: '' });
  assert.equal(again.error, 'No connection');
  assert.deepEqual(plain(again.recorded), [{ method: 'cash', amount: 200 }]);
});

test('opening of a customer: filed outside the series, lowered no further than collected', async () => {
  let onFile = null;
  const f = fakeApi({
    'POST /invoices': (b) => { onFile = { ...b, _id: 'inv1' }; return { invoice: onFile }; },
    'GET /invoices/inv1': () => ({ invoice: onFile }),
    'PUT /invoices/inv1': (b) => { onFile = { ...onFile, ...b }; return { invoice: onFile }; },
  });
  const { Opening } = page(f.api);
  const party = { id: '65f0c0ffee1234abcd', name: 'Gopal', phone: '9000000009', type: 'customer', extraRaw: { kind: 'person' } };
  assert.equal(await Opening.set(party, 1500, '2026-03-31'), null);
  const filed = f.calls[0].body;
  assert.equal(filed.invoiceId, 'OB-1234abcd');
  assert.equal(filed.clientRef, 'import-opening-65f0c0ffee1234abcd');
  assert.equal(filed.creditStatus, 'unpaid');
  const d = new Date(filed.date);
  assert.deepEqual([d.getMonth() + 1, d.getDate(), d.getHours()], [3, 31, 12]);
  assert.deepEqual([party.opening, party.openingDocId, party.extraRaw.kind, party.extraRaw.openingDocId], [1500, 'inv1', 'person', 'inv1']);
  const card = f.calls.find((c) => c.method === 'PUT' && c.path.startsWith('/vendors/'));
  assert.equal(card.body.openingBalance, 1500);

  onFile.creditPaid = 600;
  assert.equal(await Opening.set(party, 500, '2026-03-31'), '₹600.00 has already been collected against the opening balance, so it cannot be less than that.');
  assert.equal(await Opening.set(party, 600, '2026-03-31'), null);
  assert.equal(onFile.creditStatus, 'paid');
  assert.equal(onFile.creditPaid, 600);
  assert.equal(await Opening.set({ name: 'No id' }, 10), 'Save the party first, then its opening balance.');
});

test('opening of a customer filed again after its id was lost brings the one on file to the new amount', async () => {
  const f = fakeApi({
    'POST /invoices': () => ({ invoice: { _id: 'old', grandTotal: 1000, creditPaid: 200 } }),
    'PUT /invoices/old': (b) => ({ invoice: { ...b, _id: 'old' } }),
  });
  const { Opening } = page(f.api);
  const party = { id: 'c1', name: 'Lost', type: 'customer' };
  assert.equal(await Opening.set(party, 1200), null);
  const put = f.calls.find((c) => c.method === 'PUT' && c.path === '/invoices/old');
  assert.deepEqual([put.body.grandTotal, put.body.creditPaid, put.body.creditStatus], [1200, 200, 'partial']);
  assert.equal(party.openingDocId, 'old');
});

test('opening of a supplier: the new purchase is filed before the old goes, and a failed delete takes the new one back', async () => {
  const store = new Map([['p0', { _id: 'p0', billNo: 'OPENING', vendorId: 's1', grandTotal: 2000, paidAmount: 0, billDate: '2026-03-31T06:30:00Z' }]]);
  let refuseDelete = '';
  let n = 0;
  const f = fakeApi({
    'GET /purchases': () => ({ purchases: [...store.values()] }),
    'POST /purchases': (b) => { const id = 'p' + (++n); store.set(id, { ...b, _id: id }); return { purchase: store.get(id) }; },
    'DELETE /purchases/[^/]+': (b, path) => {
      const id = path.split('/').pop();
      if (id === refuseDelete) throw Object.assign(new Error('The books are closed'), { status: 423 });
      store.delete(id); return { success: true };
    },
  });
  const { Opening } = page(f.api);
  const party = { id: 's1', name: 'Mehta Pharma', type: 'supplier', openingDocId: 'p0' };

  refuseDelete = 'p0';
  assert.equal(await Opening.set(party, 2500, '2026-03-31'), 'The books are closed');
  assert.deepEqual([...store.values()].map((p) => p.grandTotal), [2000], 'still one opening, the old one');

  refuseDelete = '';
  assert.equal(await Opening.set(party, 2500, '2026-03-31'), null);
  assert.deepEqual([...store.values()].map((p) => [p.billNo, p.grandTotal, p.stockApplied]), [['OPENING', 2500, true]]);
  const methods = f.calls.filter((c) => c.path.startsWith('/purchases/') || c.method === 'POST').map((c) => c.method);
  assert.deepEqual(methods.slice(-2), ['POST', 'DELETE'], 'filed first, then the old taken back');

  const before = f.calls.length;
  assert.equal(await Opening.set(party, 2500), null);
  assert.deepEqual(f.calls.slice(before).map((c) => c.method), ['GET', 'PUT'], 'unchanged: only the card is written');

  [...store.values()][0].paidAmount = 100;
  assert.match(await Opening.set(party, 3000), /^₹100\.00 of the opening balance is already paid/);
});

test('an opening the list did not bring is read by its id before anything is filed', async () => {
  const f = fakeApi({
    'GET /purchases': () => ({ purchases: [] }),
    'GET /purchases/far': () => ({ purchase: { _id: 'far', billNo: 'OPENING', grandTotal: 900, paidAmount: 0, billDate: '2025-04-01T06:30:00Z' } }),
  });
  const { Opening } = page(f.api);
  assert.equal(await Opening.set({ id: 's2', name: 'Far', type: 'supplier', openingDocId: 'far' }, 900), null);
  assert.equal(f.calls.filter((c) => c.method === 'POST').length, 0);
});

test('the day to suggest, and the opening named on paper', () => {
  const { Opening, Dates } = page();
  const d = (y, m, dd) => new Date(y, m - 1, dd, 12).toISOString();
  assert.equal(Opening.suggestDate([{ date: d(2025, 4, 10) }, { date: d(2025, 5, 1) }, { docType: 'OPENING', date: d(2024, 1, 1) }]), '2025-04-09');
  assert.equal(Opening.suggestDate([]), Dates.today());
  assert.equal(Opening.suggestDate([{ date: d(2999, 1, 2) }]), Dates.today());
  assert.equal(Opening.noOf({ billNo: ' opening ', invoiceId: 'X' }), 'Opening balance');
  assert.equal(Opening.noOf({ billNo: 'B7' }), 'B7');
  assert.equal(Opening.noOf({}, '?'), '?');
});

test('the statement: logged-as-one money, money on account, and a range that takes its last day whole', () => {
  const p = load(['money.js', 'dates.js', 'opening.js', 'dues.js', 'directory.js'], {});
  const at = (d, h = 11) => new Date(2026, 2, d, h).toISOString();
  const bills = [
    { _id: 'a', invoiceId: 'B1', paymentMethod: 'credit', grandTotal: 1000, creditPaid: 600, date: at(1), creditPayments: [{ id: 'c1', amount: 400, method: 'cash', at: at(2) }] },
    { _id: 'b', invoiceId: 'B2', paymentMethod: 'credit', grandTotal: 900, creditPaid: 700, date: at(31, 23), creditPayments: [{ amount: 700, method: 'upi', at: at(31, 23), voucher: 'v1' }] },
    { _id: 'c', paymentMethod: 'cash', grandTotal: 50, date: at(3) },
  ];
  const vouchers = [{ _id: 'v1', direction: 'received', amount: 1000, method: 'upi', voucherNo: 'RCT-1', date: '2026-03-31', allocations: [{ kind: 'invoice', bill: 'b', amount: 700 }] }];
  const st = p.Directory.statementOf('customer', bills, vouchers);
  const logged = st.find((r) => /logged as one/.test(r.text));
  assert.equal(logged.credit, 200);
  const onAccount = st.find((r) => /on account \(the rest set against bills\)/.test(r.text));
  assert.equal(onAccount.credit, 300);
  assert.equal(st.filter((r) => r.kind === 'bill').length, 2, 'a cash bill is not on the statement');
  assert.equal(st[st.length - 1].balance, 1000 + 900 - 400 - 200 - 700 - 300);
  const march = p.Directory.periodOf(st, 'custom', Date.now(), { from: '2026-03-01', to: '2026-03-31' });
  assert.equal(march.rows.length, st.length, 'every row of the 31st is inside');
  const april = p.Directory.periodOf(st, 'custom', Date.now(), { from: '2026-04-01', to: '' });
  assert.deepEqual([april.rows.length, april.opening], [0, st[st.length - 1].balance]);
});

test('the statement closes where the books do: money held counted once, udhaar and notes on the khata, money paid back', () => {
  const p = load(['money.js', 'dates.js', 'opening.js', 'dues.js', 'directory.js'], {});
  const at = (d) => new Date(2026, 2, d, 11).toISOString();
  // A ₹100 bill corrected to ₹40: its receipt keeps ₹60 free. ₹150 of a ₹200 khata advance paid a cash bill.
  const bills = [
    { _id: 'a', invoiceId: 'B1', paymentMethod: 'credit', grandTotal: 40, creditPaid: 40, date: at(1), creditPayments: [{ amount: 40, method: 'cash', at: at(2), voucher: 'v1' }] },
    { _id: 'c', invoiceId: 'B2', paymentMethod: 'cash', grandTotal: 150, paidAmount: 0, date: at(5), advanceFrom: [{ kind: 'khata', id: 'k1', amount: 150 }] },
  ];
  const vouchers = [
    { _id: 'v1', direction: 'received', partyKind: 'customer', amount: 100, method: 'cash', date: '2026-03-02', allocations: [{ kind: 'invoice', bill: 'a', amount: 40 }] },
    { _id: 'v2', direction: 'given', partyKind: 'customer', amount: 10, method: 'cash', date: '2026-03-09', voucherNo: 'PAY-1' },
    { _id: 'v3', direction: 'received', partyKind: 'customer', amount: 500, method: 'cash', date: '2026-03-03', source: { kind: 'quotation', id: 'q1' } },
  ];
  const entries = [
    { _id: 'k1', type: 'you_will_give', amount: 200, paidAmount: 150, date: at(4), description: 'Insulin advance' },
    { _id: 'u1', type: 'you_will_get', amount: 80, paidAmount: 30, status: 'open', date: at(6), description: 'Old slip' },
    { _id: 'u2', type: 'you_will_get', amount: 20, paidAmount: 0, status: 'settled', date: at(7) },
  ];
  const notes = [
    { _id: 'n1', creditNoteId: 'CN-4', refundMethod: 'credit', totalRefund: 25, unallocated: 25, date: at(8) },
    { _id: 'n2', creditNoteId: 'CN-5', refundMethod: 'cash', totalRefund: 90, date: at(8) },
  ];
  const st = p.Directory.statementOf('customer', bills, vouchers, { entries, notes });
  const rows = st.map((r) => [r.text, r.debit, r.credit]);
  const cases = [
    // [a row's words, its [debit, credit] each time it is there]
    [/^Bill B1$/, [[40, 0]]],
    [/^Received · CASH$/, [[0, 40]]],                                           // the receipt's part on the bill
    [/^Received · CASH · on account/, [[0, 60]]],                              // and what the correction gave back to it
    [/^Advance · Insulin advance · on account/, [[0, 50]]],                    // what the cash bill left of the advance
    [/^Udhaar · Old slip$/, [[80, 0]]],
    [/^Udhaar — no bill$/, [[20, 0]]],
    [/^Received against the udhaar$/, [[0, 30], [0, 20]]],                    // part of the slip, and the settled one whole
    [/^Credit note CN-4 · on the khata/, [[0, 25]]],
    [/^Paid back · CASH · PAY-1$/, [[10, 0]]],
  ];
  for (const [words, want] of cases) {
    assert.deepEqual(plain(rows.filter((r) => words.test(r[0])).map((r) => [r[1], r[2]])), want, String(words));
  }
  assert.equal(st.length, 10, 'nothing else: not the cash bill, the refunded note nor the estimate\'s deposit: ' + JSON.stringify(rows));
  // The books: nothing due on bills, ₹50 udhaar; ₹60 + ₹50 + ₹25 held less ₹10 paid back.
  assert.equal(st[st.length - 1].balance, 50 - (60 + 50 + 25 - 10));
});
