// Paying on the voucher with the supplier's advance, and saving it: the shelf
// first, then the purchase, each write carrying the version it read.
(() => {
  const _in = Purchase._in;
  const {
    HALF_PAISA, billDateFiled, cell, creditable, dialogOpen, esc, expFiled, extraOf, fig, focusEl,
    focusId, idOf, isObj, itemOf, lineUnits, linesOf, misread, money, normaliseUnits, num, onScreen, paint,
    quietRedraw, r2, rowMoney, sameName, setting, text, toItem, toast, totals,
  } = _in;

  // ======================================================================
  // Paying on the voucher, and the supplier's advance
  // ======================================================================

  const REF_WORD = Object.freeze({ upi: 'UTR / txn id', bank: 'UTR / ref no.', cheque: 'Cheque no.', card: 'Card ref' });
  const refWord = (way) => REF_WORD[way] || 'Reference';
  const asFiled = (way) => (way === 'cheque' ? 'bank' : way);
  const hasPayInto = () => typeof PayInto !== 'undefined' && PayInto;
  const manyAccounts = () => { try { return hasPayInto() && PayInto.asks(); } catch { return false; } };

  function paidOn(payable) {
    const p = num(payable);
    if (_in.S.paidMode === 'full') return p;
    if (_in.S.paidMode === 'part') return Math.min(p, Math.max(0, num(_in.S.paidAmount)));
    return 0;
  }

  function legOf(way, amount, ref, account) {
    const filed = asFiled(text(way) || 'cash');
    let acc = text(account);
    if (!acc && manyAccounts()) acc = text(PayInto.shown(filed));
    const leg = { method: acc && hasPayInto() ? PayInto.methodOf(acc, filed) : filed, amount: r2(amount) };
    const r = text(ref).slice(0, 80);
    if (r) leg.ref = r;
    if (acc) leg.account = acc;
    return leg;
  }

  function legsOn(payable) {
    const paid = r2(paidOn(payable));
    if (paid <= HALF_PAISA) return [];
    if (_in.S.payMethod !== 'split') return [legOf(_in.S.payMethod === 'credit' ? 'cash' : _in.S.payMethod, paid, _in.S.payRef, _in.S.paidFrom)];
    const cash = Math.min(paid, Math.max(0, r2(_in.S.splitCash)));
    return [legOf('cash', cash, '', _in.S.paidFrom), legOf(_in.S.splitRest || 'upi', r2(paid - cash), _in.S.splitRef, _in.S.paidFrom2)]
      .filter((l) => l.amount > HALF_PAISA);
  }

  function methodOf(legs) {
    const list = Array.isArray(legs) ? legs : [];
    if (!list.length) return 'credit';
    const ways = new Set(list.map((l) => text(l.method) || 'cash'));
    return ways.size > 1 ? 'split' : [...ways][0];
  }

  function legsBack(pur) {
    const p = isObj(pur) ? pur : {};
    const rows = (Array.isArray(p.payments) ? p.payments : [])
      .filter((l) => isObj(l) && num(l.amount) > HALF_PAISA && !['debit_note', 'credit'].includes(l.method));
    const other = rows.find((l) => (text(l.method) || 'cash') !== 'cash');
    const out = { payMethod: 'cash', payRef: '', paidFrom: '', paidFrom2: '', splitCash: 0, splitRest: 'upi', splitRef: '' };
    if (p.paymentMethod === 'split') {
      const cash = rows.filter((l) => (text(l.method) || 'cash') === 'cash');
      Object.assign(out, {
        payMethod: 'split', splitCash: r2(cash.reduce((s, l) => s + num(l.amount), 0)),
        splitRest: other ? text(other.method) : 'upi', splitRef: other ? text(other.ref) : '',
        paidFrom: cash[0] ? text(cash[0].account) : '', paidFrom2: other ? text(other.account) : '',
      });
    } else {
      const withRef = rows.find((l) => text(l.ref));
      const withAcc = rows.find((l) => text(l.account));
      Object.assign(out, {
        payMethod: text(p.paymentMethod) || 'cash', payRef: withRef ? text(withRef.ref) : '', paidFrom: withAcc ? text(withAcc.account) : '',
      });
    }
    return out;
  }
  async function loadAdvance(name) {
    _in.advance = null;
    const who = text(name);
    const asked = ++_in.advanceAsked;
    if (!who) { quietRedraw(true); return null; }
    let list = [];
    try {
      const a = await API.request(`/payments?party=${encodeURIComponent(who)}&partyKind=vendor&limit=500`);
      list = a && Array.isArray(a.payments) ? a.payments : [];
    } catch { return null; }
    if (asked !== _in.advanceAsked) return null;
    const rows = list.filter((p) => isObj(p) && p.direction === 'given' && p.partyKind !== 'customer' && num(p.unallocated) > 0)
      .map((p) => ({ _id: idOf(p), amount: r2(num(p.unallocated)), note: text(p.note), date: text(p.date || p.createdAt),
        allocations: Array.isArray(p.allocations) ? p.allocations : [] }))
      .sort((a, b) => (Dates.day(a.date) || a.date).localeCompare(Dates.day(b.date) || b.date));
    let back = r2(list.filter((p) => isObj(p) && p.direction === 'received' && p.partyKind === 'vendor').reduce((s, p) => s + num(p.amount), 0));
    for (let i = rows.length - 1; i >= 0 && back > HALF_PAISA; i--) {
      const off = Math.min(rows[i].amount, back);
      rows[i].amount = r2(rows[i].amount - off);
      back = r2(back - off);
    }
    const kept = rows.filter((r) => r.amount > HALF_PAISA);
    const total = r2(kept.reduce((s, r) => s + r.amount, 0));
    _in.advance = total > 0 ? { total, rows: kept } : null;
    if (onScreen() && !dialogOpen()) paint(true);
    return _in.advance;
  }

  // Sets the advance against a filed bill, oldest first. Only what the bill
  // still owes after the voucher's own payment is taken, and each voucher is
  // read again just before its write so another bill's allocation is kept.
  async function applyAdvance(id, billNo, payable, paidHere) {
    if (!_in.advance || !_in.useAdvance) return 0;
    let left = r2(Math.min(_in.advance.total, num(payable) - num(paidHere)));
    let used = 0;
    for (const row of _in.advance.rows) {
      if (left <= HALF_PAISA) break;
      try {
        const a = await API.request('/payments/' + encodeURIComponent(row._id));
        const now = isObj(a && a.payment) ? a.payment : isObj(a && a.data) ? a.data : {};
        const held = Array.isArray(now.allocations) ? now.allocations : [];
        const free = r2(num(now.amount) - held.reduce((s, x) => s + num(isObj(x) ? x.amount : 0), 0));
        const take = r2(Math.min(left, row.amount, free));
        if (take <= HALF_PAISA) continue;
        const allocations = held.concat([{ kind: 'purchase', bill: String(id), billNo: text(billNo), amount: take }]);
        const body = { allocations };
        if (now.updatedAt) body.updatedAt = now.updatedAt;
        await API.request('/payments/' + encodeURIComponent(row._id), { method: 'PUT', body, noLock: true });
        used = r2(used + take);
        left = r2(left - take);
      } catch { break; }
    }
    return used;
  }

  function payRowHtml(payable) {
    const chip = (mode, label) => `<button type="button" class="pv-chip${_in.S.paidMode === mode ? ' on' : ''}" data-paid="${mode}"${_in.saving ? ' disabled' : ''}>${label}</button>`;
    const way = (w, label, tip) => `<button type="button" class="pv-chip${_in.S.payMethod === w ? ' on' : ''}" data-way="${w}"${tip ? ` title="${esc(tip)}"` : ''}>${label}</button>`;
    const from = (id, way2, pick) => (manyAccounts()
      ? `<select id="${id}" title="${esc(`Paid from — the drawer or bank this money left`)}">${PayInto.options(asFiled(way2), pick)}</select>` : '');
    let h = `<div class="pv-payrow">`
      + `<button type="button" id="pvClear"${_in.saving ? ' disabled' : ''}>${_in.S.editing ? 'Leave correction' : 'Clear all'}</button>`
      + chip('none', 'Nothing paid') + chip('part', 'Part') + chip('full', 'Paid in full');
    const paid = paidOn(payable);
    if (_in.S.paidMode === 'part') h += `<input id="pvPaidAmt" type="number" class="num" placeholder="Amount" value="${esc(fig(_in.S.paidAmount))}">`;
    if (_in.S.paidMode !== 'none') {
      h += way('cash', 'CASH') + way('upi', 'UPI') + way('bank', 'BANK') + way('cheque', 'CHEQUE')
        + way('split', 'CASH +', 'Cash plus one other way, each on its own row');
      if (_in.S.payMethod === 'split') {
        const rest = Math.max(0, r2(paid - num(_in.S.splitCash)));
        const words = { upi: 'by UPI', bank: 'by bank', cheque: 'by cheque', card: 'by card' };
        h += `<span class="pv-split"><input id="pvSplitCash" type="number" class="num" placeholder="Cash part" value="${esc(fig(_in.S.splitCash))}">${from('pvFrom', 'cash', _in.S.paidFrom)}`
          + `<select id="pvSplitRest">${Object.keys(words).map((k) => `<option value="${k}"${_in.S.splitRest === k ? ' selected' : ''}>${esc(money(rest))} ${words[k]}</option>`).join('')}</select>`
          + `<input id="pvSplitRef" placeholder="${esc(refWord(_in.S.splitRest))}" value="${esc(_in.S.splitRef)}">${from('pvFrom2', _in.S.splitRest, _in.S.paidFrom2)}</span>`;
      } else {
        if (_in.S.payMethod !== 'cash') h += `<input id="pvPayRef" placeholder="${esc(refWord(_in.S.payMethod))}" title="The reference the payment carries — a UTR, a cheque number" value="${esc(_in.S.payRef)}">`;
        h += from('pvFrom', _in.S.payMethod, _in.S.paidFrom);
      }
    }
    const due = r2(num(payable) - paid);
    h += `<span class="pv-due">${due > HALF_PAISA ? `Due to supplier ${esc(money(due))}` : 'Nothing due'}</span>`;
    if (!_in.S.editing) h += `<button type="button" id="pvPark"${_in.saving ? ' disabled' : ''}>Save draft · F8</button>`;
    h += `<button type="button" id="pvSave" class="primary"${_in.saving || !_in.S.lines.length ? ' disabled' : ''}>${_in.saving ? 'Saving…' : 'Save purchase  (F9)'}</button>`;
    return h + '</div>';
  }

  function advanceHtml() {
    if (!_in.advance) return '';
    const rows = _in.advance.rows.map((r) => esc(money(r.amount)) + (r.note ? ` (${esc(r.note)})` : '')).join(' · ');
    return `<div class="pv-adv"><label><input type="checkbox" id="pvAdv"${_in.useAdvance ? ' checked' : ''}> ${esc(money(_in.advance.total))} already paid to ${esc(_in.S.supplier)} on account — set it against this bill</label><small>${rows}</small></div>`;
  }

  // ======================================================================
  // Saving: the shelf first, then the purchase
  // ======================================================================

  const SERVER_ID = /^[0-9a-f]{24}$/i;
  const isTempId = (id) => typeof Outbox !== 'undefined' && Outbox && Outbox.isTemp(String(id));
  const batchKey = (b) => text(b).toLowerCase();
  const countOf = (b) => num(b.stock !== undefined && b.stock !== null ? b.stock : b.qty);
  const deep = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  function packsOf(line) {
    if (line && line._packs !== undefined) return num(line._packs);
    return line && line.back ? -num(line.qty) : num(line && line.qty) + num(line && line.free);
  }

  function onShelf(p, batchNo) {
    const want = batchKey(batchNo);
    const b = (Array.isArray(extraOf(p).batches) ? extraOf(p).batches : []).find((x) => isObj(x) && batchKey(x.batchNo) === want);
    return b ? countOf(b) : 0;
  }

  function stockDiff(before, after) {
    const sums = new Map();
    const add = (line, sign, isAfter) => {
      const id = idOf(line && line.p);
      if (!id) return;
      const k = id + '\u0001' + batchKey(line.batchNo);
      const e = sums.get(k) || { pid: id, p: line.p, batch: text(line.batchNo), packs: 0, line: null };
      e.packs += sign * packsOf(line);
      if (isAfter) { e.line = line; e.p = line.p; e.batch = text(line.batchNo); }
      sums.set(k, e);
    };
    for (const l of after || []) add(l, 1, true);
    for (const l of before || []) add(l, -1, false);
    const moves = [];
    const blocked = [];
    for (const e of sums.values()) {
      const packs = Math.round(e.packs * 1000) / 1000;
      if (!packs) continue;
      const move = { pid: e.pid, p: e.p, batch: e.batch, packs, line: e.line };
      if (packs < 0) {
        const have = onShelf(e.p, e.batch);
        if (have + packs < -0.0005) { blocked.push({ name: text(e.p && e.p.name), batch: e.batch || '—', have, take: -packs }); continue; }
      }
      moves.push(move);
    }
    return { moves, blocked };
  }

  const blockedMessage = (blocked) => blocked
    .map((b) => `${b.name}: batch ${b.batch} has ${Money.qty(b.have)} left — it cannot be reduced by ${Money.qty(b.take)}.`).join('\n');

  function shortLines(lines, months, now) {
    if (!(num(months) > 0)) return [];
    const at = new Date(typeof now === 'number' ? now : now ? now.getTime() : Date.now());
    const here = at.getFullYear() * 12 + at.getMonth() + 1;
    return (lines || []).filter((l) => {
      if (l.back) return false;
      const key = Dates.expiry(l.exp);
      if (!key) return false;
      return Number(key.slice(0, 4)) * 12 + Number(key.slice(5, 7)) <= here + num(months);
    });
  }
  const expiryEnd = (v) => Dates.expiryEnd(v);

  function shelfMove(lines, claims, t) {
    const factor = t && num(t.costFactor) > 0 ? num(t.costFactor) : 1;
    const move = { lines: [] };
    for (const l of lines) {
      const bare = !l.p || l._bare;
      move.lines.push({
        name: text(l.p && l.p.name), batchNo: text(l.batchNo), exp: text(l.exp), back: !!l.back, stockIn: packsOf(l),
        cost: bare ? 0 : Money.netRate(rowMoney(l), { creditable: !!claims, costFactor: factor }),
        mrp: bare ? 0 : num(l.mrp), ptr: bare ? 0 : num(l.ptr), pts: bare ? 0 : num(l.pts), disp: bare ? 0 : num(l.disp), sale: bare ? 0 : num(l.sale),
      });
      if (bare) continue;
      if ('dealBuy' in l || 'dealFree' in l) move.deal = { buy: num(l.dealBuy), free: num(l.dealFree) };
      if (!move.fix && isObj(l._fix) && (text(l._fix.category) || text(l._fix.unit))) move.fix = { category: text(l._fix.category), unit: text(l._fix.unit) };
      if (!move.mfr && text(l.mfr)) move.mfr = text(l.mfr);
      if (!move.salt && text(l.salt)) move.salt = text(l.salt);
      if (!move.units && isObj(l._units)) {
        const lu = lineUnits(l);
        if (lu.changed.unit || lu.changed.per || lu.changed.mfr) move.units = { unit: lu.unit, per: lu.per, loose: lu.loose, mfr: lu.mfr, changed: lu.changed };
      }
    }
    return move;
  }

  function shelfAfter(p, move) {
    const ex = deep(extraOf(p)) || {};
    const batches = Array.isArray(ex.batches) ? ex.batches.filter(isObj) : [];
    const monthOf = (v) => Dates.expiry(v) || '';
    let inn = 0;
    let price = null;
    for (const l of move.lines || []) {
      const bn = batchKey(l.batchNo);
      const b = bn ? batches.find((x) => batchKey(x.batchNo) === bn)
        : batches.find((x) => !batchKey(x.batchNo) && monthOf(x.exp || x.expiryDate || x.expiry) === monthOf(l.exp));
      const stockIn = num(l.stockIn);
      if (b) {
        const had = 'stock' in b ? 'stock' : 'qty' in b ? 'qty' : 'stock';
        b[had] = Math.round((countOf(b) + stockIn) * 1000) / 1000;
        if ('qty' in b && had !== 'qty') b.qty = b[had];
        const exp = text(l.exp) || text(b.exp || b.expiryDate || b.expiry);
        b.exp = exp; b.expiryDate = exp; b.expiry = exp;
        if (num(l.mrp) > 0) b.mrp = num(l.mrp);
        if (num(l.cost) > 0) b.cost = r2(num(l.cost));
        if (num(l.ptr) > 0) { b.wholesale = num(l.ptr); b.wholesaleRate = num(l.ptr); }
        for (const k of ['pts', 'disp', 'sale']) if (num(l[k]) > 0) b[k] = num(l[k]);
      } else if (l.back) {
        throw new Error(`${text(l.name) || text(p && p.name)}: batch ${text(l.batchNo) || '—'} is not on the shelf to send back`);
      } else {
        const nb = { batchNo: text(l.batchNo), exp: text(l.exp), expiryDate: text(l.exp), expiry: text(l.exp), mfg: '', stock: stockIn, mrp: num(l.mrp), cost: r2(num(l.cost)), free: 0 };
        if (num(l.ptr) > 0) { nb.wholesale = num(l.ptr); nb.wholesaleRate = num(l.ptr); }
        for (const k of ['pts', 'disp', 'sale']) if (num(l[k]) > 0) nb[k] = num(l[k]);
        batches.push(nb);
      }
      inn += stockIn;
      if (stockIn > 0 && num(l.cost) > 0) price = r2(num(l.cost));
    }
    ex.batches = batches;
    if (move.deal) {
      const buy = num(move.deal.buy), free = num(move.deal.free);
      const was = isObj(ex.scheme) ? ex.scheme : null;
      if (buy > 0 && free > 0) ex.scheme = { buy, free, till: was && was.till ? was.till : '' };
      else if (!buy && !free && was) ex.scheme = null;
    }
    if (text(move.salt) && !text(ex.salt)) ex.salt = text(move.salt);
    const body = { quantity: Math.round((num(p && p.quantity) + inn) * 1000) / 1000, purchasePrice: price !== null ? price : num(p && p.purchasePrice), extra: ex };
    const u = move.units;
    if (u && u.changed) {
      if (u.changed.per) {
        if (num(u.per) > 1) { ex.unitsPerPack = num(u.per); ex.looseUnit = text(u.loose) || 'Tab'; } else { delete ex.unitsPerPack; delete ex.looseUnit; }
      }
      if (u.changed.mfr && text(u.mfr)) body.brand = text(u.mfr);
    }
    if (!body.brand && text(move.mfr) && !text(p && p.brand)) body.brand = text(move.mfr);
    if (move.fix) {
      if (text(move.fix.category)) body.category = text(move.fix.category);
      if (text(move.fix.unit)) body.unit = text(move.fix.unit);
    }
    if (u && u.changed && u.changed.unit && text(u.unit)) body.unit = text(u.unit);
    return { body, local: Object.assign({}, body, { extra: deep(ex) }) };
  }

  // A purchase's goods alone, for a login that may not edit medicines: the
  // count and the batches move, the rest of the medicine stays as it is.
  // A batch on file keeps its MRP, cost and expiry as they are (only its count
  // moves); a batch the purchase brings comes with its line's figures.
  function goodsOnly(now, move) {
    const after = shelfAfter(now, move).body;
    const had = (Array.isArray(extraOf(now).batches) ? extraOf(now).batches : []).filter(isObj);
    // shelfAfter keeps the batches on file in their places and adds new ones after them.
    const batches = after.extra.batches.map((b, i) => {
      if (i >= had.length) return b;
      const counts = {};
      for (const k of ['stock', 'qty']) if (k in b) counts[k] = b[k];
      return Object.assign({}, had[i], counts);
    });
    return { quantity: after.quantity, extra: Object.assign({}, extraOf(now), { batches }) };
  }

  // The reverse of a move on the medicine as it stands now: each batch gives
  // back what the move brought, and what the move taught it goes back to the
  // noted copy; a sale made since stays sold.
  function putBackOn(now, noted, move) {
    const ex = Object.assign(deep(extraOf(noted)) || {}, {});
    const fresh = (Array.isArray(extraOf(now).batches) ? extraOf(now).batches : []).filter(isObj).map(deep);
    const old = Array.isArray(extraOf(noted).batches) ? extraOf(noted).batches.filter(isObj) : [];
    let out = 0;
    for (const l of move.lines || []) {
      const bn = batchKey(l.batchNo);
      const b = bn ? fresh.find((x) => batchKey(x.batchNo) === bn)
        : fresh.find((x) => !batchKey(x.batchNo) && (Dates.expiry(x.exp || x.expiryDate || x.expiry) || '') === (Dates.expiry(l.exp) || ''));
      if (!b) continue;
      const had = 'stock' in b ? 'stock' : 'qty';
      b[had] = Math.round((countOf(b) - num(l.stockIn)) * 1000) / 1000;
      if ('qty' in b) b.qty = b[had];
      out += num(l.stockIn);
    }
    ex.batches = fresh.map((b) => {
      const was = old.find((x) => batchKey(x.batchNo) === batchKey(b.batchNo) && (batchKey(b.batchNo) || (x.exp || x.expiry) === (b.exp || b.expiry)));
      if (!was) return countOf(b) > 0.0005 ? b : null;    // a batch the move made, now empty again
      return Object.assign({}, was, { stock: countOf(b) }, 'qty' in was ? { qty: countOf(b) } : {});
    }).filter(Boolean);
    const body = { quantity: Math.round((num(now.quantity) - out) * 1000) / 1000, purchasePrice: num(noted.purchasePrice), extra: ex };
    for (const k of ['category', 'unit', 'brand']) body[k] = noted[k] !== undefined ? noted[k] : '';
    return body;
  }

  const productIn = (a) => (isObj(a && a.product) ? a.product : isObj(a && a.data) ? a.data : null);
  // One versioned write: worked out from the copy in hand, and when a sale
  // got there first, worked out again from the copy the server holds now.
  async function writeMedicine(p, work, also = {}) {
    let now = p;
    for (let attempt = 0; ; attempt++) {
      const body = Object.assign({}, work(now), also);
      if (now.updatedAt) body.updatedAt = now.updatedAt;
      try {
        const saved = productIn(await API.request('/products/' + encodeURIComponent(idOf(now)), { method: 'PUT', body, noLock: true, noHold: true }));
        return Object.assign({}, now, body, saved || {});
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 4) throw e;
        now = productIn(await API.request('/products/' + encodeURIComponent(idOf(now)), { noHold: true }));
        if (!now) throw Object.assign(new Error('That medicine is no longer on the server'), { status: 404 });
      }
    }
  }

  // The medicines as the server holds them now: `got` by id, `gone` ids, `untold` ids.
  async function readFresh(ids) {
    const want = [...new Set(ids.filter((id) => SERVER_ID.test(String(id))))];
    const got = new Map();
    const gone = new Set();
    const untold = new Set();
    if (!want.length) return { got, gone, untold };
    try {
      const a = await API.request(`/products?ids=${want.join(',')}&limit=${want.length}`, { noHold: true });
      if (a && a.byIds === true && Array.isArray(a.products)) {
        for (const p of a.products) if (isObj(p)) got.set(idOf(p), p);
        for (const id of want) if (!got.has(id)) gone.add(id);
        return { got, gone, untold };
      }
    } catch (e) { if (e && e.offline) throw e; }
    for (let at = 0; at < want.length; at += 6) {
      await Promise.all(want.slice(at, at + 6).map(async (id) => {
        try {
          const p = productIn(await API.request('/products/' + encodeURIComponent(id), { noHold: true }));
          if (p && idOf(p)) got.set(id, p); else untold.add(id);
        } catch (e) {
          if (e && e.offline) throw e;
          if (e && e.status === 404) gone.add(id); else untold.add(id);
        }
      }));
    }
    return { got, gone, untold };
  }

  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const stop = (w) => (/[.!?]$/.test(w) ? w : w + '.');
  const askDefault = (title, body) => (typeof Billing !== 'undefined' && typeof Billing.confirmBox === 'function'
    ? Billing.confirmBox(title, body) : Promise.resolve(false));

  // The buttons a save switches off, changed in place: a redraw of a long bill costs more than the writes.
  function markSaving() {
    if (!_in.pane) return;
    for (const id of ['pvSave', 'pvPark', 'pvClear', 'pvNew']) { const el = _in.pane.querySelector('#' + id); if (el) el.disabled = true; }
    const btn = _in.pane.querySelector('#pvSave');
    if (btn) btn.textContent = 'Saving…';
    _in.pane.querySelectorAll('[data-read]').forEach((el) => { el.disabled = true; });
  }

  async function save(opts = {}) {
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    if (_in.saving || !_in.S.lines.length) return undefined;
    for (const l of _in.S.lines) l.exp = expFiled(l.exp);
    const unread = _in.S.lines.findIndex((l) => text(l.exp) && !Dates.expiry(l.exp));
    if (unread >= 0) {
      const l = _in.S.lines[unread];
      paint();
      focusEl(cell(unread, 'exp'));
      tell(`${text(l.p && l.p.name)}: the expiry "${text(l.exp)}" is not a date — type it as MM/YY, like 06/27.`, true);
      return undefined;
    }
    const odd = _in.S.lines.filter(misread);
    if (odd.length) {
      const n = odd.length;
      const title = n === 1 ? '1 line does not add up as read' : `${n} lines do not add up as read`;
      const body = esc(odd.map((l) => text(l.p && l.p.name)).join(', ')) + ` — read off the bill, ${n === 1 ? 'its' : 'each one\'s'} GST`
        + ' is no slab, the amount the bill prints is not the quantity at the rate, or a month stands where the batch goes (marked on the row).'
        + ' Save the purchase as it stands?';
      if (!(await ask(title, body))) {
        focusEl(cell(_in.S.lines.indexOf(odd[0]), 'rate'));
        return undefined;
      }
    }
    const apart = _in.payableApart();
    if (apart) {
      const title = `The lines come to ${money(totals().payable)}; the bill says ${money(_in.S.billPayable)}`;
      const body = `${money(Math.abs(apart))} ${apart > 0 ? 'more' : 'less'} than the bill asks — a line may be misread or missing. Save the purchase as it stands?`;
      if (!(await ask(title, esc(body)))) return undefined;
    }
    const months = num(setting('minInwardMonths', 0));
    const short = shortLines(_in.S.lines, months, Date.now());
    if (short.length) {
      const n = short.length;
      const title = n === 1 ? `1 line expires within ${months} months` : `${n} lines expire within ${months} months`;
      const body = esc(short.map((l) => `${text(l.p && l.p.name)} (${Dates.expiryShow(l.exp)})`).join(', '))
        + ` — the setting says refuse. ${n === 1 ? 'Take it anyway?' : 'Take them anyway?'}`;
      if (!(await ask(title, body))) return undefined;
    }
    const hollow = _in.S.lines.find((l) => num(l.qty) <= 0 || num(l.rate) <= 0);
    if (hollow) { tell(`${text(hollow.p && hollow.p.name)}: a line needs a qty and a rate.`, true); return undefined; }
    if (!text(_in.S.billNo) && !(await ask('No bill number on this purchase',
      'Without the distributor\'s bill number this entry cannot be matched to his invoice or to his statement. Save it without one?'))) {
      focusId('pvBillNo');
      return undefined;
    }
    normaliseUnits();
    const editing = !!_in.S.editing;
    const before = editing ? _in.S.was : _in.S.shelfWas;
    if (before && (editing || before.length)) {
      const d = stockDiff(before, _in.S.lines);
      if (d.blocked.length) {
        await ask('This correction is more than the shelf holds', esc(blockedMessage(d.blocked)).replace(/\n/g, '<br>'));
        return undefined;
      }
    }
    const t = totals();
    const payable = t.payable;
    const paid = r2(paidOn(payable));
    // What was paid on a filed purchase moves only through its payments; the
    // server keeps it, and what was paid over a lower total stays his advance.
    const filedPaid = r2(num(_in.S.filedPaid));
    const filedFull = _in.S.filedFull === true && _in.S.paidMode === 'full';
    if (editing && !filedFull && Math.abs(paid - Math.min(filedPaid, r2(payable))) > HALF_PAISA) {
      tell(`${money(filedPaid)} was paid on this purchase — that changes through its payments (the supplier's history), not in a correction. Put "Paid now" back to ${money(filedPaid)} and save.`, true);
      return undefined;
    }
    if (paid > HALF_PAISA && _in.S.payMethod === 'split') {
      const cash = r2(_in.S.splitCash);
      if (!(cash > HALF_PAISA && cash < paid - HALF_PAISA)) {
        tell(`Type the cash part — less than ${money(paid)}; the rest goes by ${String(_in.S.splitRest || 'upi').toUpperCase()}`, true);
        return undefined;
      }
    }
    if (editing && typeof Lock !== 'undefined' && typeof Lock.before === 'function') {
      let ok = false;
      try { ok = await Lock.before('PUT', '/purchases/' + _in.S.editing); } catch { ok = false; }
      if (!ok) { tell('Not saved — the lock password was not given.', true); return undefined; }
    }
    _in.saving = true;
    markSaving();
    const startShelfWas = _in.S.shelfWas ? _in.S.shelfWas.slice() : null;
    const startWas = _in.S.was ? _in.S.was.slice() : null;
    let written = 0;
    const notes = [];
    let answer;
    try {
      answer = await saveNow({ t, payable, paid, editing, tell, notes, startShelfWas, startWas, count: () => written, wrote: () => { written++; } });
    } catch (e) {
      let words = (e && e.message) || 'Could not save the purchase';
      if (!editing && written && !(e && e.putBack)) {
        words = stop(words) + ` The stock of ${plural(written, 'medicine', 'medicines')} before it is already on the shelf — saving again will not add ${written === 1 ? 'it' : 'them'} twice.`;
      }
      tell(words, true);
      answer = { ok: false, error: words };
    }
    _in.saving = false;
    if (onScreen()) { paint(); toItem(); }
    return answer;
  }

  // Steps from the totals on: the caller holds `saving`.
  async function saveNow(c) {
    const { t, payable, paid, editing, tell } = c;
    const claims = creditable();
    const legs = legsOn(payable);
    const hasQueue = typeof Outbox !== 'undefined' && Outbox;
    // Made-up ids of medicines the queue has already sent.
    const temps = () => _in.S.lines.filter((l) => isTempId(idOf(l.p)));
    if (hasQueue) for (const l of _in.S.lines) Outbox.realId(l.p);
    if (temps().length && hasQueue && !API.lineDown()) {
      try { await Outbox.flush(); } catch { /* its turn was given */ }
      for (const l of _in.S.lines) Outbox.realId(l.p);
    }
    const waiting = temps();
    if (editing && waiting.length) throw new Error(`${text(waiting[0].p.name)} is not on the server yet — send what this computer is holding (the cloud button at the top), then correct the purchase.`);
    const behind = waiting.length > 0;
    let offline = behind || API.lineDown();
    if (offline && editing) throw new Error('Correcting a saved purchase needs the connection — it is filed on the server. Try again when the line is back.');
    if (offline && !hasQueue) throw new Error('No connection — the purchase could not be saved.');
    if (editing) await filedNow();
    const was = editing ? _in.S.was : _in.S.shelfWas;
    if (!offline) {
      let fresh;
      try {
        fresh = await readFresh(_in.S.lines.concat(was || []).map((l) => idOf(l.p)));
      } catch (e) {
        if (!(e && e.offline) || editing || !hasQueue) throw e;
        offline = true;
      }
      if (fresh) onFresh(fresh, editing, tell);
    }
    // The moves, grouped by medicine in the order first met.
    let moveLines;
    if (editing || (was && was.length)) {
      moveLines = stockDiff(was, _in.S.lines).moves.map((m) => (m.line
        ? Object.assign({}, m.line, { _packs: m.packs })
        : { p: m.p, batchNo: m.batch, exp: '', _packs: m.packs, _bare: true }));
    } else moveLines = _in.S.lines;
    const groups = new Map();
    for (const l of moveLines) {
      const id = idOf(l.p);
      if (!id) continue;
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(l);
    }
    const putBack = [];
    const heldMoves = [];
    // A login that may buy but not edit medicines files the purchase first and
    // puts its goods on the shelf after, under the purchase's own key.
    const ownKey = !editing && typeof Perms !== 'undefined' && !Perms.has('items_edit');
    const afterFiling = [];
    for (const [id, lines] of groups) {
      const p = lines[0].p;
      const move = shelfMove(lines, claims, t);
      const after = shelfAfter(p, move);   // a return of a batch not held stops here
      if (ownKey && !offline) { afterFiling.push({ id, p, name: text(p.name), move }); continue; }
      if (!offline) {
        const noted = { quantity: p.quantity, purchasePrice: p.purchasePrice, extra: deep(extraOf(p)) };
        for (const k of ['category', 'unit', 'brand']) noted[k] = p[k] !== undefined ? p[k] : '';
        try {
          const saved = await writeMedicine(p, (now) => shelfAfter(now, move).body);
          Object.assign(p, saved);
          putBack.push({ p, noted, move });
          c.wrote();
          if (!editing) {
            const ids = new Set([id]);
            _in.S.shelfWas = (_in.S.shelfWas || []).filter((l) => !ids.has(idOf(l.p))).concat(_in.S.lines.filter((l) => idOf(l.p) === id).map((l) => Object.assign({}, l)));
            _in.keepDraft();
          } else {
            // A correction notes what it wrote, so a second try moves each medicine once.
            const mine = new Set([id]);
            _in.S.was = (_in.S.was || []).filter((l) => !mine.has(idOf(l.p))).concat(_in.S.lines.filter((l) => idOf(l.p) === id).map((l) => Object.assign({}, l)));
          }
          continue;
        } catch (e) {
          if (e && e.offline && !editing) { offline = true; } else if (e && e.status === 404) {
            throw new Error(`${text(p.name)} is not among this shop's medicines on the server any more — pick it again on its line (type its name over it), then save.`);
          } else throw e;
        }
      }
      Object.assign(p, after.local);
      heldMoves.push({ id, name: text(p.name), move });
    }
    // The supplier's card.
    let vendorId = '';
    if (text(_in.S.supplier) && typeof Suppliers !== 'undefined') {
      try {
        const card = await Suppliers.resolve(_in.S.supplier, true);
        let vid = card ? idOf(card) : '';
        if (hasQueue && vid) vid = String(Outbox.realId(vid));
        if (vid && (!isTempId(vid) || behind)) vendorId = vid;
      } catch { /* a bill never fails over its supplier */ }
    }
    const record = purchaseRecord(t, paid, legs, vendorId);
    let answer;
    try {
      if (editing) {
        if (_in.S.editingAt) record.updatedAt = _in.S.editingAt;
        answer = await API.request('/purchases/' + encodeURIComponent(_in.S.editing), { method: 'PUT', body: record, noLock: true });
      }
      else if (behind) {
        answer = await Outbox.hold('POST', '/purchases', record);
        if (!answer) throw Object.assign(new Error('This purchase could not be kept on this computer — try again.'), { kept: true });
      } else answer = await API.request('/purchases', { method: 'POST', body: record, noLock: true });
    } catch (e) {
      if (e && !e.offline && !e.kept && putBack.length) {
        const failedNames = [];
        for (const b of putBack.slice().reverse()) {
          try {
            const saved = await writeMedicine(b.p, (now) => putBackOn(now, b.noted, b.move));
            Object.assign(b.p, saved);
          } catch { failedNames.push(text(b.p.name)); }
        }
        if (!editing) { _in.S.shelfWas = c.startShelfWas; _in.keepDraft(); }
        const tail = failedNames.length
          ? `The stock of ${failedNames.join(', ')} could not be put back — check ${failedNames.length === 1 ? 'it' : 'them'} in Medicines.`
          : 'The stock was put back as it was — nothing changed on the shelf.';
        const err = new Error(stop((e && e.message) || 'The purchase was not saved') + ' ' + tail);
        if (editing) _in.S.was = c.startWas;
        throw Object.assign(err, { putBack: true });
      }
      throw e;
    }
    const filed = answer && (answer.purchase || answer.order || answer.data) ? (answer.purchase || answer.order || answer.data) : answer;
    const queued = !!(answer && answer.queued);
    const unshelved = [];
    for (const g of afterFiling) {
      if (queued) { Object.assign(g.p, shelfAfter(g.p, g.move).local); heldMoves.push(g); continue; }
      try {
        const saved = await writeMedicine(g.p, (now) => goodsOnly(now, g.move),
          { stockFor: { coll: 'purchases', id: idOf(filed), move: 'pu:' + idOf(filed) + ':' + g.id } });
        Object.assign(g.p, saved);
        c.wrote();
      } catch (e) { unshelved.push(text(g.name) + ' (' + stop((e && e.message) || 'refused') + ')'); }
    }
    for (const h of heldMoves) {
      await Outbox.holdPurchaseStock(h.id, h.name, queued ? idOf(filed) : '', h.move);
    }
    let advanceUsed = 0;
    if (!editing && !queued) advanceUsed = await applyAdvance(idOf(filed), text(_in.S.billNo), payable, paid);
    if (typeof Suppliers !== 'undefined' && typeof Suppliers.purchases === 'function') Suppliers.purchases(true).catch(() => {});
    if (typeof SupplierHistory !== 'undefined') SupplierHistory.load(true).catch(() => {});
    const n = _in.S.lines.length;
    const onShelfNow = `${plural(n, 'line is', 'lines are')} on the shelf now.`;
    if (queued && behind) tell(`Saved on this computer — ${text(waiting0(_in.S.lines)) || 'a medicine'} is still on its way to the server, and this purchase goes up right after it. ${onShelfNow}`);
    else if (queued) tell(`No connection — the purchase is saved on this computer and goes to the server by itself when the line is back. ${onShelfNow}`);
    else if (editing) tell(`Purchase ${text(_in.S.billNo) || _in.S.editingNo} corrected`);
    else if (unshelved.length) tell(`Purchase ${text(filed && filed.purchaseNo)} saved, but the stock of ${unshelved.join(', ')} did not go on the shelf — ask the owner to check ${unshelved.length === 1 ? 'it' : 'them'} in Medicines.`, true);
    else {
      const serial = text(filed && filed.purchaseNo);
      tell(`Purchase ${serial ? serial + ' ' : ''}saved — ${plural(n, 'line', 'lines')} into stock${advanceUsed > HALF_PAISA ? ` · ${money(advanceUsed)} advance set against it` : ''}`);
    }
    const stocked = [];
    for (const l of _in.S.lines) if (l.p && !stocked.includes(l.p)) stocked.push(l.p);
    if (_in.onSaved) { try { _in.onSaved(stocked); } catch (e) { console.error(e); } }
    _in.reset();
    return { ok: true, filed, advanceUsed, said: text(answer && answer.said) };
  }
  const waiting0 = (lines) => { const l = lines.find((x) => isTempId(idOf(x.p))); return l ? text(l.p.name) : ''; };

  // A correction starts from the purchase as filed now: one changed on another
  // computer since it was opened becomes the new starting point, the lines
  // typed here kept, and nothing moves until it is saved again.
  async function filedNow() {
    const no = text(_in.S.editingNo) || text(_in.S.purchaseNo) || 'this purchase';
    let now;
    try {
      const a = await API.request('/purchases/' + encodeURIComponent(_in.S.editing), { noHold: true });
      now = isObj(a) && isObj(a.purchase) ? a.purchase : null;
    } catch (e) {
      if (e && e.status === 404) throw new Error(`Purchase ${no} was deleted on another computer — this correction was not saved and nothing moved on the shelf.`);
      throw e;
    }
    if (!now || !_in.S.editingAt || text(now.updatedAt) === _in.S.editingAt) return;
    _in.S.was = linesOf(now, _in.meds, now.rateIncl === true).lines.map((l) => Object.assign({}, l));
    _in.S.editingAt = text(now.updatedAt);
    throw new Error(`Purchase ${no} changed on another computer — not saved, and nothing moved on the shelf. It has been read again with your lines kept: check them and save again.`);
  }

  // The fresh read taken into the lines; medicines gone since stop the save.
  function onFresh(fresh, editing, tell) {
    const gone = [];
    const moved = [];
    _in.S.lines.forEach((l, i) => {
      const id = idOf(l.p);
      if (!fresh.gone.has(id)) return;
      if (editing) throw new Error(`${text(l.p.name)} is not among this shop's medicines on the server any more, so this purchase cannot be corrected here.`);
      const same = _in.meds.filter((m) => idOf(m) !== id && sameName(m.name, l.p.name));
      if (same.length === 1) { l.p = same[0]; moved.push({ n: i + 1, name: text(same[0].name) }); } else gone.push({ n: i + 1, name: text(l.p.name), i });
    });
    if (moved.length) {
      tell(moved.length === 1 ? `Line ${moved[0].n} now names the shop's own ${moved[0].name} — the copy this voucher had is no longer on the server.`
        : `${moved.length} lines now name the shop's own ${moved.map((m) => m.name).join(', ')} — the copy this voucher had is no longer on the server.`);
    }
    if (gone.length) {
      paint();
      focusEl(cell(gone[0].i, 'name'));
      const tail = _in.S.shelfWas && _in.S.shelfWas.length ? '' : ' Nothing was saved or put on the shelf.';
      throw new Error(gone.length === 1
        ? `Line ${gone[0].n}: ${gone[0].name} is not among this shop's medicines on the server any more — it was deleted after this voucher was started. Pick it again on its line (type its name over it), then save.${tail}`
        : `Lines ${gone.map((g) => g.n).join(', ')}: ${gone.map((g) => g.name).join(', ')} are not among this shop's medicines on the server any more — deleted after this voucher was started. Pick each again on its line, then save.${tail}`);
    }
    for (const l of _in.S.lines.concat(_in.S.was || [], _in.S.shelfWas || [])) {
      const p = fresh.got.get(idOf(l.p));
      if (p && l.p !== p) Object.assign(l.p, p);
    }
  }

  function purchaseRecord(t, paid, legs, vendorId) {
    const items = _in.S.lines.map(itemOf);
    const rec = {
      vendorName: text(_in.S.supplier), billNo: text(_in.S.billNo), billDate: billDateFiled(), items,
      subtotal: r2(t.taxable), gst: r2(t.tax), discount: r2(t.billDiscount), roundOff: r2(t.roundOffAmount),
      grandTotal: r2(t.payable), paidAmount: paid, paymentMethod: methodOf(legs), payments: legs,
      rateIncl: !!_in.S.rateIncl, stockApplied: true,
    };
    if (vendorId) rec.vendorId = vendorId;
    return rec;
  }

  // Undoing shelf moves already written, newest first: each medicine as the
  // server holds it now, the move reversed. Answers how many could not be undone.
  async function reverseMoves(done) {
    let missed = 0;
    for (const w of done.slice().reverse()) {
      const back = { lines: w.move.lines.map((l) => Object.assign({}, l, { stockIn: -num(l.stockIn) })) };
      try {
        const again = await writeMedicine(w.p, (now) => shelfAfter(now, back).body);
        const mine = _in.meds.find((m) => idOf(m) === idOf(w.p));
        if (mine) Object.assign(mine, { quantity: again.quantity, extra: again.extra });
      } catch { missed++; }
    }
    return missed;
  }

  // Taking a filed purchase's stock back off the shelf before it is deleted:
  // all of it or none. A write failing part-way puts back what went before it.
  // `taken`, when given, receives the moves made, for `putBack` should the
  // deletion then be refused.
  async function takeBack(purchase, taken) {
    const pur = isObj(purchase) ? purchase : {};
    const id = idOf(pur);
    if (typeof Lock !== 'undefined' && typeof Lock.before === 'function' && !(await Lock.before('DELETE', '/purchases/' + id))) {
      throw Object.assign(new Error('Not deleted — the lock password was not given.'), { locked: true });
    }
    if (API.lineDown()) throw new Error('Deleting a purchase needs the connection — its stock comes off the shelf on the server. Try again when the line is back.');
    const items = (Array.isArray(pur.items) ? pur.items : []).filter(isObj);
    const fresh = await readFresh(items.map((it) => text(it.productId)));
    const untold = items.find((it) => fresh.untold.has(text(it.productId)));
    if (untold) throw new Error(`${text(untold.productName) || 'A medicine'} could not be read from the server just now — nothing was changed. Try again.`);
    const kept = items.filter((it) => fresh.got.has(text(it.productId)));
    const { lines } = linesOf(Object.assign({}, pur, { items: kept }), [...fresh.got.values()], false);
    const d = stockDiff(lines, []);
    if (d.blocked.length) {
      throw new Error(blockedMessage(d.blocked) + '\nPart of this purchase has already left the shelf — send what is left back with a purchase return instead.');
    }
    const groups = new Map();
    for (const m of d.moves) {
      if (!groups.has(m.pid)) groups.set(m.pid, []);
      groups.get(m.pid).push({ p: m.p, batchNo: m.batch, exp: '', _packs: m.packs, _bare: true });
    }
    const done = [];
    for (const [pid, ls] of groups) {
      const p = fresh.got.get(pid);
      const move = shelfMove(ls, creditable(), { costFactor: 1 });
      try {
        const saved = await writeMedicine(p, (now) => shelfAfter(now, move).body);
        done.push({ p: saved, move });
        const mine = _in.meds.find((m) => idOf(m) === pid);
        if (mine) Object.assign(mine, { quantity: saved.quantity, extra: saved.extra });
      } catch (e) {
        await reverseMoves(done);
        throw new Error(stop((e && e.message) || 'The stock could not be taken back') + ' Nothing was taken off the shelf.');
      }
    }
    if (Array.isArray(taken)) taken.push(...done);
    return done.length;
  }

  // The stock a deletion took off goes back on the shelf when the server then
  // refuses the deletion. Answers true when all of it went back.
  async function putBack(taken) {
    const done = Array.isArray(taken) ? taken : [];
    // Each medicine as the server holds it now: the shelf may have moved since.
    let fresh = null;
    try { fresh = await readFresh(done.map((w) => text(idOf(w.p)))); } catch { fresh = null; }
    const now = done.map((w) => ({ p: (fresh && fresh.got.get(text(idOf(w.p)))) || w.p, move: w.move }));
    return (await reverseMoves(now)) === 0;
  }

  Object.assign(_in, {
    advanceHtml, askDefault, legsBack, loadAdvance, payRowHtml, plural, productIn, save,
  });
  Object.assign(Purchase, {
    REF_WORD, paidOn, legsOn, methodOf, legsBack, loadAdvance, applyAdvance, save, shelfMove,
    shelfAfter, goodsOnly, stockDiff, packsOf, onShelf, blockedMessage, takeBack, putBack, shortLines,
    expiryEnd,
  });
})();
