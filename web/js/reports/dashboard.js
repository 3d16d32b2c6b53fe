// The shop's own page, the first after sign-in: its name over its wallpaper,
// shortcuts that print their keys, a clock and the figures a chemist wants on
// opening. It fetches nothing: the bills come from the shared bill cache and
// the medicines from the list the page holds, and it is drawn before either.
// The wallpaper is this computer's own choice and never goes to the server.
const Home = (() => {
  const K_WALL = 'ph_wallpaper';
  const K_HIDE = 'ph_home_hide_figures';
  const K_PROMO = 'ph_promo_tally';
  const DEFAULT_WALL = 'accurate';
  const BUDGET = 900000;
  const STEPS = Object.freeze([{ side: 1600, quality: 0.72 }, { side: 1200, quality: 0.6 }, { side: 1000, quality: 0.5 }]);
  // Only a JPEG data address goes into the style attribute: anything else
  // stored under the key could close the attribute and write markup.
  const JPEG_DATA = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;

  const PRESETS = Object.freeze([
    // Its words are printed near its left edge: held there, the picture is cut on the right alone.
    { id: 'accurate', label: 'Accurate Billing', src: 'img/wall-accurate.jpg', light: true, at: 'left center' },
    { id: 'greenbanner', label: 'Green care', src: 'img/wall-green-banner.jpg', light: true },
    { id: 'canopy', label: 'Under the tree', src: 'img/wall-canopy.jpg', light: true },
    { id: 'stilllife', label: 'Green counter', src: 'img/wall-still-life.jpg', light: true },
    { id: 'pills', label: 'Pills', src: 'img/wall-pills-dark.jpg', light: false },
    { id: 'pills2', label: 'Pills, warm', src: 'img/wall-pills-dark-2.jpg', light: false },
    { id: 'cross', label: 'Blue cross', src: 'img/wall-cross.jpg', light: false },
    { id: 'elements', label: 'Medical, light', src: 'img/wall-elements.jpg', light: true },
  ].map(Object.freeze));
  const KEPT = Object.freeze([
    { id: 'teal', label: 'Counter green', bg: 'linear-gradient(135deg, #0f2a2a 0%, #134e4a 55%, #0d9488 100%)', light: false },
    { id: 'royal', label: 'Royal', bg: 'linear-gradient(135deg, #16357f 0%, #1e47a6 50%, #0c1e48 100%)', light: false },
    { id: 'deep', label: 'Deep teal', bg: 'linear-gradient(135deg, #0f2027 0%, #203a43 50%, #2c5364 100%)', light: false },
    { id: 'charcoal', label: 'Charcoal', bg: 'linear-gradient(135deg, #232526 0%, #414345 100%)', light: false },
    { id: 'plum', label: 'Plum', bg: 'linear-gradient(135deg, #42275a 0%, #734b6d 100%)', light: false },
    { id: 'forest', label: 'Forest', bg: 'linear-gradient(135deg, #134e5e 0%, #71b280 100%)', light: false },
    { id: 'sunset', label: 'Sunset', bg: 'linear-gradient(135deg, #3a1c71 0%, #d76d77 50%, #ffaf7b 100%)', light: false },
    { id: 'amber', label: 'Amber', bg: 'linear-gradient(135deg, #0b486b 0%, #f56217 100%)', light: false },
    { id: 'slate', label: 'Slate', bg: 'linear-gradient(135deg, #1f1c2c 0%, #928dab 100%)', light: false },
    { id: 'plain', label: 'Plain white', bg: 'linear-gradient(180deg, #f8fafc 0%, #e2e8f0 100%)', light: true },
  ].map(Object.freeze));
  const TILES = Object.freeze([
    { view: 'billing', img: 'img/home/bill.png', label: 'New bill' },
    { view: 'purchase', img: 'img/home/purchase.png', label: 'Purchase entry' },
    { view: 'medicine', img: 'img/home/addstock.png', label: 'Add stock' },
    { view: 'medicines', img: 'img/home/stock.png', label: 'All stock' },
    { view: 'expiry', img: 'img/home/expiry.png', label: 'Expiry' },
    { view: 'r-gst', img: 'img/home/gst.png', label: 'GST summary' },
    { view: 'settings', img: 'img/home/settings.png', label: 'Settings' },
  ].map(Object.freeze));

  const text = (v) => (v == null ? '' : String(v));
  const num = (v) => Money.num(v);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const list = (v) => (Array.isArray(v) ? v : []);
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const icon = (name) => (typeof Icons !== 'undefined' && Icons[name] ? Icons[name] : '');
  // The neighbours are top-level constants of their scripts, not properties of the window.
  const NEAR = {
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
    Theme: () => (typeof Theme !== 'undefined' ? Theme : null),
    Vouchers: () => (typeof Vouchers !== 'undefined' ? Vouchers : null),
  };
  const near = (name) => NEAR[name]();

  // ---- This computer's choices ----

  function wallpaper() {
    let w = null;
    try { w = JSON.parse(localStorage.getItem(K_WALL) || 'null'); } catch { w = null; }
    if (isObj(w) && w.type === 'image' && typeof w.data === 'string' && JPEG_DATA.test(w.data)) {
      return { type: 'image', data: w.data, light: !!w.light };
    }
    if (isObj(w) && w.type === 'preset' && [...PRESETS, ...KEPT].some((p) => p.id === w.id)) return { type: 'preset', id: w.id };
    return { type: 'preset', id: DEFAULT_WALL };
  }
  function setWallpaper(choice) {
    try { localStorage.setItem(K_WALL, JSON.stringify(choice)); return true; } catch { return false; }
  }
  function figuresHidden() {
    try { return localStorage.getItem(K_HIDE) === '1'; } catch { return false; }
  }
  function hideFigures(on) {
    try { localStorage.setItem(K_HIDE, on ? '1' : '0'); } catch { /* shown on this counter */ }
  }
  function promoOn() {
    let done;
    try { done = localStorage.getItem(K_PROMO) === 'done'; } catch { return false; }
    const T = near('Theme');
    let wearing = false;
    try { wearing = !!(T && T.is && T.is('tally')); } catch { wearing = false; }
    return !done && !wearing;
  }
  const promoDone = () => { try { localStorage.setItem(K_PROMO, 'done'); } catch { /* shown again next time */ } };

  // ---- Figures ----

  // This month's and today's takings, added up by the Profit report's own
  // reading (`Reports.dayProfits`): a return comes off once, on its day.
  function takings(bills, now, notes) {
    const today = Dates.today(now);
    const month = today.slice(0, 7);
    const t = { dayAmt: 0, dayCount: 0, monthAmt: 0, monthCount: 0, dayGp: 0, monthGp: 0, dayCosted: 0, monthCosted: 0, dayBlind: 0, monthBlind: 0 };
    const inMonth = (v) => isObj(v) && Dates.localDay(v.date || v.createdAt).slice(0, 7) === month;
    const { days } = near('Reports').dayProfits(list(bills).filter(inMonth), list(notes).filter(inMonth));
    for (const d of days.values()) {
      t.monthAmt += d.amount; t.monthCount += d.bills; t.monthGp += d.rev - d.cost; t.monthCosted += d.lines; t.monthBlind += d.blind;
      if (d.day === today) { t.dayAmt += d.amount; t.dayCount += d.bills; t.dayGp += d.rev - d.cost; t.dayCosted += d.lines; t.dayBlind += d.blind; }
    }
    for (const k of ['dayAmt', 'monthAmt', 'dayGp', 'monthGp', 'dayBlind', 'monthBlind']) t[k] = Money.round2(t[k]);
    return t;
  }

  const monthsLeft = (expiry, now) => Dates.monthsLeft(expiry, now);

  function warnMonths() {
    const S = near('Settings');
    let n = 0;
    try { n = num(S && S.get ? S.get('expiryMonths') : 0); } catch { n = 0; }
    return n > 0 ? n : 6;
  }

  function shelf(medicines, now) {
    const window = warnMonths();
    const out = { value: 0, expired: 0, soon: 0, low: 0, count: 0 };
    for (const m of list(medicines)) {
      if (!isObj(m)) continue;
      out.count += 1;
      for (const b of Bill.batchesOf(m)) {
        const q = Bill.batchQty(b);
        if (!(q > 0)) continue;
        out.value += q * Bill.batchCost(b, m);
        const left = monthsLeft(Bill.batchExp(b), now);
        if (left === null) continue;
        if (left < 0) out.expired += 1;
        else if (left <= window) out.soon += 1;
      }
      const min = num(m.minStock);
      if (min > 0 && Bill.stockOf(m) <= min) out.low += 1;
    }
    out.value = Money.round2(out.value);
    return out;
  }

  // ---- The page ----

  const EMPTY = Object.freeze({ dayAmt: null, dayCount: 0, monthAmt: null, monthCount: 0 });
  const state = { el: null, medicines: [], onGo: null, onSignOut: null, last: EMPTY, timer: 0 };

  function greeting(now = new Date()) {
    const h = now.getHours();
    return h < 12 ? 'Good morning' : h < 17 ? 'Good afternoon' : 'Good evening';
  }
  const longDate = (now = new Date()) => now.toLocaleDateString('en-IN', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });

  function skin(w) {
    if (w.type === 'image') return { style: `background-image:url('${w.data}');background-size:cover;background-position:center;background-repeat:no-repeat`, light: w.light };
    const kept = KEPT.find((k) => k.id === w.id);
    if (kept) return { style: `background:${kept.bg}`, light: kept.light };
    const p = PRESETS.find((x) => x.id === w.id) || PRESETS[0];
    return { style: `background-image:url('${p.src}');background-size:cover;background-position:${p.at || 'center'};background-repeat:no-repeat`, light: p.light };
  }

  function jump(view) {
    try { return typeof jumpKey === 'function' ? text(jumpKey(view)) : ''; } catch { return ''; }
  }

  function tilesHtml() {
    return '<div class="hm-tiles">' + TILES.map((t) => {
      const key = jump(t.view);
      const tip = t.label + (key ? ` (${key})` : '');
      return `<button type="button" class="hm-tile" data-go="${esc(t.view)}" title="${esc(tip)}"><img src="${esc(t.img)}" alt="">`
        + `<span class="hm-tl">${esc(t.label)}</span>${key ? `<kbd>${esc(key)}</kbd>` : ''}</button>`;
    }).join('') + '</div>';
  }

  function shopHtml(shop) {
    const name = text(shop.shopName).trim();
    const mark = shop.logo ? `<img class="hm-logo" src="${esc(shop.logo)}" alt="">`
      : `<div class="hm-mark">${esc(name ? name[0].toUpperCase() : '·')}</div>`;
    const line = [text(shop.address).trim(), text(shop.phone).trim(), shop.gstin ? 'GSTIN ' + text(shop.gstin).trim() : '',
      shop.drugLicense ? 'DL ' + text(shop.drugLicense).trim() : ''].filter(Boolean).join('  ·  ');
    return `<div class="hm-shop">${mark}<div class="hm-who">`
      + `<h1 class="hm-name">${esc(name || greeting())}</h1>`
      + `<div class="hm-hello">${esc(name ? greeting() + ' · ' + longDate() : longDate())}</div>`
      + (line ? `<div class="hm-addr">${esc(line)}</div>` : '')
      + (name ? '' : '<button type="button" class="hm-addname" data-go="settings">Add your shop name — it goes on every bill</button>')
      + '</div></div>';
  }

  const money = (v) => Money.money(v);
  function figure(label, value, o = {}) {
    const tag = o.go ? `button type="button" data-go="${esc(o.go)}"` : 'div';
    return `<${tag} class="hm-fig${o.tone ? ' ' + o.tone : ''}${o.big ? ' big' : ''}"><span>${esc(label)}</span>`
      + `<b${o.dim ? ' class="dim"' : ''}>${esc(value)}</b>${o.small ? `<small>${esc(o.small)}</small>` : ''}</${o.go ? 'button' : 'div'}>`;
  }
  const profitShown = (gp, costed) => (costed > 0 && gp != null ? { value: money(gp), tone: gp < 0 ? 'bad' : '' } : { value: '—', tone: '' });

  function figuresHtml(t, s, hidden) {
    const toggle = hidden
      ? `<button type="button" class="hm-eye" data-eye title="Show the takings and the profit">${icon('eye')}Show figures</button>`
      : `<button type="button" class="hm-eye" data-eye title="Hide the takings and the profit from this screen">${icon('eyeOff')}Hide figures</button>`;
    let first;
    if (hidden) {
      first = '<div class="hm-card"><div class="hm-fig hm-hid"><span>Sales &amp; profit — hidden</span><button type="button" data-eye>Show</button></div></div>';
    } else {
      const known = t.dayAmt != null;
      const dayP = profitShown(t.dayGp, t.dayCosted), monthP = profitShown(t.monthGp, t.monthCosted);
      first = '<div class="hm-card">'
        + figure('Today', known ? money(t.dayAmt) : '…', { go: 'r-day', big: true, dim: !known, small: known ? `${t.dayCount} ${t.dayCount === 1 ? 'bill' : 'bills'}` : '' })
        + figure('This month', t.monthAmt != null ? money(t.monthAmt) : '…', { go: 'r-sale', dim: t.monthAmt == null })
        + figure('Profit today', dayP.value, { go: 'r-profit', tone: dayP.tone })
        + figure('Profit this month', monthP.value, { go: 'r-profit', tone: monthP.tone })
        + (num(t.monthBlind) > 0 ? figure('Not costed yet', money(t.monthBlind), { go: 'r-profit', tone: 'warn' }) : '')
        + '</div>';
    }
    const second = '<div class="hm-card">'
      + figure('Stock at cost', hidden ? '₹ ••••' : money(s.value), { go: 'r-stock' })
      + figure('Expired batches', String(s.expired), { go: 'expiry', tone: s.expired > 0 ? 'bad' : '' })
      + figure('Expiring soon', String(s.soon), { go: 'expiry', tone: s.soon > 0 ? 'warn' : '' })
      + figure('To reorder', String(s.low), { go: 'order', tone: s.low > 0 ? 'warn' : '' })
      + figure('Medicines', String(s.count), { go: 'medicines' })
      + '</div>';
    return `<aside class="hm-figs">${toggle}${first}${second}</aside>`;
  }

  const PROMO = '<div class="hm-promo" data-promo><span class="hm-new">NEW</span><b>Try the TallyPrime look</b> '
    + '— the Tally feel: Gateway, F-keys and vouchers, on these same medicines and books. Ctrl+Alt+T switches back any time.'
    + '<button type="button" data-promo-try>Try it</button><button type="button" class="hm-x" data-promo-close title="Close — it will not come back">×</button></div>';
  const CLOCK = '<div class="hm-clock" data-clock><div class="hm-time"><span data-hm>--:--</span><small data-ss>--</small><em data-ap></em></div><div class="hm-date" data-cd></div></div>';

  function vouchersHtml() {
    const V = near('Vouchers');
    if (!V || typeof V.strip !== 'function') return '';
    try { return text(V.strip()); } catch { return ''; }
  }

  function paint(t) {
    const el = state.el;
    if (!el) return;
    if (t) state.last = t;
    const S = near('Settings');
    let shop = {};
    try { shop = S && S.shop ? S.shop() : {}; } catch { shop = {}; }
    const s = shelf(state.medicines);
    const hidden = figuresHidden();
    const sk = skin(wallpaper());
    const promo = promoOn();
    el.classList.add('hm');
    el.classList.toggle('hm-light', !!sk.light);
    el.setAttribute('style', sk.style);
    el.innerHTML = '<i class="hm-disc a"></i><i class="hm-disc b"></i><i class="hm-disc c"></i>'
      + `<div class="hm-flow">${tilesHtml()}<div class="hm-mid">${promo ? PROMO : CLOCK}</div>${shopHtml(shop)}`
      + `<div class="hm-vouchers" data-vouchers>${vouchersHtml()}</div></div>`
      + figuresHtml(state.last, s, hidden)
      + `<div class="hm-pills"><button type="button" class="hm-pill" data-wall>${icon('design')}Change wallpaper</button>`
      + `<button type="button" class="hm-pill hm-out" data-signout>${icon('out')}Logout</button></div>`;
    wire(el);
    startClock();
  }

  function wire(el) {
    el.querySelectorAll('[data-go]').forEach((b) => b.addEventListener('click', () => { if (state.onGo) state.onGo(b.dataset.go); }));
    el.querySelectorAll('[data-eye]').forEach((b) => b.addEventListener('click', () => { hideFigures(!figuresHidden()); paint(); }));
    el.querySelector('[data-wall]').addEventListener('click', () => pickWallpaper());
    el.querySelector('[data-signout]').addEventListener('click', () => { if (state.onSignOut) state.onSignOut(); });
    const promo = el.querySelector('[data-promo]');
    if (promo) {
      promo.querySelector('[data-promo-try]').addEventListener('click', () => {
        promoDone();
        const T = near('Theme');
        try { if (T && T.set) T.set('tally'); } catch (e) { console.error(e); }
        paint();
      });
      promo.querySelector('[data-promo-close]').addEventListener('click', () => { promoDone(); paint(); });
    }
    const V = near('Vouchers');
    if (V && typeof V.wire === 'function') { try { V.wire(el.querySelector('[data-vouchers]')); } catch (e) { console.error(e); } }
  }

  function draw(el, medicines, { onGo, onSignOut } = {}) {
    Object.assign(state, { el, medicines: list(medicines), onGo: onGo || null, onSignOut: onSignOut || null });
    paint(EMPTY);
    const R = near('Reports');
    if (!R || typeof R.load !== 'function') return;
    Promise.resolve().then(() => Promise.all([R.load(), typeof R.creditNotes === 'function' ? R.creditNotes() : []])).then(([bills, notes]) => {
      if (state.el !== el || !el.isConnected) return;
      paint(takings(bills, undefined, notes));
    }, () => { /* the figures stay as they are */ });
  }

  // ---- The clock ----

  const two = (n) => String(n).padStart(2, '0');
  function tickClock() {
    const box = state.el && state.el.querySelector('[data-clock]');
    if (!box || !box.isConnected) { stopClock(); return; }
    const now = new Date();
    const h = now.getHours() % 12 || 12;
    const put = (sel, v) => { const f = box.querySelector(sel); if (f && f.textContent !== v) f.textContent = v; };
    put('[data-hm]', two(h) + ':' + two(now.getMinutes()));
    put('[data-ss]', two(now.getSeconds()));
    put('[data-ap]', now.getHours() < 12 ? 'AM' : 'PM');
    put('[data-cd]', longDate(now));
  }
  function stopClock() { clearInterval(state.timer); state.timer = 0; }
  function startClock() {
    stopClock();
    if (!state.el || !state.el.querySelector('[data-clock]')) return;
    tickClock();
    state.timer = setInterval(tickClock, 1000);
  }

  // ---- The shop's own picture ----

  function readFile(file) {
    return new Promise((resolve, reject) => {
      const r = new FileReader();
      r.onload = () => resolve(r.result);
      r.onerror = () => reject(new Error('could not read the file'));
      r.readAsDataURL(file);
    });
  }
  function loadImage(src) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('that is not a picture'));
      img.src = src;
    });
  }

  // Luminance of every 40th pixel, the top-left quarter (where the name sits) counted twice.
  function isPale(canvas) {
    try {
      const ctx = canvas.getContext('2d');
      const { width: w, height: h } = canvas;
      const px = ctx.getImageData(0, 0, w, h).data;
      let sum = 0, weight = 0;
      for (let i = 0; i < w * h; i += 40) {
        const x = i % w, y = Math.floor(i / w);
        const k = x < w / 2 && y < h / 2 ? 2 : 1;
        sum += k * (0.2126 * px[i * 4] + 0.7152 * px[i * 4 + 1] + 0.0722 * px[i * 4 + 2]);
        weight += k;
      }
      return weight > 0 && sum / weight > 150;
    } catch { return false; }   // unreadable: white type on a dark guess is the safer
  }

  async function shrink(file) {
    const img = await loadImage(await readFile(file));
    const w0 = img.naturalWidth, h0 = img.naturalHeight;
    if (!(w0 > 0 && h0 > 0)) throw new Error('that is not a picture');
    for (const step of STEPS) {
      const k = Math.min(1, step.side / Math.max(w0, h0));
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(w0 * k));
      canvas.height = Math.max(1, Math.round(h0 * k));
      canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
      const data = canvas.toDataURL('image/jpeg', step.quality);
      if (data.length <= BUDGET) return { data, light: isPale(canvas), width: canvas.width, height: canvas.height };
    }
    throw new Error('it is too large even shrunk down');
  }

  // ---- The picker ----

  function pickWallpaper() {
    const now = wallpaper();
    const kept = now.type === 'preset' ? KEPT.find((k) => k.id === now.id) : null;
    const choices = [...PRESETS, ...(kept ? [kept] : [])];
    const square = (w, label, attrs, on, extra = '') => {
      const sk = skin(w);
      return `<button type="button" class="wm-choice${on ? ' on' : ''}" ${attrs}><span class="wm-sq" style="${sk.style}">${extra}</span><span>${esc(label)}</span></button>`;
    };
    const back = document.createElement('div');
    back.className = 'wallmodal';
    back.innerHTML = '<div class="wm-card" role="dialog" aria-modal="true"><h3>Wallpaper</h3>'
      + '<p class="wm-note">This is for this computer only — it does not change the picture on your phone or on another machine.</p><div class="wm-grid">'
      + choices.map((c) => square({ type: 'preset', id: c.id }, c.label, `data-pick="${esc(c.id)}"`, now.type === 'preset' && now.id === c.id)).join('')
      + (now.type === 'image'
        ? square(now, 'Upload your own', 'data-upload title="Upload a picture of your own"', true)
        : `<button type="button" class="wm-choice" data-upload title="Upload a picture of your own"><span class="wm-sq wm-plus">+</span><span>Upload your own</span></button>`)
      + '</div><p class="wm-msg" data-msg hidden></p><div class="wm-acts"><button type="button" data-upload>Upload a picture…</button>'
      + '<button type="button" class="ghost" data-close>Close</button></div>'
      + '<input type="file" accept="image/*" data-file hidden></div>';
    document.body.appendChild(back);
    const msg = back.querySelector('[data-msg]');
    const say = (words, bad) => { msg.textContent = words; msg.hidden = false; msg.classList.toggle('bad', !!bad); };
    const onKey = (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } };
    function close() { back.remove(); document.removeEventListener('keydown', onKey, true); }
    const done = () => { close(); paint(); };
    document.addEventListener('keydown', onKey, true);
    back.addEventListener('click', (e) => { if (e.target === back) close(); });
    back.querySelector('[data-close]').addEventListener('click', close);
    back.querySelectorAll('[data-pick]').forEach((b) => b.addEventListener('click', () => {
      if (setWallpaper({ type: 'preset', id: b.dataset.pick })) done();
      else say('This computer would not save the setting.', true);
    }));
    const file = back.querySelector('[data-file]');
    back.querySelectorAll('[data-upload]').forEach((b) => b.addEventListener('click', () => file.click()));
    file.addEventListener('change', async () => {
      const f = file.files && file.files[0];
      if (!f) return;
      say('Preparing the picture…');
      try {
        const pic = await shrink(f);
        if (setWallpaper({ type: 'image', data: pic.data, light: pic.light })) done();
        else say('That picture is too big to keep on this computer. Try a smaller one.', true);
      } catch (e) {
        say('Could not use that picture — ' + (text(e && e.message) || 'try another'), true);
      } finally {
        file.value = '';
      }
    });
    const first = back.querySelector('.wm-choice.on') || back.querySelector('.wm-choice');
    if (first) first.focus();
  }

  return {
    PRESETS, KEPT, DEFAULT_WALL, TILES, STEPS, BUDGET,
    draw, wallpaper, setWallpaper, takings, shelf, monthsLeft, figuresHidden, hideFigures,
    shrink, isPale, greeting, skin,
  };
})();
