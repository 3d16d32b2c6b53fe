// The billing counter's item box, old beside new: keystroke to paint over 200
// keystrokes with 3,000 and 12,000 medicines on the shelf, in headless
// Chromium and in the desktop web view (test build under Xvfb), on the
// machine as it is and with a second process loading every core; then, in
// Chromium, Ctrl+S to the bill filed. The old pages are read from commit OLD
// at run time into a throw-away folder. Prints figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { stockShelf, toCounter } = require('../tests/lib/shelf');
const { startDisplay, startProgram, sleep } = require('../tests/lib/desktop');
const { startService, ROOT } = require('../tests/lib/service');
const { stockedShop } = require('../tests/lib/shop');
const { shelfOf, WORDS, typeInPage, pct, fmt } = require('./lib/typing');

const OLD = process.env.NURVO_BENCH_OLD || '7bd093d';
const SIZES = [3000, 12000];
const KEYS = 200;

// The page folder as it was at OLD.
function oldWeb() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-old-'));
  const tar = path.join(dir, 'old.tar');
  execFileSync('git', ['-C', ROOT, 'archive', '-o', tar, OLD, 'web']);
  execFileSync('tar', ['-x', '-C', dir, '-f', tar]);
  return { dir, web: path.join(dir, 'web') };
}

// A second process spinning on every core until stopped.
function loadEveryCore() {
  const spin = `const { Worker, isMainThread } = require('node:worker_threads');
    if (isMainThread) for (let i = 0; i < ${os.cpus().length}; i++) new Worker(__filename);
    else for (;;) Math.sqrt(Math.random());`;
  const file = path.join(os.tmpdir(), `nurvo-bench-load-${process.pid}.js`);
  fs.writeFileSync(file, spin);
  const child = spawn(process.execPath, [file], { stdio: 'ignore' });
  return () => { child.kill('SIGKILL'); fs.rmSync(file, { force: true }); };
}

const figures = (xs) => { const s = xs.slice().sort((a, b) => a - b); return { p50: pct(s, 50), p95: pct(s, 95), n: s.length }; };
const summary = (t) => ({ ready: figures(t.sync), frame: figures(t.frame) });

// The shelf mounted on the counter in the page, then 200 keystrokes into the item box.
async function chromiumRun(page, size) {
  await page.evaluate(async (meds) => {
    show('billing');
    Billing.mount(document.getElementById('view-billing'), () => meds);
    await new Promise((r) => setTimeout(r, 0));
  }, shelfOf(size));
  return summary(await page.evaluate(typeInPage, { boxId: 'entry', words: WORDS, most: KEYS }));
}

async function chromium(which, web) {
  const b = await startBrowser({ web });
  try {
    const page = await openSignedUp(b, { shop: 'Bench Medicals', phone: which === 'old' ? '9899900017' : '9899900018' });
    await stockShelf(page);
    await toCounter(page);
    const out = {};
    for (const busy of [false, true]) {
      const stop = busy ? loadEveryCore() : () => {};
      try {
        for (const size of SIZES) out[`${size}${busy ? ' busy' : ''}`] = await chromiumRun(page, size);
      } finally { stop(); }
    }
    out.save = await saving(page);
    return out;
  } finally {
    await b.close();
  }
}

// Ctrl+S on a bill of one line to the bill filed and the counter empty again.
// A save that does not come back within a minute ends the part with what the
// page shows, so the figures so far are still printed.
async function saving(page) {
  await toCounter(page);
  const times = [];
  let stuck = '';
  for (let i = 0; i < 20 && !stuck; i++) {
    try {
      await page.keyboard.type('dolo*1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => Bill.state.lines.length === 1 && document.activeElement.id === 'entry', null, { timeout: 60000 });
      const t0 = Date.now();
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => Bill.state.lines.length === 0 && !Bill.state.saving, null, { timeout: 60000 });
      times.push(Date.now() - t0);
      // The saved bill's studio, if it opened, left as the chemist does: New bill (F2).
      await page.waitForFunction(() => document.querySelector('.bs-studio') || document.activeElement.id === 'entry', null, { timeout: 60000 });
      if (await page.evaluate(() => !!document.querySelector('.bs-studio'))) await page.keyboard.press('F2');
      await page.waitForFunction(() => !document.querySelector('.bs-studio') && document.activeElement && document.activeElement.id === 'entry', null, { timeout: 60000 });
    } catch (e) {
      stuck = await page.evaluate(() => [...document.querySelectorAll('.modal-back, .toast')].map((m) => m.textContent.slice(0, 120)).join(' / '))
        .catch(() => '') || e.message.split('\n')[0];
    }
  }
  return { ...figures(times), stuck };
}

// The desktop web view: the program signed in to a shop, its page folder
// first, and a runner after the page's last script that mounts each shelf and
// types. One start of the program per layout and load.
async function desktop(which, web, display, login) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-counter-'));
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-home-'));
  for (const size of SIZES) fs.writeFileSync(path.join(dir, `shelf-${size}.json`), JSON.stringify(shelfOf(size)));
  fs.writeFileSync(path.join(dir, 'runner.js'), `
    (async () => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      try {
        const until = (f) => new Promise((r) => { const t = setInterval(() => { if (f()) { clearInterval(t); r(); } }, 50); });
        await until(() => { const s = document.getElementById('shell'); return s && !s.hidden && typeof Billing !== 'undefined'; });
        const typeInPage = ${typeInPage.toString()};
        const out = {};
        for (const size of ${JSON.stringify(SIZES)}) {
          const meds = await fetch('shelf-' + size + '.json').then((r) => r.json());
          show('billing');
          Billing.mount(document.getElementById('view-billing'), () => meds);
          await new Promise((r) => setTimeout(r, 0));
          out[size] = await typeInPage({ boxId: 'entry', words: ${JSON.stringify(WORDS)}, most: ${KEYS} });
        }
        report('typed', out);
      } catch (e) { report('failed', String(e && e.stack || e)); }
    })();`);
  let html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  html = html.replace('<head>', `<head><script>
    localStorage.setItem('ph_access', ${JSON.stringify(login.accessToken)});
    localStorage.setItem('ph_refresh', ${JSON.stringify(login.refreshToken)});
    localStorage.setItem('ph_user', ${JSON.stringify(JSON.stringify(login.user))});
  </script>`).replace('</body>', '<script src="runner.js"></script>\n</body>');
  fs.writeFileSync(path.join(dir, 'index.html'), html);
  const out = {};
  try {
    for (const busy of [false, true]) {
      const stop = busy ? loadEveryCore() : () => {};
      const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, web], dataDir: home });
      try {
        const deadline = Date.now() + 600000;
        for (;;) {
          const failed = program.reports('failed');
          if (failed.length) throw new Error(`desktop ${which}: ${failed[0]}`);
          const typed = program.reports('typed');
          if (typed.length) { for (const size of SIZES) out[`${size}${busy ? ' busy' : ''}`] = summary(typed[0][size]); break; }
          if (!program.running()) throw new Error(`desktop ${which}: the program ended before typing`);
          if (Date.now() > deadline) throw new Error(`desktop ${which}: no figures within 10 minutes`);
          await sleep(200);
        }
      } finally {
        await program.stop();
        stop();
      }
    }
    return out;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
}

function print(engine, r) {
  const ms = (f) => `p50 ${fmt(f.p50)}, p95 ${fmt(f.p95)}`;
  for (const key of Object.keys(r.new).filter((k) => k !== 'save')) {
    const what = `${key.replace(/^\d+/, (n) => Number(n).toLocaleString('en-IN'))} medicines`.replace(' busy medicines', ' medicines, every core loaded');
    console.log(`${engine}: ${what.padEnd(38)} keystroke to paint-ready old ${ms(r.old[key].ready).padEnd(30)} new ${ms(r.new[key].ready)} — aim p95 under 16 ms`);
    console.log(`${engine}: ${''.padEnd(38)} to the next painted frame old ${ms(r.old[key].frame).padEnd(30)} new ${ms(r.new[key].frame)}`);
  }
  if (r.new.save) {
    const saved = (f) => (f.n ? `${f.n} bills p50 ${f.p50} ms, p95 ${f.p95} ms` : 'none');
    console.log(`${engine}: ${'Ctrl+S to the bill filed'.padEnd(38)} old ${saved(r.old.save).padEnd(40)} new ${saved(r.new.save)} — aim under 150 ms`);
    for (const w of ['old', 'new']) if (r[w].save.stuck) console.log(`${engine}:   ${w} stopped after ${r[w].save.n}: ${r[w].save.stuck}`);
  }
}

(async () => {
  const old = oldWeb();
  const webs = { old: old.web, new: path.join(ROOT, 'web') };
  try {
    const chrome = {};
    for (const which of ['old', 'new']) chrome[which] = await chromium(which, webs[which]);
    print('Chromium', chrome);

    const svc = await startService();
    const display = await startDisplay();
    try {
      const login = await stockedShop(svc, { phone: '9899900019', shopName: 'Bench Medicals', shelf: [] });
      display.env.NURVO_SERVER_URL = svc.origin;
      const view = {};
      for (const which of ['old', 'new']) view[which] = await desktop(which, webs[which], display, login);
      print('desktop web view', view);
    } finally {
      await display.stop();
      await svc.stop();
    }
  } finally {
    fs.rmSync(old.dir, { recursive: true, force: true });
  }
})().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
