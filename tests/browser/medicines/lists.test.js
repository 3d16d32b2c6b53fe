// The shelf on the shipped page against the real local service: the Medicines
// list with its search and count line, the batch a row shows, opening a row,
// a saved medicine going first, the Expiry and Low-stock screens, the offline
// notice from the kept copy, the 500-row cap, and outside words drawn as text.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openCounterPage, signUp: signUpOn } = require('../../lib/counter');

const openPage = (b) => openCounterPage(b);
const signUp = (b, page, phone) => signUpOn(b, page, { shop: 'Shelf Medicals', name: 'Meena', phone });

// An expiry `months` from this month, written MM/YY.
function monthsOut(months) {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth() + months, 1);
  return String(at.getMonth() + 1).padStart(2, '0') + '/' + String(at.getFullYear() % 100).padStart(2, '0');
}
const batch = (batchNo, expiryDate, stock, more = {}) => Object.assign({ batchNo, expiryDate, stock, mrp: 50, cost: 30 }, more);
const medicine = (name, batches, more = {}) => Object.assign({
  name, unit: 'Strip', mrp: 50, purchasePrice: 30, sellingPrice: 0, quantity: batches.reduce((s, x) => s + x.stock, 0),
}, more, { extra: Object.assign({ app: 'pharmacy', batches }, more.extra) });

const post = (page, body) => page.evaluate((x) => API.request('/products', { method: 'POST', body: x }).then((a) => a.product), body);
// One after another: the server keeps them in the order they came.
const postAll = (page, bodies) => page.evaluate(async (list) => {
  for (const x of list) await API.request('/products', { method: 'POST', body: x });
}, bodies);

// Reads the shelf afresh through the screen's own Refresh and waits for the list.
async function refresh(page) {
  await page.evaluate(() => show('medicines'));
  await page.click('#medRefresh');
  await page.waitForFunction(() => document.getElementById('medCount').textContent !== 'Reading…');
}
const screen = (page, prefix) => page.evaluate((p) => {
  const shown = (id) => { const el = document.getElementById(id); return el && !el.hidden ? el.textContent : ''; };
  return {
    count: document.getElementById(p + 'Count').textContent,
    // A medicine cell reads as its name alone; what is under the name is checked on its own.
    // The tick box cell of the bulk actions is not part of what a row says.
    rows: [...document.querySelectorAll(`#${p}Rows tr`)].map((tr) => [...tr.cells].filter((c) => !c.classList.contains('ls-tick')).map((c) => {
      const name = c.querySelector('.ls-name');
      return (name || c).textContent.trim();
    })),
    empty: shown(p + 'Empty'),
    more: shown(p + 'More'),
  };
}, prefix);
const names = (rows) => rows.map((r) => r[0]);
const search = async (page, text) => { await page.fill('#medSearch', text); return screen(page, 'med'); };

test('the shelf and its three screens', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openPage(b);
  await signUp(b, page, '9830000001');

  await t.test('an empty shelf says so on all three screens', async () => {
    await refresh(page);
    const s = await screen(page, 'med');
    assert.equal(s.count, '0 medicines');
    assert.equal(s.empty, 'No medicines yet — add the first one.');
    assert.deepEqual(s.rows, []);
    await page.evaluate(() => show('expiry'));
    assert.equal((await screen(page, 'exp')).empty, 'Nothing expiring in the next six months.');
    await page.evaluate(() => show('lowstock'));
    assert.equal((await screen(page, 'low')).empty, 'Nothing is below its reorder level.');
  });

  await t.test('lists the shelf, filters as it is typed, and shows the batch that goes next', async () => {
    await postAll(page, [
      medicine('Dolo 650', [batch('LATE', '2031-06', 10), batch('EARLY', '12/2030', 5)], { extra: { salt: 'Paracetamol 650', rack: 'A3' }, sku: 'D650', brand: 'Micro Labs' }),
      medicine('Crocin Advance', [batch('OLD', '03/24', 0), batch('NEWER', '09/24', 0), batch('UNDATED', '', 0)]),
      medicine('Pan 40', [batch('P1', '08/30', 3)], { minStock: 4 }),
    ]);
    await refresh(page);
    const s = await screen(page, 'med');
    assert.equal(s.count, '3 medicines');
    assert.deepEqual(names(s.rows), ['Dolo 650', 'Crocin Advance', 'Pan 40']);
    assert.equal(await page.textContent('#medRows tr:first-child .ls-under'), 'Paracetamol 650 · D650 · Micro Labs');
    const [dolo, crocin, pan] = s.rows;
    // Medicine, Rack, Pack, Stock, Batch, Expiry, Cost, MRP, Rate, Edit
    assert.deepEqual(dolo.slice(1, 9), ['A3', 'Strip', '15 Strip', 'EARLY', '12/2030', '₹30.00', '₹50.00', '—']);
    assert.deepEqual(crocin.slice(3, 6), ['0', 'NEWER', '09/24 · sold out']);
    // After the tick box cell.
    assert.equal(await page.getAttribute('#medRows tr:nth-child(2) td:nth-child(6)', 'class'), 'soldout');
    assert.equal(await page.getAttribute('#medRows tr:nth-child(3) td:nth-child(5)', 'class'), 'num low', '3 packs at a reorder level of 4');
    assert.equal(pan[3], '3 Strip');

    const cases = [
      ['dolo', '1 of 3', ['Dolo 650']],
      ['paracetamol', '1 of 3', ['Dolo 650']],        // by salt
      ['early', '1 of 3', ['Dolo 650']],              // by batch number
      ['zzzq', '0 of 3', []],
      ['', '3 medicines', ['Dolo 650', 'Crocin Advance', 'Pan 40']],
    ];
    for (const [text, count, expected] of cases) {
      const r = await search(page, text);
      assert.equal(r.count, count, text);
      assert.deepEqual(names(r.rows), expected, text);
      assert.equal(r.empty, expected.length ? '' : `Nothing matches “${text}”.`, text);
    }
  });

  await t.test('a row, its Edit button or Enter on it opens the medicine form on that medicine', async () => {
    const openers = [
      async () => page.click('#medRows tr:nth-child(3) td:nth-child(2)'),
      async () => page.click('#medRows tr:nth-child(3) [data-edit]'),
      async () => { await page.focus('#medRows tr:nth-child(3)'); await page.keyboard.press('Enter'); },
    ];
    for (const open of openers) {
      await page.evaluate(() => show('medicines'));
      await open();
      await page.waitForSelector('#view-medicine:not([hidden])');
      assert.equal(await page.inputValue('#view-medicine [data-field="name"]'), 'Pan 40');
    }
    await page.evaluate(() => show('medicines'));
    await page.click('#medNew');
    await page.waitForSelector('#view-medicine:not([hidden])');
    assert.equal(await page.inputValue('#view-medicine [data-field="name"]'), '', '+ New medicine opens it empty');
  });

  await t.test('a medicine saved in the form goes first at once, without a read', async () => {
    const reads = [];
    const onRequest = (r) => { if (r.method() === 'GET' && new URL(r.url()).pathname === '/api/products') reads.push(r.url()); };
    page.on('request', onRequest);
    await page.fill('#view-medicine [data-field="name"]', 'Azee 500');
    await page.fill('#view-medicine .mf-batches tbody tr:nth-child(1) input[data-col="stock"]', '6');
    await page.fill('#view-medicine .mf-batches tbody tr:nth-child(1) input[data-col="mrp"]', '120');
    await page.click('#view-medicine [data-save]');
    await page.waitForSelector('#view-medicines:not([hidden])');
    page.off('request', onRequest);
    const s = await screen(page, 'med');
    assert.equal(s.count, '4 medicines');
    assert.equal(s.rows[0][0], 'Azee 500');
    assert.deepEqual(reads, []);
    assert.ok((await page.$$eval('.toast', (els) => els.map((e) => e.textContent))).includes('Saved'));
    // The server files it last; a read puts the shelf in the server's order.
    await refresh(page);
    assert.equal(names((await screen(page, 'med')).rows).at(-1), 'Azee 500');
  });

  await t.test('Expiry lists what is gone or near, worst first, and stops one month past the margin', async () => {
    await page.evaluate(() => Settings.set('expiryMonths', 3));
    await post(page, medicine('Expiry Test', [
      batch('SIX', monthsOut(6), 4),       // inside the margin: listed, not marked
      batch('SEVEN', monthsOut(7), 4),     // beyond it
      batch('NOW', monthsOut(0), 2),       // this month: soon, 0 months
      batch('GONE', monthsOut(-1), 1),     // last month: expired, first
      batch('EMPTY', monthsOut(0), 0),     // nothing left to lose
      batch('', 'someday', 5),             // unreadable: left off
    ], { purchasePrice: 10 }));
    await refresh(page);
    await page.evaluate(() => show('expiry'));
    const s = await screen(page, 'exp');
    assert.deepEqual(s.rows, [
      ['Expiry Test', 'GONE', `${monthsOut(-1)} · expired`, '1', '₹10.00'],
      ['Expiry Test', 'NOW', `${monthsOut(0)} · 0m`, '2', '₹20.00'],
      ['Expiry Test', 'SIX', monthsOut(6), '4', '₹40.00'],
    ]);
    assert.equal(s.count, '3 batches · ₹70.00 at cost');
    assert.equal(await page.getAttribute('#expRows tr:nth-child(1) td:nth-child(3)', 'class'), 'expired');
    assert.equal(await page.getAttribute('#expRows tr:nth-child(2) td:nth-child(3)', 'class'), 'soon');

    // A wider warning window marks the six-month batch too.
    await page.evaluate(() => Settings.set('expiryMonths', 6));
    await page.evaluate(() => show('expiry'));
    assert.deepEqual((await screen(page, 'exp')).rows.map((r) => r[2]),
      [`${monthsOut(-1)} · expired`, `${monthsOut(0)} · 0m`, `${monthsOut(6)} · 6m`, monthsOut(7)]);
    await page.evaluate(() => Settings.set('expiryMonths', 3));
  });

  await t.test('Low stock by the medicine\'s own level, else the shop\'s, furthest below first', async () => {
    await postAll(page, [
      medicine('Own Level', [batch('O1', '01/31', 4)], { minStock: 10 }),
      medicine('Shop Level', [batch('S1', '01/31', 5)]),
      medicine('Above Shop Level', [batch('A1', '01/31', 6)]),
      medicine('Out Entirely', [batch('X1', '01/31', 0)], { extra: { rack: 'B1' }, brand: 'Cipla' }),
      medicine('Delivery Charge', [], { isService: true, quantity: 0 }),
    ]);
    await refresh(page);
    await page.evaluate(() => Settings.set('lowDefault', 5));
    await page.evaluate(() => show('lowstock'));
    let s = await screen(page, 'low');
    const mine = s.rows.filter((r) => ['Own Level', 'Shop Level', 'Out Entirely', 'Above Shop Level', 'Delivery Charge'].includes(r[0]));
    assert.deepEqual(mine, [
      ['Out Entirely', 'B1', '0', '5 shop', 'Cipla'],
      ['Own Level', '—', '4', '10', '—'],
      ['Shop Level', '—', '5', '5 shop', '—'],
    ]);
    assert.equal(s.count, `${s.rows.length} to reorder`);
    assert.equal(await page.getAttribute('#lowRows tr:first-child td:nth-child(3)', 'class'), 'num out');

    await page.evaluate(() => Settings.set('lowDefault', 0));
    await page.evaluate(() => show('lowstock'));
    s = await screen(page, 'low');
    assert.deepEqual(names(s.rows), ['Own Level', 'Pan 40'], 'only the medicines with a level of their own');
    await page.evaluate(() => Settings.set('lowDefault', 5));
  });

  await t.test('a filed purchase puts what it touched on the shelf and into the kept copy at once', async () => {
    const all = await page.evaluate(() => API.request('/products?limit=500').then((a) => a.products));
    const pan = Object.assign({}, all.find((m) => m.name === 'Pan 40'), { quantity: 40 });
    pan.extra = Object.assign({}, pan.extra, { batches: [{ batchNo: 'P1', expiryDate: '08/30', stock: 40, mrp: 50, cost: 30 }] });
    const bought = medicine('Bought Just Now', [batch('N1', '05/31', 12)], { _id: 'not-yet-read-1' });
    // The purchase voucher is stood in for: the page hands it the shelf and what to call once it is filed.
    await page.evaluate(() => {
      window.realDraw = Purchase.draw;
      Purchase.draw = (pane, meds, o) => { window.filed = o.onSaved; };
      show('purchase');
    });
    await page.evaluate((list) => window.filed(list), [pan, bought, { name: 'No id, not kept' }]);
    await page.evaluate(() => { Purchase.draw = window.realDraw; show('medicines'); });
    const s = await screen(page, 'med');
    assert.equal(s.rows[0][0], 'Bought Just Now');
    assert.equal(s.rows.find((r) => r[0] === 'Pan 40')[3], '40 Strip');
    assert.equal(s.rows.some((r) => r[0] === 'No id, not kept'), false);
    await page.waitForFunction(() => Shelf.last('medicines').then((k) => {
      const rows = (k && k.rows) || [];
      return rows[0] && rows[0].name === 'Bought Just Now' && rows.some((m) => m.name === 'Pan 40' && m.quantity === 40);
    }), null, { timeout: 5000 });
  });

  await t.test('names, salts and companies from outside are drawn as text', async () => {
    const evil = '<img src=x onerror="window.hacked=1">Bad & "Co"';
    await post(page, medicine(evil, [batch('<b>B</b>', monthsOut(1), 1)], { extra: { salt: '<script>window.hacked=2</script>', rack: '<i>R</i>' }, brand: '<u>Co</u>', minStock: 3 }));
    await refresh(page);
    const s = await search(page, 'Bad');
    assert.equal(s.rows.length, 1);
    assert.equal(await page.textContent('#medRows .ls-name'), evil);
    assert.equal(await page.textContent('#medRows .ls-under'), '<script>window.hacked=2</script> · <u>Co</u>');
    assert.equal(s.rows[0][1], '<i>R</i>');
    assert.equal(s.rows[0][4], '<b>B</b>');
    await page.evaluate(() => show('expiry'));
    await page.evaluate(() => show('lowstock'));
    const tags = await page.evaluate(() => ['medRows', 'expRows', 'lowRows'].map((id) =>
      [...document.getElementById(id).querySelectorAll('img, script, b, i, u')].filter((el) => !el.matches('.ls-under > b')).length));
    assert.deepEqual(tags, [0, 0, 0]);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    await page.evaluate(() => show('medicines'));
    await search(page, '');
  });

  await t.test('a read that cannot reach the server shows the kept copy and says how old it is', async () => {
    const before = await screen(page, 'med');
    await page.route('**/api/products**', (r) => r.abort('internetdisconnected'));
    try {
      await page.click('#medRefresh');
      await page.waitForSelector('.toast.bad');
      const words = await page.textContent('.toast.bad');
      assert.match(words, /^Offline — catalogue as of \S.+$/);
      assert.deepEqual((await screen(page, 'med')).rows, before.rows, 'the kept rows stay on screen');

      // With nothing kept, the failure takes the list's place.
      await page.evaluate(() => new Promise((resolve) => {
        const r = indexedDB.deleteDatabase('ph_shelf');
        r.onsuccess = r.onerror = r.onblocked = () => resolve();
      }));
      await page.click('#medRefresh');
      await page.waitForFunction(() => !document.getElementById('medEmpty').hidden);
      const s = await screen(page, 'med');
      assert.match(s.empty, /^Could not read the catalogue — .+/);
      assert.equal(s.count, '');
      assert.deepEqual(s.rows, []);
    } finally {
      await page.unroute('**/api/products**');
    }
    await refresh(page);
    assert.equal((await screen(page, 'med')).rows.length, before.rows.length);
  });

  await t.test('a page opened again draws the kept copy, then the server\'s rows; with the line down the kept copy stays', async () => {
    const before = names((await screen(page, 'med')).rows);
    await post(page, medicine('Added Elsewhere', [batch('E1', '10/31', 2)]));
    await page.reload();
    await page.waitForFunction((n) => document.querySelectorAll('#medRows tr').length === n, before.length + 1);
    assert.deepEqual(names((await screen(page, 'med')).rows), [...before, 'Added Elsewhere']);

    await page.route('**/api/products**', (r) => r.abort('internetdisconnected'));
    try {
      await page.reload();
      await page.waitForSelector('.toast.bad');
      assert.match(await page.textContent('.toast.bad'), /^Offline — catalogue as of \S.+$/);
      await page.evaluate(() => show('medicines'));
      assert.deepEqual(names((await screen(page, 'med')).rows), [...before, 'Added Elsewhere']);
    } finally {
      await page.unroute('**/api/products**');
    }
  });

  await t.test('draws at most 500 rows and says how many it left off', async () => {
    // The last test left the line known to be down: a read that answers brings it
    // back, or the writes below would rightly wait in the offline queue.
    await refresh(page);
    const have = (await screen(page, 'med')).rows.length;
    const more = Array.from({ length: 501 - have }, (_, i) => medicine('Filler ' + String(i).padStart(3, '0'), [batch('F' + i, '10/31', 20)]));
    await page.evaluate((list) => Promise.all(list.map((x) => API.request('/products', { method: 'POST', body: x }))), more);
    await refresh(page);
    const s = await screen(page, 'med');
    assert.equal(s.count, '501 medicines');
    assert.equal(s.rows.length, 500);
    assert.equal(s.more, 'Showing the first 500 of 501. Search to find any of the others.');
    const one = await search(page, 'Filler 007');
    assert.equal(one.more, '', 'the line goes when everything matching is drawn');
    await search(page, '');
  });

  await t.test('offers a newer national list once per edition, and installs it when asked', async () => {
    const offer = () => page.evaluate(() => { const el = document.getElementById('medOffer'); return el.hidden ? '' : el.textContent; });
    await page.evaluate(() => { localStorage.setItem('ph_master_rows', '10'); localStorage.setItem('ph_master_edition', 'an older one'); });
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('medOffer').hidden);
    assert.match(await offer(), /^A newer medicine list is ready\. 63,684 Indian medicines by name and maker, .+Update the list Not now$/);
    await page.click('#medOffer [data-offer="later"]');
    assert.equal(await offer(), '');
    assert.equal(await page.evaluate(() => localStorage.getItem('ph_master_note_off')), await page.evaluate(() => Master.EDITION));
    await refresh(page);
    assert.equal(await offer(), '', 'the same edition is not offered again');

    await page.evaluate(() => localStorage.setItem('ph_master_note_off', 'an older one'));
    await refresh(page);
    await page.click('#medOffer [data-offer="update"]');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'The new medicine list is on this computer'), null, { timeout: 60000 });
    assert.equal(await offer(), '');
    assert.equal(await page.evaluate(() => Master.stale()), false);
  });

  await t.test('a read that lands after a sign-out leaves the shop\'s medicines out of the page', async () => {
    const held = [];
    // The read's last request is held until the person has signed out.
    await page.route('**/api/products**', (r) => {
      if (new URL(r.request().url()).searchParams.get('limit') === '1') held.push(r);
      else r.continue();
    });
    try {
      await page.reload();
      await page.waitForFunction(() => document.querySelectorAll('#medRows tr').length > 0);   // the kept copy
      for (let i = 0; i < 100 && !held.length; i++) await new Promise((r) => setTimeout(r, 20));
      assert.equal(held.length, 1, 'the fresh read is on its way');
      assert.equal(await page.evaluate(() => signOut()), true);
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/products');
      await held[0].continue();
      await answered;
      await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    } finally {
      await page.unroute('**/api/products**');
    }
    await page.evaluate(() => show('expiry'));
    const s = await screen(page, 'exp');
    assert.deepEqual(s.rows, []);
    assert.equal(s.empty, 'Nothing expiring in the next six months.');
  });

  assert.deepEqual(page.problems, []);
  await page.close();
});
