// Refill reminders: who is about to run out of what. Nobody knows the dose, so
// nothing guesses it: the rhythm is the customer's own, the median of the days
// between their purchases of the same medicine.
const Refill = (() => {
  const DAY = 86400000;
  const text = (v) => (v == null ? '' : String(v)).trim();
  const digits = (v) => text(v).replace(/\D/g, '').slice(-10);
  const low = (v) => text(v).toLowerCase();

  function median(list) {
    const xs = (list || []).map(Number).filter(Number.isFinite).sort((a, b) => a - b);
    if (!xs.length) return 0;
    const mid = Math.floor(xs.length / 2);
    return xs.length % 2 ? xs[mid] : (xs[mid - 1] + xs[mid]) / 2;
  }
  // The local day a bill was made on, as its midnight.
  const dayOf = (bill) => { const d = Dates.midnight(bill && (bill.date || bill.createdAt)); return Number.isFinite(d) ? d : 0; };
  const between = (a, b) => Math.round((b - a) / DAY);
  // The rhythm of a set of days: the rounded median of the gaps of 3 days or more.
  function rhythm(days) {
    const gaps = [];
    for (let i = 1; i < days.length; i++) { const g = between(days[i - 1], days[i]); if (g >= 3) gaps.push(g); }
    return gaps.length ? Math.round(median(gaps)) : 0;
  }
  const lineUsable = (it) => it && !it.returned && !(Number(it.total) < 0) && text(it.productName || it.name);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const fold = (v) => low(v).replace(/\s+/g, ' ');
  // A line's quantity in packs: a cut strip counts the part of the pack it took.
  function packsOf(it) {
    const q = Math.abs(Number(it.qty)) || 0;
    if (!it.loose) return q;
    if (Number(it.packQty) > 0) return Math.abs(Number(it.packQty));
    return Number(it.unitsPerPack) > 0 ? q / Number(it.unitsPerPack) : q;
  }

  // The credit notes by the bill they went against (its id, or its number on
  // notes that name it so); one note found under both keys counts once.
  function takenBack(notes) {
    const byBill = new Map();
    for (const n of Array.isArray(notes) ? notes : []) {
      if (!isObj(n) || !Array.isArray(n.items)) continue;
      for (const k of new Set([text(n.invoiceId), text(n.originalInvoiceId)].filter(Boolean))) {
        if (!byBill.has(k)) byBill.set(k, new Set());
        byBill.get(k).add(n);
      }
    }
    return byBill;
  }
  // A bill's usable lines less what its credit notes took back, each with the
  // quantity the customer kept; a line taken back whole is gone.
  function keptOf(bill, back) {
    const notes = new Set();
    for (const k of [bill._id, bill.id, bill.invoiceId, bill.invoiceNumber]) for (const n of (back && back.get(text(k))) || []) notes.add(n);
    const left = [];
    for (const n of notes) for (const it of n.items) if (isObj(it)) left.push({ id: text(it.productId), name: fold(it.productName || it.name), packs: packsOf(it) });
    const same = (r, it) => (r.id && text(it.productId) ? r.id === text(it.productId) : r.name === fold(it.productName || it.name));
    const out = [];
    for (const it of Array.isArray(bill.items) ? bill.items : []) {
      if (!lineUsable(it)) continue;
      const packs = packsOf(it);
      let kept = packs;
      for (const r of left) {
        if (kept <= 1e-9) break;
        if (r.packs <= 1e-9 || !same(r, it)) continue;
        const off = Math.min(kept, r.packs);
        kept -= off;
        r.packs -= off;
      }
      if (!(packs > 0)) out.push({ line: it, qty: Number(it.qty) });
      else if (kept > 1e-9) out.push({ line: it, qty: Number(it.qty) * kept / packs });
    }
    return out;
  }

  // `notes`: the credit notes, whose goods came back and were never taken.
  function history(bills, notes) {
    const pairs = new Map();
    const back = takenBack(notes);
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!b || b.returnStatus === 'full') continue;
      const who = digits(b.customerPhone) || low(b.customerName);
      const day = dayOf(b);
      if (!who || !day) continue;
      for (const { line: it } of keptOf(b, back)) {
        const medicine = text(it.productName || it.name);
        const id = text(it.productId);
        const key = who + '|' + (id || medicine).toLowerCase();
        let p = pairs.get(key);
        if (!p) { p = { key, who, phone: digits(b.customerPhone), name: '', medicine, productId: id, days: new Set() }; pairs.set(key, p); }
        if (!p.name && text(b.customerName)) p.name = text(b.customerName);
        if (!p.phone && digits(b.customerPhone)) p.phone = digits(b.customerPhone);
        p.days.add(day);
      }
    }
    const out = [];
    for (const p of pairs.values()) {
      const dates = [...p.days].sort((a, b) => a - b);
      if (dates.length < 2) continue;
      const gapDays = rhythm(dates);
      if (!gapDays) continue;
      const last = dates[dates.length - 1];
      out.push({ key: p.key, who: p.who, phone: p.phone, name: p.name, medicine: p.medicine, productId: p.productId,
        dates, times: dates.length, gapDays, last, next: last + gapDays * DAY });
    }
    return out;
  }

  const doneKey = (r) => `${r.who}|${low(r.medicine)}|${Dates.midnight(r.next)}`;

  function due(bills, opts = {}) {
    const today = Dates.midnight(opts.now == null ? Date.now() : opts.now);
    const within = opts.within == null ? 7 : opts.within;
    const back = opts.back == null ? 7 : opts.back;
    const done = opts.done && typeof opts.done.has === 'function' ? opts.done : new Set();
    return history(bills, opts.notes)
      .map((r) => Object.assign(r, { inDays: between(today, r.next) }))
      .filter((r) => r.inDays >= -back && r.inDays <= within && !done.has(doneKey(r)))
      .sort((a, b) => (a.inDays - b.inDays) || text(a.name).localeCompare(text(b.name)));
  }

  const STANDARD = '{greeting}, aapki {medicine} {when}. {shop} par uplabdh hai — reply karein, hum rakh lenge.';
  function fieldsOf(r, profile) {
    const name = text(r && r.name);
    const p = profile || {};
    const date = r && r.next ? Dates.dayMonth(r.next) : '';
    const inDays = Number(r && r.inDays);
    return {
      greeting: name ? name.split(/\s+/)[0] + ' ji' : 'Hello',
      customer: name,
      medicine: text(r && r.medicine),
      when: inDays < 0 ? 'ab tak khatam ho gayi hogi' : inDays === 0 ? 'aaj khatam ho rahi hai' : `${date} tak khatam ho sakti hai`,
      date,
      shop: text(p.shopName) || text(p.name) || 'our shop',
    };
  }
  const fill = (tpl, f) => tpl.replace(/\{(\w+)\}/g, (m, k) => (k in f ? f[k] : m));
  function message(r, profile) {
    const f = fieldsOf(r, profile);
    if (typeof WaWeb !== 'undefined' && WaWeb && typeof WaWeb.message === 'function') {
      try { const t = WaWeb.message('refill', f, fill(STANDARD, f)); if (text(t)) return t; } catch { /* the standard words */ }
    }
    return fill(STANDARD, f);
  }
  function waLink(phone, words) {
    const d = digits(phone);
    if (d.length < 10) return '';
    return `https://wa.me/91${d}?text=${encodeURIComponent(text(words))}`;
  }

  // The message kind the shop may word for itself.
  if (typeof WaKinds !== 'undefined' && Array.isArray(WaKinds)) {
    const sample = { name: 'Ramesh Kumar', medicine: 'Telma 40 Tablet', inDays: 4, next: Date.now() + 4 * DAY };
    const profile = (() => { try { return { shopName: Settings.shop().shopName || 'Your pharmacy' }; } catch { return { shopName: 'Your pharmacy' }; } })();
    const kind = { id: 'refill', label: 'Refill reminder',
      fields: [['greeting', 'Ramesh ji, or Hello with no name'], ['customer', 'Full name'], ['medicine', 'The medicine'],
        ['when', 'When it runs out, in words'], ['date', 'The date it runs out'], ['shop', 'Your pharmacy name']].map(([key, label]) => ({ key, label })),
      starter: STANDARD, sample: fieldsOf(sample, profile), standard: fill(STANDARD, fieldsOf(sample, profile)) };
    const at = WaKinds.findIndex((k) => k && k.id === 'refill');
    if (at >= 0) WaKinds.splice(at, 1, kind); else WaKinds.push(kind);
  }

  return { history, due, doneKey, message, waLink, median, takenBack, keptOf, STANDARD };
})();
