// The shipped pages in the real program, watched through a small probe added
// to copies of the two pages (test build): the launch window steps through its
// status lines, the counter comes up on the sign-in card no sooner than 1400 ms
// after its page began, a sign-in typed into the window reaches the home page,
// and the next start opens on it without signing in.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { sleep, waitFor, startDisplay, startProgram, windows, windowIds, typeInto, screenshot, run } = require('../lib/desktop');
const { startService, ROOT } = require('../lib/service');

const WEB = path.join(ROOT, 'web');

// Copies of index.html and splash.html with probe.js added; every other file
// is the one built into the program.
// With `lock`, the counter opens on a kept sign-in under a shop lock that
// guards opening, whose password is "lockpw" (its digest worked out once with
// a reference SHA-256).
const LOCK_SALT = 'a1b2c3d4e5f60718293a4b5c6d7e8f90';
const LOCK_HASH = 'f6a4fe0f2b41c568e73ac259420dfc19e5e0be56f4b2b99c421487a55fc50124';
function probedPages({ lock = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-probe-'));
  for (const page of ['index.html', 'splash.html']) {
    let html = fs.readFileSync(path.join(WEB, page), 'utf8');
    assert.ok(html.includes('</body>'));
    // The launch window's lines change on a timer that starts in its own
    // script, so its probe goes before that script (a busy machine could load
    // a probe placed last after the first change).
    if (page === 'splash.html') {
      assert.ok(html.includes('<div id="foot" class="foot"></div>\n<script>'));
      html = html.replace('<div id="foot" class="foot"></div>\n<script>', '<div id="foot" class="foot"></div>\n<script src="probe.js"></script>\n<script>');
    } else {
      html = html.replace('</body>', '<script src="probe.js"></script>\n</body>');
    }
    if (lock && page === 'index.html') {
      // The owner's kept sign-in and the lock record that guards opening, in
      // this computer's storage before the page's first script. No service
      // answers here: the owner's counter checks the password itself, as it
      // does with the line down (a staff login never holds the record).
      assert.ok(html.includes('<script src="js/core/icons.js">'));
      html = html.replace('<script src="js/core/icons.js">', `<script>
        localStorage.setItem('ph_access', 'kept-access');
        localStorage.setItem('ph_refresh', 'kept-refresh');
        localStorage.setItem('ph_user', JSON.stringify({ id: 'u1' }));
        localStorage.setItem('ph_lock', JSON.stringify({ v: 1, salt: '${LOCK_SALT}', hash: '${LOCK_HASH}', onOpen: true }));
      </script>\n<script src="js/core/icons.js">`);
    }
    fs.writeFileSync(path.join(dir, page), html);
  }
  fs.writeFileSync(path.join(dir, 'probe.js'), `
    (() => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      const visible = (id) => { const el = document.getElementById(id); return !!el && !el.hidden; };
      if (location.pathname.endsWith('splash.html')) {
        // Every line seen so far, told at each change: the launch window is
        // closed once the counter is up, which on a busy machine can come
        // before its last line.
        const seen = [document.getElementById('status').textContent];
        report('status-lines', seen);
        new MutationObserver(() => {
          seen.push(document.getElementById('status').textContent);
          report('status-lines', seen);
        }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
        // The page's own script, after this one, writes the foot.
        addEventListener('DOMContentLoaded', () => report('foot', document.getElementById('foot').textContent));
        const $ = (id) => document.getElementById(id);
        new MutationObserver(() => {
          if (document.body.classList.contains('locked')) {
            report('lock-form', { shop: $('lockShop').textContent, ask: $('lockAsk').textContent,
              forgot: !$('lockForgot').hidden, focused: document.activeElement === $('lockPw') });
          }
        }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
        new MutationObserver(() => report('lock-err', $('lockErr').textContent))
          .observe($('lockErr'), { childList: true, characterData: true, subtree: true });
        return;
      }
      const told = new Set();
      const once = (name, value) => { if (!told.has(name)) { told.add(name); report(name, value); } };
      setInterval(() => {
        if (typeof Launch !== 'undefined' && Launch.shown) once('shown', Date.now() - __bootAt);
        if (visible('signin') && document.activeElement && document.activeElement.id === 'phone') once('signin', true);
        if (visible('shell') && visible('view-home')) once('home', document.getElementById('shopName').textContent);
      }, 25);
      addEventListener('error', (e) => report('page-error', String(e.message)));
    })();
  `);
  return [dir];
}

const STATUS_LINES = ['Starting…', 'Reading this computer’s copy…', 'Opening your counter…'];

async function newShop(svc, phone, password, shopName) {
  const post = (p, body) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  assert.equal((await post('/auth/signup-otp', { phone })).status, 200);
  const code = await svc.codeFor(phone);
  assert.equal((await post('/auth/verify-signup-otp', { phone, otp: code })).status, 200);
  const r = await post('/auth/signup', { phone, password, name: 'Owner', shopName, app: 'pharmacy' });
  assert.ok(r.status < 300, `sign-up answered ${r.status}`);
}

it('goes launch window → sign-in card → home page, and opens on home at the next start', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const pages = probedPages();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-desktop-'));
  const phone = '9812345670';
  await newShop(svc, phone, 'secret1', 'Desk Medicals');
  let program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages, dataDir });
  try {
    assert.equal(await program.result('foot'), svc.origin);
    const shownAfter = await program.result('shown');
    assert.ok(shownAfter >= 1400, `the counter was shown ${shownAfter} ms after its page began`);
    assert.equal(await program.result('signin'), true);
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 10000, 'the counter window');
    await screenshot(display, 'sign-in.png');

    await typeInto(display, program.pid, 'main', [...phone, 'Tab', ...'secret1', 'Return']);
    assert.equal(await program.result('home'), 'Desk Medicals');
    // The lines the launch window showed before it closed, in their order.
    const seen = program.reports('status-lines').at(-1) || [];
    assert.ok(seen.length >= 1, 'the launch window told no line');
    assert.deepEqual(seen, STATUS_LINES.slice(0, seen.length));
    assert.match(svc.console(), /POST \/api\/auth\/login 200/);
    await sleep(800); // the web view paints a moment after the page changed
    await screenshot(display, 'home.png');
    assert.deepEqual(program.reports('page-error'), []);
    await program.stop();

    program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages, dataDir });
    assert.equal(await program.result('home'), 'Desk Medicals');
    assert.equal(program.reports('signin').length, 0, 'no sign-in card on a kept sign-in');
    assert.ok(await program.result('shown') >= 1400);
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});

// The launch window asking the lock's question, every line of it drawn. A
// first start on a busy machine can take long: the program's set-up and its
// web process.
async function atLockQuestion(program) {
  assert.deepEqual(await program.result('lock-form', 60000),
    { shop: 'Locked', ask: 'Lock password', forgot: true, focused: true });
  await waitFor(() => program.reports('status-lines').some((s) => s.length === STATUS_LINES.length),
    15000, 'the launch window\'s last line');
}

it('asks the lock password in the launch window and shows the counter only on the right one', async () => {
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: probedPages({ lock: true }) });
  try {
    await atLockQuestion(program);
    assert.deepEqual(program.reports('status-lines').at(-1), STATUS_LINES);
    // A launch page that loaded after the counter began listening is asked a
    // second time, which redraws the form; type once the question has settled.
    await sleep(500);
    await typeInto(display, program.pid, 'splash', [...'wrong', 'Return']);
    assert.equal(await program.result('lock-err'), 'That is not the lock password.');
    await sleep(1000);
    assert.deepEqual([...await windows(display, program.pid)], ['splash'], 'the counter stays hidden');
    await screenshot(display, 'lock-question.png');

    await typeInto(display, program.pid, 'splash', ['ctrl+a', ...'lockpw', 'Return']);
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 5000, 'the counter');
    await waitFor(async () => !(await windows(display, program.pid, { onlyVisible: false })).has('splash'),
      5000, 'the launch window to close');
  } finally {
    await program.stop();
    await display.stop();
  }
});

it('takes the lock code typed straight after start, with no click on the launch window', async () => {
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: probedPages({ lock: true }) });
  try {
    await atLockQuestion(program);
    const splash = (await windowIds(display, program.pid)).get('splash');
    await waitFor(async () => (await run('xdotool', ['getactivewindow'], display.env)).stdout.trim() === splash,
      5000, 'the launch window to hold the keyboard');
    // Typed as a person types at the keyboard: to whichever window has it.
    const typed = await run('xdotool', ['key', '--delay', '80', ...'lockpw', 'Return'], display.env);
    assert.equal(typed.code, 0, typed.stderr);
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 10000, 'the counter');
  } finally {
    await program.stop();
    await display.stop();
  }
});

it('reads dates day first in Indian English, and unpacks the shipped national list in the desktop web view and searches it there', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-probe-'));
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8').replace('</body>', `<script>
    (async () => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      report('locale', { language: navigator.language, day: new Date(2026, 11, 15).toLocaleDateString(),
        intl: new Intl.DateTimeFormat().resolvedOptions().locale, lang: document.documentElement.lang });
      try {
        const phases = new Set();
        const n = await Master.install((p) => phases.add(p.phase));
        const found = (await Master.search('650 dolo')).map((r) => r.name);
        report('master', { n, phases: [...phases], count: await Master.count(), found: found.slice(0, 3) });
      } catch (e) { report('master', { error: String(e && e.message) }); }
    })();
  </script>\n</body>`);
  fs.writeFileSync(path.join(dir, 'index.html'), html);
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir] });
  try {
    // The desktop's own language is left as the machine has it: the web view is told Indian English.
    assert.deepEqual(await program.result('locale', 60000), { language: 'en-IN', day: '15/12/2026', intl: 'en-IN', lang: 'en-IN' });
    const r = await program.result('master', 60000);
    assert.equal(r.error, undefined);
    assert.ok(r.n > 2000, `${r.n} rows`);
    assert.equal(r.count, r.n);
    assert.deepEqual(r.phases, ['reading', 'storing', 'done']);
    assert.ok(r.found.includes('Dolo 650 Tablet'), r.found.join(' | '));
  } finally {
    await program.stop();
    await display.stop();
  }
});
