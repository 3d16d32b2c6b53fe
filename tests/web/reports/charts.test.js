'use strict';
// The chart kit's figures and shapes, and the Analytics page's one pass over the bills.
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const page = () => load(['money.js', 'dates.js', 'reports.js', 'chart.js', 'analytics.js'], {
  Settings: { tax: () => ({ claims: true, chosen: 'regular' }) },
});
const { Chart, Analytics } = page();

test('short forms and round ceilings', () => {
  const shorts = [[120000, '1.2L'], [45600, '46k'], [4500, '4.5k'], [930, '930'], [-1200, '-1.2k'],
    [99999, '100k'], [1e7, '1.0Cr'], [15e7, '15Cr'], [0, '0'], ['junk', '0']];
  for (const [v, want] of shorts) assert.equal(Chart.short(v), want, `short(${v})`);
  const tops = [[233, 250], [0.5, 0.5], [10, 10], [0, 1], [-5, 1], [101, 150], [7.6, 10], [0.3, 0.3]];
  for (const [v, want] of tops) assert.equal(Chart.niceTop(v), want, `niceTop(${v})`);
});

// Bars by their drawn rectangles: [x, y, width, height, fill].
const rects = (svg) => [...svg.matchAll(/<rect class="chart-bar" x="([\d.-]+)" y="([\d.-]+)" width="([\d.-]+)" height="([\d.-]+)" rx="[\d.]+" fill="([^"]+)"/g)]
  .map((m) => [Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4]), m[5]]);

test('vertical bars: a loss hangs in red under a zero line, and the scale bottom is the round figure below it', () => {
  const svg = Chart.bars({ rows: [{ label: 'a', sale: 233, profit: -45 }, { label: 'b', sale: 0, profit: 0 }],
    series: [{ key: 'sale', name: 'Sale', color: '#2563eb' }, { key: 'profit', name: 'Profit', color: '#0d9488' }] });
  assert.match(svg, /viewBox="0 0 1000 260"/);
  const axis = [...svg.matchAll(/<text class="chart-axis" x="40"[^>]*>([^<]+)</g)].map((m) => m[1]);
  assert.deepEqual(axis, ['-50', '25', '100', '175', '250'], 'bottom −50 (niceTop of 45), top 250');
  assert.match(svg, /class="chart-zero"/);
  const [sale, loss, ...rest] = rects(svg);
  assert.equal(rest.length, 0, 'a row of zeros draws nothing');
  assert.equal(sale[4], '#2563eb');
  assert.equal(loss[4], '#dc2626');
  const zeroY = Number(/class="chart-zero" x1="46" y1="([\d.]+)"/.exec(svg)[1]);
  assert.ok(Math.abs(sale[1] + sale[3] - zeroY) < 0.11, 'the sale rises from the zero line');
  assert.ok(Math.abs(loss[1] - zeroY) < 0.11, 'the loss hangs down from it');
  assert.match(Chart.bars({ rows: [] }), /Nothing in this period\./);
  assert.doesNotMatch(Chart.bars({ rows: [{ label: 'x', value: 5 }] }), /chart-zero/, 'no loss, no zero line');
});

test('donut and horizontal bars: one part is 99.99 % of the ring, names are cut at 34', () => {
  const one = Chart.donut({ rows: [{ label: 'CASH', value: 500 }, { label: 'NIL', value: 0 }], caption: 'billed' });
  const d = /<path class="chart-part" d="M ([\d.]+) ([\d.]+) A 84 84 0 (\d) 1 ([\d.]+) ([\d.]+)/.exec(one);
  assert.deepEqual([d[1], d[2], d[3]], ['110.00', '26.00', '1'], 'starts at the top, large arc');
  assert.ok(Number(d[4]) < 110 && Number(d[4]) > 109.9, 'ends just short of the start');
  assert.equal((one.match(/chart-part/g) || []).length, 1, 'a part of 0 is left out');
  assert.match(one, /CASH 500 \(100%\)/);
  assert.match(one, />500<\/text><text class="chart-axis" x="110" y="126" text-anchor="middle">billed</);
  const name = 'A'.repeat(40);
  const h = Chart.hbars({ rows: [{ label: name, value: 10 }, { label: 'short', value: -5 }] });
  assert.ok(h.includes('>' + 'A'.repeat(33) + '…<'), 'cut to 33 and an ellipsis');
  assert.match(h, /viewBox="0 0 1000 72"/);
  assert.deepEqual(rects(h).map((r) => [r[2], r[4]]), [[634, '#2563eb'], [317, '#dc2626']]);
});

// A bill of today's calendar (days back), with lines [name, qty, total, costPrice].
const when = (daysBack) => new Date(Date.now() - daysBack * 86400000).toISOString();
const bill = (daysBack, lines, extra = {}) => ({
  date: when(daysBack), grandTotal: lines.reduce((s, l) => s + l[2], 0), paymentMethod: 'cash',
  items: lines.map(([productName, qty, total, costPrice]) => ({ productName, qty, total, costPrice, gstType: 'na' })),
  ...extra,
});

test('analytics: the window, the day slots, the payment split, and what sold too cheap', () => {
  const bills = [
    bill(0, [['Loss', 1, 100, 103], ['Thin', 1, 100, 96], ['Near', 1, 100, 88.1], ['Fine', 1, 100, 88]],
      { paymentMethod: 'split', grandTotal: 400, splitPayments: [{ method: 'cash', amount: 300 }, { method: 'UPI', amount: 100 }] }),
    bill(2, [['Fine', 1, 100, 50]], { paymentMethod: 'upi' }),
    bill(100, [['Old', 1, 1000, 100]]),
    { date: 'not a date', grandTotal: 999, items: [{ productName: 'Lost', qty: 1, total: 999, costPrice: 1 }] },
  ];
  const week = Analytics.figures(bills, 7);
  assert.equal(week.daily.length, 7, '7 days, 7 slots');
  assert.equal(week.daily[6].sale, 400, 'today is the last slot');
  assert.equal(week.count, 2);
  near(week.sale, 500);
  assert.deepEqual(plain(week.pay.map((p) => [p.label, p.value, p.color])), [['CASH', 300, '#0d9488'], ['UPI', 200, '#2563eb']]);
  assert.deepEqual(plain(week.cheap.map((c) => [c.name, Math.round(c.margin * 10) / 10])), [['Loss', -3], ['Thin', 4], ['Near', 11.9]],
    'worst first; 12 % is not listed');
  const html = pageDraw(bills, 7);
  for (const [name, color] of [['Loss', '#dc2626'], ['Thin', '#ea580c'], ['Near', '#d97706']]) {
    assert.ok(new RegExp(`>${name}<[^]*?fill="${color}"`).test(html.split('Sold too cheap')[1]), `${name} is ${color}`);
  }

  const year = Analytics.figures(bills, 365);
  assert.equal(year.count, 3, 'a year counts every bill in it');
  assert.equal(year.daily.length, 365);
  const yearHtml = pageDraw(bills, 365);
  const dayChart = yearHtml.split('Sale and profit, day by day')[1].split('an-two')[0];
  assert.equal((dayChart.match(/<rect class="chart-bar"/g) || []).length, 4, 'the bill of 100 days ago is not on the chart of 92');
  assert.equal(year.months.length, 2, 'months without bills are not shown');
});

test('analytics: six months of bars from the months that have bills, and nothing costed', () => {
  const ago = (months) => { const d = new Date(); d.setDate(10); d.setMonth(d.getMonth() - months); return d.toISOString(); };
  const bills = [0, 3, 9].map((m) => ({ date: ago(m), grandTotal: 50, items: [{ productName: 'X', qty: 1, total: 50, gstType: 'na' }] }));
  const f = Analytics.figures(bills, 30);
  assert.equal(f.months.length, 3, 'three pairs of bars');
  assert.match(f.months[0].label, /^[A-Z][a-z]{2} \d\d$/);
  const html = pageDraw(bills, 30);
  assert.match(html, /No line here can be costed yet\./);
  assert.match(html, /Nothing is selling under 12%\. Good\./);
  assert.match(html, /had no purchase price on the line/);
  assert.equal(Analytics.figures([], 7).margin, null, 'no sale, no margin');
});

function near(a, b) { assert.ok(Math.abs(a - b) < 1e-6, `${a} is not ${b}`); }

// Draws the page into a bare element and answers its markup.
function pageDraw(bills, days) {
  const host = { innerHTML: '', querySelectorAll: () => [], querySelector: () => null };
  Analytics.draw(host, bills, { days });
  return host.innerHTML;
}
