// The keyboard look's frame in headless Chromium: who answers each key, the
// screen stack, forms walked with Enter and Backspace, pick lists, boxes over
// the screen, menus and the report grid, all driven by real key presses.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openLook } = require('../../lib/look');
const { BUILD } = require('../../lib/service');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

// A page of the look, closed after the test; the page's own errors fail it.
async function withLook(t, fn) {
  const page = await openLook(b);
  try {
    await fn(page);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await page.close();
  }
}
const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

it('key levels: the only screen quits, a dim button swallows its key, F-keys are held, page dialogs keep the keys', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    Object.assign(window, { quits: 0, globals: [], own: [], seen: [], deleted: false });
    // Heard after the look's handler, with whether the look took the key.
    addEventListener('keydown', (e) => { if (!/^(Control|Shift|Alt)$/.test(e.key)) seen.push([TP.keyOf(e), e.defaultPrevented]); });
    TP.App.global = (e, k) => { globals.push(k); return false; };
    TP.App.push({
      title: 'Only', mount: (h) => h.append(TP.el('p', { text: 'only' })),
      onQuit: () => { quits += 1; },
      key: (e, k) => { own.push(k); return false; },
      buttons: () => [{ key: 'F4', label: 'Delete', disabled: true, fn: () => { deleted = true; } }],
    });
  });
  for (const key of ['Escape', 'F4', 'Control+F5', 'Control+Shift+F5', 'Shift+F3', 'F7', 'Alt+g']) await page.keyboard.press(key);
  let s = await page.evaluate(() => ({ quits, deleted, globals, seen, stack: TP.App.stack.length }));
  assert.equal(s.quits, 1);
  assert.equal(s.stack, 1);
  assert.equal(s.deleted, false);
  assert.ok(!s.globals.includes('F4'), 'a dim button\'s key goes no further');
  assert.deepEqual(s.seen, [['Esc', true], ['F4', true], ['Ctrl+F5', true], ['Ctrl+Shift+F5', false], ['Shift+F3', true],
    ['F7', true], ['Alt+G', false]]);

  // Alt+G is the same key on a Russian layout, where the key types "п".
  s = await page.evaluate(() => {
    own.length = 0;
    for (const key of ['g', 'п']) dispatchEvent(new KeyboardEvent('keydown', { key, code: 'KeyG', altKey: true, cancelable: true }));
    return own;
  });
  assert.deepEqual(s, ['Alt+G', 'Alt+G']);

  // Under a dialog of the counter, or the wallpaper box, the look does nothing.
  for (const cls of ['modal-back', 'wallmodal']) {
    s = await page.evaluate((c) => {
      own.length = 0; seen.length = 0;
      const d = document.body.appendChild(TP.el('div', { class: c }));
      for (const key of ['Escape', 'F5']) dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }));
      d.remove();
      return { own: [...own], seen: [...seen], quits };
    }, cls);
    assert.deepEqual(s, { own: [], seen: [['Esc', false], ['F5', false]], quits: 1 }, cls);
  }
}));

it('the stack: Ctrl+Q goes back to the caret\'s box, replace never asks, the buttons and the foot row follow the top screen', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    window.asked = 0;
    TP.App.globals = () => [{ key: 'F2', label: 'Period', fn: () => {} }, { gap: true }, { head: 'More' }, null];
    TP.App.push({ title: 'Form', mount: (h) => h.append(TP.F.row('Name', TP.F.text('a', { id: 'a1' })), TP.F.row('Town', TP.F.text('b', { id: 'a2' }))) });
    document.getElementById('a2').focus();
    TP.App.push({ title: 'Over', canClose: () => { asked += 1; return true; }, mount: (h) => h.append(TP.F.text('', { id: 'b1' })) });
  });
  assert.equal(await focused(page), 'b1');
  await page.keyboard.press('Control+q');
  await page.waitForFunction(() => TP.App.stack.length === 1 && document.activeElement.id === 'a2');
  assert.equal(await page.evaluate(() => asked), 1);
  assert.equal(await page.textContent('#tpTitle'), 'Form');

  const right = () => page.$$eval('#tpRight > *', (els) => els.map((e) => e.className + ':' + e.textContent));
  assert.deepEqual(await right(), ['tp-rbtn:F2: Period', 'tp-gap:', 'tp-rhead:More', 'tp-fill:']);

  const s = await page.evaluate(() => {
    TP.App.push({ title: 'Typed', canClose: () => { asked += 1; return false; }, buttons: () => [], mount: (h) => h.append(TP.F.text('half typed')) });
    const before = TP.App.stack.length;
    TP.App.replace({ title: 'Fresh', mount: () => {}, buttons: () => [{ key: 'F9', label: 'Save', side: 'bottom', fn: () => {} }] });
    const withFoot = document.querySelector('.tp-work').getBoundingClientRect().height;
    const footless = TP.App.replace({ title: 'Bare', mount: () => {}, buttons: () => [] });
    return {
      asked, same: TP.App.stack.length === before, top: TP.App.top() === footless,
      grown: document.querySelector('.tp-work').getBoundingClientRect().height - withFoot,
      nobottom: document.getElementById('tpApp').classList.contains('tp-nobottom'),
    };
  });
  assert.deepEqual(s, { asked: 1, same: true, top: true, grown: 28, nobottom: true });
  assert.deepEqual(await right(), ['tp-fill:'], 'an empty list of buttons shows none');
}));

it('pick lists: a list narrowed and widened key by key reads as the same list drawn afresh', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    const items = [
      { id: 1, label: 'Syrup Tonic', right: '12', sub: 'Cipla', group: 'Syrups' }, { id: 2, label: 'Syrup Plain', group: 'Syrups' },
      { id: 3, label: 'Sypro 10', sub: 'Micro', group: 'Tablets' }, { id: 4, label: 'Stay', right: '0', group: 'Tablets' },
      { id: 5, label: 'Cough <Syrup>', right: '3', sub: 'A & B' }, { id: 6, label: 'Sy' },
    ];
    TP.App.push({
      title: 'Same', mount: (h) => {
        for (const id of ['typed', 'fresh1', 'fresh2']) {
          const box = TP.F.text('', { id });
          TP.Pick.bind(box, { title: 'Items', items: () => items, endOfList: true });
          h.append(TP.F.row(id, box));
        }
      },
    });
  });
  const rows = () => page.$eval('#tpList .tp-lrows', (el) => el.innerHTML.replace(/ tp-sel/g, ''));
  const steps = [];
  await page.focus('#typed');
  for (const key of ['s', 'y', 'r', 'Backspace', 'p', 'Backspace', 'Backspace', 'Backspace', 'q', 'Backspace', 't', 'a']) {
    await page.keyboard.press(key);
    steps.push([await page.inputValue('#typed'), await rows()]);
  }
  // Each text drawn afresh: a box other than the last one drawn.
  for (const [i, [text, html]] of steps.entries()) {
    const other = i % 2 ? '#fresh1' : '#fresh2';
    await page.focus(other);
    await page.fill(other, text);
    assert.equal(html, await rows(), JSON.stringify(text));
  }
  assert.ok(steps.some(([, html]) => html.includes('tp-lempty')) && steps.some(([, html]) => html.includes('tp-lsub')));
}));

it('pick lists: the order of a narrowed list, 400 rows drawn, blank optional boxes, Alt+C and a box whose screen went', (t) => withLook(t, async (page) => {
  await page.clock.install();
  await page.evaluate(() => {
    Object.assign(window, { picked: [], created: [] });
    const rows = [{ id: 1, label: 'Separ Gel' }, { id: 2, label: 'Syrup (Paracetamol)' }, { id: 3, label: 'Paracetamol 650' },
      { id: 6, label: '890 Tonic' }, { id: 4, label: 'Dolo', alias: '8901234' }, { id: 7, label: 'Vita 4890' }, { id: 5, label: 'Cash' }];
    window.rows = rows;
    const big = Array.from({ length: 1000 }, (_, i) => ({ id: 'r' + i, label: 'Row ' + String(i).padStart(4, '0') }));
    TP.App.push({
      title: 'Picks', onEnd: () => {},
      mount: (h) => {
        const a = TP.F.text('', { id: 'p1' });
        TP.Pick.bind(a, { title: 'Items', items: () => rows, create: (name) => { created.push(name); return null; } });
        const opt = TP.F.text('', { id: 'p2' });
        TP.Pick.bind(opt, { items: () => rows, allowBlank: true, onSelect: (it) => picked.push(it && it.id) });
        const many = TP.F.text('', { id: 'p3' });
        TP.Pick.bind(many, { items: () => big });
        h.append(TP.F.row('Item', a), TP.F.row('Optional', opt), TP.F.row('Many', many), TP.F.row('Last', TP.F.text('', { id: 'p4' })));
      },
    });
  });
  const labels = () => page.$$eval('#tpList .tp-llabel', (els) => els.map((e) => e.textContent));
  assert.equal(await focused(page), 'p1');
  await page.keyboard.type('par');
  assert.deepEqual(await labels(), ['Paracetamol 650', 'Syrup (Paracetamol)', 'Separ Gel']);
  await page.fill('#p1', '890');
  assert.deepEqual(await labels(), ['890 Tonic', 'Dolo', 'Vita 4890'], 'a barcode stands with the labels that begin with it');

  await page.fill('#p1', 'cash');
  await page.keyboard.press('Alt+c');
  await page.fill('#p1', 'cash box');
  await page.keyboard.press('Alt+c');
  await page.waitForFunction(() => created.length === 2);
  assert.deepEqual(await page.evaluate(() => created), ['', 'cash box']);

  // Enter on an empty optional box passes over it; after an arrow it takes the row.
  await page.focus('#p2');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'p3');
  assert.equal(await page.inputValue('#p2'), '');
  await page.focus('#p2');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#p2'), 'Syrup (Paracetamol)');
  const picks = await page.evaluate(() => picked);
  assert.equal(picks[0], null);
  assert.equal(picks[picks.length - 1], 2);

  // A thousand rows: the keys stop at the 400th, and 400 are drawn.
  assert.equal(await focused(page), 'p3');
  for (let i = 0; i < 40; i += 1) await page.keyboard.press('PageDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.textContent('#tpList .tp-lrow.tp-sel .tp-llabel'), 'Row 0399');
  assert.equal(await page.locator('#tpList .tp-lrow').count(), 400);
  assert.equal(await page.textContent('#tpList .tp-lmore'), '600 more — type to narrow');
  // Narrowed again, rows past the first screenful follow without a key.
  await page.fill('#p3', 'row 0');
  await page.waitForFunction(() => document.querySelectorAll('#tpList .tp-lrow').length === 400);
  assert.deepEqual(await page.$$eval('#tpList .tp-lrows > *', (els) => els.slice(-2).map((e) => e.textContent)),
    ['Row 0399', '600 more — type to narrow']);

  // Left with a row's exact name, the box takes it once 120 ms have passed ...
  await page.evaluate(() => {
    picked.length = 0;
    const st = document.getElementById('p2');
    st.focus();
    st.value = 'paracetamol 650';
    st.blur();
  });
  await page.clock.runFor(200);
  assert.deepEqual(await page.evaluate(() => picked), [3]);
  // ... but not when its screen made way for a fresh one meanwhile.
  await page.evaluate(() => {
    picked.length = 0;
    const st = document.getElementById('p2');
    st.focus();
    st.value = 'Dolo';
    TP.App.replace({
      title: 'Fresh', mount: (h) => {
        const box = TP.F.text('', { id: 'n1' });
        TP.Pick.bind(box, { items: () => rows, allowBlank: true, onSelect: (it) => picked.push('fresh:' + (it && it.id)) });
        h.append(box);
      },
    });
  });
  await page.clock.runFor(200);
  assert.deepEqual(await page.evaluate(() => picked), []);
  assert.equal(await page.inputValue('#n1'), '');
  assert.equal(await focused(page), 'n1');
}));

it('forms and boxes: Backspace empties then walks back, a text area ends on an empty line, sums in amount boxes, dates checked, questions', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    window.ended = 0;
    TP.App.push({
      title: 'Form', onEnd: () => { ended += 1; },
      mount: (h) => h.append(TP.F.row('Name', TP.F.text('abc', { id: 't1' })), TP.F.row('Town', TP.F.text('xyz', { id: 't2' })),
        TP.F.row('Note', TP.F.area('', { id: 'a1' })), TP.F.row('Paid', TP.F.amount(0, { id: 'm2' })),
        TP.F.row('Owed', TP.F.amount(-1234, { id: 'm1' }))),
    });
  });
  await page.focus('#t2');
  await page.waitForFunction(() => { const x = document.activeElement; return x.selectionStart === 0 && x.selectionEnd === 3; });
  await page.keyboard.press('Backspace');
  assert.equal(await page.inputValue('#t2'), '');
  assert.equal(await focused(page), 't2');
  await page.keyboard.press('Backspace');
  assert.equal(await focused(page), 't1');
  // Typing that begins before the box's own selecting turn is kept: on a busy
  // machine "1" typed over "1" and then "0" must read "10", not "0".
  await page.evaluate(() => { const b = document.getElementById('t2'); b.value = '1'; b.focus(); document.execCommand('insertText', false, '1'); });
  await page.evaluate(() => new Promise((turn) => setTimeout(turn, 0)));
  await page.evaluate(() => document.execCommand('insertText', false, '0'));
  assert.equal(await page.inputValue('#t2'), '10');

  await page.focus('#a1');
  await page.keyboard.type('line one');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'a1');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'm2');
  assert.equal(await page.inputValue('#a1'), 'line one');

  // A sum is worked out on leaving; a negative amount reads back as itself.
  await page.keyboard.type('18%*500');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#m2'), '90.00');
  assert.equal(await focused(page), 'm1');
  assert.equal(await page.inputValue('#m1'), '-1,234.00');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => ended), 1, 'Enter past the last box asks the form to end');

  // A small form: Ctrl+A on a date that is no date stays, with the message.
  await page.evaluate(() => {
    window.answer = undefined;
    TP.Modal.form('Period', [{ name: 'from', label: 'From', type: 'date', value: '2026-04-01' },
      { name: 'amt', label: 'Amount', type: 'amount' }]).then((v) => { answer = v; });
  });
  await page.keyboard.type('32-1');
  await page.keyboard.press('Control+a');
  assert.equal(await page.locator('.tp-sform').count(), 1);
  assert.equal(await page.textContent('#tpToast'), 'Not a date — type it like 1-10-2026 or 1-Oct.');
  await page.keyboard.type('1-10-26');
  await page.keyboard.press('Enter');
  await page.keyboard.type('2*50');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => answer !== undefined);
  assert.deepEqual(await page.evaluate(() => answer), { from: '2026-10-01', amt: 100 });
  assert.equal(await page.locator('.tp-sform').count(), 0);
  assert.equal(await page.inputValue('#m1'), '-1,234.00', 'left untouched, the amount is kept');

  // The question: Enter and Ctrl+A say yes, Esc no, any other key nothing.
  for (const [keys, want] of [[['x', 'Enter'], true], [['Control+a'], true], [['F2', 'Escape'], false]]) {
    await page.evaluate(() => { window.answer = undefined; TP.Modal.confirm('Accept?').then((v) => { answer = v; }); });
    for (const key of keys) {
      assert.equal(await page.evaluate(() => answer), undefined, `still asking before ${key}`);
      await page.keyboard.press(key);
    }
    await page.waitForFunction(() => answer !== undefined);
    assert.equal(await page.evaluate(() => answer), want, keys.join(' '));
  }
  assert.equal(await focused(page), 'm1', 'the caret comes back to its box');
}));

it('menus and the grid: dimmed lines passed over, wrapping to Quit, headings skipped, page keys stop at the end, sides crossed', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    window.opened = [];
    const open = (what) => () => opened.push(what);
    TP.App.push(TP.Menu({
      title: 'Gateway', onQuit: open('quit'),
      sections: () => [
        { head: 'MASTERS', items: [{ label: 'Create', key: 'C', disabled: true, fn: open('C') }, { label: 'Alter', key: 'A', fn: open('A') }] },
        { head: 'NOTHING', items: [null, false] },
        { head: 'TRANSACTIONS', items: [{ label: 'Vouchers', key: 'V', fn: open('V'), right: 'F5' }] },
      ],
    }));
  });
  const bar = () => page.textContent('.tp-mline.tp-sel .tp-mlabel');
  assert.equal(await bar(), 'Alter');
  assert.deepEqual(await page.$$eval('.tp-mhead', (els) => els.map((e) => e.textContent)), ['MASTERS', 'TRANSACTIONS']);
  await page.keyboard.press('ArrowUp');
  assert.equal(await bar(), 'Quit');
  await page.keyboard.press('ArrowDown');
  assert.equal(await bar(), 'Alter');
  await page.keyboard.press('c');
  await page.keyboard.press('v');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => opened), ['V', 'quit']);

  await page.evaluate(() => {
    const row = (name, more) => ({ cells: [name, TP.money(100)], ...more });
    const rows = (n, nosel) => Array.from({ length: n }, (_, i) => row('R' + i, nosel.includes(i) ? { nosel: true } : { drill: () => opened.push('R' + i) }));
    window.left = [{ cells: ['Heading'], nosel: true, cls: 'tp-sect' }, { cells: ['Sub'], nosel: true }, ...rows(10, [])];
    window.right = rows(12, [3, 4, 10, 11]);
    const cols = [{ h: 'Particulars' }, { h: 'Amount', cls: 'tp-r tp-n' }];
    TP.App.push({
      title: 'Balance Sheet',
      mount(h) { this.g = TP.Grid(h); this.g.render([{ columns: cols, rows: left }, { columns: cols, rows: right }]); },
      key(e, k) { return this.g.key(e, k); },
    });
  });
  const at = () => page.evaluate(() => ({ ...TP.App.top().g.state, row: TP.App.top().g.current().cells[0], marked: document.querySelectorAll('tr.tp-sel').length }));
  assert.deepEqual(await at(), { pane: 0, idx: 2, row: 'R0', marked: 1 });
  await page.keyboard.press('PageDown');
  assert.deepEqual(await at(), { pane: 0, idx: 11, row: 'R9', marked: 1 });
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');      // row 3 of the right side takes no bar: the nearest below
  assert.deepEqual(await at(), { pane: 1, idx: 5, row: 'R5', marked: 1 });
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowRight');      // from row 11 of the left: nothing below on the right, so above
  assert.deepEqual(await at(), { pane: 1, idx: 9, row: 'R9', marked: 1 });
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => opened.pop()), 'R9');
  // Drawn again with fewer rows, the bar stands on the last that takes it.
  await page.evaluate(() => TP.App.top().g.render([{ rows: left.slice(0, 6) }, { rows: right.slice(0, 5) }]));
  assert.deepEqual(await at(), { pane: 1, idx: 2, row: 'R2', marked: 1 });
}));

it('outside words stay words in strips, lists, menus, grids and boxes', (t) => withLook(t, async (page) => {
  const evil = '<img src=x onerror="window.hit=1">Ravi & Sons';
  const s = await page.evaluate(async (name) => {
    TP.App.companyName = () => name;
    const menu = TP.App.push(TP.Menu({ title: name, sections: [{ head: name, items: [{ label: name, key: 'R', right: name, fn: () => {} }] }] }));
    TP.App.push({
      title: name, buttons: () => [{ key: 'F2', label: name, fn: () => {} }, { head: name }],
      mount(h) {
        TP.Grid(h).render([{ columns: [{ h: name }], rows: [{ cells: [name] }] }]);
        const box = TP.F.text('', { id: 'who' });
        TP.Pick.bind(box, { title: name, items: () => [{ id: 1, label: name, sub: name, right: name, group: name }] });
        h.append(TP.F.shown(name, name), TP.F.row(name, box, name));
      },
    });
    TP.App.msg(name);
    TP.Modal.alert(name, name);
    TP.Modal.confirm(name, { detail: name });
    const plain = TP.el('div', { html: name });
    const built = TP.el('div', { html: TP.markup`<b>${name}</b>` });
    return {
      pictures: document.querySelectorAll('img').length, menu: !!menu,
      plain: [plain.childElementCount, plain.textContent], built: built.innerHTML,
      seen: document.getElementById('tpApp').textContent.split(name).length - 1,
    };
  }, evil);
  assert.equal(s.pictures, 0);
  assert.deepEqual(s.plain, [0, evil]);
  assert.equal(s.built, '<b>&lt;img src=x onerror="window.hit=1"&gt;Ravi &amp; Sons</b>');
  assert.ok(s.seen >= 14, `the name shown as words ${s.seen} times`);
}));

it('the look\'s colours and measures: one form column at 1,100 px, pictures of a menu, a form with its list and a question', (t) => withLook(t, async (page) => {
  await page.evaluate(() => {
    const items = ['Cash', 'Bank of Baroda', 'Sales Account', 'Purchase Account', 'Sundry Debtors']
      .map((label, i) => ({ id: i, label, sub: i % 2 ? 'Current Assets' : 'Direct Incomes', right: TP.drcr(1000 * (i - 2)) }));
    TP.App.globals = () => [{ key: 'F2', label: 'Date', fn: () => {} }, { key: 'F3', label: 'Company', fn: () => {} }, { gap: true },
      { key: 'F11', label: 'Features', fn: () => {} }, { key: 'F12', label: 'Configure', fn: () => {}, disabled: true }];
    TP.App.companyName = () => 'Asha Medicals';
    TP.App.push(TP.Menu({
      title: 'Gateway of the Shop', sections: [
        { head: 'MASTERS', items: [{ label: 'Create', key: 'C', fn: () => {} }, { label: 'Alter', key: 'A', fn: () => {} }] },
        { head: 'TRANSACTIONS', items: [{ label: 'Vouchers', key: 'V', fn: () => {} }, { label: 'Day Book', key: 'K', fn: () => {}, disabled: true }] },
      ],
    }));
    window.form = {
      title: 'Ledger Creation', buttons: () => [{ key: 'Ctrl+A', label: 'Accept', fn: () => {} }, { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => {} }],
      mount(h) {
        const under = TP.F.text('', { id: 'under' });
        TP.Pick.bind(under, { title: 'List of Groups', items: () => items, create: () => null });
        h.append(TP.el('div', { class: 'tp-form' },
          TP.el('div', { class: 'tp-fcol', id: 'c1' }, TP.F.section('Ledger'), TP.F.row('Name', TP.F.text('Ravi Traders')), TP.F.row('Under', under)),
          TP.el('div', { class: 'tp-fcol', id: 'c2' }, TP.F.section('Balance'), TP.F.row('Opening', TP.F.amount(2500)),
            TP.F.row('As on', TP.F.date('2026-04-01')), TP.F.row('Active', TP.F.yesno(true)))));
      },
      focus() { document.getElementById('under').focus(); },
    };
  });
  const dir = path.join(BUILD, 'test-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  const colour = (sel, prop = 'backgroundColor') => page.$eval(sel, (e, p) => getComputedStyle(e)[p], prop);
  assert.equal(await colour('.tp-mline.tp-sel'), 'rgb(254, 197, 48)');
  assert.equal(await colour('.tp-strip'), 'rgb(136, 190, 230)');
  assert.equal(await colour('#tpRight'), 'rgb(222, 241, 252)');
  await page.screenshot({ path: path.join(dir, 'look-menu.png') });

  await page.evaluate(() => TP.App.push(form));
  await page.waitForSelector('#tpList .tp-lrow.tp-sel');
  assert.equal(await colour('#under'), 'rgb(254, 232, 175)');
  assert.equal(await colour('#tpList .tp-lhead'), 'rgb(43, 102, 178)');
  const left = () => page.$$eval('.tp-fcol', (els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
  const [a, c] = await left();
  assert.ok(c > a, 'two columns at 1,200 px');
  await page.screenshot({ path: path.join(dir, 'look-form-list.png') });
  await page.setViewportSize({ width: 1100, height: 800 });
  const [a1, c1] = await left();
  assert.equal(a1, c1, 'one column at 1,100 px');
  await page.setViewportSize({ width: 1200, height: 800 });

  await page.evaluate(() => { TP.Modal.confirm('Accept?', { detail: 'The ledger Ravi Traders is saved under Sundry Debtors.' }); });
  await page.waitForSelector('.tp-q');
  assert.equal(await colour('.tp-q'), 'rgb(222, 241, 252)');
  await page.screenshot({ path: path.join(dir, 'look-question.png') });
}));

it('with the look off, its sheet changes no style of the counter', async () => {
  const { openSignedUp } = require('../../lib/counter');
  const page = await openSignedUp(b, { shop: 'Plain Look Medicals', phone: '9830051001' });
  try {
    await page.waitForSelector('#shell:not([hidden])');
    const sheet = await page.$('link[href="css/look.css"]');
    assert.ok(sheet, 'the page links the look\'s sheet');
    assert.notEqual(await page.getAttribute('html', 'data-theme'), 'tally');
    // Every computed style of every element, with the sheet and without it.
    const changed = await page.evaluate(() => {
      const snapshot = () => [...document.querySelectorAll('*')].map((e) => {
        const css = getComputedStyle(e);
        let out = e.tagName + '#' + e.id + '.' + e.className;
        for (let i = 0; i < css.length; i += 1) out += '|' + css[i] + ':' + css.getPropertyValue(css[i]);
        return out;
      });
      const withSheet = snapshot();
      document.querySelector('link[href="css/look.css"]').disabled = true;
      const without = snapshot();
      return withSheet.length === without.length ? withSheet.filter((x, i) => x !== without[i]).map((x) => x.slice(0, 80)) : ['element count'];
    });
    assert.deepEqual(changed, []);
  } finally {
    await page.close();
  }
});
