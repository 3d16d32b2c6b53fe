// Keystroke-to-paint timing shared by the screens' benchmarks: a generated
// shelf of 5,000 medicines with a batch each, the words typed, and the loop
// that types them into one box inside the page.
'use strict';

const STEMS = ['Dolo', 'Amoxy', 'Pan', 'Cetri', 'Azee', 'Metfor', 'Telma', 'Augmen', 'Calpol', 'Zinco',
  'Rabe', 'Monte', 'Levo', 'Atorva', 'Glim', 'Losar', 'Ome', 'Cipro', 'Oflo', 'Diclo'];
const FORMS = ['Tablet', 'Capsule', 'Syrup', 'Injection', 'Drops'];

function shelfOf(size) {
  const meds = [];
  for (let i = 0; i < size; i++) {
    const name = `${STEMS[i % 20]}${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + ((i / 26 | 0) % 26))} ${50 + (i % 40) * 25} ${FORMS[i % 5]}`;
    meds.push({ _id: 'b' + i, name, brand: `Maker ${i % 90}`, sellingPrice: 20 + (i % 300), mrp: 20 + (i % 300), purchasePrice: 12 + (i % 200),
      gstType: 'include', gstRate: '5%', unit: 'Strip', quantity: 10,
      extra: { salt: `Salt ${i % 400}`, unitsPerPack: 10, looseUnit: 'Tab', batches: [{ batchNo: 'B' + i, expiryDate: '08/29', stock: 10, mrp: 20 + (i % 300), cost: 12 }] } });
  }
  return meds;
}
const shelf5000 = () => shelfOf(5000);

const WORDS = ['dolo', 'amoxy', 'pancre', 'cetrix', 'telma 40', 'augmen', 'calpol', 'zinco', 'levoa', 'atorva',
  'glimy', 'losar', 'omez', 'ciproa', 'oflox', 'diclo 50', 'monte', 'rabe', 'azee', 'metfo', 'dolo 650', 'pan 40',
  'cetri 10', 'amoxy 500', 'augmen 625', 'telma h', 'zinco syrup', 'calpol 500', 'levo 5', 'rabe 20', 'omeprazole',
  'glim 2', 'atorva 10', 'monte lc', 'ciplox', 'diclo gel', 'azee 500', 'metfor 500', 'losar h', 'pantop', 'dolo drops'];

// Runs inside the page: up to `most` keystrokes of the words from `from` to
// `to` into the box with this id, each timed to style and layout done,
// without the shelf's ranking, and to the next frame; with the style and
// layout alone of each key that began a word.
async function typeInPage({ boxId, words, most, from = 0, to = words.length }) {
  let ranking = 0;
  const rank = Search.rank;
  Search.rank = (...args) => { const t0 = performance.now(); try { return rank(...args); } finally { ranking += performance.now() - t0; } };
  const sync = [];
  const own = [];
  const frame = [];
  const firstLay = [];
  const box = () => document.getElementById(boxId);
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let done = 0;
  try {
    for (const w of words.slice(from, to)) {
      box().value = '';
      box().dispatchEvent(new Event('input', { bubbles: true }));
      await nextFrame();
      for (let k = 0; k < w.length; k++) {
        const ch = w[k];
        if (done >= most) break;
        ranking = 0;
        const t0 = performance.now();
        const el = box();
        el.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, cancelable: true }));
        el.value += ch;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        const t1 = performance.now();
        document.body.getBoundingClientRect();   // style and layout done: ready to paint
        const t2 = performance.now();
        sync.push(t2 - t0);
        own.push(t2 - t0 - ranking);
        if (k === 0) firstLay.push(t2 - t1);
        await nextFrame();
        frame.push(performance.now() - t0);
        done++;
      }
    }
  } finally {
    Search.rank = rank;
  }
  return { sync, own, frame, firstLay, n: done };
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const fmt = (ms) => `${ms.toFixed(2)} ms`;
const sorted = (xs) => xs.slice().sort((a, c) => a - c);

// Types the words into the page's box and prints the figures under `what`.
async function timeTyping(page, boxId, what, ownShare) {
  const typing = await page.evaluate(typeInPage, { boxId, words: WORDS, most: 200 });
  const s = sorted(typing.sync);
  const o = sorted(typing.own);
  const f = sorted(typing.frame);
  console.log(`${what}, ${typing.n} keystrokes: keystroke to paint-ready p50 ${fmt(pct(s, 50))}, `
    + `p95 ${fmt(pct(s, 95))}, max ${fmt(s[s.length - 1])} — aim under 16 ms at p95`);
  console.log(`  the screen's own share (${ownShare}, without Search.rank): p50 ${fmt(pct(o, 50))}, p95 ${fmt(pct(o, 95))}`);
  console.log(`  (to the next painted frame, vsync wait included: p50 ${fmt(pct(f, 50))}, p95 ${fmt(pct(f, 95))})`);
}

module.exports = { shelf5000, shelfOf, WORDS, typeInPage, timeTyping, pct, fmt };
