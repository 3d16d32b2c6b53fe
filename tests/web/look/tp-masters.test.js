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

// The journal comes in pages of at most 5,000, newest first, with the whole count.
function pagedJournal(entries, failPage) {
  const asked = [];
  const API = {
    async request(path) {
      const q = new URL(path, 'http://x').searchParams;
      const limit = Math.min(5000, Number(q.get('limit')) || 1000), page = Number(q.get('page')) || 1;
      asked.push(page);
      if (page === failPage) throw new Error('The line is down');
      return { entries: entries.slice((page - 1) * limit, page * limit), total: entries.length };
    },
  };
  return { API, asked };
}

test('a chart ledger\'s opening is sought past the first 5,000 entries; a page that fails is no answer of "none"', async () => {
  const entries = Array.from({ length: 12001 }, (_, i) => ({ _id: 'j' + i, source: { kind: 'bill', id: 'b' + i } }));
  entries[10500] = { _id: 'open', source: { kind: 'opening', id: 'ledger:7' } };
  const cases = [
    ['ledger:7', undefined, 'open', [1, 2, 3]],
    ['ledger:8', undefined, null, [1, 2, 3]],
    ['ledger:7', 2, 'throws', [1, 2]],
  ];
  for (const [key, failPage, want, pages] of cases) {
    const { API, asked } = pagedJournal(entries, failPage);
    const page = load(['money.js', 'dates.js', 'look/tp-core.js', 'look/tp-data.js', 'look/tp-masters.js'], { API });
    const got = await page.TP.Masters.openingEntry(key).then((e) => (e ? e._id : null), () => 'throws');
    assert.deepEqual([got, asked], [want, pages], key + ' ' + failPage);
  }
});
