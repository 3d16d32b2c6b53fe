// Strip, Tab, Loose at the counter of the real program, typed by xdotool at
// a person's pace: the changed Strip count redraws the line, and the caret
// stands in the Loose cell Tab went to, so the loose tablets are that line's
// and nothing reaches the item box. The shipped pages run unchanged; a probe
// added to a copy of index.html puts a strip on the bill and reports what the
// bill, its cells and the caret then hold.
'use strict';

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, removeDir, startDisplay, startProgram, run } = require('../lib/desktop');
const { startService } = require('../lib/service');
const { api, stockedShop, probedPages, windowOf } = require('../lib/shop');

const DOLO = { name: 'Dolo 650 Tablet', unit: 'Strip', mrp: 30.5, sellingPrice: 30.5, purchasePrice: 20, gstType: 'include', gstRate: '5%',
  quantity: 20, extra: { app: 'pharmacy', unitsPerPack: 15, batches: [{ batchNo: 'DL24', expiryDate: '12/30', stock: 20, mrp: 30.5, cost: 10 }] } };

// The counter with Dolo on the bill and the caret in its Strip cell; then,
// whenever it changes, the lines, the line's cells, the caret's box and the item box.
const PROBE = `
  (async () => {
    const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
    addEventListener('error', (e) => report('page-error', String(e.message)));
    const until = (f) => new Promise((resolve) => {
      const t = setInterval(() => { const v = f(); if (v) { clearInterval(t); resolve(v); } }, 50);
    });
    const shell = document.getElementById('shell');
    await until(() => shell && !shell.hidden && typeof show === 'function'
      && document.getElementById('medCount').textContent === '1 medicines');
    show('billing');
    const entry = await until(() => document.querySelector('#view-billing #entry'));
    entry.focus();
    entry.value = 'dolo';
    entry.dispatchEvent(new Event('input', { bubbles: true }));
    entry.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const cell = await until(() => Bill.state.lines.length === 1 && document.querySelector('input.bl-cell[data-col="pack"]'));
    if (document.activeElement !== cell) { cell.focus(); cell.select(); }
    const box = (col) => { const b = document.querySelector('#view-billing input.bl-cell[data-line="0"][data-col="' + col + '"]'); return b ? b.value : null; };
    let said = '';
    setInterval(() => {
      const a = document.activeElement;
      const now = JSON.stringify({
        lines: Bill.state.lines.map((l) => [l.productName, l.qty, !!l.loose]),
        cells: [box('pack'), box('cut')],
        caret: a ? a.id || a.dataset.col || a.tagName : '',
        entry: (document.querySelector('#view-billing #entry') || {}).value || '',
      });
      if (now !== said) { said = now; report('state', JSON.parse(now)); }
    }, 25);
  })().catch((e) => console.log('NURVO-TEST ' + JSON.stringify({ name: 'page-error', value: String(e && e.message) })));
`;

let svc, display, program, pages;
before(async () => {
  svc = await startService();
  const login = await stockedShop(svc, { phone: '9812300071', shopName: 'Tab Medicals', shelf: [] });
  await api(svc, '/products', DOLO, login.accessToken);
  pages = probedPages(login, 'linetab', PROBE);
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

const stateWhen = (ok, what) => waitFor(() => program.reports('state').slice(-1).find(ok), 60000, what)
  .catch((e) => {
    const said = ['state', 'page-error'].map((n) => `${n} ${JSON.stringify(program.reports(n).slice(-1))}`).join(', ');
    throw new Error(`${e.message}; the page last said ${said}`);
  });

it('Strip 2, Tab, 5 typed at a person\'s pace puts 5 tablets in the Loose cell of the same line', async () => {
  await stateWhen((s) => s.caret === 'pack' && s.lines.length === 1, 'Dolo on the bill, the caret in its Strip cell');
  const main = await waitFor(() => windowOf(display, program.pid, 'main'), 60000, 'the counter window');
  const activated = await run('xdotool', ['windowactivate', '--sync', main], display.env);
  assert.equal(activated.code, 0, activated.stderr);
  const typed = await run('xdotool', ['key', '--delay', '150', '2', 'Tab', '5'], display.env);
  assert.equal(typed.code, 0, typed.stderr);
  const s = await stateWhen((x) => x.cells[1] === '5' || x.entry || x.lines.length !== 1, 'the 5 typed after Tab');
  assert.deepEqual(s, { lines: [['Dolo 650 Tablet', 2, false]], cells: ['2', '5'], caret: 'cut', entry: '' });
  assert.deepEqual(program.reports('page-error'), []);
});
