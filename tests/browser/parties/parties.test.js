// The register of customers and suppliers against the local service: one due
// figure on every screen after credit bills, collections (Cash + UPI too), a
// return set against a bill and an opening balance; a credit note filed against
// a bill and the statement's spreadsheet; regular medicines pinned on the card;
// a customer known only from bills; a supplier's card edit that keeps what the form does not show;
// a collection keyed days later shown on the day it came;
// the keys and the way back on a register longer than the rows the page draws;
// the server's bills drawn when they come in while the register is still reading.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const RAMESH = { name: 'Ramesh Kumar', phone: '9876500001' };
let b;
let page;

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Dues Medicals', phone: '9811100031' });
});
after(() => { if (page && page.problems.length) console.log(page.problems.join('\n')); });
after(async () => { if (b) await b.close(); });

const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);

describe('parties', () => {
  it('shows one due on the counter, the register, the page, the statement and the Collect dialog', async () => {
    const server = await page.evaluate(async (who) => {
      const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      const file = async (body) => (await API.request('/invoices', { method: 'POST', body })).invoice;
      const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
      const bill = (total, day, more = {}) => ({ customerName: who.name, customerPhone: who.phone, paymentMethod: 'credit', grandTotal: total,
        creditPaid: 0, date: new Date(2026, 2, day, 11).toISOString(), items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: total, total }], ...more });
      const a = await file(bill(1000, 2));
      await file(bill(800, 3));
      // A return set against a bill: its log carries the credit note.
      await file(bill(300, 4, { creditPaid: 120, creditPayments: [{ amount: 120, method: 'credit_note', remarks: 'Return CN-1', at: new Date(2026, 2, 5, 11).toISOString() }] }));
      await file({ customerName: 'Walk In', paymentMethod: 'cash', grandTotal: 50, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 50, total: 50 }] });
      const card = await Suppliers.add({ name: who.name, phone: who.phone, type: 'customer', kind: 'person' });
      const opening = await Opening.set(Object.assign({}, card), 500, '2026-03-01');
      if (opening) throw new Error(opening);
      const fresh = async () => (await API.request('/invoices?limit=500')).invoices;
      let bills = await fresh();
      await Dues.collectFrom(Dues.rowOf(bills, who), 700, 'cash', '', '', '', { date: '2026-03-10' });
      bills = await fresh();
      const res = await Dues.settleParts('collect', Dues.rowOf(bills, who), Dues.splitOf('split', 1000, 400), { reference: 'UTR77', note: '', day: '2026-03-11' });
      if (res.error) throw new Error(res.error);
      // A receipt with money on account: the statement alone goes down by it.
      await API.request('/payments', { method: 'POST', body: { direction: 'received', partyName: who.name, partyKind: 'customer', amount: 250, date: '2026-03-12', method: 'cash', note: 'advance' } });
      const all = (await API.request('/invoices?limit=500')).invoices;
      const mine = all.filter((x) => x.paymentMethod === 'credit' && x.customerName === who.name);
      const vouchers = (await API.request('/payments?party=' + encodeURIComponent(who.name) + '&limit=500')).payments;
      return {
        due: Money.round2(mine.reduce((s, x) => s + x.grandTotal - (x.creditPaid || 0), 0)),
        opening: mine.find((x) => x.docType === 'OPENING'),
        upi: vouchers.filter((v) => v.method === 'upi').map((v) => [v.amount, v.reference]),
        cash: vouchers.filter((v) => v.method === 'cash' && v.reference).length,
      };
    }, RAMESH);
    assert.equal(server.due, 1000 + 800 + 300 - 120 + 500 - 700 - 1000);
    assert.match(server.opening.invoiceId, /^OB-/);
    assert.deepEqual(server.upi, [[600, 'UTR77']]);
    assert.equal(server.cash, 0, 'the reference is on the UPI part only');

    const money = (n) => '₹' + n.toFixed(2);
    // The counter's old due, once the shared bill cache has the server's bills (its kept copy answers first).
    await page.evaluate(() => { Reports.forget(); });
    await page.waitForFunction(([who, due]) => {
      Reports.load().then((bills) => { window.dueSeen = Dues.outstandingOf(bills, who); });
      return window.dueSeen === due;
    }, [RAMESH, server.due]);
    await page.evaluate(() => show('dir-cust'));
    const rowOf = (name) => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes(name));
    // What he owes, and under it the ₹250 on account that the shop holds.
    await page.waitForFunction(([find, name, want]) => { const tr = eval(find)(name); return tr && tr.querySelector('td.num').textContent === want; },
      [rowOf.toString(), RAMESH.name, money(server.due) + 'You hold ' + money(250)]);
    await page.evaluate(([find, name]) => eval(find)(name).click(), [rowOf.toString(), RAMESH.name]);
    await page.waitForSelector('[data-page-due]');
    await page.evaluate(() => document.querySelector('[data-period="all"]').click());
    await page.waitForFunction(() => !/reading advances/.test(document.querySelector('.dir-count').textContent));
    const pageDue = await page.evaluate(() => document.querySelector('[data-page-due]').textContent);
    const closing = await page.evaluate(() => document.querySelector('[data-closing]').textContent);
    await page.evaluate(() => document.querySelector('[data-settle]').click());
    await page.waitForSelector('.dues-sub');
    const dialog = await page.evaluate(() => document.querySelector('[data-amount]').value);
    await page.evaluate(() => document.querySelector('[data-cancel]').click());

    assert.equal(pageDue, money(server.due));
    assert.equal(dialog, server.due.toFixed(2));
    assert.equal(closing, money(server.due - 250), 'the money on account lowers the statement alone');
  });

  it('takes a credit note filed against a bill off the statement and the due, and the statement\'s spreadsheet closes on the due', async () => {
    const who = { name: 'Sunita Rao', phone: '9876500002' };
    const note = await page.evaluate(async (w) => {
      const pan = (await API.request('/products', { method: 'POST', body: { name: 'Pan 40', category: 'General' } })).product._id;
      const bill = (await API.request('/invoices', { method: 'POST', body: { customerName: w.name, customerPhone: w.phone, paymentMethod: 'credit',
        grandTotal: 600, creditPaid: 0, date: new Date(2026, 2, 6, 11).toISOString(),
        items: [{ productId: pan, productName: 'Pan 40', qty: 6, price: 100, paidPrice: 100, total: 600, gstType: 'na' }] } })).invoice;
      await API.request('/invoices', { method: 'POST', body: { customerName: w.name, customerPhone: w.phone, paymentMethod: 'credit',
        grandTotal: 250, creditPaid: 0, date: new Date(2026, 2, 7, 11).toISOString(), items: [{ productId: pan, productName: 'Pan 40', qty: 2.5, price: 100, total: 250, gstType: 'na' }] } });
      const filed = await Returns.file({ sale: true, bill, refundMethod: 'credit', reason: 'Not needed', medicines: [],
        list: [{ name: 'Pan 40', qty: 2, price: 100, gstType: 'na' }] });
      return filed.note.creditNoteId;
    }, who);
    await page.evaluate(() => show('dir-sup') || show('dir-cust'));
    // The register answers from the kept bills first; the server's land after the note.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-dir] tr[data-row]')]
      .some((tr) => tr.textContent.includes('Sunita Rao') && tr.querySelector('td.num').textContent === '₹650.00'));
    await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes('Sunita Rao')).click());
    assert.equal(await page.$eval('[data-page-due]', (el) => el.textContent), '₹650.00');
    await page.evaluate(() => document.querySelector('[data-period="all"]').click());
    await page.waitForFunction(() => !/reading advances/.test(document.querySelector('.dir-count').textContent));
    const rows = await page.$$eval('[data-tab-body] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
    const back = rows.find((r) => r[1] === 'Credit note ' + note);
    assert.ok(back, `a row for ${note} in ${JSON.stringify(rows)}`);
    assert.deepEqual([back[4], back[6]], ['₹200.00', ''], 'a credit, with no Edit or Delete');
    assert.equal(await page.$eval('[data-closing]', (el) => el.textContent), '₹650.00');

    await page.evaluate(() => {
      window.__files = [];
      const make = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob) => { window.__files.push(blob); return make(blob); };
      document.querySelector('[data-tab-body] [data-export="excel"]').click();
    });
    await page.click('.modal-back [data-yes]');
    const bytes = await (await page.waitForFunction(async () => {
      const blob = window.__files[0];
      return blob ? btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer()))) : null;
    })).jsonValue();
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-statement-')), 'statement.xlsx');
    fs.writeFileSync(file, Buffer.from(bytes, 'base64'));
    const book = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '../../lib/workbooks.py'), 'read', file], { encoding: 'utf8' }));
    const sheet = book.rows.map((r) => r.map((c) => c[1]));
    const head = sheet.findIndex((r) => r[0] === 'Date');
    assert.deepEqual(sheet[head], ['Date', 'Particulars', 'Ref', 'Bill', 'Received', 'Still owes']);
    const last = sheet[sheet.length - 1];
    assert.deepEqual([last[1], last[5]], ['Total', 650]);
    assert.equal(sheet.length - head - 2, 3, 'two bills and the note, then the total');
  });

  it('pins a medicine from the bills, changes its quantity, adds one and unpins it, all on the card', async () => {
    const cardRegulars = () => page.evaluate(async () => {
      const v = (await API.request('/vendors?limit=1000')).vendors.find((x) => x.name === 'Sunita Rao');
      const extra = v && (typeof v.extra === 'string' ? JSON.parse(v.extra || '{}') : v.extra || {});
      return ((extra && extra.regulars) || []).map((r) => [r.name, r.qty, r.note]);
    });
    await page.evaluate(() => document.querySelector('[data-tab="regulars"]').click());
    await page.waitForSelector('[data-tab-body] [data-pin]');
    await page.evaluate(() => document.querySelector('[data-tab-body] tr[data-reg] [data-pin]').click());
    await toastSays(/Pan 40 is on Sunita Rao's card/);
    await page.waitForSelector('[data-tab-body] [data-reg-qty]');
    await page.evaluate(() => { const q = document.querySelector('[data-reg-qty]'); q.value = '3'; q.dispatchEvent(new Event('change', { bubbles: true })); });
    await toastSays(/^Saved$/);
    await page.evaluate(() => document.querySelector('[data-reg-add]').click());
    await page.waitForSelector('[data-reg-name]');
    await page.evaluate(() => {
      document.querySelector('[data-reg-name]').value = 'Shelcal 500';
      document.querySelector('[data-reg-n]').value = '1 night';
      document.querySelector('.modal [data-save]').click();
    });
    await toastSays(/Shelcal 500 is on Sunita Rao's card/);
    assert.deepEqual(await cardRegulars(), [['Pan 40', 3, ''], ['Shelcal 500', 1, '1 night']]);
    await page.waitForFunction(() => document.querySelectorAll('[data-tab-body] [data-unpin]').length === 2);
    await page.evaluate(() => document.querySelector('[data-tab-body] [data-unpin]').click());
    await toastSays(/Pan 40 taken off the card/);
    assert.deepEqual(await cardRegulars(), [['Shelcal 500', 1, '1 night']]);
    const shown = await page.$$eval('[data-tab-body] tr[data-reg]', (trs) => trs.map((tr) => tr.cells[0].textContent));
    assert.deepEqual(shown, ['Shelcal 500 on the card', 'Pan 40'], 'the bills still remember it');
  });

  it('lists a customer known only from bills, once, and saves a card for them', async () => {
    await page.evaluate(async () => {
      const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Lakshmi Bai', customerPhone: '9000000777', paymentMethod: 'cash', grandTotal: 90, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 90, total: 90 }] } });
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Ramesh Kumar', paymentMethod: 'cash', grandTotal: 10, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 10, total: 10 }] } });
      show('dir-sup'); show('dir-cust');
    });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].some((tr) => tr.textContent.includes('Lakshmi Bai')));
    const seen = await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].map((tr) => tr.textContent));
    assert.equal(seen.filter((t) => t.includes('Ramesh Kumar')).length, 1, 'the no-phone bill of a carded name is not listed twice');
    const loose = seen.find((t) => t.includes('Lakshmi Bai'));
    assert.match(loose, /on bills only — no card yet/);
    await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes('Lakshmi Bai')).querySelector('[data-save-card]').click());
    await page.waitForSelector('[data-f="name"]');
    assert.equal(await page.evaluate(() => document.querySelector('[data-f="phone"]').value), '9000000777');
    await page.evaluate(() => document.querySelector('.modal [data-save]').click());
    await toastSays(/Lakshmi Bai added/);
    const cards = await page.evaluate(async () => (await API.request('/vendors?limit=1000')).vendors.filter((v) => v.name === 'Lakshmi Bai').length);
    assert.equal(cards, 1);
  });

  it('refuses to lower an opening below what was collected, from a card that lost its document link', async () => {
    // ₹1,500 owed from before, ₹700 of it collected; then the card gains a phone and loses the link.
    await page.evaluate(async () => {
      const card = await Suppliers.add({ name: 'Kiran Rao', type: 'customer', kind: 'person' });
      const said = await Opening.set(Object.assign({}, card), 1500, '2026-03-01');
      if (said) throw new Error(said);
      const bills = (await API.request('/invoices?limit=500')).invoices;
      await Dues.collectFrom(Dues.rowOf(bills, { name: 'Kiran Rao' }), 700, 'cash', '', '', '', { date: '2026-03-10' });
      await API.request('/vendors/' + card.id, { method: 'PUT', body: { phone: '9000000888', extra: {} } });
      Reports.forget();
      show('dir-sup'); show('dir-cust');
    });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].some((tr) => tr.textContent.includes('Kiran Rao')));
    await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes('Kiran Rao')).querySelector('[data-edit]').click());
    await page.waitForSelector('.modal [data-open]');
    await page.fill('.modal [data-open]', '500');
    await page.click('.modal [data-save]');
    await toastSays(/^₹700\.00 has already been collected against the opening balance, so it cannot be less than that\.$/);
    const opening = await page.evaluate(async () => (await API.request('/invoices?limit=500')).invoices.find((x) => x.docType === 'OPENING' && x.customerName === 'Kiran Rao'));
    assert.deepEqual([opening.grandTotal, opening.creditPaid], [1500, 700], 'nothing of the debt is lost');
    // The service holds the line for any other client too.
    const refused = await page.evaluate(async (doc) => {
      try { await API.request('/invoices/' + doc._id, { method: 'PUT', body: { grandTotal: 500, subtotal: 500, updatedAt: doc.updatedAt } }); return null; } catch (e) { return [e.status, e.message]; }
    }, opening);
    assert.deepEqual(refused, [400, '₹700.00 has already been collected against the opening balance, so it cannot be less than that.']);
  });

  it('keeps a supplier\'s state and town through a card edit', async () => {
    const id = await page.evaluate(async () => (await API.request('/vendors', { method: 'POST', body: {
      name: 'Mehta Pharma', type: 'supplier', state: 'Kerala', city: 'Kochi', pincode: '682001', contactPerson: 'Anil' } })).vendor._id);
    await page.evaluate(() => show('dir-sup'));
    await page.waitForFunction(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].some((tr) => tr.textContent.includes('Mehta Pharma')));
    await page.evaluate(() => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes('Mehta Pharma')).querySelector('[data-edit]').click());
    await page.waitForSelector('[data-f="gstin"]');
    await page.evaluate(() => { const g = document.querySelector('[data-f="gstin"]'); g.value = '32abcde1234f1z5'; document.querySelector('.modal [data-save]').click(); });
    await toastSays(/Mehta Pharma saved/);
    const card = await page.evaluate(async (cid) => (await API.request('/vendors/' + cid)).vendor, id);
    assert.deepEqual([card.gstNumber, card.state, card.city, card.pincode, card.contactPerson], ['32ABCDE1234F1Z5', 'Kerala', 'Kochi', '682001', 'Anil']);
  });

  it('moves along a register longer than the rows drawn, and comes back from a party far down to its row', async () => {
    const N = 260;
    const long = await openSignedUp(b, { shop: 'Long List Medicals', phone: '9811100032' });
    try {
      await long.evaluate(async (n) => {
        const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
        const names = Array.from({ length: n }, (_, i) => 'Party ' + String(i + 1).padStart(3, '0'));
        for (let i = 0; i < n; i += 20) {
          await Promise.all(names.slice(i, i + 20).map((name) => API.request('/invoices', { method: 'POST', body: { customerName: name, paymentMethod: 'cash', grandTotal: 10, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 10, total: 10 }] } })));
        }
        show('dir-cust');
      }, N);
      await long.waitForFunction((n) => (document.querySelector('[data-dir] .dir-count') || {}).textContent === `${n} on file`, N);
      const drawn = await long.evaluate(() => document.querySelectorAll('[data-dir] tr[data-row]').length);
      assert.ok(drawn < N, `only the rows near the scroll place are drawn (${drawn} of ${N})`);
      // The focused row: its place in the list and the party named on it.
      const focused = () => long.evaluate(() => {
        const tr = document.activeElement;
        return tr && tr.matches('tr[data-row]') ? [+tr.getAttribute('data-row'), tr.querySelector('b').textContent] : null;
      });
      const party = (i) => [i, 'Party ' + String(i + 1).padStart(3, '0')];
      await long.focus('[data-search]');
      await long.keyboard.press('ArrowDown');
      assert.deepEqual(await focused(), party(0));
      for (let i = 0; i < drawn + 10; i++) await long.keyboard.press('ArrowDown');
      assert.deepEqual(await focused(), party(drawn + 10), 'down past the drawn rows reaches the next party');
      await long.keyboard.press('End');
      assert.deepEqual(await focused(), party(N - 1));
      await long.keyboard.press('ArrowUp');
      assert.deepEqual(await focused(), party(N - 2));
      await long.keyboard.press('Home');
      assert.deepEqual(await focused(), party(0));
      // Far down the list: open the party, go back, and land on its row.
      await long.keyboard.press('End');
      for (let i = 0; i < 50; i++) await long.keyboard.press('ArrowUp');
      await long.keyboard.press('Enter');
      await long.waitForSelector('[data-dir-page]');
      assert.match(await long.evaluate(() => document.querySelector('[data-dir-page] .pg-title').textContent), /^Party 210/);
      await long.keyboard.press('Escape');
      await long.waitForSelector('[data-dir]');
      assert.deepEqual(await focused(), party(N - 51));
      assert.ok(await long.evaluate(() => { const r = document.activeElement.getBoundingClientRect(); const w = document.querySelector('[data-dir] .rp-scroll').getBoundingClientRect(); return r.top >= w.top && r.bottom <= w.bottom; }),
        'the row is in view');
      await long.keyboard.press('ArrowDown');
      assert.deepEqual(await focused(), party(N - 50));
    } finally {
      await long.close();
    }
  });
  it('suggests keeping the customer card the bills are for, and says what is on it', async () => {
    await page.evaluate(async () => {
      const card = (body) => API.request('/vendors', { method: 'POST', body: Object.assign({ type: 'customer' }, body) });
      await card({ name: 'Kiran Shah' });
      await card({ name: 'kiran  shah', phone: '9876500077' });
      const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
      for (const total of [120, 80]) {
        await API.request('/invoices', { method: 'POST', body: { customerName: 'Kiran Shah', customerPhone: '+91 98765 00077', paymentMethod: 'cash',
          grandTotal: total, items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: total, total }] } });
      }
      show('dir-cust');
    });
    await page.click('#view-dir-cust [data-dups]');
    await page.waitForSelector('.merge-group');
    const kept = await page.evaluate(() => {
      const group = [...document.querySelectorAll('.merge-group')].find((g) => /Kiran Shah/i.test(g.querySelector('h4').textContent));
      const tr = group.querySelector('input[type=radio]:checked').closest('tr');
      return [...tr.cells].slice(1).map((td) => td.textContent);
    });
    assert.equal(kept[1], '9876500077');
    assert.equal(kept[4], '2 bills');
  });
  it('shows a collection on the day it came, not the day it was keyed, on the statement and the Payments report', async () => {
    const who = { name: 'Farida Khan', phone: '9876500010' };
    await page.evaluate(() => [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click()));
    await page.evaluate(async (w) => {
      const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      const bill = (body) => API.request('/invoices', { method: 'POST', body: Object.assign({ customerName: w.name, customerPhone: w.phone,
        paymentMethod: 'credit', creditPaid: 0, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: body.grandTotal, total: body.grandTotal }] }, body) });
      await bill({ grandTotal: 2000, date: new Date(2026, 2, 2, 11).toISOString() });
      // ₹600 that came on 12 March, its receipt keyed today.
      const owed = (await bill({ grandTotal: 600, date: new Date(2026, 2, 3, 11).toISOString() })).invoice._id;
      await API.request('/payments', { method: 'POST', body: { direction: 'received', partyName: w.name, amount: 600, method: 'cash',
        date: '2026-03-12', note: 'Collection', allocations: [{ kind: 'invoice', bill: owed, amount: 600 }] } });
      Reports.forget();
      show('dir-sup'); show('dir-cust');
    }, who);
    const rowOf = (name) => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.textContent.includes(name));
    await page.waitForFunction(([find, name]) => { const tr = eval(find)(name); return tr && tr.querySelector('td.num').textContent === '₹2000.00'; },
      [rowOf.toString(), who.name]);
    await page.evaluate(([find, name]) => eval(find)(name).click(), [rowOf.toString(), who.name]);
    await page.waitForSelector('[data-page-due]');

    // ₹1,000 that came on 10 March, collected today through the dialog.
    await page.evaluate(() => document.querySelector('[data-settle]').click());
    await page.waitForSelector('.dues-sub');
    await page.fill('.modal [data-amount]', '1000');
    await page.fill('.modal [data-day]', '10/03/2026');
    await page.click('.modal [data-go]');
    await toastSays(/recorded against Farida Khan/);

    // The next day the counter reads the bills as the service keeps them.
    await page.reload();
    await page.waitForSelector('#shell:not([hidden])');
    await page.evaluate(() => { show('dir-sup'); show('dir-cust'); });
    await page.waitForFunction(([find, name]) => { const tr = eval(find)(name); return tr && tr.querySelector('td.num').textContent === '₹1000.00'; },
      [rowOf.toString(), who.name]);
    await page.evaluate(([find, name]) => eval(find)(name).click(), [rowOf.toString(), who.name]);
    await page.waitForSelector('[data-page-due]');
    await page.evaluate(() => document.querySelector('[data-period="all"]').click());
    await page.waitForFunction(() => !/reading advances/.test(document.querySelector('.dir-count').textContent));
    const received = await page.$$eval('[data-tab-body] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()))
      .filter((r) => /^Received/.test(r[1])).map((r) => [r[0], r[4]]));
    assert.deepEqual(received, [['10 Mar 26', '₹1000.00'], ['12 Mar 26', '₹600.00']]);

    await page.evaluate(() => {
      for (const [k, v] of Object.entries({ ph_report_range: 'custom', ph_report_from: '2026-03-01', ph_report_to: '2026-03-31' })) localStorage.setItem(k, v);
      Reports.forget();
      show('r-money');
    });
    await page.waitForSelector('#view-r-money [data-mpane="in"] tbody tr', { state: 'attached' });
    const collected = await page.$$eval('#view-r-money [data-mpane="in"] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()))
      .filter((r) => r[1] === 'Farida Khan').map((r) => [r[0].slice(0, 10), r[5]]));
    assert.deepEqual(collected, [['12-03-2026', '₹600.00'], ['10-03-2026', '₹1000.00']]);
  });

  it('files a collection above the due whole: the bills take what they owe, the rest is held as the customer\'s advance', async () => {
    const who = { name: 'Ravi', phone: '9876500021' };
    await page.evaluate(() => [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click()));
    const owed = await page.evaluate(async (w) => {
      const goods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      const ids = [];
      for (const [total, day] of [[100, 4], [22, 5]]) {
        ids.push((await API.request('/invoices', { method: 'POST', body: { customerName: w.name, customerPhone: w.phone, paymentMethod: 'credit',
          grandTotal: total, date: new Date(2026, 2, day, 11).toISOString(), items: [{ productId: goods, productName: 'Sundries', qty: 1, price: total, total }] } })).invoice._id);
      }
      Reports.forget();
      show('dir-sup'); show('dir-cust');
      return ids;
    }, who);
    // Found by the search box: a register this long does not draw every row.
    await page.fill('#view-dir-cust [data-search]', who.phone);
    const rowOf = (name) => [...document.querySelectorAll('[data-dir] tr[data-row]')].find((tr) => tr.querySelector('td > b')?.textContent === name);
    await page.waitForFunction(([find, name]) => { const tr = eval(find)(name); return tr && tr.querySelector('td.num').textContent === '₹122.00'; },
      [rowOf.toString(), who.name]);
    await page.evaluate(([find, name]) => eval(find)(name).click(), [rowOf.toString(), who.name]);
    await page.waitForSelector('[data-page-due]');
    await page.click('[data-settle]');
    await page.waitForSelector('.modal [data-amount]');
    await page.focus('.modal [data-amount]');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('150');
    await page.click('.modal [data-go]');
    await page.waitForSelector('.modal [data-yes]');
    assert.equal(await page.textContent('.modal-back:last-of-type .sub'),
      '₹150.00 is more than the ₹122.00 outstanding. The ₹28.00 over is kept as Ravi\'s advance. Record it?');
    await page.keyboard.press('Enter');
    await toastSays(/^₹150\.00 recorded against Ravi — ₹122\.00 on bills, ₹28\.00 held for Ravi$/);
    const filed = await page.evaluate(async ([w, ids]) => {
      const vouchers = (await API.request('/payments?party=' + encodeURIComponent(w.name) + '&limit=500')).payments;
      const bills = await Promise.all(ids.map(async (id) => (await API.request('/invoices/' + id)).invoice.creditPaid));
      return { vouchers: vouchers.map((v) => [v.amount, v.unallocated, v.allocations.map((a) => [a.bill, a.amount])]), bills };
    }, [who, owed]);
    assert.deepEqual(filed.vouchers, [[150, 28, [[owed[0], 100], [owed[1], 22]]]]);
    assert.deepEqual(filed.bills, [100, 22]);
    // The register's search put back for the next case.
    await page.evaluate(() => { show('dir-sup'); show('dir-cust'); });
    await page.fill('#view-dir-cust [data-search]', '');
  });

  it('draws the server\'s bills that came in behind the kept copy while the register was still reading the purchases', async () => {
    const who = { name: 'Meena Das', phone: '9876500007' };
    await page.evaluate(async (w) => {
      const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650', category: 'General' } })).product._id;
      const bill = (total) => ({ customerName: w.name, customerPhone: w.phone, paymentMethod: 'credit', grandTotal: total, creditPaid: 0,
        items: [{ productId: dolo, productName: 'Dolo 650', qty: 1, price: total, total }] });
      await API.request('/invoices', { method: 'POST', body: bill(400) });
      Reports.forget();
      await Reports.load(true, true);   // the kept copy: 400 owed
      // Another counter files a second bill.
      await API.request('/invoices', { method: 'POST', body: bill(250) });
      show('home');
      window.billsTold = false;
      window.addEventListener('ph-bills', () => { window.billsTold = true; });
    }, who);
    // The purchases answer only after the server's bills have been told.
    await page.route('**/api/purchases*', async (route) => {
      await page.waitForFunction(() => window.billsTold).catch(() => {});
      await route.continue();
    });
    try {
      await page.evaluate(() => show('dir-cust'));
      await page.waitForFunction((name) => [...document.querySelectorAll('[data-dir] tr[data-row]')]
        .some((tr) => tr.textContent.includes(name) && tr.querySelector('td.num').textContent === '₹650.00'), who.name);
    } finally {
      await page.unroute('**/api/purchases*');
    }
  });
});
