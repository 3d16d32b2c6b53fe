// The store console in the real program: the Dashboard's "Copy" puts the
// store's address on the X clipboard, read back with xclip, the rider app's
// address set for the build reaches the page; with no location service on this
// computer, "Use this computer's location" says so and leaves the boxes; and
// the Design page's preview frame shows the storefront with the page API out of its reach.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { waitFor, startDisplay, startProgram, typeInto, run, windows, probedIndex } = require('../lib/desktop');
const { startService } = require('../lib/service');

// index.html with a probe last: once signed in it opens the store and puts the
// caret on "Copy"; once the address was copied, Shipping, then the Design page.
function probedPage() {
  return probedIndex('store', `
      let step = 'signin';
      setInterval(() => {
        const card = document.getElementById('signin');
        if (step === 'signin' && card && !card.hidden && document.activeElement && document.activeElement.id === 'phone') { step = 'typing'; report('signin', true); }
        const shell = !document.getElementById('shell').hidden;
        // The store is opened once the business is known, as a chemist reaches it from the rail.
        const firm = typeof Companies !== 'undefined' && Companies.active && Companies.active();
        if (step === 'typing' && shell && firm && typeof show === 'function') { step = 'store'; show('store'); }
        const copy = document.querySelector('#view-store .st-linkrow [data-act="copy"]');
        if (step === 'store' && copy) { step = 'copy'; report('riderApp', Native.riderApp); copy.focus(); report('copy', document.activeElement === copy); }
        const t = [...document.querySelectorAll('.toast')].map((x) => x.textContent).join(' | ');
        if (step === 'copy' && t.includes('Address copied')) { step = 'shipping'; document.querySelector('#view-store [data-go="shipping"]').click(); }
        const here = document.querySelector('#view-store [data-sh="here"]');
        const box = (f) => document.querySelector('#view-store [data-f="' + f + '"]');
        if (step === 'shipping' && here) { step = 'locate'; box('lat').value = '26.14450'; box('lng').value = ''; here.click(); }
        if (step === 'locate' && /share a location/.test(t)) {
          step = 'design';
          report('located', { toast: t, lat: box('lat').value, lng: box('lng').value });
          document.querySelector('#view-store [data-go="design"]').click();
        }
        // The Design page last: its preview frame stays up until the storefront's page in it has reported.
        const frame = document.querySelector('#view-store iframe.st-frame');
        if (step === 'design' && frame) { step = 'done'; report('frame', frame.getAttribute('src')); }
      }, 50);
  `);
}

// The storefront's stand-in: its page tells what it can reach of the program.
function storefront() {
  const reports = [];
  const page = `<!doctype html><meta charset="utf-8"><script>
    const seen = { native: typeof Native };
    try { seen.parent = typeof parent.Native; } catch (e) { seen.parent = 'blocked'; }
    const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nurvo;
    const send = () => fetch('/report?' + new URLSearchParams(seen), { mode: 'no-cors' });
    if (!bridge) { seen.bridge = 'absent'; send(); }
    else bridge.postMessage(JSON.stringify({ cmd: 'window:close', key: 'guess', args: {} }))
      .then(() => { seen.bridge = 'answered'; }, (e) => { seen.bridge = 'refused: ' + (e && e.message || e); }).then(send);
  </script>`;
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/report?')) reports.push(Object.fromEntries(new URL(req.url, 'http://x').searchParams));
    res.writeHead(200, { 'content-type': req.url.startsWith('/sf/') ? 'text/html; charset=utf-8' : 'text/plain' });
    res.end(req.url.startsWith('/sf/') ? page : 'ok');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, reports, base: `http://127.0.0.1:${server.address().port}/sf` })));
}

it('Copy puts the store\'s address on the clipboard; the rider app\'s address is the build\'s; no location shared leaves the boxes; the preview frame gets no page API', async () => {
  const svc = await startService();
  const front = await storefront();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const phone = '9812345693';
  const call = (method, p, body, token) => fetch(svc.origin + '/api' + p, {
    method, headers: { 'content-type': 'application/json', ...(token ? { authorization: 'Bearer ' + token } : {}) },
    body: JSON.stringify(body),
  }).then((r) => r.json());
  await call('POST', '/auth/signup-otp', { phone });
  await call('POST', '/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  const shop = await call('POST', '/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName: 'Frame Medicals', app: 'pharmacy' });
  await call('POST', '/store/setup', { slug: 'frame-medicals', storeName: 'Frame Medicals' }, shop.accessToken);
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [probedPage()], env: { NURVO_STOREFRONT_URL: front.base, NURVO_RIDER_APP_URL: 'https://ride.example/r/' } });
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  try {
    assert.equal(await program.result('signin', 60000), true);
    // The page can report before the window system shows its window.
    await waitFor(async () => (await windows(display, program.pid)).has('main') || null, 30000, 'the main window on screen');
    await keys(...phone, 'Tab', ...'secret1', 'Return');
    assert.equal(await program.result('copy', 30000), true);
    assert.equal(await program.result('riderApp'), 'https://ride.example/r', 'the build setting reaches the page');
    await keys('Return');
    const copied = await waitFor(async () => {
      const r = await run('xclip', ['-selection', 'clipboard', '-o'], display.env);
      return r.code === 0 && r.stdout.includes('frame-medicals') ? r.stdout : null;
    }, 10000, 'the store\'s address on the clipboard');
    assert.equal(copied, front.base + '/frame-medicals');

    const located = await program.result('located', 60000);
    assert.match(located.toast, /This computer did not share a location — find the shop on Google Maps instead/);
    assert.deepEqual([located.lat, located.lng], ['26.14450', ''], 'the boxes stay as they were');

    assert.ok((await program.result('frame', 30000)).startsWith(front.base + '/frame-medicals?preview='));
    const seen = await waitFor(() => front.reports[0], 30000, 'the preview frame\'s report');
    assert.equal(seen.native, 'undefined');
    assert.equal(seen.parent, 'blocked');
    assert.match(seen.bridge, /^(absent|refused: )/);
  } finally {
    await program.stop();
    await display.stop();
    front.server.close();
    await svc.stop();
  }
});
