// Regulars, refill reminders and the quick grid's matching: the medians, the
// due words, the reminder window, and a card saved over what the server holds now.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');

const DAY = 86400000;
const at = (y, m, d, h = 11) => new Date(y, m - 1, d, h).toISOString();
const bill = (date, items, who = { customerName: 'Ramesh Kumar', customerPhone: '+91 98765 43210' }) =>
  ({ date, ...who, items });
const line = (productId, productName, qty = 1, more = {}) => ({ productId, productName, qty, total: 10 * qty, ...more });

function page(globals = {}) {
  return load(['money.js', 'dates.js', 'refill.js', 'regulars.js', 'quick.js'], globals);
}

test('the rhythm is the median of the gaps of three days or more, the quantity the rounded median', () => {
  const p = page();
  assert.equal(p.Refill.median([32, 30]), 31);
  assert.equal(p.Refill.median([1, 2]), 1.5);
  const bills = [
    bill(at(2026, 1, 1), [line('p1', 'Telma 40', 1), line('p2', 'Dolo 650', 1)]),
    bill(at(2026, 1, 2), [line('p2', 'Dolo 650', 2)]),          // a 1-day gap is not a rhythm
    bill(at(2026, 1, 31), [line('p1', 'Telma 40', 2), line('p2', 'Dolo 650', 2)]),
    bill(at(2026, 3, 4), [line('p1', 'Telma 40', 2)]),
    bill(at(2026, 3, 4, 18), [line('p3', 'Once a day', 1)]),
    bill(at(2026, 3, 4, 19), [line('p3', 'Once a day', 1)]),    // twice on one day is one visit
    bill(at(2026, 3, 5), [line('p4', 'Taken back', 1, { returned: true })]),
    { ...bill(at(2026, 3, 6), [line('p5', 'Returned whole', 1)]), returnStatus: 'full' },
  ];
  const rows = plain(p.Regulars.fromBills({ phone: '9876543210' }, bills));
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.deepEqual(Object.keys(byName), ['Telma 40', 'Dolo 650', 'Once a day']);
  // Telma: gaps 30 and 32 days → 31; quantities 1, 2, 2 → 2.
  assert.deepEqual([byName['Telma 40'].gapDays, byName['Telma 40'].qty, byName['Telma 40'].times], [31, 2, 3]);
  assert.equal(byName['Telma 40'].next - byName['Telma 40'].last, 31 * DAY);
  // Dolo: gaps 1 (dropped) and 29 → 29; quantities 1, 2, 2 → 2.
  assert.deepEqual([byName['Dolo 650'].gapDays, byName['Dolo 650'].qty], [29, 2]);
  assert.deepEqual([byName['Once a day'].gapDays, byName['Once a day'].next], [0, 0]);
  const two = plain(p.Regulars.fromBills({ name: 'ramesh  kumar' }, [bill(at(2026, 1, 1), [line('p9', 'X', 1)]), bill(at(2026, 1, 9), [line('p9', 'X', 2)])]));
  assert.equal(two[0].qty, 2, 'the median 1.5 rounds up to 2');

  const refill = plain(p.Refill.history(bills)).map((r) => [r.medicine, r.gapDays, r.times]);
  assert.deepEqual(refill, [['Telma 40', 31, 3], ['Dolo 650', 29, 3]], 'a single-day pair has no interval');
});

test('what came back on a credit note was never taken: the refill and the regular\'s rhythm leave it out', () => {
  const p = page();
  const now = new Date(2026, 2, 3, 10).getTime();
  const priya = { customerName: 'Priya', customerPhone: '9811122233' };
  const linospan = (qty, more) => line('lin', 'Linospan 600', qty, more);
  // A strip every thirty days; the third bill is the one a note may go against.
  const billsWith = (third) => [
    { _id: 'b1', invoiceId: 'S-1', ...bill(at(2026, 1, 1), [linospan(1)], priya) },
    { _id: 'b2', invoiceId: 'S-2', ...bill(at(2026, 1, 31), [linospan(1)], priya) },
    { _id: 'b3', invoiceId: 'S-3', ...bill(at(2026, 3, 2), [line('dolo', 'Dolo 650', 1), third], priya) },
  ];
  const note = (against, items) => ({ creditNoteId: 'CN-1', ...against, items });
  const cases = [
    { why: 'the strip taken back whole, the note naming the bill by its id', third: linospan(1),
      notes: [note({ invoiceId: 'b3' }, [{ productId: 'lin', productName: 'Linospan 600', qty: 1 }])], due: '1 day overdue', kept: null },
    { why: 'a note naming the bill by its number and the medicine by its name alone', third: linospan(1),
      notes: [note({ invoiceId: 'S-3' }, [{ productName: ' linospan  600', qty: 1 }])], due: '1 day overdue', kept: null },
    { why: 'ten tablets cut from a strip, all of them back', third: linospan(10, { loose: true, packQty: 1, unitsPerPack: 10 }),
      notes: [note({ invoiceId: 'b3' }, [{ productId: 'lin', qty: 10, loose: true, packQty: 1 }])], due: '1 day overdue', kept: null },
    { why: 'one strip of two back: the visit stands, with what was kept', third: linospan(2),
      notes: [note({ invoiceId: 'b3' }, [{ productId: 'lin', qty: 1 }])], due: 'due in 29 days', kept: 1 },
    { why: 'a note found under the bill\'s id and its number counts once', third: linospan(2),
      notes: [note({ invoiceId: 'b3', originalInvoiceId: 'S-3' }, [{ productId: 'lin', qty: 1 }])], due: 'due in 29 days', kept: 1 },
    { why: 'a note against somebody else\'s bill takes nothing off hers', third: linospan(1),
      notes: [note({ invoiceId: 'b-other', originalInvoiceId: 'S-9' }, [{ productId: 'lin', qty: 1 }])], due: 'due in 29 days', kept: 1 },
    { why: 'no note at all', third: linospan(1), notes: [], due: 'due in 29 days', kept: 1 },
  ];
  for (const c of cases) {
    const bills = billsWith(c.third);
    const [refill] = plain(p.Refill.due(bills, { now, within: 30, notes: c.notes })).filter((r) => r.medicine === 'Linospan 600');
    assert.equal(p.Regulars.dueWords(refill, now), c.due, c.why + ': the refill');
    const regular = plain(p.Regulars.fromBills({ phone: '9811122233' }, bills, c.notes)).find((r) => r.name === 'Linospan 600');
    assert.equal(p.Regulars.dueWords(regular, now), c.due, c.why + ': the regular\'s row');
    const third = plain(p.Refill.keptOf(bills[2], p.Refill.takenBack(c.notes))).find((k) => k.line.productName === 'Linospan 600');
    assert.equal(third ? third.qty / (c.third.loose ? 10 : 1) : null, c.kept, c.why + ': what the customer kept');
    assert.ok(plain(p.Refill.keptOf(bills[2], p.Refill.takenBack(c.notes))).some((k) => k.line.productName === 'Dolo 650'),
      c.why + ': the other line of the bill stands');
  }
});

test('due words count local days either side of today', () => {
  const p = page();
  const now = new Date(2026, 5, 10, 15).getTime();
  const row = (days) => ({ next: new Date(2026, 5, 10 + days, 0).getTime() });
  const cases = [[-3, '3 days overdue'], [-1, '1 day overdue'], [0, 'due today'], [1, 'due tomorrow'], [5, 'due in 5 days']];
  for (const [days, words] of cases) assert.equal(p.Regulars.dueWords(row(days), now), words, String(days));
  assert.equal(p.Regulars.dueWords({ next: 0 }, now), '');
  assert.deepEqual([p.Regulars.soon(row(3), now), p.Regulars.soon(row(4), now), p.Regulars.soon(row(-9), now)], [true, false, true]);
});

test('reminders are listed from seven days overdue to seven ahead, once per due day', () => {
  const p = page();
  const now = new Date(2026, 5, 30, 10).getTime();
  // Each customer bought twice, 30 days apart; the next is due `due` days from now.
  const bills = [];
  for (const [phone, due] of [['9000000001', -8], ['9000000002', -7], ['9000000003', 0], ['9000000004', 7], ['9000000005', 8]]) {
    const last = new Date(2026, 5, 30 + due - 30, 11);
    const first = new Date(last.getTime() - 30 * DAY);
    for (const d of [first, last]) bills.push(bill(d.toISOString(), [line('t', 'Telma 40')], { customerName: 'C ' + phone.slice(-1), customerPhone: phone }));
  }
  const due = p.Refill.due(bills, { now });
  assert.deepEqual(plain(due).map((r) => [r.phone, r.inDays]), [['9000000002', -7], ['9000000003', 0], ['9000000004', 7]]);
  const done = new Set([p.Refill.doneKey(due[1])]);
  assert.deepEqual(plain(p.Refill.due(bills, { now, done })).map((r) => r.phone), ['9000000002', '9000000004']);
  // The next cycle is a new due day, so the same customer comes back.
  const later = bills.concat(bill(new Date(2026, 5, 30, 9).toISOString(), [line('t', 'Telma 40')], { customerName: 'C 3', customerPhone: '9000000003' }));
  assert.ok(!p.Refill.due(later, { now: now + 30 * DAY, done }).every((r) => r.phone !== '9000000003'));
});

test('the refill message and its click-to-chat link', () => {
  const p = page();
  const r = { name: 'Ramesh Kumar', medicine: 'Telma 40', inDays: 3, next: new Date(2026, 0, 5).getTime() };
  assert.equal(p.Refill.message(r, { shopName: 'Asha Medicals' }),
    'Ramesh ji, aapki Telma 40 5 Jan tak khatam ho sakti hai. Asha Medicals par uplabdh hai — reply karein, hum rakh lenge.');
  assert.match(p.Refill.message({ ...r, name: '', inDays: -2 }, {}), /^Hello, aapki Telma 40 ab tak khatam ho gayi hogi\. our shop par/);
  assert.equal(p.Refill.waLink('+91 98765 43210', 'a b'), 'https://wa.me/919876543210?text=a%20b');
  assert.equal(p.Refill.waLink('987654321', 'x'), '', 'nine digits give no link');
});

test('a card is saved over the server\'s copy, so an edit from another counter survives', async () => {
  const cached = { id: 'c1', type: 'customer', name: 'Ramesh Kumar', phone: '9876543210', kind: 'person',
    extraRaw: { kind: 'person', regulars: [{ name: 'Telma 40', qty: 1 }] } };
  const server = { _id: 'c1', type: 'customer', name: 'Ramesh Kumar', phone: '9876543210', address: 'Moved to Civil Lines',
    extra: { kind: 'person', allergy: 'Penicillin', regulars: [{ name: 'Telma 40', qty: 1 }] } };
  const written = [];
  const Suppliers = {
    customers: () => [cached],
    cardOf: (raw) => ({ id: raw._id, type: raw.type, name: raw.name, phone: raw.phone, address: raw.address || '', kind: raw.extra.kind, extraRaw: raw.extra }),
    update: async (id, fields) => { written.push({ id, fields }); return fields; },
    add: async () => { throw new Error('the card exists'); },
  };
  const API = { request: async (path) => { assert.equal(path, '/vendors/c1'); return { vendor: server }; } };
  const p = page({ Suppliers, API });
  await p.Regulars.save({ id: 'c1', name: 'Ramesh Kumar' }, [{ name: 'Telma 40', qty: 2 }, { name: 'telma  40' }, { name: '' }]);
  assert.equal(written.length, 1);
  const f = plain(written[0].fields);
  assert.equal(f.address, 'Moved to Civil Lines');
  assert.deepEqual(f.extraRaw, { kind: 'person', allergy: 'Penicillin', regulars: [{ productId: '', name: 'Telma 40', qty: 2, note: '' }] });
});

test('the quick grid finds a name however it is spaced, and ranks the name above the salt', () => {
  const p = page();
  const kit = { name: 'T-Pill Kit', extra: { salt: 'Levonorgestrel' } };
  const other = { name: 'Norgest 1', extra: { salt: 'T Pill generic' } };
  for (const q of ['t pill', 'tpill', 'T-PILL', 'kit t']) assert.ok(p.Quick.matches(q, kit), q);
  assert.ok(!p.Quick.matches('t pull', kit));
  assert.deepEqual([p.Quick.rank('tpill', kit), p.Quick.rank('pill', kit), p.Quick.rank('kit t', kit), p.Quick.rank('tpill', other)], [0, 1, 2, 3]);
  assert.equal(p.Quick.squash(' T-Pill  Kit! '), 'tpillkit');
});
