// The Sales voucher of the keyboard look, in headless Chromium: a quantity
// typed on a 60-line bill to its totals painted, the voucher's own handlers
// for it timed alone, and Ctrl+A to "Sales No. … saved" for a 10-line bill.
// The old side is commit OLD whole, its pages on its own service (built once
// from git into a folder under the system's temporary folder), in a browser
// of its own; the two type in turns.
// Prints the figures beside each other and the aims; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');
const { freePort } = require('../tests/lib/service');
const { openCounterPage, signUp } = require('../tests/lib/counter');
const { stockShelf, toCounter, inMonths } = require('../tests/lib/shelf');
const { waitFor } = require('../tests/lib/desktop');
const { inTurns } = require('./lib/turns');

const ROOT = path.resolve(__dirname, '..');
const OLD = process.env.NURVO_BENCH_OLD || '6904ac6';
const ROUNDS = 4;

const KEY_AIM_MS = 16;
const SAVE_AIM_MS = 300;
const KEYS = 80;
const SAVES = 8;
const HANDLER_RUNS = 400;

const shelf = (n) => Array.from({ length: n }, (_, i) => ({
  name: `Bench Tablet ${String(i + 1).padStart(2, '0')}`, brand: 'Bench Labs', sellingPrice: 20 + i, mrp: 20 + i, purchasePrice: 10 + i,
  gstType: 'include', gstRate: i % 2 ? '12%' : '5%', unit: 'Strip', quantity: 500,
  extra: { app: 'pharmacy', unitsPerPack: 10, looseUnit: 'Tab', batches: [{ batchNo: 'BB' + i, expiryDate: inMonths(20), stock: 500, mrp: 20 + i, cost: 10 + i }] },
}));

const p95 = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// In the page: `lines` medicines on the counter's bill, then a Sales voucher carrying them.
async function salesOn(lines) {
  const meds = (await TP.Data.items({ fresh: true })).filter((m) => m.name.startsWith('Bench Tablet')).slice(0, lines);
  Bill.clear();
  for (const m of meds) Bill.add(m);
  TP.App.reset(TP.Main.gateway());
  TP.Vouchers.open('Sales');
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  await frame();
  return TP.App.top().rows.filter((r) => r.line).length;
}

// In the page: the quantity box of the middle line selected, and the next
// keystroke in it watched from its key event to the frame painted after it.
// Answers nothing; `window.benchKey` settles to {paint, busy}: paint is key to
// painted, busy the part the page worked (the handlers, then that frame's
// style, layout and paint), the rest being the wait for the frame.
function armKey() {
  const scr = TP.App.top();
  const box = scr.rows[Math.floor(scr.rows.length / 2)].qty;
  if (document.activeElement !== box) box.focus();
  box.select();
  const total = () => scr.root.querySelector('.tp-tamt').textContent;
  const was = total();
  window.benchKey = new Promise((resolve, reject) => {
    let t0 = NaN;
    box.addEventListener('keydown', (e) => { t0 = e.timeStamp; }, { once: true, capture: true });
    // After the voucher's own input handler, which was bound first.
    box.addEventListener('input', () => {
      const handled = performance.now();
      requestAnimationFrame(() => {
        const frame = performance.now();
        // A message posted from the frame's callback runs once that frame is painted.
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          const painted = performance.now();
          if (total() === was) reject(new Error('the total did not move'));
          else resolve({ paint: painted - t0, busy: (handled - t0) + (painted - frame) });
        };
        ch.port2.postMessage(0);
      });
    }, { once: true });
  });
}

// `n` digits typed, each over the last, as real key presses. With `settled`,
// the frame the arming itself set off (the box focused and its figure
// selected) is painted before the key, as a chemist's next key comes after
// the screen has settled; without it that frame stands in the key's way.
async function timeKeys(page, n, settled) {
  const out = [];
  for (let i = 0; i <= n; i++) {
    await page.evaluate(armKey);
    if (settled) await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    await page.keyboard.press(String(2 + (i % 7)));
    const t = await page.evaluate(() => window.benchKey);
    if (i) out.push(t);
  }
  return out;
}

// In the page: the voucher's own work for a quantity typed, alone: `n` figures
// put in the middle line's box and its input handlers run, each timed, with no
// key, editing or frame around them. Answers the times in ms.
function timeHandler(n) {
  const scr = TP.App.top();
  const box = scr.rows[Math.floor(scr.rows.length / 2)].qty;
  const out = [];
  for (let i = 0; i < n; i++) {
    box.value = String(2 + (i % 7));
    const t0 = performance.now();
    box.dispatchEvent(new Event('input'));
    out.push(performance.now() - t0);
  }
  return out;
}

// OLD's tree and its service, made once: git's own copy of the commit, built
// with the project's own build.
function oldTree() {
  const dir = path.join(os.tmpdir(), `nurvo-bench-old-${OLD}`);
  const bin = path.join(dir, 'build', 'service', 'nurvo-service');
  if (fs.existsSync(bin)) return { dir, bin };
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  console.log(`building the service of ${OLD} once, in ${dir} …`);
  const tar = path.join(dir, 'old.tar');
  execFileSync('git', ['-C', ROOT, 'archive', '--output', tar, OLD]);
  execFileSync('tar', ['-xf', tar, '-C', dir]);
  execFileSync('cmake', ['-S', dir, '-B', path.join(dir, 'build'), '-DCMAKE_BUILD_TYPE=RelWithDebInfo'], { stdio: 'ignore' });
  execFileSync('cmake', ['--build', path.join(dir, 'build'), '--target', 'nurvo-service', '-j3'], { stdio: 'ignore' });
  return { dir, bin };
}

// OLD's service over OLD's pages, on a database of its own.
async function startOld({ dir, bin }) {
  const port = await freePort();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-svc-old-'));
  const web = path.join(dir, 'web');
  const proc = spawn(bin, ['--port', String(port), '--db', path.join(data, 'service.db'), '--web', web,
    '--master', path.join(web, 'data', 'master.tsv.gz')], {
    env: Object.assign({}, process.env, { NURVO_SERVICE_FAST_HASH: '1' }), stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const origin = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    if (proc.exitCode !== null) throw new Error('the old service stopped at start:\n' + out);
    return fetch(origin + '/api/health').then((r) => r.ok, () => false);
  }, 120000, 'the old service to answer');
  return {
    origin,
    codeFor: (phone) => waitFor(() => {
      const all = [...out.matchAll(new RegExp(`code for ${phone}: (\\d+)`, 'g'))];
      return all.length ? all[all.length - 1][1] : null;
    }, 120000, `the code for ${phone}`),
    async stop() {
      if (proc.exitCode === null) { proc.kill('SIGTERM'); await new Promise((r) => proc.once('exit', r)); }
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

async function openShop(b, context, n) {
  const page = await openCounterPage(b, { context });
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await signUp(b, page, { shop: `Bench Vouchers ${n}`, phone: `989990005${n}` });
  await stockShelf(page, shelf(60));
  await toCounter(page);
  await page.evaluate(() => { Settings.set('autoPrint', false); Theme.set('tally'); });
  await page.waitForSelector('.tp-gateway:not([hidden])');
  return page;
}

// Ctrl+A's key event to the toast: the key's own time, not the moment it was sent.
async function timeSave(page) {
  await page.evaluate(salesOn, 10);
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.tp-vch-screen'));
  await page.evaluate(() => {
    window.benchSave = new Promise((resolve) => {
      document.addEventListener('keydown', (e) => resolve(e.timeStamp), { once: true, capture: true });
    });
  });
  await page.keyboard.press('Control+a');
  const t1 = await page.waitForFunction(() => {
    const t = document.getElementById('tpToast');
    return t && /^Sales No\. .+ saved/.test(t.textContent) ? performance.now() : false;
  }, null, { polling: 'raf' }).then((h) => h.jsonValue());
  const t0 = await page.evaluate(() => window.benchSave);
  await page.waitForSelector('.tp-modal.tp-q');
  await page.keyboard.press('n');
  await page.waitForSelector('.tp-modal', { state: 'detached' });
  return t1 - t0;
}

const fig = (ms) => ms.toFixed(1).padStart(7);

(async () => {
  const tree = oldTree();
  console.log(`old = ${OLD}, its pages on its own service; load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  const b = await startBrowser();
  const oldSvc = await startOld(tree);
  try {
    const page = { old: await openShop({ svc: oldSvc }, await b.newProfile(), 1), new: await openShop(b, b.context, 2) };
    for (const which of ['old', 'new']) {
      if ((await page[which].evaluate(salesOn, 60)) !== 60) throw new Error(`the ${which} voucher did not carry 60 lines`);
    }
    const keys = await inTurns(ROUNDS, (which) => timeKeys(page[which], KEYS / ROUNDS, true));
    const hurried = await inTurns(ROUNDS, (which) => timeKeys(page[which], KEYS / ROUNDS, false));
    const work = await inTurns(ROUNDS, (which) => page[which].evaluate(timeHandler, HANDLER_RUNS / ROUNDS));
    const saves = await inTurns(SAVES, (which) => timeSave(page[which]));
    const k = { old: keys.old.flat(), new: keys.new.flat() };
    console.log(`A quantity key on a 60-line Sales voucher to its totals painted, ${k.new.length} keys each (aim ${KEY_AIM_MS} ms):`);
    console.log('          key to painted (p95 / median)    of which the page busy (p95 / median)');
    const keyRow = (which, ks) => {
      const paint = ks.map((x) => x.paint), busy = ks.map((x) => x.busy);
      console.log(`  ${which}: ${fig(p95(paint))} / ${fig(median(paint))} ms        ${fig(p95(busy))} / ${fig(median(busy))} ms`);
    };
    for (const which of ['old', 'new']) keyRow(which, k[which]);
    console.log('  (key to painted includes the wait for the next frame, up to one frame interval: about 16.7 ms at 60 Hz)');
    console.log('  The same keys each pressed at once after the bench selected the box, before that frame was painted:');
    for (const which of ['old', 'new']) keyRow(which, hurried[which].flat());
    console.log(`The voucher's own work for a quantity on the same bill, its input handlers alone, ${HANDLER_RUNS} each (p95 / median):`);
    for (const which of ['old', 'new']) {
      const w = work[which].flat();
      console.log(`  ${which}: ${fig(p95(w))} / ${fig(median(w))} ms`);
    }
    console.log(`Ctrl+A to "Sales No. … saved", a 10-line bill on the local service, ${SAVES} each (aim ${SAVE_AIM_MS} ms):`);
    // The first save of each medicine reads it from the server; later ones work from the server's last answer.
    for (const which of ['old', 'new']) console.log(`  ${which}: median ${fig(median(saves[which]))} ms   worst ${fig(Math.max(...saves[which]))} ms   first ${fig(saves[which][0])} ms`);
    console.log(`load at the end ${os.loadavg()[0].toFixed(1)}`);
  } finally {
    await b.close();
    await oldSvc.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
