// What the list benchmarks work on, the same for both engines: the generated
// 330,207-row list and its 200 queries, the shipped list, and a shelf of 12,000
// medicines with 200 misspelt queries. Also the printing, old beside new.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { generate, queries } = require('../../scripts/gen-master');
const { oldFile } = require('../../tests/lib/old-code');

const ROOT = path.resolve(__dirname, '..', '..');
const LIST = path.join(ROOT, 'build', 'bench-data', 'master.tsv.gz');
const SHIPPED = path.join(ROOT, 'web', 'data', 'master.tsv.gz');
const PAGE_SCRIPTS = [oldFile('bench/lib/search-old.js'), oldFile('bench/lib/master-old.js'), path.join(__dirname, 'list-bench.js')];

function generated() {
  if (!fs.existsSync(LIST)) execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'gen-master.js'), LIST], { stdio: 'inherit' });
  const lines = zlib.gunzipSync(fs.readFileSync(LIST)).toString('utf8').split('\n').filter(Boolean);
  return { file: LIST, typed: queries(lines, 200) };
}

// A shop's shelf: names, companies and salts of a generated list, with item
// codes, barcodes, racks and a batch each; queries with a slip in the brand.
function shelf(size = 12000) {
  const lines = generate(size, 3);
  const meds = lines.map((l, i) => {
    const f = l.split('\t');
    return { name: f[0], brand: f[2], sku: 'SKU' + i, barcode: String(8900000000000 + i), category: f[4],
      quantity: i % 3, extra: { salt: f[6], rack: 'R-' + (i % 40), batches: [{ batchNo: 'B' + (1000 + i), qty: i % 3 }] } };
  });
  const typed = queries(lines, 50, 9).map((q, i) => {
    const w = q.split(' ');
    const b = w[0];
    if (b.length >= 5) w[0] = i % 2 ? b.slice(0, 2) + b[3] + b[2] + b.slice(4) : b.slice(0, 3) + b.slice(4);
    return w.join(' ');
  });
  return { meds, typed };
}

const ms = (x) => (x == null ? '—' : x < 10 ? x.toFixed(1) : Math.round(x).toString());
const s = (x) => (x == null ? '—' : (x / 1000).toFixed(1) + ' s');
const mb = (x) => (x == null ? '—' : (x / 1048576).toFixed(0) + ' MB');
const keys = (k) => `p50 ${ms(k.p50)} ms, p95 ${ms(k.p95)} ms, max ${ms(k.max)} ms`;
const same = (a, b) => a.filter((x, i) => x === b[i]).length;

// One engine's figures, old beside new.
function print(engine, r) {
  const line = (what, old, now) => console.log(`${engine}: ${what.padEnd(34)} old ${old.padEnd(40)} new ${now}`);
  line(`install, generated ${r.new.install.rows} rows`, s(r.old.install.ms), `${s(r.new.install.ms)} — aim under 30 s (5 s)`);
  line(`install, shipped ${r.new.shipped.rows} rows`, s(r.old.shipped.ms), s(r.new.shipped.ms));
  line('searched texts made, after install', '—', `${s(r.new.keys.ready)} (in spare turns)`);
  line(`search per keystroke (${r.new.keys.n})`, keys(r.old.keys), `${keys(r.new.keys)} — aim p95 under 16 ms`);
  console.log(`${engine}: ${''.padEnd(34)} answered ${r.old.keys.answered} old, ${r.new.keys.answered} new; `
    + `${same(r.old.keys.answers, r.new.keys.answers)} of ${r.new.keys.n} answers the same (the rest: another word looked up)`);
  line('first search after a fresh start', `${ms(r.old.first.ms)} ms`, `${ms(r.new.first.ms)} ms (${ms(r.new.warm)} ms warmed)`);
  if (r.old.heap != null || r.new.heap != null) line('JS heap growth, list read in', mb(r.old.heap), `${mb(r.new.heap)} — aim under 150 MB`);
  line('web process growth, list read in', mb(r.old.rss), `${mb(r.new.rss)} — aim under 150 MB`);
  if (r.new.rssInstall != null) line('  the same, right after unpacking', mb(r.old.rssInstall), mb(r.new.rssInstall));
  line(`shelf of 12,000, misspelt (${r.new.shelf.n})`, keys(r.old.shelf), `${keys(r.new.shelf)} — aim p95 under 16 ms`);
  console.log(`${engine}: ${''.padEnd(34)} ${same(r.old.shelf.answers, r.new.shelf.answers)} of ${r.new.shelf.n} shelf answers the same`);
}

module.exports = { LIST, SHIPPED, PAGE_SCRIPTS, generated, shelf, print };
