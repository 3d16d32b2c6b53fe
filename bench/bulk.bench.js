// Bringing a 10,000-row medicine sheet in, in headless Chromium against the
// local service: reading and judging it, filing the 10,000 new medicines,
// and filing 10,000 past-sale rows (2,000 bills). Prints figures against the
// aims; no pass or fail.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { signUp } = require('../tests/lib/counter');

(async () => {
  const b = await startBrowser();
  try {
    const page = await b.context.newPage();
    await page.goto(b.svc.origin + '/splash.html');
    await page.evaluate(() => localStorage.clear());
    await page.goto(b.svc.origin + '/index.html');
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await signUp(b, page, { shop: 'Bench Medicals', phone: '9811100599' });
    const f = await page.evaluate(async () => {
      const head = 'Medicine name,Item code,Company,Salt,Pack,Schedule,GST %,MRP,Rate,Cost,Batch,Expiry,Stock,Rack';
      const lines = [head];
      for (let i = 0; i < 10000; i++) lines.push(`Medicine ${i} Tab,C${i},Maker ${i % 40},Paracetamol,Strip,Schedule H,12%,"₹${(30 + i % 90).toFixed(2)}",,${20 + i % 50},B${i},06/27,${1 + i % 30},R-${i % 20}`);
      const csv = lines.join('\r\n');
      const sale = ['Bill no.,Date,Customer,Phone,Medicine,Qty,Rate,Amount,GST %,Paid by'];
      for (let i = 0; i < 10000; i++) sale.push(`B-${Math.floor(i / 5)},12/03/2025,Customer ${i % 300},98${String(i % 100000000).padStart(8, '0')},Medicine ${i % 500},2,25,,12,cash`);
      Bulk.setKind('medicine');
      Bulk.setup({ medicines: [] });
      let t0 = performance.now();
      const read = Bulk.understand(Bulk.parseCsv(csv)).rows;
      const readMs = performance.now() - t0;
      Bulk.clock.wait = async () => {};
      t0 = performance.now();
      const r = await Bulk.run(read);
      const fileMs = performance.now() - t0;
      Bulk.setKind('sale');
      const rows = Bulk.understand(Bulk.parseCsv(sale.join('\n'))).rows;
      t0 = performance.now();
      const s = await Bulk.run(rows);
      const saleMs = performance.now() - t0;
      return { readMs, fileMs, saleMs, good: read.filter((x) => !x.problem).length, added: r.added, bills: s.added };
    });
    const line = (what, ms, aim) => console.log(`${what}: ${(ms / 1000).toFixed(2)} s (aim under ${aim} s)${ms < aim * 1000 ? '' : '  ABOVE THE AIM'}`);
    line(`Reading and judging a 10,000-row medicine sheet [${f.good} rows good]`, f.readMs, 2);
    line(`Filing 10,000 new medicines [${f.added} added]`, f.fileMs, 30);
    line(`Filing 10,000 past-sale rows as 2,000 bills [${f.bills} filed]`, f.saleMs, 30);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
