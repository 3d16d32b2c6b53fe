// The program updates itself from the local service: a copy of it in a
// folder of its own takes a package signed with this machine's update key,
// ends with 0 and tries the new one beside it, which takes its place at its
// first screen (the lock question included); a tampered package changes
// nothing; a new version that ends, or is not up in time, leaves the old one
// in place, which starts and says so, also after a power cut, and a copy
// started meanwhile leaves one program; a build is published only as its own
// version; a download that stalls neither holds the counter nor outlives its
// window; and the box holds the keyboard until it is answered.
'use strict';
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { buildDir, waitFor, removeDir, startDisplay, startProgram, scenarioPages, typeInto, windows, windowIds, outsideWindow, run } = require('../lib/desktop');
const { startService } = require('../lib/service');

const top = path.resolve(__dirname, '../..');

// A build of another version: every copy of the version line the program carries, changed.
function asVersion(bytes, version) {
  const line = Buffer.from('\nnurvo-pharmacy version 2.7.104\n');
  const out = Buffer.from(bytes);
  let found = 0;
  for (let at = out.indexOf(line); at >= 0; at = out.indexOf(line, at + 1), found += 1) {
    Buffer.from(`\nnurvo-pharmacy version ${version}\n`).copy(out, at);
  }
  assert.ok(found > 0, 'the build carries its version line');
  return out;
}
// A stand-in of a program (one that is not ours) saying which version it is.
const saying = (bytes, version) => Buffer.concat([bytes, Buffer.from(`\nnurvo-pharmacy version ${version}\n`)]);

// The processes running this very file: a program started by the update has no handle of ours.
function runningAs(exe) {
  return fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try { return fs.readlinkSync(`/proc/${p}/exe`) === exe; } catch { return false; }
  }).map(Number);
}

it('offers, downloads, installs and starts a signed package; refuses a tampered one; gives the old one back', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-update-'));
  const feed = path.join(dir, 'updates');
  fs.mkdirSync(feed);
  const svc = await startService({ args: ['--updates', feed] });
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const programs = [];
  const built = fs.readFileSync(path.join(buildDir, 'nurvo-pharmacy-test'));
  // A copy of the program, so the update replaces that file and not the build's.
  const copy = (name) => {
    fs.mkdirSync(path.join(dir, name));
    const exe = path.join(dir, name, 'nurvo-pharmacy-test');
    fs.writeFileSync(exe, built);
    fs.chmodSync(exe, 0o755);
    return exe;
  };
  const publish = async (bytes) => {
    const file = path.join(dir, 'new-version');
    fs.writeFileSync(file, bytes);
    const r = await run(path.join(top, 'scripts/publish-update.sh'),
      [file, '2.7.105', '- Faster search', feed], { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(r.code, 0, r.stdout + r.stderr);
  };
  // The page's scenario is read at each start: the program the update starts reads the second one.
  const [scenarioDir, testPages] = scenarioPages({ update: true });
  const scenario = (s) => fs.writeFileSync(path.join(scenarioDir, 'scenario.js'), `window.SCENARIO = ${JSON.stringify(s)};\n`);
  const open = (exe, dataDir, env = {}) => {
    scenario({ update: true });
    const program = startProgram(display, { binary: exe, pages: [scenarioDir, testPages], dataDir, env });
    programs.push(program);
    return program;
  };
  const strays = [];
  try {
    // Not a program: the publishing script refuses it.
    const notes = path.join(dir, 'notes.txt');
    fs.writeFileSync(notes, 'not a program\n');
    const refusedPublish = await run(path.join(top, 'scripts/publish-update.sh'), [notes, '2.7.105', '', feed],
      { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(refusedPublish.code, 1);
    assert.match(refusedPublish.stdout, /is not an x86-64 Linux program, so it was not published\./);
    // The build as it is, 2.7.104, under another version: refused, and nothing offered.
    const asIs = path.join(dir, 'as-is');
    fs.writeFileSync(asIs, built);
    const mismatch = await run(path.join(top, 'scripts/publish-update.sh'), [asIs, '2.7.105', '', feed],
      { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(mismatch.code, 1);
    assert.match(mismatch.stdout, /is version 2\.7\.104, not 2\.7\.105, so it was not published\./);
    assert.ok(!fs.existsSync(path.join(feed, 'latest.json')));

    // Tampered on the server after signing: the copy says so and stays as it was.
    const newVersion = asVersion(built, '2.7.105');  // runs as the build does
    await publish(newVersion);
    const kept = copy('tampered');
    const served = path.join(feed, 'nurvo-pharmacy-2.7.105');
    const bytes = fs.readFileSync(served);
    bytes[100] ^= 1;
    fs.writeFileSync(served, bytes);
    const refused = open(kept);
    assert.equal(await refused.result('update-box', 30000), 'A new version is ready');
    const failed = await waitFor(() => refused.reports('update-line').find((l) => l.startsWith('That')), 30000, 'the failure');
    assert.equal(failed, 'That did not finish — The update does not match its signature. Nothing was installed.'
      + ' The app you are running is untouched.');
    assert.ok(refused.running());
    assert.ok(fs.readFileSync(kept).equals(built));
    assert.deepEqual(fs.readdirSync(path.dirname(kept)), ['nurvo-pharmacy-test']);
    await refused.stop();

    // Signed and whole: the new program is tried beside the old one and
    // takes its place once its first screen is up.
    await publish(newVersion);
    const exe = copy('good');
    const trialOf = (file) => path.join(path.dirname(file), `.${path.basename(file)}.next`);
    const program = open(exe);
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    scenario({ readyAfter: 0 });
    const { code } = await program.exited;
    assert.equal(code, 0, program.stderr());
    const lines = program.reports('update-line');
    assert.ok(lines.some((l) => /^Downloading… \d+%$/.test(l)), lines.join(' | '));
    assert.ok(lines.includes('Installing…'), lines.join(' | '));
    await program.result('ready-called', 60000);  // the new program, on the old one's output
    await waitFor(() => !fs.existsSync(trialOf(exe)), 30000, 'the new program to take its place once up');
    assert.ok(fs.readFileSync(exe).equals(newVersion));
    strays.push(...runningAs(exe));
    assert.deepEqual(fs.readdirSync(path.dirname(exe)), ['nurvo-pharmacy-test']);

    // A shop that locks on opening: the new version's first screen is the
    // lock question in the launch window (the counter holds the launch
    // window and is not shown). It is up, keeps its place, and is never put back.
    await publish(newVersion);
    const locked = copy('locked');
    // The usual two minutes to come up: once up, nothing watches it.
    const locking = open(locked);
    assert.equal(await locking.result('update-box', 30000), 'A new version is ready');
    scenario({ hold: true });
    assert.equal((await locking.exited).code, 0, locking.stderr());
    await locking.result('held', 60000);
    await waitFor(() => !fs.existsSync(trialOf(locked)), 30000, 'the version at its lock question to take its place');
    assert.ok(fs.readFileSync(locked).equals(newVersion));
    const atLock = runningAs(locked);
    strays.push(...atLock);
    assert.equal(atLock.length, 1, 'the new version runs, and nothing watches it any more');
    assert.deepEqual(fs.readdirSync(path.dirname(locked)), ['nurvo-pharmacy-test'], 'no mark of a trial left');

    // Signed, but a program that ends at once, or one that never opens a
    // window: the old one, never moved, starts again and says what
    // happened. A copy started while the new one hangs ends with the trial:
    // one program is left, the old one.
    const hangs = path.join(buildDir, 'tests', 'host', 'update_stand_in');
    const sentence = {
      failed: '2.7.105', kept: '2.7.104',
      sentence: 'Version 2.7.105 could not start on this computer, so 2.7.104 was put back. Nothing was changed.',
    };
    const standIns = [
      ['ends-at-once', () => fs.readFileSync('/bin/false'), {}],
      ['hangs', () => fs.readFileSync(hangs),
        { NURVO_STAND_IN: 'hang', NURVO_UPDATE_START_LIMIT_MS: '4000', NURVO_STAND_IN_PID: path.join(dir, 'hangs.pid') }],
    ];
    for (const [name, bytes, env] of standIns) {
      await publish(saying(bytes(), '2.7.105'));
      const back = copy(name);
      const ending = open(back, undefined, env);
      assert.equal(await ending.result('update-box', 30000), 'A new version is ready', name);
      scenario({ readyAfter: 0, putBack: true });
      assert.equal((await ending.exited).code, 0, ending.stderr());
      const outputs = [ending];
      if (env.NURVO_STAND_IN_PID) {
        await waitFor(() => fs.existsSync(env.NURVO_STAND_IN_PID), 30000, 'the new version on trial');
        const second = startProgram(display, { binary: back, pages: [scenarioDir, testPages], dataDir: ending.data });
        programs.push(second);
        outputs.push(second);
      }
      const said = await waitFor(() => outputs.map((p) => p.reports('put-back')[0]).find(Boolean), 60000,
        `${name}: the old program, started again, saying what happened`);
      assert.deepEqual(said, { ok: true, value: sentence }, name);
      await waitFor(() => runningAs(back).length === 1, 30000, `${name}: one program left`);
      strays.push(...runningAs(back));
      if (env.NURVO_STAND_IN_PID) {
        const pid = Number(fs.readFileSync(env.NURVO_STAND_IN_PID, 'utf8'));
        assert.ok(!fs.existsSync(`/proc/${pid}`) || /\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')), 'the hung version ended');
      }
      assert.ok(fs.readFileSync(back).equals(built), `${name}: the old program, byte for byte`);
      assert.deepEqual(fs.readdirSync(path.dirname(back)), ['nurvo-pharmacy-test'], name);
    }

    // A power cut while a new version is on trial (its watcher gone with
    // it): whatever starts the program next starts the old one, never
    // moved, which ends the trial and says so.
    await publish(saying(fs.readFileSync(hangs), '2.7.105'));
    const cut = copy('power-cut');
    const cutPid = path.join(dir, 'cut.pid');
    const before = open(cut, undefined, { NURVO_STAND_IN: 'hang', NURVO_STAND_IN_PID: cutPid });
    assert.equal(await before.result('update-box', 30000), 'A new version is ready');
    assert.equal((await before.exited).code, 0, before.stderr());
    await waitFor(() => fs.existsSync(cutPid), 30000, 'the new version on trial');
    for (const pid of [...runningAs(cut), Number(fs.readFileSync(cutPid, 'utf8'))]) process.kill(pid, 'SIGKILL');
    const markFile = path.join(path.dirname(cut), '.nurvo-pharmacy-test.update');
    const mark = JSON.parse(fs.readFileSync(markFile, 'utf8'));
    fs.writeFileSync(markFile, JSON.stringify({ ...mark, boot: 'the start before the power cut' }));
    scenario({ readyAfter: 0, putBack: true });
    const after = startProgram(display, { binary: cut, pages: [scenarioDir, testPages], dataDir: before.data });
    programs.push(after);
    assert.deepEqual(await after.result('put-back', 60000), { ok: true, value: sentence });
    assert.ok(fs.readFileSync(cut).equals(built));
    assert.deepEqual(fs.readdirSync(path.dirname(cut)), ['nurvo-pharmacy-test']);
  } finally {
    for (const pid of strays) try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
    await waitFor(() => strays.every((pid) => !fs.existsSync(`/proc/${pid}`)), 30000, 'the started programs to end');
    for (const p of programs) await p.stop();
    await display.stop();
    await svc.stop();
    for (const p of programs) await removeDir(p.data);
    await removeDir(dir);
  }
});

// A feed server that sends half the package with its whole length, then
// nothing; `held` keeps the answers it left open.
async function stalledFeed(feed) {
  const held = [];
  const stall = http.createServer((req, res) => {
    const bytes = fs.readFileSync(path.join(feed, 'nurvo-pharmacy-2.7.105'));
    res.writeHead(200, { 'Content-Length': bytes.length, 'Content-Type': 'application/octet-stream' });
    res.write(bytes.subarray(0, bytes.length >> 1));
    held.push(res);
  });
  await new Promise((ok) => stall.listen(0, '127.0.0.1', ok));
  return { stall, held };
}

// A shop whose update feed offers 2.7.105 from `stalledFeed`, and a copy of
// the program to run from a folder of its own (the new version itself when
// `appIsNew`, as a program restarted into it).
async function stalledUpdate({ appIsNew = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-update-'));
  const feed = path.join(dir, 'updates');
  fs.mkdirSync(feed);
  const { stall, held } = await stalledFeed(feed);
  const svc = await startService({ args: ['--updates', feed] });
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const built = fs.readFileSync(path.join(buildDir, 'nurvo-pharmacy-test'));
  const file = path.join(dir, 'new-version');
  fs.writeFileSync(file, asVersion(built, '2.7.105'));
  const r = await run(path.join(top, 'scripts/publish-update.sh'), [file, '2.7.105', '', feed],
    { ...process.env, NURVO_SERVER_URL: svc.origin });
  assert.equal(r.code, 0, r.stdout + r.stderr);
  const latest = JSON.parse(fs.readFileSync(path.join(feed, 'latest.json'), 'utf8'));
  latest.platforms['linux-x86_64'].url = `http://127.0.0.1:${stall.address().port}/package`;
  fs.writeFileSync(path.join(feed, 'latest.json'), JSON.stringify(latest));
  fs.mkdirSync(path.join(dir, 'app'));
  const exe = path.join(dir, 'app', 'nurvo-pharmacy-test');
  if (appIsNew) fs.copyFileSync(file, exe); else fs.writeFileSync(exe, built);
  fs.chmodSync(exe, 0o755);
  return { dir, stall, held, svc, display, exe };
}

it('a stalled download: the window closed ends the program, and the next start shows the counter', async () => {
  // Half the package with its whole length, then nothing, as a line that died.
  const { dir, stall, held, svc, display, exe } = await stalledUpdate({ appIsNew: true });
  const programs = [];
  try {
    const program = startProgram(display, { binary: exe, pages: scenarioPages({ update: true, readyAfter: 0 }) });
    programs.push(program);
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    await waitFor(() => held.length > 0 && program.reports('update-line').some((l) => /^Downloading… \d+%$/.test(l)),
      30000, 'the download to be under way');
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 30000, 'the counter on screen');
    // On a busy display a key sent while the window is being raised can be
    // lost: Alt+F4 is pressed again while the program still runs.
    let pressed = 0;
    await waitFor(async () => {
      if (!program.running()) return true;
      if (Date.now() - pressed > 5000) {
        pressed = Date.now();
        await typeInto(display, program.pid, 'main', ['alt+F4']).catch(() => {});
      }
      return false;
    }, 15000, 'the program to end with its window');

    assert.deepEqual(fs.readdirSync(path.dirname(exe)), ['nurvo-pharmacy-test'], 'the half-download is gone');
    const again = startProgram(display, { binary: exe, pages: scenarioPages({ readyAfter: 0 }), dataDir: program.data });
    programs.push(again);
    await again.result('ready-called', 30000);
    await waitFor(async () => (await windows(display, again.pid)).has('main'), 30000, 'the counter of the new start');
    assert.ok(again.running());
  } finally {
    for (const res of held) res.destroy();
    stall.close();
    for (const p of programs) await p.stop();
    await display.stop();
    await svc.stop();
    for (const p of programs) await removeDir(p.data);
    await removeDir(dir);
  }
});

it('the box holds the keyboard both ways, its line follows the bills, and from Update now the counter takes no key', async () => {
  // The package comes half-way and then waits: the download stays under way.
  const { dir, stall, held, svc, display, exe } = await stalledUpdate();
  let program = null;
  try {
    program = startProgram(display, { binary: exe, pages: scenarioPages({ offerOverBill: true, readyAfter: 0 }) });
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 30000, 'the counter on screen');
    const last = (name) => program.reports(name).at(-1);
    const keys = (list) => typeInto(display, program.pid, 'main', list);
    const WAITS = 'The counter waits for this box: choose Later or Update now.';

    // Tab and Shift+Tab go round the box's buttons, never to the page behind.
    for (const [key, focused] of [['Tab', 'Later'], ['Tab', 'Update now'], ['Tab', 'Later'],
      ['shift+Tab', 'Update now'], ['shift+Tab', 'Later'], ['shift+Tab', 'Update now']]) {
      await keys([key]);
      await waitFor(() => last('focus') === focused, 20000, `${key} to reach ${focused}`);
    }
    // The counter's keys are held, and the box says why.
    await keys(['alt+b', 'd', 'o']);
    await waitFor(() => last('held') === WAITS, 20000, 'the box saying why the keys wait');
    assert.equal(program.reports('counter-key').length, 0, 'Alt+B did not reach the counter');
    assert.equal(last('focus'), 'Update now');
    assert.equal(program.reports('bill').length, 0);

    // A line on a tab by another way, then Update now: the bills first, and the box steps aside for them.
    await keys(['F2']);
    await waitFor(() => last('update-line') === 'Save or clear the bills first', 20000, 'the word about the bills');
    await waitFor(() => last('aside') === true, 20000, 'the box to step aside');
    assert.ok(!program.reports('update-line').includes('Starting…'));
    // Saved: the box comes back, and its line goes with the bills.
    await keys(['F9']);
    await waitFor(() => last('aside') === false && last('update-line') === null, 20000, 'the box back, its bills line gone');

    // Update now from the keyboard: while it downloads, the counter takes no key.
    for (const focused of ['Later', 'Update now']) {
      await keys(['Tab']);
      await waitFor(() => last('focus') === focused, 20000, `Tab to ${focused}`);
    }
    await keys(['Return']);
    await waitFor(() => held.length > 0 && /^Downloading… \d+%$/.test(last('update-line') || ''), 30000, 'the download under way');
    await keys(['alt+b', 'd', 'o', 'l', 'o', 'Return']);
    await waitFor(() => last('held') === 'The counter takes no keys until the new version starts, so nothing typed is lost'
      + ' in the restart. Later stops the update.', 20000, 'the box saying why the keys wait during the download');
    assert.equal(program.reports('counter-key').length, 0, 'Alt+B did not reach the counter');
    assert.deepEqual(last('bill'), [], 'no line typed into the counter');
    // Escape is Later: the download stops and leaves nothing behind.
    await keys(['Escape']);
    assert.equal(await program.result('box-gone', 20000), '2.7.105');
    await waitFor(() => fs.readdirSync(path.dirname(exe)).length === 1, 20000, 'the partial download removed');
    assert.ok(program.running());
  } finally {
    for (const res of held) res.destroy();
    stall.close();
    if (program) await program.stop();
    await display.stop();
    await svc.stop();
    if (program) await removeDir(program.data);
    await removeDir(dir);
  }
});

it('with the voucher window open the offer says so and asks before Update now closes it; the button with the keys wears a ring', async () => {
  // The package comes half-way and then waits: the download stays under way.
  const { dir, stall, held, svc, display, exe } = await stalledUpdate();
  let program = null;
  try {
    const vouchers = `${svc.origin}/hubble/brand?brandId=25DEYO6H0K4AN55MIXXRGXL1XZ&shop=Desk`;
    program = startProgram(display, { binary: exe, pages: scenarioPages({ updateOverVouchers: vouchers, readyAfter: 0 }) });
    assert.deepEqual(await program.result('vc-open', 30000), { ok: true, value: null });
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    const TITLE = 'Nurvo — Health vouchers';
    await waitFor(async () => (await outsideWindow(display, program.pid, TITLE))?.mapped, 30000, 'the voucher window');
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 30000, 'the counter on screen');
    const last = (name) => program.reports(name).at(-1);
    const keys = (list) => typeInto(display, program.pid, 'main', list);
    await waitFor(() => last('vouchers-line') === 'The Health vouchers window is open. The update closes it,'
      + ' and a voucher payment under way there would be cut off.', 20000, 'the offer saying the voucher window is open');

    // The button the keyboard is on is drawn with a ring, so Return's meaning is seen.
    const RING = 'solid 2px';
    for (const button of ['Later', 'Update now']) {
      await keys(['Tab']);
      await waitFor(() => last('focus')?.button === button, 20000, `Tab to ${button}`);
      assert.deepEqual(last('focus'), { button, ring: RING });
    }
    // Update now, pressed with the mouse, asks first, the keyboard on the
    // answer that closes nothing, ringed though the mouse was used last.
    const ASK = 'Close the Health vouchers window?Finish any voucher payment there first: the update closes that window,'
      + ' and it does not open again by itself.Not yetClose it and update';
    const main = (await windowIds(display, program.pid)).get('main');
    const at = last('update-now-at');
    await run('xdotool', ['mousemove', '--window', main, String(at.x), String(at.y)], display.env);
    await run('xdotool', ['click', '1'], display.env);
    await waitFor(() => last('ask') === ASK, 20000, 'the question');
    await waitFor(() => last('focus')?.button === 'Not yet', 20000, 'the keyboard on Not yet');
    assert.deepEqual(last('focus'), { button: 'Not yet', ring: RING });
    // A Return typed on answers Not yet: nothing downloads, and the window stays.
    await keys(['Return']);
    await waitFor(() => last('ask') === null && last('focus')?.button === 'Update now', 20000, 'back to the offer');
    assert.deepEqual(last('focus'), { button: 'Update now', ring: RING });
    assert.equal(held.length, 0, 'no download asked for');
    assert.ok(!program.reports('update-line').includes('Starting…'));
    assert.ok((await outsideWindow(display, program.pid, TITLE)).mapped, 'the voucher window stays');

    // Asked again and answered yes: the update goes ahead.
    await keys(['Return']);
    await waitFor(() => last('ask') === ASK, 20000, 'the question again');
    await keys(['Tab']);
    await waitFor(() => last('focus')?.button === 'Close it and update', 20000, 'Tab to Close it and update');
    await keys(['Return']);
    await waitFor(() => held.length > 0 && /^Downloading… \d+%$/.test(last('update-line') || ''), 30000, 'the download under way');
    assert.ok(program.running());
  } finally {
    for (const res of held) res.destroy();
    stall.close();
    if (program) await program.stop();
    await display.stop();
    await svc.stop();
    if (program) await removeDir(program.data);
    await removeDir(dir);
  }
});
