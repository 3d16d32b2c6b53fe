// What a regular customer takes: the rows the shop wrote on the customer's
// card, then what their own bills say, with the usual quantity and, where
// there is a rhythm, when the next is due.
const Regulars = (() => {
  const DAY = 86400000;
  const text = (v) => (v == null ? '' : String(v)).trim();
  const digits = (v) => text(v).replace(/\D/g, '').slice(-10);
  const fold = (v) => text(v).toLowerCase().replace(/\s+/g, ' ');
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

  function norm(row) {
    const r = isObj(row) ? row : {};
    const qty = Number(r.qty);
    return { productId: text(r.productId), name: text(r.name), qty: qty > 0 ? qty : 1, note: text(r.note) };
  }
  const sameMedicine = (a, b) => (a.productId && b.productId ? String(a.productId) === String(b.productId) : fold(a.name) === fold(b.name));
  function dedupe(rows) {
    const out = [];
    for (const r of rows) if (r.name && !out.some((x) => sameMedicine(x, r))) out.push(r);
    return out;
  }

  const customers = () => (typeof Suppliers !== 'undefined' && Suppliers.customers ? Suppliers.customers() : []);
  function cardOf(party) {
    const p = isObj(party) ? party : {};
    const list = customers();
    if (text(p.id)) { const c = list.find((x) => String(x.id) === String(p.id)); if (c) return c; }
    if (digits(p.phone)) return list.find((x) => digits(x.phone) === digits(p.phone)) || null;
    if (fold(p.name)) return list.find((x) => fold(x.name) === fold(p.name)) || null;
    return null;
  }
  function saved(party) {
    const c = cardOf(party);
    const rows = c && isObj(c.extraRaw) && Array.isArray(c.extraRaw.regulars) ? c.extraRaw.regulars : [];
    return dedupe(rows.map(norm)).map((r) => Object.assign(r, { pinned: true, times: 0, last: 0, gapDays: 0, next: 0 }));
  }

  // `notes`: the credit notes; what they took back was never taken.
  function fromBills(party, bills, notes) {
    const p = isObj(party) ? party : {};
    const phone = digits(p.phone);
    const name = fold(p.name);
    if (!phone && !name) return [];
    const meds = new Map();
    const back = Refill.takenBack(notes);
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!isObj(b) || !Array.isArray(b.items) || b.returnStatus === 'full') continue;
      if (phone ? digits(b.customerPhone) !== phone : fold(b.customerName) !== name) continue;
      const day = Dates.midnight(b.date || b.createdAt);
      if (!Number.isFinite(day)) continue;
      for (const { line: it, qty } of Refill.keptOf(b, back)) {
        const nm = text(it.productName || it.name);
        if (!(Number(it.qty) > 0)) continue;
        const key = text(it.productId) || fold(nm);
        let m = meds.get(key);
        if (!m) { m = { productId: text(it.productId), name: nm, days: new Set(), qtys: [], times: 0 }; meds.set(key, m); }
        m.days.add(day);
        m.qtys.push(qty);
        m.times++;
      }
    }
    const out = [];
    for (const m of meds.values()) {
      const days = [...m.days].sort((a, b) => a - b);
      const gaps = [];
      for (let i = 1; i < days.length; i++) { const g = Math.round((days[i] - days[i - 1]) / DAY); if (g >= 3) gaps.push(g); }
      const gapDays = gaps.length ? Math.round(Refill.median(gaps)) : 0;
      const last = days[days.length - 1];
      out.push({ productId: m.productId, name: m.name, qty: Math.max(1, Math.round(Refill.median(m.qtys))), note: '',
        pinned: false, times: m.times, last, gapDays, next: gapDays ? last + gapDays * DAY : 0 });
    }
    return out.sort((a, b) => (b.times - a.times) || (b.last - a.last));
  }

  function of(party, bills, notes) {
    const history = fromBills(party, bills, notes);
    const pinned = saved(party).map((r) => {
      const h = history.find((x) => sameMedicine(r, x) || fold(x.name) === fold(r.name));
      return h ? Object.assign(r, { times: h.times, last: h.last, gapDays: h.gapDays, next: h.next, productId: r.productId || h.productId }) : r;
    });
    return pinned.concat(history.filter((h) => !pinned.some((r) => sameMedicine(r, h) || fold(r.name) === fold(h.name))));
  }

  function dueWords(row, now) {
    if (!row || !row.next) return '';
    const n = Math.round((Dates.midnight(row.next) - Dates.midnight(now == null ? Date.now() : now)) / DAY);
    if (n < -1) return `${-n} days overdue`;
    if (n === -1) return '1 day overdue';
    if (n === 0) return 'due today';
    if (n === 1) return 'due tomorrow';
    return `due in ${n} days`;
  }
  function soon(row, now) {
    if (!row || !row.next) return false;
    return Math.round((Dates.midnight(row.next) - Dates.midnight(now == null ? Date.now() : now)) / DAY) <= 3;
  }

  // Written over the card as the server holds it now, not as this computer last
  // read it: an edit made on another counter since must survive this one.
  async function save(party, rows) {
    const list = dedupe((Array.isArray(rows) ? rows : []).map(norm));
    const p = isObj(party) ? party : {};
    const card = cardOf(p);
    if (!card) {
      return Suppliers.add({ type: 'customer', name: text(p.name) || text(p.phone), phone: text(p.phone), address: text(p.address),
        age: text(p.age), sex: text(p.sex), doctor: text(p.doctor), regNo: text(p.regNo), kind: 'person', extraRaw: { regulars: list } });
    }
    let fresh;
    try {
      const got = await API.request('/vendors/' + encodeURIComponent(card.id));
      const raw = isObj(got && got.vendor) ? got.vendor : isObj(got && got.data) ? got.data : got;
      fresh = isObj(raw) && (raw._id || raw.id || raw.name) ? Suppliers.cardOf(raw) : null;
    } catch { fresh = null; }
    if (!fresh) return null;
    const extraRaw = Object.assign({}, isObj(fresh.extraRaw) ? fresh.extraRaw : {}, { regulars: list });
    return Suppliers.update(card.id, Object.assign({}, fresh, { type: 'customer', extraRaw }));
  }

  function resolve(row, shelf) {
    const list = Array.isArray(shelf) ? shelf : [];
    const r = isObj(row) ? row : {};
    const id = text(r.productId);
    if (id) { const m = list.find((x) => String(x && (x._id != null ? x._id : x.id)) === id); if (m) return m; }
    const n = fold(r.name);
    if (!n) return null;
    return list.find((x) => fold(x && x.name) === n) || list.find((x) => fold(x && x.name).startsWith(n)) || null;
  }

  function addToBill(rows, shelf) {
    const out = { added: 0, missing: [] };
    for (const row of Array.isArray(rows) ? rows : []) {
      const r = norm(row);
      if (typeof Bill === 'undefined') { out.missing.push(r.name); continue; }
      const m = resolve(r, shelf);
      if (!m) { out.missing.push(r.name); continue; }
      const batches = Array.isArray(m.extra && m.extra.batches) ? m.extra.batches : [];
      if (batches.length && !Bill.sellableBatches(m).length) { out.missing.push(`${r.name} (no stock)`); continue; }
      const got = Bill.add(m, { batch: Bill.firstBatch(m), qty: r.qty });
      if (got && got.error) { out.missing.push(`${r.name} (${got.error})`); continue; }
      out.added++;
    }
    return out;
  }

  function toBill(party, rows, shelf) {
    if (typeof Bill === 'undefined') return { added: 0, missing: (rows || []).map((r) => norm(r).name) };
    const p = isObj(party) ? party : {};
    const s = Bill.state;
    const hasWork = Bill.hasWork();
    const same = digits(s.customerPhone) ? digits(s.customerPhone) === digits(p.phone)
      : !!text(s.customerName) && fold(s.customerName) === fold(p.name);
    if (hasWork && !same) Bill.openTab();
    const b = Bill.state;
    b.customerName = text(p.name);
    b.customerPhone = text(p.phone);
    if (text(p.address)) b.patientAddress = text(p.address);
    if (text(p.doctor)) b.doctor = text(p.doctor);
    if (text(p.age)) b.patientAge = text(p.age);
    if (text(p.sex)) b.patientSex = text(p.sex);
    const r = addToBill(rows, shelf);
    Bill.changed('regulars');
    if (typeof show === 'function') show('billing');
    return r;
  }

  return { cardOf, saved, fromBills, of, dueWords, soon, save, resolve, addToBill, toBill, norm };
})();
