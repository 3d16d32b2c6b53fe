// The billing counter's object. It also carries the one dialog shell, the
// yes/no question and the short notice that every screen uses, so every
// dialog answers the keyboard the same way: Esc closes it, Enter walks its
// boxes, Tab stays inside, and the caret goes back where it was.
const Billing = (() => {
  const NOTICE_MS = 2600;
  const BAD_NOTICE_MS = 5000;
  const ACTION_NOTICE_MS = 9000;

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const walk = () => (typeof Walk !== 'undefined' ? Walk : null);

  // Dialogs open now, oldest first: Esc answers only the newest, so a question
  // asked over a half-filled dialog never takes that dialog down with it.
  const open = [];
  const escTaken = new WeakSet();

  function modal(html, after, onClose) {
    const before = document.activeElement;
    const back = document.createElement('div');
    back.className = 'modal-back';
    const box = document.createElement('div');
    box.className = 'modal';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.innerHTML = html == null ? '' : String(html);
    const closer = document.createElement('button');
    closer.type = 'button';
    closer.className = 'modal-close';
    closer.setAttribute('data-close', '');
    closer.textContent = 'Close';
    box.appendChild(closer);
    back.appendChild(box);
    document.body.appendChild(back);
    open.push(back);

    let closed = false;
    const onEsc = (e) => {
      if (e.key !== 'Escape' || e.isComposing || escTaken.has(e)) return;
      if (open[open.length - 1] !== back) return;
      escTaken.add(e);
      e.preventDefault();   // the page's own Esc must not also go back a screen
      close();
    };
    function close() {
      if (closed) return;
      closed = true;
      back.remove();
      document.removeEventListener('keydown', onEsc);
      const at = open.indexOf(back);
      if (at >= 0) open.splice(at, 1);
      try {
        if (before && before !== document.body && before.isConnected && typeof before.focus === 'function') before.focus();
      } catch { /* the caret simply stays where it is */ }
      if (typeof onClose === 'function') onClose();
    }

    closer.addEventListener('click', () => close());
    back.addEventListener('click', (e) => { if (e.target === back) close(); });
    document.addEventListener('keydown', onEsc);

    try {
      if (typeof after === 'function') after(back, close);
    } finally {
      // After the caller, so a caller that wired its own Enter or focus is left as it is.
      const W = walk();
      if (W && !closed) {
        W.on(back, { onEnd: () => { const b = actionOf(box); if (b) b.click(); } });
        W.trap(back);
        setTimeout(() => {
          if (closed || box.contains(document.activeElement)) return;
          const first = W.firstStop(back);
          if (!first) return;
          first.focus();
          if (typeof first.select === 'function') { try { first.select(); } catch { /* not a text box */ } }
        }, 0);
      }
    }
    return close;
  }

  // Asked one after another, not in page order: a main button higher up must
  // not win over the dialog's real yes button.
  const actionOf = (box) => box.querySelector('[data-yes]')
    || box.querySelector('.modal-actions .primary')
    || box.querySelector('.primary');

  // `yes` words the yes button when "Yes" would not say what happens.
  function confirmBox(title, body, yes) {
    return new Promise((resolve) => {
      let settled = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const html = `<h3>${esc(title)}</h3>`
        + `<div class="sub">${body == null ? '' : body}</div>`
        + '<div class="modal-actions">'
        + '<button type="button" class="ghost" data-no>No <kbd>Esc</kbd></button>'
        + `<button type="button" class="primary" data-yes>${esc(yes || 'Yes')} <kbd>Enter</kbd></button>`
        + '</div>';
      modal(html, (back, close) => {
        const yes = back.querySelector('[data-yes]');
        const no = back.querySelector('[data-no]');
        yes.addEventListener('click', () => { answer(true); close(); });
        no.addEventListener('click', () => { answer(false); close(); });
        back.addEventListener('keydown', (e) => {
          if (e.defaultPrevented || e.isComposing) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            (document.activeElement === no ? no : yes).click();
          } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
            e.preventDefault();
            (document.activeElement === yes ? no : yes).focus();
          }
        });
        setTimeout(() => { if (back.isConnected) yes.focus(); }, 0);
      }, () => answer(false));
    });
  }

  function toast(msg, bad, opts) {
    const o = opts || {};
    const el = document.createElement('div');
    el.className = bad ? 'toast bad' : 'toast';
    el.setAttribute('role', 'status');
    const words = document.createElement('span');
    words.textContent = msg == null ? '' : String(msg);
    el.appendChild(words);
    if (o.action) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'toast-act';
      b.textContent = String(o.action);
      b.addEventListener('click', () => {
        try { if (typeof o.onAction === 'function') o.onAction(); } finally { el.remove(); }
      });
      el.appendChild(b);
    }
    document.body.appendChild(el);
    setTimeout(() => el.remove(), o.action ? ACTION_NOTICE_MS : bad ? BAD_NOTICE_MS : NOTICE_MS);
    return el;
  }

  // ======================================================================
  // The counter: the bill in front drawn in one of five skins, with every key
  // pressed at the counter. The skins only lay out what `Bill` and `Money`
  // work out; the same builders and element ids serve all five.
  // ======================================================================

  const SKINS = Object.freeze([
    { key: 'Ctrl+1', id: 'pharmacy', name: 'Counter' },
    { key: 'Ctrl+2', id: 'classic', name: 'Classic' },
    { key: 'Ctrl+3', id: 'voucher', name: 'Voucher' },
    { key: 'Ctrl+4', id: 'retro', name: 'Retro' },
    { key: 'Ctrl+5', id: 'ledger', name: 'Ledger' },
  ]);
  const KEYS = Object.freeze([
    ['F1', 'Keys', 'help'], ['F2', 'Patient', 'party'], ['F3', 'Trade', 'trade'], ['F4', 'Item', 'item'],
    ['F5', 'Payment', 'pay'], ['F6', 'Discount', 'disc'], ['F7', 'Return', 'turn'], ['F8', 'Received', 'recv'],
    ['Alt+A', 'Back-date', 'billdate'], ['Alt+L', 'Cut unit', ''], ['F9', 'Save', 'save'],
    ['Ctrl+P', 'New patient', 'newparty'], ['Alt+Z', 'Disc ₹/%', 'dtype'], ['Alt+W', 'No GST', 'nogst'],
    ['Alt+V', 'GST Extra', 'gstextra'], ['Alt+J', 'Advance', 'advance'], ['Alt+C', 'Charge', 'charge'],
    ['Alt+K', "Dr's %", 'dccomm'], ['Esc', 'Back', 'back'], ['Ctrl+Del', 'Delete row', 'del'],
    ['Ctrl+N', 'New', 'new'], ['Ctrl+Shift+N', 'Another bill', 'newtab'],
  ].map(([key, word, action]) => Object.freeze({ key, word, action })));
  const FKEY = Object.freeze({ F1: 'help', F2: 'party', F3: 'trade', F4: 'item', F5: 'pay', F6: 'disc', F7: 'turn', F8: 'recv', F9: 'save' });
  const ALT_KEY = Object.freeze({ a: 'billdate', z: 'dtype', w: 'nogst', v: 'gstextra', j: 'advance', c: 'charge', k: 'dccomm' });
  const PAY_WAYS = ['cash', 'upi', 'card', 'credit', 'split'];
  const GST_SLABS = [5, 18, 28];
  const GST_MODES = [
    { id: '', word: 'With GST', title: 'Each medicine its own way — an MRP has the tax inside it' },
    { id: 'extra', word: 'GST Extra', title: 'GST added on top of every rate on this bill (Alt+V)' },
    { id: 'none', word: 'Without GST', title: 'No tax on this bill — it prints as a BILL OF SUPPLY (Alt+W)' },
  ];
  const RULED = 12;
  const MATCHES_MAX = 12;
  const NATIONAL_ROWS = 6;
  const NATIONAL_PAUSE_MS = 200;
  const MIN_LOOKUP = 3;
  const SCAN_GAP = 50;
  const SCAN_MIN = 6;
  const SCAN_KEPT_MS = 300;
  const SCAN_SPLIT = 300;          // a scanner that stalls picks up again within this
  const LINK_MATCHES = 8;
  const QTY_RE = /^(.*?)\s*[*xX]\s*(\d+(?:\.\d+)?)$/;
  const BUSY_WORDS = 'This bill is being saved — a moment';

  // Later parts of the counter plug in as page objects of their own; each is
  // asked for when used, and a missing one is a step skipped.
  // (Scripts' own names are global bindings, not properties of the window.)
  const NEIGHBOURS = {
    Keys: () => (typeof Keys !== 'undefined' ? Keys : null),
    SaltUI: () => (typeof SaltUI !== 'undefined' ? SaltUI : null),
    MedInfo: () => (typeof MedInfo !== 'undefined' ? MedInfo : null),
    DrugSchedule: () => (typeof DrugSchedule !== 'undefined' ? DrugSchedule : null),
    SupplierHistory: () => (typeof SupplierHistory !== 'undefined' ? SupplierHistory : null),
    PartyHistory: () => (typeof PartyHistory !== 'undefined' ? PartyHistory : null),
    Regulars: () => (typeof Regulars !== 'undefined' ? Regulars : null),
    Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
    Master: () => (typeof Master !== 'undefined' ? Master : null),
    Standing: () => (typeof Standing !== 'undefined' ? Standing : null),
    Quick: () => (typeof Quick !== 'undefined' ? Quick : null),
    Parties: () => (typeof Parties !== 'undefined' ? Parties : null),
    Doctors: () => (typeof Doctors !== 'undefined' ? Doctors : null),
    DocComm: () => (typeof DocComm !== 'undefined' ? DocComm : null),
    PayInto: () => (typeof PayInto !== 'undefined' ? PayInto : null),
    Suppliers: () => (typeof Suppliers !== 'undefined' ? Suppliers : null),
    Dues: () => (typeof Dues !== 'undefined' ? Dues : null),
    Receipt: () => (typeof Receipt !== 'undefined' ? Receipt : null),
    WaWeb: () => (typeof WaWeb !== 'undefined' ? WaWeb : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    // The counter's own later members (payment, standing, PhonePe) join this object.
    Billing: () => self,
  };
  const other = (name) => (NEIGHBOURS[name] ? NEIGHBOURS[name]() : null);
  const has = (name, fn) => { const o = other(name); return !!o && typeof o[fn] === 'function'; };
  const quietly = (fn) => { try { const r = fn(); if (r && typeof r.catch === 'function') r.catch(() => {}); return r; } catch { return undefined; } };

  const txt = (v) => String(v == null ? '' : v);
  const trim = (v) => txt(v).trim();
  const num = (v) => Money.num(v);
  const money = (v) => Money.money(v);
  const fig = (v) => money(v).replace('₹', '');
  const qtyText = (v) => Money.qty(v);
  const lines = (n) => `${n} ${n === 1 ? 'line' : 'lines'}`;
  const setting = (k, d) => { try { const v = Settings.get(k); return v === undefined || v === null ? d : v; } catch { return d; } };
  const isOn = (k, d) => { const v = setting(k, d); return !(v === false || v === 0 || v === '' || v === 'false' || v === '0' || v === 'off'); };
  const idOf = (p) => (p ? (p._id != null && p._id !== '' ? p._id : p.id) : '');
  const extraOf = (p) => (p && p.extra && typeof p.extra === 'object' ? p.extra : {});
  const packWord = (p) => trim(p && p.unit) || 'Pack';
  const cutWord = (p) => trim(extraOf(p).looseUnit) || 'Tab';

  // ---- Screen state (nothing of it is stored).
  let root = null;
  let source = [];
  let onStocked = null;
  let query = '';
  let pick = 0;
  let editing = null;
  let salesFolk = [];
  let national = { text: '', rows: null };
  let nationalTimer = null;
  let regulars = null;
  let saving = false;
  let listening = false;
  let hold = 0;                    // our own changes to the bill draw once, at the end
  let histories = false;
  let matchMemo = { q: null, list: null, n: -1, found: [] };

  const medicines = () => {
    const v = typeof source === 'function' ? source() : source;
    return Array.isArray(v) ? v : [];
  };
  const skinNow = () => { const s = setting('skin', 'voucher'); return SKINS.some((k) => k.id === s) ? s : 'voucher'; };
  const dialogOpen = () => !!document.querySelector('.modal-back');
  const shown = () => !!root && root.isConnected && root.getClientRects().length > 0;
  const $ = (sel) => (root ? root.querySelector(sel) : null);
  const itemBox = () => (root ? root.querySelector('#entry') : null);
  const busySaving = () => saving || !!(Bill.state && Bill.state.saving);
  const payWord = (m) => (!m ? 'CASH' : m === 'split' ? 'CASH+UPI' : String(m).toUpperCase());
  const todayShort = () => {
    const d = new Date();
    return String(d.getDate()).padStart(2, '0') + ' ' + d.toLocaleString('en-GB', { month: 'short' }) + ' ' + d.getFullYear();
  };
  const shopName = () => { try { return trim(Settings.shop().shopName); } catch { return ''; } };
  const visible = (el) => !!el && el.getClientRects().length > 0 && !el.closest('[hidden]');

  // ---- Reading the typed text.
  function split(textIn) {
    const t = trim(textIn);
    const m = QTY_RE.exec(t);
    if (m && trim(m[1]) && Number(m[2]) > 0) return { name: trim(m[1]), qty: Number(m[2]), whole: t };
    return { name: t, qty: 0, whole: t };
  }
  function read(textIn) {
    const meds = medicines();
    const memo = matchMemo;
    if (memo.q === textIn && memo.list === meds && memo.n === meds.length) return memo.found;
    const s = split(textIn);
    let list = [];
    let qty = 0;
    if (s.qty) {
      list = Search.rank(meds, s.name, MATCHES_MAX);
      if (list.length) qty = s.qty;
    }
    if (!list.length) list = s.whole ? Search.rank(meds, s.whole, MATCHES_MAX) : [];
    const found = { list, qty };
    matchMemo = { q: textIn, list: meds, n: meds.length, found };
    return found;
  }
  const natRows = () => (national.rows && national.text === query ? national.rows : []);

  // ---- Codes.
  const looksLikeCode = (t) => /^\d{8,14}$/.test(trim(t));
  const codesOf = (p) => {
    const x = extraOf(p);
    return [p && p.barcode].concat(Array.isArray(x.barcodes) ? x.barcodes : [], [p && p.sku])
      .map((c) => trim(c).toLowerCase()).filter(Boolean);
  };
  function onCode(code) {
    const c = trim(code).toLowerCase();
    if (c.length < 4 || /\s/.test(c)) return null;
    return medicines().find((p) => p && codesOf(p).includes(c)) || null;
  }

  // ================================================================ drawing

  function draw() {
    if (!root) return;
    quietDue = false;
    chips();
    const skin = skinNow();
    const t = Bill.totals();
    const parts = { t, skin };
    const body = {
      pharmacy: counterSkin, classic: classicSkin, voucher: voucherSkin, retro: retroSkin, ledger: ledgerSkin,
    }[skin](parts);
    root.innerHTML = tabStrip() + body;
    wire();
  }

  // Something that arrived in the background: never pulls the hands out of a box.
  // With the caret in any other box (a grid cell half typed) the redraw waits
  // until the caret is back in the item box.
  let quietDue = false;
  function quietDraw() {
    if (!root) return;
    const a = document.activeElement;
    if (a && a.id === 'entry' && root.contains(a) && !dialogOpen()) { draw(); toItem(true); return; }
    const inBox = !!a && root.contains(a) && /^(INPUT|SELECT|TEXTAREA)$/.test(a.tagName);
    if (inBox || dialogOpen() || (typeof Walk !== 'undefined' && Walk.busy(root))) { quietDue = true; return; }
    draw();
  }
  function dueDraw(e) {
    if (quietDue && e.target && e.target.id === 'entry') { quietDue = false; quietDraw(); }
  }

  function onBill(reason) {
    if (hold || !root) return;
    if (reason === 'quiet') quietDraw(); else draw();
  }
  // Our own steps change the bill several times; the screen is drawn once, after.
  function held(fn) {
    hold++;
    try { return fn(); } finally { hold--; }
  }

  function tabStrip() {
    const rows = Bill.tabList();
    const tabs = rows.map((r) => {
      const who = r.who || (r.editing ? r.editing : 'New bill');
      const title = (r.editing ? `Correcting ${r.editing} · ` : '') + (r.lines ? `${lines(r.lines)} · ${money(r.total)}` : 'Empty bill');
      return `<div class="bl-tab${r.on ? ' on' : ''}" data-tab="${r.i}" title="${esc(title)}">`
        + `<span class="bl-tab-who">${esc(who)}</span><span class="bl-tab-sum">${r.lines ? esc(money(r.total)) : '—'}</span>`
        + `<button type="button" class="bl-tab-x" data-close-tab="${r.i}" tabindex="-1" title="Close this bill">×</button></div>`;
    }).join('');
    return `<div class="bl-tabs">${tabs}<button type="button" class="bl-tab-new" data-newtab tabindex="-1" title="Another bill (Ctrl+Shift+N)">+</button></div>`;
  }

  function numberBox() {
    const v = txt(Bill.state.billNo);
    const size = Math.max(9, Math.min(24, v.length + 1));
    return `<input id="billNo" class="bl-no" data-own-enter size="${size}" placeholder="on save" value="${esc(v)}"`
      + ' title="The number this bill will carry. Change it if your book is ahead — a number already used on another bill is refused.">';
  }

  function tradeBar() {
    if (setting('bizType', 'retail') !== 'both') return '';
    const w = Bill.isWholesale();
    return '<div class="bl-trade">'
      + `<button type="button" class="bl-chip${w ? '' : ' on'}" data-trade="retail" tabindex="-1">Retail — to a patient</button>`
      + `<button type="button" class="bl-chip${w ? ' on' : ''}" data-trade="wholesale" tabindex="-1">Wholesale — to a firm</button></div>`;
  }

  // The party block: every box writes the bill as it is typed, without a redraw.
  function partyFields() {
    if (Bill.isWholesale()) {
      const f = [['date', 'billDate', 'Bill date', 2], ['name', 'customerName', 'Firm name', 2],
        ['gstin', 'buyerGstin', 'GSTIN', 2], ['dl', 'buyerDl', 'Buyer D.L. No.', 2], ['phone', 'customerPhone', 'Phone', 2],
        ['addr', 'patientAddress', 'Address', 2]];
      if (isOn('printTransport', true)) {
        f.push(['trans', 'transporter', 'Transporter', 2], ['lr', 'lrNo', 'LR / GR no.', 2], ['vehicle', 'vehicle', 'Vehicle', 2],
          ['cases', 'cases', 'Cases', 2], ['eway', 'ewayBill', 'E-way bill', 2]);
      }
      return f;
    }
    const full = isOn('printPatient', true) || Bill.h1Lines().length > 0;
    if (!full) return [['date', 'billDate', 'Bill date', 2], ['name', 'customerName', 'Customer name', 2], ['phone', 'customerPhone', 'Phone', 2], ['doctor', 'doctor', 'Doctor', 2]];
    return [['date', 'billDate', 'Bill date', 2], ['name', 'customerName', 'Patient name', 2], ['phone', 'customerPhone', 'Phone', 2],
      ['age', 'patientAge', 'Age', 1], ['sex', 'patientSex', 'Sex', 1], ['addr', 'patientAddress', 'Patient address', 4],
      ['doctor', 'doctor', 'Doctor', 2], ['doctor2', 'doctor2', 'Doctor 2', 2], ['reg', 'patientRegNo', 'Reg. no', 2],
      ['docaddr', 'doctorAddress', 'Doctor address', 6]];
  }
  // Enter's order through the block, which is not the order the boxes sit in.
  const WALK_RETAIL = ['date', 'name', 'phone', 'age', 'sex', 'reg', 'doctor', 'docaddr', 'doctor2', 'addr'];
  const WALK_WHOLESALE = ['date', 'name', 'gstin', 'dl', 'phone', 'addr', 'trans', 'lr', 'vehicle', 'cases', 'eway'];

  function partyBlock(skin) {
    const s = Bill.state;
    const ledgerShows = new Set(['name', 'phone', 'gstin']);
    const boxes = partyFields().map(([key, field, cap, span]) => {
      const hide = skin === 'ledger' && !ledgerShows.has(key);
      let box;
      if (key === 'date') {
        const day = trim(s.billDate) || localToday();
        box = `<input id="pb-date" type="date" data-party="billDate" value="${esc(day)}" title="Alt+A - change the day this bill is filed under">`;
      } else if (key === 'sex') {
        const opts = [['', '—'], ['Male', 'M'], ['Female', 'F'], ['Other', 'O']]
          .map(([v, w]) => `<option value="${v}"${s.patientSex === v ? ' selected' : ''}>${w}</option>`).join('');
        box = `<select id="pb-sex" data-party="patientSex">${opts}</select>`;
      } else {
        box = `<input id="pb-${key}" data-party="${field}" placeholder="${esc(cap)}" value="${esc(s[field])}"${key === 'gstin' ? ' class="caps"' : ''}>`;
      }
      const capShown = key === 'date' || key === 'sex';
      return `<label class="pb-f pb-${key} pb-s${span}${hide ? ' pb-hide' : ''}"><span class="pb-cap${capShown ? ' pb-cap-on' : ''}">${esc(cap)}${capShown ? ':' : ''}</span>${box}</label>`;
    }).join('');
    let tag = '';
    if (Bill.isWholesale()) {
      const none = Bill.gstMode() === 'none';
      const word = none ? 'No GST' : (Bill.interState() ? 'IGST' : 'CGST + SGST') + (Bill.gstMode() === 'extra' ? ' extra' : '');
      const title = none ? 'This bill is made without GST (Alt+W)'
        : Bill.gstMode() === 'extra' ? 'GST on top of each rate (Alt+W) — worked out from the two GSTINs' : 'Worked out from the two GSTINs';
      tag = `<span class="pb-tax" title="${esc(title)}">${esc(word)}</span>`;
    }
    return `<div class="pb${Bill.isWholesale() ? ' pb-firm' : ''}">${boxes}${tag}</div>`;
  }
  const localToday = () => {
    const d = new Date();
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  };

  const PLACEHOLDER = {
    pharmacy: 'Medicine name, salt, batch or barcode…   (↑ for patient details)',
    classic: 'Item  (F4)   ·   ↑ for patient details',
    voucher: 'Name of Item — type, ↑↓, Enter   ·   ↑ for party details',
    retro: 'Name of Item — type, ↑↓, Enter   ·   ↑ for party details',
    ledger: 'Name of Item — type, ↑↓, Enter   ·   blank + Enter = finish',
  };

  function itemArea(skin) {
    let ph = PLACEHOLDER[skin];
    if (skin === 'pharmacy' && saltMode()) ph += '   · Alt+O same salt';
    const found = read(query);
    const badge = found.qty ? `<span class="bl-badge">× ${esc(qtyText(found.qty))}</span>` : '';
    const chip = s => s;
    const regChip = !regulars && (trim(Bill.state.customerName) || trim(Bill.state.customerPhone)) && has('Regulars', 'of')
      ? '<button type="button" class="bl-chip" data-regulars tabindex="-1" title="What this customer usually takes (Alt+U)">Regulars</button>' : '';
    const list = skin === 'ledger' ? '' : `<div class="bl-drop" id="entryList">${matchList(found)}</div>`;
    return `<div class="entry bl-entry">${skin === 'voucher' ? '<span class="bl-entry-cap">Item</span>' : ''}`
      + `<input id="entry" data-first data-own-enter autocomplete="off" spellcheck="false" placeholder="${esc(ph)}" value="${esc(query)}">`
      + badge + chip(regChip) + priceChip() + list + offerBox() + '</div>';
  }
  const saltMode = () => has('SaltUI', 'on') && !!quietly(() => SaltUI.on());

  function priceChip() {
    const s = Bill.state;
    const rule = Bill.rateRuleOf(s.rateRule);
    const opts = Bill.TYPES.map((t) => [t, Bill.typeWords[t]]);
    if (rule && (rule.kind === 'discount' || rule.kind === 'margin')) opts.push(['party', 'Party · ' + Bill.rateRuleWords(rule)]);
    const now = Bill.billType();
    return '<label class="bl-price" title="What this bill charges. New lines take it; a line can be changed in its own Type column">Price '
      + `<select id="priceChip" tabindex="-1">${opts.map(([v, w]) => `<option value="${v}"${v === now ? ' selected' : ''}>${esc(w)}</option>`).join('')}</select></label>`;
  }

  function offerBox() {
    if (!regulars || trim(query)) return '';
    const rows = regulars.rows.slice(0, 9);
    const who = trim(regulars.party.name) || trim(regulars.party.phone);
    const items = rows.map((r, i) => {
      let tail = r.onCard ? ' · on the card' : (r.times ? ` · ${r.times} ${r.times === 1 ? 'time' : 'times'}` : '');
      if (r.note) tail += ` · ${r.note}`;
      return `<div class="bl-offer-row" data-offer="${i}"><kbd>${i + 1}</kbd> ${esc(r.name)} × ${esc(qtyText(r.qty))}${esc(tail)}</div>`;
    }).join('');
    const more = regulars.rows.length > 9 ? `<div class="bl-offer-more">and ${regulars.rows.length - 9} more on the card — Bill these from the customer's page</div>` : '';
    return `<div class="bl-offer"><b>${esc(who)} usually takes</b> <span>Enter: add all · 1–${rows.length}: one line · Esc: not today</span>`
      + `<button type="button" class="bl-chip" data-offer-all tabindex="-1">Add all</button>${items}${more}</div>`;
  }

  function matchList(found) {
    if (!trim(query)) return '';
    const list = found.list;
    if (list.length) {
      const cost = isOn('showCost', false);
      const head = '<tr class="bl-mh"><th>Medicine</th><th>Batch</th><th>Expiry</th><th>Stock</th>'
        + (cost ? '<th class="num">Cost</th>' : '') + '<th class="num">Margin</th><th></th><th class="num">Rate</th></tr>';
      const rows = list.map((p, i) => matchRow(p, i, cost)).join('');
      return `<table class="bl-matches">${head}${rows}</table>`;
    }
    const t = trim(query);
    if (t.length < MIN_LOOKUP) return '';
    if (looksLikeCode(t)) return `<div class="bl-none">No medicine has barcode ${esc(t)} yet — press Enter and pick which one it is.</div>`;
    const rows = natRows();
    if (!national.rows || national.text !== query) return '<div class="bl-none">Nothing on your shelf matches. Looking it up…</div>';
    if (!rows.length) return '<div class="bl-none">Nothing on your shelf matches. Looking it up…</div>';
    const body = rows.map((r, i) => `<tr class="bl-m${i === pick ? ' on' : ''}" data-nat="${i}"><td class="bl-mname"><b>${esc(r.name)}</b>`
      + (r.salt ? `<div class="bl-salt">${esc(r.salt)}</div>` : '') + `</td><td>${esc(r.mfr)}</td><td></td><td>not stocked</td><td class="num">—</td>`
      + `<td>${has('MedInfo', 'button') ? quietly(() => MedInfo.button('master:' + i)) || '' : ''}</td><td class="num">${esc(money(r.mrp))}</td></tr>`).join('');
    return '<div class="bl-nat-head">Not in your stock — from the national list</div>'
      + `<table class="bl-matches">${body}</table>`;
  }

  function matchRow(p, i, cost) {
    const x = extraOf(p);
    const b = Bill.firstBatch(p);
    const stock = Bill.stockOf(p);
    const sched = trim(x.schedule).toUpperCase();
    const scheme = Bill.schemeOf(p);
    let name = `<b>${esc(p.name)}</b>`;
    if (scheme) name += ` <span class="bl-tag" title="Scheme on this medicine">${esc(scheme.label)}</span>`;
    if (trim(x.rack)) name += ` <span class="bl-tag" title="Where this is kept">${esc(x.rack)}</span>`;
    if (trim(p.brand)) name += ` <span class="bl-maker" title="Made by">${esc(p.brand)}</span>`;
    if (sched && sched !== 'NONE') {
      const DS = other('DrugSchedule');
      const label = (DS && DS.LABEL && DS.LABEL[sched]) || 'Scheduled drug';
      name += ` <span class="bl-sched${sched === 'X' ? ' x' : ''}" title="${esc(label)}">${esc(sched)}</span>`;
    }
    if (trim(x.salt)) name += `<div class="bl-salt">${esc(x.salt)}</div>`;
    const exp = b ? Bill.batchExp(b) : '';
    const expShown = exp ? (Dates.expiryShow(exp) || exp) : '—';
    const soon = b && Bill.expiringSoon(b);
    const m = Bill.marginPct(p);
    const mCls = m === null ? 'muted' : m < 0 ? 'bad' : m < 10 ? 'warn' : 'good';
    const rate = Bill.rateFor(b, p);
    const wholesale = Bill.isWholesale();
    const rule = Bill.rateRuleOf(Bill.state.rateRule);
    const rateTitle = rule ? `${Bill.rateRuleWords(rule)} for ${trim(Bill.state.customerName) || 'this party'}. MRP is ${fig(p.sellingPrice)}`
      : wholesale ? `Trade rate. MRP is ${fig(p.sellingPrice)}` : '';
    const pp = Bill.perPack(p);
    const cut = pp > 1 ? `<div class="bl-cut">${esc(qtyText(pp))} ${esc(cutWord(p))} · ${esc(fig(rate / pp))}/${esc(cutWord(p))} <kbd>Alt+L</kbd></div>` : '';
    const details = has('MedInfo', 'button') ? (quietly(() => MedInfo.button(idOf(p) || i)) || '') : '';
    let row = `<tr class="bl-m${i === pick ? ' on' : ''}" data-pick="${i}">`
      + `<td class="bl-mname">${name}</td><td>${esc(b ? Bill.batchNo(b) || '—' : '—')}</td>`
      + `<td class="${soon ? 'soon' : ''}">${esc(expShown)}</td>`
      + `<td class="${stock <= 0 ? 'bad' : ''}">${esc(stock <= 0 ? 'out of stock' : Bill.stockWords(p, stock))}</td>`
      + (cost ? `<td class="num" title="What it cost you">${esc(money(p.purchasePrice))}</td>` : '')
      + `<td class="num ${mCls}" title="What you keep on this one">${m === null ? '—' : esc(Math.round(m) + '%')}</td>`
      + `<td>${details}</td>`
      + `<td class="num${wholesale ? ' trade' : ''}${rule ? ' party' : ''}"${rateTitle ? ` title="${esc(rateTitle)}"` : ''}>${esc(money(rate))}${lastRateChip(p)}${cut}</td></tr>`;
    if (i === pick) row += dealStrip(p, b, cost);
    return row;
  }

  // What this customer paid for it last time, in the same unit.
  function lastRateChip(p) {
    const H = other('PartyHistory');
    const s = Bill.state;
    const party = { name: trim(s.customerName), phone: trim(s.customerPhone) };
    if (!H || !quietly(() => H.loaded()) || (!party.name && !party.phone)) return '';
    const last = quietly(() => H.lastTo(p.name, party, packWord(p)));
    if (!last) return '';
    const d = new Date(last.date);
    const day = String(d.getDate()).padStart(2, '0') + '/' + String(d.getMonth() + 1).padStart(2, '0');
    const title = `${party.name || 'This party'} paid ${fig(last.rate)} on ${day}${last.billNo ? ` — bill ${last.billNo}` : ''}`;
    return ` <span class="bl-chip bl-last" title="${esc(title)}">last ${esc(fig(last.rate))} · ${esc(day)}</span>`;
  }

  // What keeping this medicine pays, under the highlighted row only.
  function dealStrip(p, b, cost) {
    const c = b ? Bill.batchCost(b, p) : num(p.purchasePrice);
    const price = Bill.rateFor(b, p);
    const keep = c > 0 && price > 0 ? price - c : null;
    const hist = other('SupplierHistory');
    const deal = hist && typeof hist.loaded === 'function' && quietly(() => hist.loaded()) ? quietly(() => hist.dealFor(p.name)) : null;
    if (keep === null && !deal) return '';
    const facts = [];
    if (deal) {
      if (deal.supplier) facts.push(esc(deal.supplier));
      if (deal.date) { const d = new Date(deal.date); if (!Number.isNaN(d.getTime())) facts.push(esc(String(d.getDate()).padStart(2, '0') + ' ' + d.toLocaleString('en-GB', { month: 'short' }))); }
      if (num(deal.off) > 0.005) { facts.push(esc(`${num(deal.offPct).toFixed(1)}% off ${fig(deal.off)}/unit`)); facts.push(esc(`list ${fig(deal.rate)} → ${fig(deal.landed)}`)); }
      else if (num(deal.rate) > 0) facts.push(esc(`no discount — paid list ${fig(deal.rate)}`));
      if (num(deal.free) > 0) facts.push(esc(`${qtyText(deal.qty)} + ${qtyText(deal.free)} free`));
    }
    if (Bill.overMrp(b, p)) facts.push(`<span class="warn">over MRP — the box says ${esc(fig(Bill.batchMrp(b, p)))}</span>`);
    if (keep !== null) {
      const pct = keep / price * 100;
      const cls = keep <= 0 ? 'bad' : pct < 10 ? 'warn' : 'good';
      const title = keep <= 0 ? 'This sale does not pay for itself' : `Anything up to ${fig(keep)} can come off before it stops paying`;
      facts.push(`<span class="${cls}" title="${esc(title)}">you keep ${esc(fig(keep))} (${Math.round(pct)}%)</span>`);
      if (keep <= 0) facts.push('<span class="bad">below cost</span>');
      else if (pct >= 10) facts.push(esc(`up to ${fig(keep)} off`));
    }
    return `<tr class="bl-deal"><td colspan="${cost ? 8 : 7}">${facts.join(' · ')}</td></tr>`;
  }

  // ---- The grid.
  function columns() {
    const w = Bill.isWholesale();
    const s = Bill.state;
    return {
      free: w || isOn('billFree', true),
      dpct: w || isOn('billDiscPct', true),
      type: setting('bizType', 'retail') !== 'retail' || s.lines.some((l) => l.rateType && l.rateType !== 'sale'),
      gst: isOn('gstEnabled', true),
    };
  }
  const countOf = (c) => 10 + (c.free ? 1 : 0) + (c.dpct ? 1 : 0) + (c.type ? 1 : 0) + (c.gst ? 1 : 0);
  const linePack = (l) => (l.loose ? (l._product ? packWord(l._product) : 'Pcs') : trim(l.unit) || 'Pcs');
  const canCut = (l) => num(l.unitsPerPack || (l._product && Bill.perPack(l._product))) > 1;
  const lineCut = (l) => (l._product ? cutWord(l._product) : (l.loose ? trim(l.unit) : 'Tab'));

  function heads(ls) {
    const packs = [...new Set(ls.map((l) => (l._product ? trim(l._product.unit) || 'Pcs' : linePack(l))))];
    const cuts = [...new Set(ls.filter(canCut).map(lineCut))];
    return { pack: packs.length === 1 ? packs[0] : 'Qty', cut: cuts.length === 1 ? cuts[0] : 'Loose' };
  }

  function grid(skin) {
    const s = Bill.state;
    const c = columns();
    const n = countOf(c);
    const h = heads(s.lines);
    const th = (cls, word, title) => `<th class="${cls}"${title ? ` title="${esc(title)}"` : ''}>${esc(word)}</th>`;
    let head = th('c-no', '#') + th('c-name', 'Medicine') + th('c-batch', 'Batch') + th('c-exp', 'Expiry')
      + th('c-pack num', h.pack) + th('c-cut num', h.cut);
    if (c.free) head += th('c-free num', 'Free');
    head += th('c-mrp num', 'MRP');
    if (c.type) head += th('c-type', 'Type', 'Which rate each line is charged at — Retail, MRP, PTR, PTS, DISP');
    head += th('c-rate num', 'Rate');
    if (c.dpct) head += th('c-dpct num', 'Disc %');
    head += th('c-disc num', 'Disc ₹');
    if (c.gst) head += th('c-gst', 'GST', "Each line's GST — its rate, and whether the tax is inside the price (incl) or on top (extra)");
    head += th('c-amt num', 'Amount');
    const filed = Bill.invoiceLines();
    let body = s.lines.map((l, i) => lineRow(l, i, c, h, filed[i])).join('');
    if (!s.lines.length) body = `<tr class="bl-empty"><td colspan="${n}">Type a medicine name above to start the bill.</td></tr>`;
    if (skin === 'voucher' || skin === 'retro' || skin === 'ledger') {
      const have = Math.max(1, s.lines.length);
      for (let i = have; i < RULED; i++) body += `<tr class="bl-fill"><td colspan="${n}"></td></tr>`;
    }
    return `<div class="tablewrap bl-gridwrap"><table class="grid bl-grid" data-cols="${n}"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
  }

  function lineRow(l, i, c, h, item) {
    const p = l._product;
    const pl = Bill.packLoose(l);
    const need = l.loose ? (num(l.qty) + num(l.freeQty)) / (num(l.unitsPerPack) || 1) : num(l.qty) + num(l.freeQty);
    const over = !l.back && need > num(l._stock) + 1e-9;
    const cls = ['bl-line'];
    if (over) cls.push('over');
    if (l.back) cls.push('back');
    const box = (col, v, extra = '') => `<input class="bl-cell" data-line="${i}" data-col="${col}" data-own-enter inputmode="decimal" placeholder="0" value="${esc(v)}" data-drawn="${esc(v)}"${extra}>`;
    const pp = num(l.unitsPerPack || (p && Bill.perPack(p)));
    let name = `<b>${esc(l.productName)}</b>`;
    if (l.loose) name += ` <span class="bl-tag">loose · ${esc(l.unit)}</span>`;
    if (pp > 1) name += ` <span class="bl-tag quiet">${esc(qtyText(pp))} ${esc(p ? cutWord(p) : 'Tab')}/${esc(p ? packWord(p) : 'Pack')}</span>`;
    if (l.back) name += ' <span class="bl-tag bad">returned</span>';
    if (trim(l.mfr)) name += `<div class="bl-maker">${esc(l.mfr)}</div>`;
    if (over) name += `<div class="bl-over">only ${esc(qtyText(l._stock))} in this batch</div>`;
    const exp = trim(l.expiryDate);
    const rowPack = p ? trim(p.unit) || 'Pcs' : linePack(l);
    let row = `<tr class="${cls.join(' ')}" data-row="${i}">`
      + `<td class="c-no">${l.back ? '↩' : i + 1}</td><td class="c-name">${name}</td>`
      + `<td class="c-batch">${esc(trim(l.batchNumber) || '—')}</td><td class="c-exp">${esc(exp ? (Dates.expiryShow(exp) || exp) : '—')}</td>`
      + `<td class="c-pack num">${box('pack', pl.pack ? qtyText(pl.pack) : '')}${rowPack !== h.pack ? `<div class="bl-unit">${esc(rowPack)}</div>` : ''}</td>`
      + `<td class="c-cut num">${pp > 1 ? box('cut', pl.loose ? qtyText(pl.loose) : '') : '<span title="This one is not sold in parts">—</span>'}</td>`;
    if (c.free) {
      const sch = p && !l.freeSet && num(l.freeQty) > 0 ? Bill.schemeOf(p) : null;
      row += `<td class="c-free num">${box('free', num(l.freeQty) ? qtyText(l.freeQty) : '')}${sch ? `<div class="bl-unit">${esc(sch.label)}</div>` : ''}</td>`;
    }
    row += `<td class="c-mrp num">${l.mrp != null && num(l.mrp) > 0 ? esc(fig(l.mrp)) + '/' + esc(l.unit) : '—'}</td>`;
    if (c.type) row += `<td class="c-type">${l.back ? '' : typeDrop(l, i)}</td>`;
    const rt = Bill.rateText(l);
    const trade = Bill.isWholesale() && l._retail != null && Math.abs(num(l.price) - num(l._retail)) >= 0.005;
    const below = Bill.belowCost(l);
    const overMrp = Bill.lineOverMrp(l);
    const titles = [];
    if (trade) titles.push(`Trade rate. Retail is ${fig(Bill.rateShown(l, l._retail))}`);
    if (below) titles.push(` — below cost ${fig(l.costPrice)}`);
    if (overMrp) titles.push(` — the box says ${fig(l.mrp)}`);
    row += `<td class="c-rate num${trade ? ' trade' : ''}${below ? ' under' : ''}${overMrp ? ' overmrp' : ''}"${titles.length ? ` title="${esc(titles.join(''))}"` : ''}>`
      + `${box('rate', rt)}<span class="bl-per">/${esc(l.unit)}</span>`
      + (below ? '<div class="bl-warn">below cost</div>' : '') + (overMrp ? `<div class="bl-warn">over MRP ${esc(fig(l.mrp))}</div>` : '') + '</td>';
    if (c.dpct) row += `<td class="c-dpct num">${box('dpct', num(l.discPct) ? qtyText(l.discPct) : '')}</td>`;
    row += `<td class="c-disc num">${box('disc', num(l.disc) ? qtyText(l.disc) : '')}</td>`;
    if (c.gst) row += `<td class="c-gst">${gstDrop(l, i)}</td>`;
    const amt = Math.abs(num(item && item.total));
    row += `<td class="c-amt num"><span class="bl-amt">${l.back ? '−' : ''}${esc(fig(amt))}</span>`
      + `<button type="button" class="bl-ret${l.back ? ' on' : ''}" data-turn="${i}" tabindex="-1" title="${l.back ? 'This is coming back. Click to sell it instead.' : 'The customer is handing this back — takes it off the total and puts it on the shelf (F7)'}">${l.back ? '↩ ' : ''}Return</button>`
      + `<button type="button" class="bl-rm" data-remove="${i}" tabindex="-1" title="Remove">×</button></td></tr>`;
    return row;
  }

  function typeDrop(l, i) {
    const rule = Bill.rateRuleOf(Bill.state.rateRule);
    const opts = Bill.TYPES.map((t) => [t, Bill.typeWords[t]]);
    if (rule && (rule.kind === 'discount' || rule.kind === 'margin')) opts.push(['party', 'Party']);
    const now = l.rateType || 'sale';
    if (!opts.some(([v]) => v === now)) opts.push([now, Bill.typeWords[now] || now]);
    return `<select class="bl-sel" data-line="${i}" data-col="type" tabindex="-1" title="Which rate this line is charged at">`
      + opts.map(([v, w]) => `<option value="${esc(v)}"${v === now ? ' selected' : ''}>${esc(w)}</option>`).join('') + '</select>';
  }

  function gstDrop(l, i) {
    if (Bill.gstMode() === 'none') return `<select class="bl-sel" data-line="${i}" data-col="gst" title="This bill is without GST (Alt+W)"><option>—</option></select>`;
    const rate = Money.rate(l.gstRate);
    const type = Bill.effType(l);
    const slabs = GST_SLABS.slice();
    if (rate > 0 && !slabs.includes(rate)) slabs.push(rate);
    const opts = [['|na', 'None'], ['0|include', '0%']];
    for (const r of slabs) {
      if (Bill.gstMode() !== 'extra') opts.push([`${r}|include`, `${r}% incl`]);
      opts.push([`${r}|exclude`, `${r}% extra`]);
    }
    const now = type === 'na' || !trim(l.gstRate) ? '|na' : !(rate > 0) ? '0|include' : `${rate}|${type}`;
    const amount = Math.max(0, num(l.qty) * num(l.price) - num(l.disc));
    const tax = Money.taxOfLine(amount, type, rate);
    const title = tax > 0.004 ? `GST ${fig(tax)} on this line — ${type === 'exclude' ? 'on top of the rate' : 'inside the rate'}` : 'No GST on this line';
    return `<select class="bl-sel${type === 'exclude' ? ' extra' : ''}" data-line="${i}" data-col="gst" title="${esc(title)}">`
      + opts.map(([v, w]) => `<option value="${v}"${v === now ? ' selected' : ''}>${esc(w)}</option>`).join('') + '</select>';
  }

  // ---- The money block.
  function moneyBlock(t, panel) {
    const s = Bill.state;
    const left = [];
    if (isOn('gstEnabled', true)) {
      const tax = (() => { try { return Settings.tax(); } catch { return { collects: true }; } })();
      if (tax.collects === false) {
        left.push(`<div class="mb-row"><span>GST</span><span class="mb-note">${esc(noGstReason(tax))}</span></div>`);
      } else {
        const mode = Bill.gstMode();
        const ways = GST_MODES.map((m) => `<button type="button" class="mb-way${m.id === mode ? ' on' : ''}${m.id === 'none' ? ' warnway' : ''}" data-gstmode="${m.id}" tabindex="-1" title="${esc(m.title)}">${esc(m.word)}</button>`).join('');
        let note = '';
        if (mode === 'none') note = 'Prints as a Bill of Supply';
        else if (mode === 'extra') {
          const n = overMrpLines();
          note = 'GST goes on top of each rate' + (n ? ` — <span class="warn">${lines(n)} over MRP</span>` : '');
        }
        left.push(`<div class="mb-ways">${ways}</div>${note ? `<div class="mb-note">${mode === 'extra' ? note : esc(note)}</div>` : ''}`);
      }
    }
    const taxed = Math.abs(t.tax) >= 0.005;
    left.push(row(taxed ? 'Taxable' : 'Subtotal', fig(t.taxable), 'mb-taxable'));
    if (taxed) {
      if (Math.abs(t.igst) > 0.004) left.push(row('IGST', fig(t.igst), 'mb-igst'));
      else { left.push(row('CGST', fig(t.cgst), 'mb-cgst')); left.push(row('SGST', fig(t.sgst), 'mb-sgst')); }
    }
    if (isOn('billDiscount', true)) {
      left.push('<div class="mb-row mb-disc"><span>Discount</span><span>'
        + `<button type="button" id="dtypeBtn" class="mb-dtype" tabindex="-1" title="Rupees or percent">${s.discountIsPercent ? '%' : '₹'}</button>`
        + `<input id="discBox" data-own-enter inputmode="decimal" placeholder="0" value="${num(s.discount) ? esc(qtyText(s.discount)) : ''}"></span>`
        + (s.discountIsPercent ? discountOff(t) : '') + '</div>');
    }
    left.push(chargeRows(t));
    left.push(pointsRows(t));
    left.push(commissionRow());
    if (Math.abs(t.roundOffAmount) > 0.004) left.push(row('Round off', (t.roundOffAmount > 0 ? '+' : '') + num(Money.round2(t.roundOffAmount)).toFixed(2), 'mb-round'));
    const icon = (n) => (typeof Icons !== 'undefined' && Icons[n] ? Icons[n] : '');
    const ways = PAY_WAYS.map((w) => `<button type="button" class="mb-pay${s.payMethod === w ? ' on' : ''}${w === 'split' ? ' wide' : ''}" data-pay="${w}" tabindex="-1">${icon(w)}<span>${payWord(w)}</span></button>`).join('');
    const saveWord = s.saving ? 'Saving…' : s.editing ? `Update ${trim(s.editingNo) || 'bill'}  (Ctrl+S)` : 'Save bill  (Ctrl+S)';
    const right = `<div class="mb-pays">${ways}</div>${payBlock()}`
      + `<div class="mb-total"><span>Total</span><b id="grandTotal">${esc(money(t.grandTotal))}</b></div>`
      + '<div class="mb-acts">'
      + `<button type="button" id="saveBtn" class="mb-save"${s.saving ? ' disabled' : ''}>${icon('save')}<span>${esc(saveWord)}</span></button>`
      + `<button type="button" id="clearBtn" class="mb-clear" tabindex="-1">${icon('clear')}<span>Clear</span></button></div>`;
    return `<div class="bl-money${panel ? ' panel' : ''}"><div class="mb-left">${left.join('')}</div><div class="mb-right">${right}</div></div>`;
  }
  const row = (word, value, cls) => `<div class="mb-row ${cls || ''}"><span>${esc(word)}</span><b>${esc(value)}</b></div>`;
  // A per-cent discount in rupees: what the bill takes off, less the points' part, which has its own row.
  function discountOff(t) {
    const points = num(Bill.state.pointsUsed) * (num(setting('loyaltyValue', 1)) || 1);
    const off = Money.round2(num(t.discount) - points);
    return off > NOTHING ? `<b class="mb-discoff">− ${esc(money(off))}</b>` : '';
  }
  const noGstReason = (tax) => (tax.scheme === 'composition'
    ? 'Composition shop — no GST on bills; each prints as a Bill of Supply' : 'Not registered for GST — no GST on bills');
  const overMrpLines = () => Bill.state.lines.filter((l) => !l.back && Bill.lineOverMrp(l)).length;

  function keyStrip() {
    if (!isOn('showKeys', true)) return '';
    const cells = KEYS.map((k) => (k.action
      ? `<button type="button" class="ks-key" data-act="${k.action}" tabindex="-1"><b>${esc(k.key)}</b> ${esc(k.word)}</button>`
      : `<span class="ks-key"><b>${esc(k.key)}</b> ${esc(k.word)}</span>`)).join('');
    return `<div class="bl-keys">${cells}</div>`;
  }

  function voucherTax() {
    const mode = Bill.gstMode();
    if (mode === 'none') return 'Without GST';
    if (mode === 'extra') return 'GST extra';
    if (Bill.isWholesale()) return Bill.interState() ? 'IGST' : 'CGST + SGST';
    return '';
  }
  const words = (t) => `<div class="bl-words"><span class="bl-words-cap">Amount in words</span> <span class="bl-words-v">${esc(Money.words(t.grandTotal))}</span></div>`;

  // ---- The five skins.
  function counterSkin({ t }) {
    return '<div class="bl bl-pharmacy">'
      + `<div class="bl-noline">No. ${numberBox()}</div>${tradeBar()}${partyBlock('pharmacy')}${itemArea('pharmacy')}`
      + `${grid('pharmacy')}${moneyBlock(t, false)}</div>`;
  }
  function classicSkin({ t }) {
    return '<div class="bl bl-classic"><div class="bl-main">'
      + `<div class="bl-noline">No. ${numberBox()}</div>${tradeBar()}${partyBlock('classic')}${itemArea('classic')}${grid('classic')}</div>`
      + `<aside class="bl-side">${moneyBlock(t, true)}</aside></div>`;
  }
  function voucherSkin({ t }) {
    const w = Bill.isWholesale();
    const tax = voucherTax();
    const vrow = (k, v) => `<div class="vb-row"><span class="vb-k">${esc(k)}</span><span class="vb-v">${v}</span></div>`;
    return '<div class="bl bl-voucher">'
      + `<div class="bl-band"><span class="bl-band-l">SALES VOUCHER</span><span class="bl-band-c">${esc(shopName())}</span><span class="bl-band-r">${esc(new Date().toLocaleDateString('en-IN'))}</span></div>`
      + '<div class="bl-vboxes">'
      + `<div class="vb vb-party"><div class="vb-cap">Party</div>${tradeBar()}${partyBlock('voucher')}</div>`
      + '<div class="vb vb-voucher"><div class="vb-cap">Voucher</div>'
      + vrow('Voucher', w ? 'Sales — Wholesale' : 'Sales') + vrow('No.', numberBox()) + vrow('Date', esc(todayShort()))
      + vrow('Mode', esc(payWord(Bill.state.payMethod))) + (tax ? vrow('Tax', esc(tax)) : '') + '</div></div>'
      + itemArea('voucher') + grid('voucher')
      + `<div class="bl-foot">${words(t)}${moneyBlock(t, false)}</div>${keyStrip()}</div>`;
  }
  function retroSkin({ t }) {
    const w = Bill.isWholesale();
    return '<div class="bl bl-retro">'
      + `<div class="bl-band rt-band"><span class="rt-shop">${esc(shopName())}</span><span class="rt-title">${w ? 'SALE — WHOLESALE' : 'SALE ENTRY'}</span>`
      + `<span class="rt-no">No. ${numberBox()} · ${esc(todayShort())} · ${esc(payWord(Bill.state.payMethod))}</span></div>`
      + `${tradeBar()}${partyBlock('retro')}${itemArea('retro')}${grid('retro')}`
      + `<div class="bl-foot rt-foot">${words(t)}<div class="rt-money">${moneyBlock(t, false)}</div></div>${keyStrip()}</div>`;
  }
  function ledgerSkin({ t }) {
    const w = Bill.isWholesale();
    const typed = !!trim(query);
    const panel = typed ? `<aside class="lg-stock"><div class="lg-stock-h">List of Stock Items</div><div id="entryList" class="lg-list">${matchList(read(query))}</div></aside>` : '';
    return '<div class="bl bl-ledger">'
      + `<div class="lg-bar"><span class="lg-title">Voucher Creation</span><span class="lg-tag">${w ? 'Sales — Wholesale' : 'Sales'}</span>`
      + `<span class="lg-no">No. ${numberBox()}</span><span class="lg-right">${esc(shopName())} · ${esc(todayShort())}</span></div>`
      + `<div class="lg-body"><div class="lg-paper"><div class="lg-party"><span class="lg-cap">Party A/c name :</span>${partyBlock('ledger')}`
      + '<button type="button" class="lg-btn" data-act="newparty" tabindex="-1">Details <kbd>Ctrl+P</kbd></button>'
      + `<button type="button" class="lg-btn" id="modeBtn" data-own-enter>Mode: ‹ ${esc(payWord(Bill.state.payMethod))} ›</button></div>`
      + `<div class="lg-trade">${tradeBar()}</div>`
      + `${itemArea('ledger')}${grid('ledger')}${moneyBlock(t, false)}</div>${panel}</div>${keyStrip()}</div>`;
  }

  // ================================================================ wiring

  function wire() {
    const box = itemBox();
    root.querySelectorAll('[data-tab]').forEach((el) => el.addEventListener('mousedown', (e) => {
      if (e.target.closest('[data-close-tab]')) return;
      e.preventDefault();
      goTab(Number(el.dataset.tab));
    }));
    root.querySelectorAll('[data-close-tab]').forEach((el) => el.addEventListener('click', (e) => { e.stopPropagation(); closeTabAt(Number(el.dataset.closeTab)); }));
    const plus = root.querySelector('[data-newtab]');
    if (plus) plus.addEventListener('click', () => newTab());
    const no = root.querySelector('#billNo');
    if (no) {
      no.addEventListener('input', () => {
        Bill.state.billNo = no.value;
        no.size = Math.max(9, Math.min(24, no.value.length + 1));
      });
      no.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); toItem(); } });
    }
    root.querySelectorAll('[data-trade]').forEach((el) => el.addEventListener('click', () => setTrade(el.dataset.trade)));
    wireParty();
    wirePartyLists();
    if (box) wireItem(box);
    wireList(root);
    const price = root.querySelector('#priceChip');
    if (price) price.addEventListener('change', () => setPriceType(price.value));
    const reg = root.querySelector('[data-regulars]');
    if (reg) reg.addEventListener('click', () => offerRegulars());
    const all = root.querySelector('[data-offer-all]');
    if (all) all.addEventListener('click', () => takeRegulars(regulars ? regulars.rows : []));
    root.querySelectorAll('[data-offer]').forEach((el) => el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const r = regulars && regulars.rows[Number(el.dataset.offer)];
      if (r) takeRegulars([r]);
    }));
    wireGrid();
    wireMoney();
    root.querySelectorAll('[data-act]').forEach((el) => el.addEventListener('click', () => act(el.dataset.act)));
    root.querySelectorAll('.bl-fill').forEach((el) => el.addEventListener('mousedown', (e) => { e.preventDefault(); toItem(); }));
    const mode = root.querySelector('#modeBtn');
    if (mode) {
      mode.addEventListener('click', () => { act('pay'); focusAfter('#modeBtn'); });
      mode.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') { e.preventDefault(); toItem(); } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === ' ') {
          e.preventDefault(); act('pay'); focusAfter('#modeBtn');
        }
      });
    }
  }
  function wireList(within) {
    within.querySelectorAll('[data-pick]').forEach((el) => el.addEventListener('mousedown', (e) => {
      if (e.target.closest('button, a, img')) return;
      e.preventDefault();
      const p = read(query).list[Number(el.dataset.pick)];
      if (p) commitMed(p, false);
    }));
    within.querySelectorAll('[data-nat]').forEach((el) => el.addEventListener('mousedown', (e) => {
      if (e.target.closest('button, a, img')) return;
      e.preventDefault();
      const r = natRows()[Number(el.dataset.nat)];
      if (r) stockAndSell(r);
    }));
  }

  // What typing changes is the list and the quantity badge: only they are drawn
  // again, and the box being typed in stays as it is. Answers false when the
  // layout itself changes (the Ledger's panel, the regulars offer) and the whole
  // pane must be drawn.
  function drawEntry() {
    const list = $('#entryList');
    const input = itemBox();
    if (!list || !input || regulars || $('.bl-offer')) return false;
    if (skinNow() === 'ledger' && !!$('.lg-stock') !== !!trim(query)) return false;
    const found = read(query);
    list.innerHTML = matchList(found);
    wireList(list);
    let badge = $('.bl-badge');
    if (found.qty) {
      if (!badge) { badge = document.createElement('span'); badge.className = 'bl-badge'; input.after(badge); }
      badge.textContent = `× ${qtyText(found.qty)}`;
    } else if (badge) badge.remove();
    return true;
  }
  const focusAfter = (sel) => { const el = $(sel); if (el) el.focus(); };

  function wireParty() {
    const boxes = [...root.querySelectorAll('[data-party]')];
    for (const el of boxes) {
      const field = el.dataset.party;
      if (el.tagName === 'SELECT') el.addEventListener('change', () => { Bill.state[field] = el.value; });
      else if (field === 'billDate') el.addEventListener('change', () => { Bill.state.billDate = el.value === localToday() && !trim(Bill.state.billDate) ? '' : el.value; });
      else {
        el.addEventListener('input', () => { Bill.state[field] = el.value; });
        if (field === 'buyerGstin') el.addEventListener('change', () => Bill.changed());
      }
      el.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.isComposing || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        walkParty(el, e.shiftKey ? -1 : 1);
      });
    }
  }
  function walkParty(from, step) {
    const order = (Bill.isWholesale() ? WALK_WHOLESALE : WALK_RETAIL)
      .map((k) => root.querySelector('#pb-' + k)).filter((el) => el && visible(el));
    if (skinNow() === 'ledger' && !Bill.isWholesale()) {
      const mode = $('#modeBtn');
      const at = order.findIndex((el) => el.id === 'pb-phone');
      if (mode && at >= 0) order.splice(at + 1, 0, mode);
    }
    const at = order.indexOf(from);
    const next = order[at + step];
    if (next) { next.focus(); if (typeof next.select === 'function') quietly(() => next.select()); return; }
    if (step > 0) toItem();
  }

  function wireItem(box) {
    box.addEventListener('input', () => {
      query = box.value;
      pick = 0;
      if (regulars) { regulars = null; draw(); toItem(true); } else if (!drawEntry()) { draw(); toItem(true); }
      askNational();
    });
    box.addEventListener('keydown', itemKeys);
  }

  function itemKeys(e) {
    if (e.isComposing) return;
    const k = e.key;
    const low = k.length === 1 ? k.toLowerCase() : k;
    if (e.altKey && !e.ctrlKey && low === 'u') { e.preventDefault(); offerRegulars(); return; }
    if (e.altKey && !e.ctrlKey && low === 'o' && saltMode()) { e.preventDefault(); otherBrands(read(query).list[pick]); return; }
    if (regulars && !trim(query)) {
      const shownRows = Math.min(9, regulars.rows.length);
      if (k === 'Enter') { e.preventDefault(); takeRegulars(regulars.rows); return; }
      if (/^[1-9]$/.test(k) && Number(k) <= shownRows) { e.preventDefault(); takeRegulars([regulars.rows[Number(k) - 1]]); return; }
      if (k === 'Escape') { e.preventDefault(); regulars = null; draw(); toItem(); return; }
    }
    const found = read(query);
    if (k === 'ArrowDown' || k === 'ArrowUp') {
      const n = found.list.length || natRows().length;
      if (!n) { if (k === 'ArrowUp') { e.preventDefault(); act('party'); } return; }
      e.preventDefault();
      pick = Math.max(0, Math.min(n - 1, pick + (k === 'ArrowDown' ? 1 : -1)));
      if (!drawEntry()) { draw(); toItem(true); }
      const on = root.querySelector('.bl-m.on');
      if (on && typeof on.scrollIntoView === 'function') on.scrollIntoView({ block: 'nearest' });
      return;
    }
    if (k === 'Enter') {
      e.preventDefault();
      itemEnter(e.shiftKey);
      return;
    }
    if (e.altKey && !e.ctrlKey && low === 'l') {
      e.preventDefault();
      const p = found.list[pick];
      if (p) commitMed(p, true);
      return;
    }
    if (k === 'Escape' && trim(box().value)) {
      e.preventDefault();
      query = '';
      pick = 0;
      draw();
      toItem();
    }
  }
  const box = () => itemBox() || { value: '' };

  function itemEnter(shift) {
    const scan = scanRun();
    const code = scan || trim(query);
    const found = read(query);
    if ((scan || pick === 0) && billScan(code)) return;
    const nat = natRows();
    if ((scan || looksLikeCode(code)) && !found.list.length && !nat.length) { linkCode(code); return; }
    if (!found.list.length && nat.length) { stockAndSell(nat[pick] || nat[0]); return; }
    if (!trim(query)) { if (Bill.state.lines.length) accept(); return; }
    const p = found.list[pick];
    if (p) commitMed(p, shift);
  }

  // ---- The grid's boxes.
  function wireGrid() {
    const cells = [...root.querySelectorAll('input.bl-cell')];
    for (const el of cells) {
      el.addEventListener('change', () => { if (el.isConnected) handOver(el); });
      el.addEventListener('keydown', (e) => gridKeys(e, el));
    }
    root.querySelectorAll('select.bl-sel').forEach((el) => el.addEventListener('change', () => {
      const line = Bill.state.lines[Number(el.dataset.line)];
      if (!line) return;
      if (el.dataset.col === 'type') {
        Bill.setLineType(line, el.value);
        const words = Bill.typeWords[el.value] || el.value;
        toast(`${line.productName} — ${words} ${fig(Bill.rateShown(line))}${Bill.effType(line) !== 'na' && Money.rate(line.gstRate) > 0 ? ' + GST' : ''}`);
      } else if (el.dataset.col === 'gst') {
        const [rate, type] = el.value.split('|');
        Bill.setLineGst(line, rate ? rate + '%' : '', type || 'na');
        const again = root.querySelector(`select.bl-sel[data-line="${el.dataset.line}"][data-col="gst"]`);
        if (again) again.focus();
      }
    }));
    root.querySelectorAll('[data-remove]').forEach((el) => el.addEventListener('click', () => {
      const line = Bill.state.lines[Number(el.dataset.remove)];
      if (line) Bill.remove(line);
      toItem();
    }));
    root.querySelectorAll('[data-turn]').forEach((el) => el.addEventListener('click', () => {
      const line = Bill.state.lines[Number(el.dataset.turn)];
      if (!line) return;
      Bill.turn(line);
      toast(line.back ? `${line.productName} — taken back, off the total and onto the shelf` : `${line.productName} — sold again`);
    }));
  }

  // A box hands over what was typed; the bill redraws the grid. A figure the
  // bill refuses stays out of it: the box gets its own figure back with the
  // sentence under it, and answers false.
  function handOver(el) {
    const line = Bill.state.lines[Number(el.dataset.line)];
    if (!line) return true;
    const col = el.dataset.col;
    const typed = el.value;
    const drawn = el.dataset.drawn;
    const rowBox = (c) => root.querySelector(`input.bl-cell[data-line="${el.dataset.line}"][data-col="${c}"]`);
    let r = null;
    if (col === 'rate') r = Bill.setRateShown(line, typed, drawn);
    else if (typed === drawn) return true;
    else if (col === 'pack') r = Bill.setPackLoose(line, typed, rowBox('cut') ? rowBox('cut').value : '');
    else if (col === 'cut') r = Bill.setPackLoose(line, rowBox('pack') ? rowBox('pack').value : '', typed);
    else if (col === 'free') r = Bill.setFree(line, typed);
    else if (col === 'dpct') Bill.setDiscPct(line, typed);
    else if (col === 'disc') Bill.set(line, 'disc', typed);
    if (r && r.notice) toast(r.notice);
    if (!r || !r.error) return true;
    el.value = drawn;
    let said = el.parentNode.querySelector('.bl-refused');
    if (!said) { said = document.createElement('div'); said.className = 'bl-refused'; el.after(said); }
    said.textContent = r.error;
    el.focus();
    el.select();
    return false;
  }

  const WALK_COLS = ['pack', 'cut', 'free', 'rate', 'dpct', 'disc'];
  function gridKeys(e, el) {
    if (e.isComposing || e.ctrlKey || e.altKey || e.metaKey) return;
    const i = Number(el.dataset.line);
    const col = el.dataset.col;
    // The figure typed goes over first: handed over on the way out, its redraw
    // would take the caret from the item box it was just given.
    if (e.key === 'Escape') { e.preventDefault(); if (handOver(el)) toItem(); return; }
    if (e.key !== 'Enter' && e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    const line = Bill.state.lines[i];
    if (!handOver(el)) return;
    if (e.key === 'Enter') {
      setTimeout(() => {
        if (!root) return;
        const at = Bill.state.lines.indexOf(line);
        if (at < 0) { toItem(); return; }
        for (const c of WALK_COLS.slice(WALK_COLS.indexOf(col) + 1)) {
          const next = root.querySelector(`input.bl-cell[data-line="${at}"][data-col="${c}"]`);
          if (next) { next.focus(); next.select(); return; }
        }
        toItem();
      }, 0);
      return;
    }
    const at = Bill.state.lines.indexOf(line);
    const target = (at < 0 ? i : at) + (e.key === 'ArrowDown' ? 1 : -1);
    const next = root.querySelector(`input.bl-cell[data-line="${target}"][data-col="${col}"]`);
    if (next) { next.focus(); next.select(); } else toItem();
  }

  function wireMoney() {
    root.querySelectorAll('[data-gstmode]').forEach((el) => el.addEventListener('click', () => chooseTax(el.dataset.gstmode)));
    root.querySelectorAll('[data-pay]').forEach((el) => el.addEventListener('click', () => { Bill.state.payMethod = el.dataset.pay; Bill.changed(); }));
    const dt = $('#dtypeBtn');
    if (dt) dt.addEventListener('click', () => { Bill.state.discountIsPercent = !Bill.state.discountIsPercent; Bill.changed(); });
    const disc = $('#discBox');
    if (disc) {
      disc.addEventListener('change', () => { if (disc.isConnected) { Bill.state.discount = num(disc.value); Bill.changed(); } });
      disc.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.shiftKey) return;
        e.preventDefault();
        Bill.state.discount = num(disc.value);
        Bill.changed();
        const next = [$('#recvBox'), Bill.state.payMethod === 'split' ? $('#splitCash') : null, $('#saveBtn')].find((x) => x && visible(x));
        if (next) next.focus(); else toItem();
      });
    }
    wirePay();
    const save = $('#saveBtn');
    if (save) save.addEventListener('click', () => act('save'));
    const clear = $('#clearBtn');
    if (clear) clear.addEventListener('click', () => act('new'));
  }

  // ================================================================ the caret

  function toItem(atEnd) {
    const el = itemBox();
    if (!el) return;
    el.focus();
    if (atEnd) { const n = el.value.length; quietly(() => el.setSelectionRange(n, n)); }
  }
  const toItemSoon = () => setTimeout(() => toItem(), 0);
  // A cut line's count is typed in its cut cell, a whole one's in its pack cell.
  function toQty(line) {
    const at = Bill.state.lines.indexOf(line);
    const cell = (col) => root && root.querySelector(`input.bl-cell[data-line="${at}"][data-col="${col}"]`);
    const el = (line.loose && cell('cut')) || cell('pack');
    if (!el) { toItem(); return; }
    el.focus();
    el.select();
  }
  // Whose cell the caret stands in: quantity, rate or rupee discount.
  function lineAtCaret() {
    const a = document.activeElement;
    if (!a || !root || !root.contains(a) || !a.classList.contains('bl-cell')) return null;
    if (!['pack', 'cut', 'rate', 'disc'].includes(a.dataset.col)) return null;
    return Bill.state.lines[Number(a.dataset.line)] || null;
  }

  // ================================================================ actions

  function act(what) {
    const s = Bill.state;
    switch (what) {
      case 'help': if (has('Keys', 'sheet')) quietly(() => Keys.sheet()); return;
      case 'party': {
        const el = ['#pb-name', '#pb-phone', '#pb-doctor'].map($).find((x) => x && visible(x));
        if (!el) { toast('This style keeps the customer boxes on the bill itself'); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'billdate': { const el = $('#pb-date'); if (el && visible(el)) { el.focus(); quietly(() => el.select()); } return; }
      case 'item': case 'back': toItem(); return;
      case 'trade': setTrade(Bill.isWholesale() ? 'retail' : 'wholesale'); return;
      case 'pay': {
        const at = PAY_WAYS.indexOf(s.payMethod);
        s.payMethod = PAY_WAYS[(at + 1) % PAY_WAYS.length];
        Bill.changed();
        toast(payWord(s.payMethod));
        return;
      }
      case 'disc': {
        const el = $('#discBox');
        if (!el || !visible(el)) { toast('Bill discount is switched off in Settings', true); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'dtype': {
        if (!$('#dtypeBtn')) { toast('Bill discount is switched off in Settings', true); return; }
        s.discountIsPercent = !s.discountIsPercent;
        Bill.changed();
        toast(s.discountIsPercent ? 'Discount is a PERCENT now' : 'Discount is RUPEES now');
        const el = $('#discBox'); if (el) el.focus();
        return;
      }
      case 'nogst': case 'gstextra': {
        if (!isOn('gstEnabled', true)) { toast('GST is off for this shop in Settings — every bill is already without it', true); return; }
        const way = what === 'nogst' ? 'none' : 'extra';
        chooseTax(Bill.gstMode() === way ? '' : way);
        return;
      }
      case 'advance': toggleHeld(); return;
      case 'charge': chargeBox(); return;
      case 'dccomm': commissionBox({}); return;
      case 'recv': {
        const el = $('#recvBox');
        if (!el || !visible(el)) { toast('Received is asked for on a cash bill'); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'save': doSave({}); return;
      case 'saveprint': doSave({ print: true }); return;
      case 'newparty': partyCard(''); return;
      case 'new': clearBill(); return;
      case 'newtab': newTab(); return;
      case 'del': case 'turn': {
        const line = lineAtCaret();
        if (!line) { toast('Stand on a row first — ↑ ↓ in the quantity column', true); return; }
        if (what === 'del') { Bill.remove(line); toItem(); return; }
        Bill.turn(line);
        toast(line.back ? `${line.productName} — taken back` : `${line.productName} — sold again`);
        return;
      }
      default:
    }
  }

  function setTrade(to) {
    const biz = setting('bizType', 'retail');
    if (biz !== 'both') { toast(`This counter is set to ${biz} only — change it in Settings`, true); return; }
    const n = Bill.setMode(to);
    toItem();
    toast((to === 'wholesale' ? 'Wholesale — to a firm' : 'Retail — to a patient') + (n ? ` · ${lines(n)} re-priced at the trade rate` : ''));
  }

  function setPriceType(t) {
    const r = Bill.setPriceType(t);
    const words = t === 'party' ? 'Party' : Bill.typeWords[r.type] || r.type;
    toast(r.count ? `${lines(r.count)} repriced at ${words}` : `New lines at ${words}`);
    toItem();
  }

  function chooseTax(way) {
    let tax = { collects: true };
    try { tax = Settings.tax(); } catch { /* a regular shop */ }
    if (tax.collects === false && way !== 'none') { toast(`${noGstReason(tax)} — Settings → Taxes & GST says so`, true); return; }
    const now = Bill.setGstMode(way);
    if (now === 'none') toast('Without GST — no tax on this bill; it prints as a Bill of Supply');
    else if (now === 'extra') {
      const n = overMrpLines();
      if (n) toast(`GST Extra — the tax goes on top of each rate. ${lines(n)} ${n === 1 ? 'comes' : 'come'} to more than the MRP: lower the rate to sell at the MRP`, true);
      else toast('GST Extra — the tax goes on top of each rate on this bill');
    } else toast('With GST — each medicine\'s own way again');
  }

  // ---- Tabs.
  function dropCounterState() {
    query = '';
    pick = 0;
    editing = null;
    regulars = null;
    national = { text: '', rows: null };
    if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
  }
  function bringForward() {
    // The points held are one phone's; another bill's phone reads its own.
    const ten = tenOf(Bill.state.customerPhone);
    if (ten !== loyalty.phone) { dropLoyalty(); if (ten) readLoyalty(ten); }
    dropWatch();
    draw();
    toItemSoon();
  }
  function goTab(i) {
    if (i === Bill.activeTab()) return;
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    dropCounterState();
    held(() => Bill.switchTab(i));
    bringForward();
  }
  function newTab() {
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    dropCounterState();
    const made = held(() => Bill.openTab());
    if (!made) return;
    bringForward();
    const n = Bill.tabList().length - 1;
    toast(`A new bill — ${n} more open above (Ctrl+Tab)`);
  }
  async function closeTabAt(i) {
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    const r = Bill.tabList()[i];
    if (!r) return;
    if (r.lines || r.editing) {
      const body = r.editing ? `The correction to ${esc(r.editing)} is dropped — the saved bill does not change.`
        : `${esc(r.who || 'This bill')} has ${lines(r.lines)} on it — nothing has been saved.`;
      if (!(await confirmBox('Close this bill?', body))) return;
      if (busySaving()) { toast(BUSY_WORDS, true); return; }
    }
    if (i === Bill.activeTab()) dropCounterState();
    held(() => Bill.closeTab(i));
    bringForward();
  }
  function stepTab(by) {
    const n = Bill.tabList().length;
    if (n < 2) return;
    goTab((Bill.activeTab() + by + n) % n);
  }

  async function clearBill() {
    const n = Bill.state.lines.length;
    if (isOn('confirmClear', true) && n && !(await confirmBox('Clear this bill?', `${lines(n)} will be thrown away.`))) return;
    if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
    dropCounterState();
    held(() => Bill.clear());
    peekNo();
    draw();
    toItem();
  }

  async function accept() {
    const s = Bill.state;
    const t = Bill.totals();
    const ok = await confirmBox('Accept the bill?',
      `${s.lines.length} item(s) - <b>${esc(money(t.grandTotal))}</b>.<br>Enter saves and prints. Esc goes back to the bill.`);
    if (ok) act('saveprint'); else toItem();
  }

  const peekNo = () => { if (typeof Bill.peekNo === 'function') quietly(() => Bill.peekNo()); };

  // The new patient (or firm) card: the party's boxes in one dialog, for the
  // skins that keep them off the bill.
  // ================================================================ putting medicines on

  function commitMed(p, loose, opts = {}) {
    if (!p) return;
    if (loose && !(Bill.perPack(p) > 1)) { toast(`${p.name} is not sold in cut units — set the pack size on the medicine.`, true); return; }
    const sell = Bill.sellableBatches(p);
    if (Bill.batchesOf(p).length && !sell.length) {
      const x = extraOf(p);
      const mate = saltMode() && trim(x.salt) && medicines().some((m) => m !== p && trim(extraOf(m).salt).toLowerCase() === trim(x.salt).toLowerCase() && Bill.stockOf(m) > 0);
      if (mate) { toast(`${p.name}: every batch is finished or expired — the same salt is on your shelf`, true); otherBrands(p, 'out'); return; }
      toast(`${p.name}: every batch is finished or expired.`, true);
      return;
    }
    const qty = opts.qty || read(query).qty || 0;
    if (sell.length > 1) { askBatch(p, { loose, qty, scan: !!opts.scan }); return; }
    place(p, Bill.firstBatch(p), loose, qty, !!opts.scan);
  }

  function place(p, batch, loose, qty, scan) {
    const r = held(() => Bill.add(p, { batch, loose: !!loose, qty: qty || 1 }));
    if (!r || r.error) {
      if (scan) { draw(); toItem(); }
      toast(r ? r.error : 'Could not put it on the bill', true);
      return false;
    }
    if (r.warning) toast(r.warning, true);
    if (r.notice) toast(r.notice);
    query = '';
    pick = 0;
    national = { text: '', rows: null };
    editing = r.line;
    draw();
    if (qty || scan) toItem(); else toQty(r.line);
    return true;
  }

  // Which batch is in the chemist's hand, and whether the strip is sold whole or cut.
  function askBatch(p, { loose, qty, scan }) {
    const rows = Bill.sellableBatches(p);
    const pp = Bill.perPack(p);
    const cuttable = pp > 1;
    let cut = !!loose && cuttable;
    let at = 0;
    let taken = false;
    const pack = packWord(p);
    const unit = cutWord(p);
    const rowsHtml = () => rows.map((b, i) => {
      const exp = Bill.batchExp(b);
      const ml = exp ? Bill.monthsLeft(exp) : null;
      const mark = Bill.isExpired(b) ? ' expired' : Bill.expiringSoon(b) ? ' soon' : '';
      const rate = Bill.rateFor(b, p);
      const stock = Bill.batchQty(b);
      return `<button type="button" class="bd-row${i === at ? ' on' : ''}" data-batch="${i}">`
        + `<kbd>${i < 9 ? i + 1 : ''}</kbd><span class="bd-no">${esc(Bill.batchNo(b) || '—')}</span>`
        + `<span class="bd-exp${mark}">${esc(exp ? (Dates.expiryShow(exp) || exp) : '—')}${mark && ml !== null ? ` · ${ml}m` : ''}</span>`
        + `<span class="bd-rate">${esc(cut ? fig(rate / pp) + '/' + unit : fig(rate))}</span>`
        + `<span class="bd-left">${esc(cut ? qtyText(Money.round2(stock * pp)) + ' ' + unit : qtyText(stock) + ' ' + pack)} left</span></button>`;
    }).join('');
    const modeHtml = () => {
      if (!cuttable) return '';
      const rate = Bill.rateFor(rows[at], p);
      return '<div class="bd-mode"><span>Sell as</span>'
        + `<button type="button" class="bd-way${cut ? '' : ' on'}" data-cut="0">Full ${esc(pack)} ${esc(fig(rate))}</button>`
        + `<button type="button" class="bd-way${cut ? ' on' : ''}" data-cut="1">Cut ${esc(unit)} ${esc(fig(rate / pp))} each</button>`
        + `<span class="bd-note">1 ${esc(pack)} = ${esc(qtyText(pp))} ${esc(unit)} <kbd>L</kbd></span></div>`;
    };
    const html = `<h3>${esc(p.name)}</h3><div class="sub">Which batch is in your hand? — ↑↓ Enter, or press its number${cuttable ? ' · L to switch between whole and cut' : ''}</div>`
      + `<div class="bd-body">${modeHtml()}<div class="bd-rows">${rowsHtml()}</div></div>`;
    let close = null;
    close = modal(html, (back, shut) => {
      const body = back.querySelector('.bd-body');
      const redraw = () => {
        body.innerHTML = modeHtml() + `<div class="bd-rows">${rowsHtml()}</div>`;
        wireRows();
        const on = body.querySelector(`[data-batch="${at}"]`);
        if (on) on.focus();
      };
      const take = (i) => {
        if (taken || !rows[i]) return;
        taken = true;
        shut();
        place(p, rows[i], cut, qty, scan);
      };
      function wireRows() {
        body.querySelectorAll('[data-batch]').forEach((el) => {
          el.addEventListener('click', () => take(Number(el.dataset.batch)));
          el.addEventListener('focus', () => {
            const i = Number(el.dataset.batch);
            if (i !== at) { at = i; body.querySelectorAll('[data-batch]').forEach((r) => r.classList.toggle('on', Number(r.dataset.batch) === at)); }
          });
        });
        body.querySelectorAll('[data-cut]').forEach((el) => el.addEventListener('click', () => { cut = el.dataset.cut === '1'; redraw(); }));
      }
      wireRows();
      back.addEventListener('keydown', (e) => {
        if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          at = Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
          redraw();
        } else if (e.key === 'Enter') {
          const t = e.target;
          if (t && t.dataset && t.dataset.cut !== undefined) return;
          e.preventDefault();
          take(at);
        } else if (/^[1-9]$/.test(e.key) && Number(e.key) <= rows.length) {
          e.preventDefault();
          take(Number(e.key) - 1);
        } else if ((e.key === 'l' || e.key === 'L') && cuttable) {
          e.preventDefault();
          cut = !cut;
          redraw();
        }
      }, true);
      setTimeout(() => { const on = body.querySelector(`[data-batch="${at}"]`); if (on && !taken) on.focus(); }, 0);
    }, () => { if (!taken) toItem(); });
    return close;
  }

  // ---- The national list, when the shelf has nothing.
  function askNational() {
    const t = query;
    if (looksLikeCode(t)) { clearTimeout(nationalTimer); nationalTimer = null; return; }
    if (trim(t).length < MIN_LOOKUP || read(t).list.length || (national.text === t && national.rows)) return;
    clearTimeout(nationalTimer);
    nationalTimer = setTimeout(async () => {
      nationalTimer = null;
      if (!has('Master', 'search')) return;
      let rows = null;
      try { rows = await Master.search(t, NATIONAL_ROWS); } catch { return; }
      if (query !== t) return;
      national = { text: t, rows: Array.isArray(rows) ? rows.slice(0, NATIONAL_ROWS) : [] };
      const a = document.activeElement;
      if (a && a.id === 'entry' && root && root.contains(a) && !dialogOpen() && !drawEntry()) { draw(); toItem(true); }
    }, NATIONAL_PAUSE_MS);
  }

  let stocking = false;
  // Settles once the dialog is gone, the medicine on the bill or not, so the
  // screen that asked can draw what changed.
  function stockAndSell(row) {
    if (stocking || !row) return Promise.resolve();
    stocking = true;
    let closed;
    const done = new Promise((ok) => { closed = ok; });
    const f = has('Master', 'asMedicine') ? Master.asMedicine(row) : { name: row.name, brand: row.mfr, salt: row.salt, unit: row.unit, mrp: row.mrp };
    const html = `<h3>${esc(f.name)}</h3><div class="sub">${esc(f.brand || '')}${f.salt ? ' · ' + esc(f.salt) : ''}<br>Not on your shelf yet. Add the box you are holding and it goes on the bill.</div>`
      + '<div class="ss-grid">'
      + '<label>Batch no.<input data-ss="batch" placeholder="if it has one"></label>'
      + '<label>Expiry<input data-ss="exp" placeholder="06/27 · if any"></label>'
      + '<label>Qty received<input data-ss="qty" type="number" min="0" step="1" value="1"></label>'
      + `<label>MRP<input data-ss="mrp" type="number" step="0.01" value="${f.mrp ? esc(f.mrp) : ''}"></label>`
      + '<label>Purchase rate<input data-ss="cost" type="number" step="0.01"></label>'
      + `<label>Sold as<input data-ss="unit" value="${esc(f.unit || '')}"></label></div>`
      + '<div class="error"></div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button>'
      + '<button type="button" class="primary" data-yes>Add and put on the bill</button></div>';
    modal(html, (back, close) => {
      const v = (k) => back.querySelector(`[data-ss="${k}"]`).value;
      const err = back.querySelector('.error');
      const yes = back.querySelector('[data-yes]');
      if (typeof Dates.autoSlash === 'function') Dates.autoSlash(back.querySelector('[data-ss="exp"]'));
      back.querySelector('[data-no]').addEventListener('click', () => close());
      yes.addEventListener('click', async () => {
        if (yes.disabled) return;
        err.textContent = '';
        const mrp = num(v('mrp'));
        if (!(mrp > 0)) { err.textContent = 'The printed MRP is what it is billed at — type it.'; return; }
        const exp = trim(v('exp'));
        if (exp && !Dates.expiry(exp)) { err.textContent = 'That expiry is not a date the app can read — type it as 06/27, or leave it empty.'; return; }
        const qty = num(v('qty'));
        const cost = num(v('cost'));
        const extra = { app: 'pharmacy', salt: f.salt || '', form: f.form || '' };
        if (num(f.unitsPerPack) > 1) { extra.unitsPerPack = num(f.unitsPerPack); extra.looseUnit = 'Tab'; }
        extra.batches = [{ batchNo: trim(v('batch')), expiryDate: exp, stock: qty, mrp, cost }];
        const product = {
          name: f.name, brand: f.brand || '', sellingPrice: mrp, purchasePrice: cost, mrp, gstType: 'include', gstRate: '5%',
          unit: trim(v('unit')) || f.unit || '', category: 'Health', quantity: qty, extra,
        };
        const was = yes.textContent;
        yes.disabled = true;
        yes.textContent = 'Adding…';
        try {
          const ans = await API.request('/products', { method: 'POST', body: product });
          const filed = (ans && ans.product) || ans;
          close();
          const list = medicines();
          list.unshift(filed);
          if (typeof onStocked === 'function') quietly(() => onStocked(filed));
          query = '';
          national = { text: '', rows: null };
          place(filed, Bill.firstBatch(filed), false, 0, false);
          toast(`${filed.name} added to your shelf and put on the bill`);
        } catch (e) {
          yes.disabled = false;
          yes.textContent = was;
          err.textContent = (e && e.message) || 'Could not add it';
        }
      });
    }, () => { stocking = false; closed(); });
    return done;
  }

  function otherBrands(p, why) {
    if (!saltMode()) return;
    const target = p || (Bill.state.lines.length ? Bill.state.lines[Bill.state.lines.length - 1]._product : null);
    const S = other('SaltUI');
    const picks = { list: medicines(), onPick: (m) => commitMed(m, false), onMarket: (row) => stockAndSell(row) };
    // Nothing under the caret: the salt finder on what was typed. A medicine without a salt says so.
    if (!target) { if (S && typeof S.finder === 'function') quietly(() => S.finder(query, picks)); return; }
    quietly(() => S.sameSalt(target, {
      list: medicines(), why,
      onPick: (m) => commitMed(m, false),
      onMarket: (row) => stockAndSell(row),
    }));
  }

  async function offerRegulars(party) {
    const R = other('Regulars');
    if (!R || typeof R.of !== 'function') return;
    const s = Bill.state;
    const who = Object.assign({}, party || {});
    if (!trim(who.name)) who.name = s.customerName;
    if (!trim(who.phone)) who.phone = s.customerPhone;
    if (!trim(who.name) && !trim(who.phone)) return;
    const phoneAsked = trim(s.customerPhone).replace(/\D/g, '').slice(-10);
    let bills = [];
    try { bills = has('Reports', 'load') ? await Reports.load() : []; } catch { bills = []; }
    const rows = quietly(() => R.of(who, bills)) || [];
    if (!rows.length) return;
    const phoneNow = trim(Bill.state.customerPhone).replace(/\D/g, '').slice(-10);
    if (phoneAsked && phoneNow && phoneAsked !== phoneNow) return;
    regulars = { party: who, rows };
    draw();
    toItem();
  }
  function takeRegulars(rows) {
    const R = other('Regulars');
    if (!R || typeof R.addToBill !== 'function') return;
    const r = held(() => R.addToBill(rows, medicines())) || { added: 0, missing: [] };
    regulars = null;
    query = '';
    pick = 0;
    draw();
    if (r.added) toast(`${lines(r.added)} added — what they usually take`);
    if (r.missing && r.missing.length) toast(`Not on the shelf: ${r.missing.join(', ')}`, true);
    toItem();
  }

  // ================================================================ barcodes

  // A scan that stalls arrives as runs of digits a moment apart: they are one
  // code, so `split` keeps the digits of the runs before this one (each begun
  // within SCAN_SPLIT of the last key, the first of them at scanner speed).
  const wedge = { keys: '', at: 0, el: null, was: null, split: false, code: '', codeAt: 0 };
  const typeable = (el) => !!el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable);
  const valueOf = (el) => (typeable(el) && 'value' in el && el.value !== '' ? el.value : null);

  function scanRun() {
    const c = wedge.code;
    const fresh = c && performance.now() - wedge.codeAt <= SCAN_KEPT_MS;
    wedge.code = '';
    return fresh ? c : '';
  }

  // Asked on every key: whether the screen is open without making the page lay
  // itself out, which at scanner speed would hold each key past the next.
  const openNow = () => !!root && root.isConnected && !root.closest('[hidden]');

  function onScanKey(e) {
    if (!openNow() || dialogOpen() || document.querySelector('.studio-back, .bill-studio')) return;
    const now = e.timeStamp || performance.now();
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      if (e.repeat || now - wedge.at > SCAN_GAP || !wedge.keys) {
        const stalled = !e.repeat && /^\d$/.test(e.key) && e.target === wedge.el && now - wedge.at <= SCAN_SPLIT
          && /^\d+$/.test(wedge.keys) && (wedge.split || wedge.keys.length > 1);
        if (stalled) wedge.split = true;
        else {
          wedge.keys = '';
          wedge.split = false;
          wedge.el = e.target;
          wedge.was = valueOf(e.target);
        }
      }
      if (e.repeat) { wedge.keys = ''; wedge.split = false; wedge.at = now; return; }
      wedge.keys += e.key;
      wedge.at = now;
      if (!typeable(e.target) && e.key !== ' ') toItem(true);
      return;
    }
    if (e.key !== 'Enter') return;
    const run = trim(wedge.keys);
    const quick = now - wedge.at <= 2 * SCAN_GAP;
    const began = wedge.el;
    const was = wedge.was;
    wedge.keys = '';
    wedge.split = false;
    if (run.length < SCAN_MIN || !quick) return;
    if (e.target && e.target.id === 'entry' && root.contains(e.target)) {
      wedge.code = run;
      wedge.codeAt = performance.now();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (began && began === e.target && 'value' in began) {
      began.value = was === null ? '' : was;
      began.dispatchEvent(new Event(began.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
    }
    if (!billScan(run)) linkCode(run);
  }

  // A code on a medicine goes straight on the bill; answers whether it was one.
  function billScan(code) {
    let c = trim(code);
    if (!c) return false;
    let qty = 1;
    let p = null;
    const m = QTY_RE.exec(c);
    if (m && trim(m[1]) && Number(m[2]) > 0) {
      p = onCode(m[1]);
      if (p) { c = trim(m[1]); qty = Number(m[2]); }
    }
    if (!p) p = onCode(c);
    if (!p) return false;
    query = '';
    pick = 0;
    const sell = Bill.sellableBatches(p);
    if (Bill.batchesOf(p).length && !sell.length) {
      draw();
      toItem();
      toast(`${p.name}: every batch is finished or expired.`, true);
      return true;
    }
    const same = Bill.state.lines.slice().reverse().find((l) => l._product === p && !l.loose && !l.back);
    if (same) {
      const b = !trim(same.batchNumber) ? Bill.firstBatch(p) : sell.find((x) => Bill.batchNo(x) === same.batchNumber);
      if (!trim(same.batchNumber) || b) { place(p, b || Bill.firstBatch(p), false, qty, true); return true; }
    }
    if (sell.length > 1) { askBatch(p, { loose: false, qty, scan: true }); return true; }
    place(p, Bill.firstBatch(p), false, qty, true);
    return true;
  }

  let linking = false;
  function linkCode(code) {
    if (linking) return;
    linking = true;
    query = '';
    pick = 0;
    draw();
    let at = 0;
    let found = [];
    let taken = false;
    const html = `<h3>New barcode — ${esc(code)}</h3><div class="sub">No medicine on your shelf has this code yet. Pick the one in your hand: the code is saved on it, and from the next scan it goes straight on the bill.</div>`
      + '<label class="lk-box">Medicine<input data-own-enter data-link placeholder="Type its name — ↑↓ Enter"></label><div class="lk-list"></div>';
    modal(html, (back, close) => {
      const input = back.querySelector('[data-link]');
      const list = back.querySelector('.lk-list');
      const drawList = () => {
        list.innerHTML = found.map((p, i) => `<div class="lk-row${i === at ? ' on' : ''}" data-lk="${i}"><b>${esc(p.name)}</b> <span>${esc(p.brand || '')}</span>`
          + ` <span>${esc(money(p.mrp || p.sellingPrice))}</span> <span>${esc(Bill.stockWords(p))}</span></div>`).join('');
        list.querySelectorAll('[data-lk]').forEach((el) => el.addEventListener('mousedown', (e) => { e.preventDefault(); take(found[Number(el.dataset.lk)]); }));
      };
      const take = (p) => {
        if (taken || !p) return;
        taken = true;
        const kept = keepCode(p, code);
        close();
        billScan(code);
        kept.then(() => toast(`Barcode saved on ${p.name} — the next scan goes straight on the bill`),
          (e) => toast(`${p.name} is on the bill, but its barcode was not saved (${(e && e.message) || 'no connection'}). It works until the app is closed.`, true));
      };
      input.addEventListener('input', () => { found = trim(input.value) ? Search.rank(medicines(), input.value, LINK_MATCHES) : []; at = 0; drawList(); });
      input.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          at = Math.max(0, Math.min(found.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
          drawList();
        } else if (e.key === 'Enter') { e.preventDefault(); take(found[at]); }
      });
      setTimeout(() => input.focus(), 0);
    }, () => { linking = false; if (!taken) toItem(); });
  }

  async function keepCode(p, code) {
    const c = trim(code);
    if (!p || !c || codesOf(p).includes(c.toLowerCase())) return p;
    let body;
    if (!trim(p.barcode)) {
      p.barcode = c;
      body = { barcode: c };
    } else {
      p.extra = p.extra && typeof p.extra === 'object' ? p.extra : {};
      const list = Array.isArray(p.extra.barcodes) ? p.extra.barcodes.slice() : [];
      list.push(c);
      p.extra.barcodes = list;
      body = { 'extra.barcodes': list };
    }
    const ans = await API.request('/products/' + encodeURIComponent(idOf(p)), { method: 'PUT', body, noLock: true });
    const filed = ans && (ans.product || ans.data);
    if (filed && typeof Shelf !== 'undefined' && typeof Shelf.merge === 'function') {
      try { await Shelf.merge('medicines', filed); } catch { /* the kept copy catches up at the next read */ }
    }
    return filed || p;
  }

  // ================================================================ saving

  const namesOf = (ls) => [...new Set(ls.map((l) => l.productName))].join(', ');

  // The buyer's state of an inter-state bill, asked at the save ('' when not chosen).
  function askState() {
    const S = other('Suppliers');
    const states = S && Array.isArray(S.STATES) ? S.STATES : [];
    const opts = '<option value="">— choose —</option>' + states.map((p) => {
      const [code, name] = Array.isArray(p) ? p : [p.code, p.name];
      return `<option value="${esc(code)}">${esc(code)} ${esc(name)}</option>`;
    }).join('');
    return new Promise((resolve) => {
      let chosen = '';
      modal('<h3>Which state is the buyer in?</h3><div class="sub">This bill is marked inter-state, so it is filed with the state it goes to.</div>'
        + `<label>State<select data-pos>${opts}</select></label>`
        + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Save the bill</button></div>',
      (back, close) => {
        const box = back.querySelector('[data-pos]');
        back.querySelector('[data-no]').addEventListener('click', () => close());
        back.querySelector('[data-yes]').addEventListener('click', () => { chosen = trim(box.value); if (chosen) close(); else box.focus(); });
        setTimeout(() => box.focus(), 0);
      }, () => resolve(chosen));
    });
  }

  async function saveBill(ui) {
    const ask = ui && typeof ui.ask === 'function' ? ui.ask : async () => true;
    const tell = ui && typeof ui.tell === 'function' ? ui.tell : () => {};
    const focus = ui && typeof ui.focus === 'function' ? ui.focus : () => {};
    if (saving) return null;
    saving = true;
    try {
      const s = Bill.state;
      const wholesale = Bill.isWholesale();
      const rx = isOn('rxWarn', true);
      const rxLines = Bill.rxLines();
      const h1 = Bill.h1Lines();
      if (wholesale && rx && rxLines.length && !trim(s.buyerDl)) {
        const yes = await ask('No drug licence for this buyer',
          `${esc(namesOf(rxLines))} is a scheduled medicine, and a wholesale sale of it is made against the buyer's drug licence. Save this bill without recording one?`, { yes: 'Save anyway' });
        if (!yes) { focus('dl'); return null; }
      }
      if (!wholesale && rx && rxLines.length && !trim(s.doctor)) {
        tell(`${namesOf(rxLines)} needs a prescription — fill in the doctor's name.`, true);
        focus('doctor');
        return null;
      }
      if (!wholesale && rx && h1.length && !trim(s.patientAddress)) {
        tell(`${namesOf(h1)} goes in the H1 register — the patient's address is part of the entry.`, true);
        focus('address');
        return null;
      }
      if (Bill.interState() && typeof Bill.placeOfSupply === 'function' && !Bill.placeOfSupply()) {
        const code = await askState();
        if (!code) { tell('An inter-state bill is filed with the buyer\'s state — choose it, then save again.', true); return null; }
        s.buyerState = code;
      }
      if (s.payMethod === 'split' && typeof Bill.payNow === 'function' && typeof Bill.splitParts === 'function') {
        const toPay = Bill.payNow(Bill.totals().grandTotal).toPay;
        if (toPay > 0.004 && Bill.splitParts(toPay).got <= 0.004) {
          tell('Type how much came in cash and how much by UPI', true);
          focus('split');
          return null;
        }
      }
      const over = Bill.oversold();
      if (over.length) {
        const yes = await ask('More than the batch holds', `${esc(over.map((l) => l.productName).join(', '))} — the batch does not have that many. Save anyway?`, { yes: 'Save anyway' });
        if (!yes) return null;
      }
      const saved = asRead();
      if (!(await creditLimitOk(ask))) return null;
      const party = { name: trim(s.customerName), phone: trim(s.customerPhone) };
      const t = Bill.totals();
      const oldPaid = typeof Bill.payNow === 'function' ? num(Bill.payNow(t.grandTotal).oldPaid) : 0;
      const drawer = typeof Bill.intoOf === 'function' ? quietly(() => Bill.intoOf('cash')) : '';
      const state = Bill.state;
      const doctor = { name: trim(state.doctor), address: trim(state.doctorAddress), second: trim(state.doctor2) };
      const firm = wholesale ? Object.assign({}, state) : null;
      if (typeof Bill.save !== 'function') { tell('Could not save the bill', true); return null; }
      let res;
      try { res = await Bill.save(); } catch (e) { res = { error: (e && e.message) || 'Could not save the bill' }; }
      if (!res || res.error || !res.invoice) { tell((res && res.error) || 'Could not save the bill', true); return null; }
      const inv = res.invoice;
      const queued = !!(res.queued || inv.queued);
      const updated = !!(res.updated || inv.updated);
      Object.assign(saved, inv);

      // After the save, in this order; a failure of a later part never stops the chain.
      if (!queued && !updated && has('Billing', 'addDue')) quietly(() => Billing.addDue(inv));
      if (oldPaid > 0.004) {
        if (queued) tell(`No connection — the ${money(oldPaid)} against the old due was not recorded. Collect it from Udhaar once the line is back.`, true);
        else if (has('Billing', 'collectOld')) quietly(() => Billing.collectOld({ party, amount: oldPaid, bill: inv.invoiceId || inv.invoiceNumber || '', into: drawer }));
      }
      if (has('Standing', 'forget')) quietly(() => Standing.forget(party));
      if (has('Billing', 'readBills')) quietly(() => Billing.readBills());
      if (queued) tell('No connection — bill saved on this computer. It goes to the server by itself when the line is back.');
      if (!queued && !updated && has('Billing', 'settlePhonePe')) { try { await Billing.settlePhonePe(inv); } catch { /* said there */ } }
      if (has('Quick', 'sold')) quietly(() => Quick.sold(inv));
      if (has('Billing', 'dropLoyalty')) quietly(() => Billing.dropLoyalty());
      if (has('Parties', 'remember')) quietly(() => Parties.remember(state, { wholesale }));
      if (firm) quietly(() => keepFirmCard(firm, {}));
      if (doctor.name && has('Doctors', 'remember')) {
        quietly(() => Doctors.remember(doctor.name, doctor.address, t.grandTotal));
        if (doctor.second) quietly(() => Doctors.remember(doctor.second, '', 0));
      }
      if (has('Reports', 'forget')) quietly(() => Reports.forget());
      // The next bill to this customer shows what they were just charged.
      if (has('PartyHistory', 'load')) Promise.resolve().then(() => PartyHistory.load(true)).then(() => quietDraw(), () => {});
      if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
      held(() => Bill.clear());
      peekNo();
      saving = false;
      if (root) draw();
      return { res, saved };
    } finally {
      saving = false;
    }
  }

  // The bill as the customer reads it, before it is cleared.
  function asRead() {
    const s = Bill.state;
    const t = Bill.totals();
    const out = {
      customerName: trim(s.customerName), customerPhone: trim(s.customerPhone), doctorName: trim(s.doctor),
      paymentMethod: s.payMethod, date: new Date().toISOString(), items: Bill.invoiceLines(),
      subtotal: Money.round2(t.taxable), gst: Money.round2(t.tax), cgst: Money.round2(t.cgst), sgst: Money.round2(t.sgst),
      discount: Money.round2(t.discount), roundOff: Money.round2(t.roundOffAmount), grandTotal: Money.round2(t.grandTotal),
    };
    if (t.charges.length) out.charges = t.charges.map((c) => ({ name: c.name, amount: Money.round2(c.amount), taxable: t.chargeTax > 0.004 }));
    return out;
  }

  async function creditLimitOk(ask) {
    const s = Bill.state;
    const phone = trim(s.customerPhone);
    if (s.payMethod !== 'credit' || !phone || !has('Parties', 'all') || !has('Suppliers', 'customers') || !has('Dues', 'overLimit')) return true;
    try {
      const party = (Parties.all() || []).find((p) => trim(p.phone) === phone);
      if (!party) return true;
      const card = (Suppliers.customers() || []).find((c) => trim(c.phone) === phone);
      const limit = num(card && card.creditLimit);
      if (!(limit > 0)) return true;
      let bills = [];
      try { bills = has('Reports', 'load') ? await Reports.load() : []; } catch { bills = []; }
      const g = Bill.totals().grandTotal;
      const pn = typeof Bill.payNow === 'function' ? Bill.payNow(g) : { toPay: g };
      const due = Math.max(0, num(pn.toPay) - num(s.received));
      const sentence = Dues.overLimit({ name: party.name || phone, limit, outstanding: Dues.outstandingOf(bills, party), bill: due });
      if (!sentence) return true;
      return !!(await ask('Over the credit limit', `${esc(sentence)} Save anyway?`, { yes: 'Save anyway' }));
    } catch { return true; }
  }

  async function keepFirmCard(state, more) {
    try {
      const S = other('Suppliers');
      const name = trim(state && state.customerName);
      if (!S || !name) return null;
      await S.load();
      const digits = (v) => trim(v).replace(/\D/g, '');
      let card = S.findAny(name, 'customer');
      if (!card && trim(state.customerPhone)) card = (S.customers() || []).find((c) => digits(c.phone) && digits(c.phone) === digits(state.customerPhone));
      const gstin = trim(state.buyerGstin).toUpperCase();
      const stateName = trim(more && more.state) || S.stateName(trim(state.buyerState) || gstin.slice(0, 2)) || '';
      const fields = {
        type: 'customer', kind: 'firm', name, phone: trim(state.customerPhone), gstin, drugLicense: trim(state.buyerDl),
        address: trim(state.patientAddress), state: stateName, creditDays: trim(state.creditDays), contact: trim(more && more.contact),
      };
      if (!card) return await S.add(fields);
      const next = Object.assign({}, card);
      let filled = false;
      for (const k of ['phone', 'gstin', 'drugLicense', 'address', 'state', 'contact']) {
        if (!trim(next[k]) && fields[k]) { next[k] = fields[k]; filled = true; }
      }
      if (!num(next.creditDays) && num(fields.creditDays) > 0) { next.creditDays = num(fields.creditDays); filled = true; }
      if (next.kind !== 'firm') { next.kind = 'firm'; filled = true; }
      return filled ? await S.update(idOf(card), next) : card;
    } catch { return null; }
  }

  function focusBox(field) {
    const ids = { dl: '#pb-dl', doctor: '#pb-doctor', address: '#pb-addr', split: '#splitCash' };
    const el = $(ids[field] || '');
    if (el && visible(el)) { el.focus(); quietly(() => el.select()); return; }
    if (field === 'split') return;
    if (skinNow() === 'ledger') { partyCard({ dl: 'buyerDl', doctor: 'doctor', address: 'patientAddress' }[field]); return; }
    if (field === 'dl') return;
    setSkin('pharmacy');
    setTimeout(() => { const again = $(ids[field]); if (again) again.focus(); }, 50);
  }

  async function doSave(opts = {}) {
    if (busySaving()) { toast(BUSY_WORDS, true); return null; }
    const out = await saveBill({ ask: (title, html) => confirmBox(title, html), tell: (t, bad) => toast(t, bad), focus: focusBox });
    if (!out) return null;
    const { res, saved } = out;
    if (res.updated) {
      toast('Bill updated, and the stock moved by the difference');
      if (typeof show === 'function') show('r-sale');
      return out;
    }
    if (has('Receipt', 'show')) quietly(() => Receipt.show(saved, { onNew: () => toItemSoon(), forcePrint: !!opts.print }));
    else {
      if (!res.queued) toast(`Bill ${trim(saved.invoiceNumber || saved.invoiceId) || ''} saved`.replace('  ', ' '));
      toItemSoon();
    }
    if (!res.queued && has('WaWeb', 'afterSave') && quietly(() => WaWeb.afterSave()) && has('WaWeb', 'toNumber')
      && quietly(() => WaWeb.toNumber(saved.customerPhone)) && has('Receipt', 'viaShop')) {
      quietly(() => Receipt.viaShop(saved, Settings.shop(), { quiet: true }));
    }
    return out;
  }

  // ================================================================ the screen's neighbours

  function setSkin(id) {
    const known = SKINS.some((k) => k.id === id) ? id : 'voucher';
    try { Settings.set('skin', known); } catch { /* drawn with what is there */ }
    draw();
    toItemSoon();
  }

  function chips() {
    const slot = document.getElementById('tbslot');
    if (!slot || !shown()) return;
    const now = skinNow();
    let html = '<span class="lbl">Style</span><select id="skinPick" title="How the bill looks — Ctrl+1 to Ctrl+5">'
      + SKINS.map((k) => `<option value="${k.id}" title="${k.key}"${k.id === now ? ' selected' : ''}>${esc(k.name)}</option>`).join('') + '</select>'
      + '<button type="button" class="tb-flat" id="keysBtn" title="Every key, in one list">F1</button>';
    if (salesFolk.length) {
      const on = txt(Bill.state.staffId);
      html += '<span class="lbl">Salesman</span><select id="staffPick" title="Who made this bill — for the by-salesman report"><option value="">—</option>'
        + salesFolk.map((m) => `<option value="${esc(idOf(m))}"${txt(idOf(m)) === on ? ' selected' : ''}>${esc(m.name)}</option>`).join('') + '</select>';
    }
    let series = '';
    if (!Bill.state.editing && has('Series', 'picker')) series = quietly(() => Series.picker(Bill.state.series)) || '';
    slot.innerHTML = html + (typeof series === 'string' ? series : '');
    if (series && typeof series !== 'string' && series.nodeType) slot.appendChild(series);
    const skin = slot.querySelector('#skinPick');
    skin.addEventListener('change', () => setSkin(skin.value));
    slot.querySelector('#keysBtn').addEventListener('click', () => act('help'));
    const staff = slot.querySelector('#staffPick');
    if (staff) staff.addEventListener('change', () => {
      const m = salesFolk.find((x) => txt(idOf(x)) === staff.value);
      Bill.state.staffId = m ? txt(idOf(m)) : '';
      Bill.state.staffName = m ? txt(m.name) : '';
    });
    const pickSeries = series ? slot.querySelector('select:not(#skinPick):not(#staffPick)') : null;
    if (pickSeries && typeof Bill.setSeries === 'function') pickSeries.addEventListener('change', () => {
      Bill.setSeries(pickSeries.value);
      const name = has('Series', 'nameOf') ? quietly(() => Series.nameOf(pickSeries.value)) : pickSeries.selectedOptions[0].textContent;
      toast(`This bill goes in the ${name || 'Main'} series`);
    });
  }

  async function readStaff() {
    let list = [];
    try {
      const ans = await API.request('/staff');
      const rows = (ans && (ans.staff || ans.data)) || [];
      list = Array.isArray(rows) ? rows.filter((m) => m && m.isActive !== false) : [];
    } catch { list = []; }
    salesFolk = list;
    const s = Bill.state;
    const u = quietly(() => API.user.get()) || {};
    if (!trim(s.staffId) && !trim(s.staffName) && trim(u.staffId)) {
      s.staffId = trim(u.staffId);
      s.staffName = trim(u.name) || trim((list.find((m) => txt(idOf(m)) === trim(u.staffId)) || {}).name);
    }
    chips();
  }

  function mount(el, meds, opts) {
    if (!el) return;
    root = el;
    source = meds || [];
    onStocked = opts && typeof opts.onStocked === 'function' ? opts.onStocked : null;
    readStaff();
    if (has('DocComm', 'load')) Promise.resolve().then(() => DocComm.load()).then(() => { if (trim(Bill.state.doctor)) quietDraw(); }, () => {});
    if (has('PayInto', 'load')) Promise.resolve().then(() => PayInto.load()).then(() => { if (has('PayInto', 'asks') && PayInto.asks()) quietDraw(); }, () => {});
    peekNo();
    if (!listening) { listening = true; Bill.onChange(onBill); }
    if (!root.dataset.dueDraw) { root.dataset.dueDraw = '1'; root.addEventListener('focusin', dueDraw); }
    if (!histories) {
      histories = true;
      if (has('PartyHistory', 'load')) quietly(() => PartyHistory.load());
      if (has('SupplierHistory', 'load')) Promise.resolve().then(() => SupplierHistory.load()).then(() => quietDraw(), () => {});
    }
    draw();
    toItemSoon();
  }

  // ---- The one key handler of the counter.
  function onKey(e) {
    if (!shown() || e.defaultPrevented || e.isComposing) return;
    if (dialogOpen()) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const take = (what) => { e.preventDefault(); e.stopPropagation(); if (typeof what === 'function') what(); else act(what); };
    if (FKEY[e.key] && e.key !== 'F1' && !ctrl) return take(FKEY[e.key]);
    if (e.altKey && !ctrl) {
      const code = (e.code || '').startsWith('Key') ? e.code.slice(3).toLowerCase() : k;
      if (ALT_KEY[code]) return take(ALT_KEY[code]);
      if (code === 'q') return take(() => { if (has('Billing', 'qrNow')) quietly(() => Billing.qrNow()); });
      return undefined;
    }
    if (ctrl && e.shiftKey && k === 'n') return take('newtab');
    if (ctrl && e.key === 'Tab') return take(() => stepTab(e.shiftKey ? -1 : 1));
    if (ctrl && !e.shiftKey) {
      if (k === 's') return take('save');
      if (k === 'p') return take('newparty');
      if (k === 'n') return take('new');
      if (e.key === 'Delete' || e.key === 'Backspace') return take('del');
      const n = /^[1-5]$/.test(e.key) ? Number(e.key) : /^Digit[1-5]$/.test(e.code || '') ? Number(e.code.slice(5)) : 0;
      if (n) return take(() => setSkin(SKINS[n - 1].id));
    }
    if (e.key === 'Escape' && !ctrl && !e.altKey) {
      const a = document.activeElement;
      if (!(a && a.id === 'entry')) return take('back');
    }
    return undefined;
  }

  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', onScanKey, true);
    document.addEventListener('keydown', onKey);
  }
  if (typeof Settings !== 'undefined' && typeof Settings.onChange === 'function') {
    Settings.onChange(() => {
      if (!root) return;
      const n = held(() => Bill.syncMode());
      draw();
      if (n) toast(`${lines(n)} re-priced — this counter is now ${Bill.isWholesale() ? 'wholesale' : 'retail'}`);
    });
  }

  // ================================================================ who the bill is for

  const PARTY_KEEP_MS = 120;
  let lastPut = {};                 // box → the party last put on from it
  let loyalty = { phone: '', balance: 0 };
  const tenOf = (v) => { const d = trim(v).replace(/\D/g, ''); return d.length >= 10 ? d.slice(-10) : ''; };

  // The list under a box: party rows or prescriber rows, walked by ↑↓, taken by Enter or a click.
  function dropList(box, rowsOf, rowHtml, take) {
    let rows = [];
    let at = -1;
    let el = null;
    const close = () => { if (el) el.remove(); el = null; rows = []; at = -1; };
    const paint = () => {
      if (!rows.length) { close(); return; }
      if (!el) {
        el = document.createElement('div');
        el.className = 'pl-list';
        box.parentElement.appendChild(el);
        el.addEventListener('mousedown', (e) => {
          const r = e.target.closest('[data-pl]');
          if (!r) return;
          e.preventDefault();
          const row = rows[Number(r.dataset.pl)];
          close();
          take(row);
        });
      }
      el.innerHTML = rows.map((r, i) => `<div class="pl-row${i === at ? ' on' : ''}" data-pl="${i}">${rowHtml(r)}</div>`).join('');
    };
    const open = (list) => { rows = list.slice(0, 7); at = -1; paint(); };
    box.addEventListener('input', () => open(rowsOf(box.value, false)));
    box.addEventListener('blur', () => setTimeout(close, PARTY_KEEP_MS));
    box.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        if (!el && e.key === 'ArrowDown') { e.preventDefault(); e.stopPropagation(); open(rowsOf('', true)); return; }
        if (!el) return;
        e.preventDefault();
        e.stopPropagation();
        at = Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
        paint();
      } else if (e.key === 'Enter' && el && at >= 0) {
        e.preventDefault();
        e.stopImmediatePropagation();
        const row = rows[at];
        close();
        take(row);
      } else if (e.key === 'Escape' && el) {
        e.preventDefault();
        e.stopPropagation();
        close();
      } else if (e.key === 'Tab') close();
    }, true);
    return { open, close, get rows() { return rows; } };
  }

  function wirePartyLists() {
    const P = other('Parties');
    const D = other('Doctors');
    if (P && typeof P.load === 'function') quietly(() => P.load());
    if (D && typeof D.load === 'function') quietly(() => D.load());
    for (const key of ['name', 'phone']) {
      const box = $('#pb-' + key);
      if (!box || !P) continue;
      const list = dropList(box, (text, recent) => {
        if (recent) return (P.all() || []).slice(0, 7);
        const found = P.match(text, Bill.isWholesale() ? { wholesale: true } : {}) || [];
        if (!(P.all() || []).length) {
          Promise.resolve().then(() => P.load(true)).then(() => {
            if (box.isConnected && document.activeElement === box && box.value === text) list.open(P.match(text, Bill.isWholesale() ? { wholesale: true } : {}) || []);
          }, () => {});
        }
        return found;
      }, (r) => `<b>${esc(r.name || r.phone)}</b><span>${esc(P.describe(r))}</span><span>${r.bills} ${r.bills === 1 ? 'bill' : 'bills'}</span>`,
      (r) => putParty(r, true, key));
      box.addEventListener('change', () => {
        const s = Bill.state;
        const r = quietly(() => P.exact(s.customerName, s.customerPhone));
        if (r && lastPut[key] !== r && (r.rateRule || r.firm || r.gstin || r.dl)) putParty(r, false, key);
      });
    }
    if (D) for (const key of ['doctor', 'doctor2']) {
      const box = $('#pb-' + key);
      if (!box) continue;
      dropList(box, (text, recent) => (recent ? (D.all() || []).slice(0, 7) : D.match(text) || []),
        (r) => `<b>${esc(r.name)}</b><span>${esc(r.address || 'no address on file')}</span><span>${r.bills} ${r.bills === 1 ? 'bill' : 'bills'}</span>`,
        (r) => takeDoctor(r, key));
    }
    const phone = $('#pb-phone');
    if (phone) phone.addEventListener('change', () => readLoyalty(phone.value));
  }

  function setBox(key, value) {
    const el = $('#pb-' + key);
    if (el) el.value = value;
  }

  function takeDoctor(r, key) {
    const s = Bill.state;
    s[key] = r.name;
    setBox(key, r.name);
    if (trim(r.address) && !trim(s.doctorAddress)) { s.doctorAddress = r.address; setBox('docaddr', r.address); }
    setTimeout(() => {
      const next = [$('#pb-docaddr'), $('#pb-doctor2')].find((x) => x && visible(x) && x.id !== 'pb-' + key);
      if (next) { next.focus(); if (next.id === 'pb-doctor2') quietly(() => next.select()); } else toItem();
    }, 0);
  }

  // Picked: every box it knows is filled. Typed: only the empty ones.
  function putParty(r, picked, from) {
    const s = Bill.state;
    const who = trim(r.name) || trim(r.phone);
    lastPut[from] = r;
    held(() => {
      if (r.firm && setting('bizType', 'retail') === 'both' && !Bill.isWholesale()) {
        const n = Bill.setMode('wholesale');
        toast(`${who} is a firm — billed wholesale${n ? `, ${lines(n)} at the trade rate` : ''}`);
      }
      const fill = [['name', 'customerName', r.name], ['phone', 'customerPhone', r.phone], ['addr', 'patientAddress', r.address],
        ['doctor', 'doctor', r.doctor], ['doctor2', 'doctor2', r.doctor2], ['docaddr', 'doctorAddress', r.doctorAddress],
        ['age', 'patientAge', r.age], ['reg', 'patientRegNo', r.regNo], ['gstin', 'buyerGstin', r.gstin], ['dl', 'buyerDl', r.dl]];
      for (const [box, field, value] of fill) {
        if (!trim(value) || (!picked && trim(s[field]))) continue;
        s[field] = trim(value);
        setBox(box, s[field]);
      }
      if (trim(r.phone)) readLoyalty(s.customerPhone);
      s.buyerState = trim(r.gstin) ? '' : trim(r.stateCode);
      s.creditDays = trim(r.creditDays);
      const n = Bill.setRateRule(r.rateRule || null);
      if (n) {
        Bill.changed();
        toast(`${lines(n)} re-priced — ${r.rateRule ? Bill.rateRuleWords(r.rateRule) : "the counter's own rate"} for ${who}`);
      }
      if (has('PartyHistory', 'load')) quietly(() => PartyHistory.load());
      if (trim(r.sex) && (picked || !trim(s.patientSex))) { s.patientSex = r.sex; const sx = $('#pb-sex'); if (sx) sx.value = r.sex; }
      if (trim(r.gstin) || trim(s.buyerState)) Bill.changed();
    });
    if (!picked) {
      if (r.rateRule) toast(`${who} — ${Bill.rateRuleWords(r.rateRule)} for this party`);
      return;
    }
    toast(`${who} — ${r.bills} ${r.bills === 1 ? 'bill' : 'bills'} before · Alt+U for what they usually take`);
    draw();
    setTimeout(() => toItem(), 0);
  }

  // ---- Loyalty points, for one phone at a time.
  async function readLoyalty(phone) {
    const ten = tenOf(phone);
    if (!ten) { loyalty = { phone: '', balance: 0 }; return; }
    let balance = 0;
    try {
      const ans = await API.request('/customers/loyalty/' + ten);
      balance = Math.max(0, Math.floor(num(ans && ans.loyaltyPoints)));
    } catch { balance = 0; }
    loyalty = { phone: ten, balance };
    quietDraw();
  }
  function dropLoyalty() { loyalty = { phone: '', balance: 0 }; }

  function pointsRows(t) {
    if (!isOn('loyaltyOn', true)) return '';
    const s = Bill.state;
    const value = num(setting('loyaltyValue', 1)) || 1;
    let out = '';
    if (loyalty.balance > 0 && loyalty.phone && loyalty.phone === tenOf(s.customerPhone)) {
      out += `<div class="mb-row mb-points"><span>Points (${loyalty.balance}${value !== 1 ? ` · ₹${esc(qtyText(value))} each` : ''})</span>`
        + `<input id="pointsBox" data-own-enter inputmode="numeric" placeholder="0" value="${num(s.pointsUsed) ? esc(s.pointsUsed) : ''}" title="One point is ₹${esc(qtyText(value))} off. Up to ${loyalty.balance}"></div>`;
    }
    if (tenOf(s.customerPhone)) {
      const n = Math.floor(num(t.grandTotal) / (num(setting('loyaltyPer', 100)) || 100));
      if (n > 0) out += row('This bill earns', `${n} ${n === 1 ? 'pt' : 'pts'}`, 'mb-earns');
    }
    return out;
  }
  function usePoints(typed) {
    const s = Bill.state;
    const value = num(setting('loyaltyValue', 1)) || 1;
    const before = num(Bill.totals().grandTotal) + num(s.pointsUsed) * value;
    const cap = Math.min(loyalty.balance, Math.floor(before / value));
    const asked = Math.max(0, Math.floor(num(typed)));
    let used = Math.min(asked, cap);
    const min = num(setting('loyaltyMin', 0));
    if (used > 0 && used < min) { toast(`At least ${min} points at a time - Settings → Billing`); used = 0; } else if (used !== asked && used > 0) toast(`${loyalty.balance} points on this phone; ${used} can go on this bill`);
    s.pointsUsed = used;
    Bill.changed();
  }

  // ---- The doctor's commission.
  function commissionRow() {
    const s = Bill.state;
    if (!other('DocComm') || !trim(s.doctor)) return '';
    const c = quietly(() => Bill.doctorCommission());
    if (c) {
      const title = `${DocComm.words(c)}. Not a discount — the bill, its GST and its profit are unchanged. Click, or Alt+K, to change the %.`;
      return `<div class="mb-row mb-dccomm" data-dccomm title="${esc(title)}"><span>Dr's commission · ${esc(qtyText(c.pct))}%</span><b>${esc(fig(c.amount))}</b></div>`;
    }
    return '<div class="mb-row mb-dccomm" data-dccomm title="No commission for this doctor yet — click, or Alt+K, to set their %"><span>Dr\'s commission</span><b>Set % · Alt+K</b></div>';
  }

  function commissionBox(opts = {}) {
    const say = typeof opts.say === 'function' ? opts.say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    const doctor = trim(s.doctor);
    if (!doctor) { say('Name the doctor first — then Alt+K sets their commission', true); return; }
    const D = other('DocComm');
    if (!D) return;
    const card = D.find(doctor) || null;
    const name = trim(card && card.name) || doctor;
    const pct = card && card.commission ? card.commission.pct : '';
    const basis = (card && card.commission && card.commission.basis) || 'taxable';
    const html = `<h3>${esc(name)} — commission</h3><div class="sub">What this doctor earns on the bills that name them — this bill and every one after. Bills already made keep their own figure. It is not a discount: the bill, its GST and its profit stay as they are. Paid from Reports → By doctor.</div>`
      + `<label>Commission %<input data-dc-pct data-own-enter inputmode="decimal" placeholder="10" value="${esc(pct == null ? '' : pct)}"></label>`
      + `<label>Taken on<select data-dc-basis>${D.BASES.map((b) => `<option value="${b}"${b === basis ? ' selected' : ''}>${esc(D.BASIS_WORDS[b])}</option>`).join('')}</select></label>`
      + '<div class="dc-err warn"></div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Save</button></div>';
    modal(html, (back, close) => {
      const box = back.querySelector('[data-dc-pct]');
      const err = back.querySelector('.dc-err');
      const btn = back.querySelector('[data-yes]');
      back.querySelector('[data-no]').addEventListener('click', () => close());
      const go = async () => {
        const typed = trim(box.value);
        const p = Number(typed);
        if (typed === '' || !Number.isFinite(p) || p < 0 || p > 100) { err.textContent = 'A % from 0 to 100.'; return; }
        btn.disabled = true;
        try {
          await D.save({
            id: card && (card._id || card.id), name, pct: p, basis: back.querySelector('[data-dc-basis]').value,
            phone: card && card.phone, regNo: card && card.regNo, clinic: card && card.clinic,
            address: trim(card && card.address) || trim(s.doctorAddress), active: true,
          });
          close();
          quietDraw();
          if (typeof opts.onDone === 'function') opts.onDone();
          const c = quietly(() => Bill.doctorCommission());
          say(p > 0 ? `${name} — ${qtyText(p)}% commission${c && c.amount > 0.004 ? `: ${money(c.amount)} on this bill` : ''}` : `${name} — no commission`);
        } catch (e) {
          btn.disabled = false;
          err.textContent = e && e.offline ? 'No connection — the commission is kept on the server. Try again when the line is back.' : (e && e.message) || 'Could not save — try again.';
        }
      };
      btn.addEventListener('click', go);
      box.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); go(); } });
      setTimeout(() => { box.focus(); quietly(() => box.select()); }, 0);
    });
  }

  // ---- The one-card entry of a new patient or a new firm (Ctrl+P).
  function partyCard(field) {
    const s = Bill.state;
    if (Bill.isWholesale()) { firmCard(); return; }
    const sexes = [['', '-'], ['Male', 'Male'], ['Female', 'Female'], ['Other', 'Other']];
    const boxes = [['customerName', 'Name'], ['customerPhone', 'Phone'], ['patientAge', 'Age'], ['patientSex', 'Sex'], ['patientAddress', 'Address'], ['doctor', 'Doctor']];
    const html = '<h3>New patient / party</h3><div class="sub">Enter walks the boxes; the last Enter puts them on the bill.</div><div class="pc-grid">'
      + boxes.map(([f, cap]) => (f === 'patientSex'
        ? `<label>${cap}<select data-card="${f}">${sexes.map(([v, w]) => `<option value="${v}"${s.patientSex === v ? ' selected' : ''}>${w}</option>`).join('')}</select></label>`
        : `<label>${cap}<input data-card="${f}" value="${esc(s[f])}"></label>`)).join('')
      + '</div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put on the bill</button></div>';
    modal(html, (back, close) => {
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', () => {
        back.querySelectorAll('[data-card]').forEach((el) => { Bill.state[el.dataset.card] = trim(el.value); });
        close();
        draw();
        setTimeout(() => { const m = $('#modeBtn'); if (m && visible(m)) m.focus(); else toItem(); }, 0);
      });
      const at = field && back.querySelector(`[data-card="${field}"]`);
      setTimeout(() => (at || back.querySelector('[data-card]')).focus(), 0);
    });
  }

  function firmCard() {
    const s = Bill.state;
    const S = other('Suppliers');
    const states = S && Array.isArray(S.STATES) ? S.STATES : [];
    const chosen = trim(s.buyerState) || trim(s.buyerGstin).slice(0, 2);
    const opts = '<option value="">— from the GSTIN —</option>' + states.map((p) => {
      const [code, name] = Array.isArray(p) ? p : [p.code, p.name];
      return `<option value="${esc(code)}"${code === chosen ? ' selected' : ''}>${esc(code)} ${esc(name)}</option>`;
    }).join('');
    const html = '<h3>New firm</h3><div class="sub">Enter walks the boxes; the last Enter puts the firm on the bill and keeps its card.</div><div class="pc-grid">'
      + `<label>Firm name<input data-f="name" value="${esc(s.customerName)}"></label><label>Contact person<input data-f="contact"></label>`
      + `<label>Phone<input data-f="phone" value="${esc(s.customerPhone)}"></label><label>GSTIN<input data-f="gstin" class="caps" value="${esc(s.buyerGstin)}"></label>`
      + `<label>Drug licence no.<input data-f="dl" value="${esc(s.buyerDl)}"></label><label>Address<input data-f="address" value="${esc(s.patientAddress)}"></label>`
      + `<label>State<select data-f="state">${opts}</select></label><label>Credit days<input data-f="days" inputmode="numeric" placeholder="${esc(setting('creditDays', 30))}" value="${esc(s.creditDays)}"></label>`
      + '<label class="pc-tick"><input type="checkbox" data-f="keep" checked> Keep this firm in Parties</label></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put on the bill</button></div>';
    modal(html, (back, close) => {
      const v = (k) => trim(back.querySelector(`[data-f="${k}"]`).value);
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', () => {
        if (!v('name')) { toast('The firm needs a name', true); return; }
        const gstin = v('gstin').toUpperCase();
        Object.assign(Bill.state, { customerName: v('name'), customerPhone: v('phone'), buyerGstin: gstin, buyerDl: v('dl'), patientAddress: v('address'), creditDays: v('days'), buyerState: gstin ? '' : v('state') });
        const keep = back.querySelector('[data-f="keep"]').checked;
        const stateName = S && typeof S.stateName === 'function' ? S.stateName(v('state') || gstin.slice(0, 2)) : '';
        close();
        Bill.changed();
        draw();
        if (keep) quietly(() => keepFirmCard(Object.assign({}, Bill.state), { contact: v('contact'), state: stateName }));
        setTimeout(() => { const m = $('#modeBtn'); if (m && visible(m)) m.focus(); else toItem(); }, 0);
      });
      setTimeout(() => back.querySelector('[data-f="name"]').focus(), 0);
    });
  }

  // ================================================================ how the bill is paid

  const NOTHING = 0.004;
  const BILLS_EVERY_MS = 60000;
  const CHARGE_WORDS = ['Delivery', 'Packing', 'Home delivery', 'Courier'];
  let billsHeld = null;
  let billsAskedAt = 0;
  let savedHere = [];              // bills filed here that the shared list does not carry yet
  let standingKey = '';
  const standingReads = new Set();
  let standingWatcher = null;
  let watchedPay = null;           // the PhonePe payment the square lit

  function takeBills(list) {
    const rows = Array.isArray(list) ? list : [];
    const ids = new Set(rows.map((b) => txt(idOf(b))).filter(Boolean));
    savedHere = savedHere.filter((b) => !ids.has(txt(idOf(b))));
    billsHeld = savedHere.concat(rows);
    // Only a named party's standing is drawn from the bills.
    if (standingKey) standingMoved();
  }
  function readBills(fresh) {
    const R = other('Reports');
    if (!R || typeof R.load !== 'function') return;
    if (!fresh && billsAskedAt && Date.now() - billsAskedAt < BILLS_EVERY_MS) return;
    billsAskedAt = Date.now();
    if (fresh && typeof R.forget === 'function') quietly(() => R.forget());
    Promise.resolve().then(() => R.load()).then(takeBills, () => {});
  }
  function addDue(inv) {
    if (!inv) return;
    savedHere = [inv].concat(savedHere.filter((b) => txt(idOf(b)) !== txt(idOf(inv)))).slice(0, 50);
    if (billsHeld) billsHeld = [inv].concat(billsHeld.filter((b) => txt(idOf(b)) !== txt(idOf(inv))));
  }
  function standingMoved() {
    if (shown()) quietDraw();
    if (typeof standingWatcher === 'function') { try { standingWatcher(); } catch { /* the other screen's own fault */ } }
  }
  function watchStanding(fn) { standingWatcher = typeof fn === 'function' ? fn : null; }
  if (typeof window !== 'undefined') {
    window.addEventListener('ph-bills', () => {
      if (has('Reports', 'load')) Promise.resolve().then(() => Reports.load()).then(takeBills, () => {});
    });
  }

  const partyNow = () => ({ name: trim(Bill.state.customerName), phone: trim(Bill.state.customerPhone) });

  // Where the named party stands, worked out at every draw.
  function standing() {
    const s = Bill.state;
    const party = partyNow();
    const pnOf = () => Bill.payNow(Bill.totals().grandTotal);
    const S = other('Standing');
    if (!S) return { pos: null, pn: pnOf() };
    const key = S.keyOf(party);
    if (key !== standingKey) { standingKey = key; s.held = []; s.payOld = false; }
    if (!key) { if (!s.editing) s.prevDue = ''; return { pos: null, pn: pnOf() }; }
    if (!billsHeld) readBills();
    const known = S.known(party);
    if ((!known || S.stale(party, BILLS_EVERY_MS)) && !standingReads.has(key)) {
      standingReads.add(key);
      Promise.resolve().then(() => S.load(party, { fresh: known })).finally(() => {
        standingReads.delete(key);
        if (S.keyOf(partyNow()) === key) standingMoved();
      }).catch(() => {});
    }
    const pos = S.positionOf(party, billsHeld || []);
    if (!s.editing) s.prevDue = pos.due > NOTHING ? String(pos.due) : '';
    return { pos, pn: pnOf() };
  }

  function dueWhat(pos) {
    if (!pos) return '';
    const bits = [];
    if (pos.open > 0) bits.push(`${pos.open} ${pos.open === 1 ? 'bill' : 'bills'}`);
    if (pos.offBills > NOTHING) bits.push('udhaar');
    return bits.length ? ' · ' + bits.join(' + ') : '';
  }

  const nobody = (amount) => `Nobody is named on this bill — add a customer (F2) or this ${money(amount)} cannot be collected from anyone`;
  const goesTo = () => `Goes to ${trim(Bill.state.customerName) || trim(Bill.state.customerPhone)} in To receive`;
  const named = () => !!(trim(Bill.state.customerName) || trim(Bill.state.customerPhone));

  // What comes back, or what is still owed, under the boxes: drawn alone while typing.
  function payOutcome(st) {
    const s = Bill.state;
    const { pn, pos } = st;
    const out = [];
    if (s.payMethod === 'cash') {
      const got = num(s.received);
      if (got <= NOTHING) return '';
      const back = Money.round2(got - pn.toPay);
      if (back >= 0) {
        out.push(`<div class="mb-row mb-return good"><span>Return</span><b>${esc(money(pn.change))}</b></div>`);
        if (back > NOTHING && pos && pos.due > NOTHING && !s.editing) {
          const keep = Math.min(back, pos.due);
          out.push(`<label class="mb-tick"><input type="checkbox" id="payOldTick"${s.payOld ? ' checked' : ''}> Keep ${esc(money(keep))} of it against the old due${pn.oldPaid > NOTHING ? ` — return ${esc(money(pn.change))}` : ''}</label>`);
        }
      } else {
        out.push(`<div class="mb-row mb-short bad"><span>Still due</span><b>${esc(money(-back))}</b></div>`);
        if (back < -NOTHING) out.push(`<div class="mb-note${named() ? '' : ' warn'}">${esc(named() ? goesTo() : nobody(-back))}</div>`);
      }
    } else if (s.payMethod === 'split') {
      const sp = Bill.splitParts(pn.toPay);
      if (sp.got <= NOTHING) out.push('<div class="mb-note">Type the cash part — the rest fills in as UPI</div>');
      else if (sp.due > NOTHING) {
        out.push(`<div class="mb-row mb-short bad"><span>Still due</span><b>${esc(money(sp.due))}</b></div>`);
        out.push(`<div class="mb-note${named() ? '' : ' warn'}">${esc(named() ? goesTo() : nobody(sp.due))}</div>`);
      } else if (sp.change > NOTHING) out.push(`<div class="mb-row mb-return good"><span>Return</span><b>${esc(money(sp.change))}</b></div>`);
    }
    return out.join('');
  }

  function intoPicks() {
    const P = other('PayInto');
    const s = Bill.state;
    if (!P || !P.asks() || s.payMethod === 'credit') return '';
    const pick = (way, cap) => `<label class="mb-into" title="The drawer or bank this money goes into">${esc(cap)}<select data-into="${way}">${P.options(way, Bill.intoOf(way))}</select></label>`;
    if (s.payMethod === 'split') return pick('cash', 'Cash into') + pick('upi', 'UPI into');
    return pick(s.payMethod, 'Into');
  }

  function standingBlock(st) {
    const s = Bill.state;
    const { pos, pn } = st;
    if (!pos || s.editing) return '';
    const used = pn.heldUsed > NOTHING;
    if (pos.due <= NOTHING && pos.advance <= NOTHING && !used) return '';
    let html = '<div class="mb-standing">';
    if (pos.due > NOTHING) html += `<div class="mb-row mb-olddue bad"><span>Old due${esc(dueWhat(pos))}</span><b>${esc(money(pos.due))}</b></div>`;
    if (pos.advance > NOTHING || used) {
      html += `<div class="mb-row mb-advance good"><span>Advance with you</span><b>${esc(money(pos.advance))}</b>`
        + `<button type="button" class="bl-chip${used ? ' on' : ''}" data-held tabindex="-1" title="Pay this bill out of it (Alt+J)">${used ? 'Used · Alt+J' : 'Use · Alt+J'}</button></div>`;
    }
    if (used) html += row('Out of the advance', '− ' + money(pn.heldUsed), 'mb-heldused') + row('To pay now', money(pn.toPay), 'mb-topay');
    return html + '</div>';
  }

  function payBlock() {
    const s = Bill.state;
    const st = standing();
    let boxes = '';
    if (s.payMethod === 'cash') {
      boxes = `<label class="mb-recv">Received<input id="recvBox" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.received)}"></label>`;
    } else if (s.payMethod === 'split') {
      boxes = `<label class="mb-recv">Cash<input id="splitCash" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.split.cash)}"></label>`
        + `<label class="mb-recv">UPI<input id="splitUpi" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.split.upi)}"></label>`;
    }
    return `<div class="mb-paid">${boxes}${intoPicks()}<div id="payOut">${payOutcome(st)}</div>${standingBlock(st)}</div>`;
  }
  // Leaving a payment box: told once the caret has landed in the next box, so
  // the quiet redraw waits for it instead of pulling it out from under the hands.
  const afterPayBox = () => Bill.changed('quiet');
  const repaintOutcome = () => { const el = $('#payOut'); if (el) el.innerHTML = payOutcome(standing()); wireTick(); };
  function wireTick() {
    const tick = $('#payOldTick');
    if (tick) tick.addEventListener('change', () => { Bill.state.payOld = tick.checked; Bill.changed(); });
  }

  // Enter in a payment box: the figure is taken, the block drawn again, and the
  // caret moves on; a next box that is not on the screen sends it to the item box.
  function onEnterTo(box, nextSel, take) {
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.shiftKey) return;
      e.preventDefault();
      take();
      draw();
      const next = $(nextSel);
      if (next && visible(next)) next.focus(); else toItem();
    });
  }

  function wirePay() {
    const s = Bill.state;
    const recv = $('#recvBox');
    if (recv) {
      recv.addEventListener('input', () => { Bill.state.received = recv.value; repaintOutcome(); });
      recv.addEventListener('change', () => setTimeout(afterPayBox, 0));
      onEnterTo(recv, '#saveBtn', () => { Bill.state.received = recv.value; });
    }
    const cash = $('#splitCash'), upi = $('#splitUpi');
    if (cash && upi) {
      cash.addEventListener('input', () => {
        const sp = Bill.state.split;
        sp.cash = cash.value;
        if (!sp.upiTyped) {
          // What is left after the advance, less the cash part: never the grand total.
          const toPay = Bill.payNow(Bill.totals().grandTotal).toPay;
          const rest = Money.round2(toPay - num(cash.value));
          sp.upi = trim(cash.value) && rest > NOTHING ? String(rest) : '';
          upi.value = sp.upi;
        }
        repaintOutcome();
      });
      upi.addEventListener('input', () => { Bill.state.split.upi = upi.value; Bill.state.split.upiTyped = trim(upi.value) !== ''; repaintOutcome(); });
      for (const el of [cash, upi]) el.addEventListener('change', () => setTimeout(afterPayBox, 0));
      onEnterTo(cash, '#splitUpi', () => { Bill.state.split.cash = cash.value; });
      onEnterTo(upi, '#saveBtn', () => { Bill.state.split.upi = upi.value; });
    }
    root.querySelectorAll('[data-into]').forEach((el) => el.addEventListener('change', () => Bill.setInto(el.dataset.into, el.value)));
    const heldChip = root.querySelector('[data-held]');
    if (heldChip) heldChip.addEventListener('click', () => toggleHeld());
    wireTick();
    const pts = $('#pointsBox');
    if (pts) pts.addEventListener('change', () => usePoints(pts.value));
    const dc = root.querySelector('[data-dccomm]');
    if (dc) dc.addEventListener('click', () => commissionBox({}));
    root.querySelectorAll('[data-charge]').forEach((el) => el.addEventListener('change', () => Bill.setCharge(Number(el.dataset.charge), el.value)));
    root.querySelectorAll('[data-charge-drop]').forEach((el) => el.addEventListener('click', () => Bill.dropCharge(Number(el.dataset.chargeDrop))));
    const addC = root.querySelector('[data-charge-add]');
    if (addC) addC.addEventListener('click', () => chargeBox());
    void s;
  }

  function toggleHeld(say) {
    const tell = typeof say === 'function' ? say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    if (s.editing) { tell('An advance is used on a new bill — this one is already filed', true); return; }
    if (Bill.heldRows().length) { s.held = []; Bill.changed(); tell('Their advance is not used on this bill'); return; }
    const party = partyNow();
    if (!party.name && !party.phone) { tell('Name the customer first', true); return; }
    const S = other('Standing');
    if (!S) return;
    const pos = standing().pos;
    if (!pos || !pos.known) {
      const key = S.keyOf(party);
      standingReads.add(key);
      Promise.resolve().then(() => S.load(party, { fresh: true })).finally(() => { standingReads.delete(key); standingMoved(); }).catch(() => {});
      tell('Reading what they have with you — press Alt+J again in a moment', true);
      return;
    }
    if (pos.advance <= NOTHING) { tell(`${party.name || party.phone} has no advance with you`, true); return; }
    if (!s.lines.length) { tell('Put what they are buying on the bill first', true); return; }
    s.held = pos.held.map((h) => ({ kind: h.kind, id: h.id, amount: h.amount, method: h.method }));
    Bill.changed();
    const used = Bill.payNow(Bill.totals().grandTotal).heldUsed;
    const stays = Money.round2(pos.advance - used);
    tell(`${money(used)} of their advance pays this bill${stays > NOTHING ? ` — ${money(stays)} stays with you` : ''}`);
  }

  function togglePayOld(say) {
    const tell = typeof say === 'function' ? say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    if (s.editing) { tell('The old due is settled on a new bill — this one is already filed', true); return; }
    if (!(num(s.prevDue) > NOTHING)) { tell('Nothing is owed from before', true); return; }
    s.payOld = !s.payOld;
    Bill.changed();
    const pn = Bill.payNow(Bill.totals().grandTotal);
    if (!s.payOld) tell('The change goes back in the hand');
    else tell(pn.oldPaid > NOTHING ? `${money(pn.oldPaid)} of what was handed over goes against the old due` : 'Cash handed over past the bill will go against the old due');
  }

  // After a save, in the background: money past the bill set against the old due.
  async function collectOld({ party, amount, bill, into }) {
    const note = `With bill ${trim(bill)}`.trim();
    try {
      const R = other('Reports');
      if (R && typeof R.forget === 'function') R.forget();
      const bills = R ? await R.load() : [];
      const D = other('Dues');
      const dueRow = D ? D.rowOf(bills, party) : null;
      let left = Money.round2(amount);
      if (dueRow) {
        const r = await D.collectFrom(dueRow, left, 'cash', note, into || '');
        if (r && r.error) throw new Error(r.error);
        left = Money.round2(r ? r.left : left);
      }
      if (left > NOTHING) {
        const body = {
          direction: 'received', partyName: party.name || party.phone, amount: left, date: Dates.today(),
          method: into && has('PayInto', 'methodOf') ? PayInto.methodOf(into, 'cash') : 'cash', note: `${note} — on account`,
        };
        if (into) body.account = into;
        await API.request('/payments', { method: 'POST', body });
      }
      toast(`${money(amount)} taken against the old due`);
      if (has('Standing', 'forget')) quietly(() => Standing.forget(party));
      readBills(true);
    } catch (e) {
      toast(`The ${money(amount)} against the old due was not recorded — collect it from Udhaar. ${(e && e.message) || ''}`.trim(), true);
    }
  }

  // ---- Charges on the bill (delivery, packing).
  function chargeRows(t) {
    const s = Bill.state;
    if (!(s.charges || []).length && !isOn('chargesOn', false)) return '';
    const taxed = num(t.chargeTax) > NOTHING;
    const title = taxed ? 'GST inside it, at the medicines’ rates' : 'No GST on this bill';
    const rows = (s.charges || []).map((c, i) => {
      const figured = t.charges && t.charges[i] ? t.charges[i].amount : '';
      const val = trim(c.amount) !== '' ? c.amount : (figured !== '' ? qtyText(figured) : '');
      return `<div class="mb-row mb-charge" title="${esc(title)}"><span>${esc(c.name)}</span><input data-charge="${i}" data-own-enter inputmode="decimal" placeholder="${esc(c.usual || '0')}" value="${esc(val)}">`
        + `<button type="button" class="bl-x" data-charge-drop="${i}" tabindex="-1" title="Take it off this bill">×</button></div>`;
    }).join('');
    return rows + `<div class="mb-row"><button type="button" class="bl-chip" data-charge-add tabindex="-1">+ Charge (Alt+C)</button>`
      + `${taxed ? `<span class="mb-note">GST in the charges ${esc(fig(t.chargeTax))}</span>` : ''}</div>`;
  }

  function chargeBox() {
    const usual = Bill.chargeList() || [];
    const names = [...new Set(usual.map((c) => c.name).concat(CHARGE_WORDS))];
    const chipsHtml = () => (Bill.chargeList() || []).map((c) => `<span class="bl-chip">${esc(c.name)} · ${esc(fig(c.amount))}<button type="button" class="bl-x" data-stop="${esc(c.name)}" title="Stop putting it on every new bill">×</button></span>`).join('');
    const html = '<h3>A charge on this bill</h3><div class="sub">Delivery, packing — what the customer pays for it. On a bill with GST the tax in it follows the medicines on the bill, at their rates.</div>'
      + `<div class="ch-usual">${chipsHtml()}</div>`
      + `<label>Charge<input data-ch-name maxlength="40" placeholder="Delivery" list="chargeWords"></label><datalist id="chargeWords">${names.map((n) => `<option value="${esc(n)}">`).join('')}</datalist>`
      + '<label>Amount ₹<input data-ch-amt data-own-enter inputmode="decimal" placeholder="0"></label>'
      + '<label class="pc-tick"><input type="checkbox" data-ch-keep> Put it on every new bill</label><div class="ch-err warn"></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put it on</button></div>';
    modal(html, (back, close) => {
      const name = back.querySelector('[data-ch-name]');
      const amt = back.querySelector('[data-ch-amt]');
      const err = back.querySelector('.ch-err');
      const wireChips = () => back.querySelectorAll('[data-stop]').forEach((b) => b.addEventListener('click', () => {
        Bill.keepUsual(b.dataset.stop, 0, false);
        b.parentElement.remove();
        toast(`${b.dataset.stop} no longer goes on every new bill`);
      }));
      wireChips();
      name.addEventListener('change', () => {
        const u = (Bill.chargeList() || []).find((c) => c.name.toLowerCase() === trim(name.value).toLowerCase());
        if (u && !trim(amt.value)) amt.value = u.amount;
      });
      const go = () => {
        const n = trim(name.value), a = num(amt.value);
        if (!n) { err.textContent = 'Which charge — delivery, packing?'; return; }
        if (!(a > 0)) { err.textContent = 'How much?'; return; }
        Bill.addCharge(n, trim(amt.value));
        if (back.querySelector('[data-ch-keep]').checked) {
          Bill.keepUsual(n, a, true);
          if (!isOn('chargesOn', false)) quietly(() => Settings.set('chargesOn', true));
        }
        close();
        toast(`${n} ${money(a)} on this bill`);
      };
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', go);
      amt.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); go(); } });
      setTimeout(() => name.focus(), 0);
    });
  }

  // ---- The UPI square (Alt+Q).
  function qrNow() {
    const id = trim(setting('upiId', ''));
    if (!id || !id.includes('@')) { toast('No UPI ID yet — put one in Settings → Invoice design → How you get paid', true); return null; }
    const g = Money.round2(Bill.totals().grandTotal);
    const amount = g > NOTHING ? g : 0;
    if (amount && Bill.state.payMethod !== 'upi') {
      Bill.state.payMethod = 'upi';
      Bill.changed();
      toast('Payment mode set to UPI');
    }
    const Q = typeof QR !== 'undefined' ? QR : null;
    const link = Q ? Q.upi({ id, name: shopName(), amount }) : '';
    if (!link) { toast('That UPI ID does not look right', true); return null; }
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    const watching = !!(P && amount && quietly(() => P.on()));
    const hint = !amount ? '' : watching ? 'Nurvo is watching your PhonePe — this turns green the moment the money lands.'
      : 'Watch for the chime on your own phone before the medicine goes over the counter.';
    const html = `<h3>Scan to pay${amount ? ' — ' + esc(money(amount)) : ''}</h3><div class="qr-box" data-upi="${esc(link)}">${Q.svg(link, { size: 300, level: 'L' })}</div>`
      + `<div class="qr-id">${esc(id)}</div><div class="qr-shop">${esc(shopName())}</div>${hint ? `<div class="sub qr-hint">${esc(hint)}</div>` : ''}`;
    const opened = Date.now();
    return modal(html, (back) => {
      if (!watching) return;
      const fits = (p) => p && Date.parse(p.paidAt) >= opened - 60000;
      const land = (p) => {
        watchedPay = p;
        if (!back.isConnected) return;
        back.querySelector('.modal').classList.add('qr-paid');
        const when = new Date(Date.parse(p.paidAt));
        back.querySelector('.qr-hint').innerHTML = `<b>Paid · ${esc(money(P.rupees(p.amountPaise)))}</b> ✓ ${esc(String(when.getHours()).padStart(2, '0') + ':' + String(when.getMinutes()).padStart(2, '0'))} · ${esc(p.paymentApp || 'PhonePe')} · ${esc(p.externalId || '')}<div>It goes onto this bill when you save it.</div>`;
      };
      const now = (quietly(() => P.candidates(amount, { minutes: 30 })) || []).find(fits);
      if (now) { land(now); return; }
      let stop = null;
      stop = quietly(() => P.watch(() => {
        const c = (quietly(() => P.candidates(amount, { minutes: 30 })) || []).find(fits);
        if (c) { if (typeof stop === 'function') stop(); land(c); }
      }));
      const timer = setInterval(() => { if (!back.isConnected) { clearInterval(timer); if (typeof stop === 'function') stop(); } }, 400);
    });
  }
  function dropWatch() { watchedPay = null; }
  async function settlePhonePe(inv) {
    const p = watchedPay;
    watchedPay = null;
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    if (!P || !quietly(() => P.on()) || !inv || !inv._id) return;
    const g = Money.round2(inv.grandTotal);
    const attach = async (pay) => {
      try {
        const ans = await P.attach(pay._id, inv._id);
        if (ans && ans.transactionRef) inv.transactionRef = ans.transactionRef;
        toast(`PhonePe ${money(P.rupees(pay.amountPaise))} put on the bill`);
      } catch (e) { toast((e && e.message) || 'Could not put the payment on the bill', true); }
    };
    if (p) {
      if (!p.invoice && Money.round2(P.rupees(p.amountPaise)) === g) await attach(p);
      else toast(`That PhonePe payment is not ${money(g)} — put it on a bill yourself from Settings → PhonePe`, true);
      return;
    }
    if (inv.paymentMethod !== 'upi') return;
    const found = quietly(() => P.candidates(g, { minutes: 10 })) || [];
    if (found.length !== 1) return;
    const c = found[0];
    const when = new Date(Date.parse(c.paidAt));
    const yes = await confirmBox('Put this PhonePe payment on the bill?',
      `${esc(money(g))} · ${esc(when.toLocaleTimeString())} · ${esc(c.paymentApp || c.payerVpa || 'PhonePe')}`);
    if (yes) await attach(c);
  }

  const self = {
    modal, confirmBox, toast,
    mount, setSkin, chips, act, KEYS, SKINS, get skin() { return skinNow(); },
    stockAndSell, commitMed, otherBrands, offerRegulars, takeRegulars,
    keepCode, looksLikeCode, saveBill, doSave, keepFirmCard, partyCard, commissionBox, chargeBox,
    standing, toggleHeld, togglePayOld, dueWhat, watchStanding, qrNow, settlePhonePe, collectOld, addDue,
    readBills, dropLoyalty, dropWatch, CHARGE_WORDS,
  };
  return self;
})();
