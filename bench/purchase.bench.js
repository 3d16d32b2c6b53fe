// The purchase voucher in headless Chromium against the local service:
// keystroke to paint in the item box with 75 lines on the voucher and 5,000
// medicines on the shelf (200 keystrokes). Prints figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { toCounter } = require('../tests/lib/shelf');

const { shelf5000, timeTyping } = require('./lib/typing');

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900024' });
    await toCounter(page);

    const lines = await page.evaluate(async (meds) => {
      // The national list answers nothing here: the shelf and the screen are what is timed.
      Master.search = async () => [];
      Purchase.clear();
      for (let i = 0; i < 75; i++) {
        Purchase.state.lines.push(Object.assign(Purchase.lineOf(meds[i * 37]), { batchNo: 'LOT' + i, exp: '08/29', qty: 10, free: 1 }));
      }
      show('purchase');
      Purchase.draw(document.getElementById('view-purchase'), meds, {});
      document.getElementById('pu-entry').focus();
      return Purchase.state.lines.length;
    }, shelf5000());
    await timeTyping(page, 'pu-entry', `purchase item box, ${lines} lines on the voucher, 5,000-medicine shelf`, 'offers and layout');
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
