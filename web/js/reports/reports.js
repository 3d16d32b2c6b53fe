// The report screens and the shared bill cache under them. Every sale bill is
// read once while the page lives through the kept copy "invoices" (kept rows
// answered first, the changes since asked behind them); screens that need the
// shop's bills ask here, so one read serves them all. "ph-bills" tells them
// fresh rows have landed. Reports add up what each bill filed and never decide
// a figure again.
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
  const current = { pane: null, route: '' };

  const tell = () => { try { window.dispatchEvent(new Event('ph-bills')); } catch { /* no page to tell */ } };

  // Another sign-in on this computer: nothing of the last one's is ever shown.
  function ours() {
    const now = typeof API !== 'undefined' ? API.signInNow() : '';
    if (heldFor === now) return;
    heldFor = now;
    forget();
    cancelled = null;
    cancelledAsked = 0;
  }

  const signature = (rows) => list(rows).length + '|' + list(rows).map((b) =>
    [text(b && (b._id != null ? b._id : b.id)), text(b && b.updatedAt), num(b && b.grandTotal)].join(':')).join(',');

  function load(force) {
    ours();
    if (bills && !force) return Promise.resolve(bills);
    if (running && !force) return running;
    const gen = ++generation;
    const mine = () => gen === generation;
    // Every page of the bills, however many: a long history is read, never cut short.
    const fetcher = (kept) => API.invoices({ kept, maxPages: Infinity });
    const p = (async () => {
      const first = await Shelf.read('invoices', fetcher, (fresh) => {
        if (!mine() || fresh.failed) return;
        const changed = signature(bills) !== signature(fresh.rows);
        bills = fresh.rows;
        staleAt = 0;
        if (changed) quietRedraw();
        tell();
      });
      if (mine()) {
        bills = first.rows;
        staleAt = first.stale ? Number(first.at) || Date.now() : 0;
        if (!first.warm) tell();
      }
      return first.rows;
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
  const creditNotes = () => notesOf('/credit-notes', 'creditNotes', credit, (h) => { credit = h; });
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
      if (JSON.stringify(rows) !== before && current.route === 'r-sale') quietRedraw();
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

  // Whether a shop day is in the period, on this computer's calendar; the
  // period's ends worked out once for a whole list.
  function dayTest(p, now) {
    const today = Dates.today(now);
    switch (p.range) {
      case 'today': return (day) => day === today;
      case 'week': {
        const d = new Date(Number(today.slice(0, 4)), Number(today.slice(5, 7)) - 1, Number(today.slice(8, 10)) - 6);
        const first = Dates.localDay(d.getTime());
        return (day) => day >= first;
      }
      case 'month': return (day) => day.slice(0, 7) === today.slice(0, 7);
      case 'custom': return (day) => (!p.from || day >= p.from) && (!p.to || day <= p.to);
      default: return () => true;
    }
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
    const lines = [];
    let goods = 0;
    for (const n of notes) {
      const items = list(n.items).filter(isObj).map((it) => Object.assign({}, it, {
        total: given(it.total) ? num(it.total) : num(it.price) * num(it.qty),
        costPrice: num(it.costPrice) > 0 ? num(it.costPrice) : costOf(it.productName),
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
    if (o.period === 'gst') bar += gstBar(p);
    else if (withRange) {
      bar += chip('today', 'Today') + chip('week', '7 days') + chip('month', 'This month') + chip('all', 'All') + chip('custom', 'Dates…');
      if (p.range === 'custom') {
        bar += `<input type="date" data-end="from" title="From" value="${esc(p.from)}"> to <input type="date" data-end="to" title="To" value="${esc(p.to)}">`;
      }
    }
    if (o.rows) bar += '<input type="search" data-find placeholder="Find in this table…"><span class="rp-count" data-count></span><button type="button" class="ghost" data-copy>Copy</button>';
    bar += '<button type="button" class="ghost" data-refresh>Refresh</button>' + (NEAR.Export() ? Export.buttons() : '');
    pane.innerHTML = `<div class="rp-band"><div><div class="pg-title">${esc(title)}</div><div class="sub">${esc(sub)}</div></div>`
      + `<div class="rp-right">${o.back ? `<button type="button" class="ghost rp-back" data-back>‹ ${esc(o.back)}</button>` : ''}<span>${esc(periodWords(p, false))}</span></div></div>`
      + `<div class="rp-bar">${bar}</div><div class="rp-scroll">${body}</div>`;
    const route = current.route;
    const again = () => draw(pane, route);
    pane.querySelectorAll('[data-range]').forEach((el) => el.addEventListener('click', () => { store.set('ph_report_range', el.dataset.range); again(); }));
    pane.querySelectorAll('[data-end]').forEach((el) => el.addEventListener('change', () => {
      store.set(el.dataset.end === 'from' ? 'ph_report_from' : 'ph_report_to', el.value);
      again();
    }));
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

  // ---- Sale ----

  function saleFigures(periodBills, notes, gone, p) {
    let total = 0, gst = 0, disc = 0;
    for (const b of periodBills) { total += num(b.grandTotal); gst += num(b.gst); disc += num(b.discount); }
    const back = notes.reduce((s, n) => s + noteMoney(n).value, 0);
    const inside = dayTest(p);
    const deleted = gone.filter((c) => (c.kind || 'invoice') === 'invoice' && inside(Dates.localDay(c.date)));
    return { total, gst, disc, back, deleted };
  }

  function drawSale(pane, periodBills, notes, gone) {
    const p = period();
    const f = saleFigures(periodBills, notes, gone, p);
    const records = new Map(periodBills.map((b) => [billKey(b), b]));
    let rows = periodBills.map((b) => ({ b, at: stampOf(b).at }));
    if (f.deleted.length) {
      rows = rows.concat(f.deleted.map((c) => ({ c, at: Date.parse(c.date || '') || 0 }))).sort((x, y) => y.at - x.at);
    }
    let body = tiles([
      ['Bills', String(periodBills.length)], ['Sale', Money.money(f.total)],
      ['Returned', Money.money(f.back), f.back > NOTHING ? 'bad' : ''], ['Net sale', Money.money(f.total - f.back), 'good'],
      ['GST in it', Money.money(f.gst)], ['Discount given', Money.money(f.disc)],
    ]);
    if (notes.length) {
      body += `<p class="rp-note">${notes.length} credit ${plural(notes.length, 'note', 'notes')} in this period, ${esc(Money.money(f.back))} taken back. A return handed over on the bill itself is already inside the sale figure.</p>`;
    }
    const d = f.deleted.length;
    if (d) {
      body += `<p class="rp-note">${d} bill ${plural(d, 'number', 'numbers')} in this period ${plural(d, 'was', 'were')} deleted — shown greyed as cancelled, outside the figures. GSTR-1 files ${plural(d, 'it', 'them')} as cancelled, so the series reads unbroken.</p>`;
    }
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Payment</th><th class="num">Discount</th><th class="num">GST</th><th class="num">Total</th><th class="dr-acts"></th></tr></thead>';
    const lines = rows.map((r) => {
      if (r.c) {
        const c = r.c;
        return `<tr class="rp-gone"><td>${esc(c.number)} <span class="tag">Cancelled</span></td><td>${esc(dateTime(c.date))}</td><td>${esc(c.party || 'Cash')}</td>`
          + `<td>Deleted${c.deletedAt ? ' ' + esc(Dates.paperDate(c.deletedAt)) : ''}${num(c.amount) ? ' · was ' + esc(Money.money(c.amount)) : ''}</td><td class="num">—</td><td class="num">—</td><td class="num">—</td><td></td></tr>`;
      }
      const b = r.b;
      return `<tr data-open="bill" data-key="${esc(billKey(b))}" tabindex="0"><td>${esc(b.invoiceId || b.invoiceNumber || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(b.customerName || 'Cash')}</td><td>${esc(Money.payWords(b))}</td><td class="num">${num(b.discount) ? esc(Money.money(b.discount)) : '—'}</td>`
        + `<td class="num">${esc(Money.money(b.gst))}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td>`
        + '<td class="rp-acts"><button type="button" class="ghost" data-rb="print" title="Print another copy">Print</button>'
        + '<button type="button" class="ghost" data-rb="edit" title="Edit this bill">Edit</button>'
        + '<button type="button" class="ghost" data-rb="delete" title="Delete, and put the stock back">Delete</button></td></tr>';
    });
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(8, 'No bills in this period.')) + '</tbody></table>';
    frame(pane, 'Sale', `${periodBills.length} ${plural(periodBills.length, 'bill', 'bills')}`, body, { rows: periodBills.length ? rows.length : 0, records, lines });
  }

  // ---- Profit ----

  function profitFigures(periodBills, notes, r) {
    const other = r === 'ex' ? 'inc' : 'ex';
    const t = { rev: 0, cost: 0, blind: 0, revO: 0, costO: 0, blindLines: 0, lines: 0, disc: 0 };
    const days = new Map();
    const meds = new Map();
    const dayOf = (d) => { if (!days.has(d)) days.set(d, { day: d, bills: 0, rev: 0, cost: 0, blind: 0 }); return days.get(d); };
    const medOf = (n) => { const k = nameKey(n); let m = meds.get(k); if (!m) meds.set(k, m = { name: n, qty: 0, rev: 0, cost: 0 }); return m; };
    const creditable = registered();
    for (const b of periodBills) {
      const pr = profitOf(b, creditable);
      t.rev += pick(pr, r, 'rev'); t.cost += pick(pr, r, 'cost'); t.blind += pick(pr, r, 'blind');
      t.revO += pick(pr, other, 'rev'); t.costO += pick(pr, other, 'cost');
      t.blindLines += pr.blindLines; t.lines += pr.lines; t.disc += num(b.discount);
      const d = dayOf(stampOf(b).day);
      d.bills += 1; d.rev += pick(pr, r, 'rev'); d.cost += pick(pr, r, 'cost'); d.blind += pick(pr, r, 'blind');
      for (const line of pr.each) {
        if (!line.costed) continue;
        const m = medOf(line.name);
        m.qty += line.qty; m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
      }
    }
    const nl = noteLines(notes, periodBills, creditable);
    for (const line of nl.lines) {
      const d = dayOf(line.day);
      if (line.costed) {
        t.rev += pick(line, r, 'rev'); t.cost += pick(line, r, 'cost');
        t.revO += pick(line, other, 'rev'); t.costO += pick(line, other, 'cost');
        d.rev += pick(line, r, 'rev'); d.cost += pick(line, r, 'cost');
        const m = medOf(line.name);
        m.qty += line.qty; m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
      } else {
        t.blind += pick(line, r, 'rev');
        d.blind += pick(line, r, 'rev');
      }
    }
    return { t, nl, days: [...days.values()].sort((a, b) => b.day.localeCompare(a.day)),
      meds: [...meds.values()].sort((a, b) => (b.rev - b.cost) - (a.rev - a.cost)) };
  }

  const margin = (profit, rev) => (rev > 0 ? (profit / rev * 100).toFixed(1) + '%' : '—');
  const toneOf = (v) => (v < 0 ? 'bad' : 'good');

  function readingChips(r) {
    return `<div class="rp-switch"><button type="button" class="chip${r === 'inc' ? ' on' : ''}" data-reading="inc">With GST</button>`
      + `<button type="button" class="chip${r === 'ex' ? ' on' : ''}" data-reading="ex">Without GST</button>`;
  }

  function drawProfit(pane, periodBills, notes) {
    const r = reading();
    const words = readingWords(r), otherWords = readingWords(r === 'ex' ? 'inc' : 'ex');
    const f = profitFigures(periodBills, notes, r);
    const t = f.t;
    const profit = t.rev - t.cost, profitO = t.revO - t.costO;
    let body = tiles([
      [`Sale (${words})`, Money.money(t.rev)], [`Cost (${words})`, Money.money(t.cost)],
      ['Profit', Money.money(profit), toneOf(profit)], ['Margin', margin(profit, t.rev), profit < 0 ? 'bad' : ''],
      [`Profit ${otherWords}`, Money.money(profitO), profitO < 0 ? 'bad' : ''], ['Not costed', Money.money(t.blind), t.blind > NOTHING ? 'warn' : ''],
    ]);
    let note = readingNote(r);
    if (t.disc > NOTHING) note += ` Bill discounts of ${esc(Money.money(t.disc))} are already taken off.`;
    if (f.nl.count) {
      note += ` ${f.nl.count} credit ${plural(f.nl.count, 'note', 'notes')} in this period — ${esc(Money.money(f.nl.goods))} of goods taken back — ${plural(f.nl.count, 'is', 'are')} already off these figures, as on the Sale report.`;
    }
    body += `<p class="rp-note">${note}</p>`;
    if (t.blindLines) {
      body += `<p class="rp-warn">${t.blindLines} ${plural(t.blindLines, 'line', 'lines')} worth ${esc(Money.money(t.blind))} could not be costed and are NOT counted in the profit above. That happens when a medicine is billed straight from the national list instead of from your own stock, so the app never learned what you paid for it. Add those medicines to your stock with a purchase price and they start counting.</p>`;
    }
    const mode = store.get('ph_profit_mode') === 'day' ? 'day' : 'med';
    body += readingChips(r) + `<button type="button" class="chip${mode === 'med' ? ' on' : ''}" data-cut="med">By medicine</button>`
      + `<button type="button" class="chip${mode === 'day' ? ' on' : ''}" data-cut="day">By day</button></div>`;
    let shown = 0;
    let lines = [];
    if (mode === 'day') {
      shown = f.days.length;
      body += `<table class="rp-table"><thead><tr><th>Day</th><th class="num">Bills</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th><th class="num">Not costed</th></tr></thead>`;
      lines = f.days.map((d) => {
          const pf = d.rev - d.cost;
          return `<tr><td>${esc(ddmmyyyy(d.day))}</td><td class="num">${d.bills}</td><td class="num">${esc(Money.money(d.rev))}</td><td class="num">${esc(Money.money(d.cost))}</td>`
            + `<td class="num ${toneOf(pf)}"><b>${esc(Money.money(pf))}</b></td><td class="num">${margin(pf, d.rev)}</td><td class="num">${Math.abs(d.blind) > NOTHING ? esc(Money.money(d.blind)) : '—'}</td></tr>`;
      });
      body += (shown ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, 'No bills in this period.')) + '</tbody></table>';
    } else {
      shown = f.meds.length;
      body += `<table class="rp-table"><thead><tr><th>Medicine</th><th class="num">Qty</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th></tr></thead>`;
      lines = f.meds.map((m) => {
          const pf = m.rev - m.cost;
          return `<tr><td>${esc(m.name)}</td><td class="num">${esc(Money.qty(m.qty))}</td><td class="num">${esc(Money.money(m.rev))}</td><td class="num">${esc(Money.money(m.cost))}</td>`
            + `<td class="num ${toneOf(pf)}"><b>${esc(Money.money(pf))}</b></td><td class="num">${margin(pf, m.rev)}</td></tr>`;
      });
      body += (shown ? '<tbody data-lines>' : '<tbody>' + emptyRow(6, 'Nothing here can be costed yet. Put a purchase price on your medicines and the next bill will tell you what it earned.')) + '</tbody></table>';
    }
    frame(pane, 'Profit', `${periodBills.length} ${plural(periodBills.length, 'bill', 'bills')} · ${t.lines} ${plural(t.lines, 'line', 'lines')} costed · ${words}`, body, { rows: shown, lines });
    wireSwitches(pane);
  }

  function wireSwitches(pane) {
    const route = current.route;
    pane.querySelectorAll('[data-reading]').forEach((el) => el.addEventListener('click', () => { store.set('ph_profit_basis', el.dataset.reading); draw(pane, route); }));
    pane.querySelectorAll('[data-cut]').forEach((el) => el.addEventListener('click', () => { store.set('ph_profit_mode', el.dataset.cut); draw(pane, route); }));
  }

  // ---- Item-wise ----

  function itemFigures(periodBills, notes, r) {
    const other = r === 'ex' ? 'inc' : 'ex';
    const meds = new Map();
    const medOf = (n) => {
      const k = nameKey(n);
      let m = meds.get(k);
      if (!m) meds.set(k, m = { name: n, qty: 0, lines: 0, bills: 0, rev: 0, cost: 0, revO: 0, costO: 0, blind: 0, costed: 0 });
      return m;
    };
    const creditable = registered();
    for (const b of periodBills) {
      const seen = new Set();
      for (const line of profitOf(b, creditable).each) {
        const m = medOf(line.name);
        m.qty += line.qty; m.lines += 1;
        if (!seen.has(m)) { seen.add(m); m.bills += 1; }
        if (line.costed) {
          m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
          m.revO += pick(line, other, 'rev'); m.costO += pick(line, other, 'cost'); m.costed += 1;
        } else m.blind += pick(line, r, 'rev');
      }
    }
    const nl = noteLines(notes, periodBills, creditable);
    for (const line of nl.lines) {
      const m = medOf(line.name);
      m.qty += line.qty;
      if (line.costed) {
        m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
        m.revO += pick(line, other, 'rev'); m.costO += pick(line, other, 'cost');
      } else m.blind += pick(line, r, 'rev');
    }
    const rows = [...meds.values()].map((m) => Object.assign(m, {
      sale: m.rev + m.blind, profit: m.rev - m.cost, profitO: m.revO - m.costO,
      all: m.lines > 0 && m.costed === m.lines, some: m.costed > 0,
    })).sort((a, b) => b.sale - a.sale);
    return { rows, nl };
  }

  function drawItems(pane, periodBills, notes) {
    const r = reading();
    const words = readingWords(r), otherWords = readingWords(r === 'ex' ? 'inc' : 'ex');
    const f = itemFigures(periodBills, notes, r);
    const units = f.rows.reduce((s, m) => s + m.qty, 0);
    const sale = f.rows.reduce((s, m) => s + m.sale, 0);
    const profit = f.rows.reduce((s, m) => s + m.profit, 0);
    const profitO = f.rows.reduce((s, m) => s + m.profitO, 0);
    let body = tiles([
      ['Medicines sold', String(f.rows.length)], ['Units', Money.qty(units)], [`Sale (${words})`, Money.money(sale)],
      ['Profit on what is costed', Money.money(profit), toneOf(profit)], [`Profit ${otherWords}`, Money.money(profitO), profitO < 0 ? 'bad' : ''],
    ]);
    let note = readingNote(r) + ' Where a medicine has no purchase price the profit columns show a dash: the sale is real, the margin is simply not known yet.';
    if (f.nl.count) {
      note += ` ${f.nl.count} credit ${plural(f.nl.count, 'note', 'notes')} in this period — ${esc(Money.money(f.nl.goods))} of goods taken back — ${plural(f.nl.count, 'is', 'are')} already off these figures.`;
    }
    const both = f.rows.filter((m) => m.some && !m.all).length;
    if (both) note += ` ${both} ${plural(both, 'medicine was', 'medicines were')} sold both ways in this period, so ${plural(both, 'its', 'their')} profit covers only the costed part.`;
    body += `<p class="rp-note">${note}</p>` + readingChips(r) + '</div>';
    body += `<table class="rp-table"><thead><tr><th>Medicine</th><th class="num">Qty</th><th class="num">Bills</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th></tr></thead>`;
    const lines = f.rows.map((m) => `<tr><td>${esc(m.name)}</td><td class="num">${esc(Money.qty(m.qty))}</td><td class="num">${m.bills}</td>`
        + `<td class="num"><b>${esc(Money.money(m.sale))}</b></td><td class="num">${m.some ? esc(Money.money(m.cost)) : '—'}</td>`
        + `<td class="num ${m.some ? toneOf(m.profit) : ''}">${m.some ? `<b>${esc(Money.money(m.profit))}</b>` : '—'}</td><td class="num">${m.some ? margin(m.profit, m.rev) : '—'}</td></tr>`);
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, 'Nothing was sold in this period.')) + '</tbody></table>';
    const unitWord = units === 1 ? 'unit' : 'units';
    frame(pane, 'Item-wise', `${f.rows.length} ${plural(f.rows.length, 'medicine', 'medicines')} · ${Money.qty(units)} ${unitWord} · ${words}`, body, { rows: f.rows.length, lines });
    wireSwitches(pane);
  }

  // ---- Records beside the bills ----

  // Every page of a list, to its total: a first page alone would drop the rest
  // silently. A list that cannot be read counts as empty.
  async function everyPage(path, key) {
    try {
      const rows = await API.allPages(path, key, 500, 400);
      if (rows.length || key === 'data') return rows;
      return await API.allPages(path, 'data', 500, 400);
    } catch { return []; }
  }
  async function purchasesHeld() {
    const S = NEAR.Suppliers();
    if (!S || !S.purchases) return [];
    try { return list(await S.purchases()).filter(isObj); } catch { return []; }
  }

  // ---- Day book ----

  const upper = (m) => (text(m).trim() ? text(m).trim().toUpperCase() : 'CASH');
  const lower = (m) => (text(m).trim() ? text(m).trim().toLowerCase() : 'cash');
  const timeOf = (v) => { const t = v === undefined || v === null || v === '' ? NaN : new Date(v).getTime(); return Number.isNaN(t) ? null : t; };
  const billNo = (b) => text(b.invoiceId || b.invoiceNumber);

  // What came in on a bill after (or beside) the sale, entry by entry.
  function billLog(b) {
    if (list(b.creditPayments).length) return list(b.creditPayments).filter(isObj);
    if (num(b.creditPaid) > 0 && b.creditPaidAt) return [{ amount: b.creditPaid, method: b.creditPaidMethod, at: b.creditPaidAt }];
    return [];
  }
  function purchaseLog(p) {
    if (list(p.payments).length) return list(p.payments).filter(isObj);
    if (num(p.paidAmount) > 0 && lower(p.paymentMethod) !== 'credit') return [{ amount: p.paidAmount, method: p.paymentMethod, date: p.date || p.createdAt }];
    return [];
  }
  const purchaseRef = (p) => text(p.billNo || p.purchaseNo) || '—';
  const supplierOf = (p) => text(p.vendorName || p.supplierName) || 'Supplier';

  // Every rupee that moved in the period; `inside` says whether a local day is in it.
  function dayEntries({ periodBills = [], all = [], purchases = [], expenses = [], payments = [] }, inside) {
    const out = [];
    const within = (v) => timeOf(v) !== null && inside(Dates.localDay(v));
    const add = (e) => out.push(Object.assign({ ref: '—', parts: [] }, e, { at: timeOf(e.when) || 0 }));
    for (const b of periodBills) {
      const parts = Money.payParts(b);
      const took = parts.reduce((s, x) => s + x.amount, 0);
      add({ when: momentOf(b), type: lower(b.paymentMethod) === 'credit' ? 'Sale on credit' : 'Sale', ref: billNo(b) || '—',
        party: text(b.customerName) || 'Cash', mode: Money.payWords(b), side: took > NOTHING ? 'C' : '',
        amount: took > NOTHING ? took : num(b.grandTotal), parts, bill: b });
    }
    for (const b of all.filter(isObj)) {
      const made = timeOf(momentOf(b));
      for (const e of billLog(b)) {
        const when = e.at || e.date;
        const how = lower(e.method);
        if (!within(when) || !(num(e.amount) > 0) || e.voucher || how === 'split' || how === 'credit_note') continue;
        const near = made !== null && Math.abs(timeOf(when) - made) <= 5 * 60000;
        add({ when, type: near ? 'Paid on the bill' : 'Collection', ref: billNo(b) || '—', party: text(b.customerName) || 'Cash',
          mode: upper(e.method), side: 'C', amount: num(e.amount), parts: [{ method: how, amount: num(e.amount) }], bill: b });
      }
    }
    for (const p of purchases.filter(isObj)) {
      const when = p.date || p.createdAt || p.billDate;
      if (within(when)) add({ when, type: 'Purchase', ref: purchaseRef(p), party: supplierOf(p), mode: upper(p.paymentMethod), side: '', amount: num(p.grandTotal) });
      for (const e of purchaseLog(p)) {
        const at = e.date || e.at;
        if (!within(at) || !(num(e.amount) > 0) || lower(e.method) === 'debit_note') continue;
        add({ when: at, type: 'Paid to supplier', ref: purchaseRef(p) + (text(e.ref) ? ' · ' + text(e.ref) : ''), party: supplierOf(p),
          mode: upper(e.method), side: 'D', amount: num(e.amount), parts: [{ method: lower(e.method), amount: num(e.amount) }] });
      }
    }
    for (const x of expenses.filter(isObj)) {
      const when = x.date || x.createdAt;
      if (!within(when) || !(num(x.amount) > 0)) continue;
      add({ when, type: 'Expense', ref: text(x.category) || '—', party: text(x.title) || text(x.category) || 'Expense',
        mode: upper(x.paymentMethod), side: 'D', amount: num(x.amount), parts: [{ method: lower(x.paymentMethod), amount: num(x.amount) }] });
    }
    for (const v of payments.filter(isObj)) {
      const when = v.date || v.createdAt;
      if (!within(when) || !(num(v.amount) > 0)) continue;
      const inward = v.direction === 'received';
      add({ when, type: inward ? 'Receipt' : 'Payment', ref: text(v.reference) || '—', party: text(v.partyName) || '—',
        mode: upper(v.method), side: inward ? 'C' : 'D', amount: num(v.amount), parts: [{ method: lower(v.method), amount: num(v.amount) }] });
    }
    return out.sort((a, b) => b.at - a.at);
  }

  function dayFigures(entries) {
    const f = { moneyIn: 0, moneyOut: 0, credit: 0, cash: 0 };
    for (const e of entries) {
      if (e.side === 'C') f.moneyIn += e.amount;
      if (e.side === 'D') f.moneyOut += e.amount;
      if (e.type === 'Sale on credit') f.credit += e.amount;
      const cash = e.parts.filter((x) => x.method === 'cash').reduce((s, x) => s + num(x.amount), 0);
      if (e.side === 'C') f.cash += cash;
      if (e.side === 'D') f.cash -= cash;
    }
    for (const k of Object.keys(f)) f[k] = Money.round2(f[k]);
    return f;
  }

  let daySide = 'all';   // the C/D chip, for the page's life
  const dayRead = new WeakMap();

  async function drawDay(pane, periodBills, notes, gone, o) {
    const [purchases, expenses, payments] = await Promise.all([purchasesHeld(), everyPage('/expenses', 'expenses'), everyPage('/payments', 'payments')]);
    if (!o.still()) return;
    const entries = dayEntries({ periodBills, all: o.all, purchases, expenses, payments }, dayTest(period()));
    dayRead.set(pane, { entries, bills: periodBills.length });
    paintDay(pane);
  }

  function paintDay(pane) {
    const { entries, bills } = dayRead.get(pane);
    const f = dayFigures(entries);
    const shown = daySide === 'all' ? entries : entries.filter((e) => e.side === daySide);
    const justTime = period().range === 'today';
    const records = new Map();
    const chip = (id, words) => `<button type="button" class="chip${daySide === id ? ' on' : ''}" data-side="${id}">${esc(words)}</button>`;
    let body = tiles([
      ['Bills', String(bills)], ['Money in · C', Money.money(f.moneyIn), 'good'], ['Money out · D', Money.money(f.moneyOut), f.moneyOut > NOTHING ? 'bad' : ''],
      ['Net', Money.money(f.moneyIn - f.moneyOut)], ['Cash ±', Money.money(f.cash)], ['On credit', Money.money(f.credit), f.credit > NOTHING ? 'bad' : ''],
    ]) + `<div class="rp-chips">${chip('all', 'All')}${chip('C', 'C — money in')}${chip('D', 'D — money out')}</div>`;
    body += '<table class="rp-table"><thead><tr><th>Time</th><th>Entry</th><th>Ref</th><th>Party</th><th>Payment</th><th>C / D</th><th class="num">Amount</th></tr></thead>';
    const lines = shown.map((e, i) => {
      const key = e.bill ? 'd' + i : '';
      if (e.bill) records.set(key, e.bill);
      const when = justTime ? new Date(e.at).toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit' }) : dateTime(e.when);
      const side = e.side ? `<b class="${e.side === 'C' ? 'good' : 'bad'}">${e.side}</b>` : '—';
      return `<tr${key ? ` data-open="bill" data-key="${key}" tabindex="0"` : ''}><td>${esc(when)}</td><td>${esc(e.type)}</td><td>${esc(e.ref)}</td>`
        + `<td>${esc(e.party)}</td><td>${esc(e.mode)}</td><td>${side}</td><td class="num">${esc(Money.money(e.amount))}</td></tr>`;
    });
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, daySide === 'all' ? 'Nothing moved in this period.' : 'Nothing on this side in this period.')) + '</tbody></table>';
    frame(pane, 'Day book', 'Money in (C) and out (D), entry by entry', body, { rows: shown.length, records, lines });
    pane.querySelectorAll('[data-side]').forEach((el) => el.addEventListener('click', () => { daySide = el.dataset.side; paintDay(pane); }));
  }

  // ---- Payments in and out ----

  function moneyRows(all, purchases, inside) {
    const inn = [], out = [];
    for (const b of list(all).filter(isObj)) {
      const who = text(b.customerName) || text(b.customerPhone) || 'Cash';
      if (list(b.creditPayments).length) {
        for (const e of list(b.creditPayments).filter(isObj)) {
          if (lower(e.method) === 'credit_note') continue;
          inn.push({ when: e.at || b.creditPaidAt || b.date, who, against: billNo(b), amount: num(e.amount), how: upper(e.method), note: text(e.remarks) });
        }
      } else if (num(b.creditPaid) > 0 && b.creditPaidAt) {
        inn.push({ when: b.creditPaidAt, who, against: billNo(b), amount: num(b.creditPaid), how: upper(b.creditPaidMethod), note: 'total on the bill' });
      }
    }
    const S = NEAR.Suppliers();
    for (const p of list(purchases).filter(isObj)) {
      const who = (S && S.nameOf ? S.nameOf(p) : text(p.vendorName)) || 'Supplier';
      for (const e of list(p.payments).filter(isObj)) {
        if (lower(e.method) === 'debit_note') continue;
        out.push({ when: e.date || p.billDate, who, against: [text(p.billNo), text(e.ref)].filter(Boolean).join(' · '),
          amount: num(e.amount), how: upper(e.method), note: text(e.note) });
      }
    }
    const keep = (rows) => rows.map((r) => Object.assign(r, { at: timeOf(r.when) }))
      .filter((r) => r.at !== null && inside(Dates.localDay(r.when))).sort((a, b) => b.at - a.at);
    const kept = { inn: keep(inn), out: keep(out) };
    const days = new Map();
    const dayOf = (d) => days.get(d) || days.set(d, { day: d, collected: 0, paid: 0 }).get(d);
    for (const r of kept.inn) dayOf(Dates.localDay(r.when)).collected += r.amount;
    for (const r of kept.out) dayOf(Dates.localDay(r.when)).paid += r.amount;
    kept.days = [...days.values()].sort((a, b) => b.day.localeCompare(a.day));
    kept.collected = Money.round2(kept.inn.reduce((s, r) => s + r.amount, 0));
    kept.paid = Money.round2(kept.out.reduce((s, r) => s + r.amount, 0));
    return kept;
  }

  async function drawMoney(pane, periodBills, notes, gone, o) {
    pane.textContent = 'Reading the payments…';
    const purchases = await purchasesHeld();
    if (!o.still()) return;
    const m = moneyRows(o.all, purchases, dayTest(period()));
    const dash = (v) => (Math.abs(v) > NOTHING ? esc(Money.money(v)) : '—');
    const side = (rows, who) => '<table class="rp-table"><thead><tr><th>Date</th><th>' + who + '</th><th>Against</th><th>How</th><th>Note</th><th class="num">Amount</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr><td>${esc(dateTime(r.when))}</td><td><b>${esc(r.who)}</b></td><td>${esc(r.against)}</td><td>${esc(r.how)}</td><td>${esc(r.note)}</td><td class="num">${esc(Money.money(r.amount))}</td></tr>`).join('')
        : emptyRow(6, 'Nothing in this period.')) + '</tbody></table>';
    const lines = m.days.map((d) => {
      const net = d.collected - d.paid;
      return `<tr><td>${esc(ddmmyyyy(d.day))}</td><td class="num">${dash(d.collected)}</td><td class="num">${dash(d.paid)}</td><td class="num${net < -NOTHING ? ' bad' : ''}"><b>${esc(Money.money(net))}</b></td></tr>`;
    });
    const tab = (id, words, n) => `<button type="button" class="chip${id === 'days' ? ' on' : ''}" data-mtab="${id}">${esc(words)} · ${n}</button>`;
    const body = tiles([['Collected', Money.money(m.collected), 'good'], ['Paid out', Money.money(m.paid), 'bad'],
      ['Net', Money.money(m.collected - m.paid)], ['Days with movement', String(m.days.length)]])
      + `<div class="rp-chips">${tab('days', 'Day by day', m.days.length)}${tab('in', 'Collected', m.inn.length)}${tab('out', 'Paid out', m.out.length)}</div>`
      + '<div data-mpane="days"><table class="rp-table"><thead><tr><th>Day</th><th class="num">Collected</th><th class="num">Paid out</th><th class="num">Net</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(4, 'No money moved in this period.')) + '</tbody></table></div>'
      + `<div data-mpane="in" hidden>${side(m.inn, 'From')}</div><div data-mpane="out" hidden>${side(m.out, 'To')}</div>`;
    frame(pane, 'Payments', 'What came in and what went out', body, { rows: m.inn.length || m.out.length ? m.days.length : 0, lines });
    // The three tables are built once; a tab only shows one, so each keeps its scroll place.
    pane.querySelectorAll('[data-mtab]').forEach((el) => el.addEventListener('click', () => {
      pane.querySelectorAll('[data-mtab]').forEach((c) => c.classList.toggle('on', c === el));
      pane.querySelectorAll('[data-mpane]').forEach((d) => { d.hidden = d.dataset.mpane !== el.dataset.mtab; });
    }));
  }

  // ---- Stock analysis ----

  function stockRows(periodBills, meds, now = Date.now()) {
    const times = periodBills.map((b) => timeOf(momentOf(b))).filter((t) => t !== null);
    const days = times.length ? Math.max(1, Math.round((now - Math.min(...times)) / 86400000)) : 1;
    const sold = new Map();
    for (const b of periodBills) {
      for (const l of list(Money.billProfit(b).each)) if (!l.charge) sold.set(text(l.name), (sold.get(text(l.name)) || 0) + num(l.qty));
    }
    const rows = [];
    for (const m of list(meds).filter(isObj)) {
      const stock = num(Bill.stockOf(m));
      const s = sold.get(text(m.name)) || 0;
      const daily = s > 0 ? s / days : 0;
      if (!(stock > 0) && !s) continue;
      rows.push({ med: m, stock, sold: s, daily, month: daily * 30, cover: daily > 0 ? stock / daily : null, value: stock * num(m.purchasePrice) });
    }
    const asleep = rows.filter((r) => r.stock > 0 && !r.sold).sort((a, b) => b.value - a.value);
    const running = rows.filter((r) => r.cover !== null && r.cover <= 21).sort((a, b) => a.cover - b.cover);
    const fastest = rows.filter((r) => r.sold > 0).sort((a, b) => b.sold - a.sold).slice(0, 25);
    return { days, rows, sold, asleep, running, fastest, value: rows.reduce((s, r) => s + r.value, 0), asleepValue: asleep.reduce((s, r) => s + r.value, 0) };
  }

  function drawMove(pane, periodBills) {
    const f = stockRows(periodBills, medicines);
    const records = new Map();
    const row = (r, cells) => {
      const key = 'm' + records.size;
      records.set(key, r.med);
      return `<tr data-open="medicine" data-key="${key}" tabindex="0"><td>${esc(r.med.name)}</td>${cells}</tr>`;
    };
    const q = (n) => esc(Money.qty(Math.round(n)));
    const table = (heads, rows, none) => `<table class="rp-table"><thead><tr>${heads.map((h, i) => `<th${i ? ' class="num"' : ''}>${esc(h)}</th>`).join('')}</tr></thead><tbody>`
      + (rows.length ? rows.join('') : emptyRow(heads.length, none)) + '</tbody></table>';
    const html = '<div class="rp-band"><div><div class="pg-title">Stock analysis</div></div></div>' + tiles([
      ['On the shelf', Money.money(f.value)], ['Asleep', Money.money(f.asleepValue), f.asleepValue > NOTHING ? 'bad' : ''],
      ['Running out', String(f.running.length), f.running.length ? 'bad' : 'good'], ['Moving', String(f.rows.filter((r) => r.sold > 0).length), 'good'],
      ['Measured over', `${f.days} ${plural(f.days, 'day', 'days')}`],
    ])
      + '<h3>Runs out first</h3><p class="rp-note">Days left is what is on the shelf divided by how fast it has been selling. Order by the days, not by the quantity.</p>'
      + table(['Medicine', 'In stock', 'Sold /month', 'Days left', 'Order about'], f.running.slice(0, 60).map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${q(r.month)}</td><td class="num ${r.cover <= 7 ? 'out' : 'low'}">${Math.round(r.cover)}</td>`
        + `<td class="num"><b>${Math.max(1, Math.round(r.month - r.stock))}</b></td>`)), 'Nothing is close to running out.')
      + '<h3>Money asleep</h3><p class="rp-note">On the shelf, and not one sold in this period. Worth a look before the next order — and before it expires.</p>'
      + table(['Medicine', 'In stock', 'Worth', 'Company'], f.asleep.slice(0, 60).map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${esc(Money.money(r.value))}</td><td class="num">${esc(r.med.brand || '—')}</td>`)), 'Everything on the shelf has sold at least once.')
      + '<h3>Sells fastest</h3><p class="rp-note">Keep these in. Running out of one of these is a customer who goes to the next shop.</p>'
      + table(['Medicine', 'Sold', 'Sold /month', 'In stock', 'Days left'], f.fastest.map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.sold))}</td><td class="num">${q(r.month)}</td><td class="num${r.stock <= 0 ? ' out' : ''}">${esc(Money.qty(r.stock))}</td>`
        + `<td class="num">${r.cover === null ? '—' : Math.round(r.cover)}</td>`)), 'Nothing sold in this period yet.');
    pane.innerHTML = `<div class="rp-scroll">${html}</div>`;
    wireRows(pane, records);
  }

  // ---- Schedule H1 register ----
  // Made from the bills every time: a register kept apart drifts from them.

  const SCOPES = [
    { key: 'h1', label: 'Schedule H1', schedules: ['H1'] },
    { key: 'h1x', label: 'H1 and X', schedules: ['H1', 'X'] },
    { key: 'rx', label: 'Every prescription drug', schedules: ['H', 'H1', 'X'] },
    { key: 'g', label: 'Schedule G', schedules: ['G'] },
    { key: 'all', label: 'Every scheduled drug', schedules: ['H', 'H1', 'X', 'G'] },
  ];
  const scopeOf = (key) => SCOPES.find((s) => s.key === key) || SCOPES[0];
  const medSchedule = (m) => text(m && isObj(m.extra) ? m.extra.schedule : '').trim().toUpperCase();

  // A line's schedule: its own, else its medicine's by id, else by name, so a
  // medicine deleted from the shelf is still found. Read for every line of
  // every bill, so each schedule and name as written is worked out once.
  function scheduleReader(meds) {
    const byId = new Map(), byName = new Map();
    for (const m of list(meds).filter(isObj)) {
      const s = medSchedule(m);
      if (!s) continue;
      const id = text(m._id != null ? m._id : m.id);
      if (id && !byId.has(id)) byId.set(id, s);
      const n = text(m.name).trim().toLowerCase();
      if (n && !byName.has(n)) byName.set(n, s);
    }
    const owns = new Map(), names = new Map();
    return (l) => {
      if (!l) return '';
      const raw = l.schedule;
      if (raw !== undefined && raw !== null && raw !== '') {
        let own = owns.get(raw);
        if (own === undefined) { own = text(raw).trim().toUpperCase(); owns.set(raw, own); }
        if (own) return own;
      }
      const s = byId.size ? byId.get(text(l.productId)) : undefined;
      if (s || !byName.size) return s || '';
      const name = text(l.productName);
      let found = names.get(name);
      if (found === undefined) { found = byName.get(name.trim().toLowerCase()) || ''; names.set(name, found); }
      return found;
    };
  }

  const filedAt = (b) => { const t = Date.parse(b.createdAt || b.date || ''); return Number.isNaN(t) ? 0 : t; };
  const natural = new Intl.Collator('en', { numeric: true });

  // Every entry the shop ever made for a scope, numbered in filing order, each
  // schedule in its own series; the period is cut only afterwards.
  function h1Entries(all, scopeKey, meds) {
    const scope = scopeOf(scopeKey);
    const read = scheduleReader(meds);
    const bills = [];
    for (const b of list(all)) if (isObj(b)) bills.push({ b, at: filedAt(b), no: billNo(b) });
    bills.sort((x, y) => (x.at - y.at) || natural.compare(x.no, y.no));
    const next = new Map();
    const out = [];
    for (const { b } of bills) {
      if (!Array.isArray(b.items)) continue;
      for (const l of b.items) {
        if (!isObj(l)) continue;
        const sch = read(l);
        if (!sch || !scope.schedules.includes(sch)) continue;
        const serial = (next.get(sch) || 0) + 1;
        next.set(sch, serial);
        out.push({ serial, bill: b, line: l, schedule: sch });
      }
    }
    return out;
  }

  function h1Qty(l) {
    const back = !!l.returned || num(l.total) < 0;
    const unit = text(l.unit) || (l.loose ? 'Tab' : 'Pcs');
    return (back ? '−' : '') + Money.qty(Math.abs(num(l.qty))) + ' ' + unit;
  }
  function prescriberOf(b) {
    const who = [b.doctorName, b.doctorName2].map((n) => text(n).trim()).filter(Boolean).join(', ');
    const where = text(b.doctorAddress).trim();
    return who && where ? who + ', ' + where : who;
  }

  // A bill's entries lie together, so each bill is weighed once, not once per entry.
  function h1Figures(all, scopeKey, meds, inside) {
    const inPeriod = (entries) => {
      const out = [];
      let last = null, keep = false;
      for (const e of entries) {
        if (e.bill !== last) { last = e.bill; keep = inside(stampOf(last).day) && !Money.isOpening(last); }
        if (keep) out.push(e);
      }
      return out;
    };
    const entries = inPeriod(h1Entries(all, scopeKey, meds));
    let missing = 0, noAddress = 0;
    let last = null, lacks = false, unaddressed = false;
    const bills = new Set(), names = new Set();
    for (const { bill: b, line: l } of entries) {
      if (b !== last) {
        last = b;
        bills.add(b);
        const named = !!prescriberOf(b);
        lacks = !named || !text(b.customerAddress).trim();
        unaddressed = named && !text(b.doctorAddress).trim();
      }
      if (lacks) missing++;
      if (unaddressed) noAddress++;
      names.add(text(l.productName));
    }
    // Nothing in this scope: one reading of every schedule counts the others.
    let others = [];
    if (!entries.length) {
      const every = inPeriod(h1Entries(all, 'all', meds));
      others = SCOPES.filter((s) => s.key !== scopeOf(scopeKey).key)
        .map((s) => ({ scope: s, count: every.filter((e) => s.schedules.includes(e.schedule)).length })).filter((o) => o.count);
    }
    return {
      entries, missing, noAddress, others,
      medicines: new Set([...names].map((n) => n.trim().toLowerCase())).size,
      bills: bills.size,
    };
  }

  function h1Scope() { return scopeOf(store.get('ph_h1_scope')); }

  function drawH1(pane, periodBills, notes, gone, o) {
    const scope = h1Scope();
    const f = h1Figures(o.all, scope.key, medicines, dayTest(period()));
    const n = f.entries.length;
    // A year's register is tens of thousands of rows: each made when first shown.
    const records = { get: (key) => { const e = f.entries[Number(text(key).slice(1))]; return e && e.bill; } };
    const miss = '<i class="rp-miss">not recorded</i>';
    const row = (e, i) => {
      const b = e.bill, l = e.line;
      const address = text(b.customerAddress).trim(), who = prescriberOf(b);
      return `<tr data-open="bill" data-key="h${i}"><td class="num">${e.serial}</td><td>${esc(Dates.paperDate(b.date || b.createdAt))}</td>`
        + `<td>${esc(billNo(b) || '—')}</td><td>${esc(e.schedule)}</td><td>${esc(text(b.customerName) || '—')}</td>`
        + `<td>${address ? esc(address) : miss}</td><td>${who ? esc(who) : miss}</td><td><b>${esc(text(l.productName) || '—')}</b></td>`
        + `<td>${esc(text(l.batchNumber) || '—')}</td><td class="num">${esc(h1Qty(l))}</td></tr>`;
    };
    const chip = (s) => `<button type="button" class="chip${s.key === scope.key ? ' on' : ''}" data-scope="${s.key}">${esc(s.label)}</button>`;
    let body = tiles([['Entries', String(n)], ['Bills', String(f.bills)], ['Medicines', String(f.medicines)],
      ['Missing details', String(f.missing), f.missing ? 'bad' : 'good']])
      + `<div class="rp-chips">${SCOPES.map(chip).join('')}<button type="button" data-h1print${n ? '' : ' disabled'}>Print register</button></div>`;
    if (f.missing) {
      body += `<p class="rp-note"><b>${f.missing} ${plural(f.missing, 'entry has', 'entries have')}</b> no prescriber named or no address for the patient. `
        + 'The rule asks for both. Open the bill from its row and complete it.</p>';
    }
    if (f.noAddress) {
      body += `<p class="rp-note">${f.noAddress} ${plural(f.noAddress, 'entry names', 'entries name')} the prescriber but not the prescriber's address, `
        + 'which the rule also asks for. The bill has a box for it from this version on.</p>';
    }
    const none = `No ${scope.label} sale in this period.`
      + (f.others.length ? ' But ' + f.others.map((x) => `${x.count} under ${x.scope.label}`).join(', ') + ' — pick that scope above.' : '');
    body += '<table class="rp-table"><thead><tr><th class="num">Sl.</th><th>Date</th><th>Bill</th><th>Sch.</th><th>Patient</th><th>Address</th>'
      + '<th>Prescriber</th><th>Medicine</th><th>Batch</th><th class="num">Qty</th></tr></thead>'
      + (n ? '<tbody data-lines>' : '<tbody>' + emptyRow(10, none)) + '</tbody></table>'
      + '<p class="rp-note">Serial numbers run in the order bills were filed, so a back-dated sale is entered at the end and nothing already printed is renumbered. '
      + 'A medicine whose schedule has not been set on its own page cannot appear here — this is a record the shop must check, not a compliance guarantee.</p>';
    frame(pane, 'Schedule H1 register', scope.label, body, { rows: n, records, lines: f.entries, row });
    const route = current.route;
    pane.querySelectorAll('[data-scope]').forEach((el) => el.addEventListener('click', () => { store.set('ph_h1_scope', el.dataset.scope); draw(pane, route); }));
    pane.querySelector('[data-h1print]').addEventListener('click', () => printH1(f.entries, scope));
  }

  const H1_CSS = [
    '.h1r-t { width: 100%; border-collapse: collapse; }',
    '.h1r-t th, .h1r-t td { border: 1px solid #444; padding: 4px 5px; vertical-align: top; text-align: left; font: 9.5px/1.35 "Segoe UI", Arial, sans-serif; }',
    '.h1r-t thead tr.h1r-cols th { background: #eee; font-weight: bold; }',
    '.h1r-t .h1r-n { text-align: right; white-space: nowrap; } .h1r-t .h1r-nw { white-space: nowrap; }',
    '.h1r-t tr { break-inside: avoid; page-break-inside: avoid; }',
    '.h1r-t th.h1r-shop { border: none; padding: 0 0 6px; font-weight: normal; background: none; }',
    '.h1r-name { font: bold 15px/1.25 "Segoe UI", Arial, sans-serif; }',
    '.h1r-line { font: 10px/1.45 "Segoe UI", Arial, sans-serif; color: #222; }',
    '.h1r-title { font: bold 11px/1.5 "Segoe UI", Arial, sans-serif; margin-top: 5px; border-top: 1px solid #444; border-bottom: 1px solid #444; padding: 3px 0; }',
    '.h1r-foot { margin-top: 10px; font: 9.5px/1.6 "Segoe UI", Arial, sans-serif; color: #222; }',
    '.h1r-sign { margin-top: 34px; width: 60mm; border-top: 1px solid #444; padding-top: 3px; font: 9.5px/1.6 "Segoe UI", Arial, sans-serif; }',
  ].join('\n');

  // The A4 register: the shop block sits in the table head, so every printed page repeats it.
  function h1Sheet(entries, scope, shop, p = period()) {
    const s = shop || {};
    const contact = [text(s.address).trim(), text(s.phone).trim()].filter(Boolean).join(' · ');
    const licence = text(s.drugLicense).trim();
    const words = periodWords(p, false) || 'All dates';
    const n = entries.length;
    const head = `<tr><th class="h1r-shop" colspan="10"><div class="h1r-name">${esc(text(s.shopName))}</div>`
      + (contact ? `<div class="h1r-line">${esc(contact)}</div>` : '')
      + `<div class="h1r-line">${licence ? `Drug Licence No: <b>${esc(licence)}</b>` : '<b>Drug licence not set</b>'}</div>`
      + `<div class="h1r-title">REGISTER OF ${esc(scope.label.toUpperCase())} DRUGS · ${esc(words)}</div></th></tr>`
      + '<tr class="h1r-cols">' + ['Sl.', 'Date', 'Bill', 'Sch.', 'Patient', 'Address', 'Prescriber', 'Medicine', 'Batch', 'Qty']
        .map((h, i) => `<th${i === 0 || i === 9 ? ' class="h1r-n"' : ''}>${h}</th>`).join('') + '</tr>';
    const rows = entries.map((e) => {
      const b = e.bill, l = e.line;
      return `<tr><td class="h1r-n">${e.serial}</td><td class="h1r-nw">${esc(Dates.paperDate(b.date || b.createdAt))}</td><td class="h1r-nw">${esc(billNo(b) || '—')}</td>`
        + `<td>${esc(e.schedule)}</td><td>${esc(text(b.customerName))}</td><td>${esc(text(b.customerAddress).trim())}</td><td>${esc(prescriberOf(b))}</td>`
        + `<td>${esc(text(l.productName))}</td><td>${esc(text(l.batchNumber))}</td><td class="h1r-n">${esc(h1Qty(l))}</td></tr>`;
    }).join('');
    return `<table class="h1r-t"><thead>${head}</thead><tbody>${rows}</tbody></table>`
      + `<div class="h1r-foot">${n} ${plural(n, 'entry', 'entries')} · printed ${esc(Dates.paperDate(Date.now()))}</div>`
      + '<div class="h1r-sign">Signature of Registered Pharmacist</div>';
  }

  async function printH1(entries, scope) {
    if (!entries.length || typeof Printer === 'undefined' || !Printer.sheet) return;
    const S = NEAR.Settings();
    const shop = S && S.shop ? S.shop() : {};
    try {
      await Printer.sheet(h1Sheet(entries, scope, shop), { styles: H1_CSS, title: 'Schedule H1 register', size: 'A4', margin: '10mm' });
    } catch (e) { toast('Could not print the register — ' + text(e && e.message), true); }
  }

  // ---- Item history ----
  // Read from the server, which pairs the documents with the stock they moved;
  // the bill cache is never waited on.

  const HIST_KINDS = { sale: 'Sold', sale_return: 'Returned on the bill', purchase: 'Bought', credit_note: 'Returned — credit note',
    debit_note: 'Sent back — debit note', transfer: 'Moved', audit: 'Stock count', manual: 'Changed by hand', adjust: 'Adjusted',
    opening: 'Opening stock', reversal: 'Undone' };
  const HIST_DOCS = { Invoice: 'Bill', PurchaseOrder: 'Purchase', CreditNote: 'Credit note', DebitNote: 'Debit note',
    StockTransfer: 'Transfer', StockAudit: 'Count' };
  const medId = (m) => text(m && (m._id != null ? m._id : m.id));
  const qtyWords = (v) => String(Math.round(num(v) * 1000) / 1000);
  const signedQty = (v) => (num(v) > 0 ? '+' : '') + qtyWords(v);

  // The period's ends as days of this computer's calendar; none for "all".
  function histQuery(id, p = period(), now) {
    const today = Dates.today(now);
    let from = '', to = '';
    if (p.range === 'today') from = to = today;
    else if (p.range === 'week') {
      from = Dates.localDay(new Date(Number(today.slice(0, 4)), Number(today.slice(5, 7)) - 1, Number(today.slice(8, 10)) - 6).getTime());
      to = today;
    } else if (p.range === 'month') { from = today.slice(0, 8) + '01'; to = today; }
    else if (p.range === 'custom') { from = text(p.from); to = text(p.to); }
    return '/stock/item-history?productId=' + encodeURIComponent(id) + (from ? '&from=' + from : '') + (to ? '&to=' + to : '');
  }

  function histRow(r) {
    const when = text(r.date) || text(r.at);
    const day = /^\d{4}-\d{2}-\d{2}$/.test(when) ? ddmmyyyy(when) : Dates.paperDate(when) || '—';
    const at = timeOf(r.at);
    const clock = at === null ? '' : new Date(at).toTimeString().slice(0, 5);
    const kind = text(r.doc) ? HIST_DOCS[r.doc] || text(r.doc) : '';
    const docWords = kind ? (text(r.docNo) ? kind + ' ' + text(r.docNo) : kind) : '—';
    const notes = [text(r.party), text(r.note), text(r.batch) && 'batch ' + text(r.batch),
      r.loose && (qtyWords(r.qty) + ' ' + (text(r.unit) || 'loose') + ' cut'),
      r.byName && 'matched by name', r.stockMoved === false && 'stock not moved'].filter(Boolean).join(' · ');
    const change = num(r.change);
    const money = (v) => (Math.abs(num(v)) > NOTHING ? esc(Money.money(num(v))) : '');
    return `<tr><td>${esc(day)}${clock ? ` <small>${esc(clock)}</small>` : ''}</td><td>${esc(HIST_KINDS[r.kind] || text(r.kind))}</td>`
      + `<td>${esc(docWords)}</td><td>${esc(notes)}</td><td class="num">${change > 0 ? esc(qtyWords(change)) : ''}</td>`
      + `<td class="num">${change < 0 ? esc(qtyWords(-change)) : ''}</td><td class="num">${given(r.after) ? esc(qtyWords(r.after)) : ''}</td>`
      + `<td class="num">${money(r.rate)}</td><td class="num">${money(r.amount)}</td></tr>`;
  }

  function histPicker(med) {
    return `<div class="rp-pick"><input type="search" data-hist-find placeholder="Type the medicine's name, company or barcode…" value="${esc(med ? med.name : '')}">`
      + '<div class="rp-pick-list" data-hist-list hidden></div></div>';
  }

  function wireHistPicker(pane, route) {
    const box = pane.querySelector('[data-hist-find]');
    const shown = pane.querySelector('[data-hist-list]');
    if (!box || !shown) return;
    let found = [];
    const choose = (m) => { store.set('ph_report_hist_item', medId(m)); draw(pane, route); };
    box.addEventListener('input', () => {
      const typed = box.value.trim().toLowerCase();
      if (!typed) { shown.hidden = true; return; }
      found = list(medicines).filter((m) => isObj(m) && ['name', 'brand', 'manufacturer', 'company', 'barcode', 'sku']
        .some((k) => text(m[k]).toLowerCase().includes(typed))).slice(0, 20);
      shown.innerHTML = found.length ? found.map((m, i) => `<div class="rp-pick-row" data-pick="${i}"><b>${esc(m.name)}</b> `
        + `<small>${esc([text(m.brand) || text(m.manufacturer) || text(m.company), text(m.barcode)].filter(Boolean).join(' · '))}</small></div>`).join('')
        : '<div class="rp-pick-none">No medicine matches that.</div>';
      shown.hidden = false;
    });
    // On the press itself: the box's blur would otherwise hide the list first.
    shown.addEventListener('mousedown', (e) => {
      const row = e.target.closest('[data-pick]');
      if (!row) return;
      e.preventDefault();
      choose(found[Number(row.dataset.pick)]);
    });
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !shown.hidden && found.length) { e.preventDefault(); choose(found[0]); }
      else if (e.key === 'Escape' && !shown.hidden) { e.preventDefault(); e.stopPropagation(); shown.hidden = true; }
    });
    box.addEventListener('blur', () => setTimeout(() => { shown.hidden = true; }, 150));
  }

  async function drawHist(pane, still) {
    const route = current.route;
    const id = store.get('ph_report_hist_item');
    const med = id ? list(medicines).find((m) => isObj(m) && medId(m) === id) : null;
    if (!med) {
      frame(pane, 'Item history', 'Pick a medicine to see every purchase, sale, return and stock change it has had',
        histPicker(null) + '<p class="rp-note">Choose a medicine above.</p>');
      wireHistPicker(pane, route);
      return;
    }
    // The picker stays while the history is read, so another medicine can be chosen meanwhile.
    frame(pane, 'Item history', `${text(med.name)} — every purchase, sale, return and stock change`,
      histPicker(med) + `<p class="rp-note">Reading everything that happened to ${esc(med.name)}…</p>`);
    wireHistPicker(pane, route);
    let h;
    try {
      h = await API.request(histQuery(id));
    } catch (e) {
      if (!still()) return;
      frame(pane, 'Item history', text(med.name), histPicker(med) + `<p class="rp-note bad">${esc(text(e && e.message) || 'Could not read the history')}</p>`);
      wireHistPicker(pane, route);
      return;
    }
    if (!still()) return;   // moved to another report, or another medicine chosen
    const t = isObj(h && h.totals) ? h.totals : {};
    const prod = isObj(h && h.product) ? h.product : {};
    const unit = text(prod.unit);
    const rows = list(h && h.rows).filter(isObj);
    const figure = (label, value, small) => `<div class="kpi"><span>${esc(label)}</span><b>${esc(value)}${small ? ` <small>${esc(small)}</small>` : ''}</b></div>`;
    let body = histPicker(med) + '<div class="rp-tiles rp-hist-figures">' + figure('Stock now', qtyWords(prod.quantity), unit)
      + figure('Bought', qtyWords(t.bought)) + figure('Sold', qtyWords(t.sold))
      + figure('Returned in · out', qtyWords(t.returnedIn) + ' · ' + qtyWords(t.returnedOut)) + figure('Changed by hand', signedQty(t.byHand)) + '</div>';
    if (h && h.capped) body += '<p class="rp-note bad">This medicine has more history than one screen reads. Pick a shorter date range to see all of it.</p>';
    body += '<table class="rp-table"><thead><tr><th>Date</th><th>What</th><th>Document</th><th>Party · note</th><th class="num">In</th>'
      + '<th class="num">Out</th><th class="num">Stock after</th><th class="num">Rate</th><th class="num">Amount</th></tr></thead>'
      + (rows.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(9, 'Nothing happened to this medicine in these dates.')) + '</tbody></table>'
      + `<p class="rp-note">In and Out are the change to the shelf${unit ? ', in ' + esc(unit) : ''} — a cut strip counts as the part of the strip it took. `
      + 'Stock after is shown only where the shelf recorded it, never worked out backwards.</p>';
    frame(pane, 'Item history', `${text(med.name)} — every purchase, sale, return and stock change`, body, { rows: rows.length, lines: rows.map(histRow) });
    wireHistPicker(pane, route);
  }

  // ---- GST summary ----
  // The on-screen rate table reads lines its own way (an untyped line carries
  // no tax here, a bill's tax is IGST or halved into CGST and SGST); the return files read
  // them as the portal does. Both readings stand.

  function gstRates(periodBills) {
    const rows = new Map();
    for (const b of periodBills) {
      const lines = [];
      let rawT = 0, rawX = 0;
      for (const it of list(b.items)) {
        if (!isObj(it)) continue;
        const rate = Money.rate(it.gstRate);
        const type = it.gstType || 'na';
        const total = num(it.total);
        const taxable = Money.taxableOfLine(total, type, rate), tax = Money.taxOfLine(total, type, rate);
        rawT += taxable; rawX += tax;
        lines.push({ rate, taxable, tax });
      }
      const kX = rawX > 0 ? num(b.gst) / rawX : 0;
      const kT = rawT > 0 ? num(b.subtotal) / rawT : 0;
      // An inter-state bill's tax is IGST, never halved.
      const inter = b.interState === true || num(b.igst) > 0;
      for (const l of lines) {
        if (!(l.rate > 0)) continue;
        let row = rows.get(l.rate);
        if (!row) rows.set(l.rate, row = { rate: l.rate, taxable: 0, tax: 0, igst: 0 });
        row.taxable += l.taxable * kT;
        row.tax += l.tax * kX;
        if (inter) row.igst += l.tax * kX;
      }
    }
    return [...rows.values()].sort((a, b) => a.rate - b.rate);
  }

  const pad2 = (n) => String(n).padStart(2, '0');
  const lastOfMonth = (y, m) => new Date(y, m, 0).getDate();
  function monthOf(day) {
    const y = Number(day.slice(0, 4)), m = Number(day.slice(5, 7));
    return { first: `${y}-${pad2(m)}-01`, last: `${y}-${pad2(m)}-${pad2(lastOfMonth(y, m))}`, fp: pad2(m) + y,
      label: `${Gstr.MONTHS[m - 1]} ${y}`, key: `${y}-${pad2(m)}` };
  }
  const monthBefore = (day) => { const y = Number(day.slice(0, 4)), m = Number(day.slice(5, 7)); return m === 1 ? `${y - 1}-12-01` : `${y}-${pad2(m - 1)}-01`; };
  // The period's two ends as days; empty for an open end.
  function periodEnds(p = period(), now) {
    const today = Dates.today(now);
    if (p.range === 'today') return { from: today, to: today };
    if (p.range === 'week') return { from: Dates.daysBack(6, now), to: today };
    if (p.range === 'month') return { from: today.slice(0, 8) + '01', to: today };
    if (p.range === 'custom') return { from: text(p.from), to: text(p.to) };
    return { from: '', to: '' };
  }
  function exactMonth(p = period(), now) {
    if (p.range === 'month') return monthOf(Dates.today(now));
    if (p.range !== 'custom' || !/^\d{4}-\d{2}-01$/.test(text(p.from))) return null;
    const m = monthOf(p.from);
    return m.last === p.to ? m : null;
  }
  const exactQuarter = (p = period()) => (p.range === 'custom' ? Gstr.quarterOf(p.from, p.to) : null);
  function gstWay(p = period()) {
    if (store.get('ph_gst_period_mode') === 'dates') return 'dates';
    return exactQuarter(p) ? 'quarter' : exactMonth(p) ? 'month' : 'dates';
  }
  // The report period a press on the return-period bar sets.
  function gstChoice(way, p = period(), now) {
    const today = Dates.today(now);
    if (way === 'month') { const m = exactMonth(p, now) || monthOf(monthBefore(today)); return { from: m.first, to: m.last }; }
    if (way === 'quarter') { const q = exactQuarter(p) || Gstr.quarters(today, 2)[1]; return { from: q.first, to: q.last }; }
    return periodEnds(p, now);
  }
  // The period the files are for, and the stamp on their names.
  function filedPeriod(p, periodBills) {
    const q = exactQuarter(p);
    if (q) return { fp: q.fp, stamp: q.fp + '-quarter', heading: `File the quarter ${q.label}` };
    const m = exactMonth(p);
    if (m) return { fp: m.fp, stamp: m.fp, heading: `File the month ${m.label}` };
    const fp = Gstr.fp(Gstr.lastDate(periodBills));
    return { fp: '', stamp: fp, shown: fp, heading: 'File this period' };
  }

  function gstBar(p) {
    const way = gstWay(p);
    const chip = (id, words) => `<button type="button" class="chip${way === id ? ' on' : ''}" data-gst-way="${id}">${esc(words)}</button>`;
    let h = '<span class="rp-label">Return period</span>' + chip('month', '1 month') + chip('quarter', '3 months · quarter (QRMP)') + chip('dates', 'Dates…');
    const today = Dates.today();
    if (way === 'month') {
      const on = exactMonth(p);
      const months = [];
      let day = today.slice(0, 8) + '01';
      for (let i = 0; i < 15; i++) { months.push(monthOf(day)); day = monthBefore(day); }
      if (on && !months.some((m) => m.key === on.key)) months.push(on);
      h += '<select data-gst-month title="The month the return is for">' + months.map((m) =>
        `<option value="${m.first}"${on && on.key === m.key ? ' selected' : ''}>${esc(m.label)}</option>`).join('') + '</select>';
    } else if (way === 'quarter') {
      const on = exactQuarter(p);
      const qs = Gstr.quarters(today, 8);
      if (on && !qs.some((q) => q.first === on.first)) qs.push(on);
      h += '<select data-gst-quarter title="The quarter the return is for">' + qs.map((q) =>
        `<option value="${q.first}"${on && on.first === q.first ? ' selected' : ''}>${esc(q.label)}</option>`).join('') + '</select>';
    } else {
      const e = periodEnds(p);
      h += `<input type="date" data-gst-end="from" title="From" value="${esc(e.from)}"> to <input type="date" data-gst-end="to" title="To" value="${esc(e.to)}">`;
    }
    return h;
  }
  function wireGstBar(pane, route) {
    const set = (ends, way) => {
      store.set('ph_report_range', 'custom');
      store.set('ph_report_from', text(ends.from));
      store.set('ph_report_to', text(ends.to));
      store.set('ph_gst_period_mode', way);
      draw(pane, route, { quiet: true });
    };
    pane.querySelectorAll('[data-gst-way]').forEach((el) => el.addEventListener('click', () => set(gstChoice(el.dataset.gstWay), el.dataset.gstWay)));
    const month = pane.querySelector('[data-gst-month]');
    if (month) month.addEventListener('change', () => { const m = monthOf(month.value); set({ from: m.first, to: m.last }, 'month'); });
    const quarter = pane.querySelector('[data-gst-quarter]');
    if (quarter) quarter.addEventListener('change', () => { const q = Gstr.quarter(quarter.value); set({ from: q.first, to: q.last }, 'quarter'); });
    const ends = [...pane.querySelectorAll('[data-gst-end]')];
    for (const el of ends) {
      el.addEventListener('change', () => set({ from: ends[0].value, to: ends[1].value }, 'dates'));
    }
  }

  async function gstSummary(p) {
    const e = periodEnds(p);
    const q = [e.from && 'startDate=' + e.from, e.to && 'endDate=' + e.to].filter(Boolean).join('&');
    try {
      const a = await API.request('/accounting/gst-summary' + (q ? '?' + q : ''));
      return isObj(a && a.gst) ? a.gst : null;
    } catch { return null; }
  }

  const rowsTable = (rows) => '<table class="rp-table rp-rows"><tbody>' + rows.map(([label, value, bold]) =>
    `<tr><td>${bold ? `<b>${esc(label)}</b>` : esc(label)}</td><td class="num">${bold ? `<b>${esc(value)}</b>` : esc(value)}</td></tr>`).join('') + '</tbody></table>';

  function payableBlock(g) {
    const f = (k) => num(g[k]);
    const rows = [];
    const returns = f('salesReturnGst') > NOTHING;
    if (returns) {
      const n = num(g.salesReturnCount);
      rows.push(['GST on your bills', Money.money(f('outputGstBilled'))],
        [`Less: on goods returned (${n} credit ${plural(n, 'note', 'notes')})`, Money.money(f('salesReturnGst'))]);
    }
    rows.push(['GST collected on sales' + (returns ? ', after returns' : ''), Money.money(f('outputGst'))]);
    rows.push(['Less: GST paid on purchases' + (f('purchaseReturnGst') > NOTHING
      ? ` (${Money.money(f('purchaseGstBilled'))} less ${Money.money(f('purchaseReturnGst'))} on goods sent back)` : ''), Money.money(f('purchaseGst'))]);
    const e = num(g.expenseCount);
    rows.push(['Less: GST paid on expenses' + (e ? ` (${e} ${plural(e, 'bill', 'bills')})` : ''), Money.money(f('expenseGst'))]);
    rows.push(['Total credit', Money.money(f('inputGst'))]);
    const net = f('netPayable');
    rows.push([net >= 0 ? 'Net payable' : 'Credit carried forward', Money.money(Math.abs(net)), true]);
    return '<p class="rp-note">What is payable for this period. Output tax on your bills, less the tax on goods returned to you on a credit note, less the tax you paid on purchases and on expenses — rent, transport and packaging are billed with GST too, and every rupee of it is yours to claim.</p>'
      + rowsTable(rows);
  }

  const ukDay = (day) => new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)))
    .toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
  const pctWords = (v) => String(Math.round(num(v) * 1000) / 1000);

  // A composition shop's levy: the period, its year's CMP-08 quarters and GSTR-4.
  function compositionFigures({ periodBills, notes, all, notesAll, purchases, debitNotes, cards, levyPct, shop, p, now }) {
    const value = (n) => (given(n.totalRefund) ? num(n.totalRefund) : noteMoney(n).value);
    const levyOf = (t) => t * levyPct / 100;
    const sold = periodBills.reduce((s, b) => s + num(b.grandTotal), 0);
    const returned = notes.reduce((s, n) => s + value(n), 0);
    const today = Dates.today(now);
    const end = (p.range === 'custom' && p.to) ? p.to : today;
    const y0 = Number(end.slice(5, 7)) >= 4 ? Number(end.slice(0, 4)) : Number(end.slice(0, 4)) - 1;
    const quarters = [[y0, 4], [y0, 7], [y0, 10], [y0 + 1, 1]].map(([y, m]) => {
      const first = `${y}-${pad2(m)}-01`, last = `${y}-${pad2(m + 2)}-${pad2(lastOfMonth(y, m + 2))}`;
      const due = m === 10 ? `${y + 1}-01-18` : `${y}-${pad2(m + 3)}-18`;
      return { first, last, due, label: `${Gstr.MONTHS[m - 1]}–${Gstr.MONTHS[m + 1]} ${y}`, sold: 0, back: 0 };
    });
    const qOf = (day) => quarters.find((q) => day >= q.first && day <= q.last);
    for (const b of list(all)) {
      if (!isObj(b) || Money.isOpening(b)) continue;
      const q = qOf(stampOf(b).day);
      if (q) q.sold += num(b.grandTotal);
    }
    for (const n of list(notesAll)) { const q = qOf(Dates.localDay(momentOf(n))); if (q) q.back += value(n); }
    for (const q of quarters) {
      q.turnover = q.sold - q.back; q.levy = levyOf(q.turnover);
      q.started = today >= q.first; q.open = today <= q.last;
    }
    const yearFirst = quarters[0].first, yearLast = quarters[3].last;
    const inYear = (day) => day >= yearFirst && day <= yearLast;
    const home = text(shop.gstin).trim().slice(0, 2);
    const cardGstin = (r) => {
      const c = list(cards).find((x) => isObj(x) && ((r.vendorId && text(x.id) === text(r.vendorId))))
        || list(cards).find((x) => isObj(x) && text(x.name).trim().toLowerCase() === text(r.vendorName || r.supplierName).trim().toLowerCase() && text(x.name).trim());
      return c ? text(c.gstin) : '';
    };
    const t4 = { taxable: 0, igst: 0, cgst: 0, sgst: 0, bills: 0, unreg: 0, unregBills: 0 };
    const add = (r, sign, bill) => {
      const gstin = (text(r.vendorGstin || r.gstin).trim() || cardGstin(r).trim()).toUpperCase();
      if (gstin.length === 15) {
        const tax = Money.purchaseGst(r);
        const taxable = given(r.subtotal) ? num(r.subtotal) : num(r.grandTotal) - tax;
        t4.taxable += sign * taxable;
        if (/^\d{2}$/.test(home) && gstin.slice(0, 2) !== home) t4.igst += sign * tax;
        else { t4.cgst += sign * tax / 2; t4.sgst += sign * tax / 2; }
        if (bill) t4.bills++;
      } else {
        t4.unreg += sign * num(bill ? r.grandTotal : r.totalDebit);
        if (bill) t4.unregBills++;
      }
    };
    for (const b of list(purchases).filter(isObj)) {
      if (Money.isOpening(b) || b.status === 'cancelled' || !inYear(Dates.localDay(b.billDate || b.date || b.createdAt))) continue;
      add(b, 1, true);
    }
    for (const n of list(debitNotes).filter(isObj)) if (inYear(Dates.localDay(n.date || n.createdAt))) add(n, -1, false);
    const year = `${y0}-${String(y0 + 1).slice(2)}`;
    return { sold, returned, count: notes.length, turnover: sold - returned, levy: levyOf(sold - returned), quarters, t4, year,
      yearTurnover: quarters.reduce((s, q) => s + q.turnover, 0), yearLevy: quarters.reduce((s, q) => s + q.levy, 0),
      gstr4Due: `${y0 + 1}-04-30` };
  }

  function schemeBlock(tax, c) {
    if (tax.scheme !== 'composition') {
      return '<p class="rp-note"><b>Not registered for GST.</b> There is no GST return to file. The GST you pay on purchases is part of what your stock cost, and your bills carry none.</p>';
    }
    const pct = pctWords(tax.levyPct), half = pctWords(num(tax.levyPct) / 2);
    const rows = [['Bills of supply in this period', Money.money(c.sold)]];
    if (c.returned > NOTHING) rows.push([`Less: goods returned (${c.count} credit ${plural(c.count, 'note', 'notes')})`, Money.money(c.returned)]);
    rows.push(['Turnover in this period', Money.money(c.turnover)], [`CGST at ${half}%`, Money.money(c.levy / 2)], [`SGST at ${half}%`, Money.money(c.levy / 2)],
      ['Levy for this period', Money.money(c.levy), true]);
    const qRows = c.quarters.map((q) => {
      const label = q.label + (q.started && q.open ? ' (so far)' : '');
      const m = (v) => (q.started ? esc(Money.money(v)) : '—');
      return `<tr><td>${esc(label)}</td><td class="num">${m(q.turnover)}</td><td class="num">${m(q.levy / 2)}</td><td class="num">${m(q.levy / 2)}</td>`
        + `<td class="num"><b>${m(q.levy)}</b></td><td>${esc(ukDay(q.due))}</td></tr>`;
    }).join('');
    const t = c.t4;
    const bills = (n) => `${n} ${plural(n, 'bill', 'bills')}`;
    return `<p class="rp-note">Composition shop. Your bills carry no GST, and the GST you pay on purchases does not come back — it is part of what your stock cost. You pay ${esc(pct)}% of your turnover instead, each quarter (CMP-08), and file GSTR-4 once a year.</p>`
      + rowsTable(rows)
      + `<h3>CMP-08, quarter by quarter — ${esc(c.year)}</h3>`
      + '<table class="rp-table"><thead><tr><th>Quarter</th><th class="num">Turnover</th><th class="num">CGST</th><th class="num">SGST</th><th class="num">Levy</th><th>Due</th></tr></thead>'
      + `<tbody>${qRows}</tbody></table>`
      + `<h3>GSTR-4 for ${esc(c.year)} — due ${esc(ukDay(c.gstr4Due))}</h3>`
      + rowsTable([
        [`Table 6 — turnover at ${pct}% (bills of supply, less returns)`, Money.money(c.yearTurnover)],
        [`CGST ${half}% + SGST ${half}% — Table 5, the four CMP-08 together`, Money.money(c.yearLevy)],
        [`Table 4A — bought from registered suppliers (${bills(t.bills)}), taxable value`, Money.money(t.taxable)],
        [`…GST they charged — IGST ${Money.money(t.igst)} · CGST ${Money.money(t.cgst)} · SGST ${Money.money(t.sgst)}`, Money.money(t.igst + t.cgst + t.sgst)],
        [`Table 4C — bought from unregistered suppliers (${bills(t.unregBills)})`, Money.money(t.unreg)],
      ])
      + '<p class="rp-note">Purchases are net of goods sent back on a debit note, in the year of the note; a supplier counts as registered when their card carries a GSTIN. Pay each quarter\'s levy by CMP-08 and record it under Cash &amp; bank → In / out → GST paid to the government.</p>';
  }

  function noteBlock(notes, all) {
    if (!notes.length) return '';
    const byId = new Map(list(all).filter(isObj).map((b) => [text(b._id), b]));
    let t = 0, x = 0, v = 0;
    const rows = notes.map((n) => {
      const m = noteMoney(n);
      t += m.taxable; x += m.tax; v += m.value;
      const bill = byId.get(text(n.invoiceId));
      return `<tr><td>${esc(n.creditNoteId || n.noteId || '—')}</td><td>${esc(Dates.paperDate(momentOf(n)))}</td><td>${esc(n.customerName || (bill && bill.customerName) || '—')}</td>`
        + `<td class="num">${esc(Money.money(m.taxable))}</td><td class="num">${esc(Money.money(m.tax))}</td><td class="num"><b>${esc(Money.money(m.value))}</b></td></tr>`;
    }).join('');
    return '<p class="rp-note">Credit notes — goods taken back on their own document. Output tax for the period is the table above less this.</p>'
      + '<table class="rp-table"><thead><tr><th>Note</th><th>Date</th><th>Party</th><th class="num">Taxable</th><th class="num">GST</th><th class="num">Total</th></tr></thead>'
      + `<tbody>${rows}<tr><td><b>Taken back</b></td><td></td><td></td><td class="num"><b>${esc(Money.money(t))}</b></td><td class="num"><b>${esc(Money.money(x))}</b></td><td class="num"><b>${esc(Money.money(v))}</b></td></tr></tbody></table>`;
  }

  const two = (v) => Money.round2(v).toFixed(2);
  // Every credit note as the return files it, for a person to check.
  function noteRows(gNotes, home) {
    const rows = [];
    for (const g of Gstr.cdnr(gNotes, home)) {
      for (const n of g.nt) {
        for (const it of n.itms) {
          const d = it.itm_det;
          rows.push(['CDNR', g.ctin, n.nt_num, n.nt_dt, n.pos, n.val, d.rt, d.txval, d.iamt, d.camt, d.samt]);
        }
      }
    }
    for (const n of Gstr.cdnur(gNotes, home)) for (const it of n.itms) rows.push(['CDNUR (B2CL)', '', n.nt_num, n.nt_dt, n.pos, n.val, it.itm_det.rt, it.itm_det.txval, it.itm_det.iamt, 0, 0]);
    for (const n of gNotes) {
      if (Gstr.registered(n)) continue;
      const pos = Gstr.posOf(n, home);
      if (pos !== home && num(n.billTotal) > Gstr.B2CL_LIMIT) continue;
      for (const r of Gstr.ratesOf(n)) {
        if (r.kind !== 'tax') continue;
        const inter = pos !== home;
        rows.push(['Off B2CS', '', n.invoiceId, Dates.paperDate(Gstr.dateOf(n)).replace(/-/g, '/'), pos, Money.round2(n.grandTotal), r.rate, Money.round2(r.txval),
          inter ? Money.round2(r.tax) : 0, inter ? 0 : Money.round2(r.tax / 2), inter ? 0 : Money.round2(r.tax / 2)]);
      }
    }
    return rows;
  }

  // One return file: its name, bytes and type. `kind`: gstr1, gstr3b, hsn, b2b, b2c, notes.
  function gstFile(kind, { bills: periodBills, shop, notes: gNotes, cancelled: gone, filed, stamp }) {
    const home = Gstr.homeState(shop);
    const json = (name, obj) => ({ name, mime: 'application/json', bytes: new TextEncoder().encode(JSON.stringify(obj, null, 2)) });
    const table = (name, rows, cols) => ({ name, mime: 'text/csv', bytes: new TextEncoder().encode('\uFEFF' + Gstr.csv(rows, cols)) });
    const at = (i) => (r) => r[i];
    if (kind === 'gstr1') return json(`GSTR1-${stamp}.json`, Gstr.gstr1(periodBills, shop, gNotes, gone, filed));
    if (kind === 'gstr3b') return json(`GSTR3B-${stamp}.json`, Gstr.gstr3b(periodBills, shop, gNotes, filed));
    if (kind === 'hsn') {
      const s = Gstr.hsnSplit(periodBills, home, gNotes);
      const rows = s.b2b.map((r) => Object.assign({ half: 'B2B' }, r)).concat(s.b2c.map((r) => Object.assign({ half: 'B2C' }, r)));
      return table(`HSN-${stamp}.csv`, rows, [['Table 12', (r) => r.half], ['HSN', (r) => r.hsn_sc], ['Description', (r) => r.desc], ['UQC', (r) => r.uqc],
        ['Quantity', (r) => r.qty], ['Rate %', (r) => r.rt], ['Taxable value', (r) => r.txval], ['IGST', (r) => r.iamt], ['CGST', (r) => r.camt], ['SGST', (r) => r.samt]]);
    }
    if (kind === 'b2b') {
      const rows = [];
      for (const g of Gstr.b2b(periodBills, home)) {
        for (const inv of g.inv) {
          const sum = (k) => two(inv.itms.reduce((s, it) => s + num(it.itm_det[k]), 0));
          rows.push([g.ctin, inv.inum, inv.idt, inv.val, inv.pos, sum('txval'), sum('iamt'), sum('camt'), sum('samt')]);
        }
      }
      return table(`B2B-${stamp}.csv`, rows, ['GSTIN of buyer', 'Invoice', 'Date', 'Invoice value', 'Place of supply', 'Taxable value', 'IGST', 'CGST', 'SGST'].map((h, i) => [h, at(i)]));
    }
    if (kind === 'b2c') {
      return table(`B2C-${stamp}.csv`, Gstr.b2cRows(periodBills, home, gNotes), [['Type', (r) => r.kind], ['Invoice', (r) => r.invoice], ['Date', (r) => r.date],
        ['Place of supply', (r) => r.pos], ['Supply', (r) => (r.sply_ty === 'INTER' ? 'Inter-state' : 'Intra-state')], ['Rate %', (r) => r.rt],
        ['Taxable value', (r) => r.txval], ['IGST', (r) => r.iamt], ['CGST', (r) => r.camt], ['SGST', (r) => r.samt]]);
    }
    return table(`CreditNotes-${stamp}.csv`, noteRows(gNotes, home), ['Filed as', 'Note', 'Date', 'GSTIN of buyer', 'Place of supply', 'Note value', 'Rate %',
      'Taxable value', 'IGST', 'CGST', 'SGST'].map((h, i) => [h, (r) => r[[0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10][i]]]));
  }

  function filesBlock(ctx) {
    const { shop, periodBills, gNotes, gone, f } = ctx;
    if (text(shop.gstin).trim().length !== 15) {
      return '<p class="rp-note">Put the shop\'s 15-character GSTIN in Settings → Business details and the return files for this period can be downloaded here.</p>';
    }
    const b2b = periodBills.filter((b) => Gstr.registered(b)).length;
    const facts = [f.fp || f.shown, `${periodBills.length} bill(s)`, `${b2b} to registered firms (B2B)`, `${periodBills.length - b2b} to customers (B2C)`];
    if (gNotes.length) facts.push(`${gNotes.length} credit note(s), ${gNotes.filter((n) => Gstr.registered(n)).length} to registered firms (CDNR)`);
    const btn = (k, words) => `<button type="button" data-gst-file="${k}">${esc(words)}</button>`;
    let h = `<h3>${esc(f.heading)} <small>${esc(facts.join(' · '))}</small></h3><div class="rp-bar">`
      + btn('gstr1', 'GSTR-1 · JSON') + btn('gstr3b', 'GSTR-3B · JSON') + btn('hsn', 'HSN summary · CSV') + btn('b2b', 'B2B · CSV') + btn('b2c', 'B2C · CSV')
      + (gNotes.length ? btn('notes', 'Credit notes · CSV') : '') + '</div>';
    for (const s of Gstr.issues(periodBills, shop, gNotes, gone)) h += `<p class="rp-warn">${esc(s)}</p>`;
    const u = Gstr.untaxed(periodBills);
    if (u.value > NOTHING) h += `<p class="rp-note">₹${esc(u.value.toFixed(2))} was sold with no GST on it — the return files it in table 8 (nil rated / exempt).</p>`;
    return h + '<p class="rp-note">Choose the return period at the top: 1 month, or 3 months for a quarterly (QRMP) filer — the files then cover its three months and carry its last month, as the portal asks — or your own dates. A month\'s files carry that month. GSTR-1 carries B2B, B2C (B2CS and B2CL), sales without GST (table 8) and the HSN summary split into B2B and B2C (table 12). Goods handed back on the same bill are netted off inside it. The period\'s credit notes are in it too: one to a registered firm as CDNR, one on a large inter-state B2C invoice as CDNUR, every other one taken off its B2CS row; tables 8 and 12 are net of them, they are series 5 of table 13, and GSTR-3B is net of them. Open the JSON in the GST offline tool and let it validate before you submit.</p>';
  }

  async function drawGst(pane, periodBills, notes, gone, o) {
    const p = period();
    const S = NEAR.Settings();
    let tax = { collects: true, scheme: '', levyPct: 0 };
    let shop = {};
    try { if (S && S.tax) tax = S.tax(); if (S && S.shop) shop = S.shop() || {}; } catch { /* the shop's defaults */ }
    const composition = !tax.collects && tax.scheme === 'composition';
    const [summary, cancelledNow, extra] = await Promise.all([
      tax.collects ? gstSummary(p) : Promise.resolve(null),
      cancelledNumbers(true),
      composition ? Promise.all([purchasesHeld(), debitNotes(), (async () => {
        const Sp = NEAR.Suppliers();
        try { if (Sp) { await Sp.load(); return Sp.all(); } } catch { /* no cards */ }
        return [];
      })()]) : Promise.resolve(null),
    ]);
    if (!o.still()) return;
    const inside = dayTest(p);
    const periodGone = list(cancelledNow).filter((c) => inside(Dates.localDay(c.date)));
    const rows = gstRates(periodBills);
    const sum = (k) => rows.reduce((s, r) => s + r[k], 0);
    // IGST has its own tile and column only when the period holds some.
    const igst = sum('igst') > NOTHING;
    const half = (r) => (r.tax - r.igst) / 2;
    let body = tiles([['Bills', String(periodBills.length)], ['Taxable value', Money.money(sum('taxable'))], ['CGST', Money.money((sum('tax') - sum('igst')) / 2)],
      ['SGST', Money.money((sum('tax') - sum('igst')) / 2)], ...(igst ? [['IGST', Money.money(sum('igst'))]] : []), ['Total GST', Money.money(sum('tax'))]]);
    body += '<table class="rp-table"><thead><tr><th>GST rate</th><th class="num">Taxable value</th><th class="num">CGST</th><th class="num">SGST</th>'
      + (igst ? '<th class="num">IGST</th>' : '') + '<th class="num">Total tax</th></tr></thead>';
    const lines = rows.map((r) => `<tr><td><b>${esc(pctWords(r.rate))}%</b></td><td class="num">${esc(Money.money(r.taxable))}</td><td class="num">${esc(Money.money(half(r)))}</td>`
      + `<td class="num">${esc(Money.money(half(r)))}</td>${igst ? `<td class="num">${esc(Money.money(r.igst))}</td>` : ''}<td class="num"><b>${esc(Money.money(r.tax))}</b></td></tr>`);
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(igst ? 6 : 5, 'No GST billed in this period.')) + '</tbody></table>'
      + '<p class="rp-note">Rate-wise figures are derived from the bill lines and scaled to match the tax each bill filed, so this always adds up to the bills themselves.</p>';
    if (tax.collects) {
      if (summary) body += payableBlock(summary);
    } else {
      const c = composition ? compositionFigures({ periodBills, notes, all: o.all, notesAll: o.notesAll, purchases: extra[0], debitNotes: extra[1],
        cards: extra[2], levyPct: num(tax.levyPct), shop, p }) : null;
      body += schemeBlock(tax, c);
    }
    const gNotes = Gstr.asNotes(notes, o.all);
    const f = filedPeriod(p, periodBills);
    if (tax.collects) body += `<div data-gst-files>${filesBlock({ shop, periodBills, gNotes, gone: periodGone, f })}</div>`;
    body += noteBlock(notes, o.all);
    frame(pane, 'GST summary', 'Rate-wise, for the return', body, { rows: rows.length, lines, period: 'gst' });
    wireGstBar(pane, current.route);
    pane.querySelectorAll('[data-gst-file]').forEach((el) => el.addEventListener('click', async () => {
      // The shop, the notes and the cancelled numbers as they are at the press.
      let now = shop;
      try { if (S && S.shop) now = S.shop() || shop; } catch { now = shop; }
      const file = gstFile(el.dataset.gstFile, { bills: periodBills, shop: now, notes: gNotes, cancelled: periodGone, filed: f.fp, stamp: f.stamp });
      try { await Export.download(file.bytes, file.name, file.mime); } catch (e) { toast('Could not save the file — ' + text(e && e.message), true); }
    }));
  }

  // ---- Tally export ----

  async function tallyRecords(periodBills, still) {
    const p = period();
    const inside = dayTest(p);
    const [buys, received, given] = await Promise.all([purchasesHeld(),
      everyPage('/payments?direction=received', 'payments'), everyPage('/payments?direction=given', 'payments')]);
    if (!still()) return null;
    const purchases = buys.filter((b) => !Money.isOpening(b) && inside(Dates.localDay(b.billDate || b.date || b.createdAt)));
    const payments = received.concat(given).filter((v) => isObj(v) && inside(Dates.localDay(v.date || v.createdAt)));
    return { bills: periodBills, purchases, payments };
  }

  async function drawTally(pane, periodBills, notes, gone, o) {
    const recs = await tallyRecords(periodBills, o.still);
    if (!recs) return;
    const vouchers = Tally.vouchers(recs);
    const count = (t) => String(vouchers.filter((v) => v.type === t).length);
    const n = vouchers.length;
    const body = tiles([['Sales', count('Sales')], ['Purchases', count('Purchase')], ['Receipts', count('Receipt')], ['Payments', count('Payment')]])
      + `<div class="rp-bar"><span>${n} ${plural(n, 'voucher', 'vouchers')} in ${esc(periodWords(period(), false))}</span>`
      + `<button type="button" data-tally${n ? '' : ' disabled'}>Download Tally XML</button></div>`
      + '<p class="rp-note">Open Tally → Import Data → Vouchers and point it at the file. Ledgers are named plainly - '
      + ['Sales', 'Purchase', 'Output CGST / SGST', 'Input CGST / SGST', 'Cash', 'Bank', 'Round Off'].map((l) => `<b>${esc(l)}</b>`).join(', ')
      + ', and each customer or supplier by name; Tally creates any it has not seen. A cash, UPI or card sale goes to Cash or Bank; a credit bill to the customer. Bills returned in full are left out; sale and purchase returns are not exported yet.</p>';
    frame(pane, 'Tally export', 'Day Book vouchers for the CA', body);
    pane.querySelector('[data-tally]').addEventListener('click', async () => {
      const S = NEAR.Settings();
      const shop = S && S.shop ? S.shop() : {};
      try {
        await Export.download(new TextEncoder().encode(Tally.xml(vouchers, shop)), `nurvo-tally-${Dates.today()}.xml`, 'application/xml');
      } catch (e) { toast('Could not save the Tally file — ' + text(e && e.message), true); }
    });
  }

  // ---- Stock value, statement by party, purchase and discount received ----

  // The shelf at cost and at what a bill written now would charge for it.
  function stockValue(meds) {
    const rows = [];
    let cost = 0, fetch = 0, expired = 0, atMrp = 0;
    for (const m of list(meds).filter(isObj)) {
      const stock = num(Bill.stockOf(m));
      if (!(stock > 0)) continue;
      let c = 0, f = 0, printed = false;
      const batches = list(Bill.batchesOf(m)).filter(isObj);
      if (batches.length) {
        for (const b of batches) {
          const q = Bill.batchQty(b);
          const rate = Bill.shelfRate(b, m);
          const bc = q * (num(b.cost) > 0 ? num(b.cost) : num(m.purchasePrice));
          c += bc;
          f += q * (rate.rate > 0 ? rate.rate : Bill.batchMrp(b, m));
          if (!rate.own) printed = true;
          if (Bill.isExpired(b)) expired += bc;
        }
      } else {
        const rate = Bill.shelfRate(null, m);
        c = stock * num(m.purchasePrice);
        f = stock * (rate.rate > 0 ? rate.rate : num(m.mrp));
        if (!rate.own) printed = true;
      }
      if (printed) atMrp++;
      cost += c;
      fetch += f;
      rows.push({ med: m, stock, cost: c, fetch: f });
    }
    rows.sort((a, b) => b.cost - a.cost);
    return { rows, cost, fetch, expired, atMrp };
  }

  const STOCK_SHOWN = 200;
  function drawStock(pane) {
    const f = stockValue(medicines);
    const records = new Map();
    const margin = f.fetch - f.cost;
    let note = '<b>If sold today</b> is the shelf at the rate a bill written now would charge — the trade rate in a wholesale shop, the printed price in a chemist\'s. It is deliberately NOT the MRP: a shop selling a ₹175 medicine at ₹90 does not hold ₹175 of anything, and a margin quoted against MRP is money nobody is going to see.';
    if (f.atMrp) note += ` ${f.atMrp} ${plural(f.atMrp, 'medicine has', 'medicines have')} no price of their own and are counted at MRP.`;
    const lines = f.rows.slice(0, STOCK_SHOWN).map((r, i) => {
      records.set('s' + i, r.med);
      return `<tr data-open="medicine" data-key="s${i}" tabindex="0"><td>${esc(r.med.name)}</td><td>${esc(text(r.med.rack).trim() || '—')}</td>`
        + `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${esc(Money.money(r.cost))}</td><td class="num">${esc(Money.money(r.fetch))}</td></tr>`;
    });
    const body = tiles([['Medicines in stock', String(f.rows.length)], ['Value at cost', Money.money(f.cost)], ['If sold today', Money.money(f.fetch)],
      ['Margin in it', Money.money(margin), margin >= 0 ? 'good' : 'bad'], ['Expired stock', Money.money(f.expired), f.expired > NOTHING ? 'bad' : '']])
      + `<p class="rp-note">${note}</p>`
      + '<table class="rp-table"><thead><tr><th>Medicine</th><th>Rack</th><th class="num">Stock</th><th class="num">At cost</th>'
      + '<th class="num" title="At the rate a bill written now would charge">If sold</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(5, 'Nothing in stock.')) + '</tbody></table>'
      + (f.rows.length > STOCK_SHOWN ? `<p class="rp-note">Showing the ${STOCK_SHOWN} biggest by value, of ${f.rows.length}. The figures above cover all of them.</p>` : '');
    frame(pane, 'Stock value', 'What is on the shelf, and what it cost', body, { withRange: false, records, lines });
  }

  // The period's named customers: by phone when the bill has one, else by name.
  function partyRows(bills) {
    const by = new Map();
    const newest = list(bills).filter(isObj).slice().sort((a, b) => stampOf(b).at - stampOf(a).at);
    for (const b of newest) {
      const phone = text(b.customerPhone).trim();
      const name = text(b.customerName).trim();
      if (!phone && !name) continue;
      const key = phone ? 'p:' + phone : 'n:' + name.toLowerCase();
      let r = by.get(key);
      if (!r) { r = { key, name: name || phone, phone, bills: [], bought: 0, owed: 0, last: momentOf(b) }; by.set(key, r); }
      r.bills.push(b);
      r.bought += num(b.grandTotal);
      if (b.paymentMethod === 'credit') r.owed += Math.max(0, num(b.grandTotal) - num(b.creditPaid));
    }
    return [...by.values()].sort((a, b) => b.bought - a.bought);
  }

  function drawParty(pane, periodBills, notes, gone, o) {
    const inside = dayTest(period());
    // An opening balance is money owed from before: it belongs on the statement.
    const rows = partyRows(o.all.filter((b) => isObj(b) && inside(stampOf(b).day)));
    const records = new Map();
    const sum = (k) => rows.reduce((s, r) => s + r[k], 0);
    const owed = sum('owed');
    const lines = rows.map((r, i) => {
      records.set('c' + i, r);
      return `<tr data-open="party" data-key="c${i}" tabindex="0"><td><b>${esc(r.name || '—')}</b></td><td>${esc(r.phone || '—')}</td>`
        + `<td class="num">${r.bills.length}</td><td class="num">${esc(Money.money(r.bought))}</td>`
        + `<td class="num">${r.owed > NOTHING ? `<b class="bad">${esc(Money.money(r.owed))}</b>` : '—'}</td><td>${esc(ddmmyyyy(Dates.localDay(r.last)))}</td></tr>`;
    });
    const body = tiles([['Parties', String(rows.length)], ['They bought', Money.money(sum('bought'))], ['Still owed', Money.money(owed), owed > NOTHING ? 'bad' : 'good']])
      + '<table class="rp-table"><thead><tr><th>Party</th><th>Phone</th><th class="num">Bills</th><th class="num">Bought</th><th class="num">Owed</th><th>Last bill</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(6, 'No named customers in this period.')) + '</tbody></table>';
    // Without the directory the party's bills are shown here instead.
    const party = (r) => (typeof handlers.party === 'function' ? handlers.party({ name: r.name, phone: r.phone }) : drawPartyBills(pane, r));
    frame(pane, 'Statement by party', 'Click a customer for their own statement, bills and payments', body, { rows: rows.length, lines, records,
      opens: { party } });
  }

  function drawPartyBills(pane, r) {
    const records = new Map();
    const owed = r.owed;
    const lines = r.bills.map((b, i) => {
      records.set('b' + i, b);
      return `<tr data-open="bill" data-key="b${i}" tabindex="0"><td>${esc(billNo(b) || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(Money.payWords(b))}</td><td class="num">${esc(Money.money(b.gst))}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td></tr>`;
    });
    const body = tiles([['Bills', String(r.bills.length)], ['Bought', Money.money(r.bought)], ['Still owed', Money.money(owed), owed > NOTHING ? 'bad' : 'good']])
      + '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Payment</th><th class="num">GST</th><th class="num">Total</th></tr></thead>'
      + `<tbody data-lines></tbody></table>`;
    frame(pane, r.name || 'Party', r.phone || 'No phone on the bills', body, { back: 'All parties', records, lines });
  }

  const buyMoment = (p) => p.billDate || p.date || p.createdAt;
  const toPay = (p) => Math.max(0, num(p.grandTotal) - num(p.paidAmount));
  const buyId = (p) => text(p._id != null ? p._id : p.id);

  // The purchase bills: those already read, else the kept copy at once with
  // the server's read behind it, else the server's.
  async function buyingBills(onChange) {
    const S = NEAR.Suppliers();
    if (!S) return [];
    if (S.purchasesHeld()) return purchasesHeld();
    let kept = null;
    try { kept = await Shelf.last('purchases'); } catch { kept = null; }
    if (kept && list(kept.rows).length) {
      const was = signature(kept.rows);
      S.purchases().then((fresh) => { if (list(fresh).length && signature(fresh) !== was) onChange(); }, () => {});
      return list(kept.rows).filter(isObj);
    }
    return purchasesHeld();
  }

  function buyFigures(purchases, notes, inside) {
    const bills = purchases.filter((p) => !Money.isOpening(p) && inside(Dates.localDay(buyMoment(p))))
      .sort((a, b) => (timeOf(buyMoment(b)) || 0) - (timeOf(buyMoment(a)) || 0));
    const back = notes.filter((n) => inside(Dates.localDay(n.date || n.createdAt)));
    const S = NEAR.Suppliers();
    const sum = (f) => bills.reduce((s, p) => s + f(p), 0);
    return {
      bills, notes: back, sentBack: back.reduce((s, n) => s + noteMoney(n).value, 0),
      total: sum((p) => num(p.grandTotal)), gst: sum((p) => Money.purchaseGst(p)), paid: sum((p) => num(p.paidAmount)), due: sum(toPay),
      suppliers: new Set(bills.map((p) => S.nameOf(p).trim().toLowerCase()).filter(Boolean)).size,
      unnumbered: bills.filter((p) => !text(p.billNo).trim()).length,
    };
  }

  async function drawBuy(pane, o) {
    if (!o.quiet && !pane.childElementCount) pane.textContent = 'Reading the purchase bills…';
    const [purchases, notes] = await Promise.all([buyingBills(() => quietRedraw()), debitNotes()]);
    if (!o.still()) return;
    const f = buyFigures(purchases, notes, dayTest(period()));
    const S = NEAR.Suppliers();
    const records = new Map();
    const lines = f.bills.map((p, i) => {
      records.set('p' + i, p);
      const due = toPay(p);
      const entered = Dates.localDay(p.createdAt);
      return `<tr data-open="purchase" data-key="p${i}" tabindex="0"><td>${esc(ddmmyyyy(Dates.localDay(buyMoment(p))))}</td>`
        + `<td>${esc(text(p.purchaseNo) || '—')}</td><td>${text(p.billNo).trim() ? esc(p.billNo) : '<span class="bad">not entered</span>'}</td>`
        + `<td><b>${esc(S.nameOf(p) || 'Supplier')}</b></td><td class="num">${list(p.items).length}</td>`
        + `<td class="num">${num(p.discount) ? esc(Money.money(p.discount)) : '—'}</td><td class="num">${esc(Money.money(Money.purchaseGst(p)))}</td>`
        + `<td class="num"><b>${esc(Money.money(p.grandTotal))}</b></td><td class="num">${esc(Money.money(p.paidAmount))}</td>`
        + `<td class="num">${due > NOTHING ? `<b class="bad">${esc(Money.money(due))}</b>` : '—'}</td><td>${esc(entered ? ddmmyyyy(entered) : '—')}</td></tr>`;
    });
    const t = [['Bills', String(f.bills.length)], ['Suppliers', String(f.suppliers)], ['Bought', Money.money(f.total)]];
    if (f.sentBack > NOTHING) t.push(['Sent back', Money.money(f.sentBack), 'bad'], ['Net bought', Money.money(f.total - f.sentBack), 'good']);
    t.push(['GST in it', Money.money(f.gst)], ['Paid', Money.money(f.paid), 'good'], ['Still to pay', Money.money(f.due), f.due > NOTHING ? 'bad' : 'good']);
    let body = tiles(t);
    if (f.notes.length) {
      body += `<p class="rp-note">${f.notes.length} debit ${plural(f.notes.length, 'note', 'notes')} in this period, ${esc(Money.money(f.sentBack))} of goods sent back. `
        + 'A purchase return is its own document, so it is not taken off the bill it came from — the bills below are what was bought, before anything went back.</p>';
    }
    body += '<table class="rp-table"><thead><tr><th>Date</th><th>Our no.</th><th>Bill no.</th><th>Supplier</th><th class="num">Items</th><th class="num">Discount</th>'
      + '<th class="num">GST</th><th class="num">Total</th><th class="num">Paid</th><th class="num">To pay</th><th>Entered</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(11, 'Nothing bought in this period.')) + '</tbody></table>';
    if (f.unnumbered) {
      const one = f.unnumbered === 1;
      body += `<p class="rp-note"><b>${f.unnumbered}</b> ${one ? 'bill' : 'bills'} went in without the distributor's bill number, so ${one ? 'it' : 'they'} cannot be matched against his statement. Open the row and type it in — it can be added afterwards.</p>`;
    }
    body += '<p class="rp-note">A row opens the bill it came from: which medicines, how many, at what rate. "Entered" is the day the bill was typed in here; the date beside it is the day the distributor\'s own bill carries.</p>';
    frame(pane, 'Purchase', 'What came in, and from whom', body, { rows: f.bills.length, lines, records,
      opens: { purchase: (p) => drawBuyBill(pane, p) } });
  }

  function drawBuyBill(pane, p) {
    const S = NEAR.Suppliers();
    const items = list(p.items).filter(isObj);
    const due = toPay(p);
    const back = items.filter((l) => l.returned).length;
    const who = S.nameOf(p);
    const dash = (v) => (num(v) ? esc(Money.money(v)) : '—');
    const lines = items.map((l, i) => {
      const disc = num(l.discountPercent) ? Money.qty(l.discountPercent) + '%' : num(l.discountAmount) ? Money.money(l.discountAmount) : '—';
      return `<tr><td>${i + 1}</td><td>${esc(text(l.productName || l.name))}${l.returned ? ' (returned)' : ''}</td><td>${esc(text(l.batchNo) || '—')}</td>`
        + `<td>${esc(Dates.expiryShow(l.expiryDate) || 'not recorded')}</td><td class="num">${esc(Money.qty(Money.purchasePaid(l, p)))} ${esc(text(l.unit))}</td>`
        + `<td class="num">${num(l.free) ? esc(Money.qty(l.free)) : '—'}</td><td class="num">${dash(l.mrp)}</td><td class="num">${esc(Money.money(l.unitPrice))}</td>`
        + `<td class="num">${esc(disc)}</td><td class="num"><b>${esc(Money.money(l.total))}</b></td></tr>`;
    });
    const body = tiles([['Lines', String(items.length)], ['Bill total', Money.money(p.grandTotal)], ['Paid', Money.money(p.paidAmount), 'good'],
      ['To pay', Money.money(due), due > NOTHING ? 'bad' : 'good']])
      + (back ? `<p class="rp-note">${back} ${plural(back, 'line', 'lines')} on this bill went BACK to the distributor.</p>` : '')
      + `<div class="rp-bar"><label>Distributor's bill no. <input data-billno placeholder="e.g. NM011539" value="${esc(p.billNo)}"></label>`
      + '<button type="button" data-savebill>Save</button><button type="button" class="ghost" data-editbuy>Edit this purchase</button>'
      + '<button type="button" class="ghost" data-delbuy>Delete this purchase</button><span data-said></span></div>'
      + '<table class="rp-table"><thead><tr><th>#</th><th>Medicine</th><th>Batch</th><th>Expiry</th><th class="num">Qty</th><th class="num">Free</th>'
      + '<th class="num">MRP</th><th class="num">Rate</th><th class="num">Disc</th><th class="num">Amount</th></tr></thead><tbody>'
      + (lines.length ? lines.join('') : emptyRow(10, 'No lines on this bill.')) + '</tbody></table>';
    const sub = 'Bill ' + (text(p.billNo).trim() || 'no number') + ' · ' + ddmmyyyy(Dates.localDay(buyMoment(p)));
    frame(pane, who || 'Purchase', sub, body, { withRange: false, back: 'All purchases' });
    const box = pane.querySelector('[data-billno]');
    const save = pane.querySelector('[data-savebill]');
    const said = pane.querySelector('[data-said]');
    const saveNo = async () => {
      const typed = box.value.trim();
      if (typed === text(p.billNo)) return;
      save.disabled = true;
      said.textContent = 'Saving…';
      try {
        const body = Object.assign({ billNo: typed }, text(p.updatedAt) ? { updatedAt: p.updatedAt } : {});
        const a = await API.request('/purchases/' + encodeURIComponent(buyId(p)), { method: 'PUT', body });
        p.billNo = typed;   // the purchase list holds this very record
        if (a && a.purchase && a.purchase.updatedAt) p.updatedAt = a.purchase.updatedAt;
        said.textContent = 'Saved';
      } catch (e) {
        said.textContent = (e && e.message) || 'Could not save';
      }
      save.disabled = false;
    };
    save.addEventListener('click', saveNo);
    box.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); saveNo(); } });
    pane.querySelector('[data-editbuy]').addEventListener('click', () => { if (typeof handlers.editBuy === 'function') handlers.editBuy(p); });
    const del = pane.querySelector('[data-delbuy]');
    del.addEventListener('click', () => deleteBuy(pane, p, del));
  }

  async function deleteBuy(pane, p, button) {
    const what = text(p.billNo).trim() ? 'bill ' + text(p.billNo).trim() : 'this purchase';
    const who = NEAR.Suppliers().nameOf(p) || 'this distributor';
    const n = list(p.items).length;
    const B = NEAR.Billing();
    const yes = await B.confirmBox(`Delete ${esc(what)}?`, `<p>${esc(what)} from ${esc(who)} — ${esc(Money.money(p.grandTotal))}. `
      + `${n} line(s) will come OFF the shelf, and what ${esc(who)} is owed will go down by the unpaid part. This cannot be undone.</p>`);
    if (!yes) return;
    button.disabled = true;
    const taken = [];
    let stockOff = false;
    const path = '/purchases/' + encodeURIComponent(buyId(p));
    try {
      // The purchase as filed now: its stock comes off as another computer left it.
      let now;
      try {
        const a = await API.request(path);
        now = a && a.purchase;
      } catch (e) {
        if (e && e.status === 404) throw new Error(`${what.charAt(0).toUpperCase() + what.slice(1)} was already deleted on another computer — nothing was taken off the shelf.`);
        throw e;
      }
      if (!now) throw new Error('The purchase could not be read from the server just now — nothing was changed. Try again.');
      await Purchase.takeBack(now, taken);
      stockOff = true;
      await API.request(path + '?updatedAt=' + encodeURIComponent(text(now.updatedAt)), { method: 'DELETE' });
    } catch (e) {
      button.disabled = false;
      let words = (e && e.message) || 'Could not delete that purchase';
      // The server kept the purchase: its stock goes back on the shelf.
      if (stockOff && taken.length) {
        words += (await Purchase.putBack(taken)) ? ' Its stock was put back on the shelf.'
          : ' Its stock could not all be put back on the shelf — check these medicines\' stock.';
      }
      toast(words, true);
      return;
    }
    const S = NEAR.Suppliers();
    await S.purchases(true);
    if (typeof SupplierHistory !== 'undefined' && SupplierHistory.load) { try { await SupplierHistory.load(true); } catch { /* shown when next opened */ } }
    forget();
    toast(what.charAt(0).toUpperCase() + what.slice(1) + ' deleted');
    draw(pane, 'r-buy');
  }

  // What the distributors took off the printed rate, medicine by medicine.
  function discRows(purchases, claims) {
    const by = new Map();
    let atList = 0, givenOff = 0, loaded = 0;
    for (const p of purchases) {
      const at = timeOf(buyMoment(p)) || 0;
      const S = NEAR.Suppliers();
      const who = (S ? S.nameOf(p) : '') || 'Supplier';
      for (const l of list(p.items).filter(isObj)) {
        const name = text(l.productName || l.name).trim();
        const q = given(l.qty) ? Money.purchasePaid(l, p) : num(l.quantity);
        const rate = num(given(l.unitPrice) ? l.unitPrice : l.price);
        if (l.returned || !name || !(q > 0) || !(rate > 0)) continue;
        const terms = { rate, schemePct: l.schemePercent, discPct: l.discountPercent, discAmt: l.discountAmount, gstRate: l.gstRate, qty: q, free: l.free };
        const list0 = rate * q;
        const paid = Money.rateAfterDiscount(terms) * q;
        const off = list0 - paid;
        const key = name.toLowerCase();
        let r = by.get(key);
        if (!r) { r = { name, suppliers: [], qty: 0, free: 0, atList: 0, paid: 0, at: -Infinity }; by.set(key, r); }
        if (!r.suppliers.includes(who)) r.suppliers.push(who);
        r.qty += q; r.free += num(l.free); r.atList += list0; r.paid += paid;
        if (at >= r.at) { r.at = at; r.cost = Money.netRate(terms, { creditable: claims }); r.mrp = num(l.mrp); r.gstRate = l.gstRate; }
        atList += list0;
        if (off >= 0) givenOff += off; else loaded -= off;
      }
    }
    const rows = [...by.values()].map((r) => Object.assign(r, { off: r.atList - r.paid }))
      .sort((a, b) => b.off - a.off);
    return { rows, atList, givenOff, loaded, overall: atList > 0 ? (givenOff - loaded) / atList * 100 : 0,
      free: rows.reduce((s, r) => s + r.free, 0) };
  }

  async function drawDisc(pane, o) {
    if (!o.quiet && !pane.childElementCount) pane.textContent = 'Reading what the distributors gave…';
    const purchases = await buyingBills(() => quietRedraw());
    if (!o.still()) return;
    const inside = dayTest(period());
    const S = NEAR.Settings();
    const tax = S && S.tax ? S.tax() : { claims: false };
    const f = discRows(purchases.filter((p) => !Money.isOpening(p) && inside(Dates.localDay(buyMoment(p)))), !!tax.claims);
    const pct = (v) => v.toFixed(1) + '%';
    const lines = f.rows.map((r) => {
      const room = r.mrp > 0 ? Money.discountHeadroom(r.cost, Money.mrpKept(r.mrp, r.gstRate, tax)) : null;
      const max = !(r.mrp > 0) ? '<td class="num" title="No MRP on the last bill, so there is nothing to work it out from">—</td>'
        : room === null || room <= 0 ? '<td class="num bad" title="This lot cost more than its MRP — there is no price that pays for it">over MRP</td>'
          : `<td class="num" title="Break-even. Sell at more than ${Math.round(room)}% off and it loses money">${Math.round(room)}%</td>`;
      const off = Math.abs(r.off) > NOTHING
        ? `<span class="${r.off < 0 ? 'bad' : 'good'}">${esc(Money.money(Math.abs(r.off)))}${r.off < 0 ? ' added' : ''}</span>` : '—';
      return `<tr><td><b>${esc(r.name)}</b></td><td>${esc(r.suppliers[0])}${r.suppliers.length > 1 ? ' +' + (r.suppliers.length - 1) : ''}</td>`
        + `<td class="num">${esc(Money.qty(r.qty))}</td><td class="num">${r.free ? `<span class="good">${esc(Money.qty(r.free))}</span>` : '—'}</td>`
        + `<td class="num">${esc(Money.money(r.atList))}</td><td class="num">${off}</td>`
        + `<td class="num">${Math.abs(r.off) > NOTHING && r.atList > 0 ? pct(Math.abs(r.off) / r.atList * 100) : '—'}</td>`
        + `<td class="num">${esc(Money.money(r.cost))}</td>${max}</tr>`;
    });
    const t = [['Medicines', String(f.rows.length)], ['Bought at list', Money.money(f.atList)], ['Discount given', Money.money(f.givenOff), 'good']];
    if (f.loaded > NOTHING) t.push(['Loaded on', Money.money(f.loaded), 'bad']);
    t.push(['Overall', pct(f.overall), f.overall > 0 ? 'good' : '']);
    if (f.free > 0) t.push(['Free units', Money.qty(f.free), 'good']);
    const body = tiles(t)
      + '<p class="rp-note">What the distributors took off the printed rate, medicine by medicine. <b>Max off MRP</b> is break-even on the LAST lot bought — sell above that and the medicine stops paying for itself. Free goods are counted as what they are: nothing was paid for them, and they sell for the same money.</p>'
      + '<table class="rp-table"><thead><tr><th>Medicine</th><th>Supplier</th><th class="num">Qty</th><th class="num">Free</th><th class="num">At list</th>'
      + '<th class="num">Discount</th><th class="num">Got</th><th class="num">Cost/unit</th><th class="num">Max off MRP</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(9, 'No purchases in this period.')) + '</tbody></table>';
    frame(pane, 'Discount received', 'What the distributors took off, medicine by medicine', body, { rows: f.rows.length, lines });
  }

  // ---- By salesman ----

  async function staffCards() {
    try {
      const a = await API.request('/staff');
      return list(a && (Array.isArray(a.staff) ? a.staff : a.data)).filter(isObj);
    } catch { return []; }
  }

  // A bill belongs to the person who made it; one naming nobody is the owner's own.
  function salesmanRows(bills, cards) {
    const byId = new Map(list(cards).filter(isObj).map((c) => [text(c._id != null ? c._id : c.id), c]));
    const rows = new Map();
    let named = 0;
    for (const b of list(bills).filter(isObj)) {
      const id = text(b.staffId).trim();
      const card = id ? byId.get(id) : null;
      const name = text(b.staffName).trim() || text(card && card.name).trim();
      if (!id && !name) continue;
      named++;
      const key = id || name.toLowerCase();
      let r = rows.get(key);
      if (!r) {
        r = { key, id, name: text(card && card.name).trim() || name || id, bills: 0, value: 0, returned: 0,
          pct: num(card && card.commission), last: 0 };
        rows.set(key, r);
      }
      r.bills += 1;
      if (b.returnStatus === 'full') r.returned += num(b.grandTotal); else r.value += num(b.grandTotal);
      r.last = Math.max(r.last, stampOf(b).at);
    }
    const out = [...rows.values()].map((r) => Object.assign(r, { value: Money.round2(r.value), returned: Money.round2(r.returned),
      owed: Money.round2(r.value * r.pct / 100) })).sort((a, b) => b.value - a.value);
    out.named = named;
    return out;
  }

  async function drawSales(pane, periodBills, notes, gone, o) {
    const cards = await staffCards();
    if (!o.still()) return;
    const rows = salesmanRows(periodBills, cards);
    const nobody = periodBills.length - rows.named;
    const value = rows.reduce((s, r) => s + r.value, 0), owed = rows.reduce((s, r) => s + r.owed, 0);
    let body = tiles([['Salesmen', String(rows.length)], ['Bills with a salesman', String(rows.named)],
      ['Value', Money.money(value)], ['Commission owed', Money.money(owed)]]);
    body += '<p class="rp-note">Who made each bill: a staff login is put on the bill by itself, the owner picks from the box beside the style chips. '
      + 'The commission is the % on each person\'s card in Staff &amp; access, on the bills that were not returned in full.'
      + (nobody > 0 ? ` ${nobody} ${plural(nobody, 'bill', 'bills')} in this period name nobody - the owner's own.` : '') + '</p>';
    body += '<table class="rp-table"><thead><tr><th>Salesman</th><th class="num">Bills</th><th class="num">Value</th><th class="num">Returned</th>'
      + '<th class="num">Commission %</th><th class="num">Owed</th><th>Last</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr><td><b>${esc(r.name)}</b></td><td class="num">${r.bills}</td><td class="num"><b>${esc(Money.money(r.value))}</b></td>`
        + `<td class="num">${r.returned > NOTHING ? esc(Money.money(r.returned)) : '—'}</td><td class="num">${r.pct > 0 ? esc(Money.qty(r.pct)) + '%' : 'not set'}</td>`
        + `<td class="num">${r.pct > 0 ? esc(Money.money(r.owed)) : '—'}</td><td>${esc(r.last ? dateTime(r.last) : '—')}</td></tr>`).join('')
        : emptyRow(7, 'No bill in this period names a salesman. Pick one in the box beside the style chips on the bill.')) + '</tbody></table>';
    frame(pane, 'By salesman', 'Who made the bills, and what each is owed', body);
  }

  // ---- Refills due ----

  const REFILL_KEEP = 2000;
  function refillDone() {
    try { const v = JSON.parse(store.get('ph_refill_done') || '[]'); return Array.isArray(v) ? v.map(text) : []; } catch { return []; }
  }
  function markRefillDone(key) {
    const kept = refillDone().filter((k) => k !== key).concat([key]).slice(-REFILL_KEEP);
    store.set('ph_refill_done', JSON.stringify(kept));
  }
  function dueWords(n) {
    if (n < 0) return `${-n} ${plural(-n, 'day', 'days')} ago`;
    return n === 0 ? 'today' : `in ${n} ${plural(n, 'day', 'days')}`;
  }

  async function remind(r) {
    const S = NEAR.Settings();
    const shop = S && S.shop ? S.shop() : {};
    const words = Refill.message(r, shop);
    const W = typeof WaWeb !== 'undefined' ? WaWeb : null;
    if (W && W.on && W.on() && W.toNumber && W.toNumber(r.phone)) {
      const res = await W.send({ phone: r.phone, text: words });
      if (res && res.outcome === 'cancelled') return;
      toast(W.words(res, r.name), !(res && (res.sent || res.outcome === 'left-open')));
      return;
    }
    const link = Refill.waLink(r.phone, words);
    if (!link) return;
    if (typeof openExternal === 'function') openExternal(link);
    else window.open(link, '_blank', 'noopener');
  }

  // Handed every bill held: a customer's interval is measured from their own
  // purchases, which a short period on screen would cut off.
  function drawRefill(pane, periodBills, notes, gone, o) {
    const all = list(o.all).filter((b) => isObj(b) && !Money.isOpening(b));
    const rows = Refill.due(all, { done: new Set(refillDone()) });
    const late = rows.filter((r) => r.inDays < 0).length;
    const people = new Set(rows.map((r) => r.who)).size;
    const records = new Map();
    let body = tiles([['Due this week', String(rows.length)], ['Overdue', String(late), late ? 'bad' : 'good'], ['Customers', String(people)]]);
    body += '<p class="rp-note">Nobody guesses a dose here. A customer who has bought the same medicine twice or more has an interval - the days between their own purchases - '
      + 'and the next one is due that many days after the last. <b>WhatsApp</b> opens your own WhatsApp with the words typed; <b>Done</b> takes the row off until the next cycle.</p>';
    body += '<table class="rp-table"><thead><tr><th>Customer</th><th>Medicine</th><th class="num">Bought</th><th class="num">Every</th><th>Last</th><th>Due</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (rows.length ? rows.map((r, i) => {
        records.set('f' + i, r);
        const who = r.name ? `<b>${esc(r.name)}</b>${r.phone ? `<br><small>${esc(r.phone)}</small>` : ''}` : `<b>${esc(r.phone)}</b>`;
        return `<tr data-key="f${i}"${r.inDays < 0 ? ' class="rp-late"' : ''}><td>${who}</td><td>${esc(r.medicine)}</td><td class="num">${r.times}×</td>`
          + `<td class="num">${r.gapDays} days</td><td>${esc(Dates.paperDate(r.last))}</td><td${r.inDays < 0 ? ' class="bad"' : ''}>${esc(dueWords(r.inDays))}</td>`
          + `<td class="rp-acts">${r.phone ? '<button type="button" class="ghost" data-refill="wa">WhatsApp</button>' : ''}<button type="button" class="ghost" data-refill="done">Done</button></td></tr>`;
      }).join('') : emptyRow(7, 'Nobody is due this week. The list fills as customers come back for the same medicine.')) + '</tbody></table>';
    frame(pane, 'Refills due', 'The call before the strip runs out', body, { withRange: false });
    const route = current.route;
    pane.querySelectorAll('[data-refill]').forEach((btn) => btn.addEventListener('click', (e) => {
      e.stopPropagation();
      const r = records.get(btn.closest('tr').dataset.key);
      if (!r) return;
      if (btn.dataset.refill === 'done') { markRefillDone(Refill.doneKey(r)); draw(pane, route); return; }
      remind(r).catch((err) => toast(text(err && err.message) || 'Could not send', true));
    }));
  }

  // ---- By doctor ----

  const docMode = () => (store.get('ph_doc_mode') === 'comm' && typeof DocComm !== 'undefined' ? 'comm' : 'register');
  const docKey = (n) => (typeof Doctors !== 'undefined' ? Doctors.keyOf(n) : text(n).toLowerCase().replace(/[^a-z0-9]/g, ''));

  // One row per prescriber however the name was spelt; the first prescriber carries the bill's money.
  function doctorRows(periodBills, meds) {
    const read = scheduleReader(meds);
    const rows = new Map();
    const rowOf = (name) => {
      const key = docKey(name);
      if (!key) return null;
      let r = rows.get(key);
      if (!r) rows.set(key, r = { key, name, address: '', bills: 0, value: 0, controlled: 0, second: 0, last: 0, list: [] });
      if (name.length > r.name.length) r.name = name;
      return r;
    };
    for (const b of list(periodBills).filter(isObj)) {
      const at = stampOf(b).at;
      const [first, second] = [b.doctorName, b.doctorName2].map((n) => text(n).trim());
      const names = [first, second].filter(Boolean);
      names.forEach((name, i) => {
        const r = rowOf(name);
        if (!r) return;
        r.last = Math.max(r.last, at);
        r.list.push(b);
        if (i === 0 && first) {
          if (text(b.doctorAddress).trim()) r.address = text(b.doctorAddress).trim();
          r.bills += 1;
          r.value += num(b.grandTotal);
          r.controlled += list(b.items).filter((l) => isObj(l) && ['H1', 'X'].includes(read(l))).length;
        } else r.second += 1;
      });
    }
    return [...rows.values()].sort((a, b) => b.value - a.value);
  }

  function periodDays(p = period(), now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4)), m = Number(today.slice(5, 7));
    switch (p.range) {
      case 'today': return { from: today, to: today };
      case 'week': return { from: Dates.localDay(new Date(y, m - 1, Number(today.slice(8, 10)) - 6).getTime()), to: today };
      case 'month': return { from: today.slice(0, 8) + '01', to: Dates.localDay(new Date(y, m, 0, 12).getTime()) };
      case 'custom': return { from: text(p.from), to: text(p.to) };
      default: return { from: '', to: '' };
    }
  }

  function viewChips(mode) {
    if (typeof DocComm === 'undefined') return '';
    const chip = (id, words) => `<button type="button" class="chip${mode === id ? ' on' : ''}" data-docmode="${id}">${words}</button>`;
    return `<div class="rp-chips">${chip('register', 'Register')}${chip('comm', 'Commission')}</div>`;
  }
  function wireViewChips(pane, route) {
    pane.querySelectorAll('[data-docmode]').forEach((el) => el.addEventListener('click', () => { store.set('ph_doc_mode', el.dataset.docmode); draw(pane, route); }));
  }

  async function drawDoc(pane, periodBills, notes, gone, o) {
    const mode = docMode();
    if (mode === 'comm') {
      await DocComm.load(true);
      const allNotes = await creditNotes();
      if (!o.still()) return;
      return drawDocComm(pane, periodBills, allNotes, Object.assign({}, o, { all: list(o.all).filter((b) => isObj(b) && !Money.isOpening(b)) }));
    }
    const route = current.route;
    const rows = doctorRows(periodBills, medicines);
    const records = new Map(rows.map((r) => [r.key, r]));
    const noAddress = rows.filter((r) => !r.address).length;
    const against = periodBills.filter((b) => text(b.doctorName).trim()).length;
    let body = tiles([['Doctors', String(rows.length)], ['Bills against a doctor', String(against)],
      ['Value', Money.money(rows.reduce((s, r) => s + r.value, 0))], ['Without an address', String(noAddress), noAddress ? 'bad' : 'good']]);
    body += '<p class="rp-note">Built from the bills themselves — every prescriber this shop has dispensed against, however the name was spelt. '
      + '"Dr. R.K. Sharma" and "rk sharma" are one doctor here'
      + (noAddress ? `, and ${noAddress} of them ${plural(noAddress, 'has', 'have')} no address on file, which the H1 register needs` : '') + '.</p>';
    body += viewChips(mode);
    body += '<table class="rp-table"><thead><tr><th>Doctor</th><th>Address</th><th class="num">Bills</th><th class="num">Value</th>'
      + '<th class="num">H1 / X lines</th><th class="num">2nd on a Rx</th><th>Last</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr data-open="doctor" data-key="${esc(r.key)}" tabindex="0"><td><b>${esc(r.name)}</b></td>`
        + `<td>${r.address ? esc(r.address) : '<i class="rp-miss">not recorded</i>'}</td><td class="num">${r.bills}</td><td class="num"><b>${esc(Money.money(r.value))}</b></td>`
        + `<td class="num">${r.controlled || '—'}</td><td class="num">${r.second || '—'}</td><td>${esc(r.last ? dateTime(r.last) : '—')}</td></tr>`).join('')
        : emptyRow(7, 'No bill in this period names a doctor.')) + '</tbody></table>';
    frame(pane, 'By doctor', 'Who sends the work here', body);
    wireViewChips(pane, route);
    openOnRow(pane, records, (r) => drawDoctorBills(pane, r));
  }

  // Rows of a doctor list open the doctor's own page inside the report's pane.
  function openOnRow(pane, records, open) {
    const wrap = pane.querySelector('.rp-scroll');
    const pick = (tr) => { const r = records.get(tr.dataset.key); if (r) open(r); };
    wrap.addEventListener('click', (e) => {
      if (e.target.closest('button, a')) return;
      const tr = e.target.closest('tr[data-open="doctor"]');
      if (tr) pick(tr);
    });
    wrap.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target.matches && e.target.matches('tr[data-open="doctor"]')) { e.preventDefault(); pick(e.target); }
    });
  }

  function drawDoctorBills(pane, r) {
    const bills = r.list.slice().sort((a, b) => stampOf(b).at - stampOf(a).at);
    const records = new Map(bills.map((b) => [billKey(b), b]));
    let body = tiles([['Bills', String(bills.length)], ['Value', Money.money(bills.reduce((s, b) => s + num(b.grandTotal), 0))], ['H1 / X lines', String(r.controlled)]]);
    if (r.address) body += `<p class="rp-note">${esc(r.address)}</p>`;
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Patient</th><th>Address</th><th class="num">Items</th><th class="num">Total</th></tr></thead><tbody>'
      + bills.map((b) => `<tr data-open="bill" data-key="${esc(billKey(b))}" tabindex="0"><td>${esc(billNo(b) || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(text(b.customerName) || 'Cash')}</td><td>${text(b.customerAddress).trim() ? esc(b.customerAddress) : '<i class="rp-miss">not recorded</i>'}</td>`
        + `<td class="num">${list(b.items).length}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td></tr>`).join('') + '</tbody></table>';
    frame(pane, r.name, `${bills.length} ${plural(bills.length, 'bill', 'bills')}`, body, { back: 'All doctors', records });
  }

  function financialYearStart(now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4));
    return (today.slice(5) >= '04-01' ? y : y - 1) + '-04-01';
  }

  function docCommRows(periodBills, allNotes, all, p = period()) {
    const inside = dayTest(p);
    const products = new Map(list(medicines).filter(isObj).map((m) => [medId(m), m]));
    const rows = DocComm.ledger(periodBills, allNotes, { all, products, inPeriod: (t) => inside(Dates.localDay(t)) });
    const have = new Set(rows.map((r) => r.key));
    const blank = (key, name, card, address) => ({ key, name, card, address, bills: 0, base: 0, earned: 0, back: 0, paid: 0, net: 0, due: 0,
      counted: 0, list: [], owedAll: 0, ahead: 0, paidOut: 0 });
    for (const c of DocComm.all()) {
      const k = docKey(c.name);
      if (k && !have.has(k)) { have.add(k); rows.push(blank(k, text(c.name), c, text(c.address))); }
    }
    const reg = doctorRows(periodBills, medicines);
    for (const r of reg) if (!have.has(r.key)) { have.add(r.key); rows.push(blank(r.key, r.name, null, r.address)); }
    const regBy = new Map(reg.map((r) => [r.key, r]));
    const fyFrom = financialYearStart();
    const fyBills = list(all).filter((b) => isObj(b) && stampOf(b).day >= fyFrom);
    const year = new Map(DocComm.ledger(fyBills, allNotes, { all: fyBills, products }).map((r) => [r.key, r.net]));
    for (const r of rows) {
      const naming = periodBills.filter((b) => docKey(b.doctorName) === r.key).length;
      r.bare = Math.max(0, naming - r.bills);
      r.year = Money.round2(num(year.get(r.key)));
      if (!r.address) r.address = text(r.card && r.card.address) || text(regBy.get(r.key) && regBy.get(r.key).address);
    }
    return rows.sort((a, b) => (b.owedAll - a.owedAll) || (b.due - a.due) || (b.earned - a.earned) || text(a.name).localeCompare(text(b.name)));
  }

  const dash = (v) => (Math.abs(num(v)) > NOTHING ? esc(Money.money(v)) : '—');
  function tdsCell(year) {
    const limit = DocComm.TDS_LIMIT;
    if (year > limit) {
      const tds = Money.round2(year * DocComm.TDS_PCT / 100);
      return `<span class="tag" title="${esc(`Commission this financial year ${Money.money(year)} — over ₹20,000. Section 194H: 2% TDS is deducted when paying, ${Money.money(tds)} on the year so far. Your accountant decides.`)}">2% · ${esc(Money.money(tds))}</span>`;
    }
    return `<span title="${esc(`Commission this financial year ${Money.money(year)}. TDS (194H) starts once it passes ₹20,000.`)}">${year > 0 ? esc(Money.money(limit - year)) + ' to go' : '—'}</span>`;
  }

  function drawDocComm(pane, periodBills, allNotes, o) {
    const route = current.route;
    const rows = docCommRows(periodBills, allNotes, o.all);
    const records = new Map(rows.map((r) => [r.key, r]));
    const sum = (f) => Money.round2(rows.reduce((s, r) => s + num(r[f]), 0));
    const owedAll = Money.round2(rows.reduce((s, r) => s + (r.owedAll > 0 ? r.owedAll : 0), 0));
    const due = sum('due');
    let body = tiles([['Earned', Money.money(sum('earned'))], ['Taken back by returns', Money.money(sum('back')), sum('back') > 0 ? 'warn' : ''],
      ['Paid', Money.money(sum('paid'))], ['Still owed', Money.money(due), due > 0.005 ? 'bad' : 'good'], ['Owed in all', Money.money(owedAll), owedAll > 0.005 ? 'bad' : 'good']]);
    body += '<p class="rp-note">The commission is worked out on each bill as it was made, at the doctor\'s % that day, on the goods that earn it — a medicine marked "no doctor\'s commission" is left out. '
      + 'It is not a discount: the bills, their GST and their profit are as they were. Paying a doctor books an expense, "Doctor commission", so the cash and the P&amp;L see it then. '
      + 'A payment pays the bills of the period it was made for, then the oldest commission still owed, so September paid in October clears September. '
      + '"Owed in all" is every bill to date; goods returned against a bill take their share back here.</p>';
    body += viewChips('comm');
    body += '<table class="rp-table"><thead><tr><th>Doctor</th><th>Commission</th><th class="num">Bills</th><th class="num">On</th><th class="num">Earned</th>'
      + '<th class="num">Returned</th><th class="num">Paid</th><th class="num" title="On this period\'s bills">Owed</th><th class="num" title="On every bill to date">Owed in all</th>'
      + '<th title="Section 194H — 2% once a doctor\'s commission passes ₹20,000 in a financial year">TDS</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => {
        const c = r.card;
        const pct = num(c && c.commission && c.commission.pct);
        const rate = pct > 0 ? `${esc(Money.qty(pct))}% of ${esc(DocComm.BASIS_WORDS[(c.commission && c.commission.basis)] || DocComm.BASIS_WORDS.taxable)}` : 'Set a %';
        const bareWords = `${r.bare} ${plural(r.bare, 'bill', 'bills')} of this period name this doctor and earned nothing — set the % and the day to count from`;
        const all = r.owedAll < -0.004
          ? `<span class="muted" title="Paid more than the commission so far — the next bills' commission comes out of it">ahead ${esc(Money.money(-r.owedAll))}</span>`
          : `<b${r.owedAll > 0.005 ? ' class="bad"' : ''}>${esc(Money.money(r.owedAll))}</b>`;
        return `<tr data-open="doctor" data-key="${esc(r.key)}" tabindex="0"><td><b>${esc(r.name)}</b></td>`
          + `<td><a href="#" data-dc="set">${rate}</a>${c && c.active === false ? ' <span class="tag">off</span>' : ''}</td>`
          + `<td class="num">${r.bills || '—'}${r.bare ? ` <a href="#" data-dc="set" title="${esc(bareWords)}">+${r.bare} uncounted</a>` : ''}</td>`
          + `<td class="num">${dash(r.base)}</td><td class="num">${dash(r.earned)}</td><td class="num">${r.back > NOTHING ? `<span class="bad">−${esc(Money.money(r.back))}</span>` : '—'}</td>`
          + `<td class="num">${dash(r.paid)}</td><td class="num"><b${r.due > 0.005 ? ' class="bad"' : ''}>${esc(Money.money(r.due))}</b></td><td class="num">${all}</td>`
          + `<td>${tdsCell(r.year)}</td><td class="rp-acts">${c ? '<button type="button" class="ghost" data-dc="pay">Pay</button>' : ''}</td></tr>`;
      }).join('') : emptyRow(11, 'No bill in this period names a doctor, and no doctor has a commission yet.')) + '</tbody></table>';
    frame(pane, 'By doctor', 'Commission — earned, returned, paid, owed', body);
    wireViewChips(pane, route);
    const again = () => draw(pane, route);
    pane.querySelectorAll('[data-dc]').forEach((el) => el.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      const r = records.get(el.closest('tr').dataset.key);
      if (!r) return;
      if (el.dataset.dc === 'pay') payDialog(r, again); else commissionDialog(r, again);
    }));
    openOnRow(pane, records, (r) => drawDoctorComm(pane, r, again));
  }

  function commissionDialog(r, again) {
    const c = r.card || {};
    const pct = num(c.commission && c.commission.pct);
    const basis = text(c.commission && c.commission.basis) || 'taxable';
    const from = DocComm.countsFrom(c) || Dates.today();
    const first = periodDays().from;
    const rates = DocComm.ratesOf(c);
    const html = `<h3>${esc(r.name)} — commission</h3>`
      + '<p class="sub">What this doctor earns on the bills that name them. A bill made with a % on it keeps its own figure. A bill with none — made before the % was set, or on the phone — earns at this % from the day below.</p>'
      + `<label>Commission % <input type="number" min="0" max="100" step="0.01" placeholder="10" data-f="pct" value="${pct > 0 ? esc(pct) : ''}"></label>`
      + `<label>Taken on <select data-f="basis">${DocComm.BASES.map((b) => `<option value="${b}"${b === basis ? ' selected' : ''}>${esc(DocComm.BASIS_WORDS[b])}</option>`).join('')}</select></label>`
      + `<label>Count bills from <input type="date" data-f="from" value="${esc(from)}"></label>`
      + `<label>Phone <input data-f="phone" value="${esc(c.phone)}"></label><label>Registration no. <input data-f="regNo" value="${esc(c.regNo)}"></label>`
      + `<label>Clinic <input data-f="clinic" value="${esc(c.clinic)}"></label>`
      + `<label class="tick"><input type="checkbox" data-f="active"${c.active === false ? '' : ' checked'}> Earning — untick to stop, keeping what has been paid</label>`
      + (r.bare && first && first < from ? `<p class="rp-note">${r.bare} ${plural(r.bare, 'bill', 'bills')} of this period name this doctor and earned nothing. <a href="#" data-countfrom>Count from ${esc(ddmmyyyy(first))}</a></p>` : '')
      + (rates.length > 1 ? `<p class="rp-note">The % so far: ${rates.map((x) => `${esc(Money.qty(x.pct))}% from ${esc(ddmmyyyy(x.from))}`).join(' · ')}</p>` : '')
      + '<p class="bad" data-msg></p><div class="modal-actions"><button type="button" class="primary" data-yes>Save</button></div>';
    Billing.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const msg = back.querySelector('[data-msg]');
      const cf = back.querySelector('[data-countfrom]');
      if (cf) cf.addEventListener('click', (e) => { e.preventDefault(); f('from').value = first; });
      setTimeout(() => f('pct').focus(), 0);
      back.querySelector('[data-yes]').addEventListener('click', async () => {
        const p = num(f('pct').value);
        if (p < 0 || p > 100) { msg.textContent = 'A % between 0 and 100.'; return; }
        if (f('from').value && f('from').value > Dates.today()) { msg.textContent = 'Count from today or an earlier day.'; return; }
        try {
          await DocComm.save({ _id: c._id || c.id, name: text(c.name) || r.name, pct: p, basis: f('basis').value, phone: f('phone').value,
            regNo: f('regNo').value, clinic: f('clinic').value, address: text(c.address) || r.address, active: f('active').checked, from: f('from').value });
          close();
          toast(p > 0 ? `${text(c.name) || r.name} — ${Money.qty(p)}% commission` : `${text(c.name) || r.name} — no commission`);
          again();
        } catch (e) { msg.textContent = text(e && e.message) || 'Could not save — try again.'; }
      });
    });
  }

  function payDialog(r, again) {
    const p = period();
    const owedNow = Math.max(0, Money.round2(r.due));
    const owedAll = Math.max(0, Money.round2(r.owedAll));
    const offered = p.range !== 'all' && owedNow > 0.005;
    let way = offered ? 'period' : 'all';
    const head = owedAll > 0 ? `Owed in all: ${Money.money(owedAll)}.` : r.ahead > 0.005 ? `Nothing is owed — ${Money.money(r.ahead)} was paid ahead.` : 'Nothing is owed.';
    const over = r.year > DocComm.TDS_LIMIT
      ? `<p class="rp-note">This doctor's commission this financial year is ${esc(Money.money(r.year))} — over ₹20,000. Under section 194H, 2% TDS is deducted when paying (${esc(Money.money(Money.round2(r.year * DocComm.TDS_PCT / 100)))} on the year so far). Pay the amount after TDS if your accountant says so.</p>` : '';
    const chip = (id, words) => `<button type="button" class="chip" data-way="${id}">${esc(words)}</button>`;
    const html = `<h3>Pay ${esc(r.name)}</h3><p class="sub">${esc(head)} Recorded as an expense — "Doctor commission" — on the date below.</p>`
      + `<div class="rp-chips">${offered ? chip('period', 'This period · ' + Money.money(owedNow)) : ''}${chip('all', 'Everything owed · ' + Money.money(owedAll))}</div><p class="rp-note" data-how></p>`
      + '<label>Amount <input type="number" min="0" step="0.01" data-f="amount"></label>'
      + '<label>Paid by <select data-f="mode"><option value="cash">Cash</option><option value="upi">UPI</option><option value="bank">Bank transfer</option><option value="cheque">Cheque</option></select></label>'
      + '<label>Reference <input data-f="ref" placeholder="UTR / cheque no."></label>'
      + `<label>Date <input type="date" data-f="date" value="${esc(Dates.today())}"></label><label>Note <input data-f="note"></label>${over}`
      + '<p class="bad" data-msg></p><div class="modal-actions"><button type="button" class="primary" data-yes>Record payment</button></div>';
    Billing.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const msg = back.querySelector('[data-msg]');
      const choose = (id) => {
        way = id;
        back.querySelectorAll('[data-way]').forEach((c) => c.classList.toggle('on', c.dataset.way === id));
        const amount = id === 'period' ? owedNow : owedAll;
        f('amount').value = amount > 0 ? String(amount) : '';
        back.querySelector('[data-how]').textContent = id === 'period'
          ? `For ${periodWords(p, false) || periodWords(p, true)}: pays this period's bills, oldest first; anything more goes to the oldest commission still owed.`
          : 'Pays the oldest commission still owed first.';
      };
      back.querySelectorAll('[data-way]').forEach((c) => c.addEventListener('click', () => choose(c.dataset.way)));
      choose(way);
      setTimeout(() => f('amount').focus(), 0);
      const yes = back.querySelector('[data-yes]');
      yes.addEventListener('click', async () => {
        const amount = num(f('amount').value);
        if (!(amount > 0)) { msg.textContent = 'Type the amount paid.'; return; }
        yes.disabled = true;
        const days = periodDays(p);
        const day = f('date').value;
        try {
          await DocComm.pay(r.card, { amount, mode: f('mode').value, ref: f('ref').value.trim(), note: f('note').value.trim(),
            period: way === 'period' ? DocComm.periodOf(days.from, days.to) : '', at: day ? new Date(day + 'T12:00:00').toISOString() : undefined });
          close();
          toast(`${Money.money(amount)} paid to ${r.name} — booked as an expense`);
          again();
        } catch (e) {
          yes.disabled = false;
          msg.textContent = text(e && e.message) || 'Could not record it — try again.';
        }
      });
    });
  }

  function drawDoctorComm(pane, r, again) {
    const bills = r.list.slice().sort((a, b) => stampOf(b.bill).at - stampOf(a.bill).at);
    const payouts = list(r.card && r.card.payouts).filter(isObj).slice().sort((a, b) => (timeOf(b.at) || 0) - (timeOf(a.at) || 0));
    const records = new Map(bills.map((x) => [billKey(x.bill), x.bill]));
    const owedTile = r.owedAll < -0.004 ? ['Paid ahead', Money.money(-r.owedAll), 'good'] : ['Owed in all', Money.money(r.owedAll), r.owedAll > 0.005 ? 'bad' : 'good'];
    let body = tiles([['Earned', Money.money(r.earned)], ['Returned', Money.money(r.back)], ['Paid', Money.money(r.paid)],
      ['Owed', Money.money(r.due), r.due > 0.005 ? 'bad' : 'good'], owedTile]);
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Patient</th><th class="num">Bill total</th><th class="num">On</th><th class="num">%</th>'
      + '<th class="num">Earned</th><th class="num">Returned</th><th class="num">Paid</th><th class="num">Owed</th></tr></thead><tbody>'
      + (bills.length ? bills.map((x) => `<tr data-open="bill" data-key="${esc(billKey(x.bill))}" tabindex="0"><td>${esc(billNo(x.bill) || '—')}`
        + `${x.counted ? ' <span class="tag" title="No commission was filed on this bill — worked out at the % the card had on its day">worked out</span>' : ''}</td>`
        + `<td>${esc(dateTime(momentOf(x.bill)))}</td><td>${esc(text(x.bill.customerName) || 'Cash')}</td><td class="num">${esc(Money.money(x.bill.grandTotal))}</td>`
        + `<td class="num">${esc(Money.money(x.base))}</td><td class="num">${esc(Money.qty(x.pct))}</td><td class="num">${esc(Money.money(x.amount))}</td>`
        + `<td class="num">${x.back > NOTHING ? '−' + esc(Money.money(x.back)) : '—'}</td><td class="num">${dash(x.paid)}</td><td class="num"><b>${esc(Money.money(x.due))}</b></td></tr>`).join('')
        : emptyRow(10, 'No bill in this period earned a commission.')) + '</tbody></table>';
    body += '<h3>Payments — every one, not only this period\'s</h3><table class="rp-table"><thead><tr><th>Date</th><th>Paid by</th><th>Reference</th><th>For</th><th>Note</th><th class="num">Amount</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (payouts.length ? payouts.map((x) => `<tr data-payout="${esc(x.id)}"><td>${esc(Dates.paperDate(x.at))}</td><td>${esc(upper(x.mode))}</td><td>${esc(text(x.ref) || '—')}</td>`
        + `<td>${esc(DocComm.forWords(x))}</td><td>${esc(text(x.note))}</td><td class="num"><b>${esc(Money.money(x.amount))}</b></td>`
        + '<td><a href="#" data-undo title="Take this payment back — its expense goes with it">Undo</a></td></tr>').join('')
        : emptyRow(7, 'Nothing paid yet.')) + '</tbody></table>';
    frame(pane, r.name, `Commission · ${bills.length} ${plural(bills.length, 'bill', 'bills')}`, body, { back: 'All doctors', records });
    pane.querySelectorAll('[data-undo]').forEach((a) => a.addEventListener('click', async (e) => {
      e.preventDefault();
      e.stopPropagation();
      const id = a.closest('tr').dataset.payout;
      const yes = await Billing.confirmBox('Take this payment back?', 'Its expense ("Doctor commission") is deleted with it.');
      if (!yes) return;
      try {
        await DocComm.unpay(r.card, id);
        toast('Payment taken back');
        again();
      } catch (err) { toast(text(err && err.message) || 'Could not take it back', true); }
    }));
  }

  // ---- The router ----

  const DRAWN = { 'r-sale': drawSale, 'r-profit': drawProfit, 'r-item': drawItems, 'r-tally': drawTally,
    'r-day': drawDay, 'r-money': drawMoney, 'r-move': drawMove, 'r-h1': drawH1, 'r-party': drawParty, 'r-gst': drawGst,
    'r-sales': drawSales, 'r-refill': drawRefill, 'r-doc': drawDoc };
  // Reports that read no bills: the shelf, or the purchase bills.
  const APART = { 'r-stock': (pane) => drawStock(pane), 'r-buy': drawBuy, 'r-disc': drawDisc };
  const drawing = new WeakMap();   // the latest draw asked of each pane
  // Reports that read every bill and cut the period themselves: no period's list made for them.
  const WHOLE_BOOK = new Set(['r-h1']);

  async function draw(pane, route, opts = {}) {
    if (!pane) return;
    pane.dataset.route = route;
    current.pane = pane;
    current.route = route;
    const token = {};
    drawing.set(pane, token);
    const scroll = opts.quiet ? { pane: pane.scrollTop, wrap: (pane.querySelector('.rp-scroll') || {}).scrollTop || 0 } : null;
    if (route === 'r-hist') {
      await drawHist(pane, () => drawing.get(pane) === token && current.route === route);
      return;
    }
    if (APART[route]) {
      ours();
      try {
        await APART[route](pane, { quiet: !!opts.quiet, still: () => drawing.get(pane) === token && current.route === route });
      } catch (e) {
        if (drawing.get(pane) === token) pane.textContent = 'Could not draw this report — ' + text(e && e.message);
      }
      if (scroll && drawing.get(pane) === token) {
        const wrap = pane.querySelector('.rp-scroll');
        if (wrap) wrap.scrollTop = scroll.wrap;
      }
      return;
    }
    const fn = DRAWN[route];
    if (!fn) {
      // A report of a later build: its pane keeps its title.
      const label = typeof screenLabel === 'function' ? screenLabel(route) : route;
      pane.innerHTML = `<div class="pg-head"><div class="pg-title">${esc(label || route)}</div></div>`;
      return;
    }
    if (!opts.quiet && (!bills || !pane.childElementCount)) pane.textContent = 'Reading the bills…';
    try {
      const all = await load();
      const notesAll = await creditNotes();
      let gone = [];
      if (route === 'r-sale') {
        if (cancelled) { gone = cancelled; cancelledBehind(); } else gone = await cancelledNumbers(true);
      }
      if (drawing.get(pane) !== token) return;
      const p = period();
      const inside = dayTest(p);
      const periodBills = WHOLE_BOOK.has(route) ? [] : list(all).filter((b) => isObj(b) && inside(stampOf(b).day) && !Money.isOpening(b))
        .sort((a, b) => stampOf(b).at - stampOf(a).at);
      const notes = notesAll.filter((n) => inside(Dates.localDay(momentOf(n))));
      await fn(pane, periodBills, notes, gone, { all: list(all), notesAll, still: () => drawing.get(pane) === token });
      if (drawing.get(pane) !== token) return;
      if (staleAt) {
        const line = document.createElement('div');
        line.className = 'rp-offline';
        line.textContent = `Offline — showing bills as of ${Shelf.when(staleAt)}. Reload when the line is back.`;
        pane.prepend(line);
      }
      if (scroll) {
        pane.scrollTop = scroll.pane;
        const wrap = pane.querySelector('.rp-scroll');
        if (wrap) wrap.scrollTop = scroll.wrap;
        const t = tables.get(pane);
        if (t) paint(t);   // the rows at the kept place, before the page is painted
      }
    } catch (e) {
      if (drawing.get(pane) !== token) return;
      pane.textContent = 'Could not read the bills — ' + text(e && e.message);
    }
  }

  // Figures that land behind the report on the screen redraw it, never under the user's hands.
  function quietRedraw() {
    const { pane, route } = current;
    if (route === 'r-hist') return;   // read from the server, not from the bills
    if (!pane || !pane.isConnected || pane.hidden || pane.closest('[hidden]') || pane.dataset.route !== route) return;
    if (pane.querySelector('[data-back]')) return;
    const find = pane.querySelector('[data-find]');
    if (find && find.value) return;
    const W = NEAR.Walk();
    if (document.querySelector('.modal-back, .wallmodal') || (W && W.busy && W.busy(pane))) return;
    draw(pane, route, { quiet: true });
  }

  return {
    load, forget, setMedicines, draw, onOpen, creditNotes, cancelledNumbers,
    // the long table, for other screens' long lists
    mountLines, shownData, lineAt,
    // the rules, for their tests
    inPeriod, periodWords, period, dayTest, dayEntries, dayFigures, moneyRows, stockRows, signature, noteMoney, noteLines, profitFigures, itemFigures, saleFigures, reading, tablesText,
    h1Entries, h1Figures, h1Qty, h1Sheet, scheduleReader, histQuery, histRow, stockValue, partyRows, buyFigures, discRows,
    gstRates, gstChoice, gstWay, gstFile, filedPeriod, compositionFigures,
    salesmanRows, doctorRows, docCommRows, periodDays, financialYearStart,
  };
})();
