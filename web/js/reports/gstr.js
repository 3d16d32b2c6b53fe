// The shop's GST returns built from the bills it filed: the GSTR-1 and GSTR-3B
// objects the portal's offline tool takes, and plain tables for a person.
// Pure: handed bills, the shop, the period's credit notes, the cancelled
// numbers and the return period, and for table 13 the shop's whole lists of
// bills, notes and cancelled numbers; it reads no server. It keeps only its own
// reading of each bill object while that object lives.
// Every figure is scaled to what each bill filed, never worked out afresh.
const Gstr = (() => {
  const B2CL_LIMIT = 100000;
  const HSN_SPLIT_FROM = 202505;
  const DOC_JUMP = 100;
  const NOTHING = 0.005;
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const GSTIN_CHARS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';

  const STATES = {
    '01': 'Jammu and Kashmir', '02': 'Himachal Pradesh', '03': 'Punjab', '04': 'Chandigarh', '05': 'Uttarakhand',
    '06': 'Haryana', '07': 'Delhi', '08': 'Rajasthan', '09': 'Uttar Pradesh', 10: 'Bihar', 11: 'Sikkim',
    12: 'Arunachal Pradesh', 13: 'Nagaland', 14: 'Manipur', 15: 'Mizoram', 16: 'Tripura', 17: 'Meghalaya', 18: 'Assam',
    19: 'West Bengal', 20: 'Jharkhand', 21: 'Odisha', 22: 'Chhattisgarh', 23: 'Madhya Pradesh', 24: 'Gujarat',
    26: 'Dadra and Nagar Haveli and Daman and Diu', 27: 'Maharashtra', 29: 'Karnataka', 30: 'Goa', 31: 'Lakshadweep',
    32: 'Kerala', 33: 'Tamil Nadu', 34: 'Puducherry', 35: 'Andaman and Nicobar Islands', 36: 'Telangana',
    37: 'Andhra Pradesh', 38: 'Ladakh', 97: 'Other Territory',
  };
  const squash = (t) => text(t).toLowerCase().replace(/&/g, 'and').replace(/[^a-z]/g, '');
  const BY_NAME = new Map(Object.entries(STATES).map(([code, name]) => [squash(name), code]));
  for (const [name, code] of [['jammukashmir', '01'], ['orissa', '21'], ['pondicherry', '34'], ['andamanandnicobar', '35'],
    ['andamannicobar', '35'], ['dadraandnagarhaveli', '26'], ['damananddiu', '26'], ['newdelhi', '07'],
    ['uttaranchal', '05'], ['chattisgarh', '22']]) BY_NAME.set(name, code);

  const UQC = new Map();
  for (const [code, words] of Object.entries({
    NOS: 'tab tabs cap caps nos no strip strips jar vial amp', PCS: 'pcs pc piece pieces', UNT: 'unit units',
    BTL: 'bottle btl bot', CAN: 'can tin', BOX: 'box', PAC: 'pack pkt packet pac', BAG: 'bag bags', CTN: 'carton ctn case',
    BDL: 'bundle bdl', ROL: 'roll rolls', SET: 'set sets', PRS: 'pair pairs prs', DOZ: 'dozen doz dzn', TUB: 'tube',
    DRM: 'drum', GMS: 'g gm gms gram grams', KGS: 'kg kgs kilo', QTL: 'qtl quintal', TON: 'ton tonne', MTS: 'mt',
    MLT: 'ml', LTR: 'ltr l litre liter', KLR: 'kl', MTR: 'm mtr meter metre', CMS: 'cm', KME: 'km', SQF: 'sqft',
    SQM: 'sqm', SQY: 'sqyd', YDS: 'yard yds', CBM: 'cbm', CCM: 'ccm',
  })) for (const w of words.split(' ')) UQC.set(w, code);

  function text(v) { return v === null || v === undefined ? '' : String(v); }
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const list = (v) => (Array.isArray(v) ? v : []);
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const has = (v) => v !== undefined && v !== null && text(v).trim() !== '';
  const plural = (n, one, many) => (n === 1 ? one : many);
  const pad2 = (n) => String(n).padStart(2, '0');

  // ---- Readings ----

  const docNo = (d) => text((has(d.invoiceId) && d.invoiceId) || (has(d.invoiceNumber) && d.invoiceNumber) || d._id).trim();
  const dateOf = (d) => (d && (d.date || d.createdAt)) || new Date().toISOString();
  const at = (m) => { const t = new Date(m); return Number.isNaN(t.getTime()) ? new Date() : t; };
  const fileDate = (m) => Dates.paperDate(at(m));
  const fp = (m) => { const d = at(m); return pad2(d.getMonth() + 1) + d.getFullYear(); };
  function lastDate(bills) {
    let best = null, bestAt = -Infinity;
    for (const b of list(bills)) {
      if (!isObj(b)) continue;
      const t = Date.parse(dateOf(b));
      if (t > bestAt) { bestAt = t; best = dateOf(b); }
    }
    return best || new Date().toISOString();
  }
  const buyerGstin = (b) => text(b.customerGstin || b.customerGST).trim().toUpperCase();

  function validGstin(t) {
    const s = text(t).trim().toUpperCase();
    if (!/^\d{2}[0-9A-Z]{13}$/.test(s) || !STATES[s.slice(0, 2)]) return '';
    let sum = 0;
    for (let i = 0; i < 14; i++) {
      const v = GSTIN_CHARS.indexOf(s[i]);
      if (v < 0) return '';
      const p = v * (i % 2 ? 2 : 1);
      sum += Math.floor(p / 36) + (p % 36);
    }
    return s[14] === GSTIN_CHARS[(36 - (sum % 36)) % 36] ? s : '';
  }
  const registered = (b) => !!validGstin(buyerGstin(b));

  function codeOf(t) {
    const s = text(t).trim();
    if (!s) return '';
    if (/^\d{1,2}$/.test(s)) return s.padStart(2, '0');
    let m = /^(\d{2})\s*[-\u2013\u2014:]/.exec(s);
    if (m) return m[1];
    if ((m = /^(\d{2})[A-Za-z]{5}\d{4}/.exec(s))) return m[1];
    return BY_NAME.get(squash(s)) || '';
  }
  function homeState(shop) {
    const s = isObj(shop) ? shop : {};
    return text(s.gstin).trim().slice(0, 2) || codeOf(s.stateCode) || codeOf(s.state);
  }
  function posOf(b, home) {
    const own = codeOf(b.placeOfSupply);
    if (own) return own;
    const g = buyerGstin(b).slice(0, 2);
    if (/^\d{2}$/.test(g)) return g;
    return codeOf(b.customerState) || text(home);
  }

  function lineGstOf(gstType, gstRate) {
    const word = text(gstType).trim().toLowerCase();
    const stored = Money.rate(gstRate);
    const type = word.startsWith('incl') ? 'include' : word.startsWith('excl') ? 'exclude'
      : (word === 'na' || stored === 0) ? 'na' : 'include';
    const rate = type === 'na' ? 0 : stored;
    return { type, rate, kind: rate > 0 ? 'tax' : type === 'na' ? 'exempt' : 'nil' };
  }
  // A year's lines carry a handful of type and rate pairs: each is read once.
  const plainGst = new Map();
  const plain = (v) => v === undefined || v === null || typeof v === 'string' || typeof v === 'number';
  function lineGst(line) {
    const t = line && line.gstType, r = line && line.gstRate;
    if (!plain(t) || !plain(r)) return lineGstOf(t, r);
    const key = typeof t + ':' + text(t) + '|' + typeof r + ':' + text(r);
    let g = plainGst.get(key);
    if (!g) {
      if (plainGst.size > 1000) plainGst.clear();
      plainGst.set(key, g = Object.freeze(lineGstOf(t, r)));
    }
    return g;
  }
  function hsnOf(line) {
    const l = isObj(line) ? line : {};
    const d = text(has(l.hsnCode) ? l.hsnCode : l.hsn).replace(/\D/g, '');
    return [4, 6, 8].includes(d.length) ? d : '';
  }
  function uqcOf(unit, code) {
    if (text(code).trim().startsWith('99')) return 'NA';
    return UQC.get(text(unit).toLowerCase().replace(/[.\s]/g, '')) || 'OTH';
  }
  // Tens of thousands of numbers are written for the portal on each build: each once.
  const portalNos = new Map();
  function portalNo(t) {
    const key = text(t);
    let no = portalNos.get(key);
    if (no === undefined) {
      if (portalNos.size > 200000) portalNos.clear();
      portalNos.set(key, no = portalNoOf(key));
    }
    return no;
  }
  function portalNoOf(t) {
    const s = text(t).trim().replace(/\s+/g, '').replace(/[^A-Za-z0-9/-]/g, '-').replace(/-+/g, '-');
    if (s.length <= 16) return s;
    const tail = /\d+$/.exec(s);
    if (tail && tail[0].length < 16) return s.slice(0, 16 - tail[0].length) + tail[0];
    return s.slice(-16);
  }

  // ---- A document read rate by rate ----

  const KINDS = { exempt: 0, nil: 1, tax: 2 };
  function read(b) {
    const lines = [];
    let rawT = 0, rawX = 0;
    const rows = new Map();
    for (const line of list(b.items)) {
      if (!isObj(line)) continue;
      const g = lineGst(line);
      const total = num(line.total);
      const taxable = Money.taxableOfLine(total, g.type, g.rate);
      const tax = g.rate > 0 ? Money.taxOfLine(total, g.type, g.rate) : 0;
      rawT += taxable; rawX += tax;
      lines.push({ line, g, taxable, tax });
      if (Math.abs(taxable) < NOTHING && Math.abs(tax) < NOTHING) continue;
      const key = g.kind + '|' + g.rate;
      let row = rows.get(key);
      if (!row) rows.set(key, row = { kind: g.kind, rate: g.rate, txval: 0, tax: 0 });
      row.txval += taxable; row.tax += tax;
    }
    const kT = has(b.subtotal) && rawT !== 0 ? num(b.subtotal) / rawT : 1;
    const kX = has(b.gst) && rawX !== 0 ? num(b.gst) / rawX : 1;
    const out = [...rows.values()].map((r) => ({ kind: r.kind, rate: r.rate, txval: r.txval * kT, tax: r.tax * kX }))
      .sort((x, y) => x.rate - y.rate || KINDS[x.kind] - KINDS[y.kind]);
    return { rows: out, taxed: out.filter((r) => r.kind === 'tax'), lines, kT, kX };
  }
  // One reading of each document while it lives, shared by every build: the
  // summary's warnings and each file pressed after it read the same held
  // bills. A bill object given other lines or totals is read again.
  const readings = new WeakMap();
  function readOf(b) {
    if (!isObj(b)) return read(b);
    const kept = readings.get(b);
    if (kept && kept.items === b.items && kept.subtotal === b.subtotal && kept.gst === b.gst && kept.n === list(b.items).length) return kept.reading;
    const reading = read(b);
    readings.set(b, { items: b.items, subtotal: b.subtotal, gst: b.gst, n: list(b.items).length, reading });
    return reading;
  }
  const reader = () => readOf;
  const ratesOf = (b) => read(isObj(b) ? b : {}).rows;

  const heads = (tax, inter) => (inter ? { iamt: r2(tax), csamt: 0 } : { camt: r2(tax / 2), samt: r2(tax / 2), csamt: 0 });
  const docs = (v) => list(v).filter(isObj);
  const isInter = (b, home) => posOf(b, home) !== text(home);
  const onB2cl = (n, home) => !registered(n) && isInter(n, home) && num(n.billTotal) > B2CL_LIMIT;
  const isB2cl = (b, home) => !registered(b) && isInter(b, home) && num(b.grandTotal) > B2CL_LIMIT;

  // A number the portal takes once: a later document cut to a number already
  // filed is left out of the invoice tables and named among the sentences.
  function firstUnder(documents) {
    const taken = new Map();
    const kept = new Set();
    for (const d of documents) {
      const no = portalNo(docNo(d));
      if (!no) { kept.add(d); continue; }
      if (!taken.has(no)) { taken.set(no, d); kept.add(d); }
    }
    return kept;
  }
  // The documents that go on the return under their own number.
  const numbered = (bills, home, rd) => docs(bills).filter((b) => (registered(b) || isB2cl(b, home)) && rd(b).taxed.length);
  const numberedNotes = (notes, home, rd) => docs(notes).filter((n) => (registered(n) || onB2cl(n, home)) && rd(n).taxed.length);

  const items = (taxed, inter) => taxed.map((r, i) => ({ num: i + 1, itm_det: Object.assign({ rt: r.rate, txval: r2(r.txval) }, heads(r.tax, inter)) }));
  const interItems = (taxed) => taxed.map((r, i) => ({ num: i + 1, itm_det: { rt: r.rate, txval: r2(r.txval), iamt: r2(r.tax), csamt: 0 } }));
  function grouped(entries, keyName, listName) {
    const by = new Map();
    for (const [k, v] of entries) { if (!by.has(k)) by.set(k, []); by.get(k).push(v); }
    return [...by].map(([k, v]) => ({ [keyName]: k, [listName]: v }));
  }

  // ---- The tables ----

  function b2bOf(bills, home, rd, kept) {
    const out = [];
    for (const b of docs(bills)) {
      if (!registered(b) || !kept.has(b)) continue;
      const { taxed } = rd(b);
      if (!taxed.length) continue;
      const pos = posOf(b, home);
      out.push([buyerGstin(b), { inum: portalNo(docNo(b)), idt: fileDate(dateOf(b)), val: r2(b.grandTotal), pos,
        rchrg: 'N', inv_typ: 'R', itms: items(taxed, pos !== text(home)) }]);
    }
    return grouped(out, 'ctin', 'inv');
  }
  function b2clOf(bills, home, rd, kept) {
    const out = [];
    for (const b of docs(bills)) {
      if (!isB2cl(b, home) || !kept.has(b)) continue;
      const { taxed } = rd(b);
      if (!taxed.length) continue;
      out.push([posOf(b, home), { inum: portalNo(docNo(b)), idt: fileDate(dateOf(b)), val: r2(b.grandTotal), itms: interItems(taxed) }]);
    }
    return grouped(out, 'pos', 'inv');
  }
  function b2csOf(bills, home, notes, rd) {
    const rows = new Map();
    const add = (d, sign) => {
      const pos = posOf(d, home);
      const sply = pos !== text(home) ? 'INTER' : 'INTRA';
      for (const r of rd(d).taxed) {
        const key = sply + '|' + pos + '|' + r.rate;
        let row = rows.get(key);
        if (!row) rows.set(key, row = { sply, pos, rate: r.rate, txval: 0, tax: 0 });
        row.txval += sign * r.txval; row.tax += sign * r.tax;
      }
    };
    for (const b of docs(bills)) if (!registered(b) && !isB2cl(b, home)) add(b, 1);
    for (const n of docs(notes)) if (!registered(n) && !onB2cl(n, home)) add(n, -1);
    return [...rows.values()].filter((r) => r2(r.txval) !== 0 || r2(r.tax) !== 0)
      .sort((a, b) => (a.pos < b.pos ? -1 : a.pos > b.pos ? 1 : a.rate - b.rate))
      .map((r) => Object.assign({ sply_ty: r.sply, typ: 'OE', pos: r.pos, rt: r.rate, txval: r2(r.txval) }, heads(r.tax, r.sply === 'INTER')));
  }
  function cdnrOf(notes, home, rd, kept) {
    const out = [];
    for (const n of docs(notes)) {
      if (!registered(n) || !kept.has(n)) continue;
      const { taxed } = rd(n);
      if (!taxed.length) continue;
      const pos = posOf(n, home);
      out.push([buyerGstin(n), { ntty: 'C', nt_num: portalNo(docNo(n)), nt_dt: fileDate(dateOf(n)), pos, rchrg: 'N', inv_typ: 'R',
        val: r2(n.grandTotal), itms: items(taxed, pos !== text(home)) }]);
    }
    return grouped(out, 'ctin', 'nt');
  }
  function cdnurOf(notes, home, rd, kept) {
    const out = [];
    for (const n of docs(notes)) {
      if (!onB2cl(n, home) || !kept.has(n)) continue;
      const { taxed } = rd(n);
      if (!taxed.length) continue;
      out.push({ typ: 'B2CL', ntty: 'C', nt_num: portalNo(docNo(n)), nt_dt: fileDate(dateOf(n)), pos: posOf(n, home),
        val: r2(n.grandTotal), itms: interItems(taxed) });
    }
    return out;
  }
  const NIL_KEYS = ['INTRB2B', 'INTRAB2B', 'INTRB2C', 'INTRAB2C'];
  function nilOf(bills, home, notes, rd) {
    const sums = new Map(NIL_KEYS.map((k) => [k, { expt: 0, nil: 0 }]));
    const add = (d, sign) => {
      const key = (isInter(d, home) ? 'INTR' : 'INTRA') + (registered(d) ? 'B2B' : 'B2C');
      for (const r of rd(d).rows) {
        if (r.kind === 'exempt') sums.get(key).expt += sign * r.txval;
        else if (r.kind === 'nil') sums.get(key).nil += sign * r.txval;
      }
    };
    for (const b of docs(bills)) add(b, 1);
    for (const n of docs(notes)) add(n, -1);
    const inv = NIL_KEYS.filter((k) => Math.abs(sums.get(k).expt) + Math.abs(sums.get(k).nil) >= NOTHING)
      .map((k) => ({ sply_ty: k, expt_amt: r2(sums.get(k).expt), nil_amt: r2(sums.get(k).nil), ngsup_amt: 0 }));
    return inv.length ? { inv } : undefined;
  }
  function hsnOfDocs(bills, home, notes, rd) {
    const rows = new Map();
    const add = (d, sign) => {
      const inter = isInter(d, home);
      const { lines, kT, kX } = rd(d);
      for (const { line, g, taxable, tax } of lines) {
        const code = hsnOf(line);
        if (!code) continue;
        const uqc = uqcOf(has(line.looseUnit) ? line.looseUnit : line.unit, code);
        const key = code + '|' + g.rate + '|' + uqc;
        let row = rows.get(key);
        if (!row) {
          rows.set(key, row = { hsn_sc: code, desc: text(line.productName).slice(0, 30), uqc, qty: 0, rt: g.rate,
            txval: 0, iamt: 0, camt: 0, samt: 0 });
        }
        if (uqc !== 'NA') {
          const q = Math.abs(num(line.loose ? line.packQty : line.qty));
          const back = sign < 0 || line.returned || num(line.total) < 0;
          row.qty += back ? -q : q;
        }
        row.txval += sign * taxable * kT;
        const t = sign * tax * kX;
        if (inter) row.iamt += t; else { row.camt += t / 2; row.samt += t / 2; }
      }
    };
    for (const b of docs(bills)) add(b, 1);
    for (const n of docs(notes)) add(n, -1);
    return [...rows.values()].sort((a, b) => (a.hsn_sc < b.hsn_sc ? -1 : a.hsn_sc > b.hsn_sc ? 1 : a.rt - b.rt))
      .map((r, i) => ({ num: i + 1, hsn_sc: r.hsn_sc, desc: r.desc, uqc: r.uqc, qty: r2(r.qty), rt: r.rt, txval: r2(r.txval),
        iamt: r2(r.iamt), camt: r2(r.camt), samt: r2(r.samt), csamt: 0 }));
  }
  function hsnSplitOf(bills, home, notes, rd) {
    return {
      b2b: hsnOfDocs(docs(bills).filter(registered), home, docs(notes).filter(registered), rd),
      b2c: hsnOfDocs(docs(bills).filter((b) => !registered(b)), home, docs(notes).filter((n) => !registered(n)), rd),
    };
  }
  function hsnTableOf(bills, home, period, notes, rd) {
    const p = text(period);
    if (Number(p.slice(2) + p.slice(0, 2)) < HSN_SPLIT_FROM) return { data: hsnOfDocs(bills, home, notes, rd) };
    const s = hsnSplitOf(bills, home, notes, rd);
    const out = {};
    if (s.b2b.length) out.hsn_b2b = s.b2b;
    if (s.b2c.length) out.hsn_b2c = s.b2c;
    return out;
  }

  // ---- Table 13: the document series ----

  function naturalCmp(a, b) {
    const x = a.match(/\d+|\D+/g) || [], y = b.match(/\d+|\D+/g) || [];
    for (let i = 0; i < Math.min(x.length, y.length); i++) {
      const p = x[i], q = y[i];
      const dp = /^\d/.test(p), dq = /^\d/.test(q);
      if (dp && dq) {
        const u = p.replace(/^0+/, ''), v = q.replace(/^0+/, '');
        if (u.length !== v.length) return u.length - v.length;
        if (u !== v) return u < v ? -1 : 1;
      } else if (p !== q) return p < q ? -1 : 1;
    }
    return x.length - y.length || (a < b ? -1 : a > b ? 1 : 0);
  }
  const splitNo = (no) => {
    const m = /^(.*?)(\d+)$/.exec(no);
    return m ? { prefix: m[1], tail: m[2], value: Number(m[2]), bare: m[2].replace(/^0+/, '') } : { prefix: no, tail: '', value: null };
  };
  // naturalCmp of two numbers of one prefix, from their split tails.
  function tailCmp(a, b) {
    if (!a.tail || !b.tail) return naturalCmp(a.no, b.no);
    if (a.bare.length !== b.bare.length) return a.bare.length - b.bare.length;
    if (a.bare !== b.bare) return a.bare < b.bare ? -1 : 1;
    return a.no < b.no ? -1 : a.no > b.no ? 1 : 0;
  }
  const cancelledNo = (c) => portalNo(typeof c === 'string' ? c : isObj(c) ? c.number : '');

  // A credit note's number, whether handed as filed or as read by noteAsBill.
  const noteNo = (n) => (n.isNote ? docNo(n) : text((has(n.creditNoteId) && n.creditNoteId) || (has(n.noteNo) && n.noteNo) || n._id).trim());
  // The numbers of one series that the shop's documents (and cancelled
  // numbers) carry anywhere: `every` is the shop's whole lists.
  function everyNo(every, kind) {
    const e = isObj(every) ? every : {};
    const nos = kind === 'invoice' ? docs(e.bills).map(docNo) : docs(e.notes).map(noteNo);
    return nos.concat(ofKind(e.cancelled, kind).map(cancelledNo));
  }

  // `away`: numbers the shop's documents carry outside this period. A run
  // breaks around them, since another period's return files them: they are
  // neither this period's documents nor deleted ones.
  function docRuns(documents, cancelled, away) {
    const issued = new Set(docs(documents).map((d) => portalNo(docNo(d))).filter(Boolean));
    const voided = new Set(list(cancelled).map(cancelledNo).filter((n) => n && !issued.has(n)));
    const byPrefix = new Map();
    for (const no of [...issued, ...voided]) {
      const s = splitNo(no);
      if (!byPrefix.has(s.prefix)) byPrefix.set(s.prefix, []);
      byPrefix.get(s.prefix).push(Object.assign(s, { no }));
    }
    // Only a number inside one of this period's series, at a value none of them holds, can break a run.
    const span = new Map();
    for (const [prefix, nos] of byPrefix) {
      const values = new Set();
      let lo = Infinity, hi = -Infinity;
      for (const n of nos) if (n.tail) { values.add(n.value); lo = Math.min(lo, n.value); hi = Math.max(hi, n.value); }
      if (values.size) span.set(prefix, { values, lo, hi });
    }
    const outside = new Set();
    for (const raw of list(away)) {
      const no = portalNo(raw);
      if (!no || issued.has(no) || voided.has(no) || outside.has(no)) continue;
      const s = splitNo(no), at = span.get(s.prefix);
      if (!at || !s.tail || at.values.has(s.value) || s.value < at.lo || s.value > at.hi) continue;
      outside.add(no);
      byPrefix.get(s.prefix).push(Object.assign(s, { no, away: true }));
    }
    const runs = [];
    for (const prefix of [...byPrefix.keys()].sort(naturalCmp)) {
      const nos = byPrefix.get(prefix).sort(tailCmp);
      let run = null;
      const close = () => {
        if (!run) return;
        const first = run[0], last = run[run.length - 1];
        const missing = [];
        if (first.tail && last.tail) {
          const present = new Set(run.map((n) => n.value));
          for (let v = first.value + 1; v < last.value; v++) if (!present.has(v)) missing.push(prefix + String(v).padStart(first.tail.length, '0'));
        }
        const count = run.filter((n) => issued.has(n.no)).length;
        const total = run.length + missing.length;
        runs.push({ prefix, from: first.no, to: last.no, total, issued: count, cancelled: total - count,
          lost: run.filter((n) => voided.has(n.no)).map((n) => n.no).concat(missing).sort(naturalCmp) });
        run = null;
      };
      for (const n of nos) {
        if (n.away) { close(); continue; }
        const last = run && run[run.length - 1];
        if (last && n.tail && last.tail && n.value >= last.value && n.value <= last.value + DOC_JUMP) run.push(n);
        else { close(); run = [n]; }
      }
      close();
    }
    return runs;
  }
  const ofKind = (cancelled, kind) => list(cancelled).filter((c) => typeof c === 'string' ? kind === 'invoice' : isObj(c) && (c.kind || 'invoice') === kind);
  const seriesOf = (bills, notes, cancelled, every) => [[1, bills, 'invoice'], [5, notes, 'credit_note']]
    .map(([doc_num, documents, kind]) => ({ doc_num, runs: docRuns(documents, ofKind(cancelled, kind), every ? everyNo(every, kind) : []) }));
  function docsOf(bills, notes, cancelled, every) {
    return seriesOf(bills, notes, cancelled, every).filter((s) => s.runs.length).map(({ doc_num, runs }) =>
      ({ doc_num, docs: runs.map((r, i) => ({ num: i + 1, from: r.from, to: r.to, totnum: r.total, cancel: r.cancelled, net_issue: r.issued })) }));
  }
  // The numbers of the period's series that no document of the shop carries.
  const lostOf = (bills, notes, cancelled, every) => seriesOf(docs(bills), docs(notes), cancelled, every).flatMap((s) => s.runs.flatMap((r) => r.lost));

  // ---- Credit notes read as bills ----

  function noteAsBill(note, bill) {
    const n = isObj(note) ? note : {};
    const b = isObj(bill) ? bill : null;
    const codeIn = (name) => {
      if (!b) return '';
      const twin = list(b.items).find((l) => isObj(l) && text(l.productName) === text(name) && text(has(l.hsnCode) ? l.hsnCode : l.hsn).trim());
      return twin ? text(has(twin.hsnCode) ? twin.hsnCode : twin.hsn).trim() : '';
    };
    const out = {
      isNote: true,
      _id: n._id,
      invoiceId: text((has(n.creditNoteId) && n.creditNoteId) || (has(n.noteNo) && n.noteNo) || n._id).trim(),
      date: n.date || n.createdAt,
      items: list(n.items).filter(isObj).map((l) => Object.assign({}, l, {
        total: has(l.total) ? num(l.total) : num(l.qty) * num(l.price),
        hsnCode: text(has(l.hsnCode) ? l.hsnCode : l.hsn).trim() || codeIn(l.productName),
      })),
      grandTotal: has(n.totalRefund) ? num(n.totalRefund) : num(n.subtotal) + num(n.gst),
      customerGstin: b ? (b.customerGstin || b.customerGST) : undefined,
      placeOfSupply: b ? b.placeOfSupply : undefined,
      customerState: b ? b.customerState : undefined,
      customerName: n.customerName || (b && b.customerName),
      billTotal: b ? num(b.grandTotal) : 0,
    };
    if (has(n.subtotal)) out.subtotal = n.subtotal;
    if (has(n.gst)) out.gst = n.gst;
    return out;
  }
  function asNotes(notes, bills) {
    const byId = new Map(), byNo = new Map();
    for (const b of docs(bills)) {
      if (has(b._id) && !byId.has(text(b._id))) byId.set(text(b._id), b);
      const no = docNo(b);
      if (no && !byNo.has(no)) byNo.set(no, b);
    }
    return list(notes).filter((n) => isObj(n) && Object.keys(n).length).map((n) =>
      noteAsBill(n, (has(n.invoiceId) && byId.get(text(n.invoiceId))) || byNo.get(text(n.originalInvoiceId).trim()) || null));
  }

  // ---- The returns ----

  const filedOr = (filed, bills) => (/^\d{6}$/.test(text(filed)) ? text(filed) : fp(lastDate(bills)));
  const gstinOf = (shop) => text(isObj(shop) ? shop.gstin : '').trim().toUpperCase();

  // The return lists documents by their day, then their number, whatever
  // order a screen hands them in: one period makes one file.
  const fileOrder = (documents) => docs(documents)
    .map((d) => ({ d, day: Dates.localDay(dateOf(d)) || '', no: docNo(d), id: text(d._id) }))
    .sort((a, b) => (a.day !== b.day ? (a.day < b.day ? -1 : 1)
      : naturalCmp(a.no, b.no) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)))
    .map((x) => x.d);

  function gstr1(handed, shop, handedNotes, cancelled, filed, every) {
    const bills = fileOrder(handed);
    const notes = fileOrder(handedNotes);
    const home = homeState(shop);
    const rd = reader();
    const period = filedOr(filed, bills);
    const kept = firstUnder(numbered(bills, home, rd));
    const keptNotes = firstUnder(numberedNotes(notes, home, rd));
    const out = { gstin: gstinOf(shop), fp: period };
    const put = (k, v) => { if (v && (Array.isArray(v) ? v.length : Object.keys(v).length)) out[k] = v; };
    put('b2b', b2bOf(bills, home, rd, kept));
    put('b2cl', b2clOf(bills, home, rd, kept));
    put('b2cs', b2csOf(bills, home, notes, rd));
    put('cdnr', cdnrOf(notes, home, rd, keptNotes));
    put('cdnur', cdnurOf(notes, home, rd, keptNotes));
    put('nil', nilOf(bills, home, notes, rd));
    const h = hsnTableOf(bills, home, period, notes, rd);
    if (Object.values(h).some((v) => v.length)) out.hsn = h;
    const d = docsOf(bills, notes, cancelled, every);
    if (d.length) out.doc_issue = { doc_det: d };
    return out;
  }

  function gstr3b(bills, shop, notes, filed) {
    const home = homeState(shop);
    const rd = reader();
    const o = { txval: 0, iamt: 0, camt: 0, samt: 0 };
    let nilExempt = 0;
    const unreg = new Map();
    const add = (d, sign) => {
      const inter = isInter(d, home);
      const pos = posOf(d, home);
      for (const r of rd(d).rows) {
        if (r.kind !== 'tax') { nilExempt += sign * r.txval; continue; }
        o.txval += sign * r.txval;
        if (inter) o.iamt += sign * r.tax; else { o.camt += sign * r.tax / 2; o.samt += sign * r.tax / 2; }
        if (inter && !registered(d)) {
          let u = unreg.get(pos);
          if (!u) unreg.set(pos, u = { txval: 0, iamt: 0 });
          u.txval += sign * r.txval; u.iamt += sign * r.tax;
        }
      }
    };
    for (const b of docs(bills)) add(b, 1);
    for (const n of docs(notes)) add(n, -1);
    return {
      gstin: gstinOf(shop),
      ret_period: filedOr(filed, bills),
      sup_details: {
        osup_det: { txval: r2(o.txval), iamt: r2(o.iamt), camt: r2(o.camt), samt: r2(o.samt), csamt: 0 },
        osup_nil_exmp: { txval: r2(nilExempt) },
      },
      inter_sup: { unreg_details: [...unreg].map(([pos, u]) => ({ pos, txval: r2(u.txval), iamt: r2(u.iamt) })) },
    };
  }

  function b2cRows(bills, home, notes) {
    const rd = reader();
    const rows = b2csOf(bills, home, notes, rd).map((r) => ({ kind: 'B2CS', invoice: '', date: '', sply_ty: r.sply_ty, pos: r.pos,
      rt: r.rt, txval: r.txval, iamt: r.iamt || 0, camt: r.camt || 0, samt: r.samt || 0, csamt: 0 }));
    for (const g of b2clOf(bills, home, rd, firstUnder(numbered(bills, home, rd)))) {
      for (const inv of g.inv) {
        for (const it of inv.itms) {
          rows.push({ kind: 'B2CL', invoice: inv.inum, date: inv.idt, sply_ty: 'INTER', pos: g.pos, rt: it.itm_det.rt,
            txval: it.itm_det.txval, iamt: it.itm_det.iamt, camt: 0, samt: 0, csamt: 0 });
        }
      }
    }
    return rows;
  }

  function untaxed(bills) {
    let count = 0, value = 0;
    for (const b of docs(bills)) {
      if (b.gstMode === 'none') count++;
      for (const r of readOf(b).rows) if (r.kind !== 'tax') value += r.txval;
    }
    return { bills: count, value: r2(value) };
  }

  // ---- What the shop is told before filing ----

  function issues(bills, shop, notes, cancelled, every) {
    const out = [];
    const b = docs(bills), n = docs(notes);
    const all = b.concat(n);
    const lost = lostOf(b, n, cancelled, every);
    if (lost.length) {
      const one = lost.length === 1;
      out.push(`${lost.length} ${one ? 'number in this period has' : 'numbers in this period have'} no bill or credit note behind ${one ? 'it' : 'them'} `
        + `(${lost.slice(0, 5).join(', ')}${lost.length > 5 ? ' and more' : ''}) — deleted. The file counts ${one ? 'it' : 'them'} as cancelled `
        + 'in table 13 (documents issued), so the series reads unbroken.');
    }
    const bad = all.filter((d) => buyerGstin(d) && !registered(d));
    if (bad.length) {
      const seen = [...new Set(bad.map(buyerGstin))];
      const one = bad.length === 1;
      out.push(`${bad.length} ${one ? 'bill has' : 'bills have'} a GSTIN that is not valid (${seen.slice(0, 3).join(', ')}${seen.length > 3 ? ' and more' : ''}). `
        + `The file puts ${one ? 'it' : 'them'} in B2C; correct the party's GSTIN to file ${one ? 'it' : 'them'} as B2B.`);
    }
    const rewritten = all.filter((d) => docNo(d) && docNo(d) !== portalNo(docNo(d)));
    if (rewritten.length) {
      const one = rewritten.length === 1;
      const first = docNo(rewritten[0]);
      out.push(`${rewritten.length} bill ${one ? 'number is' : 'numbers are'} longer than 16 characters or ${one ? 'has' : 'have'} characters GST does not allow, `
        + `so the file writes ${first} as ${portalNo(first)}${one ? '' : ', and the others the same way'}. Shorten the bill prefix in Settings for the bills ahead.`);
    }
    // Two numbers cut to one: the portal refuses a file with the number twice.
    const clashes = [];
    const home = homeState(shop);
    const rd = reader();
    for (const group of [numbered(b, home, rd), numberedNotes(n, home, rd)]) {
      const kept = firstUnder(group);
      for (const d of group) {
        if (kept.has(d)) continue;
        const filed = portalNo(docNo(d));
        const first = group.find((x) => kept.has(x) && portalNo(docNo(x)) === filed);
        clashes.push({ mine: docNo(d), first: docNo(first), filed });
      }
    }
    if (clashes.length) {
      const one = clashes.length === 1;
      const c = clashes[0];
      out.push(`${c.first} and ${c.mine} are both filed as ${c.filed}${one ? '' : ', and ' + (clashes.length - 1) + ' more the same way'}. `
        + `A number goes on the return once, so the file keeps ${c.first} and leaves ${one ? c.mine : 'the others'} out of its invoice tables — `
        + `add ${one ? 'it' : 'them'} on the portal by hand, and shorten the bill prefix in Settings for the bills ahead.`);
    }
    let lines = 0, worth = 0;
    for (const [group, sign] of [[b, 1], [n, -1]]) {
      for (const d of group) {
        for (const { line, taxable } of rd(d).lines) {
          if (hsnOf(line)) continue;
          lines++;
          worth += sign * taxable;
        }
      }
    }
    if (lines) {
      const one = lines === 1;
      out.push(`${lines} item ${one ? 'line has' : 'lines have'} no HSN code of 4, 6 or 8 digits (worth about ₹${Math.round(worth).toLocaleString('en-IN')}), `
        + `so ${one ? 'it is' : 'they are'} left out of table 12 (HSN). Add the HSN code to those items for the next file.`);
    }
    return out;
  }

  // ---- A table as text for a spreadsheet ----

  // A text cell a spreadsheet would run as a formula is written as text; a figure stays a figure.
  const FIGURE = /^-?\d+(\.\d+)?$/;
  function cell(v) {
    if (v === null || v === undefined) return '';
    let s = typeof v === 'number' ? (Number.isFinite(v) ? String(v + 0) : '') : String(v);
    if (typeof v !== 'number' && /^[=+\-@]/.test(s) && !FIGURE.test(s)) s = "'" + s;
    return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
  }
  function csv(rows, columns) {
    const cols = list(columns);
    const lines = [cols.map((c) => cell(c[0])).join(',')];
    for (const row of list(rows)) lines.push(cols.map((c) => cell(c[1](row))).join(','));
    return lines.join('\r\n');
  }

  // ---- Quarters ----

  const ymd = (y, m, d) => y + '-' + pad2(m) + '-' + pad2(d);
  function quarter(date) {
    const day = Dates.localDay(date === undefined || date === null || date === '' ? new Date() : date) || Dates.today();
    const y = Number(day.slice(0, 4)), m = Number(day.slice(5, 7));
    const start = m - ((m - 1) % 3);
    const end = start + 2;
    return { first: ymd(y, start, 1), last: ymd(y, end, new Date(y, end, 0).getDate()), fp: pad2(end) + y,
      label: `${MONTHS[start - 1]}–${MONTHS[end - 1]} ${y}` };
  }
  function quarterOf(first, last) {
    if (!/^\d{4}-\d{2}-01$/.test(text(first))) return null;
    const q = quarter(first);
    return q.first === first && q.last === text(last) ? q : null;
  }
  function quarters(date, count = 4) {
    const out = [];
    let q = quarter(date);
    for (let i = 0; i < count; i++) {
      out.push(q);
      const y = Number(q.first.slice(0, 4)), m = Number(q.first.slice(5, 7));
      q = quarter(m === 1 ? ymd(y - 1, 12, 1) : ymd(y, m - 1, 1));
    }
    return out;
  }

  return {
    HSN_SPLIT_FROM, B2CL_LIMIT, MONTHS,
    gstr1, gstr3b, fileOrder,
    b2b: (bills, home) => { const rd = reader(); return b2bOf(bills, home, rd, firstUnder(numbered(bills, home, rd))); },
    b2cl: (bills, home) => { const rd = reader(); return b2clOf(bills, home, rd, firstUnder(numbered(bills, home, rd))); },
    b2cs: (bills, home, notes) => b2csOf(bills, home, notes, reader()),
    nil: (bills, home, notes) => nilOf(bills, home, notes, reader()),
    hsn: (bills, home, notes) => hsnOfDocs(bills, home, notes, reader()),
    hsnSplit: (bills, home, notes) => hsnSplitOf(bills, home, notes, reader()),
    hsnTable: (bills, home, period, notes) => hsnTableOf(bills, home, period, notes, reader()),
    cdnr: (notes, home) => { const rd = reader(); return cdnrOf(notes, home, rd, firstUnder(numberedNotes(notes, home, rd))); },
    cdnur: (notes, home) => { const rd = reader(); return cdnurOf(notes, home, rd, firstUnder(numberedNotes(notes, home, rd))); },
    docs: docsOf, docRuns, lost: lostOf, b2cRows,
    ratesOf, lineGst, posOf, registered, homeState, codeOf, validGstin, portalNo, hsnOf, uqcOf,
    asNotes, noteAsBill, issues, untaxed, csv,
    fp: (date) => fp(date === undefined ? new Date() : date), dateOf, lastDate, quarter, quarterOf, quarters,
  };
})();
