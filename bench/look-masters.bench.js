// The keyboard look's masters on the counter's page in headless Chromium: the
// List of Stock Items over 12,000 medicines drawn, then filtered by "para";
// and Select Ledger opened and drawn over 4,000 party ledgers and the chart.
// The shelf and the ledgers are the bench's own, answered from memory so the
// drawing alone is timed. Prints the median and best beside the aims, and the
// list as it was first built (every line drawn at once, read from its commit)
// in the same run.
'use strict';
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const data = require('./lib/list-data');
const { oldFile } = require('../tests/lib/old-code');

// The list screen drawing every line at once, as first committed.
const OLD_LISTS = { file: 'web/js/look/tp-masters-lists.js', commit: 'ae7e89a' };

const RUNS = 7;
const AIMS = { list: 500, filter: 200, ledger: 500 };

function ledgersOf(customers, suppliers) {
  const out = [];
  for (let i = 0; i < customers; i++) {
    const name = `Customer ${i} ${['Sen', 'Roy', 'Das', 'Paul', 'Bose'][i % 5]}`;
    out.push({ id: 'cust:' + i, name, group: 'Sundry Debtors', kind: 'customer', key: 'debtors', party: name, rec: { name, phone: String(9800000000 + i) } });
  }
  for (let i = 0; i < suppliers; i++) {
    const name = `Distributor ${i}`;
    out.push({ id: 'vend:' + i, name, group: 'Sundry Creditors', kind: 'vendor', key: 'creditors', party: name, rec: { id: 'v' + i, name, phone: String(9700000000 + i) } });
  }
  return out;
}

// Runs inside the page, the look up: each figure from the call to the next frame after the drawing.
async function timeMasters({ runs, meds, parties, listOnly }) {
  const chart = await TP.Data.chart();
  const ledgers = parties.concat(chart.map((l) => ({ id: l.key, name: l.name, group: TP.Data.groupOf(l), kind: 'chart', key: l.key, rec: l })));
  TP.Data.items = async () => meds;
  TP.Data.ledgers = async () => ledgers;
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 0)); };
  const times = { list: [], filter: [], ledger: [] };
  let kept = 0;
  for (let i = 0; i <= runs; i++) {
    let t0 = performance.now();
    if (listOnly) {
      const scr = TP.Masters.chartOf('items');
      await until(() => scr.root.querySelector('.tp-gt'));
      await frame();
      if (i) times.list.push(performance.now() - t0);
      await TP.App.back(true);
      continue;
    }
    const scr = TP.Masters.chartOf('items');
    await until(() => scr.root.querySelector('.tp-gt'));
    await frame();
    const list = performance.now() - t0;
    t0 = performance.now();
    scr.setFilter('para');
    await frame();
    const filter = performance.now() - t0;
    kept = scr.root.querySelectorAll('tbody tr').length;
    await TP.App.back(true);

    t0 = performance.now();
    const picked = TP.Masters.pickLedger();
    await until(() => document.querySelector('#tpList:not([hidden]) .tp-lrow'));
    await frame();
    const ledger = performance.now() - t0;
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true, bubbles: true }));
    await picked;
    if (i) { times.list.push(list); times.filter.push(filter); times.ledger.push(ledger); }   // the first is unmeasured
  }
  const figures = {};
  for (const [k, v] of Object.entries(times).filter(([, x]) => x.length)) {
    v.sort((a, b) => a - b);
    figures[k] = { median: v[Math.floor(v.length / 2)], best: v[0] };
  }
  return { figures, kept, ledgers: ledgers.length };
}

(async () => {
  const b = await startBrowser();
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: '9899900053' });
    await page.evaluate(() => Theme.set('tally'));
    await page.waitForSelector('.tp-gateway:not([hidden])');
    const { meds } = data.shelf(12000);
    const r = await page.evaluate(timeMasters, { runs: RUNS, meds, parties: ledgersOf(3400, 600) });
    const line = (what, f, aim) => console.log(`${what}: median ${f.median.toFixed(0)} ms, best ${f.best.toFixed(0)} ms`
      + ` (aim under ${aim} ms)${f.median < aim ? '' : '  median ABOVE THE AIM'}`);
    line(`List of Stock Items, ${meds.length} medicines, drawn`, r.figures.list, AIMS.list);
    line(`  then filtered by "para" (${r.kept} rows kept)`, r.figures.filter, AIMS.filter);
    line(`Select Ledger over ${r.ledgers} ledgers, opened and drawn`, r.figures.ledger, AIMS.ledger);
    await page.addScriptTag({ path: oldFile(OLD_LISTS.file, OLD_LISTS.commit) });
    const old = await page.evaluate(timeMasters, { runs: 3, meds, parties: [], listOnly: true });
    console.log(`  the list as first built (${OLD_LISTS.commit}, every line at once): median ${old.figures.list.median.toFixed(0)} ms,`
      + ` best ${old.figures.list.best.toFixed(0)} ms, beside ${r.figures.list.median.toFixed(0)} ms now`);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
