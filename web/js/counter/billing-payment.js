// How the bill is paid: held and older bills, standing dues, charges on the
// bill, the UPI square and PhonePe.
(() => {
  const _in = Billing._in;
  const {
    $, commissionBox, confirmBox, draw, esc, fig, has, idOf, isOn, modal, money, num, other,
    qtyText, quietDraw, quietly, row, setting, shopName, shown, toItem, toast, trim, txt,
    usePoints, visible,
  } = _in;

  // ================================================================ how the bill is paid

  const NOTHING = 0.004;
  const BILLS_EVERY_MS = 60000;
  const CHARGE_WORDS = ['Delivery', 'Packing', 'Home delivery', 'Courier'];
  let billsHeld = null;
  let billsAskedAt = 0;
  let savedHere = [];              // bills filed here that the shared list does not carry yet
  let standingKey = '';
  const standingReads = new Set();
  let standingWatcher = null;
  let watchedPay = null;           // the PhonePe payment the square lit
  let lostPay = null;              // a lit payment PhonePe then turned back: the save asks first
  let payStop = null;              // the watch kept on the lit payment until the bill is saved

  function takeBills(list) {
    const rows = Array.isArray(list) ? list : [];
    const ids = new Set(rows.map((b) => txt(idOf(b))).filter(Boolean));
    savedHere = savedHere.filter((b) => !ids.has(txt(idOf(b))));
    billsHeld = savedHere.concat(rows);
    // Only a named party's standing is drawn from the bills.
    if (standingKey) standingMoved();
  }
  function readBills(fresh) {
    const R = other('Reports');
    if (!R || typeof R.load !== 'function') return;
    if (!fresh && billsAskedAt && Date.now() - billsAskedAt < BILLS_EVERY_MS) return;
    billsAskedAt = Date.now();
    if (fresh && typeof R.forget === 'function') quietly(() => R.forget());
    Promise.resolve().then(() => R.load()).then(takeBills, () => {});
  }
  function addDue(inv) {
    if (!inv) return;
    savedHere = [inv].concat(savedHere.filter((b) => txt(idOf(b)) !== txt(idOf(inv)))).slice(0, 50);
    if (billsHeld) billsHeld = [inv].concat(billsHeld.filter((b) => txt(idOf(b)) !== txt(idOf(inv))));
  }
  function standingMoved() {
    if (shown()) quietDraw();
    if (typeof standingWatcher === 'function') { try { standingWatcher(); } catch { /* the other screen's own fault */ } }
  }
  function watchStanding(fn) { standingWatcher = typeof fn === 'function' ? fn : null; }
  if (typeof window !== 'undefined') {
    window.addEventListener('ph-bills', (e) => {
      // A bill filed here was added as it was saved.
      if (e && e.detail && e.detail.filed) return;
      if (has('Reports', 'load')) Promise.resolve().then(() => Reports.load()).then(takeBills, () => {});
    });
  }

  const partyNow = () => ({ name: trim(Bill.state.customerName), phone: trim(Bill.state.customerPhone) });

  // Where the named party stands, worked out at every draw; `totals`, when the
  // caller has just worked the bill's out, saves working them again.
  function standing(totals) {
    const s = Bill.state;
    const party = partyNow();
    const pnOf = () => Bill.payNow((totals || Bill.totals()).grandTotal);
    const S = other('Standing');
    if (!S) return { pos: null, pn: pnOf() };
    const key = S.keyOf(party);
    if (key !== standingKey) { standingKey = key; s.held = []; s.payOld = false; }
    if (!key) { if (!s.editing) s.prevDue = ''; return { pos: null, pn: pnOf() }; }
    if (!billsHeld) readBills();
    const known = S.known(party);
    if ((!known || S.stale(party, BILLS_EVERY_MS)) && !standingReads.has(key)) {
      standingReads.add(key);
      Promise.resolve().then(() => S.load(party, { fresh: known })).finally(() => {
        standingReads.delete(key);
        if (S.keyOf(partyNow()) === key) standingMoved();
      }).catch(() => {});
    }
    const pos = S.positionOf(party, billsHeld || []);
    if (!s.editing) s.prevDue = pos.due > NOTHING ? String(pos.due) : '';
    return { pos, pn: pnOf() };
  }

  function dueWhat(pos) {
    if (!pos) return '';
    const bits = [];
    if (pos.open > 0) bits.push(`${pos.open} ${pos.open === 1 ? 'bill' : 'bills'}`);
    if (pos.offBills > NOTHING) bits.push('udhaar');
    return bits.length ? ' · ' + bits.join(' + ') : '';
  }

  const nobody = (amount) => `Nobody is named on this bill — add a customer (F2) or this ${money(amount)} cannot be collected from anyone`;
  const goesTo = () => `Goes to ${trim(Bill.state.customerName) || trim(Bill.state.customerPhone)} in To receive`;
  const named = () => !!(trim(Bill.state.customerName) || trim(Bill.state.customerPhone));

  // What comes back, or what is still owed, under the boxes: drawn alone while typing.
  function payOutcome(st) {
    const s = Bill.state;
    const { pn, pos } = st;
    const out = [];
    if (s.payMethod === 'cash') {
      const got = num(s.received);
      if (got <= NOTHING) return '';
      const back = Money.round2(got - pn.toPay);
      if (back >= 0) {
        out.push(`<div class="mb-row mb-return good"><span>Return</span><b>${esc(money(pn.change))}</b></div>`);
        if (back > NOTHING && pos && pos.due > NOTHING && !s.editing) {
          const keep = Math.min(back, pos.due);
          out.push(`<label class="mb-tick"><input type="checkbox" id="payOldTick"${s.payOld ? ' checked' : ''}> Keep ${esc(money(keep))} of it against the old due${pn.oldPaid > NOTHING ? ` — return ${esc(money(pn.change))}` : ''}</label>`);
        }
      } else {
        out.push(`<div class="mb-row mb-short bad"><span>Still due</span><b>${esc(money(-back))}</b></div>`);
        if (back < -NOTHING) out.push(`<div class="mb-note${named() ? '' : ' warn'}">${esc(named() ? goesTo() : nobody(-back))}</div>`);
      }
    } else if (s.payMethod === 'split') {
      const sp = Bill.splitParts(pn.toPay);
      if (sp.got <= NOTHING) out.push('<div class="mb-note">Type the cash part — the rest fills in as UPI</div>');
      else if (sp.due > NOTHING) {
        out.push(`<div class="mb-row mb-short bad"><span>Still due</span><b>${esc(money(sp.due))}</b></div>`);
        out.push(`<div class="mb-note${named() ? '' : ' warn'}">${esc(named() ? goesTo() : nobody(sp.due))}</div>`);
      } else if (sp.change > NOTHING) out.push(`<div class="mb-row mb-return good"><span>Return</span><b>${esc(money(sp.change))}</b></div>`);
    }
    return out.join('');
  }

  function intoPicks() {
    const P = other('PayInto');
    const s = Bill.state;
    if (!P || !P.asks() || s.payMethod === 'credit') return '';
    const pick = (way, cap) => `<label class="mb-into" title="The drawer or bank this money goes into">${esc(cap)}<select data-into="${way}">${P.options(way, Bill.intoOf(way))}</select></label>`;
    if (s.payMethod === 'split') return pick('cash', 'Cash into') + pick('upi', 'UPI into');
    return pick(s.payMethod, 'Into');
  }

  function standingBlock(st) {
    const s = Bill.state;
    const { pos, pn } = st;
    if (!pos || s.editing) return '';
    const used = pn.heldUsed > NOTHING;
    const behind = pos.behind ? '<div class="mb-note warn" data-behind>The server could not be read — what they owe and hold is as this computer last knew it, and may be behind</div>' : '';
    if (pos.due <= NOTHING && pos.advance <= NOTHING && !used) return behind ? `<div class="mb-standing">${behind}</div>` : '';
    let html = '<div class="mb-standing">' + behind;
    if (pos.due > NOTHING) html += `<div class="mb-row mb-olddue bad"><span>Old due${esc(dueWhat(pos))}</span><b>${esc(money(pos.due))}</b></div>`;
    if (pos.advance > NOTHING || used) {
      html += `<div class="mb-row mb-advance good"><span>Advance with you</span><b>${esc(money(pos.advance))}</b>`
        + `<button type="button" class="bl-chip${used ? ' on' : ''}" data-held tabindex="-1" title="Pay this bill out of it (Alt+J)">${used ? 'Used · Alt+J' : 'Use · Alt+J'}</button></div>`;
    }
    if (used) html += row('Out of the advance', '− ' + money(pn.heldUsed), 'mb-heldused') + row('To pay now', money(pn.toPay), 'mb-topay');
    return html + '</div>';
  }

  // Whose advance a bill spent, in words: "Ravi's".
  const whose = () => `${trim(Bill.state.customerName) || trim(Bill.state.customerPhone) || 'the customer'}'s`;

  // A bill opened for correction: what was already paid against it, as filed.
  function filedBlock(st) {
    const s = Bill.state;
    if (!s.editing) return '';
    const f = Bill.onFile();
    const { pn } = st;
    let html = '';
    if (f.advance > NOTHING) html += `<div class="mb-row mb-filedadv good"><span>${esc(`${money(f.advance)} paid from ${whose()} advance`)}</span></div>`;
    if (pn.heldUsed > NOTHING) html += row('More from the advance', '− ' + money(pn.heldUsed), 'mb-heldused');
    const before = f.credit ? Money.round2(f.paid - f.advance) : 0;
    if (before > NOTHING) html += row('Paid on it before', money(before), 'mb-paidbefore');
    if (!html) return '';
    const rest = s.payMethod === 'credit' ? row('Left on the khata', money(pn.toPay), 'mb-topay') : row('Rest to pay', money(pn.toPay), 'mb-topay');
    return `<div class="mb-standing">${html}${rest}</div>`;
  }

  function payBlock() {
    const s = Bill.state;
    const st = standing();
    let boxes = '';
    if (s.payMethod === 'cash') {
      boxes = `<label class="mb-recv">Received<input id="recvBox" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.received)}"></label>`;
    } else if (s.payMethod === 'split') {
      boxes = `<label class="mb-recv">Cash<input id="splitCash" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.split.cash)}"></label>`
        + `<label class="mb-recv">UPI<input id="splitUpi" data-own-enter inputmode="decimal" placeholder="0" value="${esc(s.split.upi)}"></label>`;
    }
    return `<div class="mb-paid">${boxes}${intoPicks()}<div id="payOut">${payOutcome(st)}</div>${standingBlock(st)}${filedBlock(st)}</div>`;
  }
  // Leaving a payment box: told once the caret has landed in the next box, so
  // the quiet redraw waits for it instead of pulling it out from under the hands.
  const afterPayBox = () => Bill.changed('quiet');
  const repaintOutcome = () => { const el = $('#payOut'); if (el) el.innerHTML = payOutcome(standing()); wireTick(); };
  function wireTick() {
    const tick = $('#payOldTick');
    if (tick) tick.addEventListener('change', () => { Bill.state.payOld = tick.checked; Bill.changed(); });
  }

  // Enter in a payment box: the figure is taken, the block drawn again, and the
  // caret moves on; a next box that is not on the screen sends it to the item box.
  function onEnterTo(box, nextSel, take) {
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.shiftKey) return;
      e.preventDefault();
      take();
      draw();
      const next = $(nextSel);
      if (next && visible(next)) next.focus(); else toItem();
    });
  }

  function wirePay() {
    const s = Bill.state;
    const recv = $('#recvBox');
    if (recv) {
      recv.addEventListener('input', () => { Bill.state.received = recv.value; repaintOutcome(); });
      recv.addEventListener('change', () => setTimeout(afterPayBox, 0));
      onEnterTo(recv, '#saveBtn', () => { Bill.state.received = recv.value; });
    }
    const cash = $('#splitCash'), upi = $('#splitUpi');
    if (cash && upi) {
      cash.addEventListener('input', () => {
        const sp = Bill.state.split;
        sp.cash = cash.value;
        if (!sp.upiTyped) {
          // What is left after the advance, less the cash part: never the grand total.
          const toPay = Bill.payNow(Bill.totals().grandTotal).toPay;
          const rest = Money.round2(toPay - num(cash.value));
          sp.upi = trim(cash.value) && rest > NOTHING ? String(rest) : '';
          upi.value = sp.upi;
        }
        repaintOutcome();
      });
      upi.addEventListener('input', () => { Bill.state.split.upi = upi.value; Bill.state.split.upiTyped = trim(upi.value) !== ''; repaintOutcome(); });
      for (const el of [cash, upi]) el.addEventListener('change', () => setTimeout(afterPayBox, 0));
      onEnterTo(cash, '#splitUpi', () => { Bill.state.split.cash = cash.value; });
      onEnterTo(upi, '#saveBtn', () => { Bill.state.split.upi = upi.value; });
    }
    _in.root.querySelectorAll('[data-into]').forEach((el) => el.addEventListener('change', () => Bill.setInto(el.dataset.into, el.value)));
    const heldChip = _in.root.querySelector('[data-held]');
    if (heldChip) heldChip.addEventListener('click', () => toggleHeld());
    wireTick();
    const pts = $('#pointsBox');
    if (pts) pts.addEventListener('change', () => usePoints(pts.value));
    const dc = _in.root.querySelector('[data-dccomm]');
    if (dc) dc.addEventListener('click', () => commissionBox({}));
    _in.root.querySelectorAll('[data-charge]').forEach((el) => el.addEventListener('change', () => Bill.setCharge(Number(el.dataset.charge), el.value)));
    _in.root.querySelectorAll('[data-charge-drop]').forEach((el) => el.addEventListener('click', () => Bill.dropCharge(Number(el.dataset.chargeDrop))));
    const addC = _in.root.querySelector('[data-charge-add]');
    if (addC) addC.addEventListener('click', () => chargeBox());
    void s;
  }

  function toggleHeld(say) {
    const tell = typeof say === 'function' ? say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    if (s.editing) { tell('An advance is used on a new bill — this one is already filed', true); return; }
    if (Bill.heldRows().length) { s.held = []; Bill.changed(); tell('Their advance is not used on this bill'); return; }
    const party = partyNow();
    if (!party.name && !party.phone) { tell('Name the customer first', true); return; }
    const S = other('Standing');
    if (!S) return;
    const pos = standing().pos;
    if (!pos || !pos.known) {
      const key = S.keyOf(party);
      standingReads.add(key);
      Promise.resolve().then(() => S.load(party, { fresh: true })).finally(() => { standingReads.delete(key); standingMoved(); }).catch(() => {});
      tell('Reading what they have with you — press Alt+J again in a moment', true);
      return;
    }
    if (pos.advance <= NOTHING) { tell(`${party.name || party.phone} has no advance with you`, true); return; }
    if (!s.lines.length) { tell('Put what they are buying on the bill first', true); return; }
    s.held = pos.held.map((h) => ({ kind: h.kind, id: h.id, amount: h.amount, method: h.method }));
    Bill.changed();
    const used = Bill.payNow(Bill.totals().grandTotal).heldUsed;
    const stays = Money.round2(pos.advance - used);
    tell(`${money(used)} of their advance pays this bill${stays > NOTHING ? ` — ${money(stays)} stays with you` : ''}`);
  }

  // A correction raising a bill paid from the advance: how the rest is paid is
  // asked, not taken as cash. `choose(title, body, options)` answers an
  // option's key, or '' when closed. Answers false when the save should stop.
  async function restOfCorrection(choose) {
    const s = Bill.state;
    if (!s.editing || typeof choose !== 'function') return true;
    s.heldMore = [];
    const f = Bill.onFile();
    const now = ['cash', 'upi', 'card'].includes(s.payMethod) ? s.payMethod : '';
    if (f.credit || f.advance <= NOTHING || !now || trim(s.received)) return true;
    const total = Money.round2(Bill.totals().grandTotal);
    const rest = Money.round2(total - f.paid);
    if (rest <= NOTHING) return true;
    const party = partyNow();
    const S = other('Standing');
    let held = [];
    if (S && S.keyOf(party)) {
      await Promise.resolve().then(() => S.load(party, { fresh: true })).catch(() => {});
      held = S.positionOf(party, billsHeld || []).held || [];
    }
    const have = Money.round2(held.reduce((a, h) => a + num(h.amount), 0));
    const way = now === 'cash' ? 'cash' : payWordOf(now);
    const options = [['now', `${money(rest)} ${now === 'cash' ? 'in cash' : 'by ' + way} now`], ['khata', `${money(rest)} on the khata`]];
    if (have > NOTHING) {
      const from = Math.min(have, rest);
      options.push(['advance', from + NOTHING >= rest ? `${money(rest)} more from the advance`
        : `${money(from)} more from the advance, ${money(rest - from)} ${now === 'cash' ? 'in cash' : 'by ' + way} now`]);
    }
    const paidThen = f.prior > NOTHING ? ` and ${money(f.prior)} ${f.way === 'cash' || !f.way ? 'in cash' : 'by ' + payWordOf(f.way)}` : '';
    const body = `Bill ${trim(s.editingNo)} now comes to ${money(total)}. ${money(f.advance)} of it was paid from ${whose()} advance${paidThen}. `
      + `How is the other ${money(rest)} paid?${have > NOTHING ? ` They have ${money(have)} of advance with you.` : ''}`;
    const pick = await choose('How is the rest paid?', body, options);
    if (pick === 'khata') s.payMethod = 'credit';
    else if (pick === 'advance') s.heldMore = held.map((h) => ({ kind: h.kind, id: h.id, amount: h.amount, method: h.method }));
    else if (pick !== 'now') return false;
    Bill.changed();
    return true;
  }
  const payWordOf = (way) => ({ upi: 'UPI', card: 'card', split: 'cash and UPI' }[way] || way);

  // The question's options as buttons: Enter takes the one the caret is on,
  // the arrows move between them, Esc closes with none.
  function chooseBox(title, body, options) {
    return new Promise((resolve) => {
      let chosen = '';
      const buttons = options.map(([key, words], i) => `<button type="button" class="${i ? 'ghost' : 'primary'}" data-choice="${esc(key)}">${esc(words)}</button>`).join('');
      modal(`<h3>${esc(title)}</h3><div class="sub">${esc(body)}</div><div class="modal-actions mb-choices">${buttons}</div>`, (back, close) => {
        const list = [...back.querySelectorAll('[data-choice]')];
        list.forEach((b) => b.addEventListener('click', () => { chosen = b.dataset.choice; close(); }));
        back.addEventListener('keydown', (e) => {
          if (e.defaultPrevented || e.isComposing) return;
          const at = list.indexOf(document.activeElement);
          if (e.key === 'Enter' && at >= 0) { e.preventDefault(); list[at].click(); }
          else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') { e.preventDefault(); list[(at + 1) % list.length].focus(); }
          else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') { e.preventDefault(); list[(at + list.length - 1) % list.length].focus(); }
        });
        setTimeout(() => { if (back.isConnected) list[0].focus(); }, 0);
      }, () => resolve(chosen));
    });
  }

  function togglePayOld(say) {
    const tell = typeof say === 'function' ? say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    if (s.editing) { tell('The old due is settled on a new bill — this one is already filed', true); return; }
    if (!(num(s.prevDue) > NOTHING)) { tell('Nothing is owed from before', true); return; }
    s.payOld = !s.payOld;
    Bill.changed();
    const pn = Bill.payNow(Bill.totals().grandTotal);
    if (!s.payOld) tell('The change goes back in the hand');
    else tell(pn.oldPaid > NOTHING ? `${money(pn.oldPaid)} of what was handed over goes against the old due` : 'Cash handed over past the bill will go against the old due');
  }

  // After a save, in the background: money past the bill set against the old due.
  async function collectOld({ party, amount, bill, into }) {
    const note = `With bill ${trim(bill)}`.trim();
    try {
      const R = other('Reports');
      if (R && typeof R.forget === 'function') R.forget();
      const bills = R ? await R.load() : [];
      const D = other('Dues');
      const dueRow = D ? D.rowOf(bills, party) : null;
      let left = Money.round2(amount);
      if (dueRow) {
        const r = await D.collectFrom(dueRow, left, 'cash', note, into || '');
        if (r && r.error) throw new Error(r.error);
        left = Money.round2(r ? r.left : left);
      }
      if (left > NOTHING) {
        const body = {
          direction: 'received', partyName: party.name || party.phone, amount: left, date: Dates.today(),
          method: into && has('PayInto', 'methodOf') ? PayInto.methodOf(into, 'cash') : 'cash', note: `${note} — on account`,
        };
        if (into) body.account = into;
        await API.request('/payments', { method: 'POST', body });
      }
      toast(`${money(amount)} taken against the old due`);
      if (has('Standing', 'forget')) quietly(() => Standing.forget(party));
      readBills(true);
    } catch (e) {
      toast(`The ${money(amount)} against the old due was not recorded — collect it from Udhaar. ${(e && e.message) || ''}`.trim(), true);
    }
  }

  // ---- Charges on the bill (delivery, packing).
  function chargeRows(t) {
    const s = Bill.state;
    if (!(s.charges || []).length && !isOn('chargesOn', false)) return '';
    const taxed = num(t.chargeTax) > NOTHING;
    const title = taxed ? 'GST inside it, at the medicines’ rates' : 'No GST on this bill';
    const rows = (s.charges || []).map((c, i) => {
      const figured = t.charges && t.charges[i] ? t.charges[i].amount : '';
      const val = trim(c.amount) !== '' ? c.amount : (figured !== '' ? qtyText(figured) : '');
      return `<div class="mb-row mb-charge" title="${esc(title)}"><span>${esc(c.name)}</span><input data-charge="${i}" data-own-enter inputmode="decimal" placeholder="${esc(c.usual || '0')}" value="${esc(val)}">`
        + `<button type="button" class="bl-x" data-charge-drop="${i}" tabindex="-1" title="Take it off this bill">×</button></div>`;
    }).join('');
    return rows + `<div class="mb-row"><button type="button" class="bl-chip" data-charge-add tabindex="-1">+ Charge (Alt+C)</button>`
      + `${taxed ? `<span class="mb-note">GST in the charges ${esc(fig(t.chargeTax))}</span>` : ''}</div>`;
  }

  function chargeBox() {
    const usual = Bill.chargeList() || [];
    const names = [...new Set(usual.map((c) => c.name).concat(CHARGE_WORDS))];
    const chipsHtml = () => (Bill.chargeList() || []).map((c) => `<span class="bl-chip">${esc(c.name)} · ${esc(fig(c.amount))}<button type="button" class="bl-x" data-stop="${esc(c.name)}" title="Stop putting it on every new bill">×</button></span>`).join('');
    const html = '<h3>A charge on this bill</h3><div class="sub">Delivery, packing — what the customer pays for it. On a bill with GST the tax in it follows the medicines on the bill, at their rates.</div>'
      + `<div class="ch-usual">${chipsHtml()}</div>`
      + `<label>Charge<input data-ch-name maxlength="40" placeholder="Delivery" list="chargeWords"></label><datalist id="chargeWords">${names.map((n) => `<option value="${esc(n)}">`).join('')}</datalist>`
      + '<label>Amount ₹<input data-ch-amt data-own-enter inputmode="decimal" placeholder="0"></label>'
      + '<label class="pc-tick"><input type="checkbox" data-ch-keep> Put it on every new bill</label><div class="ch-err warn"></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put it on</button></div>';
    modal(html, (back, close) => {
      const name = back.querySelector('[data-ch-name]');
      const amt = back.querySelector('[data-ch-amt]');
      const err = back.querySelector('.ch-err');
      const wireChips = () => back.querySelectorAll('[data-stop]').forEach((b) => b.addEventListener('click', () => {
        Bill.keepUsual(b.dataset.stop, 0, false);
        b.parentElement.remove();
        toast(`${b.dataset.stop} no longer goes on every new bill`);
      }));
      wireChips();
      name.addEventListener('change', () => {
        const u = (Bill.chargeList() || []).find((c) => c.name.toLowerCase() === trim(name.value).toLowerCase());
        if (u && !trim(amt.value)) amt.value = u.amount;
      });
      const go = () => {
        const n = trim(name.value), a = num(amt.value);
        if (!n) { err.textContent = 'Which charge — delivery, packing?'; return; }
        if (!(a > 0)) { err.textContent = 'How much?'; return; }
        Bill.addCharge(n, trim(amt.value));
        if (back.querySelector('[data-ch-keep]').checked) {
          Bill.keepUsual(n, a, true);
          if (!isOn('chargesOn', false)) quietly(() => Settings.set('chargesOn', true));
        }
        close();
        toast(`${n} ${money(a)} on this bill`);
      };
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', go);
      amt.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); go(); } });
      setTimeout(() => name.focus(), 0);
    });
  }

  // ---- The UPI square (Alt+Q).
  function qrNow() {
    const id = trim(setting('upiId', ''));
    if (!id || !id.includes('@')) { toast('No UPI ID yet — put one in Settings → Invoice design → How you get paid', true); return null; }
    const g = Money.round2(Bill.totals().grandTotal);
    const amount = g > NOTHING ? g : 0;
    if (amount && Bill.state.payMethod !== 'upi') {
      Bill.state.payMethod = 'upi';
      Bill.changed();
      toast('Payment mode set to UPI');
    }
    const Q = typeof QR !== 'undefined' ? QR : null;
    const link = Q ? Q.upi({ id, name: shopName(), amount }) : '';
    if (!link) { toast('That UPI ID does not look right', true); return null; }
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    const watching = !!(P && amount && quietly(() => P.on()));
    const hint = !amount ? '' : watching ? 'Nurvo is watching your PhonePe — this turns green the moment the money lands.'
      : 'Watch for the chime on your own phone before the medicine goes over the counter.';
    const html = `<h3>Scan to pay${amount ? ' — ' + esc(money(amount)) : ''}</h3><div class="qr-box" data-upi="${esc(link)}">${Q.svg(link, { size: 300, level: 'L' })}</div>`
      + `<div class="qr-id">${esc(id)}</div><div class="qr-shop">${esc(shopName())}</div>${hint ? `<div class="sub qr-hint">${esc(hint)}</div>` : ''}`;
    const opened = Date.now();
    return modal(html, (back) => {
      if (!watching) return;
      const fits = (p) => p && Date.parse(p.paidAt) >= opened - 60000;
      const find = () => (quietly(() => P.candidates(amount, { minutes: 30 })) || []).find(fits);
      const hint = () => back.querySelector('.qr-hint');
      let stop = null;
      const unwatch = () => { if (typeof stop === 'function') stop(); stop = null; };
      const wait = () => {
        unwatch();
        stop = quietly(() => P.watch(() => { const c = find(); if (c) { unwatch(); land(c); } }));
      };
      // Lit, the payment is still watched: PhonePe's later word that it failed
      // puts the square back to waiting at once.
      const land = (p) => {
        watchedPay = p;
        lostPay = null;
        holdPay(P, p, (now) => {
          if (!back.isConnected) { toast(lostWords(P, now) + ' — it will not go on this bill', true); return; }
          back.querySelector('.modal').classList.remove('qr-paid');
          hint().classList.add('qr-lost');
          hint().innerHTML = `<b>${esc(lostWords(P, now))}</b><div>Waiting for the money again.</div>`;
          wait();
        });
        if (!back.isConnected) return;
        back.querySelector('.modal').classList.add('qr-paid');
        hint().classList.remove('qr-lost');
        const when = new Date(Date.parse(p.paidAt));
        hint().innerHTML = `<b>Paid · ${esc(money(P.rupees(p.amountPaise)))}</b> ✓ ${esc(String(when.getHours()).padStart(2, '0') + ':' + String(when.getMinutes()).padStart(2, '0'))} · ${esc(p.paymentApp || 'PhonePe')} · ${esc(p.externalId || '')}<div>It goes onto this bill when you save it.</div>`;
      };
      const now = find();
      if (now) land(now); else wait();
      const timer = setInterval(() => { if (!back.isConnected) { clearInterval(timer); unwatch(); } }, 400);
    });
  }
  const isDone = (t) => String((t && t.state) || '').toUpperCase() === 'COMPLETED';
  function lostWords(P, t) {
    const what = `PhonePe says the ${money(P.rupees(t.amountPaise))} payment ${t.externalId || ''}`;
    return String(t.state || '').toUpperCase() === 'REFUNDED' ? what + ' was refunded' : what + ' did not come through';
  }
  // The lit payment watched until the bill is saved or dropped.
  function holdPay(P, p, lost) {
    if (typeof payStop === 'function') payStop();
    payStop = quietly(() => P.watch((rows) => {
      const now = (Array.isArray(rows) ? rows : []).find((t) => t && t.externalId === p.externalId);
      if (!now || isDone(now) || !watchedPay || watchedPay.externalId !== p.externalId) return;
      if (typeof payStop === 'function') payStop();
      payStop = null;
      watchedPay = null;
      lostPay = now;
      lost(now);
    }));
  }
  // A UPI bill whose lit payment was turned back: asked before it is filed with no payment.
  function unpaidUpi() {
    if (!lostPay || watchedPay || Bill.state.payMethod !== 'upi') return null;
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    return { title: 'No UPI payment on this bill', body: `${esc(P ? lostWords(P, lostPay) : 'The PhonePe payment did not come through')}. Save this UPI bill without a payment?` };
  }
  // A correction bringing the bill below the PhonePe payment on it: said
  // before it is saved. The payment stays on the bill; only the chemist moves
  // it (Settings → PhonePe).
  async function phonePeAbove(grandTotal) {
    const s = Bill.state;
    const ref = txt(s && s.editing && s.filed && s.filed.transactionRef);
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    if (!ref || !P || typeof P.payment !== 'function') return null;
    const t = await P.payment(ref);
    if (!t) return null;
    const paid = P.rupees(t.amountPaise);
    if (!(paid - Money.round2(grandTotal) > NOTHING)) return null;
    return {
      title: 'Less than its PhonePe payment',
      body: `PhonePe payment ${esc(ref)} of ${esc(money(paid))} is on this bill, which now comes to ${esc(money(grandTotal))}. `
        + 'The payment stays on this bill — to put it on another, use Settings → PhonePe. Save anyway?',
    };
  }
  function dropWatch() {
    watchedPay = null;
    lostPay = null;
    if (typeof payStop === 'function') payStop();
    payStop = null;
  }
  async function settlePhonePe(inv) {
    const p = watchedPay;
    dropWatch();
    const P = typeof PhonePe !== 'undefined' ? PhonePe : null;
    if (!P || !quietly(() => P.on()) || !inv || !inv._id) return;
    const g = Money.round2(inv.grandTotal);
    const attach = async (pay) => {
      try {
        const ans = await P.attach(pay._id, inv._id);
        if (ans && ans.transactionRef) inv.transactionRef = ans.transactionRef;
        toast(`PhonePe ${money(P.rupees(pay.amountPaise))} put on the bill`);
      } catch (e) { toast((e && e.message) || 'Could not put the payment on the bill', true); }
    };
    if (p) {
      if (!p.invoice && Money.round2(P.rupees(p.amountPaise)) === g) await attach(p);
      else toast(`That PhonePe payment is not ${money(g)} — put it on a bill yourself from Settings → PhonePe`, true);
      return;
    }
    if (inv.paymentMethod !== 'upi') return;
    const found = quietly(() => P.candidates(g, { minutes: 10 })) || [];
    if (found.length !== 1) return;
    const c = found[0];
    const when = new Date(Date.parse(c.paidAt));
    const yes = await confirmBox('Put this PhonePe payment on the bill?',
      `${esc(money(g))} · ${esc(when.toLocaleTimeString())} · ${esc(c.paymentApp || c.payerVpa || 'PhonePe')}`);
    if (yes) await attach(c);
  }

  Object.assign(_in, {
    NOTHING, chargeBox, chargeRows, dropWatch, payBlock, toggleHeld, wirePay,
  });
  Object.assign(Billing, {
    chargeBox, standing, toggleHeld, togglePayOld, dueWhat, watchStanding, qrNow, settlePhonePe,
    collectOld, addDue, readBills, dropWatch, unpaidUpi, phonePeAbove, restOfCorrection, chooseBox, CHARGE_WORDS,
  });
})();
