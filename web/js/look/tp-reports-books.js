// The Day Book and the registers: the books' vouchers of a day or a period,
// a register month by month, and the documents of a month, each opening the
// next one down.
(() => {
  const { Modal } = TP;
  const R = TP.Reports;
  const { report, openVoucher, neg, dr, cr } = R;

  const amt = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const AMOUNT = 'tp-r tp-n';
  const count = (n) => n + (n === 1 ? ' voucher' : ' vouchers');
  const dayOf = (v) => TP.dayOf(v) || '';
  const inPeriod = (day, p) => !!day && day >= p.from && day <= p.to;
  const TYPES = ['Sales', 'Purchase', 'Receipt', 'Payment', 'Contra', 'Journal', 'Credit Note', 'Debit Note'];

  // ---- The documents of the four document registers ----------------------
  const PAGE = 1000;
  // Every page of a note list: a shop with more notes than one page holds them all.
  async function notes(path, key) {
    const out = [];
    for (let page = 1; page <= 1000; page += 1) {
      const a = await API.request(path + '?limit=' + PAGE + '&page=' + page);
      const list = (a && (a[key] || a.notes || a.data)) || [];
      const rows = Array.isArray(list) ? list : [];
      out.push(...rows.filter((n) => n && typeof n === 'object' && Object.keys(n).length));
      const total = Number(a && a.total);
      if (rows.length < PAGE || (Number.isFinite(total) && page * PAGE >= total)) break;
    }
    return out;
  }
  const show = (member, ...args) => (TP.Vouchers && typeof TP.Vouchers[member] === 'function'
    ? TP.Vouchers[member](...args) : Modal.alert('Voucher display opens in the next update.', 'Coming next'));
  const notOpening = (list) => (list || []).filter((d) => d && !Money.isOpening(d));

  const DOCS = {
    Sales: {
      // Opening a register asks the server again: the shared bill cache holds
      // no bill filed on another computer since it was read. A quiet reread
      // (the fresh bills landing) takes what the cache then holds; `wait` takes
      // the server's answer rather than the kept copy.
      load: async (again = true, wait = false) => notOpening(await Reports.load(again, wait)),
      date: (d) => d.date || d.createdAt, no: (d) => d.invoiceId || d.invoiceNumber, party: (d) => d.customerName || 'Cash',
      amount: (d) => amt(d.grandTotal), mode: (d) => text(d.paymentMethod).toUpperCase() || 'CASH',
      open: (d, list, i) => show('openBill', d, list, i),
    },
    Purchase: {
      load: async () => notOpening(await Suppliers.purchases(true)),
      date: (d) => d.billDate || d.date, no: (d) => d.billNo || d.purchaseNo, party: (d) => d.vendorName,
      amount: (d) => amt(d.grandTotal), mode: (d) => text(d.paymentMethod).toUpperCase(),
      open: (d, list, i) => show('openDoc', 'Purchase', d, list, i),
    },
    'Credit Note': {
      load: () => notes('/credit-notes', 'creditNotes'),
      date: (d) => d.date || d.createdAt, no: (d) => d.creditNoteId, party: (d) => d.customerName || 'Cash',
      amount: (d) => amt(d.totalRefund), mode: (d) => text(d.refundMethod).toUpperCase(),
      open: (d, list, i) => show('openDoc', 'Credit Note', d, list, i),
    },
    'Debit Note': {
      load: () => notes('/debit-notes', 'debitNotes'),
      date: (d) => d.date || d.createdAt, no: (d) => d.debitNoteId, party: (d) => d.vendorName,
      amount: (d) => amt(d.totalDebit), mode: () => '',
      open: (d, list, i) => show('openDoc', 'Debit Note', d, list, i),
    },
  };

  // A type's documents in a period, newest first.
  async function docsIn(type, period, quiet) {
    const D = DOCS[type];
    const when = (d) => { const t = Date.parse(D.date(d)); return Number.isFinite(t) ? t : 0; };
    // Each document's moment read once, not at every comparison of the sort.
    return (await D.load(!quiet)).filter((d) => inPeriod(dayOf(D.date(d)), period)).map((d) => [when(d), d])
      .sort((a, b) => b[0] - a[0]).map((x) => x[1]);
  }

  // ---- Months of a period ----------------------------------------------------
  const monthEnd = (ym) => {
    const y = Number(ym.slice(0, 4)), m = Number(ym.slice(5, 7));
    return ym + '-' + String(new Date(y, m, 0).getDate()).padStart(2, '0');
  };
  const nextMonth = (ym) => {
    const y = Number(ym.slice(0, 4)), m = Number(ym.slice(5, 7));
    return m === 12 ? (y + 1) + '-01' : y + '-' + String(m + 1).padStart(2, '0');
  };
  // The months from the period's first to its last, at most 60, each cut to the period.
  function months(p) {
    const out = [];
    for (let ym = p.from.slice(0, 7); ym <= p.to.slice(0, 7) && out.length < 60; ym = nextMonth(ym)) {
      const first = ym + '-01';
      out.push({
        ym, label: TP.MONTHS[Number(ym.slice(5, 7)) - 1] + ' ' + ym.slice(0, 4),
        period: { from: first > p.from ? first : p.from, to: monthEnd(ym) < p.to ? monthEnd(ym) : p.to },
      });
    }
    return out;
  }

  // ---- Day Book --------------------------------------------------------------
  const DAY_COLS = [{ h: 'Date' }, { h: 'Particulars' }, { h: 'Vch Type' }, { h: 'Vch No.' },
    { h: 'Debit Amount', cls: AMOUNT }, { h: 'Credit Amount', cls: AMOUNT }];

  function dayBook(o = {}) {
    const day = o.date || TP.today();
    return report({
      title: o.type ? o.type + ' Register' : 'Day Book',
      heading: (s) => (s.type ? s.type + ' Vouchers' : 'Day Book'),
      dated: 'date', keepPeriod: true, detail: true,
      period: o.period ? { ...o.period } : { from: day, to: day },
      state: { type: o.type || '' },
      when: (s) => (s.period.from === s.period.to ? 'For ' + TP.dlong(s.period.from)
        : TP.dlong(s.period.from) + ' to ' + TP.dlong(s.period.to)),
      empty: 'No vouchers on this day.',
      load: (s) => TP.Data.vouchers(s.period, { type: s.type }),
      buttons: (s, scr) => [{ key: 'F4', label: s.type ? 'Type: ' + s.type : 'Voucher Type', fn: () => pickType(s, scr) }],
      panes: (list, s) => {
        const rows = [];
        let dSum = 0, cSum = 0;
        for (const v of list || []) {
          dSum += amt(v.debit);
          cSum += amt(v.credit);
          rows.push({ cells: [TP.dfmt(dayOf(v.date)), text(v.particulars), text(v.vchType), text(v.vchNo), dr(v.debit), cr(-amt(v.credit))],
            drill: () => openVoucher(v) });
          if (s.detailed) {
            for (const l of v.lines || []) {
              rows.push({ cells: ['', text(l.party || l.name), '', '', dr(l.debit), cr(-amt(l.credit))], cls: 'tp-i', level: 1, nosel: true });
            }
          }
        }
        if ((list || []).length) rows.push({ cells: ['', 'Total', '', count(list.length), TP.money(dSum), TP.money(cSum)], cls: 'tp-total', nosel: true });
        return [{ columns: DAY_COLS, rows }];
      },
    });
  }

  async function pickType(s, scr) {
    const items = ['All', ...TYPES].map((t) => ({ id: t, label: t }));
    const got = await Modal.pick('Voucher Type', items, { listTitle: 'List of Voucher Types', value: s.type || 'All' });
    if (!got) return;
    s.type = got.id === 'All' ? '' : got.id;
    TP.App.chrome();
    await scr.load();
  }

  // ---- Registers -------------------------------------------------------------
  function register(type) {
    if (DOCS[type]) return docRegister(type);
    return report({
      title: type + ' Register',
      load: (s) => TP.Data.vouchers(s.period, { type }),
      panes: (list, s) => {
        const by = new Map();
        for (const v of list || []) {
          const m = by.get(dayOf(v.date).slice(0, 7)) || { n: 0, dr: 0, cr: 0 };
          m.n += 1; m.dr += amt(v.debit); m.cr += amt(v.credit);
          by.set(dayOf(v.date).slice(0, 7), m);
        }
        const tot = { n: 0, dr: 0, cr: 0 };
        const rows = months(s.period).map((mo) => {
          const m = by.get(mo.ym) || { n: 0, dr: 0, cr: 0 };
          tot.n += m.n; tot.dr += m.dr; tot.cr += m.cr;
          return { cells: [mo.label, m.n || '', neg(m.dr), neg(m.cr)], drill: m.n ? () => dayBook({ type, period: mo.period }) : null };
        });
        rows.push({ cells: ['Grand Total', tot.n, neg(tot.dr), neg(tot.cr)], cls: 'tp-total', nosel: true });
        return [{ columns: [{ h: 'Particulars' }, { h: 'Vouchers', cls: 'tp-r' }, { h: 'Debit', cls: AMOUNT }, { h: 'Credit', cls: AMOUNT }], rows }];
      },
    });
  }

  function docRegister(type) {
    const D = DOCS[type];
    return report({
      title: type + ' Register',
      load: (s, scr, quiet) => docsIn(type, s.period, quiet),
      buttons: (s) => [{ key: 'F5', label: 'All vouchers', fn: () => docList(type, s.period) }],
      panes: (list, s) => {
        const by = new Map();
        for (const d of list || []) {
          const ym = dayOf(D.date(d)).slice(0, 7);
          const m = by.get(ym) || { n: 0, sum: 0 };
          m.n += 1; m.sum += D.amount(d);
          by.set(ym, m);
        }
        const tot = { n: 0, sum: 0 };
        const rows = months(s.period).map((mo) => {
          const m = by.get(mo.ym) || { n: 0, sum: 0 };
          tot.n += m.n; tot.sum += m.sum;
          return { cells: [mo.label, m.n || '', neg(m.sum)], drill: m.n ? () => docList(type, mo.period) : null };
        });
        rows.push({ cells: ['Grand Total', tot.n, neg(tot.sum)], cls: 'tp-total', nosel: true });
        return [{ columns: [{ h: 'Particulars' }, { h: 'Vouchers', cls: 'tp-r' }, { h: 'Amount', cls: AMOUNT }], rows }];
      },
    });
  }

  function docList(type, period) {
    const D = DOCS[type];
    return report({
      title: type + ' Vouchers', period: { ...period }, keepPeriod: true,
      load: (s, scr, quiet) => docsIn(type, s.period, quiet),
      panes: (list) => {
        const rows = (list || []).map((d, i) => ({
          cells: [TP.dfmt(dayOf(D.date(d))), text(D.party(d)), text(D.no(d)), D.mode(d), TP.money(D.amount(d))],
          drill: () => D.open(d, list, i),
        }));
        if (rows.length) {
          rows.push({ cells: ['', 'Total', count(list.length), '', TP.money(list.reduce((a, d) => a + D.amount(d), 0))], cls: 'tp-total', nosel: true });
        }
        return [{ columns: [{ h: 'Date' }, { h: 'Particulars' }, { h: 'Vch No.' }, { h: 'Mode' }, { h: 'Amount', cls: AMOUNT }], rows }];
      },
    });
  }

  Object.assign(TP.Reports, { DOCS, dayBook, register, docRegister, docList, docsIn, months });
})();
