// The billing counter on the shipped page against the local service, worked
// by keyboard the way a chemist works it: names, the quantity shorthand, the
// batch dialog, barcode scans at scanner and at human speed, the five skins,
// the save rules, and a quiet redraw that must never move the caret.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBrowser } = require('../../lib/browser');
const { emptyBill, openSignedUp, saveByKeys } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { ROOT } = require('../../lib/service');

const ARTEFACTS = path.join(ROOT, 'build', 'test-artifacts');
const CETZINE = '8901234567894';

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100001' });
  await stockShelf(page);
  await toCounter(page);
});
after(async () => { if (b) await b.close(); });

// Every test starts on an empty bill in the Voucher skin, the caret in the item box.
beforeEach(() => emptyBill(page, { rxWarn: true }));

const focused = () => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.id || `${a.dataset.col || a.tagName}:${a.dataset.line || ''}`) : '';
});
// What the counter showed, for a wait that gives up: where the caret was, the
// notices, the open dialog, the bill's lines and any error the page threw.
const screenNow = () => page.evaluate(() => {
  const a = document.activeElement;
  return JSON.stringify({
    caret: a ? (a.id || a.className || a.tagName) : '',
    box: a && 'value' in a ? a.value : '',
    toasts: [...document.querySelectorAll('.toast')].map((t) => t.textContent),
    dialog: (document.querySelector('.modal-back:last-of-type h3') || {}).textContent || '',
    lines: Bill.state.lines.map((l) => `${l.productName} ×${l.qty}`),
  });
}).catch((e) => `(the page could not be read: ${e.message})`);
async function until(what, wait) {
  try {
    return await wait();
  } catch (e) {
    throw new Error(`${what}: ${e.message.split('\n')[0]}\nOn screen: ${await screenNow()}\nPage problems: ${(page.problems || []).join('; ') || 'none'}`);
  }
}
const caretIn = (sel) => until(`the caret never reached ${sel}`,
  () => page.waitForFunction((s) => document.activeElement && document.activeElement.matches(s), sel));
const linesNow = () => page.evaluate(() => Bill.state.lines.map((l) => ({
  name: l.productName, qty: l.qty, batch: l.batchNumber, loose: !!l.loose,
})));
const toastSays = (re) => until(`no notice read ${re}`, () => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source));
const dialogTitle = () => page.evaluate(() => {
  const h = document.querySelector('.modal-back:last-of-type h3');
  return h ? h.textContent : '';
});

// Keys dispatched in the page one after another with no wait between them, as
// a scanner types; or with a pause after each, as a person types. A key that
// nothing took types its character into the box that has the caret.
async function keys(text, { gapMs = 0, repeat = false, enter = true } = {}) {
  await page.evaluate(async ({ text, gapMs, repeat, enter }) => {
    const press = (k) => {
      const el = document.activeElement || document.body;
      const down = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, repeat: repeat && k !== 'Enter' });
      const typed = el.dispatchEvent(down);
      if (typed && k.length === 1 && 'value' in el) {
        el.value += k;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
      el.dispatchEvent(new KeyboardEvent('keyup', { key: k, bubbles: true }));
    };
    const all = [...text].concat(enter ? ['Enter'] : []);
    for (const k of all) {
      press(k);
      if (gapMs) await new Promise((r) => setTimeout(r, gapMs));
    }
  }, { text, gapMs, repeat, enter });
}

describe('a bill made by keyboard alone', () => {
  it('names, quantity, the shorthand with a batch by its digit, and a scan; Enter on the empty box asks to accept', async () => {
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    // No quantity typed: the caret waits in the new line's pack box, its text selected.
    await caretIn('input.bl-cell[data-line="0"][data-col="pack"]');
    await page.keyboard.type('3');
    const walked = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Enter');
      await page.waitForFunction((was) => {
        const a = document.activeElement;
        const at = a ? (a.id || a.dataset.col) : '';
        return at && at !== was;
      }, walked[walked.length - 1] || 'pack');
      walked.push(await page.evaluate(() => document.activeElement.id || document.activeElement.dataset.col));
      if (walked[walked.length - 1] === 'entry') break;
    }
    assert.deepEqual(walked, ['cut', 'free', 'rate', 'dpct', 'disc', 'entry']);
    assert.deepEqual(await linesNow(), [{ name: 'Dolo 650 Tablet', qty: 3, batch: 'DL24', loose: false }]);

    await page.keyboard.type('amox*5');
    await page.waitForSelector('.bl-badge');
    assert.equal(await page.textContent('.bl-badge'), '× 5');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    // Stored newest first, shown as stored, the first one lit.
    const rows = await page.$$eval('.bd-row', (els) => els.map((e) => [e.querySelector('.bd-no').textContent, e.classList.contains('on')]));
    assert.deepEqual(rows, [['AM-NEW', true], ['AM-MID', false], ['AM-OLD', false]]);
    await caretIn('.bd-row');
    await page.keyboard.press('2');
    await caretIn('#entry');
    assert.deepEqual((await linesNow())[1], { name: 'Amoxicillin 500 Capsule', qty: 5, batch: 'AM-MID', loose: false });

    await keys(CETZINE);
    await page.waitForFunction(() => Bill.state.lines.length === 3);
    assert.equal(await focused(), 'entry');
    assert.equal(await page.inputValue('#entry'), '');
    await keys(CETZINE);
    await page.waitForFunction(() => Bill.state.lines[2] && Bill.state.lines[2].qty === 2);
    assert.equal((await linesNow()).length, 3, 'the same strip scanned again adds to its line');

    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
    assert.equal(await dialogTitle(), 'Accept the bill?');
    const body = await page.$eval('.modal .sub', (e) => e.innerHTML);
    const total = await page.evaluate(() => Money.money(Bill.totals().grandTotal));
    assert.equal(body, `3 item(s) - <b>${total}</b>.<br>Enter saves and prints. Esc goes back to the bill.`);
    await page.keyboard.press('Escape');
    await caretIn('#entry');
    assert.equal((await linesNow()).length, 3, 'Esc goes back to the bill as it was');
  });

  it('Enter on an empty item box with an empty bill does nothing', async () => {
    await page.keyboard.press('Enter');
    assert.equal(await page.$('.modal-back'), null);
    assert.equal(await focused(), 'entry');
  });
});

describe('barcode scanning', () => {
  const addDolo = async () => {
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn('input.bl-cell[data-col="pack"]');
  };

  it('a scan landing in a quantity cell leaves the cell as it was and bills the strip; the same digits typed by hand go into the cell', async () => {
    await addDolo();
    await keys(CETZINE);
    await page.waitForFunction(() => Bill.state.lines.length === 2);
    assert.equal(await focused(), 'entry', 'a scan never waits in a quantity cell');
    assert.deepEqual((await linesNow()).map((l) => [l.name, l.qty]), [['Dolo 650 Tablet', 1], ['Cetzine 10 Tablet', 1]]);

    await page.focus('input.bl-cell[data-line="0"][data-col="free"]');
    await keys(CETZINE, { gapMs: 120, enter: false });
    assert.equal(await page.inputValue('input.bl-cell[data-line="0"][data-col="free"]'), CETZINE);
    assert.equal((await linesNow()).length, 2);
  });

  // Keys as a scanner on a busy computer sends them: some digits, a stall, the
  // rest, and the Enter a while after. No cell takes a code, so the cell keeps
  // its figure and the code is billed, whatever the pace.
  it('a code keyed unevenly into a line\'s cell, its Enter late, is billed and the cell keeps its figure', async () => {
    await addDolo();
    const cases = [
      { col: 'pack', before: 7, stallMs: 150, enterMs: 300 },
      { col: 'pack', before: 1, stallMs: 150, enterMs: 0 },
      { col: 'cut', before: 7, stallMs: 150, enterMs: 300 },
      { col: 'rate', before: 4, stallMs: 150, enterMs: 300 },
    ];
    const shown = () => page.evaluate(() => ({
      lines: Bill.state.lines.map((l) => [l.productName, l.qty]),
      dialog: (document.querySelector('.modal-back h3') || {}).textContent || '',
      refused: (document.querySelector('.bl-refused') || {}).textContent || '',
    }));
    for (const [i, c] of cases.entries()) {
      const cell = `input.bl-cell[data-line="0"][data-col="${c.col}"]`;
      const was = await page.inputValue(cell);
      await page.focus(cell);
      await page.$eval(cell, (el) => el.select());
      await page.keyboard.type(CETZINE.slice(0, c.before));
      await page.waitForTimeout(c.stallMs);
      await page.keyboard.type(CETZINE.slice(c.before));
      await page.waitForTimeout(c.enterMs);
      await page.keyboard.press('Enter');
      await until(`${c.col} cell, ${c.before} digits before the stall: nothing came of the code`, () => page.waitForFunction((n) =>
        (Bill.state.lines[1] && Bill.state.lines[1].qty === n) || document.querySelector('.modal-back, .bl-refused'), i + 1));
      assert.deepEqual(await shown(), { lines: [['Dolo 650 Tablet', 1], ['Cetzine 10 Tablet', i + 1]], dialog: '', refused: '' },
        `${c.col} cell, ${c.before} digits before the stall`);
      assert.equal(await page.inputValue(cell), was, `the ${c.col} cell keeps its figure`);
      assert.equal(await focused(), 'entry', 'a scan never waits in a cell');
    }
  });

  it('a refused figure is said under its cell, one sentence at a time, clear of its neighbours, and goes when the caret leaves', async () => {
    await addDolo();
    const said = () => page.$$eval('.bl-refused', (els) => els.map((el) => {
      const r = el.getBoundingClientRect();
      const mid = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      // Read whole: nothing drawn over it, nothing of it cut off.
      return { text: el.textContent, under: el.previousElementSibling.dataset.col, clear: el.contains(mid) && el.scrollWidth <= el.clientWidth };
    }));
    // Typed as a person types: six keys at scanner speed would be a scan.
    await page.keyboard.type('100000', { delay: 120 });
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bl-refused');
    const words = 'More than one line can take — at most 99,999. A barcode goes in the item box; type the quantity again.';
    assert.deepEqual(await said(), [{ text: words, under: 'pack', clear: true }]);
    assert.equal(await focused(), 'pack:0');

    await page.click('input.bl-cell[data-line="0"][data-col="cut"]');
    await caretIn('input.bl-cell[data-col="cut"]');
    await page.keyboard.type('100000', { delay: 120 });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.bl-refused')].some((el) => el.previousElementSibling.dataset.col === 'cut'));
    assert.deepEqual(await said(), [{ text: words, under: 'cut', clear: true }], 'one sentence, under the cell the caret is in');

    await page.click('#entry');
    await caretIn('#entry');
    assert.deepEqual(await said(), [], 'gone with the caret');
    assert.deepEqual((await linesNow()).map((l) => [l.name, l.qty]), [['Dolo 650 Tablet', 1]]);
  });

  it('a scan that stalls longer than the wedge waits is still taken whole from the item box', async () => {
    await addDolo();
    await page.keyboard.press('Escape');
    await caretIn('#entry');
    await keys(CETZINE.slice(0, 7), { enter: false });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 600)));   // the scanner's own stall
    await keys(CETZINE.slice(7));
    await page.waitForFunction(() => Bill.state.lines.length === 2);
    assert.equal(await focused(), 'entry', 'a scan never waits in a quantity cell');
    assert.equal(await page.$('.modal-back'), null, 'no new barcode is offered for its last digits');
    assert.deepEqual((await linesNow()).map((l) => [l.name, l.qty]), [['Dolo 650 Tablet', 1], ['Cetzine 10 Tablet', 1]]);
  });

  it('a key held down never makes a scan, however fast it repeats; a short fast run is typing', async () => {
    await keys('99999999', { repeat: true, enter: false });
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal-back');
    // Eight digits typed and Enter: the item box's own Enter offers to link the code, no scan billed.
    assert.equal(await dialogTitle(), 'New barcode — 99999999');
    await page.keyboard.press('Escape');
    await caretIn('#entry');
    await keys('dolo');
    await caretIn('input.bl-cell[data-col="pack"]');
    assert.deepEqual((await linesNow()).map((l) => l.name), ['Dolo 650 Tablet'], 'a four-letter run is a name typed fast');
  });

  it('a code on no medicine is linked once by picking the medicine, billed at once, and scanned straight on afterwards', async () => {
    const code = '8906000123457';
    await keys(code);
    await page.waitForSelector('[data-link]');
    assert.equal(await dialogTitle(), `New barcode — ${code}`);
    await caretIn('[data-link]');
    await page.keyboard.type('alprax');
    await page.waitForSelector('.lk-row.on');
    await page.keyboard.press('Enter');
    await toastSays(/^Barcode saved on Alprax 0\.25 Tablet/);
    assert.deepEqual((await linesNow()).map((l) => [l.name, l.qty]), [['Alprax 0.25 Tablet', 1]]);
    const filed = await page.evaluate(async () => {
      const list = (await API.request('/products?app=pharmacy')).products;
      return list.find((p) => p.name === 'Alprax 0.25 Tablet').barcode;
    });
    assert.equal(filed, code);
    await keys(code + '*2');
    await page.waitForFunction(() => Bill.state.lines[0].qty === 3);
    assert.equal(await page.$('.modal-back'), null, 'no question the second time');
  });
});

describe('line entry', () => {
  // What a person can see and click of the match list: what the page answers
  // for at its own middle.
  beforeEach(() => page.evaluate(() => {
    window.seen = (el) => {
      const r = el.getBoundingClientRect();
      return r.height > 0 && el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
    };
    window.seenRows = () => [...document.querySelectorAll('#entryList tr')].filter(seen);
    // The match list drawn afresh for the text in the box.
    window.freshList = () => {
      const fresh = document.getElementById('entryList').cloneNode(false);
      fresh.innerHTML = Billing._in.matchList(Billing._in.read(Billing._in.query));
      return fresh;
    };
  }));

  it('the shorthand is understood only when the name part finds a medicine; a bare number is part of the name', async () => {
    const cases = [['amox*5', '× 5'], ['dolo x 2', '× 2'], ['Dolo 650', null], ['nothing here X 2', null], ['*5', null]];
    for (const [typed, badge] of cases) {
      await page.fill('#entry', '');
      await page.keyboard.type(typed);
      await page.waitForFunction((t) => Billing && document.querySelector('#entry').value === t, typed);
      const got = await page.$eval('#view-billing', (v) => { const el = v.querySelector('.bl-badge'); return el ? el.textContent : null; });
      assert.equal(got, badge, typed);
    }
  });

  it('Alt+L on a medicine with no pack size says it is not sold in cut units; L in the batch dialog turns rates and stock into tablets', async () => {
    await page.evaluate(() => { const p = document.querySelector('#entry'); p.focus(); });
    await page.evaluate(() => Billing.commitMed({ name: 'Bandage Roll', unit: 'Pcs', sellingPrice: 20, extra: {} }, true));
    await toastSays(/^Bandage Roll is not sold in cut units — set the pack size on the medicine\.$/);
    await page.keyboard.type('amox');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await caretIn('.bd-row');
    await page.keyboard.press('l');
    await page.waitForSelector('.bd-way.on[data-cut="1"]');
    const rows = await page.$$eval('.bd-row', (els) => els.map((e) => [e.querySelector('.bd-rate').textContent, e.querySelector('.bd-left').textContent]));
    assert.deepEqual(rows, [['9.50/Cap', '100 Cap left'], ['9.50/Cap', '100 Cap left'], ['9.50/Cap', '50 Cap left']]);
    await page.keyboard.press('3');
    await caretIn('input.bl-cell');
    assert.deepEqual(await linesNow(), [{ name: 'Amoxicillin 500 Capsule', qty: 1, batch: 'AM-OLD', loose: true }]);
  });

  it('Alt+L puts the caret where the tablets are counted: 5 typed there is 5 tablets', async () => {
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Alt+l');
    await page.waitForFunction(() => document.activeElement && document.activeElement.matches('input.bl-cell'));
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.lines.length === 1 && Bill.state.lines[0].qty !== 1);
    assert.deepEqual(await linesNow(), [{ name: 'Dolo 650 Tablet', qty: 5, batch: 'DL24', loose: true }]);
  });

  it('the match list changed key by key reads as the same list drawn afresh, and a click on a kept row bills that row', async () => {
    // What the list shows against a fresh drawing of the same text (attributes
    // in any order). A list out of sight shows nothing, whatever rows it keeps:
    // a fresh drawing then has nothing either.
    const sameAsFresh = () => page.evaluate(() => {
      const list = document.getElementById('entryList');
      const fresh = freshList();
      const typed = document.getElementById('entry').value;
      if (!seen(list)) return !fresh.firstChild || `${typed}: out of sight, but drawn afresh ${fresh.innerHTML}`;
      return list.isEqualNode(fresh) || `${typed}: ${list.innerHTML} / ${fresh.innerHTML}`;
    });
    const shown = [];
    for (const key of ['a', 'm', 'Backspace', 'l', 'Backspace', 'Backspace', 'c', 'e', 't', 'ArrowDown', 'Backspace', 'q', 'x', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'd']) {
      await page.keyboard.press(key);
      assert.equal(await sameAsFresh(), true);
      shown.push(await page.evaluate(() => seenRows().filter((tr) => tr.matches('.bl-m')).length));
    }
    assert.ok(shown.some((n) => n > 1) && shown.includes(0), shown.join());
    await page.click('#entryList .bl-m[data-pick="0"] .bl-mname');
    await page.waitForFunction(() => Bill.state.lines.length === 1);
    assert.deepEqual((await linesNow()).map((l) => l.name), ['Dolo 650 Tablet']);
  });

  it('an emptied box keeps its rows out of sight and out of reach; the next letter shows them from the top, and a redrawn counter has none', async () => {
    await page.keyboard.type('a');
    await until('no rows for a', () => page.waitForFunction(() => seenRows().length > 2));
    const first = await page.$('#entryList .bl-m');
    // A list short enough to scroll, scrolled, as the arrows leave it.
    const scrolled = await page.evaluate(() => {
      const list = document.getElementById('entryList');
      list.style.maxHeight = '40px';
      list.scrollTop = 30;
      return list.scrollTop;
    });
    assert.ok(scrolled > 0, 'the list did not scroll');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await page.evaluate(() => seenRows().length), 0);
    assert.ok(await first.evaluate((el) => el.isConnected), 'the rows were not kept');
    // Where a kept row lies, a click reaches what is under it: nothing is billed.
    const at = await first.evaluate((el) => { const r = el.getBoundingClientRect(); return { x: r.x + r.width / 4, y: r.y + r.height / 2 }; });
    await page.mouse.click(at.x, at.y);
    assert.equal(await page.evaluate(() => Bill.state.lines.length + document.querySelectorAll('.modal-back').length), 0);
    await page.evaluate(() => { const p = document.querySelector('#entry'); p.focus(); });
    await page.keyboard.type('d');
    await until('no list for d', () => page.waitForFunction(() => seen(document.getElementById('entryList'))));
    assert.deepEqual(await page.evaluate((el) => {
      const list = document.getElementById('entryList');
      return { kept: el === list.querySelector('.bl-m'), top: list.scrollTop, same: list.isEqualNode(freshList()) };
    }, first), { kept: true, top: 0, same: true });
    // The line billed draws the counter afresh: no rows are left behind, seen or not.
    await page.keyboard.press('Enter');
    await until('Dolo never billed', () => page.waitForFunction(() => Bill.state.lines.length === 1));
    await caretIn('#entry, input.bl-cell');
    assert.equal(await first.evaluate((el) => el.isConnected), false);
    assert.equal(await page.locator('#entryList .bl-m').count(), 0);
  });

  it('nothing on the shelf: the national list answers after a pause and Enter stocks and sells the medicine', async () => {
    await page.keyboard.type('azithral');
    await page.waitForFunction(() => /Looking it up/.test(document.querySelector('#entryList').textContent));
    await page.waitForSelector('[data-nat]');
    assert.match(await page.textContent('.bl-nat-head'), /^Not in your stock — from the national list$/);
    assert.equal(await focused(), 'entry');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-ss="batch"]');
    await caretIn('[data-ss="batch"]');
    await page.keyboard.type('AZ7');
    await page.keyboard.press('Enter');
    await page.keyboard.type('13/27');
    for (let i = 0; i < 4; i++) await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /That expiry is not a date/.test(document.querySelector('.modal .error').textContent));
    await page.fill('[data-ss="exp"]', '');
    await page.focus('[data-ss="unit"]');
    await page.keyboard.press('Enter');
    await toastSays(/added to your shelf and put on the bill$/);
    const l = (await linesNow())[0];
    assert.match(l.name, /^Azithral/);
    assert.equal(l.batch, 'AZ7');
    const onServer = await page.evaluate(async (name) => (await API.request('/products?app=pharmacy')).products
      .filter((p) => p.name === name).map((p) => [p.extra.batches[0].batchNo, p.extra.batches[0].expiryDate, p.gstRate]), l.name);
    assert.deepEqual(onServer, [['AZ7', '', '5%']]);
  });
});

describe('the five skins', () => {
  it('each skin draws the same bill with the same figures, reached by Ctrl+1 to Ctrl+5 and kept in the setting', async () => {
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    await keys(CETZINE);
    await page.keyboard.type('amox*2');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await caretIn('.bd-row');
    await page.keyboard.press('1');
    await caretIn('#entry');
    await page.evaluate(() => { Bill.state.customerName = 'Ravi Kumar'; Bill.changed(); });
    const expected = await page.evaluate(() => {
      const t = Bill.totals();
      return { total: Money.money(t.grandTotal), amounts: Bill.invoiceLines().map((i) => Money.money(i.total).slice(1)) };
    });
    const skins = ['pharmacy', 'classic', 'voucher', 'retro', 'ledger'];
    for (const [i, id] of skins.entries()) {
      await page.keyboard.press(`Control+${i + 1}`);
      await page.waitForSelector(`#view-billing .bl-${id}`);
      await caretIn('#entry');
      const seen = await page.evaluate(() => ({
        skin: Settings.get('skin'),
        total: document.querySelector('#grandTotal').textContent,
        amounts: [...document.querySelectorAll('.bl-amt')].map((e) => e.textContent),
        taxable: document.querySelector('.mb-taxable b').textContent,
        halves: [...document.querySelectorAll('.mb-cgst b, .mb-sgst b')].map((e) => e.textContent),
        name: document.querySelector('#pb-name').value,
        names: [...document.querySelectorAll('.bl-line .c-name b')].map((e) => e.textContent),
      }));
      const figures = await page.evaluate(() => { const t = Bill.totals(); return [Money.money(t.taxable).slice(1), Money.money(t.cgst).slice(1), Money.money(t.sgst).slice(1)]; });
      assert.deepEqual(seen, {
        skin: id, total: expected.total, amounts: expected.amounts, taxable: figures[0], halves: figures.slice(1),
        name: 'Ravi Kumar', names: ['Cetzine 10 Tablet', 'Amoxicillin 500 Capsule'],
      }, id);
      await page.screenshot({ path: path.join(ARTEFACTS, `counter-${id}.png`) });
    }
    await page.evaluate(() => { Settings.set('skin', 'no-such-skin'); });
    await page.waitForSelector('#view-billing .bl-voucher');
    assert.equal(await page.evaluate(() => Billing.skin), 'voucher');
  });

  it('the Ledger shows its list of stock items only while something is typed', async () => {
    await page.keyboard.press('Control+5');
    await page.waitForSelector('.bl-ledger');
    assert.equal(await page.$('.lg-stock'), null);
    await page.keyboard.type('d');
    await page.waitForSelector('.lg-stock .lg-stock-h');
    assert.equal(await page.textContent('.lg-stock-h'), 'List of Stock Items');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => !document.querySelector('.lg-stock'));
  });
});

describe('keys', () => {
  it('Ctrl+S, Ctrl+P and Ctrl+N never reach the web view; with a dialog open the counter leaves its keys alone', async () => {
    await page.evaluate(() => {
      window.__seen = [];
      document.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control') window.__seen.push([e.key, e.defaultPrevented]); });
    });
    for (const k of ['s', 'p', 'n']) {
      await page.keyboard.press(`Control+${k}`);
      await page.evaluate(() => document.querySelectorAll('.modal-back').forEach((m) => m.querySelector('[data-close]').click()));
    }
    assert.deepEqual(await page.evaluate(() => window.__seen), [['s', true], ['p', true], ['n', true]]);
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn('input.bl-cell');
    await page.keyboard.press('Control+p');
    await page.waitForSelector('.modal-back');
    await page.keyboard.press('Alt+w');
    await page.keyboard.press('F9');
    assert.equal(await page.evaluate(() => Bill.gstMode()), '');
    assert.equal(await page.$$eval('.modal-back', (m) => m.length), 1);
  });

  it('F-keys and chords act on the counter as the key strip says', async () => {
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn('input.bl-cell[data-col="pack"]');
    await page.keyboard.press('F3');
    await toastSays(/^This counter is set to retail only — change it in Settings$/);
    await page.keyboard.press('F5');
    await toastSays(/^UPI$/);
    assert.equal(await page.evaluate(() => Bill.state.payMethod), 'upi');
    await page.keyboard.press('Alt+w');
    assert.equal(await page.evaluate(() => Bill.gstMode()), 'none');
    await page.keyboard.press('Alt+w');
    assert.equal(await page.evaluate(() => Bill.gstMode()), '');
    await page.focus('input.bl-cell[data-line="0"][data-col="free"]');
    await page.keyboard.press('Control+Delete');
    await toastSays(/^Stand on a row first — ↑ ↓ in the quantity column$/);
    await page.focus('input.bl-cell[data-line="0"][data-col="rate"]');
    await page.keyboard.press('Control+Delete');
    await caretIn('#entry');
    assert.equal((await linesNow()).length, 0);

    // Tabs: Ctrl+Shift+N opens, Ctrl+Tab and Ctrl+Shift+Tab wrap round.
    await page.keyboard.press('Control+Shift+N');
    await page.keyboard.press('Control+Shift+N');
    assert.equal(await page.evaluate(() => Bill.activeTab()), 2);
    await page.keyboard.press('Control+Tab');
    assert.equal(await page.evaluate(() => Bill.activeTab()), 0);
    await page.keyboard.press('Control+Shift+Tab');
    assert.equal(await page.evaluate(() => Bill.activeTab()), 2);
    assert.equal(await page.$$eval('.bl-tab', (t) => t.length), 3);
  });
});

describe('save rules', () => {
  const addAlprax = async () => {
    await page.keyboard.type('alprax*2');
    await page.keyboard.press('Enter');
    await caretIn('#entry');
  };

  it('in their order: the prescription, then the H1 register with the caret in the address box; with the rule off nothing stops it', async () => {
    await addAlprax();
    await page.keyboard.type('amox*20');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await caretIn('.bd-row');
    await page.keyboard.press('1');
    await caretIn('#entry');
    await page.keyboard.press('F9');
    await toastSays(/^Alprax 0\.25 Tablet needs a prescription — fill in the doctor's name\.$/);
    await caretIn('#pb-doctor');
    await page.keyboard.type('Dr Mehta');
    await page.keyboard.press('Control+s');
    await toastSays(/^Alprax 0\.25 Tablet goes in the H1 register — the patient's address is part of the entry\.$/);
    await caretIn('#pb-addr');
    assert.equal(await page.$('.modal-back'), null, 'the oversold question comes after');
    await page.keyboard.type('12 MG Road');
    await page.keyboard.press('F9');
    await page.waitForSelector('.modal-back');
    assert.equal(await dialogTitle(), 'More than the batch holds');
    assert.match(await page.textContent('.modal .sub'), /^Amoxicillin 500 Capsule — the batch does not have that many\. Save anyway\?$/);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.modal-back'));
    assert.equal((await linesNow()).length, 2, 'No leaves the bill as it was');
    assert.deepEqual(await page.evaluate(() => [Bill.state.doctor, Bill.state.patientAddress]), ['Dr Mehta', '12 MG Road']);

    await page.evaluate(() => { Bill.state.doctor = ''; Bill.state.patientAddress = ''; Settings.set('rxWarn', false); });
    await page.keyboard.press('F4');
    await caretIn('#entry');
    await page.keyboard.press('F9');
    await page.waitForSelector('.modal-back');
    assert.equal(await dialogTitle(), 'More than the batch holds');
  });

  it('on the Ledger, which hides the address box, the H1 rule opens the patient card at the address', async () => {
    await page.keyboard.press('Control+5');
    await page.waitForSelector('.bl-ledger');
    await addAlprax();
    await page.evaluate(() => { Bill.state.doctor = 'Dr Rao'; });
    await page.keyboard.press('F9');
    await toastSays(/goes in the H1 register/);
    await page.waitForSelector('.modal-back');
    await caretIn('.modal [data-card="patientAddress"]');
  });
});

describe('saving', () => {
  it('a bill typed and saved by keyboard is filed on the service with its lines, totals, halves and number', async (t) => {
    if (!(await page.evaluate(() => typeof Bill.save === 'function'))) { t.skip('waits for Bill.save'); return; }
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn('input.bl-cell[data-col="pack"]');
    await page.keyboard.type('2');
    await page.keyboard.press('Escape');
    await caretIn('#entry');
    await page.keyboard.type('amox*5');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await caretIn('.bd-row');
    await page.keyboard.press('3');
    await caretIn('#entry');
    await keys(CETZINE);
    await page.waitForFunction(() => Bill.state.lines.length === 3);
    const want = await page.evaluate(() => {
      const t = Bill.totals();
      const r = (n) => Money.round2(n);
      return { grandTotal: r(t.grandTotal), subtotal: r(t.taxable), gst: r(t.tax), cgst: r(t.cgst), sgst: r(t.sgst) };
    });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
    await page.keyboard.press('Enter');
    // The saved bill comes up in the studio; its New bill (F2) is the next bill.
    await page.waitForFunction(() => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || ''));
    await page.keyboard.press('F2');
    await caretIn('#entry');
    assert.equal((await linesNow()).length, 0, 'the counter is cleared for the next bill');
    const filed = await page.evaluate(async () => (await API.request('/invoices')).invoices);
    assert.equal(filed.length, 1);
    const inv = filed[0];
    assert.deepEqual(inv.items.map((i) => [i.productName, i.qty, i.batchNumber]),
      [['Dolo 650 Tablet', 2, 'DL24'], ['Amoxicillin 500 Capsule', 5, 'AM-OLD'], ['Cetzine 10 Tablet', 1, 'CZ9']]);
    for (const k of Object.keys(want)) assert.equal(inv[k], want[k], k);
    // Each half is rounded on its own, so together they may be a paisa off the tax.
    assert.equal(inv.cgst, inv.sgst);
    assert.ok(Math.abs(Money2(inv.cgst + inv.sgst) - inv.gst) <= 0.01, `${inv.cgst} + ${inv.sgst} against ${inv.gst}`);
    assert.ok(String(inv.invoiceNumber || inv.invoiceId).trim(), 'the bill carries a number');
  });
});

// What a day box shows on screen: its `value` reads the day as "YYYY-MM-DD".
const shownIn = (sel) => page.$eval(sel, (el) => { const c = el.cloneNode(); c.removeAttribute('data-day-box'); return c.value; });

describe('the bill date', () => {
  const dolo = async () => {
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn('input.bl-cell[data-col="pack"]');
  };
  const typeDate = async (typed) => {
    await page.click('#pb-date', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.keyboard.type(typed);
  };

  it('shows and takes the day first in every browser; every usual typing of 5 December 2026 files the bill on it', async () => {
    const today = await page.evaluate(() => Dates.today());
    assert.equal(await shownIn('#pb-date'), `${today.slice(8, 10)}/${today.slice(5, 7)}/${today.slice(0, 4)}`);
    assert.equal(await page.getAttribute('#pb-date', 'placeholder'), 'DD/MM/YYYY');
    // Typed in a burst, as a quick hand or a wedge types: digits alone, dashes, dots, a short year.
    for (const typed of ['05/12/2026', '05122026', '05-12-2026', '051226', '5.12.2026']) {
      await emptyBill(page, { rxWarn: true });
      await dolo();
      await typeDate(typed);
      await page.keyboard.press('Enter');
      await until(`${typed} was not read as 5 December`, () => page.waitForFunction(() => Bill.state.billDate === '2026-12-05'));
      assert.equal(await shownIn('#pb-date'), '05/12/2026', typed);
      const inv = await saveByKeys(page);
      assert.equal(await page.evaluate((d) => Dates.localDay(d), inv.date), '2026-12-05', typed);
    }
  });

  it('a day typed with a two-digit year is filed on it when F9 or Ctrl+S is pressed straight from the box', async () => {
    for (const [typed, key, day] of [['051226', 'F9', '2026-12-05'], ['061226', 'Control+s', '2026-12-06']]) {
      await emptyBill(page, { rxWarn: true });
      await dolo();
      await typeDate(typed);
      const showing = `${typed.slice(0, 2)}/${typed.slice(2, 4)}/${typed.slice(4)}`;
      assert.deepEqual([await shownIn('#pb-date'), await page.evaluate(() => document.activeElement.id)], [showing, 'pb-date'], 'shown, the caret still in the box');
      await page.keyboard.press(key);
      // Saved at once, or after the save's question where the shop asks it.
      const saved = () => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || '');
      const asked = await page.waitForFunction(`(${saved})() ? 'saved' : document.activeElement && document.activeElement.hasAttribute('data-yes') && 'asked'`);
      if (await asked.jsonValue() === 'asked') await page.keyboard.press('Enter');
      await page.waitForFunction(saved);
      const no = (await page.textContent('.bs-studio .bs-name')).split(' ')[1];
      await page.keyboard.press('F2');
      const inv = (await page.evaluate(async () => (await API.request('/invoices')).invoices)).find((x) => (x.invoiceNumber || x.invoiceId) === no);
      assert.equal(await page.evaluate((d) => Dates.localDay(d), inv.date), day, `${typed} then ${key}`);
    }
  });

  it('a date that is no day turns the box red with a sentence, keeps the caret, and files nothing until it is a day', async () => {
    const count = () => page.evaluate(async () => (await API.request('/invoices')).invoices.length);
    const filedBefore = await count();
    for (const typed of ['31/02/2026', '5/12/20x6', '0512']) {
      await emptyBill(page, { rxWarn: true });
      await dolo();
      await typeDate(typed);
      await page.focus('#entry');              // left for the item box, then the save key
      await page.keyboard.press('Enter');
      await caretIn('#pb-date');
      assert.equal(await page.$eval('#pb-date', (el) => el.classList.contains('day-refused') && el.getAttribute('aria-invalid')), 'true', typed);
      assert.equal(await page.textContent('[data-day-refused]'), await page.evaluate(() => Dates.DAY_REFUSED), typed);
      await page.keyboard.press('Enter');      // Enter in the box itself saves nothing either
      await caretIn('#pb-date');
      assert.equal(await page.$$eval('[data-yes]', (l) => l.length), 0, `${typed}: no save was asked`);
      assert.equal(await page.evaluate(() => Bill.state.billDate), '', `${typed}: the bill kept no other day`);
    }
    await typeDate('05122026');
    assert.equal(await page.$$eval('[data-day-refused], .day-refused', (l) => l.length), 0, 'the red goes once it is a day');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.state.billDate === '2026-12-05');
    const inv = await saveByKeys(page);
    assert.equal(await page.evaluate((d) => Dates.localDay(d), inv.date), '2026-12-05');
    assert.equal(await count(), filedBefore + 1, 'only the bill with a day was filed');
  });
});

const Money2 = (n) => Math.round(n * 100) / 100;

describe('quiet redraws', () => {
  it('an answer arriving in the background never takes the caret out of a box', async () => {
    await page.keyboard.type('dol');
    await page.evaluate(() => Bill.changed('quiet'));
    assert.equal(await focused(), 'entry');
    assert.deepEqual(await page.$eval('#entry', (e) => [e.value, e.selectionStart]), ['dol', 3]);

    await page.focus('#pb-name');
    await page.keyboard.type('Sunita');
    const before = await page.evaluateHandle(() => document.querySelector('#pb-name'));
    await page.evaluate(() => Bill.changed('quiet'));
    assert.equal(await focused(), 'pb-name');
    assert.ok(await page.evaluate((el) => el.isConnected && el === document.activeElement, before), 'the box was not redrawn under the hands');
    await page.keyboard.type(' Devi');
    assert.equal(await page.evaluate(() => Bill.state.customerName), 'Sunita Devi');
  });

  it('the shop\'s letterhead read while the counter is open leaves the caret where it was', async () => {
    const letterhead = (address) => page.evaluate(async (a) => {
      await API.request('/profile', { method: 'PUT', body: { address: a } });
      return Settings.pullProfile();
    }, address);
    await page.keyboard.type('dol');
    assert.equal(await letterhead('12 Station Road'), true);
    assert.equal(await focused(), 'entry');
    assert.deepEqual(await page.$eval('#entry', (e) => [e.value, e.selectionStart]), ['dol', 3]);

    await page.focus('#pb-name');
    await page.keyboard.type('Ravi');
    assert.equal(await letterhead('14 Station Road'), true);
    assert.equal(await focused(), 'pb-name');
    await page.keyboard.type(' Kumar');
    assert.equal(await page.evaluate(() => Bill.state.customerName), 'Ravi Kumar');
  });
});
