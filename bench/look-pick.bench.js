// The keyboard look's pick box over 12,000 medicines (salts and barcodes as
// aliases): keystroke to the list painted, 200 keystrokes, in headless
// Chromium and in the desktop web view (WebKitGTK, test build under Xvfb).
// The old box (the look's script and sheet at commit OLD, read from git at run
// time) types in turns with the new one. Prints figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { openLook, SHELL } = require('../tests/lib/look');
const { oldFile } = require('../tests/lib/old-code');
const { buildDir, startDisplay, startProgram, removeDir } = require('../tests/lib/desktop');
const data = require('./lib/list-data');
const { pickOverShelf, typeInLook, print } = require('./lib/look-typing');
const { shares, inTurns, pageTurns, programTurn } = require('./lib/turns');

const OLD = process.env.NURVO_BENCH_OLD || '853ff87';
const KEYS = 200;
const ROUNDS = 5;
const OLD_FILES = { 'css/look.css': 'web/css/look.css', 'js/look/tp-core.js': 'web/js/look/tp-core.js' };

// The queries cut to KEYS keystrokes, typed in ROUNDS turns.
function queries(typed) {
  const cut = shares(typed, KEYS, ROUNDS);
  return { typed: cut.words, share: (round) => ({ typed: cut.words, ...cut.share(round) }) };
}
const joined = (turns) => ({ ready: turns.flatMap((t) => t.ready), painted: turns.flatMap((t) => t.painted) });

async function chromium(shelf, q) {
  const b = await startBrowser();
  try {
    const page = { new: await openLook(b) };
    page.old = await b.open({ body: SHELL, styles: ['/css/styles.css'], scripts: ['/js/core/money.js', '/js/core/dates.js'] });
    await page.old.addStyleTag({ path: oldFile(OLD_FILES['css/look.css'], OLD) });
    await page.old.addScriptTag({ path: oldFile(OLD_FILES['js/look/tp-core.js'], OLD) });
    await page.old.evaluate(() => {
      document.body.style.margin = '0';
      document.documentElement.setAttribute('data-theme', 'tally');
      if (!TP.mount()) throw new Error('the frame did not mount');
    });
    for (const which of ['old', 'new']) await page[which].evaluate(`(${pickOverShelf})(${JSON.stringify(shelf.meds)})`);
    const turns = await inTurns(ROUNDS, (which, round) => page[which].bringToFront()
      .then(() => page[which].evaluate(`(${typeInLook})(${JSON.stringify(q.share(round))})`)));
    print('Chromium', { old: joined(turns.old), new: joined(turns.new) });
  } finally {
    await b.close();
  }
}

// Both programs up at once, each with a pages folder of its own holding the
// shelf and a runner; the old one's also holds the old script and sheet.
async function desktop(shelf, q) {
  if (!fs.existsSync(path.join(buildDir, 'nurvo-pharmacy-test'))) throw new Error('the test build is not built');
  const html = fs.readFileSync(path.join(__dirname, '..', 'tests', 'desktop-web', 'look-page.html'), 'utf8')
    .replace('<script src="look-page.js"></script>', '<script src="bench.js"></script>');
  const display = await startDisplay();
  const dirs = {};
  const programs = {};
  try {
    for (const which of ['old', 'new']) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), `nurvo-bench-look-${which}-`));
      dirs[which] = dir;
      if (which === 'old') {
        for (const [page, file] of Object.entries(OLD_FILES)) {
          fs.mkdirSync(path.dirname(path.join(dir, page)), { recursive: true });
          fs.copyFileSync(oldFile(file, OLD), path.join(dir, page));
        }
      }
      fs.writeFileSync(path.join(dir, 'index.html'), html);
      fs.writeFileSync(path.join(dir, 'shelf.json'), JSON.stringify(shelf.meds));
      fs.writeFileSync(path.join(dir, 'bench.js'), `
        (async () => {
          const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
          try {
            document.documentElement.setAttribute('data-theme', 'tally');
            TP.mount();
            if (window.Native) await Native.invoke('app_ready');
            (${pickOverShelf})(await fetch('shelf.json').then((r) => r.json()));
            await (${pageTurns})(${typeInLook}, report);
          } catch (e) { report('failed', String(e && e.stack || e)); }
        })();`);
      programs[which] = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [dir] });
    }
    const turns = await inTurns(ROUNDS, (which, round) => programTurn(programs[which], dirs[which], round, q.share(round), `desktop ${which}`));
    print('desktop web view', { old: joined(turns.old), new: joined(turns.new) });
  } finally {
    for (const which of Object.keys(programs)) await programs[which].stop();
    await display.stop();
    for (const dir of Object.values(dirs)) await removeDir(dir);
  }
}

(async () => {
  const shelf = data.shelf(12000);
  const q = queries(shelf.typed);
  console.log(`pick box over ${shelf.meds.length} medicines, ${KEYS} keystrokes of ${q.typed.length} misspelt queries; old = ${OLD}; load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  await chromium(shelf, q).catch((e) => console.log('Chromium: did not finish —', e.message));
  await desktop(shelf, q).catch((e) => console.log('desktop web view: did not finish —', e.message));
  console.log(`load at the end ${os.loadavg()[0].toFixed(1)}`);
})();
