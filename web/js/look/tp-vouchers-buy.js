// The Purchase voucher: the purchase being typed in the ordinary look, drawn
// as an item invoice. Its boxes write `Purchase.state`, its money is the
// purchase's own rule, and Accept files through `Purchase.save`.
(() => {
  const { App, Modal, Pick, F, el } = TP;
  const V = TP.Vouchers;
  const NOTHING = 0.004;
  const text = (v) => String(v ?? '').trim();
  const num = (v) => TP.num(v);
  const S = () => Purchase.state;
  const PAY = [['none', 'Credit (pay later)'], ['cash', 'Cash'], ['upi', 'UPI'], ['bank', 'Bank transfer'], ['cheque', 'Cheque']];
  const WAY = { cash: 'Cash', upi: 'UPI', bank: 'Bank transfer', cheque: 'Cheque', split: 'Cash + other' };
  const lineName = (n) => n + (n === 1 ? ' line' : ' lines');
  const displayed = (node) => !!node && node.isConnected && node.getClientRects().length > 0;

  // A purchase files IGST when the distributor's registration is of another state than the shop's.
  function interState(card) {
    let home = '';
    try { home = text(Settings.shop().gstin).slice(0, 2) || text(Settings.shop().stateCode).slice(0, 2); } catch { /* no state known */ }
    const theirs = text(card && card.gstin).toUpperCase().slice(0, 2) || text(card && card.stateCode).slice(0, 2);
    return /^\d{2}$/.test(home) && /^\d{2}$/.test(theirs) && home !== theirs;
  }
  // The tax rows under the lines.
  function taxRows(t, igst) {
    const rows = [];
    if (Math.abs(t.billDiscount) > NOTHING) rows.push(['Less : Discount', -t.billDiscount]);
    if (Math.abs(t.tax) > NOTHING) {
      if (igst) rows.push(['IGST (input)', t.tax]);
      else { const half = Money.round2(t.tax / 2); rows.push(['CGST (input)', half], ['SGST (input)', Money.round2(t.tax - half)]); }
    }
    if (Math.abs(t.roundOffAmount) > NOTHING) rows.push(['Round Off', t.roundOffAmount]);
    return rows;
  }
  // What a rate typed at the MRP and a sale rate above it say under the line.
  function lineNote(l) {
    const p = l.p || {};
    const x = p.extra || {};
    const per = Bill.perPack(p);
    const mrp = num(l.mrp);
    const parts = ['Stock ' + TP.Data.stockWords(p), num(p.purchasePrice) > 0 ? 'last cost ' + TP.money(p.purchasePrice) : '',
      per > 1 ? `1 ${text(p.unit) || 'Strip'} = ${per} ${text(x.looseUnit) || 'Tab'}` : '',
      mrp > 0 && num(l.sale) > mrp + 0.005 ? 'sale rate above the MRP' : ''];
    const atMrp = !l.back && mrp > 0 && num(l.rate) >= mrp - 0.005;
    if (atMrp) parts.unshift('RATE IS THE MRP — check the rate on the bill');
    return { text: parts.filter(Boolean).join(' · '), warn: atMrp || parts[3] !== '' };
  }

  function build(scr) {
    const alter = !!scr.opts.alter;
    const st = S();
    const fix = !!st.editing;
    scr.carried = !alter && !fix && (st.lines.length > 0 || !!text(st.supplier));
    const ready = !alter && !fix && !scr.carried ? Promise.resolve(Purchase.reset()) : Promise.resolve();
    scr.items = [];
    scr.vendors = [];
    scr.rows = [];
    scr.quitWords = 'This purchase is not saved — it goes.';
    scr.discard = () => { if (!scr.saved) Purchase.reset(); };
    const showNo = () => { if (!scr.saved && App.top() === scr) scr.no.textContent = text(scr.opts.no || S().nextNo || S().purchaseNo); };
    showNo();
    ready.then(showNo, () => {});
    scr.setDate(text(S().billDate) || TP.today());
    scr.onDate = (day) => { S().billDate = day; };

    // ---- The head
    const head = el('div', { class: 'tp-vch-head' });
    const billNo = F.text(st.billNo);
    billNo.addEventListener('input', () => { S().billNo = billNo.value; });
    const party = F.text('');
    const facts = el('div', { class: 'tp-vch-info' });
    scr.card = null;
    const takeCard = (item) => {
      scr.card = item ? item.rec : null;
      S().supplier = item ? text(item.rec.name) : '';
      const c = scr.card || {};
      facts.textContent = [text(c.phone), text(c.gstin) ? 'GSTIN ' + text(c.gstin) : '', text(c.drugLicense || c.dl) ? 'D.L. ' + text(c.drugLicense || c.dl) : '',
        text(c.state)].filter(Boolean).join('  ·  ');
      totals();
    };
    Pick.bind(party, {
      title: 'List of Ledger Accounts', items: () => scr.vendors.map(V.vendItem),
      create: TP.Masters && TP.Masters.ledgerForm ? (typed) => createVendor(typed) : null,
      onSelect: (item) => { takeCard(item); scr.dirty = true; },
    });
    head.append(F.row('Supplier Invoice No.', billNo, 'the distributor\'s bill number — what their statement is matched on'),
      F.row('Party A/c name', party), facts, F.shown('Purchase ledger', 'Purchase'));

    // ---- The grid
    const trades = TP.Masters && TP.Masters.trades ? TP.Masters.trades() : ['wholesale', 'both'].includes(V.setting('bizType', 'retail'));
    const rateHead = el('th', { text: 'Rate' });
    const cols = ['Sl', 'Name of Item', 'Batch', 'Expiry', 'Quantity', 'Free', rateHead, 'Disc %', 'MRP', 'Sale rate', trades ? 'PTR' : null, 'GST %', 'Amount'];
    const grid = el('table', { class: 'tp-vgrid tp-pgrid' }, el('thead', {}, el('tr', {}, cols.filter(Boolean).map((c) => (typeof c === 'string' ? el('th', { text: c }) : c)))));
    const tbody = el('tbody');
    const taxBody = el('tbody', { class: 'tp-tax' });
    grid.append(tbody, taxBody);
    const totalRow = el('div', { class: 'tp-vch-totals' });

    // ---- The foot
    const pay = F.text('');
    const paid = F.amount(0);
    const owed = el('span', { class: 'tp-fnote' });
    const ref = F.text(st.payRef);
    const from = F.text('');
    Pick.bind(pay, {
      title: 'Modes of Payment', items: () => PAY.map(([id, label]) => ({ id, label })),
      onSelect: (item) => {
        if (!item) return;
        const s = S();
        if (item.id === 'none') { s.paidMode = 'none'; s.paidAmount = 0; paid.value = ''; } else {
          s.payMethod = item.id; s.paidMode = 'full'; s.paidAmount = Purchase.totals().payable;
          paid.value = TP.money(Purchase.totals().payable);
        }
        totals();
      },
    });
    paid.addEventListener('input', () => {
      const s = S();
      const fig = num(paid.value);
      const payable = Purchase.totals().payable;
      const credit = s.paidMode === 'none';
      s.paidAmount = fig;
      s.paidMode = fig > NOTHING ? (fig >= payable - NOTHING ? 'full' : 'part') : fig > 0 ? 'part' : credit ? 'none' : 'part';
      totals();
    });
    ref.addEventListener('input', () => { S().payRef = ref.value; });
    Pick.bind(from, {
      title: 'Cash / Bank Accounts',
      items: () => (typeof PayInto !== 'undefined' ? PayInto.choices(S().payMethod === 'cheque' ? 'bank' : S().payMethod) : [])
        .map((a) => ({ id: String(a._id), label: text(a.name), sub: PayInto.GROUP[a.kind] || a.kind, right: a.isDefault ? 'usual' : '' })),
      onSelect: (item) => { if (item) S().paidFrom = item.id; },
    });
    const paidRow = F.row('Paid now', paid);
    paidRow.append(owed);
    const fromRow = F.row('Paid from', from);
    scr.foot.append(el('div', { class: 'tp-form-cols' }, el('div', {}, F.row('Mode of payment', pay), paidRow,
      F.row('UTR / Ref / Cheque', ref), fromRow)));
    scr.body.append(head, grid, totalRow);

    // ---- Rows
    const FIELDS = ['batchNo', 'exp', 'qty', 'free', 'rate', 'discPct', 'mrp', 'sale', ...(trades ? ['ptr'] : []), 'gstRate'];
    function newRow(line) {
      const r = { line: line || null, box: {} };
      r.sl = el('td', { class: 'tp-sl' });
      r.item = F.text('');
      r.sub = el('div', { class: 'tp-sub' });
      r.amount = el('td', { class: 'tp-amt' });
      r.tr = el('tr', { class: 'tp-vrow' }, r.sl, el('td', { class: 'tp-name' }, r.item, r.sub));
      for (const f of FIELDS) {
        const b = f === 'batchNo' || f === 'exp' ? F.text('', { class: 'tp-' + f }) : F.qty('', { class: 'tp-' + f });
        if (f === 'gstRate') b.setAttribute('data-nonav', '');
        r.box[f] = b;
        r.tr.append(el('td', {}, b));
        b.addEventListener('input', () => {
          if (!r.line) return;
          if (f === 'exp') b.value = slashed(b.value);
          r.line[f] = f === 'batchNo' || f === 'exp' ? text(b.value) : f === 'gstRate' ? (text(b.value) ? num(b.value) + '%' : '') : num(b.value);
          scr.dirty = true;
          cells(r);
          totals();
        });
      }
      r.box.exp._tpValid = () => expOk(r);
      r.tr.append(r.amount);
      Pick.bind(r.item, {
        title: 'List of Stock Items', endOfList: true, items: () => scr.itemRows || [],
        create: TP.Masters && TP.Masters.itemForm ? (typed) => V.createItem(scr, typed) : null,
        onEnd: () => closeList(),
        after: (item) => takeItem(r, item),
      });
      r.box.gstRate.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        if (!r.line) { r.item.focus(); return; }
        if (!expOk(r)) { r.box.exp.focus(); return; }
        if (!(num(r.line.qty) > 0)) { App.msg('Quantity must be more than nothing', 'err'); r.box.qty.focus(); return; }
        if (!(num(r.line.rate) > 0)) { App.msg('The rate off the distributor\'s bill', 'err'); r.box.rate.focus(); return; }
        (scr.rows[scr.rows.indexOf(r) + 1] || addRow()).item.focus();
      });
      scr.rows.push(r);
      tbody.append(r.tr);
      fill(r);
      return r;
    }
    const addRow = () => { const r = newRow(null); number(); return r; };
    const number = () => scr.rows.forEach((r, i) => { r.sl.textContent = String(i + 1); });
    const slashed = (v) => (/^\d{3,4}$/.test(v) ? v.slice(0, 2) + '/' + v.slice(2) : v);
    function expOk(r) {
      const v = text(r.box.exp.value);
      if (!v || Purchase.expReadable(v)) return true;
      App.msg(`${text(r.line && r.line.p && r.line.p.name)}: the expiry "${v}" is not a date — type it as MM/YY, like 06/27.`, 'err');
      return false;
    }

    function fill(r) {
      const l = r.line;
      r.item.value = l ? text(l.p && l.p.name) : '';
      r.item._pick.id = l ? idOf(l.p) : null;
      r.item._pick.item = l ? { id: idOf(l.p), label: r.item.value } : null;
      const show = {
        batchNo: l && text(l.batchNo), exp: l && text(l.exp), qty: l && String(num(l.qty)), free: l && num(l.free) > 0 ? String(num(l.free)) : '',
        rate: l && num(l.rate) > 0 ? TP.money(l.rate) : '', discPct: l && num(l.discPct) > 0 ? String(num(l.discPct)) : '',
        mrp: l && num(l.mrp) > 0 ? String(num(l.mrp)) : '', sale: l && num(l.sale) > 0 ? String(num(l.sale)) : '',
        ptr: l && num(l.ptr) > 0 ? String(num(l.ptr)) : '', gstRate: l && text(l.gstRate) ? String(Money.rate(l.gstRate)) : '',
      };
      for (const f of FIELDS) { r.box[f].value = show[f] || ''; r.box[f].disabled = !l; }
      cells(r);
    }
    function cells(r) {
      const l = r.line;
      if (!l) { r.amount.textContent = ''; r.sub.textContent = ''; r.sub.className = 'tp-sub'; return; }
      const m = Money.purchaseLine(Purchase.rowMoney(l));
      r.amount.textContent = TP.money(m.taxable ?? m.total);
      const n = lineNote(l);
      r.sub.textContent = n.text;
      r.sub.title = n.text;
      r.sub.className = 'tp-sub' + (n.warn ? ' tp-over' : '');
    }
    const idOf = (p) => String((p && (p._id ?? p.id ?? p.name)) ?? '');

    function takeItem(r, item) {
      if (!item) return;
      if (r.line && idOf(r.line.p) === item.id) { r.box.batchNo.focus(); return; }
      const line = Purchase.lineOf(item.rec);
      const lines = S().lines;
      const at = r.line ? lines.indexOf(r.line) : -1;
      if (at >= 0) lines[at] = line; else lines.push(line);
      r.line = line;
      scr.dirty = true;
      fill(r);
      totals();
      r.box.batchNo.focus();
    }
    function closeList() {
      for (const r of [...scr.rows]) {
        if (r.line || scr.rows.length === 1) continue;
        r.tr.remove();
        scr.rows.splice(scr.rows.indexOf(r), 1);
      }
      number();
      if (!S().lines.length) { App.msg('Put at least one medicine on it', 'err'); scr.rows[0].item.focus(); return; }
      if (scr.rows[scr.rows.length - 1].line) addRow();
      pay.focus();
    }

    function totals() {
      const t = Purchase.totals();
      taxBody.replaceChildren(...taxRows(t, interState(scr.card)).map(([label, amount]) => el('tr', {},
        el('td', { colspan: String(cols.filter(Boolean).length - 1), class: 'tp-lbl', text: label }), el('td', { class: 'tp-amt', text: TP.money(amount) }))));
      const q = S().lines.reduce((a, l) => a + num(l.qty), 0);
      totalRow.replaceChildren(el('span', { class: 'tp-lbl', text: 'Total' }), el('span', { class: 'tp-tq', text: q ? String(Number(q.toFixed(3))) : '' }),
        el('b', { class: 'tp-tamt', text: TP.money(t.payable) }));
      const paidNow = Purchase.paidOn(t.payable);
      const left = t.payable - paidNow;
      owed.textContent = left > NOTHING ? TP.money(left) + ' owed to the supplier' : t.payable > 0 ? 'Paid in full' : '';
      const s = S();
      if (document.activeElement !== pay) pay.value = !(paidNow > 0) && s.paidMode === 'none' ? PAY[0][1] : WAY[s.payMethod] || 'Cash';
      const asks = typeof PayInto !== 'undefined' && PayInto.asks();
      fromRow.hidden = !asks || s.paidMode === 'none';
      if (asks && document.activeElement !== from) {
        const id = PayInto.shown(s.payMethod === 'cheque' ? 'bank' : s.payMethod, s.paidFrom);
        const a = PayInto.all().find((x) => String(x._id) === String(id));
        from.value = a ? text(a.name) : '';
      }
    }

    async function createVendor(typed) {
      const saved = await TP.Masters.ledgerForm({ group: 'Sundry Creditors', name: typed });
      if (!saved) return null;
      TP.Data.forget('cards');
      scr.vendors = await TP.Data.vendors({ fresh: true }).catch(() => scr.vendors);
      const c = scr.vendors.find((x) => text(x.name).toLowerCase() === text(saved.name).toLowerCase());
      if (!c) return null;
      const item = V.vendItem(c);
      takeCard(item);
      return item;
    }

    // Rates with GST in them: the figures stay, what they mean turns over.
    function turnRates() {
      const s = S();
      s.rateIncl = !s.rateIncl;
      rateHead.textContent = s.rateIncl ? 'Rate incl. GST' : 'Rate';
      scr.rows.forEach(cells);
      totals();
      App.chrome();
      const payable = TP.money(Purchase.totals().payable);
      App.msg(s.rateIncl ? 'Rates read WITH GST in them — the GST is worked back out · ' + payable
        : 'Rates read before GST, as the bill prints them · ' + payable);
    }
    const fresh = () => App.replace(V.VoucherScreen('Purchase', { date: text(S().billDate) || TP.today(), quiet: true }));
    scr.extraButtons = () => [
      { key: 'Alt+I', label: S().rateIncl ? 'Rates before GST' : 'Rates incl. GST', active: !!S().rateIncl, fn: turnRates },
      ...(alter ? [] : [
        { key: 'Ctrl+L', label: 'Save as Draft', fn: async () => { if (scr.saving) return; if (await Purchase.park({ tell: V.tell, listKey: 'Alt+L' })) { scr.dirty = false; fresh(); } } },
        { key: 'Alt+L', label: 'List of Drafts', fn: () => { if (!scr.saving) drafts(scr, fresh); } },
        { key: 'Alt+X', label: 'Clear All', fn: async () => {
          if (scr.saving) return;
          const s = S();
          if (!s.lines.length && !text(s.supplier) && !text(s.billNo)) { App.msg('Nothing on the voucher to clear'); return; }
          if (await Purchase.clearAll({ ask: V.ask, tell: V.tell })) { scr.dirty = false; fresh(); }
        } },
      ]),
    ];
    scr.removeLine = () => {
      const r = scr.rows.find((x) => x.tr.contains(document.activeElement));
      if (!r) { App.msg('Go to a line to remove it', 'err'); return; }
      if (r.line) S().lines.splice(S().lines.indexOf(r.line), 1);
      r.line = null;
      if (scr.rows.length > 1) { r.tr.remove(); scr.rows.splice(scr.rows.indexOf(r), 1); } else fill(r);
      number();
      scr.dirty = true;
      totals();
    };
    scr.firstField = billNo;
    scr.buyParts = { party, billNo, rateHead };
    rateHead.textContent = st.rateIncl ? 'Rate incl. GST' : 'Rate';

    const quiet = (p) => Promise.resolve().then(p).catch(() => null);
    scr.itemRows = [];
    Promise.all([quiet(() => TP.Data.items()), quiet(() => TP.Data.vendors())]).then(async ([items, vendors]) => {
      if (!scr.root || !scr.root.isConnected) return;
      if (Array.isArray(items)) { scr.items = items; scr.itemRows = items.map(V.itemItem); }
      if (Array.isArray(vendors)) scr.vendors = vendors;
      const name = text(S().supplier).toLowerCase();
      const card = () => name && scr.vendors.find((x) => text(x.name).toLowerCase() === name);
      // A supplier carded on another computer since the list was read: the server is asked once,
      // else the purchase being altered could not keep its own supplier.
      if (name && !card()) {
        const fresh = await quiet(() => TP.Data.vendors({ fresh: true }));
        if (!scr.root || !scr.root.isConnected) return;
        if (Array.isArray(fresh)) scr.vendors = fresh;
      }
      const c = card();
      if (c) { const item = V.vendItem(c); party._pick.id = item.id; party._pick.item = item; party.value = item.label; takeCard(item); }
      Pick.refreshActive();
    });
    for (const l of st.lines) newRow(l);
    newRow(null);
    number();
    totals();
    if (text(st.supplier)) party.value = st.supplier;
    if (scr.carried && !scr.opts.quiet) App.msg('The purchase being typed, carried on — ' + lineName(st.lines.length));
    if (typeof PayInto !== 'undefined') Promise.resolve(PayInto.load()).then(() => { if (scr.root && scr.root.isConnected) totals(); }, () => {});
    scr.buyBoxes = { party, displayed };
  }

  // ---- The drafts box
  function drafts(scr, fresh) {
    return Modal.settle((m, finish) => {
      m.cls = 'tp-mdrafts';
      let list = null;
      let offline = false;
      let at = 0;
      let armed = -1;
      const body = el('div', { class: 'tp-dlist', text: 'Reading the drafts…' });
      const two = (n) => String(n).padStart(2, '0');
      const when = (ms) => { const d = new Date(Number(ms) || 0); return `${d.getDate()}/${d.getMonth() + 1} ${two(d.getHours())}:${two(d.getMinutes())}`; };
      const draw = () => {
        if (!list) return;
        if (!list.length) {
          body.textContent = offline ? 'No internet — and nothing parked on this computer.' : 'No drafts. Ctrl+L on a purchase parks it here.';
          return;
        }
        body.replaceChildren(...list.map((d, i) => el('div', { class: 'tp-lrow' + (i === at ? ' tp-sel' : ''), onclick: () => { at = i; open(); } },
          el('div', { class: 'tp-lline' }, el('span', { class: 'tp-llabel', text: text(d.supplier) || 'No supplier yet' }),
            el('span', { class: 'tp-lright', text: TP.money(d.total) })),
          el('div', { class: 'tp-lsub' + (i === armed ? ' tp-over' : ''), text: i === armed ? 'Alt+D again deletes it'
            : [text(d.billNo) ? 'Bill ' + text(d.billNo) : '', lineName((d.lines || []).length), when(d.at),
              text(d.by) ? 'by ' + text(d.by) : '', d.here ? 'on this computer only' : ''].filter(Boolean).join(' · ') }))));
      };
      async function open() {
        const d = list && list[at];
        if (!d) return;
        finish();
        const out = await Purchase.openParked(d.id, { meds: scr.items, tell: V.tell, ask: V.ask });
        if ((out && out.ok) || (out && out.parked)) { scr.dirty = false; fresh(); }
      }
      async function drop() {
        if (!list || !list[at]) return;
        if (armed !== at) { armed = at; draw(); return; }
        const d = list[at];
        armed = -1;
        if (await Purchase.dropParked(d.id, { tell: V.tell })) { list.splice(at, 1); at = Math.max(0, Math.min(at, list.length - 1)); }
        draw();
      }
      m.mount = (box) => box.append(el('div', { class: 'tp-stitle', text: 'List of Drafts' }), body,
        el('div', { class: 'tp-shint', text: 'Purchases put aside, not saved · ↑↓ choose · Enter open · Alt+D delete · Esc close' }));
      m.focus = () => m.box.focus();
      m.key = (e, k) => {
        e.preventDefault();
        e.stopPropagation();
        if (k === 'Esc') finish();
        else if (k === 'ArrowDown' || k === 'ArrowUp') { if (list && list.length) { at = Math.max(0, Math.min(list.length - 1, at + (k === 'ArrowDown' ? 1 : -1))); armed = -1; draw(); } } else if (k === 'Enter') { if (armed === at) drop(); else open(); } else if (k === 'Alt+D' || k === 'Delete') drop();
      };
      Promise.resolve().then(() => Purchase.parked()).catch(() => ({ list: [], offline: true })).then((got) => {
        list = (got && got.list) || [];
        offline = !!(got && got.offline);
        draw();
      });
    });
  }

  async function accept(scr) {
    const s = S();
    s.billDate = scr.dayNow() || TP.today();
    s.billNo = text(scr.buyParts.billNo.value);
    if (!text(s.supplier)) { await Modal.alert('Choose the supplier — Party A/c name.'); scr.buyParts.party.focus(); return false; }
    if (!s.lines.length) { await Modal.alert('Put at least one medicine on it.'); return false; }
    const bad = scr.rows.find((r) => r.line && r.box.exp._tpValid && !r.box.exp._tpValid());
    if (bad) { bad.box.exp.focus(); return false; }
    const fixNo = text(s.editingNo);
    const out = await Purchase.save({ ask: V.ask, tell: V.tell });
    if (!out || !out.ok) return false;
    scr.saved = out.filed || true;
    TP.Data.forget('cards');
    if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
    const f = out.filed || {};
    const no = text(f.purchaseNo || f.serial) || fixNo || text(f.billNo);
    App.msg(`Purchase ${no} ${fixNo ? 'altered' : 'saved'} · ${TP.money(f.grandTotal)}`
      + (out.advanceUsed > NOTHING ? ` · ${TP.money(out.advanceUsed)} advance set against it` : '') + V.saidAfter(out.said));
    return true;
  }

  TP.Vouchers.Buy = { build, accept, taxRows, interState, lineNote };
})();
