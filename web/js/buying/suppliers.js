// The party cards (customers and suppliers share one collection on the
// server, told apart by `type`), the shop's filed purchases, what each
// supplier is owed worked out from those bills, and paying them. A supplier
// is picked from the cards, never made from loose text at save time: a name
// typed two ways would otherwise split one firm's dues over two ledgers.
const Suppliers = (() => {
  const RETRY_AFTER_MS = 20000;
  const PAGE = 500;
  const MAX_PAGES = 40;
  const NOTHING = 0.005;          // half a paisa
  const CLOSE_AFTER_MS = 140;

  const STATES = Object.freeze([
    ['01', 'Jammu & Kashmir'], ['02', 'Himachal Pradesh'], ['03', 'Punjab'], ['04', 'Chandigarh'],
    ['05', 'Uttarakhand'], ['06', 'Haryana'], ['07', 'Delhi'], ['08', 'Rajasthan'], ['09', 'Uttar Pradesh'],
    ['10', 'Bihar'], ['11', 'Sikkim'], ['12', 'Arunachal Pradesh'], ['13', 'Nagaland'], ['14', 'Manipur'],
    ['15', 'Mizoram'], ['16', 'Tripura'], ['17', 'Meghalaya'], ['18', 'Assam'], ['19', 'West Bengal'],
    ['20', 'Jharkhand'], ['21', 'Odisha'], ['22', 'Chhattisgarh'], ['23', 'Madhya Pradesh'], ['24', 'Gujarat'],
    ['26', 'Dadra & Nagar Haveli and Daman & Diu'], ['27', 'Maharashtra'], ['29', 'Karnataka'], ['30', 'Goa'],
    ['31', 'Lakshadweep'], ['32', 'Kerala'], ['33', 'Tamil Nadu'], ['34', 'Puducherry'],
    ['35', 'Andaman & Nicobar'], ['36', 'Telangana'], ['37', 'Andhra Pradesh'], ['38', 'Ladakh'],
  ].map((p) => Object.freeze(p)));

  const text = (v) => (v === null || v === undefined ? '' : String(v)).trim();
  const key = (v) => text(v).toLowerCase();
  const num = (v) => Money.num(v);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null ? String(r._id != null ? r._id : r.id) : '');
  const digits = (v) => text(v).replace(/\D/g, '');
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  // Neighbours asked for only when they are on the page.
  const shelf = () => (typeof Shelf !== 'undefined' ? Shelf : null);
  const payInto = () => (typeof PayInto !== 'undefined' && PayInto && typeof PayInto.methodOf === 'function' ? PayInto : null);

  // ---- Cards ----

  let cards = null;
  let failedAt = 0;
  let cardsFlight = null;

  function ruleOf(extra) {
    const r = isObj(extra) ? extra.rateRule : null;
    const kinds = ['mrp', 'discount', 'margin', 'ptr', 'pts', 'disp'];
    if (!isObj(r) || !kinds.includes(r.kind)) return null;
    const pct = num(r.pct);
    return { kind: r.kind, pct: pct > 0 && pct < 100 ? pct : 0 };
  }

  function cardOf(raw) {
    const r = isObj(raw) ? raw : {};
    const extra = isObj(r.extra) ? r.extra : {};
    const type = key(r.type) === 'customer' ? 'customer' : 'supplier';
    const gstin = text(r.gstNumber || r.gstin).toUpperCase();
    const dl = text(r.drugLicence || r.drugLicense || r.dlNo);
    const firm = key(extra.kind) === 'firm' || !!gstin || !!dl;
    return {
      id: idOf(r), name: text(r.name), phone: text(r.phone), address: text(r.address), email: text(r.email),
      gstin, dl, contact: text(r.contactPerson), city: text(r.city), state: text(r.state), pincode: text(r.pincode),
      creditDays: num(r.creditDays), creditLimit: num(r.creditLimit), rateRule: ruleOf(extra),
      udyam: text(r.udyamNumber).toUpperCase(), kind: type === 'customer' ? (firm ? 'firm' : 'person') : '',
      extraRaw: extra, opening: num(r.openingBalance), openingDocId: extra.openingDocId || '',
      type, age: text(r.patientAge), sex: text(r.patientSex), regNo: text(r.patientRegNo), doctor: text(r.doctorName),
    };
  }

  // The card as it travels: every field, blanks too, so clearing one here clears it everywhere.
  function sentOf(f) {
    const pick = (...names) => { for (const n of names) if (f[n] !== undefined && f[n] !== null) return f[n]; return ''; };
    const type = key(f.type) === 'customer' ? 'customer' : 'supplier';
    const out = {
      name: text(f.name), type, phone: text(f.phone), gstNumber: text(pick('gstNumber', 'gstin')).toUpperCase(),
      address: text(f.address), email: text(f.email), drugLicence: text(pick('drugLicence', 'dl')),
      patientAge: text(pick('patientAge', 'age')), patientSex: text(pick('patientSex', 'sex')),
      patientRegNo: text(pick('patientRegNo', 'regNo')), doctorName: text(pick('doctorName', 'doctor')),
      creditLimit: num(f.creditLimit), contactPerson: text(pick('contactPerson', 'contact')),
      city: text(f.city), state: text(f.state), pincode: text(f.pincode), creditDays: num(f.creditDays),
    };
    if (type === 'supplier') out.udyamNumber = text(pick('udyamNumber', 'udyam')).toUpperCase();
    else {
      const extra = Object.assign({}, isObj(f.extraRaw) ? f.extraRaw : isObj(f.extra) ? f.extra : {});
      extra.kind = f.kind === 'firm' ? 'firm' : 'person';
      extra.rateRule = ruleOf({ rateRule: f.rateRule });
      out.extra = extra;
    }
    out.app = 'pharmacy';
    return out;
  }

  const rowsOf = (answer) => {
    const a = isObj(answer) ? answer : {};
    for (const k of ['vendors', 'data', 'parties']) if (Array.isArray(a[k])) return a[k];
    return [];
  };
  const readCards = (rows) => (Array.isArray(rows) ? rows : []).filter((r) => isObj(r) && text(r.name)).map(cardOf);

  function load(force) {
    const retry = failedAt && Date.now() - failedAt > RETRY_AFTER_MS;
    if (cards && !force && !retry) return Promise.resolve(cards);
    if (cardsFlight && !force) return cardsFlight;
    const run = (async () => {
      const fetcher = async () => rowsOf(await API.request('/vendors?limit=1000'));
      try {
        const S = shelf();
        // A forced read is asked for because the list changed (a card was just
        // made): it waits for the server, the kept copy only standing in offline.
        const later = force ? null : (fresh) => {
          if (fresh.failed) return;
          cards = readCards(fresh.rows);
          try { window.dispatchEvent(new Event('ph-suppliers')); } catch { /* no page to tell */ }
        };
        const got = S ? await S.read('vendors', fetcher, later) : { rows: await fetcher() };
        cards = readCards(got.rows);
        failedAt = 0;
      } catch (e) {
        // With no line and nothing kept the name is simply typed; asked again later.
        cards = [];
        failedAt = Date.now();
      }
      return cards;
    })();
    cardsFlight = run;
    run.finally(() => { if (cardsFlight === run) cardsFlight = null; });
    return run;
  }

  const everyone = () => (cards || []).slice();
  const all = () => (cards || []).filter((c) => c.type === 'supplier');
  const customers = () => (cards || []).filter((c) => c.type === 'customer');
  const ready = () => !!cards;
  const find = (name) => { const k = key(name); return k ? all().find((c) => key(c.name) === k) || null : null; };
  function findAny(name, type) {
    const k = key(name);
    if (!k) return null;
    return (cards || []).find((c) => key(c.name) === k && (!type || c.type === type)) || null;
  }

  function match(typed, limit = 8) {
    const list = all();
    const t = key(typed);
    if (!t) return list.slice(0, limit);
    const d = digits(typed);
    const starts = [];
    const inside = [];
    for (const c of list) {
      const n = key(c.name);
      if (n.startsWith(t)) starts.push(c);
      else if (n.includes(t) || (d && digits(c.phone).includes(d))) inside.push(c);
    }
    return starts.concat(inside).slice(0, limit);
  }

  const answered = (a, what) => (isObj(a) && isObj(a[what]) ? a[what] : isObj(a) && isObj(a.data) ? a.data : {});

  async function add(fields) {
    const f = isObj(fields) ? fields : {};
    if (!text(f.name)) return null;
    const body = sentOf(f);
    const same = (cards || []).find((c) => c.type === body.type && key(c.name) === key(body.name)
      && (!digits(c.phone) || !digits(body.phone) || digits(c.phone) === digits(body.phone)));
    if (same) return Object.assign({}, same, { reused: true });
    let answer;
    try { answer = await API.request('/vendors', { method: 'POST', body }); } catch { return null; }
    const card = cardOf(Object.assign({}, body, answered(answer, 'vendor')));
    if (!cards) cards = [];
    if (answer && answer.existing) {
      const at = cards.findIndex((c) => c.id && c.id === card.id);
      if (at >= 0) cards[at] = card; else cards.unshift(card);
      return Object.assign({}, card, { reused: true });
    }
    cards.unshift(card);
    return card;
  }

  async function update(id, fields) {
    if (!id) return null;
    const body = sentOf(isObj(fields) ? fields : {});
    let answer;
    try {
      answer = await API.request('/vendors/' + encodeURIComponent(id), { method: 'PUT', body });
    } catch { return null; }
    const card = cardOf(Object.assign({}, body, answered(answer, 'vendor'), { _id: id }));
    if (cards) {
      const at = cards.findIndex((c) => c.id === String(id));
      if (at >= 0) cards[at] = card; else cards.unshift(card);
    }
    return card;
  }

  const billWord = (n) => (n === 1 ? 'bill' : 'bills');

  async function remove(id) {
    const card = (cards || []).find((c) => c.id === String(id));
    if (card && card.type === 'supplier') {
      // A list that was never read, or failed, proves nothing: read it now.
      let list;
      try { list = await purchasesSure(); } catch (e) { return { error: wordsOf(e, 'Could not read the purchases') }; }
      const row = ledgerOf(list).find((r) => key(r.name) === key(card.name));
      if (row && row.bills > 0) return { error: `${card.name} has ${row.bills} ${billWord(row.bills)} on record` };
    }
    try {
      await API.request('/vendors/' + encodeURIComponent(id), { method: 'DELETE' });
    } catch (e) { return { error: wordsOf(e, 'Could not remove it') }; }
    if (cards) cards = cards.filter((c) => c.id !== String(id));
    return {};
  }

  async function resolve(name, create) {
    await load();
    const card = find(name);
    if (card) return card;
    if (!create || !text(name)) return null;
    return add({ name: text(name), type: 'supplier' });
  }

  // ---- State codes ----

  function stateCode(v) {
    const t = text(v);
    if (!t) return '';
    if (/^\d{2}$/.test(t)) return t;
    const k = t.toLowerCase();
    const exact = STATES.find(([, n]) => n.toLowerCase() === k);
    if (exact) return exact[0];
    const near = STATES.find(([, n]) => n.toLowerCase().startsWith(k) || k.startsWith(n.toLowerCase()));
    return near ? near[0] : '';
  }
  function stateName(code) {
    const hit = STATES.find(([c]) => c === text(code));
    return hit ? hit[1] : '';
  }

  // ---- Purchases ----

  let buys = null;
  let buysFailure = null;
  let buysFlight = null;

  const wordsOf = (e, fallback) => (e && e.message ? e.message : fallback);
  const purchaseRows = (a) => (isObj(a) && Array.isArray(a.purchases) ? a.purchases : isObj(a) && Array.isArray(a.data) ? a.data : []);

  // Every page: a ledger from page one alone shows a firm paid up while its open bills sit on page two.
  async function readAll() {
    const rows = [];
    const seen = new Set();
    const take = (list) => {
      for (const r of list) {
        const id = idOf(r);
        if (!id) { rows.push(r); continue; }
        if (seen.has(id)) continue;
        seen.add(id);
        rows.push(r);
      }
    };
    const first = await API.request(`/purchases?limit=${PAGE}`);
    const firstRows = purchaseRows(first);
    take(firstRows);
    const total = isObj(first) && Number(first.total) > 0 ? Number(first.total) : firstRows.length;
    for (let page = 2; rows.length < total && page <= MAX_PAGES; page++) {
      const list = purchaseRows(await API.request(`/purchases?limit=${PAGE}&page=${page}`));
      if (!list.length) break;
      take(list);
    }
    return rows;
  }

  function purchases(force) {
    if (buys && !force) return Promise.resolve(buys);
    if (buysFlight && !force) return buysFlight;
    const run = (async () => {
      try {
        const rows = await readAll();
        buys = rows;
        buysFailure = null;
        const S = shelf();
        if (S) S.keep('purchases', rows);
      } catch (e) {
        buys = [];
        buysFailure = e || new Error('Could not read the purchases');
      }
      return buys;
    })();
    buysFlight = run;
    run.finally(() => { if (buysFlight === run) buysFlight = null; });
    return run;
  }

  // The purchases as they really are, or the reason they cannot be had.
  async function purchasesSure() {
    if (buys && !buysFailure) return buys;
    await purchases(true);
    if (buysFailure) throw buysFailure;
    return buys;
  }

  const purchasesHeld = () => !!buys;
  const nameOf = (p) => text(isObj(p) ? (p.vendorName || p.supplierName || (isObj(p.vendor) ? p.vendor.name : '')) : '');
  const dueOn = (p) => Math.max(0, num(p && p.grandTotal) - num(p && p.paidAmount));
  function whenOf(p) {
    const v = isObj(p) ? (p.billDate || p.date || p.createdAt) : null;
    if (!v) return 0;
    const t = new Date(v).getTime();
    return Number.isFinite(t) ? t : 0;
  }

  function ledgerOf(list) {
    const rows = new Map();
    for (const p of list || []) {
      const name = nameOf(p);
      if (!name) continue;
      const k = name.toLowerCase();
      let r = rows.get(k);
      if (!r) { r = { name, bills: 0, bought: 0, paid: 0, due: 0, last: 0, unpaid: [] }; rows.set(k, r); }
      const due = dueOn(p);
      r.bills += 1;
      r.bought += num(p.grandTotal);
      r.paid += num(p.paidAmount);
      r.due += due;
      r.last = Math.max(r.last, whenOf(p));
      if (due > NOTHING) r.unpaid.push(p);
    }
    return [...rows.values()].sort((a, b) => (b.due - a.due) || (b.bought - a.bought));
  }
  const ledger = () => ledgerOf(buys || []);
  const billsOf = (name) => (buys || []).filter((p) => key(nameOf(p)) === key(name))
    .sort((a, b) => whenOf(b) - whenOf(a));

  function payRow(amount, o) {
    const method = text(o.method) || 'cash';
    const note = text(o.note);
    const ref = text(o.ref);
    if (!o.account && !o.date) return { amount, paymentMethod: method, note, ref };
    const way = o.account && payInto() ? payInto().methodOf(o.account, method) || method : method;
    const leg = { amount, method: way, note, ref };
    if (o.account) leg.account = o.account;
    if (o.date) leg.date = o.date;
    return { legs: [leg], note };
  }

  async function send(p, amount, o) {
    await API.request(`/purchases/${encodeURIComponent(idOf(p))}/payment`, { method: 'POST', body: payRow(amount, o) });
    p.paidAmount = Money.round2(num(p.paidAmount) + amount);
  }

  async function pay(name, amount, opts) {
    const o = isObj(opts) ? opts : {};
    const total = Money.round2(amount);
    if (!(total > 0)) return { error: 'Enter an amount', done: [], left: 0 };
    let list;
    try { list = await purchasesSure(); } catch (e) {
      return { error: wordsOf(e, 'Could not read the purchases'), done: [], left: total };
    }
    const open = list.filter((p) => key(nameOf(p)) === key(name) && dueOn(p) > NOTHING)
      .sort((a, b) => whenOf(a) - whenOf(b));
    if (!open.length) return { error: `Nothing is due to ${text(name)}`, done: [], left: total };
    const done = [];
    let left = total;
    for (const p of open) {
      if (!(left > NOTHING)) break;
      if (!idOf(p)) continue;
      const put = Money.round2(Math.min(dueOn(p), left));
      try { await send(p, put, o); } catch (e) {
        // What went through stays: the distributor has been told about it.
        return { error: wordsOf(e, 'Could not record the payment'), done, left };
      }
      done.push({ billNo: text(p.billNo), amount: put });
      left = Money.round2(left - put);
    }
    return { done, left, applied: Money.round2(total - left) };
  }

  async function payBills(picks, opts) {
    const o = isObj(opts) ? opts : {};
    const chosen = (Array.isArray(picks) ? picks : []).filter((k) => isObj(k) && idOf(k.bill || k) && num(k.amount) > NOTHING);
    if (!chosen.length) return { error: 'Pick a bill and an amount', done: [], applied: 0 };
    const done = [];
    let applied = 0;
    for (const k of chosen) {
      const id = idOf(k.bill || k);
      const held = (buys || []).find((p) => idOf(p) === id);
      const put = Money.round2(held ? Math.min(num(k.amount), dueOn(held)) : num(k.amount));
      if (!(put > NOTHING)) continue;
      const p = held || { _id: id, paidAmount: 0 };
      try { await send(p, put, o); } catch (e) {
        return { error: wordsOf(e, 'Could not record the payment'), done, applied };
      }
      done.push({ billNo: text(p.billNo), amount: put });
      applied = Money.round2(applied + put);
    }
    return { done, applied, left: 0 };
  }

  function forget() {
    cards = null; failedAt = 0; cardsFlight = null;
    buys = null; buysFailure = null; buysFlight = null;
  }

  // ---- The picker, drawn by hand: a list rebuilt under the box, never the box itself ----

  function attachPicker(box, onPick, canAdd = true) {
    if (!box) return () => {};
    // Letters typed before the cards arrived (or before the server's fresher
    // cards landed behind the kept copy) are matched when they land, the first
    // lit as on a key.
    const landed = () => {
      if (!box.isConnected) { window.removeEventListener('ph-suppliers', landed); return; }
      if (document.activeElement === box) typed();
    };
    load().then(landed);
    try { window.addEventListener('ph-suppliers', landed); } catch { /* no page */ }
    let list = null;
    let lit = -1;
    let rows = [];
    let closeTimer = 0;

    const rowsFor = () => {
      const t = text(box.value);
      const out = match(t).map((card) => ({ card }));
      if (canAdd && t && !find(t)) out.push({ add: t });
      return out;
    };
    function close() {
      clearTimeout(closeTimer);
      if (list) { list.remove(); list = null; }
      lit = -1;
    }
    function draw() {
      rows = rowsFor();
      if (!rows.length) { close(); return; }
      if (!list) {
        list = document.createElement('div');
        list.className = 'sup-pick';
        list.setAttribute('role', 'listbox');
        list.addEventListener('mousedown', (e) => {
          const el = e.target instanceof Element ? e.target.closest('[data-i]') : null;
          if (!el) return;
          e.preventDefault();   // on the press: the box must not lose the caret first
          take(rows[Number(el.getAttribute('data-i'))]);
        });
        (box.parentElement || document.body).appendChild(list);
      }
      list.innerHTML = rows.map((r, i) => {
        const on = i === lit ? ' on' : '';
        if (r.add) {
          return `<div class="sup-row sup-add${on}" role="option" data-i="${i}"><b>+ Add “${esc(r.add)}” as a new supplier</b>`
            + '<small>It will have its own ledger and its own dues</small></div>';
        }
        const facts = [r.card.phone, r.card.gstin].filter(Boolean).join(' · ') || 'No phone on file';
        return `<div class="sup-row${on}" role="option" data-i="${i}"><b>${esc(r.card.name)}</b><small>${esc(facts)}</small></div>`;
      }).join('');
    }
    async function take(row) {
      close();
      if (!row) return;
      if (row.card) { onPick(row.card, false); return; }
      const made = await add({ name: row.add, type: 'supplier' });
      if (!made) onPick(null, false, `Could not add ${row.add}`);
      else onPick(made, !made.reused);
    }

    function typed() {
      rows = rowsFor();
      lit = text(box.value) && rows[0] && rows[0].card ? 0 : -1;   // Enter is never a surprise
      draw();
    }
    box.addEventListener('input', typed);
    box.addEventListener('focus', () => { lit = -1; draw(); });
    box.addEventListener('blur', () => { clearTimeout(closeTimer); closeTimer = setTimeout(close, CLOSE_AFTER_MS); });
    box.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        e.stopPropagation();
        if (!list) { draw(); if (!list) return; }
        lit = Math.max(0, Math.min(rows.length - 1, lit + (e.key === 'ArrowDown' ? 1 : -1)));
        draw();
      } else if (e.key === 'Enter') {
        const t = text(box.value);
        const matches = rows.filter((r) => r.card);
        if (!(list && lit >= 0) && !(t && matches.length)) return;
        e.preventDefault();
        e.stopPropagation();
        if (list && lit >= 0) { take(rows[lit]); return; }
        // The typed letters themselves would make a firm of them: the card on file wins.
        const exact = matches.find((r) => key(r.card.name) === key(t));
        take(exact || matches[0]);
      } else if (e.key === 'Escape' && list) {
        e.preventDefault();
        e.stopPropagation();
        close();
      }
    });
    return close;
  }

  return {
    load, all, everyone, customers, ready, find, findAny, match, add, update, remove, resolve, attachPicker,
    STATES, stateCode, stateName,
    purchases, purchasesHeld, nameOf, dueOn, whenOf, ledger, billsOf, pay, payBills, forget,
    cardOf, sentOf,
  };
})();
