// The counter's line entry: wiring the screen and the grid's boxes, the caret,
// the actions and tabs, putting medicines on (the national list when the shelf
// has nothing) and barcodes.
(() => {
  const _in = Billing._in;
  const {
    $, BUSY_WORDS, LINK_MATCHES, MIN_LOOKUP, NATIONAL_PAUSE_MS, NATIONAL_ROWS, PAY_WAYS, QTY_RE,
    SCAN_GAP, SCAN_KEPT_MS, SCAN_MIN, SCAN_SPLIT, WALK_RETAIL, WALK_WHOLESALE, busySaving, codesOf,
    confirmBox, cutWord, dialogOpen, draw, esc, extraOf, fig, has, held, idOf, isOn, itemBox,
    lines, localToday, looksLikeCode, matchList, medicines, modal, money, natRows, noGstReason,
    num, onCode, other, overMrpLines, packWord, payWord, qtyText, quietly, read, saltMode, setting,
    skinNow, toast, trim, visible,
  } = _in;

  // ================================================================ wiring

  function wire() {
    const box = itemBox();
    _in.root.querySelectorAll('[data-tab]').forEach((el) => el.addEventListener('mousedown', (e) => {
      if (e.target.closest('[data-close-tab]')) return;
      e.preventDefault();
      goTab(Number(el.dataset.tab));
    }));
    _in.root.querySelectorAll('[data-close-tab]').forEach((el) => el.addEventListener('click', (e) => { e.stopPropagation(); closeTabAt(Number(el.dataset.closeTab)); }));
    const plus = _in.root.querySelector('[data-newtab]');
    if (plus) plus.addEventListener('click', () => newTab());
    const no = _in.root.querySelector('#billNo');
    if (no) {
      no.addEventListener('input', () => {
        Bill.state.billNo = no.value;
        no.size = _in.numberSize(no.value);
      });
      no.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); toItem(); } });
    }
    _in.root.querySelectorAll('[data-trade]').forEach((el) => el.addEventListener('click', () => setTrade(el.dataset.trade)));
    wireParty();
    _in.wirePartyLists();
    if (box) wireItem(box);
    wireList(_in.root);
    const price = _in.root.querySelector('#priceChip');
    if (price) price.addEventListener('change', () => setPriceType(price.value));
    const reg = _in.root.querySelector('[data-regulars]');
    if (reg) reg.addEventListener('click', () => offerRegulars());
    const all = _in.root.querySelector('[data-offer-all]');
    if (all) all.addEventListener('click', () => takeRegulars(_in.regulars ? _in.regulars.rows : []));
    _in.root.querySelectorAll('[data-offer]').forEach((el) => el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const r = _in.regulars && _in.regulars.rows[Number(el.dataset.offer)];
      if (r) takeRegulars([r]);
    }));
    wireGrid();
    wireMoney();
    _in.root.querySelectorAll('[data-act]').forEach((el) => el.addEventListener('click', () => act(el.dataset.act)));
    _in.root.querySelectorAll('.bl-fill').forEach((el) => el.addEventListener('mousedown', (e) => { e.preventDefault(); toItem(); }));
    const mode = _in.root.querySelector('#modeBtn');
    if (mode) {
      mode.addEventListener('click', () => { act('pay'); focusAfter('#modeBtn'); });
      mode.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') { e.preventDefault(); toItem(); } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === ' ') {
          e.preventDefault(); act('pay'); focusAfter('#modeBtn');
        }
      });
    }
  }
  // The match list answers the mouse itself: its rows, kept from one key to
  // the next, carry no listeners of their own.
  function wireList(within) {
    const list = within.querySelector('#entryList');
    if (list) list.addEventListener('mousedown', listMouseDown);
  }
  function listMouseDown(e) {
    if (e.target.closest('button, a, img')) return;
    const row = e.target.closest('[data-pick], [data-nat]');
    if (!row) return;
    e.preventDefault();
    if (row.hasAttribute('data-pick')) {
      const p = read(_in.query).list[Number(row.dataset.pick)];
      if (p) commitMed(p, false);
    } else {
      const r = natRows()[Number(row.dataset.nat)];
      if (r) stockAndSell(r);
    }
  }

  // Brings a box's children to what `html` reads as, keeping every node that
  // stays the same kind of node in its place: a key that changes the matches
  // then changes their words and marks, not their rows, and the web view
  // styles and lays out only what changed (new rows cost several times more).
  function morph(box, html) {
    // Nothing to keep: read straight into the box, not through a template.
    if (!box.firstChild) { box.innerHTML = html; return; }
    const fresh = document.createElement('template');
    fresh.innerHTML = html;
    morphChildren(box, fresh.content);
  }
  function morphChildren(into, from) {
    let at = into.firstChild;
    for (let b = from.firstChild; b;) {
      const next = b.nextSibling;
      if (at && at.nodeType === b.nodeType && at.nodeName === b.nodeName) {
        if (b.nodeType === Node.ELEMENT_NODE) {
          morphAttributes(at, b);
          morphChildren(at, b);
        } else if (at.nodeValue !== b.nodeValue) at.nodeValue = b.nodeValue;
        at = at.nextSibling;
      } else into.insertBefore(b, at);
      b = next;
    }
    while (at) { const next = at.nextSibling; at.remove(); at = next; }
  }
  // By name, not through `attributes`: the web view makes an Attr node for each
  // attribute read that way and keeps it on the element.
  function morphAttributes(el, like) {
    const names = like.getAttributeNames();
    for (const name of names) {
      const value = like.getAttribute(name);
      if (el.getAttribute(name) !== value) el.setAttribute(name, value);
    }
    // It now has every name of `like`: as many names means no others.
    const has = el.getAttributeNames();
    if (has.length !== names.length) for (const name of has) if (!like.hasAttribute(name)) el.removeAttribute(name);
  }

  // A drop-down with nothing to show keeps the rows it has, hidden: the next
  // letter then changes their words in place rather than making the rows
  // again, which the web view styles and lays out at several times the cost.
  // Hidden, it is scrolled back to its top as an emptied list is.
  function fillList(list, html) {
    if (!html && list.classList.contains('bl-drop') && list.querySelector('.bl-m')) {
      if (!list.hasAttribute('aria-hidden')) {
        if (list.scrollTop) list.scrollTop = 0;
        list.setAttribute('aria-hidden', 'true');
      }
      return;
    }
    if (list.hasAttribute('aria-hidden')) list.removeAttribute('aria-hidden');
    morph(list, html);
  }

  let drawnList = { el: null, html: '' };   // the match list as last drawn by a key
  // What typing changes is the list and the quantity badge: only they are drawn
  // again, and the box being typed in stays as it is. Answers false when the
  // layout itself changes (the Ledger's panel, the regulars offer) and the whole
  // pane must be drawn.
  function drawEntry() {
    const list = $('#entryList');
    const input = itemBox();
    if (!list || !input || _in.regulars || $('.bl-offer')) return false;
    if (skinNow() === 'ledger' && !!$('.lg-stock') !== !!trim(_in.query)) return false;
    const found = read(_in.query);
    // A key that leaves the same rows (a blank, a letter the matches already
    // hold) leaves the list as it stands: no markup read, nothing laid out again.
    // One reading of the shop's settings for all the rows, not one a row.
    const html = Bill.once(() => matchList(found));
    if (drawnList.el !== list || drawnList.html !== html) {
      fillList(list, html);
      drawnList = { el: list, html };
    }
    let badge = $('.bl-badge');
    if (found.qty) {
      if (!badge) { badge = document.createElement('span'); badge.className = 'bl-badge'; input.after(badge); }
      badge.textContent = `× ${qtyText(found.qty)}`;
    } else if (badge) badge.remove();
    return true;
  }
  const focusAfter = (sel) => { const el = $(sel); if (el) el.focus(); };

  function wireParty() {
    const boxes = [..._in.root.querySelectorAll('[data-party]')];
    for (const el of boxes) {
      const field = el.dataset.party;
      if (el.tagName === 'SELECT') el.addEventListener('change', () => { Bill.state[field] = el.value; });
      else if (field === 'billDate') el.addEventListener('change', () => { Bill.state.billDate = el.value === localToday() && !trim(Bill.state.billDate) ? '' : el.value; });
      else {
        el.addEventListener('input', () => { Bill.state[field] = el.value; });
        if (field === 'buyerGstin') el.addEventListener('change', () => Bill.changed());
      }
      el.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.isComposing || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        walkParty(el, e.shiftKey ? -1 : 1);
      });
    }
  }
  function walkParty(from, step) {
    const order = (Bill.isWholesale() ? WALK_WHOLESALE : WALK_RETAIL)
      .map((k) => _in.root.querySelector('#pb-' + k)).filter((el) => el && visible(el));
    if (skinNow() === 'ledger' && !Bill.isWholesale()) {
      const mode = $('#modeBtn');
      const at = order.findIndex((el) => el.id === 'pb-phone');
      if (mode && at >= 0) order.splice(at + 1, 0, mode);
    }
    const at = order.indexOf(from);
    const next = order[at + step];
    if (next) { next.focus(); if (typeof next.select === 'function') quietly(() => next.select()); return; }
    if (step > 0) toItem();
  }

  function wireItem(box) {
    box.addEventListener('input', () => {
      _in.query = box.value;
      _in.pick = 0;
      if (_in.regulars) { _in.regulars = null; draw(); toItem(true); } else if (!drawEntry()) { draw(); toItem(true); }
      askNational();
    });
    box.addEventListener('keydown', itemKeys);
  }

  function itemKeys(e) {
    if (e.isComposing) return;
    const k = e.key;
    const low = k.length === 1 ? k.toLowerCase() : k;
    if (e.altKey && !e.ctrlKey && low === 'u') { e.preventDefault(); offerRegulars(); return; }
    if (e.altKey && !e.ctrlKey && low === 'o' && saltMode()) { e.preventDefault(); otherBrands(read(_in.query).list[_in.pick]); return; }
    if (_in.regulars && !trim(_in.query)) {
      const shownRows = Math.min(9, _in.regulars.rows.length);
      if (k === 'Enter') { e.preventDefault(); takeRegulars(_in.regulars.rows); return; }
      if (/^[1-9]$/.test(k) && Number(k) <= shownRows) { e.preventDefault(); takeRegulars([_in.regulars.rows[Number(k) - 1]]); return; }
      if (k === 'Escape') { e.preventDefault(); _in.regulars = null; draw(); toItem(); return; }
    }
    const found = read(_in.query);
    if (k === 'ArrowDown' || k === 'ArrowUp') {
      const n = found.list.length || natRows().length;
      if (!n) { if (k === 'ArrowUp') { e.preventDefault(); act('party'); } return; }
      e.preventDefault();
      _in.pick = Math.max(0, Math.min(n - 1, _in.pick + (k === 'ArrowDown' ? 1 : -1)));
      if (!drawEntry()) { draw(); toItem(true); }
      const on = _in.root.querySelector('.bl-m.on');
      if (on && typeof on.scrollIntoView === 'function') on.scrollIntoView({ block: 'nearest' });
      return;
    }
    if (k === 'Enter') {
      e.preventDefault();
      itemEnter(e.shiftKey);
      return;
    }
    if (e.altKey && !e.ctrlKey && low === 'l') {
      e.preventDefault();
      const p = found.list[_in.pick];
      if (p) commitMed(p, true);
      return;
    }
    if (k === 'Escape' && trim(box().value)) {
      e.preventDefault();
      _in.query = '';
      _in.pick = 0;
      draw();
      toItem();
    }
  }
  const box = () => itemBox() || { value: '' };

  function itemEnter(shift) {
    const typed = trim(_in.query);
    // A scanner that stalled longer than the wedge waits leaves it only the
    // last digits; the item box holds the code whole, and it is taken whole.
    const run = scanRun();
    const scan = run && typed !== run && typed.endsWith(run) && looksLikeCode(typed) ? typed : run;
    const code = scan || typed;
    const found = read(_in.query);
    if ((scan || _in.pick === 0) && billScan(code)) return;
    const nat = natRows();
    if ((scan || looksLikeCode(code)) && !found.list.length && !nat.length) { linkCode(code); return; }
    if (!found.list.length && nat.length) { stockAndSell(nat[_in.pick] || nat[0]); return; }
    if (!trim(_in.query)) { if (Bill.state.lines.length) accept(); return; }
    const p = found.list[_in.pick];
    if (p) commitMed(p, shift);
  }

  // ---- The grid's boxes.
  function wireGrid() {
    const cells = [..._in.root.querySelectorAll('input.bl-cell')];
    for (const el of cells) {
      el.addEventListener('change', () => { if (el.isConnected) handOver(el); });
      el.addEventListener('keydown', (e) => gridKeys(e, el));
    }
    _in.root.querySelectorAll('select.bl-sel').forEach((el) => el.addEventListener('change', () => {
      const line = Bill.state.lines[Number(el.dataset.line)];
      if (!line) return;
      if (el.dataset.col === 'type') {
        Bill.setLineType(line, el.value);
        const words = Bill.typeWords[el.value] || el.value;
        toast(`${line.productName} — ${words} ${fig(Bill.rateShown(line))}${Bill.effType(line) !== 'na' && Money.rate(line.gstRate) > 0 ? ' + GST' : ''}`);
      } else if (el.dataset.col === 'gst') {
        const [rate, type] = el.value.split('|');
        Bill.setLineGst(line, rate ? rate + '%' : '', type || 'na');
        const again = _in.root.querySelector(`select.bl-sel[data-line="${el.dataset.line}"][data-col="gst"]`);
        if (again) again.focus();
      }
    }));
    _in.root.querySelectorAll('[data-remove]').forEach((el) => el.addEventListener('click', () => {
      const line = Bill.state.lines[Number(el.dataset.remove)];
      if (line) Bill.remove(line);
      toItem();
    }));
    _in.root.querySelectorAll('[data-turn]').forEach((el) => el.addEventListener('click', () => {
      const line = Bill.state.lines[Number(el.dataset.turn)];
      if (!line) return;
      Bill.turn(line);
      toast(line.back ? `${line.productName} — taken back, off the total and onto the shelf` : `${line.productName} — sold again`);
    }));
  }

  // A box hands over what was typed; the bill redraws the grid. A figure the
  // bill refuses stays out of it: the box gets its own figure back with the
  // sentence under it, and answers false.
  function handOver(el) {
    const line = Bill.state.lines[Number(el.dataset.line)];
    if (!line) return true;
    const col = el.dataset.col;
    const typed = el.value;
    const drawn = el.dataset.drawn;
    // No cell takes 8 to 14 digits: they are a code scanned in at a pace the
    // wedge did not take for a scanner's. The cell keeps its figure; the code is billed.
    const code = codeIn(typed, drawn);
    if (code) {
      el.value = drawn;
      if (!billScan(code)) linkCode(code);
      return false;
    }
    const rowBox = (c) => _in.root.querySelector(`input.bl-cell[data-line="${el.dataset.line}"][data-col="${c}"]`);
    let r = null;
    if (col === 'rate') r = Bill.setRateShown(line, typed, drawn);
    else if (typed === drawn) return true;
    else if (col === 'pack') r = Bill.setPackLoose(line, typed, rowBox('cut') ? rowBox('cut').value : '');
    else if (col === 'cut') r = Bill.setPackLoose(line, rowBox('pack') ? rowBox('pack').value : '', typed);
    else if (col === 'free') r = Bill.setFree(line, typed);
    else if (col === 'dpct') Bill.setDiscPct(line, typed);
    else if (col === 'disc') Bill.set(line, 'disc', typed);
    if (r && r.notice) toast(r.notice);
    if (!r || !r.error) return true;
    el.value = drawn;
    refuse(el, r.error);
    return false;
  }
  // A code in a cell, scanned over its figure or beside it: the digits as they
  // stand, or without the figure when only that way they are on a medicine.
  function codeIn(typed, drawn) {
    const t = trim(typed);
    if (!looksLikeCode(t)) return '';
    const d = trim(drawn);
    const rest = !d ? '' : t.startsWith(d) ? t.slice(d.length) : t.endsWith(d) ? t.slice(0, -d.length) : '';
    return !onCode(t) && looksLikeCode(rest) && onCode(rest) ? rest : t;
  }
  // One refusal on the screen at a time, under its cell, gone when the caret
  // leaves it. It floats over the grid: inside a narrow cell it would wrap
  // under the neighbouring boxes.
  function refuse(el, words) {
    _in.root.querySelectorAll('.bl-refused').forEach((x) => x.remove());
    const said = document.createElement('div');
    said.className = 'bl-refused';
    said.textContent = words;
    el.after(said);
    const r = el.getBoundingClientRect();
    const below = r.bottom + 2;
    said.style.left = `${Math.max(0, Math.min(r.left, innerWidth - said.offsetWidth))}px`;
    said.style.top = `${below + said.offsetHeight > innerHeight ? r.top - 2 - said.offsetHeight : below}px`;
    el.focus();
    el.select();
    el.addEventListener('blur', () => said.remove(), { once: true });
  }

  const WALK_COLS = ['pack', 'cut', 'free', 'rate', 'dpct', 'disc'];
  function gridKeys(e, el) {
    if (e.isComposing || e.ctrlKey || e.altKey || e.metaKey) return;
    const i = Number(el.dataset.line);
    const col = el.dataset.col;
    // The figure typed goes over first: handed over on the way out, its redraw
    // would take the caret from the item box it was just given.
    if (e.key === 'Escape') { e.preventDefault(); if (handOver(el)) toItem(); return; }
    if (e.key === 'Tab') { tabOut(e, el); return; }
    if (e.key !== 'Enter' && e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    const line = Bill.state.lines[i];
    if (!handOver(el)) return;
    if (e.key === 'Enter') {
      setTimeout(() => {
        if (!_in.root) return;
        const at = Bill.state.lines.indexOf(line);
        if (at < 0) { toItem(); return; }
        for (const c of WALK_COLS.slice(WALK_COLS.indexOf(col) + 1)) {
          const next = _in.root.querySelector(`input.bl-cell[data-line="${at}"][data-col="${c}"]`);
          if (next) { next.focus(); next.select(); return; }
        }
        toItem();
      }, 0);
      return;
    }
    const at = Bill.state.lines.indexOf(line);
    const target = (at < 0 ? i : at) + (e.key === 'ArrowDown' ? 1 : -1);
    const next = _in.root.querySelector(`input.bl-cell[data-line="${target}"][data-col="${col}"]`);
    if (next) { next.focus(); next.select(); } else toItem();
  }

  // Tab out of a changed cell: the figure goes over and the grid is drawn
  // again, which would leave the caret nowhere and send the next keys to the
  // item box. So the figure is handed over here, and the caret put in the box
  // Tab goes to as drawn again, before the next key arrives. An unchanged cell
  // redraws nothing and Tab goes its own way.
  function tabOut(e, el) {
    if (el.value === el.dataset.drawn || typeof Walk === 'undefined') return;
    const stops = Walk.stops(_in.root);
    const at = stops.indexOf(el);
    const to = at < 0 ? null : stops[at + (e.shiftKey ? -1 : 1)];
    if (!to) return;
    const line = Bill.state.lines[Number(to.dataset.line)];
    const spot = { id: to.id, tag: to.tagName.toLowerCase(), col: to.dataset.col, line, n: stops.indexOf(to) };
    e.preventDefault();
    if (!handOver(el)) return;
    const again = spot.id ? _in.root.querySelector('#' + CSS.escape(spot.id))
      : spot.col && spot.line ? _in.root.querySelector(`${spot.tag}[data-line="${Bill.state.lines.indexOf(spot.line)}"][data-col="${spot.col}"]`)
        : Walk.stops(_in.root)[spot.n];
    if (!again) { toItem(); return; }
    again.focus();
    if (typeof again.select === 'function') quietly(() => again.select());
  }

  function wireMoney() {
    _in.root.querySelectorAll('[data-gstmode]').forEach((el) => el.addEventListener('click', () => chooseTax(el.dataset.gstmode)));
    _in.root.querySelectorAll('[data-pay]').forEach((el) => el.addEventListener('click', () => { Bill.state.payMethod = el.dataset.pay; Bill.changed(); }));
    const dt = $('#dtypeBtn');
    if (dt) dt.addEventListener('click', () => { Bill.state.discountIsPercent = !Bill.state.discountIsPercent; Bill.changed(); });
    const disc = $('#discBox');
    if (disc) {
      disc.addEventListener('change', () => { if (disc.isConnected) { Bill.state.discount = num(disc.value); Bill.changed(); } });
      disc.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.shiftKey) return;
        e.preventDefault();
        Bill.state.discount = num(disc.value);
        Bill.changed();
        const next = [$('#recvBox'), Bill.state.payMethod === 'split' ? $('#splitCash') : null, $('#saveBtn')].find((x) => x && visible(x));
        if (next) next.focus(); else toItem();
      });
    }
    _in.wirePay();
    const save = $('#saveBtn');
    if (save) save.addEventListener('click', () => act('save'));
    const clear = $('#clearBtn');
    if (clear) clear.addEventListener('click', () => act('new'));
  }

  // ================================================================ the caret

  function toItem(atEnd) {
    const el = itemBox();
    if (!el) return;
    el.focus();
    if (atEnd) { const n = el.value.length; quietly(() => el.setSelectionRange(n, n)); }
  }
  const toItemSoon = () => setTimeout(() => toItem(), 0);
  // A cut line's count is typed in its cut cell, a whole one's in its pack cell.
  function toQty(line) {
    const at = Bill.state.lines.indexOf(line);
    const cell = (col) => _in.root && _in.root.querySelector(`input.bl-cell[data-line="${at}"][data-col="${col}"]`);
    const el = (line.loose && cell('cut')) || cell('pack');
    if (!el) { toItem(); return; }
    el.focus();
    el.select();
  }
  // Whose cell the caret stands in: quantity, rate or rupee discount.
  function lineAtCaret() {
    const a = document.activeElement;
    if (!a || !_in.root || !_in.root.contains(a) || !a.classList.contains('bl-cell')) return null;
    if (!['pack', 'cut', 'rate', 'disc'].includes(a.dataset.col)) return null;
    return Bill.state.lines[Number(a.dataset.line)] || null;
  }

  // ================================================================ actions

  function act(what) {
    const s = Bill.state;
    switch (what) {
      case 'help': if (has('Keys', 'sheet')) quietly(() => Keys.sheet()); return;
      case 'party': {
        const el = ['#pb-name', '#pb-phone', '#pb-doctor'].map($).find((x) => x && visible(x));
        if (!el) { toast('This style keeps the customer boxes on the bill itself'); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'billdate': { const el = $('#pb-date'); if (el && visible(el)) { el.focus(); quietly(() => el.select()); } return; }
      case 'item': case 'back': toItem(); return;
      case 'trade': setTrade(Bill.isWholesale() ? 'retail' : 'wholesale'); return;
      case 'pay': {
        const at = PAY_WAYS.indexOf(s.payMethod);
        s.payMethod = PAY_WAYS[(at + 1) % PAY_WAYS.length];
        Bill.changed();
        toast(payWord(s.payMethod));
        return;
      }
      case 'disc': {
        const el = $('#discBox');
        if (!el || !visible(el)) { toast('Bill discount is switched off in Settings', true); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'dtype': {
        if (!$('#dtypeBtn')) { toast('Bill discount is switched off in Settings', true); return; }
        s.discountIsPercent = !s.discountIsPercent;
        Bill.changed();
        toast(s.discountIsPercent ? 'Discount is a PERCENT now' : 'Discount is RUPEES now');
        const el = $('#discBox'); if (el) el.focus();
        return;
      }
      case 'nogst': case 'gstextra': {
        if (!isOn('gstEnabled', true)) { toast('GST is off for this shop in Settings — every bill is already without it', true); return; }
        const way = what === 'nogst' ? 'none' : 'extra';
        chooseTax(Bill.gstMode() === way ? '' : way);
        return;
      }
      case 'advance': _in.toggleHeld(); return;
      case 'charge': _in.chargeBox(); return;
      case 'dccomm': _in.commissionBox({}); return;
      case 'recv': {
        const el = $('#recvBox');
        if (!el || !visible(el)) { toast('Received is asked for on a cash bill'); return; }
        el.focus(); quietly(() => el.select()); return;
      }
      case 'save': _in.doSave({}); return;
      case 'saveprint': _in.doSave({ print: true }); return;
      case 'newparty': _in.partyCard(''); return;
      case 'new': clearBill(); return;
      case 'newtab': newTab(); return;
      case 'del': case 'turn': {
        const line = lineAtCaret();
        if (!line) { toast('Stand on a row first — ↑ ↓ in the quantity column', true); return; }
        if (what === 'del') { Bill.remove(line); toItem(); return; }
        Bill.turn(line);
        toast(line.back ? `${line.productName} — taken back` : `${line.productName} — sold again`);
        return;
      }
      default:
    }
  }

  function setTrade(to) {
    const biz = setting('bizType', 'retail');
    if (biz !== 'both') { toast(`This counter is set to ${biz} only — change it in Settings`, true); return; }
    const n = Bill.setMode(to);
    toItem();
    toast((to === 'wholesale' ? 'Wholesale — to a firm' : 'Retail — to a patient') + (n ? ` · ${lines(n)} re-priced at the trade rate` : ''));
  }

  function setPriceType(t) {
    const r = Bill.setPriceType(t);
    const words = t === 'party' ? 'Party' : Bill.typeWords[r.type] || r.type;
    toast(r.count ? `${lines(r.count)} repriced at ${words}` : `New lines at ${words}`);
    toItem();
  }

  function chooseTax(way) {
    let tax = { collects: true };
    try { tax = Settings.tax(); } catch { /* a regular shop */ }
    if (tax.collects === false && way !== 'none') { toast(`${noGstReason(tax)} — Settings → Taxes & GST says so`, true); return; }
    const now = Bill.setGstMode(way);
    if (now === 'none') toast('Without GST — no tax on this bill; it prints as a Bill of Supply');
    else if (now === 'extra') {
      const n = overMrpLines();
      if (n) toast(`GST Extra — the tax goes on top of each rate. ${lines(n)} ${n === 1 ? 'comes' : 'come'} to more than the MRP: lower the rate to sell at the MRP`, true);
      else toast('GST Extra — the tax goes on top of each rate on this bill');
    } else toast('With GST — each medicine\'s own way again');
  }

  // ---- Tabs.
  function dropCounterState() {
    _in.query = '';
    _in.pick = 0;
    _in.editing = null;
    _in.regulars = null;
    _in.national = { text: '', rows: null };
    if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
  }
  function bringForward() {
    // The points held are one phone's; another bill's phone reads its own.
    const ten = _in.tenOf(Bill.state.customerPhone);
    if (ten !== _in.loyalty.phone) { _in.dropLoyalty(); if (ten) _in.readLoyalty(ten); }
    _in.dropWatch();
    draw();
    toItemSoon();
  }
  function goTab(i) {
    if (i === Bill.activeTab()) return;
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    dropCounterState();
    held(() => Bill.switchTab(i));
    bringForward();
  }
  function newTab() {
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    dropCounterState();
    const made = held(() => Bill.openTab());
    if (!made) return;
    bringForward();
    const n = Bill.tabList().length - 1;
    toast(`A new bill — ${n} more open above (Ctrl+Tab)`);
  }
  async function closeTabAt(i) {
    if (busySaving()) { toast(BUSY_WORDS, true); return; }
    const r = Bill.tabList()[i];
    if (!r) return;
    if (r.lines || r.editing) {
      const body = r.editing ? `The correction to ${esc(r.editing)} is dropped — the saved bill does not change.`
        : `${esc(r.who || 'This bill')} has ${lines(r.lines)} on it — nothing has been saved.`;
      if (!(await confirmBox('Close this bill?', body))) return;
      if (busySaving()) { toast(BUSY_WORDS, true); return; }
    }
    if (i === Bill.activeTab()) dropCounterState();
    held(() => Bill.closeTab(i));
    bringForward();
  }
  function stepTab(by) {
    const n = Bill.tabList().length;
    if (n < 2) return;
    goTab((Bill.activeTab() + by + n) % n);
  }

  async function clearBill() {
    const n = Bill.state.lines.length;
    if (isOn('confirmClear', true) && n && !(await confirmBox('Clear this bill?', `${lines(n)} will be thrown away.`))) return;
    if (has('Billing', 'dropWatch')) quietly(() => Billing.dropWatch());
    dropCounterState();
    held(() => Bill.clear());
    peekNo();
    draw();
    toItem();
  }

  async function accept() {
    const s = Bill.state;
    const t = Bill.totals();
    const ok = await confirmBox('Accept the bill?',
      `${s.lines.length} item(s) - <b>${esc(money(t.grandTotal))}</b>.<br>Enter saves and prints. Esc goes back to the bill.`);
    if (ok) act('saveprint'); else toItem();
  }

  const peekNo = () => { if (typeof Bill.peekNo === 'function') quietly(() => Bill.peekNo()); };

  // The new patient (or firm) card: the party's boxes in one dialog, for the
  // skins that keep them off the bill.
  // ================================================================ putting medicines on

  function commitMed(p, loose, opts = {}) {
    if (!p) return;
    if (loose && !(Bill.perPack(p) > 1)) { toast(`${p.name} is not sold in cut units — set the pack size on the medicine.`, true); return; }
    const sell = Bill.sellableBatches(p);
    if (Bill.batchesOf(p).length && !sell.length) {
      const x = extraOf(p);
      const mate = saltMode() && trim(x.salt) && medicines().some((m) => m !== p && trim(extraOf(m).salt).toLowerCase() === trim(x.salt).toLowerCase() && Bill.stockOf(m) > 0);
      if (mate) { toast(`${p.name}: every batch is finished or expired — the same salt is on your shelf`, true); otherBrands(p, 'out'); return; }
      toast(`${p.name}: every batch is finished or expired.`, true);
      return;
    }
    const qty = opts.qty || read(_in.query).qty || 0;
    if (sell.length > 1) { askBatch(p, { loose, qty, scan: !!opts.scan }); return; }
    place(p, Bill.firstBatch(p), loose, qty, !!opts.scan);
  }

  function place(p, batch, loose, qty, scan) {
    const r = held(() => Bill.add(p, { batch, loose: !!loose, qty: qty || 1 }));
    if (!r || r.error) {
      if (scan) { draw(); toItem(); }
      toast(r ? r.error : 'Could not put it on the bill', true);
      return false;
    }
    if (r.warning) toast(r.warning, true);
    if (r.notice) toast(r.notice);
    _in.query = '';
    _in.pick = 0;
    _in.national = { text: '', rows: null };
    _in.editing = r.line;
    draw();
    if (qty || scan) toItem(); else toQty(r.line);
    return true;
  }

  // Which batch is in the chemist's hand, and whether the strip is sold whole or cut.
  function askBatch(p, { loose, qty, scan }) {
    const rows = Bill.sellableBatches(p);
    const pp = Bill.perPack(p);
    const cuttable = pp > 1;
    let cut = !!loose && cuttable;
    let at = 0;
    let taken = false;
    const pack = packWord(p);
    const unit = cutWord(p);
    const rowsHtml = () => rows.map((b, i) => {
      const exp = Bill.batchExp(b);
      const ml = exp ? Bill.monthsLeft(exp) : null;
      const mark = Bill.isExpired(b) ? ' expired' : Bill.expiringSoon(b) ? ' soon' : '';
      const rate = Bill.rateFor(b, p);
      const stock = Bill.batchQty(b);
      return `<button type="button" class="bd-row${i === at ? ' on' : ''}" data-batch="${i}">`
        + `<kbd>${i < 9 ? i + 1 : ''}</kbd><span class="bd-no">${esc(Bill.batchNo(b) || '—')}</span>`
        + `<span class="bd-exp${mark}">${esc(exp ? (Dates.expiryShow(exp) || exp) : '—')}${mark && ml !== null ? ` · ${ml}m` : ''}</span>`
        + `<span class="bd-rate">${esc(cut ? fig(rate / pp) + '/' + unit : fig(rate))}</span>`
        + `<span class="bd-left">${esc(cut ? qtyText(Money.round2(stock * pp)) + ' ' + unit : qtyText(stock) + ' ' + pack)} left</span></button>`;
    }).join('');
    const modeHtml = () => {
      if (!cuttable) return '';
      const rate = Bill.rateFor(rows[at], p);
      return '<div class="bd-mode"><span>Sell as</span>'
        + `<button type="button" class="bd-way${cut ? '' : ' on'}" data-cut="0">Full ${esc(pack)} ${esc(fig(rate))}</button>`
        + `<button type="button" class="bd-way${cut ? ' on' : ''}" data-cut="1">Cut ${esc(unit)} ${esc(fig(rate / pp))} each</button>`
        + `<span class="bd-note">1 ${esc(pack)} = ${esc(qtyText(pp))} ${esc(unit)} <kbd>L</kbd></span></div>`;
    };
    const html = `<h3>${esc(p.name)}</h3><div class="sub">Which batch is in your hand? — ↑↓ Enter, or press its number${cuttable ? ' · L to switch between whole and cut' : ''}</div>`
      + `<div class="bd-body">${modeHtml()}<div class="bd-rows">${rowsHtml()}</div></div>`;
    let close = null;
    close = modal(html, (back, shut) => {
      const body = back.querySelector('.bd-body');
      const redraw = () => {
        body.innerHTML = modeHtml() + `<div class="bd-rows">${rowsHtml()}</div>`;
        wireRows();
        const on = body.querySelector(`[data-batch="${at}"]`);
        if (on) on.focus();
      };
      const take = (i) => {
        if (taken || !rows[i]) return;
        taken = true;
        shut();
        place(p, rows[i], cut, qty, scan);
      };
      function wireRows() {
        body.querySelectorAll('[data-batch]').forEach((el) => {
          el.addEventListener('click', () => take(Number(el.dataset.batch)));
          el.addEventListener('focus', () => {
            const i = Number(el.dataset.batch);
            if (i !== at) { at = i; body.querySelectorAll('[data-batch]').forEach((r) => r.classList.toggle('on', Number(r.dataset.batch) === at)); }
          });
        });
        body.querySelectorAll('[data-cut]').forEach((el) => el.addEventListener('click', () => { cut = el.dataset.cut === '1'; redraw(); }));
      }
      wireRows();
      back.addEventListener('keydown', (e) => {
        if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          at = Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
          redraw();
        } else if (e.key === 'Enter') {
          const t = e.target;
          if (t && t.dataset && t.dataset.cut !== undefined) return;
          e.preventDefault();
          take(at);
        } else if (/^[1-9]$/.test(e.key) && Number(e.key) <= rows.length) {
          e.preventDefault();
          take(Number(e.key) - 1);
        } else if ((e.key === 'l' || e.key === 'L') && cuttable) {
          e.preventDefault();
          cut = !cut;
          redraw();
        }
      }, true);
      setTimeout(() => { const on = body.querySelector(`[data-batch="${at}"]`); if (on && !taken) on.focus(); }, 0);
    }, () => { if (!taken) toItem(); });
    return close;
  }

  // ---- The national list, when the shelf has nothing.
  function askNational() {
    const t = _in.query;
    if (looksLikeCode(t)) { clearTimeout(_in.nationalTimer); _in.nationalTimer = null; return; }
    if (trim(t).length < MIN_LOOKUP || read(t).list.length || (_in.national.text === t && _in.national.rows)) return;
    clearTimeout(_in.nationalTimer);
    _in.nationalTimer = setTimeout(async () => {
      _in.nationalTimer = null;
      if (!has('Master', 'search')) return;
      let rows = null;
      try { rows = await Master.search(t, NATIONAL_ROWS); } catch { return; }
      if (_in.query !== t) return;
      _in.national = { text: t, rows: Array.isArray(rows) ? rows.slice(0, NATIONAL_ROWS) : [] };
      const a = document.activeElement;
      if (a && a.id === 'entry' && _in.root && _in.root.contains(a) && !dialogOpen() && !drawEntry()) { draw(); toItem(true); }
    }, NATIONAL_PAUSE_MS);
  }

  let stocking = false;
  // Settles once the dialog is gone, the medicine on the bill or not, so the
  // screen that asked can draw what changed.
  function stockAndSell(row) {
    if (stocking || !row) return Promise.resolve();
    stocking = true;
    let closed;
    const done = new Promise((ok) => { closed = ok; });
    const f = has('Master', 'asMedicine') ? Master.asMedicine(row) : { name: row.name, brand: row.mfr, salt: row.salt, unit: row.unit, mrp: row.mrp };
    const html = `<h3>${esc(f.name)}</h3><div class="sub">${esc(f.brand || '')}${f.salt ? ' · ' + esc(f.salt) : ''}<br>Not on your shelf yet. Add the box you are holding and it goes on the bill.</div>`
      + '<div class="ss-grid">'
      + '<label>Batch no.<input data-ss="batch" placeholder="if it has one"></label>'
      + '<label>Expiry<input data-ss="exp" placeholder="06/27 · if any"></label>'
      + '<label>Qty received<input data-ss="qty" type="number" min="0" step="1" value="1"></label>'
      + `<label>MRP<input data-ss="mrp" type="number" step="0.01" value="${f.mrp ? esc(f.mrp) : ''}"></label>`
      + '<label>Purchase rate<input data-ss="cost" type="number" step="0.01"></label>'
      + `<label>Sold as<input data-ss="unit" value="${esc(f.unit || '')}"></label></div>`
      + '<div class="error"></div><div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button>'
      + '<button type="button" class="primary" data-yes>Add and put on the bill</button></div>';
    modal(html, (back, close) => {
      const v = (k) => back.querySelector(`[data-ss="${k}"]`).value;
      const err = back.querySelector('.error');
      const yes = back.querySelector('[data-yes]');
      if (typeof Dates.autoSlash === 'function') Dates.autoSlash(back.querySelector('[data-ss="exp"]'));
      back.querySelector('[data-no]').addEventListener('click', () => close());
      yes.addEventListener('click', async () => {
        if (yes.disabled) return;
        err.textContent = '';
        const mrp = num(v('mrp'));
        if (!(mrp > 0)) { err.textContent = 'The printed MRP is what it is billed at — type it.'; return; }
        const exp = trim(v('exp'));
        if (exp && !Dates.expiry(exp)) { err.textContent = 'That expiry is not a date the app can read — type it as 06/27, or leave it empty.'; return; }
        const qty = num(v('qty'));
        const cost = num(v('cost'));
        const extra = { app: 'pharmacy', salt: f.salt || '', form: f.form || '' };
        if (num(f.unitsPerPack) > 1) { extra.unitsPerPack = num(f.unitsPerPack); extra.looseUnit = 'Tab'; }
        extra.batches = [{ batchNo: trim(v('batch')), expiryDate: exp, stock: qty, mrp, cost }];
        const product = {
          name: f.name, brand: f.brand || '', sellingPrice: mrp, purchasePrice: cost, mrp, gstType: 'include', gstRate: '5%',
          unit: trim(v('unit')) || f.unit || '', category: 'Health', quantity: qty, extra,
        };
        const was = yes.textContent;
        yes.disabled = true;
        yes.textContent = 'Adding…';
        try {
          const ans = await API.request('/products', { method: 'POST', body: product });
          const filed = (ans && ans.product) || ans;
          close();
          const list = medicines();
          list.unshift(filed);
          if (typeof _in.onStocked === 'function') quietly(() => _in.onStocked(filed));
          _in.query = '';
          _in.national = { text: '', rows: null };
          place(filed, Bill.firstBatch(filed), false, 0, false);
          toast(`${filed.name} added to your shelf and put on the bill`);
        } catch (e) {
          yes.disabled = false;
          yes.textContent = was;
          err.textContent = (e && e.message) || 'Could not add it';
        }
      });
    }, () => { stocking = false; closed(); });
    return done;
  }

  function otherBrands(p, why) {
    if (!saltMode()) return;
    const target = p || (Bill.state.lines.length ? Bill.state.lines[Bill.state.lines.length - 1]._product : null);
    const S = other('SaltUI');
    const picks = { list: medicines(), onPick: (m) => commitMed(m, false), onMarket: (row) => stockAndSell(row) };
    // Nothing under the caret: the salt finder on what was typed. A medicine without a salt says so.
    if (!target) { if (S && typeof S.finder === 'function') quietly(() => S.finder(_in.query, picks)); return; }
    quietly(() => S.sameSalt(target, {
      list: medicines(), why,
      onPick: (m) => commitMed(m, false),
      onMarket: (row) => stockAndSell(row),
    }));
  }

  async function offerRegulars(party) {
    const R = other('Regulars');
    if (!R || typeof R.of !== 'function') return;
    const s = Bill.state;
    const who = Object.assign({}, party || {});
    if (!trim(who.name)) who.name = s.customerName;
    if (!trim(who.phone)) who.phone = s.customerPhone;
    if (!trim(who.name) && !trim(who.phone)) return;
    const phoneAsked = trim(s.customerPhone).replace(/\D/g, '').slice(-10);
    let bills = [], notes = [];
    try { bills = has('Reports', 'load') ? await Reports.load() : []; } catch { bills = []; }
    try { notes = has('Reports', 'creditNotes') ? await Reports.creditNotes() : []; } catch { notes = []; }
    const rows = quietly(() => R.of(who, bills, notes)) || [];
    if (!rows.length) return;
    const phoneNow = trim(Bill.state.customerPhone).replace(/\D/g, '').slice(-10);
    if (phoneAsked && phoneNow && phoneAsked !== phoneNow) return;
    _in.regulars = { party: who, rows };
    draw();
    toItem();
  }
  function takeRegulars(rows) {
    const R = other('Regulars');
    if (!R || typeof R.addToBill !== 'function') return;
    const r = held(() => R.addToBill(rows, medicines())) || { added: 0, missing: [] };
    _in.regulars = null;
    _in.query = '';
    _in.pick = 0;
    draw();
    if (r.added) toast(`${lines(r.added)} added — what they usually take`);
    if (r.missing && r.missing.length) toast(`Not on the shelf: ${r.missing.join(', ')}`, true);
    toItem();
  }

  // ================================================================ barcodes

  // A scan that stalls arrives as runs of digits a moment apart: they are one
  // code, so `split` keeps the digits of the runs before this one (each begun
  // within SCAN_SPLIT of the last key, the first of them at scanner speed).
  const wedge = { keys: '', at: 0, el: null, was: null, split: false, code: '', codeAt: 0 };
  const typeable = (el) => !!el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable);
  const valueOf = (el) => (typeable(el) && 'value' in el && el.value !== '' ? el.value : null);

  function scanRun() {
    const c = wedge.code;
    const fresh = c && performance.now() - wedge.codeAt <= SCAN_KEPT_MS;
    wedge.code = '';
    return fresh ? c : '';
  }

  // Asked on every key: whether the screen is open without making the page lay
  // itself out, which at scanner speed would hold each key past the next. The
  // keyboard look over the shell hides the counter without a hidden mark.
  const openNow = () => !!_in.root && _in.root.isConnected && !_in.root.closest('[hidden], .tp-on');
  // A box of any other part of the page (the title bar, a box over the
  // shell) keeps what is typed in it, however fast, and its own Enter.
  const counters = (el) => !typeable(el) || _in.root.contains(el) || !!el.closest('#tbslot');

  const codeCell = (el) => !!el && el.tagName === 'INPUT' && el.classList.contains('bl-cell') && _in.root.contains(el) && looksLikeCode(el.value);

  function onScanKey(e) {
    if (!openNow() || dialogOpen() || document.querySelector('.bs-studio') || !counters(e.target)) return;
    // A day box takes a day, never a code, however fast it is typed.
    if (e.target && e.target.hasAttribute && e.target.hasAttribute('data-day-box')) return;
    const now = e.timeStamp || performance.now();
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      if (e.repeat || now - wedge.at > SCAN_GAP || !wedge.keys) {
        const stalled = !e.repeat && /^\d$/.test(e.key) && e.target === wedge.el && now - wedge.at <= SCAN_SPLIT
          && /^\d+$/.test(wedge.keys) && (wedge.split || wedge.keys.length > 1);
        if (stalled) wedge.split = true;
        else {
          wedge.keys = '';
          wedge.split = false;
          wedge.el = e.target;
          wedge.was = valueOf(e.target);
        }
      }
      if (e.repeat) { wedge.keys = ''; wedge.split = false; wedge.at = now; return; }
      wedge.keys += e.key;
      wedge.at = now;
      if (!typeable(e.target) && e.key !== ' ') toItem(true);
      return;
    }
    if (e.key !== 'Enter') return;
    const run = trim(wedge.keys);
    const quick = now - wedge.at <= 2 * SCAN_GAP;
    const began = wedge.el;
    const was = wedge.was;
    wedge.keys = '';
    wedge.split = false;
    // A line's cell holding a code bills it on its own Enter, whole, whatever its keys' pace.
    if (run.length < SCAN_MIN || !quick || codeCell(e.target)) return;
    if (e.target && e.target.id === 'entry' && _in.root.contains(e.target)) {
      wedge.code = run;
      wedge.codeAt = performance.now();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (began && began === e.target && 'value' in began) {
      began.value = was === null ? '' : was;
      began.dispatchEvent(new Event(began.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
    }
    if (!billScan(run)) linkCode(run);
  }

  // A code on a medicine goes straight on the bill; answers whether it was one.
  function billScan(code) {
    let c = trim(code);
    if (!c) return false;
    let qty = 1;
    let p = null;
    const m = QTY_RE.exec(c);
    if (m && trim(m[1]) && Number(m[2]) > 0) {
      p = onCode(m[1]);
      if (p) { c = trim(m[1]); qty = Number(m[2]); }
    }
    if (!p) p = onCode(c);
    if (!p) return false;
    _in.query = '';
    _in.pick = 0;
    const sell = Bill.sellableBatches(p);
    if (Bill.batchesOf(p).length && !sell.length) {
      draw();
      toItem();
      toast(`${p.name}: every batch is finished or expired.`, true);
      return true;
    }
    const same = Bill.state.lines.slice().reverse().find((l) => l._product === p && !l.loose && !l.back);
    if (same) {
      const b = !trim(same.batchNumber) ? Bill.firstBatch(p) : sell.find((x) => Bill.batchNo(x) === same.batchNumber);
      if (!trim(same.batchNumber) || b) { place(p, b || Bill.firstBatch(p), false, qty, true); return true; }
    }
    if (sell.length > 1) { askBatch(p, { loose: false, qty, scan: true }); return true; }
    place(p, Bill.firstBatch(p), false, qty, true);
    return true;
  }

  let linking = false;
  function linkCode(code) {
    if (linking) return;
    linking = true;
    _in.query = '';
    _in.pick = 0;
    draw();
    let at = 0;
    let found = [];
    let taken = false;
    const html = `<h3>New barcode — ${esc(code)}</h3><div class="sub">No medicine on your shelf has this code yet. Pick the one in your hand: the code is saved on it, and from the next scan it goes straight on the bill.</div>`
      + '<label class="lk-box">Medicine<input data-own-enter data-link placeholder="Type its name — ↑↓ Enter"></label><div class="lk-list"></div>';
    modal(html, (back, close) => {
      const input = back.querySelector('[data-link]');
      const list = back.querySelector('.lk-list');
      const drawList = () => {
        list.innerHTML = found.map((p, i) => `<div class="lk-row${i === at ? ' on' : ''}" data-lk="${i}"><b>${esc(p.name)}</b> <span>${esc(p.brand || '')}</span>`
          + ` <span>${esc(money(p.mrp || p.sellingPrice))}</span> <span>${esc(Bill.stockWords(p))}</span></div>`).join('');
        list.querySelectorAll('[data-lk]').forEach((el) => el.addEventListener('mousedown', (e) => { e.preventDefault(); take(found[Number(el.dataset.lk)]); }));
      };
      const take = (p) => {
        if (taken || !p) return;
        taken = true;
        const kept = keepCode(p, code);
        close();
        billScan(code);
        kept.then(() => toast(`Barcode saved on ${p.name} — the next scan goes straight on the bill`),
          (e) => toast(`${p.name} is on the bill, but its barcode was not saved (${(e && e.message) || 'no connection'}). It works until the app is closed.`, true));
      };
      input.addEventListener('input', () => { found = trim(input.value) ? Search.rank(medicines(), input.value, LINK_MATCHES) : []; at = 0; drawList(); });
      input.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          at = Math.max(0, Math.min(found.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
          drawList();
        } else if (e.key === 'Enter') { e.preventDefault(); take(found[at]); }
      });
      setTimeout(() => input.focus(), 0);
    }, () => { linking = false; if (!taken) toItem(); });
  }

  async function keepCode(p, code) {
    const c = trim(code);
    if (!p || !c || codesOf(p).includes(c.toLowerCase())) return p;
    let body;
    if (!trim(p.barcode)) {
      p.barcode = c;
      body = { barcode: c };
    } else {
      p.extra = p.extra && typeof p.extra === 'object' ? p.extra : {};
      const list = Array.isArray(p.extra.barcodes) ? p.extra.barcodes.slice() : [];
      list.push(c);
      p.extra.barcodes = list;
      body = { 'extra.barcodes': list };
    }
    const ans = await API.request('/products/' + encodeURIComponent(idOf(p)), { method: 'PUT', body, noLock: true });
    const filed = ans && (ans.product || ans.data);
    if (filed && typeof Shelf !== 'undefined' && typeof Shelf.merge === 'function') {
      try { await Shelf.merge('medicines', filed); } catch { /* the kept copy catches up at the next read */ }
    }
    return filed || p;
  }

  Object.assign(_in, {
    act, onScanKey, peekNo, stepTab, toItem, toItemSoon, wire,
  });
  Object.assign(Billing, {
    act, stockAndSell, commitMed, otherBrands, offerRegulars, takeRegulars, keepCode,
  });
})();
