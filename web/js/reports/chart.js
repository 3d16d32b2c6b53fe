// The page's own small chart kit: every chart is SVG markup text built from
// its rows, measured from nothing on the page and fetching nothing, so it can
// be built before it is shown, printed, and drawn with no network. Sizes are
// user units of the chart's own view box; the page sets only the width.
const Chart = (() => {
  const COLORS = ['#2563eb', '#0d9488', '#7c3aed', '#d97706', '#0891b2', '#4f46e5'];
  const LOSS = '#dc2626';
  const GOOD = '#15803d';

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const f1 = (v) => (Math.round(v * 10) / 10).toFixed(1);
  const f2 = (v) => (Math.round(v * 100) / 100).toFixed(2);

  // An axis has no room for a rupee sign or paise.
  function short(v) {
    const n = num(v);
    const sign = n < 0 ? '-' : '';
    const a = Math.abs(n);
    const cut = (x, big) => (x >= big ? String(Math.round(x)) : x.toFixed(1));
    if (a >= 1e7) return sign + cut(a / 1e7, 10) + 'Cr';
    if (a >= 1e5) return sign + cut(a / 1e5, 10) + 'L';
    if (a >= 1000) return sign + cut(a / 1000, 10) + 'k';
    return sign + String(Math.round(a));
  }

  // Gridlines land on numbers a person would have chosen.
  function niceTop(max) {
    const m = num(max);
    if (!(m > 0)) return 1;
    const e = Math.floor(Math.log10(m));
    // Divided for small powers, so 3 × 0.1 comes out as 0.3 and not a hair above it.
    const times = (k) => (e < 0 ? k / Math.pow(10, -e) : k * Math.pow(10, e));
    for (const k of [1, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10]) {
      const top = times(k);
      // A hair of rounding in k × p must not push the ceiling one step too far.
      if (top >= m * (1 - 1e-12)) return top;
    }
    return times(10);
  }

  const svgOpen = (cls, w, h) => `<svg class="chart ${cls}" viewBox="0 0 ${w} ${h}" xmlns="http://www.w3.org/2000/svg" role="img">`;

  function empty(cls, w, h, words) {
    return svgOpen(cls, w, h)
      + `<rect class="chart-frame" x="0.5" y="0.5" width="${w - 1}" height="${h - 1}" rx="6" fill="none"/>`
      + `<text class="chart-empty" x="${f1(w / 2)}" y="${f1(h / 2)}" text-anchor="middle" dominant-baseline="middle">${esc(words)}</text></svg>`;
  }

  // A bar with rounded corners; a hanging bar's rounded end is at the bottom.
  function bar(x, y, w, h, color, tip) {
    return `<rect class="chart-bar" x="${f1(x)}" y="${f1(y)}" width="${f1(w)}" height="${f1(h)}" rx="1.5" fill="${esc(color)}"><title>${esc(tip)}</title></rect>`;
  }

  function bars(opts) {
    const o = opts || {};
    const W = 1000, H = num(o.height) > 0 ? num(o.height) : 260;
    const L = 46, R = 8, T = 12, B = 30;
    const max = num(o.max) > 0 ? Math.floor(num(o.max)) : 31;
    const all = Array.isArray(o.rows) ? o.rows : [];
    const rows = all.slice(Math.max(0, all.length - max));
    if (!rows.length) return empty('chart-bars', W, H, o.empty || 'Nothing in this period.');
    const series = Array.isArray(o.series) && o.series.length ? o.series : [{ key: 'value', name: 'value', color: COLORS[0] }];
    let hi = 0, lo = 0;
    for (const r of rows) for (const s of series) { const v = num(r && r[s.key]); hi = Math.max(hi, v); lo = Math.min(lo, v); }
    const top = niceTop(hi);
    const bottom = lo < 0 ? -niceTop(-lo) : 0;
    const plotW = W - L - R, plotH = H - T - B;
    const yOf = (v) => T + (top - v) / (top - bottom) * plotH;
    const zeroY = yOf(0);
    let out = svgOpen('chart-bars', W, H);
    for (const k of [0, 0.25, 0.5, 0.75, 1]) {
      const v = bottom + (top - bottom) * k;
      const y = yOf(v);
      out += `<line class="chart-grid" x1="${L}" y1="${f1(y)}" x2="${W - R}" y2="${f1(y)}"/>`
        + `<text class="chart-axis" x="${L - 6}" y="${f1(y)}" text-anchor="end" dominant-baseline="middle">${esc(short(v))}</text>`;
    }
    if (bottom < 0) out += `<line class="chart-zero" x1="${L}" y1="${f1(zeroY)}" x2="${W - R}" y2="${f1(zeroY)}"/>`;
    const slot = plotW / rows.length;
    const gap = Math.min(6, slot * 0.22);
    const bw = Math.max(1.5, (slot - gap) / series.length);
    rows.forEach((r, i) => {
      const x0 = L + i * slot + gap / 2;
      series.forEach((s, j) => {
        const v = num(r && r[s.key]);
        if (v === 0) return;
        const h = Math.max(1, Math.abs(yOf(v) - zeroY));
        const tip = `${text(r && r.label)} · ${text(s.name)} ${short(v)}`;
        const x = x0 + j * bw;
        out += v > 0 ? bar(x, zeroY - h, bw, h, s.color || COLORS[j % COLORS.length], tip) : bar(x, zeroY, bw, h, LOSS, tip);
      });
    });
    const every = Math.ceil(rows.length / 12);
    rows.forEach((r, i) => {
      if (i % every) return;
      out += `<text class="chart-axis" x="${f1(L + (i + 0.5) * slot)}" y="${H - 10}" text-anchor="middle">${esc(text(r && r.label))}</text>`;
    });
    return out + '</svg>';
  }

  const cutName = (s, n) => (s.length > n ? s.slice(0, n - 1) + '…' : s);

  function hbars(opts) {
    const o = opts || {};
    const W = 1000;
    const max = num(o.max) > 0 ? Math.floor(num(o.max)) : 8;
    const rows = (Array.isArray(o.rows) ? o.rows : []).slice(0, max);
    if (!rows.length) return empty('chart-hbars', W, 200, o.empty || 'Nothing in this period.');
    const H = 30 * rows.length + 12;
    const top = niceTop(Math.max(...rows.map((r) => Math.abs(num(r && r.value)))));
    let out = svgOpen('chart-hbars', W, H);
    rows.forEach((r, i) => {
      const v = num(r && r.value);
      const name = text(r && r.label);
      const y = 6 + i * 30;
      const len = Math.max(2, Math.abs(v) / top * 634);
      const color = r && r.color ? r.color : v < 0 ? LOSS : COLORS[i % COLORS.length];
      const note = r && r.note !== undefined && r.note !== null ? text(r.note) : short(v);
      out += `<text class="chart-name" x="0" y="${f1(y + 15)}" dominant-baseline="middle">${esc(cutName(name, 34))}</text>`
        + `<rect class="chart-bar" x="260" y="${f1(y + 7)}" width="${f1(len)}" height="16" rx="3" fill="${esc(color)}"><title>${esc(name + ' ' + short(v))}</title></rect>`
        + `<text class="chart-note" x="${f1(260 + len + 8)}" y="${f1(y + 15)}" dominant-baseline="middle">${esc(note)}</text>`;
    });
    return out + '</svg>';
  }

  function donut(opts) {
    const o = opts || {};
    const W = 320, H = 220, cx = 110, cy = 110, ro = 84, ri = 52;
    const rows = (Array.isArray(o.rows) ? o.rows : []).filter((r) => num(r && r.value) > 0);
    if (!rows.length) return empty('chart-donut', W, H, o.empty || 'Nothing in this period.');
    const total = rows.reduce((s, r) => s + num(r.value), 0);
    const pt = (r, a) => `${f2(cx + r * Math.sin(a))} ${f2(cy - r * Math.cos(a))}`;
    let out = svgOpen('chart-donut', W, H);
    let at = 0;
    rows.forEach((r, i) => {
      // An arc of exactly a full turn draws nothing.
      const share = rows.length === 1 ? 0.9999 : num(r.value) / total;
      const a0 = at * 2 * Math.PI, a1 = (at + share) * 2 * Math.PI;
      at += share;
      const big = share > 0.5 ? 1 : 0;
      const color = r.color || COLORS[i % COLORS.length];
      const d = `M ${pt(ro, a0)} A ${ro} ${ro} 0 ${big} 1 ${pt(ro, a1)} L ${pt(ri, a1)} A ${ri} ${ri} 0 ${big} 0 ${pt(ri, a0)} Z`;
      const pct = Math.round(num(r.value) / total * 100);
      out += `<path class="chart-part" d="${d}" fill="${esc(color)}"><title>${esc(`${text(r.label)} ${short(r.value)} (${pct}%)`)}</title></path>`;
    });
    out += `<text class="chart-total" x="${cx}" y="${cy - 4}" text-anchor="middle">${esc(short(total))}</text>`
      + `<text class="chart-axis" x="${cx}" y="${cy + 16}" text-anchor="middle">${esc(o.caption || 'total')}</text>`;
    rows.forEach((r, i) => {
      const y = 30 + i * 22;
      out += `<rect x="212" y="${y - 9}" width="10" height="10" fill="${esc(r.color || COLORS[i % COLORS.length])}"/>`
        + `<text class="chart-name" x="228" y="${y}">${esc(text(r.label).slice(0, 12))}</text>`
        + `<text class="chart-axis" x="312" y="${y}" text-anchor="end">${esc(short(r.value))}</text>`;
    });
    return out + '</svg>';
  }

  function area(opts) {
    const o = opts || {};
    const W = 1000, H = num(o.height) > 0 ? num(o.height) : 180;
    const L = 46, R = 8, T = 12, B = 26;
    const max = num(o.max) > 0 ? Math.floor(num(o.max)) : 60;
    const all = Array.isArray(o.rows) ? o.rows : [];
    const rows = all.slice(Math.max(0, all.length - max));
    if (rows.length < 2) return empty('chart-area', W, H, o.empty || 'Not enough days yet.');
    const color = o.color || COLORS[1];
    const vals = rows.map((r) => num(r && r.value));
    const bottom = Math.min(0, ...vals);
    const top = niceTop(Math.max(...vals));
    const plotW = W - L - R, plotH = H - T - B;
    const yOf = (v) => T + (top - v) / ((top - bottom) || 1) * plotH;
    const xOf = (i) => L + i * plotW / (rows.length - 1);
    let out = svgOpen('chart-area', W, H);
    for (const k of [0, 1 / 3, 2 / 3, 1]) {
      const v = bottom + (top - bottom) * k;
      out += `<line class="chart-grid" x1="${L}" y1="${f1(yOf(v))}" x2="${W - R}" y2="${f1(yOf(v))}"/>`
        + `<text class="chart-axis" x="${L - 6}" y="${f1(yOf(v))}" text-anchor="end" dominant-baseline="middle">${esc(short(v))}</text>`;
    }
    const line = vals.map((v, i) => `${f1(xOf(i))},${f1(yOf(v))}`).join(' ');
    out += `<polygon points="${f1(xOf(0))},${f1(yOf(bottom))} ${line} ${f1(xOf(rows.length - 1))},${f1(yOf(bottom))}" fill="${esc(color)}" fill-opacity="0.14"/>`
      + `<polyline class="chart-line" points="${line}" fill="none" stroke="${esc(color)}" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>`;
    const every = Math.ceil(rows.length / 10);
    rows.forEach((r, i) => {
      if (i % every) return;
      out += `<text class="chart-axis" x="${f1(xOf(i))}" y="${H - 8}" text-anchor="middle">${esc(text(r && r.label))}</text>`;
    });
    return out + '</svg>';
  }

  function legend(series) {
    const list = Array.isArray(series) ? series : [];
    return `<div class="chart-legend">${list.map((s, i) =>
      `<span class="chart-key"><i style="background:${esc(s.color || COLORS[i % COLORS.length])}"></i>${esc(s.name)}</span>`).join('')}</div>`;
  }

  return { bars, hbars, donut, area, legend, short, niceTop, COLORS, GOOD, LOSS };
})();
