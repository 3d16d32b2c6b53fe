'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

// Margin and stock come from the bill; the shelf order only needs these two.
const page = load(['money.js', 'schedule.js', 'salt.js'], {
  Bill: { stockOf: (p) => p.qty || 0, marginPct: (p) => (p.margin == null ? null : p.margin) },
});
const { Salt, DrugSchedule } = page;

test('two ways of writing one salt are one salt; a changed molecule or strength is not', () => {
  const cases = [
    ['Amoxycillin (500mg) + Clavulanic Acid (125mg)', 'clavulanic acid 125 + amoxicillin 500', true],
    ['Pantoprazole 40', 'Pantoprazole (40mg)', true],
    ['PANTOPRAZOLE 40MG', 'Pantoprazole (40 mg)', true],
    ['Pantoprazole 40', 'Pantoprazole (20mg)', false],
    ['Metoprolol Succinate (50mg)', 'Metoprolol Tartrate (50mg)', false],
    ['Ferrous Sulphate (200mg)', 'Ferrous Fumarate (200mg)', false],
    ['Cetirizine Hydrochloride (10mg)', 'Cetirizine (10mg)', true],
    ['Paracetamol (125mg/5ml)', 'Paracetamol (125mg/10ml)', false],
    ['Paracetamol (125mg/5ml)', 'PCM 125mg/5 ml', true],
    ['Cholecalciferol (60000 IU)', 'Vitamin D3 60000 i.u.', true],
    ['Amoxycillin (500mg)', 'Amoxycillin (500mg) + Clavulanic Acid (125mg)', false],
    ['', '', false],
  ];
  for (const [a, b, same] of cases) assert.equal(Salt.same(a, b), same, `${a} / ${b}`);
  assert.equal(Salt.sameMolecules('Pantoprazole 40', 'Pantoprazole (20mg)'), true);
});

test('a salt reads into sorted molecules with number, unit and what it is per', () => {
  assert.deepEqual(plain(Salt.parse('Paracetamol (125mg/5ml) + Ambroxol HCl 15 mg')), [
    { mol: 'ambroxol', num: 15, unit: 'mg', per: '' },
    { mol: 'paracetamol', num: 125, unit: 'mg', per: '5ml' },
  ]);
  // A lone strength keeps itself as the name; a hydrochloride alone is the molecule.
  assert.deepEqual(plain(Salt.parse('Hydrochloride')), [{ mol: 'hydrochloride', num: null, unit: '', per: '' }]);
});

const shelf = [
  { _id: 'a', name: 'Pan 40', extra: { salt: 'Pantoprazole (40mg)' }, qty: 5, margin: 20 },
  { _id: 'b', name: 'Pantocid', extra: { salt: 'pantoprazole 40' }, qty: 0, margin: 40 },
  { _id: 'c', name: 'Pan 20', extra: { salt: 'Pantoprazole (20mg)' }, qty: 3, margin: 10 },
  { _id: 'd', name: 'Pantop', salt: 'Pantoprazole 40mg', qty: 2, margin: 30 },
  { _id: 'e', name: 'Amoxil', extra: { salt: 'Amoxycillin (500mg)' }, qty: 1 },
  { _id: 'f', name: 'Amo', extra: { salt: 'Amo 5' }, qty: 1 },
  { _id: 'g', name: 'Crocin' },
];

test('substitutes: in stock first, then the best margin; another strength is apart; the medicine itself is left out', () => {
  const sub = Salt.substitutes(shelf[0], shelf);
  assert.equal(sub.salt, 'Pantoprazole (40mg)');
  assert.deepEqual(plain(sub.same.map((p) => p.name)), ['Pantop', 'Pantocid']);
  assert.deepEqual(plain(sub.strengths.map((p) => p.name)), ['Pan 20']);
  assert.deepEqual(plain(Salt.substitutes(shelf[6], shelf)), { salt: '', same: [], strengths: [] });
});

test('a typed salt names molecules it begins from four letters on', () => {
  assert.deepEqual(plain(Salt.find('amox', shelf).map((p) => p.name)), ['Amoxil']);
  assert.deepEqual(plain(Salt.find('amo', shelf).map((p) => p.name)), ['Amo']);
  assert.deepEqual(plain(Salt.find('pantoprazole 20', shelf).map((p) => p.name)), ['Pan 20']);
  assert.deepEqual(plain(Salt.find('', shelf)), []);
  assert.deepEqual(plain(Salt.known(shelf)), ['Amo 5', 'Amoxycillin (500mg)', 'pantoprazole 40', 'Pantoprazole (20mg)', 'Pantoprazole (40mg)', 'Pantoprazole 40mg']
    .sort((a, b) => a.localeCompare(b)));
  assert.equal(Salt.looksLike('Amoxicillin 250', ['Amoxycillin (500mg)']), true);
  assert.equal(Salt.looksLike('Dolo', ['Amoxycillin (500mg)']), false);
});

test('schedules: the strictest listed molecule, whole words only, nothing for an unlisted one', () => {
  assert.equal(DrugSchedule.count, 451);
  const cases = [
    ['Levofloxacin (500mg)', 'H1', 'levofloxacin'],
    ['Ofloxacin (200mg) + Ornidazole (500mg)', 'H', 'ofloxacin'],
    ['Cefixime (200mg) + Ofloxacin (200mg)', 'H1', 'cefixime'],
    ['Tab Tramadol 50', 'H1', 'tramadol'],            // second pass
    ['Alprazolam 0.5 / Methylphenidate 10', 'X', 'methylphenidate'],
    ['Glimepiride (2mg) + Metformin (500mg)', 'G', 'glimepiride'],
    ['Inj. levofloxacin', 'H1', 'levofloxacin'],
    ['Vitamin C (500mg)', null, null],
    ['', null, null],
  ];
  for (const [salt, code, mol] of cases) {
    const got = DrugSchedule.of(salt);
    assert.deepEqual(got && plain(got), code ? { code, molecule: mol } : null, salt);
  }
  assert.equal(DrugSchedule.fillable('h1'), true);
  assert.equal(DrugSchedule.fillable('H'), false);
  assert.equal(DrugSchedule.pretty('clavulanic acid'), 'Clavulanic Acid');
});
