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

it('05122026 typed into the bill date box files the bill on 5 December 2026', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const phone = '9812345693';
  const post = (p, body) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  const shop = await post('/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName: 'Date Medicals', app: 'pharmacy' });
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [probedPage()] });
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  try {
    await waitFor(async () => { try { await keys('Escape'); return true; } catch { return false; } }, 30000, 'the counter window');
    assert.equal(await program.result('signin', 30000), true);
    await keys(...phone, 'Tab', ...'secret1', 'Return');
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
    const bills = await fetch(svc.origin + '/api/invoices', { headers: { authorization: 'Bearer ' + shop.accessToken } }).then((r) => r.json());
    const bill = bills.invoices.find((x) => (x.invoiceNumber || x.invoiceId) === number);
    assert.ok(bill, `bill ${number} is on the service`);
    const local = new Date(bill.date);
    assert.deepEqual([local.getFullYear(), local.getMonth() + 1, local.getDate()], [2026, 12, 5]);
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});
