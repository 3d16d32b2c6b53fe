// Saving a bill: payment, numbering, filing and the stock it moves; a filed
// bill opened again for correction.
(() => {
  const _in = Bill._in;
  const {
    NOTHING, askPreview, batchExp, batchNo, batchQty, batchesOf, changed, clearTab, clientRefNew,
    extraOf, front, given, idOf, invoice, isObj, localDay, mayCollect, mode, num, perPack, r2,
    roundAt, sameBatch, schemeFree, stockOf, tabs, text, totalsOf,
  } = _in;

  // ---- Saving: payment, numbering, filing and the stock it moves.
  const SERIES_KEY = 'ph_bill_series';
  const near = {
    API: () => (typeof API !== 'undefined' ? API : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
    Shelf: () => (typeof Shelf !== 'undefined' ? Shelf : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
  };
  const W = {
    NOTHING_ON: 'Nothing on the bill yet',
    CORRECTION_OFFLINE: 'No connection — a correction needs the server. The bill is unchanged; try again when the line is back.',
    COULD_NOT: 'Could not save the bill',
    STALE: (no) => `Bill ${no} changed on another computer — not saved. It has been read again and your lines are kept: check them and Save again.`,
    STALE_UNREAD: (no) => `Bill ${no} changed on another computer — not saved, and it could not be read again just now. Save again in a moment.`,
    GONE_ELSEWHERE: (no) => `Bill ${no} was deleted on another computer — the correction was not saved. Clear this bill, or save its lines as a new one.`,
    SHORT: (name, batch, qty) => `${name}${batch ? ', batch ' + batch : ''}: ${qty} short — another counter sold the last of it first.`,
    SHORT_KNOWN: (name, batch, qty) => `${name}${batch ? ', batch ' + batch : ''}: ${qty} short — the batch did not hold that many when the bill was made.`,
    SHORT_KEPT: ' The batch stands at 0 and the shortfall shows on the Medicines list.',
    STOCK_WAITS: (name) => `The stock of ${name} could not be written just now — it waits on this computer and goes up by itself.`,
    STOCK_REFUSED: (name, why) => `The stock of ${name} was not written — the server refused it: ${why} The bill is saved; put the stock right from Medicines.`,
  };

  // `list`: the sources offered; a new bill's are `held`, a correction's `heldMore`.
  function heldRows(s = front(), list = s.held) {
    return (Array.isArray(list) ? list : []).filter((h) => isObj(h) && ['voucher', 'khata', 'note'].includes(h.kind)
      && given(h.id) && Math.max(0, r2(h.amount)) > NOTHING)
      .map((h) => ({ kind: h.kind, id: h.id, amount: Math.max(0, r2(h.amount)), method: text(h.method) }));
  }
  function heldTaken(amount, s = front(), list = s.held) {
    let left = r2(amount);
    const out = [];
    for (const h of heldRows(s, list)) {
      if (left <= NOTHING) break;
      const take = r2(Math.min(h.amount, left));
      if (take > NOTHING) out.push(Object.assign({}, h, { amount: take }));
      left = r2(left - take);
    }
    return out;
  }
  const receivedTyped = (s) => text(s.received) !== '';

  // How a payment line names the held money it came from, as the service names it.
  const heldKey = (h) => (h.kind === 'khata' ? 'ka:' + h.id : h.kind === 'note' ? 'cn:' + h.id : String(h.id));
  const sumOf = (list) => r2(list.reduce((a, l) => a + num(l.amount), 0));

  // What a bill opened for correction already has against it, as filed: its
  // payment lines, the advance it spent, and on a bill not on the khata what
  // was paid beside the advance. A correction sends these back as they are.
  function onFile(s = front()) {
    const f = s.editing && isObj(s.filed) ? s.filed : {};
    const legs = (Array.isArray(f.creditPayments) ? f.creditPayments : []).filter(isObj);
    const from = (Array.isArray(f.advanceFrom) ? f.advanceFrom : []).filter((h) => isObj(h) && given(h.id))
      .map((h) => ({ kind: text(h.kind), id: h.id, amount: Math.max(0, r2(h.amount)) }));
    const advance = from.length ? sumOf(from) : Math.max(0, r2(f.advance));
    const way = text(f.paymentMethod).toLowerCase();
    const credit = way === 'credit';
    const prior = credit || advance <= NOTHING ? 0
      : Math.max(0, r2(given(f.paidAmount) ? num(f.paidAmount) : num(f.grandTotal) - advance));
    return { legs, from, advance, credit, way, prior, paid: credit ? sumOf(legs) : r2(advance + prior), total: r2(f.grandTotal) };
  }

  function payNow(grand, s = front()) {
    const total = Math.max(0, r2(grand));
    const f = onFile(s);
    // A correction takes more of the advance only for what is newly owed.
    const owed = s.editing ? Math.max(0, r2(total - f.paid)) : total;
    const taken = heldTaken(owed, s, s.editing ? s.heldMore : s.held);
    const heldUsed = r2(taken.reduce((a, h) => a + h.amount, 0));
    // A khata bill is owed what its lines have not paid; any other bill is paid
    // whole, less its advance, the way the block shows.
    const toPay = Math.max(0, r2((f.credit ? owed : total - f.advance) - heldUsed));
    const way = text(s.payMethod) || 'cash';
    const over = way === 'cash' && receivedTyped(s) ? Math.max(0, r2(num(s.received) - toPay)) : 0;
    const oldPaid = !s.editing && s.payOld ? r2(Math.min(over, Math.max(0, num(s.prevDue)))) : 0;
    return { total, taken, heldUsed, toPay, over, oldPaid, change: r2(over - oldPaid) };
  }

  function splitParts(g, s = front()) {
    const cash = Math.max(0, num(s.split && s.split.cash));
    const upi = Math.max(0, num(s.split && s.split.upi));
    const got = r2(cash + upi);
    const change = Math.max(0, r2(got - g));
    const keptCash = Math.max(0, r2(cash - change));
    const keptUpi = Math.max(0, r2(Math.min(upi, g - keptCash)));
    return { total: r2(g), cash: r2(cash), upi: r2(upi), got, change, keptCash, keptUpi, due: Math.max(0, r2(g - got)) };
  }

  // The bill's own pick, else the one this computer remembers for that way.
  const accountFor = (s, way) => (isObj(s.into) && text(s.into[way]))
    || (typeof PayInto !== 'undefined' && !s.editing ? text(PayInto.chosen(way)) : '');

  // Where each way of paying goes on this bill: its own pick, else this
  // computer's, else '' (the server's default account of that kind).
  const payInto = () => (typeof PayInto !== 'undefined' ? PayInto : null);
  function intoOf(way) {
    return accountFor(front(), way);
  }
  function setInto(way, id) {
    const s = front();
    s.into = Object.assign({ cash: '', upi: '', card: '' }, isObj(s.into) ? s.into : {}, { [way]: text(id) });
    const P = payInto();
    if (P) P.remember(way, text(id));
    changed();
  }
  // Money put into a bank account is a bank payment, into a wallet a UPI one.
  function receivedHow() {
    const acct = intoOf('cash');
    const P = payInto();
    if (!acct || !P) return 'cash';
    return P.methodOf(acct, 'cash') || 'cash';
  }

  function partPaid(grand, s = front()) {
    if (s.editing) return correctionPaid(grand, s);
    const pn = payNow(grand, s);
    const at = new Date().toISOString();
    const way = text(s.payMethod) || 'cash';
    const heldLines = pn.taken.map((h) => ({
      amount: h.amount, method: h.kind === 'voucher' ? (h.method || 'cash') : 'advance',
      remarks: 'Advance set against this bill', at, voucher: heldKey(h),
    }));
    const out = {};
    if (pn.heldUsed > NOTHING) {
      out.advance = pn.heldUsed;
      out.advanceNote = 'From advance held';
      out.advanceFrom = pn.taken.map((h) => ({ kind: h.kind, id: h.id, amount: h.amount }));
    }
    if (pn.heldUsed > NOTHING && pn.toPay <= NOTHING) return Object.assign(out, { paymentMethod: 'cash', paidAmount: 0 });
    if (way === 'split') {
      const sp = splitParts(pn.toPay, s);
      const legs = [];
      for (const [method, amount] of [['cash', sp.keptCash], ['upi', sp.keptUpi]]) {
        if (amount <= NOTHING) continue;
        const leg = { method, amount };
        if (accountFor(s, method)) leg.account = accountFor(s, method);
        legs.push(leg);
      }
      if (sp.due <= NOTHING) {
        Object.assign(out, { paymentMethod: 'split', splitPayments: legs });
        if (sp.change > NOTHING) out.changeReturn = sp.change;
        return out;
      }
      const paid = r2(sp.got + pn.heldUsed);
      Object.assign(out, { paymentMethod: 'credit', creditPaid: paid, creditStatus: paid > NOTHING ? 'partial' : 'unpaid', paidAmount: sp.got });
      if (legs.length) { out.creditPaidMethod = legs.map((l) => l.method).join('+'); out.creditPaidAt = at; }
      out.creditPayments = heldLines.concat(legs.map((l) => Object.assign({}, l, { at })));
      return out;
    }
    if (way === 'credit' && pn.heldUsed > NOTHING) {
      return Object.assign(out, { paymentMethod: 'credit', creditPaid: pn.heldUsed, creditStatus: 'partial', creditPayments: heldLines });
    }
    const got = num(s.received);
    const short = way === 'cash' && got > NOTHING && got < pn.toPay - NOTHING;
    if (!short) {
      out.paymentMethod = way;
      if (['cash', 'upi', 'card'].includes(way) && accountFor(s, way)) out.account = accountFor(s, way);
      if (pn.heldUsed > NOTHING) out.paidAmount = pn.toPay;
      return out;
    }
    const line = { amount: r2(got), method: 'cash', at };
    if (accountFor(s, 'cash')) line.account = accountFor(s, 'cash');
    return Object.assign(out, {
      paymentMethod: 'credit', creditPaid: r2(got + pn.heldUsed), creditStatus: 'partial', paidAmount: r2(got),
      creditPaidMethod: 'cash', creditPaidAt: at, creditPayments: heldLines.concat([line]),
    });
  }

  const AT_BILLING = 'Paid at billing';

  // A correction: the lines and the advance on file go back unchanged; money
  // taken now goes after them as new lines, an advance spent now as a line
  // naming its voucher.
  function correctionPaid(grand, s) {
    const f = onFile(s);
    const pn = payNow(grand, s);
    const total = pn.total;
    const at = new Date().toISOString();
    const way = text(s.payMethod) || 'cash';
    const from = f.from.map((h) => Object.assign({}, h));
    for (const h of pn.taken) {
      const same = from.find((x) => x.kind === h.kind && String(x.id) === String(h.id));
      if (same) same.amount = r2(same.amount + h.amount); else from.push({ kind: h.kind, id: h.id, amount: h.amount });
    }
    const advance = r2(f.advance + pn.heldUsed);
    const out = {};
    if (advance > NOTHING) {
      out.advance = advance;
      out.advanceNote = text(isObj(s.filed) && s.filed.advanceNote) || 'From advance held';
      if (from.length) out.advanceFrom = from;
    }
    const legOf = (method, amount, more = {}) => {
      const leg = Object.assign({ amount: r2(amount), method, at }, more);
      if (!leg.account && accountFor(s, method)) leg.account = accountFor(s, method);
      return leg;
    };
    const kept = f.legs.map((l) => JSON.parse(JSON.stringify(l)));
    // The advance the bill's lines do not carry yet.
    const heldLines = [];
    for (const h of from) {
      const voucher = heldKey(h);
      const more = r2(h.amount - sumOf(kept.filter((l) => text(l.voucher) === voucher)));
      const src = pn.taken.find((x) => String(x.id) === String(h.id));
      if (more > NOTHING) heldLines.push({ amount: more, method: h.kind === 'voucher' ? text(src && src.method) || 'advance' : 'advance',
        remarks: 'Advance set against this bill', at, voucher });
    }
    const asCredit = (fresh) => {
      const legs = kept.concat(heldLines, fresh);
      const paid = sumOf(legs);
      Object.assign(out, { paymentMethod: 'credit', creditPayments: legs, creditPaid: paid,
        creditStatus: paid + NOTHING >= total ? 'paid' : paid > NOTHING ? 'partial' : 'unpaid' });
      if (fresh.length) {
        out.creditPaidMethod = fresh.map((l) => l.method).join('+');
        out.creditPaidAt = at;
        out.paidAmount = r2(num(isObj(s.filed) && s.filed.paidAmount) + sumOf(fresh));
      }
      return out;
    };
    if (way === 'credit') {
      // What was paid beside the advance when the bill was made goes on as its lines, of the bill's own day.
      const then = text(isObj(s.filed) && (s.filed.date || s.filed.createdAt)) || at;
      const split = isObj(s.filed) && Array.isArray(s.filed.splitPayments) ? s.filed.splitPayments.filter(isObj) : [];
      const priorLines = f.prior <= NOTHING ? []
        : f.way === 'split' && split.length ? split.map((l) => legOf(text(l.method) || 'cash', l.amount, { at: then, remarks: AT_BILLING, account: text(l.account) }))
          : [legOf(f.way || 'cash', f.prior, { at: then, remarks: AT_BILLING, account: text(s.filed.account) })];
      return asCredit(priorLines.map((l) => { if (!l.account) delete l.account; return l; }));
    }
    if (way === 'split') {
      const sp = splitParts(pn.toPay, s);
      const fresh = [['cash', sp.keptCash], ['upi', sp.keptUpi]].filter(([, a]) => a > NOTHING).map(([m, a]) => legOf(m, a));
      if (sp.due > NOTHING || kept.length) return asCredit(fresh);
      Object.assign(out, { paymentMethod: 'split', splitPayments: fresh.map(({ method, amount, account }) => (account ? { method, amount, account } : { method, amount })) });
      if (sp.change > NOTHING) out.changeReturn = sp.change;
      return out;
    }
    const got = num(s.received);
    if (way === 'cash' && got > NOTHING && got < pn.toPay - NOTHING) return asCredit([legOf('cash', got)]);
    // A khata bill with money on it already stays on the khata, the rest taken now as a line.
    if (kept.length) return asCredit(pn.toPay > NOTHING ? [legOf(way, pn.toPay)] : []);
    out.paymentMethod = way;
    if (['cash', 'upi', 'card'].includes(way) && accountFor(s, way)) out.account = accountFor(s, way);
    if (advance > NOTHING) out.paidAmount = pn.toPay;
    return out;
  }

  // What a correction moved in money, read from the bill as the service filed
  // it against what was sent: collected now (and any part it did not take),
  // the rest of an advance bill paid its way, what a bill put on the khata now
  // owes, more advance, advance given back.
  function moneyMoved(sent, got, f) {
    const back = isObj(got) ? got : {};
    const legs = (Array.isArray(sent.creditPayments) ? sent.creditPayments : []).slice(f.legs.length);
    const fresh = sumOf(legs.filter((l) => isObj(l) && !text(l.voucher) && l.remarks !== AT_BILLING));
    const out = { collected: 0, missed: 0, rest: 0, way: text(sent.paymentMethod), owed: 0, more: 0, given: 0 };
    if (fresh > NOTHING) {
      const onBill = given(back.creditPaid) ? r2(num(back.creditPaid) - (num(sent.creditPaid) - fresh)) : 0;
      out.collected = Math.min(fresh, Math.max(0, onBill));
      out.missed = r2(fresh - out.collected);
    }
    const sentAdvance = num(sent.advance);
    const nowAdvance = given(back.advance) ? num(back.advance) : sentAdvance;
    out.given = Math.max(0, r2(f.advance - nowAdvance));
    out.more = Math.max(0, r2(Math.min(sentAdvance, nowAdvance) - f.advance));
    if (out.way === 'credit' && !f.credit) out.owed = Math.max(0, r2(num(back.grandTotal) - num(back.creditPaid)));
    if (out.way !== 'credit' && out.way !== 'split' && f.advance > NOTHING) {
      out.rest = Math.max(0, r2(num(given(back.paidAmount) ? back.paidAmount : sent.paidAmount) - f.prior));
    }
    return out;
  }

  function previousOf(grand, s = front()) {
    if (s.editing) return {};
    if (!text(s.customerName) && !text(s.customerPhone)) return {};
    const out = {};
    if (r2(s.prevDue) > NOTHING) out.previousBalance = r2(s.prevDue);
    const old = payNow(grand, s).oldPaid;
    if (old > NOTHING) out.previousPaid = old;
    return out;
  }

  // ---- The number: a preview from the server, the kept Main series offline.
  function keptSeries() {
    try { const v = JSON.parse(globalThis.localStorage.getItem(SERIES_KEY) || 'null'); return isObj(v) ? v : null; } catch { return null; }
  }
  function keepSeries(answer) {
    const a = isObj(answer) ? answer : {};
    const seq = Math.floor(num(a.seq));
    if (!given(a.prefix) || !(seq > 0)) return;
    const was = keptSeries();
    const pad = Math.max(0, Math.floor(num(a.pad)));
    // Never backwards: numbers handed out here and not yet sent are not on the server's counter.
    const next = was && text(was.prefix) === text(a.prefix) && num(was.pad) === pad ? Math.max(seq, Math.floor(num(was.next))) : seq;
    try { globalThis.localStorage.setItem(SERIES_KEY, JSON.stringify({ prefix: text(a.prefix), pad, next, at: Date.now() })); } catch { /* goes out unnumbered */ }
  }
  function nextNumberOffline(s = front()) {
    if (text(s.series)) {
      const S = near.Series();
      return S && typeof S.nextOffline === 'function' ? text(S.nextOffline(s.series)) : '';
    }
    const kept = keptSeries();
    if (!kept) return '';
    const n = Math.max(1, Math.floor(num(kept.next) || 1));
    const pad = Math.max(0, Math.floor(num(kept.pad)));
    try {
      globalThis.localStorage.setItem(SERIES_KEY, JSON.stringify(Object.assign({}, kept, { next: n + 1, at: Date.now() })));
    } catch { return ''; }
    return text(kept.prefix) + String(n).padStart(pad, '0');
  }

  // A bill filed on the server moves this computer's kept counter of its
  // series past its number: the next bill made here with no line takes the one after.
  function keepFiled(series, number) {
    const no = text(number);
    const S = near.Series();
    if (!no) return;
    if (text(series)) {
      if (S && typeof S.keepFiled === 'function') S.keepFiled(series, no);
      return;
    }
    const kept = keptSeries();
    const n = kept && S && typeof S.seqOf === 'function' ? S.seqOf(kept.prefix, no) : 0;
    if (!(n > 0) || n < num(kept.next)) return;
    try {
      globalThis.localStorage.setItem(SERIES_KEY, JSON.stringify(Object.assign({}, kept, { next: n + 1, at: Date.now() })));
    } catch { /* the next preview keeps it */ }
  }

  async function peekFor(s) {
    const A = near.API();
    if (!A || !s || s.editing || text(s.billNo) || A.lineDown()) return;
    const series = text(s.series);
    let answer;
    try {
      answer = await A.request('/invoices/peek-number' + (series ? '?series=' + encodeURIComponent(series) : ''));
    } catch { return; }
    if (!series && !(answer && answer.series)) keepSeries(answer);
    if (text(s.series) !== series) return;
    const n = text(answer && (answer.invoiceNumber || answer.number));
    if (!n || text(s.billNo) || s.editing || !tabs.includes(s)) return;
    s.billNo = n;
    s.billNoShown = n;
    changed('number');
  }
  _in.preview = (tab) => { peekFor(tab); };
  const peekNo = () => peekFor(front());

  function setSeries(id) {
    const s = front();
    const want = text(id);
    if (s.editing || text(s.series) === want) return;
    s.series = want;
    const S = near.Series();
    if (S && typeof S.choose === 'function') S.choose(want);
    if (text(s.billNo) === text(s.billNoShown)) { s.billNo = ''; s.billNoShown = ''; }
    changed('series');
    askPreview(s);
  }

  // ---- Stock moves.
  const packsOf = (l) => {
    const units = num(l.qty) + num(l.freeQty);
    const cut = l.loose && num(l.unitsPerPack) > 1 ? num(l.unitsPerPack) : 1;
    return (l.back ? -units : units) / cut;
  };
  function movesOf(lines) {
    const byId = new Map();
    for (const l of Array.isArray(lines) ? lines : []) {
      if (!l || !given(l.productId)) continue;
      const id = String(l.productId);
      let m = byId.get(id);
      if (!m) {
        m = { productId: id, p: l._product || null, name: text(l._product && l._product.name) || text(l.productName), packs: 0, batches: [] };
        byId.set(id, m);
      }
      const packs = packsOf(l);
      m.packs += packs;
      const no = text(l.batchNumber);
      const b = m.batches.find((x) => x.no === no);
      if (b) b.units += packs; else m.batches.push({ no, units: packs });
    }
    return [...byId.values()];
  }

  // The batch-entry writer: three decimals, never below 0, under `qty` too when it has one.
  function writeBatch(b, stock) {
    const v = Math.max(0, roundAt(stock, 3));
    b.stock = v;
    if ('qty' in b) b.qty = v;
  }

  function stockAfter(p, move) {
    const packs = num(move && move.packs);
    const extra = Object.assign({}, extraOf(p));
    const list = batchesOf(p);
    if (list.length) {
      const next = list.map((b) => (isObj(b) ? Object.assign({}, b) : b));
      const order = next.map((b, i) => ({ b, i })).sort((x, y) => {
        const ex = Dates.expiry(batchExp(x.b)), ey = Dates.expiry(batchExp(y.b));
        if (ex && ey && ex !== ey) return ex < ey ? -1 : 1;
        if (!ex !== !ey) return ex ? -1 : 1;
        return x.i - y.i;
      }).map((x) => x.b);
      for (const mb of Array.isArray(move && move.batches) ? move.batches : []) {
        const name = text(mb && mb.no);
        let left = num(mb && mb.units);
        const same = order.filter((b) => isObj(b) && batchNo(b) === name);
        if (!left || !same.length) continue;
        if (left < 0) { writeBatch(same[0], batchQty(same[0]) - left); continue; }
        same.forEach((b, k) => {
          if (left <= 0) return;
          const have = Math.max(0, batchQty(b));
          const take = k === same.length - 1 ? left : Math.min(left, have);
          if (!(take > 0)) return;
          writeBatch(b, batchQty(b) - take);
          left -= take;
        });
      }
      extra.batches = next;
    }
    return { quantity: Math.max(0, roundAt(stockOf(p) - packs, 3)), extra };
  }

  const productIn = (answer) => {
    const a = isObj(answer) ? answer : {};
    return isObj(a.product) ? a.product : isObj(a.data) ? a.data : null;
  };

  // The medicine as the server last answered it to this sign-in, by id, as
  // text: the record at that version exactly, never a copy the screen changed.
  const answered = new Map();
  const ANSWERS_KEPT = 500;
  function keepAnswer(mark, p) {
    const id = given(idOf(p)) ? String(idOf(p)) : '';
    if (!id || !p.updatedAt) return;
    answered.delete(id);
    answered.set(id, { mark, text: JSON.stringify(p) });
    if (answered.size > ANSWERS_KEPT) answered.delete(answered.keys().next().value);
  }
  function lastAnswer(mark, id) {
    const a = answered.get(String(id));
    return a && a.mark === mark ? JSON.parse(a.text) : null;
  }

  // Works a change out on the medicine as the server holds it and writes it
  // back naming the version it was worked from, so a sale on another counter
  // in between is never written over; a write that lost that race is read
  // again and done again. The first try works from the server's last answer
  // when there is one, which saves a read on every medicine sold before.
  // `work` answers null when there is nothing to write.
  async function writeCurrent(id, work, opts = {}) {
    const A = near.API();
    // The document a stock move is made for goes in the write, not in the request's own options;
    // the offline queue names several documents' moves on one medicine as a list.
    const { stockFor, ...ask } = opts;
    const named = isObj(stockFor) || (Array.isArray(stockFor) && stockFor.length > 0);
    opts = ask;
    const mark = opts.signIn !== undefined ? opts.signIn : A.signInNow();
    let now = lastAnswer(mark, id);
    for (let attempt = 0; ; attempt++) {
      if (!now) now = productIn(await A.request('/products/' + encodeURIComponent(id), opts));
      if (!now) throw Object.assign(new Error('That medicine is no longer on the server'), { gone: true });
      keepAnswer(mark, now);
      const next = work(now);
      if (!next) return now;
      const body = Object.assign({}, next);
      if (now.updatedAt) body.updatedAt = now.updatedAt;
      if (named) body.stockFor = stockFor;
      try {
        const saved = productIn(await A.request('/products/' + encodeURIComponent(id), Object.assign({ method: 'PUT', body }, opts)));
        if (saved) keepAnswer(mark, saved); else answered.delete(String(id));
        return Object.assign({}, now, next, saved || {});
      } catch (e) {
        answered.delete(String(id));
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 4) throw e;
        now = null;
      }
    }
  }

  // A move carries its own reference, and the medicine keeps the references of
  // its last moves: a move whose write landed but whose answer was lost is
  // never taken off twice when it is sent again.
  const MOVES_KEPT = 50;
  function applyMove(p, move) {
    const ref = text(move && move.ref);
    const done = Array.isArray(p && p.stockMoves) ? p.stockMoves.map(String) : [];
    if (ref && done.includes(ref)) return null;
    const next = stockAfter(p, move);
    if (ref) next.stockMoves = [ref].concat(done).slice(0, MOVES_KEPT);
    return next;
  }

  // The screen's medicine and the kept copy take the new stock at once.
  function showMoved(p, next) {
    if (isObj(p)) { p.quantity = next.quantity; p.extra = next.extra; }
  }
  async function keepMoved(p, next) {
    const S = near.Shelf();
    if (!S || !isObj(p) || !given(idOf(p))) return;
    try { await S.merge('medicines', Object.assign({}, p, { quantity: next.quantity, extra: next.extra })); } catch { /* a nicety */ }
  }

  async function holdMove(m, billId, mark) {
    const O = near.Outbox();
    const A = near.API();
    if (!O || typeof O.holdStock !== 'function' || (A && !A.stillSignedIn(mark))) return false;
    try {
      return !!(await O.holdStock({ productId: m.productId, name: m.name, packs: m.packs, batches: m.batches, bill: billId || '', ref: m.ref, doc: m.doc }));
    } catch { return false; }
  }

  function sayStockWaits(names) {
    const B = near.Billing();
    if (names.length && B && typeof B.toast === 'function') B.toast(W.STOCK_WAITS(names.join(', ')), true);
  }

  // A refusal that no retry passes (no permission, a bad or unknown record)
  // is said now; only a line down or a busy server is worth waiting for.
  const lasting = (e) => !!(e && (e.noPermission || e.gone || (e.status >= 400 && e.status < 500
    && ![401, 408, 409, 429].includes(e.status))));
  function sayStockRefused(refused) {
    const B = near.Billing();
    if (!refused.length || !B || typeof B.toast !== 'function') return;
    const why = text(refused[0].e && refused[0].e.message) || 'Request failed.';
    B.toast(W.STOCK_REFUSED(refused.map((r) => r.name).join(', '), /[.!?]$/.test(why) ? why : why + '.'), true);
  }

  // What a sale takes past what the medicine holds as the server has it now,
  // batch by batch: the batch stops at 0 and the rest is short.
  function shortOf(p, move) {
    const out = [];
    const list = batchesOf(p).filter(isObj);
    const over = (want, have, batch) => { if (want - have > 0.0005) out.push({ batch, packs: roundAt(want - have, 3) }); };
    if (!list.length) over(num(move && move.packs), Math.max(0, stockOf(p)), '');
    for (const mb of list.length && Array.isArray(move && move.batches) ? move.batches : []) {
      const same = list.filter((b) => batchNo(b) === text(mb && mb.no));
      if (same.length) over(num(mb.units), same.reduce((a, b) => a + Math.max(0, batchQty(b)), 0), text(mb.no));
    }
    return out;
  }

  function sayShort(shorts) {
    const B = near.Billing();
    if (!shorts.length || !B || typeof B.toast !== 'function') return;
    B.toast(shorts.map((x) => (x.known ? W.SHORT_KNOWN : W.SHORT)(x.name, x.batch, Money.qty(x.packs))).join(' ') + W.SHORT_KEPT, true);
  }

  // What a sale took past the shelf is kept on the medicine, naming its bill:
  // the Medicines list shows it, and the bill put back returns only what the
  // shelf really gave.
  const SHORTS_KEPT = 20;
  const shortsOf = (p) => (Array.isArray(extraOf(p).shortfalls) ? extraOf(p).shortfalls : []);

  // A sale's move on the medicine as the server holds it now (`move.bill` the
  // bill's reference): the record to write, or null, and what was short.
  function saleOn(now, move) {
    const next = applyMove(now, move);
    const short = next ? shortOf(now, move) : [];
    const bill = text(move && move.bill);
    if (short.length) {
      next.extra.shortfalls = shortsOf(now).concat(short.map((x) => (bill ? Object.assign({}, x, { bill }) : x))).slice(-SHORTS_KEPT);
    }
    return { next, short };
  }

  // A bill's move put back (packs below 0 go back on): the shortfall its sale
  // left is cleared, and that much less goes back on the shelf.
  function putBack(now, move) {
    const bill = text(move && move.bill);
    const all = shortsOf(now);
    const mine = bill ? all.filter((x) => isObj(x) && text(x.bill) === bill) : [];
    if (!mine.length) return applyMove(now, move);
    let packs = num(move.packs);
    const batches = (Array.isArray(move.batches) ? move.batches : []).map((b) => Object.assign({}, b));
    for (const x of mine) {
      const b = batches.find((mb) => text(mb.no).toLowerCase() === text(x.batch).toLowerCase());
      const cut = Math.max(0, Math.min(num(x.packs), -packs, b ? -num(b.units) : Infinity));
      packs += cut;
      if (b) b.units += cut;
    }
    const next = applyMove(now, Object.assign({}, move, { packs, batches }));
    if (next) next.extra.shortfalls = all.filter((x) => !mine.includes(x));
    return next;
  }

  // One medicine's share of the sale, written on the record as the server holds it now.
  async function writeMove(m, opts) {
    let short = [];
    const saved = await writeCurrent(m.productId, (now) => {
      const done = saleOn(now, m);
      short = done.short;
      return done.next;
    }, m.doc && m.ref ? Object.assign({}, opts, { stockFor: Object.assign({ move: m.ref }, m.doc) }) : opts);
    return { saved, short };
  }

  async function moveStock(lines, queued, billId, mark, billRef) {
    const opts = { noLock: true, signIn: mark };
    const waits = [];
    const refused = [];
    const shorts = [];
    const moves = movesOf(lines).filter((m) => isObj(m.p));
    // Each move names its bill by the bill's own reference, which the server
    // knows it by from the first filing, the offline queue's included.
    if (billRef) {
      for (const m of moves) Object.assign(m, { ref: 'mv:' + billRef + ':' + m.productId, bill: billRef, doc: { coll: 'invoices', id: billRef } });
    }
    // Each medicine is a record of its own: their writes go up together, not one after another.
    const written = queued ? [] : await Promise.all(moves.map((m) => writeMove(m, opts).catch((e) => ({ failed: e || {} }))));
    for (const [i, m] of moves.entries()) {
      const w = written[i];
      if (w && !w.failed) {
        // Short on the copy the bill was made from too: known before the save, no other counter's doing.
        const knew = shortOf(m.p, m);
        showMoved(m.p, w.saved);
        for (const x of w.short) {
          const k = knew.find((y) => y.batch === x.batch);
          shorts.push(Object.assign({ name: m.name || 'A medicine', known: !!k && k.packs >= x.packs - 0.0005 }, x));
        }
        continue;
      }
      if (w && w.failed.signInChanged) return;
      if (w && lasting(w.failed)) { refused.push({ name: m.name || 'a medicine', e: w.failed }); continue; }
      // Filed bill, stock not written for now: never passed over, it waits like an offline move.
      const next = stockAfter(m.p, m);
      if (!(await holdMove(m, queued ? billId : '', mark))) continue;
      keepMoved(m.p, next);
      showMoved(m.p, next);
      if (!queued) waits.push(m.name || 'a medicine');
    }
    sayStockWaits(waits);
    sayStockRefused(refused);
    sayShort(shorts);
  }

  function stockDiff(s = front()) {
    const delta = new Map();
    const add = (id, batch, d) => {
      if (!given(id) || !d) return;
      const k = JSON.stringify([String(id), text(batch)]);
      const e = delta.get(k) || { id: String(id), batch: text(batch), delta: 0 };
      e.delta += d;
      delta.set(k, e);
    };
    for (const it of Array.isArray(s.was) ? s.was : []) {
      if (!isObj(it)) continue;
      const upp = num(it.unitsPerPack);
      const q = it.loose && given(it.packQty) ? num(it.packQty) : num(it.qty);
      const free = it.loose && upp > 1 ? num(it.freeQty) / upp : num(it.freeQty);
      add(it.productId, it.batchNumber, it.returned ? -(q + free) : q + free);
    }
    for (const l of s.lines) {
      const cut = l.loose && num(l.unitsPerPack) > 1 ? num(l.unitsPerPack) : 1;
      const packs = (num(l.qty) + num(l.freeQty)) / cut;
      add(l.productId, l.batchNumber, l.back ? packs : -packs);
    }
    return [...delta.values()].filter((e) => Math.abs(e.delta) > 0.0005);
  }

  // Packs a correction gives back to a batch first clear what the bill's sale
  // found short there: those never left the shelf, so they do not come back on.
  function lessShort(p, diffs, bill) {
    const all = shortsOf(p);
    if (!bill || !all.some((x) => isObj(x) && text(x.bill) === bill)) return { diffs, shortfalls: null };
    const left = all.map((x) => (isObj(x) ? Object.assign({}, x) : x));
    const out = diffs.map((d) => {
      let back = d.delta;
      for (const x of left) {
        if (back <= 0) break;
        if (!isObj(x) || text(x.bill) !== bill || text(x.batch).toLowerCase() !== text(d.batch).toLowerCase()) continue;
        const cut = Math.min(num(x.packs), back);
        x.packs = roundAt(num(x.packs) - cut, 3);
        back = roundAt(back - cut, 3);
      }
      return Object.assign({}, d, { delta: back });
    });
    return { diffs: out, shortfalls: left.filter((x) => !isObj(x) || num(x.packs) > 0.0005) };
  }

  // A correction's difference, batch number by batch number, on the medicine as
  // the server holds it now; `bill` the bill's reference, whose shortfalls go first.
  function diffOn(p, all, bill) {
    const { diffs, shortfalls } = lessShort(p, all, bill);
    const extra = Object.assign({}, extraOf(p));
    if (shortfalls) extra.shortfalls = shortfalls;
    const total = diffs.reduce((a, d) => a + d.delta, 0);
    const list = batchesOf(p);
    if (list.length) {
      const next = list.map((b) => (isObj(b) ? Object.assign({}, b) : b));
      const byNo = new Map();
      for (const d of diffs) byNo.set(d.batch, (byNo.get(d.batch) || 0) + d.delta);
      for (const [no, d] of byNo) {
        const b = next.find((x) => isObj(x) && batchNo(x) === no);
        if (b) writeBatch(b, batchQty(b) + d);
      }
      extra.batches = next;
    }
    return { quantity: Math.max(0, roundAt(stockOf(p) + total, 3)), extra };
  }

  // `bill` the bill's reference, `billId` its id: the document the stock moves for.
  async function applyDiff(diffs, mark, bill = '', billId = '') {
    const list = Array.isArray(diffs) ? diffs : [];
    if (!list.length) return;
    const ref = 'cx:' + clientRefNew();
    const doc = text(bill) || text(billId) ? { coll: 'invoices', id: text(bill) || text(billId) } : null;
    const byId = new Map();
    for (const d of list) { if (!byId.has(d.id)) byId.set(d.id, []); byId.get(d.id).push(d); }
    const waits = [];
    const refused = [];
    for (const [id, ds] of byId) {
      const line = front().lines.find((l) => String(l.productId) === id && isObj(l._product));
      const name = text(line && line._product.name) || id;
      try {
        const saved = await writeCurrent(id, (now) => {
          const done = Array.isArray(now.stockMoves) ? now.stockMoves.map(String) : [];
          if (done.includes(ref + ':' + id)) return null;
          return Object.assign(diffOn(now, ds, bill), { stockMoves: [ref + ':' + id].concat(done).slice(0, MOVES_KEPT) });
        }, Object.assign({ noLock: true, signIn: mark }, doc ? { stockFor: Object.assign({ move: ref + ':' + id }, doc) } : {}));
        if (line) showMoved(line._product, saved);
      } catch (e) {
        if ((e && e.signInChanged) || (e && e.gone)) continue;
        if (lasting(e)) { refused.push({ name, e }); continue; }
        const batches = [];
        for (const d of ds) {
          const b = batches.find((x) => x.no === d.batch);
          if (b) b.units -= d.delta; else batches.push({ no: d.batch, units: -d.delta });
        }
        const move = { productId: id, name, packs: -ds.reduce((a, d) => a + d.delta, 0), batches, ref: ref + ':' + id, doc };
        if (await holdMove(move, '', mark)) waits.push(name);
      }
    }
    sayStockWaits(waits);
    sayStockRefused(refused);
  }

  // A correction files what the screen shows over the record as filed, so the
  // fields the screen does not bring back (transport, e-way bill, due date)
  // are not lost.
  const NOT_SHOWN = ['transporter', 'lrNo', 'vehicle', 'cases', 'ewayBillNo', 'placeOfSupply', 'dueDate',
    'previousBalance', 'previousPaid', 'loyaltyPointsRedeemed', 'advance', 'advanceNote', 'advanceFrom'];
  function withUnshown(inv, filed) {
    const out = Object.assign({}, inv);
    if (isObj(filed)) for (const k of NOT_SHOWN) if (!(k in out) && given(filed[k])) out[k] = filed[k];
    return out;
  }

  // A correction refused as stale: the bill as filed now becomes what the
  // correction starts from, and the lines typed stay for a second Save.
  async function readAgain(s, id, mark) {
    const no = text(s.editingNo) || 'This bill';
    let now;
    try {
      const answer = await near.API().request('/invoices/' + encodeURIComponent(id), { signIn: mark });
      now = isObj(answer) && isObj(answer.invoice) ? answer.invoice : null;
    } catch (e) {
      if (e && e.status === 404) return W.GONE_ELSEWHERE(no);
    }
    if (!now) return W.STALE_UNREAD(no);
    s.filed = JSON.parse(JSON.stringify(now));
    s.was = (Array.isArray(now.items) ? now.items.filter(isObj) : []).map((it) => JSON.parse(JSON.stringify(it)));
    changed('load');
    return W.STALE(no);
  }

  async function save() {
    const s = front();
    const before = s.lines.length;
    s.lines = s.lines.filter((l) => num(l.qty) !== 0 || num(l.freeQty) !== 0);
    if (s.lines.length !== before) changed('line');
    if (!s.lines.length) return { error: W.NOTHING_ON };
    const A = near.API();
    const mark = A ? A.signInNow() : '';
    s.saving = true;
    changed('saving');
    try {
      const t = totalsOf(s);
      const inv = invoice({ totals: t, pay: partPaid(t.grandTotal, s), previous: previousOf(t.grandTotal, s) });
      if (s.editing) {
        const diff = stockDiff(s);
        const id = s.editing;
        const before = onFile(s);
        // The version opened travels with the correction: the server refuses it
        // once another computer has saved this bill, so the stock difference is
        // only ever worked from the bill as filed.
        const body = Object.assign(withUnshown(inv, s.filed), isObj(s.filed) && s.filed.updatedAt ? { updatedAt: s.filed.updatedAt } : {});
        let answer;
        try {
          answer = await A.request('/invoices/' + encodeURIComponent(id), { method: 'PUT', body, signIn: mark });
        } catch (e) {
          if (e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') return { error: await readAgain(s, id, mark) };
          // Opened from a copy that never had a version (made offline): read as filed, then save again.
          if (e && e.status === 400 && isObj(e.body) && Array.isArray(e.body.fields) && e.body.fields.includes('updatedAt')) return { error: await readAgain(s, id, mark) };
          if (e && e.status === 404) return { error: W.GONE_ELSEWHERE(text(s.editingNo) || 'This bill') };
          throw e;
        }
        await applyDiff(diff, mark, text(isObj(s.filed) && s.filed.clientRef), id);
        const filedNow = (answer && answer.invoice) || answer;
        return { invoice: filedNow, updated: true, id, paid: moneyMoved(body, filedNow, before), said: text(answer && answer.said) };
      }
      const answer = await A.request('/invoices', { method: 'POST', body: inv, signIn: mark });
      if (answer && answer.queued) {
        const kept = Object.assign({}, inv, answer.invoice);
        const keptId = text(kept._id);
        if (!text(kept.invoiceId)) {
          const n = nextNumberOffline(s);
          if (n) {
            kept.invoiceId = n;
            kept.invoiceNumber = n;
            const O = near.Outbox();
            if (O && typeof O.amend === 'function') await O.amend(keptId, { invoiceId: n, invoiceNumber: n });
          }
        }
        await moveStock(s.lines, true, keptId, mark, inv.clientRef);
        return { invoice: kept, queued: true, moved: text(answer.moved) };
      }
      const filed = (answer && answer.invoice) || answer;
      if (isObj(filed)) keepFiled('series' in filed ? filed.series : inv.series, filed.invoiceId || filed.invoiceNumber);
      await moveStock(s.lines, false, '', mark, inv.clientRef);
      // Filed in the business it was made in while the login had moved to another.
      const moved = text(answer && answer.moved);
      return Object.assign({ invoice: filed }, moved ? { moved } : {});
    } catch (e) {
      if (s.editing && e && e.offline) return { error: W.CORRECTION_OFFLINE };
      return { error: (e && e.message) || W.COULD_NOT };
    } finally {
      s.saving = false;
      changed('saving');
    }
  }

  // ---- A filed bill opened again, for correction, on the bill in front.
  function payBack(s, inv) {
    const way = text(inv.paymentMethod).toLowerCase() || 'cash';
    s.payMethod = way;
    const legs = Array.isArray(inv.splitPayments) ? inv.splitPayments.filter(isObj) : [];
    const legOf = (m) => legs.find((l) => text(l.method).toLowerCase() === m);
    const sumOf = (m) => r2(legs.filter((l) => text(l.method).toLowerCase() === m).reduce((a, l) => a + num(l.amount), 0));
    if (way === 'split') {
      const cash = sumOf('cash'), upi = sumOf('upi');
      s.split = { cash: cash ? String(cash) : '', upi: upi ? String(upi) : '', upiTyped: true };
    }
    const log = Array.isArray(inv.creditPayments) ? inv.creditPayments.filter(isObj) : [];
    const atBilling = log.find((l) => /billing/i.test(text(l.remarks)) && text(l.account))
      || (way === 'credit' ? log[0] : null);
    const own = text(inv.account);
    s.into = {
      cash: text(legOf('cash') && legOf('cash').account) || (way === 'cash' ? own : '') || text(atBilling && atBilling.account),
      upi: text(legOf('upi') && legOf('upi').account) || (way === 'upi' ? own : ''),
      card: way === 'card' ? own : '',
    };
  }

  function lineBack(item, medicines) {
    const p = medicines.find((m) => isObj(m) && given(idOf(m)) && String(idOf(m)) === String(item.productId)) || null;
    const no = text(item.batchNumber);
    const b = p ? (batchesOf(p).find((x) => sameBatch(no, item.expiryDate, x)) || null) : null;
    const qty = num(item.qty), free = num(item.freeQty);
    const loose = !!item.loose, back = !!item.returned;
    const upp = given(item.unitsPerPack) ? num(item.unitsPerPack) : (p && perPack(p) > 0 ? perPack(p) : null);
    const cut = loose && num(upp) > 1 ? num(upp) : 1;
    const took = back ? 0 : (loose && given(item.packQty) ? num(item.packQty) : qty / cut) + free / cut;
    const line = {
      productId: item.productId, productName: text(item.productName),
      price: num(item.price), costPrice: num(item.costPrice),
      mrp: given(item.mrp) ? num(item.mrp) : null,
      qty, disc: num(item.lineDiscount), discPct: num(item.discountPercent), freeQty: free,
      gstType: text(item.gstType) || 'na',
      gstRate: item.gstRate === undefined ? null : item.gstRate,
      rateType: text(item.rateType), typeSet: !!text(item.rateType),
      priceSet: true, freeSet: false, gstSet: false,
      unit: text(item.looseUnit) || text(item.unit) || 'Pcs',
      hsnCode: text(item.hsnCode), sku: text(item.sku), mfr: text(item.mfr),
      salt: text(item.salt), rack: text(item.rack),
      batchNumber: no, expiryDate: text(item.expiryDate),
      loose, back,
      unitsPerPack: upp,
      _stock: (b ? batchQty(b) : p ? stockOf(p) : 0) + took,
      _product: p, _batch: b,
      _retail: num(item.mrp) > 0 ? num(item.mrp) : num(item.price),
    };
    const schemeWould = (back || loose || !p) ? 0 : schemeFree(p, qty);
    line.freeSet = free !== schemeWould;            // typed free goods stay when the quantity moves
    return line;
  }

  function load(inv, medicines) {
    if (!isObj(inv)) return null;
    const meds = Array.isArray(medicines) ? medicines : [];
    const s = front();
    const box = s.editing && isObj(s.staffBefore) ? s.staffBefore : { staffId: text(s.staffId), staffName: text(s.staffName) };
    clearTab(s);
    s.staffBefore = box;
    s.editing = text(given(inv._id) ? inv._id : inv.id);
    s.editingNo = text(inv.invoiceId) || text(inv.invoiceNumber);
    s.filed = JSON.parse(JSON.stringify(inv));
    s.billNo = s.editingNo;
    s.series = text(inv.series);
    const items = Array.isArray(inv.items) ? inv.items.filter(isObj) : [];
    s.was = JSON.parse(JSON.stringify(items));
    s.wasDate = text(inv.date);
    s.billDate = localDay(inv.date);
    s.customerName = text(inv.customerName);
    s.customerPhone = text(inv.customerPhone);
    s.patientAge = text(inv.patientAge);
    s.patientRegNo = text(inv.patientRegNo);
    s.patientSex = text(inv.patientSex);
    s.patientAddress = text(inv.customerAddress);
    s.doctor = text(inv.doctorName);
    s.doctor2 = text(inv.doctorName2);
    s.doctorAddress = text(inv.doctorAddress);
    // Who made the bill stays with it (nobody for the owner's own), not whoever is in the box now.
    s.staffId = text(inv.staffId);
    s.staffName = text(inv.staffName);
    s.buyerGstin = text(inv.customerGstin);
    s.buyerDl = text(inv.buyerDl);
    s.mode = inv.b2b || inv.billType === 'wholesale' ? 'wholesale' : 'retail';
    s.noGst = /^none$/i.test(text(inv.gstMode)) || !mayCollect();
    s.gstExtra = !s.noGst && /^exclude$/i.test(text(inv.gstMode));
    s.discount = r2(inv.discount);
    s.discountIsPercent = false;
    s.charges = (Array.isArray(inv.charges) ? inv.charges.filter(isObj) : [])
      .map((c) => ({ name: text(c.name), amount: String(num(c.amount)), usual: 0 }));
    payBack(s, inv);
    s.lines = items.map((it) => lineBack(it, meds));
    s.pricedAs = mode();
    changed('load');
    return s;
  }

  // The first tab, once the number preview above has plugged in.
  clearTab(tabs[0]);
  tabs[0].pricedAs = mode();

  Object.assign(_in, {
    accountFor,
  });
  Object.assign(Bill, {
    load, save, peekNo, setSeries, keepSeries, keepFiled, nextNumberOffline, payNow, heldRows, heldTaken, onFile,
    partPaid, splitParts, previousOf, intoOf, setInto, receivedHow, movesOf, stockAfter, applyMove,
    saleOn, putBack, writeCurrent, stockDiff, applyDiff,
  });
})();
