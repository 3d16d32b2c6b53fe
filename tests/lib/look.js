// A bare page with the shell, the keyboard look's script and its sheet: what
// the look's browser tests and its benchmark stand the frame on.
'use strict';

const SHELL = '<div id="shell" class="shell" style="height:100vh">'
  + '<aside id="side" class="side"></aside><main id="main" class="main"></main></div>';
const STYLES = ['/css/styles.css', '/css/look.css'];
const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/look/tp-core.js'];

// The page, with the look chosen and its frame up.
async function openLook(b) {
  const page = await b.open({ body: SHELL, styles: STYLES, scripts: SCRIPTS });
  await page.evaluate(() => {
    document.body.style.margin = '0';
    document.documentElement.setAttribute('data-theme', 'tally');
    if (!TP.mount()) throw new Error('the frame did not mount');
  });
  return page;
}

// ---- On the counter's page, by the keys -----------------------------------
// The look switched on from the keyboard, the Gateway standing.
async function gateway(page) {
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
}
// The service asked in the page under its sign-in, as the page's own code would.
const api = (page) => (method, path, body) => page.evaluate(([m, p, bd]) => API.request(p, { method: m, body: bd }), [method, path, body]);
const title = (page) => page.evaluate(() => document.getElementById('tpTitle').textContent);
const titleIs = (page, words) => page.waitForFunction((w) => document.getElementById('tpTitle').textContent === w, words);
// The labels of the list down the right, once it is open.
async function listLabels(page) {
  await page.waitForSelector('#tpList:not([hidden]) .tp-lrow');
  return page.evaluate(() => [...document.querySelectorAll('#tpList .tp-llabel')].map((n) => n.textContent));
}
// Waits for the list's first row to read so: label, and when given the right and the line beneath.
const firstRow = (page, label, right, sub) => page.waitForFunction(([l, r, s]) => {
  const row = document.querySelector('#tpList:not([hidden]) .tp-lrow');
  const part = (c) => (row.querySelector(c) ? row.querySelector(c).textContent : '');
  return !!row && part('.tp-llabel') === l && (r === null || part('.tp-lright') === r) && (s === null || part('.tp-lsub') === s);
}, [label, right === undefined ? null : right, sub === undefined ? null : sub]);
// Types into the open list's box and takes the row of that label by ↓ and Enter.
async function choose(page, label) {
  await page.keyboard.type(label);
  // The list may be drawn again while the bar moves (a read lands): the bar is
  // moved a line at a time, looking each time, until it stands on the label.
  for (;;) {
    const step = await page.waitForFunction((l) => {
      const rows = [...document.querySelectorAll('#tpList:not([hidden]) .tp-lrow')];
      const want = rows.findIndex((r) => r.querySelector('.tp-llabel').textContent === l);
      if (want < 0) return 0;
      const at = rows.findIndex((r) => r.classList.contains('tp-sel'));
      return at === want ? 'here' : at < want ? 'ArrowDown' : 'ArrowUp';
    }, label).then((h) => h.jsonValue());
    if (step === 'here') break;
    await page.keyboard.press(step);
  }
  await page.keyboard.press('Enter');
}
// Master Alteration → the type → the master of that name; its form open when a title is given.
async function alteration(page, type, name, title) {
  await page.keyboard.press('a');
  await page.waitForSelector('.tp-plist');
  await page.keyboard.type(type);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-plist .tp-stitle >> text=Select ' + type);
  await choose(page, name);
  if (title) await titleIs(page, title);
}
// A master's form or list from the Gateway: the menu's letter, then the line
// (and the screen it opens). A save says so before its form has closed, and a
// key pressed meanwhile would go to the form: the Gateway is waited for first.
async function master(page, menu, line, title) {
  await titleIs(page, 'Gateway of Nurvo');
  await page.keyboard.press(menu);
  await page.waitForSelector('.tp-plist');
  await choose(page, line);
  if (title) await titleIs(page, title);
}
// A box's title and sentence, then Enter to go on.
async function alert(page, head, words) {
  await page.waitForFunction(([h, w]) => {
    const a = document.querySelector('.tp-alert');
    return !!a && a.querySelector('.tp-atitle').textContent === h && a.querySelector('.tp-abody').textContent === w;
  }, [head, words]);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-alert', { state: 'detached' });
}
const question = (page) => page.waitForSelector('.tp-modal.tp-q').then((n) => n.evaluate((x) => x.querySelector('.tp-qtext').textContent));
// The message line's last words (they stay after it fades, so a busy machine cannot miss them).
const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return !!t && t.textContent === w;
}, words);

// The caret in the box the selector names.
const caretIn = (page, sel) => page.waitForFunction((s) => document.activeElement && document.activeElement.matches(s), sel);
// The message line's words matching the pattern, shown or already faded; answers them.
const toastLike = (page, re) => page.waitForFunction((src) => {
  const t = document.getElementById('tpToast');
  return !!t && new RegExp(src).test(t.textContent);
}, re.source).then(() => page.evaluate(() => document.getElementById('tpToast').textContent));

module.exports = { SHELL, STYLES, SCRIPTS, openLook, gateway, api, title, titleIs, listLabels, firstRow, choose, alteration, master, alert, question, toast, caretIn, toastLike };
