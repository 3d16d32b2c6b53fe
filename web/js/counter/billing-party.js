// Who the bill is for: the customer or firm, loyalty points, the doctor's
// commission and the one-card entry of a new patient or firm.
(() => {
  const _in = Billing._in;
  const {
    $, draw, esc, fig, has, held, isOn, keepFirmCard, lines, modal, money, num, other, qtyText,
    quietDraw, quietly, row, setting, toItem, toast, trim, visible,
  } = _in;

  // ================================================================ who the bill is for

  const PARTY_KEEP_MS = 120;
  let lastPut = {};                 // box → the party last put on from it
  const tenOf = (v) => { const d = trim(v).replace(/\D/g, ''); return d.length >= 10 ? d.slice(-10) : ''; };

  // The list under a box: party rows or prescriber rows, walked by ↑↓, taken by Enter or a click.
  function dropList(box, rowsOf, rowHtml, take) {
    let rows = [];
    let at = -1;
    let el = null;
    const close = () => { if (el) el.remove(); el = null; rows = []; at = -1; };
    const paint = () => {
      if (!rows.length) { close(); return; }
      if (!el) {
        el = document.createElement('div');
        el.className = 'pl-list';
        box.parentElement.appendChild(el);
        el.addEventListener('mousedown', (e) => {
          const r = e.target.closest('[data-pl]');
          if (!r) return;
          e.preventDefault();
          const row = rows[Number(r.dataset.pl)];
          close();
          take(row);
        });
      }
      el.innerHTML = rows.map((r, i) => `<div class="pl-row${i === at ? ' on' : ''}" data-pl="${i}">${rowHtml(r)}</div>`).join('');
    };
    const open = (list) => { rows = list.slice(0, 7); at = -1; paint(); };
    box.addEventListener('input', () => open(rowsOf(box.value, false)));
    box.addEventListener('blur', () => setTimeout(close, PARTY_KEEP_MS));
    box.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        if (!el && e.key === 'ArrowDown') { e.preventDefault(); e.stopPropagation(); open(rowsOf('', true)); return; }
        if (!el) return;
        e.preventDefault();
        e.stopPropagation();
        at = Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
        paint();
      } else if (e.key === 'Enter' && el && at >= 0) {
        e.preventDefault();
        e.stopImmediatePropagation();
        const row = rows[at];
        close();
        take(row);
      } else if (e.key === 'Escape' && el) {
        e.preventDefault();
        e.stopPropagation();
        close();
      } else if (e.key === 'Tab') close();
    }, true);
    return { open, close, get rows() { return rows; } };
  }

  // Letters typed before the directory was read again (fresh bills landing
  // behind the kept copy) are matched against it when it lands.
  const partyBoxes = {};
  if (typeof window !== 'undefined') {
    window.addEventListener('ph-parties', () => {
      for (const { box, list, matchOf } of Object.values(partyBoxes)) {
        if (!box.isConnected || document.activeElement !== box || !trim(box.value)) continue;
        // Matched only: reading again from here would answer with another landing.
        const next = matchOf(box.value).slice(0, 7);
        const names = (rows) => rows.map((r) => r.key || r.name).join('|');
        if (names(next) !== names(list.rows)) list.open(next);
      }
    });
  }

  function wirePartyLists() {
    const P = other('Parties');
    const D = other('Doctors');
    if (P && typeof P.load === 'function') quietly(() => P.load());
    if (D && typeof D.load === 'function') quietly(() => D.load());
    for (const key of ['name', 'phone']) {
      const box = $('#pb-' + key);
      if (!box || !P) continue;
      const matchOf = (text) => P.match(text, Bill.isWholesale() ? { wholesale: true } : {}) || [];
      const rowsOf = (text, recent) => {
        if (recent) return (P.all() || []).slice(0, 7);
        const found = matchOf(text);
        if (!(P.all() || []).length) {
          Promise.resolve().then(() => P.load(true)).then(() => {
            if (box.isConnected && document.activeElement === box && box.value === text) list.open(matchOf(text));
          }, () => {});
        }
        return found;
      };
      const list = dropList(box, rowsOf,
        (r) => `<b>${esc(r.name || r.phone)}</b><span>${esc(P.describe(r))}</span><span>${r.bills} ${r.bills === 1 ? 'bill' : 'bills'}</span>`,
        (r) => putParty(r, true, key));
      partyBoxes[key] = { box, list, matchOf };
      box.addEventListener('change', () => {
        const s = Bill.state;
        const r = quietly(() => P.exact(s.customerName, s.customerPhone));
        if (r && lastPut[key] !== r && (r.rateRule || r.firm || r.gstin || r.dl)) putParty(r, false, key);
      });
    }
    if (D) for (const key of ['doctor', 'doctor2']) {
      const box = $('#pb-' + key);
      if (!box) continue;
      dropList(box, (text, recent) => (recent ? (D.all() || []).slice(0, 7) : D.match(text) || []),
        (r) => `<b>${esc(r.name)}</b><span>${esc(r.address || 'no address on file')}</span><span>${r.bills} ${r.bills === 1 ? 'bill' : 'bills'}</span>`,
        (r) => takeDoctor(r, key));
    }
    const phone = $('#pb-phone');
    if (phone) phone.addEventListener('change', () => readLoyalty(phone.value));
  }

  function setBox(key, value) {
    const el = $('#pb-' + key);
    if (el) el.value = value;
  }

  function takeDoctor(r, key) {
    const s = Bill.state;
    s[key] = r.name;
    setBox(key, r.name);
    if (trim(r.address) && !trim(s.doctorAddress)) { s.doctorAddress = r.address; setBox('docaddr', r.address); }
    setTimeout(() => {
      const next = [$('#pb-docaddr'), $('#pb-doctor2')].find((x) => x && visible(x) && x.id !== 'pb-' + key);
      if (next) { next.focus(); if (next.id === 'pb-doctor2') quietly(() => next.select()); } else toItem();
    }, 0);
  }

  // Picked: every box it knows is filled. Typed: only the empty ones.
  function putParty(r, picked, from) {
    const s = Bill.state;
    const who = trim(r.name) || trim(r.phone);
    lastPut[from] = r;
    held(() => {
      if (r.firm && setting('bizType', 'retail') === 'both' && !Bill.isWholesale()) {
        const n = Bill.setMode('wholesale');
        toast(`${who} is a firm — billed wholesale${n ? `, ${lines(n)} at the trade rate` : ''}`);
      }
      const fill = [['name', 'customerName', r.name], ['phone', 'customerPhone', r.phone], ['addr', 'patientAddress', r.address],
        ['doctor', 'doctor', r.doctor], ['doctor2', 'doctor2', r.doctor2], ['docaddr', 'doctorAddress', r.doctorAddress],
        ['age', 'patientAge', r.age], ['reg', 'patientRegNo', r.regNo], ['gstin', 'buyerGstin', r.gstin], ['dl', 'buyerDl', r.dl]];
      for (const [box, field, value] of fill) {
        if (!trim(value) || (!picked && trim(s[field]))) continue;
        s[field] = trim(value);
        setBox(box, s[field]);
      }
      if (trim(r.phone)) readLoyalty(s.customerPhone);
      s.buyerState = trim(r.gstin) ? '' : trim(r.stateCode);
      s.creditDays = trim(r.creditDays);
      const n = Bill.setRateRule(r.rateRule || null);
      if (n) {
        Bill.changed();
        toast(`${lines(n)} re-priced — ${r.rateRule ? Bill.rateRuleWords(r.rateRule) : "the counter's own rate"} for ${who}`);
      }
      if (has('PartyHistory', 'load')) quietly(() => PartyHistory.load());
      if (trim(r.sex) && (picked || !trim(s.patientSex))) { s.patientSex = r.sex; const sx = $('#pb-sex'); if (sx) sx.value = r.sex; }
      if (trim(r.gstin) || trim(s.buyerState)) Bill.changed();
    });
    if (!picked) {
      if (r.rateRule) toast(`${who} — ${Bill.rateRuleWords(r.rateRule)} for this party`);
      return;
    }
    toast(`${who} — ${r.bills} ${r.bills === 1 ? 'bill' : 'bills'} before · Alt+U for what they usually take`);
    draw();
    setTimeout(() => toItem(), 0);
  }

  // ---- Loyalty points, for one phone at a time.
  async function readLoyalty(phone) {
    const ten = tenOf(phone);
    if (!ten) { _in.loyalty = { phone: '', balance: 0 }; return; }
    let balance = 0;
    try {
      const ans = await API.request('/customers/loyalty/' + ten);
      balance = Math.max(0, Math.floor(num(ans && ans.loyaltyPoints)));
    } catch { balance = 0; }
    _in.loyalty = { phone: ten, balance };
    quietDraw();
  }
  function dropLoyalty() { _in.loyalty = { phone: '', balance: 0 }; }

  function pointsRows(t) {
    if (!isOn('loyaltyOn', true)) return '';
    const s = Bill.state;
    const value = num(setting('loyaltyValue', 1)) || 1;
    let out = '';
    if (_in.loyalty.balance > 0 && _in.loyalty.phone && _in.loyalty.phone === tenOf(s.customerPhone)) {
      out += `<div class="mb-row mb-points"><span>Points (${_in.loyalty.balance}${value !== 1 ? ` · ₹${esc(qtyText(value))} each` : ''})</span>`
        + `<input id="pointsBox" data-own-enter inputmode="numeric" placeholder="0" value="${num(s.pointsUsed) ? esc(s.pointsUsed) : ''}" title="One point is ₹${esc(qtyText(value))} off. Up to ${_in.loyalty.balance}"></div>`;
    }
    if (tenOf(s.customerPhone)) {
      const n = Math.floor(num(t.grandTotal) / (num(setting('loyaltyPer', 100)) || 100));
      if (n > 0) out += row('This bill earns', `${n} ${n === 1 ? 'pt' : 'pts'}`, 'mb-earns');
    }
    return out;
  }
  function usePoints(typed) {
    const s = Bill.state;
    const value = num(setting('loyaltyValue', 1)) || 1;
    const before = num(Bill.totals().grandTotal) + num(s.pointsUsed) * value;
    const cap = Math.min(_in.loyalty.balance, Math.floor(before / value));
    const asked = Math.max(0, Math.floor(num(typed)));
    let used = Math.min(asked, cap);
    const min = num(setting('loyaltyMin', 0));
    if (used > 0 && used < min) { toast(`At least ${min} points at a time - Settings → Billing`); used = 0; } else if (used !== asked && used > 0) toast(`${_in.loyalty.balance} points on this phone; ${used} can go on this bill`);
    s.pointsUsed = used;
    Bill.changed();
  }

  // ---- The doctor's commission.
  function commissionRow() {
    const s = Bill.state;
    if (!other('DocComm') || !trim(s.doctor)) return '';
    const c = quietly(() => Bill.doctorCommission());
    if (c) {
      const title = `${DocComm.words(c)}. Not a discount — the bill, its GST and its profit are unchanged. Click, or Alt+K, to change the %.`;
      return `<div class="mb-row mb-dccomm" data-dccomm title="${esc(title)}"><span>Dr's commission · ${esc(qtyText(c.pct))}%</span><b>${esc(fig(c.amount))}</b></div>`;
    }
    return '<div class="mb-row mb-dccomm" data-dccomm title="No commission for this doctor yet — click, or Alt+K, to set their %"><span>Dr\'s commission</span><b>Set % · Alt+K</b></div>';
  }

  function commissionBox(opts = {}) {
    const say = typeof opts.say === 'function' ? opts.say : (t, bad) => toast(t, bad);
    const s = Bill.state;
    const doctor = trim(s.doctor);
    if (!doctor) { say('Name the doctor first — then Alt+K sets their commission', true); return; }
    const D = other('DocComm');
    if (!D) return;
    const card = D.find(doctor) || null;
    const name = trim(card && card.name) || doctor;
    const pct = card && card.commission ? card.commission.pct : '';
    const basis = (card && card.commission && card.commission.basis) || 'taxable';
    const html = `<h3>${esc(name)} — commission</h3><div class="sub">What this doctor earns on the bills that name them — this bill and every one after. Bills already made keep their own figure. It is not a discount: the bill, its GST and its profit stay as they are. Paid from Reports → By doctor.</div>`
      + `<label>Commission %<input data-dc-pct data-own-enter inputmode="decimal" placeholder="10" value="${esc(pct == null ? '' : pct)}"></label>`
      + `<label>Taken on<select data-dc-basis>${D.BASES.map((b) => `<option value="${b}"${b === basis ? ' selected' : ''}>${esc(D.BASIS_WORDS[b])}</option>`).join('')}</select></label>`
      + '<div class="dc-err warn"></div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Save</button></div>';
    modal(html, (back, close) => {
      const box = back.querySelector('[data-dc-pct]');
      const err = back.querySelector('.dc-err');
      const btn = back.querySelector('[data-yes]');
      back.querySelector('[data-no]').addEventListener('click', () => close());
      const go = async () => {
        const typed = trim(box.value);
        const p = Number(typed);
        if (typed === '' || !Number.isFinite(p) || p < 0 || p > 100) { err.textContent = 'A % from 0 to 100.'; return; }
        btn.disabled = true;
        try {
          await D.save({
            id: card && (card._id || card.id), name, pct: p, basis: back.querySelector('[data-dc-basis]').value,
            phone: card && card.phone, regNo: card && card.regNo, clinic: card && card.clinic,
            address: trim(card && card.address) || trim(s.doctorAddress), active: true,
          });
          close();
          quietDraw();
          if (typeof opts.onDone === 'function') opts.onDone();
          const c = quietly(() => Bill.doctorCommission());
          say(p > 0 ? `${name} — ${qtyText(p)}% commission${c && c.amount > 0.004 ? `: ${money(c.amount)} on this bill` : ''}` : `${name} — no commission`);
        } catch (e) {
          btn.disabled = false;
          err.textContent = e && e.offline ? 'No connection — the commission is kept on the server. Try again when the line is back.' : (e && e.message) || 'Could not save — try again.';
        }
      };
      btn.addEventListener('click', go);
      box.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); go(); } });
      setTimeout(() => { box.focus(); quietly(() => box.select()); }, 0);
    });
  }

  // ---- The one-card entry of a new patient or a new firm (Ctrl+P).
  function partyCard(field) {
    const s = Bill.state;
    if (Bill.isWholesale()) { firmCard(); return; }
    const sexes = [['', '-'], ['Male', 'Male'], ['Female', 'Female'], ['Other', 'Other']];
    const boxes = [['customerName', 'Name'], ['customerPhone', 'Phone'], ['patientAge', 'Age'], ['patientSex', 'Sex'], ['patientAddress', 'Address'], ['doctor', 'Doctor']];
    const html = '<h3>New patient / party</h3><div class="sub">Enter walks the boxes; the last Enter puts them on the bill.</div><div class="pc-grid">'
      + boxes.map(([f, cap]) => (f === 'patientSex'
        ? `<label>${cap}<select data-card="${f}">${sexes.map(([v, w]) => `<option value="${v}"${s.patientSex === v ? ' selected' : ''}>${w}</option>`).join('')}</select></label>`
        : `<label>${cap}<input data-card="${f}" value="${esc(s[f])}"></label>`)).join('')
      + '</div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put on the bill</button></div>';
    modal(html, (back, close) => {
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', () => {
        back.querySelectorAll('[data-card]').forEach((el) => { Bill.state[el.dataset.card] = trim(el.value); });
        close();
        draw();
        setTimeout(() => { const m = $('#modeBtn'); if (m && visible(m)) m.focus(); else toItem(); }, 0);
      });
      const at = field && back.querySelector(`[data-card="${field}"]`);
      setTimeout(() => (at || back.querySelector('[data-card]')).focus(), 0);
    });
  }

  function firmCard() {
    const s = Bill.state;
    const S = other('Suppliers');
    const states = S && Array.isArray(S.STATES) ? S.STATES : [];
    const chosen = trim(s.buyerState) || trim(s.buyerGstin).slice(0, 2);
    const opts = '<option value="">— from the GSTIN —</option>' + states.map((p) => {
      const [code, name] = Array.isArray(p) ? p : [p.code, p.name];
      return `<option value="${esc(code)}"${code === chosen ? ' selected' : ''}>${esc(code)} ${esc(name)}</option>`;
    }).join('');
    const html = '<h3>New firm</h3><div class="sub">Enter walks the boxes; the last Enter puts the firm on the bill and keeps its card.</div><div class="pc-grid">'
      + `<label>Firm name<input data-f="name" value="${esc(s.customerName)}"></label><label>Contact person<input data-f="contact"></label>`
      + `<label>Phone<input data-f="phone" value="${esc(s.customerPhone)}"></label><label>GSTIN<input data-f="gstin" class="caps" value="${esc(s.buyerGstin)}"></label>`
      + `<label>Drug licence no.<input data-f="dl" value="${esc(s.buyerDl)}"></label><label>Address<input data-f="address" value="${esc(s.patientAddress)}"></label>`
      + `<label>State<select data-f="state">${opts}</select></label><label>Credit days<input data-f="days" inputmode="numeric" placeholder="${esc(setting('creditDays', 30))}" value="${esc(s.creditDays)}"></label>`
      + '<label class="pc-tick"><input type="checkbox" data-f="keep" checked> Keep this firm in Parties</label></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>Put on the bill</button></div>';
    modal(html, (back, close) => {
      const v = (k) => trim(back.querySelector(`[data-f="${k}"]`).value);
      back.querySelector('[data-no]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', () => {
        if (!v('name')) { toast('The firm needs a name', true); return; }
        const gstin = v('gstin').toUpperCase();
        Object.assign(Bill.state, { customerName: v('name'), customerPhone: v('phone'), buyerGstin: gstin, buyerDl: v('dl'), patientAddress: v('address'), creditDays: v('days'), buyerState: gstin ? '' : v('state') });
        const keep = back.querySelector('[data-f="keep"]').checked;
        const stateName = S && typeof S.stateName === 'function' ? S.stateName(v('state') || gstin.slice(0, 2)) : '';
        close();
        Bill.changed();
        draw();
        if (keep) quietly(() => keepFirmCard(Object.assign({}, Bill.state), { contact: v('contact'), state: stateName }));
        setTimeout(() => { const m = $('#modeBtn'); if (m && visible(m)) m.focus(); else toItem(); }, 0);
      });
      setTimeout(() => back.querySelector('[data-f="name"]').focus(), 0);
    });
  }

  Object.assign(_in, {
    commissionBox, commissionRow, dropLoyalty, partyCard, pointsRows, readLoyalty, tenOf,
    usePoints, wirePartyLists,
  });
  Object.assign(Billing, {
    partyCard, commissionBox, dropLoyalty,
  });
})();
