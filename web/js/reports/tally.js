// The period's bills, distributors' bills and money vouchers as Day Book
// vouchers in the XML that TallyPrime's "Import Data" reads. Records in, text
// out: no settings, no server. Every voucher balances to the paisa, through a
// "Round Off" line when its parts were rounded apart.
const Tally = (() => {
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const list = (v) => (Array.isArray(v) ? v : []);
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const stated = (v) => v !== undefined && v !== null && v !== '';
  const first = (o, ...keys) => { for (const k of keys) if (stated(o[k])) return o[k]; return undefined; };
  // A name as the accountant's ledger will read it: one space between words.
  const nameOf = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v).trim().replace(/\s+/g, ' ') : '');
  const firstName = (o, ...keys) => { for (const k of keys) { const n = nameOf(o[k]); if (n) return n; } return ''; };

  const BANK = new Set(['upi', 'card', 'bank', 'cheque', 'bank transfer', 'netbanking']);
  const moneyLedger = (method) => (BANK.has(text(method).trim().toLowerCase()) ? 'Bank' : 'Cash');

  const ymd = (date) => {
    const day = Dates.localDay(stated(date) ? date : Date.now()) || Dates.today();
    return day.replace(/-/g, '');
  };

  const entry = (ledger, amount, dr) => ({ ledger, amount: r2(amount), dr: !!dr });

  function balanced(entries) {
    const out = list(entries).filter(isObj).map((e) => entry(text(e.ledger), e.amount, e.dr)).filter((e) => e.amount !== 0);
    let dr = 0, cr = 0;
    for (const e of out) { if (e.dr) dr += e.amount; else cr += e.amount; }
    const gap = r2(dr - cr);
    if (Math.abs(gap) >= 0.005) out.push(entry('Round Off', Math.abs(gap), gap < 0));
    return out;
  }

  // GST split into its two halves so that they always add up to the whole.
  function taxEntries(gst, igst, io, dr) {
    if (!r2(gst)) return [];
    if (num(igst) > 0) return [entry(io + ' IGST', gst, dr)];
    const half = r2(gst / 2);
    return [entry(io + ' CGST', half, dr), entry(io + ' SGST', r2(gst - half), dr)];
  }

  function saleVoucher(bill) {
    if (!isObj(bill)) return null;
    const total = num(bill.grandTotal);
    if (!r2(total) || bill.returnStatus === 'full') return null;
    const gst = num(bill.gst), roundOff = num(bill.roundOff);
    const taxable = total - gst - roundOff;
    const method = text(bill.paymentMethod || 'cash').toLowerCase();
    const customer = firstName(bill, 'customerName', 'customerPhone') || 'Cash';
    const party = method === 'credit' ? customer : moneyLedger(method);
    const entries = [];
    const parts = list(bill.splitPayments).filter(isObj);
    if (method === 'split' && parts.length) {
      for (const p of parts) {
        if (!(num(p.amount) > 0)) continue;
        const how = text(p.method || 'cash').toLowerCase();
        entries.push(entry(how === 'credit' ? customer : moneyLedger(how), p.amount, true));
      }
    } else {
      entries.push(entry(party, total, true));
    }
    entries.push(entry('Sales', taxable, false), ...taxEntries(gst, bill.igst, 'Output', false));
    if (r2(roundOff)) entries.push(entry('Round Off', Math.abs(roundOff), roundOff < 0));
    const number = text(first(bill, 'invoiceId', 'invoiceNumber'));
    const named = nameOf(bill.customerName);
    return {
      type: 'Sales', date: first(bill, 'date', 'createdAt'), number, party,
      narration: 'Bill ' + (number || '—') + ' · ' + method.toUpperCase() + (named && method !== 'credit' ? ' · ' + named : ''),
      entries: balanced(entries),
    };
  }

  function purchaseVoucher(purchase) {
    if (!isObj(purchase)) return null;
    const total = num(first(purchase, 'grandTotal', 'total', 'totalAmount'));
    if (!r2(total)) return null;
    const gst = Money.purchaseGst(purchase) || num(purchase.tax);
    // The bill's own round-off stays inside the Purchase amount.
    const party = firstName(purchase, 'vendorName', 'supplier', 'partyName') || 'Supplier';
    const entries = [entry('Purchase', total - gst, true), entry(party, total, false), ...taxEntries(gst, purchase.igst, 'Input', true)];
    const number = text(first(purchase, 'billNo', 'invoiceNo'));
    return {
      type: 'Purchase', date: first(purchase, 'billDate', 'date', 'createdAt'), number, party,
      narration: 'Supplier bill ' + (number || '—'), entries: balanced(entries),
    };
  }

  function moneyVoucher(payment) {
    if (!isObj(payment)) return null;
    const amount = num(payment.amount);
    if (!r2(amount)) return null;
    const dir = text(payment.direction).toLowerCase();
    const inward = dir === 'received' || dir === 'in';
    const party = firstName(payment, 'partyName', 'party') || (inward ? 'Customer' : 'Supplier');
    const cash = moneyLedger(payment.method);
    const ref = text(first(payment, 'reference', 'billNo')).trim();
    const note = text(payment.note).trim();
    return {
      type: inward ? 'Receipt' : 'Payment', date: first(payment, 'date', 'createdAt'), number: ref, party,
      narration: (inward ? 'Received from ' : 'Paid to ') + party + (ref ? ' · ' + ref : '') + (note ? ' · ' + note : ''),
      entries: balanced(inward ? [entry(cash, amount, true), entry(party, amount, false)]
        : [entry(party, amount, true), entry(cash, amount, false)]),
    };
  }

  // A bare day is that day's local midnight; no date or an unreadable one sorts first.
  function timeOf(date) {
    if (!stated(date)) return -Infinity;
    if (typeof date === 'number') return Number.isFinite(date) ? date : -Infinity;
    const s = text(date).trim();
    const bare = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
    const t = bare ? new Date(+bare[1], +bare[2] - 1, +bare[3]).getTime() : Date.parse(s);
    return Number.isNaN(t) ? -Infinity : t;
  }

  function vouchers({ bills, purchases, payments } = {}) {
    const all = [
      ...list(bills).map(saleVoucher), ...list(purchases).map(purchaseVoucher), ...list(payments).map(moneyVoucher),
    ].filter(Boolean);
    // The sort is stable: same-moment vouchers stay sales, purchases, money.
    return all.map((v) => ({ v, t: timeOf(v.date) })).sort((a, b) => (a.t === b.t ? 0 : a.t < b.t ? -1 : 1)).map((x) => x.v);
  }

  // Characters XML 1.0 does not allow (a control character pasted into a name)
  // would make the whole file unreadable to Tally: they are left out.
  const FORBIDDEN = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;
  // Most texts (dates, amounts, Yes/No) have nothing to change: one test passes them.
  const PLAIN = /^[\t\n\r\u0020-\u0021\u0023-\u0025\u0027-\u003B\u003D\u003F-\uD7FF\uE000-\uFFFD]*$/;
  const esc = (v) => {
    const t = text(v);
    return PLAIN.test(t) ? t : t.replace(FORBIDDEN, '')
      .replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  };
  const leaf = (pad, tag, v) => `${pad}<${tag}>${esc(v)}</${tag}>`;

  function voucherXml(v) {
    const p = '            ';
    const out = [
      '        <TALLYMESSAGE xmlns:UDF="TallyUDF">',
      `          <VOUCHER VCHTYPE="${esc(v.type)}" ACTION="Create" OBJVIEW="Accounting Voucher View">`,
    ];
    const day = ymd(v.date);
    out.push(leaf(p, 'DATE', day), leaf(p, 'EFFECTIVEDATE', day), leaf(p, 'VOUCHERTYPENAME', v.type));
    if (text(v.number)) out.push(leaf(p, 'VOUCHERNUMBER', v.number));
    out.push(leaf(p, 'PARTYLEDGERNAME', v.party), leaf(p, 'NARRATION', v.narration), leaf(p, 'PERSISTEDVIEW', 'Accounting Voucher View'));
    for (const e of list(v.entries)) {
      const amount = r2(e.amount);
      // A negative amount goes on the other side, so a debit is always "Yes" and negative.
      const dr = amount < 0 ? !e.dr : !!e.dr;
      const size = Math.abs(amount).toFixed(2);
      out.push(p + '<ALLLEDGERENTRIES.LIST>', leaf(p + '  ', 'LEDGERNAME', e.ledger), leaf(p + '  ', 'ISDEEMEDPOSITIVE', dr ? 'Yes' : 'No'),
        leaf(p + '  ', 'AMOUNT', (dr ? '-' : '') + size), p + '</ALLLEDGERENTRIES.LIST>');
    }
    out.push('          </VOUCHER>', '        </TALLYMESSAGE>');
    return out.join('\n');
  }

  function xml(vouchersList, shop) {
    const s = isObj(shop) ? shop : {};
    const company = firstName(s, 'shopName', 'name');
    return [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<ENVELOPE>',
      '  <HEADER>',
      '    <TALLYREQUEST>Import Data</TALLYREQUEST>',
      '  </HEADER>',
      '  <BODY>',
      '    <IMPORTDATA>',
      '      <REQUESTDESC>',
      '        <REPORTNAME>Vouchers</REPORTNAME>',
      company ? `        <STATICVARIABLES>\n${leaf('          ', 'SVCURRENTCOMPANY', company)}\n        </STATICVARIABLES>` : '        <STATICVARIABLES/>',
      '      </REQUESTDESC>',
      '      <REQUESTDATA>',
      ...list(vouchersList).filter(isObj).map(voucherXml),
      '      </REQUESTDATA>',
      '    </IMPORTDATA>',
      '  </BODY>',
      '</ENVELOPE>',
    ].join('\n') + '\n';
  }

  return { vouchers, xml, saleVoucher, purchaseVoucher, moneyVoucher, balanced, ymd, moneyLedger };
})();
