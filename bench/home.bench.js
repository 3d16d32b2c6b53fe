// The home page's figures, the Day book over a month and the H1 register over
// every bill, drawn in headless Chromium over a held cache of a year's 30,000
// bills of 8 lines (one line in ten a Schedule H1 medicine) and a shelf of
// 5,000 medicines. Each is timed from its draw call to style and layout done;
// prints the median and best of several runs against the aims; no pass or fail.
// The H1 register is timed beside the report object as it was before it was
// made fast (bench/lib/reports-h1-old.js as it was at the commit old-code.js names), in the same page and run: "old".
'use strict';
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { shelf5000 } = require('./lib/typing');
const { oldFile } = require('../tests/lib/old-code');

const RUNS = 7;
const AIMS = { home: 200, day: 400, h1: 300 };

// Runs inside the page: a year of bills, 2,500 in each calendar month up to today.
function makeBook({ meds }) {
  let seed = 31;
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
      items.push({ productId: m._id, productName: m.name, qty, price: m.mrp, total: m.mrp * qty, costPrice: rnd() < 0.05 ? 0 : m.purchasePrice,
        unit: 'Strip', batchNumber: m.extra.batches[0].batchNo, expiryDate: '08/29', gstType: 'include', gstRate: '12%', schedule: k === 0 && i % 10 < 8 ? 'H1' : '' });
      total += m.mrp * qty;
    }
    const iso = at.toISOString();
    bills.push({ _id: 'bill' + i, invoiceId: 'INV-' + String(i + 1).padStart(5, '0'), clientRef: 'ref' + i, date: iso, createdAt: iso, updatedAt: iso,
      app: 'pharmacy', paymentMethod: i % 7 === 0 ? 'credit' : i % 3 ? 'cash' : 'upi', customerName: i % 4 ? 'Customer ' + (i % 700) : '',
      customerAddress: i % 4 ? 'Lane ' + (i % 90) : '', doctorName: i % 5 ? 'Dr Rao ' + (i % 40) : '', items,
      subtotal: +(total / 1.12).toFixed(2), gst: +(total - total / 1.12).toFixed(2), discount: 0, grandTotal: total,
      creditPayments: i % 7 === 0 ? [{ amount: total / 2, method: 'cash', at: new Date(at.getTime() + 3 * 86400000).toISOString() }] : [] });
  }
  window.__book = bills;
  return bills.length;
}

// Runs inside the page: the book held as the page holds it, then each screen drawn several times.
async function timeDraws({ runs, meds }) {
  const bills = window.__book;
  const read = Shelf.read;
  Shelf.read = async () => ({ rows: bills, stale: false, warm: false, at: Date.now() });
  const yieldNow = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  const out = {};
  // What a report shows, to set old beside new: the tiles, the sub-title and every table row as Copy gives it.
  const shown = (R, pane) => {
    const s = [...pane.querySelectorAll('.kpi b, .sub')].map((b) => b.textContent).join(' | ') + '\n' + R.tablesText(pane);
    let hash = 2166136261;
    for (let i = 0; i < s.length; i++) hash = Math.imul(hash ^ s.charCodeAt(i), 16777619) >>> 0;
    return s.length + ':' + hash;
  };
  const timed = async (name, once) => {
    await once();   // the first, unmeasured
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await once();
      document.body.getBoundingClientRect();
      times.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    times.sort((a, b) => a - b);
    out[name] = { median: times[Math.floor(times.length / 2)], best: times[0] };
  };
  try {
    Reports.forget();
    await Reports.load();
    await Reports.creditNotes();
    Reports.setMedicines(meds);
    const home = document.getElementById('view-home');
    show('home');
    await timed('home', async () => {
      Home.draw(home, meds, {});
      // Drawn at once from the empty record; the figures land a turn later.
      const until = performance.now() + 10000;
      while (!home.querySelector('.hm-fig.big b:not(.dim)')) {
        if (performance.now() > until) throw new Error('the home figures never landed');
        await yieldNow();
      }
    });
    out.home.today = home.querySelector('.hm-fig.big b').textContent;
    localStorage.setItem('ph_report_range', 'month');
    show('r-day');
    const day = document.getElementById('view-r-day');
    await timed('day', () => Reports.draw(day, 'r-day'));
    out.day.rows = Reports.tablesText(day).split('\n').length - 1;
    localStorage.setItem('ph_report_range', 'all');
    localStorage.setItem('ph_h1_scope', 'h1');
    show('r-h1');
    const h1 = document.getElementById('view-r-h1');
    const old = ReportsH1Old;
    old.forget();
    await old.load();
    await old.creditNotes();
    old.setMedicines(meds);
    await timed('h1old', () => old.draw(h1, 'r-h1'));
    out.h1old.shown = shown(old, h1);
    old.forget();
    await timed('h1', () => Reports.draw(h1, 'r-h1'));
    out.h1.rows = Reports.tablesText(h1).split('\n').length - 1;
    out.h1.shown = shown(Reports, h1);
  } finally {
    Shelf.read = read;
    Reports.forget();
    ReportsH1Old.forget();
  }
  return out;
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900031' });
    if (process.env.BENCH_DEBUG) { page.on('console', (m) => console.log('page:', m.text())); page.on('crash', () => console.log('page crashed')); }
    const meds = shelf5000();
    await page.addScriptTag({ path: oldFile('bench/lib/reports-h1-old.js') });
    const count = await page.evaluate(makeBook, { meds });
    const f = await page.evaluate(timeDraws, { runs: RUNS, meds });
    console.log(`${count.toLocaleString('en-IN')} held bills of 8 lines, 5,000 medicines; draw to style and layout done, median and best of ${RUNS} runs`);
    const line = (name, words, extra, after = '') => console.log(`${words}${extra}: median ${f[name].median.toFixed(0)} ms, best ${f[name].best.toFixed(0)} ms`
      + ` (aim under ${AIMS[name]} ms)${f[name].median < AIMS[name] ? '' : '  median ABOVE THE AIM'}${after}`);
    line('home', 'Home figures', ` (today ${f.home.today})`);
    line('day', 'Day book, this month', `, ${f.day.rows} entries`);
    line('h1', 'H1 register, every bill', `, ${f.h1.rows} entries`, `; old median ${f.h1old.median.toFixed(0)} ms, best ${f.h1old.best.toFixed(0)} ms`
      + ` [${f.h1old.shown === f.h1.shown ? 'the same tiles and rows' : 'WHAT IS SHOWN DIFFERS'}]`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
