// The purchase voucher in headless Chromium against the local service:
// keystroke to paint in the item box with 75 lines on the voucher and 5,000
// medicines on the shelf (200 keystrokes). Prints figures; passes or fails nothing.
'use strict';
const { startBrowser } = require('../tests/browser/lib/browser');
const { openCounterPage, signUp } = require('../tests/browser/lib/counter');
const { toCounter } = require('../tests/browser/lib/shelf');

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const fmt = (ms) => `${ms.toFixed(2)} ms`;

(async () => {
  const b = await startBrowser();
  try {
    const page = await openCounterPage(b);
    await page.waitForSelector('#bootSplash', { state: 'detached' });
    await signUp(b, page, { shop: 'Bench Medicals', phone: '9899900024' });
    await toCounter(page);

    const typing = await page.evaluate(async () => {
      const stems = ['Dolo', 'Amoxy', 'Pan', 'Cetri', 'Azee', 'Metfor', 'Telma', 'Augmen', 'Calpol', 'Zinco',
        'Rabe', 'Monte', 'Levo', 'Atorva', 'Glim', 'Losar', 'Ome', 'Cipro', 'Oflo', 'Diclo'];
      const forms = ['Tablet', 'Capsule', 'Syrup', 'Injection', 'Drops'];
      const meds = [];
      for (let i = 0; i < 5000; i++) {
        const name = `${stems[i % 20]}${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + ((i / 26 | 0) % 26))} ${50 + (i % 40) * 25} ${forms[i % 5]}`;
        meds.push({ _id: 'b' + i, name, brand: `Maker ${i % 90}`, sellingPrice: 20 + (i % 300), mrp: 20 + (i % 300), purchasePrice: 12 + (i % 200),
          gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: 10,
          extra: { salt: `Salt ${i % 400}`, unitsPerPack: 10, looseUnit: 'Tab', batches: [{ batchNo: 'B' + i, expiryDate: '08/29', stock: 10, mrp: 20 + (i % 300), cost: 12 }] } });
      }
      // The national list answers nothing here: the shelf and the screen are what is timed.
      Master.search = async () => [];
      Purchase.clear();
      for (let i = 0; i < 75; i++) {
        Purchase.state.lines.push(Object.assign(Purchase.lineOf(meds[i * 37]), { batchNo: 'LOT' + i, exp: '08/29', qty: 10, free: 1 }));
      }
      show('purchase');
      Purchase.draw(document.getElementById('view-purchase'), meds, {});
      let ranking = 0;
      const rank = Search.rank;
      Search.rank = (...args) => { const t0 = performance.now(); try { return rank(...args); } finally { ranking += performance.now() - t0; } };
      const box = () => document.getElementById('pvItem');
      box().focus();
      const words = ['dolo', 'amoxy', 'pancre', 'cetrix', 'telma 40', 'augmen', 'calpol', 'zinco', 'levoa', 'atorva',
        'glimy', 'losar', 'omez', 'ciproa', 'oflox', 'diclo 50', 'monte', 'rabe', 'azee', 'metfo', 'dolo 650', 'pan 40',
        'cetri 10', 'amoxy 500', 'augmen 625', 'telma h', 'zinco syrup', 'calpol 500', 'levo 5', 'rabe 20', 'omeprazole',
        'glim 2', 'atorva 10', 'monte lc', 'ciplox', 'diclo gel', 'azee 500', 'metfor 500', 'losar h', 'pantop', 'dolo drops'];
      const sync = [];
      const own = [];
      const frame = [];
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
      return { sync, own, frame, n: done, lines: Purchase.state.lines.length };
    });
    const s = typing.sync.slice().sort((a, c) => a - c);
    const f = typing.frame.slice().sort((a, c) => a - c);
    const o = typing.own.slice().sort((a, c) => a - c);
    console.log(`purchase item box, ${typing.lines} lines on the voucher, 5,000-medicine shelf, ${typing.n} keystrokes: `
      + `keystroke to paint-ready p50 ${fmt(pct(s, 50))}, p95 ${fmt(pct(s, 95))}, max ${fmt(s[s.length - 1])} — aim under 16 ms at p95`);
    console.log(`  the screen's own share (offers and layout, without Search.rank): p50 ${fmt(pct(o, 50))}, p95 ${fmt(pct(o, 95))}`);
    console.log(`  (to the next painted frame, vsync wait included: p50 ${fmt(pct(f, 50))}, p95 ${fmt(pct(f, 95))})`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
