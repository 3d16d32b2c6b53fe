'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

// The shared bill cache and the cards as the page would hand them over.
function shop({ bills = [], cards = null, doctors = [] } = {}) {
  const Reports = { load: async () => bills };
  const Suppliers = cards && { load: async () => cards, customers: () => cards, stateCode: (s) => (s === 'Kerala' ? '32' : '') };
  const API = { request: async (path) => { if (path === '/doctors') return { doctors }; throw new Error('no ' + path); } };
  return load(['money.js', 'dates.js', 'parties.js', 'doctors.js', 'doccomm.js', 'party-history.js'],
    Object.assign({ Reports, API }, Suppliers ? { Suppliers } : {}));
}
const bill = (o) => Object.assign({ grandTotal: 100, date: '2026-03-01T10:00:00Z', items: [] }, o);

test('the directory: the phone is the person, the newest bill wins field by field, cards fill what bills lack', async () => {
  const bills = [
    bill({ customerName: 'Ravi', customerPhone: '9876543210', customerAddress: 'MG Road', date: '2026-01-01' }),
    bill({ customerName: 'Ravi K', customerPhone: '+91 98765 43210', date: '2026-02-01' }),
    bill({ customerName: 'Ravi', date: '2026-02-05' }),
    bill({ customerName: 'Shah Pharma', customerGstin: '32ABCDE1234F1Z5', b2b: true, date: '2026-02-10' }),
  ];
  const cards = [
    { name: 'Ravi K', phone: '9876543210', address: 'Other road', city: 'Kochi', state: 'Kerala', creditDays: 15, rateRule: { kind: 'discount', pct: 5 } },
    { name: 'Meena', phone: '9000000001', kind: 'person' },
  ];
  const { Parties } = shop({ bills, cards });
  const rows = await Parties.load();
  assert.deepEqual(plain(rows.map((r) => [r.key, r.name, r.bills, r.firm, r.onFile])), [
    ['n:shah pharma', 'Shah Pharma', 1, true, false],
    ['n:ravi', 'Ravi', 1, false, false],
    ['p:9876543210', 'Ravi K', 2, false, true],
    ['p:9000000001', 'Meena', 0, false, true],
  ]);
  const ravi = rows[2];
  assert.deepEqual([ravi.address, ravi.city, ravi.stateCode, ravi.creditDays], ['MG Road', 'Kochi', '32', '15']);
  assert.deepEqual(plain(ravi.rateRule), { kind: 'discount', pct: 5 });
  assert.equal(Parties.describe(rows[3]), '9000000001  ·  on file · never billed');
  assert.equal(Parties.exact('', '+91 98765-43210'), ravi);
  assert.equal(Parties.exact(' shah   pharma', ''), rows[0]);
});

test('the line to know a party by names the doctor with one title, however the bill wrote it', async () => {
  const { Parties } = shop();
  const cases = [['Mehta', 'Dr Mehta'], ['Dr Mehta', 'Dr Mehta'], ['Dr. B. K. Sen', 'Dr. B. K. Sen'], ['dr mehta', 'dr mehta'],
    ['Doctor Rao', 'Doctor Rao'], ['Drona', 'Dr Drona']];
  for (const [doctor, want] of cases) assert.equal(Parties.describe({ phone: '9000000001', doctor }), '9000000001  ·  ' + want, doctor);
});

test('matching: two letters at least, phone starts before contains, patients after firms on a wholesale bill', async () => {
  const bills = [
    bill({ customerName: 'Asha', customerPhone: '9123456789', date: '2026-01-01' }),
    bill({ customerName: 'Bala', customerPhone: '9991234000', date: '2026-01-02' }),
    bill({ customerName: 'Ashok Medicals', customerGstin: '32AAAAA0000A1Z5', date: '2026-01-03' }),
  ];
  const { Parties } = shop({ bills });
  await Parties.load();
  assert.deepEqual(plain(Parties.match('a')), []);
  assert.deepEqual(plain(Parties.match('912').map((r) => r.name)), ['Asha', 'Bala']);
  assert.deepEqual(plain(Parties.match('as').map((r) => r.name)), ['Ashok Medicals', 'Asha']);
  assert.deepEqual(plain(Parties.match('as', { wholesale: true }).map((r) => r.name)), ['Ashok Medicals', 'Asha']);
  assert.deepEqual(plain(Parties.match('sh', { wholesale: true }).map((r) => r.name)), ['Ashok Medicals', 'Asha']);
  Parties.remember({ customerName: 'Zara', customerPhone: '9812345678', patientAddress: 'Fort' });
  assert.equal(Parties.match('zar')[0].address, 'Fort');
  // Two parties on one number: the number alone decides nothing.
  Parties.remember({ customerName: 'Zara Two', customerPhone: '09812345678' });
  assert.equal(Parties.all().filter((r) => r.phone.endsWith('9812345678')).length, 1, 'one customer by the last ten digits');
});

test('last rates: the same party in the same unit; a full return and a returned line give none', async () => {
  const items = (o) => [Object.assign({ productName: 'Dolo 650', qty: 1, price: 30, total: 30, unit: 'Strip' }, o)];
  const bills = [
    bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2026-01-01', invoiceId: 'INV-1', items: items({}) }),
    bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2026-02-01', invoiceId: 'INV-2', items: items({ price: 2.5, looseUnit: 'Tab' }) }),
    bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2026-03-01', invoiceId: 'INV-3', returnStatus: 'full', items: items({ price: 28 }) }),
    bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2026-03-02', invoiceId: 'INV-4', items: items({ price: 27, returned: true }) }),
  ];
  const { PartyHistory } = shop({ bills });
  await PartyHistory.load();
  const ravi = { name: 'ravi', phone: '+919876543210' };
  assert.equal(PartyHistory.lastTo('DOLO 650', ravi, 'Strip').billNo, 'INV-1');
  assert.equal(PartyHistory.lastTo('dolo 650', ravi).billNo, 'INV-2');
  assert.equal(PartyHistory.lastTo('dolo 650', { name: 'Someone' }), null);
  // A bill filed at the counter is folded in: the latest charged leads, an older one goes behind.
  PartyHistory.fold(bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2026-04-01', invoiceId: 'INV-5', items: items({ price: 31 }) }));
  PartyHistory.fold(bill({ customerName: 'Ravi', customerPhone: '9876543210', date: '2025-12-01', invoiceId: 'INV-0', items: items({ price: 29 }) }));
  assert.equal(PartyHistory.lastTo('Dolo 650', ravi, 'Strip').billNo, 'INV-5');
  assert.equal(PartyHistory.lastTo('dolo 650', ravi, 'Tab').billNo, 'INV-2', 'the loose rate stays its own');
});

test('prescribers: one doctor however written, the longest spelling, the address only for the first', async () => {
  const bills = [
    bill({ doctorName: 'Dr. B. K. Sen', doctorAddress: 'Park St', date: '2026-01-01' }),
    bill({ doctorName: 'b k sen', doctorName2: 'Dr Rao', doctorAddress: 'Lake Rd', date: '2026-01-02' }),
    bill({ doctorName: 'Drona', doctorName2: 'BK Sen', doctorAddress: 'Elsewhere', date: '2026-01-03' }),
  ];
  const { Doctors } = shop({ bills });
  await Doctors.load();
  const sen = Doctors.find('bksen');
  assert.deepEqual([sen.name, sen.address, sen.bills], ['Dr. B. K. Sen', 'Lake Rd', 3]);
  assert.equal(Doctors.find('Dr Rao').address, '');
  assert.equal(Doctors.keyOf('Drona'), 'drona');
  assert.deepEqual(plain(Doctors.match('sen').map((r) => r.key)), ['bksen']);
});

test('commission: the kept lines take their share of the discount; a switched-off card earns nothing', async () => {
  const doctors = [
    { _id: 'd1', name: 'Dr Sen', commission: { pct: 10, basis: 'taxable' } },
    { _id: 'd2', name: 'Dr Off', commission: { pct: 10 }, active: false },
  ];
  const { DocComm } = shop({ doctors });
  await DocComm.load();
  const filed = [
    { total: 100, qty: 1, gstType: 'include', gstRate: 5 },
    { total: 300, qty: 1, gstType: 'include', gstRate: 5 },
  ];
  const lines = [{ _product: { extra: { noCommission: true } } }, { _product: {} }];
  const c = DocComm.forBill({ doctorName: 'dr. sen', lines, filed, discount: 40 });
  // 300 less its 30 of the discount, before 5 % GST: 257.14; 10 % of it.
  assert.deepEqual(plain(c), { doctorId: 'd1', name: 'Dr Sen', pct: 10, basis: 'taxable', base: 257.14, amount: 25.71, left: 1 });
  assert.equal(DocComm.forBill({ doctorName: 'Dr Off', lines, filed, discount: 0 }), null);
  assert.equal(DocComm.words(c), 'Dr Sen · 10% of the bill before GST = ₹25.71');
});

test('commission rates: one entry a day, a new count-from day starts again; returns take back their share', () => {
  const { DocComm, Dates } = shop();
  const today = Dates.today();
  assert.deepEqual(plain(DocComm.nextRates([], 0, 'taxable', true)), []);
  let r = DocComm.nextRates([], 10, 'total', true);
  assert.deepEqual(plain(r), [{ from: today, pct: 10, basis: 'total' }]);
  r = DocComm.nextRates([{ from: '2026-01-01', pct: 5, basis: 'taxable' }, { from: today, pct: 8, basis: 'taxable' }], 12, 'taxable', true);
  assert.deepEqual(plain(r.map((x) => [x.from, x.pct])), [['2026-01-01', 5], [today, 12]]);
  assert.deepEqual(plain(DocComm.nextRates(r, 12, 'taxable', true, '2025-04-01')), [{ from: '2025-04-01', pct: 12, basis: 'taxable' }]);
  const billed = { _id: 'b1', doctorCommission: { amount: 50 }, items: [{ total: 210, gstType: 'include', gstRate: 5 }] };
  assert.equal(DocComm.backOn(billed, [{ invoiceId: 'b1', items: [{ total: 105, gstType: 'include', gstRate: 5 }] }]), 25);
  assert.equal(DocComm.backOn(billed, [{ invoiceId: 'b1', returnType: 'full' }]), 50);
  assert.equal(DocComm.backOn(billed, [{ invoiceId: 'other', returnType: 'full' }]), 0);
});

test('payouts: a period pays its own bills first, the rest the oldest owed, and too much is paid ahead', () => {
  const { DocComm } = shop();
  const items = [
    { no: 'INV-1', at: '2026-08-20T10:00:00', net: 100 },
    { no: 'INV-2', at: '2026-09-10T10:00:00', net: 80 },
    { no: 'INV-3', at: '2026-09-25T10:00:00', net: 50 },
  ];
  const payouts = [
    { id: 'p1', amount: 100, period: '20260901-20260930', at: '2026-10-05T10:00:00' },
    { id: 'p2', amount: 150, period: '', at: '2026-10-06T10:00:00' },
  ];
  const s = DocComm.settle(items, payouts);
  assert.deepEqual(plain(s.items.map((it) => [it.no, it.paid])), [['INV-1', 100], ['INV-2', 80], ['INV-3', 50]]);
  assert.equal(s.ahead, 20);
  assert.equal(DocComm.forWords(payouts[0]), '01-09-2026 to 30-09-2026');
  assert.equal(DocComm.forWords({ period: '20000101-20260930' }), 'Up to 30-09-2026');
  assert.equal(DocComm.forWords({ period: '' }), 'Oldest first');
  assert.deepEqual(plain(DocComm.rangeOfPayout({ period: 'the beginning to 15-09-2026', at: '2026-10-01T10:00:00' })), { from: '2000-01-01', to: '2026-09-15' });
  // A return after the payout moves the paid money on to the next bill still owed.
  const after = DocComm.settle([{ no: 'INV-1', at: '2026-09-02', net: 40 }, { no: 'INV-2', at: '2026-09-03', net: 80 }], [{ id: 'p', amount: 100, at: '2026-09-30' }]);
  assert.deepEqual(plain(after.items.map((it) => it.paid)), [40, 60]);
});

test('the by-doctor ledger: earned, taken back, paid and still owed per doctor; paid ahead goes below 0', async () => {
  const doctors = [{ _id: 'd1', name: 'Dr Sen', commission: { pct: 10 }, payouts: [{ id: 'p', amount: 70, at: '2026-09-30T10:00:00' }] }];
  const { DocComm } = shop({ doctors });
  await DocComm.load();
  const bills = [
    { _id: 'b1', invoiceId: 'INV-1', doctorName: 'dr. sen', date: '2026-09-02T10:00:00', doctorCommission: { name: 'Dr Sen', pct: 10, basis: 'taxable', base: 400, amount: 40 }, items: [{ total: 420, gstType: 'include', gstRate: 5 }] },
    { _id: 'b2', invoiceId: 'INV-2', doctorName: 'Dr Sen', date: '2026-09-03T10:00:00', doctorCommission: { name: 'Dr Sen', amount: 20 }, items: [] },
  ];
  const notes = [{ invoiceId: 'b1', items: [{ total: 210, gstType: 'include', gstRate: 5 }] }];
  const [row] = DocComm.ledger(bills, notes, { from: '2026-09-01', to: '2026-09-30' });
  assert.deepEqual(plain([row.bills, row.earned, row.back, row.net, row.paid, row.due, row.owedAll, row.ahead, row.paidOut]), [2, 60, 20, 40, 40, 0, -30, 30, 70]);
});
