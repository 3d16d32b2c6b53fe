// Analytics.draw over a held year of 30,000 bills with "A year" chosen, in
// headless Chromium: the one pass, the five charts and setting them into the
// page. Prints the median and best of several runs against the aim; no pass or fail.
'use strict';
const { startBrowser } = require('../tests/lib/browser');

const RUNS = 9;
const AIM_MS = 300;

(async () => {
  const b = await startBrowser();
  try {
    const page = await b.open({
      body: '<div id="host"></div>',
      styles: ['/css/styles.css', '/css/charts.css'],
      scripts: ['/js/core/money.js', '/js/core/dates.js', '/js/reports/chart.js', '/js/reports/analytics.js'],
    });
    const t = await page.evaluate(({ runs }) => {
      const names = Array.from({ length: 600 }, (_, i) => `Medicine ${i} 500 Tablet`);
      const ways = ['cash', 'upi', 'card', 'credit'];
      const bills = [];
      let seed = 11;
      const rnd = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
      const now = Date.now();
      for (let i = 0; i < 30000; i++) {
        const items = Array.from({ length: 1 + Math.floor(rnd() * 4) }, () => {
          const price = 10 + Math.floor(rnd() * 300);
          const qty = 1 + Math.floor(rnd() * 3);
          return { productName: names[Math.floor(rnd() * names.length)], qty, price, total: qty * price,
            costPrice: rnd() < 0.1 ? 0 : price * (0.6 + rnd() * 0.5), gstType: 'include', gstRate: '12%' };
        });
        const total = items.reduce((s, x) => s + x.total, 0);
        bills.push({ date: new Date(now - rnd() * 365 * 86400000).toISOString(), grandTotal: total,
          paymentMethod: ways[Math.floor(rnd() * ways.length)], items });
      }
      const host = document.getElementById('host');
      const times = [];
      for (let r = 0; r < runs; r++) {
        const t0 = performance.now();
        Analytics.draw(host, bills, { days: 365 });
        host.getBoundingClientRect();   // the layout of what was set, as the shop would wait for it
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], best: times[0], charts: host.querySelectorAll('svg.chart').length };
    }, { runs: RUNS });
    console.log(`Analytics.draw, 30,000 bills, "A year": median ${t.median.toFixed(0)} ms, best ${t.best.toFixed(0)} ms of ${RUNS}`
      + ` (aim under ${AIM_MS} ms)${t.median < AIM_MS ? '' : '  median ABOVE THE AIM'} [${t.charts} charts]`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
