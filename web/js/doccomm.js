// The doctor's commission: worked out from the bill's own lines while it is
// made and filed with it, so a per cent changed today never rewrites what last
// month's bills earned. Not a discount: the bill, its GST and its profit stay
// as they are; the doctor is paid later, as an expense.
const DocComm = (() => {
  const BASES = Object.freeze(['taxable', 'total', 'profit']);
  const BASIS_WORDS = Object.freeze({ taxable: 'the bill before GST', total: 'the bill with GST', profit: 'the profit on the bill' });
  const TDS_LIMIT = 20000;
  const TDS_PCT = 2;

  let cards = [];
  let read = false;
  let running = null;

  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const r2 = (v) => Money.round2(v);
  const keyOf = (name) => Doctors.keyOf(name);
  const idOf = (c) => text(c && (c._id != null && c._id !== '' ? c._id : c.id));
  const basisOf = (b) => (BASES.includes(b) ? b : 'taxable');

  function load(force) {
    if (read && !force) return Promise.resolve(cards);
    if (running && !force) return running;
    const p = (async () => {
      try {
        const ans = await API.request('/doctors');
        cards = (ans && Array.isArray(ans.doctors) ? ans.doctors : []).filter((c) => c && typeof c === 'object');
        read = true;
      } catch { /* the cards already read stay */ }
      return cards;
    })();
    running = p;
    p.finally(() => { if (running === p) running = null; }).catch(() => {});
    return p;
  }
  const all = () => cards;
  function forget() { cards = []; read = false; running = null; }
  const find = (name) => { const k = keyOf(name); return k ? cards.find((c) => keyOf(c.name) === k) || null : null; };
  const pctOf = (card) => num(card && card.commission && card.commission.pct);
  function earning(name) {
    const c = find(name);
    return c && c.active !== false && pctOf(c) > 0 ? c : null;
  }

  // The figure on the kept lines, with their share of the bill discount.
  function onLines(items, keep, discount, pct, basis) {
    const gross = items.reduce((a, it) => a + num(it.total), 0);
    const kept = items.filter((it, i) => keep(it, i));
    const keptGross = kept.reduce((a, it) => a + num(it.total), 0);
    const share = gross > 0 ? num(discount) * keptGross / gross : 0;
    const p = Money.billProfit({ items: kept, discount: share }, { creditable: false });
    const base = basis === 'total' ? p.revInc + p.blindInc : basis === 'profit' ? p.profit : p.revEx + p.blindEx;
    return { base: r2(base), amount: r2(r2(base) * pct / 100), left: items.length - kept.length };
  }
  const noCommission = (m) => !!(m && m.extra && m.extra.noCommission);

  function forBill({ doctorName, lines, filed, discount } = {}) {
    const card = earning(doctorName);
    if (!card) return null;
    const basis = basisOf(card.commission && card.commission.basis);
    const pct = pctOf(card);
    const counter = Array.isArray(lines) ? lines : [];
    const f = onLines(Array.isArray(filed) ? filed : [], (it, i) => !noCommission(counter[i] && counter[i]._product), discount, pct, basis);
    return { doctorId: idOf(card), name: text(card.name), pct, basis, base: f.base, amount: f.amount, left: f.left };
  }

  function forStored(bill, card, rate, meds) {
    const basis = basisOf(rate && rate.basis);
    const pct = num(rate && rate.pct);
    const byId = meds instanceof Map ? meds : new Map();
    const items = Array.isArray(bill && bill.items) ? bill.items : [];
    const f = onLines(items, (it) => !noCommission(byId.get(text(it.productId || it.medicineId))), bill && bill.discount, pct, basis);
    return { doctorId: idOf(card), name: text(card && card.name), pct, basis, base: f.base, amount: f.amount };
  }

  const ymdOf = (at) => Dates.today(typeof at === 'number' ? at : Date.parse(text(at)));
  function ratesOf(card) {
    const list = card && card.extra && Array.isArray(card.extra.rates) ? card.extra.rates : [];
    return list.filter((r) => r && /^\d{4}-\d{2}-\d{2}$/.test(text(r.from)));
  }
  function rateOn(card, day) {
    let found = null;
    for (const r of ratesOf(card)) if (r.from <= day) found = r;
    return found && num(found.pct) > 0 ? found : null;
  }

  function commissionOf(bill, meds) {
    const filed = bill && bill.doctorCommission;
    if (filed && filed.amount != null) return Object.assign({}, filed, { name: text(filed.name) || text(bill.doctorName), counted: false });
    const card = bill && find(bill.doctorName);
    if (!card) return null;
    const rate = rateOn(card, ymdOf(bill.date || bill.createdAt));
    if (!rate) return null;
    const f = forStored(bill, card, rate, meds);
    return f.amount > 0.004 ? Object.assign(f, { counted: true }) : null;
  }

  function words(c) {
    if (!c) return '';
    return `${text(c.name)} · ${Money.qty(c.pct)}% of ${BASIS_WORDS[c.basis] || 'the bill'} = ${Money.money(c.amount)}`;
  }

  function goodsOf(doc) {
    return (Array.isArray(doc && doc.items) ? doc.items : []).reduce((a, l) => {
      const total = num(l.total) || num(l.price) * num(l.qty);
      return a + Math.abs(Money.taxableOfLine(total, l.gstType || 'na', num(l.gstRate)));
    }, 0);
  }
  function backOn(bill, notes, comm) {
    const c = comm || commissionOf(bill);
    if (!c || !num(c.amount)) return 0;
    const mine = (Array.isArray(notes) ? notes : []).filter((n) => n && text(n.invoiceId) === text(bill._id));
    if (!mine.length) return 0;
    if (mine.some((n) => n.returnType === 'full')) return r2(c.amount);
    const goods = goodsOf(bill);
    if (!(goods > 0)) return 0;
    return r2(num(c.amount) * Math.min(1, mine.reduce((a, n) => a + goodsOf(n), 0) / goods));
  }

  function nextRates(rates, pct, basis, active, from) {
    const today = Dates.today();
    const want = { pct: active === false ? 0 : r2(num(pct)), basis: basisOf(basis) };
    const list = (Array.isArray(rates) ? rates : []).filter((r) => r && /^\d{4}-\d{2}-\d{2}$/.test(text(r.from)));
    if (!list.length || (from && from !== list[0].from)) {
      if (want.pct === 0 && !list.length) return [];
      return [Object.assign({ from: from || today }, want)];
    }
    const last = list[list.length - 1];
    if (num(last.pct) === want.pct && basisOf(last.basis) === want.basis) return list;
    if (last.from === today) return list.slice(0, -1).concat([Object.assign({ from: today }, want)]);
    return list.concat([Object.assign({ from: today }, want)]);
  }

  async function save(card) {
    const c = card || {};
    const was = (idOf(c) && cards.find((x) => idOf(x) === idOf(c))) || find(c.name) || {};
    const pct = c.pct != null ? num(c.pct) : pctOf(c);
    const basis = basisOf(c.basis || (c.commission && c.commission.basis));
    const active = c.active !== false;
    const extra = Object.assign({}, was.extra && typeof was.extra === 'object' ? was.extra : {});
    extra.rates = nextRates(ratesOf(was), pct, basis, active, c.from);
    const body = {
      name: text(c.name), phone: text(c.phone), regNo: text(c.regNo), clinic: text(c.clinic), address: text(c.address),
      commission: { pct, basis }, active, extra,
    };
    const id = idOf(c) || idOf(was);
    const ans = await API.request(id ? '/doctors/' + encodeURIComponent(id) : '/doctors', { method: id ? 'PUT' : 'POST', body });
    await load(true);
    return ans && ans.doctor;
  }
  async function pay(card, p = {}) {
    const body = { amount: num(p.amount), mode: text(p.mode) || 'cash', ref: text(p.ref), note: text(p.note), period: text(p.period) };
    if (p.at) body.at = p.at;
    const ans = await API.request('/doctors/' + encodeURIComponent(idOf(card)) + '/payouts', { method: 'POST', body });
    await load(true);
    return ans && ans.doctor;
  }
  async function unpay(card, payoutId) {
    const ans = await API.request('/doctors/' + encodeURIComponent(idOf(card)) + '/payouts/' + encodeURIComponent(payoutId), { method: 'DELETE' });
    await load(true);
    return ans && ans.doctor;
  }

  return {
    BASES, BASIS_WORDS, TDS_LIMIT, TDS_PCT,
    load, all, forget, find, earning, forBill, forStored, commissionOf, words, backOn,
    save, pay, unpay, ratesOf, rateOn, nextRates, ymdOf, keyOf,
  };
})();
