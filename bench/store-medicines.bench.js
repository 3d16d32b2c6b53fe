// The store's Medicines page over 12,000 medicines (300 shown, 40 categories
// of 4 sub-categories each, half the shelf on the store): a keystroke in its
// search box to the page drawn again, 200 keystrokes, in headless Chromium and
// in the desktop web view (WebKitGTK, test build under Xvfb). The console and
// the page as they stood before a keystroke drew only the list, and only the
// rows in view and a screenful more (read from git), are timed in the same
// run, beside them. The pane is as tall as the window, as in the program.
// Passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { buildDir, startDisplay, startProgram, waitFor, removeDir } = require('../tests/lib/desktop');
const data = require('./lib/list-data');
const { oldFile } = require('../tests/lib/old-code');

const WEB = path.join(__dirname, '..', 'web');
const OLD = '6904ac6';
const ORDER = fs.readFileSync(path.join(__dirname, '..', 'tests', 'fixtures', 'load-order.txt'), 'utf8').split('\n');
// The page's scripts in their order, the Medicines page's old or new.
const FILES = ['core/money', 'core/dates', 'medicines/medicine', ...ORDER.filter((x) => x.startsWith('store/store'))]
  .filter((x) => fs.existsSync(path.join(WEB, 'js', x + '.js')));
// The files the change touched, read as they were for the old figures.
const CHANGED = ['store/store', 'store/store-medicines'];
const scriptOf = (f, old) => (old && CHANGED.includes(f) ? oldFile(`web/js/${f}.js`, OLD) : path.join(WEB, 'js', f + '.js'));

const MOST = 200;
const AIM = 50;

// The store the page is handed: the shelf with ids, the tree and the store record.
function storeOf(shelf) {
  const meds = shelf.meds.map((m, i) => ({ ...m, _id: 'm' + i, extra: { ...m.extra, store: i % 7 ? {} : { featured: true } } }));
  const categories = [];
  for (let k = 0; k < 40; k++) {
    const subs = ['Tablets', 'Syrups', 'Drops', 'Creams'];
    const ids = meds.filter((_, i) => i % 2 === 0 && (i / 2) % 40 === k).map((m) => m._id);
    categories.push({ name: 'Category ' + (k + 1), subcategories: subs, productIds: ids,
      subProducts: Object.fromEntries(subs.map((s, j) => [s, ids.filter((_, n) => n % 4 === j)])) });
  }
  const store = { slug: 'bench-store', storeName: 'Bench Medicals', isActive: true, sellsPrescription: true,
    selectedProductIds: meds.filter((_, i) => i % 2 === 0).map((m) => m._id) };
  return { meds, tree: { categories, products: {}, uncategorized: [] }, store, typed: shelf.typed };
}

// Runs inside a page with the store's scripts loaded and `view-store` in it.
async function typeInMedicines({ meds, tree, store, typed, most }) {
  const answers = { '/store/my': { store }, '/store/orders?limit=200': { orders: [] }, '/store/categories': tree };
  globalThis.API = { request: async (p) => JSON.parse(JSON.stringify(answers[p] || {})), signInNow: () => 'bench', base: () => location.origin + '/api' };
  const pane = document.getElementById('view-store');
  pane.hidden = false;
  StoreScreen.draw(pane, meds);
  const until = async (check) => { while (!check()) await new Promise((r) => setTimeout(r, 20)); };
  await until(() => pane.querySelector('[data-go="medicines"]'));
  pane.querySelector('[data-go="medicines"]').click();
  await until(() => pane.querySelector('select[data-med-cat] option[value="Category 40"]'));
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const box = () => pane.querySelector('[data-search="q"]');
  const ready = [];
  const painted = [];
  let rows = 0;
  for (const word of typed) {
    if (painted.length >= most) break;
    box().value = '';
    box().dispatchEvent(new Event('input'));
    await nextFrame();
    for (const ch of word) {
      if (painted.length >= most) break;
      const t0 = performance.now();
      const b = box();
      b.value += ch;
      b.dispatchEvent(new Event('input'));
      document.body.getBoundingClientRect();
      ready.push(performance.now() - t0);
      await nextFrame();
      painted.push(performance.now() - t0);
      rows = Math.max(rows, pane.querySelectorAll('tr[data-med]').length);
    }
  }
  const stat = (a) => {
    const s = [...a].sort((x, y) => x - y);
    const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1] };
  };
  return { ready: stat(ready), painted: stat(painted), rows };
}

const ms = (x) => (x < 10 ? x.toFixed(1) : Math.round(x).toString());
const keys = (k) => `p50 ${ms(k.p50)} ms, p95 ${ms(k.p95)} ms, max ${ms(k.max)} ms`;
function print(engine, old, now) {
  const line = (what, o, n) => console.log(`${engine}: ${what.padEnd(30)} old ${keys(o).padEnd(40)} new ${keys(n)}`
    + `  (aim: p95 under ${AIM} ms${n.p95 < AIM ? ', met' : ', NOT met'})`);
  line(`keystroke to page drawn (${now.ready.n})`, old.ready, now.ready);
  line(`keystroke to next frame (${now.painted.n})`, old.painted, now.painted);
  console.log(`${engine}: at most ${old.rows} rows drawn old, ${now.rows} new`);
}
const input = (s) => JSON.stringify({ meds: s.meds, tree: s.tree, store: s.store, typed: s.typed, most: MOST });

async function chromium(s) {
  const b = await startBrowser();
  const run = async (old) => {
    const page = await b.open({ body: '<section id="view-store" style="height:100vh"></section>', styles: ['/css/store.css'] });
    for (const f of FILES) await page.addScriptTag({ path: scriptOf(f, old) });
    const r = await page.evaluate(`(${typeInMedicines})(${input(s)})`);
    await page.close();
    return r;
  };
  try {
    const old = await run(true);
    print('Chromium', old, await run(false));
  } finally {
    await b.close();
  }
}

async function desktop(s) {
  if (!fs.existsSync(path.join(buildDir, 'nurvo-pharmacy-test'))) throw new Error('the test build is not built');
  const display = await startDisplay();
  const run = async (old) => {
    const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-store-'));
    for (const f of CHANGED) fs.copyFileSync(scriptOf(f, true), path.join(pages, 'old-' + path.basename(f) + '.js'));
    const tags = FILES.map((f) => (old && CHANGED.includes(f) ? 'old-' + path.basename(f) + '.js' : `js/${f}.js`)).concat('bench.js');
    fs.writeFileSync(path.join(pages, 'index.html'), '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="css/store.css"></head>'
      + '<body><section id="view-store" style="height:100vh"></section>' + tags.map((x) => `<script src="${x}"></script>`).join('') + '</body></html>');
    fs.writeFileSync(path.join(pages, 'store.json'), input(s));
    fs.writeFileSync(path.join(pages, 'bench.js'), `
      (async () => {
        const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
        try {
          if (window.Native) await Native.invoke('app_ready');
          const input = await fetch('store.json').then((r) => r.json());
          report('typed', await (${typeInMedicines})(input));
        } catch (e) { report('failed', String(e && e.stack || e)); }
      })();`);
    const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages, WEB] });
    try {
      return await waitFor(() => {
        const failed = program.reports('failed');
        if (failed.length) throw new Error(failed[0]);
        return program.reports('typed')[0];
      }, 600000, 'the desktop web view\'s figures');
    } finally {
      await program.stop();
      await removeDir(pages);
    }
  };
  try {
    const old = await run(true);
    print('desktop web view', old, await run(false));
  } finally {
    await display.stop();
  }
}

(async () => {
  const s = storeOf(data.shelf(12000));
  console.log(`store Medicines search over ${s.meds.length} medicines, 40 categories of 4, ${MOST} keystrokes; old = ${OLD}`);
  console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} at the start`);
  await chromium(s).catch((e) => console.log('Chromium: did not finish —', e.message));
  await desktop(s).catch((e) => console.log('desktop web view: did not finish —', e.message));
})();
