// Any voucher opened from a report: a whole bill as the bill, a journal entry
// into its alteration, anything else as its debit and credit lines; and the
// documents of the registers (bill, purchase, notes) shown as documents,
// walked with PgUp and PgDn, altered and deleted through the ordinary look's
// own deletes.
(() => {
  const { App, Grid, Modal, el } = TP;
  const V = TP.Vouchers || (TP.Vouchers = {});
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const enc = encodeURIComponent;
  const NIL = 0.004;
  const company = () => (App.companyName ? App.companyName() || '' : '');
  const expShow = (v) => (v ? TP.Data.expShow(v) : '');
  const unwrap = (a, key) => (a && (a[key] || a.data)) || a;
  const failed = (e, words) => Modal.alert((e && e.message) || words);
  // Whether the voucher screen has the mode that enters this type.
  const hasMode = (type) => {
    const t = typeof V.open === 'function' && (V.TYPES || []).find((x) => x.name === type);
    return !!(t && V.MODES && V[V.MODES[t.mode]]);
  };
  const shelfMoved = () => { if (TP.Main && typeof TP.Main.shelfMoved === 'function') TP.Main.shelfMoved(); };

  // ---- How each kind of document shows --------------------------------------
  const ITEM_COLS = ['Name of Item', 'Quantity', 'Rate', 'per', 'Disc %', 'Amount'];
  const NOTE_COLS = ['Name of Item', 'Quantity', 'Rate', 'per', '', 'Amount'];
  const batchPart = (no, exp) => (no ? ' · B ' + no : '') + (exp ? ' · Exp ' + expShow(exp) : '');
  const freePart = (n) => (num(n) > 0 ? ' + ' + TP.qty(n) + ' free' : '');
  const disc = (d) => (num(d) > 0 ? String(num(d)) : '');
  const noteCells = (it) => [text(it.productName) + (it.batchNo ? ' · B ' + it.batchNo : ''), TP.qty(it.quantity ?? it.qty), TP.money(it.price),
    text(it.unit), '', TP.money(it.total !== undefined && it.total !== null ? it.total : num(it.quantity ?? it.qty) * num(it.price))];

  const SHOW = {
    Sales: {
      number: (d) => d.invoiceId || d.invoiceNumber, date: (d) => d.date || d.createdAt, party: (d) => d.customerName || 'Cash',
      sub: (d) => [d.customerPhone, d.customerGstin, d.doctorName ? 'Dr ' + text(d.doctorName).replace(/^\s*dr\.?\s*/i, '') : '',
        text(d.paymentMethod).toUpperCase() || 'CASH'],
      cols: ITEM_COLS,
      cells: (it) => [text(it.productName) + batchPart(it.batchNumber, it.expiryDate) + (it.returned ? ' (back)' : ''),
        TP.qty(it.qty) + freePart(it.freeQty), TP.money(it.price), text(it.unit), disc(it.discountPercent), TP.money(it.total)],
      taxes: (d) => [['CGST', d.cgst], ['SGST', d.sgst], ['IGST', d.igst], ['Discount', -num(d.discount)], ['Round Off', d.roundOff]],
      total: (d) => d.grandTotal, alter: true,
      detail: 'The medicines go back on the shelf, batch by batch.',
    },
    Purchase: {
      number: (d) => d.billNo || d.purchaseNo, date: (d) => d.billDate || d.date, party: (d) => d.vendorName,
      sub: (d) => {
        const due = num(d.grandTotal) - num(d.paidAmount);
        return [d.purchaseNo, text(d.paymentMethod).toUpperCase(), due > NIL ? 'due ' + TP.money(due) : 'paid'];
      },
      cols: ITEM_COLS,
      cells: (it, d) => [text(it.productName) + batchPart(it.batchNo, it.expiryDate), TP.qty(Money.purchasePaid(it, d)) + freePart(it.free),
        TP.money(it.unitPrice), text(it.unit), disc(it.discountPercent), TP.money(it.total)],
      taxes: (d) => [['GST (input)', d.gst], ['Discount', -num(d.discount)], ['Round Off', d.roundOff]],
      total: (d) => d.grandTotal, alter: true,
      detail: 'Its lines come off the shelf, and what the distributor is owed goes down by the unpaid part.',
    },
    'Credit Note': {
      number: (d) => d.creditNoteId, date: (d) => d.date || d.createdAt, party: (d) => d.customerName || 'Cash',
      sub: (d) => [d.invoiceNumber || d.originalInvoiceId, d.refundMethod ? 'refund: ' + text(d.refundMethod).toUpperCase() : '', d.reason],
      cols: NOTE_COLS, cells: noteCells, taxes: (d) => [['GST', d.gst]], total: (d) => d.totalRefund,
    },
    'Debit Note': {
      number: (d) => d.debitNoteId, date: (d) => d.date || d.createdAt, party: (d) => d.vendorName,
      sub: (d) => [d.originalPurchaseId, d.reason],
      cols: NOTE_COLS, cells: noteCells, taxes: (d) => [['GST', d.gst]], total: (d) => d.totalDebit,
    },
  };

  // ---- Deleting by the document's type ----------------------------------------
  const PATHS = {
    Payment: '/payments/', Expense: '/expenses/', JournalEntry: '/accounting/journal/',
    AccountTransfer: '/accounts/transfers/', CapitalEntry: '/accounting/capital/',
  };

  async function deleteDoc(type, id, held) {
    if (type === 'Invoice') {
      const bill = held || unwrap(await API.request('/invoices/' + enc(id)), 'invoice');
      await Sale.deleteBill(bill);
      try { Reports.forget(); } catch { /* read again when next asked */ }
      shelfMoved();
    } else if (type === 'Purchase') {
      const purchase = held || unwrap(await API.request('/purchases/' + enc(id)), 'purchase');
      await Reports.deletePurchase(purchase);
      await Suppliers.purchases(true);
      shelfMoved();
    } else if (type === 'Payment' || type === 'Expense') {
      // A voucher is deleted from the copy it was read at.
      const key = type === 'Payment' ? 'payment' : 'expense';
      const now = held || unwrap(await API.request(PATHS[type] + enc(id)), key);
      const at = now && now.updatedAt ? '?updatedAt=' + enc(now.updatedAt) : '';
      await API.request(PATHS[type] + enc(id) + at, { method: 'DELETE' });
    } else {
      await API.request(PATHS[type] + enc(id), { method: 'DELETE' });
    }
    TP.Data.forgetBooks();
  }

  // ---- One display screen: head, table, notes, buttons -----------------------
  function screenOf(o) {
    const scr = { title: 'Accounting Voucher Display', cls: 'tp-report-screen tp-vdisplay' };
    scr.mount = (host) => {
      const table = el('div', { class: 'tp-rgrid' });
      host.append(el('div', { class: 'tp-rhead-line' },
        el('div', { class: 'tp-rh-left' }, el('div', { class: 'tp-rh-title', text: o.head }), el('div', { class: 'tp-rh-sub', text: o.sub })),
        el('div', { class: 'tp-rh-right' }, el('div', { class: 'tp-rh-when', text: o.right }))),
      table, ...(o.notes || []).filter(Boolean).map((n) => el('div', { class: 'tp-rnote', text: n })));
      Grid(table).render([{ columns: o.columns.map((h, i) => ({ h, cls: o.num(i) ? 'tp-r tp-n' : '' })), rows: o.rows }]);
      if (o.later) o.later(host, scr);
    };
    scr.focus = () => scr.root.focus();
    scr.buttons = o.buttons;
    scr.key = o.key;
    if (o.print) scr.print = o.print;
    return scr;
  }
  const sheet = (o) => App.push(screenOf(o));

  // ---- The lines of a voucher -------------------------------------------------
  async function linesOf(row, src) {
    if (Array.isArray(row.lines) && row.lines.length) return row.lines;
    try {
      const day = TP.dayOf(row.date);
      const list = await TP.Data.vouchers({ from: day, to: day }, {});
      const same = list.find((v) => v.key && v.key === row.key)
        || list.find((v) => v.source && src && v.source.type === src.type && v.source.id === src.id);
      return (same && same.lines) || [];
    } catch { return []; }
  }

  function linesView(row, src, lines) {
    const mayDelete = !!src && !src.part && !!PATHS[src.type];
    const remove = async () => {
      if (!(await Modal.confirm('Delete this voucher?', { danger: true }))) return;
      try {
        await deleteDoc(src.type, src.id);
      } catch (e) { await failed(e, 'Could not delete it'); return; }
      App.msg('Deleted');
      await App.back(true);
    };
    return sheet({
      head: text(row.vchType || 'Voucher') + '  No. ' + text(row.vchNo || '—'),
      sub: text(row.particulars || row.party), right: TP.dlong(TP.dayOf(row.date)),
      columns: ['Particulars', 'Debit', 'Credit'], num: (i) => i > 0,
      rows: lines.map((l) => ({ cells: [text(l.party || l.name), num(l.debit) > 0 ? TP.money(l.debit) : '', num(l.credit) > 0 ? TP.money(l.credit) : ''] })),
      notes: [row.narration ? 'Narration: ' + row.narration : '',
        mayDelete ? 'Alt+D deletes this voucher.' : 'This line belongs to another document (a bill\'s collection, a payment on a purchase) — alter it there.'],
      buttons: () => [mayDelete ? { key: 'Alt+D', label: 'Delete', side: 'bottom', fn: remove } : null,
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() }],
    });
  }

  async function display(row) {
    const r = row || {};
    const src = r.source || r.doc || null;
    if (src && src.type === 'Invoice' && !src.part) {
      try {
        const bill = unwrap(await API.request('/invoices/' + enc(src.id)), 'invoice');
        if (bill && (bill._id || bill.id)) return openBill(bill);
      } catch { /* its lines instead */ }
    }
    if (src && src.type === 'JournalEntry' && hasMode('Journal')) {
      try {
        const a = await API.request('/accounting/journal?limit=2000');
        const entry = ((a && a.entries) || []).find((e) => text(e._id || e.id) === text(src.id));
        if (entry) {
          return V.open('Journal', { alter: true, entry, no: entry.voucherNo, date: TP.dayOf(entry.date),
            remove: () => deleteDoc('JournalEntry', src.id) });
        }
      } catch { /* its lines instead */ }
    }
    return linesView(r, src, await linesOf(r, src));
  }

  // ---- A document of a register -----------------------------------------------
  const TYPE_OF = { Sales: 'Invoice', Purchase: 'Purchase' };

  function docView(kind, doc, nav) {
    const S = SHOW[kind];
    const number = text(S.number(doc));
    const day = TP.dayOf(S.date(doc));
    const sub = S.sub(doc).map(text).filter(Boolean).join(' · ');
    const items = (Array.isArray(doc.items) ? doc.items : []).filter((it) => it && typeof it === 'object');
    const last = S.cols.length - 1;
    const taxRow = ([label, v]) => ({ cells: [label, ...Array(last - 1).fill(''), TP.money(v)], cls: 'tp-i' });
    const rows = [
      ...items.map((it) => ({ cells: S.cells(it, doc) })),
      ...S.taxes(doc).filter(([, v]) => Math.abs(num(v)) > NIL).map(taxRow),
      { cells: ['Total', ...Array(last - 1).fill(''), TP.money(S.total(doc))], cls: 'tp-total' },
    ];
    const plain = (i) => i !== 0 && S.cols[i] !== 'per';
    const walk = (step) => {
      if (!nav) return;
      const at = nav.idx + step;
      if (at >= nav.list.length) { App.msg('That was the first one in the list', 'err'); return; }
      if (at < 0) { App.msg('That is the latest', 'err'); return; }
      App.replace(docScreen(kind, nav.list[at], { list: nav.list, idx: at }));
    };
    const print = async () => {
      try {
        if (kind === 'Sales' && typeof V.printBill === 'function') { await V.printBill(doc, { ask: false }); return; }
        const table = { columns: S.cols.map((label, i) => ({ label, num: plain(i) })),
          rows: [...items.map((it) => S.cells(it, doc)), ['Total', ...Array(last - 1).fill(''), TP.money(S.total(doc))]] };
        const bytes = await Export.pdf(table, company() + ' — ' + kind + ' ' + number, text(S.party(doc)) + ' · ' + TP.dlong(day));
        await Export.download(bytes, kind.toLowerCase().replace(/ /g, '-') + '-' + (number || 'voucher') + '.pdf', 'application/pdf');
      } catch (e) { await failed(e, 'Could not print'); }
    };
    const remove = async () => {
      if (!(await Modal.confirm('Delete ' + kind + ' ' + number + '?', { danger: true, detail: S.detail }))) return;
      try {
        await deleteDoc(TYPE_OF[kind], doc._id || doc.id, doc);
      } catch (e) { await failed(e, 'Could not delete it'); return; }
      if (nav) nav.list.splice(nav.idx, 1);
      App.msg('Deleted');
      await App.back(true);
    };
    // A bill a credit note stands against is neither altered nor deleted: once
    // its notes are read the two keys go, and a key pressed before waits for them.
    const sale = kind === 'Sales' && typeof Sale !== 'undefined';
    const notes = { known: null, ready: sale ? Sale.notesFor(doc) : Promise.resolve({ bill: doc, notes: [] }) };
    const noted = (got) => sale && Sale.noted(got.bill, got.notes);
    const unless = (fn) => async () => {
      if (noted(await notes.ready)) { App.msg('A credit note stands against this bill — it is neither altered nor deleted.', 'err'); return; }
      await fn();
    };
    const own = () => [{ key: 'Alt+P', label: 'Print', fn: print }].concat(S.alter && !noted(notes.known || { bill: doc, notes: [] })
      ? [{ key: 'Alt+A', label: 'Alter', fn: unless(() => alter(kind, doc)) }, { key: 'Alt+D', label: 'Delete', fn: unless(remove) }] : []);
    const later = !sale ? null : (host, scr) => {
      notes.ready.then((got) => {
        notes.known = got;
        for (const w of Sale.noteWords(got.bill, got.notes)) host.append(el('div', { class: 'tp-rnote', text: w }));
        if (App.top() === scr) App.chrome();
      });
    };
    const moves = nav ? [{ key: 'PgUp', label: 'Previous', fn: () => walk(1) }, { key: 'PgDn', label: 'Next', fn: () => walk(-1) }] : [];
    return {
      head: kind + '  No. ' + (number || '—'), sub: text(S.party(doc)) + (sub ? ' · ' + sub : ''),
      right: TP.dlong(day) + (nav ? '  ·  ' + (nav.idx + 1) + ' of ' + nav.list.length : ''),
      columns: S.cols, num: plain, rows,
      notes: [doc.notes || doc.note || doc.reason ? 'Narration: ' + text(doc.notes || doc.note || doc.reason) : ''],
      print, later,
      buttons: () => [...own(), ...(nav ? [{ gap: true }, ...moves] : []),
        ...own().map((b) => ({ ...b, side: 'bottom' })), ...moves.map((b) => ({ ...b, side: 'bottom' })),
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() }],
      key: (e, k) => {
        if (k === 'PageUp') { walk(1); return true; }
        if (k === 'PageDown') { walk(-1); return true; }
        return false;
      },
    };
  }

  // A document display as a screen record, for a push or a replace.
  const docScreen = (kind, doc, nav) => screenOf(docView(kind, doc, nav));

  const openDoc = (kind, doc, list, idx) => App.push(docScreen(kind, doc, Array.isArray(list) ? { list, idx: Number(idx) || 0 } : null));
  const openBill = (bill, list, idx) => openDoc('Sales', bill, list, idx);

  // ---- Alteration ----------------------------------------------------------------
  const may = (perm) => typeof Perms === 'undefined' || !Perms.has || Perms.has(perm);

  async function alter(kind, doc) {
    try {
      const medicines = await TP.Data.items();
      const number = text(SHOW[kind].number(doc));
      const day = TP.dayOf(SHOW[kind].date(doc));
      const detail = SHOW[kind].detail;
      if (kind === 'Sales') {
        if (!may('edit_invoice') && !may('billing')) {
          App.msg('Not open to you — the owner decides who may change a saved bill.', 'err');
          return;
        }
        const s = Bill.state;
        if (s && !Bill.editing() && (s.lines || []).length
          && !(await Modal.confirm('A bill is on the counter, not saved — set it aside and alter this one?', { detail: 'The bill on the counter goes.' }))) return;
        if (!hasMode('Sales')) { await Modal.alert('Voucher alteration opens in the next update.', 'Coming next'); return; }
        Bill.load(doc, medicines);
        await App.back(true);
        // Deleting from the alteration clears the counter too: the next Sales voucher must not file a correction of a bill that is gone.
        V.open('Sales', { alter: true, no: number, date: day, removeWords: detail,
          remove: async () => { await deleteDoc('Invoice', doc._id || doc.id, doc); Bill.clear(); } });
      } else {
        if (!hasMode('Purchase')) { await Modal.alert('Voucher alteration opens in the next update.', 'Coming next'); return; }
        const loaded = Purchase.load(doc, medicines);
        if (loaded && loaded.error) { await Modal.alert(loaded.error); return; }
        await App.back(true);
        V.open('Purchase', { alter: true, no: number, date: day, removeWords: detail,
          remove: async () => { await deleteDoc('Purchase', doc._id || doc.id, doc); Purchase.clear(); } });
      }
    } catch (e) { await failed(e, 'Could not open it'); }
  }

  // ---- The latest bill ----------------------------------------------------------
  async function lastBill() {
    try {
      const D = TP.Reports.DOCS.Sales;
      const when = (b) => { const t = Date.parse(D.date(b)); return Number.isFinite(t) ? t : 0; };
      // The server's bills, not the kept copy: a bill filed on another computer since is the latest.
      const list = (await D.load(true, true)).slice().sort((a, b) => when(b) - when(a));
      if (!list.length) { App.msg('No bills yet', 'err'); return null; }
      return openBill(list[0], list, 0);
    } catch (e) { await failed(e, 'Could not read the bills'); return null; }
  }

  Object.assign(V, { display, openBill, openDoc, lastBill, deleteDoc, SHOW });
})();
