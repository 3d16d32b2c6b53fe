// The statutory reports: GSTR-1 and GSTR-3B on screen and saved as the
// portal's files, built from the bills by the ordinary look's return builders,
// and the register of Schedule H1 and X sales.
(() => {
  const R = TP.Reports;
  const r2 = (v) => TP.r2(v);
  const NIL = 0.004;
  const text = (v) => String(v == null ? '' : v).trim();
  const list = (v) => (Array.isArray(v) ? v : []);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const Ex = () => (typeof Export !== 'undefined' ? Export : null);
  const G = () => (typeof Gstr !== 'undefined' ? Gstr : null);
  const Rp = () => (typeof Reports !== 'undefined' ? Reports : null);
  const SettingsOf = () => (typeof Settings !== 'undefined' ? Settings : null);
  const AMOUNT = 'tp-r tp-n';
  const company = () => (TP.App.companyName ? TP.App.companyName() || '' : '');

  // ---- What a return is built from ----------------------------------------

  const dayOfDoc = (d) => Dates.localDay(d.date || d.createdAt);
  const inside = (p) => (day) => !!day && day >= p.from && day <= p.to;
  const momentOf = (d) => { const t = new Date(d.date || d.createdAt).getTime(); return Number.isFinite(t) ? t : 0; };

  // Every bill of the shared cache, and those of the period (no opening bills), oldest first.
  async function periodBills(p) {
    const Reps = Rp();
    const all = list(Reps ? await Reps.load() : []).filter(isObj);
    const within = inside(p);
    const bills = all.filter((b) => within(dayOfDoc(b)) && !Money.isOpening(b)).sort((a, b) => momentOf(a) - momentOf(b));
    return { all, bills };
  }

  // The period's credit notes, every page of them, read as the return files read them
  // (a note of this month often undoes a bill of an earlier one), and every note held.
  async function periodNotes(p, all) {
    const Gs = G(), Reps = Rp();
    if (!Gs || !Reps || typeof Reps.creditNotes !== 'function') return { notes: [], notesAll: [] };
    let notesAll = [];
    try { notesAll = list(await Reps.creditNotes()).filter(isObj); } catch { notesAll = []; }
    const within = inside(p);
    return { notes: Gs.asNotes(notesAll.filter((n) => within(dayOfDoc(n))), all), notesAll };
  }

  // Every deleted number and those dated in the period, by the day as the
  // ordinary look reads it; an older server without the path gives none.
  async function periodGone(p) {
    let goneAll = [];
    try {
      const a = await API.request('/invoices/cancelled');
      goneAll = list(a && a.cancelled).filter((c) => isObj(c) && text(c.number));
    } catch { goneAll = []; }
    const within = inside(p);
    return { gone: goneAll.filter((c) => within(Dates.localDay(c.date))), goneAll };
  }

  function shopOf() {
    const S = SettingsOf();
    let shop = {};
    try { shop = (S && S.shop ? S.shop() : {}) || {}; } catch { shop = {}; }
    return { ...shop, gstin: text(shop.gstin).toUpperCase() };
  }
  function taxOf() {
    const S = SettingsOf();
    try { if (S && S.tax) { const t = S.tax() || {}; return { collects: !!t.collects, scheme: text(t.scheme) }; } } catch { /* the defaults */ }
    return { collects: true, scheme: '' };
  }
  const noReturnWords = (tax) => (tax.scheme === 'composition'
    ? 'A composition shop files no GSTR-1 or GSTR-3B — CMP-08 each quarter and GSTR-4 once a year. The levy is on the GST summary in the Nurvo look (Ctrl+Alt+T).'
    : 'The pharmacy is not registered for GST (Settings → Taxes) — there is no GST return to file.');

  // The quarter a period is exactly, else null.
  const quarterOfPeriod = (p) => (G() ? G().quarterOf(p.from, p.to) : null);
  const quarterWords = (p) => {
    const q = quarterOfPeriod(p);
    return q ? 'Quarter ' + q.label + ' — the return files under ' + q.fp + ', its last month. ' : '';
  };

  // Count, taxable, tax and amount of some bills (or notes read as bills).
  function sumOf(docs) {
    let taxable = 0, tax = 0, amount = 0;
    for (const d of docs) {
      for (const r of list(G().ratesOf(d))) if (r.kind === 'tax') { taxable += num(r.txval); tax += num(r.tax); }
      amount += num(d.grandTotal);
    }
    return { count: docs.length, taxable: r2(taxable), tax: r2(tax), amount: r2(amount) };
  }

  // ---- The screens ---------------------------------------------------------

  const sub = () => company() + ' · GSTIN ' + (shopOf().gstin || 'not set');

  function noReturnPane(tax) {
    return [{ columns: [{ h: 'Particulars' }], rows: [{ cells: [noReturnWords(tax)], nosel: true }] }];
  }

  function returnButtons(kind) {
    return (s, scr) => (taxOf().collects ? [
      { key: 'Alt+J', label: 'Export JSON', side: 'right', fn: () => gstJson(s, kind) },
      { key: 'Alt+F2', label: 'Quarter', side: 'right', fn: () => pickQuarter(s, scr) },
    ] : []);
  }

  function gstr1() {
    return R.report({
      title: 'GSTR-1',
      sub,
      load: async (s) => {
        const { all, bills } = await periodBills(s.period);
        const [{ notes, notesAll }, { gone, goneAll }] = await Promise.all([periodNotes(s.period, all), periodGone(s.period)]);
        // Table 13 reads the shop's every number: one filed in another period is neither here nor deleted.
        return { all, bills, notes, gone, every: { bills: all, notes: notesAll, cancelled: goneAll } };
      },
      panes: (data) => {
        const tax = taxOf();
        if (!tax.collects) return noReturnPane(tax);
        const Gs = G();
        if (!Gs) return [{ columns: [{ h: 'Particulars' }], rows: [] }];
        const b2b = data.bills.filter((b) => Gs.registered(b));
        const b2c = data.bills.filter((b) => !Gs.registered(b));
        const line = (label, figures, o = {}) => ({
          cells: [label, String(figures.count), TP.money(o.sign ? -figures.taxable : figures.taxable),
            TP.money(o.sign ? -figures.tax : figures.tax), TP.money(o.sign ? -figures.amount : figures.amount)],
          ...(o.bills ? { drill: () => billList(label, o.bills) } : { nosel: true }),
        });
        const sB2b = sumOf(b2b), sB2c = sumOf(b2c);
        const rows = [line('B2B Invoices — 4A, 4B, 4C, 6B, 6C', sB2b, { bills: b2b }), line('B2C (Small) and B2C (Large) — 5A, 5B, 7', sB2c, { bills: b2c })];
        const nReg = data.notes.filter((n) => Gs.registered(n)), nUnreg = data.notes.filter((n) => !Gs.registered(n));
        const sReg = sumOf(nReg), sUnreg = sumOf(nUnreg);
        if (nReg.length) rows.push(line('Credit Notes (Registered) — 9B, CDNR', sReg, { sign: true }));
        if (nUnreg.length) rows.push(line('Credit Notes (Unregistered) — 9B, CDNUR / off B2CS', sUnreg, { sign: true }));
        const nil = Gs.untaxed(data.bills);
        rows.push({ cells: ['Nil Rated / Exempt — 8A, 8B, 8C, 8D', String(nil.bills), TP.money(nil.value), '', ''], nosel: true });
        const lost = Gs.lost(data.bills, data.notes, data.gone, data.every);
        if (lost.length) {
          rows.push({ cells: ['Documents Cancelled — 13 (' + lost.slice(0, 3).join(', ') + (lost.length > 3 ? ' …' : '') + ')',
            String(lost.length), '', '', ''], nosel: true });
        }
        const all = { taxable: sB2b.taxable + sB2c.taxable - sReg.taxable - sUnreg.taxable, tax: sB2b.tax + sB2c.tax - sReg.tax - sUnreg.tax,
          amount: sB2b.amount + sB2c.amount - sReg.amount - sUnreg.amount };
        rows.push({ cells: ['Total', String(b2b.length + b2c.length), TP.money(all.taxable), TP.money(all.tax), TP.money(all.amount)], cls: 'tp-total', nosel: true });
        return [{ columns: [{ h: 'Particulars' }, { h: 'Vouchers', cls: 'tp-r' }, { h: 'Taxable Amount', cls: AMOUNT },
          { h: 'Tax Amount', cls: AMOUNT }, { h: 'Invoice Amount', cls: AMOUNT }], rows }];
      },
      buttons: returnButtons('gstr1'),
      note: (data, s) => {
        if (!taxOf().collects) return '';
        if (shopOf().gstin.length !== 15) return 'Put the pharmacy\'s GSTIN in Company Alteration (Alt+K) to download the return file.';
        return quarterWords(s.period) + 'Alt+J saves the GSTR-1 JSON for the GST offline tool — set the period to one month first (F2), or to the quarter (Alt+F2) if you file quarterly.';
      },
    });
  }

  function gstr3b() {
    return R.report({
      title: 'GSTR-3B',
      sub,
      load: async (s) => {
        const { all, bills } = await periodBills(s.period);
        const [{ notes }, summary] = await Promise.all([periodNotes(s.period, all),
          // This path takes the period's days themselves, not their local starts.
          taxOf().collects ? API.request('/accounting/gst-summary?startDate=' + encodeURIComponent(s.period.from)
            + '&endDate=' + encodeURIComponent(s.period.to)) : null]);
        return { all, bills, notes, gst: (summary && summary.gst) || {} };
      },
      panes: (data) => {
        const tax = taxOf();
        if (!tax.collects) return noReturnPane(tax);
        const Gs = G();
        if (!Gs) return [{ columns: [{ h: 'Particulars' }], rows: [] }];
        const ret = Gs.gstr3b(data.bills, shopOf(), data.notes);
        const o = ret.sup_details.osup_det;
        const n = data.notes.length;
        const gst = data.gst;
        const half = (v) => TP.money(r2(num(v) / 2));
        // The purchases' credit by the heads they were filed under; an older service gives halves.
        const headed = gst.purchaseIgst !== undefined;
        const bought = headed ? [TP.money(num(gst.purchaseIgst)), TP.money(num(gst.purchaseCgst)), TP.money(num(gst.purchaseSgst))]
          : ['', half(gst.purchaseGst), half(gst.purchaseGst)];
        const back = num(gst.purchaseReturnGst);
        const rows = [
          { cells: [n ? '3.1 (a) Outward taxable supplies, net of ' + n + (n === 1 ? ' credit note' : ' credit notes') : '3.1 (a) Outward taxable supplies',
            TP.money(o.txval), TP.money(o.iamt), TP.money(o.camt), TP.money(o.samt)] },
          { cells: ['3.1 (c) Nil rated and exempted supplies', TP.money(ret.sup_details.osup_nil_exmp.txval), '', '', ''] },
          { cells: [back > NIL ? '4 (A) Eligible ITC — purchases, less ' + TP.money(back) + ' on goods sent back' : '4 (A) Eligible ITC — purchases',
            '', ...bought] },
          { cells: ['4 (A) Eligible ITC — expenses', '', '', half(gst.expenseGst), half(gst.expenseGst)] },
          { cells: ['Tax payable (output less input)', '', '', '', TP.money(num(gst.netPayable))], cls: 'tp-total' },
        ].map((r) => ({ ...r, nosel: true }));
        return [{ columns: [{ h: 'Particulars' }, { h: 'Taxable Value', cls: AMOUNT }, { h: 'IGST', cls: AMOUNT },
          { h: 'CGST', cls: AMOUNT }, { h: 'SGST/UTGST', cls: AMOUNT }], rows }];
      },
      buttons: returnButtons('gstr3b'),
      note: (data, s) => (taxOf().collects ? quarterWords(s.period) + 'Input tax on purchases is by the head each was filed under (IGST from a supplier in another state); on expenses it is split half CGST, half SGST here. Credit notes of the period come off the output tax, goods sent back off the credit.' : ''),
    });
  }

  // Alt+J: the return's file, as the ordinary look's GST screen saves it: named for
  // the month or quarter on the screen, not for its bills, which may be none.
  async function gstJson(s, kind) {
    const Gs = G(), X = Ex(), Reps = Rp();
    if (!s.data || !Gs || !X || !Reps) return;
    const tax = taxOf();
    if (!tax.collects) { TP.Modal.alert(noReturnWords(tax)); return; }
    const shop = shopOf();
    if (shop.gstin.length !== 15) { TP.Modal.alert('The pharmacy has no 15-character GSTIN — Company Alteration (Alt+K).'); return; }
    const f = Reps.filedPeriod({ range: 'custom', from: s.period.from, to: s.period.to }, s.data.bills);
    const file = Reps.gstFile(kind, { bills: s.data.bills, shop, notes: s.data.notes, cancelled: s.data.gone, filed: f.fp, stamp: f.stamp, every: s.data.every });
    const word = kind === 'gstr1' ? 'GSTR1' : 'GSTR3B';
    try {
      await X.download(file.bytes, file.name, file.mime);
    } catch (e) { TP.Modal.alert(text(e && e.message) || 'Could not save the file'); return; }
    const said = kind === 'gstr1' ? list(Gs.issues(s.data.bills, shop, s.data.notes, s.data.gone, s.data.every)) : [];
    if (said.length) TP.Modal.alert(said.map((w, i) => (i + 1) + '. ' + w).join('\n\n'), 'GSTR1 saved · please note');
    else TP.App.msg(word + ' saved');
  }

  // Alt+F2: this quarter and the seven before it.
  async function pickQuarter(s, scr) {
    const Gs = G();
    if (!Gs) return;
    const qs = Gs.quarters(TP.today(), 8);
    const items = qs.map((q) => ({ id: q.fp, label: q.label, right: 'return ' + q.fp, q }));
    const got = await TP.Modal.pick('Quarter', items, { listTitle: 'List of Quarters' });
    const q = got && (got.q || (qs.find((x) => x.fp === (got.id || got)) || null));
    if (!q) return;
    s.period = { from: q.first, to: q.last };
    TP.Period.set(q.first, q.last);
    if (scr && scr.load) scr.load();
  }

  // The bills behind a GSTR-1 line, each opening its display.
  const billRow = (b) => ({ source: { type: 'Invoice', id: b._id }, doc: { type: 'Invoice', id: b._id }, vchType: 'Sales',
    vchNo: text(b.invoiceId), date: b.date || b.createdAt });

  function billList(label, bills) {
    return R.report({
      title: label,
      dated: false,
      when: () => '',
      load: async () => bills,
      panes: (rows) => [{ columns: [{ h: 'Date' }, { h: 'Party' }, { h: 'GSTIN' }, { h: 'Vch No.' }, { h: 'Amount', cls: AMOUNT }],
        rows: rows.map((b) => ({ cells: [TP.dfmt(dayOfDoc(b)), text(b.customerName) || 'Cash', text(b.customerGstin || b.gstin),
          text(b.invoiceId), TP.money(num(b.grandTotal))], drill: () => R.openVoucher(billRow(b)) })) }],
    });
  }

  // ---- Prescription Register -----------------------------------------------

  const joined = (...parts) => parts.map(text).filter(Boolean).join(', ');

  function rxRows(bills) {
    const rows = [];
    for (const b of bills) {
      for (const l of list(b.items)) {
        if (!isObj(l)) continue;
        const sch = text(l.schedule).toUpperCase();
        if (sch !== 'H1' && sch !== 'X') continue;
        const unit = text(l.unit) || (l.loose ? 'Tab' : 'Pcs');
        rows.push({ cells: [TP.dfmt(dayOfDoc(b)), text(b.invoiceId), joined(text(b.customerName) || '—', b.customerAddress),
          joined(b.doctorName, b.doctorAddress) || '—', text(l.productName || l.name) + ' (' + sch + ')',
          text(l.batchNo || l.batch), TP.qty(num(l.qty), unit)], drill: () => R.openVoucher(billRow(b)) });
      }
    }
    return rows;
  }

  function rxRegister() {
    return R.report({
      title: 'Prescription Register',
      heading: 'Prescription Register — Schedule H1 / X',
      empty: 'No Schedule H1 or X medicine was sold in this period.',
      load: async (s) => (await periodBills(s.period)).bills,
      panes: (bills) => [{ columns: [{ h: 'Date' }, { h: 'Bill No.' }, { h: 'Patient & address' }, { h: 'Prescriber' },
        { h: 'Medicine' }, { h: 'Batch' }, { h: 'Quantity', cls: 'tp-r' }], rows: rxRows(bills) }],
    });
  }

  Object.assign(R, { periodBills, periodNotes, periodGone, shopOf, taxOf, gstr1, gstr3b, gstJson, pickQuarter, billList, rxRegister, rxRows });
})();
