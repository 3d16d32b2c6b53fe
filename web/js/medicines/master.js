// The national medicine list. Unpacked on request (never by itself) into
// IndexedDB on this computer, read into memory once (on the first search, or
// when the counter is idle after it opens) and searched there; until it is
// unpacked, or when the local search fails, the service's server answers.
// The ranking is Search's.
//
// Layout: IndexedDB pays per commit and per record read, not for bytes, so the
// rows are kept as a few large blocks of text lines and the word index as one
// record of typed arrays. One record per row took a minute to unpack and
// 75–200 ms a keystroke at full size.
const Master = (() => {
  const FILE = 'data/master.tsv.gz';
  // Six public lists of Indian medicines merged by name: every row has a name,
  // nearly every one a maker; a composition on about one in four and a price on
  // about one in six (empty where the source has none); no pictures.
  const EDITION = 'in-six-lists-63684-no-pictures';
  const SHIPPED = {
    rows: 63684,
    about: 'Indian medicines by name and maker, with the composition of about one in four and a price for about one in six',
  };
  const DB_NAME = 'nurvo_pharmacy_master';
  // Version 1 kept a record per row in a store "med"; opening at 2 deletes it
  // whole, so a computer holding it has no list until it is unpacked again.
  const DB_VERSION = 2;
  const BLOCKS = 'blocks';
  const META = 'meta';
  const INDEX_KEY = 'index';
  // Written last, in the transaction that writes the index: without it the
  // blocks are an install that never finished, and nothing is read from them.
  const LIST_KEY = 'list';
  const SLICE = 4000;
  const BLOCK_SLICES = 10;
  const EXACT_MOST = 4000;
  // What the index holds as a word (see tokens).
  const INDEXED = /^[a-z0-9]{3,}$/;
  const NAME_MOST = 200;
  const SHELF_SLICE = 2000;
  const ROWS_KEY = 'ph_master_rows';
  const EDITION_KEY = 'ph_master_edition';

  let running = false;
  let conn = null;
  // The list in memory: { lines, words, starts, posts, byName }, or the promise of it.
  let mem = null;
  let loading = null;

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

  // The fields a search reads of a line, without building the whole row.
  function cellsOf(line) {
    const a = line.indexOf('\t');
    const name = a < 0 ? line : line.slice(0, a);
    let mfr = '';
    let salt = '';
    if (a >= 0) {
      const b = line.indexOf('\t', a + 1);
      if (b >= 0) {
        const c = line.indexOf('\t', b + 1);
        mfr = line.slice(b + 1, c < 0 ? line.length : c);
        let at = c;
        for (let i = 0; i < 3 && at >= 0; i++) at = line.indexOf('\t', at + 1);
        if (at >= 0) {
          const e = line.indexOf('\t', at + 1);
          salt = line.slice(at + 1, e < 0 ? line.length : e);
        }
      }
    }
    return { name, mfr, salt };
  }
  const nameOf = (line) => { const a = line.indexOf('\t'); return a < 0 ? line : line.slice(0, a); };

  // ---- the database
  function open() {
    if (conn) return conn;
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      return Promise.reject(new Error('This browser has no database to keep it in.'));
    }
    conn = new Promise((resolve, reject) => {
      let req;
      try { req = indexedDB.open(DB_NAME, DB_VERSION); } catch (e) { reject(e); return; }
      req.onupgradeneeded = () => {
        const db = req.result;
        for (const name of Array.from(db.objectStoreNames)) db.deleteObjectStore(name);
        db.createObjectStore(BLOCKS);
        db.createObjectStore(META);
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another page deleting or upgrading the database: let it, and open afresh next time.
        db.onversionchange = () => { db.close(); conn = null; drop(); };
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

  // Runs fill(stores) in one transaction; settles when the transaction completes.
  function inTx(db, mode, fill) {
    return new Promise((resolve, reject) => {
      let tx;
      try { tx = db.transaction([BLOCKS, META], mode); } catch (e) { reject(e); return; }
      let out;
      tx.oncomplete = () => resolve(out);
      tx.onerror = () => reject(tx.error || new Error('The medicine list could not be written'));
      tx.onabort = () => reject(tx.error || new Error('The medicine list could not be written'));
      try {
        out = fill({ blocks: tx.objectStore(BLOCKS), meta: tx.objectStore(META) });
      } catch (e) {
        try { tx.abort(); } catch { /* already over */ }
        reject(e);
      }
    });
  }
  const asked = (req, into) => { req.onsuccess = () => { into(req.result); }; };

  // The finished install's record, or undefined.
  async function listRecord(db) {
    let rec;
    await inTx(db, 'readonly', (st) => asked(st.meta.get(LIST_KEY), (r) => { rec = r; }));
    return rec;
  }

  // Local storage that never throws.
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* full or locked */ } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* locked */ } },
  };

  function drop() { mem = null; loading = null; }
  // Another page of this computer unpacked or forgot the list: read it afresh.
  if (typeof addEventListener === 'function') {
    addEventListener('storage', (e) => { if (e.key === ROWS_KEY || e.key === EDITION_KEY || e.key === null) drop(); });
  }

  // ---- the word index, kept whole: the distinct words in order, and for each
  // the rows holding it (in stored order) as one run of `posts`; `byName`, the
  // rows in order of folded name. The orders are those an IndexedDB index on
  // the words and on the folded name would give.
  function indexOf(lines) {
    const byWord = new Map();
    const names = new Array(lines.length);
    for (let id = 0; id < lines.length; id++) {
      const c = cellsOf(lines[id]);
      names[id] = fold(c.name);
      for (const w of tokens(c.name, c.salt)) {
        const ids = byWord.get(w);
        if (ids) ids.push(id); else byWord.set(w, [id]);
      }
    }
    const words = Array.from(byWord.keys()).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const starts = new Uint32Array(words.length + 1);
    let n = 0;
    words.forEach((w, i) => { starts[i] = n; n += byWord.get(w).length; });
    starts[words.length] = n;
    const posts = new Uint32Array(n);
    words.forEach((w, i) => posts.set(byWord.get(w), starts[i]));
    const byName = new Uint32Array(lines.length);
    for (let i = 0; i < byName.length; i++) byName[i] = i;
    byName.sort((a, b) => (names[a] < names[b] ? -1 : names[a] > names[b] ? 1 : a - b));
    return { words, starts, posts, byName };
  }

  // Reads the list into memory once; null when it is not (wholly) unpacked.
  function loaded() {
    if (mem) return Promise.resolve(mem);
    if (loading) return loading;
    const p = (async () => {
      const db = await open();
      const got = {};
      // The blocks are read only once the record of a finished install is found.
      await inTx(db, 'readonly', (st) => {
        asked(st.meta.get(LIST_KEY), (r) => {
          got.list = r;
          if (!r) return;
          asked(st.meta.get(INDEX_KEY), (x) => { got.index = x; });
          asked(st.blocks.getAll(), (b) => { got.blocks = b; });
        });
      });
      if (!got.list || !got.index || !got.blocks) return null;
      const lines = [];
      for (const text of got.blocks) if (text) for (const line of text.split('\n')) lines.push(line);
      if (lines.length !== got.list.rows) return null;
      const x = got.index;
      return { lines, words: x.words ? x.words.split('\n') : [], starts: x.starts, posts: x.posts, byName: x.byName };
    })();
    loading = p;
    p.then((m) => { if (loading === p) { mem = m; loading = null; if (m) leanUp(m); } }, () => { if (loading === p) loading = null; });
    return p;
  }

  // Reads the list into memory ahead of the first search, and its searched
  // texts once it is there; answers whether it is there.
  async function warm() {
    try {
      const m = await loaded();
      if (m) await leanUp(m);
      return !!m;
    } catch {
      return false;
    }
  }

  // ---- the searched texts of every row, made once in the page's spare turns
  // after the list is read: a row's cleaned name with its letter masks, its
  // salt and company as places in one table of cleaned texts (thousands of rows
  // share each), and a number standing for its name and company. A prefix of
  // three letters scores up to 4,000 rows; making each ready at the keystroke
  // was most of its time, and an object per row would hold several times the memory.
  const LEAN_SLICE = 2000;
  function leanUp(m) {
    if (m.leaning) return m.leaning;
    const n = m.lines.length;
    // `bits`: the name's letters and word-start letters; `parts`: a salt's or
    // company's cleaned text and masks (`Search.part`), `partOf` a row's two.
    const lean = {
      done: 0, names: new Array(n), bits: new Int32Array(n * 2), parts: [], partOf: new Int32Array(n * 2),
      lengths: new Uint32Array(n), twins: new Int32Array(n), shared: null, took: new Uint32Array(n), turn: 0,
    };
    m.lean = lean;
    const places = new Map();
    const placeOf = (text) => {
      let k = places.get(text);
      if (k === undefined) { k = lean.parts.length; lean.parts.push(Search.part(text)); places.set(text, k); }
      return k;
    };
    m.leaning = (async () => {
      for (let id = 0; id < n;) {
        if (mem !== m) return;
        const end = Math.min(n, id + LEAN_SLICE);
        for (; id < end; id++) {
          const c = cellsOf(m.lines[id]);
          const name = Search.part(c.name);
          lean.names[id] = name.text;
          lean.bits[2 * id] = name.all;
          lean.bits[2 * id + 1] = name.starts;
          lean.partOf[2 * id] = placeOf(c.salt);
          lean.partOf[2 * id + 1] = placeOf(c.mfr);
          lean.lengths[id] = c.name.length;
          lean.twins[id] = twinOf(c);
        }
        if (id < n) { lean.done = id; await breath(); }
      }
      // Which rows share their number with another: only those can be repeats.
      const sorted = lean.twins.slice().sort();
      const twice = new Set();
      for (let k = 1; k < n; k++) if (sorted[k] === sorted[k - 1]) twice.add(sorted[k]);
      lean.shared = new Uint8Array(n);
      for (let i = 0; i < n; i++) if (twice.has(lean.twins[i])) lean.shared[i] = 1;
      lean.done = n;
    })();
    return m.leaning;
  }

  // A number for a row's name and company: rows that differ nearly always differ in it.
  function twinOf(c) {
    let h = 0;
    for (let i = 0; i < c.name.length; i++) h = (Math.imul(h, 31) + c.name.charCodeAt(i)) | 0;
    h = (Math.imul(h, 31) + 124) | 0;
    for (let i = 0; i < c.mfr.length; i++) h = (Math.imul(h, 31) + c.mfr.charCodeAt(i)) | 0;
    return h;
  }

  // What the ranking reads of a made row, in one object filled afresh for each
  // row scored (an exact scoring keeps nothing on it). Made as the shelf's rows
  // are, so the ranking meets one shape of row from both.
  const view = Search.joined(Search.part(''), Search.part(''), Search.part(''));
  function viewOf(lean, id) {
    const salt = lean.parts[lean.partOf[2 * id]];
    const other = lean.parts[lean.partOf[2 * id + 1]];
    view.name = lean.names[id];
    view.salt = salt.text;
    view.other = other.text;
    view.mask = lean.bits[2 * id] | salt.all | other.all;
    view.otherMask = other.all;
    view.starts[0] = lean.bits[2 * id + 1];
    view.starts[1] = salt.starts;
    view.starts[2] = other.starts;
    view.nums = null;
    view.words = null;
    return view;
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

  // A turn for the page to draw, not slowed down in a hidden window as timers are.
  const breath = () => new Promise((resolve) => {
    if (typeof MessageChannel !== 'function') { setTimeout(resolve, 0); return; }
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); resolve(); };
    ch.port2.postMessage(0);
  });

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
      const pieces = (await unpacked(res)).split('\n');
      const total = pieces.length;
      const db = await open();
      drop();
      await inTx(db, 'readwrite', (st) => { st.meta.clear(); st.blocks.clear(); });
      const lines = [];
      let block = [];
      let blockNo = 0;
      for (let start = 0, slice = 1; start < total; start += SLICE, slice++) {
        const end = Math.min(start + SLICE, total);
        for (let i = start; i < end; i++) {
          const line = pieces[i];
          if (!line || line.charCodeAt(0) === 9) continue;
          lines.push(line);
          block.push(line);
        }
        if (slice % BLOCK_SLICES === 0 || end === total) {
          const text = block.join('\n');
          const no = blockNo++;
          block = [];
          await inTx(db, 'readwrite', (st) => { st.blocks.put(text, no); });
        } else {
          await breath();
        }
        report('storing', end, total);
      }
      const index = indexOf(lines);
      const rows = lines.length;
      await inTx(db, 'readwrite', (st) => {
        st.meta.put({ words: index.words.join('\n'), starts: index.starts, posts: index.posts, byName: index.byName }, INDEX_KEY);
        st.meta.put({ rows, blocks: blockNo, edition: EDITION }, LIST_KEY);
      });
      mem = { lines, ...index };
      leanUp(mem);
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
    drop();
    try { await inTx(db, 'readwrite', (st) => { st.meta.clear(); st.blocks.clear(); }); } catch { /* an emptied store is not worth a failure */ }
    store.del(ROWS_KEY);
    store.del(EDITION_KEY);
  }

  async function count() {
    try {
      const rec = await listRecord(await open());
      return rec ? Number(rec.rows) || 0 : 0;
    } catch {
      return 0;
    }
  }

  // Asked at every keystroke: the list in memory answers without the database.
  async function ready() {
    if (mem) return mem.lines.length > 0;
    if (running) return false;
    return (await count()) > 0;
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

  // The first of `length` places whose value is not below `before(i)` false.
  function lowest(length, before) {
    let lo = 0;
    let hi = length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (before(mid)) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // The words of the index that start with the prefix: [first, last + 1).
  function wordRange(m, prefix) {
    const from = lowest(m.words.length, (i) => m.words[i] < prefix);
    let to = from;
    while (to < m.words.length && m.words[to].startsWith(prefix)) to++;
    return [from, to];
  }
  const entries = (m, prefix) => { const [a, b] = wordRange(m, prefix); return m.starts[b] - m.starts[a]; };

  // The rows whose index word starts with the prefix, in index order (word,
  // then stored order), at most EXACT_MOST entries; with names, also at most
  // NAME_MOST rows whose folded name starts with it. Repeats (name and company)
  // are dropped, the first kept.
  function gather(m, prefix, withNames) {
    const ids = [];
    const [a, b] = wordRange(m, prefix);
    const last = Math.min(m.starts[b], m.starts[a] + EXACT_MOST);
    for (let p = m.starts[a]; p < last; p++) ids.push(m.posts[p]);
    if (!ids.length) return [];
    if (withNames) {
      const qAt = (i) => fold(nameOf(m.lines[m.byName[i]]));
      const n = m.byName.length;
      for (let i = lowest(n, (j) => qAt(j) < prefix), took = 0; i < n && took < NAME_MOST; i++, took++) {
        const q = qAt(i);
        if (!q.startsWith(prefix) || q.charCodeAt(prefix.length) === 0xffff) break;
        ids.push(m.byName[i]);
      }
    }
    // A repeat has the name and company of a row before it.
    const lean = m.lean;
    const seen = new Map();
    const out = [];
    // A row no other shares its number with is a repeat only of itself (the
    // word and name halves of the gathering can both hold it).
    const whole = lean && lean.done === m.lines.length;
    const turn = whole ? ++lean.turn : 0;
    for (const id of ids) {
      if (whole && !lean.shared[id]) {
        if (lean.took[id] !== turn) { lean.took[id] = turn; out.push(id); }
        continue;
      }
      const twin = lean && id < lean.done ? lean.twins[id] : twinOf(cellsOf(m.lines[id]));
      const was = seen.get(twin);
      if (was === undefined) seen.set(twin, id);
      else {
        const c = cellsOf(m.lines[id]);
        const same = (k) => { const o = cellsOf(m.lines[k]); return o.name === c.name && o.mfr === c.mfr; };
        if (typeof was === 'number' ? same(was) : was.some(same)) continue;
        seen.set(twin, typeof was === 'number' ? [was, id] : was.concat(id));
      }
      out.push(id);
    }
    return out;
  }

  // Whether a typed word lies in one run of letters and digits of a row's
  // cleaned texts: a word holding a full stop never does, and one without
  // (never holding a blank) does wherever the texts hold it.
  const inRun = (p, w) => !w.includes('.') && Search.holds(p, w);

  // A row's searched texts before they are made for every row: made at the
  // keystroke and kept, as the next keystroke gathers mostly the same rows.
  // The keeping is bounded.
  const KEEP_ROWS = 40000;
  function readyRow(m, id) {
    if (!m.ready) m.ready = new Map();
    let p = m.ready.get(id);
    if (p) return p;
    if (m.ready.size >= KEEP_ROWS) m.ready.clear();
    const c = cellsOf(m.lines[id]);
    p = Search.prepared({ name: c.name, salt: c.salt, other: c.mfr });
    m.ready.set(id, p);
    return p;
  }

  // A slip pass numbers a row's words: kept for the next keystroke, bounded.
  function wordsKept(m) {
    if (!m.spelt || m.spelt.size >= KEEP_ROWS) m.spelt = new Map();
    return m.spelt;
  }

  // The first `limit` scored rows: score, then the shorter name, then gathered
  // order. Only the rows whose score can reach them are put in order: a short
  // prefix scores thousands, and scores are few distinct figures.
  const before = (x, y) => y.s - x.s || x.len - y.len || x.at - y.at;
  function firstBy(scored, limit) {
    if (scored.length > 4 * limit) {
      const counts = new Map();
      for (const x of scored) counts.set(x.s, (counts.get(x.s) || 0) + 1);
      let taken = 0;
      for (const v of Array.from(counts.keys()).sort((x, y) => y - x)) {
        taken += counts.get(v);
        if (taken >= limit) { scored = scored.filter((x) => x.s >= v); break; }
      }
    }
    return scored.sort(before).slice(0, limit);
  }

  // The word looked up: the longest typed word (the first typed among equally
  // long ones). A word the index cannot hold whole (under three letters, or
  // with a full stop) never anchors: "d3" would find only the rows with a word
  // such as "d3k". A word no index word starts with is passed over. When the
  // longest word's rows are more than one read takes ("tablet"), the word
  // with the fewest rows (the longer at a tie) anchors instead, so "zeklo
  // tablet" is not cut off.
  function anchorOf(m, t) {
    let longest = '';
    let most = 0;
    let rarest = '';
    let fewest = Infinity;
    for (const w of t.all) {
      if (!INDEXED.test(w)) continue;
      const n = entries(m, w);
      if (!n) continue;
      if (w.length > longest.length) { longest = w; most = n; }
      if (n < fewest || (n === fewest && w.length > rarest.length)) { rarest = w; fewest = n; }
    }
    return most > EXACT_MOST ? rarest : longest;
  }

  function localSearch(m, t, limit) {
    const anchor = anchorOf(m, t);
    let rows = anchor ? gather(m, anchor, anchor.length >= 4) : [];
    const lean = m.lean;
    const rest = t.all.filter((w) => w !== anchor);
    if (rest.length) {
      rows = rows.filter((id) => {
        const p = lean && id < lean.done ? viewOf(lean, id) : readyRow(m, id);
        return rest.every((w) => inRun(p, w));
      });
    }
    let fuzzy = false;
    if (!rows.length) {
      // A slip is nearly always after the first four letters of the longest word.
      let longest = '';
      for (const w of t.all) if (w.length > longest.length) longest = w;
      if (longest.length < 4) return [];
      rows = gather(m, longest.slice(0, 4), false);
      fuzzy = true;
      if (!rows.length) return [];
    }
    const words = fuzzy ? wordsKept(m) : null;
    const scored = [];
    const score = Search.scorer(t, fuzzy, m.book || (m.book = Search.book()));
    rows.forEach((id, at) => {
      if (!lean || id >= lean.done) {
        const s = score(readyRow(m, id));
        if (s !== null) scored.push({ id, s, at, len: nameOf(m.lines[id]).length });
        return;
      }
      const v = viewOf(lean, id);
      if (words) v.words = words.get(id) || null;
      const s = score(v);
      if (words && v.words) words.set(id, v.words);
      if (s !== null) scored.push({ id, s, at, len: lean.lengths[id] });
    });
    return firstBy(scored, limit).map((x) => rowOf(m.lines[x.id]));
  }

  async function search(query, limit = 15) {
    const t = Search.terms(query);
    if (!t.raw || t.raw.length < 3 || !t.all.length) return [];   // "---", "@@@": nothing to find
    try {
      const m = mem || (running ? null : await loaded());
      if (!m || !m.lines.length) return await fromServer(t.raw, limit);
      return localSearch(m, t, limit);
    } catch {
      return fromServer(t.raw, limit);
    }
  }

  // ---- the shelf against the list: exact names only
  // The first row stored under a folded name, or null.
  function byFoldedName(m, q) {
    const n = m.byName.length;
    const qAt = (i) => fold(nameOf(m.lines[m.byName[i]]));
    const i = lowest(n, (j) => qAt(j) < q);
    return i < n && qAt(i) === q ? rowOf(m.lines[m.byName[i]]) : null;
  }

  // Whole shelves are looked up a slice at a time, the page drawing between.
  async function lookUp(list, each) {
    const m = await loaded();
    for (let start = 0; start < list.length; start += SHELF_SLICE) {
      if (start) await breath();
      const end = Math.min(start + SHELF_SLICE, list.length);
      for (let i = start; i < end; i++) each(list[i], (q) => byFoldedName(m, q));
    }
  }

  async function fillPictures(meds) {
    const list = (Array.isArray(meds) ? meds : []).filter((m) => m && fold(m.name) && !(m.extra && m.extra.img));
    if (!list.length || !(await ready())) return 0;
    let filled = 0;
    try {
      await lookUp(list, (m, find) => {
        const row = find(fold(m.name));
        if (!row || !row.img) return;
        m.extra = m.extra || {};
        m.extra.img = row.img;
        if (!m.extra.mkey) m.extra.mkey = key(row.name);
        filled++;
      });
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
    const out = [];
    await lookUp(list, (medicine, find) => {
      for (const name of namesToTry(medicine.name)) {
        const row = find(name);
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
    FILE, EDITION, SHIPPED,
    install, forget, count, ready, stale, warm, search, asMedicine, key, tokens, rowOf,
    fillPictures, saltsFor, browse,
  };
})();
