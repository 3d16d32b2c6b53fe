// The in-page bill reader, for a copy of the front end without the platform's
// character reader: a photograph through the Tesseract.js engine, a PDF
// through pdf.js (its own text when it has real text), answered in the shape
// of the host's reading. The engines are not part of this program: they load
// from the folder `FREE_OCR` names, on the first reading. This build sets it
// empty, so the reader says it is unavailable and bills are read by the host.
const FreeOcr = (() => {
  const DEFAULTS = Object.freeze({ clean: 'gray', psm: '6', minSide: 3600 });
  const MIN_SIDE = 2400;
  const MAX_SIDE = 3200;
  const MAX_PAGES = 8;
  const LANGUAGE = 'en (Tesseract)';
  const NOT_HERE = 'The free bill reader is not part of this copy of Nurvo';
  const NO_START = 'The bill reader could not start on this computer';
  const NO_PDF = 'The PDF reader could not start on this computer';
  const RULE_CHARS = '|_-—–=~.:;,\'"`!\u2018\u2019\u201C\u201D\\/';
  const EDGE = /^[[\]|{}]+|[[\]|{}]+$/g;

  const folder = () => (typeof FREE_OCR === 'string' ? FREE_OCR : '');
  const available = () => folder() !== '';

  function ruleOnly(t) {
    const s = String(t == null ? '' : t);
    if (!s) return false;
    for (const ch of s) if (!RULE_CHARS.includes(ch)) return false;
    return true;
  }

  function fit(w, h, least) {
    const side = Math.max(w, h) || 1;
    const given = Number(least);
    const floor = Math.max(1, Number.isFinite(given) && given !== 0 ? given : MIN_SIDE);
    const ceiling = Math.max(MAX_SIDE, floor);
    const k = side < floor ? floor / side : side > ceiling ? ceiling / side : 1;
    return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
  }

  function angleOf(lines, width) {
    const enough = Math.max(40, 0.15 * (Number(width) || 0));
    const slopes = [];
    for (const l of Array.isArray(lines) ? lines : []) {
      const b = l && l.baseline;
      if (!b || b.has_baseline === false) continue;
      const dx = b.x1 - b.x0, dy = b.y1 - b.y0;
      if (dx >= enough) slopes.push(Math.atan2(dy, dx) * 180 / Math.PI);
    }
    if (!slopes.length) return 0;
    slopes.sort((a, b) => a - b);
    const a = slopes[Math.floor(slopes.length / 2)];
    return Math.abs(a) < 0.05 ? 0 : Math.round(a * 100) / 100;
  }

  function fromTesseract(data, width, height) {
    const d = data || {};
    const words = [];
    for (const w of Array.isArray(d.words) ? d.words : []) {
      const t = String((w && w.text) || '').trim().replace(EDGE, '');
      if (!t || ruleOnly(t) || !(Number(w.confidence) >= 10)) continue;
      const b = w.bbox || {};
      words.push({ t, x: b.x0, y: b.y0, w: Math.max(1, b.x1 - b.x0), h: Math.max(1, b.y1 - b.y0) });
    }
    const lines = [];
    for (const l of Array.isArray(d.lines) ? d.lines : []) {
      const t = String((l && l.text) || '').replace(/\s+/g, ' ').trim();
      if (!t || ruleOnly(t.replace(/ /g, ''))) continue;
      lines.push(t);
    }
    return { width, height, angle: angleOf(d.lines, width), words, lines };
  }

  const times = (a, b) => [a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
    a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]];

  function fromPdfText(items, viewport) {
    const vp = viewport || {};
    const scale = Number(vp.scale) || 1;
    const words = [];
    const rows = new Map();
    for (const it of Array.isArray(items) ? items : []) {
      const str = String((it && it.str) || '');
      if (!str.trim() || !Array.isArray(it.transform)) continue;
      const tx = times(vp.transform || [1, 0, 0, 1, 0, 0], it.transform);
      const size = Math.hypot(tx[2], tx[3]) || Math.hypot(tx[0], tx[1]) || 10;
      const left = tx[4], base = tx[5];
      const width = (Number(it.width) * scale) || size * 0.5 * str.length;
      for (const m of str.matchAll(/\S+/g)) {
        if (ruleOnly(m[0])) continue;
        words.push({ t: m[0], x: left + width * (m.index / str.length), y: base - size,
          w: Math.max(1, width * (m[0].length / str.length)), h: size });
      }
      const key = Math.round(base / Math.max(2, size * 0.5));
      if (!rows.has(key)) rows.set(key, []);
      rows.get(key).push({ left, t: str.trim() });
    }
    const lines = [...rows.keys()].sort((a, b) => a - b).map((k) => rows.get(k).sort((a, b) => a.left - b.left)
      .map((r) => r.t).join(' ').replace(/\s+/g, ' ').trim()).filter(Boolean);
    return { width: Math.round(vp.width), height: Math.round(vp.height), angle: 0, words, lines };
  }

  // A font without a character map gives symbol soup: such a page is read as a picture.
  function textIsReal(page) {
    const words = page && Array.isArray(page.words) ? page.words : [];
    if (words.length < 20) return false;
    const good = words.filter((w) => /[A-Za-z0-9]/.test(w.t)).length;
    return good >= words.length * 0.6;
  }

  // ---- Cleaning the picture

  function grayOf(rgba, n) {
    const out = new Uint8Array(n);
    for (let i = 0, j = 0; i < n; i++, j += 4) out[i] = (77 * rgba[j] + 150 * rgba[j + 1] + 29 * rgba[j + 2]) >> 8;
    return out;
  }

  // Ink is judged by the light around each pixel, so a shadow or a grey header is not a black block.
  function binarize(gray, width, height) {
    const half = Math.max(8, Math.round(Math.max(width, height) / 48));
    const W = width + 1;
    const sum = new Uint32Array(W * (height + 1));
    for (let y = 0; y < height; y++) {
      let row = 0;
      for (let x = 0; x < width; x++) {
        row += gray[y * width + x];
        sum[(y + 1) * W + x + 1] = sum[y * W + x + 1] + row;
      }
    }
    const ink = new Uint8Array(width * height);
    for (let y = 0; y < height; y++) {
      const y0 = Math.max(0, y - half), y1 = Math.min(height - 1, y + half);
      for (let x = 0; x < width; x++) {
        const x0 = Math.max(0, x - half), x1 = Math.min(width - 1, x + half);
        const count = (x1 - x0 + 1) * (y1 - y0 + 1);
        const s = sum[(y1 + 1) * W + x1 + 1] - sum[y0 * W + x1 + 1] - sum[(y1 + 1) * W + x0] + sum[y0 * W + x0];
        if (gray[y * width + x] * count < s * 0.85) ink[y * width + x] = 1;
      }
    }
    return ink;
  }

  function skewOf(ink, width, height) {
    const step = Math.max(1, Math.floor(Math.max(width, height) / 700));
    const xs = [], ys = [];
    for (let y = 0; y < height; y += step) for (let x = 0; x < width; x += step) if (ink[y * width + x]) { xs.push(x); ys.push(y); }
    if (xs.length < 200) return 0;
    const off = width + 4;
    const bins = new Float64Array(Math.ceil((height + 2 * off) / step) + 2);
    let best = -1, bestAngle = 0;
    for (let t = -60; t <= 60; t += 2) {
      const a = t / 10 * Math.PI / 180;
      const c = Math.cos(a), s = Math.sin(a);
      bins.fill(0);
      for (let i = 0; i < xs.length; i++) bins[Math.floor((ys[i] * c - xs[i] * s + off) / step)] += 1;
      let score = 0;
      for (let i = 0; i < bins.length; i++) score += bins[i] * bins[i];
      if (score > best) { best = score; bestAngle = t / 10; }
    }
    return bestAngle;
  }

  // A straight run of ink far longer than any letter's stroke is a ruled line.
  function unrule(ink, width, height) {
    const LH = Math.max(60, Math.round(width / 30));
    const LV = Math.max(60, Math.round(height / 30));
    const marked = new Uint8Array(width * height);
    const runs = (count, length, at, least) => {
      for (let line = 0; line < count; line++) {
        let i = 0;
        while (i < length) {
          if (!ink[at(line, i)]) { i++; continue; }
          let end = i, paper = 0;
          while (end + 1 < length) {
            const next = end + 1;
            if (ink[at(line, next)]) { end = next; paper = 0; continue; }
            // One paper pixel inside a printed line does not end it.
            if (paper < 1 && next + 1 < length && ink[at(line, next + 1)]) { end = next; paper += 1; continue; }
            break;
          }
          if (end - i + 1 >= least) for (let k = i; k <= end; k++) marked[at(line, k)] = 1;
          i = end + 1;
        }
      }
    };
    runs(height, width, (y, x) => y * width + x, LH);
    runs(width, height, (x, y) => y * width + x, LV);
    let gone = 0;
    for (let i = 0; i < marked.length; i++) if (marked[i] && ink[i]) { ink[i] = 0; gone += 1; }
    return gone;
  }

  function canvasOf(w, h) {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    return c;
  }

  function prepare(canvas, clean) {
    if (clean === 'off') return { canvas, skew: 0 };
    let src = canvas;
    let w = src.width, h = src.height;
    let px = src.getContext('2d').getImageData(0, 0, w, h).data;
    let gray = grayOf(px, w * h);
    let ink = binarize(gray, w, h);
    const skew = skewOf(ink, w, h);
    if (Math.abs(skew) >= 0.3) {
      const a = -skew * Math.PI / 180;
      const W = Math.ceil(Math.abs(w * Math.cos(a)) + Math.abs(h * Math.sin(a)));
      const H = Math.ceil(Math.abs(w * Math.sin(a)) + Math.abs(h * Math.cos(a)));
      const turned = canvasOf(W, H);
      const g = turned.getContext('2d');
      g.translate(W / 2, H / 2);
      g.rotate(a);
      g.drawImage(src, -w / 2, -h / 2);
      src = turned;
      w = W;
      h = H;
      px = g.getImageData(0, 0, w, h).data;
      gray = grayOf(px, w * h);
      ink = binarize(gray, w, h);
    }
    const before = clean === 'binary' ? null : ink.slice();
    unrule(ink, w, h);
    let near = null;
    if (clean === 'mask') {
      near = new Uint8Array(w * h);
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
        if (!ink[y * w + x]) continue;
        for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) {
          const yy = y + dy, xx = x + dx;
          if (yy >= 0 && yy < h && xx >= 0 && xx < w) near[yy * w + xx] = 1;
        }
      }
    }
    const out = canvasOf(w, h);
    const g = out.getContext('2d');
    const img = g.createImageData(w, h);
    for (let i = 0; i < w * h; i++) {
      const removed = before ? before[i] && !ink[i] : false;
      let v;
      if (clean === 'binary') v = ink[i] ? 0 : 255;
      else if (clean === 'mask') v = near[i] && !removed ? gray[i] : 255;
      else v = removed ? 255 : gray[i];
      img.data[i * 4] = img.data[i * 4 + 1] = img.data[i * 4 + 2] = v;
      img.data[i * 4 + 3] = 255;
    }
    g.putImageData(img, 0, 0);
    return { canvas: out, skew };
  }

  // ---- Loading the engines

  const loaded = new Map();
  // Only from the program's own files: a script from anywhere else would run with the page's rights.
  function ownAddress(name) {
    let url;
    try { url = new URL(folder() + name, document.baseURI); } catch { return null; }
    return url.origin === new URL(document.baseURI).origin ? url.href : null;
  }
  function loadScript(name) {
    const src = ownAddress(name);
    if (!src) return Promise.reject(new Error(NO_START));
    if (loaded.has(src)) return loaded.get(src);
    const p = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = () => resolve();
      s.onerror = () => { loaded.delete(src); s.remove(); reject(new Error(NO_START)); };
      document.head.appendChild(s);
    });
    loaded.set(src, p);
    return p;
  }
  async function pdfLib() {
    await loadScript('pdf.min.js');
    if (typeof pdfjsLib === 'undefined') throw new Error(NO_PDF);
    pdfjsLib.GlobalWorkerOptions.workerSrc = ownAddress('pdf.worker.min.js');
    return pdfjsLib;
  }
  async function engine(psm) {
    await loadScript('tesseract.min.js');
    if (typeof Tesseract === 'undefined') throw new Error(NO_START);
    const base = ownAddress('');
    const worker = await Tesseract.createWorker('eng', 1, {
      workerPath: base + 'worker.min.js', corePath: base, langPath: base, gzip: true, cacheMethod: 'none', workerBlobURL: false,
    });
    await worker.setParameters({ tessedit_pageseg_mode: psm, preserve_interword_spaces: '1' });
    return worker;
  }

  async function pictureOf(file) {
    try { return await createImageBitmap(file, { imageOrientation: 'from-image' }); } catch { return createImageBitmap(file); }
  }

  // ---- Reading

  async function read(file, kind, options) {
    if (!available()) throw new Error(NOT_HERE);
    const o = options || {};
    const clean = o.clean || DEFAULTS.clean;
    const minSide = o.minSide || DEFAULTS.minSide;
    const psm = o.psm || DEFAULTS.psm;
    let worker = null;
    const readCanvas = async (canvas) => {
      const c = prepare(canvas, clean);
      if (!worker) worker = await engine(psm);
      const { data } = await worker.recognize(c.canvas);
      return Object.assign(fromTesseract(data, c.canvas.width, c.canvas.height), { skew: c.skew });
    };
    try {
      if (kind !== 'pdf') {
        const pic = await pictureOf(file);
        const size = fit(pic.width, pic.height, minSide);
        const canvas = canvasOf(size.w, size.h);
        canvas.getContext('2d').drawImage(pic, 0, 0, size.w, size.h);
        return { pages: [await readCanvas(canvas)], skipped: 0, language: LANGUAGE };
      }
      const lib = await pdfLib();
      const doc = await lib.getDocument({ data: new Uint8Array(await file.arrayBuffer()), isEvalSupported: false }).promise;
      try {
        const n = Math.min(doc.numPages, MAX_PAGES);
        const pages = [];
        for (let i = 1; i <= n; i++) {
          const page = await doc.getPage(i);
          const one = page.getViewport({ scale: 1 });
          const w = fit(one.width, one.height, minSide).w;
          const vp = page.getViewport({ scale: w / one.width });
          const own = fromPdfText((await page.getTextContent()).items, vp);
          if (textIsReal(own)) { pages.push(own); continue; }
          const canvas = canvasOf(Math.round(vp.width), Math.round(vp.height));
          await page.render({ canvasContext: canvas.getContext('2d'), viewport: vp, background: 'rgb(255,255,255)' }).promise;
          pages.push(await readCanvas(canvas));
          page.cleanup();
        }
        return { pages, skipped: doc.numPages - n, language: LANGUAGE };
      } finally {
        doc.destroy();
      }
    } finally {
      if (worker) { try { await worker.terminate(); } catch { /* released either way */ } }
    }
  }

  return {
    available, read, fromTesseract, fromPdfText, angleOf, textIsReal, fit, ruleOnly,
    grayOf, binarize, skewOf, unrule, prepare, DEFAULTS,
  };
})();
