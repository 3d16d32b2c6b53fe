// The program updates itself from the local service: a copy of it in a
// folder of its own takes a package signed with this machine's update key,
// ends with 0 and starts the new one; a tampered package changes nothing; a
// new version that ends, or is not up in time, gives the old one back, which
// says so; a build is published only as its own version; and a download that
// stalls neither holds the counter nor outlives its window.
'use strict';
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { buildDir, waitFor, removeDir, startDisplay, startProgram, scenarioPages, typeInto, windows, run } = require('../lib/desktop');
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

    // Signed and whole: the new program comes up, and the old copy goes once it has.
    await publish(newVersion);
    const exe = copy('good');
    const program = open(exe);
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    scenario({ readyAfter: 0 });
    const { code } = await program.exited;
    assert.equal(code, 0, program.stderr());
    const lines = program.reports('update-line');
    assert.ok(lines.some((l) => /^Downloading… \d+%$/.test(l)), lines.join(' | '));
    assert.ok(lines.includes('Installing…'), lines.join(' | '));
    assert.ok(fs.readFileSync(exe).equals(newVersion));
    await program.result('ready-called', 60000);  // the new program, on the old one's output
    strays.push(...runningAs(exe));
    await waitFor(() => !fs.existsSync(path.join(path.dirname(exe), '.nurvo-pharmacy-test.previous')), 30000,
      'the old copy to go once the new program is up');
    assert.deepEqual(fs.readdirSync(path.dirname(exe)), ['nurvo-pharmacy-test']);

    // Signed, but a program that ends at once, or one that never opens a
    // window: the old one is put back, started, and says what happened.
    const hangs = path.join(buildDir, 'tests', 'host', 'update_stand_in');
    const standIns = [
      ['ends-at-once', () => fs.readFileSync('/bin/false'), {}],
      ['hangs', () => fs.readFileSync(hangs), { NURVO_STAND_IN: 'hang', NURVO_UPDATE_START_LIMIT_MS: '4000' }],
    ];
    for (const [name, bytes, env] of standIns) {
      await publish(saying(bytes(), '2.7.105'));
      const back = copy(name);
      const ending = open(back, undefined, env);
      assert.equal(await ending.result('update-box', 30000), 'A new version is ready', name);
      scenario({ readyAfter: 0, putBack: true });
      assert.equal((await ending.exited).code, 0, ending.stderr());
      await ending.result('ready-called', 60000);  // the old program, started again
      assert.deepEqual(await ending.result('put-back', 30000), {
        ok: true,
        value: {
          failed: '2.7.105', kept: '2.7.104',
          sentence: 'Version 2.7.105 could not start on this computer, so 2.7.104 was put back. Nothing was changed.',
        },
      }, name);
      strays.push(...runningAs(back));
      assert.ok(fs.readFileSync(back).equals(built), `${name}: the old program, byte for byte`);
      assert.deepEqual(fs.readdirSync(path.dirname(back)), ['nurvo-pharmacy-test'], name);
    }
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

it('a stalled download: the window closed ends the program, and the next start shows the counter', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-update-'));
  const feed = path.join(dir, 'updates');
  fs.mkdirSync(feed);
  // Half the package with its whole length, then nothing, as a line that died.
  const held = [];
  const stall = http.createServer((req, res) => {
    const bytes = fs.readFileSync(path.join(feed, 'nurvo-pharmacy-2.7.105'));
    res.writeHead(200, { 'Content-Length': bytes.length, 'Content-Type': 'application/octet-stream' });
    res.write(bytes.subarray(0, bytes.length >> 1));
    held.push(res);
  });
  await new Promise((ok) => stall.listen(0, '127.0.0.1', ok));
  const svc = await startService({ args: ['--updates', feed] });
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const programs = [];
  try {
    const file = path.join(dir, 'new-version');
    fs.writeFileSync(file, asVersion(fs.readFileSync(path.join(buildDir, 'nurvo-pharmacy-test')), '2.7.105'));
    const r = await run(path.join(top, 'scripts/publish-update.sh'), [file, '2.7.105', '', feed],
      { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(r.code, 0, r.stdout + r.stderr);
    const latest = JSON.parse(fs.readFileSync(path.join(feed, 'latest.json'), 'utf8'));
    latest.platforms['linux-x86_64'].url = `http://127.0.0.1:${stall.address().port}/package`;
    fs.writeFileSync(path.join(feed, 'latest.json'), JSON.stringify(latest));

    fs.mkdirSync(path.join(dir, 'app'));
    const exe = path.join(dir, 'app', 'nurvo-pharmacy-test');
    fs.copyFileSync(file, exe);
    fs.chmodSync(exe, 0o755);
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

it('the offer over a bill: the counter keeps its keys, a line entered behind the box is kept, and Escape and Tab answer the box', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-update-'));
  const feed = path.join(dir, 'updates');
  fs.mkdirSync(feed);
  const svc = await startService({ args: ['--updates', feed] });
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  let program = null;
  try {
    const built = fs.readFileSync(path.join(buildDir, 'nurvo-pharmacy-test'));
    const file = path.join(dir, 'new-version');
    fs.writeFileSync(file, asVersion(built, '2.7.105'));
    const r = await run(path.join(top, 'scripts/publish-update.sh'), [file, '2.7.105', '', feed],
      { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(r.code, 0, r.stdout + r.stderr);
    fs.mkdirSync(path.join(dir, 'app'));
    const exe = path.join(dir, 'app', 'nurvo-pharmacy-test');
    fs.writeFileSync(exe, built);
    fs.chmodSync(exe, 0o755);
    program = startProgram(display, { binary: exe, pages: scenarioPages({ offerOverBill: true, readyAfter: 0 }) });
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 30000, 'the counter on screen');
    const last = (name) => program.reports(name).at(-1);
    const keys = (list) => typeInto(display, program.pid, 'main', list);

    // Tab from the page moves into the box, and round it.
    for (const [key, focused] of [['Tab', 'Later'], ['Tab', 'Update now'], ['Tab', 'Later']]) {
      await keys([key]);
      await waitFor(() => last('focus') === focused, 20000, `${key} to reach ${focused}`);
    }
    // The counter's own key works with the box up: back to the Item box.
    await keys(['alt+b']);
    await waitFor(() => last('focus') === 'item' && last('counter-key') === 'Alt+b', 20000, 'Alt+B on the counter');
    // A medicine entered behind the box, then Update now: the bills first, nothing downloaded.
    await keys(['d', 'o', 'l', 'o', 'Return']);
    await waitFor(() => last('update-line') === 'Save or clear the bills first', 20000, 'the word about the bills');
    assert.deepEqual(last('bill'), ['dolo'], 'the line kept');
    await waitFor(() => last('aside') === true, 20000, 'the box to step aside');
    assert.ok(!program.reports('update-line').includes('Starting…'), program.reports('update-line').join(' | '));
    assert.ok(program.running());
    assert.deepEqual(fs.readdirSync(path.dirname(exe)), ['nurvo-pharmacy-test'], 'nothing installed');
    // Saved: the box comes back, and Escape is Later.
    await keys(['F9']);
    await waitFor(() => last('aside') === false, 20000, 'the box back once the bill is saved');
    await keys(['Escape']);
    assert.equal(await program.result('box-gone', 20000), '2.7.105');
    assert.ok(program.running());
  } finally {
    if (program) await program.stop();
    await display.stop();
    await svc.stop();
    if (program) await removeDir(program.data);
    await removeDir(dir);
  }
});
