// The national list at full size in headless Chromium: unpacking the generated
// 330,207-row list into IndexedDB, then search latency per keystroke for 200
// queries typed letter by letter. Prints figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../tests/browser/lib/browser');
const { queries } = require('../scripts/gen-master');

const ROOT = path.resolve(__dirname, '..');
const LIST = path.join(ROOT, 'build', 'bench-data', 'master.tsv.gz');

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

(async () => {
  if (!fs.existsSync(LIST)) execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'gen-master.js'), LIST], { stdio: 'inherit' });
  const gz = fs.readFileSync(LIST);
  const lines = zlib.gunzipSync(gz).toString('utf8').split('\n').filter(Boolean);
  const typed = queries(lines, 200);

  const b = await startBrowser();
  try {
    await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, contentType: 'application/gzip', body: gz }));
    const page = await b.open({ scripts: ['/js/api.js', '/js/search.js', '/js/master.js'] });
    const install = await page.evaluate(async () => {
      const t0 = performance.now();
      let read = 0;
      const n = await Master.install((p) => { if (p.phase === 'storing' && !read) read = performance.now(); });
      return { n, total: performance.now() - t0, reading: read - t0 };
    });
    console.log(`unpack and index: ${install.n} rows in ${(install.total / 1000).toFixed(1)} s `
      + `(reading and first slice ${(install.reading / 1000).toFixed(1)} s) — aim under 30 s`);

    const r = await page.evaluate(async (list) => {
      const times = [];
      let answered = 0;
      for (const q of list) {
        for (let i = 1; i <= q.length; i++) {
          const text = q.slice(0, i);
          const t0 = performance.now();
          const rows = await Master.search(text, 15);
          const ms = performance.now() - t0;
          if (text.trim().length >= 3) { times.push(ms); if (rows.length) answered++; }
        }
      }
      return { times, answered };
    }, typed);
    const sorted = r.times.slice().sort((x, y) => x - y);
    console.log(`search per keystroke (${sorted.length} keystrokes of 3+ characters over ${typed.length} queries, `
      + `${r.answered} with rows): p50 ${pct(sorted, 50).toFixed(1)} ms, p95 ${pct(sorted, 95).toFixed(1)} ms, `
      + `max ${sorted[sorted.length - 1].toFixed(1)} ms — aim p95 under 16 ms`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
