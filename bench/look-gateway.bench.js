// Ctrl+Alt+T to the Gateway painted, on the counter's page in headless
// Chromium with 12,000 medicines and a year's 30,000 bills held in the page.
// Timed from the key to the next frame after the Gateway is in place; the look
// is switched off between runs. Prints the median and best beside the aim.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { shelfOf } = require('./lib/typing');

const RUNS = 9;
const AIM_MS = 150;

// Runs inside the page: the shelf and a year of bills held as the counter holds them, then the key pressed.
async function timeGateway({ runs, meds }) {
  window.__shelf = meds;
  window.__bills = Array.from({ length: 30000 }, (_, i) => ({ _id: 'bill' + i, invoiceId: 'INV-' + i,
    date: new Date(Date.now() - (i % 365) * 86400000).toISOString(), grandTotal: 100 + (i % 900),
    items: meds.slice(i % 11990, i % 11990 + 8).map((m) => ({ productId: m._id, productName: m.name, qty: 1, price: m.mrp })) }));
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const press = () => (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 't', code: 'KeyT', ctrlKey: true, altKey: true, cancelable: true, bubbles: true }));
  const times = [];
  for (let i = 0; i <= runs; i++) {
    Theme.set('nurvo');
    await frame();
    const t0 = performance.now();
    press();
    if (!document.querySelector('.tp-gateway:not([hidden])')) throw new Error('Ctrl+Alt+T did not bring the Gateway');
    await frame();
    if (i) times.push(performance.now() - t0);   // the first is unmeasured
  }
  Theme.set('nurvo');
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0] };
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900052' });
    const f = await page.evaluate(timeGateway, { runs: RUNS, meds: shelfOf(12000) });
    console.log(`Ctrl+Alt+T to the Gateway painted, 12,000 medicines and 30,000 bills held: median ${f.median.toFixed(0)} ms,`
      + ` best ${f.best.toFixed(0)} ms (aim under ${AIM_MS} ms)${f.median < AIM_MS ? '' : '  median ABOVE THE AIM'}`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
