'use strict';
// The files the writers make, opened by real readers (openpyxl, unzip, qpdf,
// pdftotext), and workbooks a spreadsheet program wrote, opened by ours.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load, plain } = require('../../lib/load.js');
const { rezip, withComment, storedZip } = require('../../lib/zip-fixtures.js');

const { Export } = load(['dates.js', 'export.js'], { DecompressionStream, Blob });
const PY = '/usr/bin/python3';   // Debian's, where python3-openpyxl lives
const WORKBOOKS = path.join(__dirname, '..', '..', 'lib', 'workbooks.py');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-export-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const put = (name, bytes) => { const p = path.join(dir, name); fs.writeFileSync(p, bytes); return p; };
const openpyxl = (file) => JSON.parse(execFileSync(PY, [WORKBOOKS, 'read', file], { encoding: 'utf8' }));

test('every workbook written opens in openpyxl: numbers as numbers, text as text, 28 columns to AB', () => {
  const columns = Array.from({ length: 28 }, (_, i) => ({ label: `Col ${i + 1}`, num: i === 1 || i === 27 }));
  const row = Array.from({ length: 28 }, (_, i) => `t${i}`);
  row[0] = 'A <b> & "quoted" \'it\''; row[1] = '₹1,23,456.50'; row[2] = '00123'; row[3] = 42; row[27] = '18%';
  const file = put('wide.xlsx', Export.xlsx({ columns, rows: [row], kpis: [['Sales', '₹5,000.00'], ['Bills', '12 bills']] }, 'Wide'));
  execFileSync('unzip', ['-tq', file]);
  const { rows, max_column: maxColumn } = openpyxl(file);
  assert.equal(maxColumn, 28);
  const cell = (ref) => rows.flat().find((c) => c[2] === ref);
  assert.deepEqual(cell('A1').slice(0, 2), ['str', 'Wide']);
  assert.deepEqual(cell('B3').slice(0, 2), ['int', 5000]);
  assert.deepEqual(cell('B4').slice(0, 2), ['str', '12 bills']);
  assert.deepEqual(cell('AB6').slice(0, 2), ['str', 'Col 28']);
  assert.deepEqual(cell('A7').slice(0, 2), ['str', 'A <b> & "quoted" \'it\'']);
  assert.deepEqual(cell('B7').slice(0, 2), ['float', 123456.5]);
  assert.deepEqual(cell('C7').slice(0, 2), ['str', '00123'], 'a figure-like text outside a figure column stays text');
  assert.deepEqual(cell('D7').slice(0, 2), ['int', 42]);
  assert.deepEqual(cell('AB7').slice(0, 2), ['str', '18%']);
});

test('every PDF passes qpdf --check and pdftotext reads the marks it was given', () => {
  const report = put('report.pdf', Export.pdf({
    columns: [{ label: 'Medicine' }, { label: 'Amount', num: true }],
    rows: [['दवा', '₹1,250.00'], ['Crocin (500)', '₹12.00']],
    kpis: [['Total', '₹1,262.00'], ['Cash ±', '₹-40.00']],
  }, 'Sales — April', 'Shop · April…'));
  const bill = put('bill.pdf', Export.invoicePdf({
    shop: { name: 'Sharma Medicals', address: 'MG Road', phone: '981' },
    columns: [{ label: 'Medicine', w: 3 }, { label: 'Amount', num: true }],
    rows: Array.from({ length: 60 }, (_, i) => [`Item ${i}`, '₹10.00']),
    taxTable: { head: ['Rate', 'Taxable', 'GST'], rows: [['12%', '₹535.71', '₹64.29']], total: ['', '₹535.71', '₹64.29'] },
    totals: [['Total', '₹600.00', true]], words: 'Six hundred', signature: 'Signatory',
  }));
  for (const file of [report, bill]) execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });
  const text = execFileSync('pdftotext', ['-layout', report, '-'], { encoding: 'utf8' });
  for (const want of ['Rs.1,250.00', 'Sales - April', 'Shop · April…', '???', 'Crocin (500)', 'Total: Rs.1,262.00', 'Cash ±: Rs.-40.00', 'Page 1']) {
    assert.ok(text.includes(want), `pdftotext shows ${want}:\n${text}`);
  }
  const billText = execFileSync('pdftotext', [bill, '-'], { encoding: 'utf8' });
  assert.ok(billText.includes('continued…') && billText.includes('Tax summary'));
});

test('workbooks openpyxl wrote read back, dates as days, gaps filled', async () => {
  execFileSync(PY, [WORKBOOKS, 'write', dir]);
  const plainBook = fs.readFileSync(path.join(dir, 'plain.xlsx'));
  const want = [
    ['Item', 'Expiry', 'Custom', 'Plain', 'Note'],
    ['Dolo <650> & "co"', '2025-04-01', '2025-04-01', '45748', 'shared'],
    ['left', '', '', 'right'],
    ['shared', '12', '', '', 'shared'],
  ];
  assert.deepEqual(plain(await Export.readXlsx(plainBook)), want);
  assert.deepEqual(plain(await Export.readXlsx(fs.readFileSync(path.join(dir, 'mac1904.xlsx')))), [['2025-04-01']]);
  // The same parts as other programs zip them: data descriptors, another local extra length, a long comment.
  const stored = storedZip(Object.entries(await Export.unzip(plainBook)).map(([name, body]) => ({ name, body: Buffer.from(body) })));
  assert.deepEqual(plain(await Export.readXlsx(rezip(stored, { descriptor: true, localExtra: 28, deflate: true }))), want);
  assert.deepEqual(plain(await Export.readXlsx(withComment(plainBook, 65535))), want);
});

test('shared strings: rich text runs joined, an empty string kept in its place', async () => {
  const sst = '<sst><si><t>plain</t></si><si/><si><r><rPr><b/></rPr><t>bo</t></r><r><t xml:space="preserve">ld &amp;amp; </t></r></si></sst>';
  const sheet = '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
    + '<c r="C1" t="s"><v>2</v></c><c r="D1" t="b"><v>1</v></c></row></sheetData></worksheet>';
  const bytes = storedZip([{ name: 'xl/sharedStrings.xml', body: Buffer.from(sst) },
    { name: 'xl/worksheets/sheet1.xml', body: Buffer.from(sheet) }]);
  assert.deepEqual(plain(await Export.readXlsx(bytes)), [['plain', '', 'bold &amp; ', '1']]);
});
