// The one door to the service's server. Every screen reads and writes the
// shop's records through API.request; the rules that are easy to get wrong
// (token renewal, refusal words, paging, changed-since reads, the line state)
// live here once each.
const API = (() => {
  const OFFLINE_WORDS = 'No connection — showing what this computer already has.';
  const SIGN_IN_CHANGED_WORDS = 'The sign-in changed while this was on its way — it was left out, nothing of it is kept.';
  const SESSION_LOST_WORDS = 'Your sign-in has run out — sign in again to carry on.';
  const DOWN_WINDOW_MS = 60000;
  const READ_RETRY_MS = 400;
  const SINCE_SLACK_MS = 10 * 60 * 1000;

  // Keys that belong to the computer, not to the shop signed in on it.
  const MACHINE_KEYS = ['ph_update_skip', 'ph_update_last', 'ph_theme', 'ph_wallpaper',
    'ph_home_hide_figures', 'ph_promo_tally', 'ph_tp_design', 'nv_printer_v1', 'ph_studio_v1',
    'ph_server_caps', 'nv_pp_owner'];
  const SIGN_IN_KEYS = ['ph_access', 'ph_refresh', 'ph_user'];
  const STASH_PREFIX = 'ph_keep:';

  // Line state: when the line was last found down (0 once anything answered since),
  // and whether anything has answered since the page began or since the last drop.
  let downAt = 0;
  let answered = false;
  let renewal = null;   // the one renewal in flight
  let reSignIn = null;  // the one "Sign in again" question in flight
  // Bumped whenever the person signed in changes or signs out: an answer, a
  // page of a long read or a kept-copy write begun under another count is dropped.
  let signInCount = 0;

  // Top-level consts of other scripts are not properties of the window, so each
  // optional neighbour is looked up by its own name.
  const neighbours = {
    Native: () => (typeof Native !== 'undefined' ? Native : null),
    Lock: () => (typeof Lock !== 'undefined' ? Lock : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
    Perms: () => (typeof Perms !== 'undefined' ? Perms : null),
    Settings: () => (typeof Settings !== 'undefined' ? Settings : null),
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
  };
  const has = (name) => !!neighbours[name]();
  const later = (ms) => new Promise((r) => setTimeout(r, ms));

  // Local storage that never throws: a locked or full store is not a failed request.
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k) || ''; } catch { return ''; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); return true; } catch { return false; } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
    keys() {
      try {
        const ls = globalThis.localStorage, out = [];
        for (let i = 0; i < ls.length; i++) out.push(ls.key(i));
        return out;
      } catch { return []; }
    },
    clear() { try { globalThis.localStorage.clear(); } catch { /* ignored */ } },
  };

  const tokens = {
    access: () => store.get('ph_access'),
    refresh: () => store.get('ph_refresh'),
    save(access, refresh) { store.set('ph_access', access || ''); store.set('ph_refresh', refresh || ''); },
    clear() { signInCount++; SIGN_IN_KEYS.forEach(store.del); },
  };

  const user = {
    get() {
      const text = store.get('ph_user');
      if (!text) return null;
      try { const u = JSON.parse(text); return u && typeof u === 'object' ? u : null; } catch { return null; }
    },
    save(u) { store.set('ph_user', JSON.stringify(u)); },
  };

  // Transport: the one place that chooses between the page's own fetch (a page
  // served from a web address, as in the browser build) and the host's HTTP
  // plug-in (the desktop program, whose pages are not on http).
  function onWeb() {
    const loc = globalThis.location;
    return !!loc && (loc.protocol === 'http:' || loc.protocol === 'https:');
  }
  function base() {
    if (onWeb()) return globalThis.location.origin + '/api';
    const server = has('Native') && Native.server ? String(Native.server) : '';
    return server.replace(/\/+$/, '') + '/api';
  }
  async function transport(method, url, headers, bodyText) {
    if (!onWeb() && has('Native') && Native.http) {
      const r = await Native.http.fetch(url, { method, headers, body: bodyText });
      return { status: r.status, text: r.body == null ? '' : String(r.body) };
    }
    const r = await fetch(url, { method, headers, body: bodyText });
    return { status: r.status, text: await r.text() };
  }

  function makeError(message, fields) {
    return Object.assign(new Error(message), fields || {});
  }
  function offlineError(why) {
    downAt = Date.now();
    answered = false;
    return makeError(OFFLINE_WORDS, { offline: true, why: String(why || '').trim() });
  }
  function whyOf(e) {
    if (e == null) return '';
    if (typeof e === 'string') return e;
    return e.message || String(e);
  }
  function noteAnswer() { downAt = 0; answered = true; }

  // The platform's online flag is believed only until something answers: a web view
  // on a computer with no network still reaches a server on this computer.
  function lineDown() {
    if (downAt && Date.now() - downAt < DOWN_WINDOW_MS) return true;
    const nav = globalThis.navigator;
    return !!nav && nav.onLine === false && !answered;
  }

  // The sentence for a refusal body: field messages first (two at most), else the headline.
  function errorWords(body) {
    if (!body || typeof body !== 'object') return '';
    const msgs = Array.isArray(body.errors)
      ? body.errors.filter((e) => e && e.message).map((e) => String(e.message)) : [];
    if (!msgs.length) return body.message ? String(body.message) : '';
    const words = msgs.slice(0, 2).join(' · ');
    return msgs.length > 2 ? `${words} · and ${msgs.length - 2} more` : words;
  }

  function parse(text) {
    if (!text) return null;
    try { return JSON.parse(text); } catch { return null; }
  }

  function headersFor(withToken, place) {
    const h = { 'Content-Type': 'application/json' };
    if (!withToken) return h;
    h['x-app'] = 'pharmacy';
    const t = tokens.access();
    if (t) h.Authorization = 'Bearer ' + t;
    return Object.assign(h, place || {});
  }

  // The business a request is made in. Work held on this computer names the
  // business (and the person) it was made by and is filed there; anything else
  // names the business this computer's copies belong to, so a write never
  // lands in another the login was moved to elsewhere.
  function placeOf(opts) {
    if (opts.heldIn) return Object.assign({ 'X-Held-In': String(opts.heldIn) }, opts.madeBy ? { 'X-Made-By': String(opts.madeBy) } : {});
    const here = has('Companies') && typeof Companies.here === 'function' ? Companies.here() : '';
    return here ? { 'X-Company': here } : {};
  }

  // A row's id as text: `_id`, else `id`; null when it has neither.
  const idOf = (r) => {
    const id = r && (r._id != null ? r._id : r.id);
    return id == null ? null : String(id);
  };

  // A signed-in user's id as text: `id`, else `_id`; empty when it has neither.
  const idText = (u) => { const id = u && (u.id != null ? u.id : u._id); return id == null ? '' : String(id); };

  const isPayments = (path) => /^\/payments(\?|$)/.test(path);
  function payRef() {
    let r = '';
    for (let i = 0; i < 6; i++) r += Math.floor(Math.random() * 36).toString(36);
    return 'ph-pay-' + Date.now().toString(36) + '-' + r;
  }

  // Server capabilities learnt on the way.
  function caps() {
    const v = parse(store.get('ph_server_caps'));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  }
  function learn(name) { const c = caps(); if (!c[name]) { c[name] = Date.now(); store.set('ph_server_caps', JSON.stringify(c)); } }
  const serverHas = (name) => !!caps()[name];

  function hold(method, path, body) {
    if (!has('Outbox') || typeof Outbox.hold !== 'function') return Promise.resolve(null);
    return Promise.resolve().then(() => Outbox.hold(method, path, body)).catch(() => null);
  }

  // A staff login the owner switched off: the service's sentence, else ''.
  const offWords = (body) => (body && body.code === 'STAFF_INACTIVE' ? errorWords(body) || 'This staff login has been switched off by the owner.' : '');
  let renewedOff = '';

  // One renewal for everybody: presenting the refresh token retires it.
  // Settles to 'ok', 'refused', 'off' (switched off, `renewedOff` says so) or 'noanswer'.
  function renew() {
    if (renewal) return renewal;
    renewal = (async () => {
      const u = user.get();
      const path = u && u.role === 'staff' ? '/staff/refresh' : '/auth/refresh';
      let res;
      try {
        res = await transport('POST', base() + path, headersFor(false),
          JSON.stringify({ refreshToken: tokens.refresh() }));
      } catch { return 'noanswer'; }
      noteAnswer();
      const body = parse(res.text);
      const off = offWords(body);
      if (off) { renewedOff = off; return 'off'; }
      if (res.status < 200 || res.status > 299 || !body || !body.accessToken) return 'refused';
      tokens.save(body.accessToken, body.refreshToken || tokens.refresh());
      if (body.user && typeof body.user === 'object') user.save(Object.assign(user.get() || {}, body.user));
      return 'ok';
    })().finally(() => { renewal = null; });
    return renewal;
  }

  // One "Sign in again" question for everybody. true, false or null.
  function askSignIn() {
    if (reSignIn) return reSignIn;
    reSignIn = (async () => {
      if (typeof globalThis.onSessionLost !== 'function') return false;
      try { return await globalThis.onSessionLost(); } catch { return null; }
    })().finally(() => { reSignIn = null; });
    return reSignIn;
  }

  async function request(path, opts = {}) {
    const method = String(opts.method || 'GET').toUpperCase();
    const retry = opts.retry !== false;
    const noHold = !!opts.noHold;
    const noLock = !!opts.noLock;
    const isWrite = method !== 'GET';
    let body = opts.body;
    const mark = opts.signIn !== undefined ? opts.signIn : signInNow();
    const stillOurs = () => {
      if (mark !== signInNow()) throw makeError(SIGN_IN_CHANGED_WORDS, { signInChanged: true });
    };
    stillOurs();

    // 1. The shop lock's gate.
    // Holding back the queue is another matter: a noHold write still asks.
    if (!noLock && has('Lock') && typeof Lock.gates === 'function') {
      const kind = Lock.gates(method, path);
      if (kind) {
        const ok = await Lock.ask(kind, path);
        if (!ok) throw makeError(Lock.refusedWords(kind), { status: 423, locked: true });
      }
    }
    // 2. A receipt's key, stamped once so every copy of the voucher carries the same one.
    if (method === 'POST' && isPayments(path) && body && typeof body === 'object'
        && !Array.isArray(body) && !body.clientRef) {
      body = Object.assign({}, body, { clientRef: payRef() });
    }
    // 3. A write on a line known to be down waits in the queue.
    if (isWrite && !noHold && lineDown()) {
      const held = await hold(method, path, body);
      if (held) return held;
    }

    const wasDown = lineDown();
    const bodyText = body === undefined ? undefined : JSON.stringify(body);
    const attempt = async () => {
      stillOurs();   // never send one person's request with the next person's token
      const sentWith = tokens.access();
      const res = await transport(method, base() + path, headersFor(true, placeOf(opts)), bodyText);
      return { res, sentWith };
    };

    // 4-5. Send; no answer is the offline error (a read is asked once more on a live line).
    let sent;
    try {
      sent = await attempt();
    } catch (e) {
      if (e && e.signInChanged) throw e;
      if (isWrite) {
        const err = offlineError(whyOf(e));
        if (!noHold) { const held = await hold(method, path, body); if (held) return held; }
        throw err;
      }
      if (wasDown) throw offlineError(whyOf(e));
      await later(READ_RETRY_MS);
      try { sent = await attempt(); } catch (e2) { if (e2 && e2.signInChanged) throw e2; throw offlineError(whyOf(e2)); }
    }
    noteAnswer();
    stillOurs();

    // 7. A sign-in that ran out.
    if (sent.res.status === 401 && retry) {
      const again = () => request(path, Object.assign({}, opts, { body, retry: false, noLock: true, signIn: mark }));
      if (sent.sentWith !== tokens.access()) return again();
      // Switched off by the owner: no renewal or password brings it back, so
      // the service's own sentence is said and the screen keeps what it has.
      const off = offWords(parse(sent.res.text));
      if (off) throw makeError(off, { status: 401, sessionLost: true, switchedOff: true });
      const outcome = (reSignIn || !tokens.refresh()) ? 'refused' : await renew();
      if (outcome === 'ok') return again();
      if (outcome === 'off') throw makeError(renewedOff, { status: 401, sessionLost: true, switchedOff: true });
      if (outcome === 'noanswer') {
        const err = offlineError('the line dropped while renewing the session');
        if (isWrite && !noHold) { const held = await hold(method, path, body); if (held) return held; }
        throw err;
      }
      if (!noHold && (await askSignIn()) === true) return again();
      throw makeError(SESSION_LOST_WORDS, { status: 401, sessionLost: true });
    }

    // 8-9. The answer, or a refusal in the server's own words.
    const answer = parse(sent.res.text);
    const status = sent.res.status;
    if (status < 200 || status > 299) {
      if (status === 403 && answer && answer.code === 'NO_PERMISSION') {
        const missing = Array.isArray(answer.missing) ? answer.missing : [];
        const words = has('Perms') && typeof Perms.denied === 'function'
          ? Perms.denied(missing) : (errorWords(answer) || 'You do not have access to this.');
        throw makeError(words, { noPermission: true, missing });
      }
      // The login works in another business now: what was written here is
      // filed at once in the business it was made in, as held work is, so its
      // answer (a bill's number) is the real one; the counter follows when asked.
      if (status === 409 && answer && answer.code === 'COMPANY_MOVED') {
        const words = errorWords(answer);
        if (has('Companies') && typeof Companies.follow === 'function') Companies.follow().catch(() => {});
        const here = has('Companies') && typeof Companies.here === 'function' ? Companies.here() : '';
        if (!isWrite || !here || opts.heldIn) throw makeError(words, { status, body: answer, moved: true });
        const filed = await request(path, Object.assign({}, opts, { body, heldIn: here, noLock: true, signIn: mark }));
        return filed && typeof filed === 'object' ? Object.assign(filed, { moved: words }) : filed;
      }
      throw makeError(errorWords(answer) || `Request failed (${status})`, { status, body: answer });
    }
    // 10. Success.
    if (method === 'POST' && isPayments(path) && answer && answer.payment && answer.payment.clientRef) learn('payref');
    if (has('Outbox') && typeof Outbox.nudge === 'function') { try { Outbox.nudge(); } catch { /* ignored */ } }
    return answer;
  }

  const PAGES_AT_ONCE = 4;
  const PASSES = 3;
  // Every row of a paged list, each id once; rows without an id are kept.
  // A list whose total moved while it was read (a bill filed or deleted at a
  // counter) shifted between its pages, and a page asked ahead may have missed
  // a row that moved past it: it is read once more, merged by id.
  async function allPages(basePath, key, pageSize = 500, maxPages = 60, mark = signInNow()) {
    const get = (p) => request(p, { signIn: mark });
    const join = basePath.includes('?') ? '&' : '?';
    const rows = [];
    const seen = new Set();
    async function pass(first) {
      const mine = new Set();
      let counted = 0;
      let moved = false;
      const take = (answer) => {
        const list = (answer && Array.isArray(answer[key])) ? answer[key] : [];
        for (const r of list) {
          const id = idOf(r);
          if (id == null) { counted++; if (first) rows.push(r); continue; }
          if (!mine.has(id)) { mine.add(id); counted++; }
          if (seen.has(id)) continue;
          seen.add(id); rows.push(r);
        }
        return list;
      };
      const head = await get(`${basePath}${join}limit=${pageSize}`);
      const firstRows = take(head);
      const expected = (head && Number(head.total)) || firstRows.length;
      let pages = 1;
      // The pages the total promises are asked a few at a time, not one after
      // another: a long history is dozens of pages. Taken in page order.
      const promised = firstRows.length ? Math.min(maxPages, Math.ceil(expected / firstRows.length)) : 1;
      const ahead = new Map();
      let asked = 1;
      const ask = () => {
        asked++;
        const answer = get(`${basePath}${join}limit=${pageSize}&page=${asked}`);
        answer.catch(() => {});   // one not waited for, past an empty page, fails unseen
        ahead.set(asked, answer);
      };
      while (counted < expected && pages < maxPages) {
        while (asked < promised && asked - pages < PAGES_AT_ONCE) ask();
        pages++;
        const next = await (ahead.get(pages) || get(`${basePath}${join}limit=${pageSize}&page=${pages}`));
        ahead.delete(pages);
        if (next && typeof next.total === 'number' && next.total !== expected) moved = true;
        if (!take(next).length) break;
      }
      return moved;
    }
    for (let n = 0; n < PASSES; n++) if (!(await pass(n === 0))) break;
    return rows;
  }

  // Only what changed since the kept copy, merged by id; the whole list when the counts disagree.
  async function pulled(basePath, key, kept, pageSize = 500, maxPages = 60, mark = signInNow()) {
    if (kept && Array.isArray(kept.rows) && kept.rows.length && kept.at) {
      const since = new Date(Number(kept.at) - SINCE_SLACK_MS).toISOString();
      const join = basePath.includes('?') ? '&' : '?';
      // The count is asked beside the changes; any row filed or deleted in between makes the counts disagree.
      const [changed, head] = await Promise.all([
        allPages(`${basePath}${join}since=${encodeURIComponent(since)}`, key, pageSize, maxPages, mark),
        request(`${basePath}${join}limit=1`, { signIn: mark })]);
      const total = head && typeof head.total === 'number' ? head.total : -1;
      // A copy older than every row: the changes are the whole list, in its order.
      if (changed.length === total && changed.every((r) => idOf(r) != null)) return changed;
      const byId = new Map();
      for (const r of changed) { const id = idOf(r); if (id != null) byId.set(id, r); }
      const merged = [];
      const placed = new Set();
      for (const r of kept.rows) {
        const id = idOf(r);
        if (id == null || placed.has(id)) continue;
        placed.add(id);
        merged.push(byId.has(id) ? byId.get(id) : r);
      }
      for (const r of changed) {
        const id = idOf(r);
        if (id == null || placed.has(id)) continue;
        placed.add(id); merged.push(r);
      }
      if (total === merged.length) return merged;
    }
    return allPages(basePath, key, pageSize, maxPages, mark);
  }

  // The two big lists take a kept copy ({at, rows}) or options {kept, pageSize, maxPages}.
  function bigList(basePath, key) {
    return (arg) => {
      const o = arg && Array.isArray(arg.rows) ? { kept: arg } : (arg || {});
      return pulled(basePath, key, o.kept, o.pageSize || 500, o.maxPages || 60,
        o.signIn !== undefined ? o.signIn : signInNow());
    };
  }

  // ---- Another shop signs in: a keep-list, not a clear-list.
  const keptApart = (k) => SIGN_IN_KEYS.includes(k) || MACHINE_KEYS.includes(k) || k.startsWith(STASH_PREFIX);
  function personOf(u) {
    const id = idText(u);
    if (!id) return '';
    return `${id}:${u.staffId != null && u.staffId !== '' ? u.staffId : 'owner'}`;
  }
  function stashFor(u) {
    const person = personOf(u);
    if (!person) return;
    const keep = {};
    let any = false;
    for (const k of store.keys()) {
      if (k == null || keptApart(k)) continue;
      keep[k] = store.get(k); any = true;
    }
    if (any) store.set(STASH_PREFIX + person, JSON.stringify({ at: Date.now(), keep }));
  }
  function reloadSettings() {
    if (has('Settings') && typeof Settings.reload === 'function') { try { Settings.reload(); } catch { /* ignored */ } }
  }
  // Who a kept copy belongs to, and the mark a read or write carries from its start.
  function person() { return tokens.access() ? personOf(user.get()) : ''; }
  function signInNow() { return signInCount + '|' + person(); }
  const stillSignedIn = (mark) => mark === signInNow();

  function wipeShopData() {
    signInCount++;
    stashFor(user.get());
    const survivors = {};
    for (const k of store.keys()) {
      if (k != null && (MACHINE_KEYS.includes(k) || k.startsWith(STASH_PREFIX))) survivors[k] = store.get(k);
    }
    store.clear();
    for (const [k, v] of Object.entries(survivors)) store.set(k, v);
    reloadSettings();
    if (has('Companies') && typeof Companies.forget === 'function') { try { Companies.forget(); } catch { /* ignored */ } }
    // Half-cleared, the kept copies would be two shops' rows in one list: delete them whole.
    try { if (globalThis.indexedDB) globalThis.indexedDB.deleteDatabase('ph_shelf'); } catch { /* ignored */ }
  }
  function welcomeBack(u) {
    const person = personOf(u);
    if (!person) return;
    const stash = parse(store.get(STASH_PREFIX + person));
    if (!stash || typeof stash.keep !== 'object' || stash.keep === null) return;
    for (const [k, v] of Object.entries(stash.keep)) {
      if (keptApart(k) || typeof v !== 'string') continue;
      store.set(k, v);
    }
    store.del(STASH_PREFIX + person);
    reloadSettings();
  }
  function sameShop(prev, next, staff) {
    const a = idText(prev), b = idText(next);
    if (!a || !b || a !== b) return false;
    if (!staff) return true;
    const s = (u) => (u && u.staffId != null ? String(u.staffId) : '');
    return s(prev) === s(next);
  }
  function signedIn(answer, staff) {
    const next = answer && answer.user;
    if (!sameShop(user.get(), next, staff)) wipeShopData();
    tokens.save(answer && answer.accessToken, answer && answer.refreshToken);
    if (next) user.save(next);
    welcomeBack(next);
    return next;
  }

  // ---- Sign-in calls: never renewed, never queued.
  const direct = { retry: false, noHold: true };
  async function login(phone, password) {
    const answer = await request('/auth/login', Object.assign({ method: 'POST',
      body: { phone: String(phone == null ? '' : phone).trim(), password } }, direct));
    return signedIn(answer, false);
  }
  function staffPhone(p) {
    let d = String(p == null ? '' : p).replace(/\D/g, '');
    if (d.length === 12 && d.startsWith('91')) d = d.slice(2);
    else if (d.length === 11 && d.startsWith('0')) d = d.slice(1);
    return d;
  }
  async function staffLogin(ownerPhone, phone, password) {
    const answer = await request('/staff/login', Object.assign({ method: 'POST',
      body: { ownerPhone: staffPhone(ownerPhone), staffPhone: staffPhone(phone), password } }, direct));
    return signedIn(answer, true);
  }
  async function signup(f) {
    const t = (v) => String(v == null ? '' : v).trim();
    const answer = await request('/auth/signup', { method: 'POST', body: {
      name: t(f.name), shopName: t(f.shopName), phone: t(f.phone), email: t(f.email),
      address: t(f.address), gstin: t(f.gstin), drugLicense: t(f.drugLicense),
      password: f.password, app: 'pharmacy' } });
    if (answer && answer.accessToken) tokens.save(answer.accessToken, answer.refreshToken);
    if (answer && answer.user) user.save(answer.user);
    return answer && answer.user;
  }
  const trim = (v) => String(v == null ? '' : v).trim();
  const post = (path, body) => request(path, { method: 'POST', body });

  return {
    request, tokens, user, login, staffLogin, signup,
    sendSignupOtp: (phone) => post('/auth/signup-otp', { phone: trim(phone) }),
    verifySignupOtp: (phone, otp) => post('/auth/verify-signup-otp', { phone: trim(phone), otp: trim(otp) }),
    forgotOtp: (phone) => post('/auth/forgot-password-whatsapp', { phone: trim(phone) }),
    resetPassword: (phone, otp, newPassword) =>
      post('/auth/reset-password', { phone: trim(phone), otp: trim(otp), newPassword }),
    medicines: bigList('/products?app=pharmacy', 'products'),
    invoices: bigList('/invoices', 'invoices'),
    allPages, pulled, serverHas, lineDown, errorWords, base,
    wipeShopData, MACHINE_KEYS, person, signInNow, stillSignedIn,
    OFFLINE_WORDS, SIGN_IN_CHANGED_WORDS,
  };
})();
