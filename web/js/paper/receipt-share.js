// A bill leaving the counter: as plain text, as a PDF, on WhatsApp, to the printer.
(() => {
  const _in = Receipt._in;
  const {
    COMPOSITION_LINE, NOTHING, PAPERS, billNumber, chargeSplit, collectionsOf, colour, copies,
    copyCount, dateShown, discCell, esc, f2, filedGst, halvesOf, headingFor, html, isFirm, isRoll,
    isWholesale, netRate, num, paidRows, paperOf, payWordsOf, r2, rollHtml, set, shareOf, shopTitle, size,
    taxHead, taxRows, text, udhaarState, withoutGst, wordsOf,
  } = _in;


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
    const state = udhaarState(b);
    if (state) for (const c of collectionsOf(b)) totals.push([(c.isReturn ? 'Return' : 'Recvd') + ' ' + c.words, f2(c.amount)]);
    for (const p of paidRows(b)) totals.push([p.key ? L(p.key) : p.words, f2(p.value), p.key === 'balance']);
    if (state && state.settled) totals.push(['Paid in full' + (state.settledOn ? ' ' + state.settledOn : ''), f2(b.grandTotal), true]);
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

  Object.assign(Receipt, {
    show, showClassic, billVars, asText, share, pdfDoc, pdfBytes, designPdf, whatsapp, viaShop,
    whatsappPdf, print: printClassic, mobileOf,
  });
})();
