// The PhonePe window of the real program, pointed at the test's own stand-in
// for the business dashboard, in one run: opened quietly off screen, brought
// back when the stand-in asks for a sign-in, payments handed to the counter
// once signed in while the window puts itself away and filed by the counter
// with the shop's server, a page that is not PhonePe's getting nothing
// through, the window closed by its user, and then "Connect PhonePe":
// centred wholly on the screen, and once payments flow wholly off it.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { waitFor, startDisplay, startProgram, scenarioPages, outsideWindow, run } = require('../lib/desktop');
const { startPpFixture } = require('../lib/pp-fixture');
const { startService } = require('../lib/service');
const { stockedShop } = require('../lib/shop');

const TITLE = 'PhonePe — sign in; this window puts itself away';

const ppWindow = (display, pid) => outsideWindow(display, pid, TITLE);

// The window as a person sees it, its frame included, on startDisplay's one screen.
const SCREEN = { width: 1920, height: 1080 };
const outer = (w) => ({ x: w.x - w.frame.left, y: w.y - w.frame.top,
  width: w.width + w.frame.left + w.frame.right, height: w.height + w.frame.top + w.frame.bottom });
const whollyOn = (r) => r.x >= 0 && r.y >= 0 && r.x + r.width <= SCREEN.width && r.y + r.height <= SCREEN.height;
const whollyOff = (r) => r.x + r.width <= 0 || r.y + r.height <= 0 || r.x >= SCREEN.width || r.y >= SCREEN.height;
const centred = (r) => Math.abs(2 * r.x + r.width - SCREEN.width) <= 2 && Math.abs(2 * r.y + r.height - SCREEN.height) <= 2;

// The stand-in's cookies the web view keeps on disk (its host is 127.0.0.1).
async function keptCookies(program) {
  const file = path.join(program.data, 'share', 'nurvo-pharmacy', 'webdata', 'cookies.sqlite');
  const read = await run('python3', ['-c', 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from moz_cookies where host = \'127.0.0.1\'").fetchone()[0])', file]);
  return read.code === 0 ? Number(read.stdout) : -1;
}

describe('PhonePe window', () => {
  it('opens off screen, comes back for the sign-in, parks once payments flow and hands each one to the counter', async () => {
    const fixture = await startPpFixture();
    const svc = await startService();
    const login = await stockedShop(svc, { phone: '9811100050', shopName: 'Asha Medicals', shelf: [] });
    const display = await startDisplay();
    display.env.NURVO_SERVER_URL = svc.origin;
    const program = startProgram(display, {
      binary: 'nurvo-pharmacy-test',
      pages: scenarioPages({ phonepe: { signIn: { access: login.accessToken, user: login.user }, inView: true } }),
      env: { NURVO_PHONEPE_URL: `${fixture.origin}/dashboard/transactions/live`, NURVO_PHONEPE_DOMAIN: '127.0.0.1' },
    });
    const events = () => program.reports('pp-event');
    const noteAt = (text) => events().findIndex((e) => e.note === text);
    const rowIds = () => events().flatMap((e) => (e.rows || []).map((r) => r.id));
    try {
      assert.deepEqual(await program.result('pp-connect'), { ok: true, value: 'opened' });
      assert.equal(await program.result('pp-parked-at-once'), true);

      // Quiet: mapped far off screen, without a taskbar button, the focus left alone.
      const quiet = await waitFor(async () => {
        const w = await ppWindow(display, program.pid);
        return w && w.mapped && w.x <= -20000 && w.y <= -20000 && w;
      }, 20000, 'the PhonePe window mapped off screen');
      assert.equal(quiet.skipTaskbar, true);
      assert.equal(quiet.active, false);

      // Signed out: the stand-in's sign-in page brings the window back.
      await waitFor(() => noteAt('PhonePe is asking for a sign-in') >= 0, 30000, 'the sign-in status');
      const signin = noteAt('PhonePe needs you to sign in again — the window is open');
      assert.ok(signin >= 0 && signin < noteAt('PhonePe is asking for a sign-in'), JSON.stringify(events()));
      assert.equal(events()[signin].signin, true);
      await waitFor(() => noteAt('the PhonePe window is back on screen') >= 0, 20000, 'the window back');
      const shown = await waitFor(async () => {
        const w = await ppWindow(display, program.pid);
        return w && w.x >= 0 && w.y >= 0 && !w.skipTaskbar && whollyOn(outer(w)) && centred(outer(w)) && w;
      }, 20000, 'the PhonePe window centred on screen with a taskbar button');
      assert.ok(shown.mapped);

      // Signed in: a payment from the page's own fetch and one from its frame's XHR reach the counter.
      assert.deepEqual(await program.result('pp-client'), { ok: true, value: true });
      fixture.pay({ id: 'T1', amount: 24050, payer: 'A. Kumar' });
      fixture.payInFrame({ id: 'F1', amount: 1000 });
      fixture.signIn();
      await waitFor(() => rowIds().includes('T1') && rowIds().includes('F1'), 30000, 'both payments as phonepe-rows');
      assert.deepEqual(events().flatMap((e) => e.rows || []).find((r) => r.id === 'T1'), { id: 'T1', amount: 24050, payer: 'A. Kumar' });
      const filed = await waitFor(async () => {
        const r = await fetch(`${svc.origin}/api/phonepe/transactions?days=1`, { headers: { authorization: `Bearer ${login.accessToken}` } });
        return (await r.json()).transactions.find((t) => t.externalId === 'T1');
      }, 20000, 'the payment filed on the service');
      assert.equal(filed.amountPaise, 24050);
      await waitFor(() => noteAt('PhonePe is working — the window has moved out of the way') >= 0, 20000, 'the park note');
      const park = events()[noteAt('PhonePe is working — the window has moved out of the way')];
      assert.deepEqual(park, { note: 'PhonePe is working — the window has moved out of the way',
        extra: 'it is still running; closing it would stop the feed', parked: true });
      await waitFor(async () => {
        const w = await ppWindow(display, program.pid);
        return w && w.x <= -20000 && w.y <= -20000 && w.skipTaskbar && whollyOff(outer(w));
      }, 20000, 'the PhonePe window parked again');
      await waitFor(async () => (await keptCookies(program)) > 0, 20000, 'the sign-in kept on disk');

      // How long the sign-in lasts: counts and the date only.
      const session = await program.result('pp-session', 20000);
      assert.equal(session.ok, true, JSON.stringify(session));
      const now = Math.floor(Date.now() / 1000);
      assert.deepEqual({ ...session.value, signinEnds: undefined }, { open: true, cookies: 3, sessionOnly: 1, signinEnds: undefined });
      assert.ok(Math.abs(session.value.signinEnds - (now + 86400)) < 600, String(session.value.signinEnds));

      // A page that is not PhonePe's, filling the reader's buffer itself: its
      // status note arrives (after where its rows would be), its payment does not.
      fixture.sendAway(`http://localhost:${fixture.port}/foreign`);
      await waitFor(() => noteAt('watching · 777 payments read so far') >= 0, 30000, 'the foreign page polled');
      assert.equal(rowIds().includes('FORGED'), false);

      // Signed out at PhonePe from here on, so the next window stays on the sign-in page.
      fixture.signOut();

      // Closed by its user, as the title bar's close button does.
      // A window whose page is changing can be off the search a moment.
      const closing = await waitFor(() => ppWindow(display, program.pid), 15000, 'the PhonePe window');
      const closed = await run('python3', [path.join(__dirname, '..', 'lib', 'close-window.py'), closing.id], display.env);
      assert.equal(closed.code, 0, closed.stderr);
      assert.deepEqual(await program.result('pp-after-close', 20000), { parked: false, open: false });

      // Another shop signing in here: the stand-in's sign-in goes from the web view's store.
      assert.deepEqual(await program.result('pp-forget', 20000), { ok: true, value: null });
      await waitFor(async () => (await keptCookies(program)) === 0, 20000, 'the sign-in gone from disk');
      assert.equal(events().filter((e) => e.note === 'the PhonePe window was closed').length, 1);

      // "Connect PhonePe": the window opens in view, centred and wholly on the screen.
      assert.deepEqual(await program.result('pp-connect-in-view', 20000), { ok: true, value: 'opened' });
      const inView = await waitFor(async () => {
        const w = await ppWindow(display, program.pid);
        return w && w.mapped && whollyOn(outer(w)) && centred(outer(w)) && w;
      }, 20000, 'the connected PhonePe window centred and wholly on screen');
      assert.equal(inView.skipTaskbar, false);
      assert.ok(inView.frame.top > 0, 'framed as an ordinary window, with its title bar');

      // Signed in there, payments flow and it goes wholly off the screen.
      const parks = () => events().filter((e) => e.parked === true).length;
      fixture.signIn();
      await waitFor(() => parks() === 2, 30000, 'the connected window\'s park note');
      await waitFor(async () => {
        const w = await ppWindow(display, program.pid);
        return w && w.mapped && w.skipTaskbar && whollyOff(outer(w));
      }, 20000, 'the connected PhonePe window wholly off screen');
      const gone = await ppWindow(display, program.pid);
      assert.ok(whollyOff(outer(gone)), JSON.stringify(gone));
      const second = await run('python3', [path.join(__dirname, '..', 'lib', 'close-window.py'), gone.id], display.env);
      assert.equal(second.code, 0, second.stderr);
      await waitFor(() => events().filter((e) => e.note === 'the PhonePe window was closed').length === 2, 20000, 'the second closed note');

      // The stand-in's pages never saw the program's page API; PhonePe's own had the reader from their start, frames too.
      const pages = fixture.state.reports.filter((r) => r.kind === 'page');
      for (const p of pages) assert.deepEqual({ native: p.native, handler: p.handler }, { native: 'undefined', handler: false }, p.href);
      const reader = (part) => pages.filter((p) => p.href.includes(part)).map((p) => p.reader);
      for (const part of ['/login', '/dashboard/transactions/live', '/dashboard/frame']) assert.ok(reader(part).length && reader(part).every(Boolean), part);
      assert.deepEqual(reader('/foreign'), [false]);
      assert.deepEqual(program.reports('page-error'), []);
    } finally {
      await program.stop();
      await display.stop();
      await fixture.close();
      await svc.stop();
    }
    assert.equal(events().filter((e) => e.note === 'the PhonePe window was closed').length, 2, 'one for each window closed');
  });
});
