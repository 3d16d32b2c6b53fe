// The online store's console: a rail of pages on the left, one page on the
// right, every record read from and written to the server's store paths. The
// orders, the prescription check and the order papers live here too.
const StoreScreen = (() => {
  // The page's other parts, looked up when used: top-level consts are not properties of the window.
  const PARTS = {
    API: () => (typeof API !== 'undefined' ? API : null),
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
    Dates: () => (typeof Dates !== 'undefined' ? Dates : null),
    Medicine: () => (typeof Medicine !== 'undefined' ? Medicine : null),
    Money: () => (typeof Money !== 'undefined' ? Money : null),
    Native: () => (typeof Native !== 'undefined' ? Native : null),
    Printer: () => (typeof Printer !== 'undefined' ? Printer : null),
    QR: () => (typeof QR !== 'undefined' ? QR : null),
    Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
  };
  const has = (name) => PARTS[name]();
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const numOf = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };

  // Everything that reaches markup from outside goes through here, attributes too.
  const esc = (v) => text(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');

  // ---- Icons: our own line drawings, stroked in the text colour.
  const line = (d) => `<svg class="st-ico" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${d}</svg>`;
  const ICO = {
    home: line('<path d="M3 11l9-7 9 7"/><path d="M5 10v10h14V10"/><path d="M10 20v-6h4v6"/>'),
    orders: line('<path d="M6 3h9l4 4v14H6z"/><path d="M15 3v4h4"/><path d="M9 12h7M9 16h7"/>'),
    scooter: line('<circle cx="6" cy="18" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="M8.5 18h7l2-7h-4"/><path d="M13 6h3l2 5"/>'),
    pills: line('<rect x="3" y="9" width="11" height="6" rx="3" transform="rotate(-35 8.5 12)"/><path d="M6.5 9.5l4 5"/><circle cx="17.5" cy="16.5" r="3.5"/><path d="M15 19l5-5"/>'),
    tree: line('<rect x="9" y="3" width="6" height="5" rx="1"/><rect x="3" y="16" width="6" height="5" rx="1"/><rect x="15" y="16" width="6" height="5" rx="1"/><path d="M12 8v4M6 16v-4h12v4"/>'),
    people: line('<circle cx="9" cy="8" r="3"/><path d="M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6"/><circle cx="17" cy="9" r="2.5"/><path d="M17 14c2.2 0 4 1.8 4 4.5"/>'),
    brush: line('<path d="M20 4L10 14"/><path d="M10 14c-3 0-5 2-5 5 2 0 5 0 6.5-1.5S12 14 10 14z"/>'),
    megaphone: line('<path d="M3 10v4h4l8 4V6L7 10z"/><path d="M18 9c1.3 1.6 1.3 4.4 0 6"/><path d="M7 14l1.5 5h2.5"/>'),
    truck: line('<path d="M2 6h11v10H2z"/><path d="M13 10h4l3 3v3h-7"/><circle cx="6" cy="18" r="2"/><circle cx="17" cy="18" r="2"/>'),
    card: line('<rect x="3" y="6" width="18" height="12" rx="2"/><path d="M3 10h18M7 15h4"/>'),
    gear: line('<circle cx="12" cy="12" r="3"/><path d="M12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1"/>'),
    back: line('<path d="M15 5l-7 7 7 7"/>'),
    open: line('<path d="M14 4h6v6"/><path d="M20 4l-9 9"/><path d="M18 14v6H4V6h6"/>'),
    print: line('<path d="M7 9V3h10v6"/><rect x="3" y="9" width="18" height="8" rx="2"/><path d="M7 14h10v7H7z"/>'),
    check: line('<path d="M4 12l5 5L20 6"/>'),
    x: line('<path d="M6 6l12 12M18 6L6 18"/>'),
    search: line('<circle cx="11" cy="11" r="6"/><path d="M16 16l4 4"/>'),
    plus: line('<path d="M12 5v14M5 12h14"/>'),
    warn: line('<path d="M12 3l10 18H2z"/><path d="M12 10v5M12 18v.5"/>'),
    refresh: line('<path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 4v5h-5"/>'),
    copy: line('<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V4H4v12h4"/>'),
    wa: line('<path d="M4 20l1.5-4.5A8 8 0 1 1 9 19z"/><path d="M9.5 9.5c0 3 2 5 5 5l1-1.5-2-1-1 1c-1-.5-1.5-1-2-2l1-1-1-2z"/>'),
    map: line('<path d="M12 21s-6-5.7-6-11a6 6 0 0 1 12 0c0 5.3-6 11-6 11z"/><circle cx="12" cy="10" r="2.2"/>'),
  };

  const PAGES = [
    ['home', 'Dashboard', 'home'], ['orders', 'Orders', 'orders'], ['riders', 'Riders', 'scooter'],
    ['medicines', 'Medicines', 'pills'], ['categories', 'Categories', 'tree'], ['customers', 'Customers', 'people'],
    ['design', 'Design', 'brush'], ['marketing', 'Marketing', 'megaphone'], ['shipping', 'Shipping', 'truck'],
    ['payments', 'Payments', 'card'], ['settings', 'Settings', 'gear'],
  ].map(([id, label, icon]) => Object.freeze({ id, label, icon }));

  const STATES = Object.freeze({
    placed: 'New', accepted: 'Accepted', packed: 'Packed', shipped: 'Shipped', out_for_delivery: 'Out for delivery',
    delivered: 'Delivered', cancelled: 'Cancelled', returned: 'Returned',
  });
  const NEXT = Object.freeze({
    placed: { to: 'accepted', label: 'Accept' },
    accepted: { to: 'packed', label: 'Mark packed' },
    packed: { to: 'out_for_delivery', label: 'Send out' },
    shipped: { to: 'delivered', label: 'Mark delivered' },
    out_for_delivery: { to: 'delivered', label: 'Mark delivered' },
  });
  const FILTERS = [['', 'All'], ['placed', 'New'], ['accepted', 'Accepted'], ['packed', 'Packed'], ['shipped', 'Shipped'],
    ['out_for_delivery', 'Out for delivery'], ['delivered', 'Delivered'], ['cancelled', 'Cancelled'], ['returned', 'Returned']];

  // ---- State, for this sign-in and business only.
  const fresh = () => ({
    host: null, store: undefined, storeError: '', orders: [], summary: null, customers: undefined, tree: undefined,
    detail: {}, meds: [], page: 'home', openOrder: '', orderFilter: '', orderQ: '', q: '', busy: false,
    rx: {}, riders: undefined,
  });
  let S = fresh();
  let mark = '';
  // The program's own: `onShelf` (medicines) puts written medicines on its shelf and their kept copy.
  let hooks = {};
  const registry = new Map();
  // Parts added by later scripts: reset (sign-in changed), orders (a load read them), riderBlock, riderPick.
  const ext = {};
  const hook = (name, ...args) => (ext[name] || []).map((fn) => fn(...args));

  // Who is signed in, to which business: an answer that began under another is dropped.
  function markNow() {
    const A = has('API');
    const C = has('Companies');
    let firm = '';
    try { const a = C && typeof C.active === 'function' ? C.active() : null; firm = text(a && (a.id || a._id)); } catch { firm = ''; }
    return (A && typeof A.signInNow === 'function' ? A.signInNow() : '') + '#' + firm;
  }
  function follow() {
    const now = markNow();
    if (now === mark) return;
    const host = S.host;
    S = fresh();
    S.host = host;
    mark = now;
    hook('reset');
  }
  const still = (m) => m === mark && m === markNow();

  // ---- Small helpers the pages share.
  const money = (n) => (has('Money') ? Money.money(n) : '₹' + numOf(n).toFixed(2));
  const qtyOf = (n) => (has('Money') ? Money.qty(n) : text(numOf(n)));
  const expiryOf = (v) => (has('Dates') && Dates.expiryShow ? Dates.expiryShow(v) : text(v));
  const dmy = (v) => { const p = text(v).slice(0, 10).split('-'); return p.length === 3 ? `${p[2]}-${p[1]}-${p[0]}` : text(v); };
  const two = (n) => String(n).padStart(2, '0');
  function when(v) {
    if (v == null || v === '') return '';
    const d = new Date(v);
    if (Number.isNaN(d.getTime())) return text(v);
    return `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
  }
  const errWords = (e, fallback) => text(e && e.message) || fallback;
  const toast = (msg, bad) => { if (has('Billing') && Billing.toast) Billing.toast(msg, bad); };
  const confirm = (title, body, yes) => (has('Billing') && Billing.confirmBox ? Billing.confirmBox(title, body, yes) : Promise.resolve(false));
  const modal = (html, after, onClose) => (has('Billing') && Billing.modal ? Billing.modal(html, after, onClose) : null);
  const shop = () => { try { return obj(has('Settings') && Settings.shop ? Settings.shop() : {}); } catch { return {}; } };
  const api = (path, opts) => API.request(path, Object.assign({ noLock: true, noHold: true }, opts || {}));

  // The storefront lives outside; its base address is a build setting.
  function storefrontBase() {
    if (globalThis.NV_PREVIEW) return globalThis.location.origin;
    const N = has('Native');
    if (N && N.storefront) return text(N.storefront).replace(/\/+$/, '');
    const A = has('API');
    const apiBase = A && typeof A.base === 'function' ? A.base() : globalThis.location.origin + '/api';
    return apiBase.replace(/\/api$/, '') + '/storefront';
  }
  const link = () => (S.store ? storefrontBase() + '/' + encodeURIComponent(text(S.store.slug)) : '');
  // Pictures only from the web, the store's own kept pictures, or image data.
  function imgUrl(ref) {
    const r = text(ref).trim();
    if (r.startsWith('local://')) return storefrontBase() + '/api/store/image/' + encodeURIComponent(r.slice(8));
    if (/^https?:\/\//i.test(r) || /^data:image\/(png|jpeg|gif|webp);base64,[a-z0-9+/=\s]+$/i.test(r)) return r;
    return '';
  }
  const photoUrl = (v) => (/^data:image\/(png|jpeg|webp);base64,[a-z0-9+/=]+$/i.test(text(v)) ? text(v) : '');
  const digits = (v) => text(v).replace(/\D/g, '');
  const ten = (v) => digits(v).slice(-10);
  const telOf = (v) => (digits(v) ? 'tel:' + digits(v) : '');
  const waOf = (phone, msg) => (ten(phone).length === 10 ? `https://wa.me/91${ten(phone)}${msg ? '?text=' + encodeURIComponent(msg) : ''}` : '');
  const pinOf = (o) => {
    const l = obj(obj(o).deliveryLocation);
    const lat = Number(l.lat), lng = Number(l.lng);
    return l.lat != null && l.lng != null && Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng, from: text(l.from), accuracy: Number(l.accuracy) } : null;
  };
  const directionsOf = (p) => `https://www.google.com/maps/dir/?api=1&destination=${p.lat},${p.lng}&travelmode=driving`;

  // ---- Orders: derived values.
  const stateOf = (o) => text(obj(o).orderStatus) || text(obj(o).status) || 'placed';
  const stateWord = (s) => STATES[s] || text(s);
  const totalOf = (o) => numOf(obj(o).total) + numOf(obj(o).deliveryCharge);
  const townOf = (o) => {
    const x = obj(o);
    const tail = [text(x.state), text(x.pincode)].filter(Boolean).join(' ');
    return [text(x.city), tail].filter(Boolean).join(', ');
  };
  const idOf = (o) => text(obj(o).orderId) || text(obj(o)._id);
  const courierOn = (o) => obj(obj(o).shipment).provider === 'delhivery' && !!text(obj(obj(o).shipment).waybill);
  function payChip(o) {
    const x = obj(o);
    const online = x.paymentMethod === 'online';
    const paid = x.paymentStatus === 'paid';
    if (x.paymentStatus === 'refunded') return { cls: 'refunded', word: 'Refunded' };
    if (x.paymentStatus === 'failed') return { cls: 'failed', word: 'Payment failed' };
    if (online) return paid ? { cls: 'paid', word: 'Paid online' } : { cls: 'pending', word: 'Online · unpaid' };
    return paid ? { cls: 'paid', word: 'COD · collected' } : { cls: 'cod', word: 'COD' };
  }
  const chip = (o) => `<span class="st-state ${esc(stateOf(o))}">${esc(stateWord(stateOf(o)))}</span>`;
  const payChipHtml = (o) => { const c = payChip(o); return `<span class="st-pay ${c.cls}">${esc(c.word)}</span>`; };

  // ---- The prescription check.
  const RX = {
    pending: { chip: 'Rx · to check', cls: 'rx', hold: 'Check the prescription first' },
    approved: { chip: 'Rx · approved', cls: 'approved' },
    rejected: { chip: 'Rx · rejected', cls: 'rejected', hold: 'Waiting for the customer to send another prescription' },
  };
  const rxOf = (o) => text(obj(obj(o).prescription).status) || 'none';
  const rxHeld = (o) => stateOf(o) === 'placed' && (rxOf(o) === 'pending' || rxOf(o) === 'rejected');
  const rxWaiting = (o) => rxHeld(o) && rxOf(o) === 'pending';
  const rxChip = (o) => (RX[rxOf(o)] ? `<span class="st-pay ${RX[rxOf(o)].cls}">${esc(RX[rxOf(o)].chip)}</span>` : '');
  const holdWords = (o) => text(obj(o).hold) || (RX[rxOf(o)] && RX[rxOf(o)].hold) || '';
  const rxBlocked = (m) => !!(has('Medicine') && Medicine.needsRx && Medicine.needsRx(m)) && !(S.store && S.store.sellsPrescription);

  // The next step of an order: none while held; the server's own when it sends one.
  function nextOf(o, fromServer) {
    if (rxHeld(o)) return null;
    const now = stateOf(o);
    const srv = text(obj(o).next);
    if (fromServer && srv) {
      const label = NEXT[now] ? NEXT[now].label : 'Mark ' + (STATES[srv] ? STATES[srv].toLowerCase() : srv);
      return { to: srv, label };
    }
    return NEXT[now] || null;
  }

  // ---- Building blocks.
  const head = (title, sub, actions) => `<div class="st-head"><div><h2>${esc(title)}</h2>${sub ? `<div class="sub">${sub}</div>` : ''}</div>`
    + `<div class="st-head-act">${actions || ''}</div></div>`;
  const panel = (title, body, o = {}) => `<section class="st-panel${o.cls ? ' ' + esc(o.cls) : ''}">`
    + (title ? `<div class="st-panel-h"><span>${esc(title)}</span>${o.aside || ''}</div>` : '') + `<div class="st-panel-b">${body}</div></section>`;
  const field = (label, control, hint) => `<label class="st-field"><span>${esc(label)}</span>${control}${hint ? `<div class="st-hint">${hint}</div>` : ''}</label>`;
  const switchRow = (label, attrs, on, hint) => `<label class="st-switch"><input type="checkbox" ${attrs || ''}${on ? ' checked' : ''}><i></i>`
    + `<span><b>${esc(label)}</b>${hint ? `<small>${hint}</small>` : ''}</span></label>`;
  const note = (t, kind) => `<p class="st-note${kind ? ' ' + esc(kind) : ''}">${t}</p>`;

  function context() {
    return {
      host: S.host, store: S.store, orders: S.orders, meds: S.meds, customers: S.customers, tree: S.tree, page: S.page, busy: S.busy,
      esc, money, n: (v) => (has('Money') ? Money.num(v) : numOf(v)), dmy, when, api, toast, ICO, confirm, modal,
      reload: load, render, setBusy: (f) => { S.busy = !!f; render(); }, go, link: link(), storefrontBase: storefrontBase(), imgUrl,
      shop: shop(), STATES, stateOf, head, panel, field, switchRow, note,
      mark: () => mark, still, loadOrders, summary: S.summary, openOrder: S.openOrder, orderById, idOf, totalOf, rxWaiting, rxHeld,
      ten, waOf, telOf, courierOn, chip,
    };
  }

  // ---- Loading.
  async function load() {
    const m = mark;
    let ans = null;
    let failed = '';
    try { ans = await api('/store/my'); } catch (e) { failed = errWords(e, 'the server did not answer'); }
    if (!still(m)) { readAgain(m); return; }
    S.storeError = failed;
    S.store = failed ? null : (obj(ans).store || obj(ans).data || null);
    if (S.store && !Object.keys(S.store).length) S.store = null;
    if (!S.store) S.page = 'home';
    else if (await loadOrders(m)) hook('orders', S.orders, m);
    if (still(m)) render();
    else readAgain(m);
  }
  // An answer begun under another sign-in or business is dropped; while the
  // console still shows what that read began, the store is read again under
  // the one now (the business is often learnt after the store was opened).
  function readAgain(m) {
    if (m !== mark || m === markNow() || !S.host) return;
    const who = (k) => k.slice(0, k.lastIndexOf('#'));
    // The medicines it was drawn with stay only for the same sign-in, drawn before its business was known.
    const meds = who(m) === who(markNow()) && m.endsWith('#') ? S.meds : [];
    follow();
    S.meds = meds;
    render();
    load();
  }
  // A failed read keeps the list last read: an empty one would say the orders are gone.
  async function loadOrders(m = mark) {
    let ans;
    try { ans = await api('/store/orders?limit=200'); } catch { return false; }
    if (!still(m)) return false;
    S.orders = list(obj(ans).orders || obj(ans).data);
    S.summary = obj(ans).summary || null;
    return true;
  }
  async function loadDetail(id, freshOne) {
    const m = mark;
    if (!freshOne && S.detail[id]) return S.detail[id];
    try {
      const ans = await api('/store/orders/' + encodeURIComponent(id));
      if (still(m) && obj(ans).order) S.detail[id] = ans.order;
    } catch { /* the list's copy stands */ }
    return S.detail[id] || S.orders.find((o) => idOf(o) === id) || null;
  }
  const orderById = (id) => S.detail[id] || S.orders.find((o) => idOf(o) === id) || null;
  // A write's answer kept, the list read again, the page drawn.
  async function after(m, ans, id) {
    if (!still(m)) return false;
    if (obj(ans).order) S.detail[id] = ans.order;
    await loadOrders(m);
    if (still(m)) render();
    return still(m);
  }

  function go(page, extra) {
    S.page = text(page) || 'home';
    const id = text(obj(extra).order);
    if (id) S.openOrder = id;
    if (S.page === 'order') delete S.rx[S.openOrder];
    render();
    if (S.page === 'order') {
      const want = S.openOrder;
      const m = mark;
      loadDetail(want, true).then(() => { if (still(m) && S.page === 'order' && S.openOrder === want) render(); });
    }
  }

  // ---- Drawing.
  function render() {
    const host = S.host;
    if (!host) return;
    const pane = host.querySelector('.st-pane');
    const top = pane ? pane.scrollTop : 0;
    if (!S.store) {
      host.innerHTML = S.store === undefined ? '<div class="st-loading">Reading your store…</div>' : firstRun();
      wire(host);
      return;
    }
    // A page nobody drew falls back to the Dashboard.
    if (!registry.has(S.page) && !BUILT[S.page]) S.page = 'home';
    const def = registry.get(S.page);
    const body = def ? def.body(context()) : BUILT[S.page] ? BUILT[S.page]() : '';
    const lit = S.page === 'order' ? 'orders' : S.page;
    const waiting = S.orders.filter((o) => stateOf(o) === 'placed').length;
    const name = text(S.store.storeName) || text(S.store.slug);
    const rail = `<nav class="st-rail"><div class="st-rail-head" title="${esc(name)}"><b>${esc(name)}</b>`
      + `<span class="st-pill ${S.store.isActive ? 'open' : 'closed'}">${S.store.isActive ? 'Open' : 'Closed'}</span></div>`
      + PAGES.map((p) => `<button type="button" class="st-tab${p.id === lit ? ' on' : ''}" data-go="${p.id}">${ICO[p.icon]}<span>${esc(p.label)}</span>`
        + (p.id === 'orders' && waiting ? `<span class="st-dot">${waiting}</span>` : '') + '</button>').join('')
      + `<a class="st-rail-foot st-tab" href="${esc(link())}" target="_blank" rel="noopener">${ICO.open}<span>View store</span></a></nav>`;
    host.innerHTML = `<div class="st-wrap">${rail}<div class="st-pane">${body}</div></div>`;
    const again = host.querySelector('.st-pane');
    if (again && top) again.scrollTop = top; // setting it would lay the new page out at once, in the keystroke
    wire(host);
    if (def && typeof def.wire === 'function') def.wire(context(), again);
    if (again) hook('drawn', S.page, again);
  }

  function slugGuess(name) {
    return text(name || 'my-pharmacy').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 30);
  }
  const slugOk = (s) => /^[a-z0-9][a-z0-9-]{2,29}$/.test(s);

  function firstRun() {
    if (S.storeError) {
      return `<div class="st-first">${head('Online store', 'Could not read your store')}`
        + note(esc('Could not read your store — ' + S.storeError), 'warn')
        + '<button type="button" class="primary" data-act="retry">Try again</button></div>';
    }
    const base = storefrontBase().replace(/^[a-z]+:\/\//i, '');
    return `<div class="st-first">${head('Online store', 'Not set up yet')}`
      + panel('Sell online, from the same shelf', '<p class="sub">The medicines you already keep, on a page your customers can open. Stock comes off the same shelf the counter sells from — there is no second list to keep in step.</p>'
        + field('Your store address', `<div class="st-slug"><span>${esc(base)}/</span><input data-slug maxlength="30" value="${esc(slugGuess(shop().shopName))}"></div>`,
          '<span data-slug-hint>Letters, numbers and hyphens.</span>')
        + '<button type="button" class="primary" data-act="create">Create my store</button>')
      + '</div>';
  }

  async function createStore() {
    const host = S.host;
    const box = host.querySelector('[data-slug]');
    const hint = host.querySelector('[data-slug-hint]');
    const slug = text(box && box.value).trim().toLowerCase();
    if (!slugOk(slug)) { hint.textContent = 'Three characters or more — letters, numbers and hyphens.'; return; }
    hint.textContent = 'Checking…';
    const m = mark;
    try {
      const ans = await api('/store/check-slug/' + encodeURIComponent(slug));
      if (obj(ans).available === false) { if (still(m)) hint.textContent = 'Somebody has that address. Try another.'; return; }
    } catch { /* the setup refuses a taken address itself */ }
    try {
      await api('/store/setup', { method: 'POST', body: { slug, storeName: text(shop().shopName) || slug } });
      if (!still(m)) return;
      toast('Your store is ready');
      await load();
    } catch (e) {
      if (still(m)) hint.textContent = errWords(e, 'Could not create the store');
    }
  }

  async function toggleOpen() {
    const opening = !S.store.isActive;
    const yes = await confirm(opening ? 'Open the store?' : 'Close the store?', opening ? 'Customers will be able to order from it.'
      : 'The page stays up and says the store is closed. Orders already placed are not affected.');
    if (!yes) return;
    const m = mark;
    try {
      const ans = await api('/store/toggle', { method: 'PUT' });
      if (!still(m)) return;
      await load();
      const now = typeof obj(ans).isActive === 'boolean' ? ans.isActive : opening;
      toast(now ? 'Your store is open' : 'Your store is closed');
    } catch (e) { toast(errWords(e, 'Could not change that'), true); }
  }

  async function copyLink() {
    const address = link();
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) await navigator.clipboard.writeText(address);
      else throw new Error('no clipboard');
    } catch {
      const box = S.host && S.host.querySelector('[data-address]');
      if (box) { box.select(); try { document.execCommand('copy'); } catch { /* selected for the shop to copy */ } }
    }
    toast('Address copied');
  }

  // ---- The Dashboard's own page until its figures are built.
  // ---- Orders page.
  function orderRow(o) {
    const id = idOf(o);
    const sh = obj(o.shipment);
    const delivery = courierOn(o) ? 'Delhivery · ' + text(sh.waybill)
      : obj(o.deliveryStaff).name ? 'Rider · ' + text(o.deliveryStaff.name) : sh.provider === 'self' ? 'Own rider' : '—';
    let action = '';
    if (rxHeld(o)) action = `<button type="button" class="ghost sm" data-order="${esc(id)}">${rxWaiting(o) ? 'Check Rx' : 'Open'}</button>`;
    else if (NEXT[stateOf(o)]) action = `<button type="button" class="primary sm" data-move="${esc(NEXT[stateOf(o)].to)}" data-id="${esc(id)}">${esc(NEXT[stateOf(o)].label)}</button>`;
    return `<tr class="st-orow" data-order="${esc(id)}"><td><b>${esc(id)}</b></td><td>${esc(when(o.createdAt))}</td>`
      + `<td>${esc(text(o.customerName) || '—')}<div class="st-hint">${esc(o.customerPhone)}</div></td>`
      + `<td class="num">${list(o.items).length}</td><td class="num"><b>${esc(money(totalOf(o)))}</b></td><td>${payChipHtml(o)}</td>`
      + `<td>${esc(delivery)}</td><td>${chip(o)}${rxChip(o) ? '<div>' + rxChip(o) + '</div>' : ''}</td><td>${action}</td></tr>`;
  }
  function ordersPage() {
    const sum = S.summary;
    const sub = sum ? esc(`${numOf(sum.totalOrders)} delivered · ${money(sum.totalRevenue)} earned`) : '';
    const search = `<label class="st-search">${ICO.search}<input data-search="orderQ" placeholder="Order, name, phone, waybill" value="${esc(S.orderQ)}"></label>`;
    const count = (s) => (s ? S.orders.filter((o) => stateOf(o) === s).length : S.orders.length);
    const chips = '<div class="st-chips">' + FILTERS.map(([s, w]) => `<button type="button" class="st-chip${S.orderFilter === s ? ' on' : ''}" data-filter="${s}">${esc(w)} ${count(s)}</button>`).join('') + '</div>';
    const q = S.orderQ.trim().toLowerCase();
    const rows = S.orders.filter((o) => !S.orderFilter || stateOf(o) === S.orderFilter)
      .filter((o) => !q || [idOf(o), o.customerName, o.customerPhone, obj(o.shipment).waybill].map(text).join(' ').toLowerCase().includes(q));
    const table = '<div class="st-table"><table class="st-grid"><thead><tr><th>Order</th><th>When</th><th>Customer</th><th class="num">Items</th><th class="num">Total</th><th>Payment</th><th>Delivery</th><th>State</th><th></th></tr></thead><tbody>'
      + (rows.length ? rows.map(orderRow).join('') : '<tr><td colspan="9" class="st-empty">No orders here.</td></tr>') + '</tbody></table></div>';
    return head('Orders', sub, search) + chips + table;
  }

  // ---- One order's page.
  function orderPage() {
    const o = orderById(S.openOrder);
    if (!o) return head('Order', '', `<button type="button" class="ghost sm" data-go="orders">${ICO.back} Back to orders</button>`) + '<p class="st-empty">That order is not here any more.</p>';
    const id = idOf(o);
    const now = stateOf(o);
    const next = nextOf(o, true);
    const sh = obj(o.shipment);
    const courier = obj(o.courier);
    const canShip = !!courier.enabled && !courierOn(o) && !rxHeld(o) && !['delivered', 'cancelled', 'returned'].includes(now);
    const bar = [chip(o), payChipHtml(o), rxChip(o), courierOn(o) ? `<span class="st-pay ship">${esc('Delhivery ' + text(sh.waybill) + (sh.mock ? ' · test' : ''))}</span>` : '']
      .filter(Boolean).join(' ');
    const acts = [];
    if (rxHeld(o)) acts.push(`<span class="st-held">${ICO.warn} ${esc(holdWords(o))}</span>`);
    if (list(o.moves).length) {
      acts.push('<select data-moves class="sm"><option value="">Change state…</option>'
        + list(o.moves).map((mv) => `<option value="${esc(mv.to)}">${esc(text(mv.label) || stateWord(mv.to))}${mv.backwards ? ' (step back)' : ''}</option>`).join('') + '</select>');
    }
    if (canShip) acts.push(`<button type="button" class="ghost sm" data-act="ship">${ICO.truck} Send with Delhivery${courier.env === 'mock' ? ' (test)' : ''}</button>`);
    acts.push(`<button type="button" class="ghost sm" data-act="pack">${ICO.print} Pack list</button>`);
    if (text(o.invoiceNo)) acts.push(`<button type="button" class="ghost sm" data-act="bill">${ICO.print} Bill ${esc(o.invoiceNo)}</button>`);
    // The next step stands last, at the bar's right edge and of one width, so
    // that it stays under the pointer while the buttons before it come and go.
    if (next) acts.push(`<button type="button" class="primary sm st-next" data-move="${esc(next.to)}" data-id="${esc(id)}">${esc(next.label)}</button>`);
    const main = rxPanel(o) + parcelPanel(o) + paymentPanel(o) + historyPanel(o);
    const side = customerPanel(o) + deliveryPanel(o, canShip);
    return head(id, esc(when(o.createdAt) + ' · ' + text(o.customerName)), `<button type="button" class="ghost sm" data-go="orders">${ICO.back} Orders</button>`)
      + `<div class="st-bar">${bar}<span class="st-bar-act">${acts.join('')}</span></div>`
      + `<div class="st-order"><div>${main}</div><div>${side}</div></div>`;
  }
  // Once delivered, the order is its bill: the lines, total and what is left
  // to collect as the bill says them now, after any correction at the counter.
  function billPanel(o) {
    const b = obj(o.bill);
    const rows = list(b.lines).map((l) => `<tr><td><b>${esc(l.name)}</b>${l.batch ? `<div class="st-hint">${esc(text(l.batch) + (l.expiry ? ' · exp ' + expiryOf(l.expiry) : ''))}</div>` : ''}</td>`
      + `<td class="num">${esc(qtyOf(l.qty))}</td><td class="num">${esc(money(l.price))}</td><td class="num">${esc(money(l.total))}</td></tr>`).join('');
    const kv = [];
    if (numOf(b.discount)) kv.push(['Discount', '− ' + money(b.discount)]);
    for (const c of list(b.charges)) kv.push([text(c.name), money(c.amount)]);
    kv.push(['Bill total', money(b.total)], ['To collect', money(b.toCollect)]);
    return panel('Bill' + (text(o.invoiceNo) ? ' ' + text(o.invoiceNo) : ''), '<table class="st-grid mini"><thead><tr><th>Medicine · batch</th><th class="num">Qty</th><th class="num">Rate</th><th class="num">Amount</th></tr></thead><tbody>'
      + (rows || '<tr><td colspan="4" class="st-empty">No lines.</td></tr>') + '</tbody></table>'
      + `<div class="st-kv">${kv.map(([k, v]) => `<span>${esc(k)}</span><b>${esc(v)}</b>`).join('')}</div>`);
  }
  function parcelPanel(o) {
    if (Array.isArray(obj(o.bill).lines)) return billPanel(o);
    const items = list(o.items);
    const rows = items.map((l) => {
      const picks = list(l.picks).map((p) => `${text(p.batchNo) || '—'}${p.expiryDate ? ' · exp ' + expiryOf(p.expiryDate) : ''} × ${qtyOf(p.qty)}`);
      return `<tr><td><b>${esc(l.name)}</b>${picks.length ? `<div class="st-hint">${esc(picks.join(' · '))}</div>` : ''}</td>`
        + `<td class="num">${esc(qtyOf(l.qty))}</td><td class="num">${esc(money(l.price))}</td><td class="num">${esc(money(numOf(l.price) * numOf(l.qty)))}</td></tr>`;
    }).join('');
    const kv = [['Items', money(numOf(o.total) + numOf(o.couponDiscount))]]; // the total is after the coupon
    if (numOf(o.couponDiscount)) kv.push(['Coupon ' + text(o.couponCode), '− ' + money(o.couponDiscount)]);
    kv.push(['Delivery', money(o.deliveryCharge)], ['To collect', money(totalOf(o))]);
    const noPicks = !items.some((l) => list(l.picks).length);
    return panel('In the parcel', '<table class="st-grid mini"><thead><tr><th>Medicine · batch to send</th><th class="num">Qty</th><th class="num">Rate</th><th class="num">Amount</th></tr></thead><tbody>'
      + (rows || '<tr><td colspan="4" class="st-empty">No lines.</td></tr>') + '</tbody></table>'
      + `<div class="st-kv">${kv.map(([k, v]) => `<span>${esc(k)}</span><b>${esc(v)}</b>`).join('')}</div>`
      + (noPicks ? note('No batch was recorded for this order — pick by expiry, oldest first.', 'warn') : ''));
  }
  function paymentPanel(o) {
    const r = obj(o.refund);
    const kv = [['Method', o.paymentMethod === 'online' ? 'Online (Razorpay)' : 'Cash on delivery'], ['Status', text(o.paymentStatus) || 'pending']];
    if (text(o.paymentId)) kv.push(['Payment id', text(o.paymentId)]);
    const cn = obj(o.creditNote);
    let refund = '';
    if (cn.refundMethod === 'credit') {
      refund = `<span>Returned</span><b>${esc(returnedWords(o) + (text(cn.number) ? ' · credit note ' + text(cn.number) : ''))}</b>`;
    } else if (r.status) {
      refund = r.status === 'done' ? `<span>Refund</span><b>${esc('Done · ' + money(r.amount) + (text(r.ref) ? ' · ' + text(r.ref) : ''))}</b>`
        : `<span>Refund</span><b class="warn">${esc('Due · ' + money(r.amount))}</b>`;
    }
    const box = r.status === 'due' ? '<div class="st-inline"><input data-refund placeholder="Refund reference (UTR / Razorpay refund id)"><button type="button" class="ghost sm" data-act="refund">Mark refunded</button></div>' : '';
    return panel('Payment', `<div class="st-kv">${kv.map(([k, v]) => `<span>${esc(k)}</span><b>${esc(v)}</b>`).join('')}${refund}</div>${box}`);
  }
  // Where a khata note's money went: set against what the bill still owed,
  // the rest held for the customer as an advance; only the parts above ₹0.
  function returnedWords(o) {
    const cn = obj(obj(o).creditNote);
    if (cn.refundMethod !== 'credit') return '';
    const set = cn.setOnBill == null ? cn.amount : cn.setOnBill;
    const who = text(cn.customerName) || text(obj(o).customerName) || 'the customer';
    const above = (v) => (has('Money') ? Money.round2(v) : numOf(v)) > 0;
    return [[set, ' set against the bill'], [cn.unallocated, ' held for ' + who]]
      .filter(([v]) => above(v)).map(([v, words]) => money(v) + words).join(', ');
  }
  function historyPanel(o) {
    const h = list(o.statusHistory).slice().reverse();
    const rows = h.map((x) => `<div class="st-time"><span>${esc(when(x.at))}</span><span>${x.from && x.from !== x.to ? esc(stateWord(x.from)) + ' → ' : ''}<b>${esc(stateWord(x.to))}</b>`
      + `${text(x.note) ? ' — ' + esc(x.note) : ''} <small>${esc(x.by)}</small></span></div>`).join('');
    return panel('History', rows || '<p class="sub">Placed, and nothing since.</p>');
  }
  function customerPanel(o) {
    const tel = telOf(o.customerPhone);
    const wa = waOf(o.customerPhone);
    const lines = [text(o.address) || '—', text(o.landmark), townOf(o)].filter(Boolean).map((t) => `<div>${esc(t)}</div>`).join('');
    const far = [o.deliveryDistanceKm != null && o.deliveryDistanceKm !== '' ? `${numOf(o.deliveryDistanceKm)} km from the shop` : '', text(o.deliveryEta) ? 'promised in ' + text(o.deliveryEta) : ''].filter(Boolean).join(' · ');
    const pin = pinOf(o);
    let pinHtml = '<p class="sub">No map pin — the customer did not share a location.</p>';
    if (pin) {
      const acc = Number.isFinite(pin.accuracy) && pin.accuracy > 0 ? ` · good to ±${Math.round(pin.accuracy)} m` : '';
      pinHtml = `<div class="st-inline"><a class="ghost sm" data-out href="${esc(directionsOf(pin))}">${ICO.map} Directions</a>`
        + `<a class="link" data-out href="${esc(`https://www.google.com/maps?q=${pin.lat},${pin.lng}`)}">Open in Maps</a></div>`
        + `<p class="st-hint">Map pin: ${pin.from === 'saved' ? 'the pin saved with this address' : 'where the customer was as they ordered'}${esc(acc)}</p>`;
    }
    return panel('Customer', `<div><b>${esc(o.customerName)}</b></div>`
      + `<div>${tel ? `<a href="${esc(tel)}">${esc(o.customerPhone)}</a>` : esc(o.customerPhone)}${wa ? ` · <a data-out href="${esc(wa)}">WhatsApp</a>` : ''}</div>`
      + lines + (far ? `<p class="st-hint">${esc(far)}</p>` : '') + pinHtml
      + (text(o.otp) ? `<p>Delivery OTP <b>${esc(o.otp)}</b> — the customer says it at the door.</p>` : ''));
  }
  function riderNote(o) {
    const pin = pinOf(o);
    return [
      [idOf(o), text(o.customerName), text(o.customerPhone)].join(' · '),
      [text(o.address), text(o.landmark), townOf(o)].filter(Boolean).join(', '),
      pin ? directionsOf(pin) : '',
      o.paymentMethod === 'online' ? 'Paid online — nothing to collect' : `Collect ${money(totalOf(o))} — cash on delivery`,
    ].filter(Boolean).join('\n');
  }
  function deliveryPanel(o, canShip) {
    const sh = obj(o.shipment);
    if (courierOn(o)) {
      const kv = [['Courier', 'Delhivery' + (sh.mock ? ' (test mode)' : '')], ['Waybill', text(sh.waybill)], ['Status', text(sh.status) || '—']];
      if (text(sh.expected)) kv.push(['Expected', text(sh.expected)]);
      if (text(sh.lastSyncAt)) kv.push(['Checked', when(sh.lastSyncAt)]);
      const done = ['delivered', 'returned'].includes(stateOf(o));
      const events = list(sh.events).slice().reverse().map((e) => `<div class="st-time"><span>${esc(when(e.at))}</span><span><b>${esc(e.status)}</b>${text(e.note) ? ' — ' + esc(e.note) : ''} <small>${esc(e.place)}</small></span></div>`).join('');
      return panel('Delivery', `<div class="st-kv">${kv.map(([k, v]) => `<span>${esc(k)}</span><b>${esc(v)}</b>`).join('')}</div>`
        + `<div class="st-inline"><button type="button" class="ghost sm" data-act="track">${ICO.refresh} Refresh tracking</button>`
        + `<button type="button" class="ghost sm" data-act="label">${ICO.print} Label</button>`
        + (done ? '' : '<button type="button" class="ghost sm danger" data-act="unship">Cancel shipment</button>') + '</div>' + events);
    }
    const staff = obj(o.deliveryStaff);
    const kv = [['By', staff.name ? text(staff.name) + (text(staff.phone) ? ' · ' + text(staff.phone) : '') : 'Your own rider']];
    let send = '';
    const wa = staff.name && waOf(staff.phone, riderNote(o));
    if (wa) send = `<span>Send</span><b><a data-out href="${esc(wa)}">WhatsApp the rider the address, the map and the cash to collect</a></b>`;
    const notes = text(o.deliveryNotes) ? `<span>Notes</span><b>${esc(o.deliveryNotes)}</b>` : '';
    let tail = '';
    if (canShip) tail = '<p class="sub">Or hand it to the courier: <button type="button" class="link" data-act="ship">Send with Delhivery</button></p>';
    else if (!obj(o.courier).enabled) tail = note('Delhivery is off — switch it on under Shipping to send parcels by courier.');
    return panel('Delivery', `<div class="st-kv">${kv.map(([k, v]) => `<span>${esc(k)}</span><b>${esc(v)}</b>`).join('')}${send}${notes}</div>`
      + hook('riderBlock', o).join('') + tail);
  }

  // ---- The prescription panel and the pharmacist's judgement.
  function rxPanel(o) {
    const p = obj(o.prescription);
    if (!p.status) return '';
    const id = idOf(o);
    if (!S.rx[id]) loadRx(id);
    const kept = S.rx[id];
    const photos = kept && kept !== 'loading' ? kept : [];
    const count = photos.length || numOf(p.count);
    const first = `${rxChip(o)} For ${esc(list(p.needed).join(', ') || 'a prescription medicine')} · ${count} ${count === 1 ? 'photo' : 'photos'}${p.sentAt ? ' · sent ' + esc(when(p.sentAt)) : ''}`;
    let shots;
    if (kept === 'loading') shots = '<p class="sub">Reading the photos…</p>';
    else if (photos.length) shots = '<div class="st-rx-photos">' + photos.map((src, i) => `<button type="button" class="st-rx-photo" title="Open it large" data-photo="${i}"><img alt="Prescription, page ${i + 1}" src="${esc(src)}"></button>`).join('') + '</div>';
    else shots = '<p class="sub">No photo came with it.</p>';
    let tail = '';
    if (p.status === 'pending') {
      tail = '<p class="st-hint">Check the doctor\'s name and registration number, the patient, the date and the medicines against this order. Approving lets the order move; it is written on the order with your name.</p>'
        + '<div class="st-inline"><button type="button" class="primary sm" data-rx="approved">Approve</button><button type="button" class="ghost sm danger" data-rx="rejected">Reject — say why</button></div>';
    } else if (p.status === 'approved') {
      tail = `<p class="st-say ok">${esc(`Approved by ${text(p.by) || 'the shop'}${p.at ? ' · ' + when(p.at) : ''}${text(p.note) ? ' — ' + text(p.note) : ''}. Enter the sale in the H1 register as you would at the counter.`)}</p>`;
    } else if (p.status === 'rejected') {
      tail = `<p class="st-say warn">${esc(`Rejected${text(p.by) ? ' by ' + text(p.by) : ''}${p.at ? ' · ' + when(p.at) : ''}: ${text(p.note)}. The customer sees why and can send another; the order waits.`)}</p>`
        + '<button type="button" class="ghost sm" data-rx="approved">Approve after all</button>';
    }
    return panel('Prescription', `<p>${first}</p>${shots}${tail}`, { cls: p.status === 'pending' ? 'todo' : p.status === 'approved' ? 'ok' : '' });
  }
  async function loadRx(id) {
    const m = mark;
    S.rx[id] = 'loading';
    let photos = [];
    try {
      const ans = await api('/store/orders/' + encodeURIComponent(id) + '/prescription');
      photos = list(obj(obj(ans).prescription).images).map(photoUrl).filter(Boolean);
    } catch { photos = []; }
    if (!still(m)) return;
    S.rx[id] = photos;
    if (S.page === 'order' && S.openOrder === id) render();
  }
  function showRxPhoto(id, i) {
    const src = list(S.rx[id])[i];
    if (!src) return;
    modal(`<h3>${esc('Prescription · ' + id)}</h3><img class="st-rx-large" alt="${esc('Prescription, page ' + (i + 1))}" src="${esc(src)}">`);
  }
  // A box that asks for words before it lets a write go; closing it any other way ends it.
  function ask({ title, sub, label, placeholder, button, needed, pick }) {
    return new Promise((resolve) => {
      let done = false;
      const html = `<h3>${esc(title)}</h3><div class="sub">${esc(sub)}</div>`
        + (pick ? `<label class="st-field"><span>Rider</span><select data-pick>${pick}</select></label>` : '')
        + (needed ? `<label class="st-field"><span>${esc(label)}</span><input data-reason placeholder="${esc(placeholder)}"></label>` : '')
        + `<div class="modal-actions"><button type="button" class="primary" data-yes>${esc(button)}</button></div>`;
      modal(html, (back, close) => {
        const reason = back.querySelector('[data-reason]');
        const sel = back.querySelector('[data-pick]');
        const press = () => {
          const words = reason ? reason.value.trim() : '';
          if (needed && !words) { reason.focus(); return; }
          done = true;
          resolve({ reason: words, pick: sel ? sel.value : '' });
          close();
        };
        back.querySelector('[data-yes]').addEventListener('click', press);
        back.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); press(); } });
        setTimeout(() => { const f = sel || reason; if (f && back.isConnected) f.focus(); }, 0);
      }, () => { if (!done) resolve(null); });
    });
  }
  async function judgeRx(id, status) {
    let note = '';
    if (status === 'rejected') {
      const got = await ask({ title: 'Reject the prescription', sub: 'The customer reads this and can send another.', label: 'Why',
        placeholder: 'Too blurry to read, not signed, too old, medicine not on it…', button: 'Reject', needed: true });
      if (!got) return;
      note = got.reason;
    }
    const m = mark;
    try {
      const ans = await api('/store/orders/' + encodeURIComponent(id) + '/prescription', { method: 'PUT', body: { status, note } });
      if (await after(m, ans, id)) toast(status === 'approved' ? `${id} — prescription approved; the order can move` : `${id} — prescription rejected; the customer sees why`);
    } catch (e) { toast(errWords(e, 'Could not save that'), true); }
  }

  // ---- Moving an order.
  async function move(id, to) {
    const o = orderById(id) || {};
    const listed = list(o.moves).find((mv) => mv.to === to);
    const needed = listed ? !!listed.needsReason : to === 'cancelled' || to === 'returned';
    const rider = to === 'out_for_delivery';
    let reason = '';
    let staffId = '';
    let riderId = '';
    if (needed || rider) {
      let pick = '';
      if (rider) {
        let staff = [];
        try { staff = list(obj(await api('/store/delivery-staff')).staff); } catch { staff = []; }
        const riders = (await Promise.all(hook('riderPick'))).join('');
        if (staff.length || riders) {
          pick = '<option value="">Nobody in particular</option>' + riders + (staff.length ? '<optgroup label="Staff">'
            + staff.map((s) => `<option value="${esc(s._id)}">${esc(text(s.name) + ' · ' + text(s.phone))}</option>`).join('') + '</optgroup>' : '');
        }
      }
      const sub = to === 'delivered' ? 'A bill is written and the medicines come off your shelf.'
        : to === 'cancelled' ? 'The customer is told the order will not come.'
          : needed ? 'Written on the order, for the customer and for the books.' : 'Who is taking it?';
      const got = await ask({ title: stateWord(to), sub, label: 'Reason', placeholder: to === 'cancelled' ? 'Out of stock, customer asked…' : 'Why',
        button: stateWord(to), needed, pick });
      if (!got) return;
      reason = got.reason;
      staffId = got.pick.startsWith('rider:') ? '' : got.pick;
      riderId = got.pick.startsWith('rider:') ? got.pick.slice(6) : '';
    } else if (to === 'delivered') {
      const yes = await confirm('Mark this delivered?', 'A bill is written and the medicines come off your shelf. It can be reversed, with a reason, if it was a mistake.');
      if (!yes) return;
    }
    const m = mark;
    try {
      const ans = await api('/store/orders/' + encodeURIComponent(id) + '/status', { method: 'PUT',
        body: { status: to, reason, staffId, riderId, updatedAt: text(o.updatedAt) } });
      if (to === 'delivered' || stateOf(o) === 'delivered') billMoved(m, ans);
      const went = to === 'returned' ? returnedWords(obj(ans).order) : '';
      if (await after(m, ans, id)) toast(`${id} — ${stateWord(to)}${went ? ': ' + went : ''}`);
    } catch (e) {
      toast(errWords(e, 'Could not change that'), true);
      if (e && e.status === 409) loadDetail(id, true).then(() => { if (still(m)) render(); });
    }
  }
  // A bill filed, taken back or returned moved the shelf and the bills, as a
  // counter's save does: the medicines written go on the shelf, the bills are read afresh.
  function billMoved(m, ans) {
    if (!still(m)) return;
    const meds = list(obj(ans).medicines).filter((x) => obj(x)._id);
    if (meds.length && typeof hooks.onShelf === 'function') {
      try { hooks.onShelf(meds); } catch (e) { console.error(e); }
    }
    const R = has('Reports');
    if (R && typeof R.forget === 'function') R.forget();
  }
  async function courier(id, path, body, said, failed) {
    const m = mark;
    try {
      const ans = await api('/store/orders/' + encodeURIComponent(id) + path, { method: 'POST', body: body || {} });
      if (await after(m, ans, id)) toast(said(obj(ans)));
    } catch (e) { toast(errWords(e, failed), true); }
  }
  const shipOrder = (id) => courier(id, '/ship', {}, (a) => 'Handed to Delhivery — waybill ' + text(obj(a.shipment).waybill) + (obj(a.shipment).mock ? ' (test)' : ''), 'Delhivery refused it');
  const trackOrder = (id) => courier(id, '/track', {}, (a) => text(obj(a.tracking).status) || 'No news yet', 'Could not track it');
  async function unshipOrder(id) {
    if (!(await confirm('Cancel the shipment?', 'The waybill is cancelled with Delhivery and the order goes back to packed.'))) return;
    await courier(id, '/ship/cancel', {}, () => 'Shipment cancelled', 'Could not cancel it');
  }
  function markRefunded(id) {
    const box = S.host && S.host.querySelector('[data-refund]');
    return courier(id, '/refund', { ref: box ? box.value : '' }, () => 'Refund recorded', 'Could not record it');
  }

  // ---- Papers.
  function paperSize() {
    let p = '';
    try { p = text(has('Settings') && Settings.get ? Settings.get('paper') : '') || 'a4'; } catch { p = 'a4'; }
    if (p.startsWith('thermal')) return { size: p === 'thermal58' ? '58mm auto' : '80mm auto', margin: '3mm' };
    return { size: 'A4', margin: '12mm' };
  }
  const sheet = (html, opts) => (has('Printer') && Printer.sheet ? Printer.sheet(html, opts) : Promise.resolve(null));
  const qr = (t, size) => (has('QR') && QR.svg ? QR.svg(t, { size, level: 'M' }) : '');
  function packRows(o) {
    const rows = [];
    for (const l of list(o.items)) {
      const picks = list(l.picks).filter((p) => numOf(p.qty) > 0);
      if (!picks.length) rows.push({ name: l.name, batch: '', expiry: '', qty: l.qty });
      for (const p of picks) rows.push({ name: l.name, batch: p.batchNo, expiry: p.expiryDate, qty: p.qty });
    }
    return rows;
  }
  function printPack(o) {
    const id = idOf(o);
    const p = paperSize();
    const rows = packRows(o).map((r) => `<tr><td class="tick">☐</td><td>${esc(r.name)}</td><td>${esc((text(r.batch) || '—') + (r.expiry ? ' · ' + expiryOf(r.expiry) : ''))}</td><td class="num">${esc(qtyOf(r.qty))}</td></tr>`).join('');
    const where = [text(o.address), text(o.landmark), townOf(o)].filter(Boolean).join(', ');
    const foot = (o.paymentStatus === 'paid' ? 'Paid' : `Collect ${money(totalOf(o))} (COD)`) + (text(o.otp) ? ` · OTP ${text(o.otp)}` : '');
    const html = `<div class="st-pack"><div class="st-pack-h"><b>${esc(shop().shopName)}</b> <span>${esc('Pack list · ' + id)}</span></div>`
      + `<div><b>${esc(o.customerName)}</b> · ${esc(o.customerPhone)}</div><div>${esc(where)}</div>`
      + `<table><thead><tr><th></th><th>Medicine</th><th>Batch · expiry</th><th class="num">Qty</th></tr></thead><tbody>${rows}</tbody></table>`
      + `<div class="st-pack-f">${esc(foot)}</div></div>`;
    return sheet(html, { size: p.size, margin: p.margin, title: 'Pack list ' + id });
  }
  function printLabel(o) {
    const id = idOf(o);
    const p = paperSize();
    const sh = obj(o.shipment);
    const st = obj(S.store);
    const sp = shop();
    const place = [text(o.city), text(o.state)].filter(Boolean).join(', ');
    const html = `<div class="st-label"><div class="st-label-top"><b>${sh.provider === 'delhivery' ? 'DELHIVERY' : 'DELIVERY'}${sh.mock ? ' · TEST' : ''}</b> <span>${esc(id)}</span></div>`
      + `<div class="st-waybill">${esc(text(sh.waybill) || '—')}</div><div class="st-label-qr">${qr(text(sh.waybill) || id, 120)}</div>`
      + `<div class="st-cap">TO</div><div class="st-to"><b>${esc(o.customerName)}</b><div>${esc([text(o.address), text(o.landmark)].filter(Boolean).join(', '))}</div>`
      + (place ? `<div>${esc(place)}</div>` : '') + `<div>PIN <b>${esc(o.pincode)}</b> · ${esc(o.customerPhone)}</div></div>`
      + `<div class="st-cap">FROM</div><div class="st-from">${esc(`${text(st.storeName) || text(sp.shopName)}, ${text(sp.address)} · ${text(st.whatsappNumber) || text(sp.phone)}`)}</div>`
      + `<div class="st-cod">${esc(o.paymentStatus === 'paid' ? 'PREPAID' : 'COD — COLLECT ' + money(totalOf(o)))}</div></div>`;
    return sheet(html, { size: p.size, margin: p.margin, title: 'Label ' + id });
  }
  async function printInvoice(id) {
    const m = mark;
    try {
      const inv = obj(await api('/store/orders/' + encodeURIComponent(id) + '/invoice')).invoice;
      if (!inv) throw new Error('No bill yet');
      if (!still(m)) return;
      const sp = obj(inv.shop);
      const cu = obj(inv.customer);
      const ids = [sp.gstin ? 'GSTIN ' + sp.gstin + ' · ' : '', sp.drugLicence ? 'DL ' + sp.drugLicence + ' · ' : '', text(sp.phone)].join('');
      const rows = list(inv.items).map((l) => `<tr><td>${esc(l.name)}${l.batch ? `<div class="st-hint">${esc('Batch ' + l.batch + (l.expiry ? ' · Exp ' + expiryOf(l.expiry) : ''))}</div>` : ''}</td>`
        + `<td>${esc(l.hsn)}</td><td class="num">${esc(qtyOf(l.qty))}</td><td class="num">${esc(money(l.mrp))}</td><td class="num">${esc(money(l.price))}</td>`
        + `<td class="num">${esc(numOf(l.gstRate))}%</td><td class="num">${esc(money(l.total))}</td></tr>`).join('');
      // The filed bill's figures, the delivery's taxable value and GST among them.
      const goods = obj(inv.goods), dl = obj(inv.delivery);
      const part = (name, f) => `${name} ${money(f.amount)} (taxable ${money(f.taxable)}, GST ${money(f.gst)}) · `;
      const totals = (numOf(dl.amount) ? part('Goods', goods) + part('Delivery', dl) : '') + `Taxable ${money(inv.subtotal)} · GST ${money(inv.gst)} · `;
      const foot = (sp.pharmacist ? `Pharmacist ${text(sp.pharmacist)}${sp.pharmacistRegNo ? ` (${text(sp.pharmacistRegNo)})` : ''} · ` : '') + 'Paid by ' + text(inv.paymentMethod);
      const html = `<div class="st-bill"><div class="st-bill-h"><div><b class="st-bill-name">${esc(sp.name)}</b><div>${esc(text(sp.address) + (sp.pin ? ' — ' + sp.pin : ''))}</div><div>${esc(ids)}</div></div>`
        + `<div class="r"><b>TAX INVOICE</b><div>${esc(inv.invoiceId)}</div><div>${esc(dmy(inv.date))}</div><div>${esc('Order ' + text(obj(inv.order).orderId))}</div></div></div>`
        + `<div>Bill to <b>${esc(cu.name)}</b> · ${esc(cu.phone)}<div>${esc(cu.address)}</div></div>`
        + `<table><thead><tr><th>Item</th><th>HSN</th><th class="num">Qty</th><th class="num">MRP</th><th class="num">Rate</th><th class="num">GST</th><th class="num">Amount</th></tr></thead><tbody>${rows}</tbody></table>`
        + `<div class="st-bill-t">${esc(totals)}<b>${esc('Total ' + money(inv.grandTotal))}</b></div>`
        + `<div class="st-bill-f">${esc(foot)}${sp.terms ? `<div>${esc(sp.terms)}</div>` : ''}</div></div>`;
      await sheet(html, { size: 'A4', margin: '12mm', title: 'Bill ' + text(inv.invoiceId) });
    } catch (e) { toast(errWords(e, 'Could not print the bill'), true); }
  }
  function poster() {
    const st = obj(S.store);
    const sp = shop();
    const dl = text(st.drugLicence) || text(sp.drugLicense);
    const html = `<div class="st-poster"><div class="st-poster-name">${esc(text(st.storeName) || text(sp.shopName))}</div>`
      + '<div class="st-poster-line">Order online — delivered to your door</div>'
      + `<div class="st-poster-qr">${qr(link(), 360)}</div><div class="st-poster-addr">${esc(link())}</div>`
      + (text(st.whatsappNumber) ? `<div class="st-poster-wa">${esc('WhatsApp ' + st.whatsappNumber)}</div>` : '')
      + (dl ? `<div class="st-poster-dl">${esc('Drug licence ' + dl)}</div>` : '')
      + '<div class="st-poster-foot">Point your phone\'s camera at the square</div></div>';
    return sheet(html, { size: 'A4', margin: '12mm', title: 'Store QR' });
  }

  // ---- The standard wordings of the store's own pages.
  const numberOf = (sp, st) => text(obj(st).whatsappNumber) || text(obj(sp).phone);
  const STD = Object.freeze({
    about: (sp, st) => {
      const name = text(obj(st).storeName) || text(obj(sp).shopName) || 'We';
      const at = text(obj(sp).address) ? `at ${text(sp.address)} ` : '';
      return `${name} ${at}${name === 'We' ? 'are' : 'is'} a licensed medical store. Order online and we deliver to your door. Every medicine comes off the same shelf we sell from at the counter, with its batch and expiry on your bill.`;
    },
    help: (sp, st) => {
      const dl = text(obj(st).drugLicence) || text(obj(sp).drugLicense);
      return `Call or WhatsApp ${numberOf(sp, st) || 'us'} about an order. Orders placed before evening are usually delivered the same day within our delivery area.${dl ? ` Drug licence ${dl}.` : ''}`;
    },
    terms: () => 'Medicines cannot be returned or exchanged once the seal or strip is opened, as the law requires. A wrong or damaged item is replaced free if reported within 24 hours of delivery, with a photo. Prices include GST. An item that runs out after you order is refunded or left off with your consent. Prescription medicines are supplied only against a valid prescription.',
    privacy: (sp, st) => `We keep your name, phone number and delivery address to fulfil your orders and to reach you about them. They are not sold or shared with anyone but the person delivering your parcel. Ask us on ${numberOf(sp, st) || 'WhatsApp'} to have your details removed.`,
  });

  const BUILT = { orders: ordersPage, order: orderPage };

  // ---- Binding: one pass over the whole pane after every drawing.
  function wire(host) {
    const on = (sel, fn) => host.querySelectorAll(sel).forEach((el) => el.addEventListener('click', (e) => fn(el, e)));
    on('[data-go]', (el) => go(el.dataset.go));
    on('[data-order]', (el, e) => {
      if (el.tagName === 'TR' && e.target.closest('button, a, select, input')) return;
      go('order', { order: el.dataset.order });
    });
    on('[data-filter]', (el) => { S.orderFilter = el.dataset.filter; render(); });
    on('[data-move]', (el, e) => { e.stopPropagation(); move(el.dataset.id, el.dataset.move); });
    on('[data-rx]', (el) => judgeRx(S.openOrder, el.dataset.rx));
    on('[data-photo]', (el) => showRxPhoto(S.openOrder, Number(el.dataset.photo)));
    on('[data-out]', (el, e) => {
      e.preventDefault();
      if (typeof globalThis.openExternal === 'function') globalThis.openExternal(el.getAttribute('href'));
    });
    const acts = {
      retry: () => { S.store = undefined; S.storeError = ''; render(); load(); },
      create: createStore, toggle: toggleOpen, copy: copyLink, poster,
      ship: () => shipOrder(S.openOrder), track: () => trackOrder(S.openOrder), unship: () => unshipOrder(S.openOrder),
      refund: () => markRefunded(S.openOrder), pack: () => printPack(orderById(S.openOrder) || {}),
      label: () => printLabel(orderById(S.openOrder) || {}), bill: () => printInvoice(S.openOrder),
    };
    on('[data-act]', (el, e) => { e.stopPropagation(); const f = acts[el.dataset.act]; if (f) f(); });
    const moves = host.querySelector('[data-moves]');
    if (moves) moves.addEventListener('change', () => { const to = moves.value; moves.value = ''; if (to) move(S.openOrder, to); });
    host.querySelectorAll('[data-search]').forEach((box) => box.addEventListener('input', () => {
      const key = box.dataset.search;
      S[key] = box.value;
      // A page that draws its own list again keeps the box as it is.
      const def = registry.get(S.page);
      if (def && typeof def.search === 'function' && def.search(context(), host.querySelector('.st-pane'))) return;
      render();
      // Focusing lays the page out at once: only when the new box does not have it already.
      const again = host.querySelector(`[data-search="${key}"]`);
      if (again && document.activeElement !== again) { again.focus({ preventScroll: true }); again.setSelectionRange(again.value.length, again.value.length); }
    }));
    const slug = host.querySelector('[data-slug]');
    if (slug) slug.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); createStore(); } });
  }

  function draw(pane, medicines, opts) {
    hooks = obj(opts);
    follow();
    S.host = pane;
    S.meds = list(medicines);
    S.q = '';
    if (!pane) return;
    if (S.store === undefined) pane.innerHTML = '<div class="st-loading">Reading your store…</div>';
    else render();
    load();
  }

  function register(id, def) { if (id && def && typeof def.body === 'function') registry.set(String(id), def); }
  function extend(name, fn) { if (typeof fn === 'function') (ext[name] = ext[name] || []).push(fn); }

  return {
    draw, register, extend, PAGES, STATES, NEXT, STD, ICO, markNow,
    _ctx: () => context(), _kept: (ans, id) => after(mark, ans, id),
    _state: () => ({ q: S.q, store: S.store, orders: S.orders, page: S.page, openOrder: S.openOrder, detail: S.detail, riders: S.riders }),
    // for the tests in node: the rules and words that need no screen
    _rules: { stateOf, totalOf, townOf, payChip, rxHeld, rxOf, rxWaiting, courierOn, nextOf, slugGuess, slugOk, when, dmy, esc, imgUrl, photoUrl, telOf, waOf, rxBlocked, packRows, paperSize, returnedWords },
  };
})();
