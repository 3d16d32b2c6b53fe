// A ledger created in the look with an opening dated inside closed books: the
// screen asks before anything is made, a No makes nothing and a Yes makes the
// ledger without its opening; and when the books close between that look and
// the write, the ledger made is taken back. Keys in Chromium on the real service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'Closed Books Medicals', name: 'Kavya', phone: '9830000997', password: 'secret1' };

// Yesterday in India: the latest day the books may be closed up to.
const india = new Date(Date.now() + 330 * 60000 - 86400000);
const closed = india.toISOString().slice(0, 10);
const typed = `${india.getUTCDate()}-${india.getUTCMonth() + 1}-${india.getUTCFullYear()}`;
const upTo = india.toLocaleDateString('en-IN', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });

// Each kind of ledger whose opening the service files as a dated document, and what stands of it.
const KINDS = [
  { group: 'Fixed Assets', kind: 'chart' },
  { group: 'Sundry Debtors', kind: 'customer', phone: '98100000' },
  { group: 'Sundry Creditors', kind: 'vendor' },
];

async function atGateway(page) {
  await page.evaluate(() => {
    while (TP.App.modals.length) TP.Modal.close(TP.App.modals[TP.App.modals.length - 1]);
    TP.App.reset(TP.Main.gateway());
  });
  await L.titleIs(page, 'Gateway of Nurvo');
}
// Ledger Creation typed: name, group, a phone for a customer, 500 as on the closing day; then Ctrl+A.
async function create(page, c, name, phoneTail) {
  await atGateway(page);
  await page.keyboard.press('c');
  await page.waitForSelector('.tp-plist');
  await page.keyboard.type('Ledger');
  await page.keyboard.press('Enter');
  await L.titleIs(page, 'Ledger Creation');
  await page.keyboard.type(name);
  await page.focus('#tpl-under');
  await L.choose(page, c.group);
  if (c.phone) { await page.focus('#tpl-phone'); await page.keyboard.type(c.phone + phoneTail); }
  await page.focus('#tpl-amount');
  await page.keyboard.type('500');
  await page.focus('#tpl-ason');
  await L.caretIn(page, '#tpl-ason');
  await page.evaluate(() => document.activeElement.select());
  await page.keyboard.type(typed);
  await page.keyboard.press('Control+a');
}

test('a ledger with an opening inside closed books', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const api = L.api(page);
  const firm = (await api('GET', '/companies')).activeCompany;
  await api('PUT', '/companies/' + firm, { booksLockedBefore: closed });
  await L.gateway(page);

  // What stands of a ledger of that name: [how many, how many opening documents].
  async function stands(c, name) {
    if (c.kind === 'chart') {
      const made = (await api('GET', '/accounting/chart')).ledgers.filter((l) => l.name === name);
      const entries = (await api('GET', '/accounting/journal?limit=5000')).entries
        .filter((e) => e.source && e.source.kind === 'opening' && made.some((l) => l.key === e.source.id));
      return [made.length, entries.length];
    }
    const made = (await api('GET', '/vendors?limit=1000')).vendors.filter((v) => v.name === name);
    const docs = c.kind === 'customer'
      ? (await api('GET', '/invoices?limit=500')).invoices.filter((x) => x.docType === 'OPENING' && x.customerName === name)
      : (await api('GET', '/purchases?limit=500')).purchases.filter((x) => x.billNo === 'OPENING' && x.vendorName === name);
    return [made.length, docs.length];
  }

  await t.test('asked first: No makes nothing and leaves the form, Yes makes it without its opening', async () => {
    for (const [i, c] of KINDS.entries()) {
      const name = 'Closed ' + c.kind;
      await create(page, c, name, '1' + i);
      assert.equal(await L.question(page), `The books are closed up to ${upTo}, so its opening cannot be entered. Make the ledger without its opening?`, c.kind);
      await page.keyboard.press('n');
      await L.toast(page, `Nothing was made — an opening goes on a day after ${upTo}`);
      await L.caretIn(page, '#tpl-ason');
      assert.equal(await L.title(page), 'Ledger Creation');
      assert.deepEqual(await stands(c, name), [0, 0], c.kind + ': No');

      await page.keyboard.press('Control+a');
      await L.question(page);
      await page.keyboard.press('y');
      await L.toast(page, `${name} made without its opening`);
      assert.deepEqual(await stands(c, name), [1, 0], c.kind + ': Yes');
    }
  });

  await t.test('the books closed after the look but before the opening is filed: the ledger made is taken back', async () => {
    // The closing day reads open until the first document is sent, as if the owner closed the books just then.
    let before = true;
    const isWrite = (r) => r.method() === 'POST' && ['/api/accounting/journal', '/api/purchases', '/api/invoices'].includes(new URL(r.url()).pathname);
    const companies = (u) => u.pathname === '/api/companies';
    await page.route(companies, async (r) => {
      if (!before || r.request().method() !== 'GET') return r.continue();
      const res = await r.fetch();
      const json = await res.json();
      for (const c of json.companies || []) delete c.booksLockedBefore;
      return r.fulfill({ response: res, json });
    });
    const sent = (r) => { if (isWrite(r)) before = false; };
    page.on('request', sent);
    try {
      for (const [i, c] of KINDS.entries()) {
        before = true;
        const name = 'Late ' + c.kind;
        await create(page, c, name, '2' + i);
        const said = await page.waitForSelector('.tp-alert').then((n) => n.evaluate((x) => x.querySelector('.tp-abody').textContent));
        assert.ok(said.startsWith(`${name} was not made. The books are closed up to ${upTo} — nothing dated`), said);
        await page.keyboard.press('Enter');
        assert.equal(await L.title(page), 'Ledger Creation');
        assert.deepEqual(await stands(c, name), [0, 0], c.kind);
      }
    } finally {
      page.off('request', sent);
      await page.unroute(companies);
    }
  });
});
