// The counter's directory of customers, written out of every bill the shop
// has made and the customer cards typed by hand. The newest bill wins field by
// field, and an empty field never overwrites; the phone is the person.
const Parties = (() => {
  const RETRY_MS = 20000;
  const FIELDS = [
    ['name', 'customerName'], ['phone', 'customerPhone'], ['address', 'customerAddress'],
    ['doctor', 'doctorName'], ['doctor2', 'doctorName2'], ['doctorAddress', 'doctorAddress'],
    ['age', 'patientAge'], ['sex', 'patientSex'], ['regNo', 'patientRegNo'],
    ['gstin', 'customerGstin'], ['dl', 'buyerDl'], ['stateCode', 'placeOfSupply'],
  ];
  const CARD_FIELDS = ['name', 'phone', 'address', 'doctor', 'age', 'sex', 'regNo', 'gstin', 'dl', 'contact', 'city', 'state'];

  let rows = [];
  let built = false;
  let running = null;
  let failedAt = 0;
  let generation = 0;

  const text = (v) => String(v == null ? '' : v).trim();
  const digits = (v) => text(v).replace(/\D/g, '');
  const timeOf = (b) => { const t = Date.parse(text(b.date) || text(b.createdAt)); return Number.isFinite(t) ? t : 0; };
  const isWholesale = (b) => b.b2b === true || b.billType === 'wholesale';

  // The last ten digits: "+91 98…" and "098…" are one customer.
  function keyOf(name, phone) {
    const d = digits(phone).slice(-10);
    if (d) return 'p:' + d;
    const n = text(name).toLowerCase();
    return n ? 'n:' + n : '';
  }
  const blankRow = (key) => ({
    key, name: '', phone: '', address: '', doctor: '', doctor2: '', doctorAddress: '', age: '', sex: '', regNo: '',
    gstin: '', dl: '', stateCode: '', contact: '', city: '', state: '', creditDays: '', rateRule: null, kind: '',
    bills: 0, total: 0, lastAt: 0, wholesale: 0, firm: false, onFile: false,
  });
  const firmOf = (r) => !!(r.gstin || r.dl || r.wholesale > 0 || r.kind === 'firm');
  const byLatest = (a, b) => b.lastAt - a.lastAt;

  function build(bills) {
    // Each bill's moment read once, not once per comparison.
    const list = (Array.isArray(bills) ? bills : []).filter((b) => b && typeof b === 'object')
      .map((b) => ({ b, at: timeOf(b) })).sort((x, y) => x.at - y.at);
    const map = new Map();
    for (const { b, at } of list) {
      const key = keyOf(b.customerName, b.customerPhone);
      if (!key) continue;
      if (!map.has(key)) map.set(key, blankRow(key));
      const r = map.get(key);
      for (const [field, from] of FIELDS) if (text(b[from])) r[field] = text(b[from]);
      r.bills++;
      r.total = Money.round2(r.total + (Number(b.grandTotal) || 0));
      r.lastAt = Math.max(r.lastAt, at);
      if (isWholesale(b)) r.wholesale++;
    }
    const out = [...map.values()];
    for (const r of out) r.firm = firmOf(r);
    return out.sort(byLatest);
  }

  function stateCodeOf(state) {
    try { return typeof Suppliers !== 'undefined' && typeof Suppliers.stateCode === 'function' ? text(Suppliers.stateCode(state)) : ''; } catch { return ''; }
  }
  function foldCards(list, cards) {
    const map = new Map(list.map((r) => [r.key, r]));
    for (const c of Array.isArray(cards) ? cards : []) {
      if (!c || !text(c.name)) continue;
      const key = keyOf(c.name, c.phone);
      const fromCard = {};
      for (const f of CARD_FIELDS) fromCard[f] = text(c[f]);
      fromCard.stateCode = stateCodeOf(c.state);
      fromCard.creditDays = Number(c.creditDays) ? String(c.creditDays) : '';
      let r = map.get(key);
      if (r) {
        for (const f of Object.keys(fromCard)) if (!r[f] && fromCard[f]) r[f] = fromCard[f];
      } else {
        r = Object.assign(blankRow(key), fromCard);
        map.set(key, r);
        list.push(r);
      }
      r.onFile = true;
      if (text(c.kind)) r.kind = text(c.kind);
      r.rateRule = c.rateRule && typeof c.rateRule === 'object' ? c.rateRule : null;
      r.firm = firmOf(r);
    }
    // Stable: cards never billed keep card order below everyone who has been in.
    return list.sort(byLatest);
  }

  // The bills' half of the directory, kept while the cache hands back the same
  // bills unchanged: the register asks again on every visit, and a year of
  // bills is long. Callers get copies, since the cards and the counter write on them.
  let fromBills = { mark: null, rows: [] };
  function billsPart(bills) {
    const mark = typeof Reports !== 'undefined' && typeof Reports.signature === 'function' ? Reports.signature(bills) : null;
    if (mark === null || fromBills.mark !== mark) fromBills = { mark, rows: build(bills) };
    return fromBills.rows.map((r) => Object.assign({}, r));
  }

  function load(force) {
    if (!force && built && !(failedAt && Date.now() - failedAt > RETRY_MS)) return Promise.resolve(rows);
    if (running && !force) return running;
    const p = (async () => {
      // A forget while this runs starts it again: a thrown-away directory is never kept.
      for (;;) {
        const gen = generation;
        let bills = [];
        let failed = false;
        try { bills = typeof Reports !== 'undefined' ? await Reports.load() : []; } catch { failed = true; }
        let list = billsPart(bills);
        try {
          if (typeof Suppliers !== 'undefined') {
            await Suppliers.load();
            list = foldCards(list, Suppliers.customers());
          }
        } catch { /* the bills' directory stands */ }
        if (gen !== generation) continue;
        rows = list;
        built = true;
        failedAt = failed ? Date.now() : 0;
        // A list open under a name box shows the directory as it now stands.
        try { window.dispatchEvent(new Event('ph-parties')); } catch { /* no page */ }
        return rows;
      }
    })();
    running = p;
    p.finally(() => { if (running === p) running = null; }).catch(() => {});
    return p;
  }
  const all = () => rows;
  function forget() { rows = []; built = false; generation++; running = null; }

  function match(typed, opts = {}) {
    const t = text(typed).toLowerCase();
    if (t.length < 2) return [];
    const d = digits(t);
    const wholesale = opts.wholesale === true;
    const limit = opts.limit || 7;
    const starts = [], hits = [], patients = [];
    for (const r of rows) {
      if (starts.length >= limit) break;
      const name = r.name.toLowerCase();
      const ph = digits(r.phone);
      const start = name.startsWith(t) || (d.length >= 3 && ph.startsWith(d));
      if (!start && !name.includes(t) && !(d.length >= 3 && ph.includes(d))) continue;
      if (wholesale && !r.firm) patients.push(r);
      else (start ? starts : hits).push(r);
    }
    return starts.concat(hits, patients).slice(0, limit);
  }

  function exact(name, phone) {
    const d = digits(phone);
    if (d.length >= 10) {
      const tail = d.slice(-10);
      const found = rows.filter((r) => digits(r.phone).slice(-10) === tail && digits(r.phone).length >= 10);
      return found.length === 1 ? found[0] : null;
    }
    const n = text(name).toLowerCase().replace(/\s+/g, ' ');
    if (n.length < 2) return null;
    const found = rows.filter((r) => r.name.toLowerCase().replace(/\s+/g, ' ') === n);
    return found.length === 1 ? found[0] : null;
  }

  function remember(state, opts = {}) {
    if (!built || !state) return null;
    const name = text(state.customerName), phone = text(state.customerPhone);
    if (!name && !phone) return null;
    const key = keyOf(name, phone);
    let r = rows.find((x) => x.key === key);
    if (!r) r = blankRow(key); else rows.splice(rows.indexOf(r), 1);
    const set = {
      name, phone, address: state.patientAddress, doctor: state.doctor, doctor2: state.doctor2, doctorAddress: state.doctorAddress,
      age: state.patientAge, sex: state.patientSex, regNo: state.patientRegNo, gstin: state.buyerGstin, dl: state.buyerDl,
      stateCode: state.buyerState, creditDays: state.creditDays,
    };
    for (const [f, v] of Object.entries(set)) if (text(v)) r[f] = text(v);
    if (opts.wholesale) r.wholesale++;
    r.firm = firmOf(r);
    r.bills++;
    r.lastAt = Date.now();
    rows.unshift(r);
    return r;
  }

  function describe(r) {
    if (!r) return '';
    const bits = [];
    if (r.phone) bits.push(r.phone);
    if (r.onFile && !r.bills) bits.push('on file · never billed');
    if (r.gstin) bits.push(r.gstin);
    else if (r.firm) bits.push(r.dl ? `D.L. ${r.dl}` : 'firm');
    else if (r.address) bits.push(r.address);
    if (r.firm && r.state) bits.push(r.state);
    // A name already written with its title is not given a second one.
    if (r.doctor) bits.push(/^(dr|doctor)\b/i.test(r.doctor) ? r.doctor : `Dr ${r.doctor}`);
    return bits.join('  ·  ');
  }

  // The bill cache answers its kept copy first; fresh bills landing build the directory again.
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('ph-bills', (e) => {
      if (!built) return;
      // A bill filed here was remembered as it was saved: only its amount is added.
      const bill = e && e.detail && e.detail.filed;
      if (!bill) { load(true).catch(() => {}); return; }
      const r = rows.find((x) => x.key === keyOf(bill.customerName, bill.customerPhone));
      if (r) r.total = Money.round2(r.total + (Number(bill.grandTotal) || 0));
    });
  }

  return { load, all, match, exact, remember, forget, describe, keyOf, build };
})();
