// Estimates: what a basket would come to, priced the way the bill after it
// would be, filed on the server as a quotation so it can be found, printed or
// turned into a bill later. Nothing here moves stock or counts in the takings.
const Estimate = (() => {
  const LIST_MAX = 200;
  const SUGGEST = 10;
  const HALF_PAISA = 0.005;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const trim = (v) => text(v).trim();
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const given = (v) => v !== undefined && v !== null && v !== '';
  const plural = (n, one, many) => n + (n === 1 ? one : many);
  const toast = (msg, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(msg, bad); };
  const setting = (k, d) => { try { const v = Settings.get(k); return v === undefined || v === null ? d : v; } catch { return d; } };
  const isOn = (k, d) => { const v = setting(k, d); return !(v === false || v === 0 || v === '' || v === 'false' || v === '0' || v === 'off'); };
  const idOf = (r) => text(r && (given(r._id) ? r._id : r.id));
  const whenOf = (r) => (r && (r.date || r.createdAt)) || '';
  const wordsOf = (e, fallback) => trim(e && e.message) || fallback;

  const state = {
    pane: null, medicines: [], onBill: null, settled: false,
    view: 'list', id: '', trade: 'retail', lines: [], customer: '', phone: '', note: '',
    q: '', hi: 0, saving: false,
    list: [], listErr: '', listQ: '', reading: false,
  };

  // ---- Pricing

  const counterTrade = () => (typeof Bill !== 'undefined' && Bill.mode() === 'wholesale' ? 'wholesale' : 'retail');
  const firm = () => (state.trade || counterTrade()) === 'wholesale';

  function rateNow(p, b) {
    const retail = b ? Bill.batchRate(b, p) : num(p && p.sellingPrice);
    return firm() ? Bill.tradeRate(b, p, retail) : retail;
  }
  function gstTypeOf(p) {
    if (p && ['include', 'exclude', 'na'].includes(p.gstType)) return p.gstType;
    if (p && given(p.gstRate)) return isOn('priceIncludesTax', true) ? 'include' : 'exclude';
    return 'na';
  }

  function add(p) {
    if (!p) return;
    const rate = rateNow(p, Bill.firstBatch(p));
    state.lines.push({
      p, name: text(p.name), qty: 1, rate: rate > 0 ? rate : num(p.mrp), unit: trim(p.unit),
      gstType: gstTypeOf(p), gstRate: given(p.gstRate) ? p.gstRate : '', rateSet: false, gone: false,
    });
    state.q = '';
    state.hi = 0;
    paint({ caret: true });
  }

  function totals(lines) {
    const t = Money.totals((lines || state.lines).map((l) => ({
      qty: num(l.qty), price: num(l.rate), disc: 0, gstType: l.gstType, gstRate: l.gstRate,
    })), { interState: false });
    return { taxable: t.taxable, tax: t.tax, grandTotal: t.grandTotal };
  }

  function setTrade(t) {
    if (state.trade === t) return;
    state.trade = t;
    let moved = 0;
    for (const l of state.lines) {
      if (!l.p || l.rateSet) continue;
      const r = rateNow(l.p, Bill.firstBatch(l.p));
      const next = r > 0 ? r : num(l.p.mrp);
      if (next > 0 && Math.abs(next - num(l.rate)) >= HALF_PAISA) { l.rate = next; moved += 1; }
    }
    if (moved) toast(`${plural(moved, ' line', ' lines')} re-priced at the ${t === 'wholesale' ? 'trade' : 'retail'} rate`);
    paint();
  }

  // ---- The form

  function blankForm() {
    Object.assign(state, { id: '', lines: [], customer: '', phone: '', note: '', q: '', hi: 0 });
  }

  function suggestions() {
    if (!trim(state.q)) return [];
    return Search.rank(state.medicines, state.q, SUGGEST);
  }

  function suggestionHtml(list) {
    if (!list.length) return '';
    return `<div class="es-suggest" role="listbox">${list.map((p, i) => {
      const b = Bill.firstBatch(p);
      const stock = Bill.stockOf(p);
      const salt = trim(p.extra && p.extra.salt);
      return `<div class="es-hit${i === state.hi ? ' on' : ''}" data-hit="${i}" role="option"><b>${esc(p.name)}</b>`
        + `${salt ? ' <span class="muted">' + esc(salt) + '</span>' : ''}`
        + `${b ? ' · ' + esc(Bill.batchNo(b)) + ' ' + esc(Dates.expiryShow(Bill.batchExp(b)) || Bill.batchExp(b)) : ''}`
        + ` · ${stock <= 0 ? 'out of stock' : esc(Bill.stockWords(p))} · ${esc(Money.money(rateNow(p, b)))}</div>`;
    }).join('')}</div>`;
  }

  function formHtml() {
    const t = totals();
    const both = setting('bizType', 'retail') === 'both';
    const chips = both ? `<span class="es-chips"><button type="button" class="chip${firm() ? '' : ' on'}" data-trade="retail">To a patient</button>`
      + `<button type="button" class="chip${firm() ? ' on' : ''}" data-trade="wholesale">To a firm</button></span>` : '';
    const series = !state.id && typeof DocSeries !== 'undefined' ? DocSeries.picker('estimate') : '';
    const rows = state.lines.map((l, i) => `<tr data-i="${i}"${l.gone ? ' class="es-gone"' : ''}><td>${i + 1}</td>`
      + `<td>${esc(l.name)}${l.gone ? ' <span class="bad">no longer on the shelf</span>' : ''}</td>`
      + `<td><input type="number" min="0" step="any" data-qty value="${esc(l.qty)}"></td>`
      + `<td><input type="number" min="0" step="0.01" data-rate value="${esc(Money.round2(l.rate))}"></td>`
      + `<td class="num">${esc(Money.money(num(l.qty) * num(l.rate)))}</td><td><button type="button" class="linkish" data-drop title="Remove">×</button></td></tr>`).join('');
    const save = state.saving ? 'Saving…' : state.id ? 'Save changes' : 'Save estimate';
    return `<div class="pg-head"><div class="pg-title">${state.id ? 'Edit estimate' : 'New estimate'}</div>`
      + `<div class="pg-sub">What it would come to — no stock moves, nothing is billed</div><div class="pg-note">${esc(Dates.paperDate(new Date()))}</div></div>`
      + `<div class="topbar es-bar"><input data-customer placeholder="Customer name (optional)" value="${esc(state.customer)}">`
      + `<input data-phone placeholder="Phone" value="${esc(state.phone)}">${series}${chips}`
      + `<button type="button" data-back>← All estimates</button><button type="button" data-clear>Clear</button><button type="button" data-print>Print</button>`
      + `<button type="button" class="primary" data-save${state.saving || !state.lines.length ? ' disabled' : ''}>${save}</button>`
      + `<button type="button" data-tobill>Turn into a bill</button></div>`
      + `<div class="es-find"><input data-find data-first placeholder="Medicine — type, ↑↓, Enter" value="${esc(state.q)}" autocomplete="off">${suggestionHtml(suggestions())}</div>`
      + `<div class="tablewrap"><table class="grid es-table"><thead><tr><th>#</th><th>Medicine</th><th>Qty</th><th>Rate</th><th class="num">Amount</th><th>×</th></tr></thead>`
      + `<tbody>${rows}</tbody></table>${state.lines.length ? '' : '<p class="ls-empty">Type a medicine above to start the estimate.</p>'}</div>`
      + `<div class="es-foot"><input data-note placeholder="Valid for 7 days · subject to availability" value="${esc(state.note)}" aria-label="Note">`
      + `<span>Taxable <b data-taxable>${esc(Money.money(t.taxable))}</b></span><span>GST <b>${esc(Money.money(t.tax))}</b></span>`
      + `<span>Estimate <b data-grand>${esc(Money.money(t.grandTotal))}</b></span></div>`;
  }

  function wireForm(pane) {
    const q = (s) => pane.querySelector(s);
    const click = (s, fn) => { const el = q(s); if (el) el.addEventListener('click', fn); };
    q('[data-customer]').addEventListener('input', (e) => { state.customer = e.target.value; });
    q('[data-phone]').addEventListener('input', (e) => { state.phone = e.target.value; });
    q('[data-note]').addEventListener('input', (e) => { state.note = e.target.value; });
    if (typeof DocSeries !== 'undefined') DocSeries.wire(pane);
    pane.querySelectorAll('[data-trade]').forEach((b) => b.addEventListener('click', () => setTrade(b.dataset.trade)));
    click('[data-back]', () => showList());
    click('[data-clear]', () => { clearForm(); });
    click('[data-print]', () => { print(); });
    click('[data-save]', () => { save(); });
    click('[data-tobill]', () => { toBill(); });
    const find = q('[data-find]');
    find.addEventListener('input', () => { state.q = find.value; state.hi = 0; paint({ caret: true }); });
    find.addEventListener('keydown', (e) => {
      const list = suggestions();
      if (e.key === 'ArrowDown' && list.length) { e.preventDefault(); state.hi = Math.min(list.length - 1, state.hi + 1); paint({ caret: true }); }
      else if (e.key === 'ArrowUp' && list.length) { e.preventDefault(); state.hi = Math.max(0, state.hi - 1); paint({ caret: true }); }
      else if (e.key === 'Enter' && list.length) { e.preventDefault(); add(list[Math.min(state.hi, list.length - 1)]); }
      else if (e.key === 'Escape' && state.q) { e.preventDefault(); e.stopPropagation(); state.q = ''; paint({ caret: true }); }
    });
    pane.querySelectorAll('[data-hit]').forEach((el) => el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      add(suggestions()[Number(el.dataset.hit)]);
    }));
    const lineOf = (el) => state.lines[Number(el.closest('tr[data-i]').dataset.i)];
    pane.querySelectorAll('[data-qty]').forEach((b) => b.addEventListener('change', () => { lineOf(b).qty = num(b.value); paint(); }));
    pane.querySelectorAll('[data-rate]').forEach((b) => b.addEventListener('change', () => {
      const l = lineOf(b);
      l.rate = num(b.value);
      l.rateSet = true;
      paint();
    }));
    pane.querySelectorAll('[data-drop]').forEach((b) => b.addEventListener('click', () => {
      state.lines.splice(state.lines.indexOf(lineOf(b)), 1);
      paint();
    }));
  }

  async function clearForm() {
    const n = state.lines.length;
    if (n && !(await Billing.confirmBox('Clear this estimate?', esc(`${plural(n, ' line', ' lines')} will be thrown away.`)))) return;
    blankForm();
    paint({ caret: true });
  }

  function bodyOf() {
    const t = totals();
    const body = {};
    if (!state.id) {
      const s = typeof DocSeries !== 'undefined' && state.pane ? text(DocSeries.valueIn(state.pane, 'estimate')) : '';
      body.series = s === 'main' ? '' : s;
    }
    Object.assign(body, {
      customerName: trim(state.customer) || 'Walk-in',
      customerPhone: trim(state.phone),
      items: state.lines.map((l) => ({
        productName: l.name, qty: num(l.qty), price: num(l.rate), unit: l.unit, total: num(l.qty) * num(l.rate),
        gstType: l.gstType, gstRate: l.gstRate,
      })),
      subtotal: t.taxable, gst: t.tax, grandTotal: t.grandTotal,
      notes: trim(state.note),
      app: 'pharmacy',
    });
    return body;
  }

  async function save() {
    if (state.saving || !state.lines.length) return;
    state.saving = true;
    paint();
    const editing = !!state.id;
    try {
      const ans = await API.request(editing ? '/quotations/' + encodeURIComponent(state.id) : '/quotations',
        { method: editing ? 'PUT' : 'POST', body: bodyOf(), noHold: true });
      state.saving = false;
      const no = trim(ans && ans.quotation && ans.quotation.quotationId);
      toast(editing ? 'Estimate updated' : ['Estimate', no, 'saved'].filter(Boolean).join(' '));
      blankForm();
      showList();
    } catch (e) {
      state.saving = false;
      toast(wordsOf(e, 'Could not save the estimate'), true);
      paint();
    }
  }

  // An opened estimate's line finds its medicine by name; one gone from the shelf is kept at the price quoted.
  function open(rec) {
    if (!rec) return;
    const byName = new Map();
    for (const p of state.medicines) { const k = trim(p && p.name).toLowerCase(); if (k && !byName.has(k)) byName.set(k, p); }
    blankForm();
    state.id = idOf(rec);
    state.customer = trim(rec.customerName) === 'Walk-in' ? '' : text(rec.customerName);
    state.phone = text(rec.customerPhone);
    state.note = text(rec.notes);
    let gone = 0;
    state.lines = (Array.isArray(rec.items) ? rec.items : []).map((it) => {
      const p = byName.get(trim(it && it.productName).toLowerCase()) || null;
      if (!p) gone += 1;
      return {
        p, name: text(it.productName), qty: num(it.qty), rate: num(it.price),
        unit: trim(it.unit) || trim(p && p.unit),
        gstType: it.gstType || (p ? gstTypeOf(p) : 'na'),
        gstRate: given(it.gstRate) ? it.gstRate : p && given(p.gstRate) ? p.gstRate : '',
        rateSet: false, gone: !p,
      };
    });
    state.view = 'form';
    paint({ caret: true });
    if (gone) toast(`${plural(gone, ' line', ' lines')} no longer on the shelf — shown at the price quoted, but they cannot be billed`, true);
  }

  function toBill() {
    if (!state.lines.length) return;
    if (Bill.hasWork()) {
      if (!Bill.openTab()) { toast('A bill is being saved — a moment', true); return; }
    } else Bill.clear();
    const b = Bill.state;
    b.customerName = trim(state.customer);
    b.customerPhone = trim(state.phone);
    let missed = 0;
    const shorts = [];
    for (const l of state.lines) {
      if (!l.p) { missed += 1; continue; }
      // As the counter does: a quantity past its first batch goes on the next by expiry.
      const { parts, short } = Bill.spread(l.p, num(l.qty));
      if (!parts.length) parts.push({ batch: Bill.firstBatch(l.p), qty: 0 });
      // What no batch holds stays on the last one, said now, so the save asks about it knowingly.
      if (short > 0) {
        parts[parts.length - 1].qty += short;
        shorts.push(`${trim(l.p.name)}: ${Money.qty(short)} more than the shelf holds`);
      }
      let billed = 0;
      for (const part of parts) {
        const r = Bill.add(l.p, { batch: part.batch, qty: part.qty });
        if (!r || r.error || !r.line) continue;
        Bill.set(r.line, 'price', num(l.rate));
        billed += 1;
      }
      if (!billed) missed += 1;
    }
    Bill.changed('estimate');
    state.lines = [];
    if (typeof state.onBill === 'function') state.onBill();
    if (missed) toast(`${plural(missed, ' line', ' lines')} could not be billed — check the stock`, true);
    else if (shorts.length) toast(shorts.join(' · '), true);
  }

  // ---- The paper

  const PAPER_CSS = `.es-paper{font:12px "Segoe UI",sans-serif;margin:28px;color:#000}.es-paper h2{margin:0 0 4px}
    .es-band{display:flex;justify-content:space-between;border:1px solid #000;padding:8px;margin:10px 0}
    .es-paper table{width:100%;border-collapse:collapse;margin:8px 0}.es-paper th,.es-paper td{border:1px solid #000;padding:3px 5px;text-align:left}
    .es-paper .r{text-align:right}.es-paper .fine{font-size:10.5px}`;

  function paperHtml() {
    const shop = Settings.shop() || {};
    const addr = [shop.address, shop.phone, shop.drugLicense && 'D.L. ' + shop.drugLicense].filter(Boolean).map(esc).join(' · ');
    const rows = state.lines.map((l, i) => `<tr><td>${i + 1}</td><td>${esc(l.name)}</td><td>${esc(Money.qty(num(l.qty)) + (l.unit ? ' ' + l.unit : ''))}</td>`
      + `<td class="r">${esc(Money.money(l.rate))}</td><td class="r">${esc(Money.money(num(l.qty) * num(l.rate)))}</td></tr>`).join('');
    const who = (trim(state.customer) || 'Walk-in') + (trim(state.phone) ? ' · ' + trim(state.phone) : '');
    return `<div class="es-paper"><h2>${esc(shop.shopName || '')}</h2>${addr ? `<div>${addr}</div>` : ''}`
      + `<div class="es-band"><b>ESTIMATE</b><span>${esc(Dates.paperDate(new Date()))}</span><span>For: ${esc(who)}</span></div>`
      + `<table><thead><tr><th>#</th><th>Medicine</th><th>Qty</th><th class="r">Rate</th><th class="r">Amount</th></tr></thead><tbody>${rows}</tbody></table>`
      + `<div class="r">Estimate total <b>${esc(Money.money(totals().grandTotal))}</b></div>`
      + `<p class="fine">${esc(trim(state.note) || 'Subject to availability. This is an estimate, not a tax invoice — no goods have been supplied against it.')}</p></div>`;
  }

  function print() {
    if (!state.lines.length) return Promise.resolve(null);
    return Promise.resolve(Printer.sheet(paperHtml(), { styles: PAPER_CSS, title: 'Estimate', size: 'A4', margin: '0mm' }));
  }

  // A saved one is printed without opening it: the form is set aside and put back, however the print ends.
  async function printSaved(rec) {
    const kept = { lines: state.lines, customer: state.customer, phone: state.phone, note: state.note, trade: state.trade };
    state.lines = (Array.isArray(rec.items) ? rec.items : []).map((it) => ({
      name: text(it.productName), qty: num(it.qty), rate: num(it.price), unit: trim(it.unit) || 'Pcs', gstType: it.gstType || 'na', gstRate: it.gstRate,
    }));
    state.customer = trim(rec.customerName) === 'Walk-in' ? '' : text(rec.customerName);
    state.phone = text(rec.customerPhone);
    state.note = text(rec.notes);
    try {
      return await print();
    } finally {
      Object.assign(state, kept);
    }
  }

  // ---- The list of saved estimates

  const rowsOf = (a) => (a && Array.isArray(a.quotations) ? a.quotations : a && Array.isArray(a.data) ? a.data : []);
  const newestFirst = (rows) => rows.slice().sort((a, b) => {
    const x = Date.parse(whenOf(a)) || 0, y = Date.parse(whenOf(b)) || 0;
    return y - x;
  });

  async function readList() {
    state.reading = true;
    state.listErr = '';
    paint();
    const fetcher = async () => rowsOf(await API.request('/quotations?limit=' + LIST_MAX));
    try {
      const got = await Shelf.read('quotations', fetcher, (fresh) => {
        if (fresh.failed) return;
        state.list = newestFirst(fresh.rows);
        if (state.view === 'list') paint();
      });
      state.list = newestFirst(got.rows);
    } catch (e) {
      if (!state.list.length) state.listErr = wordsOf(e, 'Could not read the saved estimates');
    }
    state.reading = false;
    if (state.view === 'list') paint();
  }

  function listHtml() {
    const t = trim(state.listQ).toLowerCase();
    const shown = state.list.filter((r) => !t || (text(r.customerName) + ' ' + text(r.customerPhone)).toLowerCase().includes(t)).slice(0, LIST_MAX);
    let body;
    if (state.reading && !state.list.length) body = '<p class="ls-empty">Reading…</p>';
    else if (state.listErr) body = `<p class="ls-empty bad">${esc(state.listErr)}</p>`;
    else if (!state.list.length) body = '<p class="ls-empty">No estimates yet. Press New estimate to quote one.</p>';
    else if (!shown.length) body = '<p class="ls-empty">Nothing matches that.</p>';
    else {
      body = `<table class="grid es-list"><tbody>${shown.map((r) => {
        const n = Array.isArray(r.items) ? r.items.length : 0;
        return `<tr class="pick" tabindex="0" data-id="${esc(idOf(r))}"><td><b>${esc(trim(r.customerName) || 'Walk-in')}</b>`
          + `<div class="ls-under">${trim(r.customerPhone) ? esc(trim(r.customerPhone)) + ' · ' : ''}${esc(plural(n, ' item', ' items'))}</div></td>`
          + `<td>${esc(trim(r.quotationId))}</td><td>${esc(Dates.paperDate(whenOf(r)))}</td><td class="num">${esc(Money.money(num(r.grandTotal)))}</td>`
          + `<td><button type="button" data-printrow>Print</button> <button type="button" class="danger" data-del${idOf(r) ? '' : ' disabled'}>Delete</button></td></tr>`;
      }).join('')}</tbody></table>`;
    }
    return `<div class="pg-head"><div class="pg-title">Estimates</div><div class="pg-sub">What was quoted, and to whom — nothing here has been billed and no stock has moved</div></div>`
      + `<div class="topbar"><input type="search" data-listq placeholder="Find by name or phone" value="${esc(state.listQ)}">`
      + `<button type="button" class="primary" data-new>New estimate</button></div><div class="tablewrap">${body}</div>`;
  }

  function wireList(pane) {
    const find = pane.querySelector('[data-listq]');
    find.addEventListener('input', () => {
      state.listQ = find.value;
      paint();
      const again = state.pane.querySelector('[data-listq]');
      again.focus();
      again.setSelectionRange(again.value.length, again.value.length);
    });
    pane.querySelector('[data-new]').addEventListener('click', () => {
      blankForm();
      state.trade = counterTrade();
      state.view = 'form';
      paint({ caret: true });
    });
    const recOf = (el) => state.list.find((r) => idOf(r) === el.closest('tr[data-id]').dataset.id);
    pane.querySelectorAll('tr[data-id]').forEach((tr) => tr.addEventListener('click', (e) => {
      if (e.target.closest('button')) return;
      open(recOf(tr));
    }));
    pane.querySelectorAll('[data-printrow]').forEach((b) => b.addEventListener('click', () => { printSaved(recOf(b)).catch(() => toast('Could not print it', true)); }));
    pane.querySelectorAll('[data-del]').forEach((b) => b.addEventListener('click', () => { remove(recOf(b)); }));
  }

  async function remove(rec) {
    const id = idOf(rec);
    if (!id) return;
    const yes = await Billing.confirmBox('Delete this estimate?',
      `${esc(trim(rec.customerName) || 'Walk-in')} — <b>${esc(Money.money(num(rec.grandTotal)))}</b><br>Nothing was billed against it, so nothing else changes.`);
    if (!yes) return;
    try {
      await API.request('/quotations/' + encodeURIComponent(id), { method: 'DELETE', noHold: true });
      state.list = state.list.filter((r) => idOf(r) !== id);
      Shelf.drop('quotations', id);
      toast('Estimate deleted');
      paint();
    } catch (e) {
      toast(wordsOf(e, 'Could not delete it'), true);
    }
  }

  // ---- Drawing

  function paint(opts) {
    const pane = state.pane;
    if (!pane) return;
    if (state.view === 'list') { pane.innerHTML = listHtml(); wireList(pane); return; }
    pane.innerHTML = formHtml();
    wireForm(pane);
    if (opts && opts.caret) {
      // The caret back at the end of the text, never selecting it.
      const box = pane.querySelector('[data-find]');
      box.focus();
      box.setSelectionRange(box.value.length, box.value.length);
    }
  }

  function showList() {
    state.view = 'list';
    readList();
  }

  function draw(pane, medicines, opts) {
    if (!pane) return;
    state.pane = pane;
    state.medicines = Array.isArray(medicines) ? medicines : [];
    state.onBill = opts && opts.onBill;
    // Settled once the shop's settings have arrived, then for every new estimate.
    if (!state.settled) { state.trade = counterTrade(); state.settled = true; }
    showList();
  }

  return { draw, totals, toBill, open, add, save, print, setTrade, get state() { return state; } };
})();
