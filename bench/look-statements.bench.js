// The keyboard look's statements in headless Chromium against the real
// service, over a year filed through its routes (6,000 bills, 600 purchases
// and 400 vouchers; the service's own year of 30,000 bills is bench/books.cpp's):
// each report timed from its opening, every book read asked of the server
// (cold), to its rows drawn. Prints the median and best beside the aim; the
// sales ledger also on a second counter of the same shop running the page's
// grid and kept reads as they were at OLD (read out of git), the same run.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp, signInElsewhere } = require('../tests/lib/counter');
const { oldFile } = require('../tests/lib/old-code');

const OLD = '6904ac6';
const OLD_SCRIPTS = ['look/tp-core.js', 'look/tp-data.js'];
const SHOP = { shop: 'Bench Medicals', phone: '9899900056', password: 'secret1' };

const RUNS = 5;
const AIMS = { 'Trial Balance': 1500, 'Balance Sheet, last month': 1500, 'Ratio Analysis': 1500,
  'Ledger Vouchers of Sales, the year': 2000, 'GSTR-1, a quarter on screen': 1000, 'GSTR-1, a quarter saved': 2000 };

// Runs inside the page: a year of documents, eight requests at a time.
async function fileYear({ bills, purchases, vouchers }) {
  const now = new Date();
  const dayBack = (i, of) => new Date(now.getTime() - Math.floor((i * 364) / of) * 86400000).toISOString();
  // The goods billed are the shop's own, on its shelf without an MRP.
  const goods = [];
  for (let k = 0; k < 50; k++) goods.push((await API.request('/products', { method: 'POST', body: { name: 'Medicine ' + k, category: 'General' } })).product._id);
  const jobs = [];
  for (let i = 0; i < bills; i++) {
    jobs.push(['/invoices', { customerName: 'Customer ' + (i % 300), date: dayBack(i, bills), grandTotal: 472, gst: 50.57,
      subtotal: 421.43, paymentMethod: ['cash', 'upi', 'card', 'credit'][i % 4],
      items: [{ productId: goods[i % 50], productName: 'Medicine ' + (i % 50), qty: 2, price: 236, total: 472, costPrice: 165, gstType: 'include', gstRate: 12, hsnCode: '30049099' }] }]);
  }
  for (let i = 0; i < purchases; i++) {
    jobs.push(['/purchases', { vendorName: 'Supplier ' + (i % 20), billNo: 'S' + i, billDate: dayBack(i, purchases), grandTotal: 11200, taxAmount: 1200 }]);
  }
  for (let i = 0; i < vouchers; i++) {
    jobs.push(['/payments', { direction: 'received', partyKind: 'customer', partyName: 'Customer ' + (i % 300), amount: 700, method: 'upi',
      date: dayBack(i, vouchers).slice(0, 10) }]);
  }
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < jobs.length) {
      const [path, body] = jobs[next++];
      await API.request(path, { method: 'POST', body });
    }
  }));
  Reports.forget();
}

// Runs inside the page: opens a report cold and waits until its rows are drawn.
async function timeReport({ name, runs }) {
  const today = TP.today();
  const year = { from: TP.addDays(today, -364), to: today };
  const first = today.slice(0, 8) + '01';
  const lastMonth = { from: TP.addDays(first, -1).slice(0, 8) + '01', to: TP.addDays(first, -1) };
  const q = Gstr.quarters(today, 2)[1];
  const open = {
    'Trial Balance': () => { TP.Period.set(year.from, year.to); return TP.Reports.trialBalance(); },
    'Balance Sheet, last month': () => { TP.Period.set(lastMonth.from, lastMonth.to); return TP.Reports.balanceSheet(); },
    'Ratio Analysis': () => { TP.Period.set(year.from, year.to); return TP.Reports.ratios(); },
    'Ledger Vouchers of Sales, the year': () => { TP.Period.set(year.from, year.to); return TP.Reports.ledgerVouchers('sales', { name: 'Sales' }); },
    'GSTR-1, a quarter on screen': () => { TP.Period.set(q.first, q.last); return TP.Reports.gstr1(); },
    'GSTR-1, a quarter saved': null,
  }[name];
  const drawn = (scr) => new Promise((ok) => {
    const look = () => (scr.loaded && scr.root.querySelector('.tp-rstatus').hidden ? ok() : requestAnimationFrame(look));
    look();
  });
  const times = [];
  for (let i = 0; i <= runs; i++) {
    TP.Data.forgetBooks();
    Reports.forget();
    let t0 = performance.now();
    let scr;
    if (open) {
      scr = open();
      await drawn(scr);
    } else {
      TP.Period.set(q.first, q.last);
      scr = TP.Reports.gstr1();
      await drawn(scr);
      const saved = new Promise((ok) => { const real = Export.download; Export.download = async (...a) => { Export.download = real; ok(); }; });
      t0 = performance.now();
      await TP.Reports.gstJson(scr.state, 'gstr1');
      await saved;
    }
    if (i) times.push(performance.now() - t0);   // the first warms the page and is unmeasured
    await TP.App.back(true);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0] };
}

// Another counter signed in to the same shop whose grid and kept reads are OLD's.
async function openOld(b) {
  const context = await b.newProfile();
  for (const f of OLD_SCRIPTS) {
    await context.route('**/js/' + f, (r) => r.fulfill({ path: oldFile('web/js/' + f, OLD), contentType: 'text/javascript' }));
  }
  const page = await signInElsewhere(b, { phone: SHOP.phone, password: SHOP.password, context });
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
  return page;
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, SHOP);
    const t0 = Date.now();
    await page.evaluate(fileYear, { bills: 6000, purchases: 600, vouchers: 400 });
    console.log(`filed 6,000 bills, 600 purchases and 400 vouchers in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.evaluate(() => Settings.set('gstin', '27AAPFU0939F1ZV'));
    const oldPage = await openOld(b);
    for (const name of Object.keys(AIMS)) {
      const f = await page.evaluate(timeReport, { name, runs: RUNS });
      console.log(`  ${name.padEnd(38)} median ${f.median.toFixed(0).padStart(5)} ms, best ${f.best.toFixed(0).padStart(5)} ms`
        + ` (aim under ${AIMS[name]} ms)${f.median < AIMS[name] ? '' : '  median ABOVE THE AIM'}`);
      if (name === 'Ledger Vouchers of Sales, the year') {
        const o = await oldPage.evaluate(timeReport, { name, runs: RUNS });
        console.log(`  ${'  the same, page as at ' + OLD}`.padEnd(40) + ` median ${o.median.toFixed(0).padStart(5)} ms, best ${o.best.toFixed(0).padStart(5)} ms`);
      }
    }
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
