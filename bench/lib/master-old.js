// The national list as it was kept before: one IndexedDB record per row with
// a word index and a name index, searched through IndexedDB at each keystroke.
// For the benchmarks and the test that compares answers only; never shipped.
// Its own database name, so it never meets the page's list. `search` takes the
// anchor rule: "longest" (as it was) or "rarest" (fewest index entries).
const MasterOld = (() => {
  const FILE = 'data/master.tsv.gz';
  const DB_NAME = 'bench_master_one_record_a_row';
  const STORE = 'med';
  const SLICE = 4000;
  const EXACT_MOST = 4000;
  const NAME_MOST = 200;
  // An install in progress, or one that never finished, is marked by a record
  // under key 0 (generated keys start at 1; the indexes skip it, having no
  // fields). While it is there the store counts as empty and searches go to
  // the server, so a half-unpacked list is never taken for the whole one.
  const UNFINISHED = 0;
  const ROWS = typeof IDBKeyRange !== 'undefined' ? () => IDBKeyRange.lowerBound(UNFINISHED, true) : () => null;

  let running = false;
  let conn = null;
  // The ranking as it was, when the page has it.
  const Ranking = typeof SearchOld !== 'undefined' ? SearchOld : Search;

  const fold = (s) => String(s == null ? '' : s).toLowerCase().replace(/\s+/g, ' ').trim();

  function tokens(name, salt) {
    const text = fold(name) + ' ' + fold(salt).replace(/\([^)]*\)/g, ' ');
    const out = [];
    for (const w of text.replace(/[^a-z0-9 ]/g, ' ').split(/\s+/)) {
      if (w.length < 3 || out.includes(w)) continue;
      out.push(w);
      if (out.length === 10) break;
    }
    return out;
  }

  // One line of the file as a stored row; null for a line that stores nothing.
  function rowOf(line) {
    if (!line) return null;
    const f = String(line).split('\t');
    const name = f[0] || '';
    if (!name) return null;
    const at = (i) => (f[i] == null ? '' : f[i]);
    const mrp = Number(at(1));
    const perPack = Number(at(5));
    const row = {
      name,
      q: fold(name),
      w: tokens(name, at(6)),
      mrp: at(1).trim() !== '' && Number.isFinite(mrp) ? mrp : 0,
      mfr: at(2),
      unit: at(3) || 'Strip',
      form: at(4),
    };
    if (Number.isFinite(perPack) && perPack > 1) row.perPack = perPack;
    if (at(6)) row.salt = at(6);
    if (at(7)) row.packLabel = at(7);
    if (at(8)) row.img = at(8);
    if (at(9)) row.rx = 1;
    return row;
  }

  // ---- the database
  function open() {
    if (conn) return conn;
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      return Promise.reject(new Error('This browser has no database to keep it in.'));
    }
    conn = new Promise((resolve, reject) => {
      let req;
      try { req = indexedDB.open(DB_NAME, 1); } catch (e) { reject(e); return; }
      req.onupgradeneeded = () => {
        const db = req.result;
        if (db.objectStoreNames.contains(STORE)) db.deleteObjectStore(STORE);
        const st = db.createObjectStore(STORE, { autoIncrement: true });
        st.createIndex('q', 'q', { unique: false });
        st.createIndex('w', 'w', { multiEntry: true });
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another page deleting or upgrading the database: let it, and open afresh next time.
        db.onversionchange = () => { db.close(); conn = null; };
        resolve(db);
      };
      req.onerror = () => {
        const e = req.error;
        reject(new Error((e && e.message) || 'Could not open the medicine list'));
      };
    });
    conn.catch(() => { conn = null; });
    return conn;
  }

  // Runs fill(store) in one transaction; settles when the transaction completes.
  function inTx(db, mode, fill) {
    return new Promise((resolve, reject) => {
      let tx;
      try { tx = db.transaction(STORE, mode); } catch (e) { reject(e); return; }
      let out;
      tx.oncomplete = () => resolve(out);
      tx.onerror = () => reject(tx.error || new Error('The medicine list could not be written'));
      tx.onabort = () => reject(tx.error || new Error('The medicine list could not be written'));
      try { out = fill(tx.objectStore(STORE)); } catch (e) { try { tx.abort(); } catch { /* already over */ } reject(e); }
    });
  }
  const asked = (req, into) => { req.onsuccess = () => { into(req.result); }; };

  // Rows stored and whether an install left its mark; one read-only transaction.
  async function state(db) {
    const s = {};
    await inTx(db, 'readonly', (st) => {
      asked(st.getKey(UNFINISHED), (k) => { s.unfinished = k !== undefined; });
      asked(st.count(ROWS()), (n) => { s.rows = n; });
    });
    return s;
  }

  // ---- installing
  async function unpacked(res) {
    const bytes = new Uint8Array(await res.arrayBuffer());
    if (bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      return new Response(stream).text();
    }
    return new TextDecoder('utf-8').decode(bytes);
  }

  async function install(onProgress) {
    if (running) return 0;
    running = true;
    const report = (phase, done, total) => {
      if (typeof onProgress !== 'function') return;
      try { onProgress({ phase, done, total }); } catch { /* the caller's drawing is not the install */ }
    };
    try {
      report('reading', 0, 0);
      const res = await fetch(FILE);
      if (!res.ok) throw new Error(`The medicine list is missing (${res.status})`);
      const lines = (await unpacked(res)).split('\n');
      const total = lines.length;
      const db = await open();
      await inTx(db, 'readwrite', (st) => { st.clear(); st.put({ unfinished: true }, UNFINISHED); });
      for (let start = 0; start < total; start += SLICE) {
        const end = Math.min(start + SLICE, total);
        await inTx(db, 'readwrite', (st) => {
          for (let i = start; i < end; i++) {
            const row = rowOf(lines[i]);
            if (row) st.add(row);
          }
        });
        report('storing', end, total);
      }
      await inTx(db, 'readwrite', (st) => { st.delete(UNFINISHED); });
      const { rows } = await state(db);
      report('done', rows, rows);
      return rows;
    } finally {
      running = false;
    }
  }

  async function forget() {
    const db = await open();
    try { await inTx(db, 'readwrite', (st) => { st.clear(); }); } catch { /* an emptied store is not worth a failure */ }
  }

  async function count() {
    try {
      const s = await state(await open());
      return s.unfinished ? 0 : s.rows;
    } catch {
      return 0;
    }
  }

  // Whether any row is stored, without counting them all: asked at every keystroke.
  async function ready() {
    try {
      const db = await open();
      const s = {};
      await inTx(db, 'readonly', (st) => {
        asked(st.getKey(UNFINISHED), (k) => { s.unfinished = k !== undefined; });
        asked(st.getKey(ROWS()), (k) => { s.any = k !== undefined; });
      });
      return !s.unfinished && s.any;
    } catch {
      return false;
    }
  }

  // ---- searching
  const range = (prefix) => IDBKeyRange.bound(prefix, prefix + '\uffff', false, true);

  async function gather(db, anchor, withNames) {
    const got = { w: [], q: [] };
    await inTx(db, 'readonly', (st) => {
      asked(st.index('w').getAll(range(anchor), EXACT_MOST), (rows) => { got.w = rows; });
      if (withNames) asked(st.index('q').getAll(range(anchor), NAME_MOST), (rows) => { got.q = rows; });
    });
    if (!got.w.length) return [];
    const seen = new Set();
    const out = [];
    for (const row of got.w.concat(got.q)) {
      const id = `${row.name}|${row.mfr}`;
      if (seen.has(id)) continue;
      seen.add(id);
      out.push(row);
    }
    return out;
  }

  const narrowText = (row) => ' ' + `${row.q || fold(row.name)} ${fold(row.salt)} ${fold(row.mfr)}`
    .replace(/[^a-z0-9 ]/g, ' ') + ' ';

  async function entries(db, w) {
    let n = 0;
    await inTx(db, 'readonly', (st) => asked(st.index('w').count(range(w)), (c) => { n = c; }));
    return n;
  }

  async function localSearch(t, limit, rule) {
    const db = await open();
    let anchor = '';
    for (const w of t.all) if (w.length > anchor.length) anchor = w;
    const longest = anchor;
    if (rule === 'rarest') {
      anchor = '';
      let fewest = Infinity;
      for (const w of t.all) {
        const n = await entries(db, w);
        if (n > 0 && (n < fewest || (n === fewest && w.length > anchor.length))) { anchor = w; fewest = n; }
      }
    }
    const rest = t.all.filter((w) => w !== anchor);
    let rows = anchor ? await gather(db, anchor, anchor.length >= 4) : [];
    if (rest.length) rows = rows.filter((row) => { const text = narrowText(row); return rest.every((w) => text.includes(w)); });
    let fuzzy = false;
    if (!rows.length) {
      if (longest.length < 4) return [];
      rows = await gather(db, longest.slice(0, 4), false);
      fuzzy = true;
      if (!rows.length) return [];
    }
    const scored = [];
    rows.forEach((row, at) => {
      const s = Ranking.score({ name: row.name, salt: row.salt || '', other: row.mfr || '' }, t, fuzzy);
      if (s !== null) scored.push({ row, s, at, len: String(row.name).length });
    });
    scored.sort((a, b) => b.s - a.s || a.len - b.len || a.at - b.at);
    return scored.slice(0, limit).map((x) => x.row);
  }

  async function search(query, limit = 15, rule = 'longest') {
    const t = Ranking.terms(query);
    if (!t.raw || t.raw.length < 3) return [];
    return localSearch(t, limit, rule);
  }
  // The anchor each rule takes for a query, to tell apart the answers that may differ.
  async function anchors(query) {
    const db = await open();
    const t = Ranking.terms(query);
    let longest = '';
    for (const w of t.all) if (w.length > longest.length) longest = w;
    let rarest = '';
    let fewest = Infinity;
    for (const w of t.all) {
      const n = await entries(db, w);
      if (n > 0 && (n < fewest || (n === fewest && w.length > rarest.length))) { rarest = w; fewest = n; }
    }
    return { longest, rarest };
  }

  return { install, forget, count, ready, search, anchors };
})();
