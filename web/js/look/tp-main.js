// The keyboard look switched on and off with this computer's choice: the
// Gateway of Nurvo at the bottom of the stack, the menus under it, Go To, the
// menu across the top, the key sheet, the keys that work from anywhere, Quit,
// and a warm-up that keeps this computer's copy of the look's data fresh.
(() => {
  const { App, Modal, Menu, el, hk } = TP;
  const WARM_FIRST_MS = 1200;
  const WARM_EVERY_MS = 10 * 60 * 1000;
  const WARM_STEP_MS = 250;
  const NOT_OPEN = 'Not open to you — the owner decides what staff may open.';

  let ctx = null;
  let on = false;
  const warm = { first: null, every: null, running: false, run: 0, waiting: null, off: null };

  // ---- Small shared rules -------------------------------------------------
  const may = (perm) => !perm || typeof Perms === 'undefined' || !Perms.has || Perms.has(perm);
  const shopDetails = () => {
    try { return (typeof Settings !== 'undefined' && Settings.shop && Settings.shop()) || {}; } catch { return {}; }
  };
  const user = () => {
    try { return (typeof API !== 'undefined' && API.user && API.user.get()) || {}; } catch { return {}; }
  };
  const shopName = () => String(shopDetails().shopName || user().shopName || user().name || '').trim() || 'This pharmacy';

  function comingNext(name) {
    return Modal.alert(name + ' opens here in the next update of the keyboard accounting look.', 'Coming next');
  }
  // Opens through the object that builds the screen, or says it is coming.
  const via = (owner, member, name, ...args) => () => {
    const o = TP[owner];
    if (o && typeof o[member] === 'function') return o[member](...args);
    return comingNext(name);
  };
  const report = (member, name, ...args) => via('Reports', member, name || 'That report', ...args);
  const register = (type) => report('register', 'That report', type);
  const voucher = (type) => via('Vouchers', 'open', 'Voucher entry', type);

  // ---- Voucher keys ---------------------------------------------------------
  const VOUCHER_KEYS = [
    { key: 'F4', label: 'Contra', perm: 'payments', type: 'Contra' },
    { key: 'F5', label: 'Payment', perm: 'payments', type: 'Payment' },
    { key: 'F6', label: 'Receipt', perm: 'payments', type: 'Receipt' },
    { key: 'F7', label: 'Journal', perm: 'expenses', type: 'Journal' },
    { key: 'F8', label: 'Sales', perm: 'billing', type: 'Sales' },
    { key: 'F9', label: 'Purchase', perm: 'purchase', type: 'Purchase' },
    { key: 'Ctrl+F8', label: 'Credit Note', perm: 'returns', type: 'Credit Note' },
    { key: 'Ctrl+F9', label: 'Debit Note', perm: 'returns', type: 'Debit Note' },
    { key: 'F10', label: 'Other Vouchers', perm: 'quotations', type: 'Estimate' },
  ];
  const voucherButtons = () => VOUCHER_KEYS.map((v) => ({ key: v.key, label: v.label, disabled: !may(v.perm), fn: voucher(v.type) }));
  const company = (member, name) => () => {
    const f = TP.Main[member];
    return typeof f === 'function' ? f() : comingNext(name);
  };
  const features = via('Settings', 'features', 'Features (F11)');
  const configure = via('Settings', 'configure', 'Configure (F12)');
  const nurvoLook = () => { if (typeof Theme !== 'undefined') Theme.set('nurvo'); };

  const gatewayButtons = () => [
    { key: 'F2', label: 'Period', fn: company('changePeriod', 'Change Period') },
    { key: 'F3', label: 'Company', fn: company('selectCompany', 'Select Company') },
    { gap: true },
    ...voucherButtons(),
    { gap: true },
    { key: 'F11', label: 'Features', fn: features },
    { key: 'F12', label: 'Configure', fn: configure },
    { gap: true },
    { key: 'Ctrl+Alt+T', label: 'Nurvo look', fn: nurvoLook },
  ];

  // ---- The Gateway and its menus -----------------------------------------
  const line = (label, key, fn, perm) => ({ label, key, fn, disabled: !may(perm) });

  function companyPanel(host) {
    const shop = shopDetails();
    const today = TP.today();
    const last = el('td', { class: 'tp-r', text: '…' });
    const regs = [shop.gstin ? 'GSTIN ' + shop.gstin : '', shop.drugLicense ? 'D.L. ' + shop.drugLicense : ''].filter(Boolean);
    host.append(
      el('div', { class: 'tp-cap', text: 'CURRENT PERIOD' }), el('div', { class: 'tp-b', text: TP.Period.label() }),
      el('div', { class: 'tp-cap', text: 'CURRENT DATE' }), el('div', { class: 'tp-b', text: TP.dayName(today) + ', ' + TP.dlong(today) }),
      el('table', { class: 'tp-cotable' },
        el('tr', {}, el('th', { text: 'NAME OF COMPANY' }), el('th', { class: 'tp-r', text: 'DATE OF LAST ENTRY' })),
        el('tr', { class: 'tp-b' }, el('td', { text: shopName() }), last)),
      ...(regs.length ? [el('div', { class: 'tp-regs', text: regs.join('  ·  ') })] : []));
    // The cell fills whenever the answer comes; a redrawn Gateway has a cell of its own.
    lastEntry().then((day) => { last.textContent = day ? TP.dfmt(day) : 'No bills yet'; }, () => { last.textContent = '—'; });
  }

  // The day of the newest bill: the list answers the latest bill first.
  async function lastEntry() {
    const a = await API.request('/invoices?limit=1&page=1');
    const b = ((a && (a.invoices || a.data)) || [])[0];
    return b ? TP.dayOf(b.date || b.createdAt) || '' : '';
  }

  function gateway() {
    return Menu({
      title: 'Gateway of Nurvo', heading: 'Gateway of Nurvo', cls: 'tp-gateway',
      buttons: gatewayButtons, left: companyPanel, onQuit: quit,
      sections: () => [
        { head: 'MASTERS', items: [line('Create', 'C', via('Masters', 'createList', 'Master creation')),
          line('Alter', 'A', via('Masters', 'alterList', 'Master alteration')),
          line('Chart of Accounts', 'H', via('Masters', 'chartList', 'Chart of Accounts'))] },
        { head: 'TRANSACTIONS', items: [line('Vouchers', 'V', voucher()),
          line('Day Book', 'K', report('dayBook', 'Day Book'), 'reports'),
          line('Sales Register (bills)', 'L', register('Sales'), 'invoices')] },
        { head: 'UTILITIES', items: [line('Banking', 'N', () => subMenu('Banking'), 'payments')] },
        { head: 'REPORTS', items: [line('Balance Sheet', 'B', report('balanceSheet', 'Balance Sheet'), 'reports'),
          line('Profit & Loss A/c', 'P', report('profitLoss', 'Profit & Loss A/c'), 'reports'),
          line('Stock Summary', 'S', report('stockSummary', 'Stock Summary'), 'items'),
          line('Expiry Statement', 'E', report('expiry', 'Expiry Statement'), 'items'),
          line('Ratio Analysis', 'R', report('ratios', 'Ratio Analysis'), 'reports')] },
        { items: [line('Display More Reports', 'D', () => subMenu('Display More Reports'), 'reports')] },
      ],
    });
  }

  const MENUS = {
    Banking: () => [
      { head: 'CASH & BANK', items: [line('Cash / Bank Book(s)', 'C', report('cashBankBooks')),
        line('Contra — move money between accounts', 'O', voucher('Contra'))] },
      { head: 'ACCOUNTS', items: [line('Create a Bank / Cash account', 'A', via('Masters', 'ledgerForm', 'Ledger creation', null, { group: 'Bank Accounts' }))] },
    ],
    'Display More Reports': () => [
      { head: 'ACCOUNTING', items: [line('Trial Balance', 'T', report('trialBalance', 'Trial Balance')),
        line('Day Book', 'D', report('dayBook', 'Day Book')),
        line('Account Books', 'A', () => subMenu('Account Books')),
        line('Statements of Accounts', 'S', () => subMenu('Statements of Accounts'))] },
      { head: 'INVENTORY', items: [line('Stock Summary', 'K', report('stockSummary', 'Stock Summary'), 'items'),
        line('Inventory Books', 'I', () => subMenu('Inventory Books'), 'items'),
        line('Expiry Statement', 'E', report('expiry', 'Expiry Statement'), 'items'),
        line('Reorder Status (low stock)', 'O', report('reorder'), 'items')] },
      { head: 'STATUTORY', items: [line('GST Reports', 'G', () => subMenu('GST Reports')),
        line('Prescription Register (H1 / X)', 'H', report('rxRegister'), 'invoices')] },
      { head: 'EXCEPTION REPORTS', items: [line('Negative Stock', 'N', report('negativeStock'), 'items'),
        line('Negative Ledgers', 'L', report('negativeLedgers'))] },
    ],
    'Account Books': () => [{ items: [line('Cash / Bank Book(s)', 'C', report('cashBankBooks')),
      line('Ledger', 'L', report('chooseLedger')), line('Group Summary', 'G', report('chooseGroup')),
      line('Sales Register', 'S', register('Sales')), line('Purchase Register', 'P', register('Purchase')),
      line('Journal Register', 'J', register('Journal')), line('Debit Note Register', 'E', register('Debit Note')),
      line('Credit Note Register', 'N', register('Credit Note')), line('Receipt Register', 'R', register('Receipt')),
      line('Payment Register', 'Y', register('Payment')), line('Contra Register', 'O', register('Contra'))] }],
    'Statements of Accounts': () => [{ items: [line('Outstandings — Receivables', 'R', report('outstanding', null, 'debtors')),
      line('Outstandings — Payables', 'P', report('outstanding', null, 'creditors')),
      line('Party Ledger', 'L', report('chooseParty'))] }],
    'Inventory Books': () => [{ items: [line('Stock Item', 'I', report('chooseItem')),
      line('Stock Group Summary', 'G', report('chooseStockGroup')),
      line('Batch-wise Stock', 'B', report('stockSummary', 'Stock Summary', { batches: true })),
      line('Expiry Statement', 'E', report('expiry', 'Expiry Statement'))] }],
    'GST Reports': () => [{ items: [line('GSTR-1', '1', report('gstr1')), line('GSTR-3B', '3', report('gstr3b')),
      line('Sales Register', 'S', register('Sales')), line('Purchase Register', 'P', register('Purchase'))] }],
  };

  function subMenu(title, sections = MENUS[title], more = {}) {
    return App.push(Menu({ ...more, title, heading: 'Gateway of Nurvo', sub: title, buttons: gatewayButtons, sections }));
  }

  // ---- Go To --------------------------------------------------------------
  const GOTO = [
    ['Masters', [['Create Master', via('Masters', 'createList', 'Master creation')],
      ['Alter Master', via('Masters', 'alterList', 'Master alteration')],
      ['Chart of Accounts', via('Masters', 'chartList', 'Chart of Accounts')]]],
    ['Vouchers', [['Sales Voucher', voucher('Sales')], ['Purchase Voucher', voucher('Purchase')],
      ['Receipt Voucher', voucher('Receipt')], ['Payment Voucher', voucher('Payment')], ['Contra Voucher', voucher('Contra')],
      ['Journal Voucher', voucher('Journal')], ['Credit Note (Sales Return)', voucher('Credit Note')],
      ['Debit Note (Purchase Return)', voucher('Debit Note')], ['Estimate / Quotation', voucher('Estimate')]]],
    ['Reports', [['Day Book', report('dayBook', 'Day Book')], ['Balance Sheet', report('balanceSheet', 'Balance Sheet')],
      ['Profit & Loss A/c', report('profitLoss', 'Profit & Loss A/c')], ['Trial Balance', report('trialBalance', 'Trial Balance')],
      ['Stock Summary', report('stockSummary', 'Stock Summary')], ['Expiry Statement', report('expiry', 'Expiry Statement')],
      ['Batch-wise Stock', report('stockSummary', 'Stock Summary', { batches: true })],
      ['Ratio Analysis', report('ratios', 'Ratio Analysis')], ['Cash / Bank Books', report('cashBankBooks')],
      ['Ledger Vouchers', report('chooseLedger')], ['Group Summary', report('chooseGroup')],
      ['Outstanding Receivables', report('outstanding', null, 'debtors')],
      ['Outstanding Payables', report('outstanding', null, 'creditors')],
      ['Sales Register', register('Sales')], ['Purchase Register', register('Purchase')],
      ['Stock Item Vouchers', report('chooseItem')], ['Reorder Status', report('reorder')],
      ['Prescription Register (H1 / X)', report('rxRegister')], ['GSTR-1', report('gstr1')], ['GSTR-3B', report('gstr3b')]]],
    ['Company', [['Alter Company', company('companyForm', 'Company Alteration')],
      ['Select Company', company('selectCompany', 'Select Company')],
      ['Create Company', company('createCompany', 'Company Creation')],
      ['Features (F11)', features], ['Configure (F12)', configure],
      ['Change Period', company('changePeriod', 'Change Period')], ['The Nurvo look', nurvoLook]]],
  ];

  async function goTo() {
    const rows = GOTO.flatMap(([group, list]) => list.map(([name, run]) => ({ id: group + '|' + name, label: name, sub: group, run })));
    const chosen = await Modal.pick('Go To', rows, { listTitle: 'List of Reports and Screens' });
    if (chosen && chosen.run) chosen.run();
  }

  // ---- The key sheet --------------------------------------------------------
  const SHEET = [
    ['MOVING ABOUT'], ['Enter', 'Open / next box / drill down'], ['Esc  or  Ctrl+Q', 'Back — quit the screen'],
    ['↑ ↓  PgUp PgDn  Home End', 'Move in menus, lists and reports'], ['← →', 'Across the two sides of Balance Sheet / P&L'],
    ['Backspace (at the start of a box)', 'Back one box'], ['Underlined letter', 'Open that line of a menu'],
    ['Alt+G', 'Go To — any report or screen by name'],
    ['MASTERS'], ['C / A / H (Gateway)', 'Create / Alter / Chart of Accounts'],
    ['Alt+C (in a list)', 'Create a ledger or a medicine without leaving the voucher'],
    ['VOUCHERS'], ['V (Gateway)', 'Voucher entry'], ['F4 F5 F6 F7', 'Contra, Payment, Receipt, Journal'],
    ['F8 F9', 'Sales, Purchase'], ['Ctrl+F8  Ctrl+F9', 'Credit Note, Debit Note'], ['F10', 'Other vouchers — estimate'],
    ['F2', 'Voucher date / report period'], ['Ctrl+A', 'Accept — save'], ['Alt+D', 'Delete a voucher or master'],
    ['Alt+R', 'Remove the line you are on'], ['Alt+P', 'Print'],
    ['REPORTS'], ['Alt+F1', 'Detailed / condensed'], ['Alt+E', 'Export (Excel)'],
    ['COMPANY'], ['F3  /  Alt+K', 'The company / company menu'], ['F11  /  F12', 'Features / Configure'],
    ['Ctrl+Alt+T', 'The Nurvo look'],
  ];
  function help() {
    return Modal.settle((m, finish) => {
      m.cls = 'tp-mhelp';
      m.mount = (box) => box.append(el('div', { class: 'tp-stitle', text: 'Keyboard Shortcuts' }),
        el('table', {}, ...SHEET.map(([k, v]) => (v === undefined
          ? el('tr', { class: 'tp-sect' }, el('td', { colspan: '2', text: k }))
          : el('tr', {}, el('td', { class: 'tp-hkey', text: k }), el('td', { text: v }))))),
        el('div', { class: 'tp-shint', text: 'Esc or Enter to close' }));
      m.focus = () => m.box.focus();
      m.key = (e, k) => {
        e.preventDefault();
        e.stopPropagation();
        if (k === 'Esc' || k === 'Enter' || k === 'F1') finish();
      };
    });
  }

  // ---- The menu across the top and its drop-downs -------------------------
  let drop = null;
  const closeDrop = () => {
    if (!drop) return;
    drop.node.remove();
    document.removeEventListener('mousedown', drop.outside, true);
    drop = null;
  };
  function refreshData() {
    TP.Data.forget('items', 'customers', 'cards', 'accounts', 'chart');
    App.refresh();
    App.msg('Read again');
  }
  const DROPS = {
    Company: () => [['Select Company', 'F3', company('selectCompany', 'Select Company')],
      ['Create Company', '', company('createCompany', 'Company Creation')],
      ['Alter Company', '', company('companyForm', 'Company Alteration')], null,
      ['Change Period', 'F2', company('changePeriod', 'Change Period')], ['Features', 'F11', features],
      ['Configure', 'F12', configure], null, ['Switch to the Nurvo look', 'Ctrl+Alt+T', nurvoLook]],
    Data: () => [['Refresh data from the server', '', refreshData],
      ...(typeof Outbox !== 'undefined' && Outbox.box ? [['Saved on this computer, not yet sent', '', () => Outbox.box()]] : [])],
    Import: () => [['Medicines, purchases, parties (Excel / CSV)', '', () => nurvoScreen('import', 'Importing from Excel')]],
  };
  function openDrop(name, entry) {
    closeDrop();
    const lines = DROPS[name]();
    const buttons = [];
    const node = el('div', { class: 'tp-drop', role: 'menu' }, el('div', { class: 'tp-dtitle', text: name }),
      ...lines.map((l) => {
        if (!l) return el('div', { class: 'tp-drule' });
        const b = el('button', { type: 'button', class: 'tp-dline', onclick: () => { closeDrop(); l[2](); } },
          el('span', { text: l[0] }), l[1] ? el('span', { class: 'tp-dkey', text: l[1] }) : null);
        buttons.push(b);
        return b;
      }));
    const r = entry ? entry.getBoundingClientRect() : { left: 4, bottom: 28 };
    Object.assign(node.style, { position: 'fixed', top: r.bottom + 'px',
      left: Math.max(4, Math.min(r.left, innerWidth - 300)) + 'px' });
    let at = 0;
    const mark = () => buttons.forEach((b, i) => b.classList.toggle('tp-sel', i === at));
    node.addEventListener('keydown', (e) => {
      const move = { ArrowDown: 1, ArrowUp: -1 }[e.key];
      if (move) at = (at + move + buttons.length) % buttons.length;
      else if (e.key === 'Enter') buttons[at].click();
      else if (e.key === 'Escape') closeDrop();
      else return;
      e.preventDefault();
      e.stopPropagation();
      if (move && buttons[at]) { mark(); buttons[at].focus(); }
    });
    const outside = (e) => {
      if (node.contains(e.target) || (e.target.closest && e.target.closest('#tpMenu'))) return;
      closeDrop();
    };
    document.body.append(node);
    drop = { node, outside };
    setTimeout(() => { if (drop && drop.node === node) document.addEventListener('mousedown', outside, true); }, 0);
    mark();
    if (buttons[0]) buttons[0].focus();
  }

  function nothing(what) { App.msg('Nothing to ' + what + ' on this screen', 'err'); }
  const BAR = [
    ['Alt+K', 'K', 'Company', (entry) => openDrop('Company', entry)],
    ['Alt+Y', 'Y', 'Data', (entry) => openDrop('Data', entry)],
    ['Alt+G', 'G', 'Go To', () => goTo()],
    ['Alt+O', 'O', 'Import', (entry) => openDrop('Import', entry)],
    ['Alt+E', 'E', 'Export', () => { const t = App.top(); if (t && t.exportCsv) t.exportCsv(); else nothing('export'); }],
    ['Alt+P', 'P', 'Print', () => { const t = App.top(); if (t && t.print) t.print(); else nothing('print'); }],
    ['F1', 'F1', 'Help', () => help()],
  ];
  const barEntry = (key) => document.querySelector(`#tpMenu [data-tp-key="${key}"]`);

  function drawBar() {
    const bar = document.getElementById('titlebar');
    if (!bar || document.getElementById('tpMenu')) return;
    const menu = el('div', { id: 'tpMenu', class: 'tp-menubar' }, ...BAR.map(([key, letter, name, run]) => {
      const b = el('button', {
        type: 'button', tabindex: '-1', 'data-tp-key': key, html: hk(letter + ':' + name, letter),
        onmousedown: (e) => e.preventDefault(), onclick: () => run(b),
      });
      return b;
    }));
    const dragArea = bar.querySelector('.tb-drag');
    if (dragArea) {
      dragArea.after(menu);
      dragArea.prepend(el('span', { id: 'tpBrand', class: 'tp-brand', 'data-drag-region': '' },
        el('b', {}, el('i', { text: 'Nurvo' })), ' ', el('small', { text: 'PHARMACY' })));
    } else bar.prepend(menu);
  }
  function removeBar() {
    closeDrop();
    for (const id of ['tpMenu', 'tpBrand']) { const n = document.getElementById(id); if (n) n.remove(); }
  }

  // ---- Ordinary screens, keys from anywhere, Quit -------------------------
  async function nurvoScreen(view, words) {
    const yes = await Modal.confirm(words + ' is in the Nurvo look — open it there?',
      { detail: 'Ctrl+Alt+T brings you back to the keyboard accounting look.' });
    if (!yes) return;
    nurvoLook();
    setTimeout(() => { if (ctx && ctx.show) ctx.show(view); }, 0);
  }

  function global(e, k, top) {
    const bar = BAR.find((b) => b[0] === k);
    if (bar) { bar[3](barEntry(k)); return true; }
    const fixed = { F2: company('changePeriod', 'Change Period'), F3: company('selectCompany', 'Select Company'), F11: features, F12: configure }[k];
    if (fixed) { fixed(); return true; }
    const v = VOUCHER_KEYS.find((x) => x.key === k);
    if (v && !(top && top.inVoucher)) {
      if (!may(v.perm)) App.msg(NOT_OPEN, 'err');
      else voucher(v.type)();
      return true;
    }
    return false;
  }

  async function quit() {
    const yes = await Modal.confirm('Quit?', { detail: 'Sign out of Nurvo on this computer.' });
    if (yes && ctx && ctx.signOut) ctx.signOut();
  }

  // ---- Warm-up ------------------------------------------------------------
  const pause = (ms) => new Promise((ok) => { setTimeout(ok, ms); });
  function warmSteps() {
    const D = TP.Data;
    const steps = [() => D.items(), () => D.customers(), () => D.vendors(), () => D.accounts(), () => D.chart()];
    if (may('reports')) {
      const p = TP.Period.get();
      steps.push(() => D.trialBalance(p), () => D.pnl(p), () => D.ageing(p.to), () => D.vouchers({ from: TP.today(), to: TP.today() }));
    }
    return steps;
  }
  async function warmUp() {
    if (warm.running || !on || (typeof navigator !== 'undefined' && navigator.onLine === false)) return;
    if (document.hidden) {
      if (warm.waiting) return;
      const seen = () => { if (!document.hidden) { stopWaiting(); warmUp(); } };
      document.addEventListener('visibilitychange', seen);
      warm.waiting = seen;
      return;
    }
    const run = ++warm.run;
    warm.running = true;
    try {
      const steps = warmSteps();
      for (let i = 0; i < steps.length; i++) {
        if (i) await pause(WARM_STEP_MS);
        if (run !== warm.run || !on) return;
        try { await steps[i](); } catch { /* the next step still runs */ }
      }
    } finally {
      if (run === warm.run) warm.running = false;
    }
  }
  function stopWaiting() {
    if (warm.waiting) document.removeEventListener('visibilitychange', warm.waiting);
    warm.waiting = null;
  }

  // ---- Switching on and off -----------------------------------------------
  const chosen = () => typeof Theme !== 'undefined' && Theme.is('tally');
  const signedIn = () => { const s = document.getElementById('shell'); return !!s && !s.hidden; };

  function mount() {
    if (on || !chosen()) return on;
    for (const v of document.querySelectorAll('#main > .view')) v.hidden = true;
    const slot = document.getElementById('tbslot');
    if (slot) slot.textContent = '';
    if (!TP.mount()) return false;
    on = true;
    App.globals = gatewayButtons;
    App.global = global;
    App.companyName = shopName;
    drawBar();
    App.reset(gateway());
    if (!warm.off) warm.off = TP.Data.onFresh(() => TP.Pick.refreshActive());
    warm.first = setTimeout(warmUp, WARM_FIRST_MS);
    warm.every = setInterval(warmUp, WARM_EVERY_MS);
    return true;
  }

  function unmount() {
    clearTimeout(warm.first);
    clearInterval(warm.every);
    warm.first = warm.every = null;
    warm.run += 1;
    warm.running = false;
    stopWaiting();
    if (warm.off) { warm.off(); warm.off = null; }
    removeBar();
    on = false;
    TP.unmount();
  }

  function boot(context) {
    ctx = context || {};
    return chosen() ? mount() : false;
  }

  function shelfMoved() {
    TP.Data.forget('items');
    if (ctx && ctx.reload) Promise.resolve().then(ctx.reload).catch(() => {});
  }

  if (typeof Theme !== 'undefined' && Theme.onChange) {
    Theme.onChange(() => {
      if (!ctx || !signedIn()) return;
      if (chosen()) mount();
      else { unmount(); if (ctx.show) ctx.show('home'); }
    });
  }

  TP.Main = Object.assign(TP.Main || {}, {
    boot, mount, unmount, shelfMoved, gateway, subMenu, goTo, help, gatewayButtons, voucherButtons, VOUCHER_KEYS,
    nurvoScreen, comingNext, may, shopName, shopDetails,
  });
})();
