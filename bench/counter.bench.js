// The billing counter in headless Chromium against the local service:
// keystroke to paint in the item box with a 5,000-medicine shelf (200
// keystrokes), and Enter on "Accept the bill?" to the saved notice. Prints
// figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { stockShelf, toCounter } = require('../tests/lib/shelf');

const { shelf5000, timeTyping, pct, fmt } = require('./lib/typing');

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900017' });
    await stockShelf(page);
    await toCounter(page);

    // The same screen over a shelf of 5,000 medicines, each with a batch.
    await page.evaluate(async (meds) => {
      Billing.mount(document.getElementById('view-billing'), () => meds);
      await new Promise((r) => setTimeout(r, 0));
    }, shelf5000());
    await timeTyping(page, 'entry', 'item box, 5,000-medicine shelf', 'drawing and layout');

    // Saving: Enter on "Accept the bill?" to the saved notice.
    const hasSave = await page.evaluate(() => typeof Bill.save === 'function');
    if (!hasSave) {
      console.log('save: Bill.save is not on this build yet — not measured');
      return;
    }
    await toCounter(page);
    const times = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.type('dolo*1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
      const ms = await page.evaluate(() => new Promise((resolve) => {
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if ([...document.querySelectorAll('.toast')].some((t) => / saved$/.test(t.textContent))) {
            seen.disconnect();
            resolve(performance.now() - t0);
          }
        });
        seen.observe(document.body, { childList: true, subtree: true });
        document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      }));
      times.push(ms);
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    }
    times.sort((a, c) => a - c);
    console.log(`save, ${times.length} bills: Enter on "Accept the bill?" to the saved notice p50 ${fmt(pct(times, 50))}, `
      + `p95 ${fmt(pct(times, 95))} — aim under 150 ms`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
