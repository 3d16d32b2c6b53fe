// The movement registers over bills, expenses and vouchers filed on the local
// service: the Day book's figures and chips, and the Tally file of the period.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Ledger & Sons', phone: '9811100377' });
  await page.evaluate(async () => {
    const onShelf = async (name) => (await API.request('/products', { method: 'POST', body: { name, category: 'General' } })).product._id;
    const shopGoods = await onShelf('Azithral 500');
    localStorage.setItem('ph_report_range', 'today');
    const now = new Date().toISOString();
    const bill = (n, body) => API.request('/invoices', { method: 'POST', body: Object.assign({
      clientRef: 'ref-' + n + Math.random().toString(36).slice(2), date: now, app: 'pharmacy', discount: 0, items: [] }, body) });
    await bill('a', { paymentMethod: 'cash', customerName: 'Asha', subtotal: 100, gst: 18, grandTotal: 118,
      items: [{ productId: shopGoods, productName: 'Azithral 500', qty: 1, price: 100, total: 118, gstType: 'exclude', gstRate: '18%' }] });
    await bill('b', { paymentMethod: 'split', subtotal: 500, gst: 0, grandTotal: 500, items: [{ productId: await onShelf('Glucometer'), productName: 'Glucometer', qty: 1, price: 500, total: 500 }],
      splitPayments: [{ method: 'cash', amount: 300 }, { method: 'upi', amount: 200 }] });
    await bill('c', { paymentMethod: 'credit', customerName: 'Ravi', subtotal: 60, gst: 0, grandTotal: 60,
      items: [{ productId: await onShelf('Crocin'), productName: 'Crocin', qty: 1, price: 60, total: 60 }] });
    await API.request('/expenses', { method: 'POST', body: { date: now, amount: 70, category: 'Food', title: 'Tea', paymentMethod: 'cash' } });
    await API.request('/payments', { method: 'POST', body: { date: now, amount: 25, direction: 'given', partyName: 'Shree', method: 'cash' } });
  });
});
after(async () => { if (b) await b.close(); });

async function tiles(route) {
  await page.evaluate((r) => { Reports.forget(); show(r); }, route);
  await page.waitForSelector(`#view-${route} .rp-tiles`);
  return page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
    .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);
}
const sides = () => page.$$eval('#view-r-day tbody tr', (trs) => trs.map((tr) => tr.children[5] && tr.children[5].textContent));

it('the Day book counts every rupee once, and its chips filter without reading again', async () => {
  const t = await tiles('r-day');
  const rupees = (s) => Number(s.replace(/[^\d.-]/g, ''));
  assert.equal(t.Bills, '3');
  assert.equal(rupees(t['Money in · C']), 618);
  assert.equal(rupees(t['Money out · D']), 95);
  assert.equal(rupees(t['Cash ±']), 118 + 300 - 95, 'the split bill\'s UPI part is not cash');
  assert.equal(rupees(t['On credit']), 60);
  assert.deepEqual((await sides()).sort(), ['C', 'C', 'D', 'D', '—']);
  const reads = await page.evaluate(() => { window.__reads = 0; const r = API.request; API.request = (...a) => { window.__reads++; return r(...a); }; return 0; });
  await page.click('#view-r-day [data-side="D"]');
  assert.deepEqual(await sides(), ['D', 'D']);
  assert.equal(await page.evaluate(() => window.__reads), reads, 'a chip redraws from the entries already read');
});

it('the Tally export counts the vouchers and saves a dated XML file', async () => {
  const t = await tiles('r-tally');
  assert.deepEqual(t, { Sales: '3', Purchases: '0', Receipts: '0', Payments: '1' });
  await page.evaluate(() => {
    Export.download = async (bytes, name, mime) => { window.__saved = { name, mime, text: new TextDecoder().decode(bytes) }; return { saved: true }; };
  });
  await page.click('#view-r-tally [data-tally]');
  const saved = await page.waitForFunction(() => window.__saved).then((h) => h.jsonValue());
  const today = await page.evaluate(() => Dates.today());
  assert.equal(saved.name, `nurvo-tally-${today}.xml`);
  assert.equal(saved.mime, 'application/xml');
  assert.match(saved.text, /<SVCURRENTCOMPANY>Ledger &amp; Sons<\/SVCURRENTCOMPANY>/);
  assert.equal((saved.text.match(/<TALLYMESSAGE /g) || []).length, 4);
  assert.match(saved.text, /<PARTYLEDGERNAME>Ravi<\/PARTYLEDGERNAME>/);
});

it('the H1 register numbers over every bill, switches scope, and prints its A4 sheet', async () => {
  await page.evaluate(async () => {
    const bill = (n, filed, items, o = {}) => API.request('/invoices', { method: 'POST', body: Object.assign({
      clientRef: 'h1-' + n + Math.random().toString(36).slice(2), date: filed, createdAt: filed, invoiceId: n, app: 'pharmacy',
      paymentMethod: 'cash', subtotal: 10 * items.length, gst: 0, grandTotal: 10 * items.length, discount: 0, items, customerName: 'Meera', doctorName: 'Dr Iyer' }, o) });
    const onShelf = async (name) => (await API.request('/products', { method: 'POST', body: { name, category: 'General' } })).product._id;
    const ids = { 'Panto 40': await onShelf('Panto 40'), Alprax: await onShelf('Alprax') };
    const line = (productName, schedule) => ({ productId: ids[productName], productName, schedule, qty: 1, price: 10, total: 10, batchNumber: 'B1' });
    const lastYear = new Date(Date.now() - 400 * 86400000).toISOString();
    await bill('H-1', lastYear, [line('Panto 40', 'H1'), line('Alprax', 'X')], { customerAddress: 'Old Lane', doctorAddress: 'Clinic' });
    await bill('H-2', new Date().toISOString(), [line('Panto 40', 'H1')]);
  });
  const t = await tiles('r-h1');
  assert.deepEqual(t, { Entries: '1', Bills: '1', Medicines: '1', 'Missing details': '1' });
  const row = () => page.$$eval('#view-r-h1 tbody tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
  const [first] = await row();
  assert.deepEqual([first[0], first[2], first[3], first[5], first[6]], ['2', 'H-2', 'H1', 'not recorded', 'Dr Iyer'], 'today\'s entry keeps its serial in the whole book');
  await page.click('#view-r-h1 [data-scope="g"]');
  await page.waitForSelector('#view-r-h1 [data-scope="g"].on');
  assert.equal(await page.textContent('#view-r-h1 tr.rp-none'),
    'No Schedule G sale in this period. But 1 under Schedule H1, 1 under H1 and X, 1 under Every prescription drug, 1 under Every scheduled drug — pick that scope above.');
  assert.equal(await page.evaluate(() => localStorage.getItem('ph_h1_scope')), 'g');
  assert.equal(await page.$eval('#view-r-h1 [data-h1print]', (el) => el.disabled), true);
  await page.click('#view-r-h1 [data-scope="h1x"]');
  await page.waitForSelector('#view-r-h1 [data-scope="h1x"].on');
  await page.evaluate(() => { Printer.sheet = async (html, opts) => { window.__sheet = { html, opts }; }; });
  await page.click('#view-r-h1 [data-h1print]');
  const sheet = await page.waitForFunction(() => window.__sheet).then((h) => h.jsonValue());
  assert.deepEqual([sheet.opts.title, sheet.opts.size, sheet.opts.margin], ['Schedule H1 register', 'A4', '10mm']);
  assert.match(sheet.html, /<thead>.*Ledger &amp; Sons.*REGISTER OF H1 AND X DRUGS · \d\d-\d\d-\d{4}.*<\/thead>/s);
  assert.match(sheet.html, /1 entry · printed/);
});

it('refills due measure a customer\'s interval from every bill held; Done keeps the row off, WhatsApp falls back to a link', async () => {
  await page.evaluate(async () => {
    const daysAgo = (n) => new Date(Date.now() - n * 86400000).toISOString();
    const telma = (await API.request('/products', { method: 'POST', body: { name: 'Telma 40', category: 'General' } })).product._id;
    for (const [n, back] of [['R-1', 20], ['R-2', 10]]) {
      await API.request('/invoices', { method: 'POST', body: { clientRef: 'rf-' + n + Math.random().toString(36).slice(2), invoiceId: n,
        date: daysAgo(back), app: 'pharmacy', paymentMethod: 'cash', subtotal: 50, gst: 0, grandTotal: 50, discount: 0,
        customerName: 'Kamla Devi', customerPhone: '9876543210', items: [{ productId: telma, productName: 'Telma 40', qty: 1, price: 50, total: 50 }] } });
    }
    window.__opened = [];
    globalThis.openExternal = (url) => { window.__opened.push(url); };
  });
  const t = await tiles('r-refill');
  assert.deepEqual(t, { 'Due this week': '1', Overdue: '0', Customers: '1' }, 'the period on screen is "today", the interval still ten days');
  const row = await page.$$eval('#view-r-refill tbody tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
  assert.deepEqual(row[0].slice(1, 6), ['Telma 40', '2×', '10 days', row[0][4], 'today']);
  await page.click('#view-r-refill [data-refill="wa"]');
  const link = await page.waitForFunction(() => window.__opened[0]).then((h) => h.jsonValue());
  assert.match(link, /^https:\/\/wa\.me\/919876543210\?text=/);
  assert.match(decodeURIComponent(link), /Telma 40/);
  await page.click('#view-r-refill [data-refill="done"]');
  await page.waitForSelector('#view-r-refill tr.rp-none');
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('ph_refill_done'))).length, 1);
  assert.equal((await tiles('r-refill'))['Due this week'], '0', 'still off when the report is opened again');
});

it('by doctor: spellings of one prescriber are one row, a second prescriber adds no money; a payout is recorded and undone', async () => {
  await page.evaluate(async () => {
    const bill = (n, o) => API.request('/invoices', { method: 'POST', body: Object.assign({ clientRef: 'dr-' + n + Math.random().toString(36).slice(2),
      invoiceId: n, date: new Date().toISOString(), app: 'pharmacy', paymentMethod: 'cash', subtotal: o.grandTotal, gst: 0, discount: 0 }, o) });
    const syrup = (await API.request('/products', { method: 'POST', body: { name: 'Cough syrup', category: 'General' } })).product._id;
    const items = (total) => [{ productId: syrup, productName: 'Cough syrup', qty: 1, price: total, total, gstType: 'include', gstRate: '0%' }];
    await bill('D-1', { grandTotal: 100, items: items(100), doctorName: 'Dr. R.K. Sharma', doctorAddress: 'Civil Lines' });
    await bill('D-2', { grandTotal: 40, items: items(40), doctorName: 'rk sharma', doctorName2: 'Dr Bose' });
  });
  await page.evaluate(() => localStorage.setItem('ph_doc_mode', 'register'));
  await tiles('r-doc');
  const rows = () => page.$$eval('#view-r-doc tbody tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
  const byName = Object.fromEntries((await rows()).map((r) => [r[0], r.slice(1, 6)]));
  assert.deepEqual(byName['Dr. R.K. Sharma'], ['Civil Lines', '2', byName['Dr. R.K. Sharma'][2], '—', '—']);
  assert.equal(Number(byName['Dr. R.K. Sharma'][2].replace(/[^\d.]/g, '')), 140);
  assert.deepEqual(byName['Dr Bose'], ['not recorded', '0', byName['Dr Bose'][2], '—', '1']);
  assert.equal(Number(byName['Dr Bose'][2].replace(/[^\d.]/g, '')), 0);

  await page.evaluate(() => DocComm.save({ name: 'Dr. R.K. Sharma', pct: 10, basis: 'total', from: Dates.today() }));
  await page.click('#view-r-doc [data-docmode="comm"]');
  await page.waitForSelector('#view-r-doc [data-dc="pay"]');
  await page.click('#view-r-doc [data-dc="pay"]');
  await page.fill('.modal [data-f="amount"]', '5');
  await page.click('.modal [data-yes]');
  await page.waitForSelector('.modal', { state: 'detached' });
  await page.waitForFunction(() => [...document.querySelectorAll('#view-r-doc tbody tr')].some((tr) => /Sharma/.test(tr.textContent) && /5\.00/.test(tr.children[6].textContent)));
  await page.click('#view-r-doc tbody tr[data-open="doctor"]');
  await page.waitForSelector('#view-r-doc [data-undo]');
  assert.match(await page.textContent('#view-r-doc .pg-title'), /Sharma/);
  await page.click('#view-r-doc [data-undo]');
  await page.click('.modal [data-yes]');
  await page.waitForSelector('#view-r-doc [data-dc="pay"]');
  const card = await page.evaluate(() => DocComm.all().find((c) => /Sharma/.test(c.name)));
  assert.deepEqual(card.payouts, []);
});

it('the H1 register of 120 entries prints to A4 with the shop block and title on every page and no entry split', async () => {
  const { execFileSync } = require('node:child_process');
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  await page.evaluate(async () => {
    await Settings.set('address', '12 Station Road, Pune');
    await Settings.set('drugLicense', 'MH-PZ-1234');
    const now = Date.now();
    const onShelf = async (name) => (await API.request('/products', { method: 'POST', body: { name, category: 'General' } })).product._id;
    for (let i = 1; i <= 60; i++) {
      const no = 'Q-' + String(i).padStart(3, '0');
      const name = (k) => `Drug ${no}-${k} tablets of a long descriptive name that wraps end${no.replace('-', '')}${k}`;
      const ids = { a: await onShelf(name('a')), b: await onShelf(name('b')) };
      const line = (k) => ({ productId: ids[k], productName: name(k), schedule: 'H1', qty: 2, unit: 'Strip', price: 10, total: 20, batchNumber: `B${no.replace('-', '')}${k}` });
      await API.request('/invoices', { method: 'POST', body: { clientRef: 'pq-' + i + Math.random().toString(36).slice(2), invoiceId: no,
        date: new Date(now - (60 - i) * 1000).toISOString(), createdAt: new Date(now - (60 - i) * 1000).toISOString(), app: 'pharmacy',
        paymentMethod: 'cash', subtotal: 40, gst: 0, grandTotal: 40, discount: 0, customerName: 'Patient ' + i,
        customerAddress: `House ${i}, a long lane name that wraps across the address column of the printed register, Pune 4110${i % 10}`,
        doctorName: 'Dr Iyer', doctorAddress: 'Clinic', items: [line('a'), line('b')] } });
    }
    localStorage.setItem('ph_h1_scope', 'h1');
    Printer.sheet = async (html, opts) => { window.__sheet = { html, opts }; };
    window.__sheet = null;
  });
  await tiles('r-h1');
  await page.click('#view-r-h1 [data-h1print]');
  const sheet = await page.waitForFunction(() => window.__sheet).then((h) => h.jsonValue());
  const paper = await b.context.newPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-h1-'));
  try {
    await paper.setContent(`<!doctype html><html><head><meta charset="utf-8"><style>${sheet.opts.styles}</style></head><body>${sheet.html}</body></html>`);
    const pdf = path.join(dir, 'h1.pdf');
    await paper.pdf({ path: pdf, format: 'A4', margin: { top: '10mm', right: '10mm', bottom: '10mm', left: '10mm' } });
    const pages = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').filter((p) => p.trim());
    assert.ok(pages.length >= 3, `${pages.length} pages`);
    for (const [i, p] of pages.entries()) {
      assert.match(p, /Ledger & Sons/, `page ${i + 1} names the shop`);
      assert.match(p, /Drug Licence No: MH-PZ-1234/, `page ${i + 1} carries the licence`);
      assert.match(p, /REGISTER OF SCHEDULE H1 DRUGS · \d\d-\d\d-\d{4}/, `page ${i + 1} carries the title line`);
    }
    // Each entry's first line (its batch) and the last line of its wrapped medicine name sit on one page.
    const pagesOf = (words) => pages.map((p, n) => (p.includes(words) ? n : -1)).filter((n) => n >= 0);
    for (let i = 1; i <= 60; i++) {
      for (const k of ['a', 'b']) {
        const no = 'Q-' + String(i).padStart(3, '0');
        const top = pagesOf(`B${no.replace('-', '')}${k}`), foot = pagesOf(`end${no.replace('-', '')}${k}`);
        assert.equal(top.length, 1, `${no}${k} printed once`);
        assert.deepEqual(foot, top, `${no}${k} is not split across pages`);
      }
    }
    assert.match(pages[pages.length - 1], /12\d entries · printed/);
  } finally {
    await paper.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

it('an H1 register longer than a screen lays out the rows in view, yet finds, opens and copies every entry', async () => {
  await page.evaluate(async () => {
    const now = Date.now();
    const onShelf = async (name) => (await API.request('/products', { method: 'POST', body: { name, category: 'General' } })).product._id;
    const ids = { a: await onShelf('Lorez a'), b: await onShelf('Lorez b'), c: await onShelf('Lorez c') };
    for (let i = 1; i <= 70; i++) {
      const no = 'L-' + String(i).padStart(3, '0');
      const filed = new Date(now - (70 - i) * 1000).toISOString();
      const line = (k) => ({ productId: ids[k], productName: `Lorez ${k}`, schedule: 'H1', qty: 1, unit: 'Strip', price: 10, total: 10, batchNumber: `LB${i}${k}` });
      await API.request('/invoices', { method: 'POST', body: { clientRef: 'pl-' + i + Math.random().toString(36).slice(2), invoiceId: no,
        date: filed, createdAt: filed, app: 'pharmacy', paymentMethod: 'cash', subtotal: 30, gst: 0, grandTotal: 30, discount: 0,
        customerName: 'Long ' + i, customerAddress: 'Lane ' + i, doctorName: 'Dr Iyer', doctorAddress: 'Clinic', items: [line('a'), line('b'), line('c')] } });
    }
    localStorage.setItem('ph_h1_scope', 'h1');
  });
  const entries = Number((await tiles('r-h1')).Entries);
  assert.ok(entries >= 210, `${entries} entries`);
  const laid = await page.$$eval('#view-r-h1 tbody tr:not(.rp-gap)', (trs) => trs.length);
  assert.ok(laid < entries, `${laid} of ${entries} rows laid out`);
  await page.fill('#view-r-h1 [data-find]', 'l-070');
  await page.waitForFunction((n) => document.querySelector('#view-r-h1 [data-count]').textContent === `3 of ${n}`, entries);
  const found = await page.$$eval('#view-r-h1 tbody tr[data-open]', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
  assert.deepEqual(found.map((r) => [r[2], r[7], r[8]]), [['L-070', 'Lorez a', 'LB70a'], ['L-070', 'Lorez b', 'LB70b'], ['L-070', 'Lorez c', 'LB70c']]);
  const serials = found.map((r) => Number(r[0]));
  assert.deepEqual(serials, [serials[0], serials[0] + 1, serials[0] + 2], 'the last bill filed holds the last serials, in line order');
  // The last line of the bill before: a row off by one would open L-070.
  await page.fill('#view-r-h1 [data-find]', 'lb69c');
  await page.waitForFunction((n) => document.querySelector('#view-r-h1 [data-count]').textContent === `1 of ${n}`, entries);
  await page.evaluate(() => { window.__open = Sale.open; Sale.open = (bill) => { window.__opened = bill.invoiceId; }; });
  try {
    await page.click('#view-r-h1 tbody tr[data-open]');
    assert.equal(await page.waitForFunction(() => window.__opened).then((h) => h.jsonValue()), 'L-069', 'a row opens its own bill');
  } finally {
    await page.evaluate(() => { Sale.open = window.__open; });
  }
  const copied = await page.evaluate(() => Reports.tablesText(document.getElementById('view-r-h1')).split('\n'));
  assert.equal(copied.length, entries + 1, 'Copy takes the heading and every entry, those found or not');
  assert.equal(copied.filter((r) => /\tL-001\t/.test(r)).length, 3);
});

it('a range typed as digits keeps its days, and a day that is no day changes nothing', async () => {
  const today = await page.evaluate(() => Dates.today());
  const [y, m, d] = today.split('-');
  const range = (from, to) => page.evaluate(([f, t]) => {
    localStorage.setItem('ph_report_range', 'custom');
    localStorage.setItem('ph_report_from', f);
    localStorage.setItem('ph_report_to', t);
  }, [from, to]);
  await range(`${y}-${m}-01`, today);
  const inMonth = (await tiles('r-day')).Bills;   // the report the typed range must come to
  assert.notEqual(inMonth, '0');
  await range('2020-01-01', '2020-01-31');
  assert.equal((await tiles('r-day')).Bills, '0');
  const kept = () => page.evaluate(() => [localStorage.getItem('ph_report_from'), localStorage.getItem('ph_report_to')]);
  // The range runs once the caret leaves its two boxes: From is left by Tab past To.
  const typeEnd = async (end, typed) => {
    await page.click(`#view-r-day [data-end="${end}"]`, { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.keyboard.type(typed);
    await page.keyboard.press('Tab');
    if (end === 'from' && await page.evaluate(() => document.activeElement.matches('#view-r-day [data-end="to"]'))) await page.keyboard.press('Tab');
  };
  const cases = [
    ['to', d + m + y, ['2020-01-01', today]],                    // DDMMYYYY
    ['from', '01' + m + y.slice(2), [`${y}-${m}-01`, today]],    // DDMMYY
  ];
  for (const [end, typed, want] of cases) {
    await typeEnd(end, typed);
    await page.waitForFunction((w) => localStorage.getItem('ph_report_from') === w[0] && localStorage.getItem('ph_report_to') === w[1], want);
  }
  const bills = () => page.evaluate(() => [...document.querySelectorAll('#view-r-day .kpi')]
    .filter((k) => k.querySelector('span').textContent === 'Bills').map((k) => k.querySelector('b').textContent).join());
  await page.waitForFunction((n) => [...document.querySelectorAll('#view-r-day .kpi')].some((k) => k.textContent === 'Bills' + n), inMonth);
  assert.equal(await page.$eval('#view-r-day [data-end="from"]', (el) => el.getAttribute('value')), `01/${m}/${y}`);

  await typeEnd('from', '31022026');
  await page.waitForFunction(() => document.activeElement && document.activeElement.matches('#view-r-day [data-end="from"].day-refused'));
  assert.deepEqual(await kept(), [`${y}-${m}-01`, today], 'the range is not blanked');
  assert.equal(await bills(), inMonth, 'the report is not widened to every day');
});
