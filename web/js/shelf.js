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

  function last(name) {
    return withStore('readonly', (st, answer) => {
      const r = st.get(name);
      r.onsuccess = () => {
        const v = r.result;
        answer(v && typeof v === 'object' ? v : null);
      };
    }).catch(() => null);
  }

  function put(name, record) {
    return withStore('readwrite', (st) => { st.put(record, name); }).catch(() => null);
  }

  // Callers never wait on this: a slow disk must not hold up a fresh answer.
  function keep(name, rows) {
    put(name, { at: Date.now(), rows: Array.isArray(rows) ? rows : [] });
  }

  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null) ? String(r._id != null ? r._id : r.id) : null;

  async function merge(name, row, options = {}) {
    const id = idOf(row);
    if (id == null) return;
    const head = options.head !== false;
    const rec = await last(name);
    const rows = rec && Array.isArray(rec.rows) ? rec.rows.slice() : [];
    const at = rec && rec.at ? rec.at : Date.now();
    const i = rows.findIndex((r) => idOf(r) === id);
    if (i >= 0) rows[i] = Object.assign({}, rows[i], row);
    else if (head) rows.unshift(row);
    else rows.push(row);
    await put(name, { at, rows });
  }

  async function drop(name, id) {
    const rec = await last(name);
    if (!rec || !Array.isArray(rec.rows)) return;
    const key = String(id);
    await put(name, { at: rec.at, rows: rec.rows.filter((r) => idOf(r) !== key) });
  }

  // Kept rows first when the caller can repaint (onFresh), else fresh rows with
  // the kept copy as the fallback. Stale rows always carry their time.
  async function read(name, fetcher, onFresh) {
    const kept = await last(name);
    const keptRows = kept && Array.isArray(kept.rows) ? kept : null;
    if (onFresh && keptRows) {
      Promise.resolve().then(() => fetcher(keptRows)).then((rows) => {
        keep(name, rows);
        onFresh({ rows, stale: false, at: Date.now() });
      }, (e) => {
        onFresh({ rows: keptRows.rows, stale: true, at: keptRows.at, offline: !!(e && e.offline),
          why: e && e.message ? e.message : String(e || ''), failed: true });
      });
      return { rows: keptRows.rows, stale: true, warm: true, at: keptRows.at };
    }
    try {
      const rows = await fetcher(null);
      keep(name, rows);
      return { rows, stale: false, at: Date.now() };
    } catch (e) {
      if (keptRows) return { rows: keptRows.rows, stale: true, at: keptRows.at };
      throw e;
    }
  }

  // A kept copy's time for the screen: local date, a space, local HH:MM.
  function when(t) {
    const d = new Date(Number(t));
    if (isNaN(d.getTime())) return '';
    return d.toLocaleDateString() + ' ' + d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  }

  return { keep, last, read, merge, drop, when };
})();
