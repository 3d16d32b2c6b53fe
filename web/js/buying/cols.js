// Which column of somebody else's spreadsheet is which. The purchase voucher's
// sheet scan and the bulk import both decide through here, so a heading is
// never read one way on one screen and another way on the other.
const Cols = (() => {
  // "GST %" and "gst" are one column; the per cent sign stays because some
  // sheets tell "Disc%" from a rupee "Disc" by it.
  const key = (text) => String(text == null ? '' : text).toLowerCase().replace(/[^a-z0-9%]/g, '');

  const entryOf = (f) => (Array.isArray(f)
    ? { field: String(f[0]), names: Array.isArray(f[1]) ? f[1].map(String) : [] }
    : { field: String(f && f.field), names: Array.isArray(f && f.aliases) ? f.aliases.map(String) : [] });

  // Exact names across the whole row first, then containment for what is left,
  // the longest name winning: an exact "Name" is never lost to "Batch Name",
  // and "Sale Rate incl tax" is a rate, not a tax. Names under 3 letters are
  // too short to be found inside another word.
  function match(cells, fields, fixed) {
    if (fixed && typeof fixed === 'object') return Object.assign({}, fixed);
    const heads = (Array.isArray(cells) ? cells : []).map(key);
    const table = (Array.isArray(fields) ? fields : []).map(entryOf);
    const map = {};
    const taken = new Set();
    heads.forEach((k, i) => {
      if (!k) return;
      const f = table.find((e) => e.names.includes(k));
      if (f && !(f.field in map)) { map[f.field] = i; taken.add(i); }
    });
    heads.forEach((k, i) => {
      if (!k || taken.has(i)) return;
      let best = null;
      let bestLen = 0;
      for (const e of table) {
        if (e.field in map) continue;
        for (const n of e.names) {
          if (n.length >= 3 && n.length > bestLen && k.includes(n)) { best = e.field; bestLen = n.length; }
        }
      }
      if (best !== null) { map[best] = i; taken.add(i); }
    });
    return map;
  }

  // The headings no column of the map took, blank ones left out, in sheet order.
  function unused(cells, map) {
    const used = new Set(Object.values(map || {}).map(Number));
    const out = [];
    (Array.isArray(cells) ? cells : []).forEach((c, index) => {
      const text = String(c == null ? '' : c).trim();
      if (text && !used.has(index)) out.push({ index, text });
    });
    return out;
  }

  return { key, match, unused };
})();
