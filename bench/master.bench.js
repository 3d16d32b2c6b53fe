// The national list at full size in headless Chromium, old layout beside new:
// unpacking the generated 330,207-row list and the shipped list, search per
// keystroke over 200 queries typed letter by letter, the first search after a
// fresh start, the page's memory with the list installed, and the shelf
// ranking on 12,000 medicines with misspelt queries. Prints figures; passes or
// fails nothing. Leaves nothing behind (the browser's profile goes with it).
'use strict';
const fs = require('node:fs');
const { startBrowser } = require('../tests/lib/browser');
const data = require('./lib/list-data');

// This run's browser profile, read off the browser this process started.
function ownProfile() {
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== process.pid) continue;
      const m = /--user-data-dir=([^\0]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
      if (m) return m[1];
    } catch { /* gone */ }
  }
  return null;
}

// The resident memory of every renderer of this browser profile.
function renderersRss(profileHint) {
  let sum = 0;
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      // A renderer may have rewritten its title: its arguments then part at blanks, not NULs.
      if (!cmd.includes('--type=renderer') || !(cmd + '\0').split(/[\0 ]/).includes(profileHint)) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) sum += Number(m[1]) * 1024;
    } catch { /* gone */ }
  }
  return sum;
}

(async () => {
  const list = data.generated();
  const gz = fs.readFileSync(list.file);
  const shipped = fs.readFileSync(data.SHIPPED);
  const shelf = data.shelf();
  const b = await startBrowser();
  try {
    await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, contentType: 'application/gzip', body: gz }));
    await b.context.route('**/bench-shipped.tsv.gz', (route) => route.fulfill({ status: 200, contentType: 'application/gzip', body: shipped }));
    const open = async () => {
      const page = await b.open({ scripts: ['/js/core/api.js', '/js/medicines/search.js', '/js/medicines/master.js'] });
      for (const f of data.PAGE_SCRIPTS) await page.addScriptTag({ content: fs.readFileSync(f, 'utf8') });
      page.cdp = await b.context.newCDPSession(page);
      return page;
    };
    const heapOf = async (page) => {
      await page.cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await page.cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'JSHeapUsedSize').value;
    };
    const profile = ownProfile();
    if (!profile) throw new Error('the browser of this run was not found');
    const hint = `--user-data-dir=${profile}`;
    const r = {};
    for (const which of ['old', 'new']) {
      const page = await open();
      await page.cdp.send('Performance.enable');
      const rssBefore = renderersRss(hint);
      const install = await page.evaluate((w) => ListBench.install(w), which);
      const keys = await page.evaluate(([w, typed]) => ListBench.keystrokes(w, typed), [which, list.typed]);
      const rssInstall = renderersRss(hint) - rssBefore;
      const shelfFigures = await page.evaluate(([w, meds, typed]) => ListBench.shelf(w, meds, typed), [which, shelf.meds, shelf.typed]);
      await page.close();
      // A fresh start: a new page over the same database.
      // The memory a shop carries: after a fresh start, once the first search has read the list.
      const fresh = await open();
      await fresh.cdp.send('Performance.enable');
      const heap0 = await heapOf(fresh);
      const rss0 = renderersRss(hint);
      const first = await fresh.evaluate((w) => ListBench.firstSearch(w, 'dolo 650'), which);
      // With every row's searched texts made, as the counter has them after its first idle turns.
      if (which === 'new') await fresh.evaluate(() => Master.warm());
      const heap = (await heapOf(fresh)) - heap0;
      const rss = renderersRss(hint) - rss0;
      let warm = null;
      if (which === 'new') {
        await fresh.close();
        const again = await open();
        await again.evaluate(() => Master.warm());
        warm = (await again.evaluate(() => ListBench.firstSearch('new', 'crocin advance'))).ms;
        await again.close();
      } else await fresh.close();
      const last = await open();
      const ship = await last.evaluate((w) => ListBench.install(w, '/bench-shipped.tsv.gz'), which);
      await last.close();
      r[which] = { install, keys, heap, rss, rssInstall, shelf: shelfFigures, first, warm, shipped: ship };
    }
    data.print('chromium', r);
  } finally {
    await b.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
