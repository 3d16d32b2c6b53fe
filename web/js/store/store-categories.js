// The store's Categories page (its shelf, edited whole and saved in one piece)
// and its Customers page (who signed up on the store, what they ordered).
const StoreCategories = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const ctx = () => StoreScreen._ctx();
  const shelf = () => StoreMedicines;

  // The open category is held by its place in the list, so that it follows
  // edits of its own name and address; null opens the first.
  const P = { open: null, customers: undefined, reading: null };

  const addressOf = (name) => text(name).toLowerCase().replace(/[^a-z0-9]+/g, '-');
  function fresh(n) {
    const name = `New category ${n}`;
    return { name, slug: addressOf(name), subcategories: [], productIds: [], subProducts: {}, description: '', seoTitle: '', seoDescription: '', hidden: false, image: '' };
  }
  const cats = () => shelf().treeNow().categories;
  function openIndex() {
    const all = cats();
    if (P.open == null) return all.length ? 0 : -1;
    return P.open < all.length ? P.open : -1;
  }
  const openCat = () => { const i = openIndex(); return i < 0 ? null : cats()[i]; };
  const many = (n, one, more) => `${n} ${n === 1 ? one : more}`;
  const medName = (id, t, meds) => text(obj(obj(t.products)[id]).name) || text(obj(list(meds).find((m) => text(m._id || m.id) === id)).name) || id;
  // The first six names, and "…" for the rest.
  const noneLine = (ids, t, meds) => ids.slice(0, 6).map((id) => medName(text(id), t, meds)).join(', ') + (ids.length > 6 ? '…' : '');

  function body(c) {
    const { esc, head, note } = c;
    if (!shelf().treeHeld()) {
      shelf().readTree().then(() => { if (StoreScreen._state().page === 'categories') ctx().render(); });
      return head('Categories', 'Reading…');
    }
    const t = shelf().treeNow();
    const all = t.categories;
    const none = list(t.uncategorized);
    const bare = all.filter((k) => !k.hidden && !text(k.image)).length;
    const sub = esc(`${many(all.length, 'category', 'categories')} · ${many(none.length, 'medicine', 'medicines')} in none`) + (bare ? esc(` · ${bare} without a picture`) : '');
    const save = `<button type="button" class="primary" data-cat-save${c.busy ? ' disabled' : ''}>Save</button>`;
    const at = openIndex();
    const rows = all.map((k, i) => {
      const pic = c.imgUrl(k.image) ? `<img class="st-thumb" alt="" src="${esc(c.imgUrl(k.image))}">` : '<span class="st-thumb">•</span>';
      const small = `${list(k.productIds).length} · ${list(k.subcategories).length} sub${k.hidden ? ' · hidden' : ''}`;
      return `<tr data-cat-row="${i}"${i === at ? ' class="on"' : ''}><td><div class="st-inline">${pic}<div><b>${esc(k.name)}</b><div class="st-hint">${esc(small)}</div></div></div></td>`
        + `<td class="num"><button type="button" class="ghost sm" data-cat-up="${i}" title="Up"${i === 0 ? ' disabled' : ''}>▲</button>`
        + `<button type="button" class="ghost sm" data-cat-down="${i}" title="Down"${i === all.length - 1 ? ' disabled' : ''}>▼</button></td></tr>`;
    }).join('');
    const left = (all.length ? `<table class="st-table">${rows}</table>` : note(esc('No categories yet. Make one — "Pain & fever", "Cold & cough", "Vitamins".')))
      + (none.length ? note(esc('In no category: ' + noneLine(none, t, c.meds)), '') : '');
    return head('Categories', sub, `<button type="button" class="ghost" data-cat-new>New category</button>${save}`)
      + `<div class="st-two">${c.panel('', left)}${c.panel('', editor(c, t, save))}</div>`;
  }

  function editor(c, t, save) {
    const { esc, field, switchRow } = c;
    const k = openCat();
    if (!k) return c.note(esc('Pick a category on the left, or make one.'));
    const subs = list(k.subcategories);
    const pic = c.imgUrl(k.image);
    const subOf = (id) => Object.keys(obj(k.subProducts)).find((s) => list(k.subProducts[s]).map(text).includes(id)) || '';
    const meds = list(k.productIds).map(text);
    const medRows = meds.map((id) => `<tr><td>${esc(medName(id, t, c.meds))}</td><td><select data-cat-sub="${esc(id)}"><option value="">—</option>`
      + subs.map((s) => `<option value="${esc(s)}"${subOf(id) === s ? ' selected' : ''}>${esc(s)}</option>`).join('') + '</select></td>'
      + `<td><button type="button" class="ghost sm" data-cat-med-del="${esc(id)}">Remove</button></td></tr>`).join('')
      || '<tr><td colspan="3">Nothing in it yet.</td></tr>';
    return field('Name', `<input data-cf="name" value="${esc(k.name)}">`)
      + field('Page address', `<div class="st-slug"><span>/category/</span><input data-cf="slug" value="${esc(k.slug)}"></div>`)
      + field('Picture', `<div class="st-inline">${pic ? `<img class="st-thumb" alt="" src="${esc(pic)}">` : '<span>No picture</span>'}`
        + '<input type="file" accept="image/*" data-cat-pic>' + (pic ? '<button type="button" class="ghost sm" data-cat-pic-remove>Remove</button>' : '') + '</div>',
      esc('On the chips at the top of the store and the "Shop by category" grid. Square, 400 × 400 — a photo, or one thing on a plain ground; shrunk on this computer.'))
      + field('Description', `<textarea rows="2" data-cf="description" placeholder="A line at the top of the category page.">${esc(k.description)}</textarea>`)
      + field('Search title', `<input data-cf="seoTitle" maxlength="70" value="${esc(k.seoTitle)}">`)
      + field('Search description', `<input data-cf="seoDescription" maxlength="160" value="${esc(k.seoDescription)}">`)
      + switchRow('Hidden from the store', 'data-cf-hidden', !!k.hidden, esc('Kept, but not shown — while it is being filled.'))
      + '<h4 class="st-sub-h">Sub-categories</h4><div class="st-chips">'
      + subs.map((s, j) => `<span class="st-chip">${esc(s)} <button type="button" class="link" data-sub-del="${j}" title="Remove">✕</button></span>`).join('')
      + '</div><div class="st-inline"><input data-sub-new placeholder="New sub-category"><button type="button" class="ghost sm" data-sub-add>Add</button></div>'
      + `<h4 class="st-sub-h">${esc('Medicines in ' + text(k.name))} <small>${meds.length}</small></h4>`
      + '<input data-cat-find placeholder="Add a medicine from the store…" autocomplete="off"><div data-cat-sugg></div>'
      + `<table class="st-table"><thead><tr><th>Medicine</th><th>Sub-category</th><th></th></tr></thead><tbody>${medRows}</tbody></table>`
      + `<div class="st-bar"><button type="button" class="ghost danger" data-cat-delete>Delete this category</button>${save}</div>`;
  }

  // What was typed into the open category's boxes, put back on it.
  function readCategory(pane) {
    const k = openCat();
    if (!k || !pane || !pane.querySelector('[data-cf="name"]')) return;
    for (const f of ['name', 'slug', 'description', 'seoTitle', 'seoDescription']) k[f] = pane.querySelector(`[data-cf="${f}"]`).value.trim();
    k.hidden = !!pane.querySelector('[data-cf-hidden]').checked;
    k.subProducts = obj(k.subProducts);
    pane.querySelectorAll('[data-cat-sub]').forEach((sel) => {
      const id = sel.dataset.catSub;
      for (const s of Object.keys(k.subProducts)) k.subProducts[s] = list(k.subProducts[s]).filter((x) => text(x) !== id);
      if (sel.value) (k.subProducts[sel.value] = list(k.subProducts[sel.value])).push(id);
    });
  }

  // Counter medicines that may join the open category, for the typed text.
  function suggest(meds, k, q, store) {
    const want = text(q).trim().toLowerCase();
    if (!want || !k) return [];
    const inIt = new Set(list(k.productIds).map(text));
    const needsRx = (m) => typeof Medicine !== 'undefined' && !!Medicine.needsRx(m);
    const out = [];
    for (const m of list(meds)) {
      const id = text(m._id || m.id);
      if (inIt.has(id) || (needsRx(m) && !obj(store).sellsPrescription)) continue;
      if (!`${text(m.name)} ${text(obj(m.extra).salt)}`.toLowerCase().includes(want)) continue;
      out.push(m);
      if (out.length === 8) break;
    }
    return out;
  }

  function wire(c, pane) {
    const act = (sel, ev, fn) => pane.querySelectorAll(sel).forEach((el) => el.addEventListener(ev, (e) => fn(el, e)));
    const redraw = (after) => { ctx().render(); if (after) after(StoreScreen._ctx().host); };
    const withRead = (fn) => (el, e) => { readCategory(pane); fn(el, e); };
    act('[data-cat-row]', 'click', (el, e) => { if (e.target.closest('button')) return; readCategory(pane); P.open = Number(el.dataset.catRow); redraw(); });
    const swap = (i, j) => { const all = cats(); [all[i], all[j]] = [all[j], all[i]]; if (openIndex() === i) P.open = j; else if (openIndex() === j) P.open = i; };
    act('[data-cat-up]', 'click', withRead((el) => { const i = Number(el.dataset.catUp); swap(i, i - 1); redraw(); }));
    act('[data-cat-down]', 'click', withRead((el) => { const i = Number(el.dataset.catDown); swap(i, i + 1); redraw(); }));
    act('[data-cat-new]', 'click', withRead(() => {
      const all = cats();
      all.push(fresh(all.length + 1));
      P.open = all.length - 1;
      redraw((host) => { const box = host && host.querySelector('[data-cf="name"]'); if (box) { box.focus(); box.select(); } });
    }));
    act('[data-cat-pic-remove]', 'click', withRead(() => { openCat().image = ''; redraw(); }));
    act('[data-cat-pic]', 'change', (el) => { readCategory(pane); picture(el.files && el.files[0]); });
    act('[data-cat-delete]', 'click', async () => {
      const k = openCat();
      if (!k || !(await c.confirm(`Delete ${text(k.name)}?`, 'The medicines in it stay on the store, in no category.'))) return;
      const all = cats();
      const at = all.indexOf(k);
      if (at >= 0) all.splice(at, 1);
      P.open = null;
      redraw();
    });
    const addSub = () => {
      readCategory(pane);
      const k = openCat();
      const name = pane.querySelector('[data-sub-new]').value.trim();
      const subs = list(k.subcategories);
      if (name && !subs.some((s) => text(s).toLowerCase() === name.toLowerCase())) k.subcategories = subs.concat(name);
      redraw((host) => { const box = host && host.querySelector('[data-sub-new]'); if (box) box.focus(); });
    };
    act('[data-sub-add]', 'click', addSub);
    act('[data-sub-new]', 'keydown', (el, e) => { if (e.key === 'Enter') { e.preventDefault(); addSub(); } });
    act('[data-sub-del]', 'click', withRead((el) => {
      const k = openCat();
      const name = list(k.subcategories)[Number(el.dataset.subDel)];
      k.subcategories = list(k.subcategories).filter((s) => s !== name);
      if (k.subProducts) delete k.subProducts[name];
      redraw();
    }));
    act('[data-cat-med-del]', 'click', withRead((el) => {
      const k = openCat();
      const id = el.dataset.catMedDel;
      k.productIds = list(k.productIds).filter((x) => text(x) !== id);
      for (const s of Object.keys(obj(k.subProducts))) k.subProducts[s] = list(k.subProducts[s]).filter((x) => text(x) !== id);
      redraw();
    }));
    const find = pane.querySelector('[data-cat-find]');
    if (find) find.addEventListener('input', () => {
      const box = pane.querySelector('[data-cat-sugg]');
      const got = suggest(c.meds, openCat(), find.value, c.store);
      box.innerHTML = !find.value.trim() ? '' : got.length ? got.map((m) => `<button type="button" class="st-sugg" data-cat-add="${c.esc(text(m._id || m.id))}"><b>${c.esc(m.name)}</b>`
        + `<div class="st-hint">${c.esc(text(obj(m.extra).salt))}</div></button>`).join('') : '<div class="st-hint">Nothing matches.</div>';
      box.querySelectorAll('[data-cat-add]').forEach((b) => b.addEventListener('click', () => {
        readCategory(pane);
        const k = openCat();
        k.productIds = list(k.productIds).concat(b.dataset.catAdd);
        redraw((host) => { const again = host && host.querySelector('[data-cat-find]'); if (again) again.focus(); });
      }));
    });
    act('[data-cat-save]', 'click', () => { readCategory(pane); save(); });
  }

  async function picture(file) {
    const c = ctx();
    const k = openCat();
    if (!file || !k) return;
    const m = c.mark();
    try {
      const r = await Img.compress(file, { maxDim: 512, maxBytes: 122880 });
      const a = obj(await c.api('/store/images', { method: 'POST', body: { imageData: r.dataUrl } }));
      if (!a.ref) throw new Error('The picture was not kept');
      if (!c.still(m)) return;
      k.image = a.ref;
      c.toast('Picture added — Save to keep it');
    } catch (e) { c.toast(text(e && e.message) || 'Could not read that picture', true); }
    ctx().render();
  }

  async function save() {
    const c = ctx();
    const m = c.mark();
    c.setBusy(true);
    try {
      await c.api('/store/categories', { method: 'PUT', body: { categories: cats() } });
      if (!c.still(m)) return;
      shelf().dropTree();
      c.setBusy(false);
      await c.reload();
      ctx().toast('Categories saved');
    } catch (e) {
      if (!c.still(m)) return;
      c.setBusy(false);
      c.toast(text(e && e.message) || 'Could not save', true);
    }
  }

  // ---- Customers.
  const customersNow = () => P.customers;
  function readCustomers() {
    if (P.reading) return P.reading;
    const c = ctx();
    const m = c.mark();
    P.reading = (async () => {
      let got;
      try { got = list(obj(await c.api('/store/customers?limit=200')).customers); } catch { got = []; }
      P.reading = null;
      if (!c.still(m)) return;
      P.customers = got;
      if (StoreScreen._state().page === 'customers') ctx().render();
    })();
    return P.reading;
  }
  // Orders and takings of one customer: by phone, a cancelled order counted but not its money.
  function spentBy(phone, orders, stateOf) {
    const mine = list(orders).filter((o) => text(o.customerPhone) === text(phone) && text(phone));
    const spent = mine.filter((o) => stateOf(o) !== 'cancelled').reduce((s, o) => s + (Number(o.total) || 0) + (Number(o.deliveryCharge) || 0), 0);
    return { orders: mine.length, spent };
  }
  function customersBody(c) {
    const { esc, head, note } = c;
    if (P.customers === undefined) { readCustomers(); return head('Customers', 'Reading…'); }
    const rows = P.customers.map((p) => {
      const s = spentBy(p.phone, c.orders, c.stateOf);
      const where = [p.address, p.landmark, p.pincode].map(text).filter(Boolean).join(', ') || '—';
      return `<tr><td><b>${esc(text(p.name) || '—')}</b>${p.email ? `<div class="st-hint">${esc(p.email)}</div>` : ''}</td><td>${esc(p.phone)}</td>`
        + `<td>${esc(where)}</td><td class="num">${s.orders}</td><td class="num">${esc(c.money(s.spent))}</td><td class="num">${esc(Number(p.loyaltyPoints) || 0)}</td></tr>`;
    }).join('') || '<tr><td colspan="6">Nobody has signed up yet.</td></tr>';
    return head('Customers', esc(`${P.customers.length} signed up`))
      + `<table class="st-table"><thead><tr><th>Name</th><th>Phone</th><th>Where</th><th class="num">Orders</th><th class="num">Spent</th><th class="num">Points</th></tr></thead><tbody>${rows}</tbody></table>`
      + note(esc('These are the people who made an account on your store. A customer can be missing from this list and still be in Orders.'));
  }

  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('categories', { body, wire });
    StoreScreen.register('customers', { body: customersBody });
    StoreScreen.extend('reset', () => { P.open = null; P.customers = undefined; P.reading = null; });
  }
  return { fresh, suggest, spentBy, noneLine, readCategory, customersNow, _page: P };
})();
