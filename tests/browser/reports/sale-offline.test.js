// The Sale report on a dead line: the returns come from the kept copy of the
// credit notes beside the kept bills, the offline word stands over it, and a
// bill a note stands against still offers no Delete. With no copy kept, the
// report says in red that the returns could not be read.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInElsewhere } = require('../../lib/counter');

let b;
let page;
let filed;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Dead Line Medicals', phone: '9811100612' });
  filed = await page.evaluate(async () => {
    const post = (path, body) => API.request(path, { method: 'POST', body });
    const dolo = (await post('/products', { name: 'Dolo 650', category: 'General' })).product._id;
    const bill = async (price) => (await post('/invoices', {
      clientRef: 'sale-' + Math.random().toString(36).slice(2), date: new Date().toISOString(), app: 'pharmacy', discount: 0,
      paymentMethod: 'cash', subtotal: 3 * price, gst: 0, grandTotal: 3 * price,
      items: [{ productId: dolo, productName: 'Dolo 650', qty: 3, price, total: 3 * price }] })).invoice;
    const noted = await bill(46.5);
    const plain = await bill(20.25);
    const note = (await post('/credit-notes', { invoiceId: noted._id, refundMethod: 'cash',
      items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: 46.5 }] })).creditNote;
    localStorage.setItem('ph_report_range', 'today');
    const money = (n) => Money.money(n);
    return { noted: noted.invoiceId, plain: plain.invoiceId, back: money(note.totalRefund),
      sale: money(noted.grandTotal + plain.grandTotal), net: money(noted.grandTotal + plain.grandTotal - note.totalRefund) };
  });
});
after(async () => { if (b) await b.close(); });

// What the Sale report shows: its tiles, its red and offline words, and each bill's last cell.
const sale = (on = page) => on.evaluate(() => {
  const pane = document.getElementById('view-r-sale');
  const words = (sel) => [...pane.querySelectorAll(sel)].map((n) => n.textContent).join(' ');
  return {
    tiles: Object.fromEntries([...pane.querySelectorAll('.kpi')].map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])),
    red: words('.rp-fail'), offline: words('.rp-offline'),
    acts: Object.fromEntries([...pane.querySelectorAll('tbody tr[data-key]')].map((tr) => [tr.cells[0].textContent, tr.lastElementChild.textContent])),
  };
});
// Drawn with the words asked for, and no kept copy of the bills left standing in for the server's.
async function drawn(pattern, kept = false, on = page) {
  await on.waitForFunction((p) => new RegExp(p).test(document.getElementById('view-r-sale').textContent), pattern);
  if (!kept) await on.waitForSelector('#view-r-sale .rp-offline', { state: 'detached' });
}

it('on a computer that never kept the notes, a note unread is said in red and its bill still offers no Delete', async () => {
  const elsewhere = await b.newProfile();
  await elsewhere.route('**/api/credit-notes**', (route) => route.abort());
  const there = await signInElsewhere(b, { phone: '9811100612', context: elsewhere });
  await there.evaluate(() => { localStorage.setItem('ph_report_range', 'today'); Reports.forget(); show('r-sale'); });
  await drawn('could not be read', false, there);
  const s = await sale(there);
  assert.match(s.red, /^The credit notes could not be read just now \(no connection\), so the returns are not taken off these figures\./);
  assert.equal(s.tiles.Returned, await there.evaluate(() => Money.money(0)));
  assert.deepEqual(s.acts, { [filed.noted]: 'PrintCredit note', [filed.plain]: 'PrintEditDelete' });
  assert.equal(s.offline, '', 'the bills came from the server');
});

it('read once, then refreshed with the service stopped: the kept notes take the returns off under the offline word', async () => {
  await page.evaluate(() => { Reports.forget(); show('r-sale'); });
  await drawn('credit note in this period');
  const live = await sale();
  await b.svc.kill();
  try {
    await page.click('#view-r-sale [data-refresh]');
    await drawn('Offline — showing', true);
    const down = await sale();
    for (const s of [live, down]) {
      assert.deepEqual([s.tiles.Sale, s.tiles.Returned, s.tiles['Net sale']], [filed.sale, filed.back, filed.net]);
      assert.deepEqual(s.acts, { [filed.noted]: 'PrintCredit note', [filed.plain]: 'PrintEditDelete' });
      assert.equal(s.red, '');
    }
    assert.match(down.offline, /^Offline — showing bills as of .+\. Reload when the line is back\.$/);
    // The Day book reads the books themselves, and says plainly that it cannot.
    await page.evaluate(() => show('r-day'));
    await page.waitForFunction(() => /^The books could not be read just now, so the Day book cannot be drawn — no connection\./
      .test(document.querySelector('#view-r-day .rp-fail')?.textContent || ''));
  } finally {
    await b.svc.restart();
  }
  await page.evaluate(() => show('r-sale'));
  await page.click('#view-r-sale [data-refresh]');
  await page.waitForSelector('#view-r-sale .rp-offline', { state: 'detached' });
  assert.equal((await sale()).tiles.Returned, filed.back);
});
