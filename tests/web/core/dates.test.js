'use strict';
// The shop's day is India's: set before anything reads the clock.
process.env.TZ = 'Asia/Kolkata';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { load } = require('../../lib/load.js');

const { Dates } = load(['dates.js']);
const IST = (text) => new Date(text + '+05:30');

test('the test process runs on India time', () => {
  assert.equal(new Date(2026, 5, 1).getTimezoneOffset(), -330);
});

test('every way of writing June 2027 folds to one key', () => {
  const june = ['06/27', '6/27', '06-27', '06.27', '06 / 27', '06 27', '06/2027', '6-2027', '2027-06', '2027/6',
    '2027-06-30', '2027-06-30T10:00:00Z', '2027-06-30 10:00', '30/06/2027', '30-06-27', '06/30/2027',
    '30-Jun-2027', 'Jun-27', 'JUN 2027', 'June-2027', 'JUN27', 'june 27', 'Jun 30, 2027', '30 Jun 27',
    '0627', '062027', '27-06', '46564', 46564, '  06 /27  '];
  for (const text of june) assert.equal(Dates.expiry(text), '2027-06', String(text));
});

test('expiry: what cannot be read surely is empty, never a guess', () => {
  const cases = [
    ['Sept 27', '2027-09'], ['sep-27', '2027-09'], ['March 2030', '2030-03'], ['29-03', '2029-03'],
    ['12/99', '2099-12'], ['46357', '2026-12'], ['13/14/2027', ''],
    ['13/27', ''], ['2706', ''], ['Jun-1985', ''], ['N/A', ''], ['00/27', ''], ['2027-13', ''],
    ['10000', ''], ['Junes-27', '2027-06'], ['Blah 27', ''], ['', ''], ['   ', ''], [null, ''], [undefined, ''],
    ['1989-12', ''], ['2100-01', ''], ['06/2', ''],
  ];
  for (const [text, want] of cases) assert.equal(Dates.expiry(text), want, String(text));
});

test('expiryShow prints the box form, or what was typed', () => {
  const cases = [['2027-06', '06/27'], ['  Jun 2027 ', '06/27'], ['N/A', 'N/A'], ['  old text ', 'old text'],
    ['', ''], ['   ', ''], [null, ''], [undefined, '']];
  for (const [v, want] of cases) assert.equal(Dates.expiryShow(v), want, String(v));
});

test('expiryEnd and monthsLeft work in local months', () => {
  const end = Dates.expiryEnd('02/28');
  assert.equal(end.getTime(), IST('2028-02-29T23:59:59').getTime());
  assert.equal(Dates.expiryEnd('N/A'), null);
  const june2026 = new Date(2026, 5, 15, 12, 0);
  const cases = [['06/26', 0], ['05/26', -1], ['01/27', 7], ['2026-12-31', 6], ['N/A', null]];
  for (const [v, want] of cases) assert.equal(Dates.monthsLeft(v, june2026), want, v);
  assert.equal(Dates.monthsLeft('06/26', june2026.getTime()), 0, 'a moment as milliseconds');
});

test('half past midnight and half past eleven are the shop\'s day, not UTC\'s', () => {
  const cases = [
    // 00:30 on 1 July in India is still 30 June in UTC.
    ['2026-07-01T00:30:00', '06/26', -1],
    ['2026-07-01T00:30:00', '07/26', 0],
    // 23:30 on 30 June in India is the same day in UTC, and still June.
    ['2026-06-30T23:30:00', '06/26', 0],
    // 00:30 on 1 June in India is 31 May in UTC.
    ['2026-06-01T00:30:00', '06/26', 0],
    ['2026-06-01T00:30:00', '05/26', -1],
    ['2026-12-31T23:30:00', '01/27', 1],
  ];
  for (const [at, expiry, want] of cases) {
    assert.equal(Dates.monthsLeft(expiry, IST(at)), want, `${expiry} at ${at} passed in`);
  }
  // The same with no moment passed: the page's own clock, faked.
  for (const [at, expiry, want] of cases) {
    test.mock.timers.enable({ apis: ['Date'], now: IST(at).getTime() });
    try {
      const page = load(['dates.js'], { Date: globalThis.Date });
      assert.equal(page.Dates.monthsLeft(expiry), want, `${expiry} at ${at} on the clock`);
    } finally {
      test.mock.timers.reset();
    }
  }
});

test('bill day: every spelling of a day, and only real days', () => {
  const cases = [
    ['29-Mar-2027', '2027-03-29'], ['29 March 27', '2027-03-29'], ['2027-03-29', '2027-03-29'],
    ['29/03/2027', '2027-03-29'], ['Mar 29, 2027', '2027-03-29'], ['Mar 29 2027', '2027-03-29'],
    ['29.03.27', '2027-03-29'], [' 29 / 03 / 2027 ', '2027-03-29'], ['29-mar, 2027', '2027-03-29'],
    ['2027-03-29T23:30:00Z', '2027-03-29'], ['2027-03-29T02:00:00+09:00', '2027-03-29'],
    ['03/04/2026', '2026-04-03'], ['04/13/2026', '2026-04-13'], ['13/04/2026', '2026-04-13'],
    ['31-04-2026', ''], ['29/02/2027', ''], ['29/02/2028', '2028-02-29'], ['13/13/2026', ''],
    ['1899-12-31', ''], ['1900-01-01', '1900-01-01'], ['2200-01-01', ''], ['2199-12-31', '2199-12-31'],
    ['45000', '2023-03-15'], [45000, '2023-03-15'], ['46357.75', '2026-12-01'],
    ['29 Foo 2027', ''], ['tomorrow', ''], ['', ''], [null, ''], ['2027-03', ''], ['03/2027', ''],
  ];
  for (const [v, want] of cases) assert.equal(Dates.day(v), want, String(v));
});

test('serials and timestamps read the same west of UTC', () => {
  const script = `
    const { load } = require(${JSON.stringify(path.join(__dirname, '../../lib/load.js'))});
    const { Dates } = load(['dates.js']);
    const end = Dates.expiryEnd('06/27');
    console.log(JSON.stringify([new Date(2026, 0, 1).getTimezoneOffset(), Dates.expiry('46357'), Dates.day('46357'),
      Dates.day('2027-03-29T23:30:00-08:00'), Dates.expiry('46564'),
      [end.getFullYear(), end.getMonth(), end.getDate(), end.getHours(), end.getMinutes()]]));`;
  const out = execFileSync(process.execPath, ['-e', script],
    { env: { ...process.env, TZ: 'America/Los_Angeles' }, encoding: 'utf8' });
  assert.deepEqual(JSON.parse(out), [480, '2026-12', '2026-12-01', '2027-03-29', '2027-06', [2027, 5, 30, 23, 59]]);
});

test('typing into an expiry box puts the slash in, never twice, and never back while deleting', () => {
  const cases = [
    ['0', '', '0'], ['06', '0', '06/'], ['06/2', '06/', '06/2'], ['06/27', '06/2', '06/27'], ['06//', '06/', '06/'],
    ['06', '06/', '06'], ['062027', '', '06/2027'], ['0627', '06/27', '06/27'], ['062', '06', '06/2'],
    ['0620271', '062027', '06/2027'], ['Jun', 'Ju', 'Jun'], ['', '0', ''], ['1', undefined, '1'],
  ];
  for (const [now, before, want] of cases) assert.equal(Dates.typeExpiry(now, before), want, `${before} → ${now}`);
});

test('a day box shows the day first and puts its slashes in as digits are typed', () => {
  const shown = [['2026-12-05', '05/12/2026'], ['05/12/2026', '05/12/2026'], ['5-12-26', '05/12/2026'],
    ['2026-12-05T18:30:00Z', '05/12/2026'], ['31/04/2026', ''], ['', ''], ['12/17/2026', '17/12/2026']];
  for (const [value, want] of shown) assert.equal(Dates.dayShow(value), want, value);
  assert.match(Dates.dayBox('2026-12-05'), /^type="text" data-day-box .*placeholder="DD\/MM\/YYYY" value="05\/12\/2026"$/);
  const typed = [
    ['0', '', '0'], ['05', '0', '05/'], ['05//', '05/', '05/'], ['05/1', '05/', '05/1'], ['051', '05', '05/1'],
    ['0512', '051', '05/12/'], ['05122026', '', '05/12/2026'], ['05', '05/', '05'], ['5/12/2026', '5/12/202', '5/12/2026'],
  ];
  for (const [now, before, want] of typed) assert.equal(Dates.typeDay(now, before), want, `${before} → ${now}`);
});

test('a day box reads every usual way a chemist types a day, and refuses what is no day', () => {
  const read = [
    ['5/12/2026', '2026-12-05'], ['05/12/26', '2026-12-05'], ['05122026', '2026-12-05'], ['051226', '2026-12-05'],
    ['5-12-2026', '2026-12-05'], ['5.12.2026', '2026-12-05'], ['05/12/2026', '2026-12-05'], [' 05122026 ', '2026-12-05'],
    ['29022028', '2028-02-29'], ['2026-12-05', '2026-12-05'], ['5 Dec 2026', '2026-12-05'],
  ];
  for (const [typed, want] of read) assert.equal(Dates.typedDay(typed), want, typed);
  const refused = ['31/02/2026', '31022026', '05/122026', '05/-12-2026', '0512202', '5122026', '13132026', '05/12',
    'today', '32/12/2026', '', null];
  for (const typed of refused) assert.equal(Dates.typedDay(typed), '', String(typed));
});

test('digits and separators typed one key at a time end as the day shown the one way', () => {
  const keys = (text) => [...text].reduce((box, key) => Dates.typeDay(box + key, box), '');
  const cases = [
    ['05122026', '05/12/2026'], ['051226', '05/12/26'], ['05-12-2026', '05/12/2026'], ['05.12.2026', '05/12/2026'],
    ['05/12/2026', '05/12/2026'], ['5/12/2026', '5/12/2026'], ['5-12-2026', '5-12-2026'], ['5.12.2026', '5.12.2026'],
  ];
  for (const [typed, want] of cases) {
    const box = keys(typed);
    assert.equal(box, want, typed);
    assert.equal(Dates.typedDay(box), Dates.typedDay(typed), `${typed} reads as typed`);
  }
  assert.equal(Dates.typedDay(keys('05122026')), '2026-12-05');
  assert.equal(keys('0512202612'), '05/12/2026', 'a digit past the year is not taken');
});

test('autoSlash wires one input once and follows its typing', () => {
  const listeners = [];
  const input = { value: '', dataset: {}, addEventListener: (type, fn) => listeners.push([type, fn]) };
  const type = (text) => { input.value = text; for (const [t, fn] of listeners) if (t === 'input') fn(); };
  Dates.autoSlash(input);
  Dates.autoSlash(input);
  assert.equal(listeners.length, 1);
  assert.ok(input.dataset.autoSlash);
  const steps = [['0', '0'], ['06', '06/'], ['06/2', '06/2'], ['06/27', '06/27'], ['06/2', '06/2'],
    ['06/', '06/'], ['06', '06'], ['062027', '06/2027']];
  for (const [typed, shown] of steps) { type(typed); assert.equal(input.value, shown, typed); }
  assert.doesNotThrow(() => Dates.autoSlash(null));
});

test('a filed moment on paper, in the shop\'s own day and clock', () => {
  const cases = [
    ['2026-03-10T06:30:00.000Z', '10-03-2026', '10-03-2026  12:00', '2026-03-10', true],
    ['2026-03-10T19:05:09.000Z', '11-03-2026', '11-03-2026  00:35', '2026-03-11', false],
    ['2026-03-10T06:30:00.001Z', '10-03-2026', '10-03-2026  12:00', '2026-03-10', false],
    ['', '', '', '', false],
    ['not a date', '', '', '', false],
  ];
  for (const [value, date, withTime, day, noon] of cases) {
    assert.equal(Dates.paperDate(value, false), date, value);
    assert.equal(Dates.paperDate(value, true), withTime, value);
    assert.equal(Dates.localDay(value), day, value);
    assert.equal(Dates.isNoonStamp(value), noon, value);
  }
  assert.match(Dates.shortDay('2026-03-12T10:00:00+05:30'), /^12 Mar 2026$/);
  assert.equal(Dates.shortDay(null), '');
});
