// The one bill model under every way of billing: the counter's skins, Quick bill
// and the sales voucher all put lines on this, so a bill rung up any way totals
// and files identically. Bills live in tabs; screens read the front one through
// `Bill.state` and change it through these operations (or set a plain header
// field and call `Bill.changed`). Every amount goes through `Money`. This file
// holds tabs, pricing, GST and totals; bill-*.js add the lines and the saving.
const Bill = (() => {
  const NOTHING = 0.004;                       // an amount this small counts as nothing
  const TYPES = ['sale', 'mrp', 'ptr', 'pts', 'disp'];
  const LEVELS = ['ptr', 'pts', 'disp'];
  const RETAIL_TYPES = ['', 'sale', 'mrp'];
  const WORDS = Object.freeze({ sale: 'Retail', mrp: 'MRP', ptr: 'PTR', pts: 'PTS', disp: 'DISP', party: 'Party' });
  Object.freeze(TYPES);
  const DEAL_KINDS = ['mrp', 'discount', 'margin', 'ptr', 'pts', 'disp'];
  const DEAL_TYPE = { mrp: 'sale', ptr: 'ptr', pts: 'pts', disp: 'disp', discount: 'party', margin: 'party' };
  const FORMULA_ON = ['mrp', 'mrpx', 'cost', 'ptr'];
  const NUMERIC_FIELDS = ['price', 'costPrice', 'mrp', 'qty', 'disc', 'discPct', 'freeQty', 'unitsPerPack'];
  const GST_TYPES = ['include', 'exclude', 'na'];

  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const text = (v) => (v === null || v === undefined ? '' : String(v)).trim();
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const firstAbove0 = (...vals) => { for (const v of vals) { const n = num(v); if (n > 0) return n; } return 0; };
  const given = (v) => v !== undefined && v !== null && v !== '';
  // Quantities and worked-back prices are not paisa figures, but they round the same decimal-correct way.
  const roundAt = (n, places) => Money.roundAt(n, places);
  const box = (v) => Money.typed(v);
  // Past the most a box takes the figure is a slip, not a sale: refused, the line kept as it was.
  const QTY_REFUSED = `More than one line can take — at most ${Money.QTY_MOST.toLocaleString('en-IN')}. `
    + 'A barcode goes in the item box; type the quantity again.';
  const RATE_REFUSED = `A rate above ₹${Money.RATE_MOST.toLocaleString('en-IN')} is not taken — type the rate again.`;
  const tooMany = (...typed) => typed.some((v) => box(v) > Money.QTY_MOST);

  // ---- Neighbours. Settings, Dates and Money load first; the rest may not be there.
  const setting = (key, dflt) => {
    if (typeof Settings === 'undefined' || !Settings || typeof Settings.get !== 'function') return dflt;
    try { const v = Settings.get(key); return v === undefined || v === null ? dflt : v; } catch { return dflt; }
  };
  const isOn = (key, dflt) => {
    const v = setting(key, dflt);
    return !(v === false || v === 0 || v === '' || v === 'false' || v === '0' || v === 'off');
  };
  const readTaxPosition = () => {
    try {
      if (typeof Settings !== 'undefined' && Settings && typeof Settings.tax === 'function') {
        const t = Settings.tax();
        if (isObj(t)) return t;
      }
    } catch { /* unreadable: a regular shop */ }
    return { collects: true, claims: false };
  };
  const readShopState = () => {
    try {
      if (typeof Settings !== 'undefined' && Settings && typeof Settings.shop === 'function') {
        return text(Settings.shop().stateCode).slice(0, 2);
      }
    } catch { /* no state known */ }
    return text(setting('stateCode', '')).slice(0, 2);
  };
  // Both are worked out afresh from the settings and the signed-in account at
  // each call, and one keystroke asks many times: inside `once` each is read
  // once. A settings change drops what was read.
  let readings = null;
  function once(fn) {
    if (readings) return fn();
    readings = {};
    try { return fn(); } finally { readings = null; }
  }
  if (typeof Settings !== 'undefined' && Settings && typeof Settings.onChange === 'function') {
    Settings.onChange(() => { if (readings) readings = {}; });
  }
  // `read`, read once inside `once` and afresh outside it.
  const keptReading = (key, read) => () => {
    if (!readings) return read();
    if (!(key in readings)) readings[key] = read();
    return readings[key];
  };
  const taxPosition = keptReading('tax', readTaxPosition);
  const mayCollect = () => taxPosition().collects !== false;
  const shopState = keptReading('state', readShopState);
  const seriesLastChosen = () => {
    if (typeof Series === 'undefined' || !Series) return '';
    try {
      const v = typeof Series.lastChosen === 'function' ? Series.lastChosen() : Series.lastChosen;
      return text(v);
    } catch { return ''; }
  };

  // ---- Days, in local time (a bill's day is the shop's day, not UTC's).
  const pad2 = (n) => String(n).padStart(2, '0');
  const ymd = (d) => d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  const today = () => ymd(new Date());
  const localDay = (moment) => {
    if (!given(moment)) return '';
    const d = new Date(moment);
    return Number.isNaN(d.getTime()) ? '' : ymd(d);
  };
  const dayParts = (day) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(day));
    return m ? { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) } : null;
  };

  // ---- The bills, one per tab.
  const blank = () => ({
    lines: [], billDate: '',
    customerName: '', customerPhone: '',
    patientAge: '', patientSex: '', patientRegNo: '', patientAddress: '',
    doctor: '', doctor2: '', doctorAddress: '',
    mode: '', buyerGstin: '', buyerDl: '', buyerState: '', creditDays: '',
    rateRule: null, priceType: '', noGst: false, gstExtra: false,
    transporter: '', lrNo: '', vehicle: '', cases: '', ewayBill: '',
    payMethod: 'cash', discount: 0, discountIsPercent: false, received: '',
    split: { cash: '', upi: '', upiTyped: false }, into: { cash: '', upi: '', card: '' },
    held: [], heldMore: [], prevDue: '', payOld: false, charges: [],
    staffId: '', staffName: '', staffBefore: null, pointsUsed: 0, saving: false,
    billNo: '', billNoShown: '', series: '', editing: '', editingNo: '',
    was: null, wasDate: '', clientRef: '', pricedAs: 'retail', filed: null,
  });

  const tabs = [blank()];
  let active = 0;
  const front = () => tabs[active];
  const listeners = [];
  // The number preview belongs to saving; it plugs in here and is asked for the tab given.
  let preview = null;
  const askPreview = (tab) => { if (typeof preview === 'function') { try { preview(tab); } catch { /* silent: the server numbers it */ } } };

  function changed(reason) {
    for (const fn of listeners.slice()) {
      try { fn(reason === undefined ? '' : reason); } catch (e) { console.error(e); }
    }
  }
  function onChange(fn) { if (typeof fn === 'function') listeners.push(fn); }

  // ---- Batch and medicine readers: every spelling other clients file under.
  const extraOf = (p) => (p && isObj(p.extra) ? p.extra : {});
  const idOf = (p) => (p ? (given(p._id) ? p._id : given(p.id) ? p.id : '') : '');
  const batchesOf = (p) => (Array.isArray(extraOf(p).batches) ? extraOf(p).batches : []);
  const batchQty = (b) => (!b ? 0 : num(b.stock !== undefined && b.stock !== null ? b.stock : b.qty));
  const batchExp = (b) => {
    if (!b) return '';
    for (const k of ['expiryDate', 'exp', 'expiry']) if (given(b[k])) return String(b[k]);
    return '';
  };
  const batchNo = (b) => (!b ? '' : given(b.batchNo) ? String(b.batchNo) : given(b.batch) ? String(b.batch) : '');
  const batchMrp = (b, p) => firstAbove0(b && b.mrp, p && p.mrp);
  const batchSale = (b) => (!b ? 0 : firstAbove0(b.sale !== undefined && b.sale !== null ? b.sale : b.saleRate));
  const batchRate = (b, p) => firstAbove0(batchSale(b), p && p.sellingPrice, b && b.mrp, p && p.mrp);
  const ownCost = (b) => (!b ? 0 : num(b.cost !== undefined && b.cost !== null ? b.cost : b.purchaseRate));
  const batchCost = (b, p) => (ownCost(b) > 0 ? ownCost(b) : num(p && p.purchasePrice));
  const batchTrade = (b) => (!b ? 0 : firstAbove0(b.wholesale, b.wholesaleRate, b.ptr, b.tradeRate));
  const medTrade = (p) => firstAbove0(extraOf(p).wholesalePrice, extraOf(p).wholesaleRate, p && p.wholesalePrice);
  const perPack = (p) => {
    const e = extraOf(p);
    return num(given(e.unitsPerPack) ? e.unitsPerPack : p && p.unitsPerPack);
  };
  const stockOf = (p) => {
    const list = batchesOf(p);
    return list.length ? list.reduce((sum, b) => sum + batchQty(b), 0) : num(p && p.quantity);
  };
  const slabOf = (p) => Money.rate(p && p.gstRate);
  const packUnit = (p) => text(p && p.unit) || 'Pcs';
  const cutUnit = (p) => text(extraOf(p).looseUnit) || 'Tab';
  // A batch without a number is told apart by its expiry month.
  const sameBatch = (no, exp, b) => {
    const bn = batchNo(b);
    if (no || bn) return bn === no;
    return (Dates.expiry(batchExp(b)) || text(batchExp(b))) === (Dates.expiry(exp) || text(exp));
  };

  // ---- Price types and the party's deal.
  function modeOf(s) {
    const biz = setting('bizType', 'retail');
    if (biz === 'wholesale') return 'wholesale';
    if (biz === 'both') return s && s.mode === 'wholesale' ? 'wholesale' : 'retail';
    return 'retail';
  }
  const mode = () => modeOf(front());
  const isWholesale = () => mode() === 'wholesale';

  function rateRuleOf(r) {
    if (!isObj(r) || !DEAL_KINDS.includes(r.kind)) return null;
    const pct = num(r.pct);
    return { kind: r.kind, pct: pct > 0 && pct < 100 ? pct : 0 };
  }
  function rateRuleWords(r) {
    const d = rateRuleOf(r);
    if (!d) return '';
    if (d.kind === 'mrp') return 'MRP';
    if (LEVELS.includes(d.kind)) return WORDS[d.kind];
    if (d.kind === 'discount') return d.pct > 0 ? 'MRP less ' + Money.qty(d.pct) + '%' : 'MRP';
    return 'cost plus ' + Money.qty(d.pct) + '%';
  }
  const deal = () => rateRuleOf(front().rateRule);
  const typeAllowed = (t) => TYPES.includes(t) || (t === 'party' && !!deal());

  function billType() {
    const s = front();
    if (text(s.priceType)) return s.priceType;
    const d = deal();
    if (d) return DEAL_TYPE[d.kind];
    return isWholesale() ? 'ptr' : 'sale';
  }

  const tradeExclusive = (p) => isOn('tradeExGst', true) && isOn('gstEnabled', true) && slabOf(p) > 0;
  const gFor = (p, ex) => (ex ? 1 + slabOf(p) / 100 : 1);
  const dealBeforeGst = (p) => { const d = deal(); return !!d && d.kind === 'margin' && tradeExclusive(p); };

  function tradeRate(b, p, retail, ex = false) {
    const own = batchTrade(b) || medTrade(p);
    if (own > 0) return own;                        // a typed trade rate is already before GST
    const g = gFor(p, ex);
    const base = num(retail);
    const rule = setting('wholesaleRule', 'mrp');
    if (rule === 'discount') {
      const off = num(setting('wholesaleOff', 20));
      return off > 0 && off < 100 ? base * (1 - off / 100) / g : base / g;
    }
    if (rule === 'margin') {
      const cost = batchCost(b, p);
      return cost > 0 ? cost * (1 + num(setting('wholesaleUp', 10)) / 100) : base / g;
    }
    return base / g;
  }

  function levelRate(b, p, t, retail) {
    const base = retail === undefined ? batchRate(b, p) : num(retail);
    const ex = LEVELS.includes(t) && tradeExclusive(p);
    if (t === 'mrp') return batchMrp(b, p) > 0 ? batchMrp(b, p) : base;
    if (t === 'ptr') return tradeRate(b, p, base, ex);
    if (t === 'pts') return firstAbove0(b && b.pts) || tradeRate(b, p, base, ex);
    if (t === 'disp') return firstAbove0(b && b.disp) || base / gFor(p, ex);
    return base;
  }

  function partyRate(b, p, retail) {
    const d = deal();
    if (!d) return null;
    const base = retail === undefined ? batchRate(b, p) : num(retail);
    if (d.kind === 'discount') return d.pct > 0 ? base * (1 - d.pct / 100) : base;
    if (d.kind === 'margin') {
      const cost = batchCost(b, p);
      return cost > 0 ? cost * (1 + d.pct / 100) : base / gFor(p, dealBeforeGst(p));
    }
    return levelRate(b, p, DEAL_TYPE[d.kind], base);
  }

  // Selling above the printed MRP is against the law, whatever the price type:
  // what the buyer pays, GST on top included, is held to the batch's MRP.
  function rateFor(b, p, type) {
    const t = text(type) || billType();
    const line = { price: rateAsked(b, p, t), mrp: batchMrp(b, p), gstRate: p && p.gstRate, gstType: gstTypeFor(p, t), rateType: t };
    capAtMrp(line);
    return line.price;
  }
  // What a line pays over its price when held to its MRP: the GST when the line
  // is filed with it on top (1 + slab / 100), else 1. A bill made "GST extra" is
  // the chemist's own choice: its lines are flagged over the MRP, not brought under.
  function gstOverPrice(line) {
    const s = front();
    const slab = Money.rate(line.gstRate);
    if (s.gstExtra || !(slab > 0)) return 1;
    return effTypeIn(s, Object.assign({}, line, { price: num(line.mrp) })) === 'exclude' ? 1 + slab / 100 : 1;
  }
  const overMrpWords = (name, asked, mrp, batch) => `${text(name)}: ${Money.money(asked)} is above the MRP `
    + `${batch ? `of batch ${batch} ` : ''}(${Money.money(mrp)}) — billed at ${Money.money(mrp)}.`;
  // A line's price comes down to what its MRP allows the same way; answers the words, or ''.
  function capAtMrp(line) {
    const printed = num(line.mrp);
    const g = gstOverPrice(line);
    const asked = num(line.price);
    if (Money.withinMrp(asked * g, printed)) return '';
    line.price = g > 1 ? Money.applyRound(printed / g, 'down', 0.01) : printed;
    return overMrpWords(line.productName, asked * g, printed, line.batchNumber);
  }

  function rateAsked(b, p, type) {
    const t = text(type) || billType();
    const retail = batchRate(b, p);
    if (t === 'party') {
      const pr = partyRate(b, p, retail);
      if (pr !== null && pr > 0) return pr;
      return levelRate(b, p, isWholesale() ? 'ptr' : 'sale', retail);
    }
    return levelRate(b, p, t, retail);
  }

  function gstTypeFor(p, t) {
    if (LEVELS.includes(t) && tradeExclusive(p)) return 'exclude';
    if (t === 'party' && dealBeforeGst(p)) return 'exclude';
    if (p && GST_TYPES.includes(p.gstType)) return p.gstType;
    if (p && given(p.gstRate)) return isOn('priceIncludesTax', true) ? 'include' : 'exclude';
    return 'na';
  }

  const cutBy = (line) => (line.loose && num(line.unitsPerPack) > 1 ? num(line.unitsPerPack) : 1);
  const reworkPct = (line) => {
    if (num(line.discPct)) line.disc = r2(num(line.qty) * num(line.price) * num(line.discPct) / 100);
  };

  // Re-prices every line no hand has priced; answers how many moved.
  function reprice() {
    const s = front();
    let moved = 0;
    for (const line of s.lines) {
      if (line.priceSet || !line._product) continue;
      const p = line._product;
      const t = line.typeSet ? line.rateType : billType();
      const per = rateFor(line._batch, p, t) / cutBy(line);
      const gst = line.gstSet ? line.gstType : gstTypeFor(p, t);
      line.rateType = t;
      if (!(per > 0) || (Math.abs(per - num(line.price)) <= 0.005 && line.gstType === gst)) continue;
      line.price = r2(per);
      line.gstType = gst;
      capAtMrp(line);                               // a GST set by hand, a cut unit rounded up
      reworkPct(line);
      moved++;
    }
    s.pricedAs = mode();
    return moved;
  }

  function setMode(m) {
    const target = m === 'wholesale' ? 'wholesale' : 'retail';
    const s = front();
    if (s.mode === target) return 0;
    s.mode = target;
    const n = reprice();
    changed('mode');
    return n;
  }
  function syncMode() {
    if (front().pricedAs === mode()) return 0;
    const n = reprice();
    if (n) changed('mode');
    return n;
  }
  function setPriceType(t) {
    const s = front();
    s.priceType = typeAllowed(t) ? t : '';
    const count = reprice();
    changed('price');
    return { count, type: billType() };
  }
  function setRateRule(r) {
    const s = front();
    s.rateRule = rateRuleOf(r);
    s.priceType = '';                               // the card decides from here
    return reprice();
  }
  function setLineType(line, t) {
    if (!line || !typeAllowed(t)) return false;
    line.rateType = t;
    line.typeSet = true;
    const p = line._product;
    if (!p) { changed('line'); return false; }
    line.priceSet = false;
    const per = rateFor(line._batch, p, t) / cutBy(line);
    if (per > 0) line.price = r2(per);
    if (!line.gstSet) line.gstType = gstTypeFor(p, t);
    capAtMrp(line);
    reworkPct(line);
    changed('line');
    return true;
  }

  function shelfRate(b, p) {
    const mine = batchSale(b) || firstAbove0(p && p.sellingPrice);
    const printed = batchMrp(b, p);
    const retail = mine > 0 ? mine : printed;
    return { rate: isWholesale() ? tradeRate(b, p, retail) : retail, own: mine > 0 };
  }
  function unitCost(p, b) {
    const c = (b ? ownCost(b) : 0) || firstAbove0(p && p.purchasePrice);
    return c > 0 ? c : null;
  }
  function underCost(p, b) {
    const cost = unitCost(p, b);
    if (cost === null) return false;
    const rate = rateFor(b || _in.firstBatch(p), p);
    return rate > 0 && rate < cost;
  }
  function belowCost(line) {
    if (!line || !isOn('wholesaleWarnCost', true)) return false;
    const cost = num(line.costPrice), price = num(line.price);
    return cost > 0 && price > 0 && price < cost;
  }
  function overMrp(b, p) {
    const own = batchSale(b) || firstAbove0(p && p.sellingPrice);
    const printed = batchMrp(b, p);
    return own > 0 && printed > 0 && own > printed + 0.005;
  }
  function lineOverMrp(line) {
    if (!line) return false;
    const price = num(line.price);
    const charged = effType(line) === 'exclude' ? price * (1 + Money.rate(line.gstRate) / 100) : price;
    return num(line.mrp) > 0 && charged > num(line.mrp) + 0.005;
  }
  function marginPct(p) {
    const b = _in.firstBatch(p);
    const cost = batchCost(b, p);
    const t = billType();
    const retail = batchRate(b, p);
    const price = b ? rateFor(b, p, t)
      : isWholesale() ? tradeRate(null, p, retail, tradeExclusive(p)) : retail;
    if (!(cost > 0) || !(price > 0)) return null;
    const sale = taxPosition().claims ? Money.taxableOfLine(price, gstTypeFor(p, t), slabOf(p)) : price;
    return sale > 0 ? (sale - cost) / sale * 100 : null;
  }

  // ---- Formulas that fill a batch's trade boxes (they never price a bill).
  function formulaOf(f) {
    if (!isObj(f) || !FORMULA_ON.includes(f.on)) return null;
    const pct = num(f.pct);
    return { on: f.on, pct: pct >= 0 && pct < 100 ? pct : 0 };
  }
  function computeLevel(formula, mrp, cost, gstRate, ptr) {
    const f = formulaOf(formula);
    if (!f) return 0;
    const k = 1 - f.pct / 100;
    let v = 0;
    if (f.on === 'mrp') v = num(mrp) * k;
    else if (f.on === 'mrpx') v = num(mrp) / (1 + Money.rate(gstRate) / 100) * k;
    else if (f.on === 'cost') v = num(cost) * (1 + f.pct / 100);
    else v = num(ptr) * k;
    return v > 0 ? r2(v) : 0;
  }
  function shopFormula() {
    let ptr;
    if (setting('ptrOn', 'auto') === 'auto') {
      const rule = setting('wholesaleRule', 'mrp');
      const off = num(setting('wholesaleOff', 20));
      if (rule === 'discount' && off > 0) ptr = { on: 'mrpx', pct: off };
      else if (rule === 'margin') ptr = { on: 'cost', pct: num(setting('wholesaleUp', 10)) };
      else ptr = { on: 'mrpx', pct: 20 };
    } else {
      ptr = { on: setting('ptrOn', ''), pct: setting('ptrPct', 20) };
    }
    return {
      ptr: formulaOf(ptr),
      pts: formulaOf({ on: setting('ptsOn', 'ptr'), pct: setting('ptsPct', 10) }),
      disp: formulaOf({ on: setting('dispOn', ''), pct: setting('dispPct', 0) }),
    };
  }
  function formulaFor(p, level) {
    const own = isObj(extraOf(p).rateFormula) ? formulaOf(extraOf(p).rateFormula[level]) : null;
    return own || shopFormula()[level] || null;
  }
  function levelsFromFormula(p, mrp, cost, gstRate) {
    const slab = given(gstRate) ? gstRate : p && p.gstRate;
    const ptr = computeLevel(formulaFor(p, 'ptr'), mrp, cost, slab, 0);
    return {
      ptr,
      pts: computeLevel(formulaFor(p, 'pts'), mrp, cost, slab, ptr),
      disp: computeLevel(formulaFor(p, 'disp'), mrp, cost, slab, ptr),
    };
  }
  function offMrp(rate, mrp, ex, gstRate) {
    const r = num(rate), m = num(mrp);
    if (!(r > 0) || !(m > 0)) return null;
    const incl = ex ? r * (1 + Money.rate(gstRate) / 100) : r;
    return { pct: r2((1 - incl / m) * 100), amt: r2(m - incl), incl };
  }

  // ---- GST on the bill.
  const billWithoutGst = (s) => !!s.noGst || !mayCollect();

  // Read once for many lines: the shop's tax position is worked out from its settings each time.
  const gstOffIn = (s) => !isOn('gstEnabled', true) || billWithoutGst(s);
  function effTypeIn(s, line, off = gstOffIn(s)) {
    if (off) return 'na';
    const t = line.gstType || 'na';
    const slab = Money.rate(line.gstRate);
    if (s.gstExtra && slab > 0) return 'exclude';
    if (line.gstSet) return t;
    if (t !== 'exclude' || !RETAIL_TYPES.includes(line.rateType || '')) return t;
    const mrp = num(line.mrp);
    return mrp > 0 && num(line.price) * (1 + slab / 100) > mrp + 0.005 ? 'include' : 'exclude';
  }
  const effType = (line) => (line ? effTypeIn(front(), line) : 'na');
  function effTypes(lines) {
    const s = front();
    const off = gstOffIn(s);
    return lines.map((l) => (l ? effTypeIn(s, l, off) : 'na'));
  }

  const wordOf = (s) => (s.noGst ? 'none' : s.gstExtra ? 'extra' : '');
  const gstMode = () => (billWithoutGst(front()) ? 'none' : wordOf(front()));

  function setGstMode(m) {
    const s = front();
    const want = !mayCollect() ? 'none' : (m === 'none' || m === 'extra' ? m : '');
    if (want === wordOf(s)) return want;
    const leavingNone = s.noGst && want !== 'none';
    s.noGst = want === 'none';
    s.gstExtra = want === 'extra';
    if (leavingNone) {
      // A line of a bill filed without GST came back with no rate: its medicine's slab returns.
      for (const line of s.lines) {
        const p = line._product;
        if (!p || Money.rate(line.gstRate) > 0 || !(slabOf(p) > 0)) continue;
        line.gstRate = p.gstRate;
        line.gstType = gstTypeFor(p, line.rateType || billType());
      }
    }
    changed('gst');
    return want;
  }
  function setNoGst(on) {
    setGstMode(on ? 'none' : '');
    return gstMode() === 'none';
  }
  function setLineGst(line, slab, type) {
    if (!line) return false;
    if (slab !== undefined) {
      const t = text(slab);
      if (!t) line.gstRate = '';
      else line.gstRate = String(Money.rate(t)) + '%';
      if (!(Money.rate(line.gstRate) > 0) && line.gstType === 'exclude') line.gstType = 'include';
    }
    if (GST_TYPES.includes(type)) line.gstType = type;
    if (line.gstRate === '') line.gstType = 'na';
    else if (line.gstType === 'na' && given(line.gstRate)) line.gstType = 'include';
    line.gstSet = true;
    changed('line');
    return true;
  }

  // The Rate box reads before GST; the line keeps its price as billed.
  function rateShown(line, v) {
    if (!line) return 0;
    const p = num(v === undefined ? line.price : v);
    const r = Money.rate(line.gstRate);
    if (r > 0 && effType(Object.assign({}, line, { price: p })) === 'include') return p / (1 + r / 100);
    return p;
  }
  function rateText(line) {
    if (!line) return '';
    if (Money.rate(line.gstRate) > 0 && effType(line) === 'include') return String(r2(rateShown(line)));
    return String(line.price);
  }
  // Answers { error } for a rate refused, { notice } for one brought down to the MRP.
  function setRateShown(line, typed, shown) {
    if (!line) return {};
    if (text(typed) === '') return {};              // an emptied box keeps the price; only a typed 0 bills free
    const x = box(typed);
    if (x > Money.RATE_MOST) return { error: RATE_REFUSED };
    if (shown !== undefined && x === box(shown)) {
      line.priceSet = true;                         // Enter walked past: the price stays exactly
      changed('line');
      return {};
    }
    const withGst = roundAt(x * (1 + Money.rate(line.gstRate) / 100), 6);
    const tries = effType(line) === 'include' ? [withGst, x] : [x, withGst];
    const fits = tries.find((c) => Math.abs(rateShown(line, c) - x) <= 0.0001);
    line.price = fits === undefined ? tries[0] : fits;
    line.priceSet = true;
    const notice = capAtMrp(line);
    changed('line');
    return notice ? { notice } : {};
  }

  // ---- The bill's money: one call for every screen and the filing.
  // The buyer's state decides only when the bill files it (a wholesale bill
  // with the buyer's GSTIN); a state left over on a retail bill does not.
  function interStateOf(s) {
    const mine = shopState();
    const gstin = text(s.buyerGstin);
    const filed = modeOf(s) === 'wholesale' && gstin !== '';
    const theirs = filed ? (text(s.buyerState).slice(0, 2) || gstin.slice(0, 2)) : '';
    if (mine.length === 2 && theirs.length === 2) return mine !== theirs;
    return isOn('interState', false);
  }
  const placeOfSupplyOf = (s) => text(s.buyerState).slice(0, 2) || text(s.buyerGstin).toUpperCase().slice(0, 2);
  function totalsOf(s) {
    const off = gstOffIn(s);
    const lines = s.lines.map((l) => ({
      qty: l.back ? -num(l.qty) : num(l.qty),
      price: num(l.price), disc: num(l.disc),
      gstType: effTypeIn(s, l, off), gstRate: l.gstRate,
    }));
    const value = num(setting('loyaltyValue', 1)) || 1;
    return Money.totals(lines, {
      discount: num(s.discount),
      discountIsPercent: !!s.discountIsPercent,
      extraOff: num(s.pointsUsed) * value,
      roundOff: isOn('roundOff', true),
      roundMode: setting('roundMode', 'nearest'),
      roundTo: setting('roundTo', 1),
      interState: interStateOf(s),
      charges: s.charges,
    });
  }
  const totals = () => totalsOf(front());

  function dueDate() {
    const s = front();
    const days = text(s.creditDays) !== '' ? num(s.creditDays) : num(setting('creditDays', 30));
    if (!(days > 0)) return '';
    const d = dayParts(s.billDate) || dayParts(today());
    return ymd(new Date(d.y, d.m - 1, d.d + Math.floor(days)));
  }

  // ---- Schedules.
  // Stored in any case ("h1"); compared in capitals everywhere.
  const scheduleOf = (p) => text(extraOf(p).schedule).toUpperCase();
  const needsRx = (p) => ['H', 'H1', 'X'].includes(scheduleOf(p));
  const rxLines = () => front().lines.filter((l) => l._product && needsRx(l._product));
  const h1Lines = () => front().lines.filter((l) => ['H1', 'X'].includes(scheduleOf(l._product)));

  // ---- Charges.
  function chargeList() {
    const v = setting('billCharges', '');
    const out = [];
    if (Array.isArray(v)) {
      for (const e of v) {
        const name = text(e && e.name).slice(0, 40);
        if (name) out.push({ name, amount: Math.max(0, num(e.amount)) });
      }
      return out;
    }
    for (const raw of String(v).split(/[,;\r\n]+/)) {
      const part = raw.trim();
      if (!part) continue;
      const m = /^(.*?)(\d+(?:\.\d+)?)$/.exec(part);
      const name = (m ? m[1] : part).replace(/[\s:=₹-]+$/, '').slice(0, 40);
      if (name) out.push({ name, amount: m ? num(m[2]) : 0 });
    }
    return out;
  }
  const usualCharges = () => (isOn('chargesOn', false)
    ? chargeList().map((c) => ({ name: c.name, amount: '', usual: c.amount })) : []);
  const typedAmount = (a) => String(a).replace(/,/g, '').trim();

  function addCharge(name, amount) {
    const n = text(name).slice(0, 40);
    if (!n) return null;
    const s = front();
    const had = s.charges.find((c) => text(c.name).toLowerCase() === n.toLowerCase());
    if (had) {
      if (amount !== undefined && amount !== null) had.amount = typedAmount(amount);
      changed('charges');
      return had;
    }
    const row = { name: n, amount: amount === undefined || amount === null ? '' : typedAmount(amount), usual: 0 };
    s.charges.push(row);
    changed('charges');
    return row;
  }
  function setCharge(i, amount) {
    const row = front().charges[i];
    if (!row) return;
    row.amount = amount === undefined || amount === null ? '' : typedAmount(amount);
    changed('charges');
  }
  function renameCharge(i, name) {
    const row = front().charges[i];
    const n = text(name).slice(0, 40);
    if (!row || !n) return;
    row.name = n;
    changed('charges');
  }
  function dropCharge(i) {
    const s = front();
    if (!s.charges[i]) return;
    s.charges.splice(i, 1);
    changed('charges');
  }
  function keepUsual(name, amount, on = true) {
    const n = text(name).slice(0, 40);
    const list = chargeList().filter((c) => c.name.toLowerCase() !== n.toLowerCase());
    if (on && n) list.push({ name: n, amount: Math.max(0, num(amount)) });
    const words = list.map((c) => c.name + ' ' + String(r2(c.amount))).join(', ');
    if (typeof Settings !== 'undefined' && Settings && typeof Settings.set === 'function') Settings.set('billCharges', words);
    return words;
  }

  // ---- Tabs.
  const anySaving = () => tabs.some((t) => t.saving);
  const goodIndex = (i) => Number.isInteger(i) && i >= 0 && i < tabs.length;

  function clearTab(s) {
    // A correction showed the bill's own salesman; the box goes back to who was at the counter.
    const box = s.editing && isObj(s.staffBefore) ? s.staffBefore : s;
    const kept = { staffId: box.staffId, staffName: box.staffName, discountIsPercent: s.discountIsPercent, saving: s.saving };
    for (const k of Object.keys(s)) delete s[k];
    Object.assign(s, blank(), kept);
    s.series = seriesLastChosen();
    s.noGst = !mayCollect();
    s.charges = usualCharges();
    s.payMethod = isOn('cashDefault', true) ? 'cash' : '';
  }
  function clear() {
    const s = front();
    clearTab(s);
    s.pricedAs = mode();
    changed('clear');
  }
  // After a sign-out: no bill of the last shop, not even who was at the counter.
  function forget() {
    tabs.length = 0;
    tabs.push(blank());
    active = 0;
    clear();
  }
  function openTab() {
    if (anySaving()) return null;
    tabs.push(blank());
    active = tabs.length - 1;
    clear();
    askPreview(front());
    changed('tabs');
    return front();
  }
  function switchTab(i) {
    if (anySaving() || !goodIndex(i)) return null;
    active = i;
    const s = front();
    if (!s.editing && text(s.billNo) && s.billNo === s.billNoShown) {
      s.billNo = '';                                // another bill may have taken that number
      s.billNoShown = '';
      askPreview(s);
    }
    changed('tabs');
    return s;
  }
  function closeTab(i) {
    if (anySaving() || !goodIndex(i)) return null;
    if (tabs.length === 1) {
      clear();
      askPreview(front());
    } else {
      tabs.splice(i, 1);
      if (active >= i) active = Math.max(0, active - 1);
      active = Math.min(active, tabs.length - 1);
    }
    changed('tabs');
    return front();
  }
  const activeTab = () => active;
  function tabList() {
    return tabs.map((s, i) => {
      let total = 0;
      if (s.lines.length) { try { total = r2(totalsOf(s).grandTotal); } catch { total = 0; } }
      return {
        i, on: i === active,
        who: text(s.customerName) || text(s.customerPhone),
        lines: s.lines.length, total,
        editing: s.editing ? (text(s.editingNo) || 'a saved bill') : '',
      };
    });
  }
  const hasWork = (s = front()) => !!s && (s.lines.length > 0 || !!s.editing);
  // What a switch or a sign-out would leave behind: every tab with lines, the held ones too.
  function unsaved() {
    const withLines = tabs.filter((t) => t.lines.length > 0);
    return { bills: withLines.length, lines: withLines.reduce((n, t) => n + t.lines.length, 0), saving: tabs.filter((t) => t.saving).length };
  }
  const tabEditing = (id) => (given(id) ? tabs.findIndex((t) => t.editing && String(t.editing) === String(id)) : -1);
  // Internal: what the part scripts of Bill share with this one; not for callers.
  const _in = {
    NOTHING, NUMERIC_FIELDS, QTY_REFUSED, askPreview, batchCost, batchExp, batchMrp, batchNo,
    batchQty, batchRate, batchesOf, billType, billWithoutGst, box, capAtMrp, changed, clearTab,
    cutUnit, dayParts, dueDate, effTypeIn, extraOf, front, given, gstTypeFor, idOf, interStateOf,
    isObj, isOn, isWholesale, localDay, mayCollect, mode, num, packUnit, perPack,
    placeOfSupplyOf, r2, rateAsked, rateFor, reworkPct, roundAt, sameBatch, scheduleOf, setting,
    shopState, stockOf, tabs, text, today, tooMany, totals, totalsOf, ymd,
    get preview() { return preview; }, set preview(v) { preview = v; },
  };

  return {
    _in,
    get state() { return front(); },
    effTypes, once, onChange, changed, clear, forget, openTab, switchTab, closeTab, activeTab, tabList, hasWork, tabEditing,
    unsaved, interState: () => interStateOf(front()), placeOfSupply: () => placeOfSupplyOf(front()), dueDate,
    needsRx, rxLines, h1Lines, chargeList, usualCharges, addCharge, setCharge, renameCharge, dropCharge, keepUsual,
    // pricing
    TYPES, typeWords: WORDS, mode, isWholesale, setMode, syncMode, billType, setPriceType,
    setRateRule, setLineType, rateRuleOf, rateRuleWords, rateFor, levelRate, tradeRate, partyRate, tradeExclusive,
    gstTypeFor, shelfRate, unitCost, underCost, belowCost, overMrp, lineOverMrp, marginPct,
    formulaOf, computeLevel, shopFormula, formulaFor, levelsFromFormula, offMrp,
    batchTrade, medTrade,
    // batches and lines
    batchesOf, batchQty, batchExp, batchNo, batchMrp, batchRate, batchCost, perPack, stockOf,
    // GST and totals
    effType, gstMode, setGstMode, setNoGst, setLineGst, rateShown, rateText, setRateShown, totals,
    // saving
    editing: () => front().editing,
  };
})();
