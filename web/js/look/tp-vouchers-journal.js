// The Journal (debit and credit lines on ledgers of the chart, one entry) and
// the Credit and Debit Notes (medicines back against the bill they were sold
// on or the purchase they came in on), filed through the ordinary returns.
(() => {
  const { App, Modal, Pick, F, el } = TP;
  const V = TP.Vouchers;
  const NOTHING = 0.004;
  const r2 = (v) => Money.round2(v);
  const text = (v) => String(v ?? '').trim();
  const num = (v) => TP.num(v);
  const amountOf = (box) => Math.max(0, num(box.value));
  const phone10 = (v) => text(v).replace(/\D/g, '').slice(-10);

  // ---- Journal ----------------------------------------------------------------
  const journalable = (l) => l.kind !== 'customer' && l.kind !== 'vendor' && (l.journalable !== false || text(l.key).startsWith('acct:')) && l.active !== false;

  function buildJournal(scr) {
    scr.ledgers = Array.isArray(scr.opts.ledgers) ? scr.opts.ledgers : [];
    scr.lines = [];
    const table = el('table', { class: 'tp-vgrid tp-jgrid' },
      el('thead', {}, el('tr', {}, el('th', {}), el('th', { text: 'Particulars' }), el('th', { class: 'tp-amt', text: 'Debit' }), el('th', { class: 'tp-amt', text: 'Credit' }))));
    const tbody = el('tbody');
    table.append(tbody);
    const drTotal = el('b', { class: 'tp-amt' });
    const crTotal = el('b', { class: 'tp-amt' });
    const narration = F.area('');
    scr.body.append(table, el('div', { class: 'tp-vch-totals' }, el('span', { class: 'tp-lbl', text: 'Total' }), drTotal, crTotal));
    scr.foot.append(F.row('Narration', narration));

    const sums = () => {
      let dr = 0, cr = 0;
      for (const ln of scr.lines) { if (ln.side === 'Dr') dr += amountOf(ln.amount); else cr += amountOf(ln.amount); }
      return { dr: r2(dr), cr: r2(cr) };
    };
    const totals = () => {
      const t = sums();
      drTotal.textContent = TP.money(t.dr);
      crTotal.textContent = TP.money(t.cr);
      const off = Math.abs(t.dr - t.cr) > NOTHING;
      drTotal.classList.toggle('tp-diff', off);
      crTotal.classList.toggle('tp-diff', off);
      return t;
    };
    const rows = () => scr.ledgers.map((l) => ({ id: l.id, label: l.name, right: l.group, rec: l }));

    function addLine(side, amount, led) {
      const ln = { side, key: led ? led.key : '' };
      ln.sideBox = F.text(side, { class: 'tp-side', maxlength: '2' });
      ln.box = F.text('');
      ln.sub = el('div', { class: 'tp-sub', text: led ? led.group : '' });
      ln.amount = F.amount(amount || 0, { 'data-nonav': '' });
      ln.dr = el('td', { class: 'tp-amt' });
      ln.cr = el('td', { class: 'tp-amt' });
      ln.tr = el('tr', {}, el('td', {}, ln.sideBox), el('td', { class: 'tp-name' }, ln.box, ln.sub), ln.dr, ln.cr);
      const place = () => { (ln.side === 'Dr' ? ln.dr : ln.cr).append(ln.amount); };
      place();
      ln.sideBox.addEventListener('keydown', (e) => {
        const k = e.key.length === 1 ? e.key.toUpperCase() : '';
        if (!k || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        const to = 'DB'.includes(k) ? 'Dr' : 'CT'.includes(k) ? 'Cr' : null;
        if (!to) return;
        ln.side = to;
        ln.sideBox.value = to;
        scr.dirty = true;
        place();
        totals();
      });
      Pick.bind(ln.box, {
        title: 'List of Ledger Accounts', endOfList: scr.lines.length > 0, items: rows, value: led ? led.id : null,
        create: TP.Masters && TP.Masters.ledgerForm ? (typed) => createLedger(typed) : null,
        onSelect: (item) => { if (item && item.rec) { ln.key = item.rec.key; ln.sub.textContent = item.rec.group; } },
        onEnd: () => closeLines(),
      });
      if (led) { ln.box._pick.item = { id: led.id, label: led.name, rec: led }; ln.box.value = led.name; }
      ln.amount.addEventListener('input', totals);
      ln.amount.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        if (!(amountOf(ln.amount) > 0)) { App.msg('An amount, please', 'err'); return; }
        const t = totals();
        const at = scr.lines.indexOf(ln);
        if (at < scr.lines.length - 1) { scr.lines[at + 1].box.focus(); return; }
        const gap = r2(t.dr - t.cr);
        if (Math.abs(gap) > NOTHING) { addLine(gap > 0 ? 'Cr' : 'Dr', Math.abs(gap)).box.focus(); totals(); return; }
        if (scr.lines.length >= 2) { narration.focus(); return; }
        addLine(ln.side === 'Dr' ? 'Cr' : 'Dr').box.focus();
      });
      scr.lines.push(ln);
      tbody.append(ln.tr);
      return ln;
    }

    function closeLines() {
      for (const ln of [...scr.lines]) {
        if (ln.key || scr.lines.length === 1) continue;
        ln.tr.remove();
        scr.lines.splice(scr.lines.indexOf(ln), 1);
      }
      const t = totals();
      const full = scr.lines.filter((ln) => ln.key && amountOf(ln.amount) > 0).length;
      if (Math.abs(t.dr - t.cr) < 0.005 && full >= 2) { narration.focus(); return; }
      App.msg('The debits and the credits do not match yet', 'err');
      scr.lines[scr.lines.length - 1].box.focus();
    }

    async function createLedger(typed) {
      const saved = await TP.Masters.ledgerForm({ name: typed });
      if (!saved) return null;
      TP.Data.forget('chart');
      await read();
      const l = scr.ledgers.find((x) => x.name.toLowerCase() === text(saved.name).toLowerCase());
      return l ? { id: l.id, label: l.name, right: l.group, rec: l } : null;
    }
    const read = () => TP.Data.ledgers().then((all) => { scr.ledgers = all.filter(journalable); }, () => { scr.ledgers = []; });

    scr.removeLine = () => {
      const ln = scr.lines.find((x) => x.tr.contains(document.activeElement));
      if (!ln || scr.lines.length < 2) { App.msg('Go to a line to remove it', 'err'); return; }
      ln.tr.remove();
      scr.lines.splice(scr.lines.indexOf(ln), 1);
      scr.dirty = true;
      totals();
      scr.lines[scr.lines.length - 1].box.focus();
    };
    scr.journal = { narration, totals };

    const entry = scr.opts.entry;
    if (entry) {
      narration.value = text(entry.narration);
      for (const l of entry.lines || []) {
        const led = { id: text(l.ledger), key: text(l.ledger), name: text(l.ledgerName || l.name || l.ledger), group: '' };
        if (num(l.debit) > 0) addLine('Dr', num(l.debit), led); else addLine('Cr', num(l.credit), led);
      }
    }
    if (!scr.lines.length) addLine('Dr');
    scr.firstField = scr.lines[0].box;
    totals();
    read().then(() => {
      // The lines of an entry being altered show their ledgers' own names and groups once read.
      for (const ln of scr.lines) {
        const l = ln.key && scr.ledgers.find((x) => x.key === ln.key);
        if (l) { ln.box._pick.item = { id: l.id, label: l.name, rec: l }; ln.box._pick.id = l.id; ln.box.value = l.name; ln.sub.textContent = l.group; }
      }
      Pick.refreshActive();
    });
  }

  async function acceptJournal(scr) {
    const lines = [];
    for (const ln of scr.lines) {
      const amount = r2(amountOf(ln.amount));
      if (!ln.key && !(amount > 0)) continue;
      if (!ln.key) { await Modal.alert('Choose a ledger on every line.'); ln.box.focus(); return false; }
      if (!(amount > 0)) { await Modal.alert('An amount on every line.'); ln.amount.focus(); return false; }
      lines.push({ ledger: ln.key, debit: ln.side === 'Dr' ? amount : 0, credit: ln.side === 'Cr' ? amount : 0 });
    }
    if (lines.length < 2) { await Modal.alert('A journal needs a debit and a credit.'); return false; }
    const dr = r2(lines.reduce((a, l) => a + l.debit, 0));
    const cr = r2(lines.reduce((a, l) => a + l.credit, 0));
    if (Math.abs(dr - cr) > NOTHING) {
      await Modal.alert(`The debits come to ${TP.money(dr)} and the credits to ${TP.money(cr)} — they must be equal.`);
      return false;
    }
    const body = { date: TP.dayStart(scr.dayNow() || TP.today()), narration: text(scr.journal.narration.value), reference: '', lines };
    const id = scr.opts.entry && scr.opts.entry._id;
    await API.request(id ? '/accounting/journal/' + encodeURIComponent(id) : '/accounting/journal', { method: id ? 'PUT' : 'POST', body });
    TP.Data.forget('chart');
    App.msg('Journal saved · ' + TP.money(dr));
    return true;
  }

  // ---- Credit and Debit Notes ---------------------------------------------------
  const CASH = { id: '__cash', label: 'Cash', sub: 'Counter sales — no account' };
  const REFUND = [['cash', 'Cash'], ['upi', 'UPI'], ['credit', 'Adjust against dues']];
  const dayOfDoc = (d) => TP.dayOf(d.billDate || d.date || d.createdAt);
  const newest = (a, b) => String(dayOfDoc(b) || '').localeCompare(String(dayOfDoc(a) || '')) || String(b.createdAt || '').localeCompare(String(a.createdAt || ''));

  // What one row comes back at and its money, as the note files it.
  function rowMoney(row, sale) {
    const gross = num(row.back) * num(row.rate);
    const rate = Money.rate(row.gstRate);
    if (!(rate > 0)) return { taxable: gross, tax: 0, total: gross };
    if (sale && row.gstType === 'include') { const taxable = gross * 100 / (100 + rate); return { taxable, tax: gross - taxable, total: gross }; }
    return { taxable: gross, tax: gross * rate / 100, total: gross + gross * rate / 100 };
  }

  function rowOf(item, doc, sale, meds) {
    const med = meds.find((m) => String(m._id ?? m.id) === text(item.productId))
      || meds.find((m) => text(m.name).toLowerCase() === text(item.productName || item.name).toLowerCase()) || null;
    const row = { name: text(item.productName || item.name), productId: text(item.productId) || (med ? String(med._id ?? med.id) : ''), med, item };
    if (sale) {
      Object.assign(row, Returns.looseOf(item, med));
      row.had = num(item.qty);
      row.rate = Returns.paidUnitOf(doc, item, Returns.billFactorOf(doc));
      row.price = num(item.price);
      row.batchNo = text(item.batchNumber);
      row.expiry = text(item.expiryDate);
      row.gstType = text(item.gstType) || 'na';
    } else {
      row.unit = text(item.unit) || text(med && med.unit);
      row.loose = false;
      row.per = 0;
      row.had = num(Money.purchasePaid(item)) + num(item.free);
      row.rate = Returns.purchaseRateOf(item, doc, med);
      row.price = row.rate;
      row.batchNo = text(item.batchNo);
      row.expiry = text(item.expiryDate || item.exp);
      row.gstType = 'exclude';
    }
    const g = item.gstRate ?? (med && med.gstRate);
    row.gstRate = g === undefined || g === null ? '' : g;
    row.back = 0;
    return row;
  }

  function buildNote(scr) {
    const sale = scr.type === 'Credit Note';
    scr.parties = [];
    scr.meds = [];
    scr.docs = [];
    scr.rows = [];
    scr.party = null;
    scr.doc = null;
    const head = el('div', { class: 'tp-vch-head' });
    const party = F.text('');
    const facts = el('div', { class: 'tp-vch-info' });
    const docBox = F.text('');
    Pick.bind(party, {
      title: 'List of Ledger Accounts',
      items: () => (sale ? [CASH, ...scr.parties.map(V.partyItem)] : scr.parties.map(V.vendItem)),
      onSelect: (item) => takeParty(item),
    });
    Pick.bind(docBox, {
      title: sale ? 'Sales Invoices of the Party' : 'Purchase Bills of the Party', allowBlank: !sale,
      items: () => scr.docs.map((d, i) => ({
        id: String(i), rec: d, right: TP.money(d.grandTotal), sub: TP.dfmt(dayOfDoc(d)),
        label: text(sale ? d.invoiceId || d.invoiceNumber : d.billNo || d.purchaseNo) || '—',
      })),
      onSelect: (item) => takeDoc(item ? item.rec : null),
      after: () => { if (scr.rows[0]) scr.rows[0].box.focus(); },
    });
    head.append(F.row('Party A/c name', party), facts,
      sale ? F.row('Original Invoice No.', docBox) : F.row('Against their bill', docBox, 'the purchase the goods came in on'));
    V.docSeriesRow(scr, sale ? 'creditNote' : 'debitNote', head);
    const table = el('table', { class: 'tp-vgrid tp-ngrid' }, el('thead', {}, el('tr', {},
      ['Name of Item', 'Batch', 'Expiry', sale ? 'Sold' : 'Came in', sale ? 'Rate' : 'Rate (before GST)', 'Back', 'Amount'].map((h) => el('th', { text: h })))));
    const tbody = el('tbody');
    table.append(tbody);
    const total = el('b', { class: 'tp-tamt' });
    const refund = F.text('Cash');
    Pick.bind(refund, { title: 'Refund by', value: 'cash', items: () => REFUND.map(([id, label]) => ({ id, label })) });
    refund._pick.id = 'cash';
    const reason = F.text('');
    scr.body.append(head, table, el('div', { class: 'tp-vch-totals' }, el('span', { class: 'tp-lbl', text: 'Total' }), total));
    scr.foot.append(sale ? F.row('Refund by', refund) : F.shown('Settlement', 'Set against their unpaid bills'), F.row('Reason / Narration', reason));

    const sum = () => { total.textContent = TP.money(scr.rows.reduce((a, r) => a + (num(r.back) > 0 ? rowMoney(r, sale).total : 0), 0)); };

    async function takeParty(item) {
      scr.party = item;
      scr.doc = null;
      docBox.value = '';
      docBox._pick.id = null;
      docBox._pick.item = null;
      drawRows([]);
      scr.docs = [];
      if (!item) { facts.textContent = ''; return; }
      try {
        scr.docs = sale ? await saleBills(item) : await purchasesOf(item);
        const n = scr.docs.length;
        facts.textContent = `${n} ${sale ? (n === 1 ? 'bill' : 'bills') : (n === 1 ? 'purchase' : 'purchases')} to choose from — the list on the right`;
      } catch (e) {
        facts.textContent = (e && e.message) || 'Could not read the bills';
      }
      Pick.refreshActive();
    }
    async function saleBills(item) {
      const all = ((await Reports.load()) || []).filter((b) => !Money.isOpening(b));
      let mine;
      if (item.id === CASH.id) mine = all.filter((b) => !text(b.customerName) && !text(b.customerPhone));
      else {
        const c = item.rec || {};
        const ph = phone10(c.phone);
        const name = text(c.name).toLowerCase();
        mine = all.filter((b) => (ph && phone10(b.customerPhone) === ph) || (name && text(b.customerName).toLowerCase() === name));
      }
      return mine.sort(newest).slice(0, 300);
    }
    async function purchasesOf(item) {
      const all = ((await Suppliers.purchases()) || []).filter((p) => text(p.billNo).toUpperCase() !== 'OPENING');
      const c = item.rec || {};
      const id = String(c._id ?? c.id ?? '');
      const name = text(c.name).toLowerCase();
      return all.filter((p) => (id && String(p.vendorId) === id) || text(p.vendorName).toLowerCase() === name).sort(newest).slice(0, 300);
    }

    function takeDoc(doc) {
      scr.doc = doc;
      if (!doc) { drawRows([]); return; }
      const items = (doc.items || []).filter((it) => num(it.qty) > 0 && !it.returned && !(num(it.total) < 0));
      drawRows(items.map((it) => rowOf(it, doc, sale, scr.meds)));
      scr.dirty = true;
    }
    function drawRows(rows) {
      scr.rows = rows;
      tbody.replaceChildren(...rows.map((r) => {
        r.box = F.qty('', { class: 'tp-back' });
        r.amount = el('td', { class: 'tp-amt' });
        r.box.addEventListener('input', () => {
          r.back = Math.max(0, num(r.box.value));
          r.amount.textContent = r.back > 0 ? TP.money(rowMoney(r, sale).total) : '';
          sum();
        });
        return el('tr', {}, el('td', { text: r.name + (r.med ? '' : ' (not on the shelf now)') }), el('td', { text: r.batchNo || '—' }),
          el('td', { text: r.expiry ? TP.Data.expShow(r.expiry) : '' }), el('td', { text: Number(r.had.toFixed(3)) + ' ' + r.unit }),
          el('td', { class: 'tp-amt', text: TP.money(r.rate) }), el('td', {}, r.box), r.amount);
      }));
      sum();
    }

    scr.firstField = party;
    scr.note = { party, docBox, refund, reason, sale };
    const quiet = (p) => Promise.resolve().then(p).catch(() => []);
    Promise.all([quiet(() => (sale ? TP.Data.customers() : TP.Data.vendors())), quiet(() => TP.Data.items())]).then(([parties, meds]) => {
      scr.parties = Array.isArray(parties) ? parties : [];
      scr.meds = Array.isArray(meds) ? meds : [];
      Pick.refreshActive();
    });
  }

  async function acceptNote(scr) {
    const { party, docBox, refund, reason, sale } = scr.note;
    if (!scr.party) { await Modal.alert('Choose the party first.'); party.focus(); return false; }
    if (!scr.doc) {
      await Modal.alert(sale ? 'Choose the invoice the medicines were sold on.' : 'Choose the purchase bill the medicines came in on.');
      docBox.focus();
      return false;
    }
    const back = scr.rows.filter((r) => num(r.back) > 0);
    if (!back.length) { await Modal.alert('Say how many of each came back.'); return false; }
    const over = back.find((r) => num(r.back) > r.had + 1e-9);
    if (over && !(await Modal.confirm('More than there is', { detail: `${over.name}: only ${Number(over.had.toFixed(3))} ${sale ? 'were sold on that bill' : 'came in'}. Save anyway?` }))) return false;
    const list = back.map((r) => ({
      name: r.name, productId: r.productId, med: r.med, batchNo: r.batchNo, expiry: r.expiry, unit: r.unit, loose: !!r.loose, per: r.per,
      rate: r.rate, price: r.price, qty: num(r.back), gstRate: r.gstRate, gstType: sale ? r.gstType || 'na' : 'exclude',
    }));
    const partyName = scr.party.id === CASH.id ? 'Cash' : scr.party.label;
    const way = sale ? (refund._pick.id || 'cash') : 'cash';
    if (sale && way === 'credit' && !text(scr.doc.customerName) && !text(scr.doc.customerPhone)) {
      await Modal.alert('This bill names no customer, so the return has nobody to be held for. Refund it in cash or UPI.');
      refund.focus();
      return false;
    }
    const out = await Returns.file({
      sale, list, party: partyName, bill: sale ? scr.doc : null, againstId: sale ? '' : String(scr.doc._id ?? scr.doc.id ?? ''),
      reason: text(reason.value), refundMethod: way, series: scr.docSeries, medicines: scr.meds,
      date: TP.dayStart(scr.dayNow() || TP.today()),
    });
    if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
    if (typeof Reports !== 'undefined' && Reports.forget) Promise.resolve().then(() => Reports.forget()).catch(() => {});
    const t = list.reduce((a, r) => {
      const m = rowMoney({ back: r.qty, rate: r.rate, gstRate: r.gstRate, gstType: r.gstType }, sale);
      return { taxable: a.taxable + m.taxable, tax: a.tax + m.tax, total: a.total + m.total };
    }, { taxable: 0, tax: 0, total: 0 });
    const note = (out && out.note) || {};
    const no = text(note.creditNoteId || note.debitNoteId);
    const off = out && out.adjusted > NOTHING ? ` · ${TP.money(out.adjusted)} off ${partyName}'s bills` : '';
    const held = out && out.held > NOTHING ? ` · ${TP.money(out.held)} held for ${partyName} as an advance` : '';
    App.msg(`${scr.type} ${no} saved · ${TP.money(t.total)}${off}${held}`);
    const doc = scr.doc;
    Promise.resolve().then(async () => {
      if (!(await Modal.confirm(sale ? 'Print the credit note?' : 'Print the debit note?'))) return;
      Returns.paper(list, { taxable: t.taxable, tax: t.tax, amount: t.total, total: t.total }, {
        sale, party: partyName, billRef: sale ? text(doc.invoiceId) : '', againstRef: sale ? '' : text(doc.billNo),
        againstDate: sale ? '' : doc.billDate || doc.date, reason: text(reason.value), noteNo: no, when: note.date || new Date().toISOString(),
      });
    });
    return true;
  }

  TP.Vouchers.Journal = { build: buildJournal, accept: acceptJournal };
  TP.Vouchers.Note = { build: buildNote, accept: acceptNote, rowMoney };
})();
