// A bill made and saved at the counter while the service is stopped: kept on
// this computer with the notice that says so, the counter cleared for the next.
'use strict';
const { it, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b;
after(async () => { if (b) await b.close(); });

it('with the service stopped, Enter on "Accept the bill?" keeps the bill in the queue and says so', async (t) => {
  b = await startBrowser();
  const page = await openCounterPage(b);
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  if (!(await page.evaluate(() => typeof Bill.save === 'function'))) { t.skip('waits for Bill.save'); return; }
  await signUp(b, page, { shop: 'Night Medicals', phone: '9811100002' });
  await stockShelf(page);
  await toCounter(page);
  await b.svc.stop();

  // The notice is on screen for a few seconds, while a loaded machine may be
  // laying out the paper: every notice shown is kept as it comes.
  await page.evaluate(() => {
    window.notices = [];
    new MutationObserver((seen) => seen.forEach((m) => m.addedNodes.forEach((n) => {
      if (n.classList && n.classList.contains('toast')) window.notices.push(n.textContent);
    }))).observe(document.body, { childList: true });
  });

  await page.keyboard.type('dolo*2');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
  await page.keyboard.press('Enter');
  // The bill kept here comes up on its paper, and New bill (F2) pressed as
  // soon as the paper shows goes back to the item box.
  await page.waitForFunction(() => {
    const studio = document.querySelector('.bs-studio');
    return !!studio && /^Bill .+ saved$/.test(studio.querySelector('.bs-name').textContent) && !!studio.querySelector('.bs-page .paper');
  }, null, { timeout: 60000 });
  await page.keyboard.press('F2');
  await page.waitForFunction(() => !document.querySelector('.bs-studio') && Bill.state.lines.length === 0
    && document.activeElement.id === 'entry', null, { timeout: 60000 })
    .catch(async (e) => {
      const seen = await page.evaluate(() => JSON.stringify({ studio: !!document.querySelector('.bs-studio'), lines: Bill.state.lines.length,
        caret: document.activeElement && (document.activeElement.id || document.activeElement.className),
        boxes: [...document.querySelectorAll('.modal-back')].map((m) => m.textContent.slice(0, 120)) }));
      throw new Error(`${e.message.split('\n')[0]} — the page shows ${seen}`);
    });
  assert.ok((await page.evaluate(() => window.notices)).includes(
    'No connection — bill saved on this computer. It goes to the server by itself when the line is back.'));
  const waiting = await page.evaluate(async () => { await Outbox.recount(); return Outbox.count; });
  assert.ok(waiting >= 1, `waiting rows: ${waiting}`);
});
