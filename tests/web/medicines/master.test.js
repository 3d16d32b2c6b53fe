'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

// No IndexedDB here: the list counts as never unpacked and searches go to the server.
function page(seed = {}, answer = { medicines: [{ name: 'Dolo 650 Tablet', mfr: 'Micro Labs' }] }) {
  const asked = [];
  const API = { request: async (path) => { asked.push(path); if (answer instanceof Error) throw answer; return answer; } };
  const p = load(['search.js', 'master.js'], { API, localStorage: memoryStorage(seed) });
  return { Master: p.Master, asked };
}

test('index words: name and salt without strengths, three letters or more, ten at most', () => {
  const { Master } = page();
  const cases = [
    ['Augmentin 625 Duo Tablet', 'Amoxycillin (500mg) + Clavulanic Acid (125mg)',
      ['augmentin', '625', 'duo', 'tablet', 'amoxycillin', 'clavulanic', 'acid']],
    ['  DOLO   650  Tablet ', 'Paracetamol (650mg)', ['dolo', '650', 'tablet', 'paracetamol']],
    ['Dolo-650 Tab.', '', ['dolo', '650', 'tab']],
    ['Tab Tab Tablet', 'Tablet (x) tab', ['tab', 'tablet']],
    ['Ab C', 'Zn (10mg', ['10mg']],                                    // an unclosed bracket keeps its words
    ['Ünïcode Crème', '', ['code']],                                      // letters beyond a-z split words
    ['a1 b2 c3 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11', '',
      ['word1', 'word2', 'word3', 'word4', 'word5', 'word6', 'word7', 'word8', 'word9', 'word10']],
  ];
  for (const [name, salt, want] of cases) assert.deepEqual(plain(Master.tokens(name, salt)), want, name);
});

test('a line of the file as a stored row', () => {
  const { Master } = page();
  const full = 'Augmentin 625 Duo Tablet\t223.42\tGSK\tStrip\tTablet\t10\tAmoxycillin (500mg)\tstrip of 10 tablets\thttps://img.example/a.jpg\t1';
  assert.deepEqual(plain(Master.rowOf(full)), {
    name: 'Augmentin 625 Duo Tablet', q: 'augmentin 625 duo tablet',
    w: ['augmentin', '625', 'duo', 'tablet', 'amoxycillin'], mrp: 223.42, mfr: 'GSK', unit: 'Strip',
    form: 'Tablet', perPack: 10, salt: 'Amoxycillin (500mg)', packLabel: 'strip of 10 tablets',
    img: 'https://img.example/a.jpg', rx: 1,
  });
  // An older file: eight fields, no picture and no prescription mark; an empty unit is a strip.
  assert.deepEqual(plain(Master.rowOf(' Old  Syrup\tx\tAcme\t\t\t1\t\tbottle of 100 ml')), {
    name: ' Old  Syrup', q: 'old syrup', w: ['old', 'syrup'], mrp: 0, mfr: 'Acme', unit: 'Strip', form: '',
    packLabel: 'bottle of 100 ml',
  });
  assert.deepEqual(plain(Master.rowOf('Just A Name')), { name: 'Just A Name', q: 'just a name',
    w: ['just', 'name'], mrp: 0, mfr: '', unit: 'Strip', form: '' });
  for (const line of ['', '\t12.5\tAcme\tStrip', undefined]) assert.equal(Master.rowOf(line), null, JSON.stringify(line));
});

test('national-list key and the fields a picked row gives a new medicine', () => {
  const { Master } = page();
  const keys = [['Dolo 650 Tablet', 'dolo 650 tablet'], ['  A.C.E-Gel (5%) ', 'a c e gel 5'], ['', ''], [null, '']];
  for (const [name, want] of keys) assert.equal(Master.key(name), want, String(name));
  assert.deepEqual(plain(Master.asMedicine(Master.rowOf('Dolo 650 Tablet\t30.91\tMicro Labs\t\t\t15\tParacetamol (650mg)\tstrip of 15 tablets\t\t'))), {
    name: 'Dolo 650 Tablet', brand: 'Micro Labs', salt: 'Paracetamol (650mg)', form: '', unit: 'Strip',
    unitsPerPack: 15, mrp: 30.91, mkey: 'dolo 650 tablet',
  });
  const picked = plain(Master.asMedicine({ name: 'X Gel', mfr: '', unit: 'Tube', mrp: '12', img: 'https://i/x.png', rx: 1 }));
  assert.deepEqual(picked, { name: 'X Gel', brand: '', salt: '', form: '', unit: 'Tube', unitsPerPack: 0, mrp: 12,
    img: 'https://i/x.png', rx: 1, mkey: 'x gel' });
});

test('stale only when an install was recorded under another edition', () => {
  const cases = [
    [{}, false],
    [{ ph_master_edition: 'old' }, false],
    [{ ph_master_rows: '12' }, true],
    [{ ph_master_rows: '12', ph_master_edition: 'old' }, true],
    [{ ph_master_rows: '12', ph_master_edition: '__EDITION__' }, false],
  ];
  for (const [seed, want] of cases) {
    const { Master } = page();
    const s = Object.fromEntries(Object.entries(seed).map(([k, v]) => [k, v === '__EDITION__' ? Master.EDITION : v]));
    assert.equal(page(s).Master.stale(), want, JSON.stringify(seed));
  }
  const broken = load(['search.js', 'master.js'], { localStorage: { getItem() { throw new Error('locked'); } } });
  assert.equal(broken.Master.stale(), false);
});

test('without the unpacked list: short queries ask nobody, others ask the server, failures answer nothing', async () => {
  const { Master, asked } = page();
  assert.deepEqual(plain(await Master.search('pa')), []);
  assert.deepEqual(plain(await Master.search('  PA  ')), []);
  assert.deepEqual(asked, []);
  const rows = await Master.search('  Dolo   650 ', 8);
  assert.equal(rows[0].name, 'Dolo 650 Tablet');
  assert.deepEqual(asked, ['/medicine-master?q=dolo%20650&limit=8']);
  await Master.search('dolo&x=1');
  assert.equal(asked[1], '/medicine-master?q=dolo%26x%3D1&limit=15');
  const offline = page({}, Object.assign(new Error('No connection'), { offline: true }));
  assert.deepEqual(plain(await offline.Master.search('dolo')), []);
  assert.equal(await offline.Master.count(), 0);
  assert.equal(await offline.Master.ready(), false);
  assert.equal(await offline.Master.fillPictures([{ name: 'Dolo', extra: {} }]), 0);
  assert.deepEqual(plain(await offline.Master.saltsFor([{ name: 'Dolo', extra: {} }])), []);
  await assert.rejects(offline.Master.forget(), /no database to keep it in/);
});

test('browse asks the server only, with the company when one is given', async () => {
  const { Master, asked } = page({}, { medicines: [{ name: 'A' }] });
  assert.equal((await Master.browse()).length, 1);
  await Master.browse({ skip: 60, limit: 30, mfr: '  Sun Pharma & Co ' });
  await Master.browse({ mfr: '   ' });
  assert.deepEqual(asked, ['/medicine-master/browse?skip=0&limit=60',
    '/medicine-master/browse?skip=60&limit=30&mfr=Sun%20Pharma%20%26%20Co', '/medicine-master/browse?skip=0&limit=60']);
  assert.deepEqual(plain(await page({}, new Error('down')).Master.browse()), []);
});

test('the shipped list: the count and words the offer uses are the file\'s, and no price is made up', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const zlib = require('node:zlib');
  const { convert } = require('../../../scripts/build-master.js');
  const { Master } = page();
  const text = zlib.gunzipSync(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'web', 'data', 'master.tsv.gz'))).toString('utf8');
  const rows = text.split('\n').map((l) => Master.rowOf(l)).filter(Boolean);
  assert.equal(Master.SHIPPED.rows, rows.length);
  assert.ok(Master.EDITION.includes(String(rows.length)), Master.EDITION);
  const names = new Set(rows.map((r) => r.name));
  for (const n of ['Dolo 650 Tablet', 'Crocin Advance Tablet', 'PAN 40 Tablet', 'CALPOL 500MG TAB']) assert.ok(names.has(n), n);
  assert.equal(rows.filter((r) => r.img).length, 0, 'this edition has no pictures');

  // The build keeps a row whatever it lacks but a name, and leaves what it lacks empty.
  const src = [
    'Dolo 650 Tablet\t34.27\tMicro Labs Ltd\tstrip\tTablet\t15\tParacetamol (650mg)\tstrip of 15 tablets\t\t1',
    'PAN 40 Tablet\t\tAlkem Laboratories Ltd\t\tTablet\t\tPantoprazole (40mg)\t\t\t1',
    'CALPOL 500MG TAB\tabout 20\tGSK\t\tTablet\t\t\t\t\t1',
    'dolo 650 tablet\t1\tElse\t\t\t\t\t\t\t1',
    '\t12\tNameless\t\t\t\t\t\t\t1',
  ].join('\n');
  const built = convert(src);
  assert.deepEqual(built.lines, [
    'Dolo 650 Tablet\t34.27\tMicro Labs Ltd\tStrip\tTablet\t15\tParacetamol (650mg)\tstrip of 15 tablets\t\t1',
    'PAN 40 Tablet\t\tAlkem Laboratories Ltd\t\tTablet\t\tPantoprazole (40mg)\t\t\t1',
    'CALPOL 500MG TAB\t\tGSK\t\tTablet\t\t\t\t\t1',
  ]);
  assert.deepEqual(built.left, { duplicate: 1, noName: 1, short: 0 });
  assert.equal(Master.rowOf(built.lines[1]).mrp, 0);
  assert.equal(Master.asMedicine(Master.rowOf(built.lines[2])).mrp, 0);
});
