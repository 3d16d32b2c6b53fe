// The national list at full size in the desktop web view (WebKitGTK, test
// build under Xvfb), old layout beside new: the same figures as the Chromium
// benchmark. Each layout runs twice over one data folder: once to unpack,
// type and rank the shelf, once more for the first search after a fresh start
// and the shipped list's install. Prints figures; passes or fails nothing.
// Every folder it makes (pages, the web view's data) is removed at the end.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startDisplay, startProgram, sleep } = require('../tests/lib/desktop');
const data = require('./lib/list-data');

const WEB = path.join(__dirname, '..', 'web');

// The resident memory of the program's web processes.
function webRss(programPid) {
  let sum = 0;
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== programPid || !/WebKitWebProces/.test(stat)) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) sum += Number(m[1]) * 1024;
    } catch { /* gone */ }
  }
  return sum;
}

// The page's report under a name; a failure the page reports, or the program
// ending, stops the wait.
async function until(program, name, ms = 3600000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const failed = program.reports('failed');
    if (failed.length) throw new Error(failed[0]);
    const got = program.reports(name);
    if (got.length) return got[0];
    if (!program.running()) throw new Error(`the program ended before "${name}"`);
    if (Date.now() > deadline) throw new Error(`no "${name}" within ${ms} ms`);
    await sleep(200);
  }
}

// The page's part of one run: `steps` names what it does, in order.
const runner = (steps, typed, shelf) => `<script>
  (async () => {
    const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
    const pause = () => new Promise((r) => setTimeout(r, 2000));   // for the outside to read the memory
    const which = ${JSON.stringify(steps.which)};
    try {
      if (${steps.main}) {
        report('loaded', true); await pause();
        const install = await ListBench.install(which);
        const keys = await ListBench.keystrokes(which, ${JSON.stringify(typed)});
        report('measured', { install, keys }); await pause();
        const shelf = await fetch('shelf.json').then((r) => r.json());
        report('shelf', ListBench.shelf(which, shelf.meds, shelf.typed));
      } else {
        report('loaded', true); await pause();
        const first = await ListBench.firstSearch(which, 'dolo 650');
        // With every row's searched texts made, as the counter has them after its first idle turns.
        if (which === 'new') await Master.warm();
        report('first', first); await pause();
        const shipped = await ListBench.install(which, 'data/shipped.tsv.gz');
        report('fresh', { first, shipped });
      }
    } catch (e) { report('failed', String(e && e.stack || e)); }
  })();
</script>`;

(async () => {
  const list = data.generated();
  const shelf = data.shelf();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-master-'));
  fs.mkdirSync(path.join(dir, 'data'));
  fs.copyFileSync(list.file, path.join(dir, 'data', 'master.tsv.gz'));
  fs.copyFileSync(data.SHIPPED, path.join(dir, 'data', 'shipped.tsv.gz'));
  fs.writeFileSync(path.join(dir, 'shelf.json'), JSON.stringify(shelf));
  for (const f of data.PAGE_SCRIPTS) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  const page = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const scripts = data.PAGE_SCRIPTS.map((f) => `<script src="${path.basename(f)}"></script>`).join('\n');
  const display = await startDisplay();
  const homes = [];
  const r = {};
  try {
    for (const which of ['old', 'new']) {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-home-'));
      homes.push(home);
      const run = async (main, work) => {
        fs.writeFileSync(path.join(dir, 'index.html'),
          page.replace('</body>', `${scripts}\n${runner({ which, main }, list.typed)}\n</body>`));
        const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, WEB], dataDir: home });
        try {
          return await work(program);
        } finally {
          await program.stop();
        }
      };
      const main = await run(true, async (program) => {
        await until(program, 'loaded', 60000);
        const rss0 = webRss(program.pid);
        const measured = await until(program, 'measured');
        const rssInstall = webRss(program.pid) - rss0;
        return { ...measured, rssInstall, shelf: await until(program, 'shelf') };
      });
      // The memory a shop carries: after a fresh start, once the first search has read the list.
      const fresh = await run(false, async (program) => {
        await until(program, 'loaded', 60000);
        const rss0 = webRss(program.pid);
        await until(program, 'first');
        const rss = webRss(program.pid) - rss0;
        return { ...(await until(program, 'fresh')), rss };
      });
      r[which] = { install: main.install, keys: main.keys, rss: fresh.rss, rssInstall: main.rssInstall, heap: null, shelf: main.shelf,
        first: fresh.first, warm: null, shipped: fresh.shipped };
    }
    data.print('desktop web view', r);
  } finally {
    await display.stop();
    fs.rmSync(dir, { recursive: true, force: true });
    for (const home of homes) fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
