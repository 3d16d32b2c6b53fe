'use strict';
// Narrowing a pick list letter by letter looks only at the rows that fitted
// the shorter text; what it shows must be what a fresh narrowing shows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const { TP } = load(['money.js', 'dates.js', 'look/tp-core.js']);
const labels = (rows) => Array.from(rows, (r) => r.label);

test('typed on, typed back and over fresh rows, the narrowed list is the fresh one', () => {
  const rows = [{ label: 'Separ Gel' }, { label: 'Syrup (Paracetamol)' }, { label: 'Paracetamol 650' },
    { label: 'Dolo', alias: '8901234' }, { label: 'Pan 40', alias: 'pantoprazole' }, { label: 'End', special: true }];
  const seen = {};
  const steps = [['p', rows], ['pa', rows], ['par', rows], ['pa', rows], ['pan', rows], ['pant', rows],
    ['pan', [...rows, { label: 'Panadol' }]], ['pan ', rows], ['8901', rows], ['', rows], ['p', rows], ['s', rows], ['p', rows],
    ['p', [{ label: 'Pulse' }, ...rows]]];
  for (const [typed, list] of steps) {
    assert.deepEqual(labels(TP.Pick.narrow(list, typed, seen)), labels(TP.Pick.narrow(list, typed)), JSON.stringify(typed));
  }
  // Rows that arrived in the same list after the last letter are narrowed too.
  const live = rows.slice();
  TP.Pick.narrow(live, 'p', seen);
  TP.Pick.narrow(live, 'pa', seen);
  live.push({ label: 'Panadol' });
  assert.deepEqual(labels(TP.Pick.narrow(live, 'pan', seen)), ['Pan 40', 'Panadol']);
  assert.deepEqual(labels(TP.Pick.narrow(live, 'p', seen)), labels(TP.Pick.narrow(live, 'p')));
  assert.deepEqual(labels(TP.Pick.narrow(rows, 'par')), ['Paracetamol 650', 'Syrup (Paracetamol)', 'Separ Gel']);
  assert.deepEqual(labels(TP.Pick.narrow([...rows, { label: 'Panadol' }], 'pan', seen)), ['Pan 40', 'Panadol']);
});
