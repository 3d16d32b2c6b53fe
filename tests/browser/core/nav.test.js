// Finding the way round the shipped page, against the real service: the rail
// by permission and by keyboard, every row opening its screen, the Ctrl+G
// palette, the F1 sheet and the app-wide keys.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp: signUpOn, signInAsStaff } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

let phones = 0;
const nextPhone = () => String(9200000000 + process.pid % 100000 * 10 + (phones++));

async function signedIn(options) {
  const page = await openCounterPage(b, options);
  await signUpOn(b, page, { shop: 'Rail Medicals', phone: nextPhone() });
  await page.waitForSelector('#nav .nav');
  return page;
}

const shownPane = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#main > .view')].filter((v) => !v.hidden).map((v) => v.id.slice(5)).join(','));
const railText = (page) => page.$$eval('#nav > .nav, #nav > .subs:not([hidden]) > .sub',
  (els) => els.map((el) => (el.classList.contains('sub') ? '  ' : '') + el.querySelector('.lbl').textContent));
const lit = (page) => page.$$eval('#nav .on', (els) => els.map((el) => el.querySelector('.lbl').textContent));
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

describe('the rail', () => {
  it('shows a member of staff with only billing Dashboard and Billing, and nothing else', async () => {
    const ownerPhone = nextPhone();
    const page = await openCounterPage(b);
    await signUpOn(b, page, { shop: 'Rail Medicals', phone: ownerPhone });
    await signInAsStaff(page, { ownerPhone, phone: nextPhone(), permissions: ['billing'] });
    await page.waitForSelector('#nav .nav');
    await page.click('#nav [data-grp="billing"]');
    assert.deepEqual(await railText(page), ['Dashboard', 'Billing', '  New bill', '  Quick bill']);
    assert.deepEqual(await page.evaluate(() => screenList().map((s) => s.label)), ['Dashboard', 'New bill', 'Quick bill']);
    // The keyboard rail reaches only what is drawn.
    await page.keyboard.press('F10');
    assert.deepEqual(await page.$$eval('#nav .nk', (els) => els.map((e) => e.textContent)), ['D', 'B']);
    await page.keyboard.press('r');
    assert.equal(await shownPane(page), 'home');
    await page.keyboard.press('Escape');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('opens every row\'s screen, or its empty pane, with the row lit and no page error', async () => {
    const page = await signedIn();
    const rows = await page.evaluate(() => Nav.GROUPS.flatMap((g) => (g.items
      ? g.items.map((r) => ({ grp: g.id, view: r.view, section: r.section || '', label: r.label, fresh: !!r.fresh }))
      : [{ grp: '', view: g.view, section: '', label: g.label }])));
    assert.equal(rows.length, 57);
    for (const r of rows) {
      if (r.grp && !(await page.$(`#nav [data-grp="${r.grp}"].open`))) await page.click(`#nav [data-grp="${r.grp}"]`);
      const sel = `#nav [data-view="${r.view}"]${r.section ? `[data-section="${r.section}"]` : ':not([data-section])'}`;
      await page.click(sel);
      assert.equal(await shownPane(page), r.view, r.label);
      assert.deepEqual(await lit(page), [r.label], `${r.label} is the lit row`);
      // Its pane says what it is: the screen's own drawing, or its title.
      assert.ok((await page.textContent(`#view-${r.view}`)).trim().length > 0, `${r.label} drew nothing`);
    }
    // Tooltips carry the jump; a settings page's row does not (Alt+S opens the screen, not that page).
    assert.equal(await page.getAttribute('#nav [data-view="home"]', 'title'), 'Dashboard  (Alt+D)');
    assert.equal(await page.getAttribute('#nav [data-view="lowstock"]', 'title'), 'Low stock  (Alt+T)');
    assert.equal(await page.getAttribute('#nav [data-section="print"]', 'title'), 'Print');
    assert.equal(await page.getAttribute('#nav [data-grp="reports"]', 'title'), 'Reports');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('runs from the keyboard: F10 then letters, arrows, and Esc back to the box', async () => {
    const page = await signedIn();
    const cases = [
      [['F10', 's', 'b'], 'settings', ['Business details']],
      [['F10', 'r', 'p'], 'r-buy', ['Purchase']],
      [['Control+m', 'm', 'l'], 'lowstock', ['Low stock']],
      [['F10', 'd'], 'home', ['Dashboard']],
      [['F10', 'ArrowDown', 'ArrowRight', 'ArrowDown', 'Enter'], 'quick', ['Quick bill']],
    ];
    for (const [keys, view, row] of cases) {
      for (const k of keys) await page.keyboard.press(k);
      assert.equal(await shownPane(page), view, keys.join(' '));
      assert.deepEqual(await lit(page), row, keys.join(' '));
      assert.equal(await page.evaluate(() => Nav.kbOn()), false, 'a screen opened ends the keyboard rail');
    }
    // Opening a report from anywhere unfolds Reports and lights that row; Settings → Print lights Print.
    await page.evaluate(() => show('settings', { section: 'print' }));
    assert.deepEqual(await lit(page), ['Print']);
    await page.keyboard.press('Alt+g');
    assert.deepEqual(await lit(page), ['GST summary']);
    assert.equal(await page.$eval('#nav [data-grp="reports"]', (el) => el.classList.contains('open')), true);

    // F10 with the caret in a box, then Esc: the caret goes back; F10 twice too.
    await page.keyboard.press('Control+k');
    assert.equal(await focusedId(page), 'medSearch');
    await page.keyboard.press('F10');
    assert.equal(await page.$eval('#side', (el) => el.classList.contains('kb')), true);
    assert.notEqual(await focusedId(page), 'medSearch', 'letters belong to the rail');
    await page.keyboard.press('Escape');
    assert.equal(await focusedId(page), 'medSearch');
    assert.equal(await shownPane(page), 'medicines', 'Esc ended the rail and went nowhere');
    await page.keyboard.press('F10');
    assert.deepEqual(await page.$$eval('#nav .kbat', (els) => els.map((e) => e.querySelector('.lbl').textContent)),
      ['Medicines'], 'the group holding the open screen is lit');
    await page.keyboard.press('F10');
    assert.equal(await page.evaluate(() => Nav.kbOn()), false);
    assert.equal(await focusedId(page), 'medSearch');

    // ↑ from the top wraps to the bottom; a press outside the rail ends it without moving the caret.
    await page.keyboard.press('F10');
    await page.keyboard.press('Home');
    const count = await page.$$eval('#nav > .nav', (els) => els.length);
    for (let i = 0; i < count; i++) await page.keyboard.press('ArrowUp');
    assert.deepEqual(await page.$$eval('#nav .kbat .lbl', (els) => els.map((e) => e.textContent)), ['Medicines']);
    await page.mouse.click(700, 400);
    assert.equal(await page.evaluate(() => Nav.kbOn()), false);

    // Tab onto a group heading and ↓: the keyboard rail starts there; the arrow does nothing more.
    await page.focus('#nav [data-grp="reports"]');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await page.$$eval('#nav .kbat .lbl', (els) => els.map((e) => e.textContent)), ['Reports']);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await page.$$eval('#nav .kbat .lbl', (els) => els.map((e) => e.textContent)), ['Accounts']);
    await page.keyboard.press('Escape');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('shows a group\'s line icon when its picture does not load', async () => {
    const page = await openCounterPage(b);
    await page.route(/\/img\/nav\/reports\.svg$/, (r) => r.fulfill({ status: 404, body: '' }));
    await signUpOn(b, page, { shop: 'Rail Medicals', phone: nextPhone() });
    await page.waitForFunction(() => {
      const h = document.querySelector('#nav [data-grp="reports"]');
      return h && !h.querySelector('img') && h.querySelector('svg.ico');
    });
    assert.equal(await page.$$eval('#nav > .nav img.art', (els) => els.length), 8);
    await page.close();
  });
});

describe('the key registry', () => {
  it('finds screens by any words of their names in the palette, and opens them', async () => {
    const page = await signedIn();
    const rows = () => page.$$eval('.kp-row', (els) => els.map((e) => [e.querySelector('b').textContent,
      e.querySelector('.kp-grp').textContent, e.classList.contains('on')]));
    await page.keyboard.press('Control+g');
    await page.waitForSelector('.kp-q');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'kp-q');
    assert.equal((await rows()).length, 40, 'the first 40 screens with nothing typed');
    await page.keyboard.type('sale rep');
    assert.deepEqual((await rows())[0], ['Sale', 'Reports', true]);
    assert.equal(await page.textContent('.kp-row.on .kp-key'), 'Alt+R');
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
    const hits = await rows();
    assert.equal(hits[hits.length - 1][2], true, '↓ past the last hit stays on the last');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal((await rows())[0][2], true, '↑ stops at the first');
    await page.keyboard.press('Enter');
    assert.equal(await page.$('.modal-back'), null);
    assert.equal(await shownPane(page), 'r-sale');

    await page.keyboard.press('Control+g');
    await page.keyboard.type('zzz');
    assert.equal(await page.textContent('.kp-list'), 'Nothing by that name.');
    await page.fill('.kp-q', 'gst sum');
    assert.deepEqual(await rows(), [['GST summary', 'Reports', true]]);
    await page.fill('.kp-q', 'print');
    await page.click('.kp-row >> text=Print');
    assert.equal(await shownPane(page), 'settings');
    assert.deepEqual(await lit(page), ['Print'], 'the palette opens a settings page by its section');
    // Add stock from the palette is an empty medicine form, as from the rail.
    await page.keyboard.press('Control+g');
    await page.keyboard.type('add stock');
    await page.keyboard.press('Enter');
    assert.equal(await shownPane(page), 'medicine');
    await page.keyboard.press('Control+g');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.modal-back'), null);
    assert.equal(await shownPane(page), 'medicine', 'Esc closed the palette and nothing else');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('jumps on Alt, keeps F5 from reloading, answers F1 inside a dialog, and sleeps on the sign-in panel', async () => {
    const page = await signedIn();
    // Every app key and whether its default was prevented.
    await page.evaluate(() => {
      window.taken = [];
      window.addEventListener('keydown', (e) => { window.taken.push(e.defaultPrevented); });
    });
    const press = async (k) => { await page.keyboard.press(k); return page.evaluate(() => window.taken[window.taken.length - 1]); };
    const jumps = [['Alt+s', 'settings'], ['Alt+b', 'billing'], ['Alt+m', 'medicines'], ['Alt+e', 'purchase'],
      ['Alt+n', 'medicine'], ['Alt+x', 'expiry'], ['Alt+t', 'lowstock'], ['Alt+r', 'r-sale'], ['Alt+g', 'r-gst'], ['Alt+d', 'home']];
    for (const [k, view] of jumps) {
      assert.equal(await press(k), true, k);
      assert.equal(await shownPane(page), view, k);
    }
    assert.equal(await press('F5'), true, 'F5 never reloads');
    assert.equal(await press('Control+r'), true);
    assert.equal(await shownPane(page), 'home');

    await page.keyboard.press('Control+k');
    assert.equal(await shownPane(page), 'medicines');
    assert.equal(await focusedId(page), 'medSearch');

    // F1: the open screen's label is used when it has rows of its own; the app rows always.
    await page.evaluate(() => show('dir-cust'));
    await page.keyboard.press('F1');
    await page.waitForSelector('.keys-sheet');
    const heads = await page.$$eval('.keys-sheet h4', (els) => els.map((e) => e.textContent));
    assert.deepEqual(heads, ['On Customers', 'Anywhere', 'Always true']);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close');
    assert.match(await page.textContent('.keys-sheet'), /Collect from the customer.*Open the customer: statement, payments, bills/s);
    assert.match(await page.textContent('.keys-sheet'), /Every other screen is on Ctrl\+G — start typing its name\./);
    await page.keyboard.press('Escape');
    await page.evaluate(() => show('home'));
    await page.keyboard.press('F1');
    assert.deepEqual(await page.$$eval('.keys-sheet h4', (els) => els.map((e) => e.textContent)), ['Anywhere', 'Always true']);
    await page.keyboard.press('Escape');

    // With a dialog open, F1 still answers and a jump does nothing.
    await page.evaluate(() => Billing.modal('<p>Stuck here</p>'));
    assert.equal(await press('Alt+r'), false);
    assert.equal(await shownPane(page), 'home');
    await page.keyboard.press('F1');
    assert.equal(await page.$$eval('.modal-back', (els) => els.length), 2);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.modal-back'), null);

    // Signed out: the sign-in panel has no jumps, and F5 is not held back.
    await page.click('#signOut');
    await page.waitForSelector('#signin:not([hidden])');
    for (const k of ['F1', 'Alt+d', 'Control+g', 'F10']) {
      assert.equal(await press(k), false, k);
      assert.equal(await page.$('.modal-back'), null, k);
    }
    assert.equal(await page.evaluate(() => Nav.kbOn()), false);
    // A synthetic F5, so that a press let through does not reload the test's page.
    assert.equal(await page.evaluate(() => document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }))), true, 'F5 is not held back');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

describe('the start', () => {
  // Opened again at a bookmarked address, with the start's read of the shop's
  // settings held until `meanwhile` has run.
  async function reopenedAt(page, hash, meanwhile) {
    let go;
    const gate = new Promise((r) => { go = r; });
    await page.route('**/api/appdata/**', async (r) => {
      if (r.request().method() === 'GET') await gate;
      r.continue().catch(() => {});
    });
    await page.goto('about:blank');
    await page.goto(b.svc.origin + '/index.html' + hash);
    await page.waitForSelector('#shell:not([hidden])');
    await page.evaluate(() => {
      const start = WebNav.start;
      WebNav.start = (o) => { start(o); window.startEnded = true; };
    });
    await meanwhile();
    go();
    await page.waitForFunction(() => window.startEnded === true);
    await page.unroute('**/api/appdata/**');
    return shownPane(page);
  }

  it('opens the address it was opened at, unless the chemist opened a screen while it was starting', async () => {
    const page = await signedIn();
    assert.equal(await reopenedAt(page, '#/r-gst', async () => {}), 'r-gst');
    assert.equal(await reopenedAt(page, '#/r-gst', async () => {
      await page.keyboard.press('Alt+B');
      await page.waitForSelector('#view-billing:not([hidden])');
    }), 'billing', 'Alt+B during the start is not undone by the address');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    await page.close();
  });
});
