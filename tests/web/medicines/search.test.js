'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const stock = new Map();
const { Search } = load(['search.js'], { Bill: { stockOf: (m) => stock.get(m) || 0 } });
const names = (list) => Array.from(list, (m) => m.name);
const med = (name, more = {}) => Object.assign({ name, extra: {} }, more);

// The shelf ranked the slow way: every medicine scored, stock added, all of
// them sorted by score, name and place.
const coll = new Intl.Collator();
const rowOf = (m) => ({ name: m.name, salt: m.extra.salt,
  other: [m.brand, m.sku, m.barcode, m.category, m.extra.rack, ...(m.extra.batches || []).map((b) => b.batchNo)].filter(Boolean).join(' ') });
function reference(shelf, query, limit) {
  const t = Search.terms(query);
  const scoreOf = (m, fuzzy) => {
    if ([m.barcode, m.sku].map((c) => String(c).toLowerCase()).includes(t.raw)) return 1000000;
    const s = Search.score(rowOf(m), t, fuzzy);
    return s === null ? null : s + ((stock.get(m) || 0) > 0 ? 5 : 0);
  };
  const hitsOf = (fuzzy) => shelf.map((m, at) => ({ m, at, s: scoreOf(m, fuzzy) })).filter((h) => h.s !== null);
  let hits = hitsOf(false);
  if (!hits.length) hits = hitsOf(true);
  hits.sort((a, b) => b.s - a.s || coll.compare(a.m.name, b.m.name) || a.at - b.at);
  return names(hits.slice(0, limit).map((h) => h.m));
}

test('terms: words, numbers and the raw query', () => {
  assert.deepEqual(plain(Search.terms('  Dolo   650MG, 0.5 tab ')), {
    all: ['dolo', '650mg', '0.5', 'tab'], words: ['dolo', '650mg', 'tab'], numbers: ['0.5'],
    raw: 'dolo 650mg, 0.5 tab',
  });
  assert.deepEqual(plain(Search.terms('')), { all: [], words: [], numbers: [], raw: '' });
});

test('scoring a row, rule by rule', () => {
  const t = Search.terms;
  const cases = [
    // name, salt, other, query, score (null: no match)
    ['Dolo 650 Tablet', 'Paracetamol (650mg)', 'Micro Labs', 'dolo 650', 12 + 12 + 10 + 25 - 1],
    ['Dolo 650 Tablet', '', '', '650 dolo', 12 + 12 + 10 - 1],
    ['Dolo 500 Tablet', 'Paracetamol (650mg)', '', 'dolo 650', 12 + 6 - 6 - 1],  // 650 only in the salt, another in the name
    ['Dolo Tablet', 'Paracetamol (650mg)', '', 'dolo 650', 12 + 6],               // no number in the name: no loss
    ['Paracetamol Tablet', '', '', 'para', 12 + 25 - 1],
    ['Calpara Tablet', '', '', 'para', 7 + 10 - 1],
    ['Crocin', 'Paracetamol (500mg)', '', 'para', 6],
    ['Crocin', 'Paracetamol (500mg)', '', 'acetam', 4],
    ['Crocin', '', 'GSK Consumer', 'gsk', 40 + 5],                                  // a company typed whole
    ['Crocin', '', 'GSK Consumer', 'onsum', 40 + 3],
    ['Micropore Tape', '', '', 'r', null],                                            // short: word starts only
    ['Micropore Tape', '', 'R-1', 'r', 5 + 10 - 1],                                  // the rack's word start; the whole query sits in the name
    ['Micropore Tape', '', 'R-1', 'r-1', 40 + 5 + 5 - 1],
    ['Psorinol 0.25% Ointment', '', '', 'psorinol 0.25', 12 + 12 + 10 + 25 - 1],
    ['GEN 400mg', '', '', 'gen 400', 12 + 12 + 25],                                  // 400 touches mg: no strength either way
    ['Dolo 650 Tablet', '', '', 'dolo 650 tablet', 12 + 12 + 12 + 10 + 60 - 1],
    ['Dolo 650.', '', '', 'dolo 650', 12 + 12 + 10 + 25],                           // a full stop does not hide the strength
    ['Dolo 650 Tablet', '', '', 'dolo 650.', 12 + 12 + 10 - 1],
    ['Tab 1.2.5 X', '', '', 'tab 1.2', 12 + 12 + 25],                              // "1.2.5" is no strength: no loss
    ['Tab 5.. X', '', '', 'tab 5', 12 + 12 + 10 + 25],                             // full stops after a strength
    ['Dolo', 'Dolo 650', '', 'dolo 650', 12 + 6],                                  // the whole query only past the name
  ];
  for (const [name, salt, other, q, want] of cases) {
    assert.equal(Search.score({ name, salt, other }, t(q)), want, `${q} on ${name}`);
  }
});

test('fuzzy words: one or two slips by length, a fuzzy hit never beats an exact one', () => {
  const t = Search.terms;
  assert.equal(Search.score({ name: 'Crocin Advance' }, t('corcin')), null);
  assert.equal(Search.score({ name: 'Crocin Advance' }, t('corcin'), true), 2 - 9 - 1);
  assert.equal(Search.score({ name: 'Azithral 500' }, t('azithrl'), true), 2 - 9 - 1);
  assert.equal(Search.score({ name: 'Dolo 650' }, t('dilo'), true), null);       // slack 0 under five letters
  const slack = [['dolo', 0], ['dolos', 1], ['azithra', 1], ['azithral', 2], ['', 0]];
  for (const [w, n] of slack) assert.equal(Search.slack(w), n, w);
  const dist = [
    ['azithral', 'azihtral', 2, 1], ['corcin', 'crocin', 1, 1], ['kitten', 'sitting', 3, 3],
    ['kitten', 'sitting', 2, 3], ['abc', 'abc', 0, 0], ['abcdef', 'abc', 1, 2], ['ca', 'abc', 3, 3],
  ];
  for (const [a, b, allow, want] of dist) assert.equal(Search.editDistance(a, b, allow), want, `${a}/${b}/${allow}`);
  assert.equal(Search.nearestIn('Crocin Advance 500', 'advanse'), 1);
  assert.equal(Search.nearestIn('Crocin', 'dolo'), null);
});

test('rank: barcodes first, stock breaks ties, every word must land in any order', () => {
  const dolo = med('Dolo 650 Tablet', { extra: { salt: 'Paracetamol 650mg' } });
  const dolo500 = med('Dolo 500 Tablet', { extra: { salt: 'Paracetamol 500mg', batches: [{ batchNo: 'B650' }] } });
  const calpol = med('Calpol 650', { extra: { salt: 'Paracetamol 650mg' } });
  const scanned = med('Zinc Tablet', { barcode: ' 8901234567890 ' });
  const pacimol = med('Pacimol 650', { sku: 'dolo 650' });
  const shelf = [dolo500, calpol, dolo, scanned, pacimol];
  // The item code wins outright; Dolo 500 lands 650 only in a batch number and loses 6 for its own strength.
  assert.deepEqual(names(Search.rank(shelf, 'dolo 650')), ['Pacimol 650', 'Dolo 650 Tablet', 'Dolo 500 Tablet']);
  assert.deepEqual(names(Search.rank(shelf, '8901234567890')), ['Zinc Tablet']);
  assert.deepEqual(new Set(names(Search.rank(shelf, 'tablet dolo'))), new Set(names(Search.rank(shelf, 'dolo tablet'))));
  // Same score: in stock first, then name order.
  const a = med('Beta Syrup'), b = med('Alpha Syrup'), c = med('Gamma Syrup');
  stock.set(c, 3);
  assert.deepEqual(names(Search.rank([a, b, c], 'syrup')), ['Gamma Syrup', 'Alpha Syrup', 'Beta Syrup']);
  // Fuzzy only when nothing matches exactly.
  const crocin = med('Crocin 500'), corcinol = med('Corcinol Cream');
  assert.deepEqual(names(Search.rank([crocin], 'corcin')), ['Crocin 500']);
  assert.deepEqual(names(Search.rank([crocin, corcinol], 'corcin')), ['Corcinol Cream']);
  // An empty query lists the shelf as it is, up to the limit.
  assert.deepEqual(names(Search.rank(shelf, '  ', 2)), ['Dolo 500 Tablet', 'Calpol 650']);
  assert.equal(Search.rank(shelf, 'tablet', 1).length, 1);
});

test('matches filters the Medicines list: rack, batch, extra barcodes, salt', () => {
  const m = med('Micro Gel', { brand: 'Cipla', extra: { rack: 'R-12', salt: 'Clotrimazole', barcodes: ['X99'],
    batches: [{ batch: 'B2417' }] } });
  const cases = [['', true], ['r', true], ['r-12', true], ['b2417', true], ['x99', true], ['clotri', true],
    ['cipla micro', true], ['icro', true], ['zz', false], ['micro 650', false], ['gle', false]];
  for (const [q, want] of cases) assert.equal(Search.matches(m, q), want, q);
  assert.equal(Search.matches(med('Micro Gel'), 'r'), false);
});

test('a query with no letter or digit finds nothing, on the shelf and in the list', () => {
  const shelf = [med('Dolo 650'), med('Crocin'), med('Alpha - Beta')];
  for (const q of ['---', '@@@', '...', '-', 'पैरासिटामोल', '% / %']) {
    assert.deepEqual(names(Search.rank(shelf, q)), [], q);
    assert.equal(shelf.some((m) => Search.matches(m, q)), false, q);
  }
  assert.deepEqual(names(Search.rank(shelf, '   ')), ['Dolo 650', 'Crocin', 'Alpha - Beta'], 'a blank box lists the shelf');
  assert.equal(Search.matches(shelf[0], ''), true);
});

test('rank answers as the ranking before it did, keystroke by keystroke, slips included', () => {
  const { generate, queries } = require('../../../scripts/gen-master');
  const lines = generate(800, 4);
  const shelf = lines.map((l, i) => {
    const f = l.split('\t');
    return med(f[0], { brand: f[2], sku: 'SKU' + i, barcode: String(8900000000000 + i), category: f[4],
      extra: { salt: f[6], rack: 'R-' + (i % 9), batches: [{ batchNo: 'B' + (1000 + i) }] } });
  });
  // Every other query with a slip in its first word: the fuzzy pass.
  const typed = queries(lines, 40, 9).map((q, i) => (i % 2 && q.length > 6 ? q.slice(0, 2) + q[3] + q[2] + q.slice(4) : q))
    .concat(['sku12', 'b1007', 'r-3', '8900000000042']);
  const before = load([require('../../lib/old-code').oldFile('bench/lib/search-old.js')], { Bill: { stockOf: () => 0 } }).SearchOld;
  let fuzzy = 0;
  for (const q of typed) {
    for (let i = 1; i <= q.length; i++) {
      const text = q.slice(0, i);
      const now = names(Search.rank(shelf, text, 40));
      assert.deepEqual(now, names(before.rank(shelf, text, 40)), text);
      if (now.length && !shelf.some((m) => Search.matches(m, text))) fuzzy++;
    }
  }
  assert.ok(fuzzy > 20, `${fuzzy} answers from the fuzzy pass`);
});

test('rank sees a medicine changed in place since the last keystroke', () => {
  const m = med('Zinco Syrup', { extra: { batches: [{ batchNo: 'Q1' }] } });
  const shelf = [m, med('Other Syrup')];
  assert.deepEqual(names(Search.rank(shelf, 'zinco')), ['Zinco Syrup']);
  assert.deepEqual(names(Search.rank(shelf, 'zincoo')), ['Zinco Syrup']);   // a slip: the shelf's words are gathered
  shelf[1].name = 'Ferrum Syrup';
  assert.deepEqual(names(Search.rank(shelf, 'feruum')), ['Ferrum Syrup']);
  m.name = 'Zincovit Syrup';
  m.extra.batches[0].batchNo = 'Q77';
  m.extra.barcodes = ['ZZ9'];
  assert.deepEqual(names(Search.rank(shelf, 'zincovit')), ['Zincovit Syrup']);
  assert.deepEqual(names(Search.rank(shelf, 'q77')), ['Zincovit Syrup']);
  assert.deepEqual(names(Search.rank(shelf, 'zz9')), ['Zincovit Syrup']);
  assert.deepEqual(names(Search.rank(shelf, 'zincovitt')), ['Zincovit Syrup']);   // the slip finds the new name too
  m.extra.batches.push({ batch: 'R5' });
  assert.deepEqual(names(Search.rank(shelf, 'r5')), ['Zincovit Syrup']);
});

test('rank on a big shelf answers what scoring every medicine and sorting them all gives', () => {
  // A seeded shelf: many names share a first letter and a score, so stock, the
  // name order and the shelf order all decide; a few codes are single letters.
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const stems = ['Dolo', 'dolo', 'Diclo', '(Dolo)', 'Amoxy', 'Azee', 'Pan', 'Zinco', 'Éno', 'Q-Tip'];
  const shelf = [];
  for (let i = 0; i < 1500; i++) {
    const m = med(`${stems[rnd(stems.length)]}${rnd(3) ? String.fromCharCode(97 + rnd(4)) : ''} ${[50, 250, 650][rnd(3)]} ${['Tab', 'Syrup', 'Drops'][rnd(3)]}`,
      { brand: ['Micro', 'Cipla', 'Dr Reddy'][rnd(3)], sku: i % 500 === 0 ? 'd' : 'S' + i, barcode: String(8900000000000 + i),
        extra: { salt: ['Paracetamol', 'Diclofenac', 'Zinc'][rnd(3)], rack: 'R-' + rnd(9), batches: [{ batchNo: 'B' + i }] } });
    if (rnd(3)) stock.set(m, 1 + rnd(5));
    shelf.push(m);
  }
  const letters = 'abcdefghijklmnopqrstuvwxyz'.split('');
  const typed = [...letters, 'do', 'di', 'dolo', 'dolo 650', '650', 'e', 'éno', 'q-', 'cipla', 'r-3', 's700', 'd ', 'paracetamol', 'diclofenax'];
  const check = () => {
    for (const q of typed) {
      const want = reference(shelf, q, 40);
      for (const limit of [1, 12, 40]) assert.deepEqual(names(Search.rank(shelf, q, limit)), want.slice(0, limit), `${q} / ${limit}`);
    }
  };
  check();
  // Changed in place between keystrokes: a name, a code, stock.
  shelf[5].name = 'Kofol Syrup';
  shelf[9].sku = 'k';
  for (const m of shelf.slice(0, 400)) stock.set(m, stock.get(m) ? 0 : 2);
  shelf.push(med('Kayfex', { extra: { batches: [] } }));
  check();
});

test('a query typed on from the last one ranks as the whole shelf ranks it, the shelf changed in place between keys', () => {
  // A second page holds a ranking that never types on: each of its answers
  // follows an unrelated query, so it reads the whole shelf every time.
  const whole = load(['search.js'], { Bill: { stockOf: (m) => stock.get(m) || 0 } }).Search;
  const wholeRank = (shelf, q, limit) => { whole.rank(shelf, '#', limit); whole.rank(shelf, 'qqqq', limit); return names(whole.rank(shelf, q, limit)); };
  let seed = 11;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const stems = ['Dolo', 'Diclo', 'Zinco', 'Zincovit', 'Amoxy', 'Mox', 'Pan', 'Pantop', 'Telma', 'Tab'];
  const shelf = [];
  for (let i = 0; i < 600; i++) {
    const m = med(`${stems[rnd(stems.length)]}${rnd(2) ? String.fromCharCode(97 + rnd(5)) : ''} ${[5, 40, 65, 650][rnd(4)]} ${['Tab', 'Syrup', 'Gel'][rnd(3)]}`,
      { brand: ['Micro', 'Mankind', 'Zydus'][rnd(3)], sku: 'S' + i, barcode: String(8900000000100 + i),
        extra: { salt: ['Paracetamol', 'Zinc', 'Diclofenac'][rnd(3)], rack: 'R-' + rnd(9), batches: [{ batchNo: 'B' + i }] } });
    if (rnd(2)) stock.set(m, 1);
    shelf.push(m);
  }
  // Each row: the text typed key by key, and what changes on the shelf before a key.
  const cases = [
    ['dolo 650', {}],
    ['zinco', { 3: () => { shelf[7].name = 'Zincofer Drops'; } }],              // a row that held nothing of "zin" now holds "zinc"
    ['zincof', { 5: () => { shelf[7].name = 'Other Drops'; } }],                // and no longer does
    ['zincof', { 4: () => { shelf.splice(2, 1); shelf.unshift(med('Zincofast Tab', { extra: {} })); } }],   // the list moves under the typing
    ['pan 40 ', { 2: () => { shelf[40].extra.batches[0].batchNo = 'PAN77'; } }],
    ['8900000000150', {}],
    ['s12', {}],
    ['r-3 tab', {}],
    ['m', {}], ['g', {}], ['r', {}], ['5', {}], ['z', {}],           // one letter: few names begin with "g" or "r"
    ['dicol', {}],                                                              // a slip: the second pass
    ['tab gel', { 1: () => { for (const m of shelf.slice(0, 200)) stock.set(m, stock.get(m) ? 0 : 1); } }],
    ['d.', {}], ['  mox  50', {}],
  ];
  for (const [typed, before] of cases) {
    for (let i = 1; i <= typed.length; i++) {
      if (before[i]) before[i]();
      const q = typed.slice(0, i);
      for (const limit of [12, 40]) assert.deepEqual(names(Search.rank(shelf, q, limit)), wholeRank(shelf, q, limit), `${q} / ${limit}`);
    }
  }
});

test('a letter made ready while idle answers as the whole shelf ranks it, the shelf changed since', () => {
  let seed = 23;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const stems = ['Dolo', 'Diclo', 'Kofol', 'Zinco', 'Amoxy', 'Azee', 'Pan', '(Dolo)', 'Telma', 'Ecosprin'];
  const make = (i) => med(`${stems[rnd(stems.length)]}${rnd(2) ? String.fromCharCode(97 + rnd(5)) : ''} ${[5, 40, 650][rnd(3)]} ${['Tab', 'Syrup'][rnd(2)]}`,
    { brand: ['Micro', 'Zydus', 'Cipla'][rnd(3)], sku: 'S' + i, barcode: String(8900000000300 + i),
      extra: { salt: ['Paracetamol', 'Zinc', 'Diclofenac'][rnd(3)], rack: 'R-' + rnd(9), batches: [{ batchNo: 'B' + i }] } });
  let shelf = [];
  for (let i = 0; i < 500; i++) { const m = make(i); if (rnd(2)) stock.set(m, 1); shelf.push(m); }
  // Each row: what changes on the shelf after every letter was made ready,
  // and what is then typed, key by key.
  const cases = [
    ['nothing', () => {}, 'dolo 650'],
    ['a name now begins with the letter', () => { shelf[3].name = 'Kofrex Syrup'; shelf[4].name = 'Kofax 5 Tab'; }, 'kof'],
    ['a name no longer does', () => { for (const m of shelf) if (m.name.startsWith('Zinco')) { m.name = 'Other ' + m.name; break; } }, 'zinco'],
    ['a code of one letter', () => { shelf[9].sku = 'k'; }, 'k'],
    ['a batch number changed in place', () => { shelf[12].extra.batches[0].batchNo = 'TX1'; }, 'tx1'],
    ['stock alone', () => { for (const m of shelf.slice(0, 200)) stock.set(m, stock.get(m) ? 0 : 1); }, 'azee'],
    ['a medicine added and one taken off', () => { shelf.splice(5, 1); shelf.push(med('Eltroxin 50 Tab', { extra: {} })); }, 'elt'],
    ['the list read again whole', () => { shelf = shelf.map((m) => ({ ...m })); shelf[0] = med('Pantop 40 Tab', { extra: {} }); }, 'pan 40'],
  ];
  // The page is idle between any two keys: every letter is made ready there.
  Search.rank(shelf, 'q', 12);
  Search.prepareLetters();
  for (const [what, change, typed] of cases) {
    change();
    for (let i = 1; i <= typed.length; i++) {
      const q = typed.slice(0, i);
      for (const limit of [1, 12, 40]) assert.deepEqual(names(Search.rank(shelf, q, limit)), reference(shelf, q, limit), `${what}: ${q} / ${limit}`);
      Search.prepareLetters();
    }
    for (const letter of 'adekpz') assert.deepEqual(names(Search.rank(shelf, letter, 12)), reference(shelf, letter, 12), `${what}: ${letter}`);
  }
});

test('a letter made ready answers as the whole shelf ranks it where stock ties a longer name with a shorter one', () => {
  // A long name scores 5 under a short one before stock: in stock, it ties
  // the short one out of stock and comes first by name.
  const long = 'Da' + 'x'.repeat(60);
  const shelf = [med('Dz'), med(long), med('Dy Tab'), med('Db' + 'y'.repeat(60)), med('Dw')];
  stock.set(shelf[1], 1);
  Search.rank(shelf, 'q', 12);
  Search.prepareLetters();
  for (const limit of [1, 2, 3, 4, 5]) assert.deepEqual(names(Search.rank(shelf, 'd', limit)), reference(shelf, 'd', limit), `limit ${limit}`);
});
