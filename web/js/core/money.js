// Every rupee the counter shows or files is worked out here, so that two screens
// never answer the same question two ways. Pure functions: no state, no server,
// and the sale-bill side reads no settings (the caller passes every choice).
const Money = (() => {
  const NOTHING = 0.004;                 // an amount this small counts as nothing
  // The most one box of a bill line takes: past these a figure is a slip (a
  // barcode in a quantity cell), not a sale. A line is worth at most both at once.
  const QTY_MOST = 99999;
  const RATE_MOST = 1000000;
  const LINE_MOST = QTY_MOST * RATE_MOST;
  const SLABS = [0, 0.25, 3, 5, 12, 18, 28, 40];

  // Moves the decimal point k places on the number's own decimal text, so that
  // 1.005 is 100.5 and not 100.49999999999999 (what 1.005 * 100 gives).
  const shift = (n, k) => {
    const [mant, exp] = String(n).split('e');
    return Number(mant + 'e' + ((exp ? Number(exp) : 0) + k));
  };

  // Nearest at `places` decimals, halves upward (towards +infinity, as Math.round).
  // A figure too large to move the point on is already whole at any place.
  const nearest = (n, places) => {
    const r = shift(Math.round(shift(n, places)), -places);
    return Number.isFinite(r) ? r : n;
  };
  // A computed figure first loses its binary noise at 9 places: 72.635 worked
  // out as 72.63499999999999 is still an exact half paisa and goes up.
  const roundAt = (n, places) => {
    if (!Number.isFinite(n)) return 0;
    const clear = places < 9 ? nearest(n, 9) : n;
    return nearest(clear, places) + 0; // no -0
  };

  // The one rounding to the paisa: × 100, nearest, halves up, ÷ 100.
  const round2 = (n) => roundAt(num(n), 2);

  const num = (v) => {
    if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
    if (v === null || v === undefined || typeof v === 'symbol') return 0;
    let n;
    try { n = Number(v); } catch (e) { return 0; }
    return Number.isFinite(n) ? n : 0;
  };

  const rate = (v) => {
    if (v === null || v === undefined) return 0;
    if (typeof v === 'number') return num(v);
    return num(String(v).replace('%', '').trim());
  };

  // Divided before multiplied, so that no amount a number can hold overflows.
  const taxableOfLine = (total, type, slab) =>
    (type === 'include' && slab > 0) ? total / (100 + slab) * 100 : total;

  const taxOfLine = (total, type, slab) => {
    if (!(slab > 0)) return 0;
    if (type === 'include') return total - total / (100 + slab) * 100;
    if (type === 'exclude') return total / 100 * slab;
    return 0;
  };

  const netFactor = (off, gross) => {
    if (!(off > 0) || !(gross > 0)) return 1;
    const f = 1 - off / gross;
    return f < 0 ? 0 : f;
  };

  const applyRound = (amount, mode, step) => {
    const s = num(step) > 0 ? num(step) : 1;
    // Float noise (47.000000000000006) must not push "up" to the next step.
    const q = roundAt(num(amount) / s, 9);
    const whole = mode === 'up' ? Math.ceil(q) : mode === 'down' ? Math.floor(q) : Math.round(q);
    return roundAt(whole * s, 9);
  };

  // A figure typed into a box: its digits and point, 0 when none. Digits too
  // many to hold are the largest figure there is, so a cap still refuses them.
  const typed = (v) => {
    const t = String(v === null || v === undefined ? '' : v).replace(/[^0-9.]/g, '');
    const n = Number(t);
    if (Number.isFinite(n)) return n;
    return /^\d+(\.\d*)?$/.test(t) ? Number.MAX_VALUE : 0;
  };

  // A figure in somebody's spreadsheet, as Indian sheets write it: "Rs. 90",
  // "₹ 1,23,456.50", "INR 85", "90/-", "12%", "10 strips". A blank (or a dash,
  // or nil) is 0; anything else is null, so that the cell is refused rather
  // than read with its rupee's point ("Rs. 90" as 0.90).
  const GROUPED = /^(?:\d{1,2}(?:,\d{2})*,\d{3}|\d{1,3}(?:,\d{3})+|\d+)(?:\.\d*)?$/;
  const sheetFigure = (v) => {
    if (typeof v === 'number') return Number.isFinite(v) ? v : null;
    let s = String(v === null || v === undefined ? '' : v).replace(/[\u00a0\u2009\u202f]/g, ' ').trim();
    if (!s || /^(?:[-–—]+|nil)$/i.test(s)) return 0;
    const cut = (re) => { const m = re.exec(s); if (m) s = s.slice(m[0].length); return !!m; };
    let minus = cut(/^[-–]\s*/);
    const rupees = cut(/^(?:₹|rs\.?|inr)\s*/i);
    if (!minus && rupees) minus = cut(/^-\s*/);
    s = s.replace(/(?:\s*(?:\/-|%|₹|rs\.?|inr)|\s+[a-z]+\.?)+$/i, '');
    let n = null;
    if (GROUPED.test(s)) n = Number(s.replace(/,/g, ''));
    else if (!rupees && /^(?:\.\d+|\d+(?:\.\d+)?e[+-]?\d+)$/i.test(s)) n = Number(s);
    if (n === null || !Number.isFinite(n)) return null;
    return minus ? -n : n;
  };

  // A line's value: its own discount never takes it past zero either way, and
  // no figure put in by hand makes it more than a line can be worth.
  const lineOf = (line) => {
    const gross = Math.max(-LINE_MOST, Math.min(LINE_MOST, num(line.qty) * num(line.price)));
    const disc = num(line.disc);
    return gross >= 0 ? Math.max(0, gross - disc) : Math.min(0, gross + disc);
  };
  const typeOf = (line) => (line.gstType ? line.gstType : 'na');
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const objOf = (v) => (v && typeof v === 'object' ? v : {});

  const chargeAmount = (charge, base = 0) => {
    if (!charge || typeof charge !== 'object') return 0;
    const typed = charge.amount;
    if (typed !== null && typed !== undefined && String(typed).trim() !== '') {
      return Math.min(RATE_MOST, Math.max(0, num(String(typed).trim())));  // a typed 0 waives it
    }
    const pct = num(charge.pct);
    if (pct > 0) return Math.max(0, num(base)) * pct / 100;
    return Math.min(RATE_MOST, Math.max(0, num(charge.usual)));
  };

  // One loose unit's MRP: the pack's shared over its units, to the paisa; and
  // whether what the buyer pays for a unit keeps within an MRP. The service
  // holds a line to the same two rules, on the same table of cases.
  const looseMrp = (mrp, perPack) => (num(perPack) > 1 ? round2(num(mrp) / num(perPack)) : num(mrp));
  const withinMrp = (paid, mrp) => !(num(mrp) > 0) || num(paid) <= num(mrp) + 0.005;

  const byRate = (lines, f, interState, kt = 1, kx = 1) => {
    const factor = (f === undefined || f === null) ? 1 : num(f);
    const kT = num(kt), kX = num(kx);
    const rows = new Map();
    for (const raw of listOf(lines)) {
      const line = objOf(raw);
      const type = typeOf(line);
      const slab = rate(line.gstRate);
      if (!(slab > 0) || type === 'na') continue;
      const value = lineOf(line);
      let row = rows.get(slab);
      if (!row) { row = { rate: slab, taxable: 0, tax: 0, igst: 0, cgst: 0, sgst: 0 }; rows.set(slab, row); }
      row.taxable += taxableOfLine(value, type, slab) * factor * kT;
      row.tax += taxOfLine(value, type, slab) * factor * kX;
    }
    const out = [...rows.values()].sort((a, b) => a.rate - b.rate);
    for (const row of out) {
      if (interState) row.igst = row.tax;
      else row.cgst = row.sgst = row.tax / 2;
    }
    return out;
  };

  const totals = (lines, options) => {
    const o = objOf(options);
    let taxable = 0, tax = 0;
    for (const raw of listOf(lines)) {
      const line = objOf(raw);
      const value = lineOf(line);
      const type = typeOf(line);
      const slab = rate(line.gstRate);
      taxable += taxableOfLine(value, type, slab);
      tax += taxOfLine(value, type, slab);
    }
    const gross = taxable + tax;

    // A percentage is of the whole bill with its tax.
    const asked = (o.discountIsPercent ? gross / 100 * num(o.discount) : num(o.discount))
      + Math.max(0, num(o.extraOff));
    const discount = gross > 0 ? Math.min(Math.max(0, asked), gross) : 0;
    const f = netFactor(discount, gross);
    const goodsTaxable = taxable * f;
    const goodsTax = tax * f;
    const net = goodsTaxable + goodsTax;

    const charges = [];
    let chargesTotal = 0;
    for (const c of listOf(o.charges)) {
      if (!c || typeof c !== 'object') continue;
      const name = String(c.name ?? '').trim().slice(0, 40);
      const amount = round2(chargeAmount(c, goodsTaxable));
      if (!name || !(amount > 0)) continue;
      charges.push({ name, amount });
      chargesTotal += amount;
    }

    // Charges carry the goods' own effective rate. Goods tax of 0.004 or less
    // counts as nothing here too, as it does for the rate table below; otherwise
    // the charge's tax would be filed on the bill and missing from every row.
    const mix = (goodsTaxable > NOTHING && goodsTax > NOTHING) ? goodsTax / goodsTaxable : 0;
    const chargeTaxable = chargesTotal / (1 + mix);
    const chargeTax = chargesTotal - chargeTaxable;

    const before = net + chargesTotal;
    const grandTotal = o.roundOff ? applyRound(before, o.roundMode, o.roundTo) : before;
    const allTax = goodsTax + chargeTax;
    const inter = !!o.interState;
    const kt = goodsTaxable > NOTHING ? 1 + chargeTaxable / goodsTaxable : 1;
    const kx = goodsTax > NOTHING ? 1 + chargeTax / goodsTax : 1;

    return {
      taxable: goodsTaxable + chargeTaxable,
      tax: allTax,
      cgst: inter ? 0 : allTax / 2,
      sgst: inter ? 0 : allTax / 2,
      igst: inter ? allTax : 0,
      discount,
      net,
      goodsTaxable,
      goodsTax,
      charges,
      chargesTotal,
      chargeTaxable,
      chargeTax,
      roundOffAmount: grandTotal - before,
      grandTotal,
      byRate: byRate(lines, f, inter, kt, kx),
    };
  };

  // ---- Buying ----

  const rateAfterDiscount = (line) => {
    const l = objOf(line);
    const afterScheme = Math.max(0, num(l.rate) * (1 - num(l.schemePct) / 100) - num(l.schemeAmt));
    return Math.max(0, afterScheme * (1 - num(l.discPct) / 100) - num(l.discAmt));
  };

  const purchaseLine = (line) => {
    const l = objOf(line);
    const taxable = num(l.qty) * rateAfterDiscount(l);
    const tax = taxable * rate(l.gstRate) / 100;
    return { taxable, tax, total: taxable + tax };
  };

  const purchaseTotals = (lines, options) => {
    const o = objOf(options);
    let taxable = 0, tax = 0;
    for (const line of listOf(lines)) {
      const p = purchaseLine(line);
      taxable += p.taxable;
      tax += p.tax;
    }
    const gross = taxable + tax;
    // A bill with more going back than bought: the distributor owes the shop.
    // The bill files nothing payable, and the amount owed back is kept as `credit`
    // rather than being swallowed by a negative "discount".
    if (gross < 0) {
      return {
        taxable, tax, gross, billDiscount: 0, payable: 0, costFactor: 1,
        roundOffAmount: 0, billDiscountPct: 0, credit: -gross,
      };
    }
    const pct = Math.max(0, num(o.billDiscountPct));
    const typed = num(o.billDiscount);
    const asked = (typed > 0 || pct === 0) ? typed : gross * pct / 100;  // rupees typed win
    const billDiscount = Math.min(Math.max(0, asked), gross);
    const net = gross - billDiscount;
    const payable = o.roundOff ? applyRound(net, o.roundMode, o.roundTo) : net;
    // Against the discounted net, not the rounded payable: rounding must not move costs.
    const costFactor = (billDiscount > 0 && gross > 0 && net > 0) ? net / gross : 1;
    return {
      taxable, tax, gross, billDiscount, payable, costFactor,
      roundOffAmount: payable - net,
      billDiscountPct: gross > 0 ? billDiscount / gross * 100 : 0,
      credit: 0,
    };
  };

  const netRate = (line, options) => {
    const l = objOf(line);
    const o = objOf(options);
    const base = rateAfterDiscount(l);
    const withTax = o.creditable ? base : base * (1 + rate(l.gstRate) / 100);
    const qty = num(l.qty);
    const units = qty + num(l.free);
    const spread = units > 0 ? withTax * qty / units : withTax;  // free goods share the money
    const cf = num(o.costFactor);
    return spread * (cf > 0 ? cf : 1);
  };

  const discountHeadroom = (cost, price) => {
    const c = num(cost), p = num(price);
    if (!(c > 0) || !(p > 0)) return null;
    return (1 - c / p) * 100;
  };

  const mrpKept = (mrp, slab, options) => {
    const o = objOf(options);
    const m = num(mrp), r = rate(slab);
    const net = (o.claims && r > 0) ? m * 100 / (100 + r) : m;
    return net * (1 - Math.max(0, num(o.levyPct)) / 100);
  };

  const purchasePaid = (item, purchase) => {
    const it = objOf(item);
    const qty = num(it.qty), free = num(it.free);
    if (!(free > 0) || qty < free) return qty;
    const ref = String(objOf(purchase).clientRef ?? '').trim();
    if (ref.startsWith('ph-pur-')) return qty - free;   // that client files paid + free
    if (ref) return qty;
    // An older purchase with no reference: see which quantity its total was worked from.
    const unit = (it.unitPrice !== undefined && it.unitPrice !== null && it.unitPrice !== '')
      ? it.unitPrice : it.price;
    const net = rateAfterDiscount({
      rate: unit, schemePct: it.schemePercent, discPct: it.discountPercent, discAmt: it.discountAmount,
    });
    const total = Math.abs(num(it.total));
    if (!(net > 0) || !(total > 0)) return qty;
    const digits = String(it.gstRate ?? '').replace(/[^0-9.]/g, '');
    const slabs = digits ? [num(digits)] : SLABS;
    const miss = (q) => Math.min(...slabs.map((s) => Math.abs(q * net * (1 + s / 100) - total)));
    const tolerance = Math.max(0.05, total * 0.002);
    return (miss(qty - free) <= tolerance && !(miss(qty) <= tolerance)) ? qty - free : qty;
  };

  // ---- What a sale earned ----

  const shopClaims = () => {
    if (typeof Settings === 'undefined' || !Settings) return false;
    try {
      if (typeof Settings.tax === 'function') return !!objOf(Settings.tax()).claims;
      if (typeof Settings.get === 'function') return String(Settings.get('gstin') ?? '').trim().length >= 15;
    } catch (e) { /* unreadable settings: no claim */ }
    return false;
  };

  const billProfit = (bill, options) => {
    const b = objOf(bill);
    const o = objOf(options);
    const out = {
      rev: 0, cost: 0, profit: 0, blind: 0, blindLines: 0, lines: 0, each: [],
      revInc: 0, revEx: 0, costInc: 0, costEx: 0, profitInc: 0, profitEx: 0, blindInc: 0, blindEx: 0,
    };
    if (b.returnStatus === 'full') return out;
    const creditable = (o.creditable !== undefined && o.creditable !== null) ? !!o.creditable : shopClaims();
    const items = listOf(b.items).map(objOf);
    let gross = 0;
    for (const it of items) gross += num(it.total);
    const f = netFactor(num(b.discount), gross);  // the bill discount comes off revenue only

    for (const it of items) {
      const t = num(it.total), qty = num(it.qty), freeQty = num(it.freeQty);
      if (t === 0 && qty === 0 && freeQty === 0) continue;
      const sign = t < 0 ? -1 : 1;
      const r = rate(it.gstRate);
      const type = it.gstType;
      const abs = Math.abs(t);
      const taxablePart = taxableOfLine(abs, type, r);
      const rev = (creditable ? taxablePart : abs) * f * sign;
      const revEx = (creditable ? taxablePart
        : (type === 'exclude' || !(r > 0)) ? abs : abs * 100 / (100 + r)) * f * sign;
      const revInc = (type === 'exclude' ? abs * (1 + r / 100) : abs) * f * sign;
      // A cut strip's quantity is in its loose units: a report keeps it apart from packs.
      const row = {
        name: it.productName ? String(it.productName) : '—', qty: qty * sign,
        loose: !!it.loose, unit: String((it.loose ? it.looseUnit || it.unit : it.unit) ?? '').trim(),
        rev, cost: 0, costed: false, revInc, revEx, costInc: 0, costEx: 0,
      };
      const costPrice = num(it.costPrice);
      if (!(costPrice > 0)) {
        // An unknown cost is not a zero cost: kept apart from the profit.
        out.blind += rev; out.blindInc += revInc; out.blindEx += revEx; out.blindLines += 1;
      } else {
        const c = costPrice * (qty + freeQty) * sign;   // free goods cost money
        row.cost = c;
        row.costed = true;
        row.costEx = creditable ? c : c / (1 + r / 100);
        row.costInc = creditable ? c * (1 + r / 100) : c;
        out.lines += 1;
        out.rev += rev; out.cost += c;
        out.revInc += revInc; out.revEx += revEx;
        out.costInc += row.costInc; out.costEx += row.costEx;
      }
      out.each.push(row);
    }

    const charges = listOf(b.charges).map(objOf);
    let chg = 0;
    for (const c of charges) chg += Math.max(0, num(c.amount));
    if (chg > NOTHING) {
      const subtotal = num(b.subtotal), gst = num(b.gst);
      const m = (subtotal > NOTHING && gst > 0) ? gst / subtotal : 0;
      const ex = chg / (1 + m);
      const own = creditable ? ex : chg;
      out.rev += own; out.revInc += chg; out.revEx += ex;
      const names = charges.map((c) => String(c.name ?? '').trim()).filter(Boolean);
      out.each.push({
        name: 'Charges — ' + (names.length ? names.join(', ') : 'on the bill'),
        qty: 0, rev: own, cost: 0, costed: true, charge: true,
        revInc: chg, revEx: ex, costInc: 0, costEx: 0,
      });
    }
    out.profit = out.rev - out.cost;
    out.profitInc = out.revInc - out.costInc;
    out.profitEx = out.revEx - out.costEx;
    return out;
  };

  // ---- Payment ----

  const wayOf = (bill) => String(bill.paymentMethod || bill.paymentMode || 'cash').toLowerCase();
  const legsOf = (bill) => listOf(bill.splitPayments).map(objOf)
    .map((leg) => ({ method: String(leg.method || 'cash').toLowerCase(), amount: num(leg.amount) }))
    .filter((leg) => leg.amount > 0);

  const payParts = (bill) => {
    const b = objOf(bill);
    const way = wayOf(b);
    if (way === 'credit') return [];   // its money is in its payment log
    if (way === 'split') {
      const legs = legsOf(b);
      const grand = num(b.grandTotal);
      const over = round2(legs.reduce((s, l) => s + l.amount, 0) - grand);
      const cash = legs.find((l) => l.method === 'cash');
      // Money past the bill is change, handed back out of the cash.
      if (grand > 0 && over > 0 && cash) cash.amount = Math.max(0, round2(cash.amount - over));
      return legs.filter((l) => l.method !== 'credit' && l.amount > 0);
    }
    const stated = (v) => v !== undefined && v !== null && v !== '';
    const paid = stated(b.paidAmount) ? b.paidAmount : stated(b.amountPaid) ? b.amountPaid : b.grandTotal;
    return [{ method: way, amount: num(paid) }];
  };

  const payWords = (bill) => {
    const b = objOf(bill);
    const way = wayOf(b);
    if (way !== 'split') return way.toUpperCase();
    const legs = legsOf(b);
    if (!legs.length) return 'CASH + UPI';
    return legs.map((l) => l.method.toUpperCase() + ' ' + money(l.amount)).join(' + ');
  };

  // ---- Words and figures ----

  const ONES = ['', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten',
    'Eleven', 'Twelve', 'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen'];
  const TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

  const twoDigits = (n) => (n < 20 ? ONES[n]
    : TENS[Math.floor(n / 10)] + (n % 10 ? ' ' + ONES[n % 10] : ''));

  // Indian grouping; crores are said by the same rule, so crores of crores work.
  // Whole numbers of any size, so the count is exact however large the amount.
  const say = (n) => {
    const parts = [];
    const crore = n / 10000000n;
    if (crore > 0n) parts.push(say(crore) + ' Crore');
    const lakh = Number((n % 10000000n) / 100000n);
    if (lakh > 0) parts.push(twoDigits(lakh) + ' Lakh');
    const thousand = Number((n % 100000n) / 1000n);
    if (thousand > 0) parts.push(twoDigits(thousand) + ' Thousand');
    const hundred = Number((n % 1000n) / 100n);
    if (hundred > 0) parts.push(ONES[hundred] + ' Hundred');
    const last = Number(n % 100n);
    if (last > 0) parts.push(twoDigits(last));
    return parts.join(' ');
  };

  // An amount as a whole count of paise.
  const paiseOf = (v) => {
    const a = round2(Math.abs(v));
    const p = shift(a, 2);
    return Number.isFinite(p) ? BigInt(Math.round(p)) : BigInt(a) * 100n;
  };

  const words = (value) => {
    const v = num(value);
    const paiseAll = paiseOf(v);
    const rupees = paiseAll / 100n;
    const paise = paiseAll % 100n;
    if (rupees === 0n && paise === 0n) return 'Zero rupees only';
    const said = [];
    if (rupees > 0n) said.push(say(rupees) + ' rupees');
    if (paise > 0n) said.push(say(paise) + ' paise');
    return (v < 0 ? 'Minus ' : '') + said.join(' and ') + ' only';
  };

  // Two decimals with no grouping (papers that group do it themselves); a
  // figure beyond what toFixed writes in digits is written out whole.
  const money = (n) => {
    const r = round2(n);
    const a = Math.abs(r);
    const body = a < 1e21 ? a.toFixed(2) : BigInt(a).toString() + '.00';
    return '₹' + (r < 0 ? '-' : '') + body;
  };

  const qty = (n) => {
    const v = num(n);
    if (Number.isInteger(v)) return String(v);
    const r = roundAt(v, 3);
    return String(r);   // at most three decimals, no trailing zeros or point
  };

  const isOpening = (doc) => {
    const d = objOf(doc);
    return String(d.docType ?? '').toUpperCase() === 'OPENING'
      || String(d.billNo ?? '').trim().toUpperCase() === 'OPENING';
  };

  // A purchase's GST as filed; purchases filed before it was named `gst` carry `taxAmount`.
  const purchaseGst = (purchase) => {
    const p = objOf(purchase);
    const stated = (v) => v !== undefined && v !== null && v !== '';
    return num(stated(p.gst) ? p.gst : p.taxAmount);
  };

  return {
    QTY_MOST, RATE_MOST, LINE_MOST, typed, sheetFigure, num, rate, round2, roundAt: (n, places) => roundAt(num(n), places), taxableOfLine, taxOfLine, netFactor, applyRound, chargeAmount, byRate, totals,
    looseMrp, withinMrp,
    rateAfterDiscount, purchaseLine, purchaseTotals, netRate, discountHeadroom, mrpKept, purchasePaid,
    billProfit, payParts, payWords, words, money, qty, isOpening, purchaseGst,
    // A whole number in words by the Indian system (empty for 0), for looks that word amounts their own way.
    spell: (n) => say(BigInt(n)),
    isSlab: (v) => SLABS.includes(num(v)),
  };
})();
