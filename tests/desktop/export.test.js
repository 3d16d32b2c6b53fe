// Files handed to the host from the program's own Export: the GTK save box
// answered as a person would, the file read by openpyxl, and the web view's
// download landing in the Downloads folder when the save fails.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { waitFor, removeDir, startDisplay, startProgram, run } = require('../lib/desktop');
const { storedZip } = require('../lib/zip-fixtures.js');

const testPages = path.join(__dirname, '..', 'desktop-web');

// The program's windows other than its own two (the save box), on screen.
async function saveBoxes(display, pid) {
  const ids = (await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '.*'], display.env))
    .stdout.split('\n').filter(Boolean);
  const boxes = [];
  for (const id of ids) {
    const name = (await run('xdotool', ['getwindowname', id], display.env)).stdout.trim();
    if (name !== 'Nurvo Pharmacy' && name !== '') boxes.push(id);
  }
  return boxes;
}

// The box is followed by its window: the page opens the next one as soon as
// this one closes, and a busy machine may show it before "closed" is seen.
async function answerSaveBox(display, pid, file) {
  const id = await waitFor(async () => (await saveBoxes(display, pid))[0], 15000, 'the save box');
  const open = async () => (await saveBoxes(display, pid)).includes(id);
  // The box's own name completion can take a Return meant for Save on a busy
  // machine: the name is typed again while the box is still open.
  for (let tries = 1; ; tries++) {
    await run('xdotool', ['windowactivate', '--sync', id], display.env);
    await run('xdotool', ['key', '--delay', '60', 'ctrl+a'], display.env);
    await run('xdotool', ['type', '--delay', '20', file], display.env);
    await run('xdotool', ['key', 'Return'], display.env);
    try {
      await waitFor(async () => !(await open()), 10000, 'the save box to close');
      return;
    } catch (e) {
      if (!(await open())) return;
      if (tries === 3) throw e;
    }
  }
}

describe('export in the desktop window', () => {
  it('saves through the save box, falls back to Downloads, and reveals nothing that is gone', async () => {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-export-desk-'));
    const saved = path.join(data, 'chosen');
    const downloads = path.join(data, 'Downloads here');
    fs.mkdirSync(saved);
    fs.mkdirSync(path.join(data, 'config'), { recursive: true });
    fs.writeFileSync(path.join(data, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);

    const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-export-pages-'));
    const sheet = '<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>deflated ✓</t></is></c></row></sheetData></worksheet>';
    const book = storedZip([{ name: 'xl/worksheets/sheet1.xml', body: zlib.deflateRawSync(Buffer.from(sheet)), method: 8 }]);
    fs.writeFileSync(path.join(pages, 'scenario.js'), `window.SCENARIO = ${JSON.stringify({
      bookBase64: Buffer.from(book).toString('base64'), gonePath: path.join(saved, 'deleted.xlsx'),
    })};\n`);
    fs.copyFileSync(path.join(testPages, 'export-page.html'), path.join(pages, 'index.html'));

    const display = await startDisplay();
    const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages, testPages], dataDir: data });
    try {
      assert.deepEqual(await program.result('read'), { ok: true, value: [['deflated ✓']] });

      const file = path.join(saved, 'medicines-list.xlsx');
      await answerSaveBox(display, program.pid, file);
      assert.deepEqual(await program.result('saved'), { ok: true, value: { saved: true, path: file } });
      const rows = JSON.parse(execFileSync('/usr/bin/python3',
        [path.join(__dirname, '..', 'lib', 'workbooks.py'), 'read', file], { encoding: 'utf8' })).rows;
      assert.deepEqual(rows.map((r) => r.map((c) => c[1])).filter((r) => r.some((v) => v !== null)),
        [['Medicines', null], ['Medicine', 'Total stock'], ['Dolo 650', 30], ['Crocin <500> & "co"', 1250.5]]);

      // A place the program may not write: the save fails and the web view downloads it instead.
      await answerSaveBox(display, program.pid, '/sys/medicines-list.xlsx');
      assert.deepEqual(await program.result('fallback'), { ok: true, value: { saved: true, path: '' } });
      const landed = path.join(downloads, 'medicines-list.xlsx');
      await waitFor(() => fs.existsSync(landed) && fs.statSync(landed).size === fs.statSync(file).size, 10000,
        'the download in the Downloads folder');
      assert.deepEqual(fs.readFileSync(landed), fs.readFileSync(file));

      const gone = await program.result('reveal-gone');
      assert.equal(gone.ok, false);
      assert.ok(gone.error.length > 0);
    } finally {
      await program.stop();
      await display.stop();
      await removeDir(pages);
      await removeDir(data);
    }
  });
});
