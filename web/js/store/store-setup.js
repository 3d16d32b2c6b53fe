// The store's own set-up pages: Marketing (search lines, ids and coupons),
// Shipping, Payments and Settings, each registered with the console.
const StoreSetup = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const trim = (v) => text(v).trim();
  const ctx = () => StoreScreen._ctx();
  // A number box: empty or unreadable is the fallback.
  const numOr = (v, dflt) => { const s = trim(v); const n = Number(s); return s === '' || !Number.isFinite(n) ? dflt : n; };
  const n0 = (v) => numOr(v, 0);
  const errOf = (e, fallback) => text(e && e.message) || fallback;

  // Page state for the program run; a change of sign-in or business forgets it.
  const fresh = () => ({ coupons: undefined, couponsFor: '', pay: null, line: '' });
  let H = fresh();

  // The boxes of a form, by their data-f names: switches as flags, the rest as typed.
  function readForm(pane) {
    const f = {};
    pane.querySelectorAll('[data-f]').forEach((el) => { f[el.dataset.f] = el.type === 'checkbox' ? el.checked : el.value; });
    return f;
  }
  // A save under way greys the page's Save buttons without drawing it again, so nothing typed is lost.
  function busy(pane, on) { pane.querySelectorAll('[data-save]').forEach((b) => { b.disabled = on; }); }
  // A page's Save: its requests one after another, then `kept` with the last answer and the page drawn again.
  function onSave(c, pane, page, steps, kept, said) {
    const btn = pane.querySelector(`[data-save="${page}"]`);
    if (!btn) return;
    btn.addEventListener('click', async () => {
      const m = c.mark();
      const plan = await steps();
      if (!plan) return;
      busy(pane, true);
      try {
        let a;
        for (const [path, method, body] of plan) a = obj(await c.api(path, { method, body }));
        if (!c.still(m)) return;
        kept(a, plan);
        c.toast(said);
      } catch (e) { busy(pane, false); c.toast(errOf(e, 'Could not save'), true); }
    });
  }
  const saveBtn = (c, act, words = 'Save') => `<button type="button" class="primary" data-save="${act}"${c.busy ? ' disabled' : ''}>${c.esc(words)}</button>`;
  const box = (c, key, value, attrs = '') => `<input data-f="${key}" value="${c.esc(value)}" ${attrs}>`;
  const area = (c, key, value, rows, attrs = '') => `<textarea data-f="${key}" rows="${rows}" ${attrs}>${c.esc(value)}</textarea>`;
  const pick = (c, key, value, options) => `<select data-f="${key}">${options.map(([v, w]) => `<option value="${c.esc(v)}"${v === value ? ' selected' : ''}>${c.esc(w)}</option>`).join('')}</select>`;
  const tick = (c, key, label, on, hint) => c.switchRow(label, `data-f="${key}"`, on, hint ? c.esc(hint) : '');
  const hostOf = (base) => { try { return new URL(base).hostname; } catch { return text(base); } };

  // ---- Marketing.
  const SEO = [
    ['metaTitle', 'Title in search results', 'Up to 70 characters.', 'maxlength="70"'],
    ['metaDescription', 'Description under it', 'Up to 160 characters.', 'maxlength="160"'],
    ['keywords', 'Keywords', '', 'placeholder="medical store guwahati, medicine delivery"'],
    ['ogImage', 'Share picture (address)', 'Shown when the link is shared on WhatsApp or Facebook.', 'placeholder="https://…/shop.jpg"'],
  ];
  const ANALYTICS = [
    ['gaId', 'Google Analytics id', 'G-XXXXXXXXXX', 'Analytics → Admin → Data streams → Measurement ID.'],
    ['gtmId', 'Google Tag Manager id', 'GTM-XXXXXXX', 'Optional; instead of, or as well as, Analytics.'],
    ['pixelId', 'Meta Pixel id', '1234567890123456', 'Events Manager → Data sources. The store sends PageView, ViewContent, AddToCart and Purchase.'],
    ['googleSiteVerification', 'Google site verification', 'the content= value from Search Console', 'Search Console → HTML tag method: paste the content value only.'],
  ];
  // A coupon's two lines, as the table shows them.
  function couponLines(cp, money, dmy) {
    const c = obj(cp);
    const discount = (c.discountType === 'flat' ? money(c.discountValue) : `${n0(c.discountValue)}%`) + (n0(c.maxDiscount) > 0 ? ` up to ${money(c.maxDiscount)}` : '');
    const rules = (n0(c.minOrderAmount) > 0 ? `above ${money(c.minOrderAmount)}` : 'any order')
      + (c.validTo ? ` · till ${dmy(text(c.validTo).slice(0, 10))}` : '') + (n0(c.usageLimit) > 0 ? ` · ${n0(c.usageLimit)} uses` : '');
    return { discount, rules };
  }
  function couponBody(f) {
    const body = { code: trim(f.code).toUpperCase(), discountType: f.discountType === 'flat' ? 'flat' : 'percent',
      discountValue: n0(f.discountValue), minOrderAmount: n0(f.minOrderAmount), maxDiscount: n0(f.maxDiscount), usageLimit: n0(f.usageLimit) };
    if (trim(f.validTo)) body.validTo = trim(f.validTo);
    return body;
  }
  function marketingBody(f) {
    const seo = {};
    for (const [k] of SEO) seo[k] = trim(f['seo.' + k]);
    seo.index = !!f['seo.index'];
    const analytics = {};
    for (const [k] of ANALYTICS) analytics[k] = trim(f['an.' + k]);
    return { seo, analytics };
  }

  function readCoupons() {
    const c = ctx();
    const m = c.mark();
    H.couponsFor = m;
    return c.api('/store/coupons').then((a) => list(obj(a).coupons), () => []).then((got) => {
      if (!c.still(m)) return;
      H.coupons = got;
      if (StoreScreen._state().page === 'marketing') ctx().render();
    });
  }

  function marketing(c) {
    const { esc, field, panel, head, note } = c;
    const st = obj(c.store);
    if (H.coupons === undefined && H.couponsFor !== c.mark()) readCoupons();
    const seo = obj(st.seo);
    const an = obj(st.analytics);
    const name = text(st.storeName) || text(st.slug);
    const seoBoxes = SEO.map(([k, label, hint, attrs]) => field(label, k === 'metaDescription'
      ? area(c, 'seo.' + k, seo[k], 2, `${attrs} placeholder="Licensed chemist in … Same-day delivery of medicines, vitamins and first aid."`)
      : box(c, 'seo.' + k, seo[k], k === 'metaTitle' ? `${attrs} placeholder="${esc(name + ' — order medicines online')}"` : attrs), hint ? esc(hint) : '')).join('')
      + tick(c, 'seo.index', 'Let search engines list the store', seo.index !== false, 'Off while you are still setting up.')
      + `<div class="st-kv"><span>Sitemap</span><b><a href="${esc(c.storefrontBase + '/' + text(st.slug) + '/sitemap.xml')}" target="_blank" rel="noopener">${esc(c.storefrontBase + '/' + text(st.slug) + '/sitemap.xml')}</a></b>`
      + '<span>Addresses</span><b>Every medicine and category has its own page, named after it — set under Medicines and Categories.</b></div>';
    const anBoxes = ANALYTICS.map(([k, label, ph, hint]) => field(label, box(c, 'an.' + k, an[k], `placeholder="${esc(ph)}"`), esc(hint))).join('');
    const cps = list(H.coupons);
    const rows = H.coupons === undefined ? '<tr><td colspan="6">Reading…</td></tr>' : cps.map((cp) => {
      const l = couponLines(cp, c.money, c.dmy);
      return `<tr${cp.isActive ? '' : ' class="st-dim"'}><td><b>${esc(cp.code)}</b></td><td>${esc(l.discount)}</td><td>${esc(l.rules)}</td><td class="num">${esc(n0(cp.usedCount))}</td>`
        + `<td><label class="st-switch sm"><input type="checkbox" data-cp-on="${esc(cp._id)}"${cp.isActive ? ' checked' : ''}><i></i></label></td>`
        + `<td><button type="button" class="ghost sm danger" data-cp-del="${esc(cp._id)}">Delete</button></td></tr>`;
    }).join('') || '<tr><td colspan="6">No coupons yet.</td></tr>';
    const num = (k, ph) => `<input type="number" min="0" data-cp="${k}" placeholder="${esc(ph)}" title="${esc(ph)}">`;
    const add = '<div class="st-inline st-coupon-new"><input data-cp="code" maxlength="20" placeholder="CODE">'
      + '<select data-cp="discountType"><option value="percent">% off</option><option value="flat">₹ off</option></select>'
      + num('discountValue', 'Value') + num('minOrderAmount', 'Min order ₹') + num('maxDiscount', 'Max discount ₹') + num('usageLimit', 'Uses (0 = no limit)')
      + `<input ${Dates.dayBox('')} data-cp="validTo" title="Valid till"><button type="button" class="ghost" data-cp-add>Add</button></div>`;
    return head('Marketing', 'Being found, and being counted', saveBtn(c, 'marketing'))
      + `<div class="st-two">${panel('Search engines', seoBoxes)}${panel('Google and Meta', anBoxes)}</div>`
      + panel('Coupons', add + `<table class="st-table"><thead><tr><th>Code</th><th>Discount</th><th>Rules</th><th class="num">Used</th><th>On</th><th></th></tr></thead><tbody>${rows}</tbody></table>`)
      + note(esc('A customer types the code at checkout; each order that uses it counts once.'));
  }

  function wireMarketing(c, pane) {
    const on = (sel, ev, fn) => pane.querySelectorAll(sel).forEach((el) => el.addEventListener(ev, () => fn(el)));
    onSave(c, pane, 'marketing', () => [['/store/analytics', 'PUT', marketingBody(readForm(pane))]], (a, [[, , body]]) => {
      const st = obj(StoreScreen._state().store);
      st.seo = a.seo || body.seo;
      st.analytics = a.analytics || body.analytics;
      ctx().render();
    }, 'Saved');
    on('[data-cp-add]', 'click', async () => {
      const f = {};
      pane.querySelectorAll('[data-cp]').forEach((el) => { f[el.dataset.cp] = el.value; });
      const body = couponBody(f);
      if (!body.code) { c.toast('A coupon needs a code', true); return; }
      try {
        await c.api('/store/coupons', { method: 'POST', body });
        await readCoupons();
        c.toast(`${body.code} added`);
      } catch (e) { c.toast(errOf(e, 'Could not add it'), true); }
    });
    on('[data-cp-on]', 'change', async (el) => {
      try {
        await c.api('/store/coupons/' + encodeURIComponent(el.dataset.cpOn), { method: 'PUT', body: { isActive: el.checked } });
        await readCoupons();
      } catch (e) { el.checked = !el.checked; c.toast(errOf(e, 'Could not change it'), true); }
    });
    on('[data-cp-del]', 'click', async (el) => {
      if (!(await c.confirm('Delete this coupon?', 'Customers can no longer use it.'))) return;
      try {
        await c.api('/store/coupons/' + encodeURIComponent(el.dataset.cpDel), { method: 'DELETE' });
        await readCoupons();
      } catch (e) { c.toast(errOf(e, 'Could not delete it'), true); }
    });
  }

  // ---- Shipping.
  // What each box shows of the store record: the record's value, else its default.
  function shippingShown(st) {
    const sh = obj(obj(st).shipping);
    const d = obj(sh.delhivery);
    const at = obj(sh.location).lat != null ? obj(sh.location) : obj(obj(st).location);
    const pins = Array.isArray(sh.localPincodes) ? sh.localPincodes.join(', ') : text(sh.localPincodes);
    return {
      mode: text(sh.mode) || 'self', freeAbove: text(sh.freeAbove ?? ''), localPincodes: pins, etaLocal: text(sh.etaLocal), panIndia: !!sh.panIndia,
      courierCharge: text(sh.courierCharge ?? ''), etaCourier: text(sh.etaCourier), lat: text(at.lat ?? ''), lng: text(at.lng ?? ''),
      prepMinutes: text(sh.prepMinutes ?? 15), riderSpeedKmh: text(n0(sh.riderSpeedKmh) || 18),
      enabled: !!d.enabled, env: text(d.env) || 'staging', pickupName: text(d.pickupName ?? obj(st).storeName ?? ''), pickupPhone: text(d.pickupPhone),
      pickupAddress: text(d.pickupAddress), pickupPincode: text(d.pickupPincode), pickupCity: text(d.pickupCity), pickupState: text(d.pickupState),
      weightGrams: text(d.weightGrams ?? 500), hasToken: !!d.hasToken, verifiedAt: d.verifiedAt || '',
    };
  }
  const nullOr = (v) => { const s = trim(v); const n = Number(s); return s === '' || !Number.isFinite(n) ? null : n; };
  function shippingBody(f) {
    const body = {
      mode: text(f.mode) || 'self', freeAbove: n0(f.freeAbove), localPincodes: text(f.localPincodes), panIndia: !!f.panIndia,
      courierCharge: n0(f.courierCharge), etaLocal: trim(f.etaLocal), etaCourier: trim(f.etaCourier), prepMinutes: n0(f.prepMinutes), riderSpeedKmh: n0(f.riderSpeedKmh),
      location: { lat: nullOr(f.lat), lng: nullOr(f.lng) },
      delhivery: { enabled: !!f.enabled, env: text(f.env), pickupName: trim(f.pickupName), pickupPhone: trim(f.pickupPhone), pickupAddress: trim(f.pickupAddress),
        pickupPincode: trim(f.pickupPincode), pickupCity: trim(f.pickupCity), pickupState: trim(f.pickupState), weightGrams: numOr(f.weightGrams, 500) },
    };
    if (trim(f.token)) body.delhivery.token = trim(f.token);
    return body;
  }
  function pinLine(pin, a) {
    const x = obj(a);
    if (!x.serviceable) return text(x.message) || `${pin}: not served`;
    return `${pin}: served${x.cod ? ', COD' : ''}${x.prepaid ? ', prepaid' : ''}${x.city ? ' — ' + text(x.city) : ''}${x.mock ? ' (test mode)' : ''}`;
  }
  const mapsAt = (q) => 'https://www.google.com/maps/search/?api=1&query=' + encodeURIComponent(q);

  function shipping(c) {
    const { esc, field, panel, head, note } = c;
    const st = obj(c.store);
    const v = shippingShown(st);
    const sp = obj(c.shop);
    const n = (k, attrs) => box(c, k, v[k], `type="number" ${attrs}`);
    const tokenHint = v.hasToken ? `A token is saved${v.verifiedAt ? ' · checked ' + c.when(v.verifiedAt) : ''}.` : 'Without a token only test mode works.';
    const where = [v.pickupAddress || text(sp.address), v.pickupCity, v.pickupPincode].filter(Boolean).join(', ') || 'medical store';
    const how = field('Delivery', pick(c, 'mode', v.mode, [['self', 'Our own rider only'], ['courier', 'Courier only (Delhivery)'], ['both', 'Both — the rider nearby, the courier beyond']]))
      + field('Free delivery above (₹)', n('freeAbove', 'min="0" placeholder="0 = never"'), esc('For the rider and the courier alike. Below it each has its own charge.'))
      + '<h4 class="st-sub-h">Nearby — your rider</h4>'
      + field('Pincodes your rider covers', area(c, 'localPincodes', v.localPincodes, 3, 'placeholder="781001, 781005, 781022…"'), esc('Comma or space separated. Left empty, "nearby" means the same first three digits as your pickup pincode.'))
      + `<div class="st-grid2">${field("Rider's charge (₹)", `<input readonly value="${esc(n0(st.deliveryCharge))}">`, esc('The delivery charge under Settings.'))}`
      + `${field('Rider delivers in', box(c, 'etaLocal', v.etaLocal, 'maxlength="40" placeholder="45 minutes"'))}</div>`
      + '<h4 class="st-sub-h">Across India — the courier</h4>'
      + tick(c, 'panIndia', 'Deliver anywhere in India by courier', v.panIndia, "A customer outside your pincodes is quoted the courier's charge and time. Needs Delhivery switched on.")
      + `<div class="st-grid2">${field('Courier charge (₹)', n('courierCharge', 'min="0" placeholder="same as the rider"'))}${field('Courier delivers in', box(c, 'etaCourier', v.etaCourier, 'maxlength="40" placeholder="3–5 days"'))}</div>`
      + note(esc('Riders are the people under Staff. Assign one when an order goes out for delivery.'));
    const dlv = tick(c, 'enabled', 'Send parcels with Delhivery', v.enabled)
      + `<div class="st-grid2">${field('Account', pick(c, 'env', v.env, [['mock', 'Test mode — no real courier'], ['staging', 'Delhivery staging'], ['production', 'Delhivery live']]))}`
      + field('API token', `<input type="password" data-f="token" autocomplete="off" placeholder="${esc(v.hasToken ? 'Saved — type to replace' : 'From Delhivery One → Settings → API')}">`, esc(tokenHint)) + '</div>'
      + '<h4 class="st-sub-h">Pickup from</h4>'
      + field('Warehouse name at Delhivery', box(c, 'pickupName', v.pickupName), esc('Exactly as registered with Delhivery.'))
      + field('Phone', box(c, 'pickupPhone', v.pickupPhone)) + field('Address', box(c, 'pickupAddress', v.pickupAddress))
      + `<div class="st-grid3">${field('Pincode', box(c, 'pickupPincode', v.pickupPincode, 'maxlength="6"'))}${field('City', box(c, 'pickupCity', v.pickupCity))}${field('State', box(c, 'pickupState', v.pickupState))}</div>`
      + field('Usual parcel weight (grams)', n('weightGrams', 'min="50" max="50000"'))
      + '<div class="st-inline"><button type="button" class="ghost" data-sh="test">Test the connection</button>'
      + '<input data-sh-pin maxlength="6" placeholder="Check a pincode"><button type="button" class="ghost" data-sh="pin">Check</button>'
      + '<button type="button" class="ghost" data-sh="pickup">Request a pickup today</button></div>'
      + (H.line ? note(esc(H.line)) : '');
    const place = note(esc('The promise at the top of your store is a sum, not a slogan: the minutes you need to pack, then the ride at a city speed over the distance to the customer — or the courier\'s days when they are far. The customer\'s distance comes from the location they share, or the centre of their pincode. Without the shop\'s location, the centre of the pickup pincode stands in (rough).'))
      + `<div class="st-grid3">${field('Latitude', box(c, 'lat', v.lat, 'placeholder="26.1445"'))}${field('Longitude', box(c, 'lng', v.lng, 'placeholder="91.7898"'))}`
      + field('Find it', `<div class="st-inline"><button type="button" class="ghost" data-sh="here">Use this computer's location</button> <a href="${esc(mapsAt(where))}" target="_blank" rel="noopener" data-out>Google Maps ↗</a></div>`,
        esc('In Google Maps, right-click the shop: the two numbers at the top of the menu are latitude, longitude.')) + '</div>'
      + `<div class="st-grid3">${field('Minutes to pack an order', n('prepMinutes', 'min="0" max="240"'))}${field("Rider's speed (km/h)", n('riderSpeedKmh', 'min="5" max="80"'), esc('18 in city traffic; 25 on open roads.'))}`
      + field("Rider's radius (km)", `<input readonly value="${esc(n0(st.deliveryRadius) || '')}">`, esc('Under Settings. Decides "nearby" when no pincodes are listed above and the distance is known.')) + '</div>';
    return head('Shipping', 'Your own rider nearby, the courier across India — or both', saveBtn(c, 'shipping'))
      + `<div class="st-two">${panel('How parcels go out', how)}${panel('Delhivery', dlv)}</div>`
      + panel('Where the shop is — "Delivered in …" is worked out from here', place);
  }

  // This computer's position into the two boxes; nothing is sent until Save.
  function here(c, pane) {
    const btn = pane.querySelector('[data-sh="here"]');
    const geo = typeof navigator !== 'undefined' && navigator.geolocation;
    if (!geo) { c.toast('This computer cannot share a location — find the shop on Google Maps instead', true); return; }
    btn.disabled = true;
    geo.getCurrentPosition((p) => {
      pane.querySelector('[data-f="lat"]').value = p.coords.latitude.toFixed(5);
      pane.querySelector('[data-f="lng"]').value = p.coords.longitude.toFixed(5);
      btn.disabled = false;
      c.toast('Location filled in — Save to keep it');
    }, () => {
      btn.disabled = false;
      c.toast('This computer did not share a location — find the shop on Google Maps instead', true);
    }, { enableHighAccuracy: true, timeout: 10000 });
  }

  function wireShipping(c, pane) {
    const m = c.mark();
    const said = (line) => { if (!c.still(m)) return; H.line = line; ctx().render(); };
    const acts = {
      test: () => {
        const f = shippingBody(readForm(pane));
        return c.api('/store/shipping/test', { method: 'POST', body: { token: text(f.delhivery.token), env: f.delhivery.env } })
          .then((a) => said(text(obj(a).message) || (obj(a).ok ? 'Connected' : 'Not connected')), (e) => said(errOf(e, 'Could not reach Delhivery')));
      },
      pin: () => {
        const pin = trim(pane.querySelector('[data-sh-pin]').value);
        return c.api('/store/shipping/pincode/' + encodeURIComponent(pin)).then((a) => said(pinLine(pin, a)), (e) => said(errOf(e, 'Could not check')));
      },
      pickup: () => c.api('/store/shipping/pickup', { method: 'POST', body: { count: 1 } })
        .then((a) => said(obj(a).mock ? `Pickup requested (test mode) — ${text(obj(a).id)}` : 'Pickup requested'), (e) => said(errOf(e, 'Could not request a pickup'))),
      here: () => here(c, pane),
    };
    pane.querySelectorAll('[data-sh]').forEach((b) => b.addEventListener('click', () => acts[b.dataset.sh]()));
    onSave(c, pane, 'shipping', () => [['/store/shipping', 'PUT', shippingBody(readForm(pane))]], (a) => {
      if (a.shipping) obj(StoreScreen._state().store).shipping = a.shipping;
      H.line = '';
      ctx().render();
    }, 'Shipping saved');
  }

  // ---- Payments: the keys and the webhook secret are written only, never shown back.
  function paymentsBody(f) {
    const body = { paymentMethods: { cod: !!f.cod, online: !!f.online } };
    if (trim(f.apiKey) || trim(f.apiSecret)) Object.assign(body, { apiKey: trim(f.apiKey), apiSecret: trim(f.apiSecret) });
    if (trim(f.webhookSecret)) body.webhookSecret = trim(f.webhookSecret);
    return body;
  }
  function holdPayments(rec, slug) {
    H.pay = { rec: obj(rec), slug };
    const st = obj(StoreScreen._state().store);
    if (H.pay.rec.paymentMethods) st.paymentMethods = H.pay.rec.paymentMethods;
    st.paymentGateway = Object.assign(obj(st.paymentGateway), { hasKeys: !!H.pay.rec.hasKeys });
  }
  function readPayments(c, slug) {
    const m = c.mark();
    H.pay = { rec: null, slug, reading: true };
    c.api('/store/payments').then((a) => obj(a).payments, () => ({ paymentMethods: obj(c.store).paymentMethods })).then((rec) => {
      if (!c.still(m)) return;
      H.pay = { rec: obj(rec), slug };
      if (StoreScreen._state().page === 'payments') ctx().render();
    });
  }

  function payments(c) {
    const { esc, field, panel, head, note } = c;
    const slug = text(obj(c.store).slug);
    if (!H.pay || H.pay.slug !== slug) readPayments(c, slug);
    if (!H.pay.rec) return head('Payments', 'Reading…');
    const r = H.pay.rec;
    const pm = obj(r.paymentMethods);
    const keys = !!r.hasKeys;
    const saved = 'Saved — type to replace';
    const ways = tick(c, 'cod', 'Cash on delivery', pm.cod !== false, 'The rider collects. Marked paid when the order is delivered.')
      + tick(c, 'online', 'Online — UPI, cards, net banking (Razorpay)', pm.online === true, keys ? 'Your Razorpay account is connected.' : 'Needs your Razorpay keys, on the right.');
    const status = keys ? `Connected — key ${text(r.maskedKey)}${r.verifiedAt ? ' · checked ' + c.when(r.verifiedAt) : ''}` : 'Not connected';
    const rzp = `<div class="st-kv"><span>Status</span><b data-pay-status>${esc(status)}</b></div>`
      + field('Key id', `<input data-f="apiKey" autocomplete="off" placeholder="${esc(keys ? saved : 'rzp_live_…')}">`)
      + field('Key secret', `<input type="password" data-f="apiSecret" autocomplete="new-password" placeholder="${esc(keys ? saved : 'From Razorpay → Settings → API keys')}">`)
      + note(esc('Both are checked with Razorpay before they are kept. Test keys (rzp_test_…) work for trying it out.'))
      + '<h4 class="st-sub-h">Webhook — Razorpay tells the store when a payment lands</h4>'
      + field('Paste this URL into Razorpay → Settings → Webhooks', `<div class="st-linkrow"><input readonly data-webhook value="${esc(r.webhookUrl)}"><button type="button" class="ghost sm" data-pay="copy">Copy</button></div>`,
        esc('Events: payment.captured, payment.failed, refund.processed. Set it up once your domain is added — the URL stays the same.'))
      + field('Webhook secret', `<input type="password" data-f="webhookSecret" autocomplete="new-password" placeholder="${esc(r.hasWebhookSecret ? saved : 'The secret you typed into Razorpay')}">`)
      + (keys ? '<button type="button" class="ghost danger" data-pay="disconnect">Disconnect Razorpay</button>' : '');
    return head('Payments', 'How customers pay you', saveBtn(c, 'payments')) + `<div class="st-two">${panel('Ways to pay', ways)}${panel('Razorpay', rzp)}</div>`;
  }

  function wirePayments(c, pane) {
    const m = c.mark();
    const slug = text(obj(c.store).slug);
    onSave(c, pane, 'payments', () => [['/store/payments', 'PUT', paymentsBody(readForm(pane))]], (a) => {
      holdPayments(a.payments, slug);
      ctx().render();
    }, 'Payments saved');
    const acts = {
      copy: async () => {
        const url = pane.querySelector('[data-webhook]');
        try { await navigator.clipboard.writeText(url.value); } catch { url.select(); try { document.execCommand('copy'); } catch { /* left selected */ } }
        c.toast('Webhook URL copied');
      },
      disconnect: async () => {
        if (!(await c.confirm('Disconnect Razorpay?', 'Online payment is switched off until new keys are saved.'))) return;
        try {
          const a = obj(await c.api('/store/payments', { method: 'PUT', body: { clearKeys: true, paymentMethods: { cod: true, online: false } } }));
          if (!c.still(m)) return;
          holdPayments(a.payments, slug);
          ctx().render();
        } catch (e) { c.toast(errOf(e, 'Could not do that'), true); }
      },
    };
    pane.querySelectorAll('[data-pay]').forEach((b) => b.addEventListener('click', () => acts[b.dataset.pay]()));
  }

  // ---- Settings.
  function settingsBody(f, st) {
    const slug = text(obj(st).slug);
    return {
      sellsPrescription: !!f.sellsPrescription, slug, storeName: trim(f.storeName) || slug, description: trim(f.description), whatsappNumber: trim(f.whatsappNumber),
      deliveryRadius: n0(f.deliveryRadius), deliveryCharge: n0(f.deliveryCharge), minOrderAmount: n0(f.minOrderAmount),
      storeTimings: { open: trim(f.open) || '09:00', close: trim(f.close) || '21:00' },
    };
  }
  const PAGE_BOXES = [
    ['about', 'About the shop', 'Who you are, since when, and what you are known for.'],
    ['help', 'Help & contact', 'Phone, WhatsApp, and the hours somebody actually answers.'],
    ['terms', 'Terms', 'Medicines are not returnable once the strip is opened. Delivery hours. What happens if something is out of stock.'],
    ['privacy', 'Privacy', 'What you keep — name, phone, address — and that it is not sold on.'],
  ];

  function settings(c) {
    const { esc, field, panel, head, note } = c;
    const st = obj(c.store);
    const sp = obj(c.shop);
    const host = hostOf(c.storefrontBase);
    const tm = obj(st.storeTimings);
    const n = (k, value, attrs) => box(c, k, value, `type="number" min="0" ${attrs || ''}`);
    const toggle = st.isActive ? '<button type="button" class="ghost danger" data-act="toggle">Close the store</button>' : '<button type="button" class="ghost" data-act="toggle">Open the store</button>';
    const store = `<div class="st-grid2">${field('Store name', box(c, 'storeName', st.storeName))}${field('WhatsApp number', box(c, 'whatsappNumber', st.whatsappNumber, 'placeholder="Where a customer reaches you"'))}</div>`
      + field('One line about the shop', box(c, 'description', st.description, 'placeholder="Family chemist since 1998"'))
      + `<div class="st-grid2">${field('Opens', box(c, 'open', text(tm.open) || '09:00', 'type="time"'))}${field('Closes', box(c, 'close', text(tm.close) || '21:00', 'type="time"'))}</div>`
      + `<div class="st-grid3">${field('Delivery radius (km)', n('deliveryRadius', n0(st.deliveryRadius) || '', 'step="0.5"'))}`
      + field('Delivery charge (₹)', n('deliveryCharge', n0(st.deliveryCharge)), esc("The rider's charge. The courier's is under Shipping."))
      + field('Smallest order (₹)', n('minOrderAmount', n0(st.minOrderAmount))) + '</div>';
    const dl = text(st.drugLicence) || text(sp.drugLicense);
    const law = `<div class="st-kv"><span>Drug licence</span><b${dl ? '' : ' class="warn"'}>${esc(dl || 'not set')}</b>`
      + `<span>Pharmacist</span><b>${esc((text(st.pharmacistName) || 'not set') + (st.pharmacistRegNo ? ' · ' + text(st.pharmacistRegNo) : ''))}</b>`
      + `<span>GSTIN</span><b>${esc(text(sp.gstin) || 'none')}</b></div>` + note(esc('The licence and GSTIN come from Settings → Business details, and print on every bill.'));
    const method = text(obj(st.customerLogin).method) || 'password';
    const signIn = field('Method', pick(c, 'method', method, [['password', 'Phone or email, and a password'], ['whatsapp_otp', 'One-time code (OTP) only'], ['both', 'Either — the customer chooses']]))
      + note(esc('New customers still register with a phone and password; the OTP is a way back in without remembering it.'));
    const dom = text(st.customDomain);
    const domHint = dom && st.domainVerified ? 'Verified — the store answers there.' : dom ? `Not verified yet: point a CNAME at ${host}, then press Verify.` : `Point a CNAME at ${host}, save, then press Verify.`;
    const domain = field('Domain', `<input data-domain value="${esc(dom)}" placeholder="shop.yourdomain.in">`, esc(domHint))
      + '<div class="st-inline"><button type="button" class="ghost" data-set="domain">Save domain</button>' + (dom && !st.domainVerified ? '<button type="button" class="ghost" data-set="verify">Verify</button>' : '') + '</div>';
    const al = StoreScreen.alerts ? StoreScreen.alerts.get() : { chime: true, voice: true };
    const alerts = note(esc('While the app is open the console looks for new orders every half minute and announces each with a chime and a voice that says "New order received", the customer\'s name and the amount in rupees — nobody has to keep an eye on the screen.'))
      + c.switchRow('Chime', 'data-alert="chime"', al.chime !== false) + c.switchRow('Say it out loud', 'data-alert="voice"', al.voice !== false, esc("In English, through this computer's speakers."))
      + '<button type="button" class="ghost" data-set="try">Try it</button>';
    const rx = tick(c, 'sellsPrescription', 'Take orders for them online', !!st.sellsPrescription, 'The customer adds a photo of the prescription at checkout. The order waits here until you approve it.')
      + note(esc(st.sellsPrescription ? 'On: they can go on the store under Medicines. Approve or reject each prescription on its order; your name is written on it.'
        : "Off: prescription medicines stay off the store. Turning this on is taking on the pharmacist's duty for online sales — check every prescription as you would at the counter."));
    const pages = obj(st.storePages);
    const pageBoxes = '<div class="st-grid2">' + PAGE_BOXES.map(([k, label, ph]) => field(label, area(c, 'page.' + k, pages[k], 4, `placeholder="${esc(ph)}"`)
      + `<button type="button" class="link" data-std="${k}">Use the standard wording</button>`)).join('') + '</div>' + note(esc('Left empty, the page is not shown at all.'));
    return head('Settings', esc(`${host}/${text(st.slug)}`), toggle + saveBtn(c, 'settings'))
      + `<div class="st-two">${panel('The store', store)}${panel('On every page — as the law asks', law)}</div>`
      + `<div class="st-two">${panel('How customers sign in', signIn)}${panel('Your own domain', domain)}</div>`
      + `<div class="st-two">${panel('When an order comes in', alerts)}${panel('Prescription medicines — Schedule H, H1, X', rx)}</div>`
      + panel("Your store's pages", pageBoxes);
  }

  function wireSettings(c, pane) {
    const host = hostOf(c.storefrontBase);
    pane.querySelectorAll('[data-std]').forEach((b) => b.addEventListener('click', () => {
      const k = b.dataset.std;
      const boxNow = pane.querySelector(`[data-f="page.${k}"]`);
      boxNow.value = StoreScreen.STD[k](obj(c.shop), obj(c.store));
      boxNow.focus();
    }));
    pane.querySelectorAll('[data-alert]').forEach((el) => el.addEventListener('change', () => {
      if (StoreScreen.alerts) StoreScreen.alerts.set({ [el.dataset.alert]: el.checked });
      c.toast(el.checked ? 'On' : 'Off');
    }));
    const acts = {
      try: () => { if (StoreScreen.alerts) StoreScreen.alerts.test(); },
      domain: async () => {
        const customDomain = trim(pane.querySelector('[data-domain]').value).toLowerCase();
        try {
          await c.api('/store/domain', { method: 'PUT', body: { customDomain } });
          c.toast(customDomain ? `Domain saved — now point a CNAME at ${host} and press Verify` : 'Domain removed');
          c.reload();
        } catch (e) { c.toast(errOf(e, 'Could not save the domain'), true); }
      },
      verify: async () => {
        try {
          const a = obj(await c.api('/store/domain/verify', { method: 'POST', body: {} }));
          c.toast(text(a.message) || 'Checked');
          c.reload();
        } catch (e) { c.toast(errOf(e, 'Not verified yet'), true); }
      },
    };
    pane.querySelectorAll('[data-set]').forEach((b) => b.addEventListener('click', () => acts[b.dataset.set]()));
    // Declining the prescription question sends nothing at all; the three saves go in order, a failure stopping the rest.
    onSave(c, pane, 'settings', async () => {
      const f = readForm(pane);
      const st = obj(c.store);
      if (f.sellsPrescription && !st.sellsPrescription && !(await c.confirm('Take prescription orders online?',
        'Schedule H, H1 and X medicines can then be ordered with a photo of the prescription. You check every one before the order moves, as you would at the counter.'))) return null;
      const body = settingsBody(f, st);
      const method = text(f.method) || 'password';
      return [['/store/setup', 'POST', body],
        ['/store/pages', 'PUT', { about: trim(f['page.about']), help: trim(f['page.help']), terms: trim(f['page.terms']), privacy: trim(f['page.privacy']), whatsappNumber: body.whatsappNumber }],
        ['/store/customer-login', 'PUT', { method, otpEnabled: method !== 'password' }]];
    }, () => c.reload(), 'Settings saved');
  }

  const api = { paymentsBody, settingsBody, shippingShown, shippingBody, pinLine, couponLines, couponBody, marketingBody, readForm, numOr, n0, hostOf, fresh: () => { H = fresh(); } };
  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('marketing', { body: marketing, wire: wireMarketing });
    StoreScreen.register('shipping', { body: shipping, wire: wireShipping });
    StoreScreen.register('payments', { body: payments, wire: wirePayments });
    StoreScreen.register('settings', { body: settings, wire: wireSettings });
    StoreScreen.extend('reset', () => { H = fresh(); });
  }
  // The later pages of this file add themselves through these.
  return Object.assign(api, { _h: () => H });
})();
