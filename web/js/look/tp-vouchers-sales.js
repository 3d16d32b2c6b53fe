// The Sales voucher: the counter's own bill drawn as an item invoice. Every box
// reads and writes `Bill`, and Accept files through the counter's save, so a
// bill typed here is the bill on the counter and the other way round.
(() => {
  const { App, Modal, Pick, F, el } = TP;
  const V = TP.Vouchers;
  const NOTHING = 0.004;
  const text = (v) => String(v ?? '').trim();
  const num = (v) => { const n = Number(String(v ?? '').replace(/,/g, '')); return Number.isFinite(n) ? n : 0; };
  const on = (key, dflt) => { const v = V.setting(key, dflt); return !(v === false || v === 0 || v === '' || v === 'false' || v === '0' || v === 'off'); };
  // The page's top-level objects are not properties of the window: each is named where it is read.
  const near = {
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null), Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null), PayInto: () => (typeof PayInto !== 'undefined' ? PayInto : null),
  };
  const has = (o, k) => { const g = near[o](); return !!g && typeof g[k] === 'function'; };
  const mm = (exp) => { const s = text(TP.Data.expShow(exp)); return s; };
  const lineName = (n) => n + (n === 1 ? ' line' : ' lines');
  // A keystroke rewrites only what changed: an unchanged text left alone keeps
  // the 60-row grid out of layout and paint. A cell's one text takes the new
  // words in place, so no node comes or goes for the page's watchers.
  const put = (node, s) => {
    const t = node.firstChild;
    if (s && t && t.nodeType === Node.TEXT_NODE && !t.nextSibling) { if (t.data !== s) t.data = s; } else if (node.textContent !== s) node.textContent = s;
  };
  const putValue = (box, s) => { if (box.value !== s) box.value = s; };

  const PAY = [['cash', 'Cash'], ['upi', 'UPI'], ['card', 'Card'], ['credit', 'Credit (udhaar)'], ['split', 'Cash + UPI']];
  const payName = (m) => (PAY.find((p) => p[0] === m) || PAY[0])[1];
  const GST_WORDS = {
    none: 'Without GST — no tax on this bill; it prints as a Bill of Supply',
    extra: 'GST Extra — the tax goes on top of each rate on this bill',
    '': 'With GST — each medicine at its own rate',
  };
  const CASH = { id: '__cash', label: 'Cash', sub: 'A counter sale — no account' };
  // The ways of paying each mode lands money by, for the account rows.
  const WAYS_OF = { cash: ['cash'], upi: ['upi'], card: ['card'], split: ['cash', 'upi'], credit: [] };
  const ACCOUNT_ROWS = [['cash', 'Cash A/c'], ['upi', 'UPI A/c'], ['card', 'Card A/c']];
  const CHARGE_NAMES = ['Delivery', 'Packing', 'Courier'];

  function build(scr) {
    const s = Bill.state;
    const alter = !!scr.opts.alter;
    scr.carried = !alter && s.lines.length > 0;
    if (!alter && !s.lines.length && !Bill.editing()) Bill.clear();
    scr.items = [];
    scr.parties = [];
    scr.doctors = [];
    scr.rows = [];
    scr.listDone = false;
    scr.quitWords = 'This bill is not saved — it goes.';
    scr.discard = () => { if (!scr.saved) { Bill.clear(); if (Bill.peekNo) Bill.peekNo(); } };
    const showNo = () => { if (!scr.saved && App.top() === scr) scr.no.textContent = text(scr.opts.no || Bill.state.billNo); };
    showNo();
    if (!scr.opts.no && Bill.peekNo) Promise.resolve(Bill.peekNo()).then(showNo, () => {});
    if (text(Bill.state.billDate)) scr.setDate(Bill.state.billDate);
    scr.onDate = (day) => { Bill.state.billDate = day === TP.today() && !Bill.editing() ? '' : day; Bill.changed('date'); };

    // ---- The head
    const head = el('div', { class: 'tp-vch-head' });
    const box = {};
    box.party = F.text('');
    const partyPick = Pick.bind(box.party, {
      title: 'List of Ledger Accounts', freeText: true,
      items: () => [CASH, ...scr.parties.map(V.partyItem)],
      create: TP.Masters && TP.Masters.ledgerForm ? (typed) => createParty(typed) : null,
      after: (item) => { takeParty(item); toFirstWaiting(); },
    });
    scr.facts = el('div', { class: 'tp-vch-info' });
    const rows = {};
    const row = (name, label, node, note) => { rows[name] = F.row(label, node, note); head.append(rows[name]); return node; };
    row('party', 'Party A/c name', box.party);
    head.append(scr.facts);
    const series = near.Series();
    if (!Bill.editing() && series && series.extra().length) {
      box.series = F.text(series.nameOf(s.series));
      Pick.bind(box.series, {
        title: 'Bill Series', value: text(s.series) || 'main',
        items: () => [{ id: 'main', label: 'Main', sub: 'the series every bill used before' },
          ...series.extra().map((x) => ({ id: String(x.id), label: text(x.name), sub: text(x.prefix) + ' · next ' + text(x.preview) }))],
        onSelect: (item) => {
          if (!item) return;
          Bill.setSeries(item.id === 'main' ? '' : item.id);
          scr.no.textContent = '';
          if (Bill.peekNo) Promise.resolve(Bill.peekNo()).then(showNo, () => {});
        },
      });
      row('series', 'Series', box.series);
    }
    if (V.setting('bizType', '') === 'both') {
      box.level = F.text('');
      Pick.bind(box.level, {
        title: 'Price Levels', value: Bill.isWholesale() ? 'wholesale' : 'retail',
        items: () => [{ id: 'retail', label: 'Retail — a patient' }, { id: 'wholesale', label: 'Wholesale — a firm' }],
        onSelect: (item) => { if (item) { Bill.setMode(item.id); redrawAll(); } },
      });
      row('level', 'Price level', box.level);
    }
    if (on('gstEnabled', false)) {
      box.gst = F.text('');
      Pick.bind(box.gst, {
        title: 'Tax on this Bill', value: Bill.gstMode(),
        items: () => [{ id: '', label: 'With GST', sub: 'each medicine at its own rate' },
          { id: 'extra', label: 'GST Extra', sub: 'GST added on top of every rate' },
          { id: 'none', label: 'Without GST — Bill of Supply', sub: 'no tax on any line' }],
        onSelect: (item) => { if (item) setGst(item.id); },
      });
      row('gst', 'GST', box.gst);
    }
    const patient = el('span', { class: 'tp-vch-three' });
    box.age = F.text(s.patientAge, { maxlength: '12', class: 'tp-short' });
    box.sex = F.text(s.patientSex, { maxlength: '8', class: 'tp-short' });
    Pick.bind(box.sex, {
      title: 'Sex', allowBlank: true, freeText: true, value: s.patientSex || null,
      items: () => [{ id: 'M', label: 'Male' }, { id: 'F', label: 'Female' }, { id: 'O', label: 'Other' }],
      onSelect: (item) => { Bill.state.patientSex = item ? item.id : ''; },
    });
    box.reg = F.text(s.patientRegNo, { class: 'tp-short' });
    patient.append(box.age, ' / ', box.sex, ' / ', box.reg);
    row('patient', 'Patient: age / sex / reg.', patient);
    box.address = row('address', 'Patient\'s address', F.text(s.patientAddress, { 'data-nonav': '' }), 'H1 register');
    box.doctor = F.text('');
    Pick.bind(box.doctor, {
      title: 'List of Doctors', allowBlank: true, freeText: true,
      items: () => scr.doctors.map((d) => ({ id: text(d.name), label: text(d.name),
        sub: [text(d.address), (d.bills || d.count || 0) + ((d.bills || d.count) === 1 ? ' bill' : ' bills')].filter(Boolean).join(' · '), rec: d })),
      onSelect: (item) => takeDoctor(item),
      after: () => { if (displayed(rows.docAddress) && !text(box.docAddress.value)) box.docAddress.focus(); else backFromHead(); },
    });
    row('doctor', 'Doctor', box.doctor, 'Schedule H, H1, X');
    box.docAddress = row('docAddress', 'Doctor\'s address', F.text(s.doctorAddress, { 'data-nonav': '' }));
    box.gstin = row('gstin', 'Buyer\'s GSTIN', F.text(s.buyerGstin, { maxlength: '15' }));
    box.dl = row('dl', 'Buyer\'s D.L. No.', F.text(s.buyerDl, { 'data-nonav': '' }), 'a scheduled sale is made against it');
    const bindText = (b, field, fix = (v) => v) => b.addEventListener('input', () => { Bill.state[field] = fix(b.value); Bill.changed('head'); });
    bindText(box.age, 'patientAge');
    bindText(box.reg, 'patientRegNo');
    bindText(box.address, 'patientAddress');
    bindText(box.docAddress, 'doctorAddress');
    bindText(box.gstin, 'buyerGstin', (v) => v.toUpperCase());
    box.gstin.addEventListener('input', () => { box.gstin.value = box.gstin.value.toUpperCase(); facts(); });
    bindText(box.dl, 'buyerDl');
    box.address.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
      e.preventDefault();
      const needsDoctor = Bill.rxLines().length && !text(Bill.state.doctor);
      if (!scr.listDone || needsDoctor) box.doctor.focus(); else backFromHead();
    });
    for (const b of [box.docAddress, box.dl]) {
      b.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.ctrlKey && !e.altKey) { e.preventDefault(); backFromHead(); } });
    }

    // ---- The grid
    const grid = el('table', { class: 'tp-vgrid tp-sgrid' });
    const freeShown = () => Bill.isWholesale() || on('billFree', false);
    grid.append(el('thead', {}, el('tr', {}, ['Sl', 'Name of Item', 'Batch', 'Quantity', 'Free', 'Rate', 'per', 'Disc %', 'GST %', 'Amount']
      .map((h) => el('th', { text: h, class: h === 'Free' ? 'tp-free' : null })))));
    const freeHead = grid.querySelector('th.tp-free');
    const tbody = el('tbody');
    scr.taxBody = el('tbody', { class: 'tp-tax' });
    grid.append(tbody, scr.taxBody);
    scr.totalRow = el('div', { class: 'tp-vch-totals' });

    // ---- The foot
    const foot = el('div', { class: 'tp-form-cols' });
    box.pay = F.text(payName(s.payMethod));
    Pick.bind(box.pay, {
      title: 'Modes of Payment', value: s.payMethod || 'cash',
      items: () => PAY.map(([id, label]) => ({ id, label })),
      onSelect: (item) => { if (!item) return; Bill.state.payMethod = item.id; Bill.state.received = ''; box.received.value = ''; payRows(); totals(); },
    });
    box.received = F.text(s.received);
    box.received.addEventListener('input', () => { Bill.state.received = box.received.value.replace(/,/g, ''); totals(); });
    box.cash = F.text(s.split.cash);
    box.cash.addEventListener('input', () => { Bill.state.split.cash = box.cash.value.replace(/,/g, ''); totals(); });
    box.upi = F.text(s.split.upi);
    box.upi.addEventListener('input', () => { Bill.state.split.upi = box.upi.value.replace(/,/g, ''); Bill.state.split.upiTyped = true; totals(); });
    box.discount = F.text(num(s.discount) > 0 ? String(s.discount) : '');
    box.discount.addEventListener('input', () => { Bill.state.discount = num(box.discount.value); Bill.state.discountIsPercent = false; Bill.changed('discount'); totals(); });
    scr.note = el('span', { class: 'tp-fnote' });
    scr.standing = el('div', { class: 'tp-vch-standing' });
    scr.charges = el('div', { class: 'tp-vch-charges' });
    for (const [way, label] of ACCOUNT_ROWS) {
      const b = F.text('');
      Pick.bind(b, {
        title: 'Cash / Bank Accounts', items: () => accountRows(way),
        onSelect: (item) => { if (item) { Bill.setInto(way, item.id); totals(); } },
      });
      box[way + 'Acct'] = b;
      rows[way + 'Acct'] = F.row(label, b);
    }
    const left = el('div', {});
    rows.discount = F.row('Discount on the bill', box.discount, 'rupees off the whole bill');
    rows.pay = F.row('Mode of payment', box.pay);
    rows.received = F.row('Received', box.received, null);
    rows.received.append(scr.note);
    rows.cash = F.row('Cash', box.cash);
    rows.upi = F.row('UPI', box.upi);
    left.append(rows.discount, rows.pay, scr.standing, rows.received, rows.cash, rows.upi,
      ...ACCOUNT_ROWS.map(([way]) => rows[way + 'Acct']), scr.charges);
    foot.append(left);
    scr.body.append(head, grid, scr.totalRow);
    scr.foot.append(foot);

    // ---- Rows of the grid
    function newRow(line) {
      const r = { line: null };
      r.tr = el('tr', { class: 'tp-vrow' });
      r.sl = el('td', { class: 'tp-sl' });
      r.item = F.text('');
      r.sub = el('div', { class: 'tp-sub' });
      r.batch = F.text('', { class: 'tp-batch' });
      r.qty = F.qty('', { class: 'tp-q' });
      r.loose = F.qty('', { class: 'tp-loose' });
      r.looseWord = el('span', { class: 'tp-lword' });
      r.looseWrap = el('span', { class: 'tp-plus' }, '+', r.loose, r.looseWord);
      r.free = F.qty('', { class: 'tp-free' });
      r.rate = F.amount(0, { class: 'tp-rate' });
      r.per = el('td', { class: 'tp-per' });
      r.disc = F.qty('', { class: 'tp-disc', 'data-nonav': '' });
      r.gst = el('td', { class: 'tp-gstp' });
      r.amount = el('td', { class: 'tp-amt' });
      r.freeTd = el('td', { class: 'tp-free' }, r.free);
      r.tr.append(r.sl, el('td', { class: 'tp-name' }, r.item, r.sub), el('td', {}, r.batch),
        el('td', {}, r.qty, r.looseWrap), r.freeTd, el('td', {}, r.rate), r.per, el('td', {}, r.disc), r.gst, r.amount);
      Pick.bind(r.item, {
        title: 'List of Stock Items', endOfList: true, items: () => scr.itemRows || [],
        create: TP.Masters && TP.Masters.itemForm ? (typed) => V.createItem(scr, typed) : null,
        unknown: (typed) => (has('Billing', 'looksLikeCode') && Billing.looksLikeCode(typed) ? linkCode(scr, typed) : null),
        onEnd: () => closeList(),
        after: (item) => takeItem(r, item),
      });
      Pick.bind(r.batch, {
        title: 'List of Batches', allowBlank: true, items: () => batchRows(r),
        after: (item) => { if (item) takeBatch(r, item); r.qty.focus(); },
      });
      const qtyTyped = () => {
        if (!r.line) return;
        const p = r.line._product;
        const out = p && Bill.perPack(p) > 1 && !r.looseWrap.hidden
          ? Bill.setPackLoose(r.line, r.qty.value, r.loose.value) : Bill.setQty(r.line, r.qty.value);
        if (out && out.error) App.msg(out.error, 'err');
        if (!Bill.state.lines.includes(r.line)) { r.line = null; fill(r); }
        else if (document.activeElement !== r.rate) putValue(r.rate, TP.money(r.line.price).replace('(-)', '-'));
        cells(r);
        totals();
      };
      // A figure typed reads the shop's tax position once for all the work it sets off.
      const typed = (fn) => () => Bill.once(fn);
      r.qty.addEventListener('input', typed(qtyTyped));
      r.loose.addEventListener('input', typed(qtyTyped));
      r.free.addEventListener('input', typed(() => { if (!r.line) return; const out = Bill.setFree(r.line, r.free.value); if (out && out.error) App.msg(out.error, 'err'); cells(r); totals(); }));
      r.rate.addEventListener('input', typed(() => {
        if (!r.line) return;
        Bill.set(r.line, 'price', String(num(r.rate.value)));
        if (num(r.line.discPct) > 0) Bill.setDiscPct(r.line, r.line.discPct);
        cells(r); totals();
      }));
      r.disc.addEventListener('input', typed(() => { if (!r.line) return; Bill.setDiscPct(r.line, r.disc.value); cells(r); totals(); }));
      r.disc.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        if (!r.line) { r.item.focus(); return; }
        if (!(num(r.line.qty) > 0) && !(num(r.line.freeQty) > 0)) {
          App.msg(r.line.productName + ': how many?', 'err');
          r.qty.focus();
          return;
        }
        const at = scr.rows.indexOf(r);
        const next = scr.rows[at + 1] || addRow();
        next.item.focus();
      });
      r.line = line || null;
      scr.rows.push(r);
      tbody.append(r.tr);
      fill(r);
      return r;
    }
    const addRow = () => { const r = newRow(null); number(); return r; };
    const number = () => scr.rows.forEach((r, i) => { r.sl.textContent = String(i + 1); });

    function fill(r) {
      const l = r.line;
      const p = l && l._product;
      r.item._pick.id = l ? itemId(p, l) : null;
      r.item._pick.item = l ? { id: itemId(p, l), label: l.productName } : null;
      r.item.value = l ? l.productName : '';
      const many = !!p && Bill.batchesOf(p).length > 0;
      r.batch.disabled = !many;
      r.batch._pick.id = l ? text(l.batchNumber) || null : null;
      r.batch._pick.item = l && text(l.batchNumber) ? { id: text(l.batchNumber), label: text(l.batchNumber) } : null;
      r.batch.value = l ? text(l.batchNumber) || (many ? '—' : '') : '';
      const cut = !!p && Bill.perPack(p) > 1;
      r.looseWrap.hidden = !cut;
      if (l && cut) {
        const pl = Bill.packLoose(l);
        r.qty.value = String(pl.pack);
        r.loose.value = pl.loose ? String(pl.loose) : '';
        r.looseWord.textContent = text(p.extra && p.extra.looseUnit) || 'Tab';
      } else {
        r.qty.value = l ? String(num(l.qty)) : '';
        r.loose.value = '';
      }
      r.free.value = l && num(l.freeQty) > 0 ? String(num(l.freeQty)) : '';
      r.rate.value = l ? TP.money(l.price).replace('(-)', '-') : '';
      r.disc.value = l && num(l.discPct) > 0 ? String(num(l.discPct)) : '';
      for (const b of [r.qty, r.loose, r.free, r.rate, r.disc]) b.disabled = !l;
      r.freeTd.hidden = !freeShown();
      freeHead.hidden = !freeShown();
      grid.classList.toggle('tp-nofree', !freeShown());
      cells(r);
    }

    function cells(r) {
      const l = r.line;
      if (!l) { for (const c of [r.per, r.gst, r.amount, r.sub]) put(c, ''); r.sub.className = 'tp-sub'; return; }
      const type = V.effType(l);
      const rate = Money.rate(l.gstRate);
      put(r.per, text(l.unit));
      put(r.gst, type === 'na' || !(rate > 0) ? '—' : Money.qty(rate) + (type === 'exclude' ? '+' : ''));
      const gross = grossOf(l);
      put(r.amount, TP.money(figuresOf(r, type).amount));
      const p = l._product || {};
      const x = p.extra || {};
      const sch = text(x.schedule || p.schedule).toUpperCase();
      const warn = [l._batch && Bill.isExpired(l._batch) ? 'EXPIRED batch' : '', Bill.lineOverMrp(l) ? 'above the MRP' : '',
        Bill.oversold().includes(l) ? 'more than the batch holds' : ''].filter(Boolean);
      const parts = [text(l.expiryDate) ? 'Exp ' + mm(l.expiryDate) : '', num(l.mrp) > 0 ? 'MRP ' + TP.money(l.mrp) : '',
        l._batch ? 'Stock ' + TP.Data.stockWords(p, Bill.batchQty(l._batch)) : '',
        ['H', 'H1', 'X'].includes(sch) ? 'Sch ' + sch + ' — Rx' : '', text(l.rack) ? 'Rack ' + text(l.rack) : '',
        type === 'include' && rate > 0 ? 'rate includes GST — ' + TP.money(gross) + ' with tax' : '', warn.join(', ')];
      put(r.sub, parts.filter(Boolean).join(' · '));
      r.sub.classList.toggle('tp-over', warn.length > 0);
    }

    const itemId = (p, l) => String((p && (p._id ?? p.id ?? p.name)) ?? l.productId ?? l.productName);

    function takeItem(r, item) {
      if (!item) return;
      const p = item.rec;
      if (r.line && itemId(r.line._product, r.line) === item.id) { r.batch.disabled ? r.qty.focus() : r.batch.focus(); return; }
      if (r.line) { Bill.remove(r.line); r.line = null; }
      const out = Bill.add(p);
      if (out.error) { App.msg(out.error, 'err'); r.line = null; fill(r); r.item.focus(); totals(); return; }
      const other = scr.rows.find((x) => x !== r && x.line === out.line);
      if (other) {
        r.line = null; fill(r);
        fill(other);
        totals();
        App.msg(`${out.line.productName} is on line ${scr.rows.indexOf(other) + 1} — one more there`);
        other.qty.focus();
        return;
      }
      r.line = out.line;
      if (out.warning) App.msg(out.warning, 'err');
      scr.dirty = true;
      fill(r);
      heads();
      totals();
      (r.batch.disabled ? r.qty : r.batch).focus();
    }

    function batchRows(r) {
      const l = r.line;
      const p = l && l._product;
      if (!p) return [];
      const list = Bill.batchesOf(p).filter((b) => Bill.batchQty(b) > 0 || text(Bill.batchNo(b)) === text(l.batchNumber));
      const dated = list.filter((b) => text(Bill.batchExp(b))).sort((a, b) => (Dates.expiry(Bill.batchExp(a)) < Dates.expiry(Bill.batchExp(b)) ? -1 : 1));
      return [...dated, ...list.filter((b) => !text(Bill.batchExp(b)))].map((b) => ({
        id: text(Bill.batchNo(b)) || '—', label: text(Bill.batchNo(b)) || '—', rec: b,
        right: TP.Data.stockWords(p, Bill.batchQty(b)),
        sub: ['Exp ' + (text(Bill.batchExp(b)) ? mm(Bill.batchExp(b)) : 'no expiry'), 'MRP ' + TP.money(Bill.batchMrp(b, p)),
          Bill.isExpired(b) ? 'EXPIRED' : ''].filter(Boolean).join(' · '),
      }));
    }

    function takeBatch(r, item) {
      const l = r.line;
      if (!l || text(l.batchNumber) === item.id) return;
      const p = l._product;
      const keep = { qty: l.qty, loose: l.loose };
      Bill.remove(l);
      let out = Bill.add(p, { batch: item.rec, qty: keep.qty, loose: keep.loose });
      if (out.error) { App.msg(out.error, 'err'); out = Bill.add(p, { qty: keep.qty, loose: keep.loose }); } else if (out.warning) App.msg(out.warning, 'err');
      r.line = out.line || null;
      fill(r);
      totals();
    }

    function closeList() {
      for (const r of [...scr.rows]) {
        if (r.line || scr.rows.length === 1) continue;
        r.tr.remove();
        scr.rows.splice(scr.rows.indexOf(r), 1);
      }
      if (scr.rows.length === 1 && !scr.rows[0].line) fill(scr.rows[0]);
      number();
      if (!Bill.state.lines.length) {
        App.msg('Put at least one medicine on it', 'err');
        scr.rows[0].item.focus();
        return;
      }
      const last = scr.rows[scr.rows.length - 1];
      if (last.line) addRow();
      scr.listDone = true;
      toPayment();
    }

    // The save's checks, asked while the patient is still at the counter.
    function toPayment() {
      if (on('rxWarn', true) && !Bill.isWholesale()) {
        if (Bill.rxLines().length && !text(Bill.state.doctor)) {
          App.msg('A Schedule H medicine is on the bill — the doctor\'s name', 'err');
          heads();
          box.doctor.focus();
          return;
        }
        if (Bill.h1Lines().length && !text(Bill.state.patientAddress)) {
          App.msg('An H1 medicine is on the bill — the patient\'s address goes in the register', 'err');
          heads();
          box.address.focus();
          return;
        }
      }
      box.pay.focus();
    }
    function backFromHead() {
      if (scr.listDone && Bill.state.lines.length) toPayment(); else toFirstWaiting();
    }
    function toFirstWaiting() {
      const r = scr.rows.find((x) => !x.line) || addRow();
      r.item.focus();
    }

    // ---- The party and the doctor
    function takeParty(item) {
      const st = Bill.state;
      if (!item || item.id === CASH.id) {
        for (const k of ['customerName', 'customerPhone', 'patientAddress', 'patientAge', 'patientSex', 'patientRegNo', 'buyerGstin', 'buyerDl', 'buyerState', 'creditDays']) st[k] = '';
        if (st.rateRule) Bill.setRateRule(null);
        box.party.value = 'Cash';
      } else if (item.rec) {
        const c = item.rec;
        st.customerName = text(c.name);
        st.customerPhone = text(c.phone);
        st.patientAddress = text(c.address) || st.patientAddress;
        st.patientAge = text(c.age);
        st.patientSex = text(c.sex);
        st.patientRegNo = text(c.regNo);
        st.buyerGstin = text(c.gstin).toUpperCase();
        st.buyerDl = text(c.dl || c.drugLicense);
        st.buyerState = text(c.stateCode || c.state);
        st.creditDays = text(c.creditDays);
        if (!text(st.doctor) && text(c.doctor)) st.doctor = text(c.doctor);
        Bill.setRateRule(c.rateRule || null);
        if (c.firm && V.setting('bizType', '') === 'both' && !Bill.isWholesale()) Bill.setMode('wholesale');
      } else {
        st.customerName = item.label;
      }
      Bill.changed('party');
      scr.dirty = true;
      headBoxes();
      redrawAll();
    }
    function takeDoctor(item) {
      const st = Bill.state;
      st.doctor = item ? item.label : '';
      const addr = item && item.rec ? text(item.rec.address) : '';
      if (!text(st.doctorAddress) && addr) { st.doctorAddress = addr; box.docAddress.value = addr; }
      Bill.changed('doctor');
      heads();
      App.chrome();                 // Alt+K follows the doctor
    }
    async function createParty(typed) {
      const saved = await TP.Masters.ledgerForm({ group: 'Sundry Debtors', name: typed });
      if (!saved) return null;
      TP.Data.forget('customers');
      scr.parties = await TP.Data.customers().catch(() => scr.parties);
      const name = text(saved.name).toLowerCase();
      const c = scr.parties.find((x) => text(x.name).toLowerCase() === name) || { name: saved.name, phone: saved.phone };
      const item = V.partyItem(c);
      takeParty(item);
      return item;
    }

    function headBoxes() {
      const st = Bill.state;
      box.party.value = text(st.customerName) || 'Cash';
      box.party._pick.id = text(st.customerName) ? partyIdOf(st) : CASH.id;
      box.age.value = st.patientAge; box.sex.value = st.patientSex; box.reg.value = st.patientRegNo;
      box.address.value = st.patientAddress; box.docAddress.value = st.doctorAddress;
      box.doctor.value = st.doctor; box.doctor._pick.id = text(st.doctor) || null;
      box.gstin.value = st.buyerGstin; box.dl.value = st.buyerDl;
      if (box.level) box.level.value = Bill.isWholesale() ? 'Wholesale — a firm' : 'Retail — a patient';
      if (box.gst) box.gst.value = { '': 'With GST', extra: 'GST Extra', none: 'Without GST — Bill of Supply' }[Bill.gstMode()] || 'With GST';
    }
    function partyIdOf(st) {
      const found = findParty(st);
      return found ? V.partyItem(found).id : text(st.customerName).toLowerCase();
    }
    function findParty(st) {
      const phone = text(st.customerPhone).replace(/\D/g, '').slice(-10);
      const name = text(st.customerName).toLowerCase();
      return scr.parties.find((c) => phone && text(c.phone).replace(/\D/g, '').slice(-10) === phone)
        || scr.parties.find((c) => name && text(c.name).toLowerCase() === name) || null;
    }

    function heads() {
      const whole = Bill.isWholesale();
      const h1 = Bill.h1Lines().length > 0;
      rows.patient.hidden = whole;
      rows.address.hidden = whole;
      rows.gstin.hidden = !whole;
      rows.dl.hidden = !whole;
      rows.docAddress.hidden = whole || !(h1 || text(Bill.state.doctorAddress));
      rows.discount.hidden = !(on('billDiscount', false) || num(Bill.state.discount) > 0);
      facts();
    }
    function facts() {
      const st = Bill.state;
      const due = Bill.isWholesale() && Bill.dueDate ? Bill.dueDate() : '';
      scr.facts.textContent = [text(st.customerPhone), text(st.buyerGstin) ? 'GSTIN ' + text(st.buyerGstin) : '',
        text(st.buyerDl) ? 'D.L. ' + text(st.buyerDl) : '', Bill.interState() ? 'IGST — another state' : '',
        due ? 'due ' + TP.dfmt(due) : ''].filter(Boolean).join('  ·  ');
    }
    function payRows() {
      const m = Bill.state.payMethod || 'cash';
      rows.received.hidden = !(m === 'cash' || m === 'credit');
      rows.received.querySelector('.tp-flabel').textContent = m === 'credit' ? 'Paid now' : 'Received';
      rows.cash.hidden = rows.upi.hidden = m !== 'split';
      const P = near.PayInto();
      const asks = !!P && P.asks();
      for (const [way] of ACCOUNT_ROWS) {
        const b = box[way + 'Acct'];
        rows[way + 'Acct'].hidden = !(asks && (WAYS_OF[m] || []).includes(way));
        if (rows[way + 'Acct'].hidden) continue;
        const id = P.shown(way, Bill.intoOf(way));
        b._pick.id = id || null;
        b.value = text((P.all().find((a) => text(a._id) === id) || {}).name);
      }
    }
    function accountRows(way) {
      const P = near.PayInto();
      if (!P) return [];
      return P.choices(way).map((a) => ({ id: text(a._id), label: text(a.name), sub: P.GROUP[a.kind] || text(a.kind), right: a.isDefault ? 'usual' : '' }));
    }

    // ---- Charges: a name and an amount box for each charge on the bill.
    function chargeRows() {
      scr.charges.replaceChildren(...Bill.state.charges.map((c, i) => {
        const name = F.text(c.name, { maxlength: '40' });
        const amount = F.text(text(c.amount) !== '' ? text(c.amount) : num(c.usual) > 0 ? String(c.usual) : '', { class: 'tp-short' });
        name.addEventListener('input', () => Bill.renameCharge(i, name.value));
        name.addEventListener('change', () => { totals(); });
        amount.addEventListener('input', () => { Bill.setCharge(i, amount.value.replace(/,/g, '')); totals(); });
        const r = F.row('Charge ' + (i + 1), el('span', { class: 'tp-vch-three' }, name, ' ', amount), 'charge');
        r.dataset.charge = String(i);
        return r;
      }));
    }
    function addCharge() {
      const on = Bill.state.charges.map((c) => text(c.name).toLowerCase());
      const usual = Bill.chargeList().map((c) => c.name);
      const name = [...usual, ...CHARGE_NAMES].find((n) => !on.includes(text(n).toLowerCase()))
        || 'Charge ' + (Bill.state.charges.length + 1);
      Bill.addCharge(name);
      scr.dirty = true;
      chargeRows();
      totals();
      App.chrome();
      const last = scr.charges.lastElementChild;
      const b = last && last.querySelector('input');
      if (b) { b.focus(); b.select(); }
    }

    function setGst(want) {
      const tax = has('Settings', 'tax') ? Settings.tax() : { collects: true };
      if (tax && tax.collects === false && want !== 'none') {
        App.msg(tax.chosen === 'composition' ? 'A composition shop may not charge GST — every bill is a Bill of Supply'
          : 'A shop not registered for GST may not charge it', 'err');
        return;
      }
      Bill.setGstMode(want);
      headBoxes();
      scr.rows.forEach(fill);
      totals();
      App.chrome();
      App.msg(GST_WORDS[Bill.gstMode()] || GST_WORDS['']);
    }

    function redrawAll() { scr.rows.forEach(fill); heads(); payRows(); chargeRows(); totals(); }

    // ---- The totals
    function totals() { Bill.once(workTotals); }
    function workTotals() {
      const t = Bill.totals();
      const tax = [];
      const bound = scr.rows.filter((r) => r.line);
      const types = Bill.effTypes(bound.map((r) => r.line));
      let shown = 0, printed = 0;
      bound.forEach((r, i) => { const f = figuresOf(r, types[i]); shown += f.amount; printed += f.printed; });
      const less = shown - (t.goodsTaxable ?? t.taxable);
      if (Math.abs(less) > NOTHING) tax.push(['Less : Discount', -less]);
      const mix = t.goodsTaxable > NOTHING && t.goodsTax > 0 ? t.goodsTax / t.goodsTaxable : 0;
      for (const c of t.charges || []) if (c.amount > 0) tax.push([c.name, c.amount / (1 + mix)]);
      // Each half as printed, the second taking the paisa the first left, so the two make the tax.
      const cgst = Money.round2(t.cgst);
      if (t.cgst > NOTHING) tax.push(['CGST', cgst]);
      if (t.sgst > NOTHING) tax.push(['SGST', Money.round2(Money.round2(t.cgst + t.sgst) - cgst)]);
      if (t.igst > NOTHING) tax.push(['IGST', t.igst]);
      // The round off is what the rows as shown leave to the total, so the screen adds up to the paisa.
      const shownSum = printed + tax.reduce((a, x) => a + Money.round2(x[1]), 0);
      const off = Money.round2(t.grandTotal - shownSum);
      if (Math.abs(off) > NOTHING) tax.push(['Round Off', off]);
      // The same rows as before take their new amounts in place.
      const taxRows = [...scr.taxBody.rows];
      if (taxRows.length !== tax.length || tax.some(([label], i) => taxRows[i].cells[0].textContent !== label)) {
        scr.taxBody.replaceChildren(...tax.map(([label]) => el('tr', {},
          el('td', { colspan: '9', class: 'tp-lbl', text: label }), el('td', { class: 'tp-amt' }))));
      }
      tax.forEach(([, amount], i) => put(scr.taxBody.rows[i].cells[1], TP.money(amount)));
      const units = [...new Set(Bill.state.lines.map((l) => text(l.unit)))];
      const q = Bill.state.lines.reduce((a, l) => a + num(l.qty), 0);
      if (!scr.totalRow.firstChild) {
        scr.totalRow.append(el('span', { class: 'tp-lbl', text: 'Total' }), el('span', { class: 'tp-tq' }), el('b', { class: 'tp-tamt' }));
      }
      put(scr.totalRow.querySelector('.tp-tq'), units.length === 1 && q > 0 ? Number(q.toFixed(3)) + ' ' + units[0] : '');
      put(scr.totalRow.querySelector('.tp-tamt'), TP.money(t.grandTotal));
      put(scr.note, payNote(t));
      if (document.activeElement !== box.pay) putValue(box.pay, payName(Bill.state.payMethod));
      standingRows(t);
    }
    function payNote(t) {
      const st = Bill.state;
      const pn = Bill.payNow ? Bill.payNow(t.grandTotal) : { toPay: t.grandTotal, oldPaid: 0 };
      const got = num(st.received);
      const had = receivedOnFile();
      if (st.payMethod === 'credit' && had - num(t.grandTotal) > NOTHING) return `${TP.money(had - num(t.grandTotal))} received past the bill — held for ${whoOf(st)} as an advance`;
      // On a correction the counter's `toPay` is already what the bill owes past the money on file.
      if (st.payMethod === 'credit' && had > NOTHING) return 'Udhaar ' + TP.money(Math.max(0, pn.toPay - got));
      if (st.payMethod === 'cash' && got - pn.toPay > NOTHING) {
        return pn.oldPaid > NOTHING ? TP.money(pn.oldPaid) + ' against the old due · change ' + TP.money(pn.change ?? (got - pn.toPay - pn.oldPaid))
          : 'Change ' + TP.money(got - pn.toPay);
      }
      if (st.payMethod === 'cash' && got > NOTHING && pn.toPay - got > NOTHING) return 'Udhaar ' + TP.money(pn.toPay - got) + ' — a credit bill';
      if (st.payMethod === 'credit') return 'Udhaar ' + TP.money(Math.max(0, pn.toPay - got));
      return '';
    }
    // What receipts and collections set against the bill being altered, while it stays on credit.
    function receivedOnFile() {
      const f = Bill.editing() ? Bill.state.filed : null;
      return f && f.paymentMethod === 'credit' && Bill.state.payMethod === 'credit' ? Math.max(0, Money.round2(num(f.creditPaid))) : 0;
    }
    // The old due as the service works it from the records, once read; till
    // then, or when it cannot be read, the counter's own sum of the bills. It is
    // the figure Alt+B and the saved bill's previous balance go by.
    const asked = { key: '', at: 0 };
    function owedNow(pos) {
      const st = Bill.state;
      const party = { name: text(st.customerName), phone: text(st.customerPhone) };
      if (!pos) return pos;
      const read = TP.Data.standingKept('customer', party);
      if (!read) {
        const key = party.phone + '|' + party.name;
        if (asked.key !== key || Date.now() - asked.at > 30000) {
          Object.assign(asked, { key, at: Date.now() });
          TP.Data.standing('customer', party).then(() => { if (App.top() === scr) { totals(); App.chrome(); } }, () => {});
        }
        return pos;
      }
      const due = Math.max(0, Money.round2(num(read.due)));
      st.prevDue = due > NOTHING ? String(due) : '';
      return Object.assign({}, pos, { billsDue: num(read.billsDue), offBills: num(read.offBills), due, open: num(read.open) });
    }
    function standingRows(t) {
      scr.pos = null;
      const shown = [];
      if (receivedOnFile() > NOTHING) shown.push(['Received', TP.money(receivedOnFile())]);
      if (!Bill.editing() && has('Billing', 'standing')) {
        const { pos: counted, pn } = Billing.standing(t);
        const pos = owedNow(counted);
        scr.pos = pos;
        if (pos && pos.due > NOTHING) shown.push(['Old due' + Billing.dueWhat(pos), TP.money(pos.due)]);
        if (pos && (pos.advance > NOTHING || (pn && pn.heldUsed > NOTHING))) {
          shown.push(['Advance with you', pn.heldUsed > NOTHING
            ? `${TP.money(pos.advance)} — ${TP.money(pn.heldUsed)} used, to pay now ${TP.money(pn.toPay)}`
            : `${TP.money(pos.advance)} — Alt+J to use it on this bill`]);
        }
      }
      const key = JSON.stringify(shown);
      if (scr.standing.dataset.shown === key) return;
      scr.standing.dataset.shown = key;
      scr.standing.replaceChildren(...shown.map(([label, value]) => F.shown(label, value)));
    }

    // ---- Buttons, removal, the standing watcher
    scr.extraButtons = () => {
      const mode = Bill.gstMode();
      const edit = Bill.editing();
      const pos = scr.pos;
      const pn = Bill.payNow ? Bill.payNow(Bill.totals().grandTotal) : {};
      const again = () => { totals(); App.chrome(); };
      const dc = text(Bill.state.doctor) && has('Billing', 'commissionBox') ? (Bill.doctorCommission ? Bill.doctorCommission() : null) : undefined;
      return [
        { key: 'Ctrl+I', label: 'More Details', fn: () => { heads(); (Bill.isWholesale() ? box.gstin : box.age).focus(); } },
        on('gstEnabled', false) ? { key: 'Alt+W', label: mode === 'none' ? 'With GST' : 'Without GST', active: mode === 'none', fn: () => setGst(mode === 'none' ? '' : 'none') } : null,
        on('gstEnabled', false) ? { key: 'Alt+V', label: mode === 'extra' ? 'With GST' : 'GST Extra', active: mode === 'extra', fn: () => setGst(mode === 'extra' ? '' : 'extra') } : null,
        !edit && pos && (pos.advance > NOTHING || pn.heldUsed > NOTHING) ? { key: 'Alt+J', label: pn.heldUsed > NOTHING ? 'Advance Used' : 'Use Advance', active: pn.heldUsed > NOTHING, fn: () => { Billing.toggleHeld(tell2); again(); } } : null,
        !edit && pos && pos.due > NOTHING ? { key: 'Alt+B', label: 'Change to Old Balance', active: !!Bill.state.payOld, fn: () => { Billing.togglePayOld(tell2); again(); } } : null,
        on('chargesOn', false) || Bill.state.charges.length ? { key: 'Alt+H', label: 'Add Charge', fn: addCharge } : null,
        dc !== undefined ? { key: 'Alt+K', label: dc ? `Dr's ${Money.qty(dc.pct)}% · ${TP.money(dc.amount)}` : 'Dr\'s %', fn: () => Billing.commissionBox({ say: tell2, onDone: again }) } : null,
        { key: 'PageUp', label: 'Previous bills', fn: () => (V.lastBill ? V.lastBill() : TP.Main.comingNext('The last bill')) },
        { key: 'F12', label: 'Configure', fn: () => (TP.Settings && TP.Settings.configure ? TP.Settings.configure() : null) },
      ].filter(Boolean);
    };
    const tell2 = (words, bad) => V.tell(words, bad);

    scr.removeLine = () => {
      const r = scr.rows.find((x) => x.tr.contains(document.activeElement));
      if (!r) { App.msg('Go to a line to remove it', 'err'); return; }
      if (r.line) Bill.remove(r.line);
      r.line = null;
      if (scr.rows.length > 1) { r.tr.remove(); scr.rows.splice(scr.rows.indexOf(r), 1); } else fill(r);
      number();
      scr.dirty = true;
      totals();
      scr.rows[scr.rows.length - 1].item.focus();
    };

    if (has('Billing', 'standing') && has('Billing', 'watchStanding')) {
      Billing.watchStanding(() => { if (App.top() === scr) { totals(); App.chrome(); } });
      scr.gone = () => Billing.watchStanding(null);
    }
    scr.firstField = box.party;

    // ---- Lists read behind the screen
    scr.itemRows = [];
    const quiet = (p) => Promise.resolve().then(p).catch(() => null);
    Promise.all([quiet(() => TP.Data.items()), quiet(() => TP.Data.customers()), quiet(() => TP.Data.doctors())]).then(([items, parties, doctors]) => {
      if (!scr.root || !scr.root.isConnected) return;
      if (Array.isArray(items)) { scr.items = items; scr.itemRows = items.map(V.itemItem); }
      if (Array.isArray(parties)) scr.parties = parties;
      if (Array.isArray(doctors)) scr.doctors = doctors;
      if (text(Bill.state.customerName)) {
        const c = findParty(Bill.state);
        if (c) { const item = V.partyItem(c); box.party._pick.id = item.id; box.party._pick.item = item; box.party.value = item.label; }
      }
      Pick.refreshActive();
    });

    for (const l of Bill.state.lines) newRow(l);
    newRow(null);
    number();
    headBoxes();
    heads();
    payRows();
    chargeRows();
    totals();
    if (scr.carried) App.msg('The bill on the counter, carried on — ' + lineName(Bill.state.lines.length));
    scr.saleBox = box;
  }

  // A line's value before tax, negative for a line taken back.
  const grossOf = (l) => Math.max(0, num(l.qty) * num(l.price) - num(l.disc)) * (l.back ? -1 : 1);
  const amountOf = (l, type = V.effType(l)) => Money.taxableOfLine(grossOf(l), type, Money.rate(l.gstRate));
  // A line's amount and that amount to the paisa, kept on its row for as long
  // as every figure they are worked from stays the same: a key typed on one
  // line of a long bill works out that line alone.
  const figuresOf = (r, type) => {
    const l = r.line;
    const from = `${l.qty}|${l.price}|${l.disc}|${!!l.back}|${type}|${l.gstRate}`;
    if (!r.figures || r.figures.from !== from) {
      const amount = amountOf(l, type);
      r.figures = { from, amount, printed: Money.round2(amount) };
    }
    return r.figures;
  };
  const displayed = (node) => !!node && node.isConnected && node.getClientRects().length > 0;

  // A barcode no medicine carries: asked once which medicine it is, then kept on it.
  async function linkCode(scr, code) {
    const item = await Modal.pick(`Barcode ${code} — which item is it?`, scr.itemRows || [], {
      listTitle: 'List of Stock Items',
      hint: 'No item has this barcode yet. Choose it once — the code is saved on it, and the next scan finds it  ·  Esc: back',
    });
    if (!item) return null;
    const name = item.label;
    Promise.resolve(Billing.keepCode(item.rec, code)).then((out) => {
      if (out && out.error) throw new Error(out.error);
      App.msg('Barcode saved on ' + name);
    }).catch((e) => App.msg(`${name}: its barcode was not saved (${(e && e.message) || 'no connection'}) — it works until the app is closed`, 'err'));
    return item;
  }

  const whoOf = (st) => text(st.customerName) || text(st.customerPhone) || 'the customer';

  async function accept(scr) {
    if (!Bill.state.lines.length) { await Modal.alert('Nothing on the bill yet.'); return false; }
    if (!has('Billing', 'saveBill')) throw new Error('The counter is not ready yet — try again in a moment.');
    const day = scr.dayNow();
    Bill.state.billDate = day === TP.today() && !Bill.editing() ? '' : day;
    const box = scr.saleBox;
    const rowOf = (b) => b.closest('.tp-frow');
    const focus = (what) => {
      const b = { doctor: box.doctor, address: box.address, dl: box.dl, split: box.cash, party: box.party }[what];
      if (!b) return;
      rowOf(b).hidden = false;
      b.focus();
    };
    const out = await Billing.saveBill({ ask: V.ask, tell: V.tell, focus });
    if (!out) return false;
    const { res, saved } = out;
    scr.saved = saved;
    TP.Data.forget('customers');
    if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
    const no = text(saved.invoiceId || saved.invoiceNumber);
    if (res.queued) App.msg(`Saved on this computer — ${no} goes up when the line is back`);
    else App.msg(`Sales No. ${no} ${res.updated ? 'altered' : 'saved'} · ${TP.money(saved.grandTotal)}${V.saidAfter(res.said)}`);
    if (!res.updated) V.printBill(saved, { ask: !on('autoPrint', false) });
    return true;
  }

  TP.Vouchers.Sales = { build, accept, linkCode };
})();
