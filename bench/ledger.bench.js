// The Ledgers master drawn in headless Chromium over a year of 30,000 bills
// (700 named customers), 600 credit notes, 1,200 purchases, 600 expenses and
// 400 vouchers: from Ledger.draw to every card's figure worked out and style
// and layout done. The ten books are answered from memory, so the figure is
// the screen's own work. Prints the first draw and the median and best of
// the rest against the aim; no pass or fail.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');

const RUNS = 7;
const AIM = 2000;

// Runs inside the page: the books, made with a fixed seed so every run draws the same.
function makeBooks() {
  let seed = 41;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const now = new Date();
  const dayIn = (i) => {
    const back = i % 12;
    const first = new Date(now.getFullYear(), now.getMonth() - back, 1);
    const days = back === 0 ? now.getDate() : 28;
    return new Date(first.getFullYear(), first.getMonth(), 1 + Math.floor(rnd() * days), 9 + Math.floor(rnd() * 12), Math.floor(rnd() * 60)).toISOString();
  };
  const ways = ['cash', 'upi', 'card', 'credit', 'split'];
  const invoices = [];
  for (let i = 0; i < 30000; i++) {
    const grand = 50 + Math.round(rnd() * 2000);
    const way = ways[i % 5];
    const at = dayIn(i);
    const b = { _id: 'b' + i, invoiceId: 'INV-' + (i + 1), date: at, createdAt: at, grandTotal: grand, gst: +(grand - grand / 1.12).toFixed(2),
      paymentMethod: way, customerName: i % 4 ? 'Customer ' + (i % 700) : 'Walk-in' };
    if (way === 'split') b.splitPayments = [{ method: 'cash', amount: grand / 2 }, { method: 'upi', amount: grand / 2 }];
    if (way === 'credit' && i % 2) b.creditPayments = [{ amount: grand, method: 'cash', at: dayIn(i + 1) }];
    invoices.push(b);
  }
  const creditNotes = [];
  for (let i = 0; i < 600; i++) {
    const b = invoices[i * 50 + 1];
    creditNotes.push({ _id: 'cn' + i, creditNoteId: 'CN-' + (i + 1), customerName: b.customerName, date: b.date.slice(0, 10),
      totalRefund: 40, refundMethod: i % 2 ? 'cash' : 'credit' });
  }
  const purchases = [];
  for (let i = 0; i < 1200; i++) {
    const at = dayIn(i);
    purchases.push({ _id: 'p' + i, supplierName: 'Distributor ' + (i % 40), billNo: 'D-' + i, billDate: at, grandTotal: 5000, gst: 535,
      paidAmount: i % 3 ? 5000 : 0, paymentMethod: i % 3 ? 'bank' : 'credit' });
  }
  const heads = Expense.CATEGORIES;
  const expenses = [];
  for (let i = 0; i < 600; i++) {
    expenses.push({ _id: 'e' + i, title: 'Spend ' + i, category: heads[i % heads.length], amount: 500, date: dayIn(i).slice(0, 10),
      paymentMethod: i % 2 ? 'cash' : 'bank', gst: i % 4 === 0, gstAmount: i % 4 === 0 ? 76 : 0 });
  }
  const payments = [];
  for (let i = 0; i < 400; i++) {
    const given = i % 2 === 0;
    payments.push({ _id: 'v' + i, partyName: given ? 'Distributor ' + (i % 40) : 'Customer ' + (i % 700), partyKind: given ? 'vendor' : 'customer',
      direction: given ? 'given' : 'received', date: dayIn(i).slice(0, 10), amount: 1000, unallocated: given ? 200 : 0, method: 'cash' });
  }
  const vendors = [];
  for (let i = 0; i < 40; i++) vendors.push({ _id: 'ven' + i, name: 'Distributor ' + i, type: 'supplier' });
  window.__books = { invoices, purchases, expenses, capital: [], vendors, payments, creditNotes,
    accounts: [{ _id: 'a1', kind: 'cash' }, { _id: 'a2', kind: 'bank' }], transfers: [], khata: [] };
  return invoices.length;
}

async function timeDraws({ runs }) {
  const k = window.__books;
  const saved = { invoices: API.invoices, allPages: API.allPages, request: API.request, last: Shelf.last, keep: Shelf.keep };
  const lists = { '/purchases': k.purchases, '/expenses': k.expenses, '/vendors': k.vendors, '/payments': k.payments, '/credit-notes': k.creditNotes };
  const one = { '/accounting/capital': { entries: k.capital }, '/accounts': { accounts: k.accounts }, '/accounts/transfers': { transfers: k.transfers }, '/khata': k.khata };
  API.invoices = async () => k.invoices;
  API.allPages = async (p) => lists[p] || [];
  API.request = async (p) => one[p];
  Shelf.last = async () => null;
  Shelf.keep = () => {};
  const times = [];
  try {
    show('ledger');
    const pane = document.getElementById('view-ledger');
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await Ledger.draw(pane);
      document.body.getBoundingClientRect();
      times.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return { times, cards: pane.querySelectorAll('[data-id]').length };
  } finally {
    Object.assign(API, { invoices: saved.invoices, allPages: saved.allPages, request: saved.request });
    Object.assign(Shelf, { last: saved.last, keep: saved.keep });
  }
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900041' });
    const count = await page.evaluate(makeBooks);
    const { times, cards } = await page.evaluate(timeDraws, { runs: RUNS });
    const first = times[0];
    const rest = times.slice(1).sort((a, b) => a - b);
    console.log(`Ledgers master over ${count.toLocaleString('en-IN')} bills, 600 credit notes, 1,200 purchases, 600 expenses, 400 vouchers; ${cards} cards drawn`);
    console.log(`first draw ${first.toFixed(0)} ms; median ${rest[Math.floor(rest.length / 2)].toFixed(0)} ms, best ${rest[0].toFixed(0)} ms of ${rest.length} (aim under ${AIM} ms)`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
