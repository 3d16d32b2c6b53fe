// The shop's own delivery riders: the Riders page, its boxes, and the rider
// part of an order's Delivery panel. Riders sign in on the rider app, a web
// app outside this program whose address is a build setting.
const StoreRiders = (() => {
  const text = (v) => (v == null ? '' : String(v));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const numOf = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const DEFAULTS = Object.freeze({ autoAssign: false, otp: true });
  const ALPHABET = 'abcdefghjkmnpqrstuvwxyz23456789';

  // The riders of this sign-in and business: list, settings, last failure, the read under way.
  let R = null;
  let reading = null;
  let readMark = '';
  const reset = () => { R = null; reading = null; };

  const ctx = () => StoreScreen._ctx();
  const err = (e, fallback) => text(e && e.message) || fallback;
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

  function appAddress() {
    const set = text(obj(R && R.settings).app);
    if (set) return set;
    const N = typeof Native !== 'undefined' ? Native : null;
    if (N && N.riderApp) return text(N.riderApp).replace(/\/+$/, '');
    const base = typeof API !== 'undefined' && typeof API.base === 'function' ? API.base() : globalThis.location.origin + '/api';
    return base.replace(/\/api$/, '') + '/rider';
  }
  const bare = (u) => text(u).replace(/^https?:\/\//i, '');

  // Each character from one random byte; bytes of 248 and up are drawn again, so no character is likelier than another.
  function newPassword(random = (a) => globalThis.crypto.getRandomValues(a)) {
    let out = '';
    const buf = new Uint8Array(16);
    while (out.length < 8) {
      random(buf);
      for (const b of buf) if (b < 248 && out.length < 8) out += ALPHABET[b % 31];
    }
    return out;
  }

  function ago(v, now = Date.now()) {
    if (v == null || v === '') return '';
    const t = new Date(v).getTime();
    if (Number.isNaN(t)) return '';
    const s = (now - t) / 1000;
    if (s < 60) return 'just now';
    if (s < 3600) return `${Math.round(s / 60)} min ago`;
    if (s < 86400) return `${Math.round(s / 3600)} h ago`;
    return StoreScreen._rules.when(v);
  }
  const mapOf = (l) => `https://www.google.com/maps?q=${Number(l.lat)},${Number(l.lng)}`;
  const dutyOf = (r) => (r.active === false ? 'Switched off' : r.onDuty ? 'On duty' : 'Off duty');
  function placeCell(l, esc, now) {
    const p = obj(l);
    if (p.lat == null || p.lat === '') return '<span class="st-muted">not yet</span>';
    return `${p.fresh === false ? 'last ' : ''}seen ${esc(ago(p.at, now))} · <a class="link" data-out href="${esc(mapOf(p))}">Map</a>`;
  }
  function loginNote(r, password, shopName) {
    return [
      `Hello ${text(r.name)}, you are a delivery rider for ${shopName || 'our shop'}.`,
      `Open ${appAddress()} on your phone and sign in —`,
      'Mobile: ' + text(r.phone),
      'Password: ' + (password || 'the one we gave you'),
      'Allow location and alerts, then go On duty: your orders come there. You can change the password under Account.',
    ].join('\n');
  }
  const shopName = (c) => text(obj(c.store).storeName) || text(obj(c.shop).shopName);

  // ---- Reading.
  function needRiders(freshOne) {
    const m = StoreScreen.markNow();
    if (reading && readMark === m) return reading;
    if (R && !freshOne) return Promise.resolve(R);
    readMark = m;
    reading = (async () => {
      const c = ctx();
      let next;
      try {
        const ans = obj(await c.api('/store/riders'));
        next = { list: list(ans.riders), settings: Object.assign({}, DEFAULTS, obj(ans.settings)), failed: '' };
      } catch (e) {
        next = { list: R ? R.list : [], settings: R ? R.settings : Object.assign({}, DEFAULTS), failed: err(e, 'Could not read your riders') };
      }
      if (StoreScreen.markNow() !== m) return R;
      R = next;
      reading = null;
      const page = StoreScreen._state().page;
      if (page === 'riders' || page === 'order') c.render();
      return R;
    })();
    return reading;
  }

  // ---- The Riders page.
  function body(c) {
    const { esc, head, panel, note, switchRow, ICO } = c;
    if (!R) {
      needRiders(false);
      return head('Riders', '') + '<p class="st-loading">Reading…</p>';
    }
    const on = R.list.filter((r) => r.active !== false && r.onDuty).length;
    const sub = R.list.length ? `${plural(R.list.length, 'rider', 'riders')} · ${on} on duty now` : 'Your own delivery riders, on their phones';
    const addr = appAddress();
    const now = Date.now();
    const rows = R.list.map((r) => `<tr class="${r.active === false ? 'st-dim' : ''}"><td><b>${esc(r.name)}</b>${r.vehicle ? `<div class="st-hint">${esc(r.vehicle)}</div>` : ''}</td>`
      + `<td>${esc(r.phone)}</td><td><span class="st-duty">${esc(dutyOf(r))}</span></td><td>${placeCell(r.location, esc, now)}</td>`
      + `<td class="num">${numOf(r.holding)}</td><td class="num">${numOf(r.deliveredToday)}</td>`
      + `<td><button type="button" class="ghost sm" data-rider-login="${esc(r.id)}">Send login</button> <button type="button" class="ghost sm" data-rider-edit="${esc(r.id)}">Edit</button></td></tr>`).join('');
    const table = R.list.length
      ? `<table class="st-table"><thead><tr><th>Rider</th><th>Mobile</th><th>Duty</th><th>Where</th><th class="num">In hand</th><th class="num">Delivered today</th><th></th></tr></thead><tbody>${rows}</tbody></table>`
      : `<p class="sub">No riders yet. Add one — their mobile number and a password — and they sign in on ${esc(bare(addr))}.</p>`;
    return head('Riders', esc(sub), `<button type="button" class="ghost" data-riders-refresh>${ICO.refresh} Refresh</button>`
        + `<button type="button" class="primary" data-rider-add>${ICO.plus} Add a rider</button>`)
      + (R.failed ? note(esc(R.failed), 'warn') : '')
      + panel('How orders reach riders', switchRow('Give orders to riders by themselves', 'data-rider-set="autoAssign"', R.settings.autoAssign,
        'An accepted or packed order goes to a rider on duty — the one with the fewest orders in hand, then the one nearest the shop. Off: you give each order from its page.')
        + switchRow('Ask the customer\'s OTP at the door', 'data-rider-set="otp"', R.settings.otp,
          'The rider types the 6-digit code the customer has on their order page. Off: the rider marks it delivered with a tap.'))
      + panel('The rider app', `<div class="st-inline"><input readonly data-rider-app value="${esc(addr)}"><button type="button" class="ghost sm" data-rider-copy>${ICO.copy} Copy</button></div>`
        + '<p class="st-hint">The rider opens this address in Chrome on the phone and adds it to the home screen. They sign in with the mobile number and password you set here, allow location and alerts, and go On duty. Their orders, the way to your shop and to the door, the cash to collect and the customer\'s OTP are all there.</p>')
      + panel('Your riders', table);
  }

  function wire(c, pane) {
    const on = (sel, fn) => pane.querySelectorAll(sel).forEach((el) => el.addEventListener('click', (e) => fn(el, e)));
    on('[data-riders-refresh]', () => needRiders(true));
    on('[data-rider-add]', () => addRider());
    on('[data-rider-copy]', () => copyText(appAddress(), 'Rider app address copied', 'Rider app address copied'));
    on('[data-rider-edit]', (el) => editRider(el.dataset.riderEdit));
    on('[data-rider-login]', (el) => {
      const r = R.list.find((x) => x.id === el.dataset.riderLogin);
      const wa = r && c.waOf(r.phone, loginNote(r, '', shopName(c)));
      if (wa && typeof globalThis.openExternal === 'function') globalThis.openExternal(wa);
    });
    pane.querySelectorAll('[data-rider-set]').forEach((box) => box.addEventListener('change', () => riderSetting(box.dataset.riderSet, box.checked)));
  }

  async function copyText(t, said, refused) {
    let ok = false;
    try { await navigator.clipboard.writeText(t); ok = true; } catch { ok = false; }
    ctx().toast(ok ? said : refused, !ok && said !== refused);
    return ok;
  }

  async function riderSetting(key, flag) {
    const c = ctx();
    const m = c.mark();
    try {
      const ans = obj(await c.api('/store/riders-settings', { method: 'PUT', body: { [key]: flag } }));
      if (!c.still(m)) return;
      R.settings = Object.assign({}, R.settings, obj(ans.settings));
      const given = numOf(ans.given);
      if (given) { await c.loadOrders(m); needRiders(true); }
      c.render();
      const words = key === 'autoAssign'
        ? (flag ? 'Orders now go to riders by themselves' + (given ? ` — ${plural(given, 'waiting order', 'waiting orders')} given out` : '') : 'You give each order to a rider')
        : (flag ? 'Riders ask the customer\'s OTP at the door' : 'Riders deliver without the OTP');
      c.toast(words);
    } catch (e) {
      c.toast(err(e, 'Could not save that'), true);
      c.render();
    }
  }

  // ---- The boxes.
  const input = (esc, attrs, value) => `<input ${attrs} value="${esc(value || '')}">`;
  function checkName(name) { return name.length < 2 ? "Write the rider's name." : ''; }
  function addRider() {
    const c = ctx();
    const { esc, field } = c;
    const html = '<h3>Add a rider</h3>'
      + `<div class="sub">They sign in on ${esc(bare(appAddress()))} with this mobile number and password.</div>`
      + field('Name', input(esc, 'data-f="name" maxlength="80"'))
      + field('Mobile number', input(esc, 'data-f="phone" inputmode="numeric" maxlength="14" placeholder="10 digits"'))
      + field('Password', `<div class="st-inline">${input(esc, 'data-f="password" maxlength="100"', newPassword())}<button type="button" class="ghost sm" data-another>Another</button></div>`,
        'Six characters or more. You send it to the rider; they can change it in the app.')
      + field('Vehicle (optional)', input(esc, 'data-f="vehicle" maxlength="60" placeholder="Activa · AS01 AB 1234"'))
      + '<p class="st-say warn" data-err hidden></p><div class="modal-actions"><button type="button" class="primary" data-yes>Add the rider</button></div>';
    c.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const errLine = back.querySelector('[data-err]');
      const say = (t, box) => { errLine.textContent = t; errLine.hidden = !t; if (box) box.focus(); };
      back.querySelector('[data-another]').addEventListener('click', () => { f('password').value = newPassword(); });
      const yes = back.querySelector('[data-yes]');
      yes.addEventListener('click', async () => {
        const b = { name: f('name').value.trim(), phone: c.ten(f('phone').value), password: f('password').value, vehicle: f('vehicle').value.trim() };
        if (checkName(b.name)) return say(checkName(b.name), f('name'));
        if (!/^[6-9]\d{9}$/.test(b.phone)) return say('A 10-digit mobile number, starting with 6 to 9.', f('phone'));
        if (b.password.length < 6) return say('The password needs six characters or more.', f('password'));
        yes.disabled = true;
        say('');
        const m = c.mark();
        try {
          const ans = obj(await c.api('/store/riders', { method: 'POST', body: b }));
          if (!c.still(m)) return;
          R = { list: list(ans.riders), settings: R ? R.settings : Object.assign({}, DEFAULTS), failed: '' };
          close();
          c.render();
          const made = R.list.find((r) => c.ten(r.phone) === b.phone) || { name: b.name, phone: b.phone };
          showLogin(made, b.password, `${b.name} is added`);
        } catch (e) {
          yes.disabled = false;
          say(err(e, 'Could not add the rider'));
        }
      });
      f('name').focus();
    });
  }

  function showLogin(r, password, heading) {
    const c = ctx();
    const { esc } = c;
    const msg = loginNote(r, password, shopName(c));
    const html = `<h3>${esc(heading)}</h3><div class="sub">${esc(`Send ${text(r.name)} the login. The password shows only this once — Nurvo keeps no readable copy of it.`)}</div>`
      + `<div class="st-kv"><span>App</span><b>${esc(appAddress())}</b><span>Mobile</span><b>${esc(r.phone)}</b><span>Password</span><b data-pw>${esc(password)}</b></div>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-copy-login>Copy</button><button type="button" class="ghost" data-wa-login>Send on WhatsApp</button>'
      + '<button type="button" class="primary" data-done>Done</button></div>';
    c.modal(html, (back, close) => {
      back.querySelector('[data-copy-login]').addEventListener('click', () => copyText(msg, 'Login copied', 'Could not copy — send it on WhatsApp'));
      back.querySelector('[data-wa-login]').addEventListener('click', () => {
        const wa = c.waOf(r.phone, msg);
        if (wa && typeof globalThis.openExternal === 'function') globalThis.openExternal(wa);
      });
      back.querySelector('[data-done]').addEventListener('click', () => close());
    });
  }

  function editRider(id) {
    const c = ctx();
    const r = R && R.list.find((x) => x.id === id);
    if (!r) return;
    const { esc, field, switchRow } = c;
    const held = numOf(r.holding);
    const line = `${text(r.phone)} · signs in on ${bare(appAddress())}` + (r.lastLoginAt ? ` · last signed in ${c.when(r.lastLoginAt)}` : ' · not signed in yet');
    const html = `<h3>${esc(r.name)}</h3><div class="sub">${esc(line)}</div>`
      + field('Name', input(esc, 'data-f="name" maxlength="80"', r.name))
      + field('Vehicle', input(esc, 'data-f="vehicle" maxlength="60"', r.vehicle))
      + field('New password', `<div class="st-inline">${input(esc, 'data-f="password" maxlength="100" placeholder="Empty keeps the old one"')}<button type="button" class="ghost sm" data-make>Make one</button></div>`,
        'A new password signs the rider out on every phone.')
      + switchRow('Can sign in and take orders', 'data-f="active"', r.active !== false,
        esc('Off: signed out at once, and given no more orders.' + (held ? ` Of the ${held} in hand, the ones not collected yet go back to the shop; one already on its way stays with them.` : '')))
      + '<p class="st-say warn" data-err hidden></p><div class="modal-actions"><button type="button" class="ghost danger" data-del>Delete</button><button type="button" class="primary" data-yes>Save</button></div>';
    c.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const errLine = back.querySelector('[data-err]');
      const say = (t) => { errLine.textContent = t; errLine.hidden = !t; };
      back.querySelector('[data-make]').addEventListener('click', () => { f('password').value = newPassword(); });
      back.querySelector('[data-del]').addEventListener('click', () => { close(); deleteRider(r); });
      const yes = back.querySelector('[data-yes]');
      yes.addEventListener('click', async () => {
        const b = { name: f('name').value.trim(), vehicle: f('vehicle').value.trim(), active: f('active').checked };
        const pw = f('password').value;
        if (checkName(b.name)) return say(checkName(b.name));
        if (pw && pw.length < 6) return say('The password needs six characters or more.');
        if (pw) b.password = pw;
        yes.disabled = true;
        const m = c.mark();
        try {
          const ans = obj(await c.api('/store/riders/' + encodeURIComponent(id), { method: 'PUT', body: b }));
          if (!c.still(m)) return;
          if (Array.isArray(ans.riders)) R.list = ans.riders;
          const back2 = numOf(ans.handedBack);
          if (back2) await c.loadOrders(m);
          close();
          c.render();
          c.toast(back2 ? `${b.name} is switched off — ${plural(back2, 'order', 'orders')} not collected went back` : `${b.name} — saved`);
          if (pw) showLogin(Object.assign({}, r, { name: b.name }), pw, `New password for ${b.name}`);
        } catch (e) {
          yes.disabled = false;
          say(err(e, 'Could not save'));
        }
      });
    });
  }

  async function deleteRider(r) {
    const c = ctx();
    if (!(await c.confirm(`Delete ${text(r.name)}?`, 'They can no longer sign in. The orders they delivered keep their name.'))) return;
    const m = c.mark();
    try {
      const ans = obj(await c.api('/store/riders/' + encodeURIComponent(r.id), { method: 'DELETE' }));
      if (!c.still(m)) return;
      R.list = Array.isArray(ans.riders) ? ans.riders : R.list.filter((x) => x.id !== r.id);
      c.render();
      c.toast(`${text(r.name)} — deleted`);
    } catch (e) { c.toast(err(e, 'Could not delete'), true); }
  }

  // ---- The rider part of an order's Delivery panel.
  const openForGiving = (o, c) => ['accepted', 'packed', 'out_for_delivery'].includes(c.stateOf(o)) && !c.courierOn(o);
  function riderBlock(o) {
    const c = ctx();
    const { esc, when, money } = c;
    const open = openForGiving(o, c);
    const rider = obj(o.rider);
    if (c.stateOf(o) === 'placed' && !rider.id) return '<p class="st-hint">Accept it first — then it goes to a rider on duty by itself, or you give it to one here.</p>';
    if (!rider.id && !open) return '';
    if (!R) needRiders(false);
    const riders = (R ? R.list : []).filter((r) => r.active !== false);
    let rows = '';
    if (rider.id) {
      const tel = c.telOf(rider.phone);
      rows += `<span>Rider</span><b>${esc(rider.name)} · ${tel ? `<a href="${esc(tel)}">${esc(rider.phone)}</a>` : esc(rider.phone)}</b>`;
      rows += `<span>Given</span><b>${esc(when(rider.assignedAt) + (rider.assignedBy === 'auto' ? ' · by itself' : ''))}</b>`;
      if (rider.pickedAt) rows += `<span>Collected</span><b>${esc(when(rider.pickedAt))}</b>`;
      if (rider.deliveredAt) rows += `<span>Delivered</span><b>${esc(when(rider.deliveredAt) + (rider.cash != null ? ' · ' + money(rider.cash) + ' cash taken' : ''))}</b>`;
      const now = obj(o.riderNow);
      if (open && Object.keys(now).length) {
        rows += `<span>Now</span><b>${esc(dutyOf(now))}${obj(now.location).lat != null ? ' · ' + placeCell(now.location, esc) : ''}</b>`;
      }
    }
    let out = rider.id ? `<div class="st-kv" data-rider-rows>${rows}</div>` : '<p class="st-hint">No rider has it yet.</p>';
    if (open && riders.length) {
      const mine = riders.some((r) => r.id === rider.id);
      const opts = (mine ? '' : '<option value="">Choose a rider…</option>') + riders.map((r) => `<option value="${esc(r.id)}"${r.id === rider.id ? ' selected' : ''}>`
        + esc(`${text(r.name)} · ${r.onDuty ? 'on duty' : 'off duty'}${numOf(r.holding) ? ` · ${numOf(r.holding)} in hand` : ''}`) + '</option>').join('');
      out += `<div class="st-inline"><select data-rider-pick>${opts}</select><button type="button" class="ghost sm" data-rider-give>${rider.id ? 'Give to this rider' : 'Give'}</button>`
        + (rider.id ? '<button type="button" class="ghost sm danger" data-rider-take>Take back</button>' : '') + '</div>';
    }
    return out;
  }
  // Called by the console after each drawing of an order page.
  function wireBlock(pane) {
    const give = pane.querySelector('[data-rider-give]');
    if (give) give.addEventListener('click', () => giveRider(pane.querySelector('[data-rider-pick]').value));
    const take = pane.querySelector('[data-rider-take]');
    if (take) take.addEventListener('click', () => riderCall(''));
  }
  function giveRider(id) {
    const c = ctx();
    const o = c.orderById(c.openOrder) || {};
    if (!id) { c.toast('Choose a rider first', true); return; }
    if (id === obj(o.rider).id) { c.toast(`${text(o.rider.name)} already has it`); return; }
    riderCall(id);
  }
  async function riderCall(riderId) {
    const c = ctx();
    const id = c.openOrder;
    const m = c.mark();
    try {
      const ans = obj(await c.api('/store/orders/' + encodeURIComponent(id) + '/rider', { method: 'POST', body: { riderId } }));
      if (!c.still(m)) return;
      needRiders(true);
      await StoreScreen._kept(ans, id);
      c.toast(riderId ? `${id} — given to ${text(obj(obj(ans.order).rider).name) || 'the rider'}` : `${id} — taken back from the rider`);
    } catch (e) { c.toast(err(e, 'Could not change the rider'), true); }
  }
  // The riders in the "who takes it" list of a move out for delivery.
  async function riderPick() {
    await needRiders(true);
    const c = ctx();
    const on = (R ? R.list : []).filter((r) => r.active !== false);
    if (!on.length) return '';
    return '<optgroup label="Riders">' + on.map((r) => `<option value="rider:${c.esc(r.id)}">${c.esc(`${text(r.name)} · ${r.onDuty ? 'on duty' : 'off duty'}`)}</option>`).join('') + '</optgroup>';
  }

  if (typeof StoreScreen !== 'undefined') {
    StoreScreen.register('riders', { body, wire });
    StoreScreen.extend('riderBlock', riderBlock);
    StoreScreen.extend('drawn', (page, pane) => { if (page === 'order') wireBlock(pane); });
    StoreScreen.extend('reset', reset);
    StoreScreen.extend('riderPick', riderPick);
  }

  return { needRiders, newPassword, ago, loginNote, dutyOf, appAddress, reset, _state: () => R };
})();
