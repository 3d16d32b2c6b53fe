// The one bill model under every way of billing: the counter's skins, Quick bill
// and the sales voucher all put lines on this, so a bill rung up any way totals
// and files identically. Bills live in tabs; screens read the front one through
// `Bill.state` and change it through these operations (or set a plain header
// field and call `Bill.changed`). Every amount goes through `Money`.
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
  const taxPosition = () => {
    try {
      if (typeof Settings !== 'undefined' && Settings && typeof Settings.tax === 'function') {
        const t = Settings.tax();
        if (isObj(t)) return t;
      }
    } catch { /* unreadable: a regular shop */ }
    return { collects: true, claims: false };
  };
  const mayCollect = () => taxPosition().collects !== false;
  const shopState = () => {
    try {
      if (typeof Settings !== 'undefined' && Settings && typeof Settings.shop === 'function') {
        return text(Settings.shop().stateCode).slice(0, 2);
      }
    } catch { /* no state known */ }
    return text(setting('stateCode', '')).slice(0, 2);
  };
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
    held: [], prevDue: '', payOld: false, charges: [],
    staffId: '', staffName: '', pointsUsed: 0, saving: false,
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
  // a rate past the batch's MRP is brought down to it.
  function rateFor(b, p, type) {
    const rate = rateAsked(b, p, type);
    const printed = batchMrp(b, p);
    return printed > 0 && rate > printed ? printed : rate;
  }
  const overMrpWords = (name, asked, mrp, batch) => `${text(name)}: ${Money.money(asked)} is above the MRP `
    + `${batch ? `of batch ${batch} ` : ''}(${Money.money(mrp)}) — billed at ${Money.money(mrp)}.`;
  // A rate put on a line by hand comes down to the line's MRP the same way; answers the words, or ''.
  function capAtMrp(line) {
    const printed = num(line.mrp);
    const asked = num(line.price);
    if (!(printed > 0) || asked <= printed + 0.005) return '';
    line.price = printed;
    return overMrpWords(line.productName, asked, printed, line.batchNumber);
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
    const rate = rateFor(b || firstBatch(p), p);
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
    const b = firstBatch(p);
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

  function effTypeIn(s, line) {
    if (!isOn('gstEnabled', true) || billWithoutGst(s)) return 'na';
    const t = line.gstType || 'na';
    const slab = Money.rate(line.gstRate);
    if (s.gstExtra && slab > 0) return 'exclude';
    if (line.gstSet) return t;
    if (t !== 'exclude' || !RETAIL_TYPES.includes(line.rateType || '')) return t;
    const mrp = num(line.mrp);
    return mrp > 0 && num(line.price) * (1 + slab / 100) > mrp + 0.005 ? 'include' : 'exclude';
  }
  const effType = (line) => (line ? effTypeIn(front(), line) : 'na');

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
    const lines = s.lines.map((l) => ({
      qty: l.back ? -num(l.qty) : num(l.qty),
      price: num(l.price), disc: num(l.disc),
      gstType: effTypeIn(s, l), gstRate: l.gstRate,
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
    const kept = { staffId: s.staffId, staffName: s.staffName, discountIsPercent: s.discountIsPercent, saving: s.saving };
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
  const tabEditing = (id) => (given(id) ? tabs.findIndex((t) => t.editing && String(t.editing) === String(id)) : -1);

  // ---- Batches and lines.
  const monthsLeft = (exp) => Dates.monthsLeft(exp);
  function isExpired(b) {
    const m = monthsLeft(batchExp(b));
    return m !== null && m < 0;
  }
  function expiringSoon(b) {
    const m = monthsLeft(batchExp(b));
    return m !== null && m >= 0 && m <= num(setting('expiryMonths', 3));
  }
  function sellableBatches(p) {
    const block = isOn('blockExpired', true);
    return batchesOf(p).filter((b) => batchQty(b) > 0 && !(block && isExpired(b)));
  }
  function firstBatch(p) {
    const order = sellableBatches(p).map((b, i) => ({ b, i, key: Dates.expiry(batchExp(b)) }));
    order.sort((x, y) => {
      if (x.key && y.key && x.key !== y.key) return x.key < y.key ? -1 : 1;
      if (!!x.key !== !!y.key) return x.key ? -1 : 1;   // undated goes after every dated one
      return x.i - y.i;
    });
    return order.length ? order[0].b : null;
  }

  function stockWords(p, n) {
    const q = n === undefined ? stockOf(p) : num(n);
    const pp = perPack(p);
    if (!(pp > 1)) return Money.qty(q) + ' ' + packUnit(p);
    const a = Math.abs(q);
    let whole = Math.floor(a + 0.000001);
    let rest = Math.round((a - whole) * pp);
    if (rest >= pp) { whole += 1; rest -= pp; }
    const sign = q < 0 ? '-' : '';
    if (rest === 0) return sign + whole + ' ' + packUnit(p);
    if (whole === 0) return sign + rest + ' ' + cutUnit(p);
    return sign + whole + ' ' + packUnit(p) + ' ' + rest + ' ' + cutUnit(p);
  }

  function schemeOf(p) {
    const sc = extraOf(p).scheme;
    if (!isObj(sc)) return null;
    const buy = num(sc.buy), free = num(sc.free);
    if (!(buy > 0) || !(free > 0)) return null;
    const till = text(sc.till).slice(0, 10);
    if (till && till < today()) return null;        // the last day itself still counts
    return { buy, free, till, label: Money.qty(buy) + '+' + Money.qty(free) };
  }
  function schemeFree(p, q) {
    const sc = schemeOf(p);
    return sc ? Math.floor(num(q) / sc.buy + 1e-9) * sc.free : 0;
  }
  function schemeOn(line) {
    if (line.freeSet) return;
    line.freeQty = (line.back || line.loose || !line._product) ? 0 : schemeFree(line._product, line.qty);
  }
  function applyScheme(line) {
    if (!line) return;
    schemeOn(line);
    changed('line');
  }
  function setFree(line, v) {
    if (!line) return {};
    if (tooMany(v)) return { error: QTY_REFUSED };
    line.freeSet = true;
    line.freeQty = Math.max(0, num(v));
    changed('line');
  }

  function add(p, options = {}) {
    if (!isObj(p)) return { error: 'There is no medicine to put on the bill.' };
    const o = isObj(options) ? options : {};
    const s = front();
    const b = o.batch || firstBatch(p);
    const pp = perPack(p);
    const loose = !!o.loose;
    const back = !!o.back;
    const qty = o.qty === undefined ? 1 : Math.max(0, num(o.qty));
    if (loose && !(pp > 1)) return { error: 'This medicine has no strip size saved, so single tablets cannot be priced.' };

    const no = b ? batchNo(b) : '';
    const exp = b ? batchExp(b) : '';
    // The same medicine only when provably so: the same record, or the same id.
    // Two medicines with no id yet (off the national list, just made) stay apart.
    const pid = String(idOf(p));
    const same = s.lines.find((l) => (l._product === p || (pid !== '' && String(l.productId) === pid))
      && (b ? sameBatch(l.batchNumber, l.expiryDate, b) : !l.batchNumber && !l._batch)
      && !!l.loose === loose && !!l.back === back);
    if (same) {
      same.qty = num(same.qty) + qty;
      reworkPct(same);
      schemeOn(same);                               // the tenth strip earns the free one either way
      changed('line');
      return { line: same, warning: null };
    }

    let warning = null;
    if (!back && b && isExpired(b)) {
      if (isOn('blockExpired', true)) return { error: 'Batch ' + no + ' expired ' + exp + ' — it cannot be sold.' };
      warning = 'Batch ' + no + ' expired ' + exp + ' — billed because the expiry block is switched off.';
    }

    const type = billType();
    const by = loose ? pp : 1;
    const rate = rateFor(b, p, type);
    const asked = rateAsked(b, p, type);
    const notice = asked > rate + 0.005 ? overMrpWords(p.name, asked / by, rate / by, no) : '';
    const buy = b ? batchCost(b, p) : num(p.purchasePrice);
    const fullMrp = b ? batchMrp(b, p) : num(p.mrp);
    const line = {
      productId: idOf(p),
      productName: text(p.name),
      price: r2(rate / by),
      costPrice: r2(buy / by),
      mrp: fullMrp > 0 ? (loose ? r2(fullMrp / pp) : fullMrp) : null,
      qty,
      disc: 0, discPct: 0, freeQty: 0,
      gstType: gstTypeFor(p, type),
      gstRate: given(p.gstRate) ? p.gstRate : null,
      rateType: type,
      typeSet: false, priceSet: false, freeSet: false, gstSet: false,
      unit: loose ? cutUnit(p) : packUnit(p),
      hsnCode: text(p.hsnCode), sku: text(p.sku), mfr: text(p.brand),
      salt: text(extraOf(p).salt), rack: text(extraOf(p).rack),
      batchNumber: no, expiryDate: exp,
      loose, back,
      unitsPerPack: pp > 0 ? pp : null,
      _stock: b ? batchQty(b) : stockOf(p),
      _product: p, _batch: b || null,
      _retail: r2(batchRate(b, p) / by),
    };
    s.pricedAs = mode();
    s.lines.push(line);
    schemeOn(line);
    changed('line');
    return { line, warning, notice };
  }

  function remove(line) {
    const s = front();
    const i = s.lines.indexOf(line);
    if (i < 0) return;
    s.lines.splice(i, 1);
    changed('line');
  }

  function setQty(line, v) {
    if (!line) return {};
    if (tooMany(v)) return { error: QTY_REFUSED };
    const q = box(v);
    if (!(q > 0)) {
      if (num(line.freeQty) > 0) {                  // all free, or a sample: stock moves, money does not
        line.qty = 0;
        line.disc = 0;
        changed('line');
      } else {
        remove(line);
      }
      return;
    }
    line.qty = q;
    reworkPct(line);
    schemeOn(line);
    changed('line');
  }

  const packOfLine = (line) => num(line.unitsPerPack) || perPack(line._product);

  function packLoose(line) {
    if (!line) return { pack: 0, loose: 0, pp: 0 };
    const pp = packOfLine(line);
    const q = num(line.qty);
    if (!(pp > 1)) return { pack: q, loose: 0, pp: 0 };
    if (!line.loose) return { pack: q, loose: 0, pp };
    const pack = Math.floor(q / pp + 0.000001);
    return { pack, loose: Math.round(q - pack * pp), pp };
  }

  function setPackLoose(line, P, L) {
    if (!line) return {};
    if (tooMany(P, L)) return { error: QTY_REFUSED };
    const pBlank = text(P) === '', lBlank = text(L) === '';
    if (pBlank && lBlank) return {};
    const packs = Math.max(0, box(P)), cut = Math.max(0, box(L));
    const pp = packOfLine(line);
    if (!(pp > 1)) return setQty(line, pBlank ? L : P);
    if (packs === 0 && cut === 0) {
      if (pBlank || lBlank) {                       // on the way across the row
        line.qty = 0;
        line.disc = 0;
        changed('line');
      } else {
        setQty(line, 0);
      }
      return {};
    }
    const wantCut = cut > 0;
    if (!!line.loose !== wantCut) setLoose(line, wantCut);
    return setQty(line, String(wantCut ? packs * pp + cut : packs));
  }

  function set(line, field, v) {
    if (!line || !NUMERIC_FIELDS.includes(field)) return false;
    if (field === 'price' && text(v) === '') return false;   // emptied, not typed 0
    if (field === 'price' && num(v) > Money.RATE_MOST) return false;
    if ((field === 'qty' || field === 'freeQty') && num(v) > Money.QTY_MOST) return false;
    line[field] = num(v);
    if (field === 'disc') line.discPct = 0;         // rupees typed stop following the per cent
    if (field === 'price') { line.priceSet = true; capAtMrp(line); }
    changed('line');
    return true;
  }
  function setDiscPct(line, pct) {
    if (!line) return;
    const p = Math.min(100, Math.max(0, num(pct)));
    line.discPct = p;
    line.disc = r2(num(line.qty) * num(line.price) * p / 100);
    changed('line');
  }

  function setLoose(line, loose) {
    if (!line) return null;
    const pp = packOfLine(line);
    const p = line._product;
    if (!(pp > 1) || !p) return null;
    const want = !!loose;
    if (!!line.loose === want) return false;
    // Worked from the batch again, never from the line: a typed rate is not divided.
    const b = line._batch;
    const by = want ? pp : 1;
    // A line whose type was chosen by hand stays at that type, as re-pricing keeps it.
    line.price = r2(rateFor(b, p, line.typeSet ? line.rateType : undefined) / by);
    line.costPrice = r2((b ? batchCost(b, p) : num(p.purchasePrice)) / by);
    line._retail = r2(batchRate(b, p) / by);
    if (line.mrp !== null && line.mrp !== undefined) {
      const full = b ? batchMrp(b, p) : num(p.mrp);
      line.mrp = want ? r2(full / pp) : full;
    }
    line.unit = want ? cutUnit(p) : packUnit(p);
    line.unitsPerPack = pp;
    line.loose = want;
    if (num(line.discPct)) reworkPct(line);
    else line.disc = 0;                             // rupees off meant something in the old unit
    schemeOn(line);
    changed('line');
    return true;
  }

  function turn(line) {
    if (!line) return;
    line.back = !line.back;
    schemeOn(line);
    changed('line');
  }

  function oversold() {
    return front().lines.filter((l) => {
      if (l.back) return false;
      const need = num(l.qty) + num(l.freeQty);
      const packs = l.loose ? need / (num(l.unitsPerPack) || 1) : need;
      return packs > num(l._stock) + 1e-9;
    });
  }

  // ---- The filed record.
  function itemOf(s, line) {
    const qty = num(line.qty);
    const worth = r2(Math.max(0, qty * num(line.price) - num(line.disc)));
    const item = {
      productId: line.productId, productName: line.productName,
      price: num(line.price), costPrice: num(line.costPrice),
      mrp: given(line.mrp) ? num(line.mrp) : null,
      qty,
      total: line.back && worth ? -worth : worth,
    };
    if (line.back) item.returned = true;
    item.lineDiscount = num(line.disc);
    if (num(line.discPct)) item.discountPercent = num(line.discPct);
    if (num(line.freeQty)) item.freeQty = num(line.freeQty);
    item.gstType = effTypeIn(s, line);
    item.gstRate = billWithoutGst(s) ? '' : (given(line.gstRate) || line.gstRate === '' ? line.gstRate : null);
    if (text(line.rateType)) item.rateType = line.rateType;
    item.unit = line.unit;
    item.hsnCode = line.hsnCode;
    for (const k of ['sku', 'mfr', 'salt', 'rack']) if (text(line[k])) item[k] = line[k];
    item.batchNumber = line.batchNumber;
    const sched = scheduleOf(line._product);
    if (sched && sched !== 'NONE') item.schedule = sched;
    item.expiryDate = line.expiryDate;
    if (line.loose) {
      item.loose = true;
      item.looseUnit = line.unit;
      item.packQty = roundAt(qty / (num(line.unitsPerPack) || 1), 3);
    }
    if (given(line.unitsPerPack)) item.unitsPerPack = line.unitsPerPack;
    return item;
  }
  const invoiceLines = () => front().lines.map((l) => itemOf(front(), l));

  function doctorCommission() {
    const s = front();
    const name = text(s.doctor);
    if (!name || typeof DocComm === 'undefined' || !DocComm || typeof DocComm.forBill !== 'function') return null;
    try {
      return DocComm.forBill({ doctorName: name, lines: s.lines, filed: invoiceLines(), discount: totals().discount }) || null;
    } catch { return null; }
  }

  function clientRefNew() {
    const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
    const bytes = new Uint8Array(6);
    if (globalThis.crypto && typeof globalThis.crypto.getRandomValues === 'function') globalThis.crypto.getRandomValues(bytes);
    else for (let i = 0; i < 6; i++) bytes[i] = Math.floor(Math.random() * 256);
    return 'ph-' + Date.now().toString(36) + '-' + Array.from(bytes, (x) => digits[x % 36]).join('');
  }

  // The moment a bill is stamped with.
  function dateFor(day, now) {
    const at = now === undefined ? new Date() : new Date(now);
    const d = dayParts(Dates.day(day));
    if (!text(day) || !d) return at.toISOString();
    const want = ymd(new Date(d.y, d.m - 1, d.d));
    if (want === ymd(at)) return at.toISOString();  // today's bill keeps its real time
    const was = front().wasDate;
    if (was && localDay(was) === want) return new Date(was).toISOString();
    return new Date(d.y, d.m - 1, d.d, 12, 0, 0).toISOString();  // noon holds the day in every zone
  }

  // The payment block of a bill paid the plain way. Saving passes its own
  // (part-paid, split and held money) through `options.pay`.
  function plainPay(s) {
    const way = text(s.payMethod) || 'cash';
    const out = { paymentMethod: way };
    const acct = accountFor(s, way);
    if (['cash', 'upi', 'card'].includes(way) && acct) out.account = acct;
    return out;
  }

  // The bill in front as the server files it. Options: `date` (the stamped
  // moment; default from the bill's day), `pay` (the payment block), `previous`
  // (`previousBalance` and `previousPaid`), `totals` (already worked).
  function invoice(options = {}) {
    const o = isObj(options) ? options : {};
    const s = front();
    const t = o.totals || totalsOf(s);
    const inv = {};
    const no = text(s.billNo);
    if (no && (s.editing || no !== text(s.billNoShown))) inv.invoiceId = no;
    if (!s.editing) {
      if (!s.clientRef) s.clientRef = clientRefNew();
      inv.clientRef = s.clientRef;
    }
    if (text(s.series)) inv.series = text(s.series);
    inv.date = given(o.date) ? o.date : dateFor(s.billDate);
    inv.customerName = text(s.customerName);
    inv.customerPhone = text(s.customerPhone);
    Object.assign(inv, isObj(o.pay) ? o.pay : plainPay(s));
    const named = text(s.customerName) !== '' || text(s.customerPhone) !== '';
    if (!s.editing && named && isObj(o.previous)) {
      for (const k of ['previousBalance', 'previousPaid']) if (num(o.previous[k]) > NOTHING) inv[k] = r2(o.previous[k]);
    }
    inv.app = 'pharmacy';
    if (text(s.patientAge)) inv.patientAge = text(s.patientAge);
    if (text(s.patientRegNo)) inv.patientRegNo = text(s.patientRegNo);
    if (given(s.patientSex)) inv.patientSex = s.patientSex;
    if (text(s.patientAddress)) inv.customerAddress = text(s.patientAddress);
    if (text(s.doctor2)) inv.doctorName2 = text(s.doctor2);
    inv.interState = interStateOf(s);
    inv.supplierStateCode = shopState();
    inv.gstMode = billWithoutGst(s) ? 'none' : (isOn('gstEnabled', true) && s.gstExtra ? 'exclude' : '');
    if (isWholesale()) {
      inv.b2b = true;
      const gstin = text(s.buyerGstin).toUpperCase();
      if (gstin) {
        inv.customerGstin = gstin;
        inv.placeOfSupply = text(s.buyerState).slice(0, 2) || gstin.slice(0, 2);
      }
      for (const k of ['buyerDl', 'transporter', 'lrNo', 'vehicle', 'cases']) if (text(s[k])) inv[k] = text(s[k]);
      if (text(s.ewayBill)) inv.ewayBillNo = text(s.ewayBill);
      const due = dueDate();
      if (due) inv.dueDate = due;
    }
    // An inter-state sale is filed where it was supplied: the buyer's state, typed or from the party's card.
    if (inv.interState && !inv.placeOfSupply && placeOfSupplyOf(s)) inv.placeOfSupply = placeOfSupplyOf(s);
    inv.items = s.lines.map((l) => itemOf(s, l));
    inv.subtotal = r2(t.taxable);
    inv.gst = r2(t.tax);
    inv.cgst = r2(t.cgst);
    inv.sgst = r2(t.sgst);
    inv.igst = r2(t.igst);
    inv.discount = r2(t.discount);
    inv.roundOff = r2(t.roundOffAmount);
    inv.grandTotal = r2(t.grandTotal);
    if (t.charges.length) {
      const taxable = t.chargeTax > NOTHING;
      inv.charges = t.charges.map((c) => ({ name: c.name, amount: r2(c.amount), taxable }));
    } else if (s.editing) {
      inv.charges = [];                             // a correction that dropped them says so
    }
    if (text(s.doctor)) inv.doctorName = text(s.doctor);
    const dc = doctorCommission();
    if (dc) {
      inv.doctorCommission = { doctorId: dc.doctorId, name: dc.name, pct: dc.pct, basis: dc.basis, base: dc.base, amount: dc.amount };
    } else if (s.editing) {
      inv.doctorCommission = null;
    }
    if (text(s.staffId) || text(s.staffName)) { inv.staffId = s.staffId; inv.staffName = s.staffName; }
    if (num(s.pointsUsed) > 0) inv.loyaltyPointsRedeemed = Math.round(num(s.pointsUsed));
    if (text(s.doctorAddress)) inv.doctorAddress = text(s.doctorAddress);
    return inv;
  }

  // ---- Saving: payment, numbering, filing and the stock it moves.
  const SERIES_KEY = 'ph_bill_series';
  const near = {
    API: () => (typeof API !== 'undefined' ? API : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
    Shelf: () => (typeof Shelf !== 'undefined' ? Shelf : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
  };
  const W = {
    NOTHING_ON: 'Nothing on the bill yet',
    CORRECTION_OFFLINE: 'No connection — a correction needs the server. The bill is unchanged; try again when the line is back.',
    COULD_NOT: 'Could not save the bill',
    STALE: (no) => `Bill ${no} changed on another computer — not saved. It has been read again and your lines are kept: check them and Save again.`,
    STALE_UNREAD: (no) => `Bill ${no} changed on another computer — not saved, and it could not be read again just now. Save again in a moment.`,
    GONE_ELSEWHERE: (no) => `Bill ${no} was deleted on another computer — the correction was not saved. Clear this bill, or save its lines as a new one.`,
    SHORT: (name, batch, qty) => `${name}${batch ? ', batch ' + batch : ''}: ${qty} short — another counter sold the last of it first.`,
    SHORT_KEPT: ' The batch stands at 0 and the shortfall shows on the Medicines list.',
    STOCK_WAITS: (name) => `The stock of ${name} could not be written just now — it waits on this computer and goes up by itself.`,
  };

  function heldRows(s = front()) {
    return (Array.isArray(s.held) ? s.held : []).filter((h) => isObj(h) && ['voucher', 'khata'].includes(h.kind)
      && given(h.id) && Math.max(0, r2(h.amount)) > NOTHING)
      .map((h) => ({ kind: h.kind, id: h.id, amount: Math.max(0, r2(h.amount)), method: text(h.method) }));
  }
  function heldTaken(amount, s = front()) {
    let left = r2(amount);
    const out = [];
    for (const h of heldRows(s)) {
      if (left <= NOTHING) break;
      const take = r2(Math.min(h.amount, left));
      if (take > NOTHING) out.push(Object.assign({}, h, { amount: take }));
      left = r2(left - take);
    }
    return out;
  }
  const receivedTyped = (s) => text(s.received) !== '';

  function payNow(grand, s = front()) {
    const total = Math.max(0, r2(grand));
    const taken = s.editing ? [] : heldTaken(total, s);
    const heldUsed = r2(taken.reduce((a, h) => a + h.amount, 0));
    const toPay = Math.max(0, r2(total - heldUsed));
    const way = text(s.payMethod) || 'cash';
    const over = way === 'cash' && receivedTyped(s) ? Math.max(0, r2(num(s.received) - toPay)) : 0;
    const oldPaid = !s.editing && s.payOld ? r2(Math.min(over, Math.max(0, num(s.prevDue)))) : 0;
    return { total, taken, heldUsed, toPay, over, oldPaid, change: r2(over - oldPaid) };
  }

  function splitParts(g, s = front()) {
    const cash = Math.max(0, num(s.split && s.split.cash));
    const upi = Math.max(0, num(s.split && s.split.upi));
    const got = r2(cash + upi);
    const change = Math.max(0, r2(got - g));
    const keptCash = Math.max(0, r2(cash - change));
    const keptUpi = Math.max(0, r2(Math.min(upi, g - keptCash)));
    return { total: r2(g), cash: r2(cash), upi: r2(upi), got, change, keptCash, keptUpi, due: Math.max(0, r2(g - got)) };
  }

  // The bill's own pick, else the one this computer remembers for that way.
  const accountFor = (s, way) => (isObj(s.into) && text(s.into[way]))
    || (typeof PayInto !== 'undefined' && !s.editing ? text(PayInto.chosen(way)) : '');

  // Where each way of paying goes on this bill: its own pick, else this
  // computer's, else '' (the server's default account of that kind).
  const payInto = () => (typeof PayInto !== 'undefined' ? PayInto : null);
  function intoOf(way) {
    return accountFor(front(), way);
  }
  function setInto(way, id) {
    const s = front();
    s.into = Object.assign({ cash: '', upi: '', card: '' }, isObj(s.into) ? s.into : {}, { [way]: text(id) });
    const P = payInto();
    if (P) P.remember(way, text(id));
    changed();
  }
  // Money put into a bank account is a bank payment, into a wallet a UPI one.
  function receivedHow() {
    const acct = intoOf('cash');
    const P = payInto();
    if (!acct || !P) return 'cash';
    return P.methodOf(acct, 'cash') || 'cash';
  }

  function partPaid(grand, s = front()) {
    const pn = payNow(grand, s);
    const at = new Date().toISOString();
    const way = text(s.payMethod) || 'cash';
    const heldLines = pn.taken.map((h) => ({
      amount: h.amount, method: h.kind === 'khata' ? 'advance' : (h.method || 'cash'),
      remarks: 'Advance set against this bill', at, voucher: h.kind === 'khata' ? 'ka:' + h.id : h.id,
    }));
    const out = {};
    if (pn.heldUsed > NOTHING) {
      out.advance = pn.heldUsed;
      out.advanceNote = 'From advance held';
      out.advanceFrom = pn.taken.map((h) => ({ kind: h.kind, id: h.id, amount: h.amount }));
    }
    if (pn.heldUsed > NOTHING && pn.toPay <= NOTHING) return Object.assign(out, { paymentMethod: 'cash', paidAmount: 0 });
    if (way === 'split') {
      const sp = splitParts(pn.toPay, s);
      const legs = [];
      for (const [method, amount] of [['cash', sp.keptCash], ['upi', sp.keptUpi]]) {
        if (amount <= NOTHING) continue;
        const leg = { method, amount };
        if (accountFor(s, method)) leg.account = accountFor(s, method);
        legs.push(leg);
      }
      if (sp.due <= NOTHING) {
        Object.assign(out, { paymentMethod: 'split', splitPayments: legs });
        if (sp.change > NOTHING) out.changeReturn = sp.change;
        return out;
      }
      const paid = r2(sp.got + pn.heldUsed);
      Object.assign(out, { paymentMethod: 'credit', creditPaid: paid, creditStatus: paid > NOTHING ? 'partial' : 'unpaid', paidAmount: sp.got });
      if (legs.length) { out.creditPaidMethod = legs.map((l) => l.method).join('+'); out.creditPaidAt = at; }
      out.creditPayments = heldLines.concat(legs.map((l) => Object.assign({}, l, { at })));
      return out;
    }
    if (way === 'credit' && pn.heldUsed > NOTHING) {
      return Object.assign(out, { paymentMethod: 'credit', creditPaid: pn.heldUsed, creditStatus: 'partial', creditPayments: heldLines });
    }
    const got = num(s.received);
    const short = way === 'cash' && got > NOTHING && got < pn.toPay - NOTHING;
    if (!short) {
      out.paymentMethod = way;
      if (['cash', 'upi', 'card'].includes(way) && accountFor(s, way)) out.account = accountFor(s, way);
      if (pn.heldUsed > NOTHING) out.paidAmount = pn.toPay;
      return out;
    }
    const line = { amount: r2(got), method: 'cash', at };
    if (accountFor(s, 'cash')) line.account = accountFor(s, 'cash');
    return Object.assign(out, {
      paymentMethod: 'credit', creditPaid: r2(got + pn.heldUsed), creditStatus: 'partial', paidAmount: r2(got),
      creditPaidMethod: 'cash', creditPaidAt: at, creditPayments: heldLines.concat([line]),
    });
  }

  function previousOf(grand, s = front()) {
    if (s.editing) return {};
    if (!text(s.customerName) && !text(s.customerPhone)) return {};
    const out = {};
    if (r2(s.prevDue) > NOTHING) out.previousBalance = r2(s.prevDue);
    const old = payNow(grand, s).oldPaid;
    if (old > NOTHING) out.previousPaid = old;
    return out;
  }

  // ---- The number: a preview from the server, the kept Main series offline.
  function keptSeries() {
    try { const v = JSON.parse(globalThis.localStorage.getItem(SERIES_KEY) || 'null'); return isObj(v) ? v : null; } catch { return null; }
  }
  function keepSeries(answer) {
    const a = isObj(answer) ? answer : {};
    const seq = Math.floor(num(a.seq));
    if (!given(a.prefix) || !(seq > 0)) return;
    const was = keptSeries();
    const pad = Math.max(0, Math.floor(num(a.pad)));
    // Never backwards: numbers handed out here and not yet sent are not on the server's counter.
    const next = was && text(was.prefix) === text(a.prefix) && num(was.pad) === pad ? Math.max(seq, Math.floor(num(was.next))) : seq;
    try { globalThis.localStorage.setItem(SERIES_KEY, JSON.stringify({ prefix: text(a.prefix), pad, next, at: Date.now() })); } catch { /* goes out unnumbered */ }
  }
  function nextNumberOffline(s = front()) {
    if (text(s.series)) {
      const S = near.Series();
      return S && typeof S.nextOffline === 'function' ? text(S.nextOffline(s.series)) : '';
    }
    const kept = keptSeries();
    if (!kept) return '';
    const n = Math.max(1, Math.floor(num(kept.next) || 1));
    const pad = Math.max(0, Math.floor(num(kept.pad)));
    try {
      globalThis.localStorage.setItem(SERIES_KEY, JSON.stringify(Object.assign({}, kept, { next: n + 1, at: Date.now() })));
    } catch { return ''; }
    return text(kept.prefix) + String(n).padStart(pad, '0');
  }

  async function peekFor(s) {
    const A = near.API();
    if (!A || !s || s.editing || text(s.billNo) || A.lineDown()) return;
    const series = text(s.series);
    let answer;
    try {
      answer = await A.request('/invoices/peek-number' + (series ? '?series=' + encodeURIComponent(series) : ''));
    } catch { return; }
    if (!series && !(answer && answer.series)) keepSeries(answer);
    if (text(s.series) !== series) return;
    const n = text(answer && (answer.invoiceNumber || answer.number));
    if (!n || text(s.billNo) || s.editing || !tabs.includes(s)) return;
    s.billNo = n;
    s.billNoShown = n;
    changed('quiet');
  }
  preview = (tab) => { peekFor(tab); };
  const peekNo = () => peekFor(front());

  function setSeries(id) {
    const s = front();
    const want = text(id);
    if (s.editing || text(s.series) === want) return;
    s.series = want;
    const S = near.Series();
    if (S && typeof S.choose === 'function') S.choose(want);
    if (text(s.billNo) === text(s.billNoShown)) { s.billNo = ''; s.billNoShown = ''; }
    changed('series');
    askPreview(s);
  }

  // ---- Stock moves.
  const packsOf = (l) => {
    const units = num(l.qty) + num(l.freeQty);
    const cut = l.loose && num(l.unitsPerPack) > 1 ? num(l.unitsPerPack) : 1;
    return (l.back ? -units : units) / cut;
  };
  function movesOf(lines) {
    const byId = new Map();
    for (const l of Array.isArray(lines) ? lines : []) {
      if (!l || !given(l.productId)) continue;
      const id = String(l.productId);
      let m = byId.get(id);
      if (!m) {
        m = { productId: id, p: l._product || null, name: text(l._product && l._product.name) || text(l.productName), packs: 0, batches: [] };
        byId.set(id, m);
      }
      const packs = packsOf(l);
      m.packs += packs;
      const no = text(l.batchNumber);
      const b = m.batches.find((x) => x.no === no);
      if (b) b.units += packs; else m.batches.push({ no, units: packs });
    }
    return [...byId.values()];
  }

  // The batch-entry writer: three decimals, never below 0, under `qty` too when it has one.
  function writeBatch(b, stock) {
    const v = Math.max(0, roundAt(stock, 3));
    b.stock = v;
    if ('qty' in b) b.qty = v;
  }

  function stockAfter(p, move) {
    const packs = num(move && move.packs);
    const extra = Object.assign({}, extraOf(p));
    const list = batchesOf(p);
    if (list.length) {
      const next = list.map((b) => (isObj(b) ? Object.assign({}, b) : b));
      const order = next.map((b, i) => ({ b, i })).sort((x, y) => {
        const ex = Dates.expiry(batchExp(x.b)), ey = Dates.expiry(batchExp(y.b));
        if (ex && ey && ex !== ey) return ex < ey ? -1 : 1;
        if (!ex !== !ey) return ex ? -1 : 1;
        return x.i - y.i;
      }).map((x) => x.b);
      for (const mb of Array.isArray(move && move.batches) ? move.batches : []) {
        const name = text(mb && mb.no);
        let left = num(mb && mb.units);
        const same = order.filter((b) => isObj(b) && batchNo(b) === name);
        if (!left || !same.length) continue;
        if (left < 0) { writeBatch(same[0], batchQty(same[0]) - left); continue; }
        same.forEach((b, k) => {
          if (left <= 0) return;
          const have = Math.max(0, batchQty(b));
          const take = k === same.length - 1 ? left : Math.min(left, have);
          if (!(take > 0)) return;
          writeBatch(b, batchQty(b) - take);
          left -= take;
        });
      }
      extra.batches = next;
    }
    return { quantity: Math.max(0, roundAt(stockOf(p) - packs, 3)), extra };
  }

  const productIn = (answer) => {
    const a = isObj(answer) ? answer : {};
    return isObj(a.product) ? a.product : isObj(a.data) ? a.data : null;
  };

  // Works a change out on the medicine as the server holds it now and writes it
  // back naming the copy it was worked from, so a sale on another counter in
  // between is never written over; a write that lost that race is done again.
  // `work` answers null when there is nothing to write.
  async function writeCurrent(id, work, opts) {
    const A = near.API();
    for (let attempt = 0; ; attempt++) {
      const now = productIn(await A.request('/products/' + encodeURIComponent(id), opts));
      if (!now) throw Object.assign(new Error('That medicine is no longer on the server'), { gone: true });
      const next = work(now);
      if (!next) return now;
      const body = Object.assign({}, next);
      if (now.updatedAt) body.updatedAt = now.updatedAt;
      try {
        const saved = productIn(await A.request('/products/' + encodeURIComponent(id), Object.assign({ method: 'PUT', body }, opts)));
        return Object.assign({}, now, next, saved || {});
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 4) throw e;
      }
    }
  }

  // A move carries its own reference, and the medicine keeps the references of
  // its last moves: a move whose write landed but whose answer was lost is
  // never taken off twice when it is sent again.
  const MOVES_KEPT = 50;
  function applyMove(p, move) {
    const ref = text(move && move.ref);
    const done = Array.isArray(p && p.stockMoves) ? p.stockMoves.map(String) : [];
    if (ref && done.includes(ref)) return null;
    const next = stockAfter(p, move);
    if (ref) next.stockMoves = [ref].concat(done).slice(0, MOVES_KEPT);
    return next;
  }

  // The screen's medicine and the kept copy take the new stock at once.
  function showMoved(p, next) {
    if (isObj(p)) { p.quantity = next.quantity; p.extra = next.extra; }
  }
  async function keepMoved(p, next) {
    const S = near.Shelf();
    if (!S || !isObj(p) || !given(idOf(p))) return;
    try { await S.merge('medicines', Object.assign({}, p, { quantity: next.quantity, extra: next.extra })); } catch { /* a nicety */ }
  }

  async function holdMove(m, billId, mark) {
    const O = near.Outbox();
    const A = near.API();
    if (!O || typeof O.holdStock !== 'function' || (A && !A.stillSignedIn(mark))) return false;
    try {
      return !!(await O.holdStock({ productId: m.productId, name: m.name, packs: m.packs, batches: m.batches, bill: billId || '', ref: m.ref }));
    } catch { return false; }
  }

  function sayStockWaits(names) {
    const B = near.Billing();
    if (names.length && B && typeof B.toast === 'function') B.toast(W.STOCK_WAITS(names.join(', ')), true);
  }

  // What a sale takes past what the medicine holds as the server has it now,
  // batch by batch: the batch stops at 0 and the rest is short.
  function shortOf(p, move) {
    const out = [];
    const list = batchesOf(p).filter(isObj);
    const over = (want, have, batch) => { if (want - have > 0.0005) out.push({ batch, packs: roundAt(want - have, 3) }); };
    if (!list.length) over(num(move && move.packs), Math.max(0, stockOf(p)), '');
    for (const mb of list.length && Array.isArray(move && move.batches) ? move.batches : []) {
      const same = list.filter((b) => batchNo(b) === text(mb && mb.no));
      if (same.length) over(num(mb.units), same.reduce((a, b) => a + Math.max(0, batchQty(b)), 0), text(mb.no));
    }
    return out;
  }

  function sayShort(shorts) {
    const B = near.Billing();
    if (!shorts.length || !B || typeof B.toast !== 'function') return;
    B.toast(shorts.map((x) => W.SHORT(x.name, x.batch, Money.qty(x.packs))).join(' ') + W.SHORT_KEPT, true);
  }

  async function moveStock(lines, queued, billId, mark, billRef) {
    const opts = { noLock: true, signIn: mark };
    const waits = [];
    const shorts = [];
    for (const m of movesOf(lines)) {
      if (!isObj(m.p)) continue;
      if (billRef) m.ref = 'mv:' + billRef + ':' + m.productId;
      if (!queued) {
        try {
          let short = [];
          const saved = await writeCurrent(m.productId, (now) => {
            const next = applyMove(now, m);
            short = next ? shortOf(now, m) : [];
            // Kept on the medicine, so the Medicines list shows what was sold past the shelf.
            if (next && short.length) next.extra.shortfalls = (Array.isArray(next.extra.shortfalls) ? next.extra.shortfalls : []).concat(short).slice(-20);
            return next;
          }, opts);
          showMoved(m.p, saved);
          for (const x of short) shorts.push(Object.assign({ name: m.name || 'A medicine' }, x));
          continue;
        } catch (e) {
          if (e && e.signInChanged) return;
          // Filed bill, stock not written: never passed over, it waits like an offline move.
        }
      }
      const next = stockAfter(m.p, m);
      if (!(await holdMove(m, queued ? billId : '', mark))) continue;
      keepMoved(m.p, next);
      showMoved(m.p, next);
      if (!queued) waits.push(m.name || 'a medicine');
    }
    sayStockWaits(waits);
    sayShort(shorts);
  }

  function stockDiff(s = front()) {
    const delta = new Map();
    const add = (id, batch, d) => {
      if (!given(id) || !d) return;
      const k = JSON.stringify([String(id), text(batch)]);
      const e = delta.get(k) || { id: String(id), batch: text(batch), delta: 0 };
      e.delta += d;
      delta.set(k, e);
    };
    for (const it of Array.isArray(s.was) ? s.was : []) {
      if (!isObj(it)) continue;
      const upp = num(it.unitsPerPack);
      const q = it.loose && given(it.packQty) ? num(it.packQty) : num(it.qty);
      const free = it.loose && upp > 1 ? num(it.freeQty) / upp : num(it.freeQty);
      add(it.productId, it.batchNumber, it.returned ? -(q + free) : q + free);
    }
    for (const l of s.lines) {
      const cut = l.loose && num(l.unitsPerPack) > 1 ? num(l.unitsPerPack) : 1;
      const packs = (num(l.qty) + num(l.freeQty)) / cut;
      add(l.productId, l.batchNumber, l.back ? packs : -packs);
    }
    return [...delta.values()].filter((e) => Math.abs(e.delta) > 0.0005);
  }

  // A correction's difference, batch number by batch number, on the medicine as
  // the server holds it now.
  function diffOn(p, diffs) {
    const extra = Object.assign({}, extraOf(p));
    const total = diffs.reduce((a, d) => a + d.delta, 0);
    const list = batchesOf(p);
    if (list.length) {
      const next = list.map((b) => (isObj(b) ? Object.assign({}, b) : b));
      const byNo = new Map();
      for (const d of diffs) byNo.set(d.batch, (byNo.get(d.batch) || 0) + d.delta);
      for (const [no, d] of byNo) {
        const b = next.find((x) => isObj(x) && batchNo(x) === no);
        if (b) writeBatch(b, batchQty(b) + d);
      }
      extra.batches = next;
    }
    return { quantity: Math.max(0, roundAt(stockOf(p) + total, 3)), extra };
  }

  async function applyDiff(diffs, mark) {
    const list = Array.isArray(diffs) ? diffs : [];
    if (!list.length) return;
    const ref = 'cx:' + clientRefNew();
    const byId = new Map();
    for (const d of list) { if (!byId.has(d.id)) byId.set(d.id, []); byId.get(d.id).push(d); }
    const waits = [];
    for (const [id, ds] of byId) {
      const line = front().lines.find((l) => String(l.productId) === id && isObj(l._product));
      const name = text(line && line._product.name) || id;
      try {
        const saved = await writeCurrent(id, (now) => {
          const done = Array.isArray(now.stockMoves) ? now.stockMoves.map(String) : [];
          if (done.includes(ref + ':' + id)) return null;
          return Object.assign(diffOn(now, ds), { stockMoves: [ref + ':' + id].concat(done).slice(0, MOVES_KEPT) });
        }, { noLock: true, signIn: mark });
        if (line) showMoved(line._product, saved);
      } catch (e) {
        if ((e && e.signInChanged) || (e && e.gone)) continue;
        const batches = [];
        for (const d of ds) {
          const b = batches.find((x) => x.no === d.batch);
          if (b) b.units -= d.delta; else batches.push({ no: d.batch, units: -d.delta });
        }
        const move = { productId: id, name, packs: -ds.reduce((a, d) => a + d.delta, 0), batches, ref: ref + ':' + id };
        if (await holdMove(move, '', mark)) waits.push(name);
      }
    }
    sayStockWaits(waits);
  }

  // A correction files what the screen shows over the record as filed, so the
  // fields the screen does not bring back (transport, e-way bill, due date)
  // are not lost.
  const NOT_SHOWN = ['transporter', 'lrNo', 'vehicle', 'cases', 'ewayBillNo', 'placeOfSupply', 'dueDate',
    'previousBalance', 'previousPaid', 'loyaltyPointsRedeemed', 'advance', 'advanceNote', 'advanceFrom'];
  function withUnshown(inv, filed) {
    const out = Object.assign({}, inv);
    if (isObj(filed)) for (const k of NOT_SHOWN) if (!(k in out) && given(filed[k])) out[k] = filed[k];
    return out;
  }

  // A correction refused as stale: the bill as filed now becomes what the
  // correction starts from, and the lines typed stay for a second Save.
  async function readAgain(s, id, mark) {
    const no = text(s.editingNo) || 'This bill';
    let now;
    try {
      const answer = await near.API().request('/invoices/' + encodeURIComponent(id), { signIn: mark });
      now = isObj(answer) && isObj(answer.invoice) ? answer.invoice : null;
    } catch (e) {
      if (e && e.status === 404) return W.GONE_ELSEWHERE(no);
    }
    if (!now) return W.STALE_UNREAD(no);
    s.filed = JSON.parse(JSON.stringify(now));
    s.was = (Array.isArray(now.items) ? now.items.filter(isObj) : []).map((it) => JSON.parse(JSON.stringify(it)));
    changed('load');
    return W.STALE(no);
  }

  async function save() {
    const s = front();
    const before = s.lines.length;
    s.lines = s.lines.filter((l) => num(l.qty) !== 0 || num(l.freeQty) !== 0);
    if (s.lines.length !== before) changed('line');
    if (!s.lines.length) return { error: W.NOTHING_ON };
    const A = near.API();
    const mark = A ? A.signInNow() : '';
    s.saving = true;
    changed('saving');
    try {
      const t = totalsOf(s);
      const inv = invoice({ totals: t, pay: partPaid(t.grandTotal, s), previous: previousOf(t.grandTotal, s) });
      if (s.editing) {
        const diff = stockDiff(s);
        const id = s.editing;
        // The version opened travels with the correction: the server refuses it
        // once another computer has saved this bill, so the stock difference is
        // only ever worked from the bill as filed.
        const body = Object.assign(withUnshown(inv, s.filed), isObj(s.filed) && s.filed.updatedAt ? { updatedAt: s.filed.updatedAt } : {});
        let answer;
        try {
          answer = await A.request('/invoices/' + encodeURIComponent(id), { method: 'PUT', body, signIn: mark });
        } catch (e) {
          if (e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') return { error: await readAgain(s, id, mark) };
          if (e && e.status === 404) return { error: W.GONE_ELSEWHERE(text(s.editingNo) || 'This bill') };
          throw e;
        }
        await applyDiff(diff, mark);
        return { invoice: (answer && answer.invoice) || answer, updated: true, id };
      }
      const answer = await A.request('/invoices', { method: 'POST', body: inv, signIn: mark });
      if (answer && answer.queued) {
        const kept = Object.assign({}, inv, answer.invoice);
        const keptId = text(kept._id);
        if (!text(kept.invoiceId)) {
          const n = nextNumberOffline(s);
          if (n) {
            kept.invoiceId = n;
            kept.invoiceNumber = n;
            const O = near.Outbox();
            if (O && typeof O.amend === 'function') await O.amend(keptId, { invoiceId: n, invoiceNumber: n });
          }
        }
        await moveStock(s.lines, true, keptId, mark, inv.clientRef);
        return { invoice: kept, queued: true };
      }
      await moveStock(s.lines, false, '', mark, inv.clientRef);
      return { invoice: (answer && answer.invoice) || answer };
    } catch (e) {
      if (s.editing && e && e.offline) return { error: W.CORRECTION_OFFLINE };
      return { error: (e && e.message) || W.COULD_NOT };
    } finally {
      s.saving = false;
      changed('saving');
    }
  }

  // ---- A filed bill opened again, for correction, on the bill in front.
  function payBack(s, inv) {
    const way = text(inv.paymentMethod).toLowerCase() || 'cash';
    s.payMethod = way;
    const legs = Array.isArray(inv.splitPayments) ? inv.splitPayments.filter(isObj) : [];
    const legOf = (m) => legs.find((l) => text(l.method).toLowerCase() === m);
    const sumOf = (m) => r2(legs.filter((l) => text(l.method).toLowerCase() === m).reduce((a, l) => a + num(l.amount), 0));
    if (way === 'split') {
      const cash = sumOf('cash'), upi = sumOf('upi');
      s.split = { cash: cash ? String(cash) : '', upi: upi ? String(upi) : '', upiTyped: true };
    }
    const log = Array.isArray(inv.creditPayments) ? inv.creditPayments.filter(isObj) : [];
    const atBilling = log.find((l) => /billing/i.test(text(l.remarks)) && text(l.account))
      || (way === 'credit' ? log[0] : null);
    const own = text(inv.account);
    s.into = {
      cash: text(legOf('cash') && legOf('cash').account) || (way === 'cash' ? own : '') || text(atBilling && atBilling.account),
      upi: text(legOf('upi') && legOf('upi').account) || (way === 'upi' ? own : ''),
      card: way === 'card' ? own : '',
    };
  }

  function lineBack(item, medicines) {
    const p = medicines.find((m) => isObj(m) && given(idOf(m)) && String(idOf(m)) === String(item.productId)) || null;
    const no = text(item.batchNumber);
    const b = p ? (batchesOf(p).find((x) => sameBatch(no, item.expiryDate, x)) || null) : null;
    const qty = num(item.qty), free = num(item.freeQty);
    const loose = !!item.loose, back = !!item.returned;
    const upp = given(item.unitsPerPack) ? num(item.unitsPerPack) : (p && perPack(p) > 0 ? perPack(p) : null);
    const cut = loose && num(upp) > 1 ? num(upp) : 1;
    const took = back ? 0 : (loose && given(item.packQty) ? num(item.packQty) : qty / cut) + free / cut;
    const line = {
      productId: item.productId, productName: text(item.productName),
      price: num(item.price), costPrice: num(item.costPrice),
      mrp: given(item.mrp) ? num(item.mrp) : null,
      qty, disc: num(item.lineDiscount), discPct: num(item.discountPercent), freeQty: free,
      gstType: text(item.gstType) || 'na',
      gstRate: item.gstRate === undefined ? null : item.gstRate,
      rateType: text(item.rateType), typeSet: !!text(item.rateType),
      priceSet: true, freeSet: false, gstSet: false,
      unit: text(item.looseUnit) || text(item.unit) || 'Pcs',
      hsnCode: text(item.hsnCode), sku: text(item.sku), mfr: text(item.mfr),
      salt: text(item.salt), rack: text(item.rack),
      batchNumber: no, expiryDate: text(item.expiryDate),
      loose, back,
      unitsPerPack: upp,
      _stock: (b ? batchQty(b) : p ? stockOf(p) : 0) + took,
      _product: p, _batch: b,
      _retail: num(item.mrp) > 0 ? num(item.mrp) : num(item.price),
    };
    const schemeWould = (back || loose || !p) ? 0 : schemeFree(p, qty);
    line.freeSet = free !== schemeWould;            // typed free goods stay when the quantity moves
    return line;
  }

  function load(inv, medicines) {
    if (!isObj(inv)) return null;
    const meds = Array.isArray(medicines) ? medicines : [];
    const s = front();
    clearTab(s);
    s.editing = text(given(inv._id) ? inv._id : inv.id);
    s.editingNo = text(inv.invoiceId) || text(inv.invoiceNumber);
    s.filed = JSON.parse(JSON.stringify(inv));
    s.billNo = s.editingNo;
    s.series = text(inv.series);
    const items = Array.isArray(inv.items) ? inv.items.filter(isObj) : [];
    s.was = JSON.parse(JSON.stringify(items));
    s.wasDate = text(inv.date);
    s.billDate = localDay(inv.date);
    s.customerName = text(inv.customerName);
    s.customerPhone = text(inv.customerPhone);
    s.patientAge = text(inv.patientAge);
    s.patientRegNo = text(inv.patientRegNo);
    s.patientSex = text(inv.patientSex);
    s.patientAddress = text(inv.customerAddress);
    s.doctor = text(inv.doctorName);
    s.doctor2 = text(inv.doctorName2);
    s.doctorAddress = text(inv.doctorAddress);
    if (given(inv.staffId) || given(inv.staffName)) { s.staffId = text(inv.staffId); s.staffName = text(inv.staffName); }
    s.buyerGstin = text(inv.customerGstin);
    s.buyerDl = text(inv.buyerDl);
    s.mode = inv.b2b || inv.billType === 'wholesale' ? 'wholesale' : 'retail';
    s.noGst = /^none$/i.test(text(inv.gstMode)) || !mayCollect();
    s.gstExtra = !s.noGst && /^exclude$/i.test(text(inv.gstMode));
    s.discount = r2(inv.discount);
    s.discountIsPercent = false;
    s.charges = (Array.isArray(inv.charges) ? inv.charges.filter(isObj) : [])
      .map((c) => ({ name: text(c.name), amount: String(num(c.amount)), usual: 0 }));
    payBack(s, inv);
    s.lines = items.map((it) => lineBack(it, meds));
    s.pricedAs = mode();
    changed('load');
    return s;
  }

  clearTab(tabs[0]);
  tabs[0].pricedAs = mode();

  return {
    get state() { return front(); },
    onChange, changed, clear, forget, openTab, switchTab, closeTab, activeTab, tabList, hasWork, tabEditing,
    invoiceLines, invoice, load, dateFor, doctorCommission, interState: () => interStateOf(front()), placeOfSupply: () => placeOfSupplyOf(front()), dueDate,
    needsRx, rxLines, h1Lines, chargeList, usualCharges, addCharge, setCharge, renameCharge, dropCharge, keepUsual,
    // pricing
    TYPES, typeWords: WORDS, mode, isWholesale, setMode, syncMode, billType, setPriceType,
    setRateRule, setLineType, rateRuleOf, rateRuleWords, rateFor, levelRate, tradeRate, partyRate, tradeExclusive,
    gstTypeFor, shelfRate, unitCost, underCost, belowCost, overMrp, lineOverMrp, marginPct,
    formulaOf, computeLevel, shopFormula, formulaFor, levelsFromFormula, offMrp,
    batchTrade, medTrade,
    // batches and lines
    batchesOf, batchQty, batchExp, batchNo, batchMrp, batchRate, batchCost, perPack, stockOf,
    monthsLeft, isExpired, expiringSoon, sellableBatches, firstBatch, stockWords,
    add, remove, setQty, packLoose, setPackLoose, set, setDiscPct, setLoose, turn,
    schemeOf, schemeFree, applyScheme, setFree, oversold,
    // GST and totals
    effType, gstMode, setGstMode, setNoGst, setLineGst, rateShown, rateText, setRateShown, totals,
    // saving
    save, peekNo, setSeries, keepSeries, nextNumberOffline, payNow, heldRows, heldTaken, partPaid, splitParts, previousOf, intoOf, setInto, receivedHow,
    movesOf, stockAfter, applyMove, writeCurrent, stockDiff, applyDiff, editing: () => front().editing,
  };
})();
