// Ctrl+Alt+T to the Gateway painted, on the counter's page in headless
// Chromium, with 12,000 medicines and a year's 30,000 bills at the service and
// held by the counter the way it holds them: the page opened again so the
// counter reads its shelf at start, the bills read through the reports' own
// cache, and both kept on this computer. The key is pressed through the
// browser's input and timed from the key event to the next frame after the
// Gateway is in place; the look is switched off between runs. Also times the
// panel's date of the last entry, which is read from the service. Prints the
// median and best beside the aim; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');
const { shelfOf } = require('./lib/typing');
const { service, signedIn, keptHolds } = require('./year-of-bills.bench');

const RUNS = 9;
const AIM_MS = 150;
const MEDICINES = 12000;
const BILLS = 30000;

// The shelf at the service: one medicine filed through the page's own client,
// the rest written beside it in the service's database (filing 12,000 one by
// one takes minutes), each a medicine of its own name and id.
async function shelfAtService(b, page, n) {
  const meds = shelfOf(n);
  await page.evaluate((m) => API.request('/products', { method: 'POST', body: m }), meds[0]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-shelf-')), 'shelf.json');
  fs.writeFileSync(file, JSON.stringify(meds.slice(1).map((m, i) => ({ ...m, _id: 'benchmed' + (i + 1) }))));
  try {
    execFileSync('sqlite3', ['-cmd', '.timeout 20000', path.join(b.svc.dir, 'service.db'), `
      INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms)
      SELECT t.shop, 'products', json_extract(j.value, '$._id'), json_patch(t.doc, j.value), t.created_ms, t.updated_ms
      FROM json_each(readfile('${file}')) AS j, (SELECT shop, doc, created_ms, updated_ms FROM records WHERE coll = 'products' LIMIT 1) AS t`]);
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

// The page opened again: the counter reads its shelf as a shop starting the
// day does; the bills are read through the reports' cache. Waits until both
// are held in the page and kept on this computer.
async function counterHolds(page) {
  await page.reload();
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await page.waitForSelector('#shell:not([hidden])');
  const held = await page.evaluate(async () => (await Reports.load()).length);
  if (held !== BILLS) throw new Error(`the reports hold ${held} bills, not ${BILLS}`);
  await keptHolds(page, BILLS);
  await page.waitForFunction(async (n) => {
    const k = await Shelf.last('medicines');
    return !!k && Array.isArray(k.rows) && k.rows.length === n;
  }, MEDICINES, { timeout: 0, polling: 200 });
  await page.waitForFunction(() => /\d/.test((document.getElementById('medCount') || {}).textContent || ''), null, { timeout: 0 });
}

// Runs inside the page before each press: the key's time taken as it arrives,
// then the frame after the Gateway is in place, and when the panel's last
// entry is filled.
function watchPress() {
  window.__press = new Promise((done) => {
    const heard = (e) => {
      if (!(e.ctrlKey && e.altKey && e.key.toLowerCase() === 't')) return;
      removeEventListener('keydown', heard, true);
      const t0 = e.timeStamp;
      setTimeout(() => requestAnimationFrame(() => setTimeout(() => {
        const painted = performance.now() - t0;
        if (!document.querySelector('.tp-gateway:not([hidden])')) { done({ failed: 'Ctrl+Alt+T did not bring the Gateway' }); return; }
        const filled = () => {
          const cell = document.querySelector('.tp-gateway .tp-cotable tr.tp-b td.tp-r');
          return cell && cell.textContent !== '…';
        };
        const wait = () => (filled() ? done({ painted, lastEntry: performance.now() - t0 }) : requestAnimationFrame(wait));
        wait();
      })), 0);
    };
    addEventListener('keydown', heard, true);
  });
}

async function timeGateway(page) {
  const painted = [];
  const lastEntry = [];
  for (let i = 0; i <= RUNS; i++) {
    await page.evaluate(() => Theme.set('nurvo'));
    await page.waitForSelector('.tp-gateway', { state: 'detached' });
    await page.evaluate(watchPress);
    await page.keyboard.press('Control+Alt+t');
    const r = await page.evaluate(() => window.__press);
    if (r.failed) throw new Error(r.failed);
    if (i) { painted.push(r.painted); lastEntry.push(r.lastEntry); }   // the first is unmeasured
  }
  await page.evaluate(() => Theme.set('nurvo'));
  const figures = (t) => { t.sort((a, b) => a - b); return { median: t[Math.floor(t.length / 2)], best: t[0] }; };
  return { painted: figures(painted), lastEntry: figures(lastEntry) };
}

(async () => {
  const b = await startBrowser();
  try {
    const svc = await service(b);
    await svc.year(BILLS);
    const page = await signedIn(b, null);
    await shelfAtService(b, page, MEDICINES);
    await counterHolds(page);
    const f = await timeGateway(page);
    const ms = (x) => `${x.toFixed(0)} ms`;
    console.log(`Ctrl+Alt+T to the Gateway painted, ${MEDICINES.toLocaleString('en-IN')} medicines and ${BILLS.toLocaleString('en-IN')} bills`
      + ` held by the counter, ${RUNS} runs: median ${ms(f.painted.median)}, best ${ms(f.painted.best)} (aim under ${AIM_MS} ms)`
      + `${f.painted.median < AIM_MS ? '' : '  median ABOVE THE AIM'}`);
    console.log(`  the panel's date of the last entry shown: median ${ms(f.lastEntry.median)}, best ${ms(f.lastEntry.best)} (no aim)`);
    // A busy machine stretches the median most: the load it ran under is said with the figures.
    console.log(`  load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
