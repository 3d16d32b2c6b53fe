// The shop's paper designs for a bill: page sizes, festival bands, the party
// block, the items table and its foot, laid out as HTML for the print view.
(() => {
  const _in = Receipt._in;
  const {
    COMPOSITION_LINE, NOTHING, billNumber, chargeSplit, colour, discCell, discPct, esc, f2,
    filedGst, halvesOf, headingFor, isRoll, num, paidRows, payBox, picture, prevRows, ratePrinted,
    savingsOf, set, shareOf, shopTitle, size, taxHead, taxRows, text, udhaarRows, withoutGst,
    wordsOf,
  } = _in;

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

  Object.assign(_in, {
    MARKS, PAPERS, blockHtml, cap, copies, copyCount, dateShown, festival, html, isWholesale,
    logoOf, paperOf, partyColumns, rollHtml,
  });
  Object.assign(Receipt, {
    html, sheetFor, copies, copyCount, PAPERS, DESIGNS, FESTIVALS,
  });
})();
