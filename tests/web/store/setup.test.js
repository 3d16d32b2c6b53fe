// The store's set-up pages, their words and bodies: a coupon's lines, what
// Shipping shows and sends, a pincode answer read out, the settings sent, and
// what Payments sends of the secrets typed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const page = load(['money.js', 'dates.js', 'medicine.js', 'store.js'], { location: { origin: 'http://127.0.0.1:4000' } });
const U = page.StoreSetup;
const money = (n) => page.Money.money(n);
const dmy = page.StoreScreen._rules.dmy;

test('a coupon\'s discount and rules lines', () => {
  const cases = [
    [{ discountType: 'percent', discountValue: 10, maxDiscount: 100, minOrderAmount: 499 }, '10% up to ₹100.00', 'above ₹499.00'],
    [{ discountType: 'flat', discountValue: 50, validTo: '2026-03-31T00:00:00Z', usageLimit: 20 }, '₹50.00', 'any order · till 31-03-2026 · 20 uses'],
    [{ discountType: 'percent', discountValue: 5 }, '5%', 'any order'],
  ];
  for (const [cp, discount, rules] of cases) assert.deepEqual(plain(U.couponLines(cp, money, dmy)), { discount, rules }, JSON.stringify(cp));
});

test('a new coupon is sent trimmed in capitals, empty numbers as 0 and no date left out', () => {
  assert.deepEqual(plain(U.couponBody({ code: ' save10 ', discountType: 'percent', discountValue: '10', minOrderAmount: '', maxDiscount: 'x', usageLimit: '3', validTo: '' })),
    { code: 'SAVE10', discountType: 'percent', discountValue: 10, minOrderAmount: 0, maxDiscount: 0, usageLimit: 3 });
  assert.equal(U.couponBody({ code: 'A', validTo: '2027-01-05' }).validTo, '2027-01-05');
});

test('Shipping shows the record with its defaults and sends the boxes back', () => {
  const shown = U.shippingShown({ storeName: 'City Medicos', shipping: { localPincodes: ['781001', '781005', '781022'], riderSpeedKmh: 0, delhivery: {} } });
  assert.equal(shown.mode, 'self');
  assert.equal(shown.localPincodes, '781001, 781005, 781022');
  assert.equal(shown.riderSpeedKmh, '18', 'a speed of 0 shows 18');
  assert.equal(shown.weightGrams, '500');
  assert.equal(shown.env, 'staging');
  assert.equal(shown.pickupName, 'City Medicos');
  assert.equal(U.shippingShown({ location: { lat: 26.1, lng: 91.7 }, shipping: {} }).lat, '26.1', 'the store\'s own location stands in');

  const body = U.shippingBody(Object.assign({}, shown, { riderSpeedKmh: '', lat: '', lng: '91.78', weightGrams: '', token: '  ', freeAbove: 'abc' }));
  assert.equal(body.riderSpeedKmh, 0);
  assert.deepEqual(plain(body.location), { lat: null, lng: 91.78 });
  assert.equal(body.delhivery.weightGrams, 500);
  assert.equal(body.localPincodes, '781001, 781005, 781022', 'the list goes back as the text shown');
  assert.equal(body.freeAbove, 0);
  assert.equal('token' in body.delhivery, false, 'a token box left empty keeps the saved one');
  assert.equal(U.shippingBody({ token: ' dlv-1 ' }).delhivery.token, 'dlv-1');
});

test('a pincode answer read out', () => {
  const cases = [
    [{ serviceable: true, cod: true, prepaid: true, city: 'Guwahati', mock: true }, '781001: served, COD, prepaid — Guwahati (test mode)'],
    [{ serviceable: true, prepaid: true }, '781001: served, prepaid'],
    [{ serviceable: false, message: 'Not served by Delhivery' }, 'Not served by Delhivery'],
    [{ serviceable: false }, '781001: not served'],
  ];
  for (const [a, line] of cases) assert.equal(U.pinLine('781001', a), line);
});

test('the settings body: an empty name is the slug, empty times the day\'s hours, empty numbers 0', () => {
  const body = U.settingsBody({ storeName: '  ', open: '', close: '', deliveryRadius: '', deliveryCharge: '40', minOrderAmount: 'x', sellsPrescription: false, whatsappNumber: ' 98 ' }, { slug: 'city-medicos' });
  assert.deepEqual(plain(body), { sellsPrescription: false, slug: 'city-medicos', storeName: 'city-medicos', description: '', whatsappNumber: '98',
    deliveryRadius: 0, deliveryCharge: 40, minOrderAmount: 0, storeTimings: { open: '09:00', close: '21:00' } });
});

test('Payments sends both keys when either is typed, and the webhook secret only when typed', () => {
  assert.deepEqual(plain(U.paymentsBody({ cod: true, online: false, apiKey: '', apiSecret: ' s3 ', webhookSecret: '' })),
    { paymentMethods: { cod: true, online: false }, apiKey: '', apiSecret: 's3' });
  assert.deepEqual(plain(U.paymentsBody({ cod: false, online: true, apiKey: '', apiSecret: '', webhookSecret: 'w' })),
    { paymentMethods: { cod: false, online: true }, webhookSecret: 'w' });
});
