// Goods back against the local service: a sale return against a saved bill
// puts the packs back in their batch and shows on the reports; a purchase
// return takes stock off and comes off the distributor's dues; refusals leave
// the shelf as it was.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Return Medicals', phone: '9811100291' });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

// Every request the page makes from now on, and the papers it prints.
beforeEach(async () => {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    if (!window.__realRequest) window.__realRequest = API.request;
    window.__sent = [];
    window.__refuse = null;
    API.request = async (p, o = {}) => {
      window.__sent.push({ path: p, method: o.method || 'GET', body: o.body });
      if (window.__refuse && window.__refuse(p, o)) throw Object.assign(new Error('Refused for the test'), { status: 400 });
      return window.__realRequest(p, o);
    };
    window.__sheets = [];
    Printer.sheet = (html, o) => { window.__sheets.push({ html, o }); return Promise.resolve(); };
  });
});

const medicine = (name) => page.evaluate(async (n) => {
  const r = await API.request('/products?limit=1000');
  return r.products.find((p) => p.name === n);
}, name);
const batchStock = (med, no) => (med.extra.batches.find((x) => x.batchNo === no) || {}).stock;
const toast = () => page.waitForFunction(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' | ') || null)
  .then((h) => h.jsonValue());
const writes = () => page.evaluate(() => window.__sent.filter((s) => s.method !== 'GET').map((s) => s.method + ' ' + s.path));

async function billTwoStrips() {
  const dolo = await medicine('Dolo 650 Tablet');
  return page.evaluate(async (m) => {
    // The sale moved 2 strips off DL24.
    const extra = structuredClone(m.extra);
    extra.batches[0].stock -= 2;
    await window.__realRequest('/products/' + m._id, { method: 'PUT', body: { quantity: m.quantity - 2, extra } });
    const r = await window.__realRequest('/invoices', { method: 'POST', body: {
      clientRef: 'ref-' + Math.random().toString(36).slice(2), date: new Date().toISOString(), app: 'pharmacy',
      paymentMethod: 'cash', customerName: 'Asha', subtotal: 58.1, gst: 2.9, grandTotal: 61, discount: 0,
      items: [{ productId: m._id, productName: m.name, qty: 2, price: 30.5, total: 61, costPrice: 20, unit: 'Strip',
        batchNumber: 'DL24', expiryDate: m.extra.batches[0].expiryDate, gstType: 'include', gstRate: '5%' }] } });
    return r.invoice;
  }, dolo);
}

async function chooseBill(bill) {
  await page.waitForFunction((no) => (Returns.state.bills || []).some((x) => x.invoiceId === no), bill.invoiceId);
  await page.click('#view-s-ret [data-act="bill"]');
  await page.click(`.modal-back .rt-pick:has-text("${bill.invoiceId}")`);
}
async function openReturn(route) {
  // Bills filed straight to the service, as another counter would, reach the screen after a forget.
  await page.evaluate((r) => { Reports.forget(); show(r); }, route);
  await page.waitForSelector(`#view-${route} .rt-tabs`);
}
async function report(route) {
  await page.evaluate((r) => { Reports.forget(); show(r); }, route);
  await page.waitForSelector(`#view-${route} .rp-tiles`);
  return page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
    .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);
}

describe('a sale return', () => {
  it('puts the strip back in its batch, files the note as paid, prints it and lowers the reports', async () => {
    const bill = await billTwoStrips();
    const before = await report('r-sale');
    const profitBefore = await report('r-profit');
    await openReturn('s-ret');
    await chooseBill(bill);
    await page.fill('#view-s-ret [data-qty="0"]', '1');
    await page.keyboard.press('F9');
    assert.equal(await toast(), 'Credit note CN-0001 saved — ₹30.50 to hand back in cash');
    assert.equal(batchStock(await medicine('Dolo 650 Tablet'), 'DL24'), 19);
    const note = await page.evaluate(() => window.__sent.find((s) => s.path === '/credit-notes').body);
    assert.deepEqual([note.invoiceId, note.items[0].price, note.items[0].qty, note.refundMethod, note.restoreStock],
      [bill._id, 30.5, 1, 'cash', false]);

    // The paper, as a PDF read back.
    const sheet = await page.evaluate(() => window.__sheets[0]);
    assert.equal(sheet.o.title, 'Credit note CN-0001');
    const pdfPage = await b.context.newPage();
    await pdfPage.setContent(`<style>${sheet.o.styles}</style>${sheet.html}`);
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-note-')), 'note.pdf');
    await pdfPage.pdf({ path: file });
    await pdfPage.close();
    const words = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    assert.match(words, /CREDIT NOTE CN-0001/);
    assert.match(words, /Credited 30\.50/);
    assert.match(words, /Thirty rupees and Fifty paise only/);
    assert.match(words, /Against bill INV-\d+/);

    const afterSale = await report('r-sale');
    assert.equal(afterSale.Returned, '₹30.50');
    const money = (s) => Number(s.replace(/[^\d.-]/g, ''));
    assert.equal(money(afterSale['Net sale']), money(before['Net sale']) - 30.5);
    const profitAfter = await report('r-profit');
    assert.ok(money(profitAfter.Profit) < money(profitBefore.Profit), `${profitAfter.Profit} under ${profitBefore.Profit}`);
    await page.evaluate(() => { Reports.forget(); show('r-item'); });
    await page.waitForSelector('#view-r-item tbody tr');
    const dolo = await page.$$eval('#view-r-item tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()))
      .find((c) => c[0] === 'Dolo 650 Tablet'));
    assert.equal(dolo[1], '1', 'two sold, one back');
  });

  it('refuses in its cell a count above what is left and a rate above what the bill charged, and says what it filed', async () => {
    const bill = await billTwoStrips();
    const first = await page.evaluate((id) => window.__realRequest('/credit-notes', { method: 'POST', body: { invoiceId: id, refundMethod: 'cash',
      items: [{ productName: 'Dolo 650 Tablet', price: 30.5, qty: 1, unit: 'Strip' }] } }), bill._id);
    assert.ok(first.creditNote);
    const shelfBefore = await medicine('Dolo 650 Tablet');
    await openReturn('s-ret');
    await chooseBill(bill);
    await page.waitForSelector('#view-s-ret [data-qty="0"]');
    const cells = await page.$eval('#view-s-ret [data-qty="0"]', (el) => [...el.closest('tr').cells].map((c) => c.textContent.trim()));
    assert.ok(cells.includes('1 Strip'), `one of the two is left: ${cells.join(' | ')}`);
    const cellOf = (box) => page.$eval(`#view-s-ret [data-${box}="0"]`, (el) => ({
      red: el.getAttribute('aria-invalid') === 'true', words: (el.closest('td').querySelector('.rt-say') || { textContent: '' }).textContent }));
    const saveOff = () => page.$eval('#view-s-ret [data-act="save"]', (el) => el.disabled);
    // [count typed, rate typed, the box refused, its words]
    const cases = [
      ['2', '30.50', 'qty', 'Only 1 Strip left to return on this bill'],
      ['1', '100', 'rate', 'The bill charged ₹30.50 for one — no more comes back'],
    ];
    for (const [qty, rate, box, words] of cases) {
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await page.fill('#view-s-ret [data-qty="0"]', qty);
      await page.fill('#view-s-ret [data-rate="0"]', rate);
      assert.deepEqual(await cellOf(box), { red: true, words }, `${box} ${qty} at ${rate}`);
      assert.deepEqual(await cellOf(box === 'qty' ? 'rate' : 'qty'), { red: false, words: '' });
      assert.equal(await saveOff(), true, 'Save waits for the cell to be put right');
      await page.keyboard.press('F9');
      assert.equal(await toast(), 'Dolo 650 Tablet: ' + words);
    }
    assert.deepEqual(await writes(), [], 'nothing went to the server');
    assert.equal(batchStock(await medicine('Dolo 650 Tablet'), 'DL24'), batchStock(shelfBefore, 'DL24'), 'the shelf is as it was');

    // Put right, below the bill's rate: the note carries the bill's own, and the notice says so.
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await page.fill('#view-s-ret [data-rate="0"]', '25');
    assert.deepEqual([await cellOf('qty'), await cellOf('rate'), await saveOff()], [{ red: false, words: '' }, { red: false, words: '' }, false]);
    await page.keyboard.press('F9');
    assert.match(await toast(), /^Credit note CN-\d+ saved — ₹30\.50 to hand back in cash, at the bill's own rates \(the screen showed ₹25\.00\)$/);
  });

  it('lays the screen out as the counter\'s other screens at 1360 × 850, each figure and column in a cell of its own', async () => {
    await page.setViewportSize({ width: 1360, height: 850 });
    try {
      const bill = await billTwoStrips();
      // The counter's own toolbar and buttons, as the Estimates screen draws them.
      await page.evaluate(() => show('estimate'));
      await page.waitForSelector('#view-estimate .topbar button.primary');
      const day = await page.evaluate((d) => Dates.paperDate(d), bill.date);
      // Read off the bar as drawn when read: a screen drawn again in between
      // leaves the one first found out of the page, with no style at all.
      const look = (bar, button) => page.waitForFunction(([sel, b]) => {
        const el = document.querySelector(sel);
        const btn = el && el.querySelector(b);
        return btn ? { bar: getComputedStyle(el).backgroundColor, button: getComputedStyle(btn).backgroundColor } : null;
      }, [bar, button]).then((h) => h.jsonValue());
      const counter = await look('#view-estimate .topbar', 'button.primary');
      await openReturn('s-ret');
      await page.waitForFunction((no) => (Returns.state.bills || []).some((x) => x.invoiceId === no), bill.invoiceId);
      await page.click('#view-s-ret [data-act="bill"]');
      const row = await page.$eval(`.modal-back .rt-pick:has-text("${bill.invoiceId}")`, (tr) => [...tr.cells].map((c) => c.textContent.trim()));
      assert.deepEqual(row, [bill.invoiceId, 'Asha', day, '₹61.00']);
      await page.click(`.modal-back .rt-pick:has-text("${bill.invoiceId}")`);
      await page.fill('#view-s-ret [data-qty="0"]', '1');
      await page.click('#view-s-ret [data-way="upi"]');
      assert.deepEqual(await look('#view-s-ret .rt-tabs', 'button.primary'), counter);

      const cells = (sel) => page.$$eval(sel, (els) => els.map((k) => {
        const r = k.getBoundingClientRect();
        return { words: [k.querySelector('span').textContent, k.querySelector('b').textContent], left: r.left, right: r.right, top: r.top };
      }));
      const band = await cells('#view-s-ret [data-bill]');
      assert.deepEqual(band.map((c) => c.words), [['Bill', bill.invoiceId], ['Customer', 'Asha'], ['Date', day], ['Bill total', '₹61.00']]);
      const figures = await cells('#view-s-ret [data-fig]');
      assert.deepEqual(figures.map((c) => c.words), [['Taxable', '₹29.05'], ['GST', '₹1.45'], ['To refund', '₹30.50']]);
      for (const set of [band, figures]) {
        set.forEach((c, i) => {
          assert.ok(c.right <= 1360 && c.top < 850, `${c.words[0]} inside the window`);
          if (i) assert.ok(c.left >= set[i - 1].right, `${c.words[0]} beside ${set[i - 1].words[0]}, not over it`);
        });
      }
      const heads = await page.$$eval('#view-s-ret .rt-table th', (ths) => ths.map((th) => th.textContent));
      const line = await page.$eval('#view-s-ret tr[data-row="0"]', (tr) => [...tr.cells].map((c) => c.textContent.trim()));
      assert.deepEqual(heads.slice(0, 7), ['Medicine', 'Batch', 'Expiry', 'Sold', 'Return', 'Rate', 'Amount']);
      assert.deepEqual([line[0], line[1], line[3], line[6]], ['Dolo 650 Tablet', 'DL24', '2 Strip', '₹30.50']);
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it('lists the note on its tab, and its Excel file opens in openpyxl with the money as numbers', async () => {
    await openReturn('s-ret');
    await page.click('#view-s-ret [data-tab="notes"]');
    await page.waitForSelector('#view-s-ret .rt-table');
    await page.evaluate(() => {
      window.__files = [];
      const make = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
    });
    await page.click('#view-s-ret [data-export="excel"]');
    await page.click('.modal-back [data-yes]');
    const bytes = await (await page.waitForFunction(async () => {
      const blob = window.__files[0];
      return blob ? btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer()))) : null;
    })).jsonValue();
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-notes-')), 'notes.xlsx');
    fs.writeFileSync(file, Buffer.from(bytes, 'base64'));
    const book = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '../../lib/workbooks.py'), 'read', file], { encoding: 'utf8' }));
    const rows = book.rows.map((r) => r.map((c) => c[1]));
    const head = rows.findIndex((r) => r[0] === 'Note no.');
    assert.deepEqual(rows[head], ['Note no.', 'Date', 'Customer', 'Items', 'Reason', 'Taxable', 'GST', 'Amount']);
    const cn = book.rows.find((r) => r[0][1] === 'CN-0001');
    assert.deepEqual(cn.slice(3).map((c) => c.slice(0, 2)), [['str', '1'], ['NoneType', null], ['float', 29.05], ['float', 1.45], ['float', 30.5]]);
    assert.equal(cn[2][1], 'Asha');
  });
});

describe('moving the stock', () => {
  it('brings a dropped batch back with MRP and cost, writes one medicine once, and puts it all back when the note is refused', async () => {
    const amox = await medicine('Amoxicillin 500 Capsule');
    const moved = await page.evaluate(async (id) => {
      const r = await API.request('/products/' + id);
      const med = r.product;
      const list = [
        { name: med.name, productId: id, batchNo: 'am-new', qty: 2 },
        { name: med.name, productId: id, batchNo: 'GONE1', expiry: '07/29', qty: 1 },
        { name: 'Not on the shelf', productId: 'nope', batchNo: 'X', qty: 1 },
      ];
      await Returns.moveStock(list, true, { medicines: [med] });
      return (await API.request('/products/' + id)).product;
    }, amox._id);
    assert.deepEqual(await writes(), ['PUT /products/' + amox._id], 'two rows of one medicine: one write');
    assert.equal(batchStock(moved, 'AM-NEW'), 12);
    const back = moved.extra.batches.find((x) => x.batchNo === 'GONE1');
    assert.deepEqual([back.qty, back.expiryDate, back.mrp, back.cost], [1, '07/29', 95, 60]);
    assert.equal(moved.quantity, 28);

    // The service refuses the note: the shelf is as it was before the Save.
    const bill = await billTwoStrips();
    const shelfBefore = await medicine('Dolo 650 Tablet');
    await page.evaluate(() => { window.__refuse = (p) => p === '/credit-notes'; });
    await openReturn('s-ret');
    await chooseBill(bill);
    await page.fill('#view-s-ret [data-qty="0"]', '2');
    await page.click('#view-s-ret [data-act="save"]');
    assert.match(await toast(), /Refused for the test/);
    const shelfAfter = await medicine('Dolo 650 Tablet');
    assert.deepEqual([shelfAfter.quantity, batchStock(shelfAfter, 'DL24')], [shelfBefore.quantity, batchStock(shelfBefore, 'DL24')]);
    assert.equal(await page.$eval('#view-s-ret [data-qty="0"]', (el) => el.value), '2', 'the screen keeps its rows');
  });

  it('refunds into a bank account as "bank"; a purchase return from a missing batch writes nothing', async () => {
    const bill = await billTwoStrips();
    await page.evaluate(async () => {
      for (const a of [{ name: 'Drawer', kind: 'cash', isDefault: true }, { name: 'HDFC', kind: 'bank' }]) {
        await API.request('/accounts', { method: 'POST', body: a });
      }
      await PayInto.load(true);
    });
    await openReturn('s-ret');
    await chooseBill(bill);
    await page.fill('#view-s-ret [data-qty="0"]', '1');
    const hdfc = await page.evaluate(() => PayInto.all().find((a) => a.name === 'HDFC')._id);
    await page.selectOption('#view-s-ret [data-acct]', hdfc);
    await page.keyboard.press('F9');
    await toast();
    const note = await page.evaluate(() => window.__sent.find((s) => s.path === '/credit-notes').body);
    assert.deepEqual([note.refundMethod, note.account], ['bank', hdfc]);

    const dolo = await medicine('Dolo 650 Tablet');
    await page.evaluate(() => { window.__sent = []; });
    const err = await page.evaluate((m) => Returns.file({ sale: false, party: 'Mehta Pharma', list: [
      { name: m.name, productId: m._id, med: m, batchNo: 'DL24', qty: 1, rate: 20 },
      { name: m.name, productId: m._id, med: m, batchNo: 'NOPE', qty: 1, rate: 20 }] }).then(() => '', (e) => e.message), dolo);
    assert.equal(err, 'Dolo 650 Tablet: batch NOPE is not on the shelf');
    assert.deepEqual(await writes(), []);
  });
});

describe('a purchase return', () => {
  it('takes the stock off, files no purchase bill when none was picked, and lowers the dues', async () => {
    await page.evaluate(() => window.__realRequest('/purchases', { method: 'POST', body: {
      vendorName: 'Mehta Pharma', billNo: 'M-77', billDate: new Date().toISOString(), grandTotal: 500, paidAmount: 0, items: [] } }));
    const cet = await medicine('Cetzine 10 Tablet');
    await openReturn('p-ret');
    await page.fill('#view-p-ret [data-sup]', 'Mehta Pharma');
    await page.click('#view-p-ret [data-act="add"]');
    await page.fill('.modal-back [data-find]', 'cetzine');
    await page.click('.modal-back .rt-pick:has-text("Cetzine")');
    await page.fill('#view-p-ret [data-qty="0"]', '2');
    await page.keyboard.press('F9');
    assert.match(await toast(), /^Debit note DN-0001 saved · ₹\d+\.\d\d taken off Mehta Pharma's bills/);
    const body = await page.evaluate(() => window.__sent.find((s) => s.path === '/debit-notes').body);
    assert.equal('purchaseOrderId' in body, false);
    assert.deepEqual([body.vendorName, body.items[0].gstType, body.items[0].price, body.reduceStock], ['Mehta Pharma', 'exclude', 9.32, false], 'a shop that cannot claim GST: 11 at 18 % is 9.32 before it');
    assert.equal(batchStock(await medicine('Cetzine 10 Tablet'), 'CZ9'), batchStock(cet, 'CZ9') - 2);
    const due = await page.evaluate(async () => {
      const p = (await API.request('/purchases?limit=100')).purchases.find((x) => x.billNo === 'M-77');
      return p.grandTotal - p.paidAmount;
    });
    assert.equal(due, 478, '18.64 and 3.36 of GST off the 500 owed');
  });

  it('against his bill refuses more than it brought in less its earlier notes, in the words of the service, moving nothing', async () => {
    const cet = await medicine('Cetzine 10 Tablet');
    const pur = await page.evaluate((m) => window.__realRequest('/purchases', { method: 'POST', body: { vendorName: 'Shah Traders', billNo: 'S-78',
      billDate: new Date().toISOString(), paymentMethod: 'credit', items: [{ productId: m._id, productName: m.name, qty: 3, free: 1,
        unitPrice: 8, gstRate: '18', batchNo: 'CZ9', expiryDate: m.extra.batches[0].expiryDate, mrp: 18 }] } }).then((a) => a.purchase), cet);
    const back = (qty) => ({ adjustDues: true, vendorName: 'Shah Traders', purchaseOrderId: pur._id,
      items: [{ productId: cet._id, productName: cet.name, qty, price: 8, gstType: 'exclude', gstRate: '18', batchNo: 'CZ9' }] });
    // Two of the four that came in went back on an earlier note.
    await page.evaluate(async (body) => { await window.__realRequest('/debit-notes', { method: 'POST', body }); await Suppliers.purchases(true); }, back(2));
    await openReturn('p-ret');
    await page.fill('#view-p-ret [data-sup]', 'Shah Traders');
    await page.click('#view-p-ret [data-act="against"]');
    await page.click('.modal-back .rt-pick:has-text("S-78")');
    await page.click('.modal-back [data-yes]');
    await page.fill('#view-p-ret [data-qty="0"]', '3');
    await page.keyboard.press('F9');
    const words = 'Cetzine 10 Tablet: only 2 of it is left to send back on purchase S-78 — it brought in 4 and earlier notes sent back 2. Send back 2 or less.';
    assert.equal(await toast(), words);
    assert.deepEqual(await writes(), [], 'nothing moved, nothing filed');
    assert.equal(batchStock(await medicine('Cetzine 10 Tablet'), 'CZ9'), batchStock(cet, 'CZ9'));
    const served = await page.evaluate((body) => window.__realRequest('/debit-notes', { method: 'POST', body }).then(() => '', (e) => e.message), back(3));
    assert.equal(served, words, 'the service refuses it in the same words');
  });

  it('reads the medicine afresh before saying a purchase return\'s batch is not on the shelf', async () => {
    const kept = await medicine('Alprax 0.25 Tablet');
    // A purchase filed elsewhere put batch P2 on the shelf after this copy was read.
    await page.evaluate(async (m) => {
      const extra = structuredClone(m.extra);
      extra.batches.push({ batchNo: 'P2', expiryDate: '10/29', stock: 5, mrp: m.mrp, cost: 10 });
      await window.__realRequest('/products/' + m._id, { method: 'PUT', body: { quantity: m.quantity + 5, extra, updatedAt: m.updatedAt } });
    }, kept);
    const err = await page.evaluate((m) => Returns.file({ sale: false, party: 'Shah Traders', medicines: [m], list: [
      { name: m.name, productId: m._id, med: m, batchNo: 'P2', qty: 2, rate: 10 }] }).then(() => '', (e) => e.message), kept);
    assert.equal(err, '');
    assert.equal(batchStock(await medicine('Alprax 0.25 Tablet'), 'P2'), 3);
  });
});

describe('the reports', () => {
  it('grey a deleted bill out of every figure, find and export what is shown, copy it all', async () => {
    const gone = await billTwoStrips();
    await page.evaluate((b) => window.__realRequest('/invoices/' + b._id + '?updatedAt=' + encodeURIComponent(b.updatedAt), { method: 'DELETE' }), gone);
    await report('r-sale');
    // The numbers held since the first Sale report are asked again behind it, and it redraws.
    const cancelledRow = await (await page.waitForSelector('#view-r-sale tr.rp-gone')).textContent();
    const tiles = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#view-r-sale .kpi')]
      .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])));
    assert.match(cancelledRow, new RegExp(gone.invoiceId + '\\s*Cancelled'));
    const bills = await page.$$eval('#view-r-sale tbody tr[data-open]', (trs) => trs.length);
    assert.equal(tiles.Bills, String(bills), 'the deleted one is not counted');

    await page.fill('#view-r-sale [data-find]', 'asha ' + (await page.$eval('#view-r-sale tbody tr[data-open] td', (td) => td.textContent)));
    assert.equal(await page.$eval('#view-r-sale [data-count]', (el) => el.textContent), `1 of ${bills + 1}`);
    const shown = await page.evaluate(() => Export.tableData(document.querySelector('#view-r-sale')).rows.length);
    assert.equal(shown, 1, 'the export holds the rows shown');
    await b.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: b.svc.origin });
    await page.click('#view-r-sale [data-copy]');
    assert.match(await toast(), /Report copied — paste it into a sheet/);
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied.split('\n').length, bills + 2, 'the heading and every row, the hidden ones too');
    assert.match(copied.split('\n')[0], /^Bill\tDate\tCustomer\tPayment\tDiscount\tGST\tTotal/);
    await page.press('#view-r-sale [data-find]', 'Escape');
    assert.equal(await page.$$eval('#view-r-sale tbody tr[hidden]', (trs) => trs.length), 0);
  });

  it('ask for the cancelled numbers behind an open Sale report at most once in 30 seconds', async (t) => {
    // The report reads the page's clock; it is moved on instead of waited for.
    await page.evaluate(() => {
      window.__realNow = Date.now;
      window.__ahead = 0;
      Date.now = () => window.__realNow() + window.__ahead;
    });
    t.after(() => page.evaluate(() => { Date.now = window.__realNow; }));
    const asked = () => page.evaluate(() => window.__sent.filter((s) => s.path === '/invoices/cancelled').length);
    const redraw = (n) => page.evaluate(async (times) => {
      for (let i = 0; i < times; i++) await Reports.draw(document.getElementById('view-r-sale'), 'r-sale');
    }, n);
    await report('r-sale');
    await redraw(4);
    assert.equal(await asked(), 1, 'asked once behind the report, however often it is drawn');
    await page.evaluate(() => { window.__ahead += 29000; });
    await redraw(2);
    assert.equal(await asked(), 1, '29 seconds on');
    await page.evaluate(() => { window.__ahead += 2000; });
    await redraw(2);
    assert.equal(await asked(), 2, '31 seconds on: asked once more');
  });

  it('keep the scroll place on a quiet redraw', async () => {
    await page.setViewportSize({ width: 1200, height: 320 });
    try {
      await report('r-sale');
      const after = (quiet) => page.evaluate(async (q) => {
        const pane = document.getElementById('view-r-sale');
        const wrap = pane.querySelector('.rp-scroll');
        wrap.scrollTop = 120;
        const before = wrap.scrollTop;
        await Reports.draw(pane, 'r-sale', { quiet: q });
        return [before, pane.querySelector('.rp-scroll') !== wrap, pane.querySelector('.rp-scroll').scrollTop];
      }, quiet);
      const [at, redrawn, kept] = await after(true);
      assert.ok(at > 0, 'the report scrolls in this window');
      assert.equal(redrawn, true, 'drawn afresh');
      assert.equal(kept, at);
      assert.equal((await after(false))[2], 0, 'a drawing that is not quiet starts at the top');
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it('hold every row of a long table: only those in view drawn, yet found, copied and exported whole', async () => {
    await page.evaluate(() => {
      const day = Date.now();
      const bills = Array.from({ length: 500 }, (_, i) => ({ _id: 'long' + i, invoiceId: 'LONG-' + String(i).padStart(3, '0'),
        date: new Date(day - i * 60000).toISOString(), customerName: i === 444 ? 'Ravi & "Sons"' : 'Asha', grandTotal: 10, gst: 0.48, items: [] }));
      window.__read = Shelf.read;
      Shelf.read = async () => ({ rows: bills, stale: false, warm: true, at: day });
      Reports.forget();
      show('r-sale');
    });
    try {
      await page.waitForSelector('#view-r-sale tr[data-key="long0"]');
      const drawn = () => page.$$eval('#view-r-sale tbody tr[data-open]', (trs) => trs.map((tr) => tr.dataset.key));
      assert.ok((await drawn()).length < 200, 'a window of the 500 rows');
      await page.$eval('#view-r-sale .rp-scroll', (el) => { el.scrollTop = el.scrollHeight; });
      await page.waitForSelector('#view-r-sale tr[data-key="long499"]');

      // The bill deleted earlier today stands among them as a cancelled row.
      const all = 500 + await page.evaluate(() => Reports.cancelledNumbers().then((c) => c.length));
      await page.fill('#view-r-sale [data-find]', 'ravi & "sons"');
      assert.equal(await page.$eval('#view-r-sale [data-count]', (el) => el.textContent), `1 of ${all}`);
      assert.deepEqual(await drawn(), ['long444']);
      await page.click('#view-r-sale tr[data-key="long444"] td');
      await page.waitForSelector('.modal-back');
      await page.evaluate(() => [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click()));

      await page.click('#view-r-sale [data-copy]');
      const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
      assert.equal(copied.length, all + 1, 'the heading and every row');
      assert.equal(copied.filter((l) => l.startsWith('LONG-')).length, 500);
      const ravi = copied.find((l) => l.startsWith('LONG-444')).split('\t');
      assert.equal(ravi[2], 'Ravi & "Sons"');

      await page.evaluate(() => {
        window.__files = [];
        const make = URL.createObjectURL.bind(URL);
        URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
      });
      await page.click('#view-r-sale [data-export="excel"]');
      await page.click('.modal-back [data-yes]');
      const sheet = await (await page.waitForFunction(async () => window.__files[0]
        && Export.readXlsx(new Uint8Array(await window.__files[0].arrayBuffer())))).jsonValue();
      const bills = sheet.filter((r) => /^LONG-/.test(r[0]));
      assert.deepEqual(bills.map((r) => [r[0], r[2]]), [['LONG-444', 'Ravi & "Sons"']], 'the export holds the row found');
      assert.equal(sheet.find((r) => r[0] === 'Bill').length, 7, 'the buttons column stays out');
    } finally {
      await page.evaluate(() => { Shelf.read = window.__read; Reports.forget(); });
    }
  });

  it('show another shop none of the first shop\'s bills', async () => {
    await page.evaluate(() => Reports.load());
    await page.evaluate(() => signOut());
    await page.waitForSelector('#signin:not([hidden])');
    await page.click('#toSignin').catch(() => {});
    await signUp(b, page, { shop: 'Other Medicals', phone: '9811100292' });
    const tiles = await report('r-sale');
    assert.equal(tiles.Bills, '0');
    assert.equal(await page.$$eval('#view-r-sale tr.rp-gone', (trs) => trs.length), 0);
  });
});
