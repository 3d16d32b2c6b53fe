// The bill studio: the bill just saved, laid out exactly as it prints, with
// the ways out on one screen. A design, paper or colour picked here becomes
// the shop's setting, so the next bill comes out the same.
const InvoiceStudio = (() => {
  const KEY = 'ph_studio_v1';
  const PX = 96 / 25.4;
  const SWATCHES = [['Teal', '#0f766e'], ['Blue', '#1d4ed8'], ['Indigo', '#4338ca'], ['Violet', '#7c3aed'], ['Rose', '#be123c'],
    ['Amber', '#b45309'], ['Green', '#15803d'], ['Slate', '#334155'], ['Black', '#111827']];
  const PAPER_WORDS = { a4: 'A4', a5: 'A5', letter: 'Letter', thermal: '80 mm roll', thermal58: '58 mm roll' };
  const PAGE_DESIGNS_ONLY = new Set(['roll']);
  const text = (v) => (v == null ? '' : String(v)).trim();
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const toast = (m, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(m, bad); };
  const icon = (name) => {
    if (typeof Ic8 !== 'undefined' && Ic8.has(name)) return Ic8.ico(name, 'bs-ic');
    return typeof Icons !== 'undefined' && Icons.svg ? Icons.svg(name) : '';
  };

  const memory = () => {
    try {
      const v = JSON.parse(localStorage.getItem(KEY) || '{}');
      return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
    } catch { return {}; }
  };
  const remember = (fields) => { try { localStorage.setItem(KEY, JSON.stringify({ ...memory(), ...fields })); } catch { /* kept for this print only */ } };

  function paperOfSize(size) {
    const s = String(size || '');
    if (/mm auto/i.test(s)) return { roll: true, land: false, w: /^\s*58/.test(s) ? 58 : 80, h: 0 };
    const first = (s.trim().split(/\s+/)[0] || '').toLowerCase();
    const dims = first === 'a5' ? [148, 210] : first === 'letter' ? [215.9, 279.4] : [210, 297];
    const land = /landscape/i.test(s);
    return { roll: false, land, w: land ? dims[1] : dims[0], h: land ? dims[0] : dims[1] };
  }
  const mmOf = (v, fallback) => { const n = parseFloat(v); return Number.isFinite(n) ? n : fallback; };
  const isRollPaper = (p) => String(p || '').startsWith('thermal');

  let current = null;

  function open(bill, opts = {}) {
    if (current) current.close(true);
    const b = bill || {};
    const o = opts || {};
    const no = text(b.invoiceId) || text(b.invoiceNumber);
    const items = Array.isArray(b.items) ? b.items : [];
    const credit = b.paymentMethod === 'credit';
    const phone = text(b.customerPhone).replace(/\D/g, '');
    const waOn = typeof WaWeb !== 'undefined' && WaWeb && typeof WaWeb.on === 'function';
    const state = { printed: false, busy: false, closed: false, printerShown: false, list: [], view: { z: 1, x: 0, y: 0, mode: 'page' }, job: null, geo: null, round: 0 };

    const el = document.createElement('div');
    el.className = 'bs-studio';
    if (o.warm) { el.style.visibility = 'hidden'; el.setAttribute('aria-hidden', 'true'); }
    const bar = document.querySelector('.titlebar');
    el.style.top = (bar ? bar.offsetHeight : 0) + 'px';
    const noPhone = phone.length < 10 ? ' disabled title="No phone on this bill"' : '';
    const ownWa = !waOn ? '' : !WaWeb.on() ? ' disabled title="Link your own WhatsApp in Settings → WhatsApp"' : noPhone;
    const due = Math.max(0, Money.round2(Money.num(b.grandTotal) - Money.num(b.creditPaid)));
    const method = text(b.paymentMethod) || 'cash';
    el.innerHTML =
      `<div class="bs-top"><button type="button" class="bs-btn" data-bs="back">${icon('back')} Back <kbd>Esc</kbd></button>` +
      `<div class="bs-what"><div class="bs-name">Bill ${esc(no)} saved</div><div class="bs-sub">${esc(text(b.customerName) || 'Walk-in')} · ` +
      `${esc(Money.money(b.grandTotal))} · ${items.length} ${items.length === 1 ? 'item' : 'items'}</div></div>` +
      `<span class="bs-printed" hidden>${icon('check')} Printed</span>` +
      `<button type="button" class="bs-btn bs-new" data-bs="new">${icon('newbill')} New bill <kbd>F2</kbd></button></div>` +
      '<div class="bs-bar"><label>Paper <select data-bs="paper"></select></label>' +
      `<span class="bs-switch"><button type="button" data-bs="portrait">${icon('page')} Portrait</button><button type="button" data-bs="landscape">${icon('page').replace('class="', 'class="bs-turn ')} Landscape</button></span>` +
      '<span class="bs-swatches"></span><label class="bs-full"><input type="checkbox" data-bs="full"> Full page</label>' +
      '<span class="bs-zoom"><button type="button" data-bs="out">−</button><button type="button" data-bs="actual" class="bs-pct">100%</button>' +
      '<button type="button" data-bs="in">+</button><button type="button" data-bs="fit">Fit</button><button type="button" data-bs="width">Width</button></span></div>' +
      '<div class="bs-main"><div class="bs-designs"><div class="bs-h">Designs</div><div class="bs-list"></div></div>' +
      '<div class="bs-canvas"><div class="bs-page"></div><div class="bs-hint">Scroll to zoom · drag to move</div></div>' +
      '<div class="bs-side"><div class="bs-card"><div class="bs-h">Print</div>' +
      '<label class="bs-printer" hidden>Printer <select data-bs="printer"></select></label>' +
      `<label>Copies <input type="number" min="1" max="99" data-bs="copies" value="${Math.min(99, Math.max(1, Math.round(Number(memory().copies)) || 1))}"></label>` +
      `<button type="button" class="bs-btn primary" data-bs="print">${icon('print')} Print <kbd>Enter</kbd></button>` +
      '<button type="button" class="bs-link" data-bs="more">More print options…</button></div>' +
      '<div class="bs-card"><div class="bs-h">Share</div>' +
      `<button type="button" class="bs-btn" data-bs="wapdf"${noPhone}>${icon('whatsapp')} WhatsApp PDF</button>` +
      `<button type="button" class="bs-btn" data-bs="watext"${noPhone}>${icon('whatsapp')} WhatsApp text</button>` +
      (waOn ? `<button type="button" class="bs-btn" data-bs="waown"${ownWa}>${icon('whatsapp')} Your WhatsApp</button>` : '') +
      `<button type="button" class="bs-btn" data-bs="share">${icon('share')} Share</button>` +
      `<button type="button" class="bs-btn" data-bs="pdf">${icon('pdf')} Save PDF</button>` +
      `<button type="button" class="bs-btn" data-bs="copy">${icon('copy')} Copy bill text</button></div>` +
      `<div class="bs-card bs-money"><div><span>Total</span><b>${esc(Money.money(b.grandTotal))}</b></div>` +
      (credit ? `<div><span>Paid</span><b>${esc(Money.money(b.creditPaid))}</b></div><div class="bs-due"><span>Balance due</span><b>${esc(Money.money(due))}</b></div>`
        : `<div><span>Paid by</span><b>${esc(method.charAt(0).toUpperCase() + method.slice(1))}</b></div>`) +
      '</div></div></div>';
    document.body.appendChild(el);
    const $ = (k) => el.querySelector(`[data-bs="${k}"]`);
    const canvas = el.querySelector('.bs-canvas');
    const page = el.querySelector('.bs-page');

    // ---- What the bar shows.
    const paperNow = () => (Receipt.PAPERS[Settings.get('paper')] ? Settings.get('paper') : 'a4');
    const designNow = () => (isRollPaper(paperNow()) ? 'roll' : text(Settings.get('invTemplate')) || 'classic');
    $('paper').innerHTML = Object.keys(Receipt.PAPERS).map((p) => `<option value="${p}">${PAPER_WORDS[p]}</option>`).join('');
    const swatches = () => {
      const accent = text(Settings.get('invAccent')) || '#0f766e';
      const list = SWATCHES.slice();
      if (!list.some(([, c]) => c.toLowerCase() === accent.toLowerCase())) list.push(['Your colour', accent]);
      el.querySelector('.bs-swatches').innerHTML = list.map(([name, c]) =>
        `<button type="button" class="bs-sw${c.toLowerCase() === accent.toLowerCase() ? ' on' : ''}" data-colour="${esc(c)}" title="${esc(name)}" style="background:${esc(c)}"></button>`).join('');
    };

    // ---- The bill on its paper.
    function drawBill() {
      const job = Receipt.sheetFor(b);
      state.job = job;
      const geo = paperOfSize(job.size);
      state.geo = geo;
      const margin = geo.roll ? 3 : mmOf(job.margin, 10);
      page.style.width = geo.w * PX + 'px';
      page.style.padding = margin * PX + 'px';
      page.style.minHeight = geo.roll ? '' : geo.h * PX + 'px';
      page.innerHTML = (job.styles ? `<style>${job.styles}</style>` : '') + job.html;
      if (!geo.roll && !job.dot) {
        const contentH = (geo.h - 2 * margin) * PX;
        // Measured as the sheet prints: the view's zoom is not the bill's, and
        // the page's own width already leaves its margins.
        const view = page.style.transform;
        page.style.transform = 'none';
        try { Printer._fill(page, { height: contentH }); } catch { /* drawn as it is */ }
        const body = page.querySelector('.paper, .p-copies') || page.firstElementChild;
        let pages = [];
        try { pages = body ? Printer._paginate(body, contentH) || [] : []; } catch { pages = []; }
        page.style.transform = view;
        const tall = body ? body.offsetHeight : 0;
        const count = Math.max(1, pages.length || Math.ceil(tall / contentH) || 1);
        for (let i = 1; i < count; i++) {
          const mark = document.createElement('div');
          mark.className = 'bs-break';
          mark.style.top = i * geo.h * PX + 'px';
          mark.innerHTML = `<span>Page ${i + 1}</span>`;
          page.appendChild(mark);
        }
        page.style.height = count * geo.h * PX + 'px';
      } else page.style.height = '';
      // What the sheet is, not only what was asked.
      $('paper').value = paperNow();
      $('landscape').classList.toggle('on', !geo.roll && geo.land);
      $('portrait').classList.toggle('on', !geo.roll && !geo.land);
      $('landscape').disabled = geo.roll;
      $('portrait').disabled = geo.roll;
      $('full').checked = Settings.get('invFullPage') !== false;
      $('full').disabled = geo.roll;
      swatches();
    }

    // ---- Every design, as this bill, three at a time.
    function drawDesigns() {
      const round = ++state.round;
      const list = el.querySelector('.bs-list');
      const now = designNow();
      list.innerHTML = Receipt.DESIGNS.map((d) => `<button type="button" class="bs-design${d.id === now ? ' on' : ''}" data-design="${d.id}"` +
        `${d.id === now ? ` title="${esc(d.name)} — your bills print in this"` : ''}><div class="bs-mini"></div><span>${esc(d.name)}` +
        `${d.id === now ? ' <em>Your bills</em>' : ''}</span></button>`).join('');
      const todo = Receipt.DESIGNS.slice();
      const drawOne = (d) => {
        const box = list.querySelector(`[data-design="${d.id}"] .bs-mini`);
        if (!box) return;
        try {
          const over = { invTemplate: d.id };
          if (!PAGE_DESIGNS_ONLY.has(d.id) && isRollPaper(paperNow())) over.paper = 'a4';
          const job = Settings.peek(over, () => Receipt.sheetFor(b));
          const geo = paperOfSize(job.size);
          const inner = document.createElement('div');
          inner.className = 'bs-mini-page';
          inner.style.width = geo.w * PX + 'px';
          inner.style.transform = `scale(${132 / (geo.w * PX)})`;
          inner.innerHTML = (job.styles ? `<style>${job.styles}</style>` : '') + job.html;
          inner.querySelectorAll('[id]').forEach((x) => x.removeAttribute('id'));
          box.appendChild(inner);
        } catch { /* an empty miniature */ }
      };
      const next = () => {
        if (state.closed || round !== state.round) return;
        todo.splice(0, 3).forEach(drawOne);
        if (todo.length) setTimeout(next, 16);
      };
      setTimeout(next, 40);
    }

    // ---- Zoom and move.
    const pageW = () => page.offsetWidth;
    const pageH = () => page.offsetHeight;
    const apply = () => {
      const v = state.view;
      page.style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.z})`;
      $('actual').textContent = Math.round(v.z * 100) + '%';
    };
    const hold = (z) => Math.min(4, Math.max(0.08, z));
    const fitPage = () => {
      const cw = canvas.clientWidth, ch = canvas.clientHeight;
      const z = hold(Math.min(1.6, (cw - 48) / pageW(), (ch - 40) / pageH()));
      state.view = { z, x: (cw - pageW() * z) / 2, y: Math.max(20, (ch - pageH() * z) / 2), mode: 'page' };
      apply();
    };
    const fitWidth = () => {
      const z = hold((canvas.clientWidth - 56) / pageW());
      state.view = { z, x: (canvas.clientWidth - pageW() * z) / 2, y: 24, mode: 'width' };
      apply();
    };
    const actual = () => { state.view = { z: 1, x: (canvas.clientWidth - pageW()) / 2, y: 24, mode: 'actual' }; apply(); };
    const zoomAt = (factor, px, py) => {
      const v = state.view;
      const z = hold(v.z * factor);
      state.view = { z, x: px - (px - v.x) * (z / v.z), y: py - (py - v.y) * (z / v.z), mode: 'free' };
      apply();
    };
    const refit = () => {
      const m = state.view.mode;
      if (m === 'width') fitWidth(); else if (m === 'actual') actual(); else fitPage();
    };
    const redraw = () => { drawBill(); drawDesigns(); requestAnimationFrame(refit); };

    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      const r = canvas.getBoundingClientRect();
      zoomAt(Math.exp(-0.0015 * e.deltaY), e.clientX - r.left, e.clientY - r.top);
    }, { passive: false });
    canvas.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      const start = { x: e.clientX, y: e.clientY, vx: state.view.x, vy: state.view.y };
      const move = (m) => { state.view = { ...state.view, x: start.vx + m.clientX - start.x, y: start.vy + m.clientY - start.y, mode: 'free' }; apply(); };
      const up = () => { window.removeEventListener('mousemove', move); window.removeEventListener('mouseup', up); };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    });
    const onResize = () => { if (state.view.mode !== 'free') refit(); };
    window.addEventListener('resize', onResize);

    // ---- The bar's choices, each the shop's setting from now on.
    $('paper').addEventListener('change', () => {
      const p = $('paper').value;
      Settings.set('paper', p);
      toast('Bills print on ' + PAPER_WORDS[p] + ' from now on');
      redraw();
    });
    $('portrait').addEventListener('click', () => { Settings.set('invLandscape', false); Settings.set('invAutoWide', false); redraw(); });
    $('landscape').addEventListener('click', () => { Settings.set('invLandscape', true); redraw(); });
    $('full').addEventListener('change', () => { Settings.set('invFullPage', $('full').checked); redraw(); });
    el.querySelector('.bs-swatches').addEventListener('click', (e) => {
      const sw = e.target.closest('[data-colour]');
      if (!sw) return;
      Settings.set('invAccent', sw.dataset.colour);
      redraw();
    });
    el.querySelector('.bs-list').addEventListener('click', (e) => {
      const btn = e.target.closest('[data-design]');
      if (!btn || btn.dataset.design === designNow()) return;
      const id = btn.dataset.design;
      if (id !== 'roll' && isRollPaper(paperNow())) Settings.set('paper', 'a4');
      Settings.set('invTemplate', id);
      const d = Receipt.DESIGNS.find((x) => x.id === id);
      toast('Bills print in ' + (d ? d.name : id) + ' from now on');
      redraw();
    });
    $('in').addEventListener('click', () => zoomAt(1.2, canvas.clientWidth / 2, canvas.clientHeight / 2));
    $('out').addEventListener('click', () => zoomAt(1 / 1.2, canvas.clientWidth / 2, canvas.clientHeight / 2));
    $('actual').addEventListener('click', actual);
    $('fit').addEventListener('click', fitPage);
    $('width').addEventListener('click', fitWidth);

    // ---- Printing.
    const actions = () => [...el.querySelectorAll('button, select, input')].filter((x) => !['back', 'new'].includes(x.dataset.bs));
    const setBusy = (on) => {
      // The caret is never left on a button being held: it waits on New bill.
      if (on && actions().includes(document.activeElement)) $('new').focus();
      actions().forEach((x) => {
        if (on) { x.dataset.bsWas = x.disabled ? '1' : ''; x.disabled = true; } else { x.disabled = x.dataset.bsWas === '1'; delete x.dataset.bsWas; }
      });
    };
    async function print() {
      if (state.busy || state.closed) return false;
      const n = Math.min(99, Math.max(1, Math.round(Number($('copies').value)) || 1));
      const printer = state.printerShown ? $('printer').value : '';
      remember({ printer, copies: n });
      state.busy = true;
      setBusy(true);
      const job = state.job;
      let r;
      try {
        r = await Printer.direct(job.html, { styles: job.styles || '', title: job.title, size: job.size, margin: job.margin, rebuildRoll: job.rebuildRoll, printer, copies: n });
      } catch (e) { r = { ok: false, message: text(e && e.message) }; }
      state.busy = false;
      if (state.closed) return !!(r && r.ok);
      setBusy(false);
      if (!r || !r.ok) { toast(text(r && r.message) || 'Could not print', true); return false; }
      if (r.printed === false) return false;  // the print box was cancelled, or wrote a PDF
      state.printed = true;
      el.querySelector('.bs-printed').hidden = false;
      $('new').classList.add('primary');
      if (r.how === 'direct' && printer) toast('Printed on ' + printer + (n > 1 ? ' — ' + n + ' copies' : ''));
      if (typeof o.onPrint === 'function') o.onPrint();
      $('new').focus();
      return true;
    }
    $('print').addEventListener('click', () => { print(); });
    $('more').addEventListener('click', () => {
      const job = state.job;
      Printer.sheet(job.html, { styles: job.styles || '', title: job.title, size: job.size, margin: job.margin, rebuildRoll: job.rebuildRoll });
    });
    $('pdf').addEventListener('click', async () => {
      const job = state.job;
      let r;
      try { r = await Printer.savePdf(job.html, { styles: job.styles || '', title: job.title || 'Bill ' + no, size: job.size, margin: job.margin }); } catch (e) { r = { ok: false, message: text(e && e.message) }; }
      if (r && r.ok && r.path) toast('Saved — ' + r.path);
      else if (r && !r.ok && r.how !== 'cancel') toast(text(r.message) || 'Could not save the PDF', true);
    });
    $('copy').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(Receipt.asText(b));
        toast('Bill copied — paste it anywhere');
      } catch { toast('Could not copy', true); }
    });
    $('share').addEventListener('click', () => Receipt.share(b));
    $('wapdf').addEventListener('click', () => Receipt.whatsappPdf(b, Settings.shop(), $('wapdf')));
    $('watext').addEventListener('click', () => Receipt.whatsapp(b));
    if ($('waown')) $('waown').addEventListener('click', () => Receipt.viaShop(b));

    // ---- Leaving.
    function close(quiet, next) {
      if (state.closed) return;
      state.closed = true;
      el.remove();
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
      if (current && current.el === el) current = null;
      if (quiet) return;
      const step = typeof next === 'function' ? next : typeof o.onClose === 'function' ? o.onClose : o.onNew;
      if (typeof step === 'function') step();
    }
    function newBill() {
      if (typeof o.onNew === 'function') { close(false, o.onNew); return; }
      close(true);
      if (typeof show === 'function') show('billing');
    }
    $('back').addEventListener('click', () => close());
    $('new').addEventListener('click', newBill);

    // ---- Keys: the studio hears them first, unless a box is over it.
    // The print box the studio opened itself over the paper (Enter saves and
    // prints) is put away by F2 too: the chemist who goes on to the next bill
    // never loses the key to it.
    const ownPrintBox = () => {
      const over = document.querySelectorAll('.modal-back, .lk-wall:not(.lk-back)');
      return state.busy && over.length === 1 && over[0].querySelector('.pd-card') ? over[0] : null;
    };
    function onKey(e) {
      if (state.closed || e.isComposing) return;
      if (document.querySelector('.modal-back, .lk-wall:not(.lk-back)')) {
        const box = e.key === 'F2' ? ownPrintBox() : null;
        if (!box) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        const cancel = box.querySelector('[data-close]');
        if (cancel) cancel.click();
        newBill();
        return;
      }
      e.stopImmediatePropagation();
      const take = () => e.preventDefault();
      if (e.key === 'Escape') { take(); close(); return; }
      if (e.key === 'F2') { take(); newBill(); return; }
      if ((e.ctrlKey || e.metaKey) && (e.key === 'p' || e.key === 'P')) { take(); print(); return; }
      const t = e.target;
      if (t && el.contains(t) && /^(INPUT|SELECT|TEXTAREA)$/.test(t.tagName)) return;
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const mid = () => [canvas.clientWidth / 2, canvas.clientHeight / 2];
      const step = { ArrowLeft: [60, 0], ArrowRight: [-60, 0], ArrowUp: [0, 60], ArrowDown: [0, -60] }[e.key];
      if (e.key === 'Enter') { take(); if (state.printed || document.activeElement === $('new')) newBill(); else print(); } else if (e.key === '+' || e.key === '=') { take(); zoomAt(1.2, ...mid()); } else if (e.key === '-' || e.key === '_') { take(); zoomAt(1 / 1.2, ...mid()); } else if (e.key === '0') { take(); fitPage(); } else if (e.key === '1') { take(); actual(); } else if (e.key === 'w' || e.key === 'W') { take(); fitWidth(); } else if (step) {
        take();
        state.view = { ...state.view, x: state.view.x + step[0], y: state.view.y + step[1], mode: 'free' };
        apply();
      }
    }
    window.addEventListener('keydown', onKey, true);

    // ---- Opening.
    drawBill();
    if (o.warm) { void page.offsetHeight; close(true); return null; }
    drawDesigns();
    requestAnimationFrame(() => { if (!state.closed) { fitPage(); $('print').focus(); } });
    const ready = (async () => {
      let list = [];
      try { list = await Printer.printers(); } catch { list = []; }
      if (state.closed) return;
      state.list = Array.isArray(list) ? list : [];
      if (state.list.length) {
        const roll = !!(state.geo && state.geo.roll);
        const was = text(memory().printer) || text((Printer.settingsFor(state.job.size) || {}).printer);
        const pick = Printer.pickPrinter(state.list, { was, roll });
        $('printer').innerHTML = state.list.map((p) => `<option value="${esc(p.name)}">${esc(p.name)}${p.isDefault ? ' (default)' : ''}</option>`).join('');
        if (pick) $('printer').value = pick.name;
        el.querySelector('.bs-printer').hidden = false;
        state.printerShown = true;
      }
      if (o.forcePrint || Settings.get('autoPrint') === true) {
        setTimeout(() => { if (!state.printed && !state.closed) print(); }, 60);
      }
    })();

    current = { el, close: (quiet) => close(quiet), print, ready, state };
    return current;
  }

  // Laid out once, unseen, while the counter waits for its first bill: the
  // studio's and the paper's styles and fonts are then ready, and the first
  // bill of the day opens its studio as quickly as every later one.
  let warmed = false;
  function warm() {
    if (warmed || current || typeof Receipt === 'undefined' || typeof document === 'undefined' || !document.body) return;
    warmed = true;
    const sample = { invoiceId: '1', date: new Date().toISOString(), customerName: 'Walk-in', paymentMethod: 'cash', grandTotal: 10,
      items: [{ productName: 'Sample', qty: 1, price: 10, total: 10, gstRate: 12, batchNumber: 'B1', expiryDate: '12/30' }] };
    try { open(sample, { warm: true }); } catch { /* the first studio simply lays itself out */ }
  }

  return { open, warm, paperOfSize, SWATCHES, PAPER_WORDS, current: () => current };
})();
