// The store's Medicines list: which medicines each filter keeps, where a
// medicine sits on the shelf of categories, and the 300-row cap.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'medicine.js', 'store.js'], { location: { origin: 'http://127.0.0.1:4000' } });
const M = page.StoreMedicines;

const med = (id, name, extra = {}, more = {}) => Object.assign({ _id: id, name, sellingPrice: 10, quantity: 5, extra }, more);
const MEDS = [
  med('1', 'Dolo 650', { salt: 'Paracetamol' }, { brand: 'Micro Labs' }),
  med('2', 'Alprax 0.5', { schedule: 'h1 ' }),
  med('3', 'Crocin', { store: { featured: true } }),
  med('4', 'Azee 500', { schedule: 'H', store: { hidden: true } }),
  med('5', 'Vicks'),
];
const TREE = {
  categories: [
    { name: 'Fever', subcategories: ['Tablets'], productIds: ['1', '3'], subProducts: { Syrups: [], Tablets: ['3'] } },
    { name: 'Cold', productIds: ['3'] },
  ],
};
const ids = (r) => Array.from(r.rows, (m) => m._id).join(',');

test('the shelf chips, the category filter and the search, with a store that takes no prescriptions', () => {
  const store = { selectedProductIds: ['1', '3', 5], sellsPrescription: false };
  const cases = [
    [{}, '1,2,3,4,5'],
    [{ shelf: 'on' }, '1,3,5'],
    [{ shelf: 'off' }, '', 'a blocked medicine is neither on nor off'],
    [{ shelf: 'featured' }, '3'],
    [{ shelf: 'hidden' }, '4', 'flags count on the store or not'],
    [{ shelf: 'rx' }, '2,4', 'blocked or not'],
    [{ cat: '__none' }, '5', 'on the store (its id compared as text), in no category'],
    [{ cat: 'Cold' }, '', 'Crocin sits in Fever, the first category holding it'],
    [{ cat: 'Fever' }, '1,3'],
    [{ q: '  PARACET ' }, '1', 'the salt is searched'],
    [{ q: 'micro' }, '1', 'the maker is searched'],
  ];
  for (const [state, want, why] of cases) assert.equal(ids(M.filter(MEDS, store, Object.assign({ q: '', shelf: '', cat: '' }, state), TREE)), want, why || JSON.stringify(state));
  const sells = { selectedProductIds: [], sellsPrescription: true };
  assert.equal(ids(M.filter(MEDS, sells, { q: '', shelf: 'off', cat: '' }, TREE)), '1,2,3,4,5', 'taking prescriptions, none is blocked');
});

test('a place is the first category holding it and its first sub-category there', () => {
  assert.deepEqual({ ...M.placeOf('3', TREE) }, { category: 'Fever', sub: 'Tablets' });
  assert.deepEqual({ ...M.placeOf('1', TREE) }, { category: 'Fever', sub: '' });
  assert.deepEqual({ ...M.placeOf('9', TREE) }, { category: '', sub: '' });
});

test('at most 300 rows are shown of a larger match', () => {
  const many = Array.from({ length: 301 }, (_, i) => med(String(i), 'Med ' + i));
  const r = M.filter(many, {}, { q: '', shelf: '', cat: '' }, TREE);
  assert.equal(r.rows.length, 300);
  assert.equal(r.matched, 301);
});
