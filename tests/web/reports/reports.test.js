'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);

// The kept-copy read and the service client, as the cache sees them: each read waits until the test answers it.
function world() {
  const reads = [];
  const person = { mark: 'a' };
  const events = [];
  const page = load(['money.js', 'dates.js', 'reports.js'], {
    Settings: { tax: () => ({ claims: true, chosen: 'regular' }) },
    API: { signInNow: () => person.mark, invoices: () => [], allPages: async () => [], request: async () => ({ cancelled: [] }) },
    Shelf: {
      read: (name, fetcher, onFresh) => new Promise((resolve) => reads.push({ resolve, onFresh })),
      when: () => '',
    },
    addEventListener() {},
    // A bill filed here is told by its id.
    dispatchEvent: (e) => { events.push(e.detail && e.detail.filed ? `${e.type} ${e.detail.filed._id}` : e.type); return true; },
    CustomEvent: class { constructor(type, o) { this.type = type; this.detail = o && o.detail; } },
    document: { querySelectorAll: () => [] },
  });
  return { Reports: page.Reports, reads, person, events };
}
const flush = () => new Promise((r) => setImmediate(r));

test('the cache: one read shared, forgotten reads never held, another sign-in holds nothing', async () => {
  const { Reports, reads, person, events } = world();
  const a = Reports.load(), b = Reports.load();
  assert.equal(reads.length, 1, 'two callers at once share one read');
  reads[0].resolve({ rows: [{ _id: '1' }], stale: false, at: 1 });
  assert.equal((await a)[0]._id, '1');
  assert.equal(await b, await a);
  assert.deepEqual(events, ['ph-bills'], 'a first read from the server tells the page');
  assert.equal(await Reports.load(), await a, 'held: no new read');
  assert.equal(reads.length, 1);

  // Forgotten while a read is under way: that read's rows are not the next answer.
  Reports.forget();
  const under = Reports.load();
  Reports.forget();
  reads[1].resolve({ rows: [{ _id: 'old' }], stale: false, at: 2 });
  await under;
  const next = Reports.load();
  assert.equal(reads.length, 3, 'the forgotten read was not held');
  reads[2].resolve({ rows: [{ _id: 'new' }], stale: false, at: 3 });
  assert.equal((await next)[0]._id, 'new');

  // A forced load overtakes a read still under way; the slow one never becomes the answer.
  Reports.forget();
  const slow = Reports.load();
  const forced = Reports.load(true);
  reads[4].resolve({ rows: [{ _id: 'forced' }], stale: false, at: 4 });
  await forced;
  reads[3].resolve({ rows: [{ _id: 'slow' }], stale: false, at: 5 });
  await slow;
  assert.equal((await Reports.load())[0]._id, 'forced');

  // A kept copy first: no word sent; the fresh rows behind it are held and told.
  Reports.forget();
  events.length = 0;
  const warm = Reports.load();
  reads[5].resolve({ rows: [{ _id: 'kept', grandTotal: 5 }], stale: true, warm: true, at: 6 });
  assert.equal((await warm)[0]._id, 'kept');
  assert.deepEqual(events, []);
  reads[5].onFresh({ rows: [{ _id: 'kept', grandTotal: 9 }], stale: false, at: 7 });
  assert.equal((await Reports.load())[0].grandTotal, 9);
  assert.deepEqual(events, ['ph-bills']);
  reads[5].onFresh({ rows: [{ _id: 'kept' }], failed: true });
  assert.equal((await Reports.load())[0].grandTotal, 9, 'a failed fresh read changes nothing');

  person.mark = 'b';
  const theirs = Reports.load();
  assert.equal(reads.length, 7, 'another sign-in reads its own bills');
  reads[6].resolve({ rows: [], stale: false, at: 8 });
  assert.equal((await theirs).length, 0);
  await flush();
});

test('a bill filed here: held at once without reading the year again; rows landing from before keep it; nothing held or the line down reads afresh', async () => {
  const { Reports, reads, events } = world();
  const ids = (rows) => rows.map((b) => b._id).join(',');

  // Held and fresh: the bill goes in front, the screens are told which bill it was, nothing is read.
  const first = Reports.load();
  reads[0].resolve({ rows: [{ _id: '1' }, { _id: '2' }], stale: false, at: 1 });
  await first;
  events.length = 0;
  assert.equal(Reports.filed({ _id: '3', grandTotal: 40 }), true);
  assert.equal(ids(await Reports.load()), '3,1,2');
  assert.equal(reads.length, 1, 'no read for one bill');
  assert.deepEqual(events, ['ph-bills 3']);

  // Forgotten after the save (a screen asking afresh): the kept copy shown lacks the bill
  // filed here, which stands in front of it; bills filed meanwhile stay, and once the
  // server's rows hold one, theirs is the copy kept. The server's rows answer for a bill
  // filed before their read began: one they lack was deleted since (3).
  Reports.forget();
  const warm = Reports.load();
  reads[1].resolve({ rows: [{ _id: '1' }], stale: true, warm: true, at: 2 });
  assert.equal(ids(await warm), '3,1');
  assert.equal(Reports.filed({ _id: '4' }), true);
  assert.equal(Reports.filed({ _id: '5' }), true);
  assert.equal(ids(await Reports.load()), '5,4,3,1');
  reads[1].onFresh({ rows: [{ _id: '4', grandTotal: 7 }, { _id: '1' }], stale: false, at: 3 });
  const landed = await Reports.load();
  assert.equal(ids(landed), '5,4,1');
  assert.equal(landed[1].grandTotal, 7);
  assert.equal(reads.length, 2);

  // Filed while the first answer is still on its way: it is in that answer.
  Reports.forget();
  const under = Reports.load();
  assert.equal(Reports.filed({ _id: '6' }), true);
  reads[2].resolve({ rows: [{ _id: '1' }], stale: false, at: 4 });
  assert.equal(ids(await under), '6,1');

  // The server did not answer behind the kept copy: the next ask reads again.
  Reports.forget();
  const off = Reports.load();
  reads[3].resolve({ rows: [{ _id: '1' }], stale: true, warm: true, at: 5 });
  await off;
  reads[3].onFresh({ rows: [{ _id: '1' }], stale: true, failed: true, offline: true });
  assert.equal(Reports.filed({ _id: '7' }), false);
  Reports.load();
  assert.equal(reads.length, 5, 'read afresh');

  // Nothing held and nothing being read: nothing to fold into; the next read's kept copy has it in front.
  Reports.forget();
  assert.equal(Reports.filed({ _id: '8' }), false);
  const next = Reports.load();
  reads[5].resolve({ rows: [{ _id: '1' }], stale: true, warm: true, at: 6 });
  assert.equal(ids(await next).split(',')[0], '8');
  await flush();
});

test('a kept copy shown offline: the word goes when the fresh read lands, the bills changed or not', async () => {
  for (const [why, fresh, redrawn] of [
    ['unchanged', [{ _id: 'kept', grandTotal: 5 }], 0],
    ['changed', [{ _id: 'kept', grandTotal: 9 }], 1],
  ]) {
    const { Reports, reads } = world();
    const seen = { online: 0, redrawn: 0 };
    Reports._in.backOnline = () => { seen.online++; };
    Reports._in.quietRedraw = () => { seen.redrawn++; };
    const warm = Reports.load();
    reads[0].resolve({ rows: [{ _id: 'kept', grandTotal: 5 }], stale: true, warm: true, at: 6 });
    await warm;
    assert.ok(Reports._in.staleAt > 0, why);
    reads[0].onFresh({ rows: [{ _id: 'kept' }], failed: true });
    assert.deepEqual([seen.online, Reports._in.staleAt], [0, 6], `${why}: a failed read leaves the word`);
    reads[0].onFresh({ rows: fresh, stale: false, at: 7 });
    assert.deepEqual(seen, { online: 1, redrawn }, why);
    assert.equal(Reports._in.staleAt, 0, why);
    await flush();
  }
});

test('the period: whole typed days, an open week, the shop\'s own calendar', () => {
  const { Reports } = world();
  const now = new Date('2026-03-10T06:00:00Z');   // the 10th, 11:30 in the shop
  const custom = { range: 'custom', from: '2026-01-01', to: '2026-01-31' };
  const cases = [
    ['the 31st at 23:59 is inside 1st–31st', '2026-01-31T18:29:00Z', custom, true],
    ['a minute past midnight on the 1st is not', '2026-01-31T18:31:00Z', custom, false],
    ['a week takes a bill dated in the future', '2026-03-20T06:00:00Z', { range: 'week' }, true],
    ['a week starts six days back', '2026-03-03T19:00:00Z', { range: 'week' }, true],
    ['and not seven', '2026-03-03T18:00:00Z', { range: 'week' }, false],
    ['00:30 on the 10th is today, not the 9th', '2026-03-09T19:00:00Z', { range: 'today' }, true],
    ['00:30 on the 5th is the 5th', '2026-03-04T19:00:00Z', { range: 'custom', from: '2026-03-05', to: '2026-03-05' }, true],
    ['this month', '2026-02-28T19:00:00Z', { range: 'month' }, true],
    ['not last month', '2026-02-28T18:00:00Z', { range: 'month' }, false],
    ['the month\'s last minute', '2026-03-31T18:29:00Z', { range: 'month' }, true],
    ['not next month', '2026-03-31T18:31:00Z', { range: 'month' }, false],
    ['an open end', '2020-01-01T00:00:00Z', { range: 'custom', from: '', to: '2026-01-01' }, true],
  ];
  for (const [why, at, p, want] of cases) assert.equal(Reports.inPeriod(at, p, now), want, why);
  assert.equal(Reports.periodWords({ range: 'custom', from: '2026-01-01', to: '' }, true, now), '01-01-2026 to today');
  assert.equal(Reports.periodWords({ range: 'today' }, false, now), '10-03-2026');
});

const bill = (date, items, extra = {}) => ({ _id: date, date, items, grandTotal: 0, ...extra });
const line = (name, qty, price, cost, rate = 12, extra = {}) =>
  ({ productName: name, qty, price, total: qty * price, gstType: 'include', gstRate: rate, costPrice: cost, ...extra });

test('Profit: an uncosted line apart, a charge costed, a day with only a note', () => {
  const { Reports } = world();
  const bills = [bill('2026-03-05T06:00:00Z', [line('Dolo', 2, 56, 40), line('Mystery', 1, 50, 0, 0)],
    { charges: [{ name: 'Delivery', amount: 20 }], subtotal: 150, gst: 12 })];
  const notes = [{ date: '2026-03-07T06:00:00Z', items: [{ productName: 'dolo ', qty: 1, price: 56, total: 56, gstType: 'include', gstRate: 12 }] }];
  const f = Reports.profitFigures(bills, notes, 'ex');
  near(f.t.rev, 100 + 20 / 1.08 - 50, 'revenue: the goods, the charge, less the note');
  near(f.t.cost, 80 - 40, 'cost: the note takes back the cost of what came back, from the bill\'s own cost');
  near(f.t.blind, 50, 'not costed');
  assert.equal(f.t.blindLines, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(f.days.map((d) => [d.day, d.bills]))), [['2026-03-07', 0], ['2026-03-05', 1]]);
  near(f.days[0].rev - f.days[0].cost, -10, 'the note\'s day');
  assert.deepEqual([...f.meds.map((m) => m.name)].sort(), ['Charges — Delivery', 'Dolo']);
  assert.equal(f.nl.count, 1);
  near(f.nl.goods, 50, 'goods taken back, on the shop\'s own reading');
});

test('Item-wise: a bill returned in full counts once its notes take it off; one medicine twice on a bill', () => {
  const { Reports } = world();
  const bills = [
    bill('2026-03-05T06:00:00Z', [line('Dolo', 2, 56, 40), line('Dolo', 1, 56, 40)]),
    bill('2026-03-06T06:00:00Z', [line('Cetzine', 1, 112, 80)], { returnStatus: 'full' }),
  ];
  const notes = [{ date: '2026-03-06T07:00:00Z', items: [{ productName: 'Cetzine', qty: 1, price: 112, total: 112, gstType: 'include', gstRate: 12, costPrice: 80 }] }];
  const rows = Reports.itemFigures(bills, notes, 'ex').rows;
  const dolo = rows.find((r) => r.name === 'Dolo'), cet = rows.find((r) => r.name === 'Cetzine');
  assert.deepEqual([dolo.qty, dolo.bills, dolo.lines], [3, 1, 2]);
  assert.equal(cet.qty, 0, 'sold once, taken back once');
  near(cet.sale, 0, 'its sale');
  near(cet.profit, 0, 'its profit');
});

test('Profit and Item-wise keep strips and loose units apart in a medicine\'s quantity', () => {
  const { Reports } = world();
  const strips = (name, qty, extra = {}) => line(name, qty, 30, 20, 12, { unit: 'Strip', ...extra });
  const cut = (name, qty, extra = {}) => line(name, qty, 3, 2, 12, { loose: true, looseUnit: 'Tab', unit: 'Tab', unitsPerPack: 10, packQty: qty / 10, ...extra });
  const cases = [
    ['30 strips and one tablet cut from another', [strips('Dolo', 30)], [cut('Dolo', 1)], [], '30 Strip + 1 Tab'],
    ['strips alone stay a bare figure', [strips('Dolo', 2)], [strips('Dolo', 28)], [], '30'],
    ['tablets alone in their unit', [cut('Dolo', 4)], [cut('Dolo', 1)], [], '5 Tab'],
    ['a note takes loose tablets off the loose part', [strips('Dolo', 2), cut('Dolo', 10)], [],
      [{ productName: 'Dolo', qty: 4, price: 3, loose: true, looseUnit: 'Tab', packQty: 0.4, gstType: 'include', gstRate: 12 }], '2 Strip + 6 Tab'],
    ['no units filed: a pack and a tablet by their plain names', [line('Dolo', 3, 30, 20)], [line('Dolo', 2, 3, 2, 12, { loose: true })], [], '3 Pack + 2 Tab'],
    ['each loose unit on its own', [cut('Dolo', 2, { looseUnit: 'Cap', unit: 'Cap' })], [cut('Dolo', 3)], [], '2 Cap + 3 Tab'],
  ];
  for (const [why, first, second, noteItems, words] of cases) {
    const bills = [bill('2026-03-05T06:00:00Z', first), bill('2026-03-06T06:00:00Z', second)];
    const notes = noteItems.length ? [{ date: '2026-03-07T06:00:00Z', invoiceId: '2026-03-05T06:00:00Z', items: noteItems }] : [];
    const profitRow = Reports.profitFigures(bills, notes, 'ex').meds.find((m) => m.name === 'Dolo');
    assert.equal(Reports.qtyWords(profitRow), words, why + ': Profit');
    const itemRow = Reports.itemFigures(bills, notes, 'ex').rows.find((m) => m.name === 'Dolo');
    assert.equal(Reports.qtyWords(itemRow), words, why + ': Item-wise');
  }
});

test('Sale: what was taken back, and deleted numbers of the period', () => {
  const { Reports } = world();
  const p = { range: 'custom', from: '2026-03-01', to: '2026-03-31' };
  const bills = [bill('2026-03-05T06:00:00Z', [], { grandTotal: 200, gst: 21.43, discount: 10 })];
  const notes = [
    { subtotal: 40.18, gst: 4.82, items: [] },
    { items: [{ qty: 1, price: 112, gstType: 'include', gstRate: '12%' }] },
  ];
  const gone = [{ number: 'INV-2', date: '2026-03-04T06:00:00Z' }, { number: 'CN-1', kind: 'credit_note', date: '2026-03-04T06:00:00Z' },
    { number: 'INV-1', date: '2026-02-04T06:00:00Z' }];
  const f = Reports.saleFigures(bills, notes, gone, p);
  near(f.back, 45 + 112, 'taken back');
  assert.deepEqual([f.total, f.gst, f.disc], [200, 21.43, 10]);
  assert.deepEqual([...f.deleted.map((c) => c.number)], ['INV-2']);
});

const toPaisa = (v) => Math.round(v * 100) / 100;
test('GST summary: an inter-state bill\'s tax is IGST of its own, an intra-state one halves', () => {
  const { Reports } = world();
  const line = (total, rate) => ({ total, gstRate: rate + '%', gstType: 'include' });
  const rows = JSON.parse(JSON.stringify(Reports.gstRates([
    { subtotal: 100, gst: 12, grandTotal: 112, items: [line(112, 12)] },
    { subtotal: 200, gst: 24, igst: 24, interState: true, grandTotal: 224, items: [line(224, 12)] },
    { subtotal: 100, gst: 5, grandTotal: 105, items: [line(105, 5)] },
  ])));
  assert.deepEqual(rows.map((r) => [r.rate, toPaisa(r.taxable), toPaisa(r.tax), toPaisa(r.igst)]), [[5, 100, 5, 0], [12, 300, 36, 24]]);
});
