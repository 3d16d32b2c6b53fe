// Saving a bill at the counter, the screen's neighbours and its one key handler.
(() => {
  const _in = Billing._in;
  const {
    $, ALT_KEY, BUSY_WORDS, FKEY, SKINS, act, busySaving, confirmBox, dialogOpen, draw, drawKeepingCaret, dueDraw,
    esc, has, held, idOf, isOn, lines, modal, money, num, onBill, onScanKey, other, peekNo,
    quietDraw, quietly, shown, skinNow, stepTab, toItemSoon, toast, trim, txt, visible,
  } = _in;

  // ================================================================ saving

  const namesOf = (ls) => [...new Set(ls.map((l) => l.productName))].join(', ');

  // The buyer's state of an inter-state bill, asked at the save ('' when not chosen).
  function askState() {
    const S = other('Suppliers');
    const states = S && Array.isArray(S.STATES) ? S.STATES : [];
    const opts = '<option value="">— choose —</option>' + states.map((p) => {
      const [code, name] = Array.isArray(p) ? p : [p.code, p.name];
      return `<option value="${esc(code)}">${esc(code)} ${esc(name)}</option>`;
    }).join('');
    return new Promise((resolve) => {
      let chosen = '';
      modal('<h3>Which state is the buyer in?</h3><div class="sub">This bill is marked inter-state, so it is filed with the state it goes to.</div>'
        + `<label>State<select data-pos>${opts}</select></label>`
        + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Save the bill</button></div>',
      (back, close) => {
        const box = back.querySelector('[data-pos]');
        back.querySelector('[data-no]').addEventListener('click', () => close());
        back.querySelector('[data-yes]').addEventListener('click', () => { chosen = trim(box.value); if (chosen) close(); else box.focus(); });
        setTimeout(() => box.focus(), 0);
      }, () => resolve(chosen));
    });
  }

  async function saveBill(ui) {
    const ask = ui && typeof ui.ask === 'function' ? ui.ask : async () => true;
    const tell = ui && typeof ui.tell === 'function' ? ui.tell : () => {};
    const focus = ui && typeof ui.focus === 'function' ? ui.focus : () => {};
    if (_in.saving) return null;
    _in.saving = true;
    try {
      const s = Bill.state;
      const wholesale = Bill.isWholesale();
      const rx = isOn('rxWarn', true);
      const rxLines = Bill.rxLines();
      const h1 = Bill.h1Lines();
      if (wholesale && rx && rxLines.length && !trim(s.buyerDl)) {
        const yes = await ask('No drug licence for this buyer',
          `${esc(namesOf(rxLines))} is a scheduled medicine, and a wholesale sale of it is made against the buyer's drug licence. Save this bill without recording one?`, { yes: 'Save anyway' });
        if (!yes) { focus('dl'); return null; }
      }
      if (!wholesale && rx && rxLines.length && !trim(s.doctor)) {
        tell(`${namesOf(rxLines)} needs a prescription — fill in the doctor's name.`, true);
        focus('doctor');
        return null;
      }
      if (!wholesale && rx && h1.length && !trim(s.patientAddress)) {
        tell(`${namesOf(h1)} goes in the H1 register — the patient's address is part of the entry.`, true);
        focus('address');
        return null;
      }
      if (Bill.interState() && typeof Bill.placeOfSupply === 'function' && !Bill.placeOfSupply()) {
        const code = await askState();
        if (!code) { tell('An inter-state bill is filed with the buyer\'s state — choose it, then save again.', true); return null; }
        s.buyerState = code;
      }
      if (s.payMethod === 'split' && typeof Bill.payNow === 'function' && typeof Bill.splitParts === 'function') {
        const toPay = Bill.payNow(Bill.totals().grandTotal).toPay;
        if (toPay > 0.004 && Bill.splitParts(toPay).got <= 0.004) {
          tell('Type how much came in cash and how much by UPI', true);
          focus('split');
          return null;
        }
      }
      if (s.editing && has('Billing', 'restOfCorrection') && !(await Billing.restOfCorrection(ui && ui.choose))) return null;
      // Udhaar is owed by somebody: a bill that would file as credit names them.
      if (typeof Bill.partPaid === 'function' && !trim(s.customerName) && !trim(s.customerPhone)) {
        const g = Bill.totals().grandTotal;
        const pay = Bill.partPaid(g);
        if (pay.paymentMethod === 'credit' && g - num(pay.creditPaid) > 0.004) {
          tell(`${money(g - num(pay.creditPaid))} would stay owed on this bill, and it names nobody — fill in the customer's name or phone, or take the whole amount.`, true);
          focus('party');
          return null;
        }
      }
      const over = Bill.oversold();
      if (over.length) {
        const yes = await ask('More than the batch holds', `${esc(over.map((l) => l.productName).join(', '))} — the batch does not have that many. Save anyway?`, { yes: 'Save anyway' });
        if (!yes) return null;
      }
      const unpaid = has('Billing', 'unpaidUpi') ? quietly(() => Billing.unpaidUpi()) : null;
      if (unpaid && !(await ask(unpaid.title, unpaid.body, { yes: 'Save anyway' }))) return null;
      const above = s.editing && has('Billing', 'phonePeAbove') ? await Billing.phonePeAbove(Bill.totals().grandTotal).catch(() => null) : null;
      if (above && !(await ask(above.title, above.body, { yes: 'Save anyway' }))) return null;
      const saved = asRead();
      if (!(await creditLimitOk(ask))) return null;
      const party = { name: trim(s.customerName), phone: trim(s.customerPhone) };
      const t = Bill.totals();
      const oldPaid = typeof Bill.payNow === 'function' ? num(Bill.payNow(t.grandTotal).oldPaid) : 0;
      const drawer = typeof Bill.intoOf === 'function' ? quietly(() => Bill.intoOf('cash')) : '';
      const state = Bill.state;
      const doctor = { name: trim(state.doctor), address: trim(state.doctorAddress), second: trim(state.doctor2) };
      const firm = wholesale ? Object.assign({}, state) : null;
      if (typeof Bill.save !== 'function') { tell('Could not save the bill', true); return null; }
      let res;
      try { res = await Bill.save(); } catch (e) { res = { error: (e && e.message) || 'Could not save the bill' }; }
      if (!res || res.error || !res.invoice) { tell((res && res.error) || 'Could not save the bill', true); return null; }
      const inv = res.invoice;
      const queued = !!(res.queued || inv.queued);
      const updated = !!(res.updated || inv.updated);

      // After the save, in this order; a failure of a later part never stops the chain.
      if (!queued && !updated && has('Billing', 'addDue')) quietly(() => Billing.addDue(inv));
      if (oldPaid > 0.004) {
        if (queued) tell(`No connection — the ${money(oldPaid)} against the old due was not recorded. Collect it from Udhaar once the line is back.`, true);
        else if (has('Billing', 'collectOld')) quietly(() => Billing.collectOld({ party, amount: oldPaid, bill: inv.invoiceId || inv.invoiceNumber || '', into: drawer }));
      }
      if (has('Standing', 'forget')) quietly(() => Standing.forget(party));
      if (has('Billing', 'readBills')) quietly(() => Billing.readBills());
      // Kept for the business it was made in when the login had moved to another meanwhile.
      if (queued) tell(res.moved ? `No connection — bill saved on this computer. It goes to ${(has('Companies', 'activeName') && quietly(() => Companies.activeName())) || 'this business'}, the business it was made in, by itself when the line is back.`
        : 'No connection — bill saved on this computer. It goes to the server by itself when the line is back.');
      if (!queued && !updated && has('Billing', 'settlePhonePe')) { try { await Billing.settlePhonePe(inv); } catch { /* said there */ } }
      // After the PhonePe payment is on the bill: its reference is on the first print too.
      Object.assign(saved, inv);
      if (has('Quick', 'sold')) quietly(() => Quick.sold(inv));
      if (has('Billing', 'dropLoyalty')) quietly(() => Billing.dropLoyalty());
      if (has('Parties', 'remember')) quietly(() => Parties.remember(state, { wholesale }));
      if (firm) quietly(() => keepFirmCard(firm, {}));
      if (doctor.name && has('Doctors', 'remember')) {
        quietly(() => Doctors.remember(doctor.name, doctor.address, t.grandTotal));
        if (doctor.second) quietly(() => Doctors.remember(doctor.second, '', t.grandTotal));
      }
      // A new bill joins the bills held, and the screens fold it in; anything else is read afresh.
      const folded = !queued && !updated && has('Reports', 'filed') && has('PartyHistory', 'fold') && !!quietly(() => Reports.filed(inv));
      if (!folded && has('Reports', 'forget')) quietly(() => Reports.forget());
      // The next bill to this customer shows what they were just charged.
      // Folded in now, it is drawn with the emptied counter below.
      if (folded && PartyHistory.loaded()) quietly(() => PartyHistory.fold(inv));
      else if (has('PartyHistory', 'load')) Promise.resolve().then(() => PartyHistory.load(!folded)).then(() => quietDraw(), () => {});
      if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
      // Filed in the business it was made in while the login had moved elsewhere:
      // said over its paper, before the counter offers to follow.
      const movedWords = !queued && res.moved ? await filedHereWords(inv) : '';
      held(() => Bill.clear());
      if (movedWords) {
        if (has('Companies', 'tellPaper')) Companies.tellPaper(movedWords); else tell(movedWords);
      }
      peekNo();
      _in.saving = false;
      // Drawn now when shown; a counter hidden behind the keyboard look is drawn when it comes back.
      onBill();
      return { res, saved };
    } finally {
      _in.saving = false;
    }
  }

  async function filedHereWords(inv) {
    const no = trim(inv.invoiceId || inv.invoiceNumber);
    const here = (has('Companies', 'activeName') && quietly(() => Companies.activeName())) || 'this business';
    let there = '';
    if (has('Companies', 'movedTo')) { try { there = await Companies.movedTo(); } catch { there = ''; } }
    const saved = `Bill ${no ? no + ' ' : ''}saved in ${here}, the business it was made in.`;
    return there ? `${saved} This shop is now working in ${there} — this counter offers to move to it once the paper is put away.` : saved;
  }

  // A correction's notice: the money it moved, as the service filed it.
  function updatedWords(paid, who) {
    const p = paid || {};
    const theirs = `${who || 'the customer'}'s advance`;
    const by = { cash: 'in cash', upi: 'by UPI', card: 'by card' };
    const bits = [];
    if (num(p.collected) > 0.004) bits.push(`${money(p.collected)} collected`);
    if (num(p.rest) > 0.004) bits.push(`${money(p.rest)} taken ${by[p.way] || 'by ' + p.way}`);
    if (num(p.owed) > 0.004) bits.push(`${money(p.owed)} on the khata`);
    if (num(p.more) > 0.004) bits.push(`${money(p.more)} more from ${theirs}`);
    if (num(p.given) > 0.004) bits.push(`${money(p.given)} given back to ${theirs}`);
    return {
      words: bits.length ? `Bill updated — ${bits.join(', ')}` : 'Bill updated, and the stock moved by the difference',
      missed: num(p.missed) > 0.004 ? `The ${money(p.missed)} taken now did not go on the bill — record it from Udhaar with Collect.` : '',
    };
  }

  // The bill as the customer reads it, before it is cleared.
  function asRead() {
    const s = Bill.state;
    const t = Bill.totals();
    const out = {
      customerName: trim(s.customerName), customerPhone: trim(s.customerPhone), doctorName: trim(s.doctor),
      paymentMethod: s.payMethod, date: new Date().toISOString(), items: Bill.invoiceLines(),
      subtotal: Money.round2(t.taxable), gst: Money.round2(t.tax), cgst: Money.round2(t.cgst), sgst: Money.round2(t.sgst),
      discount: Money.round2(t.discount), roundOff: Money.round2(t.roundOffAmount), grandTotal: Money.round2(t.grandTotal),
    };
    if (t.charges.length) out.charges = t.charges.map((c) => ({ name: c.name, amount: Money.round2(c.amount), taxable: t.chargeTax > 0.004 }));
    return out;
  }

  async function creditLimitOk(ask) {
    const s = Bill.state;
    const phone = trim(s.customerPhone);
    if (s.payMethod !== 'credit' || !phone || !has('Parties', 'all') || !has('Suppliers', 'customers') || !has('Dues', 'overLimit')) return true;
    try {
      const party = (Parties.all() || []).find((p) => trim(p.phone) === phone);
      if (!party) return true;
      const card = (Suppliers.customers() || []).find((c) => trim(c.phone) === phone);
      const limit = num(card && card.creditLimit);
      if (!(limit > 0)) return true;
      let bills = [];
      try { bills = has('Reports', 'load') ? await Reports.load() : []; } catch { bills = []; }
      const g = Bill.totals().grandTotal;
      const pn = typeof Bill.payNow === 'function' ? Bill.payNow(g) : { toPay: g };
      const due = Math.max(0, num(pn.toPay) - num(s.received));
      const sentence = Dues.overLimit({ name: party.name || phone, limit, outstanding: Dues.outstandingOf(bills, party), bill: due });
      if (!sentence) return true;
      return !!(await ask('Over the credit limit', `${esc(sentence)} Save anyway?`, { yes: 'Save anyway' }));
    } catch { return true; }
  }

  async function keepFirmCard(state, more) {
    try {
      const S = other('Suppliers');
      const name = trim(state && state.customerName);
      if (!S || !name) return null;
      await S.load();
      const digits = (v) => trim(v).replace(/\D/g, '');
      let card = S.findAny(name, 'customer');
      if (!card && trim(state.customerPhone)) card = (S.customers() || []).find((c) => digits(c.phone) && digits(c.phone) === digits(state.customerPhone));
      const gstin = trim(state.buyerGstin).toUpperCase();
      const stateName = trim(more && more.state) || S.stateName(trim(state.buyerState) || gstin.slice(0, 2)) || '';
      const fields = {
        type: 'customer', kind: 'firm', name, phone: trim(state.customerPhone), gstin, drugLicense: trim(state.buyerDl),
        address: trim(state.patientAddress), state: stateName, creditDays: trim(state.creditDays), contact: trim(more && more.contact),
      };
      if (!card) return await S.add(fields);
      const next = Object.assign({}, card);
      let filled = false;
      for (const k of ['phone', 'gstin', 'drugLicense', 'address', 'state', 'contact']) {
        if (!trim(next[k]) && fields[k]) { next[k] = fields[k]; filled = true; }
      }
      if (!num(next.creditDays) && num(fields.creditDays) > 0) { next.creditDays = num(fields.creditDays); filled = true; }
      if (next.kind !== 'firm') { next.kind = 'firm'; filled = true; }
      return filled ? await S.update(idOf(card), next) : card;
    } catch { return null; }
  }

  function focusBox(field) {
    const ids = { dl: '#pb-dl', doctor: '#pb-doctor', address: '#pb-addr', split: '#splitCash', party: '#pb-name' };
    const el = $(ids[field] || '');
    if (el && visible(el)) { el.focus(); quietly(() => el.select()); return; }
    if (field === 'split') return;
    if (skinNow() === 'ledger') { _in.partyCard({ dl: 'buyerDl', doctor: 'doctor', address: 'patientAddress', party: 'customerName' }[field]); return; }
    if (field === 'dl') return;
    setSkin('pharmacy');
    setTimeout(() => { const again = $(ids[field]); if (again) again.focus(); }, 50);
  }

  async function doSave(opts = {}) {
    if (busySaving()) { toast(BUSY_WORDS, true); return null; }
    const out = await saveBill({ ask: (title, html) => confirmBox(title, html), tell: (t, bad) => toast(t, bad), focus: focusBox,
      choose: (title, body, options) => Billing.chooseBox(title, body, options) });
    if (!out) return null;
    const { res, saved } = out;
    if (res.updated) {
      const said = updatedWords(res.paid, trim(saved.customerName) || trim(saved.customerPhone));
      toast(said.words);
      if (said.missed) toast(said.missed, true);
      if (typeof show === 'function') show('r-sale');
      return out;
    }
    if (has('Receipt', 'show')) quietly(() => Receipt.show(saved, { onNew: () => toItemSoon(), forcePrint: !!opts.print }));
    else {
      if (!res.queued) toast(`Bill ${trim(saved.invoiceNumber || saved.invoiceId) || ''} saved`.replace('  ', ' '));
      toItemSoon();
    }
    if (!res.queued && has('WaWeb', 'afterSave') && quietly(() => WaWeb.afterSave()) && has('WaWeb', 'toNumber')
      && quietly(() => WaWeb.toNumber(saved.customerPhone)) && has('Receipt', 'viaShop')) {
      quietly(() => Receipt.viaShop(saved, Settings.shop(), { quiet: true }));
    }
    return out;
  }

  // ================================================================ the screen's neighbours

  function setSkin(id) {
    const known = SKINS.some((k) => k.id === id) ? id : 'voucher';
    try { Settings.set('skin', known); } catch { /* drawn with what is there */ }
    draw();
    toItemSoon();
  }

  function chips() {
    const slot = document.getElementById('tbslot');
    if (!slot || !shown()) return;
    if (_in.stale) { draw(); return; }
    const now = skinNow();
    let html = '<span class="lbl">Style</span><select id="skinPick" title="How the bill looks — Ctrl+1 to Ctrl+5">'
      + SKINS.map((k) => `<option value="${k.id}" title="${k.key}"${k.id === now ? ' selected' : ''}>${esc(k.name)}</option>`).join('') + '</select>'
      + '<button type="button" class="tb-flat" id="keysBtn" title="Every key, in one list">F1</button>';
    if (_in.salesFolk.length) {
      const on = txt(Bill.state.staffId);
      html += '<span class="lbl">Salesman</span><select id="staffPick" title="Who made this bill — for the by-salesman report"><option value="">—</option>'
        + _in.salesFolk.map((m) => `<option value="${esc(idOf(m))}"${txt(idOf(m)) === on ? ' selected' : ''}>${esc(m.name)}</option>`).join('') + '</select>';
    }
    let series = '';
    if (!Bill.state.editing && has('Series', 'picker')) series = quietly(() => Series.picker(Bill.state.series)) || '';
    slot.innerHTML = html + (typeof series === 'string' ? series : '');
    if (series && typeof series !== 'string' && series.nodeType) slot.appendChild(series);
    const skin = slot.querySelector('#skinPick');
    skin.addEventListener('change', () => setSkin(skin.value));
    slot.querySelector('#keysBtn').addEventListener('click', () => act('help'));
    const staff = slot.querySelector('#staffPick');
    if (staff) staff.addEventListener('change', () => {
      const m = _in.salesFolk.find((x) => txt(idOf(x)) === staff.value);
      Bill.state.staffId = m ? txt(idOf(m)) : '';
      Bill.state.staffName = m ? txt(m.name) : '';
    });
    const pickSeries = series ? slot.querySelector('select:not(#skinPick):not(#staffPick)') : null;
    if (pickSeries && typeof Bill.setSeries === 'function') pickSeries.addEventListener('change', () => {
      Bill.setSeries(pickSeries.value);
      const name = has('Series', 'nameOf') ? quietly(() => Series.nameOf(pickSeries.value)) : pickSeries.selectedOptions[0].textContent;
      toast(`This bill goes in the ${name || 'Main'} series`);
    });
  }

  async function readStaff() {
    let list = [];
    try {
      const ans = await API.request('/staff/names');
      const rows = (ans && (ans.staff || ans.data)) || [];
      list = Array.isArray(rows) ? rows.filter((m) => m && m.isActive !== false) : [];
    } catch { list = []; }
    _in.salesFolk = list;
    const s = Bill.state;
    const u = quietly(() => API.user.get()) || {};
    // A staff login's own name goes on its new bills; a bill open for correction keeps its own.
    if (!s.editing && !trim(s.staffId) && !trim(s.staffName) && trim(u.staffId)) {
      s.staffId = trim(u.staffId);
      s.staffName = trim(u.name) || trim((list.find((m) => txt(idOf(m)) === trim(u.staffId)) || {}).name);
    }
    chips();
  }

  function mount(el, meds, opts) {
    if (!el) return;
    _in.root = el;
    _in.source = meds || [];
    _in.onStocked = opts && typeof opts.onStocked === 'function' ? opts.onStocked : null;
    readStaff();
    if (has('DocComm', 'load')) Promise.resolve().then(() => DocComm.load()).then(() => { if (trim(Bill.state.doctor)) quietDraw(); }, () => {});
    if (has('PayInto', 'load')) Promise.resolve().then(() => PayInto.load()).then(() => { if (has('PayInto', 'asks') && PayInto.asks()) quietDraw(); }, () => {});
    peekNo();
    if (!_in.listening) { _in.listening = true; Bill.onChange(onBill); }
    if (!_in.root.dataset.dueDraw) { _in.root.dataset.dueDraw = '1'; _in.root.addEventListener('focusin', dueDraw); }
    if (!_in.histories) {
      _in.histories = true;
      if (has('PartyHistory', 'load')) quietly(() => PartyHistory.load());
      if (has('SupplierHistory', 'load')) Promise.resolve().then(() => SupplierHistory.load()).then(() => quietDraw(), () => {});
    }
    draw();
    toItemSoon();
  }

  // ---- The one key handler of the counter.
  function onKey(e) {
    if (!shown() || e.defaultPrevented || e.isComposing) return;
    if (dialogOpen()) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const take = (what) => { e.preventDefault(); e.stopPropagation(); if (typeof what === 'function') what(); else act(what); };
    if (FKEY[e.key] && e.key !== 'F1' && !ctrl) return take(FKEY[e.key]);
    if (e.altKey && !ctrl) {
      const code = (e.code || '').startsWith('Key') ? e.code.slice(3).toLowerCase() : k;
      if (ALT_KEY[code]) return take(ALT_KEY[code]);
      if (code === 'q') return take(() => { if (has('Billing', 'qrNow')) quietly(() => Billing.qrNow()); });
      return undefined;
    }
    if (ctrl && e.shiftKey && k === 'n') return take('newtab');
    if (ctrl && e.key === 'Tab') return take(() => stepTab(e.shiftKey ? -1 : 1));
    if (ctrl && !e.shiftKey) {
      if (k === 's') return take('save');
      if (k === 'p') return take('newparty');
      if (k === 'n') return take('new');
      if (e.key === 'Delete' || e.key === 'Backspace') return take('del');
      const n = /^[1-5]$/.test(e.key) ? Number(e.key) : /^Digit[1-5]$/.test(e.code || '') ? Number(e.code.slice(5)) : 0;
      if (n) return take(() => setSkin(SKINS[n - 1].id));
    }
    if (e.key === 'Escape' && !ctrl && !e.altKey) {
      const a = document.activeElement;
      if (!(a && a.id === 'entry')) return take('back');
    }
    return undefined;
  }

  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', onScanKey, true);
    document.addEventListener('keydown', onKey);
  }
  if (typeof Settings !== 'undefined' && typeof Settings.onChange === 'function') {
    Settings.onChange(() => {
      if (!_in.root) return;
      const n = held(() => Bill.syncMode());
      // Settings arrive in the background too (the shop's letterhead read as
      // the counter opens): the redraw leaves the caret where the chemist has it.
      drawKeepingCaret();
      if (n) toast(`${lines(n)} re-priced — this counter is now ${Bill.isWholesale() ? 'wholesale' : 'retail'}`);
    });
  }

  Object.assign(_in, {
    chips, doSave, keepFirmCard,
  });
  Object.assign(Billing, {
    mount, setSkin, chips, saveBill, doSave, keepFirmCard,
  });
})();
