// The register of suppliers and customers, each party's own page with its
// statement, and the card form. What a party owes and what the shop holds for
// it are the service's standing (`Dues.standings`, `Dues.readStanding`); where
// that cannot be read they are worked out from the bills on this computer and
// said to be behind. The statement is built from the documents themselves.
const Directory = (() => {
  const NOTHING = 0.005;
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const fold = (v) => text(v).toLowerCase();
  const idOf = (d) => text(d && (d._id != null ? d._id : d.id));
  const money = (v) => Money.money(v);
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const toast = (m, bad) => { if (typeof Billing !== 'undefined') Billing.toast(m, bad); };
  const stamp = (d) => { const t = Date.parse(text(d && (d.date || d.billDate || d.createdAt))); return Number.isFinite(t) ? t : 0; };
  const isOpening = (d) => Money.isOpening(d);
  const partyKey = (name, phone) => (text(phone) || text(name)).toLowerCase();
  const spaced = (v) => fold(v).replace(/\s+/g, ' ');
  const tailOf = (v) => text(v).replace(/\D/g, '').slice(-10);
  const byName = new Intl.Collator('en', { sensitivity: 'base' });

  const S = {
    kind: 'supplier', pane: null, search: '', bills: [], notes: [], open: null, tab: 'statement', period: 'fy', month: '', from: '', to: '',
    filter: 'all', dueOnly: false, meds: () => [], vouchers: null, points: null, focus: -1, lines: null,
    shown: [], long: null, standings: null, side: null,
  };

  // ---- Words that follow the kind and the shop's trade ----
  function words() {
    const sup = S.kind === 'supplier';
    const wholesale = typeof Settings !== 'undefined' && text(Settings.get('bizType')) === 'wholesale';
    return sup ? {
      title: 'Suppliers', sub: 'The distributors this shop buys from', add: 'New supplier', act: 'Pay', key: 'F5', tile: 'You owe them', due: 'You owe', chip: 'Only those you owe',
    } : {
      title: wholesale ? 'Parties' : 'Customers', sub: wholesale ? 'The firms you bill, and what they owe' : 'Patients, firms and hospital accounts',
      add: wholesale ? 'New firm' : 'New customer / firm', act: 'Collect', key: 'F6', tile: 'They owe you', due: 'Owes you', chip: 'Only those who owe',
    };
  }

  // ---- Reading ----
  async function reload() {
    const jobs = [
      Suppliers.load(true).catch(() => []),
      Suppliers.purchases(true).catch(() => []),
      (async () => { try { if (typeof Reports !== 'undefined') { Reports.forget(); S.bills = await Reports.load(true); } } catch { S.bills = []; } })(),
      readStandings(),
      // A regular's medicines leave out what came back on a credit note.
      (async () => { try { S.notes = typeof Reports !== 'undefined' ? await Reports.creditNotes() : []; } catch { S.notes = []; } })(),
    ];
    await Promise.all(jobs);
    for (let pass = 0; pass < 3; pass++) {
      forgetDues();   // bills paid in memory since the last reading count
      try { if (typeof Parties !== 'undefined') { Parties.forget(); await Parties.load(true); } } catch { /* the cards stand */ }
      // The server's bills that came in behind the kept copy while the cards
      // were read were told before this screen was drawn: they are the ones shown.
      const held = typeof Reports !== 'undefined' ? await Reports.load().catch(() => S.bills) : S.bills;
      if (held === S.bills) return;
      S.bills = held;
    }
  }

  // Every party's standing of this register's kind; a failed read keeps the
  // kind and the reason, and the rows are worked out from the bills instead.
  async function readStandings() {
    const kind = S.kind;
    let got;
    try {
      const rows = await Dues.standings(kind === 'supplier' ? 'vendor' : 'customer');
      got = { kind, rows, find: Dues.rowsFinder(rows), failed: false, why: '' };
    } catch (e) {
      got = { kind, rows: [], find: null, failed: true, why: whyNot(e) };
    }
    if (S.kind === kind) S.standings = got;
  }
  // Why a read of the server failed, as a few words inside a sentence.
  const whyNot = (e) => (e && e.offline ? 'no connection' : e && e.status === 404 ? 'this server does not work it out yet'
    : text(e && e.message).replace(/[.\s]+$/, '') || 'no answer');
  const standingsNow = () => (S.standings && S.standings.kind === S.kind ? S.standings : null);

  function blankFrom(p, type) {
    return {
      id: '', name: text(p.name) || text(p.phone), phone: text(p.phone), gstin: text(p.gstin), address: text(p.address), email: '', dl: text(p.dl),
      contact: text(p.contact), city: text(p.city), state: text(p.state), pincode: '', creditDays: num(p.creditDays), rateRule: null, udyam: '',
      kind: type === 'customer' ? (p.firm || p.kind === 'firm' ? 'firm' : 'person') : '', extraRaw: {}, opening: 0, openingDocId: '', type,
      age: text(p.age), sex: text(p.sex), regNo: text(p.regNo), doctor: text(p.doctor), creditLimit: 0,
    };
  }

  function everyone() {
    const sup = S.kind === 'supplier';
    const cards = (sup ? Suppliers.all() : Suppliers.customers()).map((c) => Object.assign({}, c, { onFile: true }));
    const list = cards.slice();
    if (sup) {
      const names = new Set(list.map((c) => fold(c.name)));
      for (const r of Suppliers.ledger()) {
        if (names.has(fold(r.name))) continue;
        names.add(fold(r.name));
        list.push(Object.assign(blankFrom({ name: r.name }, 'supplier'), { onFile: false }));
      }
    } else {
      const keys = new Set(list.map((c) => partyKey(c.name, c.phone)));
      const names = new Set(list.map((c) => fold(c.name)));
      const known = typeof Parties !== 'undefined' ? Parties.all() : [];
      for (const p of known) {
        if (p.onFile || (!text(p.name) && !text(p.phone))) continue;
        const k = partyKey(p.name, p.phone);
        if (keys.has(k) || (!text(p.phone) && names.has(fold(p.name)))) continue;
        keys.add(k); names.add(fold(p.name));
        list.push(Object.assign(blankFrom(p, 'customer'), { onFile: false }));
      }
    }
    // Money owed or held by someone known to neither a card nor a bill here (a receipt alone, udhaar on the khata).
    const st = standingsNow();
    if (st && st.rows.length) {
      const found = Dues.rowsFinder(list.map((r) => ({ name: r.name, phone: sup ? '' : r.phone, bills: 0, due: 0, last: 0, open: [] })));
      for (const x of st.rows) {
        if (!text(x.name) || found({ name: x.name, phone: x.phone })) continue;
        list.push(Object.assign(blankFrom({ name: x.name, phone: x.phone }, sup ? 'supplier' : 'customer'), { onFile: false }));
      }
    }
    list.sort((a, b) => byName.compare(a.name, b.name));
    return list.map((r, i) => Object.assign(r, { sl: i + 1, key: r.id ? 'id:' + r.id : 'k:' + partyKey(r.name, r.phone) }));
  }

  // The dues worked out once per reading of the bills and purchases, then asked per party.
  const held = { bills: null, rowOf: null, ledger: null };
  const forgetDues = () => { held.bills = null; held.ledger = null; };
  function duesNow() {
    if (held.bills !== S.bills || !held.rowOf) { held.bills = S.bills; held.rowOf = Dues.rowsOver(S.bills); }
    if (!held.ledger) held.ledger = new Map(Suppliers.ledger().map((l) => [fold(l.name), l]));
    return held;
  }
  // A party's row: `due` on its open bills (what Collect and Pay take), `owed`
  // with udhaar, `advance` held. The service's standings when read, else the bills'.
  function dueRow(row) {
    const sup = row.type === 'supplier';
    const st = standingsNow();
    if (st && st.find) {
      const r = st.find({ name: row.name, phone: sup ? '' : row.phone });
      return r ? Object.assign(r, { key: row.key, name: row.name })
        : { name: row.name, phone: row.phone, due: 0, owed: 0, advance: 0, open: [], unpaid: [], key: row.key, fromServer: true };
    }
    const h = duesNow();
    if (sup) {
      const r = h.ledger.get(fold(row.name));
      return r ? Object.assign({}, r, { open: r.unpaid }) : { name: row.name, due: 0, unpaid: [], open: [] };
    }
    const r = h.rowOf({ name: row.name, phone: row.phone });
    return r ? Object.assign(r, { key: row.key }) : { name: row.name, phone: row.phone, due: 0, open: [], key: row.key };
  }
  const owedOn = (d) => r2(num(d.owed != null ? d.owed : d.due));
  const dueOf = (row) => owedOn(dueRow(row));

  function rows(list = everyone(), due = dueOf) {
    const t = fold(S.search);
    return list.filter((r) => {
      if (S.kind === 'customer' && S.filter !== 'all' && (r.kind === 'firm' ? 'firm' : 'person') !== S.filter) return false;
      if (S.dueOnly && !(due(r) > NOTHING)) return false;
      if (!t) return true;
      return [r.sl, r.name, r.phone, r.gstin, r.dl, r.address, r.state, r.contact, r.doctor, r.regNo].join(' ').toLowerCase().includes(t);
    });
  }

  // A customer's documents as the service finds them: the phone's own (its
  // last ten digits) with those of the name that carry no phone; a name alone
  // is all of that name's, unless they carry two phones (then the no-phone ones).
  function mineOf(list, row, nameKey, phoneKey) {
    const name = spaced(row.name), phone = tailOf(row.phone);
    const docs = (Array.isArray(list) ? list : []).filter((d) => d && typeof d === 'object');
    const phoneOf = (d) => { const t = tailOf(d[phoneKey]); return t.length >= 6 ? t : ''; };
    const named = name ? docs.filter((d) => spaced(d[nameKey]) === name) : [];
    if (phone.length >= 6) return docs.filter((d) => (phoneOf(d) ? phoneOf(d) === phone : !!name && spaced(d[nameKey]) === name));
    const phones = new Set(named.map(phoneOf).filter(Boolean));
    return phones.size > 1 ? named.filter((d) => !phoneOf(d)) : named;
  }
  function billsOf(row) {
    if (row.type === 'supplier') return Suppliers.billsOf(row.name);
    return mineOf(S.bills, row, 'customerName', 'customerPhone').sort((a, b) => stamp(b) - stamp(a));
  }

  // ---- The statement ----
  // Every document that moves the party's account is a row: credit bills and
  // what was paid on each, receipts (what they set on no bill), money paid
  // back, and for a customer the khata's udhaar and advances and credit notes
  // held on the khata. Money held counts once: a receipt, an advance or a note
  // shows what is still free on it, and what it paid shows on the bill it paid.
  // The last balance is the standing's: what is owed, below 0 when money is held.
  const leftOnEntry = (e) => Math.max(0, r2(e.balance != null && Number.isFinite(Number(e.balance)) ? num(e.balance) : num(e.amount) - num(e.paidAmount)));
  function statementOf(kind, docs, vouchers, more = {}) {
    const out = [];
    const sup = kind !== 'customer';
    const list = Array.isArray(docs) ? docs : [];
    const vs = (Array.isArray(vouchers) ? vouchers : []).filter((v) => {
      const pk = v.partyKind === 'customer' || v.partyKind === 'vendor' ? v.partyKind : v.direction === 'given' ? 'vendor' : 'customer';
      return pk === (sup ? 'vendor' : 'customer');
    });
    const t = (v) => { const x = Date.parse(text(v)); return Number.isFinite(x) ? x : 0; };
    const refOf = (d) => (isOpening(d) ? 'Opening' : text(sup ? d.billNo || d.invoiceNo : d.invoiceId || d.invoiceNo));
    for (const d of list) {
      if (!sup && d.paymentMethod !== 'credit') continue;
      const at = t(sup ? d.billDate || d.date || d.createdAt : d.date || d.createdAt);
      const total = num(sup ? (d.grandTotal != null ? d.grandTotal : d.total) : d.grandTotal);
      const paid = num(sup ? d.paidAmount : d.creditPaid);
      const no = refOf(d);
      out.push({
        at, kind: 'bill', ref: no, text: isOpening(d) ? 'Opening balance — owed from before' : (sup ? 'Purchase ' : 'Bill ') + (no || '—'),
        how: '', note: '', debit: total, credit: 0, billId: idOf(d), left: Math.max(0, r2(total - paid)),
      });
      let logged = 0;
      if (!sup) {
        for (const e of Array.isArray(d.creditPayments) ? d.creditPayments : []) {
          const amount = num(e.amount);
          logged += amount;
          const ret = e.method === 'credit_note';
          const way = text(e.method || 'cash').toUpperCase();
          let fix = null;
          if (text(e.voucher)) fix = { type: 'voucher', id: text(e.voucher) };
          else if (text(e.id) && !ret && e.method !== 'split') fix = { type: 'collection', bill: idOf(d), id: text(e.id), amount, method: text(e.method), at: text(e.at), note: text(e.remarks) };
          out.push({
            at: t(Dates.paidAt(e.at, e.date)) || t(d.creditPaidAt) || at, kind: 'pay', ref: no, how: ret ? 'RETURN' : way, note: text(e.remarks),
            text: ret ? text(e.remarks) || 'Return set against the bill' : 'Received · ' + way + (text(e.remarks) ? ' · ' + text(e.remarks) : ''),
            debit: 0, credit: amount, voucher: text(e.voucher), fix,
          });
        }
        if (paid - logged > NOTHING) {
          const way = text(d.creditPaidMethod || 'cash').toUpperCase();
          out.push({
            at: t(d.creditPaidAt) || at, kind: 'pay', ref: no, how: way, note: 'logged as one, before payments were listed one by one',
            text: 'Received · ' + way + ' · logged as one (before payments were listed one by one)', debit: 0, credit: r2(paid - logged), fix: null,
          });
        }
      } else {
        let seen = 0;
        for (const v of vs) {
          if (v.direction !== 'given') continue;
          for (const a of Array.isArray(v.allocations) ? v.allocations : []) {
            if (a.kind !== 'purchase' || text(a.bill) !== idOf(d) || !(num(a.amount) > NOTHING)) continue;
            seen += num(a.amount);
            const way = text(v.method).toUpperCase();
            out.push({
              at: t(v.date || v.createdAt), kind: 'pay', ref: no, how: way + (text(v.reference) ? ' · ' + text(v.reference) : ''), note: text(v.note),
              text: ['Paid', way && way + (text(v.reference) ? ' ' + text(v.reference) : ''), text(v.voucherNo), text(v.note)].filter(Boolean).join(' · '),
              debit: 0, credit: num(a.amount), voucher: idOf(v), fix: { type: 'voucher', id: idOf(v) },
            });
          }
        }
        (Array.isArray(d.payments) ? d.payments : []).forEach((e, pos) => {
          const amount = num(e.amount);
          if (text(e.voucher)) return;   // a voucher's share is its own row above
          seen += amount;
          const dn = e.method === 'debit_note';
          const way = text(e.method || 'cash').toUpperCase();
          out.push({
            at: t(e.date) || t(e.at) || at, kind: 'pay', ref: no, how: dn ? 'DEBIT NOTE' : way, note: text(e.note),
            text: dn ? 'Goods returned · ' + (text(e.note) || 'debit note') : ['Paid', way, text(e.ref), text(e.note)].filter(Boolean).join(' · '),
            debit: 0, credit: amount,
            fix: dn ? null : { type: 'payment', bill: idOf(d), pos, amount, method: text(e.method), at: text(e.date || e.at), ref: text(e.ref), note: text(e.note) },
          });
        });
        if (paid - seen > NOTHING) {
          out.push({ at, kind: 'pay', ref: no, how: 'CASH', note: '', text: 'Paid · logged as one (before payments were listed one by one)', debit: 0, credit: r2(paid - seen), fix: null });
        }
      }
    }
    for (const v of vs) {
      const usual = sup ? 'given' : 'received';
      const way = text(v.method).toUpperCase();
      if (v.direction !== usual) {
        out.push({
          at: t(v.date || v.createdAt), kind: 'refund', ref: text(v.voucherNo), how: way, note: text(v.note), voucher: idOf(v), fix: { type: 'voucher', id: idOf(v) },
          text: [sup ? 'Received back' : 'Paid back', way, text(v.voucherNo), text(v.note)].filter(Boolean).join(' · '), debit: num(v.amount), credit: 0,
        });
        continue;
      }
      // A deposit on an estimate belongs to its estimate, not to the account.
      if (v.source && v.source.kind === 'quotation') continue;
      const placed = (Array.isArray(v.allocations) ? v.allocations : []).reduce((s, a) => s + num(a.amount), 0);
      const rest = r2(num(v.amount) - placed);
      if (rest <= NOTHING) continue;
      out.push({
        at: t(v.date || v.createdAt), kind: 'pay', ref: text(v.voucherNo), how: way, note: text(v.note), voucher: idOf(v), fix: { type: 'voucher', id: idOf(v) },
        text: [sup ? 'Paid' : 'Received', way, text(v.voucherNo), placed > NOTHING ? 'on account (the rest set against bills)' : text(v.note) || 'on account'].filter(Boolean).join(' · '),
        debit: 0, credit: rest,
      });
    }
    if (!sup) {
      for (const e of Array.isArray(more.entries) ? more.entries : []) {
        if (!e || text(e.invoiceId)) continue;   // a credit bill's own line on the khata is the bill above
        const at = t(e.date || e.createdAt);
        const amount = num(e.amount);
        const desc = text(e.description);
        const way = text(e.method).toUpperCase();
        if (e.type === 'you_will_give') {
          const left = leftOnEntry(e);
          if (left <= NOTHING) continue;
          out.push({
            at, kind: 'pay', ref: 'Khata', how: way || 'ADVANCE', note: desc, fix: null, debit: 0, credit: left,
            text: ['Advance', way, desc, left < amount - NOTHING ? 'on account (the rest set against bills)' : ''].filter(Boolean).join(' · '),
          });
        } else if (e.type === 'you_will_get' && amount > NOTHING) {
          out.push({ at, kind: 'udhaar', ref: 'Khata', how: '', note: desc, text: 'Udhaar' + (desc ? ' · ' + desc : ' — no bill'), debit: amount, credit: 0 });
          const got = r2(amount - (e.status === 'settled' ? 0 : leftOnEntry(e)));
          if (got > NOTHING) out.push({ at: t(e.updatedAt) || at, kind: 'pay', ref: 'Khata', how: way, note: desc, text: 'Received against the udhaar', debit: 0, credit: got, fix: null });
        }
      }
      for (const n of Array.isArray(more.notes) ? more.notes : []) {
        const held = r2(num(n && n.unallocated));
        if (!n || n.refundMethod !== 'credit' || held <= NOTHING) continue;
        const no = text(n.creditNoteId);
        out.push({
          at: t(n.date || n.createdAt), kind: 'pay', ref: no, how: 'RETURN', note: '', fix: null, debit: 0, credit: held,
          text: `Credit note ${no || '—'} · on the khata, not yet set against a bill`,
        });
      }
    }
    // Within a moment, what is owed comes before what pays it.
    out.sort((a, b) => (a.at - b.at) || ((a.debit > 0 ? 0 : 1) - (b.debit > 0 ? 0 : 1)));
    let bal = 0;
    for (const r of out) { bal = r2(bal + r.debit - r.credit); r.balance = bal; }
    return out;
  }

  // A running balance as the chemist reads it: owed, or held when below nothing.
  const balanceWords = (b, sup) => (b < -NOTHING ? `${money(-b)} ${sup ? 'paid ahead' : 'held'}` : money(b));

  const PERIODS = [['month', 'This month'], ['3m', 'Last 3 months'], ['fy', 'This FY'], ['all', 'All time'], ['pickmonth', 'A month…'], ['custom', 'Date range…']];
  const dayStart = (s) => (/^\d{4}-\d{2}-\d{2}$/.test(text(s)) ? new Date(+s.slice(0, 4), +s.slice(5, 7) - 1, +s.slice(8, 10)).getTime() : null);

  function periodOf(list, period, now = Date.now(), pick = {}) {
    const d = new Date(now);
    let start = null, end = null;
    if (period === 'month') start = new Date(d.getFullYear(), d.getMonth(), 1).getTime();
    else if (period === '3m') start = new Date(d.getFullYear(), d.getMonth() - 2, 1).getTime();
    else if (period === 'fy') start = new Date(d.getMonth() >= 3 ? d.getFullYear() : d.getFullYear() - 1, 3, 1).getTime();
    else if (period === 'pickmonth' && /^\d{4}-\d{2}$/.test(text(pick.month))) {
      start = new Date(+pick.month.slice(0, 4), +pick.month.slice(5, 7) - 1, 1).getTime();
      end = new Date(+pick.month.slice(0, 4), +pick.month.slice(5, 7), 1).getTime();
    } else if (period === 'custom') {
      start = dayStart(pick.from);
      const last = dayStart(pick.to);
      end = last == null ? null : new Date(+pick.to.slice(0, 4), +pick.to.slice(5, 7) - 1, +pick.to.slice(8, 10) + 1).getTime();
      if (start == null && end == null) return { rows: list.slice(), opening: 0, start: null, end: null };
    }
    if (period === 'all' || (start == null && end == null)) return { rows: list.slice(), opening: 0, start: null, end: null };
    const inside = list.filter((r) => (start == null || r.at >= start) && (end == null || r.at < end));
    const before = start == null ? [] : list.filter((r) => r.at < start);
    return { rows: inside, opening: before.length ? before[before.length - 1].balance : 0, start, end };
  }

  const dmy = (s) => `${s.slice(8, 10)}/${s.slice(5, 7)}/${s.slice(0, 4)}`;
  function periodLabel() {
    if (S.period === 'pickmonth' && /^\d{4}-\d{2}$/.test(S.month)) {
      return new Date(+S.month.slice(0, 4), +S.month.slice(5, 7) - 1, 1).toLocaleDateString('en-GB', { month: 'long', year: 'numeric' });
    }
    if (S.period === 'custom') {
      const f = dayStart(S.from) != null ? S.from : '', t = dayStart(S.to) != null ? S.to : '';
      if (f && t) return `${dmy(f)} to ${dmy(t)}`;
      if (f) return `since ${dmy(f)}`;
      if (t) return `up to ${dmy(t)}`;
      return 'All time';
    }
    return (PERIODS.find((p) => p[0] === S.period) || PERIODS[2])[1];
  }
  const dayWords = new Intl.DateTimeFormat('en-GB', { day: '2-digit', month: 'short', year: '2-digit' });
  const shortDate = (ms) => (ms ? dayWords.format(new Date(ms)) : '—');

  // ---- The register ----
  function draw(pane, kind, meds) {
    S.pane = pane;
    S.kind = kind === 'customer' ? 'customer' : 'supplier';
    S.open = null;
    if (typeof meds === 'function') S.meds = meds; else if (Array.isArray(meds)) S.meds = () => meds;
    pane.innerHTML = '<div class="dir-wait">Reading the directory…</div>';
    return reload().catch(() => {}).then(() => paint());
  }

  function paint() {
    if (!S.pane) return;
    S.long = null;
    if (S.open) return paintPage();
    const w = words();
    const all = everyone();
    // Each party's row asked once per drawing.
    const figures = all.map((r) => dueRow(r));
    const dues = figures.map(owedOn);
    const dueAt = new Map(all.map((r, i) => [r, dues[i]]));
    const rowAt = new Map(all.map((r, i) => [r, figures[i]]));
    const shown = rows(all, (r) => dueAt.get(r));
    S.shown = shown;
    const sup = S.kind === 'supplier';
    const owing = dues.filter((d) => d > NOTHING);
    const firms = all.filter((r) => r.kind === 'firm').length;
    const noCard = all.filter((r) => !r.onFile).length;
    const filtered = !!(text(S.search) || S.dueOnly || (!sup && S.filter !== 'all'));
    const retailOnly = typeof Settings !== 'undefined' && text(Settings.get('bizType')) === 'retail';
    const detailHead = sup || S.filter === 'firm' ? 'GSTIN · Drug licence' : S.filter === 'person' ? 'Age / sex · Doctor' : 'GSTIN · D.L. / Age · Doctor';
    // Every row is made as markup; the page lays out only those near the scroll place.
    const lines = shown.map((r, i) => {
      const due = dueAt.get(r);
      const held = r2(num(rowAt.get(r).advance));
      const onBills = num(rowAt.get(r).due) > NOTHING;
      const firm = sup || r.kind === 'firm';
      const under = r.onFile ? [firm && !sup ? r.contact : '', r.address, firm && !sup ? r.state : ''].filter(Boolean).join(' · ') : 'on bills only — no card yet';
      const detail = firm ? `${esc(r.gstin || '—')}<div class="dir-small">${r.dl ? 'D.L. ' + esc(r.dl) : 'No drug licence'}</div>`
        : `${esc([r.age, r.sex].filter(Boolean).join(' / ') || '—')}<div class="dir-small">${esc(r.doctor || 'No doctor')}</div>`;
      return `<tr tabindex="0" data-row="${i}" class="${r.onFile ? '' : 'dir-loose'}"><td>${r.sl}</td>`
        + `<td><b>${esc(r.name)}</b>${!sup && r.kind === 'firm' ? ' <span class="tag">firm</span>' : ''}<div class="dir-small">${esc(under)}</div></td>`
        + `<td>${esc(r.phone || '—')}</td><td>${detail}</td><td class="num">${due > NOTHING ? `<b>${money(due)}</b>` : held > NOTHING ? '' : '—'}`
        + `${held > NOTHING ? `<div class="dir-small" data-held>${sup ? 'They hold' : 'You hold'} ${money(held)}</div>` : ''}</td>`
        + '<td class="dr-acts">' + (onBills ? `<button type="button" class="ghost" data-settle>${w.act}</button> ` : '')
        + (r.onFile ? '<button type="button" class="ghost" data-edit>Edit</button> <button type="button" class="ghost" data-remove title="Remove">×</button>'
          : '<button type="button" class="ghost" data-save-card>Save card</button>') + '</td></tr>';
    });
    const empty = filtered
      ? `Nothing matches${text(S.search) ? ` “${esc(text(S.search))}”` : ''} — clear the search or the filter.`
      : `No ${sup ? 'suppliers' : 'customers'} on file yet — add the first one.`;
    const onFileSub = sup ? (noCard ? `${noCard} on bills only` : 'every one with a card')
      : `${plural(firms, 'firm', 'firms')} · ${plural(all.length - firms, 'patient', 'patients')}`;
    S.pane.innerHTML = `<div class="dir" data-dir><div class="pg-head"><div class="pg-title">${esc(w.title)}</div><div class="pg-sub">${esc(w.sub)}</div></div>`
      + '<div class="dir-tiles">'
      + `<div class="kpi"><span>On file</span><b>${all.length}</b><div class="dir-small">${esc(onFileSub)}</div></div>`
      + `<div class="kpi"><span>${esc(w.tile)}</span><b data-total-due>${money(r2(owing.reduce((a, b) => a + b, 0)))}</b><div class="dir-small">${owing.length ? `${plural(owing.length, sup ? 'supplier' : 'party', sup ? 'suppliers' : 'parties')} with a balance` : 'Nothing outstanding'}</div></div>`
      + '<button type="button" class="ghost" data-dups>Duplicates</button>'
      + `<button type="button" class="primary" data-new>+ ${esc(w.add)} <kbd>Ctrl+N</kbd></button></div>`
      + `<div class="dir-bar"><input type="search" data-search placeholder="Search name, phone, GSTIN, address…" value="${esc(S.search)}">`
      + (!sup && (!retailOnly || firms) ? ['all', 'firm', 'person'].map((f) => `<button type="button" class="chip${S.filter === f ? ' on' : ''}" data-filter="${f}">${{ all: 'All', firm: 'Firms', person: 'Patients' }[f]}</button>`).join('') : '')
      + `<button type="button" class="chip${S.dueOnly ? ' on' : ''}" data-due-only>${esc(w.chip)}</button>`
      + `<span class="dir-count">${filtered ? `${shown.length} of ${all.length}` : `${all.length} on file`}</span></div>`
      + (standingsNow() && standingsNow().failed ? `<p class="dir-note" data-behind>${esc(`What each party owes could not be read from the server (${standingsNow().why}) — the figures here are worked out from the bills on this computer and may be behind.`)}</p>` : '')
      + `<div class="tablewrap rp-scroll"><table class="grid dir-sheet"><thead><tr><th>#</th><th>Name</th><th>Phone</th><th>${detailHead}</th><th class="num">${esc(w.due)}</th><th class="dr-acts">Actions</th></tr></thead>`
      + `${lines.length ? '<tbody data-lines></tbody>' : `<tbody><tr><td colspan="6" class="dir-empty">${empty}</td></tr></tbody>`}</table></div>`
      + `<div class="dir-foot"><kbd>↑ ↓</kbd> move · <kbd>Enter</kbd> open · <kbd>F2</kbd> edit the card · <kbd>${w.key}</kbd> ${sup ? 'pay' : 'collect'} · <kbd>Ctrl+N</kbd> new · <kbd>Ctrl+Del</kbd> remove · <kbd>F3</kbd> search</div></div>`;
    wireList(shown, lines);
  }

  function wireList(shown, lines) {
    const pane = S.pane;
    const box = pane.querySelector('[data-search]');
    box.addEventListener('input', () => { S.search = box.value; paint(); const again = S.pane.querySelector('[data-search]'); again.focus(); again.setSelectionRange(again.value.length, again.value.length); });
    for (const b of pane.querySelectorAll('[data-filter]')) b.addEventListener('click', () => { S.filter = b.getAttribute('data-filter'); paint(); });
    pane.querySelector('[data-due-only]').addEventListener('click', () => { S.dueOnly = !S.dueOnly; paint(); });
    pane.querySelector('[data-new]').addEventListener('click', () => form());
    const dups = pane.querySelector('[data-dups]');
    const type = S.kind;
    if (typeof Merge !== 'undefined') {
      Merge.badge(dups, 'vendor', type);
      dups.addEventListener('click', () => Merge.open('vendor', type, type === 'supplier' ? 'Duplicate supplier cards' : 'Duplicate customer cards', () => reload().then(paint)));
    }
    const tbody = pane.querySelector('tbody[data-lines]');
    if (!tbody) return;
    S.long = mountLong(pane, lines);
    // One listener for the table: rows come and go as it scrolls.
    const rowOf = (tr) => (tr && tbody.contains(tr) ? shown[+tr.getAttribute('data-row')] : null);
    tbody.addEventListener('click', (e) => {
      const r = rowOf(e.target.closest('tr[data-row]'));
      if (!r) return;
      const b = e.target.closest('button');
      if (!b) return openPage(r);
      if (b.hasAttribute('data-settle')) settle(r);
      else if (b.hasAttribute('data-edit') || b.hasAttribute('data-save-card')) form(r);
      else if (b.hasAttribute('data-remove')) removeParty(r, b);
    });
    tbody.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || !e.target.matches('tr[data-row]')) return;
      const r = rowOf(e.target);
      if (r) { e.preventDefault(); openPage(r); }
    });
  }
  // The register's i-th row drawn, in view and focused.
  function focusRow(i) {
    const tr = S.long ? Reports.lineAt(S.long, i) : S.pane.querySelector(`tr[data-row="${i}"]`);
    if (!tr) return;
    tr.focus({ preventScroll: true });
    if (!S.long) tr.scrollIntoView({ block: 'nearest' });
  }

  async function removeParty(r, mark) {
    const due = dueOf(r);
    const sup = r.type === 'supplier';
    if (due > NOTHING) {
      await Billing.confirmBox(`Remove ${r.name}?`, esc(`${r.name}${sup ? ' is owed ' : ' owes '}${money(due)}. ${sup ? 'A firm with bills on record ' : 'A customer with bills on record '}cannot be removed — settle or delete the bills first.`));
      return;
    }
    if (!(await Billing.confirmBox(`Remove ${r.name}?`, esc(`${r.name} will come off the ${sup ? 'supplier' : 'customer'} list. Nothing already billed is touched.`)))) return;
    if (mark) mark.disabled = true;
    const res = await Suppliers.remove(r.id);
    if (res && res.error) { if (mark) mark.disabled = false; toast(res.error, true); return; }
    toast(`${r.name} removed`);
    S.open = null;
    paint();
  }

  // ---- Collect / pay ----
  // The party's open bills read afresh as the dialog opens: another counter may
  // have collected since the register was drawn. A failed read offers the bills
  // as this computer has them, and says so.
  let opening = false;
  async function freshRow(r) {
    const sup = r.type === 'supplier';
    try {
      return Object.assign(await Dues.standingRow({ name: r.name, phone: sup ? '' : r.phone }, sup ? 'vendor' : 'customer'), { key: r.key, name: r.name });
    } catch (e) {
      const due = dueRow(r);
      if (num(due.due) > NOTHING) {
        toast(`${r.name}'s bills could not be read from the server (${whyNot(e)}) — they are shown as this computer has them and may be behind.`, true);
      }
      return due;
    }
  }
  async function settle(r) {
    if (opening) return;
    opening = true;
    try {
      const due = await freshRow(r);
      if (!(num(due.due) > NOTHING)) {
        const held = r2(num(due.advance));
        toast(`${r.name} has nothing outstanding${held > NOTHING ? ` — ${r.type === 'supplier' ? 'they hold' : 'you hold'} ${money(held)} ${r.type === 'supplier' ? 'of yours' : `of ${theirs(r)}`}` : ''}`);
        return;
      }
      Dues.settleFor(r.type === 'supplier' ? 'pay' : 'collect', due, refresh);
    } finally { opening = false; }
  }
  async function collectBill(r, billId) {
    if (opening) return;
    opening = true;
    try {
      const due = await freshRow(r);
      const sup = r.type === 'supplier';
      const bill = (due.open || []).find((b) => idOf(b) === billId) || (due.fromServer ? null : billsOf(r).find((b) => idOf(b) === billId));
      const left = bill ? Math.max(0, r2(num(bill.grandTotal) - num(sup ? bill.paidAmount : bill.creditPaid))) : 0;
      if (!(left > NOTHING)) { toast('Nothing left on this bill'); refresh(); return; }
      Dues.settleFor(sup ? 'pay' : 'collect', Object.assign({}, due, { due: left, open: [bill], unpaid: [bill] }), refresh);
    } finally { opening = false; }
  }
  // The word for what is theirs, as the card says who they are.
  const theirs = (r) => ({ female: 'hers', f: 'hers', male: 'his', m: 'his' }[fold(r && r.sex)] || 'theirs');
  async function refresh() {
    try { await reload(); } catch { /* drawn from what is held */ }
    S.vouchers = null;
    S.side = null;
    if (S.open) S.open = everyone().find((x) => x.key === S.open.key || (S.open.id && x.id === S.open.id)) || S.open;
    paint();
  }

  // ---- The party's page ----
  function openPage(r) { S.open = r; S.tab = 'statement'; paint(); }

  function sheet(party) {
    const p = party || {};
    const all = everyone();
    const key = partyKey(p.name, p.phone);
    S.open = all.find((r) => (text(p.id) && r.id === text(p.id)) || partyKey(r.name, r.phone) === key)
      || Object.assign(blankFrom(p, S.kind), { id: text(p.id), onFile: !!text(p.id), key: 'k:' + key, sl: 0 });
    S.tab = 'statement';
    paint();
  }

  function readVouchers(r) {
    if (S.vouchers && S.vouchers.name === r.name) return;
    S.vouchers = { name: r.name, list: null };
    const kind = r.type === 'supplier' ? 'vendor' : 'customer';
    API.request(`/payments?party=${encodeURIComponent(r.name)}&partyKind=${kind}&limit=500`)
      .then((a) => (a && (Array.isArray(a.payments) ? a.payments : Array.isArray(a.data) ? a.data : [])) || [])
      .catch(() => [])
      .then((list) => { if (S.vouchers && S.vouchers.name === r.name) { S.vouchers.list = list; if (S.open && S.open.name === r.name) paint(); } });
  }
  // The party's standing, and for a customer the khata and the notes the
  // statement needs, read once per opening of the page; drawn when all are in.
  function readSide(r) {
    const sup = r.type === 'supplier';
    const key = (sup ? 's:' : 'c:') + r.key;
    if (S.side && S.side.key === key) return;
    const side = { key, standing: null, failed: false, why: '', entries: sup ? [] : null, notes: sup ? [] : null, done: false };
    S.side = side;
    const party = { name: r.name, phone: sup ? '' : r.phone };
    const jobs = [
      Dues.readStanding(party, sup ? 'vendor' : 'customer').then((st) => { side.standing = st; },
        (e) => { side.failed = true; side.why = whyNot(e); }),
    ];
    if (!sup) {
      const entries = typeof Standing !== 'undefined' ? Standing.entriesOf(party) : Promise.resolve([]);
      jobs.push(entries.then((list) => { side.entries = (list || []).filter((e) => !(typeof Standing !== 'undefined' && Standing.isMirror(e))); },
        () => { side.entries = []; }));
      const notes = typeof Reports !== 'undefined' && typeof Reports.creditNotes === 'function' ? Reports.creditNotes() : Promise.resolve([]);
      jobs.push(Promise.resolve(notes).then((list) => { side.notes = mineOf(list, r, 'customerName', 'customerPhone'); }, () => { side.notes = []; }));
    }
    Promise.all(jobs).then(() => {
      side.done = true;
      if (S.side === side && S.open && S.open.key === r.key) paint();
    });
  }
  function readPoints(r) {
    const d = text(r.phone).replace(/\D/g, '').slice(-10);
    if (r.type === 'supplier' || d.length !== 10 || (S.points && S.points.phone === d)) return;
    S.points = { phone: d, n: null };
    API.request('/customers/loyalty/' + d).then((a) => Math.max(0, Math.floor(num(a && a.loyaltyPoints)))).catch(() => 0)
      .then((n) => { if (S.points && S.points.phone === d) { S.points.n = n; if (S.open && S.open.phone === r.phone) paint(); } });
  }

  function paintPage() {
    const r = S.open;
    const sup = r.type === 'supplier';
    const w = words();
    readVouchers(r);
    readPoints(r);
    readSide(r);
    const side = S.side;
    const standing = side.standing;
    // The service's figures for the head; until they land, the register's; where they cannot be read, the bills'.
    const due = standing ? Object.assign(Dues.fromStanding(standing), { key: r.key, name: r.name }) : dueRow(r);
    const docs = billsOf(r);
    const vouchers = (S.vouchers && S.vouchers.list) || [];
    const st = statementOf(sup ? 'supplier' : 'customer', docs, vouchers, { entries: side.entries, notes: side.notes });
    const pays = st.filter((x) => x.kind === 'pay');
    const firm = sup || r.kind === 'firm';
    const owing = owedOn(due);
    const owed = owing > NOTHING;
    const heldHere = r2(num(due.advance));
    const open = (due.open || []).length;
    const owedWhat = [open ? plural(open, 'open bill', 'open bills') : '', num(due.offBills) > NOTHING ? 'udhaar' : ''].filter(Boolean).join(' + ');
    const givesPoints = typeof Settings !== 'undefined' && !!Settings.get('loyaltyOn');
    const glance = [['Phone', r.phone || '—']].concat(firm ? [['GSTIN', r.gstin || '—'], ['Drug licence', r.dl || '—']]
      : [['Age / sex', [r.age, r.sex].filter(Boolean).join(' / ') || '—'], ['Usual doctor', r.doctor || '—']])
      .concat(sup ? [['Udyam / MSME', r.udyam || '—']] : [['Credit', [r.creditDays ? r.creditDays + ' days' : '', r.creditLimit ? 'limit ' + money(r.creditLimit) : ''].filter(Boolean).join(' · ') || 'As Settings say']])
      .concat([[sup ? 'Purchases' : 'Bills', String(docs.length)],
        [sup ? 'Bought' : 'Billed', money(due.fromServer ? num(due.billed) : r2(docs.reduce((a, d) => a + num(d.grandTotal), 0)))],
        // Money in from a customer (out to a supplier), less what was paid back.
        [sup ? 'Paid' : 'Received', money(due.fromServer ? num(due.received) : r2(pays.reduce((a, p) => a + p.credit, 0)))]])
      .concat(!sup && givesPoints && text(r.phone).replace(/\D/g, '').length >= 10
        ? [['Loyalty points', S.points && S.points.n != null ? String(S.points.n) : '…']]
        : [[sup ? 'Last purchase' : 'Last bill', docs.length ? shortDate(stamp(docs[0])) : '—']]);
    const tabs = [['statement', 'Statement', st.length], ['payments', sup ? 'Payments' : 'Payments received', pays.length], ['bills', sup ? 'Purchases' : 'Bills', docs.length]]
      .concat(sup ? [] : [['regulars', 'Regular medicines', null]]).concat([['details', 'Details', null]]);
    let bodyHtml = '';
    if (S.tab === 'statement') bodyHtml = statementTab(r, st);
    else if (S.tab === 'payments') bodyHtml = paymentsTab(r, pays);
    else if (S.tab === 'bills') bodyHtml = billsTab(r, docs);
    else if (S.tab === 'regulars') bodyHtml = regularsTab(r);
    else bodyHtml = detailsTab(r);
    S.pane.innerHTML = `<div class="dir dir-page" data-dir-page><div class="pg-head"><button type="button" class="ghost" data-back>‹ ${esc(w.title)} <kbd>Esc</kbd></button>`
      + `<div class="pg-title">${esc(r.name)}${r.sl ? ` <span class="dir-small">#${r.sl}</span>` : ''}</div>`
      + `<div class="pg-sub">${esc([sup ? 'Supplier' : r.kind === 'firm' ? 'Firm' : 'Customer', r.address].filter(Boolean).join(' · '))}</div></div>`
      + `<div class="dir-balance"><span>${sup ? 'You owe' : 'Owes you'}</span><b data-page-due>${money(owing)}</b>`
      + `<div class="dir-small">${owed ? (owedWhat ? `across ${owedWhat}` : '') : 'Nothing outstanding'}</div>`
      + (heldHere > NOTHING ? `<span>${sup ? 'They hold' : 'You hold'}</span><b data-page-held>${money(heldHere)}</b>`
        + `<div class="dir-small">${sup ? 'of yours — paid ahead, it goes against the next purchase' : `of ${theirs(r)} — it goes against the next bill`}</div>` : '')
      + (num(due.due) > NOTHING ? `<button type="button" class="primary" data-settle>${w.act} ${money(num(due.due))} <kbd>${w.key}</kbd></button>` : '')
      + `<button type="button" class="ghost" data-edit>${r.onFile ? 'Edit the card' : 'Save card'} <kbd>F2</kbd></button></div>`
      + (side.failed ? `<p class="dir-note" data-behind>${esc(`The server could not be read (${side.why}) — these figures are worked out from the bills on this computer and may be behind.`)}</p>` : '')
      + `<dl class="dir-glance">${glance.map(([k, v]) => `<div><dt>${esc(k)}</dt><dd>${esc(v)}</dd></div>`).join('')}</dl>`
      + `<div class="dir-tabs" role="tablist">${tabs.map(([k, l, n]) => `<button type="button" role="tab" data-tab="${k}" class="${S.tab === k ? 'on' : ''}">${esc(l)}${n == null ? '' : ` <span>${n}</span>`}</button>`).join('')}</div>`
      + `<div class="dir-body" data-tab-body>${bodyHtml}</div>`
      + `<div class="dir-foot"><kbd>Esc</kbd> back to the list · <kbd>${w.key}</kbd> ${sup ? 'pay' : 'collect'} · <kbd>F2</kbd> edit the card · <kbd>← →</kbd> on the tabs, the next tab</div></div>`;
    wirePage(r, st);
  }

  function statementTab(r, st) {
    const sup = r.type === 'supplier';
    const p = periodOf(st, S.period, Date.now(), { month: S.month, from: S.from, to: S.to });
    const reading = !(S.vouchers && S.vouchers.list) || !(S.side && S.side.done);
    let html = '<div class="dir-bar">' + PERIODS.map(([k, l]) => `<button type="button" class="chip${S.period === k ? ' on' : ''}" data-period="${k}">${l}</button>`).join('');
    if (S.period === 'pickmonth') html += `<input type="month" data-month title="Which month" value="${esc(S.month)}">`;
    if (S.period === 'custom') html += `<input ${Dates.dayBox(S.from)} data-from title="From"> to <input ${Dates.dayBox(S.to)} data-to title="To — this day is included">`;
    html += `<span class="dir-count">${plural(p.rows.length, 'entry', 'entries')}${reading ? ' · reading advances…' : ''}</span>${Export.buttons()}</div>`;
    // Every row is made as markup here; the page lays out only those near the
    // scroll place (a party of years has thousands), the export takes them all.
    const lines = [];
    if (S.period !== 'all' && Math.abs(p.opening) > NOTHING) {
      lines.push(`<tr><td>—</td><td>${p.opening > 0 ? 'Owed before this period' : 'Held before this period'}</td><td>—</td><td></td><td></td><td class="num">${balanceWords(p.opening, sup)}</td><td class="dr-acts"></td></tr>`);
    }
    const placeOf = new Map(st.map((x, i) => [x, i]));
    const fixable = canFix(r);
    for (const x of p.rows) {
      let act = '';
      if (x.kind === 'bill' && x.left > NOTHING) act = `<button type="button" class="ghost" data-bill="${esc(x.billId)}">${sup ? 'Pay' : 'Collect'} ${money(x.left)}</button>`;
      else if (x.fix && fixable(x)) act = `<button type="button" class="ghost" data-fix="${placeOf.get(x)}">Edit</button> <button type="button" class="ghost" data-fix-del="${placeOf.get(x)}">Delete</button>`;
      lines.push(`<tr><td>${shortDate(x.at)}</td><td>${esc(x.text)}</td><td>${esc(x.ref || '—')}</td><td class="num">${x.debit ? money(x.debit) : ''}</td>`
        + `<td class="num"><b>${x.credit ? money(x.credit) : ''}</b></td><td class="num${x.balance > NOTHING ? ' dir-owed' : ''}">${balanceWords(x.balance, sup)}</td><td class="dr-acts">${act}</td></tr>`);
    }
    let body;
    if (p.rows.length) { S.lines = lines; body = '<tbody data-lines></tbody>'; } else {
      S.lines = null;
      body = `<tbody>${lines.join('')}<tr><td colspan="7" class="dir-empty">${st.length ? 'Nothing in this period — pick a wider one above.' : `No ${sup ? 'purchase' : 'credit bill'} yet - nothing to settle.`}</td></tr></tbody>`;
    }
    const closing = p.rows.length ? p.rows[p.rows.length - 1].balance : p.opening;
    const foot = `<tfoot><tr class="dir-total"><td></td><td>Total</td><td></td><td class="num">${money(r2(p.rows.reduce((a, x) => a + x.debit, 0)))}</td>`
      + `<td class="num">${money(r2(p.rows.reduce((a, x) => a + x.credit, 0)))}</td><td class="num" data-closing>${balanceWords(closing, sup)}</td><td class="dr-acts"></td></tr></tfoot>`;
    // The rows against the books: a difference means documents on this computer are behind the server's.
    const books = S.side && S.side.done && S.side.standing && !reading ? r2(num(S.side.standing.balance)) : null;
    const ends = st.length ? st[st.length - 1].balance : 0;
    const apart = books != null && Math.abs(r2(ends - books)) > NOTHING
      ? `<p class="dir-note" data-apart>${esc(`The books say ${balanceWords(books, sup)}, these rows come to ${balanceWords(ends, sup)} — some documents on this computer are behind the server's; open the page again in a moment.`)}</p>` : '';
    return html + apart + `<div class="tablewrap rp-scroll"><table class="grid"><thead><tr><th>Date</th><th>Particulars</th><th>Ref</th><th class="num">${sup ? 'Purchase' : 'Bill'}</th>`
      + `<th class="num">${sup ? 'Paid' : 'Received'}</th><th class="num">${sup ? 'Still owed to them' : 'Still owes'}</th><th class="dr-acts"></th></tr></thead>${body}${foot}</table></div>`
      + `<p class="dir-note">${sup ? 'Every purchase is what you owe; every payment comes off it. The balance on the last line is what is owed today, or what they hold of yours.'
        : 'Every credit bill and udhaar is what they owe; every payment comes off it - a rupee taken on the phone and a rupee taken here each on its own line. Cash bills are under Bills. The balance on the last line is what is owed today, or what you hold of theirs.'}</p>`;
  }

  function paymentsTab(r, pays) {
    const sup = r.type === 'supplier';
    const list = pays.slice().reverse();
    const sum = r2(list.reduce((a, x) => a + x.credit, 0));
    const body = list.map((x) => `<tr><td>${shortDate(x.at)}</td><td class="num">${money(x.credit)}</td><td>${esc(x.how)}</td><td>${esc(x.ref || 'on account')}</td><td>${esc(x.note || '—')}</td><td class="dr-acts"></td></tr>`).join('');
    return `<div class="dir-bar"><span class="dir-count">${plural(list.length, 'payment', 'payments')} · ${money(sum)}</span>${Export.buttons()}</div>`
      + `<div class="tablewrap"><table class="grid"><thead><tr><th>Date</th><th class="num">Amount</th><th>How</th><th>Against</th><th>Note</th><th class="dr-acts"></th></tr></thead>`
      + `<tbody>${body || `<tr><td colspan="6" class="dir-empty">Nothing ${sup ? 'paid to' : 'collected from'} them yet.</td></tr>`}</tbody></table></div>`;
  }

  function billsTab(r, docs) {
    const sup = r.type === 'supplier';
    const body = docs.map((d) => {
      const paid = num(sup ? d.paidAmount : d.creditPaid);
      const due = sup ? Math.max(0, r2(num(d.grandTotal) - paid)) : d.paymentMethod === 'credit' ? Math.max(0, r2(num(d.grandTotal) - paid)) : 0;
      return `<tr><td>${esc(Opening.noOf(d))}</td><td>${shortDate(stamp(d))}</td><td>${esc(sup ? text(d.status).toUpperCase() : Money.payWords(d))}</td>`
        + `<td class="num">${money(num(d.grandTotal))}</td><td class="num">${paid > NOTHING ? money(paid) : '—'}</td><td class="num">${due > NOTHING ? `<b>${money(due)}</b>` : '—'}</td>`
        + `<td class="dr-acts">${due > NOTHING ? `<button type="button" class="ghost" data-bill="${esc(idOf(d))}">${sup ? 'Pay' : 'Collect'}</button>` : ''}</td></tr>`;
    }).join('');
    return `<div class="dir-bar"><span class="dir-count">${plural(docs.length, sup ? 'purchase' : 'bill', sup ? 'purchases' : 'bills')}</span>${Export.buttons()}</div>`
      + `<div class="tablewrap"><table class="grid"><thead><tr><th>${sup ? 'Supplier bill' : 'Bill'}</th><th>Date</th><th>${sup ? 'Status' : 'Mode'}</th><th class="num">Total</th><th class="num">Paid</th><th class="num">Due</th><th class="dr-acts"></th></tr></thead>`
      + `<tbody>${body || '<tr><td colspan="7" class="dir-empty">No bill yet.</td></tr>'}</tbody></table></div>`;
  }

  function regularsTab(r) {
    const list = typeof Regulars !== 'undefined' ? Regulars.of(r, S.bills, S.notes) : [];
    const pinned = list.filter((x) => x.pinned).length;
    const body = list.map((x, i) => {
      const next = nextWords(x);
      return `<tr data-reg="${i}"><td>${esc(x.name)}${x.pinned ? ' <span class="tag">on the card</span>' : ''}</td>`
        + `<td>${x.pinned ? `<input type="number" min="1" step="1" class="dir-qty" data-reg-qty value="${esc(x.qty)}">` : esc(x.qty)}</td>`
        + `<td>${x.times ? x.times + '×' : '—'}</td><td>${x.last ? shortDate(x.last) : '—'}</td>`
        + `<td${x.next && Regulars.soon(x) ? ' class="dir-owed"' : ''}>${esc(next)}</td>`
        + `<td>${x.pinned ? `<input data-reg-note placeholder="dose, doctor…" value="${esc(x.note)}">` : ''}</td>`
        + `<td class="dr-acts">${x.pinned ? '<button type="button" class="ghost" data-unpin title="Take it off the card (the bills still remember it)">Unpin</button>'
          : '<button type="button" class="ghost" data-pin title="Save it on the card so the counter offers it">Pin</button>'}</td></tr>`;
    }).join('');
    return `<div class="dir-bar"><span class="dir-count">${pinned} on the card · ${list.length - pinned} from bills</span>`
      + '<button type="button" class="ghost" data-reg-add>+ Add a medicine</button>'
      + `<button type="button" class="ghost" data-bill-these${list.length ? '' : ' disabled'}>Bill these →</button>${Export.buttons()}</div>`
      + '<div class="tablewrap"><table class="grid"><thead><tr><th>Medicine</th><th>Usual qty</th><th>Bought</th><th>Last</th><th>Next due</th><th>Note</th><th class="dr-acts"></th></tr></thead>'
      + `<tbody>${body || '<tr><td colspan="7" class="dir-empty">Nothing yet. Add a medicine, or bill this customer once — what they buy shows up here.</td></tr>'}</tbody></table></div>`
      + `<p class="dir-note">Pinned rows are saved on the card and offered at the counter the moment ${esc(r.name || 'this customer')} is picked — Enter adds them all, a digit adds one. `
      + 'Rows from bills are what they have bought before; the due date is their own rhythm, not a guess at a dose.</p>';
  }

  const nextWords = (x) => Regulars.dueWords(x) || (x.times === 1 ? 'bought once' : '—');
  // The spreadsheet of the tab: the boxes' values, which a table's text leaves out.
  function regularsData(host, r) {
    const d = Export.tableData(host);
    d.rows = Regulars.of(r, S.bills, S.notes).map((x) => [x.name + (x.pinned ? ' on the card' : ''), String(x.qty), x.times ? x.times + '×' : '—',
      x.last ? shortDate(x.last) : '—', nextWords(x), x.note || '']);
    return d;
  }

  // The card's pinned list written back; the notice says what changed.
  async function savePinned(r, rows, done) {
    const saved = await Regulars.save(r, rows.map((x) => ({ productId: x.productId, name: x.name, qty: x.qty, note: x.note })));
    if (!saved) { toast('Could not save the card — no connection?', true); return false; }
    if (typeof Parties !== 'undefined') Parties.forget();
    toast(done);
    if (S.open && S.open.key === r.key) paint();
    return true;
  }
  function wireRegulars(r) {
    const body = S.pane.querySelector('[data-tab-body]');
    const list = Regulars.of(r, S.bills, S.notes);
    const pinned = () => Regulars.saved(r);
    const rowOf = (el) => list[+el.closest('tr[data-reg]').getAttribute('data-reg')];
    const same = (a, b) => a.name === b.name && text(a.productId) === text(b.productId);
    body.addEventListener('click', (e) => {
      const b = e.target.closest('[data-pin], [data-unpin]');
      if (!b) return;
      const x = rowOf(b);
      if (b.hasAttribute('data-pin')) savePinned(r, pinned().concat([{ productId: x.productId, name: x.name, qty: x.qty, note: '' }]), `${x.name} is on ${r.name}'s card`);
      else savePinned(r, pinned().filter((y) => !same(y, x)), `${x.name} taken off the card`);
    });
    body.addEventListener('change', (e) => {
      const box = e.target.closest('[data-reg-qty], [data-reg-note]');
      if (!box) return;
      const x = rowOf(box);
      const rows = pinned().map((y) => {
        if (!same(y, x)) return y;
        if (box.hasAttribute('data-reg-qty')) { const q = Number(box.value); return Object.assign({}, y, { qty: q > 0 ? q : 1 }); }
        return Object.assign({}, y, { note: text(box.value) });
      });
      savePinned(r, rows, 'Saved');
    });
    const add = body.querySelector('[data-reg-add]');
    if (add) add.addEventListener('click', () => addRegular(r));
  }

  function addRegular(r) {
    const who = r.name || 'the customer';
    const html = `<h3>${esc(r.name)} — a regular medicine</h3>`
      + '<label>Medicine <input data-reg-name placeholder="type the name" autocomplete="off"></label><div class="dir-sugg" data-reg-sugg></div>'
      + '<label>Usual quantity <input type="number" min="1" step="1" data-reg-q value="1"></label>'
      + '<label>Note (dose, doctor…) <input data-reg-n placeholder="1 morning 1 night"></label>'
      + `<div class="dir-small">Saved on the card: the counter offers it the moment ${esc(who)} is picked.</div>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Save on the card</button></div>';
    Billing.modal(html, (back, close) => {
      const q = (sel) => back.querySelector(sel);
      const name = q('[data-reg-name]');
      let found = [], chosen = null;
      const pick = (m) => { chosen = m; name.value = m.name; q('[data-reg-sugg]').innerHTML = ''; found = []; q('[data-reg-q]').focus(); };
      name.addEventListener('input', () => {
        chosen = null;
        const meds = S.meds() || [];
        found = text(name.value) && typeof Search !== 'undefined' ? Search.rank(meds, name.value, 6) : [];
        q('[data-reg-sugg]').innerHTML = found.map((m, i) => `<button type="button" class="ghost" data-sugg="${i}">${esc(m.name)} <span class="dir-small">${esc(m.brand || '')}</span></button>`).join('');
      });
      q('[data-reg-sugg]').addEventListener('click', (e) => { const b = e.target.closest('[data-sugg]'); if (b) pick(found[+b.getAttribute('data-sugg')]); });
      name.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        if (found.length) pick(found[0]); else q('[data-reg-q]').focus();
      });
      setTimeout(() => name.focus(), 0);
      q('[data-cancel]').addEventListener('click', () => close());
      q('[data-save]').addEventListener('click', async () => {
        const typed = text(name.value);
        if (!typed) { name.focus(); return; }
        const m = chosen && chosen.name === typed ? chosen : null;
        const qty = Number(q('[data-reg-q]').value);
        const row = { productId: m ? idOf(m) : '', name: m ? m.name : typed, qty: qty > 0 ? qty : 1, note: text(q('[data-reg-n]').value) };
        const rows = Regulars.saved(r).filter((y) => fold(y.name) !== fold(row.name)).concat([row]);
        const save = q('[data-save]');
        save.disabled = true;
        if (await savePinned(r, rows, `${row.name} is on ${r.name}'s card`)) close(); else save.disabled = false;
      });
    });
  }

  function detailsTab(r) {
    const sup = r.type === 'supplier';
    const firm = r.kind === 'firm';
    const rule = r.rateRule && typeof Bill !== 'undefined' ? Bill.rateRuleWords(r.rateRule) : '';
    const rows = [['Name', r.name], ['Serial no.', r.sl ? '#' + r.sl : ''], [sup ? 'Opening balance (you owed them)' : 'Opening balance (they owed you)', r.opening > NOTHING ? money(r.opening) : 'None'],
      ['Phone', r.phone], ['Address', r.address]]
      .concat(sup ? [['GSTIN', r.gstin], ['Drug licence', r.dl], ['Udyam / MSME', r.udyam], ['Email', r.email]]
        : firm ? [['Contact person', r.contact], ['GSTIN', r.gstin], ['Drug licence', r.dl], ['State', r.state], ['Email', r.email],
          ['Credit days', r.creditDays ? r.creditDays + ' days' : 'As per Settings'], ['Credit limit', r.creditLimit ? money(r.creditLimit) : 'No limit'], ['Rate for this party', rule || 'As the counter charges']]
          : [['Age / sex', [r.age, r.sex].filter(Boolean).join(' / ')], ['Registration no.', r.regNo], ['Usual doctor', r.doctor],
            ['Credit limit', r.creditLimit ? money(r.creditLimit) : 'No limit'], ['Rate for this party', rule || 'As the counter charges']]);
    return `<div class="dir-bar">${Export.buttons()}</div><div class="tablewrap"><table class="grid dir-details"><thead><tr><th>Field</th><th>Value</th></tr></thead><tbody>`
      + rows.map(([k, v]) => `<tr><td>${esc(k)}</td><td>${esc(text(v) || '—')}</td></tr>`).join('') + '</tbody></table></div>'
      + '<p class="dir-note">Change any of this with <b>Edit details</b> above. Bills already written keep the name they were written to.</p>';
  }

  // Who may correct which row: asked once per drawing, not once per row.
  function canFix() {
    const may = {};
    for (const key of ['expenses', 'purchase', 'edit_invoice']) may[key] = typeof Perms === 'undefined' || typeof Perms.has !== 'function' || Perms.has(key);
    return (x) => !!x.fix && may[x.fix.type === 'voucher' ? 'expenses' : x.fix.type === 'payment' ? 'purchase' : 'edit_invoice'];
  }

  function wirePage(r, st) {
    const pane = S.pane;
    const sup = r.type === 'supplier';
    pane.querySelector('[data-back]').addEventListener('click', () => back());
    const s = pane.querySelector('[data-settle]');
    if (s) s.addEventListener('click', () => settle(r));
    pane.querySelector('[data-edit]').addEventListener('click', () => form(r));
    for (const t of pane.querySelectorAll('[data-tab]')) {
      t.addEventListener('click', () => { S.tab = t.getAttribute('data-tab'); paint(); focusTab(); });
      t.addEventListener('keydown', (e) => {
        if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
        e.preventDefault();
        const all = [...pane.querySelectorAll('[data-tab]')];
        const i = all.indexOf(t);
        S.tab = all[(i + (e.key === 'ArrowRight' ? 1 : all.length - 1)) % all.length].getAttribute('data-tab');
        paint(); focusTab();
      });
    }
    for (const b of pane.querySelectorAll('[data-period]')) {
      b.addEventListener('click', () => {
        S.period = b.getAttribute('data-period');
        if (S.period === 'pickmonth' && !S.month) { const d = new Date(); const m = new Date(d.getFullYear(), d.getMonth() - 1, 1); S.month = `${m.getFullYear()}-${String(m.getMonth() + 1).padStart(2, '0')}`; }
        paint();
      });
    }
    const month = pane.querySelector('[data-month]');
    if (month) month.addEventListener('change', () => { S.month = month.value; paint(); });
    Dates.range(pane.querySelector('[data-from]'), pane.querySelector('[data-to]'), (ends) => { S.from = ends.from; S.to = ends.to; paint(); });
    const tabBody = pane.querySelector('[data-tab-body]');
    // One listener for the body: a long statement draws its rows as they scroll into view.
    tabBody.addEventListener('click', (e) => {
      const b = e.target.closest('button');
      if (!b || !tabBody.contains(b)) return;
      if (b.hasAttribute('data-bill')) collectBill(r, b.getAttribute('data-bill'));
      else if (b.hasAttribute('data-fix')) fixPay(r, st[+b.getAttribute('data-fix')], 'edit');
      else if (b.hasAttribute('data-fix-del')) fixPay(r, st[+b.getAttribute('data-fix-del')], 'delete');
    });
    const long = S.tab === 'statement' && S.lines ? mountLong(tabBody, S.lines) : null;
    if (S.tab === 'regulars' && typeof Regulars !== 'undefined') wireRegulars(r);
    const bt = pane.querySelector('[data-bill-these]');
    if (bt) {
      bt.addEventListener('click', () => {
        const res = Regulars.toBill(r, Regulars.of(r, S.bills, S.notes), S.meds());
        if (res && res.missing && res.missing.length) toast('Not on the shelf: ' + res.missing.join(', '), true);
        else if (res && res.added != null) toast(plural(res.added, 'line on the bill', 'lines on the bill'));
      });
    }
    const tabName = { statement: 'statement', payments: 'payments', bills: sup ? 'purchases' : 'bills', regulars: 'regular medicines', details: 'details' }[S.tab];
    const shopName = typeof Settings !== 'undefined' ? text(Settings.get('shopName')) : '';
    Export.wire(tabBody, {
      title: `${r.name} — ${tabName}`, sub: shopName + (S.tab === 'statement' ? ' · ' + periodLabel() : ''), stamp: Dates.today(),
      dataset: long ? () => statementData(tabBody, long) : S.tab === 'regulars' && typeof Regulars !== 'undefined' ? () => regularsData(tabBody, r) : undefined,
    });
  }

  // A long table's rows (the register's, the statement's): through the reports'
  // long table when that is loaded, else all at once.
  function mountLong(host, lines) {
    if (typeof Reports !== 'undefined' && typeof Reports.mountLines === 'function') return Reports.mountLines(host, lines);
    host.querySelector('tbody[data-lines]').innerHTML = lines.join('');
    return null;
  }
  // Every row of the period and the total line, whichever are laid out.
  function statementData(host, long) {
    const d = Reports.shownData(host, long);
    for (const tr of host.querySelectorAll('tfoot tr')) {
      d.rows.push([...tr.cells].filter((c) => !c.classList.contains('dr-acts')).map((c) => c.textContent.trim().replace(/\s+/g, ' ')));
    }
    return d;
  }
  const focusTab = () => { const t = S.pane && S.pane.querySelector('[data-tab].on'); if (t) t.focus(); };

  function back() {
    const key = S.open && S.open.key;
    S.open = null;
    paint();
    const i = S.shown.findIndex((x) => x.key === key);
    if (i >= 0) focusRow(i);
  }

  // ---- Correcting one payment ----
  const failWords = (e, fallback) => (e && e.offline ? 'No connection — this needs the server.'
    : e && e.status === 404 ? 'The Nurvo server is being updated for this — try again in a little while.' : (e && e.message) || fallback);

  async function fixPay(r, x, what) {
    const sup = r.type === 'supplier';
    const f = x.fix;
    if (f.type === 'voucher') {
      const v = ((S.vouchers && S.vouchers.list) || []).find((y) => idOf(y) === f.id);
      if (!v) { toast(`This came in on a voucher — change it under ${sup ? 'Payments' : 'Collection history'}.`, true); return; }
      if (what === 'edit') Payments.form(v, v.direction, { onDone: refresh });
      else Payments.remove(v, { onDone: refresh });
      return;
    }
    if (what === 'delete') {
      if (!(await Billing.confirmBox('Delete this payment?', esc(`${money(f.amount)}${sup ? ' paid to ' : ' received from '}${r.name} on ${x.ref || 'the bill'}. The bill goes back to owing that much.`)))) return;
      const path = sup ? `/purchases/${encodeURIComponent(f.bill)}/payments/${f.pos}` : `/invoices/${encodeURIComponent(f.bill)}/collections/${encodeURIComponent(f.id)}`;
      try {
        await API.request(`${path}?amount=${f.amount}${f.at ? '&date=' + encodeURIComponent(f.at) : ''}`, { method: 'DELETE' });
        toast(`${money(f.amount)} taken back`);
      } catch (e) { toast(failWords(e, 'Could not delete it'), true); }
      refresh();
      return;
    }
    correctBox(r, x);
  }

  function correctBox(r, x) {
    const sup = r.type === 'supplier';
    const f = x.fix;
    const ways = [['cash', 'Cash'], ['upi', 'UPI'], ['bank', 'Bank transfer'], ['card', 'Card'], ['cheque', 'Cheque']];
    if (f.method && !ways.some((w) => w[0] === f.method)) ways.unshift([f.method, f.method.toUpperCase()]);
    const day = f.at ? Dates.localDay(f.at) : '';
    const html = `<h3>Correct this ${sup ? 'payment' : 'collection'}</h3><div class="sub">${esc(`${sup ? 'Paid to ' : 'Received from '}${r.name} · ${money(f.amount)} by ${text(f.method || 'cash').toUpperCase()}`)}</div>`
      + `<label>Amount <input type="number" step="0.01" min="0" data-amount value="${f.amount}"></label><div class="dir-bad" data-bad></div>`
      + `<label>Date <input ${Dates.dayBox(day)} data-day></label>`
      + `<label>How <select data-way>${ways.map(([v, l]) => `<option value="${esc(v)}"${v === (f.method || 'cash') ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select></label>`
      + (sup ? `<label>Reference <input data-ref maxlength="80" placeholder="UTR / cheque number" value="${esc(f.ref)}"></label>` : '')
      + `<label>Note <input data-note value="${esc(f.note)}"></label>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Save changes</button></div>';
    Billing.modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const amountBox = q('[data-amount]');
      setTimeout(() => { amountBox.focus(); amountBox.select(); }, 0);
      q('[data-cancel]').addEventListener('click', () => close());
      q('[data-save]').addEventListener('click', async () => {
        const amount = r2(num(amountBox.value));
        if (!(amount > 0)) { q('[data-bad]').textContent = 'Enter the amount.'; amountBox.focus(); return; }
        const d = text(q('[data-day]').value);
        const at = d && d !== day ? new Date(+d.slice(0, 4), +d.slice(5, 7) - 1, +d.slice(8, 10), 12).toISOString() : f.at;
        const save = q('[data-save]');
        save.disabled = true;
        try {
          if (sup) {
            const body = { amount, method: q('[data-way]').value };
            if (at) body.date = at;
            Object.assign(body, { ref: text(q('[data-ref]').value), note: text(q('[data-note]').value), was: f.at ? { amount: f.amount, date: f.at } : { amount: f.amount } });
            await API.request(`/purchases/${encodeURIComponent(f.bill)}/payments/${f.pos}`, { method: 'PUT', body });
          } else {
            const body = { amount, method: q('[data-way]').value };
            if (at) body.at = at;
            body.remarks = text(q('[data-note]').value);
            await API.request(`/invoices/${encodeURIComponent(f.bill)}/collections/${encodeURIComponent(f.id)}`, { method: 'PUT', body });
          }
          close();
          toast(`Corrected — ${money(amount)}${sup ? ' paid to ' : ' received from '}${r.name}`);
          refresh();
        } catch (e) {
          save.disabled = false;
          q('[data-bad]').textContent = failWords(e, 'Could not save it');
          if (e && e.status === 409) refresh();
        }
      });
    });
  }

  // ---- The card form ----
  const RULES = [['', 'As the counter charges'], ['mrp', 'Retail rate / MRP'], ['ptr', 'PTR — price to a retailer'], ['pts', 'PTS — price to a stockist'],
    ['disp', 'DISP — dispensary / doctor rate'], ['discount', 'MRP less a % off'], ['margin', 'Cost plus a %']];
  const figure = (v) => Number(String(v == null ? '' : v).replace(/[^\d.]/g, '')) || 0;

  function form(given) {
    const type = S.kind;
    const card = given ? Object.assign({}, given) : blankFrom({}, type);
    const editing = !!text(card.id);
    const wholesale = typeof Settings !== 'undefined' && text(Settings.get('bizType')) === 'wholesale';
    let kind = type === 'customer' ? (text(card.kind) && editing ? card.kind : card.gstin || card.dl ? 'firm' : wholesale ? 'firm' : card.kind || 'person') : '';
    const docs = text(card.name) ? billsOf(card) : [];
    const openDoc = docs.find((d) => isOpening(d)) || null;
    const openAmount = openDoc ? num(openDoc.grandTotal != null ? openDoc.grandTotal : openDoc.total) : num(card.opening);
    const openDay = openDoc ? Dates.localDay(openDoc.billDate || openDoc.date) : Opening.suggestDate(docs);
    const heading = () => `${editing ? 'Edit ' : 'New '}${type === 'supplier' ? 'supplier' : kind === 'firm' ? 'firm' : 'customer'}`;
    const states = (typeof Suppliers !== 'undefined' && Suppliers.STATES) || [];
    const box = (label, field, extra = '') => `<label>${esc(label)} <input data-f="${field}" value="${esc(card[field] == null ? '' : card[field])}" ${extra}></label>`;
    const openingPart = () => `<fieldset class="dir-opening"><legend>Opening balance</legend>`
      + `<label>${type === 'supplier' ? 'You owed them ₹' : 'They owed you ₹'} <input data-open inputmode="decimal" placeholder="0" value="${openAmount > NOTHING ? openAmount.toFixed(2) : ''}"></label>`
      + `<label>As on <input ${Dates.dayBox(openDay)} data-open-day></label><div class="dir-small">${type === 'supplier'
        ? 'What was owed before you started here. It goes into Payments to pay and their statement, and is paid off like a bill — it is not a purchase in any report.'
        : 'What they owed before you started here. It goes into Udhaar and their statement, and is collected like a bill — it is not a sale in any report, nor in GST.'}</div></fieldset>`;
    const rulePart = () => {
      const r = card.rateRule || {};
      return `<label>Rate for this party <select data-rule>${RULES.map(([v, l]) => `<option value="${v}"${(r.kind || '') === v ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select></label>`
        + `<label>% off / % over cost <input data-pct inputmode="decimal" value="${r.pct ? esc(r.pct) : ''}"></label>`;
    };
    const columns = () => {
      if (type === 'supplier') {
        return `<div class="dir-col"><h4>The firm</h4>${box('Firm name', 'name')}${box('Phone', 'phone')}${box('Email', 'email')}${box('Address', 'address')}</div>`
          + `<div class="dir-col"><h4>Tax &amp; licence</h4>${box('GSTIN', 'gstin', 'maxlength="15" class="upper"')}${box('Drug licence no.', 'dl')}${box('Udyam / MSME no.', 'udyam', 'class="upper"')}`
          + '<div class="dir-small">An MSME\'s bills still unpaid after 45 days are flagged on Ageing — the law gives them 45.</div></div>'
          + `<div class="dir-col">${openingPart()}</div>`;
      }
      if (kind === 'firm') {
        const st = text(card.state).toLowerCase();
        return `<div class="dir-col"><h4>The firm</h4>${box('Firm name', 'name')}${box('Contact person', 'contact')}${box('Phone', 'phone')}${box('Email', 'email')}</div>`
          + `<div class="dir-col"><h4>Address &amp; licence</h4>${box('Address', 'address')}${box('City', 'city')}`
          + `<label>State <select data-f="state"><option value="">—</option>${states.map(([, n]) => `<option${n.toLowerCase() === st ? ' selected' : ''}>${esc(n)}</option>`).join('')}</select></label>`
          + `${box('PIN code', 'pincode')}${box('GSTIN', 'gstin', 'maxlength="15" class="upper"')}${box('Drug licence no.', 'dl')}</div>`
          + `<div class="dir-col"><h4>Credit &amp; rate</h4>${box('Credit days', 'creditDays')}${box('Credit limit ₹', 'creditLimit', 'placeholder="0 = no limit"')}${rulePart()}${openingPart()}</div>`;
      }
      return `<div class="dir-col"><h4>The patient</h4>${box('Name', 'name')}${box('Phone', 'phone')}${box('Age', 'age')}`
        + `<label>Sex <select data-f="sex">${['', 'Male', 'Female', 'Other'].map((s) => `<option value="${s}"${s === card.sex ? ' selected' : ''}>${s || '—'}</option>`).join('')}</select></label></div>`
        + `<div class="dir-col"><h4>Care &amp; address</h4>${box('Usual doctor', 'doctor')}${box('Registration no.', 'regNo')}${box('Address', 'address')}</div>`
        + `<div class="dir-col"><h4>Credit &amp; rate</h4>${box('Credit limit ₹', 'creditLimit', 'placeholder="0 = no limit"')}${rulePart()}${openingPart()}</div>`;
    };
    const html = `<h3 data-head>${heading()}</h3>`
      + (type === 'customer' ? `<div class="dir-bar"><button type="button" class="chip" data-kind="person">Patient / walk-in</button><button type="button" class="chip" data-kind="firm">Firm — wholesale buyer</button></div>` : '')
      + '<div class="dir-cols" data-cols></div><div class="dir-bad" data-bad></div><div class="modal-actions">'
      + (editing ? '<button type="button" class="ghost" data-remove>Remove</button>' : '')
      + '<button type="button" class="ghost" data-cancel>Cancel <kbd>Esc</kbd></button>'
      + `<button type="button" class="primary" data-save>${editing ? 'Save changes' : 'Add'} <kbd>Ctrl+S</kbd></button></div>`;
    Billing.modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      // The boxes on the form; a field the form does not show keeps the card's own value.
      const read = () => {
        for (const el of back.querySelectorAll('[data-f]')) {
          const f = el.getAttribute('data-f');
          let v = text(el.value);
          if (f === 'gstin' || f === 'udyam') v = v.toUpperCase();
          if (f === 'creditDays') v = Math.round(figure(v));
          if (f === 'creditLimit') v = figure(v);
          card[f] = v;
        }
        const rule = q('[data-rule]');
        if (rule) card.rateRule = rule.value ? { kind: rule.value, pct: figure(q('[data-pct]').value) } : null;
      };
      const openBox = () => ({ amount: r2(figure((q('[data-open]') || {}).value)), day: text((q('[data-open-day]') || {}).value) });
      let held = { amount: openAmount > NOTHING ? openAmount.toFixed(2) : '', day: openDay };
      const paintCols = () => {
        q('[data-cols]').innerHTML = columns();
        q('[data-open]').value = held.amount;
        q('[data-open-day]').value = held.day;
        q('[data-head]').textContent = heading();
        for (const c of back.querySelectorAll('[data-kind]')) c.classList.toggle('on', c.getAttribute('data-kind') === kind);
        const name = q('[data-f="name"]');
        setTimeout(() => name && name.focus(), 0);
      };
      paintCols();
      for (const c of back.querySelectorAll('[data-kind]')) {
        c.addEventListener('click', () => {
          read();
          held = { amount: q('[data-open]').value, day: q('[data-open-day]').value };
          const to = c.getAttribute('data-kind');
          // A firm made a patient loses its trade details.
          if (kind === 'firm' && to === 'person') for (const f of ['gstin', 'dl', 'contact', 'city', 'state', 'pincode', 'email']) card[f] = '';
          kind = to;
          paintCols();
        });
      }
      q('[data-cancel]').addEventListener('click', () => close());
      back.addEventListener('keydown', (e) => {
        if ((e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S')) { e.preventDefault(); const b = q('[data-save]'); if (!b.disabled) b.click(); }
      });
      const rm = q('[data-remove]');
      if (rm) {
        rm.addEventListener('click', async () => {
          if (!(await Billing.confirmBox(`Remove ${card.name}?`, 'They come off the directory. Bills already written are not touched.'))) return;
          const res = await Suppliers.remove(card.id);
          if (res && res.error) { q('[data-bad]').textContent = res.error; return; }
          close();
          toast(`${card.name} removed`);
          S.open = null;
          paint();
        });
      }
      q('[data-save]').addEventListener('click', async () => {
        read();
        card.type = type;
        if (type === 'customer') card.kind = kind;
        if (!text(card.name)) { toast('A name is the one thing it needs', true); return; }
        if (card.gstin && card.gstin.length !== 15
          && !(await Billing.confirmBox('That GSTIN is not 15 characters', 'A GSTIN is 15 characters long. Save it as typed anyway?'))) return;
        const save = q('[data-save]');
        save.disabled = true;
        const saved = editing ? await Suppliers.update(card.id, card) : await Suppliers.add(card);
        if (!saved) { save.disabled = false; toast('Could not save it', true); return; }
        if (typeof Parties !== 'undefined') Parties.forget();
        const o = openBox();
        let sentence = null;
        // A card already on file is kept as it is: its due is changed on that card.
        const filing = !saved.reused && (Math.abs(o.amount - r2(openAmount)) >= NOTHING || (o.amount > NOTHING && o.day !== openDay));
        const party = {
          id: saved.id || card.id, name: saved.name, phone: saved.phone, type,
          openingDocId: openDoc ? idOf(openDoc) : text(card.openingDocId), extraRaw: saved.extraRaw || card.extraRaw,
        };
        if (filing) {
          save.textContent = 'Saving the opening balance…';
          sentence = await Opening.set(party, o.amount, o.day || openDay);
        } else if (editing) sentence = await Opening.follow(party, given);
        close();
        toast(saved.reused ? `${saved.name} is already on file — that card is kept, nothing new was added` : `${saved.name} ${editing ? 'saved' : 'added'}`);
        if (sentence) toast(sentence, true);
        if (S.open) S.open = Object.assign({}, S.open, saved, { id: editing ? card.id : saved.id, onFile: true, key: 'id:' + (editing ? card.id : saved.id) });
        if (filing) await refresh(); else paint();
      });
    });
  }

  // ---- Keys: listened for before the rest of the app, acting only on this screen ----
  function onScreen() {
    return !!(S.pane && S.pane.isConnected && S.pane.offsetParent !== null && S.pane.querySelector('[data-dir], [data-dir-page]'))
      && !document.querySelector('.modal-back, .wallmodal, .tb-back');
  }
  function onKey(e) {
    if (e.defaultPrevented || !onScreen()) return;
    const mod = e.ctrlKey || e.metaKey;
    const inBox = e.target && /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName);
    const sup = S.kind === 'supplier';
    const moneyKey = sup ? 'F5' : 'F6';
    const take = () => { e.preventDefault(); e.stopPropagation(); };
    if (S.open) {
      if (e.key === 'Escape') { take(); if (inBox) e.target.blur(); else back(); return; }
      if (inBox) return;
      if (e.key === 'F2') { take(); form(S.open); } else if (e.key === moneyKey) { take(); settle(S.open); }
      return;
    }
    const search = S.pane.querySelector('[data-search]');
    if (inBox && e.target !== search) return;
    // The rows are those of the last drawing, drawn or not; the focused one says where we are.
    const n = S.shown.length;
    const cur = document.activeElement;
    const at = cur && cur.matches && cur.matches('tr[data-row]') && S.pane.contains(cur) ? +cur.getAttribute('data-row') : -1;
    const row = at >= 0 ? S.shown[at] : null;
    const go = (i) => focusRow(Math.max(0, Math.min(n - 1, i)));
    if (e.key === 'F3') { take(); search.focus(); search.select(); } else if (mod && (e.key === 'n' || e.key === 'N')) { take(); form(); } else if (e.key === 'ArrowDown' && n) { take(); go(at + 1); } else if (e.key === 'ArrowUp' && at >= 0) { take(); if (at === 0) search.focus(); else go(at - 1); } else if (e.key === 'Home' && at >= 0) { take(); go(0); } else if (e.key === 'End' && at >= 0) { take(); go(n - 1); } else if (e.key === 'F2' && row) { take(); form(row); } else if (e.key === moneyKey) {
      take();
      if (row) settle(row); else if (typeof Payments !== 'undefined') Payments.form(null, sup ? 'given' : 'received', { onDone: refresh });
    } else if (mod && e.key === 'Delete' && row && row.onFile) { take(); removeParty(row); }
  }
  if (typeof document !== 'undefined') document.addEventListener('keydown', onKey, true);
  // The bill cache answered from its kept copy first; the server's bills arrive after and are drawn.
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('ph-bills', () => {
      if (!S.pane || !S.pane.isConnected || !S.pane.querySelector('[data-dir], [data-dir-page]') || typeof Reports === 'undefined') return;
      Reports.load().then((bills) => {
        if (bills === S.bills) return;
        S.bills = bills;
        if (typeof Parties !== 'undefined') Parties.forget();
        const searching = document.activeElement && document.activeElement.matches && document.activeElement.matches('[data-search]');
        return (typeof Parties !== 'undefined' ? Parties.load(true).catch(() => {}) : Promise.resolve()).then(() => {
          if (document.querySelector('.modal-back')) return;
          paint();
          const box = searching && S.pane.querySelector('[data-search]');
          if (box) { box.focus(); box.setSelectionRange(box.value.length, box.value.length); }
        });
      }).catch(() => {});
    });
  }

  return { draw, everyone, rows, dueOf, dueRow, billsOf, statementOf, periodOf, sheet, form, PERIODS };
})();
