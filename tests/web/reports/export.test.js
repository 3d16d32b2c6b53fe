'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { load, plain } = require('../../lib/load.js');
const { rezip, withComment, storedZip } = require('../../lib/zip-fixtures.js');

const { Export, Dates } = load(['dates.js', 'export.js'], { DecompressionStream, Blob });
const ascii = (bytes) => Buffer.from(bytes).toString('latin1');

test('column letters and their inverse', () => {
  const cases = [[0, 'A'], [25, 'Z'], [26, 'AA'], [27, 'AB'], [701, 'ZZ'], [702, 'AAA'], [16383, 'XFD']];
  for (const [i, letters] of cases) {
    assert.equal(Export.colName(i), letters, `colName(${i})`);
    assert.equal(Export.colIndex(letters), i, `colIndex(${letters})`);
  }
  assert.equal(Export.colIndex('ab'), 27, 'letters in either case');
});

test('a figure is read only when it is plainly one', () => {
  const cases = [
    ['₹1,23,456.50', 123456.5], ['-₹40', -40], ['+12', 12], ['.5', 0.5], [' 1 234 ', 1234], ['₹5,000.00', 5000],
    ['12%', null], ['12.', null], ['(40)', null], ['1.2.3', null], ['—', null], ['-', null], ['', null],
    ['12 bills', null], ['1e5', null], [null, null],
  ];
  for (const [text, want] of cases) assert.equal(Export.asNumber(text), want, String(text));
});

test('CRC-32 is the standard one of ZIP', () => {
  assert.equal(Export.crc32(new TextEncoder().encode('123456789')), 0xCBF43926);
  assert.equal(Export.crc32(new Uint8Array(0)), 0);
});

const medicines = {
  columns: [{ label: 'Medicine' }, { label: 'Batch', perBatch: true }, { label: 'Total stock', num: true }],
  rows: [['Dolo 650', 'B1', 30], ['Dolo 650', 'B2', 30], ['Crocin', 'C9', 12], ['Dolo 650', 'B3', 30]],
  kpis: [['Medicines', '2']],
  hasBatchRows: true,
};

test('one dataset exported twice gives identical bytes, workbook and PDF alike', () => {
  assert.deepEqual(Export.xlsx(medicines, 'Medicines'), Export.xlsx(plain(medicines), 'Medicines'));
  assert.deepEqual(Export.pdf(medicines, 'Medicines', 'The whole shelf'), Export.pdf(plain(medicines), 'Medicines', 'The whole shelf'));
});

test('trimming collapses batch rows only when no per-batch column is kept', () => {
  const byMedicine = Export.trimTo(medicines, [true, false, true]);
  assert.deepEqual(plain(byMedicine.rows), [['Dolo 650', 30], ['Crocin', 12]]);
  assert.deepEqual(plain(byMedicine.kpis), [['Medicines', '2']], 'headline figures travel unchanged');
  const byBatch = Export.trimTo(medicines, [true, true, false]);
  assert.equal(byBatch.rows.length, 4);
  const notBatchRows = Export.trimTo({ ...medicines, hasBatchRows: false }, [true, false, true]);
  assert.equal(notBatchRows.rows.length, 4, 'rows of a list not kept by batch never collapse');
});

test('the safe title of a file name', () => {
  const cases = [['Cash & bank', 'cash-bank'], ['Ledger — Cash', 'ledger-cash'], ['Medicines', 'medicines'], ['—', '']];
  for (const [title, want] of cases) assert.equal(Export.safe(title), want, title);
});

// ---- PDF layout, read back from the content streams

function pdfPages(bytes) {
  const text = ascii(bytes);
  const streams = [...text.matchAll(/stream\n([\s\S]*?)\nendstream/g)].map((m) => m[1]);
  return { text, streams, count: Number(/\/Type \/Pages \/Kids \[[^\]]*\] \/Count (\d+)/.exec(text)[1]) };
}
const drawn = (stream) => [...stream.matchAll(/\((.*?)\) Tj/g)].map((m) => m[1]);

test('a report of 30 rows with a subtitle and headline figures makes two pages of 29 and 1', () => {
  const data = {
    columns: [{ label: 'Row' }, { label: 'Amount', num: true }],
    rows: Array.from({ length: 30 }, (_, i) => [`row ${i + 1}`, '₹1,250.00']),
    kpis: [['Total', '₹37,500.00']],
  };
  const { streams, count } = pdfPages(Export.pdf(data, 'Sales', 'April'));
  assert.equal(count, 2);
  const rowsOn = streams.map((s) => drawn(s).filter((t) => t.startsWith('row ')).length);
  assert.deepEqual(rowsOn, [29, 1]);
  for (const [i, s] of streams.entries()) {
    const texts = drawn(s);
    assert.ok(texts.includes('Amount') && texts.includes(`Page ${i + 1}`), `page ${i + 1} has headings and its number`);
  }
  assert.ok(drawn(streams[0]).includes('Total: Rs.37,500.00'), 'headline line on the first page');
  assert.ok(!drawn(streams[1]).some((t) => t.startsWith('Total:')), 'and only there');
});

test('a report without rows says so on one page; a cell too wide is cut with an ellipsis', () => {
  const empty = pdfPages(Export.pdf({ columns: [{ label: 'A' }], rows: [] }, 'Empty'));
  assert.equal(empty.count, 1);
  assert.ok(drawn(empty.streams[0]).includes('Nothing to show.'));
  const wide = { columns: [{ label: 'Name' }, ...Array.from({ length: 17 }, (_, i) => ({ label: `C${i}` }))],
    rows: [['x'.repeat(200), ...Array(17).fill('y')]] };
  const texts = drawn(pdfPages(Export.pdf(wide, 'Wide')).streams[0]);
  const cell = texts.find((t) => t.startsWith('xxx'));
  assert.ok(cell.endsWith('\\205') && cell.length < 200, cell);
});

test('text the fonts cannot draw becomes plain marks, escaped for the PDF string', () => {
  const data = { columns: [{ label: 'Item' }], rows: [['(a) \\ b'], ['दवा'], ['Tab\nCipla']] };
  const texts = drawn(pdfPages(Export.pdf(data, 'Ledger — Cash', 'Shop · April')).streams[0]);
  assert.ok(texts.includes('Ledger - Cash'));
  assert.ok(texts.includes('Shop \\267 April'));
  assert.ok(texts.includes('\\(a\\) \\\\ b'));
  assert.ok(texts.includes('???'), 'one mark per letter');
  assert.ok(texts.includes('Tab Cipla'));
});

test('a bill of 60 items says "continued…" on every page but the last, which alone has the totals', () => {
  const doc = {
    shop: { name: 'Sharma Medicals', address: 'MG Road', phone: '98100', gstin: '07AAA', dl: 'DL-1' },
    title: 'TAX INVOICE',
    party: [['Customer', 'Ravi'], ['Phone', '']],
    meta: [['Bill no.', 'S-12'], ['Date', '01-04-2025']],
    columns: [{ label: '#', w: 0.4 }, { label: 'Medicine', w: 3, bold: true }, { label: 'Amount', num: true }],
    rows: Array.from({ length: 60 }, (_, i) => [String(i + 1), `Item ${i + 1}\nCipla`, '₹10.00']),
    totals: [['Subtotal', '₹600.00'], ['Total', '₹600.00', true]],
    words: 'Six hundred rupees only', notes: ['Goods once sold'], signature: 'Authorised signatory',
  };
  const { streams, count } = pdfPages(Export.invoicePdf(doc));
  assert.ok(count >= 2, `${count} pages`);
  streams.forEach((s, i) => {
    const texts = drawn(s);
    const last = i === streams.length - 1;
    assert.equal(texts.includes('continued\\205'), !last, `page ${i + 1}: continued`);
    assert.equal(texts.includes('Authorised signatory') && texts.includes('Rs.600.00'), last, `page ${i + 1}: totals`);
    assert.ok(texts.includes('Medicine'), `page ${i + 1} repeats the heading row`);
  });
  const items = streams.flatMap((s) => drawn(s).filter((t) => /^Item \d+ Cipla$/.test(t)));
  assert.equal(items.length, 60, 'every item drawn once, the maker after a space');
  assert.ok(streams[0].includes('0.059 0.463 0.431 rg'), 'default accent');
  assert.ok(streams[0].includes('0.067 0.067 0.067 rg'), 'default ink');
  assert.ok(!drawn(streams[0]).includes('Phone'), 'a pair without a value is skipped');
});

test('the cross-reference offsets point at their objects and startxref at the table', () => {
  const text = ascii(Export.invoicePdf({ rows: [] }));
  const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
  assert.ok(text.startsWith('xref\n', xref));
  const entries = [...text.slice(xref).matchAll(/(\d{10}) 00000 n \n/g)].map((m) => Number(m[1]));
  assert.equal(entries.length, 5);
  entries.forEach((at, i) => assert.ok(text.startsWith(`${i + 1} 0 obj\n`, at), `object ${i + 1}`));
});

// ---- Reading workbooks written here

test('the writer round-trips through the reader: text kept as text, markup characters intact', async () => {
  const data = {
    columns: [{ label: 'Name' }, { label: 'Code' }, { label: 'Amount', num: true }],
    rows: [['A <b> & "c" \'d\'', '00123', '₹1,23,456.50'], ['', null, '18%']],
    kpis: [['Sales', '₹5,000.00'], ['Bills', '12 bills']],
  };
  const bytes = Export.xlsx(data, 'Sales');
  const sheet = (await Export.unzip(bytes))['xl/worksheets/sheet1.xml'];
  assert.match(sheet, /<c r="B3"><v>5000<\/v><\/c>/, 'headline figure as a number');
  assert.match(sheet, /<c r="B4" t="inlineStr">/, 'a count in words stays text');
  assert.match(sheet, /<row r="2"><\/row>/, 'an empty row still written');
  assert.match(sheet, /<c r="C7"><v>123456.5<\/v><\/c>/);
  assert.match(sheet, /<row r="8"><c r="C8" t="inlineStr">/, 'empty cells write nothing');
  const rows = plain(await Export.readXlsx(bytes));
  assert.deepEqual(rows, [['Sales'], ['Sales', '5000'], ['Bills', '12 bills'], ['Name', 'Code', 'Amount'],
    ['A <b> & "c" \'d\'', '00123', '123456.5'], ['', '', '18%']]);
});

test('character references that are no character stay as written', () => {
  assert.equal(Export.unxml('&#0;|&#55296;|&#1114112;|&#65;|&amp;lt;|&#x41;'), '&#0;|&#55296;|&#1114112;|A|&lt;|&#x41;');
});

test('which number formats are dates', () => {
  const cases = [['dd/mm/yyyy', true], ['[$-409]d-mmm-yy', true], ['"d"#,##0.00', false], ['[h]:mm', false],
    ['mm:ss', false], ['\\d0.00', false], ['yyyy', true], ['0.00', false]];
  for (const [code, want] of cases) assert.equal(Export.isDateCode(code), want, code);
  const styles = '<styleSheet><numFmts count="1"><numFmt formatCode="[&gt;=100]dd/mm/yyyy" numFmtId="164"/></numFmts>'
    + '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"><alignment/></xf><xf/>'
    + '<xf numFmtId="164"/></cellXfs></styleSheet>';
  assert.deepEqual([...Export.dateFormats(styles)], [1, 3]);
  assert.equal(Dates.fromSerial(45748.75, false), '2025-04-01');
  assert.equal(Dates.fromSerial(44286, true), '2025-04-01');
  assert.equal(Dates.fromSerial(0, false), null);
});

const sheetXml = (rows) => '<?xml version="1.0"?><worksheet><sheetData>' + rows + '</sheetData></worksheet>';

test('the reader fills gaps, drops blank rows and reads only the parts it uses', async () => {
  const bytes = storedZip([
    { name: 'xl/worksheets/sheet1.xml', body: sheetXml('<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>'
      + '<row r="2"><c r="A2" t="inlineStr"><is><t>   </t></is></c></row>'
      + '<row r="3"><c r="A3"><v>1</v></c><c r="D3"><v>4</v></c></row><row r="4"/><row r="5"><c><v>x</v></c><c><v>y</v></c></row>') },
    { name: 'xl/media/image1.png', body: Buffer.from([1, 2, 3]), method: 99 },
  ]);
  assert.deepEqual(plain(await Export.readXlsx(bytes)), [['a'], ['1', '', '', '4'], ['x', 'y']]);
});

test('a part that inflates past 128 MiB is refused; one the reader does not use is never inflated', async () => {
  const huge = zlib.deflateRawSync(Buffer.alloc(129 * 1024 * 1024));
  const small = zlib.deflateRawSync(Buffer.from(sheetXml('<row r="1"><c r="A1"><v>7</v></c></row>')));
  const bomb = storedZip([{ name: 'xl/worksheets/sheet1.xml', body: huge, method: 8 }]);
  await assert.rejects(Export.readXlsx(bomb), { message: 'That spreadsheet is too large to read here.' });
  const beside = storedZip([{ name: 'xl/worksheets/sheet1.xml', body: small, method: 8 },
    { name: 'xl/media/bomb.bin', body: huge, method: 8 }]);
  assert.deepEqual(plain(await Export.readXlsx(beside)), [['7']]);
});

test('what is not a workbook says so', async () => {
  await assert.rejects(Export.readXlsx(Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])),
    { message: 'That does not look like a spreadsheet — no ZIP directory in it.' });
  await assert.rejects(Export.readXlsx(storedZip([{ name: 'a.txt', body: Buffer.from('x') }])),
    { message: 'No sheet found inside that file.' });
});

test('data descriptors, a longer local extra field and a 65,535-byte comment are all read', async () => {
  const bytes = Export.xlsx({ columns: [{ label: 'A' }, { label: 'B', num: true }], rows: [['x', '3']] });
  const want = [['A', 'B'], ['x', '3']];
  assert.deepEqual(plain(await Export.readXlsx(rezip(bytes, { descriptor: true, localExtra: 9, deflate: true }))), want);
  assert.deepEqual(plain(await Export.readXlsx(withComment(bytes, 65535))), want);
});
