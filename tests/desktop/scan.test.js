// A distributor's bill read onto the purchase voucher in the real program:
// the file picked in WebKitGTK's GTK file chooser as a person would, read by
// the host's Tesseract, its table sent to the local service's bill reader, and
// the rows matched to the shop's shelf. Four bills one after another in one
// program (a text PDF, a photo, a photo taken askew, a scanned PDF), as a shop
// reads a morning's deliveries. The shipped pages run unchanged; a probe added
// to a copy of index.html opens the voucher, puts the caret on a reading
// button and reports what the voucher then holds.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { buildDir, waitFor, removeDir, startDisplay, startProgram, run } = require('../lib/desktop');
const { startService } = require('../lib/service');
const { stockedShop, probedPages, windowOf, keys, choose } = require('../lib/shop');

const READ_MS = 180000;

// The drawn bill (tests/bill): its letterhead and every row's batch, expiry, quantity and rate.
const HEAD = { supplier: 'SHREE BALAJI PHARMA DISTRIBUTORS', billNo: 'SB/2417', billDate: '2026-12-14' };
const ROWS = [
  ['Dolopar 650 Tablet', 'BT4417', '08/27', 12, 41.6], ['Azicin 500 Tablet', 'KX2093', '11/26', 20, 71.25],
  ['Pantocid DSR Capsule', 'PD7781', '02/28', 15, 148.3], ['Montair LC Tablet', 'ML5526', '06/27', 8, 189],
  ['Shelcal 500 Tablet', 'SC3308', '09/27', 25, 88.4], ['Cetzine 10 Tablet', 'CZ9142', '01/28', 30, 19.2],
  ['Becosules Capsule', 'BC6604', '04/27', 18, 36.5], ['ALLEGRA 120 TAB', 'AG2275', '12/27', 10, 162.8],
];
// After the text PDF, in this order: the report name, the voucher's button, the file, the button's words.
const LATER = [
  ['photo', 'photo', 'balaji bill.jpg', '📷 Photo'],
  ['photographed', 'photo', 'balaji photo.png', '📷 Photo'],
  ['scanned-pdf', 'pdf', 'balaji scan.pdf', 'PDF'],
];
// The shop stocks the first seven; the bill's last row is a medicine it never had.
const SHELF = ROWS.slice(0, 7).map(([name]) => name);
// The reader may run a printed name's words together ("ALLEGRA120 TAB"); matching goes by the joined name too.
const joined = (lines) => lines.map(([name, ...rest]) => [name.replace(/ /g, ''), ...rest]);

// A one-page PDF holding only a JPEG picture of the page, as a scanner makes it.
function scannedPdf(jpeg, width, height) {
  const parts = [];
  const offsets = [];
  let length = 0;
  const put = (chunk) => { const b = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, 'latin1'); parts.push(b); length += b.length; };
  const object = (n, head, stream) => {
    offsets[n] = length;
    put(`${n} 0 obj\n${head}\n`);
    if (stream) { put('stream\n'); put(stream); put('\nendstream\n'); }
    put('endobj\n');
  };
  const draw = 'q 595 0 0 842 0 0 cm /Scan Do Q';
  put('%PDF-1.4\n');
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  object(3, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Scan 4 0 R >> >> /Contents 5 0 R >>');
  object(4, `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB `
    + `/BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>`, jpeg);
  object(5, `<< /Length ${draw.length} >>`, draw);
  const xref = length;
  put(`xref\n0 6\n0000000000 65535 f \n${offsets.slice(1).map((o) => String(o).padStart(10, '0') + ' 00000 n \n').join('')}`);
  put(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(parts);
}

// The voucher probe: for each bill, the caret on its reading button and what the voucher then holds.
function probedVoucher(login, bills) {
  return probedPages(login, 'scan', `
    (async () => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      addEventListener('error', (e) => report('page-error', String(e.message)));
      addEventListener('unhandledrejection', (e) => report('page-error', String(e.reason && e.reason.message || e.reason)));
      const until = (f) => new Promise((resolve) => {
        const t = setInterval(() => { const v = f(); if (v) { clearInterval(t); resolve(v); } }, 50);
      });
      const toasts = [];
      new MutationObserver((changes) => {
        for (const c of changes) for (const n of c.addedNodes) {
          if (n.classList && n.classList.contains('toast')) {
            toasts.push((n.classList.contains('bad') ? '! ' : '') + n.textContent);
            report('toast', toasts[toasts.length - 1]);
          }
        }
      }).observe(document.body, { childList: true, subtree: true });
      const shell = document.getElementById('shell');
      // The voucher takes the shelf it is drawn with: drawn once the shop's medicines are read.
      await until(() => shell && !shell.hidden && typeof show === 'function' && typeof Purchase !== 'undefined'
        && document.getElementById('medCount').textContent === '${SHELF.length} medicines');
      // The reading buttons as drawn: their words, and each drawn icon's size and inked pixels.
      show('purchase');
      const readers = await until(() => { const b = [...document.querySelectorAll('#view-purchase [data-read]')]; return b.length === 3 && b; });
      const inked = (svg) => new Promise((resolve) => {
        const box = svg.getBoundingClientRect();
        const img = new Image();
        img.onload = () => {
          const c = document.createElement('canvas');
          c.width = Math.ceil(box.width); c.height = Math.ceil(box.height);
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0, c.width, c.height);
          resolve(g.getImageData(0, 0, c.width, c.height).data.filter((v, i) => i % 4 === 3 && v > 0).length);
        };
        img.onerror = () => resolve(0);
        img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg));
      });
      report('pictures', await Promise.all(readers.map(async (b) => {
        const svg = b.querySelector('svg');
        const box = svg && svg.getBoundingClientRect();
        return { text: b.textContent.trim(), icon: svg ? { w: box.width, h: box.height, ink: await inked(svg) } : null };
      })));
      for (const [source, bill] of ${JSON.stringify(bills)}) {
        Purchase.clear();
        show('purchase');
        const button = await until(() => {
          const b = document.querySelector('#view-purchase [data-read="' + source + '"]');
          return b && !b.disabled && b;
        });
        button.focus();
        button.addEventListener('click', () => report('pressed-' + bill, true), { once: true });
        toasts.length = 0;
        report('ready-' + bill, button.textContent);
        // Each stage of the reading as it shows, so a read that never ends says where it stopped.
        let stage = '';
        const stages = setInterval(() => {
          const over = document.querySelector('.scan-over');
          const now = (over ? over.textContent : '') || button.textContent;
          if (now !== stage) { stage = now; report('stage', now); }
        }, 200);
        const settled = () => toasts.find((t) => /^(! )?(Read \\d|This |No |Nurvo AI|Could|That )/.test(t));
        const review = await until(() => document.querySelector('.sc-review') || settled());
        if (review.nodeType) {
          const put = document.querySelector('[data-put]');
          put.addEventListener('click', () => report('put-' + bill, true), { once: true });
          put.focus();
          report('review-' + bill, [...review.querySelectorAll('tr[data-row]')].map((r) => [
            r.querySelector('.sc-bill').childNodes[0].textContent.trim(),
            r.querySelector('[data-f="to"]').selectedOptions[0].textContent]));
          await until(settled);
        }
        await until(() => !document.querySelector('.scan-over'));
        clearInterval(stages);
        const S = Purchase.state;
        report('filled-' + bill, { supplier: S.supplier, billNo: S.billNo, billDate: S.billDate, toasts: toasts.slice(),
          lines: S.lines.map((l) => [l.p.name, l.batchNo, l.exp, Number(l.qty), Number(l.rate)]) });
      }
    })().catch((e) => console.log('NURVO-TEST ' + JSON.stringify({ name: 'page-error', value: String(e && e.message) })));
  `);
}

// Waits for the first report under either name; a timeout names what the page last said.
async function firstOf(program, names, timeoutMs, what) {
  await waitFor(() => names.some((n) => program.reports(n).length), timeoutMs, what)
    .catch((e) => { throw new Error(`${e.message}; the page said: ${JSON.stringify(program.reports('toast').slice(-5))}, `
      + `its last stages: ${JSON.stringify(program.reports('stage').slice(-3))}`); });
}

// Enter on the main window until the page reports the press. On a busy
// machine a key sent just as the window is raised can reach no widget; one
// that did arrive shows as the report, or as `until`, so it is never repeated.
async function pressUntil(display, program, name, until, what) {
  const main = await waitFor(() => windowOf(display, program.pid, 'main'), 60000, 'the counter window');
  await waitFor(async () => {
    if (program.reports(name).length || await until()) return true;
    await run('xdotool', ['windowactivate', '--sync', main], display.env);
    await keys(display, ['Return']);
    return waitFor(async () => program.reports(name).length > 0 || !!(await until()), 10000, what).catch(() => false);
  }, 120000, what);
  return main;
}

// Enter on the focused reading button, then the file chosen in the chooser.
async function pickThrough(display, program, file, source) {
  const chooser = () => windowOf(display, program.pid, 'GtkFileChooserDialog');
  const main = await pressUntil(display, program, 'pressed-' + source, chooser, `the ${source} button pressed`);
  const box = await waitFor(chooser, 60000, 'the file chooser');
  await choose(display, program, box, file);
}

describe('a bill picked in the file chooser fills the purchase voucher', () => {
  let svc, display, program, pages, bills, data;

  before(async () => {
    bills = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-scan-bills-'));
    const fixture = path.join(buildDir, 'bill-fixture');
    execFileSync(fixture, ['pdf', path.join(bills, 'balaji bill.pdf'), '1']);
    const drawn = path.join(bills, 'drawn.png');
    execFileSync(fixture, ['png', drawn, '1654', '2339']);
    execFileSync('convert', [drawn, '-quality', '92', path.join(bills, 'balaji bill.jpg')]);
    // The same bill photographed a little askew: drawn, then turned 2° on a white ground.
    execFileSync('convert', [drawn, '-background', 'white', '-rotate', '2', path.join(bills, 'balaji photo.png')]);
    // Scanned at 300 dpi into a PDF of one picture.
    const scanned = path.join(bills, 'scanned.png'), scan = path.join(bills, 'scan.jpg');
    execFileSync(fixture, ['png', scanned, '2480', '3508']);
    execFileSync('convert', [scanned, '-colorspace', 'sRGB', '-type', 'TrueColor', '-quality', '95', scan]);
    fs.writeFileSync(path.join(bills, 'balaji scan.pdf'), scannedPdf(fs.readFileSync(scan), 2480, 3508));
    svc = await startService();
    const login = await stockedShop(svc, { phone: '9812300028', shopName: 'Scan Medicals', shelf: SHELF });
    pages = probedVoucher(login, [['pdf', 'text-pdf'], ...LATER.map(([bill, source]) => [source, bill])]);
    display = await startDisplay();
    display.env.NURVO_SERVER_URL = svc.origin;
    // The chooser's settings kept in the throw-away home, not read from the desktop's.
    data = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-scan-data-'));
    fs.mkdirSync(path.join(data, 'config', 'glib-2.0', 'settings'), { recursive: true });
    fs.writeFileSync(path.join(data, 'config', 'glib-2.0', 'settings', 'keyfile'),
      "[org/gtk/settings/file-chooser]\nlocation-mode='filename-entry'\n");
    display.env.GSETTINGS_BACKEND = 'keyfile';
    program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages], dataDir: data });
  });

  after(async () => {
    if (program) await program.stop();
    if (display) await display.stop();
    if (svc) await svc.stop();
    for (const d of [pages, bills, data]) await removeDir(d);
  });

  it('the reading buttons\' pictures are drawn: each character in an installed font, the PDF\'s icon inked', async () => {
    const held = (ch) => execFileSync('fc-list', [`:charset=${ch.codePointAt(0).toString(16)}`, 'family']).toString().trim() !== '';
    const got = await program.result('pictures', 60000);
    for (const { text } of got) {
      for (const ch of text.replace(/\s/g, '')) assert.ok(held(ch), `"${text}": no installed font holds U+${ch.codePointAt(0).toString(16).toUpperCase()}`);
    }
    assert.deepEqual(got.map((b) => b.text), ['📷 Photo', 'PDF', '📊 Excel']);
    const { icon } = got[1];
    assert.ok(icon && icon.w >= 10 && icon.h >= 10 && icon.ink > 20, JSON.stringify(icon));
  });

  it('a text PDF: supplier, bill number, date and every row, the unknown medicine asked and made', async () => {
    assert.equal(await program.result('ready-text-pdf', 60000), 'PDF');
    await pickThrough(display, program, path.join(bills, 'balaji bill.pdf'), 'text-pdf');
    await firstOf(program, ['review-text-pdf', 'filled-text-pdf'], READ_MS, 'the PDF read and its new medicine asked');
    assert.deepEqual(joined(program.reports('review-text-pdf')[0] || []), [['ALLEGRA120TAB', '+ New medicine']],
      JSON.stringify(program.reports('filled-text-pdf')));
    await pressUntil(display, program, 'put-text-pdf', async () => false, '"Put on the voucher" pressed');
    const got = await program.result('filled-text-pdf', 30000);
    assert.deepEqual({ supplier: got.supplier, billNo: got.billNo, billDate: got.billDate }, HEAD);
    assert.deepEqual(joined(got.lines), joined(ROWS));
    assert.ok(got.toasts.includes('Read 8 lines · 1 new medicine added'), got.toasts.join(' / '));
    assert.deepEqual(program.reports('page-error'), []);
  });

  // The rest of the morning's bills in the same program: each the same bill,
  // the medicine made from the PDF now matched without asking.
  for (const [bill, source, file, button] of LATER) {
    it(`${bill}: every row read and matched without asking, and the program still up`, async () => {
      assert.equal(await program.result('ready-' + bill, 60000), button);
      await pickThrough(display, program, path.join(bills, file), bill);
      await firstOf(program, ['review-' + bill, 'filled-' + bill], READ_MS, `the ${bill} read onto the voucher`);
      // A row asked about would wait for an answer: the review is failed at once.
      assert.deepEqual(program.reports('review-' + bill), [], 'nothing asked');
      const got = await program.result('filled-' + bill, 30000);
      assert.deepEqual({ supplier: got.supplier, billNo: got.billNo, billDate: got.billDate }, HEAD);
      assert.deepEqual(joined(got.lines), joined(ROWS));
      assert.ok(got.toasts.includes('Read 8 lines'), got.toasts.join(' / '));
      assert.deepEqual(program.reports('page-error'), []);
      assert.equal(program.running(), true, program.stderr().slice(-2000));
    });
  }
});
