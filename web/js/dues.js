// Money customers owe on credit bills, worked out from the shop's bills.
// One figure on every screen: the counter's old due and a collection both
// stand on `rowOf`.
const Dues = (() => {
  const NOTHING = 0.004;
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const r2 = (v) => Money.round2(v);
  const tail = (phone) => text(phone).replace(/\D/g, '').slice(-10);
  const timeOf = (b) => { const t = Date.parse(text(b.date) || text(b.createdAt)); return Number.isFinite(t) ? t : 0; };
  const owes = (b) => Math.max(0, r2(num(b.grandTotal) - num(b.creditPaid)));

  // Credit bills gathered per customer: by phone, else by name.
  function rows(bills) {
    const byKey = new Map();
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!b || b.paymentMethod !== 'credit') continue;
      const name = text(b.customerName), phone = tail(b.customerPhone);
      if (!name && !phone) continue;
      const key = phone ? 'p:' + phone : 'n:' + name.toLowerCase();
      if (!byKey.has(key)) byKey.set(key, { name, phone, bills: [] });
      byKey.get(key).bills.push(b);
    }
    return [...byKey.values()].map((r) => Object.assign(r, { due: r2(r.bills.reduce((a, b) => a + owes(b), 0)) })).filter((r) => r.due > NOTHING);
  }

  function rowOf(bills, party) {
    const name = text(party && party.name).toLowerCase();
    const digits = text(party && party.phone).replace(/\D/g, '');
    const all = rows(bills);
    const named = all.filter((r) => r.name.toLowerCase() === name && name);
    let mine;
    if (digits.length >= 6) {
      mine = all.filter((r) => r.phone && r.phone === digits.slice(-10)).concat(named.filter((r) => !r.phone));
    } else {
      const phones = new Set(named.filter((r) => r.phone).map((r) => r.phone));
      mine = phones.size > 1 ? named.filter((r) => !r.phone) : named;
    }
    if (!mine.length) return null;
    const list = mine.flatMap((r) => r.bills);
    const open = list.filter((b) => owes(b) > NOTHING).sort((a, b) => timeOf(a) - timeOf(b));
    const lead = mine.find((r) => r.phone) || mine[0];
    return {
      due: r2(mine.reduce((a, r) => a + r.due, 0)), open, bills: list, total: r2(list.reduce((a, b) => a + num(b.grandTotal), 0)),
      last: Math.max(...list.map(timeOf)), name: lead.name, phone: lead.phone,
    };
  }
  const outstandingOf = (bills, party) => { const r = rowOf(bills, party); return r ? r.due : 0; };

  function overLimit({ name, limit, outstanding, bill }) {
    const lim = num(limit);
    if (!(lim > 0)) return null;
    const owed = Math.max(0, num(outstanding)), now = Math.max(0, num(bill));
    if (owed + now - lim <= NOTHING) return null;
    return `${text(name) || 'This customer'} already owes ${Money.money(owed)} against a limit of ${Money.money(lim)}; this bill takes it to ${Money.money(owed + now)}.`;
  }

  // One receipt voucher set against the row's open bills, oldest first.
  async function collectFrom(row, amount, method, note, account, reference, opts = {}) {
    const want = r2(num(amount));
    let left = want;
    const parts = [];
    const picks = opts && Array.isArray(opts.picks) ? opts.picks : null;
    const bills = picks ? picks.map((p) => p.bill).filter(Boolean) : (row && Array.isArray(row.open) ? row.open : []);
    for (const b of bills) {
      if (left <= NOTHING) break;
      const cap = picks ? num((picks.find((p) => p.bill === b) || {}).amount) : Infinity;
      const take = r2(Math.min(owes(b), left, cap));
      if (take <= NOTHING) continue;
      parts.push({ b, take });
      left = r2(left - take);
    }
    if (!parts.length) return { done: [], left: want, applied: 0 };
    const applied = r2(want - left);
    let way = text(method) || 'cash';
    if (account && typeof PayInto !== 'undefined') way = PayInto.methodOf(account, way) || way;
    const body = {
      direction: 'received', partyName: text(row.name) || text(row.phone), amount: applied,
      date: text(opts && opts.date) || Dates.today(), method: way, note: text(note) || 'Collection',
      allocations: parts.map(({ b, take }) => ({ kind: 'invoice', bill: text(b._id || b.id), billNo: text(b.invoiceId || b.invoiceNumber), amount: take })),
    };
    if (account) body.account = account;
    if (reference) body.reference = reference;
    let ans;
    try { ans = await API.request('/payments', { method: 'POST', body }); } catch (e) { return { error: (e && e.message) || 'Could not record the collection', done: [], left: want }; }
    const at = new Date().toISOString();
    for (const { b, take } of parts) {
      b.creditPaid = r2(num(b.creditPaid) + take);
      b.creditPaidAt = at;
      b.creditPayments = (Array.isArray(b.creditPayments) ? b.creditPayments : []).concat([{ amount: take, method: way, at }]);
    }
    return { done: parts.map((p) => p.b), left, applied, voucher: ans && (ans.payment || ans.data), queued: !!(ans && ans.queued) };
  }

  return { rowOf, outstandingOf, overLimit, collectFrom };
})();
