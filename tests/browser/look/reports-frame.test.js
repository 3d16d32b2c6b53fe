// The report frame on the counter's page against the real service, by keys
// alone, through the Day Book: the date and period boxes, the filter and its
// grey line, Alt+E's workbook and Alt+P's PDF read back as files, a kept copy
// shown offline, and a server without the path.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const OWNER = { shop: 'Frame Medicals', name: 'Farah', phone: '9830000771', password: 'secret1' };
const DAY = '2026-10-15T06:30:00.000Z';

const gridRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => ({ cls: tr.className, cells: [...tr.cells].map((td) => td.textContent) })));
const textOf = (page, sel) => page.evaluate((s) => document.querySelector('.tp-screen:not([hidden]) ' + s)?.textContent, sel);
const waitText = (page, sel, pred) => page.waitForFunction(([s, p]) => {
  const n = document.querySelector('.tp-screen:not([hidden]) ' + s);
  return !!n && !n.hidden && new RegExp(p).test(n.textContent);
}, [sel, pred]);

// A box of the look, its text selected on arrival: replaced by what is typed (or cleared), then Enter.
async function typeBox(page, text) {
  if (text) await page.keyboard.type(text); else await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
}
async function changeDate(page, date) {
  await page.keyboard.press('F2');
  await page.waitForSelector('.tp-sform .tp-stitle:text("Change Date")');
  await typeBox(page, date);
  await page.waitForSelector('.tp-sform', { state: 'detached' });
}

// The bytes of the last file the page handed to the browser's download, written out.
async function lastFile(page, n, ext) {
  await page.waitForFunction((k) => window.__files.length >= k, n);
  const bytes = await page.evaluate(async () => [...new Uint8Array(await window.__files[window.__files.length - 1].arrayBuffer())]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-report-')), 'out.' + ext);
  fs.writeFileSync(file, Buffer.from(bytes));
  return file;
}
const SHEET = `import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(json.dumps({"sheets": wb.sheetnames, "rows": [[c for c in r] for r in ws.iter_rows(values_only=True)]}))`;

test('the report frame through the Day Book', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await page.evaluate(async (day) => {
    const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
    const bill = (customerName, grandTotal, paymentMethod) => API.request('/invoices', { method: 'POST',
      body: { customerName, grandTotal, gst: 0, paymentMethod, date: day,
        items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: grandTotal, total: grandTotal }] } });
    await bill('Meena', 590, 'cash');
    await bill('Ravi', 1180, 'upi');
    await bill('Asha', 236, 'card');
    window.__files = [];
    const make = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
    const real = Date.now.bind(Date);
    window.skew = 0;
    Date.now = () => real() + window.skew;
  }, DAY);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('the Day Book opens on today, F2 takes it to another day, and its rows add up', async () => {
    await page.keyboard.press('k');
    await waitText(page, '.tp-gt', 'No vouchers on this day\\.');
    await changeDate(page, '15-10-2026');
    await waitText(page, '.tp-rh-when', '^For 15-Oct-2026$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const rows = await gridRows(page);
    assert.deepEqual(rows.map((r) => r.cells), [
      ['15-Oct-26', 'Meena', 'Sales', 'INV-0001', '590.00', ''],
      ['15-Oct-26', 'Ravi', 'Sales', 'INV-0002', '1,180.00', ''],
      ['15-Oct-26', 'Asha', 'Sales', 'INV-0003', '236.00', ''],
      ['', 'Total', '', '3 vouchers', '2,006.00', '0.00'],
    ]);
    // A period ending before it starts is refused and changes nothing.
    await page.keyboard.press('Alt+F2');
    await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
    await typeBox(page, '20-10-2026');
    await typeBox(page, '10-10-2026');
    await page.waitForFunction(() => document.querySelector('.tp-alert .tp-abody')?.textContent === 'The period ends before it starts.');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await textOf(page, '.tp-rh-when'), 'For 15-Oct-2026');
  });

  await t.test('a filter matching nothing shows the grey line naming it and no totals; an empty one shows all', async () => {
    const filter = async (words) => {
      await page.keyboard.press('Control+f');
      await page.waitForSelector('.tp-sform .tp-stitle:text("Filter")');
      await typeBox(page, words);
      await page.waitForSelector('.tp-sform', { state: 'detached' });
    };
    await filter('nobody');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr').length === 1);
    assert.deepEqual(await gridRows(page), [{ cls: 'tp-muted', cells: ['No line has "nobody" — Ctrl+F to change the filter'] }]);
    assert.equal(await textOf(page, '.tp-rh-sub'), 'Frame Medicals  ·  Filter: "nobody"');
    await filter('ravi');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr').length === 1
      && document.querySelector('.tp-screen:not([hidden]) .tp-gt tbody tr').cells.length === 6);
    assert.deepEqual((await gridRows(page)).map((r) => r.cells[1]), ['Ravi']);
    await filter('');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    assert.equal(await textOf(page, '.tp-rh-sub'), 'Frame Medicals');
  });

  await t.test('Alt+E writes the workbook and Alt+P the PDF of what is shown', async () => {
    await page.keyboard.press('Alt+e');
    const book = JSON.parse(execFileSync('/usr/bin/python3', ['-c', SHEET, await lastFile(page, 1, 'xlsx')]).toString());
    assert.deepEqual(book.sheets, ['Report']);
    assert.equal(book.rows[0][0], 'Frame Medicals — Day Book For 15-Oct-2026');
    assert.deepEqual(book.rows[2], ['Date', 'Particulars', 'Vch Type', 'Vch No.', 'Debit Amount', 'Credit Amount']);
    assert.deepEqual(book.rows[4].slice(0, 5), ['15-Oct-26', 'Ravi', 'Sales', 'INV-0002', 1180]);
    assert.deepEqual(book.rows[6].slice(1, 5), ['Total', null, '3 vouchers', 2006]);

    await page.keyboard.press('Alt+p');
    const words = execFileSync('pdftotext', ['-layout', await lastFile(page, 2, 'pdf'), '-']).toString();
    for (const w of ['Frame Medicals - Day Book', 'For 15-Oct-2026', 'Debit Amount', 'Meena', '1,180.00', '3 vouchers']) {
      assert.ok(words.includes(w), w + ' in\n' + words);
    }
  });

  await t.test('offline, the kept copy stands under "Offline — saved copy of …"', async () => {
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.evaluate(() => { window.skew += 91000; });
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.keyboard.press('k');
    await changeDate(page, '15-10-2026');
    await waitText(page, '.tp-rh-cache', '^Offline — saved copy of \\S');
    assert.deepEqual((await gridRows(page)).map((r) => r.cells[1]), ['Meena', 'Ravi', 'Asha', 'Total']);
    // A day never read before has nothing kept: the status line says the report needs the server.
    await changeDate(page, '16-10-2026');
    await waitText(page, '.tp-rstatus', '^No connection — this report needs the server\\.$');
    await page.unroute('**/api/**');
  });

  await t.test('a server without the path gets the newer-server words', async () => {
    await page.route('**/api/accounting/vouchers?**', (r) => r.fulfill({ status: 404, contentType: 'application/json',
      body: JSON.stringify({ success: false, message: 'Cannot GET /api/accounting/vouchers' }) }));
    await changeDate(page, '17-10-2026');
    await waitText(page, '.tp-rstatus', '^This report needs a newer server than the one answering\\. The Sales, Purchase and note registers '
      + '\\(Display More Reports → Account Books\\) work meanwhile\\.$');
    await page.unroute('**/api/accounting/vouchers?**');
    await changeDate(page, '15-10-2026');
    await page.waitForFunction(() => document.querySelector('.tp-screen:not([hidden]) .tp-rstatus').hidden);
  });
});
