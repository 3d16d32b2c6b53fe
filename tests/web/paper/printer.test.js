'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, plain } = require('../../lib/load.js');

const store = new Map();
const localStorage = {
  getItem: (k) => (store.has(k) ? store.get(k) : null),
  setItem: (k, v) => store.set(k, String(v)),
  removeItem: (k) => store.delete(k),
};
const { Printer: P } = load(['escpos.js', 'dotmatrix.js', 'printer.js'], { localStorage });

test('paper sizes and kinds', () => {
  const cases = [
    ['80mm auto', 'roll80', false], ['58mm auto', 'roll58', false], ['62MM AUTO', 'roll80', false],
    ['A5 landscape', 'A5', true], ['letter', 'Letter', false], ['Legal landscape', 'Legal', true],
    ['a3', 'A3', false], ['', 'A4', false], ['80mm auto landscape', 'roll80', false], ['B5', 'A4', false],
  ];
  for (const [size, id, land] of cases) {
    const p = P.paper(size);
    assert.equal(p.id, id, size);
    assert.equal(p.landscape, land, size);
  }
  assert.equal(P.paper('A4').widthIn, 210 / 25.4);
});

test('roll printers, file-makers and the printer picked', () => {
  assert.equal(P.rollOf(62), 'roll58');
  assert.equal(P.rollOf(62.1), 'roll80');
  assert.equal(P.isRollPrinter({ paperMm: 90.5 }), false);
  assert.equal(P.isRollPrinter({ paperMm: 0 }), false);
  assert.equal(P.isRollPrinter({ paperMm: 57.5 }), true);
  for (const name of ['Microsoft Print to PDF', 'Microsoft XPS Document Writer', 'OneNote (Desktop)', 'Fax', 'Print to File', 'PDF'])
    assert.equal(P.isFilePrinter(name), true, name);
  for (const name of ['Fairfax Laser', 'HP LaserJet', 'TVS MSP 250']) assert.equal(P.isFilePrinter({ name }), false, name);

  const pdf = { name: 'Microsoft Print to PDF', isDefault: true, paperMm: 210 };
  const laser = { name: 'Laser', isDefault: false, paperMm: 210 };
  const roll = { name: 'Roll', isDefault: false, paperMm: 80 };
  assert.equal(P.pickPrinter([pdf, laser]).name, 'Laser');
  assert.equal(P.pickPrinter([pdf]).name, pdf.name);
  assert.equal(P.pickPrinter([pdf, laser], { was: pdf.name }).name, 'Laser');  // never a file while a printer exists
  assert.equal(P.pickPrinter([laser, roll], { roll: true }).name, 'Roll');
  assert.equal(P.pickPrinter([laser, roll], { was: 'Laser', roll: true }).name, 'Laser');
  assert.equal(P.pickPrinter([]), null);

  const tvs = { name: 'TVS MSP 240 Star', isDefault: false, paperMm: 0 };
  assert.equal(P.dotGuess([roll, laser, tvs]).name, tvs.name);
  assert.equal(P.dotGuess([{ ...roll, isDefault: true }, { name: 'Epson LX-310', paperMm: 0 }]).name, 'Epson LX-310');
  assert.equal(P.dotGuess([{ ...roll, isDefault: true }, laser]).name, 'Laser');
  assert.equal(P.dotGuess([{ name: 'FLX 2 Office', paperMm: 210 }, { name: 'Dotty', paperMm: 80 }]).name, 'FLX 2 Office');
});

test('remembered choices merge per record and survive bad storage', () => {
  store.set('nv_printer_v1', '{not json');
  assert.deepEqual(plain(P.settingsFor('A4')), {});
  P.setQuiet('A4', true);
  P.setRollMode('driver');
  P.setRollDots(512);
  P.setDot({ printer: 'TVS', copies: 2 });
  P.setQuiet('80mm auto', true);
  assert.equal(P.rollMode(), 'driver');
  P.setRollMode('anything');
  assert.equal(P.rollMode(), 'raw');
  assert.deepEqual(JSON.parse(store.get('nv_printer_v1')),
    { sheet: { quiet: true }, roll: { mode: 'raw', dots: 512, quiet: true }, dot: { printer: 'TVS', copies: 2 } });
  assert.equal(P.rollDots(), 512);
  store.clear();
});

test('page ranges', () => {
  const cases = [['3-1', 5, [1, 2, 3]], ['2, 9', 3, [2]], ['1-3,5', 9, [1, 2, 3, 5]], ['0-2', 5, [1, 2]],
    ['two', 3, null], ['', 3, null], ['1-', 3, null], ['7', 3, []]];
  for (const [text, count, want] of cases) {
    const got = P._ranges(text, count);
    assert.deepEqual(got && Array.from(got).sort((a, b) => a - b), want, text);
  }
  assert.equal(P._rangeWord([5, 1, 2, 3, 7, 8]), '1-3,5,7-8');
});

test('the one-up plan', () => {
  const a4 = P._plan({ paper: 'A5', orient: 'landscape', scale: 300, margin: 40 }, 'A4');
  assert.deepEqual(plain(a4), { landscape: true, pageWidthIn: 148 / 25.4, pageHeightIn: 210 / 25.4, marginIn: 30 / 25.4, scale: 2, pageRanges: '', pagesPerSide: 1 });
  const auto = P._plan({ orient: 'auto' }, 'A5 landscape');
  assert.equal(auto.landscape, true);
  assert.equal(auto.scale, 1);
  assert.equal(auto.marginIn, 0);
  const roll = P._plan({ orient: 'landscape', margin: 3 }, '80mm auto');
  assert.equal(roll.landscape, false);
  assert.equal(roll.marginTopIn, 0);
  assert.equal(roll.marginBottomIn, 0);
  assert.equal(roll.pageHeightIn, 80 / 25.4);  // nothing measured: at least 80 mm
});

test('the default printer is named as the computer\'s own system names it', () => {
  const cases = [
    ['Linux x86_64', 'Laser · 210 mm (system default)'],
    ['Win32', 'Laser · 210 mm (Windows default)'],
    ['', 'Laser · 210 mm (system default)'],
  ];
  for (const [platform, want] of cases) {
    const { Printer } = load(['escpos.js', 'dotmatrix.js', 'printer.js'], { localStorage, navigator: { platform } });
    assert.equal(Printer.nameLine({ name: 'Laser', paperMm: 210, isDefault: true }, true), want, platform);
    assert.equal(Printer.nameLine({ name: 'Roll', paperMm: 80, isDefault: false }, false), 'Roll', platform);
  }
});
