// The launch hand-over as the window system sees it, with test pages that
// call app_ready / splash_hold when the scenario says. The slow cases (the
// 15 s fallback) run side by side, each on its own display.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  sleep, waitFor, startDisplay, startProgram, windows, windowIds, typeInto, screenshot, scenarioPages, run,
} = require('../lib/desktop');

async function withProgram(scenario, body, pageOptions = {}) {
  const display = await startDisplay();
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages(scenario, pageOptions) });
  try {
    return await body(display, program);
  } finally {
    await program.stop();
    await display.stop();
  }
}

const onScreen = (display, program) => windows(display, program.pid);

// The program's processes below it (the web engine's among them), by pid.
function descendants(pid) {
  const out = [];
  const children = (p) => fs.readdirSync(`/proc/${p}/task`).flatMap((t) => {
    try { return fs.readFileSync(`/proc/${p}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number); } catch { return []; }
  });
  for (let todo = children(pid); todo.length;) {
    const p = todo.pop();
    out.push(p);
    todo.push(...children(p));
  }
  return out;
}
const commandOf = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const environOf = (pid) => { try { return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0'); } catch { return []; } };
const sorted = (set) => [...set].sort();

// The launch window maps after the set-up hook has started the 15 s
// fallback, so its first sight bounds the fallback's start from above.
async function firstSight(display, program) {
  const seen = await waitFor(async () => {
    const now = await onScreen(display, program);
    return now.size ? now : null;
  }, 15000, 'a window on screen');
  return { seen, at: Date.now() };
}
const until = (time) => sleep(Math.max(0, time - Date.now()));

describe('launch hand-over', { concurrency: true }, () => {
  it('shows the launch window first, then the counter on app_ready with the launch window gone', () =>
    withProgram({ readyAfter: 2500, keys: true }, async (display, program) => {
      const { seen: first } = await firstSight(display, program);
      assert.deepEqual(sorted(first), ['splash']);

      await program.result('ready-called');
      const after = await waitFor(async () => {
        const seen = await onScreen(display, program);
        return seen.has('main') ? seen : null;
      }, 5000, 'the counter on screen');
      await waitFor(async () => !(await windows(display, program.pid, { onlyVisible: false })).has('splash'),
        5000, 'the launch window to be gone');
      assert.deepEqual(sorted(after).filter((l) => l !== 'splash'), ['main']);

      await typeInto(display, program.pid, 'main', ['F10', 'alt+b']);
      assert.deepEqual(await program.result('keys', 5000), ['F10', 'Alt+b']);

      // A second start on the same data folder: it hands over and ends, and the
      // counter, put away meanwhile, comes forward.
      const main = (await windowIds(display, program.pid)).get('main');
      await run('xdotool', ['windowminimize', '--sync', main], display.env);
      const second = startProgram(display, { binary: 'nurvo-pharmacy-test', dataDir: program.data, pages: scenarioPages({}) });
      await waitFor(() => !second.running(), 30000, 'the second start to end by itself')
        .catch(async (e) => { await second.stop(); throw e; });
      assert.deepEqual(await second.exited, { code: 0, signal: null }, second.stderr());
      await waitFor(async () => (await run('xdotool', ['getactivewindow'], display.env)).stdout.trim() === main,
        10000, 'the counter window active again');
      assert.equal(program.running(), true);
    }));

  it('leaves both windows alone at 15 s when the launch holds and app_ready never comes', async () => {
    // The page holds the launch as it loads. On a machine so busy that the
    // hold came after the 15 s fallback had begun, the counter is rightly
    // shown, so that start proves nothing and is made again.
    for (let start = 1; ; start += 1) {
      const held = await withProgram({ hold: true }, async (display, program) => {
        const { at } = await firstSight(display, program);
        await program.result('held');
        // Timed from the program's own start: its display may take long to come up first.
        if (Date.now() - program.startedAt >= 14000) return false;
        await screenshot(display, 'launch.png'); // the program's own launch page, held on screen
        await until(at + 16000);
        assert.deepEqual(sorted(await onScreen(display, program)), ['splash']);
        return true;
      }, { productSplash: true });
      if (held) return;
      assert.ok(start < 3, 'the page held the launch only after its fallback had begun, three starts running');
    }
  });

  // Without a GPU render node the engine's GL is software, and Skia paints the
  // counter's list faster on the CPU; a choice in the environment stands.
  it('draws the counter with the painting chosen for this computer, in the web engine\'s own process', async () => {
    const gpu = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
    // Painted on the CPU, boxes scroll with the page, not in the compositor.
    const scroller = (painting) => (painting === 'CPU' ? 'page' : 'compositor');
    const cases = [
      { env: {}, painting: gpu ? 'GPU' : 'CPU' },
      { env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' }, painting: 'GPU' },
      { env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' }, painting: 'CPU' },
    ];
    const display = await startDisplay();
    try {
      for (const { env, painting } of cases) {
        const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages({ readyAfter: 0 }), env });
        try {
          const said = await waitFor(() => /window main draws with hardware acceleration (\S+), painting on the (\w+), boxes scrolled by the (\w+)/
            .exec(program.stderr()), 15000, 'the program to say how the counter draws');
          assert.deepEqual(said.slice(1, 4), ['always', painting, scroller(painting)], JSON.stringify(env));
          await program.result('ready-called');
          // Every web engine process still running (the launch window's may have ended).
          const engines = await waitFor(() => {
            const envs = descendants(program.pid).filter((p) => commandOf(p).startsWith('WebKitWebProces')).map(environOf)
              .filter((e) => e.length > 1);
            return envs.length ? envs : null;
          }, 15000, 'the web engine\'s process');
          // Shared memory and GTK's drawing come with the CPU the program chose, not with one asked for.
          const chosen = painting === 'CPU' && !env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
          for (const told of engines) {
            assert.deepEqual(['WEBKIT_SKIA_ENABLE_CPU_RENDERING=1', 'WEBKIT_DMABUF_RENDERER_FORCE_SHM=1', 'GDK_RENDERING=recording']
              .map((v) => told.includes(v)), [painting === 'CPU', chosen, chosen], JSON.stringify(env));
          }
        } finally {
          await program.stop();
        }
      }
    } finally {
      await display.stop();
    }
  });

  it('shows the counter and closes the launch window after 15 s when nothing calls', () =>
    withProgram({}, async (display, program) => {
      const { at } = await firstSight(display, program);
      await until(at + 10000);
      assert.deepEqual(sorted(await onScreen(display, program)), ['splash'], 'nothing changes before 15 s');
      await waitFor(async () => (await onScreen(display, program)).has('main'), at + 16000 - Date.now(),
        'the counter by 15 s after the launch window appeared');
      await waitFor(async () => !(await windows(display, program.pid, { onlyVisible: false })).has('splash'),
        2000, 'the launch window to be gone');
    }));
});
