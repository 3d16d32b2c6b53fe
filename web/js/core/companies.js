// Several businesses under one sign-in. The server keeps the firms apart and
// works in the login's active one; this computer keeps its own copies of the
// business in use and puts them aside in a bag per business on a switch, so a
// business chosen again comes back exactly as it was left. Work saved here
// while the line was down names the business it was made in and is filed
// there, so it never holds a switch back (only rows kept before rows named
// their business do). A counter follows a switch made elsewhere, found by a
// write the server refused because the login moved or by a look every few
// minutes, once it is clear and the chemist says so.
const Companies = (() => {
  const KEY = 'ph_companies';
  const BAG = 'ph_co_';
  const RECHECK_MS = 5 * 60 * 1000;
  const WATCH_MS = 3 * 60 * 1000;
  const IDLE_MS = 3000;        // no key for this long: the chemist is not typing
  const QUIET_POLL_MS = 400;
  const MOVED_NOTE = 'ph_moved_words';   // session storage: said once the page has started again
  // Never put aside: the sign-in, the machine's own keys, the national list
  // unpacked here, this counter's PhonePe and printers, the queue's ids, the
  // list itself and the bags. The lock record and its wrong tries are the
  // login's, not a business's, and a person's stash is that person's.
  const STAY = ['ph_access', 'ph_refresh', 'ph_user', 'ph_master_edition', 'ph_master_rows', 'ph_master_note_off',
    'nv_pp_seen', 'nv_printer_v1', 'ph_skin', 'ph_outbox_ids', KEY, 'ph_lock', 'ph_lock_tries'];
  const STAY_PREFIX = [BAG, 'ph_keep:'];
  const OWN = Object.freeze(['shopName', 'address', 'phone', 'email', 'website', 'gstin', 'stateCode', 'drugLicense',
    'shopLogo', 'invLogo', 'tagline', 'slogan', 'unitOf', 'declaration', 'invSignature', 'terms', 'upiId',
    'printUpiQr', 'bankName', 'bankAccount', 'bankIfsc', 'printBank', 'headQr', 'headQrLink', 'headQrCaption', 'playUrl']);

  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const idOf = (c) => text(c && (c._id != null ? c._id : c.id));
  const parse = (t) => { if (!t) return null; try { return JSON.parse(t); } catch { return null; } };
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); return true; } catch { return false; } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
    keys() {
      try { const ls = globalThis.localStorage, out = []; for (let i = 0; i < ls.length; i++) out.push(ls.key(i)); return out; } catch { return []; }
    },
  };
  const machineKeys = () => (typeof API !== 'undefined' && Array.isArray(API.MACHINE_KEYS) ? API.MACHINE_KEYS : []);
  const stays = (k) => k == null || STAY.includes(k) || machineKeys().includes(k) || STAY_PREFIX.some((p) => k.startsWith(p));
  const billing = () => (typeof Billing !== 'undefined' ? Billing : null);
  const toast = (w, bad) => { const B = billing(); if (B && B.toast) B.toast(w, bad); };
  const plural = (n, one, many) => (n === 1 ? one : many);

  // ---- Held in memory, from the kept list at load.
  let list = [];
  let activeId = '';
  let serverId = '';
  let loading = null;
  let lastLook = 0;
  (() => {
    const kept = parse(store.get(KEY));
    if (kept && typeof kept === 'object') {
      list = Array.isArray(kept.list) ? kept.list : [];
      activeId = text(kept.activeId);
      serverId = activeId;
    }
  })();
  const saveKept = () => store.set(KEY, JSON.stringify({ list, activeId }));

  const all = () => list.slice();
  const primary = () => list.find((c) => c && c.isPrimary) || list[0] || null;
  const byId = (id) => list.find((c) => idOf(c) === text(id)) || null;
  const active = () => byId(activeId);
  const activeName = () => trim(active() && active().name);
  function onPrimary() {
    const p = primary();
    if (!p || !activeId) return true;
    return idOf(p) === activeId;
  }
  const dataKey = (key) => (onPrimary() ? key : key + '_c' + activeId);
  function isOwner() {
    if (typeof Perms !== 'undefined' && Perms && typeof Perms.isStaff === 'function') return !Perms.isStaff();
    try { const u = API.user.get(); return !(u && u.role === 'staff'); } catch { return true; }
  }

  // ---- Reading the list.
  function load(force) {
    if (loading) return loading;
    if (!force && list.length) return Promise.resolve(list);
    loading = (async () => {
      try {
        const ans = await API.request('/companies');
        list = Array.isArray(ans && ans.companies) ? ans.companies : [];
        const first = primary();
        let sid = text(ans && ans.activeCompany) || idOf(first);
        // A business closed on the phone: the screens never name one nobody can get back to.
        if (!byId(sid)) sid = idOf(first);
        serverId = sid;
        if (!activeId) activeId = idOf(list.find((c) => c && c.isPrimary)) || serverId;
        saveKept();
      } catch {
        const kept = parse(store.get(KEY));
        list = kept && Array.isArray(kept.list) ? kept.list : [];
      }
      return list;
    })().finally(() => { loading = null; });
    return loading;
  }

  // ---- Putting a business aside and bringing one back.
  function bagOf() {
    const bag = {};
    for (const k of store.keys()) if (!stays(k)) bag[k] = store.get(k);
    return bag;
  }
  // Writes the bag of the business being left; false when the storage will not
  // take it (its keys are then left where they are).
  const writeBag = (id, bag) => store.set(BAG + id, JSON.stringify(bag));
  function restore(id) {
    const bag = parse(store.get(BAG + id));
    store.del(BAG + id);
    if (!bag || typeof bag !== 'object') return false;
    for (const [k, v] of Object.entries(bag)) if (!stays(k) && typeof v === 'string') store.set(k, v);
    return true;
  }
  function logoUrl(b64) {
    const p = trim(b64);
    if (!p || p.startsWith('data:')) return p;
    return (p.startsWith('/9j/') ? 'data:image/jpeg;base64,' : 'data:image/png;base64,') + p;
  }
  // A first visit: this counter's way of working, none of the other firm's identity.
  function begin(settingsText, company) {
    const had = parse(settingsText);
    const rec = {};
    if (had && typeof had === 'object') for (const [k, v] of Object.entries(had)) if (!OWN.includes(k)) rec[k] = v;
    const c = company || {};
    const lay = (key, value) => { if (trim(value)) rec[key] = trim(value); };
    lay('shopName', c.name);
    lay('address', c.address);
    lay('phone', trim(c.invoicePhone) || c.phone);
    lay('email', trim(c.invoiceEmail) || c.email);
    lay('gstin', trim(c.gstin).toUpperCase());
    lay('stateCode', c.stateCode);
    lay('drugLicense', c.drugLicense);
    lay('shopLogo', logoUrl(trim(c.shopLogo) || c.logo));
    lay('upiId', c.upiId);
    lay('terms', c.invoiceTerms);
    lay('bankName', c.bankName);
    lay('bankAccount', c.bankAccountNumber);
    lay('bankIfsc', c.bankIfsc);
    store.set('ph_settings', JSON.stringify(rec));
    store.set('ph_profile_synced_v1', '1');
  }
  const leavingId = () => activeId || idOf(primary()) || 'first';

  // Moves this computer to `id`. The bag of the business being left was
  // written before the server was told, so nothing here can lose it.
  function moveLocal(id, company) {
    if (typeof Settings !== 'undefined' && Settings && typeof Settings.freeze === 'function') {
      try { Settings.freeze(); } catch { /* nothing more will be sent */ }
    }
    const settingsText = store.get('ph_settings');
    const from = leavingId();
    const bag = bagOf();
    if (!writeBag(from, bag)) {
      // The bag written before the switch stands; only what it holds moves out.
      const kept = parse(store.get(BAG + from)) || {};
      for (const k of Object.keys(kept)) store.del(k);
    } else for (const k of Object.keys(bag)) store.del(k);
    if (!restore(id)) begin(settingsText, company || byId(id));
    try { if (globalThis.indexedDB) globalThis.indexedDB.deleteDatabase('ph_shelf'); } catch { /* ignored */ }
    activeId = text(id);
    serverId = text(id);
    saveKept();
  }
  function restart() {
    try { globalThis.location.reload(); } catch { /* nothing to restart */ }
  }

  // ---- Switching.
  // Rows kept before rows named their business: they would be filed into whichever is active.
  async function queued() {
    if (typeof Outbox === 'undefined' || !Outbox) return 0;
    try { if (typeof Outbox.recount === 'function') await Outbox.recount(); } catch { /* the count held */ }
    const c = typeof Outbox.counts === 'function' ? Outbox.counts() : {};
    return Number(c.unplaced) || 0;
  }
  // Every tab with lines, the held ones included.
  function onCounter() {
    const B = typeof Bill !== 'undefined' ? Bill : null;
    if (!B || typeof B.unsaved !== 'function') return { bills: 0, lines: 0, saving: 0 };
    try { return B.unsaved(); } catch { return { bills: 0, lines: 0, saving: 0 }; }
  }
  // The question a switch and a sign-out put about the bills on the counter.
  function counterQuestion(ending) {
    const { bills, lines } = onCounter();
    if (!lines) return null;
    const lineWords = `${lines} ${plural(lines, 'line', 'lines')}`;
    return bills > 1
      ? { title: 'Bills are on the counter', body: `${bills} bills with ${lineWords} in all, held tabs included, not saved. They belong to this business and ${ending.many}` }
      : { title: 'A bill is on the counter', body: `${lineWords}, not saved. It belongs to this business and ${ending.one}` };
  }
  const queuedWords = (n) => `${n} ${plural(n, 'thing', 'things')} saved on this computer ${plural(n, 'has', 'have')} not reached the server yet. They belong to this business — connect to the internet and let them go first, then switch.`;
  const FULL_WORDS = 'The switch could not keep this business\'s work on this computer — its storage is full — so it did not go ahead. Nothing was lost.';

  async function switchTo(id, options) {
    const o = options || {};
    const say = (why) => { if (!o.quiet) toast(why, true); return { ok: false, why }; };
    const target = text(id);
    if (!target) return { ok: false, why: 'No business chosen' };
    if (target === activeId && target === serverId) return { ok: true, same: true };
    if (!isOwner()) return { ok: false, why: 'Only the owner can move between businesses.' };
    const n = await queued();
    if (n > 0) return say(queuedWords(n));
    const q = counterQuestion({ one: 'is left behind by a switch. Switch anyway?', many: 'are left behind by a switch. Switch anyway?' });
    if (q) {
      const ask = typeof o.ask === 'function' ? o.ask : (billing() && billing().confirmBox) || (async () => true);
      const yes = await ask(q.title, q.body);
      if (!yes) return { ok: false, why: q.title === 'A bill is on the counter' ? 'The bill on the counter was kept.' : 'The bills on the counter were kept.' };
    }
    // The bag first: when it cannot be written nothing is told and nothing moves.
    const from = leavingId();
    const hadBag = store.get(BAG + from);
    if (!writeBag(from, bagOf())) return say(FULL_WORDS);
    const undoBag = () => { if (hadBag == null) store.del(BAG + from); else store.set(BAG + from, hadBag); };
    let ans;
    try {
      ans = await API.request('/companies/' + encodeURIComponent(target) + '/activate', { method: 'POST', body: {}, noHold: true });
    } catch (e) {
      undoBag();
      return say(e && e.offline ? 'No connection — a business can only be switched with the internet on.'
        : (e && e.message) || 'Could not switch');
    }
    const now = text(ans && ans.activeCompany) || target;
    if (now === activeId) {
      undoBag();
      serverId = now; saveKept();
      return { ok: true, same: true };
    }
    if (ans && ans.company && !byId(now)) list.push(ans.company);
    moveLocal(now, (ans && ans.company) || byId(now));
    restart();
    return { ok: true };
  }

  // ---- At start: a switch made elsewhere is followed before anything is drawn.
  async function boot() {
    await load(true);
    if (!list.length || !serverId || serverId === activeId) return false;
    const from = leavingId();
    if (!writeBag(from, bagOf())) return false;
    moveLocal(serverId, byId(serverId));
    restart();
    return true;
  }
  // Back at the window: at most once every few minutes, the same look as the timer's.
  function recheck() {
    const now = Date.now();
    if (now - lastLook < RECHECK_MS) return Promise.resolve(false);
    lastLook = now;
    return follow();
  }

  // ---- Following a switch made elsewhere.
  // Found by a write the server refused because the login moved, by the look
  // every few minutes, or back at the window. Nobody asked for it, so it never
  // takes the counter's keys: while a bill is on the counter, or a saved
  // bill's paper waits for the customer, or the chemist is typing, it only
  // says so in a notice; the question (No unless Yes is chosen) waits for a
  // quiet counter. A bill saved meanwhile is filed in this business, the one
  // it was made in (the service client sees to that).
  let lastKey = 0;
  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', () => { lastKey = Date.now(); }, { capture: true, passive: true });
  }
  const paperUp = () => {
    if (typeof InvoiceStudio !== 'undefined' && InvoiceStudio && typeof InvoiceStudio.current === 'function' && InvoiceStudio.current()) return true;
    return typeof document !== 'undefined' && !!document.querySelector('.bs-studio:not([aria-hidden]), .rc-classic');
  };
  const typing = () => {
    if (Date.now() - lastKey < IDLE_MS) return true;
    const a = typeof document !== 'undefined' ? document.activeElement : null;
    return !!a && (a.tagName === 'TEXTAREA' || (a.tagName === 'INPUT' && /^(text|search|number|tel|)$/.test(a.type || ''))) && trim(a.value) !== '';
  };
  // What keeps the question back now: 'bill', 'paper', 'busy', or '' when the counter is quiet.
  function busyWith() {
    const c = onCounter();
    if (c.lines > 0 || c.saving > 0) return c.saving > 0 && !c.lines ? 'busy' : 'bill';
    if (paperUp()) return 'paper';
    if (typeof document !== 'undefined' && document.querySelector('.modal-back')) return 'busy';
    if (typing()) return 'busy';
    return '';
  }
  function waitNotice(why, name) {
    const here = activeName() || 'this business';
    const head = `This shop is now working in ${name} — it was changed on another computer or the phone.`;
    if (why === 'paper') return `${head} This counter offers to move to it once the bill's paper is put away.`;
    const { bills } = onCounter();
    return bills > 1
      ? `${head} The ${bills} bills on the counter are saved in ${here}, the business they were made in; this counter offers to move once they are saved or cleared.`
      : `${head} The bill on the counter is saved in ${here}, the business it was made in; this counter offers to move once it is saved or cleared.`;
  }
  const quietly = (fn) => { try { return fn(); } catch { return null; } };
  // The name of the business the login works in now when it is not this
  // computer's ('' when they agree), read afresh.
  async function movedTo() {
    await load(true);
    if (!serverId || serverId === activeId) return '';
    return trim(byId(serverId) && byId(serverId).name) || 'another business';
  }
  let following = null;
  // The notice standing while the question waits, and what it was about.
  let notice = null;
  let told = '';
  function tellWaiting(why, words) {
    const B = billing();
    if (!B || typeof B.toast !== 'function') return;
    if (notice) notice.remove();
    notice = quietly(() => B.toast(words, false, { stay: !!following }));
    told = why;
  }
  // The counter's own words while the paper of a bill filed here is up: they
  // stand instead of the plain notice.
  function tellPaper(words) { tellWaiting('paper', words); }
  function follow() {
    if (following) return following;
    following = (async () => {
      const name = await movedTo();
      if (!name) return false;
      // A save under way says for itself where its bill went.
      for (let why = busyWith(); why; why = busyWith()) {
        if (why !== 'busy' && why !== told) tellWaiting(why, waitNotice(why, name));
        await new Promise((r) => setTimeout(r, QUIET_POLL_MS));
      }
      if (notice) { notice.remove(); notice = null; }
      if (!(await movedTo())) return false;
      const B = billing();
      if (!B || typeof B.confirmBox !== 'function') return false;
      const yes = await B.confirmBox(`This shop is now working in ${name}`,
        'It was changed on another computer or the phone. This computer starts again in it, so its bills and medicines are that business\'s. Start again now?',
        null, { noFirst: true });
      if (!yes) return false;
      if ((await queued()) > 0) { toast('Let the work saved on this computer go up first, then start again.', true); return false; }
      // A bill begun while the question was open stays here with its business.
      if (onCounter().lines > 0) return false;
      if (!writeBag(leavingId(), bagOf())) { toast(FULL_WORDS, true); return false; }
      const said = `This shop is now working in ${name} — it was changed on another computer or the phone. This counter works in it now.`;
      try { globalThis.sessionStorage.setItem(MOVED_NOTE, said); } catch { /* said nowhere after the restart */ }
      moveLocal(serverId, byId(serverId));
      restart();
      return true;
    })().finally(() => {
      following = null;
      if (notice) notice.remove();
      notice = null;
      told = '';
    });
    return following;
  }
  // At the counter's start: say why it moved, then look every few minutes.
  let watching = null;
  function watch() {
    try {
      const said = globalThis.sessionStorage.getItem(MOVED_NOTE);
      if (said) { globalThis.sessionStorage.removeItem(MOVED_NOTE); toast(said); }
    } catch { /* nothing to say */ }
    if (watching) return;
    watching = setInterval(() => { follow().catch(() => {}); }, WATCH_MS);
  }
  function forget() { list = []; activeId = ''; serverId = ''; lastLook = 0; }

  // ---- Creating, altering, closing.
  const FIELDS = [
    ['name', 'Name of the business', 'Required'],
    ['gstin', 'GSTIN', 'Blank if it is not registered', 15],
    ['drugLicense', 'Drug licence (D.L.) No.', '20B / 21B — printed on every bill'],
    ['address', 'Address', ''], ['city', 'City', ''], ['state', 'State', ''], ['pin', 'PIN code', ''],
    ['phone', 'Phone', ''], ['email', 'E-mail', ''],
  ];
  function form(company) {
    const B = billing();
    const altering = !!company;
    const c = company || {};
    const rows = FIELDS.concat(altering ? [] : [['prefix', 'Bill number prefix', 'From the name, e.g. SHR', 8]]);
    const html = `<h3>${altering ? 'Company Alteration' : 'Company Creation'}</h3>`
      + `<div class="sub">${altering ? 'What prints on this business\'s bills. Its bills, medicines and parties are not touched.'
        : 'A separate business under this login — its own bills, medicines, parties and bill series. It starts empty.'}</div>`
      + '<div class="co-form">' + rows.map(([k, label, hint, max]) => `<label class="co-row"><span>${esc(label)}</span><span>:</span>`
        + `<input data-k="${k}" value="${esc(c[k])}" placeholder="${esc(hint)}"${max ? ` maxlength="${max}"` : ''}${k === 'name' ? ' data-first' : ''}></label>`).join('')
      + '</div><div class="co-say bad" data-say></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-no>No</button>'
      + '<button type="button" class="primary" data-yes>Yes — save it</button></div>';
    return new Promise((resolve) => {
      let answer = null;
      B.modal(html, (back, close) => {
        const say = back.querySelector('[data-say]');
        back.querySelector('[data-no]').addEventListener('click', () => close());
        const yes = back.querySelector('[data-yes]');
        yes.addEventListener('click', async () => {
          const v = {};
          for (const [k] of rows) v[k] = trim(back.querySelector(`[data-k="${k}"]`).value);
          v.gstin = v.gstin.toUpperCase();
          v.drugLicense = v.drugLicense.toUpperCase();
          if (!altering) { if (v.prefix) v.prefix = v.prefix.toUpperCase(); else delete v.prefix; }
          if (!v.name) { say.textContent = 'The business needs a name.'; return; }
          if (v.gstin && v.gstin.length !== 15) { say.textContent = 'A GSTIN is 15 characters.'; return; }
          yes.disabled = true;
          try {
            let saved;
            if (!altering) {
              const ans = await API.request('/companies', { method: 'POST', body: v });
              saved = ans && ans.company;
            } else if (idOf(c) === activeId && typeof Settings !== 'undefined' && Settings && Settings.set) {
              // The letterhead of the business in use goes through the settings, which carry it to the profile.
              const pairs = [['shopName', v.name], ['address', v.address], ['phone', v.phone], ['email', v.email],
                ['gstin', v.gstin], ['drugLicense', v.drugLicense]];
              for (const [k, val] of pairs) if (text(Settings.get(k)) !== val) Settings.set(k, val);
              const ans = await API.request('/companies/' + encodeURIComponent(idOf(c)), { method: 'PUT',
                body: { city: v.city, state: v.state, pin: v.pin } });
              saved = (ans && ans.company) || Object.assign({}, c, v);
            } else {
              const ans = await API.request('/companies/' + encodeURIComponent(idOf(c)), { method: 'PUT', body: v });
              saved = ans && ans.company;
            }
            await load(true);
            answer = saved || null;
            close();
          } catch (e) {
            say.textContent = (e && e.message) || 'Could not save';
            yes.disabled = false;
          }
        });
      }, () => resolve(answer));
    });
  }
  async function create() {
    const made = await form(null);
    if (!made) return null;
    const name = trim(made.name);
    const B = billing();
    if (B && (await B.confirmBox(`${name} is ready`, 'Open it now? This computer starts again in that business.'))) {
      await switchTo(idOf(made));
    }
    return made;
  }
  async function closeOne(company) {
    const c = company || {};
    const name = trim(c.name);
    const p = primary();
    if (c.isPrimary || (p && idOf(p) === idOf(c))) {
      toast('The first business cannot be closed — everything from before the others were added belongs to it.', true);
      return false;
    }
    if (idOf(c) === activeId) { toast('Switch to another business first, then close this one.', true); return false; }
    const B = billing();
    if (!(await B.confirmBox(`Close ${name}?`, 'It leaves the list and no one can bill in it. Nothing in it is deleted — its bills, medicines and parties stay on the server.'))) return false;
    try {
      await API.request('/companies/' + encodeURIComponent(idOf(c)) + '/close', { method: 'POST', body: {}, noHold: true });
    } catch (e) { toast((e && e.message) || 'Could not close it', true); return false; }
    store.del(BAG + idOf(c));
    await load(true);
    toast(`${name} closed`);
    return true;
  }

  // ---- Select Company.
  function picker() {
    const B = billing();
    if (!B || typeof B.modal !== 'function') return;
    const owner = isOwner();
    const html = '<h3>Select Company</h3><input class="co-find" data-find placeholder="Type to find a business" data-own-enter>'
      + '<div class="co-head"><b>List of Companies</b> <span data-count></span></div><div class="co-list" data-list></div>'
      + `<div class="sub" data-note>${owner ? 'Enter opens the business under the bar. Its bills, medicines and parties are its own; the login is shared.'
        : 'You are signed in as staff: the owner chooses the business.'}</div>`
      + (owner ? '<div class="modal-actions co-acts"><button type="button" data-act="create">Create Company <kbd>Alt+C</kbd></button>'
        + '<button type="button" data-act="alter">Alter Company <kbd>Ctrl+Enter</kbd></button>'
        + '<button type="button" data-act="close">Close Company</button></div>' : '');
    B.modal(html, (back, close) => {
      const find = back.querySelector('[data-find]');
      const box = back.querySelector('[data-list]');
      let shown = [];
      let bar = 0;
      const paint = () => {
        const q = trim(find.value).toLowerCase();
        shown = list.filter((c) => !q || [c.name, c.gstin, c.city].some((f) => text(f).toLowerCase().includes(q)));
        const n = list.length;
        back.querySelector('[data-count]').textContent = `${n} ${n === 1 ? 'business' : 'businesses'}`;
        if (bar >= shown.length) bar = Math.max(0, shown.length - 1);
        box.innerHTML = shown.length ? shown.map((c, i) => `<div class="co-item${i === bar ? ' on' : ''}" data-i="${i}">`
          + `<span class="co-name">${esc(c.name)}${c.isPrimary ? ' <em>first</em>' : ''}</span>`
          + `<span class="co-gst">${esc(trim(c.gstin) || 'No GSTIN')}</span>`
          + `${idOf(c) === activeId ? '<span class="co-use">In use</span>' : ''}</div>`).join('')
          : '<div class="co-none">No business matches.</div>';
      };
      const openBar = async () => {
        const c = shown[bar];
        if (!c) return;
        if (idOf(c) === activeId) { close(); return; }
        if (!owner) return;
        const r = await switchTo(idOf(c));
        if (r.ok) { toast(`Opening ${trim(c.name)}…`); close(); }
      };
      const alter = async () => { const c = shown[bar]; if (!c || !owner) return; close(); await form(c); chip(); };
      find.addEventListener('input', () => { bar = 0; paint(); });
      back.addEventListener('keydown', (e) => {
        if (e.isComposing) return;
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          bar = Math.min(Math.max(0, bar + (e.key === 'ArrowDown' ? 1 : -1)), Math.max(0, shown.length - 1));
          paint();
        } else if (e.key === 'Enter' && e.ctrlKey) { e.preventDefault(); e.stopPropagation(); alter(); }
        else if (e.key === 'Enter') { e.preventDefault(); e.stopPropagation(); openBar(); }
        else if (owner && e.altKey && (e.key === 'c' || e.key === 'C')) { e.preventDefault(); e.stopPropagation(); close(); create(); }
      });
      box.addEventListener('click', (e) => {
        const row = e.target.closest('[data-i]');
        if (!row) return;
        bar = Number(row.dataset.i); paint(); openBar();
      });
      const act = (name, fn) => { const b = back.querySelector(`[data-act="${name}"]`); if (b) b.addEventListener('click', fn); };
      act('create', () => { close(); create(); });
      act('alter', () => alter());
      act('close', async () => { const c = shown[bar]; if (c && (await closeOne(c))) paint(); });
      paint();
      setTimeout(() => find.focus(), 0);
      load(true).then(() => {
        bar = Math.max(0, list.findIndex((c) => idOf(c) === activeId));
        if (back.isConnected) paint();
      });
    });
  }

  // ---- The title-bar button, drawn only for two or more businesses.
  function chip() {
    if (typeof document === 'undefined') return;
    const drawNow = () => {
      const bar = document.getElementById('titlebar');
      const old = bar && bar.querySelector('.tb-co');
      const signedIn = (() => { try { return !!API.tokens.access(); } catch { return false; } })();
      if (!bar || list.length < 2 || !signedIn) { if (old) old.remove(); return; }
      const b = old || document.createElement('button');
      b.type = 'button';
      b.className = 'tb-co';
      b.title = 'The business in use — click to switch, add or alter one';
      b.innerHTML = `<small>Business</small> <b>${esc(activeName() || '—')}</b> <span class="tb-co-n">${list.length}</span>`;
      if (!old) {
        b.addEventListener('click', () => picker());
        const drag = bar.querySelector('.tb-drag');
        if (drag && drag.nextSibling) bar.insertBefore(b, drag.nextSibling); else bar.appendChild(b);
      }
    };
    drawNow();
    load(true).then(drawNow, () => {});
  }

  // ---- Settings → Businesses.
  async function page(el) {
    el.innerHTML = '<div class="co-page"><div class="pg-note">Reading the businesses…</div></div>';
    await load(true);
    const owner = isOwner();
    const p = primary();
    const rows = list.map((c) => {
      const id = idOf(c);
      const first = p && idOf(p) === id;
      const inUse = id === activeId;
      const dash = (v) => esc(trim(v) || '—');
      const prefix = c.numberingPharmacy && c.numberingPharmacy.prefix;
      return `<tr data-id="${esc(id)}"><td>${esc(c.name)}${first ? ' <em>first</em>' : ''}${inUse ? ' <span class="co-use">In use</span>' : ''}</td>`
        + `<td>${dash(c.gstin)}</td><td>${dash(c.drugLicense)}</td><td>${dash(prefix)}</td>`
        + (owner ? `<td>${inUse ? '' : '<button type="button" data-do="open">Open</button>'}<button type="button" data-do="alter">Alter</button>`
          + `${first || inUse ? '' : '<button type="button" data-do="close">Close</button>'}</td>` : '') + '</tr>';
    }).join('');
    el.innerHTML = '<div class="co-page"><p class="co-lead">Each business has its own bills, medicines, parties, GSTIN, D.L. and bill series, and shares the login and its staff. The one in use is where every screen of this computer and the phone is working.</p>'
      + '<div class="tablewrap"><table class="grid"><thead><tr><th>Business</th><th>GSTIN</th><th>D.L. No.</th><th>Bill series</th>'
      + (owner ? '<th></th>' : '') + `</tr></thead><tbody>${rows}</tbody></table></div>`
      + (owner ? '<button type="button" class="primary" data-do="create">Create a business</button>'
        : '<div class="pg-note">You are signed in as staff: the owner adds and switches businesses.</div>') + '</div>';
    if (!owner) return;
    el.querySelector('[data-do="create"]').addEventListener('click', async () => { if (await create()) page(el); });
    for (const tr of el.querySelectorAll('tr[data-id]')) {
      const c = byId(tr.dataset.id);
      const on = (what, fn) => { const b = tr.querySelector(`[data-do="${what}"]`); if (b) b.addEventListener('click', fn); };
      on('open', () => switchTo(idOf(c)));
      on('alter', async () => { if (await form(c)) page(el); });
      on('close', async () => { if (await closeOne(c)) page(el); });
    }
  }

  return {
    load, all, active, activeName, primary, onPrimary, dataKey, isOwner, switchTo, boot, recheck, forget,
    follow, watch, movedTo, tellPaper, counterQuestion, here: () => activeId,
    form, create, closeOne, picker, chip, page, OWN,
  };
})();
