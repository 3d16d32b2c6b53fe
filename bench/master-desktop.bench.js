// The national list at full size in the desktop web view (WebKitGTK, test
// build under Xvfb): unpacking the generated 330,207-row list into IndexedDB,
// then search latency per keystroke for the same 200 queries as the Chromium
// benchmark. Prints figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { startDisplay, startProgram } = require('../tests/desktop/lib/desktop');
const { queries } = require('../scripts/gen-master');

const ROOT = path.resolve(__dirname, '..');
const WEB = path.join(ROOT, 'web');
const LIST = path.join(ROOT, 'build', 'bench-data', 'master.tsv.gz');

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

(async () => {
  if (!fs.existsSync(LIST)) execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'gen-master.js'), LIST], { stdio: 'inherit' });
  const lines = zlib.gunzipSync(fs.readFileSync(LIST)).toString('utf8').split('\n').filter(Boolean);
  const typed = queries(lines, 200);

  // A page folder served before web/: the generated list in place of the
  // shipped one, and a copy of index.html that runs the measurement.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-master-'));
  fs.mkdirSync(path.join(dir, 'data'));
  fs.copyFileSync(LIST, path.join(dir, 'data', 'master.tsv.gz'));
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8').replace('</body>', `<script>
    (async () => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      try {
        let t0 = performance.now();
        const n = await Master.install();
        const unpack = performance.now() - t0;
        const times = [];
        for (const q of ${JSON.stringify(typed)}) {
          for (let i = 1; i <= q.length; i++) {
            const text = q.slice(0, i);
            t0 = performance.now();
            await Master.search(text, 15);
            if (text.trim().length >= 3) times.push(performance.now() - t0);
          }
        }
        report('bench', { n, unpack, times });
      } catch (e) { report('bench', { error: String(e && e.message) }); }
    })();
  </script>\n</body>`);
  fs.writeFileSync(path.join(dir, 'index.html'), html);

  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, WEB] });
  try {
    const r = await program.result('bench', 600000);
    if (r.error) throw new Error(r.error);
    const sorted = r.times.slice().sort((x, y) => x - y);
    console.log(`desktop web view: unpack and index ${r.n} rows in ${(r.unpack / 1000).toFixed(1)} s — aim under 30 s`);
    console.log(`desktop web view: search per keystroke (${sorted.length} keystrokes of 3+ characters): `
      + `p50 ${pct(sorted, 50).toFixed(1)} ms, p95 ${pct(sorted, 95).toFixed(1)} ms, `
      + `max ${sorted[sorted.length - 1].toFixed(1)} ms — aim p95 under 16 ms`);
  } finally {
    await program.stop();
    await display.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
