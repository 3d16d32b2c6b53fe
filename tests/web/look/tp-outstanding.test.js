'use strict';
// The outstandings' rows: the service's standings taken as one row a person the
// way the service finds one party, the ageing's bills laid on the person they
// belong to, and the ageing alone when no standings were read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const page = () => load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-reports.js']);

// A standings row and an ageing row, with only what the rows are made from.
const st = (name, phone, balance, advance = 0) => ({ name, phone, balance, advance, due: balance + advance, held: [] });
const aged = (name, phone, b0, b3 = 0) => ({ name, phone, total: b0 + b3, b0, b1: 0, b2: 0, b3, bills: [] });

test('each person once, his balance as the service works it, his bills aged under him', () => {
  const { owedRows } = page().TP.Reports;
  const cases = [
    ['a phone\'s bills and the receipt kept under the name alone are one person',
      { receivables: [aged('Ravi', '9811100002', 708)] }, [st('Ravi', '9811100002', 708), st('Ravi', '', -120, 120)], false,
      [['Ravi', 588, 120, [708, 0, 0, 0]]]],
    ['a name with two phones: each phone its own, the phoneless apart',
      { receivables: [aged('Asha', '9811100011', 100), aged('Asha', '9811100012', 0, 40)] },
      [st('Asha', '9811100011', 100), st('Asha', '9811100012', 40), st('Asha', '', -30, 30)], false,
      [['Asha', 100, 0, [100, 0, 0, 0]], ['Asha', 40, 0, [0, 0, 0, 40]], ['Asha', -30, 30, [0, 0, 0, 0]]]],
    ['an aged party the standings lack stays as the ageing has it',
      { receivables: [aged('Meena', '', 50), aged('Gopal', '', 75)] }, [st('Meena', '', 50)], false,
      [['Gopal', 75, 0, [75, 0, 0, 0]], ['Meena', 50, 0, [50, 0, 0, 0]]]],
    ['no standings read: the ageing alone',
      { receivables: [aged('Ravi', '9811100002', 708)] }, null, false,
      [['Ravi', 708, 0, [708, 0, 0, 0]]]],
    ['a supplier by name, though his card gives the ageing a phone',
      { payables: [aged('Mehta Pharma', '9820000001', 1120)] }, [st('Mehta Pharma', '', 620, 500)], true,
      [['Mehta Pharma', 620, 500, [1120, 0, 0, 0]]]],
  ];
  for (const [name, ageing, standings, payable, want] of cases) {
    const rows = plain(owedRows(ageing, standings, payable));
    assert.deepEqual(rows.map((r) => [r.name, r.total, r.onAccount, r.bands]), want, name);
  }
});
