// The service client against the real local service: renewal shared by every
// request, refusal words, paging, sign-in identity and the wipe of another shop.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load');
const { startService } = require('../../lib/service');
const { memoryStorage } = require('../../lib/storage');

// A page of the browser build: same origin as the service, the page's own fetch.
// `wire` may wrap fetch to count or break requests.
function pageOn(svc, { wire, storage = memoryStorage(), extra = {} } = {}) {
  const calls = [];
  const pageFetch = async (url, init) => {
    calls.push({ url: String(url), method: init && init.method });
    return wire ? wire(url, init, fetch) : fetch(url, init);
  };
  const page = load(['api.js'], Object.assign({
    fetch: pageFetch, localStorage: storage,
    location: { protocol: 'http:', origin: svc.origin },
    navigator: { onLine: true },
  }, extra));
  return { page, API: page.API, calls, storage };
}

async function signUp(svc, API, phone, shopName = 'Sharma Medicals') {
  await API.sendSignupOtp(phone);
  await API.verifySignupOtp(phone, await svc.codeFor(phone));
  return API.signup({ name: 'R Sharma', shopName, phone, password: 'secret-123' });
}

test('service client against the local service', async (t) => {
  const svc = await startService();
  t.after(() => svc.stop());

  await t.test('sign-up, then ten requests meeting 401 together share one renewal', async () => {
    const { API, calls } = pageOn(svc);
    const u = await signUp(svc, API, '9810000001');
    assert.equal(u.shopName, 'Sharma Medicals');
    assert.ok(API.tokens.access() && API.tokens.refresh());
    API.tokens.save('not-a-real-token', API.tokens.refresh());
    calls.length = 0;
    const answers = await Promise.all(Array.from({ length: 10 }, () => API.request('/products?limit=1')));
    assert.equal(answers.length, 10);
    answers.forEach((a) => assert.equal(a.total, 0));
    const renewals = calls.filter((c) => c.url.endsWith('/auth/refresh'));
    const reads = calls.filter((c) => c.url.includes('/products'));
    assert.equal(renewals.length, 1, 'one renewal for all ten');
    assert.equal(reads.length, 20, 'each request sent, then resent once');
    assert.notEqual(API.tokens.access(), 'not-a-real-token');
  });

  await t.test('a request in flight when a renewal ends its access token is sent again with the new one', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    let holding = true;
    const { API, calls } = pageOn(svc, {
      wire: async (url, init, f) => {
        if (holding && String(url).includes('/products')) { holding = false; await held; }
        return f(url, init);
      },
    });
    await signUp(svc, API, '9810000009');
    const first = API.tokens.access();
    calls.length = 0;
    const inFlight = API.request('/products?limit=1');        // goes out with the first token, held on the way
    API.tokens.save('not-a-real-token', API.tokens.refresh());
    await API.request('/invoices?limit=1');                   // meets 401 and renews: the first token ends
    assert.notEqual(API.tokens.access(), first);
    release();
    const answer = await inFlight;
    assert.equal(answer.total, 0);
    assert.equal(calls.filter((c) => c.url.includes('/products')).length, 2, 'refused once, then sent again');
    assert.equal(calls.filter((c) => c.url.endsWith('/auth/refresh')).length, 1, 'no second renewal');
  });

  await t.test('a renewal with no answer keeps the tokens and reports the line down', async () => {
    const { API } = pageOn(svc);
    await signUp(svc, API, '9810000002');
    const refresh = API.tokens.refresh();
    const broken = pageOn(svc, {
      storage: memoryStorage({ ph_access: 'stale', ph_refresh: refresh, ph_user: JSON.stringify(API.user.get()) }),
      wire: (url, init, f) => (String(url).endsWith('/auth/refresh') ? Promise.reject(new TypeError('network down')) : f(url, init)),
    });
    await assert.rejects(broken.API.request('/products'), (e) => {
      assert.equal(e.offline, true);
      assert.equal(e.why, 'the line dropped while renewing the session');
      assert.equal(e.message, 'No connection — showing what this computer already has.');
      return true;
    });
    assert.equal(broken.API.tokens.access(), 'stale');
    assert.equal(broken.API.tokens.refresh(), refresh);
    assert.equal(broken.API.lineDown(), true);
  });

  await t.test('refusals read in the server\'s own words', async () => {
    const { API } = pageOn(svc);
    // A real refusal from the service: the first field message, then its headline.
    await assert.rejects(API.signup({ name: '', shopName: '', phone: '12', password: 'x' }), (e) => {
      assert.ok(e.status >= 400 && e.status < 500);
      assert.match(e.message, / · /);
      return true;
    });
    const words = [
      [{ errors: [{ message: 'A' }, { message: 'B' }, { message: 'C' }] }, 'A · B · and 1 more'],
      [{ errors: [{ message: 'A' }, {}, { message: 'B' }] }, 'A · B'],
      [{ errors: [], message: 'Headline' }, 'Headline'],
      [{ errors: [{ field: 'x' }] }, ''],
      [null, ''],
    ];
    for (const [body, want] of words) assert.equal(API.errorWords(body), want);
    const bad = pageOn(svc, { wire: async () => new Response('<html>Bad gateway</html>', { status: 502 }) });
    await assert.rejects(bad.API.request('/products'), (e) => {
      assert.equal(e.message, 'Request failed (502)');
      assert.equal(e.status, 502);
      assert.equal(e.body, null);
      return true;
    });
  });

  await t.test('allPages reads 1,234 rows in three pages, each once', async () => {
    const { API, calls } = pageOn(svc);
    await signUp(svc, API, '9810000003');
    for (let i = 0; i < 1234; i += 1) {
      await API.request('/products', { method: 'POST', body: { name: `Medicine ${i}`, qty: i } });
    }
    calls.length = 0;
    const rows = await API.medicines();
    assert.equal(rows.length, 1234);
    assert.equal(new Set(rows.map((r) => r._id ?? r.id)).size, 1234);
    assert.equal(calls.length, 3);
    // A kept copy brings only what changed; a deletion on the server makes it read the whole list.
    const kept = { at: Date.now(), rows };
    const changed = rows[5];
    await API.request(`/products/${changed._id ?? changed.id}`, { method: 'PUT', body: { qty: 999 } });
    const merged = await API.medicines(kept);
    assert.equal(merged.length, 1234);
    assert.equal(merged[5].qty, 999);
    const gone = rows[7];
    await API.request(`/products/${gone._id ?? gone.id}`, { method: 'DELETE' });
    const whole = await API.medicines({ kept: { at: Date.now(), rows: merged } });
    assert.equal(whole.length, 1233);
  });

  await t.test('another shop signing in wipes all but the machine keys and stashes', async () => {
    const storage = memoryStorage();
    const a = pageOn(svc, { storage });
    await signUp(svc, a.API, '9810000004', 'First Shop');
    const first = a.API.user.get();
    storage.setItem('ph_theme', 'tally');
    storage.setItem('ph_series', 'A');
    storage.setItem('ph_keep:someone:owner', '{"at":1,"keep":{}}');
    // Same shop signing back in: nothing wiped.
    await a.API.login('9810000004', 'secret-123');
    assert.equal(storage.getItem('ph_series'), 'A');
    // Another shop: only machine keys, stashes and the new sign-in remain.
    const b = pageOn(svc);
    await signUp(svc, b.API, '9810000005', 'Second Shop');
    await a.API.login('9810000005', 'secret-123');
    assert.deepEqual(Object.keys(storage.dump()).sort(),
      ['ph_access', `ph_keep:${first.id ?? first._id}:owner`, 'ph_keep:someone:owner', 'ph_refresh', 'ph_theme', 'ph_user']);
    // The first shop comes back and finds its own keys.
    await a.API.login('9810000004', 'secret-123');
    assert.equal(storage.getItem('ph_series'), 'A');
    assert.equal(storage.getItem(`ph_keep:${first.id ?? first._id}:owner`), null);
  });
});

test('staff phones are reduced to their last ten digits', async () => {
  const sent = [];
  const { API } = pageOn({ origin: 'http://127.0.0.1:9' }, {
    wire: async (url, init) => { sent.push(JSON.parse(init.body)); return new Response('{"message":"no"}', { status: 401 }); },
  });
  for (const [typed, want] of [['919810012345', '9810012345'], ['09810012345', '9810012345'], ['98100 12345', '9810012345'], ['+1 555', '1555']]) {
    await assert.rejects(API.staffLogin(typed, typed, 'pw'));
    const last = sent[sent.length - 1];
    assert.equal(last.ownerPhone, want);
    assert.equal(last.staffPhone, want);
  }
});

test('the line state follows real answers over the platform\'s online flag', async () => {
  let up = true;
  const { API } = pageOn({ origin: 'http://127.0.0.1:9' }, {
    extra: { navigator: { onLine: false } },
    wire: async () => (up ? new Response('{"ok":true}', { status: 200 }) : Promise.reject(new TypeError('refused'))),
  });
  assert.equal(API.lineDown(), true, 'no answer yet: the flag is believed');
  await API.request('/health');
  assert.equal(API.lineDown(), false, 'the server answered: the line is up');
  up = false;
  await assert.rejects(API.request('/health'), (e) => e.offline === true && e.why === 'refused');
  assert.equal(API.lineDown(), true);
  up = true;
  await API.request('/health');
  assert.equal(API.lineDown(), false);
});
