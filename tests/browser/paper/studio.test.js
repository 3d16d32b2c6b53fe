// The bill studio on the shipped page: the bill in every design on every
// paper, printing and the next bill by keyboard, the print the shop asked to
// happen by itself happening once, and the bar's choices kept as settings.
'use strict';
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');
const FIXTURES = require('../../fixtures/invoices.json').bills;

let b;
let page;
before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Studio Medicals', phone: '9811100022' });
});
after(async () => { if (b) await b.close(); });

beforeEach(async () => {
  await page.evaluate(() => {
    const s = InvoiceStudio.current();
    if (s) s.close(true);
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    for (const [k, v] of Object.entries({ paper: 'a4', invTemplate: 'classic', autoPrint: false, invLandscape: false, invAutoWide: true })) Settings.set(k, v);
    // No host here: the printer list and the print itself are the page's stand-ins.
    window.__prints = [];
    window.__news = 0;
    Printer.printers = async () => [{ name: 'Counter Laser', isDefault: true }, { name: 'Roll 80', paperMm: 80 }];
    Printer.direct = async (html, opts) => { window.__prints.push({ printer: opts.printer, copies: opts.copies, size: opts.size }); return { ok: true, how: 'direct' }; };
  });
});

const BILL = FIXTURES[0].invoice;
const openStudio = (bill = BILL, extra = {}) => page.evaluate(([x, more]) => {
  InvoiceStudio.open(x, { onNew: () => { window.__news++; }, ...more });
}, [bill, extra]);
const key = (k) => page.keyboard.press(k);

describe('the bill studio', () => {
  it('draws the bill in every design on every paper, the sheet the printer gets', async () => {
    const seen = await page.evaluate(async (bill) => {
      const out = [];
      for (const paper of Object.keys(Receipt.PAPERS)) {
        for (const d of Receipt.DESIGNS) {
          Settings.set('paper', paper);
          Settings.set('invTemplate', d.id);
          const s = InvoiceStudio.open(bill, {});
          const pg = s.el.querySelector('.bs-page');
          const drawn = pg.querySelector('.paper, pre, .dm-page, [data-dot]') || pg.firstElementChild;
          out.push([paper, d.id, !!drawn, pg.textContent.includes('Dolo 650'), s.el.querySelector('[data-bs="paper"]').value]);
          s.close(true);
        }
      }
      return out;
    }, BILL);
    assert.equal(seen.length, 100);
    for (const [paper, design, drawn, named, shown] of seen) {
      assert.ok(drawn && named, `${design} on ${paper}`);
      assert.equal(shown, paper, `${design} on ${paper}: the bar shows the paper`);
    }
    assert.deepEqual(page.problems, []);
  });

  it('prints on Enter, then Enter starts the next bill', async () => {
    await openStudio();
    await page.waitForSelector('.bs-printer:not([hidden])');
    await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.bs === 'print');
    await key('Enter');
    await page.waitForSelector('.bs-printed:not([hidden])');
    const size = await page.evaluate((x) => Receipt.sheetFor(x).size, BILL);
    assert.deepEqual(await page.evaluate(() => window.__prints), [{ printer: 'Counter Laser', copies: 1, size }]);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.bs), 'new');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('ph_studio_v1')).printer), 'Counter Laser');
    await key('Enter');
    await page.waitForSelector('.bs-studio', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__news), 1);
    assert.equal(await page.evaluate(() => window.__prints.length), 1);
  });

  it('with autoPrint on, prints by itself exactly once', async () => {
    await page.evaluate(() => Settings.set('autoPrint', true));
    await openStudio();
    await page.evaluate(() => InvoiceStudio.current().ready);
    await page.waitForSelector('.bs-printed:not([hidden])');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    assert.equal(await page.evaluate(() => window.__prints.length), 1);
  });

  it('a second bill closes the first quietly, and a box over the studio hears the keys', async () => {
    await openStudio();
    await openStudio({ ...BILL, invoiceId: 'SECOND' });
    assert.equal(await page.evaluate(() => document.querySelectorAll('.bs-studio').length), 1);
    assert.equal(await page.evaluate(() => window.__news), 0);
    assert.match(await page.textContent('.bs-name'), /SECOND/);
    await page.evaluate(() => { window.__asked = Billing.confirmBox('Sure?', ''); });
    await page.waitForSelector('.modal-back');
    await key('Escape');
    await page.waitForSelector('.modal-back', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__asked), false);
    assert.equal(await page.evaluate(() => !!document.querySelector('.bs-studio')), true);
    await key('Escape');
    await page.waitForSelector('.bs-studio', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__news), 1);
  });

  it('F2 over the print box the studio opened itself starts the next bill; the caret waits on New bill meanwhile', async () => {
    // The print box as a computer with no printer chosen shows it, answered by its Cancel.
    await page.evaluate(() => {
      Printer.direct = () => new Promise((resolve) => {
        const back = document.createElement('div');
        back.className = 'modal-back';
        back.innerHTML = '<div class="modal pd-card"><h3>Print</h3><button type="button" data-close>Cancel</button></div>';
        back.querySelector('[data-close]').addEventListener('click', () => { back.remove(); resolve({ ok: true, how: 'box', printed: false }); });
        document.body.appendChild(back);
      });
    });
    await openStudio(BILL, { forcePrint: true });
    await page.waitForSelector('.modal-back .pd-card');
    await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.bs === 'new');
    await key('F2');
    await page.waitForSelector('.bs-studio', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.querySelectorAll('.modal-back').length), 0);
    assert.equal(await page.evaluate(() => window.__news), 1);
  });

  it('a design picked on a roll moves the paper to A4; Roll picked on A4 keeps A4', async () => {
    await page.evaluate(() => Settings.set('paper', 'thermal'));
    await openStudio();
    await page.click('[data-design="classic"]');
    assert.deepEqual(await page.evaluate(() => [Settings.get('paper'), Settings.get('invTemplate')]), ['a4', 'classic']);
    await page.click('[data-design="roll"]');
    assert.deepEqual(await page.evaluate(() => [Settings.get('paper'), Settings.get('invTemplate')]), ['a4', 'roll']);
    await page.click('.bs-sw[title="Rose"]');
    assert.equal(await page.evaluate(() => Settings.get('invAccent')), '#be123c');
  });

  it('a four-page bill shows three page lines and Fit shows every page', async () => {
    const long = { ...BILL, items: Array.from({ length: 120 }, (_, i) => ({ ...BILL.items[i % BILL.items.length], productName: 'Line ' + (i + 1) })) };
    await openStudio(long);
    await page.waitForFunction(() => document.querySelectorAll('.bs-break').length >= 2);
    const marks = await page.$$eval('.bs-break', (l) => l.map((m) => m.textContent));
    assert.deepEqual(marks, marks.map((_, i) => 'Page ' + (i + 2)));
    const fits = await page.evaluate(() => {
      const pg = document.querySelector('.bs-page').getBoundingClientRect();
      const cv = document.querySelector('.bs-canvas').getBoundingClientRect();
      return pg.bottom <= cv.bottom + 1 && pg.top >= cv.top;
    });
    assert.ok(fits);
  });

  it('turned sideways, the bill stays on the pages drawn for it, and every page drawn holds some of it', async () => {
    // Three lines fill one page; fifteen are shrunk onto one, as the printed job is.
    for (const n of [3, 15]) {
      const bill = { ...BILL, items: Array.from({ length: n }, (_, i) => ({ ...BILL.items[i % BILL.items.length], productName: 'Line ' + (i + 1) })) };
      await openStudio(bill);
      await page.click('[data-bs="landscape"]');
      await page.waitForFunction(() => document.querySelector('[data-bs="landscape"]').classList.contains('on'));
      const got = await page.evaluate(() => {
        const pg = document.querySelector('.bs-page');
        const zoom = InvoiceStudio.current().state.view.z;
        const top = pg.getBoundingClientRect().top;
        const bottom = (el) => (el.getBoundingClientRect().bottom - top) / zoom;
        return { pages: pg.querySelectorAll('.bs-break').length + 1, height: pg.offsetHeight, pad: parseFloat(pg.style.padding),
          paperH: parseFloat(pg.style.minHeight), bill: bottom(pg.querySelector('.paper')) };
      });
      const A4_SIDEWAYS = 210 * 96 / 25.4;
      assert.ok(Math.abs(got.paperH - A4_SIDEWAYS) < 1, `${n} lines: a sideways A4 page, ${got.paperH}px`);
      assert.ok(Math.abs(got.height - got.pages * got.paperH) < 1, `${n} lines: ${got.pages} pages drawn ${got.height}px tall`);
      assert.ok(got.bill <= got.height - got.pad + 1, `${n} lines: the bill ends at ${got.bill}px, past its last page's margin at ${got.height - got.pad}px`);
      assert.ok(got.bill > (got.pages - 1) * got.paperH, `${n} lines: ${got.pages} pages drawn for a bill ending at ${got.bill}px`);
      assert.equal(got.pages, 1, `${n} lines`);
    }
  });

  it('a two-line Distributor bill fills its page, the totals at the foot', async () => {
    await page.evaluate(() => { Settings.set('invTemplate', 'distributor'); Settings.set('invFullPage', true); });
    await openStudio({ ...BILL, items: BILL.items.slice(0, 2) });
    const got = await page.evaluate(() => {
      const pg = document.querySelector('.bs-page');
      const paper = pg.querySelector('.paper');
      const pad = parseFloat(pg.style.padding);
      const room = parseFloat(pg.style.minHeight) - 2 * pad;
      return { room, tall: paper.offsetHeight, fill: pg.querySelector('tr.d-fill').offsetHeight, pages: pg.querySelectorAll('.bs-break').length };
    });
    assert.ok(got.fill > 100, `the blank row takes the slack: ${got.fill}px`);
    assert.ok(got.tall <= got.room && got.tall > got.room - 40, `${got.tall}px of ${got.room}px`);
    assert.equal(got.pages, 0);
  });

  it('the saved bill\'s Print opens it in the studio', async () => {
    await page.evaluate((x) => Sale.open(x), BILL);
    await page.click('[data-sl="print"]');
    await page.waitForSelector('.bs-studio');
    assert.equal(await page.evaluate(() => !!document.querySelector('.sl-modal')), false);
  });
});
