// The red notice on the shipped page with every style sheet in its order: its
// words must stay readable on its bar, whatever a screen's sheet says red is.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('./lib/browser');
const { openCounterPage } = require('./lib/counter');

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openCounterPage(b);
  await page.waitForSelector('#bootSplash', { state: 'detached' });
});
after(async () => { if (b) await b.close(); });

// WCAG contrast of two computed colours.
function contrast(fg, bg) {
  const lum = (css) => {
    const [r, g, bl] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

it('a red notice reads at 4.5 : 1 or better, and a red word on a screen stays red', async () => {
  const seen = await page.evaluate(() => {
    Billing.toast('Could not save the bill', true);
    const toast = [...document.querySelectorAll('.toast.bad')].pop();
    const word = document.createElement('span');
    word.className = 'bad';
    word.textContent = 'out of stock';
    document.querySelector('.view').appendChild(word);
    const css = (el) => getComputedStyle(el);
    const out = { fg: css(toast).color, bg: css(toast).backgroundColor, word: css(word).color, plain: css(document.querySelector('.view')).color };
    word.remove();
    return out;
  });
  assert.ok(contrast(seen.fg, seen.bg) >= 4.5, `notice ${seen.fg} on ${seen.bg}`);
  assert.notEqual(seen.word, seen.plain, 'a red word on a screen is drawn in red');
  assert.ok(contrast(seen.word, 'rgb(255, 255, 255)') >= 4.5, `red word ${seen.word}`);
});
