// One figure for a party on every screen, read from the service's standing:
// a bill collected by a receipt and then corrected below it leaves money held
// for the customer on the register, at the counter, on her page's head and on
// her statement's last line; a receipt set against another customer's bill
// leaves that bill owed, on the register and in the Collect dialog, which
// reads the bills afresh as it opens; with the standing out of reach the
// register works from the bills on this computer and says so.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, direct } = require('../../lib/counter');
const { stockShelf, toCounter, shelfIds } = require('../../lib/shelf');

const SITA = { name: 'Sita Devi', phone: '9876500050' };
const MOHAN = { name: 'Mohan Lal', phone: '9876500061' };
const RAVI = { name: 'Ravi Verma' };
let b;
let page;
let other;   // another counter of the shop, straight to the service
let mohanBill;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Standing Medicals', phone: '9811100071' });
  await stockShelf(page);
  // The bills filed here are of the shop's own goods, which carry no MRP.
  const { Sundries: goods } = await shelfIds(page, ['Sundries']);
  other = direct(b, await page.evaluate(() => localStorage.getItem('ph_access')));
  const line = (total) => [{ productId: goods, productName: 'Sundries', qty: 1, price: total, paidPrice: total, total, gstType: 'na' }];
  const credit = (who, total, more = {}) => ({ customerName: who.name, customerPhone: who.phone, paymentMethod: 'credit', grandTotal: total,
    subtotal: total, items: line(total), ...more });
  // Sita: a ₹100 bill on credit, collected by a ₹100 receipt, then corrected to ₹40.
  const sita = (await other('POST', '/invoices', credit(SITA, 100, { patientSex: 'Female' }))).invoice;
  await other('POST', '/payments', { direction: 'received', partyName: SITA.name, partyKind: 'customer', amount: 100, method: 'cash',
    note: 'Collection', allocations: [{ kind: 'invoice', bill: sita._id, amount: 100 }] });
  const filed = (await other('GET', '/invoices/' + sita._id)).invoice;
  const fixed = await other('PUT', '/invoices/' + sita._id, { ...filed, grandTotal: 40, subtotal: 40, items: line(40) });
  assert.equal(fixed.invoice.grandTotal, 40, JSON.stringify(fixed));
  // Mohan: a ₹250 bill on credit; Ravi's receipt names it, and the service keeps Ravi's money his own.
  mohanBill = (await other('POST', '/invoices', credit(MOHAN, 250))).invoice;
  await other('POST', '/payments', { direction: 'received', partyName: RAVI.name, partyKind: 'customer', amount: 250, method: 'cash',
    note: 'For Mohan', allocations: [{ kind: 'invoice', bill: mohanBill._id, amount: 250 }] });
  const books = (await other('GET', '/parties/standing?kind=customer&name=' + encodeURIComponent(SITA.name) + '&phone=' + SITA.phone)).standing;
  assert.deepEqual([books.due, books.advance, books.balance], [0, 60, -60], 'the shop holds ₹60 of Sita\'s in the books');
});
after(() => { if (page && page.problems.length) console.log(page.problems.join('\n')); });
after(async () => { if (b) await b.close(); });

// The register's row naming `name`, as a chemist reads it: the figure under "Owes you".
const rowWith = (name) => page.locator('[data-dir] tr[data-row]').filter({ has: page.locator('td > b', { hasText: name }) });
const owesCell = (name) => rowWith(name).locator('td.num');
async function register() {
  await page.evaluate(() => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close], [data-cancel]').click());
    show('dir-sup');
    show('dir-cust');
  });
  await page.waitForSelector('[data-dir] tr[data-row]');
}

describe('a party\'s money read from the service', () => {
  it('shows the ₹60 held for Sita on the register, her page\'s head and her statement\'s last line', async () => {
    await register();
    await page.waitForFunction((name) => [...document.querySelectorAll('[data-dir] tr[data-row]')]
      .some((tr) => tr.querySelector('td > b').textContent === name && /You hold ₹60\.00/.test(tr.textContent)), SITA.name);
    assert.equal((await owesCell(SITA.name).textContent()).trim(), 'You hold ₹60.00');
    assert.equal(await rowWith(SITA.name).locator('[data-settle]').count(), 0, 'nothing to collect');

    await rowWith(SITA.name).click();
    await page.waitForSelector('[data-dir-page] [data-page-held]');
    await page.click('[data-dir-page] [data-period="all"]');
    await page.waitForFunction(() => !/reading/.test(document.querySelector('[data-dir-page] .dir-count').textContent)
      && document.querySelector('[data-period="all"]').classList.contains('on'));
    const head = await page.evaluate(() => {
      const glance = Object.fromEntries([...document.querySelectorAll('.dir-glance div')].map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent]));
      return {
        due: document.querySelector('[data-page-due]').textContent, held: document.querySelector('[data-page-held]').parentElement.textContent,
        received: glance.Received, closing: document.querySelector('[data-closing]').textContent, apart: !!document.querySelector('[data-apart]'),
      };
    });
    assert.equal(head.due, '₹0.00');
    assert.match(head.held, /Nothing outstanding\s*You hold₹60\.00of hers/);
    assert.equal(head.received, '₹100.00', 'the money she handed in, of which ₹60 is held');
    assert.equal(head.closing, '₹60.00 held');
    assert.equal(head.apart, false, 'the rows come to what the books say');
    const rows = await page.$$eval('[data-tab-body] tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(3, 5).map((c) => c.textContent.trim())));
    assert.deepEqual(rows.sort(), [['', '₹40.00'], ['', '₹60.00'], ['₹40.00', '']],
      'the corrected bill, the receipt\'s part on it, and what it left on account');
  });

  it('offers the ₹60 at the counter when Sita is named on a bill', async () => {
    await toCounter(page);
    await page.evaluate(() => { Settings.set('skin', 'pharmacy'); Bill.forget(); show('billing'); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await page.fill('#pb-name', SITA.name);
    await page.fill('#pb-phone', SITA.phone);
    await page.fill('#entry', 'dolo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1);
    // Back in the item box, as the next medicine is typed: the block is drawn there.
    await page.focus('#pb-name');
    await page.focus('#entry');
    await page.waitForFunction(() => /Advance with you₹60\.00/.test((document.querySelector('.mb-advance') || {}).textContent || ''));
    assert.equal(await page.$('.mb-olddue'), null, 'no old due');
    await page.evaluate(() => { Bill.forget(); });
  });

  it('leaves Mohan owing his whole bill after Ravi\'s receipt named it, and the Collect dialog reads his bills afresh', async () => {
    await register();
    await page.waitForFunction((name) => [...document.querySelectorAll('[data-dir] tr[data-row]')]
      .some((tr) => tr.querySelector('td > b').textContent === name && tr.querySelector('td.num').textContent === '₹250.00'), MOHAN.name);
    assert.equal((await owesCell(RAVI.name).textContent()).trim(), 'You hold ₹250.00', 'Ravi\'s money stays his');
    const dialog = async () => {
      await rowWith(MOHAN.name).locator('[data-settle]').click();
      await page.waitForSelector('.modal .dues-sub');
      return page.evaluate(() => ({
        sub: document.querySelector('.modal .dues-sub').textContent,
        amount: document.querySelector('.modal [data-amount]').value,
        bills: [...document.querySelectorAll('.modal [data-bills] tbody tr')].map((tr) => [...tr.cells].slice(1, 4).map((c) => c.textContent)),
      }));
    };
    const first = await dialog();
    assert.match(first.sub, /^₹250\.00 outstanding across 1 bill\./);
    assert.equal(first.amount, '250.00');
    assert.deepEqual(first.bills.map((r) => [r[0], r[2]]), [[mohanBill.invoiceId, '₹250.00']]);
    await page.click('.modal [data-cancel]');

    // Another counter collects ₹100 of it while the register stands as drawn.
    await other('POST', '/payments', { direction: 'received', partyName: MOHAN.name, partyKind: 'customer', amount: 100, method: 'upi',
      note: 'Collection', allocations: [{ kind: 'invoice', bill: mohanBill._id, amount: 100 }] });
    assert.equal((await owesCell(MOHAN.name).textContent()).trim(), '₹250.00', 'the register as drawn');
    const second = await dialog();
    assert.match(second.sub, /^₹150\.00 outstanding across 1 bill\./);
    assert.deepEqual(second.bills.map((r) => [r[0], r[2]]), [[mohanBill.invoiceId, '₹150.00']]);
    await page.click('.modal [data-cancel]');
  });

  it('works the register out from the bills on this computer when the standings cannot be read, and says so', async () => {
    await page.route('**/api/parties/standing*', (route) => route.abort());
    try {
      await register();
      await page.waitForSelector('[data-dir] [data-behind]');
      assert.match(await page.textContent('[data-dir] [data-behind]'),
        /^What each party owes could not be read from the server \(.+\) — the figures here are worked out from the bills on this computer and may be behind\.$/);
      await page.waitForFunction((name) => [...document.querySelectorAll('[data-dir] tr[data-row]')]
        .some((tr) => tr.querySelector('td > b').textContent === name && tr.querySelector('td.num').textContent === '₹150.00'), MOHAN.name);
      assert.equal((await owesCell(SITA.name).textContent()).trim(), '—', 'her bill is paid on this computer\'s copy; what is held is not known here');
    } finally {
      await page.unroute('**/api/parties/standing*');
    }
  });
});
