// The returns by the keyboard on the counter's page against the real service:
// a quarter set with F2 saves the quarter's file, holding what the ordinary
// GST screen saves; a blank GSTIN refuses Alt+J; a composition shop files none.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const { gridRows, waitText, menu, typeBox, period } = require('../../lib/look-reports');
const { shelfIds } = require('../../lib/shelf');

const OWNER = { shop: 'Return Medicals', name: 'Rekha', phone: '9830000801', password: 'secret1' };
const GSTIN = '27AAPFU0939F1ZV';

const rightKeys = (page) => page.evaluate(() => [...document.querySelectorAll('.tp-rbtn .tp-bkey')].map((k) => k.textContent));


test('GSTR-1 by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, OWNER);
  const ids = await shelfIds(page, ['Dolo 650']);
  await page.evaluate(async (ids) => {
    const item = (name, total) => ({ productId: ids[name], productName: name, qty: 1, total, price: total, gstType: 'include', gstRate: 12, hsnCode: '30049099', unit: 'strip' });
    for (const [day, total] of [['2026-04-20', 1120], ['2026-05-03', 2240], ['2026-06-28', 560]]) {
      await API.request('/invoices', { method: 'POST', body: { customerName: 'Walk-in', date: day + 'T05:00:00.000Z', grandTotal: total,
        subtotal: total / 1.12, gst: total - total / 1.12, paymentMethod: 'cash', items: [item('Dolo 650', total)] } });
    }
    Reports.forget();
    window.__saved = [];
    const real = Export.download;
    Export.download = (bytes, name, mime) => { window.__saved.push({ name, mime, text: new TextDecoder().decode(bytes) }); return real(bytes, name, mime); };
  }, ids);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');

  await t.test('a blank GSTIN is "not set" and Alt+J refuses', async () => {
    await menu(page, ['d', 'g', '1']);
    await waitText(page, '.tp-rh-title', '^GSTR-1$');
    await waitText(page, '.tp-rh-sub', ' · GSTIN not set$');
    await waitText(page, '.tp-rnote', '^Put the pharmacy\'s GSTIN in Company Alteration \\(Alt\\+K\\)');
    await page.keyboard.press('Alt+j');
    await page.waitForFunction(() => document.querySelector('.tp-alert .tp-abody')?.textContent
      === 'The pharmacy has no 15-character GSTIN — Company Alteration (Alt+K).');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tp-alert', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__saved.length), 0);
  });

  await t.test('1 Apr to 30 Jun by F2 is the quarter: its file named for June holds what the ordinary GST screen saves', async () => {
    await page.evaluate((g) => Settings.set('gstin', g), GSTIN);
    await period(page, '01-04-2026', '30-06-2026');
    await waitText(page, '.tp-rnote', '^Quarter Apr–Jun 2026 — the return files under 062026, its last month\\. ');
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.deepEqual(rows.find((c) => c[0] === 'Total'), ['Total', '3', '3,500.00', '420.00', '3,920.00']);
    await page.keyboard.press('Alt+j');
    await page.waitForFunction(() => window.__saved.length === 1);
    const saved = await page.evaluate(() => window.__saved[0]);
    assert.equal(saved.name, 'GSTR1-062026-quarter.json');
    assert.equal(saved.mime, 'application/json');
    // The ordinary look's file for the same quarter, from the same bills.
    const ordinary = await page.evaluate(async () => {
      const p = { from: '2026-04-01', to: '2026-06-30' };
      const bills = (await Reports.load()).filter((x) => { const d = Dates.localDay(x.date); return d >= p.from && d <= p.to; })
        .sort((x, y) => new Date(y.date) - new Date(x.date));
      const f = Reports.filedPeriod(p, bills);
      const file = Reports.gstFile('gstr1', { bills, shop: Settings.shop(), notes: [], cancelled: [], filed: f.fp, stamp: f.stamp });
      return new TextDecoder().decode(file.bytes);
    });
    assert.deepEqual(JSON.parse(saved.text), JSON.parse(ordinary));
  });

  await t.test('a composition shop sees one line and no Alt+J', async () => {
    await page.evaluate(() => Settings.set('gstScheme', 'composition'));
    await page.keyboard.press('Escape');
    await menu(page, ['1']);
    await waitText(page, '.tp-gt', 'A composition shop files no GSTR-1 or GSTR-3B');
    assert.equal((await gridRows(page)).length, 1);
    const keys = await rightKeys(page);
    assert.ok(!keys.includes('Alt+J:') && !keys.includes('Alt+F2:'), keys.join(' '));
  });

  await t.test('an empty September: GSTR-1 and GSTR-3B saved by the look carry the names and fp the ordinary GST screen gives them', async () => {
    await page.evaluate(() => { Settings.set('gstScheme', 'regular'); window.__saved = []; });
    const saveByKeys = async (title) => {
      await waitText(page, '.tp-rh-title', '^' + title + '$');
      await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
      const n = await page.evaluate(() => window.__saved.length);
      await page.keyboard.press('Alt+j');
      await page.waitForFunction((k) => window.__saved.length === k + 1, n);
      if (await page.$('.tp-alert')) { await page.keyboard.press('Enter'); await page.waitForSelector('.tp-alert', { state: 'detached' }); }
    };
    await period(page, '01-09-2026', '30-09-2026');
    await waitText(page, '.tp-rnote', 'Alt\\+J saves the GSTR-1 JSON');
    await saveByKeys('GSTR-1');
    await page.keyboard.press('Escape');
    await menu(page, ['3']);
    await saveByKeys('GSTR-3B');
    await page.keyboard.press('Control+Alt+t');
    await page.waitForSelector('#tpApp', { state: 'hidden' });
    await page.evaluate(() => {
      for (const [k, v] of Object.entries({ ph_report_range: 'custom', ph_report_from: '2026-09-01', ph_report_to: '2026-09-30', ph_gst_period_mode: '' })) localStorage.setItem(k, v);
      Reports.forget();
      show('r-gst');
    });
    for (const kind of ['gstr1', 'gstr3b']) {
      const n = await page.evaluate(() => window.__saved.length);
      await page.click(`#view-r-gst [data-gst-file="${kind}"]`);
      await page.waitForFunction((k) => window.__saved.length === k + 1, n);
    }
    // GSTR-3B names its month ret_period.
    const files = (await page.evaluate(() => window.__saved)).map((f) => { const j = JSON.parse(f.text); return [f.name, j.fp ?? j.ret_period]; });
    for (const [i, name] of [[0, 'GSTR1-092026.json'], [1, 'GSTR3B-092026.json']]) {
      assert.deepEqual(files[i], [name, '092026'], 'by the look');
      assert.deepEqual(files[i + 2], [name, '092026'], 'by the ordinary screen');
    }
  });
});

test('GSTR-3B, the deleted numbers and the Prescription Register by the keyboard', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await openSignedUp(b, { shop: 'Register Medicals', name: 'Rohan', phone: '9830000802', password: 'secret1' });
  const ids = await shelfIds(page, ['Dolo 650', 'Pan 40', 'Alprax 0.5']);
  const numbers = await page.evaluate(async ([g, ids]) => {
    Settings.set('gstin', g);
    const day = Dates.today() + 'T05:00:00.000Z';
    const line = (productName, total, o = {}) => ({ productId: ids[productName], productName, qty: 1, price: total, total, gstType: 'include', gstRate: 12, hsnCode: '30049099', ...o });
    const filed = [];
    for (const items of [[line('Dolo 650', 560)], [line('Pan 40', 1120)],
      [line('Alprax 0.5', 224, { schedule: 'H1', batchNo: 'B12', qty: 10, price: 22.4, unit: 'Tab' }), line('Dolo 650', 112, { schedule: 'H' })]]) {
      const total = items.reduce((s, l) => s + l.total, 0);
      const a = await API.request('/invoices', { method: 'POST', body: { customerName: 'Ravi', customerAddress: '12 MG Road', doctorName: 'Dr Rao',
        date: day, grandTotal: total, subtotal: total / 1.12, gst: total - total / 1.12, paymentMethod: 'cash', items } });
      filed.push(a.invoice);
    }
    // The second bill deleted: its number is gone from the run.
    await API.request('/invoices/' + filed[1]._id + '?updatedAt=' + encodeURIComponent(filed[1].updatedAt), { method: 'DELETE' });
    Reports.forget();
    return filed.map((x) => x.invoiceId);
  }, [GSTIN, ids]);
  await page.keyboard.press('Control+Alt+t');
  await page.waitForSelector('.tp-gateway:not([hidden])');
  const today = await page.evaluate(() => Dates.today());
  const month = [today.slice(0, 8) + '01', today].map((d) => d.split('-').reverse().join('-'));

  await t.test('GSTR-3B: the month\'s outward supplies, half CGST and half SGST', async () => {
    await menu(page, ['d', 'g', '3']);
    await waitText(page, '.tp-rh-title', '^GSTR-3B$');
    await period(page, ...month);
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    // 560 + 336 with 12% in them: 800 taxable, 96 tax. The bills were filed
    // past this computer's kept copy: the screen shows the server's once they land.
    const want = ['3.1 (a) Outward taxable supplies', '800.00', '0.00', '48.00', '48.00'];
    await page.waitForFunction((w) => {
      const tr = document.querySelector('.tp-screen:not([hidden]) .tp-gt tbody tr');
      return !!tr && [...tr.cells].map((td) => td.textContent).join('|') === w;
    }, want.join('|')).catch(() => {});
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.deepEqual(rows[0], want);
  });

  await t.test('GSTR-1 counts the deleted number among the documents cancelled', async () => {
    await page.keyboard.press('Escape');
    await menu(page, ['1']);
    await waitText(page, '.tp-rh-title', '^GSTR-1$');
    await page.waitForFunction(() => document.querySelectorAll('.tp-screen:not([hidden]) tr.tp-total').length === 1);
    const rows = (await gridRows(page)).map((r) => r.cells);
    assert.deepEqual(rows.find((c) => c[0].startsWith('Documents Cancelled')).slice(0, 2), [`Documents Cancelled — 13 (${numbers[1]})`, '1']);
    assert.deepEqual(rows.find((c) => c[0] === 'Total').slice(0, 2), ['Total', '2']);
  });

  await t.test('the Prescription Register: one H1 line, one row', async () => {
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await menu(page, ['d', 'h']);
    await waitText(page, '.tp-rh-title', '^Prescription Register — Schedule H1 / X$');
    await page.waitForFunction(() => !!document.querySelector('.tp-screen:not([hidden]) .tp-gt tbody tr'));
    const rows = (await gridRows(page)).map((r) => r.cells.slice(1));
    assert.deepEqual(rows, [[numbers[2], 'Ravi, 12 MG Road', 'Dr Rao', 'Alprax 0.5 (H1)', 'B12', '10 Tab']]);
  });
});
