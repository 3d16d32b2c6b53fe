// The billing counter's object. It also carries the one dialog shell, the
// yes/no question and the short notice that every screen uses, so every
// dialog answers the keyboard the same way: Esc closes it, Enter walks its
// boxes, Tab stays inside, and the caret goes back where it was. This file
// holds the screen and its skins; billing-*.js add line entry, saving, the
// party and payment.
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
  // `opts.noFirst`: a question nobody asked for, where Enter means No.
  function confirmBox(title, body, yes, opts) {
    const noFirst = !!(opts && opts.noFirst);
    return new Promise((resolve) => {
      let settled = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const html = `<h3>${esc(title)}</h3>`
        + `<div class="sub">${body == null ? '' : body}</div>`
        + '<div class="modal-actions">'
        + `<button type="button" class="${noFirst ? 'primary' : 'ghost'}" data-no>No <kbd>${noFirst ? 'Enter' : 'Esc'}</kbd></button>`
        + `<button type="button" class="${noFirst ? 'ghost' : 'primary'}" data-yes>${esc(yes || 'Yes')}${noFirst ? '' : ' <kbd>Enter</kbd>'}</button>`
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
            const on = document.activeElement;
            (on === yes || on === no ? on : noFirst ? no : yes).click();
          } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
            e.preventDefault();
            (document.activeElement === yes ? no : yes).focus();
          }
        });
        setTimeout(() => { if (back.isConnected) (noFirst ? no : yes).focus(); }, 0);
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
    // `stay`: the caller takes it away when what it says is over.
    if (!o.stay) setTimeout(() => el.remove(), o.action ? ACTION_NOTICE_MS : bad ? BAD_NOTICE_MS : NOTICE_MS);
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
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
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
    stale = false;
    quietDue = false;
    _in.chips();
    const skin = skinNow();
    // The shop's settings read once for the whole pane, not once a row.
    root.innerHTML = Bill.once(() => {
      const parts = { t: Bill.totals(), skin };
      const body = {
        pharmacy: counterSkin, classic: classicSkin, voucher: voucherSkin, retro: retroSkin, ledger: ledgerSkin,
      }[skin](parts);
      return tabStrip() + body;
    });
    _in.wire();
  }

  // Something that arrived in the background: never pulls the hands out of a box.
  // With the caret in any other box (a grid cell half typed) the redraw waits
  // until the caret is back in the item box.
  let quietDue = false;
  function quietDraw() {
    if (!root) return;
    const a = document.activeElement;
    if (a && a.id === 'entry' && root.contains(a) && !dialogOpen()) { draw(); _in.toItem(true); return; }
    const inBox = !!a && root.contains(a) && /^(INPUT|SELECT|TEXTAREA)$/.test(a.tagName);
    if (inBox || dialogOpen() || (typeof Walk !== 'undefined' && Walk.busy(root))) { quietDue = true; return; }
    draw();
  }
  // A redraw that cannot wait (the shop's settings changed what the pane
  // holds): the caret goes back into the same box, at the same place, or to
  // the item box when that box is no longer drawn.
  function drawKeepingCaret() {
    if (!root) return;
    const a = document.activeElement;
    const mine = !!a && a !== root && root.contains(a);
    const same = mine ? (el) => (a.id ? el.id === a.id
      : el.tagName === a.tagName && el.className === a.className && el.dataset.line === a.dataset.line && el.dataset.col === a.dataset.col) : null;
    const at = mine && typeof a.selectionStart === 'number' ? [a.selectionStart, a.selectionEnd] : null;
    draw();
    if (!mine || dialogOpen()) return;
    const again = Array.from(root.querySelectorAll('input, select, textarea, button')).find(same);
    if (!again) { _in.toItem(true); return; }
    again.focus();
    if (at) quietly(() => again.setSelectionRange(at[0], at[1]));
  }
  function dueDraw(e) {
    if (quietDue && e.target && e.target.id === 'entry') { quietDue = false; quietDraw(); }
  }

  // While hidden (another screen, or the keyboard look over it) the counter
  // only notes that the bill moved; it is drawn once when shown again.
  let stale = false;
  const hidden = () => !root.isConnected || !!root.closest('[hidden]');
  function onBill(reason) {
    if (hold || !root) return;
    if (hidden()) { stale = true; return; }
    if (reason === 'saving') savingShown();
    else if (reason === 'number') numberShown();
    else if (reason === 'quiet') quietDraw(); else draw();
  }
  // A save going out or back changes only the save button: the pane is not
  // drawn again for it (the save that empties the counter draws once, after).
  const saveWord = (s) => (s.saving ? 'Saving…' : s.editing ? `Update ${trim(s.editingNo) || 'bill'}  (Ctrl+S)` : 'Save bill  (Ctrl+S)');
  // The number the next bill will carry, asked after each save: written into
  // its box in place, unless the chemist is in that box.
  const numberSize = (v) => Math.max(9, Math.min(24, v.length + 1));
  function numberShown() {
    const box = root.querySelector('#billNo');
    if (!box || box === document.activeElement) { quietDraw(); return; }
    box.value = txt(Bill.state.billNo);
    box.size = numberSize(box.value);
  }
  function savingShown() {
    const btn = root.querySelector('#saveBtn');
    if (!btn) return;
    const s = Bill.state;
    btn.disabled = !!s.saving;
    const word = btn.querySelector('span');
    if (word) word.textContent = saveWord(s);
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
    const size = numberSize(v);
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
        box = `<input id="pb-date" ${Dates.dayBox(day)} data-party="billDate" title="Alt+A - change the day this bill is filed under">`;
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
      return `<table class="bl-matches bl-fixed">${head}${rows}</table>`;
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
    left.push(_in.chargeRows(t));
    left.push(_in.pointsRows(t));
    left.push(_in.commissionRow());
    if (Math.abs(t.roundOffAmount) > 0.004) left.push(row('Round off', (t.roundOffAmount > 0 ? '+' : '') + num(Money.round2(t.roundOffAmount)).toFixed(2), 'mb-round'));
    const icon = (n) => (typeof Icons !== 'undefined' && Icons[n] ? Icons[n] : '');
    const ways = PAY_WAYS.map((w) => `<button type="button" class="mb-pay${s.payMethod === w ? ' on' : ''}${w === 'split' ? ' wide' : ''}" data-pay="${w}" tabindex="-1">${icon(w)}<span>${payWord(w)}</span></button>`).join('');
    const right = `<div class="mb-pays">${ways}</div>${_in.payBlock()}`
      + `<div class="mb-total"><span>Total</span><b id="grandTotal">${esc(money(t.grandTotal))}</b></div>`
      + '<div class="mb-acts">'
      + `<button type="button" id="saveBtn" class="mb-save"${s.saving ? ' disabled' : ''}>${icon('save')}<span>${esc(saveWord(s))}</span></button>`
      + `<button type="button" id="clearBtn" class="mb-clear" tabindex="-1">${icon('clear')}<span>Clear</span></button></div>`;
    return `<div class="bl-money${panel ? ' panel' : ''}"><div class="mb-left">${left.join('')}</div><div class="mb-right">${right}</div></div>`;
  }
  const row = (word, value, cls) => `<div class="mb-row ${cls || ''}"><span>${esc(word)}</span><b>${esc(value)}</b></div>`;
  // A per-cent discount in rupees: what the bill takes off, less the points' part, which has its own row.
  function discountOff(t) {
    const points = num(Bill.state.pointsUsed) * (num(setting('loyaltyValue', 1)) || 1);
    const off = Money.round2(num(t.discount) - points);
    return off > _in.NOTHING ? `<b class="mb-discoff">− ${esc(money(off))}</b>` : '';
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

  // The loyalty points of the party on the bill, for one phone at a time.
  let loyalty = { phone: '', balance: 0 };
  // Internal: what the part scripts of Billing share with this one; not for callers.
  const _in = {
    $, ALT_KEY, BUSY_WORDS, FKEY, LINK_MATCHES, MIN_LOOKUP, NATIONAL_PAUSE_MS, NATIONAL_ROWS,
    PAY_WAYS, QTY_RE, SCAN_GAP, SCAN_KEPT_MS, SCAN_MIN, SCAN_SPLIT, SKINS, WALK_RETAIL,
    WALK_WHOLESALE, busySaving, codesOf, confirmBox, cutWord, dialogOpen, draw, dueDraw, esc,
    extraOf, fig, has, held, idOf, isOn, itemBox, lines, localToday, looksLikeCode, matchList,
    medicines, modal, money, natRows, noGstReason, num, numberSize, onBill, onCode, other, overMrpLines,
    packWord, payWord, qtyText, quietDraw, drawKeepingCaret, quietly, read, row, saltMode, setting, shopName, shown,
    skinNow, toast, trim, txt, visible,
    get editing() { return editing; }, set editing(v) { editing = v; },
    get histories() { return histories; }, set histories(v) { histories = v; },
    get listening() { return listening; }, set listening(v) { listening = v; },
    get loyalty() { return loyalty; }, set loyalty(v) { loyalty = v; },
    get national() { return national; }, set national(v) { national = v; },
    get nationalTimer() { return nationalTimer; }, set nationalTimer(v) { nationalTimer = v; },
    get onStocked() { return onStocked; }, set onStocked(v) { onStocked = v; },
    get pick() { return pick; }, set pick(v) { pick = v; },
    get query() { return query; }, set query(v) { query = v; },
    get regulars() { return regulars; }, set regulars(v) { regulars = v; },
    get root() { return root; }, set root(v) { root = v; },
    get salesFolk() { return salesFolk; }, set salesFolk(v) { salesFolk = v; },
    get saving() { return saving; }, set saving(v) { saving = v; },
    get source() { return source; }, set source(v) { source = v; },
    get stale() { return stale; },
  };

  const self = {
    _in,
    modal, confirmBox, toast,
    KEYS, SKINS, get skin() { return skinNow(); },
    looksLikeCode,
  };
  return self;
})();
