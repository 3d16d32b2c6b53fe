// The saved bill's "Your WhatsApp" on the shipped page, with the host played
// by a page script that holds a bill until the test lets it go and answers busy meanwhile:
// pressed again while the bill is going it sends nothing more, and a bill
// that waited for a busy WhatsApp goes 15 s after the one it waited for. The
// page's clock is moved by the test; nothing waits 15 s.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct } = require('../../lib/counter');

let b;
let page;
const bills = [];

// WhatsApp's window: one bill at a time, finished when the test says so.
function fakeHost() {
  window.went = [];
  window.busyTold = 0;
  let going = null;
  window.Native = {
    invoke: async (name, args) => {
      // No printer here: the bill's PDF is the page's own drawing.
      if (name !== 'whatsapp_send') throw new Error('not on this computer');
      if (going) { window.busyTold += 1; throw JSON.stringify({ error: 'busy', steps: [] }); }
      window.went.push({ phone: args.phone, name: args.name, at: Date.now() });
      return new Promise((resolve) => {
        going = () => { going = null; window.doneAt = Date.now(); resolve({ sent: true, outcome: 'sent', pdf: 'document', steps: [] }); };
        window.finish = () => going && going();
      });
    },
    listen: async () => 1,
    unlisten: async () => {},
  };
}

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Send Once Medicals', phone: '9811100731' });
  const server = direct(b, await page.evaluate(() => API.tokens.access()));
  const m = (await server('POST', '/products', { name: 'Dolo 650', sellingPrice: 30, mrp: 30, gstType: 'na', unit: 'Strip', quantity: 20,
    extra: { app: 'pharmacy', batches: [{ batchNo: 'DL1', expiryDate: '12/29', stock: 20, mrp: 30 }] } })).product;
  for (const [name, phone] of [['Asha', '9822012345'], ['Kiran', '9822054321']]) {
    bills.push((await server('POST', '/invoices', {
      clientRef: 'wa-' + name, date: new Date().toISOString(), paymentMethod: 'cash', customerName: name, customerPhone: phone,
      items: [{ productId: m._id, productName: m.name, qty: 1, price: 30, total: 30, batchNumber: 'DL1', unit: 'Strip', gstType: 'na' }],
      subtotal: 30, gst: 0, grandTotal: 30,
    })).invoice);
  }
  await page.clock.install();
  await page.evaluate(fakeHost);
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.evaluate(() => {
    if (InvoiceStudio.current()) InvoiceStudio.current().close(true);
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    localStorage.setItem('nv_waweb_on', '1');
    localStorage.removeItem('nv_waweb_count_v1');
    window.went = [];
    window.busyTold = 0;
  });
});

const studio = (bill) => page.evaluate((x) => { InvoiceStudio.open(x, {}); }, bill);
const press = () => page.click('.bs-studio [data-bs="waown"]');
const sentToasts = () => page.$$eval('.toast', (ts) => ts.map((t) => t.textContent).filter((w) => w.startsWith('Sent on WhatsApp')));

describe("the saved bill's own WhatsApp", () => {
  it('pressed twice, and again while the bill is going, sends it once', async () => {
    await page.evaluate(() => localStorage.setItem('nv_waweb_mode', 'auto'));
    await studio(bills[0]);
    await page.dblclick('.bs-studio [data-bs="waown"]');
    await page.waitForFunction(() => window.went.length === 1);
    await press();                                   // still going: the press joins it
    await page.evaluate(() => window.finish());
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.startsWith('Sent on WhatsApp')));
    assert.deepEqual(await page.evaluate(() => window.went.map((x) => [x.phone, x.name])), [['919822012345', `${bills[0].invoiceId}.pdf`]]);
    assert.equal(await page.evaluate(() => window.busyTold), 0, 'nothing else knocked on WhatsApp');
    assert.deepEqual(await sentToasts(), ['Sent on WhatsApp to Asha, with the PDF']);
    assert.equal(await page.evaluate(() => WaWeb.counts().n), 1);
  });

  it('a bill that waited for a busy WhatsApp goes 15 s after the bill it waited for', async () => {
    await page.evaluate(() => localStorage.setItem('nv_waweb_mode', 'auto'));
    await studio(bills[0]);
    await press();
    await page.waitForFunction(() => window.went.length === 1);
    // Kiran's bill meanwhile: WhatsApp is busy, so it waits its turn.
    await studio(bills[1]);
    await press();
    await page.waitForFunction(() => window.busyTold >= 1);
    await page.evaluate(() => window.finish());
    // Past its next try: Asha's bill went a moment ago, so Kiran's still waits.
    await page.clock.fastForward(5000);
    assert.equal(await page.evaluate(() => window.went.length), 1, 'not before the gap');
    await page.clock.fastForward(15000);
    await page.waitForFunction(() => window.went.length === 2);
    const [gap, phone] = await page.evaluate(() => [window.went[1].at - window.doneAt, window.went[1].phone]);
    assert.equal(phone, '919822054321');
    assert.ok(gap >= 15000, `Kiran's bill went ${gap / 1000} s after Asha's`);
    await page.evaluate(() => window.finish());
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Sent on WhatsApp to Kiran, with the PDF'));
    assert.equal(await page.evaluate(() => WaWeb.counts().n), 2);
    assert.deepEqual(page.problems, []);
  });
});
