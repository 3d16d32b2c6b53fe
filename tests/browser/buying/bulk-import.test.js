// Bringing a sheet in against the real local service, with a proxy in front
// of it that can drop, refuse or hold a request: chunks, the re-read after a
// lost answer, ten failures in a row, the pause after 800 updates, Stop, the
// bill counter, past bills filed once, and real files read on the screen.
'use strict';
const { before, after, beforeEach, it } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { signUp } = require('../../lib/counter');

// Every request is logged; `fault(entry)` may give { status } to refuse with,
// { answer } to give instead, { forward } (a body sent on instead of the
// page's), { drop } (sent on, then the line cut in the middle of the
// answer) and { hold } (a promise the request waits on first).
function faultProxy(target) {
  const to = new URL(target);
  const p = { log: [], fault: null };
  p.server = http.createServer((req, res) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', async () => {
      let body = Buffer.concat(parts);
      const entry = { method: req.method, path: req.url, body: body.length ? JSON.parse(body.toString()) : null };
      p.log.push(entry);
      const f = (p.fault && p.fault(entry)) || {};
      if (f.hold) await f.hold;
      if (f.status || f.answer) {
        res.writeHead(f.status || 200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(f.answer || { message: 'Refused on the way' }));
        return;
      }
      if (f.forward) body = Buffer.from(JSON.stringify(f.forward));
      const headers = Object.assign({}, req.headers, { host: to.host, 'content-length': String(body.length) });
      if (headers.origin) headers.origin = to.origin;
      if (headers.referer) headers.referer = to.origin + '/';
      const out = http.request({ host: to.hostname, port: to.port, method: req.method, path: req.url, headers }, (back) => {
        const got = [];
        back.on('data', (c) => got.push(c));
        back.on('end', () => {
          // Cut mid-answer: a line closed before any answer is sent again by the browser itself.
          if (f.drop) { res.writeHead(200, { 'content-type': 'application/json', 'content-length': '1000' }); res.write('{'); res.flushHeaders(); setImmediate(() => req.socket.destroy()); return; }
          res.writeHead(back.statusCode, back.headers);
          res.end(Buffer.concat(got));
        });
      });
      out.on('error', () => req.socket.destroy());
      out.end(body);
    });
  });
  return new Promise((resolve) => p.server.listen(0, '127.0.0.1', () => { p.origin = `http://127.0.0.1:${p.server.address().port}`; resolve(p); }));
}

let b;
let proxy;
let page;
before(async () => {
  b = await startBrowser();
  proxy = await faultProxy(b.svc.origin);
  page = await b.context.newPage();
  await page.goto(proxy.origin + '/splash.html');
  await page.evaluate(() => localStorage.clear());
  await page.goto(proxy.origin + '/index.html');
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await signUp(b, page, { shop: 'Import Medicals', phone: '9811100533' });
});
after(async () => { if (proxy) proxy.server.close(); if (b) await b.close(); });

beforeEach(async () => {
  proxy.fault = null;
  proxy.log.length = 0;
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Bulk.setup({ medicines: [] });
  });
});

const sent = (method, p) => proxy.log.filter((e) => e.method === method && e.path.split('?')[0] === '/api' + p);
// Rows of the kind as the screen hands them to the import, read by the reader against what is on file.
async function runSheet(kind, rows, { bill } = {}) {
  return page.evaluate(async ([k, sheet, panel]) => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    Bulk.setKind(k);
    Bulk.setup({ medicines: await API.medicines() });
    if (panel) Bulk.bill = Object.assign(Bulk.blankBill(), panel);
    if (k === 'supplier') await Suppliers.load(true);
    const { rows: read } = Bulk.understand(sheet);
    const r = await Bulk.run(read);
    return { added: r.added, updated: r.updated, failed: r.failed, note: r.note, result: document.querySelector('[data-result]').textContent,
      said: document.querySelector('.modal-back:last-child .modal').textContent };
  }, [kind, rows, bill || null]);
}
const medSheet = (n, from = 0, prefix = 'Med') => [['Name', 'Rate', 'Cost', 'Stock', 'Expiry', 'GST']]
  .concat(Array.from({ length: n }, (_, i) => [`${prefix} ${String(from + i).padStart(5, '0')}`, '10', '6', '2', '12/28', '12']));
const onShelf = () => page.evaluate(async () => (await API.medicines()).map((m) => m.name));

it('new rows go 500 at a time, a count of 0 adds 0, and a chunk that landed before its answer was lost is not sent again', async () => {
  let r = await runSheet('medicine', medSheet(1200, 0, 'Bulk'));
  assert.deepEqual(sent('POST', '/products/bulk').map((e) => e.body.products.length), [500, 500, 200]);
  assert.equal(r.result, '1200 added, 0 updated');

  proxy.log.length = 0;
  proxy.fault = (e) => (e.path === '/api/products/bulk' ? { answer: { products: [], refused: [], count: 0 } } : null);
  r = await runSheet('medicine', medSheet(3, 0, 'Zero'));
  assert.equal(r.result, '0 added, 0 updated');

  // The first chunk lands without its last row, and its answer never comes back.
  proxy.log.length = 0;
  let first = true;
  proxy.fault = (e) => {
    if (e.path !== '/api/products/bulk' || !first) return null;
    first = false;
    return { forward: { products: e.body.products.slice(0, -1) }, drop: true };
  };
  r = await runSheet('medicine', medSheet(600, 0, 'Lost'));
  const posts = sent('POST', '/products/bulk').map((e) => e.body.products.map((p) => p.name));
  assert.deepEqual(posts.map((x) => x.length), [500, 100, 1]);
  assert.deepEqual(posts[2], ['Lost 00499']);
  const lost = (await onShelf()).filter((n) => n.startsWith('Lost '));
  assert.equal(lost.length, 600);
  assert.equal(new Set(lost).size, 600, 'no medicine filed twice');
  assert.equal(r.result, '600 added, 0 updated');
});

// Medicines already on file, each with stock in one batch.
async function stockOf(prefix, n) {
  await runSheet('medicine', medSheet(n, 0, prefix));
  proxy.log.length = 0;
}

it('updates: nine failures, a success and nine more go on; ten in a row stop', async () => {
  await stockOf('Upd', 21);
  let puts = 0;
  proxy.fault = (e) => (e.method === 'PUT' && e.path.startsWith('/api/products/') ? (++puts === 10 || puts > 19 ? null : { status: 500 }) : null);
  let r = await runSheet('medicine', medSheet(21, 0, 'Upd'));
  assert.equal(proxy.log.filter((e) => e.method === 'PUT').length, 21, 'every update tried');
  assert.ok(proxy.log.filter((e) => e.method === 'PUT').every((e) => e.body.updatedAt), 'each written with the version just read');
  assert.equal(r.result, '0 added, 3 updated');
  assert.ok(!r.said.includes('Stopped after ten failures'));

  proxy.log.length = 0;
  proxy.fault = (e) => (e.method === 'PUT' ? { status: 500 } : null);
  r = await runSheet('medicine', medSheet(21, 0, 'Upd'));
  assert.equal(proxy.log.filter((e) => e.method === 'PUT').length, 10);
  assert.ok(r.said.includes('Stopped after ten failures one after another — the server is not answering. Nothing before this was lost.'));
  assert.ok(r.said.includes('Stopped early — too many were failing.'));
});

it('802 updates wait once, after the update at position 800, on the clock the import waits on', async () => {
  await stockOf('Many', 802);
  // The moved clock leaves a mark on the line, so where it waited can be read off the log.
  await page.evaluate(() => { Bulk.clock.wait = async (ms) => { await fetch('/api/health?paused=' + ms); }; });
  const r = await runSheet('medicine', medSheet(802, 0, 'Many'));
  assert.equal(r.result, '0 added, 802 updated');
  const seq = proxy.log.filter((e) => e.method === 'PUT' || e.path.startsWith('/api/health?paused')).map((e) => (e.method === 'PUT' ? 'put' : e.path));
  assert.equal(seq.length, 803);
  assert.equal(seq[801], '/api/health?paused=60000', 'after the 801st write, before the 802nd');
});

it('Stop during the new chunks skips the rest and still files the purchase for what went in', async () => {
  await stockOf('Kept', 1);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let arrived;
  const came = new Promise((resolve) => { arrived = resolve; });
  let firstBulk = true;
  proxy.fault = (e) => {
    if (e.path !== '/api/products/bulk' || !firstBulk) return null;
    firstBulk = false;
    arrived();
    return { hold: held };
  };
  const sheet = medSheet(600, 0, 'Stop').concat(medSheet(1, 0, 'Kept').slice(1));
  const running = runSheet('medicine', sheet, { bill: { supplier: 'Shah Pharma', billNo: 'SP-77', payMethod: 'credit' } });
  await page.waitForSelector('.modal [data-stop]');
  await came;
  await page.click('.modal [data-stop]');
  release();
  const r = await running;
  assert.equal(r.result, '500 added, 0 updated');
  assert.equal(sent('POST', '/products/bulk').length, 1);
  assert.equal(proxy.log.filter((e) => e.method === 'PUT').length, 0, 'no updates after Stop');
  const [bill] = sent('POST', '/purchases');
  assert.equal(bill.body.vendorName, 'Shah Pharma');
  assert.equal(bill.body.items.length, 500);
  assert.equal(bill.body.stockApplied, true);
  assert.ok(bill.body.items.every((it) => it.productId), 'each line points at its new medicine');
  assert.equal(bill.body.grandTotal, 500 * 6 * 2);
  assert.match(r.note, /^Filed as a purchase from Shah Pharma — ₹6000\.00, of which ₹6000\.00 is still owed\.$/);
});

it('a stock sheet as Indian sheets write it, brought in twice off one bill: MRPs in rupees, its stock stated not added, the payment filed, the bill once', async () => {
  const sheet = [['Medicine name', 'MRP', 'Cost', 'GST %', 'Stock', 'Expiry'],
    ['Rupee Dolo', 'Rs. 90', 'Rs. 20', '12', '5', '06/28'],
    ['Rupee Pan', 'Rs. 99.00', '₹ 30.00', '12%', '5', '06/28'],
    ['Rupee Azee', 'Rs. 9O', '20', '12', '5', '06/28']];
  const bill = { supplier: 'Rupee Traders', billNo: 'RT-1', gstOnTop: true, paid: 50, payMethod: 'upi' };
  const shelf = () => page.evaluate(async () => (await API.medicines()).filter((m) => m.name.startsWith('Rupee '))
    .map((m) => [m.name, m.mrp, m.quantity, m.purchasePrice, m.extra.batches.map((x) => [x.batchNo, x.stock])]).sort());
  // This shop has no GSTIN, so it cannot claim the GST back: a unit is costed with it (₹20 + 12%).
  const want = [['Rupee Dolo', 90, 5, 22.4, [['', 5]]], ['Rupee Pan', 99, 5, 33.6, [['', 5]]]];

  let r = await runSheet('medicine', sheet, { bill });
  assert.equal(r.result, '2 added, 0 updated');
  assert.ok(r.said.includes('1 could not be saved:Line 4 · Rupee Azee: MRP "Rs. 9O" cannot be read as a figure'), r.said);
  // ₹100 + ₹150 of goods, ₹30 of GST on top.
  assert.equal(r.note, 'Filed as a purchase from Rupee Traders — ₹280.00: ₹50.00 paid by UPI, ₹230.00 still owed.');
  assert.deepEqual(await shelf(), want);

  r = await runSheet('medicine', sheet, { bill });
  assert.equal(r.result, '0 added, 2 updated');
  assert.match(r.note, /^Bill RT-1 of Rupee Traders is already filed \(.*₹280\.00\) — it is not filed again\. Open it under Purchases to correct it\.$/);
  assert.ok(!r.said.includes('could not be filed'), 'the bill on file is no failure of the stock');
  assert.deepEqual(await shelf(), want, 'the second upload states the same shelf');
  const filed = await page.evaluate(async () => (await API.request('/purchases?limit=1000')).purchases.filter((p) => p.billNo === 'RT-1'));
  assert.equal(filed.length, 1);
  assert.deepEqual([filed[0].grandTotal, filed[0].gst, filed[0].paidAmount], [280, 30, 50]);
  const today = await page.evaluate(() => Dates.today());
  assert.deepEqual(filed[0].payments.map((l) => [l.method, l.amount, l.date]), [['upi', 50, today]], 'paid as one payment of the bill\'s day');
});

it('the bill counter moves past imported numbers, never back and never across series; a sheet sent twice files each bill once', async () => {
  const setCounter = (c) => page.evaluate((body) => API.request('/invoices/number-settings', { method: 'PUT', body }), c);
  const counter = () => page.evaluate(async () => (await API.request('/invoices/number-settings')).next);
  await setCounter({ prefix: 'INV-', pad: 4, next: 1 });
  assert.deepEqual(await page.evaluate(() => Bulk.advanceSeries(['INV-0178', 'inv-0179 ', 'RAJ-900', ''])), { next: 180, said: 'INV-0180' });
  assert.equal(await counter(), 180);
  await setCounter({ prefix: 'INV-', pad: 4, next: 200 });
  assert.equal(await page.evaluate(() => Bulk.advanceSeries(['INV-0178', 'INV-0179'])), null);
  await setCounter({ prefix: 'RAJ', pad: 4, next: 1 });
  assert.equal(await page.evaluate(() => Bulk.advanceSeries(['INV-0178', 'INV-0179'])), null);
  assert.equal(await counter(), 1);
  await setCounter({ prefix: 'INV-', pad: 4, next: 1 });

  const sheet = [['Bill no.', 'Date', 'Customer', 'Medicine', 'Qty', 'Rate', 'Amount', 'GST %']];
  for (let i = 0; i < 45; i++) for (let j = 0; j < 2; j++) sheet.push([`OLD-${100 + i}`, '12/03/2025', 'Ravi', `Item ${j}`, '1', '112', '', '12']);
  let r = await runSheet('sale', sheet);
  assert.equal(r.result, '45 bills filed');
  assert.deepEqual(sent('POST', '/import/vyapar').map((e) => e.body.invoices.length), [40, 5]);
  r = await runSheet('sale', sheet);
  assert.equal(r.result, '0 bills filed');
  const bills = await page.evaluate(async () => (await API.invoices()).filter((x) => String(x.invoiceId).startsWith('OLD-')));
  assert.equal(bills.length, 45);
  assert.deepEqual([bills[0].items.length, bills[0].grandTotal, bills[0].gst], [2, 224, 24]);
  assert.match(r.note, /do not move today's stock\. Uploading the same sheet again will not file them twice\./);
});

it('a supplier sheet imported twice files each opening due once and says so', async () => {
  const sheet = [['Supplier name', 'Phone', 'Email', 'Opening due'], ['Mehta Distributors', '+91 98200 11122', 'm@x.in', '18,500']];
  let r = await runSheet('supplier', sheet);
  assert.equal(r.result, '1 added, 0 updated');
  r = await runSheet('supplier', [sheet[0], ['Mehta Distributors', '919820011122', '', '18500']]);
  assert.equal(r.result, '0 added, 1 updated');
  assert.match(r.note, /Line 2 · Mehta Distributors: already has an opening due/);
  const openings = await page.evaluate(async () => (await API.request('/purchases?limit=1000')).purchases
    .filter((p) => p.billNo === 'OPENING' && p.vendorName === 'Mehta Distributors'));
  assert.equal(openings.length, 1);
  assert.deepEqual([openings[0].grandTotal, openings[0].paymentMethod, openings[0].items[0].productName], [18500, 'credit', 'Opening balance']);
  const card = await page.evaluate(() => Suppliers.all().find((c) => c.name === 'Mehta Distributors'));
  assert.equal(card.email, 'm@x.in', 'a blank e-mail keeps the card\'s');
});

it('the screen reads an .xlsx as its CSV twin, refuses .xls and a heading-only paste, and shows 300 of 450', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-'));
  execFileSync('/usr/bin/python3', ['-c', `
import openpyxl, datetime
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Medicine name', 'MRP', 'GST %', 'Stock', 'Expiry'])
ws.append(['Dolo 650', 33.6, '12%', 40, datetime.date(2027, 6, 30)])
ws.append(['Pan 40', 120, 5, '10 strips', '11/26'])
ws['E2'].number_format = 'dd/mm/yyyy'
wb.save('${dir}/meds.xlsx')
open('${dir}/meds.csv', 'w').write('Medicine name,MRP,GST %,Stock,Expiry\\nDolo 650,33.6,12%,40,2027-06-30\\nPan 40,120,5,10 strips,11/26\\n')
open('${dir}/old.xls', 'wb').write(b'\\xd0\\xcf\\x11\\xe0')
`]);
  await page.evaluate(() => { Bulk.setKind('medicine'); show('import'); });
  await page.waitForSelector('[data-drop]');
  const readOf = async (file) => {
    await page.evaluate(() => { Bulk.drawImport(document.querySelector('.bi').parentElement); });
    await page.setInputFiles('[data-file]', path.join(dir, file));
    await page.waitForSelector('.bi-grid');
    return page.evaluate(() => Bulk.file.rows.map((r) => [r.name, r.mrp, r.gstRate, r.stock, r.expiryDate, r.problem]));
  };
  const fromXlsx = await readOf('meds.xlsx');
  assert.deepEqual(fromXlsx, [['Dolo 650', 33.6, 12, 40, '2027-06', ''], ['Pan 40', 120, 5, 10, '2026-11', '']]);
  assert.deepEqual(await readOf('meds.csv'), fromXlsx);

  await page.evaluate(() => { Bulk.drawImport(document.querySelector('.bi').parentElement); });
  await page.setInputFiles('[data-file]', path.join(dir, 'old.xls'));
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('That is the old .xls format — open it in Excel and save as .xlsx or CSV')));
  await page.fill('[data-paste]', 'Medicine name\tMRP\n');
  await page.click('[data-read]');
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('That has no rows in it — headings, then one line per medicine')));

  const many = ['Medicine name,MRP'].concat(Array.from({ length: 450 }, (_, i) => `Row ${i},${i % 3 ? 10 : 0}`)).join('\n');
  await page.fill('[data-paste]', many);
  await page.click('[data-read]');
  await page.waitForSelector('[data-more]');
  assert.equal(await page.textContent('[data-more]'), 'Showing the first 300 of 450. All of them are imported.');
  assert.equal(await page.locator('.bi-grid tbody tr').count(), 300);
  assert.equal(await page.textContent('[data-count]'), '300 rows will be saved · 150 skipped (150 no price)');
  assert.equal(await page.textContent('[data-import]'), 'Import 300 medicines');
  // An MRP typed into a "no price" row prices it.
  const box = page.locator('.bi-grid tbody tr[data-i="0"] [data-f="mrp"]');
  await box.fill('12');
  await box.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-count]').textContent.startsWith('301 rows'));
  assert.equal(await page.textContent('.bi-grid tbody tr[data-i="0"] [data-what]'), 'new');
  fs.rmSync(dir, { recursive: true, force: true });
});

it('a sheet of plainly wrong rows is told row by row on the screen, and only the sound rows go in', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-'));
  fs.writeFileSync(path.join(dir, 'wrong.csv'), ['Medicine name,MRP,GST %,Stock,Expiry',
    'Sound One,30,12,10,06/28',
    'Minus Five,30,12,-5,06/28',
    'Trillion,30,12,1000000000000,06/28',
    'Odd Tax,30,7,10,06/28',
    'sound  one,30,12,4,06/28',
    'Top Shelf,30,5,99999,06/28'].join('\n'));
  await page.evaluate(() => { Bulk.setKind('medicine'); Bulk.setup({ medicines: [] }); show('import'); });
  await page.waitForSelector('[data-drop]');
  await page.evaluate(() => { Bulk.drawImport(document.querySelector('.bi').parentElement); });
  await page.setInputFiles('[data-file]', path.join(dir, 'wrong.csv'));
  await page.waitForSelector('.bi-grid');
  const told = await page.$$eval('.bi-grid tbody tr', (trs) => trs.map((tr) => tr.querySelector('[data-what]').textContent));
  assert.deepEqual(told, ['new', 'skipped · stock below 0', 'skipped · stock above 99,999', 'skipped · GST 7% is not a GST rate',
    'skipped · same name as line 2', 'new']);
  assert.equal(await page.textContent('[data-count]'), '2 rows will be saved · 4 skipped (1 stock below 0, 1 stock above 99,999, '
    + '1 GST 7% is not a GST rate, 1 same name as line 2)');
  await page.click('[data-import]');
  await page.waitForSelector('[data-result]');
  const names = (await onShelf()).filter((n) => ['Sound One', 'Minus Five', 'Trillion', 'Odd Tax', 'sound  one', 'Top Shelf'].includes(n));
  assert.deepEqual(names.sort(), ['Sound One', 'Top Shelf']);
  fs.rmSync(dir, { recursive: true, force: true });
});

// A sheet of eleven sound medicines, each with a batch of 10, opened on the Bulk upload screen.
async function openEleven(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-import-'));
  const rows = Array.from({ length: 11 }, (_, i) => `${prefix} ${String(i + 1).padStart(2, '0')} Tablet,Strip,30,12,10,06/28,B${i + 1}`);
  fs.writeFileSync(path.join(dir, 'eleven.csv'), ['Medicine name,Pack,MRP,GST %,Stock,Expiry,Batch', ...rows].join('\n'));
  await page.evaluate(async () => { Bulk.setKind('medicine'); Bulk.setup({ medicines: await API.medicines() }); show('import'); });
  await page.waitForSelector('[data-drop]');
  await page.evaluate(() => { Bulk.drawImport(document.querySelector('.bi').parentElement); });
  await page.setInputFiles('[data-file]', path.join(dir, 'eleven.csv'));
  await page.waitForSelector('.bi-grid');
  fs.rmSync(dir, { recursive: true, force: true });
}
const whatHappens = () => page.$$eval('.bi-grid tbody [data-what]', (l) => l.map((td) => td.textContent));
const closeResult = () => page.evaluate(() => [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click()));

it('Import pressed twice, or after another computer brought the same sheet in, keeps one copy of each medicine', async () => {
  await openEleven('Twice');
  assert.deepEqual(await whatHappens(), Array(11).fill('new'));
  // Another computer imports the same sheet after this one read it.
  await page.evaluate(() => API.request('/products/bulk', { method: 'POST', body: { products: Array.from({ length: 11 }, (_, i) => ({
    name: `Twice ${String(i + 1).padStart(2, '0')} Tablet`, unit: 'Strip', mrp: 30, sellingPrice: 30, quantity: 10,
    extra: { app: 'pharmacy', batches: [{ batchNo: `B${i + 1}`, expiryDate: '2028-06', stock: 10, mrp: 30 }] } })) } }));
  const shelf = () => page.evaluate(async () => (await API.medicines()).filter((m) => m.name.startsWith('Twice ')).map((m) => [m.name, m.quantity]).sort());
  const want = Array.from({ length: 11 }, (_, i) => [`Twice ${String(i + 1).padStart(2, '0')} Tablet`, 10]);
  for (const press of ['after the other computer', 'a second time']) {
    assert.equal(await page.textContent('[data-import]'), 'Import 11 medicines', press);
    await page.click('[data-import]');
    await page.waitForSelector('[data-result]');
    assert.equal(await page.textContent('[data-result]'), '0 added, 11 updated', press);
    await closeResult();
    await page.waitForFunction(() => [...document.querySelectorAll('.bi-grid tbody [data-what]')].every((td) => td.textContent === 'update'));
    assert.deepEqual(await shelf(), want, `${press}: eleven medicines, each batch's 10 kept, not added to`);
  }
});

it('at 1360 × 850 the review shows its reasons inside the window, and the Import button takes a click on its lower half', async () => {
  await page.setViewportSize({ width: 1360, height: 850 });
  try {
    await openEleven('Fit');
    const seen = await page.evaluate(() => {
      const inside = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.left >= 0 && r.right <= window.innerWidth; };
      const heads = [...document.querySelectorAll('.bi-col > span, .bi-grid thead th')];
      return {
        heads: heads.filter((h) => ['GST %', 'What happens'].includes(h.textContent.trim())).map((h) => [h.textContent.trim(), inside(h)]),
        reasons: [...document.querySelectorAll('.bi-grid tbody [data-what]')].every(inside),
        styled: getComputedStyle(document.querySelector('.bi-grid')).borderCollapse === 'collapse',
      };
    });
    assert.deepEqual(seen.heads, [['GST %', true], ['What happens', true]]);
    assert.ok(seen.reasons, 'every row\'s reason is within the window');
    assert.ok(seen.styled, 'the review is drawn as a table of the program, not bare HTML');
    const button = await page.$('[data-import]');
    await button.scrollIntoViewIfNeeded();
    const hit = await button.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      return [r.top + r.height * 0.75, r.bottom - 2].map((y) => { const at = document.elementFromPoint(x, y); return !!at && el.contains(at); });
    });
    assert.deepEqual(hit, [true, true], 'the lower half of "Import 11 medicines" is the button, not a scroll bar over it');
  } finally {
    await page.setViewportSize({ width: 1200, height: 800 });
  }
});
