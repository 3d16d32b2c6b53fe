// The Analytics page over a year of bills in headless Chromium: every chart's
// markup is well-formed SVG, and the page is saved as a picture in
// build/test-artifacts for a person to look at.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { ROOT } = require('../../lib/service');

const ARTEFACTS = path.join(ROOT, 'build', 'test-artifacts');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Chart Medicals', phone: '9811100561' });
});
after(async () => { if (b) await b.close(); });

it('a year of bills: five charts of well-formed SVG, drawn and saved as a picture', async () => {
  await page.evaluate(() => show('analytics'));
  await page.waitForFunction(() => document.querySelector('#view-analytics .analytics'), null, { timeout: 30000 });
  const made = await page.evaluate(() => {
    // A year of the shop: most days a few bills, a bad week of losses, some lines with no purchase price.
    const names = ['Dolo 650 Tablet', 'Amoxicillin 500 Capsule', 'Cetzine 10 Tablet', 'Pan 40 Tablet', 'Shelcal 500', 'Becosules Capsule',
      'Azithral 500 Tablet', 'Montair LC Tablet', 'Ecosprin 75', 'Telma 40 Tablet'];
    const ways = ['cash', 'cash', 'upi', 'upi', 'card', 'credit'];
    const bills = [];
    let seed = 7;
    const rnd = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
    for (let d = 0; d < 365; d++) {
      if (d % 9 === 4) continue;
      const day = new Date();
      day.setHours(11, 0, 0, 0);
      day.setDate(day.getDate() - d);
      for (let k = 0; k < 1 + Math.floor(rnd() * 4); k++) {
        const items = [0, 1].map((j) => {
          const i = Math.floor(rnd() * names.length);
          const qty = 1 + Math.floor(rnd() * 3);
          const price = 20 + i * 15;
          const cost = d < 7 && j === 0 ? price * 1.3 : i === 3 ? price * 0.97 : i === 9 ? 0 : price * (0.6 + rnd() * 0.2);
          return { productName: names[i], qty, price, total: qty * price, costPrice: cost, gstType: 'include', gstRate: '12%' };
        });
        const total = items.reduce((s, x) => s + x.total, 0);
        const way = ways[Math.floor(rnd() * ways.length)];
        bills.push({ date: day.toISOString(), grandTotal: total, paymentMethod: way, items,
          ...(k === 2 ? { paymentMethod: 'split', splitPayments: [{ method: 'cash', amount: total / 2 }, { method: 'upi', amount: total / 2 }] } : {}) });
      }
    }
    window.__svgs = [];
    for (const k of ['bars', 'hbars', 'donut']) {
      const real = Chart[k];
      Chart[k] = (o) => { const s = real(o); window.__svgs.push(s); return s; };
    }
    Analytics.draw(document.getElementById('view-analytics'), bills, { days: 365 });
    return bills.length;
  });
  assert.ok(made > 300);
  const svgs = await page.evaluate(() => window.__svgs.map((s) => {
    const doc = new DOMParser().parseFromString(s, 'image/svg+xml');
    return { root: doc.documentElement.nodeName, broken: doc.getElementsByTagName('parsererror').length };
  }));
  assert.equal(svgs.length, 5);
  assert.deepEqual(svgs.filter((s) => s.root !== 'svg' || s.broken), [], 'every chart parses as XML');
  const shown = await page.evaluate(() => ({
    title: document.querySelector('#view-analytics .pg-sub').textContent,
    charts: document.querySelectorAll('#view-analytics svg.chart').length,
    chip: document.querySelector('#view-analytics .chip.on').textContent,
    loss: document.querySelectorAll('#view-analytics svg.chart-bars rect[fill="#dc2626"]').length,
    width: document.querySelector('#view-analytics svg.chart-bars').getBoundingClientRect().width,
  }));
  assert.deepEqual([shown.title, shown.charts, shown.chip], ['Last 365 days', 5, 'A year']);
  assert.ok(shown.loss > 0, 'the bad week hangs in red');
  assert.ok(shown.width > 500, 'a chart takes its card\'s width');
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  await page.setViewportSize({ width: 1280, height: 1600 });
  await page.locator('#view-analytics').screenshot({ path: path.join(ARTEFACTS, 'analytics.png') });

  // A chip keeps its range on this computer and draws again from the same bills.
  await page.click('#view-analytics [data-days="7"]');
  assert.equal(await page.textContent('#view-analytics .pg-sub'), 'Last 7 days');
  assert.equal(await page.evaluate(() => localStorage.getItem('ph_analytics_days')), '7');
  assert.deepEqual(page.problems, []);
});
