// The keyboard look's pick box over 12,000 medicines (salts and barcodes as
// aliases): keystroke to the list painted, 200 keystrokes, in headless
// Chromium and in the desktop web view (WebKitGTK, test build under Xvfb).
// Prints figures beside the aim; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { openLook } = require('../tests/lib/look');
const { buildDir, startDisplay, startProgram, waitFor, removeDir } = require('../tests/lib/desktop');
const data = require('./lib/list-data');
const { typeInLook, print, MOST } = require('./lib/look-typing');

async function chromium(shelf) {
  const b = await startBrowser();
  try {
    const page = await openLook(b);
    const r = await page.evaluate(`(${typeInLook})(${JSON.stringify({ meds: shelf.meds, typed: shelf.typed, most: MOST })})`);
    print('Chromium', r);
  } finally {
    await b.close();
  }
}

async function desktop(shelf) {
  if (!fs.existsSync(path.join(buildDir, 'nurvo-pharmacy-test'))) throw new Error('the test build is not built');
  const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-look-'));
  const html = fs.readFileSync(path.join(__dirname, '..', 'tests', 'desktop-web', 'look-page.html'), 'utf8')
    .replace('<script src="look-page.js"></script>', '<script src="bench.js"></script>');
  fs.writeFileSync(path.join(pages, 'index.html'), html);
  fs.writeFileSync(path.join(pages, 'shelf.json'), JSON.stringify({ meds: shelf.meds, typed: shelf.typed, most: MOST }));
  fs.writeFileSync(path.join(pages, 'bench.js'), `
    (async () => {
      const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
      try {
        document.documentElement.setAttribute('data-theme', 'tally');
        TP.mount();
        if (window.Native) await Native.invoke('app_ready');
        const input = await fetch('shelf.json').then((r) => r.json());
        report('typed', await (${typeInLook})(input));
      } catch (e) { report('failed', String(e && e.stack || e)); }
    })();`);
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages] });
  try {
    const r = await waitFor(() => {
      const failed = program.reports('failed');
      if (failed.length) throw new Error(failed[0]);
      return program.reports('typed')[0];
    }, 300000, 'the desktop web view\'s figures');
    print('desktop web view', r);
  } finally {
    await program.stop();
    await display.stop();
    await removeDir(pages);
  }
}

(async () => {
  const shelf = data.shelf(12000);
  console.log(`pick box over ${shelf.meds.length} medicines, ${MOST} keystrokes of ${shelf.typed.length} misspelt queries`);
  await chromium(shelf).catch((e) => console.log('Chromium: did not finish —', e.message));
  await desktop(shelf).catch((e) => console.log('desktop web view: did not finish —', e.message));
})();
