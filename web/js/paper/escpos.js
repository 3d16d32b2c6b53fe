// Roll slips as ESC/POS pictures: the slip's own HTML laid out at the roll's
// printable width, drawn through an SVG foreign object onto a canvas, one bit
// a dot, sent in bands. The paper is then exactly as long as the slip.
const EscPos = (() => {
  const DOTS = { roll80: 576, roll58: 384 };
  const BAND = 512;
  const THRESHOLD = 165;

  function dotsOf(roll, override) {
    const n = Number(override);
    if (Number.isFinite(n) && n >= 200 && n <= 1200) return Math.floor(n / 8) * 8;
    return DOTS[roll] || DOTS.roll80;
  }

  // One CSS millimetre prints as one millimetre of paper at 8 dots a millimetre.
  const cssWidth = (dots) => Math.round(dots / 8 * 96 / 25.4);

  // Drawn towards black, so the thin strokes of small type print whole.
  function bitsOf(rgba, width, height, threshold = THRESHOLD) {
    if (width % 8) throw new Error('the picture must be a whole number of bytes wide');
    const stride = width / 8;
    const rows = new Uint8Array(stride * height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const a = rgba[i + 3] / 255;
        const lum = (0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2]) * a + 255 * (1 - a);
        if (lum < threshold) rows[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
    return { width, height, rows };
  }

  function trim(bitmap, keep = 8) {
    const stride = bitmap.width / 8;
    let last = -1;
    for (let y = bitmap.height - 1; y >= 0 && last < 0; y--) {
      for (let x = 0; x < stride; x++) if (bitmap.rows[y * stride + x]) { last = y; break; }
    }
    const height = last < 0 ? Math.min(8, bitmap.height) : Math.max(1, Math.min(bitmap.height, last + 1 + keep));
    return { width: bitmap.width, height, rows: bitmap.rows.subarray(0, stride * height) };
  }

  const clamp = (v, lo, hi, none) => { const n = Math.round(Number(v)); return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : none; };

  function commands(bitmap, { copies = 1, feed = 3, cut = true } = {}) {
    const stride = bitmap.width / 8;
    const parts = [];
    for (let k = 0, n = clamp(copies, 1, 9, 1); k < n; k++) {
      parts.push(Uint8Array.of(0x1b, 0x40, 0x1b, 0x61, 0x00));
      for (let top = 0; top < bitmap.height; top += BAND) {
        const rows = Math.min(BAND, bitmap.height - top);
        parts.push(Uint8Array.of(0x1d, 0x76, 0x30, 0x00, stride & 0xff, stride >> 8, rows & 0xff, rows >> 8));
        parts.push(bitmap.rows.subarray(top * stride, (top + rows) * stride));
      }
      const lines = clamp(feed, 0, 20, 0);
      if (lines > 0) parts.push(Uint8Array.of(0x1b, 0x64, lines));
      if (cut) parts.push(Uint8Array.of(0x1d, 0x56, 0x42, 0x00));
    }
    const out = new Uint8Array(parts.reduce((s, p) => s + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  }

  // Each outside picture is fetched once for the page's life; a failed one stays out.
  const inlined = new Map();
  function dataUrlOf(src) {
    if (!inlined.has(src)) {
      inlined.set(src, fetch(src).then((r) => {
        if (!r.ok) throw new Error('status ' + r.status);
        return r.blob();
      }).then((blob) => new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(blob);
      })).catch(() => null));
    }
    return inlined.get(src);
  }
  async function inlineImages(root) {
    await Promise.all(Array.from(root.querySelectorAll('img')).map(async (img) => {
      const src = img.getAttribute('src') || '';
      if (/^data:/i.test(src)) return;
      const data = src ? await dataUrlOf(img.src) : null;
      if (data) img.setAttribute('src', data);
      else img.remove();
    }));
  }

  // The slip is scaled by a transform inside the foreign object rather than by
  // the SVG's viewBox: WebKitGTK draws a foreign object at its CSS size
  // whatever the viewBox says, which left the slip on half the roll.
  function svgOf(el, css, dots, rows, cssW, cssH) {
    const xhtml = new XMLSerializer().serializeToString(el).replace(/&nbsp;/g, '&#160;');
    const style = String(css || '').replace(/\]\]>/g, ']] >');
    const k = dots / cssW;
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${dots}" height="${rows}">`
      + `<foreignObject x="0" y="0" width="${dots}" height="${rows}">`
      + `<style xmlns="http://www.w3.org/1999/xhtml"><![CDATA[${style}]]></style>`
      + `<div xmlns="http://www.w3.org/1999/xhtml" style="transform:scale(${k});transform-origin:0 0;width:${cssW}px;height:${cssH}px">${xhtml}</div>`
      + '</foreignObject></svg>';
    const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const error = parsed.querySelector('parsererror');
    if (error) {
      const why = (error.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 160);
      throw new Error("the slip's markup is not well-formed: " + why);
    }
    return svg;
  }

  function loadImage(url, timeoutMs) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      const timer = setTimeout(() => reject(new Error('the slip took too long to draw')), timeoutMs);
      img.onload = () => { clearTimeout(timer); resolve(img); };
      img.onerror = () => { clearTimeout(timer); reject(new Error('the slip could not be drawn as a picture')); };
      img.src = url;
    });
  }

  async function defaultRasterize(html, { css = '', dots = DOTS.roll80, cssW = cssWidth(dots), timeoutMs = 10000 } = {}) {
    const holder = document.createElement('div');
    holder.style.cssText = `position:absolute;left:-10000px;top:0;width:${cssW}px;background:#fff`;
    const widthRule = `.ep-root{width:${cssW}px}`;
    holder.innerHTML = `<style>${widthRule}</style><div class="ep-root">${html}</div>`;
    document.body.appendChild(holder);
    try {
      const root = holder.querySelector('.ep-root');
      await inlineImages(root);
      const cssH = Math.max(1, Math.ceil(root.getBoundingClientRect().height));
      const rows = Math.max(8, Math.ceil(cssH * (dots / cssW)));
      const svg = svgOf(root, css + '\n' + widthRule, dots, rows, cssW, cssH);
      const img = await loadImage('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg), timeoutMs);
      const canvas = document.createElement('canvas');
      canvas.width = dots;
      canvas.height = rows;
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.fillStyle = '#fff';
      g.fillRect(0, 0, dots, rows);
      g.drawImage(img, 0, 0, dots, rows);
      return trim(bitsOf(g.getImageData(0, 0, dots, rows).data, dots, rows));
    } finally {
      holder.remove();
    }
  }

  let rasterizer = defaultRasterize;
  const rasterize = (html, opts) => rasterizer(html, opts);
  const _setRasterizer = (fn) => { rasterizer = typeof fn === 'function' ? fn : defaultRasterize; };

  async function slip(html, { css = '', dots = DOTS.roll80, copies = 1, feed = 3, cut = true } = {}) {
    const bitmap = await rasterize(html, { css, dots });
    if (!bitmap || !bitmap.height || !bitmap.rows || !bitmap.rows.length) throw new Error('nothing to print');
    return commands(bitmap, { copies, feed, cut });
  }

  return { DOTS, BAND, dotsOf, cssWidth, bitsOf, trim, commands, rasterize, slip, _svgOf: svgOf, _setRasterizer };
})();
