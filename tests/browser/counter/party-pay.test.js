// Who the bill is for and how it is paid, at the counter against the local
// service: a regular customer picked from the list and their last rate, the
// full patient block an H1 medicine forces, change and shortfall, money past
// the bill kept against the old due, and the UPI square read back by a
// barcode reader.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { SHELF, stockShelf, toCounter, shelfIds } = require('../../lib/shelf');

const MEENA = { name: 'Meena Iyer', phone: '9822200002' };
let b;
let page;
let oldBills;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100011' });
  // Bills of round sums up to ₹800 are made of one strip of Dolo: its box is printed at ₹1,000 here,
  // as no line is billed above the MRP of its batch on the shelf.
  await stockShelf(page, SHELF().map((p) => (!p.name.startsWith('Dolo') ? p
    : { ...p, mrp: 1000, extra: { ...p.extra, batches: p.extra.batches.map((x) => ({ ...x, mrp: 1000 })) } })));
  // A regular: two credit bills from before, the older first, one strip of Dolo each.
  const { 'Dolo 650 Tablet': dolo, 'Cough syrup': syrup } = await shelfIds(page, ['Dolo 650 Tablet', 'Cough syrup']);
  oldBills = await page.evaluate(async ([who, dolo, syrup]) => {
    const filed = [];
    for (const [day, total, rate] of [['2026-01-05T10:00:00.000Z', 120, 28], ['2026-02-05T10:00:00.000Z', 80, 29]]) {
      const ans = await API.request('/invoices', { method: 'POST', body: {
        customerName: who.name, customerPhone: '+91 ' + who.phone, paymentMethod: 'credit', grandTotal: total, creditPaid: 0, date: day,
        items: [{ productId: dolo, productName: 'Dolo 650 Tablet', qty: 1, price: rate, total: rate, unit: 'Strip' },
          { productId: syrup, productName: 'Cough syrup', qty: 1, price: total - rate, total: total - rate, unit: 'Bottle' }],
      } });
      filed.push(ans.invoice);
    }
    return filed;
  }, [MEENA, dolo, syrup]);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.evaluate(() => {
    // A saved bill left up in the studio is put away, as its Back would.
    if (InvoiceStudio.current()) InvoiceStudio.current().close(true);
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Settings.set('skin', 'pharmacy');
    Settings.set('printPatient', true);
    Settings.set('rxWarn', false);
    Bill.forget();
    show('billing');
  });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
});

const textOf = (sel) => page.evaluate((s) => { const el = document.querySelector(s); return el ? el.textContent : null; }, sel);
const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);

// One medicine on the bill at a rate of our choosing.
async function billOf(rupees, name = 'dolo') {
  await page.fill('#entry', name);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1);
  await page.evaluate((r) => {
    const line = Bill.state.lines[0];
    Bill.set(line, 'price', r);
    Bill.changed();
  }, rupees);
  await page.waitForFunction((r) => Math.abs(Bill.totals().grandTotal - r) < 0.001, rupees);
}

describe('the party block', () => {
  it('offers a regular customer as the name is typed, and their last rate beside the medicine', async () => {
    await page.click('#pb-name');
    await page.keyboard.type('Mee');
    await page.waitForSelector('.pl-row');
    assert.match(await textOf('.pl-row'), /Meena Iyer.*2 bills/);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.customerPhone !== '');
    assert.equal(await page.evaluate(() => Bill.state.customerPhone), '+91 ' + MEENA.phone);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await page.waitForFunction((who) => PartyHistory.lastTo('Dolo 650 Tablet', who, 'Strip'), MEENA);
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-last');
    // The newer strip sale wins: ₹29.00 on 05/02.
    assert.match(await textOf('.bl-last'), /^last 29\.00 · 05\/02$/);
  });

  it('a customer whose bills land after the name is typed is offered when they do', async () => {
    // Filed at another counter: this computer's kept copy of the bills lacks it.
    const { 'Dolo 650 Tablet': dolo } = await shelfIds(page, ['Dolo 650 Tablet']);
    await page.evaluate((id) => API.request('/invoices', { method: 'POST', body: { customerName: 'Kavita Rao', paymentMethod: 'cash',
      grandTotal: 30, items: [{ productId: id, productName: 'Dolo 650 Tablet', qty: 1, price: 30, total: 30, unit: 'Strip' }] } }), dolo);
    let go;
    const gate = new Promise((r) => { go = r; });
    await page.route('**/api/invoices**', async (r) => {
      if (r.request().method() === 'GET') await gate;
      r.continue().catch(() => {});
    });
    await page.evaluate(() => { Reports.forget(); Parties.forget(); Parties.load(); });
    await page.click('#pb-name');
    await page.keyboard.type('Kav');
    go();
    await page.waitForSelector('.pl-row');
    await page.unroute('**/api/invoices**');
    assert.match(await textOf('.pl-row'), /Kavita Rao.*1 bill/);
  });

  it('an H1 medicine opens the full patient block on a shop that keeps it short', async () => {
    await page.evaluate(() => Settings.set('printPatient', false));
    await page.waitForFunction(() => document.querySelector('#pb-name') && document.querySelector('#pb-name').placeholder === 'Customer name');
    assert.equal(await page.$('#pb-age'), null);
    await page.fill('#entry', 'alprax');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1);
    await page.waitForFunction(() => document.querySelector('#pb-name').placeholder === 'Patient name');
    for (const id of ['#pb-age', '#pb-sex', '#pb-reg', '#pb-docaddr', '#pb-doctor2', '#pb-addr']) assert.ok(await page.$(id), id);
  });
});

describe('loyalty points', () => {
  it('a phone with 1,250 points on a bill of ₹800 can use 800 of them, and no fewer than the least at a time', async () => {
    await page.evaluate(async () => API.request('/invoices', { method: 'POST', body: {
      customerName: 'Gopal', customerPhone: '9833300003', paymentMethod: 'cash', grandTotal: 125000, date: '2026-01-10T10:00:00.000Z',
      items: [{ productId: (await API.request('/products', { method: 'POST', body: { name: 'Wheelchair', category: 'General' } })).product._id,
        productName: 'Wheelchair', qty: 1, price: 125000, total: 125000, unit: 'Pcs' }],
    } }));
    await page.fill('#pb-phone', '98333 00003');
    await page.focus('#entry');
    await billOf(800);
    await page.waitForSelector('#pointsBox');
    assert.match(await textOf('.mb-points'), /^Points \(1250\)$/);
    await page.fill('#pointsBox', '1000');
    await page.focus('#entry');
    await toastSays(/^1250 points on this phone; 800 can go on this bill$/);
    assert.equal(await page.evaluate(() => Bill.state.pointsUsed), 800);
    await page.evaluate(() => Settings.set('loyaltyMin', 50));
    await page.waitForSelector('#pointsBox');
    await page.fill('#pointsBox', '20');
    await page.focus('#entry');
    await toastSays(/^At least 50 points at a time - Settings → Billing$/);
    assert.equal(await page.evaluate(() => Bill.state.pointsUsed), 0);
    await page.evaluate(() => Settings.set('loyaltyMin', 0));
  });
});

describe('paying', () => {
  it('₹500 for a ₹430 bill gives ₹70.00 back; ₹400 with nobody named cannot be collected', async () => {
    await billOf(430);
    await page.fill('#recvBox', '500');
    await page.waitForFunction(() => /Return₹70\.00/.test(document.querySelector('#payOut').textContent));
    await page.fill('#recvBox', '400');
    await page.waitForFunction(() => /Still due₹30\.00/.test(document.querySelector('#payOut').textContent));
    assert.match(await textOf('#payOut'), /Nobody is named on this bill — add a customer \(F2\) or this ₹30\.00 cannot be collected from anyone/);
  });

  it('Cash + UPI fills the UPI part with what is left after the advance, and a hand-typed UPI part stays', async () => {
    await billOf(430);
    await page.evaluate(() => { Bill.state.payMethod = 'split'; Bill.changed(); });
    await page.fill('#splitCash', '100');
    assert.equal(await page.inputValue('#splitUpi'), '330');
    await page.fill('#splitUpi', '300');
    await page.fill('#splitCash', '50');
    assert.equal(await page.inputValue('#splitUpi'), '300');
    await page.waitForFunction(() => /Still due₹80\.00/.test(document.querySelector('#payOut').textContent));
  });

  it('a discount in per cent shows the rupees it takes off', async () => {
    await billOf(400);
    await page.click('#dtypeBtn');
    await page.waitForFunction(() => Bill.state.discountIsPercent);
    await page.click('#discBox');
    await page.keyboard.type('10');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Math.abs(Bill.totals().grandTotal - 360) < 0.001);
    assert.equal(await textOf('.mb-disc .mb-discoff'), '− ₹40.00');
  });

  it('Enter walks Cash + UPI from the cash part to the UPI part to Save', async () => {
    await billOf(430);
    await page.click('[data-pay="split"]');
    await page.waitForSelector('#splitCash');
    await page.click('#splitCash');
    await page.keyboard.type('100');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'splitUpi');
    assert.equal(await page.inputValue('#splitUpi'), '330');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'saveBtn');
    assert.deepEqual(await page.evaluate(() => Bill.state.split.cash + '+' + Bill.state.split.upi), '100+330');
  });

  it('the rate just billed shows beside the medicine on the same customer\'s next bill', async () => {
    const who = { name: 'Ravi Menon', phone: '9822200077' };
    const name = async () => {
      await page.fill('#pb-name', who.name);
      await page.fill('#pb-phone', who.phone);
      await page.focus('#entry');
    };
    await name();
    await billOf(31);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => Bill.state.lines.length === 0 && !Bill.state.customerName);
    // The saved bill's paper put away, as its Back would, and the next customer's bill begun.
    await page.evaluate(() => { if (InvoiceStudio.current()) InvoiceStudio.current().close(true); show('billing'); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await name();
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-last');
    const today = await page.evaluate(() => { const d = new Date(); return String(d.getDate()).padStart(2, '0') + '/' + String(d.getMonth() + 1).padStart(2, '0'); });
    assert.equal(await textOf('.bl-last'), 'last 31.00 · ' + today);
  });

  it('money past the bill kept against the old due files a receipt against the oldest bill', async () => {
    await page.fill('#pb-name', MEENA.name);
    await page.fill('#pb-phone', MEENA.phone);
    await page.focus('#entry');
    await billOf(430);
    await page.waitForSelector('.mb-olddue');
    assert.match(await textOf('.mb-olddue'), /Old due · 2 bills₹200\.00/);
    await page.fill('#recvBox', '500');
    await page.waitForSelector('#payOldTick');
    assert.match(await textOf('.mb-tick'), /Keep ₹70\.00 of it against the old due/);
    await page.check('#payOldTick');
    await page.waitForFunction(() => Bill.payNow(Bill.totals().grandTotal).oldPaid === 70);
    await page.keyboard.press('Control+s');
    await toastSays(/₹70\.00 taken against the old due/);
    const after = await page.evaluate(async (ids) => {
      const pays = await API.request('/payments?party=' + encodeURIComponent('Meena Iyer') + '&partyKind=customer&limit=500');
      const older = await API.request('/invoices/' + ids[0]);
      const newer = await API.request('/invoices/' + ids[1]);
      return { pays: pays.payments, older: older.invoice.creditPaid, newer: newer.invoice.creditPaid || 0 };
    }, oldBills.map((x) => x._id));
    assert.equal(after.pays.length, 1);
    assert.deepEqual(after.pays[0].allocations.map((a) => [a.bill, a.amount]), [[oldBills[0]._id, 70]]);
    assert.equal(after.pays[0].method, 'cash');
    assert.deepEqual([after.older, after.newer], [70, 0]);
  });
});

describe('the advance, the commission and the same salt', () => {
  it('an advance held for the customer pays the bill, and the server sets it against the bill', async () => {
    const voucher = await page.evaluate(async () => (await API.request('/payments', { method: 'POST', body: {
      direction: 'received', partyName: 'Kiran Rao', partyKind: 'customer', amount: 100, method: 'cash', note: 'Advance for insulin',
    } })).payment._id);
    await page.fill('#pb-name', 'Kiran Rao');
    await page.focus('#entry');
    await billOf(430);
    await page.waitForFunction(() => /Advance with you₹100\.00/.test((document.querySelector('.mb-advance') || {}).textContent || ''));
    await page.keyboard.press('Alt+j');
    await toastSays(/^₹100\.00 of their advance pays this bill$/);
    assert.match(await textOf('.mb-topay'), /To pay now₹330\.00/);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => Bill.state.lines.length === 0);
    const left = await page.evaluate(async (id) => {
      for (;;) {
        const ans = await API.request('/payments?party=' + encodeURIComponent('Kiran Rao') + '&partyKind=customer');
        const v = ans.payments.find((x) => x._id === id);
        if (v && v.unallocated !== undefined) return v.unallocated;
        await new Promise((r) => setTimeout(r, 50));
      }
    }, voucher);
    assert.equal(left, 0);
  });

  it('Alt+K asks for the doctor first, then sets their commission, shown beside the bill and not in its money', async () => {
    await billOf(420);
    await page.keyboard.press('Alt+k');
    await toastSays(/^Name the doctor first — then Alt\+K sets their commission$/);
    await page.fill('#pb-doctor', 'Dr. B. K. Sen');
    await page.focus('#entry');
    await page.keyboard.press('Alt+k');
    await page.waitForSelector('[data-dc-pct]');
    await page.fill('[data-dc-pct]', '150');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.dc-err').textContent === 'A % from 0 to 100.');
    await page.fill('[data-dc-pct]', '10');
    await page.keyboard.press('Enter');
    // 420 with 5 % GST inside: 400 before GST, 10 % of it.
    await toastSays(/^Dr\. B\. K\. Sen — 10% commission: ₹40\.00 on this bill$/);
    await page.waitForSelector('.mb-dccomm');
    assert.match(await textOf('.mb-dccomm'), /Dr's commission · 10%40\.00/);
    assert.equal(await page.evaluate(() => Bill.totals().grandTotal), 420);
  });

  it('Alt+O on a medicine lists the shelf\'s brands of the same salt, or says it has none', async () => {
    await page.evaluate(() => Settings.set('saltMode', true));
    await page.evaluate(() => API.request('/products', { method: 'POST', body: { name: 'Mox 500', brand: 'Ranbaxy', sellingPrice: 80, mrp: 80, purchasePrice: 50,
      gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: 5, extra: { app: 'pharmacy', salt: 'amoxicillin 500mg' } } }));
    await toCounter(page);
    // The shelf is read from this computer's kept copy first; the server's, with Mox 500, lands after.
    await page.waitForFunction(() => Launch._app.medicines.some((m) => m.name === 'Mox 500'));
    await page.fill('#entry', 'amoxicillin');
    await page.waitForSelector('.bl-m');
    await page.keyboard.press('Alt+o');
    await page.waitForSelector('.sx-list');
    assert.equal(await textOf('.modal h3'), 'Same salt as Amoxicillin 500 Capsule');
    await page.waitForFunction(() => /In the market \(the national list\)/.test(document.querySelector('.sx-list').textContent));
    const list = await textOf('.sx-list');
    assert.match(list, /^Same salt and strength — on your shelf1Mox 500amoxicillin 500mg/);
    assert.doesNotMatch(list, /Nothing else on your shelf/);
    await page.evaluate(() => [...document.querySelectorAll('.modal-back')].forEach((m) => m.querySelector('[data-close]').click()));
    await page.evaluate(() => Settings.set('saltMode', false));
  });
});

describe('charges', () => {
  it('a delivery charge kept for every new bill is on the next one, and its chip\'s × stops that', async () => {
    await billOf(100);
    await page.keyboard.press('Alt+c');
    await page.waitForSelector('[data-ch-name]');
    await page.fill('[data-ch-name]', 'Delivery');
    await page.fill('[data-ch-amt]', '30');
    await page.check('[data-ch-keep]');
    await page.focus('[data-ch-amt]');
    await page.keyboard.press('Enter');
    await toastSays(/^Delivery ₹30\.00 on this bill$/);
    await page.waitForFunction(() => Math.abs(Bill.totals().grandTotal - 130) < 0.001);
    await page.evaluate(() => { Bill.forget(); show('billing'); });
    await page.waitForFunction(() => Bill.state.charges.length === 1 && Bill.state.charges[0].name === 'Delivery');
    await page.waitForSelector('[data-charge="0"]');
    assert.equal(await page.getAttribute('[data-charge="0"]', 'placeholder'), '30');
    await page.keyboard.press('Alt+c');
    await page.waitForSelector('[data-stop="Delivery"]');
    await page.click('[data-stop="Delivery"]');
    await toastSays(/^Delivery no longer goes on every new bill$/);
    await page.evaluate(() => { [...document.querySelectorAll('.modal-back')].forEach((m) => m.querySelector('[data-close]').click()); Bill.forget(); show('billing'); });
    await page.waitForFunction(() => document.querySelector('#view-billing .bl'));
    assert.equal(await page.evaluate(() => Bill.state.charges.length), 0);
  });
});

describe('the UPI square', () => {
  it('encodes the bill\'s upi:// link so that a barcode reader reads the same text back', async (t) => {
    if (!(await page.evaluate(() => typeof window.QR !== 'undefined' || typeof QR !== 'undefined'))) { t.skip('no QR encoder on this page'); return; }
    await page.evaluate(() => Settings.set('upiId', 'asha.medicals@okicici'));
    await billOf(250);
    await page.keyboard.press('Alt+q');
    await page.waitForSelector('.qr-box svg');
    assert.equal(await page.evaluate(() => Bill.state.payMethod), 'upi');
    const link = await page.getAttribute('.qr-box', 'data-upi');
    assert.match(link, /^upi:\/\/pay\?pa=asha\.medicals@okicici&pn=Asha%20Medicals&am=250\.00&cu=INR$/);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-qr-'));
    const png = path.join(dir, 'square.png');
    await (await page.$('.qr-box svg')).screenshot({ path: png });
    const read = execFileSync('zbarimg', ['--quiet', '--raw', png], { encoding: 'utf8' }).trim();
    fs.rmSync(dir, { recursive: true, force: true });
    assert.equal(read, link);
  });
});
