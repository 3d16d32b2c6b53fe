// The settings record: its keys, the follow rules, the debounced mirror to the
// server per business, the pull at sign-in, the GST position, the captions and
// the letterhead layout, and the profile against the real local service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');
const { startService } = require('../../lib/service');
const { memoryStorage } = require('../../lib/storage');

// The server's application data and profile, in memory. `down` drops every
// request as a dead line would.
function fakeServer(appdata = {}) {
  const data = new Map(Object.entries(appdata));
  const log = [];
  const s = { data, log, down: false, profile: {} };
  s.fetch = async (url, init = {}) => {
    const path = new URL(url).pathname.replace(/^\/api/, '');
    const method = init.method || 'GET';
    const body = init.body ? JSON.parse(init.body) : undefined;
    log.push({ method, path, body });
    if (s.down) throw new TypeError('Failed to fetch');
    const answer = (status, obj) => ({ status, text: async () => JSON.stringify(obj) });
    const m = path.match(/^\/appdata\/(.+)$/);
    if (m) {
      const key = decodeURIComponent(m[1]);
      if (method === 'GET') return answer(200, { data: data.has(key) ? data.get(key) : null });
      data.set(key, body.data);
      return answer(200, { success: true });
    }
    if (path === '/profile' && method === 'GET') return answer(200, { profile: s.profile });
    return answer(404, { message: `Nothing is at ${method} ${path}.` });
  };
  s.puts = () => log.filter((r) => r.method === 'PUT');
  return s;
}

// A page with the real service client over the fake server. Timers go through
// whatever setTimeout is current, so a test's fake clock drives them.
function pageWith({ server = fakeServer(), storage = memoryStorage(), companies, user } = {}) {
  const events = new EventTarget();
  if (user) storage.setItem('ph_user', JSON.stringify(user));
  const globals = {
    fetch: server.fetch, localStorage: storage,
    location: { protocol: 'http:', origin: 'http://shop.test' },
    navigator: { onLine: true },
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (id) => globalThis.clearTimeout(id),
    addEventListener: events.addEventListener.bind(events),
  };
  if (companies) globals.Companies = companies;
  const page = load(['api.js', 'settings.js'], globals);
  const told = [];
  page.Settings.onChange((key) => told.push(key));
  return { page, S: page.Settings, server, storage, events, told };
}

const settle = async () => { for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r)); };
// Moves a fake clock on in small steps, letting answers arrive in between.
async function advance(t, ms) {
  for (let gone = 0; gone < ms; gone += 50) { await settle(); t.mock.timers.tick(Math.min(50, ms - gone)); }
  await settle();
}

test('the record holds the 134 keys with their defaults, and bookkeeping beside them', () => {
  const { S } = pageWith();
  const keys = Object.keys(S.DEFAULTS);
  assert.equal(keys.length, 134);
  for (const k of ['_keyAt', '_claudeAt', '_claudeKeys', '_claudeSeen']) assert.ok(!keys.includes(k), k);
  // Numbers stay numbers and texts stay texts: a design compares them as they are.
  const cases = [['roundTo', 1], ['invScale', 100], ['dmPage', '12'], ['invCopies', '1'], ['dmTop', '1'],
    ['invHeader', null], ['skin', 'voucher'], ['invTitle', 'TAX INVOICE'], ['printNetRate', 'gst'],
    ['slipCount', true], ['compositionRate', 1], ['gstScheme', '']];
  for (const [k, v] of cases) assert.deepEqual(S.get(k), v, k);
  assert.deepEqual(plain(S.get('invLabels')), {});
  assert.throws(() => { S.DEFAULTS.invLabels.qty = 'x'; });
});

test('an unreadable stored record reads as the defaults; an old billing look is carried in once', () => {
  const broken = pageWith({ storage: memoryStorage({ ph_settings: '{not json' }) });
  assert.equal(broken.S.get('paper'), 'a4');
  const storage = memoryStorage({ ph_skin: 'retro', ph_settings: JSON.stringify({ paper: 'a5' }) });
  const { S } = pageWith({ storage });
  assert.equal(S.get('skin'), 'retro');
  assert.deepEqual(JSON.parse(storage.getItem('ph_settings')), { paper: 'a5', skin: 'retro' },
    'the defaults are not written, so a pull still fills them');
});

test('the paper and Stockist rules', () => {
  const { S, told } = pageWith();
  S.set('invTemplate', 'memo');
  assert.equal(S.set('paper', 'thermal58'), 'roll');
  assert.equal(S.get('invTemplate'), 'roll');
  assert.equal(S.get('invTemplateBeforeRoll'), 'memo');
  assert.equal(S.set('paper', 'thermal'), null, 'roll to roll changes nothing');
  assert.equal(S.set('paper', 'a5'), 'memo');
  assert.equal(S.get('invTemplateBeforeRoll'), '');
  S.set('paper', 'thermal');
  S.set('invTemplate', 'roll');
  S.set('invTemplateBeforeRoll', '');
  assert.equal(S.set('paper', 'letter'), 'classic', 'no memory lands on Classic');
  assert.ok(told.includes('invTemplate'));

  told.length = 0;
  S.set('printMrp', false);
  S.set('printHsn', false);
  told.length = 0;
  assert.equal(S.set('invTemplate', 'stockist'), null);
  assert.deepEqual(told, ['invTemplate', 'printHsn', 'printMrp', 'printLineDisc'],
    'told of the design, then of each column switched on');
  S.set('invTemplate', 'classic');
  for (const col of ['printHsn', 'printBatch', 'printMrp', 'printRate', 'printLineDisc']) assert.equal(S.get(col), true, col);
  const at = S.all()._keyAt;
  assert.ok(at.printHsn && at.printLineDisc && !at.printBatch, 'only the switched columns are stamped');
});

test('peek stacks, ends on return and on error, and neither stores nor tells', () => {
  const { S, storage, told } = pageWith();
  const seen = S.peek({ paper: 'a5', skin: 'retro' }, () =>
    S.peek({ paper: 'letter' }, () => [S.get('paper'), S.get('skin')]));
  assert.deepEqual(plain(seen), ['letter', 'retro']);
  assert.throws(() => S.peek({ paper: 'a5' }, () => { throw new Error('drawing failed'); }), /drawing failed/);
  assert.equal(S.get('paper'), 'a4');
  assert.equal(storage.getItem('ph_settings'), null);
  assert.deepEqual(told, []);
});

test('ten changes within a second are one PUT, 1,500 ms after the last', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { S, server, storage } = pageWith();
  for (let i = 0; i < 10; i++) { S.set('invScale', 80 + i * 5); t.mock.timers.tick(100); }
  assert.equal(storage.getItem('ph_settings_unsent'), 'ph_settings', 'marked at once');
  await advance(t, 1399);                    // the last change was 100 ms ago: now 1,499 ms after it
  assert.equal(server.puts().length, 0);
  await advance(t, 1);
  assert.equal(server.puts().length, 1);
  const put = server.puts()[0];
  assert.equal(put.path, '/appdata/ph_settings');
  assert.equal(put.body.data.invScale, 125);
  assert.equal(Object.keys(put.body.data).filter((k) => !k.startsWith('_')).length, 134, 'the whole record');
  assert.equal(storage.getItem('ph_settings_unsent'), null);
  await advance(t, 5000);
  assert.equal(server.puts().length, 1);
});

test('a change on a dead line stays marked and goes up when the line returns', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { S, server, storage, events } = pageWith();
  server.down = true;
  S.set('roundTo', 5);
  await advance(t, 2500);
  assert.equal(server.puts().length, 1, 'tried once');
  assert.equal(storage.getItem('ph_settings_unsent'), 'ph_settings');
  assert.equal(server.data.has('ph_settings'), false);

  server.down = false;
  events.dispatchEvent(new Event('online'));
  await advance(t, 100);
  assert.equal(server.data.get('ph_settings').roundTo, 5);
  assert.equal(storage.getItem('ph_settings_unsent'), null);
});

test('a change is never sent into another business', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let inUse = 'first';
  const companies = {
    dataKey: (k) => (inUse === 'first' ? k : `${k}_c${inUse}`),
    onPrimary: () => inUse === 'first',
  };
  const { S, server, storage, events } = pageWith({ companies });

  await t.test('a mark made in one business is not sent in another', async () => {
    server.down = true;
    S.set('invTitle', 'CASH MEMO');
    await advance(t, 2000);
    server.down = false;
    inUse = 'b2';
    const before = server.log.length;
    events.dispatchEvent(new Event('online'));
    await advance(t, 100);
    assert.equal(server.log.length, before, 'nothing asked at all');
    assert.equal(storage.getItem('ph_settings_unsent'), 'ph_settings');
    inUse = 'first';
    events.dispatchEvent(new Event('online'));
    await advance(t, 100);
    assert.equal(server.data.get('ph_settings').invTitle, 'CASH MEMO');
  });

  await t.test('a pending send made in one business does not fire in another', async () => {
    S.set('paper', 'a5');
    inUse = 'b2';
    await advance(t, 2000);
    assert.equal(server.data.has('ph_settings_cb2'), false);
    assert.equal(storage.getItem('ph_settings_unsent'), 'ph_settings');
    S.set('paper', 'letter');
    await advance(t, 2000);
    assert.equal(server.data.get('ph_settings_cb2').paper, 'letter');
    assert.equal(server.data.get('ph_settings').paper, 'a4', 'the first business kept its own');
  });

  await t.test('nothing goes up once frozen', async () => {
    const before = server.puts().length;
    S.set('skin', 'ledger');
    S.freeze();
    S.set('skin', 'retro');
    await advance(t, 3000);
    assert.equal(server.puts().length, before);
  });
});

test('pull takes only the keys this computer never stored', async (t) => {
  const copy = { paper: 'a5', skin: 'retro', roundTo: 5, gstin: '27ABCDE1234F1Z5', somethingElse: 1 };
  const cases = [
    { name: 'a fresh computer takes the whole copy', stored: null,
      want: { paper: 'a5', skin: 'retro', roundTo: 5 }, changed: true },
    { name: 'an older record fills only its missing keys', stored: { paper: 'a4', skin: 'classic' },
      want: { paper: 'a4', skin: 'classic', roundTo: 5 }, changed: true },
    { name: 'a computer that saved takes nothing', stored: 'saved',
      want: { paper: 'letter', skin: 'voucher', roundTo: 1 }, changed: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const storage = memoryStorage();
      if (c.stored === 'saved') pageWith({ storage }).S.set('paper', 'letter');
      else if (c.stored) storage.setItem('ph_settings', JSON.stringify(c.stored));
      const server = fakeServer({ ph_settings: copy });
      const { S, told } = pageWith({ storage, server });
      assert.equal(await S.pull(), c.changed);
      for (const [k, v] of Object.entries(c.want)) assert.equal(S.get(k), v, k);
      assert.equal(S.get('somethingElse'), undefined, 'only keys of the record');
      assert.deepEqual(told, c.changed ? ['*'] : []);
      assert.equal(await S.pull(), false, 'once per sign-in');
      if (c.changed) assert.equal(JSON.parse(storage.getItem('ph_settings')).roundTo, 5);
    });
  }

  await t.test('a failed read changes nothing; the copy being nothing changes nothing', async () => {
    const server = fakeServer();
    const { S } = pageWith({ server });
    assert.equal(await S.pull(), false);
    assert.equal(S.get('paper'), 'a4');
  });
});

test("the assistant's changes: taken once, never over a later change of this computer", async () => {
  const T = 1_700_000_000_000;
  const storage = memoryStorage({ ph_settings: JSON.stringify({ skin: 'classic', roundTo: 1, _keyAt: { skin: T + 10 } }) });
  const copy = { skin: 'ledger', roundTo: 10, paper: 'a5', _claudeAt: T, _claudeKeys: ['skin', 'roundTo', 'notAKey'] };
  const server = fakeServer({ ph_settings: copy });
  const { S, told } = pageWith({ storage, server });
  assert.equal(await S.pull(), true);
  assert.equal(S.get('roundTo'), 10);
  assert.equal(S.get('skin'), 'classic', 'changed here after the assistant');
  assert.equal(S.get('paper'), 'a5', 'missing here, so taken from the copy');
  assert.equal(S.all()._claudeSeen, T);
  assert.deepEqual(told, ['*']);

  // The shop sets it back; the same assistant change is not taken a second time.
  S.set('roundTo', 1);
  S.reload();
  told.length = 0;
  assert.equal(await S.pull(), false);
  assert.equal(S.get('roundTo'), 1);
});

test('tax() for the three GST positions, and shop() per business', () => {
  const gstin = '27ABCDE1234F1Z5';
  const cases = [
    { set: { gstin }, want: { chosen: '', claims: true, scheme: 'regular', collects: true, levyPct: 0 } },
    { set: { gstin, gstScheme: 'composition', compositionRate: 1.5 },
      want: { chosen: 'composition', claims: false, scheme: 'composition', collects: false, levyPct: 1.5 } },
    { set: {}, want: { chosen: '', claims: false, scheme: '', collects: true, levyPct: 0 } },
    { set: { gstScheme: 'regular' }, want: { chosen: 'regular', claims: true, scheme: 'regular', collects: true, levyPct: 0 } },
    { set: { gstScheme: 'unregistered', gstin }, want: { chosen: 'unregistered', claims: false, scheme: 'unregistered', collects: false, levyPct: 0 } },
    { set: { gstScheme: 'composition', compositionRate: -2 }, want: { chosen: 'composition', claims: false, scheme: 'composition', collects: false, levyPct: 0 } },
    { set: { gstScheme: 'something' }, want: { chosen: '', claims: false, scheme: '', collects: true, levyPct: 0 } },
  ];
  for (const c of cases) {
    const { S } = pageWith();
    for (const [k, v] of Object.entries(c.set)) S.set(k, v);
    assert.deepEqual(plain(S.tax()), c.want, JSON.stringify(c.set));
  }

  let first = true;
  const companies = { dataKey: (k) => (first ? k : `${k}_c9`), onPrimary: () => first };
  const user = { id: 'u1', shopName: 'Sharma Medicals', gstin, dlNo: 'DL-20B-1', email: 'a@b.in' };
  const { S } = pageWith({ companies, user });
  S.set('stateCode', '');
  assert.equal(S.shop().shopName, 'Sharma Medicals');
  assert.equal(S.shop().drugLicense, 'DL-20B-1');
  assert.equal(S.shop().stateCode, '27');
  assert.equal(S.tax().claims, true, "the account's GSTIN counts in the first business");
  first = false;
  assert.equal(S.shop().shopName, '', 'a second business never prints the first one’s name');
  assert.equal(S.shop().gstin, '');
  assert.equal(S.tax().scheme, '');
  S.set('stateCode', '09');
  assert.equal(S.shop().stateCode, '09');
});

test('captions, the letterhead layout and restyled pieces', async (t) => {
  await t.test('captions rename and fall back', () => {
    const { S } = pageWith();
    S.setLabel('qty', '  Nos  of\tstrips ');
    assert.equal(S.label('qty'), 'Nos of strips');
    S.setLabel('qty', 'Qty');
    assert.deepEqual(plain(S.get('invLabels')), {}, 'typing the default back ends the rename');
    S.setLabel('batch', '');
    assert.equal(S.label('batch'), 'Batch');
    S.setLabel('title', '   ');
    assert.equal(S.label('title'), '', 'a blank heading prints none');
    assert.equal(S.get('invTitle'), '');
    assert.equal(S.label('noSuchCaption'), 'noSuchCaption');
    assert.equal(S.LABELS.declaration.startsWith('Certified that the drugs sold'), true);
  });

  await t.test('the layout keeps every block and moves one at a time', () => {
    const { S } = pageWith();
    assert.deepEqual(plain(S.header()), { left: ['logo', 'shop'], center: ['title', 'meta'], right: ['party'] });
    S.set('invHeader', { left: ['shop'], center: ['title'] });
    assert.deepEqual(plain(S.header()), { left: ['shop'], center: ['title'], right: ['logo', 'meta', 'party'] });
    S.set('invHeader', null);
    const moves = [
      [['party', 'left', 0], { left: ['party', 'logo', 'shop'], center: ['title', 'meta'], right: [] }],
      [['party', 'left', 99], { left: ['logo', 'shop', 'party'], center: ['title', 'meta'], right: [] }],
      [['logo', 'center', -1], { left: ['shop', 'party'], center: ['title', 'meta', 'logo'], right: [] }],
      [['meta', 'right'], { left: ['shop', 'party'], center: ['title', 'logo'], right: ['meta'] }],
    ];
    for (const [args, want] of moves) {
      S.moveBlock(...args);
      assert.deepEqual(plain(S.get('invHeader')), want, args.join(' '));
    }
    assert.throws(() => S.moveBlock('logo', 'top', 0), /not a place on the letterhead/);
  });

  await t.test('styles keep only what differs from normal', () => {
    const { S } = pageWith();
    S.setStyle('total', { size: 120, bold: true });
    S.setStyle('total', { size: null });
    assert.deepEqual(plain(S.styleOf('total')), { bold: true });
    S.setStyle('total', { bold: false, color: '' });
    assert.deepEqual(plain(S.get('invStyles')), {}, 'an entry left empty is removed');
    S.setStyle('logo', { width: 140 });
    const copy = S.styleOf('logo');
    copy.width = 1;
    assert.equal(S.styleOf('logo').width, 140, 'styleOf answers a copy');
    S.moveBlock('party', 'left', 0);
    S.clearStyles();
    assert.deepEqual(plain(S.get('invStyles')), {});
    assert.equal(S.get('invHeader'), null);
  });
});

test('reset keeps only the assistant mark and stamps every key', () => {
  const { S, told } = pageWith();
  S.set('paper', 'a5');
  S.set('_claudeSeen', 123);
  told.length = 0;
  S.reset();
  assert.equal(S.get('paper'), 'a4');
  assert.equal(S.all()._claudeSeen, 123);
  assert.equal(Object.keys(S.all()._keyAt).length, 134);
  assert.deepEqual(told, ['*']);
});

test('the profile against the local service', async (t) => {
  const svc = await startService();
  t.after(() => svc.stop());
  const storage = memoryStorage();
  const page = load(['api.js', 'settings.js'], {
    fetch, localStorage: storage, navigator: { onLine: true },
    location: { protocol: 'http:', origin: svc.origin },
  });
  const { API, Settings: S } = page;
  const phone = '9810000501';
  await API.sendSignupOtp(phone);
  await API.verifySignupOtp(phone, await svc.codeFor(phone));
  await API.signup({ name: 'R Sharma', shopName: 'Sharma Medicals', phone, password: 'secret-123' });

  await t.test('a GSTIN in the wrong shape is dropped and the rest sent once more', async () => {
    S.set('shopName', 'Sharma Medical Hall');
    S.set('gstin', '27abc');
    S.set('email', 'bills@sharma.in');
    // The settings go up after a pause of their own: wait until the profile holds them, however busy the machine.
    let profile = {};
    for (let end = Date.now() + 60000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      ({ profile } = await API.request('/profile'));
      if (profile.shopName === 'Sharma Medical Hall' && profile.invoiceEmail === 'bills@sharma.in') break;
    }
    assert.equal(profile.shopName, 'Sharma Medical Hall');
    assert.equal(profile.invoiceEmail, 'bills@sharma.in');
    assert.ok(!profile.gstin, 'the refused box stays off the profile');
    const { data } = await API.request('/appdata/ph_settings');
    assert.equal(data.shopName, 'Sharma Medical Hall');
    assert.equal(data.gstin, '27abc', 'the record itself keeps what was typed');
  });

  await t.test('the first start sends up; later starts take the profile down', async () => {
    assert.equal(await S.pullProfile(), false);
    assert.equal(storage.getItem('ph_profile_synced_v1'), '1');
    await API.request('/profile', { method: 'PUT', body: { address: 'Shop 4, MG Road', shopLogo: '/9j/AAAA' } });
    assert.equal(await S.pullProfile(), true);
    assert.equal(S.get('address'), 'Shop 4, MG Road');
    assert.equal(S.get('shopLogo'), 'data:image/jpeg;base64,/9j/AAAA');
    assert.equal(await S.pullProfile(), false, 'nothing differs now');
  });
});
