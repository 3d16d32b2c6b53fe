// The page script. It loads last: it wires the shell, opens the counter from a
// kept sign-in or puts the caret on the sign-in panel, and hands over to the
// launch. The router's `show`, `openFrom` and `jumpKey`, and `onSessionLost`,
// are page-level names other scripts reach through the global object.
(() => {
  'use strict';

  // Every neighbour but the service client is optional: a component that is not
  // on the page takes its own step away and nothing else.
  const part = {
    Icons: () => (typeof Icons !== 'undefined' ? Icons : null),
    Export: () => (typeof Export !== 'undefined' ? Export : null),
    SaltUI: () => (typeof SaltUI !== 'undefined' ? SaltUI : null),
    MedImg: () => (typeof MedImg !== 'undefined' ? MedImg : null),
    Master: () => (typeof Master !== 'undefined' ? Master : null),
    Search: () => (typeof Search !== 'undefined' ? Search : null),
    Chrome: () => (typeof Chrome !== 'undefined' ? Chrome : null),
    Perms: () => (typeof Perms !== 'undefined' ? Perms : null),
    Nav: () => (typeof Nav !== 'undefined' ? Nav : null),
    Lock: () => (typeof Lock !== 'undefined' ? Lock : null),
    LockPage: () => (typeof LockPage !== 'undefined' ? LockPage : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    DocSeries: () => (typeof DocSeries !== 'undefined' ? DocSeries : null),
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    StaffScreen: () => (typeof StaffScreen !== 'undefined' ? StaffScreen : null),
    Money: () => (typeof Money !== 'undefined' ? Money : null),
    Bill: () => (typeof Bill !== 'undefined' ? Bill : null),
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    PhonePe: () => (typeof PhonePe !== 'undefined' ? PhonePe : null),
    WaWeb: () => (typeof WaWeb !== 'undefined' ? WaWeb : null),
    Quick: () => (typeof Quick !== 'undefined' ? Quick : null),
    Walk: () => (typeof Walk !== 'undefined' ? Walk : null),
    Purchase: () => (typeof Purchase !== 'undefined' ? Purchase : null),
    Medicine: () => (typeof Medicine !== 'undefined' ? Medicine : null),
    Sale: () => (typeof Sale !== 'undefined' ? Sale : null),
    Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
    Parties: () => (typeof Parties !== 'undefined' ? Parties : null),
    Doctors: () => (typeof Doctors !== 'undefined' ? Doctors : null),
    Returns: () => (typeof Returns !== 'undefined' ? Returns : null),
    Order: () => (typeof Order !== 'undefined' ? Order : null),
    Estimate: () => (typeof Estimate !== 'undefined' ? Estimate : null),
    Expense: () => (typeof Expense !== 'undefined' ? Expense : null),
    Ledger: () => (typeof Ledger !== 'undefined' ? Ledger : null),
    Accounts: () => (typeof Accounts !== 'undefined' ? Accounts : null),
    Payments: () => (typeof Payments !== 'undefined' ? Payments : null),
    Statements: () => (typeof Statements !== 'undefined' ? Statements : null),
    Books2: () => (typeof Books2 !== 'undefined' ? Books2 : null),
    Directory: () => (typeof Directory !== 'undefined' ? Directory : null),
    Bulk: () => (typeof Bulk !== 'undefined' ? Bulk : null),
    Vouchers: () => (typeof Vouchers !== 'undefined' ? Vouchers : null),
    Home: () => (typeof Home !== 'undefined' ? Home : null),
    StoreScreen: () => (typeof StoreScreen !== 'undefined' ? StoreScreen : null),
    Updates: () => (typeof Updates !== 'undefined' ? Updates : null),
    Analytics: () => (typeof Analytics !== 'undefined' ? Analytics : null),
    WebNav: () => (typeof WebNav !== 'undefined' ? WebNav : null),
    TP: () => (typeof TP !== 'undefined' ? TP : null),
    Keys: () => (typeof Keys !== 'undefined' ? Keys : null),
    Tag: () => (typeof Tag !== 'undefined' ? Tag : null),
    Launch: () => (typeof Launch !== 'undefined' ? Launch : null),
  };
  const fnOf = (name, method) => {
    const o = part[name]();
    return o && typeof o[method] === 'function' ? o[method].bind(o) : null;
  };
  // Runs a neighbour's call when it is there; a failure is logged and the page goes on.
  function tryCall(name, method, ...args) {
    const f = fnOf(name, method);
    if (!f) return undefined;
    try {
      const r = f(...args);
      if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
      return r;
    } catch (e) {
      console.error(e);
      return undefined;
    }
  }
  const byId = (id) => document.getElementById(id);
  const textOf = (v) => String(v == null ? '' : v);
  // Names, salts, companies and phones come from outside: everything drawn as markup goes through here.
  const escHtml = (v) => textOf(v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

  // ---- Page state ----------------------------------------------------------

  let medicines = [];           // replaced whole by every read; screens take a getter
  const medicinesNow = () => medicines;
  let view = 'home';
  let viewOpts = null;
  let trail = [];
  let goingBack = false;
  const TRAIL_MAX = 30;
  const ITEM_BOXES = ['entry', 'pu-entry', 'pu-rowentry'];
  // Panes drawn by a screen; the medicine lists keep fixed markup of their own.
  const FIXED_PANES = new Set(['medicines', 'lowstock', 'expiry']);

  const shellShown = () => { const s = byId('shell'); return !!s && !s.hidden; };

  // ---- Router --------------------------------------------------------------

  function panesOnPage() {
    return [...document.querySelectorAll('#main > .view')].map((el) => el.id.slice('view-'.length));
  }
  function routes() {
    const f = fnOf('Nav', 'views');
    if (f) { try { const v = f(); if (Array.isArray(v) && v.length) return v; } catch (e) { console.error(e); } }
    return panesOnPage();
  }
  const paneOf = (route) => byId('view-' + route);

  // The rail's rows: a route's permission key is its first row's.
  function railRows() {
    const N = part.Nav();
    const groups = N && Array.isArray(N.GROUPS) ? N.GROUPS : [];
    const rows = [];
    for (const g of groups) {
      if (g && g.view) rows.push({ view: g.view, perm: g.perm || null, label: g.label || '', group: '', section: g.section, offered: g.offered });
      for (const it of (g && Array.isArray(g.items) ? g.items : [])) {
        rows.push({ view: it.view, perm: it.perm || null, label: it.label || '', group: g.label || '', section: it.section, offered: g.offered });
      }
    }
    return rows;
  }

  function permOf(route) {
    if (!route || route === 'home') return null;
    const row = railRows().find((r) => r.view === route);
    return row && row.perm ? row.perm : null;
  }

  function allowed(route) {
    const key = permOf(route);
    if (!key) return true;
    const has = fnOf('Perms', 'has');
    if (!has) return true;
    try { return !!has(key); } catch { return true; }
  }

  function screenList() {
    const offeredFn = fnOf('Nav', 'offered');
    return railRows().filter((r) => {
      if (offeredFn) { try { if (!offeredFn(r)) return false; } catch { /* offered */ } }
      return allowed(r.view);
    }).map((r) => {
      const row = { view: r.view, label: r.label, group: r.group };
      if (r.section) row.opts = { section: r.section };
      return row;
    });
  }

  function screenLabel(route) {
    const row = screenList().find((r) => r.view === route);
    return row ? row.label : '';
  }

  function jumpKey(route) {
    try {
      const f = fnOf('Keys', 'forGo');
      return f ? textOf(f(route)) : '';
    } catch { return ''; }
  }

  // A screen not on this page yet: its pane shows its title and nothing else.
  function drawPlaceholder(pane, route) {
    pane.replaceChildren();
    const head = document.createElement('div');
    head.className = 'pg-head';
    const title = document.createElement('div');
    title.className = 'pg-title';
    title.textContent = screenLabel(route) || (route === 'home' ? 'Dashboard' : route);
    head.appendChild(title);
    pane.appendChild(head);
  }

  // Draws a screen through its component, or its empty pane when the component
  // is not on the page. A draw that throws leaves the pane with its title.
  function drawWith(pane, route, name, method, ...args) {
    const f = fnOf(name, method);
    if (!f) { drawPlaceholder(pane, route); return; }
    try {
      const r = f(...args);
      if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
    } catch (e) {
      console.error(e);
      drawPlaceholder(pane, route);
    }
  }

  function forgetBills() { tryCall('Reports', 'forget'); }
  function freshCatalogue() { return typeof loadMedicines === 'function' ? loadMedicines({ fresh: true }) : undefined; }

  function drawRoute(route, opts) {
    const pane = paneOf(route);
    if (!pane) return;
    const o = opts || {};
    const goBill = () => show('billing');
    switch (route) {
      case 'home':
        return drawWith(pane, route, 'Home', 'draw', pane, medicines, { onGo: openFrom, onSignOut: signOut });
      case 'billing':
        if (!fnOf('Billing', 'mount')) drawPlaceholder(pane, route);
        tryCall('Billing', 'chips');
        return;
      case 'quick': return drawWith(pane, route, 'Quick', 'draw', pane, medicines, { onBill: goBill });
      case 'estimate': return drawWith(pane, route, 'Estimate', 'draw', pane, medicines, { onBill: goBill });
      case 's-ret':
      case 'p-ret': {
        const onDone = () => { forgetBills(); freshCatalogue(); };
        return drawWith(pane, route, 'Returns', 'draw', pane, route === 's-ret' ? 'sale' : 'purchase', medicines, { onDone });
      }
      case 'medicines':
        if (typeof render === 'function') { try { render(); } catch (e) { console.error(e); } }
        return;
      case 'medicine':
        if (!fnOf('Medicine', 'open')) drawPlaceholder(pane, route);
        return;
      case 'purchase':
        return drawWith(pane, route, 'Purchase', 'draw', pane, medicines,
          { onSaved: (list) => { if (typeof afterPurchase === 'function') afterPurchase(list); } });
      case 'order': return drawWith(pane, route, 'Order', 'draw', pane, medicines);
      case 'import': return drawWith(pane, route, 'Bulk', 'drawImport', pane);
      case 'expiry':
        if (typeof renderExpiry === 'function') { try { renderExpiry(); } catch (e) { console.error(e); } } else drawPlaceholder(pane, route);
        return;
      case 'lowstock':
        if (typeof renderLowStock === 'function') { try { renderLowStock(); } catch (e) { console.error(e); } } else drawPlaceholder(pane, route);
        return;
      case 'analytics': return drawAnalytics(pane);
      case 'statements': return drawWith(pane, route, 'Statements', 'draw', pane);
      case 'expenses': return drawWith(pane, route, 'Expense', 'draw', pane);
      case 'payments': return drawWith(pane, route, 'Payments', 'draw', pane);
      case 'accounts': return drawWith(pane, route, 'Accounts', 'draw', pane);
      case 'ledger': return drawWith(pane, route, 'Ledger', 'draw', pane);
      case 'passbook': return drawBooks(pane, route, 'Passbook', o);
      case 'ageing': return drawBooks(pane, route, 'Ageing');
      case 'reconcile': return drawBooks(pane, route, 'Recon', o);
      case 'settings':
        return drawWith(pane, route, 'Settings', 'draw', pane, o.section);
      case 'staff': return drawWith(pane, route, 'StaffScreen', 'draw', pane);
      case 'dir-sup': return drawWith(pane, route, 'Directory', 'draw', pane, 'supplier');
      case 'dir-cust': return drawWith(pane, route, 'Directory', 'draw', pane, 'customer', medicinesNow);
      case 'store': return drawWith(pane, route, 'StoreScreen', 'draw', pane, medicines);
      case 'vouchers': return drawWith(pane, route, 'Vouchers', 'draw', pane);
      default:
        if (route.startsWith('r-')) {
          tryCall('Reports', 'setMedicines', medicines);
          return drawWith(pane, route, 'Reports', 'draw', pane, route);
        }
        return drawPlaceholder(pane, route);
    }
  }

  function drawBooks(pane, route, which, opts) {
    const B = part.Books2();
    const sub = B && B[which];
    if (!sub || typeof sub.draw !== 'function') { drawPlaceholder(pane, route); return; }
    try {
      const r = opts === undefined ? sub.draw(pane) : sub.draw(pane, opts);
      if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
    } catch (e) { console.error(e); drawPlaceholder(pane, route); }
  }

  function drawAnalytics(pane) {
    const A = part.Analytics();
    const load = fnOf('Reports', 'load');
    if (!A || typeof A.draw !== 'function' || !load) { drawPlaceholder(pane, 'analytics'); return; }
    pane.textContent = 'Reading the bills…';
    const notes = fnOf('Reports', 'creditNotes');
    Promise.resolve().then(() => Promise.all([load(), notes ? notes() : []])).then(([bills, credit]) => {
      if (view !== 'analytics') return;
      const M = part.Money();
      const list = (Array.isArray(bills) ? bills : []).filter((b) => !(M && typeof M.isOpening === 'function' && M.isOpening(b)));
      let days = 30;
      try { if (typeof A.savedDays === 'function') days = A.savedDays(); } catch { /* 30 */ }
      A.draw(pane, list, { days, notes: credit, onReload: () => { forgetBills(); show('analytics'); } });
    }).catch((e) => {
      pane.textContent = 'Could not read the bills — ' + textOf(e && e.message);
    });
  }

  // Puts the caret on the screen one turn after its own drawing, unless the
  // screen placed it itself. Only the last screen shown places it: a placing
  // left over from a screen shown before would put the caret back into a box
  // the chemist has just left with Esc (keys can run ahead of timers).
  let caretTimer = 0;
  function caretTo(route) {
    clearTimeout(caretTimer);
    caretTimer = setTimeout(() => {
      const pane = paneOf(route);
      if (!pane || pane.hidden || view !== route) return;
      if (pane.contains(document.activeElement)) return;
      let el = pane.querySelector('[data-first]');
      if (!el) {
        const fields = fnOf('Walk', 'fields');
        const list = fields ? fields(pane) : [];
        el = list[0] || null;
      }
      if (!el || typeof el.focus !== 'function') return;
      el.focus();
      if (typeof el.select === 'function') { try { el.select(); } catch { /* not a text box */ } }
    }, 0);
  }

  function show(next, opts) {
    const route = textOf(next) || 'home';
    const o = opts && typeof opts === 'object' ? opts : {};
    // Tidiness only: the server refuses the requests anyway.
    if (!allowed(route)) {
      const denied = fnOf('Perms', 'denied');
      let words = '';
      try { words = denied ? textOf(denied(permOf(route))) : ''; } catch { words = ''; }
      tryCall('Billing', 'toast', words || 'You do not have access to this screen.', true);
      if (route !== 'home') show('home');
      return;
    }
    if (!goingBack && shellShown() && view && (route !== view || o.section)) {
      trail.push({ view, opts: viewOpts });
      if (trail.length > TRAIL_MAX) trail.shift();
    }
    viewOpts = o.section ? { section: o.section } : null;
    view = route;
    tryCall('Nav', 'select', route, o.section);
    tryCall('WebNav', 'mark', route, o.section);
    for (const r of new Set([...routes(), ...panesOnPage()])) {
      const pane = paneOf(r);
      if (pane) pane.hidden = r !== route;
    }
    const slot = byId('tbslot');
    if (slot) slot.replaceChildren();
    caretTo(route);
    drawRoute(route, o);
  }

  function openFrom(route, opts) {
    if (route === 'medicine') return editMedicine();
    return show(route, opts);
  }

  function goBack() {
    let entry = trail.pop();
    while (entry && entry.view === view && !(entry.opts && entry.opts.section)) entry = trail.pop();
    goingBack = true;
    try {
      if (entry) show(entry.view, entry.opts || {});
      else if (view !== 'home') show('home');
    } finally {
      goingBack = false;
    }
  }

  // ---- Openers -------------------------------------------------------------

  function editMedicine(product) {
    show('medicine');
    const back = () => show('medicines');
    const saved = (m) => { if (typeof afterSaved === 'function') afterSaved(m); };
    tryCall('Medicine', 'open', product || null, saved, back);
  }

  function mountCounter() {
    tryCall('Billing', 'mount', paneOf('billing'), medicinesNow,
      { onStocked: (m) => { if (typeof afterSaved === 'function') afterSaved(m); } });
  }

  function editBill(bill) {
    if (!bill) return;
    show('billing');
    const B = part.Bill();
    if (!B) return;
    const number = textOf(bill.invoiceId || bill.invoiceNumber || '');
    const say = (w, bad) => tryCall('Billing', 'toast', w, bad);
    const id = bill._id || bill.id;
    if (typeof B.tabEditing === 'function' && id != null) {
      const tab = B.tabEditing(id);
      // −1: no tab holds this bill, so it is loaded below.
      if (Number.isInteger(tab) && tab >= 0) {
        if (typeof B.switchTab === 'function') B.switchTab(tab);
        mountCounter();
        say(`Bill ${number} is already open — here it is`);
        return;
      }
    }
    if (typeof B.hasWork === 'function' && B.hasWork()) {
      const opened = typeof B.openTab === 'function' ? B.openTab() : null;
      if (!opened) { say('A bill is being saved — a moment, then open this one', true); return; }
    }
    if (typeof B.load === 'function') B.load(bill, medicines);
    mountCounter();
    say(`Editing bill ${number} — Save updates it`);
  }

  function editPurchase(record) {
    show('purchase');
    const load = fnOf('Purchase', 'load');
    if (!load) return;
    let r;
    try { r = load(record, medicines); } catch (e) { r = { error: e && e.message }; }
    const say = (w) => tryCall('Billing', 'toast', w, true);
    if (r && r.error) say(r.error);
    else if (r && r.thin > 0) {
      say(`${r.thin} ${r.thin === 1 ? 'line' : 'lines'} on this old bill have no batch saved — check them before saving`);
    }
  }

  // ---- The shop's name -----------------------------------------------------

  function settingsShopName() {
    try { const S = part.Settings(); return S ? textOf(S.shop().shopName).trim() : ''; } catch { return ''; }
  }

  function nameTheShop(name) {
    const n = textOf(name).trim();
    const nameEl = byId('shopName');
    if (nameEl) nameEl.textContent = n || 'Name your shop';
    const mark = byId('shopMark');
    if (mark) {
      let logo = '';
      try { const S = part.Settings(); logo = S ? textOf(S.shop().logo).trim() : ''; } catch { logo = ''; }
      if (logo) {
        mark.textContent = '';
        mark.classList.add('haslogo');
        mark.style.backgroundImage = `url("${logo.replace(/["\\\n\r]/g, '')}")`;
        mark.style.backgroundSize = 'contain';
        mark.style.backgroundRepeat = 'no-repeat';
        mark.style.backgroundPosition = 'center';
      } else {
        mark.classList.remove('haslogo');
        mark.style.backgroundImage = '';
        mark.textContent = n ? [...n][0].toUpperCase() : '·';
      }
    }
    document.title = n || 'Nurvo';
    tryCall('Chrome', 'nameShop');
  }

  // ---- Opening the counter, signing out ------------------------------------

  const waitAtMost = (p, ms, fallback) => new Promise((resolve) => {
    const t = setTimeout(() => resolve(fallback), ms);
    Promise.resolve(p).then((v) => { clearTimeout(t); resolve(v); }, () => { clearTimeout(t); resolve(fallback); });
  });
  const HOLD_MS = 2500;

  async function openCounter(user, options) {
    const restored = !!(options && options.restored);
    const u = user && typeof user === 'object' ? user : {};
    byId('signin').hidden = true;
    byId('shell').hidden = false;
    const nameNow = () => settingsShopName() || textOf(u.shopName).trim() || textOf(u.name).trim();
    nameTheShop(nameNow());
    show('home');

    const TP = part.TP();
    if (TP && TP.Main && typeof TP.Main.boot === 'function') {
      try { TP.Main.boot({ show, signOut, reload: () => freshCatalogue() }); } catch (e) { console.error(e); }
    }

    const L = part.Lock();
    if (L) {
      const wallUp = () => {
        let guards = false;
        try { guards = restored && typeof L.guardsOpen === 'function' && !!L.guardsOpen(); } catch { guards = false; }
        if (guards && typeof L.wall === 'function') L.wall({ shopName: nameNow(), onSignOut: signOut });
        return guards;
      };
      try { wallUp(); } catch (e) { console.error(e); }
      if (typeof L.pull === 'function') {
        Promise.resolve().then(() => L.pull()).then(() => {
          let guards = false;
          try { guards = typeof L.guardsOpen === 'function' && !!L.guardsOpen(); } catch { guards = false; }
          if (!guards) { if (typeof L.unwall === 'function') L.unwall(true); } else wallUp();
        }, () => { /* the kept record stands */ });
      }
    }

    if (part.Companies()) {
      const restarting = await waitAtMost(Promise.resolve().then(() => part.Companies().boot()), HOLD_MS, false);
      if (restarting === true) return;
      tryCall('Companies', 'chip');
    }

    const S = part.Settings();
    if (S) {
      await waitAtMost(Promise.resolve().then(() => S.pull()), HOLD_MS, false);
      Promise.resolve().then(() => S.pullProfile()).then((changed) => {
        if (changed === true) nameTheShop(settingsShopName());
      }, () => {});
    }
    nameTheShop(settingsShopName());

    Promise.resolve().then(() => tryCall('DocSeries', 'load', true)).catch(() => {});
    Promise.resolve().then(() => fnOf('Series', 'load') && part.Series().load(true))
      .then(() => { if (view === 'billing') tryCall('Billing', 'chips'); }).catch(() => {});
    tryCall('PhonePe', 'boot');
    tryCall('WaWeb', 'boot');

    if (typeof loadMedicines === 'function') {
      try { await loadMedicines(); } catch (e) { console.error(e); }
    }
    mountCounter();
    // The unpacked national list is read into memory while the counter is
    // idle, so the first search does not wait for it.
    const idle = typeof requestIdleCallback === 'function' ? (f) => requestIdleCallback(f, { timeout: 3000 }) : (f) => setTimeout(f, 1000);
    idle(() => { Promise.resolve().then(() => tryCall('Master', 'warm')).catch(() => {}); });
    tryCall('Outbox', 'watch');
    tryCall('Medicine', 'mount', paneOf('medicine'), medicinesNow);
    if (view === 'home') show('home');
    tryCall('WebNav', 'start', {
      show, view, known: (r) => routes().includes(r),
      pending: () => {
        const B = part.Bill(); const P = part.Purchase();
        const n = (s) => (s && Array.isArray(s.lines) ? s.lines.length : 0);
        return n(B && B.state) + n(P && P.state);
      },
    });
  }

  function plural(n, one, many) { return n === 1 ? one : many; }

  async function signOut() {
    const ask = fnOf('Billing', 'confirmBox');
    const question = async (title, body) => (ask ? !!(await ask(title, body)) : true);

    const O = part.Outbox();
    if (O && typeof O.recount === 'function') {
      let n = 0;
      try { await O.recount(); n = Number(O.count) || 0; } catch { n = 0; }
      if (n > 0 && !(await question('Saved on this computer, not yet sent',
        `${n} ${plural(n, 'thing is', 'things are')} still waiting for the line. They stay on this computer and go up the next time this shop signs in here. Sign out anyway?`))) return false;
    }
    const P = part.Purchase();
    if (P) {
      let kept = null;
      try { kept = typeof P.kept === 'function' ? P.kept() : null; } catch { kept = null; }
      if (kept && kept.lines > 0) {
        // The box reads markup: a supplier's name is the shop's typing, shown as text.
        const from = textOf(kept.supplier).trim() ? ` from ${escHtml(textOf(kept.supplier).trim())}` : '';
        if (!(await question('A purchase is still being typed',
          `${kept.lines} ${plural(kept.lines, 'line', 'lines')}${from} on the purchase voucher, not saved yet. Signing out clears this computer and they go with it. Sign out anyway?`))) return false;
      }
      let parked = 0;
      try { parked = typeof P.parkedHere === 'function' ? Number(P.parkedHere()) || 0 : 0; } catch { parked = 0; }
      if (parked > 0 && !(await question('Drafts parked on this computer only',
        `${parked} purchase ${plural(parked, 'draft was', 'drafts were')} parked with no internet and ${plural(parked, 'has', 'have')} not reached the shop's drafts yet. Signing out clears this computer and ${plural(parked, 'it goes', 'they go')} with it. Sign out anyway?`))) return false;
    }

    // The wipe first: it puts this person's keys aside under their user record.
    try { await API.wipeShopData(); } catch (e) { console.error(e); }
    API.tokens.clear();
    tryCall('Companies', 'forget');
    const chip = document.querySelector('#titlebar .tb-co');
    if (chip) chip.remove();
    const TP = part.TP();
    if (TP && TP.Main && typeof TP.Main.unmount === 'function') { try { TP.Main.unmount(); } catch (e) { console.error(e); } }

    // Nothing of this shop stays in memory for whoever signs in next.
    tryCall('PhonePe', 'forget');
    medicines = [];
    forgetBills();
    tryCall('Parties', 'forget');
    tryCall('Doctors', 'forget');
    tryCall('Bill', 'forget');
    tryCall('Series', 'forget');
    tryCall('DocSeries', 'forget');
    for (const r of panesOnPage()) {
      const pane = paneOf(r);
      if (pane && !FIXED_PANES.has(r)) pane.replaceChildren();
    }
    const search = byId('medSearch');
    if (search) search.value = '';
    for (const draw of [render, renderExpiry, renderLowStock]) {
      try { draw(); } catch (e) { console.error(e); }
    }
    trail = [];
    view = 'home';
    viewOpts = null;
    nameTheShop('');

    byId('shell').hidden = true;
    byId('signin').hidden = false;
    SignIn.reset();
    return true;
  }

  // The box the service client asks for when a sign-in runs out.
  function onSessionLost() {
    const modal = fnOf('Billing', 'modal');
    if (!shellShown() || !modal) return Promise.resolve(null);
    const u = API.user.get() || {};
    const staff = u.role === 'staff';
    const shopPhone = textOf(u.phone);
    const ownPhone = staff ? textOf(u.staffPhone) : shopPhone;
    return new Promise((resolve) => {
      let done = false;
      const finish = (v) => { if (!done) { done = true; resolve(v); } };
      const html = `<h3>Sign in again</h3>
        <p>Your sign-in has run out. Nothing on the screen is lost — type the password and carry on.</p>
        ${staff ? `<label class="field">Shop's phone<input data-k="shop" readonly value="${escHtml(shopPhone)}"></label>` : ''}
        <label class="field">${staff ? 'Your phone' : 'Phone'}<input data-k="phone" readonly value="${escHtml(ownPhone)}"></label>
        <label class="field">Password<input data-k="pw" type="password" placeholder="Password" data-own-enter></label>
        <div class="modal-error" data-k="err" hidden></div>
        <div class="modal-actions"><button type="button" class="primary" data-k="go">Sign in <kbd>Enter</kbd></button></div>`;
      modal(html, (back, close) => {
        const q = (k) => back.querySelector(`[data-k="${k}"]`);
        const pw = q('pw'); const err = q('err'); const go = q('go');
        const attempt = async () => {
          if (!pw.value) { pw.focus(); return; }
          go.disabled = true;
          err.hidden = true;
          try {
            const answer = staff ? await API.staffLogin(shopPhone, ownPhone, pw.value) : await API.login(ownPhone, pw.value);
            nameTheShop(textOf((answer && (answer.shopName || answer.name)) || ''));
            finish(true);
            close();
          } catch (e) {
            err.textContent = textOf(e && e.message) || 'Could not sign in';
            err.hidden = false;
            go.disabled = false;
            pw.focus();
            pw.select();
          }
        };
        go.addEventListener('click', attempt);
        back.addEventListener('keydown', (e) => {
          if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); e.stopPropagation(); attempt(); }
        });
        setTimeout(() => pw.focus(), 0);
      }, () => finish(false));
    });
  }

  // ---- Sign-in, reset and sign-up cards ------------------------------------

  const SignIn = (() => {
    let staffMode = false;
    let verified = false;
    const NOT_MOBILE = 'That is not a 10-digit mobile number.';

    // Keeps the digits; a country code or a trunk zero comes off by length only.
    function peel(v) {
      const d = textOf(v).replace(/\D/g, '');
      if (d.length === 12 && d.startsWith('91')) return d.slice(2);
      if (d.length === 11 && d.startsWith('0')) return d.slice(1);
      return d;
    }
    const isMobile = (v) => /^[6-9]\d{9}$/.test(peel(v));

    const say = (id, words) => { const el = byId(id); el.textContent = words; el.hidden = !words; };
    const caret = (id) => { const el = byId(id); el.focus(); if (typeof el.select === 'function') el.select(); };
    const cards = ['signinForm', 'resetForm', 'signupForm'];
    const only = (id) => cards.forEach((c) => { byId(c).hidden = c !== id; });
    const wordsOf = (e, fallback) => textOf(e && e.message) || fallback;
    // A button that waits on the server is disabled while it waits and always
    // comes back with its resting words; a failure's words go to the card's error line.
    async function busy(btnId, waiting, resting, errorId, fallback, work) {
      const btn = byId(btnId);
      btn.disabled = true;
      btn.textContent = waiting;
      try {
        await work();
      } catch (err) {
        say(errorId, wordsOf(err, fallback));
      } finally {
        btn.disabled = false;
        btn.textContent = resting;
      }
    }

    function setStaff(on) {
      staffMode = !!on;
      byId('staffShop').hidden = !staffMode;
      byId('ownerPhone').required = staffMode;
      byId('phoneLabel').textContent = staffMode ? 'Your phone' : 'Phone';
      byId('toStaff').textContent = staffMode ? 'Sign in as the shop instead' : 'Sign in as staff';
      byId('signinLine').textContent = staffMode
        ? 'The shop\'s number, then your own, and the password the owner gave you.'
        : 'With the phone number this shop is registered on.';
    }

    async function signIn(e) {
      e.preventDefault();
      say('signinError', '');
      byId('signinOk').hidden = true;
      await busy('signinBtn', 'Signing in…', 'Sign in', 'signinError', 'Could not sign in', async () => {
        const phone = peel(byId('phone').value);
        const pw = byId('password').value;
        const user = staffMode
          ? await API.staffLogin(byId('ownerPhone').value, phone, pw)
          : await API.login(phone, pw);
        byId('password').value = '';
        await openCounter(user, { restored: false });
      });
    }

    function openReset() {
      only('resetForm');
      say('resetError', '');
      const p = peel(byId('phone').value);
      if (p.length === 10) byId('rsPhone').value = p;
      caret('rsPhone');
    }
    function backToSignIn() {
      only('signinForm');
      caret('phone');
    }

    async function sendResetCode() {
      const phone = peel(byId('rsPhone').value);
      if (!isMobile(phone)) { say('resetError', NOT_MOBILE); caret('rsPhone'); return; }
      await busy('rsSend', 'Sending…', 'Send again', 'resetError', 'Could not send the code.', async () => {
        await API.forgotOtp(phone);
        byId('rsWrap').hidden = false;
        byId('rsBtn').disabled = false;
        byId('rsNote').textContent = 'Sent on WhatsApp. It is good for five minutes.';
        say('resetError', '');
        caret('rsOtp');
      });
    }

    async function setNewPassword(e) {
      e.preventDefault();
      const phone = peel(byId('rsPhone').value);
      const code = byId('rsOtp').value.replace(/\D/g, '');
      const pw = byId('rsPass').value;
      if (code.length < 4) { say('resetError', 'Type the code from WhatsApp.'); caret('rsOtp'); return; }
      if (pw.length < 6) { say('resetError', 'At least 6 characters for the new password.'); caret('rsPass'); return; }
      await busy('rsBtn', 'Setting…', 'Set the new password', 'resetError', 'Could not reset it.', async () => {
        await API.resetPassword(phone, code, pw);
        only('signinForm');
        byId('phone').value = phone;
        byId('password').value = '';
        const ok = byId('signinOk');
        ok.textContent = 'Password changed. Sign in with the new one.';
        ok.hidden = false;
        caret('password');
      });
    }

    function openSignup() {
      only('signupForm');
      say('signinError', '');
      say('signupError', '');
      caret('suShop');
    }
    function closeSignup() {
      only('signinForm');
      caret('phone');
    }

    async function sendSignupCode() {
      const phone = peel(byId('suPhone').value);
      if (!isMobile(phone)) { say('signupError', NOT_MOBILE); caret('suPhone'); return; }
      await busy('suSend', 'Sending…', 'Send again', 'signupError', 'Could not send the code.', async () => {
        await API.sendSignupOtp(phone);
        byId('suOtpWrap').hidden = false;
        byId('suOtpNote').textContent = 'Sent. It is good for five minutes.';
        byId('suOtpNote').classList.remove('ok');
        say('signupError', '');
        caret('suOtp');
      });
    }

    async function checkSignupCode() {
      const code = byId('suOtp').value.replace(/\D/g, '');
      if (code.length < 4) { say('signupError', 'Type the code from the SMS.'); caret('suOtp'); return; }
      await busy('suVerify', 'Checking…', 'Check', 'signupError', 'That code did not match.', async () => {
        verified = false;   // stays false when the code is refused
        await API.verifySignupOtp(peel(byId('suPhone').value), code);
        verified = true;
        const note = byId('suOtpNote');
        note.textContent = 'Number confirmed.';
        note.classList.add('ok');
        say('signupError', '');
        caret('suPass');
      });
    }

    async function createShop(e) {
      e.preventDefault();
      const v = (id) => byId(id).value;
      const refuse = (words, id) => { say('signupError', words); caret(id); };
      const phone = peel(v('suPhone'));
      if (!v('suShop').trim()) return refuse('The shop needs a name — it goes on every bill.', 'suShop');
      if (!v('suName').trim()) return refuse('Your own name, for the account.', 'suName');
      if (!isMobile(phone)) return refuse(NOT_MOBILE, 'suPhone');
      if (v('suPass').length < 6) return refuse('Use at least six characters for the password.', 'suPass');
      if (v('suPass') !== v('suPass2')) return refuse('The two passwords are not the same.', 'suPass2');
      const btn = byId('signupBtn');
      say('signupError', '');
      btn.disabled = true;
      btn.textContent = 'Creating…';
      try {
        const user = await API.signup({
          shopName: v('suShop').trim(), name: v('suName').trim(), phone, password: v('suPass'),
          address: v('suAddr').trim(), gstin: v('suGst').trim().toUpperCase(), drugLicense: v('suDl').trim(),
        });
        tryCall('Tag', 'signup', user);
        await openCounter(user, { restored: false });
      } catch (err) {
        const words = wordsOf(err, 'Could not create the account');
        if (/already exists/i.test(words)) {
          say('signupError', words + ' Press "Sign in instead" below.');
        } else if (/not verified/i.test(words) && !verified) {
          say('signupError', 'Confirm your number first — press "Send code".');
          caret('suPhone');
        } else {
          say('signupError', words);
        }
      } finally {
        btn.disabled = false;
        btn.textContent = 'Create the shop';
      }
    }

    function wire() {
      byId('signinForm').addEventListener('submit', signIn);
      byId('toStaff').addEventListener('click', () => { setStaff(!staffMode); caret(staffMode ? 'ownerPhone' : 'phone'); });
      byId('toReset').addEventListener('click', openReset);
      byId('rsBack').addEventListener('click', backToSignIn);
      byId('rsSend').addEventListener('click', sendResetCode);
      byId('resetForm').addEventListener('submit', setNewPassword);
      byId('toSignup').addEventListener('click', openSignup);
      byId('toSignin').addEventListener('click', closeSignup);
      byId('suSend').addEventListener('click', sendSignupCode);
      byId('suVerify').addEventListener('click', checkSignupCode);
      byId('signupForm').addEventListener('submit', createShop);
      byId('suGst').addEventListener('input', (e) => {
        const el = e.target; const at = el.selectionStart;
        el.value = el.value.toUpperCase();
        try { el.setSelectionRange(at, at); } catch { /* not a text box */ }
      });
    }

    // Back to the first card with nothing of the last person in it.
    function reset() {
      for (const id of ['phone', 'password', 'ownerPhone']) byId(id).value = '';
      say('signinError', '');
      byId('signinOk').hidden = true;
      only('signinForm');
      caret('phone');
    }

    return { wire, reset, peel, isMobile, get staffMode() { return staffMode; } };
  })();

  // ---- The shelf: Medicines, Expiry and Low stock ----
  // One list of the shop's medicines, read through the kept copy and replaced
  // whole by every read; the three screens draw from it and keep nothing else.

  const LIST_CAP = 500;                     // more than this drawn at once froze the window
  const NOTE_OFF_KEY = 'ph_master_note_off';
  const DASH = '—';
  const SOLD_OUT_TITLE = 'Sold out — the last batch, kept for returns, recalls and the next order';
  const NOTHING_EXPIRING = 'Nothing expiring in the next six months.';

  // Neighbours the shelf uses beyond the page's own table of them.
  const given = (v) => v !== undefined && v !== null && String(v).trim() !== '';
  const numOf = (v) => { const M = part.Money(); return M ? M.num(v) : (Number(v) || 0); };
  const qtyText = (v) => { const M = part.Money(); return M ? M.qty(v) : String(numOf(v)); };
  const moneyText = (v) => { const M = part.Money(); return M ? M.money(v) : numOf(v).toFixed(2); };
  const amountOr = (v) => (given(v) ? moneyText(v) : DASH);
  const groupIn = (n) => Number(n).toLocaleString('en-IN');
  const idText = (m) => {
    if (!m) return '';
    const id = given(m._id) ? m._id : given(m.id) ? m.id : '';
    return textOf(id);
  };
  const extraOf = (m) => (m && m.extra && typeof m.extra === 'object' ? m.extra : {});
  const companyOf = (m) => textOf(extraOf(m).manufacturer).trim() || textOf(m && m.brand).trim();

  function shelfSetting(key, dflt) {
    const get = fnOf('Settings', 'get');
    if (!get) return dflt;
    try { const v = get(key); return v === undefined || v === null || v === '' ? dflt : v; } catch { return dflt; }
  }
  function expiryMonths() {
    const n = numOf(shelfSetting('expiryMonths', 3));
    return n >= 1 ? Math.min(24, Math.floor(n)) : 3;
  }
  const lowDefault = () => Math.max(0, numOf(shelfSetting('lowDefault', 5)));
  const wholesaleCounter = () => shelfSetting('bizType', 'retail') === 'wholesale';

  // Batch readers: the bill's, which know every spelling other clients file under.
  const B = () => part.Bill();
  const batchesOf = (m) => (B() ? B().batchesOf(m) : (Array.isArray(extraOf(m).batches) ? extraOf(m).batches : []));
  const batchQty = (b) => (B() ? B().batchQty(b) : numOf(b && (b.stock != null ? b.stock : b.qty)));
  const batchExp = (b) => (B() ? B().batchExp(b) : textOf(b && (b.expiryDate || b.exp || b.expiry)));
  const batchNo = (b) => (B() ? B().batchNo(b) : textOf(b && (b.batchNo || b.batch)));
  const stockOf = (m) => (B() ? numOf(B().stockOf(m)) : numOf(m && m.quantity));
  const expiryKey = (t) => { const D = typeof Dates !== 'undefined' ? Dates : null; return D ? D.expiry(t) : ''; };
  const monthsLeft = (t) => { const D = typeof Dates !== 'undefined' ? Dates : null; return D ? D.monthsLeft(t) : null; };

  // The batch a row shows: the dated one in stock that expires first; with
  // nothing in stock, the last batch, greyed as sold out.
  function batchShown(m) {
    const list = batchesOf(m);
    let next = null;
    let nextKey = '';
    for (const b of list) {
      if (!(batchQty(b) > 0)) continue;
      const k = expiryKey(batchExp(b));
      if (k && (!next || k < nextKey)) { next = b; nextKey = k; }
    }
    if (next) return { batch: next, soldOut: false };
    if (!list.length || stockOf(m) > 0) return { batch: null, soldOut: false };
    let last = null;
    let lastKey = '';
    for (const b of list) {
      const k = expiryKey(batchExp(b));
      if (k && (!last || k >= lastKey)) { last = b; lastKey = k; }
    }
    return { batch: last || list[list.length - 1], soldOut: true };
  }

  // The expiry as stored, marked by the months it has left.
  function expiryCell(stored) {
    const t = textOf(stored).trim();
    if (!t) return { text: DASH, cls: '' };
    const left = monthsLeft(t);
    if (left === null) return { text: t, cls: '' };
    if (left < 0) return { text: `${t} · expired`, cls: 'expired' };
    if (left <= expiryMonths()) return { text: `${t} · ${left}m`, cls: 'soon' };
    return { text: t, cls: '' };
  }
  const td = (text, cls, title) => `<td${cls ? ` class="${cls}"` : ''}${title ? ` title="${escHtml(title)}"` : ''}>${text}</td>`;
  const rackChip = (m) => { const r = textOf(extraOf(m).rack).trim(); return r ? `<span class="chip">${escHtml(r)}</span>` : DASH; };

  function thumbOf(m) {
    const thumb = fnOf('MedImg', 'thumb');
    if (!thumb) return '';
    try { return textOf(thumb(m)); } catch { return ''; }
  }
  // The medicine cell: its picture, its name, and the salt, item code and company under it.
  function nameCell(m) {
    const x = extraOf(m);
    const bits = [];
    if (textOf(x.salt).trim()) bits.push(escHtml(textOf(x.salt).trim()));
    if (textOf(m.sku).trim()) bits.push(`<b>${escHtml(textOf(m.sku).trim())}</b>`);
    if (companyOf(m)) bits.push(escHtml(companyOf(m)));
    const under = bits.length ? `<div class="ls-under">${bits.join(' · ')}</div>` : '';
    return `<td class="ls-med"><div class="ls-medin">${thumbOf(m)}<div class="ls-text"><div class="ls-name">${escHtml(m.name)}</div>${under}</div></div></td>`;
  }

  function medicineRow(m, i, ticks) {
    const Bi = B();
    const { batch, soldOut } = batchShown(m);
    const cells = [];
    if (ticks) { try { cells.push(textOf(part.Bulk().cell(idText(m)))); } catch { cells.push('<td></td>'); } }
    cells.push(nameCell(m));
    cells.push(td(rackChip(m)));
    cells.push(td(textOf(m.unit).trim() ? escHtml(textOf(m.unit).trim()) : DASH));
    const stock = stockOf(m);
    const short = (Array.isArray(extraOf(m).shortfalls) ? extraOf(m).shortfalls : []).reduce((a, x) => a + numOf(x && x.packs), 0);
    if (stock <= 0 && short > 0) cells.push(td(`0 · ${escHtml(qtyText(short))} short`, 'num out', 'Sold past the shelf: bills took more than was left'));
    else if (stock <= 0) cells.push(td('0', 'num out'));
    else {
      const words = Bi ? Bi.stockWords(m) : qtyText(stock);
      const level = numOf(m.minStock);
      cells.push(td(escHtml(words), level > 0 && stock <= level ? 'num low' : 'num'));
    }
    if (soldOut) {
      cells.push(td(escHtml(batchNo(batch) || DASH), 'soldout', SOLD_OUT_TITLE));
      cells.push(td(escHtml((textOf(batchExp(batch)).trim() || DASH) + ' · sold out'), 'soldout', SOLD_OUT_TITLE));
    } else {
      cells.push(td(batch ? escHtml(batchNo(batch)) : ''));
      const e = expiryCell(batch ? batchExp(batch) : '');
      cells.push(td(escHtml(e.text), e.cls));
    }
    const cost = Bi ? Bi.unitCost(m, batch) : null;
    if (cost === null) cells.push(td(DASH, 'num', 'No purchase price on record for this medicine'));
    else if (Bi.underCost(m, batch)) cells.push(td(moneyText(cost), 'num out', 'This is priced below what the stock cost'));
    else cells.push(td(moneyText(cost), 'num', 'What one unit of the batch shown cost you'));
    const mrp = amountOr(m.mrp);
    cells.push(td(mrp, 'num'));
    if (wholesaleCounter() && Bi) {
      const rate = Bi.rateFor(Bi.firstBatch(m), m);
      cells.push(td(rate > 0 ? moneyText(rate) : DASH, 'num', `Trade rate — what a firm pays. MRP is ${mrp}`));
    } else {
      // The form files 0 for "no price of its own": that is not what it sells for.
      cells.push(td(numOf(m.sellingPrice) > 0 ? moneyText(m.sellingPrice) : DASH, 'num'));
    }
    cells.push(`<td><button type="button" class="ls-edit" data-edit>Edit</button></td>`);
    return `<tr class="pick" tabindex="0" data-i="${i}">${cells.join('')}</tr>`;
  }

  // The line under a capped table; hidden when everything is drawn.
  function capLine(id, shown, count, how) {
    const el = byId(id);
    if (!el) return;
    el.hidden = count <= shown;
    el.textContent = el.hidden ? '' : `Showing the first ${shown} of ${count}. ${how}`;
  }
  function sayInPlace(id, words) {
    const el = byId(id);
    if (!el) return;
    el.textContent = words;
    el.hidden = !words;
  }
  function offerExport(slotId, record) {
    const slot = byId(slotId);
    if (!slot) return;
    const E = part.Export();
    if (!record || !E || typeof E.buttons !== 'function' || typeof E.wire !== 'function') { slot.replaceChildren(); return; }
    try {
      slot.innerHTML = textOf(E.buttons());
      E.wire(slot, Object.assign({ stamp: 'list' }, record));
    } catch (e) { console.error(e); slot.replaceChildren(); }
  }

  let medDrawn = [];          // the medicine behind each drawn row, by its data-i
  let expDrawn = [];
  let lowDrawn = [];

  function shelfMatches(q) {
    const all = medicines;
    if (!textOf(q).trim()) return all.slice();
    const matches = fnOf('Search', 'matches');
    if (!matches) {
      const t = textOf(q).trim().toLowerCase();
      return all.filter((m) => textOf(m && m.name).toLowerCase().includes(t));
    }
    return all.filter((m) => { try { return !!m && matches(m, q); } catch { return false; } });
  }

  // The Medicines export: one row per batch, one for a medicine with none.
  function medicinesDataset(list) {
    const Bi = B();
    const trade = wholesaleCounter();
    const numOr = (v) => (given(v) ? numOf(v) : '');
    const columns = [
      { label: 'Medicine' }, { label: 'Company' }, { label: 'Salt' }, { label: 'Pack' }, { label: 'Unit' },
      { label: 'Rack' }, { label: 'HSN' }, { label: 'GST %' }, { label: 'Schedule' },
      { label: 'Batch', perBatch: true }, { label: 'Expiry', perBatch: true },
      { label: 'Batch qty', num: true, perBatch: true }, { label: 'Batch cost', num: true, perBatch: true },
      { label: 'Total stock', num: true }, { label: 'Min stock', num: true }, { label: 'MRP', num: true },
      { label: trade ? 'Trade rate' : 'Selling price', num: true }, { label: 'Stock value', num: true },
    ];
    const rows = [];
    for (const m of list) {
      const x = extraOf(m);
      const total = stockOf(m);
      const rate = trade && Bi ? Bi.rateFor(Bi.firstBatch(m), m) : numOr(m.sellingPrice);
      const head = [textOf(m.name), companyOf(m), textOf(x.salt), textOf(x.pack), textOf(m.unit), textOf(x.rack),
        textOf(given(m.hsnCode) ? m.hsnCode : x.hsn), textOf(m.gstRate).replace('%', '').trim(), textOf(x.schedule)];
      const tail = [total, numOr(m.minStock), numOr(m.mrp), rate, total * numOf(m.purchasePrice)];
      const batches = batchesOf(m);
      if (!batches.length) rows.push([...head, '', '', '', '', ...tail]);
      for (const b of batches) {
        const cost = given(b && b.cost) ? b.cost : b && b.purchaseRate;
        rows.push([...head, batchNo(b), textOf(batchExp(b)), batchQty(b), numOr(cost), ...tail]);
      }
    }
    return { columns, rows, kpis: [], hasBatchRows: true };
  }

  function render() {
    const body = byId('medRows');
    if (!body) return;
    const box = byId('medSearch');
    const q = box ? box.value : '';
    const typed = textOf(q).trim();
    const list = shelfMatches(q);
    const all = medicines.length;
    const count = byId('medCount');
    if (count) count.textContent = typed ? `${list.length} of ${all}` : `${all} medicines`;
    const Bulk = part.Bulk();
    const ticks = !!(Bulk && typeof Bulk.cell === 'function');
    const tickHead = byId('medTickHead');
    if (tickHead) tickHead.hidden = !ticks;

    if (!list.length) {
      body.replaceChildren();
      medDrawn = [];
      capLine('medMore', 0, 0, '');
      sayInPlace('medEmpty', all ? `Nothing matches “${typed}”.` : 'No medicines yet — add the first one.');
      offerExport('medExport', null);
    } else {
      sayInPlace('medEmpty', '');
      offerExport('medExport', {
        title: 'Medicines', sub: typed ? `Matching “${typed}”` : 'The whole shelf',
        dataset: () => medicinesDataset(list),
      });
      medDrawn = list.slice(0, LIST_CAP);
      body.innerHTML = medDrawn.map((m, i) => medicineRow(m, i, ticks)).join('');
      capLine('medMore', medDrawn.length, list.length, 'Search to find any of the others.');
    }

    // Neighbours' parts of the screen, each only when it is on the page.
    const table = byId('medTable');
    if (typeof MedImg !== 'undefined' && MedImg && typeof MedImg.wire === 'function' && table) {
      try { MedImg.wire(table); } catch (e) { console.error(e); }
    }
    if (ticks) {
      tryCall('Bulk', 'wire', body, medDrawn);
      if (byId('medBulkBar')) tryCall('Bulk', 'bar', byId('medBulkBar'));
      if (byId('medBulk')) tryCall('Bulk', 'menu', byId('medBulk'), { onUpload: () => show('import'), shown: medDrawn });
    }
    const saltSlot = byId('medSalt');
    const slot = fnOf('SaltUI', 'slot');
    if (saltSlot && slot) {
      try { slot(saltSlot, medicinesNow, (m) => editMedicine(m), () => loadMedicines({ fresh: true })); } catch (e) { console.error(e); }
    }
  }

  function renderExpiry() {
    const body = byId('expRows');
    if (!body) return;
    const within = expiryMonths() + 3;
    const found = [];
    for (const m of medicines) {
      for (const b of batchesOf(m)) {
        const q = batchQty(b);
        if (!(q > 0)) continue;
        const left = monthsLeft(batchExp(b));
        if (left === null || left > within) continue;
        found.push({ m, b, q, left, value: q * numOf(m.purchasePrice) });
      }
    }
    found.sort((x, y) => x.left - y.left);     // stable: equal months keep the shelf's order
    const value = found.reduce((s, r) => s + r.value, 0);
    const count = byId('expCount');
    if (count) {
      count.textContent = found.length
        ? `${found.length} ${found.length === 1 ? 'batch' : 'batches'} · ${moneyText(value)} at cost` : '';
    }
    const cells = (r) => {
      const e = expiryCell(batchExp(r.b));
      return { name: textOf(r.m.name), batch: batchNo(r.b) || DASH, expiry: e, stock: r.q, value: r.value };
    };
    if (!found.length) {
      body.replaceChildren();
      expDrawn = [];
      capLine('expMore', 0, 0, '');
      sayInPlace('expEmpty', NOTHING_EXPIRING);
      offerExport('expExport', null);
      return;
    }
    sayInPlace('expEmpty', '');
    const drawn = found.slice(0, LIST_CAP);
    expDrawn = drawn.map((r) => r.m);
    body.innerHTML = drawn.map((r, i) => {
      const c = cells(r);
      return `<tr class="pick" tabindex="0" data-i="${i}">${td(escHtml(c.name))}${td(escHtml(c.batch))}`
        + `${td(escHtml(c.expiry.text), c.expiry.cls)}${td(escHtml(qtyText(c.stock)), 'num')}${td(moneyText(c.value), 'num')}</tr>`;
    }).join('');
    capLine('expMore', drawn.length, found.length, 'Export to see them all.');
    const M = part.Money();
    offerExport('expExport', {
      title: 'Expiring stock', sub: 'Expired first, then what is closest to it',
      dataset: () => ({
        columns: [{ label: 'Medicine' }, { label: 'Batch' }, { label: 'Expiry' },
          { label: 'Stock', num: true }, { label: 'Value at cost', num: true }],
        rows: found.map((r) => { const c = cells(r); return [c.name, c.batch, c.expiry.text, c.stock, M ? M.round2(c.value) : c.value]; }),
        kpis: [], hasBatchRows: false,
      }),
    });
  }

  function renderLowStock() {
    const body = byId('lowRows');
    if (!body) return;
    const shopLevel = lowDefault();
    const found = [];
    for (const m of medicines) {
      if (!m || (m.isService && m.isService !== 'false')) continue;
      const own = numOf(m.minStock);
      const level = own > 0 ? own : shopLevel;
      const stock = stockOf(m);
      if (level > 0 && stock <= level) found.push({ m, stock, level, shop: !(own > 0) });
    }
    found.sort((x, y) => x.stock / x.level - y.stock / y.level);
    const count = byId('lowCount');
    if (count) count.textContent = found.length ? `${found.length} to reorder` : '';
    if (!found.length) {
      body.replaceChildren();
      lowDrawn = [];
      capLine('lowMore', 0, 0, '');
      sayInPlace('lowEmpty', shopLevel > 0 ? 'Nothing is below its reorder level.'
        : 'Set “Reorder below” on a medicine — or a shop-wide one in Settings → Stock & safety — and low medicines appear here.');
      offerExport('lowExport', null);
      return;
    }
    sayInPlace('lowEmpty', '');
    const drawn = found.slice(0, LIST_CAP);
    lowDrawn = drawn.map((r) => r.m);
    body.innerHTML = drawn.map((r, i) => {
      const shopWord = r.shop ? ' <small class="ls-shop" title="The shop-wide figure from Settings">shop</small>' : '';
      return `<tr class="pick" tabindex="0" data-i="${i}">${nameCell(r.m)}${td(rackChip(r.m))}`
        + `${td(escHtml(qtyText(r.stock)), r.stock <= 0 ? 'num out' : 'num low')}`
        + `${td(escHtml(qtyText(r.level)) + shopWord, 'num')}${td(escHtml(companyOf(r.m) || DASH))}</tr>`;
    }).join('');
    capLine('lowMore', drawn.length, found.length, 'Export to see them all.');
    offerExport('lowExport', {
      title: 'Low stock', sub: 'At or below the reorder level',
      dataset: () => ({
        columns: [{ label: 'Medicine' }, { label: 'Rack' }, { label: 'In stock', num: true },
          { label: 'Reorder below', num: true }, { label: 'Company' }],
        rows: found.map((r) => [textOf(r.m.name), textOf(extraOf(r.m).rack).trim() || DASH, r.stock, r.level, companyOf(r.m) || DASH]),
        kpis: [], hasBatchRows: false,
      }),
    });
  }

  // ---- Reading the shelf

  let loadSeq = 0;
  // Whose shelf a read belongs to: a read that lands after a sign-out, or after
  // another person signed in, must not put that shop's medicines back.
  const reader = () => {
    if (!API.tokens.access()) return '';
    const u = API.user.get() || {};
    return textOf(u._id != null ? u._id : u.id) + ':' + textOf(u.staffId);
  };

  function offlineNotice(at) {
    tryCall('Billing', 'toast', `Offline — catalogue as of ${Shelf.when(at)}`, true);
  }

  // Pictures are filled behind the drawn list; the list is drawn again only
  // when some were found and the shelf is still the one they were found for.
  function fillPictures(list) {
    const on = fnOf('MedImg', 'on');
    const fill = fnOf('Master', 'fillPictures');
    let wanted = false;
    try { wanted = !!(on && fill && on()); } catch { wanted = false; }
    if (!wanted) return;
    Promise.resolve().then(() => fill(list)).then((n) => {
      if (n > 0 && medicines === list) render();
    }, () => { /* pictures are a nicety */ });
  }

  async function loadMedicines(opts) {
    const fresh = !!(opts && opts.fresh);
    const seq = ++loadSeq;
    const who = reader();
    const current = () => seq === loadSeq && reader() === who;
    const count = byId('medCount');
    if (count) count.textContent = 'Reading…';
    const landed = (rows) => {
      medicines = Array.isArray(rows) ? rows : [];
      tryCall('Bulk', 'setup', {
        medicines, onReload: () => loadMedicines({ fresh: true }), onRepaint: () => render(),
      });
      render();
      drawOffer();
      fillPictures(medicines);
    };
    let answer;
    try {
      answer = await Shelf.read('medicines', API.medicines, fresh ? null : (late) => {
        if (!current()) return;
        if (late.failed) { if (late.offline) offlineNotice(late.at); return; }
        landed(late.rows);
      });
    } catch (e) {
      if (!current()) return;
      if (count) count.textContent = '';
      const body = byId('medRows');
      if (body) body.replaceChildren();
      medDrawn = [];
      capLine('medMore', 0, 0, '');
      sayInPlace('medEmpty', `Could not read the catalogue — ${textOf(e && e.message)}`);
      return;
    }
    if (!current()) return;
    landed(answer.rows);
    if (answer.stale && !answer.warm) offlineNotice(answer.at);
  }

  async function refreshShelf() {
    await loadMedicines({ fresh: true });
    mountCounter();
    tryCall('Medicine', 'mount', paneOf('medicine'), medicinesNow);
  }

  // A saved medicine takes its namesake's place, or goes first when new.
  function putOnShelf(m) {
    const id = idText(m);
    const at = id ? medicines.findIndex((x) => idText(x) === id) : -1;
    if (at >= 0) medicines[at] = m;
    else medicines.unshift(m);
  }

  function afterSaved(m) {
    if (!m || typeof m !== 'object') return;
    putOnShelf(m);
    render();
    tryCall('Billing', 'toast', 'Saved');
  }

  // Without this the counter could not find what was just bought until the next read.
  // Each merge reads and rewrites the kept copy whole, so they go one after another.
  let keptMerges = Promise.resolve();
  function afterPurchase(list) {
    for (const m of Array.isArray(list) ? list : []) {
      if (!m || typeof m !== 'object' || !idText(m)) continue;
      putOnShelf(m);
      keptMerges = keptMerges.then(() => Shelf.merge('medicines', m)).catch((e) => console.error(e));
    }
    render();
  }

  // ---- The offer of a newer national list

  let offerBusy = false;

  function drawOffer() {
    const band = byId('medOffer');
    if (!band || offerBusy) return;
    const M = part.Master();
    let due = false;
    try {
      let off = '';
      try { off = textOf(localStorage.getItem(NOTE_OFF_KEY)); } catch { off = ''; }
      due = !!(M && typeof M.stale === 'function' && M.stale()) && off !== textOf(M.EDITION);
    } catch { due = false; }
    if (!due) { band.hidden = true; band.replaceChildren(); return; }
    // The words describe the list this build ships, its count from Master.
    const shipped = (M && M.SHIPPED) || {};
    band.innerHTML = `<b>A newer medicine list is ready.</b> <span>${escHtml(groupIn(shipped.rows))} `
      + `${escHtml(textOf(shipped.about))}.</span> `
      + '<button type="button" class="primary" data-offer="update">Update the list</button> '
      + '<button type="button" data-offer="later">Not now</button>';
    band.hidden = false;
  }

  function offerLater() {
    const M = part.Master();
    try { localStorage.setItem(NOTE_OFF_KEY, textOf(M && M.EDITION)); } catch { /* the offer simply comes back */ }
    const band = byId('medOffer');
    if (band) { band.hidden = true; band.replaceChildren(); }
  }

  async function offerUpdate() {
    const band = byId('medOffer');
    const install = fnOf('Master', 'install');
    if (!band || !install || offerBusy) return;
    offerBusy = true;
    const say = (words) => { band.textContent = words; };
    say('Unpacking the list…');
    try {
      await install((p) => {
        if (!p || p.phase === 'reading') { say('Reading the list…'); return; }
        if (p.phase !== 'storing') return;
        const pct = p.total > 0 ? Math.round((p.done / p.total) * 100) : 0;
        band.innerHTML = `<span>${escHtml(groupIn(p.done))} of ${escHtml(groupIn(p.total))} medicines…</span>`
          + `<span class="ls-bar"><i style="width:${pct}%"></i></span>`;
      });
      offerBusy = false;
      const M = part.Master();
      // An install already running elsewhere answers at once without unpacking.
      if (M && typeof M.stale === 'function' && M.stale()) {
        band.innerHTML = '<span class="ls-fault">The list is already being unpacked — try again when it has finished.</span> '
          + '<button type="button" class="link" data-offer="hide">Hide</button>';
        return;
      }
      band.hidden = true;
      band.replaceChildren();
      tryCall('Billing', 'toast', 'The new medicine list is on this computer');
      fillPictures(medicines);
    } catch (e) {
      offerBusy = false;
      band.innerHTML = `<span class="ls-fault">${escHtml(textOf(e && e.message) || 'The list could not be unpacked.')}</span> `
        + '<button type="button" class="link" data-offer="hide">Hide</button>';
    }
  }

  // ---- Wiring, once at load

  // A row opens its medicine on a click that lands on none of its own controls, and on Enter.
  function opensRows(bodyId, drawn) {
    const body = byId(bodyId);
    if (!body) return;
    const rowOf = (e) => {
      const tr = e.target && e.target.closest ? e.target.closest('tr[data-i]') : null;
      return tr && body.contains(tr) ? tr : null;
    };
    body.addEventListener('click', (e) => {
      const tr = rowOf(e);
      if (!tr) return;
      const m = drawn()[Number(tr.dataset.i)];
      if (!m) return;
      if (e.target.closest('[data-edit]')) { editMedicine(m); return; }
      if (e.target.closest('button, input, select, textarea, a, label, ul, ol, [role="listbox"]')) return;
      editMedicine(m);
    });
    body.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.defaultPrevented || e.target.tagName !== 'TR') return;
      const m = drawn()[Number(e.target.dataset.i)];
      if (!m) return;
      e.preventDefault();
      editMedicine(m);
    });
  }

  function wireMedicineList() {
    const box = byId('medSearch');
    if (box) box.addEventListener('input', () => render());
    const add = byId('medNew');
    if (add) add.addEventListener('click', () => editMedicine());
    const again = byId('medRefresh');
    if (again) again.addEventListener('click', () => { refreshShelf().catch((e) => console.error(e)); });
    opensRows('medRows', () => medDrawn);
    opensRows('expRows', () => expDrawn);
    opensRows('lowRows', () => lowDrawn);
    const band = byId('medOffer');
    if (band) {
      band.addEventListener('click', (e) => {
        const b = e.target.closest ? e.target.closest('[data-offer]') : null;
        if (!b) return;
        if (b.dataset.offer === 'later') offerLater();
        else if (b.dataset.offer === 'update') offerUpdate();
        else if (b.dataset.offer === 'hide') { band.hidden = true; band.replaceChildren(); }
      });
    }
  }

  // ---- Keys and the input watcher ------------------------------------------

  function onEscape(e) {
    if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
    if (!shellShown()) return;
    const TP = part.TP();
    try { if (TP && typeof TP.mounted === 'function' && TP.mounted()) return; } catch { /* not mounted */ }
    if (document.querySelector('.modal-back, .wallmodal, .tb-back')) return;
    const el = document.activeElement;
    const typing = el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.getAttribute('contenteditable') === 'true');
    if (typing) {
      const emptyItemBox = ITEM_BOXES.includes(el.id) && !textOf(el.value).trim();
      if (!emptyItemBox) { e.preventDefault(); el.blur(); return; }
    }
    e.preventDefault();
    goBack();
  }

  // Ctrl+K: the medicine list with the caret in its search, its text selected.
  function searchTheShelf() {
    show('medicines');
    const box = byId('medSearch');
    if (!box || view !== 'medicines') return;
    box.focus();
    box.select();
  }

  // The web view's remembered values would sit over the program's own
  // suggestion lists and take the arrows and Enter.
  function quietInput(el) {
    if (!el.hasAttribute('autocomplete')) el.setAttribute('autocomplete', 'off');
    if (!el.hasAttribute('spellcheck')) el.setAttribute('spellcheck', 'false');
  }
  function watchInputs() {
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const n of c.addedNodes) {
          if (n.nodeType !== 1) continue;
          if (n.tagName === 'INPUT') quietInput(n);
          n.querySelectorAll && n.querySelectorAll('input').forEach(quietInput);
        }
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  }

  // ---- Start ---------------------------------------------------------------
  // Page-level names other scripts reach through the global object.
  Object.assign(globalThis, {
    show, openFrom, goBack, jumpKey, permOf, screenList, screenLabel,
    editBill, editMedicine, editPurchase, openCounter, signOut, nameTheShop, onSessionLost,
  });


  (() => {
    tryCall('Tag', 'start');
    SignIn.wire();
    byId('signOut').addEventListener('click', () => { signOut(); });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && shellShown()) tryCall('Companies', 'recheck');
    });
    byId('goHome').addEventListener('click', () => show('home'));
    tryCall('Nav', 'mount', byId('nav'), (route, opts) => openFrom(route, opts));

    const Reports = part.Reports();
    if (Reports && typeof Reports.onOpen === 'function') {
      Reports.onOpen({
        bill: (b) => tryCall('Sale', 'open', b),
        edit: editBill, medicine: editMedicine, editBuy: editPurchase,
        // A customer of the statement: their own page in the directory.
        party: (p) => { show('dir-cust'); tryCall('Directory', 'sheet', p); },
      });
    }
    tryCall('Sale', 'wire', {
      edit: editBill,
      changed: () => {
        forgetBills(); tryCall('Parties', 'forget'); tryCall('Doctors', 'forget');
        if (typeof render === 'function') { try { render(); } catch (e) { console.error(e); } }
        show('r-sale');
      },
    });
    const S = part.Settings();
    if (S && typeof S.onChange === 'function') {
      S.onChange((key) => {
        if ((key === 'expiryMonths' || key === 'showCost' || key === '*') && typeof render === 'function') {
          try { render(); } catch (e) { console.error(e); }
        }
        if (key === 'shopName' || key === 'shopLogo' || key === '*') {
          nameTheShop(settingsShopName());
          if (view === 'home' && shellShown()) show('home');
        }
      });
    }
    if (typeof wireMedicineList === 'function') wireMedicineList();

    document.addEventListener('keydown', onEscape);
    tryCall('Keys', 'start', {
      show: openFrom,
      up: () => {
        if (!shellShown()) return false;
        const TP = part.TP();
        try { return !(TP && typeof TP.mounted === 'function' && TP.mounted()); } catch { return true; }
      },
      viewNow: () => view,
      screens: screenList,
      labelOf: screenLabel,
      shelf: searchTheShelf,
      rail: () => tryCall('Nav', 'keys'),
    });
    watchInputs();
    document.querySelectorAll('input').forEach(quietInput);

    // The window's own bar before anything that can fail: it can always be moved and closed.
    tryCall('Chrome', 'draw');
    tryCall('Updates', 'watch');

    const user = API.tokens.access() ? API.user.get() : null;
    if (user) {
      openCounter(user, { restored: true }).catch((e) => console.error(e));
    } else {
      byId('phone').focus();
    }
    tryCall('Launch', 'ready');
  })();

})();
