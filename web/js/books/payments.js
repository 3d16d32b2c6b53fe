// Payment and receipt vouchers: money given and received as documents of
// their own. The bills stay the one record of how much of each is paid: a
// voucher set against bills adds to their paid figures on the server, and
// deleting it takes the same amount back off.
const Payments = (() => {
  const METHODS = Object.freeze(['cash', 'upi', 'bank', 'card', 'cheque', 'bank transfer']);
  const METHOD_LABEL = Object.freeze({ cash: 'Cash', upi: 'UPI', bank: 'Bank', card: 'Card', cheque: 'Cheque', 'bank transfer': 'Bank transfer' });
  const REASONS = Object.freeze(['Advance', 'Part payment', 'Full settlement', 'Refund']);
  const PAGE = 500;
  const NOTHING = 0.004;
  const FIND_AFTER_MS = 350;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const money = (v) => Money.money(v);
  const B = () => (typeof Billing !== 'undefined' ? Billing : null);
  const tell = (msg, bad) => { const b = B(); if (b) b.toast(msg, bad); };
  const said = (e, fallback) => (e && e.message ? e.message : fallback);
  const payInto = () => (typeof PayInto !== 'undefined' ? PayInto : null);
  const dayOf = (v) => text(v).slice(0, 10);
  const dayShown = (v) => { const d = Dates.day(dayOf(v)); return d ? d.slice(8, 10) + '-' + d.slice(5, 7) + '-' + d.slice(0, 4) : ''; };
  const kpi = (label, value, hover) => `<div class="kpi"${hover ? ` title="${esc(hover)}"` : ''}><span>${esc(label)}</span><b>${esc(value)}</b></div>`;
  const WAY = (m) => (m === 'bank transfer' || m === 'cheque' || m === 'card' ? 'bank' : m || 'cash');

  const kindOf = (p) => (p && (p.partyKind === 'customer' || p.partyKind === 'vendor') ? p.partyKind : p && p.direction === 'given' ? 'vendor' : 'customer');
  const isBack = (p) => (p && p.direction === 'received' && kindOf(p) === 'vendor') || (p && p.direction === 'given' && kindOf(p) === 'customer');

  const S = { list: [], loading: false, side: 'given', search: '', from: '', to: '', pane: null };

  function setSide(side) { if (side === 'given' || side === 'received') S.side = side; }

  function shown() {
    const q = S.search.trim().toLowerCase();
    return S.list.filter((p) => {
      const d = dayOf(p.date);
      if (S.from && d < S.from) return false;
      if (S.to && d > S.to) return false;
      return !q || [p.voucherNo, p.partyName, p.note, p.reference].map(text).join(' ').toLowerCase().includes(q);
    });
  }

  function dataset(list = shown()) {
    const given = S.side === 'given';
    return {
      columns: ['Date', 'No.', 'Party', 'Why', 'Paid by', 'Reference', 'Against'].map((label) => ({ label }))
        .concat([{ label: 'Amount', num: true }, { label: 'On account', num: true }]),
      rows: list.map((p) => {
        const al = Array.isArray(p.allocations) ? p.allocations : [];
        return [dayShown(p.date), text(p.voucherNo), text(p.partyName), text(p.note), METHOD_LABEL[p.method] || text(p.method), text(p.reference),
          al.length ? al.map((a) => text(a.billNo)).join(', ') : 'on account', num(p.amount), num(p.unallocated)];
      }),
      kpis: [['Direction', given ? 'Paid out' : 'Received'], ['Total', money(list.reduce((s, p) => s + num(p.amount), 0))],
        ['On account', money(list.reduce((s, p) => s + num(p.unallocated), 0))]],
    };
  }

  // Every page of the side, not only the newest 500: an older month must not go missing.
  async function readAll(side) {
    const out = [];
    for (let page = 1; ; page++) {
      const a = await API.request(`/payments?direction=${side}&limit=${PAGE}&page=${page}`);
      const rows = a && Array.isArray(a.payments) ? a.payments : [];
      out.push(...rows);
      const total = a && Number.isFinite(Number(a.total)) ? Number(a.total) : out.length;
      if (!rows.length || out.length >= total) return out;
    }
  }

  function draw(pane, side) {
    S.pane = pane;
    setSide(side);
    S.search = '';
    return load();
  }

  async function load(fresh) {
    S.loading = true;
    paint();
    const side = S.side;
    try {
      const got = await Shelf.read('payments:' + side, () => readAll(side),
        fresh ? undefined : (f) => { if (!f.failed && S.side === side) { S.list = f.rows; paint(); } });
      if (S.side !== side) return;
      S.list = got.rows;
    } catch (e) {
      if (e && e.signInChanged) return;
      S.list = [];
      tell(said(e, 'Could not load payments'), true);
    }
    S.loading = false;
    paint();
  }

  function paint() {
    const pane = S.pane;
    if (!pane) return;
    const given = S.side === 'given';
    const list = shown();
    let body = '';
    if (S.loading && !S.list.length) body = '<tr><td colspan="9">Loading…</td></tr>';
    else if (S.list.length && !list.length) body = '<tr><td colspan="9">Nothing in this window. Widen the dates or clear the search.</td></tr>';
    else if (!list.length) body = `<tr><td colspan="9">Nothing recorded yet. Press ${given ? 'Payment voucher (F5)' : 'Receipt voucher (F6)'}.</td></tr>`;
    for (const p of list) {
      const al = Array.isArray(p.allocations) ? p.allocations : [];
      const back = isBack(p);
      body += `<tr data-id="${esc(p._id)}"><td>${esc(dayShown(p.date))}</td><td>${esc(p.voucherNo || '—')}</td>`
        + `<td>${esc(p.partyName || '—')}${back ? ` <span class="chip" title="Money the other way round — on account, not against bills">${p.direction === 'received' ? 'supplier refund' : 'customer refund'}</span>` : ''}</td>`
        + `<td>${esc(p.note)}</td><td>${esc(METHOD_LABEL[p.method] || p.method)}${p.reference ? `<span class="bk-small"> · ${esc(p.reference)}</span>` : ''}</td>`
        + `<td>${!al.length ? '<span class="chip">on account</span>' : al.length === 1 ? esc(al[0].billNo || 'one bill') : al.length + ' bills'}</td>`
        + `<td class="num">${money(p.amount)}</td><td class="num">${num(p.unallocated) > NOTHING ? money(p.unallocated) : '—'}</td>`
        + `<td class="dr-acts"><button type="button" class="ghost" data-print title="Print this ${p.direction === 'given' ? 'payment voucher' : 'receipt'}">Print</button>`
        + ' <button type="button" class="ghost" data-edit title="Correct this receipt">Edit</button> <button type="button" class="ghost" data-del title="Delete">×</button></td></tr>';
    }
    pane.innerHTML = `<div class="pg-head"><div class="pg-title">${given ? 'PAYMENTS' : 'COLLECTION HISTORY'}</div><div class="pg-sub">`
      + (given ? 'Money given, as its own records — an advance, a part payment, one cheque covering several bills.'
        : 'Every rupee received from customers — against bills or on account. Correct a receipt with Edit; take it back with ×.') + '</div></div>'
      + `<div class="topbar" data-payments-bar><button type="button" data-side="given" class="${given ? 'bk-on' : ''}">Paid out</button>`
      + `<button type="button" data-side="received" class="${given ? '' : 'bk-on'}">Received</button>`
      + `<input ${Dates.dayBox(S.from)} data-from><input ${Dates.dayBox(S.to)} data-to>`
      + `<input type="search" data-search placeholder="Find a party or a reference" value="${esc(S.search)}">`
      + '<button type="button" data-new="given" title="A payment — to a supplier, or money back to a customer (F5)">Payment voucher · F5</button>'
      + '<button type="button" data-new="received" title="A receipt — from a customer, or money back from a supplier (F6)">Receipt voucher · F6</button>'
      + (list.length ? Export.buttons() : '') + '</div>'
      + '<div class="bk-kpis">' + kpi(given ? 'Paid out' : 'Received', money(list.reduce((s, p) => s + num(p.amount), 0)))
      + kpi('On account', money(list.reduce((s, p) => s + num(p.unallocated), 0)), 'Not yet set against any bill — an advance, or a lump waiting to be applied')
      + kpi('Vouchers', String(list.length)) + '</div>'
      + `<div class="tablewrap"><table class="grid"><thead><tr><th>Date</th><th>No.</th><th>${given ? 'Paid to' : 'Received from'}</th><th>Why</th><th>By</th><th>Against</th>`
      + `<th class="num">Amount</th><th class="num">On account</th><th class="dr-acts">Actions</th></tr></thead><tbody>${body}</tbody></table></div>`;
    wire(pane, list);
  }

  function wire(pane, list) {
    for (const b of pane.querySelectorAll('[data-side]')) b.addEventListener('click', () => { S.side = b.getAttribute('data-side'); load(); });
    for (const b of pane.querySelectorAll('[data-new]')) b.addEventListener('click', () => form(null, b.getAttribute('data-new')));
    const redraw = (sel, key) => {
      const el = pane.querySelector(sel);
      el.addEventListener('input', () => {
        S[key] = el.value;
        const at = el.selectionStart;
        paint();
        const again = pane.querySelector(sel);
        again.focus();
        try { again.setSelectionRange(at, at); } catch { /* not a text box */ }
      });
    };
    redraw('[data-search]', 'search');
    Dates.range(pane.querySelector('[data-from]'), pane.querySelector('[data-to]'), (ends) => { S.from = ends.from; S.to = ends.to; paint(); });
    for (const tr of pane.querySelectorAll('tr[data-id]')) {
      const p = list.find((x) => text(x._id) === tr.getAttribute('data-id'));
      tr.querySelector('[data-print]').addEventListener('click', () => {
        const P = payInto();
        if (typeof VoucherPaper !== 'undefined') VoucherPaper.print(VoucherPaper.fromPayment(p, { account: P ? P.nameOf(p.account) : '' }));
      });
      tr.querySelector('[data-edit]').addEventListener('click', () => form(p));
      tr.querySelector('[data-del]').addEventListener('click', () => remove(p));
    }
    if (list.length) Export.wire(pane, { title: S.side === 'given' ? 'Payments made' : 'Collections received', sub: '', stamp: 'payments', dataset: () => dataset() });
  }

  // F5 and F6 while the list is on the page and nothing else holds the keyboard.
  function onKey(e) {
    if (e.key !== 'F5' && e.key !== 'F6') return;
    const pane = S.pane;
    if (!pane || !pane.isConnected || !pane.querySelector('[data-payments-bar]')) return;
    if (pane.closest('[hidden]') || pane.offsetParent === null) return;
    if (document.querySelector('.modal-back, .wallmodal, .tb-back') || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    form(null, e.key === 'F5' ? 'given' : 'received');
  }
  if (typeof document !== 'undefined') document.addEventListener('keydown', onKey);

  // The party's vouchers of one kind, less the one being corrected: what is held on account.
  function onAccount(vouchers, kind, skipId) {
    const usual = kind === 'vendor' ? 'given' : 'received';
    let held = 0;
    for (const v of vouchers) {
      if (!v || text(v._id) === text(skipId) || kindOf(v) !== kind) continue;
      held += v.direction === usual ? num(v.unallocated) : -num(v.amount);
    }
    return Math.max(0, r2(held));
  }

  // The voucher's figures, or the sentence that refuses it.
  function check({ party, amount, against, given }) {
    if (!text(party).trim()) return { error: `Say who the money was ${given ? 'paid to' : 'received from'}.` };
    const a = r2(num(amount));
    if (!(a > 0)) return { error: 'An amount is needed.' };
    const set = against.reduce((s, x) => s + r2(num(x.amount)), 0);
    if (set > a + 0.001) return { error: `The bills come to ${money(set)} but the payment is ${money(a)}.` };
    return { amount: a, allocations: against.filter((x) => r2(num(x.amount)) > 0).map((x) => ({ kind: x.kind || 'invoice', bill: x.bill, billNo: x.billNo, amount: r2(num(x.amount)) })) };
  }

  function settleOldest(amount, bills) {
    let left = r2(num(amount));
    return bills.map((b) => { const take = left > 0 ? r2(Math.min(left, num(b.due))) : 0; left = r2(left - take); return take; });
  }

  async function form(voucher, direction, { onDone } = {}) {
    const P = payInto();
    if (P) { try { await P.load(); } catch { /* no accounts to choose from */ } }
    const v = voucher || null;
    const dir = (v && v.direction) || direction || S.side;
    const given = dir === 'given';
    let kind = v ? kindOf(v) : given ? 'vendor' : 'customer';
    const back = () => (given && kind === 'customer') || (!given && kind === 'vendor');
    const asks = !!(P && P.asks());
    const today = Dates.today();
    const paper = given ? 'payment' : 'receipt';
    const series = !v && typeof DocSeries !== 'undefined' ? DocSeries.picker(paper) : '';
    let bills = [];
    let against = [];
    let own = [];
    const title = v ? (given ? 'Correct this payment' : 'Correct this receipt') : given ? 'Payment voucher' : 'Receipt voucher';
    const hintOf = () => (back() ? (given ? 'Paid back to a customer — on their account.' : 'Paid back by a supplier — on their account.')
      : given ? 'Paid to a supplier — against their bills, or an advance.' : 'Received from a customer — against their bills, or on account.');
    const html = `<h3>${title}</h3>`
      + (v ? `<div class="bk-chips"><button type="button" class="ghost bk-on" disabled>${kind === 'vendor' ? 'Supplier' : 'Customer'}</button></div>`
        : '<div class="bk-chips"><button type="button" class="ghost" data-kind="vendor">Supplier</button><button type="button" class="ghost" data-kind="customer">Customer</button></div>')
      + '<div class="bk-hint" data-kind-hint></div>'
      + `<label class="bk-f">${given ? 'Paid to' : 'Received from'} *<input data-party list="pv-parties" placeholder="Type to find, ↓ for the list" value="${esc(v && v.partyName)}"${v ? ' readonly' : ''}></label>`
      + (v ? '<div class="bk-hint">To change who, delete this and record it again.</div>' : '') + '<div class="bk-hint" data-owed></div><datalist id="pv-parties"></datalist>'
      + `<label class="bk-f">Amount *<input data-amount type="number" min="0" step="0.01" value="${v ? esc(num(v.amount)) : ''}"></label>`
      + `<label class="bk-f">Date<input data-day ${Dates.dayBox(v ? dayOf(v.date) : today)}></label>`
      + `<label class="bk-f">By<select data-method>${METHODS.map((m) => `<option value="${esc(m)}"${m === ((v && v.method) || 'cash') ? ' selected' : ''}>${esc(METHOD_LABEL[m])}</option>`).join('')}</select></label>`
      + (asks ? `<label class="bk-f">${given ? 'Paid from' : 'Into'}<select data-acct></select></label><div class="bk-hint">${given ? 'The drawer or bank the money left.' : 'The drawer or bank it went into.'}</div>` : '')
      + `<label class="bk-f">Reference<input data-ref placeholder="Cheque 004512, UTR, UPI ref" value="${esc(v && v.reference)}"></label><div class="bk-hint">What you quote when he says he never got it.</div>`
      + (series ? `<label class="bk-f">Series${series}</label>` : '')
      + `<label class="bk-f">Why<input data-note list="pv-reasons" placeholder="Advance for next delivery" value="${esc(v && v.note)}"></label>`
      + `<datalist id="pv-reasons">${REASONS.map((r) => `<option value="${esc(r)}">`).join('')}</datalist>`
      + '<div class="bk-bills"><div class="bk-hint" data-bills-hint>Type a name above to see what is still owed.</div>'
      + '<table class="bk-lines" data-bills hidden><thead><tr><th>Bill</th><th>Date</th><th class="num">Still due</th><th>Set against</th></tr></thead><tbody></tbody></table>'
      + '<button type="button" class="ghost" data-settle hidden>Settle oldest first</button> <span data-left></span></div>'
      + '<div class="error" data-err></div>'
      + `<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>${v ? 'Save changes' : 'Save'}</button></div>`;
    B().modal(html, (box, close) => {
      const q = (s) => box.querySelector(s);
      const left = () => {
        const amount = r2(num(q('[data-amount]').value));
        const el = q('[data-left]');
        el.classList.remove('bad');
        if (!(amount > 0)) { el.textContent = ''; return; }
        const rest = r2(amount - against.reduce((s, a) => s + r2(num(a.amount)), 0));
        if (rest > 0) el.textContent = money(rest) + ' on account';
        else if (rest < 0) { el.textContent = money(-rest) + ' more than the payment'; el.classList.add('bad'); } else el.textContent = 'All of it set against bills';
      };
      const drawBills = () => {
        const hint = q('[data-bills-hint]');
        const party = q('[data-party]').value.trim();
        if (back()) hint.textContent = given ? 'Money given back to a customer — their advance, a return\'s refund. It goes on their account, not against bills.'
          : 'Money a supplier pays back — an advance returned, a refund for goods sent back. It goes on their account, not against bills.';
        else if (bills.length) hint.textContent = 'Set this payment against the bills it covers, or leave them blank for an advance.';
        else hint.textContent = party ? 'Nothing outstanding — this will be recorded on account.' : 'Type a name above to see what is still owed.';
        q('[data-bills]').hidden = !bills.length;
        q('[data-settle]').hidden = !bills.length;
        q('[data-bills] tbody').innerHTML = bills.map((b, i) => `<tr><td>${esc(b.billNo || '—')}</td><td>${esc(dayShown(b.date))}</td><td class="num">${money(b.due)}</td>`
          + `<td><input data-i="${i}" type="number" min="0" max="${esc(b.due)}" step="0.01" value="${num(against[i].amount) ? esc(against[i].amount) : ''}"></td></tr>`).join('');
        left();
      };
      const kindHint = () => {
        q('[data-kind-hint]').textContent = hintOf();
        for (const b of box.querySelectorAll('[data-kind]')) b.classList.toggle('bk-on', b.getAttribute('data-kind') === kind);
      };
      kindHint();
      // The voucher's own share of each bill, put back while it is corrected.
      own = v && Array.isArray(v.allocations) ? v.allocations.map((a) => ({ kind: a.kind || 'invoice', bill: text(a.bill), billNo: text(a.billNo), amount: r2(num(a.amount)) })) : [];
      let timer = null;
      const findBills = async () => {
        const party = q('[data-party]').value.trim();
        if (!party) { bills = []; against = []; q('[data-owed]').textContent = ''; drawBills(); return; }
        const name = encodeURIComponent(party);
        const soft = (p) => p.catch(() => null);
        const [open, theirs] = await Promise.all([
          back() ? null : soft(API.request(`/payments/open-bills?party=${name}&direction=${dir}&partyKind=${kind}`)),
          soft(API.request(`/payments?party=${name}&partyKind=${kind}&limit=500`))]);
        if (q('[data-party]').value.trim() !== party) return;
        bills = (open && Array.isArray(open.bills) ? open.bills : []).map((b) => Object.assign({}, b));
        for (const a of own) {
          const b = bills.find((x) => text(x.bill) === a.bill);
          if (b) b.due = r2(num(b.due) + a.amount);
          else bills.push({ kind: a.kind, bill: a.bill, billNo: a.billNo, date: v.date, due: a.amount });
        }
        against = bills.map((b) => ({ kind: b.kind || 'invoice', bill: b.bill, billNo: b.billNo, amount: (own.find((a) => a.bill === text(b.bill)) || {}).amount || '' }));
        const dues = r2(bills.reduce((s, b) => s + num(b.due), 0));
        const held = onAccount(theirs && Array.isArray(theirs.payments) ? theirs.payments : [], kind, v && v._id);
        const parts = [];
        if (dues) parts.push(`${money(dues)} still ${given ? 'owed to them' : 'owed by them'}`);
        if (held) parts.push(`${money(held)} ${kind === 'vendor' ? 'paid ahead to them' : 'of theirs held on account'}`);
        q('[data-owed]').textContent = parts.join(' · ') || 'Nothing outstanding';
        drawBills();
      };
      const partyBox = q('[data-party]');
      const suggestions = () => {
        if (kind !== 'customer' || typeof Parties === 'undefined') { q('#pv-parties').innerHTML = ''; return; }
        Promise.resolve(Parties.load()).then(() => {
          const seen = new Set();
          const opts = [];
          for (const c of Parties.all() || []) {
            const k = text(c.name).trim().toLowerCase();
            if (!k || seen.has(k) || opts.length >= 800) continue;
            seen.add(k);
            opts.push(`<option value="${esc(c.name)}" label="${esc(c.phone)}">`);
          }
          q('#pv-parties').innerHTML = opts.join('');
        }).catch(() => {});
      };
      let unpick = null;
      const pickerOn = () => {
        if (unpick) { unpick(); unpick = null; }
        if (kind === 'vendor' && !v && typeof Suppliers !== 'undefined' && Suppliers.attachPicker) {
          unpick = Suppliers.attachPicker(partyBox, (card, added, error) => {
            if (error) { tell(error, true); return; }
            if (!card) return;
            partyBox.value = card.name;
            if (added) tell(card.name + ' added');
            findBills();
            q('[data-amount]').focus();
          });
        }
        suggestions();
      };
      pickerOn();
      partyBox.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(findBills, FIND_AFTER_MS); });
      for (const b of box.querySelectorAll('[data-kind]')) {
        b.addEventListener('click', () => {
          kind = b.getAttribute('data-kind');
          partyBox.value = '';
          bills = []; against = [];
          q('[data-owed]').textContent = '';
          kindHint(); pickerOn(); drawBills();
          partyBox.focus();
        });
      }
      if (v) findBills(); else drawBills();
      q('[data-bills]').addEventListener('input', (ev) => {
        const i = ev.target.getAttribute('data-i');
        if (i === null) return;
        against[Number(i)].amount = ev.target.value;
        left();
      });
      q('[data-amount]').addEventListener('input', left);
      q('[data-settle]').addEventListener('click', () => {
        const takes = settleOldest(q('[data-amount]').value, bills);
        takes.forEach((t, i) => { against[i].amount = t || ''; });
        drawBills();
      });
      const acctSel = q('[data-acct]');
      const accounts = () => { if (acctSel) acctSel.innerHTML = P.options(WAY(q('[data-method]').value), acctSel.value || (v && v.account)); };
      accounts();
      q('[data-method]').addEventListener('change', () => { if (acctSel) acctSel.value = ''; accounts(); });
      if (acctSel) acctSel.addEventListener('change', () => {
        const m = q('[data-method]');
        const says = P.methodOf(acctSel.value, WAY(m.value));
        if (says !== WAY(m.value)) m.value = says;
      });
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const err = q('[data-err]');
        const c = check({ party: partyBox.value, amount: q('[data-amount]').value, against: back() ? [] : against, given });
        if (c.error) { err.textContent = c.error; return; }
        const party = partyBox.value.trim();
        const body = { direction: dir, partyKind: kind, partyName: party, amount: c.amount };
        if (!v) body.series = typeof DocSeries !== 'undefined' ? DocSeries.valueIn(box, paper) : '';
        Object.assign(body, { date: q('[data-day]').value || Dates.today(), method: q('[data-method]').value });
        if (acctSel && acctSel.value) body.account = acctSel.value;
        if (v && text(v.updatedAt)) body.updatedAt = v.updatedAt;
        Object.assign(body, { reference: q('[data-ref]').value.trim(), note: q('[data-note]').value.trim(), allocations: c.allocations });
        save.disabled = true;
        save.textContent = 'Saving…';
        let ans;
        try {
          ans = v ? await API.request('/payments/' + encodeURIComponent(v._id), { method: 'PUT', body })
            : await API.request('/payments', { method: 'POST', body });
        } catch (e) {
          save.disabled = false;
          save.textContent = v ? 'Save changes' : 'Save';
          err.textContent = said(e, 'Could not save it.');
          return;
        }
        close();
        const to = given ? ' paid to ' : ' received from ';
        // A server that does not know whose account money back is on answers with
        // another kind: that is a failure, said alone.
        if (back() && ans && ans.payment && ans.payment.partyKind && ans.payment.partyKind !== kind) {
          tell('The server is not updated for money back yet — delete this voucher and ask Nurvo support', true);
        } else if (v) tell(`Corrected — ${money(c.amount)}${given ? ' to ' : ' from '}${party}`);
        else if (ans && ans.queued) tell(`${money(c.amount)}${to}${party} — saved on this computer — it goes to the server by itself when the line is back`);
        else tell(`${ans && ans.payment && ans.payment.voucherNo ? ans.payment.voucherNo + ' · ' : ''}${money(c.amount)}${to}${party}`);
        if (!v && typeof DocSeries !== 'undefined') DocSeries.choose(paper, body.series);
        load(true);
        if (typeof onDone === 'function') onDone();
        if (!v && ans && ans.payment && !ans.queued && typeof VoucherPaper !== 'undefined') {
          VoucherPaper.after(VoucherPaper.fromPayment(ans.payment, { account: P ? P.nameOf(ans.payment.account) : '' }));
        }
      });
      setTimeout(() => { if (box.isConnected) partyBox.focus(); }, 0);
    });
  }

  async function remove(p, { onDone } = {}) {
    const given = p.direction ? p.direction === 'given' : S.side === 'given';
    const al = Array.isArray(p.allocations) && p.allocations.length;
    const words = `${money(p.amount)}${given ? ' to ' : ' from '}${text(p.partyName)}. ${al ? 'The bills it was set against will go back to owing that much.' : 'This cannot be undone.'}`;
    if (!(await B().confirmBox('Delete this payment?', esc(words)))) return;
    try {
      await API.request('/payments/' + encodeURIComponent(p._id) + (text(p.updatedAt) ? '?updatedAt=' + encodeURIComponent(p.updatedAt) : ''), { method: 'DELETE' });
      tell('Deleted');
      load(true);
      if (typeof onDone === 'function') onDone();
    } catch (e) { tell(said(e, 'Could not delete it'), true); }
  }

  return { draw, setSide, form, remove, kindOf, isBack, METHODS, REASONS, dataset, check, settleOldest, onAccount, readAll };
})();
