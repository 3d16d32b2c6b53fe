// Stock Item Creation and Alteration: a medicine on the shelf with its
// batches, saved as the ordinary medicine form saves one, so either look opens
// the other's work unchanged. A batch is corrected on the medicine itself; an
// alteration writes on the medicine as the server holds it now, so a sale made
// on another counter while the form was open is never written over.
(() => {
  const { App, Modal, F, Pick, el } = TP;
  const M = TP.Masters;
  const text = (v) => String(v == null ? '' : v).trim();
  const lower = (v) => text(v).toLowerCase();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const idOf = (p) => (p ? (p._id != null ? p._id : p.id) : null);
  const HALF_PAISA = 0.005;

  const medicine = () => (typeof Medicine !== 'undefined' ? Medicine : null);
  const listOf = (name, fallback) => { const m = medicine(); return m && Array.isArray(m[name]) && m[name].length ? m[name] : fallback; };
  const FORMS = () => listOf('FORMS', ['Tablet', 'Capsule', 'Syrup', 'Injection', 'Other']);
  const SCHEDULES = () => listOf('SCHEDULES', [{ code: '', label: 'None / general' }, { code: 'H', label: 'Schedule H' },
    { code: 'H1', label: 'Schedule H1' }, { code: 'X', label: 'Schedule X' }]);
  const LOOSE = ['Tab', 'Cap', 'Strip', 'ml', 'gm', 'Pcs', 'Sachet', 'Amp', 'Drop'];
  const GST_RATES = [0, 5, 18, 28];
  // Whether a pack is one that is cut: the medicine form's packs say; a pack it
  // does not know is cut when its conversion is above 1.
  function cutOf(pack, perPack) {
    const list = listOf('PACKS', null);
    const known = list ? list.find((k) => lower(k.name || k) === lower(pack)) : null;
    if (list && known) return !!known.breaks;
    if (!list && lower(pack) === 'strip') return true;
    return num(perPack) > 1;
  }

  const trades = () => {
    try { return ['wholesale', 'both'].includes(typeof Settings !== 'undefined' && Settings.get ? Settings.get('bizType') : ''); } catch { return false; }
  };
  const expShow = (v) => (typeof Dates !== 'undefined' ? Dates.expiryShow(v) : text(v));
  // The month typed, as "MM/YY", '' for nothing, null for text that is no month.
  function expRead(v) {
    const s = text(v);
    if (!s) return '';
    const key = typeof Dates !== 'undefined' ? Dates.expiry(s) : '';
    return key ? key.slice(5, 7) + '/' + key.slice(2, 4) : null;
  }
  function expBox(value, attrs) {
    const box = F.text(expShow(value), { placeholder: 'MM/YY', maxlength: '7', ...(attrs || {}) });
    if (typeof Dates !== 'undefined' && Dates.autoSlash) Dates.autoSlash(box);
    box._tpValid = () => {
      const m = expRead(box.value);
      if (m === null) {
        App.msg('An expiry as MM/YY — 06/27', 'err');
        box.select();
        return false;
      }
      box.value = m;
      return true;
    };
    return box;
  }

  // ---- Stock Item Allocations: the batches, one line each -------------------
  const COLS = [['batchNo', 'Batch No.'], ['mfg', 'Mfg.'], ['exp', 'Expiry'], ['qty', 'Quantity'], ['free', 'Free'],
    ['cost', 'Rate (cost)'], ['per', 'per'], ['mrp', 'MRP'], ['sale', 'Sale rate'], ['ptr', 'PTR'], ['amount', 'Amount']];
  const RATE_KEYS = ['sale', 'wholesale', 'wholesaleRate'];
  const LOT_FIGURES = [['qty', 'qty'], ['free', 'qty'], ['cost', 'rate'], ['mrp', 'rate'], ['sale', 'rate'], ['ptr', 'rate']];
  // The batch each written batch came from, so a save can tell what was corrected here.
  const origOf = new WeakMap();

  function lotsScreen(item, batches) {
    const withPtr = trades() || (batches || []).some((b) => num(b.wholesale || b.wholesaleRate) > 0);
    const lines = [];
    return new Promise((resolve) => {
      let done = false;
      const finish = (v) => { if (!done) { done = true; resolve(v); } };
      let body, totals;
      const shown = (n) => (num(n) ? String(n) : '');
      function addLine(b) {
        const stock = b ? num(b.stock != null ? b.stock : b.qty) : 0;
        const free = b ? Math.min(Math.max(0, num(b.free)), Math.max(0, stock)) : 0;
        const line = { orig: b || null, cells: {} };
        const c = line.cells;
        c.batchNo = F.text(b ? text(b.batchNo != null ? b.batchNo : b.batch) : '', { class: 'tp-lot-no' });
        c.mfg = expBox(b ? b.mfgDate || b.mfg : '');
        c.exp = expBox(b ? b.expiryDate || b.exp || b.expiry : '');
        c.qty = F.qty(b ? stock - free : '');
        c.free = F.qty(b ? shown(free) : '');
        c.cost = F.amount(b ? num(b.cost) || num(b.purchaseRate) : num(item.cost));
        c.per = el('span', { class: 'tp-lot-per', text: item.unit || '' });
        c.mrp = F.amount(b ? num(b.mrp) : num(item.mrp));
        c.sale = F.amount(b ? num(b.sale) : 0);
        c.ptr = F.amount(b ? num(b.wholesale || b.wholesaleRate) : 0);
        c.amount = el('span', { class: 'tp-lot-amt' });
        if (!withPtr) c.ptr.hidden = true;
        c.batchNo.addEventListener('input', () => { if (lines[lines.length - 1] === line && text(c.batchNo.value)) addLine(null); });
        c.batchNo.setAttribute('data-nonav', '');
        c.batchNo.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
          e.preventDefault();
          if (empty(line)) accept(); else TP.FormNav.next(c.batchNo);
        });
        (withPtr ? c.ptr : c.sale).setAttribute('data-nonav', '');
        (withPtr ? c.ptr : c.sale).addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
          e.preventDefault();
          if (lines[lines.length - 1] === line) addLine(null);
          lines[lines.indexOf(line) + 1].cells.batchNo.focus();
        });
        line.row = el('tr', {}, COLS.filter(([k]) => k !== 'ptr' || withPtr).map(([k]) => el('td', { class: 'tp-lot-' + k }, c[k])));
        line.row.addEventListener('input', sum);
        // A new line starts with the medicine's MRP and cost typed in; left so, it is no batch.
        if (!b) line.start = boxesOf(line);
        lines.push(line);
        if (body) body.append(line.row);
        return line;
      }
      const figures = (l) => Object.fromEntries(LOT_FIGURES.map(([k, kind]) => [k, TP.figure(l.cells[k].value, kind)]));
      const boxesOf = (l) => COLS.map(([k]) => (l.cells[k].tagName === 'INPUT' ? l.cells[k].value : '')).join('\u0001');
      const untouched = (l) => !!l.start && boxesOf(l) === l.start;
      const empty = (l) => { const f = figures(l); return untouched(l) || (!text(l.cells.batchNo.value) && !text(l.cells.exp.value) && !(f.qty > 0) && !(f.mrp > 0)); };
      function sum() {
        let q = 0, amt = 0;
        for (const l of lines) {
          const f = figures(l);
          q += f.qty + f.free;
          l.cells.amount.textContent = f.qty ? TP.money(f.qty * f.cost) : '';
          amt += f.qty * f.cost;
        }
        totals.replaceChildren(el('td', { colspan: '3', text: 'Total' }), el('td', { colspan: '2', text: TP.qty(q, item.unit) }),
          el('td', { colspan: String(withPtr ? 5 : 4) }), el('td', { class: 'tp-lot-amount', text: TP.money(amt) }));
      }
      const stop = (words, box) => {
        Modal.alert(words).then(() => { if (box && box.isConnected) box.focus(); });
        return null;
      };
      function accept() {
        const out = [];
        const seen = new Set();
        const shop = trades();
        for (const l of lines) {
          const c = l.cells, f = figures(l);
          if (untouched(l) || (empty(l) && !(f.sale > 0) && !(f.cost > 0))) continue;
          for (const [k, kind] of LOT_FIGURES) {
            const refused = TP.tooLarge(c[k].value, kind);
            if (refused) return stop(refused, c[k]);
          }
          const no = text(c.batchNo.value);
          const who = 'Batch ' + (no || '—') + ':';
          if (no && seen.has(lower(no))) return stop('Batch ' + no + ' is on two lines — one line a batch.', c.batchNo);
          if (no) seen.add(lower(no));
          for (const box of [c.mfg, c.exp]) if (expRead(box.value) === null) return stop(who + ' a month, as MM/YY.', box);
          if (f.qty < 0 || f.free < 0) return stop(who + ' the quantity.', c.qty);
          if (!(f.mrp > 0) && !shop) return stop(who + ' the MRP — it is what the customer may be charged.', c.mrp);
          if (!(f.mrp > 0) && !(f.sale > 0)) return stop(who + ' no MRP, so a sale rate — otherwise it has no price at all.', c.sale);
          if (f.mrp > 0 && f.sale - f.mrp >= HALF_PAISA) return stop(who + ' a sale rate above the MRP is not allowed.', c.sale);
          out.push(batchOf(l, f));
        }
        if (!out.length) return stop('Type the MRP and the stock — the batch no. and expiry can stay empty for an item that has none.', lines[0].cells.mrp);
        finish(out);
        App.back(true);
        return out;
      }
      function batchOf(l, f) {
        const from = isObj(l.orig) ? l.orig : {};
        const b = { ...from };
        for (const k of RATE_KEYS) delete b[k];
        b.batchNo = text(l.cells.batchNo.value);
        if ('batch' in from) b.batch = b.batchNo;
        const exp = expRead(l.cells.exp.value) || '';
        b.expiryDate = exp; b.exp = exp; b.expiry = exp;
        const mfg = expRead(l.cells.mfg.value) || '';
        b.mfgDate = mfg; b.mfg = mfg;
        b.stock = f.qty + f.free;
        if ('qty' in from) b.qty = b.stock;
        b.free = f.free;
        b.mrp = f.mrp;
        b.cost = f.cost;
        if ('purchaseRate' in from) b.purchaseRate = f.cost;
        if (f.sale > 0) b.sale = f.sale;
        if (f.ptr > 0) { b.wholesale = f.ptr; b.wholesaleRate = f.ptr; }
        if (l.orig) origOf.set(b, origOf.get(l.orig) || l.orig);
        return b;
      }

      App.push({
        title: 'Stock Item Allocations for : ' + (text(item.name) || 'the medicine'), cls: 'tp-lots',
        mount(host) {
          body = el('tbody');
          totals = el('tr', { class: 'tp-lot-total' });
          for (const b of batches || []) addLine(b);
          addLine(null);
          host.append(el('table', { class: 'tp-lot-grid' },
            el('thead', {}, el('tr', {}, COLS.filter(([k]) => k !== 'ptr' || withPtr).map(([, h]) => el('th', { text: h })))),
            body, el('tfoot', {}, totals)),
          el('div', { class: 'tp-fnote tp-formnote', text: 'One line a batch · expiry as MM/YY · a blank sale rate sells at the MRP · Enter on an empty line to finish.' }));
          sum();
        },
        focus: () => lines[0].cells.batchNo.focus(),
        closed: () => finish(null),
        buttons: () => [{ key: 'Ctrl+A', label: 'Accept', side: 'bottom', fn: accept },
          { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back(true) }],
      });
    });
  }

  // ---- The form ---------------------------------------------------------------
  const newestOf = (list) => list[list.length - 1] || null;
  const clientRef = () => 'tp-med-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 7).padEnd(5, '0');
  const stockIn = (b) => num(b && b.stock != null ? b.stock : b && b.qty);
  const named = (list) => list.map((n) => ({ id: n, label: n }));
  const rateText = (r) => String(r) + ' %';

  function itemForm(med, o = {}) {
    const altering = !!med;
    const p = med || {};
    const x = isObj(p.extra) ? p.extra : {};
    let batches = TP.Data.batchesOf(p).map((b) => ({ ...b }));
    const opened = TP.Data.batchesOf(p).map((b) => ({ ...b }));
    for (let i = 0; i < batches.length; i++) origOf.set(batches[i], opened[i]);
    let lotsAccepted = false;
    const lists = { groups: [], units: TP.Data.PACKS.slice(), brands: [] };
    let boxes = null;
    const ref = altering ? null : clientRef();
    const mark = typeof API !== 'undefined' && API.signInNow ? API.signInNow() : undefined;

    const gstOn = altering ? text(p.gstType) !== 'na' : true;
    const ownRate = TP.Data.rateOf(p);
    const rates = () => [...GST_RATES, ...(altering && ownRate && !GST_RATES.includes(ownRate) ? [ownRate] : [])];

    function build(host, b) {
      boxes = b;
      b.name = F.text(altering ? text(p.name) : (o.name || ''), { id: 'tpi-name' });
      b.under = F.text(text(p.category), { id: 'tpi-under' });
      Pick.bind(b.under, { title: 'List of Stock Groups', items: () => named(lists.groups), allowBlank: true, freeText: true,
        value: text(p.category) || null,
        create: (typed) => M.stockGroupForm(null, { name: typed }).then((n) => (n ? { id: n, label: n } : null)) });
      b.brand = F.text(text(p.brand), { id: 'tpi-brand' });
      Pick.bind(b.brand, { title: 'List of Companies', items: () => named(lists.brands), allowBlank: true, freeText: true, value: text(p.brand) || null });
      b.salt = F.text(text(x.salt), { id: 'tpi-salt' });
      b.form = F.text(text(x.form), { id: 'tpi-form' });
      Pick.bind(b.form, { title: 'Dosage Form', items: () => named(FORMS()), allowBlank: true, freeText: true, value: text(x.form) || null });
      const sched = SCHEDULES().find((s) => lower(s.code) === lower(x.schedule)) || SCHEDULES()[0];
      b.schedule = F.text('', { id: 'tpi-schedule' });
      b.schedulePick = Pick.bind(b.schedule, { title: 'Drug Schedule', items: () => SCHEDULES().map((s) => ({ id: s.code, label: s.label })), value: sched.code });
      b.unit = F.text(altering ? text(p.unit) : 'Strip', { id: 'tpi-unit' });
      Pick.bind(b.unit, { title: 'List of Units', items: () => named(lists.units), freeText: true, value: altering ? text(p.unit) || null : 'Strip',
        onSelect: () => showConversion() });
      b.perPack = F.qty(num(x.unitsPerPack) || '', { id: 'tpi-perpack' });
      b.loose = F.text(text(x.looseUnit) || 'Tab', { id: 'tpi-loose' });
      Pick.bind(b.loose, { title: 'Loose Unit', items: () => named(LOOSE), freeText: true, value: text(x.looseUnit) || 'Tab' });
      b.packWord = el('span', { class: 'tp-fword' });
      b.conversion = F.row('Conversion', el('span', { class: 'tp-inline tp-conv' }, 'Where 1 ', b.packWord, ' = ', b.perPack, ' ', b.loose));
      b.perPack.addEventListener('input', () => showConversion());
      b.gst = F.yesno(gstOn, { id: 'tpi-gst' });
      b.gst.addEventListener('change', () => showGst());
      b.rate = F.text(altering ? (gstOn ? rateText(ownRate) : '') : '5 %', { id: 'tpi-rate' });
      Pick.bind(b.rate, { title: 'GST Rate (%)', items: () => rates().map((r) => ({ id: String(r), label: rateText(r) })), freeText: true,
        value: altering ? (gstOn ? String(ownRate) : null) : '5' });
      b.hsn = F.text(altering ? text(p.hsnCode) : '3004', { id: 'tpi-hsn' });
      b.incl = F.yesno(altering ? text(p.gstType) !== 'exclude' : true, { id: 'tpi-incl' });
      b.gstRows = [F.row('GST rate (%)', b.rate), F.row('HSN/SAC', b.hsn), F.row('Rates include GST', b.incl, 'MRP normally does')];
      b.lots = F.text('', { id: 'tpi-lots', readonly: true, 'data-nonav': true });
      b.lots.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.ctrlKey && !e.altKey) { e.preventDefault(); openLots(); } });
      b.lots.addEventListener('dblclick', () => openLots());
      b.rack = F.text(text(x.rack), { id: 'tpi-rack' });
      b.minStock = F.qty(num(p.minStock) || '', { id: 'tpi-min' });
      const sch = isObj(x.scheme) && num(x.scheme.buy) > 0 ? x.scheme.buy + ' + ' + x.scheme.free : '';
      b.scheme = F.text(sch, { id: 'tpi-scheme' });
      b.ptr = F.amount(num(x.wholesaleRate || x.wholesalePrice), { id: 'tpi-ptr' });
      b.barcode = F.text(text(p.barcode), { id: 'tpi-barcode' });
      b.sku = F.text(text(p.sku), { id: 'tpi-sku' });
      host.append(
        el('div', { class: 'tp-fcol' }, F.row('Name', b.name), F.row('Under', b.under), F.row('Company', b.brand), F.row('Salt / composition', b.salt),
          F.row('Dosage form', b.form), F.row('Schedule', b.schedule, 'H, H1 and X ask for the prescriber'),
          F.section('Units'), F.row('Units', b.unit), b.conversion),
        el('div', { class: 'tp-fcol' }, F.section('Statutory Details'), F.row('GST applicable', b.gst), ...b.gstRows,
          F.section(altering ? 'Batches (stock on the shelf)' : 'Opening Balance — batch by batch'), F.row('Batches', b.lots, 'Enter'),
          F.section('Other Details'), F.row('Rack', b.rack), F.row('Reorder level', b.minStock), F.row('Scheme (buy + free)', b.scheme, '10 + 1'),
          trades() ? F.row('Trade rate (PTR)', b.ptr, 'the medicine\'s own; a batch\'s comes first') : null,
          F.row('Barcode', b.barcode), F.row('Item code', b.sku)),
      el('div', { class: 'tp-fnote tp-formnote', text: altering
        ? 'A batch is corrected here, as on the medicine form; stock otherwise moves by vouchers — Purchase, Sales and the notes.'
        : 'Enter on Batches for the stock it starts with: batch, expiry, quantity, cost, MRP.' }));
      showConversion();
      showGst();
      showLots();
      readLists();
    }

    const pack = () => text(boxes.unit.value) || 'Strip';
    function showConversion() {
      boxes.packWord.textContent = pack();
      boxes.conversion.hidden = !cutOf(pack(), boxes.perPack.value);
      showLots();
    }
    function showGst() { for (const r of boxes.gstRows) r.hidden = !boxes.gst.yes(); }
    function showLots() {
      const q = batches.reduce((s, b) => s + stockIn(b), 0);
      const probe = { ...p, unit: pack(), extra: { ...x, batches, unitsPerPack: num(boxes.perPack.value), looseUnit: text(boxes.loose.value) } };
      boxes.lots.value = batches.length ? batches.length + (batches.length === 1 ? ' batch' : ' batches') + ' · ' + TP.Data.stockWords(probe, q) : 'Enter for the batches';
    }
    function readLists() {
      const redraw = () => Pick.refreshActive();
      M.allStockGroups().then((l) => { lists.groups = l; redraw(); }, () => {});
      M.allUnits().then((l) => { lists.units = l; redraw(); }, () => {});
      TP.Data.items().then((l) => {
        lists.brands = [...new Set((l || []).map((m) => text(m && m.brand)).filter(Boolean))].sort((a, b) => a.localeCompare(b));
        redraw();
      }, () => {});
    }

    async function openLots() {
      const newest = newestOf(batches);
      const got = await lotsScreen({ name: text(boxes.name.value), unit: pack(), mrp: newest ? num(newest.mrp) : num(p.mrp), cost: num(p.purchasePrice) }, batches);
      if (got) {
        batches = got;
        lotsAccepted = true;
        scr.dirty = true;
        showLots();
      }
      if (boxes.rack.isConnected) boxes.rack.focus();
    }

    const stop = async (words, box) => {
      await Modal.alert(words);
      if (box && box.isConnected) box.focus();
      return null;
    };

    // The medicine as saved, over `now` (the medicine as the server has it) and the batches to write.
    function bodyOf(b, list, now) {
      const base = isObj(now) ? now : p;
      const extra = { ...(isObj(base.extra) ? base.extra : {}) };
      const unit = pack();
      const perPack = TP.num(b.perPack.value);
      const newest = newestOf(list) || {};
      const gst = b.gst.yes();
      const rate = TP.num(String(b.rate.value).replace('%', ''));
      const sched = b.schedulePick.get();
      const sc = /^\s*(\d+)\s*\+\s*(\d+)\s*$/.exec(b.scheme.value);
      extra.app = 'pharmacy';
      extra.salt = text(b.salt.value);
      extra.form = text(b.form.value);
      extra.schedule = sched == null ? '' : String(sched);
      extra.rack = text(b.rack.value);
      const till = isObj(extra.scheme) ? text(extra.scheme.till) : '';
      extra.scheme = sc ? { buy: Number(sc[1]), free: Number(sc[2]), till } : null;
      if (trades()) { extra.wholesalePrice = TP.figure(b.ptr.value, 'rate'); extra.wholesaleRate = extra.wholesalePrice; }
      extra.batches = list;
      if (cutOf(unit, perPack) && perPack > 1) { extra.unitsPerPack = perPack; extra.looseUnit = text(b.loose.value) || 'Tab'; }
      else { delete extra.unitsPerPack; delete extra.looseUnit; }
      const minStock = TP.num(b.minStock.value);
      return {
        name: text(b.name.value), brand: text(b.brand.value),
        sellingPrice: num(newest.sale) > 0 ? num(newest.sale) : 0,
        purchasePrice: num(newest.cost) || num(newest.purchaseRate) || num(base.purchasePrice),
        mrp: num(newest.mrp) || num(base.mrp),
        gstType: gst ? (b.incl.yes() ? 'include' : 'exclude') : 'na',
        gstRate: gst ? (rate > 0 ? rate + '%' : '0%') : null,
        hsnCode: text(b.hsn.value), sku: text(b.sku.value), barcode: text(b.barcode.value), unit,
        category: text(b.under.value) || text(base.category) || 'Health',
        minStock: minStock > 0 ? minStock : null,
        quantity: list.reduce((s, x2) => s + stockIn(x2), 0),
        extra,
      };
    }

    // The form's batches laid on the medicine as it is now: a batch not
    // corrected here takes its stock now; one corrected here that also moved
    // elsewhere is refused; batches added elsewhere stay.
    const keyOf = (bt) => lower(bt.batchNo != null ? bt.batchNo : bt.batch) || 'e:' + lower(bt.expiryDate || bt.exp || bt.expiry);
    const sameStock = (a, b2) => Math.abs(stockIn(a) - stockIn(b2)) < 0.0005;
    function laidOn(now) {
      const pool = new Map();
      for (const bt of TP.Data.batchesOf(now)) {
        if (!pool.has(keyOf(bt))) pool.set(keyOf(bt), []);
        pool.get(keyOf(bt)).push(bt);
      }
      const take = (orig) => { const l = pool.get(keyOf(orig)); return l && l.length ? l.shift() : null; };
      const nowOf = new Map();
      for (const orig of opened) nowOf.set(orig, take(orig));
      const out = batches.map((bt) => {
        const orig = origOf.get(bt);
        if (!orig) return bt;
        const cur = nowOf.get(orig);
        if (!cur) return bt;
        if (sameStock(bt, orig)) {
          const kept = { ...bt, stock: cur.stock, free: cur.free };
          if ('qty' in cur) kept.qty = cur.qty; else delete kept.qty;
          return kept;
        }
        if (!sameStock(cur, orig)) {
          throw new Error('Batch ' + (text(bt.batchNo) || '—') + ' was sold or bought on another counter while this was open, so its stock was not changed here. Quit, open the item again and correct it.');
        }
        return bt;
      });
      return out.concat([...pool.values()].flat());
    }

    async function accept(b) {
      if (!text(b.name.value)) return stop('A stock item needs a name.', b.name);
      if (!batches.length) return stop('Type the MRP and the stock — Enter on Batches. The batch no. and expiry can stay empty for an item that has none.', b.lots);
      for (const [box, kind] of [[b.perPack, 'qty'], [b.minStock, 'qty'], [b.ptr, 'rate']]) {
        const refused = TP.tooLarge(box.value, kind);
        if (refused) return stop(refused, box);
      }
      const unit = pack(), perPack = TP.num(b.perPack.value);
      if (cutOf(unit, perPack) && text(b.perPack.value) && !(perPack > 1)) {
        return stop('How many in 1 ' + unit + '? The conversion is missing.', b.perPack);
      }
      if (text(b.scheme.value) && !/^\s*\d+\s*\+\s*\d+\s*$/.test(b.scheme.value)) return stop('Scheme: buy + free, like 10 + 1.', b.scheme);
      let saved;
      if (altering) {
        if (typeof Bill === 'undefined' || !Bill.writeCurrent) throw new Error('The shelf is not available here.');
        saved = await Bill.writeCurrent(String(idOf(p)), (now) => bodyOf(b, laidOn(now), now), { signIn: mark });
        TP.Data.forget('items');
      } else {
        const body = { ...bodyOf(b, batches, null), clientRef: ref };
        saved = await TP.Data.saveItem(body);
        if (!isObj(saved) || !idOf(saved)) saved = { ...body, ...(isObj(saved) ? saved : {}) };
      }
      if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
      App.msg(text(b.name.value) + (altering ? ' altered' : ' created') + (lotsAccepted ? ' — its batches with it' : '')
        + (saved && saved.offline ? '; kept on this computer until the line is up' : ''));
      return saved;
    }

    async function remove() {
      await API.request('/products/' + encodeURIComponent(idOf(p)), { method: 'DELETE' });
      TP.Data.forget('items');
      if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
    }

    const scr = M.formScreen({
      title: altering ? 'Stock Item Alteration' : 'Stock Item Creation', cls: 'tp-item-form',
      build,
      buttons: () => [{ key: 'Alt+B', label: 'Batches', fn: () => openLots() }],
      accept,
      async after(saved) {
        await App.back(true);
        if (o.onSaved) o.onSaved(saved);
        else if (!altering) itemForm(null);
      },
      remove: altering ? remove : null,
      removeWarning: 'Bills and purchases already made keep their lines; the medicine leaves the shelf.',
    });
    return scr;
  }

  Object.assign(M, { itemForm, lotsScreen, expBox, expShow, expRead, trades });
})();
