// The saved bill leaving the counter: its words, its WhatsApp number and link,
// the PDF in the shop's design with the drawn one behind it, and the service's
// sender fed the PDF in Base64.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

const fresh = (globals = {}) => {
  const notes = [];
  const opened = [];
  const page = load(['settings.js', 'money.js', 'dates.js', 'export.js', 'qr.js', 'receipt.js'], {
    localStorage: memoryStorage(),
    Billing: { toast: (msg, bad) => notes.push([msg, !!bad]), confirmBox: async () => true },
    Chrome: { openOut: (url) => opened.push(url) },
    ...globals,
  });
  page.Settings.set('shopName', 'Nirmal Medicals');
  page.Settings.set('phone', '020-2555 1234');
  return { page, notes, opened };
};

const BILL = {
  _id: 'inv-1', invoiceId: 'INV-9', date: '2026-03-10T06:30:00.000Z', createdAt: '2026-03-10T06:30:00.000Z',
  customerName: 'Asha Patil', customerPhone: '9822012345', paymentMethod: 'credit', creditPaid: 300, discount: 20, grandTotal: 1379,
  creditPayments: [{ amount: 300, method: 'upi', at: '2026-03-12T10:00:00.000Z' }],
  items: [
    { productName: 'Dolo 650', batchNumber: 'DL2311', expiryDate: '03/29', qty: 2, price: 32, total: 64, gstType: 'include', gstRate: '5%' },
    { productName: 'Mox 500', qty: 10, price: 120, total: 1200, gstType: 'exclude', gstRate: '5%' },
    { productName: 'Benadryl Syrup', qty: 1, price: 135, total: 135, gstType: 'na' },
  ],
};

test('the standard words of a bill with a batch, a discount and a credit history', () => {
  const { page } = fresh();
  assert.equal(page.Receipt.asText(BILL), [
    'Nirmal Medicals', 'Ph: 020-2555 1234', '',
    'Bill INV-9 · 10-03-2026  12:00', 'To: Asha Patil', '',
    'Dolo 650 [DL2311 exp 03/29]  2 × 30.48 + 5% GST = 64.00',
    'Mox 500  10 × 120.00 = 1200.00',
    'Benadryl Syrup  1 × 135.00 = 135.00', '',
    'Discount: -20.00', 'TOTAL: ₹1379.00',
    'Payment: UDHAAR', 'Received: ₹300.00 · UPI · 12 Mar 2026', 'Still due: ₹1079.00', '',
    'Thank you.',
  ].join('\n'));
  const plain = page.Receipt.asText({ ...BILL, discount: 0, paymentMethod: 'cash', creditPayments: [] });
  assert.doesNotMatch(plain, /Discount|UDHAAR/);
  assert.match(plain, /TOTAL: ₹1379\.00\n\nThank you\.$/);
});

test('the shop\'s own template, when the WhatsApp part has one, words the bill', () => {
  const seen = [];
  const { page } = fresh({ WaWeb: { message: (kind, fields, standard) => { seen.push([kind, fields.bill_no, standard.length > 0]); return `Hi ${fields.customer}, ${fields.total}`; } } });
  assert.equal(page.Receipt.asText(BILL), 'Hi Asha Patil, ₹1379.00');
  assert.deepEqual(seen, [['bill', 'INV-9', true]]);
  const kinds = page.run('WaKinds');
  assert.equal(kinds.filter((k) => k.id === 'bill').length, 1);
  assert.equal(page.run('WaTemplateKey'), 'wa_templates_pharmacy_v1');
  assert.match(kinds[0].sample.items, /^Dolo 650 \[B2417 exp 06\/27\]  2 × 30\.80 = 61\.60$/);
});

test('the click-to-chat link writes an Indian mobile with its country code', () => {
  const cases = [
    ['9822012345', '919822012345'], ['0 9822012345', '919822012345'], ['09822012345', '919822012345'],
    ['+91 98220 12345', '919822012345'], ['919822012345', '919822012345'],
    ['12345', ''], ['5822012345', ''], ['1234567890123', ''], ['', ''],
  ];
  for (const [phone, want] of cases) {
    const { page, notes, opened } = fresh();
    const link = page.Receipt.whatsapp({ ...BILL, customerPhone: phone });
    if (want) {
      assert.equal(opened.length, 1, phone);
      const u = new URL(opened[0]);
      assert.equal(u.pathname, '/' + want, phone);
      assert.equal(u.searchParams.get('text'), page.Receipt.asText(BILL), phone);
      assert.equal(link, opened[0]);
    } else {
      assert.deepEqual(opened, [], phone);
      assert.deepEqual(notes, [['No phone number on this bill', true]], phone);
    }
  }
});

test('the PDF in the shop\'s design, and the drawn PDF when the web view gives 100 bytes or fewer', async () => {
  const asked = [];
  let answer = null;
  const Printer = { toPdfBytes: async (html, opts) => { asked.push([html, opts]); return answer; } };
  const { page } = fresh({ Printer });
  const head = (bytes) => String.fromCharCode(...bytes.slice(0, 5));
  for (const small of [null, new Uint8Array(100)]) {
    answer = small;
    assert.equal(head(await page.Receipt.designPdf(BILL)), '%PDF-');
  }
  answer = new Uint8Array(101).fill(7);
  assert.equal((await page.Receipt.designPdf(BILL)).length, 101);
  assert.deepEqual({ ...asked[0][1] }, { size: 'A4', margin: '10mm', title: 'Bill INV-9' });
  // A dot-matrix shop's PDF is the Classic design, nothing stored.
  page.Settings.set('invTemplate', 'dotmatrix');
  await page.Receipt.designPdf(BILL);
  assert.match(asked[asked.length - 1][0], /class="paper p-a4 t-classic/);
  assert.equal(page.Settings.get('invTemplate'), 'dotmatrix');
  page.Settings.set('paper', 'thermal');
  page.Settings.set('invTemplate', 'classic');
  await page.Receipt.designPdf(BILL);
  assert.deepEqual({ ...asked[asked.length - 1][1] }, { size: '80mm auto', margin: '3mm', title: 'Bill INV-9' });
});

test('the drawn PDF carries the bill and the words under the signature line, never a picture', () => {
  const { page } = fresh();
  page.Settings.set('invSignature', 'data:image/png;base64,AAAA');
  const doc = page.Receipt.pdfDoc(BILL);
  assert.equal(doc.signature, 'Pharmacist');
  assert.deepEqual(doc.rows.map((r) => r[r.length - 1]), ['64.00', '1200.00', '135.00']);
  assert.equal(doc.totals.find((t) => t[2] === true)[1], 'Rs. 1379.00');
  const bytes = page.Receipt.pdfBytes(BILL);
  assert.doesNotMatch(Buffer.from(bytes).toString('latin1'), /AAAA/);
});

test('the service\'s sender: a server copy and a mobile first, then the PDF in Base64', async () => {
  const posted = [];
  const big = new Uint8Array(20000).map((_, i) => i % 251);
  const API = { request: async (path, opts) => { posted.push([path, opts]); return { ok: true }; } };
  const { page, notes } = fresh({ API, Printer: { toPdfBytes: async () => big } });
  assert.equal(await page.Receipt.whatsappPdf({ ...BILL, _id: undefined }), false);
  assert.equal(await page.Receipt.whatsappPdf({ ...BILL, customerPhone: '98220' }), false);
  assert.equal(await page.Receipt.whatsappPdf({ ...BILL, customerPhone: '0 9822012345' }), true);
  assert.deepEqual(notes, [['This bill has no server copy to send', true], ['That phone number is not a 10-digit mobile', true], ['Bill sent on WhatsApp', false]]);
  assert.equal(posted.length, 1);
  assert.equal(posted[0][0], '/invoices/inv-1/send-whatsapp');
  assert.equal(posted[0][1].body.phone, '9822012345');
  assert.deepEqual([...Buffer.from(posted[0][1].body.pdfBase64, 'base64')], [...big]);
});

test('the drawn PDF reads back the bill number, every medicine and the total, and is a sound PDF', () => {
  const { execFileSync } = require('node:child_process');
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-pdf-'));
  try {
    for (const fx of require('../../fixtures/invoices.json').bills) {
      const { page } = fresh();
      for (const [k, v] of Object.entries(fx.settings || {})) page.Settings.set(k, v);
      const bill = { ...fx.invoice, invoiceId: 'INV-' + fx.name.toUpperCase() };
      const file = path.join(dir, fx.name + '.pdf');
      fs.writeFileSync(file, Buffer.from(page.Receipt.pdfBytes(bill)));
      execFileSync('qpdf', ['--check', file]);
      const words = execFileSync('pdftotext', ['-layout', file, '-']).toString();
      assert.ok(words.includes(bill.invoiceId), fx.name);
      for (const it of bill.items) assert.ok(words.includes(it.productName.slice(0, 12)), `${fx.name}: ${it.productName}`);
      assert.ok(words.includes('Rs. ' + Number(bill.grandTotal).toFixed(2)), `${fx.name}: total`);
    }
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});
