// The program updates itself from the local service: a copy of it in a
// folder of its own takes a package signed with this machine's update key,
// ends with 0 and starts the new one; a tampered package changes nothing.
'use strict';
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildDir, waitFor, removeDir, startDisplay, startProgram, scenarioPages, run } = require('../lib/desktop');
const { startService } = require('../lib/service');

const top = path.resolve(__dirname, '../..');

it('offers, downloads, installs and starts a signed package; refuses a tampered one', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-update-'));
  const feed = path.join(dir, 'updates');
  fs.mkdirSync(feed);
  const svc = await startService({ args: ['--updates', feed] });
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const programs = [];
  // A copy of the program, so the update replaces that file and not the build's.
  const copy = (name) => {
    fs.mkdirSync(path.join(dir, name));
    const exe = path.join(dir, name, 'nurvo-pharmacy-test');
    fs.copyFileSync(path.join(buildDir, 'nurvo-pharmacy-test'), exe);
    fs.chmodSync(exe, 0o755);
    return exe;
  };
  const started = path.join(dir, 'started');
  const newVersion = `#!/bin/sh\necho "$0" > '${started}'\n` + '#'.repeat(300000) + '\n';
  const packageFile = path.join(dir, 'new-version');
  fs.writeFileSync(packageFile, newVersion);
  const publish = async () => {
    const r = await run(path.join(top, 'scripts/publish-update.sh'),
      [packageFile, '2.7.105', '- Faster search', feed], { ...process.env, NURVO_SERVER_URL: svc.origin });
    assert.equal(r.code, 0, r.stdout + r.stderr);
  };
  const open = (exe) => {
    const program = startProgram(display, { binary: exe, pages: scenarioPages({ update: true }) });
    programs.push(program);
    return program;
  };
  try {
    await publish();

    // Tampered on the server after signing: the copy says so and stays as it was.
    const kept = copy('tampered');
    const before = fs.readFileSync(kept);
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
    assert.ok(fs.readFileSync(kept).equals(before));
    assert.deepEqual(fs.readdirSync(path.dirname(kept)), ['nurvo-pharmacy-test']);
    assert.ok(!fs.existsSync(started));
    await refused.stop();

    // Signed and whole.
    await publish();
    const exe = copy('good');
    const program = open(exe);
    assert.equal(await program.result('update-box', 30000), 'A new version is ready');
    const { code } = await program.exited;
    assert.equal(code, 0, program.stderr());
    const lines = program.reports('update-line');
    assert.ok(lines.some((l) => /^Downloading… \d+%$/.test(l)), lines.join(' | '));
    assert.ok(lines.includes('Installing…'), lines.join(' | '));
    assert.ok(fs.readFileSync(exe).equals(Buffer.from(newVersion)));
    await waitFor(() => fs.existsSync(started) && fs.readFileSync(started, 'utf8').trim(), 30000, 'the new version to start');
    assert.equal(fs.readFileSync(started, 'utf8').trim(), exe);
  } finally {
    for (const p of programs) await p.stop();
    await display.stop();
    await svc.stop();
    for (const p of programs) await removeDir(p.data);
    await removeDir(dir);
  }
});
