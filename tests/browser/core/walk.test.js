// The Enter-walk in Chromium: what counts as a box at the moment the key is
// pressed, the end of a form, double wiring, the arrow walk and busy.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

const FORM = `
<style>.closed { display: none; }</style>
<form id="f">
  <input id="a" value="one">
  <input id="h" hidden>
  <input id="ro" readonly value="kept">
  <input id="off" disabled>
  <input type="hidden" id="hid">
  <div id="sec" style="display:none"><input id="c"></div>
  <div class="closed"><input id="d"></div>
  <input id="e" value="five">
  <textarea id="t"></textarea>
  <input type="checkbox" id="cb">
  <select id="s"><option>1</option><option>2</option></select>
  <input id="last" value="end">
</form>
<form id="g">
  <input id="g1"><select id="g2"><option>a</option><option>b</option></select>
  <table><tr><td><input id="cell"></td></tr></table>
  <input type="number" id="num" value="5">
</form>`;

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

test('the Enter-walk', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const page = await browser.open({ body: FORM, scripts: ['/js/core/walk.js'] });
  await page.evaluate(() => {
    window.ends = [];
    const f = document.getElementById('f');
    window.off1 = Walk.on(f, { onEnd: (box) => window.ends.push(box.id) });
    window.off2 = Walk.on(f, { onEnd: () => window.ends.push('second wiring') });
  });
  const press = async (id, key) => { await page.focus('#' + id); await page.keyboard.press(key); return focusedId(page); };

  await t.test('Enter skips hidden, read-only, disabled and closed boxes, selecting the next text', async () => {
    assert.equal(await press('a', 'Enter'), 'e', 'one box moved, though wired twice');
    assert.deepEqual(await page.evaluate(() => {
      const e = document.getElementById('e');
      return [e.selectionStart, e.selectionEnd];
    }), [0, 4]);
    assert.equal(await press('e', 'Shift+Enter'), 'a');
    assert.equal(await press('a', 'Shift+Enter'), 'a', 'nothing before the first box');
    await page.evaluate(() => { document.getElementById('sec').style.display = ''; });
    assert.equal(await press('a', 'Enter'), 'c', 'a section once shown is walked to');
    await page.evaluate(() => { document.getElementById('sec').style.display = 'none'; });
  });

  await t.test('boxes with their own Enter keep it; a closed dropdown walks on', async () => {
    assert.equal(await press('e', 'Enter'), 't');
    assert.equal(await press('t', 'Enter'), 't');
    assert.equal(await page.inputValue('#t'), '\n', 'a second line');
    assert.equal(await press('cb', 'Enter'), 'cb');
    assert.equal(await press('s', 'Enter'), 'last');
  });

  await t.test('off the last box onEnd is called once, with that box', async () => {
    assert.equal(await press('last', 'Enter'), 'last');
    assert.deepEqual(await page.evaluate(() => window.ends), ['last']);
    assert.equal(await page.evaluate(() => window.off1 === window.off2), true);
    await page.evaluate(() => window.off1());
    assert.equal(await press('a', 'Enter'), 'a', 'unwired');
  });

  await t.test('what is a field, a Tab stop and the first stop', async () => {
    const ids = (fn) => page.evaluate((f) => Walk[f](document.getElementById('f')).map((el) => el.id), fn);
    assert.deepEqual(await ids('fields'), ['a', 'e', 't', 'cb', 's', 'last']);
    assert.deepEqual(await ids('stops'), ['a', 'ro', 'e', 't', 'cb', 's', 'last'], 'a read-only box is a Tab stop');
    assert.equal(await page.evaluate(() => Walk.firstStop(document.getElementById('f')).id), 'a');
    // With nothing laid out the markup alone decides.
    const bare = await page.evaluate(() => {
      document.body.style.width = '0';
      const list = Walk.fields(document.getElementById('f')).map((el) => el.id);
      document.body.style.width = '';
      return list;
    });
    assert.deepEqual(bare, ['a', 'd', 'e', 't', 'cb', 's', 'last']);
  });

  await t.test('the arrows walk text boxes and dropdowns, never a number by one', async () => {
    assert.equal(await press('g1', 'ArrowDown'), 'g2');
    assert.equal(await press('g2', 'ArrowDown'), 'g2');
    assert.equal(await page.inputValue('#g2'), 'b', 'the dropdown keeps its arrows');
    assert.equal(await press('num', 'ArrowDown'), 'num');
    assert.equal(await page.inputValue('#num'), '5');
    assert.equal(await press('num', 'ArrowUp'), 'g2', 'the grid cell is not a stop');
    assert.equal(await press('cell', 'ArrowDown'), 'cell', 'left to the grid');
  });

  await t.test('busy while the hands are in a box or a dialog is open', async () => {
    const busy = () => page.evaluate(() => Walk.busy(document.getElementById('g')));
    await page.focus('#g1');
    assert.equal(await busy(), true);
    await page.evaluate(() => document.activeElement.blur());
    assert.equal(await busy(), false);
    await page.evaluate(() => { const d = document.createElement('div'); d.className = 'modal-back'; document.body.append(d); });
    assert.equal(await busy(), true);
  });
  assert.deepEqual(page.errors, []);
});
