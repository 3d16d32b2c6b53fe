// The two day boxes of a period, typed as a person types them: From, Tab, To,
// Tab. Every screen with a range runs on both days typed, drawn again from
// them; the Sale report then counts the bills of those days alone.
'use strict';
const { before, after, it } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let past;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Range Medicals', phone: '9811100493' });
  past = await page.evaluate(async () => {
    const day = Dates.daysBack(10);
    const goods = (await API.request('/products', { method: 'POST', body: { name: 'Crocin', category: 'General' } })).product._id;
    const bill = (date) => API.request('/invoices', { method: 'POST', body: { date, app: 'pharmacy', paymentMethod: 'cash',
      subtotal: 60, gst: 0, grandTotal: 60, items: [{ productId: goods, productName: 'Crocin', qty: 1, price: 60, total: 60 }] } });
    await bill(Dates.noonIso(day));
    for (let i = 0; i < 3; i++) await bill(new Date().toISOString());
    return day;
  });
});
after(async () => { if (b) await b.close(); });

const SCREENS = [
  ['Sale report', '#view-r-sale', '[data-end="from"]', '[data-end="to"]',
    () => { localStorage.setItem('ph_report_range', 'custom'); Reports.forget(); show('r-sale'); }],
  ['GST summary', '#view-r-gst', '[data-gst-end="from"]', '[data-gst-end="to"]',
    () => { localStorage.setItem('ph_gst_period_mode', 'dates'); Reports.forget(); show('r-gst'); }],
  ['Payments', '#view-payments', '[data-from]', '[data-to]', () => show('payments')],
  ['Statements', '#view-statements', '[data-from]', '[data-to]', () => show('statements'), 'custom'],
];

it('From, Tab, To, Tab keeps both days on every range box, and the screen runs on them', async () => {
  // From with a two-digit year, To with four: both read the one way.
  const typed = (day, long) => day.slice(8, 10) + day.slice(5, 7) + (long ? day.slice(0, 4) : day.slice(2, 4));
  for (const [name, pane, from, to, open, period] of SCREENS) {
    await page.evaluate(open);
    if (period) {
      await page.waitForSelector(`${pane} [data-period]`);
      // The period is drawn at once, then again with its figures once they
      // are read: the boxes typed into are the ones drawn after that read.
      await page.evaluate((s) => {
        window.__drawn = 0;
        let last = null;
        new MutationObserver(() => {
          const box = document.querySelector(s);
          if (box && box !== last) { last = box; window.__drawn++; }
        }).observe(document.body, { childList: true, subtree: true });
      }, `${pane} ${from}`);
      await page.selectOption(`${pane} [data-period]`, period);
      await page.waitForFunction(() => window.__drawn >= 2);
    }
    await page.waitForSelector(`${pane} ${from}`);
    // The boxes drawn before the typing, marked to tell them from the screen drawn again.
    await page.evaluate(([p, f, t]) => { for (const s of [f, t]) document.querySelector(p + ' ' + s).__before = true; }, [pane, from, to]);
    await page.click(`${pane} ${from}`, { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.keyboard.type(typed(past, false));
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate((s) => document.activeElement === document.querySelector(s), `${pane} ${to}`), `${name}: Tab takes the caret to To`);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(typed(past, true));
    await page.keyboard.press('Tab');
    await page.waitForFunction(([p, f, t, day]) => {
      const [a, z] = [document.querySelector(p + ' ' + f), document.querySelector(p + ' ' + t)];
      return a && z && !a.__before && !z.__before && a.value === day && z.value === day;
    }, [pane, from, to, past]).catch(async () => {
      const shown = await page.evaluate(([p, f, t]) => [f, t].map((s) => document.querySelector(p + ' ' + s)).map((el) => el && [el.value, !!el.__before]), [pane, from, to]);
      assert.fail(`${name}: the screen was not drawn again on ${past} to ${past}: ${JSON.stringify(shown)}`);
    });
    if (name === 'Sale report') {
      assert.deepEqual(await page.evaluate(() => [localStorage.getItem('ph_report_from'), localStorage.getItem('ph_report_to')]), [past, past]);
      await page.waitForFunction(() => /^1 bill$/.test(document.querySelector('#view-r-sale .rp-band .sub').textContent));
    }
  }
});

it('Enter in To runs the report on both days at once', async () => {
  await page.evaluate(() => { localStorage.setItem('ph_report_range', 'custom'); localStorage.setItem('ph_report_from', ''); localStorage.setItem('ph_report_to', ''); Reports.forget(); show('r-sale'); });
  await page.waitForSelector('#view-r-sale [data-end="from"]');
  const today = await page.evaluate(() => Dates.today());
  await page.click('#view-r-sale [data-end="from"]', { clickCount: 3 });
  await page.keyboard.type(past.slice(8, 10) + past.slice(5, 7) + past.slice(2, 4));
  await page.keyboard.press('Tab');
  await page.keyboard.type(today.slice(8, 10) + today.slice(5, 7) + today.slice(2, 4));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^4 bills$/.test(document.querySelector('#view-r-sale .rp-band .sub').textContent));
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('ph_report_from'), localStorage.getItem('ph_report_to')]), [past, today]);
});
