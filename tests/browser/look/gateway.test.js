// The keyboard look on the counter's page, driven by keys alone: Ctrl+Alt+T
// brings the Gateway, its letters open its menus, the menu bar's keys and the
// voucher keys answer, Esc asks before signing out, and one warm-up runs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp, signInAsStaff } = require('../../lib/counter');

const OWNER = { shop: 'Gate Medicals', name: 'Gita', phone: '9830000761', password: 'secret1' };

const topTitle = (page) => page.evaluate(() => document.getElementById('tpTitle').textContent);
const toast = (page, words) => page.waitForFunction((w) => {
  const t = document.getElementById('tpToast');
  return t && t.classList.contains('tp-show') && t.textContent === w;
}, words);
const question = (page) => page.waitForSelector('.tp-modal.tp-q').then((n) => n.evaluate((x) => x.querySelector('.tp-qtext').textContent));

test('the Gateway by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);

  await t.test('Ctrl+Alt+T brings the Gateway, its letters open its menus, Esc goes back', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    assert.equal(await topTitle(page), 'Gateway of Nurvo');
    const panel = await page.evaluate(() => document.querySelector('.tp-gateway .tp-mleft').innerText);
    assert.match(panel, /CURRENT PERIOD[\s\S]*NAME OF COMPANY[\s\S]*Gate Medicals/);
    await page.waitForFunction(() => /No bills yet/.test(document.querySelector('.tp-cotable').textContent));
    // With no GSTIN and no licence the company's row is the panel's last line.
    assert.match(await page.evaluate(() => document.querySelector('.tp-gateway .tp-mleft').innerText), /Gate Medicals\tNo bills yet\s*$/);
    await page.keyboard.press('d');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) .tp-msub').textContent), 'Display More Reports');
    await page.keyboard.press('a');
    assert.equal(await page.evaluate(() => document.querySelector('.tp-screen:not([hidden]) .tp-msub').textContent), 'Account Books');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    // A report's letter opens the report; Esc comes back to the Gateway as it was.
    await page.keyboard.press('b');
    await page.waitForFunction(() => [...document.querySelectorAll('.tp-screen:not([hidden]) .tp-rh-title')]
      .some((t) => t.textContent === 'Balance Sheet'));
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
  });

  await t.test('the menu bar: Alt+P has nothing to print, F1 shows the sheet, F10 never opens the rail', async () => {
    await page.keyboard.press('Alt+p');
    await toast(page, 'Nothing to print on this screen');
    assert.equal(await page.evaluate(() => document.querySelector('#tpMenu [data-tp-key="Alt+P"]').classList.contains('tp-dim')), true);
    await page.keyboard.press('F1');
    const sheet = await page.waitForSelector('.tp-mhelp');
    assert.ok((await sheet.innerText()).includes('Esc  or  Ctrl+Q'), 'the key texts keep their spacing');
    await page.keyboard.press('F1');
    await page.waitForSelector('.tp-mhelp', { state: 'detached' });
    await page.keyboard.press('F10');
    // F10 is the estimate, which lives in the Nurvo look: asked first, Esc stays here.
    assert.equal(await question(page), 'An estimate is in the Nurvo look — open it there?');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.getElementById('railToggle')?.getAttribute('aria-expanded') === 'true'), false);
    // Go To finds a screen by name and opens it; Esc comes back to the Gateway.
    await page.keyboard.press('Alt+g');
    await page.waitForSelector('.tp-plist');
    await page.keyboard.type('alter mas');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.tp-plist .tp-stitle')?.textContent === 'Master Alteration');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    // Alt+K opens the Company drop-down; Escape closes it and the keys go back to the Gateway.
    await page.keyboard.press('Alt+k');
    await page.waitForSelector('.tp-drop');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Select CompanyF3');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-drop', { state: 'detached' });
    assert.equal(await topTitle(page), 'Gateway of Nurvo');
  });

  await t.test('company and period: what is refused says why, and only what was typed is written', async () => {
    const alert = async (words) => {
      await page.waitForFunction((w) => { const a = document.querySelector('.tp-alert .tp-abody'); return a && a.textContent === w; }, words);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.tp-alert', { state: 'detached' });
    };
    // F3 lists the one business, in use, with the row to create another; Enter alters the one in use.
    await page.keyboard.press('F3');
    await page.waitForFunction(() => [...document.querySelectorAll('#tpList .tp-llabel')].map((n) => n.textContent).join('|') === 'Gate Medicals|Create Company');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#tpf-phone');
    assert.equal(await topTitle(page), 'Company Alteration');
    await page.evaluate(() => { window.written = []; const set = Settings.set; Settings.set = (k, v) => { written.push([k, v]); return set(k, v); }; });
    await page.fill('#tpf-stateCode', '7');
    await page.keyboard.press('Control+a');
    await alert('The state code is two digits — the first two of a GSTIN.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tpf-stateCode');
    await page.fill('#tpf-stateCode', '');
    await page.fill('#tpf-phone', '98300 11111');
    await page.keyboard.press('Control+a');
    await toast(page, 'Gate Medicals altered');
    assert.deepEqual(await page.evaluate(() => window.written), [['phone', '98300 11111']]);
    assert.equal(await topTitle(page), 'Gateway of Nurvo');

    // Company Creation from the Company drop-down: a 14-character GSTIN is refused; a blank prefix is not sent.
    await page.keyboard.press('Alt+k');
    await page.waitForSelector('.tp-drop');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#tpf-prefix');
    await page.fill('#tpf-name', 'Branch Two');
    await page.fill('#tpf-gstin', '19ABCDE1234F1Z');
    await page.keyboard.press('Control+a');
    await alert('A GSTIN is 15 characters.');
    await page.fill('#tpf-gstin', '');
    const sent = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/companies');
    await page.keyboard.press('Control+a');
    const body = JSON.parse((await sent).postData());
    assert.equal(body.name, 'Branch Two');
    assert.ok(!('prefix' in body), JSON.stringify(body));
    assert.equal(await question(page), 'Branch Two created — open it now?');
    await page.keyboard.press('n');
    await toast(page, 'Branch Two created — F3 to open it');

    // F2: a period that ends before it starts is refused and the period stays.
    const before = await page.evaluate(() => TP.Period.get());
    await page.keyboard.press('F2');
    await page.waitForSelector('.tp-sform');
    await page.fill('.tp-sform [data-f] >> nth=0', '1-4-2026');
    await page.keyboard.press('Enter');
    await page.fill('.tp-sform [data-f] >> nth=1', '31-3-2026');
    await page.keyboard.press('Enter');
    await alert('The period ends before it starts.');
    assert.deepEqual(await page.evaluate(() => TP.Period.get()), before);
  });

  await t.test('Esc on the Gateway asks "Quit?": N keeps the look, Y signs out', async () => {
    await page.keyboard.press('Escape');
    assert.equal(await question(page), 'Quit?');
    await page.keyboard.press('n');
    await page.waitForSelector('.tp-modal', { state: 'detached' });
    assert.equal(await topTitle(page), 'Gateway of Nurvo');
    await page.keyboard.press('Escape');
    await question(page);
    await page.keyboard.press('y');
    await page.waitForSelector('#signin:not([hidden])');
    assert.equal(await page.evaluate(() => TP.mounted() || !!document.getElementById('tpMenu')), false);
  });

  await t.test('staff without payments: F5 on the Gateway does nothing; on Company Alteration it says why', async () => {
    await page.fill('#phone', OWNER.phone);
    await page.fill('#password', OWNER.password);
    await page.click('#signinBtn');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await signInAsStaff(page, { ownerPhone: OWNER.phone, phone: '9830000762', permissions: ['settings', 'billing'] });
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('F5');
    assert.equal(await page.evaluate(() => TP.App.modals.length + TP.App.stack.length + document.getElementById('tpToast').className), '1tp-toast');
    // Company Alteration has no voucher buttons: there the key is the global one.
    await page.keyboard.press('F3');
    await page.waitForSelector('#tpList');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#tpf-phone');
    await page.keyboard.press('F5');
    await toast(page, 'Not open to you — the owner decides what staff may open.');
  });
});

test('switching the look off and on quickly starts one warm-up', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { ...OWNER, phone: '9830000763' });
  await page.evaluate(() => {
    window.warmRuns = 0;
    const items = TP.Data.items;
    TP.Data.items = (...a) => { window.warmRuns += 1; return items(...a); };
    Theme.set('tally'); Theme.set('nurvo'); Theme.set('tally');
  });
  // The last step of a run for the owner is today's vouchers; the chain is over once they are asked.
  await page.waitForRequest((r) => new URL(r.url()).pathname === '/api/accounting/vouchers');
  assert.equal(await page.evaluate(() => window.warmRuns), 1);
});

test('a computer offline at switching on starts no warm-up until the next ten-minute mark', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { ...OWNER, phone: '9830000764' });
  await page.clock.install();
  await page.evaluate(() => {
    window.warmRuns = 0;
    const items = TP.Data.items;
    TP.Data.items = (...a) => { window.warmRuns += 1; return items(...a); };
  });
  await b.context.setOffline(true);
  await page.evaluate(() => Theme.set('tally'));
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.warmRuns), 0);
  await b.context.setOffline(false);
  await page.clock.runFor(10 * 60 * 1000);
  await page.waitForFunction(() => window.warmRuns === 1);
});
