// PhonePe payments at the counter. The host's "phonepe" window reads the
// shop's own PhonePe Business page; each batch of rows it hands over is filed
// with the shop's server (which keeps every payment once), announced, and
// offered to the bill of the same amount. Settings → PhonePe switches it on
// for this counter and puts any payment on a bill by hand. Nothing here asks
// PhonePe for anything: the rows only ever go to the shop's own server.
const PhonePe = (() => {
  const K_AUTO = 'nv_phonepe_auto';
  const K_VOICE = 'nv_phonepe_voice';
  const K_SEEN = 'nv_pp_seen';
  const K_OWNER = 'nv_pp_owner';   // whose PhonePe sign-in the web view holds (a machine key)
  const KEEP = 300;
  const TRAIL = 60;
  const SPEAK_WITHIN_MS = 5 * 60 * 1000;
  const DAY_MS = 24 * 60 * 60 * 1000;

  const text = (v) => (v == null ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const host = () => (typeof Native !== 'undefined' && Native && typeof Native.invoke === 'function' ? Native : null);
  const api = () => API;
  const billing = () => (typeof Billing !== 'undefined' && Billing ? Billing : null);
  const toast = (msg, bad) => { const B = billing(); if (B && typeof B.toast === 'function') { try { B.toast(msg, bad); } catch { /* no notice */ } } };
  const money = (rupees) => (typeof Money !== 'undefined' && Money && typeof Money.money === 'function'
    ? Money.money(rupees) : '₹' + (Number(rupees) || 0).toFixed(2));
  const failText = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : '');

  // A private window may refuse storage: that reads as "not set", and a failed write is ignored.
  const read = (k) => { try { return localStorage.getItem(k); } catch { return null; } };
  const write = (k, v) => { try { localStorage.setItem(k, v); } catch { /* kept nowhere */ } };

  // ---- Who the payments belong to. The business is part of it: each may have its own PhonePe.
  // (Its data key: empty in the login's first business, known from the page's start in any other.)
  const business = () => {
    try { return typeof Companies !== 'undefined' && Companies.dataKey ? text(Companies.dataKey('')) : ''; } catch { return ''; }
  };
  const signedIn = () => { try { return !!(API.tokens.access() && API.person()); } catch { return false; } };
  const ownerNow = () => (signedIn() ? API.person() + '|' + business() : '');
  const markNow = () => (signedIn() ? API.signInNow() + '|' + business() : '');
  let fedBy = '';   // the sign-in and business that connected; rows under any other are never filed

  // ---- State for the life of the page
  let list = [];
  let watchers = [];
  let trail = [];
  let listening = false;
  let lastSyncAt = 0;
  let cursor = '';          // the service's mark of what this page has been told so far
  let poller = null;
  const CATCH_UP_MS = 3000;
  const told = new Set();   // "reference|state" this page has announced already

  const autoOn = () => read(K_AUTO) === '1';
  const on = () => !!host() && autoOn();
  const voiceOn = () => read(K_VOICE) === '1';
  const setVoice = (yes) => write(K_VOICE, yes ? '1' : '0');
  const done = (t) => text(t && t.state).toUpperCase() === 'COMPLETED';
  const refunded = (t) => text(t && t.state).toUpperCase() === 'REFUNDED';
  const rupees = (paise) => Math.round(Number(paise) || 0) / 100;
  const paiseOf = (t) => Math.round(Number(t && t.amountPaise) || 0);

  function tell() {
    for (const fn of watchers.slice()) { try { fn(list); } catch (e) { console.error(e); } }
  }
  function watch(fn) {
    watchers.push(fn);
    return () => { watchers = watchers.filter((w) => w !== fn); };
  }
  function addNote(p) {
    trail.unshift({ at: Date.now(), what: text(p.note), extra: text(p.extra) });
    if (trail.length > TRAIL) trail = trail.slice(0, TRAIL);
    tell();
  }

  // ---- Speech
  function spoken(paise) {
    const n = Math.round(Number(paise) || 0);
    const r = Math.trunc(n / 100);
    const p = Math.abs(n % 100);
    return p ? `${r} rupees ${p} paise` : `${r} rupees`;
  }
  const handle = (vpa) => text(vpa).split('@')[0].replace(/[._-]+/g, ' ').trim();

  function say(t) {
    if (!voiceOn() || !done(t)) return;
    // A restart can hand over a morning's payments: only the last few minutes are said.
    const at = Date.parse(text(t.paidAt));
    if (Number.isFinite(at) && Date.now() - at > SPEAK_WITHIN_MS) return;
    const S = globalThis.speechSynthesis;
    const Utterance = globalThis.SpeechSynthesisUtterance;
    if (!S || typeof Utterance !== 'function') return;
    const from = text(t.paymentApp).trim() || handle(t.payerVpa);
    try {
      // Without an Indian English voice the engine speaks en-IN with its default voice.
      const u = new Utterance(spoken(t.amountPaise) + ' received' + (from ? ', from ' + from : ''));
      u.lang = 'en-IN';
      u.rate = 0.95;
      S.cancel();
      S.speak(u);
    } catch { /* silence is no failure */ }
  }

  // ---- The host's rows
  // The service takes a body of up to 8 MiB: rows go in pieces well under it,
  // and a row too large to go even alone is left out, so that one odd row
  // never holds back the good ones beside it.
  const PIECE_BYTES = 1024 * 1024;
  function sizeOf(row) {
    let json;
    try { json = JSON.stringify(row); } catch { return Infinity; }
    if (typeof json !== 'string') return Infinity;
    return typeof TextEncoder === 'function' ? new TextEncoder().encode(json).length : json.length * 3;
  }
  function pieces(rows) {
    const out = [];
    let piece = [];
    let bytes = 0;
    for (const row of rows) {
      const n = sizeOf(row) + 1;
      if (n > PIECE_BYTES) continue;
      if (piece.length && bytes + n > PIECE_BYTES) { out.push(piece); piece = []; bytes = 0; }
      piece.push(row);
      bytes += n;
    }
    if (piece.length) out.push(piece);
    return out;
  }
  const offBill = (t) => Object.assign({}, t, { invoice: '', invoiceNo: '', customerName: '' });

  async function take(rows) {
    const mark = markNow();
    if (!mark || mark !== fedBy) return;
    for (const piece of pieces(rows)) {
      let answer;
      try {
        answer = await api().request('/phonepe/sync', { method: 'POST', body: { rows: piece }, noHold: true });
      } catch {
        continue;   // the page sends the same payments again, and the server keeps each once
      }
      if (markNow() !== mark) return;
      lastSyncAt = Date.now();
      settle(answer);
    }
    await catchUp().catch(() => {});
  }

  // The server answers each payment new or changed: a changed one replaces the
  // copy held (one per reference), and is announced when it has come through.
  function settle(answer) {
    const fresh = answer && Array.isArray(answer.rows) ? answer.rows.filter((t) => t && typeof t === 'object') : [];
    if (!fresh.length) return;
    const now = new Map(fresh.map((t) => [text(t.externalId), t]));
    const known = new Set(list.map((t) => text(t.externalId)));
    const added = fresh.filter((t) => !known.has(text(t.externalId)) && known.add(text(t.externalId)));
    list = added.concat(list.map((t) => now.get(text(t.externalId)) || t)).slice(0, KEEP);
    write(K_SEEN, String(Date.now()));
    tell();
    const listOf = (v) => (Array.isArray(v) ? v : []).filter((t) => t && typeof t === 'object');
    const off = listOf(answer.takenOff);
    const closed = listOf(answer.onClosedBooks);
    const offRefs = new Set(off.concat(closed).map((t) => text(t.externalId)));
    if (off.length) billsMoved(null);
    // Each payment's news is told once on this page, whichever counter's window saw it first.
    const once = (t) => { const k = text(t.externalId) + '|' + text(t.state).toUpperCase(); return !told.has(k) && told.add(k); };
    for (const t of fresh) {
      if (offRefs.has(text(t.externalId)) || !once(t)) continue;
      if (done(t)) {
        toast('PhonePe: ' + money(rupees(t.amountPaise)) + ' received');
        say(t);
      } else if (refunded(t)) toast(money(rupees(t.amountPaise)) + ' refunded by PhonePe', true);
    }
    for (const t of off) {
      if (!once(t)) continue;
      const bill = text(t.invoiceNo) || '—';
      toast(refunded(t) ? `${money(rupees(t.amountPaise))} refunded by PhonePe — it is off bill ${bill} now`
        : `PhonePe: ${money(rupees(t.amountPaise))} on bill ${bill} did not come through — it is off that bill now`, true);
    }
    // A bill inside closed books stays as filed: what PhonePe said goes to the owner to put right.
    for (const t of closed) {
      if (!once(t)) continue;
      const bill = text(t.invoiceNo) || '—';
      toast(`PhonePe reports the ${money(rupees(t.amountPaise))} on bill ${bill} as ${text(t.state).toUpperCase() || 'not completed'}. `
        + 'That bill is inside closed books and stays as filed — for the owner to put right with a note dated today.', true);
    }
  }

  // What the service holds that this page has not been told: payments another
  // counter's window filed first reach this counter too.
  async function catchUp() {
    const mark = markNow();
    if (!mark || mark !== fedBy) return;
    // Not read yet: from now on.
    const answer = await api().request('/phonepe/transactions?days=1&changedSince=' + encodeURIComponent(cursor || 'now'), { noHold: true });
    if (markNow() !== mark || !answer) return;
    if (answer.cursor) cursor = text(answer.cursor);
    // Only what differs from the copy held is news.
    const held = new Map(list.map((t) => [text(t.externalId), t]));
    const same = (a, b) => !!b && text(a.state).toUpperCase() === text(b.state).toUpperCase() && text(a.invoice) === text(b.invoice);
    const rows = (Array.isArray(answer.transactions) ? answer.transactions : [])
      .filter((t) => t && typeof t === 'object' && !same(t, held.get(text(t.externalId))));
    settle({ rows });
  }
  function keepUp() {
    if (poller) return;
    poller = setInterval(() => { if (on() && markNow() === fedBy) catchUp().catch(() => {}); }, CATCH_UP_MS);
    if (poller && typeof poller.unref === 'function') poller.unref();   // never what keeps a program running
  }

  function heard(payload) {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (p.note !== undefined && p.note !== null) {
      addNote(p);
      if (p.signin === true) toast(text(p.note), true);
      return;
    }
    if (Array.isArray(p.rows) && p.rows.length) take(p.rows).catch(() => {});
  }

  function listen() {
    const N = host();
    if (listening || !N || typeof N.listen !== 'function') return Promise.resolve();
    listening = true;
    return Promise.resolve()
      .then(() => N.listen('phonepe-rows', (e) => { try { heard(e && e.payload); } catch (err) { console.error(err); } }))
      .catch(() => { listening = false; });
  }

  // ---- Host commands
  async function ask(name, fallback) {
    const N = host();
    if (!N) return fallback;
    try { return await N.invoke(name, {}); } catch { return fallback; }
  }
  const isOpen = async () => (await ask('phonepe_open', false)) === true;
  const parked = async () => (await ask('phonepe_parked', false)) === true;
  const session = async () => { const s = await ask('phonepe_session', null); return s && typeof s === 'object' ? s : null; };
  const hide = async () => { await ask('phonepe_hide', null); return null; };
  const show = async () => { await ask('phonepe_show', null); return null; };
  async function close() {
    write(K_AUTO, '0');   // first: a failed close still keeps the next start from opening it
    await ask('phonepe_close', null);
  }

  async function connect({ quiet = false } = {}) {
    const N = host();
    if (!N) {
      if (!quiet) toast('This works in the Nurvo app on the counter, not in a browser tab', true);
      return false;
    }
    await listen();
    // The web view keeps PhonePe's sign-in: another shop's must not open here.
    const owner = ownerNow();
    const before = read(K_OWNER);
    if (owner && before && before !== owner) {
      try { await N.invoke('phonepe_close', {}); } catch { /* not open */ }
      await N.invoke('phonepe_forget', {});
    }
    if (owner) write(K_OWNER, owner);
    fedBy = markNow();
    await N.invoke('phonepe_connect', { quiet: !!quiet });
    write(K_AUTO, '1');
    keepUp();
    return true;
  }

  async function boot() {
    if (!on()) return;
    try { await connect({ quiet: true }); } catch { return; }
    try { await load({ days: 1 }); } catch { /* the live feed fills the list anyway */ }
  }

  // Signing out: nothing of this shop's PhonePe stays in the page or on the screen.
  async function forget() {
    fedBy = '';
    list = [];
    cursor = '';
    told.clear();
    tell();
    const N = host();
    if (N) { try { await N.invoke('phonepe_close', {}); } catch { /* not open */ } }
  }

  // ---- The server's records
  // Every state: a payment PhonePe later took back stays listed, marked, on
  // the bill it stands on (candidates take only the completed ones).
  async function load({ days = 7, unattached = false } = {}) {
    const answer = await api().request(`/phonepe/transactions?days=${encodeURIComponent(days)}${unattached ? '&unattached=1' : ''}`);
    list = (answer && Array.isArray(answer.transactions) ? answer.transactions : []).slice(0, KEEP);
    if (answer && answer.cursor && !cursor) cursor = text(answer.cursor);
    tell();
    return list;
  }

  // The payment kept under a PhonePe reference, whatever its day: the list's
  // copy, else the server's; null when there is none or it cannot be read.
  async function payment(ref) {
    const want = text(ref);
    if (!want) return null;
    const held = list.find((t) => text(t.externalId) === want);
    return held || fromServer(want);
  }
  async function fromServer(ref) {
    try {
      const answer = await api().request('/phonepe/transactions?ref=' + encodeURIComponent(ref));
      const found = answer && Array.isArray(answer.transactions) ? answer.transactions : [];
      return found.find((t) => t && text(t.externalId) === ref) || null;
    } catch {
      return null;
    }
  }

  // What PhonePe later said of the payment a saved bill carries, for the
  // bill's box: "" while it stands, or once a credit note puts the bill right.
  // Read from the server every time: another counter's window may have heard it.
  async function laterWord(bill) {
    const ref = text(bill && bill.transactionRef);
    if (!ref) return '';
    const t = await fromServer(ref);
    const id = text(bill._id != null ? bill._id : bill.id);
    if (!t || done(t) || !id || text(t.invoice) !== id || text(t.putRightBy)) return '';
    return `PhonePe reports this ${money(rupees(t.amountPaise))} ${text(t.state).toUpperCase() || 'NOT COMPLETED'}`;
  }

  function candidates(amount, { minutes = 30 } = {}) {
    const want = Math.round((Number(amount) || 0) * 100);
    const since = Date.now() - minutes * 60000;
    return list.filter((t) => done(t) && !text(t.invoice) && paiseOf(t) === want && Date.parse(text(t.paidAt)) >= since);
  }

  // A payment on or off a bill moved its money (a khata bill collected, a cash
  // bill moved to UPI, or either undone): every screen showing dues reads the
  // bills, and the customer's advances, again.
  function billsMoved(party) {
    if (typeof Standing !== 'undefined' && Standing && party) { try { Standing.forget(party); } catch { /* asked again later */ } }
    if (typeof Reports === 'undefined' || !Reports) return;
    try { Reports.forget(); } catch { /* read again when next asked */ }
    Promise.resolve().then(() => Reports.load(true)).catch(() => {});
  }

  // `move`: only Settings → PhonePe, which shows the bill a payment is on, moves it off that bill.
  // `party`: the bill's customer {name, phone}, when the caller knows it.
  async function attach(txnId, invoiceId, { move = false, party = null } = {}) {
    const answer = await api().request('/phonepe/attach', {
      method: 'POST', body: { txnId, invoiceId: invoiceId == null || invoiceId === '' ? null : invoiceId, move: !!move },
    });
    const t = answer && answer.transaction;
    if (t && typeof t === 'object') {
      const bill = text(t.invoice);
      list = list.map((x) => {
        if (text(x._id) === text(txnId)) return Object.assign({}, x, t);
        // A bill carries one payment: the one it had before came off it on the server.
        if (bill && text(x.invoice) === bill) return offBill(x);
        return x;
      });
    }
    tell();
    if (answer && answer.billsChanged) billsMoved(party);
    return answer;
  }

  // A deleted bill's payment is free for another bill: the server freed it in the same delete.
  function billGone(billId) {
    const id = text(billId);
    if (!id || !list.some((t) => text(t.invoice) === id)) return;
    list = list.map((t) => (text(t.invoice) === id ? offBill(t) : t));
    tell();
  }

  // ---- Settings → PhonePe: the date window
  const range = { range: 'week', from: '', to: '' };
  const CHIPS = [['today', 'Today'], ['week', '7 days'], ['month', 'This month'], ['all', 'A year'], ['custom', 'Dates…']];

  function daysFor() {
    switch (range.range) {
      case 'today': return 2;
      case 'week': return 8;
      case 'month': return 32;
      case 'custom': {
        if (!range.from) return 365;
        const start = Date.parse(range.from);   // a bare date reads as midnight UTC
        if (!Number.isFinite(start)) return 365;
        return Math.min(365, Math.max(2, Math.ceil((Date.now() - start) / DAY_MS) + 2));
      }
      default: return 365;
    }
  }

  function within(paidAt) {
    const day = Dates.localDay(paidAt);
    if (!day) return true;   // an unreadable time is never hidden
    const today = Dates.today();
    switch (range.range) {
      case 'today': return day === today;
      case 'week': return day >= Dates.daysBack(6);
      case 'month': return day.slice(0, 7) === today.slice(0, 7);
      case 'custom': return (!range.from || day >= range.from) && (!range.to || day <= range.to);
      default: return true;
    }
  }

  function rangeLabel() {
    if (range.range !== 'custom') return (CHIPS.find(([id]) => id === range.range) || CHIPS[1])[1];
    return range.from || range.to ? `${range.from || '…'} to ${range.to || 'today'}` : 'Chosen dates';
  }
  const when = (v) => Dates.dayTime(v) || '—';

  // ---- Settings → PhonePe: the panel
  const ON_LINE = 'On: Nurvo opens PhonePe by itself when it starts, and payments on your QR come onto the counter. Switch off to stop all of it.';
  const OFF_LINE = 'Off: Nurvo never opens PhonePe and the counter does not watch for payments. Switch on if your shop takes payments on a PhonePe QR.';
  const STATES = {
    closed: ['Not connected', 'Open your PhonePe Business page and sign in there once. Nurvo never sees your PhonePe login — it stays on this computer.'],
    parked: ['Connected — running out of sight', 'The PhonePe window is off the screen and out of the taskbar, still reading payments. Do not close it — closing it stops the feed.'],
    shown: ['Connected', 'The PhonePe window is open and payments are coming through. Once the first one arrives it moves itself out of the way.'],
  };
  let panelStop = null;

  function draw(el) {
    if (!el) return;
    if (panelStop) { panelStop(); panelStop = null; }
    const use = autoOn();
    const top = `<label class="pp-use"><input type="checkbox" data-pp="use"${use ? ' checked' : ''}> Use PhonePe on this counter</label>`
      + `<p class="set-hint" data-pp="use-line">${esc(use ? ON_LINE : OFF_LINE)}</p>`;
    el.innerHTML = use ? `<div class="pp-wrap">${top}<div class="pp-card" data-pp="card"><p class="loading">Checking…</p></div>`
      + `<label class="pp-use"><input type="checkbox" data-pp="voice"${voiceOn() ? ' checked' : ''}> Say payments out loud</label>`
      + '<p class="set-hint">The amount, and which app it came from. PhonePe does not send the payer\'s name, so it cannot be read out.</p>'
      + '<p class="set-hint">On the counter, Alt+Q puts the UPI QR on the screen and moves the bill to UPI. A payment goes onto a bill by itself only when it was watched landing on that bill\'s square for its exact amount — any other payment can be put on a bill below.</p>'
      + '<div class="pp-chips" data-pp="chips"></div><div class="pp-list" data-pp="list"></div></div>'
      : `<div class="pp-wrap">${top}</div>`;
    const wrap = el.firstElementChild;
    wrap.querySelector('[data-pp="use"]').addEventListener('change', async (e) => {
      if (e.target.checked) write(K_AUTO, '1');
      else {
        await close();
        toast('PhonePe is switched off on this counter');
      }
      draw(el);
    });
    if (!use) return;
    wrap.querySelector('[data-pp="voice"]').addEventListener('change', (e) => {
      setVoice(e.target.checked);
      if (e.target.checked) say({ state: 'COMPLETED', amountPaise: 15000, paidAt: new Date().toISOString(), paymentApp: 'Google Pay' });
    });
    drawCard(wrap, el);
    drawChips(wrap);
    drawList(wrap, true);
    const stop = watch(() => {
      if (!wrap.isConnected) { stop(); return; }
      drawList(wrap, false);
      drawCard(wrap, el);
    });
    panelStop = stop;
  }

  async function drawCard(wrap, el) {
    const box = wrap.querySelector('[data-pp="card"]');
    const open = await isOpen();
    const away = open ? await parked() : false;
    const life = open ? await session() : null;
    if (!box.isConnected) return;
    const [head, line] = STATES[!open ? 'closed' : away ? 'parked' : 'shown'];
    let lifetime = '';
    if (life && life.open) {
      if (!Number(life.cookies)) lifetime = 'Not signed in to PhonePe yet.';
      else if (life.signinEnds) {
        lifetime = `Signed in on this computer until ${Dates.dayStamp(Number(life.signinEnds) * 1000)}. Until then Nurvo opens PhonePe by itself when it starts — nothing to press.`;
        if (Number(life.sessionOnly)) lifetime += ' Part of the sign-in ends when Nurvo is closed, so PhonePe may still ask for the OTP after a restart.';
      } else if (Number(life.sessionOnly)) {
        lifetime = 'PhonePe\'s sign-in on this computer ends whenever Nurvo is closed, so it will ask for the OTP each time Nurvo starts. Nurvo still opens the window for you.';
      }
    }
    const buttons = (open
      ? [[away ? 'show' : 'hide', away ? 'Bring the window back' : 'Put it out of the way'], ['off', 'Disconnect']]
      : [['connect', 'Connect PhonePe']]).concat([['refresh', 'Refresh the list']]);
    box.innerHTML = `<div class="pp-head${open ? ' pp-ok' : ''}" data-pp="head">${esc(head)}</div><p class="set-hint">${esc(line)}</p>`
      + (lifetime ? `<p class="pp-life" data-pp="life">${esc(lifetime)}</p>` : '')
      + `<div class="pp-acts">${buttons.map(([k, label]) => `<button type="button" class="${k === 'connect' ? 'primary' : 'ghost'}" data-act="${k}">${esc(label)}</button>`).join('')}</div>`;
    const act = (k, fn) => { const b = box.querySelector(`[data-act="${k}"]`); if (b) b.addEventListener('click', () => fn(b)); };
    act('connect', async (b) => {
      b.disabled = true;
      try { await connect({ quiet: false }); } catch (e) { toast(failText(e) || 'Could not open PhonePe', true); }
      setTimeout(() => drawCard(wrap, el), 900);   // the window takes a moment to come up
    });
    act('hide', async () => { await hide(); drawCard(wrap, el); });
    act('show', async () => { await show(); drawCard(wrap, el); });
    act('off', async () => {
      const B = billing();
      const yes = B && typeof B.confirmBox === 'function' ? await B.confirmBox('Disconnect PhonePe?',
        'The window closes, Nurvo stops opening it when it starts, and no new payments come in until you connect again. Payments already here stay.') : true;
      if (!yes) return;
      await close();
      draw(el);
    });
    act('refresh', () => drawList(wrap, true));
  }

  function drawChips(wrap) {
    const box = wrap.querySelector('[data-pp="chips"]');
    box.innerHTML = CHIPS.map(([id, label]) => `<button type="button" class="pp-chip${range.range === id ? ' on' : ''}" data-chip="${id}">${esc(label)}</button>`).join('')
      + (range.range === 'custom' ? `<input ${Dates.dayBox(range.from)} data-pp="from" title="From"> to `
        + `<input ${Dates.dayBox(range.to)} data-pp="to" title="To — this day is included">` : '');
    for (const b of box.querySelectorAll('[data-chip]')) {
      b.addEventListener('click', () => {
        range.range = b.getAttribute('data-chip');
        if (range.range !== 'custom') { range.from = ''; range.to = ''; }
        drawChips(wrap);
        drawList(wrap, true);
      });
    }
    Dates.range(box.querySelector('[data-pp="from"]'), box.querySelector('[data-pp="to"]'), (ends) => {
      range.from = ends.from;
      range.to = ends.to;
      drawList(wrap, true);
    });
  }

  async function drawList(wrap, fetch) {
    const box = wrap.querySelector('[data-pp="list"]');
    if (fetch) {
      box.innerHTML = '<p class="loading">Fetching…</p>';
      try { await load({ days: daysFor() }); } catch (e) {
        if (box.isConnected) box.innerHTML = `<p class="pp-bad">${esc(failText(e) || 'Could not fetch')}</p>`;
        return;
      }
    }
    if (!box.isConnected) return;
    // A payment PhonePe reported otherwise is shown on the day it said so too.
    const shown = list.filter((t) => within(t.paidAt) || (text(t.reportedAt) && within(t.reportedAt)));
    const total = rupees(shown.filter(done).reduce((s, t) => s + paiseOf(t), 0));
    const n = shown.length;
    const rows = shown.map((t) => {
      const from = (text(t.customerName) ? `<b>${esc(t.customerName)}</b>` : '<span class="muted">name not sent</span>')
        + `<div class="pp-vpa">${esc(text(t.payerVpa) || '—')}${text(t.paymentApp) ? ' · ' + esc(t.paymentApp) : ''}</div>`;
      // Money that did not stay in goes on no bill; one it stands on stays named, and how it was put right.
      const later = !done(t) && /^(REFUNDED|FAILED)$/.test(text(t.state).toUpperCase());
      const bill = !done(t)
        ? (text(t.invoice) ? `<b>${esc(t.invoiceNo)}</b>` + (text(t.putRightBy)
          ? `<div class="pp-vpa" data-pp="put-right">put right by credit note ${esc(t.putRightBy)}</div>`
          : '<div class="pp-bad" data-pp="to-put-right">still on this bill — put it right with a credit note dated today</div>') : '—')
        : text(t.invoice)
          ? `${esc(t.invoiceNo)} <a href="#" data-pick="${esc(t._id)}">change</a>`
          : `<a href="#" data-pick="${esc(t._id)}">put on a bill</a>`;
      const state = esc(text(t.state) || '—') + (later && text(t.reportedAt) ? `<div class="pp-vpa">said ${esc(when(t.reportedAt))}</div>` : '');
      return `<tr${later ? ' class="pp-later"' : ''}><td>${esc(when(t.paidAt))}</td><td><b>${esc(money(rupees(t.amountPaise)))}</b></td><td>${from}</td>`
        + `<td class="${done(t) ? 'pp-done' : later ? 'pp-bad' : 'muted'}" data-pp="state">${state}</td><td data-pp="bill">${bill}</td>`
        + `<td class="pp-ref">${esc(t.externalId)}</td></tr>`;
    }).join('');
    const empty = list.length ? 'No payments in these dates. Pick a wider range above.' : 'Nothing yet. Connect above, and payments appear here as they come in.';
    box.innerHTML = `<p class="pp-line" data-pp="line">${n} payment${n === 1 ? '' : 's'} · ${esc(rangeLabel())} · <b>${esc(money(total))}</b></p>`
      + '<table class="pp-table"><thead><tr><th>When</th><th>Amount</th><th>From</th><th>Status</th><th>On bill</th><th>Reference</th></tr></thead>'
      + `<tbody>${rows || `<tr><td colspan="6" class="muted" data-pp="empty">${esc(empty)}</td></tr>`}</tbody></table>`;
    for (const a of box.querySelectorAll('[data-pick]')) {
      a.addEventListener('click', (e) => {
        e.preventDefault();
        const t = list.find((x) => text(x._id) === a.getAttribute('data-pick'));
        if (t) pickBill(t);
      });
    }
  }

  // ---- Putting a payment on a bill by hand
  function pickBill(txn) {
    const B = billing();
    if (!B || typeof B.modal !== 'function') return null;
    const amount = money(rupees(txn.amountPaise));
    const from = text(txn.paymentApp).trim() || handle(txn.payerVpa) || 'PhonePe';
    const onBill = text(txn.invoice);
    const html = `<h3>Put ${esc(amount)} on a bill</h3>`
      + `<p class="pp-sub">${esc(when(txn.paidAt))} · ${esc(from)}${onBill ? ` · now on <b>${esc(txn.invoiceNo)}</b>` : ''}</p>`
      + '<input type="search" class="pp-find" data-pp="find" placeholder="Bill number, patient name or phone…">'
      + '<div class="pp-bills" data-pp="bills"><p class="loading">Loading the recent bills…</p></div>'
      + (onBill ? '<div class="pp-acts"><button type="button" class="ghost" data-pp="off">Take it off this bill</button></div>' : '');
    return B.modal(html, (back, shut) => {
      const area = back.querySelector('[data-pp="bills"]');
      const find = back.querySelector('[data-pp="find"]');
      let bills = null;
      const paint = () => {
        if (!bills) return;
        const q = find.value.trim().toLowerCase();
        const fits = bills.filter((b) => !q || [b.invoiceId, b.invoiceNumber, b.customerName, b.customerPhone]
          .some((v) => text(v).toLowerCase().includes(q))).slice(0, 60);
        if (!fits.length) { area.innerHTML = '<p class="muted">No bill matches that.</p>'; return; }
        area.innerHTML = fits.map((b, i) => {
          const total = Number(b.grandTotal) || 0;
          const same = Math.round(total * 100) === paiseOf(txn);
          const figure = same ? `<b class="pp-same">${esc(money(total))}</b>`
            : `<span class="pp-differ">${esc(money(total))} · not ${esc(amount)}</span>`;
          const now = onBill && text(b._id) === onBill;
          return `<button type="button" class="pp-bill${now ? ' pp-now' : ''}" data-bill="${i}">`
            + `<span>${esc(text(b.invoiceId) || text(b.invoiceNumber) || '—')}</span> <span>${esc(text(b.customerName) || 'Cash sale')}</span> `
            + `<span class="muted">${esc(Dates.shortDay(b.date || b.createdAt))}</span> ${figure}${now ? ' <span class="muted">· on it now</span>' : ''}</button>`;
        }).join('');
        for (const button of area.querySelectorAll('[data-bill]')) {
          const bill = fits[Number(button.getAttribute('data-bill'))];
          button.addEventListener('click', async () => {
            button.disabled = true;
            try {
              const answer = await attach(txn._id, bill._id, { move: true, party: { name: bill.customerName, phone: bill.customerPhone } });
              toast(text(answer && answer.message) || amount + ' put on the bill');
              shut();
            } catch (e) {
              toast(failText(e) || 'Could not put it on that bill', true);
              button.disabled = false;
            }
          });
        }
      };
      find.addEventListener('input', paint);
      const off = back.querySelector('[data-pp="off"]');
      if (off) {
        off.addEventListener('click', async () => {
          try {
            const answer = await attach(txn._id, null, { party: { name: txn.customerName } });
            toast(text(answer && answer.message) || 'Taken off the bill');
            shut();
          } catch (e) { toast(failText(e) || 'Could not take it off', true); }
        });
      }
      api().request('/invoices?limit=60').then((answer) => {
        bills = answer && Array.isArray(answer.invoices) ? answer.invoices : answer && Array.isArray(answer.data) ? answer.data : [];
        paint();
      }, (e) => { area.innerHTML = `<p class="pp-bad">${esc(failText(e) || 'Could not fetch the bills')}</p>`; });
      find.focus();
    });
  }

  return {
    on, autoOn, connect, boot, listen, isOpen, parked, session, hide, show, close, forget,
    load, payment, laterWord, candidates, attach, billGone, watch, say, voiceOn, setVoice, rupees, spoken, handle, done,
    rows: () => list.slice(), notes: () => trail.slice(), lastSync: () => lastSyncAt,
    pickBill, draw, within, daysFor, range, rangeLabel,
  };
})();
