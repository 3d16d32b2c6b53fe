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

  // ---- Payouts: which paid for what.
  const dayOf = (d) => (d ? `${d.slice(0, 4)}-${d.slice(4, 6)}-${d.slice(6, 8)}` : '');
  const compact = (day) => text(day).replace(/-/g, '');
  const dmy = (day) => (day ? `${day.slice(8, 10)}-${day.slice(5, 7)}-${day.slice(0, 4)}` : '');
  const fromDmy = (t) => { const m = /^(\d{2})-(\d{2})-(\d{4})$/.exec(text(t)); return m ? `${m[3]}-${m[2]}-${m[1]}` : ''; };
  const FIRST_DAY = '2000-01-01';
  const timeOf = (v) => (typeof v === 'number' ? v : Date.parse(text(v)));

  function periodOf(from, to) {
    return compact(text(from) || FIRST_DAY) + '-' + compact(text(to) || Dates.today());
  }
  const countsFrom = (card) => text((ratesOf(card)[0] || {}).from);

  // The days a payout pays for: the kept dates, or the old words read against the day it was made.
  function rangeOfPayout(p) {
    const period = text(p && p.period);
    const kept = /^(\d{8})-(\d{8})$/.exec(period);
    if (kept) return { from: dayOf(kept[1]), to: dayOf(kept[2]) };
    const paidOn = ymdOf(p && p.at);
    if (!period || !paidOn) return null;
    if (period === 'Today') return { from: paidOn, to: paidOn };
    if (period === 'Last 7 days') { const t = timeOf(p.at); return { from: Dates.today(t - 6 * 86400000), to: paidOn }; }
    if (period === 'This month') return { from: paidOn.slice(0, 8) + '01', to: paidOn };
    const m = /^(.+) to (.+)$/.exec(period);
    if (!m) return null;
    const from = m[1] === 'the beginning' ? FIRST_DAY : fromDmy(m[1]);
    const to = m[2] === 'today' ? paidOn : fromDmy(m[2]);
    return from && to ? { from, to } : null;
  }
  function forWords(p) {
    const kept = /^(\d{8})-(\d{8})$/.exec(text(p && p.period));
    if (kept) {
      const from = dayOf(kept[1]), to = dayOf(kept[2]);
      return from === FIRST_DAY ? `Up to ${dmy(to)}` : `${dmy(from)} to ${dmy(to)}`;
    }
    return text(p && p.period) || 'Oldest first';
  }

  function settle(items, payouts) {
    const list = (Array.isArray(items) ? items : []).map((it) => Object.assign({}, it, { paid: 0, paidBy: [] }))
      .sort((a, b) => (timeOf(a.at) - timeOf(b.at)) || text(a.no).localeCompare(text(b.no)));
    const room = (it) => Math.max(0, r2(num(it.net) - it.paid));
    const payInto = (it, amount, id) => {
      const take = r2(Math.min(room(it), amount));
      if (take <= 0) return 0;
      it.paid = r2(it.paid + take);
      it.paidBy.push({ payout: id, amount: take });
      return take;
    };
    let pool = [];
    const outs = (Array.isArray(payouts) ? payouts : []).filter((p) => p && num(p.amount) > 0).slice().sort((a, b) => timeOf(a.at) - timeOf(b.at));
    for (const p of outs) {
      let left = r2(num(p.amount));
      const range = rangeOfPayout(p);
      if (range) {
        for (const it of list) {
          if (left <= 0.004) break;
          const day = ymdOf(it.at);
          if (day >= range.from && day <= range.to) left = r2(left - payInto(it, left, p.id));
        }
      }
      if (left > 0.004) pool.push({ id: p.id, left });
    }
    // What no period took pays the oldest still owed, the way a customer's credit is collected.
    for (const it of list) {
      for (const part of pool) {
        if (room(it) <= 0.004) break;
        part.left = r2(part.left - payInto(it, part.left, part.id));
      }
      pool = pool.filter((part) => part.left > 0.004);
    }
    return { items: list, ahead: r2(pool.reduce((a, part) => a + part.left, 0)) };
  }

  function ledger(bills, notes, opts = {}) {
    const inPeriodBills = Array.isArray(bills) ? bills : [];
    const readAll = Array.isArray(opts.all) ? opts.all : inPeriodBills;
    const periodIds = new Set(inPeriodBills.map((b) => text(b && (b._id || b.id || b.invoiceId))));
    const byKey = new Map();
    for (const b of readAll) {
      if (!b) continue;
      const c = commissionOf(b, opts.products);
      const name = text(c && c.name) || text(b.doctorName);
      if (!c || !keyOf(name)) continue;
      const back = backOn(b, notes, c);
      const item = {
        bill: b, id: text(b._id || b.id || b.invoiceId), at: b.date || b.createdAt, no: text(b.invoiceId), amount: r2(c.amount),
        base: r2(c.base), pct: num(c.pct), back, net: Math.max(0, r2(num(c.amount) - back)), counted: !!c.counted,
      };
      const k = keyOf(name);
      if (!byKey.has(k)) byKey.set(k, { name, items: [] });
      byKey.get(k).items.push(item);
    }
    for (const card of cards) {
      const k = keyOf(card.name);
      if ((Array.isArray(card.payouts) && card.payouts.length) || byKey.has(k)) {
        if (!byKey.has(k)) byKey.set(k, { name: text(card.name), items: [] });
        byKey.get(k).card = card;
      }
    }
    const inside = (at) => {
      const t = timeOf(at);
      if (!Number.isFinite(t)) return false;
      if (typeof opts.inPeriod === 'function') return !!opts.inPeriod(t);
      const day = ymdOf(t);
      return (!opts.from || day >= opts.from) && (!opts.to || day <= opts.to);
    };
    const rows = [];
    for (const [key, r] of byKey) {
      const payouts = r.card && Array.isArray(r.card.payouts) ? r.card.payouts : [];
      const s = settle(r.items, payouts);
      const mine = s.items.filter((it) => periodIds.has(it.id));
      const sum = (f) => r2(mine.reduce((a, it) => a + num(it[f]), 0));
      const earned = sum('amount'), back = sum('back'), paid = sum('paid');
      rows.push({
        key, name: text(r.card && r.card.name) || r.name, card: r.card || null,
        bills: mine.length, base: sum('base'), earned, back, paid, net: r2(earned - back), due: r2(earned - back - paid),
        counted: mine.filter((it) => it.counted).length,
        list: mine.map((it) => ({ bill: it.bill, amount: it.amount, base: it.base, pct: it.pct, back: it.back, paid: it.paid, due: r2(it.net - it.paid), counted: it.counted })),
        owedAll: r2(s.items.reduce((a, it) => a + (it.net - it.paid), 0) - s.ahead), ahead: s.ahead,
        paidOut: r2(payouts.filter((p) => p && inside(p.at)).reduce((a, p) => a + num(p.amount), 0)),
      });
    }
    return rows.sort((a, b) => (b.owedAll - a.owedAll) || (b.due - a.due) || (b.earned - a.earned));
  }

  return {
    BASES, BASIS_WORDS, TDS_LIMIT, TDS_PCT,
    load, all, forget, find, earning, forBill, forStored, commissionOf, words, backOn,
    save, pay, unpay, ratesOf, rateOn, nextRates, ymdOf, keyOf,
    settle, ledger, periodOf, forWords, rangeOfPayout, countsFrom,
  };
})();
