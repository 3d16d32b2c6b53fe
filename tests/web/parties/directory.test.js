// The register's rows: cards first-class, parties known only from bills or
// purchases added once, sorted without case or accents and numbered; and the
// merge dialog's words for what sits on a card.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');

function register(kind, { cards = [], known = [], ledger = [], more = {} }) {
  const Suppliers = {
    load: async () => cards, purchases: async () => [], all: () => cards.filter((c) => c.type === 'supplier'),
    customers: () => cards.filter((c) => c.type === 'customer'), ledger: () => ledger, billsOf: () => [],
  };
  const Parties = { forget() {}, load: async () => known, all: () => known };
  const ctx = load(['money.js', 'dates.js', 'dues.js', 'directory.js'], Object.assign({ Suppliers, Parties, Settings: { get: () => '' } }, more));
  // Only the kind and what was read matter here; the drawing itself needs a page.
  ctx.Directory.drawn = ctx.Directory.draw({ innerHTML: '' }, kind).catch(() => {});
  return ctx.Directory;
}
const card = (name, phone, type = 'customer') => ({ id: 'c-' + name, name, phone, type });

test('the register lists every card and each party known only from bills once, by name, numbered', () => {
  const D = register('customer', {
    cards: [card('ravi', '9000000001'), card('Émile', ''), card('Meena', '9000000003'), card('Mehta Pharma', '', 'supplier')],
    known: [
      { name: 'Ravi', phone: '', onFile: false },             // the card's name with no phone: the same person
      { name: 'Ravi', phone: '9111111111', onFile: false },   // the same name, another phone: somebody else
      { name: 'Meena', phone: '9000000003', onFile: true },   // already a card
      { name: '', phone: '9222222222', onFile: false },       // a phone alone
      { name: '', phone: '', onFile: false },                 // nobody
      { name: 'Asha', phone: '9333333333', onFile: false, firm: true },
    ],
  });
  assert.deepEqual(plain(D.everyone().map((r) => [r.sl, r.name, r.phone, r.onFile, r.kind, r.key])), [
    [1, '9222222222', '9222222222', false, 'person', 'k:9222222222'],
    [2, 'Asha', '9333333333', false, 'firm', 'k:9333333333'],
    [3, 'Émile', '', true, undefined, 'id:c-Émile'],
    [4, 'Meena', '9000000003', true, undefined, 'id:c-Meena'],
    [5, 'ravi', '9000000001', true, undefined, 'id:c-ravi'],
    [6, 'Ravi', '9111111111', false, 'person', 'k:9111111111'],
  ]);
});

test('a supplier seen only on purchases has a row with no phone, once, and a carded name is not repeated', () => {
  const D = register('supplier', {
    cards: [card('Mehta Pharma', '9800000000', 'supplier'), card('Ravi', '9000000001')],
    ledger: [{ name: 'MEHTA PHARMA ', due: 10 }, { name: 'Zen Distributors', due: 0 }, { name: 'zen distributors', due: 0 }],
  });
  assert.deepEqual(plain(D.everyone().map((r) => [r.name, r.phone, r.onFile, r.type])), [
    ['Mehta Pharma', '9800000000', true, 'supplier'],
    ['Zen Distributors', '', false, 'supplier'],
  ]);
});

test('the merge dialog names what is on a card, singular for one, leaving out what is none', () => {
  const { Merge } = load(['money.js', 'merge.js'], {});
  const cases = [
    [{ bills: 1, purchases: 3, payments: 0 }, '1 bill, 3 purchases'],
    [{ creditNotes: 2, family: 1, quotations: '1' }, '2 credit notes, 1 family card, 1 quotation'],
    [{ widgets: 4, bills: -1 }, '4 widgets'],
    [{}, ''],
    [null, ''],
  ];
  for (const [uses, want] of cases) assert.equal(Merge.onIt(uses), want, JSON.stringify(uses));
});

test('the register\'s figures are the service\'s standings, and the bills on this computer when those cannot be read', async () => {
  // The service knows Sita's ₹100 bill was corrected to ₹40: ₹60 of her receipt is held. This computer still has the ₹100 bill unpaid.
  const bills = [{ _id: 'b1', invoiceId: 'INV-1', paymentMethod: 'credit', customerName: 'Sita', customerPhone: '9810000001', grandTotal: 100, creditPaid: 0, date: '2026-03-02' }];
  const standings = [
    { key: 'p:9810000001', name: 'Sita', phone: '9810000001', kind: 'customer', bills: [], billsDue: 0, offBills: 0, due: 0, advance: 60, balance: -60,
      held: [{ kind: 'voucher', id: 'v1', amount: 60 }] },
    { key: 'n:ravi', name: 'Ravi', phone: '', kind: 'customer', bills: [], billsDue: 0, offBills: 0, due: 0, advance: 250, balance: -250, held: [] },
  ];
  const cases = [
    // [what the server does, Sita's [due on bills, owed, held], whether Ravi (a receipt alone) has a row]
    ['answers', async () => ({ standings }), [0, 0, 60], true],
    ['is out of reach', async () => { const e = new Error('No connection'); e.offline = true; throw e; }, [100, 100, 0], false],
  ];
  for (const [what, answer, sita, ravi] of cases) {
    const API = { request: async (path) => { assert.equal(path, '/parties/standings?kind=customer'); return answer(); } };
    const Reports = { forget() {}, load: async () => bills };
    const D = register('customer', { cards: [card('Sita', '9810000001')], more: { API, Reports } });
    await D.drawn;
    const row = D.dueRow(D.everyone().find((r) => r.name === 'Sita'));
    assert.deepEqual(plain([row.due, row.owed != null ? row.owed : row.due, row.advance || 0]), sita, what);
    assert.equal(D.everyone().some((r) => r.name === 'Ravi' && !r.onFile), ravi, what);
  }
});
