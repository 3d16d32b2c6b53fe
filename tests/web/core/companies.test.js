// A business switch on this computer: what is put aside and what stays, a
// first visit's identity, and a bag the storage will not take.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load');
const { memoryStorage } = require('../../lib/storage');

const A = { _id: 'a1', name: 'Asha Medicals', isPrimary: true };
const B = { _id: 'b2', name: 'Shree Pharma', isPrimary: false, gstin: '27abcde1234f1z5', upiId: 'shree@upi',
  invoicePhone: '9000000001', bankAccountNumber: '998877', logo: '/9j/4AAQ' };

function switchPage({ storage, full = () => false } = {}) {
  const sent = [];
  let restarts = 0;
  const store = storage || memoryStorage();
  // A store that refuses some writes, as a full one does.
  const localStorage = Object.assign(Object.create(store), {
    setItem: (k, v) => { if (full(k, v)) throw new Error('QuotaExceededError'); store.setItem(k, v); },
  });
  for (const name of ['getItem', 'removeItem', 'key', 'clear']) localStorage[name] = store[name].bind(store);
  Object.defineProperty(localStorage, 'length', { get: () => store.length });
  const API = {
    MACHINE_KEYS: ['ph_theme'],
    user: { get: () => ({ id: 'u1', role: 'owner' }) },
    tokens: { access: () => 't' },
    request: async (path, opts = {}) => {
      sent.push(`${opts.method || 'GET'} ${path}`);
      if (path === '/companies') return { companies: [A, B], activeCompany: 'a1' };
      if (path === '/companies/b2/activate') return { activeCompany: 'b2', company: B };
      throw new Error('not here: ' + path);
    },
  };
  const page = load(['companies.js'], { localStorage, API, location: { reload: () => { restarts++; } } });
  return { page, C: page.Companies, sent, store, restarts: () => restarts };
}

test('a switch puts the business aside, keeps what is the login\'s or the machine\'s, and begins the new one without the old identity', async () => {
  const storage = memoryStorage({
    ph_access: 't', ph_user: '{"id":"u1"}', ph_theme: 'tally', ph_lock: '{"hash":"h","salt":"s"}', 'ph_keep:u1:s9': '{}',
    ph_settings: JSON.stringify({ paper: 'a5', shopName: 'Asha Medicals', upiId: 'asha@upi', bankName: 'SBI', terms: 'Goods once sold' }),
    ph_series_last: 'WS', ph_purchase_draft: '{"lines":[1]}',
  });
  const settingsOfA = storage.getItem('ph_settings');
  const { C, sent, store, restarts } = switchPage({ storage });
  await C.load(true);
  assert.deepEqual({ ...(await C.switchTo('b2')) }, { ok: true });
  assert.equal(restarts(), 1);
  assert.deepEqual(sent, ['GET /companies', 'POST /companies/b2/activate']);
  const left = store.dump();
  assert.deepEqual(JSON.parse(left.ph_co_a1), { ph_settings: settingsOfA, ph_series_last: 'WS', ph_purchase_draft: '{"lines":[1]}' });
  for (const k of ['ph_access', 'ph_user', 'ph_theme', 'ph_lock', 'ph_keep:u1:s9']) assert.ok(k in left, `${k} stays`);
  assert.equal(left.ph_series_last, undefined);
  assert.deepEqual(JSON.parse(left.ph_settings), {
    paper: 'a5', shopName: 'Shree Pharma', gstin: '27ABCDE1234F1Z5', phone: '9000000001', upiId: 'shree@upi',
    bankAccount: '998877', shopLogo: 'data:image/jpeg;base64,/9j/4AAQ',
  }, 'the counter\'s paper, B\'s own identity, nothing of A\'s');
  assert.equal(left.ph_profile_synced_v1, '1');
  assert.equal(JSON.parse(left.ph_companies).activeId, 'b2');
  assert.equal(C.dataKey('ph_settings'), 'ph_settings_cb2');
});

test('a bag the storage will not take stops the switch before the service hears of it, and nothing is lost', async () => {
  const storage = memoryStorage({ ph_settings: '{"paper":"a5"}', ph_purchase_draft: '{"lines":[1,2,3]}', ph_series_last: 'WS' });
  const { C, sent, store, restarts } = switchPage({ storage, full: (k) => k.startsWith('ph_co_') });
  await C.load(true);
  const before = store.dump();
  const r = await C.switchTo('b2', { quiet: true });
  assert.deepEqual({ ...r }, { ok: false,
    why: 'The switch could not keep this business\'s work on this computer — its storage is full — so it did not go ahead. Nothing was lost.' });
  assert.deepEqual(sent, ['GET /companies'], 'the service was never told');
  assert.deepEqual(store.dump(), before);
  assert.equal(restarts(), 0);
});
