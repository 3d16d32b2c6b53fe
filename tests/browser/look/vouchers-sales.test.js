// The Sales voucher by keys alone on the counter's page against the real
// service: what it files is what the counter files for the same bill, the bill
// on the counter is the voucher's bill both ways, and the save's rules are
// asked as soon as the list of medicines is closed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { caretIn, toast } = require('../../lib/look');
const { openSignedUp } = require('../../lib/counter');
const { stockShelf, toCounter } = require('../../lib/shelf');
const { partyPage } = require('../../lib/parties');

const screen = '.tp-vch-screen:not([hidden])';
const OWNER = { shop: 'Voucher Medicals', name: 'Vinod', phone: '9830000541', password: 'secret1' };

const question = (page) => page.waitForSelector('.tp-modal.tp-q').then((n) => n.evaluate((x) => x.querySelector('.tp-qtext').textContent));
const enter = async (page, n = 1) => { for (let i = 0; i < n; i++) await page.keyboard.press('Enter'); };
// The voucher's focused row box, by its class.
const inRow = (page, cls) => caretIn(page, `.tp-vch-screen:not([hidden]) .tp-vgrid .${cls}`);

// The counter's Enter walks a line's boxes back to the item box.
async function toEntry(page) {
  for (let i = 0; i < 8; i++) {
    const at = await page.evaluate(() => { const a = document.activeElement; return a.id === 'entry' ? null : (a.id || a.dataset.col || a.tagName); });
    if (at === null) return;
    await page.keyboard.press('Enter');
    await page.waitForFunction((was) => { const a = document.activeElement; return !!a && (a.id || a.dataset.col || a.tagName) !== was; }, at);
  }
  await caretIn(page, '#entry');
}

async function freshSales(page) {
  await page.keyboard.press('F8');
  await page.waitForSelector('.tp-vch-screen:not([hidden])');
  await caretIn(page, '.tp-vch-head input');
  // The shelf is read behind the screen; the list shows it once it has landed.
  await page.waitForFunction(() => TP.App.top().itemRows && TP.App.top().itemRows.length > 0);
}

// Types a medicine into the waiting row and walks its boxes: batch as the list
// offers, packs, loose units, then Enter across rate and disc to the next row.
async function line(page, name, packs, loose) {
  await inRow(page, 'tp-name input');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-batch');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-q');
  await page.keyboard.type(String(packs));
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-loose');
  if (loose) await page.keyboard.type(String(loose));
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-free');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-rate');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-disc');
  await page.keyboard.press('Enter');
  await inRow(page, 'tp-name input');
}

// What a filed bill says, without what makes each bill its own.
const OWN = ['_id', 'id', 'invoiceId', 'invoiceNumber', 'createdAt', 'updatedAt', 'date', 'clientRef', 'billNo', 'time', 'version', 'seq', 'n', 'rev'];
function filed(inv) {
  const out = {};
  for (const [k, v] of Object.entries(inv)) if (!OWN.includes(k)) out[k] = v;
  out.items = (inv.items || []).map((it) => { const c = { ...it }; delete c._id; delete c.id; return c; });
  return out;
}
const bills = (page) => page.evaluate(async () => (await API.request('/invoices?limit=50&page=1')).invoices);
const stock = (page, name) => page.evaluate(async (n) => {
  const list = await API.medicines();
  const p = list.find((x) => x.name === n);
  return p.extra.batches.map((b) => [b.batchNo, b.stock]);
}, name);

test('the Sales voucher', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  await stockShelf(page);
  await toCounter(page);
  await page.evaluate(() => { Settings.set('skin', 'voucher'); Settings.set('autoPrint', false); Settings.set('rxWarn', true); });

  await t.test('a strip and a cut strip file what the counter files, its tax rows add up, the stock moves once', async () => {
    // The counter first, by its own keys.
    await page.evaluate(() => { Bill.forget(); show('billing'); });
    await caretIn(page, '#entry');
    await page.keyboard.type('dolo');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await caretIn(page, 'input.bl-cell[data-line="0"][data-col="pack"]');
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await caretIn(page, 'input.bl-cell[data-line="0"][data-col="cut"]');
    await page.keyboard.type('5');
    await toEntry(page);
    await page.keyboard.type('amox');
    await page.waitForSelector('.bl-m.on');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.bd-row');
    await page.keyboard.press('3');
    await caretIn(page, 'input.bl-cell[data-line="1"][data-col="pack"]');
    await toEntry(page);
    const atCounter = await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.batchNumber, l.qty, !!l.loose]));
    await page.keyboard.press('F9');                          // saved, not printed
    await page.waitForFunction(() => Bill.state.lines.length === 0);
    await page.waitForFunction(async () => (await API.request('/invoices?limit=5&page=1')).invoices.length === 1);
    const afterCounter = await stock(page, 'Dolo 650 Tablet');
    // After the counter's save the page takes no keys until it is opened again (the counter's own matter).
    await toCounter(page);

    // The same bill in the voucher.
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await freshSales(page);
    await page.keyboard.press('Enter');                       // Party: Cash
    await line(page, 'dolo', 1, 5);
    await line(page, 'amox', 1, 0);
    assert.deepEqual(await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.batchNumber, l.qty, !!l.loose])), atCounter);
    // The Amounts and the tax rows under them add up to the total shown.
    const sums = await page.evaluate(() => {
      const fig = (s) => Number(String(s).replace(/,/g, '').replace('(-)', '-')) || 0;
      const scr = document.querySelector('.tp-vch-screen:not([hidden])');
      const amounts = [...scr.querySelectorAll('.tp-vgrid tbody:not(.tp-tax) .tp-amt')].reduce((a, c) => a + fig(c.textContent), 0);
      const tax = [...scr.querySelectorAll('.tp-tax tr')].map((r) => [r.cells[0].textContent, fig(r.cells[1].textContent)]);
      return { amounts, tax, total: fig(scr.querySelector('.tp-tamt').textContent) };
    });
    assert.deepEqual(sums.tax.map((x) => x[0]).slice(0, 2), ['CGST', 'SGST']);
    assert.ok(Math.abs(sums.amounts + sums.tax.reduce((a, x) => a + x[1], 0) - sums.total) < 0.005, JSON.stringify(sums));
    await enter(page);                                         // End of List
    await caretIn(page, '.tp-vch-foot input');
    // Ctrl+A twice at once files one bill.
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    const list = await bills(page);
    assert.equal(list.length, 2);
    const [viaLook, viaCounter] = list[0].createdAt >= list[1].createdAt ? list : [list[1], list[0]];
    assert.deepEqual(filed(viaLook), filed(viaCounter));
    await toast(page, `Sales No. ${viaLook.invoiceId || viaLook.invoiceNumber} saved · ${await page.evaluate((g) => TP.money(g), viaLook.grandTotal)}`);
    // Each bill took its own strip and five tablets off the one batch, once.
    const before = 20;
    const dolo = await stock(page, 'Dolo 650 Tablet');
    assert.ok(Math.abs((before - afterCounter[0][1]) - (afterCounter[0][1] - dolo[0][1])) < 1e-6, JSON.stringify([afterCounter, dolo]));
    // The screen is a fresh Sales voucher on an empty bill.
    await page.waitForFunction(() => TP.App.top().type === 'Sales' && Bill.state.lines.length === 0);
  });

  await t.test('the counter\'s bill carried on, one more on the same line, the doctor asked at End of List', async () => {
    await page.keyboard.press('Escape');                      // nothing typed: it closes at once
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.keyboard.press('Alt+b');                       // the counter's new bill
    await caretIn(page, '#entry');
    for (const name of ['dolo', 'cetzine']) {
      await page.keyboard.type(name);
      await page.waitForSelector('.bl-m.on');
      await page.keyboard.press('Enter');
      await toEntry(page);
    }
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.keyboard.press('F8');
    await toast(page, 'The bill on the counter, carried on — 2 lines');
    await page.waitForFunction(() => TP.App.top().itemRows && TP.App.top().itemRows.length > 0);
    await page.keyboard.press('Enter');                       // the party as it stands
    await inRow(page, 'tp-name input');
    await page.keyboard.type('dolo');
    await page.keyboard.press('Enter');
    await toast(page, 'Dolo 650 Tablet is on line 1 — one more there');
    await caretIn(page, `${screen} .tp-vgrid tbody tr:first-child .tp-q`);
    assert.deepEqual(await page.evaluate(() => Bill.state.lines.map((l) => [l.productName, l.qty])), [['Dolo 650 Tablet', 2], ['Cetzine 10 Tablet', 1]]);
    // A Schedule H1 medicine: End of List goes to the doctor, not the payment.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await inRow(page, 'tp-name input');
    await line(page, 'alprax', 1, 0);
    await page.keyboard.press('Enter');
    await toast(page, 'A Schedule H medicine is on the bill — the doctor\'s name');
    await page.waitForFunction(() => {
      const row = document.activeElement && document.activeElement.closest('.tp-frow');
      return !!row && row.querySelector('.tp-flabel').textContent === 'Doctor';
    });
  });

  await t.test('a bill typed here is on the counter after Ctrl+Alt+T', async () => {
    await page.evaluate(() => { Bill.forget(); TP.App.reset(TP.Main.gateway()); });
    await freshSales(page);
    await page.keyboard.press('Enter');                       // Party: Cash
    await line(page, 'dolo', 2, 0);
    await line(page, 'amox', 1, 0);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.keyboard.press('Alt+b');                       // the counter, as it stands
    await page.waitForFunction(() => document.querySelectorAll('#view-billing input.bl-cell[data-col="pack"]').length === 2);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#view-billing input.bl-cell[data-col="pack"]')].map((b) => b.value)), ['2', '1']);
    const shown = await page.evaluate(() => document.getElementById('view-billing').textContent);
    assert.ok(shown.includes('Dolo 650 Tablet') && shown.includes('Amoxicillin 500 Capsule'));
  });

  await t.test('the Amounts stand in the last column over the tax rows, with the Free column shown or not', async () => {
    await page.keyboard.press('Control+Alt+t');               // the two lines typed on the counter
    await page.waitForSelector('.tp-gateway:not([hidden])');
    const was = await page.evaluate(() => Settings.get('billFree'));
    for (const free of [false, true]) {
      await page.evaluate((f) => { Settings.set('billFree', f); TP.App.reset(TP.Main.gateway()); }, free);
      await page.keyboard.press('F8');
      await toast(page, 'The bill on the counter, carried on — 2 lines');
      await page.waitForSelector(`${screen} .tp-tax tr`);
      const cols = await page.evaluate((s) => {
        const scr = document.querySelector(s);
        const right = (node) => Math.round(node.getBoundingClientRect().right);
        const head = [...scr.querySelectorAll('.tp-vgrid thead th')].filter((th) => th.getClientRects().length);
        return {
          heads: head.map((th) => th.textContent),
          amount: right(head[head.length - 1]),
          grid: right(scr.querySelector('.tp-vgrid')),
          lines: [...scr.querySelectorAll('.tp-vgrid tbody:not(.tp-tax) tr')].filter((tr) => tr.querySelector('td.tp-amt').textContent)
            .map((tr) => right(tr.querySelector('td.tp-amt'))),
          tax: [...scr.querySelectorAll('.tp-tax tr')].map((tr) => [tr.cells[0].textContent, right(tr.cells[1])]),
          // Boxes on the quantity's line that run into the next box along.
          overlaps: [...scr.querySelectorAll('.tp-vgrid .tp-q')].flatMap((q) => {
            const top = q.getBoundingClientRect().top;
            const row = [...q.closest('tr').querySelectorAll('input')].map((i) => i.getBoundingClientRect())
              .filter((r) => r.width && Math.abs(r.top - top) < 3).sort((a, b) => a.left - b.left);
            return row.slice(1).filter((r, i) => row[i].right > r.left + 0.5).map((r) => Math.round(r.left));
          }),
        };
      }, screen);
      assert.equal(cols.heads.includes('Free'), free);
      assert.equal(cols.heads[cols.heads.length - 1], 'Amount');
      assert.equal(cols.amount, cols.grid, `free ${free}: the Amount column is the last`);
      assert.deepEqual(cols.lines, [cols.amount, cols.amount], `free ${free}: each line's Amount under its heading`);
      assert.ok(cols.tax.length >= 2);
      for (const [label, right] of cols.tax) assert.equal(right, cols.amount, `free ${free}: ${label} under the Amounts`);
      assert.deepEqual(cols.overlaps, [], `free ${free}: the quantity box keeps to its column`);
    }
    await page.evaluate((v) => Settings.set('billFree', v), was);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
  });

  await t.test('a composition shop\'s Alt+V, a wholesale bill\'s End of List, the change and udhaar notes', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.evaluate(() => {
      Bill.forget();
      for (const [k, v] of [['gstEnabled', true], ['gstScheme', 'composition'], ['bizType', 'both']]) Settings.set(k, v);
      TP.App.reset(TP.Main.gateway());
    });
    await freshSales(page);
    const mode = await page.evaluate(() => Bill.gstMode());
    await page.keyboard.press('Alt+v');
    await toast(page, 'A composition shop may not charge GST — every bill is a Bill of Supply');
    assert.equal(await page.evaluate(() => Bill.gstMode()), mode);

    await page.locator(`${screen} .tp-frow`, { hasText: 'Price level' }).locator('input').click();
    await page.keyboard.type('whole');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.isWholesale());
    await page.click(`${screen} .tp-vgrid tbody tr:first-child .tp-name input`);
    await line(page, 'alprax', 1, 0);
    await page.keyboard.press('Enter');                       // End of List: no doctor asked on a wholesale bill
    await caretIn(page, '.tp-vch-foot input');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.tp-frow').querySelector('.tp-flabel').textContent), 'Mode of payment');

    const total = await page.evaluate(() => Number(document.querySelector('.tp-vch-screen:not([hidden]) .tp-tamt').textContent.replace(/,/g, '')));
    const row = page.locator(`${screen} .tp-frow`, { hasText: 'Received' });
    const received = row.locator('input');
    const note = (words) => row.locator('.tp-fnote').filter({ hasText: words }).waitFor();
    for (const [typed, words] of [[total + 50, 'Change ' + await page.evaluate(() => TP.money(50))],
      [10, `Udhaar ${await page.evaluate((x) => TP.money(x), total - 10)} — a credit bill`]]) {
      await received.fill('');
      await received.pressSequentially(String(typed));
      await note(words);
    }
  });

  await t.test('Alt+H puts the next charge on the bill and the drawer chosen on its row is the one filed', async () => {
    const back = await page.evaluate(async () => {
      for (const [k, v] of [['gstScheme', ''], ['bizType', ''], ['chargesOn', true], ['billCharges', 'Delivery 20']]) Settings.set(k, v);
      await API.request('/accounts', { method: 'POST', body: { name: 'Front Drawer', kind: 'cash', isDefault: true } });
      const made = await API.request('/accounts', { method: 'POST', body: { name: 'Back Drawer', kind: 'cash' } });
      await PayInto.load(true);
      Bill.forget();
      TP.App.reset(TP.Main.gateway());
      return String((made.account || made)._id);
    });
    await freshSales(page);
    await page.keyboard.press('Enter');
    await line(page, 'dolo', 1, 0);
    await page.keyboard.press('Enter');                       // End of List
    await caretIn(page, '.tp-vch-foot input');
    await page.keyboard.press('Alt+h');
    // The shop's usual Delivery stands on the bill already: Alt+H brings the next name.
    await page.waitForFunction(() => document.activeElement.closest('[data-charge="1"]') && document.activeElement.value === 'Packing');
    const amount = page.locator(`${screen} [data-charge="1"] input`).nth(1);
    await amount.fill('30');
    const acct = page.locator(`${screen} .tp-frow`, { hasText: 'Cash A/c' }).locator('input');
    await acct.click();
    await page.keyboard.type('back');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Bill.intoOf('cash') !== '' && document.activeElement.closest('.tp-vch-screen'));
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    const list = await bills(page);
    const last = list.reduce((a, x) => (x.createdAt > a.createdAt ? x : a));
    assert.deepEqual(last.charges.map((c) => [c.name, c.amount]), [['Delivery', 20], ['Packing', 30]]);
    assert.ok(JSON.stringify(last).includes(back), 'the bill names the back drawer');
  });

  await t.test('a bill put in another series is numbered and filed in it', async () => {
    await page.evaluate(async () => {
      Settings.set('chargesOn', false);
      await API.request('/invoices/series', { method: 'POST', body: { name: 'Wholesale', prefix: 'WS/', pad: 4, next: 1 } });
      await Series.load(true);
      Bill.forget();
      TP.App.reset(TP.Main.gateway());
    });
    await freshSales(page);
    await page.locator(`${screen} .tp-frow`, { hasText: 'Series' }).locator('input').click();
    await page.keyboard.type('whole');
    await page.keyboard.press('Enter');
    await page.waitForFunction((s) => document.querySelector(s + ' .tp-vch-no').textContent === 'WS/0001', screen);
    await page.click(`${screen} .tp-vgrid tbody tr:first-child .tp-name input`);
    await line(page, 'dolo', 1, 0);
    await page.keyboard.press('Enter');                       // End of List
    await caretIn(page, '.tp-vch-foot input');
    await page.keyboard.press('Control+a');
    assert.equal(await question(page), 'Print bill WS/0001?');
    await page.keyboard.press('n');
    assert.ok((await bills(page)).some((x) => x.invoiceId === 'WS/0001'));
  });

  await t.test('Alt+K sets the named doctor\'s commission and its button shows it', async () => {
    await page.evaluate(() => { Bill.forget(); TP.App.reset(TP.Main.gateway()); });
    await freshSales(page);
    await page.keyboard.press('Enter');
    await line(page, 'dolo', 1, 0);
    await page.locator(`${screen} .tp-frow`, { hasText: 'Doctor' }).first().locator('input').click();
    await page.keyboard.type('Dr Mehta');
    await page.keyboard.press('Enter');
    const button = page.locator('.tp-rbtn', { hasText: 'Dr\'s' });
    await button.filter({ hasText: /^Alt\+K:\s*Dr's %$/ }).waitFor();
    await page.keyboard.press('Alt+k');
    await caretIn(page, '[data-dc-pct]');
    await page.keyboard.type('10');
    await page.keyboard.press('Enter');
    await button.filter({ hasText: /Dr's 10% · / }).waitFor();
  });

  await t.test('Alt+B: cash past the bill goes against the old due, and the party page shows what is left', async () => {
    await page.evaluate(() => { Bill.forget(); TP.App.reset(TP.Main.gateway()); });
    // The old due: two strips on credit to a new name.
    await freshSales(page);
    await page.keyboard.type('Ravi Kumar');
    await page.keyboard.press('Enter');
    await line(page, 'dolo', 2, 0);                           // 61.00
    await page.keyboard.press('Enter');                       // End of List
    await caretIn(page, '.tp-vch-foot input');
    await page.keyboard.type('Credit');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    await page.waitForFunction(() => TP.App.top().type === 'Sales' && Bill.state.lines.length === 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    // The next bill, one strip, 50 handed over.
    await freshSales(page);
    await page.keyboard.type('Ravi');
    await page.keyboard.press('Enter');
    await line(page, 'dolo', 1, 0);                           // 31.00 with the round off
    await page.keyboard.press('Enter');                       // End of List
    await caretIn(page, '.tp-vch-foot input');
    await page.locator('.tp-rbtn', { hasText: 'Change to Old Balance' }).waitFor();
    const row = page.locator(`${screen} .tp-frow`, { hasText: 'Received' });
    await row.locator('input').click();
    await page.keyboard.type('50');
    const note = (words) => row.locator('.tp-fnote').filter({ hasText: new RegExp(`^${words}$`) }).waitFor();
    await note('Change 19.00');
    await page.keyboard.press('Alt+b');
    await note('19.00 against the old due · change 0.00');
    await page.keyboard.press('Control+a');
    assert.match(await question(page), /^Print bill .+\?$/);
    await page.keyboard.press('n');
    // What went against the old due is taken off it behind the save.
    await page.waitForFunction(async () => ((await API.request('/payments?party=Ravi%20Kumar&limit=10')).payments || []).length > 0);
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    assert.equal((await partyPage(page, 'customer', 'Ravi Kumar')).owes, await page.evaluate(() => Money.money(42)));
  });

  await t.test('a figure typed in a line changes that line\'s own texts and the total in place', async () => {
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('.tp-gateway:not([hidden])');
    await page.evaluate(() => { Bill.forget(); TP.App.reset(TP.Main.gateway()); });
    await freshSales(page);
    await page.keyboard.press('Enter');                       // Party: Cash
    await line(page, 'dolo', 1, 0);
    await line(page, 'amox', 1, 0);
    // The box, its line, the key: each changes the line's Amount and the total.
    const cases = [['qty', 0, '3'], ['rate', 1, '9'], ['disc', 0, '5'], ['qty', 1, '2']];
    for (const [box, at, key] of cases) {
      const was = await page.evaluate(([b, i]) => {
        const scr = TP.App.top();
        const r = scr.rows[i];
        window.seen = [];
        window.watch = new MutationObserver((list) => window.seen.push(...list));
        window.watch.observe(scr.root, { childList: true, characterData: true, subtree: true });
        r[b].focus();
        return { total: scr.root.querySelector('.tp-tamt').textContent, amount: r.amount.textContent };
      }, [box, at]);
      await caretIn(page, `${screen} .tp-vgrid tbody tr:nth-child(${at + 1}) .tp-${box === 'qty' ? 'q' : box}`);
      await page.keyboard.press(key);
      await page.waitForFunction((t) => TP.App.top().root.querySelector('.tp-tamt').textContent !== t, was.total);
      const out = await page.evaluate(() => {
        const scr = TP.App.top();
        const list = [...window.seen, ...window.watch.takeRecords()];
        window.watch.disconnect();
        const el = (n) => (n.nodeType === Node.ELEMENT_NODE ? n : n.parentElement);
        const lines = scr.root.querySelector('.tp-vgrid tbody:not(.tp-tax)');
        const total = scr.root.querySelector('.tp-vch-totals');
        const inLines = list.filter((m) => lines.contains(m.target));
        return {
          rows: [...new Set(inLines.map((m) => scr.rows.findIndex((r) => r.tr.contains(m.target))))],
          swapped: list.filter((m) => m.type === 'childList' && (lines.contains(m.target) || total.contains(m.target)))
            .map((m) => el(m.target).className || el(m.target).tagName),
        };
      });
      const amount = await page.evaluate((i) => TP.App.top().rows[i].amount.textContent, at);
      assert.notEqual(amount, was.amount, `${box} on line ${at + 1}: its Amount`);
      assert.deepEqual(out.rows, [at], `${box} on line ${at + 1}: no other line is written`);
      assert.deepEqual(out.swapped, [], `${box} on line ${at + 1}: texts change in place`);
    }
  });

  await t.test('after every kind of edit the voucher shows the money a voucher drawn afresh over the same bill shows', async () => {
    await page.evaluate(() => { Bill.forget(); TP.App.reset(TP.Main.gateway()); });
    await freshSales(page);
    await page.keyboard.press('Enter');                       // Party: Cash
    await line(page, 'dolo', 2, 0);
    await line(page, 'amox', 1, 0);
    await line(page, 'cetz', 3, 0);
    // Each line's amount, the tax rows and the total: of the voucher on top, or
    // of one opened over it on the same bill and closed again.
    const money = (fresh) => page.evaluate(async (again) => {
      const read = (scr) => ({
        lines: scr.rows.filter((r) => r.line).map((r) => `${r.item.value}: ${r.amount.textContent}`),
        tax: [...scr.taxBody.rows].map((tr) => `${tr.cells[0].textContent}: ${tr.cells[1].textContent}`),
        total: scr.root.querySelector('.tp-tamt').textContent,
      });
      const under = TP.App.top();
      if (!again) return read(under);
      TP.Vouchers.open('Sales');
      if (TP.App.top() === under) throw new Error('no voucher opened over it');
      const out = read(TP.App.top());
      await TP.App.back(true);
      return out;
    }, fresh);
    const into = async (at, box, keys) => {
      await page.evaluate(([i, b]) => TP.App.top().rows[i][b].focus(), [at, box]);
      await caretIn(page, `${screen} .tp-vgrid tbody tr:nth-child(${at + 1}) .tp-${box === 'qty' ? 'q' : box}`);
      await page.keyboard.type(keys);
    };
    const keyOn = async (at, key) => {
      await page.evaluate((i) => TP.App.top().rows[i].qty.focus(), at);
      await page.keyboard.press(key);
    };
    // What is done, when it has been done, and whether the money shown moves with it.
    const edits = [
      ['a quantity', () => into(0, 'qty', '4'), () => Bill.state.lines[0].qty === 4, true],
      ['a rate', () => into(1, 'rate', '80'), () => Bill.state.lines[1].price === 80, true],
      ['a discount', () => into(2, 'disc', '10'), () => Bill.state.lines[2].discPct === 10, true],
      ['GST on top of every rate', () => keyOn(0, 'Alt+v'), () => Bill.gstMode() === 'extra', true],
      ['no GST on the bill', () => keyOn(1, 'Alt+w'), () => Bill.gstMode() === 'none', true],
      ['GST back at each rate', () => keyOn(2, 'Alt+w'), () => Bill.gstMode() === '', true],
      ['a line removed', () => keyOn(1, 'Alt+r'), () => Bill.state.lines.length === 2, true],
      ['a line put on again', async () => {
        await page.evaluate(() => TP.App.top().rows.find((r) => !r.line).item.focus());
        await line(page, 'amox', 2, 0);
      }, () => Bill.state.lines.length === 3, true],
      ['the party switched', async () => {
        await page.evaluate(() => TP.App.top().saleBox.party.focus());
        await caretIn(page, `${screen} .tp-vch-head input`);
        await page.keyboard.type('Ravi');
        await page.keyboard.press('Enter');
      }, () => Bill.state.customerName === 'Ravi Kumar', false],
      ['a quantity after it', () => into(0, 'qty', '1'), () => Bill.state.lines[0].qty === 1, true],
    ];
    let was = await money(false);
    for (const [what, act, done, moves] of edits) {
      await act();
      await page.waitForFunction(done);
      const shown = await money(false);
      assert.deepEqual(shown, await money(true), what);
      if (moves) assert.notDeepEqual(shown, was, `${what}: the money shown moves`);
      was = shown;
    }
  });
});
