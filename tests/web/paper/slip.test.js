// The roll slip and the dot-matrix sheet built from the filed bill.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');
const FIXTURES = require('../../fixtures/invoices.json').bills;

const SHOP = { shopName: 'Asha Medicals', address: 'Karve Road, Pune', phone: '020 2543 1122', gstin: '27AAPFA1234K1Z5', drugLicense: 'MH-PZ3-112233' };
const fresh = (settings = {}) => {
  const page = load(['settings.js', 'money.js', 'dates.js', 'qr.js', 'dotmatrix.js', 'receipt.js'], { localStorage: memoryStorage() });
  for (const [k, v] of Object.entries(settings)) page.Settings.set(k, v);
  return page;
};
const fixture = (name) => structuredClone(FIXTURES.find((b) => b.name === name));
const words = (html) => html.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
// A row of the slip: its caption and its figure.
const row = (html, caption) => {
  const m = new RegExp(`<div class="s-row[^"]*"><span>(?:<span[^>]*>)?${caption}(?:</span>)?</span><b>([^<]*)</b>`).exec(html);
  return m ? m[1] : null;
};
const money = (t) => Number(String(t).replace(/[^\d.-]/g, ''));

test('every filed bill on a slip: the lines add to the goods and the foot to the filed total', () => {
  for (const fx of FIXTURES) {
    for (const paper of ['thermal', 'thermal58']) {
      const { Receipt } = fresh({ ...fx.settings, paper });
      const bill = fx.invoice;
      const html = Receipt.html(bill, SHOP);
      assert.match(html, new RegExp(`class="paper ${paper === 'thermal' ? 'p-thermal' : 'p-thermal p-thermal58'} t-roll`), fx.name);
      const lines = [...html.matchAll(/<div class="s-row s-sum"><span>[^<]*<\/span><b>([^<]*)<\/b>/g)].map((m) => money(m[1]));
      assert.equal(lines.length, bill.items.length, fx.name);
      const goods = money(/s-count"><span>.*?<\/span><b>([^<]*)<\/b>/.exec(html)[1]);
      assert.ok(Math.abs(lines.reduce((a, n) => a + n, 0) - goods) < 0.005, `${fx.name}: lines add to the goods`);
      assert.equal(money(row(html, 'Total')), bill.grandTotal, `${fx.name}: total as filed`);
    }
  }
});

test('GST inside the prices is a note under the total; GST on top stands above it', () => {
  const { Receipt } = fresh({ paper: 'thermal' });
  const inside = Receipt.html(fixture('local').invoice, SHOP);
  const total = inside.indexOf('s-total');
  assert.ok(inside.indexOf('CGST') > total, 'the halves come after the total');
  assert.match(words(inside), /CGST 36\.79 · SGST 36\.80 — GST is included in the total amount\./);
  assert.equal(row(inside, 'CGST'), null);

  const onTop = fresh({ paper: 'thermal', bizType: 'wholesale' }).Receipt.html(fixture('interstate').invoice, SHOP);
  assert.equal(row(onTop, 'IGST'), '92.62');
  assert.ok(onTop.indexOf('IGST') < onTop.indexOf('s-total'));
  assert.doesNotMatch(onTop, /GST is included/);
});

test('a credit bill shows what was paid, each receipt and what is still due; a paid cash bill neither', () => {
  const { Receipt } = fresh({ paper: 'thermal' });
  const bill = { ...fixture('local').invoice, invoiceNumber: 'INV-42', paymentMethod: 'credit', paidAmount: 379, creditPaid: 379,
    creditPayments: [{ amount: 379, method: 'cash', at: '2026-03-12T06:30:00.000Z' }] };
  const html = Receipt.html(bill, SHOP);
  assert.equal(row(html, 'Paid Amount'), '379.00');
  assert.match(html, /s-small s-in"><span>Received · CASH · [^<]+<\/span><b>379\.00<\/b>/);
  assert.equal(row(html, 'Still due'), '₹1000.00');
  const cash = Receipt.html(fixture('local').invoice, SHOP);
  assert.equal(row(cash, 'Paid Amount'), null);
  assert.equal(row(cash, 'Balance Amount'), null);
});

test('the print box may ask for a slip while the shop prints on A4', () => {
  const { Receipt, Settings } = fresh({ paper: 'a4' });
  const job = Receipt.sheetFor(fixture('local').invoice, SHOP);
  assert.match(job.html, /p-a4/);
  const slip = job.rebuildRoll(58);
  assert.match(slip.html, /class="paper p-thermal p-thermal58 t-roll/);
  assert.equal(slip.size, '58mm auto');
  assert.equal(Settings.get('paper'), 'a4');
  // The Roll design on a sheet is the slip, framed on that paper.
  Settings.set('invTemplate', 'roll');
  assert.match(Receipt.html(fixture('local').invoice, SHOP), /class="paper p-a4 t-roll/);
  // The switches take their lines off the slip.
  const bare = fresh({ paper: 'thermal', slipAddress: false, slipDate: false, slipCount: false }).Receipt.html(fixture('local').invoice, SHOP);
  assert.doesNotMatch(bare, /Karve Road|s-count|>Date</);
  assert.match(bare, /Asha Medicals/);
});

const dotSpec = (settings, name = 'local', shop = SHOP) => {
  const { Receipt, DotMatrix } = fresh({ invTemplate: 'dotmatrix', ...settings });
  const html = Receipt.html(fixture(name).invoice, shop);
  assert.ok(DotMatrix.isDot(html));
  return plain(DotMatrix.specsOf(html)[0]);
};
const text = (spec) => spec.pages.map((p) => p.map((l) => l.t));
const EVERY = { printSku: true, printHsn: true, printGstCols: true, printLineDisc: true };

test('the dot-matrix pitch: auto moves to a finer pitch; a fixed pitch gives up columns in order', () => {
  const auto = dotSpec(EVERY);
  assert.ok(auto.cols > 80, `auto took ${auto.cols}`);
  assert.equal(auto.cpi, auto.cols === 96 ? 12 : 17);
  assert.equal(dotSpec({ dmCols: '136', dmRight: '4' }).line, 129);  // 4 × 17 ÷ 10 = 6.8, 7 letters
  assert.equal(dotSpec({ dmCols: '80', dmRight: '0' }).line, 80);

  const narrow = dotSpec({ ...EVERY, dmCols: '80', dmRight: '4' });
  assert.equal(narrow.cols, 80);
  const lines = text(narrow)[0];
  const head = lines.find((t) => /^\s*Sn Medicine/.test(t));
  assert.doesNotMatch(head, /Code|HSN/);
  for (const t of lines) assert.ok(t.length <= 76, `"${t}" is longer than the line`);
  if (!/Batch/.test(head)) assert.ok(lines.some((t) => /^\s+B: DL2311 {2}E: 03\/29/.test(t)), 'a dropped batch goes under the name');
});

test('dot-matrix pages: continuous paper, half pages with the short head, copies each marked', () => {
  const cont = dotSpec({ dmPage: 'cont' });
  assert.equal(cont.pageLines, 0);
  assert.equal(cont.pages.length, 1);
  assert.equal(cont.feed, 6);

  const shop = { ...SHOP, address: 'Shop 4, Karve Road, Kothrud, Pune 411038, Maharashtra, India' };
  const half = dotSpec({ dmPage: '6', dmTop: '0', invCopies: 1, printMfr: true, printRack: true }, 'local', shop);
  assert.equal(half.pageLines, 36);
  half.pages.forEach((p) => assert.ok(p.length <= 35, `a page of ${p.length} lines`));
  const many = dotSpec({ dmPage: '6', dmTop: '0' }, 'local', shop);
  if (many.pages.length > 1) {
    const t = text(many);
    assert.match(t[1][1], /\(continued\)\s+Page 2 of \d+$/);
    assert.match(t[0][t[0].length - 1], /Continued on the next page \.\.\.$/);
  }

  const three = dotSpec({ invCopies: 3, dmPage: '12' });
  const firsts = text(three).filter((p) => p.some((t) => /ORIGINAL FOR RECIPIENT|DUPLICATE|TRIPLICATE/.test(t)));
  assert.equal(firsts.length, 3);
  assert.deepEqual(firsts.map((p) => p.find((t) => /FOR RECIPIENT|DUPLICATE|TRIPLICATE/.test(t)).trim()),
    ['ORIGINAL FOR RECIPIENT', 'DUPLICATE', 'TRIPLICATE']);
});

test('the dot-matrix foot: totals as filed, and the UPI id in words where a square would print', () => {
  const all = text(dotSpec({ upiId: 'asha@okhdfcbank' }, 'local')).flat();
  assert.ok(all.some((t) => /Total\s+Rs\. 1379\.00$/.test(t)));
  assert.ok(!all.some((t) => /Pay by UPI/.test(t)), 'no square asked for, no UPI line');

  const { Receipt, DotMatrix } = fresh({ invTemplate: 'dotmatrix', printUpiQr: true, upiId: 'asha@okhdfcbank' });
  const owed = { ...fixture('local').invoice, paymentMethod: 'credit', paidAmount: 379, creditPaid: 379 };
  const lines = DotMatrix.specsOf(Receipt.html(owed, SHOP))[0].pages.flat().map((l) => l.t);
  assert.ok(lines.includes('Pay by UPI: asha@okhdfcbank'));
  // With the shop's paper a roll (which takes the design with it) the sheet itself says nothing of UPI.
  const { Receipt: R2, DotMatrix: D2 } = fresh({ printUpiQr: true, upiId: 'asha@okhdfcbank', paper: 'thermal' });
  assert.ok(!D2.specsOf(R2.dotSheet(owed, SHOP))[0].pages.flat().some((l) => /Pay by UPI/.test(l.t)));
});
