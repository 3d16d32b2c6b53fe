// The shelf ranking as it was before (every keystroke cleaned every medicine and
// worked out every slip afresh), with the same answers as the page's Search, for
// the benchmarks and the test that compares answers only; never shipped.
// The one ranking of medicines against what was typed, shared by the shop's
// shelf and the national list, so the same typing behaves the same in both.
// Every typed word must land; a word start beats a word middle; a typed number
// is a strength; the name beats the salt; slips are allowed only when nothing
// matches as typed. Holds no state.
const SearchOld = (() => {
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
  function editDistance(a, b, allowance) {
    a = String(a); b = String(b);
    const over = allowance + 1;
    if (a === b) return 0;
    if (Math.abs(a.length - b.length) > allowance) return over;
    const m = b.length;
    let before = null;
    let prev = new Array(m + 1);
    for (let j = 0; j <= m; j++) prev[j] = j;
    for (let i = 1; i <= a.length; i++) {
      const row = new Array(m + 1);
      row[0] = i;
      let least = i;
      for (let j = 1; j <= m; j++) {
        let v = Math.min(row[j - 1] + 1, prev[j] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
        if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) v = Math.min(v, before[j - 2] + 1);
        row[j] = v;
        if (v < least) least = v;
      }
      if (least > allowance) return over;
      before = prev;
      prev = row;
    }
    return prev[m] > allowance ? over : prev[m];
  }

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

  // The numbers that stand as words of their own in a cleaned name.
  const numbersIn = (cleanName) => cleanName.split(' ').map(edgeDots).filter((w) => NUMBER.test(w));

  function score(row, t, fuzzy = false) {
    const name = clean(row && row.name);
    const salt = clean(row && row.salt);
    const other = clean(row && row.other);
    const hay = name + ' ' + salt + ' ' + other;
    let points = 0;
    let slips = 0;

    // A code typed whole (a rack "R-1", a batch) before the query is split apart.
    const whole = clean(t.raw);
    if (t.raw.length >= 2 && whole.trim() && other.includes(whole)) points += 40;

    for (const w of t.all) {
      const short = w.length < 3;
      if (startsWord(name, w)) points += 12;
      else if (!short && name.includes(w)) points += 7;
      else if (startsWord(salt, w)) points += 6;
      else if (!short && salt.includes(w)) points += 4;
      else if (startsWord(other, w)) points += 5;
      else if (!short && hay.includes(w)) points += 3;
      else if (fuzzy) {
        const d = nearestIn(hay, w);
        if (d === null) return null;
        points += 2;
        slips += d;
      } else return null;
    }

    if (t.numbers.length) {
      const inName = numbersIn(name);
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
    const pass = (fuzzy) => {
      const hits = [];
      for (const med of meds) {
        if (!med) continue;
        if (codesOf(med).includes(t.raw)) { hits.push({ med, s: 1000000 }); continue; }
        const s = score(shelfRow(med), t, fuzzy);
        if (s === null) continue;
        hits.push({ med, s: s + (stockOf(med) > 0 ? 5 : 0) });
      }
      return hits;
    };
    let hits = pass(false);
    if (!hits.length) hits = pass(true);
    hits.sort((a, b) => b.s - a.s || byName(String(a.med.name || ''), String(b.med.name || '')));
    return hits.slice(0, limit).map((h) => h.med);
  }

  return { terms, score, matches, rank, editDistance, slack, nearestIn };
})();
