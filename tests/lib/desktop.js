// Runs the real program on its own Xvfb display with openbox and watches its
// windows from outside, the way a person's window system sees them.
'use strict';

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const top = path.resolve(__dirname, '../..');
const buildDir = process.env.NURVO_BUILD_DIR || path.join(top, 'build');
const testPages = path.join(top, 'tests', 'desktop-web');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A command that has not ended within the desktop tests' patience is stopped,
// and says so (a run of typed keys takes far longer on a busy machine).
function run(command, args, env) {
  return new Promise((resolve) => {
    execFile(command, args, { env, timeout: 10000 * PATIENCE }, (error, stdout, stderr) =>
      resolve({
        code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout,
        stderr: error && error.killed ? `${stderr}(stopped after ${10000 * PATIENCE} ms)` : stderr,
      }));
  });
}

// Each limit is only a ceiling on a wait for a condition; it is stretched four
// times, so a machine running several suites at once is not read as a fault,
// and further by as many times as the machine's load passes its cores: there
// the program's own start (its first paint, say) takes as many times longer.
const PATIENCE = 4;
const crowding = () => Math.max(1, os.loadavg()[0] / os.cpus().length);
async function waitFor(check, timeoutMs, what) {
  const began = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    const limit = Math.round(timeoutMs * PATIENCE * crowding());
    if (Date.now() - began > limit) throw new Error(`timed out after ${Date.now() - began} ms waiting for ${what}`);
    await sleep(100);
  }
}

// A display of its own: Xvfb chooses a free number and tells it on fd 3.
async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    // A busy machine can take Xvfb a while; one that never says its number is ended.
    const timer = setTimeout(() => { xvfb.kill(); reject(new Error('Xvfb did not start')); }, 10000 * PATIENCE);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
    });
    xvfb.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code})`)); });
  });
  const env = { ...process.env, DISPLAY: `:${number}` };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  // An openbox that ended before taking the display (seen on a busy machine) is started again.
  const startWm = () => spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  let wm = startWm();
  await waitFor(async () => {
    if (wm.exitCode !== null || wm.signalCode !== null) wm = startWm();
    return (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env)).stdout.includes('window id');
  }, 10000, 'openbox');
  return {
    env,
    async stop() {
      wm.kill();
      xvfb.kill();
      await sleep(50);
    },
  };
}

// The program with a throw-away home for its data. `pages` are folders of
// test pages served before the built-in ones (test build only); `env` adds
// to its environment. `binary` is a name in the build folder, or a path.
function startProgram(display, { binary = 'nurvo-pharmacy', pages = [], dataDir, env: extra = {} } = {}) {
  const data = dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-desktop-'));
  const runtime = path.join(data, 'run');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...display.env,
    XDG_DATA_HOME: path.join(data, 'share'),
    XDG_CACHE_HOME: path.join(data, 'cache'),
    XDG_CONFIG_HOME: path.join(data, 'config'),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    ...extra,
  };
  if (pages.length) env.NURVO_WEB_DIR = pages.join(':');
  const startedAt = Date.now();
  const child = spawn(path.isAbsolute(binary) ? binary : path.join(buildDir, binary), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  const results = [];
  // The pages' console lines (the web process writes them to stderr) carry their reports.
  const reader = () => {
    let rest = '';
    return (chunk) => {
      rest += chunk;
      let at;
      while ((at = rest.indexOf('\n')) >= 0) {
        const found = /NURVO-TEST (\{.*\})\s*$/.exec(rest.slice(0, at));
        if (found) results.push(JSON.parse(found[1]));
        rest = rest.slice(at + 1);
      }
    };
  };
  child.stdout.on('data', reader());
  const fromStderr = reader();
  child.stderr.on('data', (chunk) => { stderr += chunk; fromStderr(chunk); });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  return {
    data,
    startedAt,
    pid: child.pid,
    exited,
    stderr: () => stderr,
    running: () => child.exitCode === null && child.signalCode === null,
    // The first report the pages wrote under this name.
    async result(name, timeoutMs = 15000) {
      return waitFor(() => results.find((r) => r.name === name), timeoutMs, `the page's report "${name}"`)
        .then((r) => r.value);
    },
    // Every report under this name so far.
    reports: (name) => results.filter((r) => r.name === name).map((r) => r.value),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// Which of the program's windows ("main", "splash") exist, or are on screen.
// Both carry the product's title; the window role carries the label.
async function windowIds(display, pid, { onlyVisible = true } = {}) {
  const args = ['search', '--all', ...(onlyVisible ? ['--onlyvisible'] : []), '--pid', String(pid),
    '--name', '^Nurvo Pharmacy$'];
  const ids = (await run('xdotool', args, display.env)).stdout.split('\n').filter(Boolean);
  const byLabel = new Map();
  await Promise.all(ids.map(async (id) => {
    const role = /= "(.*)"/.exec((await run('xprop', ['-id', id, 'WM_WINDOW_ROLE'], display.env)).stdout);
    if (role) byLabel.set(role[1], id);
  }));
  return byLabel;
}

async function windows(display, pid, options) {
  return new Set((await windowIds(display, pid, options)).keys());
}

// A window of the program by its exact title, as the window system has it:
// place and size, the window manager's frame around it (left, right, top,
// bottom; 0 when it has none), whether it is mapped, left out of the
// taskbar, and the active one.
async function outsideWindow(display, pid, title) {
  const name = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const ids = (await run('xdotool', ['search', '--all', '--pid', String(pid), '--name', name], display.env))
    .stdout.split('\n').filter(Boolean);
  if (!ids.length) return null;
  const id = ids[0];
  const geometry = (await run('xwininfo', ['-id', id], display.env)).stdout;
  const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(geometry)[1]);
  const y = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(geometry)[1]);
  const width = Number(/\n\s*Width:\s+(\d+)/.exec(geometry)[1]);
  const height = Number(/\n\s*Height:\s+(\d+)/.exec(geometry)[1]);
  const mapped = /Map State:\s+IsViewable/.test(geometry);
  const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec((await run('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], display.env)).stdout);
  const [left, right, top, bottom] = extents ? extents.slice(1).map(Number) : [0, 0, 0, 0];
  const netState = (await run('xprop', ['-id', id, '_NET_WM_STATE'], display.env)).stdout;
  const active = /window id # (0x[0-9a-f]+)/.exec((await run('xprop', ['-root', '_NET_ACTIVE_WINDOW'], display.env)).stdout);
  return {
    id, x, y, width, height, frame: { left, right, top, bottom }, mapped,
    skipTaskbar: netState.includes('_NET_WM_STATE_SKIP_TASKBAR'),
    active: !!active && Number(active[1]) === Number(id),
  };
}

// Keys typed into one window, as a person would (xdotool names: "F10", "alt+b").
// The window is a label of the program's, or { title } for any other window of it.
async function typeInto(display, pid, label, keys) {
  // A window between two pages or being raised can be off the list a moment.
  const find = async () => {
    if (typeof label === 'string') return (await windowIds(display, pid)).get(label);
    const args = ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', `^${label.title}$`];
    return (await run('xdotool', args, display.env)).stdout.split('\n').filter(Boolean)[0];
  };
  const id = await waitFor(find, 5000, `the window ${JSON.stringify(label)} on screen`);
  await run('xdotool', ['windowactivate', '--sync', id], display.env);
  const typed = await run('xdotool', ['key', '--delay', '80', ...keys], display.env);
  if (typed.code !== 0) throw new Error(`xdotool key failed: ${typed.stderr}`);
}

// A picture of the whole screen in <build>/test-artifacts, taken once the
// windows show more than flat colour (a web view paints a moment after it
// maps). Answers the number of colours seen.
async function screenshot(display, name, { timeoutMs = 10000 } = {}) {
  const dir = path.join(buildDir, 'test-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  return waitFor(async () => {
    const shot = await run('import', ['-window', 'root', file], display.env);
    if (shot.code !== 0) throw new Error(`screenshot failed: ${shot.stderr}`);
    const colours = Number((await run('convert', [file, '-format', '%k', 'info:'], display.env)).stdout);
    return colours > 16 ? colours : null;
  }, timeoutMs, `a painted screen for ${name}`);
}

// Folders of test pages for the test build: scenario.js first, then the
// pages of tests/desktop-web. With productSplash the launch window keeps the
// program's own splash.html, and only the counter's page is a test page.
function scenarioPages(scenario, { productSplash = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-scenario-'));
  fs.writeFileSync(path.join(dir, 'scenario.js'), `window.SCENARIO = ${JSON.stringify(scenario)};\n`);
  if (!productSplash) return [dir, testPages];
  for (const file of ['index.html', 'counter.js', 'report.js']) fs.copyFileSync(path.join(testPages, file), path.join(dir, file));
  return [dir];
}

// A folder for `pages` holding a copy of the shipped index.html with probe.js
// loaded last. The probe's text runs in a function of its own with
// report(name, value) at hand, which result() and reports() read back.
function probedIndex(name, probe) {
  const html = fs.readFileSync(path.join(top, 'web', 'index.html'), 'utf8');
  if (!html.includes('</body>')) throw new Error('index.html has no </body> to put the probe before');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `nurvo-${name}-`));
  fs.writeFileSync(path.join(dir, 'index.html'), html.replace('</body>', '<script src="probe.js"></script>\n</body>'));
  fs.writeFileSync(path.join(dir, 'probe.js'), `(() => {
  const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
${probe}
})();
`);
  return dir;
}

// A throw-away folder removed once the web engine's helper processes, which
// can outlive the program by a moment, stop writing their caches into it.
async function removeDir(dir) {
  if (!dir) return;
  await waitFor(() => {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return true;
    } catch (e) {
      if (e.code !== 'ENOTEMPTY' && e.code !== 'EBUSY') throw e;
      return false;
    }
  }, 60000, `${dir} to be free to remove`);
}

module.exports = {
  buildDir, sleep, waitFor, removeDir, startDisplay, startProgram, windows, windowIds, outsideWindow, typeInto,
  screenshot, scenarioPages, probedIndex, run,
};
