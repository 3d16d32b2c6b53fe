// Saving from the purchase voucher in headless Chromium against the local
// service: F9 to the notice for a 75-line bill of 75 medicines, and for a
// one-quantity correction of a 50-line bill. Prints figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openCounterPage, signUp } = require('../tests/lib/counter');
const { toCounter } = require('../tests/lib/shelf');

const RUNS = 5;
const fmt = (ms) => `${ms.toFixed(0)} ms`;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const b = await startBrowser();
  try {
    const page = await openCounterPage(b);
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await signUp(b, page, { shop: 'Bench Medicals', phone: '9899900025' });
    await toCounter(page);
    // F9 is pressed once the voucher's own reads on drawing (drafts count, serial) have landed.
    let inFlight = 0;
    page.on('request', () => { inFlight++; });
    page.on('requestfinished', () => { inFlight--; });
    page.on('requestfailed', () => { inFlight--; });
    const quiet = async () => { while (inFlight > 0) await new Promise((r) => setTimeout(r, 5)); };
    // 75 medicines, each with two batches.
    await page.evaluate(async () => {
      window.benchMeds = [];
      for (let i = 0; i < 75; i++) {
        const a = await API.request('/products', { method: 'POST', body: {
          name: `Bench med ${i}`, unit: 'Strip', mrp: 100, purchasePrice: 40, gstRate: '12%', quantity: 20,
          extra: { unitsPerPack: 10, looseUnit: 'Tab', batches: [{ batchNo: 'A' + i, expiryDate: '06/28', stock: 10, mrp: 100, cost: 40 },
            { batchNo: 'B' + i, expiryDate: '09/28', stock: 10, mrp: 100, cost: 40 }] } } });
        window.benchMeds.push(a.product);
      }
      Billing.toast = ((t) => (m, bad) => { window.lastNotice = String(m); return t(m, bad); })(Billing.toast);
    });
    // Lines on the voucher, then F9 timed to the notice that ends the save.
    const f9 = async (count, correcting) => {
      await page.evaluate(([n, fix]) => {
        window.lastNotice = '';
        show('purchase');
        if (fix) {
          Purchase.load(window.benchFiled, window.benchMeds);
          Purchase.state.lines[7].qty = Number(Purchase.state.lines[7].qty) + 1;
        } else {
          Purchase.clear();
          Object.assign(Purchase.state, { supplier: 'Bench Pharma', billNo: 'BN' + Math.random().toString(36).slice(2, 8) });
          for (let i = 0; i < n; i++) {
            Purchase.state.lines.push(Object.assign(Purchase.lineOf(window.benchMeds[i]), { batchNo: 'A' + i, exp: '06/28', qty: 5, free: 1, rate: 30 }));
          }
        }
        Purchase.draw(document.getElementById('view-purchase'), window.benchMeds, {});
      }, [count, correcting]);
      await quiet();
      const t0 = Date.now();
      await page.keyboard.press('F9');
      await page.waitForFunction((w) => window.lastNotice.includes(w) && !Purchase.saving, correcting ? 'corrected' : 'saved —', { polling: 'raf' });
      return Date.now() - t0;
    };
    const full = [];
    for (let r = 0; r < RUNS; r++) full.push(await f9(75, false));
    // A 50-line bill filed once, then corrected by one quantity each run.
    await f9(50, false);
    await page.evaluate(async () => {
      const a = await API.request('/purchases?limit=1000');
      window.benchFiled = a.purchases[a.purchases.length - 1];
      const fresh = await API.request('/products?ids=' + window.benchMeds.map((m) => m._id).join(',') + '&limit=75');
      window.benchMeds = fresh.products;
    });
    const fix = [];
    for (let r = 0; r < RUNS; r++) {
      fix.push(await f9(0, true));
      await page.evaluate(async () => {
        window.benchFiled = (await API.request('/purchases/' + window.benchFiled._id)).purchase;
      });
    }
    console.log(`purchase save, 75 lines of 75 medicines, F9 to the notice: median ${fmt(median(full))}, worst ${fmt(Math.max(...full))} of ${RUNS} — aim under 2 s`);
    console.log(`purchase correction, one quantity on a 50-line bill, F9 to the notice: median ${fmt(median(fix))}, worst ${fmt(Math.max(...fix))} of ${RUNS} — aim under 300 ms`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
