// Kept copies of the big lists, in IndexedDB ("ph_shelf"), so a read that
// cannot reach the server answers with the last good copy and its age. Only
// reads are kept here; writes go through the offline queue.
const Shelf = (() => {
  const DB = 'ph_shelf';
  const STORE = 'snapshots';
  const OPEN_GIVE_UP_MS = 4000;

  // Opens afresh each time; settles on success, error, "blocked" or after 4 s,
  // whichever is first. Anything but success answers null (nothing kept).
  function open() {
    return new Promise((resolve) => {
      let done = false;
      const settle = (db) => { if (done) { if (db) db.close(); return; } done = true; resolve(db); };
      setTimeout(() => settle(null), OPEN_GIVE_UP_MS);
      let req;
      try { req = globalThis.indexedDB.open(DB, 1); } catch { settle(null); return; }
      req.onupgradeneeded = () => {
        try { if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE); } catch { /* ignored */ }
      };
      req.onsuccess = () => settle(req.result);
      req.onerror = () => settle(null);
      req.onblocked = () => settle(null);
    });
  }

  async function withStore(mode, work) {
    const db = await open();
    if (!db) return null;
    try {
      return await new Promise((resolve) => {
        let out = null;
        const tx = db.transaction(STORE, mode);
        const st = tx.objectStore(STORE);
        Promise.resolve(work(st, (v) => { out = v; })).catch(() => resolve(null));
        tx.oncomplete = () => resolve(out);
        tx.onerror = () => resolve(null);
        tx.onabort = () => resolve(null);
      });
    } catch { return null; } finally { db.close(); }
  }

  // Every kept copy belongs to the person signed in when it was read; a write
  // begun under another sign-in is dropped, and another person's copy is never answered.
  const api = () => (typeof API !== 'undefined' ? API : null);
  const markNow = () => (api() ? api().signInNow() : '');
  const owner = () => (api() ? api().person() : '');
  const still = (mark) => markNow() === mark;
  const changed = () => Object.assign(new Error(api() ? api().SIGN_IN_CHANGED_WORDS : 'The sign-in changed.'),
    { signInChanged: true });

  function last(name) {
    const who = owner();
    return withStore('readonly', (st, answer) => {
      const r = st.get(name);
      r.onsuccess = () => {
        const v = r.result;
        answer(v && typeof v === 'object' && (v.who ?? '') === who ? v : null);
      };
    }).catch(() => null);
  }

  function put(name, record, mark) {
    return withStore('readwrite', (st) => {
      if (!still(mark)) return;
      st.put(Object.assign({}, record, { who: owner() }), name);
    }).catch(() => null);
  }

  // Callers never wait on this: a slow disk must not hold up a fresh answer.
  function keep(name, rows, mark = markNow()) {
    put(name, { at: Date.now(), rows: Array.isArray(rows) ? rows : [] }, mark);
  }

  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null) ? String(r._id != null ? r._id : r.id) : null;

  // Changes to one kept list are folded together: while one rewrite of the
  // list is being written, every change asked meanwhile waits and goes into
  // the next one, so a burst of changes costs a few rewrites, not one each.
  const queues = new Map();
  function change(name, op) {
    let q = queues.get(name);
    if (!q) { q = { ops: [], writing: null }; queues.set(name, q); }
    return new Promise((resolve) => {
      q.ops.push({ op, resolve, mark: markNow() });
      if (!q.writing) q.writing = write(name, q);
    });
  }
  async function write(name, q) {
    try {
      while (q.ops.length) {
        const batch = q.ops.splice(0);
        const mark = markNow();
        const mine = batch.filter((b) => b.mark === mark);
        if (mine.length) {
          const rec = await last(name);
          let kept = !!(rec && Array.isArray(rec.rows));
          let rows = kept ? rec.rows.slice() : [];
          const at = rec && rec.at ? rec.at : Date.now();
          let any = false;
          for (const b of mine) {
            const next = b.op(rows, kept);   // null: nothing to change
            if (next) { rows = next; kept = true; any = true; }
          }
          if (any) await put(name, { at, rows }, mark);
        }
        batch.forEach((b) => b.resolve());
      }
    } finally {
      q.writing = null;
    }
  }
  // Resolves once every change asked so far is written.
  function settled() {
    return Promise.all([...queues.values()].map((q) => q.writing)).then(() => undefined);
  }

  function merge(name, row, options = {}) {
    const id = idOf(row);
    if (id == null) return Promise.resolve();
    const head = options.head !== false;
    return change(name, (rows) => {
      const i = rows.findIndex((r) => idOf(r) === id);
      if (i >= 0) rows[i] = Object.assign({}, rows[i], row);
      else if (head) rows.unshift(row);
      else rows.push(row);
      return rows;
    });
  }

  function drop(name, id) {
    const key = String(id);
    return change(name, (rows, kept) => (kept ? rows.filter((r) => idOf(r) !== key) : null));
  }

  // Kept rows first when the caller can repaint (onFresh), else fresh rows with
  // the kept copy as the fallback. Stale rows always carry their time. An answer
  // that lands under another sign-in is neither kept nor handed on.
  async function read(name, fetcher, onFresh) {
    const mark = markNow();
    // A change asked just before (an offline save's row) is part of the copy read.
    const q = queues.get(name);
    if (q && q.writing) await q.writing;
    const kept = await last(name);
    if (!still(mark)) throw changed();
    const keptRows = kept && Array.isArray(kept.rows) ? kept : null;
    if (onFresh && keptRows) {
      Promise.resolve().then(() => fetcher(keptRows)).then((rows) => {
        if (!still(mark)) return;
        keep(name, rows, mark);
        onFresh({ rows, stale: false, at: Date.now() });
      }, (e) => {
        if (!still(mark) || (e && e.signInChanged)) return;
        onFresh({ rows: keptRows.rows, stale: true, at: keptRows.at, offline: !!(e && e.offline),
          why: e && e.message ? e.message : String(e || ''), failed: true });
      });
      return { rows: keptRows.rows, stale: true, warm: true, at: keptRows.at };
    }
    let rows;
    try {
      rows = await fetcher(null);
    } catch (e) {
      if (!still(mark) || (e && e.signInChanged)) throw changed();
      if (keptRows) return { rows: keptRows.rows, stale: true, at: keptRows.at };
      throw e;
    }
    if (!still(mark)) throw changed();
    keep(name, rows, mark);
    return { rows, stale: false, at: Date.now() };
  }

  // A kept copy's time for the screen: local date, a space, local HH:MM.
  function when(t) {
    const d = new Date(Number(t));
    if (isNaN(d.getTime())) return '';
    return d.toLocaleDateString('en-IN') + ' ' + d.toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit' });
  }

  return { keep, last, read, merge, drop, settled, when };
})();
