// The shared dialog shell, the yes/no question and the notices, in Chromium:
// Esc and the caret's way back, Enter's action, the Tab trap, and that words
// from outside show as text.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

const SCRIPTS = ['/js/counter/billing.js', '/js/core/walk.js'];
const STYLES = ['/css/billing.css'];
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const openDialogs = (page) => page.evaluate(() => document.querySelectorAll('.modal-back').length);
// The shell focuses in a turn of its own; let it run.
const turn = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 20)));

test('shared dialogs and notices', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const open = (body = '') => browser.open({ body, styles: STYLES, scripts: SCRIPTS });

  await t.test('Esc closes only the top dialog and gives the caret back each time', async () => {
    const page = await open('<input id="name" value="Ramesh">');
    await page.focus('#name');
    await page.evaluate(() => {
      window.closedParty = 0;
      Billing.modal('<h3>Party</h3><input id="inner" value="Sharma">', null, () => { window.closedParty++; });
    });
    await turn(page);
    assert.equal(await focusedId(page), 'inner', 'the first box takes the caret');
    await page.evaluate(() => { window.answer = Billing.confirmBox('Remove this line?', 'It is taken off the bill.'); });
    await turn(page);
    assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-yes')), true);

    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.answer), false);
    assert.equal(await openDialogs(page), 1, 'the dialog under the question stays');
    assert.equal(await focusedId(page), 'inner');
    assert.equal(await page.inputValue('#inner'), 'Sharma');

    await page.keyboard.press('Escape');
    assert.equal(await openDialogs(page), 0);
    assert.equal(await focusedId(page), 'name');
    assert.equal(await page.evaluate(() => window.closedParty), 1, 'onClose once');

    // The box it came from was redrawn away: the caret is simply not moved.
    await page.evaluate(() => Billing.modal('<p>Hello</p>'));
    await page.evaluate(() => document.getElementById('name').remove());
    await page.keyboard.press('Escape');
    assert.equal(await openDialogs(page), 0);
    assert.deepEqual(page.errors, []);
  });

  await t.test("words from a party or the server show as text, never as markup", async () => {
    const page = await open();
    const evil = '<img src=x onerror="window.__hit=1">Ramesh';
    await page.evaluate((name) => {
      Billing.confirmBox(name, 'Remove the party?');
      Billing.toast(name, true);
      Billing.toast('<b>bold</b>', false, { action: '<i>Undo</i>', onAction: () => {} });
    }, evil);
    await page.waitForTimeout(300);
    const seen = await page.evaluate(() => ({
      imgs: document.querySelectorAll('img, b, i').length,
      title: document.querySelector('.modal h3').textContent,
      notices: [...document.querySelectorAll('.toast')].map((n) => n.textContent),
      hit: window.__hit,
    }));
    assert.equal(seen.imgs, 0);
    assert.equal(seen.title, evil);
    assert.deepEqual(seen.notices, [evil, '<b>bold</b><i>Undo</i>']);
    assert.equal(seen.hit, undefined);
  });

  await t.test('the question: Yes, No, Esc, the backdrop, Close and its keys', async () => {
    const page = await open();
    const ask = async (how) => {
      await page.evaluate(() => { window.answer = Billing.confirmBox('Clear the bill?', ''); });
      await turn(page);
      await how();
      const a = await page.evaluate(() => window.answer);
      assert.equal(await openDialogs(page), 0);
      return a;
    };
    assert.equal(await ask(() => page.click('[data-yes]')), true);
    assert.equal(await ask(() => page.keyboard.press('Enter')), true);
    assert.equal(await ask(() => page.click('[data-no]')), false);
    assert.equal(await ask(() => page.click('[data-close]')), false);
    assert.equal(await ask(() => page.mouse.click(5, 5)), false, 'the backdrop');
    assert.equal(await ask(async () => { await page.keyboard.press('ArrowLeft'); await page.keyboard.press('Enter'); }), false,
      'Enter with No focused');
  });

  await t.test('Enter off the last box presses the yes button, and Tab stays inside', async () => {
    const page = await open('<button id="behind">Behind</button>');
    await page.evaluate(() => {
      window.pressed = [];
      Billing.modal('<input id="a"><input id="b"><button class="primary" id="other">Other</button>'
        + '<div class="modal-actions"><button class="ghost" id="cancel">Cancel</button>'
        + '<button class="primary" data-yes id="save">Save</button></div>', (back) => {
        back.querySelectorAll('button').forEach((b) => b.addEventListener('click', () => window.pressed.push(b.id)));
      });
    });
    await turn(page);
    assert.equal(await focusedId(page), 'a');
    await page.keyboard.press('Enter');
    assert.equal(await focusedId(page), 'b');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => window.pressed), ['save']);

    await page.keyboard.press('Shift+Tab');   // back to the first box
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close', 'round to the last stop');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'a');
    // The caret knocked out of the dialog comes back in on Tab.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'a');
  });

  await t.test('a notice stays 2.6 s, 5 s when red, 9 s with a button; above an open dialog', async () => {
    const page = await open();
    await page.clock.install({ time: new Date('2026-01-05T10:00:00') });
    await page.clock.pauseAt(new Date('2026-01-05T10:00:01'));   // time moves only when told
    await page.evaluate(() => {
      Billing.modal('<p>Under</p>');
      window.plain = Billing.toast('Saved', false);
      window.red = Billing.toast('Could not save', true);
      window.act = Billing.toast('Line removed', false, { action: 'Undo', onAction: () => { window.undone = 1; throw new Error('undo failed'); } });
    });
    const left = () => page.evaluate(() => ['plain', 'red', 'act'].filter((k) => window[k].isConnected));
    await page.clock.runFor(2599);
    assert.deepEqual(await left(), ['plain', 'red', 'act']);
    await page.clock.runFor(1);
    assert.deepEqual(await left(), ['red', 'act']);
    await page.clock.runFor(2400);
    assert.deepEqual(await left(), ['act']);
    const z = await page.evaluate(() => [getComputedStyle(document.querySelector('.toast')).zIndex,
      getComputedStyle(document.querySelector('.modal-back')).zIndex].map(Number));
    assert.ok(z[0] > z[1], 'the notice is above the backdrop');
    await page.click('.toast-act');
    assert.deepEqual(await left(), [], 'removed even though the action failed');
    assert.equal(await page.evaluate(() => window.undone), 1);
  });
});
