// A saved bill on paper, laid out from the filed invoice and never from the
// counter's screen. The filed figures are printed as filed; whatever the paper
// breaks down further is shared out back to them to the paisa, so every column
// adds to the foot under it and the foot to what the customer paid.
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

  const paidSoFar = (bill) => {
    if (num(bill.creditPaid) !== 0) return num(bill.creditPaid);
    return num(bill.paidAmount);
  };
  // A bill that says nothing of what was paid was paid in full at the counter.
  const owedOf = (bill) => r2(num(bill.grandTotal) - (bill.paymentMethod === 'credit' ? paidSoFar(bill) : paidOn(bill)));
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
      const when = p.at || p.date || '';
      const day = Dates.shortDay(when);
      const what = isReturn ? 'RETURN' : (text(p.method) || 'cash').toUpperCase();
      return { amount: r2(p.amount), isReturn, at: when, day, words: day ? what + ' · ' + day : what };
    });
  };

  const udhaarState = (bill) => {
    if (bill.paymentMethod !== 'credit') return null;
    const total = num(bill.grandTotal);
    const paid = paidSoFar(bill);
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
  const paidOn = (bill) => {
    const stated = bill.paidAmount !== undefined && bill.paidAmount !== null && bill.paidAmount !== '';
    if (!stated) return bill.paymentMethod === 'credit' ? advanceOf(bill) : num(bill.grandTotal);
    return num(bill.paidAmount) + advanceOf(bill);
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

  // ======================= Paper =======================

  const PAPERS = {
    a4: { cls: 'p-a4', size: 'A4', margin: '10mm' },
    a5: { cls: 'p-a5', size: 'A5', margin: '10mm' },
    letter: { cls: 'p-letter', size: 'Letter', margin: '10mm' },
    thermal: { cls: 'p-thermal', size: '80mm auto', margin: '3mm' },
    thermal58: { cls: 'p-thermal p-thermal58', size: '58mm auto', margin: '3mm' },
  };
  const paperOf = (p) => (PAPERS[p] ? p : 'a4');

  const DESIGNS = [
    ['classic', 'Classic'], ['modern', 'Modern'], ['bold', 'Bold'], ['compact', 'Compact'],
    ['elegant', 'Elegant'], ['hospital', 'Hospital'], ['colour', 'Colour'], ['billbook', 'Bill book'],
    ['sheet', 'Spreadsheet'], ['ledger', 'Hairline'], ['taxledger', 'Ledger'], ['roll', 'Roll'],
    ['memo', 'Cash memo'], ['mark', 'Watermark'], ['stmt', 'Statement'], ['distributor', 'Distributor'],
    ['trade', 'Trade sheet'], ['branded', 'Branded'], ['stockist', 'Stockist'], ['dotmatrix', 'Dot matrix'],
  ].map(([id, name]) => ({ id, name }));
  const SHARED = new Set(['classic', 'modern', 'bold', 'compact', 'elegant', 'hospital', 'colour',
    'billbook', 'sheet', 'ledger', 'memo', 'mark', 'stmt', 'trade', 'branded']);

  const FESTIVALS = {
    diwali: { accent: '#b45309', greeting: 'Wishing you and your family a very happy Diwali' },
    holi: { accent: '#be185d', greeting: 'Happy Holi from all of us' },
    eid: { accent: '#047857', greeting: 'Eid Mubarak' },
    christmas: { accent: '#b91c1c', greeting: 'Merry Christmas and a happy new year' },
    newyear: { accent: '#1d4ed8', greeting: 'Wishing you a happy and healthy new year' },
    independence: { accent: '#15803d', greeting: 'Happy Independence Day' },
  };
  const festival = () => {
    const key = text(set('invFestival'));
    return FESTIVALS[key] ? { key, ...FESTIVALS[key] } : null;
  };

  const styleAttr = (key) => {
    const st = Settings.styleOf(key);
    const css = [];
    const pct = num(st.size);
    if (pct > 0) css.push(`font-size:${pct}%`);
    if (colour(st.color, '')) css.push(`color:${colour(st.color, '')}`);
    if (st.bold === true) css.push('font-weight:700');
    if (st.bold === false) css.push('font-weight:400');
    const w = num(st.width);
    if (w > 0) css.push(`width:${w}px;max-width:none`);
    return css.length ? ` style="${esc(css.join(';'))}"` : '';
  };
  const cap = (key) => `<span data-lbl="${key}" data-sty="${key}"${styleAttr(key)}>${esc(Settings.label(key))}</span>`;
  const piece = (key, tag, inner, cls = '') =>
    `<${tag}${cls ? ` class="${cls}"` : ''} data-sty="${key}"${styleAttr(key)}>${inner}</${tag}>`;

  const isWholesale = (bill) => bill.billType === 'wholesale' || !!bill.b2b;

  const backDated = (bill) => {
    if (bill.createdAt) return Dates.localDay(bill.createdAt) !== Dates.localDay(bill.date);
    return Dates.isNoonStamp(bill.date);
  };
  const dateShown = (bill) => {
    const mode = set('invTime');
    const withTime = mode === 'always' ? true : mode === 'never' ? false : !backDated(bill);
    return Dates.paperDate(bill.date || bill.createdAt, withTime);
  };

  const partyColumns = (bill) => {
    const row = (key, value) => (text(value) ? [key, text(value)] : null);
    let first = [], second = [];
    if (isWholesale(bill)) {
      first = [row('billTo', bill.customerName), row('gstinOf', bill.customerGstin || bill.buyerGstin),
        set('printBuyerDl') !== false ? row('dlOf', bill.buyerDl) : null,
        row('phone', bill.customerPhone), row('address', bill.customerAddress)];
      if (set('printTransport') !== false) {
        second = [row('transporter', bill.transporter), row('lrNo', bill.lrNo), row('vehicle', bill.vehicle),
          row('cases', bill.cases), row('eway', bill.ewayBillNo || bill.ewayBill),
          row('dueDate', bill.dueDate ? Dates.paperDate(bill.dueDate + (String(bill.dueDate).length === 10 ? 'T12:00:00' : ''), false) : '')];
      }
    } else {
      if (set('printPatient') === false) return [];
      const ageSex = [text(bill.patientAge), text(bill.patientSex)].filter(Boolean).join(' / ');
      first = [row('patientName', text(bill.customerName) || 'Walk-in'), row('regNo', bill.patientRegNo),
        row('ageSex', ageSex), row('phone', bill.customerPhone),
        row('address', text(bill.customerAddress) || text(bill.patientAddress))];
      if (set('printDoctor') !== false) {
        const named = text(bill.doctorName) || text(bill.doctorName2);
        second = [row('doctor', bill.doctorName), named ? row('doctorAddr', bill.doctorAddress) : null,
          row('doctor2', bill.doctorName2)];
      }
    }
    return [first.filter(Boolean), second.filter(Boolean)].filter((c) => c.length);
  };

  const partyBlock = (bill) => {
    const cols = partyColumns(bill);
    if (!cols.length) return '';
    return `<div class="p-party">${cols.map((rows) => `<table class="p-kv">${rows.map(([k, v]) =>
      `<tr><th>${cap(k)}</th><td>${esc(v)}</td></tr>`).join('')}</table>`).join('')}</div>`;
  };

  const itemCell = (it, roll) => {
    const bits = [`<div class="p-name">${esc(it.productName || it.name || '')}</div>`];
    const quiet = [];
    if (roll && set('printBatch') !== false && text(it.batchNumber)) {
      quiet.push(esc(it.batchNumber) + (text(it.expiryDate) ? ' · ' + esc(Dates.expiryShow(it.expiryDate)) : ''));
    }
    if (roll && set('printMrp') !== false && num(it.mrp) > 0) quiet.push(cap('mrp') + ' ' + f2(it.mrp));
    if (set('printMfr') !== false && text(it.mfr)) quiet.push(esc(it.mfr));
    if (set('printSalt') === true && text(it.salt)) quiet.push(esc(it.salt));
    if (set('printRack') === true && text(it.rack)) quiet.push('Rack ' + esc(it.rack));
    let extra = quiet.length ? `<span class="p-sub">${quiet.join(' · ')}</span>` : '';
    const sch = text(it.schedule).toUpperCase();
    if (set('printSchedule') === true && sch && sch !== 'NONE') extra += ` <span class="p-sch">Sch. ${esc(sch)}</span>`;
    if (it.loose) extra = `<span class="p-loose">loose · ${esc(text(it.looseUnit) || text(it.unit) || 'Tab')}</span> ` + extra;
    if (extra) bits.push(`<div class="p-under">${extra}</div>`);
    return bits.join('');
  };

  // Which columns print, in their one order.
  const columnsOf = (bill, charged, roll = false) => {
    const items = Array.isArray(bill.items) ? bill.items : [];
    // A roll has room for four figures; batch and expiry go under the name.
    if (roll) return ['sr', 'item', 'qty', ...(set('printRate') !== false ? ['rate'] : []), 'amount'];
    const any = (f) => items.some(f);
    const cols = ['sr', 'item'];
    if (set('printSku') === true && any((it) => text(it.sku))) cols.push('sku');
    if (set('printHsn') === true && any((it) => text(it.hsnCode))) cols.push('hsn');
    if (set('printBatch') !== false && any((it) => text(it.batchNumber) || text(it.expiryDate))) cols.push('batch', 'expiry');
    cols.push('qty');
    const free = any((it) => num(it.freeQty) > 0) && (isWholesale(bill) || set('printScheme') === true || set('billFree') !== false);
    if (free) cols.push('free');
    if (set('printMrp') !== false && any((it) => num(it.mrp) > 0)) cols.push('mrp');
    const discShown = (set('printLineDisc') === true || charged.shared)
      && charged.lines.some((l) => l.own > NOTHING || size(l.share) >= 0.005);
    if (discShown) cols.push('lineDisc');
    if (set('printRate') !== false) cols.push('rate');
    if (set('printGstCols') === true && size(filedGst(bill)) >= 0.005) cols.push('taxable', 'lineGst');
    cols.push('amount');
    return cols;
  };

  const FIG = new Set(['qty', 'free', 'mrp', 'lineDisc', 'rate', 'taxable', 'lineGst', 'amount']);

  const itemsTable = (bill, charged, cols, roll) => {
    const items = Array.isArray(bill.items) ? bill.items : [];
    const head = cols.map((c) => `<th class="c-${c}${FIG.has(c) ? ' n' : ''}">${cap(c)}</th>`).join('');
    const rows = items.map((it, i) => {
      const l = charged.lines[i];
      const cell = {
        sr: String(i + 1),
        item: itemCell(it, roll),
        sku: esc(text(it.sku) || '—'),
        hsn: esc(text(it.hsnCode) || '—'),
        batch: esc(text(it.batchNumber) || '—'),
        expiry: esc(Dates.expiryShow(it.expiryDate) || '—'),
        qty: esc(Money.qty(it.qty)),
        free: num(it.freeQty) > 0 ? esc(Money.qty(it.freeQty)) : '—',
        mrp: num(it.mrp) > 0 ? f2(it.mrp) : '—',
        lineDisc: (() => { const d = discCell(it, l); return esc(d.main) + (d.parts ? `<small>${esc(d.parts)}</small>` : ''); })(),
        rate: f2(ratePrinted(it, l, charged.shared)),
        taxable: f2(l.taxable),
        lineGst: f2(l.tax) + (l.rateRaw > 0 ? ` <small>${esc(Money.qty(l.rateRaw))}%</small>` : ''),
        amount: f2(charged.shared ? l.amount : l.total0),
      };
      const back = it.returned || l.total0 < 0 ? ' class="p-back"' : '';
      return `<tr${back}>${cols.map((c) => `<td class="c-${c}${FIG.has(c) ? ' n' : ''}">${cell[c]}</td>`).join('')}</tr>`;
    }).join('');
    return `<table class="p-items"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`;
  };

  const taxSummary = (bill) => {
    const rows = taxRows(bill);
    if (set('printTaxSummary') === false || !rows.length) return '';
    const inter = taxHead(bill);
    const keys = inter ? ['taxable', 'igst', 'totalGst'] : ['taxable', 'cgst', 'sgst', 'totalGst'];
    const value = (row, k) => (k === 'totalGst' ? row.tax : row[k]);
    const body = rows.map((row) => {
      const half = Money.qty(row.rate / 2);
      const first = esc(Money.qty(row.rate)) + '%' + (inter ? '' : ` <small>(${esc(half)}% + ${esc(half)}%)</small>`);
      return `<tr><td>${first}</td>${keys.map((k) => `<td class="n t-${k}">${f2(value(row, k))}</td>`).join('')}</tr>`;
    }).join('');
    const foot = rows.length > 1
      ? `<tr class="p-sum"><td>${cap('total')}</td>${keys.map((k) =>
        `<td class="n">${f2(rows.reduce((a, row) => a + value(row, k), 0))}</td>`).join('')}</tr>` : '';
    return `<table class="p-taxes"><thead><tr><th>${cap('taxRate')}</th>${keys.map((k) =>
      `<th class="n">${cap(k)}</th>`).join('')}</tr></thead><tbody>${body}${foot}</tbody></table>`;
  };

  const footRow = (label, value, key, cls = '') =>
    `<tr${cls ? ` class="${cls}"` : ''} data-foot="${key}"><th>${label}</th><td class="n">${value}</td></tr>`;

  const footFigures = (bill, charged, roll) => {
    const lines = charged.lines;
    const gross = lines.reduce((a, l) => a + l.total0, 0);
    const itemDisc = lines.reduce((a, l) => a + l.sign * l.own, 0);
    const ch = chargeSplit(bill);
    const footGross = num(bill.discount) > NOTHING || ch.rows.length > 0;
    const discCol = columnsOf(bill, charged, roll).includes('lineDisc');
    const lined = size(itemDisc) > NOTHING && (footGross || discCol);
    const withGst = size(filedGst(bill)) >= 0.005;
    const out = [];
    if (lined) {
      out.push(footRow(cap('grossAmt'), f2(gross + itemDisc), 'grossAmt'));
      out.push(footRow(cap('itemDisc'), '- ' + f2(itemDisc), 'itemDisc'));
    }
    if (footGross || lined) out.push(footRow(cap('grossTotal'), f2(gross), 'grossTotal'));
    for (const c of ch.rows) {
      out.push(footRow(esc(c.name) + (num(bill.gst) > NOTHING ? ' <small>(GST inside)</small>' : ''), f2(c.amount), 'charge'));
    }
    if (num(bill.discount) > NOTHING) {
      const p = discPct(bill);
      out.push(footRow(cap('discount') + (p > 0 ? ` <small>(${esc(Money.qty(p))}%)</small>` : ''), '- ' + f2(bill.discount), 'discount'));
    }
    out.push(footRow(cap(withGst ? 'taxable' : 'subtotal'), f2(bill.subtotal), 'subtotal'));
    if (withGst) {
      if (num(bill.igst) !== 0) out.push(footRow(cap('igst'), f2(bill.igst), 'igst'));
      else {
        const h = halvesOf(bill);
        out.push(footRow(cap('cgst'), f2(h.cgst), 'cgst'), footRow(cap('sgst'), f2(h.sgst), 'sgst'));
      }
    }
    if (size(bill.roundOff) > NOTHING) {
      out.push(footRow(cap('roundOff'), (num(bill.roundOff) >= 0 ? '+' : '') + f2(bill.roundOff), 'roundOff'));
    }
    out.push(footRow(cap('total'), '₹' + f2(bill.grandTotal), 'total', 'p-grand'));
    for (const p of paidRows(bill)) {
      out.push(footRow(p.key ? cap(p.key) : esc(p.words), f2(p.value), p.key || 'advance', 'p-paid'));
    }
    for (const p of prevRows(bill)) out.push(footRow(esc(p.words), esc(p.value), 'previous', p.strong ? 'p-prev p-strong' : 'p-prev'));
    return `<table class="p-foot">${out.join('')}</table>`;
  };

  const notes = (bill, shop) => {
    const out = [];
    if (set('invWords') !== false) {
      const w = wordsOf(bill);
      out.push(`<div class="p-words">${w.received ? cap('receivedWith') + ' ' : ''}${esc(Money.words(w.amount))}</div>`);
    }
    if (size(filedGst(bill)) >= 0.005) out.push(`<div>${cap('gstIncluded')}</div>`);
    const days = num(set('returnDays'));
    if (days > 0) out.push(`<div>${cap('returnPolicy')} ${esc(Money.qty(days))} ${cap('days')}.</div>`);
    if (text(set('terms'))) out.push(`<div class="p-terms">${esc(set('terms'))}</div>`);
    const fest = festival();
    if (fest) out.push(`<div class="p-greeting">${esc(text(set('invGreeting')) || fest.greeting)}</div>`);
    if (isWholesale(bill) && set('printDeclaration') !== false) {
      out.push(`<div class="p-decl">${text(set('declaration')) ? esc(set('declaration')) : esc(Settings.LABELS.declaration)}</div>`);
    }
    if (set('printBank') === true && text(set('bankAccount'))) {
      out.push(`<div class="p-bank">${cap('bank')} ${esc(set('bankName'))} · ${cap('account')} ${esc(set('bankAccount'))} · ${cap('ifsc')} ${esc(set('bankIfsc'))}</div>`);
    }
    const pay = payBox(bill, shop);
    if (pay) {
      out.push(`<div class="p-qr">${pay.box}<div><div class="p-qr-say">Scan to pay</div>` +
        `<div class="p-qr-amt">${esc(Money.money(pay.owed))}</div><div class="p-qr-id">${esc(pay.id)}</div></div></div>`);
    }
    return out.length ? `<div class="p-notes">${out.join('')}</div>` : '';
  };

  const signature = (bill, shop) => {
    if (set('printSignature') === false) return '';
    const pic = picture(set('invSignature'));
    const pharm = !isWholesale(bill) && set('invPharmacist') !== false ? ` <span class="p-pharm">(${cap('pharmacist')})</span>` : '';
    return `<div class="p-sign"><div class="p-sign-box">${pic ? `<img src="${esc(pic)}" alt="">` : ''}` +
      `<div class="p-sign-line">${cap('signedFor')} ${esc(shopTitle(shop))}${pharm}</div></div></div>`;
  };

  // ---- The head's blocks.
  const logoOf = () => picture(set('invLogo')) || picture(set('shopLogo'));
  const blockHtml = (name, bill, shop, branded) => {
    if (name === 'logo') {
      const src = logoOf();
      return src && !branded ? `<img class="p-logo" data-sty="logo"${styleAttr('logo')} src="${esc(src)}" alt="">` : '';
    }
    if (name === 'shop') {
      if (set('invShopBlock') === false) return '';
      const lines = [];
      if (shopTitle(shop)) lines.push(piece('shopName', 'div', esc(shopTitle(shop)), 'p-shopname'));
      const addr = [];
      if (text(shop.address)) addr.push(`<div>${esc(shop.address)}</div>`);
      if (text(shop.phone)) addr.push(`<div>Ph: ${esc(shop.phone)}</div>`);
      if (!branded && text(shop.email)) addr.push(`<div>${cap('emailOf')}: ${esc(shop.email)}</div>`);
      if (!branded && text(shop.website)) addr.push(`<div>${cap('webOf')}: ${esc(shop.website)}</div>`);
      if (addr.length) lines.push(piece('shopAddr', 'div', addr.join(''), 'p-shopaddr'));
      const reg = [];
      if (text(shop.gstin)) reg.push(`<div>GSTIN: ${esc(shop.gstin)}</div>`);
      if (text(shop.drugLicense)) reg.push(`<div>D.L. No: ${esc(shop.drugLicense)}</div>`);
      if (reg.length) lines.push(piece('shopReg', 'div', reg.join(''), 'p-shopreg'));
      return lines.join('');
    }
    if (name === 'title') {
      const word = Settings.label('title');
      if (!text(word)) return '';
      const printed = headingFor(bill, word);
      const heading = printed === word ? cap('title') : piece('title', 'span', esc(printed));
      const comp = withoutGst(bill) && Settings.tax().scheme === 'composition'
        ? `<div class="p-comp">${COMPOSITION_LINE}</div>` : '';
      return `<div class="p-title">${heading}</div>${comp}`;
    }
    if (name === 'meta') {
      const rows = [[cap('billNo'), esc(billNumber(bill) || '—')], [cap('date'), esc(dateShown(bill))]];
      let pay;
      try { pay = Money.payWords(bill); } catch { pay = text(bill.paymentMethod).toUpperCase(); }
      rows.push([cap('payment'), esc(pay)]);
      if (text(bill.transactionRef)) rows.push(['Ref No', esc(bill.transactionRef)]);
      for (const u of udhaarRows(bill)) rows.push([esc(u.label), esc(u.value)]);
      return `<table class="p-kv p-meta">${rows.map(([k, v]) => `<tr><th>${k}</th><td>${v}</td></tr>`).join('')}</table>`;
    }
    if (name === 'party') return partyBlock(bill);
    return '';
  };

  const head = (bill, shop, branded) => {
    const zones = Settings.header();
    return `<div class="p-head">${['left', 'center', 'right'].map((z) => {
      const blocks = zones[z].map((b) => {
        const inner = blockHtml(b, bill, shop, branded);
        return inner ? `<div data-block="${esc(b)}">${inner}</div>` : '';
      }).join('');
      return `<div class="p-zone z-${z}${blocks ? '' : ' bare'}" data-zone="${z}">${blocks}</div>`;
    }).join('')}</div>`;
  };

  // ---- The Branded design's letterhead band, pictures carried by the bill.
  const ICON = {
    phone: '<path d="M4 2h4l2 5-3 2a11 11 0 0 0 6 6l2-3 5 2v4a2 2 0 0 1-2 2A17 17 0 0 1 2 4a2 2 0 0 1 2-2z"/>',
    mail: '<rect x="2" y="5" width="20" height="14" rx="2"/><path d="m2 7 10 7 10-7"/>',
    globe: '<circle cx="12" cy="12" r="10"/><path d="M2 12h20M12 2a15 15 0 0 1 0 20M12 2a15 15 0 0 0 0 20"/>',
    pin: '<path d="M12 22s7-7 7-12a7 7 0 0 0-14 0c0 5 7 12 7 12z"/><circle cx="12" cy="10" r="2.5"/>',
    piggy: '<path d="M5 11a7 6 0 0 1 13-2h2v4l-2 1-1 4h-3v-2h-4v2H7l-1-3-3-1v-3h2z"/><circle cx="15" cy="11" r=".8"/>',
  };
  const icon = (name) => `<svg class="p-ic" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${ICON[name]}</svg>`;
  const PLAY_BADGE = '<svg class="p-play" viewBox="0 0 135 40" width="108" height="32" role="img" aria-label="GET IT ON Google Play">' +
    '<rect x=".5" y=".5" width="134" height="39" rx="6" fill="#000" stroke="#a6a6a6"/>' +
    '<path d="M10 8l14 12-14 12z" fill="#00d7fe"/><path d="M10 8l18 10-4 2z" fill="#00f076"/>' +
    '<path d="M10 32l18-10-4-2z" fill="#ff3a44"/><path d="M28 18l4 2-4 2-4-2z" fill="#ffd500"/>' +
    '<text x="40" y="15" fill="#fff" font-size="7" font-family="Arial, sans-serif">GET IT ON</text>' +
    '<text x="40" y="31" fill="#fff" font-size="13" font-family="Arial, sans-serif">Google Play</text></svg>';
  const withScheme = (v) => (/^[a-z][a-z0-9+.-]*:/i.test(text(v)) ? text(v) : 'https://' + text(v));

  const brandedBand = (shop) => {
    const kind = text(set('headQr'));
    let link = '', say = '';
    if (kind === 'website' && text(shop.website)) { link = withScheme(shop.website); say = 'Scan to visit'; }
    if (kind === 'play' && text(set('playUrl'))) { link = withScheme(set('playUrl')); say = 'Scan & Download App'; }
    if (kind === 'custom' && text(set('headQrLink'))) { link = withScheme(set('headQrLink')); say = 'Scan'; }
    const hasQr = typeof QR !== 'undefined' && !!QR;
    if (kind === 'upi' && hasQr) { link = QR.upi({ id: set('upiId'), name: shopTitle(shop) }); say = 'Scan to pay'; }
    const square = link && hasQr ? QR.svg(link, { size: 64, level: 'M' }) : '';
    const badge = text(set('playUrl')) ? PLAY_BADGE : '';
    const qrBlock = square || badge
      ? `<div class="b-qr">${square ? square + `<div class="b-qr-say">${esc(text(set('headQrCaption')) || say)}</div>` : ''}${badge}</div>` : '';
    const logo = logoOf();
    const contacts = [['phone', shop.phone], ['mail', shop.email], ['globe', shop.website], ['pin', shop.address]]
      .filter(([, v]) => text(v)).map(([k, v]) => `<div class="b-contact">${icon(k)}<span>${esc(v)}</span></div>`).join('');
    return `<div class="b-band">${logo ? `<img class="b-logo" data-sty="logo"${styleAttr('logo')} src="${esc(logo)}" alt="">` : ''}` +
      `<div class="b-who">${piece('shopName', 'div', esc(shopTitle(shop)), 'b-name')}` +
      (text(shop.tagline) ? `<div class="b-tag">${esc(shop.tagline)}</div>` : '') +
      (text(shop.slogan) ? `<div class="b-slogan">${esc(shop.slogan)}</div>` : '') +
      (text(shop.unitOf) ? `<div class="b-unit">${esc(shop.unitOf)}</div>` : '') + '</div>' +
      `<div class="b-contacts">${contacts}</div>${qrBlock}</div>`;
  };

  const sticker = (bill) => {
    if (set('printSaved') === false) return '';
    const { saved, pct } = savingsOf(bill);
    if (!(saved > NOTHING)) return '';
    return `<div class="b-saved">${icon('piggy')}<div><div>${cap('saved')} ₹${f2(saved)}</div>` +
      (pct > 0 ? `<div class="b-pct">(${esc(Money.qty(pct))}% ${cap('off')})</div>` : '') + '</div></div>';
  };

  // How many columns the table needs decides turning and tightening.
  const columnCount = (cols) => cols.filter((c) => c !== 'sr' && c !== 'item' && c !== 'qty' && c !== 'amount').length + 4;

  const sharedSheet = (bill, shop, design, paper) => {
    const roll = isRoll(paper);
    const charged = shareOf(bill);
    const cols = columnsOf(bill, charged, roll);
    const count = columnCount(cols);
    const turned = !roll && (set('invLandscape') === true || (set('invAutoWide') !== false && count > 9));
    const fest = festival();
    const accent = fest ? fest.accent : colour(set('invAccent'), '#0f766e');
    const scaleRaw = num(set('invScale')) || 100;
    const scale = Math.min(130, Math.max(80, scaleRaw)) / 100;
    const branded = design === 'branded' && !roll;
    const classes = ['paper', PAPERS[paper].cls, 't-' + design];
    if (turned) classes.push('landscape');
    if (fest && !roll) classes.push('f-' + fest.key);
    if (count > 8) classes.push('p-tight');
    if (set('invZebra') !== false) classes.push('zebra');
    const style = `--inv-accent:${accent};--inv-text:${colour(set('invText'), '#111111')};--inv-scale:${scale}`;
    return `<div id="paper" class="${classes.join(' ')}" style="${style}">` +
      (branded ? brandedBand(shop) : '') +
      head(bill, shop, branded) +
      itemsTable(bill, charged, cols, roll) +
      `<div class="p-sums">${taxSummary(bill)}${footFigures(bill, charged, roll)}</div>` +
      notes(bill, shop) +
      (branded ? sticker(bill) : '') +
      signature(bill, shop) +
      '</div>';
  };

  // The builders another part of the program lays out (the slip, dot matrix, the
  // three own-markup sheets) are taken when present; until then the shared
  // sheet stands in, undressed on a roll.
  const builder = (name) => (typeof Receipt !== 'undefined' && Receipt && typeof Receipt[name] === 'function' ? Receipt[name] : null);

  const html = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const s = shop || {};
    const design = text(set('invTemplate'));
    const paper = paperOf(set('paper'));
    const own = { dotmatrix: 'dotHtml', distributor: 'distributorHtml', stockist: 'stockistHtml', taxledger: 'ledgerHtml' };
    if (design === 'dotmatrix' && builder(own.dotmatrix)) return builder(own.dotmatrix)(b, s);
    if (own[design] && design !== 'dotmatrix' && !isRoll(paper) && builder(own[design])) return builder(own[design])(b, s);
    if ((isRoll(paper) || design === 'roll') && builder('slipHtml')) return builder('slipHtml')(b, s, paper);
    return sharedSheet(b, s, SHARED.has(design) ? design : 'classic', paper);
  };

  const copyCount = () => {
    const n = Math.round(Number(set('invCopies')));
    return Number.isFinite(n) ? Math.min(3, Math.max(1, n)) : 1;
  };
  const MARKS = ['ORIGINAL FOR RECIPIENT', 'DUPLICATE', 'TRIPLICATE'];

  const copies = (bill, shop = Settings.shop()) => {
    const one = html(bill, shop);
    const n = copyCount();
    if (text(set('invTemplate')) === 'dotmatrix' || n === 1 || isRoll(set('paper'))) return one;
    const sharing = n === 2 && set('invCopiesOnePage') !== false;
    const marked = set('invCopyLabels') !== false;
    const made = MARKS.slice(0, n).map((mark) => {
      let m = one.replace(/ id="paper"/, '');
      if (sharing) {
        m = m.replace(/class="paper /, 'class="paper p-shared ')
          .replace(/--inv-scale:([\d.]+)/, (_, v) => '--inv-scale:' + (Number(v) * 0.78).toFixed(3));
      }
      if (marked) m = m.replace(/^(<div[^>]*>)/, `$1<div class="p-copy">${mark}</div>`);
      return m;
    });
    if (sharing) return `<div class="p-copies shared">${made.join('<div class="p-cut"></div>')}</div>`;
    return `<div class="p-copies">${made.map((m) => `<div class="p-copy-page">${m}</div>`).join('')}</div>`;
  };

  const sheetFor = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const no = billNumber(b);
    const title = no ? 'Bill ' + no : '';
    if (text(set('invTemplate')) === 'dotmatrix') {
      return { html: html(b, shop), size: 'Letter', margin: '6mm', title, styles: '', dot: true };
    }
    const paper = paperOf(set('paper'));
    const roll = isRoll(paper);
    const one = html(b, shop);
    const first = /class="(paper[^"]*)"/.exec(one);
    const turned = !roll && !!first && first[1].split(/\s+/).includes('landscape');
    const job = {
      html: !roll && copyCount() > 1 ? copies(b, shop) : one,
      size: PAPERS[paper].size + (turned ? ' landscape' : ''),
      margin: PAPERS[paper].margin,
      title,
      styles: '',
      rebuildRoll: (width) => {
        const rollPaper = Number(width) === 58 ? 'thermal58' : 'thermal';
        return { html: rollHtml(b, shop, rollPaper), size: PAPERS[rollPaper].size, margin: '3mm' };
      },
    };
    return job;
  };

  // The slip for a given roll whatever the shop's paper.
  const rollHtml = (bill, shop, rollPaper) => {
    if (builder('slipHtml')) return builder('slipHtml')(bill, shop, rollPaper);
    return sharedSheet(bill, shop, SHARED.has(text(set('invTemplate'))) ? text(set('invTemplate')) : 'classic', rollPaper);
  };

  // ======================= Roll slip and dot-matrix sheet =======================

  // The bill for a roll: a line per medicine, what it is under it, the
  // arithmetic under that, right-aligned. `force` is a roll asked for by the
  // print box while the shop's paper stays a sheet.
  const slipHtml = (bill, shop = Settings.shop(), force) => {
    const b = bill || {};
    const s = shop || {};
    const paper = force === 'thermal' || force === 'thermal58' ? force : text(set('paper')) || 'thermal';
    const cls = PAPERS[paper] ? PAPERS[paper].cls : 'p-thermal';
    const fest = festival();
    const accent = fest ? fest.accent : colour(set('invAccent'), '#0f766e');
    const off = (k) => set(k) === false;
    const classes = ['paper', cls, 't-roll'];
    if (fest) classes.push('f-' + fest.key);
    const kv = (k, v, cls2 = '') => `<div class="s-row${cls2 ? ' ' + cls2 : ''}"><span>${k}</span><b>${v}</b></div>`;
    const rule = (thick) => `<div class="s-rule${thick ? ' s-thick' : ''}"></div>`;
    const out = [];

    // The head.
    const headBits = [];
    const logo = logoOf();
    if (logo && !off('slipLogo')) headBits.push(`<img class="s-logo" src="${esc(logo)}" alt="">`);
    if (set('invShopBlock') !== false) {
      if (shopTitle(s)) headBits.push(`<div class="s-shop">${esc(shopTitle(s))}</div>`);
      if (text(s.address) && !off('slipAddress')) headBits.push(`<div>${esc(s.address)}</div>`);
      if (text(s.phone) && !off('slipPhone')) headBits.push(`<div>Ph ${esc(s.phone)}</div>`);
      if (text(s.gstin) && !off('slipGstin')) headBits.push(`<div>GSTIN ${esc(s.gstin)}</div>`);
      if (text(s.drugLicense) && !off('slipDl')) headBits.push(`<div>D.L. ${esc(s.drugLicense)}</div>`);
    }
    if (text(Settings.label('title')) && !off('slipTitle')) headBits.push(blockHtml('title', b, s, false));
    out.push(`<div class="s-head p-top">${headBits.join('')}</div>`);

    // The bill's facts and who it is for.
    out.push(rule());
    const facts = [kv(cap('billNo'), esc(billNumber(b) || '—'))];
    if (!off('slipDate')) facts.push(kv(cap('date'), esc(dateShown(b))));
    if (!off('slipPayment')) {
      let pay;
      try { pay = Money.payWords(b); } catch { pay = text(b.paymentMethod).toUpperCase(); }
      facts.push(kv(cap('payment'), esc(pay)));
    }
    if (text(b.transactionRef)) facts.push(kv('Ref No', esc(b.transactionRef)));
    let address = '';
    if (!off('slipCustomer')) {
      const cols = partyColumns(b);
      const rows = (isWholesale(b) ? cols.slice(0, 1) : cols).flat();
      for (const [k, v] of rows) if (k !== 'address') facts.push(kv(cap(k), esc(v)));
      if (isWholesale(b) || set('printPatient') !== false) address = text(b.customerAddress) || text(b.patientAddress);
    }
    out.push(`<div class="s-facts p-cust">${facts.join('')}${address ? `<div class="s-note">${esc(address)}</div>` : ''}</div>`);

    // The medicines.
    out.push(rule());
    const charged = shareOf(b);
    const items = Array.isArray(b.items) ? b.items : [];
    const meds = items.map((it, i) => {
      const l = charged.lines[i];
      const loose = it.loose ? ` <i>loose · ${esc(text(it.looseUnit) || text(it.unit) || 'Tab')}</i>` : '';
      let sum = esc(Money.qty(it.qty));
      if (num(it.freeQty) > 0) sum += ' + ' + esc(Money.qty(it.freeQty)) + ' free';
      if (set('printRate') !== false) {
        sum += ' × ' + f2(ratePrinted(it, l, false));
        if (l.type === 'include' && l.rate > 0) sum += ' + ' + esc(Money.qty(l.rateRaw)) + '% GST';
      }
      const extra = [];
      if (set('printBatch') !== false) {
        if (text(it.batchNumber)) extra.push('B ' + esc(it.batchNumber));
        if (text(it.expiryDate)) extra.push('E ' + esc(Dates.expiryShow(it.expiryDate) || it.expiryDate));
      }
      if (set('printHsn') === true && text(it.hsnCode)) extra.push('HSN ' + esc(it.hsnCode));
      if (set('printMrp') !== false && num(it.mrp) > 0) extra.push(cap('mrp') + ' ' + f2(it.mrp));
      if (l.own > NOTHING || size(l.share) >= 0.005) extra.push(cap('lineDisc') + ' ' + esc(discCell(it, l).main));
      if (set('printSku') === true && text(it.sku)) extra.push(esc(it.sku));
      if (set('printRack') === true && text(it.rack)) extra.push('Rack ' + esc(it.rack));
      if (set('printMfr') !== false && text(it.mfr)) extra.push(esc(it.mfr));
      const sch = text(it.schedule).toUpperCase();
      if (set('printSchedule') === true && sch && sch !== 'NONE') extra.push('Sch. ' + esc(sch));
      return `<div class="s-med${it.returned || l.total0 < 0 ? ' p-back' : ''}"><div class="s-name"><b>${i + 1}. ${esc(it.productName || it.name || '')}</b>${loose}</div>` +
        `<div class="s-row s-sum"><span>${sum}</span><b>${f2(l.total0)}</b></div>` +
        (extra.length ? `<div class="s-extra">${extra.join(' · ')}</div>` : '') + '</div>';
    });
    out.push(`<div class="s-meds">${meds.join('<div class="s-dots"></div>')}</div>`);

    // The sums.
    const money = [];
    const goods = r2(charged.lines.reduce((a, l) => a + l.total0, 0));
    if (!off('slipCount')) {
      const qty = items.reduce((a, it) => a + num(it.qty), 0);
      const free = items.reduce((a, it) => a + num(it.freeQty), 0);
      money.push(`<div class="s-row s-count"><span>${cap('item')}s ${items.length} · ${cap('qty')} ${esc(Money.qty(qty))}` +
        `${free > NOTHING ? ' + ' + esc(Money.qty(free)) : ''}</span><b>${f2(goods)}</b></div>`);
    }
    const gst = filedGst(b), sub = num(b.subtotal);
    const withGst = size(gst) >= 0.005;
    // Where the tax went is read off the bill's own figures.
    const onTop = Math.abs(goods - sub) <= Math.abs(goods - (sub + gst));
    const halves = halvesOf(b);
    if (onTop && withGst) {
      if (taxHead(b)) money.push(kv(cap('igst'), f2(b.igst || gst)));
      else money.push(kv(cap('cgst'), f2(halves.cgst)), kv(cap('sgst'), f2(halves.sgst)));
    }
    if (num(b.discount) > 0) money.push(kv(cap('discount'), '− ' + f2(b.discount)));
    for (const c of chargeSplit(b).rows) money.push(kv(esc(c.name), '+ ' + f2(c.amount)));
    if (size(b.roundOff) > NOTHING) money.push(kv(cap('roundOff'), (num(b.roundOff) >= 0 ? '+ ' : '− ') + f2(size(b.roundOff))));
    out.push(rule(), `<div class="s-money p-money">${money.join('')}</div>`);
    out.push(rule(true), `<div class="s-row s-total p-sum"><span>${cap('total')}</span><b>₹${f2(b.grandTotal)}</b></div>`);
    if (!onTop && withGst) {
      const split = taxHead(b) ? `${cap('igst')} ${f2(b.igst || gst)}` : `${cap('cgst')} ${f2(halves.cgst)} · ${cap('sgst')} ${f2(halves.sgst)}`;
      out.push(`<div class="s-centre s-note">${split} — ${cap('gstIncluded')}</div>`);
    }
    const paid = paidOn(b), balance = r2(num(b.grandTotal) - paid);
    const credit = b.paymentMethod === 'credit';
    const history = collectionsOf(b);
    const uneven = Math.abs(paid - num(b.grandTotal)) >= 0.005 || Math.abs(balance) >= 0.005;
    const after = [];
    if ((credit && history.length) || uneven) after.push(kv(cap('paid'), f2(paid)));
    if (credit) {
      for (const c of history) after.push(kv((c.isReturn ? 'Return adjusted' : 'Received') + ' · ' + esc(c.words), f2(c.amount), 's-small s-in'));
      const st = udhaarState(b);
      after.push(st.settled ? kv('Settled', 'Paid in full' + (st.settledOn ? ' · ' + esc(st.settledOn) : ''))
        : kv('Still due', '₹' + f2(st.due)));
    } else if (uneven) after.push(kv(cap('balance'), '₹' + f2(balance)));
    if (!credit && advanceOf(b) > NOTHING) after.push(kv('From the advance with us', f2(advanceOf(b))));
    if (after.length) out.push(`<div class="s-paid">${after.join('')}</div>`);
    const prev = prevRows(b);
    if (prev.length) out.push(rule(), `<div class="s-prev">${prev.map((p) => kv(esc(p.words), esc(p.value), p.strong ? 's-strong' : '')).join('')}</div>`);

    // The rate table, the square, the bank.
    const rows = taxRows(b);
    if (set('printTaxSummary') !== false && rows.length) {
      const inter = taxHead(b);
      const keys = inter ? ['taxable', 'igst'] : ['taxable', 'cgst', 'sgst'];
      out.push(rule(), '<div class="s-sec">Tax summary</div>',
        `<table class="s-taxes p-tax"><tr><th>${cap('taxRate')}</th>${keys.map((k) => `<th>${cap(k)}</th>`).join('')}</tr>` +
        rows.map((r) => `<tr><td>${esc(Money.qty(r.rate))}%</td>${keys.map((k) => `<td>${f2(r[k])}</td>`).join('')}</tr>`).join('') + '</table>');
    }
    const qr = slipQr(b, s, paper === 'thermal58');
    if (qr) out.push(qr);
    if (set('printBank') === true && text(set('bankAccount'))) {
      out.push(rule(), kv(cap('bank'), esc(set('bankName'))), kv(cap('account'), esc(set('bankAccount'))));
      if (text(set('bankIfsc'))) out.push(kv(cap('ifsc'), esc(set('bankIfsc'))));
    }

    // The foot, and paper for the cutter.
    const foot = [];
    if (set('invWords') !== false) {
      const w = wordsOf(b);
      foot.push(`<div>${w.received ? `<b>${cap('receivedWith')}</b> ` : ''}${esc(Money.words(w.amount))}</div>`);
    }
    const days = num(set('returnDays'));
    if (days > 0) foot.push(`<div>${cap('returnPolicy')} ${esc(Money.qty(days))} ${cap('days')}.</div>`);
    if (text(set('terms'))) foot.push(`<div>${esc(set('terms'))}</div>`);
    if (isWholesale(b) && set('printDeclaration') !== false) {
      foot.push(`<div>${text(set('declaration')) ? esc(set('declaration')) : esc(Settings.LABELS.declaration)}</div>`);
    }
    if (fest) foot.push(`<div class="s-centre"><b>${esc(text(set('invGreeting')) || fest.greeting)}</b></div>`);
    out.push(rule(), `<div class="s-foot p-foot">${foot.join('')}</div><div class="s-tail"></div>`);
    return `<div id="paper" class="${classes.join(' ')}" style="--inv-accent:${accent};--inv-scale:${Math.min(130, Math.max(80, num(set('invScale')) || 100)) / 100}">${out.join('')}</div>`;
  };

  // The bill as text for a dot-matrix printer: fixed columns, pages with the
  // heading repeated, and the printer's job carried in the markup.
  const dotSheet = (bill, shop = Settings.shop()) => {
    const D = DotMatrix;
    const b = bill || {};
    const s = shop || {};
    const L = D.L;
    const bold = set('dmBold') !== false;
    const items = Array.isArray(b.items) ? b.items : [];
    const charged = shareOf(b);
    const any = (f) => items.some(f);
    const words = (key, short) => (Settings.label(key) !== Settings.LABELS[key] ? Settings.label(key) : short);
    const dash = (w) => L('-'.repeat(w));

    // The columns wanted, read off the same switches as the shared sheet.
    const want = {
      sku: set('printSku') === true && any((it) => text(it.sku)),
      hsn: set('printHsn') === true && any((it) => text(it.hsnCode)),
      batch: set('printBatch') !== false && any((it) => text(it.batchNumber)),
      free: any((it) => num(it.freeQty) > 0) && (isWholesale(b) || set('printScheme') === true || set('billFree') !== false),
      mrp: set('printMrp') !== false && any((it) => num(it.mrp) > 0),
      disc: (set('printLineDisc') === true || charged.shared) && charged.lines.some((l) => l.own > NOTHING || size(l.share) >= 0.005),
      rate: set('printRate') !== false,
      gst: set('printGstCols') === true && size(filedGst(b)) >= 0.005,
    };
    const cell = (it, i) => {
      const l = charged.lines[i];
      return {
        sr: String(i + 1),
        item: D.plain((it.productName || it.name || '') + (it.loose ? ` (loose ${text(it.looseUnit) || text(it.unit) || 'Tab'})` : '')),
        sku: D.plain(it.sku) || '-', hsn: D.plain(it.hsnCode) || '-', batch: D.plain(it.batchNumber) || '-',
        expiry: D.plain(Dates.expiryShow(it.expiryDate)) || '-', qty: Money.qty(it.qty),
        free: num(it.freeQty) > 0 ? Money.qty(it.freeQty) : '-', mrp: num(it.mrp) > 0 ? f2(it.mrp) : '-',
        disc: D.plain(discCell(it, l).main), rate: f2(ratePrinted(it, l, charged.shared)),
        taxable: f2(l.taxable), pct: l.rateRaw > 0 ? Money.qty(l.rateRaw) + '%' : '-', lineGst: f2(l.tax),
        amount: f2(charged.shared ? l.amount : l.total0),
      };
    };
    const cells = items.map(cell);
    const COLS = [
      ['sr', 'sr', 'Sn', 'r', 4, null], ['item', 'item', 'Medicine', 'l', 0, null], ['sku', 'sku', 'Code', 'l', 10, 'sku'],
      ['hsn', 'hsn', 'HSN', 'l', 8, 'hsn'], ['batch', 'batch', 'Batch', 'l', 12, 'batch'], ['expiry', 'expiry', 'Exp', 'l', 7, 'batch'],
      ['qty', 'qty', 'Qty', 'r', 8, null], ['free', 'free', 'Free', 'r', 6, 'free'], ['mrp', 'mrp', 'MRP', 'r', 10, 'mrp'],
      ['disc', 'lineDisc', 'Disc', 'r', 8, 'disc'], ['rate', 'rate', 'Rate', 'r', 10, 'rate'],
      ['taxable', 'taxable', 'Taxable', 'r', 11, 'gst'], ['pct', null, 'GST%', 'r', 5, 'gst'], ['lineGst', 'lineGst', 'GST', 'r', 10, 'gst'],
      ['amount', 'amount', 'Amount', 'r', 12, null],
    ];
    const defs = (kept, minMed) => COLS.filter(([, , , , , when]) => !when || kept.has(when)).map(([id, key, short, align, max]) => ({
      id, head: key ? D.plain(words(key, short)) : short, align, max: max || 99,
      cells: cells.map((c) => (id === 'item' ? c.item.split(' ')[0] : c[id])), flex: id === 'item', min: minMed,
    }));
    const wantedSet = new Set(Object.keys(want).filter((k) => want[k]));
    const room = Math.min(20, Math.max(0, Math.round(num(set('dmRight')) || 0)));
    const choice = text(set('dmCols')) || 'auto';
    const pitches = choice === 'auto' ? [80, 96, 136] : [[80, 96, 136].includes(Number(choice)) ? Number(choice) : 80];
    const lineOf = (cols) => cols - Math.round(room * D.CPI[cols] / 10);
    let cols = pitches[pitches.length - 1], kept = wantedSet, fitted = null, shape = null;
    for (const p of pitches) {
      const f = D.fit(defs(wantedSet, 18), lineOf(p));
      if (f) { cols = p; fitted = f; shape = defs(wantedSet, 18); break; }
    }
    if (!fitted) {
      const order = ['sku', 'hsn', 'gst', 'mrp', 'disc', 'free', 'batch'];
      for (const med of [16, 12]) {
        for (let n = 0; n <= order.length && !fitted; n++) {
          const k = new Set([...wantedSet].filter((w) => !order.slice(0, n).includes(w)));
          const f = D.fit(defs(k, med), lineOf(cols));
          if (f) { fitted = f; kept = k; shape = defs(k, med); }
        }
        if (fitted) break;
      }
      if (!fitted) {
        kept = new Set(want.rate ? ['rate'] : []);
        shape = defs(kept, 1);
        fitted = D.fit(shape, lineOf(cols)) || { widths: shape.map(() => 1) };
      }
    }
    const line = lineOf(cols);
    const widths = fitted.widths;
    const medW = widths[shape.findIndex((d) => d.id === 'item')];
    const medAt = shape.slice(0, shape.findIndex((d) => d.id === 'item')).reduce((a, _, i) => a + widths[i] + 1, 0);

    // Each medicine: its row, the rest of its name, then what was dropped.
    const groups = items.map((it, i) => {
      const c = cells[i];
      const name = D.wrap(c.item, Math.max(1, medW));
      const first = shape.map((d) => (d.id === 'item' ? name[0] || '' : c[d.id]));
      const lines = [L(D.row(shape, widths, first))];
      for (const more of name.slice(1)) lines.push(L(' '.repeat(medAt) + more));
      const under = [];
      if (want.batch && !kept.has('batch')) under.push(`B: ${c.batch}  E: ${c.expiry}`);
      if (want.free && !kept.has('free') && num(it.freeQty) > 0) under.push(`+ ${c.free} free`);
      if (set('printRack') === true && text(it.rack)) under.push('Rack ' + D.plain(it.rack));
      const about = [text(it.mfr), set('printSalt') === true ? text(it.salt) : '',
        set('printSchedule') === true && text(it.schedule).toUpperCase() !== 'NONE' ? text(it.schedule).toUpperCase() : '']
        .map((x) => D.plain(x)).filter(Boolean);
      if (set('printMfr') !== false && about.length) under.push(about.join(' / '));
      else if (about.length > 1) under.push(about.slice(1).join(' / '));
      if (under.length) for (const u of D.wrap(under.join('   '), Math.max(10, line - 2))) lines.push(L('  ' + u));
      return lines;
    });
    const colHead = [dash(line), L(D.row(shape, widths, shape.map((d) => d.head))), dash(line)];

    // Heads.
    const half = Math.floor((line - 2) / 2);
    const pairs = (list, w) => list.flatMap(([k, v]) => {
      const cap2 = D.plain(k);
      return D.wrap(cap2 + (/[.:]$/.test(cap2) ? ' ' : ': ') + D.plain(v), w);
    });
    const payWords = (() => { try { return Money.payWords(b); } catch { return text(b.paymentMethod).toUpperCase(); } })();
    const headOf = (mark) => (n, N) => {
      const out = [];
      const name = D.plain(shopTitle(s));
      if (n > 1) {
        out.push(L(D.centre(name, line), { b: bold }));
        out.push(L(D.left(`${D.plain(Settings.label('billNo'))} ${D.plain(billNumber(b))}  (continued)`, line - 12) + D.right(`Page ${n} of ${N}`, 12)));
        return out;
      }
      if (mark) out.push(L(D.right(mark, line)));
      if (set('invShopBlock') !== false && name) {
        if (bold && name.length * 2 <= line) out.push(L(D.centre(name, Math.floor(line / 2)), { b: 1, w: 1 }));
        else out.push(L(D.centre(name, line), { b: bold }));
        const contacts = [s.phone ? 'Ph: ' + s.phone : '', s.email ? 'Email: ' + s.email : '', text(s.website)].filter(Boolean).join('   ');
        const regs = [s.gstin ? 'GSTIN: ' + s.gstin : '', s.drugLicense ? 'D.L. No: ' + s.drugLicense : ''].filter(Boolean).join('   ');
        for (const t of [text(s.address), contacts, regs]) for (const w of D.wrap(t, line)) out.push(L(D.centre(w, line)));
      }
      out.push(L('='.repeat(line)));
      const heading = D.plain(headingFor(b, Settings.label('title')));
      if (heading) out.push(L(D.centre(heading, line), { b: bold }));
      if (withoutGst(b) && Settings.tax().scheme === 'composition') for (const w of D.wrap(COMPOSITION_LINE, line)) out.push(L(D.centre(w, line)));
      const leftRows = [[Settings.label('billNo'), billNumber(b) || '-'], [Settings.label('payment'), payWords],
        ...udhaarRows(b).map((u) => [u.label, u.value])];
      const rightRows = [[Settings.label('date'), dateShown(b)]];
      if (text(b.transactionRef)) rightRows.push(['Ref No', b.transactionRef]);
      if (N > 1) rightRows.push(['Page', '1 of ' + N]);
      out.push(...D.side(pairs(leftRows, half).map((t) => L(t)), pairs(rightRows, line - half - 2).map((t) => L(t)), line, line - half - 2));
      const party = partyColumns(b);
      if (party.length) {
        out.push(dash(line));
        const [a, c] = [party[0] || [], party[1] || []];
        out.push(...D.side(pairs(a.map(([k, v]) => [Settings.label(k), v]), half).map((t) => L(t)),
          pairs(c.map(([k, v]) => [Settings.label(k), v]), line - half - 2).map((t) => L(t)), line, line - half - 2));
      }
      return out;
    };

    // The foot: totals at the right, the rate table beside or after them, the notes.
    const totals = [];
    const lines2 = charged.lines;
    const gross = lines2.reduce((a, l) => a + l.total0, 0);
    const itemDisc = lines2.reduce((a, l) => a + l.sign * l.own, 0);
    const ch = chargeSplit(b);
    const withGst = size(filedGst(b)) >= 0.005;
    const footGross = num(b.discount) > NOTHING || ch.rows.length > 0;
    const lined = size(itemDisc) > NOTHING && (footGross || kept.has('disc'));
    const tp = (k, v, o) => totals.push([D.plain(k), D.plain(v), o]);
    if (lined) { tp(Settings.label('grossAmt'), f2(gross + itemDisc)); tp(Settings.label('itemDisc'), '- ' + f2(itemDisc)); }
    if (footGross || lined) tp(Settings.label('grossTotal'), f2(gross));
    for (const c of ch.rows) tp(c.name + (num(b.gst) > NOTHING ? ' (GST inside)' : ''), f2(c.amount));
    if (num(b.discount) > NOTHING) { const p = discPct(b); tp(Settings.label('discount') + (p > 0 ? ` (${Money.qty(p)}%)` : ''), '- ' + f2(b.discount)); }
    tp(Settings.label(withGst ? 'taxable' : 'subtotal'), f2(b.subtotal));
    if (withGst) {
      if (num(b.igst) !== 0) tp(Settings.label('igst'), f2(b.igst));
      else { const h = halvesOf(b); tp(Settings.label('cgst'), f2(h.cgst)); tp(Settings.label('sgst'), f2(h.sgst)); }
    }
    if (size(b.roundOff) > NOTHING) tp(Settings.label('roundOff'), (num(b.roundOff) >= 0 ? '+' : '') + f2(b.roundOff));
    tp(Settings.label('total'), 'Rs. ' + f2(b.grandTotal), { b: bold });
    for (const p of paidRows(b)) tp(p.key ? Settings.label(p.key) : p.words, f2(p.value));
    for (const p of prevRows(b)) tp(p.words, p.value);
    const blockW = Math.min(Math.floor(line / 2), Math.max(30, Math.max(...totals.map(([k, v]) => k.length + v.length)) + 3));
    const totalLines = totals.map(([k, v, o]) => L(D.pair(k, v, blockW), o || {}));
    let table = [];
    const rows = taxRows(b);
    if (set('printTaxSummary') !== false && rows.length) {
      const inter = taxHead(b);
      const keys = inter ? ['igst'] : ['cgst', 'sgst', 'totalGst'];
      const tdefs = [{ head: 'GST%', align: 'r', minW: 5, cells: [] }, { head: D.plain(Settings.label('taxable')), align: 'r', minW: 10, cells: [] },
        ...keys.map((k) => ({ head: D.plain(Settings.label(k)), align: 'r', minW: 9, cells: [] }))];
      const body = rows.map((r) => [Money.qty(r.rate) + '%', f2(r.taxable), ...keys.map((k) => f2(k === 'totalGst' ? r.tax : r[k]))]);
      if (rows.length > 1) body.push([D.plain(Settings.label('total')), f2(rows.reduce((a, r) => a + r.taxable, 0)), ...keys.map((k) => f2(rows.reduce((a, r) => a + (k === 'totalGst' ? r.tax : r[k]), 0)))]);
      body.forEach((r) => r.forEach((v, i) => tdefs[i].cells.push(v)));
      const tw = D.fit(tdefs, line).widths;
      table = [L(D.row(tdefs, tw, tdefs.map((d) => d.head))), ...body.map((r) => L(D.row(tdefs, tw, r)))];
    }
    const foot = [dash(line)];
    const tableW = table.length ? Math.max(...table.map((l) => l.t.length)) : 0;
    if (table.length && tableW + 2 + blockW <= line) foot.push(...D.side(table, totalLines, line, blockW));
    else {
      foot.push(...totalLines.map((l) => L(D.right(l.t, line), { b: l.b })));
      if (table.length) foot.push(dash(line), ...table);
    }
    const notes = [];
    if (set('invWords') !== false) {
      const w = wordsOf(b);
      notes.push((w.received ? Settings.label('receivedWith') + ' ' : '') + Money.words(w.amount));
    }
    if (withGst) notes.push(Settings.label('gstIncluded'));
    const days = num(set('returnDays'));
    if (days > 0) notes.push(`${Settings.label('returnPolicy')} ${Money.qty(days)} ${Settings.label('days')}.`);
    if (text(set('terms'))) notes.push(set('terms'));
    const fest = festival();
    if (fest) notes.push(text(set('invGreeting')) || fest.greeting);
    if (isWholesale(b) && set('printDeclaration') !== false) notes.push(text(set('declaration')) || Settings.LABELS.declaration);
    if (set('printBank') === true && text(set('bankAccount'))) {
      notes.push(`${Settings.label('bank')}: ${set('bankName') || ''}   ${Settings.label('account')}: ${set('bankAccount')}   ${Settings.label('ifsc')}: ${set('bankIfsc') || ''}`);
    }
    // A dot-matrix printer draws no square: the UPI id in words instead.
    if (payBox(b, s)) notes.push('Pay by UPI: ' + text(set('upiId')));
    foot.push(dash(line));
    for (const n of notes) for (const w of D.wrap(n, line)) foot.push(L(w));
    if (set('printSignature') !== false) {
      const leftSig = !isWholesale(b) && set('invPharmacist') !== false ? `(${Settings.label('pharmacist')})` : '';
      foot.push(L(''), L(''), L(D.left(D.plain(leftSig), line - half) + D.right(D.plain(`${Settings.label('signedFor')} ${shopTitle(s)}`), half)));
    }

    const pageLines = Object.prototype.hasOwnProperty.call(D.PAGE_LINES, text(set('dmPage'))) ? D.PAGE_LINES[text(set('dmPage'))] : 72;
    const top = Math.min(6, Math.max(0, Math.round(num(set('dmTop')) || 0)));
    const n = copyCount();
    const pages = [];
    for (let k = 0; k < n; k++) {
      pages.push(...D.paginate({ head: headOf(n > 1 ? MARKS[k] : ''), cols: colHead, groups, foot, more: L(D.right('Continued on the next page ...', line)), pageLines, top }));
    }
    return D.markup({ cols, line, cpi: D.CPI[cols], pageLines, quality: set('dmQuality') === 'nlq' ? 'nlq' : 'draft', feed: 6, pages });
  };


  // ======================= Distributor, Stockist and Ledger sheets =======================
  // Trade sheets keep one fixed shape whatever the bill carries, so each builds
  // its own markup; every figure is still worked back to the filed bill.

  const FULL_PAGE = { a4: ['277mm', '190mm'], a5: ['190mm', '128mm'], letter: ['259mm', '196mm'] };
  const tradeTurned = () => !(set('invLandscape') === false && set('invAutoWide') === false);
  const tradePaper = (bill, kind) => {
    const paper = paperOf(set('paper'));
    const turned = tradeTurned();
    const page = (FULL_PAGE[paper] || FULL_PAGE.a4)[turned ? 1 : 0];
    const fest = festival();
    const accent = fest ? fest.accent : colour(set('invAccent'), '#0f766e');
    const scale = Math.min(130, Math.max(80, num(set('invScale')) || 100)) / 100;
    const cls = ['paper', PAPERS[paper].cls, 't-' + kind].concat(turned ? ['landscape'] : []).join(' ');
    return { cls, style: `--inv-accent:${accent};--inv-text:${colour(set('invText'), '#111111')};--inv-scale:${scale};--d-page:${page}` };
  };
  const isFirm = (bill) => isWholesale(bill) || !!text(bill.customerGstin || bill.buyerGstin || bill.buyerDl || bill.customerDl);
  const line1 = (label, value, cls = '') => (text(value) ? `<div${cls ? ` class="${cls}"` : ''}>${label}${esc(value)}</div>` : '');
  const charged = (bill) => shareOf(bill).lines;
  const gstOnOf = () => set('gstEnabled') !== false;
  // Per line, the gross and its discount per cent as the trade sheets print them.
  const tradeLines = (bill) => {
    const charged = shareOf(bill);
    const items = Array.isArray(bill.items) ? bill.items : [];
    return items.map((it, i) => {
      const l = charged.lines[i];
      const q = Math.abs(num(it.qty));
      const price = num(it.price);
      const gross = q * price;
      const incl = l.type === 'include' && l.rate > 0;
      const out = incl ? 1 + l.rate / 100 : 1;
      let pct = num(it.discountPercent) > 0 ? num(it.discountPercent) : gross > 0 && l.own > NOTHING ? l.own / gross * 100 : 0;
      if (charged.shared && gross > 0) pct = l.discAll / gross * 100;
      const sign = it.returned || l.total0 < 0 ? -1 : 1;
      return { it, l, q, price, gross, incl, out, pct, sign, shared: charged.shared };
    });
  };
  const payWordsOf = (bill) => { try { return Money.payWords(bill); } catch { return text(bill.paymentMethod).toUpperCase(); } };

  const distributorHtml = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const s = shop || {};
    const gstOn = gstOnOf();
    const taxed = gstOn && size(filedGst(b)) >= 0.005;
    const inter = taxHead(b);
    const rows = tradeLines(b);
    const goods = rows.map((r) => {
      const value = r2(r.sign * r.gross / r.out);
      let net = r.shared ? Math.abs(r.l.pays) : r.gross - r.l.own;
      if (!r.shared && r.l.type === 'exclude' && r.l.rate > 0) net = net * (1 + r.l.rate / 100);
      return { ...r, value, rate: r.price / r.out, net: r.sign * net };
    });
    const subTotal = r2(goods.reduce((a, g) => a + g.value, 0));
    const ch = chargeSplit(b);
    const linesTaxable = r2(charged(b).reduce((a, l) => a + l.taxable, 0));
    const chargeVals = ch.rows.length ? shareOut(r2(num(b.subtotal) - linesTaxable), ch.rows.map((c) => c.amount)) : [];
    let discount = r2(subTotal - linesTaxable);
    if (size(discount) < 0.005) discount = 0;
    const cols = ['SL.', 'HSN', 'DESCRIPTION', 'QTY+FREE', 'BATCH', 'MFR', 'MRP', 'EXP', 'RATE', 'DIS%', 'VALUE']
      .concat(taxed ? ['GST'] : [], ['NET AMT']);
    const widths = [3, 7, 23, 7, 10, 4, 7, 5, 7, 6, 8].concat(taxed ? [5] : [], [8]);
    const body = goods.map((g, i) => {
      const it = g.it;
      const under = [set('printRack') === true && text(it.rack) ? 'Rack ' + esc(it.rack) : '', esc(text(it.mfr)), esc(text(it.salt)),
        text(it.schedule) && text(it.schedule).toUpperCase() !== 'NONE' ? 'Sch. ' + esc(text(it.schedule).toUpperCase()) : '']
        .filter(Boolean).join(' · ');
      const cells = [String(i + 1), esc(text(it.hsnCode)),
        `<b>${esc(it.productName || it.name || '')}</b>${under ? `<div class="d-sub">${under}</div>` : ''}`,
        esc(Money.qty(it.qty)) + (num(it.freeQty) > 0 ? ' + ' + esc(Money.qty(it.freeQty)) : ''),
        esc(text(it.batchNumber)), esc(text(it.mfr).replace(/[^A-Za-z]/g, '').slice(0, 4).toUpperCase()),
        num(it.mrp) > 0 ? f2(it.mrp) : '', esc(Dates.expiryShow(it.expiryDate)), f2(g.rate),
        g.pct > NOTHING ? f2(g.pct) : '', f2(g.value)]
        .concat(taxed ? [g.l.rateRaw > 0 ? esc(Money.qty(g.l.rateRaw)) : ''] : [], [f2(g.net)]);
      return `<tr${g.sign < 0 ? ' class="p-back"' : ''}>${cells.map((c, k) => `<td class="${k === 2 ? 'd-desc' : k >= 6 && k !== 7 ? 'n' : ''}">${c}</td>`).join('')}</tr>`;
    }).join('');
    const fillRow = `<tr class="d-fill" aria-hidden="true">${cols.map(() => '<td></td>').join('')}</tr>`;
    const grid = `<table class="d-grid"><colgroup>${widths.map((w) => `<col style="width:${w}%">`).join('')}</colgroup>` +
      `<thead><tr>${cols.map((c) => `<th>${c}</th>`).join('')}</tr></thead><tbody>${body}${fillRow}</tbody></table>`;
    const word = withoutGst(b) ? headingFor(b, 'TAX INVOICE') : gstOn ? 'GST INVOICE' : 'INVOICE';
    const comp = withoutGst(b) && Settings.tax().scheme === 'composition' ? `<div class="d-comp">${COMPOSITION_LINE}</div>` : '';
    const retail = !isFirm(b);
    const buyerName = retail ? text(b.customerName) || 'Walk-in' : text(b.customerName) || 'Cash';
    const ageSex = [text(b.patientAge), text(b.patientSex)].filter(Boolean).join(' / ');
    const heads = `<div class="d-heads">` +
      `<div class="d-box" style="width:34%"><div class="d-shop">${esc(shopTitle(s))}</div>${line1('', s.address)}` +
      `${line1('DLNO: ', s.drugLicense)}${gstOn ? line1('GSTIN : ', s.gstin) : ''}${line1('Phone : ', s.phone)}${line1('E-Mail : ', s.email)}</div>` +
      `<div class="d-box d-mid" style="width:28%"><div class="d-title">${esc(word)}</div>${comp}` +
      `<div>INV NO <b>${esc(billNumber(b) || '—')}</b></div><div>INV DT : <b>${esc(Dates.paperDate(b.date || b.createdAt, false))}</b></div></div>` +
      `<div class="d-box" style="width:38%">${retail ? '<div>Patient Name :</div>' : ''}<div class="d-buyer">${esc(buyerName)}</div>` +
      `${line1('Age/Sex : ', ageSex)}${line1('Reg No : ', b.patientRegNo)}${line1('', text(b.customerAddress) || text(b.patientAddress))}` +
      `${line1('DL No : ', text(b.buyerDl) || text(b.customerDl))}${line1('PH- ', b.customerPhone)}` +
      `${gstOn ? line1('Gst No ', text(b.customerGstin) || text(b.buyerGstin)) : ''}` +
      `${text(b.doctorName) ? `<div>Dr. ${esc(b.doctorName)}${text(b.doctorRegNo) ? ' · Reg ' + esc(b.doctorRegNo) : ''}</div>` : ''}` +
      `${text(b.doctorName) ? line1('', b.doctorAddress) : ''}${line1('Dr. ', b.doctorName2)}</div></div>`;
    const withTime = dateShown(b).includes(':');
    const when = withTime ? new Date(b.date || b.createdAt) : null;
    const pad = (n) => String(n).padStart(2, '0');
    const counts = `<div class="d-counts"><div>TOT ITEM : ${goods.length}</div>` +
      `<div>TOT QTY : ${esc(Money.qty(goods.reduce((a, g) => a + g.q, 0)))}</div>` +
      `<div>PRN TIME : ${when ? `${pad(when.getHours())}:${pad(when.getMinutes())}:${pad(when.getSeconds())}` : ''}</div><div>PREP BY :</div></div>`;
    let taxGrid = '';
    if (taxed) {
      const rateRows = taxRows(b);
      const zero = r2(charged(b).filter((l) => !(l.rate > 0)).reduce((a, l) => a + l.taxable, 0));
      const headCells = inter ? ['TAX %', 'TAXABLE', 'IGST %', 'IGST AMT'] : ['TAX %', 'TAXABLE', 'SGST %', 'SGST AMT', 'CGST %', 'CGST AMT'];
      const slabRows = [0, 5, 12, 18, 28].map((slab) => {
        const r = rateRows.find((x) => Math.abs(x.rate - slab) < 1e-9);
        const taxable = slab === 0 ? zero : r ? r.taxable : 0;
        const cells = inter ? [Money.qty(slab), f2(taxable), Money.qty(slab), f2(r ? r.igst : 0)]
          : [Money.qty(slab), f2(taxable), Money.qty(slab / 2), f2(r ? r.sgst : 0), Money.qty(slab / 2), f2(r ? r.cgst : 0)];
        return `<tr data-slab="${slab}">${cells.map((c) => `<td class="n">${c}</td>`).join('')}</tr>`;
      }).join('');
      taxGrid = `<table class="d-tax"><thead><tr>${headCells.map((c) => `<th>${c}</th>`).join('')}</tr></thead><tbody>${slabRows}</tbody></table>`;
    }
    const tot = [['SUB TOTAL', f2(subTotal), 'sub']];
    ch.rows.forEach((c, i) => tot.push([esc(c.name), f2(chargeVals[i]), 'charge']));
    tot.push(['Discount', f2(discount), 'discount']);
    if (taxed) tot.push(['TAXABLE', f2(b.subtotal), 'taxable'], [inter ? 'IGST Amt' : 'Gst Amt', f2(filedGst(b)), 'gst']);
    tot.push(['Cr NOTE', '0.00', 'crnote'], ['TCS Amt', '0.00', 'tcs'], ['Round off', f2(b.roundOff), 'roundOff'], ['G total', f2(b.grandTotal), 'total']);
    for (const p of paidRows(b)) tot.push([p.key ? esc(Settings.label(p.key)) : esc(p.words), f2(p.value), 'owed']);
    for (const p of prevRows(b)) tot.push([esc(p.words), esc(p.value), 'owed']);
    const totals = `<table class="d-totals">${tot.map(([k, v, key]) =>
      `<tr data-d="${key}"${key === 'total' ? ' class="d-grand"' : ''}><th>${k}</th><td class="n">${v}</td></tr>`).join('')}</table>`;
    const pay = payBox(b, s, 96);
    const bank = text(set('bankName')) || text(set('bankAccount'))
      ? `<div class="d-bank"><b>OUR BANK DETAILS</b><div>${esc(set('bankName'))}</div><div>AC NO ${esc(set('bankAccount'))}</div><div>IFSC CODE ${esc(set('bankIfsc'))}</div></div>` : '';
    const terms = text(set('terms')).split(/\n/).filter((t) => text(t)).map((t) => `<div>${esc(t)}</div>`).join('');
    const end = `<div class="d-end"><div class="d-terms"><u>TERMS &amp; CONDITIONS</u>${terms}</div>` +
      `<div class="d-corner">${bank}${pay ? `<div class="d-qr">${pay.box}</div>` : ''}</div><div class="d-for">FOR ${esc(shopTitle(s))}</div></div>`;
    const { cls, style } = tradePaper(b, 'distributor');
    return `<div id="paper" class="${cls}" style="${style}"><div class="d-sheet">${heads}${grid}` +
      `<div class="d-foot">${counts}${taxGrid}${totals}</div>${end}</div></div>`;
  };

  const stockistHtml = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const s = shop || {};
    const gstOn = gstOnOf();
    const taxed = gstOn && size(filedGst(b)) >= 0.005;
    const inter = taxHead(b);
    const rows = tradeLines(b);
    const items = rows.map((r) => r.it);
    const any = (f) => items.some(f);
    const net = text(set('printNetRate') == null ? 'gst' : set('printNetRate'));
    const cols = [['sn', 'Sn.', 3], ['qty', 'Qty.', 5], ['pack', 'Pack', 6], ['product', 'Product', 23]];
    if (set('printBatch') !== false && any((it) => text(it.batchNumber) || text(it.expiryDate))) cols.push(['batch', 'Batch', 8], ['exp', 'Exp.', 5]);
    if (set('printHsn') === true && any((it) => text(it.hsnCode))) cols.push(['hsn', 'HSN', 7]);
    if (set('printMrp') !== false && any((it) => num(it.mrp) > 0)) cols.push(['mrp', 'MRP', 6]);
    if (set('printRate') !== false) cols.push(['rate', 'Rate', 6]);
    if (set('printLineDisc') === true || rows.some((r) => r.pct > NOTHING)) cols.push(['dis', 'Dis', 4]);
    if (taxed) cols.push(...(inter ? [['igst', 'IGST', 4]] : [['sgst', 'SGST', 4], ['cgst', 'CGST', 4]]));
    cols.push(['amount', 'Amount', 8]);
    if (net === 'gst' || net === 'nogst') cols.push(['net', net === 'gst' ? 'Net Rate' : 'Net Rate (ex GST)', 7]);
    const lineRows = rows.map((r) => {
      const { it, l } = r;
      const before = r.sign * (r.incl ? r.gross / r.out : r.gross);
      const units = num(it.unitsPerPack);
      const pack = it.loose ? text(it.looseUnit) || text(it.unit) : units > 1 ? Money.qty(units) + "'s" : text(it.unit);
      const perUnit = r.q > 0 ? (net === 'nogst' ? l.taxable : l.pays) / r.q : 0;
      return { r, before, cell: {
        sn: '', qty: esc(Money.qty(it.qty)) + (num(it.freeQty) > 0 ? '+' + esc(Money.qty(it.freeQty)) : ''),
        pack: esc(pack),
        product: `<b>${esc(it.productName || it.name || '')}</b>` +
          (set('printRack') === true && text(it.rack) ? `<div class="d-sub">Rack ${esc(it.rack)}</div>` : '') +
          ([text(it.mfr), text(it.salt)].filter(Boolean).length ? `<div class="d-sub">${esc([text(it.mfr), text(it.salt)].filter(Boolean).join(' · '))}</div>` : ''),
        batch: esc(text(it.batchNumber)), exp: esc(Dates.expiryShow(it.expiryDate)), hsn: esc(text(it.hsnCode)),
        mrp: num(it.mrp) > 0 ? f2(it.mrp) : '', rate: f2(r.price / r.out), dis: f2(r.pct),
        sgst: f2(l.rate / 2), cgst: f2(l.rate / 2), igst: f2(l.rate), amount: f2(before), net: f2(r.sign * perUnit),
      } };
    });
    const body = lineRows.map(({ r, cell }, i) => `<tr${r.sign < 0 ? ' class="p-back"' : ''}>${cols.map(([k]) =>
      `<td class="c-${k}${['sn', 'qty', 'pack', 'product', 'batch', 'exp', 'hsn'].includes(k) ? '' : ' n'}">${k === 'sn' ? i + 1 : cell[k]}</td>`).join('')}</tr>`).join('');
    const grid = `<table class="d-grid"><colgroup>${cols.map(([, , w]) => `<col style="width:${w}%">`).join('')}</colgroup>` +
      `<thead><tr>${cols.map(([, h]) => `<th>${h}</th>`).join('')}</tr></thead><tbody>${body}` +
      `<tr class="d-fill" aria-hidden="true">${cols.map(() => '<td></td>').join('')}</tr></tbody></table>`;
    const firm = isFirm(b);
    const ageSex = [text(b.patientAge), text(b.patientSex)].filter(Boolean).join(' / ');
    const buyer = (firm ? `<div>M/s <b>${esc(text(b.customerName) || 'Cash')}</b></div>` : `<div>Patient Name : <b>${esc(text(b.customerName) || 'Walk-in')}</b></div>`) +
      line1('', text(b.customerAddress) || text(b.patientAddress)) + line1('Ph.No. : ', b.customerPhone) +
      (gstOn ? line1('GSTIN : ', text(b.customerGstin) || text(b.buyerGstin)) : '') +
      (set('printBuyerDl') !== false ? line1('Licence No. : ', text(b.buyerDl) || text(b.customerDl)) : '') +
      (set('printPatient') !== false ? line1('Age/Sex : ', ageSex) : '') +
      (set('printDoctor') !== false && text(b.doctorName) ? `<div>Dr. ${esc(b.doctorName)}${text(b.doctorRegNo) ? ' · Reg ' + esc(b.doctorRegNo) : ''}</div>${line1('', b.doctorAddress)}` : '');
    const heads = `<div class="d-heads"><div class="d-box" style="width:50%"><div class="d-shop">${esc(shopTitle(s))}</div>` +
      `${line1('', s.address)}${line1('Phone : ', s.phone)}${line1('E-Mail : ', s.email)}</div><div class="d-box" style="width:50%">${buyer}</div></div>`;
    const own = text(set('invTitle'));
    const word = withoutGst(b) ? headingFor(b, 'TAX INVOICE') : !gstOn ? 'INVOICE' : own && !/^tax invoice$/i.test(own) ? own : 'GST INVOICE';
    const comp = withoutGst(b) && Settings.tax().scheme === 'composition' ? `<div class="d-comp">${COMPOSITION_LINE}</div>` : '';
    const PAY = { cash: 'CASH', credit: 'CREDIT', upi: 'UPI', card: 'CARD', split: 'PART CREDIT', bank: 'BANK' };
    const way = text(b.paymentMethod).toLowerCase();
    const band = `<div class="d-band"><div>${line1('Licence No. : ', s.drugLicense)}${gstOn ? line1('GSTIN : ', s.gstin) : ''}</div>` +
      `<div class="d-title">${esc(word)}${comp}</div><div>Invoice No. : <b>${esc(billNumber(b) || '—')}</b><br>Date : <b>${esc(dateShown(b))}</b>` +
      ` "${esc(PAY[way] || way.toUpperCase())}"</div></div>`;
    const under = [];
    const zeroGoods = lineRows.filter(({ r }) => !(r.l.rate > 0)).reduce((a, x) => a + x.before, 0);
    if (taxed && lineRows.some(({ r }) => !(r.l.rate > 0))) under.push(`GST OTHER ${f2(zeroGoods)} × 0% = 0`);
    if (set('printBank') === true && (text(set('bankName')) || text(set('bankAccount')))) {
      under.push([text(set('bankName')), 'A/C ' + text(set('bankAccount')), 'IFSC ' + text(set('bankIfsc'))].map(esc).join(' · '));
    }
    // The class table: what a bill discount took off beyond the lines' own.
    let classes = '<div class="d-classes"></div>';
    if (taxed && set('printTaxSummary') !== false) {
      const rateRows = taxRows(b);
      const ch = chargeSplit(b);
      const lineTaxable = charged(b).reduce((a, l) => a + l.taxable0, 0);
      const cut = num(b.discount) > NOTHING && lineTaxable > 0 ? Math.max(0, 1 - (num(b.subtotal) - ch.taxable) / lineTaxable) : 0;
      const rates = [...new Set([5, 12, 18, 28, ...rateRows.map((r) => r.rate)])].sort((x, y) => x - y);
      const tr = rates.map((rate) => {
        const here = lineRows.filter(({ r }) => Math.abs(r.l.rate - rate) < 1e-9);
        const total = here.reduce((a, x) => a + x.before, 0);
        const taxable = here.reduce((a, x) => a + x.r.l.taxable0, 0);
        const disc = Math.max(0, total - taxable) + taxable * cut;
        const rr = rateRows.find((x) => Math.abs(x.rate - rate) < 1e-9) || { cgst: 0, sgst: 0, igst: 0, tax: 0 };
        return { rate, total, disc, rr };
      });
      const h = halvesOf(b);
      const taxCols = inter ? [['IGST', (x) => x.rr.igst, filedGst(b)]] : [['SGST', (x) => x.rr.sgst, h.sgst], ['CGST', (x) => x.rr.cgst, h.cgst]];
      const trs = tr.map((x) => `<tr data-class="${x.rate}"><td>GST ${x.rate.toFixed(2)}</td><td class="n">${f2(x.total)}</td><td class="n">0.00</td>` +
        `<td class="n">${f2(x.disc)}</td>${taxCols.map(([, f]) => `<td class="n">${f2(f(x))}</td>`).join('')}<td class="n">${f2(x.rr.tax)}</td></tr>`).join('');
      const foot = `<tr class="d-sum" data-class="total"><td>TOTAL</td><td class="n">${f2(tr.reduce((a, x) => a + x.total, 0))}</td><td class="n">0.00</td>` +
        `<td class="n">${f2(tr.reduce((a, x) => a + x.disc, 0))}</td>${taxCols.map(([, , t]) => `<td class="n">${f2(t)}</td>`).join('')}<td class="n">${f2(filedGst(b))}</td></tr>`;
      classes = `<table class="d-classes"><thead><tr><th>CLASS</th><th>TOTAL</th><th>SCH.</th><th>DISC.</th>${taxCols.map(([k]) => `<th>${k}</th>`).join('')}<th>TOTAL GST</th></tr></thead><tbody>${trs}${foot}</tbody></table>`;
    }
    const ch = chargeSplit(b);
    const ratio = num(b.subtotal) > NOTHING && filedGst(b) > 0 ? filedGst(b) / num(b.subtotal) : 0;
    const chargeVals = ch.rows.map((c) => r2(c.amount / (1 + ratio)));
    const chargesTaxable = r2(chargeVals.reduce((a, v) => a + v, 0));
    const gst = taxed ? filedGst(b) : 0;
    const subTotal = r2(num(b.grandTotal) - gst - r2(num(b.roundOff) + chargesTaxable));
    const tot = [['SUB TOTAL', f2(subTotal), 'sub']];
    if (taxed) {
      if (inter) tot.push(['IGST PAYABLE', f2(gst), 'igst']);
      else { const h = halvesOf(b); tot.push(['SGST PAYABLE', f2(h.sgst), 'sgst'], ['CGST PAYABLE', f2(h.cgst), 'cgst']); }
    }
    ch.rows.forEach((c, i) => tot.push([esc(c.name), f2(chargeVals[i]), 'charge']));
    tot.push(['ADD/LESS', f2(b.roundOff), 'roundOff'], ['CR/DR NOTE', '0.00', 'note'], ['GRAND TOTAL', f2(b.grandTotal), 'total']);
    for (const p of paidRows(b)) tot.push([p.key ? esc(Settings.label(p.key)) : esc(p.words), f2(p.value), 'owed']);
    for (const p of prevRows(b)) tot.push([esc(p.words), esc(p.value), 'owed']);
    const totals = `<table class="d-totals">${tot.map(([k, v, key]) => `<tr data-d="${key}"${key === 'total' ? ' class="d-grand"' : ''}><th>${k}</th><td class="n">${v}</td></tr>`).join('')}</table>`;
    const words = set('invWords') !== false ? `<div class="d-words"><u>Rs. ${esc(Money.words(b.grandTotal))}</u></div>` : '';
    const pay = payBox(b, s, 96);
    const terms = text(set('terms')).split(/\n/).filter((t) => text(t)).map((t) => `<div>${esc(t)}</div>`).join('');
    const sig = set('printSignature') !== false && picture(set('invSignature')) ? `<img src="${esc(picture(set('invSignature')))}" alt="">` : '';
    const end = `<div class="d-end"><div class="d-terms">${terms ? `<u>Terms &amp; Conditions</u>${terms}` : ''}${pay ? `<div class="d-qr">${pay.box}</div>` : ''}</div>` +
      `<div class="d-receiver">Receiver</div><div class="d-for">${sig}<div>For ${esc(shopTitle(s))}</div></div></div>`;
    const { cls, style } = tradePaper(b, 'stockist');
    return `<div id="paper" class="${cls}" style="${style}"><div class="d-sheet">${heads}${band}${grid}` +
      `${under.length ? `<div class="d-under">${under.join(' · ')}</div>` : ''}<div class="d-foot">${classes}${totals}</div>${words}${end}</div></div>`;
  };

  // ---- The Ledger: the tax invoice an accounts package prints.
  const indian = (n) => {
    const v = r2(n);
    const [whole, dec] = Math.abs(v).toFixed(2).split('.');
    const grouped = whole.length > 3 ? whole.slice(0, -3).replace(/\B(?=(\d{2})+(?!\d))/g, ',') + ',' + whole.slice(-3) : whole;
    return (v < 0 ? '(-)' : '') + grouped + '.' + dec;
  };
  const inrWords = (n) => 'INR ' + Money.words(Math.abs(num(n))).replace(' rupees and ', ' and ')
    .replace(/ rupees only$/, ' Only').replace(/ paise only$/, ' paise Only');
  const LEDGER_PAY = { cash: 'Cash', upi: 'UPI', card: 'Card', credit: 'Credit', split: 'Cash + UPI', bank: 'Bank transfer', cheque: 'Cheque' };
  const longDay = (v) => {
    const d = new Date(v);
    if (!v || Number.isNaN(d.getTime())) return '';
    return [d.getDate(), d.toLocaleDateString('en-IN', { month: 'short' }), d.getFullYear()].join('-');
  };

  // The sheet's figures: goods at their value before tax, and what is left
  // over against the filed total is the discount, the lines' rounding or an
  // adjustment, never lost.
  const ledgerFigures = (bill, shop) => {
    const gstSheet = !!text(shop.gstin) && set('gstEnabled') !== false && !withoutGst(bill) && Settings.tax().collects;
    const inter = !!bill.interState || size(bill.igst) > NOTHING;
    const gst = gstSheet ? r2(filedGst(bill)) : 0;
    const cgst = gstSheet && !inter ? halvesOf(bill).cgst : 0;
    const lines = shareOf(bill).lines;
    const amounts = lines.map((l) => r2(gstSheet ? l.taxable0 : l.total0));
    const goods = r2(amounts.reduce((a, x) => a + x, 0));
    const ch = chargeSplit(bill);
    const ratio = num(bill.subtotal) > NOTHING && filedGst(bill) > 0 ? filedGst(bill) / num(bill.subtotal) : 0;
    const charges = ch.rows.map((c) => ({ name: c.name, value: r2(gstSheet ? c.amount / (1 + ratio) : c.amount) }));
    const chargeSum = r2(charges.reduce((a, c) => a + c.value, 0));
    const left = r2(goods + chargeSum + gst + num(bill.roundOff) - num(bill.grandTotal));
    let discount = 0, roundOff = r2(bill.roundOff), adjustment = 0;
    if (num(bill.discount) > NOTHING && left > NOTHING) discount = left;
    else if (size(left) < 0.995) roundOff = r2(roundOff - left);
    else adjustment = r2(-left);
    return { gstSheet, inter, gst, cgst, sgst: r2(gst - cgst), igst: inter ? gst : 0, lines, amounts, goods, charges, discount, roundOff, adjustment };
  };

  const ledgerHsn = (bill, fig) => {
    const groups = new Map();
    bill.items.forEach((it, i) => {
      const l = fig.lines[i];
      const rate = l.type === 'na' ? 0 : l.rate;
      const k = text(it.hsnCode) + '|' + rate;
      const g = groups.get(k) || { hsn: text(it.hsnCode), rate, taxable: 0, tax: 0 };
      g.taxable += l.taxable;
      g.tax += l.tax;
      groups.set(k, g);
    });
    const rows = [...groups.values()].map((g) => {
      const tax = r2(g.tax);
      const c = fig.inter ? 0 : r2(tax / 2);
      return { ...g, taxable: r2(g.taxable), tax, c, s: fig.inter ? 0 : r2(tax - c) };
    });
    if (rows.length) {
      const last = rows[rows.length - 1];
      const put = (key, want) => {
        const d = r2(want - rows.reduce((a, r) => a + r[key], 0));
        if (d !== 0 && Math.abs(d) < 0.05) last[key] = r2(last[key] + d);
      };
      if (fig.inter) put('tax', fig.igst);
      else { put('c', fig.cgst); put('s', fig.sgst); last.tax = r2(last.c + last.s); }
    }
    return rows;
  };

  const LEDGER_CSS = '.t-taxledger{font-family:Arial,sans-serif;font-size:10.5px;color:#000}' +
    '.tl-sheet{font-family:Arial,sans-serif;font-size:10.5px;color:#000}.tl-head{text-align:center;font-size:15px;font-weight:700;letter-spacing:.08em}.tl-box{border:1px solid #000}' +
    '.tl-two{display:grid;grid-template-columns:1fr 1fr;border-bottom:1px solid #000}.tl-two>div{padding:4px 6px}.tl-two>div+div{border-left:1px solid #000}' +
    '.tl-facts{display:grid;grid-template-columns:1fr 1fr}.tl-facts>div{border:1px solid #000;margin:-1px 0 0 -1px;padding:2px 4px}.tl-facts small{display:block;font-size:8.5px}' +
    '.tl-goods{width:100%;border-collapse:collapse}.tl-goods th{text-align:center;border:1px solid #000}.tl-goods td{border-left:1px solid #000;border-right:1px solid #000;vertical-align:top;padding:1px 4px}' +
    '.tl-goods .tl-total td{border-top:1px solid #000;border-bottom:1px solid #000;font-weight:700}.tl-under{font-size:9px;font-style:italic}' +
    '.tl-hsn{width:100%;border-collapse:collapse;font-size:9.5px}.tl-hsn td,.tl-hsn th{border-bottom:1px solid #bbb;padding:1px 4px}' +
    '.tl-foot{display:grid;grid-template-columns:1fr 1fr}.tl-foot>div{padding:4px 6px}.tl-foot>div+div{border-left:1px solid #000}' +
    '.tl-b{font-weight:700}.tl-note{text-align:center;font-size:9px}.tl-logo{float:right;max-width:70px;max-height:46px}.pr-ti-page+.pr-ti-page{break-before:page}';

  const tallySheet = (bill, shop = Settings.shop(), mark = '', asDesign = true) => {
    const b = bill || {};
    const s = shop || {};
    const items = Array.isArray(b.items) ? b.items : [];
    const fig = ledgerFigures({ ...b, items }, s);
    const supplyWord = Settings.tax().chosen === 'unregistered' ? 'BILL' : 'BILL OF SUPPLY';
    const heading = fig.gstSheet ? 'TAX INVOICE' : supplyWord;
    const comp = withoutGst(b) && Settings.tax().scheme === 'composition' ? `<div class="tl-comp">${COMPOSITION_LINE}</div>` : '';
    const code = text(s.stateCode) || text(s.gstin).slice(0, 2);
    const state = code && typeof Suppliers !== 'undefined' && Suppliers.stateName ? Suppliers.stateName(code) : '';
    const logo = logoOf();
    const contact = [text(s.phone) ? 'Ph : ' + text(s.phone) : '', text(s.email) ? 'E-Mail : ' + text(s.email) : ''].filter(Boolean).join(' · ');
    const seller = `${logo ? `<img class="tl-logo" src="${esc(logo)}" alt="">` : ''}<b>${esc(shopTitle(s))}</b>${line1('', s.address)}` +
      `${text(s.gstin) ? `<div>GSTIN/UIN : <b>${esc(s.gstin)}</b></div>` : ''}${text(s.drugLicense) ? `<div>D.L. No. : <b>${esc(s.drugLicense)}</b></div>` : ''}` +
      `${code ? `<div>State Name : ${esc(state)}, Code : ${esc(code)}</div>` : ''}${contact ? `<div>${esc(contact)}</div>` : ''}`;
    const way = text(b.paymentMethod).toLowerCase();
    let payWords;
    if (way === 'split') {
      const legs = (Money.payParts(b) || []).filter((p) => num(p.amount) > NOTHING);
      payWords = legs.length ? legs.map((p) => (LEDGER_PAY[p.method] || text(p.method).toUpperCase()) + ' ' + indian(p.amount)).join(' + ') : LEDGER_PAY.split;
    } else {
      payWords = LEDGER_PAY[way] || way.toUpperCase();
      if (way === 'credit' && text(b.dueDate)) payWords += ' · due ' + longDay(String(b.dueDate).length === 10 ? b.dueDate + 'T12:00:00' : b.dueDate);
    }
    const dispatch = [text(b.transporter), text(b.vehicle), text(b.lrNo) ? 'LR ' + text(b.lrNo) : '', text(b.ewayBillNo) ? 'e-Way Bill ' + text(b.ewayBillNo) : ''].filter(Boolean).join(' · ');
    const fact = (label, value, bold) => `<div><small>${label}</small>${bold ? `<b>${esc(value)}</b>` : esc(value)}</div>`;
    const facts = `<div class="tl-facts">${fact('Invoice No.', billNumber(b), true)}${fact('Dated', longDay(b.date || b.createdAt))}` +
      `${fact('Mode/Terms of Payment', payWords)}${fact('Other References', text(b.staffName) ? 'Billed by ' + text(b.staffName) : '')}` +
      `${fact('Place of Supply', text(b.placeOfSupply) || (code ? code + ' — ' + state : ''))}${fact('Dispatched through', dispatch)}</div>`;
    const firm = isWholesale(b);
    const buyerLines = `<b>${esc(text(b.customerName) || (firm ? 'Cash' : 'Walk-in'))}</b>${line1('', text(b.customerAddress) || text(b.patientAddress))}` +
      `${line1('GSTIN/UIN : ', text(b.customerGstin) || text(b.buyerGstin))}${line1('D.L. No. : ', text(b.buyerDl) || text(b.customerDl))}` +
      (firm ? '' : line1('Age / Sex : ', [text(b.patientAge), text(b.patientSex)].filter(Boolean).join(' / ')) + line1('Reg. No. : ', b.patientRegNo)) +
      line1('Ph : ', b.customerPhone);
    const doctors = [text(b.doctorName), text(b.doctorName2)].filter(Boolean);
    const beside = !firm && doctors.length ? `<small>Prescriber</small><div>${esc(doctors.join(', '))}</div>${line1('', b.doctorAddress)}`
      : `<small>Consignee (Ship to)</small>${buyerLines}`;
    const design = asDesign;
    const goodsRows = items.map((it, i) => {
      const l = fig.lines[i];
      const q = Math.abs(num(it.qty));
      const gross = q * num(it.price);
      const pct = num(it.discountPercent) > 0 ? Money.qty(num(it.discountPercent)) + '%'
        : l.own > NOTHING && gross > 0 ? (l.own / gross * 100).toFixed(2) + '%' : '';
      const rate = q > 0 ? (fig.gstSheet ? l.taxable0 : l.total0) / q : 0;
      const sch = text(it.schedule).toUpperCase();
      const under = [
        (!design || set('printSalt') !== false) && text(it.salt) ? esc(it.salt) : '',
        [text(it.batchNumber) ? 'Batch : ' + esc(it.batchNumber) : '', text(it.expiryDate) ? 'Exp : ' + esc(Dates.expiryShow(it.expiryDate)) : '', num(it.mrp) > 0 ? 'MRP : ' + indian(it.mrp) : ''].filter(Boolean).join(' '),
        (!design || set('printMfr') !== false) && text(it.mfr) ? 'Mfr : ' + esc(it.mfr) : '',
        (!design || set('printSchedule') !== false) && sch && sch !== 'NONE' ? (design ? 'Sch. ' : 'Schedule ') + esc(sch) : '',
        num(it.freeQty) > 0 ? '+ ' + esc(Money.qty(it.freeQty)) + ' free' : '',
        it.returned || l.total0 < 0 ? 'RETURN' : '',
      ].filter(Boolean).map((t) => `<div class="tl-under">${t}</div>`).join('');
      const rateCells = set('printRate') !== false ? `<td class="n">${indian(Math.abs(rate))}</td><td>${esc(text(it.unit))}</td>` : '';
      return `<tr><td>${i + 1}</td><td><b>${esc(it.productName || it.name || '')}</b>${under}</td><td>${esc(text(it.hsnCode))}</td>` +
        (fig.gstSheet ? `<td>${l.rate > 0 && l.type !== 'na' ? esc(Money.qty(l.rate)) + ' %' : ''}</td>` : '') +
        `<td class="n tl-b">${esc(Money.qty(it.qty))} ${esc(text(it.unit))}</td><td class="n">${esc(pct)}</td>${rateCells}<td class="n tl-b" data-tl="amount">${indian(fig.amounts[i])}</td></tr>`;
    });
    const span = 3 + (fig.gstSheet ? 1 : 0) + 2 + (set('printRate') !== false ? 2 : 0);
    const sub = (label, value, key) => `<tr data-tl="${key}"><td></td><td class="tl-right">${label}</td><td colspan="${span - 2}"></td><td class="n">${indian(value)}</td></tr>`;
    const unders = [];
    if (fig.discount) unders.push(sub('Less : Discount', -fig.discount, 'discount'));
    fig.charges.forEach((c) => unders.push(sub(esc(c.name), c.value, 'charge')));
    if (fig.gstSheet && !fig.inter && size(fig.cgst) > NOTHING) unders.push(sub('Output CGST', fig.cgst, 'cgst'));
    if (fig.gstSheet && !fig.inter && size(fig.sgst) > NOTHING) unders.push(sub('Output SGST', fig.sgst, 'sgst'));
    if (fig.gstSheet && fig.inter && size(fig.igst) > NOTHING) unders.push(sub('Output IGST', fig.igst, 'igst'));
    if (fig.roundOff) unders.push(sub('Round Off', fig.roundOff, 'roundOff'));
    if (fig.adjustment) unders.push(sub('Adjustment', fig.adjustment, 'adjustment'));
    const unitSet = new Set(items.map((it) => text(it.unit)));
    const qtySum = unitSet.size === 1 ? Money.qty(items.reduce((a, it) => a + Math.abs(num(it.qty)), 0)) + ' ' + [...unitSet][0] : '';
    const heads = ['Sl No.', 'Description of Goods', 'HSN/SAC'].concat(fig.gstSheet ? ['GST Rate'] : [], ['Quantity', 'Disc. %'],
      set('printRate') !== false ? ['Rate', 'per'] : [], ['Amount']);
    const goods = `<table class="tl-goods"><thead><tr>${heads.map((h) => `<th>${h}</th>`).join('')}</tr></thead><tbody>${goodsRows.join('')}` +
      `${unders.join('')}<tr class="tl-blank"><td colspan="${heads.length}">&nbsp;</td></tr>` +
      `<tr class="tl-total" data-tl="total"><td></td><td class="tl-right">Total</td><td colspan="${fig.gstSheet ? 2 : 1}"></td><td class="n">${esc(qtySum)}</td>` +
      `<td colspan="${set('printRate') !== false ? 3 : 1}"></td><td class="n">₹ ${indian(b.grandTotal)}</td></tr></tbody></table>`;
    const owed = [];
    const state2 = udhaarState(b);
    if (state2 && state2.due > NOTHING) {
      owed.push([state2.paid > NOTHING ? 'Paid ' + indian(state2.paid) : '', `<b>Balance due ${indian(state2.due)}</b>`].filter(Boolean).join(' · '));
    }
    if (advanceOf(b) > NOTHING) owed.push('From the advance with us ' + indian(advanceOf(b)));
    if (num(b.previousBalance) > NOTHING && set('printOldBalance') !== false) {
      const prev = prevRows(b);
      owed.push(prev.map((p) => (p.strong ? `<b>${esc(p.words)} ${esc(p.value)}</b>` : esc(p.words + ' ' + p.value))).join(' · '));
    }
    const words = `<div class="tl-words"><div>Amount Chargeable (in words)<span class="tl-eoe">E. &amp; O.E</span></div><b>${esc(inrWords(b.grandTotal))}</b>` +
      `${owed.map((o) => `<div>${o}</div>`).join('')}</div>`;
    let hsn = '';
    if (fig.gstSheet && fig.gst > NOTHING) {
      const rows = ledgerHsn({ ...b, items }, fig);
      const cells = (r) => (fig.inter ? [r.rate + '%', indian(r.tax)] : [r.rate / 2 + '%', indian(r.c), r.rate / 2 + '%', indian(r.s)]);
      const th = fig.inter ? '<th colspan="2">Integrated Tax</th>' : '<th colspan="2">Central Tax</th><th colspan="2">State Tax</th>';
      const sub2 = fig.inter ? '<th>Rate</th><th>Amount</th>' : '<th>Rate</th><th>Amount</th><th>Rate</th><th>Amount</th>';
      hsn = `<table class="tl-hsn"><thead><tr><th rowspan="2">HSN/SAC</th><th rowspan="2">Taxable Value</th>${th}<th rowspan="2">Total Tax Amount</th></tr><tr>${sub2}</tr></thead><tbody>` +
        rows.map((r) => `<tr data-hsn><td>${esc(r.hsn)}</td><td class="n">${indian(r.taxable)}</td>${cells(r).map((c) => `<td class="n">${c}</td>`).join('')}<td class="n">${indian(r.tax)}</td></tr>`).join('') +
        `<tr data-hsn-total><td>Total</td><td class="n">${indian(b.subtotal)}</td>${(fig.inter ? ['', indian(fig.igst)] : ['', indian(fig.cgst), '', indian(fig.sgst)]).map((c) => `<td class="n">${c}</td>`).join('')}<td class="n">${indian(fig.gst)}</td></tr></tbody></table>` +
        `<div>Tax Amount (in words) : <b>${esc(inrWords(fig.gst))}</b></div>`;
    }
    const pan = text(s.gstin).length === 15 ? `<div>Company's PAN : <b>${esc(text(s.gstin).slice(2, 12))}</b></div>` : '';
    const terms = text(set('terms')).split(/\n/).filter((t) => text(t)).map((t) => `<div>${esc(t)}</div>`).join('');
    const decl = set('printDeclaration') === true && text(set('declaration')) ? esc(set('declaration'))
      : 'We declare that this invoice shows the actual price of the goods described and that all particulars are true and correct.';
    const pay = payBox(b, s, 96);
    const bankOn = set('printBank') === true && (text(set('bankName')) || text(set('bankAccount')));
    const bank = bankOn ? `<div><b>Company's Bank Details</b>${line1('Bank Name ', set('bankName'))}${line1('A/c No. ', set('bankAccount'))}` +
      `${line1('IFS Code ', set('bankIfsc'))}${line1('UPI ', set('upiId'))}</div>` : '';
    const sig = set('printSignature') !== false && picture(set('invSignature')) ? `<img src="${esc(picture(set('invSignature')))}" alt="">` : '';
    const foot = `<div class="tl-foot"><div>${pan}${terms ? `<div><u>Terms &amp; Conditions</u></div>${terms}` : ''}<div><u>Declaration</u></div><div>${decl}</div></div>` +
      `<div>${pay ? `<div class="tl-qr">${pay.box}<div>Scan to pay</div><div>${esc(Money.money(pay.owed))}</div><div>${esc(pay.id)}</div></div>` : ''}${bank}` +
      `<div class="tl-sign">for <b>${esc(shopTitle(s))}</b>${sig}<div>${set('invPharmacist') !== false ? 'Registered Pharmacist / ' : ''}Authorised Signatory</div></div></div></div>`;
    return `<div class="tl-sheet"><div class="tl-head">${esc(heading)}${mark ? ` <span class="tl-mark">(${esc(mark)})</span>` : ''}</div>${comp}` +
      `<div class="tl-box"><div class="tl-two"><div>${seller}</div><div>${facts}<div class="tl-pay">${esc(payWords)}</div></div></div>` +
      `<div class="tl-two"><div><small>${firm ? 'Buyer (Bill to)' : 'Patient Name'}</small>${buyerLines}</div><div>${beside}</div></div>` +
      `${goods}${words}${hsn}${foot}</div><div class="tl-note">This is a Computer Generated Invoice</div></div>`;
  };

  const ledgerPaper = (bill, shop = Settings.shop()) => {
    const paper = paperOf(set('paper'));
    return `<div id="paper" class="paper ${PAPERS[paper].cls} t-taxledger"><style>${LEDGER_CSS}</style>${tallySheet(bill, shop, '', true)}</div>`;
  };
  const tallyHtml = (bill, shop = Settings.shop()) => {
    const n = copyCount();
    return Array.from({ length: n }, (_, i) => `<div class="pr-ti-page">${tallySheet(bill, shop, n > 1 ? MARKS[i] : '', false)}</div>`).join('');
  };
  const tally = (bill) => {
    if (typeof Printer === 'undefined' || !Printer.sheet) return null;
    const p = paperOf(set('paper'));
    return Printer.sheet(tallyHtml(bill), { styles: LEDGER_CSS, size: p === 'a5' ? 'A5' : p === 'letter' ? 'Letter' : 'A4', margin: '8mm', title: 'Invoice ' + billNumber(bill || {}) });
  };


  // ======================= PDF, share and send =======================

  const sayNote = (msg, bad) => { if (typeof Billing !== 'undefined' && Billing && Billing.toast) Billing.toast(msg, bad); };
  const waWeb = () => (typeof WaWeb !== 'undefined' && WaWeb ? WaWeb : null);

  // One medicine as a message line: the rate before GST, and the GST on top
  // when the price had it inside.
  const textLine = (it) => {
    const rate = Money.rate(it.gstRate);
    const inside = it.gstType === 'include' && rate > 0;
    let before = netRate(it);
    if (inside) before = before / (1 + rate / 100);
    const batch = text(it.batchNumber)
      ? ' [' + text(it.batchNumber) + (text(it.expiryDate) ? ' exp ' + Dates.expiryShow(it.expiryDate) : '') + ']' : '';
    return (it.productName || it.name || '') + batch + '  ' + Money.qty(it.qty) + ' × ' + f2(before) +
      (inside ? ' + ' + Money.qty(rate) + '% GST' : '') + ' = ' + f2(it.total);
  };

  const billVars = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const s = shop || {};
    return {
      customer: text(b.customerName),
      bill_no: billNumber(b),
      date: dateShown(b),
      items: (Array.isArray(b.items) ? b.items : []).map(textLine).join('\n'),
      discount: num(b.discount) > 0 ? f2(b.discount) : '',
      total: '₹' + f2(b.grandTotal),
      doctor: text(b.doctorName),
      shop: shopTitle(s),
      shop_phone: text(s.phone),
    };
  };

  const standardText = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const v = billVars(b, shop);
    const out = [];
    if (v.shop) out.push(v.shop);
    if (v.shop_phone) out.push('Ph: ' + v.shop_phone);
    if (out.length) out.push('');
    out.push('Bill ' + v.bill_no + ' · ' + v.date);
    if (v.customer) out.push('To: ' + v.customer);
    out.push('');
    if (v.items) out.push(v.items, '');
    if (v.discount) out.push('Discount: -' + v.discount);
    out.push('TOTAL: ' + v.total);
    const state = udhaarState(b);
    if (state) {
      out.push('Payment: UDHAAR');
      for (const c of collectionsOf(b)) out.push((c.isReturn ? 'Return adjusted' : 'Received') + ': ₹' + f2(c.amount) + ' · ' + c.words);
      out.push(state.settled ? 'Paid in full' + (state.settledOn ? ' · ' + state.settledOn : '') : 'Still due: ₹' + f2(state.due));
    }
    out.push('', 'Thank you.');
    return out.join('\n');
  };

  const asText = (bill, shop = Settings.shop()) => {
    const standard = standardText(bill, shop);
    const W = waWeb();
    if (W && typeof W.message === 'function') {
      try { return W.message('bill', billVars(bill, shop), standard); } catch { return standard; }
    }
    return standard;
  };

  const toClipboard = async (words) => {
    if (typeof navigator === 'undefined' || !navigator.clipboard || !navigator.clipboard.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(words);
  };

  async function share(bill, shop = Settings.shop()) {
    const words = asText(bill, shop);
    if (typeof navigator !== 'undefined' && typeof navigator.share === 'function') {
      try { await navigator.share({ title: 'Bill ' + text((bill || {}).invoiceId), text: words }); return 'shared'; } catch { /* dismissed: the clipboard then */ }
    }
    try {
      await toClipboard(words);
      sayNote('Bill copied — paste it anywhere');
      return 'copied';
    } catch {
      sayNote('Could not copy the bill', true);
      return 'failed';
    }
  }

  // The drawn PDF: the same content from the same settings, without the designs' dress.
  const pdfDoc = (bill, shop = Settings.shop()) => {
    const b = bill || {};
    const s = shop || {};
    const L = (k) => Settings.label(k);
    const items = Array.isArray(b.items) ? b.items : [];
    const any = (f) => items.some(f);
    const charged = shareOf(b);
    const withGst = size(filedGst(b)) >= 0.005;
    const when = b.date || b.createdAt || new Date().toISOString();
    const d = new Date(when);
    const meta = [[L('billNo'), billNumber(b)], [L('date'), Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString('en-IN')],
      [L('payment'), payWordsOf(b)]];
    if (text(b.transactionRef)) meta.push(['Ref No', text(b.transactionRef)]);
    const party = isFirm(b) ? [['Customer', text(b.customerName) || 'Walk-in']] : [[L('patientName'), text(b.customerName) || 'Walk-in']];
    if (text(b.customerPhone)) party.push([L('phone'), text(b.customerPhone)]);
    if (set('printPatient') !== false) {
      const ageSex = [text(b.patientAge), text(b.patientSex)].filter(Boolean).join(' / ');
      if (ageSex) party.push([L('ageSex'), ageSex]);
      if (text(b.patientAddress)) party.push([L('address'), text(b.patientAddress)]);
    }
    if (set('printDoctor') !== false && text(b.doctorName)) {
      party.push([L('doctor'), text(b.doctorName)]);
      if (text(b.doctorAddress)) party.push([L('doctorAddr'), text(b.doctorAddress)]);
    }
    const cols = [['#', 0.5, false, 'n'], ['Medicine', 4, false, 'name']];
    if (set('printSku') === true && any((it) => text(it.sku))) cols.push([L('sku'), 1.2, false, 'sku']);
    if (set('printHsn') === true && any((it) => text(it.hsnCode))) cols.push([L('hsn'), 1.2, false, 'hsn']);
    if (set('printBatch') !== false && any((it) => text(it.batchNumber) || text(it.expiryDate))) cols.push([L('batch'), 1.4, false, 'batch'], [L('expiry'), 1.2, false, 'expiry']);
    cols.push([L('qty'), 1, true, 'qty']);
    if (any((it) => num(it.freeQty) > 0) && (isWholesale(b) || set('printScheme') === true || set('billFree') !== false)) cols.push([L('free'), 0.8, true, 'free']);
    if (set('printMrp') !== false && any((it) => num(it.mrp) > 0)) cols.push([L('mrp'), 1.1, true, 'mrp']);
    if (set('printLineDisc') === true && charged.lines.some((l) => l.own > NOTHING)) cols.push(['Disc', 1, true, 'disc']);
    if (set('printRate') !== false) cols.push([L('rate'), 1.2, true, 'rate']);
    cols.push([L('amount'), 1.4, true, 'amount']);
    const rows = items.map((it, i) => {
      const l = charged.lines[i];
      const sch = text(it.schedule).toUpperCase();
      let name = (it.productName || it.name || '') + (it.loose ? ' (' + (text(it.looseUnit) || 'loose') + ')' : '');
      if (set('printSchedule') === true && sch && sch !== 'NONE') name += ' [Sch. ' + sch + ']';
      if (set('printMfr') !== false && text(it.mfr)) name += '\n' + text(it.mfr);
      const rate = Money.rate(it.gstRate);
      const before = it.gstType === 'include' && rate > 0 ? netRate(it) / (1 + rate / 100) : netRate(it);
      const cell = { n: String(i + 1), name, sku: text(it.sku) || '-', hsn: text(it.hsnCode) || '-', batch: text(it.batchNumber) || '-',
        expiry: Dates.expiryShow(it.expiryDate) || '-', qty: Money.qty(it.qty), free: num(it.freeQty) > 0 ? Money.qty(it.freeQty) : '-',
        mrp: num(it.mrp) > 0 ? f2(it.mrp) : '-', disc: discCell(it, { ...l, share: 0 }).main, rate: f2(before), amount: f2(it.total) };
      return cols.map((c) => cell[c[3]]);
    });
    const totals = [];
    const ch = chargeSplit(b);
    const off = num(b.discount) > NOTHING;
    if (off || ch.rows.length) totals.push([L('grossTotal'), f2(charged.lines.reduce((a, l) => a + l.total0, 0))]);
    for (const c of ch.rows) totals.push([c.name, f2(c.amount)]);
    if (off) totals.push([L('discount'), '- ' + f2(b.discount)]);
    totals.push([L(withGst ? 'taxable' : 'subtotal'), f2(b.subtotal)]);
    if (withGst) {
      if (num(b.igst) !== 0) totals.push([L('igst'), f2(b.igst)]);
      else { const h = halvesOf(b); totals.push([L('cgst'), f2(h.cgst)], [L('sgst'), f2(h.sgst)]); }
    }
    if (size(b.roundOff) > NOTHING) totals.push([L('roundOff'), (num(b.roundOff) >= 0 ? '+' : '') + f2(b.roundOff)]);
    totals.push([L('total'), 'Rs. ' + f2(b.grandTotal), true]);
    if (b.paidAmount != null && b.paidAmount !== '' && Math.abs(num(b.paidAmount) - num(b.grandTotal)) > NOTHING) {
      totals.push([L('paid'), f2(b.paidAmount)], [L('balance'), f2(num(b.grandTotal) - num(b.paidAmount))]);
    }
    const state = udhaarState(b);
    if (state) {
      for (const c of collectionsOf(b)) totals.push([(c.isReturn ? 'Return' : 'Recvd') + ' ' + c.words, f2(c.amount)]);
      totals.push(state.settled ? ['Paid in full' + (state.settledOn ? ' ' + state.settledOn : ''), f2(b.grandTotal), true] : [L('balance'), f2(state.due), true]);
    }
    let taxTable = null;
    const tr = taxRows(b);
    if (withGst && set('printTaxSummary') !== false && tr.length) {
      const inter = taxHead(b);
      const head = inter ? [L('taxRate'), L('taxable'), L('igst')] : [L('taxRate'), L('taxable'), L('cgst'), L('sgst'), L('totalGst')];
      const cells = (r) => (inter ? [Money.qty(r.rate) + '%', f2(r.taxable), f2(r.igst)] : [Money.qty(r.rate) + '%', f2(r.taxable), f2(r.cgst), f2(r.sgst), f2(r.tax)]);
      const sumOf = (k) => tr.reduce((a, r) => a + r[k], 0);
      taxTable = { title: 'Tax summary', head, rows: tr.map(cells),
        total: tr.length > 1 ? (inter ? ['', f2(sumOf('taxable')), f2(sumOf('igst'))] : ['', f2(sumOf('taxable')), f2(sumOf('cgst')), f2(sumOf('sgst')), f2(sumOf('tax'))]) : null };
    }
    const notes = [];
    if (withGst) notes.push(L('gstIncluded'));
    const days = num(set('returnDays'));
    if (days > 0) notes.push(L('returnPolicy') + ' ' + Money.qty(days) + ' ' + L('days') + '.');
    if (text(set('terms'))) notes.push(text(set('terms')));
    const composition = withoutGst(b) && Settings.tax().scheme === 'composition';
    return {
      accent: colour(set('invAccent'), '#0f766e'), text: colour(set('invText'), '#111111'),
      title: headingFor(b, text(Settings.label('title')) || 'TAX INVOICE'),
      shop: { name: shopTitle(s), address: text(s.address), phone: text(s.phone), gstin: text(s.gstin), dl: text(s.drugLicense), scheme: composition ? COMPOSITION_LINE : '' },
      meta, party, columns: cols.map(([label, w, isNum, key]) => ({ label, w, num: isNum, bold: key === 'amount' })), rows, totals, taxTable,
      words: set('invWords') !== false ? Money.words(wordsOf(b).amount) : '', wordsLabel: wordsOf(b).received ? L('receivedWith') : '', notes,
      signature: set('printSignature') !== false ? (set('invPharmacist') !== false ? 'Pharmacist' : 'Signature') : '',
      zebra: set('invZebra') !== false,
    };
  };
  const pdfBytes = (bill, shop = Settings.shop()) => Export.invoicePdf(pdfDoc(bill, shop));

  async function designPdf(bill, shop = Settings.shop()) {
    const b = bill || {};
    try {
      if (typeof Printer !== 'undefined' && Printer && typeof Printer.toPdfBytes === 'function') {
        const dot = text(set('invTemplate')) === 'dotmatrix';
        const markup = dot ? Settings.peek({ invTemplate: 'classic' }, () => html(b, shop)) : html(b, shop);
        const paper = paperOf(set('paper'));
        const roll = isRoll(paper);
        const first = /class="(paper[^"]*)"/.exec(markup);
        const turned = !roll && !!first && first[1].split(/\s+/).includes('landscape');
        const no = billNumber(b);
        const bytes = await Printer.toPdfBytes(markup, { size: PAPERS[paper].size + (turned ? ' landscape' : ''), margin: roll ? '3mm' : '10mm', title: no ? 'Bill ' + no : 'bill' });
        if (bytes && bytes.length > 100) return bytes;
      }
    } catch { /* the drawn PDF then */ }
    return pdfBytes(b, shop);
  }

  // WhatsApp takes a mobile with its country code: "0" or "91" before ten
  // digits come off, and a number that is not then a mobile is no number.
  const mobileOf = (phone) => {
    let d = text(phone).replace(/\D/g, '');
    if (d.length === 12 && d.startsWith('91')) d = d.slice(2);
    else if (d.length === 11 && d.startsWith('0')) d = d.slice(1);
    return /^[6-9]\d{9}$/.test(d) ? d : '';
  };

  function whatsapp(bill, shop = Settings.shop()) {
    const ten = mobileOf((bill || {}).customerPhone);
    if (!ten) { sayNote('No phone number on this bill', true); return ''; }
    const link = 'https://wa.me/91' + ten + '?text=' + encodeURIComponent(asText(bill, shop));
    if (typeof Chrome !== 'undefined' && Chrome && Chrome.openOut) Chrome.openOut(link);
    else if (typeof window !== 'undefined' && window.open) window.open(link, '_blank', 'noopener,noreferrer');
    return link;
  }

  // `quiet` (true, or {quiet: true}) says nothing about a missing number: the send after a save.
  async function viaShop(bill, shop = Settings.shop(), quiet = false) {
    const hush = !!(quiet && typeof quiet === 'object' ? quiet.quiet : quiet);
    const W = waWeb();
    if (!W || typeof W.sendBill !== 'function') {
      if (!hush) sayNote('Link your own WhatsApp in Settings → WhatsApp', true);
      return { sent: false, error: 'not-linked' };
    }
    return W.sendBill(bill, { text: asText(bill, shop), pdf: () => designPdf(bill, shop), name: '', quiet: hush });
  }

  const base64Of = (bytes) => {
    let out = '';
    for (let i = 0; i < bytes.length; i += 8192) out += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(out);
  };

  async function whatsappPdf(bill, shop = Settings.shop(), button) {
    const b = bill || {};
    const id = text(b._id != null ? b._id : b.id);
    if (!id) { sayNote('This bill has no server copy to send', true); return false; }
    const ten = mobileOf(b.customerPhone);
    if (!ten) { sayNote('That phone number is not a 10-digit mobile', true); return false; }
    const who = text(b.customerName) || ten;
    const yes = await Billing.confirmBox('Send the bill as a PDF?', 'To <b>' + esc(who) + '</b> on WhatsApp.');
    if (!yes) return false;
    const words = button ? button.innerHTML : '';
    if (button) { button.disabled = true; button.textContent = 'Sending…'; }
    try {
      const bytes = await designPdf(b, shop);
      await API.request('/invoices/' + encodeURIComponent(id) + '/send-whatsapp', { method: 'POST', body: { phone: ten, pdfBase64: base64Of(bytes) } });
      sayNote('Bill sent on WhatsApp');
      return true;
    } catch (e) {
      sayNote(text(e && e.message) || 'Could not send it', true);
      return false;
    } finally {
      if (button) { button.disabled = false; button.innerHTML = words; }
    }
  }

  // The classic box's Print: the bill drawn in the box, on the shop's paper.
  function printClassic(bill) {
    const b = bill || {};
    const drawn = typeof document !== 'undefined' ? document.querySelector('.rc-classic .paper') : null;
    if (!drawn || typeof Printer === 'undefined') return null;
    const paper = paperOf(set('paper'));
    const roll = isRoll(paper);
    const turned = !roll && drawn.classList.contains('landscape');
    const markup = !roll && copyCount() > 1 ? copies(b) : drawn.outerHTML;
    const no = billNumber(b);
    return Printer.sheet(markup, {
      size: PAPERS[paper].size + (turned ? ' landscape' : ''), margin: roll ? '3mm' : '10mm', title: no ? 'Bill ' + no : '',
      rebuildRoll: (width) => {
        const rollPaper = Number(width) === 58 ? 'thermal58' : 'thermal';
        return { html: rollHtml(b, Settings.shop(), rollPaper), size: PAPERS[rollPaper].size, margin: '3mm' };
      },
    });
  }

  // The bill's message kind for the shop's WhatsApp templates.
  const registerKind = () => {
    if (typeof window === 'undefined') return;
    window.WaTemplateKey = 'wa_templates_pharmacy_v1';
    const sampleBill = () => ({
      invoiceId: 'INV-1042', date: new Date().toISOString(), customerName: 'Ravi Kumar', grandTotal: 934, discount: 0,
      items: [{ productName: 'Dolo 650', batchNumber: 'B2417', expiryDate: '2027-06', qty: 2, price: 30.8, total: 61.6 }],
    });
    const sampleShop = () => { const s = Settings.shop(); return { ...s, shopName: shopTitle(s) || 'Your pharmacy' }; };
    const kind = {
      id: 'bill', label: 'Bill',
      fields: [['customer', 'Patient / customer name'], ['bill_no', 'Bill number'], ['date', 'Bill date'],
        ['items', 'The medicines, one per line'], ['discount', 'Discount'], ['total', 'Bill total'], ['doctor', 'Doctor'],
        ['shop', 'Your pharmacy name'], ['shop_phone', 'Your phone']].map(([key, label]) => ({ key, label })),
      starter: '{shop}\nPh: {shop_phone}\n\nBill {bill_no} · {date}\nTo: {customer}\n\n{items}\n\nDiscount: -{discount}\nTOTAL: {total}\n\nThank you.',
      get sample() { return billVars(sampleBill(), sampleShop()); },
      standard: () => standardText(sampleBill(), sampleShop()),
    };
    const list = Array.isArray(window.WaKinds) ? window.WaKinds.filter((k) => k && k.id !== 'bill') : [];
    list.push(kind);
    window.WaKinds = list;
  };
  registerKind();


  // ======================= After the save: the studio, or the classic box =======================

  function showClassic(bill, onNew, forcePrint) {
    const b = bill || {};
    const items = Array.isArray(b.items) ? b.items : [];
    const phone = text(b.customerPhone).replace(/\D/g, '').length >= 10;
    const W = waWeb();
    const on = W && typeof W.on === 'function' && W.on();
    const noPhone = phone ? '' : ' disabled title="No phone on this bill"';
    const auto = on && typeof W.mode === 'function' && W.mode() === 'auto';
    const own = on ? `<button type="button" data-rc="own"${noPhone || ` title="${auto ? 'The bill and its PDF go by themselves from your own WhatsApp' : 'You see the bill and its PDF, and press Send — from your own WhatsApp'}"`}>Your WhatsApp</button>` : '';
    const markup = `<div class="rc-classic" style="width:720px;max-width:100%"><h3>Bill ${esc(billNumber(b))} saved</h3>` +
      `<div class="sub">₹${r2(b.grandTotal).toFixed(2)} · ${items.length} ${items.length === 1 ? 'item' : 'items'}</div>` +
      `<div class="rc-acts"><button type="button" data-rc="share">Share</button>${own}` +
      `<button type="button" data-rc="wapdf"${noPhone}>WhatsApp PDF</button>` +
      `<button type="button" data-rc="text"${noPhone || ' title="Open your own WhatsApp with the bill typed as a message"'}>Text</button>` +
      `<button type="button" data-rc="print">Print</button></div><div class="rc-bill">${html(b)}</div>` +
      '<div class="modal-actions"><button type="button" class="primary" data-rc="new">New bill  (Enter)</button></div></div>';
    let done = false;
    const close = Billing.modal(markup, (back, shut) => {
      const $ = (k) => back.querySelector(`[data-rc="${k}"]`);
      $('share').addEventListener('click', () => share(b));
      if ($('own')) $('own').addEventListener('click', () => viaShop(b));
      $('wapdf').addEventListener('click', () => whatsappPdf(b, Settings.shop(), $('wapdf')));
      $('text').addEventListener('click', () => whatsapp(b));
      $('print').addEventListener('click', () => printClassic(b));
      $('new').addEventListener('click', () => shut());
      back.addEventListener('keydown', (e) => {
        if ((e.ctrlKey || e.metaKey) && (e.key === 'p' || e.key === 'P')) { e.preventDefault(); printClassic(b); } else if (e.key === 'Enter' && !e.target.closest('[data-rc]:not([data-rc="new"])')) { e.preventDefault(); shut(); }
      });
      if (forcePrint || set('autoPrint') === true) setTimeout(() => { if (back.isConnected) printClassic(b); }, 60);
    }, () => { if (!done) { done = true; if (typeof onNew === 'function') onNew(); } });
    return { close };
  }

  function show(bill, options) {
    const o = options || {};
    if (!o.classic && typeof InvoiceStudio !== 'undefined' && InvoiceStudio && InvoiceStudio.open) {
      return InvoiceStudio.open(bill, o);
    }
    return showClassic(bill, o.onNew, o.forcePrint);
  }

  return {
    html, sheetFor, copies, copyCount, headingFor, netRate,
    shareOut, shareOf, lineTax, taxRows, halvesOf, taxHead, chargeSplit, payBox, slipQr, wordsOf,
    collectionsOf, udhaarState, udhaarRows, savingsOf, unitMrp, discCell, discPct, paidRows, prevRows,
    PAPERS, DESIGNS, FESTIVALS, esc,
    slip: slipHtml, slipHtml, dotSheet, dotHtml: dotSheet,
    distributorHtml, stockistHtml, ledgerHtml: ledgerPaper, ledgerPaper, tallySheet, tallyHtml, tally, tallyCss: LEDGER_CSS,
    ledgerFigures, indian, inrWords,
    show, showClassic, billVars, asText, share, pdfDoc, pdfBytes, designPdf, whatsapp, viaShop, whatsappPdf, print: printClassic, mobileOf,
  };
})();
