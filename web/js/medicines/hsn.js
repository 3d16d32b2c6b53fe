// The GST rate schedule for goods (HSN_DATA) as the medicine form's HSN box
// uses it: find a line by word or code, and the rate that goes with a code.
// A code that is not in the schedule is still the shop's to keep.
const Hsn = (() => {
  let rows = null;

  // The 12 % slab ended on 22 Sep 2025 and what it held went to 5 %; the table is older.
  const slab = (rate) => (String(rate).replace(/%/g, '').trim() === '12' ? '5%' : String(rate));

  function table() {
    if (rows) return rows;
    const data = typeof HSN_DATA !== 'undefined' && Array.isArray(HSN_DATA) ? HSN_DATA : [];
    rows = data.map(([code = '', all = '', desc = '', rate = '']) => ({
      code: String(code),
      all: String(all),
      desc: String(desc),
      rate: slab(rate),
      heads: String(all).split(/\s+/).filter(Boolean),
      text: `${code} ${all} ${desc}`.toLowerCase(),
      goods: String(desc).toLowerCase(),
    }));
    return rows;
  }

  const isWordChar = (c) => /[a-z0-9]/.test(c);
  function beginsWord(text, w) {
    for (let at = text.indexOf(w); at >= 0; at = text.indexOf(w, at + 1)) {
      if (at === 0 || !isWordChar(text[at - 1])) return true;
    }
    return false;
  }

  // A line with neither a code nor a heading cannot go on an invoice, so it is never a choice.
  let choosable = null;
  const coded = () => choosable || (choosable = table().filter((r) => usable(r) !== ''));

  function search(typed, most = 12) {
    const all = coded();
    const q = String(typed == null ? '' : typed).toLowerCase().trim();
    if (!q) return all.slice(0, most);
    if (/^[0-9\s]+$/.test(q)) {
      const code = q.replace(/\s+/g, '');
      const first = [];
      const then = [];
      for (const r of all) {
        if (r.code.startsWith(code) || r.heads.some((h) => h.startsWith(code))) first.push(r);
        else if (r.all.includes(code)) then.push(r);
      }
      return first.concat(then).slice(0, most);
    }
    const words = q.split(/\s+/);
    const hits = [];
    for (const r of all) {
      if (!words.every((w) => r.text.includes(w))) continue;
      let s = 0;
      for (const w of words) s += r.goods.startsWith(w) ? 3 : beginsWord(r.goods, w) ? 2 : 1;
      hits.push({ r, s });
    }
    hits.sort((a, b) => b.s - a.s || a.r.code.localeCompare(b.r.code));
    return hits.slice(0, most).map((h) => h.r);
  }

  function find(code) {
    const d = String(code == null ? '' : code).replace(/\D/g, '');
    const all = table();
    // A chapter is looked up exactly, never by prefix: it is not an HSN.
    if (d.length === 2) return all.find((r) => r.code === d || r.heads.includes(d)) || null;
    if (d.length < 4) return null;
    let best = null;
    let bestScore = 3;
    for (const r of all) {
      let s = 0;
      for (const h of [r.code, ...r.heads]) {
        if (!h) continue;
        const v = d.startsWith(h) ? h.length : h.startsWith(d) ? d.length : 0;
        if (v > s) s = v;
      }
      if (s > bestScore) { best = r; bestScore = s; }
    }
    return best;
  }

  // "5%" → "5", "1.50%" → "1.5", "0" → "0"; empty when the line gives no rate.
  function figure(rate) {
    const t = String(rate).replace(/%/g, '').trim();
    if (!t) return '';
    const n = Number(t);
    return Number.isFinite(n) ? String(n) : t;
  }

  function rateOf(code) {
    const r = find(code);
    return r ? figure(r.rate) : '';
  }

  // A code that can go on an invoice: never a bare chapter when the line names a heading.
  function usable(r) {
    if (r.code.length >= 4) return r.code;
    return r.heads.find((h) => h.length >= 4) || r.code;
  }

  function options(typed) {
    const digits = String(typed == null ? '' : typed).replace(/\D/g, '');
    return search(typed, 12).map((r) => {
      let value = usable(r);
      if (digits.length >= 4) {
        const fit = [r.code, ...r.heads].find((h) => h.length >= 4
          && (h === digits || h.startsWith(digits) || digits.startsWith(h)));
        if (fit) value = fit;
      }
      const rate = r.rate.trim();
      return { value, label: r.desc, hint: rate ? `GST ${rate}${rate.includes('%') ? '' : '%'}` : '' };
    });
  }

  return { search, find, rateOf, options, count: () => table().length };
})();
