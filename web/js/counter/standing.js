// Where the party on a bill stands: what they owe from before (open credit
// bills plus udhaar with no bill behind it) and the money the shop already
// holds for them (receipts on account, advances, notes set against the khata).
// Read from the service's standing per party and kept while the page is open.
// Where it cannot be read, it is worked out here from the bills, khata and
// receipts this page can still get, and marked `behind`. Never throws.
const Standing = (() => {
  const ASK_AGAIN_MS = 30000;
  const NOTHING = 0.004;
  const SOURCES = ['voucher', 'khata', 'note'];
  const kept = new Map();   // key → { standing, entries, vouchers, behind }
  const asked = new Map();  // key → ms

  const text = (v) => String(v == null ? '' : v);
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const r2 = (v) => Money.round2(v);
  const idOf = (r) => text(r && (r._id != null && r._id !== '' ? r._id : r.id));
  const listOf = (ans, ...keys) => {
    if (Array.isArray(ans)) return ans;
    for (const k of keys) if (ans && Array.isArray(ans[k])) return ans[k];
    return [];
  };
  const timeOf = (r) => {
    for (const v of [r && r.date, r && r.createdAt, r && r.at]) {
      const t = typeof v === 'number' ? v : Date.parse(text(v));
      if (Number.isFinite(t)) return t;
    }
    return 0;
  };
  const digitsOf = (phone) => text(phone).replace(/\D/g, '');

  function keyOf(party) {
    const p = party || {};
    const digits = digitsOf(p.phone).slice(-10);
    if (digits.length >= 6) return 'p:' + digits;
    const name = text(p.name).trim().toLowerCase();
    return name ? 'n:' + name : '';
  }

  async function entriesOf(party) {
    const p = party || {};
    const name = text(p.name).trim();
    const digits = digitsOf(p.phone).slice(-10);
    const byName = name
      ? API.request('/khata/customer/_nophone?name=' + encodeURIComponent(name)).then((a) => listOf(a, 'entries', 'data'), () => [])
      : Promise.resolve([]);
    if (digits.length < 6) return byName;
    const [mine, named] = await Promise.all([API.request('/khata/customer/' + digits).then((a) => listOf(a, 'entries', 'data')), byName]);
    const seen = new Set();
    return mine.concat(named).filter((e) => {
      const id = idOf(e);
      if (!id) return true;
      if (seen.has(id)) return false;
      seen.add(id);
      return true;
    });
  }
  async function vouchersOf(party) {
    const name = text(party && party.name).trim();
    if (!name) return [];
    const ans = await API.request('/payments?party=' + encodeURIComponent(name) + '&partyKind=customer&limit=500');
    return listOf(ans, 'payments', 'data').slice(0, 500);
  }

  // The server writes one entry for every credit bill: that money is on the bill already.
  function isMirror(e) {
    if (!e) return false;
    if (text(e.invoiceId)) return true;
    return /^(gst\s+)?invoice\s*#|^payment correction on bill/i.test(text(e.description).trim());
  }
  const leftOn = (e) => Math.max(0, e.balance != null ? num(e.balance) : num(e.amount) - num(e.paidAmount));

  function owedOffBills(entries) {
    return r2((entries || []).filter((e) => e && !isMirror(e) && e.type === 'you_will_get' && e.status !== 'settled')
      .reduce((a, e) => a + leftOn(e), 0));
  }

  function heldOf(entries, vouchers) {
    const out = [];
    for (const v of vouchers || []) {
      if (!v || v.direction !== 'received' || (v.source && v.source.kind === 'quotation')) continue;
      const left = r2(v.unallocated != null ? num(v.unallocated)
        : num(v.amount) - (Array.isArray(v.allocations) ? v.allocations.reduce((a, x) => a + num(x && x.amount), 0) : 0));
      if (left > NOTHING) out.push({ kind: 'voucher', id: idOf(v), amount: left, method: text(v.method) || 'cash', at: timeOf(v), what: text(v.note) || text(v.reference) || 'Received on account' });
    }
    for (const e of entries || []) {
      if (!e || e.type !== 'you_will_give') continue;
      const left = r2(leftOn(e));
      if (left > NOTHING) out.push({ kind: 'khata', id: idOf(e), amount: left, method: text(e.method), at: timeOf(e), what: text(e.description) || 'Advance' });
    }
    const held = out.filter((h) => h.id).sort((a, b) => a.at - b.at);
    // Money given back comes off the newest first, so what is offered is the oldest left.
    let back = r2((vouchers || []).filter((v) => v && v.direction === 'given' && v.partyKind === 'customer').reduce((a, v) => a + num(v.amount), 0));
    for (let i = held.length - 1; i >= 0 && back > NOTHING; i--) {
      const take = Math.min(back, held[i].amount);
      held[i].amount = r2(held[i].amount - take);
      back = r2(back - take);
    }
    return held.filter((h) => h.amount > NOTHING);
  }

  async function load(party, opts = {}) {
    const key = keyOf(party);
    if (!key) return null;
    const fresh = !!(opts && opts.fresh);
    if (!fresh && (kept.has(key) || (asked.has(key) && Date.now() - asked.get(key) < ASK_AGAIN_MS))) return kept.get(key) || null;
    asked.set(key, Date.now());
    let got;
    try {
      const standing = typeof Dues !== 'undefined' && typeof Dues.readStanding === 'function' ? await Dues.readStanding(party, 'customer') : null;
      if (!standing) throw new Error('no standing');
      got = { standing, entries: [], vouchers: [], behind: false };
    } catch {
      // Worked out here instead; a list that cannot be read either keeps what was read before.
      const was = kept.get(key);
      const [entries, vouchers] = await Promise.all([entriesOf(party).catch(() => null), vouchersOf(party).catch(() => null)]);
      got = { standing: null, entries: entries || (was && was.entries) || [], vouchers: vouchers || (was && was.vouchers) || [], behind: true };
      // Nothing read at all (the line down): the money held and the udhaar stand as last known.
      if (!entries && !vouchers && was) {
        got.before = was.standing ? { held: heldFrom(was.standing.held), offBills: r2(num(was.standing.offBills)) } : was.before || null;
      }
    }
    kept.set(key, got);
    return got;
  }
  // The service's held money in the shape the bill spends it.
  function heldFrom(list) {
    return (Array.isArray(list) ? list : []).filter((h) => h && SOURCES.includes(h.kind) && idOf(h) && num(h.amount) > NOTHING)
      .map((h) => ({ kind: h.kind, id: idOf(h), amount: r2(num(h.amount)), method: text(h.method), at: num(h.at) || timeOf({ date: h.date }), what: text(h.what) }));
  }
  function forget(party) { const key = keyOf(party); kept.delete(key); asked.delete(key); }
  const known = (party) => kept.has(keyOf(party));
  function stale(party, ms = 60000) {
    const key = keyOf(party);
    if (!key) return false;
    return !asked.has(key) || Date.now() - asked.get(key) > ms;
  }

  function positionOf(party, bills) {
    const key = keyOf(party);
    const none = { billsDue: 0, offBills: 0, due: 0, open: 0, held: [], advance: 0, known: false, behind: false };
    if (!key) return none;
    const pair = kept.get(key);
    const st = pair && pair.standing;
    if (st) {
      const held = heldFrom(st.held);
      return {
        billsDue: r2(num(st.billsDue)), offBills: r2(num(st.offBills)), due: r2(num(st.due)),
        open: Array.isArray(st.bills) ? st.bills.length : Math.max(0, num(st.open)), held,
        advance: r2(held.reduce((a, h) => a + h.amount, 0)), known: true, behind: false,
      };
    }
    let billsDue = 0, open = 0;
    try {
      const row = typeof Dues !== 'undefined' && typeof Dues.rowOf === 'function' ? Dues.rowOf(bills || [], party) : null;
      if (row) { billsDue = r2(row.due); open = Array.isArray(row.open) ? row.open.length : 0; }
    } catch { /* no dues model: nothing owed on bills */ }
    const offBills = !pair ? 0 : pair.before ? pair.before.offBills : owedOffBills(pair.entries);
    const held = !pair ? [] : pair.before ? pair.before.held.map((h) => Object.assign({}, h)) : heldOf(pair.entries, pair.vouchers);
    return {
      billsDue, offBills, due: r2(billsDue + offBills), open, held, advance: r2(held.reduce((a, h) => a + h.amount, 0)),
      known: !!pair, behind: !!(pair && pair.behind),
    };
  }

  return { keyOf, load, forget, known, stale, positionOf, heldOf, owedOffBills, isMirror, entriesOf, vouchersOf };
})();
