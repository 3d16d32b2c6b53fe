// The counter page whole, as a browser loads it from the local service: the
// launch card, the sign-in cards against the real service, the router's trail
// and Esc, and a screen refused by permission.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp: signUpOn, signInAsStaff } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

const openPage = (options) => openCounterPage(b, options);

let phones = 0;
const nextPhone = () => String(9100000000 + process.pid % 100000 * 10 + (phones++));

function signUp(page, { shop = 'Asha Medicals', name = 'Asha', phone = nextPhone(), password = 'secret1' } = {}) {
  // The country code typed with the number comes off.
  return signUpOn(b, page, { shop, name, phone, typed: '+91 ' + phone, password });
}

const shownPane = (page) => page.evaluate(() => {
  const p = [...document.querySelectorAll('#main > .view')].filter((v) => !v.hidden);
  return p.map((v) => v.id.slice(5)).join(',');
});

describe('the counter page', () => {
  it('loads with what exists, and the launch card leaves no sooner than 1400 ms after the page began', async () => {
    const page = await openPage();
    await page.waitForFunction(() => !document.getElementById('bootSplash'), null, { timeout: 5000 });
    const t = await page.evaluate(() => ({ shownAt: Date.now(), began: window.__bootAt, shown: Launch.shown }));
    assert.equal(t.shown, true);
    assert.ok(t.shownAt - t.began >= 1400 + 320, `gone ${t.shownAt - t.began} ms after the page began`);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'phone');
    assert.equal(await page.isVisible('#signin'), true);
    assert.equal(await page.isHidden('#shell'), true);
    assert.equal(await page.evaluate(() => onSessionLost()), null, 'nobody to ask while the sign-in panel is up');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('signs up with the code the service printed, signs out, signs in again, and comes back signed in', async () => {
    const page = await openPage();
    const shop = await signUp(page);
    assert.equal(await shownPane(page), 'home');
    assert.equal(await page.textContent('#shopName'), 'Asha Medicals');
    assert.equal(await page.textContent('#shopMark'), 'A');
    assert.equal(await page.title(), 'Asha Medicals');

    // A restart keeps the sign-in.
    await page.reload();
    await page.waitForSelector('#shell:not([hidden])');
    assert.equal(await shownPane(page), 'home');

    await page.click('#signOut');
    await page.waitForSelector('#signin:not([hidden])');
    assert.equal(await page.isHidden('#shell'), true);
    assert.equal(await page.title(), 'Nurvo');
    assert.ok(!(await page.evaluate(() => API.tokens.access())), 'the tokens are gone');

    await page.fill('#phone', shop.phone);
    await page.fill('#password', 'wrong-one');
    await page.click('#signinBtn');
    await page.waitForSelector('#signinError:not([hidden])');
    assert.notEqual(await page.textContent('#signinError'), '');
    assert.equal(await page.textContent('#signinBtn'), 'Sign in');
    assert.equal(await page.inputValue('#password'), 'wrong-one', 'a failure keeps what was typed');

    await page.fill('#phone', '0' + shop.phone);          // a trunk zero comes off
    await page.fill('#password', shop.password);
    await page.click('#signinBtn');
    await page.waitForSelector('#shell:not([hidden])');
    assert.equal(await page.inputValue('#password'), '');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('asks "Sign in again" over the screen when a sign-in runs out: Esc says no, the right password says yes', async () => {
    const page = await openPage();
    const shop = await signUp(page, { shop: 'Lapse Medicals' });
    await page.evaluate(() => { window.answer = 'waiting'; onSessionLost().then((v) => { window.answer = v; }); });
    await page.waitForSelector('.modal-back');
    assert.equal(await page.inputValue('.modal [data-k="phone"]'), shop.phone);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.answer !== 'waiting');
    assert.equal(await page.evaluate(() => window.answer), false);
    assert.equal(await shownPane(page), 'home', 'the screen under it stays');

    await page.evaluate(() => { window.answer = 'waiting'; onSessionLost().then((v) => { window.answer = v; }); });
    await page.waitForSelector('.modal [data-k="pw"]');
    // The box takes the caret once it is drawn: keys go there only then.
    await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.k === 'pw');
    await page.keyboard.press('Enter');                     // empty: nothing is sent
    assert.equal(await page.evaluate(() => document.activeElement.dataset.k), 'pw');
    await page.keyboard.type('wrong-pass');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal [data-k="err"]:not([hidden])');
    assert.equal(await page.evaluate(() => window.answer), 'waiting', 'a refusal never closes the box');
    await page.fill('.modal [data-k="pw"]', shop.password);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.answer !== 'waiting');
    assert.equal(await page.evaluate(() => window.answer), true);
    assert.equal(await page.$('.modal-back'), null);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('asks before signing out over a purchase being typed, with the supplier\'s name as text', async () => {
    const page = await openPage();
    await signUp(page, { shop: 'Kiran Medicals' });
    await page.evaluate(() => {
      // What the voucher holds is stood in for; the voucher itself is the page's.
      window.heldBack = { kept: Purchase.kept, parkedHere: Purchase.parkedHere };
      Purchase.kept = () => ({ lines: 2, supplier: '<img src=x onerror="window.ran=1">Ajanta & Co' });
      Purchase.parkedHere = () => 0;
      window.out = signOut();
    });
    await page.waitForSelector('.modal [data-yes]');
    assert.equal(await page.textContent('.modal .sub'),
      '2 lines from <img src=x onerror="window.ran=1">Ajanta & Co on the purchase voucher, not saved yet. Signing out clears this computer and they go with it. Sign out anyway?');
    assert.equal(await page.$('.modal .sub img'), null);
    await page.click('.modal [data-no]');
    assert.equal(await page.evaluate(() => window.out), false);
    assert.equal(await page.evaluate(() => window.ran), undefined);
    await page.evaluate(() => Object.assign(Purchase, window.heldBack));
    await page.close();
  });

  it('signs in a member of staff with the shop\'s phone and their own', async () => {
    const page = await openPage();
    const shop = await signUp(page, { shop: 'Ravi Pharma' });
    const staffPhone = nextPhone();
    const added = await page.evaluate((p) => API.request('/staff', { method: 'POST',
      body: { name: 'Meena', phone: p, password: 'meena1', role: 'staff', permissions: ['billing'] } }), staffPhone);
    assert.ok(added.staff);
    await page.evaluate(() => signOut());
    await page.click('#toStaff');
    assert.equal(await page.isVisible('#ownerPhone'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ownerPhone');
    assert.equal(await page.textContent('#phoneLabel'), 'Your phone');
    await page.fill('#ownerPhone', shop.phone);
    await page.fill('#phone', staffPhone);
    await page.fill('#password', 'meena1');
    await page.click('#signinBtn');
    await page.waitForSelector('#shell:not([hidden])');
    const user = await page.evaluate(() => API.user.get());
    assert.equal(user.role, 'staff');
    assert.equal(await page.textContent('#shopName'), 'Ravi Pharma');
    await page.close();
  });

  it('answers the cards\' own refusals before anything is sent', async () => {
    const page = await openPage();
    const cases = [
      // card opener, phone box, typed phone, send button, error line
      ['#toReset', '#rsPhone', '91234 5678', '#rsSend', '#resetError'],
      ['#toReset', '#rsPhone', '5123456789', '#rsSend', '#resetError'],
      ['#toSignup', '#suPhone', '912345678', '#suSend', '#signupError'],
    ];
    for (const [opener, box, phone, send, err] of cases) {
      await page.reload();
      await page.waitForSelector('#bootSplash', { state: 'detached' });
      await page.click(opener);
      await page.fill(box, phone);
      await page.click(send);
      assert.equal(await page.textContent(err), 'That is not a 10-digit mobile number.', `${phone}`);
      assert.equal(await page.evaluate(() => document.activeElement.id), box.slice(1));
    }
    // Sign-up checks in order, each box taking the caret.
    await page.reload();
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await page.click('#toSignup');
    const tries = [
      [{}, 'The shop needs a name — it goes on every bill.', 'suShop'],
      [{ suShop: 'A' }, 'Your own name, for the account.', 'suName'],
      [{ suShop: 'A', suName: 'B', suPhone: '123' }, 'That is not a 10-digit mobile number.', 'suPhone'],
      [{ suShop: 'A', suName: 'B', suPhone: '9876543210', suPass: '12345' }, 'Use at least six characters for the password.', 'suPass'],
      [{ suShop: 'A', suName: 'B', suPhone: '9876543210', suPass: '123456', suPass2: '123457' }, 'The two passwords are not the same.', 'suPass2'],
    ];
    for (const [fill, words, caret] of tries) {
      for (const id of ['suShop', 'suName', 'suPhone', 'suPass', 'suPass2']) await page.fill('#' + id, fill[id] || '');
      await page.click('#signupBtn');
      assert.equal(await page.textContent('#signupError'), words);
      assert.equal(await page.evaluate(() => document.activeElement.id), caret);
    }
    // A refusal's sentence stays while what it asked for is not so, and goes the moment it is.
    const mends = [
      [{ suPass: '12345', suPass2: '12345' }, 'Use at least six characters for the password.', ['#suPass2', '6'], ['#suPass', '6']],
      [{ suPass: '123456', suPass2: '12345' }, 'The two passwords are not the same.', ['#suPass', '7'], ['#suPass2', '67']],
    ];
    const typeAtEnd = async (sel, keys) => { await page.press(sel, 'End'); await page.type(sel, keys); };
    for (const [fill, words, notYet, mend] of mends) {
      for (const [id, value] of Object.entries({ suShop: 'A', suName: 'B', suPhone: '9876543210', ...fill })) await page.fill('#' + id, value);
      await page.click('#signupBtn');
      assert.equal(await page.textContent('#signupError'), words);
      await typeAtEnd(...notYet);
      assert.equal(await page.isVisible('#signupError'), true, `${words} stays while it is still so`);
      await typeAtEnd(...mend);
      assert.equal(await page.isVisible('#signupError'), false, `${words} goes once it is mended`);
    }
    await page.close();
  });

  it('resets a password with the WhatsApp code and says so on the sign-in card', async () => {
    const page = await openPage();
    const shop = await signUp(page, { shop: 'Reset Medicals' });
    await page.evaluate(() => signOut());
    await page.fill('#phone', shop.phone);
    await page.click('#toReset');
    assert.equal(await page.inputValue('#rsPhone'), shop.phone);
    await page.click('#rsSend');
    await page.waitForSelector('#rsWrap:not([hidden])');
    assert.equal(await page.textContent('#rsSend'), 'Send again');
    await page.fill('#rsOtp', '123');
    await page.fill('#rsPass', 'newpass1');
    await page.click('#rsBtn');
    assert.equal(await page.textContent('#resetError'), 'Type the code from WhatsApp.');
    await page.fill('#rsOtp', await b.svc.codeFor(shop.phone));
    await page.click('#rsBtn');
    await page.waitForSelector('#signinOk:not([hidden])');
    assert.equal(await page.textContent('#signinOk'), 'Password changed. Sign in with the new one.');
    assert.equal(await page.inputValue('#phone'), shop.phone);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    await page.fill('#password', 'newpass1');
    await page.click('#signinBtn');
    assert.equal(await page.isHidden('#signinOk'), true);
    await page.waitForSelector('#shell:not([hidden])');
    await page.close();
  });

  it('walks the Esc trail: the 31st push drops the oldest, a half-filled box is left first, a dialog closes alone', async () => {
    const page = await openPage();
    await signUp(page, { shop: 'Trail Medicals' });
    const panes = await page.evaluate(() => [...document.querySelectorAll('#main > .view')].map((v) => v.id.slice(5)));
    const routes = panes.filter((r) => !['home', 'medicines', 'medicine', 'expiry', 'lowstock', 'purchase', 'settings', 'quick'].includes(r));
    // home → 31 screens: 31 pushes, the first (home) dropped.
    const visited = routes.slice(0, 31);
    assert.equal(visited.length, 31);
    await page.evaluate((list) => { for (const r of list) show(r); }, visited);
    // A screen that opens with the caret in a box takes a first Esc to leave it;
    // the caret may be placed only once the screen's data is in, so the screen
    // is judged by what the Esc did: a second press only when the first left a box.
    const back = [];
    for (let i = 0; i < 31; i++) {
      const was = await shownPane(page);
      await page.keyboard.press('Escape');
      if (await shownPane(page) === was) await page.keyboard.press('Escape');
      back.push(await shownPane(page));
    }
    assert.deepEqual(back.slice(0, 30), visited.slice(0, 30).reverse());
    assert.equal(back[30], 'home', 'with the trail empty Esc opens home');

    // The same screen twice without a section pushes nothing; a section does.
    await page.evaluate(() => { show('r-gst'); show('r-gst'); });
    // The summary is drawn once its reads are in; drawn later, it would wipe the box put in it below.
    await page.waitForSelector('#view-r-gst .rp-tiles', { state: 'attached' });
    await page.evaluate(() => { show('settings', { section: 'general' }); show('settings', { section: 'print' }); });
    // Settings opens with the caret in its first box: one Esc leaves it, the next goes back.
    const inSettings = () => page.waitForFunction(() => document.getElementById('view-settings').contains(document.activeElement));
    await inSettings();
    await page.keyboard.press('Escape');
    assert.equal(await shownPane(page), 'settings');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.querySelector('#view-settings [data-page]').getAttribute('data-page')), 'general');
    await inSettings();
    await page.keyboard.press('Escape');
    assert.equal(await shownPane(page), 'settings');
    // Shown again, the summary is drawn afresh: the mark goes with the old drawing.
    await page.evaluate(() => { const mark = document.createElement('i'); mark.id = 'old-drawing'; document.getElementById('view-r-gst').appendChild(mark); });
    await page.keyboard.press('Escape');
    assert.equal(await shownPane(page), 'r-gst');
    await page.waitForSelector('#old-drawing', { state: 'detached' });

    // A half-filled box: the first Esc leaves it, the second goes back.
    await page.evaluate(() => {
      const box = document.createElement('input');
      box.id = 'half';
      document.getElementById('view-r-gst').appendChild(box);
      box.focus();
    });
    await page.keyboard.type('para');
    await page.keyboard.press('Escape');
    assert.equal(await shownPane(page), 'r-gst');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'half');
    await page.keyboard.press('Escape');
    assert.equal(await shownPane(page), 'home');

    // With a dialog open Esc closes only the dialog; the title bar's About box too.
    await page.evaluate(() => { show('r-day'); Billing.modal('<p>Hello</p>'); });
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.modal-back'), null);
    assert.equal(await shownPane(page), 'r-day');
    await page.evaluate(() => Chrome.about());
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.tb-back'), null);
    assert.equal(await shownPane(page), 'r-day');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('refuses a screen the person may not open with the red notice, and lands on home', async () => {
    const page = await openPage();
    const ownerPhone = nextPhone();
    await signUp(page, { shop: 'Perm Medicals', phone: ownerPhone });
    await signInAsStaff(page, { ownerPhone, phone: nextPhone(), permissions: ['billing', 'items'] });
    await page.evaluate(() => show('r-gst'));
    await page.evaluate(() => show('r-sale'));
    assert.equal(await shownPane(page), 'home');
    const toast = await page.waitForSelector('.toast.bad');
    assert.equal(await toast.textContent(), 'Ask the owner to give you access to reports.');
    assert.equal(await page.evaluate(() => permOf('r-sale')), 'reports');
    assert.equal(await page.evaluate(() => permOf('home')), null);
    await page.close();
  });
});
