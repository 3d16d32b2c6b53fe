// What a party owes and what the shop holds for it, as the service works it
// (`/parties/standing`, `/parties/standings`), and the one dialog that collects
// it (or pays a supplier). Where the service cannot be read, the same rows are
// worked out from the bills on this computer (`customers`, `rowOf`).
const Dues = (() => {
  const NOTHING = 0.005;   // half a paisa
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const r2 = (v) => Money.round2(v);
  const tail = (phone) => text(phone).replace(/\D/g, '').slice(-10);
  const folded = (name) => text(name).toLowerCase().replace(/\s+/g, ' ');
  const idOf = (b) => text(b && (b._id != null ? b._id : b.id));
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const timeOf = (b) => { const t = Date.parse(text(b.date) || text(b.createdAt)); return Number.isFinite(t) ? t : 0; };
  const buyTime = (p) => { const t = Date.parse(text(p.billDate) || text(p.date) || text(p.createdAt)); return Number.isFinite(t) ? t : 0; };
  const owes = (b) => Math.max(0, r2(num(b.grandTotal) - num(b.creditPaid)));
  const unpaidOn = (p) => Math.max(0, r2(num(p.grandTotal) - num(p.paidAmount)));
  const noon = (day) => Dates.noonIso(day);

  // ---- Dues rows ----

  function customers(bills) {
    const byKey = new Map();
    for (const b of Array.isArray(bills) ? bills : []) {
      if (!b || b.paymentMethod !== 'credit') continue;
      const phone = text(b.customerPhone);
      const name = text(b.customerName) || phone;
      if (!name) continue;
      const key = (phone || name).toLowerCase();
      let r = byKey.get(key);
      if (!r) { r = { key, name, phone, bills: 0, total: 0, due: 0, last: 0, open: [] }; byKey.set(key, r); }
      const left = owes(b);
      const at = timeOf(b);
      r.bills += 1;
      r.total = r2(r.total + num(b.grandTotal));
      r.due = r2(r.due + left);
      if (left > NOTHING) r.open.push({ b, at });
      r.last = Math.max(r.last, at);
    }
    const out = [...byKey.values()].filter((r) => r.due > NOTHING).sort((a, b) => b.due - a.due);
    // Each row's open bills oldest first, each bill's time read once.
    for (const r of out) r.open = r.open.sort((x, y) => x.at - y.at).map((x) => x.b);
    return out;
  }

  // A phone is its last ten digits; one name with two phones is two people.
  // `finder` indexes the rows once, so a register of thousands asks each party cheaply.
  function finder(rows) {
    const list = Array.isArray(rows) ? rows : [];
    const byTail = new Map(), byName = new Map();
    const push = (m, k, r) => { if (!m.has(k)) m.set(k, []); m.get(k).push(r); };
    const at = new Map(list.map((r, i) => [r, i]));
    for (const r of list) {
      if (r.phone) push(byTail, tail(r.phone), r);
      push(byName, folded(r.name), r);
    }
    return (party) => {
      const name = folded(party && party.name);
      const phone = tail(party && party.phone);
      const named = name ? byName.get(name) || [] : [];
      if (phone.length >= 6) {
        const mine = byTail.get(phone) || [];
        return [...new Set(mine.concat(named.filter((r) => !r.phone)))].sort((a, b) => at.get(a) - at.get(b));
      }
      if (!name) return [];
      const phones = new Set(named.filter((r) => r.phone).map((r) => tail(r.phone)));
      return phones.size > 1 ? named.filter((r) => !r.phone) : named.slice();
    };
  }
  const rowsFor = (rows, party) => finder(rows)(party);

  // One party's rows as one. `due` is what its open bills owe (what Collect
  // takes); `owed` adds udhaar with no bill; `advance` is the money held for it.
  function combine(mine) {
    if (!mine.length) return null;
    const lead = mine.find((r) => r.phone) || mine[0];
    const sum = (k) => r2(mine.reduce((a, r) => a + num(r[k]), 0));
    const open = mine.length === 1 ? mine[0].open.slice() : mine.flatMap((r) => r.open).sort((a, b) => timeOf(a) - timeOf(b));
    const due = sum('due');
    const owed = r2(mine.reduce((a, r) => a + num(r.owed != null ? r.owed : r.due), 0));
    const advance = sum('advance');
    const out = {
      key: lead.key, name: lead.name, phone: lead.phone,
      bills: mine.reduce((a, r) => a + r.bills, 0), total: sum('total'),
      due, owed, offBills: sum('offBills'), advance, balance: r2(owed - advance), last: Math.max(...mine.map((r) => r.last)),
      open, unpaid: open,
      held: mine.flatMap((r) => r.held || []).sort((a, b) => num(a.at) - num(b.at)),
      fromServer: mine.every((r) => r.fromServer),
    };
    if (out.fromServer) Object.assign(out, { billed: sum('billed'), received: sum('received'), returned: sum('returned') });
    return out;
  }
  const rowOf = (bills, party) => combine(rowsFor(customers(bills), party));
  // One party's row over bills read once: for a screen that asks for many parties.
  function rowsOver(bills) {
    const find = finder(customers(bills));
    return (party) => combine(find(party));
  }
  const outstandingOf = (bills, party) => { const r = rowOf(bills, party); return r ? r.due : 0; };

  // ---- The service's standing of a party ----

  // An open bill of a standing in the shape the Collect and Pay dialogs read a bill.
  function billOf(b, vendor) {
    const bill = { _id: text(b && b.id), date: b && b.date, grandTotal: num(b && b.total), docType: text(b && b.docType) };
    if (vendor) return Object.assign(bill, { billNo: text(b.billNo), purchaseNo: b.purchaseNo, billDate: b.date, paidAmount: num(b.paid) });
    return Object.assign(bill, { invoiceId: text(b && b.invoiceId), paymentMethod: 'credit', creditPaid: num(b && b.paid) });
  }
  // A standing as a dues row: its open bills oldest first, as the service sends them.
  function fromStanding(st) {
    const s = st && typeof st === 'object' ? st : {};
    const vendor = s.kind === 'vendor';
    const open = (Array.isArray(s.bills) ? s.bills : []).filter((b) => b && text(b.id)).map((b) => billOf(b, vendor));
    const phone = text(s.phone);
    return {
      key: text(s.key) || (phone ? 'p:' + phone : 'n:' + folded(s.name)), name: text(s.name) || phone, phone,
      bills: open.length, total: r2(num(s.billed)), due: r2(num(s.billsDue)), owed: r2(num(s.due)), offBills: r2(num(s.offBills)),
      advance: r2(num(s.advance)), balance: r2(num(s.balance)), billed: r2(num(s.billed)), received: r2(num(s.received)),
      returned: r2(num(s.returned)), last: num(s.last), open, unpaid: open, held: Array.isArray(s.held) ? s.held.slice() : [],
      fromServer: true,
    };
  }
  const kindOf = (kind) => (kind === 'vendor' || kind === 'supplier' || kind === 'pay' ? 'vendor' : 'customer');
  // One party's standing as the service works it; throws when it cannot be read.
  async function readStanding(party, kind) {
    const p = party || {};
    const q = `kind=${kindOf(kind)}&name=${encodeURIComponent(text(p.name))}&phone=${encodeURIComponent(tail(p.phone))}`;
    const ans = await API.request('/parties/standing?' + q);
    const st = ans && ans.standing;
    if (!st || typeof st !== 'object' || !Array.isArray(st.bills)) throw new Error('The server sent no standing for ' + (text(p.name) || text(p.phone)));
    return st;
  }
  const standingRow = async (party, kind) => fromStanding(await readStanding(party, kind));
  // Every party with money owed or held, as rows; throws when they cannot be read.
  async function standings(kind) {
    const ans = await API.request('/parties/standings?kind=' + kindOf(kind));
    if (!ans || !Array.isArray(ans.standings)) throw new Error('The server sent no list of what parties owe');
    return ans.standings.filter((s) => s && typeof s === 'object').map(fromStanding);
  }
  // One party's row over rows read once (the standings, or rows worked from bills).
  function rowsFinder(rows) {
    const find = finder(rows);
    return (party) => combine(find(party));
  }

  function overLimit({ name, limit, outstanding, bill }) {
    const lim = num(limit);
    if (!(lim > 0)) return null;
    const owed = Math.max(0, num(outstanding)), now = Math.max(0, num(bill));
    if (owed + now - lim <= NOTHING) return null;
    return `${text(name) || 'This customer'} already owes ${Money.money(owed)} against a limit of ${Money.money(lim)}; this bill takes it to ${Money.money(owed + now)}.`;
  }

  // ---- Collecting: one receipt voucher, its allocations applied by the server ----

  // `keep`: the whole amount is filed, and what no bill takes stays on the
  // receipt as the customer's advance; without it only what the bills take is.
  async function collectFrom(row, amount, method, note, account, reference, { date: day, picks, keep } = {}) {
    const want = r2(num(amount));
    let left = want;
    let way = text(method) || 'cash';
    if (account && typeof PayInto !== 'undefined') way = PayInto.methodOf(account, way) || way;
    const open = row && Array.isArray(row.open) ? row.open : [];
    const order = Array.isArray(picks)
      ? picks.map((p) => ({ b: open.find((b) => idOf(b) === text(p.id)), cap: num(p.amount) })).filter((p) => p.b)
      : open.slice().sort((a, b) => timeOf(a) - timeOf(b)).map((b) => ({ b, cap: Infinity }));
    const parts = [];
    for (const { b, cap } of order) {
      if (left <= NOTHING) break;
      if (owes(b) <= NOTHING || !idOf(b)) continue;
      const take = r2(Math.min(owes(b), cap, left));
      if (take <= NOTHING) continue;
      parts.push({ b, take });
      left = r2(left - take);
    }
    if (!parts.length && !(keep && want > NOTHING)) return { done: [], left: want, applied: 0, held: 0, voucher: null, queued: false };
    const applied = r2(want - left);
    const held = keep ? left : 0;
    const body = { direction: 'received', partyName: text(row.name), amount: r2(applied + held), date: text(day) || Dates.today(), method: way };
    if (account) body.account = account;
    body.note = text(note) || 'Collection';
    if (text(reference)) body.reference = text(reference);
    body.allocations = parts.map(({ b, take }) => ({ kind: 'invoice', bill: idOf(b), billNo: text(b.invoiceId || b.invoiceNo), amount: take }));
    body.series = typeof DocSeries !== 'undefined' ? text(DocSeries.lastChosen('receipt')) : '';
    let ans;
    try { ans = await API.request('/payments', { method: 'POST', body }); } catch (e) {
      return { error: (e && e.message) || 'Could not record it', done: [], left: want, applied: 0, held: 0 };
    }
    const at = noon(day) || new Date().toISOString();
    for (const { b, take } of parts) {
      b.creditPaid = r2(num(b.creditPaid) + take);
      b.creditPaidAt = at;
      b.creditPayments = (Array.isArray(b.creditPayments) ? b.creditPayments : []).concat([{ amount: take, method: way, remarks: body.note, at }]);
    }
    return {
      done: parts.map(({ b, take }) => ({ bill: b, no: text(b.invoiceId) || idOf(b), amount: take })),
      left: r2(left - held), applied, held, voucher: (ans && (ans.payment || ans.data)) || null, queued: !!(ans && ans.queued),
    };
  }

  // ---- The Collect / Pay dialog ----

  const WAYS = [['cash', 'Cash'], ['upi', 'UPI'], ['bank', 'Bank transfer'], ['cheque', 'Cheque'], ['split', 'Cash + UPI']];
  const WAY = { cash: 'cash', upi: 'upi', bank: 'bank', cheque: 'bank', split: 'cash' };
  const HINT = { cash: 'Receipt no. (if any)', upi: 'UTR / transaction id', bank: 'UTR / reference no.', cheque: 'Cheque number', split: 'UTR of the UPI part' };

  function billsOffered(kind, row) {
    if (kind === 'pay') {
      let list = Array.isArray(row.unpaid) ? row.unpaid : [];
      if (!list.length && typeof Suppliers !== 'undefined') list = Suppliers.billsOf(row.name);
      return list.filter((p) => unpaidOn(p) > NOTHING).slice().sort((a, b) => buyTime(a) - buyTime(b));
    }
    return (Array.isArray(row.open) ? row.open : []).filter((b) => owes(b) > NOTHING).slice().sort((a, b) => timeOf(a) - timeOf(b));
  }
  const dueOfBill = (kind, b) => (kind === 'pay' ? unpaidOn(b) : owes(b));
  const numberOf = (kind, b) => (typeof Opening !== 'undefined' && Opening.is(b) ? 'Opening balance'
    : text(kind === 'pay' ? b.billNo : (b.invoiceId || b.invoiceNo)) || '—');

  // The parts of one settlement: Cash + UPI is two, a part of half a paisa or less dropped.
  function splitOf(way, amount, cash) {
    const whole = r2(amount);
    if (way !== 'split') return [{ method: way, amount: whole }];
    const c = r2(Math.min(Math.max(0, num(cash)), whole));
    return [{ method: 'cash', amount: c }, { method: 'upi', amount: r2(whole - c) }].filter((p) => p.amount > NOTHING);
  }

  // One part after another, the ticked bills shared out in tick order.
  async function settleParts(kind, row, parts, o) {
    const picks = Array.isArray(o.picks) ? o.picks.map((p) => ({ id: p.id, left: r2(p.amount) })) : null;
    const split = parts.length > 1;
    const vouchers = [], paidOn = [], recorded = [];
    let applied = 0, held = 0, queued = false;
    const today = Dates.today();
    for (const part of parts) {
      let share = null;
      if (picks) {
        share = [];
        let need = part.amount;
        for (const p of picks) {
          if (need <= NOTHING) break;
          const take = r2(Math.min(p.left, need));
          if (take <= NOTHING) continue;
          share.push({ id: p.id, amount: take });
          p.left = r2(p.left - take);
          need = r2(need - take);
        }
      }
      const reference = split && part.method === 'cash' ? '' : o.reference;
      let r;
      if (kind === 'collect') {
        r = await collectFrom(row, part.amount, part.method, o.note, part.account, reference, { date: o.day, picks: share, keep: !!o.keep });
        if (!r.error) {
          if (r.voucher) vouchers.push(r.voucher);
          queued = queued || r.queued;
          for (const d of r.done) paidOn.push({ billNo: d.no, amount: d.amount });
        }
      } else {
        const opts = { method: part.method, note: o.note, ref: reference, account: part.account };
        if (o.day && o.day !== today) opts.date = o.day;
        r = share ? await Suppliers.payBills(share.map((s) => ({ bill: billsOffered('pay', row).find((p) => idOf(p) === s.id) || { _id: s.id }, amount: s.amount })), opts)
          : await Suppliers.pay(row.name, part.amount, opts);
        if (!r.error) for (const d of r.done || []) paidOn.push({ billNo: d.billNo, amount: d.amount });
      }
      if (r.error) return { error: r.error, applied, held, vouchers, paidOn, queued, recorded };
      const got = r2(num(r.applied)), kept = r2(num(r.held));
      applied = r2(applied + got);
      held = r2(held + kept);
      if (got + kept > NOTHING) recorded.push({ method: part.method, amount: r2(got + kept) });
    }
    return { applied, held, vouchers, paidOn, queued, recorded };
  }

  function paperAfter(kind, row, res, parts, o) {
    const filed = r2(num(res.applied) + num(res.held));
    if (!(filed > NOTHING) || typeof VoucherPaper === 'undefined') return;
    const against = [];
    for (const p of res.paidOn) {
      const same = against.find((a) => a.billNo === p.billNo);
      if (same) same.amount = r2(same.amount + p.amount); else against.push({ billNo: p.billNo, amount: p.amount });
    }
    const names = [...new Set(parts.map((p) => p.account).filter(Boolean))].map((id) => (typeof PayInto !== 'undefined' ? PayInto.nameOf(id) : '')).filter(Boolean);
    const split = parts.length > 1;
    VoucherPaper.after({
      kind: kind === 'pay' ? 'payment' : 'receipt',
      numbers: res.vouchers.map((v) => text(v && v.voucherNo)).filter(Boolean),
      date: noon(o.day) || new Date().toISOString(), party: row.name, phone: text(row.phone), amount: filed,
      parts: parts.map((p) => ({ method: p.method, amount: p.amount, reference: split && p.method === 'cash' ? '' : o.reference })),
      account: names.join(', '), against, note: text(o.note), left: Math.max(0, r2(num(row.due) - res.applied)),
    });
  }

  function settleFor(kind, row, onDone) {
    if (!row || typeof Billing === 'undefined') return;
    const pay = kind === 'pay';
    const bills = billsOffered(kind, row);
    const due = r2(num(row.due));
    const asks = typeof PayInto !== 'undefined' && PayInto.asks();
    const dirWord = pay ? 'paid from' : 'into';
    const table = bills.map((b, i) => `<tr><td><input type="checkbox" data-tick="${i}"></td><td>${esc(numberOf(kind, b))}</td>`
      + `<td>${esc(text(b.billDate || b.date).slice(0, 10))}</td><td class="num">${esc(Money.money(dueOfBill(kind, b)))}</td>`
      + `<td><input type="number" step="0.01" min="0" max="${dueOfBill(kind, b).toFixed(2)}" data-pick="${i}" disabled></td></tr>`).join('');
    const html = `<h3>${pay ? 'Pay ' : 'Collect from '}${esc(row.name)}</h3>`
      + `<div class="sub dues-sub">${esc(Money.money(due))} outstanding across ${bills.length} ${bills.length === 1 ? 'bill' : 'bills'}. `
      + '<span data-how-line>It goes against the oldest first.</span>'
      + (bills.length > 1 ? ' <a href="#" data-choose>Choose bills instead</a>' : '') + '</div>'
      + `<table class="dues-bills" data-bills hidden><thead><tr><th></th><th>Bill</th><th>Date</th><th>Due</th><th>${pay ? 'Paying' : 'Collecting'}</th></tr></thead><tbody>${table}</tbody></table>`
      + '<div class="dues-form">'
      + `<label>Amount <input data-amount inputmode="decimal" value="${due.toFixed(2)}"></label>`
      + `<label>Date <input ${Dates.dayBox(Dates.today())} data-day></label>`
      + `<label>How <select data-way>${WAYS.map(([v, w]) => `<option value="${v}">${w}</option>`).join('')}</select></label>`
      + '<label data-cash-row hidden>Cash part <input data-cash inputmode="decimal"></label><div class="sub" data-rest hidden></div>'
      + (asks ? `<label><span data-acct-label>${pay ? 'Paid from' : 'Into'}</span> <select data-acct></select></label>`
        + `<label data-acct2-row hidden>UPI part ${dirWord} <select data-acct2></select></label>` : '')
      + '<label>Reference <input data-ref maxlength="80"></label>'
      + '<label>Note <input data-note placeholder="Anything to remember"></label>'
      + '</div><div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button>'
      + `<button type="button" class="primary" data-go>${pay ? 'Record payment' : 'Record collection'}</button></div>`;
    Billing.modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const amountBox = q('[data-amount]'), wayBox = q('[data-way]'), cashBox = q('[data-cash]');
      let choosing = false;
      const ticks = [...back.querySelectorAll('[data-tick]')], boxes = [...back.querySelectorAll('[data-pick]')];
      const order = [];
      const picked = () => order.map((i) => ({ i, v: r2(num(boxes[i].value)) })).filter((p) => !boxes[p.i].disabled && p.v > NOTHING);
      const sumPicked = () => r2(picked().reduce((a, p) => a + p.v, 0));
      const paintAccounts = () => {
        if (!asks) return;
        const way = wayBox.value;
        q('[data-acct]').innerHTML = PayInto.options(WAY[way]);
        q('[data-acct-label]').textContent = way === 'split' ? `Cash part ${dirWord}` : (pay ? 'Paid from' : 'Into');
        q('[data-acct2-row]').hidden = way !== 'split';
        if (way === 'split') q('[data-acct2]').innerHTML = PayInto.options('upi');
      };
      const paintWay = () => {
        const split = wayBox.value === 'split';
        q('[data-cash-row]').hidden = !split;
        q('[data-rest]').hidden = !split;
        q('[data-ref]').placeholder = HINT[wayBox.value];
        const amount = r2(num(amountBox.value));
        const c = r2(Math.min(Math.max(0, num(cashBox.value)), amount));
        q('[data-rest]').textContent = `The rest, ${Money.money(r2(amount - c))}, by UPI.`;
        paintAccounts();
      };
      const paintChoosing = () => {
        q('[data-bills]').hidden = !choosing;
        q('[data-how-line]').textContent = choosing ? 'Only the bills you tick.' : 'It goes against the oldest first.';
        const link = q('[data-choose]');
        if (link) link.textContent = choosing ? (pay ? 'Pay the oldest first instead' : 'Collect the oldest first instead') : 'Choose bills instead';
        amountBox.readOnly = choosing;
        amountBox.value = (choosing ? sumPicked() : due).toFixed(2);
        paintWay();
      };
      const link = q('[data-choose]');
      if (link) link.addEventListener('click', (e) => { e.preventDefault(); choosing = !choosing; paintChoosing(); });
      ticks.forEach((t, i) => t.addEventListener('change', () => {
        boxes[i].disabled = !t.checked;
        boxes[i].value = t.checked ? dueOfBill(kind, bills[i]).toFixed(2) : '';
        const at = order.indexOf(i);
        if (t.checked && at < 0) order.push(i);
        if (!t.checked && at >= 0) order.splice(at, 1);
        amountBox.value = sumPicked().toFixed(2);
        paintWay();
      }));
      boxes.forEach((b) => b.addEventListener('input', () => { amountBox.value = sumPicked().toFixed(2); paintWay(); }));
      wayBox.addEventListener('change', paintWay);
      amountBox.addEventListener('input', paintWay);
      cashBox.addEventListener('input', paintWay);
      q('[data-cancel]').addEventListener('click', () => close());
      q('[data-go]').addEventListener('click', async () => {
        const amount = r2(num(amountBox.value));
        const way = wayBox.value;
        const cash = num(cashBox.value);
        if (way === 'split' && (cash <= NOTHING || cash >= amount - NOTHING)) {
          Billing.toast(`Type the cash part — less than ${Money.money(amount)}; the rest is taken as UPI`, true); return;
        }
        if (choosing && !picked().length) { Billing.toast(pay ? 'Tick the bills to pay' : 'Tick the bills to collect', true); return; }
        if (!(amount > 0)) { Billing.toast('Enter an amount', true); return; }
        const over = r2(amount - due);
        if (pay && over > 0.5 && !(await Billing.confirmBox('More than is owed',
          esc(`${Money.money(amount)} is more than the ${Money.money(due)} outstanding. Record it anyway?`)))) return;
        // Money in the drawer is filed whole: what the bills do not take is the customer's advance.
        if (!pay && over > NOTHING && !(await Billing.confirmBox('More than is owed',
          esc(`${Money.money(amount)} is more than the ${Money.money(due)} outstanding. The ${Money.money(over)} over is kept as ${row.name}'s advance. Record it?`)))) return;
        const o = {
          keep: !pay && over > NOTHING,
          picks: choosing ? picked().map((p) => ({ id: idOf(bills[p.i]), amount: p.v })) : null,
          day: text(q('[data-day]').value) || Dates.today(), reference: text(q('[data-ref]').value), note: text(q('[data-note]').value),
        };
        const first = asks ? text(q('[data-acct]').value) : '', second = asks && way === 'split' ? text(q('[data-acct2]').value) : '';
        close();
        const parts = splitOf(way, amount, cash).map((p) => Object.assign(p, { account: way === 'split' && p.method === 'upi' ? second : first }));
        const res = await settleParts(kind, row, parts, o);
        await afterSettle(kind, row, amount, res, parts, o, onDone);
      });
      paintChoosing();
      setTimeout(() => { amountBox.focus(); amountBox.select(); }, 0);
    });
  }

  async function afterSettle(kind, row, amount, res, parts, o, onDone) {
    const pay = kind === 'pay';
    const reread = async () => {
      try {
        if (pay) await Suppliers.purchases(true);
        else if (typeof Reports !== 'undefined') { Reports.forget(); await Reports.load(true); }
      } catch { /* the next screen reads again */ }
    };
    if (res.error) {
      // What went through is said, and the bills read again, so a retry does not record it twice.
      const went = res.recorded.map((p) => `${Money.money(p.amount)} by ${p.method} was recorded`).join(' and ');
      Billing.toast(went ? `${went}; ${res.error}` : res.error, true);
      if (went) { await reread(); if (typeof onDone === 'function') onDone(); }
      return;
    }
    const held = r2(num(res.held));
    const filed = r2(num(res.applied) + held);
    const applied = filed > NOTHING ? filed : amount;
    let words = res.queued
      ? `${Money.money(applied)} from ${row.name} — saved on this computer — it goes to the server by itself when the line is back`
      : `${Money.money(applied)} recorded against ${row.name}`;
    const unplaced = r2(amount - filed);
    if (held > NOTHING) words += ` — ${Money.money(res.applied)} on bills, ${Money.money(held)} held for ${row.name}`;
    else if (unplaced > NOTHING && res.applied > NOTHING) words += ` — ${Money.money(unplaced)} went on no bill and was not recorded`;
    Billing.toast(words);
    // The counter offers it on their next bill.
    if (held > NOTHING && typeof Standing !== 'undefined') { try { Standing.forget({ name: row.name, phone: row.phone }); } catch { /* read again in a minute */ } }
    await reread();
    if (typeof onDone === 'function') onDone();
    paperAfter(kind, row, res, parts, o);
  }

  return {
    customers, rowsFor, rowOf, rowsOver, outstandingOf, overLimit, collectFrom, settleFor, splitOf, settleParts, NOTHING,
    fromStanding, readStanding, standingRow, standings, rowsFinder,
  };
})();
