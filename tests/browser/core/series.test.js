// Bill series and the other papers' numbering as the shop sets them up, the
// counter's chooser, numbers taken with no line, and the "Saved on this
// computer" dialog. Against the real local service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { signUpByApi } = require('../../lib/counter');

const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/core/api.js', '/js/core/series.js', '/js/core/doc-series.js', '/js/medicines/shelf.js',
  '/js/core/outbox.js', '/js/core/settings.js', '/js/counter/bill.js', '/js/counter/billing.js'];

test('numbering and the dialog of waiting work', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await b.open({ body: '<div id="card"></div>', styles: ['/css/styles.css', '/css/billing.css'], scripts: SCRIPTS });
  await signUpByApi(b, page, '9830003001', { name: 'Series', shop: 'Series Medicals' });

  await t.test('no series of its own: no chooser, bills start on Main', async () => {
    const r = await page.evaluate(async () => { await Series.load(true); return { picker: Series.picker(''), last: Series.lastChosen(), name: Series.nameOf('') }; });
    assert.deepEqual(r, { picker: '', last: '', name: 'Main' });
  });

  await t.test('a series added on its card is chosen on the bill and numbers with no line', async () => {
    await page.evaluate(() => Series.page(document.getElementById('card')));
    await page.waitForSelector('#card [data-add]');
    assert.match(await page.textContent('#card'), /^Wholesale bills as WS\/0001, a cash memo as CM-0001/);
    await page.click('#card [data-add]');
    await page.click('.modal [data-k="go"]');
    assert.equal(await page.textContent('.modal [data-k="err"]'), 'A series needs a prefix — it is what tells its bills apart.');
    await page.fill('.modal [data-k="name"]', 'Wholesale');
    await page.fill('.modal [data-k="prefix"]', 'WS/');
    await page.fill('.modal [data-k="next"]', '41');
    await page.click('.modal [data-k="go"]');
    await page.waitForFunction(() => document.querySelector('#card tbody tr'));
    assert.deepEqual(await page.$$eval('#card tbody td', (tds) => tds.slice(0, 3).map((x) => x.textContent)), ['Wholesale', 'WS/', 'WS/0041']);
    const r = await page.evaluate(() => {
      const id = Series.extra()[0].id;
      Series.choose(id);
      Bill.clear();
      return { picker: Series.picker(id), chosen: Bill.state.series === id, a: Bill.nextNumberOffline(), b: Bill.nextNumberOffline(),
        kept: JSON.parse(localStorage.getItem('ph_series')).find((s) => s.id === id).next };
    });
    assert.match(r.picker, /title="Which bill series this bill is numbered in"/);
    assert.match(r.picker, /Main — INV-<\/option>.*Wholesale — WS\/<\/option>/);
    assert.deepEqual([r.chosen, r.a, r.b, r.kept], [true, 'WS/0041', 'WS/0042', 43]);
  });

  await t.test('the other papers: main series carried on, a chooser once a paper has two', async () => {
    await page.evaluate(() => DocSeries.page(document.getElementById('card')));
    await page.waitForSelector('#card [data-paper="estimate"]');
    const estimate = '#card [data-paper="estimate"]';
    await page.fill(`${estimate} [data-f="prefix"]`, 'EST-');
    assert.equal(await page.textContent(`${estimate} [data-next]`), 'EST-0001', 'the next number follows the boxes');
    await page.click(`${estimate} [data-save]`);
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'Estimate / Quotation: next is EST-0001');
    const r = await page.evaluate(async () => {
      const none = DocSeries.picker('estimate');
      await API.request('/numbering/estimate/series', { method: 'POST', body: { name: 'Proforma', prefix: 'PI-', pad: 4, next: 1 } });
      await DocSeries.load(true);
      return { none, two: DocSeries.picker('estimate', undefined, { field: true }), unknown: DocSeries.picker('nothing') };
    });
    assert.equal(r.none, '');
    assert.match(r.two, /^<label class="field">Series<select data-docseries="estimate" title="Which series this estimate \/ quotation is numbered in">/);
    assert.match(r.two, /Main — EST-<\/option><option value="[0-9a-f]+">Proforma — PI-<\/option>/);
  });

  await t.test('the dialog lists what waits and sends it', async () => {
    // The bill's medicine is on the shop's shelf, as every line the counter makes.
    const crocin = await page.evaluate(async () => (await API.request('/products', { method: 'POST',
      body: { name: 'Crocin', mrp: 25, quantity: 4, category: 'General' } })).product);
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.evaluate(async (med) => {
      Bill.clear();
      Bill.state.series = '';
      Bill.state.customerName = 'Asha <b>Patil</b>';
      Bill.add(med, { qty: 2 });
      await Bill.save();
    }, crocin);
    await page.unroute('**/api/**');
    await page.evaluate(() => Outbox.box());
    await page.waitForSelector('.modal [data-send]');
    const rows = await page.$$eval('.modal tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 5).map((c) => c.textContent)));
    // The bill, and the stock of its medicine going with it.
    assert.equal(rows.length, 2);
    assert.deepEqual(rows[0].slice(0, 3), ['Bill', 'Asha <b>Patil</b>', '₹50.00']);
    assert.equal(rows[0][4], 'waiting for the line');
    assert.deepEqual([rows[1][0], rows[1][1], rows[1][4]], ['Stock: Crocin', '2 out', 'goes with its bill']);
    assert.equal(await page.textContent('.modal p.sub'), 'These are saved on this computer and go to the server by themselves the moment the line is back. Nothing here is lost by closing the app.');
    await page.click('.modal [data-send]');
    await page.waitForFunction(() => /Nothing is waiting/.test(document.querySelector('.modal') ? document.querySelector('.modal').textContent : ''));
    assert.equal(await page.evaluate(() => Outbox.count), 0);
  });

  assert.deepEqual(page.errors, []);
});
