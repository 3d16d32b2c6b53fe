'use strict';
// A loose line is held to its MRP by one rule on the page and at the service:
// both read this table of cases (tests/service/gate_test.cpp reads it too).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { load } = require('../../lib/load.js');

const { Money } = load(['money.js']);
const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../../fixtures/mrp/loose-lines.json'), 'utf8'));

test('a loose unit is priced against its share of the MRP as the service prices it', () => {
  assert.ok(table.cases.length >= 10);
  for (const c of table.cases) {
    const what = `${c.price} a unit of ${c.mrp} / ${c.perPack}`;
    const unit = Money.looseMrp(c.mrp, c.perPack);
    assert.equal(unit, c.unitMrp, what);
    const paid = c.gstType === 'exclude' ? c.price * (1 + Money.rate(c.gstRate) / 100) : c.price;
    assert.equal(Money.withinMrp(paid, unit), c.within, what);
  }
});

