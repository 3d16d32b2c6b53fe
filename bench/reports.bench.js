// Sale, Profit and Item-wise drawn in headless Chromium over 30,000 held bills
// of 8 lines (a year of them, 2,500 in this month), with 300 credit notes and
// 40 deleted numbers: the draw from Reports.draw to style and layout done, on
// "All" and on "This month". Prints the median and best of several runs
// against the aims; no pass or fail.
'use strict';
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { shelf5000 } = require('./lib/typing');
const { oldFile } = require('../tests/lib/old-code');

const RUNS = { all: 3, month: 9 };
const AIMS = { all: 1000, month: 100 };
const ROUTES = [['r-sale', 'Sale'], ['r-profit', 'Profit'], ['r-item', 'Item-wise']];

// Runs inside the page: a year of bills, 2,500 in each calendar month up to
// today, made from the shelf with a fixed seed so every run draws the same.
function makeBook({ meds }) {
  let seed = 29;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const now = new Date();
  const bills = [];
  for (let i = 0; i < 30000; i++) {
    const back = i % 12;
    const first = new Date(now.getFullYear(), now.getMonth() - back, 1);
    const days = back === 0 ? now.getDate() : 28;
    const at = new Date(first.getFullYear(), first.getMonth(), 1 + Math.floor(rnd() * days), 9 + Math.floor(rnd() * 12), Math.floor(rnd() * 60));
    const items = [];
    let total = 0;
    for (let k = 0; k < 8; k++) {
      const m = meds[Math.floor(rnd() * 2000)];
      const qty = 1 + Math.floor(rnd() * 3);
      // One line in twenty billed from the national list: no cost known.
      const cost = rnd() < 0.05 ? 0 : m.purchasePrice;
      items.push({ productId: m._id, productName: m.name, qty, price: m.mrp, total: m.mrp * qty, costPrice: cost, unit: 'Strip',
        batchNumber: m.extra.batches[0].batchNo, expiryDate: '08/29', gstType: 'include', gstRate: '12%' });
      total += m.mrp * qty;
    }
    const discount = i % 10 === 0 ? Math.round(total * 0.05) : 0;
    const grand = total - discount;
    const iso = at.toISOString();
    bills.push({ _id: 'bill' + i, invoiceId: 'INV-' + String(i + 1).padStart(5, '0'), clientRef: 'ref' + i, date: iso, createdAt: iso, updatedAt: iso,
      app: 'pharmacy', paymentMethod: i % 3 ? 'cash' : 'upi', customerName: i % 4 ? 'Customer ' + (i % 700) : '', items,
      subtotal: +(grand / 1.12).toFixed(2), gst: +(grand - grand / 1.12).toFixed(2), discount, grandTotal: grand,
      charges: i % 50 === 0 ? [{ name: 'Delivery', amount: 30 }] : [] });
  }
  const notes = bills.filter((_, i) => i % 100 === 7).map((b, i) => ({
    _id: 'cn' + i, creditNoteId: 'CN-' + (i + 1), date: b.date, customerName: b.customerName, originalInvoiceId: b.invoiceId,
    items: b.items.slice(0, 2).map((it) => ({ productName: it.productName, qty: 1, price: it.price, total: it.price, gstType: 'include', gstRate: '12%' })),
  }));
  const gone = bills.filter((_, i) => i % 750 === 3).map((b) => ({ number: b.invoiceId + 'X', kind: 'invoice', date: b.date, party: 'Walk-in', amount: 120, deletedAt: b.date }));
  window.__book = { bills, notes, gone };
  return bills.length;
}

// Runs inside the page: the book handed to a report object the way the page
// holds it (the kept-copy read answers the bills; the notes and numbers are
// read once), then each report drawn several times on each range.
async function timeDraws({ which, runs, routes, meds }) {
  const R = which === 'old' ? ReportsOld : Reports;
  const { bills, notes, gone } = window.__book;
  const read = Shelf.read, allPages = API.allPages, request = API.request;
  Shelf.read = async () => ({ rows: bills, stale: false, warm: false, at: Date.now() });
  API.allPages = async (p, ...rest) => (p === '/credit-notes' ? notes : allPages(p, ...rest));
  API.request = async (p, ...rest) => (p === '/invoices/cancelled' ? { cancelled: gone } : request(p, ...rest));
  const out = {};
  try {
    R.forget();
    await R.load();
    await R.creditNotes();
    await R.cancelledNumbers(true);
    R.setMedicines(meds);
    for (const [range, n] of Object.entries(runs)) {
      localStorage.setItem('ph_report_range', range);
      for (const route of routes) {
        show(route);
        const pane = document.getElementById('view-' + route);
        await R.draw(pane, route);   // the first, unmeasured: the pane opened once
        const times = [];
        for (let i = 0; i < n; i++) {
          const t0 = performance.now();
          await R.draw(pane, route);
          document.body.getBoundingClientRect();   // style and layout done: ready to paint
          times.push(performance.now() - t0);
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        }
        times.sort((a, b) => a - b);
        // What the report shows, to set old beside new: the tiles, the sub-title and every table row as Copy gives it.
        const shown = [...pane.querySelectorAll('.kpi b, .sub')].map((b) => b.textContent).join(' | ') + '\n' + R.tablesText(pane);
        let hash = 2166136261;
        for (let i = 0; i < shown.length; i++) hash = Math.imul(hash ^ shown.charCodeAt(i), 16777619) >>> 0;
        out[range + ' ' + route] = { median: times[Math.floor(times.length / 2)], best: times[0],
          rows: R.tablesText(pane).split('\n').length - 1, shown: shown.length + ':' + hash };
      }
    }
  } finally {
    Shelf.read = read; API.allPages = allPages; API.request = request;
    R.forget();
  }
  return out;
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900029' });
    const meds = shelf5000();
    await page.addScriptTag({ path: oldFile('bench/lib/reports-old.js') });
    const count = await page.evaluate(makeBook, { meds });
    const routes = ROUTES.map((r) => r[0]);
    const figures = {};
    for (const which of ['old', 'new']) figures[which] = await page.evaluate(timeDraws, { which, runs: RUNS, routes, meds });
    console.log(`${count.toLocaleString('en-IN')} held bills of 8 lines, 300 credit notes, 40 deleted numbers; `
      + 'Reports.draw to style and layout done, median and best of the runs; old is the report object before the long tables drew only the rows in view');
    for (const [range, words] of [['all', '"All"'], ['month', '"This month"']]) {
      for (const [route, name] of ROUTES) {
        const key = range + ' ' + route;
        const o = figures.old[key], n = figures.new[key];
        const same = o.shown === n.shown ? 'the same tiles and rows' : 'WHAT IS SHOWN DIFFERS';
        console.log(`${name}, ${words}, ${n.rows} rows: new median ${n.median.toFixed(0)} ms, best ${n.best.toFixed(0)} ms of ${RUNS[range]}`
          + ` (aim under ${AIMS[range]} ms)${n.median < AIMS[range] ? '' : '  median ABOVE THE AIM'}`
          + `; old median ${o.median.toFixed(0)} ms, best ${o.best.toFixed(0)} ms [${same}]`);
      }
    }
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
