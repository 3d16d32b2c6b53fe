// The bank's statement against the books, one account's statement and the
// ageing of dues, against the local service: a bank CSV brought in, undone,
// and the same statement brought in again as a workbook written by openpyxl;
// a line matched by hand and one recorded; exports read back by openpyxl; the
// account statement printed to PDF and read by pdftotext.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startBrowser } = require('../../lib/browser');
const { openSignedUp } = require('../../lib/counter');

let b;
let page;
let shop;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-bank-'));

const toastSays = (re) => page.waitForFunction((src) => [...document.querySelectorAll('.toast')]
  .some((t) => new RegExp(src).test(t.textContent)), re.source);
const kpis = (route) => page.evaluate((r) => Object.fromEntries([...document.querySelectorAll(`#view-${r} .kpi`)]
  .map((k) => [k.querySelector('span').textContent, k.querySelector('b').textContent])), route);
const rowsOf = (sel) => page.$$eval(`${sel} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent.trim())));

// The next file the page hands over as a download, read back by openpyxl.
async function exported(press) {
  await press();
  await page.waitForSelector('.modal [data-yes]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.modal [data-yes]')]);
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  const read = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '../../lib/workbooks.py'), 'read', file]).toString());
  return { name: download.suggestedFilename(), rows: read.rows.map((r) => r.map((c) => c[1])) };
}

before(async () => {
  b = await startBrowser();
  page = await openSignedUp(b, { shop: 'Asha Medicals', phone: '9811100037' });
  shop = await page.evaluate(async () => {
    const post = async (p, body, wrap) => (await API.request(p, { method: 'POST', body }))[wrap];
    const day = (n) => Dates.daysBack(n);
    const bank = await post('/accounts', { name: 'HDFC current', kind: 'bank', openingBalance: 20000, openingDate: day(60), isDefault: true }, 'account');
    const loan = await post('/accounts', { name: 'Shop loan', kind: 'loan', openingBalance: 100000, openingDate: day(60) }, 'account');
    const spend = (amount, n, title) => post('/expenses', { title, category: 'Other', amount, paymentMethod: 'bank', account: bank._id, date: day(n) }, 'expense');
    await spend(5000, 2, 'Rent');
    await spend(100.01, 5, 'Courier');
    await spend(100.02, 5, 'Stationery');
    await post('/accounts/transfers', { from: bank._id, to: loan._id, amount: 4000, interest: 700, date: day(3) }, 'transfer');
    return { bank: bank._id, loan: loan._id, days: [1, 2, 5].map((n) => [n, day(n)]) };
  });
});
after(async () => { if (b) await b.close(); });

// Day n days back: as the bank writes it, and as a workbook holds it.
const dayOf = (n) => shop.days.find(([k]) => k === n)[1];
const bankDay = (n) => dayOf(n).split('-').reverse().join('/');
const STATEMENT = [
  [2, 'NEFT RENT MAR', 'N123', 5000, null, 15000],
  [5, 'SERVICE CHARGES', '', 100, null, 14900],
  [1, 'INTEREST CREDIT', '', null, 45, 14945],
];

async function bringIn(file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#view-reconcile [data-bring]')]);
  await chooser.setFiles(file);
  await page.waitForSelector('.modal [data-go]');
}

describe('the bank statement', () => {
  it('brings in a bank CSV, matching by itself what only one entry fits, and undoes it', async () => {
    const csv = path.join(dir, 'hdfc.csv');
    fs.writeFileSync(csv, 'Txn Date,Narration,Chq./Ref.No.,Withdrawal Amt,Deposit Amt,Closing Balance\n'
      + STATEMENT.map(([n, what, ref, out, inn, bal]) => [bankDay(n), what, ref, out === null ? '' : `"${out.toLocaleString('en-IN')}.00"`,
        inn === null ? '' : inn.toFixed(2), bal.toFixed(2)].join(',')).join('\n') + '\n');
    await page.evaluate(() => show('accounts'));
    await page.click('#view-accounts .ac-card.ac-bank [data-match]');
    await page.waitForSelector('#view-reconcile [data-lines], #view-reconcile .bk-wait');
    await bringIn(csv);
    assert.equal(await page.isChecked('.modal [data-headings]'), true);
    assert.equal(await page.inputValue('.modal [data-key="date"]'), '0');
    assert.equal(await page.inputValue('.modal [data-key="reference"]'), '2');
    assert.equal(await page.inputValue('.modal [data-key="debit"]'), '3');
    await page.click('.modal [data-go]');
    await toastSays(/^3 lines in · 1 matched by themselves$/);
    await page.waitForFunction(() => document.querySelectorAll('#view-reconcile tr.bk-line').length === 3);
    assert.equal(await page.inputValue('#view-reconcile [data-period]'), 'all');
    assert.equal(await page.isVisible('#view-reconcile [data-undo]'), true);
    const k = await kpis('reconcile');
    assert.equal(k['Statement says'], '₹14945.00');
    assert.equal(k['Statement lines open'], '2');

    await page.click('#view-reconcile [data-undo]');
    await page.click('.modal-back [data-yes]');
    await toastSays(/^3 lines removed$/);
    await page.waitForSelector('#view-reconcile [data-lines] td[colspan]');
    assert.equal(await page.$('#view-reconcile [data-undo]'), null);
  });

  it('brings in the same statement as an openpyxl workbook, date cells and all', async () => {
    const xlsx = path.join(dir, 'hdfc.xlsx');
    execFileSync('/usr/bin/python3', ['-c', `
import openpyxl, datetime, json, sys
rows = json.loads(sys.argv[2])
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["Value Date", "Description", "Reference", "Withdrawal Amount (INR)", "Deposit Amount (INR)", "Balance (INR)"])
for day, what, ref, out, inn, bal in rows:
    ws.append([datetime.date.fromisoformat(day), what, ref, out, inn, bal])
    ws.cell(row=ws.max_row, column=1).number_format = "dd/mm/yyyy"
wb.save(sys.argv[1])`, xlsx, JSON.stringify(STATEMENT.map(([n, ...rest]) => [dayOf(n), ...rest]))]);
    await bringIn(xlsx);
    assert.equal(await page.inputValue('.modal [data-key="debit"]'), '3');
    assert.equal(await page.inputValue('.modal [data-key="credit"]'), '4');
    assert.match(await page.textContent('.modal [data-preview]'), new RegExp(dayOf(2)));
    await page.click('.modal [data-go]');
    await toastSays(/^3 lines in · 1 matched by themselves$/);
    await page.waitForFunction(() => document.querySelectorAll('#view-reconcile tr.bk-line').length === 3);
    const matched = await page.textContent('#view-reconcile tr.bk-matched');
    assert.match(matched, /✓ Rent/);
    assert.match(matched, /matched by itself/);
  });

  it('"Find…" offers an entry a paisa off, never two, and "Record" files money in as income', async () => {
    const line = '#view-reconcile tr.bk-line:has-text("SERVICE CHARGES")';
    await page.click(`${line} [data-act="find"]`);
    await page.waitForSelector('.modal [data-pick]');
    const offered = await page.$$eval('.modal tbody tr', (trs) => trs.map((tr) => [tr.cells[3].textContent, tr.querySelector('button').disabled]));
    assert.deepEqual(offered.filter(([amount]) => /^₹100\.0/.test(amount)).sort(), [['₹100.01', false], ['₹100.02', true]]);
    await page.click('.modal tr:has-text("₹100.01") [data-pick]');
    await toastSays(/^Matched$/);
    await page.waitForFunction(() => document.querySelectorAll('#view-reconcile tr.bk-matched').length === 2);
    assert.match(await page.textContent(line), /✓ Courier.*matched by hand/s);

    await page.click('#view-reconcile tr.bk-line:has-text("INTEREST") [data-act="record"]');
    await page.waitForSelector('.modal [data-into]');
    assert.match(await page.textContent('.modal h3'), /^Record ₹45\.00 received$/);
    assert.equal(await page.inputValue('.modal [data-into]'), 'other-income');
    await page.click('.modal [data-save]');
    await toastSays(/^Recorded as income$/);
    await page.waitForFunction(() => document.querySelectorAll('#view-reconcile tr.bk-matched').length === 3);
    assert.equal((await kpis('reconcile'))['Statement lines open'], '0');
  });

  it('exports only the lines on screen, read back by openpyxl', async () => {
    const shownRows = await rowsOf('#view-reconcile [data-lines]');
    const file = await exported(() => page.click('#view-reconcile [data-bar] [data-export="excel"]'));
    assert.match(file.name, /bank-statement\.xlsx$/);
    const head = file.rows.findIndex((r) => r[0] === 'Date' && r[1] === 'Description');
    assert.ok(head >= 0, JSON.stringify(file.rows));
    const body = file.rows.slice(head + 1).filter((r) => r[0]);
    assert.equal(body.length, shownRows.length);
    assert.deepEqual(body.map((r) => r[1]).sort(), STATEMENT.map((s) => s[1]).sort());
    const rent = body.find((r) => r[1] === 'NEFT RENT MAR');
    assert.deepEqual([rent[3], rent[4], rent[5], rent[6]], [0, 5000, 'matched', 'Rent']);
  });
});

describe('the account statement', () => {
  it('prints the bank account\'s statement on A4, read back by pdftotext, and exports it', async () => {
    await page.evaluate((id) => show('passbook', { account: id }), shop.bank);
    await page.selectOption('#view-passbook [data-period]', 'all');
    await page.waitForSelector('#view-passbook .kpi');
    const k = await kpis('passbook');
    // 20,000 opening; out 5,000 rent, 100.01, 100.02, 3,300 to the loan and 700 interest; in 45 recorded.
    assert.deepEqual([k['Opening balance'], k['Came in'], k['Went out'], k['Closing balance']],
      ['₹20000.00', '₹45.00', '₹9200.03', '₹10844.97']);
    const balances = await page.evaluate(async () => (await API.request('/accounts/balances')).balances);
    assert.equal(balances.find((a) => a._id === shop.bank).balance, 10844.97, 'the same figure as Cash & bank');

    await page.evaluate(() => { window.__sheets = []; Printer.sheet = (html, o) => { window.__sheets.push({ html, o }); return Promise.resolve(); }; });
    await page.click('#view-passbook [data-print]');
    const sheet = await (await page.waitForFunction(() => window.__sheets[0])).jsonValue();
    assert.deepEqual([sheet.o.size, sheet.o.margin, sheet.o.title], ['A4', '10mm', 'Statement — HDFC current']);
    const pdfPage = await b.context.newPage();
    await pdfPage.setContent(`<style>${sheet.o.styles}</style>${sheet.html}`);
    const pdf = path.join(dir, 'statement.pdf');
    await pdfPage.pdf({ path: pdf, format: 'A4' });
    await pdfPage.close();
    const words = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
    assert.match(words, /Account statement/);
    assert.match(words, /HDFC current · Bank/);
    assert.match(words, /Everything/);
    assert.match(words, /Opening balance\s+₹20000\.00/);
    assert.match(words, /Rent\s+Other/);
    assert.match(words, /Closing balance\s+₹45\.00\s+₹9200\.03\s+₹10844\.97/);
    assert.match(words, /Printed \d\d-\d\d-\d{4} · Nurvo/);

    const file = await exported(() => page.click('#view-passbook [data-export="excel"]'));
    const body = file.rows.slice(file.rows.findIndex((r) => r[0] === 'Date') + 1).filter((r) => r[1]);
    assert.deepEqual(body[0].slice(1), ['Opening balance', null, null, 0, 0, 20000]);
    assert.deepEqual(body[body.length - 1].slice(1), ['Closing balance', null, null, 45, 9200.03, 10844.97]);
    assert.equal(body.length, (await rowsOf('#view-passbook')).length);
  });

  it('reads a loan as what is owed, with no "Money in / out"', async () => {
    await page.selectOption('#view-passbook [data-account]', shop.loan);
    await page.waitForFunction(() => /Owed at the start/.test(document.querySelector('#view-passbook .bk-kpis')?.textContent || ''));
    const k = await kpis('passbook');
    assert.deepEqual([k['Owed at the start'], k['Paid back'], k['Drawn from it'], k['Owed at the end']],
      ['₹100000.00', '₹3300.00', '₹0.00', '₹96700.00']);
    assert.equal(await page.isDisabled('#view-passbook [data-adjust]'), true);
  });
});

describe('ageing & MSME', () => {
  it('shows a crumb over 90 days as "—", and exports the view on screen', async () => {
    const ageing = {
      asOf: '2026-04-01', buckets: [['b0', '0–30 days'], ['b1', '31–60 days'], ['b2', '61–90 days'], ['b3', 'Over 90 days']],
      receivables: [{ name: 'Meena', phone: '9876500011', total: 500.003, b0: 500, b1: 0, b2: 0, b3: 0.003, oldest: '2025-12-01' }],
      payables: [{ name: 'Shiva Pharma', phone: '', udyam: 'UDYAM-MH-01-1', total: 7000, b0: 0, b1: 2000, b2: 0, b3: 5000, oldest: '2025-11-20' }],
      totals: { receivable: { total: 500.003, b0: 500, b1: 0, b2: 0, b3: 0.003 }, payable: { total: 7000, b0: 0, b1: 2000, b2: 0, b3: 5000 } },
      msme: { known: 1, days: 45, total: 7000, suppliers: [{ name: 'Shiva Pharma', udyam: 'UDYAM-MH-01-1', bills: [
        { ref: 'S-9', at: '2025-11-20', days: 132, due: 5000 }, { ref: 'S-12', at: '2026-02-10', days: 50, due: 2000 }] }] },
    };
    await page.route('**/api/accounting/ageing*', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ success: true, ageing }) }));
    await page.evaluate(() => show('ageing'));
    await page.waitForSelector('#view-ageing tbody tr');
    const meena = await page.$eval('#view-ageing tbody tr', (tr) => ({ b3: tr.cells[5].textContent, red: !!tr.cells[5].querySelector('.bad') }));
    assert.deepEqual(meena, { b3: '—', red: false });
    assert.equal(await page.$eval('#view-ageing .kpi:nth-child(5)', (k) => k.classList.contains('bad')), false);

    await page.click('#view-ageing [data-view="give"]');
    await page.click('#view-ageing [data-view="msme"]');
    const rows = await rowsOf('#view-ageing');
    assert.deepEqual(rows.map((r) => r.slice(0, 3)), [['Shiva Pharma', 'UDYAM-MH-01-1', 'S-9'], ['', '', 'S-12']]);
    const file = await exported(() => page.click('#view-ageing [data-export="excel"]'));
    assert.match(file.name, /^msme-suppliers-past-45-days-ageing\.xlsx$/);
    const head = file.rows.findIndex((r) => r[0] === 'Supplier');
    assert.deepEqual(file.rows.slice(head + 1).filter((r) => r[2]).map((r) => [r[2], r[4], r[5]]), [['S-9', 132, 5000], ['S-12', 50, 2000]]);
    await page.unroute('**/api/accounting/ageing*');
  });
});
