// The in-page reader in headless Chromium: cleaning a slanted picture, and a
// reading through stand-in engine scripts served from the page's own origin.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

// Stand-ins that keep the engines' calls: a PDF of ten pages of real text, and an engine that counts its workers.
const PDF_STAND_IN = `window.pdfjsLib = { GlobalWorkerOptions: {}, getDocument() {
  const page = { getViewport: ({ scale }) => ({ width: 600 * scale, height: 800 * scale, scale, transform: [scale, 0, 0, -scale, 0, 800 * scale] }),
    getTextContent: async () => ({ items: Array.from({ length: 24 }, (_, i) => ({ str: 'Dolo' + i + ' 10', transform: [10, 0, 0, 10, 20, 780 - i * 20], width: 60 })) }),
    render: () => ({ promise: Promise.resolve() }), cleanup() {} };
  return { promise: Promise.resolve({ numPages: 10, getPage: async () => page, destroy() { window.__destroyed = true; } }) };
} };`;
const ENGINE_STAND_IN = `window.Tesseract = { createWorker: async () => { window.__workers = (window.__workers || 0) + 1; return {
  setParameters: async () => {},
  recognize: async (c) => ({ data: { words: [{ text: '|Dolo', confidence: 91, bbox: { x0: 1, y0: 2, x1: 41, y1: 12 } }], lines: [{ text: 'Dolo  650' }] } }),
  terminate: async () => { window.__ended = (window.__ended || 0) + 1; } }; } };`;

let b;
let page;
let engineThere = false;
before(async () => {
  b = await startBrowser();
  page = await b.open({ scripts: [b.svc.origin + '/js/buying/freeocr.js'] });
  await page.route('**/ocr-stand-in/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop();
    if (name === 'pdf.min.js') return route.fulfill({ contentType: 'text/javascript', body: PDF_STAND_IN });
    if (name === 'tesseract.min.js' && engineThere) return route.fulfill({ contentType: 'text/javascript', body: ENGINE_STAND_IN });
    return route.fulfill({ status: 404, body: '' });
  });
});
after(async () => { if (b) await b.close(); });

it('a slant of 0.2° is reported but not turned; 0.4° is turned', async () => {
  const got = await page.evaluate(() => [0.2, 0.4].map((deg) => {
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 800;
    const g = c.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, 1200, 800);
    g.translate(600, 400);
    g.rotate(deg * Math.PI / 180);
    g.fillStyle = '#000';
    for (let y = -360; y < 360; y += 30) for (let x = -560; x < 560; x += 14) g.fillRect(x, y, 9, 5);
    const r = FreeOcr.prepare(c, 'gray');
    return { skew: r.skew, w: r.canvas.width, h: r.canvas.height };
  }));
  assert.deepEqual(got[0], { skew: 0.2, w: 1200, h: 800 });
  assert.equal(got[1].skew, 0.4);
  assert.ok(got[1].w > 1200 && got[1].h > 800, 'turned onto a canvas big enough for the corners');
});

it('reads through engine scripts of its own origin: a ten-page PDF gives 8 pages and no worker; a failed load is tried again', async () => {
  const pdf = await page.evaluate(async () => {
    window.FREE_OCR = 'ocr-stand-in/';
    const r = await FreeOcr.read(new Blob(['%PDF']), 'pdf');
    return { pages: r.pages.length, skipped: r.skipped, language: r.language, first: r.pages[0].lines[0], workers: window.__workers || 0, gone: !!window.__destroyed };
  });
  assert.deepEqual(pdf, { pages: 8, skipped: 2, language: 'en (Tesseract)', first: 'Dolo0 10', workers: 0, gone: true });

  const picture = () => page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 300;
    c.height = 200;
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    try {
      const r = await FreeOcr.read(blob, 'image', { minSide: 400 });
      return { words: r.pages[0].words.map((w) => w.t), width: r.pages[0].width, skew: r.pages[0].skew, ended: window.__ended };
    } catch (e) { return { error: e.message }; }
  });
  assert.deepEqual(await picture(), { error: 'The bill reader could not start on this computer' });
  engineThere = true;
  assert.deepEqual(await picture(), { words: ['Dolo'], width: 400, skew: 0, ended: 1 });

  const elsewhere = await page.evaluate(async () => {
    window.FREE_OCR = 'https://engines.example.com/ocr/';
    try { await FreeOcr.read(new Blob(['%PDF']), 'pdf'); return 'read'; } catch (e) { return e.message; }
  });
  assert.equal(elsewhere, 'The bill reader could not start on this computer', 'never from another address');
  assert.deepEqual(page.errors, []);
});
