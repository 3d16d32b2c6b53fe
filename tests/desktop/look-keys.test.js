// The keyboard look's keys in the real desktop web view, typed through the X
// server under openbox: every F-key alone and with Ctrl, Alt or Shift, Alt
// with each letter, Ctrl+Q, Ctrl+A and Backspace reach the frame under their
// key names; F5 and Ctrl+F5 never reload, and the F-keys are held back from
// the web view (no find on F3, no caret browsing on F7). Alt+F4 is left out:
// the window manager closes the window on it.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startDisplay, startProgram, typeInto, screenshot, removeDir, waitFor, windows } = require('../lib/desktop');

const testPages = path.join(__dirname, '..', 'desktop-web');
const F = Array.from({ length: 12 }, (_, i) => 'F' + (i + 1));
const LETTERS = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'];

// What xdotool types, and the key name the page should hear.
const PRESSES = [
  ...F.map((f) => [f, f]),
  ...F.map((f) => ['ctrl+' + f, 'Ctrl+' + f]),
  ...F.filter((f) => f !== 'F4').map((f) => ['alt+' + f, 'Alt+' + f]),
  ...F.map((f) => ['shift+' + f, 'Shift+' + f]),
  ...LETTERS.map((l) => ['alt+' + l.toLowerCase(), 'Alt+' + l]),
  ['ctrl+q', 'Ctrl+Q'], ['ctrl+a', 'Ctrl+A'], ['BackSpace', 'Backspace'],
];

it('the frame hears the look\'s keys in the desktop web view, and the web view acts on none of its F-keys', async () => {
  const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-look-keys-'));
  fs.copyFileSync(path.join(testPages, 'look-page.html'), path.join(pages, 'index.html'));
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages, testPages] });
  try {
    assert.equal(await program.result('boot', 30000), 1);
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 30000, 'the main window on screen');
    // The amount box first: a sum typed into it is worked out on leaving.
    await typeInto(display, program.pid, 'main', ['1', '8', 'percent', 'asterisk', '5', '0', '0', 'Return']);
    assert.equal(await program.result('amount'), '90.00');

    // In runs short enough for one xdotool call each.
    for (let at = 0; at < PRESSES.length; at += 20) {
      await typeInto(display, program.pid, 'main', PRESSES.slice(at, at + 20).map(([typed]) => typed));
    }
    // Each key under its name, in order. On a busy machine the X server has
    // been seen to repeat a held key once, so an extra event is let pass, and
    // the page's list is awaited until it holds every key, not a count of them.
    const names = (await waitForKeys(program)).slice(8);
    const missing = missingKey(names);
    assert.equal(missing, null, missing && `${missing.name} reached the page (heard: ${missing.rest.join(' ')})`);
    const fkeys = names.filter(([name]) => /^((Ctrl|Alt|Shift)\+)?F\d+$/.test(name));
    assert.deepEqual(fkeys.filter(([, held]) => !held), [], 'every F-key is held back from the web view');
    assert.deepEqual(program.reports('boot'), [1], 'the page never reloaded');
    await screenshot(display, 'look-desktop.png');
  } finally {
    await program.stop();
    await display.stop();
    await removeDir(pages);
  }
});

// The first press not heard, in order, in `names` (the keys after the amount
// box's eight), with what was heard after the last one found; null when every
// one was.
function missingKey(names) {
  let at = 0;
  for (const [, name] of PRESSES) {
    const found = names.findIndex(([n], i) => i >= at && n === name);
    if (found < 0) return { name, rest: names.slice(at).map(([n]) => n) };
    at = found + 1;
  }
  return null;
}

// The page's newest list of keys once it holds every press, else, after the
// wait, the newest list there is.
async function waitForKeys(program) {
  const newest = () => { const all = program.reports('keys'); return all[all.length - 1] || []; };
  try {
    return await waitFor(() => { const last = newest(); return last.length >= 8 && !missingKey(last.slice(8)) ? last : null; },
      60000, 'every key at the page');
  } catch {
    return newest();
  }
}
