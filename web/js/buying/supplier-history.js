// Who the shop bought each medicine from, and what one unit really cost:
// the bill's own line total over everything that arrived, so the trade
// discount, the scheme and the free goods are all inside the figure. A firm
// quoting ₹100 with 20% off and 10 + 1 is cheaper than one at ₹85 flat, and a
// comparison built on the rate column would pick the dearer one.
const SupplierHistory = (() => {
  const num = (v) => Money.num(v);
  const text = (v) => (v === null || v === undefined ? '' : String(v)).trim();
  const key = (v) => text(v).toLowerCase();

  let byMedicine = new Map();
  let built = false;
  let flight = null;

  // One name per firm: a distributor typed two ways is still one firm's history.
  function namer() {
    const names = new Map();
    return (raw) => {
      const k = key(raw);
      if (!k) return '';
      if (!names.has(k)) {
        const card = typeof Suppliers !== 'undefined' && Suppliers ? Suppliers.find(raw) : null;
        names.set(k, card && text(card.name) ? text(card.name) : text(raw));
      }
      return names.get(k);
    };
  }

  function index(purchases) {
    const out = new Map();
    const nameFor = namer();
    for (const p of Array.isArray(purchases) ? purchases : []) {
      if (!p || typeof p !== 'object' || Money.isOpening(p)) continue;
      const supplier = nameFor(Suppliers.nameOf(p));
      if (!supplier) continue;
      const gross = num(p.subtotal) + Money.purchaseGst(p);
      const paid = num(p.grandTotal);
      // Worked against the payable: a discount off the whole bill belongs to every line.
      const factor = gross > 0 && paid > 0 && paid <= gross ? paid / gross : 1;
      const date = Suppliers.whenOf(p);
      for (const it of Array.isArray(p.items) ? p.items : []) {
        if (!it || typeof it !== 'object') continue;
        const name = text(it.productName || it.name);
        const free = num(it.free);
        const qty = Money.purchasePaid(it, p);
        const total = num(it.total);
        if (!name || !(qty + free > 0) || !(total > 0)) continue;
        const entry = {
          supplier, date, unitCost: total * factor / (qty + free), qty, free, billNo: text(p.billNo),
          rate: num(it.unitPrice !== undefined && it.unitPrice !== null && it.unitPrice !== '' ? it.unitPrice : it.price),
          schemePct: num(it.schemePercent), discPct: num(it.discountPercent), discAmt: num(it.discountAmount),
          mrp: num(it.mrp), gstRate: text(it.gstRate),
        };
        const k = name.toLowerCase();
        if (!out.has(k)) out.set(k, []);
        out.get(k).push(entry);
      }
    }
    for (const list of out.values()) list.sort((a, b) => b.date - a.date);   // stable: same times keep order
    return out;
  }

  function load(force) {
    if (built && !force) return Promise.resolve();
    if (flight && !force) return flight;
    const run = (async () => {
      try { byMedicine = index(await Suppliers.purchases(!!force)); } catch { byMedicine = new Map(); }
      built = true;   // a shop with no history still opens its screens
    })();
    flight = run;
    run.finally(() => { if (flight === run) flight = null; });
    return run;
  }

  const entriesOf = (name) => byMedicine.get(key(name)) || [];

  function lastFrom(name, supplier) {
    const k = key(supplier);
    if (!k) return null;
    return entriesOf(name).find((e) => key(e.supplier) === k) || null;
  }

  function forMedicine(name, limit = 3) {
    const seen = new Set();
    const out = [];
    for (const e of entriesOf(name)) {
      if (out.length >= limit) break;
      const k = key(e.supplier);
      if (seen.has(k)) continue;
      seen.add(k);
      out.push(e);
    }
    return out;
  }

  const timesSupplied = (name, supplier) => entriesOf(name).filter((e) => key(e.supplier) === key(supplier)).length;
  const knows = (name) => entriesOf(name).length > 0;

  // Before tax on both sides: a printed rate against a landed cost with tax in it invents a discount.
  function dealFor(name) {
    const e = entriesOf(name)[0];
    if (!e || !(e.rate > 0)) return null;
    const net = Money.rateAfterDiscount({ rate: e.rate, schemePct: e.schemePct, discPct: e.discPct, discAmt: e.discAmt });
    const units = e.qty + e.free;
    const landed = units > 0 ? net * e.qty / units : net;   // ten plus one is a ninth off
    const offAmt = e.rate - landed;
    return {
      supplier: e.supplier, date: e.date, billNo: e.billNo, rate: e.rate, landed, offAmt, offPct: offAmt / e.rate * 100,
      free: e.free, qty: e.qty, schemePct: e.schemePct, discPct: e.discPct, discAmt: e.discAmt, mrp: e.mrp,
    };
  }

  function marginOn(entry, price) {
    const p = num(price);
    const c = num(entry && entry.unitCost);
    return p > 0 && c > 0 ? (p - c) / p * 100 : null;
  }

  // Coverage first: the cheapest firm on one line still leaves the other nine to buy somewhere.
  function compare(wanted, prices) {
    const rows = new Map();
    const priceOf = (n) => num(prices && typeof prices === 'object' ? prices[n] : 0);
    for (const [name, q] of Object.entries(wanted && typeof wanted === 'object' ? wanted : {})) {
      const qty = num(q);
      if (!(qty > 0)) continue;
      const price = priceOf(name);
      for (const e of forMedicine(name, 6)) {
        const k = key(e.supplier);
        let r = rows.get(k);
        if (!r) { r = { supplier: e.supplier, covers: 0, cost: 0, marginSum: 0, marginLines: 0, last: 0, avgMargin: null }; rows.set(k, r); }
        r.covers += 1;
        r.cost += e.unitCost * qty;
        const m = marginOn(e, price);
        if (m !== null) { r.marginSum += m; r.marginLines += 1; }
        r.last = Math.max(r.last, e.date);
      }
    }
    const out = [...rows.values()];
    for (const r of out) r.avgMargin = r.marginLines ? r.marginSum / r.marginLines : null;
    const m = (r) => (r.avgMargin === null ? -1 : r.avgMargin);
    return out.sort((a, b) => (b.covers - a.covers) || (m(b) - m(a)));
  }

  return {
    load, get loaded() { return built; }, index: (list) => index(list),
    lastFrom, dealFor, forMedicine, timesSupplied, knows, compare, marginOn,
  };
})();
