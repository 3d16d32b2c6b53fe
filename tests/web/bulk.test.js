'use strict';
// Reading pasted or saved sheet text into rows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('./lib/load.js');

const { Bulk } = load(['money.js', 'dates.js', 'bulk.js']);

test('parseCsv: separators, quotes, line breaks and blank rows', () => {
  const cases = [
    ['comma', 'a,b\n1,2\n', [['a', 'b'], ['1', '2']]],
    ['semicolon beats one comma', 'a;b;c,d\n1;2;3', [['a', 'b', 'c,d'], ['1', '2', '3']]],
    ['tabs from a spreadsheet paste', 'Name\tMRP\r\nDolo\t30\r\n', [['Name', 'MRP'], ['Dolo', '30']]],
    ['a tie goes to the comma', 'a,b;c\n', [['a', 'b;c']]],
    ['no separator at all', 'one\ntwo', [['one'], ['two']]],
    ['a quoted comma and line break stay in one cell', 'n,addr\n"Shah, R","12 MG Rd\r\nPune"\n', [['n', 'addr'], ['Shah, R', '12 MG Rd\r\nPune']]],
    ['two quotes are one', '"say ""hi""",x', [['say "hi"', 'x']]],
    ['blank rows are dropped', 'a,b\n,\n \n1,2', [['a', 'b'], ['1', '2']]],
    ['a last cell with no line end is kept', 'a,b\n1,', [['a', 'b'], ['1', '']]],
    ['nothing', '', []],
  ];
  for (const [why, textIn, rows] of cases) assert.deepEqual(plain(Bulk.parseCsv(textIn)), rows, why);
});
