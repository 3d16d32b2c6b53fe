// A newcomer's first walk through the keyboard look on the counter's page,
// keys alone: the Gateway by its letters, the period, the shop's phone and its
// credit days set there and found on the ordinary Settings screen, and back;
// Refresh data; F12 handing the computer to the ordinary look; and another
// business opened from the look, after which nothing of the first one shows.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInElsewhere } = require('../../lib/counter');

const OWNER = { shop: 'Walk Medicals', name: 'Wasim', phone: '9830000781', password: 'secret1' };

const topTitle = (page) => page.evaluate(() => document.getElementById('tpTitle').textContent);
const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return t && t.classList.contains('tp-show') && t.textContent === w;
}, words);
const question = (page, words) => page.waitForFunction((w) => {
  const q = document.querySelector('.tp-modal.tp-q .tp-qtext');
  return q && q.textContent === w;
}, words);
const panel = (page) => page.evaluate(() => document.querySelector('.tp-gateway .tp-mleft').innerText);
const lastEntry = (page, words) => page.waitForFunction((w) => {
  const c = document.querySelector('.tp-gateway .tp-cotable tr.tp-b td.tp-r');
  return c && c.textContent === w;
}, words);
const gateway = async (page) => {
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
};
// A settings page opened the way a chemist opens it: the rail's Settings, then the page's row.
async function settingsPage(page, section) {
  const row = `#side button[data-view="settings"][data-section="${section}"]`;
  if (!(await page.isVisible(row))) await page.click('#side button[data-grp="settings"]');
  await page.click(row);
  await page.waitForSelector(`#view-settings .set-screen[data-page="${section}"]`);
}

test('a newcomer\'s walk: period, phone and credit days set in the look and found on the Settings screen', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);

  await gateway(page);
  // The Gateway by its letters: N opens Banking, Esc comes back.
  await page.keyboard.press('n');
  await page.waitForFunction(() => document.querySelector('.tp-screen:not([hidden]) .tp-msub')?.textContent === 'Banking');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  // F2: the period, seen on the Gateway's panel.
  await page.keyboard.press('F2');
  await page.waitForSelector('.tp-sform');
  await page.fill('.tp-sform [data-f] >> nth=0', '1-4-2026');
  await page.keyboard.press('Enter');
  await page.fill('.tp-sform [data-f] >> nth=1', '31-3-2027');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tp-sform', { state: 'detached' });
  assert.match(await panel(page), /CURRENT PERIOD\s+1-Apr-2026 to 31-Mar-2027/);

  // F3, Enter: the business in use altered, its phone alone.
  await page.keyboard.press('F3');
  await page.waitForSelector('#tpList');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#tpf-phone');
  await page.fill('#tpf-phone', '98300 22222');
  await page.keyboard.press('Control+a');
  await toast(page, 'Walk Medicals altered');

  // F11: Credit days.
  await page.keyboard.press('F11');
  await page.waitForSelector('#tps-creditDays');
  await page.fill('#tps-creditDays', '45');
  await page.keyboard.press('Control+a');
  await toast(page, 'Company Features saved');
  assert.equal(await topTitle(page), 'Gateway of Nurvo');

  // The ordinary look's Settings screen shows both.
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway', { state: 'detached' });
  await settingsPage(page, 'general');
  assert.equal(await page.inputValue('#view-settings [data-set="phone"]'), '98300 22222');
  await settingsPage(page, 'wholesale');
  assert.equal(await page.inputValue('#view-settings [data-set="creditDays"]'), '45');

  // And back: the Gateway as it was left, the period kept.
  await gateway(page);
  assert.match(await panel(page), /CURRENT PERIOD\s+1-Apr-2026 to 31-Mar-2027/);
  assert.deepEqual(page.problems, []);
});

test('the look\'s Data, F12 and F3: read again, the ordinary look, another business', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const owner = { ...OWNER, shop: 'First Medicals', phone: '9830000782' };
  const page = await openSignedUp(b, owner);
  await gateway(page);
  await lastEntry(page, 'No bills yet');
  const names = (list) => list.map((x) => x.name);
  const readNow = () => page.evaluate(async () => ({
    chart: (await TP.Data.chart()).map((x) => x.name), items: (await TP.Data.items()).map((x) => x.name),
  }));
  assert.deepEqual((await readNow()).items, []);

  await t.test('Refresh data: what another computer filed meanwhile is read again and shown', async () => {
    const other = await signInElsewhere(b, owner);
    await other.evaluate(async () => {
      await API.request('/accounting/chart', { method: 'POST', body: { name: 'Shop Repairs', group: 'expense' } });
      const dolo = (await API.request('/products', { method: 'POST', body: { name: 'Dolo 650 Tablet', mrp: 30.5, sellingPrice: 30.5, unit: 'Strip' } })).product;
      await API.request('/invoices', { method: 'POST', body: { date: new Date().toISOString(), customerName: 'Ramesh Kumar', customerPhone: '9830011111',
        items: [{ productId: dolo._id, productName: 'Dolo 650 Tablet', qty: 1, price: 30.5, total: 30.5 }], subtotal: 30.5, grandTotal: 30.5, paymentMethod: 'cash' } });
    });
    // Within its 90 s the look still answers what it read before.
    const before = await readNow();
    assert.ok(!before.chart.includes('Shop Repairs') && before.items.length === 0, JSON.stringify(before));
    await page.keyboard.press('Alt+y');
    await page.waitForSelector('.tp-drop');
    await page.keyboard.press('Enter');
    await toast(page, 'Read again');
    // The Gateway drawn again shows the other computer's bill as the last entry.
    await lastEntry(page, await page.evaluate(() => TP.dfmt(TP.today())));
    const after = await readNow();
    assert.ok(after.chart.includes('Shop Repairs'), after.chart.join());
    assert.deepEqual(after.items, ['Dolo 650 Tablet']);
    // Customers named on bills come with the bills, which land behind the kept copy.
    await page.waitForFunction(() => TP.Data.ledgers().then((l) => l.some((x) => x.name === 'Ramesh Kumar')));
    await other.close();
  });

  await t.test('F12, Look — Nurvo: Configuration closes and the computer wears the ordinary look', async () => {
    await page.keyboard.press('F12');
    await page.waitForSelector('#tps-look');
    await page.focus('#tps-look');
    await page.keyboard.type('nurvo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('tps-look').value === 'Nurvo (the old look)');
    await page.keyboard.press('Control+a');
    await page.waitForSelector('#view-home:not([hidden])');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.getAttribute('data-theme'), TP.mounted(),
      !!document.getElementById('tpMenu'), localStorage.getItem('ph_theme')]), ['nurvo', false, false, 'nurvo']);
    await gateway(page);
  });

  await t.test('F3 opens another business: the page starts again in it and nothing of the first shows', async () => {
    await page.evaluate(() => API.request('/companies', { method: 'POST', body: { name: 'Second Medicals' } }));
    await page.keyboard.press('F3');
    await page.waitForFunction(() => [...document.querySelectorAll('#tpList .tp-llabel')].map((n) => n.textContent).join('|')
      === 'First Medicals|Second Medicals|Create Company');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await question(page, 'Open Second Medicals?');
    const restarted = page.waitForEvent('load');
    await page.keyboard.press('y');
    await restarted;
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await lastEntry(page, 'No bills yet');
    assert.match(await panel(page), /NAME OF COMPANY[\s\S]*Second Medicals/);
    assert.doesNotMatch(await panel(page), /First Medicals/);
    const now = await readNow();
    assert.ok(!now.chart.includes('Shop Repairs'), now.chart.join());
    assert.deepEqual(now.items, []);
    assert.ok(!names(await page.evaluate(() => TP.Data.ledgers())).includes('Ramesh Kumar'));
  });
});
