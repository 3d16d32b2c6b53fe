// The store's Design page on the real counter page against the local service:
// the accent box, a link that would run script refused before anything is
// filed, a design saved and read back, a save that fails half way, and the
// editor shaping a photo to the frame the design chose.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');

const pane = '#view-store';
let b;
let page;

const stored = () => page.evaluate(async () => (await API.request('/store/my')).store);
// A solid picture of one colour, as a file the chooser takes.
async function pngFile(w, h, colour) {
  const b64 = await page.evaluate(([cw, ch, fill]) => {
    const c = document.createElement('canvas');
    c.width = cw; c.height = ch;
    const x = c.getContext('2d');
    x.fillStyle = fill; x.fillRect(0, 0, cw, ch);
    return c.toDataURL('image/png').split(',')[1];
  }, [w, h, colour]);
  return { name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}
const preview = () => page.$eval(`${pane} iframe.st-frame`, (f) => JSON.parse(new TextDecoder().decode(
  Uint8Array.from(atob(f.getAttribute('src').split('?preview=')[1].replace(/-/g, '+').replace(/_/g, '/')), (ch) => ch.charCodeAt(0)))));

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Kamal Medicals', phone: '9811100591' });
  await stockShelf(page);
  await page.evaluate(async (slug) => {
    const meds = (await API.request('/products?app=pharmacy&limit=100')).products;
    await API.request('/store/setup', { method: 'POST', body: { slug, storeName: 'Kamal Online' } });
    await API.request('/store/products/' + meds.find((p) => p.name === 'Dolo 650 Tablet')._id, { method: 'PUT', body: { onStore: true } });
  }, 'kamal-' + Date.now().toString(36));
  await toCounter(page);
  await page.evaluate(() => {
    window.__toasts = [];
    const was = Billing.toast;
    Billing.toast = (t, bad) => { window.__toasts.push(t); return was(t, bad); };
  });
  await page.evaluate(() => show('store'));
  await page.click(`${pane} [data-go="design"]`);
  await page.waitForSelector(`${pane} .st-look[data-theme]`);
});
after(async () => { if (b) await b.close(); });

describe('the design studio', () => {
  it('the accent box takes only six hex digits; a link that runs script is refused before anything is filed; the rest is saved', async () => {
    const box = `${pane} [data-hex="tokens.accent"]`;
    const picker = `${pane} [data-colour="tokens.accent"]`;
    const was = await page.inputValue(picker);
    await page.fill(box, ' #12ab3');
    assert.equal(await page.inputValue(picker), was, 'five digits change nothing');
    await page.type(box, 'c');
    assert.equal(await page.inputValue(picker), '#12ab3c');
    await page.selectOption(`${pane} [data-d="layout.picture"]`, 'landscape');
    await page.selectOption(`${pane} [data-d="layout.pictureFit"]`, 'fill');
    // The preview follows the last change a moment after it: read once no change waits for it.
    await page.waitForFunction(() => StoreDesign._state().timer === null);
    const shown = await preview();
    assert.deepEqual([shown.tokens.accent, shown.layout.picture, shown.layout.pictureFit], ['#12AB3C', 'landscape', 'fill']);
    assert.equal(await page.getAttribute(`${pane} iframe.st-frame`, 'sandbox'), 'allow-scripts allow-forms');

    await page.click(`${pane} [data-link-add]`);
    await page.fill(`${pane} [data-link-label="0"]`, 'Offers');
    await page.fill(`${pane} [data-link-href="0"]`, 'javascript:alert(document.cookie)');
    await page.click(`${pane} [data-design-save]`);
    await page.waitForFunction(() => window.__toasts.some((t) => t.includes('is not taken')));
    assert.equal((await stored()).design, undefined, 'nothing filed');

    await page.fill(`${pane} [data-link-href="0"]`, '/category/offers');
    await page.click(`${pane} [data-design-save]`);
    await page.waitForFunction(() => window.__toasts.includes('Design saved — it is live on your store'));
    const design = (await stored()).design;
    assert.equal(design.tokens.accent, '#12AB3C');
    assert.deepEqual(design.nav.links, [{ label: 'Offers', href: '/category/offers' }]);
    assert.equal(design.layout.picture, 'landscape');
  });

  it('a refused banners write leaves the design filed, the banners as they were and the draft to save again', async () => {
    await page.setInputFiles(`${pane} input[data-pic="banner"]`, await pngFile(1200, 400, '#d35400'));
    await page.waitForSelector(`${pane} [data-banner-link="0"]`);
    await page.fill(`${pane} [data-d="hero.headline"]`, 'Your chemist, now online');
    const before = (await stored()).banners;
    await page.route('**/api/store/banners', (route) => route.fulfill({ status: 400, contentType: 'application/json',
      body: JSON.stringify({ success: false, message: 'Banners are resting — try again.' }) }));
    await page.click(`${pane} [data-design-save]`);
    await page.waitForFunction(() => window.__toasts.includes('Banners are resting — try again.'));
    const half = await stored();
    assert.equal(half.design.hero.headline, 'Your chemist, now online');
    assert.deepEqual(half.banners, before, 'as they were');
    assert.equal(await page.inputValue(`${pane} [data-d="hero.headline"]`), 'Your chemist, now online');
    await page.unroute('**/api/store/banners');
    await page.waitForSelector(`${pane} [data-design-save]:not([disabled])`);
    await page.click(`${pane} [data-design-save]`);
    await page.waitForFunction(() => window.__toasts.filter((t) => t === 'Design saved — it is live on your store').length === 2);
    assert.equal((await stored()).banners.length, 1);
  });

  it('the editor shapes a square photo to the saved wide frame, filled to its edges', async () => {
    await page.click(`${pane} [data-go="medicines"]`);
    await page.click(`${pane} [data-med-edit]`);
    await page.setInputFiles('.modal [data-file]', await pngFile(1000, 1000, '#ff0000'));
    await page.waitForSelector('.modal [data-pic][data-size]');
    assert.equal(await page.getAttribute('.modal [data-pic]', 'data-size'), '800x600');
    const corner = await page.$eval('.modal [data-pic] img', async (img) => {
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const x = c.getContext('2d');
      x.drawImage(img, 0, 0);
      return [...x.getImageData(2, 2, 1, 1).data.slice(0, 3)];
    });
    assert.ok(corner[0] > 200 && corner[1] < 60 && corner[2] < 60, `the corner is the photo, not padding: ${corner}`);
  });
});
