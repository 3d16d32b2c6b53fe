// The national list in Chromium's own IndexedDB: unpacking with progress, one
// install at a time, an interrupted install that never counts as the list,
// local search against the service's answer, and the shelf's exact-name lookups.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { startBrowser } = require('../../lib/browser');
const { generate, queries } = require('../../../scripts/gen-master');
const { oldFile } = require('../../lib/old-code');

const row = (name, mrp, mfr, unit, form, per, salt, pack, img = '', rx = '1') =>
  [name, mrp, mfr, unit, form, per, salt, pack, img, rx].join('\t');
const SPECIAL = [
  row('Dolo 650 Tablet', '30.91', 'Micro Labs Ltd', 'Strip', 'Tablet', '15', 'Paracetamol (650mg)', 'strip of 15 tablets', 'https://img.example/dolo.jpg'),
  row('Dolo 500 Tablet', '20.0', 'Micro Labs Ltd', 'Strip', 'Tablet', '15', 'Paracetamol (500mg)', 'strip of 15 tablets'),
  row('Dolopar 650 Suspension', '45.5', 'Micro Labs Ltd', 'Bottle', 'Oral Suspension', '', 'Paracetamol (650mg/5ml)', 'bottle of 60 ml'),
  row('Aclozen SP Tablet', '99', 'Zen Labs', 'Strip', 'Tablet', '10', ' Aceclofenac (100mg) + Serratiopeptidase (15mg) ', 'strip of 10 tablets'),
  row('Aclozen Gel', '80', 'Zen Labs', 'Tube', 'Gel', '', '', 'tube of 30 gm Gel', 'https://img.example/aclozen.jpg'),
  row('Estavin 0.5 Tablet', '55', 'Sun Pharma', 'Strip', 'Tablet', '10', 'Clonazepam (0.5mg)', 'strip of 10 tablets'),
  '', row('', '12', 'Nameless', 'Strip', 'Tablet', '10', 'X (1mg)', 'strip'),
];
// Stored after thousands of tablets: a brand typed with its form ("zeklo tablet")
// is found only when the brand, the rarer word, is the one looked up.
const LATE = row('Zeklo 40 Tablet', '', 'Late Labs', '', 'Tablet', '', '', '');
// A list of `filler` made-up rows after the telling ones; the file as served.
function listFile(filler) {
  const lines = SPECIAL.slice();
  for (let i = 0; i < filler; i++) lines.push(row(`Fakemed ${i} Tablet`, '10', 'Filler Ltd', 'Strip', 'Tablet', '10', 'Placebo (1mg)', 'strip of 10 tablets'));
  lines.push(LATE);
  const text = lines.join('\n') + '\n';
  return { text, gz: zlib.gzipSync(Buffer.from(text)), rows: filler + 7, pieces: lines.length + 1 };
}

// The page's database as the program finds it, read without the page's own code.
const rawDb = (page) => page.evaluate(() => new Promise((ok, bad) => {
  const open = indexedDB.open('nurvo_pharmacy_master');
  open.onerror = () => bad(open.error);
  open.onsuccess = () => {
    const db = open.result;
    const stores = Array.from(db.objectStoreNames);
    const out = { version: db.version, stores };
    if (!stores.includes('blocks')) { db.close(); ok(out); return; }
    const tx = db.transaction(['blocks', 'meta']);
    tx.objectStore('blocks').count().onsuccess = (e) => { out.blocks = e.target.result; };
    tx.objectStore('meta').get('list').onsuccess = (e) => { out.list = e.target.result || null; };
    tx.oncomplete = () => { db.close(); ok(out); };
  };
}));

async function signIn(b, page, phone) {
  const post = (p, body) => fetch(b.svc.origin + '/api' + p, { method: 'POST',
    headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await b.svc.codeFor(phone) });
  const a = await post('/auth/signup', { name: 'Owner', shopName: 'List Medicals', phone, password: 'list-pass' });
  await page.evaluate((x) => { API.tokens.save(x.accessToken, x.refreshToken); API.user.save(x.user); }, a);
}

const SCRIPTS = ['/js/core/api.js', '/js/medicines/search.js', '/js/medicines/master.js'];

test('the national list on this computer', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  let served = listFile(9000);
  let inflated = false;
  await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200,
    contentType: inflated ? 'text/tab-separated-values' : 'application/gzip', body: inflated ? served.text : served.gz }));
  const serverAsked = [];
  b.context.on('request', (r) => { if (r.url().includes('/api/medicine-master')) serverAsked.push(r.url()); });
  let page = await b.open({ scripts: SCRIPTS });
  await signIn(b, page, '9822200001');

  await t.test('never installed: not stale, searches go to the server', async () => {
    const r = await page.evaluate(async () => ({ count: await Master.count(), ready: await Master.ready(),
      stale: Master.stale(), rows: (await Master.search('augmentin 625', 3)).map((m) => m.name) }));
    assert.deepEqual(r, { count: 0, ready: false, stale: false, rows: ['Augmentin 625 Duo Tablet'] });
    assert.equal(serverAsked.length, 1);
  });

  await t.test('install reports progress per 4,000-row slice and counts what it stored; a second call returns at once', async () => {
    const r = await page.evaluate(async () => {
      const seen = [];
      const first = Master.install((p) => seen.push(p));
      const second = await Master.install(() => seen.push('second'));
      const n = await first;
      return { n, second, seen, keys: [localStorage.getItem('ph_master_rows'), localStorage.getItem('ph_master_edition')],
        edition: Master.EDITION, count: await Master.count(), stale: Master.stale() };
    });
    assert.equal(r.second, 0);
    assert.equal(r.n, served.rows);
    assert.deepEqual(r.seen, [
      { phase: 'reading', done: 0, total: 0 },
      { phase: 'storing', done: 4000, total: served.pieces },
      { phase: 'storing', done: 8000, total: served.pieces },
      { phase: 'storing', done: served.pieces, total: served.pieces },
      { phase: 'done', done: served.rows, total: served.rows },
    ]);
    assert.deepEqual(r.keys, [String(served.rows), r.edition]);
    assert.equal(r.count, served.rows);
    assert.equal(r.stale, false);
  });

  await t.test('local search: any word order, a common word gives way to a rarer one, fuzzy only when nothing matches', async () => {
    serverAsked.length = 0;
    const r = await page.evaluate(async () => {
      const names = async (q, n) => (await Master.search(q, n)).map((m) => m.name);
      return {
        a: await names('dolo 650'), b: await names('650 dolo'), c: await names('DOLO   650'),
        salt: await names('serratiopeptidase'), short: await names('do'), estavin: await names('estavin 0.5'),
        slip: await names('aclozn'), limit: await names('fakemed', 3), none: await names('zzzzz'),
        late: await names('zeklo tablet'), lateAgain: await names('tablet zeklo'),
        marks: [await names('---'), await names('@@@'), await names('पैरासिटामोल')],
        row: (await Master.search('dolo 650 tablet', 1))[0],
      };
    });
    assert.deepEqual(r.late, ['Zeklo 40 Tablet']);
    assert.deepEqual(r.lateAgain, r.late);
    assert.deepEqual(r.a, ['Dolo 650 Tablet', 'Dolopar 650 Suspension']);
    assert.deepEqual(r.b, r.a);
    assert.deepEqual(r.c, r.a);
    assert.deepEqual(r.salt, ['Aclozen SP Tablet']);
    assert.deepEqual(r.short, []);
    assert.deepEqual(r.estavin, ['Estavin 0.5 Tablet']);
    assert.deepEqual(r.slip, ['Aclozen Gel', 'Aclozen SP Tablet']);
    assert.equal(r.limit.length, 3);
    assert.deepEqual(r.none, []);
    assert.deepEqual(r.marks, [[], [], []], 'no letter or digit: nothing, as the server answers');
    assert.equal(r.row.img, 'https://img.example/dolo.jpg');
    assert.deepEqual(r.row.w, ['dolo', '650', 'tablet', 'paracetamol']);
    assert.deepEqual(serverAsked, [], 'an installed list answers without the server');
  });

  await t.test('the shelf: salts and pictures by exact name only, nothing overwritten', async () => {
    const r = await page.evaluate(async () => {
      const shelf = [
        { name: 'Aclozen Sp Tab', extra: {} },
        { name: 'ACLOZEN  GEL', extra: { mkey: 'mine' } },
        { name: 'Dolo 650 Tablet', extra: { img: 'https://shop/own.jpg' } },
        { name: 'Dolo 650 Tab 15s', extra: {} },
        { name: 'Dolo.650.Tablet', extra: {} },
      ];
      const salts = (await Master.saltsFor(shelf)).map((p) => [p.medicine.name, p.salt]);
      const filled = await Master.fillPictures(shelf);
      return { salts, filled, extras: shelf.map((m) => m.extra) };
    });
    assert.deepEqual(r.salts, [['Aclozen Sp Tab', 'Aceclofenac (100mg) + Serratiopeptidase (15mg)'],
      ['Dolo 650 Tablet', 'Paracetamol (650mg)'], ['Dolo.650.Tablet', 'Paracetamol (650mg)']]);
    assert.equal(r.filled, 1);
    assert.deepEqual(r.extras, [{}, { mkey: 'mine', img: 'https://img.example/aclozen.jpg' },
      { img: 'https://shop/own.jpg' }, {}, {}]);
  });

  await t.test('a file served already inflated installs the same rows; a missing one says so', async () => {
    inflated = true;
    const r = await page.evaluate(async () => ({ n: await Master.install(), first: (await Master.search('dolo 650', 1))[0].name }));
    assert.deepEqual(r, { n: served.rows, first: 'Dolo 650 Tablet' });
    inflated = false;
    await b.context.unroute('**/data/master.tsv.gz');
    await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 404, body: 'gone' }));
    const failed = await page.evaluate(() => Master.install().then(() => 'installed', (e) => e.message));
    assert.equal(failed, 'The medicine list is missing (404)');
    assert.equal(await page.evaluate(() => Master.count()), served.rows, 'a missing file leaves the list as it was');
    await b.context.unroute('**/data/master.tsv.gz');
    await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, body: served.gz }));
  });

  await t.test('an install interrupted half-way never counts: searches go to the server until one completes', async () => {
    served = listFile(120000);
    // Left once the first block of rows is written, before the index is.
    await page.evaluate(() => {
      Master.install((p) => { if (p.phase === 'storing' && p.done === 48000) location.href = 'about:blank'; });
    });
    await page.waitForURL('about:blank');
    await page.close();
    page = await b.open({ scripts: SCRIPTS });
    serverAsked.length = 0;
    const left = await rawDb(page);
    assert.ok(left.blocks >= 1, `a part was stored (${left.blocks} blocks)`);
    assert.equal(left.list, null, 'no record of a finished install');
    const r = await page.evaluate(async () => {
      return { count: await Master.count(), ready: await Master.ready(), warm: await Master.warm(),
        found: (await Master.search('augmentin 625', 2)).map((m) => m.name),
        pics: await Master.fillPictures([{ name: 'Dolo 650 Tablet', extra: {} }]),
        salts: await Master.saltsFor([{ name: 'Dolo 650 Tablet', extra: {} }]) };
    });
    assert.equal(r.count, 0);
    assert.equal(r.ready, false);
    assert.equal(r.warm, false, 'nothing half-unpacked is read into memory');
    assert.deepEqual(r.found, ['Augmentin 625 Duo Tablet'], 'the server answered');
    assert.equal(serverAsked.length, 1);
    assert.equal(r.pics, 0);
    assert.deepEqual(r.salts, []);

    const done = await page.evaluate(async () => ({ n: await Master.install(), count: await Master.count(),
      found: (await Master.search('650 dolo', 1)).map((m) => m.name) }));
    assert.deepEqual(done, { n: served.rows, count: served.rows, found: ['Dolo 650 Tablet'] });
    assert.equal(serverAsked.length, 1, 'the finished list answers locally');
    // A fresh start reads the finished list from the database into memory.
    await page.close();
    page = await b.open({ scripts: SCRIPTS });
    const fresh = await page.evaluate(async () => ({ warm: await Master.warm(),
      found: (await Master.search('zeklo tablet', 1)).map((m) => m.name) }));
    assert.deepEqual(fresh, { warm: true, found: ['Zeklo 40 Tablet'] });
    assert.equal(serverAsked.length, 1);
  });

  await t.test('a computer holding the list as it was kept before has no list: the old store goes whole', async () => {
    // The earlier program's database: version 1, one record per row in "med".
    await page.evaluate(() => new Promise((ok, bad) => {
      const del = indexedDB.deleteDatabase('nurvo_pharmacy_master');
      del.onerror = () => bad(del.error);
      del.onsuccess = () => {
        const open = indexedDB.open('nurvo_pharmacy_master', 1);
        open.onupgradeneeded = () => {
          const st = open.result.createObjectStore('med', { autoIncrement: true });
          st.createIndex('q', 'q', { unique: false });
          st.createIndex('w', 'w', { multiEntry: true });
          st.add({ name: 'Dolo 650 Tablet', q: 'dolo 650 tablet', w: ['dolo', '650', 'tablet'], mrp: 30.91, mfr: 'Micro Labs Ltd', unit: 'Strip', form: 'Tablet' });
        };
        open.onsuccess = () => { open.result.close(); ok(); };
        open.onerror = () => bad(open.error);
      };
    }));
    await page.evaluate(() => { localStorage.setItem('ph_master_rows', '1'); localStorage.setItem('ph_master_edition', '2023-az-2959-no-pictures'); });
    await page.close();
    page = await b.open({ scripts: SCRIPTS });
    serverAsked.length = 0;
    const r = await page.evaluate(async () => ({ count: await Master.count(), ready: await Master.ready(),
      stale: Master.stale(), found: (await Master.search('augmentin 625', 1)).map((m) => m.name) }));
    assert.deepEqual(r, { count: 0, ready: false, stale: true, found: ['Augmentin 625 Duo Tablet'] });
    assert.equal(serverAsked.length, 1, 'the server answered');
    assert.deepEqual(await rawDb(page), { version: 2, stores: ['blocks', 'meta'], blocks: 0, list: null });
    const done = await page.evaluate(async () => ({ n: await Master.install(), stale: Master.stale(),
      found: (await Master.search('dolo 650', 1)).map((m) => m.name) }));
    assert.deepEqual(done, { n: served.rows, stale: false, found: ['Dolo 650 Tablet'] });
  });

  await t.test('forget empties the list and its keys; a newer edition reads as stale', async () => {
    const r = await page.evaluate(async () => {
      localStorage.setItem('ph_master_edition', 'an-older-edition');
      const stale = Master.stale();
      await Master.forget();
      return { stale, after: Master.stale(), count: await Master.count(),
        keys: [localStorage.getItem('ph_master_rows'), localStorage.getItem('ph_master_edition')] };
    });
    assert.deepEqual(r, { stale: true, after: false, count: 0, keys: [null, null] });
  });
});

test('the list in memory answers every keystroke as the list kept a record per row did', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  // A generated list big enough for the 4,000-row reads to be cut short on common words.
  const lines = generate(16000, 11);
  lines.push(LATE);
  // Repeats of a name and company, one name by two companies, and two names
  // that the page's quick number for a name and company cannot tell apart
  // ("Aa" and "BB" count the same): one of each repeat is answered, both of the others.
  const twin = (name, mrp, mfr) => row(name, mrp, mfr, 'Strip', 'Tablet', '10', 'Zekloxin (10mg)', 'strip of 10 tablets');
  lines.push(twin('Aazeklo Tablet', '10', 'Twin Labs'), twin('BBzeklo Tablet', '11', 'Twin Labs'),
    twin('Aazeklo Tablet', '12', 'Twin Labs'), twin('Aazeklo Tablet', '13', 'Other Labs'), lines[40]);
  const gz = zlib.gzipSync(Buffer.from(lines.join('\n') + '\n'));
  await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, body: gz }));
  const page = await b.open({ scripts: SCRIPTS });
  await page.addScriptTag({ content: fs.readFileSync(oldFile('bench/lib/master-old.js'), 'utf8') });
  const typed = queries(lines, 150, 5).concat(['zeklo tablet', 'tablet zeklo 40', '40 zeklo', 'zekloxin', 'aazeklo tab',
    lines[40].split('\t')[0].toLowerCase()]);
  const r = await page.evaluate(async (list) => {
    // Searched at once after the install, while the searched texts are still
    // being made in the page's spare turns, then again once they all are.
    const a = await Master.install();
    const b = await MasterOld.install();
    const out = { rows: [a, b], keystrokes: 0, unlike: [], unlikeWarm: [], moved: [], mended: 0, twins: null };
    const answers = [];
    for (const q of list) {
      for (let i = 1; i <= q.length; i++) {
        const text = q.slice(0, i);
        out.keystrokes++;
        const now = JSON.stringify(await Master.search(text, 15));
        answers.push([text, now]);
        const rarest = JSON.stringify(await MasterOld.search(text, 15, 'rarest'));
        const before = JSON.stringify(await MasterOld.search(text, 15, 'longest'));
        const { longest, rarest: anchor } = await MasterOld.anchors(text);
        // The word looked up is the longest, or the rarest when the longest has
        // more rows than one read takes: where both could anchor, the answer is
        // the old list's by one of them.
        const whole = (w) => /^[a-z0-9]{3,}$/.test(w);
        if (whole(longest) && whole(anchor) && now !== rarest && now !== before) out.unlike.push(text);
        if (longest === anchor && whole(longest) && before !== now) out.moved.push(text);
        if (longest !== anchor && before === '[]' && now !== '[]') out.mended++;
      }
    }
    await Master.warm();
    for (const [text, cold] of answers) if (JSON.stringify(await Master.search(text, 15)) !== cold) out.unlikeWarm.push(text);
    out.twins = (await Master.search('zekloxin', 15)).map((x) => `${x.name}/${x.mfr}/${x.mrp}`).sort();
    return out;
  }, typed);
  assert.deepEqual(r.rows, [lines.length, lines.length]);
  assert.ok(r.keystrokes > 1400, `${r.keystrokes} keystrokes`);
  assert.deepEqual(r.unlike, [], 'whole answers, keystroke by keystroke, as the old list gave by the same word');
  assert.deepEqual(r.unlikeWarm, [], 'the same once every row\'s searched texts are made');
  assert.deepEqual(r.twins, ['Aazeklo Tablet/Other Labs/13', 'Aazeklo Tablet/Twin Labs/10', 'BBzeklo Tablet/Twin Labs/11']);
  assert.deepEqual(r.moved, [], 'the answer changes only where the looked-up word does');
  assert.ok(r.mended >= 1, 'a brand typed with its form is found where it was not');
});

test('the shipped list answers the same on this computer as in the server\'s copy', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const shipped = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'web', 'data', 'master.tsv.gz'));
  await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, body: shipped }));
  const page = await b.open({ scripts: SCRIPTS });
  await signIn(b, page, '9822200002');
  // A chemist's typing: brands alone, with a strength, with a form, molecules, slips.
  const table = ['dolo 650', '650 dolo', 'crocin', 'crocin advance', 'pan 40', 'pan tablet', 'calpol', 'calpol 500',
    'augmentin 625', 'azithral', 'azithrl', 'crocn advance', 'paracetamol 650', 'dolo syrup', 'metformin 500',
    'amoxycillin clavulanic', 'glimepiride 2', 'cetirizine', 'zincovit', 'ascoril ls', 'shelcal', 'allegra 120'];
  const r = await page.evaluate(async (list) => {
    const n = await Master.install();
    const out = [];
    // Each answer as runs of equal score and length, the names of a run as a set:
    // rows that tie are in the order each copy gathered them, which differs.
    const runs = (q, rows) => {
      const t = Search.terms(q);
      const out = [];
      for (const m of rows) {
        const key = `${Search.score({ name: m.name, salt: m.salt || '', other: m.mfr || '' }, t, false)}/${m.name.length}`;
        if (out.length && out[out.length - 1].key === key) out[out.length - 1].names.push(m.name);
        else out.push({ key, names: [m.name] });
      }
      out.forEach((run) => run.names.sort());
      return out;
    };
    for (const q of list) {
      const here = await Master.search(q, 10);
      const there = (await API.request(`/medicine-master?q=${encodeURIComponent(q)}&limit=10`)).medicines;
      out.push({ q, here: runs(q, here), there: runs(q, there), first: here.length ? here[0].name : '' });
    }
    return { n, out };
  }, table);
  assert.equal(r.n, 63684);
  for (const { q, here, there } of r.out) {
    // The last run may be cut at the limit in either copy: only its place and score must agree.
    assert.deepEqual(here.slice(0, -1), there.slice(0, -1), q);
    assert.equal(here.length, there.length, q);
    if (here.length) assert.equal(here[here.length - 1].key, there[there.length - 1].key, q);
  }
  const first = Object.fromEntries(r.out.map((x) => [x.q, x.first]));
  assert.equal(first['dolo 650'], 'Dolo 650 Tablet');
  assert.equal(first['pan 40'], 'PAN 40 Tablet');
  assert.match(first.calpol, /^CALPOL/);
  assert.match(first.crocin, /^crocin/i);
  assert.match(first['crocin advance'], /^crocin advance/i);
});

// Short words beside long ones, and a common form after thousands of its kind:
// one table of typing answered by this computer's copy and by the server's.
const VITAMINS = [
  row('D3K Softgel Capsule', '120', 'Surelife Remedies', 'Strip', 'Capsule', '4', 'Vitamin D3 (60000IU)', 'strip of 4 capsules'),
  row('Vitamin D3 60000 IU Oral Disintegrating Strips', '40', 'PMBI (Jan Aushadhi)', 'Strip', '', '4', '', 'strip of 4'),
  row('Vitamin D3 Oral Solution 60000 IU', '25', 'PMBI (Jan Aushadhi)', 'Bottle', '', '', '', 'bottle of 5 ml'),
  row('Calcium 500mg and Vitamin D3 250IU Tablets IP', '30', 'PMBI (Jan Aushadhi)', 'Strip', 'Tablet', '10', '', 'strip of 10 tablets'),
  row('Shelcal 500 Tablet', '110', 'Torrent Pharmaceuticals', 'Strip', 'Tablet', '15', 'Calcium Carbonate (1250mg) + Vitamin D3 (250IU)', 'strip of 15 tablets'),
  row('Calcium Citrate Malate 250mg, Calcitriol 0.25mcg and Vitamin K2-7 50mcg Tablets', '60', 'PMBI (Jan Aushadhi)', 'Strip', 'Tablet', '10', '', 'strip of 10 tablets'),
  row('Calcium 1250mg, Calcitriol 0.25mcg and Vitamin K2-7 45mcg Capsules', '70', 'PMBI (Jan Aushadhi)', 'Strip', 'Capsule', '10', '', 'strip of 10 capsules'),
  row('Calcitriol 0.25mcg, Calcium Carbonate 500mg, Vitamin K27 45mcg, Methylcobalamin 1500mcg, Zinc 7.5mg, Magnesium 50mg and L- Methylfolate 800mcg Capsules',
    '90', 'PMBI (Jan Aushadhi)', 'Strip', 'Capsule', '10', '', 'strip of 10 capsules'),
  row('Hi-D3 60K Capsule', '95', 'SAF Fermion', 'Strip', 'Capsule', '4', 'Vitamin D3 (60000IU)', 'strip of 4 capsules'),
  row('Arachitol 6L Injection', '80', 'Abbott', 'Ampoule', 'Injection', '', 'Vitamin D3 (600000IU)', 'ampoule of 1 ml'),
  row('Celin 500 Tablet', '25', 'GSK', 'Strip', 'Tablet', '10', 'Vitamin C (500mg)', 'strip of 10 tablets'),
  row('Calpol 500 Tablet', '15', 'GSK', 'Strip', 'Tablet', '15', 'Paracetamol (500mg)', 'strip of 15 tablets'),
];

test('the longest typed word is looked up, here and in the server\'s copy alike', async (t) => {
  const lines = VITAMINS.slice();
  for (let i = 0; i < 4100; i++) lines.push(row(`Fakemed ${i} Tablet`, '10', 'Filler Ltd', 'Strip', 'Tablet', '10', 'Placebo (1mg)', 'strip of 10 tablets'));
  lines.push(LATE);
  const text = lines.join('\n') + '\n';
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-vitamins-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'list.tsv'), text);
  const b = await startBrowser({ args: ['--master', path.join(dir, 'list.tsv')] });
  t.after(() => b.close());
  const gz = zlib.gzipSync(Buffer.from(text));
  await b.context.route('**/data/master.tsv.gz', (route) => route.fulfill({ status: 200, body: gz }));
  const page = await b.open({ scripts: SCRIPTS });
  await signIn(b, page, '9822200003');
  const K2 = ['Calcium 1250mg, Calcitriol 0.25mcg and Vitamin K2-7 45mcg Capsules',
    'Calcium Citrate Malate 250mg, Calcitriol 0.25mcg and Vitamin K2-7 50mcg Tablets', VITAMINS[7].split('\t')[0]];
  // Best first, as the shared ranking scores them: a word start in the name
  // beats one in the salt, the whole query read in the name adds, the shorter
  // name wins a tie.
  const table = {
    'vitamin d3': ['Vitamin D3 Oral Solution 60000 IU', 'Vitamin D3 60000 IU Oral Disintegrating Strips',
      'Calcium 500mg and Vitamin D3 250IU Tablets IP', 'Hi-D3 60K Capsule', 'D3K Softgel Capsule',
      'Shelcal 500 Tablet', 'Arachitol 6L Injection'],
    'vit d3': ['Vitamin D3 Oral Solution 60000 IU', 'Calcium 500mg and Vitamin D3 250IU Tablets IP',
      'Vitamin D3 60000 IU Oral Disintegrating Strips', 'Hi-D3 60K Capsule', 'D3K Softgel Capsule',
      'Shelcal 500 Tablet', 'Arachitol 6L Injection'],
    'cal d3': ['Calcium 500mg and Vitamin D3 250IU Tablets IP', 'Shelcal 500 Tablet'],
    'd3 60000': ['Vitamin D3 60000 IU Oral Disintegrating Strips', 'Vitamin D3 Oral Solution 60000 IU'],
    'vitamin k2': K2,
    'k2 vitamin': K2,
    // The longest word ("tablet") has more rows than one read takes.
    'zeklo tablet': ['Zeklo 40 Tablet'],
    // No word the index holds whole: nothing to look up.
    'd3 k2': [],
  };
  const r = await page.evaluate(async (queries) => {
    const n = await Master.install();
    const out = {};
    for (const q of queries) {
      out[q] = {
        here: (await Master.search(q, 15)).map((m) => m.name),
        there: (await API.request(`/medicine-master?q=${encodeURIComponent(q)}&limit=15`)).medicines.map((m) => m.name),
      };
    }
    return { n, out };
  }, Object.keys(table));
  assert.equal(r.n, lines.length);
  for (const [q, want] of Object.entries(table)) {
    assert.deepEqual(r.out[q].here, want, `"${q}" on this computer`);
    assert.deepEqual(r.out[q].there, want, `"${q}" from the server`);
  }
});
