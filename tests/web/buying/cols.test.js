'use strict';
// Which column is which: exact names across the row before any containment,
// the longest contained name winning, short names never matched loosely.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const { Cols } = load(['cols.js']);

test('key: lower case, only letters, digits and the per cent sign', () => {
  for (const [heading, flat] of [['GST %', 'gst%'], ['Item Description (as printed)', 'itemdescriptionasprinted'],
    ['  Batch-No. ', 'batchno'], ['', ''], [null, ''], ['₹ Rate', 'rate']]) {
    assert.equal(Cols.key(heading), flat, String(heading));
  }
});

test('match: the edge cases of a heading row', () => {
  const cases = [
    // [why, cells, fields, expected map]
    ['GST % is taken by containment of gst', ['Item', 'GST %'], [['name', ['item']], ['gst', ['gst', 'tax']]], { name: 0, gst: 1 }],
    ['a description heading is found inside a longer one', ['Item Description (as printed)', 'Qty'],
      [['name', ['description']], ['qty', ['qty']]], { name: 0, qty: 1 }],
    ['an exact Name beats a loose Batch Name', ['Batch Name', 'Name'], [['name', ['name']], ['batch', ['batch']]], { name: 1, batch: 0 }],
    ['the longer contained name wins', ['Sale Rate incl tax'], [['tax', ['tax']], ['rate', ['salerate']]], { rate: 0 }],
    ['a name under 3 letters is never found loosely', ['Purchase', 'Schemes'], [['free', ['sc']]], {}],
    ['sch is not inside purchase', ['Purchase'], [['free', ['sch']]], {}],
    ['two headings of one name: the second only through containment', ['Qty', 'QTY', 'Free Qty'],
      [['qty', ['qty']], ['free', ['free']], ['other', ['qty']]], { qty: 0, other: 1, free: 2 }],
    ['blank headings are never matched', ['', '  ', 'Qty'], [['qty', ['qty']], ['blank', ['']]], { qty: 2 }],
    ['records with field and aliases work as pairs do', ['MRP'], [{ field: 'mrp', aliases: ['mrp'] }], { mrp: 0 }],
    ['a near match never steals a column an exact match won', ['Rate', 'Net Rate'], [['rate', ['rate']], ['net', ['netrate', 'rate']]],
      { rate: 0, net: 1 }],
  ];
  for (const [why, cells, fields, want] of cases) assert.deepEqual(plain(Cols.match(cells, fields)), want, why);
});

test('match: a corrected map comes back as given, a copy', () => {
  const fixed = { name: 3, qty: 0 };
  const got = Cols.match(['Qty', 'x', 'y', 'Item'], [['name', ['qty']]], fixed);
  assert.deepEqual(plain(got), fixed);
  got.name = 9;
  assert.equal(fixed.name, 3);
});

test('unused: headings no column took, trimmed, blanks left out, in sheet order', () => {
  assert.deepEqual(plain(Cols.unused(['Item', '', ' Remarks ', 'Qty', '  ', 'Bonus'], { name: 0, qty: 3 })),
    [{ index: 2, text: 'Remarks' }, { index: 5, text: 'Bonus' }]);
});
