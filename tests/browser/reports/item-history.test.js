// One medicine's history on the local service: bought, sold, returned and
// changed by hand, read again for a new period, and a late answer dropped.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { toCounter } = require('../../lib/shelf');

let b;
let page;
let ids;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'History Chemists', phone: '9811100412' });
  ids = await page.evaluate(async () => {
    const med = async (name, quantity) => (await API.request('/products', { method: 'POST', body: { name, unit: 'Strip', quantity } })).product._id;
    const dolo = await med('Dolo 650', 0);
    const cet = await med('Cetzine', 4);
    // The stock written as the counter writes it: on the copy just read.
    const stock = async (quantity, ref) => {
      const now = (await API.request('/products/' + dolo)).product;
      const body = { quantity, updatedAt: now.updatedAt };
      if (ref) body.stockMoves = [ref].concat(now.stockMoves || []);
      await API.request('/products/' + dolo, { method: 'PUT', body });
    };
    const bill = (ref, items) => API.request('/invoices', { method: 'POST', body: { clientRef: ref, app: 'pharmacy', paymentMethod: 'cash',
      customerName: 'Asha', items } });
    await API.request('/purchases', { method: 'POST', body: { vendorName: 'Mehta Pharma', billNo: 'PB-9', grandTotal: 200,
      items: [{ productId: dolo, productName: 'Dolo 650', qty: 10, free: 0, unitPrice: 20, total: 200, batchNo: 'B7' }] } });
    await stock(10);
    await bill('h-s1', [{ productId: dolo, productName: 'Dolo 650', qty: 3, price: 30, total: 90 }]);
    await stock(7, 'mv:h-s1:' + dolo);
    await bill('h-s2', [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 30, total: -30, returned: true }]);
    await stock(8, 'mv:h-s2:' + dolo);
    await bill('h-s3', [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 30, total: 30 }]);   // its stock never written
    await stock(6);
    return { dolo, cet };
  });
  await toCounter(page);
  await page.evaluate(() => { localStorage.setItem('ph_report_range', 'month'); localStorage.removeItem('ph_report_hist_item'); });
});
after(async () => { if (b) await b.close(); });

const cells = () => page.$$eval('#view-r-hist tbody tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
const figures = () => page.$$eval('#view-r-hist .rp-hist-figures .kpi', (ks) => ks.map((k) => `${k.querySelector('span').textContent}=${k.querySelector('b').textContent}`));

it('picks a medicine and shows every purchase, sale, return and change by hand, newest first', async () => {
  await page.evaluate(() => show('r-hist'));
  await page.waitForSelector('#view-r-hist [data-hist-find]');
  assert.match(await page.textContent('#view-r-hist'), /Choose a medicine above\./);
  await page.fill('#view-r-hist [data-hist-find]', 'dolo');
  await page.waitForSelector('#view-r-hist [data-pick]');
  await page.press('#view-r-hist [data-hist-find]', 'Enter');
  await page.waitForSelector('#view-r-hist .rp-hist-figures');
  assert.equal(await page.evaluate(() => localStorage.getItem('ph_report_hist_item')), ids.dolo);
  assert.deepEqual(await figures(), ['Stock now=6 Strip', 'Bought=10', 'Sold=4', 'Returned in · out=1 · 0', 'Changed by hand=-2']);
  const [hand, unmoved, back, sold, bought, more] = await cells();
  assert.equal(more, undefined);
  assert.deepEqual(hand.slice(1, 7), ['Changed by hand', '—', '', '', '2', '6']);
  assert.deepEqual([unmoved[1], unmoved[3], unmoved[5], unmoved[6]], ['Sold', 'Asha · stock not moved', '', ''], 'no stock figure is ever worked out');
  assert.deepEqual([back[1], back[4], back[6]], ['Returned on the bill', '1', '8']);
  assert.deepEqual([sold[1], sold[5], sold[6]], ['Sold', '3', '7']);
  assert.deepEqual([bought[1], bought[2], bought[3], bought[4], bought[6]], ['Bought', 'Purchase PB-9', 'Mehta Pharma · batch B7', '10', '10']);
});

it('reads again for a new period, and drops an answer for a medicine no longer chosen', async () => {
  await page.evaluate(() => {
    window.__asked = [];
    window.__release = null;
    const r = API.request;
    API.request = (path, ...rest) => {
      if (String(path).startsWith('/stock/item-history')) {
        window.__asked.push(path);
        if (window.__holdDolo && path.includes(window.__holdDolo)) {
          return new Promise((res) => { window.__release = () => { const p = r(path, ...rest); res(p); return p.then(() => {}, () => {}); }; });
        }
      }
      return r(path, ...rest);
    };
  });
  await page.click('#view-r-hist [data-range="all"]');
  await page.waitForFunction(() => window.__asked.length === 1 && document.querySelector('#view-r-hist .rp-hist-figures'));
  const asked = await page.evaluate(() => window.__asked[0]);
  assert.equal(asked, '/stock/item-history?productId=' + ids.dolo, 'every date: no ends');

  await page.evaluate((dolo) => { window.__holdDolo = dolo; }, ids.dolo);
  await page.click('#view-r-hist [data-range="today"]');
  await page.waitForFunction(() => window.__release);
  await page.fill('#view-r-hist [data-hist-find]', 'cetz');
  await page.waitForSelector('#view-r-hist [data-pick]');
  await page.click('#view-r-hist [data-pick="0"]');
  await page.waitForFunction(() => /Cetzine — every/.test(document.querySelector('#view-r-hist').textContent));
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => window.__asked.length === 3);
  // The late answer has had its chance to land: the screen is still Cetzine's.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.match(await page.textContent('#view-r-hist .sub'), /^Cetzine/);
  assert.deepEqual(await figures(), ['Stock now=4 Strip', 'Bought=0', 'Sold=0', 'Returned in · out=0 · 0', 'Changed by hand=+4']);
});
