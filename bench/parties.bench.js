// The customers' register over 2,000 cards and 30,000 bills, and one party's
// page whose statement holds 5,000 bills and payments, in headless Chromium
// with the server answered in the page. Prints the median and best of several
// runs against the aims; no pass or fail.
'use strict';
const { startBrowser } = require('../tests/browser/lib/browser');

const RUNS = 7;
const AIM_LIST_MS = 500;
const AIM_PAGE_MS = 200;

(async () => {
  const b = await startBrowser();
  try {
    const page = await b.open({
      body: '<div id="host"></div>',
      styles: ['/styles.css', '/parties.css'],
      scripts: ['/js/money.js', '/js/dates.js', '/js/export.js', '/js/suppliers.js', '/js/parties.js', '/js/opening.js', '/js/dues.js', '/js/directory.js'],
    });
    if (page.errors.length) throw page.errors[0];
    const t = await page.evaluate(async ({ runs }) => {
      let seed = 7;
      const rnd = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
      const now = Date.now();
      const cards = Array.from({ length: 2000 }, (_, i) => ({ _id: 'c' + i, name: `Customer ${i}`, phone: String(9000000000 + i), type: 'customer' }));
      const bills = [];
      for (let i = 0; i < 30000; i++) {
        const who = i < 5000 ? 0 : Math.floor(rnd() * 2400);   // the first customer's statement: 2,500 bills and their payments
        const total = 50 + Math.floor(rnd() * 2000);
        const credit = who === 0 || rnd() < 0.4;
        const paid = credit && rnd() < 0.5 ? Math.floor(total / 2) : 0;
        bills.push({ _id: 'b' + i, invoiceId: 'INV-' + i, customerName: `Customer ${who}`, customerPhone: String(9000000000 + who),
          paymentMethod: credit ? 'credit' : 'cash', grandTotal: total, creditPaid: paid,
          creditPayments: paid ? [{ id: 'p' + i, amount: paid, method: 'cash', at: new Date(now - rnd() * 300 * 86400000).toISOString() }] : [],
          date: new Date(now - rnd() * 365 * 86400000).toISOString(), items: [] });
      }
      window.API = { request: async (path) => (path.startsWith('/vendors') ? { vendors: cards } : path.startsWith('/purchases') ? { purchases: [], total: 0 } : { payments: [] }) };
      window.Reports = { load: async () => bills, forget() {} };
      window.Settings = { get: () => '' };
      const host = document.getElementById('host');
      const list = [], sheet = [];
      for (let r = 0; r < runs; r++) {
        const t0 = performance.now();
        await Directory.draw(host, 'customer');
        host.getBoundingClientRect();
        list.push(performance.now() - t0);
        const t1 = performance.now();
        Directory.sheet({ name: 'Customer 0', phone: '9000000000' });
        host.getBoundingClientRect();
        sheet.push(performance.now() - t1);
      }
      const mid = (a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
      return { list: mid(list), listBest: list[0], page: mid(sheet), pageBest: sheet[0],
        rows: host.querySelectorAll('tbody tr').length };
    }, { runs: RUNS });
    console.log(`Directory register, 2,000 cards and 30,000 bills: median ${t.list.toFixed(0)} ms, best ${t.listBest.toFixed(0)} ms of ${RUNS}`
      + ` (aim under ${AIM_LIST_MS} ms)${t.list < AIM_LIST_MS ? '' : '  median ABOVE THE AIM'}`);
    console.log(`Party page, statement of 5,000 bills and payments: median ${t.page.toFixed(0)} ms, best ${t.pageBest.toFixed(0)} ms of ${RUNS}`
      + ` (aim under ${AIM_PAGE_MS} ms)${t.page < AIM_PAGE_MS ? '' : '  median ABOVE THE AIM'} [${t.rows} rows shown]`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
