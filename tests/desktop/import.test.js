// A spreadsheet brought into the bulk import screen of the real program: once
// picked in WebKitGTK's GTK file chooser as a person would, once dragged from
// another program's window and dropped on the screen, each an .xlsx written by
// openpyxl and read by the page against the shop's medicines on the local
// service. The shipped pages run unchanged; a probe added to a copy of
// index.html opens the screen and reports where its drop area is and what it read.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFileSync } = require('node:child_process');
const { waitFor, removeDir, startDisplay, startProgram, run } = require('../lib/desktop');
const { startService } = require('../lib/service');
const { stockedShop, probedPages, windowOf, choose } = require('../lib/shop');

const SHELF = ['Dolo 650', 'Azithral 500'];

// The import probe: the screen opened, where its drop area is and what it read, chosen and dropped.
function probedImport(login) {
  return probedPages(login, 'import', `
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
          if (n.classList && n.classList.contains('toast')) toasts.push((n.classList.contains('bad') ? '! ' : '') + n.textContent);
        }
      }).observe(document.body, { childList: true, subtree: true });
      const shell = document.getElementById('shell');
      await until(() => shell && !shell.hidden && typeof show === 'function' && typeof Bulk !== 'undefined'
        && document.getElementById('medCount').textContent === '${SHELF.length} medicines');
      Bulk.setKind('medicine');
      show('import');
      for (const way of ['chosen', 'dropped']) {
        const drop = await until(() => document.querySelector('[data-drop]'));
        drop.scrollIntoView({ block: 'center' });
        drop.addEventListener('mousemove', () => report('over-' + way, true), { once: true });
        drop.addEventListener('click', () => report('pressed-' + way, true), { once: true });
        drop.addEventListener('drop', (e) => report('dropped-' + way,
          { files: [...e.dataTransfer.files].map((f) => f.name), types: [...e.dataTransfer.types] }));
        const input = drop.querySelector('[data-file]');
        input.addEventListener('change', () => report('picked-' + way, [...input.files].map((f) => f.name)));
        toasts.length = 0;
        // The view fills the window, so the page's pixels are the window's.
        const r = drop.getBoundingClientRect();
        report('ready-' + way, { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
          w: Math.round(r.width), h: Math.round(r.height), scale: devicePixelRatio });
        await until(() => document.querySelector('.bi-grid') || toasts.find((t) => t.startsWith('! ')));
        const file = Bulk.file;
        report('read-' + way, { toasts: toasts.slice(), rows: file ? file.rows.map((x) =>
          [x.name, x.mrp, x.gstRate, x.stock, x.expiryDate, x.problem, x.existing ? 'update' : 'new']) : null });
        const again = document.querySelector('[data-again]');
        if (again) again.click();
      }
    })().catch((e) => console.log('NURVO-TEST ' + JSON.stringify({ name: 'page-error', value: String(e && e.message) })));
  `);
}

async function xdo(display, args) {
  const done = await run('xdotool', args, display.env);
  assert.equal(done.code, 0, `xdotool ${args.join(' ')}: ${done.stderr}`);
}

// The pointer on the drop area until the page feels it there, then a click
// repeated only while neither the page nor the chooser shows it arrived.
async function clickArea(display, program, main, at) {
  const chooser = () => windowOf(display, program.pid, 'GtkFileChooserDialog');
  await waitFor(async () => {
    if (program.reports('pressed-chosen').length || await chooser()) return true;
    await xdo(display, ['windowactivate', '--sync', main]);
    await xdo(display, ['mousemove', '--window', main, String(at.x - 20), String(at.y)]);
    await xdo(display, ['mousemove', '--window', main, String(at.x), String(at.y)]);
    if (!await waitFor(() => program.reports('over-chosen').length > 0, 10000, 'the pointer on the drop area').catch(() => false)) return false;
    await xdo(display, ['click', '1']);
    return waitFor(async () => program.reports('pressed-chosen').length > 0 || !!(await chooser()), 10000, 'the click')
      .catch(() => false);
  }, 120000, 'the drop area clicked');
  return waitFor(chooser, 60000, 'the file chooser');
}

// Another program's window offering `file` to drag (tests/lib/drag-file.py); its lines kept as they come.
async function dragSource(display, file) {
  const child = spawn('/usr/bin/python3', [path.join(__dirname, '..', 'lib', 'drag-file.py'), file, '1700', '40'],
    { env: { ...display.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  let stderr = '';
  readline.createInterface({ input: child.stdout }).on('line', (l) => lines.push(l));
  child.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const said = (word) => lines.filter((l) => l.split(' ')[0] === word).map((l) => l.slice(word.length + 1));
  const id = await Promise.race([
    waitFor(() => said('window')[0], 60000, 'the drag source window'),
    exited.then((code) => { throw new Error(`the drag source ended (${code}): ${stderr}`); }),
  ]);
  return { id, lines, said, async stop() { if (child.exitCode === null && child.signalCode === null) child.kill(); await exited; } };
}

// A drag as a hand makes it: pressed on the source, moved past GTK's drag
// threshold, carried onto the drop area and let go only once the source has
// heard the area accept it. A drag that went astray is let go and made again;
// one the page reported dropped is never made twice.
async function dragOnto(display, program, main, source, at) {
  const stops = [[at.x - 30, at.y - 10], [at.x - 10, at.y], [at.x, at.y], [at.x + 8, at.y + 4]];
  await waitFor(async () => {
    if (program.reports('dropped-dropped').length) return true;
    const begun = source.said('begin').length;
    const acts = source.said('action').length;
    await xdo(display, ['mousemove', '--window', source.id, '40', '40']);
    await xdo(display, ['mousedown', '1']);
    try {
      for (const [x, y] of [[50, 45], [60, 50], [75, 55]]) await xdo(display, ['mousemove', '--window', source.id, String(x), String(y)]);
      if (!await waitFor(() => source.said('begin').length > begun, 10000, 'the drag to begin').catch(() => false)) return false;
      for (const [x, y] of stops) await xdo(display, ['mousemove', '--window', main, String(x), String(y)]);
      const accepted = () => source.said('action').length > acts && source.said('action').slice(-1)[0] !== '0';
      return await waitFor(async () => {
        if (accepted()) return true;
        // A target answers only a move: the pointer nudged while it has not yet accepted.
        await xdo(display, ['mousemove', '--window', main, String(at.x + (Date.now() % 7) - 3), String(at.y + 2)]);
        return waitFor(accepted, 2000, 'the drop area to accept').catch(() => false);
      }, 20000, 'the drop area to accept the file').catch(() => false);
    } finally {
      await xdo(display, ['mouseup', '1']);
      await waitFor(() => source.said('end').length > begun || source.said('begin').length === begun, 20000, 'the drag to end')
        .catch(() => {});
    }
  }, 180000, 'the file dropped on the drop area');
}

describe('a spreadsheet brought into the bulk import screen', () => {
  let svc, display, program, pages, sheets, data, source, main;

  before(async () => {
    sheets = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-sheets-'));
    // A date cell, a number cell and a "12%" text cell, as a spreadsheet program keeps them.
    execFileSync('/usr/bin/python3', ['-c', `
import openpyxl, datetime, sys
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Medicine name', 'MRP', 'GST %', 'Stock', 'Expiry'])
ws.append(['Dolo 650', 33.6, '12%', 40, datetime.date(2027, 6, 30)])
ws.append(['Crocin Advance', 25, 18, 12, datetime.date(2026, 9, 1)])
ws['E2'].number_format = 'dd/mm/yyyy'
ws['E3'].number_format = 'mm-dd-yy'
wb.save(sys.argv[1] + '/chosen stock.xlsx')
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Item', 'M.R.P.', 'Tax', 'Qty', 'Exp'])
ws.append(['Pan 40', 120, 5, '10 strips', '11/26'])
ws.append(['Azithral 500', 119.5, '12%', 6, datetime.date(2026, 11, 30)])
wb.save(sys.argv[1] + '/dropped stock.xlsx')
`, sheets]);
    svc = await startService();
    const login = await stockedShop(svc, { phone: '9812300033', shopName: 'Import Medicals', shelf: SHELF });
    pages = probedImport(login);
    display = await startDisplay();
    display.env.NURVO_SERVER_URL = svc.origin;
    // The chooser's settings kept in the throw-away home, not read from the desktop's.
    data = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-data-'));
    fs.mkdirSync(path.join(data, 'config', 'glib-2.0', 'settings'), { recursive: true });
    fs.writeFileSync(path.join(data, 'config', 'glib-2.0', 'settings', 'keyfile'),
      "[org/gtk/settings/file-chooser]\nlocation-mode='filename-entry'\n");
    display.env.GSETTINGS_BACKEND = 'keyfile';
    program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages], dataDir: data });
  });

  after(async () => {
    if (source) await source.stop();
    if (program) await program.stop();
    if (display) await display.stop();
    if (svc) await svc.stop();
    for (const d of [pages, sheets, data]) await removeDir(d);
  });

  it('picked in the file chooser: the .xlsx read, its date and "12%" cells understood, the shop\'s medicine found', async () => {
    const at = await program.result('ready-chosen', 90000);
    main = await waitFor(() => windowOf(display, program.pid, 'main'), 60000, 'the counter window');
    const box = await clickArea(display, program, main, at);
    await choose(display, program, box, path.join(sheets, 'chosen stock.xlsx'));
    assert.deepEqual(await program.result('picked-chosen', 30000), ['chosen stock.xlsx']);
    const got = await program.result('read-chosen', 60000);
    assert.deepEqual(got.rows, [
      ['Dolo 650', 33.6, 12, 40, '2027-06', '', 'update'],
      ['Crocin Advance', 25, 18, 12, '2026-09', '', 'new'],
    ], JSON.stringify(got.toasts));
    assert.deepEqual(program.reports('page-error'), []);
  });

  // WebKitGTK gives a page such a drop without its files: the host reads the
  // file and the page API drops it again, so the screen's own drop handler runs once.
  it('dragged from another program and dropped: the file arrives by name and is read the same way', async () => {
    const at = await program.result('ready-dropped', 60000);
    source = await dragSource(display, path.join(sheets, 'dropped stock.xlsx'));
    await dragOnto(display, program, main, source, at);
    // The host hands the file on as the drag ends: the page hears of it a moment later.
    await program.result('dropped-dropped', 30000);
    assert.deepEqual(program.reports('dropped-dropped').map((d) => d.files), [['dropped stock.xlsx']],
      `${JSON.stringify(program.reports('dropped-dropped'))}; the drag source said: ${source.lines.join(' / ')}`);
    const got = await program.result('read-dropped', 60000);
    assert.deepEqual(got.rows, [
      ['Pan 40', 120, 5, 10, '2026-11', '', 'new'],
      ['Azithral 500', 119.5, 12, 6, '2026-11', '', 'update'],
    ], JSON.stringify(got.toasts));
    assert.deepEqual(program.reports('page-error'), []);
  });
});
