// Matching a read bill to the shelf in headless Chromium against the local
// service: `Scan.resolveItems` for 75 read rows against 5,000 medicines, a
// third of them not matched exactly and so asked, the review answered as soon
// as it opens. Prints figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { toCounter } = require('../tests/lib/shelf');
const { shelf5000 } = require('./lib/typing');

const RUNS = 7;
const fmt = (ms) => `${ms.toFixed(1)} ms`;
const median = (xs) => xs.slice().sort((a, c) => a - c)[Math.floor(xs.length / 2)];

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900028' });
    await toCounter(page);
    // The national list installed on this computer, as at a shop; the first
    // run finds it not yet read into memory.
    if (!(await page.evaluate(async () => { await Master.install(); return Master.ready(); }))) throw new Error('the medicine list did not install');
    const runs = await page.evaluate(async ({ meds, runs }) => {
      // 75 rows of 75 medicines spread over the shelf: two in three printed
      // with their form ("DOLOAA 50 TAB" for Doloaa 50 Tablet, matched
      // exactly), one in three without it (asked, the medicine pre-selected).
      const items = [];
      for (let i = 0; i < 75; i++) {
        const name = meds[i * 66].name;
        const printed = i % 3 === 2 ? name.split(' ').slice(0, 2).join(' ') : name.toUpperCase().replace(/TABLET$/, 'TAB');
        items.push({ name: printed, batch: 'L' + i, expiry: '08/29', qty: 10, free: 1, costPrice: 12.5, mrp: 30, gst: 12, pack: '10x10' });
      }
      // The review is answered as soon as it opens.
      const answer = new MutationObserver(() => {
        const put = document.querySelector('.sc-review') && document.querySelector('[data-put]');
        if (put) put.click();
      });
      answer.observe(document.body, { childList: true, subtree: true });
      const times = [];
      let asked = 0;
      let lines = 0;
      try {
        for (let r = 0; r <= runs; r++) {
          localStorage.removeItem('nv_scan_aliases_v1');   // every run asks again
          const shelf = meds.slice();
          const t0 = performance.now();
          const got = await Scan.resolveItems({ via: 'text', items: items.map((it) => Object.assign({}, it)) }, shelf);
          times.push(performance.now() - t0);
          lines = got.lines.length;
          asked = items.filter((it) => !Scan.match(shelf, it.name)).length;
          if (got.created || got.refused.length) throw new Error('the bench made medicines: ' + JSON.stringify(got.refused));
        }
      } finally {
        answer.disconnect();
      }
      return { times, asked, lines };
    }, { meds: shelf5000(), runs: RUNS });
    const [cold, ...warm] = runs.times;
    console.log(`resolveItems, 75 read rows (${runs.asked} asked) onto ${runs.lines} lines, 5,000-medicine shelf: `
      + `median ${fmt(median(warm))}, worst ${fmt(Math.max(...warm))} of ${RUNS} — aim under 150 ms`);
    console.log(`  the first run, the medicine list not yet read into memory (Scan.run reads it while the bill is read): ${fmt(cold)}`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
