// Settings → WhatsApp in the shipped page against the real service: in a plain
// browser tab nothing opens; with the host played by a page script, the switch,
// the risky choice asked first, the code picture taken only as a picture, the
// trail of 80 and the shop's own message saved on the account or kept here.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
before(async () => { b = await startBrowser(); });
after(async () => { if (b) await b.close(); });

let phones = 0;
const nextPhone = () => String(9300000000 + process.pid % 100000 * 10 + (phones++));

// The host: records every command, answers the status the test sets, and
// hands the test a way to send the "whatsapp-state" event.
function fakeHost() {
  const listeners = new Map();
  window.hostCalls = [];
  window.hostStatus = { open: false, parked: false, busy: false, login: 'closed', me: '', qr: '', expired: false };
  window.hostEvent = (payload) => { for (const fn of listeners.values()) fn({ event: 'whatsapp-state', payload }); };
  window.Native = {
    invoke: async (name, args) => {
      window.hostCalls.push(name);
      if (name === 'whatsapp_status') return window.hostStatus;
      if (name === 'whatsapp_connect') return 'opened';
      return null;
    },
    listen: async (event, fn) => { const id = listeners.size + 1; if (event === 'whatsapp-state') listeners.set(id, fn); return id; },
    unlisten: async (event, id) => { listeners.delete(id); },
  };
}

async function openWhatsApp(page) {
  await page.evaluate(() => show('settings', { section: 'whatsapp' }));
  await page.waitForSelector('#s-whatsapp .wweb-wrap');
}
const toasts = (page) => page.$$eval('.toast', (list) => list.map((t) => t.textContent));
const cards = (page) => page.$$eval('#s-whatsapp .wweb-card', (list) => list.map((c) => c.getAttribute('data-w') || c.querySelector('.wweb-head').firstChild.textContent));

describe('Settings → WhatsApp', () => {
  it('in a plain browser tab: nothing opens, a send is not-connected, Link says where it works', async () => {
    const page = await openSignedUp(b, { shop: 'Tab Medicals', phone: nextPhone() });
    await openWhatsApp(page);
    assert.equal(await page.$('#s-whatsapp h2'), null, 'drawn without its own heading');
    assert.deepEqual(await cards(page), ['message']);
    await page.check('#s-whatsapp [data-w="use"]');
    await page.waitForSelector('#s-whatsapp [data-w="status"] .wweb-state >> text=Not connected');
    await page.click('#s-whatsapp button:has-text("Link WhatsApp")');
    await page.waitForSelector('.toast.bad >> text=This works in the Nurvo app on the counter, not in a browser tab');
    assert.deepEqual(await page.evaluate(() => WaWeb.send({ phone: '9822012345', text: 'x', auto: true })),
      { sent: false, error: 'not-connected' });
    assert.equal(await page.evaluate(() => WaWeb.afterSave()), false);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('with the host: the switch, the risky choice asked first, and the code taken only as a picture', async () => {
    const page = await openSignedUp(b, { shop: 'Host Medicals', phone: nextPhone() });
    await page.evaluate(fakeHost);
    await openWhatsApp(page);
    // Off: only the switch and the message editor, and the host is not asked.
    assert.deepEqual(await cards(page), ['message']);
    assert.deepEqual(await page.evaluate(() => window.hostCalls), []);

    await page.check('#s-whatsapp [data-w="use"]');
    await page.waitForSelector('#s-whatsapp [data-w="status"] >> text=Not connected');
    assert.deepEqual(await cards(page), ['status', 'How a bill goes', 'Try it', 'What the window did', 'message']);

    // "Send by itself" answered no: still "I check it", nothing stored.
    await page.click('#s-whatsapp input[value="auto"]');
    await page.waitForSelector('.modal >> text=Send bills by themselves?');
    assert.equal(await page.textContent('.modal [data-yes]'), 'Yes, send by itself Enter');
    await page.click('.modal [data-no]');
    await page.waitForFunction(() => document.querySelector('#s-whatsapp input[value="confirm"]').checked);
    assert.equal(await page.evaluate(() => localStorage.getItem('nv_waweb_mode')), null);

    // Open with the code still coming: an unsafe picture from the outside page is never shown.
    await page.evaluate(() => {
      window.hostStatus = { open: true, parked: true, busy: false, login: 'qr', me: '', qr: '', expired: false };
      window.hostEvent({ login: 'qr', qr: 'javascript:alert(1)', expired: false, note: 'waiting for the code to be scanned' });
    });
    await page.waitForSelector('#s-whatsapp >> text=Getting the code…');
    assert.equal(await page.$('#s-whatsapp img'), null);
    // The event's picture shows while the status has none, faded once it expired.
    const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
    await page.evaluate((src) => window.hostEvent({ login: 'qr', qr: src, expired: true }), PNG);
    await page.waitForSelector('#s-whatsapp img.wweb-qr.wweb-qr-old[alt="WhatsApp code to scan"]');
    assert.equal(await page.getAttribute('#s-whatsapp img.wweb-qr', 'src'), PNG);
    await page.waitForSelector('#s-whatsapp >> text=Get a new code');
    await page.waitForSelector('#s-whatsapp >> text=Show the WhatsApp window');

    // Scanned: linked to the shop's own number.
    await page.evaluate(() => {
      window.hostStatus = { open: true, parked: true, busy: false, login: 'ready', me: '919800000001', qr: '', expired: false };
      window.hostEvent({ login: 'ready', me: '919800000001', parked: true, note: 'WhatsApp is linked — the window has moved out of the way' });
    });
    await page.waitForSelector('#s-whatsapp .wweb-state.on >> text=Linked to +91 98000 00001');
    assert.equal(await page.$('#s-whatsapp img'), null);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('a trail of 80 shows 40 and copies all 80, through a hidden box when the clipboard refuses', async () => {
    const page = await openSignedUp(b, { shop: 'Trail Medicals', phone: nextPhone() });
    await page.evaluate(fakeHost);
    await page.evaluate(() => localStorage.setItem('nv_waweb_on', '1'));
    await openWhatsApp(page);
    await page.evaluate(() => { for (let i = 1; i <= 85; i++) WaWeb.trail('step ' + i); });
    await page.waitForFunction(() => document.querySelector('#s-whatsapp .wweb-trail').textContent.includes('step 85'));
    const shown = await page.$$eval('#s-whatsapp .wweb-trail > div', (l) => l.map((d) => d.textContent));
    assert.equal(shown.length, 40);
    assert.match(shown[0], /^\d\d:\d\d:\d\d( [ap]m)?  step 85$/i);
    assert.match(shown[39], /  step 46$/);

    await page.evaluate(() => {
      window.copied = [];
      navigator.clipboard.writeText = async () => { throw new Error('refused'); };
      document.execCommand = (cmd) => { window.copied.push(document.activeElement.value); return cmd === 'copy'; };
    });
    await page.click('#s-whatsapp [data-w="copy"]');
    await page.waitForSelector('.toast >> text=Copied');
    const lines = (await page.evaluate(() => window.copied[0])).split('\n');
    assert.equal(lines.length, 80);
    assert.match(lines[79], /  step 6$/);
    assert.equal(await page.$('body > textarea'), null, 'the hidden box is gone');
    await page.close();
  });

  it("the shop's message: saved on the account, or kept here when the server refuses", async () => {
    const page = await openSignedUp(b, { shop: 'Words Medicals', phone: nextPhone() });
    await openWhatsApp(page);
    const editor = '#s-whatsapp [data-w="message"]';
    assert.equal(await page.textContent(`${editor} .wweb-kinds .primary`), 'Bill');
    // A field goes in at the caret, and the preview follows the box.
    await page.fill(`${editor} textarea`, 'Namaste \nBill {bill_no}\nBaaki: {due}');
    await page.evaluate((sel) => { const t = document.querySelector(sel); t.focus(); t.setSelectionRange(8, 8); }, `${editor} textarea`);
    await page.click(`${editor} .wweb-field >> text={customer}`);
    assert.equal(await page.inputValue(`${editor} textarea`), 'Namaste {customer}\nBill {bill_no}\nBaaki: {due}');
    const preview = await page.textContent(`${editor} .wweb-bubble`);
    assert.match(preview, /^Namaste \S.*\nBill INV-1042\nBaaki: \{due\}$/);

    await page.click(`${editor} >> text=Save the message`);
    await page.waitForSelector('.toast >> text=Message saved — every counter of the shop sends it');
    const onAccount = await page.evaluate(() => API.request('/appdata/wa_templates_pharmacy_v1').then((r) => r.data));
    assert.equal(onAccount.bill, 'Namaste {customer}\nBill {bill_no}\nBaaki: {due}');

    // The server refuses: the words stay here, marked to go up later.
    await page.route('**/api/appdata/wa_templates_pharmacy_v1', (route) => (route.request().method() === 'PUT'
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"down"}' }) : route.continue()));
    await page.fill(`${editor} textarea`, 'Second words {total}');
    await page.click(`${editor} >> text=Save the message`);
    await page.waitForSelector('.toast >> text=Message saved on this computer — it goes up when the line is back');
    assert.equal(await page.evaluate(() => localStorage.getItem('nv_wa_templates_pending')), '1');
    assert.equal(await page.evaluate(() => WaWeb.templateOf('bill')), 'Second words {total}');
    assert.equal((await page.evaluate(() => API.request('/appdata/wa_templates_pharmacy_v1').then((r) => r.data))).bill,
      'Namaste {customer}\nBill {bill_no}\nBaaki: {due}');
    await page.waitForSelector(`${editor} >> text=Your own message is in use.`);
    await page.close();
  });
});
