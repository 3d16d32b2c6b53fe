// The national medicine list. Unpacked on request (never by itself) into an
// IndexedDB store on this computer and searched there from then on; until it
// is unpacked, or when the local search fails, the service's server answers.
// The ranking is Search's.
const Master = (() => {
  const FILE = 'data/master.tsv.gz';
  // The A–Z dataset of Indian branded medicines, its first records (almost all
  // names start with "A"): 2,959 rows, prices of 2022–23, no pictures.
  const EDITION = '2023-az-2959-no-pictures';
  const DB_NAME = 'nurvo_pharmacy_master';
  const STORE = 'med';
  const SLICE = 4000;
  const EXACT_MOST = 4000;
  const NAME_MOST = 200;
  const SHELF_SLICE = 2000;
  const ROWS_KEY = 'ph_master_rows';
  const EDITION_KEY = 'ph_master_edition';
  // An install in progress, or one that never finished, is marked by a record
  // under key 0 (generated keys start at 1; the indexes skip it, having no
  // fields). While it is there the store counts as empty and searches go to
  // the server, so a half-unpacked list is never taken for the whole one.
  const UNFINISHED = 0;
  const ROWS = typeof IDBKeyRange !== 'undefined' ? () => IDBKeyRange.lowerBound(UNFINISHED, true) : () => null;

  let running = false;
  let conn = null;

  const fold = (s) => String(s == null ? '' : s).toLowerCase().replace(/\s+/g, ' ').trim();
  const key = (s) => String(s == null ? '' : s).toLowerCase().replace(/[^a-z0-9]+/g, ' ').trim();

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

  // Local storage that never throws.
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* full or locked */ } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* locked */ } },
  };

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
      store.set(ROWS_KEY, String(rows));
      store.set(EDITION_KEY, EDITION);
      report('done', rows, rows);
      return rows;
    } finally {
      running = false;
    }
  }

  async function forget() {
    const db = await open();
    try { await inTx(db, 'readwrite', (st) => { st.clear(); }); } catch { /* an emptied store is not worth a failure */ }
    store.del(ROWS_KEY);
    store.del(EDITION_KEY);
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

  function stale() {
    const rows = store.get(ROWS_KEY);
    if (rows == null || rows === '') return false;
    return store.get(EDITION_KEY) !== EDITION;
  }

  function asMedicine(row) {
    const r = row || {};
    const out = {
      name: r.name == null ? '' : String(r.name),
      brand: r.mfr || '',
      salt: r.salt || '',
      form: r.form || '',
      unit: r.unit || 'Strip',
      unitsPerPack: Number(r.perPack) || 0,
      mrp: Number(r.mrp) || 0,
    };
    if (r.img) out.img = r.img;
    if (r.rx) out.rx = 1;
    const k = key(out.name);
    if (k) out.mkey = k;
    return out;
  }

  // ---- searching
  async function fromServer(raw, limit) {
    try {
      const answer = await API.request(`/medicine-master?q=${encodeURIComponent(raw)}&limit=${limit}`);
      return answer && Array.isArray(answer.medicines) ? answer.medicines : [];
    } catch {
      return [];
    }
  }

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

  async function localSearch(t, limit) {
    const db = await open();
    let anchor = '';
    for (const w of t.all) if (w.length > anchor.length) anchor = w;
    const rest = t.all.filter((w) => w !== anchor);
    let rows = await gather(db, anchor, anchor.length >= 4);
    if (rest.length) rows = rows.filter((row) => { const text = narrowText(row); return rest.every((w) => text.includes(w)); });
    let fuzzy = false;
    if (!rows.length) {
      if (anchor.length < 4) return [];
      rows = await gather(db, anchor.slice(0, 4), false);
      fuzzy = true;
      if (!rows.length) return [];
    }
    const scored = [];
    rows.forEach((row, at) => {
      const s = Search.score({ name: row.name, salt: row.salt || '', other: row.mfr || '' }, t, fuzzy);
      if (s !== null) scored.push({ row, s, at, len: String(row.name).length });
    });
    scored.sort((a, b) => b.s - a.s || a.len - b.len || a.at - b.at);
    return scored.slice(0, limit).map((x) => x.row);
  }

  async function search(query, limit = 15) {
    const t = Search.terms(query);
    if (!t.raw || t.raw.length < 3 || !t.all.length) return [];   // "---", "@@@": nothing to find
    try {
      if (!(await ready())) return await fromServer(t.raw, limit);
      return await localSearch(t, limit);
    } catch {
      return fromServer(t.raw, limit);
    }
  }

  // ---- the shelf against the list: exact names only
  async function lookUpNames(names) {
    const db = await open();
    const found = new Array(names.length);
    for (let start = 0; start < names.length; start += SHELF_SLICE) {
      const end = Math.min(start + SHELF_SLICE, names.length);
      await inTx(db, 'readonly', (st) => {
        const idx = st.index('q');
        for (let i = start; i < end; i++) {
          for (const [n, name] of names[i].entries()) {
            asked(idx.get(name), (row) => { (found[i] = found[i] || [])[n] = row || null; });
          }
        }
      });
    }
    return found;
  }

  async function fillPictures(meds) {
    const list = (Array.isArray(meds) ? meds : []).filter((m) => m && fold(m.name) && !(m.extra && m.extra.img));
    if (!list.length || !(await ready())) return 0;
    let filled = 0;
    try {
      const db = await open();
      for (let start = 0; start < list.length; start += SHELF_SLICE) {
        const slice = list.slice(start, start + SHELF_SLICE);
        const rows = [];
        await inTx(db, 'readonly', (st) => {
          const idx = st.index('q');
          slice.forEach((m, i) => asked(idx.get(fold(m.name)), (row) => { rows[i] = row; }));
        });
        slice.forEach((m, i) => {
          const row = rows[i];
          if (!row || !row.img) return;
          m.extra = m.extra || {};
          m.extra.img = row.img;
          if (!m.extra.mkey) m.extra.mkey = key(row.name);
          filled++;
        });
      }
    } catch {
      return filled;
    }
    return filled;
  }

  const SHORT_WORDS = { tab: 'tablet', tabs: 'tablet', cap: 'capsule', caps: 'capsule', inj: 'injection',
    syp: 'syrup', syr: 'syrup', susp: 'suspension', oint: 'ointment', crm: 'cream', sol: 'solution' };

  function namesToTry(name) {
    const plain = fold(String(name == null ? '' : name).replace(/\./g, ' '));
    const long = plain.split(' ').map((w) => SHORT_WORDS[w] || w).join(' ');
    return long === plain ? [plain] : [plain, long];
  }

  async function saltsFor(meds) {
    const list = (Array.isArray(meds) ? meds : []).filter((m) => m && fold(m.name));
    if (!list.length || !(await ready())) return [];
    const found = await lookUpNames(list.map((m) => namesToTry(m.name)));
    const out = [];
    list.forEach((medicine, i) => {
      for (const row of found[i] || []) {
        const salt = row && row.salt ? String(row.salt).trim() : '';
        if (salt) { out.push({ medicine, salt }); return; }
      }
    });
    return out;
  }

  async function browse(opts = {}) {
    const skip = opts.skip == null ? 0 : opts.skip;
    const limit = opts.limit == null ? 60 : opts.limit;
    const mfr = String(opts.mfr == null ? '' : opts.mfr).trim();
    try {
      const answer = await API.request(`/medicine-master/browse?skip=${skip}&limit=${limit}`
        + (mfr ? `&mfr=${encodeURIComponent(mfr)}` : ''));
      return answer && Array.isArray(answer.medicines) ? answer.medicines : [];
    } catch {
      return [];
    }
  }

  return {
    FILE, EDITION,
    install, forget, count, ready, stale, search, asMedicine, key, tokens, rowOf,
    fillPictures, saltsFor, browse,
  };
})();
