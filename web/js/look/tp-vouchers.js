// Voucher entry in the keyboard look: one screen for every type, the type's
// own mode drawing its lines. Nothing is filed here: each mode hands its work
// to the ordinary look's own saves, whose questions are asked in this look's
// boxes. The modes (tp-vouchers-*.js) add themselves to TP.Vouchers.
(() => {
  const { App, Modal, Pick, F, el } = TP;
  const LAST_KEY = 'ph_tp_vtype';

  const TYPES = Object.freeze([
    { name: 'Contra', key: 'F4', mode: 'money', perm: 'payments' },
    { name: 'Payment', key: 'F5', mode: 'money', perm: 'payments' },
    { name: 'Receipt', key: 'F6', mode: 'money', perm: 'payments' },
    { name: 'Journal', key: 'F7', mode: 'journal', perm: 'expenses' },
    { name: 'Sales', key: 'F8', mode: 'sales', perm: 'billing' },
    { name: 'Purchase', key: 'F9', mode: 'purchase', perm: 'purchase' },
    { name: 'Credit Note', key: 'Ctrl+F8', mode: 'note', perm: 'returns' },
    { name: 'Debit Note', key: 'Ctrl+F9', mode: 'note', perm: 'returns' },
    { name: 'Estimate', key: 'F10', mode: 'other', perm: 'quotations' },
  ].map(Object.freeze));
  const MODES = { sales: 'Sales', purchase: 'Buy', money: 'Money2', journal: 'Journal', note: 'Note' };
  const typeOf = (name) => TYPES.find((t) => t.name === name) || null;
  const modeOf = (type) => TP.Vouchers[MODES[typeOf(type).mode]];

  const may = (perm) => typeof Perms === 'undefined' || !Perms || typeof Perms.has !== 'function' || !!Perms.has(perm);
  const setting = (key, dflt) => {
    try { const v = Settings.get(key); return v === undefined || v === null ? dflt : v; } catch { return dflt; }
  };

  function lastType() {
    try {
      const t = typeOf(localStorage.getItem(LAST_KEY));
      return t && t.mode !== 'other' ? t.name : 'Sales';
    } catch { return 'Sales'; }
  }
  function keepType(name) {
    if (name === 'Estimate') return;
    try { localStorage.setItem(LAST_KEY, name); } catch { /* the next voucher opens as Sales */ }
  }

  // ---- Talking from inside a shared save --------------------------------------
  const ENTITY = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: ' ' };
  function plain(html) {
    return String(html ?? '').replace(/<\s*br\s*\/?\s*>/gi, '\n').replace(/<[^>]*>/g, '')
      .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (m, k) => ENTITY[k])
      .replace(/\n{3,}/g, '\n\n').trim();
  }
  const ask = (title, html) => Modal.confirm(title, { detail: plain(html) });
  const tell = (text, bad) => App.msg(plain(text), bad ? 'err' : '');
  // What the service said of a correction (money it kept as an advance), put after the figure.
  const saidAfter = (said) => (String(said ?? '').trim() ? ' · ' + String(said).trim() : '');

  // ---- Opening --------------------------------------------------------------
  function open(type, opts = {}) {
    const t = typeOf(type) || typeOf(lastType());
    if (!may(t.perm)) { App.msg('Not open to you — the owner decides what staff may enter.', 'err'); return null; }
    if (t.mode === 'other') {
      if (TP.Main && TP.Main.nurvoScreen) TP.Main.nurvoScreen('estimate', 'An estimate');
      return null;
    }
    if (!modeOf(t.name)) { if (TP.Main && TP.Main.comingNext) TP.Main.comingNext(t.name + ' vouchers'); return null; }
    keepType(t.name);
    return App.push(VoucherScreen(t.name, opts));
  }

  // ---- The screen -------------------------------------------------------------
  function VoucherScreen(type, opts = {}) {
    const t = typeOf(type);
    const mode = modeOf(t.name);
    const scr = {
      type: t.name, opts,
      title: opts.alter ? 'Accounting Voucher Alteration' : 'Accounting Voucher Creation',
      cls: 'tp-vch-screen', inVoucher: true, dirty: false, saving: false, saved: null,
      docSeries: '', changed() { scr.dirty = true; },
    };
    // The weekday of what the day box holds, blank while it holds no day.
    const sayDay = () => { scr.day.textContent = TP.dayName(scr.date.dayShown()); };
    scr.setDate = (day) => { scr.date.dataset.iso = day; scr.date.value = TP.dlong(day); sayDay(); };
    scr.dayNow = () => scr.date.dataset.iso;

    scr.mount = (root) => {
      scr.no = el('span', { class: 'tp-vch-no', text: opts.no || '' });
      scr.date = F.date(opts.date || TP.today(), { class: 'tp-vch-datebox' });
      scr.day = el('span', { class: 'tp-vch-day' });
      sayDay();
      scr.date.addEventListener('datechange', () => { sayDay(); if (scr.onDate) scr.onDate(scr.dayNow()); });
      // Typed, and left (a refused day's text gives way to the day kept).
      scr.date.addEventListener('input', sayDay);
      scr.date.addEventListener('blur', sayDay);
      scr.body = el('div', { class: 'tp-vch-body' });
      scr.foot = el('div', { class: 'tp-vch-foot' });
      const item = t.mode === 'sales' || t.mode === 'purchase';
      root.append(el('div', { class: 'tp-vch' },
        el('div', { class: 'tp-vch-top' },
          el('span', { class: 'tp-vch-type', text: t.name }), ' ',
          el('span', {}, 'No. ', scr.no),
          opts.alter ? el('span', { class: 'tp-vch-alter', text: 'ALTERATION' }) : null,
          item ? el('span', { class: 'tp-vch-mode', text: 'Item Invoice' }) : null,
          el('span', { class: 'tp-vch-date' }, scr.date, scr.day)),
        scr.body, scr.foot));
      root.addEventListener('input', () => { scr.dirty = true; });
      mode.build(scr);
    };
    scr.focus = () => {
      const first = typeof scr.firstField === 'function' ? scr.firstField() : scr.firstField;
      (first && first.isConnected ? first : scr.date).focus();
    };

    scr.buttons = () => {
      const types = TYPES.map((x) => ({
        key: x.key, label: x.mode === 'other' ? 'Other Vouchers' : x.name, side: 'right',
        active: x.name === t.name, disabled: !!opts.alter || !may(x.perm), fn: () => switchTo(x.name),
      }));
      return [
        { key: 'F2', label: 'Date', side: 'right', fn: () => scr.date.focus() },
        { gap: true }, ...types, { gap: true },
        ...(scr.extraButtons ? scr.extraButtons() : []).map((b) => ({ side: 'right', ...b })),
        { key: 'Ctrl+A', label: 'Accept', side: 'bottom', fn: () => accept() },
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() },
        { key: 'Alt+R', label: 'Remove Line', side: 'bottom', fn: () => { if (scr.removeLine) scr.removeLine(); } },
        opts.alter && opts.remove ? { key: 'Alt+D', label: 'Delete', side: 'bottom', fn: () => remove() } : null,
      ].filter(Boolean);
    };

    async function switchTo(name) {
      if (opts.alter || name === t.name) return;
      const to = typeOf(name);
      if (!may(to.perm)) { App.msg('Not open to you.', 'err'); return; }
      if (to.mode === 'other' || !modeOf(name)) { open(name); return; }
      if (scr.dirty && !(await Modal.confirm(`Leave this ${t.name} and start a ${name}?`, { detail: 'What was typed here is not saved.' }))) return;
      if (App.top() !== scr) return;
      keepType(name);
      App.replace(VoucherScreen(name, { date: scr.dayNow() }));
    }

    scr.onEnd = async () => {
      if (await Modal.confirm('Accept?')) accept();
    };

    async function accept() {
      const at = document.activeElement;
      if (at && scr.root.contains(at) && at._tpValid && !at._tpValid()) return;
      if (scr.saving) return;
      scr.saving = true;
      try {
        const filed = await mode.accept(scr);
        if (!filed) return;
        TP.Data.forgetBooks();
        scr.dirty = false;
        if (App.top() !== scr) return;
        if (opts.alter) App.back(true);
        // The next voucher starts from the lists this one read, so a name typed
        // and Enter pressed before they are read again are not lost.
        else App.replace(VoucherScreen(t.name, { date: scr.dayNow(), ledgers: scr.ledgers }));
      } catch (e) {
        const offline = e && (e.offline || (typeof API !== 'undefined' && e.message === API.OFFLINE_WORDS));
        Modal.alert(offline ? 'No connection — this needs the server. Nothing was saved.' : (e && e.message) || 'Could not save');
      } finally {
        scr.saving = false;
      }
    }
    scr.accept = accept;

    async function remove() {
      if (!(await Modal.confirm('Delete this voucher?', { danger: true, detail: opts.removeWords }))) return;
      try {
        await opts.remove();
      } catch (e) {
        Modal.alert((e && e.message) || 'Could not delete it');
        return;
      }
      TP.Data.forgetBooks();
      scr.dirty = false;
      App.msg('Deleted');
      if (App.top() === scr) App.back(true);
    }

    scr.canClose = async () => {
      if (!scr.dirty) return true;
      const detail = opts.alter ? 'The changes are not saved.' : scr.quitWords || 'This voucher is not saved.';
      if (!(await Modal.confirm('Quit?', { detail }))) return false;
      if (scr.discard) scr.discard();
      return true;
    };
    scr.closed = () => { if (scr.gone) scr.gone(); };
    return scr;
  }

  // ---- Rows of the right-hand list ---------------------------------------------
  const join = (parts) => parts.filter((x) => x !== '' && x !== null && x !== undefined).join(' · ');
  const text = (v) => String(v ?? '').trim();
  const extraOf = (p) => (p && p.extra && typeof p.extra === 'object' ? p.extra : {});

  // A medicine made from the list with Alt+C: put in the screen's list and chosen.
  async function createItem(scr, typed) {
    const saved = await TP.Masters.itemForm({ name: typed });
    if (!saved) return null;
    scr.items = [...scr.items, saved];
    scr.itemRows = scr.items.map(itemItem);
    return itemItem(saved);
  }

  function itemItem(p) {
    const x = extraOf(p);
    let mrp = Number(p.mrp) || 0;
    if (!(mrp > 0) && typeof Bill !== 'undefined' && Bill.firstBatch) {
      const b = Bill.firstBatch(p);
      mrp = b ? Number(Bill.batchMrp(b, p)) || 0 : 0;
    }
    const sch = text(x.schedule || p.schedule).toUpperCase();
    const codes = [x.salt, p.barcode, ...(Array.isArray(x.barcodes) ? x.barcodes : []), p.sku].map(text).filter(Boolean);
    return {
      id: String(p._id ?? p.id ?? p.name), label: text(p.name), rec: p,
      sub: join([text(p.brand), text(x.salt), mrp > 0 ? 'MRP ' + TP.money(mrp) : '',
        sch && sch !== 'NONE' ? 'Sch ' + sch : '', text(x.rack) ? 'Rack ' + text(x.rack) : '']),
      right: TP.Data.stockWords(p), alias: codes.join(' '),
    };
  }
  function partyItem(c) {
    const name = text(c.name);
    return {
      id: text(c.key) ? 'c:' + text(c.key) : name.toLowerCase(), label: name || text(c.phone), rec: c,
      sub: join([text(c.phone), text(c.gstin) ? 'GSTIN ' + text(c.gstin) : '', text(c.dl || c.drugLicense) ? 'D.L. ' + text(c.dl || c.drugLicense) : '',
        join([text(c.age), text(c.sex)]).replace(' · ', ' ')]),
      right: c.firm ? 'Firm' : c.hasCard || c.card ? '' : 'on bills', alias: text(c.phone),
    };
  }
  function vendItem(v) {
    return {
      id: 'v:' + (v._id ?? v.id), label: text(v.name), rec: v,
      sub: join([text(v.phone), text(v.gstin) ? 'GSTIN ' + text(v.gstin) : '', text(v.drugLicense || v.dl) ? 'D.L. ' + text(v.drugLicense || v.dl) : '']),
      alias: text(v.phone),
    };
  }
  function effType(line) {
    if (typeof Bill !== 'undefined' && Bill.effType) return Bill.effType(line);
    return setting('gstEnabled', false) ? line.gstType || 'na' : 'na';
  }

  // ---- The series row of a paper ------------------------------------------------
  function docSeriesRow(scr, doc, head) {
    scr.docSeries = '';
    const D = typeof DocSeries !== 'undefined' ? DocSeries : null;
    if (!D || !D.extra(doc).length) return null;
    scr.docSeries = D.lastChosen(doc);
    const main = D.main(doc);
    const rows = () => [{ id: 'main', label: 'Main', sub: main ? text(main.preview) : '' },
      ...D.extra(doc).map((s) => ({ id: String(s.id), label: text(s.name), sub: text(s.prefix) + ' · next ' + text(s.preview) }))];
    const box = F.text('');
    Pick.bind(box, {
      title: 'Voucher Series', items: rows, value: scr.docSeries || 'main',
      onSelect: (item) => { scr.docSeries = item && item.id !== 'main' ? item.id : ''; D.choose(doc, scr.docSeries); },
    });
    box.value = D.nameOf(doc, scr.docSeries);
    const row = F.row('Series', box);
    head.append(row);
    return row;
  }

  // ---- Printing a saved bill ---------------------------------------------------
  async function printBill(inv, { ask: asking = true } = {}) {
    const no = text(inv.invoiceId || inv.invoiceNumber);
    if (asking && !(await Modal.confirm(`Print bill ${no}?`))) return;
    const design = TP.Settings && TP.Settings.design ? TP.Settings.design() : 'tally';
    const sheet = !String(setting('paper', 'a4')).startsWith('thermal');
    if (design === 'tally' && sheet && Receipt.tally) { Receipt.tally(inv); return; }
    Receipt.show(inv, { forcePrint: true, onNew: () => { const top = App.top(); if (top) top.focus ? top.focus() : top.root.focus(); } });
  }

  TP.Vouchers = Object.assign(TP.Vouchers || {}, {
    TYPES, MODES, LAST_KEY, open, VoucherScreen, printBill, ask, tell, plain, saidAfter, docSeriesRow,
    itemItem, createItem, partyItem, vendItem, effType, lastType, may, setting,
  });
})();
