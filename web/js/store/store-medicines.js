// The store's Medicines page: which of the counter's own medicines the store
// sells, on which shelf each sits, and the bulk bar that changes many at once.
const StoreMedicines = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const numOf = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const LIMIT = 300;
  const SHELF = [['', 'All'], ['on', 'On the store'], ['off', 'Not on the store'], ['featured', 'Featured'], ['hidden', 'Hidden'], ['rx', 'Prescription only']];

  // Page state for the program run; the search text is emptied by a fresh drawing of the console.
  const P = { shelf: '', cat: '', ticked: new Set(), warn: '' };
  let tree;
  let treeReading = null;

  const ctx = () => StoreScreen._ctx();
  const idOf = (m) => text(obj(m)._id || obj(m).id);
  const storeOf = (m) => obj(obj(obj(m).extra).store);
  const needsRx = (m) => typeof Medicine !== 'undefined' && !!Medicine.needsRx(m);
  const blocked = (m, store) => needsRx(m) && !obj(store).sellsPrescription;
  const emptyTree = () => ({ categories: [], products: {}, uncategorized: [] });

  function readTree() {
    if (treeReading) return treeReading;
    const m = StoreScreen.markNow();
    treeReading = (async () => {
      let t;
      try {
        const a = obj(await ctx().api('/store/categories'));
        t = Array.isArray(a.categories) ? { categories: a.categories, products: obj(a.products), uncategorized: list(a.uncategorized) } : emptyTree();
      } catch { t = emptyTree(); }
      treeReading = null;
      if (StoreScreen.markNow() !== m) return;
      tree = t;
      if (StoreScreen._state().page === 'medicines') ctx().render();
    })();
    return treeReading;
  }
  const dropTree = () => { tree = undefined; };
  const treeNow = () => tree || emptyTree();
  const treeHeld = () => tree !== undefined;

  // Where each medicine sits: the first category holding it, and its first
  // sub-category there. Made once per tree read, not once per row and keystroke.
  const placeMaps = new WeakMap();
  function placesOf(t) {
    if (placeMaps.has(t)) return placeMaps.get(t);
    const map = new Map();
    for (const c of list(t.categories)) {
      const subs = Object.keys(obj(c.subProducts));
      for (const raw of list(c.productIds)) {
        const id = text(raw);
        if (map.has(id)) continue;
        map.set(id, { category: text(c.name), sub: subs.find((k) => list(c.subProducts[k]).map(text).includes(id)) || '' });
      }
    }
    placeMaps.set(t, map);
    return map;
  }
  const placeOf = (id, t = treeNow()) => placesOf(t).get(id) || { category: '', sub: '' };
  const placeWords = (p) => (p.category ? p.category + (p.sub ? ' › ' + p.sub : '') : '');

  // What the search looks in, lower-cased once per medicine and made again only when its words change.
  const hays = new WeakMap();
  function hayOf(m) {
    const name = text(m.name), salt = text(obj(m.extra).salt), brand = text(m.brand);
    const h = hays.get(m);
    if (h && h.name === name && h.salt === salt && h.brand === brand) return h.hay;
    const hay = [name, salt, brand].join(' ').toLowerCase();
    hays.set(m, { name, salt, brand, hay });
    return hay;
  }

  // The ids on the store as a set, made once per list the store record holds (a change puts a new list there).
  const onSets = new WeakMap();
  function onSet(store) {
    const ids = obj(store).selectedProductIds;
    if (!Array.isArray(ids)) return new Set();
    const kept = onSets.get(ids);
    if (kept && kept.n === ids.length) return kept.set;
    const set = new Set(ids.map(text));
    onSets.set(ids, { n: ids.length, set });
    return set;
  }

  // The list: search, then the shelf chip, then the category; the first 300 shown.
  // `within`, when given, is an earlier match that holds every medicine this one can.
  function filter(meds, store, state, t = treeNow(), within) {
    const q = text(state.q).trim().toLowerCase();
    const on = onSet(store);
    const out = [];
    for (const m of within || list(meds)) {
      if (q && !hayOf(obj(m)).includes(q)) continue;
      const id = idOf(m);
      const sp = storeOf(m);
      const s = state.shelf;
      if (s === 'on' && !on.has(id)) continue;
      if (s === 'off' && (on.has(id) || blocked(m, store))) continue;
      if (s === 'featured' && !sp.featured) continue;
      if (s === 'hidden' && !sp.hidden) continue;
      if (s === 'rx' && !needsRx(m)) continue;
      if (state.cat === '__none' && !(on.has(id) && !placeOf(id, t).category)) continue;
      if (state.cat && state.cat !== '__none' && placeOf(id, t).category !== state.cat) continue;
      out.push(m);
    }
    return { rows: out.slice(0, LIMIT), matched: out.length, all: out };
  }

  function placeOpts(t, cur, esc) {
    return '<option value="|">— none —</option>' + t.categories.map((k) => `<option value="${esc(k.name)}|"${cur.category === text(k.name) && !cur.sub ? ' selected' : ''}>${esc(k.name)}</option>`
      + list(k.subcategories).map((s) => `<option value="${esc(k.name + '|' + s)}"${cur.category === text(k.name) && cur.sub === text(s) ? ' selected' : ''}>&nbsp;&nbsp;${esc(k.name + ' › ' + s)}</option>`).join('')).join('');
  }

  // Rows drawn at first and at each step down the list: more than a screen
  // shows, so the 300 rows of a match are not all laid out at each keystroke.
  const STEP = 30;
  // The match shown, how many of its rows are drawn, and the whole match with
  // what it was made from, so that a longer search looks only within it.
  const L = { rows: [], drawn: 0, last: null };

  function rowHtml(c, m, store, on, t) {
    const { esc } = c;
    const id = idOf(m);
    const sp = storeOf(m);
    const no = blocked(m, store);
    const isOn = on.has(id);
    const here = placeOf(id, t);
    const sched = text(obj(m.extra).schedule).toUpperCase();
    const tags = (needsRx(m) ? `<span class="st-pay rx">${esc(`Schedule ${sched} — ${no ? 'needs a prescription' : 'prescription checked at order'}`)}</span>` : '')
      + (sp.featured ? '<span class="st-pay paid">Featured</span>' : '') + (sp.hidden ? '<span class="st-pay">Hidden</span>' : '');
    const small = [text(obj(m.extra).salt), text(m.brand), text(m.unit)].filter(Boolean).join(' · ');
    const pic = c.imgUrl(m.imageUrl) ? `<img class="st-thumb" alt="" src="${esc(c.imgUrl(m.imageUrl))}">` : `<span class="st-thumb">${esc(text(m.name).slice(0, 2).toUpperCase() || '?')}</span>`;
    const online = numOf(sp.price) > 0;
    // Only the place it holds until the list is opened: a whole tree in every row is too much to draw per keystroke.
    const cat = no ? '—' : isOn ? `<select data-med-place="${esc(id)}" title="Where it sits on the store"><option value="${esc(here.category + '|' + here.sub)}" selected>${esc(placeWords(here) || '— none —')}</option></select>` : esc(placeWords(here) || '—');
    return `<tr class="${sp.hidden ? 'st-dim' : ''}${P.ticked.has(id) ? ' on' : ''}" data-med="${esc(id)}">`
      + `<td>${no ? '' : `<input type="checkbox" data-med-tick="${esc(id)}" aria-label="${esc('Select ' + text(m.name))}"${P.ticked.has(id) ? ' checked' : ''}>`}</td>`
      + `<td><div class="st-inline">${pic}<div><b>${esc(m.name)}</b>${small ? `<div class="st-hint">${esc(small)}</div>` : ''}${tags}</div></div></td>`
      + `<td>${cat}</td><td class="num">${esc(c.money(online ? sp.price : m.sellingPrice))}${online ? `<div class="st-hint">${esc('counter ' + c.money(m.sellingPrice))}</div>` : ''}</td>`
      + `<td class="num">${esc(typeof Money !== 'undefined' ? Money.qty(m.quantity) : text(m.quantity))}</td>`
      + `<td>${no ? 'Not allowed' : `<label class="st-switch sm"><input type="checkbox" data-med-on="${esc(id)}"${isOn ? ' checked' : ''}><i></i></label>`}</td>`
      + `<td>${no ? '' : `<button type="button" class="ghost sm" data-med-edit="${esc(id)}">Edit</button>`}</td></tr>`;
  }

  // Rows from..to of the match shown, as markup.
  function rowsHtml(c, from, to) {
    const store = obj(c.store);
    const on = onSet(store);
    const t = treeNow();
    let out = '';
    for (let i = from; i < to; i++) out += rowHtml(c, L.rows[i], store, on, t);
    return out;
  }

  // The match for the page's state, kept in L; `keep` holds as many rows drawn as before (a redraw after a tick keeps the scroll).
  // A keystroke (`typed`) that only lengthens the search looks within the last match, made from the same list, store and tree.
  function listOf(c, keep, typed) {
    const store = obj(c.store);
    const state = { q: StoreScreen._state().q || '', shelf: P.shelf, cat: P.cat };
    const q = text(state.q).trim().toLowerCase();
    const from = { meds: c.meds, ids: obj(store).selectedProductIds, tree: treeNow(), shelf: P.shelf, cat: P.cat };
    const last = L.last;
    const same = typed && last && q.includes(last.q) && Object.keys(from).every((k) => from[k] === last.from[k]);
    const { rows, matched, all } = filter(list(c.meds), store, state, from.tree, same ? last.all : undefined);
    L.last = { q, from, all };
    L.rows = rows;
    L.drawn = Math.min(rows.length, Math.max(STEP, keep ? L.drawn : 0));
    const tickable = rows.filter((m) => !blocked(m, store));
    return {
      rows: rowsHtml(c, 0, L.drawn) || '<tr><td colspan="7">Nothing matches.</td></tr>',
      all: !!tickable.length && tickable.every((m) => P.ticked.has(idOf(m))),
      none: !tickable.length,
      more: matched > rows.length ? c.note(c.esc(`Showing the first ${rows.length} of ${matched}. Search to narrow it down.`)) : '',
    };
  }

  function body(c) {
    const { esc, head, note } = c;
    if (tree === undefined) readTree();
    const t = treeNow();
    const store = obj(c.store);
    const on = onSet(store);
    const meds = list(c.meds);
    const shown = listOf(c, true);
    const catOpts = '<option value="">Any category</option><option value="__none"' + (P.cat === '__none' ? ' selected' : '') + '>On the store, no category</option>'
      + t.categories.map((k) => `<option value="${esc(k.name)}"${P.cat === text(k.name) ? ' selected' : ''}>${esc(k.name)}</option>`).join('');
    const tools = `<input data-search="q" placeholder="Find by name, salt or maker" value="${esc(StoreScreen._state().q || '')}">`
      + `<select data-med-cat title="Category">${catOpts}</select>`;
    const chips = '<div class="st-chips">' + SHELF.map(([k, w]) => `<button type="button" class="st-chip${P.shelf === k ? ' on' : ''}" data-med-shelf="${k}">${esc(w)}</button>`).join('') + '</div>';
    const n = P.ticked.size;
    const bar = n ? `<div class="st-bulk"><b>${n} selected</b>`
      + [['on', 'Put on the store…', 'primary'], ['move', 'Move to a category…'], ['feature', 'Feature'], ['unfeature', 'Unfeature'], ['hide', 'Hide'], ['show', 'Show'],
        ['write', 'Write descriptions…'], ['off', 'Take off the store', 'danger'], ['clear', 'Clear']]
        .map(([a, w, k]) => `<button type="button" class="${k === 'primary' ? 'primary' : 'ghost'} sm${k === 'danger' ? ' danger' : ''}" data-bulk="${a}">${esc(w)}</button>`).join('') + '</div>' : '';
    const rxNote = store.sellsPrescription
      ? ' Schedule H, H1 and X medicines go on too: the customer adds a photo of the prescription, and the order waits here until you approve it.'
      : ' Schedule H, H1 and X medicines stay off until you switch on prescription orders under Settings — an online sale of one has to be checked against the prescription first.';
    return head('Medicines', esc(`${on.size} of your ${meds.length} medicines are on the store`), tools)
      + chips + (P.warn ? note(esc(P.warn), 'warn') : '') + bar
      + `<table class="st-table st-medtable"><thead><tr><th><input type="checkbox" data-med-all title="Select everything shown"${shown.all ? ' checked' : ''}${shown.none ? ' disabled' : ''}></th>`
      + `<th>Medicine</th><th>Category</th><th class="num">Online price</th><th class="num">Stock</th><th>On the store</th><th></th></tr></thead><tbody data-med-rows>${shown.rows}</tbody></table>`
      + `<div data-med-more>${shown.more}</div>`
      + note(esc('Tick medicines to put many on the store at once, move them to a category, feature or hide them.' + rxNote));
  }

  // A keystroke in the search box: only the list is drawn again, so the box
  // keeps its focus and caret and the rest of the page stays as laid out.
  function search(c, pane) {
    const rowsBox = pane && pane.querySelector('[data-med-rows]');
    if (!rowsBox) return false;
    const shown = listOf(c, false, true);
    if (pane.scrollTop) pane.scrollTop = 0; // read before the rows change, while the page is still laid out
    rowsBox.innerHTML = shown.rows;
    const allBox = pane.querySelector('[data-med-all]');
    if (allBox) { allBox.checked = shown.all; allBox.disabled = shown.none; }
    const more = pane.querySelector('[data-med-more]');
    if (more) more.innerHTML = shown.more;
    fillView(c, pane);
    return true;
  }

  // Draws the next rows while the list's end is within a screen of the view.
  function growRows(c, pane) {
    const rowsBox = pane.querySelector('[data-med-rows]');
    if (!rowsBox || !rowsBox.isConnected || L.drawn >= L.rows.length) return false;
    if (pane.scrollTop + 2 * pane.clientHeight < pane.scrollHeight) return false;
    const to = Math.min(L.rows.length, L.drawn + STEP);
    rowsBox.insertAdjacentHTML('beforeend', rowsHtml(c, L.drawn, to));
    L.drawn = to;
    return true;
  }
  // After the frame is drawn, so the keystroke does not wait for the measuring.
  function fillView(c, pane) {
    requestAnimationFrame(() => { if (growRows(c, pane)) fillView(c, pane); });
  }

  function wire(c, pane) {
    const each = (sel, ev, fn) => pane.querySelectorAll(sel).forEach((el) => el.addEventListener(ev, () => fn(el)));
    each('[data-med-shelf]', 'click', (el) => { P.shelf = el.dataset.medShelf; c.render(); });
    each('[data-med-cat]', 'change', (el) => { P.cat = el.value; c.render(); });
    each('[data-med-all]', 'change', (el) => {
      const store = obj(c.store);
      const shown = filter(c.meds, store, { q: StoreScreen._state().q || '', shelf: P.shelf, cat: P.cat }).rows.filter((m) => !blocked(m, store));
      shown.forEach((m) => (el.checked ? P.ticked.add(idOf(m)) : P.ticked.delete(idOf(m))));
      c.render();
    });
    each('[data-bulk]', 'click', (el) => bulk(el.dataset.bulk));
    // The rows' controls, heard at the table: rows drawn later answer too.
    const rowsBox = pane.querySelector('[data-med-rows]');
    if (!rowsBox) return;
    const fill = (el) => { if (el.options.length < 2) el.innerHTML = placeOpts(treeNow(), placeOf(el.dataset.medPlace), c.esc); };
    const at = (e, sel) => (e.target instanceof Element ? e.target.closest(sel) : null);
    rowsBox.addEventListener('change', (e) => {
      const el = e.target;
      if (!(el instanceof Element)) return;
      if (el.matches('[data-med-tick]')) {
        if (el.checked) P.ticked.add(el.dataset.medTick); else P.ticked.delete(el.dataset.medTick);
        c.render();
      } else if (el.matches('[data-med-on]')) toggleOnStore(el.dataset.medOn, el.checked);
      else if (el.matches('[data-med-place]')) placeInline(el.dataset.medPlace, el.value);
    });
    for (const ev of ['mousedown', 'focusin']) rowsBox.addEventListener(ev, (e) => { const el = at(e, '[data-med-place]'); if (el) fill(el); });
    rowsBox.addEventListener('click', (e) => {
      const el = at(e, '[data-med-edit]');
      if (el && typeof StoreEditor !== 'undefined') StoreEditor.editProduct(el.dataset.medEdit);
    });
    pane.addEventListener('scroll', () => growRows(c, pane), { passive: true });
    fillView(c, pane);
  }

  const medNamed = (id) => list(ctx().meds).find((m) => idOf(m) === id);
  const failed = (e, fallback) => { P.warn = (text(e && e.message) || fallback) + ' — nothing was changed.'; ctx().render(); };

  async function toggleOnStore(id, on) {
    const c = ctx();
    let bodyOut = { onStore: on };
    if (on && !placeOf(id).category && treeNow().categories.length) {
      const m = medNamed(id);
      const got = await chooseCategory(`Put ${m ? text(m.name) : 'it'} on the store`, 'Which shelf does it sit on? Customers browse by category.', true);
      if (!got) { c.render(); return; }
      if (got.category) bodyOut = { onStore: true, category: got.category, sub: got.sub };
    }
    const mk = c.mark();
    try {
      const a = obj(await c.api('/store/products/' + encodeURIComponent(id), { method: 'PUT', body: bodyOut }));
      if (!c.still(mk)) return;
      onStoreIs(id, obj(a.product).onStore === true);
      if ('category' in bodyOut) dropTree();
      P.warn = '';
      c.render();
    } catch (e) { failed(e, 'Could not save'); }
  }
  function onStoreIs(id, on) {
    const st = obj(StoreScreen._state().store);
    const ids = list(st.selectedProductIds).map(text).filter((x) => x !== id);
    if (on) ids.push(id);
    st.selectedProductIds = ids;
  }

  async function placeInline(id, value) {
    const c = ctx();
    const [category, sub] = text(value).split('|');
    const mk = c.mark();
    try {
      await c.api('/store/products/' + encodeURIComponent(id), { method: 'PUT', body: { category: category || '', sub: sub || '' } });
      if (!c.still(mk)) return;
      dropTree();
      P.warn = '';
      const m = medNamed(id);
      c.toast(`${m ? text(m.name) : 'Moved'} → ${placeWords({ category, sub }) || 'no category'}`);
      c.render();
    } catch (e) { failed(e, 'Could not move it'); }
  }

  function chooseCategory(title, line, put) {
    const c = ctx();
    const { esc } = c;
    const cats = treeNow().categories;
    return new Promise((resolve) => {
      let done = false;
      const html = `<h3>${esc(title)}</h3><div class="sub">${esc(line)}</div>`
        + (cats.length ? '' : '<p class="st-note">No categories yet — make them under Categories. Customers browse by category.</p>')
        + c.field('Category', '<select data-cat><option value="">— none for now —</option>' + cats.map((k) => `<option value="${esc(k.name)}">${esc(k.name)}</option>`).join('') + '</select>')
        + c.field('Sub-category', '<select data-sub><option value="">— none —</option></select>')
        + `<div class="modal-actions"><button type="button" class="ghost" data-no>Cancel</button><button type="button" class="primary" data-yes>${put ? 'Put on the store' : 'Move'}</button></div>`;
      c.modal(html, (back, close) => {
        const cat = back.querySelector('[data-cat]');
        const sub = back.querySelector('[data-sub]');
        cat.addEventListener('change', () => {
          const k = cats.find((x) => text(x.name) === cat.value);
          sub.innerHTML = '<option value="">— none —</option>' + list(k && k.subcategories).map((s) => `<option value="${esc(s)}">${esc(s)}</option>`).join('');
        });
        back.querySelector('[data-no]').addEventListener('click', () => close());
        back.querySelector('[data-yes]').addEventListener('click', () => { done = true; resolve({ category: cat.value, sub: cat.value ? sub.value : '' }); close(); });
        cat.focus();
      }, () => { if (!done) resolve(null); });
    });
  }

  const many = (n) => `${n} ${n === 1 ? 'medicine' : 'medicines'}`;
  async function bulk(action) {
    const c = ctx();
    if (action === 'clear') { P.ticked.clear(); c.render(); return; }
    const ids = [...P.ticked];
    if (!ids.length) return;
    let set;
    if (action === 'on') {
      const got = await chooseCategory(`Put ${many(ids.length)} on the store`, 'They go on together, onto one shelf.'
        + (obj(c.store).sellsPrescription ? '' : ' Prescription-only medicines are left off.'), true);
      if (!got) return;
      set = got.category ? { onStore: true, category: got.category, sub: got.sub } : { onStore: true };
    } else if (action === 'move') {
      const got = await chooseCategory(`Move ${many(ids.length)} to a category`, 'Out of the categories they are in, into this one.', false);
      if (!got) return;
      set = { category: got.category, sub: got.sub };
    } else if (action === 'off') {
      if (!(await c.confirm(`Take ${many(ids.length)} off the store?`, 'They keep their categories and prices; customers stop seeing them.'))) return;
      set = { onStore: false };
    } else if (action === 'write') {
      return writeWords(ids);
    } else {
      set = { feature: { featured: true }, unfeature: { featured: false }, hide: { hidden: true }, show: { hidden: false } }[action];
      if (!set) return;
    }
    const mk = c.mark();
    try {
      const a = obj(await c.api('/store/products/bulk', { method: 'PUT', body: { ids, set } }));
      if (!c.still(mk)) return;
      for (const p of list(a.products)) {
        const m = medNamed(text(p.id));
        if (m) { m.extra = obj(m.extra); m.extra.store = Object.assign({}, obj(m.extra.store), obj(p.store)); }
      }
      if (Array.isArray(a.selectedProductIds)) obj(StoreScreen._state().store).selectedProductIds = a.selectedProductIds.map(text);
      if ('category' in set) dropTree();
      P.ticked.clear();
      P.warn = '';
      c.toast(`${numOf(a.changed)} changed` + (numOf(a.skippedRx) > 0 ? ` · ${numOf(a.skippedRx)} prescription-only left off` : ''));
      c.render();
    } catch (e) { failed(e, 'Could not save'); }
  }

  async function writeWords(ids) {
    const c = ctx();
    if (!(await c.confirm(`Write the words for ${many(ids.length)}?`, 'The description, the highlights and the search lines — for the ones that have none yet — from what the shelf knows.'))) return;
    const mk = c.mark();
    try {
      const a = obj(await c.api('/store/products/write', { method: 'POST', body: { ids, save: true } }));
      if (!c.still(mk)) return;
      P.ticked.clear();
      P.warn = '';
      c.toast(`${numOf(a.written)} written` + (numOf(a.skipped) > 0 ? ` · ${numOf(a.skipped)} already had words` : ''));
      c.render();
    } catch (e) { failed(e, 'Could not write them'); }
  }

  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('medicines', { body, wire, search });
    StoreScreen.extend('reset', () => { dropTree(); L.rows = []; L.drawn = 0; L.last = null; P.ticked.clear(); P.warn = ''; P.shelf = ''; P.cat = ''; });
  }
  return { filter, placeOf, chooseCategory, readTree, dropTree, treeNow, treeHeld, SHELF, _page: P };
})();
