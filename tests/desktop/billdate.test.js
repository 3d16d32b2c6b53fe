// The bill's date box in the real program: a day typed as digits alone
// through the X server is read as that day, and the bill is filed on it.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, startDisplay, startProgram, typeInto, probedIndex } = require('../lib/desktop');
const { startService } = require('../lib/service');

// index.html with a probe last: once signed in it opens the counter with one
// strip on the bill and the caret in the date box, then tells what the box
// read and, once saved, the bill's number.
function probedPage() {
  return probedIndex('billdate', `
      let step = 'start';
      setInterval(async () => {
        const shell = !document.getElementById('shell').hidden;
        if (step === 'start' && document.activeElement && document.activeElement.id === 'phone') { step = 'signin'; report('signin', true); }
        if (step === 'signin' && shell && typeof show === 'function') {
          step = 'adding';
          Settings.set('skin', 'voucher');
          Settings.set('rxWarn', false);
          const made = await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', sellingPrice: 30, mrp: 30,
            quantity: 10, unit: 'Strip', gstType: 'include', gstRate: '12%',
            extra: { app: 'pharmacy', batches: [{ batchNo: 'DL1', expiryDate: '12/28', stock: 10, mrp: 30 }] } } });
          show('billing');
          Bill.add(made.product, { qty: 1 });
          Bill.changed('line');
          step = 'date';
        }
        const box = document.getElementById('pb-date');
        if (step === 'date' && box) { step = 'typing'; box.focus(); box.select(); report('date-box', document.activeElement === box); }
        if (step === 'typing' && Bill.state.billDate) {
          step = 'save';
          report('date', [Bill.state.billDate, box && box.cloneNode().getAttribute('value'), document.querySelector('[data-day-refused]') ? 'refused' : '']);
          document.getElementById('entry').focus();
          report('entry', document.activeElement.id);
        }
        const name = (document.querySelector('.bs-studio .bs-name') || {}).textContent || '';
        if (step === 'save' && /^Bill \\S+ saved$/.test(name)) { step = 'done'; report('saved', name.split(' ')[1]); }
      }, 50);
  `);
}

// A shop signed up on a service of its own, and the program started on a
// display of its own with `page` for its counter.
async function openShop(phone, page) {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const post = (p, body) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  const shop = await post('/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName: 'Date Medicals', app: 'pharmacy' });
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [page] });
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  const read = (path) => fetch(svc.origin + '/api' + path, { headers: { authorization: 'Bearer ' + shop.accessToken } }).then((r) => r.json());
  const signIn = async () => {
    await waitFor(async () => { try { await keys('Escape'); return true; } catch { return false; } }, 30000, 'the counter window');
    assert.equal(await program.result('signin', 30000), true);
    await keys(...phone, 'Tab', ...'secret1', 'Return');
  };
  const stop = async () => { await program.stop(); await display.stop(); await svc.stop(); };
  return { program, keys, read, signIn, stop };
}
const localDay = (iso) => { const d = new Date(iso); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]; };

it('05122026 typed into the bill date box files the bill on 5 December 2026', async () => {
  const { program, keys, read, signIn, stop } = await openShop('9812345693', probedPage());
  try {
    await signIn();
    assert.equal(await program.result('date-box', 30000), true, 'the caret is in the bill date box');
    // Alt+A takes the caret to the date box with its day selected, as the counter's key strip says.
    await keys('alt+a', 'BackSpace', ...'05122026', 'Return');
    const [day, , refused] = await program.result('date', 30000);
    assert.deepEqual([day, refused], ['2026-12-05', '']);
    assert.equal(await program.result('entry'), 'entry');
    await keys('Return');
    // The save's question, answered as a person answers it.
    await waitFor(async () => { await keys('Return'); return program.reports('saved').length > 0; }, 30000, 'the bill saved');
    const number = await program.result('saved');
    const bill = (await read('/invoices')).invoices.find((x) => (x.invoiceNumber || x.invoiceId) === number);
    assert.ok(bill, `bill ${number} is on the service`);
    assert.deepEqual(localDay(bill.date), [2026, 12, 5]);
  } finally {
    await stop();
  }
});

// index.html with a probe last: once signed in it puts a bill of one strip in
// front with the caret in its date box (twice), then a distributor's bill on
// the purchase voucher with the caret in its date box, and tells each step.
function savedFromTheBox() {
  return probedIndex('daysave', `
      let step = 'start';
      let dolo = null;
      let asked = false;
      const box = (id) => document.getElementById(id);
      const bill = () => { Bill.forget(); show('billing'); Bill.add(dolo, { qty: 1 }); Bill.changed('line'); };
      const savedName = () => ((document.querySelector('.bs-studio .bs-name') || {}).textContent || '');
      setInterval(async () => {
        const shell = !box('shell').hidden;
        if (step === 'start' && document.activeElement && document.activeElement.id === 'phone') { step = 'signin'; report('signin', true); }
        if (step === 'signin' && shell && typeof show === 'function') {
          step = 'adding';
          Settings.set('skin', 'voucher');
          Settings.set('rxWarn', false);
          dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', sellingPrice: 30, mrp: 30,
            quantity: 10, unit: 'Strip', gstType: 'include', gstRate: '12%',
            extra: { app: 'pharmacy', batches: [{ batchNo: 'DL1', expiryDate: '12/28', stock: 10, mrp: 30 }] } } })).product;
          bill();
          step = 'bill-1';
        }
        for (const n of [1, 2]) {
          const asking = document.activeElement && document.activeElement.hasAttribute('data-yes');
          if (step === 'typing-' + n && asking && !asked) { asked = true; report('asked-' + n, true); }
          if (step === 'bill-' + n && box('pb-date')) { step = 'typing-' + n; box('pb-date').focus(); box('pb-date').select(); report('bill-' + n, document.activeElement === box('pb-date')); }
          if (step === 'typing-' + n && /^Bill \\S+ saved$/.test(savedName())) {
            report('saved-' + n, savedName().split(' ')[1]);
            asked = false;
            InvoiceStudio.current().close(true);
            if (n === 1) { bill(); step = 'bill-2'; continue; }
            step = 'purchase';
            Purchase.clear();
            Object.assign(Purchase.state, { supplier: 'Mehta Pharma', billNo: 'MP-81' });
            Purchase.state.lines.push(Object.assign(Purchase.lineOf(dolo), { batchNo: 'DL2', exp: '12/28', qty: 5, rate: 20 }));
            show('purchase');
            Purchase.draw(box('view-purchase'), [dolo], {});
          }
        }
        if (step === 'purchase' && box('pvDate')) { step = 'purchasing'; box('pvDate').focus(); box('pvDate').select(); report('purchase', document.activeElement === box('pvDate')); }
        if (step === 'purchasing' && !Purchase.saving && Purchase.state.lines.length === 0) { step = 'done'; report('purchased', true); }
      }, 50);
  `);
}

it('a day typed with a two-digit year, then F9 or Ctrl+S at once from the box, files the bill and the purchase on it', async () => {
  const { program, keys, read, signIn, stop } = await openShop('9812345694', savedFromTheBox());
  try {
    await signIn();
    // The box shows 05/12/26 and the key that saves is pressed without leaving it.
    const cases = [[1, '051226', 'F9', [2026, 12, 5]], [2, '061226', 'ctrl+s', [2026, 12, 6]]];
    for (const [n, typed, key, day] of cases) {
      assert.equal(await program.result('bill-' + n, 30000), true, 'the caret is in the bill date box');
      // Alt+A takes the caret to the date box with its day selected, as the counter's key strip says.
      await keys('alt+a', 'BackSpace', ...typed, key);
      // Saved at once, or after the save's question where the shop asks it, answered as a person answers it.
      const done = () => program.reports('saved-' + n).length > 0;
      await waitFor(() => done() || program.reports('asked-' + n).length > 0, 30000, `bill ${n} saved or its question`);
      if (!done()) await keys('Return');
      await waitFor(done, 30000, `bill ${n} saved`);
      const number = await program.result('saved-' + n);
      const filed = (await read('/invoices')).invoices.find((x) => (x.invoiceNumber || x.invoiceId) === number);
      assert.ok(filed, `bill ${number} is on the service`);
      assert.deepEqual(localDay(filed.date), day, `${typed} then ${key}`);
    }
    assert.equal(await program.result('purchase', 30000), true, 'the caret is in the purchase date box');
    // F3 takes the caret to the voucher's date box, as its label says.
    await keys('F3', 'ctrl+a', 'BackSpace', ...'081226', 'F9');
    assert.equal(await program.result('purchased', 30000), true);
    const purchase = (await read('/purchases')).purchases.find((x) => x.billNo === 'MP-81');
    assert.ok(purchase, 'the purchase is on the service');
    assert.deepEqual(localDay(purchase.billDate || purchase.date), [2026, 12, 8], '081226 then F9');
  } finally {
    await stop();
  }
});
