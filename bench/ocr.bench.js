// ocr_read in the real program: a 4,000 × 3,000 bill photo and an 8-page A4
// PDF bill, per call and per page, against the aims (photo under 5 s, PDF
// under 40 s). Prints figures; passes or fails nothing.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildDir, startDisplay, startProgram } = require('../tests/lib/desktop');

const PAGES = path.join(__dirname, '..', 'tests', 'desktop-web');
const jobs = [
  { name: 'photo', file: 'photo.png', kind: 'image', runs: 3, aim: 5000 },
  { name: 'pdf', file: 'bill.pdf', kind: 'pdf', runs: 2, aim: 40000 },
];

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const s = (ms) => (ms / 1000).toFixed(2) + ' s';

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-ocr-'));
  const fixture = path.join(buildDir, 'bill-fixture');
  execFileSync(fixture, ['png', path.join(dir, 'photo.png'), '4000', '3000']);
  execFileSync(fixture, ['pdf', path.join(dir, 'bill.pdf'), '8']);
  fs.writeFileSync(path.join(dir, 'scenario.js'), `window.SCENARIO = ${JSON.stringify({ bench: jobs })};\n`);
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><title>Reading bench</title>' +
    '<script src="scenario.js"></script><script src="report.js"></script><script src="ocr-bench.js"></script>');
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, PAGES] });
  try {
    for (const job of jobs) {
      const out = await program.result(job.name, 600000);
      if (out.error) throw new Error(`${job.name}: ${out.error}`);
      const per = median(out.times);
      console.log(`${job.name}: ${out.pages} page(s); per call median ${s(per)} (runs ${out.times.map(s).join(', ')}), ` +
        `per page ${s(per / out.pages)}; aim under ${s(job.aim)}: ${per < job.aim ? 'met' : 'NOT met'}`);
    }
  } finally {
    await program.stop();
    await display.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
