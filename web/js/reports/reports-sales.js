// The sales family of reports: sale, profit, item-wise, the day book, payments
// in and out, and stock analysis.
(() => {
  const _in = Reports._in;
  const {
    NEAR, NOTHING, addQty, billKey, current, dateTime, dayTest, ddmmyyyy, emptyRow, esc, frame, isObj,
    dayProfits, list, momentOf, nameKey, noteLines, noteMoney, num, period, pick, plural, profitOf, qtyWords, reading,
    readingNote, readingWords, registered, stampOf, store, text, tiles, wireRows,
  } = _in;

  // ---- Sale ----

  function saleFigures(periodBills, notes, gone, p) {
    let total = 0, gst = 0, disc = 0;
    for (const b of periodBills) { total += num(b.grandTotal); gst += num(b.gst); disc += num(b.discount); }
    const back = notes.reduce((s, n) => s + noteMoney(n).value, 0);
    const inside = dayTest(p);
    const deleted = gone.filter((c) => (c.kind || 'invoice') === 'invoice' && inside(Dates.localDay(c.date)));
    return { total, gst, disc, back, deleted };
  }

  function drawSale(pane, periodBills, notes, gone, o = {}) {
    const p = period();
    const f = saleFigures(periodBills, notes, gone, p);
    const records = new Map(periodBills.map((b) => [billKey(b), b]));
    // A bill a credit note stands against is neither deleted nor corrected: it offers no Delete and no Edit.
    // The bill itself says so once a note took goods back on it, whether or not the notes could be read.
    const noted = new Set();
    for (const n of list(o.notesAll || notes)) for (const k of [n.invoiceId, n.originalInvoiceId]) if (text(k)) noted.add(text(k));
    const hasNote = (b) => b.returnStatus === 'partial' || b.returnStatus === 'full' || [b._id, b.id, b.invoiceId].some((k) => text(k) && noted.has(text(k)));
    let rows = periodBills.map((b) => ({ b, at: stampOf(b).at }));
    if (f.deleted.length) {
      rows = rows.concat(f.deleted.map((c) => ({ c, at: Date.parse(c.date || '') || 0 }))).sort((x, y) => y.at - x.at);
    }
    let body = tiles([
      ['Bills', String(periodBills.length)], ['Sale', Money.money(f.total)],
      ['Returned', Money.money(f.back), f.back > NOTHING ? 'bad' : ''], ['Net sale', Money.money(f.total - f.back), 'good'],
      ['GST in it', Money.money(f.gst)], ['Discount given', Money.money(f.disc)],
    ]);
    if (o.notesFailed) {
      body += `<p class="rp-fail">The credit notes could not be read just now (${esc(o.notesFailed.replace(/\.$/, ''))}), so the returns are not taken off these figures. Refresh when the line is back.</p>`;
    }
    if (notes.length) {
      body += `<p class="rp-note">${notes.length} credit ${plural(notes.length, 'note', 'notes')} in this period, ${esc(Money.money(f.back))} taken back. A return handed over on the bill itself is already inside the sale figure.</p>`;
    }
    const d = f.deleted.length;
    if (d) {
      body += `<p class="rp-note">${d} bill ${plural(d, 'number', 'numbers')} in this period ${plural(d, 'was', 'were')} deleted — shown greyed as cancelled, outside the figures. GSTR-1 files ${plural(d, 'it', 'them')} as cancelled, so the series reads unbroken.</p>`;
    }
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Customer</th><th>Payment</th><th class="num">Discount</th><th class="num">GST</th><th class="num">Total</th><th class="dr-acts"></th></tr></thead>';
    const lines = rows.map((r) => {
      if (r.c) {
        const c = r.c;
        return `<tr class="rp-gone"><td>${esc(c.number)} <span class="tag">Cancelled</span></td><td>${esc(dateTime(c.date))}</td><td>${esc(c.party || 'Cash')}</td>`
          + `<td>Deleted${c.deletedAt ? ' ' + esc(Dates.paperDate(c.deletedAt)) : ''}${num(c.amount) ? ' · was ' + esc(Money.money(c.amount)) : ''}</td><td class="num">—</td><td class="num">—</td><td class="num">—</td><td></td></tr>`;
      }
      const b = r.b;
      return `<tr data-open="bill" data-key="${esc(billKey(b))}" tabindex="0"><td>${esc(b.invoiceId || b.invoiceNumber || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(b.customerName || 'Cash')}</td><td>${esc(Money.payWords(b))}</td><td class="num">${num(b.discount) ? esc(Money.money(b.discount)) : '—'}</td>`
        + `<td class="num">${esc(Money.money(b.gst))}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td>`
        + '<td class="rp-acts"><button type="button" class="ghost" data-rb="print" title="Print another copy">Print</button>'
        + (hasNote(b) ? '<span class="tag" title="A credit note stands against this bill: the goods came back on the note, so the bill is neither deleted nor corrected">Credit note</span>'
          : '<button type="button" class="ghost" data-rb="edit" title="Edit this bill">Edit</button>'
          + '<button type="button" class="ghost" data-rb="delete" title="Delete, and put the stock back">Delete</button>') + '</td></tr>';
    });
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(8, 'No bills in this period.')) + '</tbody></table>';
    frame(pane, 'Sale', `${periodBills.length} ${plural(periodBills.length, 'bill', 'bills')}`, body, { rows: periodBills.length ? rows.length : 0, records, lines });
  }

  // ---- Profit ----

  function profitFigures(periodBills, notes, r) {
    const t = { rev: 0, cost: 0, blind: 0, revO: 0, costO: 0, blindLines: 0, lines: 0, disc: 0 };
    const meds = new Map();
    const medOf = (n) => { const k = nameKey(n); let m = meds.get(k); if (!m) meds.set(k, m = { name: n, qty: 0, rev: 0, cost: 0 }); return m; };
    const onLine = (line) => {
      if (!line.costed) return;
      const m = medOf(line.name);
      m.qty += line.qty; addQty(m, line); m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
    };
    const { days, nl } = dayProfits(periodBills, notes, r, registered(), { bill: (b, pr) => pr.each.forEach(onLine), note: onLine });
    for (const d of days.values()) for (const k of Object.keys(t)) t[k] += d[k];
    return { t, nl, days: [...days.values()].sort((a, b) => b.day.localeCompare(a.day)),
      meds: [...meds.values()].sort((a, b) => (b.rev - b.cost) - (a.rev - a.cost)) };
  }

  const margin = (profit, rev) => (rev > 0 ? (profit / rev * 100).toFixed(1) + '%' : '—');
  const toneOf = (v) => (v < 0 ? 'bad' : 'good');

  function readingChips(r) {
    return `<div class="rp-switch"><button type="button" class="chip${r === 'inc' ? ' on' : ''}" data-reading="inc">With GST</button>`
      + `<button type="button" class="chip${r === 'ex' ? ' on' : ''}" data-reading="ex">Without GST</button>`;
  }

  function drawProfit(pane, periodBills, notes) {
    const r = reading();
    const words = readingWords(r), otherWords = readingWords(r === 'ex' ? 'inc' : 'ex');
    const f = profitFigures(periodBills, notes, r);
    const t = f.t;
    const profit = t.rev - t.cost, profitO = t.revO - t.costO;
    let body = tiles([
      [`Sale (${words})`, Money.money(t.rev)], [`Cost (${words})`, Money.money(t.cost)],
      ['Profit', Money.money(profit), toneOf(profit)], ['Margin', margin(profit, t.rev), profit < 0 ? 'bad' : ''],
      [`Profit ${otherWords}`, Money.money(profitO), profitO < 0 ? 'bad' : ''], ['Not costed', Money.money(t.blind), t.blind > NOTHING ? 'warn' : ''],
    ]);
    let note = readingNote(r);
    if (t.disc > NOTHING) note += ` Bill discounts of ${esc(Money.money(t.disc))} are already taken off.`;
    if (f.nl.count) {
      note += ` ${f.nl.count} credit ${plural(f.nl.count, 'note', 'notes')} in this period — ${esc(Money.money(f.nl.goods))} of goods taken back — ${plural(f.nl.count, 'is', 'are')} already off these figures, as on the Sale report.`;
    }
    body += `<p class="rp-note">${note}</p>`;
    if (t.blindLines) {
      body += `<p class="rp-warn">${t.blindLines} ${plural(t.blindLines, 'line', 'lines')} worth ${esc(Money.money(t.blind))} could not be costed and are NOT counted in the profit above. That happens when a medicine is billed straight from the national list instead of from your own stock, so the app never learned what you paid for it. Add those medicines to your stock with a purchase price and they start counting.</p>`;
    }
    const mode = store.get('ph_profit_mode') === 'day' ? 'day' : 'med';
    body += readingChips(r) + `<button type="button" class="chip${mode === 'med' ? ' on' : ''}" data-cut="med">By medicine</button>`
      + `<button type="button" class="chip${mode === 'day' ? ' on' : ''}" data-cut="day">By day</button></div>`;
    let shown = 0;
    let lines = [];
    if (mode === 'day') {
      shown = f.days.length;
      body += `<table class="rp-table"><thead><tr><th>Day</th><th class="num">Bills</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th><th class="num">Not costed</th></tr></thead>`;
      lines = f.days.map((d) => {
          const pf = d.rev - d.cost;
          return `<tr><td>${esc(ddmmyyyy(d.day))}</td><td class="num">${d.bills}</td><td class="num">${esc(Money.money(d.rev))}</td><td class="num">${esc(Money.money(d.cost))}</td>`
            + `<td class="num ${toneOf(pf)}"><b>${esc(Money.money(pf))}</b></td><td class="num">${margin(pf, d.rev)}</td><td class="num">${Math.abs(d.blind) > NOTHING ? esc(Money.money(d.blind)) : '—'}</td></tr>`;
      });
      body += (shown ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, 'No bills in this period.')) + '</tbody></table>';
    } else {
      shown = f.meds.length;
      body += `<table class="rp-table"><thead><tr><th>Medicine</th><th class="num">Qty</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th></tr></thead>`;
      lines = f.meds.map((m) => {
          const pf = m.rev - m.cost;
          return `<tr><td>${esc(m.name)}</td><td class="num">${esc(qtyWords(m))}</td><td class="num">${esc(Money.money(m.rev))}</td><td class="num">${esc(Money.money(m.cost))}</td>`
            + `<td class="num ${toneOf(pf)}"><b>${esc(Money.money(pf))}</b></td><td class="num">${margin(pf, m.rev)}</td></tr>`;
      });
      body += (shown ? '<tbody data-lines>' : '<tbody>' + emptyRow(6, 'Nothing here can be costed yet. Put a purchase price on your medicines and the next bill will tell you what it earned.')) + '</tbody></table>';
    }
    frame(pane, 'Profit', `${periodBills.length} ${plural(periodBills.length, 'bill', 'bills')} · ${t.lines} ${plural(t.lines, 'line', 'lines')} costed · ${words}`, body, { rows: shown, lines });
    wireSwitches(pane);
  }

  function wireSwitches(pane) {
    const route = current.route;
    pane.querySelectorAll('[data-reading]').forEach((el) => el.addEventListener('click', () => { store.set('ph_profit_basis', el.dataset.reading); _in.draw(pane, route); }));
    pane.querySelectorAll('[data-cut]').forEach((el) => el.addEventListener('click', () => { store.set('ph_profit_mode', el.dataset.cut); _in.draw(pane, route); }));
  }

  // ---- Item-wise ----

  function itemFigures(periodBills, notes, r) {
    const other = r === 'ex' ? 'inc' : 'ex';
    const meds = new Map();
    const medOf = (n) => {
      const k = nameKey(n);
      let m = meds.get(k);
      if (!m) meds.set(k, m = { name: n, qty: 0, lines: 0, bills: 0, rev: 0, cost: 0, revO: 0, costO: 0, blind: 0, costed: 0 });
      return m;
    };
    const creditable = registered();
    for (const b of periodBills) {
      const seen = new Set();
      for (const line of profitOf(b, creditable).each) {
        const m = medOf(line.name);
        m.qty += line.qty; addQty(m, line); m.lines += 1;
        if (!seen.has(m)) { seen.add(m); m.bills += 1; }
        if (line.costed) {
          m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
          m.revO += pick(line, other, 'rev'); m.costO += pick(line, other, 'cost'); m.costed += 1;
        } else m.blind += pick(line, r, 'rev');
      }
    }
    const nl = noteLines(notes, periodBills, creditable);
    for (const line of nl.lines) {
      const m = medOf(line.name);
      m.qty += line.qty;
      addQty(m, line);
      if (line.costed) {
        m.rev += pick(line, r, 'rev'); m.cost += pick(line, r, 'cost');
        m.revO += pick(line, other, 'rev'); m.costO += pick(line, other, 'cost');
      } else m.blind += pick(line, r, 'rev');
    }
    const rows = [...meds.values()].map((m) => Object.assign(m, {
      sale: m.rev + m.blind, profit: m.rev - m.cost, profitO: m.revO - m.costO,
      all: m.lines > 0 && m.costed === m.lines, some: m.costed > 0,
    })).sort((a, b) => b.sale - a.sale);
    return { rows, nl };
  }

  function drawItems(pane, periodBills, notes) {
    const r = reading();
    const words = readingWords(r), otherWords = readingWords(r === 'ex' ? 'inc' : 'ex');
    const f = itemFigures(periodBills, notes, r);
    const units = f.rows.reduce((s, m) => s + m.qty, 0);
    const sale = f.rows.reduce((s, m) => s + m.sale, 0);
    const profit = f.rows.reduce((s, m) => s + m.profit, 0);
    const profitO = f.rows.reduce((s, m) => s + m.profitO, 0);
    let body = tiles([
      ['Medicines sold', String(f.rows.length)], ['Units', Money.qty(units)], [`Sale (${words})`, Money.money(sale)],
      ['Profit on what is costed', Money.money(profit), toneOf(profit)], [`Profit ${otherWords}`, Money.money(profitO), profitO < 0 ? 'bad' : ''],
    ]);
    let note = readingNote(r) + ' Where a medicine has no purchase price the profit columns show a dash: the sale is real, the margin is simply not known yet.';
    if (f.nl.count) {
      note += ` ${f.nl.count} credit ${plural(f.nl.count, 'note', 'notes')} in this period — ${esc(Money.money(f.nl.goods))} of goods taken back — ${plural(f.nl.count, 'is', 'are')} already off these figures.`;
    }
    const both = f.rows.filter((m) => m.some && !m.all).length;
    if (both) note += ` ${both} ${plural(both, 'medicine was', 'medicines were')} sold both ways in this period, so ${plural(both, 'its', 'their')} profit covers only the costed part.`;
    body += `<p class="rp-note">${note}</p>` + readingChips(r) + '</div>';
    body += `<table class="rp-table"><thead><tr><th>Medicine</th><th class="num">Qty</th><th class="num">Bills</th><th class="num">Sale (${words})</th><th class="num">Cost (${words})</th><th class="num">Profit</th><th class="num">Margin</th></tr></thead>`;
    const lines = f.rows.map((m) => `<tr><td>${esc(m.name)}</td><td class="num">${esc(qtyWords(m))}</td><td class="num">${m.bills}</td>`
        + `<td class="num"><b>${esc(Money.money(m.sale))}</b></td><td class="num">${m.some ? esc(Money.money(m.cost)) : '—'}</td>`
        + `<td class="num ${m.some ? toneOf(m.profit) : ''}">${m.some ? `<b>${esc(Money.money(m.profit))}</b>` : '—'}</td><td class="num">${m.some ? margin(m.profit, m.rev) : '—'}</td></tr>`);
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, 'Nothing was sold in this period.')) + '</tbody></table>';
    const unitWord = units === 1 ? 'unit' : 'units';
    frame(pane, 'Item-wise', `${f.rows.length} ${plural(f.rows.length, 'medicine', 'medicines')} · ${Money.qty(units)} ${unitWord} · ${words}`, body, { rows: f.rows.length, lines });
    wireSwitches(pane);
  }

  // ---- Records beside the bills ----

  // Every page of a list, to its total: a first page alone would drop the rest
  // silently. A list that cannot be read counts as empty.
  async function everyPage(path, key) {
    try {
      const rows = await API.allPages(path, key, 500, 400);
      if (rows.length || key === 'data') return rows;
      return await API.allPages(path, 'data', 500, 400);
    } catch { return []; }
  }
  async function purchasesHeld() {
    const S = NEAR.Suppliers();
    if (!S || !S.purchases) return [];
    try { return list(await S.purchases()).filter(isObj); } catch { return []; }
  }

  // Shared by the reports below: a way of paying in words, a moment in milliseconds, a bill's number.
  const upper = (m) => (text(m).trim() ? text(m).trim().toUpperCase() : 'CASH');
  const lower = (m) => (text(m).trim() ? text(m).trim().toLowerCase() : 'cash');
  const timeOf = (v) => { const t = v === undefined || v === null || v === '' ? NaN : new Date(v).getTime(); return Number.isNaN(t) ? null : t; };
  const billNo = (b) => text(b.invoiceId || b.invoiceNumber);

  // ---- Day book ----
  // Every document as the books posted it, each later payment on its own day.
  // What went through the shop's money accounts decides the side, and the cash
  // accounts alone make "Cash ±": the figures are the cash book's own.

  const PARTY_LEDGERS = ['debtors', 'creditors'];
  function entryWords(type, vchType, o) {
    if (o.opening) return 'Opening balance';
    switch (type) {
      case 'Invoice': return o.part ? 'Collection' : o.owed > NOTHING ? 'Sale on credit' : 'Sale';
      case 'Purchase': return o.part ? 'Paid to supplier' : 'Purchase';
      case 'Payment': return vchType === 'Receipt' ? 'Receipt' : 'Payment';
      case 'Expense': return 'Expense';
      case 'CreditNote': return 'Credit note';
      case 'DebitNote': return 'Debit note';
      case 'AccountTransfer': return 'Transfer';
      case 'CapitalEntry': return vchType === 'Payment' ? 'Drawings' : 'Capital';
      case 'JournalEntry': return 'Journal';
      case 'Khata': return vchType === 'Receipt' ? 'Advance' : 'Khata udhaar';
      default: return text(vchType) || '—';
    }
  }

  // The day book's vouchers as the report's entries, newest first.
  function bookEntries(vouchers) {
    return list(vouchers).filter(isObj).flatMap((v) => {
      const source = isObj(v.source) ? v.source : {};
      const lines = list(v.lines).filter(isObj);
      const held = list(v.money).filter(isObj);
      const sum = (rows, f) => Money.round2(rows.reduce((t, r) => t + f(r), 0));
      const moneyIn = sum(held, (h) => num(h.in)), moneyOut = sum(held, (h) => num(h.out));
      const cash = held.filter((h) => h.cash === true);
      const part = !!text(source.part);
      const opening = lines.some((l) => l.ledger === 'opening-diff');
      const sale = source.type === 'Invoice' && !part && !opening;
      // What of a sale was left on the khata: the customer's side, net.
      const owed = sale ? Math.max(0, sum(lines.filter((l) => l.ledger === 'debtors'), (l) => num(l.debit) - num(l.credit))) : 0;
      const net = Money.round2(moneyIn - moneyOut);
      const side = net > NOTHING ? 'C' : net < -NOTHING ? 'D' : '';
      const ways = held.filter((h) => num(h.in) || num(h.out)).map((h) => text(h.name));
      const partyLine = lines.find((l) => PARTY_LEDGERS.includes(l.ledger));
      const spent = source.type === 'Expense';
      const entry = {
        day: text(v.date), moment: text(v.moment), type: entryWords(source.type, v.vchType, { part, opening, owed }),
        // An expense has no number: its head stands as the ref, and what it was for as the party.
        ref: text(v.number) || (spent ? text(v.particulars) : '') || '—',
        party: text(v.party) || (spent ? text(v.narration) : '') || text(v.particulars) || '—',
        // No money moved: it stands on the customer's khata, or on credit with the supplier.
        mode: ways.join(' + ') || (partyLine ? (partyLine.ledger === 'debtors' ? 'Khata' : 'Credit') : '—'),
        side, amount: side ? Math.abs(net) : num(v.debit) || num(v.credit),
        cashIn: sum(cash, (h) => num(h.in)), cashOut: sum(cash, (h) => num(h.out)), owed, sale,
        billId: source.type === 'Invoice' ? text(source.id) : '',
      };
      // Money paid the moment a credit bill or a purchase was filed is its own row, so the
      // document's row keeps the document's whole amount and moves no money.
      const bought = source.type === 'Purchase' && !part && !opening;
      if (!side || !((sale && owed > NOTHING) || bought)) return [entry];
      const onCredit = bought ? Math.max(0, sum(lines.filter((l) => l.ledger === 'creditors'), (l) => num(l.credit) - num(l.debit))) : owed;
      const doc = Object.assign({}, entry, { side: '', amount: Money.round2(entry.amount + onCredit), mode: onCredit > NOTHING ? (bought ? 'Credit' : 'Khata') : entry.mode, cashIn: 0, cashOut: 0 });
      const paid = Object.assign({}, entry, { type: bought ? 'Paid to supplier' : 'Paid on the bill', owed: 0, sale: false });
      return [doc, paid];
    }).reverse();
  }

  function dayFigures(entries) {
    const f = { bills: 0, moneyIn: 0, moneyOut: 0, credit: 0, cash: 0 };
    for (const e of entries) {
      if (e.side === 'C') f.moneyIn += e.amount;
      if (e.side === 'D') f.moneyOut += e.amount;
      if (e.sale) f.bills += 1;
      f.credit += e.owed;
      f.cash += e.cashIn - e.cashOut;
    }
    for (const k of ['moneyIn', 'moneyOut', 'credit', 'cash']) f[k] = Money.round2(f[k]);
    return f;
  }

  let daySide = 'all';   // the C/D chip, for the page's life
  const dayRead = new WeakMap();

  async function drawDay(pane, periodBills, notes, gone, o) {
    const { from, to } = _in.periodDays(period());
    let read;
    try {
      const a = await API.request('/accounting/vouchers?startDate=' + encodeURIComponent(from) + '&endDate=' + encodeURIComponent(to));
      read = { entries: bookEntries(a && a.vouchers) };
    } catch (e) {
      read = { failed: e && e.offline ? 'no connection' : text(e && e.message) };
    }
    if (!o.still()) return;
    const held = new Map();
    for (const b of list(o.all).filter(isObj)) for (const k of [b._id, b.id]) if (text(k)) held.set(text(k), b);
    read.billOf = (id) => held.get(id) || null;
    dayRead.set(pane, read);
    paintDay(pane);
  }

  function paintDay(pane) {
    const { entries, failed, billOf } = dayRead.get(pane);
    if (!entries) {
      const words = 'The books could not be read just now, so the Day book cannot be drawn' + (failed ? ' — ' + failed.replace(/\.$/, '') : '')
        + '. Press Refresh when the service answers.';
      frame(pane, 'Day book', 'Money in (C) and out (D), entry by entry', `<p class="rp-fail">${esc(words)}</p>`);
      return;
    }
    const f = dayFigures(entries);
    const shown = daySide === 'all' ? entries : entries.filter((e) => e.side === daySide);
    const justTime = period().range === 'today';
    const records = new Map();
    const chip = (id, words) => `<button type="button" class="chip${daySide === id ? ' on' : ''}" data-side="${id}">${esc(words)}</button>`;
    let body = tiles([
      ['Bills', String(f.bills)], ['Money in · C', Money.money(f.moneyIn), 'good'], ['Money out · D', Money.money(f.moneyOut), f.moneyOut > NOTHING ? 'bad' : ''],
      ['Net', Money.money(f.moneyIn - f.moneyOut)], ['Cash ±', Money.money(f.cash)], ['On credit', Money.money(f.credit), f.credit > NOTHING ? 'bad' : ''],
    ]) + `<div class="rp-chips">${chip('all', 'All')}${chip('C', 'C — money in')}${chip('D', 'D — money out')}</div>`;
    body += '<table class="rp-table"><thead><tr><th>Time</th><th>Entry</th><th>Ref</th><th>Party</th><th>Payment</th><th>C / D</th><th class="num">Amount</th></tr></thead>';
    const lines = shown.map((e, i) => {
      const bill = e.billId ? billOf(e.billId) : null;
      const key = bill ? 'd' + i : '';
      if (bill) records.set(key, bill);
      // Filed with its day alone, an entry shows its day: it has no time.
      const when = !e.moment ? ddmmyyyy(e.day) : justTime ? Dates.clock(e.moment) : dateTime(e.moment);
      const side = e.side ? `<b class="${e.side === 'C' ? 'good' : 'bad'}">${e.side}</b>` : '—';
      return `<tr${key ? ` data-open="bill" data-key="${key}" tabindex="0"` : ''}><td>${esc(when)}</td><td>${esc(e.type)}</td><td>${esc(e.ref)}</td>`
        + `<td>${esc(e.party)}</td><td>${esc(e.mode)}</td><td>${side}</td><td class="num">${esc(Money.money(e.amount))}</td></tr>`;
    });
    body += (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(7, daySide === 'all' ? 'Nothing moved in this period.' : 'Nothing on this side in this period.')) + '</tbody></table>';
    frame(pane, 'Day book', 'Money in (C) and out (D), entry by entry', body, { rows: shown.length, records, lines });
    pane.querySelectorAll('[data-side]').forEach((el) => el.addEventListener('click', () => { daySide = el.dataset.side; paintDay(pane); }));
  }

  // ---- Payments in and out ----

  function moneyRows(all, purchases, inside) {
    const inn = [], out = [];
    for (const b of list(all).filter(isObj)) {
      const who = text(b.customerName) || text(b.customerPhone) || 'Cash';
      if (list(b.creditPayments).length) {
        for (const e of list(b.creditPayments).filter(isObj)) {
          if (lower(e.method) === 'credit_note') continue;
          inn.push({ when: Dates.paidAt(e.at, e.date) || b.creditPaidAt || b.date, who, against: billNo(b), amount: num(e.amount), how: upper(e.method), note: text(e.remarks) });
        }
      } else if (num(b.creditPaid) > 0 && b.creditPaidAt) {
        inn.push({ when: b.creditPaidAt, who, against: billNo(b), amount: num(b.creditPaid), how: upper(b.creditPaidMethod), note: 'total on the bill' });
      }
    }
    const S = NEAR.Suppliers();
    for (const p of list(purchases).filter(isObj)) {
      const who = (S && S.nameOf ? S.nameOf(p) : text(p.vendorName)) || 'Supplier';
      for (const e of list(p.payments).filter(isObj)) {
        if (lower(e.method) === 'debit_note') continue;
        out.push({ when: e.date || p.billDate, who, against: [text(p.billNo), text(e.ref)].filter(Boolean).join(' · '),
          amount: num(e.amount), how: upper(e.method), note: text(e.note) });
      }
    }
    const keep = (rows) => rows.map((r) => Object.assign(r, { at: timeOf(r.when) }))
      .filter((r) => r.at !== null && inside(Dates.localDay(r.when))).sort((a, b) => b.at - a.at);
    const kept = { inn: keep(inn), out: keep(out) };
    const days = new Map();
    const dayOf = (d) => days.get(d) || days.set(d, { day: d, collected: 0, paid: 0 }).get(d);
    for (const r of kept.inn) dayOf(Dates.localDay(r.when)).collected += r.amount;
    for (const r of kept.out) dayOf(Dates.localDay(r.when)).paid += r.amount;
    kept.days = [...days.values()].sort((a, b) => b.day.localeCompare(a.day));
    kept.collected = Money.round2(kept.inn.reduce((s, r) => s + r.amount, 0));
    kept.paid = Money.round2(kept.out.reduce((s, r) => s + r.amount, 0));
    return kept;
  }

  async function drawMoney(pane, periodBills, notes, gone, o) {
    pane.textContent = 'Reading the payments…';
    const purchases = await purchasesHeld();
    if (!o.still()) return;
    const m = moneyRows(o.all, purchases, dayTest(period()));
    const dash = (v) => (Math.abs(v) > NOTHING ? esc(Money.money(v)) : '—');
    const side = (rows, who) => '<table class="rp-table"><thead><tr><th>Date</th><th>' + who + '</th><th>Against</th><th>How</th><th>Note</th><th class="num">Amount</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr><td>${esc(dateTime(r.when))}</td><td><b>${esc(r.who)}</b></td><td>${esc(r.against)}</td><td>${esc(r.how)}</td><td>${esc(r.note)}</td><td class="num">${esc(Money.money(r.amount))}</td></tr>`).join('')
        : emptyRow(6, 'Nothing in this period.')) + '</tbody></table>';
    const lines = m.days.map((d) => {
      const net = d.collected - d.paid;
      return `<tr><td>${esc(ddmmyyyy(d.day))}</td><td class="num">${dash(d.collected)}</td><td class="num">${dash(d.paid)}</td><td class="num${net < -NOTHING ? ' bad' : ''}"><b>${esc(Money.money(net))}</b></td></tr>`;
    });
    const tab = (id, words, n) => `<button type="button" class="chip${id === 'days' ? ' on' : ''}" data-mtab="${id}">${esc(words)} · ${n}</button>`;
    const body = tiles([['Collected', Money.money(m.collected), 'good'], ['Paid out', Money.money(m.paid), 'bad'],
      ['Net', Money.money(m.collected - m.paid)], ['Days with movement', String(m.days.length)]])
      + `<div class="rp-chips">${tab('days', 'Day by day', m.days.length)}${tab('in', 'Collected', m.inn.length)}${tab('out', 'Paid out', m.out.length)}</div>`
      + '<div data-mpane="days"><table class="rp-table"><thead><tr><th>Day</th><th class="num">Collected</th><th class="num">Paid out</th><th class="num">Net</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(4, 'No money moved in this period.')) + '</tbody></table></div>'
      + `<div data-mpane="in" hidden>${side(m.inn, 'From')}</div><div data-mpane="out" hidden>${side(m.out, 'To')}</div>`;
    frame(pane, 'Payments', 'What came in and what went out', body, { rows: m.inn.length || m.out.length ? m.days.length : 0, lines });
    // The three tables are built once; a tab only shows one, so each keeps its scroll place.
    pane.querySelectorAll('[data-mtab]').forEach((el) => el.addEventListener('click', () => {
      pane.querySelectorAll('[data-mtab]').forEach((c) => c.classList.toggle('on', c === el));
      pane.querySelectorAll('[data-mpane]').forEach((d) => { d.hidden = d.dataset.mpane !== el.dataset.mtab; });
    }));
  }

  // ---- Stock analysis ----

  function stockRows(periodBills, meds, now = Date.now()) {
    const times = periodBills.map((b) => timeOf(momentOf(b))).filter((t) => t !== null);
    const days = times.length ? Math.max(1, Math.round((now - Math.min(...times)) / 86400000)) : 1;
    const sold = new Map();
    for (const b of periodBills) {
      for (const l of list(Money.billProfit(b).each)) if (!l.charge) sold.set(text(l.name), (sold.get(text(l.name)) || 0) + num(l.qty));
    }
    const rows = [];
    for (const m of list(meds).filter(isObj)) {
      const stock = num(Bill.stockOf(m));
      const s = sold.get(text(m.name)) || 0;
      const daily = s > 0 ? s / days : 0;
      if (!(stock > 0) && !s) continue;
      rows.push({ med: m, stock, sold: s, daily, month: daily * 30, cover: daily > 0 ? stock / daily : null, value: stock * num(m.purchasePrice) });
    }
    const asleep = rows.filter((r) => r.stock > 0 && !r.sold).sort((a, b) => b.value - a.value);
    const running = rows.filter((r) => r.cover !== null && r.cover <= 21).sort((a, b) => a.cover - b.cover);
    const fastest = rows.filter((r) => r.sold > 0).sort((a, b) => b.sold - a.sold).slice(0, 25);
    return { days, rows, sold, asleep, running, fastest, value: rows.reduce((s, r) => s + r.value, 0), asleepValue: asleep.reduce((s, r) => s + r.value, 0) };
  }

  function drawMove(pane, periodBills) {
    const f = stockRows(periodBills, _in.medicines);
    const records = new Map();
    const row = (r, cells) => {
      const key = 'm' + records.size;
      records.set(key, r.med);
      return `<tr data-open="medicine" data-key="${key}" tabindex="0"><td>${esc(r.med.name)}</td>${cells}</tr>`;
    };
    const q = (n) => esc(Money.qty(Math.round(n)));
    const table = (heads, rows, none) => `<table class="rp-table"><thead><tr>${heads.map((h, i) => `<th${i ? ' class="num"' : ''}>${esc(h)}</th>`).join('')}</tr></thead><tbody>`
      + (rows.length ? rows.join('') : emptyRow(heads.length, none)) + '</tbody></table>';
    const html = '<div class="rp-band"><div><div class="pg-title">Stock analysis</div></div></div>' + tiles([
      ['On the shelf', Money.money(f.value)], ['Asleep', Money.money(f.asleepValue), f.asleepValue > NOTHING ? 'bad' : ''],
      ['Running out', String(f.running.length), f.running.length ? 'bad' : 'good'], ['Moving', String(f.rows.filter((r) => r.sold > 0).length), 'good'],
      ['Measured over', `${f.days} ${plural(f.days, 'day', 'days')}`],
    ])
      + '<h3>Runs out first</h3><p class="rp-note">Days left is what is on the shelf divided by how fast it has been selling. Order by the days, not by the quantity.</p>'
      + table(['Medicine', 'In stock', 'Sold /month', 'Days left', 'Order about'], f.running.slice(0, 60).map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${q(r.month)}</td><td class="num ${r.cover <= 7 ? 'out' : 'low'}">${Math.round(r.cover)}</td>`
        + `<td class="num"><b>${Math.max(1, Math.round(r.month - r.stock))}</b></td>`)), 'Nothing is close to running out.')
      + '<h3>Money asleep</h3><p class="rp-note">On the shelf, and not one sold in this period. Worth a look before the next order — and before it expires.</p>'
      + table(['Medicine', 'In stock', 'Worth', 'Company'], f.asleep.slice(0, 60).map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${esc(Money.money(r.value))}</td><td class="num">${esc(r.med.brand || '—')}</td>`)), 'Everything on the shelf has sold at least once.')
      + '<h3>Sells fastest</h3><p class="rp-note">Keep these in. Running out of one of these is a customer who goes to the next shop.</p>'
      + table(['Medicine', 'Sold', 'Sold /month', 'In stock', 'Days left'], f.fastest.map((r) => row(r,
        `<td class="num">${esc(Money.qty(r.sold))}</td><td class="num">${q(r.month)}</td><td class="num${r.stock <= 0 ? ' out' : ''}">${esc(Money.qty(r.stock))}</td>`
        + `<td class="num">${r.cover === null ? '—' : Math.round(r.cover)}</td>`)), 'Nothing sold in this period yet.');
    pane.innerHTML = `<div class="rp-scroll">${html}</div>`;
    wireRows(pane, records);
  }

  Object.assign(_in, {
    billNo, drawDay, drawItems, drawMoney, drawMove, drawProfit, drawSale, everyPage,
    purchasesHeld, timeOf, upper,
  });
  Object.assign(Reports, {
    bookEntries, dayFigures, moneyRows, stockRows, profitFigures, itemFigures, saleFigures,
  });
})();
