// 1,000 bills saved with the line down (each with its stock move), then the
// time the queue takes to send them all to the local service once the line
// is back. Prints figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { signUpByApi } = require('../tests/lib/counter');

const BILLS = Number(process.env.NURVO_BENCH_BILLS || 1000);
const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/core/api.js', '/js/core/series.js', '/js/medicines/shelf.js', '/js/core/outbox.js',
  '/js/core/settings.js', '/js/counter/bill.js'];

(async () => {
  const b = await startBrowser();
  try {
    const page = await b.open({ scripts: SCRIPTS });
    await signUpByApi(b, page, '9899900002', { name: 'Bench', shop: 'Bench Medicals' });
    const meds = await page.evaluate(async () => {
      const out = [];
      for (let i = 0; i < 20; i++) {
        const body = { name: 'Bench medicine ' + i, unit: 'Strip', mrp: 20 + i, quantity: 100000,
          extra: { app: 'pharmacy', batches: [{ batchNo: 'B' + i, expiryDate: '12/30', stock: 100000 }] } };
        out.push((await API.request('/products', { method: 'POST', body })).product);
      }
      await Bill.peekNo();
      return out;
    });

    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    const kept = await page.evaluate(async ([n, list]) => {
      const s = performance.now();
      for (let i = 0; i < n; i++) {
        Bill.clear();
        Bill.add(Object.assign({}, list[i % list.length]), { qty: 1 + (i % 3) });
        const r = await Bill.save();
        if (!r.queued) throw new Error('bill ' + i + ' was not kept: ' + JSON.stringify(r));
      }
      return { ms: performance.now() - s, rows: (await Outbox.recount()).all };
    }, [BILLS, meds]);
    console.log(`kept ${BILLS} bills offline (${kept.rows} rows with their stock moves) in ${(kept.ms / 1000).toFixed(1)} s`);
    await page.unroute('**/api/**');

    const sent = await page.evaluate(async () => {
      const s = performance.now();
      let sentRows = 0;
      for (let i = 0; i < 10; i++) {
        const r = await Outbox.flush();
        sentRows += r.sent;
        if (!(await Outbox.recount()).all) break;
      }
      const bills = (await API.request('/invoices?limit=1')).total;
      return { ms: performance.now() - s, sentRows, bills };
    });
    console.log(`queue drained: ${sent.sentRows} rows, ${sent.bills} bills on the service, in ${(sent.ms / 1000).toFixed(1)} s (aim under 20 s)`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
