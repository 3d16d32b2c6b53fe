// One medicine's store page: its switches, online price, place on the shelf,
// words, page address, search lines and picture; the billing side beside it, read only.
const StoreEditor = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const numOf = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const ctx = () => StoreScreen._ctx();

  // The store's picture frame, from its design.
  function frameOf(design) {
    const l = obj(obj(design).layout);
    const ratio = l.picture === 'portrait' ? [3, 4] : l.picture === 'landscape' ? [4, 3] : [1, 1];
    const shape = l.picture === 'portrait' ? 'tall (3:4)' : l.picture === 'landscape' ? 'wide (4:3)' : 'square';
    return { ratio, fit: l.pictureFit === 'fill' ? 'fill' : 'pad', shape, fitWords: l.pictureFit === 'fill' ? 'filling the frame from the middle' : 'the whole photo inside the frame' };
  }

  // The body of a save, from the form's boxes.
  function bodyOf(f) {
    return {
      onStore: !!f.onStore, featured: !!f.featured, hidden: !!f.hidden,
      price: text(f.price).trim() === '' ? 0 : numOf(f.price),
      category: text(f.category), sub: f.category ? text(f.sub) : '',
      description: text(f.description), highlights: text(f.highlights),
      slug: text(f.slug).trim().toLowerCase(), seoTitle: text(f.seoTitle), seoDescription: text(f.seoDescription),
    };
  }

  async function editProduct(id) {
    const c = ctx();
    const m = c.mark();
    let p;
    try {
      // The shelf of categories is read first: a dialog without it would send no category and move the medicine out.
      if (typeof StoreMedicines !== 'undefined') await StoreMedicines.readTree(true);
      p = obj(await c.api('/store/products/' + encodeURIComponent(id))).product;
    } catch { p = null; }
    if (!c.still(m)) return;
    if (!p) { c.toast('Could not read that medicine', true); return; }
    open(c, id, p, m);
  }

  function open(c, id, p, m) {
    const { esc, field, switchRow, money } = c;
    const sp = obj(p.store);
    const cats = typeof StoreMedicines !== 'undefined' ? StoreMedicines.treeNow().categories : [];
    const fr = frameOf(obj(c.store).design);
    const subOpts = (cat, pick) => '<option value="">— none —</option>' + list(obj(cats.find((k) => text(k.name) === cat)).subcategories)
      .map((s) => `<option value="${esc(s)}"${s === pick ? ' selected' : ''}>${esc(s)}</option>`).join('');
    const small = [text(p.salt), text(p.maker), text(p.unit)].filter(Boolean).join(' · ');
    const pic = c.imgUrl(p.imageUrl);
    const qty = (v) => (typeof Money !== 'undefined' ? Money.qty(v) : text(v));
    const exp = (v) => (typeof Dates !== 'undefined' && Dates.expiryShow ? Dates.expiryShow(v) : text(v)) || '—';
    const batches = list(p.batches).length ? '<h4>Batches</h4><table class="st-table"><thead><tr><th>Batch</th><th>Expiry</th><th class="num">Stock</th></tr></thead><tbody>'
      + p.batches.map((b) => `<tr><td>${esc(text(b.batchNo) || '—')}</td><td>${esc(exp(b.expiryDate))}</td><td class="num">${esc(qty(b.stock))}</td></tr>`).join('') + '</tbody></table>' : '';
    const side = `<aside class="st-ed-side"><h4>From the billing side</h4><div class="st-kv"><span>MRP</span><b>${esc(money(p.mrp))}</b><span>Counter price</span><b>${esc(money(p.sellingPrice))}</b>`
      + `<span>GST</span><b>${esc((p.gstRate == null || p.gstRate === '' ? '0' : text(p.gstRate).replace('%', '')) + '%')}</b><span>HSN</span><b>${esc(text(p.hsn) || '—')}</b>`
      + `<span>Stock</span><b>${esc(qty(p.stock) + (p.unit ? ' ' + p.unit : ''))}</b>${p.schedule ? `<span>Schedule</span><b>${esc(p.schedule)}</b>` : ''}</div>${batches}`
      + '<p class="st-hint">Change these on the medicine itself (Medicines → edit).</p></aside>';
    const base = `${c.storefrontBase}/${encodeURIComponent(text(obj(c.store).slug))}/product/`;
    const form = switchRow('On the store', 'data-e="onStore"', p.onStore, 'Customers can see and order it.')
      + switchRow('Featured', 'data-e="featured"', sp.featured, 'Shown first on the home page.')
      + switchRow('Hidden for now', 'data-e="hidden"', sp.hidden, 'Kept on the store but not shown — while a picture or a price is being sorted.')
      + field('Online price (₹)', `<input type="number" min="0" step="0.5" data-e="price" placeholder="${esc(p.sellingPrice)}" value="${numOf(sp.price) > 0 ? esc(sp.price) : ''}">`,
        esc(`Blank means the counter price, ${money(p.sellingPrice)}.`))
      + field('Category', '<select data-e="category"><option value="">— none —</option>' + cats.map((k) => `<option value="${esc(k.name)}"${text(k.name) === text(p.category) ? ' selected' : ''}>${esc(k.name)}</option>`).join('') + '</select>')
      + field('Sub-category', `<select data-e="sub">${subOpts(text(p.category), text(p.sub))}</select>`)
      + field('About it, for the customer', `<textarea rows="3" data-e="description" placeholder="What it is for, how it is taken, anything a customer asks at the counter.">${esc(sp.description)}</textarea>`,
        '<button type="button" class="ghost sm" data-write>Write it for me</button> Fills the words, the highlights and the search lines from what the shelf knows. Edit, then Save.')
      + field('Highlights, one per line', `<textarea rows="3" data-e="highlights" placeholder="Fever and body ache&#10;Strip of 15&#10;Store below 25 °C">${esc(list(sp.highlights).join('\n'))}</textarea>`)
      + field('Page address', `<div class="st-slug"><span>${esc(base)}</span><input data-e="slug" placeholder="dolo-650" value="${esc(sp.slug)}"></div>`, 'Lowercase letters, numbers and hyphens. Changing it changes the link.')
      + field('Search title', `<input maxlength="70" data-e="seoTitle" placeholder="${esc(`${text(p.name)} — ${text(obj(c.store).storeName)}`)}" value="${esc(sp.seoTitle)}">`)
      + field('Search description', `<input maxlength="160" data-e="seoDescription" placeholder="One line Google shows under the title." value="${esc(sp.seoDescription)}">`)
      + field('Picture', `<div class="st-inline"><span class="st-ed-pic" data-pic style="aspect-ratio:${fr.ratio[0]}/${fr.ratio[1]}">${pic ? `<img alt="" src="${esc(pic)}">` : 'No picture'}</span><input type="file" accept="image/*" data-file></div>`,
        esc(`Shaped ${fr.shape} as the store shows it (Design → Pictures), ${fr.fitWords}; 800 px on the long side.`));
    const html = `<h3>${esc(p.name)}</h3>${small ? `<div class="sub">${esc(small)}</div>` : ''}<div class="st-ed">${`<div class="st-ed-form">${form}</div>`}${side}</div>`
      + '<div class="modal-actions"><button type="button" class="primary" data-save>Save</button></div>';
    let picture = '';
    c.modal(html, (back, close) => {
      back.querySelector('.modal').classList.add('st-ed-box');
      const e = (k) => back.querySelector(`[data-e="${k}"]`);
      e('category').addEventListener('change', () => { e('sub').innerHTML = subOpts(e('category').value, ''); });
      back.querySelector('[data-write]').addEventListener('click', async (ev) => {
        const btn = ev.currentTarget;
        btn.disabled = true;
        try {
          const a = obj(await c.api('/store/products/write', { method: 'POST', body: { ids: [id] } }));
          const w = obj(list(a.words || a.products)[0]);
          if (!Object.keys(w).length) throw new Error('Nothing came back');
          e('description').value = text(w.description);
          e('highlights').value = list(w.highlights).join('\n');
          e('seoTitle').value = text(w.seoTitle);
          e('seoDescription').value = text(w.seoDescription);
          c.toast(w.ai || a.ai ? 'Words written — edit, then Save' : 'Words put together from the shelf — edit, then Save');
        } catch (err) { c.toast(text(err && err.message) || 'Could not write it', true); }
        btn.disabled = false;
      });
      back.querySelector('[data-file]').addEventListener('change', async (ev) => {
        const file = ev.target.files && ev.target.files[0];
        if (!file) return;
        try {
          // "Fills the frame" is a crop to it; anything else pads the whole photo inside.
          const r = await Img.compress(file, { maxDim: 800, maxBytes: 184320, ratio: fr.ratio, fit: fr.fit === 'fill' ? 'crop' : 'pad' });
          picture = r.dataUrl;
          back.querySelector('[data-pic]').innerHTML = `<img alt="" src="${esc(picture)}">`;
          back.querySelector('[data-pic]').dataset.size = `${r.width}x${r.height}`;
        } catch (err) { c.toast(text(err && err.message) || 'Could not read that picture', true); }
      });
      back.querySelector('[data-save]').addEventListener('click', async (ev) => {
        const btn = ev.currentTarget;
        const body = bodyOf({ onStore: e('onStore').checked, featured: e('featured').checked, hidden: e('hidden').checked, price: e('price').value,
          category: e('category').value, sub: e('sub').value, description: e('description').value, highlights: e('highlights').value,
          slug: e('slug').value, seoTitle: e('seoTitle').value, seoDescription: e('seoDescription').value });
        btn.disabled = true;
        try {
          const d = /^data:([a-z/+.-]+);base64,(.+)$/i.exec(picture);
          if (d) await c.api('/store/medicine-image', { method: 'POST', body: { id, name: text(p.name), imageData: d[2], mimeType: d[1] } });
          const saved = obj(obj(await c.api('/store/products/' + encodeURIComponent(id), { method: 'PUT', body })).product);
          if (!c.still(m)) return;
          const med = list(c.meds).find((x) => text(x._id || x.id) === id);
          if (med) { med.extra = obj(med.extra); med.extra.store = obj(saved.store); if (saved.imageUrl) med.imageUrl = saved.imageUrl; }
          const st = obj(StoreScreen._state().store);
          st.selectedProductIds = list(st.selectedProductIds).map(text).filter((x) => x !== id).concat(saved.onStore ? [id] : []);
          if (typeof StoreMedicines !== 'undefined') StoreMedicines.dropTree();
          close();
          c.toast(`${text(p.name)} saved`);
          c.render();
        } catch (err) {
          btn.disabled = false;
          c.toast(text(err && err.message) || 'Could not save', true);
        }
      });
    });
  }

  return { editProduct, frameOf, bodyOf };
})();
