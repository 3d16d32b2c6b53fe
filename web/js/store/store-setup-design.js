// The store's Design page: the knobs on the left, and on the right the real
// storefront opened with the unsaved design in its address. One Save files the
// design, the banners, the home rows and the logo and app icon, each on its own path.
const StoreDesign = (() => {
  const GIF_MAX = 614400;
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const err = (e, fallback) => text(e && e.message) || fallback;

  // Held while the program runs; taken afresh for another store or another sign-in.
  const fresh = () => ({ cat: undefined, reading: null, draft: null, slug: '', banners: [], widgets: [], logo: undefined, appIcon: undefined,
    device: 'desktop', timer: null });
  let D = fresh();
  const forget = () => { if (D.timer) clearTimeout(D.timer); D = fresh(); };

  const FALLBACK = {
    fonts: [['inter', 'Inter (clean)'], ['manrope', 'Manrope (rounder)'], ['serif', 'Serif (classic)'], ['system', 'System']],
    headers: [['light', 'Light'], ['dark', 'Dark'], ['accent', 'Accent colour']],
    densities: [['compact', 'Compact'], ['comfortable', 'Comfortable']],
    radii: [['0px', 'Square'], ['4px', 'Slight'], ['6px', 'Soft'], ['8px', 'Softer'], ['12px', 'Round'], ['16px', 'Rounder']],
  };
  const COLUMNS = [[3, '3'], [4, '4'], [5, '5'], [6, '6']];
  const SHAPES = [['square', 'Square (1:1) — groceries, medicines'], ['portrait', 'Tall (3:4) — clothes, bottles'], ['landscape', 'Wide (4:3) — strips, boxes']];
  const FITS = [['pad', 'Whole picture inside, room around it'], ['fill', 'Fills the frame, edges cropped']];
  const PICTURES = {
    logo: { maxDim: 900, maxBytes: 160 * 1024 },
    appIcon: { maxDim: 512, maxBytes: 200 * 1024, png: true },
    headerImage: { maxDim: 1600, maxBytes: 300 * 1024 },
    banner: { maxDim: 1400, maxBytes: 260 * 1024 },
  };

  // A link the storefront may follow: empty, a page of the store ("/…"), or an http(s) address.
  function linkOk(v) {
    const s = text(v);
    if (!s) return true;
    if (/[\u0000-\u0020\u007f"'<>`]/.test(s)) return false;
    if (s[0] === '/') return s.length === 1 || (s[1] !== '/' && s[1] !== '\\');
    return /^https?:\/\/[^/?#\\]+/i.test(s);
  }
  const linkWords = (where, v) => `${where}: "${v}" is not taken. Write a page of the store starting with "/" (like /category/all) or a web address starting with https://.`;

  // ---- The draft's fields by dotted path.
  function get(o, path) { return path.split('.').reduce((at, k) => (at && typeof at === 'object' ? at[k] : undefined), o); }
  function put(o, path, v) {
    const keys = path.split('.');
    let at = o;
    for (const k of keys.slice(0, -1)) { if (!at[k] || typeof at[k] !== 'object' || Array.isArray(at[k])) at[k] = {}; at = at[k]; }
    at[keys[keys.length - 1]] = v;
  }
  const hexOf = (v) => { const s = text(v).trim().toUpperCase(); return /^#[0-9A-F]{6}$/.test(s) ? s : ''; };

  // ---- The preview's address: the draft as base64url of its UTF-8 JSON.
  function previewSrc(c, draft) {
    const d = copy(draft || {}) || {};
    const hi = get(d, 'tokens.headerImage');
    if (hi) put(d, 'tokens.headerImage', c.imgUrl(hi));
    const bytes = new TextEncoder().encode(JSON.stringify(d));
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    const payload = btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    return `${c.storefrontBase}/${encodeURIComponent(text(obj(c.store).slug))}?preview=${payload}`;
  }

  // ---- The store picture upload.
  const readWhole = (file) => new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error('Could not read that file'));
    try { r.readAsDataURL(file); } catch { reject(new Error('Could not read that file')); }
  });
  const isGif = (file) => /gif/i.test(text(file && file.type)) || /\.gif$/i.test(text(file && file.name));
  async function upload(c, file, opts) {
    let data;
    if (isGif(file)) {
      // Shrinking would stop a GIF moving, so it goes up as it is.
      if (Number(file.size) > GIF_MAX) throw new Error(`A GIF is kept as it is, so it has to be under 600 KB — this one is ${Math.round(Number(file.size) / 1024)} KB`);
      data = await readWhole(file);
    } else {
      data = (await Img.compress(file, opts || {})).dataUrl;
    }
    const ref = text(obj(await c.api('/store/images', { method: 'POST', body: { imageData: data } })).ref);
    if (!ref) throw new Error('The picture was not kept');
    return ref;
  }

  // ---- The catalogue, read once while the program runs.
  function readCatalogue(c) {
    if (D.reading) return D.reading;
    D.reading = c.api('/store/themes').then((a) => obj(a), () => ({})).then((cat) => { D.cat = cat; c.render(); });
    return D.reading;
  }
  const choices = (key) => {
    const from = list(obj(D.cat)[key]);
    return from.length ? from.map((x) => [obj(x).id !== undefined ? obj(x).id : x, text(obj(x).name || obj(x).id || x)]) : FALLBACK[key];
  };

  function takeAfresh(c) {
    const st = obj(c.store);
    if (D.draft && D.slug === text(st.slug)) return;
    D.draft = copy(Object.keys(obj(st.design)).length ? st.design : obj(obj(D.cat).defaults)) || {};
    D.slug = text(st.slug);
    D.banners = list(st.banners).map((b) => ({ image: text(obj(b).image), link: text(obj(b).link) }));
    D.widgets = list(st.widgets).map((w) => ({ name: text(obj(w).name), productIds: list(obj(w).productIds).map(text), isActive: obj(w).isActive !== false }));
    D.logo = undefined;
    D.appIcon = undefined;
  }

  // ---- Drawing.
  function body(c) {
    const { esc, head, panel, field, switchRow, note } = c;
    if (D.cat === undefined) {
      readCatalogue(c);
      return head('Design', 'How your store looks') + '<p class="st-loading">Reading the themes…</p>';
    }
    takeAfresh(c);
    const d = D.draft;
    const sw = (path, label, hint) => switchRow(label, `data-d="${path}"`, get(d, path) !== false, hint ? esc(hint) : '');
    const box = (path, label, most, ph, hint) => field(label, `<input data-d="${path}" maxlength="${most}" placeholder="${esc(ph || '')}" value="${esc(get(d, path))}">`, hint ? esc(hint) : '');
    const pick = (path, label, opts, hint, fallback) => {
      const now = get(d, path) === undefined ? fallback : get(d, path);
      return field(label, `<select data-d="${path}">` + opts.map(([v, w]) => `<option value="${esc(v)}"${String(v) === String(now) ? ' selected' : ''}>${esc(w)}</option>`).join('') + '</select>', hint ? esc(hint) : '');
    };
    const colour = (path, label, start, hint) => field(label, `<span class="st-inline"><input type="color" data-colour="${path}" value="${esc((hexOf(get(d, path)) || start).toLowerCase())}">`
      + `<input class="st-hex" data-hex="${path}" placeholder="${start}" value="${esc(hexOf(get(d, path)))}"></span>`, esc(hint));
    const picture = (which, label, shown, empty, cls, hint) => field(label, `<div class="st-inline"><span class="st-pic ${cls}">${shown ? `<img alt="" src="${esc(c.imgUrl(shown))}">` : esc(empty)}</span>`
      + `<input type="file" accept="image/*" data-pic="${which}">${shown ? `<button type="button" class="ghost sm" data-pic-off="${which}">Remove</button>` : ''}</div>`, esc(hint));
    const home = text(get(d, 'layout.home')) || 'express';
    const st = obj(c.store);
    const logo = D.logo !== undefined ? D.logo : text(st.logo);
    const icon = D.appIcon !== undefined ? D.appIcon : text(st.appIcon);

    const layout = panel('Layout', '<div class="st-grid2">'
      + `<button type="button" class="st-look${home === 'express' ? ' on' : ''}" data-home="express"><i class="st-sketch express"></i><b>Delivery app</b>`
      + '<small>A promise at the top, pictures for categories, banners, a row per category</small><small>The look customers already know from quick-delivery shopping apps.</small></button>'
      + `<button type="button" class="st-look${home === 'site' ? ' on' : ''}" data-home="site"><i class="st-sketch site"></i><b>Shop website</b>`
      + '<small>A compact, quiet site: a navigation bar, a hero, the shelf in a grid.</small></button></div>');
    const themes = panel('Theme', '<div class="st-grid2">' + list(obj(D.cat).themes).map((t) => {
      const k = obj(t.tokens);
      return `<button type="button" class="st-look${text(d.theme) === text(t.id) ? ' on' : ''}" data-theme="${esc(t.id)}"><span class="st-swatch">`
        + [k.headerTint || k.headerBg, k.accent, k.surface2].map((x) => `<i style="background:${esc(hexOf(x) || '#FFFFFF')}"></i>`).join('')
        + `</span><b>${esc(t.name)}</b><small>${esc(t.blurb)}</small></button>`;
    }).join('') + '</div>');
    const links = list(get(d, 'nav.links'));
    const top = panel('Logo and top bar', picture('logo', 'Logo', logo, 'No logo', 'wide',
      'Top left of every page. Square (400 × 400) or wide (600 × 160) — a wordmark works too; it keeps its shape at 40px tall. PNG keeps a transparent ground. If the logo already carries the name, switch the name off below.')
      + picture('appIcon', 'App icon', icon, 'Made from the name', 'square',
        'The icon on a customer\'s phone when they install the store as an app (Chrome offers it), and the tab\'s favicon. Square, 512 × 512, made into a PNG here. Without one: the first letter of the shop\'s name on the accent colour.')
      + sw('nav.showLogo', 'Show the logo') + sw('nav.showName', 'Show the shop\'s name beside it')
      + '<h4 class="st-sub-h">Links in the bar <small>up to six — a page, a category, a phone</small></h4>'
      + links.map((l, i) => `<div class="st-linkrow"><input data-link-label="${i}" placeholder="Offers" value="${esc(obj(l).label)}">`
        + `<input data-link-href="${i}" placeholder="/category/all or https://…" value="${esc(obj(l).href)}"><button type="button" class="ghost sm" data-link-off="${i}">Remove</button></div>`).join('')
      + (links.length < 6 ? '<button type="button" class="ghost sm" data-link-add>Add a link</button>' : '')
      + sw('show.whatsapp', 'WhatsApp in the bar') + sw('show.whatsappFloat', 'Floating WhatsApp button, bottom right', 'The round green button customers tap to ask a question.'));
    const look = panel('Colours and type', colour('tokens.accent', 'Accent', '#0C831F', 'Buttons, links, prices on offer. One colour, used sparingly.')
      + colour('tokens.headerTint', 'Top wash (delivery app)', '#FFF1B8', 'The soft colour behind the promise at the top of the home page.')
      + pick('tokens.font', 'Font', choices('fonts'), '', choices('fonts')[0][0])
      + pick('layout.header', 'Header', choices('headers'), '', choices('headers')[0][0])
      + pick('layout.density', 'Density', choices('densities'), '', choices('densities')[0][0])
      + pick('tokens.radius', 'Corners', choices('radii'), '', choices('radii')[0][0])
      + pick('layout.columns', 'Products per row', COLUMNS, 'On a desktop. Phones get two.', 4)
      + '<h4 class="st-sub-h">Pictures <small>the frame every product picture sits in</small></h4>'
      + pick('layout.picture', 'Shape', SHAPES, 'On the cards and the product page, in both layouts.', 'square')
      + pick('layout.pictureFit', 'How a picture sits in it', FITS, 'Uploads under Medicines are shaped the same way — cropped or padded to this frame, 800 px on the long side.', 'pad')
      + picture('headerImage', 'Picture behind the top (delivery app)', text(get(d, 'tokens.headerImage')), 'No picture — the wash colour shows', 'wide',
        'Sits behind the promise and the search, under a soft wash of the colour above. 1600 × 600 — JPG, PNG or GIF. Shrunk on this computer to about 300 KB; a GIF is kept as it is (under 600 KB).'));
    const words = panel('Top of the page', box('announcement', 'Announcement bar', 120, 'Free delivery above ₹499 · Open 8 am – 10 pm', 'One line above everything. Blank hides it.')
      + '<h4 class="st-sub-h">The promise <small>both layouts</small></h4>'
      + note('The time itself is never typed: it is worked out from the customer\'s location — the rider\'s minutes nearby, the courier\'s days far away (Shipping → Where the shop is). Until a customer sets their location the store asks them to, and shows no time.')
      + box('promise.lead', 'The words before the time', 40, 'Delivered in') + sw('promise.deliverTo', '"Deliver to" line', 'The place the customer chose, with a way to change it.')
      + '<h4 class="st-sub-h">The hero <small>shop website</small></h4>'
      + sw('hero.show', 'Show a hero', 'A headline and a button above the shelf.')
      + box('hero.headline', 'Headline', 80, 'Your neighbourhood chemist, now online') + box('hero.subline', 'Line under it', 160, 'Genuine medicines, delivered the same day.')
      + box('hero.ctaText', 'Button says', 30, 'Shop medicines') + box('hero.ctaLink', 'Button goes to', 200, '/category/all'));
    const banners = panel('Banners', (D.banners.length ? D.banners.map((b, i) => `<div class="st-linkrow"><span class="st-pic banner"><img alt="" src="${esc(c.imgUrl(b.image))}"></span>`
      + `<input data-banner-link="${i}" placeholder="Where it goes: /category/all, /product/dolo-650, https://…" value="${esc(b.link)}">`
      + `<button type="button" class="ghost sm" data-banner-up="${i}"${i === 0 ? ' disabled' : ''}>▲</button><button type="button" class="ghost sm" data-banner-down="${i}"${i === D.banners.length - 1 ? ' disabled' : ''}>▼</button>`
      + `<button type="button" class="ghost sm" data-banner-off="${i}">Remove</button></div>`).join('') : note('No banners yet. A wide picture — an offer, the shopfront, a season.'))
      + (D.banners.length < 10 ? '<input type="file" accept="image/*" data-pic="banner">' : '')
      + note('Full width under the categories, 3:1 — 1200 × 400. JPG, PNG or GIF; shrunk on this computer to about 260 KB, a GIF kept as it is (under 600 KB). They move on their own.')
      + sw('show.banners', 'Show the banners'));
    const named = (ids) => {
      const meds = list(c.meds);
      const names = ids.slice(0, 3).map((id) => text(obj(meds.find((m) => text(m._id || m.id) === id)).name) || '?');
      return `${ids.length} ${ids.length === 1 ? 'medicine' : 'medicines'}${ids.length ? ': ' + names.join(', ') + (ids.length > 3 ? '…' : '') : ''}`;
    };
    const rows = panel('Home rows', note('A row of medicines you choose — "Best selling", "Monsoon essentials", "Baby care". Shown above the category rows.')
      + (D.widgets.length ? D.widgets.map((w, i) => `<div class="st-linkrow"><input data-row-name="${i}" placeholder="Row name" value="${esc(w.name)}"><span class="st-hint">${esc(named(w.productIds))}</span>`
        + `<button type="button" class="ghost sm" data-row-pick="${i}">Pick medicines</button><label class="st-switch tiny" title="Shown on the page"><input type="checkbox" data-row-on="${i}"${w.isActive ? ' checked' : ''}><i></i></label>`
        + `<button type="button" class="ghost sm" data-row-up="${i}"${i === 0 ? ' disabled' : ''}>▲</button><button type="button" class="ghost sm" data-row-down="${i}"${i === D.widgets.length - 1 ? ' disabled' : ''}>▼</button>`
        + `<button type="button" class="ghost sm" data-row-off="${i}">Remove</button></div>`).join('') : note('No rows yet.'))
      + '<button type="button" class="ghost sm" data-row-add>Add a row</button>' + sw('show.offers', 'Show the rows'));
    const sections = panel('Sections', sw('show.categories', 'Categories', 'The picture chips at the top and the "Shop by category" grid.') + sw('show.rows', 'A row per category')
      + sw('show.trust', 'Trust strip — licence, pharmacist, genuine stock') + sw('show.install', 'Offer "Install the app" in Chrome', 'A slim bar with your icon; one tap and the store sits on the customer\'s home screen, opening like an app.'));
    const foot = panel('Footer', box('footer.text', 'A line in the footer', 300, 'Established 1998 · GS Road, Guwahati')
      + sw('footer.showLicence', 'Show the drug licence', 'Required for a medical store; leave it on.') + sw('footer.showPharmacist', 'Show the pharmacist'));
    const src = previewSrc(c, d);
    const preview = '<div class="st-preview"><div class="st-preview-bar"><span>Preview — the real store, unsaved changes shown</span>'
      + `<span class="st-chips"><button type="button" class="st-chip${D.device === 'desktop' ? ' on' : ''}" data-device="desktop">Desktop</button><button type="button" class="st-chip${D.device === 'phone' ? ' on' : ''}" data-device="phone">Phone</button></span>`
      + `<a href="${esc(src)}" data-preview-open>Open ↗</a></div>`
      + `<iframe class="st-frame ${D.device}" title="Store preview" sandbox="allow-scripts allow-forms" referrerpolicy="no-referrer" src="${esc(src)}"></iframe>`
      + note('The preview opens the storefront with your draft in its address. Banners, rows and the logo show after Save.') + '</div>';
    return head('Design', 'A medical store\'s site: pick the look, then make it yours. Everything on the right is the real store.',
      '<button type="button" class="ghost" data-design-reset>Back to the theme\'s defaults</button>'
      + `<button type="button" class="primary" data-design-save${c.busy ? ' disabled' : ''}>Save</button>`)
      + `<div class="st-design"><div class="st-knobs">${layout}${themes}${top}${look}${words}${banners}${rows}${sections}${foot}</div>${preview}</div>`;
  }

  // ---- Listening.
  function refresh(c, pane) {
    if (D.timer) clearTimeout(D.timer);
    D.timer = setTimeout(() => {
      D.timer = null;
      const src = previewSrc(c, D.draft);
      const frame = pane.querySelector('.st-frame');
      if (frame) frame.src = src;
      const open = pane.querySelector('[data-preview-open]');
      if (open) open.setAttribute('href', src);
    }, 450);
  }
  // What the boxes hold now, read back into the copies.
  function readBack(pane) {
    const links = [...pane.querySelectorAll('[data-link-label]')].map((el) => ({
      label: el.value.trim(), href: text(obj(pane.querySelector(`[data-link-href="${el.dataset.linkLabel}"]`)).value).trim() }));
    if (D.draft && (links.length || get(D.draft, 'nav.links'))) put(D.draft, 'nav.links', links);
    pane.querySelectorAll('[data-banner-link]').forEach((el) => { const b = D.banners[Number(el.dataset.bannerLink)]; if (b) b.link = el.value.trim(); });
    pane.querySelectorAll('[data-row-name]').forEach((el) => { const w = D.widgets[Number(el.dataset.rowName)]; if (w) w.name = el.value.trim(); });
    pane.querySelectorAll('[data-row-on]').forEach((el) => { const w = D.widgets[Number(el.dataset.rowOn)]; if (w) w.isActive = el.checked; });
  }
  const swap = (arr, i, j) => { if (j >= 0 && j < arr.length) [arr[i], arr[j]] = [arr[j], arr[i]]; };

  function applyTheme(d, t) {
    d.theme = t.id;
    d.tokens = copy(obj(t.tokens));
    d.layout = Object.assign(obj(d.layout), copy(obj(t.layout)));
  }

  function wire(c, pane) {
    const on = (sel, fn, ev = 'click') => pane.querySelectorAll(sel).forEach((el) => el.addEventListener(ev, (e) => fn(el, e)));
    const redraw = () => { readBack(pane); c.render(); };
    on('[data-d]', (el) => {
      const path = el.dataset.d;
      let v = el.type === 'checkbox' ? el.checked : el.value;
      if (path === 'layout.columns') v = Number(v);
      put(D.draft, path, v);
      refresh(c, pane);
    }, 'change');
    on('input[data-d]:not([type="checkbox"])', (el) => { put(D.draft, el.dataset.d, el.value); refresh(c, pane); }, 'input');
    const colour = (el, path) => {
      const hex = hexOf(el.value);
      if (!hex) return;
      put(D.draft, path, hex);
      const picker = pane.querySelector(`[data-colour="${path}"]`);
      const box = pane.querySelector(`[data-hex="${path}"]`);
      if (picker && el !== picker) picker.value = hex.toLowerCase();
      if (box && el !== box) box.value = hex;
      refresh(c, pane);
    };
    on('[data-colour]', (el) => colour(el, el.dataset.colour), 'change');
    on('[data-hex]', (el) => colour(el, el.dataset.hex), 'input');
    on('[data-home]', (el) => { readBack(pane); put(D.draft, 'layout.home', el.dataset.home); c.render(); });
    on('[data-theme]', (el) => {
      const t = list(obj(D.cat).themes).find((x) => text(x.id) === el.dataset.theme);
      if (!t) return;
      readBack(pane);
      applyTheme(D.draft, t);
      c.render();
    });
    on('[data-device]', (el) => { readBack(pane); D.device = el.dataset.device; c.render(); });
    on('[data-preview-open]', (el, e) => {
      e.preventDefault();
      if (typeof globalThis.openExternal === 'function') globalThis.openExternal(el.getAttribute('href'));
    });
    on('[data-link-label], [data-link-href]', () => { readBack(pane); refresh(c, pane); }, 'input');
    on('[data-link-add]', () => { readBack(pane); put(D.draft, 'nav.links', list(get(D.draft, 'nav.links')).concat([{ label: '', href: '' }])); c.render(); });
    on('[data-link-off]', (el) => { readBack(pane); list(get(D.draft, 'nav.links')).splice(Number(el.dataset.linkOff), 1); c.render(); });
    on('[data-banner-link]', () => readBack(pane), 'input');
    on('[data-banner-up]', (el) => { readBack(pane); const i = Number(el.dataset.bannerUp); swap(D.banners, i, i - 1); c.render(); });
    on('[data-banner-down]', (el) => { readBack(pane); const i = Number(el.dataset.bannerDown); swap(D.banners, i, i + 1); c.render(); });
    on('[data-banner-off]', (el) => { readBack(pane); D.banners.splice(Number(el.dataset.bannerOff), 1); c.render(); });
    on('[data-row-name]', () => readBack(pane), 'input');
    on('[data-row-on]', () => readBack(pane), 'change');
    on('[data-row-add]', () => { readBack(pane); D.widgets.push({ name: `Row ${D.widgets.length + 1}`, productIds: [], isActive: true }); c.render(); });
    on('[data-row-up]', (el) => { readBack(pane); const i = Number(el.dataset.rowUp); swap(D.widgets, i, i - 1); c.render(); });
    on('[data-row-down]', (el) => { readBack(pane); const i = Number(el.dataset.rowDown); swap(D.widgets, i, i + 1); c.render(); });
    on('[data-row-off]', (el) => { readBack(pane); D.widgets.splice(Number(el.dataset.rowOff), 1); c.render(); });
    on('[data-row-pick]', (el) => { readBack(pane); pickMedicines(c, Number(el.dataset.rowPick)); });
    on('[data-pic-off]', (el) => {
      readBack(pane);
      if (el.dataset.picOff === 'headerImage') delete obj(D.draft.tokens).headerImage;
      else D[el.dataset.picOff] = '';
      c.render();
    });
    on('[data-pic]', async (el) => {
      const file = el.files && el.files[0];
      if (!file) return;
      const which = el.dataset.pic;
      readBack(pane);
      const slug = D.slug;
      try {
        const ref = await upload(c, file, PICTURES[which]);
        if (D.slug !== slug || !D.draft) return;
        if (which === 'banner') D.banners.push({ image: ref, link: '' });
        else if (which === 'headerImage') put(D.draft, 'tokens.headerImage', ref);
        else D[which] = ref;
        c.render();
      } catch (e) { c.toast(err(e, 'Could not read that picture'), true); }
    }, 'change');
    on('[data-design-reset]', () => {
      const d = copy(obj(obj(D.cat).defaults)) || {};
      const themes = list(obj(D.cat).themes);
      const t = themes.find((x) => text(x.id) === text(D.draft.theme)) || themes[0];
      if (t) applyTheme(d, t);
      readBack(pane);
      D.draft = d;
      c.render();
    });
    on('[data-design-save]', () => save(c, pane));
  }

  function pickMedicines(c, i) {
    const w = D.widgets[i];
    if (!w) return;
    const { esc } = c;
    const onStore = new Set(list(obj(c.store).selectedProductIds).map(text));
    const meds = list(c.meds).filter((m) => onStore.has(text(m._id || m.id)));
    const chosen = w.productIds.slice();
    const saltOf = (m) => text(m.salt || obj(m.extra).salt);
    const html = `<h3>${esc(w.name || 'Row')}</h3><p class="sub" data-count></p><input data-find placeholder="Find a medicine"><div class="st-picklist" data-list></div>`
      + '<div class="modal-actions"><button type="button" class="primary" data-done>Done</button></div>';
    c.modal(html, (back, close) => {
      const count = () => { back.querySelector('[data-count]').textContent = `${chosen.length} chosen — from the medicines on your store.`; };
      const find = back.querySelector('[data-find]');
      const draw = () => {
        const q = find.value.trim().toLowerCase();
        const hits = meds.filter((m) => `${text(m.name)} ${saltOf(m)}`.toLowerCase().includes(q)).slice(0, 60);
        back.querySelector('[data-list]').innerHTML = hits.length ? hits.map((m) => {
          const id = text(m._id || m.id);
          return `<label class="st-switch tiny"><input type="checkbox" data-med="${esc(id)}"${chosen.includes(id) ? ' checked' : ''}><i></i><span><b>${esc(m.name)}</b><small>${esc(saltOf(m))}</small></span></label>`;
        }).join('') : '<p class="st-empty">Nothing matches.</p>';
        back.querySelectorAll('[data-med]').forEach((box) => box.addEventListener('change', () => {
          const id = box.dataset.med;
          const at = chosen.indexOf(id);
          if (box.checked && at < 0) chosen.push(id);
          if (!box.checked && at >= 0) chosen.splice(at, 1);
          count();
        }));
      };
      find.addEventListener('input', draw);
      back.querySelector('[data-done]').addEventListener('click', () => { w.productIds = chosen.slice(); close(); c.render(); });
      count();
      draw();
      find.focus();
    });
  }

  async function save(c, pane) {
    readBack(pane);
    const bad = list(get(D.draft, 'nav.links')).find((l) => !linkOk(obj(l).href));
    const cta = text(get(D.draft, 'hero.ctaLink'));
    const badBanner = D.banners.find((b) => !linkOk(b.link));
    // Refused here too, so nothing is half filed over a link the service would refuse.
    if (bad) { c.toast(linkWords(`The link "${text(bad.label)}"`, text(bad.href)), true); return; }
    if (!linkOk(cta)) { c.toast(linkWords('Button goes to', cta), true); return; }
    if (badBanner) { c.toast(linkWords('A banner\'s link', badBanner.link), true); return; }
    const m = c.mark();
    const slug = D.slug;
    const st = obj(c.store);
    const draft = copy(D.draft);
    const banners = copy(D.banners);
    const widgets = D.widgets.filter((w) => w.name.trim()).map((w) => ({ name: w.name.trim(), productIds: w.productIds.slice(), isActive: w.isActive }));
    c.setBusy(true);
    const live = () => c.still(m) && D.slug === slug;
    try {
      const a = obj(await c.api('/store/design', { method: 'PUT', body: draft }));
      if (live()) st.design = a.design || draft;
      const b = obj(await c.api('/store/banners', { method: 'PUT', body: { banners } }));
      if (live()) st.banners = b.banners || banners;
      const w = obj(await c.api('/store/widgets', { method: 'PUT', body: { widgets } }));
      if (live()) st.widgets = w.widgets || widgets;
      const brand = {};
      if (D.logo !== undefined) brand.logo = D.logo;
      if (D.appIcon !== undefined) brand.appIcon = D.appIcon;
      if (Object.keys(brand).length) {
        await c.api('/store/branding', { method: 'PUT', body: brand });
        if (live()) Object.assign(st, brand);
      }
      if (!live()) return;
      D.draft = null;
      c.toast('Design saved — it is live on your store');
    } catch (e) {
      if (c.still(m)) c.toast(err(e, 'Could not save'), true);
    } finally {
      if (c.still(m)) c.setBusy(false);
    }
  }

  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('design', { body, wire });
    StoreScreen.extend('reset', forget);
  }

  return { previewSrc, upload, linkOk, GIF_MAX, _state: () => D };
})();
