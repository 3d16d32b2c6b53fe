'use strict';
// The look's figures, words and dates. Every case runs in India and again, in
// a child run of this same file, on the US west coast, where a bare date read
// in UTC would land on the day before.
const ZONE = process.env.TP_ZONE || 'Asia/Kolkata';
process.env.TZ = ZONE;
const INDIA = ZONE === 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { load } = require('../../lib/load.js');

// A page with a storage of its own, so the period is read as the page reads it.
const storage = () => {
  const kept = new Map();
  return {
    kept,
    getItem: (k) => (kept.has(k) ? kept.get(k) : null),
    setItem: (k, v) => { kept.set(k, String(v)); },
    removeItem: (k) => { kept.delete(k); },
  };
};
const page = (localStorage = storage()) => ({ localStorage, TP: load(['money.js', 'dates.js', 'look/tp-core.js'], { localStorage }).TP });
const { TP } = page();

test(`the clock is on ${ZONE}`, () => {
  assert.equal(new Date(2026, 0, 15).getTimezoneOffset(), INDIA ? -330 : 480);
});

test('typed amounts are worked out as sums, and anything unreadable is 0', () => {
  const cases = [
    ['1,200*3+50', 3650], ['18%*500', 90], ['5%', 0.05], ['(2+3', 5], ['10/0', 0], ['2+', 0], ['1.2.3', 0],
    ['18% of 500', 0], [' 1 000 ', 1000], ['-5', -5], ['--5', 5],
    // Never evaluated as script.
    ['alert(1)', 0], ['1;2', 0], ['2**3', 0], ['()', 0], [Infinity, 0], [null, 0], [12.5, 12.5],
  ];
  for (const [typed, want] of cases) assert.equal(TP.num(typed), want, JSON.stringify(typed));
});

test('money, quantities and balances are written the accounting way', () => {
  const cases = [
    [TP.money(-1234), '(-)1,234.00'], [TP.money(0, true), ''], [TP.money(1.005), '1.01'],
    [TP.money(1234567.5), '12,34,567.50'], [TP.money('abc'), '0.00'],
    [TP.qty(2), '2'], [TP.qty(-0.0004), '0'], [TP.qty(3.14159, 'Tab'), '3.142 Tab'], [TP.qty(-1500.5, 'Strip'), '(-)1,500.5 Strip'],
    [TP.drcr(0), '0.00'], [TP.drcr(-500), '500.00 Cr'], [TP.drcr(0.004, true), ''], [TP.drcr(123456.789), '1,23,456.79 Dr'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('amounts in words, Indian system', () => {
  const cases = [
    [0, 'INR Zero Only'], [0.5, 'INR Zero and Fifty Paise Only'], [101, 'INR One Hundred One Only'],
    [120000, 'INR One Lakh Twenty Thousand Only'],
    [1234.56, 'INR One Thousand Two Hundred Thirty Four and Fifty Six Paise Only'],
    [1234567.89, 'INR Twelve Lakh Thirty Four Thousand Five Hundred Sixty Seven and Eighty Nine Paise Only'],
    [1000000000, 'INR One Hundred Crore Only'], [-250.75, 'INR Two Hundred Fifty and Seventy Five Paise Only'],
    [0.999, 'INR One Only'],
  ];
  for (const [amount, want] of cases) assert.equal(TP.words(amount), want, String(amount));
});

test('typed dates on the base day 2026-10-20; a written-out day must be a real one', () => {
  const cases = [
    ['15', '2026-10-15'], ['15th', '2026-10-15'], ['1.11', '2026-11-01'], ['1-oct', '2026-10-01'],
    ['1/10/26', '2026-10-01'], ['1-10-2026', '2026-10-01'], ['1-10-5', '2005-10-01'], ['1 October 2027', '2027-10-01'],
    ['31-2', null], ['0-10-26', null], ['1-13-26', null], ['1-10-1900', null], ['1-ja', null], ['', null], ['oct', null],
    ['2026-02-28', '2026-02-28'], ['2026-13-45', null], ['2026-02-29', null], ['1900-01-01', null],
    // digits alone, as every day box of the program reads them
    ['051226', '2026-12-05'], ['05122026', '2026-12-05'], ['310226', null], ['0512', null],
  ];
  for (const [typed, want] of cases) assert.equal(TP.parseDate(typed, '2026-10-20'), want, typed);
});

test('the calendar: financial year, day forms, midnight with its offset, and the server\'s stamps', () => {
  assert.equal(TP.fyStart('2027-03-31'), '2026-04-01');
  assert.equal(TP.fyStart('2027-04-01'), '2027-04-01');
  assert.equal(TP.fyEnd('2026-12-13'), '2027-03-31');
  assert.equal(TP.dfmt('2026-10-01'), '1-Oct-26');
  assert.equal(TP.dlong('2026-10-01'), '1-Oct-2026');
  assert.equal(TP.dayName('2026-10-01'), 'Thursday');
  assert.equal(TP.addDays('2026-03-01', -1), '2026-02-28');
  assert.equal(TP.addDays('2026-11-01', 1), '2026-11-02');   // the US clocks go back that night
  assert.equal(TP.dayStart('2026-10-01'), INDIA ? '2026-10-01T00:00:00+05:30' : '2026-10-01T00:00:00-07:00');
  assert.equal(TP.dayStart('2026-07-15'), INDIA ? '2026-07-15T00:00:00+05:30' : '2026-07-15T00:00:00-07:00');
  assert.equal(TP.dayStart('2026-12-15'), INDIA ? '2026-12-15T00:00:00+05:30' : '2026-12-15T00:00:00-08:00');
  assert.equal(TP.dayOf('2026-09-30T19:00:00Z'), INDIA ? '2026-10-01' : '2026-09-30');
  assert.equal(TP.dayOf(Date.UTC(2026, 8, 30, 19)), INDIA ? '2026-10-01' : '2026-09-30');
  assert.equal(TP.dayOf('2026-10-01'), '2026-10-01');
  assert.equal(TP.dayOf('not a date'), '');
  assert.equal(TP.iso(TP.toDate('2026-10')), '2026-10-01');
});

test('the report period: a bad stored one gives the default and writes nothing; a good one is kept', () => {
  const bad = ['{"from":"2026-12-01","to":"2026-11-01"}', 'not json', '{"from":"1-10-26","to":"2026-11-01"}', '{"from":"2026-04-01"}'];
  for (const text of bad) {
    const p = page();
    p.localStorage.setItem('ph_tp_period', text);
    assert.deepEqual({ ...p.TP.Period.get() }, { from: p.TP.fyStart(), to: p.TP.today() }, text);
    assert.equal(p.localStorage.getItem('ph_tp_period'), text, 'nothing written back');
  }
  const p = page();
  assert.deepEqual({ ...p.TP.Period.get() }, { from: p.TP.fyStart(), to: p.TP.today() });
  assert.equal(p.localStorage.kept.size, 0);
  p.TP.Period.set('2026-04-01', '2026-12-13');
  assert.equal(p.TP.Period.label(), '1-Apr-2026 to 13-Dec-2026');
  assert.equal(p.TP.Period.qs(), INDIA
    ? 'startDate=2026-04-01T00%3A00%3A00%2B05%3A30&endDate=2026-12-13T00%3A00%3A00%2B05%3A30'
    : 'startDate=2026-04-01T00%3A00%3A00-07%3A00&endDate=2026-12-13T00%3A00%3A00-08%3A00');
  // A storage that refuses the write is no failure.
  const refusing = page({ getItem: () => null, setItem: () => { throw new Error('full'); } });
  assert.doesNotThrow(() => refusing.TP.Period.set('2026-04-01', '2026-04-30'));
});

if (INDIA) {
  test('every case again on the US west coast', () => {
    const env = { ...process.env, TP_ZONE: 'America/Los_Angeles' };
    delete env.NODE_TEST_CONTEXT;   // a run of its own, reporting here
    const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', __filename], { env, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /# pass 7\n# fail 0/);
  });
}
