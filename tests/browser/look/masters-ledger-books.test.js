// The keyboard look's ledger and stock forms keep the books as the ordinary
// screens do: a card on file is never written over, a figure is read one way
// and within the counter's bounds, a ledger is filed once, and a customer
// stays one party through a change of phone. Keys in Chromium on the real
// service, read back through the service and the ordinary screens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'Ledger Books Medicals', name: 'Uma', phone: '9830000796', password: 'secret1' };

async function creation(page, type, title) {
  await page.keyboard.press('c');
  await page.waitForSelector('.tp-plist');
  await page.keyboard.type(type);
  await page.keyboard.press('Enter');
  await L.titleIs(page, title);
}
async function typeIn(page, id, words) {
  await page.focus('#' + id);
  await page.keyboard.type(words);
}
async function under(page, group) {
  await page.focus('#tpl-under');
  await L.choose(page, group);
}
// Ledger Creation of a customer with a phone and an opening due, accepted.
async function customer(page, name, phone, due) {
  await creation(page, 'Ledger', 'Ledger Creation');
  await page.keyboard.type(name);
  await under(page, 'Sundry Debtors');
  await typeIn(page, 'tpl-phone', phone);
  await typeIn(page, 'tpl-amount', due);
  await page.keyboard.press('Control+a');
}
// Types over what the box holds, once the caret is back in it.
async function retype(page, sel, words) {
  await page.focus(sel);
  await L.caretIn(page, sel);
  await page.evaluate(() => document.activeElement.select());
  await page.keyboard.type(words);
}
// Back to the Gateway from a form; one typed in asks first.
async function quit(page, typed) {
  await page.keyboard.press('Escape');
  if (typed) {
    assert.equal(await L.question(page), 'Quit?');
    await page.keyboard.press('y');
  }
  await L.titleIs(page, 'Gateway of Nurvo');
}
// The look switched off, the ordinary screen shown, `fn` run there, and the look back on.
async function ordinary(page, view, fn) {
  await page.keyboard.press('Control+Alt+t');
  await page.waitForFunction(() => !TP.mounted());
  await page.evaluate((v) => { Reports.forget(); show(v); }, view);
  await fn();
  await page.evaluate(() => show('home'));
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
}
// Each case starts on the Gateway alone, whatever the case before left open.
async function atGateway(page) {
  const on = await page.evaluate(() => {
    for (const c of document.querySelectorAll('.modal-back [data-cancel]')) c.click();
    if (!TP.mounted()) { show('home'); return false; }
    while (TP.App.modals.length) TP.Modal.close(TP.App.modals[TP.App.modals.length - 1]);
    TP.App.reset(TP.Main.gateway());
    return true;
  });
  if (!on) await L.gateway(page);
  await L.titleIs(page, 'Gateway of Nurvo');
}
const toastSays = (page, re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);
// The register's rows naming the party: [name cell text, due] once exactly `n` stand and the due reads so.
const registerHas = (page, name, due) => page.waitForFunction(([n, d]) => {
  const rows = [...document.querySelectorAll('[data-dir] tr[data-row]')].filter((tr) => tr.textContent.includes(n));
  return rows.length === 1 && rows[0].querySelector('td.num').textContent === d;
}, [name, due]);

test('ledger forms keep the books as the ordinary screens do', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const api = L.api(page);
  const cards = async (name) => (await api('GET', '/vendors?limit=1000')).vendors.filter((v) => v.name.toLowerCase() === name.toLowerCase());
  const openingBills = async (name) => (await api('GET', '/invoices?limit=500')).invoices
    .filter((x) => x.docType === 'OPENING' && x.customerName.toLowerCase() === name.toLowerCase());
  // Ravi Kumar owes 2,500 from before, filed on the ordinary look's card.
  await page.evaluate(async () => {
    const card = await Suppliers.add({ name: 'Ravi Kumar', type: 'customer', phone: '9810000011' });
    const said = await Opening.set(card, 2500, '');
    if (said) throw new Error(said);
    Parties.forget();
  });
  await L.gateway(page);
  const ravi = async () => {
    const [[card, ...more], bills] = [await cards('Ravi Kumar'), await openingBills('Ravi Kumar')];
    return [more.length, card.openingBalance, bills.map((x) => x.grandTotal)];
  };

  await t.test('a creation meeting a card on file writes nothing on it, in the look and on the card form', async () => {
    await atGateway(page);
    await customer(page, 'ravi kumar', '9810000011', '100');
    await L.alert(page, 'Error', 'Ravi Kumar (9810000011) is already on file, so nothing was written on it. To change it, open it by Alter → Ledger.');
    assert.equal(await L.title(page), 'Ledger Creation');
    await quit(page, true);
    assert.deepEqual(await ravi(), [0, 2500, [2500]]);

    await ordinary(page, 'dir-cust', async () => {
      await page.click('#view-dir-cust [data-new]');
      await page.fill('.modal [data-f="name"]', 'ravi kumar');
      await page.fill('.modal [data-f="phone"]', '9810000011');
      await page.fill('.modal [data-open]', '100');
      await page.click('.modal [data-save]');
      await toastSays(page, /^Ravi Kumar is already on file — that card is kept, nothing new was added$/);
    });
    assert.deepEqual(await ravi(), [0, 2500, [2500]]);
  });

  await t.test('a chart ledger: Note empty in its row, the kind sentence under the form, a name already there refused, no "null" in the question', async () => {
    await atGateway(page);
    await creation(page, 'Ledger', 'Ledger Creation');
    await page.keyboard.type('Rent');
    await under(page, 'Indirect Expenses');
    const form = await page.evaluate(() => {
      const note = document.getElementById('tpl-note');
      const host = document.querySelector('.tp-ledger-form');
      return {
        note: [note.value, note.closest('.tp-frow').querySelector('.tp-flabel').textContent],
        loose: [...host.querySelectorAll('[data-f]')].filter((x) => !x.closest('.tp-frow')).length,
        kind: host.querySelector('.tp-formnote').textContent,
      };
    });
    assert.deepEqual(form, { note: ['', 'Note'], loose: 0, kind: 'A ledger of the chart, moved by Journal vouchers (F7) — expense.' });

    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'Rent is already a ledger, Under Indirect Expenses — name this one otherwise, or alter that one.');
    await retype(page, '#tpl-name', 'Shop Rent');
    await page.focus('#tpl-ason');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-modal.tp-q').textContent), 'Accept?Yes or No');
    await page.keyboard.press('y');
    await L.toast(page, 'Shop Rent created');
    await quit(page);
    const chart = (await api('GET', '/accounting/chart')).ledgers;
    assert.deepEqual(chart.filter((l) => /rent$/i.test(l.name)).map((l) => [l.name, l.note]),
      [['Rent', 'Expenses under Rent'], ['Shop Rent', '']]);
  });

  await t.test('a figure past the counter\'s bounds is refused and nothing is filed', async () => {
    await atGateway(page);
    const writes = [];
    const seen = (r) => { if (r.method() !== 'GET' && /^\/api\/(vendors|accounts|accounting|invoices)/.test(new URL(r.url()).pathname)) writes.push(r.url()); };
    page.on('request', seen);
    for (const [name, group] of [['Huge Bank', 'Bank Accounts'], ['Huge Debtor', 'Sundry Debtors'], ['Huge Asset', 'Fixed Assets']]) {
      await creation(page, 'Ledger', 'Ledger Creation');
      await page.keyboard.type(name);
      await under(page, group);
      await typeIn(page, 'tpl-amount', '99999999999999999999*99999999999999999999');
      await page.keyboard.press('Control+a');
      await L.alert(page, 'Error', 'An amount above 99,99,90,00,000.00 is not taken — type the figure again.');
      await L.caretIn(page, '#tpl-amount');
      await quit(page, true);
    }
    page.off('request', seen);
    assert.deepEqual(writes, []);
  });

  await t.test('a ledger whose opening was refused goes on as that ledger: the next Accept files the opening, one ledger', async () => {
    await atGateway(page);
    // The service refuses the first opening entry, as it would a figure it cannot take.
    let refused = 0;
    await page.route('**/api/accounting/journal', (r) => {
      if (r.request().method() !== 'POST' || refused) return r.continue();
      refused += 1;
      return r.fulfill({ status: 400, contentType: 'application/json',
        body: JSON.stringify({ success: false, message: 'The books did not take this entry.', code: 'REFUSED' }) });
    });
    await creation(page, 'Ledger', 'Ledger Creation');
    await page.keyboard.type('Huge Asset');
    await under(page, 'Fixed Assets');
    await typeIn(page, 'tpl-amount', '500');
    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'The books did not take this entry.');
    await page.unroute('**/api/accounting/journal');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Huge Asset created');
    await quit(page);
    const ledgers = (await api('GET', '/accounting/chart')).ledgers.filter((l) => l.name === 'Huge Asset');
    assert.equal(ledgers.length, 1);
    const entries = (await api('GET', '/accounting/journal?limit=5000')).entries
      .filter((e) => e.source && e.source.kind === 'opening' && e.source.id === ledgers[0].key);
    assert.deepEqual(entries.map((e) => e.lines.map((l) => [l.ledger === ledgers[0].key ? 'it' : l.ledger, l.debit, l.credit])),
      [[['it', 500, 0], ['opening-diff', 0, 500]]]);
  });

  await t.test('a sale rate is taken to the paisa and a rate past the bound refused, Ctrl+A straight from the box', async () => {
    await atGateway(page);
    await api('POST', '/products', { name: 'Round Syrup', brand: 'Cipla', category: 'Syrup', unit: 'Bottle', mrp: 100, purchasePrice: 50,
      gstType: 'include', gstRate: '5%', quantity: 5, extra: { app: 'pharmacy', batches: [{ batchNo: 'R1', stock: 5, mrp: 100, cost: 50 }] } });
    await page.evaluate(() => TP.Data.forget('items'));
    await L.alteration(page, 'Stock Item', 'Round Syrup', 'Stock Item Alteration');
    await page.keyboard.press('Alt+b');
    await L.titleIs(page, 'Stock Item Allocations for : Round Syrup');
    await page.focus('.tp-lot-grid tbody tr:first-child .tp-lot-sale input');
    await page.keyboard.type('2000000');
    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'A rate above 10,00,000.00 is not taken — type the figure again.');
    await retype(page, '.tp-lot-grid tbody tr:first-child .tp-lot-sale input', '90.004');
    await page.keyboard.press('Control+a');
    await L.titleIs(page, 'Stock Item Alteration');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Round Syrup altered — its batches with it');
    const [p] = (await api('GET', '/products?limit=500')).products.filter((x) => x.name === 'Round Syrup');
    assert.deepEqual([p.sellingPrice, p.extra.batches[0].sale], [90, 90]);
  });

  await t.test('a stock group differing only in case takes the one there', async () => {
    await atGateway(page);
    await creation(page, 'Stock Group', 'Stock Group Creation');
    await page.keyboard.type('syrup');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Syrup is already a stock group — that one is taken');
    await L.titleIs(page, 'Gateway of Nurvo');
    const groups = await page.evaluate(() => TP.Masters.allStockGroups());
    assert.deepEqual(groups.filter((g) => g.toLowerCase() === 'syrup'), ['Syrup']);
  });

  await t.test('a customer stays one party through a change of phone, in the look and on the card form', async () => {
    await atGateway(page);
    await customer(page, 'Gita', '9810000333', '400');
    await L.toast(page, 'Gita created');
    await quit(page);

    await L.alteration(page, 'Ledger', 'Gita', 'Ledger Alteration');
    await page.waitForFunction(() => document.getElementById('tpl-amount').value === '400.00');
    await retype(page, '#tpl-phone', '9810000334');
    await page.keyboard.press('Control+a');
    await L.toast(page, 'Gita altered');
    await L.titleIs(page, 'Gateway of Nurvo');
    assert.deepEqual((await openingBills('Gita')).map((x) => [x.customerPhone, x.grandTotal]), [['9810000334', 400]]);
    await ordinary(page, 'dir-cust', async () => {
      await registerHas(page, 'Gita', '₹400.00');
      await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes('Gita')).querySelector('[data-edit]').click());
      await page.fill('.modal [data-f="phone"]', '9810000335');
      await page.click('.modal [data-save]');
      await toastSays(page, /^Gita saved$/);
      await page.evaluate(() => { Reports.forget(); show('home'); show('dir-cust'); });
      await registerHas(page, 'Gita', '₹400.00');
    });
    assert.deepEqual((await openingBills('Gita')).map((x) => [x.customerPhone, x.grandTotal]), [['9810000335', 400]]);
    assert.deepEqual((await cards('Gita')).map((c) => c.phone), ['9810000335']);
  });
  assert.deepEqual(page.problems, []);
});
