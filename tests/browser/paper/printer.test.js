// Printing in Chromium with the host played by a page script: the roads a
// sheet takes, the slip drawn as a real picture, dot-matrix text, one page
// job at a time, and the print box's sheets.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

const SCRIPTS = ['/js/paper/escpos.js', '/js/paper/dotmatrix.js', '/js/paper/printer.js'];
const STYLES = ['/css/styles.css', '/css/billing.css', '/css/form.css'];

// The host: records every call; print_page waits until the test answers it.
function fakeHost(printers) {
  const listeners = new Map();
  let next = 1;
  window.calls = [];
  window.hostDone = (payload) => { for (const fn of Array.from(listeners.values())) fn({ event: 'print://done', payload }); };
  window.Native = {
    invoke: async (name, args, options) => {
      const call = { name, args: args instanceof Uint8Array ? Array.from(args) : args, headers: options && options.headers };
      window.calls.push(call);
      if (name === 'printers_list') return printers;
      if (name === 'print_pdf_path') return '/home/shop/' + args.name;
      if (name === 'print_temp_pdf_path') return '/tmp/Nurvo/' + args.name;
      if (name === 'print_read_pdf') return [37, 80, 68, 70];
      if (name === 'print_raw' && window.rawRefusal) throw window.rawRefusal;
      return null;
    },
    listen: async (event, fn) => { const id = next++; listeners.set(id, fn); return id; },
    unlisten: async (event, id) => { listeners.delete(id); },
  };
}
const LASER = { name: 'Laser', isDefault: true, paperMm: 210 };
const ROLL = { name: 'Counter Roll', isDefault: false, paperMm: 80 };
const SMALL = { name: 'Small Roll', isDefault: false, paperMm: 57.5 };
const calls = (page, name) => page.evaluate((n) => window.calls.filter((c) => c.name === n), name);
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 20000 });

const SLIP = `<div class="paper p-thermal" style="font:14px sans-serif;color:#000;padding:4px">
  <div style="font-size:20px;font-weight:800;text-align:center">ASHA MEDICALS</div>
  <div style="text-align:right">Bill INV-12&nbsp;&nbsp;14/12/2026</div><div style="height:300px;border-left:8px solid #000"></div><b>TOTAL ₹ 120.00</b></div>`;

function bill(rows) {
  const body = Array.from({ length: rows }, (_, i) => `<tr><td>${i + 1}</td><td>Dolo 650 strip ${i}</td><td class="r">32.00</td></tr>`).join('');
  return `<div class="paper p-a4"><div class="p-top">ASHA MEDICALS</div><table class="p-items"><thead><tr><th>Sn</th><th>Item</th><th>Amt</th></tr></thead><tbody>${body}</tbody></table><div class="p-sum">Total 999.00</div></div>`;
}

test('printing', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const open = async (printers, prefs) => {
    const page = await browser.open({ styles: STYLES });
    await page.evaluate(fakeHost, printers);
    await page.evaluate((p) => { localStorage.clear(); if (p) localStorage.setItem('nv_printer_v1', JSON.stringify(p)); }, prefs || null);
    for (const url of SCRIPTS) await page.addScriptTag({ url });
    return page;
  };

  await t.test('a slip with its printer remembered goes straight out as an ESC/POS picture', async () => {
    const page = await open([LASER, ROLL], { roll: { printer: 'Counter Roll', quiet: true, copies: 1 } });
    await page.evaluate((html) => Printer.sheet(html, { size: '80mm auto', margin: '3mm', title: 'Bill INV/12' }), SLIP);
    const [job] = await calls(page, 'print_raw');
    assert.ok(job, 'a raw job was sent');
    assert.equal(decodeURIComponent(job.headers.printer), 'Counter Roll');
    assert.equal(decodeURIComponent(job.headers.title), 'Bill INV/12');
    const b = job.args;
    assert.deepEqual(b.slice(0, 13), [0x1b, 0x40, 0x1b, 0x61, 0, 0x1d, 0x76, 0x30, 0, 0x48, 0, b[11], b[12]]);
    const rows = b[11] | (b[12] << 8);
    assert.ok(rows > 100 && rows <= 512, `${rows} rows in the first band`);
    // The picture holds the drawing: the 8-dot-wide bar is black in the bands.
    const ink = b.slice(13, 13 + 72 * rows).filter((x) => x !== 0).length;
    assert.ok(ink > 300, `${ink} inked bytes`);
    // Drawn across the whole roll: the right-aligned words reach its last quarter.
    const right = b.slice(13, 13 + 72 * rows).filter((x, i) => i % 72 >= 54 && x !== 0).length;
    assert.ok(right > 20, `${right} inked bytes in the right quarter`);
    assert.deepEqual(b.slice(-7), [0x1b, 0x64, 3, 0x1d, 0x56, 0x42, 0]);
    assert.equal((await calls(page, 'print_page')).length, 0);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.printsheet, .modal-back').length), 0);
  });

  await t.test('a slip that is not well-formed fails; a logo that cannot be fetched is left out', async () => {
    const page = await open([ROLL]);
    const bad = await page.evaluate(() => EscPos.slip('<div class="paper">a\u0001b</div>').then(() => 'printed', (e) => e.message));
    assert.match(bad, /^the slip's markup is not well-formed: /);
    const drawn = await page.evaluate(async () => {
      const bytes = await EscPos.slip('<div class="paper"><img src="/no-such-logo.png"><b style="font-size:30px">PAID</b></div>', { dots: 384 });
      return { head: Array.from(bytes.slice(0, 10)), ink: Array.from(bytes.slice(13)).filter((x) => x && x !== 0x1b).length };
    });
    assert.deepEqual(drawn.head, [0x1b, 0x40, 0x1b, 0x61, 0, 0x1d, 0x76, 0x30, 0, 48]);
    assert.ok(drawn.ink > 20, 'the words still print');
  });

  await t.test('with its printer gone the slip box opens on the first roll printer and remembers the choice', async () => {
    const page = await open([LASER, SMALL, ROLL], { roll: { printer: 'Gone', quiet: true } });
    await page.evaluate((html) => { window.done = Printer.sheet(html, { size: '58mm auto' }).then(() => 'over'); }, SLIP);
    await page.waitForSelector('.pd-slipcard');
    assert.equal(await page.$eval('.pd-printer', (s) => s.selectedOptions[0].textContent), 'Small Roll · 58 mm');
    assert.equal(await page.$eval('.pd-slip', (s) => s.style.width), '181px');
    await page.fill('.pd-copies', '12');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.done), 'over');
    const [job] = await calls(page, 'print_raw');
    const bands = job.args.filter((x, i, a) => x === 0x1b && a[i + 1] === 0x40 && a[i + 2] === 0x1b && a[i + 3] === 0x61).length;
    assert.equal(bands, 9, 'copies are held to 9');
    assert.equal(job.args[9], 48, '384 dots a line');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('nv_printer_v1')).roll),
      { printer: 'Small Roll', copies: 9, quiet: true, mode: 'raw' });
  });

  await t.test('a refused slip stays in its box with the queue words', async () => {
    const page = await open([ROLL]);
    await page.evaluate(() => { window.rawRefusal = 'the print queue refused the job'; });
    await page.evaluate((html) => { Printer.sheet(html, { size: '80mm auto' }); }, SLIP);
    await page.waitForSelector('.pd-slipcard');
    await page.click('.pd-print');
    await until(page, () => document.querySelector('.pd-msg').textContent.includes('did not take'));
    assert.equal(await page.textContent('.pd-msg'), "The printer's queue did not take the slip — the print queue refused the job. Is it on and connected?");
    assert.equal(await page.$eval('.pd-print', (b) => b.disabled), false);
  });

  await t.test('a dot-matrix bill goes as text to its remembered printer', async () => {
    const page = await open([LASER, { name: 'TVS MSP 250', isDefault: false, paperMm: 0 }], { dot: { printer: 'TVS MSP 250', quiet: true, copies: 2 } });
    const want = await page.evaluate(async () => {
      const spec = { cols: 80, line: 76, cpi: 10, pageLines: 0, quality: 'draft', feed: 6, pages: [[DotMatrix.L('ASHA MEDICALS', { b: 1 }), DotMatrix.L('Total Rs. 120.00')]] };
      const html = DotMatrix.markup(spec);
      await Printer.sheet(html, { size: 'A4' });
      return Array.from(DotMatrix.bytes(spec, { copies: 2 }));
    });
    const [job] = await calls(page, 'print_raw');
    assert.equal(decodeURIComponent(job.headers.printer), 'TVS MSP 250');
    assert.deepEqual(job.args, want);
    assert.equal((await calls(page, 'print_page')).length, 0);
  });

  // "print://done" names no job: a second job must not take the first one's answer.
  await t.test('page jobs run one at a time, each answered by its own event', async () => {
    const page = await open([LASER]);
    await page.evaluate((html) => {
      window.results = [];
      Printer.direct(html, { printer: 'Laser', copies: 150 }).then((r) => window.results.push(['direct', r]));
      Printer.savePdf(html, { title: 'Bill INV/12' }).then((r) => window.results.push(['pdf', r]));
    }, bill(3));
    await until(page, () => window.calls.filter((c) => c.name === 'print_page').length === 1);
    await until(page, () => window.calls.some((c) => c.name === 'print_pdf_path'));
    assert.equal((await calls(page, 'print_page')).length, 1, 'the second job waits');
    await page.evaluate(() => window.hostDone({ ok: true, status: 'printed', pdf: false }));
    await until(page, () => window.calls.filter((c) => c.name === 'print_page').length === 2);
    assert.equal(await page.evaluate(() => window.results.length), 1);
    await page.evaluate(() => window.hostDone({ ok: true, status: 'saved', pdf: true }));
    await until(page, () => window.results.length === 2);
    const [first, second] = await page.evaluate(() => window.results);
    assert.deepEqual(first, ['direct', { ok: true, status: 'printed', pdf: false, how: 'direct', message: '' }]);
    assert.deepEqual(second, ['pdf', { ok: true, status: 'saved', pdf: true, how: 'pdf', path: '/home/shop/Bill-INV-12.pdf', message: '' }]);
    const pages = await calls(page, 'print_page');
    assert.equal(pages[0].args.opts.copies, 99);
    assert.equal(pages[0].args.opts.printer, 'Laser');
    assert.equal(pages[1].args.opts.pdfPath, '/home/shop/Bill-INV-12.pdf');
    assert.equal((await calls(page, 'reveal_saved')).length, 1);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.printsheet').length), 0);
  });

  await t.test('the print box composes two pages on one turned sheet', async () => {
    const page = await open([LASER, ROLL]);
    await page.evaluate((html) => {
      window.answer = null;
      Printer.sheet(html, { size: 'A4', margin: '10mm', title: 'Bill 7', rebuildRoll: () => null }).then(() => { window.answer = 'over'; });
    }, bill(80));  // too long to be shrunk onto one page: two pages
    await page.waitForSelector('.pd-card .pd-per');
    assert.equal(await page.textContent('.pd-place'), 'Sheet 1 of 2');
    await page.selectOption('.pd-per', '2');
    assert.equal(await page.textContent('.pd-place'), '2 pages');
    assert.equal(await page.textContent('.pd-summary'), '1 sheet · 2 pages · A4 landscape · 2 per sheet');
    assert.equal(await page.$$eval('.pd-stage .pd-slot', (s) => s.length), 2);
    await page.click('.pd-print');
    await until(page, () => window.calls.some((c) => c.name === 'print_page'));
    const [job] = await calls(page, 'print_page');
    assert.deepEqual(
      [job.args.opts.landscape, job.args.opts.marginIn, job.args.opts.scale, job.args.opts.pageRanges, job.args.opts.printer],
      [true, 0, 1, '', 'Laser']);
    assert.equal(await page.$$eval('.printsheet .pd-osheet', (s) => s.length), 1);
    assert.equal(await page.$$eval('.printsheet .pd-osheet .pd-oslot', (s) => s.length), 2);
    assert.match(await page.$eval('#printsheet-style', (s) => s.textContent), /size: 297mm 210mm/);
    await page.evaluate(() => window.hostDone({ ok: true, status: 'printed', pdf: false }));
    await until(page, () => window.answer === 'over');
    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('nv_printer_v1')).sheet);
    assert.equal(kept.per, 2);
    assert.equal(kept.printer, 'Laser');
  });

  await t.test('the box: repeat, ranges, the roll offer, the roll margin and the copy marks', async () => {
    const page = await open([LASER, ROLL, SMALL]);
    const twoMarks = bill(2).replace('<div class="p-top">', '<div class="p-copy">ORIGINAL FOR RECIPIENT</div><div class="p-copy">DUPLICATE</div><div class="p-top">');
    await page.evaluate((html) => {
      window.answer = null;
      Printer.dialog(Native, window.__list = [
        { name: 'Laser', isDefault: true, paperMm: 210 }, { name: 'Counter Roll', paperMm: 80 }, { name: 'Small Roll', paperMm: 57.5 }],
      { html, size: 'A4', margin: '10mm', title: 'Bill 7', remount: () => document.body, rebuildRoll: () => null }).then((a) => { window.answer = a; });
    }, twoMarks);
    await page.waitForSelector('.pd-card .pd-per');
    await page.selectOption('.pd-per', '2');
    // One page at two to a sheet: the bill is short of a sheet.
    assert.equal(await page.isVisible('.pd-repeatw'), true);
    await page.check('.pd-repeat');
    assert.match(await page.textContent('.pd-summary'), /2 per sheet, repeated/);
    await page.uncheck('.pd-repeat');
    assert.match(await page.textContent('.pd-summary'), /the rest of the sheet empty/);
    assert.equal(await page.$$eval('.pd-stage .pd-empty', (s) => s.length), 1);
    await page.selectOption('.pd-per', '1');

    await page.fill('.pd-range', 'two');
    assert.equal(await page.textContent('.pd-msg'), 'Pages: numbers and ranges only, like 1-3, 5.');
    await page.fill('.pd-range', '9');
    assert.equal(await page.textContent('.pd-msg'), 'No page in that range.');
    await page.click('.pd-print');
    assert.equal(await page.textContent('.pd-msg'), 'Nothing to print — pick at least one page.');
    await page.fill('.pd-range', '');
    assert.equal(await page.textContent('.pd-msg'), '');

    await page.fill('.pd-copies', '2');
    assert.equal(await page.textContent('.pd-marks'),
      'The invoice design already prints 2 — original, duplicate — so this asks for 4 in all.');

    await page.selectOption('.pd-paper', 'roll80');
    assert.equal(await page.inputValue('.pd-margin'), '3');
    await page.selectOption('.pd-paper', 'A4');
    assert.equal(await page.inputValue('.pd-margin'), '10');

    assert.equal(await page.isVisible('.pd-roll'), false);
    await page.selectOption('.pd-printer', '2');
    assert.equal(await page.textContent('.pd-rollbtn'), 'Print the 58 mm slip instead');
    await page.selectOption('.pd-printer', '1');
    assert.equal(await page.textContent('.pd-rollw'), 'Counter Roll takes 80 mm paper.');
    await page.click('.pd-rollbtn');
    await until(page, () => window.answer);
    assert.deepEqual(await page.evaluate(() => window.answer), { how: 'roll', mm: 80, printer: 'Counter Roll' });
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('nv_printer_v1')).roll.printer), 'Counter Roll');
    assert.equal(await page.$$eval('.pd-measure', (s) => s.length), 0);
  });

  await t.test('the roll offer with a caller that cannot remake the slip prints nothing', async () => {
    const page = await open([LASER, ROLL]);
    await page.evaluate((html) => {
      window.answer = null;
      Printer.sheet(html, { size: 'A4', rebuildRoll: () => null }).then(() => { window.answer = 'over'; });
    }, bill(2));
    await page.waitForSelector('.pd-card .pd-per');
    await page.selectOption('.pd-printer', '1');
    await page.click('.pd-rollbtn');
    await until(page, () => window.answer === 'over');
    assert.equal((await calls(page, 'print_raw')).length + (await calls(page, 'print_page')).length, 0);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.printsheet, .modal-back').length), 0);
  });
});
