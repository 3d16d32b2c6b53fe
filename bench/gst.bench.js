// The GST return over a year in headless Chromium: 30,000 held bills of 6
// lines (some to registered firms, some across the state line) and 600 credit
// notes. Times GSTR-1, GSTR-3B and table 12 built, and the GST summary drawn
// from Reports.draw to style and layout done, on "All". Prints the median and
// best of several runs against the aim; no pass or fail.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');

const RUNS = 5;
const AIM = 2000;

// Runs inside the page: a year of bills up to today with a fixed seed.
function makeYear() {
  let seed = 31;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const buyers = ['27AAACM1234K1ZN', '24AAACS9999Q1Z7', '29AABCT1332L1ZA'];
  const rates = [5, 12, 12, 18];
  const now = new Date();
  const bills = [];
  for (let i = 0; i < 30000; i++) {
    const back = i % 12;
    const at = new Date(now.getFullYear(), now.getMonth() - back, 1 + Math.floor(rnd() * (back === 0 ? now.getDate() : 28)), 9 + Math.floor(rnd() * 12));
    const items = [];
    let total = 0;
    for (let k = 0; k < 6; k++) {
      const price = 20 + Math.floor(rnd() * 400);
      const qty = 1 + Math.floor(rnd() * 3);
      items.push({ productName: 'Medicine ' + Math.floor(rnd() * 3000), qty, price, total: price * qty, unit: 'Strip', gstType: 'include',
        gstRate: rates[Math.floor(rnd() * 4)], hsnCode: rnd() < 0.97 ? '3004' + String(1000 + Math.floor(rnd() * 40)) : '' });
      total += price * qty;
    }
    const grand = total - (i % 10 === 0 ? Math.round(total * 0.05) : 0);
    const iso = at.toISOString();
    bills.push({ _id: 'bill' + i, invoiceId: 'INV-' + String(i + 1).padStart(5, '0'), date: iso, createdAt: iso, updatedAt: iso, paymentMethod: 'cash',
      items, subtotal: +(grand / 1.12).toFixed(2), gst: +(grand - grand / 1.12).toFixed(2), grandTotal: grand,
      customerGstin: i % 15 === 0 ? buyers[i % 3] : '', customerState: i % 23 === 0 ? 'Karnataka' : '' });
  }
  const notes = bills.filter((_, i) => i % 50 === 7).map((b, i) => ({ _id: 'cn' + i, creditNoteId: 'CN-' + (i + 1), date: b.date,
    originalInvoiceId: b.invoiceId, items: b.items.slice(0, 2).map((it) => Object.assign({}, it)) }));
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
    const made = await page.evaluate(makeYear);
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
