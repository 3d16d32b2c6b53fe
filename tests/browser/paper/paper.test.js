// The bill's designs on each paper in headless Chromium: every one laid out
// inside its paper with no figure broken over lines, its scan-to-pay square
// read back by a real reader off the screen, and a picture of each kept in
// build/test-artifacts for a person to look at.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { ROOT } = require('../../lib/service');
const FIXTURES = require('../../fixtures/invoices.json').bills;

const ARTIFACTS = path.join(ROOT, 'build', 'test-artifacts');
const DESIGNS = ['classic', 'modern', 'bold', 'compact', 'elegant', 'hospital', 'colour', 'billbook', 'sheet',
  'ledger', 'taxledger', 'roll', 'memo', 'mark', 'stmt', 'distributor', 'trade', 'branded', 'stockist', 'dotmatrix'];
const PAPERS = { a4: 210, a5: 148, letter: 216, thermal: 80, thermal58: 58 };
const TURNED = { a4: 297, a5: 210, letter: 279 };

const SHOP = {
  shopName: 'Asha Medical & General Stores', address: 'Shop 4, Karve Road, Kothrud, Pune 411038',
  phone: '020 2543 1122', gstin: '27AAPFA1234K1Z5', drugLicense: 'MH-PZ3-112233', email: 'asha@example.in',
  website: 'ashamedical.in', tagline: 'Your family chemist', slogan: 'Open 8 am to 11 pm',
  printUpiQr: true, upiId: 'ashamedical@okhdfcbank', headQr: 'upi', playUrl: 'play.google.com/store/apps/details?id=in.asha',
  printSalt: true, printSchedule: true,
};

let browser, page;
test.before(async () => {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  browser = await startBrowser();
  page = await browser.open({
    body: '<div id="holder"></div>',
    styles: ['/css/receipt.css', '/css/invoice.css'],
    scripts: ['/js/core/settings.js', '/js/core/money.js', '/js/core/dates.js', '/js/paper/dotmatrix.js', '/js/paper/qr.js', '/js/paper/receipt.js'],
  });
  await page.evaluate((shop) => { for (const [k, v] of Object.entries(shop)) Settings.set(k, v); }, SHOP);
});
test.after(async () => { if (browser) await browser.close(); });

// Lays the bill out in a holder as wide as the paper and reports what a
// reader of the sheet would notice.
const draw = (bill, design, paper) => page.evaluate(({ bill, design, paper, widths, turned }) => {
  Settings.set('paper', paper);
  Settings.set('invTemplate', design);
  const holder = document.getElementById('holder');
  holder.innerHTML = Receipt.html(bill);
  const el = holder.querySelector('.paper');
  holder.style.width = (el.classList.contains('landscape') ? turned[paper] : widths[paper]) + 'mm';
  const over = [...el.querySelectorAll('*')].filter((n) => n.getBoundingClientRect().right > el.getBoundingClientRect().right + 1)
    .map((n) => n.className || n.tagName).slice(0, 3);
  const broken = [...el.querySelectorAll('td.n')].filter((td) => {
    const r = document.createRange();
    r.selectNodeContents(td);
    return r.getClientRects().length > 1 && !td.querySelector('small');
  }).map((td) => td.textContent);
  return { over, broken, classes: el.className, rect: el.getBoundingClientRect().toJSON() };
}, { bill, design, paper, widths: PAPERS, turned: TURNED });

test('each design on each paper fits its paper, with every figure on one line', async () => {
  const bill = FIXTURES.find((b) => b.name === 'local').invoice;
  const credit = { ...bill, invoiceNumber: 'INV-2026-0042', paymentMethod: 'credit', paidAmount: 379, creditPaid: 379 };
  for (const design of DESIGNS) {
    for (const paper of Object.keys(PAPERS)) {
      const got = await draw(credit, design, paper);
      await page.locator('#holder .paper').screenshot({ path: path.join(ARTIFACTS, `paper-${design}-${paper}.png`) });
      const what = `${design} on ${paper}`;
      assert.deepEqual(got.over, [], `${what}: nothing runs past the paper's edge`);
      assert.deepEqual(got.broken, [], `${what}: no figure wraps`);
      if (paper.startsWith('thermal')) assert.doesNotMatch(got.classes, /landscape|f-/, what);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('every filed bill lays out on A4 and the 58 mm roll', async () => {
  for (const fx of FIXTURES) {
    await page.evaluate((s) => { for (const [k, v] of Object.entries(s)) Settings.set(k, v); }, fx.settings);
    for (const paper of ['a4', 'thermal58']) {
      const got = await draw(fx.invoice, 'trade', paper);
      await page.locator('#holder .paper').screenshot({ path: path.join(ARTIFACTS, `bill-${fx.name}-${paper}.png`) });
      assert.deepEqual(got.over, [], `${fx.name} on ${paper}`);
    }
    await page.evaluate((s) => { for (const k of Object.keys(s)) Settings.set(k, Settings.DEFAULTS[k]); }, fx.settings);
  }
});

test('a credit bill part collected prints on every design what it has received and what is still due', async () => {
  const bill = { invoiceNumber: 'INV-0010', date: '2026-12-10T05:00:00.000Z', customerName: 'Ravi Kumar', paymentMethod: 'credit',
    paidAmount: 0, creditPaid: 100, creditPayments: [{ amount: 100, method: 'cash', at: '2026-12-15T05:00:00.000Z' }],
    previousBalance: 50, grandTotal: 180, subtotal: 171.43, gst: 8.57, cgst: 4.28, sgst: 4.29,
    items: [{ productName: 'Dolo 650 Tablet', qty: 2, price: 90, total: 180, mrp: 90, gstType: 'include', gstRate: '5%', batchNumber: 'DL24', expiryDate: '06/28' }] };
  const paid = bill.creditPaid.toFixed(2), due = (bill.grandTotal - bill.creditPaid).toFixed(2);
  const owed = (bill.previousBalance + bill.grandTotal - bill.creditPaid).toFixed(2);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-paper-')), 'bill.pdf');
  const figures = (text, label) => text.split('\n').flatMap((line) => [...line.matchAll(new RegExp(label.source + /:?[^\d\n]*?([\d,]+\.\d\d)/.source, 'g'))].map((m) => m[1]));
  for (const design of DESIGNS) {
    const html = await page.evaluate(([b, d]) => {
      Settings.set('paper', 'a4');
      Settings.set('invTemplate', d);
      const h = Receipt.html(b);
      const holder = document.getElementById('holder');
      holder.style.width = '';
      holder.innerHTML = h;
      return h;
    }, [bill, design]);
    // The dot-matrix design is read as the job its printer is sent; every other as its PDF.
    let text;
    if (design === 'dotmatrix') {
      text = await page.evaluate((h) => DotMatrix.specsOf(h)[0].pages.flat().map((l) => l.t).join('\n'), html);
    } else {
      await page.pdf({ path: file });
      text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    }
    const got = { paid: figures(text, /\b(?:Paid|Received)\b/), due: figures(text, /\b(?:Balance|[Ss]till due)\b/), owed: figures(text, /Total balance/) };
    assert.ok(got.paid.length && got.due.length, `${design} prints what was paid and what is due:\n${text}`);
    assert.deepEqual(got, { paid: got.paid.map(() => paid), due: got.due.map(() => due), owed: [owed] }, design);
  }
});

test('the printed square, read off the screen, asks for what is still owed', async () => {
  const bill = { ...FIXTURES.find((b) => b.name === 'local').invoice, invoiceNumber: 'INV-42', paymentMethod: 'credit', paidAmount: 379, creditPaid: 379 };
  await draw(bill, 'classic', 'a4');
  const file = path.join(ARTIFACTS, 'paper-square.png');
  await page.locator('#holder .p-qr svg').screenshot({ path: file });
  const read = execFileSync('zbarimg', ['-q', '--raw', file], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  assert.equal(read, 'upi://pay?pa=ashamedical@okhdfcbank&pn=Asha%20Medical%20%26&am=1000.00&cu=INR&tn=INV-42');
  // The letterhead square of the Branded design carries the shop's link with no amount.
  await draw(bill, 'branded', 'a4');
  const band = path.join(ARTIFACTS, 'paper-branded-square.png');
  await page.locator('#holder .b-qr svg.qr').screenshot({ path: band, scale: 'css' });
  // 64 px is small for a camera of pixels: read it at the device's scale, enlarged.
  await page.evaluate(() => { document.querySelector('#holder .b-qr svg.qr').setAttribute('width', 256); document.querySelector('#holder .b-qr svg.qr').setAttribute('height', 256); });
  await page.locator('#holder .b-qr svg.qr').screenshot({ path: band });
  const head = execFileSync('zbarimg', ['-q', '--raw', band], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  assert.equal(head, 'upi://pay?pa=ashamedical@okhdfcbank&pn=Asha%20Medical%20%26&cu=INR');
});
