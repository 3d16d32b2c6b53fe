// Ledgers worked out from the documents themselves: nothing is stored, so a
// closing figure is always the sum of its own evidence. The ten lists are
// read together and kept as one snapshot, so a ledger is never built from
// yesterday's bills and today's payments.
const Ledger = (() => {
  const GROUPS = Object.freeze([
    { group: 'party-supplier', heading: 'Suppliers' },
    { group: 'party-customer', heading: 'Customers' },
    { group: 'expense', heading: 'Expense heads' },
    { group: 'money', heading: 'Cash & bank' },
    { group: 'trading', heading: 'Sales & purchases' },
    { group: 'tax', heading: 'GST' },
    { group: 'owner', heading: 'Owner' },
  ]);
  const EXPENSE_HEADS = Expense.CATEGORIES;
  const MONEY_HEADS = Object.freeze([['cash', 'Cash'], ['bank', 'Bank'], ['upi', 'UPI'], ['card', 'Card'], ['cheque', 'Cheque'],
    ['bank transfer', 'Bank transfer']]);
  const BOOKS = Object.freeze(['invoices', 'purchases', 'expenses', 'capital', 'vendors', 'payments', 'creditNotes', 'accounts',
    'transfers', 'khata']);
  const CAP = 24;
  const SNAPSHOT = 'ledger_books';
  const SMALL = 0.004;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const trim = (v) => text(v).trim();
  const num = (v) => Money.num(v);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const money = (v) => Money.money(v);
  const given = (v) => v !== undefined && v !== null && v !== '';
  const either = (a, b) => (given(a) ? num(a) : num(b));
  const way = (m) => (trim(m) ? trim(m).toLowerCase() : 'cash');
  const upper = (m) => trim(m).toUpperCase();

  // ---- The books ----

  const listOf = (v) => (Array.isArray(v) ? v : isObj(v) && Array.isArray(v.entries) ? v.entries : []);
  // Whatever came back, from the server or an older kept copy: exactly ten lists.
  function books(raw) {
    const r = isObj(raw) ? raw : {};
    const out = {};
    for (const k of BOOKS) out[k] = listOf(r[k]).filter(isObj);
    return out;
  }

  // A document's day on this computer's calendar, worked out once per document.
  const days = new WeakMap();
  function dayOf(doc, ...values) {
    let d = days.get(doc);
    if (d === undefined) {
      const v = values.find((x) => given(x));
      d = given(v) ? Dates.localDay(v) : '';
      days.set(doc, d);
    }
    return d;
  }
  const billDay = (b) => dayOf(b, b.date, b.createdAt);
  const buyDay = (p) => dayOf(p, p.billDate, p.date, p.createdAt);
  const plainDay = (x) => dayOf(x, x.date);
  const momentDay = (v) => (given(v) ? Dates.localDay(v) : '');

  const billNo = (b) => trim(given(b.invoiceId) ? b.invoiceId : b.invoiceNo);
  const customerOf = (b) => trim(isObj(b.customer) ? b.customer.name : typeof b.customer === 'string' ? b.customer : b.customerName);
  const supplierOf = (p) => trim(p.supplierName || p.vendorName);
  const walkIn = (name) => /^walk/i.test(name);
  const billTax = (b) => num(given(b.gst) ? b.gst : given(b.gstAmount) ? b.gstAmount : given(b.totalTax) ? b.totalTax : b.taxTotal);
  const buyTax = (p) => Money.purchaseGst(p) || num(given(p.gstAmount) ? p.gstAmount : p.taxTotal);
  const byDebitNote = (p) => (Array.isArray(p.payments) ? p.payments : []).filter((x) => isObj(x) && way(x.method) === 'debit_note')
    .reduce((s, x) => s + num(x.amount), 0);
  const mirrorsBill = (e) => given(e.invoiceId) && trim(e.invoiceId) !== ''
    || /^(gst )?invoice #/i.test(trim(e.description)) || /^payment correction on bill/i.test(trim(e.description));

  // Who each document belongs to, worked out once per snapshot: the master
  // asks the same lists for dozens of cards.
  const indexes = new WeakMap();
  function indexOf(b) {
    let ix = indexes.get(b);
    if (ix) return ix;
    const group = (rows, keyOf) => {
      const m = new Map();
      for (const r of rows) {
        const k = keyOf(r);
        if (!m.has(k)) m.set(k, []);
        m.get(k).push(r);
      }
      return m;
    };
    // What payment vouchers set against each purchase: it is already inside the purchase's paid figure.
    const allocated = new Map();
    for (const v of b.payments) {
      if (v.direction === 'received' || !Array.isArray(v.allocations)) continue;
      for (const a of v.allocations) {
        if (!isObj(a) || (a.kind && a.kind !== 'purchase') || !trim(a.bill)) continue;
        allocated.set(trim(a.bill), (allocated.get(trim(a.bill)) || 0) + num(a.amount));
      }
    }
    ix = {
      bills: group(b.invoices, customerOf),
      buys: group(b.purchases, supplierOf),
      notes: group(b.creditNotes, (n) => trim(n.customerName)),
      khata: group(b.khata, (e) => trim(e.customerName)),
      vouchers: group(b.payments, (v) => trim(v.partyName)),
      spentWith: group(b.expenses, (e) => trim(e.vendorName)),
      allocated,
      kindOf: new Map(b.accounts.map((a) => [trim(a._id), ({ cash: 'cash', bank: 'bank', wallet: 'upi' })[a.kind] || ''])),
    };
    indexes.set(b, ix);
    return ix;
  }

  // ---- The master ----

  function accounts(b) {
    const out = [];
    const seen = new Set();
    const add = (group, id, name) => {
      const k = group + '\u0000' + id;
      if (!id || seen.has(k)) return;
      seen.add(k);
      out.push({ group, id, name });
    };
    for (const c of b.vendors) {
      const name = trim(c.name);
      add(c.type === 'customer' ? 'party-customer' : 'party-supplier', name || trim(c._id), name || '(unnamed)');
    }
    for (const p of b.purchases) add('party-supplier', supplierOf(p), supplierOf(p));
    for (const bill of b.invoices) { const n = customerOf(bill); if (!walkIn(n)) add('party-customer', n, n); }
    for (const e of b.khata) { const n = trim(e.customerName); if (!walkIn(n)) add('party-customer', n, n); }
    for (const h of EXPENSE_HEADS) add('expense', h, h);
    for (const [id, name] of MONEY_HEADS) add('money', id, name);
    add('trading', 'sales', 'Sales');
    add('trading', 'purchases', 'Purchases');
    add('tax', 'gst-out', 'GST collected (on sales)');
    add('tax', 'gst-in', 'GST paid (on purchases & expenses)');
    add('owner', 'capital', 'Capital brought in');
    add('owner', 'drawings', 'Drawings taken out');
    add('owner', 'loan', 'Loan');
    return out;
  }

  // ---- One account's ledger ----

  const NOTES = {
    customer: 'A positive closing figure is what this customer owes you; a negative one is money you hold for them — an advance, or a return set to their account. A receipt is counted once, whole; a return set to their account comes off what they owe.',
    supplier: 'A negative closing figure is what you still owe this supplier. A payment set against a bill shows on that bill; an advance is a line of its own.',
    expense: 'Everything spent under this head, in the period shown.',
    money: 'Money that moved through this account, including payment vouchers. Opening balances live on the Cash & bank screen.',
    sales: 'Every bill raised, at what it was billed for.',
    purchases: 'Every delivery taken in, at what it was billed at.',
    'gst-out': 'GST charged on your bills — what you owe the government.',
    'gst-in': 'GST you paid on purchases and expenses — what you can claim back.',
    drawings: 'Money the owner took out of the business.',
    capital: 'Money the owner put into the business.',
    loan: 'Money borrowed for the business.',
  };
  const withNo = (words, no) => words + (trim(no) ? ' · ' + trim(no) : '');

  function customerRows(b, id, row, inside) {
    const ix = indexOf(b);
    for (const bill of ix.bills.get(id) || []) {
      const no = billNo(bill);
      if (inside(billDay(bill))) {
        const took = Money.payParts(bill).reduce((s, x) => s + x.amount, 0);
        row(billDay(bill), 'Bill ' + no, either(bill.grandTotal, bill.total), took,
          took > SMALL ? 'Paid at the counter · ' + Money.payWords(bill) : '');
      }
      for (const e of Array.isArray(bill.creditPayments) ? bill.creditPayments : []) {
        if (!isObj(e) || trim(e.voucher) || ['split', 'credit_note'].includes(way(e.method))) continue;
        const day = momentDay(given(e.at) ? e.at : bill.date);
        if (inside(day) && num(e.amount) > 0) row(day, 'Received — bill ' + no, 0, num(e.amount), upper(e.method));
      }
    }
    for (const v of ix.vouchers.get(id) || []) {
      if (!inside(plainDay(v))) continue;
      if (v.direction === 'received' && v.partyKind !== 'vendor') {
        row(plainDay(v), withNo(trim(v.note) || 'Received', v.voucherNo), 0, num(v.amount), trim(v.reference) ? 'Ref ' + trim(v.reference) : '');
      } else if (v.direction === 'given' && v.partyKind !== 'vendor') {
        row(plainDay(v), withNo('Paid back to them', v.voucherNo), num(v.amount), 0, '');
      }
    }
    for (const n of ix.notes.get(id) || []) {
      const refund = num(n.totalRefund);
      if (!inside(plainDay(n)) || !(refund > 0)) continue;
      const what = 'Return ' + trim(n.creditNoteId);
      const how = way(n.refundMethod);
      if (how === 'credit' || how === 'adjustment') row(plainDay(n), what, 0, refund, 'Set against their account');
      else row(plainDay(n), what, refund, refund, 'Refunded · ' + (upper(n.refundMethod) || 'CASH'));
    }
    for (const e of ix.khata.get(id) || []) {
      if (mirrorsBill(e) || given(e.creditNote) || given(e.overpaidBill) || !(num(e.amount) > 0)) continue;
      const amount = num(e.amount);
      const desc = trim(e.description);
      if (e.type === 'you_will_get') {
        if (inside(plainDay(e))) row(plainDay(e), /^opening balance/i.test(desc) ? 'Opening balance' : withNo('Udhaar', desc), amount, 0, '');
        const owed = given(e.balance) ? num(e.balance) : amount - num(e.paidAmount);
        const paid = Math.max(0, amount - owed);
        const day = momentDay(given(e.updatedAt) ? e.updatedAt : e.date);
        if (paid > SMALL && inside(day)) row(day, 'Received against udhaar', 0, paid, '');
      } else {
        if (inside(plainDay(e))) row(plainDay(e), withNo('Advance from them', desc), 0, amount, '');
        for (const x of Array.isArray(e.payments) ? e.payments : []) {
          if (!isObj(x) || trim(x.bill) || x.money !== true || !given(x.at)) continue;
          const day = momentDay(x.at);
          if (inside(day)) row(day, 'Advance given back', num(x.amount), 0, '');
        }
      }
    }
  }

  function supplierRows(b, id, row, inside) {
    const ix = indexOf(b);
    for (const p of ix.buys.get(id) || []) {
      if (!inside(buyDay(p))) continue;
      const dn = byDebitNote(p);
      row(buyDay(p), 'Bill ' + text(p.billNo || p.orderNo), num(p.paidAmount), either(p.grandTotal, p.total),
        dn > 0 ? money(dn) + ' of it by debit note — goods sent back' : '');
    }
    for (const e of ix.spentWith.get(id) || []) if (inside(plainDay(e))) row(plainDay(e), trim(e.title) || 'Expense', num(e.amount), 0, '');
    for (const v of ix.vouchers.get(id) || []) {
      if (v.direction !== 'given' || !inside(plainDay(v)) || !(num(v.unallocated) > 0)) continue;
      row(plainDay(v), (trim(v.note) || 'Paid') + ' (advance)', num(v.unallocated), 0, trim(v.reference) ? 'Ref ' + trim(v.reference) : '');
    }
  }

  function moneyRows(b, id, row, inside) {
    const ix = indexOf(b);
    for (const bill of b.invoices) {
      const no = billNo(bill);
      if (inside(billDay(bill))) {
        for (const x of Money.payParts(bill)) if (x.amount > 0 && way(x.method) === id) row(billDay(bill), 'Received — bill ' + no, x.amount, 0, '');
      }
      for (const e of Array.isArray(bill.creditPayments) ? bill.creditPayments : []) {
        if (!isObj(e) || !given(e.at) || trim(e.voucher) || way(e.method) !== id || !(num(e.amount) > 0)) continue;
        const day = momentDay(e.at);
        if (inside(day)) row(day, 'Collected — bill ' + no, num(e.amount), 0, '');
      }
    }
    for (const p of b.purchases) {
      // Each payment leg left the way it was paid, on the day it was paid.
      const legs = (Array.isArray(p.payments) ? p.payments : []).filter((x) => isObj(x) && !['debit_note', 'credit'].includes(way(x.method)));
      if (legs.length) {
        for (const x of legs) {
          const day = momentDay(given(x.date) ? x.date : x.at) || buyDay(p);
          if (way(x.method) === id && inside(day) && num(x.amount) > 0) row(day, 'Paid — ' + (supplierOf(p) || 'purchase'), 0, num(x.amount), '');
        }
        continue;
      }
      if (!inside(buyDay(p)) || way(p.paymentMethod || p.payMethod) !== id) continue;
      // A debit note took no money from here, and a voucher set against the bill counts below, whole.
      const paid = num(p.paidAmount) - byDebitNote(p) - (ix.allocated.get(trim(p._id)) || 0);
      if (paid > SMALL) row(buyDay(p), 'Paid — ' + (supplierOf(p) || 'purchase'), 0, paid, '');
    }
    for (const e of b.expenses) {
      if (trim(e.transferRef) || !inside(plainDay(e)) || way(e.paymentMethod) !== id) continue;
      row(plainDay(e), trim(e.title) || 'Expense', 0, num(e.amount), '');
    }
    for (const n of b.creditNotes) {
      const how = way(n.refundMethod);
      if (!inside(plainDay(n)) || how !== id || !['cash', 'upi', 'card', 'bank'].includes(how) || !(num(n.totalRefund) > 0)) continue;
      row(plainDay(n), 'Refunded — ' + (trim(n.customerName) || 'return') + ' ' + trim(n.creditNoteId), 0, num(n.totalRefund), '');
    }
    for (const c of b.capital) {
      if (!trim(c.method) || way(c.method) !== id || !inside(plainDay(c)) || !(num(c.amount) > 0)) continue;
      const what = c.type === 'loan' ? 'Loan taken' : c.type === 'drawings' ? 'Owner took out' : 'Owner put in';
      if (c.type === 'drawings') row(plainDay(c), what, 0, num(c.amount), trim(c.note));
      else row(plainDay(c), what, num(c.amount), 0, trim(c.note));
    }
    for (const t of b.transfers) {
      if (!inside(plainDay(t)) || !(num(t.amount) > 0)) continue;
      const extra = trim(t.reference) || trim(t.note);
      if (ix.kindOf.get(trim(t.from)) === id) row(plainDay(t), 'Moved to ' + (trim(t.toName) || 'another account'), 0, num(t.amount), extra);
      if (ix.kindOf.get(trim(t.to)) === id) row(plainDay(t), 'Moved from ' + (trim(t.fromName) || 'another account'), num(t.amount), 0, extra);
    }
    for (const v of b.payments) {
      if (!inside(plainDay(v)) || way(v.method) !== id || !(num(v.amount) > 0)) continue;
      const inward = v.direction === 'received';
      row(plainDay(v), (inward ? 'Received — ' : 'Paid — ') + trim(v.partyName), inward ? num(v.amount) : 0, inward ? 0 : num(v.amount), '');
    }
  }

  // The account's rows (dayless ones dropped, the rest in date order), its two headings and its note.
  function entries(b, account, range = {}) {
    const from = text(range.from), to = text(range.to);
    const inside = (day) => !!day && (!from || day >= from) && (!to || day <= to);
    const rows = [];
    const row = (date, what, debit, credit, extra) => rows.push({ date, what, debit, credit, extra });
    const id = account.id;
    let left = '', right = '', note = '';
    switch (account.group) {
      case 'party-customer':
        left = 'Billed to them'; right = 'Received'; note = NOTES.customer;
        customerRows(b, id, row, inside);
        break;
      case 'party-supplier':
        left = 'Paid to them'; right = 'They billed you'; note = NOTES.supplier;
        supplierRows(b, id, row, inside);
        break;
      case 'expense':
        left = 'Spent'; note = NOTES.expense;
        for (const e of b.expenses) {
          if ((trim(e.category) || 'Other') !== id || !inside(plainDay(e))) continue;
          row(plainDay(e), trim(e.title) || 'Expense', num(e.amount), 0, num(e.gstAmount) > 0 ? 'GST ' + money(e.gstAmount) + ' claimable' : '');
        }
        break;
      case 'money':
        left = 'In'; right = 'Out'; note = NOTES.money;
        moneyRows(b, id, row, inside);
        break;
      case 'trading':
        if (id === 'sales') {
          right = 'Sold'; note = NOTES.sales;
          for (const bill of b.invoices) {
            if (inside(billDay(bill)) && !Money.isOpening(bill)) row(billDay(bill), (billNo(bill) || 'Bill') + ' — ' + (customerOf(bill) || 'Walk-in'), 0, either(bill.grandTotal, bill.total), '');
          }
        } else {
          left = 'Bought'; note = NOTES.purchases;
          for (const p of b.purchases) {
            if (inside(buyDay(p)) && !Money.isOpening(p)) row(buyDay(p), (trim(p.billNo) || 'Bill') + ' — ' + supplierOf(p), either(p.grandTotal, p.total), 0, '');
          }
        }
        break;
      case 'tax':
        if (id === 'gst-out') {
          right = 'Collected'; note = NOTES['gst-out'];
          for (const bill of b.invoices) if (inside(billDay(bill)) && billTax(bill) > 0) row(billDay(bill), 'Bill ' + billNo(bill), 0, billTax(bill), '');
        } else {
          left = 'Paid'; note = NOTES['gst-in'];
          for (const p of b.purchases) if (inside(buyDay(p)) && !Money.isOpening(p) && buyTax(p) > 0) row(buyDay(p), 'Purchase ' + trim(p.billNo), buyTax(p), 0, '');
          for (const e of b.expenses) {
            if (e.gst && inside(plainDay(e)) && num(e.gstAmount) > 0) {
              row(plainDay(e), (trim(e.title) || 'Expense') + ' (' + (trim(e.category) || 'Other') + ')', num(e.gstAmount), 0, '');
            }
          }
        }
        break;
      case 'owner': {
        const out = id === 'drawings';
        if (out) left = 'Taken out'; else right = 'Brought in';
        note = NOTES[id] || '';
        for (const c of b.capital) {
          if (c.type !== id || !inside(plainDay(c))) continue;
          row(plainDay(c), trim(c.note) || account.name, out ? num(c.amount) : 0, out ? 0 : num(c.amount), '');
        }
        break;
      }
      default: break;
    }
    // Rows of one day keep the order they were made in (the sort is stable).
    const kept = rows.filter((r) => r.date).sort((a, z) => (a.date < z.date ? -1 : a.date > z.date ? 1 : 0));
    return { rows: kept, left, right, note };
  }

  function withBalance(rows) {
    let run = 0;
    return rows.map((r) => { run += r.debit - r.credit; return Object.assign({}, r, { balance: Money.round2(run) }); });
  }
  const sums = (rows) => rows.reduce((s, r) => ({ left: s.left + r.debit, right: s.right + r.credit }), { left: 0, right: 0 });

  // ---- The screen ----

  const S = { pane: null, books: null, loading: false, open: null, search: '', from: '', to: '', stale: false, at: 0, wide: new Set(),
    gen: 0, heldFor: null };
  const B = () => (typeof Billing !== 'undefined' ? Billing : null);
  const toast = (msg, bad) => { const b = B(); if (b && b.toast) b.toast(msg, bad); };
  const range = () => ({ from: S.from, to: S.to });

  // Every book the server has, every page of it; a list the server lacks is empty, a dead line fails the lot.
  async function readBooks(mark) {
    const soft = (p) => p.catch((e) => { if (e && (e.offline || e.signInChanged)) throw e; return []; });
    const pages = (path, key) => soft(API.allPages(path, key, 500, Infinity, mark));
    const one = (path, pick) => soft(API.request(path, { signIn: mark }).then(pick));
    const [invoices, purchases, expenses, capital, vendors, payments, creditNotes, accounts, transfers, khata] = await Promise.all([
      soft(API.invoices({ maxPages: Infinity, signIn: mark })),
      pages('/purchases', 'purchases'),
      pages('/expenses', 'expenses'),
      one('/accounting/capital', (a) => (isObj(a) ? (Array.isArray(a.entries) ? a.entries : isObj(a.capital) ? a.capital.entries : a.capital) : [])),
      pages('/vendors', 'vendors'),
      pages('/payments', 'payments'),
      pages('/credit-notes', 'creditNotes'),
      one('/accounts', (a) => (isObj(a) ? a.accounts : [])),
      one('/accounts/transfers', (a) => (isObj(a) ? a.transfers : [])),
      one('/khata', (a) => a),
    ]);
    return { invoices, purchases, expenses, capital, vendors, payments, creditNotes, accounts, transfers, khata };
  }

  async function load(force) {
    const gen = ++S.gen;
    const mine = () => gen === S.gen;
    const mark = API.signInNow();
    if (S.heldFor !== mark) { S.books = null; S.heldFor = mark; }
    S.loading = true;
    paint();
    // The fresh read starts at once: a kept copy that is slow to come off the disk must not hold it up.
    const fresh = readBooks(mark);
    fresh.catch(() => {});
    if (!S.books && !force) {
      let kept = null;
      try { kept = await Shelf.last(SNAPSHOT); } catch { kept = null; }
      if (mine() && !S.books && kept && Array.isArray(kept.rows) && isObj(kept.rows[0])) {
        S.books = books(kept.rows[0]);
        S.stale = true;
        S.at = Number(kept.at) || 0;
        paint();
      }
    }
    try {
      const raw = await fresh;
      if (!mine() || !API.stillSignedIn(mark)) return;
      S.books = books(raw);
      S.stale = false;
      S.at = Date.now();
      Shelf.keep(SNAPSHOT, [raw], mark);
    } catch (e) {
      if (!mine() || (e && e.signInChanged)) return;
      if (S.books) S.stale = true;   // what is drawn stands, with the time it was true
      else toast('Could not read the books — and nothing is saved yet', true);
    }
    S.loading = false;
    paint();
  }

  function draw(pane) {
    S.pane = pane;
    S.open = null;
    S.search = '';
    S.wide = new Set();
    S.from = '';
    S.to = '';
    return load(false);
  }

  function paint() {
    const pane = S.pane;
    if (!pane || !pane.isConnected) return;
    let html;
    try {
      html = S.open ? ledgerView() : masterView();
    } catch (e) {
      pane.innerHTML = '<div class="pg-head"><div class="pg-title">LEDGERS</div></div><div class="lg-error"><p>Something in the books could not be read.</p>'
        + `<p class="bk-small">${esc((e && e.message) || 'unknown error')}</p><button type="button" data-again>Try again</button></div>`;
      pane.querySelector('[data-again]').addEventListener('click', () => { S.books = null; load(true); });
      return;
    }
    pane.innerHTML = html;
    if (S.open) wireLedger(pane); else wireMaster(pane);
  }

  function groupsMarkup() {
    if (S.loading && !S.books) return '<p class="lg-wait">Reading the books…</p>';
    if (!S.books) return '';
    const all = accounts(S.books);
    const want = S.search.trim().toLowerCase();
    let html = '';
    for (const g of GROUPS) {
      const mine = all.filter((a) => a.group === g.group && (!want || a.name.toLowerCase().includes(want)));
      if (!mine.length) continue;
      const shown = S.wide.has(g.group) ? mine : mine.slice(0, CAP);
      html += `<h3 class="lg-group">${esc(g.heading)} <span class="bk-small">${mine.length}</span></h3><div class="lg-cards">`;
      for (const a of shown) {
        const rows = entries(S.books, a, range()).rows;
        const s = sums(rows);
        const hover = rows.length ? rows.length + (rows.length === 1 ? ' entry' : ' entries') : 'Nothing has touched this account';
        html += `<button type="button" class="lg-card${rows.length ? '' : ' quiet'}" data-group="${esc(a.group)}" data-id="${esc(a.id)}" title="${esc(hover)}">`
          + `<span>${esc(a.name)}</span><b>${rows.length ? esc(money(s.left - s.right)) : '—'}</b></button>`;
      }
      html += '</div>';
      if (mine.length > shown.length) html += `<a href="#" class="bk-link" data-wide="${esc(g.group)}">Show the other ${mine.length - shown.length}</a>`;
    }
    return html;
  }

  function masterView() {
    const tag = S.stale && S.books
      ? `<span class="lg-asof" title="The line was down, or the fresh answer has not arrived yet">As of ${esc(Shelf.when(S.at))}</span>` : '';
    return '<div class="pg-head"><div class="pg-title">LEDGERS</div>'
      + '<div class="pg-sub">Every account money moves through. Open one to see what touched it, and what it comes to.</div></div>'
      + `<div class="topbar"><input type="search" data-search placeholder="Find an account" value="${esc(S.search)}">${tag}`
      + `${S.loading ? '<span class="lg-busy">Refreshing…</span>' : ''}<button type="button" data-refresh>Refresh</button></div>`
      + `<div class="lg-master" data-groups>${groupsMarkup()}</div>`;
  }

  function wireMaster(pane) {
    const search = pane.querySelector('[data-search]');
    const groups = pane.querySelector('[data-groups]');
    search.addEventListener('input', () => {
      S.search = search.value;
      groups.innerHTML = groupsMarkup();
    });
    pane.querySelector('[data-refresh]').addEventListener('click', () => load(true));
    groups.addEventListener('click', (e) => {
      const wide = e.target.closest('[data-wide]');
      if (wide) { e.preventDefault(); S.wide.add(wide.dataset.wide); groups.innerHTML = groupsMarkup(); return; }
      const card = e.target.closest('[data-id]');
      if (!card) return;
      S.open = accounts(S.books).find((a) => a.group === card.dataset.group && a.id === card.dataset.id) || null;
      paint();
    });
  }

  function opened() {
    const l = entries(S.books || books(null), S.open, range());
    return Object.assign(l, { rows: withBalance(l.rows) });
  }

  function ledgerView() {
    const l = opened();
    const s = sums(l.rows);
    const kpi = (label, value) => `<div class="kpi"><span>${esc(label)}</span><b>${esc(value)}</b></div>`;
    const dash = (v) => (v ? esc(money(v)) : '—');
    const day = (d) => d.slice(8, 10) + '-' + d.slice(5, 7) + '-' + d.slice(0, 4);
    const body = l.rows.length ? l.rows.map((r) => `<tr><td>${esc(day(r.date))}</td><td>${esc(r.what)}${r.extra ? `<div class="bk-small">${esc(r.extra)}</div>` : ''}</td>`
      + `<td class="num">${dash(r.debit)}</td><td class="num">${dash(r.credit)}</td><td class="num">${esc(money(r.balance))}</td></tr>`).join('')
      : '<tr><td colspan="5">Nothing in this ledger for the dates shown.</td></tr>';
    return '<div class="pg-head"><div class="pg-title">LEDGER</div><button type="button" class="ghost" data-back>‹ All ledgers</button>'
      + `<div class="pg-sub">${esc(S.open.name)}</div></div>`
      + `<div class="topbar"><input ${Dates.dayBox(S.from)} data-from title="From"><input ${Dates.dayBox(S.to)} data-to title="To">`
      + `<button type="button" data-alldates>All dates</button>${typeof Export !== 'undefined' ? Export.buttons() : ''}</div>`
      + `<p class="bk-note">${esc(l.note)}</p><div class="bk-kpis">`
      + (l.left ? kpi(l.left, money(s.left)) : '') + (l.right ? kpi(l.right, money(s.right)) : '')
      + kpi('Closing', money(s.left - s.right)) + kpi('Entries', String(l.rows.length)) + '</div>'
      + `<div class="tablewrap"><table class="grid"><thead><tr><th>Date</th><th>What</th><th class="num">${esc(l.left || '—')}</th>`
      + `<th class="num">${esc(l.right || '—')}</th><th class="num">Balance</th></tr></thead><tbody>${body}</tbody></table></div>`;
  }

  function wireLedger(pane) {
    pane.querySelector('[data-back]').addEventListener('click', () => { S.open = null; paint(); });
    const from = pane.querySelector('[data-from]');
    const to = pane.querySelector('[data-to]');
    Dates.range(from, to, (ends) => { S.from = ends.from; S.to = ends.to; paint(); });
    pane.querySelector('[data-alldates]').addEventListener('click', () => { S.from = ''; S.to = ''; paint(); });
    if (typeof Export !== 'undefined') Export.wire(pane, { title: 'Ledger — ' + S.open.name, sub: '', stamp: 'ledger', dataset });
  }

  // The ledger opened, for the Excel and PDF buttons.
  function dataset() {
    if (!S.open) return null;
    const l = opened();
    const last = l.rows.length ? l.rows[l.rows.length - 1].balance : 0;
    return {
      columns: [{ label: 'Date' }, { label: 'What' }, { label: l.left || 'Debit', num: true }, { label: l.right || 'Credit', num: true },
        { label: 'Balance', num: true }],
      rows: l.rows.map((r) => [r.date, r.what, r.debit, r.credit, r.balance]),
      kpis: [['Ledger', S.open.name], ['Entries', String(l.rows.length)], ['Closing', money(last)]],
    };
  }

  return { draw, accounts, entries, withBalance, books, GROUPS, EXPENSE_HEADS, dataset };
})();
