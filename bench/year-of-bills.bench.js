// A year of 30,000 bills in headless Chromium, old beside new in one run: the
// GST summary drawn on "All", the Tally file for this month, GSTR-1 for the
// year, and the first fresh read of the bills from the local service while
// the reports answer a stale kept copy. Old is the page folder of commit OLD,
// read out of git at run time and served to a browser profile of its own;
// both read from this checkout's service (the old service is not built here).
// Also says whether the Tally file and the GSTR-1 JSON are the same bytes old
// and new, and times Ctrl+S to the bill filed with the year on file on this
// checkout's page and on the page of SAVE_OLD (the last before a save kept the
// year it held). Prints figures; passes or fails nothing.
'use strict';
const { yearBills } = require('./lib/year-bills');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../tests/lib/browser');
const { signInElsewhere } = require('../tests/lib/counter');
const { oldFile } = require('../tests/lib/old-code');
const { ROOT } = require('../tests/lib/service');
const { SHELF, stockShelf } = require('../tests/lib/shelf');
const { saving } = require('./counter.bench');

const OLD = process.env.NURVO_BENCH_OLD || '72c8a16';
const SAVE_OLD = process.env.NURVO_BENCH_SAVE_OLD || 'fed0d69';
const BILLS = 30000;
const RUNS = 3;
const AIMS = { gst: 1000, tally: 300, gstr1: 1000, fresh: 3000, save: 150 };
const SHOP = { phone: '9899900046', password: 'secret1' };

// The page folder as it was at `commit`, file by file out of git.
function oldWeb(commit = OLD) {
  const files = execFileSync('git', ['-C', ROOT, 'ls-tree', '-r', '--name-only', commit, 'web']).toString().split('\n').filter(Boolean);
  for (const f of files) oldFile(f, commit);
  return path.dirname(oldFile('web/index.html', commit));
}

// Runs inside the page: the same year of bills on every run (a fixed seed),
// with this month's purchases, receipts and payments and 600 credit notes.
function makeYear(count, make) {
  const { bills, notes } = make({ count, seed: 46, varied: true });
  const now = new Date();
  const day = (d) => new Date(now.getFullYear(), now.getMonth(), 1 + (d % now.getDate()), 11).toISOString();
  const purchases = Array.from({ length: 300 }, (_, i) => ({ _id: 'pu' + i, billNo: 'A-' + (i + 1), vendorName: 'Supplier ' + (i % 40),
    billDate: day(i), date: day(i), grandTotal: 1000 + i * 7, gst: +(((1000 + i * 7) * 12) / 112).toFixed(2), items: [] }));
  const payments = Array.from({ length: 600 }, (_, i) => ({ _id: 'pay' + i, direction: i % 2 ? 'given' : 'received',
    partyName: (i % 2 ? 'Supplier ' : 'Customer ') + (i % 40), amount: 200 + i, method: i % 3 ? 'cash' : 'upi', date: day(i), note: 'On account' }));
  window.__year = { bills, notes, purchases, payments };
  return bills.length;
}

// Runs inside the page: the reports fed the year the way the page holds it
// (the kept-copy read answers the bills; notes, purchases and money vouchers
// are read once), then each figure timed over several runs.
async function timeReports({ runs }) {
  const { bills, notes, purchases, payments } = window.__year;
  const shop = { gstin: '27AAPFU0939F1ZV', shopName: 'Bench Medicals' };
  const med = (t) => { t.sort((a, b) => a - b); return { median: t[Math.floor(t.length / 2)], best: t[0] }; };
  const hash = (s) => { let h = 2166136261; for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0; return s.length + ':' + h; };
  const saved = { read: Shelf.read, allPages: API.allPages, request: API.request, buys: Suppliers.purchases, download: Export.download };
  Shelf.read = async () => ({ rows: bills.map((b) => Object.assign({}, b)), stale: false, warm: false, at: Date.now() });
  API.allPages = async (p, ...rest) => (p === '/credit-notes' ? notes
    : p.startsWith('/payments') ? payments.filter((v) => p.includes(v.direction)) : saved.allPages(p, ...rest));
  API.request = async (p, ...rest) => (p === '/invoices/cancelled' ? { cancelled: [] } : saved.request(p, ...rest));
  Suppliers.purchases = async () => purchases;
  let file = null;
  Export.download = async (bytes) => { file = new TextDecoder().decode(bytes); };
  const out = {};
  const drawn = async (route, range, after) => {
    localStorage.setItem('ph_report_range', range);
    show(route);
    const pane = document.getElementById('view-' + route);
    const times = [];
    for (let i = 0; i <= runs; i++) {
      await landed();
      const t0 = performance.now();
      await Reports.draw(pane, route);
      if (after) await after(pane);
      document.body.getBoundingClientRect();   // style and layout done: ready to paint
      if (i) times.push(performance.now() - t0);   // the first opens the pane
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return med(times);
  };
  // Each run draws bills just landed, as a fresh read hands them over: nothing
  // worked out for an earlier copy is of use. The screens that index bills
  // when they land do so before the timing starts.
  const landed = async () => {
    Reports.forget();
    await Reports.load();
    await Reports.creditNotes();
    await new Promise((r) => requestIdleCallback(r));
  };
  try {
    Settings.set('gstin', shop.gstin);
    Settings.set('gstScheme', 'regular');
    Settings.set('shopName', shop.shopName);
    out.gst = await drawn('r-gst', 'all');
    out.tally = await drawn('r-tally', 'month', async (pane) => {
      file = null;
      pane.querySelector('[data-tally]').click();
      while (file === null) await new Promise((r) => setTimeout(r, 0));
    });
    out.tallyFile = hash(file.replace(/nurvo-tally-\d{4}-\d{2}-\d{2}/g, ''));
    const asNotes = Gstr.asNotes(notes, bills);
    const times = [];
    let json = '';
    for (let i = 0; i < runs; i++) {
      const year = bills.map((b) => Object.assign({}, b));
      const t0 = performance.now();
      json = JSON.stringify(Gstr.gstr1(year, shop, asNotes, [], ''));
      times.push(performance.now() - t0);
    }
    out.gstr1 = med(times);
    out.gstr1File = hash(json);
  } finally {
    Object.assign(Shelf, { read: saved.read });
    Object.assign(API, { allPages: saved.allPages, request: saved.request });
    Suppliers.purchases = saved.buys;
    Export.download = saved.download;
    Reports.forget();
  }
  return out;
}

// Bills as the counter files them, posted straight to the service.
// The goods are the shop's own, on its shelf without an MRP: `goods` holds their ids by name.
function bill(i, goods) {
  const items = Array.from({ length: 8 }, (_, k) => ({ productId: goods.get(`Medicine ${(i * 7 + k) % 5000}`),
    productName: `Medicine ${(i * 7 + k) % 5000}`, batchNumber: `B${(i + k) % 900}`,
    expiryDate: '08/27', qty: 1 + (k % 3), price: 42.5 + k, total: (42.5 + k) * (1 + (k % 3)), gstRate: 12, gstType: 'include', hsnCode: '3004' }));
  const total = items.reduce((s, l) => s + l.total, 0);
  return { invoiceId: `S-${i + 1}`, date: new Date(Date.now() - (i % 300) * 86400000).toISOString(), customerName: `Customer ${i % 700}`,
    customerPhone: `98${String(10000000 + (i % 700)).slice(-8)}`, items, subtotal: +(total / 1.12).toFixed(2),
    gst: +(total - total / 1.12).toFixed(2), grandTotal: total, paymentMethod: 'cash', app: 'pharmacy' };
}

async function service(b) {
  const origin = b.svc.origin;
  const call = (method, p, body, token) => fetch(origin + '/api' + p, { method,
    headers: Object.assign({ 'Content-Type': 'application/json' }, token ? { Authorization: 'Bearer ' + token } : {}),
    body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.json());
  await call('POST', '/auth/signup-otp', { phone: SHOP.phone });
  await call('POST', '/auth/verify-signup-otp', { phone: SHOP.phone, otp: await b.svc.codeFor(SHOP.phone) });
  const signed = await call('POST', '/auth/signup', { name: 'Bench', shopName: 'Bench Medicals', phone: SHOP.phone, password: SHOP.password });
  const token = signed.accessToken;
  // The medicines bills `from` to `from + n` name, put on the shelf once.
  const goods = new Map();
  const shelve = async (from, n) => {
    const names = new Set();
    for (let i = from; i < from + n; i++) for (let k = 0; k < 8; k++) names.add(`Medicine ${(i * 7 + k) % 5000}`);
    const wanted = [...names].filter((name) => !goods.has(name));
    await Promise.all(Array.from({ length: 16 }, async () => {
      while (wanted.length) {
        const name = wanted.pop();
        goods.set(name, (await call('POST', '/products', { name, category: 'General' }, token)).product._id);
      }
    }));
  };
  // Another counter at work: `n` bills filed from `from` on, in 16 streams.
  const file = async (from, n) => {
    await shelve(from, n);
    let next = from;
    const ids = [];
    await Promise.all(Array.from({ length: 16 }, async () => {
      while (next < from + n) {
        const a = await call('POST', '/invoices', bill(next++, goods), token);
        if (!a.invoice) throw new Error('a bill was refused: ' + a.message);
        ids.push(a.invoice._id);
      }
    }));
    return ids;
  };
  // A year's bills: 50 filed through the service, then copied in its
  // database under new ids and numbers (filing 30,000 one by one takes minutes),
  // each with its number folded as the service files it.
  const year = async (n) => {
    const made = await file(0, 50);
    const db = path.join(b.svc.dir, 'service.db');
    execFileSync('sqlite3', ['-cmd', '.timeout 20000', db, `WITH RECURSIVE k(i) AS (SELECT 50 UNION ALL SELECT i + 1 FROM k WHERE i < ${n - 1}),
      t AS (SELECT doc, shop, created_ms, updated_ms, ROW_NUMBER() OVER (ORDER BY seq) - 1 AS j FROM records WHERE coll = 'invoices')
      INSERT INTO records (shop, coll, id, doc, number_key, created_ms, updated_ms)
      SELECT t.shop, 'invoices', 'year' || k.i, json_set(t.doc, '$._id', 'year' || k.i, '$.invoiceId', 'S-' || (k.i + 1)), 's-' || (k.i + 1), t.created_ms, t.updated_ms
      FROM k JOIN t ON t.j = k.i % 50 ORDER BY k.i`]);
    return made.concat(Array.from({ length: n - 50 }, (_, i) => 'year' + (i + 50)));
  };
  // A delete names the copy it read.
  const drop = async (ids) => {
    for (const id of ids) {
      const at = '/invoices/' + encodeURIComponent(id);
      const read = await call('GET', at, undefined, token);
      const r = await call('DELETE', at + '?updatedAt=' + encodeURIComponent(read.invoice.updatedAt), undefined, token);
      if (!r.success) throw new Error('a bill could not be deleted: ' + r.message);
    }
  };
  return { shelve, file, drop, year };
}

// The owner signed in on a profile of its own, its page files served from `web`.
async function signedIn(b, web) {
  const context = await b.newProfile();
  if (web) {
    await context.route((u) => u.origin === b.svc.origin && !u.pathname.startsWith('/api/'), (route) => {
      const p = path.join(web, decodeURIComponent(new URL(route.request().url()).pathname));
      if (!p.startsWith(web) || !fs.existsSync(p) || fs.statSync(p).isDirectory()) return route.fulfill({ status: 404, body: '' });
      const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json' }[path.extname(p)];
      return route.fulfill({ status: 200, body: fs.readFileSync(p), contentType: type || 'application/octet-stream' });
    });
  }
  return signInElsewhere(b, { phone: SHOP.phone, password: SHOP.password, context });
}

// Runs inside the page: the bills read with the kept copy on this computer
// behind the service. Times the kept copy answered and the fresh rows landing
// ("ph-bills" with every bill the service holds).
async function timeFresh(want) {
  Reports.forget();
  let landed = null;
  const t0 = performance.now();
  const seen = () => Reports.load().then((rows) => { if (rows.length === want && landed === null) landed = performance.now() - t0; });
  const onBills = () => { seen(); };
  window.addEventListener('ph-bills', onBills);
  const first = await Reports.load();
  const kept = performance.now() - t0;
  const keptRows = first.length;
  await seen();
  while (landed === null) await new Promise((r) => window.addEventListener('ph-bills', r, { once: true }));
  window.removeEventListener('ph-bills', onBills);
  return { kept, keptRows, landed };
}

// Waits until this computer's kept copy holds `want` bills.
async function keptHolds(page, want) {
  await page.waitForFunction(async (n) => {
    const k = await Shelf.last('invoices');
    return !!k && Array.isArray(k.rows) && k.rows.length === n;
  }, want, { timeout: 0, polling: 200 });
}

async function main() {
  const web = oldWeb();
  const b = await startBrowser();
  try {
    const svc = await service(b);
    // Every medicine the bills below name on the shelf before any page is open.
    for (const [from, n] of [[0, 50], [BILLS + 1000, 200], [BILLS + 2000, 200]]) await svc.shelve(from, n);
    const t0 = Date.now();
    let ids = await svc.year(BILLS);
    console.log(`${BILLS.toLocaleString('en-IN')} bills of 8 lines at the service (made in ${((Date.now() - t0) / 1000).toFixed(0)} s); old is ${OLD}`);
    const pages = { old: await signedIn(b, web), new: await signedIn(b, null) };
    const figures = {};
    let held = ids.length;
    for (const which of ['old', 'new']) {
      const page = pages[which];
      await page.evaluate(`(${makeYear})(${BILLS}, ${yearBills})`);
      figures[which] = await page.evaluate(timeReports, { runs: RUNS });
      await page.evaluate(() => { delete window.__year; });
      // A copy read whole and kept; then the other counter files 200 bills and deletes 20.
      await page.evaluate(() => Reports.load(true));
      await keptHolds(page, held);
      const more = await svc.file(BILLS + 1000 * (which === 'old' ? 1 : 2), 200);
      await svc.drop(ids.splice(0, 20));
      ids = ids.concat(more);
      held += 180;
      figures[which].fresh = await page.evaluate(timeFresh, held);
    }
    // Ctrl+S with the year on file, as the counter's own benchmark times it: the
    // page of SAVE_OLD, then this one, each holding the year's kept copy and
    // saving once its counter has opened and its reads are done.
    // Both pages sell from one shop's shelf: Dolo enough for both.
    const dolo = SHELF().find((m) => m.name.startsWith('Dolo'));
    await stockShelf(pages.new, [{ ...dolo, quantity: 100, extra: { ...dolo.extra, batches: dolo.extra.batches.map((x) => ({ ...x, stock: 100 })) } }]);
    pages.before = await signedIn(b, oldWeb(SAVE_OLD));
    await pages.before.evaluate(() => Reports.load(true));
    await keptHolds(pages.before, held);
    const saves = {};
    saves.before = await saving(pages.before, { settle: true });
    // Its reads in the background would share the machine with the new page's saves.
    await pages.before.context().close();
    saves.new = await saving(pages.new, { settle: true });
    const ms = (t) => `${t.toFixed(0)} ms`;
    const line = (what, key, aim) => {
      const o = figures.old[key], n = figures.new[key];
      console.log(`${what}: new median ${ms(n.median)}, best ${ms(n.best)} (aim under ${aim} ms)${n.median < aim ? '' : '  ABOVE THE AIM'}`
        + `; old median ${ms(o.median)}, best ${ms(o.best)}`);
    };
    line(`GST summary, "All", ${RUNS} runs`, 'gst', AIMS.gst);
    line(`Tally file, this month, ${RUNS} runs`, 'tally', AIMS.tally);
    line(`GSTR-1 for the year, ${RUNS} runs`, 'gstr1', AIMS.gstr1);
    for (const [what, key] of [['Tally file', 'tallyFile'], ['GSTR-1 JSON', 'gstr1File']]) {
      console.log(`${what}: ${figures.old[key] === figures.new[key] ? 'the same bytes old and new' : 'DIFFERS FROM THE OLD'}`);
    }
    const f = (w) => figures[w].fresh;
    console.log(`First fresh read of ${held.toLocaleString('en-IN')} bills behind a kept copy of ${f('new').keptRows.toLocaleString('en-IN')}`
      + ` (200 filed and 20 deleted since): new ${ms(f('new').landed)} (kept copy shown after ${ms(f('new').kept)}; aim under ${AIMS.fresh} ms)`
      + `${f('new').landed < AIMS.fresh ? '' : '  ABOVE THE AIM'}; old pages ${ms(f('old').landed)} (kept copy after ${ms(f('old').kept)}), both on this service`);
    const saved = (s) => `${s.n} saves p50 ${ms(s.p50 || 0)}, p95 ${ms(s.p95 || 0)}${s.stuck ? ' — stopped: ' + s.stuck : ''}`;
    console.log(`Ctrl+S to the bill filed, ${held.toLocaleString('en-IN')} bills on file: new ${saved(saves.new)} (aim p95 under ${AIMS.save} ms)`
      + `${saves.new.p95 < AIMS.save ? '' : '  ABOVE THE AIM'}; page of ${SAVE_OLD} ${saved(saves.before)}`);
  } finally {
    await b.close();
  }
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
module.exports = { makeYear, timeReports, service, signedIn, timeFresh, keptHolds, oldWeb };
