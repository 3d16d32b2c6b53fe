// Receipts and payment vouchers on paper: their words, how the money came,
// what it settled, and printing after money is recorded by the shop's choice.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

const fresh = (globals = {}) => {
  const page = load(['settings.js', 'money.js', 'dates.js', 'voucher-paper.js'], { localStorage: memoryStorage(), ...globals });
  page.Settings.set('shopName', 'Nirmal Medicals');
  return page;
};
const plainText = (html) => html.replace(/<br>/g, ' ').replace(/<[^>]+>/g, '|').replace(/\|+/g, '|');

test('a receipt in cash and UPI against two bills, and one kept on account', () => {
  const { VoucherPaper } = fresh();
  const v = { kind: 'receipt', numbers: ['RV-7', 'RV-8'], date: '2026-12-13', party: 'Asha <Patil>', phone: '9822012345', amount: 1250,
    parts: [{ method: 'cash', amount: 500 }, { method: 'UPI', amount: 750, reference: ' T123 ' }], account: 'Counter cash',
    against: [{ billNo: 'INV-9', amount: 1000 }, { billNo: 'opening', amount: 250 }], left: 0 };
  assert.equal(VoucherPaper.byLine(v), 'Cash ₹500.00 + UPI ₹750.00 · into Counter cash · Ref. T123');
  assert.equal(VoucherPaper.againstLine(v), 'Bill INV-9 — ₹1,000.00 · Opening balance — ₹250.00');
  const words = plainText(VoucherPaper.html(v));
  for (const part of ['RECEIPT', 'No. RV-7, RV-8', 'Date 13-12-2026', 'Received with thanks from', 'Asha &lt;Patil&gt;',
    'The sum of|One Thousand Two Hundred Fifty rupees only', '|Against|Bill INV-9', 'Nothing more is due', 'Customer&#39;s signature', 'For Nirmal Medicals']) {
    assert.ok(words.includes(part), part);
  }
  const advance = VoucherPaper.html({ ...v, against: [], onAccount: 1250, left: 300 });
  assert.match(plainText(advance), /\|Kept as\|On account \(advance\) — ₹1,250\.00\|/);
  assert.match(plainText(advance), /Still due from them \|₹300\.00/);
  assert.doesNotMatch(plainText(VoucherPaper.html({ ...v, left: undefined })), /Nothing more|Still due/);
});

test('a saved payment made a voucher: kind, numbers, parts and what was kept on account', () => {
  const { VoucherPaper } = fresh();
  const v = VoucherPaper.fromPayment({ direction: 'given', voucherNo: 'PV-3', date: '2026-12-01', partyName: 'Mehta Pharma', amount: 12000,
    method: 'neft', reference: 'UTR9', allocations: [{ billNo: 'P-1', amount: 10000 }, { billNo: 'P-2', amount: 1999.99 }], note: 'Dec' }, { account: 'HDFC' });
  assert.equal(v.kind, 'payment');
  assert.deepEqual([...v.numbers], ['PV-3']);
  assert.equal(v.onAccount, 0.01);
  assert.equal(VoucherPaper.byLine(v), 'NEFT · from HDFC · Ref. UTR9');
  const words = plainText(VoucherPaper.html(v));
  for (const part of ['PAYMENT VOUCHER', 'Paid to', 'Against their bill', 'Receiver&#39;s signature', '₹12,000.00']) assert.ok(words.includes(part), part);
  assert.equal(VoucherPaper.fromPayment({ amount: 5 }).kind, 'receipt');
});

test('after money is recorded: never, always or asked, and printed on the shop\'s paper', async () => {
  const jobs = [];
  const Printer = { sheet: (html, opts) => { jobs.push(opts); return Promise.resolve(); } };
  let offered = 0;
  const Billing = { modal: (markup, after, onClose) => { offered++; onClose(); return () => {}; } };
  const page = fresh({ Printer, Billing });
  const v = { kind: 'receipt', numbers: ['RV-1'], amount: 10, parts: [{ method: 'cash', amount: 10 }] };
  const cases = [['never', false, 0, 0], ['always', true, 1, 0], ['ask', false, 0, 1], ['', false, 0, 1]];
  for (const [how, printed, printedJobs, asked] of cases) {
    jobs.length = 0; offered = 0;
    page.Settings.set('voucherPrint', how);
    assert.equal(await page.VoucherPaper.after(v), printed, how);
    assert.equal(jobs.length, printedJobs, how);
    assert.equal(offered, asked, how);
  }
  page.Settings.set('voucherPrint', 'always');
  for (const [paper, size, margin] of [['thermal58', '58mm auto', '3mm'], ['a5', 'A5', '10mm'], ['letter', 'Letter', '10mm'], ['a4', 'A4', '10mm']]) {
    page.Settings.set('paper', paper);
    jobs.length = 0;
    await page.VoucherPaper.after(v);
    assert.deepEqual({ ...jobs[0] }, { size, margin, title: 'Receipt RV-1' });
  }
  const none = fresh();
  none.Settings.set('voucherPrint', 'always');
  assert.equal(await none.VoucherPaper.after(v), false);
});
