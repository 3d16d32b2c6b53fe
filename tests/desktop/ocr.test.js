// Bills read by the real program: the page uprights and shrinks a photo, the
// host reads it with Tesseract (or poppler draws the PDF first), and the
// table text has each printed row on one line.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildDir, startDisplay, startProgram } = require('../lib/desktop');

const testPages = path.resolve(__dirname, '../desktop-web');
const READ_MS = 180000;

// The drawn bill's rows (tests/bill): batch, expiry, quantity and rate of each.
const ROWS = [
  ['BT4417', '08/27', '12', '41.60'], ['KX2093', '11/26', '20', '71.25'], ['PD7781', '02/28', '15', '148.30'],
  ['ML5526', '06/27', '8', '189.00'], ['SC3308', '09/27', '25', '88.40'], ['CZ9142', '01/28', '30', '19.20'],
  ['BC6604', '04/27', '18', '36.50'], ['AG2275', '12/27', '10', '162.80'],
];

// Each row's figures on one line of the table, in printed order, as cells of their own.
function assertRowsOnOneLine(text) {
  const lines = text.split('\n');
  for (const row of ROWS) {
    const line = lines.find((l) => l.split(' | ').includes(row[0]));
    assert.ok(line, `no table line holds ${row[0]}:\n${text}`);
    const cells = line.split(' | ');
    const at = row.map((figure) => cells.indexOf(figure));
    assert.ok(at.every((i) => i >= 0), `${row.join(' ')} not all on "${line}"`);
    assert.deepEqual(at.slice().sort((a, b) => a - b), at, `${row.join(' ')} out of order on "${line}"`);
  }
}

// A distributor's one-page bill printed from text: Helvetica, each column at its own place.
const PRINTED = [
  ['Product', 'Pack', 'Batch', 'Exp', 'Qty', 'Free', 'Rate', 'MRP', 'GST%', 'Amount'],
  ['Pan 40 Tablet', '15T', 'PN9', '08/27', '10', '0', '110.00', '155.00', '12', '1100.00'],
  ['Shelcal 500 Tablet', '15T', 'SC8', '11/27', '10', '1', '85.75', '122.50', '12', '857.50'],
  ['Electral Powder', '1S', 'EL5', '02/28', '20', '0', '15.00', '21.00', '5', '300.00'],
];
function textPdf() {
  const at = [40, 200, 245, 290, 335, 370, 405, 455, 505, 545];
  const put = (x, y, t) => `1 0 0 1 ${x} ${y} Tm (${t}) Tj\n`;
  let page = 'BT /F1 10 Tf\n' + put(40, 760, 'Sri Sai Pharma Distributors') + put(40, 745, 'Invoice No: SSP-1042   Date: 10/12/2026');
  PRINTED.forEach((row, r) => row.forEach((cell, c) => { page += put(at[c], 700 - 16 * r, cell); }));
  page += put(405, 626, 'Net Payable: 2507.00') + 'ET\n';
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${page.length} >>\nstream\n${page}endstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((o, i) => { const at = out.length; out += `${i + 1} 0 obj\n${o}\nendobj\n`; return at; });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => String(o).padStart(10, '0') + ' 00000 n \n').join('');
  return Buffer.from(out + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`, 'latin1');
}

// A JPEG with an EXIF block holding only the orientation tag, right after its start.
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const head = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
  return Buffer.concat([jpeg.subarray(0, 2), head, body, jpeg.subarray(2)]);
}

describe('reading a bill in the program', () => {
  let dir, display, program;
  const jobs = [
    { name: 'at-limit', zeros: 31457280, kind: 'pdf' },
    { name: 'over-limit', zeros: 31457281, kind: 'pdf' },
    { name: 'camera', file: 'camera.jpg', kind: 'image' },
    { name: 'screenshot', file: 'screenshot.png', kind: 'image' },
    { name: 'tagged', file: 'tagged.jpg', kind: 'image' },
    { name: 'bill-photo', file: 'bill.png', kind: 'image' },
    { name: 'bill-pdf', file: 'bill.pdf', kind: 'pdf' },
    { name: 'text-pdf', file: 'printed.pdf', kind: 'pdf' },
  ];

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-ocr-pages-'));
    const fixture = path.join(buildDir, 'bill-fixture');
    const at = (name) => path.join(dir, name);
    execFileSync(fixture, ['png', at('bill.png'), '1654', '2339']);
    execFileSync(fixture, ['pdf', at('bill.pdf'), '1']);
    fs.writeFileSync(at('printed.pdf'), textPdf());
    // The page's own text, as another reader gets it, is the test's ground.
    assert.match(execFileSync('pdftotext', ['-layout', at('printed.pdf'), '-']).toString(), /Electral Powder +1S +EL5 +02\/28 +20 +0 +15\.00/);
    execFileSync('convert', ['-size', '6000x4000', 'xc:white', '-fill', 'black', '-draw', 'rectangle 400,400 2000,600', at('camera.jpg')]);
    execFileSync('convert', ['-size', '2000x2000', 'xc:white', '-fill', 'black', '-draw', 'rectangle 100,100 900,160', at('screenshot.png')]);
    // Stored turned a quarter anticlockwise, with the tag that says to turn it back clockwise.
    execFileSync('convert', [at('bill.png'), '-rotate', '-90', '-quality', '95', at('tagged.jpg')]);
    fs.writeFileSync(at('tagged.jpg'), withOrientation(fs.readFileSync(at('tagged.jpg')), 6));
    fs.writeFileSync(at('scenario.js'), `window.SCENARIO = ${JSON.stringify({ ocr: jobs })};\n`);
    fs.writeFileSync(at('index.html'), '<!doctype html><meta charset="utf-8"><title>Reading (test page)</title>' +
      '<script src="scenario.js"></script><script src="report.js"></script><script src="js/buying/ocr.js"></script>' +
      '<script src="ocr-page.js"></script>');
    display = await startDisplay();
    program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, testPages] });
  });

  after(async () => {
    if (program) await program.stop();
    if (display) await display.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('takes a file of exactly 30 MB and refuses one byte more', async () => {
    const atLimit = await program.result('at-limit', READ_MS);
    assert.equal(atLimit.ok, false);
    assert.match(atLimit.error, /^not a PDF this computer can open \(a password on it\?\): /, 'the host read it');
    assert.deepEqual(await program.result('over-limit', READ_MS),
      { ok: false, error: 'That file is 30 MB — bills up to 30 MB can be read', encoded: [] });
  });

  it('sends a camera photo as a 4,000 px JPEG and a screenshot as a PNG of its own size', async () => {
    const camera = await program.result('camera', READ_MS);
    assert.equal(camera.ok, true, camera.error);
    assert.deepEqual(camera.encoded, [{ type: 'image/jpeg', quality: 0.92, width: 4000, height: 2667 }]);
    // The host read it as it came: 2,667 rows, where its own scaling would give 2,666.
    assert.deepEqual([camera.pages[0].width, camera.pages[0].height], [4000, 2667]);

    const shot = await program.result('screenshot', READ_MS);
    assert.equal(shot.ok, true, shot.error);
    assert.deepEqual(shot.encoded, [{ type: 'image/png', width: 2000, height: 2000 }]);
    assert.deepEqual([shot.pages[0].width, shot.pages[0].height], [2400, 2400]);  // the host enlarges to 2,400
  });

  it('turns a photo upright by its orientation tag before the host reads it', async () => {
    const tagged = await program.result('tagged', READ_MS);
    assert.equal(tagged.ok, true, tagged.error);
    assert.deepEqual(tagged.encoded.map((e) => [e.width, e.height]), [[1654, 2339]]);
    assert.deepEqual([tagged.pages[0].width, tagged.pages[0].height], [1697, 2400]);
    for (const row of ROWS) assert.ok(tagged.words.includes(row[0]), `${row[0]} read from the turned photo`);
  });

  it('gives each printed row of a photographed and a PDF bill on one line', async () => {
    const artifacts = path.join(buildDir, 'test-artifacts');
    fs.mkdirSync(artifacts, { recursive: true });
    for (const name of ['bill-photo', 'bill-pdf']) {
      const bill = await program.result(name, READ_MS);
      assert.equal(bill.ok, true, bill.error);
      fs.writeFileSync(path.join(artifacts, `${name}-table.txt`), bill.text);
      assertRowsOnOneLine(bill.text);
    }
  });

  it('reads a PDF printed from text by its own words: every printed cell in its column, nothing guessed', async () => {
    const bill = await program.result('text-pdf', READ_MS);
    assert.equal(bill.ok, true, bill.error);
    const lines = bill.text.split('\n');
    for (const row of PRINTED) assert.ok(lines.includes(row.join(' | ')), `"${row.join(' | ')}" not in:\n${bill.text}`);
    assert.ok(lines.includes('Net Payable: 2507.00'), bill.text);
  });
});
