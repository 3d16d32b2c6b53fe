// The medicine form: a medicine on the shop's shelf (a Product filed under
// "/products", its batches inside it) made or corrected in one screen. MRP and
// cost belong to the batch; the form keeps every key it has no box for, so other
// writers' fields survive a save.
const Medicine = (() => {
  // ---- Vocabularies.
  const PACKS = [
    { name: 'Strip', breaks: true, holds: 'units' },
    { name: 'Box', breaks: true, holds: 'strips' },
    { name: 'Pack', breaks: true, holds: 'units' },
    ...['Bottle', 'Tube', 'Vial', 'Ampoule', 'Sachet', 'Jar', 'Pcs'].map((name) => ({ name, breaks: false, holds: '' })),
  ];
  const FORMS = ['Tablet', 'Capsule', 'Syrup', 'Injection', 'Drops', 'Ointment', 'Cream', 'Powder', 'Inhaler',
    'Sachet', 'Gel', 'Lotion', 'Suppository', 'Other'];
  const SCHEDULES = [
    { code: '', label: 'None / general' },
    { code: 'OTC', label: 'OTC — over the counter' },
    { code: 'H', label: 'Schedule H — prescription only' },
    { code: 'H1', label: 'Schedule H1 — prescription + register' },
    { code: 'X', label: 'Schedule X — prescription + strict record' },
    { code: 'G', label: 'Schedule G — caution label' },
  ];
  const SCHEDULE_NOTES = {
    H1: 'Bills will ask for the doctor, and go in the H1 register.',
    X: 'Prescription kept, strict record.',
    H: 'Bills will ask for the doctor.',
    G: 'Carries the caution label.',
  };
  const STORAGES = ['Room temperature', 'Cold chain 2-8°C', 'Below 25°C', 'Keep away from light'];
  const LOOSE_UNITS = ['Tab', 'Cap', 'Strip', 'ml', 'gm', 'Pcs', 'Sachet', 'Amp', 'Drop'];
  const GST_CHOICES = ['0', '5', '18', '28'];
  const CATEGORIES = ['Medicine', 'Tablet', 'Syrup', 'Injection', 'Surgical', 'Cosmetic', 'Ayurvedic', 'Baby care',
    'Health', 'General'];
  const LEVELS = ['ptr', 'pts', 'disp'];
  const BASES = { mrpx: 'MRP without GST less', mrp: 'MRP less', cost: 'Cost plus', ptr: 'PTR less' };
  // Every name a batch's rates are read or written by: a rate cleared here must
  // not live on under another of them (tradeRate is read by the bill too).
  const RATE_KEYS = ['sale', 'saleRate', 'retailRate', 'wholesale', 'wholesaleRate', 'ptr', 'tradeRate', 'pts', 'disp'];

  const W = {
    NAME_HINT: 'Start typing — the national list fills the rest in.',
    NO_NAME: 'A medicine needs a name.',
    NO_ROWS: 'Type the MRP and the stock — the batch no. and expiry can stay empty for an item that has none.',
    NO_MRP: 'Every batch needs its MRP — it is what the customer may be charged.',
    NO_PRICE: 'A batch with no MRP needs a sale rate — otherwise it has no price at all.',
    OVER_MRP: 'A sale rate above the MRP is not allowed — the MRP is the most a customer may be charged.',
    NOT_HSN: 'Not a heading in the GST schedule — kept as typed.',
    NEG_QTY: 'A batch cannot hold less than nothing — type the stock as 0 or more.',
    NEG_COST: 'A purchase rate cannot be below 0 — type what the batch cost, or leave it empty.',
    NEG_LEVEL: 'Reorder below cannot be under 0 — type 0 or more, or leave it empty.',
    BAD_HSN: 'An HSN code is 4, 6 or 8 digits — type the code (pick one from the list), or leave the box empty.',
    NO_BOX: 'Nurvo: the medicine form has no name box to suggest into',
    OFFLINE_SAVE: 'No connection — the stock on the server could not be checked, so nothing was saved. Save again when the line is back.',
    CARRIED: 'Stock moved on another computer while this was open — saved with those sales and purchases kept.',
  };

  // ---- Small readers.
  const M = () => (typeof Money !== 'undefined' ? Money : null);
  const num = (v) => {
    if (M()) return Money.num(v);
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  };
  const pctOf = (v) => num(String(v == null ? '' : v).replace('%', '').trim());
  const round2 = (n) => (M() ? Money.round2(n) : Math.round(n * 100) / 100);
  const qtyText = (n) => (M() ? Money.qty(n) : String(Math.round(num(n) * 1000) / 1000));
  const moneyText = (n) => (M() ? Money.money(n) : '₹' + round2(n).toFixed(2));
  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const firstAbove0 = (...vals) => { for (const v of vals) if (num(v) > 0) return num(v); return 0; };
  const figure = (n) => (num(n) ? String(num(n)) : '');
  const setting = (k) => (typeof Settings !== 'undefined' && Settings && typeof Settings.get === 'function'
    ? Settings.get(k) : undefined);
  const trading = () => ['wholesale', 'both'].includes(setting('bizType'));
  const expiryKey = (v) => (typeof Dates !== 'undefined' ? Dates.expiry(v) : trim(v));
  const expiryShow = (v) => (typeof Dates !== 'undefined' ? Dates.expiryShow(v) : trim(v));

  // A unit the list does not hold ("Kit") is the shop's own: kept, never cut.
  const packOf = (name) => {
    const n = trim(name).toLowerCase();
    if (!n) return PACKS[0];
    return PACKS.find((p) => p.name.toLowerCase() === n) || { name: trim(name), breaks: false, holds: '' };
  };
  // A stored value the list does not hold stays a choice of its own.
  const withOwn = (list, own) => (trim(own) && !list.includes(own) ? list.concat([own]) : list);
  const needsRx = (p) => ['H', 'H1', 'X'].includes(trim(obj(obj(p).extra).schedule).toUpperCase());
  const batchesOf = (p) => (Array.isArray(obj(obj(p).extra).batches) ? obj(p).extra.batches.filter((b) => b && typeof b === 'object') : []);
  const idOf = (p) => { const id = p && (p._id != null ? p._id : p.id); return id == null || id === '' ? null : String(id); };

  // ---- A batch as the form holds it, and back.
  const storedStock = (b) => num(b.stock != null ? b.stock : b.qty);
  const storedFree = (b) => Math.max(0, Math.min(num(b.free), storedStock(b)));

  function rowOf(b, p) {
    const m = obj(p);
    const stock = storedStock(b);
    const free = storedFree(b);
    return {
      batchNo: text(b.batchNo != null ? b.batchNo : b.batch),
      exp: text(b.expiryDate || b.exp || b.expiry || ''),
      mfg: text(b.mfgDate || b.mfg || ''),
      expTyped: false,
      mfgTyped: false,
      stock: String(stock - free),
      free: String(free),
      mrp: figure(firstAbove0(b.mrp, m.mrp)),
      cost: figure(firstAbove0(b.cost, b.purchaseRate, m.purchasePrice)),
      sale: figure(firstAbove0(b.sale, b.saleRate)),
      wholesale: figure(firstAbove0(b.wholesale, b.wholesaleRate, b.ptr, b.tradeRate)),
      pts: figure(b.pts),
      disp: figure(b.disp),
      orig: b,
      filled: { ptr: false, pts: false, disp: false },
    };
  }

  // A medicine with no batches opens on one row with its own prices; the stock a
  // batch-less record carries comes along, or a save would zero it.
  function emptyRow(p) {
    const m = obj(p);
    const r = rowOf({}, m);
    r.orig = null;
    r.stock = batchesOf(m).length || !(num(m.quantity) > 0) ? '' : String(num(m.quantity));
    r.free = '';
    return r;
  }

  function rowsOf(p) {
    const list = batchesOf(p);
    return list.length ? list.map((b) => rowOf(b, p)) : [emptyRow(p)];
  }

  const isKept = (r) => !!(trim(r.batchNo) || trim(r.exp) || num(r.stock) > 0 || num(r.mrp) > 0
    || num(r.sale) > 0 || num(r.cost) > 0);

  const expOut = (r) => (r.expTyped ? trim(r.exp) : text(r.exp));
  const mfgOut = (r) => (r.mfgTyped ? trim(r.mfg) : text(r.mfg));

  // The batch record for a row, laid over the batch it came from (or `base`).
  function batchOf(r, base) {
    const from = obj(base !== undefined ? base : r.orig);
    const b = Object.assign({}, from);
    RATE_KEYS.forEach((k) => { delete b[k]; });
    b.batchNo = trim(r.batchNo);
    if ('batch' in from) b.batch = b.batchNo;
    const exp = expOut(r);
    b.expiryDate = exp; b.exp = exp; b.expiry = exp;
    const mfg = mfgOut(r);
    b.mfgDate = mfg; b.mfg = mfg;
    const free = Math.max(0, num(r.free));
    const stock = num(r.stock) + free;
    b.stock = stock;
    if ('qty' in from) b.qty = stock;
    b.free = Math.min(free, Math.max(0, stock));
    b.mrp = num(r.mrp);
    b.cost = num(r.cost);
    if ('purchaseRate' in from) b.purchaseRate = b.cost;
    if (num(r.sale) > 0) b.sale = num(r.sale);
    if (num(r.wholesale) > 0) { b.wholesale = num(r.wholesale); b.wholesaleRate = num(r.wholesale); }
    if (num(r.pts) > 0) b.pts = num(r.pts);
    if (num(r.disp) > 0) b.disp = num(r.disp);
    return b;
  }

  // The first sentence that refuses a save, or '' when it may go.
  const refusal = (f) => refusalAt(f).words;
  // …with the box it is about: a field's name, or a batch row and its column.
  function refusalAt(f) {
    const no = (words, field, row = null) => ({ words, field, row });
    if (!trim(f.name)) return no(W.NO_NAME, 'name');
    const kept = f.rows.filter(isKept);
    if (!kept.length) return no(W.NO_ROWS, 'mrp', f.rows[0] || null);
    for (const r of kept) {
      if (num(r.mrp) > 0) continue;
      if (!f.trading) return no(W.NO_MRP, 'mrp', r);
      if (!(num(r.sale) > 0)) return no(W.NO_PRICE, 'sale', r);
    }
    const over = kept.find((r) => num(r.mrp) > 0 && num(r.sale) > num(r.mrp) + 0.005);
    if (over) return no(W.OVER_MRP, 'sale', over);
    // A month nobody can read would make the batch undated: never expired, sold last.
    for (const r of kept) {
      if (r.expTyped && trim(r.exp) && !expiryKey(r.exp)) {
        return no(`The expiry "${trim(r.exp)}" is not a month — type it as MM/YY, or leave it empty.`, 'exp', r);
      }
      if (r.mfgTyped && trim(r.mfg) && !expiryKey(r.mfg)) {
        return no(`The manufacturing month "${trim(r.mfg)}" is not a month — type it as MM/YY, or leave it empty.`, 'mfg', r);
      }
    }
    const buy = trim(f.buy), free = trim(f.schemeFree);
    if ((buy && !Number.isInteger(num(buy))) || (free && !Number.isInteger(num(free)))) {
      return no('A scheme counts whole packs — type whole numbers, such as 10 and 1.', 'schemeBuy');
    }
    const negative = kept.find((r) => num(r.stock) < 0);
    if (negative) return no(W.NEG_QTY, 'stock', negative);
    const below = kept.find((r) => num(r.cost) < 0);
    if (below) return no(W.NEG_COST, 'cost', below);
    if (trim(f.minStock) !== '' && num(f.minStock) < 0) return no(W.NEG_LEVEL, 'minStock');
    if (trim(f.hsn) !== '' && !/^(\d{4}|\d{6}|\d{8})$/.test(trim(f.hsn))) return no(W.BAD_HSN, 'hsn');
    return no('', '');
  }

  // The Product the form files: every field in the record's order, `extra`
  // laid over the medicine's own so the keys the form has no box for survive.
  function record(p, f) {
    const m = obj(p);
    const kept = f.rows.filter(isKept);
    const newest = kept[kept.length - 1] || {};
    const extra = Object.assign({}, obj(f.extraBase !== undefined ? f.extraBase : m.extra));
    extra.app = 'pharmacy';
    extra.salt = trim(f.salt);
    extra.form = text(f.form);
    extra.schedule = text(f.schedule);
    extra.storage = text(f.storage);
    extra.rack = trim(f.rack);
    const buy = num(f.buy), free = num(f.schemeFree);
    extra.scheme = buy > 0 && free > 0 ? { buy, free, till: trim(f.till) } : null;
    if (f.trading) {
      extra.wholesalePrice = num(f.standing);
      extra.wholesaleRate = num(f.standing);
      const own = {};
      for (const l of LEVELS) {
        const x = obj(f.formulas)[l];
        if (x && BASES[x.on]) own[l] = { on: x.on, pct: num(x.pct) };
      }
      extra.rateFormula = Object.keys(own).length ? own : null;
    }
    extra.noCommission = !!f.noCommission;
    if (f.breaks && num(f.perPack) > 0) {
      extra.unitsPerPack = num(f.perPack);
      extra.looseUnit = trim(f.looseUnit) || 'Tab';
    } else {
      delete extra.unitsPerPack;
      delete extra.looseUnit;
    }
    extra.batches = kept.map((r) => batchOf(r));
    const gst = trim(f.gst);
    return {
      name: trim(f.name),
      brand: trim(f.brand),
      sellingPrice: num(newest.sale) > 0 ? num(newest.sale) : 0,
      purchasePrice: num(newest.cost),
      mrp: num(newest.mrp),
      gstType: ['include', 'exclude', 'na'].includes(f.gstType) ? f.gstType : 'include',
      gstRate: gst ? gst + '%' : null,
      hsnCode: trim(f.hsn),
      sku: trim(f.sku),
      barcode: trim(f.barcode),
      unit: packOf(f.unit).name,
      category: trim(f.category) || trim(m.category) || 'Health',
      minStock: trim(f.minStock) === '' ? null : num(f.minStock),
      quantity: extra.batches.reduce((s, b) => s + num(b.stock), 0),
      extra,
    };
  }

  // Batches are matched by number, else by expiry month.
  const matchKey = (b) => {
    const no = trim(b.batchNo != null ? b.batchNo : b.batch).toLowerCase();
    if (no) return 'n:' + no;
    const exp = text(b.expiryDate || b.exp || b.expiry || '');
    return 'e:' + (expiryKey(exp) || trim(exp).toLowerCase());
  };

  // The form saves the copy it opened; stock sold or bought elsewhere since then
  // is carried over from the server's current record: each batch gets the form's
  // stock moved by what moved on the server, batches added elsewhere are kept,
  // and so are `extra` keys the form has no box for. Answers the body to send
  // and whether anything moved.
  function carry(f, opened, fresh) {
    const now = obj(fresh);
    const pool = new Map();
    for (const b of batchesOf(now)) {
      const k = matchKey(b);
      if (!pool.has(k)) pool.set(k, []);
      pool.get(k).push(b);
    }
    const take = (b) => { const list = pool.get(matchKey(b)); return list && list.length ? list.shift() : null; };
    const pairs = new Map();
    for (const b of batchesOf(opened)) { const hit = take(b); if (hit) pairs.set(b, hit); }
    let moved = false;
    const rows = f.rows.map((r) => {
      const was = r.orig && pairs.get(r.orig);
      if (!was) return r;
      const dStock = storedStock(was) - storedStock(r.orig);
      const dFree = storedFree(was) - storedFree(r.orig);
      if (!dStock && !dFree) return Object.assign({}, r, { orig: was });
      moved = true;
      const free = Math.max(0, num(r.free) + dFree);
      const total = num(r.stock) + num(r.free) + dStock;
      const keepFree = Math.min(free, Math.max(0, total));
      return Object.assign({}, r, { orig: was, free: String(keepFree), stock: String(total - keepFree) });
    });
    const body = record(opened, Object.assign({}, f, { rows, extraBase: Object.assign({}, obj(obj(opened).extra), obj(now.extra)) }));
    const added = [...pool.values()].flat();
    if (added.length) {
      moved = true;
      body.extra.batches.push(...added);
      body.quantity = body.extra.batches.reduce((s, b) => s + num(b.stock), 0);
    }
    return { body, moved };
  }

  // ---- Trade formulas are the bill's: the form fills what the counter will charge.
  const formulaOf = (f) => Bill.formulaOf(f);
  const shopFormula = () => Bill.shopFormula();
  const computeLevel = (f, mrp, cost, gstRate, ptr) => Bill.computeLevel(f, mrp, cost, gstRate, ptr);
  const formulaFor = (p, level) => Bill.formulaFor(p, level);
  const levelsFromFormula = (p, mrp, cost, gstRate) => Bill.levelsFromFormula(p, mrp, cost, gstRate);
  const offMrp = (rate, mrp, ex, gstRate) => Bill.offMrp(rate, mrp, ex, gstRate);
  const tradeExclusive = (p) => Bill.tradeExclusive(p);
  const formulaWords = (f) => (f ? `${BASES[f.on]} ${qtyText(f.pct)}%` : 'off');

  // Fills a row's trade levels from the formulas; answers how many boxes changed.
  function fillRow(r, p, gstRate, { force = false, skip = '' } = {}) {
    const levels = levelsFromFormula(p, num(r.mrp), num(r.cost), gstRate);
    if (!force && num(r.wholesale) > 0 && !r.filled.ptr) {
      const slab = trim(gstRate) !== '' ? pctOf(gstRate) : pctOf(obj(p).gstRate);
      levels.pts = computeLevel(formulaFor(p, 'pts'), num(r.mrp), num(r.cost), slab, num(r.wholesale));
      levels.disp = computeLevel(formulaFor(p, 'disp'), num(r.mrp), num(r.cost), slab, num(r.wholesale));
    }
    let changed = 0;
    for (const l of LEVELS) {
      if (l === skip) continue;
      const key = l === 'ptr' ? 'wholesale' : l;
      if (!force && num(r[key]) > 0 && !r.filled[l]) continue;
      const v = num(levels[l]);
      if (v > 0) {
        if (num(r[key]) !== v) changed++;
        r[key] = String(v);
        r.filled[l] = true;
      } else if (r.filled[l]) {
        if (trim(r[key]) !== '') changed++;
        r[key] = '';
        r.filled[l] = false;
      }
    }
    return changed;
  }

  // ---- Stock said the way a chemist counts it.
  const stockWords = (p, n) => Bill.stockWords(p, n);

  // ---- HSN words.
  function shortGoods(desc, max) {
    const d = text(desc);
    const cut = d.search(/[;(]/);
    let s = (cut > 0 ? d.slice(0, cut) : d).trim();
    if (!s) s = d.trim();
    if (s.length > max) s = s.slice(0, max - 1).replace(/\s+$/, '') + '…';
    return s;
  }
  const defaultHsn = (form) => (/soap/i.test(text(form)) ? '3401' : '3004');
  const H = () => (typeof Hsn !== 'undefined' && Hsn ? Hsn : null);

  // ---- Suggestions: what the shop already uses, most used first, then A to Z.
  function byUse(values) {
    const count = new Map();
    for (const v of values) {
      const t = trim(v);
      if (!t) continue;
      const k = t.toLowerCase();
      const c = count.get(k) || { t, n: 0 };
      c.n++;
      count.set(k, c);
    }
    return [...count.values()].sort((a, b) => b.n - a.n || a.t.localeCompare(b.t)).map((c) => c.t);
  }
  function categoriesFor(shelf) {
    const own = byUse(shelf.map((p) => obj(p).category));
    const seen = new Set(own.map((c) => c.toLowerCase()));
    return own.concat(CATEGORIES.filter((c) => !seen.has(c.toLowerCase())));
  }

  // ---- Drawing: DOM built with text nodes, never markup, so names, salts and
  // companies from outside always show as typed.
  function el(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v == null || v === false) continue;
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k === 'value') e.value = v;
      else if (k.startsWith('on') && typeof v === 'function') e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? '' : String(v));
    }
    for (const kid of kids.flat()) {
      if (kid == null || kid === false) continue;
      e.appendChild(typeof kid === 'string' ? document.createTextNode(kid) : kid);
    }
    return e;
  }
  const options = (list, chosen) => list.map((o) => {
    const [value, label] = Array.isArray(o) ? o : [o, o];
    const opt = el('option', { value, text: label });
    if (value === chosen) opt.selected = true;
    return opt;
  });
  let listSeq = 0;
  function datalist(values) {
    const id = 'mf-list-' + (++listSeq);
    return el('datalist', { id }, values.map((v) => el('option', { value: v })));
  }
  function field(label, control, hint, cls) {
    return el('label', { class: 'mf-field' + (cls ? ' ' + cls : '') },
      el('span', { class: 'mf-label', text: label }), control,
      hint == null ? null : (typeof hint === 'string' ? el('small', { class: 'mf-hint', text: hint }) : hint));
  }

  // ---- The screen.
  let pane = null;
  let shelfOf = () => [];
  let form = null;   // the open form's state

  function mount(element, getMedicines) {
    pane = element || null;
    shelfOf = typeof getMedicines === 'function' ? getMedicines : () => [];
  }
  const shelf = () => { try { const s = shelfOf(); return Array.isArray(s) ? s : []; } catch { return []; } };

  function leave(st) {
    if (typeof st.back === 'function') st.back();
    else if (typeof show === 'function') show('medicines');
  }

  function open(product, afterSaved, back) {
    if (!pane) { console.error('Nurvo: the medicine form was opened before it was mounted'); return; }
    const p = product && typeof product === 'object' ? product : null;
    const m = obj(p);
    const x = obj(m.extra);
    const gstStored = trim(m.gstRate) === '' ? '' : String(pctOf(m.gstRate));
    const own = {};
    for (const l of LEVELS) { const f = formulaOf(obj(x.rateFormula)[l]); if (f) own[l] = f; }
    const scheme = obj(x.scheme);
    form = {
      product: p, afterSaved, back, saving: false,
      trading: trading(),
      name: text(m.name), brand: text(m.brand), category: text(m.category), salt: text(x.salt),
      form: trim(x.form) ? text(x.form) : 'Tablet',
      sku: text(m.sku), barcode: text(m.barcode),
      unit: packOf(m.unit).name,
      perPack: num(x.unitsPerPack) > 0 ? String(num(x.unitsPerPack)) : '',
      looseUnit: trim(x.looseUnit),
      looseChosen: !!trim(x.looseUnit),
      buy: num(scheme.buy) > 0 ? String(num(scheme.buy)) : '',
      schemeFree: num(scheme.free) > 0 ? String(num(scheme.free)) : '',
      till: text(scheme.till),
      rack: text(x.rack),
      schedule: (SCHEDULES.find((s) => s.code.toLowerCase() === trim(x.schedule).toLowerCase()) || SCHEDULES[0]).code,
      storage: trim(x.storage) ? text(x.storage) : STORAGES[0],
      minStock: m.minStock == null || m.minStock === '' ? '' : String(num(m.minStock)),
      gst: gstStored,
      gstOwn: gstStored !== '',   // a stored or chosen rate is the chemist's; else it follows the HSN
      gstExtra: gstStored && !GST_CHOICES.includes(gstStored) ? gstStored : '',
      gstType: ['include', 'exclude', 'na'].includes(m.gstType) ? m.gstType : 'include',
      hsn: trim(m.hsnCode) || defaultHsn(x.form),
      standing: figure(firstAbove0(x.wholesalePrice, x.wholesaleRate)),
      formulas: own,
      noCommission: !!x.noCommission,
      rows: rowsOf(m),
    };
    if (!form.looseUnit) form.looseUnit = looseGuess(form);
    draw(form);
  }

  function looseGuess(st) {
    if (st.unit === 'Box') return 'Strip';
    if (st.form === 'Capsule') return 'Cap';
    if (st.form === 'Syrup') return 'ml';
    return 'Tab';
  }
  const breaks = (st) => packOf(st.unit).breaks;
  // The medicine as the form now describes it, for the bill's readers.
  const asProduct = (st) => ({
    unit: st.unit, gstRate: trim(st.gst) ? st.gst + '%' : null, sellingPrice: num(obj(st.product).sellingPrice),
    mrp: num(obj(st.product).mrp),
    extra: { unitsPerPack: breaks(st) ? num(st.perPack) : 0, looseUnit: trim(st.looseUnit) || 'Tab', rateFormula: st.formulas },
  });

  function draw(st) {
    const editing = !!idOf(st.product);
    const root = el('div', { class: 'mf view' });
    st.root = root;
    const $ = {};   // the live parts the handlers update
    st.$ = $;

    // Band and toolbar.
    root.appendChild(el('div', { class: 'pg-head' },
      el('h2', { text: editing ? 'Edit medicine' : 'New medicine' }),
      editing ? el('div', { class: 'mf-name', text: text(st.product.name) }) : null,
      el('div', { class: 'sub', text: editing ? 'Changes take effect on Save' : 'Nothing is saved until you press Save' }),
      editing ? null : el('div', { class: 'sub', text: 'A new line on the shelf' })));
    $.save = el('button', { type: 'button', class: 'primary', 'data-save': true, text: editing ? 'Save changes' : 'Add medicine', onclick: () => save(st) });
    root.appendChild(el('div', { class: 'topbar' },
      el('button', { type: 'button', class: 'ghost', 'data-back': true, text: '← Back', onclick: () => leave(st) }),
      $.save));
    $.error = el('div', { class: 'mf-error', role: 'alert', hidden: true });
    root.appendChild($.error);

    const shelfNow = shelf();
    // 1. What it is.
    $.name = el('input', { type: 'text', 'data-field': 'name', 'data-first': true, autocomplete: 'off', value: st.name,
      oninput: (e) => { st.name = e.target.value; } });
    $.suggest = el('div', { class: 'mf-suggest', 'data-own-arrows': true, hidden: true, role: 'listbox' });
    $.nameHint = el('small', { class: 'mf-hint', text: W.NAME_HINT });
    const companies = datalist(byUse(shelfNow.map((p) => obj(p).brand)));
    const categories = datalist(categoriesFor(shelfNow));
    $.brand = el('input', { type: 'text', 'data-field': 'brand', list: companies.id, autocomplete: 'off', value: st.brand,
      oninput: (e) => { st.brand = e.target.value; } });
    $.salt = el('input', { type: 'text', 'data-field': 'salt', value: st.salt,
      oninput: (e) => { st.salt = e.target.value; scheduleNote(st); } });
    $.form = el('select', { 'data-field': 'form', onchange: (e) => { st.form = e.target.value; formChanged(st); } },
      options(withOwn(FORMS, st.form), st.form));
    root.appendChild(el('section', { class: 'mf-block' }, el('h3', { text: 'What it is' }),
      el('div', { class: 'mf-grid' },
        el('div', { class: 'mf-field mf-wide mf-namebox' }, el('span', { class: 'mf-label', text: 'Medicine name' }),
          el('div', { class: 'mf-anchor' }, $.name, $.suggest), $.nameHint),
        field('Company', $.brand, 'Pick one you already stock, or type a new one.'), companies,
        field('Category', el('input', { type: 'text', 'data-field': 'category', list: categories.id, autocomplete: 'off', value: st.category,
          oninput: (e) => { st.category = e.target.value; } }), 'Pick one, or type a new one.'), categories,
        field('Composition / salt', $.salt, 'What a substitute is found by.', 'mf-wide'),
        field('Form', $.form),
        field('Item code', el('input', { type: 'text', 'data-field': 'sku', value: st.sku, oninput: (e) => { st.sku = e.target.value; } }),
          'Type this instead of the name while billing.'),
        field('Barcode', el('input', { type: 'text', 'data-field': 'barcode', value: st.barcode, oninput: (e) => { st.barcode = e.target.value; } }),
          'What the scanner reads.'))));

    // 2. How it is kept and sold.
    $.unit = el('select', { 'data-field': 'unit', onchange: (e) => { st.unit = e.target.value; unitChanged(st); } },
      options(withOwn(PACKS.map((k) => k.name), st.unit), st.unit));
    $.perPack = el('input', { type: 'number', min: '0', step: 'any', 'data-field': 'perPack', value: st.perPack,
      oninput: (e) => { st.perPack = e.target.value; packNote(st); stockLine(st); } });
    const looseList = datalist(LOOSE_UNITS);
    $.loose = el('input', { type: 'text', 'data-field': 'looseUnit', list: looseList.id, autocomplete: 'off', value: st.looseUnit,
      oninput: (e) => { st.looseUnit = e.target.value; st.looseChosen = true; packNote(st); stockLine(st); } });
    $.packNote = el('small', { class: 'mf-hint' });
    $.secondary = el('div', { class: 'mf-field mf-wide' }, el('span', { class: 'mf-label', text: 'Secondary unit — what you cut and sell' }),
      el('div', { class: 'mf-pair' }, $.perPack, $.loose), looseList, $.packNote);
    $.schedule = el('select', { 'data-field': 'schedule', onchange: (e) => { st.schedule = e.target.value; scheduleNote(st); } },
      options(SCHEDULES.map((s) => [s.code, s.label]), st.schedule));
    $.scheduleNote = el('small', { class: 'mf-hint' });
    root.appendChild(el('section', { class: 'mf-block' }, el('h3', { text: 'How it is kept and sold' }),
      el('div', { class: 'mf-grid' },
        field('Primary unit — what you buy and stock', $.unit),
        $.secondary,
        el('div', { class: 'mf-field mf-wide' }, el('span', { class: 'mf-label', text: 'Scheme — buy so many, give so many free' }),
          el('div', { class: 'mf-pair' },
            el('input', { type: 'number', min: '0', step: '1', 'data-field': 'schemeBuy', value: st.buy, oninput: (e) => { st.buy = e.target.value; } }),
            el('span', { text: '+' }),
            el('input', { type: 'number', min: '0', step: '1', 'data-field': 'schemeFree', value: st.schemeFree, oninput: (e) => { st.schemeFree = e.target.value; } })),
          el('small', { class: 'mf-hint', text: 'Any pair — 10 and 1 for 10 + 1, 10 and 2 for 10 + 2, 12 and 3, whatever the distributor gives. Billing fills the free box by itself once the quantity gets there, and again at every slab after that.' })),
        field('Scheme runs until', el('input', { ...Dates.DAY_BOX, 'data-field': 'schemeTill', value: st.till, oninput: (e) => { st.till = e.target.value; } }),
          'Leave it empty for a standing scheme.'),
        field('Rack / shelf', el('input', { type: 'text', 'data-field': 'rack', value: st.rack, oninput: (e) => { st.rack = e.target.value; } }),
          'Where it physically sits.'),
        field('Schedule', $.schedule, $.scheduleNote),
        field('Storage', el('select', { 'data-field': 'storage', onchange: (e) => { st.storage = e.target.value; } }, options(withOwn(STORAGES, st.storage), st.storage))),
        field('Reorder below', el('input', { type: 'number', min: '0', step: 'any', 'data-field': 'minStock', value: st.minStock,
          oninput: (e) => { st.minStock = e.target.value; } })))));

    // 3. Tax.
    const gstChoices = [['', '—'], ...GST_CHOICES.map((g) => [g, g + '%'])];
    if (st.gstExtra) gstChoices.push([st.gstExtra, st.gstExtra + '%']);
    $.gst = el('select', { 'data-field': 'gst', onchange: (e) => { st.gst = e.target.value; st.gstOwn = true; st.rows.forEach((r) => paintTrade(st, r)); } }, options(gstChoices, st.gst));
    $.hsnList = el('datalist', { id: 'mf-list-' + (++listSeq) });
    $.hsn = el('input', { type: 'text', 'data-field': 'hsn', list: $.hsnList.id, autocomplete: 'off', value: st.hsn,
      oninput: (e) => { st.hsn = e.target.value; hsnChoices(st); hsnChanged(st); }, onfocus: () => hsnChoices(st) });
    $.hsnNote = el('small', { class: 'mf-hint mf-note' });
    root.appendChild(el('section', { class: 'mf-block' }, el('h3', { text: 'Tax' }),
      el('div', { class: 'mf-grid' },
        field('GST %', $.gst),
        field('Rate is', el('select', { 'data-field': 'gstType', onchange: (e) => { st.gstType = e.target.value; } },
          options([['include', 'GST included in MRP'], ['exclude', 'GST charged extra'], ['na', 'No GST']], st.gstType))),
        el('div', { class: 'mf-field mf-wide' }, el('span', { class: 'mf-label', text: 'HSN' }), $.hsn, $.hsnList,
          el('small', { class: 'mf-hint', text: 'Medicines are 3004. Type a word — "bandage", "soap" — to find another.' }), $.hsnNote))));

    // 4. Batches.
    $.batches = el('div', { class: 'tablewrap' });
    $.stock = el('div', { class: 'mf-stock' });
    const tradeBlock = st.trading ? drawTrade(st) : null;
    const noComm = el('input', { type: 'checkbox', 'data-field': 'noCommission', onchange: (e) => { st.noCommission = e.target.checked; },
      onkeydown: (e) => { if (e.key === 'Enter' && !e.defaultPrevented) { e.preventDefault(); save(st); } } });
    noComm.checked = st.noCommission;
    root.appendChild(el('section', { class: 'mf-block' }, el('h3', { text: 'Batches' }),
      el('p', { class: 'mf-lead', text: 'MRP and cost belong to the batch — that is what the printed box says. Batch no. and expiry can stay empty for an item that has none.'
        + (st.trading ? ' A blank trade rate falls back to the rule in Settings.' : '') }),
      $.batches,
      el('button', { type: 'button', class: 'ghost mf-add', text: '+ Add batch', onclick: () => addRow(st) }),
      st.trading ? field('Standing trade rate', el('input', { type: 'number', min: '0', step: 'any', 'data-field': 'standing', value: st.standing,
        oninput: (e) => { st.standing = e.target.value; } }), 'Used for any batch with no rate of its own.') : null,
      $.stock,
      tradeBlock,
      el('label', { class: 'mf-check' }, noComm, el('span', { text: "No doctor's commission on this medicine" }),
        el('small', { class: 'mf-hint', text: 'Left out when a bill works out what its doctor earns.' }))));

    pane.replaceChildren(root);
    drawRows(st);
    unitChanged(st, true);
    scheduleNote(st);
    hsnChanged(st);
    wireSuggest(st, $.name, $.suggest);
    if (typeof Walk !== 'undefined') Walk.on(root, { onEnd: () => save(st) });
  }

  // ---- The batch table.
  const COLS = [
    ['batchNo', 'Batch no.', 'text'], ['exp', 'Expiry', 'text'], ['mfg', 'Mfg', 'text'], ['stock', 'Qty', 'number'],
    ['free', 'Free', 'number'], ['mrp', 'MRP', 'number'], ['sale', 'Sale rate', 'number'], ['cost', 'Purchase', 'number'],
  ];
  const TRADE_COLS = [['wholesale', 'PTR', 'ptr'], ['pts', 'PTS', 'pts'], ['disp', 'DISP', 'disp']];

  function drawRows(st) {
    const cols = COLS.concat(st.trading ? TRADE_COLS.map(([k, l]) => [k, l, 'number']) : []);
    const head = el('tr', null, cols.map(([, l]) => el('th', { text: l })), el('th'));
    const body = el('tbody');
    st.rows.forEach((r, i) => {
      r.boxes = {};
      r.offs = {};
      const cells = cols.map(([k, , type]) => {
        const shown = k === 'exp' ? expiryShow(r.exp) : k === 'mfg' ? expiryShow(r.mfg) : text(r[k]);
        const box = el('input', { type, 'data-col': k, value: shown, autocomplete: 'off',
          min: type === 'number' ? '0' : null, step: type === 'number' ? 'any' : null,
          placeholder: k === 'sale' ? '= MRP' : k === 'pts' ? '= PTR' : k === 'disp' ? '= retail' : k === 'exp' || k === 'mfg' ? 'MM/YY' : null });
        if ((k === 'exp' || k === 'mfg') && typeof Dates !== 'undefined') Dates.autoSlash(box);
        box.addEventListener('input', () => rowInput(st, r, k, box));
        r.boxes[k] = box;
        const level = TRADE_COLS.find((t) => t[0] === k);
        if (level) {
          r.offs[k] = el('small', { class: 'mf-off' });
          return el('td', null, box, r.offs[k]);
        }
        return el('td', null, box);
      });
      const remove = st.rows.length > 1
        ? el('button', { type: 'button', class: 'ghost mf-remove', title: 'Remove this batch', text: '✕', onclick: () => { st.rows.splice(i, 1); drawRows(st); } })
        : null;
      body.appendChild(el('tr', null, cells, el('td', null, remove)));
      paintTrade(st, r);
    });
    st.$.batches.replaceChildren(el('table', { class: 'grid mf-batches' }, el('thead', null, head), body));
    stockLine(st);
  }

  function rowInput(st, r, k, box) {
    r[k] = box.value;
    if (k === 'exp') r.expTyped = true;
    if (k === 'mfg') r.mfgTyped = true;
    if (st.trading) {
      if (k === 'mrp' || k === 'cost') fillRow(r, asProduct(st), st.gst);
      if (k === 'wholesale') { r.filled.ptr = false; fillRow(r, asProduct(st), st.gst, { skip: 'ptr' }); }
      if (k === 'pts' || k === 'disp') r.filled[k] = false;
      paintTrade(st, r);
    }
    if (k === 'mrp' && r === st.rows[0]) packNote(st);
    if (k === 'stock' || k === 'free') stockLine(st);
  }

  // The trade boxes as the row now holds them; the box being typed in is never rewritten.
  function paintTrade(st, r) {
    if (!st.trading || !r.boxes) return;
    const p = asProduct(st);
    const ex = tradeExclusive(p);
    for (const [k, , level] of TRADE_COLS) {
      const box = r.boxes[k];
      if (!box) continue;
      if (box !== document.activeElement && box.value !== text(r[k])) box.value = text(r[k]);
      box.classList.toggle('mf-filled', !!r.filled[level]);
      const off = offMrp(num(r[k]), num(r.mrp), ex, st.gst);
      r.offs[k].textContent = off ? `${qtyText(off.pct)}% · ₹${num(off.amt).toFixed(2)} off` : '';
    }
  }

  function refillAll(st, force = false) {
    if (!st.trading) return 0;
    let n = 0;
    for (const r of st.rows) { n += fillRow(r, asProduct(st), st.gst, { force }); paintTrade(st, r); }
    return n;
  }

  function addRow(st) {
    const last = st.rows[st.rows.length - 1] || emptyRow(st.product);
    const r = rowOf({}, {});
    r.orig = null;
    r.stock = ''; r.free = '';
    for (const k of ['mrp', 'sale', 'cost', 'wholesale', 'pts', 'disp']) r[k] = text(last[k]);
    r.filled = Object.assign({}, last.filled);
    st.rows.push(r);
    drawRows(st);
    const box = r.boxes.batchNo;
    if (box) box.focus();
  }

  function stockLine(st) {
    const n = st.rows.reduce((s, r) => s + num(r.stock) + Math.max(0, num(r.free)), 0);
    st.$.stock.textContent = `In stock: ${stockWords(asProduct(st), n)} — added up from the batches.`;
  }

  // ---- Pack size and loose unit.
  function unitChanged(st, opening) {
    const shows = breaks(st);
    st.$.secondary.hidden = !shows;
    if (!st.looseChosen && !opening) { st.looseUnit = looseGuess(st); st.$.loose.value = st.looseUnit; }
    packNote(st);
    stockLine(st);
  }
  function packNote(st) {
    const count = num(st.perPack);
    if (!(count > 1)) { st.$.packNote.textContent = `Leave this blank if a ${st.unit} is never cut.`; return; }
    const loose = trim(st.looseUnit) || 'Tab';
    const first = st.rows[0] || {};
    const rate = firstAbove0(first.mrp, obj(st.product).sellingPrice, obj(st.product).mrp);
    st.$.packNote.textContent = `1 ${st.unit} = ${qtyText(count)} ${loose}`
      + (rate > 0 ? ` · one ${loose} sells at about ${moneyText(rate / count)}` : '');
  }

  function formChanged(st) {
    if (!st.looseChosen) { st.looseUnit = looseGuess(st); st.$.loose.value = st.looseUnit; packNote(st); stockLine(st); }
    hsnFollowsForm(st, ['3004', '3401', '']);
  }
  function hsnFollowsForm(st, defaults) {
    if (!defaults.includes(trim(st.hsn))) return;
    st.hsn = defaultHsn(st.form);
    st.$.hsn.value = st.hsn;
    hsnChanged(st);
  }

  // ---- Schedule read off the salt.
  function scheduleNote(st) {
    const DS = typeof DrugSchedule !== 'undefined' ? DrugSchedule : null;
    const found = DS && typeof DS.of === 'function' ? DS.of(st.salt) : null;
    let lead = '';
    if (found) {
      const mol = typeof DS.pretty === 'function' ? DS.pretty(found.molecule) : text(found.molecule);
      const label = obj(DS.LABEL)[found.code] || found.code;
      const fillable = typeof DS.fillable === 'function' ? DS.fillable(found.code) : ['X', 'H1', 'G'].includes(found.code);
      if (!st.schedule) {
        if (fillable) {
          st.schedule = found.code;
          st.$.schedule.value = found.code;
          lead = `${mol} — ${label}. Change it if that is not right.`;
        } else {
          lead = `${mol} — usually ${label}. Left for you to set.`;
        }
      } else if (st.schedule === found.code) {
        lead = `${mol} — from the salt.`;
      } else {
        lead = `The salt reads ${mol}, usually ${found.code}. Yours says ${st.schedule}.`;
      }
    }
    st.$.scheduleNote.textContent = [lead, SCHEDULE_NOTES[st.schedule] || ''].filter(Boolean).join(' ');
  }

  // ---- HSN and GST.
  function hsnChoices(st) {
    const h = H();
    if (!h || typeof h.options !== 'function') return;
    const typed = trim(st.hsn);
    let list = [];
    try { list = h.options(typed || trim(st.name)) || []; } catch { list = []; }
    st.$.hsnList.replaceChildren(...list.slice(0, 12).map((o) => el('option', {
      value: text(o.value), label: shortGoods(o.label, 64) + (o.hint ? ' — ' + o.hint : ''),
    })));
  }
  function hsnChanged(st) {
    const h = H();
    if (!h) return;
    const row = typeof h.find === 'function' ? h.find(st.hsn) : null;
    const rate = typeof h.rateOf === 'function' ? text(h.rateOf(st.hsn)) : '';
    // The rate follows the whole code as it stands after each key, so 9025
    // typed a key at a time ends where 9025 pasted does; a code with no rate
    // (half typed, or not in the schedule) leaves the last one.
    const follows = GST_CHOICES.includes(rate) ? rate : '';
    if (!st.gstOwn && follows !== '' && st.gst !== follows) {
      st.gst = follows;
      st.$.gst.value = follows;
      st.rows.forEach((r) => paintTrade(st, r));
    }
    st.$.hsnNote.textContent = row
      ? shortGoods(row.desc, 78) + (rate !== '' ? ` · GST ${rate}%` : '')
      : W.NOT_HSN;
  }

  // ---- Trade formulas block (trading shops).
  function drawTrade(st) {
    const shop = shopFormula();
    const lines = LEVELS.map((l) => {
      const own = st.formulas[l];
      const bases = [['', `Shop's — ${formulaWords(shop[l])}`], ['mrpx', BASES.mrpx], ['mrp', BASES.mrp], ['cost', BASES.cost]];
      if (l !== 'ptr') bases.push(['ptr', BASES.ptr]);
      const pct = el('input', { type: 'number', min: '0', max: '99', step: '0.01', 'data-field': 'pct-' + l,
        value: own ? String(own.pct) : '', hidden: !own });
      const basis = el('select', { 'data-field': 'basis-' + l }, options(bases, own ? own.on : ''));
      basis.addEventListener('change', () => {
        if (basis.value) st.formulas[l] = { on: basis.value, pct: num(pct.value) };
        else delete st.formulas[l];
        pct.hidden = !basis.value;
        refillAll(st);
      });
      pct.addEventListener('input', () => {
        if (!st.formulas[l]) return;
        const v = num(pct.value);
        st.formulas[l].pct = v >= 0 && v < 100 ? Math.round(v * 100) / 100 : 0;
        refillAll(st);
      });
      return el('div', { class: 'mf-formula' }, el('span', { class: 'mf-label', text: l.toUpperCase() }), basis, pct, el('span', { text: '%' }));
    });
    const fill = el('button', { type: 'button', class: 'ghost', text: 'Fill rates from formula', onclick: () => {
      const first = st.rows[0];
      const got = first ? levelsFromFormula(asProduct(st), num(first.mrp), num(first.cost), st.gst) : {};
      const any = LEVELS.some((l) => num(got[l]) > 0);
      const n = refillAll(st, true);
      drawRows(st);
      const toast = typeof Billing !== 'undefined' ? Billing.toast : null;
      if (!toast) return;
      if (any) toast('Rates filled from the formula' + (n ? '' : ' — they already matched'));
      else toast('Nothing to work from — type the MRP (and the cost for a cost-plus formula) first', true);
    } });
    return el('div', { class: 'mf-formulas' }, lines, fill,
      el('small', { class: 'mf-hint', text: 'The formula only fills the boxes — a bill charges what is in them. A rate typed by hand stays.' }));
  }

  // ---- National-list suggestions under the name box.
  function wireSuggest(st, box, list) {
    if (!box || !list) { console.warn(W.NO_BOX); return; }
    let timer = 0, asked = 0, lit = -1, rows = [], closer = 0;
    const close = () => { list.hidden = true; list.replaceChildren(); rows = []; lit = -1; };
    const light = () => [...list.children].forEach((c, i) => c.classList.toggle('lit', i === lit));
    const take = (row) => { close(); pick(st, row); };
    box.addEventListener('input', () => {
      clearTimeout(timer);
      const q = box.value.trim();
      if (q.length < 3) { asked++; close(); return; }
      timer = setTimeout(async () => {
        const mine = ++asked;
        let got = [];
        try {
          if (typeof Master !== 'undefined' && typeof Master.search === 'function') got = await Master.search(q, 8);
        } catch { got = []; }
        if (mine !== asked || document.activeElement !== box) return;
        rows = (Array.isArray(got) ? got : []).slice(0, 8);
        // The first row lit, so Enter takes it as a click would.
        lit = rows.length ? 0 : -1;
        list.replaceChildren(...rows.map((r) => el('div', { class: 'mf-pick', role: 'option',
          onmousedown: (e) => { e.preventDefault(); take(r); } },
        el('b', { text: text(r.name) }),
        el('span', { text: text(r.mfr) }),
        el('span', { class: 'mf-salt', text: text(r.salt) }),
        el('span', { text: text(r.packLabel || r.unit) }),
        el('span', { class: 'mf-mrp', text: num(r.mrp) > 0 ? moneyText(r.mrp) : '' }))));
        list.hidden = !rows.length;
        light();
      }, 120);
    });
    box.addEventListener('keydown', (e) => {
      if (list.hidden || !rows.length || e.isComposing) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        lit = e.key === 'ArrowDown' ? Math.min(rows.length - 1, lit + 1) : Math.max(0, lit - 1);
        light();
      } else if (e.key === 'Enter' && lit >= 0) {
        e.preventDefault();
        take(rows[lit]);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    });
    box.addEventListener('blur', () => { clearTimeout(closer); closer = setTimeout(close, 120); });
    box.addEventListener('focus', () => clearTimeout(closer));
  }

  function asMedicine(row) {
    if (typeof Master !== 'undefined' && typeof Master.asMedicine === 'function') return Master.asMedicine(row);
    const r = obj(row);
    return { name: text(r.name), brand: text(r.mfr), salt: text(r.salt), form: text(r.form), unit: trim(r.unit) || 'Strip',
      unitsPerPack: num(r.perPack), mrp: num(r.mrp) };
  }

  function pick(st, row) {
    const m = asMedicine(row);
    const $ = st.$;
    st.name = text(m.name); $.name.value = st.name;
    if (!trim(st.brand) && trim(m.brand)) { st.brand = text(m.brand); $.brand.value = st.brand; }
    if (!trim(st.salt) && trim(m.salt)) { st.salt = text(m.salt); $.salt.value = st.salt; }
    const unit = PACKS.find((k) => k.name.toLowerCase() === trim(m.unit).toLowerCase());
    if (unit) { st.unit = unit.name; $.unit.value = unit.name; }
    const form = FORMS.find((f) => f.toLowerCase() === trim(m.form).toLowerCase());
    if (form) { st.form = form; $.form.value = form; }
    if (!trim(st.perPack) && num(m.unitsPerPack) > 0) { st.perPack = String(num(m.unitsPerPack)); $.perPack.value = st.perPack; }
    const first = st.rows[0];
    if (first && !(num(first.mrp) > 0) && num(m.mrp) > 0) {
      first.mrp = String(num(m.mrp));
      if (first.boxes && first.boxes.mrp) first.boxes.mrp.value = first.mrp;
      if (st.trading) { fillRow(first, asProduct(st), st.gst); paintTrade(st, first); }
    }
    unitChanged(st);
    scheduleNote(st);
    hsnFollowsForm(st, ['3004', '3401']);
    $.nameHint.textContent = `Filled in from the national list — ${trim(m.brand) || 'no company listed'}.`;
  }

  // ---- Saving.
  // The sentence sits over the box it refuses (a batch's over the batches), both
  // brought into view below the sticky bar, and the caret put in the box.
  function showError(st, words, at = null) {
    const err = st.$.error;
    err.textContent = words;
    err.hidden = !words;
    if (!words) return;
    const box = at && (at.row ? at.row.boxes && at.row.boxes[at.field] : st.$.save.closest('.mf').querySelector(`[data-field="${at.field}"]`));
    const batches = box && box.closest('.tablewrap');
    if (batches) batches.before(err); else st.$.save.parentNode.after(err);
    if (typeof err.scrollIntoView === 'function') err.scrollIntoView({ block: 'start' });
    if (box) {
      box.focus({ preventScroll: true });
      const r = box.getBoundingClientRect();
      if (r.bottom > innerHeight && typeof box.scrollIntoView === 'function') box.scrollIntoView({ block: 'nearest' });
    }
  }

  function formFields(st) {
    return {
      name: st.name, brand: st.brand, category: st.category, salt: st.salt, form: st.form, sku: st.sku, barcode: st.barcode,
      unit: st.unit, breaks: breaks(st), perPack: st.perPack, looseUnit: st.looseUnit, buy: st.buy, schemeFree: st.schemeFree,
      till: st.till, rack: st.rack, schedule: st.schedule, storage: st.storage, minStock: st.minStock, gst: st.gst,
      gstType: st.gstType, hsn: st.hsn, standing: st.standing, formulas: st.formulas, noCommission: st.noCommission,
      trading: st.trading, rows: st.rows,
    };
  }

  async function save(st) {
    if (st.saving || form !== st) return;
    const f = formFields(st);
    const refused = refusalAt(f);
    if (refused.words) {
      showError(st, refused.words, refused);
      return;
    }
    showError(st, '');
    const editing = !!idOf(st.product);
    st.saving = true;
    st.$.save.disabled = true;
    st.$.save.textContent = 'Saving…';
    try {
      let body;
      let answer;
      if (editing) {
        const id = idOf(st.product);
        let now;
        try {
          const got = await API.request('/products/' + encodeURIComponent(id));
          now = got && got.product ? got.product : got;
        } catch (e) {
          if (e && e.offline) throw new Error(W.OFFLINE_SAVE);
          throw e;
        }
        const carried = carry(f, st.product, now);
        body = carried.body;
        answer = await API.request('/products/' + encodeURIComponent(id), { method: 'PUT', body });
        if (carried.moved && typeof Billing !== 'undefined') Billing.toast(W.CARRIED);
      } else {
        body = record(st.product, f);
        answer = await API.request('/products', { method: 'POST', body });
      }
      st.saving = false;
      const saved = answer && answer.product ? answer.product : answer;
      if (typeof st.afterSaved === 'function') st.afterSaved(saved);
      leave(st);
    } catch (e) {
      st.saving = false;
      st.$.save.disabled = false;
      st.$.save.textContent = editing ? 'Save changes' : 'Add medicine';
      showError(st, (e && e.message) || 'Could not save');
    }
  }

  return {
    mount, open, needsRx, packOf, PACKS, FORMS, SCHEDULES, STORAGES,
    // The record rules, for the screens that write medicines and for tests.
    rowOf, rowsOf, batchOf, isKept, refusal, record, carry, fillRow, shortGoods, stockWords,
  };
})();
