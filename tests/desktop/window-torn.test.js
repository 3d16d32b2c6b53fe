// The counter's window destroyed from outside the program (a window
// manager's or a desktop tool's destroy, no asking) with no other window of
// the program open: the program ends as the close button ends it, with 0 and
// no X error, whenever it comes. With the voucher window open the program
// stays (tests/desktop/vouchers.test.js).
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, sleep, startDisplay, startProgram, windowIds, run, removeDir } = require('../lib/desktop');

// How long after the window is on screen it is destroyed: at once, and once
// its page has settled into drawing frames (where X errors were seen).
for (const after of [0, 3000]) {
  it(`a counter window destroyed ${after / 1000} s after it maps ends the program with 0`, async () => {
    const display = await startDisplay();
    // The shipped pages: the counter's own sign-in screen, drawing as it does.
    const program = startProgram(display, { binary: 'nurvo-pharmacy-test' });
    try {
      const main = await waitFor(async () => (await windowIds(display, program.pid)).get('main'), 30000, 'the counter on screen');
      await sleep(after);  // the moment of the destroy is the case, not a wait for anything
      assert.equal((await run('xdotool', ['windowclose', main], display.env)).code, 0);
      assert.deepEqual(await program.exited, { code: 0, signal: null }, program.stderr());
      assert.doesNotMatch(program.stderr(), /X Window System error/);
    } finally {
      await program.stop();
      await display.stop();
      await removeDir(program.data);
    }
  });
}
