// Health vouchers in the shipped page against the real service and its
// stand-in voucher pages: the owner's strip and page, a brand opened in a tab,
// a staff login that may not buy, the server slow, down or saying nothing,
// the desktop host refusing the address, and posters that fail.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInAsStaff, nextPhone } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });


const LOCKED = 'Vouchers are bought on the owner’s login — ask the owner.';
const texts = (page, sel) => page.$$eval(sel, (list) => list.map((e) => e.textContent.trim()));
// The notice saying exactly these words, red or not.
const notice = (page, words, bad = false) => page.waitForSelector(`.toast${bad ? '.bad' : ':not(.bad)'} >> text="${words}"`);
const closedOf = (tab) => (tab.isClosed() ? Promise.resolve() : tab.waitForEvent('close'));
const pane = '#view-vouchers';

async function openVouchers(page) {
  await page.click('#view-home .vc-all');
  await page.waitForSelector(`${pane} .vc-card`);
}

// Asks for an address, counted; `hold` keeps each one waiting until released.
function countAsks(page) {
  const asks = [];
  page.on('request', (r) => { if (r.url().includes('/api/hubble/init')) asks.push(r.url()); });
  return asks;
}

describe('Health vouchers', () => {
  it('the owner: the strip, the page, and a brand opened signed in for the shop in a tab of its own', async () => {
    const page = await openSignedUp(b, { shop: 'Lotus & <Sons> Chemists', phone: nextPhone() });
    await page.waitForSelector('#view-home .vc-strip');
    assert.equal(await page.textContent('#view-home .vc-strip-head'), 'Medicine vouchersup to 10% offSee all 12 ›');
    assert.deepEqual(await texts(page, '#view-home .vc-mini'), ['AApollo10% OFF', 'NNetmeds8% OFF', 'MmyUpchar Medicines2% OFF']);
    // Every small card's name reads whole in a narrow and a wide window.
    for (const width of [980, 1360]) {
      await page.setViewportSize({ width, height: 760 });
      const cut = await page.$$eval('#view-home .vc-mini .vc-name', (names) => names
        .filter((n) => {
          const box = n.getBoundingClientRect(), card = n.closest('.vc-mini').getBoundingClientRect();
          return n.scrollWidth > n.clientWidth + 1 || box.right > card.right + 1 || box.left < card.left - 1;
        })
        .map((n) => n.textContent));
      assert.deepEqual(cut, [], `names cut at ${width} px`);
    }

    await openVouchers(page);
    assert.equal(await page.textContent(`${pane} .vc-head p`), 'Medicines, lab tests and wellness — up to 20% off');
    assert.equal((await page.$$(`${pane} .vc-card`)).length, 12);
    assert.equal(await page.getAttribute(`${pane} .vc-card`, 'title'), 'Buy a Auric voucher — 20% off');
    assert.equal(await page.textContent(`${pane} .vc-card .vc-badge`), '20% OFF');
    assert.ok(await page.$(`${pane} [data-mine]`));
    assert.equal(await page.$(`${pane} .vc-locked`), null);

    const [tab] = await Promise.all([page.context().waitForEvent('page'), page.click(`${pane} .vc-card >> text=Auric`)]);
    await tab.waitForSelector('h1');
    assert.equal(await tab.textContent('h1'), 'Auric vouchers');
    assert.equal(await tab.textContent('p'), 'Signed in for Lotus & <Sons> Chemists');
    assert.match(tab.url(), /\/hubble\/brand\?brandId=25DEYO6H0K4AN55MIXXRGXL1XZ&shop=/);
    assert.equal(await tab.evaluate(() => window.opener), null);
    await notice(page, 'Auric vouchers opened in your browser — pay there, the code comes on that page.');
    await tab.close();

    const [mine] = await Promise.all([page.context().waitForEvent('page'), page.click(`${pane} [data-mine]`)]);
    await mine.waitForSelector('h1');
    assert.equal(await mine.textContent('h1'), 'Your vouchers');
    await mine.close();
    // What the server will not open: a route or a brand it does not know.
    const status = (q) => page.evaluate((query) => API.request('/hubble/init?' + query, { method: 'POST', noHold: true })
      .then(() => 200, (e) => e.status), q);
    assert.deepEqual([await status('route=store&theme=light'), await status('route=brand&theme=light&brandId=NOPE'),
      await status('route=brand&theme=light')], [400, 400, 400]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('staff without settings: the cards and the locked line, no strip, and a click asks nothing', async () => {
    const page = await openSignedUp(b, { shop: 'Staff Medicals', phone: nextPhone() });
    const ownerPhone = await page.evaluate(() => API.user.get().phone);
    await signInAsStaff(page, { ownerPhone, phone: nextPhone(), permissions: ['billing'] });
    await page.waitForSelector('#view-home .hm-shop');
    assert.equal(await page.$('#view-home .vc-strip'), null);
    // The sidebar keeps staff off the page; drawn anyway, over everything, it still sells nothing.
    const pane = '#vc-staff';
    await page.evaluate(() => {
      const p = Object.assign(document.createElement('section'), { id: 'vc-staff' });
      p.style.cssText = 'position:fixed;inset:0;z-index:99;background:#fff;overflow:auto';
      document.body.appendChild(p);
      Vouchers.draw(p);
    });
    assert.equal((await page.$$(`${pane} .vc-card`)).length, 12);
    assert.equal(await page.textContent(`${pane} .vc-locked`), LOCKED);
    assert.equal(await page.$(`${pane} [data-mine]`), null);
    const asks = countAsks(page);
    const pages = page.context().pages().length;
    await page.click(`${pane} .vc-card >> text=Netmeds`);
    await notice(page, LOCKED, true);
    assert.deepEqual(asks, []);
    assert.equal(page.context().pages().length, pages);
    // The server says the same to a staff login that asks by itself.
    const refused = await page.evaluate(() => API.request('/hubble/init?route=transactions&theme=light', { method: 'POST', noHold: true })
      .then(() => null, (e) => e.noPermission));
    assert.equal(refused, true);
    await page.close();
  });

  it('a second click while the first is out does nothing; the line down closes the tab; no address is said', async () => {
    const page = await openSignedUp(b, { shop: 'Slow Medicals', phone: nextPhone() });
    await openVouchers(page);
    const asks = countAsks(page);
    const held = [];
    await page.route('**/api/hubble/init**', (route) => held.push(route));
    const before = page.context().pages().length;
    const opened = page.context().waitForEvent('page');
    await page.click(`${pane} .vc-card >> text=Veridicus`);
    const tab = await opened;
    await page.click(`${pane} .vc-card >> text=Healthians`);
    await page.click(`${pane} [data-mine]`);
    assert.equal(page.context().pages().length, before + 1, 'one tab, opened inside the first click');
    assert.equal(asks.length, 1);
    assert.match(asks[0], /brandId=01HGDE4MT5CVDQ7983ZHX2SEYR/);

    // The line drops under the first: its tab goes, and the red notice says why.
    held[0].abort('internetdisconnected');
    await closedOf(tab);
    await notice(page, 'Vouchers need the internet — connect and try again.', true);
    assert.equal(page.context().pages().length, before);

    // Free again; the server answers without an address.
    await page.unroute('**/api/hubble/init**');
    await page.route('**/api/hubble/init**', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{}' }));
    const [again] = await Promise.all([page.context().waitForEvent('page'), page.click(`${pane} .vc-card >> text=Mediwheel`)]);
    await notice(page, 'Could not open vouchers: Hubble did not answer', true);
    await closedOf(again);
    assert.equal(asks.length, 2);
    await page.close();
  });

  it('in the desktop program: a refused address opens in the browser; posters that fail leave their letters', async () => {
    const page = await openSignedUp(b, { shop: 'Desk Medicals', phone: nextPhone() });
    await page.evaluate((origin) => {
      window.hostCalls = [];
      window.Native = {
        window: {},
        voucherPictures: origin + '/api/no-pictures',
        invoke: async (name, args) => {
          window.hostCalls.push([name, args.url]);
          if (name === 'open_vouchers') throw 'refused: not a Hubble voucher address';
          return null;
        },
      };
    }, b.svc.origin);
    await page.evaluate(() => show('vouchers'));
    await page.waitForSelector(`${pane} .vc-card`);
    // Each of the twelve posters failed: its letter, none left as a picture.
    await page.waitForFunction(() => document.querySelectorAll('#view-vouchers .vc-poster .vc-letter').length === 12);
    assert.equal(await page.$(`${pane} .vc-poster img`), null);
    assert.deepEqual((await texts(page, `${pane} .vc-letter`)).join(''), 'AVHMFAANVWNM');

    const pages = page.context().pages().length;
    await page.click(`${pane} .vc-card >> text=Auric`);
    await notice(page, 'Auric vouchers opened in your browser — pay there, the code comes on that page.');
    const calls = await page.evaluate(() => window.hostCalls);
    assert.deepEqual(calls.map((c) => c[0]), ['open_vouchers', 'open_external']);
    assert.equal(calls[1][1], calls[0][1]);
    assert.match(calls[0][1], /^http:\/\/127\.0\.0\.1:\d+\/hubble\/brand\?brandId=25DEYO6H0K4AN55MIXXRGXL1XZ&shop=Desk%20Medicals$/);
    assert.equal(page.context().pages().length, pages, 'no tab of its own in the desktop program');
    await page.close();
  });
});
