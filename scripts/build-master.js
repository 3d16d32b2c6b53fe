#!/usr/bin/env node
// Writes the shipped medicine list, web/data/master.tsv.gz, from the medicines
// table in the shared data folder: ten TAB-separated fields a line (name, mrp,
// mfr, unit, form, perPack, salt, packLabel, img, rx), UTF-8, LF line ends, no
// header, a LF after the last line. Names are kept once, ignoring case; a row
// without a name is left out and counted. A field the source lacks stays empty:
// a price is never made up, and a price that is not a plain number is dropped.
//   node scripts/build-master.js [medicines-in.tsv] [out.tsv.gz]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '..');
const SRC = process.argv[2] || path.resolve(ROOT, '..', 'shared', 'data', 'medicines-in.tsv');
const OUT = process.argv[3] || path.join(ROOT, 'web', 'data', 'master.tsv.gz');
const UNITS = ['Strip', 'Bottle', 'Vial', 'Tube', 'Packet', 'Ampoule', 'Box', 'Sachet', 'Tin', 'Jar', 'Kit', 'Pack'];

// Collapse white space (TAB, CR and LF included) so no field can break a line.
const tidy = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();

// Printed MRP: a decimal point and one or two decimals (118 → 118.0, 59.80 → 59.8).
function mrpText(s) {
  const n = Number(tidy(s));
  if (tidy(s) === '' || !Number.isFinite(n) || n < 0) return null;
  const two = n.toFixed(2).replace(/0$/, '');
  return two;
}

function convert(text) {
  const seen = new Set();
  const out = [];
  const left = { duplicate: 0, noName: 0, short: 0 };
  const empty = { mrp: 0, mfr: 0, salt: 0, packLabel: 0 };
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    const f = line.split('\t');
    if (f.length < 8) { left.short++; continue; }
    const name = tidy(f[0]);
    const mrp = mrpText(f[1]);
    const mfr = tidy(f[2]);
    const unit = UNITS.find((u) => u.toLowerCase() === tidy(f[3]).toLowerCase()) || '';
    const form = tidy(f[4]);
    const per = tidy(f[5]);
    const perPack = /^[0-9]+$/.test(per) && Number(per) > 0 ? String(Number(per)) : '';
    const salt = tidy(f[6]);
    const packLabel = tidy(f[7]);
    const img = /^https:\/\/\S+$/.test(tidy(f[8])) ? tidy(f[8]) : '';
    const rx = tidy(f[9]) ? '1' : '';
    if (!name) { left.noName++; continue; }
    const key = name.toLowerCase();
    if (seen.has(key)) { left.duplicate++; continue; }
    seen.add(key);
    if (mrp === null) empty.mrp++;
    if (!mfr) empty.mfr++;
    if (!salt) empty.salt++;
    if (!packLabel) empty.packLabel++;
    out.push([name, mrp === null ? '' : mrp, mfr, unit, form, perPack, salt, packLabel, img, rx].join('\t'));
  }
  return { lines: out, left, empty };
}

if (require.main === module) {
  let text;
  try { text = fs.readFileSync(SRC, 'utf8'); } catch (e) {
    console.error(`build-master: cannot read ${SRC}: ${e.message}`);
    process.exit(1);
  }
  const { lines, left, empty } = convert(text);
  const body = Buffer.from(lines.join('\n') + '\n', 'utf8');
  // Level 9 and no file name or time in the header: the same input gives the same bytes.
  const gz = zlib.gzipSync(body, { level: 9 });
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, gz);
  console.log(`build-master: ${lines.length} rows, ${body.length} bytes unpacked, ${gz.length} packed → ${path.relative(ROOT, OUT)}`);
  const dropped = Object.entries(left).filter(([, n]) => n);
  console.log('  left out: ' + (dropped.length ? dropped.map(([k, n]) => `${k} ${n}`).join(', ') : 'none'));
  console.log('  kept with an empty field: ' + Object.entries(empty).map(([k, n]) => `${k} ${n}`).join(', '));
}

module.exports = { convert, mrpText };
