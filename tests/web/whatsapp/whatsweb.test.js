// Sending from the shop's own WhatsApp, in the page: numbers, the shop's
// words, the daily allowance on a moved clock, the host's busy and failure
// answers, templates kept here and on the account, and the hand-made test PDF.
'use strict';
process.env.TZ = 'Asia/Kolkata';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { load } = require('../../lib/load.js');
const { memoryStorage } = require('../../lib/storage.js');

// A clock that moves only when the page waits, so waits cost no time.
function fakeClock(start) {
  const clock = { t: start };
  class FakeDate extends Date {
    constructor(...a) { if (a.length) super(...a); else super(clock.t); }
    static now() { return clock.t; }
  }
  clock.Date = FakeDate;
  clock.setTimeout = (fn, ms) => { clock.t += Number(ms) || 0; Promise.resolve().then(fn); return 0; };
  return clock;
}

// A clock whose timers wait in a queue: `runUntil` moves it from one timer to
// the next, letting the page answer in between, until `done` settles. Two
// sends at once wait for each other as they would on a real clock.
function queuedClock(start) {
  const clock = { t: start, timers: [] };
  class FakeDate extends Date {
    constructor(...a) { if (a.length) super(...a); else super(clock.t); }
    static now() { return clock.t; }
  }
  clock.Date = FakeDate;
  clock.setTimeout = (fn, ms) => {
    clock.timers.push({ at: clock.t + (Number(ms) || 0), fn });
    clock.timers.sort((a, b) => a.at - b.at);
    return 0;
  };
  const settle = () => new Promise((r) => setImmediate(r));
  clock.runUntil = async (done) => {
    let over = false;
    done.then(() => { over = true; }, () => { over = true; });
    for (await settle(); !over; await settle()) {
      const next = clock.timers.shift();
      if (!next) throw new Error('the page waits for nothing the clock can move');
      clock.t = Math.max(clock.t, next.at);
      next.fn();
    }
    return done;
  };
  return clock;
}

// The page with WaWeb, a host that answers `whatsapp_send` by `answer`, and
// notices and questions recorded.
function fresh({ answer, host = true, on = '1', mode, ask = true, api, at = new Date(2026, 2, 10, 11, 0, 0).getTime(), store = {}, clock: given } = {}) {
  const clock = given || fakeClock(at);
  const notices = [];
  const asked = [];
  const sends = [];
  const calls = [];
  const storage = memoryStorage({ ...(on ? { nv_waweb_on: on } : {}), ...(mode ? { nv_waweb_mode: mode } : {}), ...store });
  const Native = {
    invoke: async (name, args) => {
      calls.push(name);
      if (name !== 'whatsapp_send') return null;
      sends.push({ args, at: clock.t });
      return answer ? answer(args, sends.length) : { sent: true, outcome: 'sent', mode: 'auto', pdf: 'none', steps: ['0.1s message sent'] };
    },
    listen: async () => 1,
  };
  const page = load(['dates.js', 'whatsweb.js'], {
    localStorage: storage,
    Date: clock.Date,
    setTimeout: clock.setTimeout,
    Billing: {
      toast: (msg, bad) => notices.push([msg, !!bad]),
      confirmBox: async (title, body) => { asked.push([title, body]); return ask; },
    },
    ...(host ? { Native } : {}),
    ...(api ? { API: api } : {}),
  });
  return { page, W: page.WaWeb, clock, notices, asked, sends, calls, storage };
}

test('numbers WhatsApp takes, and how they are shown', () => {
  const { W } = fresh();
  for (const [typed, number, shown] of [
    ['9876543210', '919876543210', '+91 98765 43210'],
    ['098765 43210', '919876543210', '+91 98765 43210'],
    ['+91 98765 43210', '919876543210', '+91 98765 43210'],
    ['91-6000012345', '916000012345', '+91 60000 12345'],
    ['5876543210', '', ''],
    ['98765', '', ''],
    ['0098765432100', '', ''],
    ['', '', ''],
  ]) {
    assert.equal(W.toNumber(typed), number, typed);
    assert.equal(W.pretty(number), shown, typed);
  }
  assert.equal(W.pretty('447700900123'), '+44 77009 00123');
  assert.equal(W.pretty('1234'), '+1234');
});

test("the shop's words filled in", () => {
  const { W } = fresh();
  for (const [tpl, vars, out] of [
    ['Bill {bill_no}\nBaaki: {due}\nThanks', { bill_no: 'INV-7', due: '' }, 'Bill INV-7\nThanks'],
    ['Bill {bill_no}\nBaaki: {due}', { bill_no: 'INV-7', due: null }, 'Bill INV-7'],
    ['Hi {customer}, see {refill_day}', { customer: 'Asha' }, 'Hi Asha, see {refill_day}'],
    ['{shop}\n\n\n\nTotal {total}\n\n', { shop: 'Nirmal', total: '₹61.00' }, 'Nirmal\n\nTotal ₹61.00'],
    ['A\r\nB {x}\r\nC', { x: '1' }, 'A\nB 1\nC'],
    ['Rx {a} and {b}', { a: '', b: 'two' }, 'Rx  and two'],
    ['Plain line', {}, 'Plain line'],
  ]) assert.equal(W.fill(tpl, vars), out, JSON.stringify(tpl));
  // A field of the object's prototype is not one of the bill's.
  assert.equal(W.fill('{constructor}', {}), '{constructor}');
  assert.equal(W.message('bill', { bill_no: '1' }, 'The standard words'), 'The standard words');
});

test('the allowance for sending by itself: 100 a day, 15 s apart, a new day at local midnight', async () => {
  const late = new Date(2026, 2, 10, 23, 59, 0).getTime();
  const { W, clock, sends } = fresh({ mode: 'auto', at: late,
    store: { nv_waweb_count_v1: JSON.stringify({ day: '2026-3-10', n: 99, last: late - 60000 }) } });
  const hundredth = await W.send({ phone: '9822012345', text: 'Bill' });
  assert.equal(hundredth.sent, true);
  assert.deepEqual({ ...W.counts(clock.t) }, { day: '2026-3-10', n: 100, last: late });

  clock.t += 20000;
  const over = await W.send({ phone: '9822012345', text: 'Bill' });
  assert.deepEqual({ ...over }, { sent: false, error: 'limit',
    why: '100 bills have gone by themselves today — the rest wait for tomorrow, or switch to pressing Send yourself' });
  assert.equal(W.words(over), over.why);
  assert.equal(sends.length, 1);

  // Past local midnight (18:30 UTC) the count starts again.
  clock.t = new Date(2026, 2, 11, 0, 0, 5).getTime();
  assert.deepEqual({ ...W.counts(clock.t) }, { day: '2026-3-11', n: 0, last: 0 });
  assert.equal((await W.send({ phone: '9822012345', text: 'Bill' })).sent, true);
  assert.equal(W.counts(clock.t).n, 1);

  clock.t += 10000;
  const soon = W.readiness(clock.t);
  assert.equal(soon.ready, false);
  assert.equal(soon.wait, 5000);
  assert.equal(soon.why, 'The last one went 10 s ago — WhatsApp is given 15 s between bills');
  clock.t += 5000;
  assert.deepEqual({ ...W.readiness(clock.t) }, { ready: true, left: 99 });
});

test('a send the shop confirmed is not counted, and a cancelled one never reaches the host', async () => {
  const { W, sends, asked, clock } = fresh({ mode: 'confirm' });
  const r = await W.send({ phone: '9822012345', text: 'Hi <b>Asha</b> & co', who: 'Asha <Patil>', pdfBytes: new Uint8Array([1, 2]), fileName: 'INV-1.pdf' });
  assert.equal(r.sent, true);
  assert.equal(W.counts(clock.t).n, 0);
  assert.equal(sends[0].args.auto, true, 'the host always presses Send itself');
  assert.equal(sends[0].args.pdf, 'AQI=');
  // The question's body is markup: what was typed is escaped there.
  assert.deepEqual(asked[0], ['Send on WhatsApp?',
    'To Asha &lt;Patil&gt; · +91 98220 12345 · with the PDF INV-1.pdf<br><br>Hi &lt;b&gt;Asha&lt;/b&gt; &amp; co']);

  const no = fresh({ mode: 'confirm', ask: false });
  assert.deepEqual({ ...(await no.W.send({ phone: '9822012345', text: 'x' })) }, { sent: false, outcome: 'cancelled' });
  assert.equal(no.sends.length, 0);
  assert.equal(no.W.notes()[0].what, 'to +91 98220 12345: not sent — cancelled');
});

test('a busy host: a send by itself tries 16 times 2 s apart, a confirmed one once', async () => {
  const busy = () => { throw '{"error":"busy"}'; };
  const auto = fresh({ mode: 'auto', answer: busy });
  const r = await auto.W.send({ phone: '9822012345', text: 'Bill' });
  assert.deepEqual({ ...r }, { sent: false, error: 'busy' });
  assert.equal(auto.sends.length, 16);
  assert.deepEqual(auto.sends.slice(1).map((s, i) => s.at - auto.sends[i].at), Array(15).fill(2000));
  assert.equal(auto.W.words(r), 'WhatsApp is still busy with the last bill — try again in a moment');
  assert.equal(auto.W.counts(auto.clock.t).n, 0);

  const confirmed = fresh({ mode: 'confirm', answer: busy });
  assert.equal((await confirmed.W.send({ phone: '9822012345', text: 'Bill' })).error, 'busy');
  assert.equal(confirmed.sends.length, 1);

  // Free on the third try: it goes, and is counted once.
  const later = fresh({ mode: 'auto', answer: (a, n) => { if (n < 3) throw '{"error":"busy"}'; return { sent: true, outcome: 'sent', pdf: 'none', steps: [] }; } });
  assert.equal((await later.W.send({ phone: '9822012345', text: 'Bill' })).sent, true);
  assert.equal(later.W.counts(later.clock.t).n, 1);
});

test('a send that waited for a busy WhatsApp keeps the 15 s gap after the bill it waited for', async () => {
  const clock = queuedClock(new Date(2026, 2, 10, 11, 0, 0).getTime());
  // The window takes 4 s over a bill and answers busy to anything sent meanwhile.
  let running = false;
  const went = [];
  const answer = (args) => {
    if (running) throw '{"error":"busy"}';
    running = true;
    went.push({ phone: args.phone, at: clock.t });
    return new Promise((resolve) => clock.setTimeout(() => { running = false; resolve({ sent: true, outcome: 'sent', pdf: 'none', steps: [] }); }, 4000));
  };
  const { W } = fresh({ mode: 'auto', answer, clock });
  const both = Promise.all([W.send({ phone: '9822012345', text: 'A' }), W.send({ phone: '9822054321', text: 'B' })]);
  const [a, b] = await clock.runUntil(both);
  assert.deepEqual([a.sent, b.sent], [true, true]);
  assert.deepEqual(went.map((x) => x.phone), ['919822012345', '919822054321']);
  const firstDone = went[0].at + 4000;
  assert.ok(went[1].at >= firstDone + W.GAP_MS, `the second went ${(went[1].at - went[0].at) / 1000} s after the first began`);
  assert.equal(W.counts(clock.t).n, 2);

  // The day's allowance used up while it waited: it does not go.
  const full = queuedClock(clock.t);
  const late = fresh({ mode: 'auto', clock: full, answer: (args, n) => {
    if (n === 1) { late.storage.setItem('nv_waweb_count_v1', JSON.stringify({ day: '2026-3-10', n: 100, last: full.t - 60000 })); throw '{"error":"busy"}'; }
    return { sent: true, outcome: 'sent', pdf: 'none', steps: [] };
  } });
  const r = await full.runUntil(late.W.send({ phone: '9822012345', text: 'C' }));
  assert.deepEqual([r.sent, r.error, late.sends.length], [false, 'limit', 1]);
});

test('a bill already going to its customer is not sent again by a second press', async () => {
  const turns = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r)); };
  for (const mode of ['auto', 'confirm']) {
    const held = [];
    const { W, sends, asked, notices, clock } = fresh({ mode,
      answer: () => new Promise((r) => held.push(() => r({ sent: true, outcome: 'sent', pdf: 'none', steps: [] }))) });
    const goes = async (presses) => {
      await turns(20);                               // every press has had its chance to reach WhatsApp
      held.splice(0).forEach((go) => go());
      return Promise.all(presses);
    };
    const bill = { _id: 'b1', invoiceId: 'INV-0009', customerName: 'Asha', customerPhone: '9822012345' };
    const [a, b] = await goes([W.sendBill(bill, { text: 'Your bill' }), W.sendBill({ ...bill }, { text: 'Your bill' })]);
    assert.equal(a, b, mode + ': the second press joins the first');
    assert.equal(sends.length, 1, mode);
    assert.equal(asked.length, mode === 'confirm' ? 1 : 0, mode + ': asked once');
    assert.deepEqual(notices.filter(([w]) => w.startsWith('Sent on WhatsApp')).length, 1, mode);
    // Once it has gone, a press sends it again: that is the shop asking twice.
    clock.t += W.GAP_MS;
    const [again] = await goes([W.sendBill(bill, { text: 'Your bill' })]);
    assert.equal(again.sent, true);
    assert.equal(sends.length, 2, mode);
  }
});

test("the host's failures: JSON with its steps on the trail, a plain sentence as it is", async () => {
  const json = fresh({ mode: 'auto', answer: () => { throw JSON.stringify({ error: 'not-on-whatsapp', steps: ['0.2s opening the chat', '1.4s WhatsApp said: invalid'] }); } });
  const r = await json.W.send({ phone: '9822012345', text: 'Bill', pdfBytes: new Uint8Array(0) });
  assert.deepEqual({ ...r }, { sent: false, error: 'not-on-whatsapp' });
  assert.deepEqual([...json.W.notes().map((n) => n.what)],
    ['stopped: not-on-whatsapp', '1.4s WhatsApp said: invalid', '0.2s opening the chat', 'to +91 98220 12345, with the PDF, by itself']);

  const plain = fresh({ mode: 'auto', answer: () => { throw 'The program is closing; WhatsApp did not run this.'; } });
  const p = await plain.W.send({ phone: '9822012345', text: 'Bill' });
  assert.equal(p.error, 'The program is closing; WhatsApp did not run this.');
  assert.equal(plain.W.words(p), 'Not sent: The program is closing; WhatsApp did not run this.');
});

test('the outcome in the shop\'s words', () => {
  const { W } = fresh();
  for (const [r, who, out] of [
    [null, '', 'Nothing was sent'],
    [{ sent: true, pdf: 'document' }, 'Asha', 'Sent on WhatsApp to Asha, with the PDF'],
    [{ sent: true, pdf: 'none' }, '', 'Sent on WhatsApp'],
    [{ sent: true, pdf: 'not-attached' }, 'Asha', 'The message went to Asha on WhatsApp, but the PDF could not be attached — send it by hand'],
    [{ sent: false, outcome: 'nothing-sent', pdf: 'not-attached' }, 'Asha',
      'Nothing went to Asha on WhatsApp — the PDF could not be attached and there was no message; send it by hand'],
    [{ sent: false, outcome: 'replaced' }, 'Asha', 'An earlier bill to Asha was not sent — a newer bill took its place in the WhatsApp window'],
    [{ sent: false, error: 'limit' }, '', 'Not sent — the limit for sending by itself is reached'],
    [{ sent: false, error: 'not-signed-in:qr' }, '', 'WhatsApp needs the code scanned again — the window is open'],
    [{ sent: false, error: 'not-connected' }, '', 'WhatsApp is not connected on this counter — Settings → WhatsApp'],
    [{ sent: false, error: 'constructor' }, '', 'Not sent: constructor'],
    [{ sent: false }, '', 'Not sent'],
  ]) assert.equal(W.words(r, who), out, JSON.stringify(r));
});

test('without the host nothing opens: a send is "not-connected", Link says where it works', async () => {
  const { W, notices } = fresh({ host: false });
  assert.equal(W.on(), false);
  assert.equal(W.using(), true);
  assert.equal(W.afterSave(), false);
  assert.deepEqual({ ...(await W.send({ phone: '9822012345', text: 'x', auto: true })) }, { sent: false, error: 'not-connected' });
  assert.equal(await W.connect(), false);
  assert.equal(await W.connect({ quiet: true }), false);
  assert.deepEqual(notices, [['This works in the Nurvo app on the counter, not in a browser tab', true]]);
  assert.equal(await W.status(), null);
});

test('a bill: no number makes no PDF and, quiet, no notice; a cancelled one no notice; the file named after the bill', async () => {
  const { W, notices, sends } = fresh({ mode: 'confirm' });
  let made = 0;
  const pdf = () => { made += 1; return new Uint8Array([37, 80, 68, 70]); };
  assert.deepEqual({ ...(await W.sendBill({ customerPhone: '12345' }, { text: 'x', pdf, quiet: true })) }, { sent: false, error: 'bad-number' });
  assert.deepEqual(notices, []);
  await W.sendBill({ customerPhone: '' }, { text: 'x', pdf });
  assert.deepEqual(notices, [['No mobile number on this bill', true]]);
  assert.equal(made, 0);

  notices.length = 0;
  const r = await W.sendBill({ invoiceId: 'INV/2026 07', customerPhone: '09822012345', customerName: ' Asha ' }, { text: 'Your bill', pdf });
  assert.equal(r.sent, true);
  assert.equal(made, 1);
  assert.deepEqual({ ...sends[0].args, pdf: undefined }, { phone: '919822012345', text: 'Your bill', pdf: undefined, name: 'INV-2026-07.pdf', auto: true });
  assert.deepEqual(notices, [['Sent on WhatsApp to Asha', false]]);

  const cancelled = fresh({ mode: 'confirm', ask: false });
  assert.equal((await cancelled.W.sendBill({ customerPhone: '9822012345' }, { text: 'x' })).outcome, 'cancelled');
  assert.deepEqual(cancelled.notices, []);

  // A PDF that could not be made: the words go alone, and the trail says so.
  const auto = fresh({ mode: 'auto' });
  await auto.W.sendBill({ customerPhone: '9822012345', customerName: 'Ravi' }, { text: 'x', pdf: () => { throw new Error('no paper'); } });
  assert.equal(auto.sends[0].args.pdf, null);
  assert.equal(auto.sends[0].args.name, 'bill.pdf');
  assert.ok(auto.W.notes().some((n) => n.what === 'the PDF could not be made — the message goes alone'));
  assert.deepEqual(auto.notices[0], ['Sending the bill to Ravi on WhatsApp…', false]);
});

test('b64 of a PDF larger than one slice matches the bytes', () => {
  const { W } = fresh();
  for (const size of [0, 1, 32768, 32769, 100003]) {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) % 256);
    assert.equal(W.b64(bytes), Buffer.from(bytes).toString('base64'), String(size));
  }
});

test('the test PDF is one page a reader reads back', () => {
  const { W } = fresh();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wa-pdf-'));
  const file = path.join(dir, 'Nurvo-test.pdf');
  fs.writeFileSync(file, W.testPdf());
  try {
    assert.match(execFileSync('pdftotext', [file, '-']).toString(), /Nurvo - WhatsApp test PDF/);
    assert.match(execFileSync('pdfinfo', [file]).toString(), /Pages:\s+1\n/);
    // The cross-reference table points at each object, so a strict reader finds no damage.
    execFileSync('qpdf', ['--check', file]);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

test('templates: tidied, cut at 1500, a refused save kept here and put up before the next pull reads', async () => {
  const requests = [];
  let refuse = true;
  let account = { bill: 'From the account {total}', Bad: 'x', refill: '   ', long: 'y'.repeat(1600) };
  const api = {
    request: async (p, opts = {}) => {
      requests.push([opts.method || 'GET', p]);
      if (opts.method === 'PUT') { if (refuse) throw new Error('The line is down'); account = opts.body.data; return { ok: true }; }
      return { data: account };
    },
  };
  const first = fresh({ api });
  assert.equal(await first.W.pullTemplates(), true);
  assert.deepEqual(Object.keys(first.page.run('JSON.parse(localStorage.getItem("nv_wa_templates_v1"))')), ['bill', 'long']);
  assert.equal(first.W.templateOf('long').length, 1500);
  assert.equal(await first.W.pullTemplates(), false, 'once a run');

  // A save the server refuses stays here, marked.
  assert.equal(await first.W.saveTemplate('bill', 'Mine {total}\n' + 'z'.repeat(2000)), false);
  assert.equal(first.W.templateOf('bill').length, 1500);
  assert.equal(first.storage.getItem('nv_wa_templates_pending'), '1');
  assert.equal(first.W.message('bill', { total: '₹9' }, 'std').split('\n')[0], 'Mine ₹9');

  // The next run: the pending record goes up, and the older one on the account is not read over it.
  refuse = false;
  requests.length = 0;
  const next = fresh({ api, store: first.storage.dump() });
  assert.equal(await next.W.pullTemplates(), false);
  assert.deepEqual(requests, [['PUT', '/appdata/wa_templates_v1']]);
  assert.equal(next.storage.getItem('nv_wa_templates_pending'), null);
  assert.match(account.bill, /^Mine \{total\}/);
  assert.match(next.W.templateOf('bill'), /^Mine/);

  // A blank save removes the kind: the standard words are back.
  assert.equal(await next.W.saveTemplate('bill', '  '), true);
  assert.equal(next.W.message('bill', {}, 'std'), 'std');
  assert.equal('bill' in account, false);
});

test('the trail keeps 80, newest first, and a failing watcher does not stop the others', () => {
  const { W } = fresh();
  let told = 0;
  W.watch(() => { throw new Error('gone'); });
  const stop = W.watch(() => { told += 1; });
  const errors = console.error;
  console.error = () => {};
  try {
    for (let i = 1; i <= 85; i++) W.trail('step ' + i);
    stop();
    W.trail('after');
  } finally { console.error = errors; }
  assert.equal(told, 85);
  const list = W.notes();
  assert.equal(list.length, 80);
  assert.equal(list[0].what, 'after');
  assert.equal(list[79].what, 'step 7');
});

test("the callers reach it: the saved bill's send and the refill reminder speak the shop's words", async () => {
  const sends = [];
  const notices = [];
  const page = load(['settings.js', 'money.js', 'dates.js', 'export.js', 'qr.js', 'receipt.js', 'whatsweb.js', 'refill.js'], {
    localStorage: memoryStorage({ nv_waweb_on: '1', nv_waweb_mode: 'auto',
      nv_wa_templates_v1: JSON.stringify({ bill: 'Namaste {customer}\nBill {bill_no}: {total}\nDiscount: {discount}', refill: 'Ji {customer}, {medicine} — {shop}' }) }),
    Billing: { toast: (msg, bad) => notices.push([msg, !!bad]) },
    Native: { invoke: async (name, args) => { sends.push([name, args]); return { sent: true, outcome: 'sent', pdf: 'document', steps: [] }; }, listen: async () => 1 },
  });
  page.Settings.set('shopName', 'Nirmal Medicals');
  assert.deepEqual([...page.WaWeb.kinds().map((k) => k.id)], ['bill', 'refill']);

  // The send after a save: quiet about a bill without a number, and no PDF made for it.
  assert.equal((await page.Receipt.viaShop({ invoiceId: 'INV-3', customerPhone: '' }, page.Settings.shop(), { quiet: true })).error, 'bad-number');
  assert.deepEqual(notices, []);
  const r = await page.Receipt.viaShop({ invoiceId: 'INV-3', customerName: 'Asha', customerPhone: '9822012345', grandTotal: 64,
    items: [{ productName: 'Dolo 650', qty: 2, price: 32, total: 64 }] });
  assert.equal(r.sent, true);
  const [name, args] = sends[0];
  assert.equal(name, 'whatsapp_send');
  assert.deepEqual({ ...args, pdf: undefined }, { phone: '919822012345', text: 'Namaste Asha\nBill INV-3: ₹64.00', pdf: undefined, name: 'INV-3.pdf', auto: true });
  assert.match(Buffer.from(args.pdf, 'base64').subarray(0, 5).toString(), /^%PDF-/);
  assert.deepEqual(notices.at(-1), ['Sent on WhatsApp to Asha, with the PDF', false]);

  assert.equal(page.Refill.message({ name: 'Ravi Kumar', medicine: 'Telma 40', inDays: 3, next: Date.now() }, { shopName: 'Nirmal' }),
    'Ji Ravi Kumar, Telma 40 — Nirmal');
});
