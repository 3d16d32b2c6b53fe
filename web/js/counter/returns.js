// Goods coming back. A sale return takes goods back against one of the shop's
// bills and files a credit note; a purchase return sends goods back to a
// distributor and files a debit note. The stock is moved here, batch by batch,
// before the note is filed, and put back when the note is refused. Neither is
// ever held offline: a return needs the server.
const Returns = (() => {
  const NOTHING = 0.005;
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const trim = (v) => text(v).trim();
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const list = (v) => (Array.isArray(v) ? v : []);
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const key = (v) => trim(v).toLowerCase();
  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null ? String(r._id != null ? r._id : r.id) : '');
  // Neighbours this file can do without (the rules run in node with Money and Dates alone).
  const NEAR = {
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    Shelf: () => (typeof Shelf !== 'undefined' ? Shelf : null),
    Lock: () => (typeof Lock !== 'undefined' ? Lock : null),
    PayInto: () => (typeof PayInto !== 'undefined' ? PayInto : null),
    Suppliers: () => (typeof Suppliers !== 'undefined' ? Suppliers : null),
    Walk: () => (typeof Walk !== 'undefined' ? Walk : null),
  };
  const near = (name) => NEAR[name]();
  const toast = (msg, bad) => { const B = near('Billing'); if (B && B.toast) B.toast(msg, bad); };
  const extraOf = (p) => (isObj(p && p.extra) ? p.extra : {});
  // A value counts when it is there, not empty and a finite number.
  const given = (v) => v !== undefined && v !== null && v !== '' && Number.isFinite(Number(v));

  // ---- What a line is worth ----

  function lineNetOf(line) {
    const l = isObj(line) ? line : {};
    if (given(l.total)) return Math.abs(Number(l.total));
    const gross = num(l.price) * num(l.qty);
    const pct = num(l.discountPercent) || num(l.lineDiscountPercent);
    return Math.max(0, pct > 0 ? gross * (1 - pct / 100) : gross - num(l.lineDiscount));
  }

  function splitOf(whole, type, rateOf) {
    const rate = Money.rate(rateOf);
    if (!(rate > 0) || !type || type === 'na') return { taxable: whole, tax: 0 };
    if (type === 'exclude') return { taxable: whole, tax: whole * rate / 100 };
    const taxable = whole * 100 / (100 + rate);
    return { taxable, tax: whole - taxable };
  }

  const isBack = (l) => !!l.returned || num(l.total) < 0;

  // The share of the bill's goods that survives the bill's own discount.
  function billFactorOf(bill) {
    const b = isObj(bill) ? bill : {};
    let priced = 0, taxable = 0, tax = 0, inside = 0, stated = 0;
    for (const l of list(b.items).filter(isObj)) {
      const net = lineNetOf(l);
      const sign = isBack(l) ? -1 : 1;
      const s = splitOf(net, l.gstType, l.gstRate);
      priced += sign * net; taxable += sign * s.taxable; tax += sign * s.tax;
      inside += Math.max(0, num(l.price) * num(l.qty) - net);
      stated += Math.max(0, num(l.lineDiscount));
    }
    const discount = Math.max(0, num(b.discount) - Math.max(0, inside - stated));
    if (discount <= NOTHING) return 1;
    const on = (base) => (base <= NOTHING ? 1 : Math.min(1, Math.max(0, (base - discount) / base)));
    const fp = on(priced), fg = on(taxable + tax);
    if (Math.abs(fp - fg) <= 1e-12) return fp;
    if (given(b.subtotal)) {
      const sub = Number(b.subtotal);
      return Math.abs(taxable * fg - sub) < Math.abs(taxable * fp - sub) ? fg : fp;
    }
    return b.app === 'pharmacy' ? fg : fp;
  }

  function paidUnitOf(bill, line, factor) {
    const l = isObj(line) ? line : {};
    const f = factor === undefined ? billFactorOf(bill) : num(factor);
    const qty = num(l.qty), price = num(l.price);
    let unit = qty > 0 ? lineNetOf(l) / qty : price;
    if (price > 0) unit = Math.min(unit, price);
    return Money.roundAt(unit * f, 4);
  }

  // The unit a line is counted in, and tablets to the strip for a cut strip.
  function looseOf(line, med) {
    const l = isObj(line) ? line : {};
    const ex = extraOf(med);
    if (!l.loose) return { unit: text(l.unit || (med && med.unit) || ''), loose: false, per: 0 };
    let per = 0;
    if (num(l.unitsPerPack) > 1) per = num(l.unitsPerPack);
    else if (num(l.qty) > 0 && num(l.packQty) > 0) per = Money.roundAt(num(l.qty) / num(l.packQty), 3);
    else per = num(ex.unitsPerPack) || num(med && med.unitsPerPack);
    return { unit: text(l.looseUnit || ex.looseUnit || 'Tab'), loose: true, per };
  }

  const packsOf = (row) => (row.loose && num(row.per) > 1 ? Money.roundAt(num(row.qty) / num(row.per), 3) : num(row.qty));

  const BASES = Object.freeze([
    Object.freeze({ id: 'cost', label: 'Purchase rate + GST' }),
    Object.freeze({ id: 'costInc', label: 'Purchase rate incl. GST' }),
    Object.freeze({ id: 'mrp', label: 'MRP' }),
    Object.freeze({ id: 'custom', label: 'Own rate' }),
  ]);
  const incOf = (basis, customInc) => basis === 'costInc' || basis === 'mrp' || (basis === 'custom' && !!customInc);

  // A row's rate on a basis (rows typed by hand, and every row under "custom", keep theirs).
  function rateOn(row, basis) {
    if (basis === 'costInc') return r2(num(row.costEx) * (1 + Money.rate(row.gstRate) / 100));
    if (basis === 'mrp') return r2(num(row.mrp));
    return num(row.costEx);
  }

  // A cost before GST: a shop that claims GST back already holds it so.
  function beforeGst(cost, rate) {
    const T = near('Settings');
    let claims = false;
    try { claims = !!(T && T.tax && T.tax().claims); } catch { claims = false; }
    const r = Money.rate(rate);
    return claims || !(r > 0) ? num(cost) : r2(num(cost) / (1 + r / 100));
  }

  // ---- Moving the stock ----

  const batchCount = (b) => num(b.stock !== undefined && b.stock !== null && b.stock !== '' ? b.stock : b.qty);
  const sameBatch = (b, no) => key(b && b.batchNo) === key(no);
  const round3 = (v) => Money.roundAt(v, 3);
  const notOnShelf = (name, no) => new Error(`${text(name)}: batch ${trim(no) || '—'} is not on the shelf`);

  // Moves laid on one medicine's batches; `back` undoes them, dropping the
  // batches the moves brought back (`added`) once they are empty again.
  function laid(p, moves, sale, back, added) {
    const extra = JSON.parse(JSON.stringify(extraOf(p)));
    const batches = list(extra.batches).filter(isObj);
    for (const m of moves) {
      const b = batches.find((x) => sameBatch(x, m.batchNo));
      const signed = sale ? m.packs : -m.packs;   // in from a customer, out to a distributor
      const move = back ? -signed : signed;
      if (b) {
        const n = Math.max(0, round3(batchCount(b) + move));
        b.stock = n;
        if ('qty' in b) b.qty = n;
      } else if (back) {
        continue;   // gone meanwhile: nothing of ours left to take off
      } else if (sale) {
        batches.push({ batchNo: m.batchNo, expiryDate: m.expiry, qty: m.packs, mrp: num(p.mrp), cost: num(p.purchasePrice) });
      } else {
        throw notOnShelf(p.name || m.name, m.batchNo);
      }
    }
    // A batch a sale return brought back, empty again once its move is undone, goes.
    extra.batches = back && added ? batches.filter((b) => !(added.has(key(b.batchNo)) && batchCount(b) <= 0.0005)) : batches;
    const quantity = round3(extra.batches.reduce((s, b) => s + batchCount(b), 0));
    return { quantity, extra };
  }

  function groupsOf(rows, medicines) {
    const byId = new Map(list(medicines).filter(isObj).map((m) => [idOf(m), m]));
    const groups = new Map();
    for (const row of list(rows)) {
      const med = isObj(row.med) && idOf(row.med) ? row.med : byId.get(text(row.productId));
      if (!med || !idOf(med)) continue;
      const id = idOf(med);
      if (!groups.has(id)) groups.set(id, { med, moves: [] });
      groups.get(id).moves.push({ batchNo: trim(row.batchNo), expiry: text(row.expiry), packs: packsOf(row), name: row.name });
    }
    return [...groups.values()];
  }

  // Writes each touched medicine once, worked out on the copy the server holds
  // now. Answers an undo that puts back every write already answered.
  async function moveStock(rows, sale, opts = {}) {
    const groups = groupsOf(rows, opts.medicines || state.medicines);
    const req = { noLock: true, noHold: true, signIn: opts.mark !== undefined ? opts.mark : API.signInNow() };
    // A purchase return from a batch the shelf does not hold writes nothing at all. The
    // medicine as kept may be older than a purchase just filed: read afresh before refusing.
    if (!sale) {
      for (const g of groups) {
        try { laid(g.med, g.moves, false, false); } catch (e) {
          const a = await API.request('/products/' + encodeURIComponent(idOf(g.med)), { noHold: true, signIn: req.signIn });
          if (!isObj(a && a.product)) throw e;
          laid(a.product, g.moves, false, false);
          shelfTakes(g.med, a.product);
        }
      }
    }
    // Moves made for a filed note (`opts.doc`) name it, and go under the note's own key, once each.
    const reqOf = (g, back) => (opts.doc ? Object.assign({}, req, {
      stockFor: { coll: opts.doc.coll, id: opts.doc.id, move: (back ? 'un:' : 'nt:') + opts.doc.id + ':' + idOf(g.med) } }) : req);
    const done = [];
    const undo = async () => {
      for (const g of done.reverse()) {
        try {
          const back = await Bill.writeCurrent(idOf(g.med), (now) => laid(now, g.moves, sale, true, g.added), reqOf(g, true));
          shelfTakes(g.med, back);
        } catch (e) { console.error('return: putting the stock back', e); }
      }
    };
    try {
      for (const g of groups) {
        const saved = await Bill.writeCurrent(idOf(g.med), (now) => {
          const before = list(extraOf(now).batches);
          g.added = new Set(g.moves.map((m) => key(m.batchNo)).filter((k) => !before.some((x) => sameBatch(x, k))));
          return laid(now, g.moves, sale, false);
        }, reqOf(g, false));
        done.push(g);
        shelfTakes(g.med, saved);
      }
    } catch (e) {
      await undo();
      throw e;
    }
    return { undo, moved: done.length };
  }

  function shelfTakes(med, saved) {
    if (!isObj(saved)) return;
    med.extra = saved.extra;
    med.quantity = saved.quantity;
    if (saved.updatedAt) med.updatedAt = saved.updatedAt;
    const S = near('Shelf');
    if (S && S.merge) S.merge('medicines', Object.assign({}, med)).catch(() => {});
  }

  // ---- Filing ----

  function itemsOf(rows, sale, inc) {
    return list(rows).filter((r) => num(r.qty) > 0).map((r) => {
      const it = {
        productId: text(r.productId), productName: text(r.name),
        price: sale && given(r.price) ? num(r.price) : num(r.rate),
        qty: num(r.qty), unit: text(r.unit),
        gstType: sale ? text(r.gstType || 'na') : (inc ? 'include' : 'exclude'),
        gstRate: r.gstRate === undefined ? '' : r.gstRate,
        batchNo: trim(r.batchNo), expiry: text(r.expiry),
      };
      if (r.loose) {
        Object.assign(it, { loose: true, looseUnit: text(r.unit), packQty: packsOf(r) });
        if (num(r.per) > 1) it.unitsPerPack = num(r.per);
      }
      return it;
    });
  }

  async function lockOk(path) {
    const L = near('Lock');
    if (!L || typeof L.gates !== 'function') return;
    const kind = L.gates('POST', path);
    if (kind && !(await L.ask(kind, path))) throw new Error(L.refusedWords(kind));
  }

  async function file(o) {
    const sale = !!o.sale;
    const path = sale ? '/credit-notes' : '/debit-notes';
    const mark = API.signInNow();
    await lockOk(path);
    // Goods going back to a supplier leave the shelf first, so a batch the
    // shelf does not hold stops the note; goods back from a customer go on
    // the shelf after their note is filed, under the note's own key.
    const moved = sale ? null : await moveStock(o.list, false, { mark, medicines: o.medicines });
    const req = { method: 'POST', noLock: true, noHold: true, signIn: mark };
    // A note dated on a day of its own (the voucher's date); without one the server dates it now.
    const dated = trim(o.date) ? { date: trim(o.date) } : {};
    try {
      if (sale) {
        const bill = o.bill || {};
        let way = text(o.refundMethod || 'cash');
        if (o.account && way !== 'credit' && near('PayInto')) way = near('PayInto').methodOf(o.account, way);
        const body = { invoiceId: text(bill._id || bill.id || bill.invoiceNumber), items: itemsOf(o.list, true),
          reason: text(o.reason), refundMethod: way };
        if (o.account && way !== 'credit') body.account = text(o.account);
        Object.assign(body, dated, { restoreStock: false, series: text(o.series), app: 'pharmacy' });
        const a = await API.request(path, Object.assign({ body }, req));
        const note = (a && (a.creditNote || a.data)) || null;
        return { adjusted: 0, note, unmoved: await backOnShelf(o, note, mark) };
      }
      const body = { adjustDues: true, vendorName: trim(o.party), items: itemsOf(o.list, false, !!o.inc), reason: text(o.reason) };
      if (trim(o.againstId)) body.purchaseOrderId = trim(o.againstId);
      Object.assign(body, dated, { reduceStock: false, series: text(o.series), app: 'pharmacy' });
      const a = await API.request(path, Object.assign({ body }, req));
      const Sup = near('Suppliers');
      if (Sup && Sup.purchases) Promise.resolve().then(() => Sup.purchases(true)).catch(() => {});
      const note = (a && (a.debitNote || a.data)) || null;
      // What came off his bills, and what he was not owed: held as his advance.
      return { adjusted: num(a && a.adjusted), held: num(note && note.heldAsAdvance), note };
    } catch (e) {
      // The note was refused: the shelf goes back as it was, so a second Save moves it once.
      if (moved) await moved.undo();
      throw e;
    }
  }

  // A filed credit note's goods back on the shelf: '' when they went, else
  // the sentence saying they did not (the note stands either way).
  async function backOnShelf(o, note, mark) {
    const id = note ? idOf(note) : '';
    try {
      if (!id) throw new Error('The server did not answer the note it filed.');
      await moveStock(o.list, true, { mark, medicines: o.medicines, doc: { coll: 'credit-notes', id } });
      return '';
    } catch (e) {
      const why = text(e && e.message) || 'the server refused it.';
      return 'Its goods did not go back on the shelf — ' + (/[.!?]$/.test(why) ? why : why + '.') + ' Put the stock right from Medicines.';
    }
  }

  // ---- The paper ----

  function lineMoney(l) {
    const gross = num(l.qty) * num(l.rate);
    const s = splitOf(gross, l.gstType === 'include' ? 'include' : l.gstType === 'na' ? 'na' : 'exclude', l.gstType === 'na' ? 0 : l.gstRate);
    return { taxable: s.taxable, tax: s.tax, amount: s.taxable + s.tax };
  }

  function paperHtml(rows, totals, c) {
    const shop = near('Settings') && near('Settings').shop ? near('Settings').shop() : {};
    const word = c.sale ? 'Credit note' : 'Debit note';
    const addr = [shop.address, shop.phone, shop.drugLicense && 'D.L. ' + shop.drugLicense, shop.gstin && 'GSTIN ' + shop.gstin]
      .filter(Boolean).map(esc).join(' · ');
    const day = (v) => Dates.paperDate(v) || text(v);
    const lines = list(rows).filter((r) => num(r.qty) > 0).map((r, i) => {
      const m = lineMoney(r);
      const rate = Money.rate(r.gstRate);
      return `<tr><td>${i + 1}</td><td>${esc(r.name)}</td><td>${esc(trim(r.batchNo) || '-')}</td>`
        + `<td>${esc(r.expiry ? Dates.expiryShow(r.expiry) : '-')}</td><td>${esc(Money.qty(r.qty) + (r.unit ? ' ' + r.unit : ''))}</td>`
        + `<td class="r">${num(r.rate).toFixed(2)}</td><td class="r">${r.gstType !== 'na' && trim(r.gstRate) !== '' ? esc(rate + '%') : '-'}</td>`
        + `<td class="r">${m.amount.toFixed(2)}</td></tr>`;
    }).join('');
    const t = totals || {};
    return `<div class="rn-paper">
      <h2>${esc(shop.shopName || '')}</h2>${addr ? `<div>${addr}</div>` : ''}
      <div class="rn-band"><div><b>${c.sale ? 'CREDIT NOTE' : 'DEBIT NOTE'}${c.noteNo ? ' ' + esc(c.noteNo) : ''}</b>
        <div>${c.sale ? 'To (customer)' : 'To (supplier)'}: ${esc(trim(c.party) || '-')}</div>
        ${c.billRef ? `<div>Against bill ${esc(c.billRef)}</div>` : ''}
        ${c.againstRef ? `<div>Against his bill ${esc(c.againstRef)}${c.againstDate ? ' dt ' + esc(day(c.againstDate)) : ''}</div>` : ''}</div>
        <div class="r"><div>Date: ${esc(day(c.when))}</div>${trim(c.reason) ? `<div>Reason: ${esc(c.reason)}</div>` : ''}</div></div>
      <table><thead><tr><th>#</th><th>Particulars</th><th>Batch</th><th>Expiry</th><th>Qty</th><th class="r">Rate</th><th class="r">GST</th><th class="r">Amount</th></tr></thead>
      <tbody>${lines}</tbody></table>
      <div class="r">Taxable ${num(t.taxable).toFixed(2)}<br>GST ${num(t.tax).toFixed(2)}<br>
        <b>${c.sale ? 'Credited' : 'Debited'} ${num(t.total).toFixed(2)}</b><br>${esc(Money.words(t.total))}</div>
      <p class="fine">${c.sale ? 'Goods received back as above. The amount shown has been credited to your account.'
        : 'Goods returned as above. Please credit our account with the amount shown.'}</p>
      <div class="rn-sign"><span>Receiver's signature</span><span>For ${esc(shop.shopName || '')}</span></div></div>`;
  }
  const PAPER_CSS = `.rn-paper{font:12px "Segoe UI",sans-serif;margin:26px;color:#000}.rn-paper h2{margin:0 0 4px}
    .rn-band{display:flex;justify-content:space-between;border:1px solid #000;padding:8px;margin:10px 0}
    .rn-paper table{width:100%;border-collapse:collapse;margin:8px 0}.rn-paper th,.rn-paper td{border:1px solid #000;padding:3px 5px;text-align:left}
    .rn-paper .r{text-align:right}.rn-paper .fine{font-size:11px}.rn-sign{display:flex;justify-content:space-between;margin-top:40px}`;

  function paper(rows, totals, ctx) {
    const c = ctx || { sale: state.which !== 'purchase', party: state.party, billRef: billNoOf(state.bill),
      againstRef: state.against ? text(state.against.billNo) : '', againstDate: state.against ? (state.against.billDate || state.against.date) : '',
      reason: state.reason, noteNo: '', when: new Date().toISOString() };
    const html = paperHtml(rows || state.rows, totals || money(), c);
    const title = (c.sale ? 'Credit note' : 'Debit note') + (c.noteNo ? ' ' + c.noteNo : '');
    return Promise.resolve(Printer.sheet(html, { styles: PAPER_CSS, title, size: 'A4', margin: '0mm' }));
  }

  // ---- The notes read back ----

  const notes = { credit: null, debit: null };
  const noteKind = () => (state.which === 'purchase' ? 'debit' : 'credit');
  function noteOf(n) {
    const taxable = num(n.subtotal), gst = num(n.gst);
    const amt = [n.totalDebit, n.totalRefund, n.total].find(given);
    return {
      no: text(n.debitNoteId || n.creditNoteId || n.noteId), party: text(n.vendorName || n.customerName),
      when: n.date || n.createdAt, taxable, gst, amount: amt !== undefined ? Number(amt) : taxable + gst,
      reason: text(n.reason), items: list(n.items).filter(isObj),
      billRef: text(n.originalInvoiceId), againstRef: text(n.originalPurchaseId), raw: n,
    };
  }
  async function loadNotes(force) {
    const kind = noteKind();
    if (notes[kind] && !force) return notes[kind];
    let rows = [];
    try {
      const path = kind === 'debit' ? '/debit-notes' : '/credit-notes';
      rows = await API.allPages(path, kind === 'debit' ? 'debitNotes' : 'creditNotes', 500, Infinity);
    } catch { rows = []; }
    notes[kind] = rows.filter((n) => isObj(n) && Object.keys(n).length).map(noteOf);
    return notes[kind];
  }

  function printNote(n) {
    const sale = noteKind() === 'credit';
    const rows = n.items.map((it) => ({ name: it.productName, batchNo: it.batchNo, expiry: it.expiry, unit: it.unit, qty: it.qty,
      rate: sale && given(it.paidPrice) ? num(it.paidPrice) : num(it.price), gstType: it.gstType || 'na', gstRate: it.gstRate }));
    return paper(rows, { taxable: n.taxable, tax: n.gst, total: n.amount }, {
      sale, party: n.party, billRef: sale ? n.billRef : '', againstRef: sale ? '' : n.againstRef,
      reason: n.reason, noteNo: n.no, when: n.when });
  }

  // ---- The screen ----

  const state = {
    which: 'sale', medicines: [], bills: null, bill: null, rows: [], reason: '', party: '', against: null,
    basis: 'cost', customInc: false, way: '', account: '', saving: false, onDone: null, tab: 'make', pane: null,
  };
  const isSale = () => state.which !== 'purchase';
  const purchaseInc = () => !isSale() && incOf(state.basis, state.customInc);
  const billNoOf = (b) => (b ? text(b.invoiceId || b.invoiceNumber) : '');
  const dialogOpen = () => !!document.querySelector('.modal-back, .wallmodal');
  const onScreen = () => !!state.pane && state.pane.isConnected && !state.pane.hidden && !state.pane.closest('[hidden]');

  function money() {
    let taxable = 0, tax = 0;
    for (const r of state.rows) {
      if (!(num(r.qty) > 0)) continue;
      const gross = num(r.qty) * num(r.rate);
      const type = !trim(r.gstRate) || r.gstType === 'na' ? 'na'
        : isSale() ? (r.gstType === 'include' ? 'include' : 'exclude') : (purchaseInc() ? 'include' : 'exclude');
      const s = splitOf(gross, type, r.gstRate);
      taxable += s.taxable; tax += s.tax;
    }
    return { taxable, tax, total: taxable + tax };
  }

  // What the bill still owes, and the refund way in force.
  function owes(b) {
    if (!b) return 0;
    const way = String(b.paymentMethod || '').toLowerCase();
    let due = 0;
    if (way === 'credit') due = num(b.grandTotal);
    else if (way === 'split') due = list(b.splitPayments).filter((l) => isObj(l) && String(l.method).toLowerCase() === 'credit').reduce((s, l) => s + num(l.amount), 0);
    return r2(Math.max(0, due - num(b.creditPaid)));
  }
  const MONEY_WAYS = ['cash', 'upi', 'bank'];
  const wayNow = () => state.way || (owes(state.bill) > NOTHING ? 'credit' : 'cash');

  function medByName(name) {
    const k = key(name);
    return k ? state.medicines.find((m) => key(m && m.name) === k) || null : null;
  }

  function fromBill(bill) {
    state.bill = bill;
    state.way = ''; state.account = '';
    state.party = text(bill && bill.customerName) || 'Cash';
    const f = billFactorOf(bill);
    // What is left to return on a line: what it sold less what earlier notes took back.
    const left = (l) => Money.roundAt(num(l.qty) - num(l.returnedQty), 3);
    state.rows = list(bill && bill.items).filter((l) => isObj(l) && left(l) > 0.001 && !isBack(l)).map((l) => {
      // The line's own medicine when the shelf holds it; its name only for a line without one.
      const byId = trim(l.productId) ? state.medicines.find((m) => idOf(m) === trim(l.productId)) : null;
      const med = byId || (trim(l.productId) ? null : medByName(l.productName));
      const lo = looseOf(l, med);
      return {
        name: text(l.productName), productId: text(l.productId || (med && idOf(med)) || ''), med,
        batchNo: text(l.batchNumber || ''), expiry: text(l.expiryDate || ''), unit: lo.unit, loose: lo.loose, per: lo.per,
        rate: paidUnitOf(bill, l, f), paid: paidUnitOf(bill, l, f), price: num(l.price), sold: left(l), qty: 0,
        gstRate: l.gstRate !== undefined && l.gstRate !== '' ? l.gstRate : (med && med.gstRate !== undefined ? med.gstRate : ''),
        gstType: text(l.gstType || (med && med.gstType) || 'na'),
      };
    });
    redraw();
  }

  function applyBasis() {
    if (isSale()) return;
    const inc = purchaseInc();
    for (const r of state.rows) {
      if (!r.typed && state.basis !== 'custom') r.rate = rateOn(r, state.basis);
      r.gstType = inc ? 'include' : 'exclude';
    }
  }
  function setBasis(basis, customInc) {
    state.basis = BASES.some((b) => b.id === basis) ? basis : 'cost';
    if (customInc !== undefined) state.customInc = !!customInc;
    applyBasis();
    redraw();
  }

  const firstBatch = (p) => {
    const bs = list(extraOf(p).batches).filter(isObj);
    return bs.find((b) => batchCount(b) > 0) || bs[0] || null;
  };
  function addMedicine(p) {
    const b = firstBatch(p);
    const cost = b ? num(b.cost || b.purchaseRate || p.purchasePrice) : num(p.purchasePrice);
    const costEx = beforeGst(cost, p.gstRate);
    state.rows.push({
      name: text(p.name), productId: idOf(p), med: p, batchNo: b ? text(b.batchNo) : '', expiry: b ? text(b.expiryDate || b.expiry || '') : '',
      unit: text(p.unit), loose: false, per: 0, sold: b ? batchCount(b) : 0, qty: 0,
      gstRate: p.gstRate !== undefined ? p.gstRate : '', gstType: 'exclude',
      mrp: num(b && b.mrp) || num(p.mrp), rate: costEx, costEx, typed: false,
    });
    applyBasis();
    redraw();
  }

  // What one unit on the distributor's bill cost before GST, after his scheme
  // and discount; a line filed without its rate, from its total.
  function purchaseRateOf(it, pur, med) {
    const rate = r2(num(it.unitPrice) * (1 - num(it.schemePercent) / 100) * (1 - num(it.discountPercent) / 100));
    const charged = num(Money.purchasePaid(it, pur));
    if (rate || !(charged > 0)) return rate;
    const gst = Money.rate(it.gstRate !== undefined ? it.gstRate : med && med.gstRate);
    return r2(Math.abs(num(it.total)) / charged / (1 + gst / 100));
  }

  function fromPurchase(pur) {
    state.rows = list(pur && pur.items).filter(isObj).map((it) => {
      const med = medByName(it.productName || it.name);
      const bs = list(extraOf(med).batches).filter(isObj);
      const b = bs.find((x) => sameBatch(x, it.batchNo)) || firstBatch(med);
      const rate = purchaseRateOf(it, pur, med);
      return {
        name: text(it.productName || it.name), productId: med ? idOf(med) : '', med, unit: text(it.unit || (med && med.unit) || ''),
        loose: false, per: 0, batchNo: b ? text(b.batchNo) : '', expiry: b ? text(b.expiryDate || b.expiry || '') : '',
        sold: b ? batchCount(b) : 0, qty: 0, gstRate: it.gstRate !== undefined ? it.gstRate : (med ? med.gstRate : ''), gstType: 'exclude',
        mrp: num(it.mrp) || num(b && b.mrp) || num(med && med.mrp), rate, costEx: rate, typed: false,
      };
    });
    applyBasis();
    redraw();
  }

  // What a line of his bill brought in: paid and free (one page files them together).
  function broughtIn(it, pur) {
    const qty = num(it.qty), free = Math.max(0, num(it.free));
    return text(pur && pur.clientRef).startsWith('ph-pur-') && qty >= free ? qty : qty + free;
  }
  const batchKey = (v) => text(v).replace(/[\s\u00ad\u200b-\u200f\u2060\ufeff]/g, '').toLowerCase();
  const qtyWords = (v) => String(Money.roundAt(Math.max(0, v), 3));

  // The sentence refusing rows that send back more than his bill brought in less
  // its earlier notes, line by line, as the service matches them; '' when none does.
  function overBought(rows, pur, earlier) {
    const lines = list(pur && pur.items);
    const no = text(pur && (pur.billNo || pur.purchaseNo));
    const brought = lines.map((l) => (isObj(l) && !l.returned ? broughtIn(l, pur) : 0));
    const left = brought.slice();
    const lineOf = (r) => {
      const pid = text(r.productId), name = key(r.productName !== undefined ? r.productName : r.name), batch = batchKey(r.batchNo);
      const same = (l) => isObj(l) && !l.returned && num(l.qty) > 0 && ((pid && text(l.productId) === pid) || (name && key(l.productName) === name));
      const named = Number.isInteger(r.purchaseLine) && same(lines[r.purchaseLine]) ? r.purchaseLine : -1;
      if (named >= 0) return named;
      for (let pass = 0; pass < 4; pass++) {
        const i = lines.findIndex((l, k) => same(l) && (pass > 1 || batchKey(l.batchNo) === batch) && (pass % 2 || left[k] > 0.001));
        if (i >= 0) return i;
      }
      return -1;
    };
    for (const n of list(earlier)) for (const it of list(n.items).filter(isObj)) { const i = lineOf(it); if (i >= 0) left[i] -= num(it.qty); }
    for (const r of list(rows)) {
      const i = lineOf(r);
      if (i < 0) return `${text(r.name)} is not on purchase ${no} — only what it brought in goes back against it.`;
      const rest = Math.max(0, left[i]);
      if (num(r.qty) > rest + 0.001) {
        const sent = brought[i] - rest > 0.001 ? ' and earlier notes sent back ' + qtyWords(brought[i] - rest) : '';
        return `${text(r.name)}: only ${qtyWords(rest)} of it is left to send back on purchase ${no} — it brought in ${qtyWords(brought[i])}${sent}. Send back ${qtyWords(rest)} or less.`;
      }
      left[i] -= num(r.qty);
    }
    return '';
  }

  // The shop's bills offered for a sale return, through the shared cache.
  function takeBills(all) {
    state.bills = list(all).filter((b) => isObj(b) && b.returnStatus !== 'full' && !Money.isOpening(b))
      .sort((a, b) => String(b.date || '').localeCompare(String(a.date || ''))).slice(0, 200);
  }
  function loadBills() {
    state.bills = null;
    return Reports.load().then(takeBills, () => { if (!state.bills) state.bills = []; });
  }

  // A dialog's list as the counter's ruled sheet, one cell a column; a row is
  // picked by a click, Enter or Space, and the arrows walk the rows.
  function pickRows(heads, rows) {
    return `<div class="tablewrap rt-list"><table class="grid"><thead><tr>${heads.map(([h, n]) => `<th${n ? ' class="num"' : ''}>${esc(h)}</th>`).join('')}</tr></thead>`
      + `<tbody>${rows.map((cells, i) => `<tr class="pick rt-pick" data-i="${i}" tabindex="0">`
        + cells.map((c, k) => `<td${heads[k][1] ? ' class="num"' : ''}>${k ? esc(c) : `<b>${esc(c)}</b>`}</td>`).join('') + '</tr>').join('')}</tbody></table></div>`;
  }
  function wirePicks(back, take) {
    const list = back.querySelector('.rt-list');
    if (!list || list.dataset.wired) return;
    list.dataset.wired = '1';
    list.addEventListener('click', (e) => { const tr = e.target.closest('[data-i]'); if (tr) take(Number(tr.dataset.i)); });
    list.addEventListener('keydown', (e) => {
      const tr = e.target.closest('[data-i]');
      if (!tr) return;
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); take(Number(tr.dataset.i)); return; }
      const to = e.key === 'ArrowDown' ? tr.nextElementSibling : e.key === 'ArrowUp' ? tr.previousElementSibling : null;
      if (to) { e.preventDefault(); to.focus(); }
    });
  }

  function chooseBill() {
    if (state.bills === null) { toast('Still reading the bills…'); return; }
    if (!state.bills.length) { toast('No bills to return against', true); return; }
    const shown = state.bills.slice(0, 60);
    const rows = shown.map((b) => [billNoOf(b) || '—', b.customerName || 'Cash', Dates.paperDate(b.date || b.createdAt), Money.money(b.grandTotal)]);
    Billing.modal('<h3>Which bill?</h3><div class="sub">Only what is on the bill can be returned against it.</div>'
      + pickRows([['Bill'], ['Customer'], ['Date'], ['Total', true]], rows), (back, close) => {
      wirePicks(back, (i) => { close(); fromBill(shown[i]); });
      const first = back.querySelector('[data-i]');
      if (first) first.focus();
    });
  }

  function chooseMedicine() {
    const stocked = state.medicines.filter((m) => isObj(m) && num(Bill.stockOf(m)) > 0).slice(0, 400);
    Billing.modal(`<h3>Which medicine?</h3><div class="sub">Only what is in stock can go back — a return of something the shelf does not hold would drive the count negative.</div>`
      + '<div class="topbar"><input data-find placeholder="Type to narrow it down"></div><div data-list></div>', (back, close) => {
      const box = back.querySelector('[data-find]');
      let shown = [];
      const fill = () => {
        shown = trim(box.value) ? Search.rank(stocked, box.value, 40) : stocked.slice(0, 40);
        back.querySelector('[data-list]').innerHTML = pickRows([['Medicine'], ['Salt'], ['In stock'], ['Purchase rate', true]],
          shown.map((m) => [m.name, extraOf(m).salt || '', Bill.stockWords(m), Money.money(m.purchasePrice)]));
        wirePicks(back, (i) => { close(); addMedicine(shown[i]); });
      };
      box.addEventListener('input', fill);
      fill();
      box.focus();
    });
  }

  async function chooseAgainst() {
    const name = trim(state.party);
    const all = await Suppliers.purchases();
    const his = list(all).filter((p) => key(Suppliers.nameOf(p)) === key(name))
      .sort((a, b) => Suppliers.whenOf(b) - Suppliers.whenOf(a)).slice(0, 60);
    if (!his.length) { toast('No purchase bills on record from ' + name, true); return; }
    const rows = his.map((p) => {
      const n = list(p.items).length;
      return [p.billNo || '—', `${n} ${n === 1 ? 'item' : 'items'}`, Dates.paperDate(p.billDate || p.date), Money.money(p.grandTotal)];
    });
    Billing.modal(`<h3>Which of ${esc(name)}'s bills?</h3><div class="sub">The note will say which invoice it is against, and the lines can be filled in from it at the rates he charged.</div>`
      + pickRows([['His bill'], ['Items'], ['Date'], ['Total', true]], rows), (back, close) => {
      wirePicks(back, async (i) => {
        close();
        const pur = his[i];
        state.against = pur;
        redraw();
        if (!state.rows.length && await Billing.confirmBox('Fill in from this bill?',
          'The medicines on it go on the return with nothing to send back yet — you set the quantity on each. Nothing is saved until you press Save.')) fromPurchase(pur);
      });
      const first = back.querySelector('[data-i]');
      if (first) first.focus();
    });
  }

  async function save() {
    if (state.saving) return;
    const counted = state.rows.filter((r) => num(r.qty) > 0);
    if (!counted.length) return;
    const sale = isSale();
    if (!sale && !trim(state.party)) { toast('Choose the supplier the goods are going back to', true); return; }
    const inc = purchaseInc();
    if (!sale) {
      const unrated = counted.filter((r) => !(num(r.rate) > 0));
      if (unrated.length) {
        toast('Enter the rate ' + (inc ? 'including GST' : 'before GST') + ' for ' + unrated.map((r) => r.name).join(', ') + ' — off the distributor\'s bill', true);
        return;
      }
    }
    // A sale row the bill cannot take is never sent: its cell already says why.
    const stop = state.rows.map((r, i) => ({ i, f: num(r.qty) > 0 ? faultsOf(r) : {} })).find((x) => x.f.stops);
    if (stop) {
      const [box, words] = stop.f.qty ? ['qty', stop.f.qty] : ['rate', stop.f.rate];
      toast(state.rows[stop.i].name + ': ' + words, true);
      const cell = state.pane && state.pane.querySelector(`[data-${box}="${stop.i}"]`);
      if (cell) cell.focus();
      return;
    }
    // Against his bill, no more goes back than it brought in: the service refuses more.
    if (!sale && state.against) {
      const earlier = (await loadNotes(true)).filter((n) => text(n.raw.purchaseOrderId) === idOf(state.against)).map((n) => n.raw);
      const refused = overBought(counted, state.against, earlier);
      if (refused) { toast(refused, true); return; }
    }
    const over = !sale && state.against ? [] : counted.filter((r) => num(r.qty) - num(r.sold) > 0.001);
    if (over.length && !(await Billing.confirmBox('More than there is', esc(over.map((r) => r.name).join(', '))
      + ' — that is more than the batch holds. Save anyway?'))) return;
    state.saving = true;
    const totals = money();
    redraw();
    const paper0 = { rows: counted.map((r) => Object.assign({}, r)), totals,
      ctx: { sale, party: state.party, billRef: billNoOf(state.bill), againstRef: state.against ? text(state.against.billNo) : '',
        againstDate: state.against ? (state.against.billDate || state.against.date) : '', reason: state.reason, noteNo: '', when: new Date().toISOString() } };
    const paperName = sale ? 'creditNote' : 'debitNote';
    const series = (state.pane && DocSeries.valueIn(state.pane, paperName)) || DocSeries.lastChosen(paperName);
    try {
      const way = wayNow();
      const r = await file({ sale, list: counted, party: state.party, bill: state.bill, againstId: state.against ? idOf(state.against) : '',
        reason: state.reason, inc, series, refundMethod: way, account: way === 'credit' ? '' : (state.account || (PayInto.asks() ? PayInto.shown(way) : '')) });
      const n = r.note ? noteOf(r.note) : null;
      let words = (sale ? 'Credit note' : 'Debit note') + (n && n.no ? ' ' + n.no : '') + ' saved';
      if (sale && n) words += ' — ' + filedWords(n, state.bill, totals.total);
      if (r.adjusted > NOTHING) words += ' · ' + Money.money(r.adjusted) + ' taken off ' + trim(state.party) + '\'s bills';
      if (r.held > NOTHING) words += ' · ' + Money.money(r.held) + ' held for ' + trim(state.party) + ' as an advance';
      if (r.unmoved) toast(words + '. ' + r.unmoved, true); else toast(words);
      notes[sale ? 'credit' : 'debit'] = null;
      // The paper shows the note as the server filed it.
      if (n) paper(n.items.map((it) => ({ name: it.productName, batchNo: it.batchNo, expiry: it.expiry, unit: it.unit, qty: it.qty,
        rate: sale && given(it.paidPrice) ? num(it.paidPrice) : num(it.price), gstType: it.gstType || 'na', gstRate: it.gstRate })),
      { taxable: n.taxable, tax: n.gst, total: n.amount }, Object.assign({}, paper0.ctx, { noteNo: n.no, when: n.when }));
      else paper(paper0.rows, paper0.totals, paper0.ctx);
      if (typeof state.onDone === 'function') { try { state.onDone(); } catch (e) { console.error(e); } }
      state.bill = null; state.rows = []; state.reason = ''; state.way = ''; state.account = '';
      if (sale) loadBills().then(() => { if (onScreen()) redraw(); });
    } catch (e) {
      toast((e && e.message) || ('Could not save the ' + (sale ? 'credit note' : 'debit note')), true);
    } finally {
      state.saving = false;
      redraw();
    }
  }

  // ---- Drawing ----

  // What a row's cells refuse. A sale row takes no more than the bill has left
  // to return and no more than it charged for one: the service would refuse
  // the count, and file the bill's own rate whatever is typed, so either
  // stops the save. A purchase row above the batch's count only warns.
  function faultsOf(r) {
    const f = { qty: '', rate: '', stops: false };
    if (!(num(r.qty) - num(r.sold) > 0.001)) {
      // within what is left
    } else if (isSale()) {
      f.qty = `Only ${Money.qty(r.sold)}${r.unit ? ' ' + r.unit : ''} left to return on this bill`;
    } else {
      f.qty = 'More than the batch holds: ' + (r.med ? Bill.stockWords(r.med, r.sold) : Money.qty(r.sold));
    }
    if (isSale() && num(r.rate) - num(r.paid) > NOTHING) f.rate = `The bill charged ${Money.money(r.paid)} for one — no more comes back`;
    f.stops = isSale() && !!(f.qty || f.rate);
    return f;
  }
  const blocked = () => state.rows.some((r) => num(r.qty) > 0 && faultsOf(r).stops);

  // What the note filed, read from the note the service answered: the money and where it went.
  function filedWords(n, bill, shown) {
    const amount = Money.money(n.amount);
    const way = trim(n.raw && n.raw.refundMethod).toLowerCase();
    let w = way === 'credit' ? `${amount} taken off bill ${billNoOf(bill) || n.billRef}`
      : way === 'upi' ? `${amount} to pay back by UPI` : way === 'bank' ? `${amount} to pay back from the bank` : `${amount} to hand back in cash`;
    if (Math.abs(num(n.amount) - num(shown)) > NOTHING) w += `, at the bill's own rates (the screen showed ${Money.money(shown)})`;
    return w;
  }

  // A box of a row, red with its words laid under it when the row refuses it.
  function cellHtml(kind, i, value, words, after = '') {
    const bad = words ? ' class="rt-bad" aria-invalid="true"' : '';
    const say = words ? `<span class="rt-say" role="alert">${esc(words)}</span>` : '';
    return `<td class="num" data-cell="${kind}-${i}"><input data-${kind}="${i}" inputmode="decimal"${kind === 'qty' ? ' placeholder="0"' : ''}${bad} value="${esc(value)}">${after}${say}</td>`;
  }

  function rowHtml(r, i) {
    const sale = isSale();
    const f = faultsOf(r);
    const soldWords = sale ? Money.qty(r.sold) + (r.unit ? ' ' + r.unit : '') : (r.med ? Bill.stockWords(r.med, r.sold) : Money.qty(r.sold));
    const under = sale && !f.rate && num(r.price) - num(r.rate) > NOTHING ? `<small class="rt-hint">after discount · bill ${esc(Money.money(r.price))}</small>` : '';
    return `<tr data-row="${i}"${f.qty ? ' class="rt-over"' : ''}><td>${esc(r.name)}</td><td>${esc(r.batchNo || '-')}</td><td>${esc(Dates.expiryShow(r.expiry) || '-')}</td>`
      + `<td class="num">${esc(soldWords)}</td>${cellHtml('qty', i, num(r.qty) ? r.qty : '', f.qty)}${cellHtml('rate', i, num(r.rate), f.rate, under)}`
      + `<td class="num" data-amt="${i}">${esc(Money.money(num(r.qty) * num(r.rate)))}</td><td><button type="button" class="ghost" data-del="${i}" title="Remove">×</button></td></tr>`;
  }

  // The figures, each a cell of its own.
  function figuresHtml() {
    const m = money();
    const head = !isSale() ? 'To claim' : wayNow() === 'credit' ? 'Off their bill' : 'To refund';
    const kpi = (k, label, v, cls = '') => `<div class="kpi${cls}" data-fig="${k}"><span>${esc(label)}</span><b data-m="${k}">${esc(Money.money(v))}</b></div>`;
    return kpi('taxable', 'Taxable', m.taxable) + kpi('tax', 'GST', m.tax) + kpi('total', head, m.total, ' good');
  }

  function refundHtml() {
    const due = owes(state.bill);
    const way = wayNow();
    const chip = (id, words) => `<button type="button" class="${way === id ? 'bk-on' : ''}" data-way="${id}">${esc(words)}</button>`;
    let h = '<div class="topbar rt-refund"><b>Refund</b>';
    if (due > NOTHING) h += chip('credit', 'Off their bill — it owes ' + Money.money(due));
    h += chip('cash', 'Cash') + chip('upi', 'UPI') + chip('bank', 'Bank');
    if (MONEY_WAYS.includes(way) && PayInto.asks()) h += `<label>from <select data-acct>${PayInto.options(way, state.account)}</select></label>`;
    const total = money().total;
    if (way === 'credit' && total - due > NOTHING) {
      h += `<span class="bad rt-warn">${esc(Money.money(due))} comes off the bill; the other ${esc(Money.money(total - due))} is more than it owes — hand that back in cash instead, or it stays as their credit: the counter shows it as an advance with you, for their next bill.</span>`;
    }
    return h + '</div>';
  }

  // The tabs and the screen's own buttons, in the counter's toolbar.
  function barHtml(extra) {
    const name = isSale() ? 'Credit notes' : 'Debit notes';
    const read = notes[noteKind()];
    const tab = (id, words) => `<button type="button" class="${state.tab === id ? 'bk-on' : ''}" data-tab="${id}">${esc(words)}</button>`;
    return `<div class="topbar rt-tabs">${tab('make', 'Send goods back')}${tab('notes', name + (read ? ' · ' + read.length : ''))}${extra}</div>`;
  }

  function makeHtml() {
    const sale = isSale();
    const counted = state.rows.some((r) => num(r.qty) > 0);
    const paperName = sale ? 'creditNote' : 'debitNote';
    let h = barHtml((sale ? `<button type="button" data-act="bill">${state.bill ? 'Change bill' : 'Choose the bill'}</button>`
      : '<button type="button" data-act="add">+ Add a medicine</button>')
      + `<span class="ls-count rt-party">${esc(state.party || (sale ? 'No bill chosen' : 'No supplier chosen'))}</span>`
      + DocSeries.picker(paperName)
      + `<button type="button" class="primary" data-act="save"${state.saving || !counted || blocked() ? ' disabled' : ''}>${state.saving ? 'Saving…' : 'Save ' + (sale ? 'credit note' : 'debit note')}</button>`);
    if (sale && state.bill) {
      const b = state.bill;
      const due = owes(b);
      const kpi = (k, label, v) => `<div class="kpi" data-bill="${k}"><span>${esc(label)}</span><b>${esc(v)}</b></div>`;
      h += '<div class="bk-kpis rt-band">' + kpi('no', 'Bill', billNoOf(b) || '—') + kpi('customer', 'Customer', b.customerName || 'Cash')
        + kpi('date', 'Date', Dates.paperDate(b.date || b.createdAt)) + kpi('total', 'Bill total', Money.money(b.grandTotal))
        + (due > NOTHING ? kpi('owes', 'It still owes', Money.money(due)) : '') + '</div>';
    }
    if (!sale) {
      h += `<div class="topbar rt-band"><label class="rt-sup">Supplier <input data-sup placeholder="Type to find, ↓ for the list" value="${esc(state.party)}"></label>`;
      if (trim(state.party)) {
        h += `<button type="button" data-act="against">${state.against ? 'Against ' + esc(state.against.billNo || 'his bill') : 'Against which bill?'}</button>`;
        if (state.against) h += `<button type="button" data-act="clear">Clear</button><span class="ls-hint">${esc(Dates.paperDate(state.against.billDate || state.against.date))} · ${esc(Money.money(state.against.grandTotal))}</span>`;
      }
      h += '<b>Rate on the note</b>' + BASES.map((b) => `<button type="button" class="${state.basis === b.id ? 'bk-on' : ''}" data-basis="${b.id}">${esc(b.label)}</button>`).join('');
      if (state.basis === 'custom') h += `<label><input type="checkbox" data-inc${state.customInc ? ' checked' : ''}> My rates include GST</label>`;
      h += '</div>';
    }
    const rateHead = sale ? 'Rate' : (purchaseInc() ? 'Rate incl. GST' : 'Rate before GST');
    h += `<div class="tablewrap"><table class="grid rt-table"><thead><tr><th>Medicine</th><th>Batch</th><th>Expiry</th><th class="num">${sale ? 'Sold' : 'In stock'}</th>`
      + `<th class="num">Return</th><th class="num">${rateHead}</th><th class="num">Amount</th><th></th></tr></thead><tbody>`
      + state.rows.map(rowHtml).join('') + '</tbody></table>'
      + (state.rows.length ? '' : `<p class="ls-empty">${sale ? 'Choose the bill the goods came off. Only what is on it can be returned.' : 'Add the medicines going back to the distributor.'}</p>`)
      + '</div>';
    if (sale && state.bill) h += refundHtml();
    h += `<div class="topbar rt-sums"><input data-reason placeholder="Reason: expired · damaged · wrong item" aria-label="Reason" value="${esc(state.reason)}">`
      + `<div class="bk-kpis rt-figures">${figuresHtml()}</div></div>`;
    return h;
  }

  function notesHtml() {
    const sale = noteKind() === 'credit';
    const name = sale ? 'Credit note' : 'Debit note';
    const rows = notes[noteKind()];
    const sum = (k) => (rows || []).reduce((s, n) => s + n[k], 0);
    const bar = barHtml(rows && rows.length ? `<span class="ls-count">${rows.length} ${rows.length === 1 ? name.toLowerCase() : name.toLowerCase() + 's'} · ${esc(Money.money(sum('amount')))}</span>${Export.buttons()}` : '');
    if (rows === null) return bar + '<p class="ls-empty">Reading the notes…</p>';
    if (!rows.length) return bar + `<p class="ls-empty">No ${name.toLowerCase()}s yet. ${sale ? 'A sale return raises one.' : 'Send goods back to a distributor and one is raised.'}</p>`;
    let h = bar + `<div class="tablewrap"><table class="grid rt-table"><thead><tr><th>Note no.</th><th>Date</th><th>${sale ? 'Customer' : 'Supplier'}</th><th class="num">Items</th><th>Reason</th><th class="num">Taxable</th><th class="num">GST</th><th class="num">Amount</th><th></th></tr></thead><tbody>`;
    h += rows.map((n, i) => `<tr><td>${esc(n.no)}</td><td>${esc(Dates.paperDate(n.when))}</td><td>${esc(n.party)}</td><td class="num">${n.items.length}</td><td>${esc(n.reason)}</td>`
      + `<td class="num">${esc(Money.money(n.taxable))}</td><td class="num">${esc(Money.money(n.gst))}</td><td class="num">${esc(Money.money(n.amount))}</td><td><button type="button" class="ghost" data-print="${i}">Print</button></td></tr>`).join('');
    h += `<tr class="rt-total bk-total"><td colspan="5">Total</td><td class="num">${esc(Money.money(sum('taxable')))}</td><td class="num">${esc(Money.money(sum('gst')))}</td><td class="num">${esc(Money.money(sum('amount')))}</td><td></td></tr></tbody></table></div>`;
    return h;
  }

  function notesDataset() {
    const sale = noteKind() === 'credit';
    const rows = notes[noteKind()] || [];
    return {
      columns: ['Note no.', 'Date', sale ? 'Customer' : 'Supplier', 'Items', 'Reason'].map((label) => ({ label, num: false }))
        .concat(['Taxable', 'GST', 'Amount'].map((label) => ({ label, num: true }))),
      rows: rows.map((n) => [n.no, Dates.paperDate(n.when), n.party, String(n.items.length), n.reason, r2(n.taxable), r2(n.gst), r2(n.amount)]),
      kpis: [],
    };
  }

  function redraw() {
    const pane = state.pane;
    if (!pane) return;
    const sale = isSale();
    const head = `<div class="pg-head"><div class="pg-title">${sale ? 'Sale return' : 'Purchase return'}</div>`
      + `<div class="pg-sub">${sale ? 'Goods back from a customer — a credit note' : 'Goods back to a distributor — a debit note'}</div>`
      + `<div class="pg-note">${esc(Dates.paperDate(new Date()))}</div></div>`;
    pane.innerHTML = head + (state.tab === 'make' ? makeHtml() : notesHtml());
    wire(pane);
  }

  // Typing patches the row, its cells and the figures in place: a redraw would take the caret away.
  function patch() {
    const pane = state.pane;
    state.rows.forEach((r, i) => {
      const amt = pane.querySelector(`[data-amt="${i}"]`);
      if (amt) amt.textContent = Money.money(num(r.qty) * num(r.rate));
      const tr = pane.querySelector(`tr[data-row="${i}"]`);
      if (!tr) return;
      const f = faultsOf(r);
      tr.classList.toggle('rt-over', !!f.qty);
      for (const kind of ['qty', 'rate']) {
        const box = tr.querySelector(`[data-${kind}="${i}"]`);
        const cell = box && box.closest('td');
        if (!cell) continue;
        box.classList.toggle('rt-bad', !!f[kind]);
        if (f[kind]) box.setAttribute('aria-invalid', 'true'); else box.removeAttribute('aria-invalid');
        let say = cell.querySelector('.rt-say');
        if (f[kind] && !say) { say = document.createElement('span'); say.className = 'rt-say'; say.setAttribute('role', 'alert'); cell.append(say); }
        if (say && !f[kind]) say.remove(); else if (say) say.textContent = f[kind];
        const hint = cell.querySelector('.rt-hint');
        if (hint) hint.hidden = !!f[kind];
      }
    });
    const figs = pane.querySelector('.rt-figures');
    if (figs) figs.innerHTML = figuresHtml();
    const btn = pane.querySelector('[data-act="save"]');
    if (btn) btn.disabled = state.saving || !state.rows.some((r) => num(r.qty) > 0) || blocked();
  }

  function wire(pane) {
    const on = (sel, ev, fn) => pane.querySelectorAll(sel).forEach((el) => el.addEventListener(ev, (e) => fn(el, e)));
    on('[data-tab]', 'click', (el) => {
      state.tab = el.dataset.tab;
      redraw();
      if (state.tab === 'notes' && notes[noteKind()] === null) loadNotes().then(() => { if (onScreen()) redraw(); });
    });
    on('[data-act]', 'click', (el, e) => {
      const act = el.dataset.act;
      if (act === 'bill') chooseBill();
      else if (act === 'add') chooseMedicine();
      else if (act === 'save') save();
      else if (act === 'against') chooseAgainst().catch((err) => toast(err.message, true));
      else if (act === 'clear') { e.preventDefault(); state.against = null; redraw(); }
    });
    on('[data-qty]', 'input', (el) => { state.rows[Number(el.dataset.qty)].qty = num(el.value); patch(); });
    on('[data-rate]', 'input', (el) => {
      const r = state.rows[Number(el.dataset.rate)];
      r.rate = num(el.value);
      r.typed = true;
      patch();
    });
    on('[data-del]', 'click', (el) => { state.rows.splice(Number(el.dataset.del), 1); redraw(); });
    on('[data-reason]', 'input', (el) => { state.reason = el.value; });
    on('[data-way]', 'click', (el) => { state.way = el.dataset.way; state.account = ''; redraw(); });
    on('[data-acct]', 'change', (el) => { state.account = el.value; PayInto.remember(wayNow(), el.value); });
    on('[data-basis]', 'click', (el) => setBasis(el.dataset.basis));
    on('[data-inc]', 'change', (el) => setBasis('custom', el.checked));
    on('[data-print]', 'click', (el) => printNote(notes[noteKind()][Number(el.dataset.print)]));
    const sup = pane.querySelector('[data-sup]');
    if (sup) {
      sup.addEventListener('input', () => {
        const had = !!trim(state.party);
        state.party = sup.value;
        if (had !== !!trim(state.party)) { redraw(); const again = state.pane.querySelector('[data-sup]'); again.focus(); again.setSelectionRange(again.value.length, again.value.length); }
      });
      Suppliers.attachPicker(sup, (card, added, refusal) => {
        if (refusal) { toast(refusal, true); return; }
        if (!card) return;
        state.party = text(card.name);
        if (added) toast(state.party + ' added as a supplier');
        redraw();
      });
    }
    DocSeries.wire(pane);
    if (state.tab === 'notes' && notes[noteKind()] && notes[noteKind()].length) {
      Export.wire(pane, { title: isSale() ? 'Credit notes' : 'Debit notes', sub: (Settings.shop().shopName || ''),
        stamp: Dates.today(), dataset: notesDataset });
    }
    const W = near('Walk');
    if (W && W.on && state.tab === 'make') W.on(pane);
  }

  function draw(pane, which, medicines, options) {
    Object.assign(state, {
      which: which === 'purchase' ? 'purchase' : 'sale', medicines: list(medicines), bill: null, rows: [], reason: '', party: '',
      against: null, basis: 'cost', customInc: false, way: '', account: '', saving: false, tab: 'make', pane,
      onDone: options && options.onDone,
    });
    notes.credit = null; notes.debit = null;
    redraw();
    if (isSale()) {
      PayInto.load().then(() => { if (onScreen() && state.tab === 'make') redraw(); });
      loadBills().then(() => { if (onScreen() && state.tab === 'make' && !state.rows.length) redraw(); });
    } else {
      Promise.resolve(Suppliers.load()).then(() => { if (onScreen() && state.tab === 'make') redraw(); }, () => {});
    }
  }

  // Fresh bills behind a kept copy: the bills offered follow them.
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('ph-bills', () => {
      if (!state.pane || !isSale() || state.bills === null) return;
      Reports.load().then(takeBills, () => {});
    });
  }

  // The screen's own key: F9 saves while it is on show and nothing covers it.
  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'F9' || e.defaultPrevented || !onScreen() || dialogOpen()) return;
      e.preventDefault();
      e.stopPropagation();
      save();
    }, true);
  }

  return {
    BASES, MONEY_WAYS, looseOf, billFactorOf, paidUnitOf, lineNetOf, splitOf, packsOf, rateOn, beforeGst, incOf,
    moveStock, file, paper, paperHtml, loadNotes, noteOf, draw, fromBill, addMedicine, fromPurchase, purchaseRateOf, setBasis, money, save,
    get state() { return state; },
  };
})();
