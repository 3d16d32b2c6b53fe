// What each party was last charged for each medicine, off the shop's own
// bills, per pack on a pack line and per loose unit on a cut one.
const PartyHistory = (() => {
  let index = new Map();
  let built = false;
  let running = null;

  const text = (v) => String(v == null ? '' : v).trim();
  const tail = (v) => text(v).replace(/\D/g, '').slice(-10);

  function indexOf(bills) {
    const map = new Map();
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!b || typeof b !== 'object' || b.returnStatus === 'full') continue;
      const name = text(b.customerName), phone = tail(b.customerPhone);
      if (!name && !phone) continue;
      const at = Date.parse(text(b.date) || text(b.createdAt));
      if (!Number.isFinite(at)) continue;
      const wholesale = b.b2b === true || b.billType === 'wholesale';
      for (const l of Array.isArray(b.items) ? b.items : []) {
        if (!l || l.returned || !(Number(l.qty) > 0) || Number(l.total) < 0) continue;
        const med = text(l.productName || l.name).toLowerCase();
        const rate = Number(l.price != null ? l.price : l.unitPrice);
        if (!med || !(rate > 0)) continue;
        if (!map.has(med)) map.set(med, []);
        map.get(med).push({ party: { name, phone }, date: at, rate, qty: Number(l.qty), unit: text(l.looseUnit || l.unit), billNo: text(b.invoiceId || b.billNo), wholesale });
      }
    }
    for (const list of map.values()) list.sort((a, b) => b.date - a.date);
    return map;
  }

  function load(force) {
    if (built && !force) return Promise.resolve(index);
    if (running && !force) return running;
    const p = (async () => {
      let bills = [];
      try { bills = typeof Reports !== 'undefined' ? await Reports.load(force) : []; } catch { bills = []; }
      index = indexOf(bills);
      built = true;
      return index;
    })();
    running = p;
    p.finally(() => { if (running === p) running = null; }).catch(() => {});
    return p;
  }

  // A bill just filed here: its lines go in without walking the year again.
  function fold(bill) {
    for (const [med, rows] of indexOf([bill])) {
      index.set(med, rows.concat(index.get(med) || []).sort((a, b) => b.date - a.date));
    }
  }

  function lastTo(medicine, party, unit = '') {
    const name = text(party && party.name).toLowerCase(), phone = tail(party && party.phone);
    if (!name && !phone) return null;
    const list = index.get(text(medicine).toLowerCase()) || [];
    const want = text(unit).toLowerCase();
    return list.find((r) => {
      const same = r.party.phone && phone ? r.party.phone === phone : (!!name && r.party.name.toLowerCase() === name);
      return same && (!want || !r.unit || r.unit.toLowerCase() === want);
    }) || null;
  }

  // The bill cache answers its kept copy first; fresh bills landing rebuild the index.
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('ph-bills', (e) => {
      // A bill filed here is folded in by the save itself.
      if (!built || typeof Reports === 'undefined' || (e && e.detail && e.detail.filed)) return;
      Promise.resolve().then(() => Reports.load()).then((bills) => { index = indexOf(bills); }, () => {});
    });
  }

  return { load, loaded: () => built, fold, lastTo, knows: (m) => (index.get(text(m).toLowerCase()) || []).length > 0, index: indexOf };
})();
