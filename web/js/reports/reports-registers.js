// The registers: Schedule H1, item history, the GST summary and the Tally export.
(() => {
  const _in = Reports._in;
  const {
    NEAR, NOTHING, billNo, cancelledNumbers, current, dayTest, ddmmyyyy, debitNotes, emptyRow, esc,
    everyPage, frame, given, isObj, list, momentOf, noteMoney, num, period, periodWords, plural,
    purchasesHeld, stampOf, store, text, tiles, timeOf, toast,
  } = _in;

  // ---- Schedule H1 register ----
  // Read from the service, which gives each scheduled line its serial as the
  // bill is filed and keeps it with that supply: a bill deleted or corrected
  // later moves no other entry, so two printings never differ on a serial.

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

  // The service's entries of a scope, in the order they were made: a standing
  // one with its bill as it is now, a cancelled one as it last stood.
  function h1Entries(register, scopeKey) {
    const scope = scopeOf(scopeKey);
    const r = isObj(register) ? register : {};
    const bills = isObj(r.bills) ? r.bills : {};
    const out = [];
    for (const e of list(r.entries)) {
      if (!isObj(e) || !scope.schedules.includes(text(e.schedule))) continue;
      const bill = isObj(e.bill) ? e.bill : bills[text(e.billId)];
      if (!isObj(bill)) continue;
      out.push({ serial: num(e.serial), bill, line: isObj(e.line) ? e.line : {}, schedule: text(e.schedule),
        billId: text(e.billId), cancelled: isObj(e.cancelled) ? e.cancelled : null });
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
  // Why an entry stands cancelled, and since when.
  function cancelWords(c) {
    const why = text(c.why) === 'corrected' ? 'taken off the bill in a correction' : 'bill deleted';
    const at = Dates.paperDate(c.at);
    return 'Cancelled — ' + why + (at ? ' ' + at : '');
  }

  // The period is cut by the bill's day; a bill's entries lie together, so each bill is weighed once.
  // Cancelled entries keep their place but ask nothing more of the shop.
  function h1Figures(register, scopeKey, inside) {
    const inPeriod = (entries) => {
      const out = [];
      let last = null, keep = false;
      for (const e of entries) {
        if (e.bill !== last) { last = e.bill; keep = inside(stampOf(last).day) && !Money.isOpening(last); }
        if (keep) out.push(e);
      }
      return out;
    };
    const entries = inPeriod(h1Entries(register, scopeKey));
    let missing = 0, noAddress = 0, cancelled = 0;
    let last = null, lacks = false, unaddressed = false;
    const bills = new Set(), names = new Set();
    for (const { bill: b, line: l, cancelled: gone } of entries) {
      if (gone) { cancelled++; continue; }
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
    // Nothing in this scope: the other scopes' counts from the same entries.
    let others = [];
    if (!entries.length) {
      const every = inPeriod(h1Entries(register, 'all'));
      others = SCOPES.filter((s) => s.key !== scopeOf(scopeKey).key)
        .map((s) => ({ scope: s, count: every.filter((e) => s.schedules.includes(e.schedule)).length })).filter((o) => o.count);
    }
    return {
      entries, missing, noAddress, others, cancelled,
      medicines: new Set([...names].map((n) => n.trim().toLowerCase())).size,
      bills: bills.size,
    };
  }

  function h1Scope() { return scopeOf(store.get('ph_h1_scope')); }

  async function drawH1(pane, periodBills, notes, gone, o) {
    const scope = h1Scope();
    let register;
    try {
      register = await API.request('/schedule-register');
    } catch (e) {
      if (o.still && !o.still()) return;
      frame(pane, 'Schedule H1 register', scope.label, `<p class="rp-warn">Could not read the register — ${esc(text(e && e.message) || 'the server did not answer')}. `
        + 'Its serials are kept on the server, so it is not made up on this computer.</p>');
      return;
    }
    if (o.still && !o.still()) return;
    const f = h1Figures(register, scope.key, dayTest(period()));
    const n = f.entries.length;
    // A year's register is tens of thousands of rows: each made when first shown; a row opens its bill as held.
    let byId = null;
    const billOf = (id) => {
      if (!byId) byId = new Map(list(o.all).filter(isObj).map((b) => [text(b._id != null ? b._id : b.id), b]));
      return byId.get(id);
    };
    const records = { get: (key) => { const e = f.entries[Number(text(key).slice(1))]; return e && !e.cancelled ? billOf(e.billId) : undefined; } };
    const miss = '<i class="rp-miss">not recorded</i>';
    const row = (e, i) => {
      const b = e.bill, l = e.line, c = e.cancelled;
      const address = text(b.customerAddress).trim(), who = prescriberOf(b);
      const none = c ? '—' : miss;
      return `<tr${c ? ' class="rp-gone"' : ` data-open="bill" data-key="h${i}"`}><td class="num">${e.serial}</td><td>${esc(Dates.paperDate(b.date || b.createdAt))}</td>`
        + `<td>${esc(billNo(b) || '—')}${c ? ' <span class="tag">Cancelled</span>' : ''}</td><td>${esc(e.schedule)}</td><td>${esc(text(b.customerName) || '—')}</td>`
        + `<td>${address ? esc(address) : none}</td><td>${who ? esc(who) : none}</td><td><b>${esc(text(l.productName) || '—')}</b>${c ? `<br><small>${esc(cancelWords(c))}</small>` : ''}</td>`
        + `<td>${esc(text(l.batchNumber) || '—')}</td><td class="num">${esc(h1Qty(l))}</td></tr>`;
    };
    const chip = (s) => `<button type="button" class="chip${s.key === scope.key ? ' on' : ''}" data-scope="${s.key}">${esc(s.label)}</button>`;
    const figures = [['Entries', String(n)], ['Bills', String(f.bills)], ['Medicines', String(f.medicines)],
      ['Missing details', String(f.missing), f.missing ? 'bad' : 'good']];
    if (f.cancelled) figures.push(['Cancelled', String(f.cancelled)]);
    let body = tiles(figures)
      + `<div class="rp-chips">${SCOPES.map(chip).join('')}<button type="button" data-h1print${n ? '' : ' disabled'}>Print register</button></div>`;
    if (f.missing) {
      body += `<p class="rp-note"><b>${f.missing} ${plural(f.missing, 'entry has', 'entries have')}</b> no prescriber named or no address for the patient. `
        + 'The rule asks for both. Open the bill from its row and complete it.</p>';
    }
    if (f.noAddress) {
      body += `<p class="rp-note">${f.noAddress} ${plural(f.noAddress, 'entry names', 'entries name')} the prescriber but not the prescriber's address, `
        + 'which the rule also asks for. The bill has a box for it from this version on.</p>';
    }
    if (f.cancelled) {
      body += `<p class="rp-note">${f.cancelled} ${plural(f.cancelled, 'entry is', 'entries are')} cancelled: the bill was deleted, or the line taken off it in a correction. `
        + `${plural(f.cancelled, 'It keeps its', 'They keep their')} serial, so a register printed before still reads true.</p>`;
    }
    const none = `No ${scope.label} sale in this period.`
      + (f.others.length ? ' But ' + f.others.map((x) => `${x.count} under ${x.scope.label}`).join(', ') + ' — pick that scope above.' : '');
    body += '<table class="rp-table"><thead><tr><th class="num">Sl.</th><th>Date</th><th>Bill</th><th>Sch.</th><th>Patient</th><th>Address</th>'
      + '<th>Prescriber</th><th>Medicine</th><th>Batch</th><th class="num">Qty</th></tr></thead>'
      + (n ? '<tbody data-lines>' : '<tbody>' + emptyRow(10, none)) + '</tbody></table>'
      + '<p class="rp-note">Serial numbers run in the order bills were filed, so a back-dated sale is entered at the end and nothing already printed is renumbered; '
      + 'a deleted bill\'s entries stay, marked cancelled. '
      + 'A medicine whose schedule has not been set on its own page cannot appear here — this is a record the shop must check, not a compliance guarantee.</p>';
    frame(pane, 'Schedule H1 register', scope.label, body, { rows: n, records, lines: f.entries, row });
    const route = current.route;
    pane.querySelectorAll('[data-scope]').forEach((el) => el.addEventListener('click', () => { store.set('ph_h1_scope', el.dataset.scope); _in.draw(pane, route); }));
    pane.querySelector('[data-h1print]').addEventListener('click', () => printH1(f.entries, scope));
  }

  const H1_CSS = [
    '.h1r-t { width: 100%; border-collapse: collapse; }',
    '.h1r-t th, .h1r-t td { border: 1px solid #444; padding: 4px 5px; vertical-align: top; text-align: left; font: 9.5px/1.35 "Segoe UI", Arial, sans-serif; }',
    '.h1r-t thead tr.h1r-cols th { background: #eee; font-weight: bold; }',
    '.h1r-t .h1r-n { text-align: right; white-space: nowrap; } .h1r-t .h1r-nw { white-space: nowrap; }',
    '.h1r-t tr { break-inside: avoid; page-break-inside: avoid; }',
    '.h1r-t tr.h1r-gone td { color: #555; }',
    '.h1r-t .h1r-why { display: block; font-style: italic; }',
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
    const cancelled = entries.filter((e) => e.cancelled).length;
    const head = `<tr><th class="h1r-shop" colspan="10"><div class="h1r-name">${esc(text(s.shopName))}</div>`
      + (contact ? `<div class="h1r-line">${esc(contact)}</div>` : '')
      + `<div class="h1r-line">${licence ? `Drug Licence No: <b>${esc(licence)}</b>` : '<b>Drug licence not set</b>'}</div>`
      + `<div class="h1r-title">REGISTER OF ${esc(scope.label.toUpperCase())} DRUGS · ${esc(words)}</div></th></tr>`
      + '<tr class="h1r-cols">' + ['Sl.', 'Date', 'Bill', 'Sch.', 'Patient', 'Address', 'Prescriber', 'Medicine', 'Batch', 'Qty']
        .map((h, i) => `<th${i === 0 || i === 9 ? ' class="h1r-n"' : ''}>${h}</th>`).join('') + '</tr>';
    const rows = entries.map((e) => {
      const b = e.bill, l = e.line, c = e.cancelled;
      return `<tr${c ? ' class="h1r-gone"' : ''}><td class="h1r-n">${e.serial}</td><td class="h1r-nw">${esc(Dates.paperDate(b.date || b.createdAt))}</td><td class="h1r-nw">${esc(billNo(b) || '—')}</td>`
        + `<td>${esc(e.schedule)}</td><td>${esc(text(b.customerName))}</td><td>${esc(text(b.customerAddress).trim())}</td><td>${esc(prescriberOf(b))}</td>`
        + `<td>${esc(text(l.productName))}${c ? `<span class="h1r-why">${esc(cancelWords(c))}</span>` : ''}</td><td>${esc(text(l.batchNumber))}</td><td class="h1r-n">${esc(h1Qty(l))}</td></tr>`;
    }).join('');
    return `<table class="h1r-t"><thead>${head}</thead><tbody>${rows}</tbody></table>`
      + `<div class="h1r-foot">${n} ${plural(n, 'entry', 'entries')}${cancelled ? ` (${cancelled} cancelled)` : ''} · printed ${esc(Dates.paperDate(Date.now()))}</div>`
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
    const choose = (m) => { store.set('ph_report_hist_item', medId(m)); _in.draw(pane, route); };
    box.addEventListener('input', () => {
      const typed = box.value.trim().toLowerCase();
      if (!typed) { shown.hidden = true; return; }
      found = list(_in.medicines).filter((m) => isObj(m) && ['name', 'brand', 'manufacturer', 'company', 'barcode', 'sku']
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
    const med = id ? list(_in.medicines).find((m) => isObj(m) && medId(m) === id) : null;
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
      h += `<input ${Dates.dayBox(e.from)} data-gst-end="from" title="From"> to <input ${Dates.dayBox(e.to)} data-gst-end="to" title="To">`;
    }
    return h;
  }
  function wireGstBar(pane, route) {
    const set = (ends, way) => {
      store.set('ph_report_range', 'custom');
      store.set('ph_report_from', text(ends.from));
      store.set('ph_report_to', text(ends.to));
      store.set('ph_gst_period_mode', way);
      _in.draw(pane, route, { quiet: true });
    };
    pane.querySelectorAll('[data-gst-way]').forEach((el) => el.addEventListener('click', () => set(gstChoice(el.dataset.gstWay), el.dataset.gstWay)));
    const month = pane.querySelector('[data-gst-month]');
    if (month) month.addEventListener('change', () => { const m = monthOf(month.value); set({ from: m.first, to: m.last }, 'month'); });
    const quarter = pane.querySelector('[data-gst-quarter]');
    if (quarter) quarter.addEventListener('change', () => { const q = Gstr.quarter(quarter.value); set({ from: q.first, to: q.last }, 'quarter'); });
    const ends = [...pane.querySelectorAll('[data-gst-end]')];
    if (ends.length) Dates.range(ends[0], ends[1], (e) => set(e, 'dates'));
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
  // `every`: the shop's whole lists of bills, notes and cancelled numbers, for table 13.
  function gstFile(kind, { bills: periodBills, shop, notes: gNotes, cancelled: gone, filed, stamp, every }) {
    const home = Gstr.homeState(shop);
    const json = (name, obj) => ({ name, mime: 'application/json', bytes: new TextEncoder().encode(JSON.stringify(obj, null, 2)) });
    const table = (name, rows, cols) => ({ name, mime: 'text/csv', bytes: new TextEncoder().encode('\uFEFF' + Gstr.csv(rows, cols)) });
    const at = (i) => (r) => r[i];
    if (kind === 'gstr1') return json(`GSTR1-${stamp}.json`, Gstr.gstr1(periodBills, shop, gNotes, gone, filed, every));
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
    const { shop, periodBills, gNotes, gone, every, f } = ctx;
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
    for (const s of Gstr.issues(periodBills, shop, gNotes, gone, every)) h += `<p class="rp-warn">${esc(s)}</p>`;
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
    const every = { bills: o.all, notes: o.notesAll, cancelled: cancelledNow };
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
    if (tax.collects) body += `<div data-gst-files>${filesBlock({ shop, periodBills, gNotes, gone: periodGone, every, f })}</div>`;
    body += noteBlock(notes, o.all);
    frame(pane, 'GST summary', 'Rate-wise, for the return', body, { rows: rows.length, lines, period: 'gst' });
    wireGstBar(pane, current.route);
    pane.querySelectorAll('[data-gst-file]').forEach((el) => el.addEventListener('click', async () => {
      // The shop, the notes and the cancelled numbers as they are at the press.
      let now = shop;
      try { if (S && S.shop) now = S.shop() || shop; } catch { now = shop; }
      const file = gstFile(el.dataset.gstFile, { bills: periodBills, shop: now, notes: gNotes, cancelled: periodGone, filed: f.fp, stamp: f.stamp, every });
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
      + ['Sales', 'Purchase', 'Output CGST / SGST / IGST', 'Input CGST / SGST / IGST', 'Cash', 'Bank', 'Round Off'].map((l) => `<b>${esc(l)}</b>`).join(', ')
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

  Object.assign(_in, {
    drawGst, drawH1, drawHist, drawTally, gstBar, medId, scheduleReader,
  });
  Object.assign(Reports, {
    h1Entries, h1Figures, h1Qty, h1Sheet, scheduleReader, histQuery, histRow, gstRates, gstChoice,
    gstWay, gstFile, filedPeriod, compositionFigures,
  });
})();
