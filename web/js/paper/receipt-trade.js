// The trade papers: the distributor's and stockist's invoices and the ledger sheet.
(() => {
  const _in = Receipt._in;
  const {
    COMPOSITION_LINE, MARKS, NOTHING, PAPERS, advanceOf, billNumber, chargeSplit, colour,
    copyCount, dateShown, esc, f2, festival, filedGst, halvesOf, headingFor, isWholesale, logoOf,
    num, paidRows, paperOf, payBox, picture, prevRows, r2, set, shareOf, shareOut, shopTitle, size,
    taxHead, taxRows, text, udhaarState, withoutGst,
  } = _in;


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

  Object.assign(_in, {
    isFirm, payWordsOf,
  });
  Object.assign(Receipt, {
    distributorHtml, stockistHtml, ledgerHtml: ledgerPaper, ledgerPaper, tallySheet, tallyHtml,
    tally, tallyCss: LEDGER_CSS, ledgerFigures, indian, inrWords,
  });
})();
