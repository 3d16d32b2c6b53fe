// The one ranking of medicines against what was typed, shared by the shop's
// shelf and the national list, so the same typing behaves the same in both.
// Every typed word must land; a word start beats a word middle; a typed number
// is a strength; the name beats the salt; slips are allowed only when nothing
// matches as typed. Holds no state.
const Search = (() => {
  const NUMBER = /^[0-9]+(\.[0-9]+)?$/;

  // Lower case; everything but a-z, 0-9, the full stop and the blank becomes a
  // blank. Runs of blanks are left as they are.
  const clean = (s) => String(s == null ? '' : s).toLowerCase().replace(/[^a-z0-9. ]/g, ' ');
  // A full stop at either end of a word is punctuation: "650." is the strength 650.
  const edgeDots = (w) => w.replace(/^\.+|\.+$/g, '');
  const wordsOf = (s) => clean(s).split(/\s+/).map(edgeDots).filter(Boolean);

  function terms(query) {
    const all = wordsOf(query);
    return {
      all,
      words: all.filter((w) => !NUMBER.test(w)),
      numbers: all.filter((w) => NUMBER.test(w)),
      raw: String(query == null ? '' : query).trim().toLowerCase().replace(/\s+/g, ' '),
    };
  }

  const startsWord = (text, w, spaced = ' ' + w) => text.startsWith(w) || text.includes(spaced);

  function slack(word) {
    const n = String(word).length;
    return n >= 8 ? 2 : n >= 5 ? 1 : 0;
  }

  // Optimal string alignment distance, given up once a whole row of the table
  // is past the allowance: at a counter only one or two slips are of interest.
  // Three rows of the table are kept and reused: the fuzzy pass over a shelf
  // asks this tens of thousands of times a keystroke.
  let rows3 = [new Int32Array(64), new Int32Array(64), new Int32Array(64)];
  function editDistance(a, b, allowance) {
    a = String(a); b = String(b);
    const over = allowance + 1;
    if (a === b) return 0;
    if (Math.abs(a.length - b.length) > allowance) return over;
    const m = b.length;
    if (rows3[0].length <= m) rows3 = [new Int32Array(m + 1), new Int32Array(m + 1), new Int32Array(m + 1)];
    let [before, prev, row] = rows3;
    for (let j = 0; j <= m; j++) prev[j] = j;
    for (let i = 1; i <= a.length; i++) {
      row[0] = i;
      let least = i;
      const ai = a.charCodeAt(i - 1);
      const aBefore = i > 1 ? a.charCodeAt(i - 2) : -1;
      for (let j = 1; j <= m; j++) {
        const bj = b.charCodeAt(j - 1);
        let v = prev[j - 1] + (ai === bj ? 0 : 1);
        if (row[j - 1] + 1 < v) v = row[j - 1] + 1;
        if (prev[j] + 1 < v) v = prev[j] + 1;
        if (i > 1 && j > 1 && ai === b.charCodeAt(j - 2) && aBefore === bj && before[j - 2] + 1 < v) v = before[j - 2] + 1;
        row[j] = v;
        if (v < least) least = v;
      }
      if (least > allowance) return over;
      const spare = before;
      before = prev;
      prev = row;
      row = spare;
    }
    return prev[m] > allowance ? over : prev[m];
  }

  // The smallest distance within the word's slack over the words of a text; else null.
  function nearestIn(text, word) {
    const s = slack(word);
    if (!s) return null;
    let best = s + 1;
    for (const w of wordsOf(text)) {
      const d = editDistance(word, w, s);
      if (d < best) best = d;
      if (best === 0) break;
    }
    return best <= s ? best : null;
  }

  // Every word seen in a row's texts gets a number in a book, so the fuzzy
  // pass works out each word's distance once per keystroke however many rows
  // share it (a shelf repeats its forms, companies and salts thousands of
  // times). The shelf has its book; a list ranked apart keeps its own, so its
  // hundreds of thousands of words never weigh on the shelf's keystrokes.
  const book = () => ({ of: new Map(), spelled: [], marks: new Int32Array(1024) });
  const shelfBook = book();
  function numbered(words, b) {
    if (b.spelled.length > 500000) Object.assign(b, book());
    const ids = new Int32Array(words.length);
    words.forEach((w, i) => {
      let id = b.of.get(w);
      if (id === undefined) {
        id = b.spelled.length; b.spelled.push(w); b.of.set(w, id);
        if (id >= b.marks.length) { const more = new Int32Array(b.marks.length * 2); more.set(b.marks); b.marks = more; }
        b.marks[id] = lettersOf(w);
      }
      ids[i] = id;
    });
    return { ids, of: b.of };
  }

  // The letters a word holds, one bit each (digits share the last six bits).
  // Every letter of one word missing from the other costs at least one slip,
  // so two words whose bits differ by more than the slack are never compared
  // letter by letter: most of a shelf's words are turned away by that alone.
  function lettersOf(w) {
    let m = 0;
    for (let i = 0; i < w.length; i++) {
      const c = w.charCodeAt(i);
      if (c >= 97 && c <= 122) m |= 1 << (c - 97);
      else if (c >= 48 && c <= 57) m |= 1 << (26 + (c - 48) % 6);
    }
    return m;
  }
  // `lettersOf` a text in the same pass as the letters that begin its words,
  // left in `startsFound`: a row is made ready by three of these.
  let startsFound = 0;
  function lettersIn(text) {
    let all = 0;
    let starts = 0;
    let before = 32;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      const bit = c >= 97 && c <= 122 ? 1 << (c - 97) : c >= 48 && c <= 57 ? 1 << (26 + (c - 48) % 6) : 0;
      all |= bit;
      if (before === 32) starts |= bit;
      before = c;
    }
    startsFound = starts;
    return all;
  }
  function bits(x) {
    x -= (x >>> 1) & 0x55555555;
    x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
    return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
  }

  // The numbers that stand as words of their own in a cleaned name, here the
  // text from `from` to `to`: its words with full stops at either end taken
  // off, that are digits with at most one full stop inside.
  function numbersIn(text, from = 0, to = text.length) {
    const out = [];
    for (let i = from; i <= to;) {
      let j = text.indexOf(' ', i);
      if (j === -1 || j > to) j = to;
      let s = i;
      let e = j;
      while (s < e && text.charCodeAt(s) === 46) s++;
      while (e > s && text.charCodeAt(e - 1) === 46) e--;
      let dots = 0;
      let k = s;
      for (; k < e; k++) {
        const c = text.charCodeAt(k);
        if (c === 46) { if (++dots > 1) break; } else if (c < 48 || c > 57) break;
      }
      if (s < e && k === e) out.push(text.slice(s, e));
      i = j + 1;
    }
    return out;
  }

  // One text of a row cleaned, with which letters it holds and which begin
  // its words: a word with a letter the row lacks is turned away without
  // searching the text (most rows, for most words), and a word must start with
  // a letter its text has at a word's start.
  function part(text) {
    const cleaned = clean(text);
    const all = lettersIn(cleaned);
    return { text: cleaned, all, starts: startsFound };
  }

  // A row's texts cleaned once: what every rule below reads. Made of three
  // parts, so a list can keep a salt or company many rows share once.
  function joined(name, salt, other, hay = null) {
    return { name: name.text, salt: salt.text, other: other.text, hay, mask: name.all | salt.all | other.all, otherMask: other.all,
      starts: [name.starts, salt.starts, other.starts], nums: null, words: null };
  }
  // A shelf's row also keeps its texts joined (`hay`): a word most rows lack
  // is then turned away by one search.
  function prepare(row) {
    const name = part(row && row.name);
    const salt = part(row && row.salt);
    const other = part(row && row.other);
    return joined(name, salt, other, `${name.text} ${salt.text} ${other.text}`);
  }
  // Every word of a row's texts, in order.
  const rowWords = (p) => wordsOf(p.hay || `${p.name} ${p.salt} ${p.other}`);
  // Whether a word (holding no blank) is in any of a row's texts.
  const holds = (p, w) => (p.hay ? p.hay.includes(w) : p.name.includes(w) || p.salt.includes(w) || p.other.includes(w));

  // What scoring needs of the terms, worked out once per query: the cleaned
  // whole query, and for each word the distances found so far, by word number.
  function ask(t, b = shelfBook) {
    const whole = clean(t.raw);
    return { t, book: b, whole, wholeMask: t.raw.length >= 2 && whole.trim() ? lettersOf(whole) : -1, near: new Map(),
      slacks: t.all.map(slack), spaced: t.all.map((w) => ' ' + w), masks: t.all.map(lettersOf), firsts: t.all.map((w) => lettersOf(w[0])) };
  }
  const mayHold = (rowMask, mask) => (rowMask & mask) === mask;

  function nearestWord(p, q, w, s) {
    if (!s) return null;
    const b = q.book;
    if (!p.words || p.words.of !== b.of) p.words = numbered(Array.from(new Set(rowWords(p))), b);
    let seen = q.near.get(w);
    if (!seen || seen.of !== b.of) {
      seen = { of: b.of, d: new Int8Array(b.spelled.length + 1024).fill(-1), mark: lettersOf(w) };
      q.near.set(w, seen);
    }
    let best = s + 1;
    const mark = seen.mark;
    for (const id of p.words.ids) {
      if (id >= seen.d.length) { const more = new Int8Array(b.spelled.length + 1024).fill(-1); more.set(seen.d); seen.d = more; }
      let d = seen.d[id];
      if (d < 0) {
        const other = b.marks[id];
        d = bits(mark & ~other) > s || bits(other & ~mark) > s ? s + 1 : editDistance(w, b.spelled[id], s);
        seen.d[id] = d;
      }
      if (d < best) best = d;
      if (best === 0) break;
    }
    return best <= s ? best : null;
  }

  function scored(p, q, fuzzy) {
    const t = q.t;
    const { name, salt, other } = p;
    let points = 0;
    let slips = 0;

    // A code typed whole (a rack "R-1", a batch) before the query is split apart.
    if (q.wholeMask !== -1 && mayHold(p.otherMask, q.wholeMask) && other.includes(q.whole)) points += 40;

    for (let k = 0; k < t.all.length; k++) {
      const w = t.all[k];
      const sw = q.spaced[k];
      const short = w.length < 3;
      // Every rule needs the word somewhere in the row: most rows of a shelf
      // are turned away by its letters or its joined texts.
      let got = 0;
      if (mayHold(p.mask, q.masks[k]) && (!p.hay || p.hay.includes(w))) {
        const first = q.firsts[k];
        const starts = p.starts;
        if ((starts[0] & first) && startsWord(name, w, sw)) got = 12;
        else if (!short && name.includes(w)) got = 7;
        else if ((starts[1] & first) && startsWord(salt, w, sw)) got = 6;
        else if (!short && salt.includes(w)) got = 4;
        else if ((starts[2] & first) && startsWord(other, w, sw)) got = 5;
        else if (!short && (p.hay || other.includes(w))) got = 3;
      }
      if (got) { points += got; continue; }
      if (!fuzzy) return null;
      const d = nearestWord(p, q, w, q.slacks[k]);
      if (d === null) return null;
      points += 2;
      slips += d;
    }

    if (t.numbers.length) {
      if (!p.nums) p.nums = numbersIn(name);
      const inName = p.nums;
      for (const n of t.numbers) {
        if (inName.includes(n)) points += 10;
        else if (inName.length) points -= 6;
      }
    }

    if (name === t.raw) points += 60;
    else if (t.raw && name.startsWith(t.raw)) points += 25;
    else if (t.raw && name.includes(t.raw)) points += 10;

    points -= Math.min(6, Math.floor(name.length / 12));
    return points - 9 * slips;
  }

  function score(row, t, fuzzy = false) {
    return scored(prepare(row), ask(t), fuzzy);
  }

  // The same scoring for many rows against one query: the distances worked out
  // for one row's words serve the next. Takes rows made ready by `prepared`,
  // which a caller may keep from one keystroke to the next.
  function scorer(t, fuzzy = false, b = shelfBook) {
    const q = ask(t, b);
    return (p) => scored(p, q, fuzzy);
  }

  // What a shelf medicine is scored on.
  function shelfRow(med) {
    const x = (med && med.extra) || {};
    const other = [med.brand, med.sku, med.barcode];
    if (Array.isArray(x.barcodes)) other.push(...x.barcodes);
    other.push(med.category, x.rack);
    if (Array.isArray(x.batches)) for (const b of x.batches) other.push(b && (b.batchNo || b.batch));
    return {
      name: med.name,
      salt: x.salt || '',
      other: other.filter((v) => v != null && v !== '').join(' '),
    };
  }

  function codesOf(med) {
    const x = (med && med.extra) || {};
    const list = [med.barcode].concat(Array.isArray(x.barcodes) ? x.barcodes : [], [med.sku]);
    return list.map((c) => String(c == null ? '' : c).trim().toLowerCase()).filter(Boolean);
  }

  // Everything of a shelf medicine that its texts and codes are made from.
  const NONE = [];
  function inputsOf(med) {
    const x = (med && med.extra) || NONE;
    const batches = Array.isArray(x.batches) ? x.batches : NONE;
    return {
      name: med.name, brand: med.brand, sku: med.sku, barcode: med.barcode, category: med.category, salt: x.salt, rack: x.rack,
      codes: Array.isArray(x.barcodes) ? x.barcodes.slice() : NONE, nos: batches.map((b) => b && (b.batchNo || b.batch)),
    };
  }
  // The same, compared with what was kept, without making anything: this runs
  // for every medicine of the shelf at every keystroke.
  function sameInputs(med, was) {
    if (med.name !== was.name || med.brand !== was.brand || med.sku !== was.sku || med.barcode !== was.barcode
      || med.category !== was.category) return false;
    const x = med.extra;
    if (x == null) return was.salt === undefined && was.rack === undefined && !was.codes.length && !was.nos.length;
    if (x.salt !== was.salt || x.rack !== was.rack) return false;
    const codes = x.barcodes;
    if (Array.isArray(codes)) {
      if (codes.length !== was.codes.length) return false;
      for (let i = 0; i < codes.length; i++) if (codes[i] !== was.codes[i]) return false;
    } else if (was.codes.length) return false;
    const batches = x.batches;
    if (Array.isArray(batches)) {
      if (batches.length !== was.nos.length) return false;
      for (let i = 0; i < batches.length; i++) { const b = batches[i]; if ((b && (b.batchNo || b.batch)) !== was.nos[i]) return false; }
    } else if (was.nos.length) return false;
    return true;
  }

  // A shelf medicine's cleaned texts and codes, kept while everything they are
  // made from reads the same: the counter ranks the whole shelf at every keystroke.
  const kept = new WeakMap();
  function shelfPrepared(med) {
    const was = kept.get(med);
    if (was && sameInputs(med, was.inputs)) return was;
    const entry = { inputs: inputsOf(med), p: prepare(shelfRow(med)), codes: codesOf(med) };
    kept.set(med, entry);
    return entry;
  }

  function matches(med, query) {
    const t = terms(query);
    if (!t.all.length) return !t.raw;   // typed, but nothing a name can hold: nothing matches
    return score(shelfRow(med), t, false) !== null;
  }

  function stockOf(med) {
    if (typeof Bill !== 'undefined' && Bill && typeof Bill.stockOf === 'function') return Number(Bill.stockOf(med)) || 0;
    return Number(med && med.quantity) || 0;
  }

  const collator = typeof Intl !== 'undefined' ? new Intl.Collator() : null;
  const byName = (a, b) => (collator ? collator.compare(a, b) : String(a).localeCompare(String(b)));

  // The shelf's words and, for each, the medicines holding it: kept while the
  // list and every medicine's kept texts are the ones it was made from.
  let byWord = { list: null, entries: [], of: null, rows: { ids: new Int32Array(0), at: [] } };
  function wordsOfShelf(meds, ready) {
    const k = byWord;
    let fresh = k.list === meds && k.of === shelfBook.of && k.entries.length === ready.length;
    for (let i = 0; fresh && i < ready.length; i++) if (k.entries[i] !== ready[i]) fresh = false;
    if (fresh) return k.rows;
    const rows = new Map();
    for (let i = 0; i < ready.length; i++) {
      const e = ready[i];
      if (!e) continue;
      if (!e.p.words || e.p.words.of !== shelfBook.of) e.p.words = numbered(Array.from(new Set(rowWords(e.p))), shelfBook);
      for (const id of e.p.words.ids) {
        const at = rows.get(id);
        if (at) at.push(i); else rows.set(id, [i]);
      }
    }
    // Numbering the words may have begun the book afresh: the rows then hold the old numbers.
    if (ready.some((e) => e && e.p.words.of !== shelfBook.of)) return wordsOfShelf(meds, ready);
    // Kept as two lists side by side: walked whole at every slip keystroke.
    const words = { ids: Int32Array.from(rows.keys()), at: Array.from(rows.values()) };
    byWord = { list: meds, entries: ready.slice(), of: shelfBook.of, rows: words };
    return words;
  }

  // The medicines a slip pass can land on: for one word that allows slips,
  // those holding it as typed or a word within its slips. Found through the
  // shelf's words, so the pass scores a few rows rather than the whole shelf.
  function mayLand(meds, ready, q) {
    const t = q.t;
    let k = -1;
    for (let i = 0; i < t.all.length; i++) if (q.slacks[i] > 0 && (k < 0 || t.all[i].length > t.all[k].length)) k = i;
    const w = t.all[k];
    const s = q.slacks[k];
    const rows = wordsOfShelf(meds, ready);
    const only = new Uint8Array(meds.length);
    const mark = lettersOf(w);
    for (let i = 0; i < ready.length; i++) if (ready[i] && mayHold(ready[i].p.mask, mark) && holds(ready[i].p, w)) only[i] = 1;
    const { ids, at } = rows;
    for (let j = 0; j < ids.length; j++) {
      const id = ids[j];
      const other = shelfBook.marks[id];
      if (bits(mark & ~other) > s || bits(other & ~mark) > s || editDistance(w, shelfBook.spelled[id], s) > s) continue;
      for (const i of at[j]) only[i] = 1;
    }
    return only;
  }

  // What the last shelf ranked left, place by place: the medicine there (a
  // copy of the list: the page may change its array in place), its kept
  // entry, and whether that entry's texts held every word of the cleaned
  // query `typed`. Every word of a query is part of a word of any query typed
  // on from it, so a query that only grew lands on those rows alone, or on a
  // row changed since. Every row is still checked for change at every
  // keystroke; `moves` counts the keystrokes that found one.
  let last = { meds: [], ready: [], held: new Uint8Array(0), typed: null, moves: 0 };
  const CODE = 1000000;
  let found = { at: new Int32Array(1024), s: new Int32Array(1024), later: new Int32Array(1024) };

  function holdsAll(p, q) {
    const words = q.t.all;
    for (let k = 0; k < words.length; k++) if (!mayHold(p.mask, q.masks[k]) || !p.hay.includes(words[k])) return false;
    return true;
  }

  // The kept arrays made `n` long, what they held kept place by place.
  function placesFor(n) {
    const was = last;
    if (was.meds.length === n) return was;
    const meds = was.meds.slice(0, n);
    const ready = was.ready.slice(0, n);
    meds.length = n;
    ready.length = n;
    const held = new Uint8Array(n);
    held.set(was.held.subarray(0, Math.min(n, was.held.length)));
    return { meds, ready, held, typed: was.typed, moves: 0 };
  }

  // Each row of the list checked against what was kept: a medicine changed
  // or moved since is made ready again and marked as holding the query, so a
  // query that grew scores it too. Answers whether any row changed.
  function settle(meds, places) {
    const { meds: kept, ready, held } = places;
    let moved = false;
    for (let i = 0; i < meds.length; i++) {
      const med = meds[i];
      const e = ready[i];
      if (kept[i] === med && e && sameInputs(med, e.inputs)) continue;
      kept[i] = med;
      ready[i] = med ? shelfPrepared(med) : undefined;
      held[i] = ready[i] ? 1 : 0;
      moved = true;
    }
    return moved;
  }

  // One pass of the rows of `places` against the query: which rows hold its
  // words (left in `held`), the hits in shelf order (places in `at`, scores
  // before stock in `scores`) and, for a single letter, the rows whose name
  // begins otherwise, put aside in `later`. With `grew`, rows that held the
  // last query's words are the only ones looked at. Answers [hits, put aside].
  function pass(places, q, letter, grew, at, scores, later) {
    const { ready, held } = places;
    const raw = q.t.raw;
    let hit = 0;
    let put = 0;
    for (let i = 0; i < ready.length; i++) {
      const e = ready[i];
      if (!e || (grew && !held[i])) continue;
      held[i] = holdsAll(e.p, q) ? 1 : 0;
      // A code typed whole is in the row's texts too: only held rows are looked at.
      if (!held[i]) continue;
      let s;
      if (e.codes.includes(raw)) s = CODE;
      else if (letter && !e.p.name.startsWith(letter)) { later[put++] = i; continue; }
      else if ((s = scored(e.p, q, false)) === null) continue;
      at[hit] = i; scores[hit] = s; hit++;
    }
    return [hit, put];
  }

  // A single letter lands on much of the shelf, and a box emptied is most
  // often typed into again: each letter's pass is kept while no row of the
  // list changes, and made for every letter while the page is idle. A kept
  // pass is exactly what the pass would leave, so the answer is the same.
  let byLetter = { places: null, moves: -1, kept: new Map() };
  function keptLetters(places) {
    if (byLetter.places !== places || byLetter.moves !== places.moves) byLetter = { places, moves: places.moves, kept: new Map() };
    return byLetter.kept;
  }
  // The pass of a single letter into `at`, `scores` and `later`, kept or made and kept.
  function letterPass(places, q, letter, at, scores, later) {
    const kept = keptLetters(places);
    const k = kept.get(letter);
    if (k) {
      places.held.set(k.held);
      at.set(k.at); scores.set(k.scores); later.set(k.later);
      return [k.at.length, k.later.length];
    }
    const [hit, put] = pass(places, q, letter, false, at, scores, later);
    kept.set(letter, { held: places.held.slice(), at: at.slice(0, hit), scores: scores.slice(0, hit), later: later.slice(0, put) });
    return [hit, put];
  }
  // A kept letter's hits put in the order the answer reads them: `rank`
  // (place in the name order: name, then shelf place) and `order` (hits by
  // score before stock, then that rank). Made while the page is idle: the
  // names are compared once, not at every keystroke.
  function putInOrder(places, k) {
    const name = (j) => String(places.meds[k.at[j]].name || '');
    const n = k.at.length;
    const byNameAt = Array.from({ length: n }, (_, j) => j).sort((x, y) => byName(name(x), name(y)) || k.at[x] - k.at[y]);
    const rank = new Int32Array(n);
    byNameAt.forEach((j, r) => { rank[j] = r; });
    k.rank = rank;
    k.order = Int32Array.from(byNameAt).sort((x, y) => k.scores[y] - k.scores[x] || rank[x] - rank[y]);
  }

  // For each row holding a kept letter, the characters that follow it in the
  // row's texts, a bit each (two words a row): the letter's next key then
  // looks only at the rows holding the two together, not at every row
  // holding the letter anywhere.
  const slotOf = (c) => (c >= 97 && c <= 122 ? c - 97 : c >= 48 && c <= 57 ? 26 + c - 48 : c === 46 ? 36 : 37);
  function followers(places, k, letter) {
    const { ready } = places;
    const next = new Int32Array(2 * ready.length);
    for (let i = 0; i < ready.length; i++) {
      if (!k.held[i]) continue;
      const hay = ready[i].p.hay;
      for (let at = hay.indexOf(letter); at >= 0 && at + 1 < hay.length; at = hay.indexOf(letter, at + 1)) {
        const slot = slotOf(hay.charCodeAt(at + 1));
        next[2 * i + (slot >> 5)] |= 1 << (slot & 31);
      }
    }
    k.next = next;
  }
  // The held marks of a kept letter narrowed to the rows where `c` follows it.
  function narrow(held, next, c) {
    const slot = slotOf(c);
    const word = slot >> 5;
    const bit = 1 << (slot & 31);
    for (let i = 0; i < held.length; i++) if (held[i] && !(next[2 * i + word] & bit)) held[i] = 0;
  }

  // The first `limit` medicines of a kept letter, in order: its hits walked
  // by score before stock, stock looked up as each is reached. Stock adds at
  // most 5, so the walk ends at the first hit that cannot pass the last one
  // kept even in stock: the answer is the one every hit ranked would give.
  function firstOfLetter(meds, k, limit) {
    const { order, rank, at, scores } = k;
    const top = [];   // [score with stock, hit], best first
    const before = (a, b) => b[0] - a[0] || rank[a[1]] - rank[b[1]];
    for (let n = 0; n < order.length; n++) {
      const j = order[n];
      const s = scores[j];
      if (top.length === limit) {
        const [worst, w] = top[limit - 1];
        const most = s === CODE ? s : s + 5;
        // Hits after this one score no more; at most as much, they follow it by name.
        if (most < worst || (most === worst && rank[j] > rank[w])) break;
      }
      const item = [s === CODE || !(stockOf(meds[at[j]]) > 0) ? s : s + 5, j];
      let i = top.length;
      while (i > 0 && before(item, top[i - 1]) < 0) i--;
      if (i < limit) { top.splice(i, 0, item); top.length = Math.min(top.length, limit); }
    }
    return top.map(([, j]) => meds[at[j]]);
  }

  const foundFor = (n) => {
    if (found.at.length < n) found = { at: new Int32Array(n), s: new Int32Array(n), later: new Int32Array(n) };
    return found;
  };
  const ALPHABET = 'abcdefghijklmnopqrstuvwxyz';
  // Makes the kept pass of each letter not yet kept for the last list ranked,
  // at most `most` of them; answers how many are still to make.
  function prepareLetters(most = ALPHABET.length) {
    const places = last;
    if (places.typed === null) return 0;
    const kept = keptLetters(places);
    const held = places.held.slice();
    let left = 0;
    for (const letter of ALPHABET) {
      const k = kept.get(letter);
      if (k && k.order) continue;
      if (most-- <= 0) { left++; continue; }
      if (!k) {
        const { at, s: scores, later } = foundFor(places.ready.length);
        letterPass(places, ask(terms(letter)), letter, at, scores, later);
      }
      const made = kept.get(letter);
      putInOrder(places, made);
      followers(places, made, letter);
    }
    // The marks answer the query typed last, not the letters made here.
    places.held.set(held);
    return left;
  }
  const prepared = (kept) => kept.size === ALPHABET.length && [...kept.values()].every((k) => k.order);
  // A letter at a time, whenever the page has nothing else to do: as many as
  // fit in the idle time the page is given, else one each short pause.
  let preparing = false;
  const idle = typeof requestIdleCallback === 'function' ? (fn) => requestIdleCallback(fn, { timeout: 1000 })
    : (fn) => setTimeout(() => fn(null), 20);
  function prepareSoon() {
    if (preparing || typeof setTimeout !== 'function' || prepared(keptLetters(last))) return;
    preparing = true;
    const step = (deadline) => {
      let left = prepareLetters(1);
      while (left > 0 && deadline && !deadline.didTimeout && deadline.timeRemaining() > 8) left = prepareLetters(1);
      if (left > 0) idle(step); else preparing = false;
    };
    idle(step);
  }

  function rank(list, query, limit = 40) {
    const meds = Array.isArray(list) ? list : [];
    const t = terms(query);
    if (!t.all.length) return t.raw ? [] : meds.slice(0, limit);
    const q = ask(t);
    const n = meds.length;
    const places = placesFor(n);
    const was = places.typed;
    const grew = was !== null && q.whole.startsWith(was);
    // Until this pass ends the held marks answer no query.
    places.typed = null;
    last = places;
    if (settle(meds, places)) places.moves++;
    // A kept letter's word grown by a second character: only the rows holding the two.
    const from = grew && was.length === 1 && t.all.length === 1 && t.all[0] === q.whole && q.whole.length === 2
      ? keptLetters(places).get(was) : null;
    if (from && from.next) narrow(places.held, from.next, q.whole.charCodeAt(1));
    const { at, s: scores, later } = foundFor(n);
    // A single letter: a cleaned name it begins scores at least 12 + 25 - 6
    // before stock, any other at most 12 + 10, and 5 for stock. Rows whose
    // name begins otherwise are scored only when fewer than `limit` names do.
    const letter = t.raw.length === 1 && t.words.length === 1 ? t.raw : '';
    let [hit, put] = letter ? letterPass(places, q, letter, at, scores, later) : pass(places, q, '', grew, at, scores, later);
    const whole = Number.isInteger(limit) && hit >= limit;
    if (put && !whole) hit = mergeLater(places.ready, q, at, scores, hit, later, put);
    places.typed = q.whole;
    prepareSoon();
    const ordered = letter && whole && limit > 0 ? keptLetters(places).get(letter) : null;
    if (ordered && ordered.order) return firstOfLetter(meds, ordered, limit);
    if (hit) hit = withStock(meds, at, scores, hit, limit);
    // A word under five letters allows no slip: with no such word the second pass finds what the first did.
    else if (q.slacks.some((k) => k > 0)) hit = slips(meds, places.ready, q, at, scores);
    return best(meds, at, scores, hit, limit);
  }

  // The rows put aside scored after all, every hit in shelf order again.
  function mergeLater(ready, q, at, scores, hit, later, put) {
    const firstAt = at.slice(0, hit);
    const firstScores = scores.slice(0, hit);
    let n = 0;
    let j = 0;
    for (let k = 0; k < put; k++) {
      const i = later[k];
      const s = scored(ready[i].p, q, false);
      if (s === null) continue;
      for (; j < hit && firstAt[j] < i; j++) { at[n] = firstAt[j]; scores[n] = firstScores[j]; n++; }
      at[n] = i; scores[n] = s; n++;
    }
    for (; j < hit; j++) { at[n] = firstAt[j]; scores[n] = firstScores[j]; n++; }
    return n;
  }

  // The hits with stock's 5 added, in place; answers how many are left. A row
  // more than 5 under the `limit`-th best score before stock is beaten by
  // `limit` rows whatever its stock, so it goes without its stock looked up.
  function withStock(meds, at, scores, n, limit) {
    const floor = Number.isInteger(limit) && limit > 0 && n > limit ? cutOf(scores, n, limit) - 5 : -Infinity;
    let kept = 0;
    for (let j = 0; j < n; j++) {
      const s = scores[j];
      if (s < floor) continue;
      at[kept] = at[j];
      scores[kept] = s === CODE || !(stockOf(meds[at[j]]) > 0) ? s : s + 5;
      kept++;
    }
    return kept;
  }

  // The `limit`-th highest of the first `n` scores. The scores are few
  // distinct figures: counted, not sorted.
  function cutOf(scores, n, limit) {
    const counts = new Map();
    for (let j = 0; j < n; j++) counts.set(scores[j], (counts.get(scores[j]) || 0) + 1);
    let taken = 0;
    for (const v of [...counts.keys()].sort((x, y) => y - x)) {
      taken += counts.get(v);
      if (taken >= limit) return v;
    }
    return -Infinity;
  }

  // The pass that allows slips, over the medicines a slip can land on; its
  // hits go where the first pass's would have. Answers how many.
  function slips(meds, ready, q, at, scores) {
    const only = mayLand(meds, ready, q);
    const t = q.t;
    let n = 0;
    for (let i = 0; i < meds.length; i++) {
      if (!only[i]) continue;
      const e = ready[i];
      if (!e) continue;
      let s;
      if (e.codes.includes(t.raw)) s = CODE;
      else if ((s = scored(e.p, q, true)) === null) continue;
      else if (stockOf(meds[i]) > 0) s += 5;
      at[n] = i; scores[n] = s; n++;
    }
    return n;
  }

  // The medicines of the first `limit` of `n` hits (shelf places in `at`,
  // scores in `scores`) by score, then name, then shelf order, without putting
  // every hit in order: a one-letter query lands on much of the shelf. Only
  // the scores that can reach the answer are compared by name, and nothing is
  // made for a hit that is not shown.
  function best(meds, at, scores, n, limit) {
    const name = (j) => String(meds[at[j]].name || '');
    const before = (j, k) => scores[k] - scores[j] || byName(name(j), name(k)) || at[j] - at[k];
    let top;
    if (n <= limit) top = Array.from({ length: n }, (_, j) => j).sort(before);
    else {
      const cut = cutOf(scores, n, limit);
      const heap = [];     // the kept hits, the last of them on top
      const down = (i) => {
        for (;;) {
          const l = 2 * i + 1;
          const r = l + 1;
          let m = i;
          if (l < heap.length && before(heap[m], heap[l]) < 0) m = l;
          if (r < heap.length && before(heap[m], heap[r]) < 0) m = r;
          if (m === i) return;
          [heap[i], heap[m]] = [heap[m], heap[i]];
          i = m;
        }
      };
      for (let j = 0; j < n; j++) {
        if (scores[j] < cut) continue;
        if (heap.length < limit) {
          heap.push(j);
          for (let i = heap.length - 1; i > 0;) {
            const up = (i - 1) >> 1;
            if (before(heap[up], heap[i]) >= 0) break;
            [heap[i], heap[up]] = [heap[up], heap[i]];
            i = up;
          }
        } else if (before(j, heap[0]) < 0) {
          heap[0] = j;
          down(0);
        }
      }
      top = heap.sort(before);
    }
    return top.map((j) => meds[at[j]]);
  }

  return { terms, score, scorer, book, prepared: prepare, part, joined, holds, matches, rank, prepareLetters, editDistance, slack, nearestIn };
})();
