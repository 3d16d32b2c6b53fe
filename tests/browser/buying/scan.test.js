// A distributor's bill read onto the purchase voucher through its three
// buttons, against the local service and its stand-in bill reader. The
// host's character reader is not in a plain browser: `Ocr` is planted with a
// fixed reading, and everything after it is the shipped page.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInAsStaff } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b;
let page;
let dir;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-scan-'));
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100028' });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => {
  if (b) await b.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Purchase.clear();
    show('billing');
  });
  await page.keyboard.press('Alt+E');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pvSupplier');
});

// A reading as the host gives it: each row's cells as words far enough apart to be columns.
const reading = (rows) => ({ pages: [{ width: 2000, height: 2000, angle: 0, lines: [],
  words: rows.flatMap((cells, r) => cells.map((t, c) => ({ t, x: c * 200, y: 40 + r * 30, w: 120, h: 12 }))) }] });
const plantOcr = (r) => page.evaluate((got) => {
  Ocr.available = () => !!got;
  Ocr.read = async () => got;
}, r);

// Presses a reading button and gives the file chooser its file.
async function pick(button, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`[data-read="${button}"]`)]);
  await chooser.setFiles(file);
}
const toastSaying = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);
const buttonsBack = () => page.waitForFunction(() => [...document.querySelectorAll('[data-read]')].every((x) => !x.disabled)
  && !document.querySelector('.scan-over'));
const lines = () => page.evaluate(() => Purchase.state.lines.map((l) => [l.p.name, l.batchNo, l.exp, l.qty, l.free, l.rate]));
const aliases = () => page.evaluate(() => localStorage.getItem('nv_scan_aliases_v1'));
const productsNamed = (name) => page.evaluate(async (n) => (await API.request('/products?limit=1000')).products.filter((p) => p.name === n), name);
const reviewRows = () => page.$$eval('.sc-review tr[data-row]', (rows) => rows.map((r) => [r.querySelector('.sc-bill').textContent,
  r.querySelector('[data-f="to"]').selectedOptions[0].textContent]));
// A bill of the letterhead and one heading row over these product rows.
const billOf = (...rows) => [['METRO DISTRIBUTORS'], ['Invoice No: MD-2240'], ['Date: 14/04/2026'],
  ['Product', 'Batch', 'Exp', 'Qty', 'Free', 'Rate', 'MRP', 'GST'], ...rows];

const BILL = [
  ['METRO DISTRIBUTORS'], ['Invoice No: MD-2231'], ['Date: 13/04/2026'],
  ['Product', 'Batch', 'Exp', 'Qty', 'Free', 'Rate', 'MRP', 'GST'],
  ['DOLO 650 TAB', 'dl99', '06/27', '10', '1', '20.50', '30.50', '5'],
  ['Azee 500 Tab', 'AZ1', '11/27', '5', '0', '70', '110', '12'],
  ['Azee 500 Tab', 'AZ2', '12/27', '2', '0', '70', '110', '12'],
  ['Amoxicillin 500', 'AM7', '01/28', '3', '0', '60', '95', '5'],
  ['Grand Total', '', '', '', '', '', '', '1082'],
];
const WANT = [
  ['Dolo 650 Tablet', 'DL99', '06/27', 10, 1, 20.5],
  ['Azee 500 Tab', 'AZ1', '11/27', 5, 0, 70],
  ['Azee 500 Tab', 'AZ2', '12/27', 2, 0, 70],
  ['Amoxicillin 500 Capsule', 'AM7', '01/28', 3, 0, 60],
];

// A bill typed in Courier as the host's reader read it off a clean photo. On
// that face one space between a name's words is as wide as a column's gap.
const COURIER = JSON.parse(fs.readFileSync(path.join(__dirname, '../../fixtures/bill-reading/courier.json'), 'utf8'));
// A reader that takes each row's cells in order under the heading, whatever they hold.
async function answerInOrder(route) {
  const rows = String(route.request().postDataJSON().text).split('\n').map((l) => l.split(' | ').map((c) => c.trim()));
  const h = rows.findIndex((r) => r[0] === 'Product');
  const at = (r, k) => r[rows[h].indexOf(k)];
  const fig = (v) => Number(String(v).replace(/[^\d.]/g, '')) || 0;
  const items = rows.slice(h + 1).filter((r) => r.length >= rows[h].length).map((r) => ({
    name: at(r, 'Product'), pack: at(r, 'Pack'), batch: at(r, 'Batch'), expiry: at(r, 'Exp'), qty: fig(at(r, 'Qty')),
    free: fig(at(r, 'Free')), mrp: fig(at(r, 'MRP')), costPrice: fig(at(r, 'Rate')), gst: fig(at(r, 'GST')), amount: fig(at(r, 'Amount')),
  }));
  await route.fulfill({ json: { via: 'text', items, supplier: 'SAI PHARMA DISTRIBUTORS', billNo: 'SP/1187', date: '14/12/2026', billDiscount: 0 } });
}
const marked = () => page.$$eval('tr.pv-line', (rows) => rows.map((r) => [r.querySelector('.pv-name').value, r.classList.contains('misread')]));
const courierPhoto = () => {
  const file = path.join(dir, 'courier.png');
  fs.writeFileSync(file, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
  return file;
};
const redToasts = () => page.$$eval('.toast.bad', (t) => t.map((x) => x.textContent));

describe('reading a bill onto the purchase voucher', () => {
  it('refuses a photo of 7 words, and a PDF this computer cannot read goes whole and is refused by the reader', async () => {
    const photo = path.join(dir, 'bill.png');
    fs.writeFileSync(photo, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
    await plantOcr(reading([['a', 'b', 'c', 'd', 'e', 'f', 'g']]));
    await pick('photo', photo);
    await toastSaying('No printed writing found in that photo — take it flatter, brighter and closer');
    await buttonsBack();
    // Eight words are sent; this reader finds no table in them.
    await plantOcr(reading([['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']]));
    await pick('photo', photo);
    await toastSaying('Nurvo AI could not read that photo — retake it flatter and brighter');
    await buttonsBack();
    await plantOcr(null);
    const pdf = path.join(dir, 'bill.pdf');
    fs.writeFileSync(pdf, '%PDF-1.4\n%%EOF\n');
    await pick('pdf', pdf);
    await toastSaying('This service reads only the text a computer read off the bill');
    await buttonsBack();
    assert.deepEqual(await lines(), [], 'a failed reading leaves the voucher as it was');
  });

  it('fills a PDF bill: exact names silently, the rest asked; Esc keeps the choices and remembers nothing', async () => {
    const pdf = path.join(dir, 'bill.pdf');
    fs.writeFileSync(pdf, '%PDF-1.4\n%%EOF\n');
    await plantOcr(reading(BILL));
    await pick('pdf', pdf);
    await page.waitForSelector('.sc-review');
    const asked = await page.$$eval('.sc-review tr[data-row]', (rows) => rows.map((r) => [r.querySelector('.sc-bill').textContent,
      r.querySelector('[data-f="to"]').selectedOptions[0].textContent]));
    assert.deepEqual(asked, [['Azee 500 Tab', '+ New medicine'], ['Azee 500 Tab', '+ New medicine'],
      ['Amoxicillin 500', 'Amoxicillin 500 Capsule']]);
    await page.keyboard.press('Escape');
    await toastSaying('Read 4 lines · 1 new medicine added');
    await buttonsBack();
    assert.deepEqual(await lines(), WANT);
    const s = await page.evaluate(() => [Purchase.state.supplier, Purchase.state.billNo, Purchase.state.billDate]);
    assert.deepEqual(s, ['METRO DISTRIBUTORS', 'MD-2231', '2026-04-13']);
    assert.equal(await aliases(), null, 'Esc remembers nothing');
    const made = await page.evaluate(async () => (await API.request('/products?limit=1000')).products.filter((p) => p.name === 'Azee 500 Tab').length);
    assert.equal(made, 1, 'two batches of one new medicine make one medicine');

    // Put on the voucher with the box ticked: the link is remembered and matches silently next time.
    await page.evaluate(() => Purchase.clear());
    await pick('pdf', pdf);
    await page.waitForSelector('.sc-review');
    assert.equal(await page.$$eval('.sc-review tr[data-row]', (r) => r.length), 1, 'the medicine made last time is matched exactly');
    await page.click('[data-put]');
    await toastSaying('Read 4 lines');
    assert.match(await aliases(), /"AMOXICILLIN500":"[^"]+"/);
    await page.evaluate(() => { Purchase.clear(); document.querySelectorAll('.toast').forEach((t) => t.remove()); });
    await pick('pdf', pdf);
    await toastSaying('Read 4 lines');
    assert.equal(await page.$('.sc-review'), null, 'nothing asked');
    assert.deepEqual(await lines(), WANT);
  });

  it('reads an openpyxl workbook with letterhead rows by its columns, and again through the reader in parts', async () => {
    const book = path.join(dir, 'metro.xlsx');
    execFileSync('/usr/bin/python3', ['-c', `
import openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active
for r in [["METRO DISTRIBUTORS"], ["GSTIN 27ABCDE1234F1Z5"], ["Invoice No: MX-77", "Date: 02/04/2026"], ["Ph 98200 11111"],
          ["Item Description", "Batch No", "Expiry", "Qty", "Free", "Net Rate", "MRP", "CGST %", "SGST %"]]:
    ws.append(r)
for i in range(45):
    ws.append(["Cetzine 10 Tablet", "CZ%02d" % i, "08/27", 2, "10+1" if i == 0 else 0, 11.5, 18, 9, 9])
ws.append(["Grand Total", "", "", 90, "", "", "", "", ""])
wb.save(sys.argv[1])
`, book]);
    await pick('sheet', book);
    await page.waitForSelector('.sc-way');
    assert.equal(await page.$eval('.modal .sub', (p) => p.textContent), 'metro.xlsx — Excel or CSV.');
    await page.click('[data-way="map"]');
    await page.waitForSelector('.sc-map');
    assert.equal(await page.$eval('[data-field="rate"]', (s) => s.selectedOptions[0].textContent), 'Net Rate');
    await page.click('[data-take]');
    await toastSaying('Read 45 lines');
    const got = await lines();
    assert.equal(got.length, 45);
    assert.deepEqual(got[0], ['Cetzine 10 Tablet', 'CZ00', '08/27', 2, 1, 11.5]);
    assert.equal(await page.evaluate(() => Purchase.state.lines[0].gstRate), '18%');

    await page.evaluate(() => { Purchase.clear(); document.querySelectorAll('.toast').forEach((t) => t.remove()); });
    const sent = [];
    page.on('request', (r) => { if (r.url().endsWith('/assistant/parse-bill')) sent.push(JSON.parse(r.postData())); });
    await pick('sheet', book);
    await page.click('[data-way="ai"]');
    await toastSaying('Read 45 lines');
    assert.deepEqual(sent.map((x) => [x.read, x.part, x.parts]), [['sheet', 0, 2], ['sheet', 1, 2]]);
    assert.equal(sent[0].sheetId, sent[1].sheetId);
    const s = await page.evaluate(() => [Purchase.state.supplier, Purchase.state.billNo, Purchase.state.billDate, Purchase.state.lines.length]);
    assert.deepEqual(s, ['METRO DISTRIBUTORS', 'MX-77', '2026-04-02', 45]);
    assert.deepEqual(page.problems, []);
  });

  // What the reader answers decides; a row it gave from no table, or a reader of another kind, fills nothing and makes nothing.
  const UNREAD = [
    ['pdf', null, 'Nurvo AI could not read that PDF — is it the bill?'],
    ['pdf', { via: 'vision', supplier: 'METRO', items: [{ name: 'Zyx 10 Tab', qty: 2, costPrice: 9 }] }, 'Nurvo AI could not read that PDF — is it the bill?'],
    ['photo', { supplier: 'METRO', items: [{ name: 'Zyx 10 Tab', qty: 2, costPrice: 9 }] }, 'Nurvo AI could not read that photo — retake it flatter and brighter'],
    ['photo', { via: 'photo', items: [] }, 'Nurvo AI could not read that photo — retake it flatter and brighter'],
  ];
  it('refuses an answer with no rows or from another reader with the file\'s sentence', async () => {
    const file = path.join(dir, 'unread.pdf');
    fs.writeFileSync(file, '%PDF-1.4\n%%EOF\n');
    // Eight words and no heading row: the stand-in answers with no items.
    await plantOcr(reading([['Thank', 'you', 'for', 'your', 'business', 'see', 'you', 'again']]));
    for (const [button, answer, sentence] of UNREAD) {
      if (answer) {
        await page.route('**/api/assistant/parse-bill', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
      }
      try {
        await pick(button, file);
        await toastSaying(sentence);
        await buttonsBack();
      } finally {
        if (answer) await page.unroute('**/api/assistant/parse-bill');
      }
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      assert.equal(await page.$('.sc-review'), null, `${button} ${JSON.stringify(answer)}: nothing asked`);
    }
    assert.deepEqual(await lines(), []);
    assert.deepEqual(await productsNamed('Zyx 10 Tab'), [], 'nothing made');
  });

  it('with the line down the run ends with the offline sentence, asks nothing and makes nothing', async () => {
    const file = path.join(dir, 'offline.pdf');
    fs.writeFileSync(file, '%PDF-1.4\n%%EOF\n');
    await plantOcr(reading(billOf(['ZYX OFFLINE 10', 'ZO1', '05/28', '4', '0', '100', '150', '12'])));
    const queuedBefore = await page.evaluate(async () => (await Outbox.pending()).length);
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    try {
      await pick('pdf', file);
      await toastSaying('No connection — showing what this computer already has.');
      await buttonsBack();
      assert.equal(await page.$('.sc-review'), null, 'nothing asked');
      assert.deepEqual(await lines(), []);
      assert.equal(await page.evaluate(async () => (await Outbox.pending()).length), queuedBefore, 'nothing kept for later');
    } finally {
      await page.unroute('**/api/**');
    }
    assert.deepEqual(await productsNamed('Zyx Offline 10'), []);
    assert.deepEqual(await productsNamed('ZYX OFFLINE 10'), []);
  });

  it('asks again about a name whose remembered medicine was deleted', async () => {
    const made = await page.evaluate(async () => (await API.request('/products', { method: 'POST', body: {
      name: 'Pantop 40 Tablet', unit: 'Strip', category: 'Tablet', mrp: 150, purchasePrice: 100, sellingPrice: 150,
      gstRate: '12%', gstType: 'include', hsnCode: '3004', quantity: 0, extra: { app: 'pharmacy', batches: [] } } })).product);
    // The page opened again and the voucher drawn once the shelf read from the service is in.
    const reopen = async () => {
      const n = await page.evaluate(async () => (await API.request('/products?limit=1000')).products.length);
      await toCounter(page);
      await page.waitForFunction((want) => document.getElementById('medCount').textContent === want, `${n} medicines`);
      await page.keyboard.press('Alt+E');
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pvSupplier');
    };
    await reopen();
    const file = path.join(dir, 'pantop.pdf');
    fs.writeFileSync(file, '%PDF-1.4\n%%EOF\n');
    await plantOcr(reading(billOf(['PANTOP 40', 'PT1', '05/28', '4', '0', '100', '150', '12'])));
    await pick('pdf', file);
    await page.waitForSelector('.sc-review');
    assert.deepEqual(await reviewRows(), [['PANTOP 40', 'Pantop 40 Tablet']]);
    await page.click('[data-put]');
    await toastSaying('Read 1 lines');
    assert.equal(JSON.parse(await aliases()).PANTOP40, made._id || made.id, 'the link is remembered');

    await page.evaluate((id) => { Purchase.clear(); return API.request('/products/' + id, { method: 'DELETE' }); }, made._id || made.id);
    await reopen();
    await plantOcr(reading(billOf(['PANTOP 40', 'PT2', '06/28', '4', '0', '100', '150', '12'])));
    await pick('pdf', file);
    await page.waitForSelector('.sc-review');
    assert.deepEqual(await reviewRows(), [['PANTOP 40', '+ New medicine']], 'the deleted medicine is neither taken nor offered');
    await page.keyboard.press('Escape');
    await toastSaying('Read 1 lines · 1 new medicine added');
    assert.deepEqual((await lines()).map((l) => l.slice(0, 2)), [['PANTOP 40', 'PT2']]);
  });

  // The Courier bill's photo read and its four rows put on the voucher.
  async function readCourier() {
    await plantOcr(COURIER);
    await pick('photo', courierPhoto());
    await page.waitForSelector('.sc-review');
    await page.click('[data-put]');
    await toastSaying('Read 4 lines');
    await buttonsBack();
  }

  it('reads every figure from its own column, the total lines no rows, and marks nothing', async () => {
    await readCourier();
    assert.deepEqual(await lines(), [
      ['Dolo 650 Tablet', 'DL2611', '06/28', 20, 2, 21.5], ['Azithral 500 Tablet', 'AZ4471', '11/27', 10, 0, 85.4],
      ['Pan 40 Tablet', 'PN0923', '03/28', 6, 0, 174.11], ['Benadryl', 'BN5521', '09/27', 5, 0, 115]]);
    assert.deepEqual(await page.evaluate(() => Purchase.state.lines.map((l) => [l.mrp, l.gstRate])),
      [[32, '5%'], [119.6, '12%'], [243.75, '12%'], [152, '12%']]);
    assert.equal(await page.textContent('#pvPayable'), '₹3222.00');
    assert.deepEqual((await marked()).filter(([, m]) => m), []);
    assert.deepEqual(await redToasts(), []);
  });

  it('whatever the reader answers, a row that does not add up is marked, counted in red, and F9 asks before filing', async () => {
    const filed = async () => (await page.evaluate(() => API.request('/purchases?limit=1000'))).purchases.length;
    const before = await filed();
    await page.route('**/api/assistant/parse-bill', answerInOrder);
    try {
      await readCourier();
    } finally {
      await page.unroute('**/api/assistant/parse-bill', answerInOrder);
    }
    // Names split over cells pushed every figure two columns right: GST 32, 119.6 and 243.75.
    assert.deepEqual(await marked(), [['Dolo', true], ['Azithral', true], ['Pan', true], ['Benadryl', false]]);
    assert.ok((await redToasts()).includes('3 lines do not add up as read — check them against the bill (marked on the row)'),
      (await redToasts()).join(' / '));
    // A medicine made from a row that does not add up takes 5 %, not the figure read as its GST.
    const gst = async (n) => (await productsNamed(n)).map((p) => p.gstRate);
    assert.deepEqual([await gst('Azithral'), await gst('Pan'), await gst('Benadryl')], [['5%'], ['5%'], ['12%']]);

    await page.keyboard.press('F9');
    await page.waitForSelector('.modal-back [data-no]');
    assert.match(await page.textContent('.modal-back h3'), /^3 lines do not add up as read$/);
    await page.click('.modal-back [data-no]');
    await page.waitForFunction(() => !document.querySelector('.modal-back'));
    assert.equal(await filed(), before, '"No" files nothing');
    assert.equal(await page.evaluate(() => Purchase.state.lines.length), 4, 'the voucher stays as read');
  });

  // Last: it leaves the page signed in as a member of staff.
  it('a new medicine the service refuses is named with its reason; the rest of the bill goes on', async () => {
    await signInAsStaff(page, { ownerPhone: '9811100028', phone: '9811100128', permissions: ['purchase', 'items'] });
    await page.waitForFunction(() => /^[1-9]\d* medicines$/.test(document.getElementById('medCount').textContent));
    await page.evaluate(() => show('purchase'));
    await page.waitForSelector('#pvSupplier');
    const file = path.join(dir, 'zincovit.pdf');
    fs.writeFileSync(file, '%PDF-1.4\n%%EOF\n');
    await plantOcr(reading(billOf(['Dolo 650 Tablet', 'DL7', '03/28', '6', '0', '20', '30.5', '5'],
      ['Zincovit Tab', 'ZN1', '04/28', '3', '0', '80', '105', '12'])));
    await pick('pdf', file);
    await page.waitForSelector('.sc-review');
    await page.click('[data-put]');
    const why = await page.evaluate(() => Perms.denied(['items_edit']));
    await toastSaying(`Could not add: Zincovit Tab (${why}) — put these on by hand`);
    await buttonsBack();
    assert.deepEqual((await lines()).map((l) => l.slice(0, 2)), [['Dolo 650 Tablet', 'DL7']]);
    assert.deepEqual(await productsNamed('Zincovit Tab'), []);
  });
});
