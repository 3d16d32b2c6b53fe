// The purchase voucher: a distributor's bill typed the way it is printed, one
// ruled row per line. Every line is worked out through `rowMoney` and Money,
// whatever footing its rate was typed on, so the totals, a batch's cost and
// the break-even never depend on how the chemist keyed the rate. This file
// holds the lines' money; purchase-*.js add the screen, the save and the drafts.
const Purchase = (() => {
  const UNIT_KINDS = Object.freeze(['Strip', 'Box', 'Pack', 'Bottle', 'Tube', 'Vial', 'Ampoule', 'Sachet', 'Jar', 'Pcs']);
  const LOOSE_KINDS = Object.freeze(['Tab', 'Cap', 'Strip', 'ml', 'gm', 'Pcs', 'Sachet', 'Amp', 'Drop']);
  const BREAKS = Object.freeze(['Strip', 'Box', 'Pack']);
  const GST_SLABS = Object.freeze(['', '0%', '5%', '18%', '28%']);
  const NO_EXP = /^(?:-+|—|na|n\/a|nil|none)$/i;
  const LEVELS = ['ptr', 'pts', 'disp'];
  const HALF_PAISA = 0.005;

  const num = (v) => Money.num(v);
  const text = (v) => (v === null || v === undefined ? '' : String(v)).trim();
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const extraOf = (p) => (p && isObj(p.extra) ? p.extra : {});
  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null ? String(r._id != null ? r._id : r.id) : '');
  const sameName = (a, b) => text(a).toLowerCase().replace(/\s+/g, ' ') === text(b).toLowerCase().replace(/\s+/g, ' ');
  const setting = (k, d) => {
    try { const v = Settings.get(k); return v === undefined || v === null ? d : v; } catch { return d; }
  };
  // The slab as the line keeps it: "5%"; '' for an exempt line.
  const slabText = (v) => (text(v) ? Money.rate(v) + '%' : '');
  const r2 = (v) => Money.round2(v);

  function blank() {
    return {
      supplier: '', billNo: '', billDate: Dates.today(),
      billDiscount: 0, billDiscPct: 0, billDiscFlat: true,
      roundOff: setting('roundOff', true) !== false, rateIncl: setting('purchaseRateIncl', false) === true,
      paidMode: 'none', paidAmount: 0, payMethod: 'cash', payRef: '',
      splitCash: 0, splitRest: 'upi', splitRef: '', paidFrom: '', paidFrom2: '',
      billPayable: 0, lines: [], editing: '', editingNo: '', editingAt: '', purchaseNo: '', was: null, shelfWas: null, nextNo: '',
    };
  }
  let S = blank();

  // ---- A line's money ----

  // Costs without GST when the shop claims it back, with it when it does not.
  const creditable = () => {
    try { return !!Settings.claimsGst(); } catch { return false; }
  };
  const inclOf = (line) => (S.rateIncl ? 1 + Money.rate(line.gstRate) / 100 : 1);
  function rowMoney(line) {
    const k = inclOf(line);
    return {
      rate: num(line.rate) / k, schemePct: num(line.schemePct), discPct: num(line.discPct),
      discAmt: num(line.discAmt) / k, gstRate: line.gstRate,
      qty: line.back ? -num(line.qty) : num(line.qty), free: line.back ? 0 : num(line.free),
    };
  }
  function totals() {
    return Money.purchaseTotals(S.lines.map(rowMoney), {
      billDiscount: S.billDiscFlat ? num(S.billDiscount) : 0,
      billDiscountPct: S.billDiscFlat ? 0 : num(S.billDiscPct),
      roundOff: !!S.roundOff, roundMode: setting('roundMode', 'nearest'), roundTo: setting('roundTo', 1),
    });
  }
  // What a bill read onto an empty voucher says is payable, against what its
  // lines come to here: the rupees apart when more than one, else 0.
  function payableApart() {
    const printed = num(S.billPayable);
    if (!(printed > 0) || !S.lines.length) return 0;
    const apart = r2(totals().payable - printed);
    return Math.abs(apart) > 1 ? apart : 0;
  }
  // A line read off a bill that does not add up there (the reading's own rule).
  const misread = (line) => line._amount !== undefined && !line.back && typeof Scan !== 'undefined'
    && Scan.misread({ ...rowMoney(line), batchNo: line.batchNo, exp: line.exp }, line._amount);
  const costOf = (line, factor) => Money.netRate(rowMoney(line), { creditable: creditable(), costFactor: factor });
  const sellsToFirms = () => ['wholesale', 'both'].includes(setting('bizType', 'retail'));

  // ---- Units ----

  function lineUnits(line) {
    const p = (line && line.p) || {};
    const ex = extraOf(p);
    const medPer = num(ex.unitsPerPack) > 1 ? num(ex.unitsPerPack) : 0;
    const med = { unit: text(p.unit), per: medPer, loose: text(ex.looseUnit), mfr: text(p.brand) };
    const out = Object.assign({}, med, { changed: { unit: false, per: false, mfr: false }, perGuess: 0, mfrGuess: '' });
    const u = isObj(line && line._units) ? line._units : {};
    const hand = !!u.over;
    if (text(u.unit) && text(u.unit) !== med.unit && (hand || !med.unit)) {
      out.unit = text(u.unit);
      out.changed.unit = true;
    }
    const per = num(u.per);
    if (per > 1 && (hand || !med.per) && (per !== med.per || (text(u.loose) && text(u.loose) !== med.loose))) {
      out.per = per;
      out.loose = text(u.loose) || med.loose || 'Tab';
      out.changed.per = true;
    }
    if (hand && !BREAKS.includes(out.unit) && out.per) { out.per = 0; out.loose = ''; out.changed.per = true; }
    if (hand && !(per > 1) && med.per && BREAKS.includes(out.unit)) { out.per = 0; out.loose = ''; out.changed.per = true; }
    if (text(u.mfr) && text(u.mfr) !== med.mfr && (hand || u.overMfr || !med.mfr)) { out.mfr = text(u.mfr); out.changed.mfr = true; }
    if (!out.per && num(u.perGuess) > 1) out.perGuess = num(u.perGuess);
    if (!out.mfr && text(u.mfrGuess)) out.mfrGuess = text(u.mfrGuess);
    return out;
  }

  function unitsOf(p, line) {
    let per, loose, first;
    if (line) {
      const lu = lineUnits(line);
      per = lu.per; loose = lu.loose; first = lu.unit || text(p && p.unit) || 'Pc';
    } else {
      const ex = extraOf(p);
      per = num(ex.unitsPerPack || (p && p.unitsPerPack)); loose = text(ex.looseUnit); first = text(p && p.unit) || 'Pc';
    }
    const two = per > 1 && !!loose && loose.toLowerCase() !== first.toLowerCase();
    return { first, second: two ? loose : '', per: per > 1 ? per : 0, two, needs: BREAKS.includes(first) && !(per > 1) };
  }

  // Same goods in another unit; the rupee discount is per unit, so it moves with the rate.
  const SCALE_UP = ['qty', 'free'];
  const SCALE_DOWN = ['rate', 'mrp', 'sale', 'ptr', 'pts', 'disp', 'discAmt'];
  function restate(line, k) {
    for (const f of SCALE_UP) if (num(line[f])) line[f] = r2(num(line[f]) * k);
    for (const f of SCALE_DOWN) if (num(line[f])) line[f] = r2(num(line[f]) / k);
  }
  function switchUnit(line, unit) {
    const u = unitsOf(line.p, line);
    if (!u.two) return false;
    const now = line.unit || u.first;
    if (unit === now) return false;
    if (unit === u.second) restate(line, u.per);
    else if (unit === u.first) restate(line, 1 / u.per);
    else return false;
    line.unit = unit;
    return true;
  }
  const inSecond = (line) => {
    const u = unitsOf(line.p, line);
    return u.two && !!line.unit && line.unit === u.second ? u : null;
  };
  function normaliseUnits(lines = S.lines) {
    for (const line of lines) {
      const u = inSecond(line);
      if (!u) continue;
      restate(line, 1 / u.per);
      line.unit = u.first;
    }
    return lines;
  }
  function inOwnUnit(line) {
    const u = inSecond(line);
    if (!u) return { qty: num(line.qty), free: num(line.free), rate: num(line.rate) };
    return { qty: r2(num(line.qty) / u.per), free: r2(num(line.free) / u.per), rate: r2(num(line.rate) * u.per) };
  }
  function setUnits(line, { unit, loose, per, mfr }) {
    normaliseUnits([line]);
    const cut = BREAKS.includes(unit);
    const n = Math.round(num(per));
    const size = cut && n > 1 ? n : 0;
    const u = Object.assign({}, isObj(line._units) ? line._units : {}, {
      mfr: text(mfr), unit, per: size, loose: size ? (text(loose) || 'Tab') : '', over: true, overMfr: true,
    });
    delete u.perGuess;
    delete u.mfrGuess;
    line._units = u;
    if (line.unit && line.unit !== unit) line.unit = unit;
    return line;
  }

  // ---- New lines and trade levels ----

  function refill(line, leave) {
    if (!sellsToFirms() || !line || line.back || typeof Bill === 'undefined') return line;
    const cost = costOf(line, totals().costFactor);
    const slab = text(line.gstRate) ? line.gstRate : line.p && line.p.gstRate;
    const lv = Bill.levelsFromFormula(line.p, num(line.mrp), cost, slab);
    const auto = isObj(line.lvAuto) ? line.lvAuto : (line.lvAuto = {});
    if (num(line.ptr) > 0 && !auto.ptr) {
      // A PTR typed by hand: the levels worked from a PTR follow it.
      for (const k of ['pts', 'disp']) lv[k] = Bill.computeLevel(Bill.formulaFor(line.p, k), num(line.mrp), cost, slab, num(line.ptr));
    }
    for (const k of LEVELS) {
      if (k === leave) continue;
      if (num(line[k]) > 0 && !auto[k]) continue;
      if (lv[k] > 0) { line[k] = lv[k]; auto[k] = true; } else if (auto[k]) { line[k] = 0; auto[k] = false; }
    }
    return line;
  }

  function lineOf(p) {
    const ex = extraOf(p);
    const given = (v) => v !== undefined && v !== null && text(v) !== '';
    const gstRate = slabText(given(p.gstRate) ? p.gstRate : ex.gstRate);
    const k = 1 + Money.rate(gstRate) / 100;
    // purchasePrice is on the shop's own cost footing: with GST unless it claims it back.
    const before = creditable() ? num(p.purchasePrice) : num(p.purchasePrice) / k;
    const batches = Array.isArray(ex.batches) ? ex.batches : [];
    const last = batches.length && isObj(batches[batches.length - 1]) ? batches[batches.length - 1] : {};
    const scheme = isObj(ex.scheme) ? ex.scheme : {};
    const line = {
      p, batchNo: '', exp: '', qty: 1, free: 0, rate: r2(S.rateIncl ? before * k : before),
      schemePct: 0, discFlat: false, discPct: 0, discAmt: 0,
      mrp: num(p.mrp), sale: num(last.sale ?? last.saleRate), ptr: num(ex.wholesalePrice), pts: num(last.pts), disp: num(last.disp),
      lvAuto: { ptr: false, pts: false, disp: false }, gstRate,
      dealBuy: num(scheme.buy) ? String(scheme.buy) : '', dealFree: num(scheme.free) ? String(scheme.free) : '',
      back: false,
    };
    return refill(line);
  }

  // ---- A filed purchase, and a line as it is filed ----

  const expReadable = (v) => !text(v) || NO_EXP.test(text(v)) || !!Dates.expiry(v);
  const expFiled = (v) => (!text(v) || NO_EXP.test(text(v)) ? '' : Dates.expiryShow(v));

  function itemOf(line) {
    const p = line.p || {};
    const r = rowMoney(line);
    const item = {};
    if (idOf(p)) item.productId = idOf(p);
    Object.assign(item, {
      productName: text(p.name), qty: num(line.qty), free: line.back ? 0 : num(line.free),
      unitPrice: Money.roundAt(r.rate, 6), total: Money.purchaseLine(r).total, unit: text(p.unit) || 'Pcs',
      batchNo: text(line.batchNo), expiryDate: expFiled(line.exp),
      schemePercent: num(line.schemePct), discountPercent: num(line.discPct), discountAmount: Money.roundAt(r.discAmt, 6),
      mrp: num(line.mrp), wholesale: num(line.ptr), pts: num(line.pts), disp: num(line.disp), saleRate: num(line.sale),
      gstRate: text(line.gstRate), returned: !!line.back,
    });
    return item;
  }
  // The bill date as filed: the instant local midnight begins the chosen day.
  const billDateFiled = (day = S.billDate) => Dates.dayStartIso(day);

  function linesOf(purchase, medicines, rateIncl) {
    const pur = isObj(purchase) ? purchase : {};
    const meds = Array.isArray(medicines) ? medicines : [];
    let thin = 0;
    const lines = (Array.isArray(pur.items) ? pur.items : []).filter(isObj).map((it) => {
      const name = text(it.productName || it.name);
      let p = it.productId != null ? meds.find((m) => idOf(m) === String(it.productId)) : null;
      if (!p && name) p = meds.find((m) => text(m.name).toLowerCase() === name.toLowerCase());
      if (!p) p = { _id: it.productId, id: it.productId, name: name || 'Item', unit: text(it.unit) || 'Pcs', extra: {} };
      if (!text(it.batchNo) && !('free' in it)) thin++;   // filed before lines carried their detail
      const gstRate = slabText(it.gstRate) || slabText(p.gstRate ?? extraOf(p).gstRate);
      const k = rateIncl ? 1 + Money.rate(gstRate) / 100 : 1;
      const unitPrice = num(it.unitPrice !== undefined && it.unitPrice !== null && it.unitPrice !== '' ? it.unitPrice : it.price);
      const discAmt = num(it.discountAmount);
      return {
        p, batchNo: text(it.batchNo), exp: text(it.expiryDate), qty: Money.purchasePaid(it, pur), free: num(it.free),
        rate: rateIncl ? r2(unitPrice * k) : unitPrice, schemePct: num(it.schemePercent), discPct: num(it.discountPercent),
        discAmt: rateIncl ? r2(discAmt * k) : discAmt, discFlat: discAmt > 0,
        mrp: num(it.mrp), sale: num(it.saleRate), ptr: num(it.wholesale), pts: num(it.pts), disp: num(it.disp),
        lvAuto: {}, gstRate, dealBuy: '', dealFree: '', back: !!it.returned,
      };
    });
    return { lines, thin };
  }

  // A cleared voucher is gone from this computer too.
  function clear() {
    try { globalThis.localStorage.removeItem('ph_purchase_draft'); } catch { /* nothing kept */ }
    S = blank();
    query = ''; where = 'top'; nat = { q: '', rows: [] };
  }

  function load(purchase, medicines) {
    if (!isObj(purchase)) return { error: 'Nothing to open' };
    // Typing on the voucher is parked, not thrown away, to make room for the correction.
    if (!S.editing && _in.hasWork() && !(S.shelfWas && S.shelfWas.length)) {
      const d = _in.makeDraft();
      _in.putParked(d).then((here) => {
        _in.toast(here ? `The voucher you were typing is parked on this computer: ${_in.draftWords(d)}. It joins the shop's drafts when the line is back.`
          : `The voucher you were typing is parked: ${_in.draftWords(d)}. Drafts (F7) brings it back.`);
        _in.paintCount();
      }, (e) => _in.toast(`The voucher you were typing could not be parked: ${(e && e.message) || 'no answer'}`, true));
    }
    clear();
    advance = null;
    useAdvance = true;
    const pur = purchase;
    S.editing = idOf(pur);
    S.editingNo = text(pur.billNo);
    S.editingAt = text(pur.updatedAt);
    S.purchaseNo = text(pur.purchaseNo);
    S.supplier = text(pur.vendorName || pur.supplierName || (isObj(pur.vendor) ? pur.vendor.name : ''));
    S.billNo = text(pur.billNo);
    S.billDate = Dates.localDay(pur.billDate || pur.date || Date.now()) || Dates.today();
    S.billDiscount = num(pur.discount);   // a per cent is never worked back out of the money
    S.billDiscFlat = true;
    S.roundOff = num(pur.roundOff) !== 0;
    const paid = num(pur.paidAmount);
    S.paidMode = paid <= 0 ? 'none' : paid >= num(pur.grandTotal) - 0.004 ? 'full' : 'part';
    S.paidAmount = paid;
    S.filedPaid = paid;
    S.filedFull = S.paidMode === 'full';
    Object.assign(S, _in.legsBack(pur));
    if (S.paidMode === 'none') S.payMethod = 'credit';
    S.rateIncl = pur.rateIncl === true;
    const read = linesOf(pur, medicines, S.rateIncl);
    S.lines = read.lines;
    S.was = read.lines.map((l) => Object.assign({}, l));
    if (Array.isArray(medicines)) meds = medicines;
    if (pane && pane.isConnected) { _in.paint(); _in.focusId('pvSupplier'); }
    return { ok: true, thin: read.thin };
  }

  // ======================================================================
  // The voucher's state on screen, shared with the part scripts
  // ======================================================================

  let pane = null;
  let meds = [];
  let onSaved = null;
  let query = '';
  let where = 'top';            // 'top', 'row' or 'line:<n>'
  let nat = { q: '', rows: [] };
  let saving = false;
  let giveUpTimer = 0;

  let advance = null;
  let useAdvance = true;
  let advanceAsked = 0;

  let parkedCount = null;
  // Internal: what the part scripts of Purchase share with this one; not for callers.
  const _in = {
    BREAKS, GST_SLABS, HALF_PAISA, LEVELS, LOOSE_KINDS, UNIT_KINDS, billDateFiled, clear, costOf,
    creditable, expFiled, expReadable, extraOf, idOf, inclOf, isObj, itemOf, lineOf, lineUnits,
    linesOf, misread, normaliseUnits, num, payableApart, r2, refill, rowMoney, sameName, sellsToFirms, setUnits, setting,
    switchUnit, text, totals, unitsOf,
    get S() { return S; }, set S(v) { S = v; },
    get advance() { return advance; }, set advance(v) { advance = v; },
    get advanceAsked() { return advanceAsked; }, set advanceAsked(v) { advanceAsked = v; },
    get giveUpTimer() { return giveUpTimer; }, set giveUpTimer(v) { giveUpTimer = v; },
    get meds() { return meds; }, set meds(v) { meds = v; },
    get nat() { return nat; }, set nat(v) { nat = v; },
    get onSaved() { return onSaved; }, set onSaved(v) { onSaved = v; },
    get pane() { return pane; }, set pane(v) { pane = v; },
    get parkedCount() { return parkedCount; }, set parkedCount(v) { parkedCount = v; },
    get query() { return query; }, set query(v) { query = v; },
    get saving() { return saving; }, set saving(v) { saving = v; },
    get useAdvance() { return useAdvance; }, set useAdvance(v) { useAdvance = v; },
    get where() { return where; }, set where(v) { where = v; },
  };

  return {
    _in,
    get state() { return S; },
    UNIT_KINDS, LOOSE_KINDS, BREAKS, GST_SLABS, NO_EXP,
    totals, rowMoney, inclOf, creditable, costOf, lineUnits, unitsOf, switchUnit, normaliseUnits, inOwnUnit, setUnits,
    lineOf, refill, linesOf, load, clear, itemOf, billDateFiled, expReadable, payableApart,
    get advance() { return advance; },
    get saving() { return saving; },
  };
})();
