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

  const startsWord = (text, w) => text.startsWith(w) || text.includes(' ' + w);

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

  // Every word seen in a row's texts gets a number, so the fuzzy pass works out
  // each word's distance once per keystroke however many rows share it (a shelf
  // repeats its forms, companies and salts thousands of times).
  let dictionary = new Map();
  let spelled = [];
  let marks = new Int32Array(1024);
  function numbered(words) {
    if (spelled.length > 500000) { dictionary = new Map(); spelled = []; marks = new Int32Array(1024); }
    const ids = new Int32Array(words.length);
    words.forEach((w, i) => {
      let id = dictionary.get(w);
      if (id === undefined) {
        id = spelled.length; spelled.push(w); dictionary.set(w, id);
        if (id >= marks.length) { const more = new Int32Array(marks.length * 2); more.set(marks); marks = more; }
        marks[id] = lettersOf(w);
      }
      ids[i] = id;
    });
    return { ids, of: dictionary };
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
  function bits(x) {
    x -= (x >>> 1) & 0x55555555;
    x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
    return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
  }

  // The numbers that stand as words of their own in a cleaned name.
  const numbersIn = (cleanName) => cleanName.split(' ').map(edgeDots).filter((w) => NUMBER.test(w));

  // A row's texts cleaned once: what every rule below reads.
  function prepare(row) {
    const name = clean(row && row.name);
    const salt = clean(row && row.salt);
    const other = clean(row && row.other);
    const hay = name + ' ' + salt + ' ' + other;
    return { name, salt, other, hay, nums: null, words: null };
  }

  // What scoring needs of the terms, worked out once per query: the cleaned
  // whole query, and for each word the distances found so far, by word number.
  const ask = (t) => ({ t, whole: clean(t.raw), near: new Map() });

  function nearestWord(p, q, w) {
    const s = slack(w);
    if (!s) return null;
    if (!p.words || p.words.of !== dictionary) p.words = numbered(Array.from(new Set(wordsOf(p.hay))));
    let seen = q.near.get(w);
    if (!seen || seen.of !== dictionary) {
      seen = { of: dictionary, d: new Int8Array(spelled.length + 1024).fill(-1), mark: lettersOf(w) };
      q.near.set(w, seen);
    }
    let best = s + 1;
    const mark = seen.mark;
    for (const id of p.words.ids) {
      if (id >= seen.d.length) { const more = new Int8Array(spelled.length + 1024).fill(-1); more.set(seen.d); seen.d = more; }
      let d = seen.d[id];
      if (d < 0) {
        const other = marks[id];
        d = bits(mark & ~other) > s || bits(other & ~mark) > s ? s + 1 : editDistance(w, spelled[id], s);
        seen.d[id] = d;
      }
      if (d < best) best = d;
      if (best === 0) break;
    }
    return best <= s ? best : null;
  }

  function scored(p, q, fuzzy) {
    const t = q.t;
    const { name, salt, other, hay } = p;
    let points = 0;
    let slips = 0;

    // A code typed whole (a rack "R-1", a batch) before the query is split apart.
    if (t.raw.length >= 2 && q.whole.trim() && other.includes(q.whole)) points += 40;

    for (const w of t.all) {
      const short = w.length < 3;
      // Every rule needs the word somewhere in the haystack: most rows of a
      // shelf are turned away by that one test.
      let got = 0;
      if (hay.includes(w)) {
        if (startsWord(name, w)) got = 12;
        else if (!short && name.includes(w)) got = 7;
        else if (startsWord(salt, w)) got = 6;
        else if (!short && salt.includes(w)) got = 4;
        else if (startsWord(other, w)) got = 5;
        else if (!short) got = 3;
      }
      if (got) { points += got; continue; }
      if (!fuzzy) return null;
      const d = nearestWord(p, q, w);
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
  function scorer(t, fuzzy = false) {
    const q = ask(t);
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

  // Everything of a shelf medicine that its texts and codes are made from, in one order.
  function inputsOf(med) {
    const x = (med && med.extra) || {};
    const out = [med.name, med.brand, med.sku, med.barcode, med.category, x.salt, x.rack];
    const codes = Array.isArray(x.barcodes) ? x.barcodes : [];
    out.push(codes.length, ...codes);
    const batches = Array.isArray(x.batches) ? x.batches : [];
    out.push(batches.length);
    for (const b of batches) out.push(b && (b.batchNo || b.batch));
    return out;
  }
  // The same, compared with what was kept, without making anything.
  function sameInputs(med, was) {
    const x = (med && med.extra) || {};
    if (was[0] !== med.name || was[1] !== med.brand || was[2] !== med.sku || was[3] !== med.barcode
      || was[4] !== med.category || was[5] !== x.salt || was[6] !== x.rack) return false;
    let at = 7;
    const codes = Array.isArray(x.barcodes) ? x.barcodes : [];
    if (was[at++] !== codes.length) return false;
    for (let i = 0; i < codes.length; i++) if (was[at++] !== codes[i]) return false;
    const batches = Array.isArray(x.batches) ? x.batches : [];
    if (was[at++] !== batches.length) return false;
    for (let i = 0; i < batches.length; i++) { const b = batches[i]; if (was[at++] !== (b && (b.batchNo || b.batch))) return false; }
    return at === was.length;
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

  function rank(list, query, limit = 40) {
    const meds = Array.isArray(list) ? list : [];
    const t = terms(query);
    if (!t.all.length) return t.raw ? [] : meds.slice(0, limit);
    const q = ask(t);
    const ready = new Array(meds.length);
    const pass = (fuzzy) => {
      const hits = [];
      for (let i = 0; i < meds.length; i++) {
        const med = meds[i];
        if (!med) continue;
        const e = ready[i] || (ready[i] = shelfPrepared(med));
        if (e.codes.includes(t.raw)) { hits.push({ med, s: 1000000 }); continue; }
        const s = scored(e.p, q, fuzzy);
        if (s === null) continue;
        hits.push({ med, s: s + (stockOf(med) > 0 ? 5 : 0) });
      }
      return hits;
    };
    let hits = pass(false);
    if (!hits.length) hits = pass(true);
    // Only the scores that can reach the answer are put in name order.
    if (hits.length > limit) {
      const cut = hits.map((h) => h.s).sort((x, y) => y - x)[Math.max(0, limit - 1)];
      hits = hits.filter((h) => h.s >= cut);
    }
    hits.sort((a, b) => b.s - a.s || byName(String(a.med.name || ''), String(b.med.name || '')));
    return hits.slice(0, limit).map((h) => h.med);
  }

  return { terms, score, scorer, prepared: prepare, matches, rank, editDistance, slack, nearestIn };
})();
