// The return screen's F9 and a report's Copy in the real program: keys typed
// into the window through the X server reach the page, and the copied table
// lands on the X clipboard, read back with xclip.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, startDisplay, startProgram, typeInto, run, probedIndex } = require('../lib/desktop');
const { startService } = require('../lib/service');

// index.html with a probe last: it says when the phone box has the caret;
// once signed in it opens the sale return, and once F9 was taken there, the
// Sale report with the caret on its Copy button.
function probedPage() {
  return probedIndex('returns', `
      let f9 = null;
      addEventListener('keydown', (e) => { if (e.key === 'F9') setTimeout(() => { f9 = e.defaultPrevented; }, 0); }, true);
      let step = 'start';
      setInterval(() => {
        const shell = !document.getElementById('shell').hidden;
        if (step === 'start' && document.activeElement && document.activeElement.id === 'phone') { step = 'signin'; report('signin', true); }
        if (step === 'signin' && shell && typeof show === 'function') { step = 'ret'; show('s-ret'); }
        if (step === 'ret' && document.querySelector('#view-s-ret .rt-tabs')) { step = 'f9'; report('ret', true); }
        if (step === 'f9' && f9 !== null) { step = 'sale'; report('f9', f9); show('r-sale'); }
        const copy = document.querySelector('#view-r-sale [data-copy]');
        if (step === 'sale' && copy) { step = 'copy'; copy.focus(); report('copy', document.activeElement === copy); }
        const t = [...document.querySelectorAll('.toast')].map((x) => x.textContent).join(' | ');
        if (step === 'copy' && t) { step = 'done'; report('toast', t); }
      }, 50);
  `);
}

it('F9 is taken by the return screen and Copy puts the report on the clipboard', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const phone = '9812345691';
  const post = (p, body, token) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json', ...(token ? { authorization: 'Bearer ' + token } : {}) },
    body: JSON.stringify(body),
  }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  const shop = await post('/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName: 'Copy Medicals', app: 'pharmacy' });
  const dolo = (await post('/products', { name: 'Dolo 650', category: 'General' }, shop.accessToken)).product._id;
  await post('/invoices', { customerName: 'Asha', date: new Date().toISOString(), grandTotal: 61, gst: 2.9, paymentMethod: 'cash',
    items: [{ productId: dolo, productName: 'Dolo 650', qty: 2, price: 30.5, total: 61, gstRate: '5%', gstType: 'include' }] }, shop.accessToken);
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [probedPage()] });
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  try {
    await waitFor(async () => { try { await keys('Escape'); return true; } catch { return false; } }, 30000, 'the counter window');
    // Keys typed before the page put the caret in the phone box would be lost.
    assert.equal(await program.result('signin', 30000), true);
    await keys(...phone, 'Tab', ...'secret1', 'Return');
    assert.equal(await program.result('ret', 30000), true);
    await keys('F9');
    assert.equal(await program.result('f9'), true, 'F9 reached the page and the return screen took it');
    assert.equal(await program.result('copy', 30000), true);
    await keys('Return');
    assert.equal(await program.result('toast'), 'Report copied — paste it into a sheet');
    const copied = await waitFor(async () => {
      const r = await run('xclip', ['-selection', 'clipboard', '-o'], display.env);
      return r.code === 0 && r.stdout.startsWith('Bill\t') ? r.stdout : null;
    }, 10000, 'the report on the clipboard');
    const lines = copied.split('\n');
    assert.match(lines[0], /^Bill\tDate\tCustomer\tPayment\tDiscount\tGST\tTotal/);
    assert.match(lines[1], /^INV-0001\t.*\tAsha\tCASH\t—\t₹2\.90\t₹61\.00/);
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});
