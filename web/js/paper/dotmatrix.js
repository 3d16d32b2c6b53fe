// Dot-matrix bills as text: fixed columns of the printer's own letters,
// pages cut at the perforation, and the ESC/P bytes an Epson-compatible
// printer (or a Generic / Text Only driver) takes as they are.
const DotMatrix = (() => {
  const WIDTHS = [80, 96, 136];
  const CPI = { 80: 10, 96: 12, 136: 17 };
  const PAGE_LINES = { '12': 72, '11': 66, 'a4': 70, '6': 36, '5.5': 33, 'cont': 0 };

  // Letters a dot-matrix printer does not have, as the ones it does.
  const SWAP = {
    '₹': 'Rs.', '×': 'x', '·': '.', '—': '-', '–': '-', '−': '-',
    '‘': "'", '’': "'", '“': '"', '”': '"', '…': '...', '•': '*', '°': 'o',
    '½': '1/2', '¼': '1/4', '¾': '3/4', '\u00a0': ' ', '±': '+/-', 'µ': 'u', 'μ': 'u',
    '≤': '<=', '≥': '>=', '→': '->',
  };

  function plain(text) {
    let s = '';
    for (const ch of String(text == null ? '' : text)) s += ch.codePointAt(0) > 126 && SWAP[ch] != null ? SWAP[ch] : ch;
    return s.normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(/[^\x20-\x7e]+/g, ' ').replace(/\s+/g, ' ').trim();
  }

  const cut = (t, w) => String(t).slice(0, Math.max(0, w));
  const left = (t, w) => { t = String(t); return t.length >= w ? cut(t, w) : t + ' '.repeat(w - t.length); };
  const right = (t, w) => { t = String(t); return t.length >= w ? cut(t, w) : ' '.repeat(w - t.length) + t; };
  function centre(t, w) {
    t = String(t);
    if (t.length >= w) return cut(t, w);
    const room = w - t.length, before = Math.floor(room / 2);
    return ' '.repeat(before) + t + ' '.repeat(room - before);
  }

  function wrap(text, width) {
    const words = plain(text).split(' ').filter(Boolean);
    if (!words.length || width < 1) return [];
    const lines = [];
    let line = '';
    for (let word of words) {
      if (!line && word.length <= width) { line = word; continue; }
      if (line && line.length + 1 + word.length <= width) { line += ' ' + word; continue; }
      if (line) lines.push(line);
      line = '';
      while (word.length > width) { lines.push(word.slice(0, width)); word = word.slice(width); }
      line = word;
    }
    if (line) lines.push(line);
    return lines;
  }

  function pair(caption, figure, width) {
    figure = String(figure);
    const room = Math.max(0, width - figure.length - 1);
    return left(cut(caption, room), width - figure.length) + figure;
  }

  const L = (t, o = {}) => {
    const line = { t: String(t == null ? '' : t) };
    if (o.b) line.b = 1;
    if (o.w) line.w = 1;
    return line;
  };

  function fit(cols, width, gap = 1) {
    const widths = [];
    let flexAt = -1, fixed = 0;
    cols.forEach((c, i) => {
      if (c.flex && flexAt < 0) { flexAt = i; widths.push(0); return; }
      let w = Math.max(String(c.head || '').length, c.minW || 0, 1);
      for (const cell of c.cells || []) w = Math.max(w, String(cell == null ? '' : cell).length);
      w = Math.min(w, c.max == null ? 99 : c.max);
      widths.push(w);
      fixed += w;
    });
    fixed += Math.max(0, cols.length - 1) * gap;
    if (flexAt < 0) return fixed <= width ? { widths } : null;
    const rest = width - fixed;
    if (rest < (cols[flexAt].min == null ? 1 : cols[flexAt].min)) return null;
    widths[flexAt] = rest;
    return { widths };
  }

  const row = (cols, widths, cells, gap = 1) => cols.map((c, i) => {
    const cell = cells[i] == null ? '' : String(cells[i]);
    return c.align === 'r' ? right(cell, widths[i]) : left(cell, widths[i]);
  }).join(' '.repeat(gap));

  function side(lefts, rights, width, rightWidth) {
    const lw = Math.max(0, width - rightWidth - 2);
    const out = [];
    for (let i = 0; i < Math.max(lefts.length, rights.length); i++) {
      const a = lefts[i] || L(''), b = rights[i] || L('');
      out.push(L(left(a.t, lw) + '  ' + right(b.t, rightWidth), { b: a.b || b.b }));
    }
    return out;
  }

  function paginate({ head, cols = [], groups = [], foot = [], more, pageLines = 0, top = 0 }) {
    const blanks = () => Array.from({ length: top }, () => L(''));
    const headOf = (n, N) => (typeof head === 'function' ? head(n, N) : head || []);
    if (!pageLines) return [[...blanks(), ...headOf(1, 1), ...cols, ...groups.flat(), ...foot]];
    const room = Math.max(12, pageLines - top - 1);
    const moreLine = more || L('');
    // A medicine stays whole on a page unless it alone is longer than one;
    // the foot stays whole on the last page unless it alone is longer.
    const build = (N) => {
      const pages = [];
      let g = 0, part = null, footLeft = foot.slice();
      const medicinesLeft = () => part != null || g < groups.length;
      while (pages.length < 500) {
        const page = [...headOf(pages.length + 1, N)];
        if (medicinesLeft()) page.push(...cols);
        let placed = false;
        while (medicinesLeft()) {
          const lines = part || groups[g];
          const free = room - page.length;
          const fits = g === groups.length - 1 ? lines.length + footLeft.length <= free : lines.length + 1 <= free;
          if (fits) { page.push(...lines); part = null; g++; placed = true; continue; }
          if (!placed) {
            const take = Math.max(1, Math.min(lines.length, free - 1));
            page.push(...lines.slice(0, take));
            part = take < lines.length ? lines.slice(take) : null;
            if (!part) g++;
            placed = true;
          }
          break;
        }
        if (!medicinesLeft()) {
          const free = room - page.length;
          if (footLeft.length <= free) { page.push(...footLeft); pages.push(page); break; }
          if (!placed) {
            const take = Math.max(1, free - 1);
            page.push(...footLeft.slice(0, take));
            footLeft = footLeft.slice(take);
          }
        }
        page.push(moreLine);
        pages.push(page);
      }
      return pages;
    };
    let pages = build(1);
    if (pages.length > 1) pages = build(pages.length);
    return pages.map((p) => [...blanks(), ...p]);
  }

  const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

  function markup(spec) {
    const fs = (8 * 96 / (spec.cols * 0.6)).toFixed(2);
    const minH = spec.pageLines > 0 ? ` style="min-height:${spec.pageLines * 16}px"` : '';
    const pages = (spec.pages || []).map((lines) => `<pre class="dm-page"${minH}>` + lines.map((l) => {
      const t = esc(String(l.t || '').replace(/\s+$/, ''));
      if (l.w) return `<span class="dm-wide${l.b ? ' dm-bold' : ''}">${t}</span>`;
      if (l.b) return `<span class="dm-bold">${t}</span>`;
      return t;
    }).join('\n') + '</pre>');
    return `<div class="paper p-dot" id="paper" data-dm="${esc(JSON.stringify(spec))}" style="--dm-fs:${fs}px">`
      + pages.join('<div class="dm-ff">next page</div>') + '</div>';
  }

  const isDot = (html) => /class="paper p-dot/.test(String(html || '')) && /data-dm="/.test(String(html || ''));

  function specsOf(html) {
    const out = [];
    const re = /data-dm="([^"]*)"/g;
    let m;
    while ((m = re.exec(String(html || '')))) {
      const text = m[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
        .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
      try { out.push(JSON.parse(text)); } catch { /* not a job */ }
    }
    return out;
  }

  const clampCopies = (n) => { n = Math.round(Number(n)); return Number.isFinite(n) ? Math.min(9, Math.max(1, n)) : 1; };

  function bytes(spec, { copies = 1 } = {}) {
    const out = [];
    const put = (...b) => { for (const x of b) out.push(x); };
    const text = (s) => { for (const ch of s) { const c = ch.codePointAt(0); out.push(c >= 32 && c <= 126 ? c : 32); } };
    for (let k = 0; k < clampCopies(copies); k++) {
      put(0x1b, 0x40, 0x1b, 0x78, spec.quality === 'nlq' ? 1 : 0, 0x1b, 0x32);
      if (spec.cpi === 12) put(0x1b, 0x4d, 0x12);
      else if (spec.cpi === 17) put(0x1b, 0x50, 0x0f);
      else put(0x1b, 0x50, 0x12);
      put(0x1b, 0x6c, 0x00);
      if (spec.pageLines > 0) put(0x1b, 0x43, Math.min(127, spec.pageLines));
      const pages = spec.pages || [];
      pages.forEach((lines, p) => {
        for (const l of lines) {
          const t = String(l.t || '').replace(/\s+$/, '');
          if (t) {
            if (l.w) put(0x1b, 0x57, 0x01);
            if (l.b) put(0x1b, 0x45);
            text(t);
            if (l.b) put(0x1b, 0x46);
            if (l.w) put(0x1b, 0x57, 0x00);
          }
          put(0x0d, 0x0a);
        }
        if (spec.pageLines > 0) put(0x0c);
        else if (p === pages.length - 1) for (let i = 0; i < (spec.feed || 0); i++) put(0x0d, 0x0a);
      });
    }
    return new Uint8Array(out);
  }

  function bytesOf(html, { copies = 1 } = {}) {
    const parts = specsOf(html).map((s) => bytes(s, { copies }));
    const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { all.set(p, at); at += p.length; }
    return all;
  }

  function testSpec(shop) {
    const tens = Array.from({ length: 80 }, (_, i) => ((i + 1) % 10 === 0 ? String(((i + 1) / 10) % 10) : ' ')).join('');
    const ruler = Array.from({ length: 80 }, (_, i) => String((i + 1) % 10)).join('');
    const now = new Date().toLocaleString('en-IN', { dateStyle: 'medium', timeStyle: 'short' });
    const lines = [
      L(centre('DOT MATRIX TEST', 40), { b: 1, w: 1 }),
      L(centre(plain(shop) || 'Nurvo Pharmacy', 80)),
      L(''),
      L('The ruler is 80 letters. Every digit up to the last 0 must be on the paper:'),
      L(tens), L(ruler), L(''),
      L('Cut off at the right? Find the last digit you can see - say 6 after the 7,'),
      L('that is letter 76 - and in Settings, Invoice design, Dot matrix, set'),
      L('"Room at the right edge" to what is missing: 80 - 76 = 4 letters.'),
      L(plain(now)),
    ];
    return { cols: 80, line: 80, cpi: 10, pageLines: 0, quality: 'draft', feed: 6, pages: [lines] };
  }

  return { WIDTHS, CPI, PAGE_LINES, SWAP, plain, left, right, centre, wrap, pair, L, fit, row, side, paginate, markup, isDot, specsOf, bytes, bytesOf, testSpec };
})();
