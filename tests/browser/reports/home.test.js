// The home page over the local service: the shop's own photograph kept small
// enough for this computer's storage, the default picture's words clear of
// the shop's name, and the figures' switch outliving a reload.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Sunrise Chemists', phone: '9811100388' });
  await page.waitForSelector('#view-home .hm-figs');
});
after(async () => { if (b) await b.close(); });

it('a 4000 × 3000 phone photograph is shrunk, stored under the budget and drawn as the wallpaper', async () => {
  await page.click('#view-home [data-wall]');
  await page.waitForSelector('.wallmodal .wm-grid');
  assert.equal(await page.$$eval('.wallmodal [data-pick]', (els) => els.length), 8);
  // A detailed picture, as a camera's is: noise over a gradient, saved at high quality.
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 4000; c.height = 3000;
    const x = c.getContext('2d');
    const g = x.createLinearGradient(0, 0, 4000, 3000);
    g.addColorStop(0, '#f8f4e8'); g.addColorStop(1, '#d8e8f0');
    x.fillStyle = g; x.fillRect(0, 0, 4000, 3000);
    let seed = 7;
    for (let i = 0; i < 60000; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      x.fillStyle = `hsl(${seed % 360},40%,${60 + (seed % 30)}%)`;
      x.fillRect(seed % 4000, (seed >> 8) % 3000, 6, 6);
    }
    const blob = await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.95));
    const dt = new DataTransfer();
    dt.items.add(new File([blob], 'shop.jpg', { type: 'image/jpeg' }));
    const input = document.querySelector('.wallmodal [data-file]');
    input.files = dt.files;
    input.dispatchEvent(new Event('change'));
  });
  await page.waitForSelector('.wallmodal', { state: 'detached' });
  const kept = await page.evaluate(async () => {
    const w = JSON.parse(localStorage.getItem('ph_wallpaper'));
    const img = new Image();
    img.src = w.data;
    await img.decode();
    return { type: w.type, light: w.light, length: localStorage.getItem('ph_wallpaper').length, w: img.naturalWidth, h: img.naturalHeight,
      drawn: document.getElementById('view-home').getAttribute('style').includes(w.data.slice(0, 200)),
      pale: document.getElementById('view-home').classList.contains('hm-light') };
  });
  assert.equal(kept.type, 'image');
  assert.ok(kept.length < 900000, `stored ${kept.length} characters`);
  assert.ok(kept.w <= 1600 && kept.h <= 1200 && kept.w * 3 === kept.h * 4, `${kept.w} × ${kept.h}`);
  assert.ok(kept.drawn, 'the page wears the stored picture');
  assert.equal(kept.pale, true, 'a pale photograph gets dark type');
  assert.equal(kept.light, true);
});

it('a stored wallpaper that is not a JPEG data address falls back to the default picture', async () => {
  await page.evaluate(() => {
    localStorage.setItem('ph_wallpaper', JSON.stringify({ type: 'image', data: "x');}</style><b>oops", light: false }));
    show('home');
  });
  const style = await page.getAttribute('#view-home', 'style');
  assert.match(style, /img\/wall-accurate\.jpg/);
  assert.ok(!style.includes('oops'));
});

it('the default wallpaper\'s tagline is whole and clear of the shop\'s name, and the notice clear of the figures', async () => {
  // At 980 the picture, as tall as the page, puts its words level with the name whatever its place.
  for (const [width, height, clearOfName] of [[980, 720, false], [1360, 768, true], [1366, 768, true], [1920, 1050, true]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => { localStorage.removeItem('ph_wallpaper'); localStorage.removeItem('ph_promo_tally'); show('home'); });
    await page.waitForSelector('#view-home .hm-name');
    const got = await page.evaluate(async () => {
      const view = document.getElementById('view-home');
      const css = getComputedStyle(view);
      const img = new Image();
      img.src = /url\("?([^")]+)"?\)/.exec(css.backgroundImage)[1];
      await img.decode();
      // The tagline is the only dark print on the picture's left half.
      const c = document.createElement('canvas');
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, c.width / 2, c.height).data;
      const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
      for (let i = 0; i < px.length; i += 4) {
        if (0.3 * px[i] + 0.59 * px[i + 1] + 0.11 * px[i + 2] > 150) continue;
        const x = (i / 4) % (c.width / 2), y = Math.floor(i / 4 / (c.width / 2));
        box.left = Math.min(box.left, x); box.right = Math.max(box.right, x + 1);
        box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y + 1);
      }
      // Where the picture, covering the page at its stated position, puts it.
      const v = view.getBoundingClientRect();
      const s = Math.max(v.width / c.width, v.height / c.height);
      const [px0, py0] = css.backgroundPosition.split(' ').map((p) => parseFloat(p) / 100);
      const ox = v.left + (v.width - c.width * s) * px0, oy = v.top + (v.height - c.height * s) * py0;
      const tagline = { left: ox + box.left * s, top: oy + box.top * s, right: ox + box.right * s, bottom: oy + box.bottom * s };
      const rect = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      const promo = view.querySelector('[data-promo]');
      return { size: css.backgroundSize, found: box.right - box.left > 100, view: rect(view), tagline,
        name: rect(view.querySelector('.hm-name')), figures: rect(view.querySelector('.hm-figs')),
        notice: promo ? [...promo.querySelectorAll('button')].map(rect) : [] };
    });
    const at = `at ${width} × ${height}`;
    assert.deepEqual([got.size, got.found], ['cover', true], at);
    const { tagline: t, name: n, view: v } = got;
    const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    assert.ok(t.left >= v.left && t.right <= v.right && t.top >= v.top && t.bottom <= v.bottom,
      `${at} the tagline ${JSON.stringify(t)} is cut by the page ${JSON.stringify(v)}`);
    if (clearOfName) assert.ok(apart(t, n), `${at} the tagline ${JSON.stringify(t)} crosses the name ${JSON.stringify(n)}`);
    assert.ok(got.notice.length > 0, `${at} the new look's notice is shown`);
    for (const button of got.notice)
      assert.ok(apart(button, got.figures), `${at} the notice's button ${JSON.stringify(button)} is under the figures ${JSON.stringify(got.figures)}`);
  }
});

it('hidden figures stay hidden across a reload, the counts and the stock value still shown as such', async () => {
  await page.click('#view-home .hm-eye');
  await page.waitForSelector('#view-home .hm-hid');
  await page.reload();
  await page.waitForSelector('#view-home .hm-figs');
  const figs = await page.$$eval('#view-home .hm-fig', (els) => els.map((e) => e.querySelector('span').textContent + '=' + (e.querySelector('b') ? e.querySelector('b').textContent : '')));
  assert.deepEqual(figs, ['Sales & profit — hidden=', 'Stock at cost=₹ ••••', 'Expired batches=0', 'Expiring soon=0', 'To reorder=0', 'Medicines=0']);
  assert.equal(await page.textContent('#view-home .hm-eye'), 'Show figures');
  await page.click('#view-home .hm-hid [data-eye]');
  // Shown again, from the shared bill cache: no bill yet, so today's takings are nought and nothing is costed.
  await page.waitForSelector('#view-home .hm-fig.big b:not(.dim)');
  assert.equal(await page.textContent('#view-home .hm-name'), 'Sunrise Chemists');
  const shown = await page.$$eval('#view-home .hm-fig', (els) => els.slice(0, 4).map((e) => e.querySelector('b').textContent));
  assert.deepEqual(shown, ['₹0.00', '₹0.00', '—', '—']);
  assert.deepEqual(page.problems, []);
});
