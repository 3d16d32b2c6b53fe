// The shipped program with its own pages: the launch window first, the
// counter no sooner than 1400 ms, and the stop without a display.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { buildDir, waitFor, startDisplay, startProgram, windows, screenshot } = require('../lib/desktop');

describe('the shipped program', () => {
  it('paints the launch window, then shows the counter at least 1400 ms after start', async () => {
    const display = await startDisplay();
    const program = startProgram(display);
    try {
      const first = await waitFor(async () => {
        const seen = await windows(display, program.pid);
        return seen.size ? seen : null;
      }, 15000, 'a window on screen');
      assert.deepEqual([...first], ['splash']);

      await waitFor(async () => (await windows(display, program.pid)).has('main'), 14000, 'the counter');
      const shownAfter = Date.now() - program.startedAt;
      assert.ok(shownAfter >= 1400, `the counter came ${shownAfter} ms after start`);
      await waitFor(async () => !(await windows(display, program.pid, { onlyVisible: false })).has('splash'),
        5000, 'the launch window to be gone');
      await screenshot(display, 'counter.png');
    } finally {
      await program.stop();
      await display.stop();
    }
  });

  it('stops with "Nurvo Pharmacy failed to start" when there is no display', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(path.join(buildDir, 'nurvo-pharmacy'), [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /^Nurvo Pharmacy failed to start: .+/m);
  });
});
