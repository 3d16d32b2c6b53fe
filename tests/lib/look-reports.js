// Reading and walking the keyboard look's report screens from a browser test,
// by keys alone and by what the screen shows.
'use strict';

// The rows of the report on top, each with its classes and the text of its cells.
const gridRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
  .map((tr) => ({ cls: tr.className, cells: [...tr.cells].map((td) => td.textContent) })));

// Waits until an element of the report on top is shown and its text matches.
const waitText = (page, sel, pattern) => page.waitForFunction(([s, p]) => {
  const n = document.querySelector('.tp-screen:not([hidden]) ' + s);
  return !!n && !n.hidden && new RegExp(p).test(n.textContent);
}, [sel, pattern]);

// Moves the bar down (Home first) until it stands on the row whose first cell is `first`.
async function barTo(page, first) {
  await page.waitForFunction((f) => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-gt tbody tr')]
    .some((tr) => tr.cells[0] && tr.cells[0].textContent === f), first);
  await page.keyboard.press('Home');
  for (let i = 0; i < 200; i++) {
    const on = await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) tr.tp-sel')?.cells[0]?.textContent);
    if (on === first) return;
    await page.keyboard.press('ArrowDown');
  }
  throw new Error('the bar never reached ' + first);
}

// Letters pressed on the menus, each waiting for the screen it opens.
async function menu(page, letters) {
  for (const k of letters) {
    const before = await page.evaluate(() => document.querySelectorAll('.tp-screen').length);
    await page.keyboard.press(k);
    await page.waitForFunction((n) => document.querySelectorAll('.tp-screen').length > n || !!document.querySelector('.tp-modal'), before);
  }
}

// A box of the look, its text selected on arrival: replaced by what is typed (or cleared), then Enter.
async function typeBox(page, text) {
  if (text) await page.keyboard.type(text); else await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
}

// The last message the look showed at the foot, once it says `words`.
const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return t && t.classList.contains('tp-show') && t.textContent === w;
}, words);

// F2's Change Period: from and to typed, the form gone.
async function period(page, from, to) {
  await page.keyboard.press('F2');
  await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
  await typeBox(page, from);
  await typeBox(page, to);
  await page.waitForSelector('.tp-sform', { state: 'detached' });
}

module.exports = { gridRows, waitText, barTo, menu, typeBox, period, toast };
