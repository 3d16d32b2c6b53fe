// PhonePe in the shipped page against the real service, with the host played
// by a page script: Settings → PhonePe (the switch, the window's state and
// sign-in lifetime, the list and its total, a payment put on a bill by hand),
// rows that arrive after sign-out, and a payment landing on the counter's UPI
// square and on the saved bill, shown and printed with its reference.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp, direct, freshBill } = require('../../lib/counter');
const { SHELF, stockShelf, toCounter, shelfIds } = require('../../lib/shelf');

let b;
let page;
let shop;
const phone = String(9400000000 + (process.pid % 100000) * 10);

// The host: answers the window's state the test sets, records every command,
// and hands the test the "phonepe-rows" event.
function fakeHost() {
  const listeners = [];
  window.pp = { open: false, parked: false, session: { open: false }, calls: [] };
  window.ppRows = (payload) => { for (const fn of listeners) fn({ event: 'phonepe-rows', payload }); };
  window.Native = {
    invoke: async (name, args) => {
      window.pp.calls.push(name);
      switch (name) {
        case 'phonepe_open': return window.pp.open;
        case 'phonepe_parked': return window.pp.parked;
        case 'phonepe_session': return window.pp.session;
        case 'phonepe_connect': window.pp.open = true; return 'opened';
        case 'phonepe_close': window.pp.open = false; return null;
        default: return null;
      }
    },
    listen: async (event, fn) => { if (event === 'phonepe-rows') listeners.push(fn); return listeners.length; },
    emit: async () => null,
  };
}

const row = (id, paise, more = {}) => ({ id, amount: paise, state: 'COMPLETED', at: new Date().toISOString(), vpa: 'ab.cd@ybl', app: 'PhonePe', ...more });
const toastSays = (text) => page.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((x) => x.textContent === t), text);
const token = () => page.evaluate(() => API.tokens.access());

async function openPanel() {
  await page.evaluate(() => show('settings', { section: 'phonepe' }));
  await page.waitForSelector('#s-phonepe.s-phonepe .pp-wrap');
}

before(async () => {
  b = await startBrowser();
  page = await openCounterPage(b, { init: fakeHost });
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  shop = await signUp(b, page, { shop: 'Asha Medicals', phone });
  // The counter's ₹150 bill is one strip of Dolo, printed at ₹1,000 here: no line is billed above its batch's MRP.
  await stockShelf(page, SHELF().map((p) => (!p.name.startsWith('Dolo') ? p
    : { ...p, mrp: 1000, extra: { ...p.extra, batches: p.extra.batches.map((x) => ({ ...x, mrp: 1000 })) } })));
  await page.evaluate(() => { localStorage.setItem('nv_phonepe_auto', '1'); Settings.set('upiId', 'asha.medicals@okicici'); });
  await toCounter(page);   // a fresh start: PhonePe connects quietly
  await page.waitForFunction(() => window.pp.calls.includes('phonepe_connect'));
});
after(async () => { if (b) await b.close(); });

describe('Settings → PhonePe', () => {
  it('shows the parked window, its sign-in lifetime, and only the switch once switched off', async () => {
    // 5 Jan 2027, 2:07 pm on the page's own clock.
    const ends = await page.evaluate(() => Math.floor(new Date(2027, 0, 5, 14, 7).getTime() / 1000));
    await page.evaluate((e) => { Object.assign(window.pp, { open: true, parked: true, session: { open: true, cookies: 3, signinEnds: e, sessionOnly: 1 } }); }, ends);
    await openPanel();
    await page.waitForSelector('#s-phonepe [data-pp="head"].pp-ok >> text=Connected — running out of sight');
    assert.ok(await page.$('#s-phonepe button:has-text("Bring the window back")'));
    assert.equal(await page.textContent('#s-phonepe [data-pp="life"]'),
      'Signed in on this computer until 05 Jan 2027, 02:07 pm. Until then Nurvo opens PhonePe by itself when it starts — nothing to press.'
      + ' Part of the sign-in ends when Nurvo is closed, so PhonePe may still ask for the OTP after a restart.');

    const lifetimes = [
      [{ open: true, cookies: 0, signinEnds: null, sessionOnly: 0 }, 'Not signed in to PhonePe yet.'],
      [{ open: true, cookies: 2, signinEnds: null, sessionOnly: 2 }, 'PhonePe\'s sign-in on this computer ends whenever Nurvo is closed, so it will ask for the OTP each time Nurvo starts. Nurvo still opens the window for you.'],
      [{ open: true, cookies: 2, signinEnds: null, sessionOnly: 0 }, null],
    ];
    for (const [session, line] of lifetimes) {
      await page.evaluate((s) => { window.pp.session = s; window.pp.parked = false; }, session);
      await page.click('#s-phonepe button:has-text("Bring the window back"), #s-phonepe button:has-text("Put it out of the way")');
      await page.evaluate(() => { window.pp.parked = true; });
      await page.click('#s-phonepe button:has-text("Put it out of the way")');
      await page.waitForSelector('#s-phonepe button:has-text("Bring the window back")');
      assert.equal(await page.$eval('#s-phonepe [data-pp="card"]', (c) => { const l = c.querySelector('[data-pp="life"]'); return l && l.textContent; }), line);
    }

    await page.uncheck('#s-phonepe [data-pp="use"]');
    await toastSays('PhonePe is switched off on this counter');
    await page.waitForFunction(() => !document.querySelector('#s-phonepe [data-pp="card"]'));
    assert.equal(await page.evaluate(() => localStorage.getItem('nv_phonepe_auto')), '0');
    assert.equal(await page.evaluate(() => window.pp.open), false, 'the window closed');
    assert.equal(await page.$$eval('#s-phonepe .pp-wrap > *', (l) => l.length), 2, 'only the switch and its line');
    assert.match(await page.textContent('#s-phonepe [data-pp="use-line"]'), /^Off: Nurvo never opens PhonePe/);

    await page.check('#s-phonepe [data-pp="use"]');
    await page.waitForSelector('#s-phonepe [data-pp="card"] >> text=Not connected');
  });

  it('lists payments with a failed one counted, not totalled; a payer address shown as text; a payment put on a bill by hand', async () => {
    const api = direct(b, await token());
    const { 'Dolo 650 Tablet': dolo } = await shelfIds(api, ['Dolo 650 Tablet']);
    const bill = (await api('POST', '/invoices', { customerName: 'Meena Iyer', customerPhone: '9822200002', paymentMethod: 'upi',
      grandTotal: 480, items: [{ productId: dolo, productName: 'Dolo 650 Tablet', qty: 1, price: 480, total: 480, unit: 'Strip' }] })).invoice;
    await openPanel();
    await page.waitForSelector('#s-phonepe [data-pp="empty"]');
    // Live from the window: every payment listed, a failed one counted but not totalled.
    await page.evaluate((rows) => window.ppRows({ rows }), [
      row('PP-500', 50000, { vpa: '<img src=x onerror="window.hacked=1">@ybl' }),
      row('PP-FAIL', 20000, { state: 'FAILED' }),
    ]);
    await page.waitForFunction(() => /^2 payments · 7 days · ₹500\.00$/.test((document.querySelector('#s-phonepe [data-pp="line"]') || {}).textContent || ''));
    const vpa = await page.$eval('#s-phonepe .pp-table', (t) => ({ text: t.textContent.includes('<img src=x onerror="window.hacked=1">@ybl'), imgs: t.querySelectorAll('img').length }));
    assert.deepEqual(vpa, { text: true, imgs: 0 });
    assert.equal(await page.evaluate(() => window.hacked), undefined);

    const rowOf = (ref) => `#s-phonepe .pp-table tr:has(td.pp-ref:text-is("${ref}"))`;
    await page.click(`${rowOf('PP-500')} a:has-text("put on a bill")`);
    await page.waitForSelector('.modal h3:text-is("Put ₹500.00 on a bill")');
    await page.fill('.modal [data-pp="find"]', '22200');
    const found = await page.waitForSelector(`.modal .pp-bill:has-text("Meena Iyer")`);
    assert.equal(await page.$$eval('.modal .pp-bill', (l) => l.length), 1, 'found by part of the phone alone');
    assert.equal(await found.$eval('.pp-differ', (x) => x.textContent), '₹480.00 · not ₹500.00');
    await found.click();
    await toastSays(`₹500.00 by PhonePe put on ${bill.invoiceId}`);
    await page.waitForSelector(`${rowOf('PP-500')} a:has-text("change")`);
    assert.equal((await api('GET', '/invoices/' + bill._id)).invoice.transactionRef, 'PP-500');
  });
});

describe('a payment put on a khata bill', () => {
  it('collects it: the customer owes nothing on the counter\'s bills or in the customers\' register', async () => {
    const api = direct(b, await token());
    const who = { name: 'Ravi Shankar', phone: '9822200090' };
    const { 'Dolo 650 Tablet': dolo } = await shelfIds(api, ['Dolo 650 Tablet']);
    const bill = (await api('POST', '/invoices', { customerName: who.name, customerPhone: who.phone, paymentMethod: 'credit',
      grandTotal: 90, items: [{ productId: dolo, productName: 'Dolo 650 Tablet', qty: 1, price: 90, total: 90, unit: 'Strip' }] })).invoice;
    // The bills the counter holds, as it asks for them: a read of its own only once they are forgotten.
    const owedOnCounter = (due) => page.waitForFunction(([w, d]) => {
      Reports.load().then((bills) => { window.ravisDue = Dues.outstandingOf(bills, w); });
      return window.ravisDue === d;
    }, [who, due]);
    const register = (due) => page.waitForFunction(([name, d]) => [...document.querySelectorAll('[data-dir] tr[data-row]')]
      .some((tr) => tr.textContent.includes(name) && tr.querySelector('td.num').textContent === d), [who.name, due]);
    // The chemist has seen Ravi owing: the bills are held on the page.
    await page.evaluate(() => show('dir-cust'));
    await register('₹90.00');
    await owedOnCounter(90);

    await openPanel();
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('PP-KHATA', 9000));
    const rowOf = `#s-phonepe .pp-table tr:has(td.pp-ref:text-is("PP-KHATA"))`;
    await page.click(`${rowOf} a:has-text("put on a bill")`);
    await page.fill('.modal [data-pp="find"]', who.name);
    await page.click('.modal .pp-bill:has-text("Ravi Shankar")');
    await toastSays(`₹90.00 collected on ${bill.invoiceId} by PhonePe`);
    await page.waitForSelector(`${rowOf} a:has-text("change")`);

    await owedOnCounter(0);
    await page.evaluate(() => show('dir-cust'));
    await register('—');
    const now = (await api('GET', '/invoices/' + bill._id)).invoice;
    assert.deepEqual([now.creditStatus, now.creditPaid, now.paymentMethod], ['paid', 90, 'credit']);
  });
});

describe('the counter', () => {
  it('Alt+Q on a ₹150.00 bill turns green as the payment lands, and the saved bill carries its reference', async () => {
    await page.evaluate(() => { [...document.querySelectorAll('.modal-back')].forEach((m) => m.querySelector('[data-close]').click()); Bill.forget(); show('billing'); });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await page.fill('#entry', 'dolo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1);
    await page.evaluate(() => {
      const line = Bill.state.lines[0];
      Bill.set(line, 'price', 150);
      Bill.changed();
    });
    await page.waitForFunction(() => Math.abs(Bill.totals().grandTotal - 150) < 0.001);
    await page.keyboard.press('Alt+q');
    await page.waitForSelector('.qr-box svg');
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('QR-150', 15000));
    await page.waitForSelector('.modal.qr-paid');
    assert.match(await page.textContent('.modal.qr-paid .qr-hint'), /^Paid · ₹150\.00 ✓ \d\d:\d\d · PhonePe · QR-150/);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.qr-box', { state: 'detached' });
    await page.keyboard.press('Control+s');
    await toastSays('PhonePe ₹150.00 put on the bill');
    const bills = (await direct(b, await token())('GET', '/invoices')).invoices;
    assert.deepEqual(bills.filter((x) => x.grandTotal === 150).map((x) => x.transactionRef), ['QR-150']);
  });
});

// Every notice the counter put up since the last call, in order, whatever became of it since.
async function noticesSince() {
  return page.evaluate(() => {
    if (!window.seenNotices) {
      window.seenNotices = [];
      new MutationObserver((changes) => {
        for (const c of changes) for (const n of c.addedNodes) {
          if (n.classList && n.classList.contains('toast')) window.seenNotices.push([n.textContent, n.classList.contains('bad')]);
        }
      }).observe(document.body, { childList: true });
    }
    return window.seenNotices.splice(0);
  });
}

describe('a payment\'s later state', () => {
  it('pending then completed lights the ₹150.00 square and is announced once; failed later, it comes off the saved bill in red', async () => {
    await freshBill(page, 150);
    await page.keyboard.press('Alt+q');
    await page.waitForSelector('.qr-box svg');
    await noticesSince();

    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('P1', 15000, { state: 'PENDING' }));
    await page.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'P1'));
    assert.equal(await page.$('.modal.qr-paid'), null, 'pending is no money yet');
    for (let i = 0; i < 2; i++) await page.evaluate((r) => window.ppRows({ rows: [r] }), row('P1', 15000));
    await page.waitForSelector('.modal.qr-paid');
    assert.match(await page.textContent('.modal.qr-paid .qr-hint'), /^Paid · ₹150\.00 ✓ \d\d:\d\d · PhonePe · P1/);
    const sync = await page.evaluate(() => PhonePe.lastSync());
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('P1', 15000));
    await page.waitForFunction((at) => PhonePe.lastSync() > at, sync);
    assert.deepEqual((await noticesSince()).filter(([t]) => /^PhonePe/.test(t)), [['PhonePe: ₹150.00 received', false]], 'announced once');
    assert.deepEqual(await page.evaluate(() => PhonePe.rows().filter((t) => t.externalId === 'P1').map((t) => t.state)), ['COMPLETED']);

    await page.keyboard.press('Escape');
    await page.waitForSelector('.qr-box', { state: 'detached' });
    await noticesSince();
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.seenNotices.some(([t]) => t === 'PhonePe ₹150.00 put on the bill'));
    const api = direct(b, await token());
    const bill = (await api('GET', '/invoices?limit=1')).invoices[0];
    assert.equal(bill.transactionRef, 'P1');
    await noticesSince();

    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('P1', 15000, { state: 'FAILED' }));
    const failed = `PhonePe: ₹150.00 on bill ${bill.invoiceId} did not come through — it is off that bill now`;
    await toastSays(failed);
    assert.deepEqual((await noticesSince()).filter(([t]) => /^PhonePe/.test(t)), [[failed, true]], 'said once, in red');
    assert.equal((await api('GET', '/invoices/' + bill._id)).invoice.transactionRef, undefined);
    assert.deepEqual(await page.evaluate(() => PhonePe.candidates(150).map((t) => t.externalId)), [], 'a failed payment is offered no more');
    if (await page.evaluate(() => !!InvoiceStudio.current())) await page.evaluate(() => InvoiceStudio.current().close(true));
  });

  it('a batch too large for the service in one piece files its good row at the first poll', async () => {
    await noticesSince();
    const wide = 'w'.repeat(30000);
    await page.evaluate(({ wide, good }) => {
      const rows = [];
      for (let i = 0; i < 400; i++) rows.push({ id: 'WIDE-' + i, state: 'PENDING', vpa: wide + '@ybl' });
      rows.push({ id: 'HUGE', amount: 100, state: 'COMPLETED', vpa: 'h'.repeat(9 * 1024 * 1024) });
      rows.splice(200, 0, good);
      window.ppRows({ rows });
    }, { wide, good: row('GOOD-123', 12300) });
    await toastSays('PhonePe: ₹123.00 received');
    const filed = (await direct(b, await token())('GET', '/phonepe/transactions?days=1')).transactions.map((t) => t.externalId);
    assert.ok(filed.includes('GOOD-123'));
    assert.ok(!filed.includes('HUGE'), 'a row too large to go alone is left out');
  });
});

describe('the bill picker', () => {
  it('lists the latest bills first and finds the newest by name and phone, while a full read still holds every bill once', async () => {
    const api = direct(b, await token());
    const { Sundries: shopGoods } = await shelfIds(api, ['Sundries']);
    for (let n = 1; n <= 65; n++) {
      await api('POST', '/invoices', { customerName: 'C' + n, customerPhone: '97' + String(n).padStart(8, '0'), paymentMethod: 'upi',
        grandTotal: 150, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 150, total: 150 }] });
    }
    const newest = (await api('GET', '/invoices?limit=1')).invoices[0];
    assert.equal(newest.customerName, 'C65');
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('PICK-1', 15000));
    await page.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'PICK-1'));
    await page.evaluate(() => PhonePe.pickBill(PhonePe.rows().find((t) => t.externalId === 'PICK-1')));
    await page.waitForSelector('.modal .pp-bill');
    assert.match(await page.textContent('.modal .pp-bill >> nth=0'), new RegExp('^' + newest.invoiceId + ' C65 '));
    for (const q of ['C65', '0000065']) {
      await page.fill('.modal [data-pp="find"]', q);
      await page.waitForFunction(() => document.querySelectorAll('.modal .pp-bill').length === 1);
      assert.match(await page.textContent('.modal .pp-bill'), / C65 /, q);
    }
    await page.keyboard.press('Escape');

    // Pages 3 and 4 answer first; then a bill is filed, and page 2 answers after it, every row one place down.
    const read = await page.evaluate(async () => {
      const shopGoods = (await API.request('/products', { method: 'POST', body: { name: 'Sundries', category: 'General' } })).product._id;
      const before = (await API.request('/invoices?limit=1000')).invoices.map((x) => x._id);
      const real = window.fetch;
      let early = 0;
      let filed = false;
      let letGo;
      const gate = new Promise((ok) => { letGo = ok; });
      window.fetch = async (url, opts) => {
        const page = /[?&]limit=20&page=(\d+)/.exec(String(url));
        if (!page || (opts && opts.method && opts.method !== 'GET')) return real(url, opts);
        if (page[1] === '2' && !filed) {
          filed = true;
          await gate;
          await API.request('/invoices', { method: 'POST', body: { customerName: 'Mid-read', grandTotal: 5, items: [{ productId: shopGoods, productName: 'Sundries', qty: 1, price: 5, total: 5 }] } });
        }
        const r = await real(url, opts);
        if (page[1] === '3' || page[1] === '4') { await r.clone().text(); if (++early === 2) letGo(); }
        return r;
      };
      try {
        const rows = await API.invoices({ pageSize: 20, maxPages: Infinity });
        const ids = rows.map((x) => x._id);
        return { before: before.length, missing: before.filter((id) => !ids.includes(id)).length, twice: ids.length - new Set(ids).size };
      } finally { window.fetch = real; }
    });
    assert.ok(read.before >= 65 && read.before <= 80, JSON.stringify(read));
    assert.deepEqual([read.missing, read.twice], [0, 0], JSON.stringify(read));
  });
});

describe('the bill after the save', () => {
  // The studio's print goes to the page's stand-in; the first job is read back as a PDF.
  async function firstPrint() {
    const job = await page.evaluate(() => window.ppPrints[0]);
    const pdfPage = await b.context.newPage();
    await pdfPage.setContent(`<style>${job.styles}</style>${job.html}`);
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-pp-bill-')), 'bill.pdf');
    await pdfPage.pdf({ path: file });
    await pdfPage.close();
    return execFileSync('pdftotext', ['-layout', file, '-']).toString();
  }

  it('shows and prints the reference of the PhonePe payment put on it, landed on Alt+Q or taken when asked', async () => {
    for (const { way, ref } of [{ way: 'landed on the UPI square', ref: 'PPD-001' }, { way: 'taken when asked', ref: 'PPD-002' }]) {
      await page.evaluate(() => {
        document.querySelectorAll('.toast').forEach((t) => t.remove());
        window.ppPrints = [];
        Printer.printers = async () => [{ name: 'Counter Laser', isDefault: true }];
        Printer.direct = async (html, o) => { window.ppPrints.push({ html, styles: o.styles }); return { ok: true, how: 'direct' }; };
      });
      await freshBill(page, 95);
      if (way === 'landed on the UPI square') {
        await page.keyboard.press('Alt+q');
        await page.waitForSelector('.qr-box svg');
        await page.evaluate((r) => window.ppRows({ rows: [r] }), row(ref, 9500));
        await page.waitForSelector('.modal.qr-paid');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.qr-box', { state: 'detached' });
        await page.keyboard.press('Control+s');
      } else {
        // Paid by UPI with no square on screen: the one payment of the amount is offered at the save.
        await page.keyboard.press('F5');
        await page.waitForFunction(() => Bill.state.payMethod === 'upi');
        await page.evaluate((r) => window.ppRows({ rows: [r] }), row(ref, 9500));
        await page.waitForFunction((x) => PhonePe.rows().some((t) => t.externalId === x), ref);
        await page.keyboard.press('Control+s');
        await page.waitForSelector('.modal h3:text-is("Put this PhonePe payment on the bill?")');
        await page.click('.modal [data-yes]');
      }
      await toastSays('PhonePe ₹95.00 put on the bill');
      await page.waitForSelector('.bs-studio .bs-name:has-text(" saved")');
      const shown = await page.$$eval('.bs-studio .bs-page tr', (rows) => rows
        .filter((r) => r.querySelector('th') && r.querySelector('th').textContent.trim() === 'Ref No')
        .map((r) => r.querySelector('td').textContent.trim()));
      assert.deepEqual(shown, [ref], way);

      await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.bs === 'print');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.bs-printed:not([hidden])');
      assert.match(await firstPrint(), new RegExp(`Ref No\\s+${ref}\\b`), way);
    }
  });
});

describe('a bill with a PhonePe payment on it, later', () => {
  const said = (words) => page.waitForFunction((w) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(w)), words);
  const saleRow = async (no) => {
    await page.evaluate(() => { localStorage.setItem('ph_report_range', 'all'); Reports.forget(); show('r-sale'); });
    const sel = `#view-r-sale tr[data-open="bill"]:has(td:text-is("${no}"))`;
    await page.waitForSelector(sel);
    return sel;
  };

  it('corrected below its payment says so before it is saved, and the payment stays where the chemist leaves it', async () => {
    const api = direct(b, await token());
    const bill = (await api('GET', '/invoices')).invoices.find((x) => x.transactionRef === 'QR-150');
    assert.ok(bill, 'the ₹150.00 bill paid on the square');
    // The line's rate changed as freshBill sets it; the save is the chemist's key.
    const typeRate = async (rate) => {
      await page.evaluate((p) => { Bill.set(Bill.state.lines[0], 'price', p); Bill.changed(); }, rate);
      await page.waitForFunction((g) => Math.abs(Bill.totals().grandTotal - g) < 0.001, rate);
    };
    await page.evaluate(() => { if (InvoiceStudio.current()) InvoiceStudio.current().close(true); Bill.forget(); });
    await page.click(`${await saleRow(bill.invoiceId)} [data-rb="edit"]`);
    await page.waitForFunction((id) => Bill.state.editing === id && Bill.state.lines.length === 1, bill._id);
    await typeRate(60);
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.modal-back .modal:has-text("Less than its PhonePe payment")');
    assert.equal((await page.textContent('.modal-back:last-of-type .modal')).includes(
      'PhonePe payment QR-150 of ₹150.00 is on this bill, which now comes to ₹60.00. The payment stays on this bill — to put it on another, use Settings → PhonePe. Save anyway?'), true);
    // Not now: nothing is filed and the correction stays on the counter.
    await page.click('.modal-back:last-of-type [data-no]');
    assert.equal((await api('GET', '/invoices/' + bill._id)).invoice.grandTotal, 150);
    assert.equal(await page.evaluate(() => Bill.state.editing), bill._id);
    await page.keyboard.press('Control+s');
    await page.click('.modal-back:last-of-type .modal:has-text("Less than its PhonePe payment") [data-yes]');
    await said('Bill updated');
    const now = (await api('GET', '/invoices/' + bill._id)).invoice;
    assert.equal(now.grandTotal, 60);
    assert.equal(now.transactionRef, 'QR-150', 'the payment stays on the bill');

    // A correction that stays at or above the payment files without the question.
    await page.click(`${await saleRow(bill.invoiceId)} [data-rb="edit"]`);
    await page.waitForFunction((id) => Bill.state.editing === id && Bill.state.lines.length === 1, bill._id);
    await typeRate(150);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(async (id) => (await API.request('/invoices/' + id)).invoice.grandTotal === 150, bill._id);
    assert.equal(await page.$('.modal:has-text("Less than its PhonePe payment")'), null);
  });

  it('refunded by PhonePe inside closed books: the bill stays as filed and the counter is told what PhonePe said', async () => {
    const api = direct(b, await token());
    // A bill of last week paid by PhonePe, then the books closed up to yesterday, as the owner closes them.
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('CB-150', 15000));
    await page.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'CB-150'));
    const dolo = (await shelfIds(api, ['Dolo 650 Tablet']))['Dolo 650 Tablet'];
    const lastWeek = new Date(Date.now() - 7 * 86400000).toLocaleDateString('en-CA', { timeZone: 'Asia/Kolkata' });
    const yesterday = new Date(Date.now() - 86400000).toLocaleDateString('en-CA', { timeZone: 'Asia/Kolkata' });
    const filed = await api('POST', '/invoices', { customerName: 'Asha', paymentMethod: 'upi', date: lastWeek, grandTotal: 150,
      items: [{ productId: dolo, productName: 'Dolo 650 Tablet', qty: 1, price: 150, total: 150 }] });
    const bill = filed.invoice;
    assert.ok(bill, JSON.stringify(filed));
    await page.evaluate(async (id) => {
      const t = PhonePe.rows().find((x) => x.externalId === 'CB-150');
      await PhonePe.attach(t._id, id);
    }, bill._id);
    const company = (await api('GET', '/companies')).companies[0]._id;
    await api('PUT', '/companies/' + company, { booksLockedBefore: yesterday });
    const before = (await api('GET', '/invoices/' + bill._id)).invoice;
    assert.equal(before.transactionRef, 'CB-150');

    await noticesSince();
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('CB-150', 15000, { state: 'REFUNDED' }));
    const told = `PhonePe reports the ₹150.00 on bill ${bill.invoiceId} as REFUNDED. That bill is inside closed books and stays as filed — for the owner to put right with a note dated today.`;
    await toastSays(told);
    assert.deepEqual((await noticesSince()).filter(([t]) => /PhonePe|refunded/.test(t)), [[told, true]], 'said once, in red');
    assert.deepEqual((await api('GET', '/invoices/' + bill._id)).invoice, before, 'the closed bill as filed');
    await api('PUT', '/companies/' + company, { booksLockedBefore: null });
  });
});

describe('signing out', () => {
  it('closes the window, drops the payments held, and files no rows until the shop connects again', async () => {
    assert.ok(await page.evaluate(() => PhonePe.rows().length > 0));
    await page.evaluate(() => {
      if (InvoiceStudio.current()) InvoiceStudio.current().close(true);   // the saved bill put away, as its Back would
      window.pp.calls = [];
      signOut();
    });
    await page.waitForSelector('#signin:not([hidden])');
    assert.ok(await page.evaluate(() => window.pp.calls.includes('phonepe_close')));
    assert.equal(await page.evaluate(() => PhonePe.rows().length), 0);
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('AFTER-OUT', 700));

    // The same shop back: its own switch comes back with it, PhonePe connects, and a new batch is filed.
    await page.click('#toSignin').catch(() => {});   // the card the shop signed up on may still be up
    await page.fill('#phone', shop.phone);
    await page.fill('#password', shop.password);
    await page.click('#signinBtn');
    await page.waitForSelector('#shell:not([hidden])');
    await page.waitForFunction(() => window.pp.calls.includes('phonepe_connect'));
    await page.evaluate((r) => window.ppRows({ rows: [r] }), row('AFTER-IN', 800));
    await page.waitForFunction(() => PhonePe.rows().some((t) => t.externalId === 'AFTER-IN'));
    const filed = (await direct(b, await token())('GET', '/phonepe/transactions?days=1')).transactions.map((t) => t.externalId);
    assert.ok(filed.includes('AFTER-IN'));
    assert.ok(!filed.includes('AFTER-OUT'), 'rows that came while nobody was signed in were never filed');
    assert.deepEqual(page.problems, []);
  });
});
