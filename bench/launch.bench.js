// Time from process start to the counter window on screen, for the shipped
// program on an already-signed-in start, under Xvfb against the local service.
// The page holds the counter back until 1400 ms after it began; the rest is
// the host, the web view and the page. Prints figures; passes or fails nothing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  sleep, waitFor, startDisplay, startProgram, windows, typeInto,
} = require('../tests/lib/desktop');
const { startService } = require('../tests/lib/service');

const RUNS = 7;
const WEB = path.join(__dirname, '..', 'web');

// A copy of index.html that reports when it began and when the counter was shown.
function stampedPage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-page-'));
  const say = (name, v) => `console.log('NURVO-TEST ' + JSON.stringify({ name: '${name}', value: ${v} }))`;
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8')
    .replace('<script>window.__bootAt = Date.now();</script>',
      `<script>window.__bootAt = Date.now(); ${say('began', '__bootAt')};</script>`)
    .replace('</body>', `<script>const stampShown = setInterval(() => {
      if (Launch.shown) { clearInterval(stampShown); ${say('shown', 'Date.now()')}; } }, 5);</script></body>`);
  fs.writeFileSync(path.join(dir, 'index.html'), html);
  return dir;
}

(async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bench-launch-'));
  try {
    const post = (p, body) => fetch(svc.origin + '/api' + p, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    const phone = '9876501234';
    await post('/auth/signup-otp', { phone });
    await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
    await post('/auth/signup', { phone, password: 'benchpass', name: 'Bench', shopName: 'Bench Medicals', app: 'pharmacy' });

    // Signed in once by hand, as a chemist would.
    let program = startProgram(display, { dataDir });
    await waitFor(async () => (await windows(display, program.pid)).has('main'), 20000, 'the counter');
    await sleep(300);
    await typeInto(display, program.pid, 'main', [...phone, 'Tab', ...'benchpass', 'Return']);
    await waitFor(() => /GET \/api\/appdata\/ph_settings/.test(svc.console()), 10000, 'the sign-in to land');
    await sleep(1500);
    await program.stop();

    const times = [];
    for (let i = 0; i < RUNS; i++) {
      program = startProgram(display, { dataDir });
      let shown = 0;
      while (!shown && Date.now() - program.startedAt < 20000) {
        if ((await windows(display, program.pid)).has('main')) shown = Date.now();
        else await sleep(10);
      }
      if (!shown) throw new Error('the counter never came up');
      times.push(shown - program.startedAt);
      await program.stop();
    }
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`signed-in start, process start → counter on screen: median ${median(times)} ms, `
      + `best ${sorted[0]} ms, worst ${sorted[sorted.length - 1]} ms over ${RUNS} starts`);

    // Where the time goes: the same start in the test build, whose copy of the
    // page stamps when it began and when the launch showed the counter.
    const pages = stampedPage();
    const began = [];
    const shownAfter = [];
    for (let i = 0; i < RUNS; i++) {
      program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: [pages, WEB], dataDir });
      const at = await program.result('began', 20000);
      const shown = await program.result('shown', 20000);
      began.push(at - program.startedAt);
      shownAfter.push(shown - at);
      await program.stop();
    }
    console.log(`  of which: process start → page began: median ${median(began)} ms (host and web process); `
      + `page began → counter shown: median ${median(shownAfter)} ms (floor 1400 ms, then a paint)`);
  } finally {
    await display.stop();
    await svc.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
