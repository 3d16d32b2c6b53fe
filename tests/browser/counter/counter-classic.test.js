// The Classic skin on a common laptop screen: the grid beside the side panel
// must show every column of a line, the Amount and its buttons included.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Classic Medicals', phone: '9830008001' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

it('at 1366 px the Classic grid shows the Amount column whole, with Disc % on', async () => {
  await page.evaluate(() => { Settings.set('skin', 'classic'); Bill.forget(); show('billing'); });
  await page.waitForSelector('#view-billing .bl-classic #entry');
  await page.fill('#entry', 'amox');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.matches('.bd-row'));
  await page.keyboard.press('1');
  await page.waitForFunction(() => Bill.state.lines.length === 1);
  await page.waitForSelector('.bl-grid td.c-amt');
  const seen = await page.evaluate(() => {
    const wrap = document.querySelector('.bl-gridwrap');
    const edge = wrap.getBoundingClientRect().left + wrap.clientLeft + wrap.clientWidth;
    const right = (sel) => Math.max(...[...document.querySelectorAll(sel)].map((e) => e.getBoundingClientRect().right));
    return { edge, head: right('.bl-grid th.c-amt'), cell: right('.bl-grid td.c-amt, .bl-grid td.c-amt *'),
      discPct: !!document.querySelector('.bl-grid th.c-dpct'), scroll: wrap.scrollWidth - wrap.clientWidth };
  });
  assert.equal(seen.discPct, true, 'the Disc % column is on');
  assert.ok(seen.head <= seen.edge + 0.5 && seen.cell <= seen.edge + 0.5, `Amount ends at ${seen.head}/${seen.cell}, the grid at ${seen.edge}`);
  assert.equal(seen.scroll, 0, 'nothing to scroll sideways for');
});
