// The store's Dashboard and the new-order watch: every half minute, once the
// console has found a store, the newest orders are read and each new one is
// told with a notice, a chime and a voice, so the counter hears it unseen.
const StoreHome = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const numOf = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const KEY = 'nv_store_alerts';
  const EVERY = 30000;

  // ---- The alert choices, kept on this computer.
  function get() {
    let kept = {};
    try { kept = obj(JSON.parse(globalThis.localStorage.getItem(KEY) || '{}')); } catch { kept = {}; }
    return { chime: kept.chime !== false, voice: kept.voice !== false };
  }
  function set(changes) {
    const next = Object.assign(get(), obj(changes));
    try { globalThis.localStorage.setItem(KEY, JSON.stringify(next)); } catch { /* both stay on */ }
    return next;
  }

  // ---- The alert memory, for this sign-in and business only.
  let seen = new Set();
  let seeded = false;
  let timer = null;
  let watchMark = '';
  function forget() {
    if (timer) clearInterval(timer);
    timer = null;
    seen = new Set();
    seeded = false;
    watchMark = '';
  }

  const ctx = () => StoreScreen._ctx();
  const money = (n) => (typeof Money !== 'undefined' ? Money.money(n) : '₹' + numOf(n).toFixed(2));
  const { totalOf, stateOf, rxWaiting } = StoreScreen._rules;

  function rupees(n) {
    const r = Math.round(numOf(n));
    return `${r} ${r === 1 ? 'rupee' : 'rupees'}`;
  }
  const voiceOf = (o) => `New order received. ${text(o.customerName) || 'A customer'}, ${rupees(totalOf(o))}.`
    + (rxWaiting(o) ? ' With a prescription to check.' : '');

  function say(words) {
    try {
      const speech = globalThis.speechSynthesis;
      const Utter = globalThis.SpeechSynthesisUtterance;
      if (!speech || !Utter) return;
      speech.cancel();
      const u = new Utter(words);
      u.lang = 'en-IN';
      u.rate = 0.95;
      speech.speak(u);
    } catch { /* silent */ }
  }

  // One audio output serves every chime.
  let audio = null;
  function chime() {
    try {
      const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
      if (!Ctx) return;
      audio = audio || new Ctx();
      const t0 = audio.currentTime;
      for (const [hz, at] of [[880, 0], [1175, 0.18]]) {
        const osc = audio.createOscillator();
        const gain = audio.createGain();
        osc.type = 'sine';
        osc.frequency.value = hz;
        const s = t0 + at;
        gain.gain.setValueAtTime(0.0001, s);
        gain.gain.exponentialRampToValueAtTime(0.25, s + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.0001, s + 0.35);
        osc.connect(gain);
        gain.connect(audio.destination);
        osc.start(s);
        osc.stop(s + 0.4);
      }
    } catch { /* silent */ }
  }

  function announce(o) {
    const c = ctx();
    c.toast(`New order ${text(o.orderId)} from ${text(o.customerName) || 'a customer'} · ${money(totalOf(o))}`);
    const want = get();
    if (want.chime) chime();
    if (want.voice) say(voiceOf(o));
  }

  // Which orders of a list that answered are new; the first list only fills the memory.
  function tick(orders) {
    const fresh = [];
    for (const o of list(orders)) {
      const n = text(obj(o).orderId);
      if (!n) continue;
      if (seeded && !seen.has(n) && stateOf(o) === 'placed') fresh.push(o);
      seen.add(n);
    }
    seeded = true;
    fresh.forEach(announce);
    return fresh;
  }

  async function poll() {
    const m = StoreScreen.markNow();
    // Another sign-in or business: this memory is not theirs.
    if (m !== watchMark) { forget(); return; }
    if (!StoreScreen._state().store) return;
    const c = ctx();
    if (c.page === 'riders' && typeof StoreRiders !== 'undefined') StoreRiders.needRiders(true);
    let ans;
    try { ans = obj(await c.api('/store/orders?limit=50')); } catch { return; }
    if (StoreScreen.markNow() !== m || m !== watchMark) return;
    const found = tick(list(ans.orders || ans.data));
    if (!found.length) return;
    if (await c.loadOrders(c.mark())) {
      const page = StoreScreen._state().page;
      if (page === 'home' || page === 'orders') c.render();
    }
  }
  function watch(m) {
    if (timer) return;
    watchMark = m;
    timer = setInterval(poll, EVERY);
  }

  // Each load of the console that read the orders hands them over; the first that found a store starts the watch.
  function onOrders(orders, m) {
    if (m !== StoreScreen.markNow()) return;
    if (watchMark && watchMark !== m) forget();
    watch(m);
    tick(orders);
  }

  // ---- The Dashboard's figures.
  const D = () => (typeof Dates !== 'undefined' ? Dates : null);
  const dayOf = (v) => (D() ? D().localDay(v) : text(v).slice(0, 10));
  function figures(orders, store, now = Date.now()) {
    const today = D() ? D().today(now) : new Date(now).toISOString().slice(0, 10);
    const todays = orders.filter((o) => dayOf(o.createdAt) === today);
    const days = [];
    for (let i = 6; i >= 0; i -= 1) days.push(D() ? D().daysBack(i, now) : '');
    const week = days.map((d) => {
      const of = orders.filter((o) => stateOf(o) !== 'cancelled' && dayOf(o.createdAt) === d);
      return { day: d, count: of.length, sum: of.reduce((a, o) => a + totalOf(o), 0) };
    });
    return {
      waiting: orders.filter((o) => stateOf(o) === 'placed').length,
      today: todays.length,
      taken: todays.reduce((a, o) => a + totalOf(o), 0),
      cashOut: orders.filter((o) => o.paymentMethod !== 'online' && ['out_for_delivery', 'shipped'].includes(stateOf(o))).reduce((a, o) => a + totalOf(o), 0),
      onStore: list(obj(store).selectedProductIds).length,
      week,
    };
  }

  function body(c) {
    const { esc, head, panel, ICO } = c;
    const st = obj(c.store);
    const orders = list(c.orders);
    const f = figures(orders, st);
    const open = !!st.isActive;
    const actions = `<button type="button" class="ghost" data-act="copy">${ICO.copy} Copy link</button>`
      + `<a class="ghost btn" href="${esc(c.link)}" target="_blank" rel="noopener">${ICO.open} View store</a>`
      + (open ? '<button type="button" class="ghost danger" data-act="toggle">Close the store</button>' : '<button type="button" class="primary" data-act="toggle">Open the store</button>');
    const card = (v, label) => `<div class="st-card"><b>${esc(v)}</b><span>${esc(label)}</span></div>`;
    const cards = `<div class="st-cards"><button type="button" class="st-card big${f.waiting ? ' hot' : ''}" data-go="orders"><b>${f.waiting}</b>`
      + `<span>${f.waiting === 1 ? 'new order waiting' : 'new orders waiting'}</span></button>`
      + card(f.today, 'orders today') + card(money(f.taken), 'taken today') + card(money(f.cashOut), 'cash out with riders')
      + card(f.onStore, 'medicines on the store') + '</div>';
    const top = Math.max(1, ...f.week.map((d) => d.sum));
    const bars = f.week.map((d) => `<div class="st-day" title="${esc(`${c.dmy(d.day)} · ${d.count} ${d.count === 1 ? 'order' : 'orders'} · ${money(d.sum)}`)}">`
      + `<i style="height:${Math.round((d.sum / top) * 100)}%"></i><span>${esc(d.day.slice(8, 10))}</span></div>`).join('');
    const wc = f.week.reduce((a, d) => a + d.count, 0);
    const ws = f.week.reduce((a, d) => a + d.sum, 0);
    const weekLine = `${wc} orders · ${money(ws)} this week` + (c.summary ? ` · ${money(c.summary.totalRevenue)} delivered in all` : '');
    const rows = [];
    const row = (t, id, label) => rows.push(`<div class="st-todo"><span>${esc(t)}</span><button type="button" class="ghost sm" data-order="${esc(id)}">${label}</button></div>`);
    orders.filter(rxWaiting).slice(0, 5).forEach((o) => row(`Prescription to check on ${text(o.orderId)} from ${text(o.customerName) || '—'}`, o.orderId, 'Check'));
    orders.filter((o) => stateOf(o) === 'placed' && !c.rxHeld(o)).slice(0, 5).forEach((o) => row(`New order from ${text(o.customerName) || '—'} · ${money(totalOf(o))}`, o.orderId, 'Open'));
    orders.filter((o) => stateOf(o) === 'packed' && !c.courierOn(o)).slice(0, 3).forEach((o) => row(`${text(o.orderId)} is packed and waiting for a rider or the courier`, o.orderId, 'Open'));
    orders.filter((o) => obj(o.refund).status === 'due').slice(0, 3).forEach((o) => row(`Refund of ${money(o.refund.amount)} due on ${text(o.orderId)}`, o.orderId, 'Open'));
    const addr = c.link;
    const shopName = text(st.storeName) || text(c.shop.shopName) || 'Our store';
    const share = 'https://wa.me/?text=' + encodeURIComponent(`${shopName} — order online, delivered to your door: ${addr}`);
    const qr = typeof QR !== 'undefined' && QR.svg ? QR.svg(addr, { size: 96, level: 'M' }) : '';
    return head('Dashboard', open ? 'Your store is open and taking orders' : 'Your store is closed — customers can look but not order', actions)
      + cards
      + panel('Last seven days', `<div class="st-bars" data-week>${bars}</div><p class="sub" data-week-line>${esc(weekLine)}</p>`)
      + panel('Needs attention', rows.join('') || '<p class="sub">Nothing is waiting on you.</p>')
      + panel('Your store address', `<div class="st-linkrow"><input data-address readonly value="${esc(addr)}"><button type="button" class="ghost sm" data-act="copy">${ICO.copy} Copy</button></div>`
        + `<div class="st-inline">${qr}<div><b>Scan to order</b><p class="st-hint">Put it on your bill, your board and your WhatsApp status.</p>`
        + `<button type="button" class="ghost sm" data-act="poster">Print a QR for the counter</button> <a class="link" data-out href="${esc(share)}">Share on WhatsApp</a></div></div>`)
      + blocks(c, st);
  }

  function blocks(c, st) {
    const { esc, panel } = c;
    const sp = obj(c.shop);
    const pay = obj(st.payments);
    const list2 = [];
    if (!list(st.selectedProductIds).length) list2.push(['Nothing is on the store yet', 'Choose the medicines your customers can order.', 'medicines']);
    if (!text(st.drugLicence) && !text(sp.drugLicense)) list2.push(['No drug licence number', 'A medical store selling online has to show it on every page.', 'settings']);
    if (!text(st.whatsappNumber)) list2.push(['No WhatsApp number', 'This is where a customer reaches you about an order.', 'settings']);
    if (pay.online && !pay.hasKeys) list2.push(['Online payment is on without Razorpay keys', 'Nobody can actually pay that way until the keys are saved.', 'payments']);
    if (!st.isActive) list2.push(['The store is closed', 'Customers can see the page but cannot order from it.', '']);
    if (!list2.length) return panel('All set', '<p class="sub">Your store is open, stocked and reachable.</p>');
    return panel('Before your first order', list2.map(([p, why, to]) => `<div class="st-todo"><span><b>${esc(p)}</b><small>${esc(why)}</small></span>`
      + (to ? `<button type="button" class="ghost sm" data-go="${to}">Fix it</button>` : '<button type="button" class="primary sm" data-act="toggle">Open the store</button>') + '</div>').join(''));
  }

  const test = () => announce({ orderId: 'ORD0000', customerName: 'Test customer', total: 90, deliveryCharge: 0, items: [], orderStatus: 'placed' });

  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('home', { body });
    StoreScreen.extend('orders', onOrders);
    StoreScreen.extend('reset', forget);
    StoreScreen.alerts = { get, set, test };
    StoreScreen._alerts = { tick, say, chime, announce, voiceOf, figures, forget, _memory: () => ({ seeded, seen: [...seen], watching: !!timer }) };
  }
  return { tick, say, chime, announce, voiceOf, figures, get, set, test, forget };
})();
