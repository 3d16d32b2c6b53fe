// The customers' register over 2,000 cards and 30,000 bills, and one party's
// page whose statement holds 5,000 bills and payments, in headless Chromium
// with the server answered in the page and the pane the size of a window.
// Prints the median and best of several runs, the code before these screens
// were made fast beside the code now, against the aims; no pass or fail.
'use strict';
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { oldFile } = require('../tests/lib/old-code');

const RUNS = 7;
const AIM_LIST_MS = 500;
const AIM_PAGE_MS = 200;

(async () => {
  const b = await startBrowser();
  try {
    const page = await b.open({
      body: '<div id="host" style="height:800px;display:flex;flex-direction:column"></div>',
      styles: ['/css/styles.css', '/css/parties.css'],
      scripts: ['/js/core/money.js', '/js/core/dates.js', '/js/reports/export.js', '/js/buying/suppliers.js', '/js/parties/parties.js', '/js/reports/reports.js', '/js/parties/opening.js', '/js/parties/dues.js', '/js/parties/directory.js'],
    });
    for (const old of ['parties-old.js', 'directory-old.js']) await page.addScriptTag({ path: oldFile(`bench/lib/${old}`) });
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
          paymentMethod: credit ? 'credit' : 'cash', grandTotal: total, creditPaid: paid, updatedAt: new Date(now - i * 60000).toISOString(),
          creditPayments: paid ? [{ id: 'p' + i, amount: paid, method: 'cash', at: new Date(now - rnd() * 300 * 86400000).toISOString() }] : [],
          date: new Date(now - rnd() * 365 * 86400000).toISOString(), items: [] });
      }
      window.API = { request: async (path) => (path.startsWith('/vendors') ? { vendors: cards } : path.startsWith('/purchases') ? { purchases: [], total: 0 } : { payments: [] }) };
      Reports.load = async () => bills;
      Reports.forget = () => {};
      window.Settings = { get: () => '' };
      const host = document.getElementById('host');
      const out = {};
      for (const [which, D] of [['old', DirectoryOld], ['new', Directory]]) out[which] = { list: [], sheet: [], rows: 0 };
      // Old and new take turns, so a busy moment of the machine falls on both.
      for (let r = 0; r < runs; r++) {
        for (const [which, D] of [['old', DirectoryOld], ['new', Directory]]) {
          const o = out[which];
          const t0 = performance.now();
          await D.draw(host, 'customer');
          host.getBoundingClientRect();
          o.list.push(performance.now() - t0);
          o.listRows = host.querySelectorAll('tbody tr:not(.rp-gap)').length;
          o.onFile = host.querySelector('.dir-count').textContent;
          const t1 = performance.now();
          D.sheet({ name: 'Customer 0', phone: '9000000000' });
          host.getBoundingClientRect();
          o.sheet.push(performance.now() - t1);
          o.rows = host.querySelectorAll('tbody tr:not(.rp-gap)').length;
          o.entries = host.querySelector('.dir-count').textContent;
        }
      }
      const mid = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
      const best = (a) => Math.min(...a);
      for (const o of Object.values(out)) Object.assign(o, { listMid: mid(o.list), listBest: best(o.list), pageMid: mid(o.sheet), pageBest: best(o.sheet) });
      return out;
    }, { runs: RUNS });
    const { old, new: now } = t;
    const line = (what, key, aim, extra = '') => console.log(`${what}: median ${now[key + 'Mid'].toFixed(0)} ms (was ${old[key + 'Mid'].toFixed(0)} ms), `
      + `best ${now[key + 'Best'].toFixed(0)} ms (was ${old[key + 'Best'].toFixed(0)} ms) of ${RUNS} (aim under ${aim} ms)${now[key + 'Mid'] < aim ? '' : '  median ABOVE THE AIM'}${extra}`);
    line('Directory register, 2,000 cards and 30,000 bills', 'list', AIM_LIST_MS,
      ` [${now.onFile}; ${now.listRows} rows laid out, was ${old.listRows}]`);
    line('Party page, statement of 5,000 bills and payments', 'page', AIM_PAGE_MS,
      ` [${now.entries}; ${now.rows} rows laid out, was ${old.rows}]`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
