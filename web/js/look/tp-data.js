// What the keyboard look reads and writes. It keeps no books of its own: every
// read is the shop's records on the server, answered first from memory (90 s)
// or the copy this computer kept, and asked of the server behind it. The
// medicines are the counter's own kept list, never a second catalogue.
(() => {
  const FRESH_MS = 90000;
  const BOOKS = ['tb|', 'pnl|', 'vch|', 'lv|', 'pb|', 'ageing|', 'standing'];
  // The page's other objects, each read where it is used: a page without one works on.
  const the = {
    API: () => (typeof API !== 'undefined' ? API : null),
    Shelf: () => (typeof Shelf !== 'undefined' ? Shelf : null),
    Suppliers: () => (typeof Suppliers !== 'undefined' ? Suppliers : null),
    Parties: () => (typeof Parties !== 'undefined' ? Parties : null),
    Doctors: () => (typeof Doctors !== 'undefined' ? Doctors : null),
    Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
    Bill: () => (typeof Bill !== 'undefined' ? Bill : null),
    Dates: () => (typeof Dates !== 'undefined' ? Dates : null),
    Medicine: () => (typeof Medicine !== 'undefined' ? Medicine : null),
  };
  const obj = (name) => the[name]();
  const fn = (o, k) => (o && typeof o[k] === 'function' ? o[k].bind(o) : null);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };

  // ---- The chart's groups, in the order every list of groups is drawn -----
  const G = (name, under, nature, account) => ({ name, under: under || null, nature, account: account || null });
  const GROUPS = [
    G('Capital Account', null, 'equity'), G('Reserves & Surplus', 'Capital Account', 'equity'),
    G('Loans (Liability)', null, 'liability'), G('Bank OD A/c', 'Loans (Liability)', 'liability'),
    G('Secured Loans', 'Loans (Liability)', 'liability'), G('Unsecured Loans', 'Loans (Liability)', 'liability'),
    G('Current Liabilities', null, 'liability'), G('Duties & Taxes', 'Current Liabilities', 'liability'),
    G('Provisions', 'Current Liabilities', 'liability'), G('Sundry Creditors', 'Current Liabilities', 'liability'),
    G('Suspense A/c', null, 'liability'),
    G('Fixed Assets', null, 'asset'), G('Investments', null, 'asset'), G('Current Assets', null, 'asset'),
    G('Bank Accounts', 'Current Assets', 'asset'), G('Cash-in-Hand', 'Current Assets', 'asset'),
    G('Deposits (Asset)', 'Current Assets', 'asset'), G('Loans & Advances (Asset)', 'Current Assets', 'asset'),
    G('Stock-in-Hand', 'Current Assets', 'asset'), G('Sundry Debtors', 'Current Assets', 'asset'),
    G('Misc. Expenses (ASSET)', null, 'asset'),
    G('Sales Accounts', null, 'income', 'trading'), G('Direct Incomes', null, 'income', 'trading'),
    G('Indirect Incomes', null, 'income', 'pl'),
    G('Purchase Accounts', null, 'expense', 'trading'), G('Direct Expenses', null, 'expense', 'trading'),
    G('Indirect Expenses', null, 'expense', 'pl'),
  ];
  const BY_NAME = new Map(GROUPS.map((g) => [g.name, g]));
  const SYS_GROUP = {
    debtors: 'Sundry Debtors', creditors: 'Sundry Creditors', 'cust-adv': 'Current Liabilities',
    'supp-adv': 'Loans & Advances (Asset)', 'gst-in': 'Duties & Taxes', 'gst-out': 'Duties & Taxes',
    'no-drawer': 'Suspense A/c', 'exp-payable': 'Current Liabilities', 'owner-loan': 'Unsecured Loans',
    capital: 'Capital Account', drawings: 'Capital Account', 'opening-diff': 'Capital Account',
    retained: 'Reserves & Surplus', sales: 'Sales Accounts', 'sales-ret': 'Sales Accounts',
    unbilled: 'Sales Accounts', 'other-income': 'Indirect Incomes', purch: 'Purchase Accounts',
    'purch-ret': 'Purchase Accounts', 'round-off': 'Indirect Expenses',
  };
  const DEFAULT_UNDER = {
    asset: 'Current Assets', liability: 'Current Liabilities', equity: 'Capital Account',
    income: 'Indirect Incomes', expense: 'Indirect Expenses',
  };
  const PACKS = ['Strip', 'Bottle', 'Box', 'Tube', 'Vial', 'Ampoule', 'Sachet', 'Packet', 'Jar', 'Can', 'Pcs', 'Nos',
    'Kit', 'Pair', 'Roll', 'Ml', 'Gm'];

  function primaryOf(group) {
    let g = BY_NAME.get(group);
    for (let hops = 0; g && g.under && hops < GROUPS.length; hops++) g = BY_NAME.get(g.under);
    return g ? g.name : group;
  }
  const natureOf = (group) => (BY_NAME.has(group) ? BY_NAME.get(group).nature : 'asset');

  function groupOf(l) {
    const key = text(l && l.key);
    if (SYS_GROUP[key]) return SYS_GROUP[key];
    if (key.startsWith('acct:')) return l.kind === 'cash' ? 'Cash-in-Hand' : l.kind === 'loan' ? 'Secured Loans' : 'Bank Accounts';
    // A trial balance row carries no mode: the key's tail names it.
    if (key.startsWith('mode:')) return (text(l.mode) || key.slice(5)) === 'cash' ? 'Cash-in-Hand' : 'Bank Accounts';
    if (key.startsWith('exp:')) return 'Indirect Expenses';
    if (l && BY_NAME.has(l.under)) return l.under;
    return (l && DEFAULT_UNDER[l.group]) || 'Suspense A/c';
  }
  const isMoneyLedger = (l) => ['Cash-in-Hand', 'Bank Accounts', 'Bank OD A/c'].includes(l && l.group);

  // ---- Kept reads ---------------------------------------------------------
  // Memory, the must-ask set and the clocks belong to one sign-in of one
  // business: the page outlives a sign-out, so they start afresh when the mark
  // changes, and an answer begun under the old mark lands nowhere.
  const mark = () => { const A = obj('API'); return A && A.signInNow ? A.signInNow() : ''; };
  const fresh = (m) => ({ mark: m, memory: new Map(), flight: new Map(), mustAsk: new Set(), keptAt: new Map(), servedAt: 0, offlineAt: 0, booksAt: 0 });
  let st = fresh(mark());
  function now() {
    const m = mark();
    if (st.mark !== m) st = fresh(m);
    return st;
  }
  const listeners = new Set();

  function tell(s, name, info) {
    if (s !== now()) return;
    for (const f of [...listeners]) {
      try { f(name, info); } catch (e) { console.error('A listener of the look\'s data failed', e); }
    }
  }
  const shelf = () => { const S = obj('Shelf'); return S && fn(S, 'last') && fn(S, 'keep') ? S : null; };
  const serve = (s, at) => { if (!s.servedAt || at < s.servedAt) s.servedAt = at; };
  const sameText = (a, b) => { try { return JSON.stringify(a) === JSON.stringify(b); } catch { return false; } };

  function fetchKeep(name, fetcher) {
    const s = now();
    if (s.flight.has(name)) return s.flight.get(name);
    const run = (async () => {
      const value = await fetcher();
      if (s !== now()) throw signInChanged();
      s.memory.set(name, { at: Date.now(), value });
      s.mustAsk.delete(name);
      s.offlineAt = 0;
      const S = shelf();
      if (S) { S.keep('tp|' + name, [value], s.mark); s.keptAt.set(name, Date.now()); }
      return value;
    })();
    s.flight.set(name, run);
    run.then(() => {}, () => {}).then(() => { if (s.flight.get(name) === run) s.flight.delete(name); });
    return run;
  }
  function signInChanged() {
    const A = obj('API');
    return Object.assign(new Error(A ? A.SIGN_IN_CHANGED_WORDS : 'The sign-in changed.'), { signInChanged: true });
  }

  async function swr(name, fetcher, o = {}) {
    const s = now();
    const since = o.since || 0;
    const mem = s.memory.get(name);
    if (!o.fresh && mem && Date.now() - mem.at < FRESH_MS && !s.mustAsk.has(name)) return mem.value;
    let old = null;
    const S = shelf();
    const keptOf = async () => {
      const rec = await S.last('tp|' + name);
      if (s !== now()) throw signInChanged();
      return rec && Array.isArray(rec.rows) && rec.rows.length === 1 ? { at: num(rec.at), value: rec.rows[0] } : null;
    };
    // A copy this page kept before the books last changed is stale, and a big one is slow
    // to read back: the server is asked first, the copy read only when it cannot be reached.
    const stale = since > 0 && s.keptAt.has(name) && s.keptAt.get(name) <= since;
    if (!o.fresh && S && !stale) old = await keptOf();
    if (!old && !(stale && !o.fresh && S)) return fetchKeep(name, fetcher);
    if (!old) {
      try {
        return await fetchKeep(name, fetcher);
      } catch (e) {
        if (!(e && e.offline) || s !== now()) throw e;
        old = await keptOf();
        if (!old) throw e;
        s.offlineAt = Date.now();
        if (!s.servedAt) s.servedAt = old.at;
        return old.value;
      }
    }
    if (s.mustAsk.has(name) || (since && old.at <= since)) {
      try {
        return await fetchKeep(name, fetcher);
      } catch (e) {
        if (!(e && e.offline) || s !== now()) throw e;
        s.offlineAt = Date.now();
        if (!s.servedAt) s.servedAt = old.at;
        return old.value;
      }
    }
    serve(s, old.at);
    if (!s.flight.has(name)) {
      fetchKeep(name, fetcher).then(
        (v) => tell(s, name, { changed: !sameText(v, old.value) }),
        (e) => {
          if (s !== now()) return;
          if (e && e.offline) s.offlineAt = Date.now();
          tell(s, name, { failed: true, offline: !!(e && e.offline), at: old.at });
        });
    }
    return old.value;
  }
  const load = (name, fetcher, o = {}) => swr(name, fetcher, { fresh: o.fresh });

  function forget(...names) {
    const s = now();
    for (const n of names) { s.memory.delete(n); s.mustAsk.add(n); }
  }
  function forgetBooks() {
    const s = now();
    for (const n of [...s.memory.keys()]) if (BOOKS.some((p) => n.startsWith(p))) s.memory.delete(n);
    s.booksAt = Date.now();
  }
  function cached(name) {
    const m = now().memory.get(name);
    return m && Array.isArray(m.value) ? m.value : null;
  }
  function onFresh(f) { listeners.add(f); return () => listeners.delete(f); }

  // ---- Records ------------------------------------------------------------
  const API_ = () => obj('API');
  const request = (path, opts) => API_().request(path, opts);

  async function items(o = {}) {
    const s = now();
    const mem = s.memory.get('items');
    if (!o.fresh && mem && Date.now() - mem.at < FRESH_MS && !s.mustAsk.has('items')) return mem.value;
    const S = obj('Shelf');
    const remember = (rows) => { if (s === now()) s.memory.set('items', { at: Date.now(), value: rows }); };
    if (!S || !fn(S, 'read')) {
      const rows = await API_().medicines();
      remember(rows);
      return rows;
    }
    if (o.fresh || s.mustAsk.has('items')) {
      let failure = null;
      const got = await S.read('medicines', (kept) => API_().medicines(kept).catch((e) => { failure = e; throw e; }));
      if (s !== now()) throw signInChanged();
      remember(got.rows);
      s.mustAsk.delete('items');
      if (got.stale) {
        if (!s.servedAt) s.servedAt = got.at;
        if (failure && failure.offline) s.offlineAt = Date.now();
      }
      return got.rows;
    }
    const got = await S.read('medicines', API_().medicines, (late) => {
      if (s !== now()) return;
      if (late.failed) {
        if (late.offline) s.offlineAt = Date.now();
        tell(s, 'items', { failed: true, offline: !!late.offline, at: late.at });
        return;
      }
      remember(late.rows);
      s.offlineAt = 0;
      tell(s, 'items', { changed: true });
    });
    if (s !== now()) throw signInChanged();
    if (got.stale) serve(s, got.at);
    remember(got.rows);
    return got.rows;
  }

  async function cards(o = {}) {
    const Sup = obj('Suppliers');
    if (!Sup) return [];
    const s = now();
    await Sup.load(!!(o.fresh || s.mustAsk.has('cards')));
    s.mustAsk.delete('cards');
    return Sup.everyone();
  }
  async function vendors(o = {}) { return (await cards(o)).filter((c) => c && c.type === 'supplier'); }

  async function customers(o = {}) {
    const P = obj('Parties');
    if (!P) return (await cards()).filter((c) => c && c.type === 'customer');
    const s = now();
    const force = !!(o.fresh || s.mustAsk.has('customers'));
    if (force) {
      const R = obj('Reports');
      try { if (R && R.forget) await R.forget(); } catch { /* the bills are read again anyway */ }
      try { await cards({ fresh: true }); } catch { /* no cards read as none */ }
    }
    try { await P.load(force); } catch { /* the list stays as it was */ }
    s.mustAsk.delete('customers');
    return P.all();
  }
  async function doctors(o = {}) {
    const D = obj('Doctors');
    if (!D) return [];
    try { await D.load(!!o.fresh); } catch { /* the list stays as it was */ }
    return D.all();
  }
  const accounts = (o = {}) => load('accounts', async () => (await request('/accounts')).accounts || [], o);
  const chart = (o = {}) => load('chart', async () => (await request('/accounting/chart')).ledgers || [], o);

  async function ledgers(o = {}) {
    const none = (p) => p.then((v) => (Array.isArray(v) ? v : []), () => []);
    const [cust, vend, rows] = await Promise.all([none(customers(o)), none(vendors(o)), none(chart(o))]);
    const out = [];
    for (const c of cust) {
      const name = text(c && c.name) || text(c && c.phone);
      if (!name) continue;
      const key = text(c.key) || name.toLowerCase();
      out.push({ id: 'cust:' + key, name, group: 'Sundry Debtors', kind: 'customer', key: 'debtors', party: name, rec: c });
    }
    for (const v of vend) {
      const name = text(v && v.name);
      if (!name) continue;
      out.push({ id: 'vend:' + (v._id != null ? v._id : v.id), name, group: 'Sundry Creditors', kind: 'vendor', key: 'creditors', party: name, rec: v });
    }
    for (const l of rows) {
      const key = text(l && l.key);
      if (!key || key === 'debtors' || key === 'creditors' || key === 'retained') continue;
      out.push({
        id: key, name: text(l.name) || key, group: groupOf(l),
        kind: key.startsWith('acct:') || key.startsWith('mode:') ? 'account' : 'chart',
        key, journalable: l.journalable !== false, active: l.active !== false, rec: l,
      });
    }
    return out;
  }

  // ---- Medicine figures ---------------------------------------------------
  const bill = (k) => fn(obj('Bill'), k);
  const extra = (p) => (p && isObj(p.extra) ? p.extra : {});
  const batchesOf = (p) => (bill('batchesOf') ? bill('batchesOf')(p) : Array.isArray(extra(p).batches) ? extra(p).batches : []);
  const stockOf = (p) => (bill('stockOf') ? bill('stockOf')(p) : num(p && p.quantity));
  const stockWords = (p, q) => (bill('stockWords') ? bill('stockWords')(p, q)
    : String(q === undefined ? stockOf(p) : q) + ' ' + text(p && p.unit));
  function batchCost(b, p) {
    if (bill('batchCost')) return bill('batchCost')(b, p);
    return num(b && b.cost) || num(b && b.purchaseRate) || num(p && p.purchasePrice);
  }
  function stockValue(p) {
    const list = batchesOf(p);
    if (!list.length) return Math.max(0, num(p && p.quantity)) * num(p && p.purchasePrice);
    return list.reduce((sum, b) => sum + Math.max(0, num(b && b.stock != null ? b.stock : b && b.qty)) * batchCost(b, p), 0);
  }
  const costOf = (p) => { const q = stockOf(p); return q > 0 ? stockValue(p) / q : num(p && p.purchasePrice); };
  const rateOf = (p) => { const m = /[\d.]+/.exec(String((p && p.gstRate) ?? '')); return m ? num(m[0]) : 0; };
  const expShow = (v) => { const D = obj('Dates'); return D && D.expiryShow ? D.expiryShow(v) : v; };
  async function stockGroups(o) {
    const all = (await items(o)).map((p) => text(p && p.category)).filter(Boolean);
    return [...new Set(all)].sort((a, b) => a.localeCompare(b));
  }
  async function units(o) {
    const M = obj('Medicine');
    const packs = M && Array.isArray(M.PACKS) ? M.PACKS.map((k) => (isObj(k) ? k.name : k)) : PACKS;
    const own = (await items(o)).map((p) => text(p && p.unit)).filter(Boolean);
    return [...new Set([...packs, ...own])];
  }

  // ---- Book reads, kept per period ----------------------------------------
  const enc = encodeURIComponent;
  const qs = (p) => TP.Period.qs(p);
  const book = (name, path, take) => swr(name, async () => take(await request(path)), { since: now().booksAt });
  const trialBalance = (p) => book(`tb|${p.from}|${p.to}`, '/accounting/trial-balance?' + qs(p), (a) => a.trialBalance);
  const pnl = (p) => book(`pnl|${p.from}|${p.to}`, '/accounting/pnl?' + qs(p), (a) => a.pnl);
  const vouchers = (p, o = {}) => book(`vch|${p.from}|${p.to}|${o.type || ''}|${o.ledger || ''}`,
    '/accounting/vouchers?' + qs(p) + (o.type ? '&type=' + enc(o.type) : '') + (o.ledger ? '&ledger=' + enc(o.ledger) : ''),
    (a) => a.vouchers || []);
  const ledgerVouchers = (key, p, party) => book(`lv|${key}|${party || ''}|${p.from}|${p.to}`,
    '/accounting/ledger-vouchers?ledger=' + enc(key) + '&' + qs(p) + (party ? '&party=' + enc(party) + '&withAdvance=1' : ''),
    (a) => a.ledger);
  const partyBalances = (key, p) => book(`pb|${key}|${p.from}|${p.to}`,
    '/accounting/party-balances?ledger=' + enc(key) + '&' + qs(p), (a) => a.parties);
  const ageing = (asOf) => book(`ageing|${asOf}`, '/accounting/ageing?asOf=' + enc(asOf),
    (a) => a.ageing || { receivables: [], payables: [], buckets: [] });

  // What a party owes and what the shop holds for it, as the service works it
  // from the records: every party with money either way, or one party. One
  // party's is kept in memory alone, with the books, so the next read after a
  // save asks again; `standingKept` answers at once with what is held.
  const standings = (kind) => book(`standings|${kind}`, '/parties/standings?kind=' + enc(kind), (a) => (Array.isArray(a && a.standings) ? a.standings : []));
  const standingName = (kind, party) => `standing|${kind}|${text(party && party.phone).replace(/\D/g, '').slice(-10)}|${text(party && party.name).toLowerCase()}`;
  function standingKept(kind, party) {
    const m = now().memory.get(standingName(kind, party));
    return m && Date.now() - m.at < FRESH_MS ? m.value : null;
  }
  function standing(kind, party) {
    const s = now();
    const name = standingName(kind, party);
    const kept = standingKept(kind, party);
    if (kept) return Promise.resolve(kept);
    const since = s.booksAt;
    const flight = name + '@' + since;
    if (s.flight.has(flight)) return s.flight.get(flight);
    const path = '/parties/standing?kind=' + enc(kind) + '&name=' + enc(text(party && party.name)) + '&phone=' + enc(text(party && party.phone));
    const run = request(path).then((a) => {
      const value = a && a.standing;
      if (!isObj(value)) throw new Error('The party\'s standing was not read.');
      // An answer begun before the books last changed is not kept.
      if (s === now() && s.booksAt === since) s.memory.set(name, { at: Date.now(), value });
      return value;
    });
    s.flight.set(flight, run);
    run.then(() => {}, () => {}).then(() => { if (s.flight.get(flight) === run) s.flight.delete(flight); });
    return run;
  }

  // ---- Writes -------------------------------------------------------------
  async function saveAccount(body, id) {
    const a = await request(id ? '/accounts/' + enc(id) : '/accounts', { method: id ? 'PUT' : 'POST', body });
    forget('accounts', 'chart');
    return (a && (a.account || a.data)) || a;
  }
  async function saveLedger(body, id) {
    const a = await request(id ? '/accounting/chart/' + enc(id) : '/accounting/chart', { method: id ? 'PUT' : 'POST', body });
    forget('chart');
    return a && a.ledger;
  }
  async function saveItem(body, id) {
    const a = await request(id ? '/products/' + enc(id) : '/products', { method: id ? 'PUT' : 'POST', body });
    forget('items');
    return (a && (a.product || a.data)) || a;
  }

  // The day the books of the business in use are closed up to ('' while open),
  // read afresh each time: the owner may close them from another screen.
  async function closedTo() {
    const a = await request('/companies');
    const list = (a && Array.isArray(a.companies)) ? a.companies : [];
    const firm = list.find((c) => text(c && (c._id || c.id)) === text(a && a.activeCompany)) || list.find((c) => c && c.isPrimary) || list[0];
    const D = obj('Dates');
    return D ? D.day(text(firm && firm.booksLockedBefore)) || '' : '';
  }

  TP.Data = {
    GROUPS, SYS_GROUP, DEFAULT_UNDER, PACKS, primaryOf, natureOf, groupOf, isMoneyLedger,
    swr, load, forget, forgetBooks, cached, onFresh,
    mark: () => { now().servedAt = 0; }, served: () => now().servedAt, offline: () => now().offlineAt,
    items, cards, customers, vendors, doctors, accounts, chart, ledgers,
    batchesOf, stockOf, stockWords, batchCost, stockValue, costOf, rateOf, expShow, stockGroups, units,
    trialBalance, pnl, vouchers, ledgerVouchers, partyBalances, ageing, standings, standing, standingKept,
    saveAccount, saveLedger, saveItem, closedTo,
  };
})();
