// The report screens and the shared bill cache under them. Every sale bill is
// read once while the page lives through the kept copy "invoices" (kept rows
// answered first, the changes since asked behind them); screens that need the
// shop's bills ask here, so one read serves them all. "ph-bills" tells them
// fresh rows have landed. Reports add up what each bill filed and never decide
// a figure again. This file holds the cache and the report frame; reports-*.js
// add each family of reports and, last, the router.
const Reports = (() => {
  const NOTHING = 0.005;
  const CANCELLED_EVERY_MS = 30000;
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const num = (v) => Money.num(v);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const list = (v) => (Array.isArray(v) ? v : []);
  const esc = (v) => text(v).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  const given = (v) => v !== undefined && v !== null && v !== '' && Number.isFinite(Number(v));
  const plural = (n, one, many) => (n === 1 ? one : many);
  const NEAR = {
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    Walk: () => (typeof Walk !== 'undefined' ? Walk : null),
    Export: () => (typeof Export !== 'undefined' ? Export : null),
    Suppliers: () => (typeof Suppliers !== 'undefined' ? Suppliers : null),
  };
  const toast = (msg, bad) => { const B = NEAR.Billing(); if (B && B.toast) B.toast(msg, bad); };
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k) || ''; } catch { return ''; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* this computer simply does not keep it */ } },
  };

  // ---- The shared bill cache ----

  let bills = null;
  let running = null;
  let generation = 0;
  let staleAt = 0;
  let medicines = [];
  let cancelled = null;
  let cancelledAsked = 0;
  let credit = null;       // { gen, promise, rows }
  let debit = null;
  let heldFor = null;      // the sign-in everything held belongs to
  let landing = 0;         // the generation whose fresh rows are still on their way
  // Bills filed here that no server read begun after them has answered for yet:
  // a kept copy read meanwhile (after a forget too) does not hold them.
  let filedHere = [];      // { bill, seq }
  let filedSeq = 0;
  const current = { pane: null, route: '' };

  // `filed`: the one bill this counter just filed, for screens that fold it in rather than read the year again.
  const tell = (filed) => {
    try { window.dispatchEvent(filed ? new CustomEvent('ph-bills', { detail: { filed } }) : new Event('ph-bills')); } catch { /* no page to tell */ }
  };

  // Another sign-in on this computer: nothing of the last one's is ever shown.
  function ours() {
    const now = typeof API !== 'undefined' ? API.signInNow() : '';
    if (heldFor === now) return;
    heldFor = now;
    forget();
    filedHere = [];
    cancelled = null;
    cancelledAsked = 0;
  }

  const signature = (rows) => list(rows).length + '|' + list(rows).map((b) =>
    [text(b && (b._id != null ? b._id : b.id)), text(b && b.updatedAt), num(b && b.grandTotal)].join(':')).join(',');

  // `wait`: the server's bills rather than the kept copy (which stands in only
  // when the server cannot answer), for a question about the latest bill.
  function load(force, wait) {
    ours();
    if (bills && !force) return Promise.resolve(bills);
    if (running && !force) return running;
    const gen = ++generation;
    const mine = () => gen === generation;
    const began = filedSeq;
    // Every page of the bills, however many: a long history is read, never cut short.
    const fetcher = (kept) => API.invoices({ kept, maxPages: Infinity });
    const p = (async () => {
      const first = await Shelf.read('invoices', fetcher, wait ? null : (fresh) => {
        if (!mine()) return;
        landing = 0;
        if (fresh.failed) return;
        const rows = withFiled(fresh.rows, began);
        const changed = signature(bills) !== signature(rows);
        const was = staleAt;
        bills = rows;
        staleAt = 0;
        // The line answered: the offline word goes whether or not the bills changed.
        if (was) _in.backOnline();
        if (changed) _in.quietRedraw();
        tell();
      });
      const rows = withFiled(first.rows, first.stale ? null : began);
      if (mine()) {
        bills = rows;
        staleAt = first.stale ? Number(first.at) || Date.now() : 0;
        if (first.warm) landing = gen;
        else tell();
      }
      return rows;
    })();
    running = p;
    const done = () => { if (running === p) running = null; };
    p.then(done, done);
    return p;
  }

  function forget() {
    generation++;
    bills = null;
    running = null;
    staleAt = 0;
    credit = null;
    debit = null;
    // What was filed may have deleted a bill: the next Sale report asks for the numbers behind it.
    cancelledAsked = 0;
  }

  // A bill this counter just filed joins the bills held (and rows still
  // landing from a read begun before it), so a save does not read the whole
  // year again. Nothing held, or a copy the server did not answer for, is
  // forgotten and read afresh. True when the bill was folded in.
  const idText = (b) => text(b && (b._id != null ? b._id : b.id));
  function filed(bill) {
    ours();
    const id = idText(bill);
    const lineDown = staleAt && landing !== generation;
    if (id) filedHere = [{ bill, seq: ++filedSeq }].concat(filedHere.filter((e) => idText(e.bill) !== id)).slice(0, 200);
    if (!id || lineDown || (!bills && !running)) { forget(); return false; }
    if (!bills) return true;
    bills = [bill].concat(bills.filter((b) => idText(b) !== id));
    if (typeof _in.quietRedraw === 'function') _in.quietRedraw();
    tell(bill);
    return true;
  }
  // Rows read, with the bills filed here that they do not hold yet in front.
  // `began`: the filing count when the server read began (null for a kept
  // copy); the server's rows answer for every bill filed before it, so a bill
  // they lack was deleted since.
  function withFiled(rows, began) {
    if (!filedHere.length) return rows;
    const theirs = new Set(list(rows).map(idText));
    filedHere = filedHere.filter((e) => !theirs.has(idText(e.bill)) && !(began != null && e.seq <= began));
    return filedHere.length ? filedHere.map((e) => e.bill).concat(list(rows)) : rows;
  }

  function setMedicines(meds) { medicines = list(meds); }

  // A note list read once and held with the bills; a failed read is an empty list.
  function notesOf(path, keyName, holder, set) {
    ours();
    if (holder && holder.gen === generation) return holder.promise;
    const gen = generation;
    const promise = API.allPages(path, keyName, 500, Infinity)
      .then((rows) => rows.filter((n) => isObj(n) && Object.keys(n).length), () => []);
    set({ gen, promise });
    return promise;
  }
  // The credit notes come through the kept copy "credit-notes": the server's
  // when it answers, else the copy with its time, so a report drawn on a dead
  // line still takes the returns off. `read` says which, or why none came.
  function creditNotes() {
    ours();
    if (credit && credit.gen === generation) return credit.promise;
    const gen = generation;
    const fetcher = () => API.allPages('/credit-notes', 'creditNotes', 500, Infinity);
    const mine = (read) => { if (credit && credit.gen === gen) credit.read = read; };
    // Kept on this computer where the page keeps copies; read straight where it keeps none.
    const reading = typeof Shelf !== 'undefined' ? Shelf.read('credit-notes', fetcher) : fetcher().then((rows) => ({ rows }));
    const promise = reading.then((got) => {
      mine({ staleAt: got.stale ? Number(got.at) || Date.now() : 0, failed: '' });
      return list(got.rows).filter((n) => isObj(n) && Object.keys(n).length);
    }, (e) => {
      mine({ staleAt: 0, failed: e && e.offline ? 'no connection' : text(e && e.message) || 'no answer' });
      return [];
    });
    credit = { gen, promise, read: null };
    return promise;
  }
  const notesRead = () => (credit && credit.gen === generation && credit.read) || { staleAt: 0, failed: '' };
  const debitNotes = () => notesOf('/debit-notes', 'debitNotes', debit, (h) => { debit = h; });

  async function readCancelled() {
    try {
      const a = await API.request('/invoices/cancelled');
      return list(a && a.cancelled).filter((c) => isObj(c) && Object.keys(c).length);
    } catch { return []; }
  }
  async function cancelledNumbers(force) {
    ours();
    if (cancelled && !force) return cancelled;
    const was = heldFor;
    cancelledAsked = Date.now();
    const rows = await readCancelled();
    if (heldFor === was) cancelled = rows;
    return rows;
  }
  // Behind an open Sale report, at most once in 30 seconds.
  function cancelledBehind() {
    if (Date.now() - cancelledAsked < CANCELLED_EVERY_MS) return;
    const before = JSON.stringify(cancelled);
    const was = heldFor;
    cancelledAsked = Date.now();
    readCancelled().then((rows) => {
      if (heldFor !== was) return;
      cancelled = rows;
      if (JSON.stringify(rows) !== before && current.route === 'r-sale') _in.quietRedraw();
    });
  }

  // ---- The period ----

  const RANGES = ['today', 'week', 'month', 'all', 'custom'];
  function period() {
    const r = store.get('ph_report_range');
    return { range: RANGES.includes(r) ? r : 'month', from: store.get('ph_report_from'), to: store.get('ph_report_to') };
  }
  const momentOf = (b) => (b && (b.date || b.createdAt)) || new Date().toISOString();

  // A held bill's shop day and instant, worked out once: every report and
  // every redraw asks them again of the same thousands of bills.
  const stamps = new WeakMap();
  function stampOf(b) {
    let s = stamps.get(b);
    if (!s) {
      const m = momentOf(b);
      s = { day: Dates.localDay(m), at: Date.parse(m) || 0 };
      if (b && (b.date || b.createdAt)) stamps.set(b, s);   // "now" is not kept
    }
    return s;
  }

  // The period's first and last shop day on this computer's calendar, '' where it has no end.
  function periodDays(p, now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4)), m = Number(today.slice(5, 7));
    switch (p.range) {
      case 'today': return { from: today, to: today };
      case 'week': return { from: Dates.localDay(new Date(y, m - 1, Number(today.slice(8, 10)) - 6).getTime()), to: '' };
      case 'month': return { from: today.slice(0, 8) + '01', to: Dates.localDay(new Date(y, m, 0).getTime()) };
      case 'custom': return { from: text(p.from), to: text(p.to) };
      default: return { from: '', to: '' };
    }
  }
  // Whether a shop day is in the period; the period's ends worked out once for a whole list.
  function dayTest(p, now) {
    const { from, to } = periodDays(p, now);
    return (day) => (!from || day >= from) && (!to || day <= to);
  }
  const inPeriod = (moment, p, now) => dayTest(p, now)(Dates.localDay(moment));
  const ddmmyyyy = (ymd) => (ymd ? ymd.slice(8, 10) + '-' + ymd.slice(5, 7) + '-' + ymd.slice(0, 4) : '');
  function periodWords(p, forExport, now) {
    const today = Dates.today(now);
    switch (p.range) {
      case 'today': return forExport ? 'Today' : ddmmyyyy(today);
      case 'week': return 'Last 7 days';
      case 'month': return forExport ? 'This month'
        : new Date(Number(today.slice(0, 4)), Number(today.slice(5, 7)) - 1, 1).toLocaleDateString('en-IN', { month: 'long', year: 'numeric' });
      case 'custom':
        if (forExport) return !p.from && !p.to ? 'All dates' : (ddmmyyyy(p.from) || 'the beginning') + ' to ' + (ddmmyyyy(p.to) || 'today');
        return p.from && p.to ? ddmmyyyy(p.from) + ' to ' + ddmmyyyy(p.to) : '';
      default: return forExport ? 'All dates' : 'Everything on record';
    }
  }

  // ---- The profit reading ----

  function registered() {
    const S = NEAR.Settings();
    try {
      if (S && S.tax) return !!S.tax().claims;
      if (S && S.get) return text(S.get('gstin')).trim().length >= 15;
    } catch { /* no answer: not registered */ }
    return false;
  }
  function reading() {
    const kept = store.get('ph_profit_basis');
    return kept === 'inc' || kept === 'ex' ? kept : (registered() ? 'ex' : 'inc');
  }
  const readingWords = (r) => (r === 'ex' ? 'without GST' : 'with GST');
  function readingNote(r) {
    const S = NEAR.Settings();
    let chosen = '';
    try { chosen = S && S.tax ? S.tax().chosen : ''; } catch { chosen = ''; }
    const why = chosen === 'composition' ? 'Your shop is under the composition scheme'
      : chosen === 'unregistered' ? 'Your shop is not registered for GST' : 'Your shop has no GSTIN';
    if (registered()) {
      return r === 'ex' ? '<b>Without GST</b> on both sides: the GST inside an MRP is the government\'s, and the GST you paid your supplier comes back to you as input credit — so this is your own profit.'
        : '<b>With GST</b> on both sides: what customers paid against what suppliers were paid. The GST you collect less the GST you claim back goes to the government, so your own profit is the <b>Without GST</b> figure.';
    }
    return r === 'ex' ? `<b>Without GST</b> on both sides, at each medicine's GST rate. ${why}, so the GST you paid your supplier does not come back — your own profit is the <b>With GST</b> figure.`
      : `<b>With GST</b> on both sides: what customers paid against what suppliers were paid. ${why} and the GST it paid does not come back, so this is your own profit.`;
  }

  // ---- Figures ----

  // A bill returned in full still counts its own lines here: its notes take them off once.
  // The shop's claim is read once for a whole report, not once a bill.
  const profitOf = (b, creditable) => Money.billProfit(b && b.returnStatus === 'full' ? Object.assign({}, b, { returnStatus: '' }) : b,
    { creditable: creditable === undefined ? registered() : creditable });
  // One medicine however its name was typed on a bill or a note; a few
  // thousand names come back on hundreds of thousands of lines.
  const keys = new Map();
  function nameKey(n) {
    const t = text(n);
    let k = keys.get(t);
    if (k === undefined) {
      k = t.trim().replace(/\s+/g, ' ').toLowerCase();
      if (keys.size > 50000) keys.clear();
      keys.set(t, k);
    }
    return k;
  }
  const pick = (o, r, what) => (r === 'ex' ? o[what + 'Ex'] : o[what + 'Inc']);

  // A medicine row's quantity from its profit lines: packs, and cut strips in
  // their loose units, kept apart; 30 strips and a tablet are never 31.
  function addQty(row, line) {
    if (!row.cut) { row.packs = 0; row.cut = new Map(); row.unit = ''; }
    if (line.loose) {
      const unit = text(line.unit) || 'Tab';
      row.cut.set(unit, (row.cut.get(unit) || 0) + num(line.qty));
      return;
    }
    row.packs += num(line.qty);
    if (!row.unit && text(line.unit)) row.unit = text(line.unit);
  }
  // Written as the counter writes a quantity: "30 Strip + 1 Tab"; packs alone as a bare figure.
  function qtyWords(row) {
    const cut = [...((row && row.cut) || new Map())].filter(([, n]) => Math.abs(n) > 1e-9);
    const packs = num(row && row.packs);
    if (!cut.length) return Money.qty(packs);
    const parts = Math.abs(packs) > 1e-9 ? [Money.qty(packs) + ' ' + (row.unit || 'Pack')] : [];
    return parts.concat(cut.map(([unit, n]) => Money.qty(n) + ' ' + unit)).join(' + ');
  }

  function noteMoney(n) {
    let taxable = 0, tax = 0;
    for (const it of list(n.items).filter(isObj)) {
      const gross = given(it.total) ? num(it.total) : num(it.price) * num(it.qty);
      const r = Money.rate(it.gstRate);
      const type = it.gstType || 'na';
      taxable += Money.taxableOfLine(gross, type, r);
      tax += Money.taxOfLine(gross, type, r);
    }
    if (num(n.subtotal) !== 0 || num(n.gst) !== 0) {
      taxable = given(n.subtotal) ? num(n.subtotal) : taxable;
      tax = given(n.gst) ? num(n.gst) : tax;
    }
    return { taxable, tax, value: taxable + tax };
  }

  // The period's credit notes as signed profit lines.
  function noteLines(notes, periodBills, creditable = registered()) {
    if (!notes.length) return { lines: [], count: 0, goods: 0 };
    const k = (v) => text(v).trim().toLowerCase();
    // Only the names the notes need a cost for are looked for among the bills.
    const wanted = new Set();
    for (const n of notes) for (const it of list(n.items)) if (isObj(it) && !(num(it.costPrice) > 0)) wanted.add(k(it.productName));
    const costs = new Map();
    for (const b of periodBills) {
      if (costs.size === wanted.size) break;
      for (const it of list(b.items)) {
        if (!isObj(it) || !(num(it.costPrice) > 0)) continue;
        const name = k(it.productName);
        if (wanted.has(name) && !costs.has(name)) costs.set(name, num(it.costPrice));
      }
    }
    const costOf = (name) => costs.get(k(name)) || num((medicines.find((m) => isObj(m) && k(m.name) === k(name)) || {}).purchasePrice);
    // Goods back cost what they cost on their own bill, whichever bills a screen holds.
    const against = new Map();
    for (const n of notes) if (text(n.invoiceId)) against.set(text(n.invoiceId), null);
    let unfound = against.size;
    for (const b of unfound ? [periodBills, list(bills)].flat() : []) {
      if (!isObj(b)) continue;
      for (const id of [b._id, b.id, b.invoiceId, b.invoiceNumber]) {
        if (id !== undefined && id !== null && against.get(text(id)) === null) { against.set(text(id), b); unfound -= 1; }
      }
      if (!unfound) break;
    }
    const ownCost = (bill, name) => {
      const it = bill && list(bill.items).find((x) => isObj(x) && num(x.costPrice) > 0 && k(x.productName) === k(name));
      return it ? num(it.costPrice) : 0;
    };
    const lines = [];
    let goods = 0;
    for (const n of notes) {
      const own = against.get(text(n.invoiceId));
      const items = list(n.items).filter(isObj).map((it) => Object.assign({}, it, {
        total: given(it.total) ? num(it.total) : num(it.price) * num(it.qty),
        costPrice: num(it.costPrice) > 0 ? num(it.costPrice) : ownCost(own, it.productName) || costOf(it.productName),
      }));
      const p = Money.billProfit({ items }, { creditable });
      const day = Dates.localDay(momentOf(n));
      for (const row of p.each) {
        goods += row.rev;
        lines.push(Object.assign({}, row, { day, qty: -row.qty, rev: -row.rev, cost: -row.cost, revInc: -row.revInc,
          revEx: -row.revEx, costInc: -row.costInc, costEx: -row.costEx }));
      }
    }
    return { lines, count: notes.length, goods };
  }

  // The profit of bills and their credit notes day by day, as the Profit report
  // reads it: a bill counts its own lines on its day (a bill returned in full
  // too), and a note takes its goods off on the day they came back, so a return
  // comes off once. Home, Analytics and the Profit report all add up from here;
  // `seen` is told each bill's profit and each note line, for a caller's own cuts.
  function dayProfits(someBills, notes, r = reading(), creditable = registered(), seen = {}) {
    const other = r === 'ex' ? 'inc' : 'ex';
    const days = new Map();
    const dayOf = (d) => {
      let x = days.get(d);
      if (!x) days.set(d, x = { day: d, bills: 0, amount: 0, disc: 0, rev: 0, cost: 0, blind: 0, revO: 0, costO: 0, lines: 0, blindLines: 0 });
      return x;
    };
    const counted = [];
    for (const b of list(someBills)) {
      if (!isObj(b) || Money.isOpening(b)) continue;
      const day = stampOf(b).day;
      if (!day) continue;
      counted.push(b);
      const pr = profitOf(b, creditable);
      const d = dayOf(day);
      d.bills += 1; d.amount += num(b.grandTotal); d.disc += num(b.discount);
      d.rev += pick(pr, r, 'rev'); d.cost += pick(pr, r, 'cost'); d.blind += pick(pr, r, 'blind');
      d.revO += pick(pr, other, 'rev'); d.costO += pick(pr, other, 'cost');
      d.lines += pr.lines; d.blindLines += pr.blindLines;
      if (seen.bill) seen.bill(b, pr, day);
    }
    const nl = noteLines(list(notes), counted, creditable);
    for (const line of nl.lines) {
      if (!line.day) continue;
      const d = dayOf(line.day);
      if (line.costed) {
        d.rev += pick(line, r, 'rev'); d.cost += pick(line, r, 'cost');
        d.revO += pick(line, other, 'rev'); d.costO += pick(line, other, 'cost');
      } else d.blind += pick(line, r, 'rev');
      if (seen.note) seen.note(line);
    }
    return { days, nl };
  }

  // ---- The frame ----

  let handlers = {};
  function onOpen(h) { handlers = Object.assign({}, handlers, h || {}); }
  const billKey = (b) => text(b && (b._id || b.invoiceId || b.invoiceNumber));
  const dateTime = (v) => Dates.paperDate(v, true).replace('  ', ' ');

  function tiles(items) {
    return '<div class="rp-tiles">' + items.map(([label, value, tone]) =>
      `<div class="kpi${tone ? ' ' + tone : ''}"><span>${esc(label)}</span><b>${esc(value)}</b></div>`).join('') + '</div>';
  }
  const emptyRow = (cols, words) => `<tr class="rp-none"><td colspan="${cols}">${esc(words)}</td></tr>`;

  function frame(pane, title, sub, body, o = {}) {
    const p = period();
    const withRange = o.withRange !== false;
    const chip = (id, words) => `<button type="button" class="chip${p.range === id ? ' on' : ''}" data-range="${id}">${words}</button>`;
    let bar = '';
    if (o.period === 'gst') bar += _in.gstBar(p);
    else if (withRange) {
      bar += chip('today', 'Today') + chip('week', '7 days') + chip('month', 'This month') + chip('all', 'All') + chip('custom', 'Dates…');
      if (p.range === 'custom') {
        bar += `<input ${Dates.dayBox(p.from)} data-end="from" title="From"> to <input ${Dates.dayBox(p.to)} data-end="to" title="To">`;
      }
    }
    if (o.rows) bar += '<input type="search" data-find placeholder="Find in this table…"><span class="rp-count" data-count></span><button type="button" class="ghost" data-copy>Copy</button>';
    bar += '<button type="button" class="ghost" data-refresh>Refresh</button>' + (NEAR.Export() ? Export.buttons() : '');
    pane.innerHTML = `<div class="rp-band"><div><div class="pg-title">${esc(title)}</div><div class="sub">${esc(sub)}</div></div>`
      + `<div class="rp-right">${o.back ? `<button type="button" class="ghost rp-back" data-back>‹ ${esc(o.back)}</button>` : ''}<span>${esc(periodWords(p, false))}</span></div></div>`
      + `<div class="rp-bar">${bar}</div><div class="rp-scroll">${body}</div>`;
    const route = current.route;
    const again = () => _in.draw(pane, route);
    pane.querySelectorAll('[data-range]').forEach((el) => el.addEventListener('click', () => { store.set('ph_report_range', el.dataset.range); again(); }));
    Dates.range(pane.querySelector('[data-end="from"]'), pane.querySelector('[data-end="to"]'), (ends) => {
      store.set('ph_report_from', ends.from);
      store.set('ph_report_to', ends.to);
      again();
    });
    const back = pane.querySelector('[data-back]');
    if (back) back.addEventListener('click', again);
    pane.querySelector('[data-refresh]').addEventListener('click', () => { load(true).catch(() => {}); again(); });
    const copy = pane.querySelector('[data-copy]');
    if (copy) copy.addEventListener('click', () => copyTables(pane));
    const find = pane.querySelector('[data-find]');
    if (find) {
      find.addEventListener('input', () => findRows(pane, find.value));
      find.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape' || !find.value) return;
        e.preventDefault();
        e.stopPropagation();
        find.value = '';
        findRows(pane, '');
      });
    }
    const t = mountLines(pane, o.lines || [], o.row);
    if (NEAR.Export()) {
      const n = new Date();
      const pad = (x) => String(x).padStart(2, '0');
      Export.wire(pane, { title, sub: sub + (withRange ? ' · ' + periodWords(p, true) : ''),
        stamp: `${n.getFullYear()}${pad(n.getMonth() + 1)}${pad(n.getDate())}-${pad(n.getHours())}${pad(n.getMinutes())}`,
        dataset: t ? () => shownData(pane, t) : undefined });
    }
    wireRows(pane, o.records || new Map(), o.opens);
  }

  // ---- A long table: every row held as its markup, only those in view in the page ----
  // A year of bills is tens of thousands of rows; the page lays out the ones
  // near the scroll place and spacers for the rest. Finding, copying and
  // exporting work from the rows held, so they see every row as before. Given
  // `row`, the lines are the rows' sources, each made into markup only when
  // it is first shown or searched.
  const ALL_AT_ONCE = 200;   // a table this short is simply drawn whole
  const AROUND = 30;         // rows drawn above and below the ones in view
  const heights = new Map(); // a row's height per kind of table, measured once
  const tables = new WeakMap();

  const unescape = (s) => s.replace(/&(amp|lt|gt|quot|#39);/g, (m, e) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" }[e]));
  // A row's cells as the page would read them: each cell's text, tags dropped.
  function cellsOf(t, i) {
    let c = t.cells[i];
    if (!c) {
      c = rowOf(t, i).split(/<\/t[dh]>/).slice(0, -1).map((h) => squash(unescape(h.replace(/<[^>]*>/g, ''))));
      t.cells[i] = c;
    }
    return c;
  }

  function mountLines(pane, lines, row) {
    const tbody = pane.querySelector('.rp-scroll tbody[data-lines]');
    if (!tbody) { tables.delete(pane); return null; }
    const wrap = pane.querySelector('.rp-scroll');
    const t = { lines, row, made: row ? [] : lines, cells: [], shown: null, tbody, wrap, rowH: 0, from: -1, to: -1 };
    tables.set(pane, t);
    if (lines.length > ALL_AT_ONCE) wrap.addEventListener('scroll', () => paint(t), { passive: true });
    paint(t);
    return t;
  }
  function rowOf(t, i) {
    let h = t.made[i];
    if (h === undefined) { h = t.row(t.lines[i], i); t.made[i] = h; }
    return h;
  }
  const shownOf = (t) => t.shown || t.lines.map((_, i) => i);
  // The row of the k-th shown line, when it is drawn.
  const rowAt = (t, k) => (k >= t.from && k < t.to ? t.tbody.children[(t.from > 0 ? 1 : 0) + k - t.from] || null : null);
  function paint(t, force) {
    const order = t.shown;
    const count = order ? order.length : t.lines.length;
    const at = (k) => rowOf(t, order ? order[k] : k);
    // A focused row drawn again keeps the focus, so the keys carry on from it.
    const had = document.activeElement;
    const kept = had && had.parentNode === t.tbody && t.from >= 0 ? t.from + [...t.tbody.children].indexOf(had) - (t.from > 0 ? 1 : 0) : -1;
    const refocus = () => { const tr = kept >= 0 ? rowAt(t, kept) : null; if (tr && tr !== had) tr.focus({ preventScroll: true }); };
    if (count <= ALL_AT_ONCE) {
      if (!force && t.from === 0 && t.to === count) return;
      t.from = 0; t.to = count;
      let h = '';
      for (let k = 0; k < count; k++) h += at(k);
      t.tbody.innerHTML = h;
      refocus();
      return;
    }
    const table = t.tbody.closest('table');
    const kind = table.className;
    const rowH = t.rowH || heights.get(kind) || 30;
    // At the top of the pane nothing needs measuring: the table starts below.
    const top = t.wrap.scrollTop ? t.wrap.getBoundingClientRect().top - t.tbody.getBoundingClientRect().top : 0;
    const seen = Math.ceil((t.wrap.clientHeight || 800) / rowH);
    const from = Math.max(0, Math.min(count, Math.floor(top / rowH)) - AROUND);
    const to = Math.min(count, from + seen + 2 * AROUND);
    // Still inside what is drawn: nothing to do.
    if (!force && t.from >= 0 && from >= t.from && to <= t.to && (t.from === 0 || from > t.from) && (t.to === count || to < t.to)) return;
    t.from = from; t.to = to;
    const cols = table.querySelectorAll('thead th').length || 1;
    const gap = (n) => (n ? `<tr class="rp-gap" aria-hidden="true"><td colspan="${cols}" style="height:${n * rowH}px;padding:0;border:0"></td></tr>` : '');
    let h = gap(from);
    for (let k = from; k < to; k++) h += at(k);
    t.tbody.innerHTML = h + gap(count - to);
    if (!t.rowH && !heights.has(kind)) {
      // The first long table of its kind measures a row; the spacers follow that height.
      const first = t.tbody.querySelector('tr:not(.rp-gap)');
      const measured = first ? first.getBoundingClientRect().height : 0;
      if (measured > 0) heights.set(kind, measured);
      if (measured > 0 && Math.abs(measured - rowH) > 0.5) { t.rowH = measured; paint(t, true); } else t.rowH = rowH;
    } else if (!t.rowH) t.rowH = rowH;
    refocus();
  }

  // Draws the window around the k-th shown line, brings its row into view and
  // hands it back: keys that move along a long table land on rows not yet drawn.
  function lineAt(t, k) {
    if (!t || k < 0 || k >= (t.shown ? t.shown.length : t.lines.length)) return null;
    if (!rowAt(t, k)) {
      const rowH = t.rowH || 30;
      const above = t.tbody.getBoundingClientRect().top - t.wrap.getBoundingClientRect().top + t.wrap.scrollTop;
      t.wrap.scrollTop = Math.max(0, above + k * rowH - t.wrap.clientHeight / 2);
      paint(t);
    }
    const tr = rowAt(t, k);
    if (!tr) return null;
    tr.scrollIntoView({ block: 'nearest' });
    // Scrolled to the row, the window may move again; the row is then drawn anew.
    paint(t);
    return rowAt(t, k);
  }

  // What an export takes: the columns of the table on the page, the rows the find box leaves.
  function shownData(pane, t) {
    const d = Export.tableData(pane) || { columns: [], rows: [], kpis: [] };
    const skip = new Set();
    [...t.tbody.closest('table').querySelectorAll('thead th')].forEach((th, i) => { if (th.classList.contains('dr-acts')) skip.add(i); });
    d.rows = shownOf(t).map((i) => cellsOf(t, i).filter((_, k) => !skip.has(k)));
    return d;
  }

  const squash = (s) => text(s).trim().replace(/\s+/g, ' ');
  function findRows(pane, typed) {
    const words = typed.toLowerCase().split(' ').filter(Boolean);
    const t = tables.get(pane);
    if (!t) return;
    const all = t.lines.length;
    if (!t.hay) t.hay = t.lines.map((_, i) => cellsOf(t, i).join('').toLowerCase());
    t.shown = words.length ? t.lines.map((_, i) => i).filter((i) => words.every((w) => t.hay[i].includes(w))) : null;
    // A new find starts at the top of the table.
    const above = t.tbody.getBoundingClientRect().top - t.wrap.getBoundingClientRect().top;
    if (above < 0) t.wrap.scrollTop += above;
    paint(t, true);
    const shown = shownOf(t).length;
    const count = pane.querySelector('[data-count]');
    if (count) {
      count.textContent = words.length ? `${shown} of ${all}` : '';
      count.classList.toggle('bad', words.length > 0 && shown === 0);
    }
  }

  function tablesText(pane) {
    const t = tables.get(pane);
    const out = [];
    for (const table of pane.querySelectorAll('.rp-scroll table')) {
      if (!t || !table.contains(t.tbody)) {
        for (const tr of table.rows) out.push([...tr.cells].map((c) => squash(c.textContent)).join('\t'));
        continue;
      }
      // Every held row, those the find box hides too, between the heading and any foot.
      const text = (tr) => [...tr.cells].map((c) => squash(c.textContent)).join('\t');
      if (table.tHead) for (const tr of table.tHead.rows) out.push(text(tr));
      for (let i = 0; i < t.lines.length; i++) out.push(cellsOf(t, i).join('\t'));
      if (table.tFoot) for (const tr of table.tFoot.rows) out.push(text(tr));
    }
    return out.join('\n');
  }
  async function copyTables(pane) {
    const words = tablesText(pane);
    const ok = await Export.copyText(words);
    if (ok) toast('Report copied — paste it into a sheet');
    else toast('Could not copy', true);
  }

  // One listener for the whole table: a report of thousands of rows would
  // otherwise spend its drawing time wiring each row and button.
  function wireRows(pane, records, opens = {}) {
    const wrap = pane.querySelector('.rp-scroll');
    if (!wrap) return;
    for (const tr of wrap.querySelectorAll('tr[data-open]:not([tabindex])')) tr.tabIndex = 0;
    const open = (tr) => {
      const rec = records.get(tr.dataset.key);
      const h = opens[tr.dataset.open] || handlers[tr.dataset.open];
      if (rec && typeof h === 'function') h(rec);
    };
    wrap.addEventListener('click', (e) => {
      const btn = e.target.closest('[data-rb]');
      if (btn && wrap.contains(btn)) {
        e.stopPropagation();
        const bill = records.get(btn.closest('tr').dataset.key);
        if (!bill) return;
        const how = btn.dataset.rb;
        if (how === 'print' && typeof Receipt !== 'undefined') Receipt.show(bill);
        else if (how === 'edit' && typeof handlers.edit === 'function') handlers.edit(bill);
        else if (how === 'delete' && typeof Sale !== 'undefined') Sale.open(bill);
        return;
      }
      const tr = e.target.closest('tr[data-open]');
      if (tr && wrap.contains(tr)) open(tr);
    });
    wrap.addEventListener('keydown', (e) => {
      const tr = e.target;
      if (!tr.matches || !tr.matches('tr[data-open]') || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      open(tr);
    });
  }
  // Internal: what the part scripts of Reports share with this one; not for callers.
  const _in = {
    NEAR, NOTHING, billKey, cancelledBehind, cancelledNumbers, creditNotes, current, dateTime,
    dayTest, periodDays, notesRead, ddmmyyyy, debitNotes, emptyRow, esc, forget, frame, given, isObj, list, load,
    addQty, dayProfits, momentOf, nameKey, noteLines, noteMoney, num, ours, paint, period, periodWords, pick, plural,
    profitOf, qtyWords, reading, readingNote, readingWords, registered, signature, stampOf, store, tables,
    text, tiles, toast, wireRows,
    get bills() { return bills; }, set bills(v) { bills = v; },
    get cancelled() { return cancelled; }, set cancelled(v) { cancelled = v; },
    get handlers() { return handlers; }, set handlers(v) { handlers = v; },
    get medicines() { return medicines; }, set medicines(v) { medicines = v; },
    get staleAt() { return staleAt; }, set staleAt(v) { staleAt = v; },
  };

  return {
    _in,
    load, forget, filed, setMedicines, onOpen, creditNotes, cancelledNumbers,
    // the long table, for other screens' long lists
    mountLines, shownData, lineAt,
    // the rules, for their tests
    inPeriod, periodWords, period, periodDays, dayTest, signature, noteMoney, noteLines, qtyWords, reading, tablesText,
    // the one profit of bills less their returns, for Home and Analytics
    dayProfits,
  };
})();
