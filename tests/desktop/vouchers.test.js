// The voucher window of the real program over the local service's stand-in
// voucher pages, in one run: made centred at its size, payment apps' and
// files' links going nowhere, another page and a pop-up opening, a second
// open reusing it, no page there seeing the page API, and the program living
// on after the counter closes, or is torn down from outside, until the
// voucher window closes too.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { waitFor, startDisplay, startProgram, scenarioPages, outsideWindow, windowIds, typeInto, run } = require('../lib/desktop');
const { startService } = require('../lib/service');

const TITLE = 'Nurvo — Health vouchers';
const AURIC = '25DEYO6H0K4AN55MIXXRGXL1XZ';

describe('voucher window', () => {
  it('opens the stand-in pages, filters their links, takes pop-ups, is reused, and outlives the counter', async () => {
    const svc = await startService();
    const first = `${svc.origin}/hubble/brand?brandId=${AURIC}&shop=Desk`;
    const second = `${svc.origin}/hubble/transactions?shop=Desk`;
    const display = await startDisplay();
    const program = startProgram(display, {
      binary: 'nurvo-pharmacy-test',
      pages: scenarioPages({ vouchers: { first, second } }),
      env: { NURVO_SERVER_URL: svc.origin },
    });
    // What the stand-in pages said of themselves, in order.
    const seen = async () => (await fetch(`${svc.origin}/hubble/seen`)).json();
    const seenWhere = (what, part) => waitFor(async () => (await seen()).find((s) => s.what === what && s.href.includes(part)),
      30000, `${what} at ${part}`);
    const keys = (title, list) => typeInto(display, program.pid, { title }, list);
    const size = async (id) => {
      const info = (await run('xwininfo', ['-id', id], display.env)).stdout;
      return { w: Number(/Width:\s+(\d+)/.exec(info)[1]), h: Number(/Height:\s+(\d+)/.exec(info)[1]) };
    };
    try {
      assert.deepEqual(await program.result('vc-open', 30000), { ok: true, value: null });
      // The window maps where the window manager puts it and is moved to the
      // middle just after, so its place is waited for, not read once.
      let last = null;
      const win = await waitFor(async () => {
        const w = await outsideWindow(display, program.pid, TITLE);
        if (!w || !w.mapped) return null;
        last = { ...w, ...(await size(w.id)) };
        return last.w === 460 && last.h === 780
          && Math.abs(last.x + last.w / 2 - 960) <= 20 && Math.abs(last.y + last.h / 2 - 540) <= 40 && last;
      }, 30000, 'the voucher window, 460×780 in the middle of the screen').catch((error) => {
        throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
      });
      await seenWhere('load', '/hubble/brand');

      // The UPI link, then the file's: the page stays, and says so when asked.
      await keys(TITLE, ['Tab', 'Return', 's']);
      await waitFor(async () => (await seen()).filter((s) => s.what === 'still').length === 1, 20000, 'the page still there after "upi:"');
      await keys(TITLE, ['Tab', 'Return', 's']);
      await waitFor(async () => (await seen()).filter((s) => s.what === 'still').length === 2, 20000, 'the page still there after "file:"');
      // The pop-up, in a window of its own titled by its page.
      await keys(TITLE, ['Tab', 'Tab', 'Return']);
      const popup = await seenWhere('load', '/hubble/popup');
      await waitFor(async () => { const p = await outsideWindow(display, program.pid, 'Terms'); return p && p.mapped; }, 20000, 'the pop-up window');
      // Back in the voucher window, the link to another page goes.
      await keys(TITLE, ['shift+Tab', 'Return']);
      const next = await seenWhere('load', '/hubble/next');
      assert.ok((await seen()).every((s) => !s.href.startsWith('upi') && !s.href.startsWith('file')));

      // A second open: the same window on the second address, in front.
      await typeInto(display, program.pid, 'main', ['o']);
      assert.deepEqual(await program.result('vc-open-again', 30000), { ok: true, value: null });
      const mine = await seenWhere('load', '/hubble/transactions');
      const ids = (await run('xdotool', ['search', '--all', '--pid', String(program.pid), '--name', `^${TITLE}$`], display.env))
        .stdout.split('\n').filter(Boolean);
      assert.equal(ids.length, 1);
      await waitFor(async () => (await outsideWindow(display, program.pid, TITLE))?.active, 20000, 'the voucher window focused');

      // No page there, the pop-up included, saw the program's page API.
      for (const page of [popup, next, mine, ...(await seen()).filter((s) => s.what === 'load')])
        assert.deepEqual({ native: page.native, handler: page.handler }, { native: 'undefined', handler: 'false' }, page.href);

      // The counter closed: the voucher window and the program stay; closed too, the program ends.
      const main = (await windowIds(display, program.pid)).get('main');
      const closeWindow = (id) => run('python3', [path.join(__dirname, '..', 'lib', 'close-window.py'), id], display.env);
      assert.equal((await closeWindow(main)).code, 0);
      await waitFor(async () => !(await windowIds(display, program.pid, { onlyVisible: false })).has('main'), 20000, 'main gone');
      assert.ok(program.running());
      // Looked for until found: a window being repainted can be off the window system's list a moment.
      await waitFor(async () => { const w = await outsideWindow(display, program.pid, TITLE); return !!(w && w.mapped); },
        20000, 'the voucher window still shown after the counter closed');
      assert.equal((await closeWindow(win.id)).code, 0);
      assert.deepEqual(await program.exited, { code: 0, signal: null });
      assert.deepEqual(program.reports('page-error'), []);
    } finally {
      await program.stop();
      await display.stop();
      await svc.stop();
    }
  });

  it('a counter window destroyed from outside ends nothing: the voucher window and the program stay', async () => {
    const svc = await startService();
    const first = `${svc.origin}/hubble/brand?brandId=${AURIC}&shop=Desk`;
    const display = await startDisplay();
    const program = startProgram(display, {
      binary: 'nurvo-pharmacy-test',
      pages: scenarioPages({ vouchers: { first, second: first } }),
      env: { NURVO_SERVER_URL: svc.origin },
    });
    const seen = async () => (await fetch(`${svc.origin}/hubble/seen`)).json();
    try {
      assert.deepEqual(await program.result('vc-open', 30000), { ok: true, value: null });
      const win = await waitFor(async () => { const w = await outsideWindow(display, program.pid, TITLE); return w && w.mapped && w; },
        30000, 'the voucher window');
      await waitFor(async () => (await seen()).some((x) => x.what === 'load' && x.href.includes('/hubble/brand')), 30000,
        'the voucher page loaded');
      const main = await waitFor(async () => (await windowIds(display, program.pid)).get('main'), 30000, 'the counter on screen');
      // As a window manager's or a desktop tool's destroy does: no asking, the window is gone.
      assert.equal((await run('xdotool', ['windowclose', main], display.env)).code, 0);
      await waitFor(async () => !(await windowIds(display, program.pid, { onlyVisible: false })).has('main'), 20000, 'main gone');
      // The voucher window still answers keys, many frames after the counter's went.
      await typeInto(display, program.pid, { title: TITLE }, ['s']);
      await waitFor(async () => (await seen()).some((x) => x.what === 'still') || !program.running(), 20000,
        'the voucher page answering');
      assert.ok(program.running(), program.stderr());
      assert.ok((await outsideWindow(display, program.pid, TITLE)).mapped);
      const closeWindow = (id) => run('python3', [path.join(__dirname, '..', 'lib', 'close-window.py'), id], display.env);
      assert.equal((await closeWindow(win.id)).code, 0);
      assert.deepEqual(await program.exited, { code: 0, signal: null }, program.stderr());
    } finally {
      await program.stop();
      await display.stop();
      await svc.stop();
    }
  });
});
