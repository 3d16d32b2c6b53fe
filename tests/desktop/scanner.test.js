// A barcode scanner at the counter of the real program: xdotool types a
// 13-digit code at 5 ms a key, as a scanner does, first into a line's quantity
// cell, then into the item box in two bursts with a stall between them, as a
// scanner on a busy port does. The shipped pages run unchanged; a probe added
// to a copy of index.html puts a strip on the bill and reports what the bill
// and the caret then hold.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, removeDir, startDisplay, startProgram, run } = require('../lib/desktop');
const { startService } = require('../lib/service');
const { api, stockedShop, probedPages, windowOf } = require('../lib/shop');

const CODE = '8901234567894';
const batch = (batchNo, stock, mrp) => ({ batchNo, expiryDate: '12/30', stock, mrp, cost: 10 });
const SHELF = [
  { name: 'Dolo 650 Tablet', unit: 'Strip', mrp: 30.5, sellingPrice: 30.5, purchasePrice: 20, gstType: 'include', gstRate: '5%',
    quantity: 20, extra: { app: 'pharmacy', unitsPerPack: 15, batches: [batch('DL24', 20, 30.5)] } },
  { name: 'Cetzine 10 Tablet', unit: 'Strip', mrp: 18, sellingPrice: 18, purchasePrice: 11, gstType: 'include', gstRate: '18%',
    quantity: 12, barcode: CODE, extra: { app: 'pharmacy', unitsPerPack: 10, batches: [batch('CZ9', 12, 18)] } },
];

// The counter with Dolo on the bill and the caret in its Strip cell; then,
// whenever it changes, the bill's lines, the caret's box and any dialog's title.
const PROBE = `
  (async () => {
    const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
    addEventListener('error', (e) => report('page-error', String(e.message)));
    const until = (f) => new Promise((resolve) => {
      const t = setInterval(() => { const v = f(); if (v) { clearInterval(t); resolve(v); } }, 50);
    });
    const shell = document.getElementById('shell');
    await until(() => shell && !shell.hidden && typeof show === 'function'
      && document.getElementById('medCount').textContent === '${SHELF.length} medicines');
    report('step', 'shelf read');
    show('billing');
    const entry = await until(() => document.querySelector('#view-billing #entry'));
    entry.focus();
    entry.value = 'dolo';
    entry.dispatchEvent(new Event('input', { bubbles: true }));
    entry.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    report('step', 'dolo typed');
    const cell = await until(() => Bill.state.lines.length === 1 && document.querySelector('input.bl-cell[data-col="pack"]'));
    if (document.activeElement !== cell) { cell.focus(); cell.select(); }
    let said = '';
    setInterval(() => {
      const a = document.activeElement;
      const title = document.querySelector('.modal-back h3');
      const now = JSON.stringify({
        lines: Bill.state.lines.map((l) => [l.productName, l.qty]),
        caret: a ? a.id || a.dataset.col || a.tagName : '',
        dialog: title ? title.textContent : '',
      });
      if (now !== said) { said = now; report('state', JSON.parse(now)); }
    }, 25);
  })().catch((e) => console.log('NURVO-TEST ' + JSON.stringify({ name: 'page-error', value: String(e && e.message) })));
`;

describe('a scanner at the counter of the desktop program', () => {
  let svc, display, program, pages;

  before(async () => {
    svc = await startService();
    const login = await stockedShop(svc, { phone: '9812300045', shopName: 'Scanner Medicals', shelf: [] });
    for (const p of SHELF) await api(svc, '/products', p, login.accessToken);
    pages = probedPages(login, 'scanner', PROBE);
    display = await startDisplay();
    display.env.NURVO_SERVER_URL = svc.origin;
    program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages] });
  });

  after(async () => {
    if (program) await program.stop();
    if (display) await display.stop();
    if (svc) await svc.stop();
    await removeDir(pages);
    if (program) await removeDir(program.data);
  });

  // The last state the page reported, once it satisfies `ok`.
  const stateWhen = (ok, what) => waitFor(() => program.reports('state').slice(-1).find(ok), 60000, what)
    .catch((e) => {
      const said = ['step', 'state', 'page-error'].map((n) => `${n} ${JSON.stringify(program.reports(n).slice(-1))}`).join(', ');
      throw new Error(`${e.message}; the page last said ${said}`);
    });

  // The keys and any stall between them as one xdotool script, one command a
  // line, so nothing of this process's own pace comes between them.
  async function scan(...lines) {
    const main = await waitFor(() => windowOf(display, program.pid, 'main'), 60000, 'the counter window');
    const script = path.join(pages, 'scan.xdo');
    fs.writeFileSync(script, [`windowactivate --sync ${main}`, ...lines].join('\n') + '\n');
    const typed = await run('xdotool', [script], display.env);
    assert.equal(typed.code, 0, typed.stderr);
  }

  it('a code scanned into a Strip cell bills its strip and leaves the cell as it was; one that stalls in the item box is taken whole', async () => {
    await stateWhen((s) => s.caret === 'pack' && s.lines.length === 1, 'Dolo on the bill, the caret in its Strip cell');
    await scan(`type --delay 5 ${CODE}`, 'key --delay 5 Return');
    let s = await stateWhen((x) => x.lines.length === 2 || x.dialog, 'the scan billed');
    assert.deepEqual(s, { lines: [['Dolo 650 Tablet', 1], ['Cetzine 10 Tablet', 1]], caret: 'entry', dialog: '' });

    await scan(`type --delay 5 ${CODE.slice(0, 7)}`, 'sleep 0.15', `type --delay 5 ${CODE.slice(7)}`, 'key --delay 5 Return');
    s = await stateWhen((x) => x.lines.some(([, qty]) => qty === 2) || x.dialog, 'the stalled scan billed');
    assert.deepEqual(s, { lines: [['Dolo 650 Tablet', 1], ['Cetzine 10 Tablet', 2]], caret: 'entry', dialog: '' });
    assert.deepEqual(program.reports('page-error'), []);
  });
});
