// The Sales voucher of the keyboard look, on the counter's page in headless
// Chromium against the local service: a quantity typed on a 60-line bill to
// its totals painted (p95), and Ctrl+A to "Sales No. … saved" for a 10-line
// bill. Prints the figures beside the aims.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { stockShelf, toCounter, inMonths } = require('../tests/lib/shelf');

const KEY_AIM_MS = 16;
const SAVE_AIM_MS = 300;
const KEYS = 60;
const SAVES = 7;

const shelf = (n) => Array.from({ length: n }, (_, i) => ({
  name: `Bench Tablet ${String(i + 1).padStart(2, '0')}`, brand: 'Bench Labs', sellingPrice: 20 + i, mrp: 20 + i, purchasePrice: 10 + i,
  gstType: 'include', gstRate: i % 2 ? '12%' : '5%', unit: 'Strip', quantity: 500,
  extra: { app: 'pharmacy', unitsPerPack: 10, looseUnit: 'Tab', batches: [{ batchNo: 'BB' + i, expiryDate: inMonths(20), stock: 500, mrp: 20 + i, cost: 10 + i }] },
}));

const p95 = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// In the page: `lines` medicines on the counter's bill, then a Sales voucher carrying them.
async function salesOn(lines) {
  const meds = (await TP.Data.items({ fresh: true })).filter((m) => m.name.startsWith('Bench Tablet')).slice(0, lines);
  Bill.clear();
  for (const m of meds) Bill.add(m);
  TP.App.reset(TP.Main.gateway());
  TP.Vouchers.open('Sales');
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  await frame();
  return TP.App.top().rows.filter((r) => r.line).length;
}

// In the page: a figure typed into the quantity box of the middle line, to the next frame after the totals changed.
async function timeKeys(n) {
  const scr = TP.App.top();
  const box = scr.rows[Math.floor(scr.rows.length / 2)].qty;
  box.focus();
  const total = () => scr.root.querySelector('.tp-tamt').textContent;
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const times = [];
  for (let i = 0; i <= n; i++) {
    const was = total();
    box.value = String(2 + (i % 7));
    const t0 = performance.now();
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    if (total() === was) throw new Error('the total did not move');
    if (i) times.push(performance.now() - t0);
  }
  return times;
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Vouchers', phone: '9899900054' });
    await stockShelf(page, shelf(60));
    await toCounter(page);
    await page.evaluate(() => { Settings.set('autoPrint', false); Theme.set('tally'); });
    await page.waitForSelector('.tp-gateway:not([hidden])');

    if ((await page.evaluate(salesOn, 60)) !== 60) throw new Error('the voucher did not carry 60 lines');
    const keys = await page.evaluate(timeKeys, KEYS);
    console.log(`A quantity typed on a 60-line Sales voucher to its totals painted: p95 ${p95(keys).toFixed(1)} ms,`
      + ` median ${median(keys).toFixed(1)} ms (aim ${KEY_AIM_MS} ms)${p95(keys) <= KEY_AIM_MS ? '' : '  p95 ABOVE THE AIM'}`);

    const saves = [];
    for (let i = 0; i < SAVES; i++) {
      await page.evaluate(salesOn, 10);
      await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.tp-vch-screen'));
      const t0 = await page.evaluate(() => performance.now());
      await page.keyboard.press('Control+a');
      const t1 = await page.waitForFunction(() => {
        const t = document.getElementById('tpToast');
        return t && /^Sales No\. .+ saved/.test(t.textContent) ? performance.now() : false;
      }, null, { polling: 'raf' }).then((h) => h.jsonValue());
      saves.push(t1 - t0);
      await page.waitForSelector('.tp-modal.tp-q');
      await page.keyboard.press('n');
      await page.waitForSelector('.tp-modal', { state: 'detached' });
    }
    console.log(`Ctrl+A to "Sales No. … saved", a 10-line bill on the local service: median ${median(saves).toFixed(0)} ms,`
      + ` worst ${Math.max(...saves).toFixed(0)} ms over ${SAVES} (aim ${SAVE_AIM_MS} ms)${median(saves) <= SAVE_AIM_MS ? '' : '  median ABOVE THE AIM'}`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
