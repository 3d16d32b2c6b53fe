// A shop on the local service and the program's pages signed in to it, for the
// desktop tests that drive the real program: the shipped pages run unchanged,
// with the kept sign-in set before their first script and a probe after the last.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { waitFor, run } = require('./desktop');
const { ROOT } = require('./service');

async function api(svc, p, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = 'Bearer ' + token;
  const r = await fetch(svc.origin + '/api' + p, { method: 'POST', headers, body: JSON.stringify(body) });
  assert.ok(r.status < 300, `${p} answered ${r.status}`);
  return r.json();
}

// A shop signed up with these medicines on its shelf; its sign-in as the page keeps it.
async function stockedShop(svc, { phone, shopName, shelf }) {
  await api(svc, '/auth/signup-otp', { phone });
  await api(svc, '/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  await api(svc, '/auth/signup', { phone, password: 'secret1', name: 'Owner', shopName, app: 'pharmacy' });
  const login = await api(svc, '/auth/login', { phone, password: 'secret1' });
  for (const name of shelf) {
    await api(svc, '/products', { name, unit: 'Strip', category: 'Tablet', mrp: 100, purchasePrice: 50, sellingPrice: 100,
      gstRate: '12%', gstType: 'include', quantity: 0, extra: { app: 'pharmacy', batches: [] } }, login.accessToken);
  }
  return login;
}

// A folder of index.html signed in as `login`, running the probe script `probe` (its source) last.
function probedPages(login, name, probe) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `nurvo-${name}-pages-`));
  let html = fs.readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
  assert.ok(html.includes('<script src="js/core/icons.js">') && html.includes('</body>'));
  html = html.replace('<script src="js/core/icons.js">', `<script>
    localStorage.setItem('ph_access', ${JSON.stringify(login.accessToken)});
    localStorage.setItem('ph_refresh', ${JSON.stringify(login.refreshToken)});
    localStorage.setItem('ph_user', ${JSON.stringify(JSON.stringify(login.user))});
  </script>\n<script src="js/core/icons.js">`);
  html = html.replace('</body>', `<script src="${name}-probe.js"></script>\n</body>`);
  fs.writeFileSync(path.join(dir, 'index.html'), html);
  fs.writeFileSync(path.join(dir, `${name}-probe.js`), probe);
  return dir;
}

// The program's visible window of this role ("main", or GTK's "GtkFileChooserDialog"), or null.
// Found by role: the main window's title turns into the shop's name once signed in.
async function windowOf(display, pid, role) {
  const ids = (await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '.*'], display.env))
    .stdout.split('\n').filter(Boolean);
  for (const id of ids) {
    if ((await run('xprop', ['-id', id, 'WM_WINDOW_ROLE'], display.env)).stdout.includes(`"${role}"`)) return id;
  }
  return null;
}

async function keys(display, list) {
  const typed = await run('xdotool', ['key', '--delay', '80', ...list], display.env);
  assert.equal(typed.code, 0, typed.stderr);
}

// The clipboard holding `text`, served by an xclip that ends when another program takes the clipboard.
async function offerClipboard(display, text) {
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: display.env, stdio: ['pipe', 'ignore', 'ignore'] });
  const ended = new Promise((resolve) => xclip.on('exit', resolve));
  xclip.stdin.end(text);
  await waitFor(async () => (await run('xclip', ['-o', '-selection', 'clipboard'], display.env)).stdout === text, 10000,
    'the clipboard to hold the path');
  return { ended, stop: () => { if (xclip.exitCode === null && xclip.signalCode === null) xclip.kill(); return ended; } };
}

// The whole path pasted into the open chooser's location box (typed keys race
// its completion), and Enter only once the box, copied back, holds exactly that path.
async function choose(display, program, box, file) {
  const activated = await run('xdotool', ['windowactivate', '--sync', box], display.env);
  assert.equal(activated.code, 0, activated.stderr);
  await waitFor(async () => {
    const offered = await offerClipboard(display, file);
    try {
      await keys(display, ['ctrl+l', 'ctrl+a', 'ctrl+v']);
      // Copying takes the clipboard from xclip: once it has ended, the clipboard holds the box's text.
      await keys(display, ['ctrl+a', 'ctrl+c']);
      const copied = await Promise.race([offered.ended.then(() => true), new Promise((r) => setTimeout(r, 5000, false))]);
      return copied && (await run('xclip', ['-o', '-selection', 'clipboard'], display.env)).stdout === file;
    } finally {
      await offered.stop();
    }
  }, 60000, `the chooser's location box to hold ${file}`);
  await keys(display, ['Return']);
  await waitFor(async () => (await windowOf(display, program.pid, 'GtkFileChooserDialog')) === null, 15000,
    'the file chooser to close');
}

module.exports = { api, stockedShop, probedPages, windowOf, keys, choose };
