// The update offer, its progress and the check's record, in Chromium against a
// host of the test's own and a fake clock: what the chemist sees in the box.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

const NEWER = { available: true, version: '2.7.105', notes: '', current: '2.7.104' };

// A host that answers update_check and update_install when the test says so,
// and sends events as the real one does.
function fakeHost() {
  window.APP_VERSION = '2.7.104';
  const waiting = { check: [], install: [], listen: [] };
  const listeners = new Map();
  let next = 1;
  window.host = {
    calls: [],
    args: [],
    holdListen: false,    // listen answers only when the test lets it
    putBack: null,        // what update_put_back answers
    vouchers: false,      // whether the voucher window is open
    waiting,
    answer(name, ok, value) { const p = waiting[name].shift(); if (ok) p.resolve(value); else p.reject(value); },
    send(event, payload) { for (const fn of (listeners.get(event) || new Map()).values()) fn({ event, payload }); },
    heard: (event) => (listeners.get(event) || new Map()).size,
  };
  window.Native = {
    server: 'http://shop.example:8443',
    invoke(name, args) {
      // A question about a window, apart from the calls that act.
      if (name === 'vouchers_shown') return Promise.resolve(window.host.vouchers);
      window.host.calls.push(name);
      window.host.args.push([name, args === undefined ? null : args]);
      if (name === 'update_put_back') return Promise.resolve(window.host.putBack);
      if (name === 'update_stop') {  // as the host does: the running download fails with its sentence
        for (const p of waiting.install.splice(0)) p.reject('The download was stopped.');
        return Promise.resolve(null);
      }
      const key = name === 'update_check' ? 'check' : 'install';
      return new Promise((resolve, reject) => waiting[key].push({ resolve, reject }));
    },
    async listen(event, fn) {
      const id = next++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      if (window.host.holdListen) await new Promise((resolve) => waiting.listen.push(resolve));
      return id;
    },
    async unlisten(event, id) { (listeners.get(event) || new Map()).delete(id); },
  };
}

const BOX = '.tb-back .tb-box';
const text = (page, sel) => page.locator(sel).innerText();

async function checkAnswers(page, loud, answer, ok = true) {
  const found = page.evaluate((l) => Updates.check({ loud: l }), loud);
  await page.waitForFunction(() => window.host.waiting.check.length === 1);
  await page.evaluate(([o, a]) => window.host.answer('check', o, a), [ok, answer]);
  return found;
}

const boxes = (page) => page.locator('.tb-back').count();

const cases = [
  ['a version turned down is not offered by a quiet check, but is by a loud one', async (page) => {
    await page.evaluate(() => localStorage.setItem('ph_update_skip', '2.7.105'));
    const found = await checkAnswers(page, false, NEWER);
    assert.equal(found.version, '2.7.105');
    assert.equal(await boxes(page), 0);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('ph_update_last'))).what, 'found 2.7.105');
    await checkAnswers(page, true, NEWER);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'Version 2.7.105 · you have 2.7.104');
  }],

  ['a loud check while a quiet one waits does nothing', async (page) => {
    const quiet = page.evaluate(() => Updates.check({ loud: false }));
    await page.waitForFunction(() => window.host.waiting.check.length === 1);
    assert.equal(await page.evaluate(() => Updates.check({ loud: true })), null);
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check']);
    assert.equal(await boxes(page), 0);
    await page.evaluate(() => window.host.answer('check', true, { available: false, current: '2.7.104' }));
    assert.equal(await quiet, null);
  }],

  ['a two-line bill holds the offer until the first 5-minute try after it is saved', async (page) => {
    await page.evaluate(() => { window.Bill = { state: { lines: [{ name: 'Dolo 650' }, { name: 'Crocin' }] } }; });
    await checkAnswers(page, false, NEWER);
    await page.clock.runFor(300000);
    assert.equal(await boxes(page), 0, 'the bill still has its lines');
    await page.clock.runFor(60000);
    await page.evaluate(() => { window.Bill.state.lines = []; });  // saved
    await page.clock.runFor(239000);
    assert.equal(await boxes(page), 0, 'not before the next try');
    await page.clock.runFor(1000);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
  }],

  ['a download with a length fills the bar; without one it counts MB over stripes', async (page) => {
    await checkAnswers(page, true, NEWER);
    await page.getByRole('button', { name: 'Update now' }).click();
    assert.equal(await text(page, '.up-line'), 'Starting…');
    assert.ok(await page.getByRole('button', { name: 'Later' }).isEnabled(), 'Later stops a download');
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await page.evaluate(() => window.host.send('update://progress', { chunk: 50, total: 200 }));
    assert.equal(await text(page, '.up-line'), 'Downloading… 25%');
    assert.equal(await page.locator('.up-fill').evaluate((e) => e.style.width), '25%');
    // Reloaded: the host's next download gives no length.
    await page.evaluate(() => window.host.answer('install', false, 'the line dropped'));
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await page.evaluate(() => {
      window.host.send('update://progress', { chunk: 1048576, total: null });
      window.host.send('update://progress', { chunk: 524288, total: 'junk' });
    });
    assert.equal(await text(page, '.up-line'), 'Downloading… 1.5 MB');
    assert.ok(await page.locator('.up-bar').evaluate((e) => e.classList.contains('up-stripes')));
    await page.evaluate(() => window.host.send('update://done', null));
    assert.equal(await text(page, '.up-line'), 'Installing…');
    assert.ok(!(await page.locator('.up-bar').evaluate((e) => e.classList.contains('up-stripes'))));
    assert.ok(await page.getByRole('button', { name: 'Later' }).isDisabled(), 'too late to stop once whole');
  }],

  ['a line in a tab behind the front one holds the offer', async (page) => {
    await page.evaluate(() => {
      window.tabs = [{ lines: 0 }, { lines: 1 }];
      window.Bill = { state: { lines: [] }, tabList: () => window.tabs.map((t, i) => ({ i, lines: t.lines })) };
    });
    await checkAnswers(page, false, NEWER);
    await page.clock.runFor(300000);
    assert.equal(await boxes(page), 0, 'the second tab still has its line');
    await page.evaluate(() => { window.tabs[1].lines = 0; });
    await page.clock.runFor(300000);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
  }],

  ['the offer landing while the chemist types holds the keys and says why: Enter never starts it', async (page) => {
    await page.evaluate(() => {
      const item = document.createElement('input');
      item.id = 'item';
      document.body.appendChild(item);
      item.focus();
    });
    await page.keyboard.type('dol');
    await checkAnswers(page, false, NEWER);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
    await page.keyboard.type('o');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#item'), 'dol', 'no key reached the page behind');
    assert.equal(await text(page, '.up-held'), 'The counter waits for this box: choose Later or Update now.');
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check']);
    await page.getByRole('button', { name: 'Update now' }).press('Enter');
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check', 'update_install']);
  }],

  ['from Update now to the restart the counter takes no key, and the box says why', async (page) => {
    await page.evaluate(() => {
      const item = document.createElement('input');
      item.id = 'item';
      document.body.appendChild(item);
      window.seen = [];
      document.addEventListener('keydown', (e) => window.seen.push(e.key));
    });
    await checkAnswers(page, true, NEWER);
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await page.evaluate(() => window.host.send('update://progress', { chunk: 16, total: 41 }));
    await page.evaluate(() => document.getElementById('item').focus());  // a click that slipped through
    await page.keyboard.press('Alt+b');
    await page.keyboard.type('dolo');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => window.seen), [], 'no key reached the counter');
    assert.equal(await page.inputValue('#item'), '');
    assert.equal(await text(page, '.up-held'),
      'The counter takes no keys until the new version starts, so nothing typed is lost in the restart. Later stops the update.');
    await page.evaluate(() => window.host.send('update://done', null));
    await page.keyboard.press('x');
    assert.equal(await text(page, '.up-held'),
      'The counter takes no keys until the new version starts, so nothing typed is lost in the restart.');
    // A failed install gives the counter its keys back once the box is answered.
    await page.evaluate(() => window.host.answer('install', false, 'the line dropped'));
    await page.keyboard.press('Escape');
    assert.equal(await boxes(page), 0);
    await page.keyboard.type('d');
    assert.equal(await page.inputValue('#item'), 'd');
  }],

  ['Later during the download stops it and closes the box', async (page) => {
    await checkAnswers(page, true, NEWER);
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await page.evaluate(() => window.host.send('update://progress', { chunk: 16, total: 41 }));
    await page.getByRole('button', { name: 'Later' }).click();
    await page.waitForFunction(() => !document.querySelector('.tb-back'));
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check', 'update_install', 'update_stop']);
    assert.equal(await page.evaluate(() => localStorage.getItem('ph_update_skip')), '2.7.105');
    await checkAnswers(page, true, NEWER);  // the stopped install left nothing running
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
  }],

  ['a loud check cuts the bill wait short: at once without lines, a word with them', async (page) => {
    await page.evaluate(() => { window.Bill = { state: { lines: [{ name: 'Dolo 650' }] } }; });
    await checkAnswers(page, false, NEWER);
    await checkAnswers(page, true, NEWER);
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'Version 2.7.105 will be offered once the bills on the counter are saved.');
    await page.getByRole('button', { name: 'Close' }).click();
    await page.evaluate(() => { window.Bill.state.lines = []; });  // saved
    await checkAnswers(page, true, NEWER);
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'Version 2.7.105 · you have 2.7.104');
  }],

  ['a refused install says why, leaves the box usable and stops listening', async (page) => {
    await checkAnswers(page, true, NEWER);
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await page.evaluate(() => window.host.answer('install', false, 'Already on the latest version'));
    await page.waitForFunction(() => document.querySelector('.up-line').textContent.startsWith('That'));
    assert.equal(await text(page, '.up-line'),
      'That did not finish — Already on the latest version The app you are running is untouched.');
    assert.ok(await page.getByRole('button', { name: 'Update now' }).isEnabled());
    assert.ok(await page.locator('.up-bar').isHidden());
    assert.equal(await page.evaluate(() => window.host.heard('update://progress') + window.host.heard('update://done')), 0);
  }],

  ['About reads the last check: up to date (2.7.104) · 30 min ago', async (page) => {
    await checkAnswers(page, false, { available: false, version: '2.7.104', notes: '', current: '2.7.104' });
    await page.clock.runFor(30 * 60000);
    assert.equal(await page.evaluate(() => Updates.lastCheck()), 'up to date (2.7.104) · 30 min ago');
    await page.evaluate(() => localStorage.setItem('ph_update_last', '{not json'));
    assert.equal(await page.evaluate(() => Updates.lastCheck()), 'not checked yet');
  }],

  ['notes lose their "-" and "*" marks, skip empty lines and show as plain text', async (page) => {
    await checkAnswers(page, true, { ...NEWER, notes: '- Faster search\n\n*   <b>Bill</b> prints' });
    assert.deepEqual(await page.locator('.up-notes p').allInnerTexts(), ['Faster search', '<b>Bill</b> prints']);
  }],

  ['one waiting offer: two checks during a bill give one box, gone for good after Later', async (page) => {
    await page.evaluate(() => { window.Bill = { state: { lines: [{ name: 'Dolo 650' }] } }; });
    await checkAnswers(page, false, NEWER);
    await page.clock.runFor(100000);
    await checkAnswers(page, true, NEWER);
    await page.evaluate(() => { window.Bill.state.lines = []; });
    await page.clock.runFor(300000);
    assert.equal(await boxes(page), 1);
    await page.getByRole('button', { name: 'Later' }).click();
    await page.clock.runFor(900000);
    assert.equal(await boxes(page), 0, 'no second box after Later');
    assert.equal(await page.evaluate(() => localStorage.getItem('ph_update_skip')), '2.7.105');
  }],

  ['an offer found during an install does not replace its box', async (page) => {
    await checkAnswers(page, true, NEWER);
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    await checkAnswers(page, true, { ...NEWER, version: '2.7.106' });
    await page.clock.runFor(600000);
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'Version 2.7.105 · you have 2.7.104');
    assert.equal(await text(page, '.up-line'), 'Starting…');
  }],

  ['a failed loud check names the server and the reason', async (page) => {
    await checkAnswers(page, true, 'Could not fetch a valid release JSON from the remote', false);
    assert.equal(await text(page, BOX + ' h3'), 'Could not check just now');
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'This computer could not reach shop.example. '
      + '(Could not fetch a valid release JSON from the remote) The app carries on working either way.');
  }],

  ['a line entered behind the box: the box steps aside, and Update now asks for the bills and starts nothing', async (page) => {
    await page.evaluate(() => {
      window.tabs = [{ lines: 0 }, { lines: 0 }];
      window.Bill = { state: { lines: [] }, tabList: () => window.tabs.map((t, i) => ({ i, lines: t.lines })) };
    });
    await checkAnswers(page, false, NEWER);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
    const aside = () => page.locator('.tb-back').evaluate((e) => e.classList.contains('up-aside'));
    assert.equal(await aside(), false);
    await page.evaluate(() => { window.tabs[1].lines = 1; });  // Dolo 650 entered in a tab
    await page.clock.runFor(1000);
    assert.equal(await aside(), true, 'the box steps aside while a tab has lines');
    await page.getByRole('button', { name: 'Update now' }).click();
    assert.equal(await text(page, '.up-line'), 'Save or clear the bills first');
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check'], 'no install, no restart');
    assert.ok(await page.getByRole('button', { name: 'Update now' }).isEnabled());
    await page.evaluate(() => { window.tabs[1].lines = 0; });  // saved
    await page.clock.runFor(1000);
    assert.equal(await aside(), false);
    assert.ok(await page.locator('.up-line').isHidden(), 'the word about the bills goes with them');
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
  }],

  ['with the box up it holds the keyboard: Tab and Shift+Tab go round it both ways, Escape is Later, no key reaches the page', async (page) => {
    await page.addScriptTag({ url: '/js/core/keys.js' });
    await page.evaluate(() => {
      const item = document.createElement('input');
      item.id = 'item';
      document.body.appendChild(item);
      const logout = document.createElement('button');
      logout.textContent = 'Logout';
      document.body.appendChild(logout);
      item.focus();
      window.seen = [];
      window.shown = [];
      Keys.start({ up: () => true, show: (route) => window.shown.push(route) });
      document.addEventListener('keydown', (e) => {
        if (!['Alt', 'Shift', 'Control'].includes(e.key)) window.seen.push((e.altKey ? 'Alt+' : '') + e.key);
      });
    });
    await checkAnswers(page, false, NEWER);
    await page.keyboard.press('Alt+b');
    assert.deepEqual(await page.evaluate(() => [window.seen, window.shown]), [[], []], 'the screens\' keys are held');
    const focused = () => page.evaluate(() => document.activeElement.textContent || document.activeElement.id);
    for (const [key, expected] of [['Shift+Tab', 'Update now'], ['Shift+Tab', 'Later'], ['Shift+Tab', 'Update now'],
      ['Tab', 'Later'], ['Tab', 'Update now'], ['Tab', 'Later']]) {
      await page.keyboard.press(key);
      assert.equal(await focused(), expected, key);
    }
    await page.evaluate(() => document.getElementById('item').focus());
    await page.keyboard.press('Escape');
    assert.equal(await boxes(page), 0, 'Escape answers Later');
    assert.equal(await page.evaluate(() => localStorage.getItem('ph_update_skip')), '2.7.105');
    assert.deepEqual(await page.evaluate(() => window.seen), [], 'the counter took none of it');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Alt+b');
    assert.deepEqual(await page.evaluate(() => [window.seen, window.shown]), [['Escape', 'Alt+b'], ['billing']],
      'with the box gone the keys are the page\'s again');
  }],

  ['Later while the install is still beginning: the install is never asked for, and the host hears whose offer it was', async (page) => {
    await checkAnswers(page, true, NEWER);
    await page.evaluate(() => { window.host.holdListen = true; });
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.listen.length === 1);
    await page.getByRole('button', { name: 'Later' }).click();
    await page.waitForFunction(() => !document.querySelector('.tb-back'));
    await page.evaluate(() => { window.host.holdListen = false; for (const go of window.host.waiting.listen.splice(0)) go(); });
    await page.waitForFunction(() => window.host.waiting.listen.length === 0);
    await page.clock.runFor(1000);
    const args = await page.evaluate(() => window.host.args);
    assert.deepEqual(args.map(([name]) => name), ['update_check', 'update_stop']);
    assert.match(args[1][1].offer, /^offer-/);
  }],

  ['with the voucher window open the offer says so, and Update now asks first: Return there starts nothing', async (page) => {
    await page.evaluate(() => { window.host.vouchers = true; });
    await checkAnswers(page, true, NEWER);
    await page.waitForSelector('.up-vouchers:visible');
    assert.equal(await text(page, '.up-vouchers'),
      'The Health vouchers window is open. The update closes it, and a voucher payment under way there would be cut off.');
    const focused = () => page.evaluate(() => document.activeElement.textContent);
    const asked = async () => {
      await page.getByRole('button', { name: 'Update now' }).click();
      await page.waitForSelector('.up-ask:visible');
      assert.equal(await text(page, '.up-ask'), 'Close the Health vouchers window?\n\nFinish any voucher payment there first: '
        + 'the update closes that window, and it does not open again by itself.\n\nNot yet\nClose it and update');
      assert.equal(await focused(), 'Not yet', 'the keyboard on the answer that closes nothing');
      assert.ok(await page.getByRole('button', { name: 'Update now' }).isHidden());
    };
    await asked();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.up-ask', { state: 'hidden' });
    assert.equal(await focused(), 'Update now');
    await asked();
    await page.keyboard.press('Escape');
    await page.waitForSelector('.up-ask', { state: 'hidden' });
    assert.equal(await boxes(page), 1, 'Escape on the question is Not yet, not Later');
    assert.equal(await page.evaluate(() => localStorage.getItem('ph_update_skip')), null);
    assert.deepEqual(await page.evaluate(() => window.host.calls), ['update_check'], 'nothing installed, nothing closed');
    await asked();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Close it and update', 'Tab goes round the question\'s own buttons');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    assert.equal(await text(page, '.up-line'), 'Starting…');
  }],

  ['the voucher window closed before Update now: no question, and the box no longer says it is open', async (page) => {
    await page.evaluate(() => { window.host.vouchers = true; });
    await checkAnswers(page, true, NEWER);
    await page.waitForSelector('.up-vouchers:visible');
    await page.evaluate(() => { window.host.vouchers = false; });
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForFunction(() => window.host.waiting.install.length === 1);
    assert.ok(await page.locator('.up-ask').isHidden());
    assert.ok(await page.locator('.up-vouchers').isHidden());
  }],

  ['the button that has the keyboard wears a ring of another colour than its own, also after a click', async (page) => {
    await page.evaluate(() => { window.host.vouchers = true; });
    await checkAnswers(page, false, NEWER);
    await page.waitForSelector('.up-vouchers:visible');
    const ring = () => page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return [document.activeElement.textContent, s.outlineStyle, s.outlineWidth, s.outlineColor !== s.backgroundColor];
    });
    for (const name of ['Later', 'Update now']) {
      await page.keyboard.press('Tab');
      assert.deepEqual(await ring(), [name, 'solid', '2px', true]);
    }
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.waitForSelector('.up-ask:visible');
    assert.deepEqual(await ring(), ['Not yet', 'solid', '2px', true]);
    await page.getByRole('button', { name: 'Not yet' }).click();
    assert.deepEqual(await ring(), ['Update now', 'solid', '2px', true]);
  }],

  ['a version put back is said once and left to a check the chemist asks for', async (page) => {
    const sentence = 'Version 2.7.105 could not start on this computer, so 2.7.104 was put back. Nothing was changed.';
    await page.evaluate((words) => {
      window.host.putBack = { failed: '2.7.105', kept: '2.7.104', sentence: words };
      Updates.watch();
    }, sentence);
    await page.waitForFunction(() => document.querySelector('.tb-box h3'));
    assert.equal(await text(page, BOX + ' h3'), 'The update was put back');
    assert.equal(await text(page, BOX + ' .tb-box-sub'), sentence);
    await page.getByRole('button', { name: 'Close' }).click();
    await page.clock.runFor(8000);  // the quiet check after the start
    await page.waitForFunction(() => window.host.waiting.check.length === 1);
    await page.evaluate((a) => window.host.answer('check', true, a), NEWER);
    await page.clock.runFor(1000);
    assert.equal(await boxes(page), 0, 'the quiet check offers nothing');
    await checkAnswers(page, true, NEWER);
    assert.equal(await text(page, BOX + ' h3'), 'A new version is ready');
  }],
];

test('the update offer and its progress', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  for (const [name, run] of cases) {
    await t.test(name, async () => {
      const page = await browser.open({ styles: ['/css/styles.css'] });
      await page.clock.install({ time: new Date('2026-12-15T10:00:00+05:30') });
      await page.evaluate(() => localStorage.clear());  // one origin for every case: no turned-down version carried over
      await page.evaluate(fakeHost);
      for (const url of ['/js/core/dates.js', '/js/updates/updates.js']) await page.addScriptTag({ url });
      await run(page);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  await t.test('in a browser a quiet check only writes it down; a loud one says so', async () => {
    const page = await browser.open({ styles: ['/css/styles.css'], scripts: ['/js/core/dates.js', '/js/updates/updates.js'] });
    assert.equal(await page.evaluate(() => Updates.check({ loud: false })), null);
    assert.equal(await boxes(page), 0);
    assert.match(await page.evaluate(() => Updates.lastCheck()), /^not the desktop app · just now$/);
    await page.evaluate(() => Updates.check({ loud: true }));
    assert.equal(await text(page, BOX + ' h3'), 'This is the web version');
    assert.equal(await text(page, BOX + ' .tb-box-sub'), 'Updates apply to the desktop app.');
    await page.close();
  });
});
