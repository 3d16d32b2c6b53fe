// The thermal roll slip and the dot-matrix sheet of a bill.
(() => {
  const _in = Receipt._in;
  const {
    COMPOSITION_LINE, MARKS, NOTHING, PAPERS, advanceOf, billNumber, blockHtml, cap, chargeSplit,
    collectionsOf, colour, copyCount, dateShown, discCell, discPct, esc, f2, festival, filedGst,
    halvesOf, headingFor, isWholesale, logoOf, num, paidOn, paidRows, partyColumns, payBox,
    prevRows, r2, ratePrinted, set, shareOf, shopTitle, size, slipQr, taxHead, taxRows, text,
    udhaarRows, udhaarState, withoutGst, wordsOf,
  } = _in;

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

  Object.assign(Receipt, {
    slip: slipHtml, slipHtml, dotSheet, dotHtml: dotSheet,
  });
})();
