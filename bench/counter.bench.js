// The billing counter's item box, old beside new: keystroke to paint over 200
// keystrokes with 3,000 and 12,000 medicines on the shelf, in headless
// Chromium and in the desktop web view (test build under Xvfb), on the
// machine as it is and with a second process loading every core; then, in
// Chromium, Ctrl+S to the bill filed. The old pages are read from commit OLD
// at run time into a throw-away folder; old and new stay up side by side and
// type in turns. "Key to pixels" is the key to the end of the next frame's
// rendering. In the desktop program the old pages draw as the engine did by
// default; then each web view setting that can move that road draws the new
// pages, with the engine's floor: a bare box nothing listens to. Prints
// figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');
const { openSignedUp } = require('../tests/lib/counter');
const { stockShelf, toCounter } = require('../tests/lib/shelf');
const { startDisplay, startProgram, waitFor, windowIds, run } = require('../tests/lib/desktop');
const { startService, ROOT } = require('../tests/lib/service');
const { stockedShop } = require('../tests/lib/shop');
const { shelfOf, WORDS, typeInPage, pct, fmt } = require('./lib/typing');
const { shares, inTurns, pageTurns, programTurn } = require('./lib/turns');

const OLD = process.env.NURVO_BENCH_OLD || '853ff87';
const SIZES = [3000, 12000];
const KEYS = 200;
const ROUNDS = 4;
const LOADS = [false, true];

const TYPED = shares(WORDS, KEYS, ROUNDS);
const share = (round) => ({ boxId: 'entry', words: TYPED.words, most: KEYS, ...TYPED.share(round) });
const label = (size, busy) => `${size}${busy ? ' busy' : ''}`;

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
const summary = (turns) => ({
  ready: figures(turns.flatMap((t) => t.sync)),
  own: figures(turns.flatMap((t) => t.own)),
  frame: figures(turns.flatMap((t) => t.frame)),
  // A word's first letter changes every row of the list: what the engine
  // alone spends laying those rows out, whatever the page's own code costs.
  firstLay: figures(turns.flatMap((t) => t.firstLay)),
});

// Every size, on the machine as it is and loaded, the pages named typing in
// turns; `mount(which, size)` puts the shelf on the counter, `type(which, turn)` types.
async function sideBySide(mount, type, { names = ['old', 'new'], sizes = SIZES, loads = LOADS } = {}) {
  const out = Object.fromEntries(names.map((n) => [n, {}]));
  for (const busy of loads) {
    const stop = busy ? loadEveryCore() : () => {};
    try {
      for (const size of sizes) {
        for (const which of names) await mount(which, size);
        const turns = await inTurns(ROUNDS, (which, round) => type(which, share(round)), names);
        for (const which of names) out[which][label(size, busy)] = summary(turns[which]);
      }
    } finally { stop(); }
  }
  return out;
}

async function chromium(webs) {
  const b = {};
  const page = {};
  try {
    for (const which of ['old', 'new']) {
      b[which] = await startBrowser({ web: webs[which] });
      page[which] = await openSignedUp(b[which], { shop: 'Bench Medicals', phone: which === 'old' ? '9899900017' : '9899900018' });
      await stockShelf(page[which]);
      await toCounter(page[which]);
    }
    const out = await sideBySide(
      (which, size) => page[which].evaluate(async (meds) => {
        show('billing');
        Billing.mount(document.getElementById('view-billing'), () => meds);
        await new Promise((r) => setTimeout(r, 0));
      }, shelfOf(size)),
      (which, turn) => page[which].evaluate(typeInPage, turn));
    for (const which of ['old', 'new']) out[which].save = await saving(page[which]);
    return out;
  } finally {
    for (const which of Object.keys(b)) await b[which].close();
  }
}

// Ctrl+S on a bill of one line to the bill filed and the counter empty again.
// A save that does not come back within a minute ends the part with what the
// page shows, so the figures so far are still printed. `settle`: the first
// Ctrl+S waits until the opened counter's reads are done (a long history).
async function saving(page, { settle = false } = {}) {
  const open = new Set();
  const on = (r) => open.add(r);
  const off = (r) => open.delete(r);
  if (settle) { page.on('request', on); page.on('requestfinished', off); page.on('requestfailed', off); }
  await toCounter(page);
  if (settle) {
    // Nothing asked of the service for a whole second.
    for (let quiet = 0; quiet < 10;) {
      await new Promise((r) => setTimeout(r, 100));
      quiet = open.size ? 0 : quiet + 1;
    }
    page.off('request', on); page.off('requestfinished', off); page.off('requestfailed', off);
  }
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

// The desktop web view: a program for each of `programs` ({name: {web, env,
// size}}) signed in to a shop, each with its page folder first and a runner
// after the page's last script that mounts a shelf and types when its turn
// comes; `size` [width, height] resizes its window first.
async function desktop(programs, display, login, options) {
  const names = Object.keys(programs);
  const shelves = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-counter-'));
  for (const size of SIZES) fs.writeFileSync(path.join(shelves, `shelf-${size}.json`), JSON.stringify(shelfOf(size)));
  const dirs = {};
  const homes = {};
  const running = {};
  try {
    for (const which of names) {
      const { web, env = {}, size } = programs[which];
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-counter-program-'));
      dirs[which] = dir;
      homes[which] = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-home-'));
      for (const n of SIZES) fs.copyFileSync(path.join(shelves, `shelf-${n}.json`), path.join(dir, `shelf-${n}.json`));
      fs.writeFileSync(path.join(dir, 'runner.js'), `
        (async () => {
          const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
          try {
            const until = (f) => new Promise((r) => { const t = setInterval(() => { if (f()) { clearInterval(t); r(); } }, 50); });
            // The program mounts its own (empty) shelf once its medicines are read: the bench's goes on after.
            await until(() => { const s = document.getElementById('shell'); return s && !s.hidden && typeof Billing !== 'undefined'
              && document.querySelector('#view-billing #entry'); });
            const typeInPage = ${typeInPage.toString()};
            let box = 'entry';
            let meds = null;
            const mount = async () => {
              show('billing');
              Billing.mount(document.getElementById('view-billing'), () => meds);
              await new Promise((r) => setTimeout(r, 0));
            };
            await (${pageTurns})(async (t) => {
              if (t.size === 'floor') {
                // The engine's floor: a bare box over the page that nothing listens to.
                if (!document.getElementById('bench-floor')) {
                  document.body.insertAdjacentHTML('beforeend', '<input id="bench-floor" style="position:fixed;top:8px;left:8px;z-index:99">');
                }
                box = 'bench-floor';
                return { mounted: 'floor' };
              }
              if (t.size) {
                box = 'entry';
                meds = await fetch('shelf-' + t.size + '.json').then((r) => r.json());
                await mount();
                return { mounted: t.size };
              }
              // A shelf read again in the background mounts the program's own once more.
              if (box === 'entry' && Billing._in.medicines() !== meds) await mount();
              return typeInPage({ ...t, boxId: box });
            }, report);
          } catch (e) { report('failed', String(e && e.stack || e)); }
        })();`);
      let html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
      html = html.replace('<head>', `<head><script>
        localStorage.setItem('ph_access', ${JSON.stringify(login.accessToken)});
        localStorage.setItem('ph_refresh', ${JSON.stringify(login.refreshToken)});
        localStorage.setItem('ph_user', ${JSON.stringify(JSON.stringify(login.user))});
      </script>`).replace('</body>', '<script src="runner.js"></script>\n</body>');
      fs.writeFileSync(path.join(dir, 'index.html'), html);
      running[which] = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir, web], dataDir: homes[which], env });
      if (size) {
        const id = await waitFor(async () => (await windowIds(display, running[which].pid)).get('main'), 15000, `${which}'s window`);
        await run('xdotool', ['windowsize', id, String(size[0]), String(size[1])], display.env);
      }
    }
    // Turns are numbered per program: each counts its own.
    const count = Object.fromEntries(names.map((n) => [n, 0]));
    const to = (which, args) => programTurn(running[which], dirs[which], count[which]++, args, `desktop ${which}`);
    return await sideBySide((which, size) => to(which, { size }), to, { names, ...options });
  } finally {
    for (const which of Object.keys(running)) await running[which].stop();
    for (const dir of [shelves, ...Object.values(dirs), ...Object.values(homes)]) fs.rmSync(dir, { recursive: true, force: true });
  }
}

const ms = (f) => `p50 ${fmt(f.p50)}, p95 ${fmt(f.p95)}`;

function print(engine, r) {
  for (const key of Object.keys(r.new).filter((k) => k !== 'save')) {
    const what = `${key.replace(/^\d+/, (n) => Number(n).toLocaleString('en-IN'))} medicines`.replace(' busy medicines', ' medicines, every core loaded');
    const busy = key.endsWith('busy');
    const aim = !busy ? ' — aim p95 under 16 ms' : engine === 'Chromium' ? '' : ' — aim p95 under 50 ms';
    console.log(`${engine}: ${what.padEnd(38)} keystroke to paint-ready old ${ms(r.old[key].ready).padEnd(30)} new ${ms(r.new[key].ready)}${aim}`);
    console.log(`${engine}: ${''.padEnd(38)} the same without Search.rank old ${ms(r.old[key].own).padEnd(30)} new ${ms(r.new[key].own)}`);
    console.log(`${engine}: ${''.padEnd(38)} key to pixels old ${ms(r.old[key].frame).padEnd(30)} new ${ms(r.new[key].frame)}${busy ? '' : ' — aim p95 under 33 ms'}`);
    console.log(`${engine}: ${''.padEnd(38)} a word's first letter, style and layout alone old ${ms(r.old[key].firstLay).padEnd(30)} new ${ms(r.new[key].firstLay)}`);
  }
  if (r.new.save) {
    const saved = (f) => (f.n ? `${f.n} bills p50 ${f.p50} ms, p95 ${f.p95} ms` : 'none');
    console.log(`${engine}: ${'Ctrl+S to the bill filed'.padEnd(38)} old ${saved(r.old.save).padEnd(40)} new ${saved(r.new.save)} — aim under 150 ms`);
    for (const w of ['old', 'new']) if (r[w].save.stuck) console.log(`${engine}:   ${w} stopped after ${r[w].save.n}: ${r[w].save.stuck}`);
  }
}

// The program's choice undone: the engine's own GPU painting, as before.
const GPU = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' };

// The web view's settings that can change the road from a key to pixels,
// each drawing the new pages in a program of its own, quiet; the first is the
// engine's default the program drew with before it chose.
const SETTINGS = {
  'engine default (always, GPU painting)': { env: { NURVO_WEB_ACCELERATION: 'always', ...GPU } },
  'on demand': { env: { NURVO_WEB_ACCELERATION: 'on-demand', ...GPU } },
  never: { env: { NURVO_WEB_ACCELERATION: 'never', ...GPU } },
  'GPU, no DMA-BUF renderer': { env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1', ...GPU } },
  'Skia on the CPU alone': { env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } },
  'as built, GTK through a server copy': { env: { GDK_RENDERING: 'similar' } },
  'as built, vblank timer': { env: { WEBKIT_FORCE_VBLANK_TIMER: '1' } },
  'as built, boxes scrolled by the compositor': { env: { NURVO_WEB_FEATURES: 'AsyncOverflowScrolling=1' } },
  'program as built': {},
  'program as built, 1024×640': { size: [1024, 640] },
  'program as built, 1920×1050': { size: [1920, 1050] },
};

function printSettings(r) {
  const names = Object.keys(r);
  for (const key of Object.keys(r[names[0]])) {
    console.log(key === 'floor' ? 'desktop web view settings, the floor: a bare box over the counter that nothing listens to, quiet:'
      : `desktop web view settings, ${Number(key).toLocaleString('en-IN')} medicines, quiet, new pages:`);
    for (const name of names) {
      console.log(`  ${name.padEnd(44)} paint-ready ${ms(r[name][key].ready).padEnd(30)} key to pixels ${ms(r[name][key].frame)}`);
    }
  }
}

// NURVO_BENCH_PARTS picks parts by name (chromium, desktop, settings); all by default.
const PARTS = (process.env.NURVO_BENCH_PARTS || 'chromium,desktop,settings').split(',');

const main = async () => {
  const old = oldWeb();
  const webs = { old: old.web, new: path.join(ROOT, 'web') };
  const load = () => `load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`;
  console.log(`old = ${OLD}; ${KEYS} keystrokes in ${ROUNDS} turns each; ${load()}`);
  try {
    if (PARTS.includes('chromium')) {
      print('Chromium', await chromium(webs));
      console.log(load());
    }

    const svc = await startService();
    const display = await startDisplay();
    try {
      const login = await stockedShop(svc, { phone: '9899900019', shopName: 'Bench Medicals', shelf: [] });
      display.env.NURVO_SERVER_URL = svc.origin;
      if (PARTS.includes('settings')) {
        const settings = Object.fromEntries(Object.entries(SETTINGS).map(([name, s]) => [name, { web: webs.new, ...s }]));
        printSettings(await desktop(settings, display, login, { loads: [false], sizes: [...SIZES, 'floor'] }));
        console.log(load());
      }
      if (PARTS.includes('desktop')) {
        print('desktop web view', await desktop({ old: { web: webs.old, env: GPU }, new: { web: webs.new } }, display, login));
        console.log(load());
      }
    } finally {
      await display.stop();
      await svc.stop();
    }
  } finally {
    fs.rmSync(old.dir, { recursive: true, force: true });
  }
};

if (require.main === module) main().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
module.exports = { saving };
