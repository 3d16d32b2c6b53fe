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

  function history(bills) {
    const pairs = new Map();
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!b || b.returnStatus === 'full') continue;
      const who = digits(b.customerPhone) || low(b.customerName);
      const day = dayOf(b);
      if (!who || !day) continue;
      for (const it of Array.isArray(b.items) ? b.items : []) {
        if (!lineUsable(it)) continue;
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
    return history(bills)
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

  return { history, due, doneKey, message, waLink, median, STANDARD };
})();
