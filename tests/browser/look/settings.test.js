// F11 and F12 from the Gateway: only what the chemist changed is written, a
// stored value the list does not know is kept, and the settings' own rules follow.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return t && t.classList.contains('tp-show') && t.textContent === w;
}, words);

test('Company Features and Configuration', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { shop: 'Switch Medicals', name: 'Sita', phone: '9830000771', password: 'secret1' });
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
  await page.evaluate(() => {
    Settings.set('bizType', 'chain');     // written by another version of the program
    window.written = [];
    const set = Settings.set;
    Settings.set = (k, v) => { written.push([k, v]); return set(k, v); };
  });

  await t.test('F11: Credit days 45 alone is written, as a number; an unknown trade stays as it was', async () => {
    await page.keyboard.press('F11');
    await page.waitForSelector('#tps-creditDays');
    assert.equal(await page.inputValue('#tps-bizType'), 'chain');
    await page.fill('#tps-creditDays', '45');
    await page.keyboard.press('Control+a');
    await toast(page, 'Company Features saved');
    assert.deepEqual(await page.evaluate(() => window.written), [['creditDays', 45]]);
    assert.equal(await page.evaluate(() => Settings.get('bizType')), 'chain');
  });

  await t.test('F12: Thermal roll — 80 mm moves the template to the roll', async () => {
    await page.evaluate(() => { window.written = []; });
    await page.keyboard.press('F12');
    await page.waitForSelector('#tps-paper');
    await page.focus('#tps-paper');
    await page.keyboard.type('80 mm');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('tps-paper').value === 'Thermal roll — 80 mm');
    await page.keyboard.press('Control+a');
    await toast(page, 'Configuration saved');
    assert.deepEqual(await page.evaluate(() => window.written), [['paper', 'thermal']]);
    assert.deepEqual(await page.evaluate(() => [Settings.get('paper'), Settings.get('invTemplate')]), ['thermal', 'roll']);
  });
});
