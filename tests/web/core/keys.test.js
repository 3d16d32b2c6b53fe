// The one key list and the rail's letters, without a page: the list has no
// clash and the clash rule reports what it exists to catch; chords are
// written one way; letters go to labels the way the keyboard rail hands them.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load');

const page = load(['icons.js', 'nav.js', 'keys.js']);
const { Keys, Nav } = page;

test('the list as shipped has no clash, and every jump goes to a route the rail has', () => {
  assert.deepEqual(plain(Keys.clashes()), []);
  assert.deepEqual([...Keys.RESERVED], ['Alt+D', 'Alt+B', 'Alt+M', 'Alt+E', 'Alt+N', 'Alt+X', 'Alt+T', 'Alt+R', 'Alt+G', 'Alt+S']);
  const routes = Nav.views();
  for (const r of Keys.appWide().filter((x) => x.go)) assert.ok(routes.includes(r.go), `${r.chord} goes to ${r.go}`);
  for (const scope of new Set(Keys.MAP.map((r) => r.scope))) {
    assert.ok(scope === 'app' || routes.includes(scope), `rows on ${scope}, a screen the rail does not have`);
    if (scope !== 'app') assert.ok(Keys.OWNER[scope], `no component presses the rows of ${scope}`);
  }
  assert.equal(Keys.forGo('lowstock'), 'Alt+T');
  assert.equal(Keys.forGo('r-day'), '');
});

test('the clash rule reports shadowed app rows, reserved letters, and doubles on one screen', () => {
  const say = (rows) => plain(Keys.clashes([...Keys.MAP, ...rows]).map((c) => `${c.chord} ${c.reason}`)).sort();
  // An app-wide F9 would be shadowed wherever a screen saves on F9.
  assert.deepEqual(say([{ chord: 'F9', scope: 'app', run: 'x', what: 'x' }]),
    ['F9 is shadowed on billing', 'F9 is shadowed on p-ret', 'F9 is shadowed on purchase', 'F9 is shadowed on s-ret']);
  // A counter row on a jump letter: the jump would silently stop working there.
  assert.deepEqual(say([{ chord: 'Alt+D', scope: 'billing', own: true, what: 'x' }]),
    ['Alt+D is shadowed on billing', 'Alt+D takes a reserved jump letter']);
  assert.deepEqual(say([{ chord: 'Ctrl+G', scope: 'app', run: 'y', what: 'y' }]), ['Ctrl+G two app-wide meanings']);
  assert.deepEqual(say([{ chord: 'F2', scope: 'payments', own: true, what: 'a' }, { chord: 'F2', scope: 'payments', own: true, what: 'b' }]),
    ['F2 twice on payments']);
  // Two screens never live together: sharing a chord is fine.
  assert.deepEqual(say([{ chord: 'F4', scope: 'dir-sup', own: true, what: 'a' }]), []);
});

test('chords: modifiers in one order, Shift only with a sign, a bare letter is typing', () => {
  const key = (k, mods = '') => ({
    key: k, ctrlKey: mods.includes('c'), altKey: mods.includes('a'), shiftKey: mods.includes('s'), metaKey: mods.includes('m'),
  });
  const cases = [
    [key('g', 'c'), 'Ctrl+G'],
    [key('A', 'cs'), 'Ctrl+A'],
    [key('?', 'cs'), 'Ctrl+Shift+?'],
    [key('d', 'a'), 'Alt+D'],
    [key('t', 'ca'), 'Ctrl+Alt+T'],
    [key('k', 'm'), 'Ctrl+K'],
    [key('F10'), 'F10'],
    [key('F5', 'c'), 'Ctrl+F5'],
    [key('F13'), ''],
    [key('a'), ''],
    [key('A', 's'), ''],
    [key('Enter', 'c'), ''],
    [key('Escape'), ''],
    [key('ArrowDown', 'a'), ''],
    [key('Tab', 'c'), ''],
  ];
  for (const [e, want] of cases) assert.equal(Keys.chordOf(e), want, JSON.stringify(e));
});

test('letters for the keyboard rail: first letters first, then any letter, then digits', () => {
  const billing = Nav.GROUPS.find((g) => g.id === 'billing').items.map((r) => r.label);
  assert.deepEqual(plain(Nav.lettersFor(billing)), ['N', 'Q', 'E', 'S', 'P']);
  const reports = Nav.GROUPS.find((g) => g.id === 'reports').items.map((r) => r.label);
  const letters = Nav.lettersFor(reports);
  assert.equal(letters[reports.indexOf('Sale')], 'S');
  assert.equal(letters[reports.indexOf('Stock analysis')], 'T', 'S is taken, so the next word\'s first letter');
  assert.equal(letters[reports.indexOf('Purchase')], 'P');
  assert.equal(new Set(letters).size, letters.length, 'no letter twice in one list');
  assert.deepEqual(plain(Nav.lettersFor(['A', 'A', 'AB', 'a-b', '', '#'])), ['A', '1', 'B', '2', '3', '4']);
  const groups = Nav.lettersFor(Nav.GROUPS.map((g) => g.label));
  assert.deepEqual(plain(groups), ['D', 'B', 'M', 'R', 'A', 'S', 'P', 'O', 'V']);
});

test('the rail\'s routes and permission keys', () => {
  const views = Nav.views();
  assert.equal(new Set(views).size, views.length);
  assert.equal(views.length, 45, 'one pane each on the page');
  assert.deepEqual(plain(views.slice(0, 3)), ['home', 'billing', 'quick']);
  const settings = Nav.GROUPS.find((g) => g.id === 'settings').items;
  assert.equal(settings.filter((r) => r.view === 'settings').length, 13);
  page.Perms = { has: (k) => k === 'billing' };
  try {
    assert.deepEqual(plain(Nav.visible().map((g) => [g.label, (g.items || []).map((r) => r.label)])),
      [['Dashboard', []], ['Billing', ['New bill', 'Quick bill']]]);
  } finally { delete page.context.Perms; }
  assert.equal(Nav.visible().length, 9, 'with no permissions on the page, everything shows');
});
