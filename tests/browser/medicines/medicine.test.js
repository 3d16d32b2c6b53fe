// The medicine form in Chromium against the real local service: its refusals,
// the batch names it reads and writes, a save and re-open round trip, stock sold
// on another counter while the form is open, and outside words drawn as text.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser, addScripts } = require('../../lib/browser');
const { signUpByApi } = require('../../lib/counter');

const SCRIPTS = ['/js/core/api.js', '/js/core/settings.js', '/js/core/money.js', '/js/core/dates.js', '/js/counter/bill.js', '/js/counter/billing.js', '/js/core/walk.js',
  '/js/medicines/hsn-data.js', '/js/medicines/hsn.js', '/js/medicines/medicine.js'];
const STYLES = ['/css/form.css', '/css/billing.css'];

// A page of the service's origin with only these scripts: the shell page's own
// scripts are left out so that neighbours can be stood in for.
async function formPage(b, { before = null, scripts = SCRIPTS } = {}) {
  const page = await b.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  await page.goto(b.svc.origin + '/api/health');
  await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body><div id="pane"></div></body></html>');
  if (before) await page.evaluate(before);
  for (const url of STYLES) await page.addStyleTag({ url });
  await addScripts(page, scripts);
  return page;
}
const row = (n, col) => `.mf-batches tbody tr:nth-child(${n}) input[data-col="${col}"]`;
const box = (name) => `.mf [data-field="${name}"]`;

const signUp = (b, page, phone) => signUpByApi(b, page, phone);

// Opens the form on a medicine (or a new one) with a shelf; saves and backs are counted.
const openForm = (page, product, shelf = []) => page.evaluate(([p, s]) => {
  window.saved = []; window.backs = 0;
  Medicine.mount(document.getElementById('pane'), () => s);
  Medicine.open(p, (x) => window.saved.push(x), () => { window.backs++; });
}, [product, shelf]);

async function pressSave(page) {
  await page.click('[data-save]');
  await page.waitForFunction(() => window.saved.length || !document.querySelector('[data-save]').disabled);
}
const errorText = (page) => page.evaluate(() => {
  const e = document.querySelector('.mf-error');
  return e.hidden ? '' : e.textContent;
});
const stored = (page, id) => page.evaluate((i) => API.request('/products/' + i).then((a) => a.product), id);
const post = (page, body) => page.evaluate((b) => API.request('/products', { method: 'POST', body: b }).then((a) => a.product), body);

test('the medicine form', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await formPage(b);
  await signUp(b, page, '9820000001');

  await t.test('each refusal in its own words, nothing written', async () => {
    await openForm(page, null);
    const steps = [
      [async () => {}, 'A medicine needs a name.'],
      [() => page.fill(box('name'), 'Crocin Advance'), 'Type the MRP and the stock — the batch no. and expiry can stay empty for an item that has none.'],
      [() => page.fill(row(1, 'stock'), '5'), 'Every batch needs its MRP — it is what the customer may be charged.'],
      [async () => { await page.fill(row(1, 'mrp'), '60'); await page.fill(row(1, 'sale'), '60.01'); },
        'A sale rate above the MRP is not allowed — the MRP is the most a customer may be charged.'],
      [async () => { await page.fill(row(1, 'sale'), '58'); await page.fill(row(1, 'exp'), '1327'); },
        'The expiry "13/27" is not a month — type it as MM/YY, or leave it empty.'],
    ];
    for (const [act, words] of steps) {
      await act();
      await pressSave(page);
      assert.equal(await errorText(page), words);
    }
    await page.fill(box('name'), '   ');
    await page.click('[data-save]');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.field), 'name', 'the caret goes to the name');
    const list = await page.evaluate(() => API.request('/products?limit=5'));
    assert.equal(list.total, 0);
    assert.deepEqual(await page.evaluate(() => [window.saved.length, window.backs]), [0, 0]);
  });

  await t.test('a refused batch is brought into view under the bar, its sentence over it and the caret in its box', async () => {
    await page.setViewportSize({ width: 1200, height: 420 });
    try {
      await openForm(page, null);
      await page.fill(box('name'), 'Crocin Advance');
      await page.fill(row(1, 'stock'), '5');
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.click('[data-save]');
      await page.waitForSelector('.mf-error:not([hidden])');
      const seen = await page.evaluate(() => {
        const rect = (el) => el.getBoundingClientRect();
        const bar = rect(document.querySelector('.mf .topbar')), err = rect(document.querySelector('.mf-error'));
        const mrp = document.querySelector('.mf-batches tbody tr:nth-child(1) input[data-col="mrp"]');
        return { barBottom: bar.bottom, errTop: err.top, errBottom: err.bottom, mrpTop: rect(mrp).top, mrpBottom: rect(mrp).bottom,
          height: innerHeight, caret: document.activeElement === mrp, words: document.querySelector('.mf-error').textContent };
      });
      assert.equal(seen.words, 'Every batch needs its MRP — it is what the customer may be charged.');
      assert.ok(seen.errTop >= seen.barBottom - 1 && seen.errBottom <= seen.height, `sentence at ${seen.errTop}–${seen.errBottom}, bar ends ${seen.barBottom}`);
      assert.ok(seen.mrpTop >= seen.barBottom - 1 && seen.mrpBottom <= seen.height, `MRP box at ${seen.mrpTop}–${seen.mrpBottom}`);
      assert.equal(seen.caret, true, 'the caret is in the MRP box');
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  await t.test('a new medicine saved, re-opened and saved unchanged keeps every figure', async () => {
    await openForm(page, null);
    await page.fill(box('name'), 'Dolo 650');
    await page.fill(box('brand'), 'Micro Labs');
    await page.fill(box('salt'), 'Paracetamol 650mg');
    await page.fill(box('perPack'), '15');
    await page.fill(box('schemeBuy'), '10');
    await page.fill(box('schemeFree'), '1');
    await page.selectOption(box('gst'), '5');
    await page.fill(row(1, 'batchNo'), 'D1');
    await page.fill(row(1, 'exp'), '0627');
    await page.fill(row(1, 'stock'), '10');
    await page.fill(row(1, 'free'), '1');
    await page.fill(row(1, 'mrp'), '30');
    await page.fill(row(1, 'cost'), '20');
    await page.click('.mf-add');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.col), 'batchNo', 'the caret is in the new row');
    assert.equal(await page.inputValue(row(2, 'mrp')), '30', 'the new row copies the last one\'s prices');
    await page.fill(row(2, 'batchNo'), 'D2');
    await page.fill(row(2, 'stock'), '5');
    await page.fill(row(2, 'mrp'), '32');
    assert.match(await page.textContent('.mf-stock'), /^In stock: 16 Strip — added up from the batches\.$/);
    await pressSave(page);
    assert.equal(await errorText(page), '');
    const first = await page.evaluate(() => window.saved[0]);
    assert.equal(await page.evaluate(() => window.backs), 1, 'back runs after a save');
    const rec = await stored(page, first._id);
    assert.deepEqual(rec.extra.batches.map((x) => [x.batchNo, x.expiryDate, x.stock, x.free, x.mrp]),
      [['D1', '06/27', 11, 1, 30], ['D2', '', 5, 0, 32]]);
    assert.deepEqual([rec.quantity, rec.mrp, rec.purchasePrice, rec.gstRate, rec.unit, rec.category], [16, 32, 20, '5%', 'Strip', 'Health']);
    assert.deepEqual(rec.extra.scheme, { buy: 10, free: 1, till: '' });
    assert.deepEqual([rec.extra.unitsPerPack, rec.extra.looseUnit, rec.extra.app], [15, 'Tab', 'pharmacy']);

    // Another client links a barcode; the form has no box for it.
    await page.evaluate((id) => API.request('/products/' + id, { method: 'PUT', body: { 'extra.barcodes': ['8901'] } }), rec._id);
    await openForm(page, await stored(page, rec._id));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.mf-batches tbody tr')].map((tr) =>
      [...tr.querySelectorAll('input')].slice(0, 6).map((i) => i.value))),
    [['D1', '06/27', '', '10', '1', '30'], ['D2', '', '', '5', '0', '32']]);
    assert.equal(await page.textContent('.mf .pg-head h2'), 'Edit medicine');
    assert.equal(await page.textContent('[data-save]'), 'Save changes');
    await pressSave(page);
    const again = await stored(page, rec._id);
    assert.deepEqual(again.extra.batches, rec.extra.batches);
    assert.deepEqual([again.quantity, again.extra.barcodes], [16, ['8901']]);
  });

  await t.test('older batch names: shown in the boxes, written back only where they were', async () => {
    const made = await post(page, {
      name: 'Azee 500', mrp: 70, purchasePrice: 50, gstRate: '12%', unit: 'Strip', quantity: 9,
      extra: { app: 'pharmacy', batches: [
        { batch: 'A1', exp: '2027-05', qty: 4, purchaseRate: 50, saleRate: 68, mrp: 70, ptr: 55, own: 'kept' },
        { batchNo: 'A2', expiry: '11/26', stock: 5, cost: 52, sale: 69, retailRate: 69, mrp: 71, tradeRate: 60 },
      ] },
    });
    await openForm(page, made);
    // [row, box, shown]
    const shown = [
      [1, 'batchNo', 'A1'], [1, 'exp', '05/27'], [1, 'stock', '4'], [1, 'cost', '50'], [1, 'sale', '68'],
      [2, 'batchNo', 'A2'], [2, 'exp', '11/26'], [2, 'stock', '5'], [2, 'cost', '52'], [2, 'sale', '69'],
    ];
    for (const [n, col, v] of shown) assert.equal(await page.inputValue(row(n, col)), v, `row ${n} ${col}`);
    assert.equal(await page.inputValue(box('gst')), '12', 'a stored 12% is offered and kept');
    await page.fill(row(2, 'sale'), '');
    await pressSave(page);
    const rec = await stored(page, made._id);
    const [a1, a2] = rec.extra.batches;
    // [batch, key, written]
    const written = [
      [a1, 'batchNo', 'A1'], [a1, 'batch', 'A1'], [a1, 'expiryDate', '2027-05'], [a1, 'qty', 4], [a1, 'stock', 4],
      [a1, 'purchaseRate', 50], [a1, 'sale', 68], [a1, 'saleRate', undefined], [a1, 'wholesale', 55],
      [a1, 'wholesaleRate', 55], [a1, 'ptr', undefined], [a1, 'own', 'kept'],
      [a2, 'qty', undefined], [a2, 'purchaseRate', undefined], [a2, 'batch', undefined], [a2, 'sale', undefined],
      [a2, 'retailRate', undefined], [a2, 'tradeRate', undefined], [a2, 'wholesale', 60], [a2, 'expiry', '11/26'],
    ];
    for (const [bt, key, v] of written) assert.deepEqual(bt[key], v, `${bt.batchNo} ${key}`);
    assert.equal(rec.gstRate, '12%');
  });

  await t.test('stock sold on another counter while the form is open is not written over', async () => {
    const made = await post(page, { name: 'Pan 40', mrp: 100, purchasePrice: 60, unit: 'Strip', quantity: 12,
      extra: { app: 'pharmacy', batches: [{ batchNo: 'P1', expiryDate: '08/27', stock: 12, free: 2, mrp: 100, cost: 60 }] } });
    await openForm(page, made);
    await page.fill(box('name'), 'Pan 40 Tablet');
    await page.fill(row(1, 'mrp'), '105');
    // The other counter sells 5 (the 2 free first) and a purchase adds a batch.
    await page.evaluate((id) => API.request('/products/' + id, { method: 'PUT', body: { quantity: 27, extra: { app: 'pharmacy',
      batches: [{ batchNo: 'P1', expiryDate: '08/27', stock: 7, free: 0, mrp: 100, cost: 60 },
        { batchNo: 'P2', expiryDate: '01/28', stock: 20, mrp: 110, cost: 62 }] } } }), made._id);
    await pressSave(page);
    assert.equal(await errorText(page), '');
    const rec = await stored(page, made._id);
    assert.equal(rec.name, 'Pan 40 Tablet');
    assert.deepEqual(rec.extra.batches.map((x) => [x.batchNo, x.stock, x.free, x.mrp]), [['P1', 7, 0, 105], ['P2', 20, undefined, 110]]);
    assert.equal(rec.quantity, 27);
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('.toast')].some((n) => /another computer/.test(n.textContent))));
  });

  await t.test('a failed save leaves the form ready to save again', async () => {
    await openForm(page, { _id: 'no-such-id', name: 'Ghost', extra: { batches: [{ batchNo: 'G', stock: 1, mrp: 10 }] } });
    await pressSave(page);
    assert.equal(await errorText(page), 'There is no such product record.');
    assert.deepEqual(await page.evaluate(() => {
      const s = document.querySelector('[data-save]');
      return [s.disabled, s.textContent, window.backs];
    }), [false, 'Save changes', 0]);
  });

  await t.test('names, salts and companies from outside show as text', async () => {
    const evil = '<img src=x onerror="window.__hit=1">';
    const made = await post(page, { name: 'Evil ' + evil, brand: 'Co ' + evil, category: 'Cat ' + evil, mrp: 10,
      extra: { salt: 'Salt ' + evil, batches: [{ batchNo: evil, stock: 1, mrp: 10 }] } });
    await page.evaluate((e) => {
      window.Master = { search: async () => [{ name: 'Row ' + e, mfr: 'Mfr ' + e, salt: 'S ' + e, unit: 'Strip', mrp: 12 }] };
    }, evil);  // the national list is not installed here: a stand-in answers
    await openForm(page, made, [made]);
    await page.fill(box('name'), 'Evil row');
    await page.waitForSelector('.mf-pick');
    await page.waitForTimeout(50);
    const seen = await page.evaluate(() => ({
      imgs: document.querySelectorAll('#pane img').length,
      head: document.querySelector('.mf-name').textContent,
      pick: document.querySelector('.mf-pick').textContent,
      company: [...document.querySelectorAll('datalist option')].map((o) => o.value).find((v) => v.startsWith('Co ')),
      hit: window.__hit,
    }));
    assert.deepEqual(seen, { imgs: 0, head: 'Evil ' + evil, pick: `Row ${evil}Mfr ${evil}S ${evil}Strip₹12.00`, company: 'Co ' + evil, hit: undefined });
    await page.evaluate(() => { delete window.Master; });
    assert.deepEqual(page.errors, []);
  });
});

test('the form in a trading shop, with the national list, the schedule and HSN neighbours', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await formPage(b, { scripts: SCRIPTS.filter((u) => u !== '/js/core/settings.js'), before: () => {
    window.Settings = { get: (k) => ({ bizType: 'wholesale', wholesaleRule: 'mrp', ptrOn: 'auto', ptsOn: 'ptr', ptsPct: 10,
      dispOn: '', tradeExGst: true, gstEnabled: true })[k] };
    window.DrugSchedule = {
      of: (s) => (/cefixime/i.test(s) ? { code: 'H1', molecule: 'cefixime' } : /amoxycillin/i.test(s) ? { code: 'H', molecule: 'amoxycillin' } : null),
      pretty: (m) => m.replace(/\b\w/g, (c) => c.toUpperCase()),
      LABEL: { H1: 'Schedule H1 — prescription + separate register', H: 'Schedule H — prescription only' },
    };
    window.Master = { search: async (q) => {
      await new Promise((r) => setTimeout(r, q.includes('slow') ? 300 : 0));
      return [{ name: 'Taxim O 200 Tablet', mfr: 'Alkem', salt: 'Cefixime 200mg', unit: 'Strip', form: 'Tablet', perPack: 10, mrp: 120 }];
    } };
  } });

  await t.test('schedule read off the salt: H1 filled, H only suggested', async () => {
    await openForm(page, null);
    await page.fill(box('salt'), 'Amoxycillin 500mg');
    assert.equal(await page.inputValue(box('schedule')), '');
    assert.equal(await page.textContent('.mf [data-field="schedule"] + .mf-hint'),
      'Amoxycillin — usually Schedule H — prescription only. Left for you to set.');
    await page.fill(box('salt'), 'Cefixime 200mg');
    assert.equal(await page.inputValue(box('schedule')), 'H1');
  });

  await t.test('HSN follows a soap form; a typed code stays; GST comes from the heading', async () => {
    await openForm(page, null);
    assert.deepEqual([await page.inputValue(box('hsn')), await page.inputValue(box('gst'))], ['3004', '5']);
    await page.selectOption(box('form'), 'Other');
    await page.evaluate(() => { const s = document.querySelector('.mf [data-field="form"]'); s.add(new Option('Soap bar', 'Soap bar')); s.value = 'Soap bar'; s.dispatchEvent(new Event('change')); });
    assert.equal(await page.inputValue(box('hsn')), '3401');
    assert.match(await page.textContent('.mf-note'), /^Soap · GST 18%$/);
    await page.fill(box('hsn'), '3005');
    await page.selectOption(box('form'), 'Tablet');
    assert.equal(await page.inputValue(box('hsn')), '3005');
    await page.fill(box('hsn'), '99999999');
    assert.equal(await page.textContent('.mf-note'), 'Not a heading in the GST schedule — kept as typed.');
    assert.equal(await page.inputValue(box('gst')), '5', 'a code with no rate leaves the last one');
    // Typed one key at a time, the rate follows the whole code as it stands.
    await page.fill(box('hsn'), '');
    await page.focus(box('hsn'));
    await page.keyboard.type('9025');
    assert.equal(await page.inputValue(box('gst')), '18');
    await page.fill(box('hsn'), '3004');
    assert.equal(await page.inputValue(box('gst')), '5');
    // A rate the chemist chose stays whatever the code.
    await page.selectOption(box('gst'), '28');
    await page.fill(box('hsn'), '');
    await page.focus(box('hsn'));
    await page.keyboard.type('9025');
    assert.equal(await page.inputValue(box('gst')), '28');
  });

  await t.test('values the lists do not hold stay as stored; bad figures and codes are refused in the box', async () => {
    const stored = { _id: 'own-1', name: 'Own Kit', unit: 'Kit', mrp: 90, quantity: 2, gstRate: '5%', hsnCode: '3004',
      extra: { app: 'pharmacy', form: 'Eye Drop', storage: 'Fridge', batches: [{ batchNo: 'K1', expiryDate: '10/30', stock: 2, mrp: 90, cost: 60 }] } };
    await openForm(page, stored);
    assert.deepEqual(await page.evaluate(() => ['form', 'storage', 'unit'].map((f) => document.querySelector(`.mf [data-field="${f}"]`).value)),
      ['Eye Drop', 'Fridge', 'Kit']);
    const refused = async (fill, words) => {
      await fill();
      await page.click('.mf [data-save]');
      assert.equal(await page.textContent('.mf-error'), words);
    };
    await refused(() => page.fill(box('hsn'), 'bandage'),
      'An HSN code is 4, 6 or 8 digits — type the code (pick one from the list), or leave the box empty.');
    await page.fill(box('hsn'), '3004');
    await refused(() => page.fill(box('minStock'), '-3'), 'Reorder below cannot be under 0 — type 0 or more, or leave it empty.');
    await page.fill(box('minStock'), '');
    await refused(() => page.fill(row(1, 'stock'), '-1'), 'A batch cannot hold less than nothing — type the stock as 0 or more.');
    await page.fill(row(1, 'stock'), '2');
    await refused(() => page.fill(row(1, 'cost'), '-60'), 'A purchase rate cannot be below 0 — type what the batch cost, or leave it empty.');
  });

  await t.test('Enter takes the national-list row shown first, keeps a typed company and fills the blank MRP with its trade levels', async () => {
    await openForm(page, null);
    await page.fill(box('brand'), 'My Distributor');
    await page.focus(box('name'));
    await page.keyboard.type('taxim');
    await page.waitForSelector('.mf-pick');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.field), 'name', 'the caret stays to check the pick');
    assert.deepEqual(await page.evaluate(() => ['name', 'brand', 'salt', 'perPack', 'schedule'].map((f) => document.querySelector(`.mf [data-field="${f}"]`).value)),
      ['Taxim O 200 Tablet', 'My Distributor', 'Cefixime 200mg', '10', 'H1']);
    assert.deepEqual([await page.inputValue(row(1, 'mrp')), await page.inputValue(row(1, 'wholesale')), await page.inputValue(row(1, 'pts'))],
      ['120', '91.43', '82.29']);
    assert.equal(await page.textContent('.mf-namebox .mf-hint'), 'Filled in from the national list — Alkem.');
    assert.equal(await page.evaluate(() => document.querySelector('.mf-suggest').hidden), true);
  });

  await t.test('an answer that arrives after the caret moved on opens no list', async () => {
    await openForm(page, null);
    await page.focus(box('name'));
    await page.keyboard.type('slow one');
    await page.waitForTimeout(150);
    await page.focus(box('brand'));
    await page.waitForTimeout(400);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.mf-pick').length), 0);
  });

  await t.test('a PTR typed by hand stays; its PTS is worked from it; Fill rates forces', async () => {
    await openForm(page, null);
    await page.fill(row(1, 'mrp'), '120');
    await page.fill(row(1, 'wholesale'), '90');
    assert.deepEqual([await page.inputValue(row(1, 'wholesale')), await page.inputValue(row(1, 'pts'))], ['90', '81']);
    await page.fill(row(1, 'cost'), '70');
    assert.equal(await page.inputValue(row(1, 'wholesale')), '90');
    await page.click('text=Fill rates from formula');
    assert.equal(await page.inputValue(row(1, 'wholesale')), '91.43');
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('.toast')].some((n) => n.textContent === 'Rates filled from the formula')));
  });
});
