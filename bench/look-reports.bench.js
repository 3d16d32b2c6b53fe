// The look's reports in headless Chromium on the counter's page: a month's
// Day Book read from the service and drawn, the year's Sales Register from
// the bills the page holds, and a detailed Stock Summary of 12,000 medicines
// of 3 batches each. Timed from the call to the frame after the grid is drawn.
// The service's own read of a month's vouchers over the year is timed in
// bench/books.cpp. Prints the median and best beside the aims.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp, direct } = require('../tests/lib/counter');
const { shelfOf } = require('./lib/typing');
const { yearBills } = require('./lib/year-bills');

const RUNS = 5;
const MONTH = { bills: 2500, purchases: 250, others: 170 };

// A month of documents filed as the counters file them, eight at a time.
async function fileMonth(server) {
  const day = (n, of) => '2026-10-' + String(1 + Math.floor((n * 31) / of)).padStart(2, '0') + 'T06:30:00.000Z';
  const jobs = [];
  for (let i = 0; i < MONTH.bills; i++) {
    jobs.push(['/invoices', { customerName: 'Customer ' + (i % 300), grandTotal: 100 + (i % 900), gst: 5, date: day(i, MONTH.bills),
      paymentMethod: ['cash', 'upi', 'card', 'credit'][i % 4], items: [{ productName: 'Medicine ' + (i % 400), qty: 1, price: 100 + (i % 900) }] }]);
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
    while (next < jobs.length) { const [path, body] = jobs[next++]; await server('POST', path, body); }
  }));
}

// Runs inside the page: a report opened `runs` times, timed until its grid is drawn.
async function timeReport({ runs, which, meds }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // A report that never draws ends the run with what the screen says, not a hang.
  const drawn = async () => {
    const until = performance.now() + 120000;
    for (;;) {
      const s = document.querySelector('.tp-screen:not([hidden])');
      if (s && s.querySelector('.tp-rstatus')?.hidden && s.querySelector('.tp-gt tbody tr')) return;
      if (performance.now() > until) throw new Error(which + ' never drew: ' + (s ? s.innerText.slice(0, 300) : 'no screen'));
      await frame();
    }
  };
  if (!TP.mounted()) { TP.mount(); TP.App.reset(TP.Main.gateway()); }
  let open;
  if (which === 'dayBook') open = () => { TP.Data.forgetBooks(); TP.Reports.dayBook({ period: { from: '2026-10-01', to: '2026-10-31' } }); };
  if (which === 'register') {
    // The bills the page holds answer as they would once read.
    const bills = window.__benchBills;
    Reports.load = async () => bills;
    TP.Period.set(TP.fyStart(), TP.today());
    open = () => TP.Reports.register('Sales');
  }
  if (which === 'stock') {
    TP.Data.items = async () => meds;
    open = () => TP.Reports.stockSummary('', { batches: true });
  }
  const times = [];
  for (let i = 0; i <= runs; i++) {
    await frame();
    const t0 = performance.now();
    open();
    await drawn();
    await frame();
    if (i) times.push(performance.now() - t0);   // the first is unmeasured
    await TP.App.back(true);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0] };
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Reports Bench Medicals', phone: '9899900055' });
    await fileMonth(direct(b, await page.evaluate(() => API.tokens.access())));
    const meds = shelfOf(12000).map((m, i) => ({ ...m, category: 'Group ' + (i % 40), extra: { ...m.extra,
      batches: [0, 1, 2].map((k) => ({ batchNo: 'B' + i + '-' + k, expiryDate: '0' + (k + 1) + '/29', stock: 10 + k, mrp: m.mrp, cost: 12 + k })) } }));
    const line = (what, r, aim) => console.log(`${what}: median ${r.median.toFixed(0)} ms, best ${r.best.toFixed(0)} ms (aim under ${aim} ms)`
      + (r.median < aim ? '' : '  median ABOVE THE AIM'));
    line(`Day Book of a month (${MONTH.bills} bills, ${MONTH.purchases} purchases, ${MONTH.others} vouchers) read and drawn`,
      await page.evaluate(timeReport, { runs: RUNS, which: 'dayBook' }), 1000);
    // Made by a string the page runs: its rules allow no code built from text.
    await page.evaluate(`window.__benchBills = (${yearBills})({ count: 30000, seed: 55 })`);
    line('Sales Register of the year from 30,000 held bills', await page.evaluate(timeReport, { runs: RUNS, which: 'register' }), 500);
    line('Stock Summary, detailed, 12,000 medicines of 3 batches', await page.evaluate(timeReport, { runs: RUNS, which: 'stock', meds }), 1000);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
