// The page script's shelf screens: Medicines, Expiry and Low stock, reading the
// shelf, and the offer of a newer national list.
(() => {
  'use strict';
  const _in = Launch._app;
  const {
    byId, editMedicine, escHtml, fnOf, medicinesNow, mountCounter, paneOf, part, show, textOf,
    tryCall,
  } = _in;

  // ---- The shelf: Medicines, Expiry and Low stock ----
  // One list of the shop's medicines, read through the kept copy and replaced
  // whole by every read; the three screens draw from it and keep nothing else.

  const LIST_CAP = 500;                     // more than this drawn at once froze the window
  const NOTE_OFF_KEY = 'ph_master_note_off';
  const DASH = '—';
  const SOLD_OUT_TITLE = 'Sold out — the last batch, kept for returns, recalls and the next order';
  const NOTHING_EXPIRING = 'Nothing expiring in the next six months.';

  // Neighbours the shelf uses beyond the page's own table of them.
  const given = (v) => v !== undefined && v !== null && String(v).trim() !== '';
  const numOf = (v) => { const M = part.Money(); return M ? M.num(v) : (Number(v) || 0); };
  const qtyText = (v) => { const M = part.Money(); return M ? M.qty(v) : String(numOf(v)); };
  const moneyText = (v) => { const M = part.Money(); return M ? M.money(v) : numOf(v).toFixed(2); };
  const amountOr = (v) => (given(v) ? moneyText(v) : DASH);
  const groupIn = (n) => Number(n).toLocaleString('en-IN');
  const idText = (m) => {
    if (!m) return '';
    const id = given(m._id) ? m._id : given(m.id) ? m.id : '';
    return textOf(id);
  };
  const extraOf = (m) => (m && m.extra && typeof m.extra === 'object' ? m.extra : {});
  const companyOf = (m) => textOf(extraOf(m).manufacturer).trim() || textOf(m && m.brand).trim();

  function shelfSetting(key, dflt) {
    const get = fnOf('Settings', 'get');
    if (!get) return dflt;
    try { const v = get(key); return v === undefined || v === null || v === '' ? dflt : v; } catch { return dflt; }
  }
  function expiryMonths() {
    const n = numOf(shelfSetting('expiryMonths', 3));
    return n >= 1 ? Math.min(24, Math.floor(n)) : 3;
  }
  const lowDefault = () => Math.max(0, numOf(shelfSetting('lowDefault', 5)));
  const wholesaleCounter = () => shelfSetting('bizType', 'retail') === 'wholesale';

  // Batch readers: the bill's, which know every spelling other clients file under.
  const B = () => part.Bill();
  const batchesOf = (m) => (B() ? B().batchesOf(m) : (Array.isArray(extraOf(m).batches) ? extraOf(m).batches : []));
  const batchQty = (b) => (B() ? B().batchQty(b) : numOf(b && (b.stock != null ? b.stock : b.qty)));
  const batchExp = (b) => (B() ? B().batchExp(b) : textOf(b && (b.expiryDate || b.exp || b.expiry)));
  const batchNo = (b) => (B() ? B().batchNo(b) : textOf(b && (b.batchNo || b.batch)));
  const stockOf = (m) => (B() ? numOf(B().stockOf(m)) : numOf(m && m.quantity));
  const expiryKey = (t) => { const D = typeof Dates !== 'undefined' ? Dates : null; return D ? D.expiry(t) : ''; };
  const monthsLeft = (t) => { const D = typeof Dates !== 'undefined' ? Dates : null; return D ? D.monthsLeft(t) : null; };

  // The batch a row shows: the dated one in stock that expires first; with
  // nothing in stock, the last batch, greyed as sold out.
  function batchShown(m) {
    const list = batchesOf(m);
    let next = null;
    let nextKey = '';
    for (const b of list) {
      if (!(batchQty(b) > 0)) continue;
      const k = expiryKey(batchExp(b));
      if (k && (!next || k < nextKey)) { next = b; nextKey = k; }
    }
    if (next) return { batch: next, soldOut: false };
    if (!list.length || stockOf(m) > 0) return { batch: null, soldOut: false };
    let last = null;
    let lastKey = '';
    for (const b of list) {
      const k = expiryKey(batchExp(b));
      if (k && (!last || k >= lastKey)) { last = b; lastKey = k; }
    }
    return { batch: last || list[list.length - 1], soldOut: true };
  }

  // The expiry as stored, marked by the months it has left.
  function expiryCell(stored) {
    const t = textOf(stored).trim();
    if (!t) return { text: DASH, cls: '' };
    const left = monthsLeft(t);
    if (left === null) return { text: t, cls: '' };
    if (left < 0) return { text: `${t} · expired`, cls: 'expired' };
    if (left <= expiryMonths()) return { text: `${t} · ${left}m`, cls: 'soon' };
    return { text: t, cls: '' };
  }
  const td = (text, cls, title) => `<td${cls ? ` class="${cls}"` : ''}${title ? ` title="${escHtml(title)}"` : ''}>${text}</td>`;
  const rackChip = (m) => { const r = textOf(extraOf(m).rack).trim(); return r ? `<span class="chip">${escHtml(r)}</span>` : DASH; };

  function thumbOf(m) {
    const thumb = fnOf('MedImg', 'thumb');
    if (!thumb) return '';
    try { return textOf(thumb(m)); } catch { return ''; }
  }
  // The medicine cell: its picture, its name, and the salt, item code and company under it.
  function nameCell(m) {
    const x = extraOf(m);
    const bits = [];
    if (textOf(x.salt).trim()) bits.push(escHtml(textOf(x.salt).trim()));
    if (textOf(m.sku).trim()) bits.push(`<b>${escHtml(textOf(m.sku).trim())}</b>`);
    if (companyOf(m)) bits.push(escHtml(companyOf(m)));
    const under = bits.length ? `<div class="ls-under">${bits.join(' · ')}</div>` : '';
    return `<td class="ls-med"><div class="ls-medin">${thumbOf(m)}<div class="ls-text"><div class="ls-name">${escHtml(m.name)}</div>${under}</div></div></td>`;
  }

  function medicineRow(m, i, ticks) {
    const Bi = B();
    const { batch, soldOut } = batchShown(m);
    const cells = [];
    if (ticks) { try { cells.push(textOf(part.Bulk().cell(idText(m)))); } catch { cells.push('<td></td>'); } }
    cells.push(nameCell(m));
    cells.push(td(rackChip(m)));
    cells.push(td(textOf(m.unit).trim() ? escHtml(textOf(m.unit).trim()) : DASH));
    const stock = stockOf(m);
    const short = (Array.isArray(extraOf(m).shortfalls) ? extraOf(m).shortfalls : []).reduce((a, x) => a + numOf(x && x.packs), 0);
    if (stock <= 0 && short > 0) cells.push(td(`0 · ${escHtml(qtyText(short))} short`, 'num out', 'Sold past the shelf: bills took more than was left'));
    else if (stock <= 0) cells.push(td('0', 'num out'));
    else {
      const words = Bi ? Bi.stockWords(m) : qtyText(stock);
      const level = numOf(m.minStock);
      cells.push(td(escHtml(words), level > 0 && stock <= level ? 'num low' : 'num'));
    }
    if (soldOut) {
      cells.push(td(escHtml(batchNo(batch) || DASH), 'soldout', SOLD_OUT_TITLE));
      cells.push(td(escHtml((textOf(batchExp(batch)).trim() || DASH) + ' · sold out'), 'soldout', SOLD_OUT_TITLE));
    } else {
      cells.push(td(batch ? escHtml(batchNo(batch)) : ''));
      const e = expiryCell(batch ? batchExp(batch) : '');
      cells.push(td(escHtml(e.text), e.cls));
    }
    const cost = Bi ? Bi.unitCost(m, batch) : null;
    if (cost === null) cells.push(td(DASH, 'num', 'No purchase price on record for this medicine'));
    else if (Bi.underCost(m, batch)) cells.push(td(moneyText(cost), 'num out', 'This is priced below what the stock cost'));
    else cells.push(td(moneyText(cost), 'num', 'What one unit of the batch shown cost you'));
    const mrp = amountOr(m.mrp);
    cells.push(td(mrp, 'num'));
    if (wholesaleCounter() && Bi) {
      const rate = Bi.rateFor(Bi.firstBatch(m), m);
      cells.push(td(rate > 0 ? moneyText(rate) : DASH, 'num', `Trade rate — what a firm pays. MRP is ${mrp}`));
    } else {
      // The form files 0 for "no price of its own": that is not what it sells for.
      cells.push(td(numOf(m.sellingPrice) > 0 ? moneyText(m.sellingPrice) : DASH, 'num'));
    }
    cells.push(`<td><button type="button" class="ls-edit" data-edit>Edit</button></td>`);
    return `<tr class="pick" tabindex="0" data-i="${i}">${cells.join('')}</tr>`;
  }

  // The line under a capped table; hidden when everything is drawn.
  function capLine(id, shown, count, how) {
    const el = byId(id);
    if (!el) return;
    el.hidden = count <= shown;
    el.textContent = el.hidden ? '' : `Showing the first ${shown} of ${count}. ${how}`;
  }
  function sayInPlace(id, words) {
    const el = byId(id);
    if (!el) return;
    el.textContent = words;
    el.hidden = !words;
  }
  function offerExport(slotId, record) {
    const slot = byId(slotId);
    if (!slot) return;
    const E = part.Export();
    if (!record || !E || typeof E.buttons !== 'function' || typeof E.wire !== 'function') { slot.replaceChildren(); return; }
    try {
      slot.innerHTML = textOf(E.buttons());
      E.wire(slot, Object.assign({ stamp: 'list' }, record));
    } catch (e) { console.error(e); slot.replaceChildren(); }
  }

  function shelfMatches(q) {
    const all = _in.medicines;
    if (!textOf(q).trim()) return all.slice();
    const matches = fnOf('Search', 'matches');
    if (!matches) {
      const t = textOf(q).trim().toLowerCase();
      return all.filter((m) => textOf(m && m.name).toLowerCase().includes(t));
    }
    return all.filter((m) => { try { return !!m && matches(m, q); } catch { return false; } });
  }

  // The Medicines export: one row per batch, one for a medicine with none.
  function medicinesDataset(list) {
    const Bi = B();
    const trade = wholesaleCounter();
    const numOr = (v) => (given(v) ? numOf(v) : '');
    const columns = [
      { label: 'Medicine' }, { label: 'Company' }, { label: 'Salt' }, { label: 'Pack' }, { label: 'Unit' },
      { label: 'Rack' }, { label: 'HSN' }, { label: 'GST %' }, { label: 'Schedule' },
      { label: 'Batch', perBatch: true }, { label: 'Expiry', perBatch: true },
      { label: 'Batch qty', num: true, perBatch: true }, { label: 'Batch cost', num: true, perBatch: true },
      { label: 'Total stock', num: true }, { label: 'Min stock', num: true }, { label: 'MRP', num: true },
      { label: trade ? 'Trade rate' : 'Selling price', num: true }, { label: 'Stock value', num: true },
    ];
    const rows = [];
    for (const m of list) {
      const x = extraOf(m);
      const total = stockOf(m);
      const rate = trade && Bi ? Bi.rateFor(Bi.firstBatch(m), m) : numOr(m.sellingPrice);
      const head = [textOf(m.name), companyOf(m), textOf(x.salt), textOf(x.pack), textOf(m.unit), textOf(x.rack),
        textOf(given(m.hsnCode) ? m.hsnCode : x.hsn), textOf(m.gstRate).replace('%', '').trim(), textOf(x.schedule)];
      const tail = [total, numOr(m.minStock), numOr(m.mrp), rate, total * numOf(m.purchasePrice)];
      const batches = batchesOf(m);
      if (!batches.length) rows.push([...head, '', '', '', '', ...tail]);
      for (const b of batches) {
        const cost = given(b && b.cost) ? b.cost : b && b.purchaseRate;
        rows.push([...head, batchNo(b), textOf(batchExp(b)), batchQty(b), numOr(cost), ...tail]);
      }
    }
    return { columns, rows, kpis: [], hasBatchRows: true };
  }

  function render() {
    const body = byId('medRows');
    if (!body) return;
    const box = byId('medSearch');
    const q = box ? box.value : '';
    const typed = textOf(q).trim();
    const list = shelfMatches(q);
    const all = _in.medicines.length;
    const count = byId('medCount');
    if (count) count.textContent = typed ? `${list.length} of ${all}` : `${all} medicines`;
    const Bulk = part.Bulk();
    const ticks = !!(Bulk && typeof Bulk.cell === 'function');
    const tickHead = byId('medTickHead');
    if (tickHead) tickHead.hidden = !ticks;

    if (!list.length) {
      body.replaceChildren();
      _in.medDrawn = [];
      capLine('medMore', 0, 0, '');
      sayInPlace('medEmpty', all ? `Nothing matches “${typed}”.` : 'No medicines yet — add the first one.');
      offerExport('medExport', null);
    } else {
      sayInPlace('medEmpty', '');
      offerExport('medExport', {
        title: 'Medicines', sub: typed ? `Matching “${typed}”` : 'The whole shelf',
        dataset: () => medicinesDataset(list),
      });
      _in.medDrawn = list.slice(0, LIST_CAP);
      body.innerHTML = _in.medDrawn.map((m, i) => medicineRow(m, i, ticks)).join('');
      capLine('medMore', _in.medDrawn.length, list.length, 'Search to find any of the others.');
    }

    // Neighbours' parts of the screen, each only when it is on the page.
    const table = byId('medTable');
    if (typeof MedImg !== 'undefined' && MedImg && typeof MedImg.wire === 'function' && table) {
      try { MedImg.wire(table); } catch (e) { console.error(e); }
    }
    if (ticks) {
      tryCall('Bulk', 'wire', body, _in.medDrawn);
      if (byId('medBulkBar')) tryCall('Bulk', 'bar', byId('medBulkBar'));
      if (byId('medBulk')) tryCall('Bulk', 'menu', byId('medBulk'), { onUpload: () => show('import'), shown: _in.medDrawn });
    }
    const saltSlot = byId('medSalt');
    const slot = fnOf('SaltUI', 'slot');
    if (saltSlot && slot) {
      try { slot(saltSlot, medicinesNow, (m) => editMedicine(m), () => loadMedicines({ fresh: true })); } catch (e) { console.error(e); }
    }
  }

  function renderExpiry() {
    const body = byId('expRows');
    if (!body) return;
    const within = expiryMonths() + 3;
    const found = [];
    for (const m of _in.medicines) {
      for (const b of batchesOf(m)) {
        const q = batchQty(b);
        if (!(q > 0)) continue;
        const left = monthsLeft(batchExp(b));
        if (left === null || left > within) continue;
        found.push({ m, b, q, left, value: q * numOf(m.purchasePrice) });
      }
    }
    found.sort((x, y) => x.left - y.left);     // stable: equal months keep the shelf's order
    const value = found.reduce((s, r) => s + r.value, 0);
    const count = byId('expCount');
    if (count) {
      count.textContent = found.length
        ? `${found.length} ${found.length === 1 ? 'batch' : 'batches'} · ${moneyText(value)} at cost` : '';
    }
    const cells = (r) => {
      const e = expiryCell(batchExp(r.b));
      return { name: textOf(r.m.name), batch: batchNo(r.b) || DASH, expiry: e, stock: r.q, value: r.value };
    };
    if (!found.length) {
      body.replaceChildren();
      _in.expDrawn = [];
      capLine('expMore', 0, 0, '');
      sayInPlace('expEmpty', NOTHING_EXPIRING);
      offerExport('expExport', null);
      return;
    }
    sayInPlace('expEmpty', '');
    const drawn = found.slice(0, LIST_CAP);
    _in.expDrawn = drawn.map((r) => r.m);
    body.innerHTML = drawn.map((r, i) => {
      const c = cells(r);
      return `<tr class="pick" tabindex="0" data-i="${i}">${td(escHtml(c.name))}${td(escHtml(c.batch))}`
        + `${td(escHtml(c.expiry.text), c.expiry.cls)}${td(escHtml(qtyText(c.stock)), 'num')}${td(moneyText(c.value), 'num')}</tr>`;
    }).join('');
    capLine('expMore', drawn.length, found.length, 'Export to see them all.');
    const M = part.Money();
    offerExport('expExport', {
      title: 'Expiring stock', sub: 'Expired first, then what is closest to it',
      dataset: () => ({
        columns: [{ label: 'Medicine' }, { label: 'Batch' }, { label: 'Expiry' },
          { label: 'Stock', num: true }, { label: 'Value at cost', num: true }],
        rows: found.map((r) => { const c = cells(r); return [c.name, c.batch, c.expiry.text, c.stock, M ? M.round2(c.value) : c.value]; }),
        kpis: [], hasBatchRows: false,
      }),
    });
  }

  function renderLowStock() {
    const body = byId('lowRows');
    if (!body) return;
    const shopLevel = lowDefault();
    const found = [];
    for (const m of _in.medicines) {
      if (!m || (m.isService && m.isService !== 'false')) continue;
      const own = numOf(m.minStock);
      const level = own > 0 ? own : shopLevel;
      const stock = stockOf(m);
      if (level > 0 && stock <= level) found.push({ m, stock, level, shop: !(own > 0) });
    }
    found.sort((x, y) => x.stock / x.level - y.stock / y.level);
    const count = byId('lowCount');
    if (count) count.textContent = found.length ? `${found.length} to reorder` : '';
    if (!found.length) {
      body.replaceChildren();
      _in.lowDrawn = [];
      capLine('lowMore', 0, 0, '');
      sayInPlace('lowEmpty', shopLevel > 0 ? 'Nothing is below its reorder level.'
        : 'Set “Reorder below” on a medicine — or a shop-wide one in Settings → Stock & safety — and low medicines appear here.');
      offerExport('lowExport', null);
      return;
    }
    sayInPlace('lowEmpty', '');
    const drawn = found.slice(0, LIST_CAP);
    _in.lowDrawn = drawn.map((r) => r.m);
    body.innerHTML = drawn.map((r, i) => {
      const shopWord = r.shop ? ' <small class="ls-shop" title="The shop-wide figure from Settings">shop</small>' : '';
      return `<tr class="pick" tabindex="0" data-i="${i}">${nameCell(r.m)}${td(rackChip(r.m))}`
        + `${td(escHtml(qtyText(r.stock)), r.stock <= 0 ? 'num out' : 'num low')}`
        + `${td(escHtml(qtyText(r.level)) + shopWord, 'num')}${td(escHtml(companyOf(r.m) || DASH))}</tr>`;
    }).join('');
    capLine('lowMore', drawn.length, found.length, 'Export to see them all.');
    offerExport('lowExport', {
      title: 'Low stock', sub: 'At or below the reorder level',
      dataset: () => ({
        columns: [{ label: 'Medicine' }, { label: 'Rack' }, { label: 'In stock', num: true },
          { label: 'Reorder below', num: true }, { label: 'Company' }],
        rows: found.map((r) => [textOf(r.m.name), textOf(extraOf(r.m).rack).trim() || DASH, r.stock, r.level, companyOf(r.m) || DASH]),
        kpis: [], hasBatchRows: false,
      }),
    });
  }

  // ---- Reading the shelf

  let loadSeq = 0;
  // Whose shelf a read belongs to: a read that lands after a sign-out, or after
  // another person signed in, must not put that shop's medicines back.
  const reader = () => {
    if (!API.tokens.access()) return '';
    const u = API.user.get() || {};
    return textOf(u._id != null ? u._id : u.id) + ':' + textOf(u.staffId);
  };

  function offlineNotice(at) {
    tryCall('Billing', 'toast', `Offline — catalogue as of ${Shelf.when(at)}`, true);
  }

  // Pictures are filled behind the drawn list; the list is drawn again only
  // when some were found and the shelf is still the one they were found for.
  function fillPictures(list) {
    const on = fnOf('MedImg', 'on');
    const fill = fnOf('Master', 'fillPictures');
    let wanted = false;
    try { wanted = !!(on && fill && on()); } catch { wanted = false; }
    if (!wanted) return;
    Promise.resolve().then(() => fill(list)).then((n) => {
      if (n > 0 && _in.medicines === list) render();
    }, () => { /* pictures are a nicety */ });
  }

  async function loadMedicines(opts) {
    const fresh = !!(opts && opts.fresh);
    const seq = ++loadSeq;
    const who = reader();
    const current = () => seq === loadSeq && reader() === who;
    const count = byId('medCount');
    if (count) count.textContent = 'Reading…';
    const landed = (rows) => {
      _in.medicines = Array.isArray(rows) ? rows : [];
      tryCall('Bulk', 'setup', {
        medicines: _in.medicines, onReload: () => loadMedicines({ fresh: true }), onRepaint: () => render(),
      });
      render();
      drawOffer();
      fillPictures(_in.medicines);
    };
    let answer;
    try {
      answer = await Shelf.read('medicines', API.medicines, fresh ? null : (late) => {
        if (!current()) return;
        if (late.failed) { if (late.offline) offlineNotice(late.at); return; }
        landed(late.rows);
      });
    } catch (e) {
      if (!current()) return;
      if (count) count.textContent = '';
      const body = byId('medRows');
      if (body) body.replaceChildren();
      _in.medDrawn = [];
      capLine('medMore', 0, 0, '');
      sayInPlace('medEmpty', `Could not read the catalogue — ${textOf(e && e.message)}`);
      return;
    }
    if (!current()) return;
    landed(answer.rows);
    if (answer.stale && !answer.warm) offlineNotice(answer.at);
  }

  async function refreshShelf() {
    await loadMedicines({ fresh: true });
    mountCounter();
    tryCall('Medicine', 'mount', paneOf('medicine'), medicinesNow);
  }

  // A saved medicine takes its namesake's place, or goes first when new.
  function putOnShelf(m) {
    const id = idText(m);
    const at = id ? _in.medicines.findIndex((x) => idText(x) === id) : -1;
    if (at >= 0) _in.medicines[at] = m;
    else _in.medicines.unshift(m);
  }

  function afterSaved(m) {
    if (!m || typeof m !== 'object') return;
    putOnShelf(m);
    render();
    tryCall('Billing', 'toast', 'Saved');
  }

  // Without this the counter could not find what was just bought until the next read.
  // Each merge reads and rewrites the kept copy whole, so they go one after another.
  let keptMerges = Promise.resolve();
  function afterPurchase(list) {
    for (const m of Array.isArray(list) ? list : []) {
      if (!m || typeof m !== 'object' || !idText(m)) continue;
      putOnShelf(m);
      keptMerges = keptMerges.then(() => Shelf.merge('medicines', m)).catch((e) => console.error(e));
    }
    render();
  }

  // ---- The offer of a newer national list

  let offerBusy = false;

  function drawOffer() {
    const band = byId('medOffer');
    if (!band || offerBusy) return;
    const M = part.Master();
    let due = false;
    try {
      let off = '';
      try { off = textOf(localStorage.getItem(NOTE_OFF_KEY)); } catch { off = ''; }
      due = !!(M && typeof M.stale === 'function' && M.stale()) && off !== textOf(M.EDITION);
    } catch { due = false; }
    if (!due) { band.hidden = true; band.replaceChildren(); return; }
    // The words describe the list this build ships, its count from Master.
    const shipped = (M && M.SHIPPED) || {};
    band.innerHTML = `<b>A newer medicine list is ready.</b> <span>${escHtml(groupIn(shipped.rows))} `
      + `${escHtml(textOf(shipped.about))}.</span> `
      + '<button type="button" class="primary" data-offer="update">Update the list</button> '
      + '<button type="button" data-offer="later">Not now</button>';
    band.hidden = false;
  }

  function offerLater() {
    const M = part.Master();
    try { localStorage.setItem(NOTE_OFF_KEY, textOf(M && M.EDITION)); } catch { /* the offer simply comes back */ }
    const band = byId('medOffer');
    if (band) { band.hidden = true; band.replaceChildren(); }
  }

  async function offerUpdate() {
    const band = byId('medOffer');
    const install = fnOf('Master', 'install');
    if (!band || !install || offerBusy) return;
    offerBusy = true;
    const say = (words) => { band.textContent = words; };
    say('Unpacking the list…');
    try {
      await install((p) => {
        if (!p || p.phase === 'reading') { say('Reading the list…'); return; }
        if (p.phase !== 'storing') return;
        const pct = p.total > 0 ? Math.round((p.done / p.total) * 100) : 0;
        band.innerHTML = `<span>${escHtml(groupIn(p.done))} of ${escHtml(groupIn(p.total))} medicines…</span>`
          + `<span class="ls-bar"><i style="width:${pct}%"></i></span>`;
      });
      offerBusy = false;
      const M = part.Master();
      // An install already running elsewhere answers at once without unpacking.
      if (M && typeof M.stale === 'function' && M.stale()) {
        band.innerHTML = '<span class="ls-fault">The list is already being unpacked — try again when it has finished.</span> '
          + '<button type="button" class="link" data-offer="hide">Hide</button>';
        return;
      }
      band.hidden = true;
      band.replaceChildren();
      tryCall('Billing', 'toast', 'The new medicine list is on this computer');
      fillPictures(_in.medicines);
    } catch (e) {
      offerBusy = false;
      band.innerHTML = `<span class="ls-fault">${escHtml(textOf(e && e.message) || 'The list could not be unpacked.')}</span> `
        + '<button type="button" class="link" data-offer="hide">Hide</button>';
    }
  }

  // Medicines saved offline went up: the kept copy now holds them as filed.
  if (typeof window !== 'undefined') {
    window.addEventListener('ph-outbox-sent', () => { if (reader()) loadMedicines().catch((e) => console.error(e)); });
  }

  Object.assign(_in, {
    afterPurchase, afterSaved, loadMedicines, offerLater, offerUpdate, refreshShelf, render,
    renderExpiry, renderLowStock,
  });
})();
