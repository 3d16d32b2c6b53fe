// Tab out of a line's Strip cell whose count was changed: the grid is drawn
// again, and the caret stands in the Loose cell Tab went to, so the next
// digits are loose tablets of that line and never a search in the item box.
// In every skin, typed at a person's pace and in one quick run.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openCounterPage(b);
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await signUp(b, page, { shop: 'Tab Medicals', phone: '9811100071' });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

const caretIn = (col) => page.waitForFunction((c) => {
  const a = document.activeElement;
  return !!a && a.classList.contains('bl-cell') && a.dataset.line === '0' && a.dataset.col === c;
}, col);
const cell = (col) => page.$eval(`#view-billing input.bl-cell[data-line="0"][data-col="${col}"]`, (el) => el.value);

const SKINS = [['Control+1', 'pharmacy'], ['Control+2', 'classic'], ['Control+3', 'voucher'], ['Control+4', 'retro'], ['Control+5', 'ledger']];
const PACES = [['a person\'s pace', 140], ['one quick run', 0]];

for (const [key, skin] of SKINS) {
  for (const [pace, delay] of PACES) {
    it(`${skin}: Strip 2, Tab, 5 at ${pace} leaves 2 strips and 5 tablets on the Dolo line`, async () => {
      await page.keyboard.press(key);
      await page.waitForFunction((s) => Billing.skin === s && document.activeElement && document.activeElement.id === 'entry', skin);
      await page.keyboard.type('dolo', { delay });
      await page.keyboard.press('Enter');
      // A line put on without a count waits in its Strip cell, its 1 selected.
      await caretIn('pack');
      await page.keyboard.type('2', { delay });
      await page.keyboard.press('Tab');
      await page.keyboard.type('5', { delay });
      await caretIn('cut');
      await page.waitForFunction(() => document.activeElement.value === '5');
      assert.equal(await cell('pack'), '2');
      assert.equal(await page.$eval('#view-billing #entry', (el) => el.value), '', 'nothing went into the item box');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1 && Bill.state.lines[0].qty === 35);
      const line = await page.evaluate(() => ({ name: Bill.state.lines[0].productName, loose: !!Bill.state.lines[0].loose }));
      assert.deepEqual(line, { name: 'Dolo 650 Tablet', loose: true });
      assert.deepEqual([await cell('pack'), await cell('cut')], ['2', '5']);
      // Enter walked on along the line.
      await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('bl-cell')
        && document.activeElement.dataset.col !== 'cut');
      await page.evaluate(() => Bill.clear());
      await page.keyboard.press('F4');
      await page.waitForFunction(() => Bill.state.lines.length === 0 && document.activeElement.id === 'entry');
    });
  }
}

it('Tab out of an unchanged Strip cell goes to Loose as before, and the line keeps its strip', async () => {
  await page.keyboard.type('dolo');
  await page.keyboard.press('Enter');
  await caretIn('pack');
  await page.keyboard.press('Tab');
  await page.keyboard.type('3');
  await caretIn('cut');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1 && Bill.state.lines[0].qty === 18 && Bill.state.lines[0].loose);
});
