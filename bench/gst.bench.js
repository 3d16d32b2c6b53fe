// The GST return over a year in headless Chromium: 30,000 held bills of 6
// lines (some to registered firms, some across the state line) and 600 credit
// notes. Times GSTR-1, GSTR-3B and table 12 built, and the GST summary drawn
// from Reports.draw to style and layout done, on "All". Prints the median and
// best of several runs against the aim; no pass or fail.
'use strict';
const { yearBills } = require('./lib/year-bills');
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');

const RUNS = 5;
const AIM = 2000;

// Runs inside the page: a year of bills up to today with a fixed seed.
function makeYear(make) {
  const { bills, notes } = make({ count: 30000, seed: 31, varied: false });
  window.__year = { bills, notes };
  return { bills: bills.length, notes: notes.length };
}

async function timeAll({ runs }) {
  const { bills, notes } = window.__year;
  const shop = { gstin: '27AAPFU0939F1ZV' };
  const med = (times) => { times.sort((a, b) => a - b); return { median: times[Math.floor(times.length / 2)], best: times[0] }; };
  const time = (fn) => { const out = []; for (let i = 0; i < runs; i++) { const t0 = performance.now(); fn(); out.push(performance.now() - t0); } return med(out); };
  const asNotes = Gstr.asNotes(notes, bills);
  const figures = {
    'GSTR-1': time(() => Gstr.gstr1(bills, shop, asNotes, [], '')),
    'GSTR-3B': time(() => Gstr.gstr3b(bills, shop, asNotes, '')),
    'Table 12': time(() => Gstr.hsnSplit(bills, Gstr.homeState(shop), asNotes)),
  };
  const read = Shelf.read, allPages = API.allPages, request = API.request;
  Shelf.read = async () => ({ rows: bills, stale: false, warm: false, at: Date.now() });
  API.allPages = async (p, ...rest) => (p === '/credit-notes' ? notes : allPages(p, ...rest));
  API.request = async (p, ...rest) => (p === '/invoices/cancelled' ? { cancelled: [] } : request(p, ...rest));
  try {
    Settings.set('gstin', shop.gstin);
    Settings.set('gstScheme', 'regular');
    localStorage.setItem('ph_report_range', 'all');
    Reports.forget();
    await Reports.load();
    await Reports.creditNotes();
    show('r-gst');
    const pane = document.getElementById('view-r-gst');
    await Reports.draw(pane, 'r-gst');   // the first, unmeasured
    const out = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await Reports.draw(pane, 'r-gst');
      document.body.getBoundingClientRect();
      out.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    figures['GST summary drawn'] = med(out);
    figures.files = pane.querySelectorAll('[data-gst-file]').length;
  } finally {
    Shelf.read = read; API.allPages = allPages; API.request = request;
    Reports.forget();
  }
  return figures;
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900032' });
    const made = await page.evaluate(`(${makeYear})(${yearBills})`);
    const f = await page.evaluate(timeAll, { runs: RUNS });
    console.log(`${made.bills.toLocaleString('en-IN')} held bills of 6 lines over a year, ${made.notes} credit notes; median and best of ${RUNS} runs`);
    for (const k of ['GSTR-1', 'GSTR-3B', 'Table 12', 'GST summary drawn']) {
      console.log(`${k}: median ${f[k].median.toFixed(0)} ms, best ${f[k].best.toFixed(0)} ms (aim under ${AIM} ms)${f[k].median < AIM ? '' : '  median ABOVE THE AIM'}`);
    }
    if (f.files !== 6) console.log(`the summary drew ${f.files} file buttons, not 6`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
