// Reads 30,000 bills (60 pages of 500, about 8 lines each) from the local
// service through API in the browser build, and times one 500-row page at the
// service itself. Prints figures; passes or fails nothing.
'use strict';
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');

const BILLS = 30000;

// Bills of the shop's own goods, on its shelf without an MRP (`goods`, their
// ids by number); the service works out the bill's figures from the lines.
function bill(i, goods) {
  const lines = Array.from({ length: 8 }, (_, k) => ({
    productId: goods[(i * 7 + k) % 5000], productName: `Medicine ${(i * 7 + k) % 5000}`, batchNumber: `B${(i + k) % 900}`,
    expiryDate: '08/27', qty: 1 + (k % 3), mrp: 42.5 + k, price: 40 + k, lineDiscount: 0, gstRate: 5, gstType: 'include',
    hsnCode: '3004', total: (40 + k) * (1 + (k % 3)),
  }));
  return { invoiceId: `INV-${i}`, date: '2026-12-01', customerName: `Customer ${i % 700}`,
    customerPhone: `98${String(10000000 + (i % 700)).slice(-8)}`, items: lines, paymentMethod: 'cash' };
}

(async () => {
  const b = await startBrowser();
  try {
    const origin = b.svc.origin;
    const post = (p, body, token) => fetch(origin + '/api' + p, { method: 'POST',
      headers: Object.assign({ 'Content-Type': 'application/json' }, token ? { Authorization: 'Bearer ' + token } : {}),
      body: JSON.stringify(body) }).then((r) => r.json());
    const phone = '9899900001';
    await post('/auth/signup-otp', { phone });
    await post('/auth/verify-signup-otp', { phone, otp: await b.svc.codeFor(phone) });
    const signed = await post('/auth/signup', { name: 'Bench', shopName: 'Bench Medicals', phone, password: 'bench-pass' });
    const token = signed.accessToken;
    const goods = [];
    let made = 0;
    await Promise.all(Array.from({ length: 16 }, async () => {
      while (made < 5000) {
        const k = made++;
        goods[k] = (await post('/products', { name: `Medicine ${k}`, category: 'General' }, token)).product._id;
      }
    }));
    let next = 0;
    const t0 = Date.now();
    await Promise.all(Array.from({ length: 16 }, async () => {
      while (next < BILLS) {
        const a = await post('/invoices', bill(next++, goods), token);
        if (!a.invoice) throw new Error('a bill was refused: ' + a.message);
      }
    }));
    console.log(`filed ${BILLS} bills in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

    const pageTimes = [];
    for (let p = 1; p <= 10; p++) {
      const s = process.hrtime.bigint();
      const r = await fetch(`${origin}/api/invoices?limit=500&page=${p}`, { headers: { Authorization: 'Bearer ' + token } });
      await r.arrayBuffer();
      pageTimes.push(Number(process.hrtime.bigint() - s) / 1e6);
    }
    pageTimes.sort((a, b2) => a - b2);
    console.log(`service: one 500-row page, median ${pageTimes[5].toFixed(1)} ms (aim under 50 ms)`);

    const page = await b.open({ scripts: ['/js/core/api.js'] });
    const ms = await page.evaluate(async ({ access, refresh, user }) => {
      API.tokens.save(access, refresh); API.user.save(user);
      const s = performance.now();
      const rows = await API.invoices();
      return { ms: performance.now() - s, n: rows.length };
    }, { access: token, refresh: signed.refreshToken, user: signed.user });
    console.log(`API.invoices in Chromium: ${ms.n} bills in ${(ms.ms / 1000).toFixed(2)} s (aim under 3 s)`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
