// Printing from the real program under Xvfb to a spooler of the test's own:
// a slip as an ESC/POS picture drawn by WebKitGTK, dot-matrix text, a page
// written as a PDF by the web view and a page sent to a page printer.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { buildDir, waitFor, startDisplay, startProgram } = require('../lib/desktop');

const top = path.resolve(__dirname, '../..');
const cupsd = path.join(top, 'tests', 'lib', 'test-cupsd.sh');

// What a chemist sees of a PDF: its words, pages, page size, title and weight.
function readPdf(file) {
  const info = execFileSync('pdfinfo', [file]).toString();
  const field = (name) => (new RegExp(`^${name}:\\s*(.*)$`, 'm').exec(info) || [])[1];
  return {
    words: execFileSync('pdftotext', [file, '-']).toString(),
    pages: Number(field('Pages')),
    size: (/^(\d+(?:\.\d+)?) x (\d+(?:\.\d+)?) pts/.exec(field('Page size')) || []).slice(1, 3).map((n) => Math.round(Number(n))),
    title: field('Title'),
    bytes: fs.statSync(file).size,
  };
}
const A4_UP = [595, 842], A4_SIDEWAYS = [842, 595];

// The width in dots of an ESC/POS slip's first band.
const slipDots = (slip) => 8 * (slip[9] | (slip[10] << 8));

// The captured jobs of the test spooler, by title.
function jobs(dir) {
  const out = {};
  for (const f of fs.readdirSync(path.join(dir, 'out'))) {
    if (!f.endsWith('.job')) continue;
    const n = f.slice(0, -4);
    out[fs.readFileSync(path.join(dir, 'out', n + '.title'), 'utf8')] = fs.readFileSync(path.join(dir, 'out', f));
  }
  return out;
}

describe('printing from the program', () => {
  it('sends slips, dot-matrix text and pages through the spooler and writes PDFs', async () => {
    const spool = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-spool-'));
    execFileSync(cupsd, ['start', spool, 'Laser=iso_a4_210x297mm', 'Roll-80=oe_80mm-roll_80x297mm', 'Roll-58=oe_58mm-roll_58x297mm', 'Dots']);
    const env = { CUPS_SERVER: path.join(spool, 'sock') };
    execFileSync('lpadmin', ['-d', 'Laser'], { env: { ...process.env, ...env } });
    const display = await startDisplay();
    // A filed bill from the fixtures, numbered, for the page to lay out; five
    // lines, one with a batch and expiry that a narrow column would break.
    const local = require('../fixtures/invoices.json').bills.find((b) => b.name === 'local').invoice;
    const more = (name, batchNumber) => ({ ...local.items[0], productName: name, batchNumber, expiryDate: '12/28' });
    const bill = { ...local, invoiceNumber: 'INV-12', items: [...local.items, more('Crocin Advance', 'B241/7'), more('Zincovit', 'ZN0042')] };
    fs.mkdirSync(path.join(spool, 'pages'));
    fs.writeFileSync(path.join(spool, 'pages', 'bill.js'), `window.BILL = ${JSON.stringify(bill)};\n`);
    const program = startProgram({ ...display, env: { ...display.env, ...env } }, {
      binary: 'nurvo-pharmacy-test', pages: [path.join(spool, 'pages'), path.join(top, 'tests', 'desktop-print')],
    });
    try {
      const printers = await program.result('printers', 30000);
      // The default first, the rest in the spooler's order.
      assert.deepEqual(printers, [
        { name: 'Laser', isDefault: true, paperMm: 210 },
        { name: 'Dots', isDefault: false, paperMm: 0 },
        { name: 'Roll-58', isDefault: false, paperMm: 58 },
        { name: 'Roll-80', isDefault: false, paperMm: 80 },
      ]);

      await program.result('slip', 30000);
      const slip = await waitFor(() => jobs(spool)['Slip INV-12'], 30000, 'the slip in the spooler');
      assert.deepEqual([...slip.subarray(0, 10)], [0x1b, 0x40, 0x1b, 0x61, 0x00, 0x1d, 0x76, 0x30, 0x00, 0x48]);
      const rows = slip[11] | (slip[12] << 8);
      assert.ok(rows > 100, `${rows} rows`);
      const inked = slip.subarray(13, 13 + 72 * rows).filter((b) => b !== 0).length;
      assert.ok(inked > 300, `WebKitGTK drew the slip: ${inked} inked bytes`);
      assert.deepEqual([...slip.subarray(-7)], [0x1b, 0x64, 3, 0x1d, 0x56, 0x42, 0]);
      // The picture as the printer gets it, kept to look at (PBM: 1 is black, as in ESC/POS).
      const picture = [];
      let height = 0;
      for (let i = 5; slip[i] === 0x1d && slip[i + 1] === 0x76;) {
        const x = slip[i + 4] | (slip[i + 5] << 8), y = slip[i + 6] | (slip[i + 7] << 8);
        picture.push(slip.subarray(i + 8, i + 8 + x * y));
        height += y;
        i += 8 + x * y;
      }
      fs.mkdirSync(path.join(buildDir, 'test-artifacts'), { recursive: true });
      fs.writeFileSync(path.join(buildDir, 'test-artifacts', 'slip-80mm.pbm'), Buffer.concat([Buffer.from(`P4\n576 ${height}\n`), ...picture]));
      const right = slip.subarray(13, 13 + 72 * rows).filter((b, i) => i % 72 >= 54 && b !== 0).length;
      assert.ok(right > 20, `the slip spans the roll: ${right} inked bytes in its right quarter`);

      // The studio's 80 mm slip sent to its 58 mm printer: remade for the 384-dot head.
      assert.match(await program.result('slipbox', 30000), /^Roll-58/);
      await program.result('slip58', 30000);
      const slip58 = await waitFor(() => jobs(spool)['Slip58 INV-12'], 30000, 'the 58 mm slip in the spooler');
      assert.equal(slipDots(slip), 576);
      assert.equal(slipDots(slip58), 384);

      const dot = await program.result('dot', 30000);
      assert.deepEqual([dot.ok, dot.how], [true, 'direct']);
      const text = await waitFor(() => jobs(spool)['Dot INV-12'], 30000, 'the dot-matrix bill in the spooler');
      assert.deepEqual([...text], dot.bytes);
      assert.equal(text.toString('hex'), '1b401b78011b321b500f1b6c001b43481b57011b45544f54414c1b461b57000d0a0c');

      const pdf = await program.result('pdf', 60000);
      assert.ok(pdf, 'the web view wrote the PDF');
      const file = path.join(spool, 'bill.pdf');
      fs.writeFileSync(file, Buffer.from(pdf, 'base64'));
      assert.equal(Buffer.from(pdf, 'base64').subarray(0, 4).toString(), '%PDF');
      execFileSync('qpdf', ['--check', file]);
      const words = execFileSync('pdftotext', [file, '-']).toString();
      assert.match(words, /INV-12/);
      for (const it of bill.items) assert.ok(words.includes(it.productName), it.productName);
      assert.match(words, /1379\.00/);
      // Written by the web view's engine, not the drawn stand-in.
      assert.match(Buffer.from(pdf, 'base64').subarray(0, 400).toString('latin1'), /\/Producer \(Skia\/PDF/);
      // Titled by the bill, copied text whole, one page, the fonts cut to what it uses.
      const sent = readPdf(file);
      assert.equal(sent.title, 'Bill INV-12');
      assert.match(sent.words, /Patient Name\s+Asha Patil/);
      assert.equal(sent.pages, 1);
      assert.ok(sent.bytes < 300000, `the bill's PDF is ${sent.bytes} bytes`);

      // A printer the engine cannot find answers its own job, and the next one still runs.
      const gone = await program.result('gone', 60000);
      assert.deepEqual([gone.ok, gone.status, gone.message], [false, 'printer-unavailable', 'That printer is not answering — is it on and connected?']);
      const page = await program.result('page', 60000);
      assert.deepEqual(page, { ok: true, status: 'printed', pdf: false, how: 'direct', message: '' });
      // The page as the printer gets it, named by its title: its words, and the
      // fonts cut down to what it uses, as in a saved PDF.
      const printed = await waitFor(() => jobs(spool)['Page INV-12'], 30000, 'the page in the spooler');
      assert.equal(printed.subarray(0, 5).toString(), '%PDF-');
      const pageFile = path.join(spool, 'page.pdf');
      fs.writeFileSync(pageFile, printed);
      const onPaper = readPdf(pageFile);
      assert.match(onPaper.words, /INV-12/);
      for (const it of bill.items) assert.ok(onPaper.words.includes(it.productName), it.productName);
      assert.match(onPaper.words, /1379\.00/);
      assert.equal(onPaper.pages, 1);
      assert.ok(onPaper.bytes < 300000, `the page's job is ${onPaper.bytes} bytes`);

      // The studio's bill on the page printer, as the chemist gets it: sideways
      // with its words, upright and with two copies on one sheet, batch and
      // expiry unbroken.
      const paperOf = (no) => waitFor(() => {
        for (const f of fs.readdirSync(path.join(spool, 'out')).filter((n) => n.endsWith('.job'))) {
          const file = path.join(spool, 'out', f);
          if (fs.readFileSync(file).subarray(0, 5).toString() !== '%PDF-') continue;
          const got = readPdf(file);
          if (got.words.includes(no)) return got;
        }
        return null;
      }, 30000, `the bill ${no} in the spooler`);
      const cases = [
        ['sideways', 'INV-21', 'A4 landscape', A4_SIDEWAYS, 1],
        ['upright', 'INV-22', 'A4', A4_UP, 1],
        ['copies', 'INV-23', 'A4', A4_UP, 1],
      ];
      for (const [name, no, size, pts, pages] of cases) {
        assert.deepEqual(await program.result(name, 60000), { size, ok: true }, name);
        const got = await paperOf(no);
        assert.deepEqual([got.size, got.pages], [pts, pages], name);
        for (const it of bill.items) assert.ok(got.words.includes(it.productName), `${name}: ${it.productName}`);
        assert.match(got.words, /1379\.00/, name);
        assert.match(got.words, /\b12\/28\b/, `${name}: the expiry on one line`);
        assert.match(got.words, /\bB241\/7\b/, `${name}: the batch on one line`);
      }
      const two = await paperOf('INV-23');
      assert.deepEqual([/ORIGINAL FOR RECIPIENT/.test(two.words), /DUPLICATE/.test(two.words)], [true, true]);

      // A print box cancelled is not "Printed", and sends nothing.
      assert.deepEqual(await program.result('slip-cancelled', 60000), { printed: false });

      // The print box at 2 pages per sheet writes the one sheet it says.
      const twoUp = await program.result('twoup', 60000);
      assert.equal(twoUp.how, 'saved');
      assert.match(twoUp.summary, /^1 sheet · 1 page\b/);
      const sheetFile = path.join(spool, 'two-up.pdf');
      fs.writeFileSync(sheetFile, Buffer.from(twoUp.pdf, 'base64'));
      const sheet = readPdf(sheetFile);
      assert.equal(sheet.pages, 1);
      assert.match(sheet.words, /INV-24/);
      const spooled = (no) => fs.readdirSync(path.join(spool, 'out')).filter((n) => n.endsWith('.job')).some((n) => {
        const file = path.join(spool, 'out', n), job = fs.readFileSync(file);
        return fs.readFileSync(file.replace(/\.job$/, '.title'), 'utf8').includes(no) || job.includes(no)
          || (job.subarray(0, 5).toString() === '%PDF-' && readPdf(file).words.includes(no));
      });
      assert.equal(spooled('INV-25'), false);
      assert.deepEqual(program.reports('failed'), []);
    } finally {
      await program.stop();
      await display.stop();
      execFileSync(cupsd, ['stop', spool]);
      fs.rmSync(spool, { recursive: true, force: true });
    }
  });
});
