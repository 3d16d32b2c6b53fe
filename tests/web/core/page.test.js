// The counter page's own markup: its style sheets and scripts in their one
// order (load order is start-up order), each file present, and the page
// holding every screen's pane.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '..', '..', '..', 'web');
const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
const ORDER = fs.readFileSync(path.join(__dirname, '..', '..', 'fixtures', 'load-order.txt'), 'utf8').split('\n').filter(Boolean);

const SHEETS = ['styles', 'billing', 'receipt', 'form', 'nav', 'settings', 'invoice', 'home', 'buying', 'charts',
  'store', 'quick', 'parties', 'books', 'reports', 'companies', 'look', 'vouchers', 'studio', 'lock'];

test('the 20 style sheets, in order, each on disk', () => {
  const sheets = [...html.matchAll(/<link rel="stylesheet" href="css\/([^"]+)\.css">/g)].map((m) => m[1]);
  assert.deepEqual(sheets, SHEETS);
  for (const s of sheets) assert.ok(fs.existsSync(path.join(WEB, 'css', s + '.css')), `css/${s}.css`);
});

test('the scripts keep the one load order, the page script and its parts last, and each is on disk', () => {
  const scripts = [...html.matchAll(/<script src="js\/([a-z]+\/[^"]+)\.js"><\/script>/g)].map((m) => m[1]);
  assert.ok(scripts.length > 0);
  let at = -1;
  for (const s of scripts) {
    const i = ORDER.indexOf(s);
    assert.ok(i >= 0, `${s} is not a script of the page`);
    assert.ok(i > at, `${s} loads out of order`);
    at = i;
    assert.ok(fs.existsSync(path.join(WEB, 'js', s + '.js')), `js/${s}.js`);
  }
  assert.deepEqual(scripts.slice(-3), ['core/app', 'core/app-shelf', 'core/app-start']);
  // Every script of the folder that is a page component is on the page.
  const onDisk = fs.readdirSync(path.join(WEB, 'js'), { recursive: true }).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3));
  for (const s of onDisk.filter((n) => ORDER.includes(n))) assert.ok(scripts.includes(s), `js/${s}.js is not loaded`);
  // The version stamp sits right after the icons.
  assert.match(html, /<script src="js\/core\/icons\.js"><\/script>\s*<script>\s*const APP_VERSION = "2\.7\.104";\s*const FREE_OCR = "";/);
});

test('the time stamp comes first in the head, and every screen has its pane', () => {
  const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
  assert.ok(head.indexOf('__bootAt') < head.indexOf('<link'), 'stamped before any style sheet');
  const panes = [...html.matchAll(/id="view-([a-z0-9-]+)" class="view" hidden/g)].map((m) => m[1]);
  assert.equal(panes.length, 45);
  assert.equal(new Set(panes).size, panes.length);
});

test('no script or style sheet of the page passes 1,500 lines', () => {
  const files = ['js', 'css'].flatMap((dir) => fs.readdirSync(path.join(WEB, dir), { recursive: true })
    .filter((f) => /\.(js|css)$/.test(f)).map((f) => path.join(dir, f)));
  assert.ok(files.length > 90);
  const long = files.map((f) => [f, fs.readFileSync(path.join(WEB, f), 'utf8').split('\n').length - 1])
    .filter(([, n]) => n > 1500);
  assert.deepEqual(long, []);
});
