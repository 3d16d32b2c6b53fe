'use strict';
// The rules of the masters that need no screen: the record a group makes and
// the side its opening takes, and the expiry as typed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const { TP } = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-masters.js']);

test('the group decides the record and the side an empty opening takes', () => {
  const cases = [
    ['Sundry Debtors', 'customer', 'Dr'], ['Sundry Creditors', 'vendor', 'Cr'],
    ['Cash-in-Hand', 'account', 'Dr'], ['Bank Accounts', 'account', 'Dr'], ['Bank OD A/c', 'account', 'Cr'],
    ['Secured Loans', 'account', 'Cr'], ['Unsecured Loans', 'chart', 'Cr'], ['Fixed Assets', 'chart', 'Dr'],
    ['Indirect Expenses', 'chart', 'Dr'], ['Sales Accounts', 'chart', 'Cr'], ['Capital Account', 'chart', 'Cr'],
  ];
  for (const [group, kind, side] of cases) {
    assert.deepEqual([TP.Masters.kindOfGroup(group), TP.Masters.openingSide(group)], [kind, side], group);
  }
});

test('an expiry is read as a month, shown MM/YY; text that is no month is refused', () => {
  const cases = [['0627', '06/27'], ['6/2027', '06/27'], ['', ''], ['13/27', null], ['soon', null]];
  for (const [typed, read] of cases) assert.equal(TP.Masters.expRead(typed), read, typed);
});
