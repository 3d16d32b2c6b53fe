// The prescribers offered at the counter: a register that writes itself out
// of the shop's bills, so one doctor is not typed three ways. The H1 register
// names the prescriber; an inspector may ask for every sale against one.
const Doctors = (() => {
  let rows = [];
  let running = null;
  let built = false;

  const text = (v) => String(v == null ? '' : v).trim();
  const timeOf = (b) => { const t = Date.parse(text(b.date) || text(b.createdAt)); return Number.isFinite(t) ? t : 0; };

  // "Dr. B. K. Sen", "dr bk sen" and "B K Sen" are one doctor; "Drona" keeps its letters.
  const keyOf = (name) => text(name).toLowerCase().replace(/^(dr|doctor)[.\s]+/, '').replace(/[^a-z0-9]/g, '');

  function build(bills) {
    const map = new Map();
    const list = (Array.isArray(bills) ? bills : []).filter((b) => b && typeof b === 'object').slice().sort((a, b) => timeOf(a) - timeOf(b));
    for (const b of list) {
      [text(b.doctorName), text(b.doctorName2)].forEach((name, i) => {
        const key = keyOf(name);
        if (!key) return;
        if (!map.has(key)) map.set(key, { key, name, address: '', bills: 0, total: 0, lastAt: 0 });
        const r = map.get(key);
        if (name.length > r.name.length) r.name = name;
        // One address field cannot be known to belong to the second prescriber.
        if (i === 0 && text(b.doctorAddress)) r.address = text(b.doctorAddress);
        r.bills++;
        r.total = Money.round2(r.total + (Number(b.grandTotal) || 0));
        r.lastAt = Math.max(r.lastAt, timeOf(b));
      });
    }
    return [...map.values()].sort((a, b) => b.lastAt - a.lastAt);
  }

  function load(force) {
    if (built && !force) return Promise.resolve(rows);
    if (running && !force) return running;
    const p = (async () => {
      let bills = [];
      try { bills = typeof Reports !== 'undefined' ? await Reports.load() : []; } catch { bills = []; }
      rows = build(bills);
      built = true;
      return rows;
    })();
    running = p;
    p.finally(() => { if (running === p) running = null; }).catch(() => {});
    return p;
  }

  const all = () => rows;
  const find = (name) => rows.find((r) => r.key === keyOf(name)) || null;
  function match(typed, limit = 6) {
    const k = keyOf(typed);
    return (k ? rows.filter((r) => r.key.includes(k)) : rows).slice(0, limit);
  }
  function remember(name, address, amount) {
    if (!built) return null;
    const key = keyOf(name);
    if (!key) return null;
    let r = rows.find((x) => x.key === key);
    if (r) rows.splice(rows.indexOf(r), 1); else r = { key, name: text(name), address: '', bills: 0, total: 0, lastAt: 0 };
    if (text(name).length > r.name.length) r.name = text(name);
    if (text(address)) r.address = text(address);
    r.bills++;
    r.total = Money.round2(r.total + (Number(amount) || 0));
    r.lastAt = Date.now();
    rows.unshift(r);
    return r;
  }
  function forget() { rows = []; built = false; running = null; }

  // The bill cache answers its kept copy first; fresh bills landing rebuild the register.
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('ph-bills', (e) => {
      // A bill filed here was remembered as it was saved.
      if (!built || typeof Reports === 'undefined' || (e && e.detail && e.detail.filed)) return;
      Promise.resolve().then(() => Reports.load()).then((bills) => { rows = build(bills); }, () => {});
    });
  }

  return { load, all, find, match, remember, forget, keyOf, build };
})();
