// A fast typist in the keyboard look, put up over the counter: a quick run of
// keys and Enter in a look box is that box's typing. It stays in the box, the
// Enter walks the form on, and the counter's "New barcode" box never opens.
'use strict';
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const L = require('../../lib/look');

const OWNER = { shop: 'Quick Keys Medicals', name: 'Kiran', phone: '9830000813', password: 'secret1' };

let b, page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, OWNER);
  await stockShelf(page);
  // The look goes up over the counter's screen, where the scanner is listened
  // for, and the page starts again there: under the look, the counter is the
  // screen the page stands on.
  await toCounter(page);
  await L.gateway(page);
  await page.reload();
  await page.waitForSelector('.tp-gateway:not([hidden])');
  await page.waitForFunction(() => !document.getElementById('view-billing').hidden && document.querySelector('#view-billing #entry'));
});
after(async () => { if (b) await b.close(); });

// Back to the Gateway by Esc, a step at a time (a list, then the form),
// leaving a typed form without keeping it.
const SPOT = () => JSON.stringify([document.getElementById('tpTitle').textContent, !!document.querySelector('.tp-modal.tp-q'),
  !!document.querySelector('#tpList:not([hidden])'), document.querySelectorAll('.tp-modal').length]);
async function toGateway() {
  for (;;) {
    const was = await page.evaluate(SPOT);
    const [title, asked, , boxes] = JSON.parse(was);
    if (title === 'Gateway of Nurvo' && boxes === 0) return;
    await page.keyboard.press(asked ? 'y' : 'Escape');
    await page.waitForFunction(`(${SPOT})() !== ${JSON.stringify(was)}`);
  }
}
const counterBox = () => page.evaluate(() => [...document.querySelectorAll('.modal-back h3')].map((h) => h.textContent));

// Each box: how it is opened from the Gateway, the words typed, the pace
// (ms between keys, well inside a scanner's gap), and how the box reads after
// its Enter.
const CASES = [
  {
    what: 'Change Period\'s From, a date typed as one quick run',
    open: async () => {
      await page.keyboard.press('F2');
      await page.waitForSelector('.tp-sform .tp-stitle:text("Change Period")');
    },
    box: '.tp-sform input', typed: '1-4-2025', delay: 0, reads: /^1-Apr-2025$/,
  },
  {
    what: 'Ledger Creation\'s Name, typed at 10 ms a key',
    open: async () => {
      await page.keyboard.press('c');
      await page.waitForSelector('.tp-plist');
      await page.keyboard.type('Ledger');
      await page.keyboard.press('Enter');
      await L.titleIs(page, 'Ledger Creation');
    },
    box: '#tpl-name', typed: 'Ravi Kumar Stores', delay: 10, reads: /^Ravi Kumar Stores$/,
  },
];

for (const c of CASES) {
  it(`${c.what}: stays in its box and Enter walks on`, async () => {
    await L.titleIs(page, 'Gateway of Nurvo');
    await c.open();
    await L.caretIn(page, c.box);
    const box = await page.evaluateHandle(() => document.activeElement);
    await page.keyboard.type(c.typed, { delay: c.delay });
    await page.keyboard.press('Enter');
    // The caret leaves the box it was typed in, for the form's next box.
    await page.waitForFunction((el) => document.activeElement !== el && document.activeElement.tagName === 'INPUT', box);
    assert.match(await box.evaluate((el) => el.value), c.reads);
    assert.deepEqual(await counterBox(), [], 'the counter opened a box over the look');
    // Back to the Gateway, the form left without keeping it.
    await toGateway();
    assert.deepEqual(await counterBox(), []);
  });
}
