// The host's WhatsApp page script in headless Chromium, on small pages with
// the marks WhatsApp Web uses: one table of the edge cases.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('../../lib/browser');
const { startWaFixture } = require('../../lib/wa-fixture');

const SCRIPT = fs.readFileSync(path.join(__dirname, '../../../src/whatsapp/page_script.js'), 'utf8');
const CHAT = (box) => `<div id="side"></div><div id="main"><footer><div contenteditable="true" data-testid="conversation-compose-box-input">${box}</div></footer></div>`;
const state = () => JSON.parse(window.__nvWa.state());

const cases = [
  ['evaluated twice keeps the first object and its mark', CHAT(''), async (page) => {
    await page.evaluate(() => window.__nvWa.mark());
    await page.evaluate(SCRIPT);
    return page.evaluate(() => [window.__nvWa.__first === true, JSON.parse(window.__nvWa.state()).fresh]);
  }, [true, false], (page) => page.evaluate(() => { window.__nvWa.__first = true; })],
  ['the code beats the chat list', '<div data-testid="link-device-qr-code"></div><div id="pane-side"></div>',
    (page) => page.evaluate(state).then((s) => s.login), 'qr'],
  ['"Use here" within 3,000 characters is a conflict', '<p>WhatsApp is open in another window. <button>Use here</button></p>',
    (page) => page.evaluate(state).then((s) => s.login), 'conflict'],
  ['"Use here" past 3,000 characters is still loading', `<p>${'x'.repeat(3100)}</p><button>Use here</button>`,
    (page) => page.evaluate(state).then((s) => s.login), 'loading'],
  ['a box holding "  hello  " has text 5', CHAT('  hello  '), (page) => page.evaluate(state).then((s) => [s.chat, s.text]), [true, 5]],
  ['no preview: caption -1 beside another editable box', `${CHAT('')}<div contenteditable="true">words</div>`,
    (page) => page.evaluate(state).then((s) => s.caption), -1],
  ['attach with no PDF handed over answers no-file', CHAT(''),
    (page) => page.evaluate(() => ['paste', 'drop', 'document', 'input'].map((w) => window.__nvWa.attach(w, ''))),
    ['no-file', 'no-file', 'no-file', 'no-file']],
  ['a late picker still gets the file after "pressed"', `${CHAT('')}<div data-testid="mi-attach-document" role="menuitem">Document</div>`,
    async (page) => {
      await page.evaluate(() => {
        window.__nvWaPdf = btoa('%PDF-1.4 test');
        document.querySelector('[data-testid="mi-attach-document"]').addEventListener('click', () => setTimeout(() => {
          const input = document.createElement('input');
          input.type = 'file';
          input.addEventListener('change', async () => { window.got = [input.files[0].name, await input.files[0].text()]; });
          document.body.appendChild(input);
          input.click();
        }, 300));
      });
      const answer = await page.evaluate(() => window.__nvWa.attach('document', ''));
      await page.waitForFunction(() => window.got);
      return [answer, await page.evaluate(() => window.got)];
    }, ['pressed', ['bill.pdf', '%PDF-1.4 test']]],
];

test('the WhatsApp page script on pages with WhatsApp Web\'s marks', async () => {
  const fixture = await startWaFixture();
  const { context, close } = await launchChromium();
  try {
    for (const [what, body, run, expected, before] of cases) {
      const page = await context.newPage();
      await page.goto(fixture.origin + '/poll');  // an address of the stand-in's origin with no page script of its own
      await page.setContent(`<!doctype html><html><body>${body}</body></html>`);
      await page.evaluate(SCRIPT);
      if (before) await before(page);
      assert.deepEqual(await run(page), expected, what);
      await page.close();
    }
  } finally {
    await close();
    await fixture.close();
  }
});
