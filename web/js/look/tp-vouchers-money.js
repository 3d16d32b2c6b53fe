// Contra, Payment and Receipt: an account at the top and lines of ledgers and
// amounts. Each line is filed as the record the ordinary look keeps for that
// work, chosen by the ledger it names. Lines are filed one by one with no undo,
// so each line (and each bill of a distributor) is marked once filed and a
// second Accept files only what is left.
(() => {
  const NOTHING = 0.004;
  const r2 = (v) => Money.round2(v);
  const text = (v) => String(v ?? '').trim();
  const MONEY_METHOD = Object.freeze({ cash: 'cash', bank: 'bank', wallet: 'upi', loan: 'bank' });
  const MODE_METHOD = Object.freeze({ 'mode:cash': 'cash', 'mode:bank': 'bank', 'mode:wallet': 'upi' });
  const NOT_ON_RECEIPT = ['sales', 'purch', 'sales-ret', 'purch-ret', 'gst-in', 'gst-out', 'drawings', 'opening-diff'];
  const NOT_ON_PAYMENT = ['sales', 'purch', 'sales-ret', 'purch-ret', 'gst-in', 'gst-out', 'capital', 'owner-loan', 'other-income', 'opening-diff'];
  const OWNER = { capital: 'capital', 'owner-loan': 'loan', drawings: 'drawings' };
  const CONTRA_NEEDS = 'A Contra moves money between two accounts on Cash & bank — create them first (Banking → Create a Bank / Cash account).';

  const isParty = (l) => l.kind === 'customer' || l.kind === 'vendor';
  const isBack = (type, l) => (type === 'Receipt' && l.kind === 'vendor') || (type === 'Payment' && l.kind === 'customer');
  const acctId = (key) => (text(key).startsWith('acct:') ? text(key).slice(5) : '');

  // Which ledgers a line of this type may name.
  function allowed(type, l, top) {
    if (!l) return false;
    if (type === 'Contra') return TP.Data.isMoneyLedger(l) && text(l.key).startsWith('acct:') && (!top || l.id !== top.id);
    if (TP.Data.isMoneyLedger(l)) return false;
    if (isParty(l)) return true;
    const key = text(l.key);
    if (type === 'Receipt') {
      if (['capital', 'owner-loan', 'other-income'].includes(key)) return true;
      return l.journalable !== false && !key.startsWith('exp:') && !NOT_ON_RECEIPT.includes(key);
    }
    if (key.startsWith('exp:') || key === 'drawings') return true;
    return l.journalable !== false && !NOT_ON_PAYMENT.includes(key);
  }

  // Oldest bill first, the way a shop settles; what no bill takes goes on account.
  function allocate(bills, amount) {
    let left = r2(amount);
    const out = [];
    for (const b of bills || []) {
      if (!(left > NOTHING)) break;
      const due = Number(b.due) || 0;
      if (!(due > NOTHING)) continue;
      const take = r2(Math.min(due, left));
      out.push({ kind: b.kind, bill: b.bill, billNo: b.billNo, amount: take });
      left = r2(left - take);
    }
    return { allocations: out, rest: left > NOTHING ? left : 0 };
  }

  async function openBills(led, direction) {
    const a = await API.request('/payments/open-bills?party=' + encodeURIComponent(led.name) + '&direction=' + direction);
    return ((a && a.bills) || []).filter((b) => (Number(b.due) || 0) > NOTHING);
  }
  const billsOrNone = (led, direction) => openBills(led, direction).catch(() => []);

  function methodOf(top, accounts) {
    const id = acctId(top.key);
    if (id) {
      const a = accounts.find((x) => String(x._id ?? x.id) === id);
      return MONEY_METHOD[a && a.kind] || 'cash';
    }
    return MODE_METHOD[text(top.key)] || 'cash';
  }

  // Files one line. `done` keeps what of it reached the server, so a second
  // Accept after a failure sends only the rest.
  async function file(type, led, f, done = {}) {
    const acct = f.account ? { account: f.account } : {};
    const post = (path, body) => API.request(path, { method: 'POST', body });
    if (type === 'Contra') {
      if (!f.account || !acctId(led.key)) throw new Error(CONTRA_NEEDS);
      // The narration is the transfer's note, as Cash & bank files it; a reference would stand as its number.
      await post('/accounts/transfers', { from: f.account, to: acctId(led.key), amount: f.amount, date: f.date, note: f.narration });
      return '';
    }
    const payment = async (body) => {
      const a = await post('/payments', { date: f.day, method: f.method, ...acct, reference: '', series: f.series || '', ...body });
      const p = a && (a.payment || a.data);
      return p ? text(p.voucherNo || p.number || p.receiptNo) : '';
    };
    if (isBack(type, led)) {
      const vendorId = led.kind === 'vendor' && led.rec && (led.rec._id ?? led.rec.id);
      return payment({ direction: type === 'Receipt' ? 'received' : 'given', partyKind: led.kind, partyName: led.name,
        ...(vendorId != null && vendorId !== false ? { party: vendorId } : {}), amount: f.amount, note: f.narration || 'Money back', allocations: [] });
    }
    if (led.kind === 'customer') {
      const { allocations } = allocate(await billsOrNone(led, 'received'), f.amount);
      return payment({ direction: 'received', partyKind: 'customer', partyName: led.name, amount: f.amount,
        note: f.narration || 'Collection', allocations });
    }
    if (led.kind === 'vendor') {
      // The plan is fixed on the first try: a bill paid then is no longer open on the next.
      if (!done.plan) done.plan = allocate(await billsOrNone(led, 'given'), f.amount);
      done.paid = done.paid || [];
      let no = '';
      try {
        for (const al of done.plan.allocations) {
          if (done.paid.includes(al.bill)) continue;
          await post('/purchases/' + encodeURIComponent(al.bill) + '/payment',
            { legs: [{ amount: al.amount, method: f.method, ...acct, date: f.date, note: f.narration }] });
          done.paid.push(al.bill);
        }
        if (done.plan.rest > NOTHING && !done.rest) {
          const id = led.rec && (led.rec._id ?? led.rec.id);
          no = await payment({ direction: 'given', partyKind: 'vendor', partyName: led.name, ...(id != null ? { party: id } : {}),
            amount: done.plan.rest, note: f.narration || 'Advance', allocations: [] });
          done.rest = true;
        }
      } finally {
        if (typeof Suppliers !== 'undefined' && Suppliers.purchases) Promise.resolve().then(() => Suppliers.purchases(true)).catch(() => {});
      }
      return no;
    }
    const key = text(led.key);
    if (type === 'Payment' && key.startsWith('exp:')) {
      await post('/expenses', { title: f.narration || key.slice(4), category: key.slice(4), amount: f.amount,
        paymentMethod: f.method, ...acct, date: f.date, note: f.narration });
      return '';
    }
    if (OWNER[key]) {
      await post('/accounting/capital', { type: OWNER[key], amount: f.amount, date: f.date, note: f.narration, method: f.method, ...acct });
      return '';
    }
    if (!f.account) throw new Error(`${led.name}: this needs the drawer or bank as an account on Cash & bank — create one first (Banking).`);
    const dr = type === 'Receipt' ? f.topKey : key;
    const cr = type === 'Receipt' ? key : f.topKey;
    await post('/accounting/journal', { date: f.date, narration: f.narration || `${type} — ${led.name}`, reference: '',
      lines: [{ ledger: dr, debit: f.amount, credit: 0 }, { ledger: cr, debit: 0, credit: f.amount }] });
    return '';
  }

  TP.Vouchers.Money2 = { MONEY_METHOD, allowed, allocate, openBills, file, isBack };

  // ---- The screen ---------------------------------------------------------------
  const { App, Modal, Pick, F, el } = TP;
  const V = TP.Vouchers;
  const CREATE_UNDER = { Receipt: 'Sundry Debtors', Payment: 'Indirect Expenses', Contra: 'Bank Accounts' };
  const amountOf = (box) => Math.max(0, TP.num(box.value));

  function build(scr) {
    const type = scr.type;
    scr.ledgers = [];
    scr.accounts = [];
    scr.lines = [];
    scr.top = null;
    const head = el('div', { class: 'tp-vch-head' });
    const acctBox = F.text('');
    const facts = el('div', { class: 'tp-vch-info' });
    const moneyRows = () => scr.ledgers.filter((l) => TP.Data.isMoneyLedger(l) && l.active !== false)
      .map((l) => ({ id: l.id, label: l.name, right: l.group, rec: l }));
    Pick.bind(acctBox, {
      title: 'List of Ledger Accounts', items: moneyRows,
      onSelect: (item) => { if (item) { scr.top = item.rec; facts.textContent = item.rec.group; } },
    });
    head.append(F.row(type === 'Contra' ? 'Account (from)' : 'Account', acctBox), facts);
    if (type !== 'Contra') V.docSeriesRow(scr, type === 'Receipt' ? 'receipt' : 'payment', head);
    const table = el('table', { class: 'tp-vgrid tp-mgrid' },
      el('thead', {}, el('tr', {}, el('th', { text: type === 'Contra' ? 'Particulars (to)' : 'Particulars' }), el('th', { class: 'tp-amt', text: 'Amount' }))));
    const tbody = el('tbody');
    table.append(tbody);
    const total = el('b', { class: 'tp-tamt' });
    const narration = F.area('');
    scr.body.append(head, table, el('div', { class: 'tp-vch-totals' }, el('span', { class: 'tp-lbl', text: 'Total' }), total));
    scr.foot.append(F.row('Narration', narration));

    const sum = () => { total.textContent = TP.money(scr.lines.reduce((a, ln) => a + amountOf(ln.amount), 0)); };
    const ledgerRows = (ln) => {
      const rows = scr.ledgers.filter((l) => allowed(type, l, scr.top)).map((l) => ({
        id: l.id, label: l.name, right: l.group, rec: l,
        sub: isParty(l) ? text(l.rec && l.rec.phone) : '', alias: isParty(l) ? text(l.rec && l.rec.phone) : '',
      }));
      return rows;
    };

    function addLine() {
      const ln = { led: null };
      ln.box = F.text('');
      ln.amount = F.amount(0, { 'data-nonav': '' });
      ln.sub = el('div', { class: 'tp-sub' });
      ln.tr = el('tr', {}, el('td', { class: 'tp-name' }, ln.box, ln.sub), el('td', { class: 'tp-amt' }, ln.amount));
      Pick.bind(ln.box, {
        title: 'List of Ledger Accounts', endOfList: scr.lines.length > 0,
        items: () => ledgerRows(ln),
        create: TP.Masters && TP.Masters.ledgerForm ? (typed) => createLedger(typed) : null,
        onSelect: (item) => { if (item && item.rec) { ln.led = item.rec; note(ln); } },
        onEnd: () => closeLines(),
      });
      ln.amount.addEventListener('input', sum);
      ln.amount.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        if (!(amountOf(ln.amount) > 0)) { App.msg('An amount, please', 'err'); return; }
        ln.amount.value = TP.money(amountOf(ln.amount));
        sum();
        note(ln);
        const next = scr.lines[scr.lines.indexOf(ln) + 1] || addLine();
        next.box.focus();
      });
      scr.lines.push(ln);
      tbody.append(ln.tr);
      return ln;
    }

    // What the line will do, said under it.
    async function note(ln) {
      const led = ln.led;
      if (ln.done && ln.done.all) return;
      if (!led) { ln.sub.textContent = ''; return; }
      if (isBack(type, led)) {
        ln.sub.textContent = type === 'Receipt' ? 'Money back from the supplier · On Account' : 'Money back to the customer · On Account';
        return;
      }
      const amount = amountOf(ln.amount);
      if (isParty(led) && amount > 0) {
        ln.sub.textContent = '';
        let bills;
        try { bills = await openBills(led, type === 'Receipt' ? 'received' : 'given'); } catch { return; }
        if (ln.led !== led || amountOf(ln.amount) !== amount) return;
        const { allocations, rest } = allocate(bills, amount);
        if (!allocations.length && !rest) return;
        ln.sub.textContent = 'Agst Ref: ' + (allocations.length ? allocations.map((a) => (text(a.billNo) || 'bill') + ' ' + TP.money(a.amount)).join(', ') : '—')
          + (rest > NOTHING ? ' · On Account ' + TP.money(rest) : '');
        return;
      }
      ln.sub.textContent = isParty(led) ? '' : led.group;
    }

    function closeLines() {
      for (const ln of [...scr.lines]) {
        if (ln.led || scr.lines.length === 1) continue;
        ln.tr.remove();
        scr.lines.splice(scr.lines.indexOf(ln), 1);
      }
      if (!scr.lines.some((ln) => ln.led && amountOf(ln.amount) > 0)) {
        App.msg('Put at least one line on it', 'err');
        scr.lines[0].box.focus();
        return;
      }
      narration.focus();
    }

    async function createLedger(typed) {
      const saved = await TP.Masters.ledgerForm({ group: CREATE_UNDER[type], name: typed });
      if (!saved) return null;
      TP.Data.forget('customers', 'cards', 'chart', 'accounts');
      await readLedgers();
      const name = text(saved.name).toLowerCase();
      const l = scr.ledgers.find((x) => x.name.toLowerCase() === name && (!saved.group || x.group === saved.group))
        || scr.ledgers.find((x) => x.name.toLowerCase() === name);
      return l ? { id: l.id, label: l.name, right: l.group, rec: l } : null;
    }

    async function readLedgers() {
      try {
        const [ledgers, accounts] = await Promise.all([TP.Data.ledgers(), TP.Data.accounts()]);
        scr.ledgers = ledgers;
        scr.accounts = accounts;
      } catch (e) {
        App.msg((e && e.message) || 'Could not read the ledgers', 'err');
      }
    }

    scr.removeLine = () => {
      const ln = scr.lines.find((x) => x.tr.contains(document.activeElement));
      if (!ln) { App.msg('Go to a line to remove it', 'err'); return; }
      if (ln.done && (ln.done.all || ln.done.paid)) { App.msg('That line is filed already', 'err'); return; }
      if (scr.lines.length > 1) { ln.tr.remove(); scr.lines.splice(scr.lines.indexOf(ln), 1); } else {
        ln.led = null; ln.box.value = ''; ln.box._pick.id = null; ln.box._pick.item = null; ln.amount.value = ''; ln.sub.textContent = '';
      }
      sum();
      scr.lines[scr.lines.length - 1].box.focus();
    };
    scr.firstField = acctBox;
    scr.moneyParts = { acctBox, narration, sum, note, addLine };
    addLine();
    sum();

    readLedgers().then(() => {
      if (!scr.root || !scr.root.isConnected) return;
      const cashAcct = scr.accounts.find((a) => a.kind === 'cash' && a.isDefault) || scr.accounts.find((a) => a.kind === 'cash');
      const rows = moneyRows();
      const start = (cashAcct && rows.find((r) => r.id === 'acct:' + String(cashAcct._id ?? cashAcct.id))) || rows[0];
      if (start && !scr.top) {
        scr.top = start.rec;
        acctBox._pick.id = start.id; acctBox._pick.item = start; acctBox.value = start.label;
        facts.textContent = start.rec.group;
        if (document.activeElement === acctBox) acctBox.select();   // typing goes over it, as over any box taken
      }
      if (scr.opts.party) prefill(scr, scr.opts.party, scr.opts.amount);
      Pick.refreshActive();
    });
  }

  function prefill(scr, party, amount) {
    const name = text(party && party.name).toLowerCase();
    const kind = party && party.kind;
    const led = scr.ledgers.find((l) => l.kind === kind && l.name.toLowerCase() === name && allowed(scr.type, l, scr.top));
    if (!led) { App.msg(`${text(party && party.name)}: not among the ledgers — choose the party`, 'err'); return; }
    const ln = scr.lines[0];
    ln.led = led;
    ln.box._pick.id = led.id; ln.box._pick.item = { id: led.id, label: led.name, rec: led }; ln.box.value = led.name;
    if (Number(amount) > 0) ln.amount.value = TP.money(amount);
    scr.moneyParts.sum();
    scr.moneyParts.note(ln);
    scr.dirty = true;
    ln.amount.focus();
    ln.amount.select();
  }

  async function accept(scr) {
    const type = scr.type;
    const { acctBox, narration } = scr.moneyParts;
    if (!scr.top) { await Modal.alert('Choose the account — Cash or a bank.'); acctBox.focus(); return false; }
    const taken = scr.lines.filter((ln) => ln.led && amountOf(ln.amount) > 0);
    if (!taken.length) { await Modal.alert('Put at least one line on it.'); return false; }
    const day = scr.dayNow() || TP.today();
    const base = {
      account: acctId(scr.top.key), method: methodOf(scr.top, scr.accounts), day, date: TP.dayStart(day),
      narration: text(narration.value), topKey: scr.top.key, series: scr.docSeries,
    };
    const said = (ln) => [ln.no, ln.led.name, TP.money(r2(amountOf(ln.amount)))].filter(Boolean).join(' ');
    for (const ln of taken) {
      if (ln.done && ln.done.all) continue;
      ln.done = ln.done || {};
      try {
        ln.no = await file(type, ln.led, { ...base, amount: r2(amountOf(ln.amount)) }, ln.done);
      } catch (e) {
        const filed = taken.filter((x) => x.done && x.done.all);
        const part = ln.done.paid && ln.done.paid.length ? ` (${ln.done.paid.length} of its bills paid — they are not paid again)` : '';
        if (!filed.length && !part) throw e;
        lock(ln, !!part);
        const why = (e && e.offline) ? 'no connection' : (e && e.message) || 'it was refused';
        throw new Error(`Filed: ${filed.map(said).join(', ')}${filed.length ? '' : 'nothing whole'}. Not filed: ${ln.led.name} ${TP.money(amountOf(ln.amount))}${part} — ${why}. Accept again to file the rest; what is filed is not filed twice.`);
      }
      ln.done.all = true;
      lock(ln, true);
    }
    TP.Data.forget('customers', 'cards', 'accounts', 'chart');
    if (typeof Reports !== 'undefined' && Reports.forget) Promise.resolve().then(() => Reports.forget()).catch(() => {});
    App.msg(`${type} saved — ${taken.map(said).join(', ')}`);
    return true;
  }
  // A line that reached the server keeps its ledger and amount.
  function lock(ln, on) {
    if (!on) return;
    ln.box.disabled = true;
    ln.amount.disabled = true;
    ln.sub.textContent = ln.done.all ? 'Filed' + (ln.no ? ' — ' + ln.no : '') : 'Part filed — Accept files the rest';
  }

  Object.assign(TP.Vouchers.Money2, { build, accept, prefill });
})();
