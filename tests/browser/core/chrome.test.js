// The window's own title bar, the two looks and the page's frame, in Chromium:
// the shop's name, the waiting-work chip, the menu, the window buttons (only
// with the desktop bridge), outside addresses, Ctrl+Alt+T, and the layout
// rules that keep the sign-in panel and the shell apart.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser, addScripts } = require('../../lib/browser');

const PAGE = `
<div id="titlebar" class="titlebar"></div>
<div id="signin" class="signin">
  <div id="signside"><h1>Nurvo Pharmacy</h1><div id="ssGet" hidden></div><div id="ssVersion"></div></div>
  <div id="signmain">
    <form id="signinForm"><label>Phone <input id="phone" placeholder="10-digit number"></label>
      <input id="typed" value="9876543210"></form>
    <form id="resetForm" hidden></form>
  </div>
</div>
<div id="shell" class="shell" hidden>
  <aside id="side" class="side"></aside>
  <main id="main" class="main"><section id="view-home" class="view"><div style="min-height:3000px">a long form</div></section></main>
</div>`;
const SCRIPTS = ['/js/core/icons.js', '/js/core/chrome.js', '/js/counter/billing.js'];
const STYLES = ['/css/styles.css', '/css/billing.css'];

// The page markup alone, on the service's origin: the shipped index.html would
// leave its own globals behind, and these scripts declare the same ones.
async function openBare(browser, { body = '', styles = [], scripts = [] } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body>${body}</body></html>`;
  await page.route(browser.svc.origin + '/bare.html', (r) => r.fulfill({ contentType: 'text/html', body: html }));
  await page.goto(browser.svc.origin + '/bare.html');
  for (const url of styles) await page.addStyleTag({ url });
  await addScripts(page, scripts);
  page.errors = errors;
  return page;
}

const turn = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
const bg = (page, sel) => page.$eval(sel, (el) => getComputedStyle(el).backgroundColor);

test('title bar', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const open = async (before) => {
    const page = await openBare(browser, { body: PAGE, styles: STYLES, scripts: SCRIPTS });
    await page.evaluate((src) => {
      window.APP_VERSION = '2.7.104';
      if (src) (0, eval)(src);
      Chrome.draw();
    }, before || '');
    return page;
  };

  await t.test('the shop name: settings, then the sign-in record, then the program\'s own name', async () => {
    const cases = [
      ['', 'Nurvo Pharmacy'],
      ['window.API = { user: { get: () => ({ name: "R. Gupta" }) } };', 'R. Gupta'],
      ['window.API = { user: { get: () => ({ name: "R. Gupta", shopName: "Gupta Medicals" }) } };', 'Gupta Medicals'],
      ['window.API = { user: { get: () => ({ shopName: "Gupta Medicals" }) } };'
        + 'window.Settings = { shop: () => ({ shopName: "  Sai Chemists " }) };', 'Sai Chemists'],
      ['window.API = { user: { get: () => null } }; window.Settings = { shop: () => ({ shopName: "" }) };', 'Nurvo Pharmacy'],
      ['window.Settings = { shop: () => { throw new Error("not loaded"); } };', 'Nurvo Pharmacy'],
    ];
    const page = await open();
    for (const [setup, want] of cases) {
      const got = await page.evaluate((src) => {
        delete window.API; delete window.Settings;
        (0, eval)(src);
        Chrome.nameShop();
        return document.getElementById('tbShop').textContent;
      }, setup);
      assert.equal(got, want, setup || 'nothing known');
    }
    assert.equal(await page.textContent('#ssVersion'), 'v2.7.104');
    assert.deepEqual(page.errors, []);
  });

  await t.test('in a browser: no window buttons; the rest of the bar is there', async () => {
    const page = await open();
    assert.equal(await page.evaluate(() => Chrome.packaged()), false);
    assert.equal(await page.$$eval('#tbMin, #tbMax, #tbClose', (els) => els.length), 0);
    assert.equal(await page.$$eval('#tbslot, #tbMore, #tbSync[hidden]', (els) => els.length), 3);
    const h = await page.$eval('#titlebar', (el) => el.getBoundingClientRect().height);
    assert.equal(h, 34);
  });

  await t.test('in the desktop window: three buttons act on the window; the name drags it', async () => {
    const page = await open(`window.calls = [];
      window.Native = { window: Object.fromEntries(['minimize', 'toggleMaximize', 'close', 'startDragging']
        .map((n) => [n, () => { calls.push(n); return Promise.resolve(); }])) };`);
    const titles = await page.$$eval('.tb-right .tb-win', (els) => els.map((b) => [b.id, b.title, b.getAttribute('aria-label')]));
    assert.deepEqual(titles, [['tbMin', 'Minimise', 'Minimise'], ['tbMax', 'Maximise', 'Maximise'], ['tbClose', 'Close', 'Close']]);
    await page.click('#tbMin');
    await page.click('#tbMax');
    await page.click('#tbClose');
    await page.dispatchEvent('#tbShop', 'mousedown', { button: 0 });
    await page.dispatchEvent('#tbMore', 'mousedown', { button: 0 });
    await page.dispatchEvent('#tbslot', 'mousedown', { button: 0 });
    await page.dispatchEvent('.tb-icon', 'mousedown', { button: 2 });
    assert.deepEqual(await page.evaluate(() => calls), ['minimize', 'toggleMaximize', 'close', 'startDragging'],
      'only a main-button press on the drag area moves the window; nothing asked before closing');
    // Only the close button turns red under the pointer.
    await page.hover('#tbClose');
    assert.equal(await bg(page, '#tbClose'), 'rgb(196, 43, 28)');
    await page.hover('#tbMin');
    assert.notEqual(await bg(page, '#tbMin'), 'rgb(196, 43, 28)');
  });

  await t.test('the waiting-work chip: hidden, amber, then red with a pill', async () => {
    const page = await open(`window.boxes = 0; window.waiting = { count: 0, stuckCount: 0 };
      window.Outbox = { counts: () => window.waiting, box: () => { window.boxes++; } };`);
    const chip = () => page.$eval('#tbSync', (el) => ({
      hidden: el.hidden, text: el.textContent, title: el.title,
      pill: el.querySelector('.tb-pill') && el.querySelector('.tb-pill').textContent,
      bold: el.querySelector('b') && el.querySelector('b').textContent,
    }));
    const tell = (count, stuckCount) => page.evaluate(([c, s]) => {
      window.waiting = { count: c, stuckCount: s };
      window.dispatchEvent(new CustomEvent('ph-outbox', { detail: { count: c, stuckCount: s } }));
    }, [count, stuckCount]);

    assert.equal((await chip()).hidden, true);
    await tell(2, 0);
    assert.deepEqual(await chip(), {
      hidden: false, text: '2 waiting', bold: '2 waiting', pill: null,
      title: '2 saved on this computer, waiting for the line. Click to see them.',
    });
    assert.equal(await bg(page, '#tbSync'), 'rgb(255, 215, 106)');
    await tell(2, 1);
    assert.deepEqual(await chip(), {
      hidden: false, text: '2 waiting 1 refused', bold: '2 waiting', pill: '1 refused',
      title: '2 saved on this computer; 1 the server would not take. Click to see them.',
    });
    assert.equal(await bg(page, '#tbSync'), 'rgb(255, 180, 171)');
    await page.click('#tbSync');
    assert.equal(await page.evaluate(() => window.boxes), 1, 'the chip opens the waiting list');
    await tell(0, 0);
    assert.equal((await chip()).hidden, true);
  });

  await t.test('the chip lights from the queue\'s event alone, before the queue is on the page', async () => {
    const page = await open();
    const tell = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent('ph-outbox', { detail: d })), detail);
    await tell({ count: 3, stuckCount: 0 });
    assert.equal(await page.textContent('#tbSync'), '3 waiting');
    await tell({ count: 3, stuckCount: 2 });
    assert.equal(await page.textContent('#tbSync'), '3 waiting 2 refused');
    // An event without counts asks the queue, and with no queue nothing waits.
    await tell(null);
    assert.equal(await page.$eval('#tbSync', (el) => el.hidden), true);
    await page.click('#tbMore');
    assert.deepEqual(page.errors, []);
  });

  await t.test('the menu: toggles, closes on a press elsewhere, and its rows run', async () => {
    const page = await open();
    const menus = () => page.$$eval('.tb-menu', (els) => els.map((m) => m.textContent));
    // The tip under the pointer: drawn by the page to the button's left, so
    // it never lies over a row of the menu; the window system's tooltip
    // (a title) would sit under the pointer, over "Check for updates".
    const tip = () => page.$eval('#tbMore', (b) => {
      const after = getComputedStyle(b, '::after');
      const box = b.getBoundingClientRect();
      return { title: b.getAttribute('title'), words: after.content, right: box.left - parseFloat(after.right) + box.width,
        bottom: box.top + box.height / 2 + parseFloat(after.height) / 2 };
    });
    await page.hover('#tbMore');
    const shown = await tip();
    assert.equal(shown.title, null, 'no window-system tooltip');
    assert.equal(shown.words, '"Menu"');
    await page.click('#tbMore');
    assert.deepEqual(await menus(), ['Check for updatesAbout Nurvo Pharmacy']);
    const row = await page.$eval('.tb-menu button', (b) => b.getBoundingClientRect().toJSON());
    assert.ok(shown.bottom <= row.top || shown.right <= row.left, `the tip ${JSON.stringify(shown)} clear of the row ${JSON.stringify(row)}`);
    assert.equal((await tip()).words, 'none', 'no tip at all while the menu is open');
    await turn(page);
    await page.click('#titlebar .tb-drag');
    assert.deepEqual(await menus(), [], 'a press outside closes it');
    await page.click('#tbMore');
    await turn(page);
    await page.click('#tbMore');
    assert.deepEqual(await menus(), [], 'the button closes an open menu rather than opening a second');
    await page.click('#tbMore');
    await turn(page);
    await page.click('.tb-menu button:nth-child(1)');
    assert.deepEqual(await menus(), []);
    const facts = () => page.$$eval('.tb-back .tb-facts dd', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await facts(), ['2.7.104', 'Not signed in', 'unavailable'],
      'with no updater, Check for updates shows the About box');
    await page.click('.tb-back [data-close]');
    assert.equal(await page.$$eval('.tb-back', (els) => els.length), 0);

    await page.evaluate(() => {
      window.asked = [];
      window.Updates = { check: (o) => { asked.push(o); return Promise.resolve(); }, lastCheck: () => 'up to date · just now' };
      window.API = { user: { get: () => ({ name: 'R. Gupta', shopName: '<b>Gupta</b> Medicals' }) } };
    });
    await page.click('#tbMore');
    await page.click('.tb-menu button:nth-child(1)');
    assert.deepEqual(await page.evaluate(() => window.asked), [{ loud: true }]);
    await page.click('#tbMore');
    await page.click('.tb-menu button:nth-child(2)');
    await page.evaluate(() => Chrome.about());
    assert.equal(await page.$$eval('.tb-back', (els) => els.length), 1, 'one box at a time');
    assert.deepEqual(await facts(), ['2.7.104', '<b>Gupta</b> Medicals', 'up to date · just now']);
    await page.mouse.click(5, 300);
    assert.equal(await page.$$eval('.tb-back', (els) => els.length), 0, 'a press on the backdrop closes it');
    assert.deepEqual(page.errors, []);
  });

  await t.test('outside addresses go to the system, else a new window, never this one', async () => {
    const page = await open(`window.opened = []; window.open = (u, target, features) => { opened.push([u, target, features]); return null; };`);
    const run = (src, url) => page.evaluate(async ([s, u]) => {
      window.opened.length = 0;
      (0, eval)(s);
      const ok = await openExternal(u);
      return { ok, opened: window.opened.slice(), toasts: [...document.querySelectorAll('.toast')].map((e) => e.textContent) };
    }, [src, url]);
    assert.deepEqual(await run('', 'https://example.in/a?b=1'),
      { ok: true, opened: [['https://example.in/a?b=1', '_blank', 'noopener,noreferrer']], toasts: [] });
    assert.deepEqual(await run(`window.sent = []; window.Native = { window: {}, invoke: (c, a) => { sent.push([c, a]); return Promise.resolve(null); } };`,
      'https://example.in/'), { ok: true, opened: [], toasts: [] });
    assert.deepEqual(await page.evaluate(() => window.sent), [['open_external', { url: 'https://example.in/' }]]);
    assert.deepEqual(await run(`Native.invoke = () => Promise.reject('Only web addresses (http or https) can be opened outside the program.');`,
      'https://example.in/'), { ok: true, opened: [['https://example.in/', '_blank', 'noopener,noreferrer']], toasts: [] },
    'a refused hand-over opens a new window instead');
    const bad = await run('', 'javascript:alert(1)');
    assert.equal(bad.ok, false);
    assert.deepEqual(bad.opened, []);
    assert.deepEqual(bad.toasts, ['That address cannot be opened: only web, mail and phone addresses open outside the program.']);
    assert.equal(await page.evaluate(() => window.openExternal === Chrome.openOut), true);
  });
});

test('looks', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  // The stored look is read as the script loads, so it goes in first.
  const open = async (stored) => {
    const page = await openBare(browser, { body: PAGE, styles: STYLES, scripts: SCRIPTS });
    await page.evaluate((v) => { localStorage.clear(); if (v !== null) localStorage.setItem('ph_theme', v); }, stored);
    await page.addScriptTag({ url: '/js/core/theme.js' });
    return page;
  };
  const state = (page) => page.evaluate(() => ({
    id: Theme.get(), attr: document.documentElement.getAttribute('data-theme'), stored: localStorage.getItem('ph_theme'),
    toasts: [...document.querySelectorAll('.toast')].map((e) => e.textContent),
  }));

  await t.test('what is stored decides the look at load; anything else is the counter\'s own', async () => {
    for (const [stored, want] of [['tally', 'tally'], ['nurvo', 'nurvo'], ['blue', 'nurvo'], ['TALLY', 'nurvo'], [null, 'nurvo']]) {
      const page = await open(stored);
      const s = await state(page);
      assert.deepEqual([s.id, s.attr], [want, want], String(stored));
      await page.close();
    }
  });

  await t.test('Ctrl+Alt+T: not on the sign-in panel; in the shell it switches and says so', async () => {
    const page = await open(null);
    await page.keyboard.press('Control+Alt+KeyT');
    assert.deepEqual(await state(page), { id: 'nurvo', attr: 'nurvo', stored: null, toasts: [] }, 'the sign-in panel has one look');

    await page.evaluate(() => { document.getElementById('signin').hidden = true; document.getElementById('shell').hidden = false; });
    await page.keyboard.press('Control+Alt+Shift+KeyT');
    assert.deepEqual(await state(page), { id: 'nurvo', attr: 'nurvo', stored: null, toasts: [] }, 'Shift makes it another key');
    await page.keyboard.press('Control+Alt+KeyT');
    assert.deepEqual(await state(page), { id: 'tally', attr: 'tally', stored: 'tally', toasts: ['Keyboard accounting look'] });
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((e) => e.remove()));
    await page.keyboard.press('Control+Alt+KeyT');
    assert.deepEqual(await state(page), { id: 'nurvo', attr: 'nurvo', stored: 'nurvo', toasts: ['Nurvo look'] });
    assert.deepEqual(page.errors, []);
  });

  await t.test('set: unknown ids do nothing; watchers in order, one failing does not stop the rest', async () => {
    const page = await open(null);
    const told = await page.evaluate(() => {
      const told = [];
      Theme.onChange((id) => told.push('a:' + id));
      Theme.onChange(() => { throw new Error('broken watcher'); });
      Theme.onChange((id) => told.push('c:' + id));
      Theme.set('blue');
      Theme.set('tally');
      Theme.toggle();
      return told;
    });
    assert.deepEqual(told, ['a:tally', 'c:tally', 'a:nurvo', 'c:nurvo']);
  });

  await t.test('storage that will not keep it: the look still changes for this page', async () => {
    const page = await open(null);
    const s = await page.evaluate(() => {
      Storage.prototype.setItem = () => { throw new Error('quota'); };
      Theme.set('tally');
      return { id: Theme.get(), is: Theme.is('tally'), attr: document.documentElement.getAttribute('data-theme') };
    });
    assert.deepEqual(s, { id: 'tally', is: true, attr: 'tally' });
  });

  await t.test('the look page marks the one in use and switches on a click', async () => {
    const page = await open(null);
    await page.evaluate(() => { const d = document.createElement('div'); d.id = 'look'; document.body.append(d); Theme.page(d); });
    const cards = () => page.$$eval('#look .look-card', (els) => els.map((c) => [c.dataset.look, c.querySelector('.look-use').textContent]));
    assert.deepEqual(await cards(), [['nurvo', 'In use'], ['tally', 'Use this']]);
    await page.click('#look [data-look="tally"]');
    assert.deepEqual(await cards(), [['nurvo', 'Use this'], ['tally', 'In use']]);
    assert.equal((await state(page)).stored, 'tally');
  });
});

test('page frame and sign-in layout', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const page = await openBare(browser, { body: PAGE, styles: STYLES, scripts: SCRIPTS });
  await page.evaluate(() => Chrome.draw());
  const box = (sel) => page.$eval(sel, (el) => {
    const r = el.getBoundingClientRect();
    return { w: Math.round(r.width), h: Math.round(r.height), shown: getComputedStyle(el).display !== 'none' };
  });

  await t.test('hidden always wins, and the page itself never scrolls', async () => {
    assert.equal((await box('#shell')).shown, false, 'the shell class does not undo hidden');
    assert.equal((await box('#resetForm')).shown, false);
    await page.evaluate(() => { document.getElementById('signin').hidden = true; document.getElementById('shell').hidden = false; });
    const s = await page.evaluate(() => ({
      page: document.scrollingElement.scrollHeight, inner: innerHeight,
      main: document.getElementById('main').getBoundingClientRect().height,
      scrolls: document.getElementById('main').scrollHeight > document.getElementById('main').clientHeight,
    }));
    assert.equal(s.page, s.inner, 'tall work scrolls inside the shell');
    assert.equal(s.main, s.inner - 34, 'the shell takes what the 34 px bar leaves');
    assert.equal(s.scrolls, true);
    await page.evaluate(() => { document.getElementById('signin').hidden = false; document.getElementById('shell').hidden = true; });
  });

  await t.test('the sign-in halves, and the left one stepping aside on a small window', async () => {
    assert.deepEqual(await box('#signside'), { w: 340, h: (await box('#signmain')).h, shown: true });
    assert.equal((await box('#signmain')).w, 420);
    assert.equal((await box('#signinForm')).w, await page.$eval('#signmain', (el) => el.clientWidth), 'the card fills the right half');
    for (const [w, h] of [[880, 800], [1200, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      assert.equal((await box('#signside')).shown, false, `${w}x${h}`);
    }
    await page.setViewportSize({ width: 1200, height: 800 });
    assert.equal((await box('#signside')).shown, true);
  });

  await t.test('a placeholder is never the colour of a typed value', async () => {
    const [hint, typed] = await page.evaluate(() => [
      getComputedStyle(document.getElementById('phone'), '::placeholder').color,
      getComputedStyle(document.getElementById('typed')).color,
    ]);
    assert.notEqual(hint, typed);
  });
  assert.deepEqual(page.errors, []);
});

test('browser address follows the screens', async (t) => {
  const browser = await startBrowser();
  t.after(() => browser.close());
  const page = await openBare(browser, { body: PAGE.replace('class="shell" hidden', 'class="shell"'), scripts: ['/js/core/webnav.js'] });
  await page.evaluate(() => {
    window.shown = [];
    window.lines = 0;
    window.show = (route, opts) => { shown.push([route, (opts && opts.section) || '']); WebNav.mark(route, opts && opts.section); };
    show('home');
    WebNav.start({ show, view: 'home', known: (r) => ['home', 'settings', 'r-gst'].includes(r), pending: () => window.lines });
    show('r-gst');
    show('settings', { section: 'print' });
  });
  assert.equal(await page.evaluate(() => location.hash), '#/settings:print');
  await page.goBack();
  await page.waitForFunction(() => location.hash === '#/r-gst');
  await page.goBack();
  await page.waitForFunction(() => location.hash === '#/home');
  assert.deepEqual(await page.evaluate(() => shown.slice(3)), [['r-gst', ''], ['home', '']], 'Back opens the screen before');

  const unloadAsks = (lines) => page.evaluate((n) => {
    window.lines = n;
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }, lines);
  assert.equal(await unloadAsks(0), false);
  assert.equal(await unloadAsks(3), true, 'lines on the bill make a refresh ask first');
  assert.deepEqual(page.errors, []);
});
