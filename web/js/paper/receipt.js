// A saved bill on paper, laid out from the filed invoice and never from the
// counter's screen. The filed figures are printed as filed; whatever the paper
// breaks down further is shared out back to them to the paisa, so every column
// adds to the foot under it and the foot to what the customer paid. This file
// holds that money on paper; receipt-*.js add the designs, the slip and
// dot-matrix sheets, the trade papers and sharing to `Receipt`.
const Receipt = (() => {
  const NOTHING = 0.004;
  const r2 = (n) => Money.round2(n);
  const num = (v) => Money.num(v);
  const size = (n) => Math.abs(num(n));
  const f2 = (n) => (size(n) < 0.005 ? '0.00' : r2(n).toFixed(2));
  const set = (k) => Settings.get(k);
  const isOn = (k) => set(k) !== false;
  const text = (v) => (v == null ? '' : String(v)).trim();

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  // A colour goes into a style attribute: only a plain colour word or hex passes.
  const colour = (v, fallback) => (/^(#[0-9a-f]{3,8}|[a-z]{3,20})$/i.test(text(v)) ? text(v) : fallback);
  // Pictures are the shop's own, carried inline; nothing is fetched for a bill.
  const picture = (v) => (/^data:image\/[a-z+.-]+;base64,[A-Za-z0-9+/=\s]+$/i.test(text(v)) ? text(v) : '');

  // ======================= Money on paper =======================

  const shareOut = (total, weights) => {
    const sum = weights.reduce((a, w) => a + num(w), 0);
    const raw = weights.map((w) => (Math.abs(sum) > 1e-9 ? num(total) * num(w) / sum : 0));
    const shares = raw.map(r2);
    const rest = r2(r2(total) - shares.reduce((a, s) => a + s, 0));
    if (shares.length && Math.abs(rest) > 0.001 && Math.abs(sum) > 1e-9) {
      let big = 0;
      raw.forEach((r, i) => { if (Math.abs(r) > Math.abs(raw[big])) big = i; });
      shares[big] = r2(shares[big] + rest);
    }
    return shares;
  };

  const filedGst = (bill) => num(bill.gst);
  const hasSubtotal = (bill) => bill.subtotal !== undefined && bill.subtotal !== null && bill.subtotal !== '';

  // Charges took the goods' GST when the bill was made: the bill's own ratio.
  const chargeSplit = (bill) => {
    const list = (Array.isArray(bill.charges) ? bill.charges : [])
      .filter((c) => c && text(c.name) && num(c.amount) > NOTHING);
    const sub = num(bill.subtotal), gst = filedGst(bill);
    const m = sub > NOTHING && gst > 0 ? gst / sub : 0;
    const rows = list.map((c) => {
      const total = num(c.amount);
      const taxable = total / (1 + m);
      return { name: text(c.name), amount: total, taxable, tax: total - taxable };
    });
    return {
      rows,
      total: rows.reduce((a, c) => a + c.amount, 0),
      taxable: rows.reduce((a, c) => a + c.taxable, 0),
      tax: rows.reduce((a, c) => a + c.tax, 0),
    };
  };

  const ownDiscount = (it) => {
    const ld = num(it.lineDiscount);
    if (ld !== 0) return Math.abs(ld);
    const pct = num(it.discountPercent);
    if (pct > 0) return r2(Math.abs(num(it.qty)) * num(it.price) * pct / 100);
    return 0;
  };

  const shareOf = (bill) => {
    const items = Array.isArray(bill.items) ? bill.items : [];
    const lines = items.map((it) => {
      const rateRaw = Money.rate(it.gstRate);
      const type = it.gstType || 'na';
      const rate = type === 'na' ? 0 : Math.max(0, rateRaw);
      const total0 = num(it.total);
      return {
        rateRaw, rate, type, q: Math.abs(num(it.qty)), total0, own: ownDiscount(it),
        sign: total0 < 0 ? -1 : 1,
        taxable0: Money.taxableOfLine(total0, type, rate),
        tax0: rate > 0 ? Money.taxOfLine(total0, type, rate) : 0,
      };
    });
    const off = Math.max(0, num(bill.discount));
    const shared = off > NOTHING;
    const shares = shared ? shareOut(off, lines.map((l) => l.total0)) : lines.map(() => 0);
    const ch = chargeSplit(bill);
    const taxables = hasSubtotal(bill)
      ? shareOut(r2(num(bill.subtotal) - ch.taxable), lines.map((l) => l.taxable0))
      : lines.map((l) => r2(l.taxable0));
    const taxes = size(filedGst(bill)) >= 0.005
      ? shareOut(r2(filedGst(bill) - ch.tax), lines.map((l) => l.tax0))
      : lines.map(() => 0);
    lines.forEach((l, i) => {
      l.share = shares[i];
      l.taxable = taxables[i];
      l.tax = taxes[i];
      l.pays = r2(l.taxable + l.tax);
      l.amount = l.type === 'exclude' ? l.taxable : l.pays;
      l.discAll = r2(l.own + Math.abs(l.share));
    });
    return { lines, off, shared };
  };

  const lineTax = (bill) => shareOf(bill).lines.map((l) => ({ rate: l.rateRaw, taxable: l.taxable, tax: l.tax }));

  const halvesOf = (bill) => {
    const gst = filedGst(bill);
    const cgst = num(bill.cgst) !== 0 ? r2(bill.cgst) : r2(gst / 2);
    return { cgst, sgst: r2(gst - cgst) };
  };

  const taxHead = (bill) => {
    if (num(bill.igst) !== 0) return true;
    if (bill.interState !== undefined && bill.interState !== null) return !!bill.interState;
    return false;
  };

  const taxRows = (bill) => {
    if (!(filedGst(bill) > 0)) return [];
    const { lines } = shareOf(bill);
    const groups = new Map();
    let unrated = 0;
    for (const l of lines) {
      if (!(l.rate > 0)) { unrated += l.taxable; continue; }
      const g = groups.get(l.rate) || { rate: l.rate, taxable: 0, tax: 0 };
      g.taxable += l.taxable;
      g.tax += l.tax;
      groups.set(l.rate, g);
    }
    const rows = [...groups.values()].sort((a, b) => a.rate - b.rate);
    if (!rows.length) return [];
    const taxable = shareOut(r2(num(bill.subtotal) - unrated), rows.map((g) => g.taxable));
    const tax = shareOut(filedGst(bill), rows.map((g) => g.tax));
    const inter = taxHead(bill);
    const cgst = inter ? rows.map(() => 0) : shareOut(halvesOf(bill).cgst, tax);
    return rows.map((g, i) => ({
      rate: g.rate, taxable: taxable[i], tax: tax[i],
      cgst: cgst[i], sgst: inter ? 0 : r2(tax[i] - cgst[i]), igst: inter ? tax[i] : 0,
    }));
  };

  const withoutGst = (bill) => String(bill.gstMode || '').toLowerCase() === 'none';
  const headingFor = (bill, word) => {
    const w = word == null ? '' : String(word);
    if (!withoutGst(bill) || !/tax|gst/i.test(w)) return w;
    return Settings.tax().chosen === 'unregistered' ? 'BILL' : 'BILL OF SUPPLY';
  };
  const COMPOSITION_LINE = 'Composition taxable person, not eligible to collect tax on supplies';

  const owedOf = (bill) => r2(num(bill.grandTotal) - paidOn(bill));
  // The amount in words says "received" only of money that came in: the total
  // when nothing is owed, the part paid on a part-paid bill, else no "received".
  const wordsOf = (bill) => {
    const total = num(bill.grandTotal);
    const owed = owedOf(bill);
    if (!(owed > NOTHING)) return { received: true, amount: total };
    const got = r2(total - owed);
    return got > NOTHING ? { received: true, amount: got } : { received: false, amount: total };
  };
  const shopTitle = (shop) => text(shop && (shop.shopName || shop.name));
  const billNumber = (bill) => text(bill.invoiceId) || text(bill.invoiceNumber);
  const isRoll = (paper) => String(paper || '').startsWith('thermal');

  const payBox = (bill, shop, px = 108) => {
    if (typeof QR === 'undefined' || !QR || set('printUpiQr') !== true || isRoll(set('paper'))) return null;
    const owed = owedOf(bill);
    if (!(owed > NOTHING)) return null;
    const id = text(set('upiId'));
    const link = QR.upi({ id, name: shopTitle(shop), amount: owed, note: billNumber(bill) });
    if (!link) return null;
    const box = QR.svg(link, { size: px, level: 'M' });
    return box ? { box, owed, id } : null;
  };

  const slipQr = (bill, shop, narrow) => {
    if (typeof QR === 'undefined' || !QR || set('printUpiQr') !== true) return '';
    const id = text(set('upiId'));
    const owed = owedOf(bill);
    if (!id.includes('@') || !(owed > NOTHING)) return '';
    const link = QR.upi({ id, name: shopTitle(shop), amount: owed, note: billNumber(bill) });
    const box = link && QR.svg(link, { size: narrow ? 98 : 128, level: 'M' });
    if (!box) return '';
    return `<div class="slip-qr${narrow ? ' narrow' : ''}">${box}<div><div>Scan to pay</div>` +
      `<div>${esc(Money.money(owed))}</div><div>${esc(id)}</div></div></div>`;
  };

  const collectionsOf = (bill) => {
    if (bill.paymentMethod !== 'credit') return [];
    const list = Array.isArray(bill.creditPayments) ? bill.creditPayments : [];
    return list.filter((p) => p && num(p.amount) > NOTHING && p.method !== 'split').map((p) => {
      const isReturn = p.method === 'credit_note';
      const when = Dates.paidAt(p.at, p.date) || '';
      const day = Dates.shortDay(when);
      const what = isReturn ? 'RETURN' : (text(p.method) || 'cash').toUpperCase();
      return { amount: r2(p.amount), isReturn, at: when, day, words: day ? what + ' · ' + day : what };
    });
  };

  const udhaarState = (bill) => {
    if (bill.paymentMethod !== 'credit') return null;
    const total = num(bill.grandTotal);
    const paid = paidOn(bill);
    const due = Math.max(0, r2(total - paid));
    let settledOn = '';
    if (due <= NOTHING) {
      const times = collectionsOf(bill).filter((c) => !Number.isNaN(new Date(c.at).getTime()));
      times.sort((a, b) => new Date(a.at) - new Date(b.at));
      settledOn = times.length ? times[times.length - 1].day : Dates.shortDay(bill.creditPaidAt);
    }
    return { total, paid, due, settled: due <= NOTHING, settledOn };
  };

  const udhaarRows = (bill) => {
    const state = udhaarState(bill);
    if (!state) return [];
    const rows = collectionsOf(bill).map((c) => ({
      label: c.isReturn ? 'Return adjusted' : 'Received', value: Money.money(c.amount) + ' · ' + c.words,
    }));
    if (state.settled) rows.push({ label: 'Settled', value: 'Paid in full' + (state.settledOn ? ' · ' + state.settledOn : '') });
    else rows.push({ label: 'Still due', value: Money.money(state.due) });
    return rows;
  };

  const netRate = (line) => {
    const q = num(line.qty), t = Number(line.total);
    if (q > 0 && line.total !== undefined && line.total !== null && line.total !== '' && Number.isFinite(t)) return Math.abs(t) / q;
    const price = num(line.price);
    const ld = num(line.lineDiscount);
    if (ld !== 0 && q > 0) return Math.max(0, price - Math.abs(ld) / q);
    return Math.max(0, price - price * num(line.discountPercent) / 100);
  };

  // The rate printed is before GST; a bill discount shared moves it to the line's amount.
  const ratePrinted = (it, l, shared) => {
    let rate = shared && l.q > 0 ? Math.abs(l.amount) / l.q : netRate(it);
    if (l.type === 'include' && l.rate > 0) rate = rate / (1 + l.rate / 100);
    return rate;
  };

  const discCell = (it, l) => {
    const how = set('lineDiscAs') || 'typed';
    const q = l.q, price = num(it.price), pct = num(it.discountPercent), rupees = Math.abs(num(it.lineDiscount));
    if (size(l.share) >= 0.005) {
      const gross = q * price;
      const asPct = how === 'percent' || (how === 'typed' && pct > 0);
      const main = asPct && gross > 0 ? Money.roundAt(l.discAll / gross * 100, 2).toFixed(2) + '%'
        : f2(q > 0 ? l.discAll / q : 0);
      const parts = l.own > NOTHING && q > 0 ? f2(l.own / q) + ' + ' + f2(Math.abs(l.share) / q) + ' bill' : '';
      return { main, parts };
    }
    let main = '—';
    if (how === 'percent') {
      if (pct > 0) main = Money.qty(pct) + '%';
      else if (rupees > 0 && q * price > 0) main = Money.roundAt(rupees / (q * price) * 100, 2).toFixed(2) + '%';
      else if (rupees > 0) main = f2(rupees);
    } else if (how === 'amount') {
      if (rupees > 0 && q > 0) main = f2(rupees / q);
      else if (pct > 0) main = f2(price * pct / 100);
    } else if (pct > 0) main = Money.qty(pct) + '%';
    else if (rupees > 0 && q > 0) main = f2(rupees / q);
    return { main, parts: '' };
  };

  const discPct = (bill) => {
    const d = num(bill.discount);
    const before = num(bill.grandTotal) - num(bill.roundOff) + d;
    if (!(d > 0) || !(before > 0)) return 0;
    const p = Money.roundAt(d / before * 100, 2);
    return p > 0 ? p : 0;
  };

  const unitMrp = (it) => {
    const mrp = num(it.mrp), per = num(it.unitsPerPack), price = num(it.price);
    if (!it.loose || !(mrp > 0) || !(per > 1)) return mrp;
    const perUnit = mrp / per;
    if (!(price > 0)) return perUnit;
    const far = (m) => Math.abs(Math.log(m / price));
    return far(perUnit) < far(mrp) ? perUnit : mrp;
  };

  const savingsOf = (bill) => {
    let saved = 0, list = 0;
    for (const it of Array.isArray(bill.items) ? bill.items : []) {
      const total = num(it.total);
      if (it.returned || total < 0) continue;
      const mrp = unitMrp(it);
      const value = mrp > 0 && it.gstType !== 'exclude'
        ? mrp * (num(it.qty) + num(it.freeQty)) : num(it.qty) * num(it.price);
      list += value;
      saved += Math.max(0, value - total);
    }
    saved = r2(saved + Math.max(0, num(bill.discount)));
    return { saved, pct: list > 0 ? Money.roundAt(saved / list * 100, 1) : 0 };
  };

  const advanceOf = (bill) => Math.max(0, num(bill.advance));
  // What the bill has received, read as the books read it, so Paid, Balance,
  // Still due and a later bill's previous balance are one figure: on the
  // khata its collections, the advance it spent among them (`creditPaid`;
  // `paidAmount` on a bill made before it); a bill paid outright its whole
  // total. Never past its worth.
  const paidOn = (bill) => {
    const total = num(bill.grandTotal);
    if (bill.paymentMethod !== 'credit') return total;
    const stated = bill.creditPaid !== undefined && bill.creditPaid !== null && bill.creditPaid !== '';
    const got = num(stated ? bill.creditPaid : bill.paidAmount);
    return total > 0 ? Math.min(got, total) : got;
  };
  const paidRows = (bill) => {
    const held = advanceOf(bill);
    const paid = paidOn(bill);
    const balance = r2(num(bill.grandTotal) - paid);
    if (Math.abs(paid - num(bill.grandTotal)) < 0.005 && Math.abs(balance) < 0.005) {
      return held > NOTHING ? [{ words: 'Of it, from the advance with us', value: held }] : [];
    }
    const rows = [];
    if (held > NOTHING) rows.push({ words: 'From the advance with us', value: held });
    rows.push({ key: 'paid', value: paid }, { key: 'balance', value: balance });
    return rows;
  };
  const prevRows = (bill) => {
    if (!(num(bill.previousBalance) > NOTHING) || set('printOldBalance') === false) return [];
    const previous = num(bill.previousBalance);
    const received = Math.max(0, num(bill.previousPaid));
    const still = Math.max(0, r2(num(bill.grandTotal) - paidOn(bill)));
    const total = r2(previous - received + still);
    const rows = [{ words: 'Previous balance', value: f2(previous) }];
    if (received > NOTHING) rows.push({ words: 'Received against it', value: '- ' + f2(received) });
    if (still > NOTHING) rows.push({ words: 'This bill, still due', value: f2(still) });
    rows.push({ words: 'Total balance', value: '₹' + f2(total), strong: true });
    return rows;
  };
  // Internal: what the part scripts of Receipt share with this one; not for callers.
  const _in = {
    COMPOSITION_LINE, NOTHING, advanceOf, billNumber, chargeSplit, collectionsOf, colour, discCell,
    discPct, esc, f2, filedGst, halvesOf, headingFor, isRoll, netRate, num, paidOn, paidRows,
    payBox, picture, prevRows, r2, ratePrinted, savingsOf, set, shareOf, shareOut, shopTitle, size,
    slipQr, taxHead, taxRows, text, udhaarRows, udhaarState, withoutGst, wordsOf,
  };

  return {
    _in,
    headingFor, netRate,
    shareOut, shareOf, lineTax, taxRows, halvesOf, taxHead, chargeSplit, payBox, slipQr, wordsOf,
    collectionsOf, udhaarState, udhaarRows, savingsOf, unitMrp, discCell, discPct, paidRows, prevRows,
    esc,
  };
})();
