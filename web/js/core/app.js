// The page script. It and its parts load last: app-start.js wires the shell,
// opens the counter from a kept sign-in or puts the caret on the sign-in panel,
// and hands over to the launch; app-shelf.js draws the shelf's screens. The
// router's `show`, `openFrom` and `jumpKey`, and `onSessionLost`, are
// page-level names other scripts reach through the global object.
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
    AccountantsBooks: () => (typeof AccountantsBooks !== 'undefined' ? AccountantsBooks : null),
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
    InvoiceStudio: () => (typeof InvoiceStudio !== 'undefined' ? InvoiceStudio : null),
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
  let shows = 0;          // changes of screen, so the start knows whether the chemist moved meanwhile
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
  function freshCatalogue() { return typeof _in.loadMedicines === 'function' ? _in.loadMedicines({ fresh: true }) : undefined; }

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
        if (typeof _in.render === 'function') { try { _in.render(); } catch (e) { console.error(e); } }
        return;
      case 'medicine':
        if (!fnOf('Medicine', 'open')) drawPlaceholder(pane, route);
        return;
      case 'purchase':
        return drawWith(pane, route, 'Purchase', 'draw', pane, medicines,
          { onSaved: (list) => { if (typeof _in.afterPurchase === 'function') _in.afterPurchase(list); } });
      case 'order': return drawWith(pane, route, 'Order', 'draw', pane, medicines);
      case 'import': return drawWith(pane, route, 'Bulk', 'drawImport', pane);
      case 'expiry':
        if (typeof _in.renderExpiry === 'function') { try { _in.renderExpiry(); } catch (e) { console.error(e); } } else drawPlaceholder(pane, route);
        return;
      case 'lowstock':
        if (typeof _in.renderLowStock === 'function') { try { _in.renderLowStock(); } catch (e) { console.error(e); } } else drawPlaceholder(pane, route);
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
      case 'store':
        return drawWith(pane, route, 'StoreScreen', 'draw', pane, medicines,
          { onShelf: (list) => { if (typeof _in.afterPurchase === 'function') _in.afterPurchase(list); } });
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
    const B = part.AccountantsBooks();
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
    if (route !== view) shows++;   // a screen drawn again where it stands is no move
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
    const saved = (m) => { if (typeof _in.afterSaved === 'function') _in.afterSaved(m); };
    tryCall('Medicine', 'open', product || null, saved, back);
  }

  function mountCounter() {
    tryCall('Billing', 'mount', paneOf('billing'), medicinesNow,
      { onStocked: (m) => { if (typeof _in.afterSaved === 'function') _in.afterSaved(m); } });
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
    const firstShow = shows;
    // The medicine form reads the shelf as it stands: open-able (Alt+N) while the start reads.
    tryCall('Medicine', 'mount', paneOf('medicine'), medicinesNow);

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
      tryCall('Companies', 'watch');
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

    if (typeof _in.loadMedicines === 'function') {
      try { await _in.loadMedicines(); } catch (e) { console.error(e); }
    }
    mountCounter();
    // The unpacked national list is read into memory while the counter is
    // idle, so the first search does not wait for it; the bill studio is laid
    // out once, so the first bill's does not wait either.
    const idle = typeof requestIdleCallback === 'function' ? (f) => requestIdleCallback(f, { timeout: 3000 }) : (f) => setTimeout(f, 1000);
    idle(() => { Promise.resolve().then(() => tryCall('Master', 'warm')).catch(() => {}); });
    idle(() => tryCall('InvoiceStudio', 'warm'));
    tryCall('Outbox', 'watch');
    // A screen the chemist opened while the start was reading stays open.
    const moved = shows !== firstShow;
    if (view === 'home') show('home');
    tryCall('WebNav', 'start', {
      show, view, moved, known: (r) => routes().includes(r),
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
    const CO = part.Companies();
    const onCounter = CO && typeof CO.counterQuestion === 'function'
      ? CO.counterQuestion({ one: 'goes with the sign-out. Sign out anyway?', many: 'go with the sign-out. Sign out anyway?' }) : null;
    if (onCounter && !(await question(onCounter.title, onCounter.body))) return false;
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
    for (const draw of [_in.render, _in.renderExpiry, _in.renderLowStock]) {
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

    // The card's own checks, each with the sentence it says and the box it sends the caret to.
    const suValue = (id) => byId(id).value;
    const SIGNUP_CHECKS = [
      ['suShop', 'The shop needs a name — it goes on every bill.', () => !!suValue('suShop').trim()],
      ['suName', 'Your own name, for the account.', () => !!suValue('suName').trim()],
      ['suPhone', NOT_MOBILE, () => isMobile(peel(suValue('suPhone')))],
      ['suPass', 'Use at least six characters for the password.', () => suValue('suPass').length >= 6],
      ['suPass2', 'The two passwords are not the same.', () => suValue('suPass') === suValue('suPass2')],
    ];
    let signupRefused = null;   // the check whose sentence is on the card
    // A sentence of the card's own goes as soon as what it asked for is so.
    function recheckSignup() {
      if (!signupRefused || !signupRefused[2]()) return;
      if (byId('signupError').textContent === signupRefused[1]) say('signupError', '');
      signupRefused = null;
    }

    async function createShop(e) {
      e.preventDefault();
      const v = suValue;
      const phone = peel(v('suPhone'));
      const failed = SIGNUP_CHECKS.find((c) => !c[2]());
      signupRefused = failed || null;
      if (failed) { say('signupError', failed[1]); caret(failed[0]); return undefined; }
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
      byId('signupForm').addEventListener('input', recheckSignup);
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

  let medDrawn = [];          // the medicine behind each drawn row, by its data-i
  let expDrawn = [];
  let lowDrawn = [];
  // Internal: what the page script's parts share with it; not for other scripts.
  // It rides on Launch, loaded just before, so the page gains no global name.
  const _in = {
    ITEM_BOXES, SignIn, byId, editBill, editMedicine, editPurchase, escHtml, fnOf, forgetBills,
    goBack, jumpKey, medicinesNow, mountCounter, nameTheShop, onSessionLost, openCounter, openFrom,
    paneOf, part, permOf, screenLabel, screenList, settingsShopName, shellShown, show, signOut,
    textOf, tryCall,
    get expDrawn() { return expDrawn; }, set expDrawn(v) { expDrawn = v; },
    get lowDrawn() { return lowDrawn; }, set lowDrawn(v) { lowDrawn = v; },
    get medDrawn() { return medDrawn; }, set medDrawn(v) { medDrawn = v; },
    get medicines() { return medicines; }, set medicines(v) { medicines = v; },
    get view() { return view; }, set view(v) { view = v; },
  };
  Launch._app = _in;
})();
