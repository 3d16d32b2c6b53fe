// Loads front-end scripts the way the page does: plain <script> files run one
// after another in one global scope, so a top-level `const Money` of one file is
// visible to the next. Test files then read those globals through the returned page.
//
//   const page = load(['money.js', 'dates.js'], { Settings: fake });
//   page.Money.totals(...)          // top-level const/let/class bindings and globals
//   page.run('Money.qty(2.5)')      // evaluate text inside the page
//   page.load(['bill.js'])          // more scripts into the same page
//   page.context                    // the raw vm context
//   plain(page.Money.payParts(b))   // page objects as this realm's, for deepStrictEqual
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB_JS = path.resolve(__dirname, '../../web/js');

// Scripts live in one folder per subsystem; a test names a script by its file
// name alone ('money.js'), or by its path under web/js ('core/money.js').
let byName = null;
const scriptPath = (name) => {
  if (name.includes('/')) return path.join(WEB_JS, name);
  if (!byName) {
    byName = new Map();
    for (const sub of fs.readdirSync(WEB_JS, { withFileTypes: true })) {
      if (!sub.isDirectory()) continue;
      for (const f of fs.readdirSync(path.join(WEB_JS, sub.name))) byName.set(f, path.join(WEB_JS, sub.name, f));
    }
  }
  const file = byName.get(name);
  if (!file) throw new Error(`no front-end script ${name} under web/js`);
  return file;
};

// A big script's global may be built by several files: the page loads its
// parts right after it, named for it and a dash ('billing-payment' after
// 'billing'), as the load order lists them. A test names the main script alone.
const ORDER = fs.readFileSync(path.resolve(__dirname, '../fixtures/load-order.txt'), 'utf8').split('\n').filter(Boolean);
const partsOf = (file) => {
  const rel = path.relative(WEB_JS, file).replace(/\\/g, '/').replace(/\.js$/, '');
  const parts = [];
  for (let i = ORDER.indexOf(rel) + 1; i > 0 && i < ORDER.length && ORDER[i].startsWith(rel + '-'); i++) {
    const part = path.join(WEB_JS, ORDER[i] + '.js');
    if (fs.existsSync(part)) parts.push(part);
  }
  return parts;
};

// What a browser page has that a bare vm context lacks. A test's own globals win.
const browserish = () => ({
  console, setTimeout, clearTimeout, setInterval, clearInterval, queueMicrotask,
  structuredClone, URL, URLSearchParams, TextEncoder, TextDecoder, atob, btoa,
  AbortController, AbortSignal, Event, EventTarget, performance,
  crypto: globalThis.crypto,
});

const IDENT = /^[A-Za-z_$][\w$]*$/;
const RESERVED = new Set(['run', 'load', 'context']);

function load(files = [], globals = {}) {
  const context = vm.createContext({ ...browserish(), ...globals });
  vm.runInContext(
    'if (typeof window === "undefined") globalThis.window = globalThis;' +
    'if (typeof self === "undefined") globalThis.self = globalThis;', context);

  const runFiles = (list) => {
    for (const name of [].concat(list)) {
      const file = path.isAbsolute(name) ? name : scriptPath(name);
      for (const f of [file, ...partsOf(file)]) vm.runInContext(fs.readFileSync(f, 'utf8'), context, { filename: f });
    }
  };
  const run = (code) => vm.runInContext(code, context);

  // Global lexical bindings (a script's top-level const) are not properties of the
  // global object, in the page as here; read them by name inside the context.
  const read = (name) => {
    if (name in context) return context[name];
    if (!IDENT.test(name)) return undefined;
    return vm.runInContext(`typeof ${name} === 'undefined' ? undefined : ${name}`, context);
  };

  const page = new Proxy(context, {
    get(target, name) {
      if (typeof name !== 'string') return undefined;
      if (name === 'run') return run;
      if (name === 'load') return (list) => { runFiles(list); return page; };
      if (name === 'context') return context;
      return read(name);
    },
    set(target, name, value) {
      if (RESERVED.has(name)) return false;
      target[name] = value;
      return true;
    },
    has(target, name) {
      return typeof name === 'string' && (RESERVED.has(name) || read(name) !== undefined);
    },
  });
  runFiles(files);
  return page;
}

// Objects made inside the page have the page's own Object and Array, so strict
// deep-equality against a test's literals fails on the prototype alone; copy first.
const plain = (value) => structuredClone(value);

module.exports = { load, plain, partsOf, WEB_JS };
