// The keyboard accounting look's one global object. Its words, figures and
// dates are pure (they load in node); the frame, its one key handler, the form
// walker, pick lists, boxes over the screen, menus and the report grid build on
// them. The look's other scripts hang their parts on TP as they load.
const TP = (() => {
  const TP = {};

  // ---- Words and figures -------------------------------------------------

  const r2 = (v) => Money.round2(v);

  // Indian grouping of a run of whole digits: 12,34,567.
  const group = (digits) => {
    if (digits.length <= 3) return digits;
    const head = digits.slice(0, -3);
    return head.replace(/\B(?=(\d{2})+$)/g, ',') + ',' + digits.slice(-3);
  };
  const wholeDigits = (a, places) => (a < 1e21 ? a.toFixed(places) : BigInt(Math.round(a)).toString() + (places ? '.' + '0'.repeat(places) : ''));

  const money = (amount, blank) => {
    const r = r2(amount);
    if (r === 0 && blank) return '';
    const [whole, dec] = wholeDigits(Math.abs(r), 2).split('.');
    return (r < 0 ? '(-)' : '') + group(whole) + '.' + dec;
  };

  const qty = (q, unit) => {
    const r = Money.roundAt(q, 3);
    let [whole, dec = ''] = wholeDigits(Math.abs(r), 3).split('.');
    dec = dec.replace(/0+$/, '');
    const text = (r < 0 ? '(-)' : '') + group(whole) + (dec ? '.' + dec : '');
    return unit ? text + ' ' + unit : text;
  };

  const drcr = (balance, blank) => {
    const r = r2(balance);
    if (r === 0) return blank ? '' : '0.00';
    return money(Math.abs(r)) + (r > 0 ? ' Dr' : ' Cr');
  };

  // What a chemist types in an amount box, worked out as a calculator would.
  // A small reader of sums, never eval: anything it cannot read whole is 0.
  const PLAIN = /^-?(\d+\.?\d*|\.\d+)$/;
  const NUMBER = /\d+\.?\d*|\.\d+/y;
  const num = (v) => {
    if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
    if (v === null || v === undefined) return 0;
    const s = String(v).replace(/[,\s]/g, '');
    if (!s) return 0;
    if (PLAIN.test(s)) return Number(s);
    if (/[^0-9.+\-*/()%]/.test(s)) return 0;
    let at = 0;
    const fail = () => { throw new SyntaxError('unreadable'); };
    const factor = () => {
      const c = s[at];
      if (c === '(') {
        at += 1;
        const v2 = sum();
        if (s[at] === ')') at += 1;
        return v2;
      }
      if (c === '-') { at += 1; return -factor(); }
      if (c === '+') { at += 1; return factor(); }
      NUMBER.lastIndex = at;
      const m = NUMBER.exec(s);
      if (!m) fail();
      at = NUMBER.lastIndex;
      let n = Number(m[0]);
      if (s[at] === '%') { at += 1; n /= 100; }
      return n;
    };
    // Operands joined by operators of one rank, read left to right.
    const chain = (operand, ops, apply) => () => {
      let n = operand();
      while (at < s.length && ops.includes(s[at])) {
        const op = s[at];
        at += 1;
        n = apply(op, n, operand());
      }
      return n;
    };
    const term = chain(factor, '*/', (op, a, b) => (op === '*' ? a * b : (b === 0 ? 0 : a / b)));
    const sum = chain(term, '+-', (op, a, b) => (op === '+' ? a + b : a - b));
    try {
      const n = sum();
      return at === s.length && Number.isFinite(n) ? n : 0;
    } catch {
      return 0;
    }
  };

  // What the look's boxes take, as the counter takes it: a rate, a quantity,
  // and any other amount at most a line of both.
  const MOST = { rate: Money.RATE_MOST, qty: Money.QTY_MOST, amount: Money.LINE_MOST };
  const MOST_WORDS = { rate: 'A rate', qty: 'A quantity', amount: 'An amount' };
  // A figure as every Accept of the look reads it: worked out, money to the paisa.
  const figure = (v, kind = 'amount') => (kind === 'qty' ? num(v) : r2(num(v)));
  // The sentence refusing a figure past what its box takes; empty when within.
  const tooLarge = (v, kind = 'amount') => (Math.abs(num(v)) > MOST[kind]
    ? MOST_WORDS[kind] + ' above ' + (kind === 'qty' ? qty(MOST[kind]) : money(MOST[kind])) + ' is not taken — type the figure again.' : '');

  const words = (amount) => {
    const paise = Math.round(Math.abs(r2(amount)) * 100);
    const rupees = Math.floor(paise / 100);
    const rest = paise % 100;
    return 'INR ' + (rupees ? Money.spell(rupees) : 'Zero')
      + (rest ? ' and ' + Money.spell(rest) + ' Paise' : '') + ' Only';
  };

  Object.assign(TP, { r2, money, qty, drcr, num, figure, tooLarge, words });

  // ---- Dates -------------------------------------------------------------

  const MONTHS = Object.freeze(['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']);
  const DAYS = Object.freeze(['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']);
  const pad2 = (n) => String(n).padStart(2, '0');
  const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

  const iso = (date) => Dates.today(date);
  const today = () => Dates.today();
  const toDate = (day) => {
    const s = String(day || today());
    return new Date(Number(s.slice(0, 4)), (Number(s.slice(5, 7)) || 1) - 1, Number(s.slice(8, 10)) || 1);
  };
  const dayOf = (value) => Dates.localDay(value);
  const dfmt = (day) => {
    if (!day) return '';
    const d = toDate(day);
    return d.getDate() + '-' + MONTHS[d.getMonth()] + '-' + String(d.getFullYear()).slice(-2);
  };
  const dlong = (day) => {
    if (!day) return '';
    const d = toDate(day);
    return d.getDate() + '-' + MONTHS[d.getMonth()] + '-' + d.getFullYear();
  };
  const dayName = (day) => (day ? DAYS[toDate(day).getDay()] : '');
  const addDays = (day, n) => {
    const d = toDate(day);
    return iso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + (Number(n) || 0)));
  };
  const fyStart = (day) => {
    const s = String(day || today());
    const y = Number(s.slice(0, 4));
    return (Number(s.slice(5, 7)) >= 4 ? y : y - 1) + '-04-01';
  };
  const fyEnd = (day) => (Number(fyStart(day).slice(0, 4)) + 1) + '-03-31';
  const dayStart = (day) => {
    const d = toDate(day);
    const east = -d.getTimezoneOffset();
    const a = Math.abs(east);
    return iso(d) + 'T00:00:00' + (east >= 0 ? '+' : '-') + pad2(Math.floor(a / 60)) + ':' + pad2(a % 60);
  };

  // A real calendar day in the years the look works in, else null.
  const realDay = (y, m, d) => {
    if (!(y > 1900 && y < 2200 && m >= 1 && m <= 12 && d >= 1 && d <= 31)) return null;
    return Dates.day(y + '-' + pad2(m) + '-' + pad2(d)) || null;
  };
  const wholeAtStart = (piece) => { const m = /^\d+/.exec(piece); return m ? Number(m[0]) : NaN; };

  // A date as it is typed in a date box: 1-10-26, 1/10/2026, 1-oct, 1.10, 15,
  // and the digits alone as every day box reads them (051226, 05122026).
  const parseDate = (text, base) => {
    const s = String(text ?? '').trim().toLowerCase();
    if (!s) return null;
    if (DAY_SHAPE.test(s)) return realDay(Number(s.slice(0, 4)), Number(s.slice(5, 7)), Number(s.slice(8, 10)));
    if (/^(\d{6}|\d{8})$/.test(s)) return Dates.typedDay(s) || null;
    const from = base || today();
    const pieces = s.split(/[\s\-/.]+/).filter(Boolean);
    if (!pieces.length) return null;
    const d = wholeAtStart(pieces[0]);
    let m = Number(from.slice(5, 7));
    let y = Number(from.slice(0, 4));
    if (pieces.length > 1) {
      const named = MONTHS.findIndex((name) => pieces[1].startsWith(name.toLowerCase()));
      m = named >= 0 ? named + 1 : wholeAtStart(pieces[1]);
    }
    if (pieces.length > 2) {
      y = wholeAtStart(pieces[2]);
      if (y < 100) y += 2000;
    }
    return realDay(y, m, d);
  };

  // The report period, kept with the shop's other keys (not a machine key).
  const PERIOD_KEY = 'ph_tp_period';
  const Period = {
    get() {
      try {
        const p = JSON.parse(localStorage.getItem(PERIOD_KEY));
        if (p && DAY_SHAPE.test(p.from) && DAY_SHAPE.test(p.to) && p.from <= p.to) return { from: p.from, to: p.to };
      } catch { /* unreadable: the default period */ }
      return { from: fyStart(), to: today() };
    },
    set(from, to) {
      try { localStorage.setItem(PERIOD_KEY, JSON.stringify({ from, to })); } catch { /* storage refused: kept for nothing */ }
    },
    label(p = Period.get()) { return dlong(p.from) + ' to ' + dlong(p.to); },
    qs(p = Period.get()) {
      return 'startDate=' + encodeURIComponent(dayStart(p.from)) + '&endDate=' + encodeURIComponent(dayStart(p.to));
    },
  };

  Object.assign(TP, {
    MONTHS, DAYS, iso, today, toDate, dayOf, dfmt, dlong, dayName, addDays, fyStart, fyEnd, dayStart, parseDate, Period,
  });

  // ---- Markup, elements and key names -----------------------------------

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  const esc = (v) => (v === null || v === undefined ? '' : String(v).replace(/[&<>"']/g, (c) => ESCAPES[c]));

  // Markup the look built itself. The `html` of TP.el takes only this, so an
  // outside word (a party's name, the server's sentence) can never become markup.
  class Markup {
    constructor(text) { this.text = text; }
    toString() { return this.text; }
  }
  const markup = (parts, ...values) => new Markup(parts.reduce((out, part, i) => out + (i ? (
    values[i - 1] instanceof Markup ? values[i - 1].text : esc(values[i - 1])) : '') + part, ''));

  const hk = (label, letter) => {
    const text = String(label ?? '');
    const at = typeof letter === 'string' && letter.length === 1 ? text.toLowerCase().indexOf(letter.toLowerCase()) : -1;
    if (at < 0) return new Markup(esc(text));
    return new Markup(esc(text.slice(0, at)) + '<u>' + esc(text[at]) + '</u>' + esc(text.slice(at + 1)));
  };

  const el = (tag, attrs, ...children) => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (name === 'class') node.className = value;
      else if (name === 'html') {
        if (value instanceof Markup) node.innerHTML = value.text;
        else node.textContent = String(value);
      } else if (name === 'text') node.textContent = String(value);
      else if (name.startsWith('on') && typeof value === 'function') node.addEventListener(name.slice(2), value);
      else if (name === 'style' && typeof value === 'object') Object.assign(node.style, value);
      else if (value === true) node.setAttribute(name, '');
      else node.setAttribute(name, value);
    }
    for (const child of children.flat(Infinity)) {
      if (child === null || child === undefined || child === false || child === '') continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  };

  // The page's own dialogs, as live lists: a key reads their length instead
  // of searching the whole page each time.
  // Made at the first key, as the look's scripts load where there is no page too.
  let pageDialogs = null;
  const pageDialogOpen = () => (pageDialogs || (pageDialogs = ['modal-back', 'wallmodal'].map((c) => document.getElementsByClassName(c))))
    .some((list) => list.length > 0);

  // Letters and top-row digits by the key's place, so Alt+G is Alt+G under any layout.
  const F_KEY = /^F([1-9]|1[0-2])$/;
  const keyOf = (e) => {
    const code = e.code || '';
    let k;
    if (/^Key[A-Z]$/.test(code)) k = code.slice(3);
    else if (/^Digit[0-9]$/.test(code)) k = code.slice(5);
    else {
      k = e.key || '';
      if (k === 'Escape') k = 'Esc';
      else if (k === ' ') k = 'Space';
      else if (k.length === 1) k = k.toUpperCase();
    }
    return ((e.ctrlKey || e.metaKey) ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '')
      + (e.shiftKey && /^F\d+$/.test(k) ? 'Shift+' : '') + k;
  };

  Object.assign(TP, { esc, markup, hk, el, keyOf });

  // ---- The frame, its screen stack and the one key handler --------------

  const els = {};
  let up = false;
  const shown = (node) => !!node && node.isConnected;

  const App = {
    stack: [],
    modals: [],
    msgTimer: null,
    globals: null,
    global: null,
    companyName: null,

    top: () => App.stack[App.stack.length - 1] || null,

    push(scr) {
      const under = App.top();
      if (under) under._focus = document.activeElement;
      Pick.close();
      scr.root = el('div', { class: 'tp-screen' + (scr.cls ? ' ' + scr.cls : ''), tabindex: '-1' });
      els.screens.append(scr.root);
      App.stack.push(scr);
      if (scr.mount) scr.mount(scr.root);
      App.show();
      if (scr.focus) scr.focus(); else App.focusFirst(scr.root);
      return scr;
    },

    replace(scr) {
      const gone = App.stack.pop();
      if (gone) gone.root.remove();
      return App.push(scr);
    },

    async back(force) {
      const top = App.top();
      if (!top) return;
      if (!force && top.canClose) {
        if ((await top.canClose()) === false) return;
        if (App.top() !== top) return;
      }
      if (App.stack.length === 1) {
        if (top.onQuit) top.onQuit();
        return;
      }
      App.stack.pop();
      top.root.remove();
      if (top.closed) top.closed();
      Pick.close();
      const now = App.top();
      App.show();
      if (now.resume) now.resume();
      if (shown(now._focus)) now._focus.focus();
      else if (now.focus) now.focus();
      else now.root.focus();
    },

    async backTo(pred) {
      while (App.stack.length > 1 && !pred(App.top())) {
        const before = App.stack.length;
        await App.back(true);
        if (App.stack.length === before) break;
      }
    },

    reset(scr) {
      for (const s of App.stack) s.root.remove();
      App.stack.length = 0;
      Pick.close();
      return App.push(scr);
    },

    show() {
      App.stack.forEach((s, i) => { s.root.hidden = i !== App.stack.length - 1; });
      App.chrome();
    },

    refresh() {
      const top = App.top();
      if (top && top.refresh) top.refresh();
      App.chrome();
    },

    buttons() {
      const top = App.top();
      const list = top && top.buttons ? top.buttons() : (App.globals ? App.globals() : []);
      return (list || []).filter(Boolean);
    },

    chrome() {
      if (!up) return;
      const top = App.top();
      els.title.textContent = (top && top.title) || '';
      els.company.textContent = App.companyName ? App.companyName() || '' : '';
      const list = App.buttons();
      els.right.textContent = '';
      for (const b of list.filter((x) => !x.side || x.side === 'right')) {
        if (b.gap) els.right.append(el('div', { class: 'tp-gap' }));
        else if (b.head) els.right.append(el('div', { class: 'tp-rhead', text: b.head }));
        else els.right.append(App.btn(b, 'tp-rbtn'));
      }
      els.right.append(el('div', { class: 'tp-fill' }));
      const foot = list.filter((x) => x.side === 'bottom');
      els.bottom.textContent = '';
      for (const b of foot) els.bottom.append(App.btn(b, 'tp-bbtn'));
      els.bottom.append(el('div', { class: 'tp-fill' }));
      els.root.classList.toggle('tp-nobottom', !foot.length);
      // The menu bar's Print and Export are lit only where the screen has them.
      for (const [key, has] of [['Alt+P', !!(top && top.print)], ['Alt+E', !!(top && top.exportCsv)]]) {
        for (const entry of document.querySelectorAll(`[data-tp-key="${key}"]`)) entry.classList.toggle('tp-dim', !has);
      }
    },

    btn(b, cls) {
      const node = el('button', {
        type: 'button', tabindex: '-1',
        class: cls + (b.disabled ? ' tp-dim' : '') + (b.active ? ' tp-on' : ''),
        title: b.key ? b.key + ': ' + b.label : b.label,
        onmousedown: (e) => e.preventDefault(),
        onclick: () => { if (!b.disabled && b.fn) b.fn(); },
      }, b.key ? [el('b', { class: 'tp-bkey', text: b.key + ':' }), ' '] : null, el('span', { class: 'tp-blabel', text: b.label }));
      return node;
    },

    focusFirst(host) {
      const first = FormNav.fields(host)[0];
      if (first) first.focus(); else host.focus();
    },

    msg(text, kind) {
      if (!up) return;
      els.toast.textContent = String(text ?? '');
      els.toast.className = 'tp-toast tp-show' + (kind === 'err' ? ' tp-err' : '');
      clearTimeout(App.msgTimer);
      App.msgTimer = setTimeout(() => els.toast.classList.remove('tp-show'), kind === 'err' ? 4200 : 2600);
    },

    onKey(e) {
      if (!up || e.isComposing || e.defaultPrevented) return;
      if (pageDialogOpen()) return;   // a dialog of the page has the keys
      const k = keyOf(e);
      const box = App.modals[App.modals.length - 1];
      if (box) { if (box.key) box.key(e, k); return; }
      const top = App.top();
      if (!top) return;
      if (top.key && top.key(e, k) === true) { e.preventDefault(); return; }
      // A bare letter or figure is text typed into a box: no button answers to
      // one, so the screen's buttons are not drawn up for every keystroke.
      const typed = k.length === 1;
      const b = typed ? null : App.buttons().find((x) => !x.gap && !x.head && (x.key === k || (x.alt && x.alt === k)));
      if (b) {
        e.preventDefault();
        e.stopPropagation();
        if (!b.disabled && b.fn) b.fn();
        return;
      }
      if (App.global && App.global(e, k, top) === true) { e.preventDefault(); return; }
      if (k === 'Esc' || k === 'Ctrl+Q') { e.preventDefault(); App.back(); return; }
      // No reload on F5, no find on F3, no caret browsing on F7.
      const bare = k.replace(/^(Ctrl|Alt|Shift)\+/, '');
      if (F_KEY.test(bare)) e.preventDefault();
    },
  };

  const mount = () => {
    if (up) return true;
    const shell = document.getElementById('shell');
    if (!shell) return false;
    let root = document.getElementById('tpApp');
    if (!root) { root = el('section', { id: 'tpApp', class: 'tp-app' }); shell.append(root); }
    root.hidden = false;
    root.textContent = '';
    els.root = root;
    els.title = el('div', { id: 'tpTitle', class: 'tp-title' });
    els.company = el('div', { id: 'tpCompany', class: 'tp-company' });
    els.screens = el('div', { id: 'tpScreens', class: 'tp-screens' });
    els.list = el('div', { id: 'tpList', class: 'tp-list', hidden: true });
    els.toast = el('div', { id: 'tpToast', class: 'tp-toast' });
    els.bottom = el('div', { id: 'tpBottom', class: 'tp-bottom' });
    els.right = el('aside', { id: 'tpRight', class: 'tp-right' });
    els.modals = el('div', { id: 'tpModals', class: 'tp-modals' });
    root.append(
      el('div', { class: 'tp-strip' }, els.title, els.company,
        el('button', {
          type: 'button', tabindex: '-1', class: 'tp-close', title: 'Back (Esc)', text: '\u2715',
          onmousedown: (e) => e.preventDefault(), onclick: () => App.back(),
        })),
      el('div', { class: 'tp-work' }, els.screens, els.list, els.toast),
      els.bottom, els.right, els.modals);
    els.list.addEventListener('mousedown', Pick.onMouseDown);
    els.list.addEventListener('click', Pick.onClick);
    root.addEventListener('keydown', FormNav.onKeyDown, true);
    root.addEventListener('focusin', FormNav.onFocusIn);
    shell.classList.add('tp-on');
    up = true;
    App.chrome();
    return true;
  };

  const unmount = () => {
    if (!up) return;
    up = false;
    Pick.close();
    for (const m of App.modals) m.root.remove();
    App.modals.length = 0;
    for (const s of App.stack.splice(0)) {
      s.root.remove();
      if (s.closed) { try { s.closed(); } catch (e) { console.error(e); } }
    }
    clearTimeout(App.msgTimer);
    const root = els.root;
    root.removeEventListener('keydown', FormNav.onKeyDown, true);
    root.removeEventListener('focusin', FormNav.onFocusIn);
    root.textContent = '';
    root.hidden = true;
    const shell = document.getElementById('shell');
    if (shell) shell.classList.remove('tp-on');
  };

  const mounted = () => up;

  // ---- The form walker ---------------------------------------------------

  const displayed = (node) => node.getClientRects().length > 0;
  const hostOf = (box) => box.closest('.tp-modal, .tp-screen');

  const FormNav = {
    fields: (host) => (host ? [...host.querySelectorAll('[data-f]')].filter((f) => !f.disabled && displayed(f)) : []),

    next(box) {
      const host = hostOf(box);
      const list = FormNav.fields(host);
      const at = list.indexOf(box);
      if (at >= 0 && at < list.length - 1) { list[at + 1].focus(); return true; }
      const owner = host && host.classList.contains('tp-modal') ? App.modals[App.modals.length - 1] : App.top();
      if (owner && owner.onEnd) owner.onEnd(box);
      return false;
    },

    prev(box) {
      const list = FormNav.fields(hostOf(box));
      const at = list.indexOf(box);
      if (at > 0) list[at - 1].focus();
    },

    onKeyDown(e) {
      const box = e.target;
      if (e.defaultPrevented || e.isComposing || !box || !box.hasAttribute || !box.hasAttribute('data-f')) return;
      if (e.key === 'Enter' && !e.ctrlKey && !e.altKey) {
        if (box.hasAttribute('data-pick') || box.hasAttribute('data-nonav')) return;
        if (box.tagName === 'TEXTAREA') {
          const v = box.value;
          const atEnd = box.selectionStart === v.length && box.selectionEnd === v.length;
          if (!atEnd || !(v === '' || v.endsWith('\n'))) return;
          box.value = v.replace(/\n+$/, '');
        }
        e.preventDefault();
        if (box._tpValid && !box._tpValid()) return;
        FormNav.next(box);
        return;
      }
      if (e.key === 'Backspace' && !e.ctrlKey && !e.altKey) {
        if (box.tagName === 'SELECT' || (box.selectionStart === 0 && box.selectionEnd === 0)) {
          e.preventDefault();
          FormNav.prev(box);
        }
      }
    },

    onFocusIn(e) {
      const box = e.target;
      if (!box || !box.hasAttribute) return;
      if (box.tagName === 'INPUT' && box.hasAttribute('data-f')) {
        // Selected at once, so keys typed straight after replace the text even
        // when they overtake a timer; again on the next turn for a click's
        // mouse-up, unless typing has already begun. A key that overtakes the
        // timer may leave the same text ("1" over "1"), so it is the key that
        // counts, not the text.
        box.select();
        let typed = false;
        const began = () => { typed = true; };
        box.addEventListener('keydown', began, { once: true });
        box.addEventListener('input', began, { once: true });
        setTimeout(() => {
          box.removeEventListener('keydown', began);
          box.removeEventListener('input', began);
          if (!typed && document.activeElement === box) box.select();
        }, 0);
      }
      if (box.closest && box.closest('.tp-screen')) box.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    },
  };

  // ---- Form boxes --------------------------------------------------------

  const boxAttrs = (attrs, cls) => ({
    ...(attrs || {}), 'data-f': true, autocomplete: 'off', spellcheck: 'false',
    class: [cls, attrs && attrs.class].filter(Boolean).join(' ') || null,
  });
  // An amount as the box shows it: grouped, with a plain minus so it reads back the same.
  const amountText = (n) => (r2(n) === 0 ? '' : money(n).replace('(-)', '-'));

  const F = {
    text(value, attrs) {
      const box = el('input', { type: 'text', ...boxAttrs(attrs) });
      box.value = value ?? '';
      return box;
    },
    area(value, attrs) {
      const box = el('textarea', { rows: '2', ...boxAttrs(attrs, 'tp-area') });
      box.value = value ?? '';
      return box;
    },
    yesno(value, attrs) {
      const box = el('input', { type: 'text', readonly: true, ...boxAttrs(attrs, 'tp-yn') });
      box.value = value ? 'Yes' : 'No';
      box.yes = () => box.value === 'Yes';
      box.addEventListener('keydown', (e) => {
        const k = keyOf(e);
        if (k !== 'Y' && k !== 'N' && k !== 'Space') return;
        e.preventDefault();
        box.value = k === 'Y' ? 'Yes' : k === 'N' ? 'No' : (box.yes() ? 'No' : 'Yes');
        box.dispatchEvent(new Event('change'));
      });
      return box;
    },
    amount(value, attrs) {
      const box = el('input', { type: 'text', inputmode: 'decimal', ...boxAttrs(attrs, 'tp-amt') });
      box.value = amountText(value);
      box.amount = () => num(box.value);
      box.addEventListener('blur', () => { box.value = amountText(num(box.value)); });
      return box;
    },
    qty(value, attrs) {
      const box = el('input', { type: 'text', inputmode: 'decimal', ...boxAttrs(attrs, 'tp-qty') });
      box.value = value === null || value === undefined ? '' : String(value);
      return box;
    },
    date(day, attrs) {
      const box = el('input', { type: 'text', ...boxAttrs(attrs, 'tp-date') });
      const take = (d) => {
        box.dataset.iso = d;
        box.value = dlong(d);
        box.dispatchEvent(new Event('datechange'));
      };
      const read = () => parseDate(box.value, box.dataset.iso || today());
      // The day the box's text reads as now, '' while it reads as none.
      box.dayShown = () => read() || '';
      box.dataset.iso = day || '';
      box.value = dlong(day);
      box._tpValid = () => {
        const d = read();
        if (!d) {
          App.msg('Not a date — type it like 1-10-2026 or 1-Oct.', 'err');
          box.select();
          return false;
        }
        take(d);
        return true;
      };
      box.addEventListener('blur', () => {
        const d = read();
        if (d) take(d); else box.value = dlong(box.dataset.iso);
      });
      return box;
    },
    row: (label, box, note) => el('div', { class: 'tp-frow' },
      el('span', { class: 'tp-flabel', text: label }), el('span', { class: 'tp-fcolon', text: ':' }), box,
      note ? el('span', { class: 'tp-fnote', text: note }) : null),
    section: (title) => el('div', { class: 'tp-fsect', text: title }),
    shown: (label, value) => F.row(label, el('b', { class: 'tp-fshown', text: value ?? '' })),
  };

  Object.assign(TP, { App, mount, unmount, mounted, FormNav, F });

  // ---- Pick lists --------------------------------------------------------

  const END = Object.freeze({ id: '__end', label: 'End of List', special: true });
  const ROWS_DRAWN = 400;
  const PAGE = 12;
  const ROW_LEAST = 16;     // px: no row is drawn shorter
  const ROWS_A_PART = 100;  // rows drawn in one turn after the first screenful
  const WORD_BREAK = /[\s(/&.,-]+/;

  // Lower-cased words of an item, kept while the item lives: typing over a
  // whole shelf reads each row's words once, not on every key.
  const lowered = new WeakMap();
  const lowerOf = (r) => {
    let w = lowered.get(r);
    if (!w) {
      const label = String(r.label ?? '').toLowerCase();
      w = { label, alias: String(r.alias ?? '').toLowerCase(), words: label.split(WORD_BREAK).filter(Boolean) };
      lowered.set(r, w);
    }
    return w;
  };

  // Rows that begin with the text, then rows with a word that begins with it,
  // then rows holding it anywhere. `seen` carries the rows that fitted the
  // text before: a row that does not hold "par" cannot hold "para", so a
  // letter typed on looks only at those (kept in list order). It also keeps
  // what each first letter gave over the whole list, the one narrowing that
  // reads every row, for the next word begun with it. A list that grew in
  // place since is read whole.
  const narrow = (all, text, seen) => {
    const q = String(text ?? '').trim().toLowerCase();
    if (!q) return all;
    const same = seen && seen.all === all && seen.n === all.length;
    if (seen && !same) seen.firsts = new Map();
    const kept = q.length === 1 && seen ? seen.firsts.get(q) : null;
    if (kept) {
      Object.assign(seen, { all, n: all.length, q, pool: kept.pool, lows: kept.lows });
      return kept.list;
    }
    const narrowing = same && seen.q && q.startsWith(seen.q);
    const from = narrowing ? seen.pool : all;
    // The pool keeps each row's lower-cased words beside it: no lookup per row and key.
    const fromLows = narrowing ? seen.lows : null;
    const first = [], second = [], third = [], pool = [], lows = [];
    for (let k = 0; k < from.length; k += 1) {
      const r = from[k];
      if (r.special) continue;
      const w = fromLows ? fromLows[k] : lowerOf(r);
      if (w.label.startsWith(q) || w.alias.startsWith(q)) first.push(r);
      else if (wordStarts(w.words, q)) second.push(r);
      else if (w.label.includes(q) || w.alias.includes(q)) third.push(r);
      else continue;
      pool.push(r);
      lows.push(w);
    }
    const list = first.concat(second, third);
    if (seen) {
      Object.assign(seen, { all, n: all.length, q, pool, lows });
      if (q.length === 1) seen.firsts.set(q, { list, pool, lows });
    }
    return list;
  };
  const wordStarts = (words, q) => {
    for (let k = 0; k < words.length; k += 1) if (words[k].startsWith(q)) return true;
    return false;
  };

  // Rows of a list as one piece of markup, every word escaped: on a whole
  // shelf this is what keeps a keystroke within a frame.
  const rowsHtml = (list, from, to) => {
    let html = '';
    let group = from > 0 ? list[from - 1].group || null : null;
    for (let i = from; i < to; i += 1) {
      const r = list[i];
      if (r.group && r.group !== group) html += '<div class="tp-lgroup">' + esc(r.group) + '</div>';
      group = r.group || null;
      html += '<div class="tp-lrow' + (r.special ? ' tp-lend' : '') + '" data-i="' + i + '"><div class="tp-lline">'
        + '<span class="tp-llabel">' + esc(r.label) + '</span>'
        + (r.right ? '<span class="tp-lright">' + esc(r.right) + '</span>' : '') + '</div>'
        + (r.sub ? '<div class="tp-lsub">' + esc(r.sub) + '</div>' : '') + '</div>';
    }
    return html;
  };

  // Rows `0` to `to` of a list written over the rows a drawn body holds, in
  // the shape `rowsHtml` gives them: kept nodes take the new words, missing
  // ones are made, and whatever follows the last goes.
  let drawn = { box: null, body: null };
  const textTo = (node, v) => {
    const t = v === null || v === undefined ? '' : String(v);
    if (node.textContent !== t) node.textContent = t;
  };
  const kindAt = (body, at, cls, make) => {
    if (at && at.classList.contains(cls)) return at;
    return body.insertBefore(make(), at);
  };
  const writeRows = (body, list, to) => {
    const tail = body.lastElementChild;
    if (tail && (tail.classList.contains('tp-lempty') || tail.classList.contains('tp-lmore'))) tail.remove();
    let at = body.firstElementChild;
    let group = null;
    let i = 0;
    for (; i < to && at; i += 1) {
      const r = list[i];
      if (r.group && r.group !== group) {
        const g = kindAt(body, at, 'tp-lgroup', () => el('div', { class: 'tp-lgroup' }));
        textTo(g, r.group);
        at = g.nextElementSibling;
      }
      group = r.group || null;
      const row = kindAt(body, at, 'tp-lrow', () => el('div', { class: 'tp-lrow' }, el('div', { class: 'tp-lline' }, el('span', { class: 'tp-llabel' }))));
      writeRow(row, r, i);
      at = row.nextElementSibling;
    }
    // Rows beyond those kept are made in one piece, and what is left over goes in one piece.
    if (i < to) body.insertAdjacentHTML('beforeend', rowsHtml(list, i, to));
    else if (at) {
      const rest = document.createRange();
      rest.setStartBefore(at);
      rest.setEndAfter(body.lastChild);
      rest.deleteContents();
    }
  };
  const writeRow = (row, r, i) => {
    const cls = r.special ? 'tp-lrow tp-lend' : 'tp-lrow';
    if (row.className !== cls) row.className = cls;
    if (row.getAttribute('data-i') !== String(i)) row.setAttribute('data-i', String(i));
    const line = row.firstElementChild;
    const label = line.firstElementChild;
    textTo(label, r.label);
    const right = label.nextElementSibling;
    if (r.right) textTo(right || line.appendChild(el('span', { class: 'tp-lright' })), r.right);
    else if (right) right.remove();
    const sub = line.nextElementSibling;
    if (r.sub) textTo(sub || row.appendChild(el('div', { class: 'tp-lsub' })), r.sub);
    else if (sub) sub.remove();
  };

  // The rows still to draw of the open list: {body, list, at, n, st}, or null.
  // Each part waits for a painted frame, so keys typed meanwhile go first;
  // a fresh drawing or a closed list leaves the rest undrawn.
  let filling = null;
  // A box's pane of rows and its shortest row as last painted, so its first
  // drawing holds what the pane shows; until then the window and the least
  // row height.
  const screenful = (st) => (st.pane ? Math.ceil(st.pane.height / st.pane.row) : Math.ceil((window.innerHeight || 1080) / ROW_LEAST));
  const measure = (body) => {
    const rows = [...body.querySelectorAll('.tp-lrow:not(.tp-lend)')].slice(0, 8).map((r) => r.offsetHeight);
    return rows.length && body.clientHeight > 0 ? { height: body.clientHeight, row: Math.max(ROW_LEAST, Math.min(...rows)) } : null;
  };
  const afterFrame = (f) => requestAnimationFrame(() => setTimeout(() => {
    if (filling !== f) return;
    if (!f.measured) { f.measured = true; f.st.pane = measure(f.body) || f.st.pane; }
    Pick.fill(f.at + ROWS_A_PART);
    if (filling === f) afterFrame(f);
  }, 0));

  const Pick = {
    active: null,
    narrow,

    bind(box, o) {
      box.setAttribute('data-pick', '');
      box.classList.add('tp-pick');
      const st = { o, all: [], list: [], whole: true, hi: 0, id: o.value ?? null, item: null, moved: false, seen: {} };
      box._pick = st;
      const start = Pick.itemOf(box, st.id);
      if (start) { st.item = start; box.value = start.label; }
      box.addEventListener('focus', () => Pick.open(box));
      box.addEventListener('input', () => Pick.narrowBox(box));
      box.addEventListener('blur', () => setTimeout(() => Pick.judge(box), 120));
      box.addEventListener('keydown', (e) => Pick.onKey(box, e));
      return {
        set(id) { st.id = id ?? null; st.item = Pick.itemOf(box, st.id); box.value = st.item ? st.item.label : ''; },
        get: () => st.id,
        item: () => Pick.itemOf(box, st.id),
      };
    },

    readAll(box) {
      const o = box._pick.o;
      const items = (o.items && o.items()) || [];
      return o.endOfList ? [END, ...items] : items;
    },

    itemOf(box, id) {
      if (id === null || id === undefined) return null;
      if (id === END.id) return END;
      const st = box._pick;
      if (st.item && st.item.id === id) return st.item;
      return Pick.readAll(box).find((r) => r.id === id) || null;
    },

    chosenAt(box) {
      const st = box._pick;
      const at = st.id === null ? -1 : st.list.findIndex((r) => r.id === st.id);
      return at < 0 ? 0 : at;
    },

    open(box) {
      const st = box._pick;
      Pick.active = box;
      st.all = Pick.readAll(box);
      st.list = st.all;
      st.whole = true;
      st.hi = Pick.chosenAt(box);
      st.moved = false;
      Pick.draw();
    },

    narrowBox(box) {
      const st = box._pick;
      Pick.active = box;
      st.all = Pick.readAll(box);
      st.list = narrow(st.all, box.value, st.seen);
      st.whole = st.list === st.all;
      st.hi = 0;
      st.moved = false;
      Pick.draw();
    },

    refresh(box) {
      const st = box._pick;
      st.all = Pick.readAll(box);
      const held = Pick.itemOf(box, st.id);
      if (!box.value || (held && box.value === held.label)) {
        st.list = st.all;
        st.whole = true;
        st.hi = Pick.chosenAt(box);
      } else {
        st.list = narrow(st.all, box.value, st.seen);
        st.whole = st.list === st.all;
        if (st.hi >= Math.min(st.list.length, ROWS_DRAWN)) st.hi = 0;
      }
      if (Pick.active === box) Pick.draw();
    },

    refreshActive() { if (Pick.active) Pick.refresh(Pick.active); },

    close() {
      Pick.active = null;
      filling = null;
      if (!els.list) return;
      els.list.textContent = '';
      els.list.hidden = true;
      if (els.root) els.root.classList.remove('tp-listopen');
    },

    draw() {
      const box = Pick.active;
      if (!box || !up) return;
      const st = box._pick;
      const pane = els.list;
      // Only the rows a screen can show are drawn with the key; the rest of the
      // 400 follow once the frame is painted, so a letter that leaves most of
      // a whole shelf in the list still paints within the frame.
      const n = Math.min(ROWS_DRAWN, st.list.length);
      const first = Math.min(n, st.hi + 1 + screenful(st));
      // The same box's list drawn again keeps its rows and writes their words
      // anew: the web view then lays out words, not fresh rows.
      let body = drawn.box === box && drawn.body && drawn.body.parentNode === pane ? drawn.body : null;
      if (body) writeRows(body, st.list, first);
      else {
        const rows = document.createDocumentFragment();
        rows.append(el('div', { class: 'tp-lhead', text: st.o.title || 'List' }));
        if (st.o.create) {
          rows.append(el('div', { class: 'tp-lcreate', 'data-create': true },
            el('span', { html: hk('Create', 'C') }), ' ', el('span', { class: 'tp-lkey', text: 'Alt+C' })));
        }
        body = el('div', { class: 'tp-lrows', html: new Markup(rowsHtml(st.list, 0, first)) });
        rows.append(body);
        pane.replaceChildren(rows);
        drawn = { box, body };
      }
      if (!st.list.length) {
        body.append(el('div', { class: 'tp-lempty', text: st.o.create ? 'Not in the list — Alt+C to create it' : 'Not in the list' }));
      } else if (st.list.length > ROWS_DRAWN) {
        body.append(el('div', { class: 'tp-lmore', text: (st.list.length - ROWS_DRAWN) + ' more — type to narrow' }));
      }
      pane.hidden = false;
      els.root.classList.add('tp-listopen');
      filling = first < n ? { body, list: st.list, at: first, n, st } : null;
      if (filling) afterFrame(filling);
      // The first row of fresh rows is in sight: no scrolling, which would lay
      // the page out inside the key.
      Pick.showHighlight(st.hi > 0);
    },

    // The rest of the drawn rows, up to row `upTo` (all of them when not given).
    fill(upTo = ROWS_DRAWN) {
      const f = filling;
      if (!f || !f.body.isConnected) { filling = null; return; }
      const to = Math.min(f.n, Math.max(upTo, f.at));
      const more = el('div', { html: new Markup(rowsHtml(f.list, f.at, to)) });
      const tail = f.body.querySelector('.tp-lmore');
      if (tail) tail.before(...more.childNodes); else f.body.append(...more.childNodes);
      f.at = to;
      if (f.at >= f.n) filling = null;
    },

    // Moves the bar without drawing the rows again.
    showHighlight(scroll = true) {
      const box = Pick.active;
      if (!box) return;
      const hi = box._pick.hi;
      if (filling && hi >= filling.at) Pick.fill(hi + 1 + PAGE);
      for (const row of els.list.querySelectorAll('.tp-lrow.tp-sel')) row.classList.remove('tp-sel');
      const row = els.list.querySelector(`.tp-lrow[data-i="${hi}"]`);
      if (row) { row.classList.add('tp-sel'); if (scroll) row.scrollIntoView({ block: 'nearest' }); }
    },

    onMouseDown(e) { e.preventDefault(); },   // the caret stays in the box

    onClick(e) {
      const box = Pick.active;
      if (!box) return;
      if (e.target.closest('[data-create]')) { Pick.create(box); return; }
      const row = e.target.closest('.tp-lrow');
      if (!row) return;
      box._pick.hi = Number(row.dataset.i);
      box._pick.moved = true;
      Pick.choose(box);
    },

    onKey(box, e) {
      const st = box._pick;
      const k = keyOf(e);
      const step = { ArrowDown: 1, ArrowUp: -1, PageDown: PAGE, PageUp: -PAGE }[k];
      if (step) {
        e.preventDefault();
        e.stopPropagation();
        if (Pick.active !== box) Pick.open(box);
        if (!st.list.length) { Pick.refresh(box); return; }
        st.hi = Math.max(0, Math.min(Math.min(st.list.length, ROWS_DRAWN) - 1, st.hi + step));
        st.moved = true;
        Pick.showHighlight();
      } else if (k === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        Pick.choose(box);
      } else if (k === 'Alt+C' && st.o.create) {
        e.preventDefault();
        e.stopPropagation();
        Pick.create(box);
      }
    },

    choose(box) {
      const st = box._pick;
      const o = st.o;
      if (!st.list.length) Pick.refresh(box);
      let cand = st.list[st.hi] || null;
      const held = Pick.itemOf(box, st.id);
      if (!st.moved && st.whole && held && box.value === held.label) cand = held;
      const text = box.value.trim();
      if (!cand && text && o.freeText) cand = { id: text, label: text };
      if (!cand && text && o.unknown) {
        const answer = o.unknown(text);
        if (answer) {
          Pick.close();
          Promise.resolve(answer).then((item) => {
            if (item) Pick.take(box, item);
            else if (box.isConnected) box.focus();
          });
          return;
        }
      }
      if (!cand) {
        if (!text && o.allowBlank) { Pick.take(box, null); return; }
        App.msg('Choose from the list' + (o.create ? ', or Alt+C to create' : ''), 'err');
        return;
      }
      // Enter on an empty optional box passes over it rather than taking the first row.
      if (o.allowBlank && !box.value && st.id === null && st.whole && !o.endOfList && !st.moved) cand = null;
      Pick.take(box, cand);
    },

    take(box, item) {
      const st = box._pick;
      st.id = item ? item.id : null;
      st.item = item;
      box.value = item ? item.label : '';
      if (Pick.active === box) Pick.close();
      if (st.o.onSelect) st.o.onSelect(item);
      if (item && item.id === END.id && st.o.onEnd) { st.o.onEnd(); return; }
      if (st.o.after) st.o.after(item); else FormNav.next(box);
    },

    create(box) {
      const st = box._pick;
      const text = box.value.trim();
      const lower = text.toLowerCase();
      const taken = Pick.readAll(box).some((r) => !r.special && String(r.label ?? '').toLowerCase() === lower);
      Pick.close();
      Promise.resolve(st.o.create(taken ? '' : text)).then((item) => {
        if (item) {
          st.id = item.id;
          st.item = item;
          box.value = item.label;
          if (st.o.onSelect) st.o.onSelect(item);
        }
        if (!box.isConnected) return;
        if (document.activeElement === box) Pick.open(box); else box.focus();
      });
    },

    // What the box keeps when the caret has left it for good.
    judge(box) {
      if (document.activeElement === box) return;
      if (!box.isConnected) { if (Pick.active === box) Pick.close(); return; }
      if (Pick.active === box) Pick.close();
      const st = box._pick;
      const held = Pick.itemOf(box, st.id);
      if (held && box.value === held.label) return;
      const text = box.value.trim();
      const lower = text.toLowerCase();
      const match = Pick.readAll(box).find((r) => String(r.label ?? '').toLowerCase() === lower);
      if (text && match) {
        st.id = match.id; st.item = match; box.value = match.label;
        if (st.o.onSelect) st.o.onSelect(match);
      } else if (!text && st.o.allowBlank) {
        st.id = null; st.item = null; box.value = '';
        if (st.o.onSelect) st.o.onSelect(null);
      } else if (text && st.o.freeText) {
        st.item = { id: text, label: text }; st.id = text;
        if (st.o.onSelect) st.o.onSelect(st.item);
      } else {
        box.value = held ? held.label : '';
      }
    },
  };

  // ---- Boxes over the screen ---------------------------------------------

  const Modal = {
    open(m) {
      Pick.close();
      m.box = el('div', { class: 'tp-modal' + (m.cls ? ' ' + m.cls : ''), tabindex: '-1' });
      m.root = el('div', { class: 'tp-shade' }, m.box);
      els.modals.append(m.root);
      App.modals.push(m);
      if (m.mount) m.mount(m.box);
      if (m.focus) m.focus(); else App.focusFirst(m.box);
      return m;
    },

    close(m) {
      if (!m || !m.root) return;
      m.root.remove();
      const at = App.modals.indexOf(m);
      if (at >= 0) App.modals.splice(at, 1);
      Pick.close();
      const top = App.top();
      if (shown(m.restore)) m.restore.focus();
      else if (top && shown(top._focus)) top._focus.focus();
      else if (top) top.root.focus();
    },

    // Opens a box that settles a promise once; closing settles it too.
    settle(build) {
      return new Promise((resolve) => {
        let done = false;
        const m = { restore: document.activeElement };
        const finish = (value) => {
          if (done) return;
          done = true;
          Modal.close(m);
          resolve(value);
        };
        build(m, finish);
        Modal.open(m);
      });
    },

    confirm(question, { danger, detail } = {}) {
      return Modal.settle((m, finish) => {
        m.cls = 'tp-q' + (danger ? ' tp-danger' : '');
        const word = (label, answer) => el('button', {
          type: 'button', tabindex: '-1', class: 'tp-qword', html: hk(label, label[0]),
          onmousedown: (e) => e.preventDefault(), onclick: () => finish(answer),
        });
        m.mount = (box) => box.append(el('div', { class: 'tp-qtext', text: question }),
          ...(detail ? [el('div', { class: 'tp-qdetail', text: detail })] : []),
          el('div', { class: 'tp-qans' }, word('Yes', true), ' or ', word('No', false)));
        m.focus = () => m.box.focus();
        m.key = (e, k) => {
          e.preventDefault();
          e.stopPropagation();
          if (k === 'Y' || k === 'Enter' || k === 'Ctrl+A') finish(true);
          else if (k === 'N' || k === 'Esc') finish(false);
        };
      });
    },

    alert(message, title = 'Error') {
      return Modal.settle((m, finish) => {
        m.cls = 'tp-alert';
        m.mount = (box) => box.append(el('div', { class: 'tp-atitle', text: title }),
          el('div', { class: 'tp-abody', text: message }), el('div', { class: 'tp-ahint', text: 'Enter or Esc to go on' }));
        m.focus = () => m.box.focus();
        m.key = (e, k) => {
          e.preventDefault();
          e.stopPropagation();
          if (k === 'Enter' || k === 'Esc' || k === 'Space') finish();
        };
      });
    },

    form(title, fields, { hint } = {}) {
      return Modal.settle((m, finish) => {
        m.cls = 'tp-sform';
        const boxes = [];
        const values = () => {
          const out = {};
          for (const { f, box, pick } of boxes) {
            if (pick) out[f.name] = pick.get();
            else if (f.type === 'date') out[f.name] = box.dataset.iso;
            else if (f.type === 'amount') out[f.name] = num(box.value);
            else if (f.type === 'yesno') out[f.name] = box.yes();
            else out[f.name] = box.value;
          }
          return out;
        };
        m.mount = (box) => {
          const body = el('div', { class: 'tp-sbody' });
          for (const f of fields) {
            const made = f.type === 'date' ? F.date(f.value) : f.type === 'amount' ? F.amount(f.value)
              : f.type === 'yesno' ? F.yesno(f.value === true) : F.text(f.pick ? '' : f.value);
            const pick = f.pick ? Pick.bind(made, f.pick) : null;
            boxes.push({ f, box: made, pick });
            body.append(F.row(f.label, made));
          }
          box.append(el('div', { class: 'tp-stitle', text: title }), body,
            el('div', { class: 'tp-shint', text: hint || 'Enter: next  ·  Ctrl+A: accept  ·  Esc: cancel' }));
        };
        m.onEnd = () => finish(values());
        m.key = (e, k) => {
          if (k === 'Esc') { e.preventDefault(); finish(null); return; }
          if (k !== 'Ctrl+A') return;
          e.preventDefault();
          const at = document.activeElement;
          if (at && m.box.contains(at) && at._tpValid && !at._tpValid()) return;
          finish(values());
        };
      });
    },

    pick(title, items, { hint, listTitle, value, create } = {}) {
      return Modal.settle((m, finish) => {
        m.cls = 'tp-plist';
        m.mount = (box) => {
          const search = F.text('', { placeholder: 'Type to find…' });
          Pick.bind(search, {
            title: listTitle || title, value, create,
            items: typeof items === 'function' ? items : () => items,
            after: (item) => finish(item),
          });
          box.append(el('div', { class: 'tp-stitle', text: title }), el('div', { class: 'tp-psearch' }, search),
            el('div', { class: 'tp-shint', text: hint || 'Choose from the list on the right — type or ↑ ↓, then Enter  ·  Esc: back' }));
        };
        m.key = (e, k) => { if (k === 'Esc') { e.preventDefault(); finish(null); } };
      });
    },
  };

  Object.assign(TP, { Pick, Modal });

  // ---- Menus -------------------------------------------------------------

  const Menu = (def) => {
    const scr = { ...def, cls: 'tp-menu-screen' + (def.cls ? ' ' + def.cls : ''), idx: def.idx || 0, lines: [] };
    const usable = (i) => !!scr.lines[i] && !scr.lines[i].disabled;

    scr.render = () => {
      const host = scr.root;
      host.textContent = '';
      const sections = (typeof def.sections === 'function' ? def.sections() : def.sections) || [];
      const lines = [];
      const body = el('div', { class: 'tp-mbody' });
      const line = (item) => {
        const at = lines.length;
        lines.push(item);
        return el('div', {
          class: 'tp-mline' + (item.disabled ? ' tp-dim' : ''),
          onclick: () => { scr.idx = at; scr.hilite(); scr.activate(); },
        }, el('span', { class: 'tp-mlabel', html: hk(item.label, item.key) }),
        item.right ? el('span', { class: 'tp-mhint', text: item.right }) : null);
      };
      for (const sec of sections) {
        const items = ((sec && sec.items) || []).filter(Boolean);
        if (!items.length) continue;
        const part = el('div', { class: 'tp-msect' }, sec.head ? el('div', { class: 'tp-mhead', text: sec.head }) : null);
        for (const item of items) part.append(line(item));
        body.append(part);
      }
      if (def.quit !== false) {
        body.append(el('div', { class: 'tp-msect' }, line({
          label: 'Quit', key: 'Q', fn: () => (def.onQuit ? def.onQuit() : App.back()),
        })));
      }
      scr.lines = lines;
      const box = el('div', { class: 'tp-menu' },
        el('div', { class: 'tp-mtitle', text: def.heading || def.title || '' }),
        def.sub ? el('div', { class: 'tp-msub', text: def.sub }) : null, body);
      if (def.left) {
        const left = el('div', { class: 'tp-mleft' });
        def.left(left);
        host.append(left, el('div', { class: 'tp-mright' }, box));
      } else {
        host.append(el('div', { class: 'tp-mright tp-mnoleft' }, box));
      }
      if (scr.idx >= lines.length || scr.idx < 0) scr.idx = 0;
      while (!usable(scr.idx) && scr.idx < lines.length - 1) scr.idx += 1;
      scr.hilite();
    };

    scr.hilite = () => {
      const rows = scr.root.querySelectorAll('.tp-mline');
      rows.forEach((row, i) => row.classList.toggle('tp-sel', i === scr.idx));
      if (rows[scr.idx]) rows[scr.idx].scrollIntoView({ block: 'nearest' });
    };

    scr.activate = () => {
      const item = scr.lines[scr.idx];
      if (item && !item.disabled && item.fn) item.fn();
    };

    const step = (d) => {
      const n = scr.lines.length;
      for (let tried = 0, i = scr.idx; tried < n; tried += 1) {
        i = (i + d + n) % n;
        if (usable(i)) { scr.idx = i; break; }
      }
      scr.hilite();
    };

    scr.mount = () => scr.render();
    scr.focus = () => scr.root.focus();
    scr.resume = () => scr.render();
    scr.refresh = () => scr.render();
    scr.key = (e, k) => {
      const t = e.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return false;
      if (k === 'ArrowDown') step(1);
      else if (k === 'ArrowUp') step(-1);
      else if (k === 'Home') { scr.idx = 0; scr.hilite(); } else if (k === 'End') { scr.idx = scr.lines.length - 1; scr.hilite(); } else if (k === 'Enter') scr.activate();
      else if (/^[A-Z0-9]$/.test(k)) {
        const at = scr.lines.findIndex((item) => !item.disabled && String(item.key || '').toUpperCase() === k);
        if (at < 0) return false;
        scr.idx = at;
        scr.hilite();
        scr.activate();
      } else return false;
      return true;
    };
    return scr;
  };

  // ---- The report grid ---------------------------------------------------

  // Rows are drawn a screenful or so at a time: a year's ledger holds thousands, and
  // laying out a table of them all costs seconds before the first is seen. The rest
  // are drawn as the bar or the scroll comes near them.
  const GRID_BATCH = 300;
  const Grid = (host, place) => {
    const g = { state: place || { pane: 0, idx: 0 }, panes: [] };
    let rowEls = [];
    let bodies = [];
    const rowsOf = (p) => (g.panes[p] ? g.panes[p].rows || [] : []);

    g.selectable = (p, i) => { const r = rowsOf(p)[i]; return !!r && !r.nosel; };

    // The bar on the given row, else the nearest one below that can take it, else above.
    const settle = () => {
      const s = g.state;
      if (!g.panes[s.pane]) s.pane = 0;
      const n = rowsOf(s.pane).length;
      s.idx = Math.max(0, Math.min(n - 1, s.idx));
      if (g.selectable(s.pane, s.idx)) return;
      for (let i = s.idx + 1; i < n; i += 1) if (g.selectable(s.pane, i)) { s.idx = i; return; }
      for (let i = s.idx - 1; i >= 0; i -= 1) if (g.selectable(s.pane, i)) { s.idx = i; return; }
    };

    const rowEl = (r, p, i) => {
      const cols = g.panes[p].columns || [];
      const level = Math.min(3, Math.max(0, Number(r.level) || 0));
      const cells = r.cells || [];
      return el('tr', {
        class: [r.cls, r.drill ? 'tp-drill' : '', level ? 'tp-l' + level : ''].filter(Boolean).join(' ') || null,
        'data-p': String(p), 'data-i': String(i),
      }, cells.map((c, ci) => el('td', {
        class: (cols[ci] && cols[ci].cls) || null,
        colspan: r.span && ci === cells.length - 1 ? String(r.span) : null,
      }, c instanceof Node ? c : String(c ?? ''))));
    };

    // Draws the pane's rows up to row i and a batch beyond it.
    const reach = (p, i) => {
      const rows = rowsOf(p);
      const trs = rowEls[p];
      if (!trs || trs.length >= rows.length || i < trs.length) return;
      const upto = Math.min(rows.length, Math.max(i + 1, trs.length) + GRID_BATCH);
      const part = document.createDocumentFragment();
      for (let k = trs.length; k < upto; k += 1) {
        const tr = rowEl(rows[k], p, k);
        trs.push(tr);
        part.append(tr);
      }
      bodies[p].append(part);
    };

    const mark = () => {
      for (const tr of host.querySelectorAll('tr.tp-sel')) tr.classList.remove('tp-sel');
      const s = g.state;
      reach(s.pane, s.idx);
      const tr = rowEls[s.pane] && rowEls[s.pane][s.idx];
      if (tr && g.selectable(s.pane, s.idx)) { tr.classList.add('tp-sel'); tr.scrollIntoView({ block: 'nearest' }); }
    };

    g.render = (panes) => {
      g.panes = panes || [];
      host.textContent = '';
      rowEls = [];
      bodies = [];
      const wrap = el('div', { class: 'tp-grid' + (g.panes.length > 1 ? ' tp-two' : '') });
      g.panes.forEach((pane, p) => {
        const cols = pane.columns || [];
        const table = el('table', { class: 'tp-gt' + (pane.cls ? ' ' + pane.cls : '') });
        if (cols.length) {
          const head = el('thead');
          if (pane.superHead) {
            head.append(el('tr', { class: 'tp-super' }, pane.superHead.map((h) => el('th', { class: h.cls || null, colspan: String(h.span || 1), text: h.h }))));
          }
          head.append(el('tr', null, cols.map((c) => el('th', { class: c.cls || null, text: c.h }))));
          table.append(head);
        }
        const body = el('tbody');
        rowEls.push([]);
        bodies.push(body);
        table.append(body);
        wrap.append(table);
      });
      g.panes.forEach((pane, p) => reach(p, 0));
      wrap.addEventListener('click', (e) => {
        const tr = e.target.closest('tr[data-i]');
        if (!tr) return;
        const p = Number(tr.dataset.p), i = Number(tr.dataset.i);
        if (g.selectable(p, i)) { g.state.pane = p; g.state.idx = i; mark(); }
      });
      wrap.addEventListener('dblclick', (e) => {
        const tr = e.target.closest('tr[data-i]');
        const r = tr && rowsOf(Number(tr.dataset.p))[Number(tr.dataset.i)];
        if (r && r.drill) r.drill();
      });
      host.append(wrap);
      settle();
      mark();
    };
    // Scrolled near the foot of what is drawn: draw the next batch.
    host.addEventListener('scroll', () => {
      if (host.scrollTop + host.clientHeight < host.scrollHeight - host.clientHeight) return;
      g.panes.forEach((pane, p) => reach(p, (rowEls[p] || []).length));
    });

    g.current = () => (g.selectable(g.state.pane, g.state.idx) ? rowsOf(g.state.pane)[g.state.idx] : null);

    g.move = (n) => {
      const s = g.state;
      const rows = rowsOf(s.pane);
      const dir = n < 0 ? -1 : 1;
      let last = -1;
      for (let i = s.idx + dir, passed = 0; i >= 0 && i < rows.length && passed < Math.abs(n); i += dir) {
        if (g.selectable(s.pane, i)) { last = i; passed += 1; }
      }
      if (last < 0) return false;
      s.idx = last;
      mark();
      return true;
    };

    const edge = (fromEnd) => {
      const n = rowsOf(g.state.pane).length;
      for (let k = 0; k < n; k += 1) {
        const i = fromEnd ? n - 1 - k : k;
        if (g.selectable(g.state.pane, i)) { g.state.idx = i; mark(); return; }
      }
    };

    g.key = (e, k) => {
      if (!g.panes.length) return false;
      if (k === 'ArrowDown') g.move(1);
      else if (k === 'ArrowUp') g.move(-1);
      else if (k === 'PageDown') g.move(15);
      else if (k === 'PageUp') g.move(-15);
      else if (k === 'Home') edge(false);
      else if (k === 'End') edge(true);
      else if (k === 'ArrowRight' || k === 'ArrowLeft') {
        if (g.panes.length < 2) return false;
        const to = Math.max(0, Math.min(g.panes.length - 1, g.state.pane + (k === 'ArrowRight' ? 1 : -1)));
        if (to !== g.state.pane) { g.state.pane = to; settle(); mark(); }
      } else if (k === 'Enter') {
        const r = g.current();
        if (r && r.drill) r.drill();
      } else return false;
      return true;
    };
    return g;
  };

  Object.assign(TP, { Menu, Grid });

  // The one key handler, listening from the start and idle while the frame is down.
  if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') window.addEventListener('keydown', App.onKey);

  return TP;
})();
