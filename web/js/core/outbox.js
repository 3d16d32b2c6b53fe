// Writes made while the line is down, kept in IndexedDB ("ph_outbox") and sent
// by themselves, oldest first, when it is back. Stock is kept as the MOVE, never
// as a count, and applied to the medicine as the server holds it when sent; a
// move never goes up ahead of the bill or purchase it belongs to. A row belongs
// to the shop that made it and is never sent under another sign-in; it names
// the business and the person it was made by, and is filed there, by them,
// whatever business the login stands in when the line is back.
const Outbox = (() => {
  const DB = 'ph_outbox';
  const STORE = 'queue';
  const IDS_KEY = 'ph_outbox_ids';
  const OPEN_GIVE_UP_MS = 4000;
  const DAY_MS = 86400000;
  const IDS_KEPT_MS = 180 * DAY_MS;
  const RETRY_MS = 30 * 60 * 1000;
  const BEAT_MS = 20000;
  const BEAT_GAP_MS = 45000;
  const NUDGE_GAP_MS = 4000;
  // A failure with no answer from the server that comes back this many times
  // in a row will not clear by itself: the row is set aside as refused.
  const LASTING_TRIES = 3;
  const TEMP = 'nvq-';

  const W = {
    TITLE: 'Saved on this computer',
    UNDER: 'These are saved on this computer and go to the server by themselves the moment the line is back. Nothing here is lost by closing the app.',
    NOTHING: 'Nothing is waiting — everything this computer has saved is on the server.',
    SEND: 'Send now',
    SENDING: 'Sending…',
    STILL_DOWN: 'Still no connection — everything is still here',
    THROW_TITLE: 'Throw this one away — it will not be sent',
    THROW_Q: 'Throw this away?',
    THROW_BODY: 'It will not be sent, and it goes off this computer. Anything already handed to a customer stays handed over.',
    NO_MED: 'The medicine this sold has not reached the server yet',
    NO_PMED: 'The medicine this purchase stocked has not reached the server yet',
    GONE: 'That medicine is no longer on the server',
    NO_PURCHASE: 'The purchase screen is not loaded',
    OWNERLESS: 'Kept before this computer knew which shop it was for — it cannot be sent; throw it away',
    NOT_PROPER: 'The server did not answer properly just now — trying again by itself (',
    REFUSED_AGAIN: ' — tried again by itself every half hour',
    ANOTHER_PERSON: 'made by another person — goes up under their name when they or the owner sign in here',
    REFUSED_NOW: ' was refused by the server and has not gone — ',
  };

  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const num = (v) => (typeof Money !== 'undefined' ? Money.num(v) : (Number.isFinite(Number(v)) ? Number(v) : 0));
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const api = () => (typeof API !== 'undefined' ? API : null);
  const part = (name) => {
    const table = {
      Shelf: () => (typeof Shelf !== 'undefined' ? Shelf : null),
      Bill: () => (typeof Bill !== 'undefined' ? Bill : null),
      Purchase: () => (typeof Purchase !== 'undefined' ? Purchase : null),
      Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
      Reports: () => (typeof Reports !== 'undefined' ? Reports : null),
      Parties: () => (typeof Parties !== 'undefined' ? Parties : null),
      Perms: () => (typeof Perms !== 'undefined' ? Perms : null),
    };
    return table[name] ? table[name]() : null;
  };
  const toast = (words, bad) => { const B = part('Billing'); if (B && typeof B.toast === 'function') B.toast(words, bad); };

  // ---- The rules: which writes may wait, and how each is shown.
  const RULES = [
    { path: '/invoices', kind: 'bill', wrap: 'invoice', shelf: 'invoices',
      label: (b) => trim('Bill ' + text(b.invoiceId)), who: (b) => trim(b.customerName) || 'Walk-in', amount: (b) => b.grandTotal },
    { path: '/products', kind: 'medicine', wrap: 'product', shelf: 'medicines',
      label: (b) => trim('Medicine: ' + text(b.name)), who: () => '', amount: (b) => b.sellingPrice },
    { path: '/purchases', kind: 'purchase', wrap: 'purchase', shelf: '',
      label: (b) => trim('Purchase ' + text(b.billNo)), who: (b) => trim(b.vendorName) || 'Supplier', amount: (b) => b.grandTotal },
    { path: '/vendors', kind: 'party', wrap: 'vendor', shelf: 'vendors',
      label: (b) => trim((b.type === 'customer' ? 'Customer' : 'Supplier') + ': ' + text(b.name)), who: (b) => trim(b.phone), amount: () => null },
    { path: '/expenses', kind: 'expense', wrap: 'expense', shelf: '',
      label: (b) => trim('Expense: ' + (trim(b.title) || text(b.category))), who: (b) => trim(b.category), amount: (b) => b.amount },
    { path: '/payments', kind: 'voucher', wrap: 'payment', shelf: (b) => 'payments:' + (b.direction === 'given' ? 'given' : 'received'),
      label: (b) => trim((b.direction === 'given' ? 'Payment' : 'Receipt') + ': ' + text(b.partyName)), who: (b) => trim(b.note), amount: (b) => b.amount },
  ];
  const shelfOf = (rule, body) => (typeof rule.shelf === 'function' ? rule.shelf(body) : rule.shelf);

  function ruleFor(method, path) {
    if (String(method).toUpperCase() !== 'POST') return null;
    const bare = text(path).split('?')[0];
    return RULES.find((r) => r.path === bare) || null;
  }

  // ---- Invented ids and the ones already swapped.
  let counter = 0;
  function invent() {
    let r = '';
    for (let i = 0; i < 6; i++) r += Math.floor(Math.random() * 36).toString(36);
    return TEMP + Date.now().toString(36) + '-' + (++counter).toString(36) + '-' + r;
  }
  const isTemp = (id) => typeof id === 'string' && id.startsWith(TEMP);

  function readIds() {
    let all = {};
    try { all = JSON.parse(globalThis.localStorage.getItem(IDS_KEY) || '{}') || {}; } catch { all = {}; }
    const now = Date.now();
    const out = {};
    for (const [k, v] of Object.entries(obj(all))) {
      if (v && v.id && now - num(v.at) < IDS_KEPT_MS) out[k] = v;
    }
    return out;
  }
  function learnId(temp, real) {
    const ids = readIds();   // reading drops the old ones, so writing them back removes them
    ids[temp] = { id: String(real), at: Date.now() };
    try { globalThis.localStorage.setItem(IDS_KEY, JSON.stringify(ids)); } catch { /* the run keeps its own map */ }
  }

  function realId(x) {
    const ids = readIds();
    const look = (id) => (isTemp(id) && ids[id] ? ids[id].id : id);
    if (x && typeof x === 'object') {
      for (const k of ['_id', 'id']) {
        if (x[k] != null && look(String(x[k])) !== String(x[k])) x[k] = look(String(x[k]));
      }
      return x;
    }
    return look(x == null ? x : String(x));
  }

  // Every invented id in the text is replaced by its real one: an id can sit
  // anywhere in a body, so the swap works on the JSON text, not on known fields.
  function swapText(s, map) {
    return String(s).replace(/nvq-[0-9a-z]+-[0-9a-z]+-[0-9a-z]{6}/g, (id) => (map[id] ? map[id] : id));
  }
  const swapBody = (body, map) => JSON.parse(swapText(JSON.stringify(body === undefined ? null : body), map));
  const tempsIn = (s) => String(s).match(/nvq-[0-9a-z]+-[0-9a-z]+-[0-9a-z]{6}/g) || [];

  // ---- Who is signed in, and the mark their requests carry.
  function ownerNow() {
    const A = api();
    if (!A || !A.tokens.access()) return '';
    const u = A.user.get();
    const id = u && (u.id != null ? u.id : u._id);
    return id == null ? '' : String(id);
  }

  // ---- Where and by whom work is made: the business this computer stands in,
  // and the staff member signed in (empty for the owner).
  const companies = () => (typeof Companies !== 'undefined' ? Companies : null);
  const placeHere = () => { const C = companies(); return C && typeof C.here === 'function' ? text(C.here()) : ''; };
  function personHere() {
    const A = api();
    const u = A && A.user.get();
    return u && u.role === 'staff' ? text(u.staffId) : '';
  }
  const staffNow = () => { const A = api(); const u = A && A.user.get(); return !!u && u.role === 'staff'; };
  // A row's work is filed by the person who made it: a staff login sends only
  // its own (rows from before rows named anybody go with anyone).
  const mayFile = (r) => !('person' in r) || !staffNow() || text(r.person) === personHere();
  // The kept lists on this computer are of the business it stands in.
  const keptHere = (r) => !text(r.company) || text(r.company) === placeHere();
  const placed = (r, opts) => (text(r.company) ? Object.assign({}, opts, { heldIn: text(r.company), madeBy: text(r.person) }) : opts);

  // ---- The store: one connection kept open (opening costs more than the
  // step), let go the moment another page wants to change or delete it;
  // opening is given up after 4 s.
  let conn = null;
  function open() {
    if (conn) return Promise.resolve(conn);
    return new Promise((resolve) => {
      let done = false;
      const settle = (db) => {
        if (done) { if (db) db.close(); return; }
        done = true;
        if (db) {
          conn = db;
          db.onversionchange = () => { db.close(); if (conn === db) conn = null; };
          db.onclose = () => { if (conn === db) conn = null; };
        }
        resolve(db);
      };
      setTimeout(() => settle(null), OPEN_GIVE_UP_MS);
      let req;
      try { req = globalThis.indexedDB.open(DB, 1); } catch { settle(null); return; }
      req.onupgradeneeded = () => {
        try { if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE, { keyPath: 'seq', autoIncrement: true }); } catch { /* ignored */ }
      };
      req.onsuccess = () => settle(req.result);
      req.onerror = () => settle(null);
      req.onblocked = () => settle(null);
    });
  }
  async function step(mode, work, again = true) {
    const db = await open();
    if (!db) return { ok: false };
    let tx;
    try {
      tx = db.transaction(STORE, mode);
    } catch {
      if (conn === db) conn = null;      // closed under us: open afresh once
      return again ? step(mode, work, false) : { ok: false };
    }
    return new Promise((resolve) => {
      let out;
      try { work(tx.objectStore(STORE), (v) => { out = v; }); } catch { resolve({ ok: false }); return; }
      tx.oncomplete = () => resolve({ ok: true, value: out });
      tx.onerror = () => resolve({ ok: false });
      tx.onabort = () => resolve({ ok: false });
    });
  }
  // What counting needs of each row, mirrored in memory from the last full read
  // and kept up by this page's own writes, so a count never reads every row.
  let mirror = null;
  const brief = (row) => ({ seq: row.seq, owner: text(row.owner), company: text(row.company), kind: row.kind, tempId: text(row.tempId), stuck: !!row.stuck, bound: boundTo(row) });
  const mirrored = (row) => { if (mirror && row && row.seq != null) mirror.set(row.seq, brief(row)); };

  const putRow = async (row) => {
    const got = await step('readwrite', (st, answer) => { const r = st.put(row); r.onsuccess = () => answer(r.result); });
    if (got.ok) mirrored(row);
    return got;
  };
  const deleteRow = async (seq) => {
    const got = await step('readwrite', (st) => { st.delete(seq); });
    if (got.ok && mirror) mirror.delete(seq);
    return got;
  };
  const addRow = async (row) => {
    const got = await step('readwrite', (st, answer) => { const r = st.add(row); r.onsuccess = () => answer(r.result); });
    if (got.ok) mirrored(Object.assign({}, row, { seq: got.value }));
    return got;
  };

  async function pending() {
    const got = await step('readonly', (st, answer) => {
      const r = st.getAll();
      r.onsuccess = () => answer(r.result || []);
    });
    if (!got.ok) return [];
    const rows = (Array.isArray(got.value) ? got.value : []).sort((a, b) => a.seq - b.seq);
    mirror = new Map(rows.map((r) => [r.seq, brief(r)]));
    return rows;
  }
  // This shop's rows, and rows kept before anybody's owner was known: shown, never sent.
  const shownTo = (owner) => (row) => text(row.owner) === owner || text(row.owner) === '';

  // ---- Counts and the event.
  const counts = { count: 0, stuckCount: 0, all: 0 };
  const isMove = (row) => row.kind === 'stock' || row.kind === 'pstock';
  const boundTo = (row) => (row.kind === 'stock' ? text(obj(row.body).bill) : row.kind === 'pstock' ? text(obj(row.body).purchase) : '');

  // Counting reads every row: a burst of changes asks for one count, not one each.
  let counting = null;
  function recountSoon() {
    if (!counting) counting = Promise.resolve().then(() => { counting = null; return recount(); });
    return counting;
  }

  async function recount() {
    const owner = ownerNow();
    if (!mirror) await pending();
    const rows = [...(mirror || new Map()).values()].filter(shownTo(owner));
    const waiting = new Set(rows.filter((r) => r.tempId).map((r) => r.tempId));
    const items = rows.filter((r) => !(isMove(r) && r.bound && waiting.has(r.bound)));
    counts.all = rows.length;
    counts.count = items.length;
    counts.stuckCount = items.filter((r) => r.stuck || !text(r.owner)).length;
    counts.unplaced = items.filter((r) => !text(r.company)).length;
    try {
      globalThis.dispatchEvent(new CustomEvent('ph-outbox', { detail: { count: counts.count, stuckCount: counts.stuckCount } }));
    } catch { /* no window */ }
    return counts;
  }

  // ---- Keeping writes.
  function keptInList(name, record, onlyWhenKept) {
    const S = part('Shelf');
    if (!S || !name) return Promise.resolve();
    return (async () => {
      if (onlyWhenKept && !(await S.last(name))) return;
      await S.merge(name, record);
    })().catch(() => {});
  }

  async function hold(method, path, body) {
    const rule = ruleFor(method, path);
    if (!rule) return null;
    const A = api();
    if (rule.kind === 'voucher' && !(A && A.serverHas('payref'))) return null;
    const owner = ownerNow();
    if (!owner) return null;   // nobody's row would be nobody's to send
    const copy = JSON.parse(JSON.stringify(obj(body)));
    const tempId = invent();
    if (!copy.clientRef) copy.clientRef = tempId;
    if (!copy.madeAt) copy.madeAt = new Date().toISOString();
    if (rule.kind === 'bill') copy.offlineSaved = true;
    const row = {
      at: Date.now(), owner, company: placeHere(), person: personHere(),
      method: 'POST', path: text(path), body: copy, kind: rule.kind, wrap: rule.wrap,
      shelf: shelfOf(rule, copy), tempId, label: rule.label(copy), who: rule.who(copy),
      amount: rule.amount(copy) == null ? null : num(rule.amount(copy)), tries: 0, why: '', stuck: false,
    };
    const saved = await addRow(row);
    if (!saved.ok) return null;
    seqOf.set(tempId, saved.value);
    const record = Object.assign({}, copy, { _id: tempId, id: tempId, createdAt: new Date().toISOString(), offline: true, pending: true });
    keptInList(row.shelf, record, rule.kind === 'voucher');
    recountSoon();
    return { success: true, offline: true, queued: true, [rule.wrap]: record };
  }

  // Rows kept by this page, by invented id, so a row is found without reading them all.
  const seqOf = new Map();
  async function rowByTemp(tempId) {
    if (seqOf.has(tempId)) {
      const got = await step('readonly', (st, answer) => { const r = st.get(seqOf.get(tempId)); r.onsuccess = () => answer(r.result); });
      if (got.ok && got.value && got.value.tempId === tempId) return got.value;
    }
    return (await pending()).find((r) => r.tempId === tempId) || null;
  }

  async function amend(tempId, patch) {
    const row = await rowByTemp(tempId);
    if (!row) return false;
    row.body = Object.assign({}, row.body, obj(patch));
    const rule = ruleFor(row.method, row.path);
    if (rule) { row.label = rule.label(row.body); row.who = rule.who(row.body); }
    const saved = await putRow(row);
    if (!saved.ok) return false;
    keptInList(row.shelf, Object.assign({}, obj(patch), { _id: tempId }));
    recountSoon();
    return true;
  }

  const thousandth = (n) => (typeof Money !== 'undefined' ? Money.qty(Math.abs(n)) : String(Math.round(Math.abs(n) * 1000) / 1000));

  async function holdStock(move) {
    const m = obj(move);
    const productId = text(m.productId);
    if (!productId) return false;
    const owner = ownerNow();
    if (!owner) return false;
    const packs = num(m.packs);
    const body = {
      productId, bill: text(m.bill), packs, ref: text(m.ref),
      batches: (Array.isArray(m.batches) ? m.batches : []).map((b) => ({ no: text(obj(b).no), units: num(obj(b).units) })),
    };
    // The document the move is made for: the server takes it under that document's key.
    const doc = obj(m.doc);
    if (text(doc.coll) && text(doc.id)) body.doc = { coll: text(doc.coll), id: text(doc.id) };
    const row = {
      at: Date.now(), owner, company: placeHere(), person: personHere(), method: 'STOCK', path: '/products/' + productId, body, kind: 'stock', wrap: '', shelf: '',
      tempId: '', label: 'Stock: ' + (trim(m.name) || 'medicine'), who: thousandth(packs) + (packs >= 0 ? ' out' : ' back'),
      amount: null, tries: 0, why: '', stuck: false,
    };
    const saved = await addRow(row);
    if (saved.ok) recountSoon();
    return saved.ok;
  }

  async function holdPurchaseStock(productId, name, purchase, move) {
    if (!text(productId) || !move) return false;
    const owner = ownerNow();
    if (!owner) return false;
    const lines = Array.isArray(obj(move).lines) ? move.lines : [];
    const inn = lines.reduce((s, l) => s + num(obj(l).stockIn), 0);
    const row = {
      at: Date.now(), owner, company: placeHere(), person: personHere(), method: 'PSTOCK', path: '/products/' + text(productId),
      body: { productId: text(productId), purchase: text(purchase), move }, kind: 'pstock', wrap: '', shelf: '',
      tempId: '', label: 'Stock in: ' + (trim(name) || 'medicine'), who: thousandth(inn) + (inn >= 0 ? ' in' : ' back'),
      amount: null, tries: 0, why: '', stuck: false,
    };
    const saved = await addRow(row);
    if (saved.ok) recountSoon();
    return saved.ok;
  }

  // ---- Sending.
  let running = null;
  let lastRunAt = 0;

  const localFailure = (words) => Object.assign(new Error(words), { local: true });

  async function sendMove(row, map, opts, note) {
    const body = swapBody(row.body, map);
    const id = text(body.productId);
    const sale = row.kind === 'stock';
    if (isTemp(id)) throw localFailure(sale ? W.NO_MED : W.NO_PMED);
    const B = part('Bill');
    // A login that may not edit medicines puts a purchase's goods alone on the
    // shelf, under the purchase's key, as the purchase screen does online.
    const M = part('Perms');
    const ownKey = !sale && !!M && typeof M.has === 'function' && !M.has('items_edit');
    let work;
    if (sale) {
      work = (p) => B.applyMove(p, body);
    } else {
      const P = part('Purchase');
      if (!P || typeof P.shelfAfter !== 'function') throw localFailure(W.NO_PURCHASE);
      work = ownKey ? (p) => P.goodsOnly(p, body.move) : (p) => obj(P.shelfAfter(p, body.move)).body;
    }
    // Read as the server holds it now, moved, and written naming the copy read.
    const doc = obj(body.doc);
    const bought = text(body.purchase);
    let stockFor = null;
    if (sale && text(doc.coll) && text(doc.id) && text(body.ref)) stockFor = { coll: text(doc.coll), id: text(doc.id), move: text(body.ref) };
    else if (ownKey && bought && !isTemp(bought)) stockFor = { coll: 'purchases', id: bought, move: 'pu:' + bought + ':' + id };
    const ask = stockFor ? Object.assign({}, opts, { stockFor }) : opts;
    let saved;
    try {
      saved = await B.writeCurrent(id, work, ask);
    } catch (e) {
      if (e && e.gone) throw localFailure(W.GONE);
      throw e;
    }
    if (keptHere(row)) note.kept.push(() => keptInList('medicines', saved));
  }

  async function sendWrite(row, map, opts, note) {
    const path = swapText(row.path, map);
    const body = swapBody(row.body, map);
    // The row's own reference stays as it was first sent, even once its
    // invented id is known by its real one: a row sent again after its page
    // went away is then found on file, not filed twice.
    if (body && typeof body === 'object' && obj(row.body).clientRef) body.clientRef = row.body.clientRef;
    const A = api();
    const answer = await A.request(path, Object.assign({ method: row.method, body }, opts));
    const a = obj(answer);
    const real = a[row.wrap] && typeof a[row.wrap] === 'object' ? a[row.wrap] : a.data && typeof a.data === 'object' ? a.data : null;
    const realOf = real ? (real._id != null ? real._id : real.id) : null;
    if (row.tempId && realOf != null && String(realOf) !== row.tempId) {
      map[row.tempId] = String(realOf);
      learnId(row.tempId, realOf);
      const S = part('Shelf');
      if (S && row.shelf && keptHere(row)) note.kept.push(() => S.drop(row.shelf, row.tempId).catch(() => {}));
    }
    if (real && row.shelf && keptHere(row)) note.kept.push(() => keptInList(row.shelf, real));
    if (a.renumbered && a.renumbered.now) note.renumbered.push({ was: text(a.renumbered.was), now: text(a.renumbered.now) });
    // A bill filed under a later number than it was kept with moves this computer's counter past it.
    const B = part('Bill');
    if (row.kind === 'bill' && real && keptHere(row) && B && typeof B.keepFiled === 'function') B.keepFiled(real.series, real.invoiceId || real.invoiceNumber);
  }

  // What a failure means for its row: stop the run, keep its place, or refuse it.
  function verdict(e, row) {
    if (e && (e.offline || e.signInChanged)) return 'stop';
    if (e && (e.status === 401 || e.sessionLost)) return 'stop';
    const s = e && e.status;
    if (e && e.noPermission) return 'refuse';         // no permission is not a passing state
    if (!s) return (num(row.tries) + 1 >= LASTING_TRIES) ? 'refuse' : 'again';
    if (s >= 500 || s === 408 || s === 429) return 'again';
    return 'refuse';
  }

  async function run(loud) {
    const A = api();
    // `sent` rows of every kind; `saved` what the chemist saved (a stock move goes with its document).
    const result = { sent: 0, saved: 0, stuck: 0, renumbered: [], kept: [], refused: [] };
    const sent = [];
    if (!A || !A.tokens.access()) return result;
    const owner = ownerNow();
    if (!owner) return result;
    const mine = (await pending()).filter((r) => text(r.owner) === owner && mayFile(r));
    if (!mine.length) return result;
    lastRunAt = Date.now();
    const mark = A.signInNow();
    const opts = { noHold: true, noLock: true, signIn: mark };
    const map = {};
    for (const [k, v] of Object.entries(readIds())) map[k] = v.id;
    const now = Date.now();
    const due = (r) => loud || !r.stuck || !(num(r.retryAt) > now);
    // Invented ids of rows that are not going up in this run: what names them waits.
    const held = new Set(mine.filter((r) => !due(r) && r.tempId).map((r) => r.tempId));

    // A failed row: written back to wait its turn again, or set aside as refused.
    const failed = async (row, e, v) => {
      const back = Object.assign({}, row, { tries: num(row.tries) + 1 });
      if (v === 'again') {
        back.why = W.NOT_PROPER + ((e && e.message) || (e && e.status) || 'no answer') + ')';
      } else {
        back.why = (e && e.message) || 'refused';
        back.stuck = true;
        back.retryAt = Date.now() + RETRY_MS;
        if (row.tempId) held.add(row.tempId);
        result.stuck++;
        result.refused.push(trim(row.label) + W.REFUSED_NOW + back.why);
      }
      await putRow(back);
    };

    // A sale's moves are gathered per medicine while the run goes (each only
    // after its bill went up) and written together at its end: one read and
    // one write for many bills, each move still taken off once by its reference.
    const groups = new Map();
    let hardStop = false;
    for (const row of mine) {
      if (!A.stillSignedIn(mark)) { hardStop = true; break; }
      if (!due(row)) { result.stuck++; continue; }
      const waitsOn = isMove(row) ? [boundTo(row)] : tempsIn(JSON.stringify(row.body) + row.path);
      if (waitsOn.some((id) => id && held.has(id))) {
        result.stuck++;
        if (row.tempId) held.add(row.tempId);
        continue;
      }
      if (row.kind === 'stock') {
        const body = swapBody(row.body, map);
        const id = text(body.productId);
        if (!isTemp(id)) {
          // One medicine of one business: the same id in two businesses is two medicines.
          const key = text(row.company) + '|' + id;
          if (!groups.has(key)) groups.set(key, { id, row, items: [] });
          groups.get(key).items.push({ row, body });
          continue;
        }
      }
      try {
        if (isMove(row)) await sendMove(row, map, placed(row, opts), result);
        else await sendWrite(row, map, placed(row, opts), result);
      } catch (e) {
        const v = verdict(e, row);
        if (v === 'stop') { hardStop = true; break; }
        await failed(row, e, v);
        if (v === 'again') break;   // the order holds: nothing behind it goes first
        continue;
      }
      sent.push(row.seq);
      result.sent++;
      if (!isMove(row)) result.saved++;
      if (sent.length >= DELETE_EVERY) await deleteSent(sent);
    }
    if (!hardStop) await sendGroups(groups, opts, result, failed, sent);
    await deleteSent(sent);
    // The kept lists take the run's changes together: one rewrite of each, not one a row.
    for (const apply of result.kept.splice(0)) apply();
    return result;
  }

  // Sent rows leave the store a batch at a time: sending one again after a
  // crash is harmless, since every kept write carries its reference and every
  // move its own, and the server files each once.
  const DELETE_EVERY = 50;
  async function deleteSent(seqs) {
    if (!seqs.length) return;
    const batch = seqs.splice(0);
    const got = await step('readwrite', (st) => { for (const q of batch) st.delete(q); });
    if (got.ok && mirror) for (const q of batch) mirror.delete(q);
  }

  const GROUP_MOST = 40;   // fewer than the references a medicine keeps
  async function sendGroups(groups, opts, result, failed, sent) {
    const B = part('Bill');
    for (const { id, row, items } of groups.values()) {
      const here = placed(row, opts);
      for (let at = 0; at < items.length; at += GROUP_MOST) {
        const chunk = items.slice(at, at + GROUP_MOST);
        // The moves name their documents, so the server takes them under those documents' keys.
        const named = chunk.map((it) => ({ doc: obj(it.body.doc), ref: text(it.body.ref) }));
        const stockFor = named.every((n) => text(n.doc.coll) && text(n.doc.id) && n.ref)
          ? named.map((n) => ({ coll: text(n.doc.coll), id: text(n.doc.id), move: n.ref })) : null;
        try {
          const saved = await B.writeCurrent(id, (p) => {
            let cur = p;
            let moved = false;
            for (const it of chunk) {
              const next = B.applyMove(cur, it.body);
              if (next) { cur = Object.assign({}, cur, next); moved = true; }
            }
            return moved ? { quantity: cur.quantity, extra: cur.extra, stockMoves: cur.stockMoves } : null;
          }, stockFor ? Object.assign({}, here, { stockFor }) : here);
          if (keptHere(row)) result.kept.push(() => keptInList('medicines', saved));
        } catch (e) {
          const err = e && e.gone ? localFailure(W.GONE) : e;
          const v = verdict(err, chunk[0].row);
          if (v === 'stop') return;
          for (const it of chunk) await failed(it.row, err, v);
          continue;
        }
        for (const it of chunk) { sent.push(it.row.seq); result.sent++; }
      }
    }
  }

  function flush(options = {}) {
    if (running) return Promise.resolve({ sent: 0, stuck: 0, renumbered: [], busy: true });
    const loud = !!obj(options).loud;
    running = (async () => {
      let result = { sent: 0, stuck: 0, renumbered: [] };
      let saved = 0;
      let refused = [];
      try {
        // The kept-list changes are applied in the run; what was saved and refused is said here.
        const { kept, saved: went, refused: no, ...said } = await run(loud);
        result = said;
        saved = went || 0;
        refused = no || [];
        const S = part('Shelf');
        if (S && typeof S.settled === 'function') await S.settled();
      } catch (e) {
        console.error(e);
      } finally {
        running = null;
      }
      await recount();
      if (result.sent > 0) {
        for (const name of ['Reports', 'Parties']) {
          const P = part(name);
          if (P && typeof P.forget === 'function') { try { P.forget(); } catch { /* ignored */ } }
        }
        if (saved > 0) toast(`${saved} saved while offline ${saved === 1 ? 'has' : 'have'} gone to the server`);
        // Lists drawn from the kept copies show the filed rows in place of the held ones.
        try { globalThis.dispatchEvent(new CustomEvent('ph-outbox-sent', { detail: { sent: result.sent } })); } catch { /* no window */ }
        for (const r of result.renumbered) toast(`Bill ${r.was} went up as ${r.now} — another bill had taken ${r.was} meanwhile`, true);
      }
      for (const words of refused) toast(words, true);
      return result;
    })();
    return running;
  }

  // ---- Keeping it going.
  let watching = false;
  const startIfWaiting = async (gap) => {
    if (running || Date.now() - lastRunAt < gap) return;
    const c = await recount();
    if (c.all > 0 && ownerNow()) flush();
  };
  async function watch() {
    const c = await recount();
    if (c.all > 0) flush();
    if (watching) return;
    watching = true;
    try { globalThis.addEventListener('online', () => { flush(); }); } catch { /* no window */ }
    setInterval(() => { startIfWaiting(BEAT_GAP_MS); }, BEAT_MS);
  }
  function nudge() {
    if (running || Date.now() - lastRunAt < NUDGE_GAP_MS) return;
    // Counted from the last count, so an answer never costs a store read when nothing waits.
    if (counts.all > 0) startIfWaiting(NUDGE_GAP_MS);
  }

  // ---- Throwing away a refused row, with what hangs on it.
  async function forget(seq) {
    const rows = await pending();
    const row = rows.find((r) => r.seq === seq);
    if (!row || !(row.stuck || !text(row.owner))) return false;
    const S = part('Shelf');
    if (S && row.shelf && row.tempId) { try { await S.drop(row.shelf, row.tempId); } catch { /* ignored */ } }
    if (row.tempId) {
      for (const r of rows) if (isMove(r) && boundTo(r) === row.tempId) await deleteRow(r.seq);
    }
    await deleteRow(row.seq);
    await recount();
    return true;
  }

  function statusOf(row, rows) {
    if (!text(row.owner)) return W.OWNERLESS;
    if (row.stuck) return text(row.why) + W.REFUSED_AGAIN;
    if (!mayFile(row)) return W.ANOTHER_PERSON;
    if (trim(row.why)) return text(row.why);
    const bound = boundTo(row);
    if (bound && (rows || []).some((r) => r.tempId === bound)) return row.kind === 'stock' ? 'goes with its bill' : 'goes with its purchase';
    return 'waiting for the line';
  }

  // ---- The dialog.
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  function made(ms) {
    const d = new Date(num(ms));
    if (isNaN(d.getTime())) return '';
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getDate()} ${MONTHS[d.getMonth()]} ${two(d.getHours())}:${two(d.getMinutes())}`;
  }
  const moneyText = (n) => (typeof Money !== 'undefined' ? Money.money(n) : '₹' + num(n).toFixed(2));

  async function box() {
    const B = part('Billing');
    if (!B || typeof B.modal !== 'function') return;
    const owner = ownerNow();
    const rows = (await pending()).filter(shownTo(owner));
    const refused = (r) => r.stuck || !text(r.owner);
    const lines = rows.map((r) => `<tr${refused(r) ? ' class="ob-refused"' : ''}>`
      + `<td><b>${esc(r.label)}</b></td><td>${esc(r.who)}</td>`
      + `<td class="num">${r.amount == null ? '' : esc(moneyText(r.amount))}</td>`
      + `<td>${esc(made(r.at))}</td>`
      + `<td${refused(r) ? ' class="bad"' : ''}>${esc(statusOf(r, rows))}</td>`
      + `<td>${refused(r) ? `<button type="button" class="ghost" data-throw="${r.seq}" title="${esc(W.THROW_TITLE)}">×</button>` : ''}</td></tr>`).join('');
    const html = `<h3>${W.TITLE}</h3>`
      + (rows.length
        ? `<div class="tablewrap"><table class="grid"><thead><tr><th>What</th><th>Who</th><th class="num">Amount</th><th>Made</th><th>Status</th><th></th></tr></thead><tbody>${lines}</tbody></table></div>`
          + `<p class="sub">${W.UNDER}</p>`
        : `<p class="sub">${W.NOTHING}</p>`)
      + `<div class="modal-actions">${rows.length ? `<button type="button" class="primary" data-send>${W.SEND}</button>` : ''}</div>`;
    B.modal(html, (back, close) => {
      const send = back.querySelector('[data-send]');
      if (send) {
        send.addEventListener('click', async () => {
          send.disabled = true;
          send.textContent = W.SENDING;
          const r = await flush({ loud: true });
          close();
          if (r.stuck > 0) toast(`${r.sent} sent · ${r.stuck} the server would not take`, true);
          else if (!r.sent) toast(W.STILL_DOWN, true);
          box();
        });
      }
      for (const b of back.querySelectorAll('[data-throw]')) {
        b.addEventListener('click', async () => {
          const ask = typeof B.confirmBox === 'function' ? B.confirmBox : async () => true;
          if (!(await ask(W.THROW_Q, esc(W.THROW_BODY)))) return;
          await forget(Number(b.getAttribute('data-throw')));
          close();
          box();
        });
      }
    });
  }

  return {
    hold, amend, holdStock, holdPurchaseStock, flush, watch, nudge, recount, box, forget, pending, statusOf,
    isTemp, realId, ruleFor, RULES,
    get busy() { return !!running; },
    get count() { return counts.count; },
    get stuckCount() { return counts.stuckCount; },
    counts: () => Object.assign({}, counts),
  };
})();
