'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'reports.js'], { Settings: { tax: () => ({ claims: true, chosen: 'regular' }) } });
const { Reports } = page;
const NOW = Date.parse('2026-04-10T01:00:00+05:30');   // still the 9th in UTC

test('the request names the period\'s ends on this computer\'s calendar', () => {
  const cases = [
    [{ range: 'today' }, '&from=2026-04-10&to=2026-04-10'],
    [{ range: 'week' }, '&from=2026-04-04&to=2026-04-10'],
    [{ range: 'month' }, '&from=2026-04-01&to=2026-04-10'],
    [{ range: 'custom', from: '2026-01-05', to: '' }, '&from=2026-01-05'],
    [{ range: 'all' }, ''],
  ];
  for (const [p, ends] of cases) assert.equal(Reports.histQuery('a/b 1', p, NOW), '/stock/item-history?productId=a%2Fb%201' + ends, p.range);
});

test('a row: a cut strip shows its part in Out and what was cut; Stock after only where given', () => {
  const cells = (r) => Array.from(Reports.histRow(r).matchAll(/<td[^>]*>(.*?)<\/td>/g), (m) => m[1].replace(/<[^>]+>/g, ''));
  const cut = cells({ kind: 'sale', doc: 'Invoice', docNo: 'S-4', party: 'Asha', loose: true, qty: 5, unit: 'Tab', byName: true,
    date: '2026-04-09', at: '2026-04-09T05:30:00.000Z', change: -0.5, rate: 3, amount: 15 });
  assert.deepEqual(cut.slice(0, 7), ['09-04-2026 11:00', 'Sold', 'Bill S-4', 'Asha · 5 Tab cut · matched by name', '', '0.5', '']);
  const hand = cells({ kind: 'manual', at: '2026-04-09T05:30:00.000Z', change: 2.0004, after: 10.5, stockMoved: true });
  assert.deepEqual(hand.slice(1, 9), ['Changed by hand', '—', '', '2', '', '10.5', '', '']);
  const unmoved = cells({ kind: 'odd', doc: 'StockAudit', change: 0, stockMoved: false, at: 'garbage' });
  assert.deepEqual(unmoved.slice(0, 6), ['—', 'odd', 'Count', 'stock not moved', '', '']);
});
