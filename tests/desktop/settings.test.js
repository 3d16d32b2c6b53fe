// Settings in the real program: a UPI ID typed through the X server, at a
// person's pace and at a fast typist's, is kept whole while each key saves,
// with the caret left in the box and the page where it was; Tab on to the
// bank, whose leaving draws the screen again, and the next keys land there.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, startDisplay, startProgram, typeInto, probedIndex, run } = require('../lib/desktop');
const { startService } = require('../lib/service');

const PROBE = `
  let step = 'start';
  const box = () => document.querySelector('#view-settings [data-set="upiId"]');
  const main = document.getElementById('main');
  addEventListener('keydown', (e) => {
    if (e.key !== 'Pause' || step !== 'typing') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const a = document.activeElement;
    const key = a && a.dataset ? a.dataset.set : '';
    const r = a.getBoundingClientRect();
    const view = main.getBoundingClientRect();
    report('typed', { at: key, value: a.value, kept: key ? Settings.get(key) : null, upi: Settings.get('upiId'),
      top: main.scrollTop, inView: r.top < view.bottom && r.bottom > view.top });
    // The next UPI ID is typed over this one.
    if (a === box()) a.select();
  }, true);
  setInterval(() => {
    const shell = !document.getElementById('shell').hidden;
    if (step === 'start' && document.activeElement && document.activeElement.id === 'phone') { step = 'signin'; report('signin', true); }
    if (step === 'signin' && shell && typeof show === 'function') { step = 'open'; show('settings', { section: 'invoice' }); }
    const b = box();
    if (step === 'open' && b) {
      step = 'typing';
      b.scrollIntoView({ block: 'center' });
      b.focus();
      report('upi', { caret: document.activeElement === b, top: main.scrollTop });
    }
  }, 50);
`;

it('a UPI ID typed through X at a person\'s pace and faster is kept whole, the page unmoved, and Tab goes on to the bank', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const phone = '9812345694';
  const post = (p, body) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  await post('/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName: 'Sai Krupa Medicals', app: 'pharmacy' });
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [probedIndex('settings', PROBE)] });
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  try {
    await waitFor(async () => { try { await keys('Escape'); return true; } catch { return false; } }, 30000, 'the counter window');
    assert.equal(await program.result('signin', 30000), true);
    await keys(...phone, 'Tab', ...'secret1', 'Return');
    const ready = await program.result('upi', 30000);
    assert.equal(ready.caret, true, 'the caret is in the UPI ID');
    assert.ok(ready.top > 0, 'the UPI ID sits below the first screenful');
    // About twelve keys a second (the typing helper's pace), then as fast as xdotool types.
    const ways = [
      ['saikrupa@okaxis', () => keys(...'saikrupa', 'at', ...'okaxis')],
      ['ramesh.med98@ybl', async () => {
        const typed = await run('xdotool', ['type', '--delay', '12', 'ramesh.med98@ybl'], display.env);
        assert.equal(typed.code, 0, typed.stderr);
      }],
    ];
    const typed = async (n) => {
      await keys('Pause');
      await waitFor(() => program.reports('typed').length > n, 30000, 'every key typed');
      return program.reports('typed')[n];
    };
    for (const [i, [upi, type]] of ways.entries()) {
      await type();
      assert.deepEqual(await typed(i), { at: 'upiId', value: upi, kept: upi, upi, top: ready.top, inView: true });
    }
    // Tab from the UPI ID reaches "Print bank details", space ticks it and Tab goes on to its first box.
    await keys('Tab', 'space', 'Tab', 'S', 'B', 'I');
    // Tab may scroll to the box it reaches; the page only has to stay with it.
    const { top, ...bank } = await typed(ways.length);
    assert.ok(top >= 0);
    assert.deepEqual(bank, { at: 'bankName', value: 'SBI', kept: 'SBI', upi: 'ramesh.med98@ybl', inView: true });
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});
