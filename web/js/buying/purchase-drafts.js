// The kept voucher, parked drafts, clearing, the serial preview, and the
// screen's wiring and keys.
(() => {
  const _in = Purchase._in;
  const {
    GIVE_UP_MS, addNew, askDefault, boxOf, cell, clear, dialogOpen, dropOffers, esc, focusEl,
    focusId, giveUp, gridKey, idOf, isObj, itemKey, loadAdvance, money, nameKey, num, offers,
    onScreen, openUnits, paint, plural, productIn, r2, readBill, refill, save, take, takeOffer,
    text, toItem, toast, totals, typed,
  } = _in;

  // ======================================================================
  // The kept voucher, parked drafts, clearing and the serial preview
  // ======================================================================

  const DRAFT_FIELDS = Object.freeze(['supplier', 'billNo', 'billDate', 'billDiscount', 'billDiscPct', 'billDiscFlat', 'roundOff', 'rateIncl',
    'paidMode', 'paidAmount', 'payMethod', 'payRef', 'splitCash', 'splitRest', 'splitRef', 'paidFrom', 'paidFrom2']);
  const KEPT_KEY = 'ph_purchase_draft';
  const HERE_KEY = 'ph_purchase_parked_here';
  const PARKED_KEY = 'ph_purchase_parked';
  const PARK_MAX = 30;
  const store = () => { try { return globalThis.localStorage || null; } catch { return null; } };
  const readJson = (k) => { try { return JSON.parse(store().getItem(k) || 'null'); } catch { return null; } };
  const fieldsOf = () => Object.fromEntries(DRAFT_FIELDS.map((k) => [k, _in.S[k]]));
  const hasWork = () => _in.S.lines.length > 0 || !!text(_in.S.supplier) || !!text(_in.S.billNo);
  const shopKey = () => (typeof Companies !== 'undefined' && Companies && typeof Companies.dataKey === 'function' ? Companies.dataKey(PARKED_KEY) : PARKED_KEY);

  function keepDraft() {
    if (_in.S.editing) return;
    const st = store();
    if (!st) return;
    try {
      if (!hasWork()) { st.removeItem(KEPT_KEY); return; }
      const d = Object.assign({ at: Date.now(), lines: _in.S.lines }, fieldsOf());
      if (_in.S.shelfWas && _in.S.shelfWas.length) d.shelfWas = _in.S.shelfWas;
      st.setItem(KEPT_KEY, JSON.stringify(d));
    } catch { /* a full store loses only the kept copy */ }
  }

  function kept() {
    const d = readJson(KEPT_KEY);
    if (!isObj(d) || !Array.isArray(d.lines) || !d.lines.length) return null;
    return { lines: d.lines.length, supplier: text(d.supplier), at: num(d.at) };
  }

  const live = (p) => (p && idOf(p) ? _in.meds.find((m) => idOf(m) === idOf(p)) || p : p);
  function restore() {
    if (_in.S.editing || _in.S.lines.length) return false;
    const d = readJson(KEPT_KEY);
    if (!isObj(d)) return false;
    for (const k of DRAFT_FIELDS) if (k in d) _in.S[k] = d[k];
    _in.S.lines = (Array.isArray(d.lines) ? d.lines : []).filter((l) => isObj(l) && isObj(l.p)).map((l) => Object.assign(l, { p: live(l.p) }));
    _in.S.shelfWas = Array.isArray(d.shelfWas) && d.shelfWas.length ? d.shelfWas.filter((l) => isObj(l) && isObj(l.p)).map((l) => Object.assign(l, { p: live(l.p) })) : null;
    return _in.S.lines.length > 0;
  }

  function draftWords(d) {
    const n = Array.isArray(d.lines) ? d.lines.length : 0;
    return plural(n, 'line', 'lines') + (text(d.supplier) ? ` from ${text(d.supplier)}` : '') + (text(d.billNo) ? ` · bill ${text(d.billNo)}` : '');
  }

  function makeDraft() {
    let by = '';
    try { if (typeof Perms !== 'undefined' && Perms.isStaff()) by = text(Perms.who().name) || 'Staff'; } catch { by = ''; }
    let id = 'pd' + Date.now().toString(36);
    for (let i = 0; i < 5; i++) id += Math.floor(Math.random() * 36).toString(36);
    return Object.assign({
      id, at: Date.now(), by, total: r2(totals().payable),
      lines: _in.S.lines.map((l) => Object.assign({}, l, { p: { _id: idOf(l.p), name: text(l.p && l.p.name) || 'Item', unit: text(l.p && l.p.unit), gstRate: l.p && l.p.gstRate } })),
    }, fieldsOf());
  }

  const isDraft = (d) => isObj(d) && !!d.id && Array.isArray(d.lines);
  const hereList = () => (Array.isArray(readJson(HERE_KEY)) ? readJson(HERE_KEY).filter(isDraft) : []);
  function setHere(list) {
    try { if (list.length) store().setItem(HERE_KEY, JSON.stringify(list)); else store().removeItem(HERE_KEY); } catch { /* kept in the page */ }
  }
  const parkedHere = () => hereList().length;

  // The shop's list, read with its version and changed by compare-and-set:
  // a change that lost the race reads again and is done again.
  async function readShop() {
    const a = await API.request('/appdata/' + shopKey());
    return { list: (Array.isArray(a && a.data) ? a.data : []).filter(isDraft), version: a && Number.isInteger(a.version) ? a.version : undefined };
  }
  async function changeShop(change) {
    for (let attempt = 0; ; attempt++) {
      const now = await readShop();
      const next = change(now.list.slice());
      if (!next) return { list: now.list, changed: false };
      const body = { data: next };
      if (now.version !== undefined) body.version = now.version;
      try {
        await API.request('/appdata/' + shopKey(), { method: 'PUT', body, noHold: true, noLock: true });
        return { list: next, changed: true };
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 6) throw e;
      }
    }
  }
  let parking = false;
  function paintCount() {
    if (!_in.pane) return;
    const b = _in.pane.querySelector('#pvDraftsN');
    if (b) { b.textContent = _in.parkedCount ? String(_in.parkedCount) : ''; b.hidden = !_in.parkedCount; }
    const u = _in.pane.querySelector('#pvDraftsLine');
    if (u) { u.textContent = _in.parkedCount ? `${plural(_in.parkedCount, 'draft', 'drafts')} parked — F7 to open` : ''; u.hidden = !_in.parkedCount; }
  }

  // Onto the shop's list, else (line down) this computer's; answers whether it stayed here.
  async function putParked(d) {
    try {
      const r = await changeShop((list) => {
        if (list.length >= PARK_MAX) throw new Error('30 drafts are parked already — open or delete one first.');
        return list.filter((x) => x.id !== d.id).concat([d]);
      });
      _in.parkedCount = r.list.length;
      return false;
    } catch (e) {
      if (!(e && e.offline)) throw e;
      setHere(hereList().filter((x) => x.id !== d.id).concat([d]));
      return true;
    }
  }

  async function park(opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    if (_in.saving || parking) return null;
    if (_in.S.editing) { tell('A correction is not parked — save it, or Clear to leave the purchase as it was filed.', true); return null; }
    if (!hasWork()) { if (!opts.quiet) tell('Nothing on the voucher to park.'); return null; }
    if (_in.S.shelfWas && _in.S.shelfWas.length) {
      tell('Part of this bill\'s stock is already on the shelf from the save that stopped — save it here rather than parking it, or that stock would go in twice.', true);
      return null;
    }
    parking = true;
    const d = makeDraft();
    let here = false;
    try {
      here = await putParked(d);
    } catch (e) {
      parking = false;
      tell((e && e.message) || 'Could not park it', true);
      paintCount();
      return null;
    }
    parking = false;
    reset();
    if (_in.pane) { paint(); focusId('pvSupplier'); }
    const words = draftWords(d);
    if (!opts.quiet) {
      tell(here ? `No internet — parked on this computer: ${words}. It joins the shop's drafts when the line is back.`
        : `Parked as a draft: ${words}. Drafts (${opts.listKey || 'F7'}) brings it back.`);
    }
    paintCount();
    return Object.assign(d, here ? { here: true } : {});
  }

  async function parked() {
    const mine = hereList();
    let shop;
    try { shop = await readShop(); } catch {
      return { list: mine.map((d) => Object.assign({}, d, { here: true })).sort((a, b) => num(b.at) - num(a.at)), offline: true };
    }
    let list = shop.list;
    let left = [];
    if (mine.length) {
      try {
        const r = await changeShop((now) => now.concat(mine.filter((d) => !now.some((x) => x.id === d.id))));
        list = r.list;
        setHere([]);
      } catch {
        left = mine;
      }
    }
    _in.parkedCount = list.length + left.length;
    paintCount();
    const all = list.concat(left.map((d) => Object.assign({}, d, { here: true })));
    return { list: all.sort((a, b) => num(b.at) - num(a.at)), offline: false };
  }

  async function takeParked(id) {
    const mine = hereList();
    const h = mine.find((d) => d.id === id);
    if (h) { setHere(mine.filter((d) => d.id !== id)); return h; }
    let got = null;
    const r = await changeShop((list) => {
      got = list.find((d) => d.id === id) || null;
      return got ? list.filter((d) => d.id !== id) : null;
    });
    if (got) _in.parkedCount = r.list.length;
    return got;
  }

  async function drop(id) {
    const mine = hereList();
    if (mine.some((d) => d.id === id)) { setHere(mine.filter((d) => d.id !== id)); return true; }
    let found = false;
    const r = await changeShop((list) => {
      found = list.some((d) => d.id === id);
      return found ? list.filter((d) => d.id !== id) : null;
    });
    if (found) _in.parkedCount = r.list.length;
    return found;
  }

  async function dropParked(id, opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    let ok = false;
    try {
      ok = await drop(id);
      if (ok) tell('Draft deleted');
      else tell('That draft was already gone — opened or deleted at another counter.', true);
    } catch (e) {
      tell(e && e.offline ? 'No internet — the draft cannot be deleted from the shop\'s list right now.' : (e && e.message) || 'Could not delete it', true);
    }
    paintCount();
    return ok;
  }

  async function bindLines(lines, list) {
    const pool = Array.isArray(list) ? list : _in.meds;
    const missing = [...new Set(lines.map((l) => idOf(l.p)).filter((id) => id && !pool.some((m) => idOf(m) === id)))];
    const read = new Map();
    await Promise.all(missing.map(async (id) => {
      try {
        const p = productIn(await API.request('/products/' + encodeURIComponent(id)));
        if (p) { read.set(id, p); _in.meds.push(p); }
      } catch (e) {
        if (e && e.status === 404) return;
        throw e;
      }
    }));
    const out = [];
    const gone = [];
    for (const l of lines) {
      const id = idOf(l.p);
      const p = id ? pool.find((m) => idOf(m) === id) || read.get(id) : null;
      if (p) out.push(Object.assign({}, l, { p })); else gone.push(text(l.p && l.p.name) || 'Item');
    }
    return { lines: out, gone };
  }

  const OFFLINE_OPEN = 'No internet — the draft stays parked. Open it when the line is back.';
  async function openParked(id, opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    if (_in.saving || parking) return { ok: false };
    const got = await parked();
    const d = got.list.find((x) => x.id === id);
    if (!d) { tell(got.offline ? OFFLINE_OPEN : 'That draft is not there any more — it was opened or deleted at another counter.', true); return { ok: false }; }
    let bound;
    try { bound = await bindLines(d.lines, opts.meds); } catch (e) {
      tell(e && e.offline ? OFFLINE_OPEN : (e && e.message) || 'Could not open the draft', true);
      return { ok: false };
    }
    let parkedNow = null;
    if (_in.S.editing) {
      if (!(await ask('Leave this correction?', `Purchase ${esc(_in.S.editingNo)} stays exactly as it was filed.`))) return { ok: false };
      reset();
    } else if (hasWork()) {
      parkedNow = await park({ tell: () => {}, quiet: true });
      if (!parkedNow) { tell('The voucher on screen could not be parked, so the draft was not opened.', true); return { ok: false }; }
    }
    let taken;
    try { taken = await takeParked(id); } catch (e) {
      tell(e && e.offline ? OFFLINE_OPEN : (e && e.message) || 'Could not open the draft', true);
      return { ok: false, parked: parkedNow };
    }
    if (!taken) { tell('That draft was just opened or deleted at another counter.', true); paintCount(); return { ok: false, parked: parkedNow }; }
    reset();
    for (const k of DRAFT_FIELDS) if (k in taken) _in.S[k] = taken[k];
    _in.S.lines = bound.lines;
    if (_in.pane) paint();
    paintCount();
    if (text(_in.S.supplier)) loadAdvance(_in.S.supplier);
    let words = `Draft opened — ${draftWords(taken)}`;
    if (parkedNow) words += `. The one you were typing is parked: ${draftWords(parkedNow)}`;
    if (bound.gone.length) words += `. Left off — no longer on your shelf: ${bound.gone.join(', ')}`;
    tell(words, bound.gone.length > 0);
    if (_in.pane) toItem();
    return { ok: true, gone: bound.gone, parked: parkedNow };
  }

  async function clearAll(opts = {}) {
    const tell = typeof opts.tell === 'function' ? opts.tell : toast;
    const ask = typeof opts.ask === 'function' ? opts.ask : askDefault;
    if (_in.saving || parking) return false;
    if (_in.S.editing) {
      if (!(await ask('Leave this correction?', `Purchase ${esc(_in.S.editingNo)} stays exactly as it was filed — nothing on the shelf or in the books moves.`))) return false;
    } else {
      if (!hasWork()) return false;
      const n = _in.S.lines.length;
      const onIt = _in.S.shelfWas ? new Set(_in.S.shelfWas.map((l) => idOf(l.p))).size : 0;
      let body = (n ? plural(n, 'line', 'lines') : 'The supplier and bill number') + (text(_in.S.supplier) ? ` from ${esc(_in.S.supplier)}` : '')
        + (n ? `, ${esc(money(totals().payable))}` : '') + ' — none of it is saved, and it does not come back. ';
      body += onIt ? `The stock of ${plural(onIt, 'medicine', 'medicines')} that the save which stopped part-way already put on the shelf stays there — correct it in Stock if it should not.`
        : `To keep it for later, park it as a draft instead (<b>${esc(opts.parkKey || 'F8')}</b>).`;
      if (!(await ask('Clear the whole voucher?', body))) return false;
    }
    reset();
    if (_in.pane) { paint(); focusId('pvSupplier'); }
    tell('Voucher cleared');
    return true;
  }

  function reset() {
    clear();
    _in.advance = null;
    _in.useAdvance = true;
    _in.advanceAsked++;
    return peekNo();
  }

  async function peekNo() {
    try {
      const a = await API.request('/purchases/peek-number');
      const no = text(a && a.purchaseNo);
      if (no && no !== _in.S.nextNo) { _in.S.nextNo = no; paintSerial(); }
    } catch { /* the server numbers it when it is saved */ }
    return _in.S.nextNo;
  }
  function serialHtml() {
    if (_in.S.editing) return _in.S.purchaseNo ? `Our no. <b>${esc(_in.S.purchaseNo)}</b>` : '';
    return _in.S.nextNo ? `Our no. <b>${esc(_in.S.nextNo)}</b> <i>next</i>` : '';
  }
  function paintSerial() {
    const el = _in.pane && _in.pane.querySelector('#pvSerial');
    if (el) el.innerHTML = serialHtml();
  }

  const whenText = (at) => {
    const d = new Date(num(at));
    const hm = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    if (Dates.localDay(d) === Dates.today()) return `today ${hm}`;
    return `${d.getDate()} ${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getMonth()]} ${hm}`;
  };

  function showParked() {
    if (_in.saving || parking || typeof Billing === 'undefined') return;
    const h = '<h3>Drafts</h3><p class="sub">Purchases put aside, not saved — nothing on the shelf or in the books has moved. Opening one takes it off this list on every counter.</p>'
      + '<p class="pv-dr-off" hidden>No internet — showing only what is parked on this computer.</p>'
      + '<div class="pv-drafts" tabindex="0">Reading the shop\'s drafts…</div><p class="sub">↑ ↓ choose · Enter open · Del delete · Esc close</p>';
    Billing.modal(h, async (back, close) => {
      const box = back.querySelector('.pv-drafts');
      let list = [];
      let lit = 0;
      let armed = -1;
      let offline = false;
      const drawList = () => {
        if (!list.length) {
          box.textContent = offline ? 'No internet — and nothing is parked on this computer.' : 'No drafts. F8 on the purchase voucher parks the one being typed.';
          return;
        }
        lit = Math.max(0, Math.min(lit, list.length - 1));
        box.innerHTML = list.map((d, i) => `<div class="pv-dr${i === lit ? ' on' : ''}" data-i="${i}"><b>${esc(text(d.supplier) || 'No supplier yet')}</b>`
          + (text(d.billNo) ? ` <span>Bill ${esc(d.billNo)}</span>` : '') + ` <span>${esc(money(d.total))}</span>`
          + ` <small>${esc(plural(d.lines.length, 'line', 'lines'))} · ${esc(whenText(d.at))}${d.by ? ` · by ${esc(d.by)}` : ''}${d.here ? ' · <b>on this computer only</b>' : ''}</small>`
          + `<button type="button" data-x="${i}" title="Delete this draft">${armed === i ? 'Delete it' : '×'}</button></div>`).join('');
      };
      const openIt = (i) => { const d = list[i]; if (!d) return; close(); openParked(d.id); };
      const delIt = async (i) => {
        const d = list[i];
        if (!d) return;
        if (armed !== i) { armed = i; drawList(); return; }
        armed = -1;
        if (await dropParked(d.id)) list.splice(i, 1);
        drawList();
      };
      box.addEventListener('click', (e) => {
        const x = e.target.closest('[data-x]');
        if (x) { delIt(Number(x.getAttribute('data-x'))); return; }
        const row = e.target.closest('[data-i]');
        if (row) openIt(Number(row.getAttribute('data-i')));
      });
      back.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          lit = Math.max(0, Math.min(list.length - 1, lit + (e.key === 'ArrowDown' ? 1 : -1)));
          armed = -1;
          drawList();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          if (armed >= 0) delIt(armed); else openIt(lit);
        } else if (e.key === 'Delete') { e.preventDefault(); delIt(lit); }
      });
      box.focus();
      const got = await parked();
      list = got.list;
      offline = got.offline;
      back.querySelector('.pv-dr-off').hidden = !offline;
      drawList();
    });
  }

  // ---- Wiring: once per pane, by delegation, so a redraw needs none ----

  function wire(root) {
    root.addEventListener('keydown', (e) => {
      const el = e.target;
      if (!(el instanceof Element) || e.isComposing) return;
      if (el.id === 'pu-entry') { itemKey(e, el, 'top'); return; }
      if (el.id === 'pu-rowentry') { itemKey(e, el, 'row'); return; }
      const col = el.getAttribute('data-col');
      if (col === 'name') { nameKey(e, el); return; }
      if (col && el.closest('tr[data-line]')) { gridKey(e, el); return; }
      if (e.key === 'Enter' && !e.shiftKey) {
        if (el.id === 'pvSupplier') { e.preventDefault(); _in.S.supplier = el.value; focusId('pvBillNo'); } else if (el.id === 'pvBillNo') {
          e.preventDefault(); focusId('pvDate');
        } else if (el.id === 'pvDate') { e.preventDefault(); toItem(); } else if (el.id === 'pvBillDisc') { e.preventDefault(); el.blur(); }
      }
    });
    root.addEventListener('input', (e) => {
      const el = e.target;
      if (el.id === 'pu-entry') typed(el, 'top');
      else if (el.id === 'pu-rowentry') typed(el, 'row');
      else if (el.getAttribute && el.getAttribute('data-col') === 'name') {
        const i = el.closest('tr[data-line]').getAttribute('data-line');
        typed(el, 'line:' + i);
      } else if (el.id === 'pvSupplier') _in.S.supplier = el.value;
      else if (el.id === 'pvBillNo') _in.S.billNo = el.value;
      else if (el.id === 'pvPayRef') _in.S.payRef = el.value;
      else if (el.id === 'pvSplitRef') _in.S.splitRef = el.value;
    });
    root.addEventListener('change', (e) => {
      const el = e.target;
      if (el.id === 'pvDate') { _in.S.billDate = Dates.day(el.value) || _in.S.billDate; return; }
      if (el.id === 'pvBillDisc') {
        if (_in.S.billDiscFlat) _in.S.billDiscount = num(el.value); else _in.S.billDiscPct = num(el.value);
        for (const l of _in.S.lines) refill(l);
        paint(true);
        return;
      }
      if (el.id === 'pvIncl') {
        _in.S.rateIncl = el.checked;
        for (const l of _in.S.lines) refill(l);
        paint(true);
        if (_in.S.lines.length) toast(_in.S.rateIncl ? `Rates now read WITH GST in them — payable ${money(totals().payable)}` : `Rates now read before GST — payable ${money(totals().payable)}`);
        return;
      }
      if (el.id === 'pvRound') { _in.S.roundOff = el.checked; paint(true); return; }
      if (el.id === 'pvPaidAmt') { _in.S.paidAmount = num(el.value); paint(true); return; }
      if (el.id === 'pvSplitCash') { _in.S.splitCash = num(el.value); paint(true); return; }
      if (el.id === 'pvSplitRest') { _in.S.splitRest = el.value; paint(true); return; }
      if (el.id === 'pvFrom' || el.id === 'pvFrom2') { _in.S[el.id === 'pvFrom' ? 'paidFrom' : 'paidFrom2'] = el.value; keepDraft(); return; }
      if (el.id === 'pvAdv') { _in.useAdvance = el.checked; paint(true); return; }
      if (el.closest && el.closest('tr[data-line]') && el.getAttribute('data-col')) {
        if (take(el)) paint(true);
      }
    });
    root.addEventListener('focusout', (e) => {
      const el = e.target;
      if (!(el instanceof Element)) return;
      if (el.getAttribute('data-col') === 'name') {
        const i = Number(el.closest('tr[data-line]').getAttribute('data-line'));
        clearTimeout(_in.giveUpTimer);
        _in.giveUpTimer = setTimeout(() => {
          const list = _in.pane.querySelector('.pv-offers');
          if (dialogOpen() || (list && list.contains(document.activeElement))) return;
          if (document.activeElement === cell(i, 'name')) return;
          giveUp(i, false);
        }, GIVE_UP_MS);
      } else if ((el.id === 'pu-entry' || el.id === 'pu-rowentry') && !dialogOpen()) {
        clearTimeout(_in.giveUpTimer);
        _in.giveUpTimer = setTimeout(() => { if (document.activeElement !== el && !dialogOpen()) dropOffers(); }, GIVE_UP_MS);
      }
    });
    root.addEventListener('focusin', (e) => {
      const el = e.target;
      const w = el.id === 'pu-entry' ? 'top' : el.id === 'pu-rowentry' ? 'row'
        : el.getAttribute && el.getAttribute('data-col') === 'name' ? 'line:' + el.closest('tr[data-line]').getAttribute('data-line') : null;
      // The list now belongs to this box: a late timer of the box just left
      // must not shut it, however slow the machine is to run that timer.
      if (w) clearTimeout(_in.giveUpTimer);
      // Moving to another of the three boxes drops a half-typed word.
      if (w && w !== _in.where && text(_in.query)) {
        const old = boxOf(_in.where);
        if (old && String(_in.where).startsWith('line:') && _in.S.lines[Number(_in.where.slice(5))]) old.value = text(_in.S.lines[Number(_in.where.slice(5))].p.name);
        else if (old) old.value = '';
        _in.query = '';
        _in.nat = { q: '', rows: [] };
        dropOffers();
      }
      if (w) _in.where = w;
    });
    root.addEventListener('mousedown', (e) => {
      const of = e.target instanceof Element ? e.target.closest('.pv-of') : null;
      if (of) { e.preventDefault(); takeOffer(offers()[Number(of.getAttribute('data-k'))]); return; }
      const fill = e.target instanceof Element ? e.target.closest('.pv-fill') : null;
      if (fill) { e.preventDefault(); toItem(true); }
    });
    root.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (!b) return;
      if (b.id === 'pvNew') { addNew({ name: text(_in.query) }); return; }
      if (b.id === 'pvSave') { save(); return; }
      if (b.id === 'pvPark') { park(); return; }
      if (b.id === 'pvClear') { clearAll(); return; }
      if (b.id === 'pvDrafts') { showParked(); return; }
      if (b.hasAttribute('data-paid')) {
        _in.S.paidMode = b.getAttribute('data-paid');
        if (_in.S.paidMode === 'none') _in.S.payMethod = 'credit';
        else if (_in.S.payMethod === 'credit') _in.S.payMethod = 'cash';
        paint();
        focusEl(_in.pane.querySelector(_in.S.paidMode === 'part' ? '#pvPaidAmt' : `[data-paid="${_in.S.paidMode}"]`));
        return;
      }
      if (b.hasAttribute('data-way')) {
        _in.S.payMethod = b.getAttribute('data-way');
        paint();
        focusEl(_in.pane.querySelector(_in.S.payMethod === 'split' ? '#pvSplitCash' : _in.S.payMethod === 'cash' ? `[data-way="cash"]` : '#pvPayRef'));
        return;
      }
      if (b.hasAttribute('data-read')) { readBill(b.getAttribute('data-read'), b); return; }
      const act = b.getAttribute('data-act');
      if (act === 'billsw') {
        _in.S.billDiscFlat = !_in.S.billDiscFlat;
        _in.S.billDiscount = 0;
        _in.S.billDiscPct = 0;   // 2 per cent and 2 rupees are different amounts
        paint();
        focusId('pvBillDisc');
        return;
      }
      const row = b.closest('tr[data-line]');
      if (!row) return;
      const i = Number(row.getAttribute('data-line'));
      const line = _in.S.lines[i];
      if (!line) return;
      if (act === 'units') openUnits(i, false);
      else if (act === 'del') { _in.S.lines.splice(i, 1); paint(); toItem(); } else if (act === 'ret') {
        line.back = !line.back;
        if (line.back) line.free = 0;
        refill(line);
        paint();
        toast(line.back ? `${text(line.p.name)} — going back, off the bill and off the shelf` : `${text(line.p.name)} — received after all`);
      } else if (act === 'discsw') {
        line.discFlat = !line.discFlat;
        line.discPct = 0;
        line.discAmt = 0;
        refill(line);
        paint();
        focusEl(cell(i, 'disc'));
      }
    });
    if (typeof Walk !== 'undefined') Walk.on(root);
  }

  // The screen's own keys, only while it is on screen and no dialog is open.
  function screenKey(e) {
    if (e.defaultPrevented || !onScreen() || dialogOpen()) return;
    if (e.key === 'F2') { e.preventDefault(); focusId('pvSupplier'); } else if (e.key === 'F3') {
      e.preventDefault(); focusId('pvDate');
    } else if (e.key === 'F4') {
      e.preventDefault();
      if (String(_in.where).startsWith('line:')) giveUp(Number(_in.where.slice(5)), false);
      toItem(true);
    } else if ((e.key === 'c' || e.key === 'C') && e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      addNew({ name: text(_in.query) });
    } else if (e.key === 'F9') {
      e.preventDefault();
      takeTyped();
      save();
    } else if (e.key === 'F8') {
      e.preventDefault();
      takeTyped();
      park();
    } else if (e.key === 'F7') {
      e.preventDefault();
      showParked();
    }
  }
  // A figure still in its box when a key saves counts as typed.
  function takeTyped() {
    const a = document.activeElement;
    if (!a || !_in.pane || !_in.pane.contains(a)) return;
    if (a.closest('tr[data-line]') && a.getAttribute('data-col')) take(a);
    else if (a.id === 'pvPaidAmt') _in.S.paidAmount = num(a.value);
    else if (a.id === 'pvSplitCash') _in.S.splitCash = num(a.value);
    else if (a.id === 'pvBillDisc') { if (_in.S.billDiscFlat) _in.S.billDiscount = num(a.value); else _in.S.billDiscPct = num(a.value); }
  }
  if (typeof document !== 'undefined') document.addEventListener('keydown', screenKey, true);

  Object.assign(_in, {
    draftWords, hasWork, keepDraft, makeDraft, paintCount, parked, peekNo, putParked, reset,
    restore, serialHtml, wire,
  });
  Object.assign(Purchase, {
    DRAFT_FIELDS, PARK_MAX, keep: keepDraft, kept, restore, parkedHere, parked, park, openParked,
    dropParked, clearAll, showParked, hasWork, reset, peekNo,
  });
})();
