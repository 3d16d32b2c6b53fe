// The purchase voucher: a distributor's bill typed the way it is printed, one
// ruled row per line. Every line is worked out through `rowMoney` and Money,
// whatever footing its rate was typed on, so the totals, a batch's cost and
// the break-even never depend on how the chemist keyed the rate.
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
      lines: [], editing: '', editingNo: '', editingAt: '', purchaseNo: '', was: null, shelfWas: null, nextNo: '',
    };
  }
  let S = blank();

  // ---- A line's money ----

  const creditable = () => {
    try { return !!Settings.tax().claims; } catch { return false; }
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
    if (!S.editing && hasWork() && !(S.shelfWas && S.shelfWas.length)) {
      const d = makeDraft();
      putParked(d).then((here) => {
        toast(here ? `The voucher you were typing is parked on this computer: ${draftWords(d)}. It joins the shop's drafts when the line is back.`
          : `The voucher you were typing is parked: ${draftWords(d)}. Drafts (F7) brings it back.`);
        paintCount();
      }, (e) => toast(`The voucher you were typing could not be parked: ${(e && e.message) || 'no answer'}`, true));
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
    Object.assign(S, legsBack(pur));
    if (S.paidMode === 'none') S.payMethod = 'credit';
    S.rateIncl = pur.rateIncl === true;
    const read = linesOf(pur, medicines, S.rateIncl);
    S.lines = read.lines;
    S.was = read.lines.map((l) => Object.assign({}, l));
    if (Array.isArray(medicines)) meds = medicines;
    if (pane && pane.isConnected) { paint(); focusId('pvSupplier'); }
    return { ok: true, thin: read.thin };
  }

  // ======================================================================
  // The screen
  // ======================================================================

  let pane = null;
  let meds = [];
  let onSaved = null;
  let query = '';
  let pick = 0;
  let where = 'top';            // 'top', 'row' or 'line:<n>'
  let lastBox = 'top';          // where the last medicine was typed
  let nat = { q: '', rows: [] };
  let natTimer = 0;
  let natAsked = '';
  let saving = false;
  let adding = false;
  let giveUpTimer = 0;
  const wiredPanes = new WeakSet();

  const NATIONAL_WAIT_MS = 200;
  const GIVE_UP_MS = 160;
  const RULED = 12;

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const money = (v) => Money.money(v);
  const toast = (m, bad) => (typeof Billing !== 'undefined' ? Billing.toast(m, bad) : null);
  const dialogOpen = () => !!document.querySelector('.modal-back, .wallmodal');
  const onScreen = () => !!pane && pane.isConnected && !pane.hidden && !pane.closest('[hidden]');
  const fig = (v) => (num(v) ? String(v) : '');

  const COLS_ALL = ['company', 'batch', 'exp', 'qty', 'unit', 'free', 'dealBuy', 'dealFree', 'rate', 'sch', 'disc', 'mrp', 'sale', 'gst', 'ptr', 'pts', 'disp'];
  const cols = () => (sellsToFirms() ? COLS_ALL : COLS_ALL.filter((c) => !LEVELS.includes(c)));

  function grid() {
    const incl = S.rateIncl;
    const g = [
      ['no', '#', 28, 'Line number'],
      ['item', 'Item', 0, ''],
      ['company', 'Company', 118, 'The company that makes it. Filled from the medicine, the bill or the medicine list — type to change it'],
      ['batch', 'Batch', 78, ''],
      ['exp', 'Exp (MM/YY)', 56, 'Expiry — MM/YY'],
      ['qty', 'Qty', 44, ''],
      ['unit', 'Unit', 104, 'Which unit the challan counted in'],
      ['free', 'Free', 40, ''],
      ['deal', 'Deal', 54, 'The distributor\'s standing deal on this medicine - buy so many, get so many free. Billing fills the free box from it at every slab. Blank both boxes to end the deal.'],
      ['rate', incl ? 'Rate incl. GST' : 'Rate', 62, incl ? 'The rate WITH GST in it — the GST is worked back out of it, not added on top' : 'The rate before GST, as the distributor prints it'],
      ['sch', 'Sch%', 42, ''],
      ['disc', 'Disc / A+L', 58, 'The challan\'s A/L column — off the rate, or ADDED when it is a minus. Tap the % on a row to key rupees instead'],
      ['mrp', 'MRP', 62, ''],
      ['sale', 'Sale rate', 58, 'What this shop will charge for this batch. Blank sells at the MRP'],
      ['gst', 'GST%', 50, 'The GST slab on this line. Taken from the medicine, and changeable here when the distributor\'s bill says otherwise'],
      ['ptr', 'PTR', 58, 'Price to a retailer — what a firm pays for this batch. Filled from the formula; type over it'],
      ['pts', 'PTS', 58, 'Price to a stockist. Blank bills at the PTR'],
      ['disp', 'DISP', 58, 'Dispensary / doctor rate. Blank bills at the retail rate'],
      ['cost', 'Cost/unit', 70, ''],
      ['amount', 'Amount', 80, ''],
      ['act', '', 80, ''],
    ];
    return sellsToFirms() ? g : g.filter(([k]) => !LEVELS.includes(k));
  }

  function footing() {
    let t = {};
    try { t = Settings.tax(); } catch { t = {}; }
    if (t.claims) return 'GST claimed back — stock at taxable cost';
    if (t.chosen === 'composition') return 'Composition — GST is part of cost';
    if (t.chosen === 'unregistered') return 'Not registered — GST is part of cost';
    return 'No GSTIN — GST is part of cost';
  }

  // ---- Row figures ----

  function costCell(line, factor) {
    const cost = costOf(line, factor);
    const slab = Money.rate(line.gstRate);
    const claims = creditable();
    let tax = {};
    try { tax = Settings.tax(); } catch { tax = {}; }
    const withGst = cost * (1 + slab / 100);
    let tip;
    if (claims) {
      tip = 'What one unit is costed at, WITHOUT GST — the shop claims the GST back';
      if (slab > 0 && cost > 0) tip += ` (${money(withGst)} with the ${slab}% GST)`;
    } else if (tax.chosen === 'composition') tip = 'What one unit is costed at, WITH GST — a composition shop cannot claim it back';
    else tip = 'What one unit is costed at, WITH GST — no GST credit is claimed';
    let warn = '';
    if (!line.back && cost > 0) {
      if (factor > 0 && factor < 0.6) {
        warn = `The bill discount takes ${Math.round((1 - factor) * 100)}% off every line's cost — check the discount under the bill: a scan can read one of the bill's totals there.`;
      } else if (num(line.mrp) > 0 && cost > num(line.mrp) + HALF_PAISA) {
        warn = 'This cost is above the MRP — check the rate, the GST and the bill discount.';
      }
    }
    const room = Money.discountHeadroom(cost, Money.mrpKept(line.mrp, line.gstRate, tax));
    let be = '';
    if (room !== null) {
      be = room <= 0
        ? '<span class="pv-be" title="This lot costs more than its MRP — there is no price that pays for it">costs over MRP</span>'
        : `<span class="pv-be" title="Break-even: sell at more than ${Math.floor(room)}% off MRP and this lot loses money">≤${Math.round(room)}% off MRP</span>`;
    }
    const under = claims && slab > 0 && cost > 0 ? `<small>${esc(money(withGst))} with GST</small>` : '';
    return { cost, html: `<td class="pv-cost${warn ? ' warn' : ''}" title="${esc(warn || tip)}">${esc(money(cost))}${under}${be}</td>` };
  }

  function lastRateMark(line) {
    if (!text(S.supplier) || typeof SupplierHistory === 'undefined') return '';
    const e = SupplierHistory.lastFrom(line.p && line.p.name, S.supplier);
    if (!e || !(e.rate > 0)) return '';
    const now = num(line.rate) / inclOf(line);
    const dearer = now > 0 && now > e.rate + HALF_PAISA;
    const d = e.date ? new Date(e.date) : null;
    const when = d && !Number.isNaN(d.getTime()) ? ` · ${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}` : '';
    const tip = `${S.supplier} charged ${money(e.rate)} last time${e.billNo ? ' — bill ' + e.billNo : ''}${dearer ? '. This bill is dearer.' : ''}`;
    return `<span class="pv-last${dearer ? ' dearer' : ''}" title="${esc(tip)}">last ${esc(money(e.rate))}${esc(when)}</span>`;
  }

  function levelCell(line, k, cost) {
    const v = num(line[k]);
    const off = typeof Bill !== 'undefined' ? Bill.offMrp(v, line.mrp) : null;
    let tip = off ? `${off.pct}% · ${money(off.amt)} off the MRP` : 'No MRP to measure it against';
    const below = v > 0 && cost > 0 && v < cost;
    if (v > 0 && cost > 0) {
      const d = Math.abs((v - cost) / cost * 100).toFixed(1);
      tip += below ? ` · BELOW the ${money(cost)} this costs you (${d}%)` : ` · above the ${money(cost)} this costs you (${d}%)`;
    }
    const auto = isObj(line.lvAuto) && line.lvAuto[k];
    if (auto) tip += ' · from the formula';
    const ph = { ptr: 'formula', pts: '= PTR', disp: '= retail' }[k];
    const note = off ? `<small>${off.pct.toFixed(1)}% off</small>` : '';
    return `<td class="pv-lv${below ? ' below' : ''}${auto ? ' auto' : ''}" title="${esc(tip)}"><input type="number" class="num" data-col="${k}" value="${esc(fig(v))}" placeholder="${ph}" data-own-enter>${note}</td>`;
  }

  function unitCell(line, i) {
    const u = unitsOf(line.p, line);
    const lu = lineUnits(line);
    let head;
    if (u.two) {
      const now = line.unit || u.first;
      const tip = `Which unit the challan counted in. Picking ${u.second} converts: ${u.per} ${u.second} make one ${u.first}, and the line total does not change`;
      head = `<select data-col="unit" title="${esc(tip)}" data-own-enter>${[u.first, u.second].map((x) => `<option${x === now ? ' selected' : ''}>${esc(x)}</option>`).join('')}</select>`;
    } else head = `<span class="pv-unit">${esc(lu.unit || text(line.p && line.p.unit) || 'Pc')}</span>`;
    let pill, tip;
    const first = lu.unit || text(line.p && line.p.unit) || 'Pc';
    if (lu.per > 1) {
      pill = `${lu.per} ${lu.loose}`;
      tip = `1 ${first} = ${lu.per} ${lu.loose}${lu.changed.per ? ' — goes on the medicine when the bill is saved' : ''}. Click to change`;
    } else if (lu.perGuess > 1 && BREAKS.includes(first)) {
      pill = `${lu.perGuess}?`;
      tip = `Nurvo AI's guess: ${lu.perGuess} in one ${first} — Enter to check it`;
    } else {
      pill = BREAKS.includes(first) ? '+' : '⋯';
      tip = 'Units and pack size — Enter or click to set';
    }
    const stop = !u.two && u.needs ? ' data-col="unit"' : ' tabindex="-1"';
    return `<td class="pv-unitcell">${head}<button type="button" class="pv-pill" data-act="units"${stop} title="${esc(tip)}">${esc(pill)}</button></td>`;
  }

  function lineRow(line, i, factor) {
    const name = text(line.p && line.p.name);
    const lu = lineUnits(line);
    const money3 = Money.purchaseLine(rowMoney(line));
    const atMrp = !line.back && num(line.mrp) > 0 && num(line.rate) >= num(line.mrp) - HALF_PAISA;
    const expBad = !expReadable(line.exp);
    let compTip = lu.changed.mfr ? 'Goes on the medicine when the bill is saved' : 'The company — type to change it';
    if (!lu.mfr && lu.mfrGuess) compTip = `Nurvo AI's guess: ${lu.mfrGuess} — Enter takes it, or type the company`;
    const slabs = GST_SLABS.slice();
    if (!slabs.includes(text(line.gstRate))) slabs.push(text(line.gstRate));
    const disc = line.discFlat ? line.discAmt : line.discPct;
    const cost = costCell(line, factor);
    const cells = [
      `<td class="pv-n">${i + 1}</td>`,
      `<td class="pv-it"><input class="pv-name" data-col="name" value="${esc(name)}" title="${esc(name + ' — type over it to change the medicine')}" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows>`
        + (line.back ? '<span class="pv-tag">returned</span>' : '') + lastRateMark(line) + '</td>',
      `<td><input data-col="company" value="${esc(lu.mfr)}" placeholder="${esc(lu.mfrGuess)}" title="${esc(compTip)}" data-own-enter></td>`,
      `<td><input data-col="batch" value="${esc(line.batchNo)}" placeholder="—" data-own-enter></td>`,
      `<td><input data-col="exp" value="${esc(line.exp)}" placeholder="MM/YY" maxlength="8" class="${expBad ? 'bad' : ''}"${expBad ? ' title="Not a date this screen can read — type the expiry as MM/YY, 06/27"' : ''} data-own-enter></td>`,
      `<td><input type="number" class="num" step="1" data-col="qty" value="${esc(String(num(line.qty)))}" data-own-enter></td>`,
      unitCell(line, i),
      `<td><input type="number" class="num" step="1" data-col="free" value="${esc(fig(line.free))}" data-own-enter></td>`,
      `<td class="pv-deal"><input data-col="dealBuy" value="${esc(line.dealBuy)}" placeholder="10" data-own-enter>+<input data-col="dealFree" value="${esc(line.dealFree)}" placeholder="1" data-own-enter></td>`,
      `<td${atMrp ? ' class="atmrp" title="The rate is the MRP or more — a distributor charges less than the MRP. Check the rate column on the bill: a scan can read the MRP into it."' : ''}><input type="number" class="num" data-col="rate" value="${esc(fig(line.rate))}" data-own-enter></td>`,
      `<td><input type="number" class="num" data-col="sch" value="${esc(fig(line.schemePct))}" data-own-enter></td>`,
      `<td class="pv-disc${num(disc) < 0 ? ' load' : ''}"><input type="number" class="num" data-col="disc" value="${esc(fig(disc))}" title="Off the rate. A MINUS adds instead — the +2 on a challan's A/L column is −2 here" data-own-enter>`
        + `<button type="button" class="pv-sw" data-act="discsw" tabindex="-1" title="${line.discFlat ? 'Rupees off the rate. Tap for a percentage' : 'A percentage off the rate. Tap for rupees'}">${line.discFlat ? '₹' : '%'}</button></td>`,
      `<td><input type="number" class="num" data-col="mrp" value="${esc(fig(line.mrp))}" data-own-enter></td>`,
      `<td><input type="number" class="num" data-col="sale" value="${esc(fig(line.sale))}" placeholder="= MRP" data-own-enter></td>`,
      `<td><select data-col="gst" data-own-enter>${slabs.map((s) => `<option value="${esc(s)}"${s === text(line.gstRate) ? ' selected' : ''}>${esc(s || '—')}</option>`).join('')}</select></td>`,
    ];
    if (sellsToFirms()) for (const k of LEVELS) cells.push(levelCell(line, k, cost.cost));
    cells.push(cost.html,
      `<td class="pv-amt">${esc(money(money3.total))}</td>`,
      `<td class="pv-act"><button type="button" data-act="ret" tabindex="-1" title="${line.back ? 'This is going back. Click to keep it instead.' : 'Short supply, damaged, expired — the van is taking this away'}"${line.back ? ' class="on"' : ''}>Return</button>`
        + '<button type="button" data-act="del" tabindex="-1" title="Take this line off the bill">×</button></td>');
    return `<tr class="pv-line${line.back ? ' back' : ''}" data-line="${i}">${cells.join('')}</tr>`;
  }

  function sheetRows(t) {
    const g = grid();
    const rows = S.lines.map((l, i) => lineRow(l, i, t.costFactor));
    const n = S.lines.length;
    if (!n) {
      rows.push(`<tr class="pv-next"><td class="pv-n">1</td><td class="pv-hint" colspan="${g.length - 1}">Type a medicine in the row, or in the box above — the bill fills down, Enter walks across.</td></tr>`);
    } else {
      rows.push(`<tr class="pv-next"><td class="pv-n">${n + 1}</td><td class="pv-it"><input id="pu-rowentry" placeholder="+ Medicine — type, ↑↓, Enter" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows value="${where === 'row' ? esc(query) : ''}"></td>`
        + g.slice(2).map(() => '<td></td>').join('') + '</tr>');
    }
    for (let k = n + 2; k <= RULED; k++) rows.push(`<tr class="pv-fill"><td class="pv-n">${k}</td>${g.slice(1).map(() => '<td></td>').join('')}</tr>`);
    return rows.join('');
  }

  function footHtml(t) {
    const pct = !S.billDiscFlat && t.billDiscount > 0 ? `<span class="pv-eq">= ${esc(money(t.billDiscount))}</span>` : '';
    const ro = Math.abs(t.roundOffAmount) >= HALF_PAISA
      ? `<span class="pv-ro">${t.roundOffAmount > 0 ? 'plus' : 'minus'} ${Math.abs(t.roundOffAmount).toFixed(2)}</span>` : '';
    return `<span>Taxable <b>${esc(money(t.taxable))}</b></span><span>GST <b>${esc(money(t.tax))}</b></span><span>Gross <b>${esc(money(t.gross))}</b></span>`
      + `<label class="pv-bd">Bill discount <input id="pvBillDisc" type="number" class="num" placeholder="0" value="${esc(fig(S.billDiscFlat ? S.billDiscount : S.billDiscPct))}" data-own-enter>`
      + `<button type="button" class="pv-sw" data-act="billsw" title="${S.billDiscFlat ? 'Rupees off the bill. Tap for a percentage' : 'A percentage off the bill. Tap for rupees'}">${S.billDiscFlat ? '₹' : '%'}</button></label>${pct}`
      + `<label class="pv-tick"><input type="checkbox" id="pvIncl"${S.rateIncl ? ' checked' : ''}> Rates incl. GST</label>`
      + `<label class="pv-tick"><input type="checkbox" id="pvRound"${S.roundOff ? ' checked' : ''}> Round off ${ro}</label>`
      + `<span class="pv-pay">Payable <b id="pvPayable">${esc(money(t.payable))}</b></span>`;
  }

  function html() {
    const g = grid();
    const t = totals();
    let shop = '';
    try { shop = Settings.shop().shopName; } catch { shop = ''; }
    const title = S.editing ? `Correcting purchase ${S.editingNo}` : 'Purchase Voucher';
    const canRead = typeof Scan !== 'undefined' && Scan && typeof Scan.run === 'function';
    const readBtn = (src, label) => `<button type="button" class="pv-read" data-read="${src}"${canRead && !saving ? '' : ' disabled'}`
      + ` title="${canRead ? `Read the distributor's bill from ${src === 'sheet' ? 'a spreadsheet' : src === 'pdf' ? 'a PDF' : 'a photograph'}` : 'Reading a bill is not on this computer yet'}">${label}</button>`;
    const wide = sellsToFirms() ? ' wide' : '';
    return `<div class="pv">`
      + `<div class="pv-head"><div class="pv-title">${esc(title)}</div><div class="pv-shop">${esc(shop)}</div><div class="pv-footing">${esc(footing())}</div></div>`
      + '<div class="pv-party">'
      + `<label class="pv-sup">Supplier <kbd>F2</kbd><input id="pvSupplier" value="${esc(S.supplier)}" placeholder="Type to find, ↓ for the list" autocomplete="off" spellcheck="false" data-own-enter></label>`
      + `<label>Bill no<input id="pvBillNo" value="${esc(S.billNo)}" autocomplete="off" data-own-enter></label>`
      + `<span class="pv-serial" id="pvSerial" title="The shop's own serial for this purchase. Settings → Invoice design → Purchase number sets how it starts.">${serialHtml()}</span>`
      + `<label>Date <kbd>F3</kbd><input id="pvDate" type="date" value="${esc(S.billDate)}" data-own-enter></label>`
      + readBtn('photo', '📷 Photo') + readBtn('pdf', '📄 PDF') + readBtn('sheet', '📊 Excel')
      + `<button type="button" id="pvDrafts">Drafts <b id="pvDraftsN"${parkedCount ? '' : ' hidden'}>${parkedCount || ''}</b> · F7</button>`
      + `<button type="button" id="pvNew"${saving ? ' disabled' : ''}>+ New medicine · Alt+C</button>`
      + '</div>' + advanceHtml()
      + '<p class="pv-note">Short supply, a damaged strip or an expired batch the van takes away goes on this same bill: press Return on its row — it comes off what is owed and off the shelf.</p>'
      + `<div class="pv-item"><input id="pu-entry" placeholder="Medicine (F4) — type, ↑↓, Enter" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows value="${where === 'top' ? esc(query) : ''}"></div>`
      + `<div class="pv-frame"><table class="pv-sheet${wide}"><colgroup>${g.map(([k, , w]) => `<col class="c-${k}"${w ? ` style="width:${w}px"` : ''}>`).join('')}</colgroup>`
      + `<thead><tr>${g.map(([k, h, , tip]) => `<th class="h-${k}"${tip ? ` title="${esc(tip)}"` : ''}>${esc(h)}</th>`).join('')}</tr></thead>`
      + `<tbody>${sheetRows(t)}</tbody></table></div>`
      + (S.lines.length ? '' : `<p class="pv-drafts-line" id="pvDraftsLine"${parkedCount ? '' : ' hidden'}>${parkedCount ? esc(`${plural(parkedCount, 'draft', 'drafts')} parked — F7 to open`) : ''}</p>`)
      + `<div class="pv-foot">${footHtml(t)}</div>` + payRowHtml(t.payable)
      + '<div class="pv-offers" hidden></div>'
      + '</div>';
  }

  // ---- Drawing, and the caret kept across a redraw ----

  function caretNow() {
    const a = document.activeElement;
    if (!a || !pane || !pane.contains(a)) return null;
    const row = a.closest('tr[data-line]');
    return {
      id: a.id, line: row ? row.getAttribute('data-line') : null, col: a.getAttribute('data-col'),
      value: a.value, start: safe(() => a.selectionStart), end: safe(() => a.selectionEnd),
    };
  }
  function safe(f) { try { return f(); } catch { return null; } }
  function caretBack(c) {
    if (!c) return;
    let el = c.id ? pane.querySelector('#' + CSS.escape(c.id)) : null;
    if (!el && c.line !== null && c.col) el = cell(Number(c.line), c.col);
    if (!el) return;
    if (typeof c.value === 'string' && el.value !== c.value && el.tagName === 'INPUT') el.value = c.value;
    el.focus();
    if (c.start !== null && c.end !== null) safe(() => el.setSelectionRange(c.start, c.end));
  }

  // A box giving up the caret while the pane is replaced fires its change
  // mid-paint: the value is taken, and the paint under way draws it.
  let painting = false;
  function paint(keep) {
    if (!pane || painting) return;
    const c = keep ? caretNow() : null;
    painting = true;
    try { pane.innerHTML = html(); } finally { painting = false; }
    const sup = pane.querySelector('#pvSupplier');
    if (typeof Suppliers !== 'undefined') {
      Suppliers.attachPicker(sup, (card, made, err) => {
        if (err || !card) { toast(err || 'Could not pick the supplier', true); return; }
        S.supplier = card.name;
        sup.value = card.name;
        if (made) toast(`${card.name} added as a supplier`);
        focusId('pvBillNo');
        paint(true);
        loadAdvance(card.name);
      }, true);
    }
    pane.querySelectorAll('[data-col="exp"]').forEach((b) => Dates.autoSlash(b));
    if (c) caretBack(c);
    keepDraft();
  }

  // A background answer redraws only when no box of the voucher holds the caret.
  function quietRedraw(keepCaret) {
    if (!onScreen() || dialogOpen()) return;
    if (keepCaret) { paint(true); return; }
    if (typeof Walk !== 'undefined' && Walk.busy(pane)) return;
    paint();
  }

  const cell = (i, col) => pane.querySelector(`tr[data-line="${i}"] [data-col="${col}"]`);
  function focusEl(el) {
    if (!el) return;
    el.focus();
    if (el.tagName === 'INPUT') safe(() => el.select());
  }
  const focusId = (id) => focusEl(pane && pane.querySelector('#' + id));
  function itemBox(preferRow) {
    const row = pane.querySelector('#pu-rowentry');
    return row && (preferRow || lastBox === 'row') ? row : pane.querySelector('#pu-entry');
  }
  function toItem(preferRow) { dropOffers(); focusEl(itemBox(preferRow)); }

  function draw(element, medicines, opts) {
    pane = element;
    if (Array.isArray(medicines)) meds = medicines;
    onSaved = opts && typeof opts.onSaved === 'function' ? opts.onSaved : onSaved;
    if (!wiredPanes.has(pane)) { wiredPanes.add(pane); wire(pane); }
    if (typeof SupplierHistory !== 'undefined') SupplierHistory.load().then(() => quietRedraw(), () => {});
    const back = restore();
    paint();
    focusId('pvSupplier');
    if (back) {
      toast(`Kept from last time — ${plural(S.lines.length, 'line', 'lines')}${text(S.supplier) ? ` from ${text(S.supplier)}` : ''}, still unsaved.`
        + (S.shelfWas && S.shelfWas.length ? ' Part of its stock is already on the shelf from a save that stopped — saving will not add it twice.' : ''));
      if (text(S.supplier)) loadAdvance(S.supplier);
    }
    if (!S.nextNo && !S.editing) peekNo();
    parked().catch(() => {});
  }

  // ---- Taking what a box holds ----

  const NUM_FIELDS = { qty: 'qty', free: 'free', rate: 'rate', sch: 'schemePct', mrp: 'mrp', sale: 'sale', ptr: 'ptr', pts: 'pts', disp: 'disp' };
  const REFILLS = new Set(['qty', 'free', 'rate', 'sch', 'disc', 'mrp', 'gst', 'unit']);

  // Answers whether the line changed.
  function take(el) {
    const row = el.closest('tr[data-line]');
    const col = el.getAttribute('data-col');
    if (!row || !col || col === 'name') return false;
    const line = S.lines[Number(row.getAttribute('data-line'))];
    if (!line) return false;
    const v = el.value;
    let changed = false;
    const put = (k, val) => { if (line[k] !== val) { line[k] = val; changed = true; } };
    if (NUM_FIELDS[col]) put(NUM_FIELDS[col], num(v));
    else if (col === 'disc') put(line.discFlat ? 'discAmt' : 'discPct', num(v));
    else if (col === 'batch') put('batchNo', v.trim());
    else if (col === 'exp') put('exp', Dates.expiryShow(v));
    else if (col === 'dealBuy' || col === 'dealFree') put(col, v.trim());
    else if (col === 'gst') put('gstRate', v);
    else if (col === 'unit' && el.tagName === 'SELECT') changed = switchUnit(line, v);
    else if (col === 'company') {
      const shown = lineUnits(line).mfr;
      if (v.trim() !== shown && v.trim()) {
        line._units = Object.assign({}, line._units || {}, { mfr: v.trim(), overMfr: true });
        delete line._units.mfrGuess;
        changed = true;
      }
    }
    if (!changed) return false;
    if (LEVELS.includes(col)) {
      line.lvAuto = Object.assign({}, line.lvAuto, { [col]: false });
      if (col === 'ptr') refill(line, 'ptr');
    } else if (REFILLS.has(col)) refill(line);
    return true;
  }

  function nextCell(i, col, step, withCompany) {
    const list = [...pane.querySelectorAll(`tr[data-line="${i}"] [data-col]`)]
      .filter((el) => el.getAttribute('data-col') !== 'name' && (withCompany || el.getAttribute('data-col') !== 'company'));
    const at = list.findIndex((el) => el.getAttribute('data-col') === col);
    return list[at + step] || null;
  }

  function sameColumn(i, col) {
    if (cell(i, col)) return cell(i, col);
    const order = cols();
    const at = order.indexOf(col);
    for (let k = at + 1; k < order.length; k++) if (cell(i, order[k])) return cell(i, order[k]);
    for (let k = at - 1; k >= 0; k--) if (cell(i, order[k])) return cell(i, order[k]);
    return null;
  }

  function atEdge(el, right) {
    if (el.tagName === 'SELECT' || el.tagName === 'BUTTON') return true;
    const s = safe(() => el.selectionStart);
    const e = safe(() => el.selectionEnd);
    if (s === null || e === null) return true;          // a number box: no caret to read
    const len = el.value.length;
    if (s === 0 && e === len) return true;               // walked into: all selected
    if (s !== e) return false;
    return right ? e === len : s === 0;
  }

  function gridKey(e, el) {
    const row = el.closest('tr[data-line]');
    const i = Number(row.getAttribute('data-line'));
    const col = el.getAttribute('data-col');
    const go = (target) => { paint(); if (typeof target === 'function') target(); };
    if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      if (col === 'company' && !el.value.trim() && el.placeholder) {
        el.value = el.placeholder;   // an empty box showing a guess takes the guess
      }
      if (col === 'unit' && el.tagName === 'BUTTON') { openUnits(i, true); return; }
      take(el);
      const next = nextCell(i, col, 1, false);
      const nextCol = next && next.getAttribute('data-col');
      go(() => (nextCol ? focusEl(cell(i, nextCol)) : toItem()));
      return;
    }
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      take(el);
      const j = i + (e.key === 'ArrowDown' ? 1 : -1);
      go(() => (j >= 0 && j < S.lines.length ? focusEl(sameColumn(j, col)) : toItem()));
      return;
    }
    if ((e.key === 'ArrowRight' || e.key === 'ArrowLeft') && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      const right = e.key === 'ArrowRight';
      if (!atEdge(el, right)) return;
      e.preventDefault();
      take(el);
      const next = nextCell(i, col, right ? 1 : -1, true);
      const nextCol = next && next.getAttribute('data-col');
      go(() => (nextCol ? focusEl(cell(i, nextCol)) : right ? toItem() : focusEl(cell(i, 'name'))));
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      take(el);
      go(() => toItem());
    }
  }

  // ---- Finding a medicine: one query for the three boxes ----

  const norm = (v) => text(v).toLowerCase().replace(/\s+/g, ' ');
  // The shelf's names, kept while the list is the same: a keystroke must not walk 5,000 names twice.
  let namesOf = { list: null, size: -1, set: new Set() };
  function shelfNames() {
    if (namesOf.list !== meds || namesOf.size !== meds.length) {
      namesOf = { list: meds, size: meds.length, set: new Set(meds.map((m) => norm(m && m.name))) };
    }
    return namesOf.set;
  }
  // One answer per query, national rows and shelf: the keys and the drawing share it.
  let offered = { key: null, hits: [], all: [] };
  function refresh() {
    const k = [query, nat.q, nat.rows.length, meds.length].join('\u0001');
    if (offered.key === k && offered.list === meds) return offered;
    const q = norm(query);
    const hits = q && typeof Search !== 'undefined' ? Search.rank(meds, query, 10) : [];
    const all = hits.map((p) => ({ p }));
    if (q) {
      const names = shelfNames();
      if (nat.q === query) for (const row of nat.rows) if (!names.has(norm(row.name))) all.push({ row });
      if (!names.has(q)) all.push({ door: text(query) });
    }
    offered = { key: k, list: meds, hits, all };
    return offered;
  }
  const shelfHits = () => refresh().hits;
  const offers = () => refresh().all;

  function boxOf(w) {
    if (!pane) return null;
    if (w === 'top') return pane.querySelector('#pu-entry');
    if (w === 'row') return pane.querySelector('#pu-rowentry');
    const i = Number(String(w).slice(5));
    return cell(i, 'name');
  }
  function dropOffers() {
    const list = pane && pane.querySelector('.pv-offers');
    if (list) { list.hidden = true; list.innerHTML = ''; }
    placedUnder = null;
  }

  function drawOffers() {
    const list = pane.querySelector('.pv-offers');
    const box = boxOf(where);
    const all = offers();
    if (!box || !all.length) { dropOffers(); return; }
    pick = Math.max(0, Math.min(pick, all.length - 1));
    const salt = typeof SaltUI !== 'undefined' && SaltUI && typeof SaltUI.on === 'function' && SaltUI.on();
    const shelf = all.filter((o) => o.p);
    const parts = [];
    let k = 0;
    const lit = () => (k === pick ? ' on' : '');
    if (shelf.length) {
      parts.push('<div class="pv-of-head"><span>Medicine</span><span>Pack</span><span>Stock</span></div>');
      for (const o of shelf) {
        const ex = extraOf(o.p);
        parts.push(`<div class="pv-of${lit()}" data-k="${k}"><span>${esc(o.p.name)}${salt && ex.salt ? `<small>${esc(ex.salt)}</small>` : ''}</span>`
          + `<span>${esc(ex.pack || o.p.unit || '')}</span><span>${esc(Money.qty(o.p.quantity))} in stock</span></div>`);
        k++;
      }
    }
    const rows = all.filter((o) => o.row);
    if (rows.length) {
      if (!shelf.length) parts.push('<div class="pv-of-title">Not on your shelf — from the national list</div>');
      for (const o of rows) {
        const r = o.row;
        parts.push(`<div class="pv-of pv-nat${lit()}" data-k="${k}" title="${esc(`Add ${r.name} to your shelf and onto this bill`)}">`
          + `<span>${esc(r.name)}${r.salt ? `<small>${esc(r.salt)}</small>` : ''}</span><span>${esc(r.mfr || '')}</span><span>${r.mrp ? esc(money(r.mrp)) : ''}</span></div>`);
        k++;
      }
    } else if (!shelf.length && natPending()) {
      parts.push('<div class="pv-of-title">Nothing on your shelf matches. Looking it up…</div>');
    }
    const door = all.find((o) => o.door !== undefined);
    if (door) {
      parts.push(`<div class="pv-of pv-door${lit()}" data-k="${k}"><b>Add “${esc(door.door)}” as a new medicine</b>`
        + '<small>It goes on the shelf and straight onto this bill · Alt+C</small></div>');
    }
    // The box does not move while it is typed in: its place is read when the list opens under it.
    const at = list.hidden || placedUnder !== box ? box.getBoundingClientRect() : null;
    list.innerHTML = parts.join('');
    list.hidden = false;
    if (at) { place(list, at); placedUnder = box; }
  }
  let placedUnder = null;
  const natPending = () => natTimer !== 0 || (natAsked === query && nat.q !== query);

  // Held to the window, not the scrolling sheet: opens upwards when the room below is short.
  function place(list, r) {
    const h = window.innerHeight || 800;
    const below = h - r.bottom;
    const above = r.top;
    list.style.left = r.left + 'px';
    list.style.width = Math.max(r.width, 560) + 'px';
    if (below < 260 && above > below) {
      list.style.top = '';
      list.style.bottom = (h - r.top) + 'px';
      list.style.maxHeight = (above - 12) + 'px';
    } else {
      list.style.bottom = '';
      list.style.top = r.bottom + 'px';
      list.style.maxHeight = (below - 12) + 'px';
    }
  }

  function askNational() {
    clearTimeout(natTimer);
    natTimer = 0;
    const q = query;
    const t = text(q);
    if (t.length < 3 || natAsked === q || typeof Master === 'undefined' || typeof Master.search !== 'function') return;
    if (shelfHits().some((p) => norm(p.name).startsWith(norm(t)))) return;
    const from = where;
    natTimer = setTimeout(async () => {
      natTimer = 0;
      natAsked = q;
      let rows = [];
      try { rows = await Master.search(t, 6); } catch { rows = []; }
      if (query !== q) return;     // the word has changed since
      nat = { q, rows: Array.isArray(rows) ? rows : [] };
      pick = 0;
      const box = boxOf(from);
      if (where === from && box && document.activeElement === box && !dialogOpen()) drawOffers();
    }, NATIONAL_WAIT_MS);
  }

  function typed(box, w) {
    if (where !== w) { where = w; nat = { q: '', rows: [] }; }
    query = box.value;
    pick = 0;
    drawOffers();
    askNational();
  }

  function takeOffer(o) {
    if (!o) return;
    if (o.p) putOn(o.p);
    else if (o.row) addNew({ row: o.row });
    else if (o.door !== undefined) addNew({ name: o.door });
  }

  function putOn(p) {
    dropOffers();
    if (String(where).startsWith('line:')) { changeMedicine(Number(where.slice(5)), p); return; }
    lastBox = where === 'row' ? 'row' : 'top';
    S.lines.push(lineOf(p));
    query = '';
    where = lastBox;
    nat = { q: '', rows: [] };
    paint();
    focusEl(cell(S.lines.length - 1, 'batch'));
  }

  const CARRIED = ['rate', 'mrp', 'sale', 'ptr', 'pts', 'disp', 'gstRate', 'dealBuy', 'dealFree'];
  function changeMedicine(i, p) {
    const line = S.lines[i];
    if (!line) return;
    // What still holds the old medicine's own figure takes the new one's; a hand's figure stays.
    const wasNew = lineOf(line.p);
    const now = lineOf(p);
    for (const k of CARRIED) if (String(line[k]) === String(wasNew[k])) line[k] = now[k];
    line.p = p;
    line.lvAuto = {};
    delete line.unit;
    refill(line);
    query = '';
    where = lastBox;
    nat = { q: '', rows: [] };
    paint();
    focusEl(cell(i, 'batch'));
    toast(`Line ${i + 1} is now ${text(p.name)}`);
  }

  function itemKey(e, box, w) {
    if (e.isComposing || !['ArrowDown', 'ArrowUp', 'Enter', 'Escape', 'o', 'O'].includes(e.key)) return;
    const all = text(box.value) ? offers() : [];
    const open = all.length > 0;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (!open) return;
      e.preventDefault();
      e.stopPropagation();
      pick = Math.max(0, Math.min(all.length - 1, pick + (e.key === 'ArrowDown' ? 1 : -1)));
      drawOffers();
    } else if (e.key === 'Enter') {
      if (!open) return;
      e.preventDefault();
      e.stopPropagation();
      takeOffer(all[pick]);
    } else if (e.key === 'Escape') {
      if (!text(box.value)) return;     // an empty box: Esc means back
      e.preventDefault();
      e.stopPropagation();
      box.value = '';
      query = '';
      dropOffers();
    } else if ((e.key === 'o' || e.key === 'O') && e.altKey && !e.ctrlKey && !e.metaKey) {
      saltFinder(e, all);
    }
  }

  function saltFinder(e, all) {
    if (typeof SaltUI === 'undefined' || !SaltUI || typeof SaltUI.on !== 'function' || !SaltUI.on()) return;
    e.preventDefault();
    const litMed = all[pick] && all[pick].p;
    const q = litMed && extraOf(litMed).salt ? extraOf(litMed).salt : text(query);
    SaltUI.finder(q, { list: meds, onPick: (m) => putOn(m), onMarket: (row) => addNew({ row }) });
  }

  function nameKey(e, box) {
    const i = Number(box.closest('tr[data-line]').getAttribute('data-line'));
    const line = S.lines[i];
    const differs = text(box.value) !== text(line.p && line.p.name);
    if (differs) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        giveUp(i, true);
        return;
      }
      itemKey(e, box, 'line:' + i);
      return;
    }
    if (e.key === 'Enter') { e.preventDefault(); focusEl(cell(i, 'batch')); } else if (e.key === 'ArrowRight' && atEdge(box, true)) {
      e.preventDefault(); focusEl(cell(i, 'company'));
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const j = i + (e.key === 'ArrowDown' ? 1 : -1);
      if (j >= 0 && j < S.lines.length) focusEl(cell(j, 'name')); else toItem();
    } else if (e.key === 'Escape') { e.preventDefault(); toItem(); }
  }

  function giveUp(i, stay) {
    clearTimeout(giveUpTimer);
    if (where !== 'line:' + i) return;
    query = '';
    where = lastBox;
    nat = { q: '', rows: [] };
    dropOffers();
    const box = cell(i, 'name');
    if (box && S.lines[i]) box.value = text(S.lines[i].p && S.lines[i].p.name);
    if (stay && box) focusEl(box);
  }

  // ---- The new-medicine dialog ----

  function addNew({ name = '', row = null } = {}) {
    if (adding || saving || typeof Billing === 'undefined') return;
    adding = true;
    const changing = String(where).startsWith('line:') ? Number(where.slice(5)) : null;
    dropOffers();
    const m = row && typeof Master !== 'undefined' ? Master.asMedicine(row) : null;
    const saltOn = typeof SaltUI !== 'undefined' && SaltUI && typeof SaltUI.on === 'function' && SaltUI.on();
    let startName = m ? m.name : text(name);
    let startSalt = m ? m.salt : '';
    const known = saltOn && typeof Salt !== 'undefined' ? Salt.known(meds.concat(nat.rows.map((r) => ({ extra: { salt: r.salt } })))).slice(0, 400) : [];
    if (!m && saltOn && typeof Salt !== 'undefined' && startName && Salt.looksLike(startName, known)) {
      startSalt = known.find((s) => Salt.same(s, startName)) || startName;
      startName = '';
    }
    const heading = startName ? `Add ${startName}` : 'A new medicine';
    const from = m ? `From the national list — ${[m.brand, m.salt].filter(Boolean).join(' · ')}. ` : 'Just enough to bill it. ';
    const h = `<h3>${esc(heading)}</h3><p class="sub">${esc(from)}The batch, expiry, quantity and rate come from the line you are about to type.</p>`
      + '<div class="pv-new">'
      + `<label>Medicine<input name="name" value="${esc(startName)}" placeholder="As printed on the pack"></label>`
      + `<label>Company<input name="brand" value="${esc(m ? m.brand : '')}"></label>`
      + (saltOn ? `<label>Salt<input name="salt" list="pvSalts" value="${esc(startSalt)}" placeholder="Pantoprazole (40mg)"><datalist id="pvSalts">${known.map((s) => `<option value="${esc(s)}">`).join('')}</datalist></label>` : '')
      + `<label>Sold as<input name="unit" value="${esc(m ? m.unit : 'Strip')}"></label>`
      + '<label>GST %<select name="gst"><option>5%</option><option>18%</option><option>0%</option></select></label>'
      + '<label>HSN<input name="hsn" value="3004" placeholder="3004"></label>'
      + `<label>MRP<input name="mrp" type="number" value="${esc(m && m.mrp ? m.mrp : '')}"></label>`
      + (sellsToFirms() ? '<label>Trade rate<input name="trade" type="number" placeholder="from rule"></label>' : '')
      + '</div><p class="pv-new-err" hidden></p>'
      + '<div class="modal-actions"><button type="button" class="primary" data-add>Add and put on this bill</button></div>';
    Billing.modal(h, (back, close) => {
      const f = (n) => back.querySelector(`[name="${n}"]`);
      const btn = back.querySelector('[data-add]');
      const err = back.querySelector('.pv-new-err');
      const say = (w) => { err.textContent = w; err.hidden = false; };
      btn.addEventListener('click', async () => {
        const nm = text(f('name').value);
        if (!nm) { say('It needs a name.'); return; }
        btn.disabled = true;
        btn.textContent = 'Adding…';
        const extra = { app: 'pharmacy', batches: [] };
        const trade = f('trade') ? num(f('trade').value) : 0;
        if (trade > 0) extra.wholesalePrice = trade;
        if (m) {
          if (m.salt) extra.salt = m.salt;
          if (m.form) extra.form = m.form;
          if (m.unitsPerPack > 1) { extra.unitsPerPack = m.unitsPerPack; extra.looseUnit = 'Tab'; }
          if (m.img) extra.img = m.img;
          if (m.rx) extra.rx = 1;
          if (m.mkey) extra.mkey = m.mkey;
        }
        if (f('salt') && text(f('salt').value)) extra.salt = text(f('salt').value);
        const body = {
          name: nm, brand: text(f('brand').value), unit: text(f('unit').value) || 'Strip', category: 'Health',
          quantity: 0, mrp: num(f('mrp').value), sellingPrice: 0, purchasePrice: 0,
          gstRate: f('gst').value || '5%', gstType: 'include', hsnCode: text(f('hsn').value) || '3004', extra,
        };
        let p;
        try {
          const a = await API.request('/products', { method: 'POST', body });
          p = a && isObj(a.product) ? a.product : a;
          if (!idOf(p)) throw new Error('The server did not return it');
        } catch (e) {
          btn.disabled = false;
          btn.textContent = 'Add and put on this bill';
          say(e && e.message ? e.message : 'Could not add it.');
          return;
        }
        meds.unshift(p);
        adding = false;
        close();
        if (changing !== null) where = 'line:' + changing;
        putOn(p);
        toast(`${text(p.name)} added to your shelf`);
      });
    }, () => { adding = false; });
  }

  // ---- The units dialog ----

  function openUnits(i, fromEnter) {
    const line = S.lines[i];
    if (!line || typeof Billing === 'undefined') return;
    const lu = lineUnits(line);
    const first = line.unit && line.unit !== lu.unit ? lu.unit : lu.unit || text(line.p.unit) || 'Strip';
    const kinds = UNIT_KINDS.includes(first) ? UNIT_KINDS : [first].concat(UNIT_KINDS);
    const per = lu.per || lu.perGuess || '';
    const loose = lu.loose || (per ? 'Tab' : '');
    const h = `<h3>${esc(text(line.p.name))}</h3><p class="sub">Units and company, as they will be saved on this medicine with the bill. Enter goes to the next box; ← → move between them.</p>`
      + '<div class="pv-units">'
      + `<label>1st unit — what the shelf counts<select name="unit">${kinds.map((k) => `<option${k === first ? ' selected' : ''}>${esc(k)}</option>`).join('')}</select></label>`
      + `<label>2nd unit — what one is cut into<select name="loose"><option value="">—</option>${LOOSE_KINDS.map((k) => `<option${k === loose ? ' selected' : ''}>${esc(k)}</option>`).join('')}</select></label>`
      + `<label>1 = ? of the 2nd unit<input name="per" type="number" step="1" placeholder="15" value="${esc(per)}"></label>`
      + `<label>Company<input name="mfr" value="${esc(lu.mfr || lu.mfrGuess)}"></label>`
      + '</div><div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-use>Use these</button></div>';
    Billing.modal(h, (back, close) => {
      const f = (n) => back.querySelector(`[name="${n}"]`);
      const sync = () => {
        const cut = BREAKS.includes(f('unit').value);
        f('loose').disabled = !cut;
        f('per').disabled = !cut;
        if (cut && !f('loose').value) f('loose').value = 'Tab';
      };
      f('unit').addEventListener('change', sync);
      sync();
      const boxes = ['unit', 'loose', 'per', 'mfr'].map(f);
      back.addEventListener('keydown', (e) => {
        if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
        const el = e.target;
        if (el.tagName === 'SELECT') return;
        if (!atEdge(el, e.key === 'ArrowRight')) return;
        const list = boxes.filter((b) => !b.disabled);
        const at = list.indexOf(el);
        const next = list[at + (e.key === 'ArrowRight' ? 1 : -1)];
        if (next) { e.preventDefault(); focusEl(next); }
      });
      back.querySelector('[data-cancel]').addEventListener('click', () => close());
      back.querySelector('[data-use]').addEventListener('click', () => {
        setUnits(line, { unit: f('unit').value, loose: f('loose').value, per: f('per').value, mfr: f('mfr').value });
        refill(line);
        close();
        paint();
        focusEl(fromEnter ? cell(i, 'free') : cell(i, 'unit') || itemBox());
      });
    });
  }

  // ---- Reading a bill into the voucher ----

  async function readBill(source, btn) {
    if (typeof Scan === 'undefined' || !Scan || typeof Scan.run !== 'function') return;
    const buttons = [...pane.querySelectorAll('[data-read]')];
    const was = btn.textContent;
    buttons.forEach((b) => { b.disabled = true; });
    btn.textContent = source === 'sheet' ? 'Reading the sheet…' : 'Reading the bill…';
    let got;
    try { got = await Scan.run(meds, source); } catch (e) {
      buttons.forEach((b) => { b.disabled = false; });
      btn.textContent = was;
      toast(e && e.message ? e.message : 'Could not read the bill', true);
      return;
    }
    buttons.forEach((b) => { b.disabled = false; });
    btn.textContent = was;
    if (!got) return;
    if (!text(S.supplier) && text(got.supplier)) S.supplier = text(got.supplier);
    if (!text(S.billNo) && text(got.billNo)) S.billNo = text(got.billNo);
    if (Dates.day(got.billDate)) S.billDate = Dates.day(got.billDate);
    if (!num(S.billDiscount) && num(got.billDiscount) > 0) S.billDiscount = num(got.billDiscount);
    const lines = Array.isArray(got.lines) ? got.lines : [];
    if (S.rateIncl && lines.length) {
      if (!S.lines.length) {
        S.rateIncl = false;
        toast('The bill prints rates before GST — this voucher now reads them that way');
      } else {
        for (const l of lines) {
          const k = 1 + Money.rate(l.gstRate) / 100;
          l.rate = Money.roundAt(num(l.rate) * k, 4);
          if (num(l.discAmt)) l.discAmt = Money.roundAt(num(l.discAmt) * k, 4);
        }
      }
    }
    for (const l of lines) {
      const sch = isObj(extraOf(l.p).scheme) ? extraOf(l.p).scheme : null;
      if (sch && num(sch.buy) && num(sch.free)) { l.dealBuy = String(sch.buy); l.dealFree = String(sch.free); } else if (num(l.free) > 0) {
        l.dealBuy = String(num(l.qty)); l.dealFree = String(num(l.free));
      } else { l.dealBuy = ''; l.dealFree = ''; }
      S.lines.push(l);
      refill(l);
    }
    paint();
    const made = num(got.created);
    toast(`Read ${lines.length} lines${made ? ` · ${made} new ${made === 1 ? 'medicine' : 'medicines'} added` : ''}`);
    const refused = Array.isArray(got.refused) ? got.refused.map(text).filter(Boolean) : [];
    if (refused.length) toast(`Could not add: ${refused.join(', ')} — put these on by hand`, true);
    const atMrp = lines.filter((l) => num(l.mrp) > 0 && num(l.rate) >= num(l.mrp) - HALF_PAISA).length;
    if (atMrp) toast(`${atMrp} ${atMrp === 1 ? 'line has' : 'lines have'} the rate at the MRP — check the bill's rate column (marked on the row)`, true);
  }

  // ======================================================================
  // Paying on the voucher, and the supplier's advance
  // ======================================================================

  const REF_WORD = Object.freeze({ upi: 'UTR / txn id', bank: 'UTR / ref no.', cheque: 'Cheque no.', card: 'Card ref' });
  const refWord = (way) => REF_WORD[way] || 'Reference';
  const asFiled = (way) => (way === 'cheque' ? 'bank' : way);
  const hasPayInto = () => typeof PayInto !== 'undefined' && PayInto;
  const manyAccounts = () => { try { return hasPayInto() && PayInto.asks(); } catch { return false; } };

  function paidOn(payable) {
    const p = num(payable);
    if (S.paidMode === 'full') return p;
    if (S.paidMode === 'part') return Math.min(p, Math.max(0, num(S.paidAmount)));
    return 0;
  }

  function legOf(way, amount, ref, account) {
    const filed = asFiled(text(way) || 'cash');
    let acc = text(account);
    if (!acc && manyAccounts()) acc = text(PayInto.shown(filed));
    const leg = { method: acc && hasPayInto() ? PayInto.methodOf(acc, filed) : filed, amount: r2(amount) };
    const r = text(ref).slice(0, 80);
    if (r) leg.ref = r;
    if (acc) leg.account = acc;
    return leg;
  }

  function legsOn(payable) {
    const paid = r2(paidOn(payable));
    if (paid <= HALF_PAISA) return [];
    if (S.payMethod !== 'split') return [legOf(S.payMethod === 'credit' ? 'cash' : S.payMethod, paid, S.payRef, S.paidFrom)];
    const cash = Math.min(paid, Math.max(0, r2(S.splitCash)));
    return [legOf('cash', cash, '', S.paidFrom), legOf(S.splitRest || 'upi', r2(paid - cash), S.splitRef, S.paidFrom2)]
      .filter((l) => l.amount > HALF_PAISA);
  }

  function methodOf(legs) {
    const list = Array.isArray(legs) ? legs : [];
    if (!list.length) return 'credit';
    const ways = new Set(list.map((l) => text(l.method) || 'cash'));
    return ways.size > 1 ? 'split' : [...ways][0];
  }

  function legsBack(pur) {
    const p = isObj(pur) ? pur : {};
    const rows = (Array.isArray(p.payments) ? p.payments : [])
      .filter((l) => isObj(l) && num(l.amount) > HALF_PAISA && !['debit_note', 'credit'].includes(l.method));
    const other = rows.find((l) => (text(l.method) || 'cash') !== 'cash');
    const out = { payMethod: 'cash', payRef: '', paidFrom: '', paidFrom2: '', splitCash: 0, splitRest: 'upi', splitRef: '' };
    if (p.paymentMethod === 'split') {
      const cash = rows.filter((l) => (text(l.method) || 'cash') === 'cash');
      Object.assign(out, {
        payMethod: 'split', splitCash: r2(cash.reduce((s, l) => s + num(l.amount), 0)),
        splitRest: other ? text(other.method) : 'upi', splitRef: other ? text(other.ref) : '',
        paidFrom: cash[0] ? text(cash[0].account) : '', paidFrom2: other ? text(other.account) : '',
      });
    } else {
      const withRef = rows.find((l) => text(l.ref));
      const withAcc = rows.find((l) => text(l.account));
      Object.assign(out, {
        payMethod: text(p.paymentMethod) || 'cash', payRef: withRef ? text(withRef.ref) : '', paidFrom: withAcc ? text(withAcc.account) : '',
      });
    }
    return out;
  }

  let advance = null;
  let useAdvance = true;
  let advanceAsked = 0;
  async function loadAdvance(name) {
    advance = null;
    const who = text(name);
    const asked = ++advanceAsked;
    if (!who) { quietRedraw(true); return null; }
    let list = [];
    try {
      const a = await API.request(`/payments?party=${encodeURIComponent(who)}&partyKind=vendor&limit=500`);
      list = a && Array.isArray(a.payments) ? a.payments : [];
    } catch { return null; }
    if (asked !== advanceAsked) return null;
    const rows = list.filter((p) => isObj(p) && p.direction === 'given' && p.partyKind !== 'customer' && num(p.unallocated) > 0)
      .map((p) => ({ _id: idOf(p), amount: r2(num(p.unallocated)), note: text(p.note), date: text(p.date || p.createdAt),
        allocations: Array.isArray(p.allocations) ? p.allocations : [] }))
      .sort((a, b) => (Dates.day(a.date) || a.date).localeCompare(Dates.day(b.date) || b.date));
    let back = r2(list.filter((p) => isObj(p) && p.direction === 'received' && p.partyKind === 'vendor').reduce((s, p) => s + num(p.amount), 0));
    for (let i = rows.length - 1; i >= 0 && back > HALF_PAISA; i--) {
      const off = Math.min(rows[i].amount, back);
      rows[i].amount = r2(rows[i].amount - off);
      back = r2(back - off);
    }
    const kept = rows.filter((r) => r.amount > HALF_PAISA);
    const total = r2(kept.reduce((s, r) => s + r.amount, 0));
    advance = total > 0 ? { total, rows: kept } : null;
    if (onScreen() && !dialogOpen()) paint(true);
    return advance;
  }

  // Sets the advance against a filed bill, oldest first. Only what the bill
  // still owes after the voucher's own payment is taken, and each voucher is
  // read again just before its write so another bill's allocation is kept.
  async function applyAdvance(id, billNo, payable, paidHere) {
    if (!advance || !useAdvance) return 0;
    let left = r2(Math.min(advance.total, num(payable) - num(paidHere)));
    let used = 0;
    for (const row of advance.rows) {
      if (left <= HALF_PAISA) break;
      try {
        const a = await API.request('/payments/' + encodeURIComponent(row._id));
        const now = isObj(a && a.payment) ? a.payment : isObj(a && a.data) ? a.data : {};
        const held = Array.isArray(now.allocations) ? now.allocations : [];
        const free = r2(num(now.amount) - held.reduce((s, x) => s + num(isObj(x) ? x.amount : 0), 0));
        const take = r2(Math.min(left, row.amount, free));
        if (take <= HALF_PAISA) continue;
        const allocations = held.concat([{ kind: 'purchase', bill: String(id), billNo: text(billNo), amount: take }]);
        const body = { allocations };
        if (now.updatedAt) body.updatedAt = now.updatedAt;
        await API.request('/payments/' + encodeURIComponent(row._id), { method: 'PUT', body, noLock: true });
        used = r2(used + take);
        left = r2(left - take);
      } catch { break; }
    }
    return used;
  }

  function payRowHtml(payable) {
    const chip = (mode, label) => `<button type="button" class="pv-chip${S.paidMode === mode ? ' on' : ''}" data-paid="${mode}"${saving ? ' disabled' : ''}>${label}</button>`;
    const way = (w, label, tip) => `<button type="button" class="pv-chip${S.payMethod === w ? ' on' : ''}" data-way="${w}"${tip ? ` title="${esc(tip)}"` : ''}>${label}</button>`;
    const from = (id, way2, pick) => (manyAccounts()
      ? `<select id="${id}" title="${esc(`Paid from — the drawer or bank this money left`)}">${PayInto.options(asFiled(way2), pick)}</select>` : '');
    let h = `<div class="pv-payrow">`
      + `<button type="button" id="pvClear"${saving ? ' disabled' : ''}>${S.editing ? 'Leave correction' : 'Clear all'}</button>`
      + chip('none', 'Nothing paid') + chip('part', 'Part') + chip('full', 'Paid in full');
    const paid = paidOn(payable);
    if (S.paidMode === 'part') h += `<input id="pvPaidAmt" type="number" class="num" placeholder="Amount" value="${esc(fig(S.paidAmount))}">`;
    if (S.paidMode !== 'none') {
      h += way('cash', 'CASH') + way('upi', 'UPI') + way('bank', 'BANK') + way('cheque', 'CHEQUE')
        + way('split', 'CASH +', 'Cash plus one other way, each on its own row');
      if (S.payMethod === 'split') {
        const rest = Math.max(0, r2(paid - num(S.splitCash)));
        const words = { upi: 'by UPI', bank: 'by bank', cheque: 'by cheque', card: 'by card' };
        h += `<span class="pv-split"><input id="pvSplitCash" type="number" class="num" placeholder="Cash part" value="${esc(fig(S.splitCash))}">${from('pvFrom', 'cash', S.paidFrom)}`
          + `<select id="pvSplitRest">${Object.keys(words).map((k) => `<option value="${k}"${S.splitRest === k ? ' selected' : ''}>${esc(money(rest))} ${words[k]}</option>`).join('')}</select>`
          + `<input id="pvSplitRef" placeholder="${esc(refWord(S.splitRest))}" value="${esc(S.splitRef)}">${from('pvFrom2', S.splitRest, S.paidFrom2)}</span>`;
      } else {
        if (S.payMethod !== 'cash') h += `<input id="pvPayRef" placeholder="${esc(refWord(S.payMethod))}" title="The reference the payment carries — a UTR, a cheque number" value="${esc(S.payRef)}">`;
        h += from('pvFrom', S.payMethod, S.paidFrom);
      }
    }
    const due = r2(num(payable) - paid);
    h += `<span class="pv-due">${due > HALF_PAISA ? `Due to supplier ${esc(money(due))}` : 'Nothing due'}</span>`;
    if (!S.editing) h += `<button type="button" id="pvPark"${saving ? ' disabled' : ''}>Save draft · F8</button>`;
    h += `<button type="button" id="pvSave" class="primary"${saving || !S.lines.length ? ' disabled' : ''}>${saving ? 'Saving…' : 'Save purchase  (F9)'}</button>`;
    return h + '</div>';
  }

  function advanceHtml() {
    if (!advance) return '';
    const rows = advance.rows.map((r) => esc(money(r.amount)) + (r.note ? ` (${esc(r.note)})` : '')).join(' · ');
    return `<div class="pv-adv"><label><input type="checkbox" id="pvAdv"${useAdvance ? ' checked' : ''}> ${esc(money(advance.total))} already paid to ${esc(S.supplier)} on account — set it against this bill</label><small>${rows}</small></div>`;
  }

  // ======================================================================
  // Saving: the shelf first, then the purchase
  // ======================================================================

  const SERVER_ID = /^[0-9a-f]{24}$/i;
  const isTempId = (id) => typeof Outbox !== 'undefined' && Outbox && Outbox.isTemp(String(id));
  const batchKey = (b) => text(b).toLowerCase();
  const countOf = (b) => num(b.stock !== undefined && b.stock !== null ? b.stock : b.qty);
  const deep = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  function packsOf(line) {
    if (line && line._packs !== undefined) return num(line._packs);
    return line && line.back ? -num(line.qty) : num(line && line.qty) + num(line && line.free);
  }

  function onShelf(p, batchNo) {
    const want = batchKey(batchNo);
    const b = (Array.isArray(extraOf(p).batches) ? extraOf(p).batches : []).find((x) => isObj(x) && batchKey(x.batchNo) === want);
    return b ? countOf(b) : 0;
  }

  function stockDiff(before, after) {
    const sums = new Map();
    const add = (line, sign, isAfter) => {
      const id = idOf(line && line.p);
      if (!id) return;
      const k = id + '\u0001' + batchKey(line.batchNo);
      const e = sums.get(k) || { pid: id, p: line.p, batch: text(line.batchNo), packs: 0, line: null };
      e.packs += sign * packsOf(line);
      if (isAfter) { e.line = line; e.p = line.p; e.batch = text(line.batchNo); }
      sums.set(k, e);
    };
    for (const l of after || []) add(l, 1, true);
    for (const l of before || []) add(l, -1, false);
    const moves = [];
    const blocked = [];
    for (const e of sums.values()) {
      const packs = Math.round(e.packs * 1000) / 1000;
      if (!packs) continue;
      const move = { pid: e.pid, p: e.p, batch: e.batch, packs, line: e.line };
      if (packs < 0) {
        const have = onShelf(e.p, e.batch);
        if (have + packs < -0.0005) { blocked.push({ name: text(e.p && e.p.name), batch: e.batch || '—', have, take: -packs }); continue; }
      }
      moves.push(move);
    }
    return { moves, blocked };
  }

  const blockedMessage = (blocked) => blocked
    .map((b) => `${b.name}: batch ${b.batch} has ${Money.qty(b.have)} left — it cannot be reduced by ${Money.qty(b.take)}.`).join('\n');

  function shortLines(lines, months, now) {
    if (!(num(months) > 0)) return [];
    const at = new Date(typeof now === 'number' ? now : now ? now.getTime() : Date.now());
    const here = at.getFullYear() * 12 + at.getMonth() + 1;
    return (lines || []).filter((l) => {
      if (l.back) return false;
      const key = Dates.expiry(l.exp);
      if (!key) return false;
      return Number(key.slice(0, 4)) * 12 + Number(key.slice(5, 7)) <= here + num(months);
    });
  }
  const expiryEnd = (v) => Dates.expiryEnd(v);

  function shelfMove(lines, claims, t) {
    const factor = t && num(t.costFactor) > 0 ? num(t.costFactor) : 1;
    const move = { lines: [] };
    for (const l of lines) {
      const bare = !l.p || l._bare;
      move.lines.push({
        name: text(l.p && l.p.name), batchNo: text(l.batchNo), exp: text(l.exp), back: !!l.back, stockIn: packsOf(l),
        cost: bare ? 0 : Money.netRate(rowMoney(l), { creditable: !!claims, costFactor: factor }),
        mrp: bare ? 0 : num(l.mrp), ptr: bare ? 0 : num(l.ptr), pts: bare ? 0 : num(l.pts), disp: bare ? 0 : num(l.disp), sale: bare ? 0 : num(l.sale),
      });
      if (bare) continue;
      if ('dealBuy' in l || 'dealFree' in l) move.deal = { buy: num(l.dealBuy), free: num(l.dealFree) };
      if (!move.fix && isObj(l._fix) && (text(l._fix.category) || text(l._fix.unit))) move.fix = { category: text(l._fix.category), unit: text(l._fix.unit) };
      if (!move.mfr && text(l.mfr)) move.mfr = text(l.mfr);
      if (!move.salt && text(l.salt)) move.salt = text(l.salt);
      if (!move.units && isObj(l._units)) {
        const lu = lineUnits(l);
        if (lu.changed.unit || lu.changed.per || lu.changed.mfr) move.units = { unit: lu.unit, per: lu.per, loose: lu.loose, mfr: lu.mfr, changed: lu.changed };
      }
    }
    return move;
  }

  function shelfAfter(p, move) {
    const ex = deep(extraOf(p)) || {};
    const batches = Array.isArray(ex.batches) ? ex.batches.filter(isObj) : [];
    const monthOf = (v) => Dates.expiry(v) || '';
    let inn = 0;
    let price = null;
    for (const l of move.lines || []) {
      const bn = batchKey(l.batchNo);
      const b = bn ? batches.find((x) => batchKey(x.batchNo) === bn)
        : batches.find((x) => !batchKey(x.batchNo) && monthOf(x.exp || x.expiryDate || x.expiry) === monthOf(l.exp));
      const stockIn = num(l.stockIn);
      if (b) {
        const had = 'stock' in b ? 'stock' : 'qty' in b ? 'qty' : 'stock';
        b[had] = Math.round((countOf(b) + stockIn) * 1000) / 1000;
        if ('qty' in b && had !== 'qty') b.qty = b[had];
        const exp = text(l.exp) || text(b.exp || b.expiryDate || b.expiry);
        b.exp = exp; b.expiryDate = exp; b.expiry = exp;
        if (num(l.mrp) > 0) b.mrp = num(l.mrp);
        if (num(l.cost) > 0) b.cost = r2(num(l.cost));
        if (num(l.ptr) > 0) { b.wholesale = num(l.ptr); b.wholesaleRate = num(l.ptr); }
        for (const k of ['pts', 'disp', 'sale']) if (num(l[k]) > 0) b[k] = num(l[k]);
      } else if (l.back) {
        throw new Error(`${text(l.name) || text(p && p.name)}: batch ${text(l.batchNo) || '—'} is not on the shelf to send back`);
      } else {
        const nb = { batchNo: text(l.batchNo), exp: text(l.exp), expiryDate: text(l.exp), expiry: text(l.exp), mfg: '', stock: stockIn, mrp: num(l.mrp), cost: r2(num(l.cost)), free: 0 };
        if (num(l.ptr) > 0) { nb.wholesale = num(l.ptr); nb.wholesaleRate = num(l.ptr); }
        for (const k of ['pts', 'disp', 'sale']) if (num(l[k]) > 0) nb[k] = num(l[k]);
        batches.push(nb);
      }
      inn += stockIn;
      if (stockIn > 0 && num(l.cost) > 0) price = r2(num(l.cost));
    }
    ex.batches = batches;
    if (move.deal) {
      const buy = num(move.deal.buy), free = num(move.deal.free);
      const was = isObj(ex.scheme) ? ex.scheme : null;
      if (buy > 0 && free > 0) ex.scheme = { buy, free, till: was && was.till ? was.till : '' };
      else if (!buy && !free && was) ex.scheme = null;
    }
    if (text(move.salt) && !text(ex.salt)) ex.salt = text(move.salt);
    const body = { quantity: Math.round((num(p && p.quantity) + inn) * 1000) / 1000, purchasePrice: price !== null ? price : num(p && p.purchasePrice), extra: ex };
    const u = move.units;
    if (u && u.changed) {
      if (u.changed.per) {
        if (num(u.per) > 1) { ex.unitsPerPack = num(u.per); ex.looseUnit = text(u.loose) || 'Tab'; } else { delete ex.unitsPerPack; delete ex.looseUnit; }
      }
      if (u.changed.mfr && text(u.mfr)) body.brand = text(u.mfr);
    }
    if (!body.brand && text(move.mfr) && !text(p && p.brand)) body.brand = text(move.mfr);
    if (move.fix) {
      if (text(move.fix.category)) body.category = text(move.fix.category);
      if (text(move.fix.unit)) body.unit = text(move.fix.unit);
    }
    if (u && u.changed && u.changed.unit && text(u.unit)) body.unit = text(u.unit);
    return { body, local: Object.assign({}, body, { extra: deep(ex) }) };
  }

  // The reverse of a move on the medicine as it stands now: each batch gives
  // back what the move brought, and what the move taught it goes back to the
  // noted copy; a sale made since stays sold.
  function putBackOn(now, noted, move) {
    const ex = Object.assign(deep(extraOf(noted)) || {}, {});
    const fresh = (Array.isArray(extraOf(now).batches) ? extraOf(now).batches : []).filter(isObj).map(deep);
    const old = Array.isArray(extraOf(noted).batches) ? extraOf(noted).batches.filter(isObj) : [];
    let out = 0;
    for (const l of move.lines || []) {
      const bn = batchKey(l.batchNo);
      const b = bn ? fresh.find((x) => batchKey(x.batchNo) === bn)
        : fresh.find((x) => !batchKey(x.batchNo) && (Dates.expiry(x.exp || x.expiryDate || x.expiry) || '') === (Dates.expiry(l.exp) || ''));
      if (!b) continue;
      const had = 'stock' in b ? 'stock' : 'qty';
      b[had] = Math.round((countOf(b) - num(l.stockIn)) * 1000) / 1000;
      if ('qty' in b) b.qty = b[had];
      out += num(l.stockIn);
    }
    ex.batches = fresh.map((b) => {
      const was = old.find((x) => batchKey(x.batchNo) === batchKey(b.batchNo) && (batchKey(b.batchNo) || (x.exp || x.expiry) === (b.exp || b.expiry)));
      if (!was) return countOf(b) > 0.0005 ? b : null;    // a batch the move made, now empty again
      return Object.assign({}, was, { stock: countOf(b) }, 'qty' in was ? { qty: countOf(b) } : {});
    }).filter(Boolean);
    const body = { quantity: Math.round((num(now.quantity) - out) * 1000) / 1000, purchasePrice: num(noted.purchasePrice), extra: ex };
    for (const k of ['category', 'unit', 'brand']) body[k] = noted[k] !== undefined ? noted[k] : '';
    return body;
  }

  const productIn = (a) => (isObj(a && a.product) ? a.product : isObj(a && a.data) ? a.data : null);
  // One versioned write: worked out from the copy in hand, and when a sale
  // got there first, worked out again from the copy the server holds now.
  async function writeMedicine(p, work) {
    let now = p;
    for (let attempt = 0; ; attempt++) {
      const body = Object.assign({}, work(now));
      if (now.updatedAt) body.updatedAt = now.updatedAt;
      try {
        const saved = productIn(await API.request('/products/' + encodeURIComponent(idOf(now)), { method: 'PUT', body, noLock: true, noHold: true }));
        return Object.assign({}, now, body, saved || {});
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 4) throw e;
        now = productIn(await API.request('/products/' + encodeURIComponent(idOf(now)), { noHold: true }));
        if (!now) throw Object.assign(new Error('That medicine is no longer on the server'), { status: 404 });
      }
    }
  }

  // The medicines as the server holds them now: `got` by id, `gone` ids, `untold` ids.
  async function readFresh(ids) {
    const want = [...new Set(ids.filter((id) => SERVER_ID.test(String(id))))];
    const got = new Map();
    const gone = new Set();
    const untold = new Set();
    if (!want.length) return { got, gone, untold };
    try {
      const a = await API.request(`/products?ids=${want.join(',')}&limit=${want.length}`, { noHold: true });
      if (a && a.byIds === true && Array.isArray(a.products)) {
        for (const p of a.products) if (isObj(p)) got.set(idOf(p), p);
        for (const id of want) if (!got.has(id)) gone.add(id);
        return { got, gone, untold };
      }
    } catch (e) { if (e && e.offline) throw e; }
    for (let at = 0; at < want.length; at += 6) {
      await Promise.all(want.slice(at, at + 6).map(async (id) => {
        try {
          const p = productIn(await API.request('/products/' + encodeURIComponent(id), { noHold: true }));
          if (p && idOf(p)) got.set(id, p); else untold.add(id);
        } catch (e) {
          if (e && e.offline) throw e;
          if (e && e.status === 404) gone.add(id); else untold.add(id);
        }
      }));
    }
    return { got, gone, untold };
  }

  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const stop = (w) => (/[.!?]$/.test(w) ? w : w + '.');
  const askDefault = (title, body) => (typeof Billing !== 'undefined' && typeof Billing.confirmBox === 'function'
    ? Billing.confirmBox(title, body) : Promise.resolve(false));

  // The buttons a save switches off, changed in place: a redraw of a long bill costs more than the writes.
  function markSaving() {
    if (!pane) return;
    for (const id of ['pvSave', 'pvPark', 'pvClear', 'pvNew']) { const el = pane.querySelector('#' + id); if (el) el.disabled = true; }
    const btn = pane.querySelector('#pvSave');
    if (btn) btn.textContent = 'Saving…';
    pane.querySelectorAll('[data-read]').forEach((el) => { el.disabled = true; });
  }

  async function save(opts = {}) {
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    if (saving || !S.lines.length) return undefined;
    for (const l of S.lines) l.exp = expFiled(l.exp);
    const unread = S.lines.findIndex((l) => text(l.exp) && !Dates.expiry(l.exp));
    if (unread >= 0) {
      const l = S.lines[unread];
      paint();
      focusEl(cell(unread, 'exp'));
      tell(`${text(l.p && l.p.name)}: the expiry "${text(l.exp)}" is not a date — type it as MM/YY, like 06/27.`, true);
      return undefined;
    }
    const months = num(setting('minInwardMonths', 0));
    const short = shortLines(S.lines, months, Date.now());
    if (short.length) {
      const n = short.length;
      const title = n === 1 ? `1 line expires within ${months} months` : `${n} lines expire within ${months} months`;
      const body = esc(short.map((l) => `${text(l.p && l.p.name)} (${Dates.expiryShow(l.exp)})`).join(', '))
        + ` — the setting says refuse. ${n === 1 ? 'Take it anyway?' : 'Take them anyway?'}`;
      if (!(await ask(title, body))) return undefined;
    }
    const hollow = S.lines.find((l) => num(l.qty) <= 0 || num(l.rate) <= 0);
    if (hollow) { tell(`${text(hollow.p && hollow.p.name)}: a line needs a qty and a rate.`, true); return undefined; }
    if (!text(S.billNo) && !(await ask('No bill number on this purchase',
      'Without the distributor\'s bill number this entry cannot be matched to his invoice or to his statement. Save it without one?'))) {
      focusId('pvBillNo');
      return undefined;
    }
    normaliseUnits();
    const editing = !!S.editing;
    const before = editing ? S.was : S.shelfWas;
    if (before && (editing || before.length)) {
      const d = stockDiff(before, S.lines);
      if (d.blocked.length) {
        await ask('This correction is more than the shelf holds', esc(blockedMessage(d.blocked)).replace(/\n/g, '<br>'));
        return undefined;
      }
    }
    const t = totals();
    const payable = t.payable;
    const paid = r2(paidOn(payable));
    if (paid > HALF_PAISA && S.payMethod === 'split') {
      const cash = r2(S.splitCash);
      if (!(cash > HALF_PAISA && cash < paid - HALF_PAISA)) {
        tell(`Type the cash part — less than ${money(paid)}; the rest goes by ${String(S.splitRest || 'upi').toUpperCase()}`, true);
        return undefined;
      }
    }
    if (editing && typeof Lock !== 'undefined' && typeof Lock.before === 'function') {
      let ok = false;
      try { ok = await Lock.before('PUT', '/purchases/' + S.editing); } catch { ok = false; }
      if (!ok) { tell('Not saved — the lock password was not given.', true); return undefined; }
    }
    saving = true;
    markSaving();
    const startShelfWas = S.shelfWas ? S.shelfWas.slice() : null;
    const startWas = S.was ? S.was.slice() : null;
    let written = 0;
    const notes = [];
    let answer;
    try {
      answer = await saveNow({ t, payable, paid, editing, tell, notes, startShelfWas, startWas, count: () => written, wrote: () => { written++; } });
    } catch (e) {
      let words = (e && e.message) || 'Could not save the purchase';
      if (!editing && written && !(e && e.putBack)) {
        words = stop(words) + ` The stock of ${plural(written, 'medicine', 'medicines')} before it is already on the shelf — saving again will not add ${written === 1 ? 'it' : 'them'} twice.`;
      }
      tell(words, true);
      answer = { ok: false, error: words };
    }
    saving = false;
    if (onScreen()) { paint(); toItem(); }
    return answer;
  }

  // Steps from the totals on: the caller holds `saving`.
  async function saveNow(c) {
    const { t, payable, paid, editing, tell } = c;
    const claims = creditable();
    const legs = legsOn(payable);
    const hasQueue = typeof Outbox !== 'undefined' && Outbox;
    // Made-up ids of medicines the queue has already sent.
    const temps = () => S.lines.filter((l) => isTempId(idOf(l.p)));
    if (hasQueue) for (const l of S.lines) Outbox.realId(l.p);
    if (temps().length && hasQueue && !API.lineDown()) {
      try { await Outbox.flush(); } catch { /* its turn was given */ }
      for (const l of S.lines) Outbox.realId(l.p);
    }
    const waiting = temps();
    if (editing && waiting.length) throw new Error(`${text(waiting[0].p.name)} is not on the server yet — send what this computer is holding (the cloud button at the top), then correct the purchase.`);
    const behind = waiting.length > 0;
    let offline = behind || API.lineDown();
    if (offline && editing) throw new Error('Correcting a saved purchase needs the connection — it is filed on the server. Try again when the line is back.');
    if (offline && !hasQueue) throw new Error('No connection — the purchase could not be saved.');
    if (editing) await filedNow();
    const was = editing ? S.was : S.shelfWas;
    if (!offline) {
      let fresh;
      try {
        fresh = await readFresh(S.lines.concat(was || []).map((l) => idOf(l.p)));
      } catch (e) {
        if (!(e && e.offline) || editing || !hasQueue) throw e;
        offline = true;
      }
      if (fresh) onFresh(fresh, editing, tell);
    }
    // The moves, grouped by medicine in the order first met.
    let moveLines;
    if (editing || (was && was.length)) {
      moveLines = stockDiff(was, S.lines).moves.map((m) => (m.line
        ? Object.assign({}, m.line, { _packs: m.packs })
        : { p: m.p, batchNo: m.batch, exp: '', _packs: m.packs, _bare: true }));
    } else moveLines = S.lines;
    const groups = new Map();
    for (const l of moveLines) {
      const id = idOf(l.p);
      if (!id) continue;
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(l);
    }
    const putBack = [];
    const heldMoves = [];
    for (const [id, lines] of groups) {
      const p = lines[0].p;
      const move = shelfMove(lines, claims, t);
      const after = shelfAfter(p, move);   // a return of a batch not held stops here
      if (!offline) {
        const noted = { quantity: p.quantity, purchasePrice: p.purchasePrice, extra: deep(extraOf(p)) };
        for (const k of ['category', 'unit', 'brand']) noted[k] = p[k] !== undefined ? p[k] : '';
        try {
          const saved = await writeMedicine(p, (now) => shelfAfter(now, move).body);
          Object.assign(p, saved);
          putBack.push({ p, noted, move });
          c.wrote();
          if (!editing) {
            const ids = new Set([id]);
            S.shelfWas = (S.shelfWas || []).filter((l) => !ids.has(idOf(l.p))).concat(S.lines.filter((l) => idOf(l.p) === id).map((l) => Object.assign({}, l)));
            keepDraft();
          } else {
            // A correction notes what it wrote, so a second try moves each medicine once.
            const mine = new Set([id]);
            S.was = (S.was || []).filter((l) => !mine.has(idOf(l.p))).concat(S.lines.filter((l) => idOf(l.p) === id).map((l) => Object.assign({}, l)));
          }
          continue;
        } catch (e) {
          if (e && e.offline && !editing) { offline = true; } else if (e && e.status === 404) {
            throw new Error(`${text(p.name)} is not among this shop's medicines on the server any more — pick it again on its line (type its name over it), then save.`);
          } else throw e;
        }
      }
      Object.assign(p, after.local);
      heldMoves.push({ id, name: text(p.name), move });
    }
    // The supplier's card.
    let vendorId = '';
    if (text(S.supplier) && typeof Suppliers !== 'undefined') {
      try {
        const card = await Suppliers.resolve(S.supplier, true);
        let vid = card ? idOf(card) : '';
        if (hasQueue && vid) vid = String(Outbox.realId(vid));
        if (vid && (!isTempId(vid) || behind)) vendorId = vid;
      } catch { /* a bill never fails over its supplier */ }
    }
    const record = purchaseRecord(t, paid, legs, vendorId);
    let answer;
    try {
      if (editing) {
        if (S.editingAt) record.updatedAt = S.editingAt;
        answer = await API.request('/purchases/' + encodeURIComponent(S.editing), { method: 'PUT', body: record, noLock: true });
      }
      else if (behind) {
        answer = await Outbox.hold('POST', '/purchases', record);
        if (!answer) throw Object.assign(new Error('This purchase could not be kept on this computer — try again.'), { kept: true });
      } else answer = await API.request('/purchases', { method: 'POST', body: record, noLock: true });
    } catch (e) {
      if (e && !e.offline && !e.kept && putBack.length) {
        const failedNames = [];
        for (const b of putBack.slice().reverse()) {
          try {
            const saved = await writeMedicine(b.p, (now) => putBackOn(now, b.noted, b.move));
            Object.assign(b.p, saved);
          } catch { failedNames.push(text(b.p.name)); }
        }
        if (!editing) { S.shelfWas = c.startShelfWas; keepDraft(); }
        const tail = failedNames.length
          ? `The stock of ${failedNames.join(', ')} could not be put back — check ${failedNames.length === 1 ? 'it' : 'them'} in Medicines.`
          : 'The stock was put back as it was — nothing changed on the shelf.';
        const err = new Error(stop((e && e.message) || 'The purchase was not saved') + ' ' + tail);
        if (editing) S.was = c.startWas;
        throw Object.assign(err, { putBack: true });
      }
      throw e;
    }
    const filed = answer && (answer.purchase || answer.order || answer.data) ? (answer.purchase || answer.order || answer.data) : answer;
    const queued = !!(answer && answer.queued);
    for (const h of heldMoves) {
      await Outbox.holdPurchaseStock(h.id, h.name, queued ? idOf(filed) : '', h.move);
    }
    let advanceUsed = 0;
    if (!editing && !queued) advanceUsed = await applyAdvance(idOf(filed), text(S.billNo), payable, paid);
    if (typeof Suppliers !== 'undefined' && typeof Suppliers.purchases === 'function') Suppliers.purchases(true).catch(() => {});
    if (typeof SupplierHistory !== 'undefined') SupplierHistory.load(true).catch(() => {});
    const n = S.lines.length;
    const onShelfNow = `${plural(n, 'line is', 'lines are')} on the shelf now.`;
    if (queued && behind) tell(`Saved on this computer — ${text(waiting0(S.lines)) || 'a medicine'} is still on its way to the server, and this purchase goes up right after it. ${onShelfNow}`);
    else if (queued) tell(`No connection — the purchase is saved on this computer and goes to the server by itself when the line is back. ${onShelfNow}`);
    else if (editing) tell(`Purchase ${text(S.billNo) || S.editingNo} corrected`);
    else {
      const serial = text(filed && filed.purchaseNo);
      tell(`Purchase ${serial ? serial + ' ' : ''}saved — ${plural(n, 'line', 'lines')} into stock${advanceUsed > HALF_PAISA ? ` · ${money(advanceUsed)} advance set against it` : ''}`);
    }
    const stocked = [];
    for (const l of S.lines) if (l.p && !stocked.includes(l.p)) stocked.push(l.p);
    if (onSaved) { try { onSaved(stocked); } catch (e) { console.error(e); } }
    reset();
    return { ok: true, filed, advanceUsed };
  }
  const waiting0 = (lines) => { const l = lines.find((x) => isTempId(idOf(x.p))); return l ? text(l.p.name) : ''; };

  // A correction starts from the purchase as filed now: one changed on another
  // computer since it was opened becomes the new starting point, the lines
  // typed here kept, and nothing moves until it is saved again.
  async function filedNow() {
    const no = text(S.editingNo) || text(S.purchaseNo) || 'this purchase';
    let now;
    try {
      const a = await API.request('/purchases/' + encodeURIComponent(S.editing), { noHold: true });
      now = isObj(a) && isObj(a.purchase) ? a.purchase : null;
    } catch (e) {
      if (e && e.status === 404) throw new Error(`Purchase ${no} was deleted on another computer — this correction was not saved and nothing moved on the shelf.`);
      throw e;
    }
    if (!now || !S.editingAt || text(now.updatedAt) === S.editingAt) return;
    S.was = linesOf(now, meds, now.rateIncl === true).lines.map((l) => Object.assign({}, l));
    S.editingAt = text(now.updatedAt);
    throw new Error(`Purchase ${no} changed on another computer — not saved, and nothing moved on the shelf. It has been read again with your lines kept: check them and save again.`);
  }

  // The fresh read taken into the lines; medicines gone since stop the save.
  function onFresh(fresh, editing, tell) {
    const gone = [];
    const moved = [];
    S.lines.forEach((l, i) => {
      const id = idOf(l.p);
      if (!fresh.gone.has(id)) return;
      if (editing) throw new Error(`${text(l.p.name)} is not among this shop's medicines on the server any more, so this purchase cannot be corrected here.`);
      const same = meds.filter((m) => idOf(m) !== id && sameName(m.name, l.p.name));
      if (same.length === 1) { l.p = same[0]; moved.push({ n: i + 1, name: text(same[0].name) }); } else gone.push({ n: i + 1, name: text(l.p.name), i });
    });
    if (moved.length) {
      tell(moved.length === 1 ? `Line ${moved[0].n} now names the shop's own ${moved[0].name} — the copy this voucher had is no longer on the server.`
        : `${moved.length} lines now name the shop's own ${moved.map((m) => m.name).join(', ')} — the copy this voucher had is no longer on the server.`);
    }
    if (gone.length) {
      paint();
      focusEl(cell(gone[0].i, 'name'));
      const tail = S.shelfWas && S.shelfWas.length ? '' : ' Nothing was saved or put on the shelf.';
      throw new Error(gone.length === 1
        ? `Line ${gone[0].n}: ${gone[0].name} is not among this shop's medicines on the server any more — it was deleted after this voucher was started. Pick it again on its line (type its name over it), then save.${tail}`
        : `Lines ${gone.map((g) => g.n).join(', ')}: ${gone.map((g) => g.name).join(', ')} are not among this shop's medicines on the server any more — deleted after this voucher was started. Pick each again on its line, then save.${tail}`);
    }
    for (const l of S.lines.concat(S.was || [], S.shelfWas || [])) {
      const p = fresh.got.get(idOf(l.p));
      if (p && l.p !== p) Object.assign(l.p, p);
    }
  }

  function purchaseRecord(t, paid, legs, vendorId) {
    const items = S.lines.map(itemOf);
    const rec = {
      vendorName: text(S.supplier), billNo: text(S.billNo), billDate: billDateFiled(), items,
      subtotal: r2(t.taxable), gst: r2(t.tax), discount: r2(t.billDiscount), roundOff: r2(t.roundOffAmount),
      grandTotal: r2(t.payable), paidAmount: paid, paymentMethod: methodOf(legs), payments: legs,
      rateIncl: !!S.rateIncl, stockApplied: true,
    };
    if (vendorId) rec.vendorId = vendorId;
    return rec;
  }

  // Undoing shelf moves already written, newest first: each medicine as the
  // server holds it now, the move reversed. Answers how many could not be undone.
  async function reverseMoves(done) {
    let missed = 0;
    for (const w of done.slice().reverse()) {
      const back = { lines: w.move.lines.map((l) => Object.assign({}, l, { stockIn: -num(l.stockIn) })) };
      try {
        const again = await writeMedicine(w.p, (now) => shelfAfter(now, back).body);
        const mine = meds.find((m) => idOf(m) === idOf(w.p));
        if (mine) Object.assign(mine, { quantity: again.quantity, extra: again.extra });
      } catch { missed++; }
    }
    return missed;
  }

  // Taking a filed purchase's stock back off the shelf before it is deleted:
  // all of it or none. A write failing part-way puts back what went before it.
  // `taken`, when given, receives the moves made, for `putBack` should the
  // deletion then be refused.
  async function takeBack(purchase, taken) {
    const pur = isObj(purchase) ? purchase : {};
    const id = idOf(pur);
    if (typeof Lock !== 'undefined' && typeof Lock.before === 'function' && !(await Lock.before('DELETE', '/purchases/' + id))) {
      throw Object.assign(new Error('Not deleted — the lock password was not given.'), { locked: true });
    }
    if (API.lineDown()) throw new Error('Deleting a purchase needs the connection — its stock comes off the shelf on the server. Try again when the line is back.');
    const items = (Array.isArray(pur.items) ? pur.items : []).filter(isObj);
    const fresh = await readFresh(items.map((it) => text(it.productId)));
    const untold = items.find((it) => fresh.untold.has(text(it.productId)));
    if (untold) throw new Error(`${text(untold.productName) || 'A medicine'} could not be read from the server just now — nothing was changed. Try again.`);
    const kept = items.filter((it) => fresh.got.has(text(it.productId)));
    const { lines } = linesOf(Object.assign({}, pur, { items: kept }), [...fresh.got.values()], false);
    const d = stockDiff(lines, []);
    if (d.blocked.length) {
      throw new Error(blockedMessage(d.blocked) + '\nPart of this purchase has already left the shelf — send what is left back with a purchase return instead.');
    }
    const groups = new Map();
    for (const m of d.moves) {
      if (!groups.has(m.pid)) groups.set(m.pid, []);
      groups.get(m.pid).push({ p: m.p, batchNo: m.batch, exp: '', _packs: m.packs, _bare: true });
    }
    const done = [];
    for (const [pid, ls] of groups) {
      const p = fresh.got.get(pid);
      const move = shelfMove(ls, creditable(), { costFactor: 1 });
      try {
        const saved = await writeMedicine(p, (now) => shelfAfter(now, move).body);
        done.push({ p: saved, move });
        const mine = meds.find((m) => idOf(m) === pid);
        if (mine) Object.assign(mine, { quantity: saved.quantity, extra: saved.extra });
      } catch (e) {
        await reverseMoves(done);
        throw new Error(stop((e && e.message) || 'The stock could not be taken back') + ' Nothing was taken off the shelf.');
      }
    }
    if (Array.isArray(taken)) taken.push(...done);
    return done.length;
  }

  // The stock a deletion took off goes back on the shelf when the server then
  // refuses the deletion. Answers true when all of it went back.
  async function putBack(taken) {
    const done = Array.isArray(taken) ? taken : [];
    // Each medicine as the server holds it now: the shelf may have moved since.
    let fresh = null;
    try { fresh = await readFresh(done.map((w) => text(idOf(w.p)))); } catch { fresh = null; }
    const now = done.map((w) => ({ p: (fresh && fresh.got.get(text(idOf(w.p)))) || w.p, move: w.move }));
    return (await reverseMoves(now)) === 0;
  }

  // ======================================================================
  // The kept voucher, parked drafts, clearing and the serial preview
  // ======================================================================

  const DRAFT_FIELDS = Object.freeze(['supplier', 'billNo', 'billDate', 'billDiscount', 'billDiscPct', 'billDiscFlat', 'roundOff', 'rateIncl',
    'paidMode', 'paidAmount', 'payMethod', 'payRef', 'splitCash', 'splitRest', 'splitRef', 'paidFrom', 'paidFrom2']);
  const KEPT_KEY = 'ph_purchase_draft';
  const HERE_KEY = 'ph_purchase_parked_here';
  const PARKED_KEY = 'ph_purchase_parked';
  const PARK_MAX = 30;
  const store = () => { try { return globalThis.localStorage || null; } catch { return null; } };
  const readJson = (k) => { try { return JSON.parse(store().getItem(k) || 'null'); } catch { return null; } };
  const fieldsOf = () => Object.fromEntries(DRAFT_FIELDS.map((k) => [k, S[k]]));
  const hasWork = () => S.lines.length > 0 || !!text(S.supplier) || !!text(S.billNo);
  const shopKey = () => (typeof Companies !== 'undefined' && Companies && typeof Companies.dataKey === 'function' ? Companies.dataKey(PARKED_KEY) : PARKED_KEY);

  function keepDraft() {
    if (S.editing) return;
    const st = store();
    if (!st) return;
    try {
      if (!hasWork()) { st.removeItem(KEPT_KEY); return; }
      const d = Object.assign({ at: Date.now(), lines: S.lines }, fieldsOf());
      if (S.shelfWas && S.shelfWas.length) d.shelfWas = S.shelfWas;
      st.setItem(KEPT_KEY, JSON.stringify(d));
    } catch { /* a full store loses only the kept copy */ }
  }

  function kept() {
    const d = readJson(KEPT_KEY);
    if (!isObj(d) || !Array.isArray(d.lines) || !d.lines.length) return null;
    return { lines: d.lines.length, supplier: text(d.supplier), at: num(d.at) };
  }

  const live = (p) => (p && idOf(p) ? meds.find((m) => idOf(m) === idOf(p)) || p : p);
  function restore() {
    if (S.editing || S.lines.length) return false;
    const d = readJson(KEPT_KEY);
    if (!isObj(d)) return false;
    for (const k of DRAFT_FIELDS) if (k in d) S[k] = d[k];
    S.lines = (Array.isArray(d.lines) ? d.lines : []).filter((l) => isObj(l) && isObj(l.p)).map((l) => Object.assign(l, { p: live(l.p) }));
    S.shelfWas = Array.isArray(d.shelfWas) && d.shelfWas.length ? d.shelfWas.filter((l) => isObj(l) && isObj(l.p)).map((l) => Object.assign(l, { p: live(l.p) })) : null;
    return S.lines.length > 0;
  }

  function draftWords(d) {
    const n = Array.isArray(d.lines) ? d.lines.length : 0;
    return plural(n, 'line', 'lines') + (text(d.supplier) ? ` from ${text(d.supplier)}` : '') + (text(d.billNo) ? ` · bill ${text(d.billNo)}` : '');
  }

  function makeDraft() {
    let by = '';
    try { if (typeof Perms !== 'undefined' && Perms.isStaff()) by = text(Perms.who().name) || 'Staff'; } catch { by = ''; }
    let id = 'pd' + Date.now().toString(36);
    for (let i = 0; i < 5; i++) id += Math.floor(Math.random() * 36).toString(36);
    return Object.assign({
      id, at: Date.now(), by, total: r2(totals().payable),
      lines: S.lines.map((l) => Object.assign({}, l, { p: { _id: idOf(l.p), name: text(l.p && l.p.name) || 'Item', unit: text(l.p && l.p.unit), gstRate: l.p && l.p.gstRate } })),
    }, fieldsOf());
  }

  const isDraft = (d) => isObj(d) && !!d.id && Array.isArray(d.lines);
  const hereList = () => (Array.isArray(readJson(HERE_KEY)) ? readJson(HERE_KEY).filter(isDraft) : []);
  function setHere(list) {
    try { if (list.length) store().setItem(HERE_KEY, JSON.stringify(list)); else store().removeItem(HERE_KEY); } catch { /* kept in the page */ }
  }
  const parkedHere = () => hereList().length;

  // The shop's list, read with its version and changed by compare-and-set:
  // a change that lost the race reads again and is done again.
  async function readShop() {
    const a = await API.request('/appdata/' + shopKey());
    return { list: (Array.isArray(a && a.data) ? a.data : []).filter(isDraft), version: a && Number.isInteger(a.version) ? a.version : undefined };
  }
  async function changeShop(change) {
    for (let attempt = 0; ; attempt++) {
      const now = await readShop();
      const next = change(now.list.slice());
      if (!next) return { list: now.list, changed: false };
      const body = { data: next };
      if (now.version !== undefined) body.version = now.version;
      try {
        await API.request('/appdata/' + shopKey(), { method: 'PUT', body, noHold: true, noLock: true });
        return { list: next, changed: true };
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 6) throw e;
      }
    }
  }

  let parkedCount = null;
  let parking = false;
  function paintCount() {
    if (!pane) return;
    const b = pane.querySelector('#pvDraftsN');
    if (b) { b.textContent = parkedCount ? String(parkedCount) : ''; b.hidden = !parkedCount; }
    const u = pane.querySelector('#pvDraftsLine');
    if (u) { u.textContent = parkedCount ? `${plural(parkedCount, 'draft', 'drafts')} parked — F7 to open` : ''; u.hidden = !parkedCount; }
  }

  // Onto the shop's list, else (line down) this computer's; answers whether it stayed here.
  async function putParked(d) {
    try {
      const r = await changeShop((list) => {
        if (list.length >= PARK_MAX) throw new Error('30 drafts are parked already — open or delete one first.');
        return list.filter((x) => x.id !== d.id).concat([d]);
      });
      parkedCount = r.list.length;
      return false;
    } catch (e) {
      if (!(e && e.offline)) throw e;
      setHere(hereList().filter((x) => x.id !== d.id).concat([d]));
      return true;
    }
  }

  async function park(opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    if (saving || parking) return null;
    if (S.editing) { tell('A correction is not parked — save it, or Clear to leave the purchase as it was filed.', true); return null; }
    if (!hasWork()) { if (!opts.quiet) tell('Nothing on the voucher to park.'); return null; }
    if (S.shelfWas && S.shelfWas.length) {
      tell('Part of this bill\'s stock is already on the shelf from the save that stopped — save it here rather than parking it, or that stock would go in twice.', true);
      return null;
    }
    parking = true;
    const d = makeDraft();
    let here = false;
    try {
      here = await putParked(d);
    } catch (e) {
      parking = false;
      tell((e && e.message) || 'Could not park it', true);
      paintCount();
      return null;
    }
    parking = false;
    reset();
    if (pane) { paint(); focusId('pvSupplier'); }
    const words = draftWords(d);
    if (!opts.quiet) {
      tell(here ? `No internet — parked on this computer: ${words}. It joins the shop's drafts when the line is back.`
        : `Parked as a draft: ${words}. Drafts (${opts.listKey || 'F7'}) brings it back.`);
    }
    paintCount();
    return Object.assign(d, here ? { here: true } : {});
  }

  async function parked() {
    const mine = hereList();
    let shop;
    try { shop = await readShop(); } catch {
      return { list: mine.map((d) => Object.assign({}, d, { here: true })).sort((a, b) => num(b.at) - num(a.at)), offline: true };
    }
    let list = shop.list;
    let left = [];
    if (mine.length) {
      try {
        const r = await changeShop((now) => now.concat(mine.filter((d) => !now.some((x) => x.id === d.id))));
        list = r.list;
        setHere([]);
      } catch {
        left = mine;
      }
    }
    parkedCount = list.length + left.length;
    paintCount();
    const all = list.concat(left.map((d) => Object.assign({}, d, { here: true })));
    return { list: all.sort((a, b) => num(b.at) - num(a.at)), offline: false };
  }

  async function takeParked(id) {
    const mine = hereList();
    const h = mine.find((d) => d.id === id);
    if (h) { setHere(mine.filter((d) => d.id !== id)); return h; }
    let got = null;
    const r = await changeShop((list) => {
      got = list.find((d) => d.id === id) || null;
      return got ? list.filter((d) => d.id !== id) : null;
    });
    if (got) parkedCount = r.list.length;
    return got;
  }

  async function drop(id) {
    const mine = hereList();
    if (mine.some((d) => d.id === id)) { setHere(mine.filter((d) => d.id !== id)); return true; }
    let found = false;
    const r = await changeShop((list) => {
      found = list.some((d) => d.id === id);
      return found ? list.filter((d) => d.id !== id) : null;
    });
    if (found) parkedCount = r.list.length;
    return found;
  }

  async function dropParked(id, opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    let ok = false;
    try {
      ok = await drop(id);
      if (ok) tell('Draft deleted');
      else tell('That draft was already gone — opened or deleted at another counter.', true);
    } catch (e) {
      tell(e && e.offline ? 'No internet — the draft cannot be deleted from the shop\'s list right now.' : (e && e.message) || 'Could not delete it', true);
    }
    paintCount();
    return ok;
  }

  async function bindLines(lines, list) {
    const pool = Array.isArray(list) ? list : meds;
    const missing = [...new Set(lines.map((l) => idOf(l.p)).filter((id) => id && !pool.some((m) => idOf(m) === id)))];
    const read = new Map();
    await Promise.all(missing.map(async (id) => {
      try {
        const p = productIn(await API.request('/products/' + encodeURIComponent(id)));
        if (p) { read.set(id, p); meds.push(p); }
      } catch (e) {
        if (e && e.status === 404) return;
        throw e;
      }
    }));
    const out = [];
    const gone = [];
    for (const l of lines) {
      const id = idOf(l.p);
      const p = id ? pool.find((m) => idOf(m) === id) || read.get(id) : null;
      if (p) out.push(Object.assign({}, l, { p })); else gone.push(text(l.p && l.p.name) || 'Item');
    }
    return { lines: out, gone };
  }

  const OFFLINE_OPEN = 'No internet — the draft stays parked. Open it when the line is back.';
  async function openParked(id, opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    if (saving || parking) return { ok: false };
    const got = await parked();
    const d = got.list.find((x) => x.id === id);
    if (!d) { tell(got.offline ? OFFLINE_OPEN : 'That draft is not there any more — it was opened or deleted at another counter.', true); return { ok: false }; }
    let bound;
    try { bound = await bindLines(d.lines, opts.meds); } catch (e) {
      tell(e && e.offline ? OFFLINE_OPEN : (e && e.message) || 'Could not open the draft', true);
      return { ok: false };
    }
    let parkedNow = null;
    if (S.editing) {
      if (!(await ask('Leave this correction?', `Purchase ${esc(S.editingNo)} stays exactly as it was filed.`))) return { ok: false };
      reset();
    } else if (hasWork()) {
      parkedNow = await park({ tell: () => {}, quiet: true });
      if (!parkedNow) { tell('The voucher on screen could not be parked, so the draft was not opened.', true); return { ok: false }; }
    }
    let taken;
    try { taken = await takeParked(id); } catch (e) {
      tell(e && e.offline ? OFFLINE_OPEN : (e && e.message) || 'Could not open the draft', true);
      return { ok: false, parked: parkedNow };
    }
    if (!taken) { tell('That draft was just opened or deleted at another counter.', true); paintCount(); return { ok: false, parked: parkedNow }; }
    reset();
    for (const k of DRAFT_FIELDS) if (k in taken) S[k] = taken[k];
    S.lines = bound.lines;
    if (pane) paint();
    paintCount();
    if (text(S.supplier)) loadAdvance(S.supplier);
    let words = `Draft opened — ${draftWords(taken)}`;
    if (parkedNow) words += `. The one you were typing is parked: ${draftWords(parkedNow)}`;
    if (bound.gone.length) words += `. Left off — no longer on your shelf: ${bound.gone.join(', ')}`;
    tell(words, bound.gone.length > 0);
    if (pane) toItem();
    return { ok: true, gone: bound.gone, parked: parkedNow };
  }

  async function clearAll(opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    if (saving || parking) return false;
    if (S.editing) {
      if (!(await ask('Leave this correction?', `Purchase ${esc(S.editingNo)} stays exactly as it was filed — nothing on the shelf or in the books moves.`))) return false;
    } else {
      if (!hasWork()) return false;
      const n = S.lines.length;
      const onIt = S.shelfWas ? new Set(S.shelfWas.map((l) => idOf(l.p))).size : 0;
      let body = (n ? plural(n, 'line', 'lines') : 'The supplier and bill number') + (text(S.supplier) ? ` from ${esc(S.supplier)}` : '')
        + (n ? `, ${esc(money(totals().payable))}` : '') + ' — none of it is saved, and it does not come back. ';
      body += onIt ? `The stock of ${plural(onIt, 'medicine', 'medicines')} that the save which stopped part-way already put on the shelf stays there — correct it in Stock if it should not.`
        : `To keep it for later, park it as a draft instead (<b>${esc(opts.parkKey || 'F8')}</b>).`;
      if (!(await ask('Clear the whole voucher?', body))) return false;
    }
    reset();
    if (pane) { paint(); focusId('pvSupplier'); }
    tell('Voucher cleared');
    return true;
  }

  function reset() {
    clear();
    advance = null;
    useAdvance = true;
    advanceAsked++;
    return peekNo();
  }

  async function peekNo() {
    try {
      const a = await API.request('/purchases/peek-number');
      const no = text(a && a.purchaseNo);
      if (no && no !== S.nextNo) { S.nextNo = no; paintSerial(); }
    } catch { /* the server numbers it when it is saved */ }
    return S.nextNo;
  }
  function serialHtml() {
    if (S.editing) return S.purchaseNo ? `Our no. <b>${esc(S.purchaseNo)}</b>` : '';
    return S.nextNo ? `Our no. <b>${esc(S.nextNo)}</b> <i>next</i>` : '';
  }
  function paintSerial() {
    const el = pane && pane.querySelector('#pvSerial');
    if (el) el.innerHTML = serialHtml();
  }

  const whenText = (at) => {
    const d = new Date(num(at));
    const hm = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    if (Dates.localDay(d) === Dates.today()) return `today ${hm}`;
    return `${d.getDate()} ${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getMonth()]} ${hm}`;
  };

  function showParked() {
    if (saving || parking || typeof Billing === 'undefined') return;
    const h = '<h3>Drafts</h3><p class="sub">Purchases put aside, not saved — nothing on the shelf or in the books has moved. Opening one takes it off this list on every counter.</p>'
      + '<p class="pv-dr-off" hidden>No internet — showing only what is parked on this computer.</p>'
      + '<div class="pv-drafts" tabindex="0">Reading the shop\'s drafts…</div><p class="sub">↑ ↓ choose · Enter open · Del delete · Esc close</p>';
    Billing.modal(h, async (back, close) => {
      const box = back.querySelector('.pv-drafts');
      let list = [];
      let lit = 0;
      let armed = -1;
      let offline = false;
      const drawList = () => {
        if (!list.length) {
          box.textContent = offline ? 'No internet — and nothing is parked on this computer.' : 'No drafts. F8 on the purchase voucher parks the one being typed.';
          return;
        }
        lit = Math.max(0, Math.min(lit, list.length - 1));
        box.innerHTML = list.map((d, i) => `<div class="pv-dr${i === lit ? ' on' : ''}" data-i="${i}"><b>${esc(text(d.supplier) || 'No supplier yet')}</b>`
          + (text(d.billNo) ? ` <span>Bill ${esc(d.billNo)}</span>` : '') + ` <span>${esc(money(d.total))}</span>`
          + ` <small>${esc(plural(d.lines.length, 'line', 'lines'))} · ${esc(whenText(d.at))}${d.by ? ` · by ${esc(d.by)}` : ''}${d.here ? ' · <b>on this computer only</b>' : ''}</small>`
          + `<button type="button" data-x="${i}" title="Delete this draft">${armed === i ? 'Delete it' : '×'}</button></div>`).join('');
      };
      const openIt = (i) => { const d = list[i]; if (!d) return; close(); openParked(d.id); };
      const delIt = async (i) => {
        const d = list[i];
        if (!d) return;
        if (armed !== i) { armed = i; drawList(); return; }
        armed = -1;
        if (await dropParked(d.id)) list.splice(i, 1);
        drawList();
      };
      box.addEventListener('click', (e) => {
        const x = e.target.closest('[data-x]');
        if (x) { delIt(Number(x.getAttribute('data-x'))); return; }
        const row = e.target.closest('[data-i]');
        if (row) openIt(Number(row.getAttribute('data-i')));
      });
      back.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          lit = Math.max(0, Math.min(list.length - 1, lit + (e.key === 'ArrowDown' ? 1 : -1)));
          armed = -1;
          drawList();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          if (armed >= 0) delIt(armed); else openIt(lit);
        } else if (e.key === 'Delete') { e.preventDefault(); delIt(lit); }
      });
      box.focus();
      const got = await parked();
      list = got.list;
      offline = got.offline;
      back.querySelector('.pv-dr-off').hidden = !offline;
      drawList();
    });
  }

  // ---- Wiring: once per pane, by delegation, so a redraw needs none ----

  function wire(root) {
    root.addEventListener('keydown', (e) => {
      const el = e.target;
      if (!(el instanceof Element) || e.isComposing) return;
      if (el.id === 'pu-entry') { itemKey(e, el, 'top'); return; }
      if (el.id === 'pu-rowentry') { itemKey(e, el, 'row'); return; }
      const col = el.getAttribute('data-col');
      if (col === 'name') { nameKey(e, el); return; }
      if (col && el.closest('tr[data-line]')) { gridKey(e, el); return; }
      if (e.key === 'Enter' && !e.shiftKey) {
        if (el.id === 'pvSupplier') { e.preventDefault(); S.supplier = el.value; focusId('pvBillNo'); } else if (el.id === 'pvBillNo') {
          e.preventDefault(); focusId('pvDate');
        } else if (el.id === 'pvDate') { e.preventDefault(); toItem(); } else if (el.id === 'pvBillDisc') { e.preventDefault(); el.blur(); }
      }
    });
    root.addEventListener('input', (e) => {
      const el = e.target;
      if (el.id === 'pu-entry') typed(el, 'top');
      else if (el.id === 'pu-rowentry') typed(el, 'row');
      else if (el.getAttribute && el.getAttribute('data-col') === 'name') {
        const i = el.closest('tr[data-line]').getAttribute('data-line');
        typed(el, 'line:' + i);
      } else if (el.id === 'pvSupplier') S.supplier = el.value;
      else if (el.id === 'pvBillNo') S.billNo = el.value;
      else if (el.id === 'pvPayRef') S.payRef = el.value;
      else if (el.id === 'pvSplitRef') S.splitRef = el.value;
    });
    root.addEventListener('change', (e) => {
      const el = e.target;
      if (el.id === 'pvDate') { S.billDate = Dates.day(el.value) || S.billDate; return; }
      if (el.id === 'pvBillDisc') {
        if (S.billDiscFlat) S.billDiscount = num(el.value); else S.billDiscPct = num(el.value);
        for (const l of S.lines) refill(l);
        paint(true);
        return;
      }
      if (el.id === 'pvIncl') {
        S.rateIncl = el.checked;
        for (const l of S.lines) refill(l);
        paint(true);
        if (S.lines.length) toast(S.rateIncl ? `Rates now read WITH GST in them — payable ${money(totals().payable)}` : `Rates now read before GST — payable ${money(totals().payable)}`);
        return;
      }
      if (el.id === 'pvRound') { S.roundOff = el.checked; paint(true); return; }
      if (el.id === 'pvPaidAmt') { S.paidAmount = num(el.value); paint(true); return; }
      if (el.id === 'pvSplitCash') { S.splitCash = num(el.value); paint(true); return; }
      if (el.id === 'pvSplitRest') { S.splitRest = el.value; paint(true); return; }
      if (el.id === 'pvFrom' || el.id === 'pvFrom2') { S[el.id === 'pvFrom' ? 'paidFrom' : 'paidFrom2'] = el.value; keepDraft(); return; }
      if (el.id === 'pvAdv') { useAdvance = el.checked; paint(true); return; }
      if (el.closest && el.closest('tr[data-line]') && el.getAttribute('data-col')) {
        if (take(el)) paint(true);
      }
    });
    root.addEventListener('focusout', (e) => {
      const el = e.target;
      if (!(el instanceof Element)) return;
      if (el.getAttribute('data-col') === 'name') {
        const i = Number(el.closest('tr[data-line]').getAttribute('data-line'));
        clearTimeout(giveUpTimer);
        giveUpTimer = setTimeout(() => {
          const list = pane.querySelector('.pv-offers');
          if (dialogOpen() || (list && list.contains(document.activeElement))) return;
          if (document.activeElement === cell(i, 'name')) return;
          giveUp(i, false);
        }, GIVE_UP_MS);
      } else if ((el.id === 'pu-entry' || el.id === 'pu-rowentry') && !dialogOpen()) {
        clearTimeout(giveUpTimer);
        giveUpTimer = setTimeout(() => { if (document.activeElement !== el && !dialogOpen()) dropOffers(); }, GIVE_UP_MS);
      }
    });
    root.addEventListener('focusin', (e) => {
      const el = e.target;
      const w = el.id === 'pu-entry' ? 'top' : el.id === 'pu-rowentry' ? 'row'
        : el.getAttribute && el.getAttribute('data-col') === 'name' ? 'line:' + el.closest('tr[data-line]').getAttribute('data-line') : null;
      // The list now belongs to this box: a late timer of the box just left
      // must not shut it, however slow the machine is to run that timer.
      if (w) clearTimeout(giveUpTimer);
      // Moving to another of the three boxes drops a half-typed word.
      if (w && w !== where && text(query)) {
        const old = boxOf(where);
        if (old && String(where).startsWith('line:') && S.lines[Number(where.slice(5))]) old.value = text(S.lines[Number(where.slice(5))].p.name);
        else if (old) old.value = '';
        query = '';
        nat = { q: '', rows: [] };
        dropOffers();
      }
      if (w) where = w;
    });
    root.addEventListener('mousedown', (e) => {
      const of = e.target instanceof Element ? e.target.closest('.pv-of') : null;
      if (of) { e.preventDefault(); takeOffer(offers()[Number(of.getAttribute('data-k'))]); return; }
      const fill = e.target instanceof Element ? e.target.closest('.pv-fill') : null;
      if (fill) { e.preventDefault(); toItem(true); }
    });
    root.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (!b) return;
      if (b.id === 'pvNew') { addNew({ name: text(query) }); return; }
      if (b.id === 'pvSave') { save(); return; }
      if (b.id === 'pvPark') { park(); return; }
      if (b.id === 'pvClear') { clearAll(); return; }
      if (b.id === 'pvDrafts') { showParked(); return; }
      if (b.hasAttribute('data-paid')) {
        S.paidMode = b.getAttribute('data-paid');
        if (S.paidMode === 'none') S.payMethod = 'credit';
        else if (S.payMethod === 'credit') S.payMethod = 'cash';
        paint();
        focusEl(pane.querySelector(S.paidMode === 'part' ? '#pvPaidAmt' : `[data-paid="${S.paidMode}"]`));
        return;
      }
      if (b.hasAttribute('data-way')) {
        S.payMethod = b.getAttribute('data-way');
        paint();
        focusEl(pane.querySelector(S.payMethod === 'split' ? '#pvSplitCash' : S.payMethod === 'cash' ? `[data-way="cash"]` : '#pvPayRef'));
        return;
      }
      if (b.hasAttribute('data-read')) { readBill(b.getAttribute('data-read'), b); return; }
      const act = b.getAttribute('data-act');
      if (act === 'billsw') {
        S.billDiscFlat = !S.billDiscFlat;
        S.billDiscount = 0;
        S.billDiscPct = 0;   // 2 per cent and 2 rupees are different amounts
        paint();
        focusId('pvBillDisc');
        return;
      }
      const row = b.closest('tr[data-line]');
      if (!row) return;
      const i = Number(row.getAttribute('data-line'));
      const line = S.lines[i];
      if (!line) return;
      if (act === 'units') openUnits(i, false);
      else if (act === 'del') { S.lines.splice(i, 1); paint(); toItem(); } else if (act === 'ret') {
        line.back = !line.back;
        if (line.back) line.free = 0;
        refill(line);
        paint();
        toast(line.back ? `${text(line.p.name)} — going back, off the bill and off the shelf` : `${text(line.p.name)} — received after all`);
      } else if (act === 'discsw') {
        line.discFlat = !line.discFlat;
        line.discPct = 0;
        line.discAmt = 0;
        refill(line);
        paint();
        focusEl(cell(i, 'disc'));
      }
    });
    if (typeof Walk !== 'undefined') Walk.on(root);
  }

  // The screen's own keys, only while it is on screen and no dialog is open.
  function screenKey(e) {
    if (e.defaultPrevented || !onScreen() || dialogOpen()) return;
    if (e.key === 'F2') { e.preventDefault(); focusId('pvSupplier'); } else if (e.key === 'F3') {
      e.preventDefault(); focusId('pvDate');
    } else if (e.key === 'F4') {
      e.preventDefault();
      if (String(where).startsWith('line:')) giveUp(Number(where.slice(5)), false);
      toItem(true);
    } else if ((e.key === 'c' || e.key === 'C') && e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      addNew({ name: text(query) });
    } else if (e.key === 'F9') {
      e.preventDefault();
      takeTyped();
      save();
    } else if (e.key === 'F8') {
      e.preventDefault();
      takeTyped();
      park();
    } else if (e.key === 'F7') {
      e.preventDefault();
      showParked();
    }
  }
  // A figure still in its box when a key saves counts as typed.
  function takeTyped() {
    const a = document.activeElement;
    if (!a || !pane || !pane.contains(a)) return;
    if (a.closest('tr[data-line]') && a.getAttribute('data-col')) take(a);
    else if (a.id === 'pvPaidAmt') S.paidAmount = num(a.value);
    else if (a.id === 'pvSplitCash') S.splitCash = num(a.value);
    else if (a.id === 'pvBillDisc') { if (S.billDiscFlat) S.billDiscount = num(a.value); else S.billDiscPct = num(a.value); }
  }
  if (typeof document !== 'undefined') document.addEventListener('keydown', screenKey, true);

  return {
    get state() { return S; },
    UNIT_KINDS, LOOSE_KINDS, BREAKS, GST_SLABS, NO_EXP,
    totals, rowMoney, inclOf, creditable, costOf, lineUnits, unitsOf, switchUnit, normaliseUnits, inOwnUnit, setUnits,
    lineOf, refill, linesOf, load, clear, itemOf, billDateFiled, expReadable,
    draw, REF_WORD, paidOn, legsOn, methodOf, legsBack, loadAdvance, applyAdvance,
    get advance() { return advance; },
    save, shelfMove, shelfAfter, stockDiff, packsOf, onShelf, blockedMessage, takeBack, putBack, shortLines, expiryEnd,
    DRAFT_FIELDS, PARK_MAX, keep: keepDraft, kept, restore, parkedHere, parked, park, openParked, dropParked, clearAll, showParked, hasWork, reset, peekNo,
    get saving() { return saving; },
  };
})();
