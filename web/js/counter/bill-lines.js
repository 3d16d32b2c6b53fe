// The bill's batches and lines, and the filed record a bill becomes.
(() => {
  const _in = Bill._in;
  const {
    NOTHING, NUMERIC_FIELDS, QTY_REFUSED, batchCost, batchExp, batchMrp, batchNo, batchQty,
    batchRate, batchesOf, billType, billWithoutGst, box, capAtMrp, changed, cutUnit, dayParts,
    dueDate, effTypeIn, extraOf, front, given, gstTypeFor, idOf, interStateOf, isObj, isOn,
    isWholesale, localDay, mode, num, packUnit, perPack, placeOfSupplyOf, r2,
    rateAsked, rateFor, reworkPct, roundAt, sameBatch, scheduleOf, setting, shopState, stockOf,
    text, today, tooMany, totals, totalsOf, ymd,
  } = _in;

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
  // The batches a medicine sells from, the soonest expiry first.
  function batchesByExpiry(p) {
    const order = sellableBatches(p).map((b, i) => ({ b, i, key: Dates.expiry(batchExp(b)) }));
    order.sort((x, y) => {
      if (x.key && y.key && x.key !== y.key) return x.key < y.key ? -1 : 1;
      if (!!x.key !== !!y.key) return x.key ? -1 : 1;   // undated goes after every dated one
      return x.i - y.i;
    });
    return order.map((o) => o.b);
  }
  function firstBatch(p) {
    return batchesByExpiry(p)[0] || null;
  }
  // Packs laid over the batches by expiry, each taking what it holds; `short` is what none holds.
  function spread(p, packs) {
    const parts = [];
    let left = Math.max(0, num(packs));
    for (const batch of batchesByExpiry(p)) {
      if (left <= 1e-9) break;
      const take = Math.min(left, batchQty(batch));
      if (take > 0) parts.push({ batch, qty: roundAt(take, 3) });
      left -= take;
    }
    return { parts, short: left > 1e-9 ? roundAt(left, 3) : 0 };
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
    const buy = b ? batchCost(b, p) : num(p.purchasePrice);
    const fullMrp = b ? batchMrp(b, p) : num(p.mrp);
    const line = {
      productId: idOf(p),
      productName: text(p.name),
      price: r2(rateAsked(b, p, type) / by),
      costPrice: r2(buy / by),
      mrp: fullMrp > 0 ? (loose ? Money.looseMrp(fullMrp, pp) : fullMrp) : null,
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
    const notice = capAtMrp(line);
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
      line.mrp = want ? Money.looseMrp(full, pp) : full;
    }
    line.unit = want ? cutUnit(p) : packUnit(p);
    line.unitsPerPack = pp;
    line.loose = want;
    capAtMrp(line);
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
    const acct = _in.accountFor(s, way);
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
    // A correction opens with the bill's own salesman in the box: an empty box
    // there takes a salesman off only when the bill had one.
    const was = s.editing && isObj(s.filed) ? s.filed : {};
    if (text(s.staffId) || text(s.staffName) || text(was.staffId) || text(was.staffName)) {
      inv.staffId = text(s.staffId);
      inv.staffName = text(s.staffName);
    }
    if (num(s.pointsUsed) > 0) inv.loyaltyPointsRedeemed = Math.round(num(s.pointsUsed));
    if (text(s.doctorAddress)) inv.doctorAddress = text(s.doctorAddress);
    return inv;
  }

  Object.assign(_in, {
    clientRefNew, firstBatch, invoice, schemeFree,
  });
  Object.assign(Bill, {
    invoiceLines, invoice, dateFor, doctorCommission, monthsLeft, isExpired, expiringSoon,
    sellableBatches, firstBatch, spread, stockWords, add, remove, setQty, packLoose, setPackLoose, set,
    setDiscPct, setLoose, turn, schemeOf, schemeFree, applyScheme, setFree, oversold,
  });
})();
