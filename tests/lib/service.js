// Starts the real local service on a free loopback port with a throwaway
// database, for the node and browser suites. Codes the service "sends" are
// read from its console, as a person would read them off the screen.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = process.env.NURVO_BUILD_DIR || path.join(ROOT, 'build');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
    srv.on('error', reject);
  });
}

async function startService({ web = null, env = {}, args = [] } = {}) {
  let port = await freePort();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-svc-'));
  const argv = () => {
    const a = ['--port', String(port), '--db', path.join(dir, 'service.db'), ...args];
    // The service keeps its own copy of the shipped medicine list, as `./nurvo run` starts it.
    const shipped = path.join(ROOT, 'web', 'data', 'master.tsv.gz');
    if (!args.includes('--master') && fs.existsSync(shipped)) a.push('--master', shipped);
    if (web) a.push('--web', web);
    return a;
  };
  let out = '';
  let proc = null;
  const origin = () => `http://127.0.0.1:${port}`;
  const LISTENING = 'nurvo-service listening on ';
  // Starts the service on the same port and database, and waits until it
  // answers. Only an answer after it said it listens counts: the port was
  // free when picked, but another process can take it before the service
  // does, and that process's answer is not this service's.
  async function launch() {
    const said = out.split(LISTENING).length;
    proc = spawn(path.join(BUILD, 'service', 'nurvo-service'), argv(), {
      env: Object.assign({}, process.env, { NURVO_SERVICE_FAST_HASH: '1' }, env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    proc.stdout.on('data', (d) => { out += d; });
    proc.stderr.on('data', (d) => { out += d; });
    // Reading the shipped medicine list at start can take long on a busy machine.
    const deadline = Date.now() + 120000;
    while (Date.now() < deadline) {
      if (out.split(LISTENING).length > said) {
        try { const r = await fetch(origin() + '/api/health'); if (r.ok) return; } catch { /* not yet */ }
      }
      if (proc.exitCode !== null) throw new Error('the service stopped at start:\n' + out);
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('the service did not answer at start:\n' + out);
  }
  // Stops it at once, as a power cut or a crash would, keeping its database.
  async function kill() {
    if (!proc || proc.exitCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGKILL');
    await gone;
  }
  // A port taken between its picking and the service's start: another one.
  for (let tries = 1; ; tries++) {
    try { await launch(); break; } catch (e) {
      if (tries >= 5 || proc.exitCode === null || !out.includes('cannot listen on')) throw e;
      out = '';
      port = await freePort();
    }
  }
  return {
    origin: origin(), port, dir,
    console: () => out,
    // The newest code the service printed for a phone.
    async codeFor(phone) {
      const newest = () => {
        const all = [...out.matchAll(new RegExp(`code for ${phone}: (\\d+)`, 'g'))];
        return all.length ? all[all.length - 1][1] : null;
      };
      const already = newest();
      if (already) return already;
      // The line can reach this pipe well after the answer on a busy machine: each new output is looked at.
      return new Promise((resolve, reject) => {
        const streams = [proc.stdout, proc.stderr];
        const done = () => { clearTimeout(timer); streams.forEach((s) => s.off('data', look)); };
        const look = () => { const c = newest(); if (c) { done(); resolve(c); } };
        const timer = setTimeout(() => { done(); reject(new Error(`no code printed for ${phone}`)); }, 120000);
        streams.forEach((s) => s.on('data', look));
      });
    },
    kill,
    restart: launch,
    async stop() {
      if (proc.exitCode === null) { proc.kill('SIGTERM'); await new Promise((r) => proc.once('exit', r)); }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startService, freePort, ROOT, BUILD };
