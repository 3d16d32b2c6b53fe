// Buying a voucher in the desktop program, with the server and the host
// played: what is asked of each, where the address opens, and the one notice
// the chemist is left with.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

const AURIC = '25DEYO6H0K4AN55MIXXRGXL1XZ';
const URL_GIVEN = 'http://127.0.0.1:47615/hubble/brand?brandId=x';

const offline = () => Object.assign(new Error('No connection — showing what this computer already has.'), { offline: true });

// `server` answers API.request (or throws); `host` answers open_vouchers (or throws).
function fresh({ server = () => ({ sdkUrl: URL_GIVEN }), host = () => null, perms = null } = {}) {
  const log = { asked: [], invoked: [], out: [], said: [] };
  const page = load(['vouchers/vouchers.js'], {
    API: { request: async (path, opts) => { log.asked.push([path, opts.method, opts.noHold, opts.noLock]); return server(); } },
    Native: { window: {}, invoke: async (name, args) => { log.invoked.push([name, args.url]); return host(); } },
    Chrome: { packaged: () => true, openOut: async (url) => { log.out.push(url); return true; } },
    Billing: { toast: (words, bad) => log.said.push([words, !!bad]) },
    ...(perms ? { Perms: perms } : {}),
  });
  return { page, log };
}

const refused = () => { throw 'refused: not a Hubble voucher address'; };
const staff = (keys) => ({ has: (k) => keys.includes(k) });

test('what is asked, where it opens and what is said', async () => {
  const cases = [
    { name: 'a brand in the window', id: AURIC, route: 'brand',
      said: ['Auric vouchers opened — pay there, the code comes on that page.', false], out: 0, back: URL_GIVEN },
    { name: 'the host refuses: the browser', id: AURIC, route: 'brand', host: refused,
      said: ['Auric vouchers opened in your browser — pay there, the code comes on that page.', false], out: 1, back: URL_GIVEN },
    { name: 'the shop\'s own vouchers', id: null, route: 'transactions',
      said: ['Your vouchers opened.', false], out: 0, back: URL_GIVEN },
    { name: 'the shop\'s own, refused', id: 'anything', route: 'transactions', host: refused,
      said: ['Your vouchers opened in your browser.', false], out: 1, back: URL_GIVEN },
    { name: 'the line down', id: AURIC, route: 'brand', server: () => { throw offline(); },
      said: ['Vouchers need the internet — connect and try again.', true], out: 0, back: null },
    { name: 'no address in the answer', id: AURIC, route: 'brand', server: () => ({ url: 'x' }),
      said: ['Could not open vouchers: Hubble did not answer', true], out: 0, back: null },
    { name: 'the server refuses', id: AURIC, route: 'brand', server: () => { throw new Error('Ask the owner to give you access to settings.'); },
      said: ['Could not open vouchers: Ask the owner to give you access to settings.', true], out: 0, back: null },
  ];
  for (const c of cases) {
    const { page, log } = fresh(c);
    const back = await page.Vouchers.buy(c.id, c.route);
    assert.equal(back, c.back, c.name);
    assert.deepEqual(log.said, [c.said], c.name);
    assert.equal(log.out.length, c.out, c.name);
    if (c.out) assert.equal(log.out[0], URL_GIVEN, c.name);
    const query = c.route === 'brand' ? `route=brand&theme=light&brandId=${AURIC}` : 'route=transactions&theme=light';
    assert.deepEqual(log.asked, [[`/hubble/init?${query}`, 'POST', true, true]], c.name);
    assert.deepEqual(log.invoked, c.back || c.server === undefined ? [['open_vouchers', URL_GIVEN]] : [], c.name);
  }
});

test('nothing is asked for a brand that is none, nor by a login without settings', async () => {
  const cases = [
    { name: 'no such brand', id: 'NOPE', perms: null, said: [] },
    { name: 'no brand at all', id: undefined, perms: null, said: [] },
    { name: 'staff without settings', id: AURIC, perms: staff(['billing']),
      said: [['Vouchers are bought on the owner’s login — ask the owner.', true]] },
  ];
  for (const c of cases) {
    const { page, log } = fresh(c);
    assert.equal(await page.Vouchers.buy(c.id), null, c.name);
    assert.deepEqual(log, { asked: [], invoked: [], out: [], said: c.said }, c.name);
  }
  assert.equal(fresh({ perms: staff(['settings']) }).page.Vouchers.allowed(), true);
  assert.equal(fresh({ perms: staff([]) }).page.Vouchers.strip(), '');
});

test('one purchase at a time, and the next one free after a failure', async () => {
  let release;
  let answers = [() => new Promise((r) => { release = r; })];
  const { page, log } = fresh({ server: () => answers.shift()() });
  const first = page.Vouchers.buy(AURIC);
  assert.equal(await page.Vouchers.buy(AURIC), null);
  assert.equal(log.asked.length, 1);
  release({});
  assert.equal(await first, null);
  answers = [() => ({ sdkUrl: URL_GIVEN })];
  assert.equal(await page.Vouchers.buy(AURIC), URL_GIVEN);
  assert.equal(log.asked.length, 2);
});
