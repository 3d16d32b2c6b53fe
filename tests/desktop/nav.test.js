// The shipped page in the real program, driven the way a person drives it:
// keys typed into the window through the X server (GTK and WebKit keep some
// keys for themselves by default), the title bar dragged with the pointer,
// the window minimised from its own button and brought back. Pictures of both
// looks with the rail closed and open are kept in <build>/test-artifacts.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { buildDir, waitFor, startDisplay, startProgram, typeInto, screenshot, run, probedIndex } = require('../lib/desktop');
const { startService } = require('../lib/service');

// A copy of index.html with a probe last. It reports the page's state when it
// changes, and every key that reached the page with whether it was taken.
function probedPage() {
  return probedIndex('nav', `
      const $ = (id) => document.getElementById(id);
      const rect = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
      const keys = [];
      addEventListener('keydown', (e) => {
        const name = (e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + (e.shiftKey ? 'Shift+' : '') + e.key;
        if (['Control', 'Alt', 'Shift'].includes(e.key)) return;
        setTimeout(() => { keys.push([name, e.defaultPrevented]); report('keys', keys); }, 0);
      }, true);
      addEventListener('error', (e) => report('page-error', String(e.message)));
      let last = '';
      setInterval(() => {
        const shown = [...document.querySelectorAll('#main > .view')].filter((v) => !v.hidden).map((v) => v.id.slice(5));
        const state = {
          boot: __bootAt,
          signin: !$('signin').hidden,
          view: $('shell').hidden ? '' : shown.join(','),
          kb: $('side').classList.contains('kb'),
          rail: Math.round($('side').getBoundingClientRect().width),
          palette: !!document.querySelector('.keys-palette'),
          sheet: !!document.querySelector('.keys-sheet'),
          dialog: (document.querySelector('.modal-back .modal h3') || {}).textContent || '',
          look: document.documentElement.getAttribute('data-theme'),
          gateway: !!document.querySelector('.tp-gateway:not([hidden])'),
          caret: document.activeElement ? document.activeElement.id : '',
          shop: $('tbShop') ? rect($('tbShop')) : null,
          min: $('tbMin') ? rect($('tbMin')) : null,
        };
        const now = JSON.stringify(state);
        if (now !== last) { last = now; report('state', state); }
      }, 25);
  `);
}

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

async function mainWindow(display, pid, { onlyVisible = true } = {}) {
  const args = ['search', '--all', ...(onlyVisible ? ['--onlyvisible'] : []), '--pid', String(pid), '--name', '^Nurvo Pharmacy$'];
  for (const id of (await run('xdotool', args, display.env)).stdout.split('\n').filter(Boolean)) {
    if ((await run('xprop', ['-id', id, 'WM_WINDOW_ROLE'], display.env)).stdout.includes('"main"')) return id;
  }
  return null;
}
async function geometry(display, id) {
  // xdotool may answer nothing while the window manager is busy: asked again until it tells.
  const out = await waitFor(async () => {
    const text = (await run('xdotool', ['getwindowgeometry', '--shell', id], display.env)).stdout;
    return /^X=-?\d+/m.test(text) && /^Y=-?\d+/m.test(text) ? text : null;
  }, 10000, 'the window\'s geometry');
  const get = (k) => Number(new RegExp(`^${k}=(-?\\d+)`, 'm').exec(out)[1]);
  return { x: get('X'), y: get('Y') };
}
// The screen's colour at some points, as "r,g,b".
async function coloursAt(display, file, points) {
  const fmt = points.map(([x, y]) => `%[pixel:p{${x},${y}}]`).join(' ');
  const out = (await run('convert', [file, '-format', fmt, 'info:'], display.env)).stdout;
  return [...out.matchAll(/\((\d+),(\d+),(\d+)/g)].map((m) => `${m[1]},${m[2]},${m[3]}`);
}
const RAIL = '15,42,42';
// A picture once the web view has painted what the page shows: the rail's
// ground at `rail` points and something else at `work` points.
async function pictureOf(display, name, { rail, work }) {
  const file = path.join(buildDir, 'test-artifacts', name);
  await waitFor(async () => {
    await screenshot(display, name);
    const seen = await coloursAt(display, file, [...rail, ...work]);
    return seen.length === rail.length + work.length
      && seen.slice(0, rail.length).every((c) => c === RAIL) && seen.slice(rail.length).every((c) => c !== RAIL);
  }, 10000, `the screen painted for ${name}`);
}
const xdo = async (display, ...args) => {
  const r = await run('xdotool', args, display.env);
  if (r.code !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
};

it('answers F10, Ctrl+M, Ctrl+G, F1, Alt jumps, F5 and Ctrl+Tab in the window; drags, minimises and comes back', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const phone = '9812345671';
  await newShop(svc, phone, 'secret1', 'Rail Medicals');
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [probedPage()] });
  const state = () => program.reports('state').at(-1) || {};
  const until = (what, check, timeoutMs = 10000) => waitFor(() => check(state()), timeoutMs, what);
  const keys = (...k) => typeInto(display, program.pid, 'main', k);
  try {
    await until('the sign-in card', (s) => s.signin && s.caret === 'phone', 20000);
    await waitFor(() => mainWindow(display, program.pid), 10000, 'the counter window');
    await keys(...phone, 'Tab', ...'secret1', 'Return');
    await until('the home page', (s) => s.view === 'home' && !s.signin, 20000);
    const boot = state().boot;
    const win = await mainWindow(display, program.pid);
    const at = await geometry(display, win);
    // The pointer over the work, away from the rail.
    await xdo(display, 'mousemove', String(at.x + 800), String(at.y + 400));

    const pictures = async (look) => {
      // Below the rows and above the foot: the rail's ground, or the work beside it.
      const y = at.y + 600;
      await until('the rail closed', (s) => s.rail === 54 && !s.kb && s.look === look);
      await pictureOf(display, `${look}-rail-closed.png`, { rail: [[at.x + 20, y]], work: [[at.x + 150, y]] });
      await keys('F10');
      await until('the keyboard rail open', (s) => s.kb && s.rail === 206);
      await pictureOf(display, `${look}-rail-open.png`, { rail: [[at.x + 20, y], [at.x + 200, y]], work: [[at.x + 220, y]] });
      await keys('Escape');
      await until('the keyboard rail closed', (s) => !s.kb && s.rail === 54);
    };
    await pictures('nurvo');

    const steps = [
      [['ctrl+m'], 'Ctrl+M opens the keyboard rail', (s) => s.kb],
      [['Escape'], 'Esc closes it', (s) => !s.kb],
      [['ctrl+g'], 'Ctrl+G opens the palette', (s) => s.palette && s.caret === ''],
      [[...'gst', 'space', ...'sum', 'Return'], 'the palette opens GST summary', (s) => !s.palette && s.view === 'r-gst'],
      [['F1'], 'F1 opens the sheet', (s) => s.sheet],
      [['Escape'], 'Esc closes the sheet', (s) => !s.sheet && s.view === 'r-gst'],
      [['alt+s'], 'Alt+S opens Settings', (s) => s.view === 'settings'],
      [['F10', 'r', 'p'], 'F10 R P opens the purchase report', (s) => s.view === 'r-buy'],
      [['alt+d'], 'Alt+D goes home', (s) => s.view === 'home'],
      [['F5'], 'F5 reaches the page', () => (program.reports('keys').at(-1) || []).some(([k]) => k === 'F5')],
      [['ctrl+Tab'], 'Ctrl+Tab reaches the page', () => (program.reports('keys').at(-1) || []).some(([k]) => k === 'Ctrl+Tab')],
      // On the voucher list F5 and F6 open the vouchers; the page stays (boot checked below).
      [['ctrl+g'], 'Ctrl+G opens the palette again', (s) => s.palette],
      [[...'payment', 'space', ...'vouchers', 'Return'], 'the palette opens Payment vouchers', (s) => !s.palette && s.view === 'payments'],
      [['F5'], 'F5 opens a payment voucher', (s) => s.dialog === 'Payment voucher'],
      [['Escape'], 'Esc closes it', (s) => s.dialog === '' && s.view === 'payments'],
      [['F6'], 'F6 opens a receipt voucher', (s) => s.dialog === 'Receipt voucher'],
      [['Escape'], 'Esc closes that too', (s) => s.dialog === '' && s.view === 'payments'],
      // The caret is still in the page after Ctrl+Tab: the window did not move it elsewhere.
      [['alt+m'], 'Alt+M opens All stock', (s) => s.view === 'medicines'],
      [['ctrl+k'], 'Ctrl+K puts the caret in the shelf\'s search', (s) => s.view === 'medicines' && s.caret === 'medSearch'],
    ];
    for (const [typed, what, check] of steps) {
      await keys(...typed);
      await until(what, check);
    }
    const seen = new Map(program.reports('keys').at(-1));
    for (const k of ['F10', 'Ctrl+m', 'Ctrl+g', 'F1', 'Alt+s', 'Alt+d', 'F5', 'F6', 'Ctrl+k']) {
      assert.equal(seen.get(k), true, `${k} reached the page and was taken`);
    }
    assert.equal(state().boot, boot, 'F5 and F6 did not reload the page');

    // The keyboard look stands its Gateway over the shell; its picture is kept to be looked at.
    await keys('ctrl+alt+t');
    await until('the Gateway', (s) => s.look === 'tally' && s.gateway && s.rail === 0);
    await screenshot(display, 'look-gateway.png');
    await keys('ctrl+alt+t');
    await until('the counter\'s own look', (s) => s.look === 'nurvo');

    // Dragging by the shop's name: the press reaches the host through the
    // page, so the window starts to follow a moment after the button went
    // down; from then on it keeps step with the pointer, and stays where it
    // was let go.
    const name = state().shop;
    const pointer = { x: Math.round(at.x + name.x + 10), y: Math.round(at.y + name.y + name.h / 2) };
    const moveTo = (x, y) => { pointer.x = x; pointer.y = y; return xdo(display, 'mousemove', String(x), String(y)); };
    await moveTo(pointer.x, pointer.y);
    await xdo(display, 'mousedown', '1');
    await waitFor(async () => {
      await moveTo(pointer.x + 10, pointer.y + 8);
      const g = await geometry(display, win);
      return g.x > at.x && g.y > at.y;
    }, 5000, 'the window to follow the pointer');
    const offset = async () => {
      const g = await geometry(display, win);
      return `${pointer.x - g.x},${pointer.y - g.y}`;
    };
    let held = '';
    await waitFor(async () => { const now = await offset(); const same = now === held; held = now; return same; },
      5000, 'the window to catch up with the pointer');
    await moveTo(pointer.x + 60, pointer.y + 40);
    await waitFor(async () => (await offset()) === held, 5000, 'the window to keep step with the pointer');
    await xdo(display, 'mouseup', '1');
    const moved = await geometry(display, win);
    await moveTo(pointer.x + 50, pointer.y + 50);
    assert.deepEqual(await geometry(display, win), moved, 'let go, the window stays');

    // Minimised from its own button, then brought back as a task bar would.
    const min = state().min;
    await xdo(display, 'mousemove', String(Math.round(moved.x + min.x + min.w / 2)), String(Math.round(moved.y + min.y + min.h / 2)));
    await xdo(display, 'click', '1');
    await waitFor(async () => !(await mainWindow(display, program.pid)), 5000, 'the window minimised');
    await xdo(display, 'windowactivate', '--sync', win);
    await waitFor(() => mainWindow(display, program.pid), 5000, 'the window back on screen');
    await keys('F10');
    await until('keys reach the page again', (s) => s.kb);
    assert.deepEqual(program.reports('page-error'), []);
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});
