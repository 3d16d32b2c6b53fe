// The look's reports in headless Chromium on the counter's page: a month's
// Day Book read from the service and drawn, the year's Sales Register from
// the bills the page holds, and a detailed Stock Summary of 12,000 medicines
// of 3 batches each. Timed from the call to the frame after the grid shows
// its rows. The old page (the page's files at commit OLD, read from git at
// run time) and the new one run side by side over the same service and shop.
// The service's own read of a month's vouchers over the year is timed in
// bench/books.cpp. Prints the medians, old beside new, and the aims.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp, direct } = require('../tests/lib/counter');
const { execFileSync } = require('node:child_process');
const { oldFile } = require('../tests/lib/old-code');
const { shelfOf } = require('./lib/typing');
const { yearBills } = require('./lib/year-bills');

const OLD = process.env.NURVO_BENCH_OLD || '6904ac6';
// The page's files changed or gone since OLD: the old page is served them as
// they were (a file renamed since is served under its old name, one added is not).
const OLD_FILES = execFileSync('git', ['-C', require('node:path').join(__dirname, '..'), 'diff', '--name-only', '--no-renames',
  '--diff-filter=MD', OLD, 'HEAD', '--', 'web/'])
  .toString().split('\n').filter(Boolean);

const RUNS = 5;
const MONTH = { bills: 2500, purchases: 250, others: 170 };

// A month of documents filed as the counters file them, eight at a time.
async function fileMonth(server) {
  const day = (n, of) => '2026-10-' + String(1 + Math.floor((n * 31) / of)).padStart(2, '0') + 'T06:30:00.000Z';
  // The goods billed are the shop's own, on its shelf without an MRP.
  const goods = [];
  for (let k = 0; k < 400; k++) goods.push((await server('POST', '/products', { name: 'Medicine ' + k, category: 'General' })).product._id);
  const jobs = [];
  for (let i = 0; i < MONTH.bills; i++) {
    jobs.push(['/invoices', { customerName: 'Customer ' + (i % 300), grandTotal: 100 + (i % 900), date: day(i, MONTH.bills),
      paymentMethod: ['cash', 'upi', 'card', 'credit'][i % 4],
      items: [{ productId: goods[i % 400], productName: 'Medicine ' + (i % 400), qty: 1, price: 100 + (i % 900) }] }]);
  }
  for (let i = 0; i < MONTH.purchases; i++) {
    jobs.push(['/purchases', { vendorName: 'Distributor ' + (i % 20), billNo: 'P-' + i, billDate: day(i, MONTH.purchases), grandTotal: 5600,
      taxAmount: 600, paymentMethod: 'credit', payments: [], items: [] }]);
  }
  for (let i = 0; i < MONTH.others; i++) {
    jobs.push(i % 2 ? ['/expenses', { title: 'Rent', category: 'Rent', amount: 800, paymentMethod: 'cash', date: day(i, MONTH.others).slice(0, 10) }]
      : ['/payments', { direction: 'received', partyKind: 'customer', partyName: 'Customer ' + (i % 300), amount: 500, method: 'cash',
        date: day(i, MONTH.others).slice(0, 10) }]);
  }
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < jobs.length) {
      const [path, body] = jobs[next++];
      const a = await server('POST', path, body);
      if (path === '/invoices' && !a.invoice) throw new Error('a bill was refused: ' + a.message);
    }
  }));
}

// Runs inside the page: a report opened `runs` times, timed until its grid is drawn.
async function timeReport({ runs, which, meds }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // A report that never draws ends the run with what the screen says, not a hang.
  const until = async (ready) => {
    const end = performance.now() + 120000;
    for (;;) {
      const s = document.querySelector('.tp-screen:not([hidden])');
      if (s && ready(s)) return;
      if (performance.now() > end) throw new Error(which + ' never drew: ' + (s ? s.innerText.slice(0, 300) : 'no screen'));
      await frame();
    }
  };
  const shows = (s) => s.querySelector('.tp-rstatus')?.hidden && s.querySelector('.tp-gt tbody tr');
  if (!TP.mounted()) { TP.mount(); TP.App.reset(TP.Main.gateway()); }
  // The read is timed where the report asks for its figures.
  let readAt = 0;
  const timed = (fn) => async (...args) => { const got = await fn(...args); readAt = performance.now(); return got; };
  let open;
  if (which === 'dayBook') {
    TP.Data.vouchers = timed(window.__benchVouchers = window.__benchVouchers || TP.Data.vouchers);
    open = () => { TP.Data.forgetBooks(); TP.Reports.dayBook({ period: { from: '2026-10-01', to: '2026-10-31' } }); };
  }
  if (which === 'register') {
    // The bills the page holds answer as they would once read.
    const { bills } = window.__benchBills;
    Reports.load = timed(async () => bills);
    TP.Period.set(TP.fyStart(), TP.today());
    open = () => TP.Reports.register('Sales');
  }
  if (which === 'stock') {
    TP.Data.items = timed(async () => meds);
    open = () => TP.Reports.stockSummary('', { batches: true });
  }
  const total = [], read = [], build = [];
  for (let i = 0; i <= runs; i++) {
    await frame();
    const t0 = performance.now();
    open();
    await until(shows);
    await frame();
    const t1 = performance.now();
    // The rows built again alone, without the grid.
    const t2 = performance.now();
    TP.App.top().shown();
    const t3 = performance.now();
    if (i) { total.push(t1 - t0); read.push(readAt - t0); build.push(t3 - t2); }   // the first run is unmeasured
    await TP.App.back(true);
  }
  const median = (l) => l.sort((a, b) => a - b)[Math.floor(l.length / 2)];
  return { total: median(total), read: median(read), build: median(build) };
}

(async () => {
  const b = await startBrowser();
  try {
    const page = { new: await openSignedUp(b, { shop: 'Reports Bench Medicals', phone: '9899900055' }) };
    // NURVO_BENCH_ONLY=stock,register runs only those (the month is filed for the Day Book alone).
    const only = process.env.NURVO_BENCH_ONLY;
    if (!only || only.split(',').includes('dayBook')) await fileMonth(direct(b, await page.new.evaluate(() => API.tokens.access())));
    // The old page: the same profile and sign-in, served the old files.
    page.old = await b.context.newPage();
    for (const file of OLD_FILES) {
      const body = require('node:fs').readFileSync(oldFile(file, OLD));
      await page.old.route('**/' + file.replace(/^web\//, ''), (r) => r.fulfill({ body, contentType: 'text/javascript' }));
    }
    await page.old.goto(b.svc.origin + '/index.html');
    await page.old.waitForSelector('#shell:not([hidden])');

    const meds = shelfOf(12000).map((m, i) => ({ ...m, category: 'Group ' + (i % 40), extra: { ...m.extra,
      batches: [0, 1, 2].map((k) => ({ batchNo: 'B' + i + '-' + k, expiryDate: '0' + (k + 1) + '/29', stock: 10 + k, mrp: m.mrp, cost: 12 + k })) } }));
    // Made by a string the page runs: its rules allow no code built from text.
    for (const which of ['old', 'new']) await page[which].evaluate(`window.__benchBills = (${yearBills})({ count: 30000, seed: 55 })`);
    const f = (ms) => ms.toFixed(0).padStart(6) + ' ms';
    const runs = [
      [`Day Book of a month (${MONTH.bills} bills, ${MONTH.purchases} purchases, ${MONTH.others} vouchers) read and drawn`, { which: 'dayBook' }, 1000],
      ['Sales Register of the year from 30,000 held bills', { which: 'register' }, 500],
      ['Stock Summary, detailed, 12,000 medicines of 3 batches', { which: 'stock', meds }, 1000],
    ];
    console.log(`old = the page at ${OLD}; medians of ${RUNS} runs: to the rows on screen, of it the read, and the rows built alone`);
    for (const [what, o, aim] of runs.filter(([, o]) => !only || only.split(',').includes(o.which))) {
      const r = {};
      for (const which of ['old', 'new']) {
        await page[which].bringToFront();
        r[which] = await page[which].evaluate(timeReport, { runs: RUNS, ...o });
      }
      const at = (x) => `shown ${f(x.total)} (read ${f(x.read)}, rows built ${f(x.build)})`;
      console.log(`${what} (aim under ${aim} ms):\n  old: ${at(r.old)}\n  new: ${at(r.new)}` + (r.new.total < aim ? '' : '  ABOVE THE AIM'));
    }
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
