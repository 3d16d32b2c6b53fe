// The shipped page with every style sheet in its order: each screen's sheet
// stays on its screen, so a red notice keeps its words readable on its bar,
// and every report is drawn in the report frame's one look.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Sheets Medicals', phone: '9830007001' });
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
const TRANSPARENT = 'rgba(0, 0, 0, 0)';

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

it('every report draws its band, tiles and ruled table in the frame\'s one look', async () => {
  const looks = [];
  for (const route of ['r-day', 'r-sale', 'r-item']) {
    await page.evaluate((r) => show(r), route);
    const pane = `#view-${route}`;
    await page.waitForSelector(`${pane} .rp-table th`);
    looks.push(await page.evaluate(([p, r]) => {
      const css = (sel) => getComputedStyle(document.querySelector(`${p} ${sel}`));
      const table = document.querySelector(`${p} .rp-table`);
      const th = css('.rp-table th'), band = css('.rp-band');
      return { route: r, th: [th.color, th.backgroundColor, th.borderBottomStyle], band: [band.color, band.backgroundColor],
        collapse: getComputedStyle(table).borderCollapse, fills: table.getBoundingClientRect().width >= table.parentElement.clientWidth * 0.9,
        tiles: document.querySelector(`${p} .rp-tiles`) ? css('.rp-tiles').display : 'flex' };
    }, [pane, route]));
  }
  for (const l of looks) {
    assert.notEqual(l.th[1], TRANSPARENT, `${l.route}: the heading row has its band`);
    assert.ok(contrast(l.th[0], l.th[1]) >= 4.5, `${l.route}: heading ${l.th[0]} on ${l.th[1]}`);
    assert.equal(l.th[2], 'solid', `${l.route}: rows are ruled`);
    assert.ok(contrast(l.band[0], l.band[1]) >= 4.5, `${l.route}: band ${l.band[0]} on ${l.band[1]}`);
    assert.deepEqual([l.collapse, l.fills, l.tiles], ['collapse', true, 'flex'], l.route);
  }
  assert.equal(new Set(looks.map((l) => JSON.stringify([l.th, l.band]))).size, 1, 'one look for every report');
});
