// Code as it stood at a named commit, for the benchmarks and tests that set the
// old beside the new. Read out of git when asked, never kept in the tree.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
// The last commit that held the old copies (the register, the H1 report, the
// reports, the shelf ranking and the list kept one record a row) under bench/lib.
const OLD_COPIES = '7bd093d';

let folder = null;
const made = new Map();

// The file `file` (a path from the checkout's top) as it was at `commit`,
// written to a throw-away folder; answers that copy's path.
function oldFile(file, commit = OLD_COPIES) {
  const key = `${commit}:${file}`;
  if (made.has(key)) return made.get(key);
  const show = () => execFileSync('git', ['-C', ROOT, 'show', key], { maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] });
  let text;
  try {
    text = show();
  } catch {
    // A shallow clone lacks the commit: fetch the history once, then read again.
    try { execFileSync('git', ['-C', ROOT, 'fetch', '-q', '--unshallow'], { stdio: 'ignore' }); } catch { /* read again anyway */ }
    try {
      text = show();
    } catch (err) {
      throw new Error(`${key} could not be read from git: ${err.message}`);
    }
  }
  if (!folder) {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-old-'));
    process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  }
  const out = path.join(folder, commit, file);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, text);
  made.set(key, out);
  return out;
}

module.exports = { oldFile, OLD_COPIES };
