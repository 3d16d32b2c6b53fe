// Export.xlsx and Export.pdf of a 10,000-row, 18-column dataset, and
// Export.readXlsx of a 10,000-row workbook openpyxl wrote, in headless
// Chromium. Prints the median and best of several runs against the aims; no pass or fail.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');

const RUNS = 7;

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-export-bench-'));
  execFileSync('/usr/bin/python3', [path.join(__dirname, '../tests/lib/workbooks.py'), 'write', dir]);
  const book = fs.readFileSync(path.join(dir, 'big.xlsx')).toString('base64');
  const b = await startBrowser();
  try {
    const page = await b.open({ scripts: ['/js/reports/export.js'] });
    const figures = await page.evaluate(async ({ runs, book64 }) => {
      const columns = Array.from({ length: 18 }, (_, i) => ({ label: `Column ${i + 1}`, num: i >= 12, perBatch: i === 9 }));
      const rows = Array.from({ length: 10000 }, (_, r) => columns.map((c, i) => (c.num
        ? (i % 2 ? `₹${(r * 13.7 + i).toFixed(2)}` : r * 3 + i) : `Medicine ${r} text ${i}`)));
      const data = { columns, rows, kpis: [['Rows', '10000']], hasBatchRows: true };
      const bookBytes = Uint8Array.from(atob(book64), (c) => c.charCodeAt(0));
      const median = async (fn) => {
        const times = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          await fn();
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return { median: times[Math.floor(times.length / 2)], best: times[0] };
      };
      let size = {};
      const xlsx = await median(() => { size.xlsx = Export.xlsx(data, 'Medicines').length; });
      const pdf = await median(() => { size.pdf = Export.pdf(data, 'Medicines', 'The whole shelf').length; });
      const read = await median(async () => { size.read = (await Export.readXlsx(bookBytes)).length; });
      return { xlsx, pdf, read, size };
    }, { runs: RUNS, book64: book });
    // The best run shows the machine unhurried; the median what a busy one gives.
    const line = (what, t, aim, extra) => console.log(`${what}: median ${t.median.toFixed(0)} ms, best ${t.best.toFixed(0)} ms`
      + ` of ${RUNS} (aim under ${aim} ms)${t.median < aim ? '' : '  median ABOVE THE AIM'} ${extra}`);
    line('Export.xlsx, 10,000 rows x 18 columns', figures.xlsx, 300, `[${(figures.size.xlsx / 1e6).toFixed(1)} MB]`);
    line('Export.pdf, 10,000 rows x 18 columns', figures.pdf, 600, `[${(figures.size.pdf / 1e6).toFixed(1)} MB]`);
    line('Export.readXlsx, 10,000-row openpyxl workbook', figures.read, 1000, `[${figures.size.read} rows]`);
  } finally {
    await b.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
