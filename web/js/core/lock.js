// The shop lock: a second password, set by the owner for the counter, asked
// before deletes, before a saved document is changed and, when the shop wants,
// before the counter opens. The service client asks `gates` before every
// request and `ask` when it answers, so every screen is covered at one door.
// Only a salted, stretched SHA-256 of the password is ever kept, and only the
// owner's login ever holds it: the service checks a typed password for
// everybody and counts the wrong tries; the owner's counter checks it here
// only while the line is down.
const Lock = (() => {
  const KEY = 'ph_lock';
  // The wrong tries and the wait after five of them, kept so a reload buys nothing.
  const TRIES_KEY = 'ph_lock_tries';
  const GRACE_MS = 60000;
  const ROUNDS = 10000;
  const MAX_WRONG = 5;
  const WAIT_MS = 30000;
  const MIN_LENGTH = 4;
  const NO_RANDOM_WORDS = 'This computer has no safe source of random numbers, so the lock cannot be set here.';

  // ---- SHA-256 (FIPS 180-4). The page is not a secure page, so the
  // platform's digest service is not offered to it: the digest is our own.
  const K = new Uint32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ]);
  const W = new Uint32Array(64);
  const rotr = (x, n) => (x >>> n) | (x << (32 - n));

  function sha256Hex(bytes) {
    const bitLen = bytes.length * 8;
    const total = Math.ceil((bytes.length + 9) / 64) * 64;
    const m = new Uint8Array(total);
    m.set(bytes);
    m[bytes.length] = 0x80;
    const view = new DataView(m.buffer);
    view.setUint32(total - 8, Math.floor(bitLen / 0x100000000));
    view.setUint32(total - 4, bitLen >>> 0);
    let h0 = 0x6a09e667, h1 = 0xbb67ae85, h2 = 0x3c6ef372, h3 = 0xa54ff53a;
    let h4 = 0x510e527f, h5 = 0x9b05688c, h6 = 0x1f83d9ab, h7 = 0x5be0cd19;
    for (let off = 0; off < total; off += 64) {
      for (let i = 0; i < 16; i++) W[i] = view.getUint32(off + i * 4);
      for (let i = 16; i < 64; i++) {
        const a = W[i - 15], b = W[i - 2];
        const s0 = rotr(a, 7) ^ rotr(a, 18) ^ (a >>> 3);
        const s1 = rotr(b, 17) ^ rotr(b, 19) ^ (b >>> 10);
        W[i] = (W[i - 16] + s0 + W[i - 7] + s1) >>> 0;
      }
      let a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
      for (let i = 0; i < 64; i++) {
        const t1 = (h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + W[i]) >>> 0;
        const t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
        h = g; g = f; f = e; e = (d + t1) >>> 0;
        d = c; c = b; b = a; a = (t1 + t2) >>> 0;
      }
      h0 = (h0 + a) >>> 0; h1 = (h1 + b) >>> 0; h2 = (h2 + c) >>> 0; h3 = (h3 + d) >>> 0;
      h4 = (h4 + e) >>> 0; h5 = (h5 + f) >>> 0; h6 = (h6 + g) >>> 0; h7 = (h7 + h) >>> 0;
    }
    return [h0, h1, h2, h3, h4, h5, h6, h7].map((x) => x.toString(16).padStart(8, '0')).join('');
  }
  const utf8 = (s) => new TextEncoder().encode(s);

  // The stretched digest: a Hindi password hashes as its UTF-8 bytes.
  function hashOf(salt, password) {
    const s = String(salt == null ? '' : salt);
    let x = sha256Hex(utf8(s + ':' + String(password == null ? '' : password)));
    for (let i = 1; i < ROUNDS; i++) x = sha256Hex(utf8(x + s));
    return x;
  }

  // A salt from the platform's secure random source, or null when there is none:
  // ordinary pseudo-random numbers would make a salt somebody can guess.
  function newSalt() {
    const c = globalThis.crypto;
    if (!c || typeof c.getRandomValues !== 'function') return null;
    const b = new Uint8Array(16);
    c.getRandomValues(b);
    return [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  }

  // ---- Storage that never throws.
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* memory only */ } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
  };
  const parse = (t) => { if (!t) return null; try { return JSON.parse(t); } catch { return null; } };
  const text = (v) => (v == null ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

  // A record counts with both a hash and a salt (the owner's whole record), or
  // as the switches the service gives every other login (`on`). A staff
  // login never keeps the digest, even one left in memory by the owner.
  function clean(r) {
    if (!r || typeof r !== 'object') return null;
    const whole = !!(r.hash && r.salt);
    if (!whole && r.on !== true) return null;
    const out = { v: 1, onDelete: r.onDelete !== false, onEdit: r.onEdit !== false, onOpen: r.onOpen === true, at: text(r.at) };
    if (whole && isOwner()) return Object.assign({ hash: text(r.hash), salt: text(r.salt) }, out);
    return Object.assign({ on: true }, out);
  }

  let rec = null;
  let graceUntil = 0;
  let graceOf = '';
  let asking = null;
  let memTries = { n: 0, until: 0 };
  const watchers = [];

  function keep(next) {
    rec = clean(next);
    if (rec) store.set(KEY, JSON.stringify(rec)); else store.del(KEY);
    const s = state();
    for (const w of watchers.slice()) { try { w(s); } catch (e) { console.error(e); } }
  }
  function state() {
    return rec
      ? { on: true, onDelete: rec.onDelete, onEdit: rec.onEdit, onOpen: rec.onOpen, at: rec.at }
      : { on: false, onDelete: false, onEdit: false, onOpen: false, at: '' };
  }
  function watch(fn) {
    if (typeof fn !== 'function') return () => {};
    watchers.push(fn);
    return () => { const i = watchers.indexOf(fn); if (i >= 0) watchers.splice(i, 1); };
  }

  function api() { return typeof API !== 'undefined' ? API : null; }
  rec = clean(parse(store.get(KEY)));
  if (rec) store.set(KEY, JSON.stringify(rec));
  // The sign-in and business a grace was given under: a sign-out, another
  // login, a switch of business or a wipe of the shop's data ends it.
  function whose() {
    const a = api();
    let who = '';
    try { who = a && typeof a.signInNow === 'function' ? a.signInNow() : ''; } catch { who = ''; }
    let firm = '';
    try { firm = typeof Companies !== 'undefined' && Companies && typeof Companies.dataKey === 'function' ? Companies.dataKey('') : ''; } catch { firm = ''; }
    return who + '|' + firm;
  }
  function openGrace() { graceUntil = Date.now() + GRACE_MS; graceOf = whose(); }
  const inGrace = () => Date.now() < graceUntil && graceOf === whose();
  function isOwner() {
    if (typeof Perms !== 'undefined' && Perms && typeof Perms.isStaff === 'function') {
      try { return !Perms.isStaff(); } catch { return false; }
    }
    const a = api();
    let u = null;
    try { u = a && a.user && a.user.get(); } catch { u = null; }
    return !(u && u.role === 'staff');
  }

  // ---- What is gated.
  const NEVER = ['/appdata/', '/auth/', '/profile', '/store/', '/whatsapp', '/phonepe', '/push', '/companies',
    '/invoices/number-settings', '/purchases/number-settings', '/numbering/', '/invoices/series'];
  const MATCHING = /^\/accounts\/statement\/[^/]+\/(match|unmatch|ignore)$/;
  const EDITED_ONE = /^\/(invoices|purchases|payments|expenses|customers|vendors|doctors|staff|products|accounts|khata)\/[^/]+$/;
  const EDITED_UNDER = /^\/(credit-notes|debit-notes|accounting\/journal|accounting\/capital)\//;

  function gates(method, path) {
    if (!rec) return '';
    const m = String(method || 'GET').toUpperCase();
    if (m === 'GET' || m === 'POST') return '';
    const p = text(path).split('?')[0];
    if (NEVER.some((pre) => p.startsWith(pre)) || MATCHING.test(p) || p.endsWith('/pay')) return '';
    if (m === 'DELETE') return rec.onDelete ? 'delete' : '';
    if ((m === 'PUT' || m === 'PATCH') && rec.onEdit && (EDITED_ONE.test(p) || EDITED_UNDER.test(p))) return 'edit';
    return '';
  }

  const THINGS = [
    [/^\/invoices/, 'bill'], [/^\/purchases/, 'purchase'], [/^\/payments/, 'voucher'], [/^\/expenses/, 'expense'],
    [/^\/customers/, 'patient'], [/^\/vendors/, 'party'], [/^\/doctors/, 'doctor'], [/^\/staff/, 'staff member'],
    [/^\/products/, 'medicine'], [/^\/credit-notes/, 'sale return'], [/^\/debit-notes/, 'purchase return'],
    [/^\/accounting\/journal/, 'journal entry'], [/^\/accounting\/capital/, "owner's entry"],
    [/^\/accounts\/transfers/, 'transfer'], [/^\/accounts\/[^/]+\/statement/, 'bank statement lines'],
    [/^\/accounts\/statement/, 'bank statement line'], [/^\/accounts/, 'money account'], [/^\/khata/, 'khata entry'],
    [/^\/quotations/, 'estimate'], [/^\/accounting\/chart/, 'ledger'],
  ];
  function words(kind, path) {
    const p = text(path);
    const hit = THINGS.find(([re]) => re.test(p));
    const thing = hit ? hit[1] : 'record';
    if (kind === 'delete') return 'Delete this ' + thing;
    if (kind === 'edit') return 'Change this ' + thing;
    return 'Unlock';
  }
  const refusedWords = (kind) => (kind === 'delete'
    ? 'Not deleted — the lock password was not given.'
    : 'Not saved — the lock password was not given.');

  // ---- Passwords.
  const NOT_IT = 'That is not the lock password.';
  const NO_LINE = 'The lock password is checked on the server, and this computer cannot reach it now — try again when the line is back.';
  function readTries() {
    const t = parse(store.get(TRIES_KEY));
    if (t && typeof t === 'object') return { n: Number(t.n) || 0, until: Number(t.until) || 0 };
    return memTries;
  }
  function saveTries(t) {
    memTries = t;
    if (!t.n && !t.until) store.del(TRIES_KEY); else store.set(TRIES_KEY, JSON.stringify(t));
  }
  // The owner's counter with the line down: its own digest and its own count.
  function tryHere(password) {
    const now = Date.now();
    const t = readTries();
    if (t.until > now) return { ok: false, say: `Too many wrong tries — wait ${Math.ceil((t.until - now) / 1000)} s.` };
    if (hashOf(rec.salt, password) === rec.hash) { saveTries({ n: 0, until: 0 }); return { ok: true, say: '' }; }
    const n = (t.until ? 0 : t.n) + 1;
    if (n >= MAX_WRONG) {
      saveTries({ n: 0, until: now + WAIT_MS });
      return { ok: false, wrong: true, say: 'Five wrong tries — wait 30 s before the next.' };
    }
    saveTries({ n, until: 0 });
    return { ok: false, wrong: true, say: NOT_IT };
  }
  // Answers `ok` and `say`, and `wrong` when the password itself was not it.
  async function tryPassword(password) {
    if (!rec) return { ok: false, say: NOT_IT };
    if (rec.hash && !isOwner()) keep(rec);
    const a = api();
    if (a) {
      try {
        const ans = await a.request('/lock/check', { method: 'POST', body: { password: text(password) },
          noLock: true, noHold: true });
        saveTries({ n: 0, until: 0 });
        if (ans && ans.on === false) keep(null);  // taken off on another computer meanwhile
        return { ok: true, say: '' };
      } catch (e) {
        if (!e || !e.offline) {
          const wrong = !!(e && e.body && e.body.code === 'WRONG_LOCK_PASSWORD');
          return { ok: false, wrong, say: (e && e.message) || 'Could not check it — is the internet on?' };
        }
      }
    }
    if (!rec.hash) return { ok: false, say: NO_LINE };
    return tryHere(password);
  }
  const verify = async (password) => (await tryPassword(password)).ok;

  // ---- Reading and writing the record (the shop's, never queued).
  const failed = (e, fallback) => (e && !e.offline && e.message ? e.message : fallback);
  async function pull() {
    const a = api();
    if (!a) return false;
    try {
      const ans = await a.request('/appdata/' + KEY, { noLock: true });
      keep(ans && ans.data);
      return true;
    } catch { return false; }
  }
  async function write(data) {
    await api().request('/appdata/' + KEY, { method: 'PUT', body: { data }, noLock: true, noHold: true });
    graceUntil = 0;
    keep(data);
  }
  const refusal = (words) => Object.assign(new Error(words), { refused: true });
  async function set(password, onDelete = true, onEdit = true, onOpen = false) {
    if (!isOwner()) throw refusal('Only the owner can set the lock.');
    if (text(password).length < MIN_LENGTH) throw refusal('The lock password needs at least 4 characters.');
    const salt = newSalt();
    if (!salt) throw refusal(NO_RANDOM_WORDS);
    await write({ v: 1, hash: hashOf(salt, password), salt,
      onDelete: onDelete !== false, onEdit: onEdit !== false, onOpen: onOpen === true, at: new Date().toISOString() });
  }
  async function guard(onDelete, onEdit, onOpen) {
    if (!isOwner()) throw refusal('Only the owner can change the lock.');
    // Rewritten whole: never from switches alone, which would drop the password.
    if (rec && !rec.hash) await pull();
    if (!rec) throw refusal('The lock is not on.');
    if (!rec.hash) throw refusal('The lock could not be read — is the internet on?');
    await write(Object.assign({}, rec, { onDelete: onDelete !== false, onEdit: onEdit !== false,
      onOpen: onOpen === true, at: new Date().toISOString() }));
  }
  async function remove() {
    if (!isOwner()) throw refusal('Only the owner can take the lock off.');
    await write(null);
  }
  async function forgot(accountPassword) {
    if (!isOwner()) return { ok: false, say: 'Only the owner can take the lock off — ask them.' };
    try {
      await api().request('/auth/check-password', { method: 'POST', body: { password: text(accountPassword) },
        noLock: true, noHold: true });
    } catch (e) { return { ok: false, say: failed(e, 'Could not check it — is the internet on?') }; }
    try { await remove(); } catch (e) { return { ok: false, say: failed(e, 'The lock could not be taken off — is the internet on?') }; }
    return { ok: true, say: '' };
  }

  // ---- The question.
  const FORGOT_LINE = 'Type the account password — the one this shop signs in with. The lock comes off; set a new one in Settings → Lock & password.';
  const LOCK_OFF = 'The lock is off — set a new one in Settings → Lock & password';
  const iconOf = () => (typeof Icons !== 'undefined' && Icons && Icons.lock) || '';
  const billing = () => (typeof Billing !== 'undefined' ? Billing : null);

  function question(kind, path) {
    const B = billing();
    if (!B || typeof B.modal !== 'function') return Promise.resolve(false);
    const owner = isOwner();
    return new Promise((resolve) => {
      let settled = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const html = `<div class="lk-q"><div class="lk-icon">${iconOf()}</div><h3>${esc(words(kind, path))}</h3>`
        + '<div class="sub">This shop is locked. Type the lock password to go on.</div>'
        + '<label class="field">Lock password<input type="password" data-lk-pw data-own-enter autocomplete="off"></label>'
        + '<div class="lk-say" data-lk-say role="alert"></div>'
        + (owner ? '<a href="#" class="lk-forgot" data-lk-forgot>Forgot the lock password?</a>'
          + `<div data-lk-forgot-part hidden><div class="sub">${esc(FORGOT_LINE)}</div>`
          + '<label class="field">Account password<input type="password" data-lk-acct data-own-enter autocomplete="off"></label></div>' : '')
        + '<div class="modal-actions"><button type="button" class="primary" data-lk-unlock>Unlock</button></div></div>';
      B.modal(html, (back, close) => {
        const pw = back.querySelector('[data-lk-pw]');
        const say = back.querySelector('[data-lk-say]');
        const unlock = back.querySelector('[data-lk-unlock]');
        const link = back.querySelector('[data-lk-forgot]');
        const part = back.querySelector('[data-lk-forgot-part]');
        const acct = back.querySelector('[data-lk-acct]');
        let busy = false;
        if (link) {
          link.addEventListener('click', (e) => {
            if (e && e.preventDefault) e.preventDefault();
            link.hidden = true; part.hidden = false;
            if (acct) acct.focus();
          });
        }
        unlock.addEventListener('click', async () => {
          if (busy) return;
          busy = true;
          try {
            if (part && !part.hidden) {
              say.textContent = 'Checking…';
              const r = await forgot(acct.value);
              if (r.ok) {
                if (B.toast) B.toast(LOCK_OFF);
                answer(true); close();
              } else say.textContent = r.say;
              return;
            }
            const r = await tryPassword(pw.value);
            if (r.ok) { answer(true); close(); return; }
            say.textContent = r.say;
            pw.focus();
            if (typeof pw.select === 'function') pw.select();
          } finally { busy = false; }
        });
        const onEnter = (e) => {
          if (e.key !== 'Enter' || e.isComposing) return;
          e.preventDefault();
          unlock.click();
        };
        pw.addEventListener('keydown', onEnter);
        if (acct) acct.addEventListener('keydown', onEnter);
        setTimeout(() => { if (!settled) pw.focus(); }, 0);
      }, () => answer(false));
    });
  }

  // One question at a time; a yes opens a grace that every gated request inside it extends.
  function ask(kind, path) {
    if (!rec) return Promise.resolve(true);
    if (inGrace()) { openGrace(); return Promise.resolve(true); }
    if (asking) return asking;
    asking = question(kind, path).then((ok) => {
      if (ok) openGrace();
      return !!ok;
    }).finally(() => { asking = null; });
    return asking;
  }
  async function before(method, path) {
    const kind = gates(method, path);
    return kind ? ask(kind, path) : true;
  }

  // ---- The wall over a counter reopened on a kept sign-in.
  let wallEl = null;
  let wallDone = null;
  let wallSignOut = null;
  let steppedBack = false;
  const unwalledWatchers = [];
  const guardsOpen = () => !!(rec && rec.onOpen);
  const $w = (id) => (wallEl ? wallEl.querySelector('#' + id) : null);

  function catchKey(e) {
    if (!wallEl || steppedBack) return;
    if (wallEl.contains(e.target)) {
      // Typing works in the wall; nothing behind it hears the key.
      e.stopImmediatePropagation();
      if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); unlockFromWall(); }
      return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    const box = $w('lkWallPw');
    if (box) box.focus();
  }

  // A screen drawn behind the wall may take the caret for its own box: it comes back.
  function keepCaret(e) {
    if (!wallEl || steppedBack || wallEl.contains(e.target)) return;
    const part = $w('lkWallForgotPart');
    const box = part && !part.hidden ? $w('lkWallAcct') : $w('lkWallPw');
    if (box) box.focus();
  }

  async function unlockFromWall() {
    const say = $w('lkWallSay');
    const part = $w('lkWallForgotPart');
    if (part && !part.hidden) {
      if (say) say.textContent = 'Checking…';
      const r = await openForgot($w('lkWallAcct').value);
      if (!r.ok && say) say.textContent = r.say;
      return;
    }
    const box = $w('lkWallPw');
    const r = await openWith(box ? box.value : '');
    if (!r.ok) {
      if (say) say.textContent = r.say;
      if (box) { box.focus(); box.select(); }
    }
  }

  function wall(a, b, c) {
    const o = a && typeof a === 'object' && !a.nodeType ? a : { host: a, shopName: b, onSignOut: c };
    if (!guardsOpen() || wallEl || typeof document === 'undefined') return Promise.resolve(true);
    const host = o.host || document.getElementById('shell') || document.body;
    if (!host) return Promise.resolve(true);
    wallSignOut = typeof o.onSignOut === 'function' ? o.onSignOut : null;
    const tally = typeof Theme !== 'undefined' && Theme && typeof Theme.is === 'function' && Theme.is('tally');
    const el = document.createElement('div');
    el.id = 'lkWall';
    el.className = 'lk-wall' + (tally ? ' lk-tally' : '');
    el.innerHTML = `<div class="lk-card"><div class="lk-icon">${iconOf()}</div>`
      + `<div class="lk-shop">${esc(text(o.shopName).trim() || 'Nurvo Pharmacy')}</div>`
      + '<div class="lk-line">Locked. Type the lock password to open the counter.</div>'
      + '<input type="password" id="lkWallPw" placeholder="Lock password" autocomplete="off">'
      + '<div id="lkWallSay" class="lk-say" role="alert"></div>'
      + '<div id="lkWallForgotPart" hidden><div class="lk-line">Type the account password — the one this shop signs in with. The lock comes off.</div>'
      + '<input type="password" id="lkWallAcct" placeholder="Account password" autocomplete="off"></div>'
      + '<button type="button" id="lkWallUnlock" class="primary">Unlock</button>'
      + '<div class="lk-links">'
      + (isOwner() ? '<a href="#" id="lkWallForgot">Forgot? Reset with the account password</a>' : '')
      + (wallSignOut ? '<a href="#" id="lkWallOut">Sign out</a>' : '')
      + '</div></div>'
      + `<div class="lk-corner">${tally ? 'Nurvo Pharmacy  PRIME' : 'Nurvo Pharmacy'}</div>`;
    host.appendChild(el);
    wallEl = el;
    steppedBack = false;
    $w('lkWallUnlock').addEventListener('click', () => { unlockFromWall(); });
    const f = $w('lkWallForgot');
    if (f) f.addEventListener('click', (e) => {
      e.preventDefault(); f.hidden = true; $w('lkWallForgotPart').hidden = false; $w('lkWallAcct').focus();
    });
    const out = $w('lkWallOut');
    if (out) out.addEventListener('click', (e) => { e.preventDefault(); signOutFromWall(); });
    globalThis.addEventListener('keydown', catchKey, true);
    globalThis.addEventListener('focusin', keepCaret, true);
    setTimeout(() => { const box = $w('lkWallPw'); if (box) box.focus(); }, 0);
    return new Promise((resolve) => { wallDone = resolve; });
  }

  function unwall(opened) {
    if (globalThis.removeEventListener) {
      globalThis.removeEventListener('keydown', catchKey, true);
      globalThis.removeEventListener('focusin', keepCaret, true);
    }
    const was = !!wallEl;
    if (wallEl) wallEl.remove();
    wallEl = null;
    steppedBack = false;
    const done = wallDone;
    wallDone = null;
    if (done) done(!!opened);
    if (was) for (const w of unwalledWatchers.slice()) { try { w(!!opened); } catch (e) { console.error(e); } }
  }
  function whenUnwalled(fn) {
    if (typeof fn !== 'function') return () => {};
    unwalledWatchers.push(fn);
    return () => { const i = unwalledWatchers.indexOf(fn); if (i >= 0) unwalledWatchers.splice(i, 1); };
  }
  async function openWith(password) {
    const r = await tryPassword(password);
    if (r.ok) { openGrace(); unwall(true); }
    return r;
  }
  async function openForgot(accountPassword) {
    const r = await forgot(accountPassword);
    if (r.ok) unwall(true);
    return r;
  }
  async function signOutFromWall() {
    if (!wallEl || !wallSignOut) return false;
    steppedBack = true;
    wallEl.classList.add('lk-back');
    let went = false;
    try { went = (await wallSignOut()) !== false; } catch (e) { console.error(e); went = false; }
    if (went) { unwall(false); return true; }
    if (wallEl) {
      steppedBack = false;
      wallEl.classList.remove('lk-back');
      const box = $w('lkWallPw');
      if (box) box.focus();
    }
    return false;
  }

  return {
    on: () => !!rec,
    state, gates, ask, before, refusedWords, words, verify, tryPassword, forgot, pull, set, guard, remove,
    watch, wall, unwall, walled: () => !!wallEl, whenUnwalled, guardsOpen, openWith, openForgot,
    signOutFromWall, isOwner, hashOf, sha256Hex, MIN_LENGTH, NOT_IT,
  };
})();
