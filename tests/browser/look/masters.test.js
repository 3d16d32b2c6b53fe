// The keyboard look's masters on the counter's page against the real service,
// driven by keys alone: the master menus, the two pickers and the form screen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const L = require('../../lib/look');

const OWNER = { shop: 'Master Medicals', name: 'Mina', phone: '9830000781', password: 'secret1' };

test('master menus, pickers and the form screen', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await L.gateway(page);
  const api = L.api(page);
  // A customer card made on the ordinary look's party form of this computer.
  await page.evaluate(() => Suppliers.add({ name: 'Ravi Kumar', type: 'customer', phone: '9876512345' }).then(() => Parties.forget()));
  await api('POST', '/products', { name: 'Dolo 650', brand: 'Micro Labs', category: 'Tablet', barcode: '8901234567890',
    unit: 'Strip', quantity: 5, extra: { salt: 'Paracetamol 650', batches: [{ batchNo: 'D1', stock: 5, mrp: 30 }] } });
  await page.evaluate(() => TP.Data.forget('customers', 'items'));

  await t.test('Master Creation: Group only says why; Master Alteration has no Group; Esc at its picks opens nothing', async () => {
    await page.keyboard.press('c');
    assert.deepEqual(await L.listLabels(page), TYPES);
    await page.keyboard.type('group');
    await page.keyboard.press('Enter');
    await L.alert(page, 'Groups', 'Nurvo keeps the accounting groups as they come — Sundry Debtors, Bank Accounts, Indirect Expenses and the rest. Create a Ledger Under the group you need.');
    assert.equal(await L.title(page), 'Gateway of Nurvo');

    await page.keyboard.press('a');
    assert.deepEqual(await L.listLabels(page), TYPES.filter((x) => x !== 'Group'));
    for (const type of ['Ledger', 'Stock Item', 'Stock Group', 'Unit']) {
      await page.keyboard.type(type);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.tp-plist .tp-stitle >> text=/^Select /');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.tp-modal', { state: 'detached' });
      assert.equal(await L.title(page), 'Gateway of Nurvo');
      assert.equal(await page.evaluate(() => TP.App.stack.length), 1);
      await page.keyboard.press('a');
      await page.waitForSelector('.tp-plist');
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
  });

  await t.test('Select Ledger finds a customer by the start of the phone; Select Stock Item by barcode and salt', async () => {
    const picked = page.evaluate(() => TP.Masters.pickLedger().then((l) => l && [l.kind, l.name, l.group]));
    await page.waitForSelector('.tp-plist');
    assert.equal(await page.evaluate(() => document.querySelector('#tpList .tp-lhead').textContent), 'List of Ledger Accounts');
    await page.keyboard.type('98765');
    await L.firstRow(page, 'Ravi Kumar', 'Sundry Debtors', '9876512345');
    await page.keyboard.press('Enter');
    assert.deepEqual(await picked, ['customer', 'Ravi Kumar', 'Sundry Debtors']);

    for (const typed of ['890123456', 'paracetamol']) {
      const item = page.evaluate(() => TP.Masters.pickItem().then((p) => p && p.name));
      await page.waitForSelector('.tp-plist');
      await page.keyboard.type(typed);
      await L.firstRow(page, 'Dolo 650', '5 Strip', 'Micro Labs · Paracetamol 650 · Tablet');
      await page.keyboard.press('Enter');
      assert.equal(await item, 'Dolo 650');
    }
  });

  await t.test('the form screen: Esc untouched closes; a stopped accept stays dirty; Ctrl+A twice on a slow line saves once', async () => {
    await ledgerCreation(page);
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');

    await ledgerCreation(page);
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Control+a');
    await L.alert(page, 'Error', 'A ledger needs a name.');
    assert.equal(await L.title(page), 'Ledger Creation');
    await page.keyboard.press('Escape');
    assert.equal(await L.question(page), 'Quit?');
    await page.keyboard.press('n');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await L.title(page), 'Ledger Creation');

    let release;
    const held = new Promise((ok) => { release = ok; });
    let posts = 0;
    await page.route('**/api/accounting/chart', async (r) => {
      if (r.request().method() === 'POST') { posts += 1; await held; }
      await r.continue();
    });
    await typeIn(page, 'tpl-name', 'Shop Rent');
    await under(page, 'Indirect Expenses');
    const sent = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/accounting/chart'));
    await page.keyboard.press('Control+a');
    await sent;
    await page.keyboard.press('Control+a');
    release();
    await L.toast(page, 'Shop Rent created');
    await page.unroute('**/api/accounting/chart');
    assert.equal(posts, 1);
    assert.equal((await api('GET', '/accounting/chart')).ledgers.filter((l) => l.name === 'Shop Rent').length, 1);
    await L.titleIs(page, 'Ledger Creation');
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
  });
  assert.deepEqual(page.problems, []);
});

const TYPES = ['Ledger', 'Group', 'Stock Item (medicine)', 'Stock Group (category)', 'Unit (pack)', 'Company (GST, D.L. & address)'];

// ---- Ledgers ----------------------------------------------------------------

// Master Creation → Ledger, from the Gateway.
async function ledgerCreation(page) {
  await page.keyboard.press('c');
  await page.waitForSelector('.tp-plist');
  await page.keyboard.type('Ledger');
  await page.keyboard.press('Enter');
  await L.titleIs(page, 'Ledger Creation');
}
// Master Alteration → Ledger → the one named.
const ledgerAlteration = (page, name) => L.alteration(page, 'Ledger', name);
// Types into a box the way a chemist would: the box is reached, its text replaced.
// (a box selects its text when the cursor lands in it).
async function typeIn(page, id, words) {
  await page.focus('#' + id);
  if (words) await page.keyboard.type(words);
  else await page.keyboard.press('Delete');
}
async function under(page, group) {
  await page.focus('#tpl-under');
  await L.choose(page, group);
}
async function side(page, letter) {
  await page.focus('#tpl-side');
  await page.keyboard.press(letter);
}
const accept = async (page, made) => {
  await page.keyboard.press('Control+a');
  if (made) await L.toast(page, made);
};

test('ledgers made, altered and deleted by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { ...OWNER, phone: '9830000782' });
  const api = L.api(page);
  await page.evaluate(() => Suppliers.add({ name: 'Bengal Pharma', type: 'supplier', phone: '9830022222' }));
  await L.gateway(page);

  await t.test('a customer at 500 Cr is refused; at 500 Dr its card and OB- bill are filed; the next form stays Under Sundry Debtors', async () => {
    await ledgerCreation(page);
    await page.keyboard.type('Asha Sen');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Sundry Debtors');
    await page.keyboard.press('Enter');
    await typeIn(page, 'tpl-phone', '98300 11111');
    await typeIn(page, 'tpl-amount', '500');
    await side(page, 'c');
    await accept(page);
    await L.alert(page, 'Error', 'A customer\'s opening balance is what they owe you (Dr). Money they gave ahead is a Receipt (F6).');
    await side(page, 'd');
    await accept(page, 'Asha Sen created');
    await L.titleIs(page, 'Ledger Creation');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('tpl-name').value, document.getElementById('tpl-under').value]), ['', 'Sundry Debtors']);
    const card = (await api('GET', '/vendors?limit=1000')).vendors.find((v) => v.name === 'Asha Sen');
    assert.equal(card.phone, '9830011111');
    const bills = (await api('GET', '/invoices?limit=50')).invoices.filter((x) => x.customerName === 'Asha Sen');
    assert.equal(bills.length, 1);
    assert.match(bills[0].invoiceId, /^OB-/);
    assert.equal(bills[0].grandTotal, 500);

    // A D.L. and no GSTIN makes a firm.
    await page.keyboard.type('City Clinic');
    await typeIn(page, 'tpl-dl', 'wb-20b-123');
    await accept(page, 'City Clinic created');
    const clinic = (await api('GET', '/vendors?limit=1000')).vendors.find((v) => v.name === 'City Clinic');
    assert.deepEqual([clinic.extra.kind, clinic.drugLicence, clinic.gstNumber], ['firm', 'WB-20B-123', '']);
  });

  await t.test('Bank OD A/c 1,000 Cr files a bank at -1000; Secured Loans 1,000 Cr a loan at +1000; Bank Accounts 5,000 Dr a bank at +5000', async () => {
    for (const [name, group, amount, dc, kind, balance] of [['HDFC OD', 'Bank OD A/c', '1,000', 'c', 'bank', -1000],
      ['Car Loan', 'Secured Loans', '1,000', 'c', 'loan', 1000], ['SBI Current', 'Bank Accounts', '5000', 'd', 'bank', 5000]]) {
      await typeIn(page, 'tpl-name', name);
      await under(page, group);
      await typeIn(page, 'tpl-amount', amount);
      await side(page, dc);
      await accept(page, name + ' created');
      const a = (await api('GET', '/accounts')).accounts.find((x) => x.name === name);
      assert.deepEqual([a.kind, a.openingBalance], [kind, balance], name);
    }
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
  });

  const openings = async (key) => (await api('GET', '/accounting/journal?limit=5000')).entries
    .filter((e) => e.source && e.source.kind === 'opening' && e.source.id === key)
    .map((e) => e.lines.map((l) => [l.ledger === key ? 'it' : l.ledger, l.debit, l.credit]));

  await t.test('a chart ledger at 2,000 Dr files one entry; the side flipped swaps it; cleared deletes it', async () => {
    await ledgerCreation(page);
    await page.keyboard.type('Shop Furniture');
    await under(page, 'Fixed Assets');
    await typeIn(page, 'tpl-amount', '2000');
    await accept(page, 'Shop Furniture created');
    await page.keyboard.press('Escape');
    const key = (await api('GET', '/accounting/chart')).ledgers.find((l) => l.name === 'Shop Furniture').key;
    assert.deepEqual(await openings(key), [[['it', 2000, 0], ['opening-diff', 0, 2000]]]);

    for (const [change, want] of [['c', [[['opening-diff', 2000, 0], ['it', 0, 2000]]]], ['', []]]) {
      await ledgerAlteration(page, 'Shop Furniture');
      await page.waitForFunction(() => document.getElementById('tpl-amount').value === '2,000.00');
      if (change) await side(page, change);
      else await typeIn(page, 'tpl-amount', '');
      await accept(page, 'Shop Furniture altered');
      await L.titleIs(page, 'Gateway of Nurvo');
      assert.deepEqual(await openings(key), want);
    }

    // With the journal unreadable nothing is filed: no second opening can be made blind.
    await page.route('**/api/accounting/journal?*', (r) => r.abort('failed'));
    const sent = [];
    page.on('request', (r) => { if (r.method() !== 'GET' && /\/api\/accounting\/(journal|chart)/.test(r.url())) sent.push(r.method()); });
    await ledgerAlteration(page, 'Shop Furniture');
    await typeIn(page, 'tpl-amount', '1000');
    await accept(page);
    await page.waitForFunction(() => /^The opening entry of Shop Furniture could not be read, so nothing was saved — /.test(document.querySelector('.tp-alert .tp-abody')?.textContent || ''));
    await page.keyboard.press('Enter');
    await page.unroute('**/api/accounting/journal?*');
    assert.deepEqual(sent, []);
    await page.keyboard.press('Escape');
    await page.keyboard.press('y');
    await L.titleIs(page, 'Gateway of Nurvo');
    assert.deepEqual(await openings(key), []);
  });

  await t.test('what may not be altered opens nothing and says why; a supplier stays Under Sundry Creditors', async () => {
    for (const [name, words] of [
      ['Sales', 'Sales is one of Nurvo\'s own ledgers — it moves through bills, purchases, expenses and vouchers, and cannot be altered.'],
      ['UPI / wallet (no wallet named)', 'UPI / wallet (no wallet named) is a way of paying with no account behind it on Cash & bank, so there is nothing to alter or delete here. Create a Bank / Cash account for it instead.'],
    ]) {
      await ledgerAlteration(page, name);
      await L.alert(page, 'Ledger Alteration', words);
      assert.equal(await L.title(page), 'Gateway of Nurvo');
    }
    await ledgerAlteration(page, 'Bengal Pharma');
    await page.focus('#tpl-under');
    assert.deepEqual(await L.listLabels(page), ['Sundry Creditors']);
    await page.keyboard.press('Escape');
    await L.titleIs(page, 'Gateway of Nurvo');
  });

  await t.test('an account whose look-up failed is neither written nor deleted', async () => {
    await page.route('**/api/accounts', (r) => (r.request().method() === 'GET' ? r.abort('failed') : r.continue()));
    const posts = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/api/accounts') && r.method() !== 'GET') posts.push(r.method()); });
    await ledgerAlteration(page, 'HDFC OD');
    await typeIn(page, 'tpl-accountNumber', '5001');
    await accept(page);
    await page.waitForFunction(() => /^The account behind HDFC OD could not be read from Cash & bank, so nothing was saved — /.test(document.querySelector('.tp-alert .tp-abody')?.textContent || ''));
    await page.keyboard.press('Enter');
    await page.keyboard.press('Alt+d');
    assert.equal(await L.question(page), 'Delete?');
    await page.keyboard.press('y');
    await page.waitForFunction(() => /^The account behind HDFC OD could not be read/.test(document.querySelector('.tp-alert .tp-abody')?.textContent || ''));
    await page.keyboard.press('Enter');
    await page.unroute('**/api/accounts');
    assert.deepEqual(posts, []);
    assert.equal(await L.title(page), 'Ledger Alteration');
    await page.keyboard.press('Escape');
    assert.equal(await L.question(page), 'Quit?');
    await page.keyboard.press('y');
    await L.titleIs(page, 'Gateway of Nurvo');
  });

  await t.test('altering only a customer\'s phone leaves the opening bill where it stood, carrying the new phone', async () => {
    const before = (await api('GET', '/invoices?limit=50')).invoices.find((x) => x.customerName === 'Asha Sen');
    const writes = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/api/invoices') && r.method() !== 'GET') writes.push([r.method(), new URL(r.url()).pathname]); });
    await ledgerAlteration(page, 'Asha Sen');
    await page.waitForFunction(() => document.getElementById('tpl-amount').value === '500.00');
    await typeIn(page, 'tpl-phone', '9830011112');
    await accept(page, 'Asha Sen altered');
    const after = (await api('GET', '/invoices?limit=50')).invoices.find((x) => x.customerName === 'Asha Sen');
    assert.deepEqual([after.date, after.grandTotal, after.customerPhone], [before.date, 500, '9830011112']);
    assert.deepEqual(writes, [['PUT', '/api/invoices/' + before._id]]);
  });

  await t.test('the same figures in the ordinary look: the customer\'s due on the register, the accounts on Cash & bank', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForFunction(() => !TP.mounted());
    await page.evaluate(() => { Reports.forget(); show('dir-cust'); });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-dir] tr[data-row]')]
      .some((tr) => tr.textContent.includes('Asha Sen') && tr.querySelector('td.num').textContent === '₹500.00'));
    await page.evaluate(() => show('accounts'));
    const balance = (name) => page.waitForFunction((n) => {
      const card = [...document.querySelectorAll('#view-accounts .ac-card')].find((c) => c.querySelector('.ac-name').textContent === n);
      return card && card.querySelector('.ac-bal').textContent;
    }, name).then((h) => h.jsonValue());
    assert.equal(await balance('HDFC OD'), '₹-1000.00');
    assert.equal(await balance('SBI Current'), '₹5000.00');
    assert.match(await balance('Car Loan'), /^₹?1,?000\.00 owed$/);
  });
  assert.deepEqual(page.problems, []);
});
