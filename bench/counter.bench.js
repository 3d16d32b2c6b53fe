// The billing counter in headless Chromium against the local service:
// keystroke to paint in the item box with a 5,000-medicine shelf (200
// keystrokes), and Enter on "Accept the bill?" to the saved notice. Prints
// figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/browser/lib/browser');
const { openCounterPage, signUp } = require('../tests/browser/lib/counter');
const { stockShelf, toCounter } = require('../tests/browser/lib/shelf');

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const fmt = (ms) => `${ms.toFixed(2)} ms`;

(async () => {
  const b = await startBrowser();
  try {
    const page = await openCounterPage(b);
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await signUp(b, page, { shop: 'Bench Medicals', phone: '9899900017' });
    await stockShelf(page);
    await toCounter(page);

    // The same screen over a shelf of 5,000 medicines, each with a batch.
    const typing = await page.evaluate(async () => {
      const stems = ['Dolo', 'Amoxy', 'Pan', 'Cetri', 'Azee', 'Metfor', 'Telma', 'Augmen', 'Calpol', 'Zinco',
        'Rabe', 'Monte', 'Levo', 'Atorva', 'Glim', 'Losar', 'Ome', 'Cipro', 'Oflo', 'Diclo'];
      const forms = ['Tablet', 'Capsule', 'Syrup', 'Injection', 'Drops'];
      const meds = [];
      for (let i = 0; i < 5000; i++) {
        const name = `${stems[i % 20]}${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + ((i / 26 | 0) % 26))} ${50 + (i % 40) * 25} ${forms[i % 5]}`;
        meds.push({ _id: 'b' + i, name, brand: `Maker ${i % 90}`, sellingPrice: 20 + (i % 300), mrp: 20 + (i % 300), purchasePrice: 12 + (i % 200),
          gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: 10,
          extra: { salt: `Salt ${i % 400}`, unitsPerPack: 10, batches: [{ batchNo: 'B' + i, expiryDate: '08/29', stock: 10, mrp: 20 + (i % 300), cost: 12 }] } });
      }
      Billing.mount(document.getElementById('view-billing'), () => meds);
      // The shelf's ranking is Search's work, timed apart from the screen's own.
      let ranking = 0;
      const rank = Search.rank;
      Search.rank = (...args) => { const t0 = performance.now(); try { return rank(...args); } finally { ranking += performance.now() - t0; } };
      await new Promise((r) => setTimeout(r, 0));
      const words = ['dolo', 'amoxy', 'pancre', 'cetrix', 'telma 40', 'augmen', 'calpol', 'zinco', 'levoa', 'atorva',
        'glimy', 'losar', 'omez', 'ciproa', 'oflox', 'diclo 50', 'monte', 'rabe', 'azee', 'metfo', 'dolo 650', 'pan 40',
        'cetri 10', 'amoxy 500', 'augmen 625', 'telma h', 'zinco syrup', 'calpol 500', 'levo 5', 'rabe 20', 'omeprazole',
        'glim 2', 'atorva 10', 'monte lc', 'ciplox', 'diclo gel', 'azee 500', 'metfor 500', 'losar h', 'pantop', 'dolo drops'];
      const sync = [];
      const own = [];
      const frame = [];
      const box = () => document.getElementById('entry');
      const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      let done = 0;
      for (const w of words) {
        box().value = '';
        box().dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrame();
        for (const ch of w) {
          if (done >= 200) break;
          ranking = 0;
          const t0 = performance.now();
          const el = box();
          el.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, cancelable: true }));
          el.value += ch;
          el.dispatchEvent(new Event('input', { bubbles: true }));
          document.body.getBoundingClientRect();   // style and layout done: ready to paint
          sync.push(performance.now() - t0);
          own.push(performance.now() - t0 - ranking);
          await nextFrame();
          frame.push(performance.now() - t0);
          done++;
        }
      }
      Search.rank = rank;
      return { sync, own, frame, n: done };
    });
    const s = typing.sync.slice().sort((a, c) => a - c);
    const f = typing.frame.slice().sort((a, c) => a - c);
    const o = typing.own.slice().sort((a, c) => a - c);
    console.log(`item box, 5,000-medicine shelf, ${typing.n} keystrokes: keystroke to paint-ready p50 ${fmt(pct(s, 50))}, `
      + `p95 ${fmt(pct(s, 95))}, max ${fmt(s[s.length - 1])} — aim under 16 ms at p95`);
    console.log(`  the screen's own share (drawing and layout, without Search.rank): p50 ${fmt(pct(o, 50))}, p95 ${fmt(pct(o, 95))}`);
    console.log(`  (to the next painted frame, vsync wait included: p50 ${fmt(pct(f, 50))}, p95 ${fmt(pct(f, 95))})`);

    // Saving: Enter on "Accept the bill?" to the saved notice.
    const hasSave = await page.evaluate(() => typeof Bill.save === 'function');
    if (!hasSave) {
      console.log('save: Bill.save is not on this build yet — not measured');
      return;
    }
    await toCounter(page);
    const times = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.type('dolo*1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
      const ms = await page.evaluate(() => new Promise((resolve) => {
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if ([...document.querySelectorAll('.toast')].some((t) => / saved$/.test(t.textContent))) {
            seen.disconnect();
            resolve(performance.now() - t0);
          }
        });
        seen.observe(document.body, { childList: true, subtree: true });
        document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      }));
      times.push(ms);
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
    }
    times.sort((a, c) => a - c);
    console.log(`save, ${times.length} bills: Enter on "Accept the bill?" to the saved notice p50 ${fmt(pct(times, 50))}, `
      + `p95 ${fmt(pct(times, 95))} — aim under 150 ms`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
